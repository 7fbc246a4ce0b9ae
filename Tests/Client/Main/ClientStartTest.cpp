// Client start-up inside the process: the start-up block, the first event's order over the
// recording seams (their log lines), the application-active state and the install check.
#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Base/Event/EvtContext.h"
#include "Base/Event/EvtOs.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlImpostor.h"
#include "Base/Os/Input/OsInput.h"
#include "Base/Os/Install/Install.h"
#include "Base/Os/OsPath.h"
#include "Base/Os/OsReg.h"
#include "Base/Os/OsStr.h"
#include "Base/Services/Url.h"
#include "Client/Composite/Data/CompositeData.h"
#include "Client/Net/Cli/VcNet.h"
#include "Client/Main/MainInst.h"
#include "Client/Main/Program.h"
#include "Client/Ui/UiStartup.h"
#include "Engine/Event/EvtGr.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Sound/Snd.h"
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
        mkdir(m_home.File("config").c_str(), 0700);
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
        // The first event loads the composite data: a file of no sets and no entries.
        PutCompositeData(std::string(1, '\0'));
    }
    void TearDown() override {
        VcShutdown();  // the first event starts the real network layer
        // and the interface on a device the event layer holds until its context ends
        UiShutdown();
        if (EventGetGrDevice())
            EventReleaseGrDevice();
        SndShutdown();  // the first event started sound and its decode thread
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
    static void PutCompositeData(const std::string &bytes) {
        HFile file = FileOpenArchiveFile(COMPOSITE_DATA_FILE_ID, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(file, nullptr);
        FileWrite(file, bytes.data(), (unsigned)bytes.size());
        HandleClose(file);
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
    // The modules' own start and stop lines, without the interface's calls inside its start.
    static std::vector<std::string> Modules(const std::vector<std::string> &calls) {
        std::vector<std::string> out;
        for (const std::string &call : calls)
            if (call == "UiStartup()" || call == "UiShutdown()" || call.rfind("Snd", 0) == 0)
                out.push_back(call);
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
    std::vector<std::string> calls = Modules(FirstEvent());
    // Download is not enabled here: the update step lets the start go on at once.
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "UiStartup()", "SndLoadCategories(175191)",
                         "SndLoadEnvironments(175192)", "SndInitialize(0)"}));
    // -lodfull: the finest detail everywhere, no impostors.
    EXPECT_TRUE(IModelMaxLod());
    EXPECT_TRUE(IModelHighDetail());
    EXPECT_EQ(EventGetMaxFrameRate(), 60u);
    // The interface's start drew up the frame system with the game's text styles and fonts.
    EXPECT_TRUE(FrameIsStarted());
    EXPECT_EQ(FrameTextStyleFind(u"header2"), 8);
    EXPECT_GT(FrameTextStyleGetHeight(0), 0);
    // and the root frame under the screen; impostor sheets where the device renders to textures
    EXPECT_NE(FrameGetChild(FrameGetRoot(), 0), 0u);
    EXPECT_EQ(ModelImpostorsAvailable(), (GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) & 0x100000) != 0);

    // The quit shuts the modules down in its fixed order, the local preferences first.
    PrefSetValue(PREF_VALUE_VOL_MUSIC, 40);
    CTestLog log;
    ClientOnQuit(nullptr, nullptr);
    EXPECT_EQ(Modules(Calls(log.Take())), (std::vector<std::string>{"UiShutdown()", "SndShutdown()"}));
    EXPECT_FALSE(FrameIsStarted());
    EXPECT_FALSE(ModelImpostorsAvailable());
    EXPECT_NE(LocalFile(), u"");
}

// A composite data file that is missing or does not parse stops the start with its message before
// the network and the interface; the broken file is gone, so the next start fetches it again.
TEST_F(ClientStart, CompositeDataThatFailsStopsTheStart) {
    const struct {
        const char *name;
        bool present;
        const char *message;
    } cases[] = {
        {"missing", false, "Failed to open composite data file"},
        {"corrupt", true, "Failed to parse composite data file (corrupt)"},  // one set, no lists
    };
    for (const auto &c : cases) {
        if (c.present)
            PutCompositeData("\x01");
        else
            FileArchiveDelete(nullptr, COMPOSITE_DATA_FILE_ID);
        CTestLog log;
        EXPECT_EQ(FirstEvent(), std::vector<std::string>()) << c.name;
        const std::vector<std::string> lines = log.Take();
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.message), lines.end()) << c.name;
        EXPECT_TRUE(EventIsQuitRequested()) << c.name;
        EXPECT_FALSE(FrameIsStarted()) << c.name;
        EXPECT_FALSE(FileExists(nullptr, COMPOSITE_DATA_FILE_ID, 0)) << c.name;
        EventResetForTest();
    }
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

TEST_F(ClientStart, VideoCardWarnings) {
    // One sequence of starts: vendor, device, whether the player is warned.
    const struct {
        u32 vendor, device;
        BOOL warns;
    } starts[] = {
        {0x1234, 7, TRUE},         // an unknown vendor warns once per new device
        {0x1234, 7, FALSE},
        {0x10DE, 0x2B, TRUE},      // a listed bad card warns at every start
        {0x10DE, 0x2B, TRUE},
        {0x10DE, 0x1000, FALSE},   // a known vendor's unlisted card never
        {0x8086, 0x7125, TRUE},    // a known vendor's listed card once
        {0x8086, 0x7125, FALSE},
        {0x1002, 0x4C5A, TRUE},    // range ends are inclusive
        {0x1002, 0x4C5B, FALSE},
        {0x1234, 7, TRUE},         // another device was seen in between
    };
    for (const auto &s : starts)
        EXPECT_EQ(UiVideoCardWarns(s.vendor, s.device), s.warns) << &s - starts;
    EXPECT_EQ(PrefGetValue(PREF_VALUE_LAST_DEVICE), 7u);

}

// The start-up's own device (ids 0, an unknown vendor) is new here: the player is asked whether to
// go on (the question answered by a window script).
TEST_F(ClientStart, AnUnsupportedCardAsksThePlayer) {
    CTestDir dir;
    UrlSetLanguage(0);  // as the client's start sets it
    const struct {
        const char *script;
        bool started;
    } cases[] = {{"key Return\n", true}, {"key Tab\nkey space\n", false}};
    for (const auto &c : cases) {
        PrefSetValue(PREF_VALUE_LAST_DEVICE, 5);
        const std::string script = dir.File("script.txt");
        TestWriteFile(script, c.script);
        setenv("VY_WINDOW_SCRIPT", script.c_str(), 1);
        const std::vector<std::string> calls = FirstEvent();
        unsetenv("VY_WINDOW_SCRIPT");
        EXPECT_EQ(FrameIsStarted(), c.started) << c.script;
        EXPECT_EQ(!Matching(calls, "SndInitialize").empty(), c.started) << c.script;
        EXPECT_EQ(PrefGetValue(PREF_VALUE_LAST_DEVICE), 0u);
        // The quit's shutdown also follows a start that failed.
        VcShutdown();
        UiShutdown();
        if (EventGetGrDevice())
            EventReleaseGrDevice();
    }
}

TEST_F(ClientStart, ADriverErrorTellsThePlayerAndQuits) {
    CTestDir dir;
    UrlSetLanguage(0);
    FirstEvent();
    const std::string script = dir.File("script.txt");
    TestWriteFile(script, "key Return\n");
    setenv("VY_WINDOW_SCRIPT", script.c_str(), 1);
    static bool s_quit;
    s_quit = false;
    const EventHandler onQuit = [](const EventHdr *, const void *) { s_quit = true; };
    EventRegisterHandler(EVENT_QUIT, onQuit, 0);
    OsMsg notice = {};
    notice.type = OS_MSG_GR_NOTICE;
    CTestLog log;
    EventPostOsMsg(&notice, &m_event->queue);
    EventProcessQueue(m_event);
    EventProcessQueue(m_event);
    EventUnregisterHandler(EVENT_QUIT, onQuit);
    unsetenv("VY_WINDOW_SCRIPT");
    const std::vector<std::string> lines = log.Take();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Driver internal error encountered."), lines.end());
    EXPECT_TRUE(s_quit);
}

TEST_F(ClientStart, FocusMovesTheFrameRateCap) {
    ParamSetValueForTest(PARAM_FPS, 120);
    PrefSetFlag(PREF_FLAG_VERTICAL_SYNC, 0);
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
    // refresh rate of the start-up's device; the option 10 gives the floor.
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
    ClientSetActive(0);

    // With vertical sync the loop is capped at the refresh rate, never uncapped: a display that
    // does not wait for its blank (a headless one) would let it spin.
    ParamSetValueForTest(PARAM_FPS, 0);
    GrDeviceSetModeMetric(nullptr, GrDeviceGetMode(nullptr), GR_METRIC_VSYNC, 1);
    ClientSetActive(1);
    EXPECT_EQ(EventGetMaxFrameRate(), 60u);
}

TEST_F(ClientStart, InstallCheck) {
    // Never installed: go on, not the installed copy.
    EXPECT_TRUE(MainInstCheck(0));
    EXPECT_FALSE(MainInstIsInstalled());

    mkdir(m_home.File("game").c_str(), 0700);
    mkdir(m_home.File("copy").c_str(), 0700);
    const std::u16string installed = TestU16(m_home.File("game/Vy"));
    const std::u16string copy = TestU16(m_home.File("copy/Vy"));
    const std::u16string update = TestU16(m_home.File("copy/Vy.tmp"));
    HKEY key = OsRegCreateKey(HKEY_CURRENT_USER, OS_REG_PRODUCT_KEY, KEY_READ | KEY_WRITE);
    ASSERT_NE(key, nullptr);
    ASSERT_TRUE(OsRegSetString(key, u"Path", installed.c_str()));
    OsRegCloseKey(key);

    // The install choice is closed as soon as it shows.
    TestWriteFile(m_home.File("close.txt"), "close\n");
    setenv("VY_WINDOW_SCRIPT", m_home.File("close.txt").c_str(), 1);
    // {program, uninstall, archive beside the copy, result, installed flag, choice line or ""}.
    struct Case {
        const std::u16string *program;
        bool uninstall, archive, result, flag;
        const char *splash;
    } cases[] = {
        {&installed, false, false, true, true, ""},
        {&update, false, false, true, false, ""},  // an update copy is not judged
        {&copy, false, true, true, true, ""},      // carried with its own archive
        {&copy, false, false, false, false, "Install choice 3"},  // closed: the start ends
        {&installed, true, false, false, false, "Install choice 3"},
    };
    for (const Case &c : cases) {
        MainInstResetForTest();
        MainInstSetProgramPathForTest(c.program->c_str());
        ParamSetFlag(PARAM_UNINSTALL, c.uninstall);
        if (c.archive)
            TestWriteFile(m_home.File("copy/Vy.dat"), "x");
        else
            unlink(m_home.File("copy/Vy.dat").c_str());
        CTestLog log;
        EXPECT_EQ(MainInstCheck(0), (BOOL)c.result) << c.splash;
        EXPECT_EQ(MainInstIsInstalled(), (BOOL)c.flag) << c.splash;
        std::vector<std::string> splash = Matching(log.Take(), "Install choice");
        EXPECT_EQ(splash, c.splash[0] ? std::vector<std::string>{c.splash} : std::vector<std::string>{});
    }
    unsetenv("VY_WINDOW_SCRIPT");
}
