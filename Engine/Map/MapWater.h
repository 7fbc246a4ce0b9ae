// The map's water surface: a flat disc at the water height drawn with the best technique the
// device runs, with a reflection of the scene rendered into a texture when the technique needs
// one. The water element makes it; the environment drives it every frame.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"

struct MapWater;
struct EnvValues;

constexpr unsigned MAP_WATER_NOISE_LAYERS = 32;
constexpr u32 MAP_WATER_NO_TECHNIQUE = 5;

// Device capability bits (metric 19) the techniques need.
enum : u32 {
    MAP_WATER_CAPS_PIXEL_SHADER   = 0x8000,
    MAP_WATER_CAPS_RENDER_TARGETS = 0x80000,
    MAP_WATER_CAPS_VERTEX_SHADER  = 0x800000,
    // Material programs run where the device has both kinds of shader.
    MAP_WATER_CAPS_PROGRAMS       = MAP_WATER_CAPS_PIXEL_SHADER | MAP_WATER_CAPS_VERTEX_SHADER,
};

// ---- element -------------------------------------------------------------------------------------
MapWater *MapWaterCreate();
// element: {u32 version 1, u8 reflect quality}; noiseNames: the element's dependency names back to
// back, ended by an empty one. Never refused: a malformed element keeps low quality, and a list
// that is not exactly 32 non-empty names falls back to the generated noise layers.
MapWater *MapWaterImport(u32 bytes, const void *element, const char16_t *noiseNames);
void MapWaterDestroy(MapWater *water);

// ---- per frame -----------------------------------------------------------------------------------
// An empty or NULL name means a generated texture. Both drop every resource; the next update
// rebuilds.
void MapWaterSetPatternFile(MapWater *water, const char16_t *name);
void MapWaterSetPerturbationFile(MapWater *water, const char16_t *name);
void MapWaterUpdate(MapWater *water, float seconds, const Coord3f *target,
                    const Coord3f *sunDirection, const u8 lightBgr[3], const EnvValues *values,
                    int *needsReflection);
float MapWaterGetLevel(MapWater *water);
void MapWaterRender(MapWater *water, TArray<HGrModel> *models);
// Renders models into the reflection target, clipped below the water plane.
void MapWaterFinishReflection(MapWater *water, TArray<HGrModel> *models);
u32 MapWaterGetTechnique(MapWater *water);
// {0, 0} while there is no reflection target.
Coord2u MapWaterGetReflectionSize(MapWater *water);

// ---- generated content ---------------------------------------------------------------------------
// Texel i of a fresnel row n texels wide.
u8 MapWaterFresnelTexel(unsigned i, unsigned n);
// Texel (j, k) of level (size 256 >> level) of the perturbation (two signed channels) and the
// specular texture.
void MapWaterPerturbationTexel(unsigned level, unsigned j, unsigned k, i8 out[2]);
u8 MapWaterSpecularTexel(unsigned level, unsigned j, unsigned k);
// The reflection target for a back buffer; {0, 0} when there is none.
Coord2u MapWaterReflectionSize(u32 reflectQuality, u32 width, u32 height);
// The disc: position and normal per vertex (6 floats), 16-bit triangle indices.
void MapWaterBuildDisc(float radius, TArray<float> *vertices, TArray<u16> *indices);
// 0.75 sin p0 + 0.5 sin p1 + 0.25 sin p2 of the process-wide phases.
float MapWaterWaveSum();

// ---- tests ---------------------------------------------------------------------------------------
struct MapWaterTestInfo {
    u32 reflectQuality;
    BOOL allowed[5];
    Coord2u reflectionSize;
    BOOL hasReflection, hasColor, hasFresnel, hasPerturbation, hasSpecular, hasPattern;
    unsigned noiseTextures;  // noise layer textures that exist
    unsigned materials;      // layer materials that exist
    unsigned noiseNames;     // 0 or 32
    unsigned currentLayer;
    BOOL rendered;
    HGrModel model;
};
void MapWaterGetInfoForTest(MapWater *water, MapWaterTestInfo *out);
// Device metrics and material validation in place of the default device's (NULL: the device).
using MapWaterMetricFn = u32 (*)(u32 metric);
using MapWaterValidateFn = BOOL (*)(HGrMaterial material);
void MapWaterSetDeviceFnsForTest(MapWaterMetricFn metric, MapWaterValidateFn validate);
// The process-wide animation state back to its start.
void MapWaterResetAnimationForTest();
