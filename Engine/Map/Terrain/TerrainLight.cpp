/*
 * Computes one light byte per terrain sample from the slopes of the four triangles around it and
 * the sun direction. Heights come either from an array, which TerrainLightChunked reorders into
 * rows and back, or from the live grid, where TerrainLightRect writes the results to the intensity
 * grid. The setters store the light parameters in the texture manager and request a light refresh
 * of the active rectangle; TerrainLightRect reads the direction stored there.
 */
#include "Engine/Map/Terrain/TerrainLight.h"

#include <cmath>
#include <cstring>

#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TerrainCodec.h"
#include "Engine/Map/Terrain/TerrainRecord.h"

namespace {

constexpr float DIST = (float)XY_DIST;
constexpr u32 CHUNK = CHUNK_SIZE;

// Order of the five points in every array passed to TerrainLightSample.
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

// A sample of height c with its four neighbours' heights.
u8 LightFromHeights(const float lightDir[3], float c, float up, float left, float right,
                    float down) {
    Coord3f p[5] = {
        {0, -DIST, up}, {-DIST, 0, left}, {0, 0, c}, {DIST, 0, right}, {0, DIST, down},
    };
    return TerrainLightSample(p, lightDir);
}

float Height(const BlockGrid *heights, u32 x, u32 y) {
    float h;
    memcpy(&h, BlockGridCell(heights, x, y), sizeof h);
    return h;
}

// Every chunk of the active rectangle is lit again.
void RequestRelight(ClientTerrain *terrain) {
    TerrainRefreshRequest(terrain, &terrain->update.m_activeRect, TERRAIN_REFRESH_LIGHT);
}

}  // namespace

u8 TerrainLightSample(const Coord3f points[5], const float lightDir[3]) {
    // Each winding gives a normal whose z is DIST squared before scaling when the points are laid
    // out as in LightFromHeights, so the four cannot cancel and no root is taken of zero.
    const Coord3f tris[4] = {
        UnitNormal(points[UP], points[MID], points[LEFT]),
        UnitNormal(points[UP], points[RIGHT], points[MID]),
        UnitNormal(points[LEFT], points[MID], points[DOWN]),
        UnitNormal(points[MID], points[RIGHT], points[DOWN]),
    };
    Coord3f sum = {0, 0, 0};
    for (const Coord3f &n : tris) {
        // Scaled once more so that the triangles weigh alike in the sum.
        float w = n.x * n.x + n.y * n.y + n.z * n.z;
        MathFastRecipSqrt(&w);
        sum.x += n.x * w;
        sum.y += n.y * w;
        sum.z += n.z * w;
    }
    float scale = sum.x * sum.x + sum.y * sum.y + sum.z * sum.z;
    MathFastRecipSqrt(&scale);
    // The y term is left out, which holds only while lightDir[1] is 0, as TerrainSetLightElevation
    // sets it.
    float d = (sum.x * lightDir[0] + sum.z * lightDir[2]) * scale;
    d = d < 0.0f ? 0.0f : d > 1.0f ? 1.0f : d;
    // The curve 1 - (1 - d)^4 brightens weak light quickly: d 0.5 gives 0.9375, stored as 239.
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
            // The row above exists only for y > 0 and the one below only for y + 1 < h; each test
            // comes before the read.
            out[(size_t)y * w + x] =
                LightFromHeights(lightDir, c, y ? (row - w)[x] : c, x ? row[x - 1] : c,
                                 x + 1 < w ? row[x + 1] : c, y + 1 < h ? (row + w)[x] : c);
        }
    }
}

// Lighting starts only after the whole record has decoded, so a failure leaves out untouched.
BOOL TerrainLightBloat(const Coord2u *dims, const float lightDir[3], u32 bytes, const u8 *coded,
                       TArray<u8> *out) {
    TArray<float> chunked;
    const u8 *cursor = coded;
    if (!TerrainHeightDecode(dims, &cursor, coded + bytes, &chunked))
        return FALSE;
    TerrainLightChunked(dims, lightDir, chunked.Ptr(), out);
    return TRUE;
}

void TerrainLightChunked(const Coord2u *dims, const float lightDir[3], const float *chunked,
                         TArray<u8> *out) {
    ASSERT(lightDir[1] == 0);
    // Chunk order to row-major samples, lit, then back into 32 x 32 blocks.
    u32 cols = dims->x / CHUNK, rows = dims->y / CHUNK;
    // The whole map is laid out at once because samples on a chunk border need heights from the
    // next chunk; lit chunk by chunk, they would fall back to the centre height and show seams.
    TBuffer<float> heights(dims->x * dims->y);
    TBuffer<u8> light(dims->x * dims->y);
    // With 2 columns, row 5 of chunk 3 goes to map row 37, starting at column 32.
    for (u32 c = 0; c < cols * rows; ++c)
        for (u32 r = 0; r < CHUNK; ++r)
            memcpy(heights.Ptr() + ((c / cols) * CHUNK + r) * dims->x + (c % cols) * CHUNK,
                   chunked + (c * CHUNK + r) * CHUNK, CHUNK * sizeof(float));
    TerrainLightArray(dims, lightDir, heights.Ptr(), light.Ptr());
    for (u32 c = 0; c < cols * rows; ++c)
        for (u32 r = 0; r < CHUNK; ++r)
            out->AddN(light.Ptr() + ((c / cols) * CHUNK + r) * dims->x + (c % cols) * CHUNK, CHUNK);
}

// The rectangle is half open and clipped to the lattice; one that starts past the far edge does
// nothing.
void TerrainLightRect(ClientTerrain *terrain, const Rect2u *rect) {
    ASSERT(terrain);
    const TerrainMapMgr *mapMgr = &terrain->mapMgr;
    const BlockGrid *heights = &mapMgr->m_heights;
    // The lattice has the edge column and row: x <= dims.x, y <= dims.y.
    u32 lastX = terrain->dims.x, lastY = terrain->dims.y;
    // For 64 tiles the columns run from 0 to 64, so the exclusive limit is 65.
    u32 x1 = rect->x1 < lastX + 1 ? rect->x1 : lastX + 1;
    u32 y1 = rect->y1 < lastY + 1 ? rect->y1 : lastY + 1;
    const float *dir = terrain->texMgr.m_lightDir;
    for (u32 y = rect->y0; y < y1; ++y) {
        for (u32 x = rect->x0; x < x1; ++x) {
            float c = Height(heights, x, y);
            u8 light = LightFromHeights(dir, c, y ? Height(heights, x, y - 1) : c,
                                        x ? Height(heights, x - 1, y) : c,
                                        x < lastX ? Height(heights, x + 1, y) : c,
                                        y < lastY ? Height(heights, x, y + 1) : c);
            *(u8 *)BlockGridCell(&mapMgr->m_intensity, x, y) = light;
        }
    }
}

// Like the other setters, this only stores the value and asks for a refresh; no sample is lit
// here.
void TerrainSetLightAmbient(ClientTerrain *terrain, float ambient) {
    ASSERT(terrain);
    terrain->texMgr.m_lightAmbient = ambient;
    RequestRelight(terrain);
}

void TerrainSetLightDiffuse(ClientTerrain *terrain, float diffuse) {
    ASSERT(terrain);
    terrain->texMgr.m_lightDiffuse = diffuse;
    RequestRelight(terrain);
}

void TerrainSetLightElevation(ClientTerrain *terrain, float radians) {
    ASSERT(terrain);
    TerrainTexMgr *tex = &terrain->texMgr;
    tex->m_lightElevation = radians;
    // The direction stays in the x-z plane. At a right angle flat ground gets full light, at 0 it
    // gets none.
    tex->m_lightDir[0] = std::cos(radians);
    tex->m_lightDir[1] = 0.0f;
    tex->m_lightDir[2] = std::sin(radians);
    RequestRelight(terrain);
}

void TerrainSetShadowColorPacked(ClientTerrain *terrain, u16 rgb565) {
    ASSERT(terrain);
    // Both halves of the word hold the same colour: 0x8410 becomes 0x84108410.
    terrain->texMgr.m_shadowColor = (u32)rgb565 | (u32)rgb565 << 16;
    RequestRelight(terrain);
}
