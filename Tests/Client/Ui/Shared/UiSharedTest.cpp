// The shell's shared helpers: anchors, the UI state, web addresses to the root, the preferred
// district, skill icons, territory names, account unlocks and interface sounds.
#include <gtest/gtest.h>

#include "Client/Account/AcctCliInt.h"
#include "Base/Services/Url.h"
#include "Client/Const/Const.h"
#include "Client/Pref/Pref.h"
#include "Engine/Sound/Snd.h"
#include "Net/GameLib/GmLib.h"
#include "Tests/Client/Ui/Shared/UiSharedFixture.h"

namespace {

class UiSharedTest : public UiSharedFixture {};

constexpr u32 L = FRAME_ANCHOR_LEFT, R = FRAME_ANCHOR_RIGHT, B = FRAME_ANCHOR_BOTTOM, T = FRAME_ANCHOR_TOP;

TEST(UiRectCalcAnchor, NearerEdgeByDistanceOrNoneNearTheCentre) {
    const float area[2] = {1000, 800};
    const struct {
        float x, y, w, h;
        BOOL noCentre;
        u32 flags;
    } cases[] = {
        {10, 10, 100, 100, FALSE, L | B},
        {890, 690, 100, 100, FALSE, R | T},
        {450, 350, 100, 100, FALSE, 0},        // centred on both axes
        {450, 350, 100, 100, TRUE, L | B},     // a tie goes to the low edge
        {300, 10, 100, 100, FALSE, B},         // centre 150 off beats the edge 300 off
        {200, 10, 100, 100, FALSE, L | B},     // edge 200 off beats the centre 250 off
        {600, 680, 100, 100, TRUE, R | T},
        // Hanging past an edge: the distance to it counts, not the signed offset.
        {-500, 10, 1400, 100, FALSE, R | B},   // 500 past the left, 100 short of the right
        {-500, 10, 1400, 100, TRUE, R | B},
        {100, 10, 1000, 100, TRUE, L | B},     // 100 inside the left, 100 past the right: a tie
        {-50, -50, 1100, 900, FALSE, 0},       // larger than the area and centred: no edge
        {-50, -50, 1100, 900, TRUE, L | B},
        {950, 750, 100, 100, FALSE, R | T},    // past the right and the top
        {-80, 10, 100, 100, FALSE, L | B},     // past the left
    };
    for (const auto &c : cases) {
        const float pos[2] = {c.x, c.y}, size[2] = {c.w, c.h};
        EXPECT_EQ(UiRectCalcAnchor(pos, size, area, c.noCentre), c.flags)
            << c.x << "," << c.y << " " << c.w << "x" << c.h << " " << c.noCentre;
    }
}

TEST(UiTerritoryGetNameText, EveryTerritoryAndTheUnknown) {
    const struct {
        int territory;
        u32 text;
    } cases[] = {{0, 2576}, {1, 2580}, {2, 2578}, {3, 2581}, {4, 2579}, {5, 2577},
                 {6, 2577}, {-2, 2575}, {7, 100298}, {-1, 100298}, {-3, 100298}};
    for (const auto &c : cases)
        EXPECT_EQ(UiTerritoryGetNameText(c.territory), c.text) << c.territory;
}

TEST(UiAccountFeatureToUnlockType, FeaturesMapBackToTheirType) {
    const struct {
        unsigned feature, type;
    } cases[] = {{2, 3}, {44, 3}, {3, 4}, {45, 4}, {4, 2}, {5, 0}, {36, 1}, {0, 5}, {1, 5}, {131, 5}, {1000, 5}};
    for (const auto &c : cases)
        EXPECT_EQ(UiAccountFeatureToUnlockType(c.feature), c.type) << c.feature;
}

TEST_F(UiSharedTest, UnlockCountsSumTheirFeaturesAndNamesComeFromTheirFeature) {
    // Features sorted by key, as the account client keeps them: {key, granted, used}.
    AccountCliContext *account = AccountCliGetContext();
    for (const AccountFeature &f : {AccountFeature{2, 5, 1}, {3, 1, 1}, {4, 2, 0}, {5, 9, 2}, {36, 1, 0},
                                    {44, 3, 0}, {45, 1, 4}})
        account->features.Add(f);
    const struct {
        unsigned type;
        u32 count, nameFeature;
    } cases[] = {{0, 7, 5}, {1, 1, 36}, {2, 2, 4}, {3, 3 + 4, 2}, {4, 0, 3}};
    for (const auto &c : cases) {
        EXPECT_EQ(UiAccountFeatureGetUnlockCount(c.type), c.count) << c.type;
        EXPECT_EQ(UiAccountFeatureGetNameText(c.type), ConstAccountGetFeatureText(c.nameFeature)) << c.type;
    }
    using testing::ExitedWithCode;
    EXPECT_EXIT(UiAccountFeatureGetUnlockCount(UI_UNLOCK_TYPES), ExitedWithCode(1),
                "No valid case for switch variable");
    EXPECT_EXIT(UiAccountFeatureGetNameText(~0u), ExitedWithCode(1), "No valid case for switch variable");
}

TEST_F(UiSharedTest, StateComesFromWhoeverAnswers) {
    m_state = UI_STATE_STORE;
    EXPECT_EQ(UiGetState(), UI_STATE_STORE);
    FrameUnregisterMsg(m_shell, UI_MSG_GET_UI_STATE);
    EXPECT_EQ(UiGetState(), UI_STATE_NONE);
}

TEST_F(UiSharedTest, AddressesGoToTheRootAsUtf8AndEmptyOnesAreRefused) {
    UrlSetLanguage(0);
    char fixed[256];
    UrlGetDefault(1, sizeof(fixed), fixed);
    ASSERT_TRUE(fixed[0]);
    UiOpenUrl(1);
    UiOpenUrlString("https://wiki.veyrmont.invalid/wiki/Guild:A_B");
    UiOpenUrlWide(u"https://wiki.veyrmont.invalid/wiki/Z\u00fcrich_\u6771");
    // Whether to open one is the root's decision; these helpers only pass it on.
    UiOpenUrlString("file:///etc/passwd");
    {
        CTestLog log;
        UiOpenUrlString("");
        UiOpenUrlString(nullptr);
        UiOpenUrlWide(u"");
        UiOpenUrlWide(nullptr);
    }
    EXPECT_EQ(m_urls, (std::vector<std::string>{fixed, "https://wiki.veyrmont.invalid/wiki/Guild:A_B",
                                                 "https://wiki.veyrmont.invalid/wiki/Z\xc3\xbcrich_\xe6\x9d\xb1",
                                                 "file:///etc/passwd"}));
    using testing::ExitedWithCode;
    EXPECT_EXIT(UiOpenUrl(URL_ID_NONE), ExitedWithCode(1), "urlId != URL_ID_NONE");
    EXPECT_EXIT(UiOpenUrl(URL_IDS), ExitedWithCode(1), "urlId < URL_IDS");
}

TEST(UiUrlIsWiki, OnlyAddressesOfTheWikiSite) {
    EXPECT_TRUE(UiUrlIsWiki("https://wiki.veyrmont.invalid/wiki/Main_Page"));
    EXPECT_TRUE(UiUrlIsWiki("https://wiki.veyrmont.invalid"));
    EXPECT_FALSE(UiUrlIsWiki("https://www.veyrmont.invalid/wiki/x"));
    EXPECT_FALSE(UiUrlIsWiki("wiki.veyrmont.invalid/wiki/x"));
    EXPECT_FALSE(UiUrlIsWiki(nullptr));
}

// The first map whose client record has (or has not) the international type.
u32 FindMap(bool international) {
    for (u32 map = 0; map < MISSIONS; ++map)
        if ((ConstMissionGetClientData(map)->mapType == 19) == international)
            return map;
    ADD_FAILURE() << "no map of the kind";
    return 0;
}

TEST_F(UiSharedTest, PreferredDistrictMendsTerritoryAndLanguage) {
    const u32 plain = FindMap(false), international = FindMap(true);
    const struct {
        u32 map;
        u32 storedTerritory, storedLanguage;
        int current, account, here;
        int territory, language;
    } cases[] = {
        {plain, 2, 3, 0, 0, 18, 2, 3},            // kept as stored
        {plain, 9, 3, 2, 0, 18, 2, 3},            // territory 9: the current district's
        {plain, 9, 3, 8, 2, 18, 2, 3},            // ... and when that is no territory, the account's
        {plain, 2, 1, 0, 0, 4, 2, 4},             // Korean has no district in 2: the one here
        {plain, 2, 1, 0, 0, 1, 2, 0},             // ... and when that is not kept either, 2's own
        {plain, 2, 11, 0, 0, 10, 2, 10},          // no district language past 10
        {plain, 0, 3, 0, 0, 3, 0, 0},             // territory 0 keeps only English districts
        {international, 0, 2, 0, 0, 18, -2, GmGetDistrictLanguage(unsigned(-2), LANGUAGE_ENGLISH)},
        {international, 0, 2, 0, 5, 18, 0, 0},    // territory 5 shares no international districts
    };
    for (const auto &c : cases) {
        PrefStoreValue(PREF_VALUE_DISTRICT_LAST_VISITED_LANGUAGE_2, c.storedTerritory, FALSE);
        PrefStoreValue(PREF_VALUE_DISTRICT_LAST_VISITED_LANGUAGE, c.storedLanguage, FALSE);
        VcAuthAccount()->currentTerritory = u32(c.current);
        SetAccount(c.account, FALSE);
        MissionCliGetContext()->language = c.here;
        int territory = -99, language = -99;
        UiGetPreferredDistrict(c.map, &territory, &language);
        EXPECT_EQ(territory, c.territory) << c.map << " " << c.storedTerritory << " " << c.storedLanguage;
        EXPECT_EQ(language, c.language) << c.map << " " << c.storedTerritory << " " << c.storedLanguage;
    }
    int t, l;
    using testing::ExitedWithCode;
    EXPECT_EXIT(UiGetPreferredDistrict(MISSIONS, &t, &l), ExitedWithCode(1), "MISSIONS != mission");
    EXPECT_EXIT(UiGetPreferredDistrict(plain, nullptr, &l), ExitedWithCode(1), "preferredTerritory");
    EXPECT_EXIT(UiGetPreferredDistrict(plain, &t, nullptr), ExitedWithCode(1), "preferredLanguage");
}

TEST_F(UiSharedTest, SkillIconsTakeTheAlternativeOnlyForItsTerritoriesAndWhenThereIsOne) {
    unsigned withAlt = ~0u, withoutAlt = ~0u;
    for (unsigned skill = 0; skill < 3434 && (withAlt == ~0u || withoutAlt == ~0u); ++skill)
        (ConstSkillGet(skill)->iconFileAlt ? withAlt : withoutAlt) = skill;
    ASSERT_NE(withAlt, ~0u);
    ASSERT_NE(withoutAlt, ~0u);
    const SkillConst *alt = ConstSkillGet(withAlt), *plain = ConstSkillGet(withoutAlt);
    const struct {
        int account;
        unsigned skill;
        u32 icon;
    } cases[] = {
        {0, withAlt, alt->iconFile}, {5, withAlt, alt->iconFileAlt}, {6, withAlt, alt->iconFileAlt},
        {6, withoutAlt, plain->iconFile}, {4, withAlt, alt->iconFile},
    };
    for (const auto &c : cases) {
        SetAccount(c.account, FALSE);
        EXPECT_EQ(UiSkillGetIcon(c.skill), c.icon) << c.account << " " << c.skill;
    }
}

TEST(UiPlaySound, TwoDimensionalPlaysWithTheVariantFlag) {
    SndResetForTest();
    SndTakeLog();
    // Fire and forget: the sounds play without a handle.
    EXPECT_EQ(UiPlaySound(u"ui/click.wav", FALSE), nullptr);
    EXPECT_EQ(UiPlaySound(u"ui/open.wav", TRUE), nullptr);
    EXPECT_EQ(UiPlaySound(u"ui/open.wav", 7), nullptr);
    SndSetFailForTest(TRUE);
    EXPECT_EQ(UiPlaySound(u"ui/none.wav", FALSE), nullptr);
    SndSetFailForTest(FALSE);
    EXPECT_EQ(SndTakeLog(), (std::vector<std::string>{"SndPlay(ui/click.wav, 0x2042)", "SndPlay(ui/open.wav, 0x2062)",
                                                      "SndPlay(ui/open.wav, 0x2062)", "SndPlay(ui/none.wav, 0x2042)"}));
    SndResetForTest();
}

}  // namespace
