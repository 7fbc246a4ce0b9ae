// Fireworks on the recording device: the night values and their exact return, one show at a time,
// the emitter limit, particle motion against the closed form, bursts and the sprite fade.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Gr/GrEffect.h"
#include "Engine/Map/Environment/Env.h"
#include "Engine/Map/Services/MapNames.h"
#include "Engine/Sound/Snd.h"
#include "Tests/Engine/Gr/GrFixture.h"
#include "Tests/Engine/Map/MapTestSupport.h"

namespace EnvFireworksTestNs {

using namespace maptest;

namespace {

const Rect2f kRect = {-6144, -6144, 6144, 6144};
const char16_t kNames[] = u"sky\0cloud\0water\0";
// One texture for each particle row. The burst test reads ring particles from row 0, sphere
// particles from row 1 and rocket trails from row 2.
const char16_t *const kTextures[ENV_FIREWORKS_ROWS] = {u"spark.dds", u"star.dds", u"trail.dds",
                                                       u"glow.dds"};

float Length(Coord3f v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// Gives each test a device and an imported environment. The environment is destroyed in TearDown
// and not in the tests, so a show still running at the end of a test is ended there as well.
class EnvFireworksTest : public GrDeviceTest {
protected:
    void SetUp() override {
        GrDeviceTest::SetUp();
        Create();
        // A fixed seed makes the random launches, colours and speeds the same on every run.
        GrEffectSeed(86);
        // Drops sound lines left by earlier tests; the night test expects the show's own SndPlay
        // to be the first entry.
        SndTakeLog();
        m_names = MapNameGetCount();
        std::string data = Fixture("Env.env");
        m_env = EnvImport(&kRect, (u32)data.size(), data.data(), kNames, nullptr, nullptr);
        ASSERT_NE(m_env, nullptr);
    }
    void TearDown() override {
        // Has to come before the two counts, which check that it gave back all emitters and names.
        EnvDestroy(m_env);
        EXPECT_EQ(EnvFireworksGetEmitterCount(), 0u);
        EXPECT_EQ(MapNameGetCount(), m_names);
        GrDeviceTest::TearDown();
    }
    // Holds the show's timers, since the tests count emitters and particles exactly and launch
    // their own. The assertion only returns from this helper, so a failed start marks the test as
    // failed but does not stop it.
    void Start() {
        ASSERT_TRUE(EnvStartFireworks(m_env, kTextures, u"night.dds", u"show.wav", FALSE));
        EnvFireworksHoldTimersForTest(m_env);
    }
    void Update(float seconds) {
        const Coord3f target = {0, 0, 0}, direction = {0, 1, 0};
        EnvUpdate(m_env, nullptr, seconds, &target, &direction);
    }
    // Returns a copy, so a later Update that moves or removes particles can't change what the test
    // is reading. An empty row gives an empty vector.
    std::vector<EnvFireworksParticle> Row(unsigned row) {
        unsigned n = 0;
        EnvFireworksParticle *p = EnvFireworksGetParticlesForTest(m_env, row, &n);
        return std::vector<EnvFireworksParticle>(p, p + n);
    }
    EnvElement *m_env = nullptr;
    unsigned m_names = 0;
};

TEST_F(EnvFireworksTest, NightValuesAndTheirExactReturn) {
    // Copied by value: the show writes into the environment's own global values, and a reference
    // would change along with them.
    const EnvValues before = *EnvGetGlobalForTest(m_env);
    // Without a cloud texture to begin with, the null checks below would prove nothing.
    ASSERT_NE(before.cloudTexture1, nullptr);
    const unsigned names = MapNameGetCount();

    ASSERT_TRUE(EnvStartFireworks(m_env, kTextures, u"night.dds", u"show.wav", TRUE));
    // A live reference, so the comparison after the refused second show sees any write to the
    // values.
    const EnvValues &night = *EnvGetGlobalForTest(m_env);
    EXPECT_FLOAT_EQ(night.bloom, 0.6f);
    // The OR is zero only if all three bytes are.
    EXPECT_EQ(night.fogColor[0] | night.fogColor[1] | night.fogColor[2], 0);
    EXPECT_EQ(night.ambientColor[0], 0x76);
    EXPECT_EQ(night.ambientColor[2], 0x69);
    EXPECT_FLOAT_EQ(night.ambientIntensity, 0.2f);
    EXPECT_EQ(night.sunColor[1], 0x7f);
    EXPECT_FLOAT_EQ(night.sunIntensity, 0.896094f);
    EXPECT_FLOAT_EQ(night.skyParam3, 1.0f);
    EXPECT_EQ(night.sunSize, 0.0f);
    EXPECT_EQ(night.cloudTexture1, nullptr);
    EXPECT_EQ(night.cloudTexture2, nullptr);
    EXPECT_EQ(night.skyTexture, before.skyTexture);
    EXPECT_EQ(MapNameGetCount(), names);  // the saved copy keeps "cloud" alive

    // A second show is refused and the first one keeps running on the night values.
    const EnvValues nightCopy = night;
    EXPECT_FALSE(EnvStartFireworks(m_env, kTextures, u"other.dds", u"other.wav", FALSE));
    EXPECT_TRUE(EnvFireworksIsRunning(m_env));
    EXPECT_EQ(std::memcmp(&nightCopy, &night, sizeof night), 0);
    Update(0.5f);  // runs the show through the environment's frame

    EnvStopFireworks(m_env);
    EXPECT_FALSE(EnvFireworksIsRunning(m_env));
    const EnvValues &after = *EnvGetGlobalForTest(m_env);
    // Compares every byte, including the name pointers. The old floats must come back exactly,
    // which copying them back gives and undoing the changes by arithmetic might not.
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    EXPECT_EQ(after.cloudTexture1, before.cloudTexture1);
    EXPECT_EQ(after.cloudTexture2, before.cloudTexture2);
    EXPECT_EQ(MapNameGetCount(), names);
    EXPECT_EQ(EnvFireworksGetEmitterCount(), 0u);
    std::vector<std::string> log = SndTakeLog();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log.front(), "SndPlay(show.wav, 0x1)");
    // rfind with position 0 tests whether the line starts with this text; what follows the bracket
    // is left open.
    EXPECT_EQ(log.back().rfind("SndStop(", 0), 0u) << log.back();

    // Without a show a stop changes nothing.
    EnvStopFireworks(m_env);
    EXPECT_EQ(std::memcmp(&before, EnvGetGlobalForTest(m_env), sizeof before), 0);
}

TEST_F(EnvFireworksTest, DestroyingTheEnvironmentEndsTheShow) {
    Start();
    for (unsigned i = 0; i < 5; ++i)
        EnvFireworksSpawnForTest(m_env, ENV_FIREWORKS_RING);
    Update(0.1f);
    // TearDown destroys it: no emitter and no name may be left behind.
}

TEST_F(EnvFireworksTest, NineteenEmittersLiveAndTheNextIsDiscarded) {
    Start();
    // Ten spheres and nine rings take turns, so the limit is shared by the kinds and not counted
    // for each.
    for (unsigned i = 0; i < 19; ++i)
        EXPECT_TRUE(EnvFireworksSpawnForTest(m_env, i % 2 ? ENV_FIREWORKS_RING : ENV_FIREWORKS_SPHERE));
    EXPECT_EQ(EnvFireworksGetEmitterCount(), 19u);
    EXPECT_FALSE(EnvFireworksSpawnForTest(m_env, ENV_FIREWORKS_SPHERE));
    EXPECT_FALSE(EnvFireworksSpawnForTest(m_env, ENV_FIREWORKS_FLASH));
    EXPECT_EQ(EnvFireworksGetEmitterCount(), 19u);
    // A refused launch must not remain in the show's list either.
    EXPECT_EQ(EnvFireworksGetListedForTest(m_env), 19u);

    // Rockets finish after their flight and free their places.
    for (unsigned i = 0; i < 12; ++i)
        Update(0.1f);
    EXPECT_EQ(EnvFireworksGetEmitterCount(), 0u);
    EXPECT_TRUE(EnvFireworksSpawnForTest(m_env, ENV_FIREWORKS_RING));
}

TEST_F(EnvFireworksTest, ParticlesFollowConstantAcceleration) {
    Start();
    struct Case {
        Coord3f p0, v0, a;
    } cases[] = {
        {{0, 0, 0}, {0, 0, 0}, {0, 0, 980}},
        {{100, -50, -3000}, {1200, 0, -400}, {0, 0, 981}},
        {{-7, 8, 9}, {-30, 60, 10}, {5, -12, 40}},
    };
    for (const Case &c : cases) {
        EnvFireworksParticle p = {};
        p.position = c.p0, p.velocity = c.v0, p.acceleration = c.a;
        // The lifetime of 10 seconds is far beyond the 0.716 the steps add up to, so no particle
        // expires before the comparison.
        p.lifetime = 10, p.startSize = 1, p.endSize = 1, p.color = 0xffffffff, p.fadeIn = 0.1f;
        EnvFireworksAddParticleForTest(m_env, 3, &p);
    }
    // Uneven steps show whether each one includes the a * dt * dt / 2 term. For the first case z
    // must reach 490 x 0.716 x 0.716, about 251; adding the old velocity alone would miss by about
    // 81, and the error would change with the frame rate.
    const float steps[] = {0.1f, 0.25f, 0.016f, 0.3f, 0.05f};
    float t = 0;
    for (float s : steps) {
        Update(s);
        t += s;
    }
    std::vector<EnvFireworksParticle> row = Row(3);
    ASSERT_EQ(row.size(), 3u);
    for (unsigned i = 0; i < 3; ++i) {
        // Relies on the row keeping particles in the order they were added.
        const Case &c = cases[i];
        const EnvFireworksParticle &p = row[i];
        EXPECT_NEAR(p.position.x, c.p0.x + c.v0.x * t + 0.5f * c.a.x * t * t, 0.01f) << i;
        EXPECT_NEAR(p.position.y, c.p0.y + c.v0.y * t + 0.5f * c.a.y * t * t, 0.01f) << i;
        EXPECT_NEAR(p.position.z, c.p0.z + c.v0.z * t + 0.5f * c.a.z * t * t, 0.01f) << i;
        EXPECT_NEAR(p.velocity.z, c.v0.z + c.a.z * t, 1e-3f) << i;
        EXPECT_NEAR(p.age, t, 1e-5f);
    }
    // Past its lifetime a particle is gone.
    Update(10);
    EXPECT_TRUE(Row(3).empty());
}

TEST_F(EnvFireworksTest, RingAndSphereBursts) {
    Start();
    EnvFireworksSpawnForTest(m_env, ENV_FIREWORKS_RING);
    EnvFireworksSpawnForTest(m_env, ENV_FIREWORKS_SPHERE);
    for (unsigned i = 0; i < 21; ++i)
        Update(0.05f);  // 1.05 s: past the flight
    EXPECT_EQ(EnvFireworksGetListedForTest(m_env), 0u);

    // Trails: 40 a second from each rocket.
    size_t trails = Row(2).size();
    EXPECT_GE(trails, 2u * 40);
    EXPECT_LE(trails, 2u * 43);

    // Ring: a white flash, 59 particles moving at one speed in one plane, the flash carrier.
    std::vector<EnvFireworksParticle> ring = Row(0);
    ASSERT_EQ(ring.size(), 61u);
    EXPECT_EQ(ring[0].color, 0xffffffffu);
    EXPECT_FALSE(ring[0].flash);
    float speed = Length(ring[1].velocity);
    EXPECT_GE(speed, 1200);
    EXPECT_LE(speed, 2500);
    const Coord3f a = ring[1].velocity, b = ring[2].velocity;
    // The cross product of two velocities is at right angles to the ring's plane. It has no
    // direction if the two are parallel, which is why its length is checked before it is used as a
    // divisor.
    Coord3f n = {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    float nl = Length(n);
    ASSERT_GT(nl, 1);
    for (unsigned i = 1; i < 60; ++i) {
        const Coord3f v = ring[i].velocity;
        EXPECT_NEAR(Length(v), speed, speed * 1e-4f) << i;
        // The part of the velocity that leaves the plane: the dot product with the normal, divided
        // by the normal's length.
        EXPECT_NEAR((v.x * n.x + v.y * n.y + v.z * n.z) / nl, 0, speed * 1e-3f) << i;
        EXPECT_EQ(ring[i].color, ring[1].color);
    }
    const EnvFireworksParticle &carrier = ring[60];
    EXPECT_TRUE(carrier.flash);
    EXPECT_EQ(Length(carrier.velocity), 0);
    // The carrier has no size of its own; it stands still and only marks where the flash belongs.
    EXPECT_EQ(carrier.startSize + carrier.endSize, 0);

    // Sphere: 99 at 2,000 units a second and the carrier, in a colour of set 0.
    std::vector<EnvFireworksParticle> sphere = Row(1);
    ASSERT_EQ(sphere.size(), 100u);
    // The colour is drawn at random, so any of the six is accepted.
    const u32 set0[] = {0xff10f7ff, 0xff0096e9, 0xff00d3ff, 0xffee4500, 0xffc82900, 0xfff79e00};
    EXPECT_NE(std::find(std::begin(set0), std::end(set0), sphere[0].color), std::end(set0));
    for (unsigned i = 0; i < 99; ++i)
        EXPECT_NEAR(Length(sphere[i].velocity), 2000, 0.5f) << i;
    EXPECT_TRUE(sphere[99].flash);
}

TEST(EnvFireworks, SpriteFade) {
    // t is a fraction of the lifetime. Alpha rises until fadeIn, stays full for hold, then falls
    // to zero at 1. With 0.1 and 0.4 the fall starts at 0.5, so at 0.75 it is (1 - 0.75) / 0.5 =
    // 0.5.
    struct {
        float t, fadeIn, hold, fade;
    } cases[] = {
        {0, 0.1f, 0, 0},        {0.05f, 0.1f, 0, 0.5f}, {0.1f, 0.1f, 0, 1},
        {0.55f, 0.1f, 0, 0.5f}, {1, 0.1f, 0, 0},        {0.3f, 0.1f, 0.4f, 1},
        {0.75f, 0.1f, 0.4f, 0.5f}, {0, 0, 0, 1},        {0.5f, 0, 1, 1},
        {1, 0, 1, 0},  // held to the end: no division by the empty fade
    };
    for (const auto &c : cases)
        EXPECT_NEAR(EnvFireworksFade(c.t, c.fadeIn, c.hold), c.fade, 1e-5f)
            << c.t << " " << c.fadeIn << " " << c.hold;

    // A flash (0.6 s, fade-in 0.1) is at full alpha at 10 % of its life, half way out at 55 %.
    EnvFireworksParticle flash = {};
    // The colour starts with full alpha, so the alpha that comes out is the fade alone.
    flash.lifetime = 0.6f, flash.fadeIn = 0.1f, flash.color = 0xff123456;
    const struct {
        float age;
        int alpha;
    } at[] = {{0.03f, 128}, {0.06f, 255}, {0.33f, 128}, {0.6f, 0}};
    for (const auto &a : at) {
        flash.age = a.age;
        u32 color = EnvFireworksSpriteColor(&flash);
        EXPECT_EQ(color & 0xffffff, 0x123456u);
        // The end points must be exact. Half alpha is 127.5 and may land on either neighbour, so
        // it gets a tolerance of 1.
        if (a.alpha == 255 || a.alpha == 0)
            EXPECT_EQ((int)(color >> 24), a.alpha) << a.age;
        else
            EXPECT_NEAR((int)(color >> 24), a.alpha, 1) << a.age;
    }
}

TEST(EnvFireworks, CameraBasis) {
    // In each case up is the cross product of direction and right, so the handedness is fixed
    // along with the axes; swapping the sign of one vector would mirror the sprites. A NaN would
    // fail the comparisons below, as it is near no number.
    struct {
        Coord3f direction, right, up;
    } cases[] = {
        {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},    // straight down: no NaN, a fixed basis
        {{0, 0, -1}, {1, 0, 0}, {0, -1, 0}},
    };
    for (const auto &c : cases) {
        Coord3f right, up;
        EnvFireworksCameraBasis(&c.direction, &right, &up);
        EXPECT_NEAR(right.x, c.right.x, 1e-6f);
        EXPECT_NEAR(right.y, c.right.y, 1e-6f);
        EXPECT_NEAR(right.z, c.right.z, 1e-6f);
        EXPECT_NEAR(up.x, c.up.x, 1e-6f);
        EXPECT_NEAR(up.y, c.up.y, 1e-6f);
        EXPECT_NEAR(up.z, c.up.z, 1e-6f);
    }
}

}  // namespace

}  // namespace EnvFireworksTestNs
