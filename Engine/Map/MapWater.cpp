// The water surface: technique choice by device capabilities and validation, the generated
// textures, the disc, the per-frame transforms and constants, and the reflection pass.
#include "Engine/Map/MapWater.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "Base/Os/ByteOrder.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrConstant.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrDeviceTexture.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Environment/Env.h"

namespace {

// The programs (kWater*), written by Tools/WaterPrograms.py.
#include "Engine/Map/MapWaterData.inc"

constexpr float DEFAULT_RADIUS = 28072.0f;
constexpr u32 DEFAULT_COLOR = 0xc0c0c0c0;
constexpr unsigned RENDER_LAYER = 7;
// Ring 0 has radius 0 and each ring repeats its first position as its 24th vertex, so 24 vertices
// span 23 sectors. The total is 1 + 16 * 24 = 385 vertices, which u16 indices can hold.
constexpr unsigned RINGS = 16, RING_VERTICES = 24;
constexpr unsigned DISC_VERTICES = 1 + RINGS * RING_VERTICES;
constexpr u32 MIN_HIGH_QUALITY_MEMORY = 0x4000000;
constexpr double TWO_PI = 6.283185307179586;
// Radians per second for the three wave phases that MapWaterUpdate advances. The periods are about
// 22 s, 6.7 s and 2.7 s, so the sum takes long to repeat.
constexpr float WAVE_RATES[3] = {0.28611959f, 0.93360853f, 2.3271058f};
// Noise layers per second. At 32 layers the whole cycle lasts 3 s.
constexpr float NOISE_FRAMES_PER_SECOND = 32.0f / 3.0f;

// The pattern is added: the generated one (opaque black) leaves the surface as it is.
constexpr unsigned OP_LOAD = 0, OP_ADD = 3, OP_BLEND = 7, OP_MODULATE = 13, OP_BUMP = 23;
constexpr unsigned BUFFER_OPAQUE = 0, BUFFER_ADD = 1;
constexpr unsigned FRAME_ADD = 3;  // a program pass's frame blend: one plus one
constexpr u32 SORT_WATER = 2;
constexpr u32 FLAGS_PROGRAM = 0x1000400;
constexpr u32 TEX_TRANSFORMED = GR_TEXFLAG_TRANSFORM;
constexpr u32 TEX_PROJECTED = 0x1000;          // divided by the last coordinate
constexpr u32 TEX_SECOND_TRANSFORM = 0x800000;  // the stage also takes the model's second transform
constexpr int GENERATED = -1;                   // coordinates from the view-space position

// Model texture transform slots.
enum : unsigned { SLOT_PATTERN, SLOT_SCREEN, SLOT_PERTURBATION, SLOT_SPECULAR };

// Indexes both MapWater::programs and the code table in Program, so the order here and there has
// to match.
enum : unsigned { VS_SURFACE, VS_SPECULAR, PS_SURFACE, PS_SPECULAR, PROGRAMS };

// The order is a contract. Vertex programs bind the whole list, pixel programs bind the tail from
// PIXEL_CONSTANTS_FIRST, and the C_* indices used with SetConstant are positions in this list.
// Inserting a name means changing all of them.
const char *const kConstantNames[] = {
    "grWorldViewProjT0", "grWorldViewProjT1", "grWorldViewProjT2", "grWorldViewProjT3",
    "grWorldViewT0",     "grWorldViewT1",     "grWorldViewT2",     "grZhot",
    "grTexTrans0T0",     "grTexTrans0T1",     "grTexTrans1T0",     "grTexTrans1T1",
    "grTexTrans1T2",     "grTexTrans3T0",     "grTexTrans3T1",     "grWorldT0",
    "grWorldT1",         "grWorldT2",         "grCamera",          "waterFresnel",
    "waterPattern",      "waterAbsorption",   "grFogColor",        "grOne",
    "waterSpecularColor",
};
constexpr unsigned CONSTANTS = sizeof kConstantNames / sizeof kConstantNames[0];
static_assert(CONSTANTS == 25);
// The pixel programs bind the names from waterFresnel on (a pixel program has 8 registers).
constexpr unsigned PIXEL_CONSTANTS_FIRST = 19;

// What each technique keeps (rows 0-4).
struct TechniqueUse {
    bool reflection, color, noise, perturbation, fresnel, specular, constants;
};
// Indexed by technique number. FreeUnused closes what a row leaves out, and MapWaterUpdate reads
// the reflection column. The pattern has no column because all five techniques sample it.
constexpr TechniqueUse kUse[5] = {
    {false, false, false, false, false, false, false},
    {true, true, true, false, false, false, false},
    {true, true, false, true, false, false, false},
    {true, false, false, true, true, false, true},
    {true, false, false, true, true, true, true},
};

// Held once for the whole module and not per MapWater, so it outlives Reset and a change of
// technique does not make the scrolling jump. Each MapWaterUpdate call advances it, whichever
// water it is for.
struct Animation {
    float patternScroll[2] = {};
    float perturbationScroll[2] = {};
    // Counted in layers and not in seconds. It wraps at MAP_WATER_NOISE_LAYERS, and its whole part
    // is the layer to show.
    float layerClock = 0;
    // The layer whose material the model now carries. It has to follow the model: BuildDisc sets
    // it to 0 because a new model starts with m_material[0].
    unsigned layer = 0;
    float wavePhase[4] = {};
};
Animation s_animation;

// The replaceable device queries, and the constant ids that are looked up once and then shared by
// every water.
struct Device {
    MapWaterMetricFn metric = nullptr;
    MapWaterValidateFn validate = nullptr;
    bool idsLooked = false;
    unsigned constantId[CONSTANTS] = {};
};
Device s_device;

// The test function goes first, so techniques can be chosen without a device. With neither, the
// answer is 0: no capabilities and a 0 x 0 back buffer, which leads to technique 0 without a
// reflection target.
u32 Metric(u32 metric) {
    if (s_device.metric)
        return s_device.metric(metric);
    return GrDeviceExists() ? GrDeviceGetMetric(nullptr, metric) : 0;
}

// Compares against the whole mask, because having only some of its bits is not enough for
// techniques 3 and 4.
bool HasPrograms() {
    return (Metric(GR_METRIC_CAPS) & MAP_WATER_CAPS_PROGRAMS) == MAP_WATER_CAPS_PROGRAMS;
}

// Without a device or a test function the material counts as refused, so ChooseTechnique works its
// way down to technique 0, which is not validated.
BOOL Validate(HGrMaterial material) {
    if (s_device.validate)
        return s_device.validate(material);
    return GrDeviceExists() && GrDeviceValidateMaterial(nullptr, material);
}

}  // namespace

// One water surface, owner of all the handles below. Textures, materials, model and geoset live
// from ChooseTechnique to Reset. The programs, the allowed flags, the quality and the file names
// survive Reset.
struct MapWater {
    // Indexes kUse and the switch in BuildMaterials, so it may be used that way only once
    // ChooseTechnique has replaced MAP_WATER_NO_TECHNIQUE.
    u32 m_technique = MAP_WATER_NO_TECHNIQUE;
    float radius = DEFAULT_RADIUS;
    // The surface level of the current frame, with z growing downwards: a water altitude of 10 in
    // still water gives -10.
    float z = 0;
    // 1 asks for the larger reflection target, 0 for the smaller. UpdateReflectionTarget lowers 1
    // to 0 for good when video memory is short.
    u32 m_reflectQuality = 0;
    // Entries 1 to 4 turn FALSE when the device lacks a capability or refuses the material, and
    // are not set back. This keeps a refused technique from being built again every frame.
    BOOL allowed[5] = {TRUE, TRUE, TRUE, TRUE, TRUE};
    // The colour m_textureColor was last filled with, alpha already clamped. UpdateDisc compares
    // against it to avoid a blit per frame.
    u32 colorTextureColor = DEFAULT_COLOR;
    HGrTexture m_textureColor = nullptr;
    HGrTexture m_textureFresnel = nullptr;
    HGrTexture m_textureNoise[MAP_WATER_NOISE_LAYERS] = {};
    HGrTexture m_texturePattern = nullptr;
    HGrTexture m_texturePerturbation = nullptr;
    HGrTexture m_textureSpecular = nullptr;
    HGrTexture reflection = nullptr;
    Coord2u reflectionSize = {0, 0};
    std::u16string noiseNames[MAP_WATER_NOISE_LAYERS];
    bool hasNoiseNames = false;
    std::u16string patternFile, perturbationFile;
    // Technique 1 fills one entry per noise layer and switches the model between them. The other
    // techniques use entry 0 alone.
    HGrMaterial m_material[MAP_WATER_NOISE_LAYERS] = {};
    // Created on first use by Program and kept across Reset, so changing technique does not create
    // them again. MapWaterDestroy closes them.
    HGrMaterialProgram programs[PROGRAMS] = {};
    HGrGeoset geoset = nullptr;
    HGrModel m_model = nullptr;
    // Set by UpdateDisc, and false while the surface and water colours both have zero alpha.
    // MapWaterRender then adds nothing.
    bool rendered = false;
};

namespace {

// ---- generated textures --------------------------------------------------------------------------
HGrTexture Solid(u32 argb, Coord2u dims, u32 flags) {
    void *block = GrImageAlloc(GR_FORMAT_ARGB8888, &dims, 1, nullptr);
    // The block begins with a table of pointers, one per level, and entry 0 is the full-size
    // image.
    u32 *texels = (u32 *)((void **)block)[0];
    for (u32 i = 0; i < dims.x * dims.y; ++i)
        texels[i] = argb;
    HGrTexture t = GrTextureCreate(block, GR_FORMAT_ARGB8888, &dims, 1, flags);
    GrImageFree(block);
    return t;
}

// Every level of a square generated texture of one or two bytes a texel.
template <typename Fill>
HGrTexture Generated(u32 format, unsigned size, unsigned bytes, Fill fill) {
    // The size has to be a power of two, as each level is size >> level texels wide: 256, 128 and
    // so on down to 1.
    const Coord2u dims = {size, size};
    const u32 levels = GrImageCalcLevelCount(&dims);
    void *block = GrImageAlloc(format, &dims, levels, nullptr);
    for (u32 level = 0; level < levels; ++level) {
        u8 *row = (u8 *)((void **)block)[level];
        const unsigned n = size >> level;
        // Here k is the row and j the column, and row moves on by one texel each time, so the rows
        // are packed without padding. Each level is computed by fill itself and not averaged from
        // the level above.
        for (unsigned k = 0; k < n; ++k)
            for (unsigned j = 0; j < n; ++j, row += bytes)
                fill(level, n, j, k, row);
    }
    HGrTexture t = GrTextureCreate(block, format, &dims, levels, 0);
    GrImageFree(block);
    return t;
}

HGrTexture MakeFresnel() {
    const Coord2u dims = {256, 4};
    const u32 levels = GrImageCalcLevelCount(&dims);
    void *block = GrImageAlloc(GR_FORMAT_A8, &dims, levels, nullptr);
    for (u32 level = 0; level < levels; ++level) {
        // The height runs out before the width: level 3 is 32 x 1 and level 8 is 1 x 1. Without
        // the max, the rows would become 0 from level 3 on and those levels would stay unfilled.
        const unsigned n = std::max(1u, 256u >> level), rows = std::max(1u, 4u >> level);
        u8 *texels = (u8 *)((void **)block)[level];
        // All rows are alike, since the value depends only on the column.
        for (unsigned r = 0; r < rows; ++r)
            for (unsigned i = 0; i < n; ++i)
                texels[r * n + i] = MapWaterFresnelTexel(i, n);
    }
    HGrTexture t = GrTextureCreate(block, GR_FORMAT_A8, &dims, levels, 0);
    GrImageFree(block);
    return t;
}

// Only an empty name selects the generator. With a name, the result of the file load is returned
// as it is.
HGrTexture FromFileOr(const std::u16string &name, HGrTexture (*generate)()) {
    if (!name.empty())
        return GrTextureCreateFromFile(name.c_str(), 0);
    return generate();
}

HGrTexture MakePattern() {
    return Solid(0xff000000, {4, 4}, 0);
}

HGrTexture MakePerturbation() {
    // The level goes along with the texel position because the slopes get weaker in the smaller
    // levels. The two bytes of a texel are signed.
    return Generated(GR_FORMAT_VU88, 256, 2, [](unsigned level, unsigned, unsigned j, unsigned k,
                                                u8 *texel) {
        MapWaterPerturbationTexel(level, j, k, (i8 *)texel);
    });
}

HGrTexture MakeSpecular() {
    return Generated(GR_FORMAT_L8, 256, 1, [](unsigned level, unsigned, unsigned j, unsigned k,
                                              u8 *texel) {
        *texel = MapWaterSpecularTexel(level, j, k);
    });
}

// ---- resources -----------------------------------------------------------------------------------
void CloseTexture(HGrTexture *t) {
    // Accepts a null handle and leaves null behind, so closing twice does nothing and the asserts
    // in CreateTextures hold after a Reset.
    if (*t)
        HandleClose(*t);
    *t = nullptr;
}

// Goes through all layers whatever the technique, as unused entries are null.
void CloseMaterials(MapWater *w) {
    for (HGrMaterial &m : w->m_material)
        if (m) {
            HandleClose(m);
            m = nullptr;
        }
}

// Both handles end up null, so BuildDisc can call this on a water that has no model yet, and
// ChooseTechnique can take a null m_model as the sign that everything has to be built.
void CloseModel(MapWater *w) {
    if (w->m_model)
        HandleClose(w->m_model);
    if (w->geoset)
        HandleClose(w->geoset);
    w->m_model = nullptr;
    w->geoset = nullptr;
}

void FreeTextures(MapWater *w) {
    // The materials go before the textures they were made from.
    CloseMaterials(w);
    CloseTexture(&w->m_textureColor);
    CloseTexture(&w->m_textureFresnel);
    for (HGrTexture &t : w->m_textureNoise)
        CloseTexture(&t);
    CloseTexture(&w->m_texturePattern);
    CloseTexture(&w->m_texturePerturbation);
    CloseTexture(&w->m_textureSpecular);
    CloseTexture(&w->reflection);
    w->reflectionSize = {0, 0};
    // Keeps the recorded colour from describing a texture that is gone.
    w->colorTextureColor = DEFAULT_COLOR;
}

// Returns to the state before the first ChooseTechnique, so that the next MapWaterUpdate rebuilds
// everything. It has to run before CreateTextures is called again, since that asserts empty slots
// and would otherwise lose the old handles.
void Reset(MapWater *w) {
    CloseModel(w);
    FreeTextures(w);
    w->m_technique = MAP_WATER_NO_TECHNIQUE;
}

HGrMaterialProgram Program(MapWater *w, unsigned which) {
    struct Code {
        u32 kind;
        unsigned size;
        const u8 *code;
    };
    static const Code codes[PROGRAMS] = {
        {1, sizeof kWaterVsSurface, kWaterVsSurface},
        {1, sizeof kWaterVsSpecular, kWaterVsSpecular},
        {0, sizeof kWaterPsSurface, kWaterPsSurface},
        {0, sizeof kWaterPsSpecular, kWaterPsSpecular},
    };
    HGrMaterialProgram &p = w->programs[which];
    // Created at most once per water while creation succeeds. CreateTextures does it early, and
    // FresnelMaterial then gets the cached handle.
    if (!p) {
        // Kind 1 is a vertex program and binds all 25 names. Kind 0 is a pixel program and starts
        // at waterFresnel, which leaves 25 - 19 = 6 names.
        const unsigned first = codes[which].kind == 1 ? 0 : PIXEL_CONSTANTS_FIRST;
        p = GrMaterialProgramCreate(codes[which].kind, codes[which].size, codes[which].code,
                                    CONSTANTS - first, kConstantNames + first);
    }
    return p;
}

// The reflection stage's texture: the target, or the pattern while there is none (a minimised
// window), so that the materials stay whole.
HGrTexture ReflectionTexture(MapWater *w) {
    return w->reflection ? w->reflection : w->m_texturePattern;
}

// Technique 1: the reflection, the colour over it, the pattern and the noise layer.
HGrMaterial NoiseMaterial(MapWater *w, unsigned layer) {
    // The layers differ only in the last texture. BuildMaterials relies on this when it validates
    // layer 0 on behalf of all of them.
    const HGrTexture textures[4] = {ReflectionTexture(w), w->m_textureColor, w->m_texturePattern,
                                    w->m_textureNoise[layer]};
    const unsigned ops[4] = {OP_LOAD, OP_BLEND, OP_ADD, OP_MODULATE};
    const u32 flags[4] = {TEX_TRANSFORMED | TEX_PROJECTED, 0, TEX_TRANSFORMED, TEX_TRANSFORMED};
    const int arrays[4] = {GENERATED, GENERATED, GENERATED, GENERATED};
    // The colour texture is uniform, so its stage needs no transform slot, and -1 says so. The
    // flags have 0 at the same place.
    const int transforms[4] = {SLOT_SCREEN, -1, SLOT_PATTERN, SLOT_PERTURBATION};
    return GrMaterialCreate(4, textures, ops, flags, arrays, transforms, GR_MATERIAL_DISABLE_CULLING, SORT_WATER);
}

// Technique 2: two passes, the reflection bent by the perturbation (a bump stage) over the
// colour, then the pattern scaled by the perturbation. Devices that refuse the bump stage get
// the layered form without the bend.
HGrMaterial PerturbedMaterial(MapWater *w, bool layered) {
    if (layered) {
        const HGrTexture textures[3] = {ReflectionTexture(w), w->m_textureColor,
                                        w->m_texturePattern};
        const unsigned ops[3] = {OP_LOAD, OP_BLEND, OP_ADD};
        const u32 flags[3] = {TEX_TRANSFORMED | TEX_PROJECTED, 0, TEX_TRANSFORMED};
        const int arrays[3] = {GENERATED, GENERATED, GENERATED};
        const int transforms[3] = {SLOT_SCREEN, -1, SLOT_PATTERN};
        return GrMaterialCreate(3, textures, ops, flags, arrays, transforms, GR_MATERIAL_DISABLE_CULLING, SORT_WATER);
    }
    const unsigned bufferOp[2] = {BUFFER_OPAQUE, BUFFER_ADD};
    // The arrays below are flat: the first 3 entries belong to the first pass and the next 2 to
    // the second, which the buffer operation adds to the first.
    const unsigned stages[2] = {3, 2};
    const HGrTexture textures[5] = {w->m_texturePerturbation, ReflectionTexture(w),
                                    w->m_textureColor, w->m_texturePattern,
                                    w->m_texturePerturbation};
    const unsigned colorOp[5] = {OP_BUMP, OP_LOAD, OP_BLEND, OP_LOAD, OP_MODULATE};
    const unsigned alphaOp[5] = {OP_BUMP, OP_LOAD, OP_LOAD, OP_LOAD, OP_LOAD};
    const u32 t = TEX_TRANSFORMED;
    // The second transform on the perturbation stages carries the strength of the bend, which
    // UpdateDisc sets from perturbScale.
    const u32 flags[5] = {t | TEX_SECOND_TRANSFORM, t | TEX_PROJECTED, 0, t, t | TEX_SECOND_TRANSFORM};
    const int arrays[5] = {GENERATED, GENERATED, GENERATED, GENERATED, GENERATED};
    const int transforms[5] = {SLOT_PERTURBATION, SLOT_SCREEN, -1, SLOT_PATTERN,
                               SLOT_PERTURBATION};
    return GrMaterialCreateMultiPass(2, bufferOp, stages, 5, nullptr, textures, colorOp, alphaOp,
                                     flags, arrays, transforms, GR_MATERIAL_DISABLE_CULLING, SORT_WATER);
}

// Techniques 3 and 4: the programs (which the techniques need: they are barred on a device
// without both kinds of shader). The second pass adds the sun's mirror image.
HGrMaterial FresnelMaterial(MapWater *w, u32 technique) {
    const u32 t = TEX_TRANSFORMED;
    // The arrays below describe both passes. With technique 3 the count is 1, so only the first
    // four entries of the stage arrays apply.
    const unsigned passes = technique == 4 ? 2 : 1;
    const HGrMaterialProgram pixel[2] = {Program(w, PS_SURFACE), Program(w, PS_SPECULAR)};
    const HGrMaterialProgram vertex[2] = {Program(w, VS_SURFACE), Program(w, VS_SPECULAR)};
    // Stages per pass, and 4 + 3 has to equal the length of the flat arrays. The coordinate sets
    // start again at 0 with the second pass.
    const unsigned counts[2] = {4, 3};
    const HGrTexture textures[7] = {w->m_texturePerturbation, ReflectionTexture(w),
                                    w->m_textureFresnel,      w->m_texturePattern,
                                    w->m_texturePerturbation, w->m_textureSpecular,
                                    w->m_textureFresnel};
    // A program bends a stage's lookup by the bump matrix of that stage (the reflection, the
    // specular), not of the perturbation's.
    const u32 flags[7] = {t, t | TEX_PROJECTED | TEX_SECOND_TRANSFORM, 0, t,
                          t, t | TEX_SECOND_TRANSFORM, 0};
    const int arrays[7] = {0, 1, 2, 3, 0, 1, 2};
    const int transforms[7] = {SLOT_PERTURBATION, SLOT_SCREEN, -1, SLOT_PATTERN,
                               SLOT_PERTURBATION, SLOT_SPECULAR, -1};
    // The first pass covers what is behind it, and the second is added one to one over the result.
    const unsigned blend[2] = {BUFFER_OPAQUE, FRAME_ADD};
    return GrMaterialCreateProgram(passes, pixel, vertex, counts, textures, flags, arrays,
                                   transforms, blend, FLAGS_PROGRAM, SORT_WATER);
}

// Technique 0, the last resort: a single stage that needs neither a render target nor programs.
HGrMaterial PatternMaterial(MapWater *w) {
    const unsigned op = OP_LOAD;
    const u32 flags = TEX_TRANSFORMED;
    const int array = GENERATED, transform = SLOT_PATTERN;
    return GrMaterialCreate(1, &w->m_texturePattern, &op, &flags, &array, &transform, GR_MATERIAL_DISABLE_CULLING,
                            SORT_WATER);
}

// The technique's material(s) into m_material; FALSE (and nothing kept) when one is refused.
bool BuildMaterials(MapWater *w, u32 technique) {
    // The old materials go first, because the cases below write straight into the array and would
    // lose the handles.
    CloseMaterials(w);
    switch (technique) {
    case 0:
        // Not validated, as there is no lower technique left to fall back to.
        w->m_material[0] = PatternMaterial(w);
        return w->m_material[0] != nullptr;
    case 1:
        // Validation runs on layer 0 only, before the other layers are built. A failure at a later
        // layer closes those already made, so the caller finds either all layers or none.
        for (unsigned layer = 0; layer < MAP_WATER_NOISE_LAYERS; ++layer) {
            w->m_material[layer] = NoiseMaterial(w, layer);
            if (!w->m_material[layer] || (layer == 0 && !Validate(w->m_material[0]))) {
                CloseMaterials(w);
                return false;
            }
        }
        return true;
    case 2:
        // The bump form first; a device that refuses it gets the layered form, which is
        // validated in turn before the technique is given up.
        for (bool layered : {false, true}) {
            w->m_material[0] = PerturbedMaterial(w, layered);
            if (w->m_material[0] && Validate(w->m_material[0]))
                return true;
            // Drops the refused bump form before the next round overwrites its handle. After the
            // second round it leaves the array empty for the caller.
            CloseMaterials(w);
        }
        return false;
    case 3:
    case 4:
        w->m_material[0] = FresnelMaterial(w, technique);
        if (w->m_material[0] && Validate(w->m_material[0]))
            return true;
        CloseMaterials(w);
        return false;
    default:
        FATAL("No valid case for switch variable 'm_technique'");
        return false;
    }
}

// Builds geometry and model anew from the current radius and m_material[0], so the materials have
// to be built first. It also serves when only the materials have changed, because the model is
// created with its material.
void BuildDisc(MapWater *w) {
    CloseModel(w);
    TArray<float> vertices;
    TArray<u16> indices;
    MapWaterBuildDisc(w->radius, &vertices, &indices);
    // DISC_VERTICES has to equal what MapWaterBuildDisc produces, which is 385 vertices of six
    // floats: the position, then the normal.
    w->geoset = GrGeosetCreate(DISC_VERTICES, GR_FVF_POSITION | GR_FVF_NORMAL, vertices.Ptr(),
                               indices.Count(), indices.Ptr(), 0);
    ASSERT(w->m_material[0]);
    w->m_model = GrModelCreate(1, &w->geoset, &w->m_material[0], nullptr, nullptr);
    GrModelSetRenderLayer(w->m_model, RENDER_LAYER);
    // The new model shows layer 0, while layerClock runs on. If the clock stands at 5.2, the next
    // UpdateDisc sees 5 against 0 and sets the right material.
    s_animation.layer = 0;
}

// Updates the reflection target to the back buffer's size; TRUE when its size changed.
bool UpdateReflectionTarget(MapWater *w) {
    // The lowering is permanent for this water, so the message appears once and not every frame.
    if (w->m_reflectQuality == 1 && Metric(GR_METRIC_VIDEO_MEMORY) < MIN_HIGH_QUALITY_MEMORY) {
        LogMsg(LOG_TYPE_DEBUG, "Water: too little video memory for high-quality reflections");
        w->m_reflectQuality = 0;
    }
    const Coord2u size =
        MapWaterReflectionSize(w->m_reflectQuality, Metric(GR_METRIC_WIDTH), Metric(GR_METRIC_HEIGHT));
    // With a model built, the target exists exactly when its size is not 0 x 0.
    if (w->m_model && size.x == w->reflectionSize.x && size.y == w->reflectionSize.y)
        return false;
    // Without a model this is reached even when the size is unchanged, since a first build needs
    // the target in any case.
    CloseTexture(&w->reflection);
    w->reflectionSize = size;
    // A width of 0 means the whole size is 0 x 0, as for a minimised window. No target is made
    // then, and ReflectionTexture puts the pattern in its place.
    if (size.x) {
        w->reflection = GrTextureCreateRenderTarget(&size, FALSE);
        if (GrDeviceExists())
            GrDevicePreloadTextures(nullptr, 1, &w->reflection);
    }
    // Also TRUE when the target has just gone away, because the materials then have to take the
    // pattern instead.
    return true;
}

// Makes the textures for every technique, because which one the device accepts is not known yet.
// FreeUnused closes the surplus after the choice.
void CreateTextures(MapWater *w) {
    // Named as the members, so that a failure reads as the member it is about.
    const HGrTexture &m_textureFresnel = w->m_textureFresnel, &m_texturePattern = w->m_texturePattern,
                     &m_texturePerturbation = w->m_texturePerturbation,
                     &m_textureSpecular = w->m_textureSpecular;
    const HGrTexture *m_textureNoise = w->m_textureNoise;
    ASSERT(!m_textureFresnel);
    ASSERT(!m_texturePattern);
    ASSERT(!m_texturePerturbation);
    ASSERT(!m_textureSpecular);
    w->colorTextureColor = DEFAULT_COLOR;
    // Has to be modifiable, since UpdateDisc copies a new colour into it while the materials keep
    // the same handle.
    w->m_textureColor = Solid(w->colorTextureColor, {64, 64}, GR_TEXTURE_ENABLE_MODIFICATION);
    w->m_textureFresnel = MakeFresnel();
    for (unsigned layer = 0; layer < MAP_WATER_NOISE_LAYERS; ++layer) {
        ASSERT(!m_textureNoise[layer]);
        // Without names all layers get the same grey, so the layer animation still runs but shows
        // no change.
        w->m_textureNoise[layer] = w->hasNoiseNames
                                       ? GrTextureCreateFromFile(w->noiseNames[layer].c_str(), 0)
                                       : Solid(0xff808080, {4, 4}, 0);
    }
    w->m_texturePattern = FromFileOr(w->patternFile, MakePattern);
    w->m_texturePerturbation = FromFileOr(w->perturbationFile, MakePerturbation);
    // Has to come before any material is built, because ReflectionTexture picks its handle at that
    // moment. There is no model at this point, so the target is made whatever the recorded size.
    UpdateReflectionTarget(w);
    w->m_textureSpecular = MakeSpecular();
    for (unsigned p = 0; p < PROGRAMS; ++p)
        Program(w, p);
}

void FreeUnused(MapWater *w) {
    // Needs m_technique to be set already. By now the materials of refused techniques are closed,
    // so only the chosen ones still use textures.
    const TechniqueUse &use = kUse[w->m_technique];
    if (!use.reflection) {
        CloseTexture(&w->reflection);
        w->reflectionSize = {0, 0};
    }
    if (!use.color)
        CloseTexture(&w->m_textureColor);
    if (!use.noise)
        for (HGrTexture &t : w->m_textureNoise)
            CloseTexture(&t);
    if (!use.perturbation)
        CloseTexture(&w->m_texturePerturbation);
    if (!use.fresnel)
        CloseTexture(&w->m_textureFresnel);
    if (!use.specular)
        CloseTexture(&w->m_textureSpecular);
}

// Runs every frame and returns early while technique, radius and target size stay the same.
// Otherwise it takes one of two ways: new materials and disc for a resized target, or a full
// rebuild that tries techniques downwards from the wanted one.
void ChooseTechnique(MapWater *w, const EnvValues *v) {
    // The richest technique the values have a use for. A fresnel of 0.5 with no specular strength
    // gives 3, while a fresnel of 0 with a positive perturbScale gives 2. The result is at least
    // 1, as 0 is only a fallback.
    u32 wanted = v->fresnel > 0 && v->specularStrength != 0 ? 4
                 : v->fresnel > 0                           ? 3
                 : v->perturbScale > 0                      ? 2
                                                            : 1;
    // A wanted technique that is barred causes no reset. If 4 was refused and 3 is running, the
    // water stays on 3 instead of rebuilding in each frame. On the first call this resets a water
    // that is still empty, which changes nothing.
    if ((wanted != w->m_technique && w->allowed[wanted]) || ENV_WATER_RADIUS != w->radius) {
        Reset(w);
        w->radius = ENV_WATER_RADIUS;
    }
    // A model stands for a complete set of resources. Without one, control goes straight to the
    // full build below.
    if (w->m_model) {
        if (!kUse[w->m_technique].reflection || !UpdateReflectionTarget(w))
            return;
        // The back buffer changed size: the materials take the new target.
        BuildMaterials(w, w->m_technique);
        if (!w->m_material[0]) {
            // The technique no longer builds with the new target. After the reset, control falls
            // through to the full choice, which may end at a lower technique.
            Reset(w);
        } else {
            // The existing model was created with the old material, so it is replaced as well.
            BuildDisc(w);
            return;
        }
    }
    CreateTextures(w);
    // The capabilities are read at each full build and only take techniques away. Techniques 1 to
    // 4 sample the reflection and need render targets, and 3 and 4 need programs on top.
    const u32 caps = Metric(GR_METRIC_CAPS);
    if (!(caps & MAP_WATER_CAPS_RENDER_TARGETS))
        w->allowed[1] = w->allowed[2] = w->allowed[3] = w->allowed[4] = FALSE;
    if (!HasPrograms())
        w->allowed[3] = w->allowed[4] = FALSE;
    // 0 also stands for "none yet" and ends up as the fallback itself.
    u32 chosen = 0;
    // Say 4 is wanted and refused but 3 is accepted: allowed[4] turns FALSE, chosen becomes 3 and
    // the loop ends. The unsigned counter is safe from wrapping because the loop stops at 0.
    for (u32 t = wanted; t >= 1 && !chosen; --t) {
        if (!w->allowed[t])
            continue;
        if (BuildMaterials(w, t))
            chosen = t;
        else
            w->allowed[t] = FALSE;
    }
    if (!chosen)
        BuildMaterials(w, 0);
    // The order matters: FreeUnused looks up the row for m_technique, and BuildDisc needs
    // m_material[0].
    w->m_technique = chosen;
    FreeUnused(w);
    BuildDisc(w);
}

// ---- per-frame transforms ------------------------------------------------------------------------
void SetTexTransform(HGrModel model, unsigned slot, const Coord3f &offset, float scale) {
    // The matrix gives scale * (position + offset), so offsets are in units of position and not of
    // texture. A scale of 0.00025 repeats the texture every 4000 units. Push and pop leave the
    // caller's transform as it was.
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformSetIdentity(GR_TRANSFORM_TEXTURE);
    // Rows rather than a scale call: a scale of 0 from the environment is a still texture,
    // not a fault.
    const float row0[4] = {scale, 0, 0, scale * offset.x}, row1[4] = {0, scale, 0, scale * offset.y},
                row2[4] = {0, 0, scale, scale * offset.z};
    GrTransformMultiply(GR_TRANSFORM_TEXTURE, row0, row1, row2);
    // The generated coordinates start from the view-space position. The inverse view takes them
    // back to the world, so the texture stays in place on the water when the camera moves.
    GrTransformMultiplyInverseView(GR_TRANSFORM_TEXTURE);
    GrModelSetTexTransform(model, slot);
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
}

// Screen-space sampling: the view-space position (x, y, z) goes to (u z, v z, z), divided by
// its last component when sampled, so that x / z in [-sx, sx] (the projection's screen
// rectangle) lands on [0, 1] around center, magnified by scale.
void SetScreenTransform(HGrModel model, unsigned slot, const float center[2], float scale) {
    float projection[2];
    GrTransformGetProjectionScale(projection);
    // After the division the result is u = 0.5 + ax * (x / z - center). With scale 1 and center 0,
    // x / z = sx gives 0.5 + 0.5 = 1, and -sx gives 0.
    const float ax = scale / (2 * projection[0]), ay = scale / (2 * projection[1]);
    const float row0[4] = {ax, 0, 0.5f - center[0] * ax, 0};
    const float row1[4] = {0, ay, 0.5f - center[1] * ay, 0};
    // Passes z through as the last coordinate, the divisor for stages with TEX_PROJECTED.
    const float row2[4] = {0, 0, 1, 0};
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformSetIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformMultiply(GR_TRANSFORM_TEXTURE, row0, row1, row2);
    GrModelSetTexTransform(model, slot);
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
}

// A uniform scale in the model's second transform for a slot. UpdateDisc uses it for the strength
// of the bend, and a scale of 0 gives no bend.
void SetSecondTransform(HGrModel model, unsigned slot, float scale) {
    GrTransformPush(GR_TRANSFORM_TEXTURE2);
    GrTransformSetIdentity(GR_TRANSFORM_TEXTURE2);
    const float row0[4] = {scale, 0, 0, 0}, row1[4] = {0, scale, 0, 0}, row2[4] = {0, 0, scale, 0};
    GrTransformMultiply(GR_TRANSFORM_TEXTURE2, row0, row1, row2);
    GrModelSetTexTransform2(model, slot);
    GrTransformPop(GR_TRANSFORM_TEXTURE2, 1);
}

void SetConstant(unsigned which, const float value[4]) {
    if (!GrDeviceExists())
        return;
    // The ids are looked up once for all waters. This comes after the device check, so a call
    // without a device does not mark the lookup as done.
    if (!s_device.idsLooked) {
        for (unsigned i = 0; i < CONSTANTS; ++i)
            s_device.constantId[i] = GrMaterialConstantGetId(kConstantNames[i]);
        s_device.idsLooked = true;
    }
    GrDeviceSetConstant(nullptr, s_device.constantId[which], value);
}

// Positions in kConstantNames, to be changed together with it.
enum : unsigned { C_FRESNEL = 19, C_PATTERN = 20, C_ABSORPTION = 21, C_SPECULAR_COLOR = 24 };

// Turns packed ARGB into red, green, blue, alpha from 0 to 1. For example, 0xc0c0c0c0 gives 192 /
// 255, about 0.753, four times.
void ColorToFloats(u32 argb, float out[4]) {
    out[0] = (float)((argb >> 16) & 0xff) / 255;
    out[1] = (float)((argb >> 8) & 0xff) / 255;
    out[2] = (float)(argb & 0xff) / 255;
    out[3] = (float)(argb >> 24) / 255;
}

// The sun's mirror image in the water on the screen, as x / z and y / z of its view position.
void SunOnScreen(MapWater *w, const Coord3f *target, const Coord3f *sun, float out[2]) {
    // Starts at the target and goes one disc radius against the sun vector, so that vector has to
    // point the way the light travels.
    Coord3f p = {target->x - w->radius * sun->x, target->y - w->radius * sun->y,
                 target->z - w->radius * sun->z};
    // Mirrors the point in the water plane: with the level at -10 and the point at -110, the image
    // lies at 90.
    p.z = 2 * w->z - p.z;
    GrTransformPoints(GR_TRANSFORM_VIEW, FALSE, 1, &p);
    // Behind the camera the image is off the screen: keep the divisor away from 0.
    const float depth = std::fabs(p.z) > 1e-3f ? p.z : 1e-3f;
    out[0] = p.x / depth;
    out[1] = p.y / depth;
}

// The wind direction's (x, y), normalised; along x while the wind points straight up or down.
void FlowDirection(const EnvValues *v, float out[2]) {
    // The elevation shortens the horizontal part, and the division below undoes that. A wind
    // tilted by 60 degrees scrolls the water as fast as a level one, so the speed comes from the
    // environment values alone.
    const double c = std::cos((double)v->windElevation);
    const double x = std::cos((double)v->windAzimuth) * c, y = std::sin((double)v->windAzimuth) * c;
    const double length = std::sqrt(x * x + y * y);
    out[0] = length > 0 ? (float)(x / length) : 1.0f;
    out[1] = length > 0 ? (float)(y / length) : 0.0f;
}

// Brings the model in line with the current frame for the technique in use. It needs the model
// from ChooseTechnique and the level already in w->z. Higher techniques set more slots, matching
// the slots their materials name.
void UpdateDisc(MapWater *w, float seconds, const Coord3f *target, const Coord3f *sun,
                const u8 light[3], const EnvValues *v) {
    const HGrModel m_model = w->m_model;
    ASSERT(m_model);
    HGrModel model = m_model;
    const u32 technique = w->m_technique;
    GrModelSetColor(model, &v->surfaceColor);
    // With both alphas at zero there is nothing to see. Returning here also halts the scrolling
    // and the noise layers until the water shows again.
    if (!(v->waterColor >> 24) && !(v->surfaceColor >> 24)) {
        w->rendered = false;
        return;
    }
    w->rendered = true;

    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    // Only the height moves. The disc stays centred on the world origin.
    const Coord3f at = {0, 0, w->z};
    GrTransformTranslate(GR_TRANSFORM_WORLD, &at);
    GrModelSetTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);

    Animation &a = s_animation;
    float flow[2];
    FlowDirection(v, flow);
    // The offset is accumulated and not computed from total time, so a change of wind or speed
    // bends the path from where it is instead of making the pattern jump.
    for (int i = 0; i < 2; ++i)
        a.patternScroll[i] += seconds * 0.01f * v->patternSpeed * flow[i];
    SetTexTransform(model, SLOT_PATTERN, {a.patternScroll[0], a.patternScroll[1], 0},
                    v->patternScale * 0.00025f);
    if (technique == 0)
        return;

    const float center[2] = {0, 0};
    SetScreenTransform(model, SLOT_SCREEN, center, 1);
    if (technique >= 2) {
        // Scrolls against the pattern, with twice its rate factor, so the two do not move as one
        // sheet.
        for (int i = 0; i < 2; ++i)
            a.perturbationScroll[i] -= seconds * 0.02f * v->perturbSpeed * flow[i];
        SetTexTransform(model, SLOT_PERTURBATION,
                        {a.perturbationScroll[0], a.perturbationScroll[1], 0},
                        v->noiseScale * 0.0005f);
        SetSecondTransform(model, SLOT_PERTURBATION, v->perturbScale * 0.04f);
        if (technique >= 3) {
            // These are the slots of the stages whose lookups the programs bend: the reflection
            // and the specular texture.
            SetSecondTransform(model, SLOT_SCREEN, v->perturbScale * 0.04f);
            SetSecondTransform(model, SLOT_SPECULAR, v->perturbScale * 0.04f);
        }
    } else {
        // Technique 1 keeps its noise still in the world, repeating every 1000 units at a
        // noiseScale of 1. Its motion comes from switching layers further down.
        SetTexTransform(model, SLOT_PERTURBATION, {0, 0, 0}, v->noiseScale * 0.001f);
    }
    if (technique == 4) {
        float sunAt[2];
        SunOnScreen(w, target, sun, sunAt);
        // A size of 0 counts as 1, which keeps the division below defined. The texture covers 2 *
        // size of the screen's width: 0.25 gives a scale of 2 and so half the width.
        const float size = v->specularSize != 0 ? v->specularSize : 1;
        SetScreenTransform(model, SLOT_SPECULAR, sunAt, 1 / (2 * size));
    }
    if (technique <= 2) {
        u32 color = v->waterColor;
        // An alpha of 0 becomes 1 and 255 becomes 254, so the blend over the reflection is neither
        // absent nor complete. The clamped value is the one compared and stored, so an alpha of
        // 255 does not cause a blit every frame.
        const u32 alpha = std::clamp(color >> 24, 1u, 254u);
        color = (color & 0xffffff) | (alpha << 24);
        if (color != w->colorTextureColor) {
            w->colorTextureColor = color;
            HGrTexture solid = Solid(color, {64, 64}, 0);
            const Coord2u origin = {0, 0};
            // Overwrites the texture in place. The materials hold this same texture, so they need
            // no rebuilding for a new colour.
            GrTextureBltAll(w->m_textureColor, &origin, solid, 0);
            HandleClose(solid);
        }
    } else {
        // The program techniques have no colour texture, as FreeUnused has closed it. The colours
        // go to the device as constants in each frame instead.
        float value[4];
        ColorToFloats(v->waterColor, value);
        SetConstant(C_ABSORPTION, value);
        ColorToFloats(v->surfaceColor, value);
        SetConstant(C_PATTERN, value);
        const float fresnel[4] = {v->fresnel, v->fresnel, v->fresnel, v->fresnel};
        SetConstant(C_FRESNEL, fresnel);
        if (technique == 4) {
            const float s = v->specularStrength / 255;
            // The light comes as blue, green, red, hence the reversed indices. Bytes are scaled
            // from 255 to 1 and multiplied by the strength, so a strength of 2 with full light
            // gives 2.
            const float specular[4] = {s * light[2], s * light[1], s * light[0], 1};
            SetConstant(C_SPECULAR_COLOR, specular);
        }
    }
    if (technique == 1 && v->noiseScale != 0) {
        // A frame of 0.05 s adds about 0.53 layers. From 31.9 the clock reaches 32.43 and wraps to
        // 0.43, which is layer 0 again.
        a.layerClock = std::fmod(a.layerClock + seconds * NOISE_FRAMES_PER_SECOND,
                                 (float)MAP_WATER_NOISE_LAYERS);
        const unsigned layer = (unsigned)std::floor(a.layerClock) % MAP_WATER_NOISE_LAYERS;
        // A layer lasts over several quick frames, so the material is set only when the layer
        // changes.
        if (layer != a.layer) {
            a.layer = layer;
            const HGrMaterial *m_material = w->m_material;
            ASSERT(m_material[layer]);
            GrModelSetMaterial(model, m_material[layer]);
        }
    }
}

// Reads names that are stored end to end, each with its terminator, and closed by an empty one. On
// failure some entries of out may already be filled, and MapWaterImport clears them.
bool NonEmptyNames(const char16_t *names, std::u16string out[MAP_WATER_NOISE_LAYERS]) {
    if (!names)
        return false;
    const char16_t *p = names;
    for (unsigned i = 0; i < MAP_WATER_NOISE_LAYERS; ++i) {
        if (!*p)
            return false;
        out[i] = p;
        // Steps over the name and its terminator.
        p += out[i].size() + 1;
    }
    // The list has to end here, so one name too many fails just as one too few does.
    return !*p;
}

}  // namespace

// ---- generated content ---------------------------------------------------------------------------
u8 MapWaterFresnelTexel(unsigned i, unsigned n) {
    // Falls from 255 at i = 0 to 9 at the middle and 1 at i = 255 of 256. It takes i below n, and
    // since it uses only the ratio, every level follows the same curve.
    return (u8)std::floor(255.0 / std::pow(1.0 + (double)i / n, 8));
}

void MapWaterPerturbationTexel(unsigned level, unsigned j, unsigned k, i8 out[2]) {
    // The amplitude shrinks by a quarter with each level, so distant water bends the reflection
    // less.
    const double n = 256 >> level, e = std::pow(0.75, level);
    const double h = j / n - 0.5, u = k / n - 0.5;
    const double a1 = (h + u) * 55, a2 = (0.85 * h - u) * 80, a3 = (h + u) * 140,
                 a4 = (0.85 * u - h) * 150;
    // The largest sum is 32 * 2 + 24 * 2 = 112, which fits a signed byte. It occurs in the middle
    // of level 0, where all four angles are 0, and the second component is 0 there.
    out[0] = (i8)std::lround(32 * e * (std::cos(a1) + std::cos(a2)) +
                             24 * e * (std::cos(a3) + std::cos(a4)));
    out[1] = (i8)std::lround(32 * e * (std::sin(a1) + std::sin(a2)) +
                             24 * e * (std::sin(a3) + std::sin(a4)));
}

u8 MapWaterSpecularTexel(unsigned level, unsigned j, unsigned k) {
    const double n = 256 >> level;
    const double x = j / n - 0.5, y = k / n - 0.5;
    const double d = std::sqrt(x * x + y * y);
    // The spot is 255 at the centre and rounds down to 0 by the middle of each edge. In the
    // corners d exceeds 0.6 and the base turns negative, but the even power keeps the value tiny
    // and positive.
    return (u8)std::clamp(255 * std::pow(1 - d / 0.6, 8), 0.0, 255.0);
}

Coord2u MapWaterReflectionSize(u32 reflectQuality, u32 width, u32 height) {
    // Halving a side of 1 would give 0, so sizes below 2 count as no reflection at all.
    if (width < 2 || height < 2)
        return {0, 0};
    auto floorPow2 = [](u32 v) {
        u32 p = 1;
        while (p * 2 <= v)
            p *= 2;
        return p;
    };
    // For a back buffer of 1920 x 1080 both sides round down to 1024. Quality 1 then gives 1024 x
    // 512 and quality 0 gives 512 x 256.
    u32 w = floorPow2(width), h = floorPow2(height);
    switch (reflectQuality) {
    case 1:
        w = std::min(w, 1024u);
        h = std::min(h, 512u);
        break;
    case 0:
        w = std::min(w / 2, 512u);
        h = std::min(h / 2, 256u);
        break;
    default:
        FATAL("No valid case for switch variable 'm_reflectQuality'");
    }
    // Keeps the target no taller than wide, then no wider than eight times its height. At quality
    // 1, 600 x 1024 gives 512 x 512, and 1920 x 100 gives 512 x 64.
    h = std::min(h, w);
    w = std::min(w, 8 * h);
    return {w, h};
}

// Replaces the contents of both arrays with a centre, 16 rings and 2142 indices. The counts have
// to stay in step with DISC_VERTICES.
void MapWaterBuildDisc(float radius, TArray<float> *vertices, TArray<u16> *indices) {
    vertices->SetCount(0);
    indices->SetCount(0);
    auto add = [&](float x, float y) {
        // The normal is -z because z grows downwards, so it points up out of the water.
        const float v[6] = {x, y, 0, 0, 0, -1};
        vertices->AddN(v, 6);
    };
    add(0, 0);
    for (unsigned k = 0; k < RINGS; ++k) {
        // The squared spacing puts detail near the centre. With a radius of 28072, ring 1 lies at
        // about 125 and ring 14 at about 24454. Ring 15 is the rim.
        const float r = (float)((k / 15.0) * (k / 15.0) * radius);
        for (unsigned i = 0; i < RING_VERTICES; ++i) {
            // The modulus gives vertex 23 exactly the position of vertex 0, so the ring closes
            // without a gap from rounding.
            const double a = TWO_PI * (i % 23) / 23;
            add((float)(r * std::cos(a)), (float)(r * std::sin(a)));
        }
    }
    // Vertex 0 is the centre, hence the 1. The highest index is 1 + 15 * 24 + 23 = 384.
    auto at = [](unsigned ring, unsigned i) { return (u16)(1 + ring * RING_VERTICES + i); };
    auto tri = [&](u16 a, u16 b, u16 c) {
        const u16 t[3] = {a, b, c};
        indices->AddN(t, 3);
    };
    // The fan round the centre has no area, since ring 0 lies on the centre itself. The visible
    // surface begins between rings 0 and 1.
    for (unsigned i = 0; i < 23; ++i)
        tri(0, at(0, i + 1), at(0, i));
    tri(0, at(0, 0), at(0, 23));
    for (unsigned k = 0; k + 1 < RINGS; ++k)
        for (unsigned i = 0; i < 23; ++i) {
            // Two triangles per cell, sharing the diagonal from (k, i) to (k + 1, i + 1) and wound
            // the same way.
            tri(at(k, i), at(k, i + 1), at(k + 1, i + 1));
            tri(at(k, i), at(k + 1, i + 1), at(k + 1, i));
        }
}

// Lies between -1.5 and 1.5, and is 0 while the phases are at their start.
float MapWaterWaveSum() {
    const float *p = s_animation.wavePhase;
    return 0.75f * std::sin(p[0]) + 0.5f * std::sin(p[1]) + 0.25f * std::sin(p[2]);
}

// ---- element -------------------------------------------------------------------------------------
MapWater *MapWaterCreate() {
    return new MapWater();
}

MapWater *MapWaterImport(u32 bytes, const void *element, const char16_t *noiseNames) {
    MapWater *w = new MapWater();
    // An empty element means the larger reflection. Otherwise it takes at least five bytes that
    // begin with the little-endian value 1, and the fifth byte is the flag. Anything else keeps
    // the default of 0.
    if (bytes == 0)
        w->m_reflectQuality = 1;
    else if (bytes >= 5 && element && LoadU32Le(element) == 1)
        w->m_reflectQuality = ((const u8 *)element)[4] != 0;
    if (NonEmptyNames(noiseNames, w->noiseNames)) {
        w->hasNoiseNames = true;
    } else {
        // Removes what NonEmptyNames copied before it failed. hasNoiseNames stays false, so
        // CreateTextures generates the layers.
        for (std::u16string &n : w->noiseNames)
            n.clear();
        LogMsg(LOG_TYPE_ERROR, "Water: the noise layer names are not 32 names; generating them");
    }
    return w;
}

void MapWaterDestroy(MapWater *water) {
    if (!water)
        return;
    // Closes the materials before the programs they use. Reset itself keeps the programs, which is
    // why they are closed separately here.
    Reset(water);
    for (HGrMaterialProgram &p : water->programs)
        if (p)
            HandleClose(p);
    delete water;
}

// ---- per frame -----------------------------------------------------------------------------------
void MapWaterSetPatternFile(MapWater *water, const char16_t *name) {
    // Null or an empty name brings back the generated pattern. The reset removes the model, so
    // MapWaterUpdate has to run before the next MapWaterRender, which asserts that there is one.
    water->patternFile = name ? name : u"";
    Reset(water);
}

void MapWaterSetPerturbationFile(MapWater *water, const char16_t *name) {
    water->perturbationFile = name ? name : u"";
    Reset(water);
}

// The per-frame entry point, to be called before MapWaterRender and MapWaterFinishReflection,
// which use the level, model and target it leaves behind. The level comes first, because
// UpdateDisc places the disc and mirrors the sun with it.
void MapWaterUpdate(MapWater *water, float seconds, const Coord3f *target,
                    const Coord3f *sunDirection, const u8 lightBgr[3], const EnvValues *values,
                    int *needsReflection) {
    Animation &a = s_animation;
    // Wrapping at a full turn keeps the phases small, so they do not lose precision as a float
    // over a long session.
    for (int i = 0; i < 3; ++i)
        a.wavePhase[i] = (float)std::fmod(a.wavePhase[i] + (double)seconds * WAVE_RATES[i], TWO_PI);
    // The wave sum reaches 1.5, so an amplitude of 1 moves the level by up to 3. At an altitude of
    // 10 that is between -13 and -7.
    water->z = 2 * values->waveAmplitude * MapWaterWaveSum() - values->waterAltitude;

    ChooseTechnique(water, values);
    UpdateDisc(water, seconds, target, sunDirection, lightBgr, values);
    // Asks for the reflection pass only if its result can show: the disc is drawn, the technique
    // samples a target that exists, the water colour has some alpha and the surface colour is not
    // fully opaque.
    if (needsReflection)
        *needsReflection = water->rendered && kUse[water->m_technique].reflection &&
                           water->reflection && (values->waterColor >> 24) != 0 &&
                           (values->surfaceColor >> 24) != 255;
}

float MapWaterGetLevel(MapWater *water) {
    return water ? water->z : 0.0f;
}

void MapWaterRender(MapWater *water, TArray<HGrModel> *models) {
    if (water && water->rendered) {
        const HGrModel m_model = water->m_model;
        ASSERT(m_model);
        models->Push(m_model);
    }
}

// Draws the given models into the reflection target, using the level from the last MapWaterUpdate.
// It does nothing when there is no target.
void MapWaterFinishReflection(MapWater *water, TArray<HGrModel> *models) {
    if (!water || !water->reflection || !GrDeviceExists())
        return;
    GrDeviceSetRenderTarget(nullptr, water->reflection, TRUE);
    // The plane is zero at z = level + 1, one unit under the surface, so the cut does not fall
    // exactly on the waterline.
    const float plane[1][4] = {{0, 0, -1, water->z + 1}};
    GrDeviceSetClipPlanes(nullptr, 1, plane);
    const u32 black = 0;
    // The clear runs even with no models, so the target does not keep the image of an earlier
    // frame.
    GrDeviceClear(nullptr, 3, &black);
    if (models->Count())
        GrDeviceRenderModels(nullptr, models->Count(), models->Ptr(), 0);
    GrDeviceEndSubFrame(nullptr);
    // Puts the default target back and removes the clip plane, or whatever is drawn next would
    // land in the reflection and be cut.
    GrDeviceSetRenderTarget(nullptr, nullptr, TRUE);
    GrDeviceSetClipPlanes(nullptr, 0, nullptr);
}

u32 MapWaterGetTechnique(MapWater *water) {
    return water->m_technique;
}

Coord2u MapWaterGetReflectionSize(MapWater *water) {
    return water->reflection ? water->reflectionSize : Coord2u{0, 0};
}

// ---- tests ---------------------------------------------------------------------------------------
void MapWaterGetInfoForTest(MapWater *w, MapWaterTestInfo *out) {
    *out = {};
    out->reflectQuality = w->m_reflectQuality;
    for (int i = 0; i < 5; ++i)
        out->allowed[i] = w->allowed[i];
    out->reflectionSize = w->reflectionSize;
    out->hasReflection = w->reflection != nullptr;
    out->hasColor = w->m_textureColor != nullptr;
    out->hasFresnel = w->m_textureFresnel != nullptr;
    out->hasPerturbation = w->m_texturePerturbation != nullptr;
    out->hasSpecular = w->m_textureSpecular != nullptr;
    out->hasPattern = w->m_texturePattern != nullptr;
    // Counts up from the zeroes set above. With technique 1 in place there is a material for each
    // layer, and with the others there is one.
    for (unsigned i = 0; i < MAP_WATER_NOISE_LAYERS; ++i) {
        out->noiseTextures += w->m_textureNoise[i] != nullptr;
        out->materials += w->m_material[i] != nullptr;
    }
    out->noiseNames = w->hasNoiseNames ? MAP_WATER_NOISE_LAYERS : 0;
    out->currentLayer = s_animation.layer;
    out->rendered = w->rendered;
    out->model = w->m_model;
}

// Null brings back the real device's answers. Techniques a water has already barred stay barred,
// so a test that changes capabilities needs a new water.
void MapWaterSetDeviceFnsForTest(MapWaterMetricFn metric, MapWaterValidateFn validate) {
    s_device.metric = metric;
    s_device.validate = validate;
}

void MapWaterResetAnimationForTest() {
    // Clears the state shared by all waters, so one test's scrolling and phases do not carry over
    // into the next.
    s_animation = Animation();
}
