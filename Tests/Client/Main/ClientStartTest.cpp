// Client start-up inside the process: the start-up block, the first event's order over the
// recording seams (their log lines), the application-active state and the install check.
#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Base/Os/Input/OsInput.h"
#include "Base/Os/Install/Install.h"
#include "Base/Os/OsReg.h"
#include "Base/Os/OsStr.h"
#include "Client/Main/MainInst.h"
#include "Client/Main/Program.h"
#include "Engine/Event/EvtOs.h"
#include "Tests/Client/Pref/PrefFixture.h"

namespace {

const u32 kFlagsReset[] = {PARAM_NOSOUND, PARAM_MUTE,    PARAM_DSOUND,   PARAM_SNDASIO, PARAM_SNDWINMM,
                           PARAM_SNDFASTBUF, PARAM_LODFULL, PARAM_UNINSTALL, PARAM_IMAGE};

SDL_Event Key(bool down, SDL_Scancode sc) {
    SDL_Event e = {};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = sc;
    return e;
}

SDL_Event Window(u8 event) {
    SDL_Event e = {};
    e.type = SDL_WINDOWEVENT;
    e.window.event = event;
    return e;
}

class ClientStart : public PrefFixture {
protected:
    void SetUp() override {
        setenv("XDG_CONFIG_HOME", m_home.File("config").c_str(), 1);
        setenv("XDG_DATA_HOME", m_home.File("data").c_str(), 1);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        PrefFixture::SetUp();
        ResetParams();
        ProgramResetForTest();
        MainInstResetForTest();
        InstallResetForTest();
        MainInstInitialize();
        OsInputResetForTest();
        EventOsResetForTest();
        PrefInitialize();
    }
    void TearDown() override {
        ResetParams();
        ProgramResetForTest();
        MainInstResetForTest();
        InstallResetForTest();
        OsInputResetForTest();
        EventOsResetForTest();
        PrefFixture::TearDown();
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_DATA_HOME");
    }
    static void ResetParams() {
        for (u32 flag : kFlagsReset)
            ParamSetFlag(flag, 0);
        for (u32 string : {PARAM_CHARACTER, PARAM_EMAIL, PARAM_PASSWORD})
            ParamSetString(string, u"");
        ParamSetValueForTest(PARAM_FPS, 0);
    }
    // Runs the first event on the fixture's context; returns the seams' calls in order.
    std::vector<std::string> FirstEvent() {
        LoginDefaults block;
        MainCliGetLoginDefaults(&block);
        std::vector<u8> payload(sizeof(EventStartRecord) + sizeof(block));
        EventStartRecord start = {0, 0, sizeof(block)};
        memcpy(payload.data(), &start, sizeof(start));
        memcpy(payload.data() + sizeof(start), &block, sizeof(block));
        BOOL stop = FALSE;
        EventHdr hdr = {EVENT_FLAG_LIVE, EVENT_START, (u32)payload.size(), &stop, nullptr};
        CTestLog log;
        ClientOnFirstEvent(&hdr, payload.data());
        return Calls(log.Take());
    }
    // Only the seams' lines "Name(...)".
    static std::vector<std::string> Calls(const std::vector<std::string> &lines) {
        std::vector<std::string> out;
        for (const std::string &line : lines)
            if (!line.empty() && line.back() == ')' && line.find(' ') > line.find('('))
                out.push_back(line);
        return out;
    }
    static std::vector<std::string> Matching(const std::vector<std::string> &calls, const char *prefix) {
        std::vector<std::string> out;
        for (const std::string &call : calls)
            if (call.rfind(prefix, 0) == 0)
                out.push_back(call);
        return out;
    }
    void Deliver(std::initializer_list<SDL_Event> events) {
        for (const SDL_Event &e : events)
            OsInputFeedEvent(&e);
        EventPumpOsInput(&m_event->queue);
        EventProcessQueue(m_event);
    }

    CTestDir m_home;
};

}  // namespace

TEST_F(ClientStart, FirstEventStartsTheModulesInOrder) {
    ParamSetFlag(PARAM_LODFULL, 1);
    std::vector<std::string> calls = FirstEvent();
    // Never installed: the update installs.
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "ModelSetBuildOption(1)", "DownloadRunUpdate(1, 0, 0, 0, 0)", "CompositeDataLoad()",
                         "VcInitialize(6112)", "UiStartup()", "SndLoadCategories(175192)",
                         "SndLoadEnvironments(175191)", "SndInitialize(0)", "UiCreateRootFrame()",
                         "ModelSetMaxLod(1)", "ModelSetHighDetail(1)", "DownloadCloseSplash()"}));
    EXPECT_EQ(EventGetMaxFrameRate(), 60u);

    // The quit shuts the modules down in its fixed order, the local preferences first.
    CTestLog log;
    ClientOnQuit(nullptr, nullptr);
    EXPECT_EQ(Calls(log.Take()),
              (std::vector<std::string>{"UiShutdown()", "AgentClearAll(1)", "VcShutdown()", "CompositeShutdown()",
                                        "ModelShutdown()", "SndShutdown()"}));
    EXPECT_NE(LocalFile(), u"");
}

TEST_F(ClientStart, SoundOptionsFirstMatchWins) {
    const std::string fastBuffer = "SndSetVariable(" + std::to_string(0x636FFF0Fu) + ", 1)";
    const std::string asio = "SndSetVariable(" + std::to_string(0x30027BEAu) + ", 1)";
    struct Case {
        std::vector<u32> flags;
        std::vector<std::string> expected;
    } cases[] = {
        {{PARAM_NOSOUND, PARAM_DSOUND}, {"SndSetDeviceType(4)"}},
        {{PARAM_MUTE, PARAM_DSOUND, PARAM_SNDFASTBUF}, {"SndSetDeviceType(3)"}},
        {{PARAM_DSOUND}, {"SndSetDeviceType(2)"}},
        {{PARAM_SNDASIO, PARAM_SNDFASTBUF}, {asio, "SndSetDeviceType(1)"}},
        {{PARAM_SNDFASTBUF}, {fastBuffer}},  // the device stays the preferences' choice
        {{}, {}},
    };
    for (const Case &c : cases) {
        TearDown();
        SetUp();
        for (u32 flag : c.flags)
            ParamSetFlag(flag, 1);
        std::vector<std::string> calls = FirstEvent();
        std::vector<std::string> sound = Matching(calls, "SndSet");
        EXPECT_EQ(sound, c.expected) << c.flags.size();
    }
}

TEST_F(ClientStart, StartupBlockFromParametersAndPreferences) {
    LoginDefaults block;
    PrefSetString(PREF_STRING_EMAIL, u"pref@example.com");
    PrefSetString(PREF_STRING_SECURITY_CHARACTER_NAME, u"Stored Name");
    MainCliGetLoginDefaults(&block);
    EXPECT_EQ(std::u16string(block.email), u"pref@example.com");
    EXPECT_EQ(std::u16string(block.securityCharacterName), u"Stored Name");
    EXPECT_EQ(std::u16string(block.password), u"");
    EXPECT_EQ(block.volMaster, PrefGetValue(PREF_VALUE_VOL_MASTER));
    EXPECT_EQ(block.soundQuality, PrefGetValue(PREF_VALUE_SOUND_QUALITY));
    EXPECT_FALSE(block.safeDisplayMode);

    // Parameters come first; a character name of 25 units is cut to 19.
    ParamSetString(PARAM_EMAIL, u"param@example.com");
    ParamSetString(PARAM_CHARACTER, u"Abcdefghijklmnopqrstuvwxy");
    ParamSetString(PARAM_PASSWORD, u"secret");
    MainCliGetLoginDefaults(&block);
    EXPECT_EQ(std::u16string(block.email), u"param@example.com");
    EXPECT_EQ(std::u16string(block.securityCharacterName), u"Abcdefghijklmnopqrs");
    EXPECT_EQ(std::u16string(block.password), u"secret");
    ParamWipeString(PARAM_PASSWORD);
    for (unsigned i = 0; i < PARAM_STRING_CHARS; ++i)
        ASSERT_EQ(ParamGetString(PARAM_PASSWORD)[i], 0) << i;
}

TEST_F(ClientStart, AltCtrlShiftHeldSetSafeDisplayMode) {
    LoginDefaults block;
    for (const SDL_Event &e : {Key(true, SDL_SCANCODE_LALT), Key(true, SDL_SCANCODE_LCTRL)})
        OsInputFeedEvent(&e);
    MainCliGetLoginDefaults(&block);
    EXPECT_FALSE(block.safeDisplayMode);
    SDL_Event shift = Key(true, SDL_SCANCODE_RSHIFT);
    OsInputFeedEvent(&shift);
    MainCliGetLoginDefaults(&block);
    EXPECT_TRUE(block.safeDisplayMode);
}

TEST_F(ClientStart, FocusMovesTheFrameRateCap) {
    ParamSetValueForTest(PARAM_FPS, 120);
    FirstEvent();
    EXPECT_EQ(EventGetMaxFrameRate(), 60u);
    // The activation event is ignored without a full-screen device; the focus gain lifts the cap.
    Deliver({Window(SDL_WINDOWEVENT_FOCUS_GAINED)});
    EXPECT_EQ(EventGetMaxFrameRate(), 120u);
    ClientOnFrameBegin(nullptr, nullptr);
    EXPECT_EQ(EventGetMaxFrameRate(), 120u);
    Deliver({Window(SDL_WINDOWEVENT_FOCUS_LOST)});
    ClientOnFrameBegin(nullptr, nullptr);
    EXPECT_EQ(EventGetMaxFrameRate(), 60u);

    // Without the option the frame-rate preference decides: none, 30, 60, and 60 for the display's
    // refresh rate when there is no device; the option 10 gives the floor.
    ParamSetValueForTest(PARAM_FPS, 0);
    const u32 expected[] = {180, 30, 60, 60};
    for (i32 limit = 0; limit < 4; ++limit) {
        PrefSetEnum(PREF_ENUM_FPS_LIMIT, limit);
        ClientSetActive(1);
        EXPECT_EQ(EventGetMaxFrameRate(), expected[limit]) << limit;
        ClientSetActive(0);
        EXPECT_EQ(EventGetMaxFrameRate(), limit == 1 ? 30u : 60u) << limit;
    }
    ParamSetValueForTest(PARAM_FPS, 10);
    ClientSetActive(1);
    EXPECT_EQ(EventGetMaxFrameRate(), 15u);
}

TEST_F(ClientStart, InstallCheck) {
    // Never installed: go on, not the installed copy.
    EXPECT_TRUE(MainInstCheck(0));
    EXPECT_FALSE(MainInstIsInstalled());

    char16_t exe[OS_MAX_PATH];
    ASSERT_TRUE(GetExeName(exe, OS_MAX_PATH));
    auto setInstalled = [](const char16_t *path) {
        HKEY key = OsRegCreateKey(HKEY_CURRENT_USER, u"Software\\Marrowin\\Veyrmont", KEY_ALL_ACCESS);
        ASSERT_NE(key, nullptr);
        OsRegSetString(key, u"Path", path);
        OsRegCloseKey(key);
    };
    // Run from the installed path: the installed copy.
    setInstalled(exe);
    EXPECT_TRUE(MainInstCheck(0));
    EXPECT_TRUE(MainInstIsInstalled());

    // Installed elsewhere, no archive beside this copy: the splash, whose seam answers "closed",
    // ends the start. Uninstall always reaches the splash.
    MainInstResetForTest();
    std::u16string elsewhere = TestU16(m_home.File("game/Vy"));
    setInstalled(elsewhere.c_str());
    CTestLog log;
    EXPECT_FALSE(MainInstCheck(0));
    ParamSetFlag(PARAM_UNINSTALL, 1);
    setInstalled(exe);
    EXPECT_FALSE(MainInstCheck(0));
    std::vector<std::string> lines = log.Take();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "DownloadRunSplashModal(0, 0)"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "DownloadRunSplashModal(1, 0)"), 1);
    EXPECT_FALSE(MainInstIsInstalled());
}
