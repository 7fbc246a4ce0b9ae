/*
 * Draws trails as ribbons. Each emitter keeps a ring of drops, oldest first, and a drop is a pair
 * of points with velocities and a remaining life. Emit ages the ring, adds drops at even intervals
 * along a curve through the recent positions and ends with a live head at the current one.
 * GetIndexCount and OutputVertices turn neighbouring drops into quads, and m_totalSegments, the
 * drop count over all emitters, fixes the vertex count, so no emit may come between sizing the
 * buffers and filling them. Emit updates only its emitter's box; GrStreakUpdateBounds passes the
 * merged box on.
 */
#include "Engine/Gr/GrStreak.h"

#include <math.h>

#include <limits>

#include "Base/Os/Mem.h"
#include "Base/Rtl/Prop.h"

namespace {

constexpr unsigned EMITTER_GROWTH = 64;
constexpr u32 RING_SPARE = 3;
// Two vertices a drop, every one with a 16-bit index.
constexpr u32 MAX_DROPS = GR_EFFECT_MAX_VERTICES / 2;
constexpr float INF = std::numeric_limits<float>::infinity();

// The box starts with its minimum at +infinity and its maximum at -infinity, so the first point
// sets both corners.
void Widen(CIGrStreak::Emitter *e, const Coord3f &p) {
    e->boxMin = {fminf(e->boxMin.x, p.x), fminf(e->boxMin.y, p.y), fminf(e->boxMin.z, p.z)};
    e->boxMax = {fmaxf(e->boxMax.x, p.x), fmaxf(e->boxMax.y, p.y), fmaxf(e->boxMax.z, p.z)};
}

// From p1 at s = 0 to p2 at s = 1, bending with the earlier point p0.
Coord3f Blend(float s, const Coord3f &p0, const Coord3f &p1, const Coord3f &p2) {
    // The three weights add up to 1 for any s. At s = 0.5, w is 0.15625 and the weights are
    // -0.09375 for p0, 0.6875 for p1 and 0.40625 for p2.
    const float w = 0.75f * s * s - 0.25f * s * s * s;
    return GrEffectAdd(GrEffectAdd(GrEffectScale(p1, 1.0f - 2.0f * w),
                                   GrEffectScale(p0, w - s * 0.5f)),
                       GrEffectScale(p2, w + s * 0.5f));
}

// The ring must not be empty, as count is unsigned and would wrap.
void DropOldest(CIGrStreak::Emitter *e) {
    e->oldest = (e->oldest + 1) % e->capacity;
    e->count--;
}

// The caller must leave a free slot, or the write lands on the oldest drop. With capacity 5,
// oldest 3 and 4 drops held, the new one goes to slot 7 % 5 = 2.
void Append(CIGrStreak::Emitter *e, const CIGrStreak::Drop &drop) {
    e->ring[(e->oldest + e->count) % e->capacity] = drop;
    e->count++;
}

CIGrStreak::Emitter *EmitterAt(CIGrStreak *ptr, unsigned emitter) {
    const auto &m_emitters = ptr->m_emitters;
    ASSERT(emitter < m_emitters.Count());
    return m_emitters[emitter];
}

}  // namespace

CIGrStreak::CIGrStreak(unsigned transformIndex) : CIGrDynaset(1, nullptr, 1, &transformIndex) {
    m_emitters.SetGrowStep(EMITTER_GROWTH);
}

CIGrStreak::~CIGrStreak() {
    for (Emitter *e : m_emitters) {
        // The ring came from ALLOC and the emitter from new, so each is released its own way.
        MemFree(e->ring);
        delete e;
    }
}

u32 CIGrStreak::GetIndexCount() {
    u32 count = 0;
    // n drops make n - 1 quads of six indices, so 5 drops need 24. The test for 0 keeps the
    // unsigned subtraction from wrapping.
    for (const Emitter *e : m_emitters)
        if (e->count)
            count += 6 * (e->count - 1);
    return count;
}

void CIGrStreak::Emit(Emitter *e, float dt, const Coord3f &a, const Coord3f &velocityA,
                      const Coord3f &b, const Coord3f &velocityB) {
    // Taken before any drop is removed, because m_totalSegments still includes this number.
    const u32 before = e->count;
    e->boxMin = {INF, INF, INF};
    e->boxMax = {-INF, -INF, -INF};
    // With no history yet, both earlier positions start at the current one, so the curve does not
    // reach back to some unrelated point.
    if (e->firstEmit) {
        e->prevA = e->earlierA = a;
        e->prevB = e->earlierB = b;
        e->firstEmit = FALSE;
    }
    // The live head of the last emit is replaced.
    if (e->count > 1)
        e->count--;
    // The distance that point a moved stands in for time from here on, which makes lifetime and
    // period lengths. An emitter at rest then neither ages nor drops anything.
    if (e->flags & GR_STREAK_BY_DISTANCE) {
        const Coord3f moved = GrEffectSub(a, e->prevA);
        dt = sqrtf(GrEffectDot(moved, moved));
    }

    // The last expiring drop stays as the tail end of the trail.
    const float f = dt / e->lifetime;
    // Looks at the second-oldest drop: the oldest goes only when its successor has expired too, so
    // the ribbon shortens without a gap at its end.
    while (e->count > 1 && e->At(1).life <= f)
        DropOldest(e);
    for (u32 i = 0; i < e->count; i++) {
        Drop &drop = e->At(i);
        // The kept tail drop may be past its life; stopping at 0 keeps its alpha from going
        // negative.
        drop.life = drop.life - f > 0 ? drop.life - f : 0;
        drop.a = GrEffectAdd(drop.a, GrEffectScale(drop.velocityA, dt));
        drop.b = GrEffectAdd(drop.b, GrEffectScale(drop.velocityB, dt));
        Widen(e, drop.a);
        Widen(e, drop.b);
    }

    // Drops this emitter may hold, its live head included: its ring, and what the streak's other
    // emitters leave of the vertices 16-bit indices can reach.
    const u32 others = m_totalSegments - before;
    const u32 left = MAX_DROPS - others;
    const u32 limit = e->capacity < left ? e->capacity : left;
    // Keeps one place free for the head that is appended at the end.
    while (e->count && e->count + 1 > limit)
        DropOldest(e);

    e->time += dt;
    // Removes whole periods whose drops would already be dead, leaving time within half a period
    // of lifetime. With lifetime 1, period 0.25 and time 3.1, 8 periods go and 1.1 remains.
    if (e->time > e->lifetime) {
        double n = nearbyint(((double)e->time - e->lifetime) / e->period);
        e->time = (float)(e->time - n * e->period);
    }
    // Drops that could not be kept are skipped, the newest kept: this bounds the work of a tiny
    // period too.
    if (e->time >= e->period) {
        double wanted = floor((double)e->time / e->period);
        // New drops replace the oldest ones once the ring is full.
        double room = limit ? (double)(limit - 1) : 0.0;
        if (wanted > room) {
            // The skipped periods still count in totalTime, so the stamps of later drops stay in
            // step. With a limit of 8 and 10 drops wanted, 3 periods are skipped and 7 drops are
            // made.
            double skip = (wanted - room) * e->period;
            e->time = (float)(e->time - skip);
            e->totalTime = (float)(e->totalTime + skip);
        }
    }
    while (e->time >= e->period) {
        e->totalTime += e->period;
        e->time -= e->period;
        // With no room at all the loop still runs, so that the two clocks advance.
        if (!limit)
            continue;
        if (e->count + 1 >= limit && e->count)
            DropOldest(e);
        // Reached when the limit is 1, where the only place belongs to the head.
        if (e->count + 1 >= limit)
            continue;
        // e->time is now the age of this drop, and s its place within the step. With dt 0.1,
        // period 0.04 and nothing left over from before, the drops fall at s = 0.4 and 0.8.
        const float s = (dt - e->time) / dt;
        Drop drop;
        drop.a = Blend(s, e->earlierA, e->prevA, a);
        drop.b = Blend(s, e->earlierB, e->prevB, b);
        drop.velocityA = velocityA;
        drop.velocityB = velocityB;
        drop.life = 1.0f - e->time / e->lifetime;
        drop.stamp = e->totalTime;
        // Moved by its age.
        drop.a = GrEffectAdd(drop.a, GrEffectScale(velocityA, e->time));
        drop.b = GrEffectAdd(drop.b, GrEffectScale(velocityB, e->time));
        Widen(e, drop.a);
        Widen(e, drop.b);
        Append(e, drop);
    }
    // The earlier positions must be saved before the previous ones are overwritten; together they
    // shape the next step's curve.
    e->earlierA = e->prevA;
    e->earlierB = e->prevB;
    e->prevA = a;
    e->prevB = b;
    if (limit) {
        // The head has full life and the newest stamp. The next emit takes it off again if other
        // drops exist.
        Append(e, {a, b, velocityA, velocityB, 1.0f, e->totalTime + e->time});
        Widen(e, a);
        Widen(e, b);
    }
    m_totalSegments = others + e->count;
}

void CIGrStreak::OutputVertices(u32 vertexCount, void *vertices, u32 vertexFvf, u32 indexCount,
                                u16 *indices, const GrMatrix *, CIGrView *, BOOL *transformed,
                                u32 extra) {
    ASSERT(vertexCount == m_totalSegments * 2);
    ASSERT(vertexFvf == GR_EFFECT_FVF);
    *transformed = FALSE;
    GrEffectVertex *pv = (GrEffectVertex *)vertices;
    const GrEffectVertex *pvTerm = pv + vertexCount;
    for (Emitter *e : m_emitters) {
        const u32 rgb = e->color & 0xFFFFFF, alpha = e->color >> 24;
        const float head = e->totalTime + e->time;
        for (u32 i = 0; i < e->count; i++) {
            const Drop &drop = e->At(i);
            // Alpha fades with life: life 0.5 and a colour alpha of 200 give 100. With
            // GR_STREAK_CONSTANT_ALPHA it is 255, whatever the colour's own alpha.
            u32 color = rgb | ((e->flags & GR_STREAK_CONSTANT_ALPHA ? 0xFF
                                                                    : (u32)(drop.life * (float)alpha))
                               << 24);
            if (extra & GR_EFFECT_HALF_COLOR)
                color = GrEffectHalveColor(color);
            // A fixed texture keeps the u a drop was born with, so the pattern stays in place.
            // Otherwise u is measured back from the head, which has 1, and a drop one lifetime old
            // has 1 - textureScale.
            const float u = e->flags & GR_STREAK_FIXED_TEXTURE
                                ? drop.stamp / e->lifetime * e->textureScale
                                : (drop.stamp - head) / e->lifetime * e->textureScale + 1.0f;
            *pv++ = {drop.a.x, drop.a.y, drop.a.z, color, u, 0.0f};
            *pv++ = {drop.b.x, drop.b.y, drop.b.z, color, u, 1.0f};
        }
    }
    ASSERT(pv == pvTerm);
    u16 *pi = indices;
    const u16 *piTerm = indices + indexCount;
    u32 base = 0;
    for (const Emitter *e : m_emitters) {
        // Written as i + 1 < count so an emitter without drops makes no quads.
        for (u32 i = 0; i + 1 < e->count; i++) {
            const u32 v = base + 2 * i;
            // Even vertices are the a side and odd ones the b side. For v = 6 the triangles are 6,
            // 8, 9 and 6, 9, 7.
            for (u32 index : {v, v + 2, v + 3, v, v + 3, v + 1})
                *pi++ = (u16)index;
        }
        // Moves past this emitter's vertices, so no quad joins two emitters.
        base += 2 * e->count;
    }
    ASSERT(pi == piTerm);
}

CIGrStreak *GrStreakFromHandle(HGrStreak streak) {
    // The cast gives null when the handle belongs to another kind of dynaset, and the assertion
    // catches that.
    CIGrStreak *ptr = dynamic_cast<CIGrStreak *>(GrDynasetFromHandle((HGrDynaset)streak));
    ASSERT(ptr);
    return ptr;
}

HGrStreak GrStreakCreate(unsigned transformIndex) {
    auto *ptr = new CIGrStreak(transformIndex);
    ASSERT(PropIsInteractive());
    return HandleCreate<HGrStreak>(ptr, "HGrStreak", GR_GEOMETRY_KEY);
}

unsigned GrStreakAddEmitter(HGrStreak streak, float lifeTime, float period, float textureScale,
                            u32 flags) {
    CIGrStreak *ptr = GrStreakFromHandle(streak);
    // Both values are divisors here and in Emit, so neither may be zero.
    ASSERT(period > 0);
    ASSERT(lifeTime > 0);
    auto *e = new CIGrStreak::Emitter;
    e->period = period;
    e->flags = flags;
    e->lifetime = lifeTime;
    e->textureScale = textureScale;
    e->boxMin = {INF, INF, INF};
    e->boxMax = {-INF, -INF, -INF};
    // Lifetime 1 and period 0.25 give 4 + 3 = 7 slots. The limit is checked as a double before the
    // conversion, because a tiny period could give a number too large for u32.
    const double ring = ceil((double)lifeTime / period) + RING_SPARE;
    e->capacity = ring < (double)MAX_DROPS ? (u32)ring : MAX_DROPS;
    e->ring = (CIGrStreak::Drop *)ALLOC(sizeof(CIGrStreak::Drop) * e->capacity);
    return ptr->m_emitters.Add(e);
}

void GrStreakSetEmitterValue(HGrStreak streak, unsigned emitter, const u32 *color) {
    EmitterAt(GrStreakFromHandle(streak), emitter)->color = *color;
}

void GrStreakEmit(HGrStreak streak, unsigned emitter, float dt, const Coord3f *a,
                  const Coord3f *velocityA, const Coord3f *b, const Coord3f *velocityB) {
    CIGrStreak *ptr = GrStreakFromHandle(streak);
    ptr->Emit(EmitterAt(ptr, emitter), dt, *a, *velocityA, *b, *velocityB);
}

void GrStreakUpdateBounds(HGrStreak streak) {
    CIGrStreak *ptr = GrStreakFromHandle(streak);
    const auto &m_emitters = ptr->m_emitters;
    ASSERT(m_emitters.Count());
    // An emitter whose box is still at its starting infinities changes neither corner.
    Coord3f lo = {INF, INF, INF}, hi = {-INF, -INF, -INF};
    for (const CIGrStreak::Emitter *e : m_emitters) {
        lo = {fminf(lo.x, e->boxMin.x), fminf(lo.y, e->boxMin.y), fminf(lo.z, e->boxMin.z)};
        hi = {fmaxf(hi.x, e->boxMax.x), fmaxf(hi.y, e->boxMax.y), fmaxf(hi.z, e->boxMax.z)};
    }
    // No drops anywhere: no box to bound.
    if (!(lo.x <= hi.x && lo.y <= hi.y && lo.z <= hi.z)) {
        GrDynasetClearBounds(ptr);
        return;
    }
    GrDynasetSetBounds(ptr, &lo, &hi);
}
