// Fireworks: a night sky over the map's global environment with rockets, bursts and flashes drawn
// as camera-facing sprites in four rows (one material each), a light for flashes and a looping
// sound. Emitters spawn on per-kind timers and only a few may live at once across the process.
#include <math.h>

#include <memory>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrEffect.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Environment/EnvInt.h"
#include "Engine/Map/Services/MapNames.h"
#include "Engine/Sound/Snd.h"

namespace {

// Must describe the same layout as SpriteVertex: position, colour and one texture coordinate pair,
// 24 bytes in all.
constexpr u32 SPRITE_FVF = GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORD0;
// Indexed by row, like the textures given to EnvStartFireworks.
constexpr unsigned BLEND_MODES[ENV_FIREWORKS_ROWS] = {4, 4, 7, 4};
// Four vertices a sprite and 16-bit indices.
constexpr unsigned MAX_SPRITES = 0xFFFF / 4;
constexpr unsigned MAX_EMITTERS = 20;  // a new emitter lives only while the count is below this

constexpr float PI = 3.14159265358979f;
constexpr float SKY_DISTANCE = 14036.0f;
constexpr u32 WHITE = 0xffffffff;

// Tunables shared by every show.
constexpr float FLASH_START_SIZE = 250, FLASH_END_SIZE = 5000, FLASH_LIFETIME = 0.6f;
constexpr float TRAIL_START_SIZE = 100, TRAIL_END_SIZE = 2000, TRAIL_LIFETIME = 2.0f;
// Particles per second, so a rocket drops one every 0.025 seconds.
constexpr float TRAIL_RATE = 40;
// The top byte is alpha, so a trail particle never gets more opaque than 48 of 255.
constexpr u32 TRAIL_COLOR = 0x30ffffff;
constexpr float ROCKET_FLIGHT = 1.0f;
constexpr float BURST_LIFETIME = 2.0f;
// Both counts include the flash carrier: a sphere has 99 visible particles and a ring 59.
constexpr unsigned SPHERE_PARTICLES = 100, RING_PARTICLES = 60;
constexpr float SPHERE_START_SIZE = 100, SPHERE_END_SIZE = 1000, SPHERE_SPEED = 2000;
constexpr float RING_START_SIZE = 100, RING_END_SIZE = 500;
constexpr float RING_SPEED_MIN = 1200, RING_SPEED_MAX = 2500;
constexpr float FLASH_INTENSITY = 2.0f;

// The first index is the show's colorSet, the second a random pick in BurstColor.
constexpr u32 COLORS[2][6] = {
    {0xff10f7ff, 0xff0096e9, 0xff00d3ff, 0xffee4500, 0xffc82900, 0xfff79e00},
    {0xff21875a, 0xff07ffe6, 0xff4cc83f, 0xff298906, 0xff2cb983, 0xffa36990},
};

// Spawn interval bounds of each emitter kind, in seconds.
constexpr float INTERVALS[ENV_FIREWORKS_KINDS][2] = {{1, 5}, {0.25f, 3}, {0.5f, 3}};

// Shared by all shows. Only NewEmitter and DeleteEmitter change it, so an emitter destroyed any
// other way would take up a place for good.
unsigned s_emitterCount = 0;

float Uniform(float lo, float hi) {
    return lo + GrEffectRandUnit() * (hi - lo);
}

Coord3f Add(Coord3f a, Coord3f b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Coord3f Scale(Coord3f a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
float Dot(Coord3f a, Coord3f b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Coord3f Cross(Coord3f a, Coord3f b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// The unit vector along a, or fallback when a is too short to have a direction.
Coord3f Normalized(Coord3f a, Coord3f fallback) {
    float len = sqrtf(Dot(a, a));
    return len > 1e-6f ? Scale(a, 1 / len) : fallback;
}

// Picks a point in the half of the sky where y is not positive. Up is negative z. The horizontal
// distance stays SKY_DISTANCE at every elevation, so the points lie on a cylinder, at heights from
// about 2738 to 13349.
Coord3f RandomSkyPoint() {
    float azimuth = Uniform(-PI, 0);
    float elevation = Uniform(PI / 16, 2 * PI / 5);
    return {SKY_DISTANCE * cosf(azimuth), SKY_DISTANCE * sinf(azimuth),
            -SKY_DISTANCE * sinf(elevation)};
}

// The result is not of unit length, so callers normalize it. Vectors shorter than 0.1 are replaced
// by straight up, because their direction would be poorly defined.
Coord3f RandomDirection() {
    Coord3f d = {GrEffectRandSigned(), GrEffectRandSigned(), GrEffectRandSigned()};
    return Dot(d, d) < 0.1f * 0.1f ? Coord3f{0, 0, -1} : d;
}

// fadeIn and hold are fractions of the lifetime, not seconds. Everything not passed in starts at
// zero: age, velocity, acceleration and the flash mark.
EnvFireworksParticle MakeParticle(Coord3f position, float lifetime, float startSize, float endSize,
                                  u32 color, float fadeIn, float hold) {
    EnvFireworksParticle p = {};
    p.position = position;
    p.lifetime = lifetime;
    p.startSize = startSize;
    p.endSize = endSize;
    p.color = color;
    p.fadeIn = fadeIn;
    p.hold = hold;
    return p;
}

struct Row {
    std::vector<EnvFireworksParticle> particles;
    // Set by AddParticle when a flash particle joins the row and cleared when one expires in
    // EnvFireworksUpdate.
    BOOL flashInUse = FALSE;
    HGrDynaset vertices = nullptr;
    HGrMaterial material = nullptr;
};

}  // namespace

// A rocket on its way to its burst, or a flash request that lasts a single update and uses neither
// start nor target.
struct EnvFireworksEmitter {
    unsigned kind;
    Coord3f start, target;
    float flight = 0;
    float trail = 0;  // seconds since the last trail particle
};

struct EnvFireworks {
    // Each row has its own vertices and material, and all rows are drawn through the one model.
    Row rows[ENV_FIREWORKS_ROWS];
    HGrModel model = nullptr;
    HGrLight light = nullptr;
    HSound sound = nullptr;
    BOOL colorSet = FALSE;
    // Seconds until the next spawn of each kind. They start at zero, so the first update tries to
    // spawn one of each.
    float timers[ENV_FIREWORKS_KINDS] = {};
    // Entries must be released and passed to DeleteEmitter, not simply erased, or s_emitterCount
    // stays too high.
    std::vector<std::unique_ptr<EnvFireworksEmitter>> emitters;
    // One bound for all rows, rebuilt from the living particles on each update.
    Coord3f boundMin = {}, boundMax = {};
};

namespace {

void AddParticle(EnvFireworks *show, unsigned row, const EnvFireworksParticle &p) {
    if (p.flash)
        show->rows[row].flashInUse = TRUE;
    show->rows[row].particles.push_back(p);
}

// A new emitter counts itself; it is kept only while the count stays below the limit.
EnvFireworksEmitter *NewEmitter(unsigned kind) {
    ++s_emitterCount;
    auto *e = new EnvFireworksEmitter{kind, {}, {}};
    if (kind != ENV_FIREWORKS_FLASH) {
        e->target = RandomSkyPoint();
        // The rocket starts at height zero directly below its target, so it climbs vertically.
        e->start = {e->target.x, e->target.y, 0};
    }
    return e;
}

void DeleteEmitter(EnvFireworksEmitter *e) {
    ASSERT(s_emitterCount > 0);
    --s_emitterCount;
    delete e;
}

BOOL Spawn(EnvFireworks *show, unsigned kind) {
    EnvFireworksEmitter *e = NewEmitter(kind);
    // The count already includes the new emitter. With 19 alive, the next one raises it to 20 and
    // is deleted again, so at most 19 live at once.
    if (s_emitterCount >= MAX_EMITTERS) {
        DeleteEmitter(e);
        return FALSE;
    }
    show->emitters.emplace_back(e);
    return TRUE;
}

u32 BurstColor(const EnvFireworks *show) {
    return COLORS[show->colorSet ? 1 : 0][GrEffectRand() % 6];
}

// The burst's last particle carries the flash: no velocity, no size.
EnvFireworksParticle FlashCarrier(Coord3f at, u32 color) {
    // With size zero the sprite covers nothing, but WriteSprites still lets it drive the light for
    // the two seconds of the burst.
    EnvFireworksParticle p = MakeParticle(at, BURST_LIFETIME, 0, 0, color, 0.1f, 0.3f);
    p.flash = TRUE;
    return p;
}

// Sends particles out from one point in a random plane at one shared speed, so they form a
// widening circle, with a white flash sprite at the centre.
void RingBurst(EnvFireworks *show, Coord3f at) {
    float speed = Uniform(RING_SPEED_MIN, RING_SPEED_MAX);
    AddParticle(show, 0,
                MakeParticle(at, FLASH_LIFETIME, FLASH_START_SIZE, Uniform(4000, 7500), WHITE,
                             Uniform(0.05f, 0.15f), Uniform(0, 0.6f)));
    Coord3f normal = Normalized(RandomDirection(), {0, 0, -1});
    u32 color = BurstColor(show);
    for (unsigned i = 0; i + 1 < RING_PARTICLES; ++i) {
        Coord3f d = Normalized(RandomDirection(), {0, 0, -1});
        // A direction almost along the normal leaves a very short in-plane part, so it is drawn
        // again once. Should the second draw be no better, the fallback below still gives a usable
        // direction.
        if (fabsf(Dot(d, normal)) >= 0.95f)
            d = Normalized(RandomDirection(), {0, 0, -1});
        // A direction along the normal has no in-plane part: any vector across the normal will do.
        Coord3f across = Add(d, Scale(normal, -Dot(d, normal)));
        // The cross product with the x axis lies in the ring's plane unless the normal is itself
        // along x; then the one with the y axis is used.
        Coord3f fallback =
            Normalized(Cross(normal, {1, 0, 0}), Normalized(Cross(normal, {0, 1, 0}), {1, 0, 0}));
        EnvFireworksParticle p =
            MakeParticle(at, BURST_LIFETIME, RING_START_SIZE, RING_END_SIZE, color, 0.1f, 0.3f);
        // Normalizing after the projection gives every particle the same speed, which keeps the
        // ring round.
        p.velocity = Scale(Normalized(across, fallback), speed);
        AddParticle(show, 0, p);
    }
    AddParticle(show, 0, FlashCarrier(at, color));
}

// All particles leave at the same speed in random directions and form a hollow shell, whose radius
// reaches 2000 * 2 = 4000 by the end of their life.
void SphereBurst(EnvFireworks *show, Coord3f at) {
    u32 color = BurstColor(show);
    for (unsigned i = 0; i + 1 < SPHERE_PARTICLES; ++i) {
        EnvFireworksParticle p = MakeParticle(at, BURST_LIFETIME, SPHERE_START_SIZE,
                                              SPHERE_END_SIZE, color, 0.1f, 0.3f);
        p.velocity = Scale(Normalized(RandomDirection(), {0, 0, -1}), SPHERE_SPEED);
        AddParticle(show, 1, p);
    }
    AddParticle(show, 1, FlashCarrier(at, color));
}

// Returns TRUE when the emitter is finished.
BOOL UpdateEmitter(EnvFireworks *show, EnvFireworksEmitter *e, float seconds) {
    if (e->kind == ENV_FIREWORKS_FLASH) {
        // A ring burst puts its flash carrier in row 0 as well, so a separate flash is dropped
        // while one of those is lit. The emitter finishes in either case.
        if (!show->rows[0].flashInUse) {
            EnvFireworksParticle p = MakeParticle(RandomSkyPoint(), FLASH_LIFETIME,
                                                  FLASH_START_SIZE, FLASH_END_SIZE, WHITE, 0.1f, 0);
            p.flash = TRUE;
            AddParticle(show, 0, p);
        }
        return TRUE;
    }
    e->flight += seconds;
    // Clamped so that a long frame cannot carry the rocket past its target; the burst then happens
    // exactly there.
    float k = fminf(e->flight / ROCKET_FLIGHT, 1);
    Coord3f at = Add(e->start, Scale(Add(e->target, Scale(e->start, -1)), k));
    e->trail += seconds;
    // The remainder carries over to the next frame, keeping the rate independent of frame time:
    // 0.06 seconds gives two particles and leaves 0.01. Those of one frame share the same
    // position.
    for (; e->trail >= 1 / TRAIL_RATE; e->trail -= 1 / TRAIL_RATE)
        AddParticle(show, 2, MakeParticle(at, TRAIL_LIFETIME, TRAIL_START_SIZE, TRAIL_END_SIZE,
                                          TRAIL_COLOR, 0.1f, 0.4f));
    if (e->flight <= ROCKET_FLIGHT)
        return FALSE;
    if (e->kind == ENV_FIREWORKS_RING)
        RingBurst(show, at);
    else
        SphereBurst(show, at);
    return TRUE;
}

// The bound holds whole sprites, not only their centres, so a large flash near the edge of the
// view is not culled.
void GrowBounds(EnvFireworks *show, const EnvFireworksParticle &particle, BOOL first) {
    // The larger of the two sizes covers the particle at any age, whichever way it grows.
    const float r = fmaxf(particle.startSize, particle.endSize) * 0.7072f;  // half a diagonal
    const Coord3f p = particle.position;
    const Coord3f lo = {p.x - r, p.y - r, p.z - r}, hi = {p.x + r, p.y + r, p.z + r};
    // The first particle of an update replaces the previous bound, which could otherwise only
    // grow.
    if (first) {
        show->boundMin = lo;
        show->boundMax = hi;
        return;
    }
    show->boundMin = {fminf(show->boundMin.x, lo.x), fminf(show->boundMin.y, lo.y),
                      fminf(show->boundMin.z, lo.z)};
    show->boundMax = {fmaxf(show->boundMax.x, hi.x), fmaxf(show->boundMax.y, hi.y),
                      fmaxf(show->boundMax.z, hi.z)};
}

float LifeFraction(const EnvFireworksParticle &p) {
    // A particle without a lifetime counts as finished, which also avoids a division by zero.
    return p.lifetime > 0 ? fminf(fmaxf(p.age / p.lifetime, 0), 1) : 1;
}

struct SpriteVertex {
    Coord3f position;
    u32 color;
    float u, v;
};
static_assert(sizeof(SpriteVertex) == 24);

// Expands each particle into a quad facing the camera. halfRight and halfUp are half the unit
// axes, so size is the full edge length. A flash particle also sets the show's light on the way.
void WriteSprites(EnvFireworks *show, Row *row, Coord3f halfRight, Coord3f halfUp) {
    unsigned count = (unsigned)row->particles.size();
    if (count > MAX_SPRITES)
        count = MAX_SPRITES;  // 16-bit indices; the excess is not drawn this frame
    auto *out = (SpriteVertex *)GrDynasetLockVertices(row->vertices, count * 4);
    for (unsigned i = 0; i < count; ++i) {
        const EnvFireworksParticle &p = row->particles[i];
        float t = LifeFraction(p);
        // Size runs linearly over the life: a trail particle at half its life measures 100 + 0.5 *
        // 1900 = 1050.
        float size = p.startSize + t * (p.endSize - p.startSize);
        float f = EnvFireworksFade(t, p.fadeIn, p.hold);
        u32 color = EnvFireworksSpriteColor(&p);
        Coord3f r = Scale(halfRight, size), u = Scale(halfUp, size);
        const Coord3f corners[4] = {Add(Add(p.position, Scale(r, -1)), u), Add(Add(p.position, r), u),
                                    Add(Add(p.position, r), Scale(u, -1)),
                                    Add(Add(p.position, Scale(r, -1)), Scale(u, -1))};
        const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (unsigned c = 0; c < 4; ++c)
            out[i * 4 + c] = {corners[c], color, uv[c][0], uv[c][1]};
        if (p.flash && show->light) {
            // The light shines from the flash towards the origin. There is one light per show, so
            // when several flashes are alive the last one written decides its direction and
            // colour.
            Coord3f dir = Normalized(Scale(p.position, -1), {0, 0, 1});
            const unsigned char rgb[3] = {(u8)(p.color >> 16), (u8)(p.color >> 8), (u8)p.color};
            GrLightSetDirection(show->light, &dir, FALSE);
            GrLightSetDiffuse(show->light, rgb, FLASH_INTENSITY * f);
            GrLightEnable(show->light);
        }
    }
    // The bound covers all rows, so it must be complete before the first row is written.
    GrDynasetUnlockVertices(row->vertices, &show->boundMin, &show->boundMax);
    u16 *indices = GrDynasetLockIndices(row->vertices, count * 6);
    for (unsigned i = 0; i < count; ++i) {
        // The highest index is 16382 * 4 + 3 = 65531, which still fits 16 bits thanks to the cap
        // on count.
        const u16 b = (u16)(i * 4);
        // Two triangles share the diagonal between corners 1 and 3.
        const u16 tri[6] = {b, (u16)(b + 1), (u16)(b + 3), (u16)(b + 3), (u16)(b + 1), (u16)(b + 2)};
        for (unsigned k = 0; k < 6; ++k)
            indices[i * 6 + k] = tri[k];
    }
    GrDynasetUnlockIndices(row->vertices);
}

void FreeShow(EnvFireworks *show) {
    // release() hands over ownership, so that DeleteEmitter can lower the shared count and the
    // unique_ptr does not delete a second time.
    for (auto &e : show->emitters)
        DeleteEmitter(e.release());
    show->emitters.clear();
    // The model goes first, since it was built from the rows' materials and vertices. Restoring
    // the environment's values is left to EnvStopFireworks.
    EnvClose(show->model);
    for (Row &row : show->rows) {
        EnvClose(row.material);
        EnvClose(row.vertices);
    }
    if (show->light)
        GrLightDisable(show->light);
    EnvClose(show->light);
    if (show->sound)
        SndStop(show->sound, 0);
    delete show;
}

}  // namespace

// Opacity at life fraction t: a rise over fadeIn, full during hold, then a linear fall to zero at
// t = 1. With 0.1 and 0.3, t = 0.05 gives 0.5, t = 0.2 gives 1 and t = 0.7 gives 1 - 0.3 / 0.6 =
// 0.5.
float EnvFireworksFade(float t, float fadeIn, float hold) {
    if (t < fadeIn && fadeIn != 0)
        return t / fadeIn;
    if (t < fadeIn + hold)
        return 1;
    float rest = 1 - (fadeIn + hold);
    // A particle that holds to its end has nothing left to fade over.
    if (rest <= 0)
        return t < 1 ? 1 : 0;
    return fminf(fmaxf(1 - (t - (fadeIn + hold)) / rest, 0), 1);
}

// direction must have unit length, because up takes its length from it and sprites would otherwise
// be stretched.
void EnvFireworksCameraBasis(const Coord3f *direction, Coord3f *right, Coord3f *up) {
    // A view straight up or down has no cross product with the vertical: keep a fixed basis.
    *right = Normalized(Cross(*direction, {0, 0, -1}), {1, 0, 0});
    *up = Cross(*direction, *right);
}

// Fades only the alpha byte and leaves the colour bits as they are. A trail alpha of 48 at a fade
// of 0.5 gives 24.
u32 EnvFireworksSpriteColor(const EnvFireworksParticle *p) {
    float f = EnvFireworksFade(LifeFraction(*p), p->fadeIn, p->hold);
    // Rounded, so a fade that lands a hair under 1 still gives full alpha.
    u32 alpha = (u32)((float)(p->color >> 24) * f + 0.5f);
    return (p->color & 0x00ffffff) | (alpha > 255 ? 255 : alpha) << 24;
}

// Returns FALSE and changes nothing when a show is already running. Otherwise it builds the
// drawing resources, saves the global values and overwrites some of them with a night. Local
// environments still blend over that night as EnvEvaluate weighs them.
BOOL EnvStartFireworks(EnvElement *env, const char16_t *const textures[ENV_FIREWORKS_ROWS],
                       const char16_t *skyTexture, const char16_t *sound, BOOL colorSet) {
    ASSERT(env);
    if (env->fireworks)
        return FALSE;
    auto *show = new EnvFireworks();
    show->colorSet = colorSet;
    for (unsigned i = 0; i < ENV_FIREWORKS_ROWS; ++i) {
        Row &row = show->rows[i];
        row.vertices = GrDynasetCreate(SPRITE_FVF, 0);
        HGrTexture texture =
            textures && textures[i] && *textures[i] ? GrTextureCreateFromFile(textures[i], 0) : nullptr;
        // A missing or empty texture name passes a null texture handle, so the row still gets its
        // material.
        row.material = GrMaterialCreate(1, &texture, &BLEND_MODES[i], nullptr, nullptr, nullptr, 0, 0);
        HandleCloseSafe(texture);
    }
    const unsigned char black[3] = {0, 0, 0};
    show->light = GrLightCreate(GR_LIGHT_DIRECTIONAL, black, 0);
    const Coord3f down = {0, 0, 1};
    GrLightSetDirection(show->light, &down, FALSE);
    // The light stays off until WriteSprites meets a flash particle.
    GrLightDisable(show->light);
    HGrGeoset geosets[ENV_FIREWORKS_ROWS];
    HGrMaterial materials[ENV_FIREWORKS_ROWS];
    for (unsigned i = 0; i < ENV_FIREWORKS_ROWS; ++i) {
        geosets[i] = (HGrGeoset)show->rows[i].vertices;
        materials[i] = show->rows[i].material;
    }
    show->model = GrModelCreate(ENV_FIREWORKS_ROWS, geosets, materials, nullptr, nullptr);
    // Particle positions are already in world space, so the model's transform is set under an
    // identity matrix. The push and pop leave the caller's world transform as it was.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(show->model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    if (sound && *sound)
        show->sound = SndPlay(sound, 1);
    env->fireworks = show;

    // The saved copy holds its own references to the names.
    env->fireworksSaved = env->global;
    // Has to happen before the cloud names below are released, since until then both structs share
    // the same references.
    EnvValuesIntern(&env->fireworksSaved);

    EnvValues *v = &env->global;
    // Fields not set here keep the map's own values during the show.
    v->bloom = 0.6f;
    v->fogColor[0] = v->fogColor[1] = v->fogColor[2] = 0;
    v->ambientColor[0] = 0x76, v->ambientColor[1] = 0x74, v->ambientColor[2] = 0x69;
    v->ambientIntensity = 0.2f;
    v->sunColor[0] = 0xff, v->sunColor[1] = 0x7f, v->sunColor[2] = 0x76;
    v->sunIntensity = 0.896094f;
    v->skyParam3 = 1.0f;
    v->sunSize = 0;
    MapNameRelease(v->cloudTexture1);
    v->cloudTexture1 = nullptr;
    MapNameRelease(v->cloudTexture2);
    v->cloudTexture2 = nullptr;

    if (env->sky) {
        // The cloud textures were just removed from the global values, so the layers built from
        // them are out of date.
        EnvSkyRebuildLayers(env->sky);
        EnvSkyLoadTexture(env->sky, skyTexture);
    }
    return TRUE;
}

void EnvStopFireworks(EnvElement *env) {
    ASSERT(env);
    if (env->fireworks) {
        FreeShow(env->fireworks);
        env->fireworks = nullptr;
        // The show's values give up their references first. The saved copy then moves back
        // together with its own, so nothing is interned again, and clearing the saved struct
        // leaves a single owner.
        EnvValuesRelease(&env->global);
        env->global = env->fireworksSaved;
        env->fireworksSaved = {};
    }
    // Runs even when no show was active.
    if (env->sky)
        EnvSkyRebuildLayers(env->sky);
}

// Works in a fixed order: spawn, advance the emitters, which may add particles, then age and move
// all particles, and finally write the sprites from the resulting positions and bound.
void EnvFireworksUpdate(EnvFireworks *show, float seconds, const Coord3f *target,
                        const Coord3f *direction) {
    (void)target;
    for (unsigned kind = 0; kind < ENV_FIREWORKS_KINDS; ++kind) {
        show->timers[kind] -= seconds;
        if (show->timers[kind] > 0)
            continue;
        float interval = Uniform(INTERVALS[kind][0], INTERVALS[kind][1]);
        // The timer is set afresh rather than added to, so a long frame spawns at most one emitter
        // of each kind. A spawn refused by the limit is not retried until the timer runs out
        // again.
        show->timers[kind] = GrEffectRandUnit() * interval;
        Spawn(show, kind);
    }

    Coord3f right, up;
    EnvFireworksCameraBasis(direction, &right, &up);

    auto &emitters = show->emitters;
    for (size_t i = 0; i < emitters.size();) {
        if (UpdateEmitter(show, emitters[i].get(), seconds)) {
            DeleteEmitter(emitters[i].release());
            // Erasing shifts the next emitter into slot i, so the index must not advance here.
            emitters.erase(emitters.begin() + (ptrdiff_t)i);
        } else {
            ++i;
        }
    }

    BOOL first = TRUE;
    for (Row &row : show->rows) {
        auto &ps = row.particles;
        // Runs backwards because a dead particle is overwritten by the last one. That one has
        // already been handled, so none is skipped or aged twice; the order within a row is not
        // kept.
        for (size_t i = ps.size(); i-- > 0;) {
            EnvFireworksParticle &p = ps[i];
            p.age += seconds;
            if (p.age > p.lifetime) {
                if (p.flash) {
                    row.flashInUse = FALSE;
                    if (show->light)
                        GrLightDisable(show->light);
                }
                p = ps.back();
                ps.pop_back();
                continue;
            }
            // Uses the velocity from before this step plus half the acceleration's gain, which is
            // exact for constant acceleration. The velocity must therefore be updated afterwards.
            p.position = Add(p.position,
                             Scale(Add(p.velocity, Scale(p.acceleration, 0.5f * seconds)), seconds));
            p.velocity = Add(p.velocity, Scale(p.acceleration, seconds));
            GrowBounds(show, p, first);
            first = FALSE;
        }
    }
    // A second loop, since every row is written with the bound of all rows together.
    for (Row &row : show->rows)
        WriteSprites(show, &row, Scale(right, 0.5f), Scale(up, 0.5f));
}

void EnvFireworksRender(EnvFireworks *show, TArray<HGrModel> *models) {
    if (show->model)
        models->Add(show->model);
}

// Unlike a direct call to EnvStopFireworks, this does not rebuild the sky layers when no show is
// running.
void EnvFireworksFree(EnvElement *env) {
    if (env->fireworks)
        EnvStopFireworks(env);
}

// ---- tests ---------------------------------------------------------------------------------------
BOOL EnvFireworksIsRunning(EnvElement *env) {
    return env->fireworks != nullptr;
}

// Counts the emitters of every show in the process, while EnvFireworksGetListedForTest counts
// those of one environment.
unsigned EnvFireworksGetEmitterCount() {
    return s_emitterCount;
}

BOOL EnvFireworksSpawnForTest(EnvElement *env, unsigned kind) {
    ASSERT(env->fireworks && kind < ENV_FIREWORKS_KINDS);
    return Spawn(env->fireworks, kind);
}

void EnvFireworksHoldTimersForTest(EnvElement *env) {
    // Puts the next timed spawn far out of reach, so only explicit spawns add emitters. A show
    // must be running.
    for (float &t : env->fireworks->timers)
        t = 1e9f;
}

unsigned EnvFireworksGetListedForTest(EnvElement *env) {
    return (unsigned)env->fireworks->emitters.size();
}

EnvFireworksParticle *EnvFireworksGetParticlesForTest(EnvElement *env, unsigned row,
                                                      unsigned *count) {
    ASSERT(env->fireworks && row < ENV_FIREWORKS_ROWS);
    auto &ps = env->fireworks->rows[row].particles;
    *count = (unsigned)ps.size();
    // Points into the row's own storage and goes stale once particles are added to the row or an
    // update removes some.
    return ps.data();
}

void EnvFireworksAddParticleForTest(EnvElement *env, unsigned row, const EnvFireworksParticle *p) {
    ASSERT(env->fireworks && row < ENV_FIREWORKS_ROWS);
    // Takes the normal path, so a flash particle also marks the row as in use.
    AddParticle(env->fireworks, row, *p);
}
