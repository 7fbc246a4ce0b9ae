// Chunk materials by display mode, shininess and device capabilities, the terrain's shader
// constants and the last phase of the texture task.
#include "Engine/Map/Terrain/TerrainMaterial.h"

#include <cmath>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrConstant.h"
#include "Engine/Gr/GrDdiCmd.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Map/Services/MapProcs.h"
#include "Engine/Map/Terrain/Terrain.h"

namespace {

// The compiled materials and shader programs (kTrn*), written by Tools/TerrainMaterials.py.
#include "Engine/Map/Terrain/TerrainMaterialData.inc"

constexpr u32 SORT_TERRAIN = 1;
// Both creation flag sets share bit 0x1000000; the program materials add 0x400 to it.
constexpr u32 FLAGS_PROGRAM = 0x1000400;
constexpr u32 FLAGS_COMPILED = 0x1000000;
// Added to the terrain's own texture flags for the layers of the multi-pass and layered fallbacks:
// 0x180 becomes 0x1E2, and 0x2180 becomes 0x21E2. The program, overlay and black materials use the
// texture flags without it.
constexpr u32 LAYER_FLAGS_EXTRA = 0x62;
constexpr u32 OVERLAY_LAYER_FLAGS = 0x980;
constexpr u32 BLACK_LAYER_FLAGS = 0x400180;
// The low-resolution overlay adds its layer as the high-detail one does: flags 19 would ask the
// stage planner for an extra add after a load, a stack it refuses (fatally) on every device.
constexpr u32 LO_OVERLAY_LAYER_FLAGS = OVERLAY_LAYER_FLAGS;
// One set of codes serves three purposes: the colour operation of a layer, its alpha operation,
// and the way a whole pass is combined with the frame.
constexpr u32 OP_LOAD = 0, OP_BLEND = 7, OP_ADD = 3, OP_MODULATE = 13;
const unsigned OPAQUE = OP_LOAD;  // a program pass's frame blend: none
constexpr u32 NORMAL_DEFAULT_HI = 0xFF0000FF, NORMAL_DEFAULT_LO = 0xFF8080FF;

// The position in this table is the constant's index everywhere: SetConstant, the id lookup and
// the stored values all use it. The same table is handed to each shader program, so a reordering
// must be matched by the TERRAIN_CONST_* values.
const char *const kConstantNames[TERRAIN_CONSTS] = {
    "lightAmbient",   "lightDiffusePlusAmbient", "trnShinyScale", "trnShinyStrength",
    "trnShinyHeight", "trnNScale",               "trnConst0",     "trnShinyStep",
};

// State common to all terrains, unlike the fields of ClientTerrain. Setting the quality, shininess
// or lighting of one terrain therefore changes the flags or constants that every other terrain
// uses as well.
struct State {
    // Combined into the layers when a material is created, so a change reaches only materials
    // built after it. The initial value is the one used for qualities below 3.
    u32 texFlags = 0x180;
    bool idsLooked = false;
    unsigned constantId[TERRAIN_CONSTS] = {};
    // Last value given for each constant, kept even when there is no device, so that
    // TerrainShaderConstant can answer without one.
    float constant[TERRAIN_CONSTS][4] = {};
    // Replacements for the device queries; while they are null, Caps and Validate ask the current
    // device.
    TerrainCapsFn caps = nullptr;
    TerrainValidateFn validate = nullptr;
    HGrMaterialProgram program[6] = {};
};
State s_state;

// These values index both State::program and the code table in Program, so the three must keep the
// same order and size. The PS_ entries are used as pixel programs and the VS_ entries as vertex
// programs.
enum : u32 { PS_HI_LAYERS, PS_LO_LAYER, PS_SHINE_NORMAL, PS_SHINE, VS_SHINE_NORMAL, VS_SHINE };

// The programs are shared by every terrain and live as long as the process.
HGrMaterialProgram Program(u32 which) {
    // A reference, so that the program created below lands in the shared slot. If creation yields
    // null, the slot stays empty and the next call tries again.
    HGrMaterialProgram &p = s_state.program[which];
    if (!p) {
        struct Code {
            u32 kind;
            unsigned size;
            const u8 *code;
        };
        static const Code codes[6] = {
            {0, sizeof kTrnPsHiLayers, kTrnPsHiLayers},       {0, sizeof kTrnPsLoLayer, kTrnPsLoLayer},
            {0, sizeof kTrnPsShineNormal, kTrnPsShineNormal}, {0, sizeof kTrnPsShine, kTrnPsShine},
            {1, sizeof kTrnVsShineNormal, kTrnVsShineNormal}, {1, sizeof kTrnVsShine, kTrnVsShine},
        };
        const Code &c = codes[which];
        // Every program gets the full constant table, whichever constants its code uses, so that
        // one numbering fits them all.
        p = GrMaterialProgramCreate(c.kind, c.size, c.code, TERRAIN_CONSTS, kConstantNames);
    }
    return p;
}

// Without a replacement function or a device the result is 0. The material builders then find no
// program support and choose the compiled materials.
u32 Caps() {
    if (s_state.caps)
        return s_state.caps();
    return GrDeviceExists() ? GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) : 0;
}

// All the bits asked for must be present, not just one of them: caps 5 with bits 6 leaves 4, which
// differs from 6, so the answer is no.
bool Has(u32 caps, u32 bits) {
    return (caps & bits) == bits;
}

// With neither a replacement function nor a device the answer is no, which makes Validated drop
// the option for good.
BOOL Validate(HGrMaterial material) {
    if (s_state.validate)
        return s_state.validate(material);
    return GrDeviceExists() && GrDeviceValidateMaterial(nullptr, material);
}

// An option whose material is validated the first time it is built: kept (2) or dropped for
// good (0) in favour of the next one.
HGrMaterial Validated(u32 *state, HGrMaterial material) {
    // A failed creation counts as a failed validation: the option is cleared and not tried again.
    if (!material) {
        *state = 0;
        return nullptr;
    }
    // Validation happens once per option and terrain; later materials of the same option are
    // accepted on the strength of the first.
    if (*state == 2)
        return material;
    if (Validate(material)) {
        *state = 2;
        return material;
    }
    // The rejected material was created for this call alone and nobody else will close it.
    HandleClose(material);
    *state = 0;
    return nullptr;
}

// The value is recorded before the device check, so without a device the call still updates what
// TerrainShaderConstant returns.
void SetConstant(u32 which, const float value[4]) {
    for (int k = 0; k < 4; ++k)
        s_state.constant[which][k] = value[k];
    if (!GrDeviceExists())
        return;
    // The ids are looked up once for the whole table, at the first call that finds a device. Doing
    // it earlier is not possible, as the call may come before the device exists.
    if (!s_state.idsLooked) {
        for (u32 i = 0; i < TERRAIN_CONSTS; ++i)
            s_state.constantId[i] = GrMaterialConstantGetId(kConstantNames[i]);
        s_state.idsLooked = true;
    }
    GrDeviceSetConstant(nullptr, s_state.constantId[which], value);
}

// Fills six of the eight constants from the terrain's shine settings; the two light constants come
// from TerrainSetLighting.
void SetShineConstants(const TerrainTexMgr &tex) {
    // The shader gets the reciprocal, so a scale of 4 is sent as 0.25. A scale of 0 is sent as 0
    // to avoid the division.
    const float inverse = tex.m_shineScale != 0 ? 1 / tex.m_shineScale : 0;
    const float scale[4] = {inverse, inverse, inverse, inverse};
    const float s = tex.m_shineStrength;
    const float strength[4] = {s, s, s, s};
    // Height 0 would make the constant infinite: the shader then sees no height at all.
    const float height[4] = {tex.m_shineHeight != 0 ? -1 / (2 * tex.m_shineHeight) : 0, 0, 0, 0};
    const float nscale[4] = {tex.m_normalScale, 0, 0, 0};
    // This vector and the next do not depend on the terrain. They are sent with the rest so that
    // one call leaves the whole shine group set.
    const float one[4] = {1, 0, 0, 0};
    const float step[4] = {-0.472f, 17.857141f, -2, 3};
    SetConstant(TERRAIN_CONST_SHINY_SCALE, scale);
    SetConstant(TERRAIN_CONST_SHINY_STRENGTH, strength);
    SetConstant(TERRAIN_CONST_SHINY_HEIGHT, height);
    SetConstant(TERRAIN_CONST_N_SCALE, nscale);
    SetConstant(TERRAIN_CONST_CONST0, one);
    SetConstant(TERRAIN_CONST_SHINY_STEP, step);
}

// A 4 by 4 texture of one colour with a single level, hence the 16 texels. The caller owns the
// returned handle.
HGrTexture Solid(u32 argb) {
    u32 texels[16];
    for (u32 &t : texels)
        t = argb;
    const Coord2u dims = {4, 4};
    void *levels[1] = {texels};  // an image block: its level pointers
    return GrTextureCreate(levels, GR_FORMAT_ARGB8888, &dims, 1, 0);
}

// The fallback colour counts only while the terrain has no normal map. Once a map is there, from a
// file or made here, every later call returns it. The handle stays with the manager, which closes
// it, so callers must not.
HGrTexture NormalMap(TerrainMaterialMgr *mgr, u32 fallback) {
    if (!mgr->m_normalMap)
        mgr->m_normalMap = Solid(fallback);
    return mgr->m_normalMap;
}

// Created at first use and kept by the manager until TerrainMaterialFree, so the black materials
// share one texture.
HGrTexture BlackTexture(TerrainMaterialMgr *mgr) {
    if (!mgr->m_blackTexture)
        mgr->m_blackTexture = Solid(0xFF000000);
    return mgr->m_blackTexture;
}

// The cube map at the chunk's top-left corner and its lowest ground, as a texture of a material;
// NULL when the map has none.
HGrTexture CubeMap(const TerrainChunk *chunk) {
    // Heights grow downwards here, so the largest z is the lowest ground.
    const Coord3f at = {chunk->origin.x, chunk->origin.y, chunk->zMax};
    return (HGrTexture)(HGrTextureTag__ *)(void *)MsMapGetCubeMapAt(&at);
}

// Compiled data brings its own layer setup; only the textures are supplied, in the order the data
// expects, and count must match their number.
HGrMaterial Compiled(const u8 *data, unsigned bytes, unsigned count, const HGrTexture *textures) {
    return GrMaterialCreateFromData(bytes, data, count, textures, 0, nullptr, FLAGS_COMPILED);
}

// Takes the byte count from the array type, so the size cannot drift from the generated data. It
// works only on real arrays, not on pointers to them.
template <size_t N>
HGrMaterial Compiled(const u8 (&data)[N], unsigned count, const HGrTexture *textures) {
    return Compiled(data, (unsigned)N, count, textures);
}

// One pass over the layer textures, a second adding the shine.
HGrMaterial ShineProgram(unsigned firstCount, u32 firstProgram, unsigned secondCount, u32 shinePs,
                         u32 shineVs, const HGrTexture *textures) {
    // Only the shine pass has a vertex program; the layer pass leaves that entry null.
    const HGrMaterialProgram pixel[2] = {Program(firstProgram), Program(shinePs)};
    const HGrMaterialProgram vertex[2] = {nullptr, Program(shineVs)};
    const unsigned counts[2] = {firstCount, secondCount};
    // Room for both passes together, so firstCount + secondCount must not exceed 8. The largest
    // use is 4 + 3 = 7.
    u32 flags[8];
    int arrays[8];
    // The textures of both passes lie in one list, those of the first pass in front. Each layer
    // texture uses the coordinate set of its own position, while the shine textures all get set 0:
    // with 4 + 3 textures the sets are 0, 1, 2, 3, 0, 0, 0.
    for (unsigned i = 0; i < firstCount + secondCount; ++i) {
        flags[i] = s_state.texFlags;
        arrays[i] = i < firstCount ? (int)i : 0;
    }
    // The layers replace what is there; the shine is added over them.
    const unsigned blend[2] = {OP_LOAD, OP_ADD};
    return GrMaterialCreateProgram(2, pixel, vertex, counts, textures, flags, arrays, nullptr, blend,
                                   FLAGS_PROGRAM, SORT_TERRAIN);
}

// ---- high detail: the atlas three times (sets 0 to 2) and the light map (set 3) -----------------
HGrMaterial PlainHi(ClientTerrain *terrain, HGrTexture atlas, HGrTexture light, u32 *kind) {
    // The choices are tried from best to simplest: one program pass, the multi-pass material, then
    // plain layers. An option that fails validation is cleared in m_option, so later chunks go
    // straight to the next one. Devices without programs leave this ladder at once and use
    // compiled data.
    TerrainMaterialMgr *mgr = &terrain->matMgr;
    const u32 caps = Caps();
    const HGrTexture four[4] = {atlas, atlas, atlas, light};
    if (!Has(caps, TERRAIN_CAPS_PROGRAMS)) {
        // Among the plain materials the alternative set exists only as compiled data, so on a
        // device with programs the flag has no effect here.
        const bool alt = terrain->texMgr.m_altMaterial != 0;
        *kind = alt ? TERRAIN_MAT_COMPILED_PLAIN_ALT : TERRAIN_MAT_COMPILED_PLAIN;
        return alt ? Compiled(kTrnMatHiPlainAlt, 4, four) : Compiled(kTrnMatHiPlain, 4, four);
    }
    u32 *option = mgr->m_option;
    // The option is checked as well as the capability, because a device may report the capability
    // and still have refused this material earlier.
    if (option[TERRAIN_OPTION_HI_PROGRAM] && Has(caps, TERRAIN_CAPS_ONE_PASS)) {
        const HGrMaterialProgram pixel = Program(PS_HI_LAYERS);
        const unsigned count = 4;
        const u32 flags[4] = {s_state.texFlags, s_state.texFlags, s_state.texFlags, s_state.texFlags};
        const int arrays[4] = {0, 1, 2, 3};
        HGrMaterial m = Validated(&option[TERRAIN_OPTION_HI_PROGRAM],
                                  GrMaterialCreateProgram(1, &pixel, nullptr, &count, four, flags,
                                                          arrays, nullptr, &OPAQUE, FLAGS_PROGRAM,
                                                          SORT_TERRAIN));
        if (m) {
            *kind = TERRAIN_MAT_PROGRAM_PLAIN;
            return m;
        }
    }
    // This variant does not sample the light map: its fourth stage has no texture and brings in
    // the vertex colour instead.
    if (option[TERRAIN_OPTION_HI_MULTIPASS]) {
        const unsigned bufferOp = 0, stages = 4;
        const int args[4] = {0, 0, 0, 0};
        const HGrTexture textures[4] = {atlas, atlas, atlas, nullptr};
        // The three layers blended by their alpha, then lit by the vertex colour.
        const unsigned colorOp[4] = {OP_LOAD, OP_BLEND, OP_BLEND, OP_MODULATE};
        const unsigned alphaOp[4] = {OP_LOAD, OP_LOAD, OP_LOAD, OP_LOAD};
        const u32 f = s_state.texFlags | LAYER_FLAGS_EXTRA;
        const u32 flags[4] = {f, f, f, 0};
        const int arrays[4] = {0, 1, 2, 0};
        HGrMaterial m = Validated(&option[TERRAIN_OPTION_HI_MULTIPASS],
                                  GrMaterialCreateMultiPass(1, &bufferOp, &stages, 4, args, textures,
                                                            colorOp, alphaOp, flags, arrays, nullptr,
                                                            FLAGS_COMPILED, SORT_TERRAIN));
        if (m) {
            *kind = TERRAIN_MAT_MULTIPASS_PLAIN;
            return m;
        }
    }
    // Last resort, used without validation. Only three layers are passed, so the light map at the
    // end of the texture list is left out.
    const unsigned ops[3] = {OP_LOAD, OP_BLEND, OP_BLEND};
    const u32 f = s_state.texFlags | LAYER_FLAGS_EXTRA;
    const u32 flags[3] = {f, f, f};
    const int arrays[3] = {0, 1, 2};
    *kind = TERRAIN_MAT_LAYERED_PLAIN;
    return GrMaterialCreate(3, four, ops, flags, arrays, nullptr, 0, SORT_TERRAIN);
}

HGrMaterial ShinyHi(ClientTerrain *terrain, const TerrainChunk *chunk, HGrTexture atlas,
                    HGrTexture light, u32 *kind) {
    // Tries the shine with a normal map, then the shine alone, then the plain material. Each step
    // runs only if the one before it was ruled out or produced no material, and each writes the
    // kind again, so the kind left at the end belongs to the material returned.
    const u32 caps = Caps();
    const HGrTexture cube = CubeMap(chunk);
    HGrMaterial m = nullptr;
    if (cube && terrain->texMgr.m_texQuality >= 3) {
        if (!Has(caps, TERRAIN_CAPS_SHINE))
            return PlainHi(terrain, atlas, light, kind);
        const HGrTexture normal = NormalMap(&terrain->matMgr, NORMAL_DEFAULT_HI);
        if (Has(caps, TERRAIN_CAPS_PROGRAMS)) {
            // The program version binds the normal map twice, as two textures of its second pass;
            // the compiled version below needs it once.
            const HGrTexture seven[7] = {atlas, atlas, atlas, light, normal, normal, cube};
            m = ShineProgram(4, PS_HI_LAYERS, 3, PS_SHINE_NORMAL, VS_SHINE_NORMAL, seven);
            *kind = TERRAIN_MAT_PROGRAM_SHINE_NORMAL;
        } else {
            const HGrTexture six[6] = {atlas, atlas, atlas, light, normal, cube};
            m = Compiled(kTrnMatHiShineNormal, 6, six);
            *kind = TERRAIN_MAT_COMPILED_SHINE_NORMAL;
        }
    }
    // Reached at qualities below 3, or when the material with the normal map could not be created.
    if (!m && cube && Has(caps, TERRAIN_CAPS_SHINE)) {
        const HGrTexture five[5] = {atlas, atlas, atlas, light, cube};
        if (Has(caps, TERRAIN_CAPS_PROGRAMS)) {
            m = ShineProgram(4, PS_HI_LAYERS, 1, PS_SHINE, VS_SHINE, five);
            *kind = TERRAIN_MAT_PROGRAM_SHINE;
        } else {
            m = Compiled(kTrnMatHiShine, 5, five);
            *kind = TERRAIN_MAT_COMPILED_SHINE;
        }
    }
    // Chunks without a cube map end here too, even though they count as shiny.
    return m ? m : PlainHi(terrain, atlas, light, kind);
}

HGrMaterial BlackHi(ClientTerrain *terrain, HGrTexture atlas, u32 *kind) {
    // The black texture takes the light map's place as the fourth layer and is multiplied in.
    const HGrTexture four[4] = {atlas, atlas, atlas, BlackTexture(&terrain->matMgr)};
    const unsigned ops[4] = {OP_LOAD, OP_BLEND, OP_BLEND, OP_MODULATE};
    const u32 f = s_state.texFlags;
    const u32 flags[4] = {f, f, f, BLACK_LAYER_FLAGS};
    const int arrays[4] = {0, 1, 2, 3};
    *kind = TERRAIN_MAT_BLACK;
    return GrMaterialCreate(4, four, ops, flags, arrays, nullptr, 0, SORT_TERRAIN);
}

// ---- low resolution: the colour texture (set 0) and the light map -------------------------------
HGrMaterial PlainLo(ClientTerrain *terrain, HGrTexture colour, HGrTexture light, u32 *kind) {
    // The same ladder as PlainHi with one step fewer, as there is no multi-pass variant for the
    // single colour texture.
    const u32 caps = Caps();
    const HGrTexture two[2] = {colour, light};
    if (!Has(caps, TERRAIN_CAPS_PROGRAMS)) {
        const bool alt = terrain->texMgr.m_altMaterial != 0;
        *kind = alt ? TERRAIN_MAT_COMPILED_PLAIN_ALT : TERRAIN_MAT_COMPILED_PLAIN;
        return alt ? Compiled(kTrnMatLoPlainAlt, 2, two) : Compiled(kTrnMatLoPlain, 2, two);
    }
    // A separate option from the high-detail one, so a device that refuses one program material
    // can still use the other.
    u32 *option = &terrain->matMgr.m_option[TERRAIN_OPTION_LO_PROGRAM];
    if (*option && Has(caps, TERRAIN_CAPS_ONE_PASS)) {
        const HGrMaterialProgram pixel = Program(PS_LO_LAYER);
        const unsigned count = 2;
        const u32 flags[2] = {s_state.texFlags, s_state.texFlags};
        const int arrays[2] = {0, 1};
        HGrMaterial m = Validated(option, GrMaterialCreateProgram(1, &pixel, nullptr, &count, two,
                                                                  flags, arrays, nullptr, &OPAQUE,
                                                                  FLAGS_PROGRAM, SORT_TERRAIN));
        if (m) {
            *kind = TERRAIN_MAT_PROGRAM_PLAIN;
            return m;
        }
    }
    // Only the colour texture is used in this last step; the light map is not passed on.
    const unsigned op = OP_LOAD;
    const u32 flags = s_state.texFlags | LAYER_FLAGS_EXTRA;
    *kind = TERRAIN_MAT_LAYERED_PLAIN;
    return GrMaterialCreate(1, &colour, &op, &flags, nullptr, nullptr, 0, SORT_TERRAIN);
}

HGrMaterial ShinyLo(ClientTerrain *terrain, const TerrainChunk *chunk, HGrTexture colour,
                    HGrTexture light, u32 *kind) {
    // Follows the steps of ShinyHi, with the colour texture standing where the three atlas layers
    // are. The layer pass thus has 2 textures instead of 4.
    const u32 caps = Caps();
    const HGrTexture cube = CubeMap(chunk);
    HGrMaterial m = nullptr;
    if (cube && terrain->texMgr.m_texQuality >= 3) {
        if (!Has(caps, TERRAIN_CAPS_SHINE))
            return PlainLo(terrain, colour, light, kind);
        const HGrTexture normal = NormalMap(&terrain->matMgr, NORMAL_DEFAULT_LO);
        if (Has(caps, TERRAIN_CAPS_PROGRAMS)) {
            // Two textures for the layer pass, then three for the shine pass; the split must agree
            // with the counts 2 and 3 given below.
            const HGrTexture five[5] = {colour, light, normal, normal, cube};
            m = ShineProgram(2, PS_LO_LAYER, 3, PS_SHINE_NORMAL, VS_SHINE_NORMAL, five);
            *kind = TERRAIN_MAT_PROGRAM_SHINE_NORMAL;
        } else {
            const HGrTexture four[4] = {colour, light, normal, cube};
            m = Compiled(kTrnMatLoShineNormal, 4, four);
            *kind = TERRAIN_MAT_COMPILED_SHINE_NORMAL;
        }
    }
    if (!m && cube && Has(caps, TERRAIN_CAPS_SHINE)) {
        const HGrTexture three[3] = {colour, light, cube};
        if (Has(caps, TERRAIN_CAPS_PROGRAMS)) {
            m = ShineProgram(2, PS_LO_LAYER, 1, PS_SHINE, VS_SHINE, three);
            *kind = TERRAIN_MAT_PROGRAM_SHINE;
        } else {
            m = Compiled(kTrnMatLoShine, 3, three);
            *kind = TERRAIN_MAT_COMPILED_SHINE;
        }
    }
    return m ? m : PlainLo(terrain, colour, light, kind);
}

HGrMaterial BlackLo(ClientTerrain *terrain, HGrTexture colour, u32 *kind) {
    const HGrTexture two[2] = {colour, BlackTexture(&terrain->matMgr)};
    const unsigned ops[2] = {OP_LOAD, OP_MODULATE};
    const u32 flags[2] = {s_state.texFlags, BLACK_LAYER_FLAGS};
    *kind = TERRAIN_MAT_BLACK;
    return GrMaterialCreate(2, two, ops, flags, nullptr, nullptr, 0, SORT_TERRAIN);
}

// Refreshes the textures of the active chunks around a change of the display.
void RefreshTextures(ClientTerrain *terrain) {
    // The first flush finishes work queued earlier, and the second carries out the request made
    // here, so the refresh does not wait for a later run of the queue.
    TerrainFlushTasks(terrain);
    TerrainRefreshRequest(terrain, &terrain->update.m_activeRect, TERRAIN_REFRESH_GEOMETRY);
    TerrainFlushTasks(terrain);
}

void RequireClient(const ClientTerrain *terrainPtr) {
    // The pointer has to be checked first, since the second assertion reads through it.
    ASSERT(terrainPtr);
    ASSERT(terrainPtr->type == TERRAIN_TYPE_CLIENT);
}

}  // namespace

// Closes the textures the manager owns and resets the option states to their defaults. The shader
// programs are left alone, as other terrains share them.
void TerrainMaterialFree(TerrainMaterialMgr *mgr) {
    HandleCloseSafe(mgr->m_overlayTexture);
    HandleCloseSafe(mgr->m_blackTexture);
    HandleCloseSafe(mgr->m_normalMap);
    *mgr = TerrainMaterialMgr();
}

u32 TerrainMaterialTexFlags() {
    return s_state.texFlags;
}

// The quality is stored per terrain but the flags are shared by all. From 3 upwards bit 0x2000 is
// added, the same threshold at which ShinyHi and ShinyLo start to use the normal map. No refresh
// is requested, so existing chunk materials keep their flags.
void TerrainSetTextureQuality(ClientTerrain *terrain, u32 quality) {
    terrain->texMgr.m_texQuality = quality;
    s_state.texFlags = quality < 3 ? 0x180 : 0x2180;
}

void TerrainSetShininess(ClientTerrain *terrain, const char16_t *normalMapName, float strength,
                         float scale, float normalScale, float height) {
    RequireClient(terrain);
    TerrainTexMgr &tex = terrain->texMgr;
    tex.m_shineStrength = strength;
    tex.m_shineScale = scale;
    tex.m_normalScale = normalScale;
    tex.m_shineHeight = height;
    TerrainMaterialMgr *mgr = &terrain->matMgr;
    HandleCloseSafe(mgr->m_normalMap);
    mgr->m_normalMap = normalMapName ? GrTextureCreateFromFile(normalMapName, 0) : nullptr;
    mgr->m_normalMapLoaded = mgr->m_normalMap != nullptr;
    SetShineConstants(tex);
}

// A strength of 0 turns the shine off everywhere. Otherwise the lowest ground of the chunk must
// not lie above the shine height. As z grows downwards, -zMax is that ground's height: with zMax =
// -50 it is 50, so a shine height of 60 makes the chunk shiny and 40 does not.
BOOL TerrainChunkIsShiny(const ClientTerrain *terrain, const TerrainChunk *chunk) {
    const TerrainTexMgr &tex = terrain->texMgr;
    return tex.m_shineStrength != 0 && tex.m_shineHeight >= -chunk->zMax;
}

void TerrainSetLighting(ClientTerrain *terrain, const u8 diffuseColor[3], float diffuseIntensity,
                        const u8 ambientColor[3], float ambientIntensity, const Coord3f *lightDir) {
    RequireClient(terrain);
    // Bytes in memory order blue, green, red.
    const float ambient[4] = {ambientIntensity * ambientColor[2] / 255.0f,
                              ambientIntensity * ambientColor[1] / 255.0f,
                              ambientIntensity * ambientColor[0] / 255.0f, 1};
    // Only the vertical part of the light direction scales the diffuse light. As z grows
    // downwards, light shining down has a positive z and brightens the ground.
    const float k = lightDir->z * diffuseIntensity;
    // Ambient plus diffuse, capped at 1 per channel: an ambient of 0.5 with k = 0.8 and a colour
    // byte of 255 gives 1.3, which is stored as 1. The ambient constant itself is not capped.
    const float lit[4] = {std::fmin(1.0f, ambient[0] + k * diffuseColor[2] / 255.0f),
                          std::fmin(1.0f, ambient[1] + k * diffuseColor[1] / 255.0f),
                          std::fmin(1.0f, ambient[2] + k * diffuseColor[0] / 255.0f), 1};
    SetConstant(TERRAIN_CONST_LIGHT_AMBIENT, ambient);
    SetConstant(TERRAIN_CONST_LIGHT_DIFFUSE_PLUS_AMBIENT, lit);
}

// Points into the shared state: the pointer stays valid, but the four floats behind it change with
// the next call that sets this constant.
const float *TerrainShaderConstant(u32 which) {
    ASSERT(which < TERRAIN_CONSTS);
    return s_state.constant[which];
}

void TerrainSetTextureMode(ClientTerrain *terrain, unsigned mode) {
    RequireClient(terrain);
    ASSERT(mode < TERRAIN_MODES);
    if (terrain->texMgr.m_displayMode == mode)
        return;
    // Work already queued has to finish under the old mode, because material creation reads the
    // mode when it runs. The refresh and the second flush then rebuild the active chunks under the
    // new one.
    TerrainFlushTasks(terrain);
    terrain->texMgr.m_displayMode = mode;
    TerrainRefreshRequest(terrain, &terrain->update.m_activeRect, TERRAIN_REFRESH_GEOMETRY);
    TerrainFlushTasks(terrain);
}

// Takes over the caller's handle, which is closed when the overlay is next replaced or the manager
// is freed; null removes the overlay. The refresh is only requested, so the chunks change when the
// queue next runs.
void TerrainSetDebugTexture(ClientTerrain *terrain, HGrTexture texture) {
    RequireClient(terrain);
    HandleCloseSafe(terrain->matMgr.m_overlayTexture);
    terrain->matMgr.m_overlayTexture = texture;
    TerrainRefreshRequest(terrain, &terrain->update.m_activeRect, TERRAIN_REFRESH_GEOMETRY);
}

void TerrainSetAltMaterials(ClientTerrain *terrain, u32 flag) {
    RequireClient(terrain);
    if (terrain->texMgr.m_altMaterial == flag)
        return;
    // Must come before the flag changes, so that queued materials are still built with the set
    // they were requested for.
    TerrainFlushTasks(terrain);
    terrain->texMgr.m_altMaterial = flag;
    RefreshTextures(terrain);
}

// Picks the builder by display mode. The caller owns the returned material and must close it;
// outKind may be null when the kind is of no interest.
HGrMaterial TerrainMaterialCreateHi(ClientTerrain *terrain, const TerrainChunk *chunk,
                                    HGrTexture atlas, HGrTexture lightMap, u32 *outKind) {
    RequireClient(terrain);
    u32 kind = TERRAIN_MAT_NONE;
    HGrMaterial m = nullptr;
    const bool shiny = TerrainChunkIsShiny(terrain, chunk);
    const u32 mode = terrain->texMgr.m_displayMode;
    switch (mode) {
    case TERRAIN_MODE_NORMAL:
        m = shiny ? ShinyHi(terrain, chunk, atlas, lightMap, &kind)
                  : PlainHi(terrain, atlas, lightMap, &kind);
        break;
    case TERRAIN_MODE_OVERLAY: {
        const HGrTexture overlay = terrain->matMgr.m_overlayTexture;
        // The map clears the overlay before it leaves mode 1, and the mode change runs the
        // queued work first: without an overlay the chunk is drawn as in mode 0.
        if (!overlay) {
            m = shiny ? ShinyHi(terrain, chunk, atlas, lightMap, &kind)
                      : PlainHi(terrain, atlas, lightMap, &kind);
            break;
        }
        // The overlay takes the fourth layer, so the light map is not used in this mode. It is
        // also the only layer given transform 0.
        const HGrTexture four[4] = {atlas, atlas, atlas, overlay};
        const unsigned ops[4] = {OP_LOAD, OP_BLEND, OP_BLEND, OP_ADD};
        const u32 f = s_state.texFlags;
        const u32 flags[4] = {f, f, f, OVERLAY_LAYER_FLAGS};
        const int arrays[4] = {0, 1, 2, 3};
        const int transforms[4] = {-1, -1, -1, 0};
        m = GrMaterialCreate(4, four, ops, flags, arrays, transforms, 0, SORT_TERRAIN);
        kind = TERRAIN_MAT_OVERLAY;
        break;
    }
    // Turns just the shiny chunks black and leaves the others as they are, which shows where the
    // shine applies.
    case TERRAIN_MODE_SHINY_BLACK:
        m = shiny ? BlackHi(terrain, atlas, &kind) : PlainHi(terrain, atlas, lightMap, &kind);
        break;
    case TERRAIN_MODE_BLACK:
        m = BlackHi(terrain, atlas, &kind);
        break;
    // Uses compiled data whatever the device's capabilities, so the alternative flag matters here
    // even on devices with programs.
    case TERRAIN_MODE_COMPILED: {
        const HGrTexture four[4] = {atlas, atlas, atlas, lightMap};
        const bool alt = terrain->texMgr.m_altMaterial != 0;
        m = alt ? Compiled(kTrnMatHiMode4Alt, 4, four) : Compiled(kTrnMatHiMode4, 4, four);
        kind = alt ? TERRAIN_MAT_COMPILED_MODE4_ALT : TERRAIN_MAT_COMPILED_MODE4;
        break;
    }
    default:
        FATAL("No valid case for switch variable 'm_displayMode'");
    }
    if (outKind)
        *outKind = kind;
    return m;
}

// The low-resolution counterpart of TerrainMaterialCreateHi, with the same modes, kinds and
// ownership, but one colour texture in place of the three atlas layers.
HGrMaterial TerrainMaterialCreateLo(ClientTerrain *terrain, const TerrainChunk *chunk,
                                    HGrTexture colour, HGrTexture lightMap, u32 *outKind) {
    RequireClient(terrain);
    u32 kind = TERRAIN_MAT_NONE;
    HGrMaterial m = nullptr;
    const bool shiny = TerrainChunkIsShiny(terrain, chunk);
    switch (terrain->texMgr.m_displayMode) {
    case TERRAIN_MODE_NORMAL:
        m = shiny ? ShinyLo(terrain, chunk, colour, lightMap, &kind)
                  : PlainLo(terrain, colour, lightMap, &kind);
        break;
    case TERRAIN_MODE_OVERLAY: {
        const HGrTexture overlay = terrain->matMgr.m_overlayTexture;
        if (!overlay) {
            m = shiny ? ShinyLo(terrain, chunk, colour, lightMap, &kind)
                      : PlainLo(terrain, colour, lightMap, &kind);
            break;
        }
        const HGrTexture two[2] = {colour, overlay};
        const unsigned ops[2] = {OP_LOAD, OP_ADD};
        const u32 flags[2] = {s_state.texFlags, LO_OVERLAY_LAYER_FLAGS};
        const int transforms[2] = {-1, 0};
        m = GrMaterialCreate(2, two, ops, flags, nullptr, transforms, 0, SORT_TERRAIN);
        kind = TERRAIN_MAT_OVERLAY;
        break;
    }
    case TERRAIN_MODE_SHINY_BLACK:
        m = shiny ? BlackLo(terrain, colour, &kind) : PlainLo(terrain, colour, lightMap, &kind);
        break;
    case TERRAIN_MODE_BLACK:
        m = BlackLo(terrain, colour, &kind);
        break;
    case TERRAIN_MODE_COMPILED: {
        const HGrTexture two[2] = {colour, lightMap};
        const bool alt = terrain->texMgr.m_altMaterial != 0;
        m = alt ? Compiled(kTrnMatLoMode4Alt, 2, two) : Compiled(kTrnMatLoMode4, 2, two);
        kind = alt ? TERRAIN_MAT_COMPILED_MODE4_ALT : TERRAIN_MAT_COMPILED_MODE4;
        break;
    }
    default:
        FATAL("No valid case for switch variable 'm_displayMode'");
    }
    if (outKind)
        *outKind = kind;
    return m;
}

BOOL TerrainTexFinishHi(ClientTerrain *terrain, TerrainChunk *chunk, long long *budget,
                        void **lightMap, HGrTexture atlas) {
    constexpr long long COST = 500;
    // Nothing has been touched yet, so after FALSE the caller still owns the light map data and
    // can call again with a larger budget.
    if (*budget < COST)
        return FALSE;
    *budget -= COST;
    ASSERT(chunk);
    const int level = chunk->builtTexLevel;
    ASSERT(level == 0);
    // 256 is 2 to the 8th, so a full chain down to one texel has 8 + 1 = 9 levels.
    const Coord2u dims = {256, 256};
    // The texture takes over the data block, which is why the caller's pointer is cleared right
    // after: a second release through it would free the same memory twice.
    HGrTexture light = GrTextureCreate(*lightMap, GR_FORMAT_DXT5, &dims, 9, GR_TEXTURE_TRANSFER_OWNERSHIP);
    *lightMap = nullptr;
    HGrMaterial material = TerrainMaterialCreateHi(terrain, chunk, atlas, light, nullptr);
    TerrainChunkSetLightTexture(chunk, light);
    TerrainChunkSetMaterial(chunk, material);
    // These are only the local handles; the chunk has been given both objects above. The atlas is
    // not closed, as it still belongs to the caller.
    HandleCloseSafe(light);
    HandleCloseSafe(material);
    return TRUE;
}

BOOL TerrainTexFinishLo(ClientTerrain *terrain, TerrainChunk *chunk, long long *budget,
                        void **colour, void **lightMap) {
    // Cost by texture level: each level halves the side of both textures, so the work shrinks as
    // the level rises.
    static const long long COSTS[4] = {1300, 900, 90, 50};
    ASSERT(chunk);
    const int level = chunk->builtTexLevel;
    ASSERT(level >= 0 && level < 4);
    const long long cost = COSTS[level];
    // The entry test is capped at 1000 although the full cost is charged, so that level 0 can
    // start on a budget below 1300. A budget of 1000 then ends at -300, and the caller must accept
    // a negative remainder.
    if (*budget < (cost < 1000 ? cost : 1000))
        return FALSE;
    *budget -= cost;
    // At level 3 the colour texture is 128 texels wide with 11 - 3 = 8 levels, and the light map
    // is 32 wide with 9 - 3 = 6.
    const Coord2u colourDims = {1024u >> level, 1024u >> level};
    const Coord2u lightDims = {256u >> level, 256u >> level};
    // Full chains: down to one texel.
    const u32 colourLevels = 11 - (u32)level, lightLevels = 9 - (u32)level;
    // Both data blocks pass to their textures, and the caller's two pointers are cleared
    // afterwards so that it does not release them again.
    HGrTexture colourTexture = GrTextureCreate(*colour, GR_FORMAT_DXT1, &colourDims, colourLevels, 17);
    HGrTexture light = GrTextureCreate(*lightMap, GR_FORMAT_DXT5, &lightDims, lightLevels, 1);
    *colour = nullptr;
    *lightMap = nullptr;
    HGrMaterial material = TerrainMaterialCreateLo(terrain, chunk, colourTexture, light, nullptr);
    TerrainChunkSetLightTexture(chunk, light);
    TerrainChunkSetMaterial(chunk, material);
    // Unlike the atlas in TerrainTexFinishHi, the colour texture was created here for this chunk
    // alone, so its local handle is closed too.
    HandleCloseSafe(colourTexture);
    HandleCloseSafe(light);
    HandleCloseSafe(material);
    return TRUE;
}

// Passing null for either function goes back to asking the device. Options that were already
// accepted or dropped keep their state, so call this before the first materials are built if the
// new answers are to count for them.
void TerrainMaterialSetDeviceFns(TerrainCapsFn caps, TerrainValidateFn validate) {
    s_state.caps = caps;
    s_state.validate = validate;
}
