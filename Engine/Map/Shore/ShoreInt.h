// Inside the shores: chains, the cell grid and the element, for the module's units and its tests.
#pragma once

#include <string>
#include <vector>

#include "Engine/Gr/GrMaterial.h"
#include "Engine/Map/Shore/Shore.h"

struct ShorePoint {
    float x, y;
};

class ShoreChain {
public:
    ShoreChain(unsigned count, const ShorePoint *points, float frequency, float height, BOOL loop,
               float opacity, const char16_t *texture);

    unsigned GetPointCount() const { return (unsigned)m_points.size(); }
    const float (*GetPoints() const)[2] { return reinterpret_cast<const float(*)[2]>(m_points.data()); }
    // Read from the texture file once; 128 x 128 when it gives none.
    const u32 *GetTextureSize();

    float m_frequency;
    float m_box[4];  // min x, min y, max x, max y
    float m_height;
    BOOL m_loop;
    float m_opacity;
    u32 m_textureSize[2] = {0, 0};
    std::u16string m_texture;
    std::vector<ShorePoint> m_points;
};
static_assert(sizeof(ShorePoint) == 2 * sizeof(float), "points are read as float pairs");

struct ShoreCell {
    u32 waveCount = 0;
    std::vector<float> periods;  // 1 / frequency, or 0 for a still wave
    HGrModel model1 = nullptr;
    HGrModel model2 = nullptr;
};

enum : u32 {
    SHORE_MATERIAL_UNTESTED = 1,  // the two-stage band material has not been validated yet
    SHORE_MATERIAL_ACCEPTED = 2,  // the device accepted it
};

constexpr int SHORE_GRID_DIM = 11;
constexpr int SHORE_WINDOW_HALF = 5;
constexpr float SHORE_CHUNK_SIZE = 3072.0f;

struct ShoreRectI {
    int x0, y0, x1, y1;
};

struct ShoreMap {
    Coord3f eye;
    std::vector<ShoreChain *> scratch;
    ShoreRectI active = {0, 0, 0, 0};
    ShoreRectI bounds = {0, 0, 0, 0};
    ShoreCell grid[SHORE_GRID_DIM * SHORE_GRID_DIM];
    int originX = 0, originY = 0;
    double clock = 0;
    u8 color[3] = {255, 255, 255};
    float rect[4];
    u32 materialState = SHORE_MATERIAL_UNTESTED;
    // While untested: the texture of the first wave built before the band material could be
    // tested (its image not loaded yet, or no device).
    HGrTexture pendingTexture = nullptr;
    Coord3f lightDirection = {0, 0, 0};
    TArray<HGrModel> visible;
    BOOL oversizeLogged = FALSE;
};

struct ShoreElement {
    std::vector<ShoreChain *> chains;
    ShoreMap map;
};

// ---- inside the module -----------------------------------------------------------------------------

void ShoreMapInit(ShoreMap *map, const float rect[4]);
void ShoreMapDestroy(ShoreMap *map);
void ShoreMapUpdateEye(ShoreElement *shore, const Coord3f *eye);
// Tests the band material once the waiting texture has loaded; rebuilds the cells when it is taken.
void ShoreMapTestPendingMaterial(ShoreElement *shore);
void ShoreMapAnimate(ShoreMap *map, float elapsed, float waterZ);
ShoreCell *ShoreMapCell(ShoreMap *map, int cx, int cy);
void ShoreCellRelease(ShoreCell *cell);

// Tests: the device's validation of the band material (NULL restores GrDeviceValidateMaterial).
void ShoreSetValidateFn(BOOL (*fn)(HGrMaterial material));
// Tests: how many bands were left out of a cell for passing 65,536 vertices.
u32 ShoreGetOversizeCount();
