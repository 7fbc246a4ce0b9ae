// Image lists: equally sized images packed into texture pages and named by small indexes, for
// icons. A list is cut from one art file (one page, the art) or filled at run time by blitting
// textures into it (pages of one image each). Frames draw an image with FrameAddImage. Lists are
// handles owned by the code that made them; HandleClose releases one.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"

DECLARE_HANDLE(HFrameImageList);
constexpr u32 FRAME_IMAGE_LIST_KEY = HandleKey("fril");
constexpr unsigned FRAME_IMAGE_LIST_LAYERS = 2;

// Blit and layer bits of the writes: bit 0 blends (GR_BLT_ALPHA_BLEND), bit 1 writes layer 1.
enum : u32 {
    FRAME_IMAGE_BLEND = 1,
    FRAME_IMAGE_LAYER1 = 2,
};

// imageCount images of imgDims cut from the art (artDims texels; a smaller texture samples only
// what it has).
HFrameImageList FrameImageListCreate(u32 format, u32 texOp, u32 texFlags, const Coord2u *imgDims,
                                     const Coord2u *artDims, const char16_t *artFilename, u32 imageCount);
// Pages of one image, each side the image's rounded up to a power of two; images up to 512 x 512.
HFrameImageList FrameImageListCreateBlank(u32 format, u32 texOp, u32 texFlags, const Coord2u *imgDims);
void FrameImageListAddLayer(HFrameImageList list, u32 format, u32 texOp, u32 texFlags);
// The last freed index, else a new one.
u32 FrameImageListAllocIndex(HFrameImageList list);
// The image keeps its pixels until the index is handed out again.
void FrameImageListFreeIndex(HFrameImageList list, u32 index);
// The image size ((0, 0) for a null list, which is fatal).
Coord2f *FrameImageListGetImageDims(Coord2f *out, HFrameImageList list);
// The image's page and its texels' lower corner on it.
u32 FrameImageListImagePos(HFrameImageList list, u32 index, Coord2u *pos);
void FrameImageListSetImage(HFrameImageList list, u32 index, HGrTexture texture, const Coord2u *srcPos,
                            u32 value, u32 flags);
void FrameImageListBlit(HFrameImageList list, u32 index, const Coord2u *offset, HGrTexture texture,
                        const Rect2u *srcRect, u32 value, u32 flags);
// One image of srcList's layer 0 into dstList; the image sizes must agree.
void FrameImageListCopy(HFrameImageList dstList, u32 dstIndex, HFrameImageList srcList, u32 srcIndex, u32 flags);
// A new reference to the material of the image's page (the caller closes it) and the image's
// texture window, inset half a texel on every side.
HGrMaterial FrameImageListGetMaterial(HFrameImageList list, u32 index, Coord2f *texDims, Coord2f *texPos);
// A new ARGB texture of the image (sides rounded up to powers of two) and its window.
HGrTexture FrameImageListCopyToTexture(HFrameImageList list, u32 index, Coord2f *uvSize, Coord2f *uvPos);
// The flags (always with 0x3E0) and sort value of the page materials made from now on.
void FrameImageListSetMaterialFlags(HFrameImageList list, u32 flags, u32 value);
// A quad of the image over rect (snapped outward to pixels) in a content layer of the frame.
void FrameAddImage(FrameId frameId, const Rect2f *rect, HFrameImageList list, u32 index, u32 layer,
                   HGrModel *outModel);
