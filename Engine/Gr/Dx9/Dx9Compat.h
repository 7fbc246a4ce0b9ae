// Known faults of graphics adapters and drivers: the classification of an adapter by vendor,
// device family, driver version and system version into compatibility flags and two quality
// levels the game picks its default detail from.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Gr/Dx9/Dx9Adapter.h"

enum : u32 {
    COMPAT_NO_USER_CLIP_PLANES                = 0x1,  // fold the first clip plane into the projection
    COMPAT_WINDOW_CONSUMES_SET_CURSOR         = 0x2,
    COMPAT_IGNORE_HAZE                        = 0x8,
    COMPAT_NO_ANISOTROPY                      = 0x10,
    COMPAT_FLAG_20                            = 0x20,  // recorded only
    COMPAT_DISABLE_HARDWARE_VERTEX_PROCESSING = 0x40,
    COMPAT_FLAG_80                            = 0x80,  // recorded only
    COMPAT_NO_LOCK_HINTS                      = 0x100,
    COMPAT_NO_MULTISAMPLE                     = 0x200,
    COMPAT_NO_BUMP_ENV_STAGES                 = 0x400,
    COMPAT_NO_PIXEL_SHADERS                   = 0x800,
    COMPAT_NO_RENDER_TARGET_TEXTURES          = 0x1000,
    COMPAT_NO_RESTART                         = 0x2000,
    COMPAT_WINDOWED_D16                       = 0x4000,
    COMPAT_NO_32BIT_TEXTURES                  = 0x8000,
    COMPAT_NO_VERTEX_SHADERS                  = 0x10000,
    COMPAT_SOFTWARE_GROUP_TRANSFORM           = 0x20000,
    COMPAT_AVOID_DXT1                         = 0x200000,
    COMPAT_NO_DEVICE_INFO_FLAG                = 0x400000,
    COMPAT_RENDER_TARGET_DEPTH                = 0x800000,
    COMPAT_FLAG_1000000                       = 0x1000000,  // recorded only
    COMPAT_FORCE_SOFTWARE_VERTEX_SHADERS      = 0x4000000,  // comes with 0x40
    COMPAT_VIDEO_MEMORY_16MB                  = 0x8000000,
    COMPAT_VIDEO_MEMORY_64MB                  = 0x10000000,
};

// Driver version a.b.c.d as one 64-bit number, a highest.
constexpr u64 DxDriverVersion(u64 a, u64 b, u64 c, u64 d) {
    return (a << 48) | (b << 32) | (c << 16) | d;
}

// The system class of a version word: major version in the low byte, minor in the next one.
// 4.0 -> 1, 4.10 -> 2, 4.90 -> 3, 5.0 -> 4, 5.1 -> 5, 6.0 -> 6, anything else 0.
u32 IDxCompatWindowsClass(u32 versionWord);

struct DxCompatResult {
    u32 vendorClass;
    u32 family;
    u32 flags;
    u32 levelA;
    u32 levelB;
    const char *vendorName;  // NULL when the vendor class has none
};

// The tables: flags (0x1 included), levels and vendor of one hardware adapter.
void IDxCompatClassify(u32 vendorId, u32 deviceId, u64 driverVersion, u32 windowsClass,
                       DxCompatResult *out);

// Fills compatFlags, the ids, description, driver version text, vendor name and the two levels
// of the adapter named by desc->adapter and desc->deviceType.
void IDxCompatDetect(DxAdapterDesc *desc);
