// The shore element's calls: creation, the per-frame update, lighting and collection.
#include <cmath>

#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Services/MapProcs.h"
#include "Engine/Map/Shore/ShoreInt.h"

namespace {

// The visibility window is 25 x 25 cells with the eye's cell in the middle, at bit 12 of row 12.
constexpr int VIS_HALF = 12;
constexpr unsigned VIS_ROWS = 2 * VIS_HALF + 1;

// To a byte; NaN and anything below 0 give 0 (the light may come from below the horizon).
unsigned ToByte(float value) {
    if (!(value > 0))
        return 0;
    return value >= 255 ? 255 : MathFloorToUnsigned(value);
}

}  // namespace

ShoreElement *ShoreCreate(const float rect[4]) {
    ShoreElement *shore = new ShoreElement;
    ShoreMapInit(&shore->map, rect);
    return shore;
}

void ShoreDestroy(ShoreElement *shore) {
    if (!shore)
        return;
    ShoreMapDestroy(&shore->map);
    for (ShoreChain *chain : shore->chains)
        delete chain;
    delete shore;
}

// The order matters: the first two calls may build cells, and the animation runs last so that it
// finds them in place.
void ShoreUpdate(ShoreElement *shore, float elapsed, float waterZ, const Coord3f *eye) {
    ASSERT(shore);
    ASSERT(eye);
    ShoreMapUpdateEye(shore, eye);
    ShoreMapTestPendingMaterial(shore);
    ShoreMapAnimate(&shore->map, elapsed, waterZ);
}

// The two halves meet at phase 0.5, where v is 0.0625 and alpha 229. Before that the wave moves in
// from v = -1 while alpha rises from 127, mostly near the end because of the eighth power. After
// it the wave draws back towards v = -0.25 and alpha falls to 0, so the jump to phase 0 starts
// from an invisible wave.
void ShoreWaveValues(float phase, float *v, unsigned *alpha) {
    float a, pos;
    if (phase < 0.5f) {
        a = std::pow(2 * phase, 8.0f) * 0.4f + 0.5f;
        pos = std::sin((float)M_PI * phase);
    } else {
        const float d = (phase - 0.5f) * (float)M_PI;
        a = 0.9f * std::cos(d);
        pos = std::cos(d / 2);
    }
    *v = pos * 1.0625f - 1;
    *alpha = ToByte(a * 255);
}

void ShoreSetWave(HGrModel model, unsigned index, float phase, float u, const u8 color[3]) {
    if (!model)
        return;
    float v;
    unsigned alpha;
    ShoreWaveValues(phase, &v, &alpha);
    // Starting from identity keeps earlier contents of the texture transform out of this offset.
    GrTransformSetIdentity(GR_TRANSFORM_TEXTURE);
    const Coord3f offset = {u, v, 0};
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, &offset);
    GrModelSetTexTransform(model, index);
    // Blue is the lowest byte and alpha the highest: white at phase 0.5 gives 0xE5FFFFFF.
    const u32 argb = (u32)color[0] | (u32)color[1] << 8 | (u32)color[2] << 16 | alpha << 24;
    GrModelSetSubmodelColor(model, index, &argb);
}

void ShoreSetLighting(ShoreElement *shore, const Coord3f *direction, const u8 diffuse[3],
                      float diffuseIntensity, const u8 ambient[3], float ambientIntensity) {
    ASSERT(shore);
    ASSERT(direction);
    // The reversed light direction against up (0, 0, -1).
    const float s = direction->z;
    for (int k = 0; k < 3; ++k) {
        const float d = diffuse[k] / 255.0f * diffuseIntensity;
        const float a = ambient[k] / 255.0f * ambientIntensity;
        // When s is negative the diffuse part takes away from the ambient, and ToByte stops the
        // sum at 0. With s = 1, both colours 255 and intensities 0.5 and 0.25, the result is 191.
        shore->map.color[k] = (u8)ToByte((s * d + a) * 255);
    }
    shore->map.lightDirection = *direction;
}

void ShoreRender(ShoreElement *shore, TArray<HGrModel> *models) {
    ASSERT(shore);
    ASSERT(models);
    ShoreMap *map = &shore->map;
    map->visible.SetCount(0);
    const ShoreRectI &active = map->active;
    if (active.x0 >= active.x1 || active.y0 >= active.y1)
        return;  // nothing built yet (the stored eye may still lie outside the map)
    // 96 * 32 is the chunk size of 3072: an eye 7000 from the left edge is in column 2. Rows count
    // down from the rectangle's top edge.
    const unsigned col = MathFloorToUnsigned((map->eye.x - map->rect[0]) / 96) / 32;
    const unsigned row = MathFloorToUnsigned((map->rect[3] - map->eye.y) / 96) / 32;
    const u32 *end = nullptr;
    const u32 *rows = MsMapVisGetLevel(0, 4, &end);
    const long long by = map->bounds.y1;
    for (int cy = active.y1 - 1; cy >= active.y0; --cy)
        for (int cx = active.x0; cx < active.x1; ++cx) {
            if (rows) {
                // Signed 64-bit arithmetic keeps cells left of the eye negative instead of
                // wrapping with the unsigned col.
                const long long bit = (long long)cx - col + VIS_HALF;
                // Cell y grows upwards but visibility rows grow downwards, hence the flip: with by
                // = 10, cy = 7 is row 2, which lands on r = 12 when the eye is in row 2 too.
                const long long r = (by - 1 - cy) - (long long)row + VIS_HALF;
                // Cells outside the window or past the end of the rows count as hidden; without
                // any rows, every active cell is shown.
                if (bit < 0 || bit >= VIS_ROWS || r < 0 || r >= VIS_ROWS || (end && rows + r >= end) ||
                    !((rows[r] >> bit) & 1))
                    continue;
            }
            ShoreCell *cell = ShoreMapCell(map, cx, cy);
            if (cell->model1)
                map->visible.Add(cell->model1);
            if (cell->model2)
                map->visible.Add(cell->model2);
        }
    models->AddArray(map->visible);
}
