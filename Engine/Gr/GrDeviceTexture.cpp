/*
 * Turns cursor, render target, frame end, preload and capture calls into work for the graphics
 * back end. Apart from preloading, which makes its requests by texture id, the calls write a
 * command into the device's queue and fill in its fields. The cursor and target calls share a
 * prologue that sends earlier work out first, and they keep a counted reference in the device
 * because the command carries only an id. A capture command carries a function pointer, through
 * which CaptureCopy receives the pixels.
 */
#include "Engine/Gr/GrDeviceTexture.h"

#include <string.h>

#include "Engine/Gr/GrDeviceInt.h"
#include "Engine/Gr/GrTextureInt.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgFmt.h"

namespace {

// Replaces a counted reference.
void Replace(CRefObj **slot, CRefObj *object) {
    // The new object gains its reference before the old one loses its own, so setting the same
    // object again can't drop the count to zero in between.
    if (object)
        object->AddRef();
    if (*slot)
        (*slot)->Release();
    *slot = object;
}

// The back end hands the back buffer; the overlap of both sizes is converted, one level.
void CaptureCopy(const DdiCaptureArgs *args) {
    u32 width = args->destDims[0], height = args->destDims[1];
    if (!args->sourceBits) {
        memset(args->destBits, 0, (size_t)width * height * 4);
        return;
    }
    // A 100 x 50 destination and an 80 x 60 source give 80 x 50; destination pixels outside that
    // are left as they were.
    Coord2u dims{width < args->sourceDims[0] ? width : args->sourceDims[0],
                 height < args->sourceDims[1] ? height : args->sourceDims[1]};
    if (!dims.x || !dims.y)
        return;
    void *dest[1] = {args->destBits};
    void *source[1] = {(void *)args->sourceBits};
    // The pitch follows the full destination width, not the overlap: at 32 bits, 100 pixels make
    // 400 bytes a row even when only 80 are converted.
    u32 destPitch[1] = {width * ImgFmtGetBitsPerPixel(args->destFormat) / 8};
    u32 sourcePitch[1] = {args->sourcePitch};
    ImgConvert(dest, nullptr, args->destFormat, destPitch, source, nullptr, args->sourceFormat,
               sourcePitch, &dims, 1, 0, nullptr);
}

// The texture-taking commands start alike: the texture (none for NULL), never inside a sub-frame,
// and whatever is queued before them goes out first.
CIGrTexture *BeginTextureCommand(CIGrDevice *ptr, HGrTexture texture) {
    CIGrTexture *texturePtr = nullptr;
    if (texture) {
        texturePtr = IGrTextureFromHandle(texture);
        // Checked only with a texture, so NULL may arrive while a sub-frame is open.
        ASSERT(!ptr->InSubFrame());
    }
    GrDeviceApplyPendingIn(ptr);
    GrDeviceFlushIn(ptr);
    return texturePtr;
}

}  // namespace

u32 GrDeviceSetCursor(HGrDevice device, HGrTexture texture, const int hotspot[2]) {
    CIGrDevice *ptr = GrDeviceResolve(device);
    CIGrTexture *texturePtr = BeginTextureCommand(ptr, texture);
    if (texturePtr)
        IGrTextureFlush(texturePtr);
    Replace(&ptr->m_cursor, texturePtr);
    u32 id = texturePtr ? IGrTextureGetId(texturePtr) : DDI_INVALID_ID;
    void *cmd = GrDeviceQueueIn(ptr, DDI_CURSOR_BYTES, DDI_CMD_SET_CURSOR);
    DdiSetU32(cmd, DDI_CURSOR_TEXTURE, id);
    DdiSetU32(cmd, DDI_CURSOR_HOTSPOT_X, (u32)hotspot[0]);
    DdiSetU32(cmd, DDI_CURSOR_HOTSPOT_Y, (u32)hotspot[1]);
    return id;
}

void GrDeviceSetRenderTarget(HGrDevice device, HGrTexture texture, BOOL useDepthBuffer) {
    ASSERT(texture || useDepthBuffer);
    CIGrDevice *ptr = GrDeviceResolve(device);
    CIGrTexture *texturePtr = BeginTextureCommand(ptr, texture);
    Replace(&ptr->m_renderTarget, texturePtr);
    void *cmd = GrDeviceQueueIn(ptr, DDI_TARGET_BYTES, DDI_CMD_SET_RENDER_TARGET);
    DdiSetU32(cmd, DDI_TARGET_TEXTURE, texturePtr ? IGrTextureGetId(texturePtr) : DDI_INVALID_ID);
    DdiSetU32(cmd, DDI_TARGET_USE_DEPTH, useDepthBuffer);
    // With a texture this sub-frame stays open for the drawing that follows; with NULL it is
    // closed again at once.
    GrDeviceOpenSubFrameIn(ptr);
    if (!texturePtr)
        GrDeviceEndSubFrameIn(ptr);
}

void GrDeviceEndFrame(HGrDevice device, HGrTexture target) {
    CIGrDevice *ptr = GrDeviceResolve(device);
    ASSERT(!ptr->InSubFrame());
    CIGrTexture *texturePtr = IGrTextureFromHandle(target);
    void *cmd = GrDeviceQueueIn(ptr, DDI_END_FRAME_BYTES, DDI_CMD_END_FRAME);
    DdiSetU32(cmd, DDI_END_FRAME_TEXTURE, IGrTextureGetId(texturePtr));
    GrDeviceFlushIn(ptr);
}

void GrDevicePreloadTextures(HGrDevice device, u32 count, const HGrTexture *textures) {
    if (!count)
        return;
    CIGrDevice *ptr = GrDeviceResolve(device);
    for (u32 i = 0; i < count; ++i) {
        u32 id = IGrTextureGetId(IGrTextureFromHandle(textures[i]));
        GrIdRequestPreload(ptr->m_id, 1, &id, 1, 0);
    }
    GrDeviceFlushIn(ptr);
}

void GrDeviceCaptureScreen(HGrDevice device, u32 format, const u32 dims[2], void *bits) {
    ASSERT(bits);
    u32 flags = ImgFmtClassify(format);
    ASSERT(!(flags & IMG_FMT_COMPRESSED));
    CIGrDevice *ptr = GrDeviceResolve(device);
    // An open sub-frame is closed first, so the capture command is queued after its end.
    if (ptr->InSubFrame())
        GrDeviceEndSubFrameIn(ptr);
    void *cmd = GrDeviceQueueIn(ptr, DDI_CAPTURE_BYTES, DDI_CMD_CAPTURE);
    // Only addresses are queued, so bits must stay valid until the command has run.
    DdiSetAddr(cmd, DDI_CAPTURE_COPY, (void *)CaptureCopy);
    DdiSetU32(cmd, DDI_CAPTURE_FORMAT, format);
    DdiSetU32(cmd, DDI_CAPTURE_WIDTH, dims[0]);
    DdiSetU32(cmd, DDI_CAPTURE_HEIGHT, dims[1]);
    DdiSetAddr(cmd, DDI_CAPTURE_BITS, bits);
    GrDeviceFlushIn(ptr);
}
