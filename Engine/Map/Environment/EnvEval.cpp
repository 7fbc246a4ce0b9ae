// The per-frame evaluation: the local environments at the camera blended with the global one, and
// what the blend drives (post effects, fog and haze, wind, lights, sky, clouds, water); tag fades.
#include <math.h>
#include <stddef.h>
#include <string.h>

#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Map/Environment/EnvInt.h"
#include "Engine/Map/Services/MapNames.h"
#include "Engine/Map/Services/MapProcs.h"
#include "Engine/Model/Model.h"
#include "Engine/Services/PostProc/PostProc.h"

namespace {

// The wind clock is shared by every map so gusts never restart.
float s_windClock = 0;

// Channels stay on the 0 to 255 scale, in the blue, green, red order of the byte arrays in
// EnvValues.
struct Color3 {
    double b, g, r;
};
struct Color4 {
    double b, g, r, a;
};

// Running sums of the blended components.
struct Blend {
    // Each field holds a sum of weight times value and means nothing until Resolve divides it by
    // the total weight. Texture names, the cloud layer and the water kind have no sum here:
    // EnvEvaluate takes those whole from one environment.
    double bloom, tintA, tintB;
    Color3 tint;
    Color3 fog;
    double fogStart, fogEnd, hazeA, hazeB;
    Color3 ambient;
    double ambientIntensity;
    Color3 sun;
    double sunIntensity;
    double sky1, sky2, sky3, cloudDirX, cloudDirY, sunSize;
    double wave, noise, perturbScale, perturbSpeed, patternScale, patternSpeed, fresnel;
    double specStrength, specSize;
    Color4 water, surface;
    double azimuth, elevation, gust, speed;
};

// Byte 0 is blue. A weight of 0.25 and a byte of 200 add 50 to the channel.
void Add3(Color3 *sum, double w, const u8 bgr[3]) {
    sum->b += w * bgr[0];
    sum->g += w * bgr[1];
    sum->r += w * bgr[2];
}

// Same sum for a packed colour, with blue in the low byte and alpha in the top one.
void Add4(Color4 *sum, double w, u32 bgra) {
    sum->b += w * (double)(bgra & 0xff);
    sum->g += w * (double)(bgra >> 8 & 0xff);
    sum->r += w * (double)(bgra >> 16 & 0xff);
    sum->a += w * (double)(bgra >> 24);
}

// Adds one environment with weight w. Each group of fields comes from e when its flag is set and
// from the global values g otherwise, so every field receives the full w and one total serves them
// all. A new blended field needs a line here, one in Resolve and a member in Blend.
void Accumulate(Blend *s, double w, const EnvValues *e, const EnvValues *g) {
    const EnvValues *c = e->flags & ENV_FLAG_POST ? e : g;
    s->bloom += w * c->bloom;
    s->tintA += w * c->tintA;
    s->tintB += w * c->tintB;
    Add3(&s->tint, w, c->tintColor);
    c = e->flags & ENV_FLAG_FOG ? e : g;
    Add3(&s->fog, w, c->fogColor);
    s->fogStart += w * c->fogStart;
    s->fogEnd += w * c->fogEnd;
    s->hazeA += w * c->hazeA;
    s->hazeB += w * c->hazeB;
    c = e->flags & ENV_FLAG_LIGHTING ? e : g;
    Add3(&s->ambient, w, c->ambientColor);
    s->ambientIntensity += w * c->ambientIntensity;
    Add3(&s->sun, w, c->sunColor);
    s->sunIntensity += w * c->sunIntensity;
    c = e->flags & ENV_FLAG_SKY ? e : g;
    s->sky1 += w * c->skyParam1;
    s->sky2 += w * c->skyParam2;
    s->sky3 += w * c->skyParam3;
    s->cloudDirX += w * c->cloudDirX;
    s->cloudDirY += w * c->cloudDirY;
    s->sunSize += w * c->sunSize;
    c = e->flags & ENV_FLAG_WATER ? e : g;
    s->wave += w * c->waveAmplitude;
    s->noise += w * c->noiseScale;
    s->perturbScale += w * c->perturbScale;
    s->perturbSpeed += w * c->perturbSpeed;
    s->patternScale += w * c->patternScale;
    s->patternSpeed += w * c->patternSpeed;
    s->fresnel += w * c->fresnel;
    s->specStrength += w * c->specularStrength;
    s->specSize += w * c->specularSize;
    Add4(&s->water, w, c->waterColor);
    Add4(&s->surface, w, c->surfaceColor);
    c = e->flags & ENV_FLAG_WIND ? e : g;
    s->azimuth += w * c->windAzimuth;
    s->elevation += w * c->windElevation;
    s->gust += w * c->windGust;
    s->speed += w * c->windSpeed;
}

// Rounds to nearest, so 127.5 becomes 128. The caller must keep v below 255.5, or the result no
// longer fits a byte.
u8 Byte(double v) {
    return (u8)floor(v + 0.5);
}

// Turns the weighted sums back into a colour. An average of byte values cannot pass 255, so a
// failing assert points to a total that does not match the sums.
void Bytes3(Color3 color, double total, u8 out[3]) {
    color = {color.b / total, color.g / total, color.r / total};
    ASSERT(color.r < 255.5);
    ASSERT(color.g < 255.5);
    ASSERT(color.b < 255.5);
    out[0] = Byte(color.b);
    out[1] = Byte(color.g);
    out[2] = Byte(color.r);
}

u32 Bytes4(Color4 color, double total) {
    color = {color.b / total, color.g / total, color.r / total, color.a / total};
    ASSERT(color.r < 255.5);
    ASSERT(color.g < 255.5);
    ASSERT(color.b < 255.5);
    ASSERT(color.a < 255.5);
    return (u32)Byte(color.b) | (u32)Byte(color.g) << 8 | (u32)Byte(color.r) << 16 |
           (u32)Byte(color.a) << 24;
}

// The blend written into the values.
void Resolve(const Blend &s, double total, EnvValues *v) {
    // total must be the sum of the weights passed to Accumulate and must not be zero. Fields
    // without a line here keep whatever the caller put in v.
    v->bloom = (float)(s.bloom / total);
    v->tintA = (float)(s.tintA / total);
    v->tintB = (float)(s.tintB / total);
    Bytes3(s.tint, total, v->tintColor);
    Bytes3(s.fog, total, v->fogColor);
    v->fogStart = (float)(s.fogStart / total);
    v->fogEnd = (float)(s.fogEnd / total);
    v->hazeA = (float)(s.hazeA / total);
    v->hazeB = (float)(s.hazeB / total);
    Bytes3(s.ambient, total, v->ambientColor);
    v->ambientIntensity = (float)(s.ambientIntensity / total);
    Bytes3(s.sun, total, v->sunColor);
    v->sunIntensity = (float)(s.sunIntensity / total);
    v->skyParam1 = (float)(s.sky1 / total);
    v->skyParam2 = (float)(s.sky2 / total);
    v->skyParam3 = (float)(s.sky3 / total);
    v->cloudDirX = (float)(s.cloudDirX / total);
    v->cloudDirY = (float)(s.cloudDirY / total);
    v->sunSize = (float)(s.sunSize / total);
    v->waveAmplitude = (float)(s.wave / total);
    v->noiseScale = (float)(s.noise / total);
    v->perturbScale = (float)(s.perturbScale / total);
    v->perturbSpeed = (float)(s.perturbSpeed / total);
    v->patternScale = (float)(s.patternScale / total);
    v->patternSpeed = (float)(s.patternSpeed / total);
    v->fresnel = (float)(s.fresnel / total);
    v->specularStrength = (float)(s.specStrength / total);
    v->specularSize = (float)(s.specSize / total);
    v->waterColor = Bytes4(s.water, total);
    v->surfaceColor = Bytes4(s.surface, total);
    v->windAzimuth = (float)(s.azimuth / total);
    v->windElevation = (float)(s.elevation / total);
    v->windGust = (float)(s.gust / total);
    v->windSpeed = (float)(s.speed / total);
}

// Keeps one entry per key, so several environments that fall back to the global one share a single
// entry under key -1.
void AddWeight(TArray<EnvWeight> *list, int key, float w) {
    for (EnvWeight &entry : *list) {
        if (entry.key == key) {
            entry.weight += w;
            return;
        }
    }
    list->Add({key, w});
}

// Squared distance from p to the segment a-b.
double SegmentDistSq(double px, double py, const PolygonPoint &a, const PolygonPoint &b) {
    double dx = (double)b.x - a.x, dy = (double)b.y - a.y;
    double len = dx * dx + dy * dy;
    // Projects p onto the line as a fraction of the segment; the clamp below then turns points
    // beyond either end into the distance to that end. A zero-length segment uses t = 0, the
    // distance to a, and avoids dividing by zero.
    double t = len > 0 ? ((px - a.x) * dx + (py - a.y) * dy) / len : 0;
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    double ex = a.x + t * dx - px, ey = a.y + t * dy - py;
    return ex * ex + ey * ey;
}

void SetFog(EnvElement *env, const EnvValues *v, float scale) {
    if (!GrDeviceExists())
        return;
    // Packs the blue, green, red bytes into an opaque ARGB value.
    u32 argb = 0xFF000000u | (u32)v->fogColor[2] << 16 | (u32)v->fogColor[1] << 8 | v->fogColor[0];
    // Only the far end follows the detail scale, which is why EnvUpdate calls this again when the
    // scale changes even if the fog values did not.
    GrDeviceSetFog(nullptr, &argb, v->fogStart, v->fogEnd * scale);
    (void)env;
}

// Derives the wind vector from the angles and the shared clock. A wind without gusts depends on
// its values alone, so it is skipped while they stay the same; a gusty one moves with the clock
// and has to be recomputed every frame.
void UpdateWind(EnvElement *env, const EnvValues *prev, const EnvValues *v, float seconds) {
    // The first frame of a map always sets its wind, calm or not.
    if (env->windSet && v->windGust == 0 && v->windAzimuth == prev->windAzimuth &&
        v->windElevation == prev->windElevation && v->windGust == prev->windGust &&
        v->windSpeed == prev->windSpeed)
        return;
    env->windSet = TRUE;
    // The clock advances only on frames that get past the early return, so it stands still during
    // a steady calm.
    s_windClock += seconds;
    // The angles are in radians: azimuth turns in the x-y plane and elevation tilts the unit
    // vector along z.
    float ce = cosf(v->windElevation);
    Coord3f d = {cosf(v->windAzimuth) * ce, sinf(v->windAzimuth) * ce, sinf(v->windElevation)};
    env->windDirection = d;
    float t = s_windClock, g = v->windGust;
    // Two sines of different frequency, scaled to unit length together, give a horizontal
    // direction that keeps swinging. The test on len covers the instant when both are zero.
    float s1 = sinf(3.223f * t + 0.1243123f), s2 = sinf(2.223f * t);
    float len = sqrtf(s1 * s1 + s2 * s2);
    float n = len > 0 ? 1 / len : 0;
    // Moves from the base direction towards the swinging one by the gust value: 0 leaves d
    // unchanged, 1 gives the purely horizontal gust direction.
    Coord3f w = {d.x + g * (n * s2 - d.x), d.y + g * (n * s1 - d.y), d.z * (1 - g)};
    // The mix above is generally shorter than a unit vector, so it is rescaled until its length
    // equals windSpeed. A mix that cancels to zero gives no wind instead of a division by zero.
    float wl = sqrtf(w.x * w.x + w.y * w.y + w.z * w.z);
    float k = wl > 0 ? v->windSpeed / wl : 0;
    Coord3f wind = {w.x * k, w.y * k, w.z * k};
    ModelSetWind(&wind);
}

// Hands a changed water texture name over, keeping a reference to what the water was given.
void HandWaterName(MapWater *water, const char16_t **held, const char16_t *name,
                   void (*hand)(MapWater *, const char16_t *)) {
    // Names are compared by pointer, not by text, so an unchanged pointer costs nothing per frame.
    if (*held == name)
        return;
    const char16_t *old = *held;
    *held = name ? MapNameIntern(name) : nullptr;
    // The old reference is dropped only after the new one is taken, so a name common to both is
    // held throughout.
    MapNameRelease(old);
    hand(water, name ? name : u"");
}

// Returns the first tag with this id, or null; the pointer leads into env->tags.
EnvTag *FindTag(EnvElement *env, u32 tagId) {
    for (EnvTag &tag : env->tags)
        if (tag.tagId == tagId)
            return &tag;
    return nullptr;
}

}  // namespace

float EnvGetWindClockForTest() {
    return s_windClock;
}

// Resolves the keys stored by AddWeight: negative means the global environment, anything else is
// an index into envArray, which is not range-checked here.
const EnvValues *EnvValuesOfKey(const EnvElement *env, int key) {
    return key < 0 ? &env->global : &env->envArray[(unsigned)key]->values;
}

// Gives a weight from 0 to 1. Without points the environment is a circle with a falloff between
// two radii; with points it is a polygon whose innerRadiusSq serves as the squared width of the
// border where the weight rises.
double EnvWeightAt(const EnvLocal *local, float x, float y) {
    // In double: squared distances of far-apart points lose the weight's low digits in float.
    const EnvValues &v = local->values;
    if (local->points.Count() == 0) {
        double dx = (double)x - v.centerX, dy = (double)y - v.centerY;
        double d2 = dx * dx + dy * dy;
        if (d2 > v.outerRadiusSq)
            return 0;
        // Equal radii weigh 1 up to the edge instead of 0 / 0 there.
        if (d2 < v.innerRadiusSq || v.outerRadiusSq <= v.innerRadiusSq)
            return 1;
        // Linear in the squared distance, not in the distance. With squared radii of 100 and 400,
        // a squared distance of 250 weighs 150 / 300 = 0.5.
        return ((double)v.outerRadiusSq - d2) / ((double)v.outerRadiusSq - v.innerRadiusSq);
    }
    const float point[2] = {x, y};
    if (!PointInPolygon(point, &local->points))
        return 0;
    // No border means full weight right up to the edge, and the division below never sees a zero.
    if (v.innerRadiusSq == 0)
        return 1;
    const TArray<PolygonPoint> &p = local->points;
    double best = INFINITY;
    for (unsigned i = 0, n = p.Count(); i < n; ++i) {
        // The modulo joins the last point to the first, closing the polygon.
        double d = SegmentDistSq(x, y, p[i], p[(i + 1) % n]);
        best = d < best ? d : best;
    }
    // The weight is 0 on the edge and reaches 1 at the border's depth: with innerRadiusSq 100, a
    // point 5 units inside weighs 25 / 100 = 0.25.
    double w = best / v.innerRadiusSq;
    return w < 1 ? w : 1;
}

// Writes the blended values to out and, as a side effect, rebuilds the weight lists for clouds and
// sky in env. It leaves env->evaluated alone, which EnvUpdate still needs as the previous frame.
void EnvEvaluate(EnvElement *env, float x, float y, EnvValues *out) {
    env->clouds.list.SetCountFewer(0);
    env->skyList.SetCountFewer(0);
    // A small box at the position selects the partition cells. What it finds are only candidates;
    // EnvWeightAt decides whether the point is really inside.
    const float box[4] = {x, y, x + 16, y + 16};
    u32 cells[4];
    PartitionGetCellRect(&env->partition, cells, box);
    PartitionQuery(&env->partition, cells);
    env->found.SetCountFewer(0);
    PartitionCollectObjects(&env->partition, &env->found);

    const EnvValues *g = &env->global;
    // Sums in double: components of either sign may cancel.
    Blend sums = {};
    double total = 0;
    const EnvLocal *largest[3] = {};  // cloud layer, sky, water
    double largestWeight[3] = {};
    const u32 pickFlags[3] = {ENV_FLAG_CLOUD_LAYER, ENV_FLAG_SKY, ENV_FLAG_WATER};
    for (void *object : env->found) {
        const EnvLocal *local = (const EnvLocal *)object;
        // Environments whose tag marks them as templates take no part in the blend.
        if (local->tag && local->tag->isTemplate)
            continue;
        double w = EnvWeightAt(local, x, y);
        // Written as a negation so that a NaN weight is dropped too.
        if (!(w > 0))
            continue;
        const EnvValues *e = &local->values;
        total += w;
        // An environment without its own cloud layer or sky passes its weight to the global entry,
        // so each list adds up to the same total as the sums.
        AddWeight(&env->clouds.list, e->flags & ENV_FLAG_CLOUD_LAYER ? (int)local->index : -1,
                  (float)w);
        AddWeight(&env->skyList, e->flags & ENV_FLAG_SKY ? (int)local->index : -1, (float)w);
        for (unsigned k = 0; k < 3; ++k) {
            // The strict comparison keeps the first one found when weights tie. Any weight above
            // zero can win, even where the global environment has the larger share.
            if ((e->flags & pickFlags[k]) && w > largestWeight[k]) {
                largest[k] = local;
                largestWeight[k] = w;
            }
        }
        Accumulate(&sums, w, e, g);
    }
    // The global environment fills whatever the locals leave short of 1: weights 0.3 and 0.2 leave
    // it 0.5.
    if (total < 1) {
        double w = 1 - total;
        // Passing g twice makes the flags irrelevant, since both choices give the global values.
        Accumulate(&sums, w, g, g);
        AddWeight(&env->clouds.list, -1, (float)w);
        AddWeight(&env->skyList, -1, (float)w);
        total = 1;
    } else {
        // Overlapping locals are scaled down to a sum of 1: weights 1 and 0.5 become about 0.67
        // and 0.33. The total is at least 1 here, so the division is sound.
        for (EnvWeight &entry : env->clouds.list)
            entry.weight = (float)(entry.weight / total);
        for (EnvWeight &entry : env->skyList)
            entry.weight = (float)(entry.weight / total);
    }

    // Starting from the global values supplies everything that is not blended. Texture names are
    // copied as plain pointers with no reference taken.
    EnvValues v = *g;
    Resolve(sums, total, &v);
    // The cloud settings belong together and a texture cannot be averaged, so the heaviest local
    // with a cloud layer supplies the whole set.
    if (largest[0]) {
        const EnvValues *c = &largest[0]->values;
        v.cloudStrength = c->cloudStrength;
        v.cloudBand = c->cloudBand;
        v.cloudAltitude = c->cloudAltitude;
        v.cloudTiling = c->cloudTiling;
        v.cloudScrollSpeed = c->cloudScrollSpeed;
        v.cloudTexture = c->cloudTexture;
    }
    if (largest[1])
        v.sunTexture = largest[1]->values.sunTexture;
    if (largest[2]) {
        const EnvValues *c = &largest[2]->values;
        v.waterKind = c->waterKind;
        v.waterFlags = c->waterFlags;
        v.waterAltitude = c->waterAltitude;
        // A local water without a texture of its own falls back to the global name, unlike the sun
        // texture above, which is taken even when null.
        v.waterPatternTexture = c->waterPatternTexture ? c->waterPatternTexture
                                                       : g->waterPatternTexture;
        v.waterPerturbTexture = c->waterPerturbTexture ? c->waterPerturbTexture
                                                       : g->waterPerturbTexture;
    }
    *out = v;
}

void EnvUpdate(EnvElement *env, MapWater *water, float seconds, const Coord3f *target,
               const Coord3f *direction) {
    ASSERT(env);
    if (env->fireworks)
        EnvFireworksUpdate(env->fireworks, seconds, target, direction);
    // Copied before evaluation, because fog, haze, wind and lights below all compare the new
    // values with the last frame's.
    const EnvValues prev = env->evaluated;
    EnvValues v;
    EnvEvaluate(env, target->x, target->y, &v);

    PostProcSetBloom(v.bloom, FALSE);
    PostProcSetTintBase(v.tintB, v.tintColor, v.tintA);
    PostProcUpdate(seconds);

    float scale = EnvGetDetailScale();
    // Fog goes to the device only when a value or the detail scale has changed.
    if (memcmp(v.fogColor, prev.fogColor, 3) || v.fogStart != prev.fogStart ||
        v.fogEnd != prev.fogEnd || scale != env->fogScale)
        SetFog(env, &v, scale);
    if ((v.hazeA != prev.hazeA || v.hazeB != prev.hazeB) && GrDeviceExists())
        GrDeviceSetHaze(nullptr, -v.hazeA, -v.hazeB);

    UpdateWind(env, &prev, &v, seconds);

    // Clouds, lights and sky.
    env->evaluated = v;
    // env->evaluated is already replaced at this point, so calls that receive env find this
    // frame's values in it; prev keeps the old ones.
    EnvCloudAdvance(env, seconds);
    EnvLighting previous, lighting;
    EnvLightingOf(&prev, &previous);
    EnvLightingOf(&v, &lighting);
    EnvLightUpdate(&env->lights, direction, &previous, &lighting);
    if (env->sky)
        EnvSkyUpdate(env->sky, seconds, env, &v);

    // Water.
    HandWaterName(water, &env->waterPattern, v.waterPatternTexture, MsMapWaterSetPatternFile);
    HandWaterName(water, &env->waterPerturb, v.waterPerturbTexture, MsMapWaterSetPerturbationFile);
    u8 light[3];
    for (unsigned i = 0; i < 3; ++i) {
        // The water's light is the sun colour times its intensity, clamped before the cast: 200 at
        // 0.9 gives 180, while 200 at 1.5 would be 300 and becomes 255.
        float c = v.sunColor[i] * v.sunIntensity;
        light[i] = c >= 255 ? 255 : c <= 0 ? 0 : (u8)c;
    }
    int needs = 0;
    // Comes after EnvLightUpdate because it passes on the sun direction kept in env->lights.
    MsMapWaterUpdate(water, seconds, target, &env->lights.sunDirection, light, &v, &needs);
    env->needsReflection = needs != 0;

    env->fogScale = scale;
}

// The held names are overwritten without being released, so names held for an earlier water must
// first go through EnvReleaseWaterNames.
void EnvAttachWater(EnvElement *env, MapWater *water) {
    env->waterPattern = env->waterPerturb = nullptr;
    // A null name is skipped here, whereas HandWaterName would hand over an empty string when a
    // held name turns null.
    if (env->global.waterPatternTexture)
        HandWaterName(water, &env->waterPattern, env->global.waterPatternTexture,
                      MsMapWaterSetPatternFile);
    if (env->global.waterPerturbTexture)
        HandWaterName(water, &env->waterPerturb, env->global.waterPerturbTexture,
                      MsMapWaterSetPerturbationFile);
}

void EnvReleaseWaterNames(EnvElement *env) {
    MapNameRelease(env->waterPattern);
    MapNameRelease(env->waterPerturb);
    // Cleared so that a later comparison or release cannot meet a pointer whose reference is gone.
    env->waterPattern = env->waterPerturb = nullptr;
}

// Copies the values of the environment tagged toTag over those of the one tagged fromTag, or over
// the global ones if fromTag is unknown. The duration is ignored: the change applies at once and
// shows at the next EnvUpdate.
void EnvFade(EnvElement *env, u32 fromTag, u32 toTag, float) {
    ASSERT(env);
    EnvTag *to = FindTag(env, toTag);
    if (!to) {
        LogMsg(LOG_TYPE_ERROR, "EnvFade() could not find tagged environment %u", toTag);
        return;
    }
    // ENV_GLOBAL_INDEX is no position in envArray, so it has to be ruled out before the index is
    // used below.
    if (to->envIndex == ENV_GLOBAL_INDEX) {
        LogMsg(LOG_TYPE_ERROR, "EnvFade() cannot take tagged environment %u: it is the global one",
               toTag);
        return;
    }
    EnvTag *from = FindTag(env, fromTag);
    if (from != to) {
        EnvValues *target = !from || from->envIndex == ENV_GLOBAL_INDEX
                                ? &env->global
                                : &env->envArray[from->envIndex]->values;
        EnvValues source = env->envArray[to->envIndex]->values;
        // The copy takes its own references before the target's are released, so names used by
        // both survive.
        EnvValuesIntern(&source);
        EnvValuesRelease(target);
        // Only cloudStrength and the fields after it are replaced; those ahead of it keep the
        // target's values. The field order of EnvValues therefore matters: a name released above
        // must lie in the copied part, or a stale pointer would remain.
        const size_t first = offsetof(EnvValues, cloudStrength);
        memcpy((u8 *)target + first, (const u8 *)&source + first, sizeof(EnvValues) - first);
    }
    // Makes the clouds rebuild from the new values, even when both tags are the same and nothing
    // was copied.
    env->clouds.key = ENV_KEY_REBUILD;
    if (env->sky)
        EnvSkyRebuildLayers(env->sky);
}
