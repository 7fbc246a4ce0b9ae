// Map visibility: once a frame, which cells of a 25 x 25-chunk window around the camera can be seen
// at all, for the main view (type 0) and for the view mirrored in the water (type 1). The ground is
// approximated by a grid of height intervals (2 x 2 samples a cell), horizon rays are cast from the
// camera across it, the result is cut to the frustum's footprint and published as a pyramid of bit
// grids, levels 0 (400 x 400 cells) to 4 (25 x 25, one cell a chunk; the camera's is (12, 12)).
// One current map, the interactive event context only.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"
#include "Engine/Gr/GrModel.h"

enum : unsigned {
    MAP_VIS_TYPES       = 2,
    MAP_VIS_LEVELS      = 5,
    MAP_CX              = 400,
    MAP_CY              = 400,
    MAP_CX_DWORDS       = 13,
    MAP_VIS_CHUNKS      = 25,
    MAP_VIS_CAMERA_CHUNK = 12,
};

// Sizes the level arrays and fills the pair table; the map's register function runs it.
void MapVisInitialize();
// Before a map's elements are read: cache invalid, eye and global top +infinity, offset 240.
void MapVisReset();
void MapVisSetOccluderOffset(float offset);
// Flips the vis-data switch and resets (an offset from the vis data is not restored).
void MapVisToggleVisData();
BOOL MapVisGetVisData();
// Once a frame with the camera and the water plane's z. A camera or water z that is not finite
// keeps the last result.
void MapVisUpdate(float camX, float camY, float camZ, float waterZ, int *recomputed,
                  int *reflectionVisible);
// The first dword of a level's bit rows and, when end is given, the address past its last.
const u32 *MapVisGetLevel(int visType, int level, const u32 **end);
void MapVisSetAllVisible();

// The debug view (map preference 0 set to 1): a picture of the window and the cell boxes near the
// camera. The boxes of the cells within the reach of the camera cell come as line geometry in two
// vertex sets (the rows up to the camera's, then the rest), 8 corners and 12 edges a box.
enum : u32 {
    MAP_VIS_DEBUG_BOX_REACH    = 16,
    MAP_VIS_DEBUG_LINE_SETS    = 2,
    MAP_VIS_DEBUG_SEEN_COLOR   = 0xFF00FF00,
    MAP_VIS_DEBUG_HIDDEN_COLOR = 0xFFFF0000,
    MAP_VIS_DEBUG_CAMERA_COLOR = 0xFF0000FF,
};
constexpr float MAP_VIS_DEBUG_LINE_BOUND = 90000.0f;
void MapVisDebugDraw();
void MapVisDebugAddLine(TArray<HGrModel> *models);
void MapVisDebugAddQuad(TArray<HGrModel> *models);
void MapVisDebugFree();
// The view's 256 x 256 RGB 5-6-5 picture (one pixel a cell of the window's first 512 samples).
void MapVisDebugBuildImage(TArray<u16> *image);
// The water z of the last ray cast.
float MapVisGetWaterZ();
// The window's world corner (x of its west edge, y of its north edge) and the camera cell; FALSE
// before the first update placed a window.
BOOL MapVisGetWindowWorld(float *x0, float *top, unsigned camera[2]);
// The occluder interval of window cell (x, y); TRUE when the type-0 rays reach it.
BOOL MapVisGetCell(unsigned x, unsigned y, float *top, float *bottom);

// Tests: the occluder interval of window cell (x, y) and the ray grid bit, the window origin in
// samples and the camera cell.
void MapVisGetCellForTest(unsigned x, unsigned y, float *top, float *bottom);
BOOL MapVisGetRayBitForTest(unsigned visType, unsigned x, unsigned y);
void MapVisGetWindowForTest(int origin[2], unsigned camera[2]);
// The ray grids as the next kept update builds its levels from them.
void MapVisClearRaysForTest();
void MapVisSetRayBitForTest(unsigned visType, unsigned x, unsigned y);
