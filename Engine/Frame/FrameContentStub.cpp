// Stand-ins until the placement module lands.
#include <math.h>

#include "Engine/Frame/FrameContentPriv.h"

static Rect2f Screen() {
    Coord2f s;
    FrameGetScreenSize(&s);
    return {0, 0, s.x, s.y};
}
Rect2f FrameContentClientRect(const Frame *) { return Screen(); }
Rect2f FrameContentClipRect(const Frame *) { return Screen(); }
Rect2f FrameContentFrameRect(const Frame *) { return Screen(); }
void FrameSnapRect(Rect2f *dst, const Rect2f *src) {
    // Edges go up to the next whole pixel, less a hundredth that absorbs rounding error: with a
    // pixel size of 1, 10.005 gives ceil(9.995) = 10, while 10.3 gives 11.
    const float p = FrameGetPixelSize();
    *dst = {ceilf(src->x0 / p - 0.01f) * p, ceilf(src->y0 / p - 0.01f) * p, ceilf(src->x1 / p - 0.01f) * p,
            ceilf(src->y1 / p - 0.01f) * p};
}
