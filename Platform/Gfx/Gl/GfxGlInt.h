// Between the GL factory and the GL device.
#pragma once

#include "Platform/Gfx/GfxApi.h"

// A device drawing into window (an SDL window made with SDL_WINDOW_OPENGL); holds a reference
// on factory.
u32 GfxGlCreateDevice(IGfxFactory *factory, void *window, u32 maxSamples, const GfxCaps &caps,
                      GfxPresentParameters *params, IGfxDevice **device);
// The desktop mode of a display as X8R8G8B8; a driver that reports 0 x 0 (as the off-screen one
// may) gets its usable bounds instead.
void GfxGlDesktopMode(int display, GfxDisplayMode *out);
