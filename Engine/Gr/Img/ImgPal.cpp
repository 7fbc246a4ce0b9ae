/*
 * Builds a table that maps every 16-bit 565 colour to a close entry of a 256-colour palette, so
 * that converting a pixel takes one lookup. Palette entries are first filed into overlapping
 * colour buckets, and each empty bucket then receives the entry nearest its centre. Every 565
 * colour is compared only with the entries in one bucket. One further slot of the table names the
 * entry with the lowest alpha. The caller owns the table and gives it back through
 * ImgPalFreeInverse.
 */
#include "Engine/Gr/Img/ImgPal.h"

#include <string.h>

#include <vector>

#include "Base/Os/Mem.h"
#include "Engine/Gr/Img/ImgPrec.h"

namespace {

// A coarse grid of colour buckets: bin k of a channel covers 16k to 16k + 31, so neighbouring
// bins overlap by 16 and every colour has a few close candidates in its bucket.
constexpr int BINS      = 15;
constexpr int BUCKETS   = BINS * BINS * BINS;
constexpr u32 NO_NODE   = ~0u;
// An entry lies in at most two bins per channel, so in up to 8 buckets; the rest allows one
// fallback node per bucket.
constexpr u32 MAX_NODES = 256 * 8 + BUCKETS;

struct Node {
    u32 entry;
    u32 next;
};

struct Rgb {
    int r, g, b;
};

Rgb RgbOf(u32 argb) {
    return {(int)((argb >> 16) & 0xFF), (int)((argb >> 8) & 0xFF), (int)(argb & 0xFF)};
}

int DistSq(const Rgb &a, const Rgb &b) {
    return (a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) + (a.b - b.b) * (a.b - b.b);
}

// Entries with alpha 128 or more take part in colour matching.
BOOL Matches(u32 argb) {
    return (argb >> 31) != 0;
}

// Bins that contain v: one below 16 and from 240 up, two otherwise.
void BinsOf(int v, int *first, int *last) {
    *last = v >> 4 < BINS - 1 ? v >> 4 : BINS - 1;
    *first = v < 32 ? 0 : (v - 16) >> 4;
    if (*first > *last)
        *first = *last;
}

// Picks the bin whose centre, 16k + 16, is closest. For 100 that is (108 >> 4) - 1 = 5, centre 96;
// the ends clamp to bins 0 and 14.
int NearestBin(int v) {
    int bin = ((v + 8) >> 4) - 1;
    return bin < 0 ? 0 : bin > BINS - 1 ? BINS - 1 : bin;
}

int BucketIndex(int rBin, int gBin, int bBin) {
    return (rBin * BINS + gBin) * BINS + bBin;
}

}  // namespace

u8 *ImgPalBuildInverse(const u32 palette[256]) {
    std::vector<u32> heads(BUCKETS, NO_NODE);
    std::vector<Node> nodes;
    nodes.reserve(MAX_NODES);
    BOOL anyMatch = FALSE;

    for (u32 i = 0; i < 256; ++i) {
        if (!Matches(palette[i]))
            continue;
        anyMatch = TRUE;
        Rgb c = RgbOf(palette[i]);
        int r0, r1, g0, g1, b0, b1;
        BinsOf(c.r, &r0, &r1);
        BinsOf(c.g, &g0, &g1);
        BinsOf(c.b, &b0, &b1);
        for (int r = r0; r <= r1; ++r)
            for (int g = g0; g <= g1; ++g)
                for (int b = b0; b <= b1; ++b) {
                    u32 &head = heads[BucketIndex(r, g, b)];
                    // New nodes go in front, so each list runs from the highest palette index to
                    // the lowest.
                    nodes.push_back({i, head});
                    head = (u32)nodes.size() - 1;
                }
    }

    u8 *inverse = (u8 *)ALLOC(IMG_PAL_INVERSE_ENTRIES);
    if (anyMatch) {
        for (int bucket = BUCKETS - 1; bucket >= 0; --bucket) {
            if (heads[bucket] != NO_NODE)
                continue;
            Rgb centre = {(bucket / (BINS * BINS)) * 16 + 16, (bucket / BINS % BINS) * 16 + 16,
                          (bucket % BINS) * 16 + 16};
            u32 best = 0;
            int bestDist = 0x7FFFFFFF;
            for (u32 i = 0; i < 256; ++i) {
                if (!Matches(palette[i]))
                    continue;
                int d = DistSq(RgbOf(palette[i]), centre);
                // On equal distance the later entry wins, here the highest index.
                if (d <= bestDist) {
                    bestDist = d;
                    best = i;
                }
            }
            nodes.push_back({best, NO_NODE});
            heads[bucket] = (u32)nodes.size() - 1;
        }

        for (u32 c = 0; c < 65536; ++c) {
            Rgb want = {(int)ImgPrecUp5To8(c >> 11), (int)ImgPrecUp6To8((c >> 5) & 0x3F),
                        (int)ImgPrecUp5To8(c & 0x1F)};
            // No list is empty by now, so best is always set from a real candidate.
            u32 node = heads[BucketIndex(NearestBin(want.r), NearestBin(want.g),
                                         NearestBin(want.b))];
            u32 best = 0;
            int bestDist = 0x7FFFFFFF;
            for (; node != NO_NODE; node = nodes[node].next) {
                int d = DistSq(RgbOf(palette[nodes[node].entry]), want);
                // Because lists run downwards, accepting equal distances makes the lowest index
                // win, so duplicate colours map to their first entry.
                if (d <= bestDist) {
                    bestDist = d;
                    best = nodes[node].entry;
                }
            }
            inverse[c] = (u8)best;
        }
    } else {
        // With no entry of alpha 128 or more, every colour maps to entry 0.
        memset(inverse, 0, 65536);
    }

    // Looks at all entries, whatever their alpha; ties keep the lowest index.
    u32 lowest = 0;
    for (u32 i = 1; i < 256; ++i)
        if ((palette[i] >> 24) < (palette[lowest] >> 24))
            lowest = i;
    inverse[IMG_PAL_INVERSE_TRANSPARENT] = (u8)lowest;
    return inverse;
}

void ImgPalFreeInverse(u8 *inverse) {
    ASSERT(inverse);
    FREE(inverse);
}

// Stricter than Matches: an entry of alpha 200 counts as having alpha here, yet still takes part
// in matching.
BOOL ImgPalHasAlpha(const u32 palette[256]) {
    for (u32 i = 0; i < 256; ++i)
        if ((palette[i] >> 24) != 0xFF)
            return TRUE;
    return FALSE;
}
