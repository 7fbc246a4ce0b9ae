// Cloud layers: discs of a cloud texture at an altitude that follow the camera, scrolled by the
// wind, fading as the camera nears them and masked over ground that rises into them.
#include <math.h>
#include <string.h>

#include "Base/Os/Mem.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrStagePlan.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Map/Environment/EnvInt.h"
#include "Engine/Map/Terrain/BlockGrid.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TerrainRecord.h"

namespace {

constexpr float TWO_PI = 6.283185307179586f;
constexpr unsigned CLOUD_LAYER = 4;
constexpr float DISC_SPAN = 2 * ENV_DISC_RADIUS;  // 56,144: the disc's texture span
// Height difference between camera and layer at which the layer reaches its full strength.
constexpr float FADE_DISTANCE = 500.0f;

// Joins neighbouring rings with two triangles per segment. Ring 0 has radius 0, so in the
// innermost band the triangle a, c, b has no area and b, c, d forms the wedge around the centre.
HGrGeoset MakeDisc() {
    EnvSkyVertex vertices[ENV_DISC_VERTICES];
    EnvCloudDiscVertices(vertices);
    TArray<u16> indices;
    for (unsigned k = 0; k + 1 < ENV_DISC_RINGS; ++k)
        for (unsigned i = 0; i + 1 < ENV_SKY_PER_RING; ++i) {
            // The 1 skips the centre vertex: for k = 0, i = 0 the corners are 1, 2, 25 and 26. The
            // loop needs only 23 segments because the last vertex of a ring repeats the first.
            u16 a = (u16)(1 + k * ENV_SKY_PER_RING + i), b = (u16)(a + 1);
            u16 c = (u16)(a + ENV_SKY_PER_RING), d = (u16)(c + 1);
            const u16 tri[6] = {a, c, b, b, c, d};
            indices.AddN(tri, 6);
        }
    return GrGeosetCreate(ENV_DISC_VERTICES, GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORD0,
                          vertices, indices.Count(), indices.Ptr(), 0);
}

// Without a device there is nothing to ask, so any material that was created counts as valid.
BOOL Validates(HGrMaterial material) {
    return material && (!GrDeviceExists() || GrDeviceValidateMaterial(nullptr, material));
}

// The layer's material: the cloud texture (blended by the vertex and model alpha), masked by the
// alpha texture where there is one. NULL when the device takes neither form.
HGrMaterial LayerMaterial(HGrTexture cloud, HGrTexture mask, BOOL *hasAlpha) {
    const HGrTexture textures[2] = {cloud, mask};
    const unsigned ops[2] = {7, 13};
    const u32 flags[2] = {GR_TEXFLAG_TRANSFORM | 0x2 | 0x20 | 0x40, GR_TEXFLAG_TRANSFORM};
    // Stage 0 takes the model's texture transform 0 and stage 1 takes transform 1; EnvCloudRender
    // fills them with the cloud scroll and the mask placement.
    const int transforms[2] = {0, 1};
    *hasAlpha = FALSE;
    if (mask) {
        HGrMaterial two = GrMaterialCreate(2, textures, ops, flags, nullptr, transforms,
                                           GR_MATERIAL_DISABLE_CULLING, 0);
        if (Validates(two)) {
            *hasAlpha = TRUE;
            return two;
        }
        // The handle may be null here, because Validates also refuses a material that could not be
        // created.
        HandleCloseSafe(two);
    }
    // With a stage count of 1 only the first entry of each array applies, so the same tables serve
    // both forms.
    HGrMaterial one = GrMaterialCreate(1, textures, ops, flags, nullptr, transforms,
                                       GR_MATERIAL_DISABLE_CULLING, 0);
    if (Validates(one))
        return one;
    HandleCloseSafe(one);
    return nullptr;
}

void FreeModels(EnvClouds *clouds) {
    for (unsigned i = 0; i < ENV_MAX_LAYERS; ++i)
        EnvClose(clouds->models[i]);
    clouds->count = 0;
}

// Packs the models densely: a layer without a texture or a usable material takes no slot. Index i
// in models, hasAlpha and keys can therefore differ from the position in list, which is why the
// key is stored and weights are found by key.
void Rebuild(EnvElement *env) {
    EnvClouds *clouds = &env->clouds;
    FreeModels(clouds);
    for (const EnvWeight &entry : clouds->list) {
        const EnvValues *v = EnvValuesOfKey(env, entry.key);
        // Cloud textures are loaded through the sky object, so without one no layer can be made.
        if (!v->cloudTexture || !*v->cloudTexture || !env->sky)
            continue;
        // One disc serves all layers and is kept across rebuilds until EnvCloudFree.
        if (!clouds->disc)
            clouds->disc = MakeDisc();
        HGrTexture mask = nullptr;
        // Exact float comparison works because AddMask stored a record's own cloudAltitude.
        // Without a match the mask stays null and the layer draws unmasked.
        for (unsigned m = 0; m < clouds->maskCount; ++m)
            if (clouds->masks[m].altitude == v->cloudAltitude)
                mask = clouds->masks[m].texture;
        HGrTexture texture = EnvSkyLoadTexture(env->sky, v->cloudTexture);
        BOOL hasAlpha = FALSE;
        HGrMaterial material = LayerMaterial(texture, mask, &hasAlpha);
        if (!material)
            continue;
        HGrModel model = GrModelCreate(1, &clouds->disc, &material, nullptr, nullptr);
        HandleClose(material);
        GrModelSetRenderLayer(model, CLOUD_LAYER);
        clouds->models[clouds->count] = model;
        clouds->hasAlpha[clouds->count] = hasAlpha;
        clouds->keys[clouds->count++] = entry.key;
    }
}

// Weights are looked up at draw time, as they can change while the key, and so the models, stay
// the same. A key no longer in the list gives 0, which hides the layer.
float WeightOf(const EnvClouds *clouds, int key) {
    for (const EnvWeight &entry : clouds->list)
        if (entry.key == key)
            return entry.weight;
    return 0;
}

// Makes a texture with one texel for every 2 x 2 terrain samples, whose alpha says how much of the
// layer shows above that ground.
HGrTexture BuildMask(ClientTerrain *terrain, float altitude, float band) {
    Rect2u rect;
    TerrainGetSampleRect(terrain, &rect);
    u32 width = rect.x1 - rect.x0, height = rect.y1 - rect.y0;
    const Coord2u dims = {width / 2, height / 2};
    // Textures are powers of two of at least 4 x 4; smaller terrains draw their layers unmasked.
    if (dims.x < 4 || dims.y < 4 || !MathIsPow2(dims.x) || !MathIsPow2(dims.y))
        return nullptr;
    u32 levels = ImgCalcLevelCount(&dims);
    void **bits = ImgMemAlloc(GR_FORMAT_ARGB8888, &dims, levels, nullptr);
    u32 *texels = (u32 *)bits[0];
    BlockGridIter iter;
    TerrainTileIterate(&iter, terrain, &rect);
    for (u32 y = 0; y < height; ++y)
        for (u32 x = 0; x < width; ++x) {
            // Takes the even samples. The bounds matter for odd sizes: 257 samples give 128
            // texels, and sample 256 would land on texel 128, one past the row.
            if (!(x & 1) && !(y & 1) && x / 2 < dims.x && y / 2 < dims.y) {
                float h;
                memcpy(&h, iter.cur, sizeof h);
                // Stored heights grow downwards, so the sign is turned to match cloudAltitude. An
                // alpha of 0.5 is stored as 127 in the top byte.
                float alpha = EnvCloudMaskAlpha(-h, altitude, band);
                // Sample rows and texel rows both run south from the map's north edge.
                texels[(y / 2) * dims.x + x / 2] =
                    (u32)(255 * alpha) << 24 | 0x00FFFFFF;
            }
            // Has to run for the skipped samples too, or the iterator would fall out of step with
            // x and y.
            BlockGridIterNext(&iter);
        }
    // The smaller levels are made from level 0, so this must follow the loop, and it works on
    // plain ARGB texels before all levels are compressed.
    GrImageBuildMips(bits, nullptr, GR_FORMAT_ARGB8888, dims, 1, levels, 0);
    void **dxt = ImgMemAlloc(GR_FORMAT_DXT5, &dims, levels, nullptr);
    GrImageConvert(dxt, nullptr, GR_FORMAT_DXT5, bits, nullptr, GR_FORMAT_ARGB8888, &dims, levels,
                   0);
    HGrTexture texture = GrTextureCreate(dxt, GR_FORMAT_DXT5, &dims, levels, 0);
    MemFree(dxt);
    MemFree(bits);
    return texture;
}

// A band of 0 leaves no height range to fade over, and it would make the divisor in
// EnvCloudMaskAlpha 0, so such a record gets no mask.
void AddMask(EnvElement *env, ClientTerrain *terrain, const EnvValues *v) {
    if (!(v->flags & ENV_FLAG_CLOUD_LAYER) || !v->cloudTexture || v->cloudBand == 0)
        return;
    EnvClouds *clouds = &env->clouds;
    // There is one mask per altitude: a later record at the same altitude shares the first one's
    // texture, and with it the first one's band.
    for (unsigned m = 0; m < clouds->maskCount; ++m)
        if (clouds->masks[m].altitude == v->cloudAltitude)
            return;
    // Records beyond the limit are logged and their layers draw without a mask.
    if (clouds->maskCount == ENV_MAX_CLOUD_MASKS) {
        LogMsg(LOG_TYPE_PERF, "Maps can have a maximum of %d cloud alpha textures.",
               (int)ENV_MAX_CLOUD_MASKS);
        return;
    }
    HGrTexture texture = BuildMask(terrain, v->cloudAltitude, v->cloudBand);
    if (texture)
        clouds->masks[clouds->maskCount++] = {v->cloudAltitude, texture};
}

}  // namespace

void EnvCloudDiscVertices(EnvSkyVertex out[ENV_DISC_VERTICES]) {
    out[0] = {0, 0, 0, 0xFFFFFFFF, 0, 0};
    for (unsigned k = 0; k < ENV_DISC_RINGS; ++k) {
        float f = (float)k / (ENV_DISC_RINGS - 1);
        // Opacity falls with the square of the radius: the middle ring (f = 0.5) gets 191 and the
        // outer ring 0, so the disc has no visible rim.
        u32 alpha = (u32)((1 - f * f) * 255);
        for (unsigned i = 0; i < ENV_SKY_PER_RING; ++i) {
            // The modulo gives vertex 23 the same angle as vertex 0, which closes the ring without
            // a rounding gap.
            float a = TWO_PI * (float)(i % (ENV_SKY_PER_RING - 1)) / (ENV_SKY_PER_RING - 1);
            float c = cosf(a), s = sinf(a);
            // The texture coordinates equal the position divided by DISC_SPAN, running from -0.5
            // to 0.5. EnvCloudRender relies on this when it adds the eye position divided by the
            // same span.
            out[1 + k * ENV_SKY_PER_RING + i] = {f * ENV_DISC_RADIUS * c, f * ENV_DISC_RADIUS * s,
                                                 0, alpha << 24 | 0x00FFFFFF, 0.5f * f * c,
                                                 0.5f * f * s};
        }
    }
}

// For altitude 1000 and band 0.1 the fade is 200 high and starts at 800: ground at 800 or lower
// gives 1, at 900 gives 0.5, and at 1000 or higher gives 0.
float EnvCloudMaskAlpha(float a, float cloudAltitude, float band) {
    float t = 2 * band * cloudAltitude;
    float edge = cloudAltitude - t;
    if (a <= edge)
        return 1;
    float alpha = 1 - (a - edge) / t;
    return alpha > 0 ? alpha : 0;
}

void EnvCloudBuildMasks(EnvElement *env, ClientTerrain *terrain) {
    // Only a client terrain keeps heights to read.
    if (!terrain || terrain->type != TERRAIN_TYPE_CLIENT)
        return;
    // The global record goes first, so it gets a mask slot before the locals and its band wins at
    // a shared altitude.
    AddMask(env, terrain, &env->global);
    for (EnvLocal *local : env->envArray)
        AddMask(env, terrain, &local->values);
}

void EnvCloudAdvance(EnvElement *env, float seconds) {
    EnvClouds *clouds = &env->clouds;
    // Refills the list with current weights on every call; the models are rebuilt only when the
    // returned key changes.
    i64 key = EnvSelectLayers(&clouds->list);
    if (key != clouds->key) {
        clouds->key = key;
        Rebuild(env);
    }
    float speed = 0;
    for (const EnvWeight &entry : clouds->list)
        speed += entry.weight * EnvValuesOfKey(env, entry.key)->cloudScrollSpeed;
    // One offset is shared by all layers and survives a rebuild, so the clouds do not jump when
    // the selection changes. A speed of 10 over 0.5 seconds with wind x = 1 adds 0.05.
    clouds->scrollX += speed * seconds * env->windDirection.x * 0.01f;
    clouds->scrollY += speed * seconds * env->windDirection.y * 0.01f;
}

void EnvCloudRender(EnvElement *env, const Coord3f *eye, TArray<HGrModel> *models) {
    EnvClouds *clouds = &env->clouds;
    const Rect2f &r = env->rect;
    float width = r.x1 - r.x0, height = r.y1 - r.y0;
    for (unsigned i = 0; i < clouds->count; ++i) {
        const EnvValues *v = EnvValuesOfKey(env, clouds->keys[i]);
        HGrModel model = clouds->models[i];
        // World z points down, so -eye->z is the camera's altitude. At 250 from the layer near is
        // 0.5, and from 500 on it is 1.
        float near = fabsf(-eye->z - v->cloudAltitude) / FADE_DISTANCE;
        near = near < 1 ? near : 1;
        // The distance factor is squared: near 0.5 with strength and weight 1 gives 63 of 255. The
        // clamp on the next line keeps a strength above 1 from overflowing the alpha byte.
        u32 alpha = (u32)(near * near * v->cloudStrength * WeightOf(clouds, clouds->keys[i]) * 255);
        alpha = alpha < 255 ? alpha : 255;
        // A layer the camera is in hides itself and every layer after it this frame.
        if (!alpha)
            break;

        float t = v->cloudTiling;
        // The push comes after the break above, so leaving the loop early keeps the transform
        // stack balanced.
        GrTransformPush(GR_TRANSFORM_TEXTURE);
        GrTransformSetIdentity(GR_TRANSFORM_TEXTURE);
        // Adding the eye's position keeps the pattern fixed to the world while the disc moves with
        // the camera. The offset is multiplied by t because it is in tiled units already.
        const Coord3f offset = {t * (eye->x / DISC_SPAN + clouds->scrollX),
                                t * (eye->y / DISC_SPAN + clouds->scrollY), 0};
        GrTransformTranslate(GR_TRANSFORM_TEXTURE, &offset);
        GrTransformScale(GR_TRANSFORM_TEXTURE, t);
        GrModelSetTexTransform(model, 0);
        if (clouds->hasAlpha[i] && width > 0 && height > 0) {
            GrTransformSetIdentity(GR_TRANSFORM_TEXTURE);
            // Places the mask over the map rectangle: an eye at the map's centre gives 0.5, 0.5,
            // and a disc point 1000 units east adds 1000 / width. The second axis is flipped
            // because texel row 0 is the north edge.
            const Coord3f at = {(eye->x - r.x0) / width, 1 - (eye->y - r.y0) / height, 0};
            const Coord3f scale = {DISC_SPAN / width, -DISC_SPAN / height, 1};
            GrTransformTranslate(GR_TRANSFORM_TEXTURE, &at);
            GrTransformScaleVec(GR_TRANSFORM_TEXTURE, &scale);
            GrModelSetTexTransform(model, 1);
        }
        GrTransformPop(GR_TRANSFORM_TEXTURE, 1);

        u32 color = alpha << 24 | 0x00FFFFFF;
        GrModelSetColor(model, &color);
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformSetIdentity(GR_TRANSFORM_WORLD);
        const Coord3f lift = {0, 0, -v->cloudAltitude};
        GrTransformTranslate(GR_TRANSFORM_WORLD, &lift);
        GrModelSetTransform(model, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        models->Add(model);
    }
}

// Leaves key as it is, so a later EnvCloudAdvance with the same selection would not rebuild the
// models.
void EnvCloudFree(EnvClouds *clouds) {
    FreeModels(clouds);
    for (unsigned m = 0; m < clouds->maskCount; ++m)
        EnvClose(clouds->masks[m].texture);
    clouds->maskCount = 0;
    EnvClose(clouds->disc);
}

void EnvCloudGetInfoForTest(EnvElement *env, EnvCloudInfo *out) {
    const EnvClouds *clouds = &env->clouds;
    *out = {};
    out->layers = clouds->count;
    out->masks = clouds->maskCount;
    // EnvCloudInfo has room for 5 altitudes and 2 alpha flags, so raising ENV_MAX_CLOUD_MASKS or
    // ENV_MAX_LAYERS beyond that means enlarging those arrays too.
    for (unsigned m = 0; m < clouds->maskCount; ++m)
        out->maskAltitudes[m] = clouds->masks[m].altitude;
    for (unsigned i = 0; i < clouds->count; ++i)
        out->hasAlpha[i] = clouds->hasAlpha[i];
    out->scroll[0] = clouds->scrollX;
    out->scroll[1] = clouds->scrollY;
}
