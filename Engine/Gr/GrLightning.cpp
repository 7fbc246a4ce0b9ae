/*
 * Simulates and draws jagged bolts that sources fire at randomly chosen targets. Update ages the
 * bolts, drops the expired ones, gives the rest a new shape at the flicker rate and lets each
 * active source fire when its timer is due. A bolt stores its two ends and a table of sideways
 * offsets; OutputVertices turns these into a ribbon that faces the viewer. The offset buffers all
 * have one size and pass between live bolts and a free list. Sources and targets are known by
 * index, which is also their bit in the masks given to Update.
 */
#include "Engine/Gr/GrLightning.h"

#include <math.h>
#include <string.h>

#include <limits>

#include "Base/Os/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrTransform.h"

namespace {

constexpr unsigned BOLT_GROWTH = 5;
constexpr unsigned FREE_GROWTH = 64;
constexpr unsigned SOURCE_GROWTH = 7;
constexpr unsigned TARGET_GROWTH = 10;
constexpr unsigned MAX_TARGETS = 32;
// Together with MAX_STEP this bounds the work of one Update to about a hundred shots a source.
constexpr float MIN_PERIOD = 0.01f;
constexpr float MAX_STEP = 1.0f;
constexpr unsigned RAMP_SAMPLES = 16;
constexpr float TWO_PI = 6.2831855f;

// The low count bits, for counts up to 32.
u32 LowBits(unsigned count) {
    // Shifting a 32-bit value by 32 is undefined, hence the separate case. LowBits(3) is 7.
    return count >= 32 ? 0xFFFFFFFFu : (1u << count) - 1;
}

// Picks a random point of an endpoint's shape. Only the half ball uses normal; Fire passes
// opposite directions for the two ends of a bolt. The ring lies flat at the height of the
// position.
Coord3f EndpointPoint(const CIGrLightning::Endpoint &ep, const Coord3f &normal) {
    switch (ep.shape) {
    case GR_LIGHTNING_SHAPE_RING: {
        float theta = TWO_PI * (float)GrEffectRand() / (float)GR_EFFECT_RAND_MAX;
        float r = GrEffectRangeValue(ep.range);
        return {ep.position.x + r * cosf(theta), ep.position.y + r * sinf(theta), ep.position.z};
    }
    case GR_LIGHTNING_SHAPE_HALF_BALL:
        return GrEffectAdd(ep.position, GrEffectRandomVectorHalf(ep.range, normal));
    case GR_LIGHTNING_SHAPE_BALL:
        return GrEffectAdd(ep.position, GrEffectRandomVector(ep.range));
    default:
        FATAL("No valid case for switch variable 'ep.shape'");
    }
}

float ClampPeriod(float period) {
    // Also catches zero, negative and NaN periods, which would fire for ever.
    return period > MIN_PERIOD ? period : MIN_PERIOD;
}

}  // namespace

CIGrLightning::CIGrLightning(unsigned transformIndex, const Params &params)
    : CIGrDynaset(1, nullptr, 1, &transformIndex), m_params(params) {
    m_bolts.SetGrowStep(BOLT_GROWTH);
    m_freeBuffers.SetGrowStep(FREE_GROWTH);
    m_sources.SetGrowStep(SOURCE_GROWTH);
    m_targets.SetGrowStep(TARGET_GROWTH);
    // A single white entry, used until a colour ramp is set.
    m_colors.Add(0xFFFFFFFF);
    // Without flicker the timer is infinite and never runs out.
    m_flickerTimer = params.flickerRate > 0 ? 1.0f / params.flickerRate
                                            : std::numeric_limits<float>::infinity();
}

// A buffer belongs either to a bolt or to the free list, never to both, so each is freed once.
CIGrLightning::~CIGrLightning() {
    for (Bolt &bolt : m_bolts)
        MemFree(bolt.displacement);
    for (float *buffer : m_freeBuffers)
        MemFree(buffer);
}

// Midpoint displacement: sets the point halfway between a and b to their average plus a random
// offset, then does the same for both halves. The pairs at a and b must be set already. The offset
// shrinks with the span: with 7 segments and points 0 to 8, point 4 moves by up to 8/7 of the
// jitter, points 2 and 6 by up to 4/7.
void CIGrLightning::Subdivide(float *pairs, unsigned a, unsigned b) {
    unsigned n = b - a;
    if (n <= 1)
        return;
    unsigned m = a + n / 2;
    float scale = (float)n / (float)m_params.numSegments * m_params.jitter;
    float q = GrEffectRandSigned() * scale;
    float p = GrEffectRandSigned() * scale;
    pairs[2 * m] = (pairs[2 * a] + pairs[2 * b]) * 0.5f + p;
    pairs[2 * m + 1] = (pairs[2 * a + 1] + pairs[2 * b + 1]) * 0.5f + q;
    Subdivide(pairs, a, m);
    Subdivide(pairs, m, b);
}

void CIGrLightning::Jitter(Bolt *bolt) {
    // There are numSegments inner points between the two ends, so numSegments + 2 pairs in all.
    const unsigned last = m_params.numSegments + 1;
    float *pairs = bolt->displacement;
    // The ends have no offset, which keeps the bolt attached to its source and target.
    pairs[0] = pairs[1] = 0;
    pairs[2 * last] = pairs[2 * last + 1] = 0;
    Subdivide(pairs, 0, last);
    bolt->random = GrEffectRandUnit();
}

// Adds one bolt from the source to a random target that both masks allow. It quietly does nothing
// if there is no such target or the vertex limit is reached.
void CIGrLightning::Fire(unsigned sourceIndex, u32 allowed) {
    const Source &source = m_sources[sourceIndex];
    const u32 origBits = source.targetMask & allowed;
    const unsigned k = (unsigned)__builtin_popcount(origBits);
    // No reachable target: nothing to aim at.
    if (!k)
        return;
    // Every vertex of every bolt needs a 16-bit index.
    const u32 boltVertices = m_params.numSegments * 2 + 2;
    // With 7 segments a bolt takes 16 vertices. The product is formed in 64 bits so that it cannot
    // wrap.
    if ((u64)(m_bolts.Count() + 1) * boltVertices > GR_EFFECT_MAX_VERTICES)
        return;
    // Picks the r-th set bit by clearing the lowest one r times: for binary 10110 and r = 1, 10100
    // is left, and its lowest bit gives target 2.
    unsigned r = GrEffectRand() % k;
    u32 bits = origBits;
    while (r--)
        bits &= bits - 1;
    const unsigned index = (unsigned)__builtin_ctz(bits);
    ASSERT((1u << index) & origBits);

    const Endpoint &target = m_targets[index];
    Bolt bolt{};
    bolt.source = sourceIndex;
    bolt.target = index;
    // Runs between the centres, not the random points, and orients the half balls at both ends.
    const Coord3f d = GrEffectSub(target.position, source.ep.position);
    bolt.end = EndpointPoint(target, GrEffectScale(d, -1.0f));
    const float lifetime[2] = {m_params.lifetimeMin, m_params.lifetimeMax};
    bolt.lifetime = GrEffectRangeValue(GrEffectRangeFrom(lifetime));
    bolt.start = EndpointPoint(source.ep, d);
    // Any freed buffer fits, since its size depends only on numSegments. Jitter fills it
    // completely, so old contents do not matter.
    if (m_freeBuffers.Count())
        bolt.displacement = m_freeBuffers.Pop();
    else
        bolt.displacement =
            (float *)ALLOC(sizeof(float) * 2 * ((size_t)m_params.numSegments + 2));
    Jitter(&bolt);
    m_bolts.Add(bolt);
}

// Advances the effect by dt, at most MAX_STEP. Bolts are aged before the sources fire, so a new
// bolt starts at age 0 and is not aged in the same call. Returns TRUE while there are bolts to
// draw.
BOOL CIGrLightning::Update(float dt, u32 sourceMask, u32 targetMask) {
    if (dt > MAX_STEP)
        dt = MAX_STEP;

    // Closes the gaps in place and keeps the order; kept never passes i, so no unread bolt is
    // overwritten. An expired bolt hands its buffer to the free list.
    unsigned kept = 0;
    for (unsigned i = 0; i < m_bolts.Count(); i++) {
        Bolt &bolt = m_bolts[i];
        bolt.age += dt;
        if (bolt.age > bolt.lifetime)
            m_freeBuffers.Add(bolt.displacement);
        else
            m_bolts[kept++] = bolt;
    }
    m_bolts.SetCountFewer(kept);
    if (kept) {
        Coord3f lo = m_bolts[0].start, hi = lo;
        for (const Bolt &bolt : m_bolts)
            for (const Coord3f *point : {&bolt.start, &bolt.end}) {
                const Coord3f &position = *point;
                ASSERT(position.x != (float)HUGE_VAL);
                lo = {fminf(lo.x, position.x), fminf(lo.y, position.y), fminf(lo.z, position.z)};
                hi = {fmaxf(hi.x, position.x), fmaxf(hi.y, position.y), fmaxf(hi.z, position.z)};
            }
        GrDynasetSetBounds(this, &lo, &hi);
    }

    m_flickerTimer -= dt;
    // Fires at most once a call, however long the step, and then starts a full interval. The phase
    // shifts the texture of all bolts together.
    if (m_flickerTimer <= 0 && m_params.flickerRate > 0) {
        m_phase = GrEffectRandSigned();
        m_flickerTimer = 1.0f / m_params.flickerRate;
        for (Bolt &bolt : m_bolts)
            Jitter(&bolt);
    }

    // Bits beyond the existing sources and targets are dropped, so callers may pass all ones.
    const u32 active = sourceMask & LowBits(m_sources.Count());
    const u32 allowed = targetMask & LowBits(m_targets.Count());
    for (int i = 31; i >= 0; i--) {
        if (!(active & (1u << i)))
            continue;
        Source &source = m_sources[(unsigned)i];
        source.timer += dt;
        // A long step can fire several times: with period 0.25, timer 0.1 and dt 0.6 the timer
        // reaches 0.7, two shots are due and 0.2 remains.
        while (source.timer > source.period) {
            source.timer -= source.period;
            // The timer runs down even when no target is allowed, so no shots pile up for later.
            if (allowed)
                Fire((unsigned)i, allowed);
        }
    }
    return m_bolts.Count() != 0;
}

// Writes each bolt as a strip with a pointed tip at both ends. With n segments that is 2n + 2
// vertices and 6n indices: for n = 3, 8 vertices and 18 indices. The buffers must be sized for the
// present bolt count.
void CIGrLightning::OutputVertices(u32 vertexCount, void *vertices, u32 vertexFvf, u32 indexCount,
                                   u16 *indices, const GrMatrix *matrix, CIGrView *view,
                                   BOOL *transformed, u32 extra) {
    ASSERT(vertexFvf == GR_EFFECT_FVF);
    ASSERT(vertexCount == m_bolts.Count() * (m_params.numSegments * 2 + 2));
    ASSERT(indexCount == m_bolts.Count() * ((m_params.numSegments - 1) * 6 + 6));
    *transformed = FALSE;

    // The eye in the effect's space.
    Coord3f eyeWorld, eye;
    // The view matrix maps the eye to the origin, so its inverse at the origin gives the eye in
    // the world. The second step brings it into the space of the bolts.
    GrMatrixInverseTransformPoint(GrViewGetMatrix(view), &eyeWorld, 0, 0, 0);
    GrMatrixInverseTransformPoint(matrix, &eye, eyeWorld.x, eyeWorld.y, eyeWorld.z);

    const u32 n = m_params.numSegments;
    GrEffectVertex *pv = (GrEffectVertex *)vertices;
    u16 *pi = indices;
    for (const Bolt &bolt : m_bolts) {
        const u32 first = (u32)(pv - (GrEffectVertex *)vertices);
        const Coord3f d = GrEffectSub(bolt.end, bolt.start);
        float L = sqrtf(GrEffectDot(d, d));
        // Coinciding ends: every point at the start, nothing divides by the length.
        Coord3f dir = {0, 0, 0}, side = {0, 0, 0};
        if (L > 0) {
            dir = GrEffectScale(d, 1.0f / L);
            // At right angles to both the bolt and the line to the eye, so the ribbon turns its
            // flat side to the viewer. If the eye lies on the bolt's line the product is zero and
            // the ribbon has no width.
            Coord3f across = GrEffectCross(GrEffectSub(eye, bolt.start), dir);
            float len2 = GrEffectDot(across, across);
            if (len2 > 0) {
                MathFastRecipSqrt(&len2);
                side = GrEffectScale(across, len2);
            }
        }
        // u is level and at right angles to the bolt; dirU is at right angles to both. The stored
        // offsets are measured along these two.
        const Coord3f u = {dir.y, -dir.x, 0};
        const Coord3f dirU = GrEffectCross(dir, u);
        // Scrolls with age but drops whole textures, which keeps the coordinate small: at rate 2
        // and age 0.7, fmodf gives -0.2 and the offset is -0.4.
        float offset = m_params.scrollRate != 0
                           ? m_params.scrollRate * fmodf(-bolt.age, 1.0f / m_params.scrollRate)
                           : 0.0f;
        offset += m_phase;
        if (m_params.flags & GR_LIGHTNING_RANDOM_TEXTURE)
            offset += bolt.random;
        u32 color = GrEffectRampColor(m_colors, m_colorRate, bolt.age);
        if (extra & GR_EFFECT_HALF_COLOR)
            color = GrEffectHalveColor(color);
        // Texture advance from one point to the next: length 10, n = 4 and textureLength 2 give 10
        // / (5 * 2) = 1.
        const float step = L / ((float)(n + 1) * m_params.textureLength);

        *pv++ = {bolt.start.x, bolt.start.y, bolt.start.z, color, offset, 0.5f};
        for (u32 k = 1; k <= n; k++) {
            const float p = bolt.displacement[2 * k], q = bolt.displacement[2 * k + 1];
            Coord3f c = GrEffectAdd(bolt.start, GrEffectScale(dir, L * (float)k / (float)(n + 1)));
            // Offsets are fractions of the bolt's length, so a bolt keeps its shape when an end
            // moves.
            c = GrEffectAdd(c, GrEffectScale(GrEffectAdd(GrEffectScale(dirU, p),
                                                         GrEffectScale(u, q)),
                                             L));
            const Coord3f w = GrEffectScale(side, m_params.halfWidth);
            const float tu = offset + (float)k * step;
            *pv++ = {c.x + w.x, c.y + w.y, c.z + w.z, color, tu, 0.0f};
            *pv++ = {c.x - w.x, c.y - w.y, c.z - w.z, color, tu, 1.0f};
        }
        const Coord3f &e = L > 0 ? bolt.end : bolt.start;
        *pv++ = {e.x, e.y, e.z, color, offset + (float)(n + 1) * step, 0.5f};

        const u32 v = first;
        auto tri = [&](u32 a, u32 b, u32 c) {
            *pi++ = (u16)a;
            *pi++ = (u16)b;
            *pi++ = (u16)c;
        };
        // For n = 2 the triangles are (0, 2, 1), (1, 2, 3), (2, 4, 3) and (3, 4, 5), counted from
        // the bolt's first vertex: a tip, n - 1 quads and the other tip.
        tri(v, v + 2, v + 1);
        // Written as j + 2 <= n because n - 2 would wrap for a single segment.
        for (u32 j = 0; j + 2 <= n; j++) {
            const u32 w = v + 1 + 2 * j;
            tri(w, w + 1, w + 2);
            tri(w + 1, w + 3, w + 2);
        }
        tri(v + 2 * n - 1, v + 2 * n, v + 2 * n + 1);
    }
    ASSERT(pv == (GrEffectVertex *)vertices + vertexCount);
    ASSERT(pi == indices + indexCount);
}

CIGrLightning *GrLightningFromHandle(HGrLightning lightning) {
    // The cast yields null for a dynaset of another kind, which the assertion catches.
    CIGrLightning *ptr = dynamic_cast<CIGrLightning *>(GrDynasetFromHandle((HGrDynaset)lightning));
    ASSERT(ptr);
    return ptr;
}

HGrLightning GrLightningCreate(unsigned transformIndex, const float lifetime[2], u32 flags,
                               float flickerRate, unsigned numSegments, float scrollRate,
                               float textureLength, float halfWidth, float jitter) {
    // Subdivide divides by the segment count, and the index count subtracts one from it.
    ASSERT(numSegments >= 1);
    const CIGrLightning::Params params = {lifetime[0], lifetime[1], flags,
                                          flickerRate, numSegments, scrollRate,
                                          textureLength, halfWidth, jitter};
    auto *ptr = new CIGrLightning(transformIndex, params);
    ASSERT(PropIsInteractive());
    return HandleCreate<HGrLightning>(ptr, "HGrLightning", GR_GEOMETRY_KEY);
}

unsigned GrLightningAddSource(HGrLightning lightning, u32 shape, float period,
                              const float range[2], const Coord3f *position, u32 targetMask) {
    CIGrLightning *ptr = GrLightningFromHandle(lightning);
    CIGrLightning::Source source;
    source.ep = {*position, shape, GrEffectRangeFrom(range)};
    source.period = ClampPeriod(period);
    // Sources added together do not fire in step.
    source.timer = source.period * (float)GrEffectRand() / (float)GR_EFFECT_RAND_MAX;
    source.targetMask = targetMask;
    // The returned index serves GrLightningSetSource and is the source's bit in sourceMask.
    return ptr->m_sources.Add(source);
}

void GrLightningAddTarget(HGrLightning lightning, u32 shape, const float range[2],
                          const Coord3f *position) {
    CIGrLightning *ptr = GrLightningFromHandle(lightning);
    const auto &m_targets = ptr->m_targets;
    // Masks have 32 bits, one for each target.
    ASSERT(m_targets.Count() < 32);
    unsigned index = ptr->m_targets.Add({*position, shape, GrEffectRangeFrom(range)});
    ptr->m_targetBits |= 1u << index;
    static_assert(MAX_TARGETS == 32, "one bit a target");
}

void GrLightningSetSource(HGrLightning lightning, unsigned index, u32 shape, float period,
                          const float range[2], const Coord3f *position, u32 targetMask) {
    CIGrLightning *ptr = GrLightningFromHandle(lightning);
    const auto &m_sources = ptr->m_sources;
    ASSERT(index < m_sources.Count());
    CIGrLightning::Source &source = ptr->m_sources[index];
    // Taken before the old position is overwritten. Live bolts from this source move by it, so
    // they follow the source and keep their random start within its shape. The timer runs on
    // unchanged.
    const Coord3f delta = GrEffectSub(*position, source.ep.position);
    source.ep = {*position, shape, GrEffectRangeFrom(range)};
    source.period = ClampPeriod(period);
    source.targetMask = targetMask;
    for (CIGrLightning::Bolt &bolt : ptr->m_bolts)
        if (bolt.source == index)
            bolt.start = GrEffectAdd(bolt.start, delta);
}

void GrLightningSetTarget(HGrLightning lightning, unsigned index, u32 shape, const float range[2],
                          const Coord3f *position) {
    CIGrLightning *ptr = GrLightningFromHandle(lightning);
    const auto &m_targets = ptr->m_targets;
    ASSERT(index < m_targets.Count());
    CIGrLightning::Endpoint &target = ptr->m_targets[index];
    // As for a source: live bolts aimed here shift their far end along with the target.
    const Coord3f delta = GrEffectSub(*position, target.position);
    target = {*position, shape, GrEffectRangeFrom(range)};
    for (CIGrLightning::Bolt &bolt : ptr->m_bolts)
        if (bolt.target == index)
            bolt.end = GrEffectAdd(bolt.end, delta);
}

BOOL GrLightningUpdate(HGrLightning lightning, float dt, u32 sourceMask, u32 targetMask) {
    return GrLightningFromHandle(lightning)->Update(dt, sourceMask, targetMask);
}

void GrLightningSetColorRamp(HGrLightning lightning, unsigned rampKeyCount, const float *rampTime,
                             const u32 *rampColor) {
    CIGrLightning *ptr = GrLightningFromHandle(lightning);
    // The ramp is built for the longest lifetime and later looked up by a bolt's age, not by its
    // share of its own lifetime.
    GrEffectColorRamp(&ptr->m_colors, &ptr->m_colorRate, rampKeyCount, rampTime, rampColor,
                      RAMP_SAMPLES, ptr->m_params.lifetimeMax);
}
