/*
 * Drives the map's sound element with hand-built binary chunks and checks the calls it makes to
 * the sound layer. Chunk serialises sources, Load turns them into an element, Update moves the
 * listener, and SndTakeLog hands over the calls logged since it was last taken, so an expected log
 * depends on when that was. Name references are global state that the fixture counts before and
 * after a test, which makes destroying the element part of what is tested.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Engine/Map/Map.h"
#include "Engine/Map/Services/MapNames.h"
#include "Engine/Map/Sound/MapSound.h"
#include "Engine/Sound/Snd.h"
#include "Tests/Engine/Map/MapTestSupport.h"

using namespace maptest;

namespace {

constexpr u16 NONE = 0xFFFF;

struct Src {
    u16 layered, exclusive;
    i32 x, y;
    u32 r0, r1, r2;
};

std::string U16(u16 v) {
    return std::string((const char *)&v, 2);
}
std::string U32(u32 v) {
    return std::string((const char *)&v, 4);
}

// Offsets: magic 0, version 4, tag 0 at 8, defaults at 9 and 11, tag 1 at 13, count at 14, sources
// from 16 at 24 bytes each, then the end tag. One source gives 16 + 24 + 1 = 41 bytes. A record
// stores r0, r2, r1, which is not the order in Src.
std::string Chunk(u16 defLayered, u16 defExclusive, const std::vector<Src> &sources, u32 version = 2) {
    std::string out = U32(0x6D736E64) + U32(version);
    out += '\0';
    out += U16(defLayered) + U16(defExclusive);
    out += '\1';
    out += U16((u16)sources.size());
    for (const Src &s : sources)
        out += U16(s.layered) + U16(s.exclusive) + U32((u32)s.x) + U32((u32)s.y) + U32(s.r0) +
               U32(s.r2) + U32(s.r1);
    out += '\xff';
    return out;
}

// a.wav b.wav c.wav d.wav e.wav x.wav dx.wav dl.wav as indices 0..7.
const std::u16string kDeps = std::u16string(u"a.wav\0b.wav\0c.wav\0d.wav\0e.wav\0x.wav\0dx.wav\0dl.wav\0", 51);

// kDeps travels without a length, so an empty name has to end the list: six names of 6 characters
// and two of 7, terminators included, make 50, and the 51st is the literal's own terminator.
MapSoundElement *Load(const std::string &chunk) {
    return MapSoundLoad((u32)chunk.size(), chunk.data(), kDeps.c_str());
}

std::string Volume(float v) {
    char text[64];
    snprintf(text, sizeof(text), "SndSetHandleVolume(%g)", v);
    return text;
}

class MapSoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        SndResetForTest();
        m_names = MapNameGetCount();
    }
    void TearDown() override {
        EXPECT_EQ(MapNameGetCount(), m_names);  // every reference released
        SndResetForTest();
    }
    void Update(MapSoundElement *el, float x, float y) {
        Coord3f listener = {x, y, 0};
        MapSoundUpdate(el, &listener);
    }
    unsigned m_names = 0;
};

}  // namespace

TEST_F(MapSoundTest, LayeredSoundsMixByWeight) {
    // Weights 0.7 (d² 3700) and 0.6 (d² 4900) of r0 10, r2 110: their sum passes 1, so the
    // default layered sound is not asked for.
    MapSoundElement *el = Load(Chunk(7, NONE, {{0, NONE, -60, -10, 10, 50, 110}, {1, NONE, 70, 0, 10, 50, 110}}));
    ASSERT_NE(el, nullptr);
    Update(el, 0, 0);
    // Weight is (r2² - d²) / (r2² - r0²), so (12100 - 3700) / (12100 - 100) = 0.7 for a. Past a
    // sum of 1 each weight is divided by the total, giving about 0.54 and 0.46.
    float a = 8400.0f / 12000.0f, b = 7200.0f / 12000.0f, total = a + b;
    std::vector<std::string> expected = {"SndPlay(a.wav, 0)", "SndPlay(b.wav, 0)", Volume(a / total),
                                         Volume(b / total)};
    EXPECT_EQ(SndTakeLog(), expected);
    EXPECT_EQ(Volume(a / total), Volume(0.7f / 1.3f));

    // Alone, the source leaves the rest to the default layered sound.
    Update(el, -60, -10 + 60);  // d² 3600 from a, far from b
    // a now weighs (12100 - 3600) / 12000, about 0.71; being below 1 it brings in the default. b
    // is at d² 19400, beyond r2² 12100.
    std::vector<std::string> log = SndTakeLog();
    EXPECT_TRUE(Logged(log, "SndPlay(dl.wav, 0)"));
    EXPECT_TRUE(Logged(log, "SndStop(1000)"));  // b
    MapSoundDestroy(el);
}

TEST_F(MapSoundTest, OnlyTheFourHeaviestPlay) {
    std::vector<Src> five;
    for (u16 i = 0; i < 5; ++i)
        five.push_back({i, NONE, 20 * i, 0, 5, 50, 100});
    MapSoundElement *el = Load(Chunk(NONE, NONE, five));
    ASSERT_NE(el, nullptr);
    Update(el, 80, 0);  // all in range, a the lightest
    std::vector<std::string> log = SndTakeLog();
    EXPECT_EQ(CountLogged(log, "SndPlay("), 4u);
    EXPECT_FALSE(Logged(log, "SndPlay(a.wav"));
    EXPECT_EQ(log[0], "SndPlay(e.wav, 0)");  // heaviest first
    EXPECT_EQ(MapSoundGetRequestCount(el, MAP_SOUND_LAYERED), 4u);

    Update(el, 0, 0);  // now e is the lightest and stops with a fade
    log = SndTakeLog();
    // At most four sounds are held, so e is stopped before a starts; b, c and d just get new
    // volumes.
    std::vector<std::string> expected = {"SndStop(1000)", "SndPlay(a.wav, 0)"};
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 2), expected);
    EXPECT_EQ(CountLogged(log, "SndSetHandleVolume("), 4u);

    // Entries not asked for again go as well: from -60 only a, b and c are in range (c at 0).
    Update(el, -60, 0);
    // c lies at distance 100, exactly r2: its weight is 0 but it still counts as in range. e was
    // already stopped by the update before.
    log = SndTakeLog();
    EXPECT_EQ(CountLogged(log, "SndStop(1000)"), 1u);  // d
    EXPECT_EQ(CountLogged(log, "SndPlay("), 0u);
    EXPECT_EQ(MapSoundGetRequestCount(el, MAP_SOUND_LAYERED), 3u);
    MapSoundDestroy(el);
}

// The volume is sent again on each move here, while a play or stop is logged when the chosen sound
// changes. Exclusive sounds play with 0x3, layered ones with 0.
TEST_F(MapSoundTest, ExclusiveSoundsAndTheirDefault) {
    MapSoundElement *el = Load(Chunk(NONE, 6, {{NONE, 5, 0, 0, 10, 50, 100}}));
    ASSERT_NE(el, nullptr);
    Update(el, 0, 0);
    std::vector<std::string> expected = {"SndPlay(x.wav, 0x3)", Volume(1)};
    EXPECT_EQ(SndTakeLog(), expected);
    Update(el, 30, 0);  // between r0 and r1: (2500 - 900) / (2500 - 100)
    expected = {Volume(1600.0f / 2400.0f)};
    EXPECT_EQ(SndTakeLog(), expected);
    // Between r1 and r2: the default at the fraction beyond r1; the source's own sound stops.
    Update(el, 75, 0);
    // (75² - 50²) / (100² - 50²) = 3125 / 7500, about 0.42.
    expected = {"SndStop(1000)", "SndPlay(dx.wav, 0x3)", Volume(3125.0f / 7500.0f)};
    EXPECT_EQ(SndTakeLog(), expected);
    // Out of range: the default at full weight.
    Update(el, 500, 0);
    expected = {Volume(1)};
    EXPECT_EQ(SndTakeLog(), expected);
    MapSoundDestroy(el);
    EXPECT_TRUE(Logged(SndTakeLog(), "SndStop(500)"));
}

TEST_F(MapSoundTest, TheBestExclusiveSourceWins) {
    // q is the first source and p the second. Their distances from the listener are 5 and 9, 4 and
    // 2, 30 and 60, 30 and 10, 30 and 20. In the fourth case p is nearer, but its r1 is 2, so it
    // loses.
    struct Case {
        const char *name;
        std::vector<Src> sources;
        float x;
        const char *plays;
    } cases[] = {
        // q within r0: p replaces it only when also within its r0 and nearer.
        {"inner keeps", {{NONE, 0, 0, 0, 10, 50, 100}, {NONE, 1, 14, 0, 20, 50, 100}}, 5, "a.wav"},
        {"inner nearer", {{NONE, 0, 0, 0, 10, 50, 100}, {NONE, 1, 6, 0, 20, 50, 100}}, 4, "b.wav"},
        // q beyond r1: p within its r1 wins even when farther.
        {"beyond r1", {{NONE, 0, 0, 0, 10, 20, 100}, {NONE, 1, 90, 0, 10, 80, 100}}, 30, "b.wav"},
        // q between r0 and r1: p beyond its r1 never wins, even when nearer.
        {"between keeps", {{NONE, 0, 0, 0, 10, 50, 100}, {NONE, 1, 40, 0, 1, 2, 100}}, 30, "a.wav"},
        {"between nearer", {{NONE, 0, 0, 0, 10, 50, 100}, {NONE, 1, 50, 0, 10, 50, 100}}, 30, "b.wav"},
    };
    for (const Case &c : cases) {
        MapSoundElement *el = Load(Chunk(NONE, NONE, c.sources));
        ASSERT_NE(el, nullptr);
        Update(el, c.x, 0);
        std::vector<std::string> log = SndTakeLog();
        ASSERT_FALSE(log.empty()) << c.name;
        EXPECT_EQ(log[0], std::string("SndPlay(") + c.plays + ", 0x3)") << c.name;
        MapSoundDestroy(el);
        // Throws away what the destroy logged, or its stop would stand at log[0] of the next case.
        SndTakeLog();
    }
}

// A failed play is still logged, so the counts show attempts. The entry stays without a sound, and
// it takes a new entry to try again.
TEST_F(MapSoundTest, AFailedPlayIsNotRetriedWhileItsEntryLives) {
    MapSoundElement *el = Load(Chunk(NONE, NONE, {{0, NONE, 0, 0, 10, 50, 100}}));
    ASSERT_NE(el, nullptr);
    SndSetFailForTest(TRUE);
    Update(el, 0, 0);
    EXPECT_EQ(CountLogged(SndTakeLog(), "SndPlay("), 1u);
    SndSetFailForTest(FALSE);
    Update(el, 0, 0);
    EXPECT_EQ(CountLogged(SndTakeLog(), "SndPlay("), 0u);
    Update(el, 1000, 0);  // dropped
    Update(el, 0, 0);
    EXPECT_EQ(CountLogged(SndTakeLog(), "SndPlay("), 1u);
    MapSoundDestroy(el);
}

TEST_F(MapSoundTest, DisablingAChannelFadesItsSounds) {
    MapSoundElement *el = Load(Chunk(NONE, NONE, {{0, 5, 0, 0, 10, 50, 100}}));
    ASSERT_NE(el, nullptr);
    Update(el, 0, 0);
    SndTakeLog();
    // The first flag is the layered channel, the second the exclusive one. The stop is logged by
    // this call itself, without an update.
    MapSoundSetEnabled(el, FALSE, TRUE);
    std::vector<std::string> expected = {"SndStop(500)"};
    EXPECT_EQ(SndTakeLog(), expected);
    EXPECT_EQ(MapSoundGetRequestCount(el, MAP_SOUND_LAYERED), 0u);
    EXPECT_EQ(MapSoundGetRequestCount(el, MAP_SOUND_EXCLUSIVE), 1u);
    Update(el, 0, 0);
    EXPECT_FALSE(Logged(SndTakeLog(), "SndPlay(a.wav"));
    MapSoundSetEnabled(el, TRUE, TRUE);
    Update(el, 0, 0);
    EXPECT_TRUE(Logged(SndTakeLog(), "SndPlay(a.wav, 0)"));
    MapSoundDestroy(el);
}

TEST_F(MapSoundTest, EqualRadiiWeighOneUpToTheEdge) {
    MapSoundElement *el = Load(Chunk(NONE, NONE, {{0, NONE, 0, 0, 50, 50, 50}}));
    ASSERT_NE(el, nullptr);
    // 30² + 40² = 2500 = r2², so the usual weight formula would divide 0 by 0; equal radii need
    // their own answer, which is 1.
    Update(el, 30, 40);  // exactly on the edge
    std::vector<std::string> expected = {"SndPlay(a.wav, 0)", Volume(1)};
    EXPECT_EQ(SndTakeLog(), expected);
    MapSoundDestroy(el);
}

TEST_F(MapSoundTest, LoadingDropsBadSourcesAndRefusesBadChunks) {
    MapSoundElement *el = Load(Chunk(7, 6, {{0, 5, 0, 0, 10, 50, 100},
                                            {0, NONE, 0, 0, 0, 50, 100},    // r0 0
                                            {0, NONE, 0, 0, 10, 5, 100},    // r1 below r0
                                            {0, NONE, 0, 0, 10, 150, 100},  // r1 beyond r2
                                            {0, 0, 9, 9, 10, 10, 10}}));
    ASSERT_NE(el, nullptr);
    // A source is kept when 0 < r0 <= r1 <= r2, so the first and last survive.
    EXPECT_EQ(MapSoundGetSourceCount(el), 2u);
    // One entry per name (dl, dx, a and x), whatever its case; all given back on destroy.
    EXPECT_EQ(MapNameGetCount(), m_names + 4);
    // Interning takes a reference on the existing entry; unless it is released, the entry outlives
    // the element and the count below is one too high.
    const char16_t *a = MapNameIntern(u"A.WAV");
    EXPECT_EQ(MapNameGetCount(), m_names + 4);
    MapNameRelease(a);
    MapSoundDestroy(el);
    EXPECT_EQ(MapNameGetCount(), m_names);

    std::string good = Chunk(NONE, NONE, {{0, NONE, 0, 0, 10, 50, 100}});
    // Each chunk is wrong in one place. Index 8 is the first past the eight names of kDeps, a cut
    // at 11 falls between the two defaults, and 3000 sources would need 72000 bytes where one
    // record follows.
    struct Case {
        const char *name;
        std::string chunk;
    } cases[] = {
        {"version 1", Chunk(NONE, NONE, {{0, NONE, 0, 0, 10, 50, 100}}, 1)},
        {"name index past the list", Chunk(NONE, NONE, {{8, NONE, 0, 0, 10, 50, 100}})},
        {"default name past the list", Chunk(NONE, 8, {})},
        {"magic", U32(0x6D736E65) + good.substr(4)},
        {"no end tag", good.substr(0, good.size() - 1)},
        {"source cut short", good.substr(0, good.size() - 2)},
        {"count past the data", good.substr(0, 14) + U16(3000) + good.substr(16)},
        {"sources tag 2", good.substr(0, 13) + '\2' + good.substr(14)},
        {"defaults cut short", good.substr(0, 11)},
        {"empty", ""},
    };
    // Some of these fail late in the chunk; names taken by then must be given back too, which the
    // count in TearDown checks.
    for (const Case &c : cases)
        EXPECT_EQ(Load(c.chunk), nullptr) << c.name;
    EXPECT_EQ(MapSoundLoad((u32)good.size(), good.data(), nullptr), nullptr);  // no names at all
    std::string noNames = Chunk(NONE, NONE, {{NONE, NONE, 0, 0, 10, 50, 100}});
    el = MapSoundLoad((u32)noNames.size(), noNames.data(), nullptr);
    ASSERT_NE(el, nullptr);
    MapSoundDestroy(el);
}

TEST_F(MapSoundTest, TheMapWeighsItsSourcesAndSuspendStopsTheLayered) {
    TArray<u8> deps;
    MapPathWrite(u"a.wav\0x.wav\0", &deps);
    CTestDir dir;
    std::string image = Edit(Fixture("Minimal.bloat.map"),
                             {{MapChunkId(MAP_CHUNK_SOUND, MAP_CHUNK_TYPE_DATA, MAP_STAGE_BLOAT),
                               Chunk(NONE, NONE, {{0, 1, 0, 0, 10, 50, 100}})},
                              {MapChunkId(MAP_CHUNK_SOUND, MAP_CHUNK_TYPE_DEPS, MAP_STAGE_BLOAT),
                               std::string((const char *)deps.Ptr(), deps.Count())}});
    TestWriteFile(dir.File("m.map"), image);
    ASSERT_TRUE(MapCreate(TestU16(dir.File("m.map")).c_str(), 0, nullptr, nullptr));
    ASSERT_EQ(MapSoundGetSourceCount(MapGetCurrent()->sound), 1u);
    SndTakeLog();
    // The eye is 100 from the source on the ground, outside r1 50, so x.wav can be heard only from
    // a point nearer the target: the map does not listen from the eye.
    Coord3f eye = {0, -100, -50}, target = {0, 0, 0}, up = {0, 0, -1}, direction;
    MapUpdate(0.5f, &eye, &target, &up, &direction);
    std::vector<std::string> log = SndTakeLog();
    EXPECT_TRUE(Logged(log, "SndPlay(a.wav, 0)"));
    EXPECT_TRUE(Logged(log, "SndPlay(x.wav, 0x3)"));
    MapSuspendElements();
    log = SndTakeLog();
    EXPECT_EQ(CountLogged(log, "SndStop(500)"), 1u);  // the layered sound only
    MapResumeElements();
    MapUpdate(0.5f, &eye, &target, &up, &direction);
    EXPECT_TRUE(Logged(SndTakeLog(), "SndPlay(a.wav, 0)"));
    // Has to come before TearDown, which expects the map's name references to be gone.
    MapDestroy();
}
