// Level-0 ground cover drawn as clusters: one instanced model per 4 x 4 block of level-0 cells,
// every kind's mesh copied per item and textured from one shared atlas, lit by the terrain light
// texture of the chunk below and swayed by a vertex program where the device runs one.
#include <cmath>
#include <cstring>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrConstant.h"
#include "Engine/Gr/GrDdiCmd.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Map/Services/MapProcs.h"
#include "Engine/Map/Zones/ZonesInt.h"
#include "Engine/Model/MdlCluster.h"

namespace {

#include "Engine/Map/Zones/ZoneClusterMaterials.inc"

// Must describe PlaceholderVertex field for field, since PlaceholderGeoset hands the raw array to
// the device under this format.
constexpr u32 PLACEHOLDER_FVF = 261;  // position, normal, one coordinate pair
constexpr u32 ATLAS_OPTION = 64;
// Both bits are required, hence the comparison with the whole mask in ClusterMaterial instead of a
// test for nonzero.
constexpr u32 CAPS_PROGRAMS = 0x8000 | 0x800000;
constexpr u32 CAPS_NO_COMPILED = 0x200;

const char *const kConstantNames[] = {
    "grConstColor",  "lightAmbient",  "lightDiffusePlusAmbient", "znAfs",
    "znConst3",      "znConst1",      "znConst2",                "grZhot",
    "grViewProjT0",  "grViewProjT1",  "grViewProjT2",            "grViewProjT3",
    "grWorldViewT0", "grWorldViewT1", "grWorldViewT2",           "grTexTrans0T0",
    "grTexTrans0T1",
};
constexpr unsigned CONSTANT_COUNT = sizeof kConstantNames / sizeof kConstantNames[0];

// These three vectors are sent in ClusterMaterial when programState goes from 1 to 2. Only znAfs
// is sent again afterwards, by ZoneClusterSetSway.
constexpr float ZN_CONST1[4] = {6.2831855f, -3.1415927f, 1.0f, -0.5f};
constexpr float ZN_CONST2[4] = {-2.523985e-7f, 2.4760900e-5f, -1.3888397e-3f, 4.1666642e-2f};
constexpr float ZN_CONST3[4] = {0.15915494f, 0.25f, 0.001f, 0.0f};

struct PlaceholderVertex {
    float position[3];
    float normal[3];
    float uv[2];
};

// An upright quad 32 wide whose top edge lies at z = -32. ZoneClusterInstanceRows negates model z,
// so with up = (0, 0, 1) that edge ends 32 above the item's position, and v = 0 lies along it.
HGrGeoset PlaceholderGeoset() {
    const PlaceholderVertex v[4] = {
        {{-16, 0, 0}, {0, 0, -1}, {0, 1}},
        {{-16, 0, -32}, {0, 0, -1}, {0, 0}},
        {{16, 0, 0}, {0, 0, -1}, {1, 1}},
        {{16, 0, -32}, {0, 0, -1}, {1, 0}},
    };
    const u16 indices[6] = {0, 1, 2, 2, 1, 3};
    return GrGeosetCreate(4, PLACEHOLDER_FVF, v, 6, indices, 0);
}

// Opaque white in DXT3: alpha words all ones, colour 0 white, colour 1 black, indices 0.
HGrTexture PlaceholderTexture(Coord2u size) {
    // DXT3 stores 4 x 4 texel blocks of 16 bytes, so sides round up to whole blocks: 8 x 8 gives 4
    // blocks and 64 bytes.
    unsigned blocks = ((size.x + 3) / 4) * ((size.y + 3) / 4);
    std::vector<u8> bits((size_t)blocks * 16, 0);
    for (unsigned b = 0; b < blocks; ++b) {
        // Ten bytes are the 8 of alpha plus the 2 of colour 0. The remaining 6 stay zero from the
        // vector, which leaves every texel pointing at colour 0.
        memset(&bits[(size_t)b * 16], 0xFF, 10);
    }
    void *levels[1] = {bits.data()};
    return GrTextureCreate(levels, GR_FORMAT_DXT3, &size, 1, 0);
}

ZoneClusterDeviceHooks s_hooks = {nullptr, nullptr};

// Without a hook or a device the result is 0, which steers ClusterMaterial to its single-texture
// material.
u32 DeviceCaps() {
    if (s_hooks.caps)
        return s_hooks.caps();
    return GrDeviceExists() ? GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) : 0;
}

BOOL ValidateMaterial(HGrMaterial material) {
    if (s_hooks.validate)
        return s_hooks.validate(material);
    return GrDeviceExists() && GrDeviceValidateMaterial(nullptr, material);
}

void SetConstant(const char *name, const float value[4]) {
    if (GrDeviceExists())
        GrDeviceSetConstant(nullptr, GrMaterialConstantGetId(name), value);
}

// Tries three materials in order: precompiled data, programs built here, then the atlas alone. The
// first two need a light texture and both program caps. The cluster flags record which one was
// made, and later calls rely on them; the caller closes the returned handle.
HGrMaterial ClusterMaterial(ZonesElement *zones, HGrTexture light, ZoneCluster *cluster, BOOL sway) {
    ZoneMap &map = zones->map;
    u32 caps = DeviceCaps();
    BOOL programs = (caps & CAPS_PROGRAMS) == CAPS_PROGRAMS;
    if (programs && !(caps & CAPS_NO_COMPILED) && light) {
        cluster->flags |= CLUSTER_FLAG_MULTITEXTURED | (sway ? CLUSTER_FLAG_SWAY : 0);
        BOOL alt = (map.mapFlags & 0x20) != 0;
        const u8 *data = sway ? (alt ? kZoneMatSwayAlt : kZoneMatSway) : (alt ? kZoneMatPlainAlt : kZoneMatPlain);
        // The size must be chosen by the same conditions as the data, because the pointer no
        // longer carries the array's length.
        unsigned bytes = sway ? (alt ? sizeof kZoneMatSwayAlt : sizeof kZoneMatSway)
                              : (alt ? sizeof kZoneMatPlainAlt : sizeof kZoneMatPlain);
        const HGrTexture textures[2] = {light, map.atlas};
        return GrMaterialCreateFromData(bytes, data, 2, textures, 0, nullptr, 0);
    }
    // programState 0 turns this path off, 1 means programs have not been validated yet, and 2
    // means they passed.
    if (map.programState != 0 && light && programs) {
        HGrMaterialProgram pixel =
            GrMaterialProgramCreate(0, sizeof kZonePsCluster, kZonePsCluster, CONSTANT_COUNT, kConstantNames);
        HGrMaterialProgram vertex = nullptr;
        if (sway)
            vertex = GrMaterialProgramCreate(1, sizeof kZoneVsClusterSway, kZoneVsClusterSway,
                                             CONSTANT_COUNT, kConstantNames);
        const HGrTexture textures[2] = {light, map.atlas};
        const unsigned textureCount = 2, opaque = 0;
        // The light texel from the camera-space position through texture transform 0; the
        // atlas from the mesh's coordinates.
        const int arrays[2] = {-1, 0}, transforms[2] = {0, -1};
        const u32 flags[2] = {GR_TEXFLAG_TRANSFORM, 0};
        HGrMaterial material = GrMaterialCreateProgram(1, &pixel, vertex ? &vertex : nullptr,
                                                       &textureCount, textures, flags, arrays,
                                                       transforms, &opaque, 0, 1);
        HandleCloseSafe(pixel);
        if (vertex)
            HandleCloseSafe(vertex);
        if (material && map.programState == 1) {
            // Cleared before validating, so a rejected material leaves 0 behind and later clusters
            // go straight to the fallback. If creation itself fails the state stays 1 and the next
            // cluster tries again.
            map.programState = 0;
            if (ValidateMaterial(material)) {
                map.programState = 2;
                SetConstant("znConst1", ZN_CONST1);
                SetConstant("znConst2", ZN_CONST2);
                SetConstant("znConst3", ZN_CONST3);
                // Same layout as in ZoneClusterSetSway. Sending the current phase here gives the
                // program a value before the next sway update.
                const float afs[4] = {16.0f, 0.2f, 0.0f, map.swayPhase};
                SetConstant("znAfs", afs);
            } else {
                HandleClose(material);
                material = nullptr;
            }
        }
        if (material) {
            cluster->flags |= CLUSTER_FLAG_MULTITEXTURED | (vertex ? CLUSTER_FLAG_SWAY : 0);
            return material;
        }
    }
    // With only the atlas bound there is no light stage, so the flag must be off:
    // ZoneClusterSetLightTransform asserts on it.
    cluster->flags &= (u8)~CLUSTER_FLAG_MULTITEXTURED;
    const unsigned op = 0;
    return GrMaterialCreate(1, &map.atlas, &op, nullptr, nullptr, nullptr, 0, 1);
}

}  // namespace

// The hooks are copied, so the caller's struct need not outlive the call. Null goes back to asking
// the real device.
void ZoneClusterSetDeviceHooksForTest(const ZoneClusterDeviceHooks *hooks) {
    s_hooks = hooks ? *hooks : ZoneClusterDeviceHooks{nullptr, nullptr};
}

// Each row gives one world coordinate as row · (x, y, z, 1), with model x and z negated. For
// forward (0, 1, 0) and up (0, 0, 1), c is (1, 0, 0) and the rows start (-1, 0, 0), (0, 1, 0) and
// (0, 0, -1).
void ZoneClusterInstanceRows(const ZoneProp *p, float x[4], float y[4], float z[4]) {
    const Coord3f &f = p->forward, &u = p->up;
    const Coord3f c = {f.y * u.z - f.z * u.y, f.z * u.x - f.x * u.z, f.x * u.y - f.y * u.x};
    const float rx[4] = {-c.x, c.y, -c.z, p->position.x};
    const float ry[4] = {-f.x, f.y, -f.z, p->position.y};
    const float rz[4] = {-u.x, u.y, -u.z, p->position.z};
    memcpy(x, rx, sizeof rx);
    memcpy(y, ry, sizeof ry);
    memcpy(z, rz, sizeof rz);
}

void ZoneClusterBuildKinds(ZonesElement *zones) {
    ZoneMap &map = zones->map;
    // 1. The level-0 model names of the definitions zones use, each once, by id.
    std::vector<const char16_t *> names;
    ZoneNameMap<unsigned> seen;
    for (ZoneDef *def : zones->defs.m_defArray) {
        if (!def || !def->refCount)
            continue;
        for (const ZoneLayer &layer : def->layers) {
            if (layer.level != 0)
                continue;
            for (u32 m = 0; m < layer.modelCount; ++m)
                if (seen.emplace(layer.models[m].name, (unsigned)names.size()).second)
                    names.push_back(layer.models[m].name);
        }
    }
    // Cleared before the early return, so with no level-0 kinds ZoneClusterBuild finds no geometry
    // and keeps no items.
    map.kindGeometry.clear();
    unsigned count = (unsigned)names.size();
    // Without level-0 kinds there is nothing to pack.
    if (!count)
        return;
    std::vector<ZoneSize> sizes(count);
    ZoneKindGetSizes(&zones->models, count, names.data(), sizes.data());

    // 3. Cluster info, with placeholders for what gives no geoset or texture.
    std::vector<HGrGeoset> geosets(count, nullptr);
    std::vector<unsigned> texIndex(count, 0);
    // Each kind can append at most one placeholder behind the textures ModelGetClusterInfo
    // reports, hence room for two per kind.
    std::vector<HGrTexture> textures(2 * (size_t)count, nullptr);
    std::vector<u32> flags(count, 0);
    unsigned texCount = 0;
    ModelGetClusterInfo(count, names.data(), geosets.data(), &texCount, texIndex.data(),
                        textures.data(), flags.data());
    std::vector<Coord2u> texSizes(textures.size(), Coord2u{8, 8});
    for (unsigned i = 0; i < count; ++i) {
        Coord2u size = {sizes[i].width, sizes[i].height};
        if (!geosets[i]) {
            geosets[i] = PlaceholderGeoset();
            flags[i] = 0;
            texIndex[i] = texCount;
            textures[texCount++] = PlaceholderTexture(size);
        } else if (texIndex[i] >= texCount || !textures[texIndex[i]]) {
            // A kind whose file names no texture gets its own opaque white one.
            texIndex[i] = texCount;
            textures[texCount++] = PlaceholderTexture(size);
        }
        // 4. Each texture takes the size of the (last) kind that uses it.
        texSizes[texIndex[i]] = size;
    }
    // The packer takes a size it cannot place as 8 x 8: such a texture would spill over its
    // neighbours, so an opaque white 8 x 8 one stands in for it.
    for (unsigned t = 0; t < texCount; ++t) {
        Coord2u s = texSizes[t];
        // Must stay in step with the test in SizeClass. 128 x 64 passes, while 64 x 128 is higher
        // than wide and gets replaced for all kinds that share it.
        if (s.x >= 8 && s.x <= 512 && s.y >= 8 && s.y <= 512 && s.x >= s.y && s.x <= 2 * s.y)
            continue;
        HandleCloseSafe(textures[t]);
        texSizes[t] = {8, 8};
        textures[t] = PlaceholderTexture(texSizes[t]);
    }

    // 5. The atlas.
    std::vector<Coord2u> places(texCount);
    Coord2u atlasSize;
    // There is at least one texture here, since each kind has a loaded one or a placeholder. Two
    // 64 x 64 textures are class 6 and join into one class 7 block, a 128 x 64 atlas, with texture
    // 1 at (0, 0) and texture 0 at (64, 0).
    ZoneAtlasPack(texCount, texSizes.data(), &atlasSize, places.data());
    map.atlas = GrTextureCreateEmpty(GR_FORMAT_DXT3, &atlasSize, 0, ATLAS_OPTION);
    for (unsigned t = 0; t < texCount; ++t) {
        if (map.atlas && textures[t])
            GrTextureBltAll(map.atlas, &places[t], textures[t], 0);
        // The atlas holds the texels now, so the source goes whether or not it was copied. If the
        // atlas could not be created, ZoneClusterBuild makes no models.
        HandleCloseSafe(textures[t]);
    }
    for (unsigned t = texCount; t < textures.size(); ++t)
        HandleCloseSafe(textures[t]);

    // 6. Kind geometry k holds the kind whose index in the kinds record is k.
    map.kindGeometry.resize(zones->models.kinds.size() + 1);
    for (unsigned i = 0; i < count; ++i) {
        ZoneKind *kind = ZoneKindFind(&zones->models, names[i]);
        // No kind will own this geoset, so it is closed here.
        if (!kind || kind->index >= map.kindGeometry.size()) {
            HandleClose(geosets[i]);
            continue;
        }
        ZoneKindGeometry &g = map.kindGeometry[kind->index];
        // When two names lead to the same kind the later one wins, and the earlier geoset must be
        // closed before it is overwritten.
        if (g.geoset)
            HandleClose(g.geoset);
        Coord2u size = texSizes[texIndex[i]];
        Coord2u at = places[texIndex[i]];
        float aw = (float)atlasSize.x, ah = (float)atlasSize.y;
        g.geoset = geosets[i];
        // Rows of scale and offset that take mesh coordinates 0..1 into the texture's block. A 64
        // x 64 texture at (64, 0) in a 128 x 64 atlas gets (0.5, 0, 0.5) and (0, 1, 0), so u runs
        // from 0.5 to 1.
        g.texRows[0] = {(float)size.x / aw, 0.0f, (float)at.x / aw};
        g.texRows[1] = {0.0f, (float)size.y / ah, (float)at.y / ah};
        g.flags = flags[i];
    }
}

// Call this before building into a cluster that still holds a model, because ZoneClusterBuild
// overwrites the struct without closing anything.
void ZoneClusterRelease(ZoneCluster *cluster) {
    if (cluster->model)
        HandleClose(cluster->model);
    *cluster = ZoneCluster{};
}

void ZoneClusterBuild(ZonesElement *zones, int x0, int y0, ZoneCluster *cluster) {
    ZoneMap &map = zones->map;
    *cluster = ZoneCluster{};
    // A cell is 96 units wide, so 192 is half of the 4-cell block: x0 = 2 gives a centre at 384.
    cluster->centerX = (float)x0 * 96.0f + 192.0f;
    cluster->centerY = (float)y0 * 96.0f + 192.0f;
    std::vector<const ZoneProp *> items;
    float heightSum = 0;
    for (int j = y0; j < y0 + 4; ++j)
        for (int i = x0; i < x0 + 4; ++i) {
            unsigned n, mask;
            ZoneProp *props = ZoneMapGetSlot(zones, 0, i, j, &n, &mask);
            for (unsigned k = 0; k < n; ++k) {
                heightSum += props[k].position.z;
                // A kind without geometry draws nothing.
                if (props[k].kind && props[k].kind < map.kindGeometry.size() &&
                    map.kindGeometry[props[k].kind].geoset)
                    items.push_back(&props[k]);
            }
        }
    unsigned b = (unsigned)items.size();
    // An empty block or a missing atlas leaves a cluster with its centre set and no model.
    if (!b || !map.atlas)
        return;
    cluster->height = heightSum / (float)b;
    const int *bounds = map.levels[0].bounds;
    // Negated corner of the 32-cell light chunk, ready to be used as a translation. Chunks count
    // up from bounds[0] in x: with bounds[0] = 10 and x0 = 45 the chunk starts at cell 42, giving
    // -4032.
    cluster->lightOrigin[0] = -96.0f * (float)(((x0 - bounds[0]) & ~31) + bounds[0]);
    // In y chunks count down from bounds[3]: with bounds[3] = 100 and y0 = 50 the chunk covers
    // cells 36 to 67, giving -3456.
    cluster->lightOrigin[1] = -96.0f * (float)(bounds[3] - ((bounds[3] - (y0 + 4)) & ~31) - 32);
    // Clamped before the cast, as a negative offset would wrap to a huge unsigned value.
    Coord2u sample = {(u32)std::max(0, x0 - bounds[0]), (u32)std::max(0, bounds[3] - (y0 + 4))};
    HGrTexture light = (HGrTexture)MsMapGetTerrainLightTexture(&sample);
    BOOL sway = FALSE;
    // The cluster is one model with one material, so a single swaying kind selects the sway
    // variant for all its items.
    for (const ZoneProp *p : items)
        sway = sway || (map.kindGeometry[p->kind].flags & 1);
    HGrMaterial material = ClusterMaterial(zones, light, cluster, sway);
    HandleCloseSafe(light);

    std::vector<HGrGeoset> geosets(b);
    std::vector<float> rows(12 * (size_t)b);
    std::vector<Coord3f> texX(b), texY(b);
    // One buffer holds all x rows, then all y rows, then all z rows. With b = 2 the y rows start
    // at float 8 and the z rows at float 16.
    float(*xRows)[4] = (float(*)[4])rows.data();
    float(*yRows)[4] = xRows + b;
    float(*zRows)[4] = yRows + b;
    for (unsigned i = 0; i < b; ++i) {
        const ZoneProp *p = items[i];
        ZoneClusterInstanceRows(p, xRows[i], yRows[i], zRows[i]);
        const ZoneKindGeometry &g = map.kindGeometry[p->kind];
        texX[i] = g.texRows[0];
        texY[i] = g.texRows[1];
        geosets[i] = g.geoset;
    }
    // Tests the flag instead of sway, since ClusterMaterial sets it only when a swaying material
    // was really made.
    cluster->model = GrModelCreateInstanced(b, geosets.data(), material, xRows, yRows, zRows,
                                            texX.data(), texY.data(),
                                            (cluster->flags & CLUSTER_FLAG_SWAY) ? 0x120 : 0);
    // Matches the white colour set below; ZoneClusterUpdateOpacity compares against it to skip
    // needless updates.
    cluster->opacity = 255;
    HandleCloseSafe(material);
    if (!cluster->model)
        return;
    const u32 white = 0xFFFFFFFF;
    GrModelSetSubmodelColor(cluster->model, 0, &white);
    // The instance rows already place items in world space, so the model's own transform is
    // identity.
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(cluster->model, 0);
    GrModelSetRenderLayer(cluster->model, 8);
}

// Fades the cluster out over the last 768 units before r, by horizontal distance from the eye to
// the centre. Detail level 1 gives r = 2208 and s = 1440, so a cluster 1824 away gets t = 0.5.
void ZoneClusterUpdateOpacity(ZonesElement *zones, ZoneCluster *cluster) {
    const ZoneMap &map = zones->map;
    int d = (int)map.detailLevel;
    float r = (float)((d * (d < 2 ? 1920 : 3840) / 96 + 3) * 96);
    float s = r - 768.0f;
    float dx = map.eye.x - cluster->centerX, dy = map.eye.y - cluster->centerY;
    float d2 = dx * dx + dy * dy;
    float t;
    if (d2 > r * r) {
        t = 0;
    } else if (d2 > s * s) {
        // An exact root: the table root's 0.4 % moves the fade by a step of 255.
        t = std::max(0.0f, 1.0f - (std::sqrt(d2) - s) / (r - s));
    } else {
        t = 1;
    }
    u8 opacity = (u8)MathRoundToUnsigned(t * 255.0f);
    if (opacity == cluster->opacity)
        return;
    cluster->opacity = opacity;
    // The opacity is recorded even without a model, so only the colour update is skipped.
    if (cluster->model) {
        const u32 argb = (u32)opacity << 24 | 0xFFFFFF;
        GrModelSetSubmodelColor(cluster->model, 0, &argb);
    }
}

void ZoneClusterSetLightTransform(ZoneCluster *cluster) {
    ASSERT(cluster->flags & CLUSTER_FLAG_MULTITEXTURED);
    // Together these steps take a camera-space position back to the world, then to u = (x - x0) /
    // 3072 and v = 1 - (y - y0) / 3072, where (x0, y0) is the chunk's corner and 3072 its 32
    // cells. The inverse view is baked in, so this must be redone whenever the view changes.
    GrTransformSetIdentity(GR_TRANSFORM_TEXTURE);
    const Coord3f scale = {1.0f / 3072.0f, -1.0f / 3072.0f, 1.0f};
    const Coord3f offset = {0, 1, 0};
    GrTransformScaleTranslate(GR_TRANSFORM_TEXTURE, &scale, &offset);
    const Coord3f origin = {cluster->lightOrigin[0], cluster->lightOrigin[1], 0};
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, &origin);
    GrTransformMultiplyInverseView(GR_TRANSFORM_TEXTURE);
    GrModelSetTexTransform(cluster->model, 0);
}

void ZoneClusterSetSway(ZonesElement *zones, float elapsed, float rate) {
    ZoneMap &map = zones->map;
    // Wrapping at one full turn keeps the phase small, so small steps are not lost to float
    // rounding. The phase belongs to the map and is shared by all its clusters.
    map.swayPhase = (float)std::fmod((double)map.swayPhase + (double)(elapsed * rate), 6.2831854820251465);
    const float afs[4] = {16.0f, 0.2f, 0.0f, map.swayPhase};
    SetConstant("znAfs", afs);
}
