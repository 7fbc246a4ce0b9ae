// The frame system on a context of the benchmark's own, on the recording back end with a
// 1024 x 768 display: started on first use, ended at exit (before the default context's own
// teardown).
#pragma once

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Event/EvtGr.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/DdiRecord/DdiRecord.h"
#include "Engine/Gr/GrDevice.h"

class FrameBenchHost {
public:
    FrameBenchHost() {
        RtlRegisterModules();
        EventRegister();
        GrRegister();
        FrameRegister();
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        TimeEnableContextClocks();
        TimeSetContextClock(TIME_FILETIME_2001, 1000);
        GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, DdiRecordExecute);
        DdiRecordSetLogging(FALSE);
        const u32 size[2] = {1024, 768};
        EventTrackInput(EVENT_WINDOW_SIZE, size);
        m_device = GrDeviceCreate(GR_INTERFACE_DDI, 0, nullptr);
        FrameInit(m_device);
    }
    ~FrameBenchHost() {
        FrameShutdown();
        EventReleaseGrDevice();
        HandleClose(m_device);
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }

private:
    PropContext *m_context;
    HGrDevice m_device;
};
