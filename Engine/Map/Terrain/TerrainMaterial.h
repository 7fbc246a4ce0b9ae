// The materials a textured chunk is drawn with, by display mode, shininess, texture quality and
// the device's capabilities, with their fallbacks; the terrain's shader constants; the last phase
// of a chunk's texture task.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Map/Terrain/TerrainChunk.h"
#include "Engine/Map/Terrain/TerrainRecord.h"

// Display modes.
enum : u32 {
    TERRAIN_MODE_NORMAL  = 0,
    TERRAIN_MODE_OVERLAY = 1,  // the layers with the overlay (debug) texture
    TERRAIN_MODE_SHINY_BLACK = 2,  // shiny chunks drawn as mode 3, the rest plain
    TERRAIN_MODE_BLACK   = 3,  // the layers with the black texture
    TERRAIN_MODE_COMPILED = 4,
    TERRAIN_MODES        = 5,
};

// Device capability bits (GR_METRIC_CAPS) the choice reads, each a set that must all be there.
// The program path needs vertex and pixel programs (version 1.1).
enum : u32 {
    TERRAIN_CAPS_PROGRAMS     = 0x8000 | 0x800000,
    TERRAIN_CAPS_ONE_PASS     = 0x8000 | 0x400000,
    TERRAIN_CAPS_SHINE        = 0x808000,
};

// Options tried once and then kept or dropped: 1 not tried, 2 validated, 0 failed.
enum : u32 {
    TERRAIN_OPTION_HI_PROGRAM   = 0,
    TERRAIN_OPTION_HI_MULTIPASS = 1,
    TERRAIN_OPTION_LO_PROGRAM   = 2,
    TERRAIN_OPTIONS             = 3,
};

// What a material build chose, for the debug display and the tests.
enum : u32 {
    TERRAIN_MAT_NONE = 0,
    TERRAIN_MAT_COMPILED_PLAIN,
    TERRAIN_MAT_COMPILED_PLAIN_ALT,
    TERRAIN_MAT_PROGRAM_PLAIN,
    TERRAIN_MAT_MULTIPASS_PLAIN,
    TERRAIN_MAT_LAYERED_PLAIN,
    TERRAIN_MAT_PROGRAM_SHINE_NORMAL,
    TERRAIN_MAT_COMPILED_SHINE_NORMAL,
    TERRAIN_MAT_PROGRAM_SHINE,
    TERRAIN_MAT_COMPILED_SHINE,
    TERRAIN_MAT_OVERLAY,
    TERRAIN_MAT_BLACK,
    TERRAIN_MAT_COMPILED_MODE4,
    TERRAIN_MAT_COMPILED_MODE4_ALT,
};

// Shader constants, in the order of their names.
enum : u32 {
    TERRAIN_CONST_LIGHT_AMBIENT = 0,
    TERRAIN_CONST_LIGHT_DIFFUSE_PLUS_AMBIENT,
    TERRAIN_CONST_SHINY_SCALE,
    TERRAIN_CONST_SHINY_STRENGTH,
    TERRAIN_CONST_SHINY_HEIGHT,
    TERRAIN_CONST_N_SCALE,
    TERRAIN_CONST_CONST0,
    TERRAIN_CONST_SHINY_STEP,
    TERRAIN_CONSTS,
};

void TerrainMaterialFree(TerrainMaterialMgr *mgr);

// Layer flags every terrain texture layer takes: 0x180, or 0x2180 at texture quality 3 and up.
u32 TerrainMaterialTexFlags();
void TerrainSetTextureQuality(ClientTerrain *terrain, u32 quality);

// Shininess: strength 0 turns it off; a chunk shines when height >= -zMax (its lowest ground).
// normalMapName NULL: no normal map (a solid one stands in where a material needs it).
void TerrainSetShininess(ClientTerrain *terrain, const char16_t *normalMapName, float strength,
                         float scale, float normalScale, float height);
BOOL TerrainChunkIsShiny(const ClientTerrain *terrain, const TerrainChunk *chunk);
// The device-wide light constants: colours as blue, green, red bytes.
void TerrainSetLighting(ClientTerrain *terrain, const u8 diffuseColor[3], float diffuseIntensity,
                        const u8 ambientColor[3], float ambientIntensity, const Coord3f *lightDir);
// The values last given to the device (zeros before the first).
const float *TerrainShaderConstant(u32 which);

// TerrainSetTextureMode and TerrainSetDebugTexture are in Terrain.h; mode 1 without a debug
// texture draws as mode 0.
void TerrainSetAltMaterials(ClientTerrain *terrain, u32 flag);

// The material of a high-detail chunk over the tile atlas (coordinate sets 0 to 2) and its light
// map (set 3), or of a low-resolution chunk over its colour texture and light map. *outKind says
// which (may be NULL). New reference.
HGrMaterial TerrainMaterialCreateHi(ClientTerrain *terrain, const TerrainChunk *chunk,
                                    HGrTexture atlas, HGrTexture lightMap, u32 *outKind);
HGrMaterial TerrainMaterialCreateLo(ClientTerrain *terrain, const TerrainChunk *chunk,
                                    HGrTexture colour, HGrTexture lightMap, u32 *outKind);

// The last phase of a chunk's texture task, given the images the earlier phases built. Each pays
// its cost from *budget (FALSE, nothing done, when the budget is short), makes the textures
// (taking over the image blocks, which become NULL), builds the material and hands the light map
// and the material to the chunk. High detail: cost 500, level 0 only, the light map a 256 x 256
// DXT5 image of 9 levels. Low resolution at level L (1 to 3, or 0 without the high-detail mark):
// cost {1300, 900, 90, 50}, runs once min(cost, 1000) is there; the colour image DXT1 of
// 1024 >> L texels a side, the light map DXT5 of 256 >> L, full chains.
BOOL TerrainTexFinishHi(ClientTerrain *terrain, TerrainChunk *chunk, long long *budget,
                        void **lightMap, HGrTexture atlas);
BOOL TerrainTexFinishLo(ClientTerrain *terrain, TerrainChunk *chunk, long long *budget,
                        void **colour, void **lightMap);

// Tests: the device's capability bits and material validation in place of the device's.
typedef u32 (*TerrainCapsFn)();
typedef BOOL (*TerrainValidateFn)(HGrMaterial material);
void TerrainMaterialSetDeviceFns(TerrainCapsFn caps, TerrainValidateFn validate);
