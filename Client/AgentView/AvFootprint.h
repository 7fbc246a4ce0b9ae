// Footprints: quads laid on the terrain at a walking character's steps, cut along the terrain's
// triangles so that they follow the ground, kept per 3,072-unit cell in rings of 512 vertices.
#pragma once

#include <vector>

#include "Base/Rtl/Array.h"
#include "Base/Os/OsTypes.h"
#include "Engine/Gr/GrModel.h"

constexpr float AV_FOOTPRINT_CELL = 3072.0f;
constexpr float AV_FOOTPRINT_GRID = 96.0f;
constexpr u32 AV_FOOTPRINT_RING = 512;
constexpr u32 AV_FOOTPRINT_CHUNKS = 256;
// A single footprint over this many vertices is refused: it could not fit the ring.
constexpr u32 AV_FOOTPRINT_MAX_VERTICES = 256;
constexpr u32 AV_FOOTPRINT_FVF_PLAIN = 0x101;
constexpr u32 AV_FOOTPRINT_FVF_BUMP = 0x135;
constexpr u32 AV_FOOTPRINT_TEXTURE_PLAIN = 87548;
constexpr u32 AV_FOOTPRINT_TEXTURE_BUMP = 191423;
// Device capability metric bits that select the bump style.
constexpr u32 AV_FOOTPRINT_CAPS_MASK = 0x808200;
constexpr u32 AV_FOOTPRINT_CAPS_BUMP = 0x808000;

// One vertex as the footprint is built: position and texture coordinates.
struct AvFootprintVertex {
    float pos[3];
    float uv[2];
};

// The mesh of one footprint around foot point `foot` (its z ignored: every vertex sits 1 unit
// above the ground), indices of triangle fans offset by `base`. Answers the vertex count.
u32 AvFootprintBuildMesh(const float foot[3], const float forward[3], const float normal[3], float size,
                         u32 footCode, u32 row, float column, u32 base, std::vector<AvFootprintVertex> *vertices,
                         std::vector<u16> *indices);

float MathLengthSquared3d(const float v[3]);

// Row (0 or 1) and bump factor of a surface kind; FALSE for the kinds that take no footprint.
BOOL AvFootprintSurface(u32 surface, BOOL bump, u32 *row, float *bumpFactor);

// ---- tests and tools
struct AvFootprintChunkInfo {
    i32 cell[2];
    u32 vertexCount;  // slots in use (the ring size once full)
    u32 indexCount;
    u32 footprints;
    HGrModel model;
    void *dynaset;    // HGrDynaset
};
u32 AvFootprintChunkCount();
// Chunks from the least recently drawn.
void AvFootprintGetChunks(TArray<AvFootprintChunkInfo> *out);
// Vertices laid since the agent views started (the scene dump's count).
u32 AvFootprintVerticesLaid();
BOOL AvFootprintIsBump();
// Capability source in place of the device (NULL: the device's metric).
typedef u32 (*AvFootprintCapsFunc)();
void AvFootprintSetCapsForTest(AvFootprintCapsFunc caps);
// The rectangle footprints must lie in, in place of the map's (NULL: the map's); kept by pointer.
void AvFootprintSetRectForTest(const float rect[4]);
