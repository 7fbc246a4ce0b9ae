// The UI language: who may use which language in each state and territory, what applying one
// reaches, start-up's choice, the default, and the temporary switch with its restore.
#include <gtest/gtest.h>

#include "Client/Pref/Pref.h"
#include "Engine/Text/TextDecode.h"
#include "Tests/Client/Ui/Shared/UiSharedFixture.h"

namespace {

class UiLanguageTest : public UiSharedFixture {};

constexpr int S_NONE = UI_STATE_NONE, S_LOGIN = UI_STATE_PREGAME_LOGIN, S_GAME = UI_STATE_GAME,
              S_STORE = UI_STATE_STORE, S_SELECT = UI_STATE_PREGAME_CHAR_SELECT;
constexpr int NOT_WRITTEN = -99;

TEST_F(UiLanguageTest, UsabilityFollowsStateTerritoryAndUse) {
    const struct {
        int state, install, account;
        BOOL gameMaster;
        int language;
        unsigned use;
        BOOL usable;
        int reason;
    } cases[] = {
        // Accounts of territories 5 and 6: language 7, and English for audio; no text language.
        {S_GAME, -1, 5, FALSE, 0, 1, TRUE, 0},
        {S_GAME, -1, 5, FALSE, 7, 1, TRUE, 0},
        {S_GAME, -1, 5, FALSE, 0, 0, FALSE, 4},
        {S_GAME, -1, 6, FALSE, 3, 0, FALSE, 4},
        {S_GAME, -1, 6, FALSE, 3, 1, FALSE, 4},
        // Language 7 is never offered for text, whatever the state or account.
        {S_GAME, -1, 5, FALSE, 7, 0, FALSE, 2},
        {S_LOGIN, 6, 0, FALSE, 7, 0, FALSE, 2},
        {S_STORE, -1, 2, FALSE, 7, 0, FALSE, 2},
        {S_GAME, -1, 2, TRUE, 7, 0, FALSE, 2},
        // Other accounts: 7 is reserved for audio too; the rest is usable.
        {S_GAME, -1, 2, FALSE, 7, 1, FALSE, 1},
        {S_SELECT, -1, 2, FALSE, 3, 0, TRUE, 0},
        {S_GAME, -1, 0, FALSE, 12, 0, TRUE, 0},
        {S_GAME, -1, 0, FALSE, 8, 1, FALSE, 2},   // no speech in language 8
        // The store offers neither 6 nor anything past 10.
        {S_STORE, -1, 0, FALSE, 6, 0, FALSE, 3},
        {S_STORE, -1, 0, FALSE, 11, 0, FALSE, 3},
        {S_STORE, -1, 0, FALSE, 10, 0, TRUE, 0},
        // A game master may use any offered language.
        {S_GAME, -1, 5, TRUE, 3, 0, TRUE, 0},
        {S_STORE, -1, 0, TRUE, 6, 0, TRUE, 0},
        // Before sign-in the installation's territory decides; no reason is given for text.
        {S_LOGIN, 6, 0, FALSE, 7, 1, TRUE, 0},
        {S_LOGIN, 6, 0, FALSE, 0, 1, TRUE, 0},
        {S_LOGIN, 6, 0, FALSE, 3, 1, FALSE, 0},
        {S_NONE, 5, 0, FALSE, 0, 0, FALSE, 0},
        {S_NONE, 5, 0, FALSE, 10, 0, FALSE, 0},
        {S_NONE, 2, 5, FALSE, 7, 1, TRUE, 0},
        {S_NONE, -1, 5, FALSE, 3, 0, TRUE, 0},
        // Values from outside that are no language at all.
        {S_GAME, -1, 0, FALSE, 18, 0, FALSE, 2},
        {S_GAME, -1, 0, FALSE, 40, 1, FALSE, 2},
        {S_LOGIN, -1, 0, FALSE, -1, 0, FALSE, 2},
        {S_GAME, -1, 0, FALSE, int(0x80000000u), 0, FALSE, 2},
    };
    for (const auto &c : cases) {
        m_state = c.state;
        SetInstallTerritory(c.install);
        SetAccount(c.account, c.gameMaster);
        int reason = NOT_WRITTEN;
        EXPECT_EQ(UiLanguageIsUsable(LANGUAGE(c.language), c.use, &reason), c.usable)
            << "state " << c.state << " install " << c.install << " account " << c.account << " language "
            << c.language << " use " << c.use;
        EXPECT_EQ(reason, c.reason) << "language " << c.language << " use " << c.use;
        EXPECT_EQ(UiLanguageIsUsable(LANGUAGE(c.language), c.use, nullptr), c.usable);
    }
}

TEST_F(UiLanguageTest, ApplyReachesEveryHolderOnceAndRefusalsChangeNothing) {
    int reason = NOT_WRITTEN;
    EXPECT_TRUE(UiLanguageSet(LANGUAGE_GERMAN, 0, &reason));
    EXPECT_EQ(reason, 0);
    EXPECT_EQ(UiLanguageGet(0), LANGUAGE_GERMAN);
    EXPECT_EQ(TextGetLanguage(), LANGUAGE_GERMAN);
    EXPECT_EQ(FrameGetLanguage(), 3u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_LANGUAGE), 3u);
    EXPECT_EQ(VcAuthAccount()->language, 3u);
    EXPECT_EQ(m_languageChanges, (std::vector<std::pair<u32, u32>>{{3, 0}}));

    // The same language again is no change at all.
    m_languageChanges.clear();
    EXPECT_TRUE(UiLanguageSet(LANGUAGE_GERMAN, 0, nullptr));
    EXPECT_TRUE(m_languageChanges.empty());

    // A refused language leaves everything as it was.
    SetAccount(5, FALSE);
    EXPECT_FALSE(UiLanguageSet(LANGUAGE_FRENCH, 0, &reason));
    EXPECT_EQ(reason, 4);
    EXPECT_EQ(UiLanguageGet(0), LANGUAGE_GERMAN);
    EXPECT_EQ(TextGetLanguage(), LANGUAGE_GERMAN);

    // Audio reaches only its preference; the text stays.
    EXPECT_TRUE(UiLanguageSet(LANGUAGE_CHS, 1, nullptr));
    EXPECT_EQ(UiLanguageGet(1), LANGUAGE_CHS);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_LANGUAGE_AUDIO), 7u);
    EXPECT_EQ(TextGetLanguage(), LANGUAGE_GERMAN);
    EXPECT_TRUE(m_languageChanges.empty());
}

// A language the store refused waits for the store to close; the store's closing applies it when
// it may be used then, and forgets it either way.
TEST_F(UiLanguageTest, TheStoresRefusalIsHeldBackUntilItCloses) {
    ASSERT_TRUE(UiLanguageSet(LANGUAGE_GERMAN, 0, nullptr));
    m_state = S_STORE;
    int reason = NOT_WRITTEN;
    EXPECT_FALSE(UiLanguageSet(LANGUAGE_CHT, 0, &reason));
    EXPECT_EQ(reason, 3);
    EXPECT_FALSE(UiLanguageSet(LANGUAGE_CHS, 1, &reason));  // reserved, not the store's: not held
    EXPECT_EQ(reason, 1);
    EXPECT_EQ(UiLanguageGet(0), LANGUAGE_GERMAN);

    // Still refused where it is asked: applied nowhere and forgotten.
    UiLanguageIsAvailable();
    EXPECT_EQ(UiLanguageGet(0), LANGUAGE_GERMAN);
    m_state = S_GAME;
    UiLanguageIsAvailable();
    EXPECT_EQ(UiLanguageGet(0), LANGUAGE_GERMAN);

    // Refused in the store, applied once it closed; the audio language stays.
    m_state = S_STORE;
    EXPECT_FALSE(UiLanguageSet(LANGUAGE_CHT, 0, nullptr));
    m_state = S_GAME;
    const LANGUAGE audio = UiLanguageGet(1);
    UiLanguageIsAvailable();
    EXPECT_EQ(UiLanguageGet(0), LANGUAGE_CHT);
    EXPECT_EQ(TextGetLanguage(), LANGUAGE_CHT);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_LANGUAGE), 6u);
    EXPECT_EQ(UiLanguageGet(1), audio);

    // A later choice that is allowed replaces the held one.
    m_state = S_STORE;
    EXPECT_FALSE(UiLanguageSet(LANGUAGE(11), 0, nullptr));
    EXPECT_TRUE(UiLanguageSet(LANGUAGE_FRENCH, 0, nullptr));
    m_state = S_GAME;
    UiLanguageIsAvailable();
    EXPECT_EQ(UiLanguageGet(0), LANGUAGE_FRENCH);
}

// A text language the preference cannot hold is shown for this run without tripping the
// preference's own range check.
TEST_F(UiLanguageTest, TextLanguageThePreferenceCannotHoldIsNotStored) {
    ASSERT_TRUE(UiLanguageSet(LANGUAGE_FRENCH, 0, nullptr));
    CTestLog log;
    EXPECT_TRUE(UiLanguageSet(LANGUAGE(12), 0, nullptr));
    EXPECT_EQ(UiLanguageGet(0), LANGUAGE(12));
    EXPECT_EQ(TextGetLanguage(), LANGUAGE(12));
    EXPECT_EQ(PrefGetValue(PREF_VALUE_LANGUAGE), 2u);
}

// Start-up registers the string files once per text context, so each row starts afresh.
struct StartupCase {
    int install;
    u32 text, audio;
    BOOL audioMatchesText;
    LANGUAGE wantText, wantAudio;
};
class UiLanguageStartupTest : public UiSharedFixture, public testing::WithParamInterface<StartupCase> {};

TEST_P(UiLanguageStartupTest, TakesTheStoredChoiceOrTheFirstUsable) {
    const StartupCase &c = GetParam();
    m_state = UI_STATE_NONE;
    SetInstallTerritory(c.install);
    PrefStoreValue(PREF_VALUE_LANGUAGE, c.text, FALSE);
    PrefStoreValue(PREF_VALUE_LANGUAGE_AUDIO, c.audio, FALSE);
    PrefStoreFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT, c.audioMatchesText, FALSE);
    TextSetLanguage(LANGUAGE_SPANISH);
    m_languageChanges.clear();
    {
        CTestLog log;
        UiLanguageStartup();
    }
    EXPECT_EQ(UiLanguageGet(0), c.wantText);
    EXPECT_EQ(UiLanguageGet(1), c.wantAudio);
    if (c.wantText == LANGUAGE_INVALID) {
        // The text system keeps its language and the frames hear of none.
        EXPECT_EQ(TextGetLanguage(), LANGUAGE_SPANISH);
        EXPECT_TRUE(m_languageChanges.empty());
    } else {
        EXPECT_EQ(TextGetLanguage(), c.wantText);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, UiLanguageStartupTest, testing::Values(
    StartupCase{-1, 3, 2, FALSE, LANGUAGE_GERMAN, LANGUAGE_FRENCH},
    StartupCase{-1, 3, 1, TRUE, LANGUAGE_GERMAN, LANGUAGE_GERMAN},
    // Audio follows the stored text value, not text's fallback; 10 has no speech.
    StartupCase{-1, 10, 2, TRUE, LANGUAGE_RUSSIAN, LANGUAGE_ENGLISH},
    // Stored values that are no language are refused and logged, never asserted.
    StartupCase{-1, 40, 7, FALSE, LANGUAGE_ENGLISH, LANGUAGE_CHS},
    StartupCase{-1, 0xFFFFFFFFu, 18, FALSE, LANGUAGE_ENGLISH, LANGUAGE_ENGLISH},
    StartupCase{-1, 40, 7, TRUE, LANGUAGE_ENGLISH, LANGUAGE_ENGLISH},
    // Territories 5 and 6 have no text language before sign-in: text stays unset.
    StartupCase{6, 3, 3, FALSE, LANGUAGE_INVALID, LANGUAGE_ENGLISH},
    StartupCase{5, 0, 7, FALSE, LANGUAGE_INVALID, LANGUAGE_CHS}));

TEST_F(UiLanguageTest, DefaultAndAlternateFollowTheSystemLanguage) {
    const struct {
        const char *locale;
        int account;
        LANGUAGE wantText, wantAudio;
    } cases[] = {
        {"de_DE.UTF-8", 0, LANGUAGE_GERMAN, LANGUAGE_GERMAN},
        {"ja_JP.UTF-8", 0, LANGUAGE_JPN, LANGUAGE_ENGLISH},       // Japanese text, no Japanese speech
        {"zh_CN.UTF-8", 0, LANGUAGE_ENGLISH, LANGUAGE_ENGLISH},   // 7 is reserved: the first usable
        // Nothing is usable for text: the system's language stands.
        {"de_DE.UTF-8", 5, LANGUAGE_GERMAN, LANGUAGE_GERMAN},
        {"zh_CN.UTF-8", 6, LANGUAGE_CHS, LANGUAGE_CHS},
    };
    for (const auto &c : cases) {
        UiLanguageResetForTest();
        SetSystemLanguage(c.locale);
        SetAccount(c.account, FALSE);
        EXPECT_EQ(UiLanguagePickAlternate(), c.wantText) << c.locale << " " << c.account;
        UiLanguageApplyDefault();
        EXPECT_EQ(UiLanguageGet(0), c.wantText) << c.locale << " " << c.account;
        EXPECT_EQ(UiLanguageGet(1), c.wantAudio) << c.locale << " " << c.account;
        EXPECT_EQ(TextGetLanguage(), c.wantText);
    }
}

TEST_F(UiLanguageTest, HeldKeySwitchesToEnglishOrTheSystemLanguageAndBack) {
    using Changes = std::vector<std::pair<u32, u32>>;
    SetSystemLanguage("de_DE.UTF-8");
    ASSERT_TRUE(UiLanguageSet(LANGUAGE_FRENCH, 0, nullptr));
    m_languageChanges.clear();

    // French text: English while held, then French again.
    UiLanguageSwitchTemporary();
    EXPECT_EQ(UiLanguageGet(0), LANGUAGE_FRENCH);
    EXPECT_EQ(UiLanguageGetEffective(0), LANGUAGE_ENGLISH);
    EXPECT_EQ(TextGetLanguage(), LANGUAGE_ENGLISH);
    UiLanguageRestore();
    EXPECT_EQ(UiLanguageGetEffective(0), LANGUAGE_FRENCH);
    EXPECT_EQ(TextGetLanguage(), LANGUAGE_FRENCH);
    EXPECT_EQ(FrameGetLanguage(), 2u);
    EXPECT_EQ(m_languageChanges, (Changes{{0, 1}, {2, 1}}));

    // English text: the system's German while held.
    ASSERT_TRUE(UiLanguageSet(LANGUAGE_ENGLISH, 0, nullptr));
    m_languageChanges.clear();
    UiLanguageSwitchTemporary();
    EXPECT_EQ(UiLanguageGetEffective(0), LANGUAGE_GERMAN);
    EXPECT_EQ(FrameGetLanguage(), 3u);
    UiLanguageRestore();
    EXPECT_EQ(UiLanguageGetEffective(0), LANGUAGE_ENGLISH);
    EXPECT_EQ(m_languageChanges, (Changes{{3, 1}, {0, 1}}));

    // English text on an English system: nothing to switch to; restoring without a switch is quiet.
    SetSystemLanguage("en_US.UTF-8");
    m_languageChanges.clear();
    UiLanguageSwitchTemporary();
    UiLanguageRestore();
    EXPECT_TRUE(m_languageChanges.empty());
    EXPECT_EQ(UiLanguageGetEffective(0), LANGUAGE_ENGLISH);
}

TEST_F(UiLanguageTest, TemporaryLanguagesEndWithApplyOrRestoreOnlyWhileTheCurrentIsUsable) {
    SetSystemLanguage("de_DE.UTF-8");
    ASSERT_TRUE(UiLanguageSet(LANGUAGE_ENGLISH, 0, nullptr));

    // The store's alternate: German over English; asked again it stays (primary equals alternate).
    UiLanguageUseAlternate();
    EXPECT_EQ(UiLanguageGetEffective(0), LANGUAGE_GERMAN);
    UiLanguageUseAlternate();
    EXPECT_EQ(UiLanguageGetEffective(0), LANGUAGE_GERMAN);

    // Applying a language drops the temporary one of that use.
    UiLanguageApply(LANGUAGE_ITALIAN, 0);
    EXPECT_EQ(UiLanguageGetEffective(0), LANGUAGE_ITALIAN);

    // An unusable target is no switch; a switch to what shows is none either.
    UiLanguageSwitch(LANGUAGE_CHS, LANGUAGE_CHS, 0);
    UiLanguageSwitch(LANGUAGE_ITALIAN, LANGUAGE_ITALIAN, 0);
    EXPECT_EQ(UiLanguageGetEffective(0), LANGUAGE_ITALIAN);

    // Audio switches keep away from the text system.
    ASSERT_TRUE(UiLanguageSet(LANGUAGE_FRENCH, 1, nullptr));
    UiLanguageSwitch(LANGUAGE_SPANISH, LANGUAGE_ENGLISH, 1);
    EXPECT_EQ(UiLanguageGetEffective(1), LANGUAGE_SPANISH);
    UiLanguageSwitch(LANGUAGE_SPANISH, LANGUAGE_ENGLISH, 1);
    EXPECT_EQ(UiLanguageGetEffective(1), LANGUAGE_ENGLISH);
    EXPECT_EQ(TextGetLanguage(), LANGUAGE_ITALIAN);

    // An account of territory 5 may not use the current languages: their temporary ones stay.
    UiLanguageSwitchTemporary();
    EXPECT_EQ(UiLanguageGetEffective(0), LANGUAGE_ENGLISH);
    SetAccount(5, FALSE);
    UiLanguageRestore();
    EXPECT_EQ(UiLanguageGetEffective(0), LANGUAGE_ENGLISH);
    EXPECT_EQ(UiLanguageGetEffective(1), LANGUAGE_ENGLISH);
    SetAccount(0, FALSE);
    UiLanguageRestore();
    EXPECT_EQ(UiLanguageGetEffective(0), LANGUAGE_ITALIAN);
    EXPECT_EQ(UiLanguageGetEffective(1), LANGUAGE_FRENCH);
}

TEST_F(UiLanguageTest, OwnInvariantsAreFatal) {
    using testing::ExitedWithCode;
    EXPECT_EXIT(UiLanguageGet(2), ExitedWithCode(1), "\\(unsigned\\)use < LANGUAGE_USES");
    EXPECT_EXIT(UiLanguageApply(LANGUAGE(18), 0), ExitedWithCode(1), "ValidateLanguage\\(language\\)");
    EXPECT_EXIT(UiLanguageSwitch(LANGUAGE(-1), LANGUAGE_ENGLISH, 0), ExitedWithCode(1),
                "ValidateLanguage\\(primaryLanguage\\)");
    EXPECT_EXIT(UiLanguageSwitch(LANGUAGE_ENGLISH, LANGUAGES, 0), ExitedWithCode(1),
                "ValidateLanguage\\(alternateLanguage\\)");
    EXPECT_TRUE(UiLanguageIsRestricted(LANGUAGE_CHS));
    EXPECT_FALSE(UiLanguageIsRestricted(LANGUAGE_CHT));
}

}  // namespace
