/*
 * Simulates and draws a cloud of particles as camera-facing triangles or quads, or as quads lying
 * flat. Emitters are set up first, and then Update ages and moves the living particles, lets the
 * enabled emitters add new ones, and refits the dynaset's bounds. OutputVertices later expands the
 * same particle array into world-space vertices, and may reorder that array while sorting by
 * depth. Colour and scale ramps are resampled into tables that share one sample rate, so a single
 * age lookup serves both. Particle, vertex and index counts all depend on the quad flag, which
 * creation or the texture frames can switch on.
 */
#include "Engine/Gr/GrCloud.h"

#include <string.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrTransform.h"

namespace {

constexpr unsigned EMITTER_GROWTH = 1;
constexpr unsigned PARTICLE_GROWTH = 4;
// Caps what one emitter adds to the reserved array size. It does not limit how many particles that
// emitter may have alive.
constexpr unsigned MAX_EXPECTED_PER_EMITTER = 128;
constexpr unsigned RAMP_SAMPLES = 256;
// Once a coordinate of the box reaches this magnitude, Update drops the bounds instead of setting
// them.
constexpr float FAR_BOX = 1000000.0f;
// The farthest corner of a facing triangle lies 1.5 sizes from its centre, and a quad's corners
// lie closer, so this many sizes of padding covers either shape.
constexpr float BOX_PAD = 1.5f;
constexpr float TWO_PI = 6.2831855f;
constexpr float INF = std::numeric_limits<float>::infinity();
// The model surface is read as position and normal.
constexpr u32 SURFACE_FVF = GR_FVF_POSITION | GR_FVF_NORMAL;

// Works from an inverted box with lo at +infinity and hi at -infinity: the first point then
// becomes both corners.
void Widen(CIGrCloud::Box *box, const Coord3f &p) {
    box->lo = {fminf(box->lo.x, p.x), fminf(box->lo.y, p.y), fminf(box->lo.z, p.z)};
    box->hi = {fmaxf(box->hi.x, p.x), fmaxf(box->hi.y, p.y), fmaxf(box->hi.z, p.z)};
}

Coord3f Lerp(const Coord3f &a, const Coord3f &b, float t) {
    return GrEffectAdd(GrEffectScale(a, 1.0f - t), GrEffectScale(b, t));
}

// Takes the component along the unit normal n out of v.
void RemoveNormal(Coord3f *v, const Coord3f &n) {
    *v = GrEffectSub(*v, GrEffectScale(n, GrEffectDot(n, *v)));
}

Coord3f Row(const GrMatrix &m, unsigned row) {
    return {m.m[row][0], m.m[row][1], m.m[row][2]};
}

// The translation sits in the fourth column, matching the way OutputVertices applies its matrix to
// a position.
Coord3f Translation(const GrMatrix &m) {
    return {m.m[0][3], m.m[1][3], m.m[2][3]};
}

// An index past the end gives null, which the setters treat as a request to ignore. That also
// covers indices kept from before GrCloudStopEmitters.
CIGrCloud::Emitter *FindEmitter(CIGrCloud *ptr, unsigned emitter) {
    return emitter < ptr->m_emitters.Count() ? ptr->m_emitters[emitter] : nullptr;
}

// The checks both ramps make of their keys.
void CheckRamp(unsigned rampKeyCount, const float *rampTime) {
    ASSERT(rampKeyCount);
    ASSERT(rampTime);
}

}  // namespace

CIGrCloud::CIGrCloud(unsigned transformIndex, u32 flags)
    : CIGrDynaset(1, nullptr, 1, &transformIndex), m_flags(flags) {
    m_emitters.SetGrowStep(EMITTER_GROWTH);
    m_particleArray.SetGrowStep(PARTICLE_GROWTH);
    // The colour table must never be empty, because OutputVertices reads an entry from it for each
    // particle. Opaque white stands until a ramp is set.
    m_colors.Add(0xFFFFFFFF);
}

// The cloud owns its emitters and its frame table, and holds one reference on each emitter's model
// and on the rebirth cloud.
CIGrCloud::~CIGrCloud() {
    for (Emitter *e : m_emitters) {
        if (e->model)
            IGrModelRelease(e->model);
        delete e;
    }
    delete m_frames;
    if (m_rebirthCloud)
        m_rebirthCloud->Release();
}

// Quads and triangles have separate limits because they use different numbers of vertices. Emit
// keeps the array within this limit, and switching to quads later cuts it down.
u32 CIGrCloud::MaxParticles() const {
    return (m_flags & GR_CLOUD_QUAD_GEOMETRY) ? GR_CLOUD_MAX_QUADS : GR_CLOUD_MAX_TRIANGLES;
}

// Has to agree with what OutputVertices writes, since that asserts the same products.
u32 CIGrCloud::GetVertexCount() {
    return ((m_flags & GR_CLOUD_QUAD_GEOMETRY) ? 4 : 3) * m_particleArray.Count();
}

// Triangles are drawn without indices, while a quad needs six for its two triangles.
u32 CIGrCloud::GetIndexCount() {
    return (m_flags & GR_CLOUD_QUAD_GEOMETRY) ? 6 * m_particleArray.Count() : 0;
}

// Advances one particle by dt and returns FALSE when it has outlived its lifetime or hit a killing
// plane; removing it is left to the caller. Obstacles are tested in list order, each against the
// segment from the starting position to the position as the earlier obstacles left it.
BOOL CIGrCloud::StepParticle(Particle *p, float dt) {
    p->age += dt;
    if (p->age > p->lifetime)
        return FALSE;
    const Coord3f pA = p->position;
    Coord3f vA = p->velocity;
    // Drag pulls against the velocity in proportion to it. With acceleration 10, velocity 4, drag
    // 0.5 and dt 0.1, the change is (10 - 2) x 0.1 = 0.8.
    const Coord3f dv =
        GrEffectScale(GrEffectSub(p->acceleration, GrEffectScale(p->velocity, m_drag)), dt);
    // Half the velocity change is added so that the move uses the average velocity of the step,
    // which is exact for constant acceleration. The velocity must therefore be updated after the
    // position.
    p->position = GrEffectAdd(p->position,
                              GrEffectScale(GrEffectAdd(p->velocity, GrEffectScale(dv, 0.5f)), dt));
    p->velocity = GrEffectAdd(p->velocity, dv);
    for (const Obstacle &o : m_obstacles) {
        const Coord3f n = {o.plane[0], o.plane[1], o.plane[2]};
        const float sA = GrEffectDot(n, pA) + o.plane[3];
        const float sB = GrEffectDot(n, p->position) + o.plane[3];
        // Counts only as a crossing from the positive side to the plane or behind it. A particle
        // that started the step on or behind the plane passes freely.
        if (!(sB <= 0 && sA > 0))
            continue;
        if (o.type == GR_CLOUD_OBSTACLE_KILL)
            return FALSE;
        // The fraction of the step at which the plane was reached. Distances of 3 before and -1
        // after give 3 / 4 = 0.75. The divisor is positive, because sA is above zero and sB is
        // not.
        const float t = sA / (sA - sB);
        p->position = Lerp(pA, p->position, t);
        p->velocity = Lerp(vA, p->velocity, t);
        if (GrEffectDot(n, GrEffectAdd(p->position, p->velocity)) + o.plane[3] > 0) {
            RemoveNormal(&p->velocity, n);
            RemoveNormal(&vA, n);
            RemoveNormal(&p->acceleration, n);
        }
        switch (o.type) {
        case GR_CLOUD_OBSTACLE_BOUNCE:
            // Mirrors the velocity about the plane, then falls through so that a bounce shares the
            // damping and the remaining move with sliding.
            p->velocity = GrEffectSub(p->velocity,
                                      GrEffectScale(n, 2.0f * GrEffectDot(n, p->velocity)));
            vA = GrEffectSub(vA, GrEffectScale(n, 2.0f * GrEffectDot(n, vA)));
            [[fallthrough]];
        case GR_CLOUD_OBSTACLE_SLIDE:
            p->velocity = GrEffectScale(p->velocity, 1.0f - o.damping);
            vA = GrEffectScale(vA, 1.0f - o.damping);
            // Spends what is left of the step at the new velocity. With the hit at 0.75, that is a
            // quarter of dt.
            p->position = GrEffectAdd(p->position, GrEffectScale(p->velocity, dt * (1.0f - t)));
            break;
        case GR_CLOUD_OBSTACLE_STOP:
            // The acceleration is cleared as well, otherwise the particle would start moving again
            // on the next step.
            p->velocity = vA = p->acceleration = {0, 0, 0};
            break;
        default:
            FATAL("No valid case for switch variable 'obstacle->type'");
        }
    }
    return TRUE;
}

// Steps the particles from index first to the end, deletes the dead and widens the box by the
// survivors. It runs downward so that a deletion at i leaves the lower indices, still to be
// visited, in place.
void CIGrCloud::StepParticles(float dt, unsigned first, Box *box) {
    for (unsigned i = m_particleArray.Count(); i-- > first;) {
        Particle *p = m_particleArray.Ptr() + i;
        if (!StepParticle(p, dt)) {
            m_particleArray.DeleteUnordered(i);
            continue;
        }
        Widen(box, p->position);
    }
}

// Adds the particles an emitter owes for this step, each born at its own moment and place along
// the emitter's path and then moved on to the end of the step. dt must not be zero, since it is a
// divisor here; Update returns before this in that case.
void CIGrCloud::Emit(Emitter *e, float dt, Box *box) {
    if (e->time + dt < e->period) {
        e->time += dt;
        return;
    }
    const GrMatrix &placement = e->placement;
    const Coord3f c = Translation(placement);
    const Coord3f u = GrEffectScale(GrEffectSub(c, e->prevPosition), 1.0f / dt);

    // The surface of one of the model's listed submodels, in world space.
    unsigned surfaceCount = 0;
    if (e->shape == GR_CLOUD_SHAPE_MODEL && e->model) {
        // The submodel list must not be empty, as its count is the divisor here.
        // GrCloudSetEmitterModel asserts this whenever it sets a model.
        const unsigned submodel = e->submodels[GrEffectRand() % e->submodels.Count()];
        CIGrIdObject *geometry = IGrModelGetGeometry(e->model, submodel);
        if (geometry && geometry->m_type == DDI_ID_GEOSET) {
            unsigned matrixCount = 0;
            const GrMatrix *matrices = nullptr;
            IGrModelGetSubmodelTransforms(e->model, submodel, &matrixCount, &matrices);
            u32 vertexCount = 0, fvf = 0;
            const void *vertices = nullptr;
            GrGeosetGetVertexInfo(geometry->m_id, &vertexCount, &vertices, &fvf);
            // Six floats a vertex: a position followed by a normal, in the order that SURFACE_FVF
            // asks for.
            m_surface.SetCount(vertexCount * 6);
            if (vertexCount)
                ConvertFvf(m_surface.Ptr(), 0, SURFACE_FVF, vertices, fvf, vertexCount, matrices,
                           matrixCount && matrices);
            surfaceCount = vertexCount;
        }
    }

    // The path over the step: a cubic Hermite curve from the previous position to c.
    const Coord3f p0 = e->prevPosition, p1 = c;
    // The tangents are velocities times dt because the curve's parameter runs from 0 to 1 over the
    // step rather than in seconds.
    const Coord3f m0 = GrEffectScale(e->prevVelocity, dt), m1 = GrEffectScale(u, dt);
    const Coord3f c1 = m0;
    const Coord3f c2 = GrEffectSub(GrEffectSub(GrEffectScale(GrEffectSub(p1, p0), 3.0f),
                                               GrEffectScale(m0, 2.0f)),
                                   m1);
    const Coord3f c3 = GrEffectAdd(GrEffectScale(GrEffectSub(p0, p1), 2.0f), GrEffectAdd(m0, m1));

    // Emissions whose particles would already be dead are dropped. Whole periods only: rounding
    // to the nearest would also drop a live one, and with a period over twice the longest life
    // push the time below zero, so that the emitter never fires.
    double time = (double)e->time + dt;
    const double period = e->period, longest = LongestLifetime();
    // With time 10, a longest life of 2 and a period of 0.5, sixteen periods are removed. Time
    // becomes 2, leaving births at ages 1.5, 1, 0.5 and 0.
    if (time > longest)
        time -= floor((time - longest) / period) * period;
    // So are the oldest ones the cloud has no room for: this also bounds the work of a tiny period.
    const double wanted = time >= period ? floor(time / period) : 0.0;
    const u32 count = m_particleArray.Count(), limit = MaxParticles();
    // The subtraction is guarded because both counts are unsigned and would wrap if the array were
    // over the limit.
    const double room = count < limit ? (double)(limit - count) : 0.0;
    // If 5 are wanted and there is room for 2, three periods are taken off. A time of 5.5 periods
    // becomes 2.5, so the two youngest particles remain, at ages of 1.5 and 0.5 periods.
    if (wanted > room)
        time -= (wanted - room) * period;
    const unsigned emissions = (unsigned)std::min(wanted, room);

    const Coord3f row0 = Row(placement, 0), row1 = Row(placement, 1);
    for (unsigned k = 0; k < emissions; k++) {
        // Walks from the oldest birth to the youngest. With 0.05 carried over, dt 0.3 and period
        // 0.1, time starts at 0.35, the ages are about 0.25, 0.15 and 0.05, and 0.05 stays for the
        // next step. The clamp absorbs rounding below zero.
        time = std::max(time - period, 0.0);
        const float age = (float)time;
        // Turns the age into a place on the path: age dt is the start of the step, 0, and age 0 is
        // its end, 1.
        const float s = (dt - age) / dt;
        // P(s) = p0 + s (c1 + s (c2 + s c3)) and its slope c1 + s (2 c2 + 3 s c3).
        const Coord3f inner = GrEffectAdd(c2, GrEffectScale(c3, s));
        const Coord3f outer = GrEffectAdd(c1, GrEffectScale(inner, s));
        const Coord3f at = GrEffectAdd(p0, GrEffectScale(outer, s));
        const Coord3f bend = GrEffectAdd(GrEffectScale(c2, 2.0f), GrEffectScale(c3, 3.0f * s));
        const Coord3f slope = GrEffectAdd(c1, GrEffectScale(bend, s));

        Coord3f base = at, offset = {0, 0, 0};
        switch (e->shape) {
        case GR_CLOUD_SHAPE_RING:
            // A range of exactly zero leaves the offset at zero, making the ring a point emitter.
            if (e->shapeRange.min != 0 || e->shapeRange.span != 0) {
                const float r = GrEffectRangeValue(e->shapeRange);
                const float theta = TWO_PI * GrEffectRandUnit();
                offset = GrEffectScale(GrEffectAdd(GrEffectScale(row0, cosf(theta)),
                                                   GrEffectScale(row1, sinf(theta))),
                                       r);
            }
            break;
        case GR_CLOUD_SHAPE_LINE:
            offset = GrEffectScale(row0, GrEffectRangeValue(e->shapeRange));
            break;
        case GR_CLOUD_SHAPE_MODEL: {
            Coord3f normal = {0, 0, 0};
            if (surfaceCount) {
                const float *v = m_surface.Ptr() + 6 * (GrEffectRand() % surfaceCount);
                // A surface vertex replaces the point on the path, so the emitter's own motion
                // then reaches the particle only through the inherited velocity. Without a usable
                // surface, the path point and a zero normal remain.
                base = {v[0], v[1], v[2]};
                normal = {v[3], v[4], v[5]};
            }
            offset = GrEffectRandomVectorHalf(e->shapeRange, normal);
            break;
        }
        case GR_CLOUD_SHAPE_RECTANGLE: {
            const float a = 2.0f * (GrEffectRandUnit() - 0.5f);
            const float b = 2.0f * (GrEffectRandUnit() - 0.5f);
            // The range serves as two half extents, not as a random interval. A minimum of 1 and a
            // span of 2 reach 3 either way along row0 and 1 either way along row1.
            const float lo = e->shapeRange.min, hi = lo + e->shapeRange.span;
            offset = GrEffectAdd(GrEffectScale(row0, a * hi), GrEffectScale(row1, b * lo));
            break;
        }
        case GR_CLOUD_SHAPE_SPHERE:
            offset = GrEffectRandomVector(e->shapeRange);
            break;
        default:
            FATAL("No valid case for switch variable 'emitter->shape'");
        }

        Particle p;
        p.position = GrEffectAdd(base, offset);
        const float inherit = GrEffectRangeValue(e->inherit);
        // The slope is distance per whole step, so dividing by dt makes it a speed. An inherit
        // value of 1 passes on the emitter's full velocity at the moment of birth.
        p.velocity = GrEffectAdd(e->velocity, GrEffectScale(slope, inherit / dt));
        // Pushes the particle away from its base point in proportion to how far out it was placed,
        // so a zero offset gets no radial speed.
        p.velocity = GrEffectAdd(p.velocity, GrEffectScale(offset, GrEffectRangeValue(e->radial)));
        p.velocity = GrEffectAdd(p.velocity, GrEffectRandomVector(e->random));
        p.inverseMass = 1.0f / GrEffectRangeValue(e->mass);
        p.age = 0;
        p.lifetime = GrEffectRangeValue(m_lifetime);
        // Only the force depends on mass. A force of 6 on a mass of 2 adds 3 to the cloud's common
        // acceleration.
        p.acceleration = GrEffectAdd(m_acceleration, GrEffectScale(m_force, p.inverseMass));
        // One of the sixteen rotations a flat quad can have, fixed for the particle's life.
        p.variant = GrEffectRand() & 15;
        m_particleArray.Add(p);
        // Born `age` seconds before the end of the step.
        StepParticles(age, m_particleArray.Count() - 1, box);
    }
    e->time = (float)time;
    e->prevPosition = c;
    e->prevVelocity = u;
}

// Returns whether any particle is left, so a caller can tell when the cloud has run dry.
BOOL CIGrCloud::Update(float dt, unsigned emitterCount, const BOOL *emitterEnabled) {
    // Ends the period in which GrCloudSetEmitterTransform also resets the emitter's previous
    // position.
    m_updated = TRUE;
    GrPerfCount(GR_COUNTER_PARTICLES, m_particleArray.Count());
    if (dt == 0)
        return m_particleArray.Count() != 0;

    Box box = {{INF, INF, INF}, {-INF, -INF, -INF}};
    // The existing particles go first. New ones are stepped by Emit for their own age, and would
    // be moved twice if this came later.
    StepParticles(dt, 0, &box);
    // The enabled flags cover the first emitterCount emitters; any beyond the cloud's are ignored.
    const unsigned count = std::min(emitterCount, m_emitters.Count());
    ASSERT(!count || emitterEnabled);
    for (unsigned i = count; i-- > 0;)
        if (emitterEnabled[i])
            Emit(m_emitters[i], dt, &box);

    const float far = std::max({fabsf(box.lo.x), fabsf(box.lo.y), fabsf(box.lo.z),
                                fabsf(box.hi.x), fabsf(box.hi.y), fabsf(box.hi.z)});
    // Also catches an empty box and NaN.
    if (!(far < FAR_BOX)) {
        GrDynasetClearBounds(this);
    } else {
        // The box holds particle centres, so it is padded by the sprite size. With a scale ramp,
        // m_defaultSize is the largest key, which keeps the padding wide enough throughout.
        const float pad = BOX_PAD * m_defaultSize;
        const Coord3f lo = GrEffectSub(box.lo, {pad, pad, pad});
        const Coord3f hi = GrEffectAdd(box.hi, {pad, pad, pad});
        GrDynasetSetBounds(this, &lo, &hi);
    }
    return m_particleArray.Count() != 0;
}

// Writes the vertices, and the indices for quads, already placed in world space, hence the
// transformed flag. The counts must be those given by GetVertexCount and GetIndexCount for the
// current particles.
void CIGrCloud::OutputVertices(u32 vertexCount, void *vertices, u32 vertexFvf, u32 indexCount,
                               u16 *indices, const GrMatrix *matrix, CIGrView *view,
                               BOOL *transformed, u32 extra) {
    const bool quads = (m_flags & GR_CLOUD_QUAD_GEOMETRY) != 0;
    const u32 count = m_particleArray.Count();
    ASSERT(vertexFvf == GR_EFFECT_FVF);
    ASSERT(vertexCount == (quads ? 4 * count : 3 * count));
    ASSERT(indexCount == (quads ? 6 * count : 0));
    *transformed = TRUE;
    if (!count)
        return;

    const GrMatrix &M = *matrix;
    const GrMatrix *viewMatrix = GrViewGetMatrix(view);
    Particle *particles = m_particleArray.Ptr();
    if ((extra & GR_CLOUD_SORT_BLEND) && count >= 2) {
        // Farthest first: depth along the view's forward axis, carried into the cloud's space.
        const Coord3f f = Row(*viewMatrix, 2);
        // The forward axis multiplied by the transposed matrix, so each depth takes a single dot
        // product. The translation is left out because it shifts all depths equally and cannot
        // change their order.
        const Coord3f g = {M.m[0][0] * f.x + M.m[1][0] * f.y + M.m[2][0] * f.z,
                           M.m[0][1] * f.x + M.m[1][1] * f.y + M.m[2][1] * f.z,
                           M.m[0][2] * f.x + M.m[1][2] * f.y + M.m[2][2] * f.z};
        // Minus the depth as an ordered integer, the index below it: one sort of plain words.
        // NaN sorts as nearest.
        m_order.SetCount(count);
        for (u32 i = 0; i < count; i++) {
            const float depth = GrEffectDot(particles[i].position, g);
            u32 key = 0xFFFFFFFF;
            if (!std::isnan(depth)) {
                // Flipping negative values and setting the top bit of positive ones makes unsigned
                // order match float order. Depths 2, 1 and -1 give the keys 3FFFFFFF, 407FFFFF and
                // BF800000 in hexadecimal, so the farthest sorts first.
                const u32 bits = std::bit_cast<u32>(-depth);
                key = (bits & 0x80000000) ? ~bits : bits | 0x80000000;
            }
            // The index in the low word breaks ties by array position and tells the copy below
            // which particle the key belongs to.
            m_order[i] = (u64)key << 32 | i;
        }
        std::sort(m_order.begin(), m_order.end());
        m_sorted.SetCount(count);
        for (u32 i = 0; i < count; i++)
            m_sorted[i] = particles[(u32)m_order[i]];
        // The sorted order replaces the array itself, so a particle's index does not stay the same
        // from one draw to the next.
        memcpy((void *)particles, m_sorted.Ptr(), sizeof(Particle) * count);
    }

    // Sprite corners are added after the transform, so the matrix's scale has to be applied to the
    // size by hand. One row is enough when the scale is uniform.
    const float rowLength = sqrtf(GrEffectDot(Row(M, 0), Row(M, 0)));
    // The view plane's axes in world space.
    Coord3f right, up;
    GrMatrixInverseTransformVector(viewMatrix, &right, 1, 0, 0);
    GrMatrixInverseTransformVector(viewMatrix, &up, 0, 1, 0);
    static const float kQuadCorner[4][2] = {
        {-0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, -0.5f}, {-0.5f, -0.5f}};
    // The triangle just encloses the quad's unit square. Its texture coordinates run past 0 to 1,
    // so that the texture's own square falls exactly where the quad would show it.
    static const float kTriangleCorner[3][2] = {{0, 1.5f}, {1, -0.5f}, {-1, -0.5f}};
    static const float kQuadTexture[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    static const float kTriangleTexture[6] = {0.5f, -1, 1.5f, 1, -0.5f, 1};
    Coord3f facing[4];
    const unsigned corners = quads ? 4 : 3;
    for (unsigned k = 0; k < corners; k++) {
        const float *o = quads ? kQuadCorner[k] : kTriangleCorner[k];
        facing[k] = GrEffectAdd(GrEffectScale(right, o[0]), GrEffectScale(up, o[1]));
    }
    // Flat quads: corner k of variant v at -22.5 degrees x (v + 4k), half a size from the centre.
    Coord3f flat[16];
    const bool isFlat = (m_flags & GR_CLOUD_FLAT_QUADS) != 0;
    if (isFlat)
        for (unsigned a = 0; a < 16; a++) {
            const float angle = -TWO_PI / 16.0f * (float)a;
            flat[a] = {0.5f * cosf(angle), 0.5f * sinf(angle), 0};
        }

    const u32 colorCount = m_colors.Count(), scaleCount = m_scales.Count();
    GrEffectVertex *pv = (GrEffectVertex *)vertices;
    for (u32 i = 0; i < count; i++) {
        const Particle &p = particles[i];
        const Coord3f &q = p.position;
        const Coord3f centre = {M.m[0][0] * q.x + M.m[0][1] * q.y + M.m[0][2] * q.z + M.m[0][3],
                                M.m[1][0] * q.x + M.m[1][1] * q.y + M.m[1][2] * q.z + M.m[1][3],
                                M.m[2][0] * q.x + M.m[2][1] * q.y + M.m[2][2] * q.z + M.m[2][3]};
        // With a scale ramp the size comes from the table at the particle's age; m_defaultSize
        // then has no part in drawing.
        const float scale =
            scaleCount ? m_scales[GrEffectRampIndex(scaleCount, m_rampRate, p.age)] : m_defaultSize;
        const float size = scale * rowLength;
        u32 color = m_colors[GrEffectRampIndex(colorCount, m_rampRate, p.age)];
        if (extra & GR_EFFECT_HALF_COLOR)
            color = GrEffectHalveColor(color);
        const float *tex = quads ? kQuadTexture : kTriangleTexture;
        if (m_frames) {
            const double frame = nearbyint((double)p.age * m_frames->framesPerSecond);
            const double entry =
                fmod((frame > 0 ? frame : 0.0) + m_frames->first, (double)m_frames->count);
            tex = m_frames->coords.Ptr() + 8 * (unsigned)entry;
        }
        for (unsigned k = 0; k < corners; k++) {
            // The mask wraps the angle around the circle. Variant 14 takes entries 14, 2, 6 and 10
            // for its corners, a quarter turn apart.
            const Coord3f &o = isFlat ? flat[(p.variant + 4 * k) & 15] : facing[k];
            *pv++ = {centre.x + o.x * size, centre.y + o.y * size, centre.z + o.z * size, color,
                     tex[2 * k], tex[2 * k + 1]};
        }
    }
    ASSERT(pv == (GrEffectVertex *)vertices + vertexCount);
    if (quads) {
        u16 *pi = indices;
        // Both triangles share the edge between corners 1 and 3. Indices are 16 bits wide, so they
        // can address at most 65536 vertices, or 16384 quads, and the quad limit must stay within
        // that.
        for (u32 v = 0; v < 4 * count; v += 4) {
            pi[0] = (u16)v;
            pi[1] = (u16)(v + 1);
            pi[2] = (u16)(v + 3);
            pi[3] = (u16)(v + 3);
            pi[4] = (u16)(v + 1);
            pi[5] = (u16)(v + 2);
            pi += 6;
        }
    }
}

CIGrCloud *GrCloudFromHandle(HGrCloud cloud) {
    CIGrCloud *ptr = dynamic_cast<CIGrCloud *>(GrDynasetFromHandle((HGrDynaset)cloud));
    ASSERT(ptr);
    return ptr;
}

HGrCloud GrCloudCreate(unsigned transformIndex, float defaultSize, const Coord3f *force,
                       const Coord3f *acceleration, float drag, const float particleLifetime[2],
                       float rebirthProbability, HGrCloud rebirthCloud, u32 flags) {
    CIGrCloud *rebirthCloudPtr = rebirthCloud ? GrCloudFromHandle(rebirthCloud) : nullptr;
    // A rebirth chance other than zero requires a cloud to go with it.
    ASSERT(rebirthCloudPtr || !rebirthProbability);
    const GrEffectRange lifetime = GrEffectRangeFrom(particleLifetime);
    {
        struct {
            float min;
        } particleLifetime = {lifetime.min};
        ASSERT(particleLifetime.min > 0);
    }
    ASSERT(PropIsInteractive());
    // Flat quads have four corners and indices, so the flag that governs the counts must be set
    // with them.
    if (flags & GR_CLOUD_FLAT_QUADS)
        flags |= GR_CLOUD_QUAD_GEOMETRY;
    auto *ptr = new CIGrCloud(transformIndex, flags);
    ptr->m_defaultSize = defaultSize;
    ptr->m_force = *force;
    ptr->m_acceleration = *acceleration;
    ptr->m_drag = drag;
    ptr->m_lifetime = lifetime;
    if (rebirthCloudPtr) {
        // Stored on the scale of the random generator's integer range, with values outside 0 to 1
        // clamped first.
        const float chance = std::clamp(rebirthProbability, 0.0f, 1.0f);
        ptr->m_rebirthProbability = MathRoundToUnsigned(chance * (float)GR_EFFECT_RAND_MAX);
        // This reference keeps the other cloud alive until the destructor releases it.
        rebirthCloudPtr->AddRef();
        ptr->m_rebirthCloud = rebirthCloudPtr;
    }
    return HandleCreate<HGrCloud>(ptr, "HGrCloud", GR_GEOMETRY_KEY);
}

// Adds a new emitter and returns the index by which the other setters know it. The period and the
// smallest mass must be above zero, because Emit divides by both.
unsigned GrCloudSetEmitterParams(HGrCloud cloud, u32 shape, float period, const float shapeRange[2],
                                 const Coord3f *velocity, const float inheritRange[2],
                                 const float radialRange[2], const float randomRange[2],
                                 const float particleMass[2]) {
    CIGrCloud *ptr = GrCloudFromHandle(cloud);
    ASSERT(period > 0);
    const GrEffectRange mass = GrEffectRangeFrom(particleMass);
    {
        struct {
            float min;
        } particleMass = {mass.min};
        ASSERT(particleMass.min > 0);
    }
    auto *e = new CIGrCloud::Emitter;
    e->shape = shape;
    e->time = period;  // the first update emits at once
    e->period = period;
    e->shapeRange = GrEffectRangeFrom(shapeRange);
    e->velocity = *velocity;
    e->inherit = GrEffectRangeFrom(inheritRange);
    e->radial = GrEffectRangeFrom(radialRange);
    e->random = GrEffectRangeFrom(randomRange);
    e->mass = mass;
    GrMatrixSetIdentity(&e->placement);
    const unsigned index = ptr->m_emitters.Add(e);

    // Room for what the emitters are expected to keep alive.
    const double longest = ptr->LongestLifetime();
    double expected = ptr->m_particleArray.Count();
    // An emitter keeps about one particle per period of the longest life, plus one. A life of 2
    // and a period of 0.5 give 5, while a period of 0.01 is capped at 128.
    for (const CIGrCloud::Emitter *each : ptr->m_emitters)
        expected += std::min((double)MAX_EXPECTED_PER_EMITTER, floor(longest / each->period) + 1);
    const unsigned reserve = (unsigned)std::min(expected, (double)ptr->MaxParticles());
    // The current count goes along as the second argument. The reserve is never below it, since
    // the sum starts from that count and the array stays within the limit.
    ptr->m_particleArray.SetCount(reserve, ptr->m_particleArray.Count());
    return index;
}

void GrCloudSetEmitterModel(HGrCloud cloud, unsigned emitter, HGrModel model,
                            unsigned submodelCount, const u32 *submodel) {
    CIGrCloud *ptr = GrCloudFromHandle(cloud);
    CIGrModel *modelPtr = model ? GrModelFromHandle(model) : nullptr;
    ASSERT(!model || modelPtr);
    ASSERT(emitter != (unsigned)-1);
    ASSERT(submodelCount && submodel);
    CIGrCloud::Emitter *e = FindEmitter(ptr, emitter);
    if (!e)
        return;
    // The new reference is taken before the old one is dropped, so that setting the same model
    // again cannot release it in between.
    if (modelPtr)
        IGrModelAddRef(modelPtr);
    if (e->model)
        IGrModelRelease(e->model);
    e->model = modelPtr;
    e->submodels.Assign(submodel, submodelCount);
}

void GrCloudSetEmitterTransform(HGrCloud cloud, unsigned emitter) {
    CIGrCloud *ptr = GrCloudFromHandle(cloud);
    CIGrCloud::Emitter *e = FindEmitter(ptr, emitter);
    if (!e)
        return;
    // Takes a copy of the world transform current at the time of the call, so it has to be called
    // again whenever the emitter moves.
    e->placement = *GrTransformGetMatrix(GR_TRANSFORM_WORLD);
    // Until the first update the emitter is placed rather than moved. Without this, the first
    // particles would be strewn along a path from the old position and inherit its speed.
    if (!ptr->m_updated)
        e->prevPosition = Translation(e->placement);
}

// Replaces the whole list. A plane is four floats, a normal and a distance, with the free side
// where dot(normal, point) + distance is positive. The normals must have unit length for the
// bounce and for removing the normal component.
void GrCloudSetObstacles(HGrCloud cloud, unsigned count, const float *planes, const u32 *types,
                         const float *damping) {
    CIGrCloud *ptr = GrCloudFromHandle(cloud);
    ptr->m_obstacles.SetCount(count);
    for (unsigned i = 0; i < count; i++) {
        const float *plane = planes + 4 * i;
        ptr->m_obstacles[i] = {{plane[0], plane[1], plane[2], plane[3]}, types[i], damping[i]};
    }
}

void GrCloudSetColorRamp(HGrCloud cloud, unsigned rampKeyCount, const float *rampTime,
                         const u32 *rampColor) {
    CIGrCloud *ptr = GrCloudFromHandle(cloud);
    CheckRamp(rampKeyCount, rampTime);
    ASSERT(rampColor);
    // One key needs no table, and a rate of 0 goes with the single entry. With a scale ramp
    // present that rate would break the scale lookup, so the one colour is resampled to full
    // length instead.
    if (rampKeyCount < 2 && !ptr->m_scales.Count()) {
        ptr->m_colors.SetCount(1);
        ptr->m_colors[0] = rampColor[0];
        ptr->m_rampRate = 0;
        return;
    }
    // The sample count and rate are derived from the longest lifetime in the same way for both
    // ramps, which is what lets them share m_rampRate.
    const unsigned samples =
        GrEffectRampSamples(RAMP_SAMPLES, ptr->LongestLifetime(), &ptr->m_rampRate);
    GrEffectResampleColors(&ptr->m_colors, samples, ptr->m_rampRate, rampKeyCount, rampTime,
                           rampColor);
}

void GrCloudSetScaleRamp(HGrCloud cloud, unsigned rampKeyCount, const float *rampTime,
                         const float *rampScale) {
    CIGrCloud *ptr = GrCloudFromHandle(cloud);
    CheckRamp(rampKeyCount, rampTime);
    ASSERT(rampScale);
    // A single key switches the ramp off and becomes the constant size.
    if (rampKeyCount < 2) {
        ptr->m_scales.SetCount(0);
        ptr->m_defaultSize = rampScale[0];
        return;
    }
    const unsigned samples =
        GrEffectRampSamples(RAMP_SAMPLES, ptr->LongestLifetime(), &ptr->m_rampRate);
    GrEffectResampleFloats(&ptr->m_scales, samples, ptr->m_rampRate, rampKeyCount, rampTime,
                           rampScale);
    // The shared rate now suits the new table length, so a colour table of another length is
    // refilled to match, using its first colour throughout.
    if (ptr->m_colors.Count() != samples) {
        const u32 first = ptr->m_colors[0];
        ptr->m_colors.SetCount(samples);
        for (u32 &c : ptr->m_colors)
            c = first;
    }
    // Update pads the bounds by this size, so it has to be the largest the ramp can reach.
    ptr->m_defaultSize = *std::max_element(rampScale, rampScale + rampKeyCount);
}

void GrCloudSetTextureFrames(HGrCloud cloud, unsigned columns, unsigned rows, unsigned firstFrame,
                             unsigned frameCount, float framesPerSecond) {
    CIGrCloud *ptr = GrCloudFromHandle(cloud);
    ASSERT(columns && rows && frameCount);
    if (!ptr->m_frames)
        ptr->m_frames = new CIGrCloud::Frames;
    CIGrCloud::Frames &f = *ptr->m_frames;
    f = {columns, rows, firstFrame, frameCount, framesPerSecond, {}};
    // Eight floats a frame: a texture pair for each corner, in the corner order of the quads.
    f.coords.SetCount(8 * frameCount);
    const float w = 1.0f / (float)columns, h = 1.0f / (float)rows;
    for (unsigned k = 0; k < frameCount; k++) {
        const unsigned cell = firstFrame + k;
        // Cells are numbered along the rows. With 4 columns and 2 rows, cell 5 is column 1 of row
        // 1, so left is 0.25 and top is 0.5.
        const float left = (float)(cell % columns) * w, top = (float)(cell / columns) * h;
        const float corners[8] = {left, top, left + w, top, left + w, top + h, left, top + h};
        memcpy(f.coords.Ptr() + 8 * k, corners, sizeof(corners));
    }
    // Frames need quads, because a triangle's texture coordinates reach past its square and would
    // show neighbouring cells.
    ptr->m_flags |= GR_CLOUD_QUAD_GEOMETRY;
    // Quads take more vertices a particle than triangles did.
    if (ptr->m_particleArray.Count() > GR_CLOUD_MAX_QUADS)
        ptr->m_particleArray.SetCountFewer(GR_CLOUD_MAX_QUADS);
}

BOOL GrCloudUpdate(HGrCloud cloud, float dt, const void *, unsigned emitterCount,
                   const BOOL *emitterEnabled) {
    return GrCloudFromHandle(cloud)->Update(dt, emitterCount, emitterEnabled);
}

// Removes the emitters but leaves the particles to live out their time under further updates. The
// result is the longest remaining life, or 0 for an empty cloud, so a caller knows how long to
// keep updating.
float GrCloudStopEmitters(HGrCloud cloud) {
    CIGrCloud *ptr = GrCloudFromHandle(cloud);
    for (CIGrCloud::Emitter *e : ptr->m_emitters) {
        if (e->model)
            IGrModelRelease(e->model);
        delete e;
    }
    ptr->m_emitters.SetCount(0);
    float longest = 0;
    for (const CIGrCloud::Particle &p : ptr->m_particleArray)
        longest = std::max(longest, p.lifetime - p.age);
    return longest;
}
