/*
 * Runs particle clouds through their handle interface and compares the resulting particles,
 * vertices, bounds and reference counts with values worked out separately, either in double
 * precision with Eigen or as constants. A test makes a cloud, adds emitters, places them through
 * the world transform, steps time with an update, and then reads the cloud's particle array
 * directly or pulls its vertices and indices. Order matters: an emitter's placement before the
 * first update also serves as its previous position, and ramps or obstacles act on the steps that
 * follow them. The world and view transforms are shared state outside the cloud, so tests that
 * depend on one set it first. Clouds made through the fixture are closed by its teardown, the
 * others by the test itself.
 */
#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "Engine/Gr/GrCloud.h"
#include "Tests/Engine/Gr/GrEffectFixture.h"
#include "Tests/Engine/Gr/GrModelFixture.h"

namespace {

using Vec = Eigen::Vector3d;

// Widening to double keeps the rounding of the expected values well below the float error that the
// tolerances allow for.
Vec V(const Coord3f &c) {
    return Vec(c.x, c.y, c.z);
}
Vec V(const GrEffectVertex &v) {
    return Vec(v.x, v.y, v.z);
}
// Leaves out the fourth column, so a row of a placement matrix gives an axis without the
// translation.
Vec Row(const GrMatrix &m, unsigned r) {
    return Vec(m.m[r][0], m.m[r][1], m.m[r][2]);
}

// The defaults give a cloud without forces or drag whose particles live 10 s, longer than most of
// the steps used here, so a test sets just the values it is about.
struct CloudParams {
    float size = 1;
    Coord3f force = {0, 0, 0}, acceleration = {0, 0, 0};
    float drag = 0;
    float lifetime[2] = {10, 10};
    u32 flags = 0;
};

// With these defaults a particle starts exactly on the emitter's path with no velocity, because
// the range, velocity, inherit, radial and random values are zero. Mass stays at 1 since a minimum
// of 0 is rejected, as ContractChecks shows.
struct EmitterParams {
    u32 shape = GR_CLOUD_SHAPE_SPHERE;
    float period = 0.1f;
    float range[2] = {0, 0};
    Coord3f velocity = {0, 0, 0};
    float inherit[2] = {0, 0}, radial[2] = {0, 0}, random[2] = {0, 0}, mass[2] = {1, 1};
};

HGrCloud NewCloud(const CloudParams &p) {
    // The 0 and nullptr before the flags are the rebirth probability and rebirth cloud; a null
    // cloud is accepted as long as the probability is 0.
    return GrCloudCreate(0, p.size, &p.force, &p.acceleration, p.drag, p.lifetime, 0, nullptr,
                         p.flags);
}

unsigned AddEmitter(HGrCloud c, const EmitterParams &e) {
    return GrCloudSetEmitterParams(c, e.shape, e.period, e.range, &e.velocity, e.inherit,
                                   e.radial, e.random, e.mass);
}

void PlaceMatrix(HGrCloud c, unsigned emitter, const GrMatrix &m) {
    // The emitter takes its placement from the current world transform, so the matrix has to be
    // set just before the call. It stays set afterwards and would also place a later emitter that
    // sets no matrix of its own.
    GrTransformSetMatrix(GR_TRANSFORM_WORLD, &m);
    GrCloudSetEmitterTransform(c, emitter);
}

void Place(HGrCloud c, unsigned emitter, Coord3f at) {
    GrMatrix m;
    GrMatrixSetIdentity(&m);
    // Matrices here act on column vectors, so the translation goes into the fourth column.
    m.m[0][3] = at.x;
    m.m[1][3] = at.y;
    m.m[2][3] = at.z;
    PlaceMatrix(c, emitter, m);
}

BOOL Update(HGrCloud c, float dt, bool emit = true) {
    // Eight flags are more than the emitters of any cloud stepped through this helper, so one
    // array serves them all. With emit false the count is 0 and the array null: existing particles
    // still move and age, but nothing is added.
    const BOOL all[8] = {TRUE, TRUE, TRUE, TRUE, TRUE, TRUE, TRUE, TRUE};
    return GrCloudUpdate(c, dt, nullptr, emit ? 8 : 0, emit ? all : nullptr);
}

std::vector<CIGrCloud::Particle> Particles(HGrCloud c) {
    // Returns a copy, so a test can hold the particles of one step and compare them with the cloud
    // after the next.
    const auto &a = GrCloudFromHandle(c)->m_particleArray;
    return {a.begin(), a.end()};
}

class GrCloudTest : public GrEffectTest {
protected:
    void TearDown() override {
        // A test must not close a handle that came from Make, or it would be closed a second time
        // here.
        for (HGrCloud c : m_clouds)
            HandleClose(c);
        GrEffectTest::TearDown();
    }
    HGrCloud Make(const CloudParams &p = {}) {
        m_clouds.push_back(NewCloud(p));
        return m_clouds.back();
    }
    // A cloud with one still emitter at `at` that has emitted at once, over a first step of
    // `age` seconds; obstacles set first.
    HGrCloud One(Coord3f at, const CloudParams &p = {}, float age = 0.5f,
                 Coord3f velocity = {0, 0, 0}, float period = 100,
                 std::function<void(HGrCloud)> setup = nullptr) {
        HGrCloud c = Make(p);
        if (setup)
            setup(c);
        EmitterParams e;
        // The first particle comes at the start of the first step and the next one a period later.
        // The default period of 100 s therefore gives exactly one particle, while 0.1 s with an
        // age of 0.15 s gives two.
        e.period = period;
        e.velocity = velocity;
        unsigned i = AddEmitter(c, e);
        // Placing before the first update makes previous and current position equal, so the path
        // is a single point and adds no velocity.
        Place(c, i, at);
        Update(c, age);
        return c;
    }
    std::vector<HGrCloud> m_clouds;
};

// The cubic Hermite curve from p0 to p1 with end tangents m0 and m1, and its derivative.
Vec Hermite(double s, const Vec &p0, const Vec &m0, const Vec &p1, const Vec &m1) {
    // The tangents are per unit of s, that is, displacement over a whole step. With p0 and m0 zero
    // and p1 = m1 = B = (2, 4, 0), s = 0.4 gives 0.352 B - 0.096 B = 0.256 B = (0.512, 1.024, 0).
    return (2 * s * s * s - 3 * s * s + 1) * p0 + (s * s * s - 2 * s * s + s) * m0 +
           (-2 * s * s * s + 3 * s * s) * p1 + (s * s * s - s * s) * m1;
}
Vec HermiteSlope(double s, const Vec &p0, const Vec &m0, const Vec &p1, const Vec &m1) {
    // The result is per unit of s, so it must be divided by the step's length to become a
    // velocity. For the same curve at s = 0.4 it is 1.44 B - 0.32 B = 1.12 B, which over 0.25 s is
    // 4.48 B = (8.96, 17.92, 0).
    return (6 * s * s - 6 * s) * p0 + (3 * s * s - 4 * s + 1) * m0 + (-6 * s * s + 6 * s) * p1 +
           (3 * s * s - 2 * s) * m1;
}

TEST_F(GrCloudTest, EmitsAlongTheEmittersPathAtItsMoments) {
    HGrCloud c = Make();
    EmitterParams e;
    e.velocity = {1, 0, 0};
    // An inherit range of exactly 1 passes the path's velocity on in full and leaves nothing to
    // chance, so the particle velocities can be predicted.
    e.inherit[0] = e.inherit[1] = 1;
    unsigned i = AddEmitter(c, e);
    const Vec A(0, 0, 0), B(2, 4, 0), C(2, 8, 1);
    Place(c, i, {0, 0, 0});  // before the first update: also the previous position
    // The timer has not moved yet, so there are no particles and the update returns FALSE.
    EXPECT_FALSE(Update(c, 0));
    Place(c, i, {2, 4, 0});
    EXPECT_TRUE(Update(c, 0.25f));

    // Particles at 0.25, 0.15 and 0.05 s on the timer: s = 0, 0.4 and 0.8 on the path from A
    // (at rest) to B, moving with the base velocity plus the path's.
    const Vec base(1, 0, 0);
    // No force acts, so a particle keeps its starting velocity, and its position is its start on
    // the curve plus velocity times age. A wrong emission moment would show in both checks.
    auto check = [&](const CIGrCloud::Particle &p, double s, const Vec &p0, const Vec &m0,
                     const Vec &p1, const Vec &m1) {
        const Vec v = base + HermiteSlope(s, p0, m0, p1, m1) / 0.25;
        EXPECT_LT((V(p.velocity) - v).norm(), 1e-4) << "s " << s;
        EXPECT_LT((V(p.position) - (Hermite(s, p0, m0, p1, m1) + v * p.age)).norm(), 1e-4)
            << "s " << s;
    };
    std::vector<CIGrCloud::Particle> first = Particles(c);
    ASSERT_EQ(first.size(), 3u);
    const double ages[3] = {0.25, 0.15, 0.05}, moments[3] = {0, 0.4, 0.8};
    for (unsigned k = 0; k < 3; k++) {
        EXPECT_NEAR(first[k].age, ages[k], 1e-6);
        check(first[k], moments[k], A, Vec::Zero(), B, B - A);
    }
    // Three particles are drawn as triangles of three vertices each, without indices.
    EXPECT_EQ(GrCloudFromHandle(c)->GetVertexCount(), 9u);
    EXPECT_EQ(GrCloudFromHandle(c)->GetIndexCount(), 0u);

    // A step of 0 moves and emits nothing.
    EXPECT_TRUE(Update(c, 0));
    std::vector<CIGrCloud::Particle> same = Particles(c);
    ASSERT_EQ(same.size(), 3u);
    EXPECT_EQ(0, memcmp(same.data(), first.data(), sizeof(CIGrCloud::Particle) * 3));

    // The next step's path leaves B with the last step's velocity.
    Place(c, i, {2, 8, 1});
    Update(c, 0.25f);
    unsigned fresh = 0;
    for (const CIGrCloud::Particle &p : Particles(c)) {
        // Age tells the two steps apart: particles of this step are at most 0.25 s old, while the
        // youngest earlier one has gone from 0.05 to 0.30 s.
        if (p.age > 0.25f)
            continue;
        fresh++;
        // A particle of age a was emitted 0.25 - a into the step, which gives its s on the curve
        // from B to C. The starting tangent B - A is the end tangent of the previous step, so the
        // velocity does not jump at B.
        check(p, (0.25 - p.age) / 0.25, B, B - A, C, C - B);
    }
    // Emissions fall at 0.3, 0.4 and 0.5 s on the timer. The last lies right on the end of the
    // step, where float rounding decides whether it counts, so two are certain and three possible.
    EXPECT_GE(fresh, 2u);
}

TEST_F(GrCloudTest, LongStepsDropEmissionsThatWouldBeDead) {
    CloudParams p;
    p.lifetime[0] = p.lifetime[1] = 1;
    HGrCloud even = Make(p);
    unsigned e = AddEmitter(even, {});
    Update(even, 0.45f);
    // Emissions at 0, 0.1, 0.2, 0.3 and 0.4 s.
    ASSERT_EQ(Particles(even).size(), 5u);
    // Five seconds of 0.1 s periods: about one second of them is emitted; the earlier particles
    // are past their lifetime and die.
    Update(even, 5);
    std::vector<CIGrCloud::Particle> now = Particles(even);
    // One second of life over a 0.1 s period gives ten particles; the slack of one covers an
    // emission that falls on the edge of the lifetime.
    EXPECT_NEAR((double)now.size(), 10, 1);
    for (const CIGrCloud::Particle &q : now)
        EXPECT_LE(q.age, 1.0f);
    // The timer must still end up within one period although most of the emissions were skipped; a
    // leftover of several seconds would burst out in the next step.
    EXPECT_LT(GrCloudFromHandle(even)->m_emitters[e]->time, 0.1f + 1e-6f);

    // With shorter lives drawn from the range, the oldest emissions die in their first step.
    p.lifetime[0] = 0.2f;
    HGrCloud mixed = Make(p);
    AddEmitter(mixed, {});
    Update(mixed, 5);
    now = Particles(mixed);
    // About ten moments lie within the longest life of 1 s, but lives are now drawn from 0.2 to 1
    // s, so some of those particles are older than their own life when the step ends.
    EXPECT_LT(now.size(), 10u);
    for (const CIGrCloud::Particle &q : now)
        EXPECT_LE(q.age, q.lifetime);

    // A period longer than twice the lives: one particle at once, the next a period later.
    HGrCloud sparse = One({0, 0, 0}, p, 0.1f, {0, 0, 0}, 5);
    EXPECT_EQ(Particles(sparse).size(), 1u);
    // Nine steps of 0.5 s bring the time to 4.6 s: the first particle is long dead and the second
    // is due at 5 s. One more step reaches 5.1 s, so the new particle is 0.1 s old.
    for (int i = 0; i < 9; i++)
        Update(sparse, 0.5f);
    EXPECT_EQ(Particles(sparse).size(), 0u);
    Update(sparse, 0.5f);
    ASSERT_EQ(Particles(sparse).size(), 1u);
    EXPECT_NEAR(Particles(sparse)[0].age, 0.1f, 1e-5);
}

TEST_F(GrCloudTest, ParticleCountStaysWithinTheIndexLimit) {
    struct Case {
        // The cap comes from 16-bit indices. Triangles need 3 vertices each, 3 x 21845 = 65535;
        // quads need 4, 4 x 16384 = 65536, whose highest index 65535 still fits in a u16.
        u32 flags, cap, vertices;
    } cases[] = {{0, 21845, 65535}, {GR_CLOUD_QUAD_GEOMETRY, 16384, 65536}};
    for (const Case &k : cases) {
        CloudParams p;
        p.lifetime[0] = p.lifetime[1] = 100;
        p.flags = k.flags;
        HGrCloud c = Make(p);
        EmitterParams tiny;
        // Two emitters at this period ask for about 20 million particles in one second, far beyond
        // either cap.
        tiny.period = 1e-7f;
        AddEmitter(c, tiny);
        AddEmitter(c, tiny);
        Update(c, 1);
        std::vector<CIGrCloud::Particle> now = Particles(c);
        ASSERT_EQ(now.size(), k.cap);
        // The newest emissions are the ones kept.
        float oldest = 0;
        for (const CIGrCloud::Particle &q : now)
            oldest = std::max(oldest, q.age);
        // If one emitter alone filled the cap, its oldest particle would be cap x 1e-7 s old,
        // about 2.2 ms for 21845 triangles. Anything older means that newer emissions were dropped
        // in its place.
        EXPECT_LT(oldest, k.cap * 1e-7f * 1.01f);
        Update(c, 1);
        EXPECT_EQ(Particles(c).size(), k.cap);
        GrEffectOutput out = Pull((HHandle)c);
        EXPECT_EQ(out.v.size(), k.vertices);
        // Triangles have no indices, so this loop does work for quads alone.
        for (u16 i : out.idx)
            ASSERT_LT(i, out.v.size());
        if (!k.flags) {
            // Drawing quads instead keeps the quads' limit.
            GrCloudSetTextureFrames(c, 1, 1, 0, 1, 1);
            EXPECT_EQ(Particles(c).size(), 16384u);
        }
    }
}

TEST_F(GrCloudTest, ForceGravityAndDragMoveAParticle) {
    CloudParams p;
    p.force = {2, 0, 0};
    p.acceleration = {0, 0, -10};
    p.drag = 0.5f;
    HGrCloud c = Make(p);
    EmitterParams e;
    e.period = 100;
    e.velocity = {4, 0, 0};
    e.mass[0] = e.mass[1] = 2;
    AddEmitter(c, e);
    Update(c, 0.5f);
    // Force over mass plus gravity; velocity-proportional drag; each step's position by the mean
    // velocity over the step.
    const Vec a(1, 0, -10);
    Vec pos(0, 0, 0), vel(4, 0, 0);
    for (float dt : {0.5f, 0.25f, 0.25f, 0.1f}) {
        // The 0.5 s step was already taken above. The particle was emitted at its start, so it has
        // moved through the whole of it, and the loop only has to compare.
        if (dt != 0.5f)
            Update(c, dt, false);
        // First step: dv = ((1, 0, -10) - 0.5 x (4, 0, 0)) x 0.5 = (-0.5, 0, -5). The position
        // becomes (3.75, 0, -2.5) x 0.5 = (1.875, 0, -1.25) and the velocity (3.5, 0, -5).
        const Vec dv = (a - 0.5 * vel) * dt;
        pos += (vel + dv / 2) * dt;
        vel += dv;
        std::vector<CIGrCloud::Particle> now = Particles(c);
        ASSERT_EQ(now.size(), 1u);
        EXPECT_LT((V(now[0].position) - pos).norm(), 1e-5);
        EXPECT_LT((V(now[0].velocity) - vel).norm(), 1e-5);
        // The stored acceleration is force over mass plus gravity without the drag term, which
        // changes with the velocity, so it stays equal to a from step to step.
        EXPECT_EQ(V(now[0].acceleration), a);
        EXPECT_EQ(now[0].inverseMass, 0.5f);
    }
}

TEST_F(GrCloudTest, ObstaclePlanes) {
    const float ground[4] = {0, 0, 1, 0};  // z = 0, in front above
    struct Case {
        const char *name;
        // Types 0 and 1 both scale the velocity by 1 - damping at the crossing. Type 0 also turns
        // the normal part round, from (1, 0, -4) to (0.75, 0, 3). Type 1 keeps the direction, so
        // the particle goes on below the plane. With 0.25 s left after (0.25, 0, 0), both reach x
        // = 0.4375, at z = 0.75 and -0.75.
        u32 type;
        float damping, dt;
        Coord3f start, velocity;
        // In the rest case 60 over 0.1 s takes the vertical velocity from -4 to 2, a mean of -1,
        // so the step would end at 0.08 - 0.1 = -0.02. The plane is met at 0.8 of the step, where
        // the velocity is -4 + 0.8 x 6 = 0.8, already away from the plane.
        float accelerationZ;
        bool alive;
        Vec position, endVelocity;
    } cases[] = {
        // Crosses at t = 0.5 from (0, 0, 1) to (0.5, 0, -1): back at the crossing point and on
        // for the rest of the step.
        {"bounce", 0, 0.25f, 0.5f, {0, 0, 1}, {1, 0, -4}, 0, true, {0.4375, 0, 0.75}, {0.75, 0, 3}},
        {"slide", 1, 0.25f, 0.5f, {0, 0, 1}, {1, 0, -4}, 0, true, {0.4375, 0, -0.75},
         {0.75, 0, -3}},
        {"stop", 2, 0.25f, 0.5f, {0, 0, 1}, {1, 0, -4}, 0, true, {0.25, 0, 0}, {0, 0, 0}},
        {"kill", 3, 0, 0.5f, {0, 0, 1}, {1, 0, -4}, 0, false, {}, {}},
        // Crosses from behind: untouched.
        {"behind", 0, 0, 0.5f, {0, 0, -1}, {0, 0, 4}, 0, true, {0, 0, 1}, {0, 0, 4}},
        // Pushed back up before the step ends (velocity 0.8 up at the crossing, t = 0.8): its
        // motion and acceleration along the normal are taken out and it rests on the plane.
        {"rest", 0, 0, 0.1f, {0, 0, 0.08f}, {1, 0, -4}, 60, true, {0.1, 0, 0}, {1, 0, 0}},
    };
    for (const Case &k : cases) {
        CloudParams p;
        p.acceleration = {0, 0, k.accelerationZ};
        // The crossing happens within the very first step, so the obstacle has to be in place
        // before One updates the cloud.
        HGrCloud c = One(k.start, p, k.dt, k.velocity, 100, [&](HGrCloud h) {
            GrCloudSetObstacles(h, 1, ground, &k.type, &k.damping);
        });
        std::vector<CIGrCloud::Particle> now = Particles(c);
        ASSERT_EQ(now.size(), k.alive ? 1u : 0u) << k.name;
        if (!k.alive)
            continue;
        EXPECT_LT((V(now[0].position) - k.position).norm(), 1e-5) << k.name;
        EXPECT_LT((V(now[0].velocity) - k.endVelocity).norm(), 1e-5) << k.name;
        if (k.type == 2 || k.accelerationZ) {
            EXPECT_EQ(now[0].acceleration.z, 0.0f) << k.name;
            // A further step shows that the particle really stays on the plane: had any
            // acceleration along the normal been left, it would drift off in these 0.5 s.
            Update(c, 0.5f, false);
            EXPECT_NEAR(Particles(c)[0].position.z, 0.0f, 1e-6) << k.name;
        }
    }
    const u32 bad = 7;
    const float none = 0;
    // The whole run sits inside the checked statement, which gtest executes in a child process, so
    // the cloud made there is not added to this fixture's list.
    EXPECT_EXIT(One({0, 0, 1}, {}, 0.5f, {0, 0, -4}, 100,
                    [&](HGrCloud h) { GrCloudSetObstacles(h, 1, ground, &bad, &none); }),
                ::testing::ExitedWithCode(1), "No valid case for switch variable 'obstacle->type'");
}

TEST_F(GrCloudTest, EmitterShapesPlaceParticlesAroundThePath) {
    // A turned and moved placement: the shapes' axes are the first two rows of its 3 x 3 part.
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    // The axis has unit length and points along the diagonal, so the turn mixes all three
    // coordinates, and taking columns of the matrix for rows would fail the checks.
    const Coord3f at = {3, -2, 5}, axis = {0.57735027f, 0.57735027f, 0.57735027f};
    GrTransformTranslate(GR_TRANSFORM_WORLD, &at);
    GrTransformRotate(GR_TRANSFORM_WORLD, 0.7f, &axis);
    // A copy is needed because PlaceMatrix later writes the world transform that this pointer
    // refers to.
    const GrMatrix placement = *GrTransformGetMatrix(GR_TRANSFORM_WORLD);
    const Vec r0 = Row(placement, 0), r1 = Row(placement, 1), r2 = Row(placement, 2);
    const Vec centre(3, -2, 5);

    struct Case {
        u32 shape;
        float range[2];
        // Receives the particle's starting offset from the emitter's centre, in world directions.
        std::function<void(const Vec &)> check;
    } cases[] = {
        {GR_CLOUD_SHAPE_RING, {1, 3},
         [&](const Vec &o) {
             EXPECT_NEAR(o.dot(r2), 0, 1e-4);
             EXPECT_GE(o.norm(), 1 - 1e-4);
             EXPECT_LE(o.norm(), 3 + 1e-4);
         }},
        {GR_CLOUD_SHAPE_RING, {0, 0}, [&](const Vec &o) { EXPECT_LT(o.norm(), 1e-5); }},
        {GR_CLOUD_SHAPE_LINE, {1, 3},
         [&](const Vec &o) {
             EXPECT_LT(o.cross(r0).norm(), 1e-4);
             EXPECT_GE(o.dot(r0), 1 - 1e-4);
             EXPECT_LE(o.dot(r0), 3 + 1e-4);
         }},
        {GR_CLOUD_SHAPE_RECTANGLE, {1, 3},
         [&](const Vec &o) {
             // The larger end along the first axis, the smaller along the second.
             EXPECT_LE(std::fabs(o.dot(r0)), 3 + 1e-4);
             EXPECT_LE(std::fabs(o.dot(r1)), 1 + 1e-4);
             EXPECT_NEAR(o.dot(r2), 0, 1e-4);
         }},
        {GR_CLOUD_SHAPE_SPHERE, {0, 2}, [&](const Vec &o) { EXPECT_LE(o.norm(), 2 + 1e-4); }},
        {GR_CLOUD_SHAPE_SPHERE, {1, 2},
         [&](const Vec &o) {
             EXPECT_GE(o.norm(), 1 - 5e-3);
             EXPECT_LE(o.norm(), 2 + 5e-3);
         }},
    };
    for (const Case &k : cases) {
        HGrCloud c = Make();
        EmitterParams e;
        e.shape = k.shape;
        // Over 0.1 s this gives about 50 particles, enough to show the spread of a shape; the
        // count check below leaves a few for rounding.
        e.period = 0.002f;
        e.range[0] = k.range[0];
        e.range[1] = k.range[1];
        e.radial[0] = e.radial[1] = 2;  // velocity twice the offset
        unsigned i = AddEmitter(c, e);
        PlaceMatrix(c, i, placement);
        Update(c, 0.1f);
        std::vector<CIGrCloud::Particle> now = Particles(c);
        ASSERT_GE(now.size(), 45u);
        double widest = 0;
        for (const CIGrCloud::Particle &p : now) {
            // The radial factor is the sole source of velocity here, so half the velocity is the
            // offset at emission, even though the particle has moved since.
            const Vec offset = V(p.velocity) / 2;
            EXPECT_LT((V(p.position) - (centre + offset + V(p.velocity) * p.age)).norm(), 1e-4);
            k.check(offset);
            widest = std::max(widest, std::fabs(offset.dot(r0)));
        }
        // Skips the ring of range 0, whose particles all sit at the centre.
        if (k.range[1] > 0) {
            EXPECT_GT(widest, 1.5) << "shape " << k.shape;  // the range is used, not just its min
        }
    }

    HGrCloud c = Make();
    EmitterParams e;
    e.shape = 5;
    // The unknown shape is accepted when the emitter is set up; the exit comes from the update
    // that has to place a particle.
    AddEmitter(c, e);
    EXPECT_EXIT(Update(c, 0.1f), ::testing::ExitedWithCode(1),
                "No valid case for switch variable 'emitter->shape'");
}

// Linear interpolation of keys, the ends held.
double Interp(const std::vector<double> &t, const std::vector<double> &v, double at) {
    if (at <= t.front())
        return v.front();
    if (at >= t.back())
        return v.back();
    size_t i = 0;
    // Needs no bounds check, as at is below the last key here. With scale keys 1 at 0.5 s and 3 at
    // 1.5 s, a time of 0.75 s gives 1 + 2 x 0.25 = 1.5.
    while (t[i + 1] < at)
        i++;
    return v[i] + (v[i + 1] - v[i]) * (at - t[i]) / (t[i + 1] - t[i]);
}

TEST_F(GrCloudTest, ColourAndScaleRampsSampledSixtyTimesASecond) {
    CloudParams p;
    p.lifetime[0] = 1;
    p.lifetime[1] = 2;
    HGrCloud c = Make(p);
    CIGrCloud *ptr = GrCloudFromHandle(c);
    const float colorTime[3] = {0.25f, 1.0f, 1.5f};
    const u32 colors[3] = {0xFF000000, 0x80FF4020, 0x00102030};
    const float scaleTime[2] = {0.5f, 1.5f}, scales[2] = {1, 3};
    GrCloudSetColorRamp(c, 3, colorTime, colors);
    GrCloudSetScaleRamp(c, 2, scaleTime, scales);
    ASSERT_EQ(ptr->m_colors.Count(), 121u);  // 2 s at 60 a second, both ends
    ASSERT_EQ(ptr->m_scales.Count(), 121u);
    EXPECT_FLOAT_EQ(ptr->m_rampRate, 60.0f);
    // 3 is the last and largest scale key, in place of the size 1 the cloud was made with.
    EXPECT_EQ(ptr->m_defaultSize, 3.0f);
    const std::vector<double> ct(colorTime, colorTime + 3), st(scaleTime, scaleTime + 2);
    for (unsigned k = 0; k < 121; k++) {
        const double t = k / 60.0;
        // The four bytes of a colour are interpolated separately, each within one step of
        // rounding. At 0.5 s the top byte is a third of the way from 255 to 128, about 212.7.
        for (unsigned shift = 0; shift < 32; shift += 8) {
            std::vector<double> ch;
            for (u32 col : colors)
                ch.push_back((col >> shift) & 0xFF);
            EXPECT_NEAR((double)((ptr->m_colors[k] >> shift) & 0xFF), Interp(ct, ch, t), 1.0)
                << "sample " << k << " shift " << shift;
        }
        EXPECT_NEAR(ptr->m_scales[k], Interp(st, {1, 3}, t), 1e-5) << "sample " << k;
    }

    // Particles aged 0.7 and 1.2 s show the nearest samples; a triangle's top corner lies 1.5
    // sizes above the centre (the identity view).
    GrTransformSetIdentity(GR_TRANSFORM_VIEW);
    EmitterParams e;
    e.period = 0.5f;
    AddEmitter(c, e);
    Update(c, 0.2f);
    Update(c, 1.0f);
    GrEffectOutput out = Pull((HHandle)c);
    std::vector<CIGrCloud::Particle> now = Particles(c);
    ASSERT_EQ(out.v.size(), 3 * now.size());
    // Emissions at 0, 0.5 and 1.0 s are now 1.2, 0.7 and 0.2 s old. Lives are drawn from 1 to 2 s,
    // so the first may have died, but the other two cannot have.
    ASSERT_GE(now.size(), 2u);
    for (unsigned i = 0; i < now.size(); i++) {
        // An age of 0.7 s gives sample 42, where the scale is 1.4 and the top corner lies 2.1
        // above the centre.
        const unsigned sample = (unsigned)std::lround(now[i].age * 60);
        EXPECT_EQ(out.v[3 * i].color, ptr->m_colors[sample]);
        EXPECT_NEAR(out.v[3 * i].y - now[i].position.y, 1.5 * ptr->m_scales[sample], 1e-5);
    }

    // One colour key and no scale ramp: that colour at every age. A later scale ramp stretches
    // it over the samples; a single scale key is the size.
    HGrCloud single = Make(p);
    CIGrCloud *sp = GrCloudFromHandle(single);
    const u32 one = 0x11223344;
    // The key's time of 0.25 s does not matter with a single key: the colour also holds before it.
    GrCloudSetColorRamp(single, 1, colorTime, &one);
    EXPECT_EQ(sp->m_colors.Count(), 1u);
    EXPECT_EQ(sp->m_rampRate, 0.0f);
    AddEmitter(single, e);
    Update(single, 1.5f);
    for (const GrEffectVertex &v : Pull((HHandle)single).v)
        EXPECT_EQ(v.color, one);
    GrCloudSetScaleRamp(single, 2, scaleTime, scales);
    EXPECT_EQ(sp->m_colors.Count(), 121u);
    EXPECT_TRUE(
        std::all_of(sp->m_colors.begin(), sp->m_colors.end(), [&](u32 x) { return x == one; }));
    GrCloudSetScaleRamp(single, 1, scaleTime, scales + 1);
    EXPECT_EQ(sp->m_scales.Count(), 0u);
    EXPECT_EQ(sp->m_defaultSize, 3.0f);

    // Long lives: at most 256 samples.
    p.lifetime[0] = p.lifetime[1] = 10;
    HGrCloud longLived = Make(p);
    GrCloudSetColorRamp(longLived, 3, colorTime, colors);
    EXPECT_EQ(GrCloudFromHandle(longLived)->m_colors.Count(), 256u);
    // Sixty a second over 10 s would take 601 samples. With 256 the rate drops to 255 / 10 = 25.5,
    // so that the last sample still falls on the end of the longest life.
    EXPECT_FLOAT_EQ(GrCloudFromHandle(longLived)->m_rampRate, 25.5f);
}

TEST_F(GrCloudTest, QuadsAndTrianglesAroundTheWorldCentre) {
    // A camera looking down and sideways; its view-plane axes are the view matrix's rows.
    GrTransformSetIdentity(GR_TRANSFORM_VIEW);
    const Coord3f eye = {4, -6, 9}, target = {0, 0, 0}, up = {0, 0, 1};
    GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
    const GrMatrix view = *GrTransformGetMatrix(GR_TRANSFORM_VIEW);
    const Vec right = Row(view, 0).normalized(), upward = Row(view, 1).normalized();
    // The submodel: scale 2, a quarter turn about z, moved 5 along x.
    GrMatrix M;
    GrMatrixSetIdentity(&M);
    // The rows give x = -2 x 2 + 5 = 1, y = 2 x 1 = 2 and z = 2 x 3 = 6 for the point (1, 2, 3).
    M.m[0][0] = 0, M.m[0][1] = -2, M.m[0][3] = 5;
    M.m[1][0] = 2, M.m[1][1] = 0;
    M.m[2][2] = 2;
    M.flags = GR_MATRIX_ROTATION | GR_MATRIX_SCALE;
    const Vec centre(1, 2, 6);  // M x (1, 2, 3)

    CloudParams p;
    p.size = 1.5f;
    p.flags = GR_CLOUD_QUAD_GEOMETRY;
    HGrCloud quads = One({1, 2, 3}, p, 0.15f, {0, 0, 0}, 0.1f);  // two particles
    GrEffectOutput out = Pull((HHandle)quads, &M);
    ASSERT_EQ(out.v.size(), 8u);
    EXPECT_EQ(out.transformed, TRUE);
    // Each quad is cut along the diagonal from corner 1 to corner 3, and the second quad repeats
    // the pattern four vertices further on.
    EXPECT_EQ(out.idx, (std::vector<u16>{0, 1, 3, 3, 1, 2, 4, 5, 7, 7, 5, 6}));
    const double corner[4][2] = {{-0.5, 0.5}, {0.5, 0.5}, {0.5, -0.5}, {-0.5, -0.5}};
    const float tex[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (unsigned k = 0; k < 8; k++) {
        // The side is the size 1.5 times the submodel's scale 2. Both particles are still and
        // share one centre, so k % 4 is enough to pick the corner.
        const Vec want = centre + 3.0 * (corner[k % 4][0] * right + corner[k % 4][1] * upward);
        EXPECT_LT((V(out.v[k]) - want).norm(), 1e-4) << k;
        EXPECT_EQ(out.v[k].u, tex[k % 4][0]);
        EXPECT_EQ(out.v[k].v, tex[k % 4][1]);
        EXPECT_EQ(out.v[k].color, 0xFFFFFFFFu);
    }
    // Each byte is halved, the alpha byte as well: 0xFF becomes 0x7F.
    EXPECT_EQ(Pull((HHandle)quads, &M, GR_EFFECT_HALF_COLOR).v[0].color, 0x7F7F7F7Fu);

    // Flat quads lie in the x-y plane, turned by the particle's variant.
    p.flags = GR_CLOUD_FLAT_QUADS;
    HGrCloud flat = One({1, 2, 3}, p, 0.05f);
    EXPECT_EQ(GrCloudFromHandle(flat)->m_flags,
              (u32)(GR_CLOUD_FLAT_QUADS | GR_CLOUD_QUAD_GEOMETRY));
    out = Pull((HHandle)flat);
    ASSERT_EQ(out.v.size(), 4u);
    const u32 variant = Particles(flat)[0].variant;
    for (unsigned k = 0; k < 4; k++) {
        // A variant step is 22.5 degrees and four steps lead to the next corner, so the corners
        // lie 90 degrees apart, going clockwise. Variant 2 puts them at -45, -135, -225 and -315
        // degrees. The 0.75 is half the size, measured from centre to corner and not to the side.
        const double angle = -22.5 * (variant + 4 * k) * M_PI / 180;
        const Vec want = Vec(1, 2, 3) + 0.75 * Vec(std::cos(angle), std::sin(angle), 0);
        EXPECT_LT((V(out.v[k]) - want).norm(), 1e-5) << k;
    }

    // Triangles cover the unit texture square on a square of side size.
    p.flags = 0;
    HGrCloud tri = One({1, 2, 3}, p, 0.05f);
    out = Pull((HHandle)tri, &M);
    ASSERT_EQ(out.v.size(), 3u);
    EXPECT_TRUE(out.idx.empty());
    const double tc[3][2] = {{0, 1.5}, {1, -0.5}, {-1, -0.5}};
    // Texture coordinates follow the corners as u = 0.5 + x and v = 0.5 - y, so the top corner (0,
    // 1.5) gets (0.5, -1) and the square from -0.5 to 0.5 shows exactly the range 0 to 1.
    const float tt[3][2] = {{0.5f, -1}, {1.5f, 1}, {-0.5f, 1}};
    for (unsigned k = 0; k < 3; k++) {
        const Vec want = centre + 3.0 * (tc[k][0] * right + tc[k][1] * upward);
        EXPECT_LT((V(out.v[k]) - want).norm(), 1e-4) << k;
        EXPECT_EQ(out.v[k].u, tt[k][0]);
        EXPECT_EQ(out.v[k].v, tt[k][1]);
    }

    // Texture frames: cells of a 4 x 2 grid from cell 1, five frames at 10 a second; they make
    // the cloud draw quads.
    GrCloudSetTextureFrames(tri, 4, 2, 1, 5, 10);
    Update(tri, 0.22f, false);  // aged 0.27 s: frame 3, entry (3 + 1) mod 5 = 4, cell 5
    out = Pull((HHandle)tri);
    ASSERT_EQ(out.v.size(), 4u);
    // Cells run along the rows of four: cell 5 is column 1 of row 1, and a cell is 0.25 wide and
    // 0.5 high.
    const float cell5[4][2] = {{0.25f, 0.5f}, {0.5f, 0.5f}, {0.5f, 1}, {0.25f, 1}};
    for (unsigned k = 0; k < 4; k++) {
        EXPECT_FLOAT_EQ(out.v[k].u, cell5[k][0]) << k;
        EXPECT_FLOAT_EQ(out.v[k].v, cell5[k][1]) << k;
    }
    Update(tri, 0.2f, false);  // 0.47 s: frame 5, entry (5 + 1) mod 5 = 1, cell 2
    out = Pull((HHandle)tri);
    const float cell2[4][2] = {{0.5f, 0}, {0.75f, 0}, {0.75f, 0.5f}, {0.5f, 0.5f}};
    for (unsigned k = 0; k < 4; k++) {
        EXPECT_FLOAT_EQ(out.v[k].u, cell2[k][0]) << k;
        EXPECT_FLOAT_EQ(out.v[k].v, cell2[k][1]) << k;
    }
}

TEST_F(GrCloudTest, OrderDependentBlendingWritesFarthestFirst) {
    GrTransformSetIdentity(GR_TRANSFORM_VIEW);  // looking along +z
    CloudParams p;
    p.flags = GR_CLOUD_QUAD_GEOMETRY;
    HGrCloud c = Make(p);
    EmitterParams e;
    e.period = 100;
    for (float z : {1.0f, 5.0f, 3.0f, 4.0f}) {
        unsigned i = AddEmitter(c, e);
        Place(c, i, {0, 0, z});
    }
    Update(c, 0.01f);
    // Reads back the z of each quad's centre, as the mean of two opposite corners, in the order
    // the quads were written.
    auto depths = [&](const GrMatrix *m, u32 extra) {
        GrEffectOutput out = Pull((HHandle)c, m, extra);
        std::vector<float> z;
        for (size_t k = 0; k < out.v.size(); k += 4)
            z.push_back((out.v[k].z + out.v[k + 2].z) / 2);
        return z;
    };
    const std::vector<float> emitted = depths(nullptr, 0);  // emitters run last to first
    // Without a blend bit the quads stay in the order of emission, with no sorting by depth.
    EXPECT_EQ(emitted, (std::vector<float>{4, 3, 5, 1}));
    for (u32 blend : {0x20000u, 0x40000u, 0x80000u})
        EXPECT_EQ(depths(nullptr, blend), (std::vector<float>{5, 4, 3, 1})) << blend;
    // Turned over by the submodel matrix, the nearest local particle is the farthest.
    GrMatrix flip;
    GrMatrixSetIdentity(&flip);
    // Negating y and z is a half turn about x. The depths become -1, -5, -3 and -4, and looking
    // along +z the farthest of these is -1.
    flip.m[1][1] = flip.m[2][2] = -1;
    EXPECT_EQ(depths(&flip, 0x40000), (std::vector<float>{-1, -3, -4, -5}));
}

TEST_F(GrCloudTest, BoundsFollowTheParticles) {
    CloudParams p;
    p.size = 2;
    HGrCloud c = One({1, 2, 3}, p);
    const GrBound &b = GrCloudFromHandle(c)->m_bound;
    EXPECT_EQ(V(b.m_center), Vec(1, 2, 3));
    EXPECT_EQ(V(b.m_boxExtent), Vec(3, 3, 3));  // 1.5 sizes around the particle

    // A particle two million units out stays alive but adds nothing to the bound, which keeps
    // radius 0.
    HGrCloud far = One({2e6f, 0, 0}, p);
    EXPECT_EQ(Particles(far).size(), 1u);
    EXPECT_EQ(GrCloudFromHandle(far)->m_bound.m_sphereRadius, 0.0f);

    // Once every particle is gone the bound is cleared.
    EXPECT_FALSE(Update(c, 20, false));
    EXPECT_EQ(GrCloudFromHandle(c)->m_bound.m_sphereRadius, 0.0f);
}

TEST_F(GrCloudTest, StoppedEmittersLeaveTheParticlesToDie) {
    CloudParams p;
    p.lifetime[0] = 1;
    p.lifetime[1] = 3;
    HGrCloud c = Make(p);
    AddEmitter(c, {});
    Update(c, 0.5f);
    Update(c, 0.5f);
    float want = 0;
    // The longest remaining life in the cloud is what stopping the emitters has to return: the
    // time until the last particle is gone.
    for (const CIGrCloud::Particle &q : Particles(c))
        want = std::max(want, q.lifetime - q.age);
    ASSERT_GT(want, 0.0f);
    EXPECT_EQ(GrCloudStopEmitters(c), want);
    EXPECT_EQ(GrCloudFromHandle(c)->m_emitters.Count(), 0u);
    // The caller's old emitter flags are harmless; nothing new is emitted.
    const size_t before = Particles(c).size();
    EXPECT_TRUE(Update(c, 0.01f));
    EXPECT_EQ(Particles(c).size(), before);
    // Together with the 0.01 s step above this passes the longest remaining life, so the cloud is
    // empty and the update returns FALSE.
    EXPECT_FALSE(Update(c, want + 0.01f));
    EXPECT_EQ(GrCloudStopEmitters(c), 0.0f);
}

TEST_F(GrCloudTest, ContractChecks) {
    const Coord3f zero = {0, 0, 0};
    const float unit[2] = {1, 1}, none[2] = {0, 0}, backwards[2] = {2, 1};
    // Each of these calls breaks one rule and keeps its other arguments valid, so the message
    // shows which check fired.
    EXPECT_EXIT(GrCloudCreate(0, 1, &zero, &zero, 0, none, 0, nullptr, 0),
                ::testing::ExitedWithCode(1), "particleLifetime.min > 0");
    EXPECT_EXIT(GrCloudCreate(0, 1, &zero, &zero, 0, backwards, 0, nullptr, 0),
                ::testing::ExitedWithCode(1), "range.min <= range.max");
    // The expected text is a regular expression, so the two bars have to be escaped to stand for
    // themselves.
    EXPECT_EXIT(GrCloudCreate(0, 1, &zero, &zero, 0, unit, 0.5f, nullptr, 0),
                ::testing::ExitedWithCode(1), "rebirthCloudPtr \\|\\| !rebirthProbability");
    HGrCloud c = Make();
    EXPECT_EXIT(GrCloudSetEmitterParams(c, 0, 0, none, &zero, none, none, none, unit),
                ::testing::ExitedWithCode(1), "period > 0");
    EXPECT_EXIT(GrCloudSetEmitterParams(c, 0, 1, none, &zero, none, none, none, none),
                ::testing::ExitedWithCode(1), "particleMass.min > 0");
    // The cloud has no emitters at this point, so the submodel check must come before the emitter
    // number is looked at; otherwise the call would be ignored like the ones below.
    EXPECT_EXIT(GrCloudSetEmitterModel(c, 0, nullptr, 0, nullptr), ::testing::ExitedWithCode(1),
                "submodelCount && submodel");
    EXPECT_EXIT(GrCloudSetColorRamp(c, 0, unit, nullptr), ::testing::ExitedWithCode(1),
                "rampKeyCount");
    EXPECT_EXIT(GrCloudSetTextureFrames(c, 0, 1, 0, 1, 1), ::testing::ExitedWithCode(1),
                "columns && rows && frameCount");
    // Emitters beyond the count are ignored.
    const u32 sub = 0;
    GrCloudSetEmitterModel(c, 3, nullptr, 1, &sub);
    GrCloudSetEmitterTransform(c, 3);

    // The rebirth cloud stays referenced while the cloud lives.
    CIGrCloud *other = GrCloudFromHandle(c);
    const int refs = other->GetRefCount();
    HGrCloud reborn = GrCloudCreate(0, 1, &zero, &zero, 0, unit, 0.5f, c, 0);
    EXPECT_EQ(other->GetRefCount(), refs + 1);
    // The probability is stored as a whole number in units of 1/32768: 0.5 x 32768 = 16384.
    EXPECT_EQ(GrCloudFromHandle(reborn)->m_rebirthProbability, 16384u);
    // This cloud was not made through Make, so the test closes it itself, which also has to give
    // back the reference on c.
    HandleClose(reborn);
    EXPECT_EQ(other->GetRefCount(), refs);
}

class GrCloudModelTest : public GrModelTest {};

TEST_F(GrCloudModelTest, ModelSurfaceEmitsFromPlacedVertices) {
    // Vertices are picked at random and each run has only about ten emissions; a fixed seed makes
    // it repeatable that all three turn up.
    GrEffectSeed(99);
    // Each row is a position followed by a normal. The third normal differs from the others so
    // that using the wrong vertex's normal can be noticed.
    const float verts[3][6] = {{1, 0, 0, 0, 0, 1}, {0, 2, 0, 0, 0, 1}, {0, 0, 3, 1, 0, 0}};
    const u16 idx[3] = {0, 1, 2};
    HGrGeoset g = GrGeosetCreate(3, GR_FVF_POSITION | GR_FVF_NORMAL, verts, 3, idx, 0);
    m_geosets.push_back(g);
    HGrModel model = Model(g, {MaterialForGroup(1, 0)}, {10, 0, 0});
    CIGrModel *modelPtr = GrModelFromHandle(model);
    // The model stands at x = 10 without a turn, so the positions move by 10 along x and the
    // normals stay as they are.
    const Vec world[3] = {{11, 0, 0}, {10, 2, 0}, {10, 0, 3}};
    const Vec normal[3] = {{0, 0, 1}, {0, 0, 1}, {1, 0, 0}};

    const Coord3f zero = {0, 0, 0};
    const float life[2] = {10, 10};
    HGrCloud c = GrCloudCreate(0, 1, &zero, &zero, 0, life, 0, nullptr, 0);
    const float unit[2] = {1, 1}, none[2] = {0, 0};
    const unsigned onSurface = GrCloudSetEmitterParams(c, GR_CLOUD_SHAPE_MODEL, 0.01f, none, &zero,
                                                       none, none, none, unit);
    // A range of exactly 1 sets the distance from the chosen vertex to 1.
    const unsigned pushedOff = GrCloudSetEmitterParams(c, GR_CLOUD_SHAPE_MODEL, 0.01f, unit,
                                                       &zero, none, none, none, unit);
    const unsigned noModel = GrCloudSetEmitterParams(c, GR_CLOUD_SHAPE_MODEL, 0.01f, unit, &zero,
                                                     none, none, none, unit);
    const int refs = modelPtr->GetRefCount();
    const u32 submodels[1] = {0};
    GrCloudSetEmitterModel(c, onSurface, model, 1, submodels);
    GrCloudSetEmitterModel(c, pushedOff, model, 1, submodels);
    // Each of the two emitters holds its own reference on the model, though they share it.
    EXPECT_EQ(modelPtr->GetRefCount(), refs + 2);
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    for (unsigned e : {onSurface, pushedOff, noModel})
        GrCloudSetEmitterTransform(c, e);

    auto run = [&](unsigned emitter) {
        BOOL enabled[3] = {FALSE, FALSE, FALSE};
        enabled[emitter] = TRUE;
        // New particles are added at the end of the array, and with lives of 10 s none leaves it
        // during these short steps. What lies beyond the old count therefore came from the one
        // emitter enabled here.
        const unsigned before = GrCloudFromHandle(c)->m_particleArray.Count();
        GrCloudUpdate(c, 0.1f, nullptr, 3, enabled);
        const auto &a = GrCloudFromHandle(c)->m_particleArray;
        return std::vector<CIGrCloud::Particle>(a.begin() + before, a.end());
    };
    unsigned seen = 0;
    for (const CIGrCloud::Particle &p : run(onSurface)) {
        unsigned k = 0;
        // The velocities are zero, so a particle still lies on the vertex it came from; k = 3
        // means that it matches none.
        while (k < 3 && (V(p.position) - world[k]).norm() > 1e-5)
            k++;
        ASSERT_LT(k, 3u);
        seen |= 1u << k;
    }
    EXPECT_EQ(seen, 7u);
    for (const CIGrCloud::Particle &p : run(pushedOff)) {
        bool onAVertex = false;
        for (unsigned k = 0; k < 3; k++) {
            const Vec o = V(p.position) - world[k];
            // The particle must be 1 away from a vertex and on the side its normal points to, so
            // the offset covers half a sphere and does not go behind the surface.
            if (std::fabs(o.norm() - 1) < 5e-3 && o.dot(normal[k]) >= -1e-5)
                onAVertex = true;
        }
        EXPECT_TRUE(onAVertex);
    }
    // Without a model: around the emitter's own position.
    for (const CIGrCloud::Particle &p : run(noModel))
        EXPECT_NEAR(V(p.position).norm(), 1, 5e-3);

    EXPECT_GT(GrCloudStopEmitters(c), 0.0f);
    // Stopping removes the emitters and with them their references on the model, although
    // particles are still alive.
    EXPECT_EQ(modelPtr->GetRefCount(), refs);
    // This fixture keeps no list of clouds, so the handle is closed here.
    HandleClose(c);
}

}  // namespace
