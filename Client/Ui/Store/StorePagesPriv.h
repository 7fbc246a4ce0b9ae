// Small helpers the store's page procedures share: words carried as frame message data, the
// create parameter, measuring and placing children, images of archive art.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/File/File.h"
#include "Client/Ui/Store/StoreControls.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"

namespace storepage {

// A word carried in a pointer-sized message argument, and back.
inline void *Word(u32 value) {
    return reinterpret_cast<void *>(uintptr_t(value));
}
inline u32 WordOf(const void *data) {
    return u32(reinterpret_cast<uintptr_t>(data));
}

// The create parameter of FRAME_MSG_CREATE's data.
inline void *CreateParam(void *msgData) {
    return *static_cast<void **>(msgData);
}

// What a child needs within the width (unbounded height); 0 x 0 for no child.
constexpr float kUnbounded = 100000.0f;
inline Coord2f Measure(FrameId frame, float width = kUnbounded) {
    Coord2f size = {0, 0};
    if (frame) {
        const Coord2f available = {width, kUnbounded};
        FrameMeasure(&size, frame, &available);
    }
    return size;
}

// The child's rect, its lower-left corner at (x, y); nothing for no child.
inline void PlaceAt(FrameId child, float x, float y, Coord2f size) {
    if (!child)
        return;
    const Coord2f pos = {x, y};
    FrameSetRect(child, &pos, &size);
}

// An image of an art file: uv is the part of the art shown (texture coordinates). Without an
// archive (tools, tests) the image stays empty.
inline FrameId MakeImage(FrameId parent, u32 code, u32 art, Coord2f size, Coord2f uvPos, Coord2f uvSize) {
    HGrMaterial material = FileHasDefaultArchive() ? StoreMaterialFromArt(art, FALSE) : nullptr;
    CtlImgImage image = {material, uvSize, uvPos, size};
    const FrameId frame = FrameCreate(parent, 0x300, code, CtlImgProc, material ? &image : nullptr, nullptr);
    HandleCloseSafe(material);
    return frame;
}

}  // namespace storepage
