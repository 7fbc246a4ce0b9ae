// The set-up model benchmarks share: an interactive context and a recording device.
#pragma once

#include "Base/Rtl/Prop.h"
#include "Client/Main/ProgramModules.h"
#include "Engine/Gr/DdiRecord/DdiRecord.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Model/Model.h"

// Swaps the recording entry in before creating the device, so that the device runs on it. The old
// entry is kept to be put back. The destructor unwinds in turn: models first, then the device, the
// recording, the entry and last the context.
struct MdlBenchDevice {
    PropContext *context;
    HGrDevice device;
    DdiEntry previous;

    MdlBenchDevice() {
        ProgramRegisterModules();
        context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(context);
        previous = GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, DdiRecordExecute);
        DdiRecordSetLogging(FALSE);
        device = GrDeviceCreate(GR_INTERFACE_DDI, 0, nullptr);
        GrDeviceSetMode(device, GR_MODE_WINDOWED);
        GrDeviceValidate(device);
    }
    ~MdlBenchDevice() {
        ModelShutdown();
        HandleClose(device);
        DdiRecordReset();
        GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, previous);
        PropContextSet(nullptr);
        PropContextDestroy(context);
    }
};
