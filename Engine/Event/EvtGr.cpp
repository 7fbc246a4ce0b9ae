/*
 * Keeps one duplicated device handle in a file-level static: setting it also registers its release
 * for shutdown, and the getter returns null outside that span.
 */
#include "Engine/Event/EvtGr.h"

#include "Base/Event/EvtApi.h"

static HGrDevice s_grDevice;

void EventSetGrDevice(HGrDevice device) {
    ASSERT(device);
    ASSERT(!s_grDevice);
    s_grDevice = HandleDuplicate(device);
    EventSetShutdownProc(EventReleaseGrDevice);
    if (!GrDeviceValidate(s_grDevice))
        FATAL("Failed to validate Gr device");
}

void EventReleaseGrDevice() {
    ASSERT(s_grDevice);
    HandleClose(s_grDevice);
    s_grDevice = nullptr;
}

HGrDevice EventGetGrDevice() {
    return s_grDevice;
}
