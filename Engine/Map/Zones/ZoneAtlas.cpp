// Packing the cluster kinds' textures into one atlas: every texture takes a block of its size
// class, two blocks of a class make one of the next, and the tree of blocks is laid out from the
// root down.
#include <algorithm>
#include <bit>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Engine/Map/Zones/ZonesInt.h"

namespace {

constexpr unsigned ATLAS_CLASSES = 17;  // class 16 is 2,048 x 2,048

Coord2u ClassSize(unsigned k) {
    return {8u << ((k + 1) / 2), 8u << (k / 2)};
}

// Sizes outside 8..512 or not between square and twice as wide as high count as 8 x 8. Sides
// that are not powers of two are raised to one, so that the texture fits its block.
unsigned SizeClass(Coord2u size) {
    if (size.x < 8 || size.x > 512 || size.y < 8 || size.y > 512 || size.x < size.y ||
        size.x > 2 * size.y)
        return 0;
    unsigned w = std::bit_ceil(size.x), h = std::bit_ceil(size.y);
    return MathHighBitPos(w * h) - 6;
}

}  // namespace

BOOL ZoneAtlasPack(unsigned count, const Coord2u *sizes, Coord2u *atlasSize, Coord2u *places) {
    *atlasSize = {0, 0};
    if (!count)
        return TRUE;
    std::vector<unsigned> classes(count);
    unsigned counts[ATLAS_CLASSES] = {};
    for (unsigned i = 0; i < count; ++i) {
        classes[i] = SizeClass(sizes[i]);
        ++counts[classes[i]];
    }
    for (unsigned k = 1; k < ATLAS_CLASSES; ++k)
        counts[k] += (counts[k - 1] + 1) / 2;
    if (counts[ATLAS_CLASSES - 1] > 1) {
        LogMsg(LOG_TYPE_ERROR, "Maximum groundcover texture budget exceeded");
        for (unsigned i = 0; i < count; ++i)
            places[i] = {0, 0};
        *atlasSize = ClassSize(ATLAS_CLASSES - 1);
        return FALSE;
    }
    unsigned top = ATLAS_CLASSES - 1;
    while (top > 0 && counts[top - 1] == 1)
        --top;

    std::vector<unsigned> order(count);
    for (unsigned i = 0; i < count; ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](unsigned a, unsigned b) {
        return classes[a] != classes[b] ? classes[a] > classes[b] : a > b;
    });

    // Places of the blocks of the class being laid out, from the root down.
    std::vector<Coord2u> blocks(1, Coord2u{0, 0}), next;
    unsigned sorted = 0;
    for (unsigned k = top;; --k) {
        unsigned halves = k ? counts[k - 1] : 0;
        Coord2u size = ClassSize(k);
        next.assign(halves, Coord2u{0, 0});
        for (unsigned i = 0; i < counts[k]; ++i) {
            Coord2u at = blocks[i];
            if (2 * i < halves) {
                next[2 * i] = at;
                if (2 * i + 1 < halves)
                    next[2 * i + 1] = (k & 1) ? Coord2u{at.x + size.x / 2, at.y}
                                              : Coord2u{at.x, at.y + size.y / 2};
            } else {
                ASSERT(sorted < count);
                places[order[sorted++]] = at;
            }
        }
        if (k == 0)
            break;
        blocks.swap(next);
    }
    ASSERT(sorted == count);
    *atlasSize = ClassSize(top);
    return TRUE;
}
