/*
 * Tests the frame system's step loop, display fitting, event broadcasts and frame capture by
 * sending events and window sizes through the test host and reading two records: the log of
 * messages frames received and the list of commands that reached the recording device. Most tests
 * clear a record, tick the loop by some milliseconds, then count what was added. The tests that
 * need another start condition shut the frame system down, release the device, change the window
 * size, device mode or environment, and only then initialise again. The misuse cases at the end
 * each run a call that must stop on an assertion.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "Base/Rtl/Log.h"
#include "Engine/Frame/FramePriv.h"
#include "Engine/Gr/GrDdiCmd.h"
#include "Tests/FrameTestHost.h"
#include "Tests/TestSupport.h"

namespace FrameSystemTestNs {

namespace {

// The base of the tests below: a listening frame gives them the message side, Count the device
// side.
class FrameSystemTest : public FrameTestHost {
protected:
    // A frame subscribed to the framework's per-step broadcasts.
    FrameId Listener() {
        const FrameId f = Make();
        for (u32 id : std::initializer_list<u32>{FRAME_MSG_RENDER_TICK, FRAME_MSG_UPDATE_TICK, FRAME_MSG_RENDER_DONE,
                                                 FRAME_MSG_FRAME_END, FRAME_MSG_SCREEN_SIZE, FRAME_MSG_INPUT_EVENT})
            FrameRegisterMsg(f, id);
        // Making the frame can log messages of its own; clearing here lets a test's first Seq see
        // only what it caused itself.
        FrameTestLog().clear();
        return f;
    }
    // Counts whole numbers in a space-separated list, since a plain search would also hit digits
    // inside longer numbers. For type 1 in "11 1 21" the search stops at offsets 0, 1, 3 and 6,
    // but only offset 3 has a space or an end of the string on both sides, so the result is 1.
    static unsigned Count(const std::string &types, u32 type) {
        unsigned n = 0;
        const std::string word = std::to_string(type);
        for (size_t at = 0; (at = types.find(word, at)) != std::string::npos; at += word.size())
            if ((at == 0 || types[at - 1] == ' ') && (at + word.size() == types.size() || types[at + word.size()] == ' '))
                ++n;
        return n;
    }
};

TEST_F(FrameSystemTest, ScreenFits) {
    struct Case {
        u32 width, height;
        float screenX, screenY, pixel;
    };
    // The first row scales the width to 792: 640 / 792 is about 0.808, and 480 / 0.808 gives 594.
    // The portrait row does the same with 600 / 792, which makes its height 1056. Only the 800 x
    // 600 row expects a pixel size other than 1.
    const Case cases[] = {
        {640, 480, 792, 594, 1},
        {800, 600, 800 / 0.9f, 600 / 0.9f, 1 / 0.9f},
        {1024, 768, 1024, 768, 1},
        {1280, 1024, 1280, 1024, 1},
        {600, 800, 600 / (600 / 792.f), 800 / (600 / 792.f), 1},  // portrait windows are displays too
    };
    const FrameId f = Listener();
    for (const Case &c : cases) {
        SendWindowSize(c.width, c.height);
        Coord2f screen;
        FrameGetScreenSize(&screen);
        EXPECT_NEAR(screen.x, c.screenX, 0.01f) << c.width;
        EXPECT_NEAR(screen.y, c.screenY, 0.01f) << c.width;
        EXPECT_FLOAT_EQ(FrameGetPixelSize(), c.pixel) << c.width;
    }
    // One broadcast for each row. Seq also has to use up the log, or the next check would find
    // these five again instead of none.
    EXPECT_EQ(Seq({FRAME_MSG_SCREEN_SIZE}).size(), 5u);
    SendWindowSize(600, 800);  // the same display: no broadcast
    EXPECT_EQ(Seq({FRAME_MSG_SCREEN_SIZE}).size(), 0u);
    (void)f;
}

TEST_F(FrameSystemTest, LoopStepOrderAndPresent) {
    const FrameId f = Listener();
    // A timer with no delay is due in the very next step, so its message can be placed in the
    // order below.
    FrameSetTimer(f, 1, 0);
    DdiRecordClearLog();
    Tick(16);
    // The layout pass (the new frame's first move) runs after the timers, before the render done.
    EXPECT_EQ(Seq({FRAME_MSG_UPDATE_TICK, FRAME_MSG_RENDER_TICK, FRAME_MSG_TIMER, FRAME_MSG_MOVE,
                   FRAME_MSG_RENDER_DONE, FRAME_MSG_FRAME_END}),
              (std::vector<std::string>{Line(f, FRAME_MSG_UPDATE_TICK), Line(f, FRAME_MSG_RENDER_TICK),
                                        Line(f, FRAME_MSG_TIMER), Line(f, FRAME_MSG_MOVE),
                                        Line(f, FRAME_MSG_RENDER_DONE), Line(f, FRAME_MSG_FRAME_END)}));
    EXPECT_EQ(Count(DdiRecordTypes(), DDI_CMD_PRESENT), 1u);
    EXPECT_EQ(Count(DdiRecordTypes(), DDI_CMD_CLEAR), 0u);

    // The render tick carries the event's frame record; the update tick the two times.
    std::vector<float> times;
    // The render tick branch indexes times, which is filled by the update tick. That relies on the
    // order checked above, the update tick coming first within a step.
    FrameTestReact() = [&](const FrameMsgHdr *hdr, void *data, void *) {
        if (hdr->msgId == FRAME_MSG_UPDATE_TICK) {
            const auto *t = static_cast<const FrameMsgUpdateTick *>(data);
            times = {t->smoothed, t->raw};
        } else if (hdr->msgId == FRAME_MSG_RENDER_TICK) {
            const auto *t = static_cast<const FrameMsgRenderTick *>(data);
            EXPECT_EQ(t->smoothed, times[0]);
            EXPECT_EQ(t->raw, times[1]);
            EXPECT_NE(t->param, nullptr);
        }
        return 0;
    };
    Tick(20);
    ASSERT_EQ(times.size(), 2u);
    EXPECT_FLOAT_EQ(times[1], 0.02f);
    FrameTestReact() = nullptr;

    // A new display size clears the depth once.
    SendWindowSize(800, 600);
    // The log is cleared after the resize and before both ticks, so a count of one shows that the
    // second step does not clear again.
    DdiRecordClearLog();
    Tick(16);
    Tick(16);
    EXPECT_EQ(Count(DdiRecordTypes(), DDI_CMD_CLEAR), 1u);
}

TEST_F(FrameSystemTest, InvalidDisplaySkipsDrawingAndHandsTheTimeOn) {
    const FrameId f = Listener();
    std::vector<float> renderSeconds;
    FrameTestReact() = [&](const FrameMsgHdr *hdr, void *data, void *) {
        if (hdr->msgId == FRAME_MSG_RENDER_DONE)
            renderSeconds.push_back(*static_cast<float *>(data));
        return 0;
    };
    // One zero side is enough to make the display invalid.
    SendWindowSize(0, 768);
    Coord2f screen;
    FrameGetScreenSize(&screen);
    EXPECT_FLOAT_EQ(screen.x, 1024);  // the last fit stays
    DdiRecordClearLog();
    for (int i = 0; i < 4; ++i)
        Tick(300);  // hitches of 0.3 s each: 1.2 s skipped
    EXPECT_EQ(Count(DdiRecordTypes(), DDI_CMD_PRESENT), 0u);
    EXPECT_EQ(Seq({FRAME_MSG_RENDER_TICK}).size(), 4u);  // ticks and timers go on
    SendWindowSize(640, 480);
    Tick(300);
    Tick(16);
    // Six ticks but two reports: the four steps on the invalid display send no render done. The
    // first report would be 4 x 0.3 + 0.3 = 1.5 s without the clamp, and the second shows that the
    // gathered time is handed on once.
    ASSERT_EQ(renderSeconds.size(), 2u);
    EXPECT_FLOAT_EQ(renderSeconds[0], 1.0f);  // the skipped time, clamped to a second
    EXPECT_LT(renderSeconds[1], 0.25f);

    // Valid to invalid drops what was gathered.
    SendWindowSize(0, 0);
    Tick(100);
    SendWindowSize(640, 480);
    renderSeconds.clear();
    Tick(16);
    ASSERT_EQ(renderSeconds.size(), 1u);
    // The limit equals the 100 ms tick spent invalid, so the value cannot contain that tick in
    // full.
    EXPECT_LT(renderSeconds[0], 0.1f);
    (void)f;
}

TEST_F(FrameSystemTest, InputEventsAreBroadcast) {
    const FrameId f = Listener();
    const EventMessage head = {0x10000001, reinterpret_cast<void *>(0x1234), 4};
    // The event body is the message head with its bytes directly behind it. The head holds a
    // pointer, so the byte array is aligned to 8 for it.
    alignas(8) u8 payload[sizeof(head) + 4];
    memcpy(payload, &head, sizeof(head));
    const u32 value = 0xCAFE;
    memcpy(payload + sizeof(head), &value, 4);
    u32 seen[2] = {};
    const void *proc = nullptr;
    FrameTestReact() = [&](const FrameMsgHdr *hdr, void *data, void *) {
        if (hdr->msgId == FRAME_MSG_INPUT_EVENT) {
            const auto *m = static_cast<const FrameMsgInputEvent *>(data);
            seen[0] = m->msgId;
            proc = m->proc;
            // Copied rather than read through a u32 pointer, which keeps the test free of any
            // demand on the payload's alignment.
            memcpy(&seen[1], m->payload, 4);
            EXPECT_EQ(m->bytes, 4u);
        }
        return 0;
    };
    const EventHdr hdr = {EVENT_FLAG_LIVE, EVENT_MESSAGE, sizeof(payload), nullptr, nullptr};
    // The handler is called directly instead of through a tick, and the broadcast has to be
    // finished when it returns, as the results are checked at once.
    FrameInputEventHandler(&hdr, payload);
    EXPECT_EQ(seen[0], 0x10000001u);
    EXPECT_EQ(seen[1], 0xCAFEu);
    EXPECT_EQ(proc, reinterpret_cast<void *>(0x1234));
    (void)f;
}

TEST_F(FrameSystemTest, UnknownWindowSizeStartsInvalidAtTheLastFit) {
    SendWindowSize(800, 600);
    FrameShutdown();
    EventReleaseGrDevice();
    // Set between shutdown and start, so that FrameInit itself meets the unknown size. The 800 x
    // 600 fit, 800 / 0.9 or about 888.9 wide, has to outlive the shutdown.
    SetWindowSize(0, 600);  // a zero dimension is unknown
    FrameInit(Device());
    Coord2f screen;
    FrameGetScreenSize(&screen);
    EXPECT_NEAR(screen.x, 800 / 0.9f, 0.01f);
    DdiRecordClearLog();
    Tick(16);
    EXPECT_EQ(Count(DdiRecordTypes(), DDI_CMD_PRESENT), 0u);
    SendWindowSize(1024, 768);
    Tick(16);
    EXPECT_EQ(Count(DdiRecordTypes(), DDI_CMD_PRESENT), 1u);
}

// A display-less video driver never reports a window size: the device's back buffer is the
// display, so the screens lay out and draw; a size the window reports later takes over.
TEST_F(FrameSystemTest, UnknownWindowSizeTakesTheBackBufferSize) {
    FrameShutdown();
    EventReleaseGrDevice();
    SetWindowSize(0, 0);
    // The device needs a validated 640 x 480 mode before FrameInit, because with no window size
    // that is the only size to start from.
    GrDeviceSetModeMetric(Device(), GR_MODE_WINDOWED, GR_METRIC_WIDTH, 640);
    GrDeviceSetModeMetric(Device(), GR_MODE_WINDOWED, GR_METRIC_HEIGHT, 480);
    GrDeviceSetMode(Device(), GR_MODE_WINDOWED);
    ASSERT_TRUE(GrDeviceValidate(Device()));
    FrameInit(Device());
    const FrameId f = Listener();
    Coord2f screen;
    FrameGetScreenSize(&screen);
    EXPECT_NEAR(screen.x, 792, 0.01f);
    EXPECT_NEAR(screen.y, 594, 0.01f);
    DdiRecordClearLog();
    Tick(16);
    EXPECT_EQ(Count(DdiRecordTypes(), DDI_CMD_PRESENT), 1u);
    EXPECT_EQ(Seq({FRAME_MSG_RENDER_DONE}).size(), 1u);

    // A refit (a text scale change) keeps to the back buffer while the window says nothing.
    FrameScreenRefit();
    FrameGetScreenSize(&screen);
    EXPECT_NEAR(screen.x, 792, 0.01f);

    SendWindowSize(1024, 768);
    FrameGetScreenSize(&screen);
    EXPECT_FLOAT_EQ(screen.x, 1024);
    (void)f;
}

// Restarts the frame system with VY_UI_CAPTURE_DIR set to dir.
class FrameCaptureTest : public FrameSystemTest {
protected:
    // The variable is set only around FrameInit, so capturing must be decided there. Removing it
    // straight after keeps later starts in the same process from capturing.
    void Restart(const std::string &dir) {
        FrameShutdown();
        EventReleaseGrDevice();
        setenv("VY_UI_CAPTURE_DIR", dir.c_str(), 1);
        FrameInit(Device());
        unsetenv("VY_UI_CAPTURE_DIR");
    }
    void TearDown() override {
        unsetenv("VY_UI_CAPTURE_DIR");
        FrameSystemTest::TearDown();
    }
    // Drains the queue, so a second call returns only lines logged since the first. Lines are
    // joined without a separator and each character is cut to a char, which is enough to search
    // for ASCII text.
    static std::string LogText(LogQueue log) {
        std::string text;
        unsigned severity;
        while (const char16_t *line = LogQueueRead(log, &severity))
            for (; *line; ++line)
                text += char(*line);
        return text;
    }
};

// Every drawn frame becomes a numbered 640 x 480, 24-bit image readable only by the owner; the
// display draws at that size whatever the window says.
TEST_F(FrameCaptureTest, DrawnFramesBecomeNumberedImages) {
    CTestDir dir;
    SetWindowSize(0, 0);
    Restart(dir.Path());
    Coord2f screen;
    FrameGetScreenSize(&screen);
    EXPECT_FLOAT_EQ(screen.x, 792);  // the 640 x 480 fit
    EXPECT_EQ(GrDeviceGetMode(Device()), u32(GR_MODE_HIDDEN));
    EXPECT_EQ(GrDeviceGetModeMetric(Device(), GR_MODE_HIDDEN, GR_METRIC_WIDTH), 640u);
    EXPECT_EQ(GrDeviceGetModeMetric(Device(), GR_MODE_HIDDEN, GR_METRIC_HEIGHT), 480u);
    Tick(16);
    Tick(16);
    for (const char *name : {"00000000.bmp", "00000001.bmp"}) {
        const std::string bytes = TestReadFile(dir.File(name));
        // A BMP file starts with a 14-byte file header and a 40-byte info header, 54 bytes
        // together. The fields read below lie inside them, some at offsets that are not multiples
        // of 4, hence the memcpy.
        ASSERT_GE(bytes.size(), 54u) << name;
        u32 offset, width, height;
        u16 bits;
        memcpy(&offset, bytes.data() + 10, 4);
        EXPECT_GE(bytes.size(), size_t(offset) + 640 * 480 * 3);  // rows of 1,920 bytes need no padding
        memcpy(&width, bytes.data() + 18, 4);
        // A positive height in a BMP means rows stored from the bottom up; a top-down image would
        // hold -480 and fail the check below.
        memcpy(&height, bytes.data() + 22, 4);
        memcpy(&bits, bytes.data() + 28, 2);
        EXPECT_EQ(bytes.substr(0, 2), "BM");
        EXPECT_EQ(width, 640u);
        EXPECT_EQ(height, 480u);
        EXPECT_EQ(bits, 24u);
        struct stat info;
        ASSERT_EQ(stat(dir.File(name).c_str(), &info), 0);
        // The mask drops the file type bits that st_mode also holds.
        EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
    }
    EXPECT_TRUE(TestReadFile(dir.File("00000002.bmp")).empty());
    // Shutting down frees the buffers; a start without the variable captures nothing.
    FrameShutdown();
    EventReleaseGrDevice();
    SetWindowSize(1024, 768);
    FrameInit(Device());
    Tick(16);
    EXPECT_TRUE(TestReadFile(dir.File("00000002.bmp")).empty());
}

TEST_F(FrameCaptureTest, MissingOrOverlongFolderCapturesNothing) {
    CTestDir dir;
    // Created before the restart so that it can receive what FrameInit logs.
    LogQueue log = LogQueueCreate(0);
    Restart(dir.File("missing"));
    Tick(16);
    EXPECT_NE(GrDeviceGetMode(Device()), u32(GR_MODE_HIDDEN));
    EXPECT_TRUE(TestReadFile(dir.File("missing/00000000.bmp")).empty());
    // A missing folder must not be reported as an overlong one. This read also empties the queue,
    // so the later search sees only the second restart.
    EXPECT_EQ(LogText(log).find("too long"), std::string::npos);
    // A folder that exists but whose file paths would pass the limit is refused, never cut.
    std::string deep = dir.Path();
    // Each turn adds 201 characters, and the folder is made level by level because mkdir creates
    // just one. The loop ends at OS_MAX_PATH - 8 or more; "/00000000.bmp" adds 13, so the file
    // path passes the limit by at least 5.
    while (deep.size() < OS_MAX_PATH - 8) {
        deep += "/" + std::string(200, 'd');
        mkdir(deep.c_str(), 0700);
    }
    Restart(deep);
    Tick(16);
    EXPECT_NE(LogText(log).find("UI capture folder path too long"), std::string::npos);
    EXPECT_TRUE(TestReadFile(deep + "/00000000.bmp").empty());
    LogQueueDestroy(log);
}

using FrameSystemDeath = FrameSystemTest;

// EXPECT_DEATH runs each call in a child process, so a case may shut the frame system down without
// harming the next. The texts are regular expressions matched against the error output, which is
// why brackets and the star are escaped.
TEST_F(FrameSystemDeath, Misuse) {
    struct Case {
        std::function<void()> call;
        const char *text;
    };
    const u32 words[2] = {};
    const Case cases[] = {
        {[&] {
             // Eight bytes where the handler takes four; the frame begin event further down passes
             // the same check with 4.
             const EventHdr hdr = {0, EVENT_FRAME_BEGIN, 8, nullptr, nullptr};
             FrameElapsedHandler(&hdr, words);
         },
         "hdr.bytes == sizeof\\(\\*data\\)"},
        {[&] {
             const EventHdr hdr = {0, EVENT_WINDOW_SIZE, 4, nullptr, nullptr};
             FrameDisplayModeHandler(&hdr, words);
         },
         "hdr.bytes == sizeof\\(\\*data\\)"},
        {[&] {
             // The frame begin event is well formed, so the failure has to come from the frame end
             // event, whose size is also 4 but whose last two fields are null.
             u32 ms = 16;
             const EventHdr begin = {0, EVENT_FRAME_BEGIN, 4, nullptr, nullptr};
             FrameElapsedHandler(&begin, &ms);
             const EventHdr end = {0, EVENT_FRAME_END, 4, nullptr, nullptr};
             FrameUpdateHandler(&end, &ms);
         },
         "param"},
        {[] {
             FrameShutdown();
             FrameInit(nullptr);
         },
         "device"},
        {[] {
             // FRAME_CONTENT_LAYERS used as an index must already fail the bound of the layer
             // colour table.
             FrameMsgPaintBackground add = {1, 0, {0, 0, 1, 1}, FRAME_CONTENT_LAYERS, nullptr};
             const FrameMsgHdr hdr = {0, FRAME_MSG_PAINT_BACKGROUND, nullptr, 0, 0, 0};
             FrameBaseProc(&hdr, &add, nullptr);
         },
         "add.layer < arrsize\\(s_layerColor\\)"},
    };
    for (const Case &c : cases)
        EXPECT_DEATH(c.call(), c.text);
}

}  // namespace

}  // namespace FrameSystemTestNs
