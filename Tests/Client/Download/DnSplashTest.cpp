// The update step over a fake file client, its windows driven by a window script.
#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "Base/Event/EvtApi.h"
#include "Base/Event/EvtContext.h"
#include "Base/Os/Exe.h"
#include "Client/Const/Const.h"
#include "Base/File/ExeFileLayer.h"
#include "Base/Os/Install/Install.h"
#include "Base/Os/OsPatch.h"
#include "Base/Os/OsReg.h"
#include "Base/Os/OsSetting.h"
#include "Base/Os/Window/OsWindow.h"
#include "Base/Rtl/Prop.h"
#include "Client/Download/DnSeams.h"
#include "Client/Download/DnSplash.h"
#include "Client/Download/Download.h"
#include "Net/FileCli/FcSrv.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"
#include "Tests/UpdateImage.h"

namespace DnSplashTestNs {

namespace {

struct Fake {
    EFileCliState programState = FILECLI_STATE_DONE;
    EFileCliState requestState = FILECLI_STATE_DONE;
    EFileCliState overall = FILECLI_STATE_CONNECTED;
    unsigned pendingTurns = 0;  // the request reads as pending this many times
    u32 programFileId = 0x55;   // the server's program file
    u32 clockMs = 1000;         // the windows' clock, moved on by every sleep
    bool stalled = false;       // the step ran ten minutes: the fake then fails the server itself
    std::vector<std::string> calls;
};
Fake *s_fake;

const DownloadFcProcs s_fc = {
    [](const u32 *, unsigned count, unsigned flags) {
        s_fake->calls.push_back("request " + std::to_string(count) + " flags " + std::to_string(flags));
        return (u32)7;
    },
    [](u32) {},
    [](u32) {
        if (s_fake->pendingTurns) {
            --s_fake->pendingTurns;
            return FILECLI_STATE_CONNECTED;
        }
        return s_fake->requestState;
    },
    [](FileCliProgress *p) {
        *p = {};
        return s_fake->overall;
    },
    [](u32) {},
    []() { return (BOOL)FALSE; },
};

const DnUpdateProcs s_update = {
    [](u32 *id) {
        *id = s_fake->programFileId;
        return s_fake->programState;
    },
    []() {
        s_fake->calls.push_back("program file");
        return (u32)9;
    },
    [](unsigned) {
        s_fake->clockMs += 250;
        if (s_fake->clockMs > 600000 && !s_fake->stalled) {
            s_fake->stalled = true;
            s_fake->programState = FILECLI_STATE_CONNECT_FAILURE;
        }
    },
    []() { return s_fake->clockMs; },
};

const char *const s_texts[INSTALL_STRINGS] = {"Veyrmont", "", "", "", "", "", "OK", "Cancel", "/opt", "",
                                               "", "", "", "", ""};
const u32 s_gameId[4] = {1, 2, 3, 4};

class DnSplash : public PropContextTest {
protected:
    void SetUp() override {
        PropContextTest::SetUp();
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        InstallResetForTest();
        InstallInitialize(s_texts, s_gameId);
        DownloadResetForTest();
        s_fake = &m_fake;
        DownloadSetFcProcsForTest(&s_fc);
        DnSetUpdateProcsForTest(&s_update);
        DownloadSetEnabled(TRUE);
    }
    void TearDown() override {
        DnSplashDestroy();
        unsetenv("VY_WINDOW_SCRIPT");
        DnSetUpdateProcsForTest(nullptr);
        DownloadResetForTest();
        InstallResetForTest();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        PropContextTest::TearDown();
    }
    void Script(const std::string &text) {
        std::string path = m_dir.File("script.txt");
        TestWriteFile(path, text);
        setenv("VY_WINDOW_SCRIPT", path.c_str(), 1);
    }
    Fake m_fake;
    CTestDir m_dir;
};

TEST_F(DnSplash, UpToDateGoesStraightToManifestZero) {
    unsigned count = 0;
    ConstManifestGet(0, &count);
    const std::string files = "request " + std::to_string(count);
    m_fake.pendingTurns = 2;
    EXPECT_TRUE(DownloadRunUpdateSplash(FALSE, FALSE, FALSE, 0));
    // Self-update is off without a key: the program file is never asked for, no disc install.
    EXPECT_EQ(m_fake.calls, std::vector<std::string>({files + " flags 2"}));
    DnSplashDestroy();
    m_fake.calls.clear();
    // Building the content image asks for every file and does not start the client.
    EXPECT_FALSE(DownloadRunUpdateSplash(FALSE, TRUE, FALSE, 0));
    EXPECT_EQ(m_fake.calls, std::vector<std::string>({files + " flags 66"}));
}

TEST_F(DnSplash, NoServerShowsTheFailurePanelUntilOk) {
    m_fake.programState = FILECLI_STATE_CONNECT_FAILURE;
    Script("click 440 320\n");
    EXPECT_FALSE(DownloadRunUpdateSplash(FALSE, FALSE, FALSE, 0));
    EXPECT_TRUE(m_fake.calls.empty());
}

// A known server that never answers (a closed port) leaves the file client connecting: the step
// gives up after the file servers' request time-out and, with no display to ask on, ends.
TEST_F(DnSplash, AServerThatNeverAnswersFailsTheStepAfterTheTimeOut) {
    setenv("SDL_VIDEODRIVER", "none-such", 1);
    m_fake.programState = FILECLI_STATE_CONNECTING;
    EXPECT_FALSE(DownloadRunUpdateSplash(FALSE, FALSE, FALSE, 0));
    EXPECT_FALSE(m_fake.stalled);
    EXPECT_GE(m_fake.clockMs, 1000u + FCSRV_TIMEOUT_PENDING_MS);
    EXPECT_LE(m_fake.clockMs, 1000u + FCSRV_TIMEOUT_PENDING_MS + 250);
    // A server that was current restarts the count: once dropped, the step waits again.
    DnSplashDestroy();
    m_fake = {};
    m_fake.programState = FILECLI_STATE_DONE;
    m_fake.requestState = FILECLI_STATE_CONNECTING;
    m_fake.pendingTurns = 100;  // connected for a hundred turns (about 25 s) first
    EXPECT_FALSE(DownloadRunUpdateSplash(FALSE, FALSE, FALSE, 0));
    EXPECT_FALSE(m_fake.stalled);
    EXPECT_GE(m_fake.clockMs, 1000u + 99 * 250 + FCSRV_TIMEOUT_PENDING_MS);
}

// The last dump of the window with that id: BGR pixels top-down, or empty.
struct Dump {
    unsigned width = 0, height = 0;
    std::string bgr;
    // The blue channel (the grey level of a grey), 0 outside the picture.
    u8 Grey(unsigned x, unsigned y) const {
        return x < width && y < height ? (u8)bgr[((size_t)y * width + x) * 3] : 0;
    }
};
Dump ReadDump(const std::string &path) {
    Dump d;
    std::string bmp = TestReadFile(path);
    if (bmp.size() < 54)
        return d;
    auto u32At = [&](size_t at) { return (unsigned)(u8)bmp[at] | (unsigned)(u8)bmp[at + 1] << 8 |
                                         (unsigned)(u8)bmp[at + 2] << 16 | (unsigned)(u8)bmp[at + 3] << 24; };
    d.width = u32At(18);
    d.height = u32At(22);
    if (bmp.size() != 54 + (size_t)d.width * d.height * 3)
        return Dump();
    for (unsigned y = d.height; y-- > 0;)  // rows are stored bottom-up
        d.bgr += bmp.substr(54 + (size_t)y * d.width * 3, (size_t)d.width * 3);
    return d;
}

TEST_F(DnSplash, InstallChoiceAnswersAtOnceOrWhenClosed) {
    struct Case {
        BOOL uninstall;
        const char *script;
        unsigned answer;
    } const cases[] = {
        {FALSE, "key Return\n", DN_CHOICE_RUN_INSTALLED},  // the first item has the focus
        {FALSE, "key Tab\nkey Return\n", DN_CHOICE_INSTALL_HERE},
        {FALSE, "key Tab\nkey Tab\nkey Return\n", DN_CHOICE_UNINSTALL},
        {FALSE, "key Tab\nkey Tab\nkey Tab\nkey Return\n", DN_CHOICE_RUN_INSTALLED},  // Tab cycles
        {FALSE, "click 100 300\n", DN_CHOICE_INSTALL_HERE},
        {TRUE, "key Return\n", DN_CHOICE_INSTALL_HERE},  // no run item when uninstalling
        {TRUE, "key Tab\nkey Return\n", DN_CHOICE_UNINSTALL},
        {FALSE, "close\n", DN_CHOICE_CLOSED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        Script(c.script);
        EXPECT_EQ(DownloadRunSplashModal(u"/home/p/Games/Veyrmont/Vy", c.uninstall, FALSE), c.answer);
    }
}

TEST_F(DnSplash, DiscWindowPromptsUntilOkAndCancelsWhenClosed) {
    DnSetPromptProcsForTest(nullptr);
    const DnPromptProcs *windows = DnGetPromptProcs();
    setenv("VY_WINDOW_DUMP_DIR", m_dir.Path().c_str(), 1);
    Script("click 400 320\nclose\n");
    windows->discOpen();
    HWND wnd = OsWindowGetLast();
    ASSERT_NE(wnd, nullptr);
    windows->discSetPercent(50);
    EXPECT_TRUE(windows->discPump());
    // The copy display's percent bar: frame at 28, inner 30..482, half of 452 filled.
    Dump copy = ReadDump(m_dir.File(("OsWindow" + std::to_string(OsWindowGetId(wnd)) + ".bmp").c_str()));
    ASSERT_EQ(copy.width, 512u);
    EXPECT_EQ(copy.Grey(30 + 225, 256), 0x46);
    EXPECT_NE(copy.Grey(30 + 226 + 10, 256), 0x46);
    EXPECT_EQ(windows->discPrompt(2), DN_PROMPT_RETRY);  // OK
    EXPECT_EQ(windows->discPrompt(3), DN_PROMPT_CANCEL);  // the window was closed
    EXPECT_FALSE(windows->discPump());
    windows->discClose();
    unsetenv("VY_WINDOW_DUMP_DIR");
}

TEST_F(DnSplash, RepairWindowShowsTheBarOnlyWhileRepairing) {
    DnSetPromptProcsForTest(nullptr);
    setenv("VY_WINDOW_DUMP_DIR", m_dir.Path().c_str(), 1);
    ArchiveOnOpenProgress(5, 5);  // done at once: no window
    EXPECT_EQ(OsWindowGetLast(), nullptr);
    ArchiveOnOpenProgress(1, 3);
    HWND wnd = OsWindowGetLast();
    ASSERT_NE(wnd, nullptr);
    Dump d = ReadDump(m_dir.File(("OsWindow" + std::to_string(OsWindowGetId(wnd)) + ".bmp").c_str()));
    ASSERT_EQ(d.width, 512u);
    unsigned filled = 0;
    for (unsigned x = 80; x < 404; ++x)
        filled += d.Grey(x, 331) == 0x46;
    EXPECT_EQ(filled, 324u * 1365 / 4096);  // 1 of 3 is 1,365 of 4,096
    ArchiveOnOpenProgress(3, 3);
    EXPECT_EQ(OsWindowGetLast(), nullptr);
    unsetenv("VY_WINDOW_DUMP_DIR");
}

// The bar of the connecting and downloading screens, in painted pixels.
unsigned BarPixels(const Dump &d) {
    unsigned filled = 0;
    for (unsigned x = 80; x < 404; ++x)
        filled += d.Grey(x, 331) == 0x46;
    return filled;
}

TEST_F(DnSplash, InstallSplashScreens) {
    setenv("XDG_CONFIG_HOME", m_dir.Path().c_str(), 1);  // no installation recorded
    setenv("VY_WINDOW_DUMP_DIR", m_dir.Path().c_str(), 1);
    Script("");  // somebody to answer the windows
    const FileCliProgress progress = {};
    {
        CDnInstallSplash splash;
        ASSERT_NE(splash.GetWindow(), nullptr);
        std::string path = m_dir.File(("OsWindow" + std::to_string(OsWindowGetId(splash.GetWindow())) + ".bmp").c_str());
        // The window as painted once every pending message was handled.
        auto dump = [&] {
            for (int i = 0; i < 8; ++i)
                OsWindowPumpMessages(FALSE);
            return ReadDump(path);
        };
        // The connecting animation follows the clock; the bar grows as the model says.
        for (u32 t : {0u, 40u, 300u, 700u}) {
            m_fake.clockMs = 1000 + t;
            EXPECT_TRUE(splash.Update(FILECLI_STATE_CONNECTING, progress));
            EXPECT_EQ(splash.m_screen, 1u);
            EXPECT_EQ(BarPixels(dump()), 324 * DnConnectingValue(t) / 4096) << t;
        }
        // Connected after 750 ms: the emblem (its greys, not the background's) and a full bar.
        m_fake.clockMs = 1800;
        EXPECT_TRUE(splash.Update(FILECLI_STATE_CONNECTED, progress));
        Dump d = dump();
        EXPECT_EQ(BarPixels(d), 324u);
        EXPECT_GE(d.Grey(455, 324), 0x40);
        EXPECT_LE(d.Grey(455, 324), 0x6B);  // 0x6A through BC1
        // 500 ms later the folder choice, which waits for input (one is queued here).
        m_fake.clockMs = 2300;
        OsWindowWake();
        EXPECT_TRUE(splash.Update(FILECLI_STATE_CONNECTED, progress));
        EXPECT_EQ(splash.m_screen, 2u);
        d = dump();
        EXPECT_EQ(d.Grey(420, 233), 0xC8);  // the Change... button's face
        EXPECT_EQ(d.Grey(20, 240), 0xC8);   // the folder box
    }
    {
        // No server: the connection-failed screen until its OK.
        CDnInstallSplash splash;
        EXPECT_TRUE(splash.Update(FILECLI_STATE_CONNECT_FAILURE, progress));
        EXPECT_EQ(splash.m_screen, 5u);
        splash.OnCommand(4);
        EXPECT_FALSE(splash.Update(FILECLI_STATE_CONNECT_FAILURE, progress));
    }
    {
        // An install that could not write the program: its own panel, with the emblem.
        CDnInstallSplash splash;
        std::string path = m_dir.File(("OsWindow" + std::to_string(OsWindowGetId(splash.GetWindow())) + ".bmp").c_str());
        splash.ShowInstallFailed();
        EXPECT_TRUE(splash.Update(FILECLI_STATE_DONE, progress));
        for (int i = 0; i < 8; ++i)
            OsWindowPumpMessages(FALSE);
        Dump d = ReadDump(path);
        EXPECT_LE(d.Grey(455, 324), 0x6B);  // the emblem
        EXPECT_NE(d.Grey(100, 200), d.Grey(100, 100));  // the panel over the pattern
        splash.OnCommand(4);
        EXPECT_FALSE(splash.Update(FILECLI_STATE_DONE, progress));
    }
    unsetenv("VY_WINDOW_DUMP_DIR");
    unsetenv("XDG_CONFIG_HOME");
}

// A first start with no installation recorded waits for the player's folder choice: a quit (the
// signal thread's request, from another thread) ends that wait and the step, and with nobody to
// choose (no display, no script) the step says so and ends by itself.
TEST_F(DnSplash, AnInstallWaitingForTheFolderChoiceEndsOnAQuitOrWithNobodyToChoose) {
    setenv("XDG_CONFIG_HOME", m_dir.Path().c_str(), 1);
    setenv("VY_WINDOW_DUMP_DIR", m_dir.Path().c_str(), 1);
    const char *display = getenv("DISPLAY"), *wayland = getenv("WAYLAND_DISPLAY");
    const std::string savedDisplay = display ? display : "", savedWayland = wayland ? wayland : "";
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    DownloadRegister();
    static std::thread s_signal;
    static bool s_quitSent;
    // The turn whose update shows the folder choice (connected after 750 ms, the emblem 500 ms
    // more) starts the quit: it lands before or during the wait for the player.
    static const DownloadFcProcs s_quitFc = {
        s_fc.request, s_fc.cancelRequest, s_fc.getRequestState,
        [](FileCliProgress *p) {
            if (s_fake->clockMs >= 2250 && !s_quitSent) {
                s_quitSent = true;
                s_signal = std::thread(EventRequestQuit);
            }
            return s_fc.getProgress(p);
        },
        s_fc.setMode, s_fc.flushArchive,
    };
    for (bool quit : {true, false}) {
        SCOPED_TRACE(quit ? "quit" : "nobody to choose");
        m_fake = {};
        s_quitSent = false;
        if (quit) {
            Script("");
            DownloadSetFcProcsForTest(&s_quitFc);
        } else {
            unsetenv("VY_WINDOW_SCRIPT");
            DownloadSetFcProcsForTest(&s_fc);
        }
        EXPECT_FALSE(DownloadRunUpdateSplash(TRUE, FALSE, FALSE, 0));
        if (s_signal.joinable())
            s_signal.join();
        EXPECT_EQ(s_quitSent, quit);
        EXPECT_GE(m_fake.clockMs, 2250u);  // the folder choice was reached
        EXPECT_TRUE(m_fake.calls.empty());
        DnSplashDestroy();
        EventResetForTest();
    }
    OsWindowSetQuitQuery(nullptr);
    DownloadSetFcProcsForTest(&s_fc);
    if (display)
        setenv("DISPLAY", savedDisplay.c_str(), 1);
    if (wayland)
        setenv("WAYLAND_DISPLAY", savedWayland.c_str(), 1);
    unsetenv("VY_WINDOW_DUMP_DIR");
    unsetenv("XDG_CONFIG_HOME");
}

TEST_F(DnSplash, TraditionalChinesePlayersGetTheFullWindowPicture) {
    struct Case {
        const char *locale;
        OsRect logo;
    } const cases[] = {
        {"zh_TW.UTF-8", {0, 0, 512, 360}},
        {"zh_CN.UTF-8", {28, 50, 488, 186}},
        {"en_US.UTF-8", {28, 50, 488, 186}},
    };
    for (const Case &c : cases) {
        setenv("LC_ALL", c.locale, 1);
        CDnDlg dlg("Veyrmont", DN_SPLASH_WIDTH, DN_SPLASH_HEIGHT, FALSE);
        DnAddFrame(&dlg);
        ASSERT_EQ(dlg.ControlCount(), 2u);
        const OsRect &r = dlg.Control(1)->m_rect;
        EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}),
                  (std::vector<int>{c.logo.left, c.logo.top, c.logo.right, c.logo.bottom}))
            << c.locale;
    }
    unsetenv("LC_ALL");
}

// A program update and an install, with the archive, the settings and the running program in a
// temporary folder; the started programs record how they were started.
class DnSelfUpdate : public DnSplash {
protected:
    void SetUp() override {
        DnSplash::SetUp();
        mkdir(m_dir.File("config").c_str(), 0700);
        setenv("XDG_DATA_HOME", m_dir.File("data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", m_dir.File("config").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", m_dir.Path().c_str(), 1);
        setenv("VY_PATCH_TEST_OUT", StartedOut().c_str(), 1);
        m_program = TestReadFile(TestDataPath("OsPatch/Relaunch.sh"));
        m_running = m_dir.File("running");
        TestWriteFile(m_running, m_program);  // the running program's own file
        chmod(m_running.c_str(), 0700);
        OsPatchSetProgramPathForTest(TestU16(m_running).c_str());
        // The archive opens at start-up, outside any context.
        PropContext *context = PropContextGet();
        PropContextSet(nullptr);
        BOOL opened = ArchiveOpen(TRUE);
        PropContextSet(context);
        ASSERT_TRUE(opened);
    }
    void TearDown() override {
        DnSplashDestroy();
        PropContext *context = PropContextGet();
        PropContextSet(nullptr);
        ArchiveClose();
        PropContextSet(context);
        OsPatchUnlockForTest();
        OsPatchSetProgramPathForTest(nullptr);
        DnSplash::TearDown();
        for (const char *name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "VY_PATCH_TEST_OUT"})
            unsetenv(name);
    }
    void SetKey(const std::u16string &modulus) {
        HKEY key = OsRegCreateKey(HKEY_CURRENT_USER, OS_REG_PRODUCT_KEY, KEY_WRITE);
        ASSERT_TRUE(OsRegSetString(key, OS_SETTING_SELF_UPDATE_KEY, modulus.c_str()));
        OsRegCloseKey(key);
    }
    void Record(const std::string &installed) {
        HKEY key = OsRegCreateKey(HKEY_CURRENT_USER, OS_REG_PRODUCT_KEY, KEY_WRITE);
        ASSERT_TRUE(OsRegSetString(key, u"Path", TestU16(installed).c_str()));
        OsRegCloseKey(key);
    }
    // What the file client stored as the server's program file.
    void Store(const std::string &image) {
        CExeStream *opened = nullptr;
        ExeArchiveStreamWrite(ArchiveGetObject(), m_fake.programFileId, 0, image.data(), (unsigned)image.size(), 0,
                              &opened);
        ExeArchiveStreamClose(ArchiveGetObject(), m_fake.programFileId, 0, &opened);
    }
    // Where a started program writes the path it ran as: a pipe, made before a start that is
    // expected, so that reading it waits for the program.
    std::string StartedOut() { return m_dir.File("started.txt"); }
    // The path the started program ran as: once it has written it when one is expected (wait),
    // else what is there now ("" when none started).
    std::string Started(bool wait) {
        std::string text = wait ? TestReadFifo(StartedOut()) : TestReadFile(StartedOut());
        return text.substr(0, text.find('\n'));
    }
    std::string m_program, m_running;
};

TEST_F(DnSelfUpdate, OnlyAVerifiedNewerImageIsStarted) {
    std::string installed = m_dir.File("Vy");
    TestWriteFile(installed, "old program");
    Record(installed);
    CTestUpdateKey key;
    ASSERT_FALSE(key.Modulus().empty());
    const std::string newer = "--build " + std::to_string(BuildGetId() + 1);
    struct Case {
        const char *name;
        bool keySet;
        std::string image;
        bool started;
    } const cases[] = {
        {"no key", false, key.Sign(m_program, newer), false},
        {"another key", true, CTestUpdateKey::SignWith(TestDataPath("Crypt/RsaTestKey.pem"), m_program, newer), false},
        {"old build", true, key.Sign(m_program, "--build 1"), false},
        {"another platform", true, key.Sign(m_program, newer + " --platform 2"), false},
        {"newer", true, key.Sign(m_program, newer), true},
    };
    unsigned count = 0;
    ConstManifestGet(0, &count);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.image.empty());
        if (c.keySet)
            SetKey(key.Modulus());
        Store(c.image);
        m_fake.calls.clear();
        if (c.started) {
            ASSERT_TRUE(TestMakeFifo(StartedOut()));
        }
        // A started update ends this process (FALSE); a refused one goes on as if current.
        EXPECT_EQ(DownloadRunUpdateSplash(FALSE, FALSE, FALSE, 0), (BOOL)!c.started);
        DnSplashDestroy();
        std::vector<std::string> calls = {"request " + std::to_string(count) + " flags 2"};
        if (c.keySet)
            calls.insert(calls.begin(), "program file");
        if (c.started)
            calls.pop_back();
        EXPECT_EQ(m_fake.calls, calls);
        if (c.started) {
            EXPECT_EQ(TestReadFile(installed + ".tmp"), c.image);  // byte for byte
            EXPECT_EQ(Started(true), installed + ".tmp");
        } else {
            EXPECT_EQ(TestReadFile(installed + ".tmp"), "");  // nor the write probe left behind
            EXPECT_EQ(Started(false), "");
        }
        EXPECT_EQ(TestReadFile(installed), "old program");
    }
}

TEST_F(DnSelfUpdate, AnInstallWithoutAnUpdateInstallsTheRunningProgram) {
    // Installing again where the recorded installation is: the splash connects, shows the
    // downloading screen and installs the running program's own file there, then starts it.
    std::string installed = m_dir.File("game/Vy");
    Record(installed);
    ASSERT_TRUE(TestMakeFifo(StartedOut()));
    EXPECT_FALSE(DownloadRunUpdateSplash(TRUE, FALSE, FALSE, 0));
    EXPECT_TRUE(m_fake.calls.empty());  // no key: the program file is never asked for
    EXPECT_EQ(TestReadFile(installed), m_program);
    EXPECT_EQ(Started(true), installed);
}

}  // namespace

}  // namespace DnSplashTestNs
