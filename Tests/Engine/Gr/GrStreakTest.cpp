/*
 * Drives streak effects through their handle calls and compares the drops they keep, and the
 * vertices and indices they yield, with values worked out by hand. A test makes a streak, adds
 * emitters, feeds them time steps with two end points and then either pulls the geometry or looks
 * into the object behind the handle. An emitter's drops run from oldest to newest, and the newest
 * is the head, which sits at the latest points. Handles gathered along the way are closed in
 * teardown, before the base fixture's own.
 */
#include <cmath>
#include <vector>

#include "Engine/Gr/GrStreak.h"
#include "Tests/Engine/Gr/GrEffectFixture.h"

namespace {

const Coord3f kZero = {0, 0, 0};

class GrStreakTest : public GrEffectTest {
protected:
    void TearDown() override {
        for (HGrStreak s : m_effects)
            HandleClose(s);
        GrEffectTest::TearDown();
    }
    HGrStreak Make() {
        m_effects.push_back(GrStreakCreate(0));
        return m_effects.back();
    }
    // Takes the points by value so that tests can pass braced literals. The velocities come last
    // here so they can default to zero, while GrStreakEmit wants each point followed by its own
    // velocity.
    static void Emit(HGrStreak s, unsigned e, float dt, Coord3f a, Coord3f b,
                     Coord3f va = kZero, Coord3f vb = kZero) {
        GrStreakEmit(s, e, dt, &a, &va, &b, &vb);
    }
    std::vector<HGrStreak> m_effects;
};

TEST_F(GrStreakTest, FirstEmitLaysInterpolatedDropsAndTheHead) {
    HGrStreak s = Make();
    CIGrStreak *ptr = GrStreakFromHandle(s);
    unsigned quarter = GrStreakAddEmitter(s, 1.0f, 0.25f, 2.0f, 0);
    // A lifetime of 1 s at 0.25 s periods spans four drops, and the capacity leaves room for three
    // more.
    EXPECT_EQ(ptr->m_emitters[quarter]->capacity, 7u);
    unsigned e = GrStreakAddEmitter(s, 1.0f, 0.1f, 2.0f, 0);
    const u32 color = 0x80112233;
    GrStreakSetEmitterValue(s, e, &color);
    Emit(s, e, 0.25f, {0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 2});
    GrEffectOutput out = Pull((HHandle)s);
    ASSERT_EQ(out.v.size(), 6u);
    // Each drop gives two vertices, a then b, so neighbouring drops form a quad of two triangles:
    // 0, 2, 3 and 0, 3, 1 for the first pair.
    EXPECT_EQ(out.idx, (std::vector<u16>{0, 2, 3, 0, 3, 1, 2, 4, 5, 2, 5, 3}));
    EXPECT_EQ(out.transformed, FALSE);
    // Drops at 0.1 and 0.2 s, moved by their age (0.15 and 0.05 s), then the head at 0.25 s.
    struct Want {
        float ax, bz, u;
        // Alpha is the colour's 128 scaled by remaining life and cut to an integer: 0.85 * 128 =
        // 108.8 gives 108. The u coordinate falls by twice the age, so 0.15 s gives 0.7.
        u32 alpha;
    } want[3] = {{0.15f, 0.3f, 0.7f, 108}, {0.05f, 0.1f, 0.9f, 121}, {0, 0, 1, 128}};
    for (unsigned i = 0; i < 3; i++) {
        const GrEffectVertex &a = out.v[2 * i], &b = out.v[2 * i + 1];
        EXPECT_NEAR(a.x, want[i].ax, 1e-6) << i;
        EXPECT_NEAR(b.z, want[i].bz, 1e-6) << i;
        EXPECT_EQ(b.y, 1.0f);
        EXPECT_NEAR(a.u, want[i].u, 1e-6) << i;
        EXPECT_EQ(a.u, b.u);
        EXPECT_EQ(a.v, 0.0f);
        EXPECT_EQ(b.v, 1.0f);
        EXPECT_EQ(a.color, want[i].alpha << 24 | 0x112233) << i;
        EXPECT_EQ(b.color, a.color);
    }
    // Vertex 4 belongs to the head, at full life, so only the halving shows; all four channels
    // halve and round down, 0x33 to 0x19.
    EXPECT_EQ(Pull((HHandle)s, nullptr, GR_EFFECT_HALF_COLOR).v[4].color, 0x40081119u);

    // Constant alpha; the texture fixed to the drops.
    HGrStreak fixed = Make();
    unsigned f = GrStreakAddEmitter(fixed, 2.0f, 0.1f, 4.0f,
                                    GR_STREAK_CONSTANT_ALPHA | GR_STREAK_FIXED_TEXTURE);
    GrStreakSetEmitterValue(fixed, f, &color);
    Emit(fixed, f, 0.25f, {0, 0, 0}, {0, 1, 0});
    out = Pull((HHandle)fixed);
    const float stamps[3] = {0.1f, 0.2f, 0.25f};
    for (unsigned i = 0; i < 3; i++) {
        EXPECT_EQ(out.v[2 * i].color, 0xFF112233u);
        // Here u follows the drop's stamp instead of its age: 0.1 s of a 2 s lifetime, times 4, is
        // 0.2.
        EXPECT_NEAR(out.v[2 * i].u, stamps[i] / 2 * 4, 1e-6);
    }

    // The streak has emitters 0 and 1, so 2 is the first index out of range.
    EXPECT_EXIT(Emit(s, 2, 0.1f, kZero, kZero), ::testing::ExitedWithCode(1),
                "emitter < m_emitters.Count\\(\\)");
    EXPECT_EXIT(GrStreakAddEmitter(s, 1, 0, 1, 0), ::testing::ExitedWithCode(1), "period > 0");
}

TEST_F(GrStreakTest, SteadyMotionLaysDropsOnItsPath) {
    // a moves along x at 2 units a second; from the third emit on the earlier, previous and new
    // points are evenly spaced and each new drop lies where a was at its moment.
    HGrStreak s = Make();
    unsigned e = GrStreakAddEmitter(s, 10.0f, 0.1f, 1.0f, 0);
    CIGrStreak::Emitter *em = GrStreakFromHandle(s)->m_emitters[e];
    float t = 0;
    for (int frame = 1; frame <= 8; frame++) {
        t += 0.25f;
        Emit(s, e, 0.25f, {2 * t, 0, 0}, {2 * t, 1, 0});
        if (frame < 3)
            continue;
        // The drops this emit laid: stamps after the previous frame's time.
        for (u32 i = 0; i + 1 < em->count; i++) {
            const CIGrStreak::Drop &d = em->At(i);
            // The tolerance keeps a drop stamped on the frame boundary, such as 0.5 s, from
            // counting as new through rounding.
            if (d.stamp <= t - 0.25f + 1e-4f)
                continue;
            EXPECT_NEAR(d.a.x, 2 * d.stamp, 1e-4) << "frame " << frame;
            EXPECT_NEAR(d.b.x, 2 * d.stamp, 1e-4);
            EXPECT_NEAR(d.life, 1 - (t - d.stamp) / 10, 1e-5);
        }
        const CIGrStreak::Drop &head = em->At(em->count - 1);
        EXPECT_EQ(head.a.x, 2 * t);
        EXPECT_EQ(head.life, 1.0f);
    }
}

// Forty steps of 0.2 s cover eight lifetimes, so drops must be retired along the way for the count
// to stay within capacity.
TEST_F(GrStreakTest, DropsAgeAndExpire) {
    HGrStreak s = Make();
    unsigned e = GrStreakAddEmitter(s, 1.0f, 0.25f, 1.0f, 0);
    CIGrStreak::Emitter *em = GrStreakFromHandle(s)->m_emitters[e];
    for (int frame = 0; frame < 40; frame++) {
        Emit(s, e, 0.2f, {(float)frame, 0, 0}, {(float)frame, 1, 0});
        ASSERT_LE(em->count, em->capacity);
        EXPECT_EQ(GrStreakFromHandle(s)->GetVertexCount(), 2 * em->count);
        for (u32 i = 0; i < em->count; i++) {
            EXPECT_GE(em->At(i).life, 0.0f);
            EXPECT_LE(em->At(i).life, 1.0f);
        }
        // Only the tail may have run out.
        if (em->count > 1) {
            EXPECT_GT(em->At(1).life, 0.0f);
        }
    }
    // One second of life holds four drops at 0.25 s periods, plus the head.
    EXPECT_GE(em->count, 5u);
}

TEST_F(GrStreakTest, DistanceDrivenEmitWithoutMotion) {
    HGrStreak s = Make();
    unsigned e = GrStreakAddEmitter(s, 10.0f, 1.0f, 1.0f, GR_STREAK_BY_DISTANCE);
    CIGrStreak::Emitter *em = GrStreakFromHandle(s)->m_emitters[e];
    Emit(s, e, 0.5f, {0, 0, 0}, {0, 1, 0});
    Emit(s, e, 0.5f, {2.5f, 0, 0}, {2.5f, 1, 0});
    ASSERT_EQ(em->count, 4u);  // the first head, drops at 1 and 2 units, the head
    std::vector<float> lives;
    for (u32 i = 0; i + 1 < em->count; i++)
        lives.push_back(em->At(i).life);
    // Age is measured in distance too: the drop at 1 unit is 1.5 units behind the head at 2.5, out
    // of a lifetime of 10.
    EXPECT_NEAR(lives[1], 1 - 1.5f / 10, 1e-6);
    // Time passes but a stays: nothing ages, no drop, the head replaced.
    Emit(s, e, 3.0f, {2.5f, 0, 0}, {2.5f, 7, 0});
    ASSERT_EQ(em->count, 4u);
    for (u32 i = 0; i + 1 < em->count; i++)
        EXPECT_EQ(em->At(i).life, lives[i]);
    // Only b moved, from 1 to 7, which adds no distance but still reaches the head.
    EXPECT_EQ(em->At(3).b.y, 7.0f);
}

TEST_F(GrStreakTest, BoundsCoverTheDrops) {
    HGrStreak s = Make();
    unsigned e = GrStreakAddEmitter(s, 1.0f, 0.1f, 1.0f, 0);
    GrStreakAddEmitter(s, 1.0f, 0.1f, 1.0f, 0);  // never emitted
    CIGrStreak *ptr = GrStreakFromHandle(s);
    // With no drops at all the bound must collapse to a zero radius and a real centre, not the
    // result of an empty range.
    GrStreakUpdateBounds(s);
    EXPECT_EQ(ptr->m_bound.m_sphereRadius, 0.0f);
    EXPECT_FALSE(std::isnan(ptr->m_bound.m_center.x));
    // The velocities carry older drops away from where they were laid, so a bound over the emitted
    // points alone would be too small in x and z.
    Emit(s, e, 0.25f, {1, 2, 3}, {1, 5, 3}, {4, 0, 0}, {0, 0, -4});
    Emit(s, e, 0.25f, {0, 2, 3}, {0, 5, 3}, {4, 0, 0}, {0, 0, -4});
    GrStreakUpdateBounds(s);
    GrEffectOutput out = Pull((HHandle)s);
    Coord3f lo = {1e9f, 1e9f, 1e9f}, hi = {-1e9f, -1e9f, -1e9f};
    for (const GrEffectVertex &v : out.v) {
        lo = {std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z)};
        hi = {std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z)};
    }
    const GrBound &bound = ptr->m_bound;
    EXPECT_NEAR(bound.m_center.x, (lo.x + hi.x) / 2, 1e-5);
    EXPECT_NEAR(bound.m_center.z, (lo.z + hi.z) / 2, 1e-5);
    EXPECT_NEAR(bound.m_boxExtent.x, (hi.x - lo.x) / 2, 1e-5);
    // Neither velocity has a y part, so the height stays 2 to 5 and its half is 1.5.
    EXPECT_NEAR(bound.m_boxExtent.y, 1.5f, 1e-5);
    EXPECT_NEAR(bound.m_boxExtent.z, (hi.z - lo.z) / 2, 1e-5);
}

TEST_F(GrStreakTest, TinyPeriodsStayWithinTheIndexLimit) {
    HGrStreak s = Make();
    unsigned e = GrStreakAddEmitter(s, 100.0f, 1e-6f, 1.0f, 0);
    unsigned g = GrStreakAddEmitter(s, 100.0f, 1e-5f, 1.0f, 0);
    CIGrStreak *ptr = GrStreakFromHandle(s);
    Emit(s, g, 0.05f, {0, 0, 0}, {0, 1, 0});
    const u32 second = ptr->m_emitters[g]->count;
    EXPECT_NEAR(second, 5001, 5);  // 0.05 s of 10 µs periods and the head
    // Each step asks for about a million drops, far more than 16-bit indices can address.
    for (int frame = 1; frame <= 3; frame++)
        Emit(s, e, 1.0f, {(float)frame, 0, 0}, {(float)frame, 1, 0});
    CIGrStreak::Emitter *em = ptr->m_emitters[e];
    EXPECT_EQ(ptr->m_totalSegments, 32768u);
    // The limit is shared by the streak's emitters: this one gets what the other leaves, about
    // 32768 - 5001 = 27767, and the other's drops stay.
    EXPECT_EQ(em->count + second, 32768u);
    // The newest drops are the ones kept.
    EXPECT_NEAR(em->At(em->count - 2).stamp, em->totalTime, 1e-3);
    GrEffectOutput out = Pull((HHandle)s);
    // At two vertices a drop, 32768 drops give 65536 vertices, and the last index, 65535, is the
    // largest a u16 holds.
    EXPECT_EQ(out.v.size(), 65536u);
    for (u16 i : out.idx)
        ASSERT_LT(i, out.v.size());
}

}  // namespace
