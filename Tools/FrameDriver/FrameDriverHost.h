// The frame system started headless on the recording back end for the frame drivers: a
// 1024 x 768 display, loop steps of 16 ms.
#pragma once

#include <stdio.h>

#include "Base/Event/EvtApi.h"
#include "Base/Event/EvtOs.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Event/EvtGr.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameHandlers.h"
#include "Engine/Gr/DdiRecord/DdiRecord.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/Img/ImgBlt.h"

class FrameDriverHost {
public:
    bool Start() {
        RtlRegisterModules();
        ImgRegisterAll();
        EventRegister();
        GrRegister();
        FrameRegister();
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        TimeEnableContextClocks();
        TimeSetContextClock(TIME_FILETIME_2001, 1000);
        GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, DdiRecordExecute);
        DdiRecordSetLogging(FALSE);
        m_device = GrDeviceCreate(GR_INTERFACE_DDI, 0, nullptr);
        if (!m_device) {
            fprintf(stderr, "no device\n");
            return false;
        }
        const u32 size[2] = {1024, 768};
        EventTrackInput(EVENT_WINDOW_SIZE, size);
        FrameInit(m_device);
        return true;
    }
    // One loop step: the update tick, then the render step with its layout pass.
    void Tick() {
        u32 ms = 16;
        EventHdr hdr = {EVENT_FLAG_LIVE, EVENT_FRAME_BEGIN, sizeof(ms), nullptr, nullptr};
        FrameElapsedHandler(&hdr, &ms);
        hdr.id = EVENT_FRAME_END;
        hdr.data = &m_record;
        FrameUpdateHandler(&hdr, &ms);
    }
    void Stop() {
        FrameShutdown();
        EventReleaseGrDevice();
        HandleClose(m_device);
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }

private:
    PropContext *m_context = nullptr;
    HGrDevice m_device = nullptr;
    EventFrameRecord m_record = {};
};
