// Shared pieces of the skins: art calls by archive file id and the answers they give.
#pragma once

#include "Base/File/File.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameImageList.h"

namespace UiSkin {

// Art calls use texture op 7 and flags 0 unless the skin says otherwise.
constexpr u32 kTexOp = 7;

inline void Nine(FrameId frameId, const Rect2f &rect, u32 artId, u32 width, u32 height, u32 layer,
                 void *outModel = nullptr, u32 texOp = kTexOp) {
    char16_t path[3];
    FileMakeArchivePath(artId, path);
    const Coord2u dims = {width, height};
    FrameAddArtFrameThirds(frameId, &rect, path, &dims, texOp, 0, layer, static_cast<HGrModel *>(outModel));
}

// The whole art, or the window at uvPos of uvSize texels.
inline void Quad(FrameId frameId, const Rect2f &rect, u32 artId, u32 width, u32 height, u32 layer,
                 void *outModel = nullptr, u32 texOp = kTexOp, u32 texFlags = 0, Coord2f uvPos = {0, 0},
                 Coord2f uvSize = {0, 0}) {
    char16_t path[3];
    FileMakeArchivePath(artId, path);
    const Coord2u dims = {width, height};
    if (uvSize.x == 0)
        uvSize = {float(width), float(height)};
    FrameAddArt(frameId, &rect, path, &dims, &uvPos, &uvSize, texOp, texFlags, layer,
                static_cast<HGrModel *>(outModel));
}

// The glow over a hovered button or drop list.
inline void Glow(FrameId frameId, const Rect2f &rect, u32 layer) {
    Quad(frameId, rect, 134700, 32, 32, layer, nullptr, 14, 0x100000);
}

// An image list cut from the art, as the skins make theirs on class initialisation.
inline HFrameImageList MakeList(u32 texFlags, u32 imageSide, u32 artId, u32 artWidth, u32 artHeight, u32 count) {
    char16_t path[3];
    FileMakeArchivePath(artId, path);
    const Coord2u image = {imageSide, imageSide}, art = {artWidth, artHeight};
    return FrameImageListCreate(17, 7, texFlags, &image, &art, path, count);
}

inline int Answer(void *result, const FrameInsets &insets) {
    *static_cast<FrameInsets *>(result) = insets;
    return 0;
}

inline int Base(void *msgData, FrameProc base) {
    *static_cast<FrameMsgGetBase *>(msgData)->baseProc = base;
    return 0;
}

// A text record's text in the frame's own style.
inline void Text(FrameId frameId, const FrameTextRecord &r, u32 alignOr, u32 flagsOr, u32 colour,
                 FrameTextParams *params) {
    FrameAddText(frameId, r.text, r.length, &r.rect, r.alignFlags | alignOr, FRAME_TEXT_STYLE_DEFAULT,
                 r.textFlags | flagsOr, colour, params, r.models, 6);
}

constexpr u32 kWhite = 0xFFFFFFFFu, kGrey = 0xFFA0A0A0u, kLight = 0xFFF0F0F0u, kGold = 0xFFFFEAB8u;

}  // namespace UiSkin
