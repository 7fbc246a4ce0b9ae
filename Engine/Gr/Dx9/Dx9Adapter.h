// The description of one adapter as the back end keeps it: filled by the enumeration and the
// compatibility check, copied into each context at its creation.
#pragma once

#include "Base/Os/OsTypes.h"

struct DxAdapterDesc {
    u32 adapter;     // ordinal in the device layer's factory
    u32 compatFlags;  // COMPAT_* (Dx9Compat.h)
    u32 deviceType;  // 1: hardware; only hardware devices are listed
    u32 caps;        // DX_CAPS_* (Dx9Enum.h), reported as device metric 19
    u32 deviceId;    // PCI ids, reported as device metrics 17 and 18
    u32 vendorId;
    u32 maxClipPlanes;
    u32 maxVsConstants;      // 96 to 256 with usable vertex shaders, else 0
    u32 vsInstructionLimit;  // 128 with usable vertex shaders, else 0
    u32 msNonMaskable;       // multisampling only as the non-maskable type
    const u32 *msQuality;    // five quality levels for the non-maskable type, by level
    u32 compatValue1;        // quality levels A and B of the device family (metrics 20, 21)
    u32 compatValue2;
    u32 psVersion;  // shader version tokens
    u32 maxTextureStages;
    u32 vsVersion;
    u32 videoMemory;  // bytes (metric 25)
    char16_t vendorName[32];
    char16_t description[128];
    char16_t driverVersion[20];
};
