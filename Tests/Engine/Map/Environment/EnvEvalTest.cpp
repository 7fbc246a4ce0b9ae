// The evaluation at the camera against an independent Python reference (Tools/content/envblend.py)
// and its fixed cases: weights, picks, fades, what reaches the device, the models and the water.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Gr/DdiRecord/DdiRecord.h"
#include "Engine/Gr/GrDdiCmd.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Map/Environment/Env.h"
#include "Engine/Map/Services/MapNames.h"
#include "Engine/Map/Services/MapProcs.h"
#include "Engine/Services/PostProc/PostProc.h"
#include "Tests/Engine/Gr/GrFixture.h"
#include "Tests/Engine/Map/MapTestSupport.h"

using namespace maptest;

namespace {

const Rect2f kRect = {-6144, -6144, 6144, 6144};
// Names stand back to back, each ended by a zero; the literal's own terminator adds the empty name
// that closes the list. A name starting with a digit from 0 to 7 would be swallowed by the \0
// before it, which is an octal escape.
const char16_t kNames[] = u"sky\0cloud\0water\0a\0b\0";
// Same names in the same order as kNames. The positions are the numbers the tests compare: 2 is
// "water", 3 is "a", 4 is "b".
const char *const kNameText[] = {"sky", "cloud", "water", "a", "b"};

// A water only the fake procedures below see (never dereferenced).
char s_waterToken;
// Gives a pointer that is not null and equals no real water, which is enough because the fakes
// ignore it.
MapWater *const kFakeWater = (MapWater *)&s_waterToken;

// The name list is passed along with the data. With a water given, the import already hands it the
// global texture names, so fake procedures must be installed before this call.
EnvElement *Import(const char *fixture, MapWater *water = nullptr) {
    std::string data = Fixture(fixture);
    return EnvImport(&kRect, (u32)data.size(), data.data(), kNames, nullptr, water);
}

// Compares text, not pointers, and keeps two failures apart: -1 is a null name, -2 a name outside
// the table. A stray name therefore can't pass for "no texture".
int NameIndex(const char16_t *name) {
    if (!name)
        return -1;
    std::u16string s(name);
    // The bound is the length of kNameText and must grow with it.
    for (int i = 0; i < 5; ++i)
        if (s == std::u16string(kNameText[i], kNameText[i] + strlen(kNameText[i])))
            return i;
    return -2;
}

// Tells how a field is read and compared: COLOR3 as three separate bytes, COLOR4 as one 32-bit
// number, NAME as a pointer turned into a table index.
enum Kind { FLOAT, COLOR3, COLOR4, U32, NAME };
struct Field {
    const char *name;
    Kind kind;
    size_t offset;
};
// The member's own name becomes the text, so it has to equal the column title in the reference
// table, and renaming a member of EnvValues means renaming that column.
#define FIELD(n, k) {#n, k, offsetof(EnvValues, n)}
// The order is that of the table's columns after x and y. The blend test checks it title by title
// before it reads a row.
const Field kFields[] = {
    FIELD(bloom, FLOAT),          FIELD(tintA, FLOAT),
    FIELD(tintB, FLOAT),          FIELD(tintColor, COLOR3),
    FIELD(fogColor, COLOR3),      FIELD(fogStart, FLOAT),
    FIELD(fogEnd, FLOAT),         FIELD(hazeA, FLOAT),
    FIELD(hazeB, FLOAT),          FIELD(ambientColor, COLOR3),
    FIELD(ambientIntensity, FLOAT), FIELD(sunColor, COLOR3),
    FIELD(sunIntensity, FLOAT),   FIELD(skyParam1, FLOAT),
    FIELD(skyParam2, FLOAT),      FIELD(skyParam3, FLOAT),
    FIELD(cloudDirX, FLOAT),      FIELD(cloudDirY, FLOAT),
    FIELD(sunSize, FLOAT),        FIELD(waveAmplitude, FLOAT),
    FIELD(noiseScale, FLOAT),     FIELD(perturbScale, FLOAT),
    FIELD(perturbSpeed, FLOAT),   FIELD(patternScale, FLOAT),
    FIELD(patternSpeed, FLOAT),   FIELD(fresnel, FLOAT),
    FIELD(specularStrength, FLOAT), FIELD(specularSize, FLOAT),
    FIELD(waterColor, COLOR4),    FIELD(surfaceColor, COLOR4),
    FIELD(windAzimuth, FLOAT),    FIELD(windElevation, FLOAT),
    FIELD(windGust, FLOAT),       FIELD(windSpeed, FLOAT),
    FIELD(cloudStrength, FLOAT),  FIELD(cloudBand, FLOAT),
    FIELD(cloudAltitude, FLOAT),  FIELD(cloudTiling, FLOAT),
    FIELD(cloudScrollSpeed, FLOAT), FIELD(cloudTexture, NAME),
    FIELD(sunTexture, NAME),      FIELD(waterKind, U32),
    FIELD(waterFlags, U32),       FIELD(waterAltitude, FLOAT),
    FIELD(waterPatternTexture, NAME), FIELD(waterPerturbTexture, NAME),
};
#undef FIELD

// The field as the reference writes it.
std::string Text(const EnvValues &v, const Field &f) {
    // Fields are reached by byte offset and copied out with memcpy, which needs neither alignment
    // nor a matching type.
    const u8 *p = (const u8 *)&v + f.offset;
    switch (f.kind) {
    case COLOR3:
        // No spaces between the numbers, so that the reference's colour is read as a single word
        // by the stream.
        return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
    // Shares the U32 path: the four bytes are printed as one number, with the first byte lowest on
    // a little-endian machine.
    case COLOR4:
    case U32: {
        u32 value;
        memcpy(&value, p, 4);
        return std::to_string(value);
    }
    case NAME: {
        const char16_t *name;
        memcpy(&name, p, sizeof name);
        return std::to_string(NameIndex(name));
    }
    case FLOAT:
        break;
    }
    float value;
    memcpy(&value, p, 4);
    return std::to_string(value);
}

class EnvEvalTest : public ::testing::Test {
protected:
    // Remembers how many names are alive before the test. TearDown expects the same count, so each
    // environment must be destroyed in the test body, and a name reference lost in a blend or a
    // fade shows up here.
    void SetUp() override { m_names = MapNameGetCount(); }
    void TearDown() override {
        EXPECT_EQ(MapNameGetCount(), m_names);
        // The detail scale outlives an environment, so it would otherwise carry over into the next
        // test.
        EnvResetDetailScaleForTest();
    }
    unsigned m_names = 0;
};

}  // namespace

TEST_F(EnvEvalTest, TheBlendMatchesTheReference) {
    EnvElement *env = Import("EnvBlend.env");
    ASSERT_NE(env, nullptr);
    std::istringstream in(Fixture("EnvBlend.txt"));
    std::string line;
    std::getline(in, line);
    std::istringstream header(line);
    std::vector<std::string> names;
    for (std::string word; header >> word;)
        names.push_back(word);
    // Two columns for x and y, then one for each field.
    ASSERT_EQ(names.size(), 2 + std::size(kFields));
    for (size_t i = 0; i < std::size(kFields); ++i)
        ASSERT_EQ(names[2 + i], kFields[i].name);

    unsigned points = 0, local = 0;
    while (std::getline(in, line)) {
        std::istringstream row(line);
        float x, y;
        row >> x >> y;
        EnvValues v;
        EnvEvaluateForTest(env, x, y, &v);
        // Counts the points where the fog end differs from the global one, a sign that a local
        // environment took part.
        local += v.fogEnd != EnvGetGlobalForTest(env)->fogEnd;
        for (const Field &f : kFields) {
            std::string expected;
            row >> expected;
            // The reference gives no single answer for this field at this point. The word has
            // already been read, so the next field still meets its own column.
            if (expected == "tie")
                continue;
            if (f.kind == FLOAT) {
                float got;
                memcpy(&got, (const u8 *)&v + f.offset, 4);
                double want = std::stod(expected);
                // Relative above 1 and absolute below: a fog end of 9000 may be off by 0.09, a
                // value of 0.5 by 0.00001.
                EXPECT_NEAR(got, want, 1e-5 * std::max(1.0, std::fabs(want)))
                    << f.name << " at " << x << ", " << y;
            } else {
                EXPECT_EQ(Text(v, f), expected) << f.name << " at " << x << ", " << y;
            }
        }
        ++points;
    }
    // Guards against passing on an empty or shortened table, where the loop would check little or
    // nothing.
    EXPECT_GT(points, 150u);
    EXPECT_GT(local, 40u);  // most points lie in some environment
    EnvDestroy(env);
}

// Fog ends: global 1000, A 3000, B 9000, C 9000, D 9000.
TEST_F(EnvEvalTest, WeightsAtTheFixedCases) {
    EnvElement *env = Import("EnvCases.env");
    ASSERT_NE(env, nullptr);
    // The weight falls in a line with the squared distance, not the distance: (90000 - 50000) /
    // (90000 - 10000) = 0.5 at about 223.6 units. At 200 units, midway between the radii, it would
    // already be 0.625.
    const float halfway = std::sqrt(50000.0f);  // d² halfway between 100² and 300²
    // fogBlue is checked against byte 0 of the fog colour. At (0, 0) two full weights give (50 +
    // 90) / 2 = 70, so the sum is divided by the total weight rather than left at 140.
    struct Case {
        float x, y, fogEnd;
        u8 fogBlue;
    } cases[] = {
        {5000, 5000, 1000, 10},                    // outside every environment: the global values
        {0, 0, (3000 + 9000) / 2.0f, (50 + 90) / 2},  // two of weight 1: their average
        {-3000 + halfway, 0, (9000 + 1000) / 2.0f, (90 + 10) / 2},  // weight 0.5
        {3300, 0, 9000, 90},                       // equal radii: weight 1 on the very edge
        {3301, 0, 1000, 10},                       // and nothing beyond
        {0, 3000, 1000, 10},                       // a template never contributes
    };
    for (const Case &c : cases) {
        EnvValues v;
        EnvEvaluateForTest(env, c.x, c.y, &v);
        EXPECT_NEAR(v.fogEnd, c.fogEnd, 1e-2) << c.x << ", " << c.y;
        EXPECT_EQ(v.fogColor[0], c.fogBlue) << c.x << ", " << c.y;
    }
    // Picks: at (0, 0) only B has water; its pattern name, its kind and altitude.
    EnvValues v;
    EnvEvaluateForTest(env, 0, 0, &v);
    EXPECT_EQ(v.waterKind, 2u);
    EXPECT_EQ(v.waterAltitude, 50.0f);
    EXPECT_EQ(NameIndex(v.waterPatternTexture), 3);
    EXPECT_EQ(NameIndex(v.waterPerturbTexture), 2);  // none of its own: the global one
    EXPECT_EQ(NameIndex(v.sunTexture), 4);
    // The sun's angle is not blended: even inside local environments it stays the global one.
    EXPECT_EQ(v.sunAngle, EnvGetGlobalForTest(env)->sunAngle);
    EnvDestroy(env);
}

TEST_F(EnvEvalTest, FadesCopyATaggedEnvironmentAtOnce) {
    EnvElement *env = Import("EnvCases.env");
    ASSERT_NE(env, nullptr);
    EnvValues v;
    {
        // The log lives only in this block, so it holds the lines of the two refused fades and
        // nothing from later ones.
        CTestLog log;
        EnvFade(env, 7, 99, 5);  // no such target
        EnvFade(env, 7, 8, 5);   // the global environment is no source
        std::vector<std::string> lines = log.Take();
        EXPECT_TRUE(Logged(lines, "EnvFade() could not find tagged environment 99"));
        EXPECT_TRUE(Logged(lines, "global"));
        // Neither refused fade may have touched A: the average at the origin is still (3000 +
        // 9000) / 2.
        EnvEvaluateForTest(env, 0, 0, &v);
        EXPECT_NEAR(v.fogEnd, 6000, 1e-2);
    }
    // The same tag changes nothing.
    EnvFade(env, 9, 9, 0);
    EnvEvaluateForTest(env, 3000, 0, &v);
    EXPECT_EQ(v.fogEnd, 9000);
    EXPECT_EQ(EnvGetLocalForTest(env, 2)->windGust, 0.5f);

    // A takes C's values (fog 9000, the cloud layer, wind) but keeps its place.
    EnvFade(env, 7, 9, 0);
    const EnvValues &a = *EnvGetLocalForTest(env, 0);
    EXPECT_EQ(a.fogEnd, 9000);
    EXPECT_EQ(a.windGust, 0.5f);
    EXPECT_EQ(a.centerX, 0);
    // 40000 is A's own outer radius of 200 squared. Centre and radii must not be copied, or the
    // environment would jump to another place on the map.
    EXPECT_EQ(a.outerRadiusSq, 40000);
    EXPECT_EQ(a.flags, (u32)ENV_FLAG_FOG);  // its components stay
    // Index 1 is "cloud". A copied name needs its own reference, which the name count in TearDown
    // verifies once the environment is destroyed.
    EXPECT_EQ(NameIndex(a.cloudTexture), 1);

    // An unknown fromTag names the global environment.
    EnvFade(env, 123, 9, 0);
    // This point lies outside every local environment, so the result shows the global values
    // alone.
    EnvEvaluateForTest(env, 5000, 5000, &v);
    EXPECT_EQ(v.fogEnd, 9000);
    EXPECT_EQ(v.sunAngle, EnvGetGlobalForTest(env)->sunAngle);
    EnvDestroy(env);
}

// ---- on the recording device --------------------------------------------------------------------
namespace {

// Holds copies of what one update call passed by pointer, so the checks don't depend on those
// pointers staying valid.
struct WaterCall {
    float altitude;
    u8 light[3];
    int kind;
};
// The map procedures are plain functions that carry no test object, so what they record goes into
// statics. SetUp clears them, or one test would see another's calls.
std::vector<std::string> s_waterNames;
std::vector<WaterCall> s_waterCalls;
// What the fake water reports back on its next update; the environment passes it on through
// EnvGetNeedsReflection.
int s_needs = 0;

void FakeWaterUpdate(MapWater *, float, const Coord3f *, const Coord3f *, const u8 light[3],
                     const EnvValues *values, int *needs) {
    s_waterCalls.push_back({values->waterAltitude, {light[0], light[1], light[2]},
                            (int)values->waterKind});
    *needs = s_needs;
}
void FakePattern(MapWater *, const char16_t *name) {
    s_waterNames.push_back("pattern " + std::to_string(NameIndex(name)));
}
void FakePerturb(MapWater *, const char16_t *name) {
    s_waterNames.push_back("perturb " + std::to_string(NameIndex(name)));
}

// Puts fake water procedures in place of the real ones and reads fog and haze back from the
// recording device. Whatever is shared across tests is restored in TearDown.
class EnvUpdateTest : public GrDeviceTest {
protected:
    void SetUp() override {
        GrDeviceTest::SetUp();
        m_device = Create();
        // Saves the whole table first, then changes three entries in a copy. The other procedures
        // keep working and TearDown can put everything back.
        m_saved = *MsGetMapProcs();
        MsMapProcs procs = m_saved;
        procs.waterUpdate = FakeWaterUpdate;
        procs.waterSetPatternFile = FakePattern;
        procs.waterSetPerturbationFile = FakePerturb;
        MsSetMapProcs(&procs);
        s_waterNames.clear();
        s_waterCalls.clear();
        s_needs = 0;
    }
    void TearDown() override {
        MsSetMapProcs(&m_saved);
        EnvResetDetailScaleForTest();
        GrDeviceTest::TearDown();
    }
    // Each call advances time by 0.1 seconds, the step the wind clock checks count on.
    void Update(EnvElement *env, float x, float y) {
        const Coord3f target = {x, y, 0}, forward = {0, 1, 0};
        EnvUpdate(env, kFakeWater, 0.1f, &target, &forward);
    }
    // {end} of each fog setting since the last call.
    std::vector<float> FogEnds() {
        // Flushes first, since commands still queued on the device would be missing from the
        // record.
        GrDeviceFlush(m_device);
        std::vector<float> out;
        for (const std::vector<u8> &r : DdiRecordFind(DDI_CMD_SET_FOG))
            out.push_back(DdiGetFloat(r.data(), DDI_FOG_END));
        // Must be counted before the log is cleared. m_haze therefore belongs to the latest
        // FogEnds call and is out of date until the next one.
        m_haze = DdiRecordFind(DDI_CMD_SET_HAZE).size();
        DdiRecordClearLog();
        return out;
    }
    HGrDevice m_device = nullptr;
    MsMapProcs m_saved{};
    size_t m_haze = 0;
};

}  // namespace

// Tint a is post-processing's saturation: the default environment keeps the scene's colours, so
// a frame of a map without the element asks for no tint pass (one that greyed the whole view).
TEST_F(EnvUpdateTest, AMapWithoutTheElementKeepsItsColours) {
    // Post-processing state is shared by the whole process, so it is reset both before and after.
    PostProcResetForTest();
    EnvElement *env = EnvCreate(&kRect);
    EXPECT_EQ(EnvGetGlobalForTest(env)->tintA, 1.0f);
    EXPECT_EQ(EnvGetGlobalForTest(env)->tintB, 0.0f);
    Update(env, 0, 0);
    PostProcFrameForTest frame;
    PostProcGetFrameForTest(&frame);
    // The frame holds the pair as 0 and 1, which match tintB and tintA in that order. With these
    // neutral values the tint pass must not be active.
    EXPECT_EQ(frame.tint[0], 0.0f);
    EXPECT_EQ(frame.tint[1], 1.0f);
    EXPECT_EQ(frame.active & POSTPROC_TINT, 0u);
    EnvDestroy(env);
    PostProcResetForTest();
}

TEST_F(EnvUpdateTest, FogAndHazeOnlyOnChangeWithTheDetailScale) {
    EnvElement *env = Import("EnvCases.env");
    ASSERT_NE(env, nullptr);
    // Called only to throw away the fog commands of the import, so that the next check sees those
    // of the update alone.
    FogEnds();
    Update(env, 5000, 5000);
    EXPECT_TRUE(FogEnds().empty());  // the global fog, set at attach
    Update(env, 0, 0);
    EXPECT_EQ(FogEnds(), std::vector<float>{6000});
    EXPECT_EQ(m_haze, 1u);
    Update(env, 0, 0);
    EXPECT_TRUE(FogEnds().empty());
    EXPECT_EQ(m_haze, 0u);
    EnvSetDetailScale(1.55f);
    Update(env, 0, 0);
    // A new scale counts as a change although the environment's own value is still 6000. The
    // device gets 9300, while the draw distance below is 12300, using a factor 0.5 above the
    // scale.
    EXPECT_EQ(FogEnds(), std::vector<float>{6000 * 1.55f});
    EXPECT_FLOAT_EQ(EnvGetDrawDistance(env), 6000 * 2.05f);
    EnvDestroy(env);
}

TEST_F(EnvUpdateTest, CalmUnchangedWindSkipsTheWindStep) {
    EnvElement *env = Import("EnvCases.env");
    ASSERT_NE(env, nullptr);
    // The global wind is calm (gust 0): the first frame sets it, later ones leave it.
    Update(env, 5000, 5000);
    // Read after the first update, because that one still runs the wind step to set the wind.
    float clock = EnvGetWindClockForTest();
    Update(env, 5000, 5000);
    EXPECT_EQ(EnvGetWindClockForTest(), clock);
    // Gusts keep the clock running.
    Update(env, 3000, 0);
    EXPECT_FLOAT_EQ(EnvGetWindClockForTest(), clock + 0.1f);
    Update(env, 3000, 0);
    EXPECT_FLOAT_EQ(EnvGetWindClockForTest(), clock + 0.2f);
    // Comes to 0.09765625, from the wind at this position.
    EXPECT_FLOAT_EQ(EnvGetSwayFactor(env), 20 * 3.90625f / 800);
    EnvDestroy(env);
}

TEST_F(EnvUpdateTest, TheWaterHearsOfNamesOnlyWhenTheyChange) {
    EnvElement *env = Import("EnvCases.env", kFakeWater);
    ASSERT_NE(env, nullptr);
    // Attach hands over the global names.
    EXPECT_EQ(s_waterNames, (std::vector<std::string>{"pattern 2", "perturb 2"}));
    // Drops the names handed over at import, so the list shows only what updates add.
    s_waterNames.clear();
    s_needs = 1;
    Update(env, 5000, 5000);
    EXPECT_TRUE(s_waterNames.empty());
    EXPECT_TRUE(EnvGetNeedsReflection(env));
    ASSERT_EQ(s_waterCalls.size(), 1u);
    // Light: sun colour (200, 150, 100) x 0.75, as bytes.
    EXPECT_EQ(s_waterCalls[0].light[0], 150);
    // 150 x 0.75 is 112.5, and the byte loses the half.
    EXPECT_EQ(s_waterCalls[0].light[1], 112);
    EXPECT_EQ(s_waterCalls[0].light[2], 75);
    s_needs = 0;
    Update(env, 0, 0);
    // Only the pattern differs at the origin. The perturbation name there is the global one again,
    // so it must not be sent a second time.
    EXPECT_EQ(s_waterNames, std::vector<std::string>{"pattern 3"});
    EXPECT_EQ(s_waterCalls.back().kind, 2);
    EXPECT_EQ(s_waterCalls.back().altitude, 50.0f);
    EXPECT_EQ(EnvGetWaterAltitude(env), 50.0f);
    EXPECT_EQ(EnvGetWaterKind(env), 2);
    EXPECT_FALSE(EnvGetNeedsReflection(env));
    Update(env, 5000, 5000);
    // Going back is a change too: the comparison is with the name last sent, not with the global
    // one.
    EXPECT_EQ(s_waterNames, (std::vector<std::string>{"pattern 3", "pattern 2"}));
    EnvDestroy(env);
}
