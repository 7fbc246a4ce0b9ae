// The sky: a dome around the camera textured with the colour ramps and clouds of at most two
// environments blended by weight, and a sun billboard. Materials change only when the set of
// contributing environments does; per frame only colours and transforms move.
#include <math.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <string>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrConstant.h"
#include "Engine/Gr/GrDdiCmd.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrStagePlan.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Map/Environment/EnvInt.h"
#include "Engine/Map/Services/MapNames.h"

namespace {

// The programs (kSky*), written by Tools/SkyPrograms.py.
#include "Engine/Map/Environment/EnvSkyData.inc"

// Device metric 19: vertex and pixel shaders give the second dome; without program blending the
// outer dome keeps its stage form.
constexpr u32 CAPS_PIXEL_SHADER = 0x8000, CAPS_VERTEX_SHADER = 0x800000;

// The programs' constants, registers c0 on in this order.
const char *const kConstantNames[] = {
    "grWorldViewProjT0", "grWorldViewProjT1", "grWorldViewProjT2", "skyCloudScroll1",
    "skyHazeScale",      "skyCloudScroll2",   "grFogColor",        "skyBlendWeights0",
};
constexpr unsigned CONSTANTS = sizeof kConstantNames / sizeof kConstantNames[0];

// The constants the sky sets.
enum : unsigned { C_HAZE, C_WEIGHTS0, C_WEIGHTS1, C_SCROLL1, C_SCROLL2, SET_CONSTANTS };
// Indexed by the C_ values; Build turns each name into the id that SetConstant uses.
const char *const kSetNames[SET_CONSTANTS] = {"skyHazeScale", "skyBlendWeights0",
                                              "skyBlendWeights1", "skyCloudScroll1",
                                              "skyCloudScroll2"};

// Indexes EnvSky::programs, so the order must match the codes table in CreatePrograms.
enum : unsigned { VS_OUTER_ONE, VS_OUTER_TWO, VS_INNER_ONE, VS_INNER_TWO, PS_ONE, PS_TWO, PROGRAMS };

constexpr float TWO_PI = 6.283185307179586f;
constexpr unsigned SKY_LAYER = 4;
// Must describe EnvSkyVertex: position, colour, then one pair of texture coordinates.
constexpr u32 SKY_FVF = GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORD0;
// Side of the sun's quad at sunSize 1; a size of 0.5 gives a side of 12500.
constexpr float SUN_SIDE = 25000.0f;

// {height, radius, v} of each ring, height and radius in units of the far distance.
constexpr float RINGS[ENV_SKY_RINGS][3] = {
    {0, 1, 1},          {0.03125f, 1, 0.96875f}, {0.0625f, 1, 0.9375f}, {0.125f, 1, 0.875f},
    {0.25f, 1, 0.75f},  {1, 1, 0.25f},           {1, 0.5f, 0.125f},     {1, 0.25f, 0.0625f},
    {1, 0.125f, 0.03125f}, {1, 0.0625f, 0.015625f}, {1, 0, 0.001953f},
};

// Null and the empty string give the same key, so UpdateSun treats both as no sun.
std::u16string Key(const char16_t *name) {
    return name ? std::u16string(name) : std::u16string();
}

// Triangles joining consecutive rings of `perRing` vertices starting at `first`.
void JoinRings(TArray<u16> *indices, unsigned first, unsigned rings, unsigned perRing) {
    // Written as k + 1 < rings so that zero rings give no pass instead of an unsigned wrap. The
    // inner loop does not join the last vertex to the first: a ring must repeat its first vertex
    // at the end to be closed.
    for (unsigned k = 0; k + 1 < rings; ++k)
        for (unsigned i = 0; i + 1 < perRing; ++i) {
            // a and b lie on ring k, c and d below them on ring k + 1. With rings of 10 vertices
            // the first quad is 0, 1, 10, 11 and gives the triangles 0-10-1 and 1-10-11.
            u16 a = (u16)(first + k * perRing + i), b = (u16)(a + 1);
            u16 c = (u16)(a + perRing), d = (u16)(c + 1);
            const u16 tri[6] = {a, c, b, b, c, d};
            indices->AddN(tri, 6);
        }
}


// A model of the sky layer placed where its vertices say (identity world transform).
HGrModel MakeModel(HGrGeoset geoset, HGrMaterial material) {
    // The caller keeps its own handles to the geoset and the material and closes them itself.
    HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    GrModelSetRenderLayer(model, SKY_LAYER);
    // Pushed and popped around the change so that the caller's world transform is left as it was.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    return model;
}

}  // namespace

// State of one map's sky. Handles are filled in by Build and later calls and closed in
// EnvSkyDestroy; the value-initialised object starts with them null, which EnvClose accepts.
struct EnvSky {
    EnvElement *env;
    float farDist;
    // Set on the first EnvSkyUpdate; until then EnvSkyRender adds nothing.
    BOOL built;
    BOOL useShaders;
    HGrTexture placeholder;
    // Owns one handle per name. Handles given out by EnvSkyLoadTexture are borrowed from here or
    // from placeholder and are not closed by their users.
    std::map<std::u16string, HGrTexture> cache;
    HGrGeoset domeGeoset;
    // The first is the outer dome with ramps and first clouds; the second, inner dome with the
    // second clouds exists only with shaders.
    HGrModel domes[2];
    HGrModel sun;
    // FALSE until the first UpdateSun, so that zeroed fields are not mistaken for a sun already
    // made.
    BOOL sunKnown;
    float sunSize, sunAngle;
    std::u16string sunName;
    // A working copy of the element's sky list, sorted and cut to at most two entries on each
    // update.
    TArray<EnvWeight> select;
    // The selection the current materials were made for, or ENV_KEY_REBUILD to force new ones.
    i64 key;
    // Whether a selected environment names a second cloud texture; without one the inner dome is
    // not drawn.
    BOOL hasClouds;
    unsigned layerCount;
    u32 domeColor;
    float blendWeights[ENV_MAX_LAYERS];
    BOOL weightsSet;
    // Running angles, not wrapped here; EnvSkyRender reduces them to a fraction of a turn.
    float scroll1, scroll2;
    HGrMaterialProgram programs[PROGRAMS];
    unsigned constantId[SET_CONSTANTS];
    BOOL innerUsable;
    // Tells which form the outer dome has: its program, or texture stages that blend by the dome's
    // colour.
    BOOL outerProgram;
};

namespace {

// Without a device no capability is reported, so Build takes the path without shaders.
u32 Caps() {
    return GrDeviceExists() ? GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) : 0;
}

// A null material or a missing device counts as refusal, which sends RebuildMaterial to its
// fallback.
BOOL Validate(HGrMaterial material) {
    return material && GrDeviceExists() && GrDeviceValidateMaterial(nullptr, material);
}

// The ids are filled in by Build only when shaders are used, so callers test useShaders first.
void SetConstant(EnvSky *sky, unsigned which, float x, float y) {
    if (!GrDeviceExists())
        return;
    const float value[4] = {x, y, 0, 0};
    GrDeviceSetConstant(nullptr, sky->constantId[which], value);
}

void CreatePrograms(EnvSky *sky) {
    struct Code {
        u32 kind;
        unsigned size;
        const u8 *code;
    };
    // Kind 1 marks the vertex programs and 0 the pixel programs; the rows follow the VS_ and PS_
    // values.
    static const Code codes[PROGRAMS] = {
        {1, sizeof kSkyVsOuterOne, kSkyVsOuterOne}, {1, sizeof kSkyVsOuterTwo, kSkyVsOuterTwo},
        {1, sizeof kSkyVsInnerOne, kSkyVsInnerOne}, {1, sizeof kSkyVsInnerTwo, kSkyVsInnerTwo},
        {0, sizeof kSkyPsOne, kSkyPsOne},           {0, sizeof kSkyPsTwo, kSkyPsTwo},
    };
    for (unsigned i = 0; i < PROGRAMS; ++i)
        sky->programs[i] = GrMaterialProgramCreate(codes[i].kind, codes[i].size, codes[i].code,
                                                   CONSTANTS, kConstantNames);
}

// A one-pass program material over (first, second) of each layer.
HGrMaterial ProgramMaterial(EnvSky *sky, bool inner, unsigned count, const HGrTexture *first,
                            const HGrTexture *second) {
    ASSERT(sky->useShaders);
    ASSERT(count);
    const HGrMaterialProgram pixel = sky->programs[count > 1 ? PS_TWO : PS_ONE];
    const HGrMaterialProgram vertex =
        sky->programs[inner ? (count > 1 ? VS_INNER_TWO : VS_INNER_ONE)
                            : (count > 1 ? VS_OUTER_TWO : VS_OUTER_ONE)];
    HGrTexture textures[2 * ENV_MAX_LAYERS];
    int arrays[2 * ENV_MAX_LAYERS];
    // Textures are interleaved by layer: two layers give first[0], second[0], first[1], second[1].
    // The programs are picked by the same count.
    for (unsigned i = 0; i < count; ++i) {
        textures[2 * i] = first[i];
        textures[2 * i + 1] = second[i];
        arrays[2 * i] = arrays[2 * i + 1] = 0;
    }
    const unsigned textureCount = 2 * count, blend = inner ? 7u : 0u;
    return GrMaterialCreateProgram(1, &pixel, &vertex, &textureCount, textures, nullptr, arrays,
                                   nullptr, &blend, GR_MATERIAL_DISABLE_CULLING, 0);
}

}  // namespace

void EnvSkyDomeVertices(float farDist, EnvSkyVertex out[ENV_SKY_VERTICES]) {
    for (unsigned k = 0; k < ENV_SKY_RINGS; ++k) {
        float h = RINGS[k][0] * farDist, r = RINGS[k][1] * farDist, v = RINGS[k][2];
        // The vertex colour brightens from the horizon up: v = 1 gives 0, raised to 1 below, and v
        // = 0.25 gives 0.5625 * 255, cut to 143.
        float grey = (1 - v) * (1 - v) * 255;
        u32 g = grey < 1 ? 1 : (u32)grey;
        for (unsigned i = 0; i < ENV_SKY_PER_RING; ++i) {
            // The modulo gives the last vertex of a ring exactly the first one's angle, so the
            // seam closes without a gap, while its u still runs on to 0 instead of jumping back to
            // 1.
            float a = TWO_PI * (float)(i % (ENV_SKY_PER_RING - 1)) / (ENV_SKY_PER_RING - 1);
            // Heights are negated, so the dome rises towards negative z.
            out[k * ENV_SKY_PER_RING + i] = {r * cosf(a), r * sinf(a), -h,
                                             0xFF000000u | g << 16 | g << 8 | g,
                                             1 - (float)i / (ENV_SKY_PER_RING - 1), v};
        }
    }
}

i64 EnvSelectLayers(TArray<EnvWeight> *list) {
    // A stable sort keeps equal weights in list order, so ties give the same selection, and the
    // same key, for the same list.
    std::stable_sort(list->Ptr(), list->Ptr() + list->Count(),
                     [](const EnvWeight &a, const EnvWeight &b) { return a.weight > b.weight; });
    if (list->Count() > ENV_MAX_LAYERS) {
        list->SetCountFewer(ENV_MAX_LAYERS);
        // Weights 0.5, 0.3 and 0.2 become 0.625 and 0.375. Lists of one or two entries keep their
        // weights as they are.
        float sum = (*list)[0].weight + (*list)[1].weight;
        for (EnvWeight &entry : *list)
            entry.weight /= sum;
    }
    // Keys of 16 bits each and the count: distinct selections never share a key.
    i64 key = (i64)list->Count() << 32;
    // Entries 3 and -1 give 0x2FFFF0003: count 2, then 0xFFFF for the global environment, then 3.
    // The order counts, so two environments that swap rank give a new key and new materials.
    for (unsigned i = 0; i < list->Count(); ++i)
        key |= (i64)((u32)(*list)[i].key & 0xFFFF) << (16 * i);
    return key;
}

EnvSky *EnvSkyCreate(EnvElement *env, float farDist) {
    EnvSky *sky = new EnvSky();
    sky->env = env;
    sky->farDist = farDist;
    // No selection yields this value, so the first update makes the materials.
    sky->key = ENV_KEY_REBUILD;
    // Starts the second cloud layer a quarter turn ahead, a texture offset of 0.25.
    sky->scroll2 = TWO_PI / 4;
    sky->domeColor = 0xFFFFFFFF;
    const u32 grey = 0xFF808080;
    sky->placeholder = GrBuildSolidColorTexture(&grey);
    ASSERT(sky->placeholder);
    return sky;
}

HGrTexture EnvSkyLoadTexture(EnvSky *sky, const char16_t *name) {
    ASSERT(sky->placeholder);
    // No name gives the placeholder itself, uncached; the caller must not close it.
    if (!name || !*name)
        return sky->placeholder;
    auto found = sky->cache.find(name);
    if (found != sky->cache.end())
        return found->second;
    HGrTexture texture = GrTextureCreateFromFile(name, 0);
    // A failed load is cached too, as a duplicate of the placeholder, so the file is not tried
    // again and EnvSkyDestroy can close each entry like any other.
    if (!texture)
        texture = HandleDuplicate(sky->placeholder);
    sky->cache.emplace(name, texture);
    return texture;
}

namespace {

void Build(EnvSky *sky) {
    ASSERT(sky->farDist != 0);
    sky->built = TRUE;
    const u32 caps = Caps();
    // Both kinds are needed; with just one of them the sky uses the stage form and a single dome.
    sky->useShaders = (caps & CAPS_VERTEX_SHADER) && (caps & CAPS_PIXEL_SHADER);
    if (sky->useShaders) {
        CreatePrograms(sky);
        for (unsigned i = 0; i < SET_CONSTANTS; ++i)
            sky->constantId[i] = GrMaterialConstantGetId(kSetNames[i]);
    }
    ASSERT(sky->placeholder);

    EnvSkyVertex vertices[ENV_SKY_VERTICES];
    EnvSkyDomeVertices(sky->farDist, vertices);
    TArray<u16> indices;
    JoinRings(&indices, 0, ENV_SKY_RINGS, ENV_SKY_PER_RING);
    sky->domeGeoset = GrGeosetCreate(ENV_SKY_VERTICES, SKY_FVF, vertices, indices.Count(),
                                     indices.Ptr(), 0);
    const unsigned op = GR_TEXOP_LOAD;
    // Stands in until RebuildMaterial sets the real materials, which EnvSkyUpdate does right after
    // the first Build.
    HGrMaterial solid = GrMaterialCreate(1, &sky->placeholder, &op, nullptr, nullptr, nullptr, 0, 0);
    // Both domes share one geoset; the inner one is shrunk by its transform in EnvSkyRender.
    for (unsigned d = 0; d < (sky->useShaders ? 2u : 1u); ++d)
        sky->domes[d] = MakeModel(sky->domeGeoset, solid);
    HandleClose(solid);

    // Loads the ramps of the global environment and of those locals that set a sky of their own.
    // Other textures load when their environment is first selected.
    EnvSkyLoadTexture(sky, sky->env->global.skyTexture);
    for (EnvLocal *local : sky->env->envArray)
        if (local->values.flags & ENV_FLAG_SKY)
            EnvSkyLoadTexture(sky, local->values.skyTexture);
}

void UpdateSun(EnvSky *sky, const EnvValues *v) {
    std::u16string name = Key(v->sunTexture);
    // The quad is rebuilt only on a change. Its place comes from lights.sunDirection, which is not
    // compared, so the lights must already follow the new angle when this runs.
    if (sky->sunKnown && sky->sunSize == v->sunSize && sky->sunAngle == v->sunAngle &&
        sky->sunName == name)
        return;
    sky->sunKnown = TRUE;
    sky->sunSize = v->sunSize;
    sky->sunAngle = v->sunAngle;
    sky->sunName = name;
    // Closed before the early return below, so a sun without a name or size disappears instead of
    // keeping its old quad.
    EnvClose(sky->sun);
    if (name.empty() || v->sunSize == 0)
        return;
    // A quad facing the camera at the dome's distance, opposite the light's direction.
    const Coord3f &d = sky->env->lights.sunDirection;
    Coord3f c = {-d.x * sky->farDist, -d.y * sky->farDist, -d.z * sky->farDist};
    // Close to the vertical the z axis is nearly parallel to d and the cross product would shrink
    // towards zero, so the x axis takes its place.
    Coord3f up = fabsf(d.z) < 0.99f ? Coord3f{0, 0, 1} : Coord3f{1, 0, 0};
    Coord3f s = {up.y * d.z - up.z * d.y, up.z * d.x - up.x * d.z, up.x * d.y - up.y * d.x};
    float sl = sqrtf(s.x * s.x + s.y * s.y + s.z * s.z);
    s = {s.x / sl, s.y / sl, s.z / sl};
    // d and s are perpendicular unit vectors, so t needs no normalising. For d = (1, 0, 0), s is
    // (0, 1, 0) and t is (0, 0, 1).
    Coord3f t = {d.y * s.z - d.z * s.y, d.z * s.x - d.x * s.z, d.x * s.y - d.y * s.x};
    float half = v->sunSize * SUN_SIDE / 2;
    EnvSkyVertex quad[4];
    const float corner[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (unsigned i = 0; i < 4; ++i) {
        float a = corner[i][0] * half, b = corner[i][1] * half;
        // Corners -1..1 become texture coordinates 0..1, with v flipped so that the +t edge gets v
        // = 0.
        quad[i] = {c.x + a * s.x + b * t.x, c.y + a * s.y + b * t.y, c.z + a * s.z + b * t.z,
                   0xFFFFFFFF, (corner[i][0] + 1) / 2, (1 - corner[i][1]) / 2};
    }
    const u16 indices[6] = {0, 1, 2, 0, 2, 3};
    HGrGeoset geoset = GrGeosetCreate(4, SKY_FVF, quad, 6, indices, 0);
    HGrTexture texture = EnvSkyLoadTexture(sky, v->sunTexture);
    const unsigned op = 7;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, 0, 0);
    sky->sun = MakeModel(geoset, material);
    HandleClose(material);
    HandleClose(geoset);
}

void RebuildMaterial(EnvSky *sky) {
    unsigned count = sky->select.Count();
    ASSERT(count);
    ASSERT(count <= ENV_MAX_LAYERS);
    HGrTexture ramps[ENV_MAX_LAYERS] = {}, clouds1[ENV_MAX_LAYERS] = {};
    sky->hasClouds = FALSE;
    BOOL anyCloud = FALSE;
    for (unsigned i = 0; i < count; ++i) {
        const EnvValues *v = EnvValuesOfKey(sky->env, sky->select[i].key);
        ramps[i] = EnvSkyLoadTexture(sky, v->skyTexture);
        // Clouds come from the cache too: a texture is loaded once per name.
        clouds1[i] = EnvSkyLoadTexture(sky, v->cloudTexture1);
        // The result is dropped on purpose: the call only brings the texture into the cache.
        EnvSkyLoadTexture(sky, v->cloudTexture2);
        sky->hasClouds |= v->cloudTexture2 && *v->cloudTexture2;
        // Matters to the stage form alone, which leaves out the cloud stages when no selected
        // layer has clouds.
        anyCloud |= clouds1[i] != sky->placeholder && v->cloudTexture1 && *v->cloudTexture1;
    }
    ASSERT(ramps[0]);
    sky->layerCount = count;
    // Cleared first and set again only once the device has accepted the outer program, since
    // EnvSkyUpdate reads it to choose the dome's colour.
    sky->outerProgram = FALSE;
    if (sky->useShaders) {
        HGrTexture clouds2[ENV_MAX_LAYERS];
        for (unsigned i = 0; i < count; ++i)
            clouds2[i] = EnvSkyLoadTexture(sky, EnvValuesOfKey(sky->env, sky->select[i].key)->cloudTexture2);
        // The inner dome draws only through its program; a device that refuses it shows the
        // outer dome alone.
        HGrMaterial inner = ProgramMaterial(sky, true, count, clouds2, clouds2);
        sky->innerUsable = Validate(inner);
        if (sky->innerUsable)
            GrModelSetMaterial(sky->domes[1], inner);
        // EnvClose because inner may be null; on success the dome has been given the material and
        // this handle is no longer needed.
        EnvClose(inner);
        HGrMaterial outer = ProgramMaterial(sky, false, count, ramps, clouds1);
        if (Validate(outer)) {
            GrModelSetMaterial(sky->domes[0], outer);
            HandleClose(outer);
            sky->outerProgram = TRUE;
            return;
        }
        // Falls through to the stage form, so a device with shaders that refuses this material
        // still gets an outer dome.
        EnvClose(outer);
    }
    // Ramps load; the clouds blend over them through the scrolled first texture transform.
    HGrTexture textures[2 * ENV_MAX_LAYERS];
    unsigned ops[2 * ENV_MAX_LAYERS];
    u32 flags[2 * ENV_MAX_LAYERS];
    int transforms[2 * ENV_MAX_LAYERS];
    unsigned n = 0;
    for (unsigned i = 0; i < count; ++i) {
        textures[n] = ramps[i];
        // The first stage replaces what is there and the later ones blend over it. Two layers with
        // clouds give ramp 0, clouds 0, ramp 1, clouds 1.
        ops[n] = i == 0 ? GR_TEXOP_LOAD : 7;
        flags[n] = 0;
        transforms[n++] = 0;
        // Decided for the whole set: when one layer has clouds the other gets a cloud stage as
        // well, with the placeholder if it has no texture.
        if (anyCloud) {
            textures[n] = clouds1[i];
            ops[n] = 7;
            // Only the cloud stages take the texture transform that EnvSkyRender sets; the ramps
            // stay still.
            flags[n] = GR_TEXFLAG_TRANSFORM;
            transforms[n++] = 0;
        }
    }
    HGrMaterial material =
        GrMaterialCreate(n, textures, ops, flags, nullptr, transforms, GR_MATERIAL_DISABLE_CULLING, 0);
    GrModelSetMaterial(sky->domes[0], material);
    HandleClose(material);
}

}  // namespace

void EnvSkyDestroy(EnvSky *sky) {
    if (!sky)
        return;
    // Each entry owns its handle, duplicates of the placeholder included; the placeholder's own
    // handle is closed separately below.
    for (auto &entry : sky->cache)
        EnvClose(entry.second);
    for (HGrModel &dome : sky->domes)
        EnvClose(dome);
    EnvClose(sky->sun);
    EnvClose(sky->domeGeoset);
    EnvClose(sky->placeholder);
    // These are null when shaders were not used, which EnvClose allows.
    for (HGrMaterialProgram &p : sky->programs)
        EnvClose(p);
    delete sky;
}

void EnvSkyRebuildLayers(EnvSky *sky) {
    // Only marks the layers; the next EnvSkyUpdate makes the materials. Needed when an
    // environment's texture names change while its key stays the same.
    sky->key = ENV_KEY_REBUILD;
}

void EnvSkyUpdate(EnvSky *sky, float seconds, EnvElement *env, const EnvValues *values) {
    ASSERT(sky->env);
    if (!sky->built)
        Build(sky);
    UpdateSun(sky, values);
    // Works on a copy because EnvSelectLayers sorts and cuts its list. The element's list must
    // hold at least one entry, or RebuildMaterial asserts.
    sky->select.SetCountFewer(0);
    sky->select.AddN(env->skyList.Ptr(), env->skyList.Count());
    i64 key = EnvSelectLayers(&sky->select);
    // Weights are not part of the key, so a changing blend between the same two environments in
    // the same order makes no new materials.
    if (key != sky->key) {
        sky->key = key;
        RebuildMaterial(sky);
    }
    // Blend state is reset each time, so a change from two layers to one leaves neither old
    // weights nor a tinted dome.
    sky->weightsSet = FALSE;
    sky->domeColor = 0xFFFFFFFF;
    if (sky->select.Count() > 1) {
        ASSERT(sky->select.Count() > 1);
        sky->weightsSet = TRUE;
        for (unsigned i = 0; i < ENV_MAX_LAYERS; ++i)
            sky->blendWeights[i] = sky->select[i].weight;
        if (sky->useShaders) {
            SetConstant(sky, C_WEIGHTS0, sky->blendWeights[0], 0);
            SetConstant(sky, C_WEIGHTS1, sky->blendWeights[1], 0);
        }
        // The stage form blends the layers by the dome's colour.
        if (!sky->outerProgram) {
            // Gives the second layer's share in all four channels: a first weight of 0.75 gives
            // 255 - 191 = 64, the colour 0x40404040.
            u32 g = 255 - (u32)floorf(sky->select[0].weight * 255);
            sky->domeColor = g << 24 | g << 16 | g << 8 | g;
        }
    }
    GrModelSetColor(sky->domes[0], &sky->domeColor);
    // At direction 1 the angle grows by 1/32 per second, so a full turn takes about 201 seconds.
    sky->scroll1 += seconds * values->cloudDirX * 0.03125f;
    sky->scroll2 += seconds * values->cloudDirY * 0.03125f;
}

void EnvSkyRender(EnvSky *sky, const EnvValues *values, TArray<HGrModel> *models) {
    if (!sky->built)
        return;
    // fmodf keeps the sign, so scrolling backwards gives offsets between -1 and 0.
    float f1 = fmodf(sky->scroll1 / TWO_PI, 1);
    if (sky->useShaders) {
        const float p3 = values->skyParam3;
        // Sends the inverse square, so 0.5 gives 4; zero gets a very large value instead of a
        // division by zero.
        SetConstant(sky, C_HAZE, p3 == 0 ? 1e8f : 1 / (p3 * p3), -values->skyParam2);
        SetConstant(sky, C_SCROLL1, f1, 0);
        if (sky->domes[1])
            SetConstant(sky, C_SCROLL2, fmodf(sky->scroll2 / TWO_PI, 1), 0);
    }
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformSetIdentity(GR_TRANSFORM_TEXTURE);
    // The stage form scrolls its clouds by this transform, the programs by the constant set above;
    // both use the same f1.
    const Coord3f offset = {f1, 0, 0};
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, &offset);
    GrModelSetTexTransform(sky->domes[0], 0);
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
    models->Add(sky->domes[0]);
    // innerUsable keeps a dome whose program was refused from being drawn with the plain material
    // Build gave it.
    if (sky->domes[1] && sky->hasClouds && sky->innerUsable) {
        ASSERT(sky->useShaders);
        // The cap limits the scale to 0.975, so the inner dome stays inside the outer one; a
        // parameter of 0 gives half its size.
        float p1 = values->skyParam1 < 0.95f ? values->skyParam1 : 0.95f;
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformSetIdentity(GR_TRANSFORM_WORLD);
        GrTransformScale(GR_TRANSFORM_WORLD, 0.5f + 0.5f * p1);
        GrModelSetTransform(sky->domes[1], 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        models->Add(sky->domes[1]);
    }
    if (sky->sun)
        models->Add(sky->sun);
}

void EnvSkyGetInfoForTest(EnvElement *env, EnvSkyInfo *out) {
    // The element must already have a sky; a null one is not handled.
    EnvSky *sky = env->sky;
    *out = {};
    out->domes = (sky->domes[0] ? 1u : 0u) + (sky->domes[1] ? 1u : 0u);
    out->layers = sky->layerCount;
    out->weightsSet = sky->weightsSet;
    for (unsigned i = 0; i < sky->select.Count() && i < ENV_MAX_LAYERS; ++i) {
        out->keys[i] = sky->select[i].key;
        out->weights[i] = sky->select[i].weight;
    }
    out->hasSun = sky->sun != nullptr;
    out->domeColor = sky->domeColor;
    out->scroll1 = sky->scroll1;
    out->scroll2 = sky->scroll2;
    out->cachedTextures = (unsigned)sky->cache.size();
    out->useShaders = sky->useShaders;
    out->outerProgram = sky->outerProgram;
    // Repeats the condition under which EnvSkyRender adds the inner dome, so the two must change
    // together.
    out->innerDrawn = sky->domes[1] && sky->hasClouds && sky->innerUsable;
}
