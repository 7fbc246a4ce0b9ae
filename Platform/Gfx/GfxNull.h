// The recording null device: a factory and devices that draw nothing but keep real bookkeeping
// (lockable memory, pools, live counts, lost and reset states) and write one text line per call.
//
// A line starts with the method's name, then its arguments and " = " with the result name.
// Objects are named "#n" by a counter that GfxNullReset restarts; uploads show the CRC-32 of the
// bytes unlocked, shaders their tokens as 8-digit lower-case hex words. Lines are kept in memory
// and appended to the file named by VY_GFX_LOG as they are made.
//
// Adapters come from a profile: VY_GFX_PROFILE names a built-in one ("gl", the default, or
// "ps11"), optionally followed by ",refuse=n" (the adapters' refusedResets), or a test installs
// its own with GfxNullSetProfile.
#pragma once

#include <string>

#include "Platform/Gfx/GfxApi.h"

constexpr unsigned GFX_NULL_MAX_ADAPTERS = 4;
constexpr unsigned GFX_NULL_MAX_MODES = 512;
constexpr unsigned GFX_NULL_MS_TYPES = 17;  // multisample types 0 to 16

struct GfxNullAdapter {
    GfxAdapterIdentifier identifier;
    BOOL capsFail;  // GetDeviceCaps answers NOTAVAILABLE
    GfxCaps caps;   // DeviceType and AdapterOrdinal are filled in by the factory
    unsigned modeCount;
    GfxDisplayMode modes[GFX_NULL_MAX_MODES];  // Format names the list a mode belongs to
    // Per multisample type: 0 = not available, n = available with n quality levels.
    u32 msQualityLevels[GFX_NULL_MS_TYPES];
    BOOL memoryKnown;  // the adapter memory report answers
    u64 dedicatedVideoMemory;
    u64 sharedSystemMemory;
    u32 availableVidMem;  // 0: unknown
    // Formats the format checks and texture creation accept; a count of 0 accepts every format
    // the layer knows. Render-target textures also match every depth format.
    unsigned textureFormatCount;
    u32 textureFormats[24];
    unsigned renderTargetFormatCount;
    u32 renderTargetFormats[8];
    // The first n reset requests of each device answer NOTAVAILABLE, as a driver refusing new
    // settings (the back end's retry of a request with another depth format is refused with it).
    unsigned refusedResets;
};

struct GfxNullProfile {
    unsigned adapterCount;
    GfxNullAdapter adapters[GFX_NULL_MAX_ADAPTERS];
};

// The texture formats of the OpenGL device, and those of its render-target textures.
extern const u32 g_gfxGlTextureFormats[17];
extern const u32 g_gfxGlRenderTargetFormats[6];

// A built-in profile by name ("gl", "ps11"), or NULL.
const GfxNullProfile *GfxNullProfileGet(const char *name);
// Installs a copy of profile for every factory made afterwards; NULL returns to VY_GFX_PROFILE.
void GfxNullSetProfile(const GfxNullProfile *profile);
// A null factory over profile (NULL: the installed or named one).
IGfxFactory *GfxNullCreateFactory(const GfxNullProfile *profile);

// Failure injection. Each fault fires once, on the n-th matching call counted from the
// injection (n >= 1), except device loss, which stays until the device is reset.
enum GfxNullFault : unsigned {
    GFX_NULL_FAULT_LOST_AT_PRESENT,     // Present n answers DEVICELOST; the device is lost
    GFX_NULL_FAULT_DRIVER_DRAW,         // draw n answers DRIVERINTERNALERROR
    GFX_NULL_FAULT_DRIVER_LOCK,         // lock n answers DRIVERINTERNALERROR
    GFX_NULL_FAULT_DRIVER_CREATE,       // resource creation n answers DRIVERINTERNALERROR
    GFX_NULL_FAULT_DEPTH_OUTOFVIDMEM,   // depth-surface creation n answers OUTOFVIDEOMEMORY
    GFX_NULL_FAULT_READBACK_NOTAVAIL,   // read-back n answers NOTAVAILABLE
    GFX_NULL_FAULT_BUFFER_OUTOFMEMORY,  // buffer creation n answers E_OUTOFMEMORY
    GFX_NULL_FAULT_STENCIL_REFUSED,     // device creation or reset n with D24S8 answers NOTAVAILABLE
    GFX_NULL_FAULTS,
};
void GfxNullInject(GfxNullFault fault, unsigned n);
// The next count vertex-shader creations answer INVALIDCALL, as a device refuses a program
// beyond its limits.
void GfxNullRefuseVertexShaders(unsigned count);

struct GfxNullStats {
    unsigned liveObjects;         // created resources not yet freed
    unsigned livePool[4];         // by pool
    u64 liveBytes;                // memory of the live resources
    unsigned devices;             // live devices
    unsigned presents;
    unsigned draws;
};
void GfxNullGetStats(GfxNullStats *out);

// The lines so far, each ended by '\n'. A long run keeps only its newest 32 MiB or so here.
std::string GfxNullLog();
// Forgets lines, faults, counters and an installed profile; reopens VY_GFX_LOG. For tests.
void GfxNullReset();
