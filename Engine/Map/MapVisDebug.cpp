// The visibility debug view: a picture of the window's first 512 x 512 samples, one pixel a cell,
// with the terrain's tile colours above the water, and cells that are not visible dimmed (once
// when the cell is hidden, once more when its whole chunk is). The picture is kept as a texture;
// the screen quad and the cell boxes near the camera are not drawn yet.
#include <limits.h>
#include <string.h>

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Map/MapInt.h"
#include "Engine/Map/Terrain/TerrainRecord.h"

namespace {

constexpr unsigned DEBUG_CX = 512, DEBUG_CY = 512;  // samples
constexpr unsigned DEBUG_PIXELS = DEBUG_CX / 2;
constexpr u16 DEBUG_BACKGROUND = 0x5555, DEBUG_UNDER_WATER = 0x3391;

struct DebugView {
    TArray<u16> image;
    u16 *dim = nullptr;  // 65,536 entries, made on first use
    HGrTexture texture = nullptr;
};
DebugView s_debug;

u16 Dim(u16 c) {
    unsigned r = c >> 11, g = (c >> 5) & 63, b = c & 31;
    unsigned r2 = (g + 4 * r + 2 * b) / 16, g2 = (g + r + b) / 4, b2 = (g + 2 * r + 4 * b) / 16;
    return (u16)(r2 << 11 | g2 << 5 | b2);
}

BOOL Bit(const u32 *rows, unsigned dwords, unsigned x, unsigned y) {
    return (rows[y * dwords + x / 32] >> (x % 32)) & 1;
}

}  // namespace

void MapVisDebugBuildImage(TArray<u16> *image) {
    image->SetCount(DEBUG_PIXELS * DEBUG_PIXELS);
    for (u16 &p : *image)
        p = DEBUG_BACKGROUND;
    if (!s_debug.dim) {
        s_debug.dim = new u16[65536];
        for (unsigned c = 0; c < 65536; ++c)
            s_debug.dim[c] = Dim((u16)c);
    }
    MapContext *map = MapGetCurrent();
    ClientTerrain *terrain = map ? map->terrain : nullptr;
    int origin[2];
    unsigned camera[2];
    MapVisGetWindowForTest(origin, camera);
    const float waterZ = MapVisGetWaterZ();
    if (terrain && terrain->type == TERRAIN_TYPE_CLIENT && origin[0] != INT_MIN) {
        int colorCount = 0;
        const u16 *colors = TerrainGetTextureData(terrain, &colorCount);
        for (unsigned py = 0; py < DEBUG_PIXELS; ++py) {
            long long sy = (long long)origin[1] + 2 * py;
            if (sy < 0 || sy >= terrain->dims.y)
                continue;
            for (unsigned px = 0; px < DEBUG_PIXELS; ++px) {
                long long sx = (long long)origin[0] + 2 * px;
                if (sx < 0 || sx >= terrain->dims.x)
                    continue;
                float h;
                memcpy(&h, BlockGridCell(&terrain->mapMgr.m_heights, (u32)sx, (u32)sy), 4);
                u8 tile = *(const u8 *)BlockGridCell(&terrain->mapMgr.m_tileIds, (u32)sx, (u32)sy);
                u16 c = DEBUG_UNDER_WATER;
                if (h < waterZ)
                    c = tile < colorCount ? colors[tile] : DEBUG_BACKGROUND;
                (*image)[py * DEBUG_PIXELS + px] = c;
            }
        }
    }
    const u32 *level0 = MapVisGetLevel(0, 0, nullptr), *level4 = MapVisGetLevel(0, 4, nullptr);
    for (unsigned y = 0; y < DEBUG_PIXELS; ++y)
        for (unsigned x = 0; x < DEBUG_PIXELS; ++x) {
            u16 &p = (*image)[y * DEBUG_PIXELS + x];
            if (!Bit(level0, MAP_CX_DWORDS, x, y))
                p = s_debug.dim[p];
            if (!Bit(level4, 1, x / 16, y / 16))
                p = s_debug.dim[p];
        }
}

void MapVisDebugDraw() {
    MapVisDebugBuildImage(&s_debug.image);
    if (!GrDeviceExists())
        return;
    HandleCloseSafe(s_debug.texture);
    const Coord2u dims = {DEBUG_PIXELS, DEBUG_PIXELS};
    s_debug.texture = GrTextureCreate(s_debug.image.Ptr(), GR_FORMAT_RGB565, &dims, 1, 0);
}

void MapVisDebugAddLine(TArray<HGrModel> *) {}

void MapVisDebugAddQuad(TArray<HGrModel> *) {}

void MapVisDebugFree() {
    HandleCloseSafe(s_debug.texture);
    s_debug.texture = nullptr;
    s_debug.image.Free();
}
