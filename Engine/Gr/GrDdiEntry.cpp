// The entries of the back-end interfaces.
#include "Engine/Gr/GrDdiCmd.h"

#include "Engine/Gr/GrDdiEntry.h"

static DdiEntry s_entry[GR_INTERFACES] = {nullptr, DdiNullExecute, DdiNullExecute};

u32 DdiNullExecute(u32, u32, const void *) {
    return DDI_ERR_UNSUPPORTED;
}

DdiEntry GrDeviceSetInterfaceEntry(u32 interfaceId, DdiEntry entry) {
    ASSERT(interfaceId == GR_INTERFACE_DDI || interfaceId == GR_INTERFACE_NULL);
    DdiEntry previous = s_entry[interfaceId];
    // Without a back end an interface answers as the absent one.
    s_entry[interfaceId] = entry ? entry : DdiNullExecute;
    return previous;
}

DdiEntry GrDeviceGetInterfaceEntry(u32 interfaceId) {
    if (interfaceId != GR_INTERFACE_DDI && interfaceId != GR_INTERFACE_NULL)
        FATAL("No valid case for switch variable 'interfaceId'");
    return s_entry[interfaceId];
}
