// The process-wide binding to the device layer's factory: loaded on first use, counted by the
// contexts, unloaded with the last reference.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Platform/Gfx/GfxApi.h"

struct DxBinding {
    IGfxFactory *d3d;       // the factory, or NULL while not loaded
    u32 m_refCount;
};

// The factory, loading it when needed; NULL when the device layer is not available. Does not
// count a reference.
IGfxFactory *IDxD3dGet();
// Loads when needed and counts one reference, even when the load fails.
BOOL IDxD3dAcquire();
// Drops one reference; the last one unloads the factory and frees the adapter list.
void IDxD3dRelease();
// Loads the factory into binding and rebuilds the adapter list.
BOOL IDxLoadDirect3D(DxBinding *binding);
// Unloads a binding no context holds, so the next use loads it again (for tests).
void IDxD3dUnloadForTest();
// The binding itself, for the enumeration.
DxBinding *IDxD3dBinding();

// A device-layer failure the back end does not expect is fatal.
void IDxCheckResult(u32 result, const char *file, int line);
