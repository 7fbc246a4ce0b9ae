#include "Engine/Map/Terrain/TerrainLight.h"

#include <cstring>

#include "Engine/Map/Terrain/TerrainCodec.h"

namespace {

constexpr float XY_DIST = 96.0f;
constexpr u32 CHUNK = 32;

enum { UP, LEFT, MID, RIGHT, DOWN };

// (third - second) x (first - second), scaled to unit length by the fast reciprocal root.
Coord3f UnitNormal(const Coord3f &first, const Coord3f &second, const Coord3f &third) {
    float ax = third.x - second.x, ay = third.y - second.y, az = third.z - second.z;
    float bx = first.x - second.x, by = first.y - second.y, bz = first.z - second.z;
    Coord3f n = {ay * bz - az * by, az * bx - ax * bz, ax * by - ay * bx};
    float scale = n.x * n.x + n.y * n.y + n.z * n.z;
    MathFastRecipSqrt(&scale);
    return {n.x * scale, n.y * scale, n.z * scale};
}

}  // namespace

u8 TerrainLightSample(const Coord3f points[5], const float lightDir[3]) {
    const Coord3f tris[4] = {
        UnitNormal(points[UP], points[MID], points[LEFT]),
        UnitNormal(points[UP], points[RIGHT], points[MID]),
        UnitNormal(points[LEFT], points[MID], points[DOWN]),
        UnitNormal(points[MID], points[RIGHT], points[DOWN]),
    };
    Coord3f sum = {0, 0, 0};
    for (const Coord3f &n : tris) {
        float w = n.x * n.x + n.y * n.y + n.z * n.z;
        MathFastRecipSqrt(&w);
        sum.x += n.x * w;
        sum.y += n.y * w;
        sum.z += n.z * w;
    }
    float scale = sum.x * sum.x + sum.y * sum.y + sum.z * sum.z;
    MathFastRecipSqrt(&scale);
    float d = (sum.x * lightDir[0] + sum.z * lightDir[2]) * scale;
    d = d < 0.0f ? 0.0f : d > 1.0f ? 1.0f : d;
    float dark = 1.0f - d;
    dark *= dark;
    return (u8)MathRoundToUnsigned(255.0f * (1.0f - dark * dark));
}

void TerrainLightArray(const Coord2u *dims, const float lightDir[3], const float *heights,
                       u8 *out) {
    u32 w = dims->x, h = dims->y;
    for (u32 y = 0; y < h; ++y) {
        for (u32 x = 0; x < w; ++x) {
            const float *row = heights + (size_t)y * w;
            float c = row[x];
            Coord3f p[5] = {
                {0, -XY_DIST, y ? (row - w)[x] : c},
                {-XY_DIST, 0, x ? row[x - 1] : c},
                {0, 0, c},
                {XY_DIST, 0, x + 1 < w ? row[x + 1] : c},
                {0, XY_DIST, y + 1 < h ? (row + w)[x] : c},
            };
            out[(size_t)y * w + x] = TerrainLightSample(p, lightDir);
        }
    }
}

BOOL TerrainLightBloat(const Coord2u *dims, const float lightDir[3], u32 bytes, const u8 *coded,
                       TArray<u8> *out) {
    ASSERT(lightDir[1] == 0);
    TArray<float> chunked;
    const u8 *cursor = coded;
    if (!TerrainHeightDecode(dims, &cursor, coded + bytes, &chunked))
        return FALSE;
    // Chunk order to row-major samples, lit, then back into 32 x 32 blocks.
    u32 cols = dims->x / CHUNK, rows = dims->y / CHUNK;
    TBuffer<float> heights(dims->x * dims->y);
    TBuffer<u8> light(dims->x * dims->y);
    for (u32 c = 0; c < cols * rows; ++c)
        for (u32 r = 0; r < CHUNK; ++r)
            memcpy(heights.Ptr() + ((c / cols) * CHUNK + r) * dims->x + (c % cols) * CHUNK,
                   chunked.Ptr() + (c * CHUNK + r) * CHUNK, CHUNK * sizeof(float));
    TerrainLightArray(dims, lightDir, heights.Ptr(), light.Ptr());
    for (u32 c = 0; c < cols * rows; ++c)
        for (u32 r = 0; r < CHUNK; ++r)
            out->AddN(light.Ptr() + ((c / cols) * CHUNK + r) * dims->x + (c % cols) * CHUNK, CHUNK);
    return TRUE;
}
