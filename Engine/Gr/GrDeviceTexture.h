// The device calls that take textures: the cursor, render targets, frame ends into a texture,
// texture preloading and screen capture.
#pragma once

#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrTexture.h"

// Returns the cursor texture's id, or DDI_INVALID_ID without one.
u32 GrDeviceSetCursor(HGrDevice device, HGrTexture texture, const int hotspot[2]);
// NULL: back to the back buffer (which flushes what was drawn into the texture).
void GrDeviceSetRenderTarget(HGrDevice device, HGrTexture texture, BOOL useDepthBuffer);
void GrDeviceEndFrame(HGrDevice device, HGrTexture target);
void GrDevicePreloadTextures(HGrDevice device, u32 count, const HGrTexture *textures);
// The back buffer in format (not block-compressed), dims[0] x dims[1] pixels into bits.
void GrDeviceCaptureScreen(HGrDevice device, u32 format, const u32 dims[2], void *bits);
