// Preference tables: lookups by key and location, the clamps, the recommended graphics rule.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "Base/Lang/LangApi.h"
#include "Base/Os/OsSystem.h"
#include "Engine/Gr/GrDevice.h"
#include "Client/Pref/PrefTable.h"

// Each table has its own key space, and the lookups turn a key id back into a table index. The
// walks go the other way, from a location to its indexes in rising order.
TEST(PrefTable, LookupsByKeyAndLocation) {
    unsigned pref = 999;
    PrefFlagInfo flag;
    ASSERT_TRUE(PrefFindFlagByKey(1, &pref, &flag));
    EXPECT_EQ(pref, (unsigned)PREF_FLAG_POST_PROCESS);
    EXPECT_EQ(std::u16string(flag.name), u"PostProcess");
    // Flags have no key 0, yet window 7 does, so zero can't serve as a "no key" mark across the
    // tables.
    EXPECT_FALSE(PrefFindFlagByKey(0, &pref, &flag));
    PrefWindowInfo window;
    ASSERT_TRUE(PrefFindWindowByKey(0, &pref, &window));
    EXPECT_EQ(pref, 7u);
    PrefValueInfo value;
    ASSERT_TRUE(PrefFindValueByKey(39, &pref, &value));
    EXPECT_EQ(pref, (unsigned)PREF_VALUE_VOL_MASTER);

    std::vector<unsigned> local;
    // PrefNextFlag moves i to the first match at or after it and returns false when none is left.
    // The loop's own ++i is what steps past a match; without it the same index would come back
    // forever.
    for (unsigned i = 0; PrefNextFlag(PREF_LOCATION_LOCAL, &i, &flag); ++i)
        local.push_back(i);
    EXPECT_EQ(local, (std::vector<unsigned>{19, 20, 44, 45, 46, 54, 55, 56, 65, 67, 68, 71, 72, 73, 74, 75, 76, 77,
                                            78, 80, 81, 82, 83, 84, 93}));
    std::vector<unsigned> character;
    for (unsigned i = 0; PrefNextFlag(PREF_LOCATION_CHAR, &i, &flag); ++i)
        character.push_back(i);
    EXPECT_EQ(character, (std::vector<unsigned>{11, 12, 13, 14, 15, 16, 48, 49}));
    unsigned pos = 0;
    ASSERT_TRUE(PrefNextWindow(PREF_LOCATION_LOCAL, &pos, &window));
    EXPECT_EQ(pos, 70u);
    // Searching again from 70 would find window 70 a second time, so the step comes first; the
    // false that follows proves no later window is local.
    ++pos;
    EXPECT_FALSE(PrefNextWindow(PREF_LOCATION_LOCAL, &pos, &window));
    pos = 0;
    ASSERT_TRUE(PrefNextWindow(PREF_LOCATION_CHAR, &pos, &window));
    EXPECT_EQ(pos, 93u);

    // Key ids are unique within each table: records name a preference by key alone.
    for (unsigned i = 0; i < PREF_FLAGS; ++i) {
        // If two entries shared a key, the lookup could return only one of their indexes and the
        // round trip would fail for the other. The info pointer may be null when only the index is
        // wanted.
        ASSERT_TRUE(PrefFindFlagByKey(PrefGetFlagInfo(i).keyId, &pref, nullptr));
        EXPECT_EQ(pref, i);
    }
    for (unsigned i = 0; i < PREF_WINDOWS; ++i) {
        ASSERT_TRUE(PrefFindWindowByKey(PrefGetWindowInfo(i).keyId, &pref, nullptr));
        EXPECT_EQ(pref, i);
        EXPECT_EQ(PrefGetWindowInfo(i).flags, i <= 50 ? 1u : 0u) << i;
    }
}

// A value out of range isn't always moved to the nearest bound: camera speed 176 becomes 25, not
// 175, while screen width 600 rises to 640. Window position 0x80000000, negative when read as
// signed, becomes 0.
TEST(PrefTable, Clamps) {
    struct {
        unsigned pref;
        u32 in, out;
    } cases[] = {
        {PREF_VALUE_VOL_MUSIC, 100, 100},
        {PREF_VALUE_VOL_MUSIC, 101, 0},
        {PREF_VALUE_CAMERA_ROTATION_SPEED, 175, 175},
        {PREF_VALUE_CAMERA_ROTATION_SPEED, 176, 25},
        {PREF_VALUE_CAMERA_ROTATION_SPEED, 10, 25},
        {PREF_VALUE_CAMERA_FOV, 150, 50},
        {PREF_VALUE_SCREEN_SIZE_X, 600, 640},
        {PREF_VALUE_SCREEN_SIZE_X, 5000, 5000},
        {PREF_VALUE_WINDOW_POS_X, 0x80000000u, 0},
        {PREF_VALUE_WINDOW_POS_X, 0x7FFFFFFFu, 0x7FFFFFFFu},
        {PREF_VALUE_WINDOW_SIZE_Y, 19, 20},
        {PREF_VALUE_FULLSCREEN_GAMMA, 229376, 229376},
        {PREF_VALUE_FULLSCREEN_GAMMA, 229377, 0},
        {PREF_VALUE_SEALED_SEED, 0xFFFFFFFFu, 0xFFFFFFFFu},
    };
    for (auto &c : cases)
        EXPECT_EQ(PrefClampValue(c.pref, c.in), c.out) << c.pref << " " << c.in;

    u32 user = (u32)OsGetUserLanguage();
    // The fallback depends on the machine's language, so it is computed here. Language 7 turns
    // into 0 even when it comes from the system, just as when passed in directly.
    u32 userClamped = user == 7 ? 0 : user;
    EXPECT_EQ(PrefClampLanguage(PREF_VALUE_LANGUAGE, 17), 17u);
    EXPECT_EQ(PrefClampLanguage(PREF_VALUE_LANGUAGE, 10), 10u);
    EXPECT_EQ(PrefClampLanguage(PREF_VALUE_LANGUAGE, 7), 0u);
    EXPECT_EQ(PrefClampLanguage(PREF_VALUE_LANGUAGE, 12), userClamped);
    EXPECT_EQ(PrefClampLanguage(PREF_VALUE_LANGUAGE, 0xFFFFFFFFu), userClamped);
    EXPECT_EQ(PrefClampLanguageAudio(PREF_VALUE_LANGUAGE_AUDIO, 0), 0u);
    EXPECT_EQ(PrefClampLanguageAudio(PREF_VALUE_LANGUAGE_AUDIO, 0xFFFFFFFFu),
              (u32)LangGetSupported((LANGUAGE)OsGetUserLanguage()));
}

// Rows three and four differ only in b, which lifts reflections from 1 to 2. The rows at 64 and 63
// megabytes sit on either side of the post-processing limit.
TEST(PrefTable, RecommendedGraphics) {
    struct {
        u32 caps, mb, a, b;
        PrefGraphicsDefaults want;  // reflections, terrain, shadows, post, option, lod
    } cases[] = {
        {0x808100, 256, 2, 2, {3, 3, 2, 1, 1, 0}},
        {0, 8, 1, 1, {0, 1, 1, 0, 0, 2}},
        {0x100, 32, 1, 0, {1, 2, 1, 0, 0, 0}},
        {0x100, 32, 1, 1, {2, 2, 1, 0, 0, 0}},
        {0x100, 16, 0, 0, {0, 1, 1, 0, 0, 1}},
        {0x8100, 33, 1, 1, {2, 3, 2, 0, 0, 0}},
        {0x808000, 64, 1, 0, {0, 1, 1, 1, 0, 0}},
        {0x808000, 63, 0, 0, {0, 1, 1, 0, 0, 0}},
        {0x800000, 4095, 2, 2, {0, 1, 2, 0, 0, 0}},
    };
    for (auto &c : cases) {
        PrefGraphicsDefaults got;
        // The rule takes bytes in 32 bits: 4095 megabytes is the largest whole count that fits,
        // and 4096 would wrap to 0.
        PrefRecommendGraphics(c.caps, c.mb * 1048576u, c.a, c.b, &got);
        EXPECT_EQ(got.reflections, c.want.reflections) << c.caps << " " << c.mb;
        EXPECT_EQ(got.terrainQuality, c.want.terrainQuality) << c.caps << " " << c.mb;
        EXPECT_EQ(got.shadowQuality, c.want.shadowQuality) << c.caps << " " << c.mb;
        EXPECT_EQ(got.postProcess, c.want.postProcess) << c.caps << " " << c.mb;
        EXPECT_EQ(got.optionFlag, c.want.optionFlag) << c.caps << " " << c.mb;
        EXPECT_EQ(got.textureLod, c.want.textureLod) << c.caps << " " << c.mb;
    }
    // Without a device: the adapter's capabilities, both levels 1.
    u32 caps = 0, memory = 0;
    GrDeviceQueryCaps(0, 0, 0, nullptr, &caps, &memory);
    PrefGraphicsDefaults fromAdapter, want;
    PrefGetRecommendedGraphics(FALSE, &fromAdapter);
    // The expected result comes from the same rule, so this checks only which inputs are chosen
    // and holds on any adapter.
    PrefRecommendGraphics(caps, memory, 1, 1, &want);
    EXPECT_EQ(memcmp(&fromAdapter, &want, sizeof(want)), 0);
}

TEST(PrefTableDeathTest, IndexesAreChecked) {
    // The count itself is the first invalid index. The pattern is a regular expression matched
    // against the assertion text, so renaming the parameter or the table breaks it.
    EXPECT_EXIT(PrefGetFlagInfo(PREF_FLAGS), ::testing::ExitedWithCode(1), "pref < arrsize\\(s_flagInfo\\)");
    EXPECT_EXIT(PrefGetWindowInfo(PREF_WINDOWS), ::testing::ExitedWithCode(1), "pref < arrsize\\(s_windowInfo\\)");
}
