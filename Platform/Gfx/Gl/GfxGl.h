// The OpenGL 4.5 form of the graphics device layer ("gl"). Devices draw into the window named by
// the present parameters, which must be an SDL window made with SDL_WINDOW_OPENGL; GL is reached
// at run time through SDL, so a machine without it gets no factory and a video driver without
// it a factory of no adapters, each with a log line.
#pragma once

#include "Platform/Gfx/GfxApi.h"

// Registers the form "gl" with GfxCreateFactory.
void GfxGlRegister();
// A GL factory, or NULL when OpenGL cannot be loaded here. Starts SDL video for its lifetime.
IGfxFactory *GfxGlCreateFactory();
// The same for the default choice: a factory with its adapter, or NULL without a log line and
// the reason in why where OpenGL cannot start here (also on SDL's dummy video driver).
IGfxFactory *GfxGlTryCreateFactory(char *why, unsigned whyChars);

// Whether GL_RENDERER names one of the software rasterisers.
bool GfxGlIsSoftwareRenderer(const char *renderer);

// The GL names behind a texture or buffer of the GL device, 0 for anything else (tests draw
// with them).
unsigned GfxGlTextureName(IGfxBaseTexture *texture);
unsigned GfxGlBufferName(IGfxUnknown *buffer);
// How many shader programs a GL device has linked (0 for another device); each link is slow, so
// the device keeps them by source.
unsigned GfxGlLinkCount(IGfxDevice *device);
