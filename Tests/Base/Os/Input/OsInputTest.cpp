/*
 * Checks how raw window messages and SDL events become the engine's own messages, and what the
 * input layer does around that: message lifetime, window procs that see events first, clipboard
 * text, gamepads and the single-instance check. The fixture resets the shared input state before
 * and after its tests, while window procs and the game window are set and removed by the tests
 * that use them. The last two tests are a pair: one starts this same program again to run the
 * other as a second process, and pumps messages until that process has its answer.
 */
#include <SDL.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "Base/Os/Input/OsInput.h"
#include "Base/Os/Input/OsInputInt.h"
#include "Base/Os/OsPath.h"
#include "Tests/TestSupport.h"

namespace {

class OsInput : public ::testing::Test {
protected:
    void SetUp() override {
        // The dummy driver lets video start without a display. It has to be set before a test
        // initializes video.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        OsInputResetForTest();
    }
    void TearDown() override { OsInputResetForTest(); }
};

// Packs the word that comes with a Windows key message: repeat count 1 in the low bits, scan code
// from bit 16, extended flag in bit 24. Scan 0x1D extended gives 0x011D0001.
u32 KeyParam(u32 scan, bool extended) {
    return 1 | (scan << 16) | (extended ? 1u << 24 : 0);
}

// Set by RecordDestroy and never cleared there, so a test sets it to FALSE first.
BOOL s_destroyed;
// Returning FALSE lets the message go on to the normal handling, so the proc watches without
// changing the outcome.
BOOL RecordDestroy(HWND, const OsRawMsg *msg, void *) {
    if (msg->message == WM_DESTROY)
        s_destroyed = TRUE;
    return FALSE;
}

}  // namespace

TEST_F(OsInput, KeysGoByPosition) {
    // Scan code and extended flag decide the key. Scan 0x47 gives 102 with either virtual key, 36
    // or 103, and 24 once the extended flag is set.
    struct {
        u32 wParam, scan;
        bool extended;
        u32 key;
    } cases[] = {
        {'A', 0x10, false, 81},       // whatever the layout calls it, this is Q's place
        {36, 0x47, false, 102},       // numpad 7 without Num Lock
        {103, 0x47, false, 102},      // and with it
        {36, 0x47, true, 24},         // Home
        {46, 0x53, false, 92},        // numpad decimal point
        {46, 0x53, true, 19},         // Delete
        {13, 0x1C, true, 105},        // numpad Enter
        {17, 0x1D, true, 115},        // right Ctrl
        {144, 0x45, true, 11},        // Num Lock
        {19, 0x45, false, 116},       // Pause: not in the table
        {VK_SNAPSHOT, 0x37, true, 16},
        {106, 0x37, false, 94},
        {0, 0x58, false, 43},         // F12
    };
    for (auto &c : cases)
        EXPECT_EQ(OsInputTranslateKey(c.wParam, KeyParam(c.scan, c.extended)), c.key)
            << std::hex << c.scan << " " << c.extended;
}

// The keys of SDL's scancodes are the ones their key events translate to, the Korean keys too.
TEST_F(OsInput, KeysOfScancodes) {
    EXPECT_EQ(OsInputKeyOfScancode(SDL_SCANCODE_Q), 81u);
    EXPECT_EQ(OsInputKeyOfScancode(SDL_SCANCODE_KP_ENTER), 105u);
    EXPECT_EQ(OsInputKeyOfScancode(SDL_SCANCODE_LANG1), 112u);
    EXPECT_EQ(OsInputKeyOfScancode(SDL_SCANCODE_LANG2), 113u);
    EXPECT_EQ(OsInputTranslateKey(0, KeyParam(OS_SCAN_HANGUL, false)), 112u);
    // A scancode without a key gives KEY_UNKNOWN, and so does 0.
    EXPECT_EQ(OsInputKeyOfScancode(SDL_SCANCODE_LANG3), u32(KEY_UNKNOWN));
    EXPECT_EQ(OsInputKeyOfScancode(0), u32(KEY_UNKNOWN));
}

TEST_F(OsInput, TranslationFilters) {
    OsMsg msg;
    // Backspace and Delete are dropped as characters, so text input does not get control codes 8
    // and 127.
    OsRawMsg backspace = {nullptr, WM_CHAR, 8, 1};
    EXPECT_FALSE(OsInputTranslate(&backspace, &msg));
    OsRawMsg del = {nullptr, WM_CHAR, 127, 1};
    EXPECT_FALSE(OsInputTranslate(&del, &msg));
    // VK_PROCESSKEY marks a key an input method has taken. The scan code is that of an ordinary
    // key, so the drop rests on the virtual key.
    OsRawMsg ime = {nullptr, WM_KEYDOWN, VK_PROCESSKEY, KeyParam(0x1E, false)};
    EXPECT_FALSE(OsInputTranslate(&ime, &msg));
    OsRawMsg capture = {nullptr, WM_CAPTURECHANGED, 0, 0};
    EXPECT_FALSE(OsInputTranslate(&capture, &msg));  // no button held
    OsRawMsg other = {nullptr, WM_DEVICECHANGE, 7, 0};
    EXPECT_FALSE(OsInputTranslate(&other, &msg));
    OsRawMsg arrival = {nullptr, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0};
    ASSERT_TRUE(OsInputTranslate(&arrival, &msg));
    EXPECT_EQ(msg.type, OS_MSG_DEVICE_CHANGE);
    EXPECT_EQ(msg.param, 1u);
}

// The counts run 2, 3, 1. The timer and the close posted before the first end of frame outlast the
// second and go at the third; the later timer is a frame younger and stays.
TEST_F(OsInput, UnreadMessagesLiveTwoFramesAndAnUnreadCloseIsCarriedOut) {
    HWND game = OsWindowFromId(7);
    OsInputSetGameWindow(game);
    OsInputSetWindowProc(game, RecordDestroy, nullptr);
    s_destroyed = FALSE;
    OsInputPostMessage(game, WM_TIMER, 0, 0);
    OsInputPostMessage(game, WM_CLOSE, 0, 0);
    OsInputEndFrame(game);  // the first frame only marks
    EXPECT_EQ(OsInputQueueCountForTest(), 2u);
    OsInputPostMessage(game, WM_TIMER, 0, 0);
    OsInputEndFrame(game);
    EXPECT_EQ(OsInputQueueCountForTest(), 3u);
    EXPECT_FALSE(s_destroyed);
    OsInputEndFrame(game);  // two frames old: dropped, and the close with them
    EXPECT_EQ(OsInputQueueCountForTest(), 1u);
    EXPECT_TRUE(s_destroyed);
    BOOL quit = FALSE;
    // The quit is reported by the pump while the younger timer stays queued for the read below.
    EXPECT_TRUE(OsInputPumpMessage(&quit));
    EXPECT_TRUE(quit);
    // Reading the last message empties the queue.
    OsMsg msg;
    EXPECT_TRUE(OsInputGetMessage(&msg));
    EXPECT_EQ(msg.type, OS_MSG_TIMER);
    EXPECT_EQ(OsInputQueueCountForTest(), 0u);
    OsInputRemoveWindowProc(game);
    OsInputSetGameWindow(nullptr);
}

// TRUE means the window has dealt with the message, so it does not reach the queue.
BOOL SwallowAll(HWND, const OsRawMsg *, void *) {
    return TRUE;
}

// A window that keeps its events (the graphics device's while hidden) still gets a scripted
// player's: they go straight to the queue.
TEST_F(OsInput, InjectedEventsPassAWindowThatSwallowsItsOwn) {
    HWND game = OsWindowFromId(7);
    OsInputSetGameWindow(game);
    OsInputSetWindowProc(game, SwallowAll, nullptr);
    SDL_Event e = {};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
    // The plain event has to vanish first, or the injected one getting through would prove
    // nothing.
    OsInputFeedEvent(&e);
    EXPECT_EQ(OsInputQueueCountForTest(), 0u);
    OsInputInjectEvent(&e);
    OsMsg msg;
    ASSERT_TRUE(OsInputGetMessage(&msg));
    EXPECT_EQ(msg.type, OS_MSG_KEY_DOWN);
    EXPECT_EQ(msg.param, 9u);  // Escape
    // Injection ends with the event: the next plain one is the window's again.
    OsInputFeedEvent(&e);
    EXPECT_EQ(OsInputQueueCountForTest(), 0u);
    OsInputRemoveWindowProc(game);
    OsInputSetGameWindow(nullptr);
}

TEST_F(OsInput, SyntheticPageKeysStayInOurQueue) {
    OsInputSendPageDown();
    OsInputSendPageUp();
    OsMsg msg;
    ASSERT_TRUE(OsInputGetMessage(&msg));
    EXPECT_EQ(msg.type, OS_MSG_KEY_DOWN);
    EXPECT_EQ(msg.param, KEY_PAGE_DOWN);
    // The second message read is already Page Up, so no key up is queued between the two presses.
    ASSERT_TRUE(OsInputGetMessage(&msg));
    EXPECT_EQ(msg.param, KEY_PAGE_UP);
}

TEST_F(OsInput, KeyToCharAndKeyStateGuards) {
    EXPECT_EQ(OsInputKeyToChar(65), (unsigned)'A');
    EXPECT_EQ(OsInputKeyToChar(14), (unsigned)';');
    // 0 stands for a key without a character.
    EXPECT_EQ(OsInputKeyToChar(44), 0u);
    EXPECT_EXIT(OsInputIsKeyDown(KEY_CAPS_LOCK), ::testing::ExitedWithCode(1),
                "No valid case for switch variable 'key'");
}

TEST_F(OsInput, StickFilter) {
    // The dead zone holds for both axes together: 3000 and 3000 make a length of about 4243 and
    // still give 0. At full deflection the result is 1 within the tolerance, also for -32768,
    // whose size is one more than 32767.
    struct {
        int x, y;
        float outX, outY;
    } cases[] = {
        {3000, 3000, 0, 0}, {32767, 0, 1, 0}, {0, 32767, 0, 1}, {-32768, 0, -1, 0}, {0, 0, 0, 0},
    };
    for (auto &c : cases) {
        float x, y;
        OsInputStickFilter(c.x, c.y, &x, &y);
        EXPECT_NEAR(x, c.outX, 1e-4) << c.x << "," << c.y;
        EXPECT_NEAR(y, c.outY, 1e-4) << c.x << "," << c.y;
    }
}

TEST_F(OsInput, ClipboardRoundTrip) {
    ASSERT_TRUE(OsInputInitVideo());
    const char16_t text[] = u"caf\u00E9 \U0001F600!";
    OsClipboardSetText(text);
    TArray<char16_t> got;
    EXPECT_EQ(std::u16string(OsClipboardGetText(100, &got)), std::u16string(text));
    // A cut never splits the surrogate pair.
    TArray<char16_t> cut;
    // The limit counts the terminator, so 7 leaves room for 6 units. The text before the emoji
    // takes 5 and the sixth would be half of the pair, so the cut falls back to 5.
    EXPECT_EQ(std::u16string(OsClipboardGetText(7, &cut)), u"caf\u00E9 ");
    TArray<char16_t> one;
    // A limit of 1 has room for the terminator alone.
    EXPECT_EQ(std::u16string(OsClipboardGetText(1, &one)), u"");
    SDL_SetClipboardText("a\xFF" "b");
    TArray<char16_t> bad;
    EXPECT_EQ(std::u16string(OsClipboardGetText(10, &bad)), u"a\uFFFDb");
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST_F(OsInput, VirtualPads) {
    OsGamepadState state;
    ASSERT_FALSE(OsInputGetGamepad(0, &state));  // starts the layer; no pad yet
    SDL_VirtualJoystickDesc desc = {};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    int first = SDL_JoystickAttachVirtualEx(&desc);
    int second = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(first, 0) << SDL_GetError();
    ASSERT_GE(second, 0);
    SDL_Joystick *a = SDL_JoystickOpen(first);
    SDL_Joystick *b = SDL_JoystickOpen(second);
    ASSERT_TRUE(OsInputGetGamepad(0, &state));
    ASSERT_TRUE(OsInputGetGamepad(1, &state));
    // SDL's vertical axis grows downwards, so the state turns the sign: -32768 becomes +1.
    SDL_JoystickSetVirtualAxis(a, SDL_CONTROLLER_AXIS_LEFTY, -32768);  // pushed up
    SDL_JoystickSetVirtualAxis(a, SDL_CONTROLLER_AXIS_RIGHTX, 3000);    // dead zone
    SDL_JoystickSetVirtualAxis(a, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    SDL_JoystickSetVirtualButton(a, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickSetVirtualButton(a, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 1);
    ASSERT_TRUE(OsInputGetGamepad(0, &state));
    EXPECT_NEAR(state.leftY, 1.0f, 1e-4);
    EXPECT_EQ(state.rightX, 0.0f);
    EXPECT_EQ(state.leftTrigger, 1.0f);
    EXPECT_EQ(state.rightTrigger, 0.0f);
    // Three bits for two pressed buttons: the third comes from an axis that is held over, not from
    // a button.
    EXPECT_EQ(state.buttons, (1u << 1) | (1u << 9) | (1u << 16));
    // Unplugging the first keeps the second at its index.
    SDL_JoystickClose(a);
    SDL_JoystickDetachVirtual(first);
    EXPECT_FALSE(OsInputGetGamepad(0, &state));
    EXPECT_TRUE(OsInputGetGamepad(1, &state));
    SDL_JoystickClose(b);
    // SDL's device indices move down when a device goes, so the value in second is stale by now;
    // the pad attached last is looked up from the count.
    SDL_JoystickDetachVirtual(SDL_NumJoysticks() - 1);
    EXPECT_FALSE(OsInputGetGamepad(1, &state));
    OsInputGamepadShutdown();
}

// ---- the running instance's window ----------------------------------------------------------------

// Run as the second process: asks the first through the single-instance check.
TEST(OsInputInstance, SecondStart) {
    // A normal run skips this test. The parent sets the variable in the environment of the process
    // it starts.
    if (!getenv("VY_TEST_INSTANCE_SECOND"))
        GTEST_SKIP() << "helper for the two-process test";
    OsInputInstanceRegister();
    BOOL failed = TRUE;
    BOOL other = OsCheckSingleInstance("InputTest", &failed);
    // The exit code carries the answer to the parent, and _exit leaves at once without the test
    // framework's own result.
    _exit(other && !failed ? 0 : 1);
}

TEST(OsInputInstance, ASecondStartIsAnsweredWhileTheFirstPumps) {
    CTestDir runtime;
    // A folder of its own keeps the check apart from instances that run outside the test.
    setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
    OsInputInstanceRegister();
    BOOL failed;
    ASSERT_FALSE(OsCheckSingleInstance("InputTest", &failed));
    int listenFd = OsInputInstanceFdForTest();
    ASSERT_GE(listenFd, 0);
    struct stat st;
    ASSERT_EQ(stat((runtime.Path() + "/MW-Window-InputTest").c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // The socket is open to its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    std::string env1 = "VY_TEST_INSTANCE_SECOND=1", env2 = "XDG_RUNTIME_DIR=" + runtime.Path();
    // This replaces the whole environment, so the child sees just these two variables and looks
    // for the first instance in the same folder.
    char *envp[] = {env1.data(), env2.data(), nullptr};
    std::string exe = "/proc/self/exe", filter = "--gtest_filter=OsInputInstance.SecondStart";
    char *argv[] = {exe.data(), filter.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp), 0);
    int status = 0;
    // The first instance runs its loop: each pass of the pump answers what waits.
    for (;;) {
        BOOL quit;
        while (OsInputPumpMessage(&quit)) {
        }
        // Must not block: the child waits for an answer that this loop's pump gives, so a blocking
        // wait would hang both.
        if (waitpid(pid, &status, WNOHANG) == pid)
            break;
        pollfd p = {listenFd, POLLIN, 0};
        // The child's exit does not wake the poll, so the 100 ms limit brings the loop back to
        // waitpid.
        poll(&p, 1, 100);
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    OsSetInstanceWindowProc(nullptr);
    OsSetInstanceListenProc(nullptr);
}
