// The environment element from map.py's fixtures: values, local environments, tags and polygons,
// each refusal, the shared name table, and the lights on the recording device.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/DdiRecord/DdiRecord.h"
#include "Engine/Gr/GrDdiCmd.h"
#include "Engine/Map/Environment/Env.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/Services/MapNames.h"
#include "Tests/Engine/Gr/GrFixture.h"
#include "Tests/Engine/Map/MapTestSupport.h"

namespace EnvTestNs {

using namespace maptest;

namespace {

// Feeds fixture bytes to EnvImport and reads the resulting element back through its getters, so a
// change in row layout, scaling or index checks shows up as a wrong value or a wrong refusal.
// Names are interned in a table shared between elements, and the tests watch its count to prove
// that elements, refused imports and whole maps give back what they took. The light tests go
// further: EnvUpdate sets the lights, a selection for one zone sends them, and the recorded
// commands are decoded into floats.
const Rect2f kRect = {-6144, -6144, 6144, 6144};
// The names the fixtures index: 0 "sky", 1 "cloud", 2 "water".
const char16_t kNames[] = u"sky\0cloud\0water\0";
constexpr float kTwoPi = 6.283185307179586f;

// Passing a shorter name list makes indexes that are normally in range fall outside it.
EnvElement *Import(const char *fixture, const char16_t *names = kNames) {
    std::string data = Fixture(fixture);
    return EnvImport(&kRect, (u32)data.size(), data.data(), names, nullptr, nullptr);
}

// Compares the text and treats a missing name as a mismatch. Where sharing is the point, the tests
// compare the pointers instead.
bool Is(const char16_t *name, const char16_t *expected) {
    return name && std::u16string(name) == expected;
}

// Holds every test to the name count it started with, so a test must destroy its elements and
// release its own names before it ends.
class EnvTest : public ::testing::Test {
protected:
    void SetUp() override { m_names = MapNameGetCount(); }
    void TearDown() override {
        EXPECT_EQ(MapNameGetCount(), m_names);
        // The detail scale is set without naming an element, so it would otherwise carry over into
        // the next test.
        EnvResetDetailScaleForTest();
    }
    unsigned m_names = 0;
};

}  // namespace

TEST_F(EnvTest, TheGlobalEnvironmentTakesItsRows) {
    EnvElement *env = Import("Env.env");
    ASSERT_NE(env, nullptr);
    const EnvValues &g = *EnvGetGlobalForTest(env);
    EXPECT_EQ(g.flags, (u32)ENV_FLAG_ALL);
    EXPECT_EQ(g.cloudStrength, 0.5f);
    EXPECT_EQ(g.cloudBand, 0.25f);
    EXPECT_EQ(g.cloudAltitude, 3000.0f);
    // The tiling comes to 1.5859375; the fraction 0.05859375 is 15 / 256.
    EXPECT_EQ(g.cloudTiling, 1 + 10 * 0.05859375f);
    EXPECT_EQ(g.cloudScrollSpeed, 0.125f);
    EXPECT_TRUE(Is(g.cloudTexture, u"cloud"));
    EXPECT_EQ(g.bloom, 0.25f);
    EXPECT_EQ(g.tintA, 0.125f);
    EXPECT_EQ(g.tintB, 0.0625f);
    EXPECT_EQ(g.tintColor[2], 3);
    EXPECT_EQ(g.fogColor[0], 10);
    EXPECT_EQ(g.fogStart, 1000.0f);
    EXPECT_EQ(g.fogEnd, 9000.0f);
    EXPECT_EQ(g.hazeA, -5.0f);
    EXPECT_EQ(g.hazeB, 7.0f);
    EXPECT_EQ(g.ambientColor[1], 2);
    EXPECT_EQ(g.ambientIntensity, 0.5f);
    EXPECT_EQ(g.sunColor[0], 200);
    EXPECT_EQ(g.sunIntensity, 0.75f);
    EXPECT_FLOAT_EQ(g.sunAngle, kTwoPi / 4);
    EXPECT_TRUE(Is(g.extraTexture, u"cloud"));
    EXPECT_EQ(g.skyParam1, 16 / 256.0f);
    EXPECT_EQ(g.skyParam2, 0.0f);  // 15-byte rows have none
    EXPECT_EQ(g.skyParam3, 48 / 256.0f);
    EXPECT_TRUE(Is(g.skyTexture, u"sky"));
    EXPECT_TRUE(Is(g.cloudTexture1, u"cloud"));
    EXPECT_EQ(g.cloudTexture1, g.cloudTexture2);  // interned: one stored copy
    EXPECT_TRUE(Is(g.sunTexture, u"sky"));
    EXPECT_EQ(g.cloudDirX, -1.0f);
    // The 16-bit range maps 0 to -1 and 65535 to 0.99997, so +1 itself is not reached.
    EXPECT_EQ(g.cloudDirY, 65535 / 32768.0f - 1);
    EXPECT_EQ(g.sunSize, 8 / 256.0f);
    EXPECT_EQ(g.waterKind, 1u);
    EXPECT_EQ(g.waterFlags, 5u);  // 0xFD: bits 0-2 kept
    EXPECT_TRUE(Is(g.waterPatternTexture, u"water"));
    EXPECT_FLOAT_EQ(g.windAzimuth, kTwoPi / 4);
    // 200 / 256 is 0.78125 of a turn; taking off a full turn leaves -0.21875, an angle below the
    // horizontal instead of a long way round.
    EXPECT_FLOAT_EQ(g.windElevation, 200 * kTwoPi / 256 - kTwoPi);  // above a quarter turn
    EXPECT_EQ(g.windGust, 0.5f);
    EXPECT_EQ(g.windSpeed, 39.0625f);
    // The evaluated values are the global ones; the getters read them.
    EXPECT_EQ(EnvGetWaterKind(env), 1);
    EXPECT_EQ(EnvGetReflectionFlags(env), 5u);
    EXPECT_FLOAT_EQ(EnvGetSwayFactor(env), 39.0625f / 800);
    EXPECT_EQ(EnvGetDrawDistance(env), 9000.0f);
    EnvSetDetailScale(1.55f);
    // A scale of 1.55 acts as 2.05, half a step more, which gives 18450.
    EXPECT_FLOAT_EQ(EnvGetDrawDistance(env), 9000.0f * 2.05f);
    EnvSetDetailScale(0.01f);
    // The low scale is raised to 0.1 and gets no extra half: with one, 0.01 would give 4590.
    EXPECT_FLOAT_EQ(EnvGetDrawDistance(env), 900.0f);  // never below 0.1
    u8 fog[3];
    EnvGetFogColor(env, fog);
    EXPECT_EQ(fog[2], 30);
    EnvLighting lighting;
    EnvGetLighting(env, 1, &lighting);
    EXPECT_EQ(lighting.sun[0], 200);
    EXPECT_EQ(lighting.sunIntensity, 0.75f);
    Coord3f sun;
    EnvGetSunDirection(env, &sun);
    // At a quarter turn the direction points along positive z, which is down. The tolerance covers
    // the cosine of a rounded angle, which is not quite 0.
    EXPECT_NEAR(sun.x, 0, 1e-6);
    EXPECT_NEAR(sun.z, 1, 1e-6);
    EnvDestroy(env);
}

// Three kinds of local environment are covered: a circle with most components, one with no
// components, and a polygon. Their order in the fixture fixes the indexes 0 to 2 used here.
TEST_F(EnvTest, LocalEnvironmentsCirclesAndPolygons) {
    EnvElement *env = Import("Env.env");
    ASSERT_NE(env, nullptr);
    ASSERT_EQ(EnvGetLocalCountForTest(env), 3u);
    const EnvValues &a = *EnvGetLocalForTest(env, 0);
    EXPECT_EQ(a.flags, (u32)ENV_FLAG_ALL & ~(u32)ENV_FLAG_LIGHTING);
    EXPECT_EQ(a.centerX, -1500.0f);
    EXPECT_EQ(a.centerY, 800.0f);
    // Radii are kept squared: 300 * 300 = 90000 inside and 600 * 600 = 360000 outside.
    EXPECT_EQ(a.innerRadiusSq, 90000.0f);
    EXPECT_EQ(a.outerRadiusSq, 360000.0f);
    EXPECT_EQ(a.ambientIntensity, 0.0f);  // row 0 of the lighting table
    // Without a lighting row of its own, the local environment takes the global sun angle, while
    // its ambient intensity stays 0.
    EXPECT_EQ(a.sunAngle, EnvGetGlobalForTest(env)->sunAngle);
    // All indexes 0: no component, but it still occupies the partition.
    const EnvValues &b = *EnvGetLocalForTest(env, 1);
    EXPECT_EQ(b.flags, 0u);
    EXPECT_FALSE(b.cloudTexture);
    EXPECT_GE(EnvQueryCountForTest(env, 0, 0), 1u);
    // The far corner finds no local environment, so the count at the origin does not come from a
    // query that matches everywhere.
    EXPECT_EQ(EnvQueryCountForTest(env, -6000, -6000), 0u);
    // The polygon's two rows (a square and a triangle) make one point list: its centre is their
    // mean, its outer radius squared their largest squared distance from it.
    const float points[7][2] = {{1000, 1000}, {2000, 1000}, {2000, 2000}, {1000, 2000},
                                {3000, 1000}, {3000, 1500}, {2500, 1200}};
    // The mean is taken over the seven points, not over the area: (14500 / 7, 9700 / 7), about
    // (2071.4, 1385.7). The farthest point is (1000, 2000), at a squared distance of about
    // 1525306.
    double mx = 0, my = 0;
    for (const auto &p : points)
        mx += p[0] / 7.0, my += p[1] / 7.0;
    double spread = 0;
    for (const auto &p : points)
        spread = std::max(spread, (p[0] - mx) * (p[0] - mx) + (p[1] - my) * (p[1] - my));
    const EnvValues &c = *EnvGetLocalForTest(env, 2);
    EXPECT_NEAR(c.centerX, mx, 1e-2);
    EXPECT_NEAR(c.centerY, my, 1e-2);
    EXPECT_NEAR(c.outerRadiusSq, spread, spread * 1e-5);
    // A polygon has no inner circle, so the field holds its fade distance instead, here 40 * 40.
    EXPECT_EQ(c.innerRadiusSq, 1600.0f);  // the fade distance squared
    EnvDestroy(env);
}

TEST_F(EnvTest, SkyRowsByVersionAndAnOptionalPolygonRecord) {
    EnvElement *env = Import("EnvSky16.env");
    ASSERT_NE(env, nullptr);
    // The longer sky rows carry this value, which the 15-byte rows of Env.env lack. The sun size
    // checked next must come out the same as there, which shows that the fields behind the extra
    // byte are still read from the right place.
    EXPECT_EQ(EnvGetGlobalForTest(env)->skyParam2, 0.25f);
    EXPECT_EQ(EnvGetGlobalForTest(env)->sunSize, 8 / 256.0f);
    EnvDestroy(env);
    env = Import("EnvNoPolygons.env");
    ASSERT_NE(env, nullptr);
    // Without the polygon record the third local environment is still imported, but its centre
    // stays at 0.
    EXPECT_EQ(EnvGetLocalForTest(env, 2)->centerX, 0.0f);
    EnvDestroy(env);
}

// An import can fail after it has already interned names, so the count is compared after each
// refusal and not just at the end of the test.
TEST_F(EnvTest, RefusedElementsLeaveNothingBehind) {
    const char *refused[] = {"EnvSignature.env",    "EnvVersion.env",      "EnvWaterKind4.env",
                             "EnvWaterNaN.env",     "EnvNameIndex.env",    "EnvTableIndex.env",
                             "EnvLocalIndex.env",   "EnvTagIndex.env",     "EnvPolygonIndex.env",
                             "EnvPolygon2.env",     "EnvPolygonNaN.env",   "EnvNoEnd.env",
                             "EnvTruncated.env"};
    for (const char *name : refused) {
        EnvElement *env = Import(name);
        EXPECT_EQ(env, nullptr) << name;
        // Frees an element that was wrongly accepted. In the expected case the pointer is null, so
        // EnvDestroy has to accept null.
        EnvDestroy(env);
        EXPECT_EQ(MapNameGetCount(), m_names) << name;
    }
    // The name list decides what is in range: with two names, index 2 ("water") is refused.
    EXPECT_EQ(Import("Env.env", u"sky\0cloud\0"), nullptr);
    // Empty data is refused as well.
    EXPECT_EQ(EnvImport(&kRect, 0, nullptr, kNames, nullptr, nullptr), nullptr);
}

// Both fixtures use the same three names, so the second import adds none to the table. Each
// element holds its own reference: the count stays when the first goes and falls only with the
// last holder.
TEST_F(EnvTest, SharedNamesAreStoredOnceAndFreedLast) {
    EnvElement *a = Import("Env.env");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(MapNameGetCount(), m_names + 3);
    EnvElement *b = Import("EnvSky16.env");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(MapNameGetCount(), m_names + 3);
    EXPECT_EQ(EnvGetGlobalForTest(a)->skyTexture, EnvGetGlobalForTest(b)->skyTexture);
    // Case does not make another name.
    const char16_t *upper = MapNameIntern(u"SKY");
    EXPECT_EQ(upper, EnvGetGlobalForTest(a)->skyTexture);
    EnvDestroy(a);
    EXPECT_EQ(MapNameGetCount(), m_names + 3);
    EnvDestroy(b);
    // The sky name survives both elements because the intern above still holds it; the release
    // below brings the count back to the start.
    EXPECT_EQ(MapNameGetCount(), m_names + 1);
    MapNameRelease(upper);
}

TEST_F(EnvTest, AMapWithoutTheElementHasTheDefaults) {
    EnvElement *env = EnvCreate(&kRect);
    const EnvValues &g = *EnvGetGlobalForTest(env);
    EXPECT_EQ(g.waterKind, 1u);
    // All three water flag bits are set by default.
    EXPECT_EQ(g.waterFlags, 7u);
    EXPECT_EQ(g.fresnel, 0.5f);
    EXPECT_EQ(g.waterColor, 0xc080b0d0u);
    EXPECT_EQ(g.fogColor[2], 0x60);
    EXPECT_EQ(g.sunColor[0], 0x80);
    EXPECT_EQ(EnvGetLocalCountForTest(env), 0u);
    // The death test runs the call in a child process, so env is still whole here and is destroyed
    // as usual.
    EXPECT_DEATH(EnvSelectLightZone(env, 3), "No valid case for switch variable 'zone'");
    EnvDestroy(env);
}

TEST(EnvMap, TheMapsNamesGoWithTheMap) {
    // Three names, each closed by a zero, to match the indexes 0 to 2 in the fixture. The chunk
    // puts a signature and a version byte of 1 before them and takes two bytes for each UTF-16
    // unit.
    std::u16string deps;
    for (u32 id : {0x20u, 0x21u, 0x22u})
        deps += ArchiveName(id) + u'\0';
    std::string depsChunk = Bytes({MAP_PATH_SIGNATURE}) + std::string("\x01", 1) +
                            std::string((const char *)deps.data(), deps.size() * 2);
    std::string image = Edit(Fixture("Minimal.bloat.map"),
                             {{MapChunkId(MAP_CHUNK_ENVIRONMENT, MAP_CHUNK_TYPE_DEPS, MAP_STAGE_BLOAT), depsChunk},
                              {MapChunkId(MAP_CHUNK_ENVIRONMENT, MAP_CHUNK_TYPE_DATA, MAP_STAGE_BLOAT),
                               Fixture("Env.env")}});
    unsigned before = MapNameGetCount();
    CTestDir dir;
    TestWriteFile(dir.File("m.map"), image);
    CTestLog first;
    ASSERT_TRUE(MapCreate(TestU16(dir.File("m.map")).c_str(), 0, nullptr, nullptr));
    // A line naming the map or the environment means that a chunk was refused. The missing first
    // letter lets the search match both Environment and environment.
    for (const std::string &line : first.Take())
        if (line.find("map") != std::string::npos || line.find("nvironment") != std::string::npos)
            ADD_FAILURE() << line;
    EnvElement *env = MapGetCurrent()->environment;
    ASSERT_NE(env, nullptr);
    EXPECT_EQ(EnvGetLocalCountForTest(env), 3u);  // the element's, not the default
    EXPECT_EQ(MapNameGetCount(), before + 3);
    EXPECT_EQ(MapGetEnvValue(), 1);
    MapDestroy();
    EXPECT_EQ(MapNameGetCount(), before);

    // A refused element fails the map: the default map takes its place.
    image = Edit(image, {{MapChunkId(MAP_CHUNK_ENVIRONMENT, MAP_CHUNK_TYPE_DATA, MAP_STAGE_BLOAT),
                          Fixture("EnvWaterKind4.env")}});
    TestWriteFile(dir.File("m.map"), image);
    CTestLog log;
    // The call succeeds even with the refused element, so the log line and the empty list of local
    // environments are what tell the default map from the loaded one.
    ASSERT_TRUE(MapCreate(TestU16(dir.File("m.map")).c_str(), 0, nullptr, nullptr));
    EXPECT_TRUE(Logged(log.Take(), "Creating default map"));
    EXPECT_EQ(EnvGetLocalCountForTest(MapGetCurrent()->environment), 0u);
    MapDestroy();
    // The names taken for the refused element are gone too, along with the default map.
    EXPECT_EQ(MapNameGetCount(), before);
}

// ---- lights on the recording device -------------------------------------------------------------
namespace {

class EnvLightTest : public GrDeviceTest {
protected:
    void SetUp() override {
        GrDeviceTest::SetUp();
        m_device = Create();
        m_index = Index(m_device);
        // Starts each test with fresh light slots, so that the selection does not depend on lights
        // left by an earlier test.
        GrLightResetSlots();
    }
    // The lights a draw of the zone would get, as sent: {type, diffuse, ambient, vector}.
    std::vector<std::vector<float>> Sent(HGrLightZone zone) {
        GrBound b{};
        b.m_sphereRadius = 1;
        b.m_boxExtent = {1, 1, 1};
        u32 selected = 0, used = 0;
        GrLightSelect(m_index, zone, nullptr, &b, TRUE, &selected, &used);
        GrDeviceFlush(m_device);
        std::vector<std::vector<float>> out;
        for (const std::vector<u8> &r : DdiRecordFind(DDI_CMD_SET_LIGHT)) {
            std::vector<float> light = {(float)DdiGetU32(r.data(), DDI_LIGHT_TYPE)};
            for (unsigned i = 0; i < 9; ++i)
                light.push_back(DdiGetFloat(r.data(), DDI_LIGHT_DATA + 4 * i));
            out.push_back(light);
        }
        // Clears the log so that the next call returns only its own lights.
        DdiRecordClearLog();
        return out;
    }
    HGrDevice m_device = nullptr;
    u32 m_index = 0;
};

}  // namespace

TEST_F(EnvLightTest, AnAngleChangeMovesTheSunAndLeavesColours) {
    EnvElement *env = Import("Env.env");
    ASSERT_NE(env, nullptr);
    EnvLightHandles lights;
    EnvGetLightsForTest(env, &lights);
    const Coord3f target = {0, 0, 0}, forward = {0, 1, 0};
    EnvUpdate(env, nullptr, 0.1f, &target, &forward);

    // The world zone holds only the sun's twin: colour (R, G, B) 100, 150, 200 at 0.75.
    std::vector<std::vector<float>> world = Sent(lights.worldZone);
    ASSERT_EQ(world.size(), 1u);
    EXPECT_FLOAT_EQ(world[0][1], 100 * 0.75f / 255);
    // The stored colour is in B, G, R order and the sent one in R, G, B, so byte 0 of the sun
    // colour, 200, arrives as the third float.
    EXPECT_FLOAT_EQ(world[0][3], 200 * 0.75f / 255);
    EXPECT_FLOAT_EQ(world[0][4], 3 * 0.5f / 255);  // ambient R from B, G, R bytes 1, 2, 3
    EXPECT_NEAR(world[0][9], 1.0f, 5e-3);  // the sun straight down at a quarter turn (fast root)

    // The character zone's fill light is white at 0.35 of the sun.
    std::vector<std::vector<float>> character = Sent(lights.characterZone);
    bool fill = false;
    // The fill light's place in the zone is not fixed, so the whole list is searched for three
    // equal channels of 0.35 * 0.75 = 0.2625.
    for (const auto &l : character)
        fill |= std::fabs(l[1] - 0.35f * 0.75f) < 1e-6f && l[1] == l[2] && l[2] == l[3];
    EXPECT_TRUE(fill);

    // Only the angle changes.
    const_cast<EnvValues *>(EnvGetGlobalForTest(env))->sunAngle = 0;
    // The changed angle reaches the lights only through another update.
    EnvUpdate(env, nullptr, 0.1f, &target, &forward);
    world = Sent(lights.worldZone);
    ASSERT_EQ(world.size(), 1u);
    EXPECT_FLOAT_EQ(world[0][1], 100 * 0.75f / 255);
    EXPECT_FLOAT_EQ(world[0][3], 200 * 0.75f / 255);
    // Angle 0 points the sun along x, so the vector moves from its third component to its first
    // while the colours above stay the same.
    EXPECT_NEAR(world[0][7], 1.0f, 5e-3);
    EXPECT_NEAR(world[0][9], 0.0f, 2e-3);
    Coord3f sun;
    EnvGetSunDirection(env, &sun);
    // The getter gives exactly 1 here, while the vector sent to the device is only close to it.
    EXPECT_EQ(sun.x, 1.0f);
    EnvDestroy(env);
}

}  // namespace EnvTestNs
