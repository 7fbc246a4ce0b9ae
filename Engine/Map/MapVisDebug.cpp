// The visibility debug view: a picture of the window's first 512 x 512 samples, one pixel a cell,
// with the terrain's tile colours above the water, and cells that are not visible dimmed (once
// when the cell is hidden, once more when its whole chunk is), shown as a screen quad; and the
// occluder boxes of the cells near the camera, drawn as lines in the world.
//
// The lines are degenerate triangles (a, b, b) under a material whose layer asks for wireframe
// fill, so the graphics core needs no primitive of its own for them.
#include <limits.h>
#include <math.h>
#include <string.h>

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Map/MapInt.h"
#include "Engine/Map/Terrain/TerrainRecord.h"

namespace {

constexpr unsigned DEBUG_CX = 512;  // samples each way
constexpr unsigned DEBUG_PIXELS = DEBUG_CX / 2;
constexpr u16 DEBUG_BACKGROUND = 0x5555, DEBUG_UNDER_WATER = 0x3391;

constexpr int BOX_REACH = MAP_VIS_DEBUG_BOX_REACH;  // cells each way from the camera cell
constexpr float CELL_SIZE = 192.0f;
constexpr float LINE_BOUND = MAP_VIS_DEBUG_LINE_BOUND;
constexpr u32 LINE_FVF = GR_FVF_POSITION | GR_FVF_DIFFUSE;
constexpr u32 LAYER_WIREFRAME = 0x400000;  // the layer draws its triangles' edges
constexpr u32 LAYER_DIFFUSE = 0x62;        // modulated by the vertex colour
// Where the picture sits, in the unit square of the quad's orthographic projection.
constexpr float QUAD_RECT[4] = {0.0f, 0.0f, 0.5f, 0.5f};

struct LineVertex {
    float x, y, z;
    u32 color;
};
static_assert(sizeof(LineVertex) == 16, "position and diffuse colour");

struct DebugView {
    TArray<u16> image;
    u16 *dim = nullptr;  // 65,536 entries, made on first use
    HGrTexture texture = nullptr;
    HGrMaterial quadMaterial = nullptr;
    HGrModel quad = nullptr;
    HGrMaterial lineMaterial = nullptr;
    HGrDynaset lines[MAP_VIS_DEBUG_LINE_SETS] = {};
    HGrModel lineModel = nullptr;
};
DebugView s_debug;

// Corner k of a box: bit 0 east, bit 1 south, bit 2 the bottom.
constexpr u16 BOX_EDGES[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                  {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

template <class T>
void CloseSafe(T *handle) {
    if (*handle) {
        HandleClose(*handle);
        *handle = nullptr;
    }
}

void UpdateQuad() {
    HGrMaterial material = nullptr;
    if (s_debug.texture) {
        const unsigned op = 0;
        material = GrMaterialCreate(1, &s_debug.texture, &op, nullptr, nullptr, nullptr,
                                    GR_MATERIAL_DISABLE_CULLING, 0);
    }
    if (!material)
        return;
    if (!s_debug.quad) {
        for (unsigned t : {GR_TRANSFORM_WORLD, GR_TRANSFORM_VIEW, GR_TRANSFORM_PROJECTION}) {
            GrTransformPush(t);
            GrTransformSetIdentity(t);
        }
        static const float kUnit[4] = {0, 0, 1, 1};
        GrTransformOrtho(GR_TRANSFORM_PROJECTION, kUnit, 1);
        s_debug.quad = GrBuildQuadGeosetColored(QUAD_RECT, 0, 1, material);
        GrModelSetView(s_debug.quad);
        GrModelSetTransform(s_debug.quad, 0);
        for (unsigned t : {GR_TRANSFORM_WORLD, GR_TRANSFORM_VIEW, GR_TRANSFORM_PROJECTION})
            GrTransformPop(t, 1);
    } else {
        GrModelSetMaterial(s_debug.quad, material);
    }
    CloseSafe(&s_debug.quadMaterial);
    s_debug.quadMaterial = material;
}

void CreateLineModel() {
    const u32 white = 0xFFFFFFFF;
    HGrTexture texture = GrBuildSolidColorTexture(&white);
    const unsigned op = 0;
    const u32 layerFlags = LAYER_WIREFRAME | LAYER_DIFFUSE;
    s_debug.lineMaterial = GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr,
                                            GR_MATERIAL_DISABLE_CULLING, 0);
    HandleClose(texture);
    HGrGeoset geometry[MAP_VIS_DEBUG_LINE_SETS];
    HGrMaterial materials[MAP_VIS_DEBUG_LINE_SETS];
    for (unsigned i = 0; i < MAP_VIS_DEBUG_LINE_SETS; ++i) {
        s_debug.lines[i] = GrDynasetCreate(LINE_FVF, 0);
        geometry[i] = (HGrGeoset)s_debug.lines[i];
        materials[i] = s_debug.lineMaterial;
    }
    s_debug.lineModel =
        GrModelCreate(MAP_VIS_DEBUG_LINE_SETS, geometry, materials, nullptr, nullptr);
    // The vertices are world positions.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(s_debug.lineModel, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

BOOL InBounds(float z) {
    return fabsf(z) <= LINE_BOUND;
}

// Rows from the camera's up to it go to the first set, the rows south of it to the second. Cells
// whose interval leaves the bounds (the walls beyond the map's edge) get no box.
void UpdateLines() {
    float x0, top;
    unsigned camera[2];
    const BOOL placed = MapVisGetWindowWorld(&x0, &top, camera);
    if (!s_debug.lineModel)
        CreateLineModel();
    const int rows[MAP_VIS_DEBUG_LINE_SETS][2] = {{-BOX_REACH, 0}, {1, BOX_REACH}};
    TArray<LineVertex> vertices;
    TArray<u16> indices;
    for (unsigned set = 0; set < MAP_VIS_DEBUG_LINE_SETS; ++set) {
        vertices.SetCount(0);
        indices.SetCount(0);
        for (int dy = rows[set][0]; placed && dy <= rows[set][1]; ++dy)
            for (int dx = -BOX_REACH; dx <= BOX_REACH; ++dx) {
                const unsigned cx = camera[0] + dx, cy = camera[1] + dy;
                float zTop, zBottom;
                const BOOL seen = MapVisGetCell(cx, cy, &zTop, &zBottom);
                if (!InBounds(zTop) || !InBounds(zBottom))
                    continue;
                const u32 color = dx == 0 && dy == 0 ? MAP_VIS_DEBUG_CAMERA_COLOR
                                  : seen             ? MAP_VIS_DEBUG_SEEN_COLOR
                                                     : MAP_VIS_DEBUG_HIDDEN_COLOR;
                const float x = x0 + cx * CELL_SIZE, y = top - cy * CELL_SIZE;
                const u16 base = (u16)vertices.Count();
                for (unsigned k = 0; k < 8; ++k)
                    vertices.Add({k & 1 ? x + CELL_SIZE : x, k & 2 ? y - CELL_SIZE : y,
                                  k & 4 ? zBottom : zTop, color});
                for (const auto &e : BOX_EDGES)
                    for (u16 corner : {e[0], e[1], e[1]})
                        indices.Add((u16)(base + corner));
            }
        HGrDynaset lines = s_debug.lines[set];
        void *dest = GrDynasetLockVertices(lines, vertices.Count());
        if (vertices.Count())
            memcpy(dest, vertices.Ptr(), vertices.Count() * sizeof(LineVertex));
        const Coord3f boundMin = {-LINE_BOUND, -LINE_BOUND, -LINE_BOUND};
        const Coord3f boundMax = {LINE_BOUND, LINE_BOUND, LINE_BOUND};
        GrDynasetUnlockVertices(lines, &boundMin, &boundMax);
        GrDynasetSetIndices(lines, indices.Count(), indices.Ptr());
        GrModelSetSubmodelVisible(s_debug.lineModel, set, vertices.Count() != 0);
    }
}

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
    // The texture takes an image block: the array of level pointers.
    void *levels[1] = {s_debug.image.Ptr()};
    s_debug.texture = GrTextureCreate(levels, GR_FORMAT_RGB565, &dims, 1, 0);
    UpdateQuad();
    UpdateLines();
}

void MapVisDebugAddLine(TArray<HGrModel> *models) {
    ASSERT(models);
    if (s_debug.lineModel)
        models->Add(s_debug.lineModel);
}

void MapVisDebugAddQuad(TArray<HGrModel> *models) {
    ASSERT(models);
    if (s_debug.quad)
        models->Add(s_debug.quad);
}

void MapVisDebugFree() {
    CloseSafe(&s_debug.quad);
    CloseSafe(&s_debug.quadMaterial);
    CloseSafe(&s_debug.lineModel);
    for (HGrDynaset &lines : s_debug.lines)
        CloseSafe(&lines);
    CloseSafe(&s_debug.lineMaterial);
    CloseSafe(&s_debug.texture);
    s_debug.image.Free();
}
