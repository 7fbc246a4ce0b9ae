// The grid of shore cells around the eye: the window of at most 10 x 10 chunks, moved by exchanging
// cell records, each cell's band models built from the chains that cross it, and the waves.
#include <algorithm>
#include <cmath>

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Shore/ShoreInt.h"

namespace {

BOOL DefaultValidate(HGrMaterial material) {
    return GrDeviceValidateMaterial(nullptr, material);
}
// The judge of the band material. CanTest compares it with DefaultValidate, because a replacement
// can answer without a device.
BOOL (*s_validate)(HGrMaterial) = DefaultValidate;

// Rounds to the nearest count, so an extent a little off a whole number of chunks still gives that
// number. The range test is written negated so that a NaN gives 0 too.
int ChunkCount(float extent) {
    const float chunks = extent / SHORE_CHUNK_SIZE;
    // A map rectangle that is not a sane size has no chunks to build.
    if (!(chunks >= 0 && chunks <= 0x1FFFFF))
        return 0;
    return MathRoundToInt(chunks);
}

// Rectangles are half-open, and an inverted one counts as empty; that is how the overlap of two
// disjoint windows shows itself in ShoreMapUpdateEye.
bool Empty(const ShoreRectI &r) {
    return r.x0 >= r.x1 || r.y0 >= r.y1;
}

bool Contains(const ShoreRectI &r, int x, int y) {
    return r.x0 <= x && x < r.x1 && r.y0 <= y && y < r.y1;
}

// The wave is the band's index in its cell's model, the same index ShoreMapAnimate passes to
// ShoreSetWave. It goes to the first stage, which has the texture; the second stage has neither
// texture nor wave.
HGrMaterial CreateMultiPass(HGrTexture texture, int wave) {
    const unsigned bufferOp[1] = {7};
    const unsigned stageCount[1] = {2};
    const int args[2] = {3075, 12};
    const HGrTexture textures[2] = {texture, nullptr};
    const unsigned colorOp[2] = {13, 13};
    const unsigned alphaOp[2] = {13, 13};
    const u32 texFlags[2] = {0x2900, 0};
    const int texArray[2] = {0, 0};
    const int texTransform[2] = {wave, (int)0xFFFFFFFF};
    return GrMaterialCreateMultiPass(1, bufferOp, stageCount, 2, args, textures, colorOp, alphaOp,
                                     texFlags, texArray, texTransform, 0x40, 6);
}

// The one-texture form, used while the band material is untested and after the device has refused
// it. It takes the same wave index, so the animation need not know which form a cell holds.
HGrMaterial CreatePlain(HGrTexture texture, int wave) {
    const unsigned op = 7;
    const u32 flags = 0x2962;
    return GrMaterialCreate(1, &texture, &op, &flags, nullptr, &wave, 0x40, 6);
}

// The device can judge the band material once it has a device (or a test's judge) and the image
// of the texture: before the load it would judge the placeholder.
bool CanTest(HGrTexture texture) {
    return (s_validate != DefaultValidate || GrDeviceExists()) && GrTextureIsLoaded(texture);
}

// The one test of the band material: decides the state for the element's life.
BOOL TestMaterial(ShoreMap *map, HGrMaterial material) {
    // Clearing the flag first makes this the last test whatever the answer. The pending texture is
    // closed on both outcomes, since nothing waits for it any more.
    map->materialState &= ~SHORE_MATERIAL_UNTESTED;
    HandleCloseSafe(map->pendingTexture);
    map->pendingTexture = nullptr;
    if (s_validate(material)) {
        map->materialState |= SHORE_MATERIAL_ACCEPTED;
        return TRUE;
    }
    map->materialState &= ~SHORE_MATERIAL_ACCEPTED;
    return FALSE;
}

// Three states meet here. Untested: test now if possible, else note the texture and use the plain
// material. Accepted: the state is non-zero, so build the band material. Refused: the state is
// zero, so fall through to the plain one. The caller keeps its own texture handle and closes it,
// hence the duplicate kept as pending.
HGrMaterial CreateMaterial(ShoreMap *map, HGrTexture texture, int wave) {
    if (map->materialState & SHORE_MATERIAL_UNTESTED) {
        if (!CanTest(texture)) {
            // The plain material stands in; the update tests the band material with this texture
            // once it can, and rebuilds the cells if the device takes it.
            if (!map->pendingTexture)
                map->pendingTexture = HandleDuplicate(texture);
            return CreatePlain(texture, wave);
        }
        HGrMaterial material = CreateMultiPass(texture, wave);
        if (TestMaterial(map, material))
            return material;
        HandleClose(material);
    } else if (map->materialState) {
        return CreateMultiPass(texture, wave);
    }
    return CreatePlain(texture, wave);
}

// Call this with the world transform already set up: BuildCell makes it identity, ShoreMapAnimate
// adds the water offset. A cell without bands has null models, which are passed over.
void StoreIdentity(HGrModel model) {
    if (model)
        GrModelSetTransform(model, 0);
}

// Rebuilds one cell from nothing. cx and cy are map chunk numbers, not grid slots, and must lie in
// the grid at its present origin. The cell may still be filled, as it is when
// ShoreMapTestPendingMaterial rebuilds the window.
void BuildCell(ShoreElement *shore, int cx, int cy) {
    ShoreMap *map = &shore->map;
    ShoreCell *cell = ShoreMapCell(map, cx, cy);
    const float rect[4] = {map->rect[0] + SHORE_CHUNK_SIZE * (float)cx,
                           map->rect[1] + SHORE_CHUNK_SIZE * (float)cy,
                           map->rect[0] + SHORE_CHUNK_SIZE * (float)cx + SHORE_CHUNK_SIZE,
                           map->rect[1] + SHORE_CHUNK_SIZE * (float)cy + SHORE_CHUNK_SIZE};
    map->scratch.clear();
    // A cheap first choice by bounding box; boxes that only touch at an edge do not count.
    for (ShoreChain *chain : shore->chains)
        if (std::max(chain->m_box[0], rect[0]) < std::min(chain->m_box[2], rect[2]) &&
            std::max(chain->m_box[1], rect[1]) < std::min(chain->m_box[3], rect[3]))
            map->scratch.push_back(chain);

    ShoreCellRelease(cell);
    std::vector<HGrGeoset> geosets;
    std::vector<HGrMaterial> materials;
    for (ShoreChain *chain : map->scratch) {
        HGrGeoset geoset = ShoreBuildStrip(rect, chain->GetPointCount(), chain->GetPoints(),
                                           chain->m_height, chain->m_loop, chain->GetTextureSize(),
                                           chain->m_opacity);
        // A chain whose box crosses the cell may still have no point inside it, and then there is
        // no band. Skipping before the pushes keeps geosets, materials and periods in step, so
        // index i means the same band in all three.
        if (!geoset)
            continue;
        HGrTexture texture = GrTextureCreateFromFile(chain->m_texture.c_str(), 0);
        // The size before the push is the index this band is about to get: 0 for the first, 1 for
        // the second.
        HGrMaterial material = CreateMaterial(map, texture, (int)geosets.size());
        HandleCloseSafe(texture);
        geosets.push_back(geoset);
        materials.push_back(material);
        // A frequency of 0 is stored as period 0, which ShoreMapAnimate takes as a wave that
        // stands still; 0.25 gives a period of 4.
        cell->periods.push_back(chain->m_frequency == 0 ? 0.0f : 1.0f / chain->m_frequency);
    }
    cell->waveCount = (u32)geosets.size();
    if (geosets.empty())
        return;
    cell->model1 = GrModelCreate((unsigned)geosets.size(), geosets.data(), materials.data(),
                                 nullptr, nullptr);
    // Two models of the same bands, so that ShoreMapAnimate can run them half a period apart.
    cell->model2 = GrModelClone(cell->model1);
    // These were the build's own handles; from here the cell keeps just the two models.
    for (HGrGeoset g : geosets)
        HandleClose(g);
    for (HGrMaterial m : materials)
        HandleCloseSafe(m);
    // The push and pop give the caller its world transform back.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    StoreIdentity(cell->model1);
    StoreIdentity(cell->model2);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

// Slots are found through the map's origin, so window must be the one the origin belongs to: for
// the old window, call this before Shift.
void ReleaseWindowOutside(ShoreMap *map, const ShoreRectI &window, const ShoreRectI *keep) {
    for (int y = window.y0; y < window.y1; ++y)
        for (int x = window.x0; x < window.x1; ++x)
            if (!keep || !Contains(*keep, x, y))
                ShoreCellRelease(ShoreMapCell(map, x, y));
}

// The counterpart for the new window, to be called once the origin has moved. Cells in keep were
// carried over and are not built again.
void BuildWindowOutside(ShoreElement *shore, const ShoreRectI &window, const ShoreRectI *keep) {
    for (int y = window.y0; y < window.y1; ++y)
        for (int x = window.x0; x < window.x1; ++x)
            if (!keep || !Contains(*keep, x, y))
                BuildCell(shore, x, y);
}

// Moves the origin and brings each cell to its new slot: what lay in slot i + dx must now lie in
// slot i. Records are swapped, not copied, so each handle keeps one owner. The direction matters:
// with dx = 2 slot 0 takes slot 2, then slot 2 takes slot 4. Going downward, slot 2 would take
// slot 4 first and slot 0 would then receive the wrong cell.
void Shift(ShoreMap *map, int dx, int dy) {
    map->originX += dx;
    map->originY += dy;
    const int n = SHORE_GRID_DIM;
    for (int jj = 0; jj < n; ++jj) {
        const int j = dy >= 0 ? jj : n - 1 - jj;
        for (int ii = 0; ii < n; ++ii) {
            const int i = dx >= 0 ? ii : n - 1 - ii;
            const int si = i + dx, sj = j + dy;
            // No source inside the grid: the slot is left for BuildWindowOutside to fill if the
            // new window covers it.
            if (si < 0 || si >= n || sj < 0 || sj >= n)
                continue;
            std::swap(map->grid[i + n * j], map->grid[si + n * sj]);
        }
    }
}

}  // namespace

void ShoreSetValidateFn(BOOL (*fn)(HGrMaterial material)) {
    s_validate = fn ? fn : DefaultValidate;
}

void ShoreMapInit(ShoreMap *map, const float rect[4]) {
    for (int k = 0; k < 4; ++k)
        map->rect[k] = rect[k];
    // The eye starts one map size outside the rectangle. Updates clamp the eye into the rectangle,
    // so on a map of non-zero size the first one differs and builds the window: for 0..100 the
    // start is (-100, 200).
    map->eye = {rect[0] - (rect[2] - rect[0]), rect[3] + (rect[3] - rect[1]), 0};
    map->bounds = {0, 0, ChunkCount(rect[2] - rect[0]), ChunkCount(rect[3] - rect[1])};
}

// Leaves the cell as an empty one, so releasing it twice does no harm; ShoreMapUpdateEye relies on
// that when it clears the whole grid.
void ShoreCellRelease(ShoreCell *cell) {
    HandleCloseSafe(cell->model1);
    HandleCloseSafe(cell->model2);
    cell->model1 = cell->model2 = nullptr;
    cell->periods.clear();
    cell->waveCount = 0;
}

void ShoreMapDestroy(ShoreMap *map) {
    for (ShoreCell &cell : map->grid)
        ShoreCellRelease(&cell);
    HandleCloseSafe(map->pendingTexture);
    map->pendingTexture = nullptr;
    map->scratch.clear();
    map->visible.SetCount(0, 0);
}

ShoreCell *ShoreMapCell(ShoreMap *map, int cx, int cy) {
    // Unsigned: a chunk before the origin fails the same check.
    struct {
        u64 x, y;
    } const offset = {(u64)((i64)cx - map->originX), (u64)((i64)cy - map->originY)},
            m_gridDims = {SHORE_GRID_DIM, SHORE_GRID_DIM};
    ASSERT(offset.x < m_gridDims.x);
    ASSERT(offset.y < m_gridDims.y);
    // Row by row from the origin: with the origin at (5, 3), chunk (7, 4) has offset (2, 1) and
    // slot 2 + SHORE_GRID_DIM.
    return &map->grid[offset.x + m_gridDims.x * offset.y];
}

void ShoreMapUpdateEye(ShoreElement *shore, const Coord3f *eye) {
    ShoreMap *map = &shore->map;
    // The map update never hands over a broken camera; a NaN here would reach the chunk rounding.
    if (!std::isfinite(eye->x) || !std::isfinite(eye->y))
        return;
    // An eye outside the map is treated as standing on its border, so moving about out there
    // rebuilds nothing.
    const float x = std::min(std::max(eye->x, map->rect[0]), map->rect[2]);
    const float y = std::min(std::max(eye->y, map->rect[1]), map->rect[3]);
    if (x == map->eye.x && y == map->eye.y)
        return;
    auto chunkOf = [&](float px, float py, int *cx, int *cy) {
        const float fx = (px - map->rect[0]) / SHORE_CHUNK_SIZE;
        const float fy = (py - map->rect[1]) / SHORE_CHUNK_SIZE;
        *cx = (fx >= -0x1FFFFF && fx <= 0x1FFFFF) ? MathFloorToInt(fx) : -1;
        *cy = (fy >= -0x1FFFFF && fy <= 0x1FFFFF) ? MathFloorToInt(fy) : -1;
    };
    int oldX, oldY, cx, cy;
    // The old chunk has to be taken before the eye is overwritten.
    chunkOf(map->eye.x, map->eye.y, &oldX, &oldY);
    map->eye = {x, y, eye->z};
    chunkOf(x, y, &cx, &cy);
    if (cx == oldX && cy == oldY)
        return;

    const ShoreRectI old = map->active;
    // Half-open, and cut at the map's borders. With a half of 5 on a map 20 chunks wide, chunk 7
    // gives 2..12 and chunk 1 gives 0..6.
    ShoreRectI win = {std::max(cx - SHORE_WINDOW_HALF, 0), std::max(cy - SHORE_WINDOW_HALF, 0),
                      std::min(cx + SHORE_WINDOW_HALF, map->bounds.x1),
                      std::min(cy + SHORE_WINDOW_HALF, map->bounds.y1)};
    // All empty windows become the same one, so the comparison below finds two of them equal.
    if (Empty(win))
        win = {0, 0, 0, 0};
    if (win.x0 == old.x0 && win.y0 == old.y0 && win.x1 == old.x1 && win.y1 == old.y1)
        return;
    const ShoreRectI overlap = {std::max(old.x0, win.x0), std::max(old.y0, win.y0),
                                std::min(old.x1, win.x1), std::min(old.y1, win.y1)};
    // The order is fixed: release what leaves while the origin still fits the old window, shift,
    // then build what enters under the new origin. Swapping the steps would address the wrong
    // slots.
    if (!Empty(old) && !Empty(win) && !Empty(overlap)) {
        ReleaseWindowOutside(map, old, &overlap);
        Shift(map, win.x0 - old.x0, win.y0 - old.y0);
        BuildWindowOutside(shore, win, &overlap);
    } else {
        if (!Empty(old))
            ReleaseWindowOutside(map, old, nullptr);
        // Nothing carries over, so the origin can simply be set, without moving records.
        map->originX = win.x0;
        map->originY = win.y0;
        for (ShoreCell &cell : map->grid)
            ShoreCellRelease(&cell);
        BuildWindowOutside(shore, win, nullptr);
    }
    map->active = win;
}

void ShoreMapTestPendingMaterial(ShoreElement *shore) {
    ShoreMap *map = &shore->map;
    if (!map->pendingTexture || !CanTest(map->pendingTexture))
        return;
    // Made just for the test, hence wave 0. It must come before TestMaterial, which closes the
    // pending texture.
    HGrMaterial material = CreateMultiPass(map->pendingTexture, 0);
    const BOOL accepted = TestMaterial(map, material);
    HandleClose(material);
    // The cells built meanwhile hold the plain material.
    if (accepted)
        BuildWindowOutside(shore, map->active, nullptr);
}

void ShoreMapAnimate(ShoreMap *map, float elapsed, float waterZ) {
    // The clock is summed in double, so small steps still count after a long run.
    map->clock += (double)elapsed;
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    // Up is negative z, as in ShoreBuildStrip's winding test. The bands rise with the water but do
    // not sink below their built height: a waterZ of -3 gives -3, a waterZ of 3 gives 0.
    const Coord3f offset = {0, 0, std::min(waterZ, 0.0f)};
    for (ShoreCell &cell : map->grid) {
        if (!cell.model1 && !cell.model2)
            continue;
        GrTransformSetIdentity(GR_TRANSFORM_WORLD);
        GrTransformTranslate(GR_TRANSFORM_WORLD, &offset);
        StoreIdentity(cell.model1);
        StoreIdentity(cell.model2);
        for (u32 i = 0; i < cell.waveCount; ++i) {
            const float period = cell.periods[i];
            float first = 0.5f, second = 0.5f;
            if (period != 0) {
                // Phases in 0..1, half a period apart: at clock 9 with period 4, first is 0.25 and
                // second is 0.75. With period 0 both stay at 0.5.
                first = std::fmod((float)(map->clock / period), 1.0f);
                second = std::fmod((float)(map->clock + 0.5 * period) / period, 1.0f);
            }
            ShoreSetWave(cell.model1, i, first, 0.0f, map->color);
            ShoreSetWave(cell.model2, i, second, -0.65f, map->color);
        }
    }
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}
