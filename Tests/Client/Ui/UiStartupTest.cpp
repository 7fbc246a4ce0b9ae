// The interface's start-up and shutdown on the start-up's own device: the order of its steps as
// the stand-ins and the sound layer log them, what the engine modules receive from the block, the
// kept block and its password, the display-mode choice, the context and the program-wide objects.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Base/Os/Install/Install.h"
#include "Base/Services/TokenTable.h"
#include "Client/AgentView/AvApi.h"
#include "Client/Main/MainInst.h"
#include "Client/Ui/Game/GmCam.h"
#include "Client/Ui/Game/GmContext.h"
#include "Client/Ui/Seams/UiSeam.h"
#include "Client/Ui/Shared/UiLanguage.h"
#include "Client/Ui/Shared/UiShared.h"
#include "Client/Const/Const.h"
#include "Client/Ui/UiContext.h"
#include "Client/Ui/UiProgramObjects.h"
#include "Client/Ui/UiScreen.h"
#include "Client/Ui/UiStartup.h"
#include "Engine/Event/EvtGr.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapInt.h"
#include "Engine/Services/PostProc/PostProc.h"
#include "Engine/Sound/Snd.h"
#include "Tests/Client/Pref/PrefFixture.h"

namespace {

// Starts and stops the interface with temporary preference and data folders and compares the
// logged steps and the resulting state with exact expectations. SetUp prepares the installation
// and the preferences, a test then fills m_block, and Start passes a copy to UiStartup; m_started
// tells Stop whether a shutdown is due. Taking a log empties it, so tests take it just before the
// action they judge. Later tests cover the context alone and objects that need no start. Put
// copies a text with its terminator into a fixed array and fails the test when it does not fit.
void Put(char16_t *out, size_t units, const char16_t *text) {
    std::u16string s(text);
    ASSERT_LT(s.size(), units);
    std::copy(s.begin(), s.end(), out);
    out[s.size()] = 0;
}

class UiStartupTest : public PrefFixture {
protected:
    void SetUp() override {
        // Both homes are redirected before the base SetUp and PrefInitialize run, so that
        // preferences are looked up in the temporary directory.
        mkdir(m_home.File("config").c_str(), 0700);
        setenv("XDG_CONFIG_HOME", m_home.File("config").c_str(), 1);
        setenv("XDG_DATA_HOME", m_home.File("data").c_str(), 1);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        PrefFixture::SetUp();
        // The languages read the installation's territory.
        InstallResetForTest();
        MainInstInitialize();
        PrefInitialize();
        UiStartupResetForTest();
        UiLanguageResetForTest();
        // The start-up's device is known: no card warning.
        PrefSetValue(PREF_VALUE_LAST_DEVICE, 0);
        // Lines logged during the set-up are thrown away here, so a test sees those of its own
        // actions.
        SndTakeLog();
        UiSeamTakeCalls();
        // Restart runs SetUp again on the same object, so the block has to be emptied by hand.
        m_block = {};
    }
    void TearDown() override {
        // The interface is stopped first, while the instance and preferences it was started with
        // still exist.
        Stop();
        UiStartupResetForTest();
        MainInstResetForTest();
        InstallResetForTest();
        PrefFixture::TearDown();
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_DATA_HOME");
    }
    // UiStartup wipes the password in the block it receives, so it gets a copy and m_block stays
    // as the test filled it. The flag is set before the call, so even a failed start is followed
    // by a shutdown.
    BOOL Start() {
        LoginDefaults copy = m_block;
        m_started = true;
        return UiStartup(nullptr, &copy);
    }
    // A process starts the interface once: each further start gets a fresh context.
    void Restart() {
        // The whole fixture is run down and set up again, which also empties m_block; a test
        // therefore fills the block and sets preferences after this call, not before.
        TearDown();
        SetUp();
    }
    // Clearing the flag makes a second call do nothing. UiShutdown leaves the event layer's device
    // in place, so it is released afterwards, if there is one.
    void Stop() {
        if (!m_started)
            return;
        m_started = false;
        UiShutdown();
        if (EventGetGrDevice())
            EventReleaseGrDevice();
    }

    CTestDir m_home;
    LoginDefaults m_block;
    bool m_started = false;
};

// The seam and start-up lines of the debug log, in order.
std::vector<std::string> Steps(const std::vector<std::string> &lines) {
    // Prefixes are enough here: "Atn" lets through both AtnContextCreate() and
    // AtnContextDestroy(). Lines that match none are dropped, so logging by other modules does not
    // upset the exact comparisons.
    static const char *const kPrefixes[] = {"UiStartup", "UiShutdown", "GmContext", "GmApi", "Atn", "Guild",
                                            "ObContext", "GmHelp"};
    std::vector<std::string> out;
    for (const std::string &line : lines)
        for (const char *prefix : kPrefixes)
            if (line.rfind(prefix, 0) == 0) {
                out.push_back(line);
                // Without this a line that fits two prefixes would be listed twice.
                break;
            }
    return out;
}

TEST_F(UiStartupTest, StartsAndStopsInOrderHandingTheBlockOn) {
    m_block.soundEax = TRUE;
    m_block.soundOptimizeStereo = TRUE;
    m_block.postProcess = TRUE;
    m_block.soundGlobalFocus = TRUE;
    m_block.reflections = 2;
    m_block.shadowQuality = 3;
    m_block.terrainQuality = 1;
    m_block.textureLod = 2;
    m_block.noLod = 5;  // any non-zero value is one
    // The six volumes are all different, so a value sent to the wrong sound channel would show.
    m_block.volMaster = 80;
    m_block.volMusic = 40;
    m_block.volBackground = 30;
    m_block.volDialog = 50;
    m_block.volEffect = 70;
    m_block.volUi = 20;
    m_block.soundQuality = 3;
    Put(m_block.email, 256, u"player@example.com");
    PrefSetValue(PREF_VALUE_CAMERA_FOV, 65);
    PrefSetValue(PREF_VALUE_CAMERA_ROTATION_SPEED, 150);

    CTestLog log;
    ASSERT_TRUE(Start());
    // The context and its in-game parts come first, the camera with the settings after the device.
    EXPECT_EQ(Steps(log.Take()),
              (std::vector<std::string>{"UiStartup()", "AtnContextCreate()", "GuildContextCreate()",
                                        "ObContextCreate()", "GmHelpGuideCreate()"}));
    ASSERT_TRUE(UiContextExists());
    EXPECT_EQ(UiContextGet()->game, GmContextGet());
    // The preference is in degrees and the camera keeps radians: 65 becomes about 1.134.
    EXPECT_FLOAT_EQ(CamGetSettings()->fov, 65 * 3.14159265f / 180);
    std::vector<std::string> sound = SndTakeLog();
    ASSERT_FALSE(sound.empty());
    EXPECT_EQ(sound[0].rfind("SndSetWindow(0x", 0), 0u) << sound[0];
    // The first line holds a window address that changes from run to run, so only its start is
    // checked and it is removed before the exact comparison.
    sound.erase(sound.begin());
    // Volumes go in as percentages and come out as fractions, so volMusic 40 is logged as 0.4 on
    // channel 3. The order of the lines is part of the check.
    EXPECT_EQ(sound, (std::vector<std::string>{"SndSetMasterScale(0.8)", "SndSetVolume(3, 0.4)",
                                               "SndSetVolume(0, 0.3)", "SndSetVolume(1, 0.7)",
                                               "SndSetVolume(4, 0.5)", "SndSetVolume(2, 0.2)", "SndSetQuality(3)",
                                               "SndSetOptimizeStereo(1)", "SndSetHardware3d(0)", "SndSetEax(1)",
                                               "SndSetGlobalFocus(1)"}));
    EXPECT_EQ(MapGetPref(MAP_PREF_REFLECTIONS), 2u);
    // The map's texture quality comes from terrainQuality. The block's textureLod goes to the
    // device instead, as the texture detail of both display modes.
    EXPECT_EQ(MapGetPref(MAP_PREF_TEX_QUALITY), 1u);
    EXPECT_EQ(MapPrefGet(MAP_PREF_HIGH_DETAIL), 1u);
    EXPECT_EQ(AvGetShadowPref(0), 3u);
    for (u32 mode : {u32(GR_MODE_WINDOWED), u32(GR_MODE_FULLSCREEN)})
        EXPECT_EQ(GrDeviceGetModeMetric(nullptr, mode, GR_METRIC_TEXTURE_DETAIL), 2u) << mode;
    EXPECT_TRUE(FrameIsStarted());
    EXPECT_TRUE(FrameIsUiShown());
    EXPECT_EQ(FrameTextStyleFind(u"header2"), 8);
    u32 remap[FRAME_KEYS];
    // With no key changes in the preferences, the frame system must hold the default table entry
    // for entry.
    FrameKeyGetRemapTable(FRAME_KEYS, remap);
    EXPECT_TRUE(std::equal(remap, remap + FRAME_KEYS, ConstKeyGetDefaultRemap()));
    EXPECT_EQ(std::u16string(UiGetStartupBlock()->email), u"player@example.com");
    EXPECT_EQ(UiGetStartupBlock()->volMusic, 40u);
    ASSERT_TRUE(UiContextExists());
    EXPECT_EQ(UiContextGet()->playStartMinutes, TimeGetMinutes());

    // The sound lines of the start are dropped, so that the next take shows what creating the root
    // frame adds.
    SndTakeLog();
    UiCreateRootFrame();
    EXPECT_NE(FrameGetChild(FrameGetRoot(), 0), 0u);
    // The pre-game scene silences what played and starts its ambience.
    const std::vector<std::string> sounds = SndTakeLog();
    ASSERT_EQ(sounds.size(), 2u);
    EXPECT_EQ(sounds[0], "SndStopAll(500)");
    EXPECT_EQ(sounds[1].rfind("SndPlay(", 0), 0u);
    EXPECT_NE(sounds[1].find(", 0x41)"), std::string::npos);

    // This test shuts down by itself, so the flag is cleared to keep TearDown from doing it a
    // second time.
    m_started = false;
    UiShutdown();
    // The "Game" frame goes with the frame system and lets its skill icons go.
    EXPECT_EQ(Steps(log.Take()),
              (std::vector<std::string>{"UiShutdown()", "AtnContextDestroy()", "GuildContextDestroy()",
                                        "GmHelpGuideDestroy()", "ObContextDestroy()"}));
    // The sound layer is given a null window, which the C library prints as "(nil)".
    EXPECT_EQ(SndTakeLog(), (std::vector<std::string>{"SndSetWindow((nil))"}));
    EXPECT_FALSE(FrameIsStarted());
    EXPECT_FALSE(UiContextExists());
    EXPECT_FALSE(PostProcIsEnabled());
    // Stop will return early, so its release of the device has to be done here.
    EventReleaseGrDevice();
    // Shutting down again, or after a start that failed, finds nothing to release.
    UiShutdown();
    EXPECT_FALSE(UiContextExists());
}

TEST_F(UiStartupTest, NoUiHidesTheInterface) {
    ParamSetFlag(PARAM_NOUI, 1);
    ASSERT_TRUE(Start());
    // The flag matters during the start alone, so clearing it before the check leaves the
    // interface hidden and keeps it from later tests.
    ParamSetFlag(PARAM_NOUI, 0);
    EXPECT_FALSE(FrameIsUiShown());
}

// The kept copy holds the password only while an auto-login may still hand it on; the block
// passed in loses it at once, and it is never logged.
TEST_F(UiStartupTest, ThePasswordIsKeptOnlyForTheAutoLogin) {
    // The password is kept only when both an address and a character name are present; the second
    // and third rows each lack one of them.
    const struct {
        const char16_t *email, *character;
        bool kept;
    } cases[] = {
        {u"a@example.com", u"Hero Name", true},
        {u"a@example.com", u"", false},
        {u"", u"Hero Name", false},
    };
    for (const auto &c : cases) {
        Restart();
        Put(m_block.email, 256, c.email);
        Put(m_block.securityCharacterName, 20, c.character);
        Put(m_block.password, 256, u"hunter22");
        // The test calls UiStartup directly, because Start would hide the passed block in a local
        // copy and its wiped password could not be inspected.
        LoginDefaults passed = m_block;
        CTestLog log;
        // Start is bypassed, so the flag has to be set here for the shutdown to happen.
        m_started = true;
        ASSERT_TRUE(UiStartup(nullptr, &passed));
        // Every unit is checked, since a zero in the first place alone would make the text look
        // empty while the rest stayed in memory.
        EXPECT_TRUE(std::all_of(std::begin(passed.password), std::end(passed.password), [](char16_t u) { return !u; }));
        EXPECT_EQ(std::u16string(UiGetStartupBlock()->password), c.kept ? u"hunter22" : u"") << c.kept;
        UiStartupForgetPassword();
        const LoginDefaults *kept = UiGetStartupBlock();
        EXPECT_TRUE(std::all_of(std::begin(kept->password), std::end(kept->password), [](char16_t u) { return !u; }));
        // Forgetting the password must leave the other fields of the kept block alone.
        EXPECT_EQ(std::u16string(kept->email), c.email);
        for (const std::string &line : log.Take())
            EXPECT_EQ(line.find("hunter22"), std::string::npos) << line;
    }
}

// Full screen: the preferred size when the adapter offers it, else, and whenever the safe-mode
// keys were held, 800 x 600 at the default rate.
TEST_F(UiStartupTest, DisplayModeAndTheOneTimeBorderlessMove) {
    u32 width = 0, height = 0, bits = 0, refresh = 0, offeredX = 0, offeredY = 0;
    // The modes are walked until the query fails. The first 24-bit one whose width is not 800 is
    // taken, so a result of 800 later can only mean the fallback.
    for (u32 i = 0; GrDeviceQueryMode(0, 0, i, &width, &height, &bits, &refresh); ++i)
        if (bits == 24 && width != 800 && !offeredX) {
            offeredX = width;
            offeredY = height;
        }
    ASSERT_NE(offeredX, 0u) << "the start-up's device offers a mode besides 800 x 600";
    const struct {
        // The second row asks for a size that is on offer and still gets 800 x 600, because the
        // safe mode wins over the preference.
        u32 x, y;
        BOOL safe;
        u32 wantX, wantY;
    } cases[] = {
        {offeredX, offeredY, FALSE, offeredX, offeredY},
        {offeredX, offeredY, TRUE, 800, 600},
        {1234, 567, FALSE, 800, 600},  // not offered
    };
    for (const auto &c : cases) {
        Restart();
        PrefSetFlag(PREF_FLAG_WINDOWED, 0);
        PrefSetValue(PREF_VALUE_SCREEN_SIZE_X, c.x);
        PrefSetValue(PREF_VALUE_SCREEN_SIZE_Y, c.y);
        // A rate of 75 is asked for, so the 0 expected after a fallback shows that the preferred
        // rate was dropped along with the size.
        PrefSetValue(PREF_VALUE_REFRESH, 75);
        m_block.safeDisplayMode = c.safe;
        ASSERT_TRUE(Start());
        EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_WIDTH), c.wantX) << c.x << c.safe;
        EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_HEIGHT), c.wantY) << c.x << c.safe;
        if (c.safe || c.wantX == 800) {
            EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_REFRESH_RATE), 0u);
        }
    }

    // An older preference file's "WindowedFullscreen" becomes borderless 2 once.
    Restart();
    PrefSetFlag(PREF_FLAG_WINDOWED, 1);
    PrefSetFlag(PREF_FLAG_WINDOWED_FULLSCREEN, 1);
    PrefSetValue(PREF_VALUE_SCREEN_BORDERLESS, 0);
    ASSERT_TRUE(Start());
    // The old flag is cleared as its meaning moves into the number, so the next start finds
    // nothing to convert.
    EXPECT_EQ(PrefGetValue(PREF_VALUE_SCREEN_BORDERLESS), 2u);
    EXPECT_FALSE(PrefGetFlag(PREF_FLAG_WINDOWED_FULLSCREEN));
    EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_BORDERLESS), 2u);
    Restart();
    PrefSetFlag(PREF_FLAG_WINDOWED, 1);
    // The old flag is not set this time, so the start has no reason to touch the value.
    PrefSetValue(PREF_VALUE_SCREEN_BORDERLESS, 1);  // the player's later choice stays
    ASSERT_TRUE(Start());
    EXPECT_EQ(PrefGetValue(PREF_VALUE_SCREEN_BORDERLESS), 1u);
}

TEST_F(UiStartupTest, AnotherAccountResetsTheContext) {
    // The context is made without a start, so m_started stays false and the test destroys the
    // context itself.
    UiContextCreate();
    const u32 minutes = TimeGetMinutes();
    UiContext *context = UiContextGet();
    EXPECT_EQ(context->playStartMinutes, minutes);
    EXPECT_EQ(context->lastPlayTimeNoticeMinutes, minutes);
    ASSERT_NE(context->game, nullptr);
    const u32 counts[UI_DISTRICT_COUNT_LANGUAGES] = {1};
    UiSeamTakeCalls();

    // {key, whether it is another account than the last}
    const struct {
        // The last key differs from the one before in its fourth word alone, so a comparison that
        // skipped a word would miss the change.
        u32 key[4];
        bool changes;
    } steps[] = {
        {{0, 0, 0, 0}, false},  // the zero key of no account yet
        {{1, 2, 3, 4}, true},
        {{1, 2, 3, 4}, false},
        {{1, 2, 3, 5}, true},
    };
    for (const auto &s : steps) {
        // Three minutes pass in each round, so a start time that was set again differs from the
        // one noted before the call.
        TimeAdvanceContextClock(3 * 60 * 1000);
        // Fresh counts are stored in each round; finding none afterwards proves that the change of
        // account threw them away.
        UiDistrictCountsSet(7, 0, UI_DISTRICT_COUNTS_FRESH, counts);
        const u32 before = context->playStartMinutes;
        UiContextSetAccount(s.key);
        const std::vector<std::string> calls = UiSeamTakeCalls();
        // One reset is expected for a new account and none for the same one.
        EXPECT_EQ(unsigned(std::count(calls.begin(), calls.end(), "AtnContextReset()")), unsigned(s.changes))
            << &s - steps;
        EXPECT_EQ(UiDistrictCountsQueryState(7, 0) == UI_DISTRICT_COUNTS_NONE, s.changes) << &s - steps;
        EXPECT_EQ(context->playStartMinutes, s.changes ? TimeGetMinutes() : before) << &s - steps;
        EXPECT_EQ(context->lastPlayTimeNoticeMinutes, context->playStartMinutes);
        // The key is compared in both cases, since the context must hold the current account
        // whether or not it was reset.
        EXPECT_TRUE(std::equal(s.key, s.key + 4, context->accountKey));
    }
    UiContextDestroy();
    // The person data is the last thing released with the context.
    EXPECT_EQ(UiSeamTakeCalls().back(), "GmPersonDestroy()");
    EXPECT_FALSE(UiContextExists());
}

TEST_F(UiStartupTest, ContextMisuseIsFatal) {
    // Each statement runs in a child process, so the context created in the second one never
    // reaches this process. The messages name the broken condition: no context when one is asked
    // for, or one already there when another is made.
    EXPECT_EXIT(UiContextGet(), ::testing::ExitedWithCode(1), "s_context");
    EXPECT_EXIT(
        {
            UiContextCreate();
            UiContextCreate();
        },
        ::testing::ExitedWithCode(1), "!s_context");
}

// There is no fixture and no start here, so the objects must have their values from static
// initialisation.
TEST(UiProgramObjects, ExistBeforeTheProgramRuns) {
    const UiTravelDest *dest = UiGameGetDestination();
    EXPECT_TRUE(std::all_of(dest->serverKey, dest->serverKey + 4, [](u32 w) { return !w; }));
    EXPECT_EQ(dest->district, 0u);
    // Language, map and territory begin with values other than zero, so a destination that was
    // merely zero-filled would fail.
    EXPECT_EQ(dest->language, -1);
    EXPECT_EQ(dest->map, 877u);
    EXPECT_EQ(dest->territory, -3);
    EXPECT_EQ(dest->kind, UI_TRAVEL_NONE);

    EXPECT_EQ(ActControlTableGetStyle("BtnCancel"), 0xBFF000u);
    EXPECT_EQ(ActControlTableGetStyle("BtnPrev"), 0x400FFFu);
    EXPECT_EQ(ActControlTableGetStyle("Border"), 0x3F8000u);
    EXPECT_EQ(ActControlTableGetStyle("BtnNext"), 0u);

    // Any case; the bits as the message of the day combines them.
    const struct {
        // Each token stands for a single bit: the languages shown lie between 1 << 0 and 1 << 10,
        // the places between 1 << 16 and 1 << 22. They can therefore be combined in one number
        // without overlapping.
        const char16_t *token;
        unsigned bit;
    } tokens[] = {{u"LangEnglish", 1},   {u"langcht", 64},       {u"LANGCHS", 128},     {u"LangRussian", 1024},
                  {u"LocAmerica", 65536}, {u"LocKorea", 131072}, {u"LocEurope", 262144}, {u"LocCHT", 524288},
                  {u"LocJPN", 1048576},  {u"LocCHS", 2097152},   {u"LocCHN", 4194304}};
    const CTokenTable *table = ActMotdTokensGet();
    for (const auto &t : tokens) {
        // The variable starts at 0 in each round, so a failed lookup cannot pass with the bit of
        // the token before.
        unsigned id = 0;
        EXPECT_TRUE(table->Find(t.token, &id));
        EXPECT_EQ(id, t.bit);
    }
    unsigned id = 0;
    EXPECT_FALSE(table->Find(u"LangKlingon", &id));
}

}  // namespace
