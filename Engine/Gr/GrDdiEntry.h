// Inside the graphics core: the installed entry of a back-end interface.
#pragma once

#include "Engine/Gr/GrDdiCmd.h"

// The entry of interface 1 or 2; any other id is a caller's bug.
DdiEntry GrDeviceGetInterfaceEntry(u32 interfaceId);
