// The water surface on the recording device: generated content, the element, technique choice by
// capabilities and validation, the reflection target and the per-frame state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Engine/Map/Environment/Env.h"
#include "Engine/Map/MapFile.h"
#include "Engine/Map/MapWater.h"
#include "Tests/Engine/Map/MapTestSupport.h"
#include "Tests/Engine/Gr/GrModelFixture.h"

namespace {

// The starting point of the tests, which take bits away to bar techniques.
constexpr u32 CAPS_ALL = MAP_WATER_CAPS_RENDER_TARGETS | MAP_WATER_CAPS_PIXEL_SHADER |
                         MAP_WATER_CAPS_VERTEX_SHADER;

// What the two fake device functions answer from. SetUp assigns a fresh one, so a test begins with
// all capabilities, 128 MiB of video memory and an 800 by 600 window.
struct FakeDevice {
    u32 caps = CAPS_ALL;
    u32 videoMemory = 0x8000000;
    u32 width = 800, height = 600;
    std::vector<u32> refused;  // techniques whose materials fail validation
    unsigned validations = 0;
};
// Global because the water takes plain functions, which carry no pointer to a fixture.
FakeDevice s_fake;

// Reads s_fake on each call, so a test can resize the window or change the memory between two
// updates of the same water. Metrics not listed give 0.
u32 FakeMetric(u32 metric) {
    switch (metric) {
    case GR_METRIC_CAPS:
        return s_fake.caps;
    case GR_METRIC_VIDEO_MEMORY:
        return s_fake.videoMemory;
    case GR_METRIC_WIDTH:
        return s_fake.width;
    case GR_METRIC_HEIGHT:
        return s_fake.height;
    default:
        return 0;
    }
}

// Validation refuses by order: the n-th validation of an update is the n-th technique tried.
std::vector<bool> s_answers;
// Answers past the end of s_answers are yes, so an empty list accepts everything. The counter runs
// on across updates and waters until a test sets it back.
BOOL FakeValidate(HGrMaterial) {
    const unsigned n = s_fake.validations++;
    return n < s_answers.size() ? (BOOL)s_answers[n] : TRUE;
}

// The three arguments are the values that decide the wanted technique. Both colours are partly
// transparent (alpha 0x80 and 0x40), so a water with a target asks for its reflection unless a
// test changes them.
EnvValues Values(float fresnel, float specular, float perturb) {
    EnvValues v = *EnvGetDefaultValues();
    v.fresnel = fresnel;
    v.specularStrength = specular;
    v.perturbScale = perturb;
    v.noiseScale = 1;
    v.waterAltitude = 100;
    v.waveAmplitude = 0;
    v.waterColor = 0x80204060;
    v.surfaceColor = 0x40FFFFFF;
    v.specularSize = 0.5f;
    return v;
}

// Runs the water on the recording device, with capabilities, memory, window size and validation
// faked. Tests import a water, update it with chosen values and read the outcome from a snapshot
// of its inner state.
class MapWaterTest : public GrModelTest {
protected:
    void SetUp() override {
        GrModelTest::SetUp();
        s_fake = FakeDevice();
        s_answers.clear();
        // The fakes must be in place before a test updates its first water, since the update reads
        // the metrics and validates materials.
        MapWaterSetDeviceFnsForTest(FakeMetric, FakeValidate);
        MapWaterResetAnimationForTest();
    }
    void TearDown() override {
        // The waters go while the fakes are still in place; only then are the functions reset.
        for (MapWater *w : m_waters)
            MapWaterDestroy(w);
        MapWaterSetDeviceFnsForTest(nullptr, nullptr);
        MapWaterResetAnimationForTest();
        GrModelTest::TearDown();
    }
    // Hands the water to the fixture, which destroys it in TearDown, so tests must not destroy it
    // themselves. Returning it lets the call wrap a creation.
    MapWater *Track(MapWater *w) {
        m_waters.push_back(w);
        return w;
    }
    // Builds the smallest full element: a little-endian 1 in four bytes, then the quality byte. No
    // noise names are given.
    MapWater *Water(u8 quality = 0) {
        const u8 element[5] = {1, 0, 0, 0, quality};
        return Track(MapWaterImport(5, element, nullptr));
    }
    // Returns the reflection request. It starts at -1, so an update that never wrote it would
    // match neither the 0 nor the 1 the tests expect.
    int Update(MapWater *w, const EnvValues &v, float seconds = 0.05f) {
        const Coord3f target = {0, 0, 0}, sun = {0, 0.6f, 0.8f};
        const u8 light[3] = {255, 255, 255};
        int needs = -1;
        MapWaterUpdate(w, seconds, &target, &sun, light, &v, &needs);
        return needs;
    }
    // A copy of the state at this moment; after another update it has to be fetched again.
    MapWaterTestInfo Info(MapWater *w) {
        MapWaterTestInfo info;
        MapWaterGetInfoForTest(w, &info);
        return info;
    }
    std::vector<MapWater *> m_waters;
};

TEST(MapWaterContent, GeneratedTexelsMatchTheirClosedForms) {
    // Fresnel: floor(255 / (1 + i / n)^8).
    struct F {
        unsigned i, n;
        u8 texel;
    };
    // For i / n = 1 / 2 the divisor is 1.5^8, about 25.6, and 255 / 25.6 is 9.95, which the floor
    // makes 9. The pair 128 / 256 is the same ratio and gives the same texel.
    for (const F &f : {F{0, 256, 255}, F{1, 256, 247}, F{128, 256, 9}, F{255, 256, 1}, F{1, 2, 9},
                       F{0, 1, 255}})
        EXPECT_EQ(MapWaterFresnelTexel(f.i, f.n), f.texel) << f.i << "/" << f.n;
    // Perturbation and specular, computed in double by an independent script.
    struct P {
        unsigned level, j, k;
        int c0, c1;
    };
    // The two channels are signed, hence the i8 output and the negative values. Several mip levels
    // are sampled, not just the largest.
    for (const P &p : {P{0, 0, 0, 33, -24}, P{0, 128, 128, 112, 0}, P{0, 17, 200, -17, -65},
                       P{3, 5, 9, 16, 4}, P{7, 1, 0, -2, -5}, P{8, 0, 0, 3, -2}}) {
        i8 out[2];
        MapWaterPerturbationTexel(p.level, p.j, p.k, out);
        EXPECT_EQ(out[0], p.c0) << p.level << " " << p.j << " " << p.k;
        EXPECT_EQ(out[1], p.c1) << p.level << " " << p.j << " " << p.k;
    }
    struct S {
        unsigned level, j, k;
        u8 texel;
    };
    // At level 0 the samples run from the peak of 255 at (128, 128) through 133 and 19 down to 0
    // at the corner.
    for (const S &s : {S{0, 128, 128, 255}, S{0, 140, 128, 133}, S{0, 160, 100, 19},
                       S{0, 0, 0, 0}, S{4, 5, 9, 10}, S{8, 0, 0, 0}})
        EXPECT_EQ(MapWaterSpecularTexel(s.level, s.j, s.k), s.texel)
            << s.level << " " << s.j << " " << s.k;
}

TEST(MapWaterContent, DiscHas385VerticesAnd714TrianglesOnDenserInnerRings) {
    TArray<float> v;
    TArray<u16> idx;
    MapWaterBuildDisc(1000, &v, &idx);
    // 385 is the centre plus 16 rings of 24 vertices, with six floats to a vertex. These counts
    // are asserted because the checks below index straight into the arrays.
    ASSERT_EQ(v.Count(), 385u * 6);
    ASSERT_EQ(idx.Count(), 714u * 3);
    for (u16 i : idx)
        EXPECT_LT(i, 385u);
    auto radiusOf = [&](unsigned vertex) { return std::hypot(v[vertex * 6], v[vertex * 6 + 1]); };
    // Ring k starts at vertex 1 + 24 * k and has radius (k / 15)^2 * 1000. Ring 0 therefore falls
    // on the centre, ring 1 lies at 4.4, ring 14 at 871 and ring 15 at the full 1000, so the
    // spacing grows outwards.
    for (unsigned k = 0; k < 16; ++k) {
        const unsigned first = 1 + k * 24;
        EXPECT_NEAR(radiusOf(first), (k / 15.0) * (k / 15.0) * 1000, 1e-3) << k;
        // The last vertex of a ring repeats its first.
        EXPECT_FLOAT_EQ(v[(first + 23) * 6], v[first * 6]);
        EXPECT_FLOAT_EQ(v[(first + 23) * 6 + 1], v[first * 6 + 1]);
    }
    // The disc is flat, with z = 0 as the third float, and the sixth float is -1 throughout.
    for (unsigned i = 0; i < 385; ++i) {
        EXPECT_EQ(v[i * 6 + 2], 0.0f);
        EXPECT_EQ(v[i * 6 + 5], -1.0f);
    }
    // The first fan triangle: centre, ring 0 vertex 1, ring 0 vertex 0.
    EXPECT_EQ(idx[0], 0);
    EXPECT_EQ(idx[1], 2);
    EXPECT_EQ(idx[2], 1);
}

TEST(MapWaterContent, ReflectionSizes) {
    struct R {
        u32 quality, w, h, rw, rh;
    };
    // The low quality halves each side of the high one: 1280x1024 gives 1024x512 and 512x256.
    // Sides are powers of two, and a width of 4096 still gives 1024. A window with a side of 1
    // gives 0 by 0, which means no target.
    for (const R &r : {R{1, 1280, 1024, 1024, 512}, R{0, 1280, 1024, 512, 256},
                       R{1, 800, 600, 512, 512}, R{0, 800, 600, 256, 256},
                       R{1, 4096, 128, 1024, 128}, R{1, 1, 1, 0, 0}, R{0, 1, 600, 0, 0},
                       R{0, 800, 1, 0, 0}, R{0, 2, 2, 1, 1}}) {
        const Coord2u size = MapWaterReflectionSize(r.quality, r.w, r.h);
        EXPECT_EQ(size.x, r.rw) << r.quality << " " << r.w << "x" << r.h;
        EXPECT_EQ(size.y, r.rh) << r.quality << " " << r.w << "x" << r.h;
    }
    // An unknown quality ends the process with code 1. The death test makes the call in a child
    // process, so this one goes on.
    EXPECT_EXIT(MapWaterReflectionSize(2, 800, 600), ::testing::ExitedWithCode(1),
                "No valid case for switch variable 'm_reflectQuality'");
}

TEST_F(MapWaterTest, ElementQualityAndNoiseNames) {
    struct E {
        std::vector<u8> bytes;
        u32 quality;
    };
    // No element at all means quality 1. A full one gives its fifth byte, with 7 counted as 1 and
    // the extra 9 ignored. A leading number other than 1, or only four bytes, gives quality 0 even
    // though the water is still created.
    const std::vector<E> elements = {
        {{}, 1}, {{1, 0, 0, 0, 1}, 1}, {{1, 0, 0, 0, 7, 9}, 1}, {{1, 0, 0, 0, 0}, 0},
        {{2, 0, 0, 0, 1}, 0}, {{1, 0, 0, 0}, 0},
    };
    for (const E &e : elements) {
        MapWater *w = Track(MapWaterImport((u32)e.bytes.size(), e.bytes.data(), nullptr));
        EXPECT_EQ(Info(w).reflectQuality, e.quality) << e.bytes.size();
    }
    // A water made without an import starts at quality 0, unlike one imported from an empty
    // element.
    EXPECT_EQ(Info(Track(MapWaterCreate())).reflectQuality, 0u);

    // Each name ends in a NUL and one more NUL ends the list. Leaving out the name at emptyAt puts
    // two NULs together in mid-list, the same pair that marks the end.
    auto list = [](unsigned count, int emptyAt = -1) {
        std::u16string s;
        for (unsigned i = 0; i < count; ++i) {
            if ((int)i != emptyAt)
                s += u"noise" + std::u16string(1, (char16_t)(u'a' + i % 26)) + u".tga";
            s += u'\0';
        }
        s += u'\0';
        return s;
    };
    struct N {
        std::u16string names;
        unsigned kept;
    };
    // The names are kept only when there are exactly 32; 31, 33, a gap or an empty list drop them
    // all. The NULs inside a string survive because c_str passes the whole buffer.
    const std::vector<N> names = {{list(32), 32}, {list(31), 0}, {list(33), 0},
                                  {list(32, 10), 0}, {std::u16string(2, u'\0'), 0}};
    for (const N &n : names) {
        // A log for each case, so a message from one list cannot count for the next.
        CTestLog log;
        MapWater *w = Track(MapWaterImport(0, nullptr, n.names.c_str()));
        EXPECT_EQ(Info(w).noiseNames, n.kept);
        bool logged = false;
        for (const std::string &line : log.Take())
            logged |= line.find("noise layer names") != std::string::npos;
        // The message must appear when the names are dropped and must be absent when they are
        // kept.
        EXPECT_EQ(logged, n.kept == 0);
    }
}

TEST_F(MapWaterTest, TechniqueByWantedValuesAndCapabilities) {
    struct T {
        float fresnel, specular, perturb;
        u32 caps;
        u32 technique;
    };
    // Fresnel with specular asks for 4, fresnel alone for 3, perturbation alone for 2 and none of
    // them for 1. Techniques 3 and 4 need both kinds of shader, so without the vertex shader the
    // choice falls to 2, even where the perturbation is 0. Without render targets only 0 is left.
    const T cases[] = {
        {0, 0, 0, CAPS_ALL, 1},
        {0, 0, 0.5f, CAPS_ALL, 2},
        {0.5f, 0, 0.5f, CAPS_ALL, 3},
        {0.5f, 1, 0, CAPS_ALL, 4},
        {0.5f, 1, 0, MAP_WATER_CAPS_RENDER_TARGETS, 2},  // no shaders: 3 and 4 barred
        {0.5f, 1, 0.5f, MAP_WATER_CAPS_RENDER_TARGETS | MAP_WATER_CAPS_PIXEL_SHADER, 2},
        {0.5f, 1, 0.5f, CAPS_ALL & ~MAP_WATER_CAPS_RENDER_TARGETS, 0},
        {0, 0, 0, 0, 0},
    };
    for (const T &c : cases) {
        s_fake.caps = c.caps;
        MapWater *w = Water();
        // A water has no technique until its first update, which makes the choice from the values
        // and the capabilities set above.
        EXPECT_EQ(MapWaterGetTechnique(w), MAP_WATER_NO_TECHNIQUE);
        Update(w, Values(c.fresnel, c.specular, c.perturb));
        EXPECT_EQ(MapWaterGetTechnique(w), c.technique)
            << c.fresnel << " " << c.specular << " " << c.perturb << " caps " << std::hex << c.caps;
        EXPECT_NE(Info(w).model, nullptr);
    }
}

TEST_F(MapWaterTest, RefusedTechniquesFallBackAndStayBarred) {
    // The programs of 4 and 3 refused: 2 draws; asking for 3 again tries nothing new.
    s_answers = {false, false, true};
    MapWater *w = Water();
    // Fresnel and specular want 4. The first answer refuses it, the second refuses 3 and the third
    // accepts 2, hence three validations.
    Update(w, Values(0.5f, 1, 0.5f));
    EXPECT_EQ(MapWaterGetTechnique(w), 2u);
    EXPECT_EQ(s_fake.validations, 3u);
    MapWaterTestInfo info = Info(w);
    EXPECT_FALSE(info.allowed[4]);
    EXPECT_FALSE(info.allowed[3]);
    EXPECT_TRUE(info.allowed[2]);
    // These values want 3, which is barred by now, so the water keeps 2 without another validation
    // and the count stays at 3.
    Update(w, Values(0.5f, 0, 0.5f));
    EXPECT_EQ(MapWaterGetTechnique(w), 2u);
    EXPECT_EQ(s_fake.validations, 3u);

    // The bump form refused, the layered one taken: the technique stays.
    s_answers = {false, true};
    // The counter is the index into s_answers, so it has to restart with each new list; left at 3
    // it would be past the end and everything would be accepted.
    s_fake.validations = 0;
    MapWater *layered = Water();
    Update(layered, Values(0, 0, 0.5f));
    EXPECT_EQ(MapWaterGetTechnique(layered), 2u);
    EXPECT_TRUE(Info(layered).allowed[2]);

    // Every technique refused: the pattern alone (technique 0, never validated).
    s_answers = std::vector<bool>(5, false);
    s_fake.validations = 0;
    MapWater *none = Water();
    Update(none, Values(0.5f, 1, 0.5f));
    EXPECT_EQ(MapWaterGetTechnique(none), 0u);
    // One validation each for 4, 3 and 1, and two for technique 2, which has a bump form and a
    // layered form.
    EXPECT_EQ(s_fake.validations, 5u);
}

TEST_F(MapWaterTest, EachTechniqueKeepsOnlyWhatItUses) {
    struct K {
        float fresnel, specular, perturb;
        u32 caps;
        u32 technique;
        bool reflection, color, perturbation, fresnelTex, specularTex;
        unsigned noise, materials;
    };
    // Technique 1 holds 32 noise textures with a material for each; the others make do with one
    // material. Techniques 3 and 4 swap the colour texture for a fresnel one, and 4 adds the
    // specular texture. Technique 0 has the pattern alone.
    const K cases[] = {
        {0, 0, 0, 0, 0, false, false, false, false, false, 0, 1},
        {0, 0, 0, CAPS_ALL, 1, true, true, false, false, false, 32, 32},
        {0, 0, 1, CAPS_ALL, 2, true, true, true, false, false, 0, 1},
        {1, 0, 0, CAPS_ALL, 3, true, false, true, true, false, 0, 1},
        {1, 1, 0, CAPS_ALL, 4, true, false, true, true, true, 0, 1},
    };
    for (const K &k : cases) {
        s_fake.caps = k.caps;
        MapWater *w = Water();
        Update(w, Values(k.fresnel, k.specular, k.perturb));
        // Asserted, because the table's resources mean nothing if another technique was chosen.
        ASSERT_EQ(MapWaterGetTechnique(w), k.technique);
        const MapWaterTestInfo info = Info(w);
        EXPECT_EQ(info.hasReflection, k.reflection) << k.technique;
        EXPECT_EQ(info.hasColor, k.color) << k.technique;
        EXPECT_EQ(info.hasPerturbation, k.perturbation) << k.technique;
        EXPECT_EQ(info.hasFresnel, k.fresnelTex) << k.technique;
        EXPECT_EQ(info.hasSpecular, k.specularTex) << k.technique;
        EXPECT_TRUE(info.hasPattern);
        EXPECT_EQ(info.noiseTextures, k.noise) << k.technique;
        EXPECT_EQ(info.materials, k.materials) << k.technique;
    }
}

TEST_F(MapWaterTest, ReflectionRequestFollowsTheColoursAlphas) {
    MapWater *w = Water();
    EnvValues v = Values(0, 0, 1);
    EXPECT_EQ(Update(w, v), 1);
    TArray<HGrModel> models;
    MapWaterRender(w, &models);
    EXPECT_EQ(models.Count(), 1u);

    v.surfaceColor = 0xFF102030;  // an opaque surface hides the reflection
    // Only the surface colour changed here, so the request drops to 0 through its alpha of 0xFF.
    EXPECT_EQ(Update(w, v), 0);
    v.surfaceColor = 0x00102030;
    v.waterColor = 0x00405060;  // both clear: nothing is drawn
    EXPECT_EQ(Update(w, v), 0);
    // MapWaterRender appends, so the model from the first call has to be cleared for the count to
    // show that this one added nothing.
    models.SetCount(0);
    MapWaterRender(w, &models);
    EXPECT_EQ(models.Count(), 0u);
    EXPECT_FALSE(Info(w).rendered);

    // Technique 0 has no reflection to ask for.
    s_fake.caps = 0;
    MapWater *plain = Water();
    EXPECT_EQ(Update(plain, Values(0, 0, 1)), 0);
}

TEST_F(MapWaterTest, TinyBackBufferHasNoTargetAndAsksForNoReflection) {
    s_fake.width = 1;
    s_fake.height = 1;
    MapWater *w = Water(1);
    // A 1 by 1 window gives a reflection size of 0 by 0. The technique is still chosen as usual,
    // but there is no target and so no request.
    EXPECT_EQ(Update(w, Values(0, 0, 1)), 0);
    EXPECT_EQ(MapWaterGetTechnique(w), 2u);
    EXPECT_FALSE(Info(w).hasReflection);
    TArray<HGrModel> none;
    MapWaterFinishReflection(w, &none);  // nothing to render into: skipped

    // The window comes back: the target and the materials are rebuilt, the technique stays.
    s_fake.width = 1280;
    s_fake.height = 1024;
    // The update itself notices the new window size; nothing else is called to announce it. At
    // quality 1, 1280x1024 gives the 1024x512 checked below.
    EXPECT_EQ(Update(w, Values(0, 0, 1)), 1);
    const MapWaterTestInfo info = Info(w);
    EXPECT_TRUE(info.hasReflection);
    EXPECT_EQ(info.reflectionSize.x, 1024u);
    EXPECT_EQ(info.reflectionSize.y, 512u);
    EXPECT_EQ(MapWaterGetTechnique(w), 2u);
}

TEST_F(MapWaterTest, LittleVideoMemoryDropsHighQualityForGood) {
    // 32 MiB is too little for quality 1: the water imported with it falls to 0 during the update,
    // and the target is 512 wide instead of 1024.
    s_fake.videoMemory = 32 << 20;
    s_fake.width = 1280;
    s_fake.height = 1024;
    MapWater *w = Water(1);
    Update(w, Values(0, 0, 1));
    EXPECT_EQ(Info(w).reflectQuality, 0u);
    EXPECT_EQ(Info(w).reflectionSize.x, 512u);
    // With 256 MiB the same water could afford the high quality, but the lowered value sticks.
    s_fake.videoMemory = 256 << 20;
    s_fake.width = 1600;  // a new size rebuilds the target, still in low quality
    Update(w, Values(0, 0, 1));
    EXPECT_EQ(Info(w).reflectQuality, 0u);
    EXPECT_EQ(Info(w).reflectionSize.x, 512u);
    EXPECT_EQ(Info(w).reflectionSize.y, 256u);

    // The drop belongs to the one water, not to the device: a new one imported with quality 1
    // keeps it.
    MapWater *rich = Water(1);
    Update(rich, Values(0, 0, 1));
    EXPECT_EQ(Info(rich).reflectQuality, 1u);
}

TEST_F(MapWaterTest, WavesMoveTheSurface) {
    MapWater *w = Water();
    EnvValues v = Values(0, 0, 1);
    v.waveAmplitude = 3;
    v.waterAltitude = 50;
    Update(w, v, 1.0f);
    // After one second from the reset state each phase equals its angular speed, so the speeds
    // stand here directly as the arguments. The weights are 0.75, 0.5 and 0.25.
    const double sum = 0.75 * std::sin(0.28611959) + 0.5 * std::sin(0.93360853) +
                       0.25 * std::sin(2.3271058);
    // The level is 2 * amplitude * sum - altitude. The sum is about 0.795, so 6 * 0.795 - 50 gives
    // about -45.23. Altitude enters with a minus because up is negative z.
    EXPECT_NEAR(MapWaterGetLevel(w), 2 * 3 * sum - 50, 1e-4);
    // Phases wrap into [0, 2 pi): an hour later the sum is still a sum of sines.
    Update(w, v, 3600.0f);
    // The phases add up over both updates, 1 + 3600 seconds, hence 3601. The fmod repeats the
    // wrapping and leaves the sines unchanged.
    const double later = 0.75 * std::sin(std::fmod(3601 * 0.28611959, 2 * M_PI)) +
                         0.5 * std::sin(std::fmod(3601 * 0.93360853, 2 * M_PI)) +
                         0.25 * std::sin(std::fmod(3601 * 2.3271058, 2 * M_PI));
    EXPECT_NEAR(MapWaterWaveSum(), later, 1e-3);
}

TEST_F(MapWaterTest, NoiseLayersRun32FramesIn3Seconds) {
    MapWater *w = Water();
    EnvValues v = Values(0, 0, 0);
    // A step of 0 seconds chooses the technique without moving the animation, so the loop below
    // starts at frame 0.
    Update(w, v, 0);
    ASSERT_EQ(MapWaterGetTechnique(w), 1u);
    std::vector<unsigned> seen;
    for (int step = 0; step < 64; ++step) {
        // A frame lasts 3 / 32 of a second, which is two of these steps. The step is exact in
        // binary, so 64 of them add up to 3 seconds without rounding.
        Update(w, v, 3.0f / 64);
        seen.push_back(Info(w).currentLayer);
    }
    // Two steps a frame: frame n after 2n steps, and after 3 s back at frame 0.
    EXPECT_EQ(seen[1], 1u);
    // Entry n is taken after n + 1 steps: entry 31 after 32 steps, or 1.5 seconds, which is frame
    // 16. Entry 63 comes after 64 steps, where frame 32 wraps to 0.
    EXPECT_EQ(seen[31], 16u);
    EXPECT_EQ(seen[61], 31u);
    EXPECT_EQ(seen[63], 0u);
    // Without a noise scale the layer stays.
    v.noiseScale = 0;
    // At a noise scale of 1, half a second would move the layer on by five frames, so staying at 0
    // shows that it stands still.
    Update(w, v, 0.5f);
    EXPECT_EQ(Info(w).currentLayer, 0u);
}

TEST_F(MapWaterTest, NewFilesRebuildOnTheNextUpdate) {
    MapWater *w = Water();
    Update(w, Values(0, 0, 1));
    ASSERT_EQ(MapWaterGetTechnique(w), 2u);
    // Setting a file drops the technique, the model and the old texture at once; nothing is built
    // again until the next update.
    MapWaterSetPerturbationFile(w, u"");
    EXPECT_EQ(MapWaterGetTechnique(w), MAP_WATER_NO_TECHNIQUE);
    EXPECT_EQ(Info(w).model, nullptr);
    EXPECT_FALSE(Info(w).hasPerturbation);
    Update(w, Values(0, 0, 1));
    EXPECT_EQ(MapWaterGetTechnique(w), 2u);
    MapWaterSetPatternFile(w, nullptr);
    Update(w, Values(0, 0, 1));
    EXPECT_EQ(MapWaterGetTechnique(w), 2u);
    EXPECT_NE(Info(w).model, nullptr);
}

TEST_F(MapWaterTest, ReflectionPassClipsAtTheWaterAndSwitchesTheClipOff) {
    MapWater *w = Water();
    EnvValues v = Values(0, 0, 1);
    v.waterAltitude = 40;
    ASSERT_EQ(Update(w, v), 1);
    TArray<HGrModel> models;
    MapWaterRender(w, &models);
    GrModelsSetView(models.Count(), models.Ptr());
    GrDevicePresent(nullptr);  // the reflection opens the next frame
    // Clears what the earlier calls recorded, so the searches below find the reflection's commands
    // alone.
    DdiRecordReset();
    MapWaterFinishReflection(w, &models);
    // The flush comes before the search so that the commands issued so far are in the record.
    GrDeviceFlush(nullptr);
    const std::vector<std::vector<u8>> planes = DdiRecordFind(DDI_CMD_SET_CLIP_PLANES);
    // One command sets the plane and one removes it. The count is asserted because the pointers
    // below reach into both entries.
    ASSERT_EQ(planes.size(), 2u);
    const u8 *on = planes[0].data(), *off = planes[1].data();
    EXPECT_EQ(DdiGetU32(on, DDI_CLIP_COUNT), 1u);
    EXPECT_EQ(DdiGetU32(on, DDI_CLIP_APPLY_NOW), 1u);  // inside the frame the target opened
    // The plane keeps points with -z + d >= 0. Altitude 40 puts the level at -40, so d is -39 and
    // z may go up to -39: everything above the water and one unit below it.
    const float wanted[4] = {0, 0, -1, MapWaterGetLevel(w) + 1};
    for (unsigned k = 0; k < 4; ++k)
        EXPECT_EQ(DdiGetFloat(on, DDI_CLIP_PLANES + 4 * k), wanted[k]) << k;
    // A count of 0 turns clipping off, so the scene drawn afterwards is not cut at the water.
    EXPECT_EQ(DdiGetU32(off, DDI_CLIP_COUNT), 0u);
    EXPECT_EQ(DdiGetU32(off, DDI_CLIP_APPLY_NOW), 1u);
    EXPECT_EQ(DdiRecordFind(DDI_CMD_SET_RENDER_TARGET).size(), 2u);  // the target, then back
}

// Map files written by Tools/content/map.py: the element in the map's chunk table.
TEST(MapWaterFile, TheElementLoadsWithOrWithoutItsNoiseNames) {
    struct F {
        const char *fixture;
        u32 quality;
        unsigned names;
    };
    // With 31 names the names are dropped and the message is logged, but the map itself still
    // loads and has a water.
    for (const F &f : {F{"Water.bloat.map", 1, 32}, F{"WaterNames31.bloat.map", 0, 0}}) {
        CTestLog log;
        MsProgress progress;
        MsProgressInit(&progress, nullptr, nullptr);
        const std::string image = maptest::Fixture(f.fixture);
        MapContext *map = MapLoadData(MAP_TYPE_CLIENT, maptest::ArchiveName(maptest::kFileId).c_str(),
                                      0, (u32)image.size(), image.data(), &progress);
        ASSERT_NE(map, nullptr) << f.fixture;
        // Asserted because the next call reads through the pointer.
        ASSERT_NE(map->water, nullptr);
        MapWaterTestInfo info;
        MapWaterGetInfoForTest(map->water, &info);
        EXPECT_EQ(info.reflectQuality, f.quality) << f.fixture;
        EXPECT_EQ(info.noiseNames, f.names) << f.fixture;
        EXPECT_EQ(maptest::Logged(log.Take(), "noise layer names"), f.names == 0) << f.fixture;
        // The water belongs to the map here, so it is not destroyed separately.
        MapFree(map);
    }
}

}  // namespace
