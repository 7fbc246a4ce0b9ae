// The frame system on a context of the benchmark's own, for the frame benchmarks.
#pragma once

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Event/EvtGr.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/DdiRecord/DdiRecord.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/Img/ImgBlt.h"

// The frame system on a context of the benchmark's own, started once and ended at exit (before
// the default context's own teardown).
struct FrameBenchSystem {
    FrameBenchSystem() {
        RtlRegisterModules();
        ImgRegisterAll();
        EventRegister();
        GrRegister();
        FrameRegister();
        context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(context);
        TimeEnableContextClocks();
        TimeSetContextClock(TIME_FILETIME_2001, 1000);
        GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, DdiRecordExecute);
        DdiRecordSetLogging(FALSE);
        const u32 size[2] = {1024, 768};
        EventTrackInput(EVENT_WINDOW_SIZE, size);
        device = GrDeviceCreate(GR_INTERFACE_DDI, 0, nullptr);
        FrameInit(device);
    }
    ~FrameBenchSystem() {
        FrameShutdown();
        EventReleaseGrDevice();
        HandleClose(device);
        PropContextSet(nullptr);
        PropContextDestroy(context);
    }
    PropContext *context;
    HGrDevice device;
};
