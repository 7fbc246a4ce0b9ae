/*
 * Checks when lightning sources fire bolts at targets, how bolts are jittered, moved, coloured and
 * aged, and which ribbon vertices come out. A test builds an effect with Make, joins a source to a
 * target with Aim, steps time with GrLightningUpdate, then reads the effect's bolt array or the
 * vertices from Pull. The update's two masks pick sources first and targets second, one bit per
 * index. Bolts are random, so tests check bounds, build the expected result from the bolt's stored
 * values, or seed the generator first.
 */
#include <Eigen/Geometry>
#include <cmath>
#include <functional>
#include <vector>

#include "Engine/Gr/GrLightning.h"
#include "Tests/Engine/Gr/GrEffectFixture.h"

namespace {

using Vec = Eigen::Vector3d;

// A ball of radius 0: the bolt ends exactly at the point.
const float kPoint[2] = {0, 0};

Vec V(const Coord3f &c) {
    return Vec(c.x, c.y, c.z);
}
Vec V(const GrEffectVertex &v) {
    return Vec(v.x, v.y, v.z);
}

class GrLightningTest : public GrEffectTest {
protected:
    void TearDown() override {
        for (HGrLightning l : m_effects)
            HandleClose(l);
        GrEffectTest::TearDown();
    }
    // Equal lifetime bounds give every bolt the same life. The 2.0 is the length of bolt that one
    // texture repeat covers and the 0.5 is half the ribbon's width, as RibbonFacesTheEye checks.
    HGrLightning Make(unsigned segments = 4, float lifetimeMin = 10, float lifetimeMax = 10,
                      float flicker = 0, float jitter = 0.2f) {
        const float lifetime[2] = {lifetimeMin, lifetimeMax};
        HGrLightning l = GrLightningCreate(0, lifetime, 0, flicker, segments, 0, 2.0f, 0.5f, jitter);
        m_effects.push_back(l);
        return l;
    }
    // One target at `to` and one source at `from` aiming at it; the source's timer starts at 0.
    static unsigned Aim(HGrLightning l, Coord3f from, Coord3f to, float period = 0.25f) {
        // The target must go in before the source: the mask comes from the target count, so a
        // second Aim gives 1 << 1 = 2 and its source can hit just its own target.
        GrLightningAddTarget(l, GR_LIGHTNING_SHAPE_BALL, kPoint, &to);
        unsigned source = GrLightningAddSource(l, GR_LIGHTNING_SHAPE_BALL, period, kPoint, &from,
                                               1u << (GrLightningFromHandle(l)->m_targets.Count() - 1));
        // A new source starts somewhere within its period; zero makes the number of bolts
        // predictable.
        GrLightningFromHandle(l)->m_sources[source].timer = 0;
        return source;
    }
    std::vector<HGrLightning> m_effects;
};

TEST_F(GrLightningTest, SourcesFireWhileTheirTimerExceedsThePeriod) {
    HGrLightning l = Make();
    CIGrLightning *ptr = GrLightningFromHandle(l);
    unsigned s = Aim(l, {0, 0, 0}, {10, 0, 0});
    ptr->m_sources[s].timer = 0.1f;
    // 0.1 + 0.6 = 0.7 is above 0.25, and so is 0.45, so two bolts leave and 0.2 stays on the
    // timer.
    EXPECT_TRUE(GrLightningUpdate(l, 0.6f, 1, 1));
    EXPECT_EQ(ptr->m_bolts.Count(), 2u);
    EXPECT_NEAR(ptr->m_sources[s].timer, 0.2f, 1e-6);

    // An inactive source keeps its timer; an active one with no allowed target runs its timer
    // without firing.
    GrLightningUpdate(l, 0.5f, 0, 1);
    EXPECT_NEAR(ptr->m_sources[s].timer, 0.2f, 1e-6);
    // The timer goes from 0.7 to 0.45 to 0.2: two periods are taken off without a bolt, and it
    // ends where it began.
    GrLightningUpdate(l, 0.5f, 1, 0);
    EXPECT_NEAR(ptr->m_sources[s].timer, 0.2f, 1e-6);
    EXPECT_EQ(ptr->m_bolts.Count(), 2u);

    // A new source's timer starts within its period; tiny periods become 0.01 s.
    const Coord3f at = {0, 0, 0};
    unsigned t = GrLightningAddSource(l, GR_LIGHTNING_SHAPE_BALL, 0.001f, kPoint, &at, 1);
    EXPECT_EQ(ptr->m_sources[t].period, 0.01f);
    EXPECT_LE(ptr->m_sources[t].timer, 0.01f);
}

TEST_F(GrLightningTest, LongStepsActAsOneSecond) {
    std::vector<GrEffectOutput> outs;
    std::vector<unsigned> counts;
    for (float dt : {5.0f, 1.0f}) {
        // The same seed before each creation gives both runs the same random numbers.
        GrEffectSeed(7);
        HGrLightning l = Make(4, 1.5f, 1.5f, 2.0f);
        Aim(l, {0, 0, 0}, {10, 0, 0});
        GrLightningUpdate(l, dt, 1, 1);
        // The first step's bolts are one second old, not five: they live on.
        EXPECT_TRUE(GrLightningUpdate(l, dt, 1, 1));
        counts.push_back(GrLightningFromHandle(l)->m_bolts.Count());
        outs.push_back(Pull((HHandle)l));
    }
    // The first step fires at 1.0, 0.75 and 0.5 and stops at 0.25, which does not exceed the
    // period; the second starts from 1.25 and fires four times, so 3 + 4 = 7.
    EXPECT_EQ(counts[0], 7u);
    EXPECT_EQ(counts[0], counts[1]);
    ASSERT_EQ(outs[0].v.size(), outs[1].v.size());
    EXPECT_EQ(0, memcmp(outs[0].v.data(), outs[1].v.data(), outs[0].v.size() * sizeof(GrEffectVertex)));
}

TEST_F(GrLightningTest, RibbonFacesTheEye) {
    HGrLightning l = Make(4);
    Aim(l, {0, 0, 0}, {10, 0, 0});
    GrLightningUpdate(l, 0.8f, 1, 1);  // fires at 0.8, 0.55 and 0.3 s on the timer
    CIGrLightning *ptr = GrLightningFromHandle(l);
    ASSERT_EQ(ptr->m_bolts.Count(), 3u);

    // The view at the origin; the submodel placed 10 below it puts the eye at z = 10.
    GrTransformSetIdentity(GR_TRANSFORM_VIEW);
    GrMatrix placed;
    GrMatrixSetIdentity(&placed);
    placed.m[2][3] = -10;
    GrEffectOutput out = Pull((HHandle)l, &placed);
    // Four segments give four inner points with two vertices each and one vertex per end, so 10 a
    // bolt; 8 triangles a bolt make 24 indices.
    ASSERT_EQ(out.v.size(), 30u);
    ASSERT_EQ(out.idx.size(), 72u);
    EXPECT_EQ(out.transformed, FALSE);
    const Vec eye(0, 0, 10);
    for (unsigned b = 0; b < 3; b++) {
        const CIGrLightning::Bolt &bolt = ptr->m_bolts[b];
        const GrEffectVertex *v = &out.v[10 * b];
        const Vec start = V(bolt.start), end = V(bolt.end), d = end - start;
        const double L = d.norm();
        // The bolt runs along +x, so u is (0, -1, 0) and dir x u is (0, 0, -1): the two stored
        // offsets move a point across the bolt, as fractions of its length.
        const Vec dir = d / L, u(dir.y(), -dir.x(), 0);
        // The width is at right angles to the bolt and to the line from its start to the eye, here
        // (0, 1, 0), and is the same for the whole bolt.
        const Vec side = (eye - start).cross(dir).normalized();
        EXPECT_EQ(V(v[0]), start);
        EXPECT_EQ(V(v[9]), end);
        EXPECT_EQ(v[0].v, 0.5f);
        EXPECT_EQ(v[9].v, 0.5f);
        EXPECT_NEAR(v[9].u, 5 * L / (5 * 2.0), 1e-5);  // texture length 2
        for (unsigned k = 1; k <= 4; k++) {
            const double p = bolt.displacement[2 * k], q = bolt.displacement[2 * k + 1];
            const Vec c = start + dir * L * k / 5 + L * (p * dir.cross(u) + q * u);
            // Half width 0.5 across, to the fast square root's precision.
            EXPECT_LT((V(v[2 * k - 1]) - (c + 0.5 * side)).norm(), 0.005) << "bolt " << b << " k " << k;
            EXPECT_LT((V(v[2 * k]) - (c - 0.5 * side)).norm(), 0.005);
            // Each step of k covers L / 5 of length, or L / 10 of a repeat: with L = 10, u runs 1,
            // 2, 3, 4 and ends at 5.
            EXPECT_NEAR(v[2 * k - 1].u, k * L / 10, 1e-5);
            EXPECT_EQ(v[2 * k - 1].u, v[2 * k].u);
            EXPECT_EQ(v[2 * k - 1].v, 0.0f);
            EXPECT_EQ(v[2 * k].v, 1.0f);
        }
        for (unsigned k = 0; k < 10; k++)
            EXPECT_EQ(v[k].color, 0xFFFFFFFFu);
    }
    std::vector<u16> first = {0, 2, 1, 1, 2, 3, 2, 4, 3, 3, 4, 5,
                              4, 6, 5, 5, 6, 7, 6, 8, 7, 7, 8, 9};
    // Each bolt repeats the first one's pattern shifted by its first vertex: bolt 2 opens with 20,
    // 22, 21.
    for (unsigned b = 0; b < 3; b++)
        for (unsigned i = 0; i < 24; i++)
            EXPECT_EQ(out.idx[24 * b + i], first[i] + 10 * b);

    EXPECT_EQ(Pull((HHandle)l, &placed, GR_EFFECT_HALF_COLOR).v[0].color, 0x7F7F7F7Fu);
}

// Replays the halving that placed the points: the middle of a span may leave the average of the
// span's ends by up to jitter * n / segments, then each half is checked the same way. With 7
// segments the first span is 8 wide and its bound 0.3 * 8 / 7, about 0.34. The counts 1, 7 and 8
// cover a single inner point, spans that halve evenly and spans that do not.
TEST_F(GrLightningTest, JitterStaysWithinEachLevel) {
    for (unsigned segments : {1u, 7u, 8u}) {
        const float jitter = 0.3f;
        HGrLightning l = Make(segments, 10, 10, 0, jitter);
        Aim(l, {0, 0, 0}, {0, 0, 20}, 0.01f);
        GrLightningUpdate(l, 0.5f, 1, 1);
        CIGrLightning *ptr = GrLightningFromHandle(l);
        ASSERT_GE(ptr->m_bolts.Count(), 40u);
        double largest = 0;
        for (const CIGrLightning::Bolt &bolt : ptr->m_bolts) {
            const float *P = bolt.displacement;
            const unsigned last = segments + 1;
            EXPECT_EQ(P[0], 0.0f);
            EXPECT_EQ(P[1], 0.0f);
            EXPECT_EQ(P[2 * last], 0.0f);
            EXPECT_EQ(P[2 * last + 1], 0.0f);
            std::function<void(unsigned, unsigned)> check = [&](unsigned a, unsigned b) {
                const unsigned n = b - a;
                if (n <= 1)
                    return;
                const unsigned m = a + n / 2;
                const double bound = jitter * n / segments;
                for (unsigned c = 0; c < 2; c++) {
                    double dev = std::fabs(P[2 * m + c] - (P[2 * a + c] + P[2 * b + c]) / 2);
                    EXPECT_LE(dev, bound * (1 + 1e-5));
                    largest = std::max(largest, dev / bound);
                }
                check(a, m);
                check(m, b);
            };
            check(0, last);
            EXPECT_GE(bolt.random, 0.0f);
            EXPECT_LE(bolt.random, 1.0f);
        }
        if (segments > 1) {
            EXPECT_GT(largest, 0.9);  // the offsets use their whole range
        }
    }
}

TEST_F(GrLightningTest, MovingEndsCarriesBoltsAndFlickerRejitters) {
    HGrLightning l = Make(6, 10, 10, 4.0f);  // re-jitter every 0.25 s
    Aim(l, {0, 0, 0}, {10, 0, 0});
    Aim(l, {0, 5, 0}, {10, 5, 0});
    GrLightningUpdate(l, 0.6f, 3, 3);
    CIGrLightning *ptr = GrLightningFromHandle(l);
    ASSERT_GE(ptr->m_bolts.Count(), 4u);
    // Takes both ends and three offsets from inner points 2 and 3; the offsets at the ends are
    // zero and would not show a re-jitter.
    auto snapshot = [&] {
        std::vector<std::vector<float>> s;
        for (const CIGrLightning::Bolt &b : ptr->m_bolts)
            s.push_back({b.start.x, b.start.y, b.start.z, b.end.x, b.end.y, b.end.z,
                         b.displacement[4], b.displacement[5], b.displacement[6]});
        return s;
    };
    const auto before = snapshot();
    const Coord3f moved = {1, 2, 3}, target = {10, 5, -4};
    // Moving an end shifts its bolts by the difference between the new and old position and leaves
    // their offsets alone. The coordinates are small whole numbers, so the shifted floats compare
    // exactly.
    GrLightningSetSource(l, 0, GR_LIGHTNING_SHAPE_BALL, 0.25f, kPoint, &moved, 1);
    GrLightningSetTarget(l, 1, GR_LIGHTNING_SHAPE_BALL, kPoint, &target);
    const auto after = snapshot();
    for (unsigned i = 0; i < before.size(); i++) {
        const CIGrLightning::Bolt &b = ptr->m_bolts[i];
        std::vector<float> want = before[i];
        if (b.source == 0)
            want[0] += 1, want[1] += 2, want[2] += 3;
        if (b.target == 1)
            want[5] -= 4;
        EXPECT_EQ(after[i], want) << "bolt " << i;
    }
    // Shorter than the flicker period: the same offsets; past it: new offsets and phase.
    GrLightningUpdate(l, 0.01f, 0, 0);
    // Both masks are 0 in these updates, so no bolt is added and the snapshots line up.
    EXPECT_EQ(snapshot(), after);
    GrLightningUpdate(l, 0.25f, 0, 0);
    EXPECT_NE(snapshot(), after);
    EXPECT_NE(ptr->m_phase, 0.0f);
    EXPECT_LE(std::fabs(ptr->m_phase), 1.0f);
}

TEST_F(GrLightningTest, TargetSelectionEdges) {
    // No candidate: the firing is skipped.
    HGrLightning none = Make();
    Aim(none, {0, 0, 0}, {1, 0, 0});
    // Bit 1 names a target that does not exist, so even a full target mask leaves nothing to aim
    // at.
    GrLightningFromHandle(none)->m_sources[0].targetMask = 2;
    EXPECT_FALSE(GrLightningUpdate(none, 1, 1, 0xFFFFFFFF));

    // 32 sources and 32 targets: every mask is whole, every target reachable.
    HGrLightning full = Make(1, 0.02f, 0.02f);
    for (unsigned i = 0; i < 32; i++) {
        const Coord3f at = {(float)i, 0, 0};
        GrLightningAddTarget(full, GR_LIGHTNING_SHAPE_RING, kPoint, &at);
    }
    for (unsigned i = 0; i < 32; i++) {
        const Coord3f at = {(float)i, 10, 0};
        GrLightningAddSource(full, GR_LIGHTNING_SHAPE_HALF_BALL, 0.01f, kPoint, &at, 0xFFFFFFFF);
    }
    CIGrLightning *ptr = GrLightningFromHandle(full);
    // 32 targets need every bit set, which (1 << 32) - 1 cannot give in 32-bit arithmetic.
    EXPECT_EQ(ptr->m_targetBits, 0xFFFFFFFFu);
    u32 hit = 0;
    for (int i = 0; i < 20 && hit != 0xFFFFFFFF; i++) {
        GrLightningUpdate(full, 0.05f, 0xFFFFFFFF, 0xFFFFFFFF);
        for (const CIGrLightning::Bolt &b : ptr->m_bolts) {
            ASSERT_LT(b.target, 32u);
            hit |= 1u << b.target;
        }
    }
    EXPECT_EQ(hit, 0xFFFFFFFFu);
    // Only the top target allowed.
    GrLightningUpdate(full, 0.05f, 0xFFFFFFFF, 0x80000000);
    for (const CIGrLightning::Bolt &b : ptr->m_bolts)
        EXPECT_TRUE(b.target == 31 || b.age > 0);

    const Coord3f origin = {0, 0, 0};
    // Exit tests run their statement in a child process, so the effect here still has its 32
    // targets afterwards.
    EXPECT_EXIT(GrLightningAddTarget(full, 0, kPoint, &origin), ::testing::ExitedWithCode(1),
                "m_targets.Count\\(\\) < 32");
    const float backwards[2] = {2, 1};
    EXPECT_EXIT(GrLightningAddTarget(none, 0, backwards, &origin), ::testing::ExitedWithCode(1),
                "range.min <= range.max");
    // Shape 3 is accepted here and fails only when the source fires; it is source 1, so the source
    // mask is 2.
    GrLightningAddSource(none, 3, 0.1f, kPoint, &origin, 1);
    EXPECT_EXIT(GrLightningUpdate(none, 1, 2, 1), ::testing::ExitedWithCode(1),
                "No valid case for switch variable 'ep.shape'");
}

// With both ends at one point the length is 0 and there is no direction to normalise. All 2 * 3 +
// 2 = 8 vertices must land on the start, and u must not become NaN.
TEST_F(GrLightningTest, CoincidingEndsStayAtTheStart) {
    HGrLightning l = Make(3);
    Aim(l, {4, 5, 6}, {4, 5, 6});
    GrLightningUpdate(l, 0.3f, 1, 1);
    GrEffectOutput out = Pull((HHandle)l);
    ASSERT_EQ(out.v.size(), 8u);
    for (const GrEffectVertex &v : out.v) {
        EXPECT_EQ(V(v), Vec(4, 5, 6));
        EXPECT_FALSE(std::isnan(v.u));
    }
}

TEST_F(GrLightningTest, ColourRampOverBoltAge) {
    HGrLightning l = Make(2, 0.5f, 2.0f);
    const float times[3] = {0.25f, 1.0f, 1.5f};
    const u32 colors[3] = {0xFF000000, 0x80FF4020, 0x00102030};
    GrLightningSetColorRamp(l, 3, times, colors);
    CIGrLightning *ptr = GrLightningFromHandle(l);
    ASSERT_EQ(ptr->m_colors.Count(), 16u);  // 121 samples at 60 a second, at most 16
    // 15 gaps between 16 samples, spread over the longest life of 2 s.
    EXPECT_FLOAT_EQ(ptr->m_colorRate, 7.5f);
    for (unsigned k = 0; k < 16; k++) {
        double t = k / 7.5;
        for (unsigned shift = 0; shift < 32; shift += 8) {
            auto ch = [&](u32 c) { return (double)((c >> shift) & 0xFF); };
            double want;
            if (t <= times[0])
                want = ch(colors[0]);
            else if (t >= times[2])
                want = ch(colors[2]);
            else {
                // Sample 4 is at 0.533 s, so i = 0 and f = 0.378; the top channel goes from 255
                // towards 128 and comes to 207.
                int i = t < times[1] ? 0 : 1;
                double f = (t - times[i]) / (times[i + 1] - times[i]);
                want = ch(colors[i]) + (ch(colors[i + 1]) - ch(colors[i])) * f;
            }
            EXPECT_NEAR((double)((ptr->m_colors[k] >> shift) & 0xFF), want, 1.0)
                << "sample " << k << " shift " << shift;
        }
    }
    // A bolt of age a shows the nearest sample.
    Aim(l, {0, 0, 0}, {1, 0, 0});
    GrLightningUpdate(l, 0.3f, 1, 1);
    GrLightningUpdate(l, 0.2f, 0, 0);
    ASSERT_EQ(ptr->m_bolts.Count(), 1u);
    const u32 want = ptr->m_colors[(unsigned)std::lround(ptr->m_bolts[0].age * 7.5)];
    EXPECT_EQ(Pull((HHandle)l).v[0].color, want);

    // Short lives get fewer samples; one key is a single colour.
    HGrLightning brief = Make(2, 0.05f, 0.1f);
    // The longest life is 0.1 s, so 0.1 * 60 + 1 = 7 samples, below the limit of 16.
    GrLightningSetColorRamp(brief, 3, times, colors);
    EXPECT_EQ(GrLightningFromHandle(brief)->m_colors.Count(), 7u);
    GrLightningSetColorRamp(brief, 1, times + 1, colors + 1);
    EXPECT_EQ(GrLightningFromHandle(brief)->m_colors.Count(), 1u);
    EXPECT_EQ(GrLightningFromHandle(brief)->m_colors[0], colors[1]);
    EXPECT_EQ(GrLightningFromHandle(brief)->m_colorRate, 0.0f);
}

TEST_F(GrLightningTest, BoltsStopAtTheIndexLimit) {
    HGrLightning l = Make(1000, 100, 100);  // 2,002 vertices a bolt
    Aim(l, {0, 0, 0}, {100, 0, 0}, 0.0001f);
    for (int i = 0; i < 5; i++)
        GrLightningUpdate(l, 1, 1, 1);
    // 16-bit indices reach 65,536 vertices: 32 bolts take 64,064 and a 33rd would need 66,066.
    EXPECT_EQ(GrLightningFromHandle(l)->m_bolts.Count(), 32u);
    GrEffectOutput out = Pull((HHandle)l);
    EXPECT_EQ(out.v.size(), 64064u);
    for (u16 i : out.idx)
        ASSERT_LT(i, out.v.size());
}

}  // namespace
