// Small helpers the store's browsing pieces share: words in message data, measuring and placing
// children, the little marker image and the current language variant of the products.
#pragma once

#include <stdint.h>

#include <algorithm>

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

namespace storeprod {

inline void *Word(u32 value) {
    return reinterpret_cast<void *>(uintptr_t(value));
}

inline u32 WordOf(const void *data) {
    return u32(reinterpret_cast<uintptr_t>(data));
}

// The create parameter of FRAME_MSG_CREATE.
inline u32 CreateWord(void *msgData) {
    return WordOf(*static_cast<void **>(msgData));
}

// The frame's content size without a bound, (0, 0) for no frame.
inline Coord2f Measure(FrameId frame, float width = 0) {
    Coord2f size = {0, 0};
    if (frame) {
        const Coord2f available = {width, 0};
        FrameMeasure(&size, frame, &available);
    }
    return size;
}

inline void Place(FrameId frame, float x, float y, float w, float h) {
    if (!frame)
        return;
    const Coord2f pos = {x, y}, size = {std::max(0.0f, w), std::max(0.0f, h)};
    FrameSetRect(frame, &pos, &size);
}

// The 16 x 16 marker (art 200559) as an image child; without an archive it shows nothing.
constexpr float kMarkerSide = 16;
FrameId MakeMarker(FrameId parent, u32 code);

// Whether a product is of the current language variant or of every language.
bool IsCurrentVariant(u32 index);

}  // namespace storeprod
