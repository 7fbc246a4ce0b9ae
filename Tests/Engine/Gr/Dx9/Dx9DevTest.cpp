// The device's life on the null device layer: creation through the settings application, loss and
// reset, the frame limiter, the creation parameters, and the game window's events fed through the
// input layer's adapter (SDL's display-less driver).
#include <SDL.h>

#include <algorithm>

#include "Base/Os/ErrInt.h"
#include "Base/Os/Input/OsInput.h"
#include "Engine/Gr/Dx9/Dx9Compat.h"
#include "Engine/Gr/Dx9/Dx9Dev.h"
#include "Engine/Gr/Dx9/Dx9Enum.h"
#include "Engine/Gr/Dx9/Dx9Window.h"
#include "Tests/Engine/Gr/Dx9/Dx9Fixture.h"

namespace {

// Takes a device from its first settings application through loss, reset and mode changes to the
// closing of its window. Commands are dispatched one record at a time by Apply and Cmd, and window
// and key events enter through the Feed helpers, which need an existing context for the window's
// id. Time is faked: the limiter reads s_now, and its sleeps move s_now on and are noted in
// s_sleeps. Results are read from the context, the metrics and modes recorded by the fake core,
// the null device's log and the input queue.
u64 s_now;
std::vector<u32> s_sleeps;
u64 FakeNow() {
    return s_now;
}
u32 s_wakeLateMs;  // how much later than asked a sleep ends
// The clock counts 10,000 units to the millisecond. A sleep of 16 that wakes 5 late moves it by 21
// * 10,000 = 210,000, while s_sleeps notes only the 16 asked for.
void FakeSleep(u32 ms) {
    s_sleeps.push_back(ms);
    s_now += (u64)(ms + s_wakeLateMs) * 10'000;
}

class Dx9Dev : public Dx9Test {
protected:
    void SetUp() override {
        Dx9Test::SetUp();
        OsInputResetForTest();
        s_now = 0;
        s_wakeLateMs = 0;
        s_sleeps.clear();
        // The fakes go in after their state has been reset, so that no test starts with another's
        // time or sleeps.
        IDxDevSetClockForTest(FakeNow, FakeSleep);
    }
    void TearDown() override {
        // The fakes come out before the base class tears down, so they do not stay in use after
        // this fixture.
        IDxDevSetClockForTest(nullptr, nullptr);
        Dx9Test::TearDown();
        OsInputResetForTest();
    }

    DxContext *Ctx() { return DdiContextGet(0); }

    u32 Apply(u32 mask) {
        CDdiBuffer b;
        b.U32(b.Add(DDI_CMD_APPLY_SETTINGS, DDI_APPLY_BYTES), DDI_APPLY_MASK, mask);
        return Dispatch(b);
    }
    // A field of 0 means that there is nothing to fill in, and the record goes out as Add made it.
    u32 Cmd(u32 type, u32 size, u32 field = 0, u32 value = 0) {
        CDdiBuffer b;
        u32 at = b.Add(type, size);
        if (field)
            b.U32(at, field, value);
        return Dispatch(b);
    }
    // One record, its own result (DdiExecute would hide 2 and 3).
    u32 Dispatch(const CDdiBuffer &b) {
        // A single record needs no walk, so the advance is dropped.
        u32 advance;
        return DdiDispatchCommand(0, Ctx(), b.Data(), &advance);
    }
    // A windowed device, made by the first settings application.
    void CreateDevice() {
        // A failed ASSERT only leaves this helper; the calling test runs on.
        ASSERT_EQ(Create(), DDI_OK);
        ASSERT_EQ(Apply(GR_PENDING_ALL), DDI_OK);
        ASSERT_TRUE(Ctx()->device);
    }
    bool Logged(const std::string &text) { return GfxNullLog().find(text) != std::string::npos; }
    // Metric values the back end reported, for one metric of one mode.
    std::vector<std::pair<u32, u32>> Reported(u32 mode, u32 metric) {
        // Entries keep the order in which they were reported, so back() is the latest. The second
        // number of a pair is the pending flag.
        std::vector<std::pair<u32, u32>> out;
        for (auto &[m, id, value, pending] : m_core.setMetrics)
            if (m == mode && id == metric)
                out.emplace_back(value, pending);
        return out;
    }
    // Posted messages of one type waiting in the input queue.
    unsigned Queued(u32 type) {
        // Counting empties the whole queue, messages of other types included. A test can therefore
        // count only one type per batch of messages, and some call this merely to clear the queue.
        unsigned count = 0;
        OsMsg msg;
        while (OsInputGetMessage(&msg))
            count += msg.type == type;
        return count;
    }
    void Feed(SDL_Event e) { OsInputFeedEvent(&e); }
    void FeedWindow(u8 event, int data1 = 0, int data2 = 0) {
        SDL_Event e = {};
        e.type = SDL_WINDOWEVENT;
        // Events name their window by id, so this is what ties a made-up event to the game window.
        e.window.windowID = SDL_GetWindowID((SDL_Window *)Ctx()->devSdlWindow);
        e.window.event = event;
        e.window.data1 = data1;
        e.window.data2 = data2;
        Feed(e);
    }
    void FeedKey(SDL_Scancode sc, bool down) {
        SDL_Event e = {};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = SDL_GetWindowID((SDL_Window *)Ctx()->devSdlWindow);
        e.key.keysym.scancode = sc;
        Feed(e);
    }
    // Alt goes down before Return and is let go after it. The events carry no modifier state, so
    // Alt's own key event is the only sign that it is held. The releases let the shortcut be
    // pressed again in the same test.
    void AltReturn() {
        FeedKey(SDL_SCANCODE_LALT, true);
        FeedKey(SDL_SCANCODE_RETURN, true);
        FeedKey(SDL_SCANCODE_RETURN, false);
        FeedKey(SDL_SCANCODE_LALT, false);
    }
};

TEST_F(Dx9Dev, FirstSettingsApplicationCreatesTheDevice) {
    m_core.SetMetric(GR_MODE_WINDOWED, GR_METRIC_WIDTH, 800);
    m_core.SetMetric(GR_MODE_WINDOWED, GR_METRIC_HEIGHT, 600);
    CreateDevice();
    DxContext *c = Ctx();
    EXPECT_EQ(c->devMode, GR_MODE_WINDOWED);
    EXPECT_EQ(IDxDevVisibleCount(), 1u);
    EXPECT_TRUE(Logged("800x600 format=22 ms=0/0 windowed=1 depth=75 interval=0x0 -> #"))
        << GfxNullLog();
    EXPECT_TRUE(c->stencilPresent);
    EXPECT_EQ(c->depthFormat, (u32)GFX_FMT_D24S8);
    EXPECT_TRUE(SDL_GetWindowFlags((SDL_Window *)c->devSdlWindow) & SDL_WINDOW_SHOWN);
    // Adapter facts for every mode; capabilities with the stencil bit for the current one.
    for (u32 mode = 0; mode < GR_MODES; ++mode)
        EXPECT_EQ(Reported(mode, GR_METRIC_VENDOR_ID).size(), 1u) << mode;
    auto caps = Reported(GR_MODE_WINDOWED, GR_METRIC_CAPS);
    ASSERT_FALSE(caps.empty());
    EXPECT_EQ(caps.back().first, c->adapterInfo.caps | 0x200000);
    auto width = Reported(GR_MODE_WINDOWED, GR_METRIC_WIDTH);
    ASSERT_FALSE(width.empty());
    // The 0 marks the width as already in force; sizes that come from window events are reported
    // with a 1.
    EXPECT_EQ(width.back(), std::make_pair(800u, 0u));
    // The game window is the input layer's, so its window calls reach it.
    EXPECT_EQ(OsInputGetGameWindow(), (HWND)c->devWindow);
    void *window = nullptr;
    CDdiBuffer get;
    get.Addr(get.Add(DDI_CMD_GET_WINDOW, DDI_GET_WINDOW_BYTES), DDI_GET_WINDOW_OUT, &window);
    EXPECT_EQ(Dispatch(get), DDI_OK);
    EXPECT_EQ(window, c->devWindow);

    // The crash report carries the adapter, once however many devices are made.
    CDdiBuffer destroy;
    destroy.Add(DDI_CMD_DESTROY_DEVICE, DDI_DESTROY_DEVICE_BYTES);
    Run(destroy);
    CreateDevice();
    // The vector starts out zeroed and is one byte longer than the largest report, so the text is
    // terminated even when the report is full.
    std::vector<char> text(ERR_REPORT_MAX_BYTES + 1);
    ErrReport report = {text.data(), 0};
    ErrWriteContext(&report);
    std::string context(text.data());
    const size_t at = context.find("*--> DirectX Device Info <--*\r\nVendorId    = 0x");
    EXPECT_NE(at, std::string::npos) << context;
    // Finding the same place from both ends proves that the section occurs once, although two
    // devices have been made by now.
    EXPECT_EQ(at, context.rfind("*--> DirectX Device Info <--*"));
    EXPECT_NE(context.find("Compat      = 0x"), std::string::npos);
}

TEST_F(Dx9Dev, ResetRefusingStencilFallsBackToD16) {
    CreateDevice();
    DxContext *c = Ctx();
    // The present that loses the device still returns success; only devLost tells of it.
    GfxNullInject(GFX_NULL_FAULT_LOST_AT_PRESENT, 1);
    EXPECT_EQ(Cmd(DDI_CMD_PRESENT, DDI_PRESENT_BYTES), DDI_OK);
    EXPECT_TRUE(c->devLost);
    Queued(OS_MSG_GR_RESET);  // the frames so far

    // The fault is injected once, so the reset with format 75, D24S8, is refused and the second
    // attempt, with D16, goes through. The core is told of one loss, not one for each attempt.
    GfxNullInject(GFX_NULL_FAULT_STENCIL_REFUSED, 1);
    m_core.setMetrics.clear();
    // A clear recovers the device first (settings with the recovery bit).
    EXPECT_EQ(Cmd(DDI_CMD_CLEAR, DDI_CLEAR_BYTES, DDI_CLEAR_FLAGS, 7), DDI_OK);
    EXPECT_FALSE(c->devLost);
    EXPECT_FALSE(c->stencilPresent);
    EXPECT_EQ(c->depthFormat, (u32)GFX_FMT_D16);
    EXPECT_TRUE(Logged("depth=75 interval=0x0 = NOTAVAILABLE")) << GfxNullLog();
    auto caps = Reported(GR_MODE_WINDOWED, GR_METRIC_CAPS);
    ASSERT_EQ(caps.size(), 1u);
    EXPECT_EQ(caps[0].first & 0x200000, 0u);
    EXPECT_EQ(m_core.lostCount, 1u);
    EXPECT_EQ(Queued(OS_MSG_GR_RESET), 1u);
    // Flag 4 on a depth format without stencil clears target and depth only.
    EXPECT_TRUE(Logged("Clear count=0 flags=0x3 color=00000000 z=1 stencil=0")) << GfxNullLog();
}

TEST_F(Dx9Dev, CreationTriesTheNextKindOfDevice) {
    ASSERT_EQ(Create(), DDI_OK);
    GfxNullInject(GFX_NULL_FAULT_DRIVER_CREATE, 1);
    // The pure device fails; the same without pure device follows.
    EXPECT_EQ(Apply(GR_PENDING_ALL), DDI_OK);
    EXPECT_TRUE(Ctx()->device);
    // Stencil is still there, so the retry changed the kind of device before giving up anything on
    // the depth format.
    EXPECT_TRUE(Ctx()->stencilPresent);

    // Windowed with compatibility bit 0x4000 asks for D16 only.
    Ctx()->adapterInfo.compatFlags |= COMPAT_WINDOWED_D16;
    EXPECT_EQ(Cmd(DDI_CMD_RESTART, DDI_RESTART_BYTES), DDI_OK);
    EXPECT_EQ(Ctx()->depthFormat, (u32)GFX_FMT_D16);
    EXPECT_EQ(m_core.lostCount, 1u);  // a restart is a reset
}

TEST_F(Dx9Dev, DriverErrorIsPostedAtTheNextPresentAndTitlesFollow) {
    CreateDevice();
    // Clears the queue, so that the count below covers the two presents only.
    Queued(OS_MSG_GR_NOTICE);
    IDxDevSetDriverError(Ctx());
    EXPECT_EQ(Cmd(DDI_CMD_PRESENT, DDI_PRESENT_BYTES), DDI_OK);
    // The first present posts the notice and clears the flag, which leaves the second with nothing
    // to post.
    EXPECT_EQ(Cmd(DDI_CMD_PRESENT, DDI_PRESENT_BYTES), DDI_OK);
    EXPECT_EQ(Queued(OS_MSG_GR_NOTICE), 1u);
    EXPECT_FALSE(Ctx()->driverError);

    m_core.title = "Veyrmont \xc3\xa9";
    EXPECT_EQ(Apply(GR_PENDING_TITLE), DDI_OK);
    EXPECT_STREQ(SDL_GetWindowTitle((SDL_Window *)Ctx()->devSdlWindow), "Veyrmont \xc3\xa9");
}

TEST_F(Dx9Dev, FrameLimiterSleepsTheRestOfTheFrame) {
    m_core.SetMetric(GR_MODE_WINDOWED, GR_METRIC_FRAME_RATE, 60);
    CreateDevice();
    // 1000 / 60 = 16.67 ms, rounded up. Rounding down to 16 would let the rate go above the cap.
    EXPECT_EQ(Ctx()->minFrameTime, 17u);
    // Five seconds on the clock, so the first present finds its frame long over and does not
    // sleep.
    s_now = 50'000'000;
    EXPECT_EQ(Cmd(DDI_CMD_PRESENT, DDI_PRESENT_BYTES), DDI_OK);
    s_now += 10 * 10'000;  // 10 ms later
    EXPECT_EQ(Cmd(DDI_CMD_PRESENT, DDI_PRESENT_BYTES), DDI_OK);
    s_now += 20 * 10'000;
    EXPECT_EQ(Cmd(DDI_CMD_PRESENT, DDI_PRESENT_BYTES), DDI_OK);
    // The present after 10 ms sleeps the missing 17 - 10 = 7. The one after 20 ms is already late
    // and does not sleep.
    EXPECT_EQ(s_sleeps, std::vector<u32>({7}));
    // A sleep that overran: the next period counts from the wake-up, not from the planned end.
    s_sleeps.clear();
    s_now += 1 * 10'000;
    s_wakeLateMs = 5;
    EXPECT_EQ(Cmd(DDI_CMD_PRESENT, DDI_PRESENT_BYTES), DDI_OK);  // sleeps 16, wakes 21 ms later
    s_wakeLateMs = 0;
    s_now += 1 * 10'000;
    EXPECT_EQ(Cmd(DDI_CMD_PRESENT, DDI_PRESENT_BYTES), DDI_OK);
    // The first sleep is 17 - 1 = 16 and ends 22 ms after the previous present. Counted from that
    // wake-up, 1 ms has passed at the next present and it sleeps 16 again. Counted from the
    // planned end at 17 ms, 6 would have passed and the sleep would be 11.
    EXPECT_EQ(s_sleeps, std::vector<u32>({16, 16}));

    // No cap: no sleep.
    m_core.SetMetric(GR_MODE_WINDOWED, GR_METRIC_FRAME_RATE, 0);
    EXPECT_EQ(Apply(GR_PENDING_FRAME_RATE), DDI_OK);
    // A rate of 0 gives a minimum frame time of 0, which switches the limiter off; s_sleeps stays
    // at the two entries from before.
    EXPECT_EQ(Ctx()->minFrameTime, 0u);
    s_now += 10'000;
    EXPECT_EQ(Cmd(DDI_CMD_PRESENT, DDI_PRESENT_BYTES), DDI_OK);
    EXPECT_EQ(s_sleeps.size(), 2u);
}

TEST_F(Dx9Dev, CreationParametersFollowTheMetrics) {
    struct Case {
        const char *what;
        // The antialias metric is one less than the number of samples, so 1 gives ms=2 and 2 gives
        // ms=3, while an absent one gives 0. For vsync an absent metric and 0 differ: absent
        // leaves the default interval 0x0, and 0 asks for immediate presentation, 0x80000000.
        int antialias, vsync;  // -1: absent
        const char *expect;
    } cases[] = {
        {"defaults", -1, -1, "ms=0/0 windowed=1 depth=75 interval=0x0"},
        {"two samples, immediate", 1, 0, "ms=2/0 windowed=1 depth=75 interval=0x80000000"},
        {"three samples, one blank", 2, 1, "ms=3/0 windowed=1 depth=75 interval=0x1"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        GfxNullReset();
        // The metrics outlast a row, so both are withdrawn before the row sets its own.
        m_core.valid[GR_MODE_WINDOWED][GR_METRIC_ANTIALIAS] = false;
        m_core.valid[GR_MODE_WINDOWED][GR_METRIC_VSYNC] = false;
        if (k.antialias >= 0)
            m_core.SetMetric(GR_MODE_WINDOWED, GR_METRIC_ANTIALIAS, (u32)k.antialias);
        if (k.vsync >= 0)
            m_core.SetMetric(GR_MODE_WINDOWED, GR_METRIC_VSYNC, (u32)k.vsync);
        CreateDevice();
        EXPECT_TRUE(Logged(k.expect)) << GfxNullLog();
        // Each row needs a creation from scratch, since a device that already exists would be
        // reset instead.
        CDdiBuffer destroy;
        destroy.Add(DDI_CMD_DESTROY_DEVICE, DDI_DESTROY_DEVICE_BYTES);
        Run(destroy);
    }
}

TEST_F(Dx9Dev, DisableCapsReportsTheRest) {
    CreateDevice();
    // The bits are set by hand, so the test does not depend on what the profile offers.
    Ctx()->adapterInfo.caps |= DX_CAPS_VERTEX_SHADERS | DX_CAPS_VERTEX_SHADER_11;
    m_core.setMetrics.clear();
    EXPECT_EQ(Cmd(DDI_CMD_DISABLE_CAPS, DDI_DISABLE_CAPS_BYTES, DDI_DISABLE_CAPS_CAPS,
                  DX_CAPS_VERTEX_SHADER_11),
              DDI_OK);
    auto caps = Reported(GR_MODE_WINDOWED, GR_METRIC_CAPS);
    ASSERT_EQ(caps.size(), 1u);
    // Only the 1.1 bit was named, yet the general vertex shader bit goes with it.
    EXPECT_EQ(caps[0].first & (DX_CAPS_VERTEX_SHADERS | DX_CAPS_VERTEX_SHADER_11), 0u);
    EXPECT_EQ(caps[0].first & 0x200000, 0x200000u);
    // Only certain capabilities may be disabled; a bit outside that set ends the program.
    EXPECT_EXIT(Cmd(DDI_CMD_DISABLE_CAPS, DDI_DISABLE_CAPS_BYTES, DDI_DISABLE_CAPS_CAPS, 0x1),
                ::testing::ExitedWithCode(1), "cmd.disabledDevCaps & allowDisable");
}

TEST_F(Dx9Dev, SettingsWithoutAWindowChangeNothing) {
    ASSERT_EQ(Create(), DDI_OK);
    EXPECT_EQ(Cmd(DDI_CMD_DESTROY_WINDOW, DDI_DESTROY_WINDOW_BYTES), DDI_OK);
    EXPECT_EQ(Ctx()->devWindow, nullptr);
    // Without a window the settings are accepted and skipped: the result is success, but no device
    // is created and no mode is set.
    EXPECT_EQ(Apply(GR_PENDING_ALL), DDI_OK);
    EXPECT_EQ(Ctx()->device, nullptr);
    EXPECT_FALSE(Logged("CreateDevice"));
    EXPECT_TRUE(m_core.setModes.empty());
}

TEST_F(Dx9Dev, ViewportIsTheFractionOfTheBackBuffer) {
    m_core.SetMetric(GR_MODE_WINDOWED, GR_METRIC_WIDTH, 800);
    m_core.SetMetric(GR_MODE_WINDOWED, GR_METRIC_HEIGHT, 600);
    CreateDevice();
    CDdiBuffer b;
    u32 at = b.Add(DDI_CMD_SET_VIEWPORT, DDI_VIEWPORT_BYTES);
    // The fractions' y runs upward: the lower left quarter.
    b.Float(at, DDI_VIEWPORT_X0, 0.0f);
    b.Float(at, DDI_VIEWPORT_Y0, 0.0f);
    b.Float(at, DDI_VIEWPORT_X1, 0.5f);
    b.Float(at, DDI_VIEWPORT_Y1, 0.5f);
    b.U32(at, DDI_VIEWPORT_APPLY_NOW, 1);
    EXPECT_EQ(Dispatch(b), DDI_OK);
    // Device rows count downward, so the top edge is (1 - 0.5) * 600 = 300. The size is 0.5 * 800
    // by 0.5 * 600.
    EXPECT_TRUE(Logged("SetViewport 0,300 400x300 z=0..1")) << GfxNullLog();
}

TEST_F(Dx9Dev, CaptureReadsTheBackBuffer) {
    m_core.SetMetric(GR_MODE_WINDOWED, GR_METRIC_WIDTH, 64);
    m_core.SetMetric(GR_MODE_WINDOWED, GR_METRIC_HEIGHT, 32);
    m_core.SetMetric(GR_MODE_WINDOWED, GR_METRIC_ANTIALIAS, 3);
    CreateDevice();
    // The callback is passed as a plain function pointer, which a lambda can become only if it
    // captures nothing, so its results go to statics. They outlive the test, which is why the
    // counter is set to 0 first.
    static DdiCaptureArgs s_args;
    static int s_calls;
    s_calls = 0;
    auto copy = [](const DdiCaptureArgs *args) {
        // The arguments are copied for the checks that follow. sourceBits is later compared with
        // null only, and nothing is read through it once the callback has returned.
        s_args = *args;
        ++s_calls;
    };
    CDdiBuffer b;
    u32 at = b.Add(DDI_CMD_CAPTURE, DDI_CAPTURE_BYTES);
    b.Addr(at, DDI_CAPTURE_COPY, (const void *)(DdiCaptureCopyFn)copy);
    b.U32(at, DDI_CAPTURE_WIDTH, 64);
    b.U32(at, DDI_CAPTURE_HEIGHT, 32);
    EXPECT_EQ(Dispatch(b), DDI_OK);
    EXPECT_EQ(s_calls, 1);
    EXPECT_TRUE(s_args.sourceBits);
    EXPECT_EQ(s_args.sourceDims[0], 64u);
    // The four-sample back buffer is resolved before the read-back.
    EXPECT_TRUE(Logged("StretchRect")) << GfxNullLog();

    GfxNullInject(GFX_NULL_FAULT_READBACK_NOTAVAIL, 1);
    EXPECT_EQ(Dispatch(b), DDI_ERR_UNSUPPORTED);
    EXPECT_EQ(s_calls, 2);  // the callback ran all the same
}

// ---- the window's events ------------------------------------------------------------------

TEST_F(Dx9Dev, MovesAndSizesBecomePendingMetrics) {
    CreateDevice();
    m_core.setMetrics.clear();
    FeedWindow(SDL_WINDOWEVENT_MOVED, 120, 45);
    FeedWindow(SDL_WINDOWEVENT_SIZE_CHANGED, 700, 500);
    // The 1 marks the value as pending: the window has already moved, and the metric still waits
    // for a settings application.
    EXPECT_EQ(Reported(GR_MODE_WINDOWED, GR_METRIC_WINDOW_X),
              (std::vector<std::pair<u32, u32>>{{120, 1}}));
    EXPECT_EQ(Reported(GR_MODE_WINDOWED, GR_METRIC_WINDOW_Y),
              (std::vector<std::pair<u32, u32>>{{45, 1}}));
    EXPECT_EQ(Reported(GR_MODE_WINDOWED, GR_METRIC_HEIGHT),
              (std::vector<std::pair<u32, u32>>{{500, 1}}));
    // The window's own placement coming back is no news.
    m_core.setMetrics.clear();
    DxContext *c = Ctx();
    FeedWindow(SDL_WINDOWEVENT_MOVED, c->clientRect[0], c->clientRect[1]);
    EXPECT_TRUE(m_core.setMetrics.empty());
    // Every message also reaches the input queue; focus arrives as focus.
    FeedWindow(SDL_WINDOWEVENT_FOCUS_GAINED);
    EXPECT_EQ(Queued(OS_MSG_FOCUS_GAINED), 1u);
}

TEST_F(Dx9Dev, AltReturnRetriesAtTheDefaultRefreshRate) {
    CreateDevice();
    // The display lists only 60 Hz modes.
    m_core.SetMetric(GR_MODE_FULLSCREEN, GR_METRIC_REFRESH_RATE, 75);
    AltReturn();
    DxContext *c = Ctx();
    EXPECT_EQ(c->devMode, GR_MODE_FULLSCREEN);
    EXPECT_FALSE(c->devLost);
    // The refused rate is replaced by 0, the display's default, and the mode is set again. The
    // rejected attempt with 75 Hz stays in the log as INVALIDCALL.
    EXPECT_EQ(m_core.metrics[GR_MODE_FULLSCREEN][GR_METRIC_REFRESH_RATE], 0u);
    EXPECT_TRUE(Logged("windowed=0 depth=75 interval=0x0 = INVALIDCALL")) << GfxNullLog();
    EXPECT_EQ(c->clientRect[0], 0);
    // Left is 0, so the third value is the width whether it stands for the right edge or the
    // extent. Full screen takes it from the desktop mode.
    EXPECT_EQ((u32)c->clientRect[2], c->desktopMode[0]);

    // And back.
    AltReturn();
    EXPECT_EQ(c->devMode, GR_MODE_WINDOWED);
    EXPECT_FALSE(c->devLost);

    // Maximising goes to full screen.
    FeedWindow(SDL_WINDOWEVENT_MAXIMIZED);
    EXPECT_EQ(c->devMode, GR_MODE_FULLSCREEN);
}

TEST_F(Dx9Dev, AltReturnInHiddenModeDoesNothing) {
    // Set before creation, so the device is made without its window ever being shown.
    m_core.mode = GR_MODE_HIDDEN;
    CreateDevice();
    // Creation may set a mode itself; clearing the list leaves only what the key press causes.
    m_core.setModes.clear();
    AltReturn();
    EXPECT_EQ(Ctx()->devMode, GR_MODE_HIDDEN);
    EXPECT_TRUE(m_core.setModes.empty());
    EXPECT_FALSE(SDL_GetWindowFlags((SDL_Window *)Ctx()->devSdlWindow) & SDL_WINDOW_SHOWN);
}

TEST_F(Dx9Dev, DisplayChangeRebuildsTheWindowedDevice) {
    CreateDevice();
    m_core.lostCount = 0;
    SDL_Event e = {};
    e.type = SDL_DISPLAYEVENT;
    Feed(e);
    // The existing device is reset for the display event, and the core hears of one loss.
    EXPECT_EQ(m_core.lostCount, 1u);  // a reset
    EXPECT_TRUE(Logged("Reset ")) << GfxNullLog();
}

TEST_F(Dx9Dev, CloseCarriedOutAtTheEndOfAFrameDestroysTheWindow) {
    CreateDevice();
    FeedWindow(SDL_WINDOWEVENT_CLOSE);
    // The close stays queued for two frames, then the input layer carries it out.
    for (int i = 0; i < 3 && Ctx()->devWindow; ++i)
        Cmd(DDI_CMD_PRESENT, DDI_PRESENT_BYTES);
    // The loop stops as soon as the window is gone, or after three frames at most. The context
    // outlives its window, so Ctx() is still valid here, and commands that need a device now
    // report that there is none.
    EXPECT_EQ(Ctx()->devWindow, nullptr);
    EXPECT_EQ(Ctx()->device, nullptr);
    EXPECT_EQ(Ctx()->devMode, GR_MODE_HIDDEN);
    EXPECT_EQ(IDxDevVisibleCount(), 0u);
    EXPECT_EQ(Cmd(DDI_CMD_CLEAR, DDI_CLEAR_BYTES), DDI_ERR_NO_DEVICE);
}

TEST(Dx9Cursor, AlphaBelowHalfIsTransparent) {
    u8 alpha[1024];
    u32 colour[1024], out[1024];
    std::fill(std::begin(colour), std::end(colour), 0x00123456u);
    // 127 is the highest value that counts as transparent, and such a pixel becomes 0 altogether,
    // its colour included. From 128 on it is fully opaque, with no steps between.
    std::fill(std::begin(alpha), std::end(alpha), (u8)127);
    DxCursorPixels(alpha, colour, false, out);
    EXPECT_TRUE(std::all_of(std::begin(out), std::end(out), [](u32 p) { return p == 0; }));
    std::fill(std::begin(alpha), std::end(alpha), (u8)128);
    DxCursorPixels(alpha, colour, false, out);
    EXPECT_TRUE(std::all_of(std::begin(out), std::end(out),
                            [](u32 p) { return p == 0xFF123456u; }));
    // RGB 565 white and pure red expand to full bytes.
    u16 c565[1024];
    std::fill(std::begin(c565), std::end(c565), (u16)0xFFFF);
    // 0xF800 has all five red bits set. A mere shift would give 0xF8, so the expected 0xFF shows
    // that the channel is scaled up to the full range. The alpha of 128 from above still applies.
    c565[1] = 0xF800;
    DxCursorPixels(alpha, c565, true, out);
    EXPECT_EQ(out[0], 0xFFFFFFFFu);
    EXPECT_EQ(out[1], 0xFFFF0000u);
}

}  // namespace
