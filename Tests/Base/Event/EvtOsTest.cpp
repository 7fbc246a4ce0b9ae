/*
 * Feeds hand-made SDL events into the OS input layer and checks the events that come out of the
 * queue. In most tests an event goes through OsInputFeedEvent, is turned into queue records by
 * EventPumpOsInput, and is read back by Take, which also updates the tracked input state and
 * renders each record as text. That state and the OS layer's are shared by the whole process, so
 * the fixture resets both around every test. Later tests put a full context, a virtual pad, a
 * graphics device and the input method in place of the plain queue.
 */
#include <SDL.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "Base/Event/EvtApi.h"
#include "Base/Event/EvtContext.h"
#include "Base/Os/Ime/OsIme.h"
#include "Base/Os/Input/OsInput.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Event/EvtGr.h"
#include "Engine/Gr/DdiRecord/DdiRecord.h"
#include "Base/Rtl/Time.h"
#include "Tests/PropFixture.h"
#include <unistd.h>
#include "Base/Event/EvtOs.h"
#include "Base/Event/EvtQueue.h"
#include "Base/Os/Exe.h"

namespace {

// One delivered event as text: its id, then its payload's words (floats in a mouse event).
std::string Describe(u32 id, const void *payload, u32 bytes) {
    std::string s = std::to_string(id);
    char buf[64];
    u32 words[8] = {};
    memcpy(words, payload, bytes < sizeof(words) ? bytes : sizeof(words));
    bool mouse = id == EVENT_MOUSE_DOWN || id == EVENT_MOUSE_UP || id == EVENT_MOUSE_MOVE ||
                 id == EVENT_MOUSE_WHEEL || id == EVENT_MOUSE_MOVE_RELATIVE;
    bool axes = id == EVENT_GAMEPAD_AXES;
    for (u32 i = 0; i < bytes / 4; ++i) {
        // Words 2 and 3 of a mouse event are its x and y; a pad's axes follow its index in word 0.
        // Read as integers these would print as raw bit patterns.
        if ((mouse && (i == 2 || i == 3)) || (axes && i > 0)) {
            float f;
            memcpy(&f, &words[i], 4);
            snprintf(buf, sizeof(buf), " %g", f);
        } else {
            // Printed as signed, so a wheel turned back one notch reads -120.
            snprintf(buf, sizeof(buf), " %d", (int)words[i]);
        }
        s += buf;
    }
    return s;
}

std::vector<std::string> Take(EventQueue *queue) {
    std::vector<std::string> out;
    EventQueueReader reader;
    EventQueueTake(queue, &reader);
    u32 id, bytes;
    BOOL source;
    while (const void *payload = EventQueueReaderNext(&reader, &id, &bytes, &source)) {
        // A context step does this before it calls handlers. These tests read the queue directly,
        // so without this call the key, button and window size queries would not follow the
        // events.
        EventTrackInput(id, payload);
        out.push_back(Describe(id, payload, bytes));
    }
    EventQueueReaderEnd(&reader);
    return out;
}

SDL_Event Key(bool down, SDL_Scancode sc, SDL_Keycode sym = 0, bool repeat = false) {
    SDL_Event e = {};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = sym;
    e.key.repeat = repeat;
    return e;
}
// Copying one byte less than the array holds leaves the zeroed last byte as terminator.
SDL_Event Text(const char *utf8) {
    SDL_Event e = {};
    e.type = SDL_TEXTINPUT;
    strncpy(e.text.text, utf8, sizeof(e.text.text) - 1);
    return e;
}
// SDL counts buttons from 1 and the events from 0, so button 3 here comes out as 2.
SDL_Event Button(bool down, u8 button, int x, int y, u8 clicks = 1) {
    SDL_Event e = {};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = button;
    e.button.clicks = clicks;
    e.button.x = x;
    e.button.y = y;
    return e;
}
SDL_Event Motion(int x, int y, int xrel = 0, int yrel = 0) {
    SDL_Event e = {};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    e.motion.xrel = xrel;
    e.motion.yrel = yrel;
    return e;
}
SDL_Event Wheel(int notches, int x, int y) {
    SDL_Event e = {};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = notches;
    e.wheel.mouseX = x;
    e.wheel.mouseY = y;
    return e;
}
// For a size change the two data values are the new width and height.
SDL_Event Window(u8 event, int a = 0, int b = 0) {
    SDL_Event e = {};
    e.type = SDL_WINDOWEVENT;
    e.window.event = event;
    e.window.data1 = a;
    e.window.data2 = b;
    return e;
}

class EvtOs : public ::testing::Test {
protected:
    void SetUp() override {
        // SDL's dummy video driver lets the tests run without a display.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        OsInputResetForTest();
        EventOsResetForTest();
    }
    void TearDown() override {
        OsInputResetForTest();
        EventOsResetForTest();
    }
    // All events go in before one pump, so the result is what a single pass makes of them
    // together.
    std::vector<std::string> Pump(std::initializer_list<SDL_Event> events) {
        for (const SDL_Event &e : events)
            OsInputFeedEvent(&e);
        EventPumpOsInput(&m_queue);
        return Take(&m_queue);
    }
    EventQueue m_queue;
};

using Events = std::vector<std::string>;

}  // namespace

// Key events carry the key, a flag word and the Alt state. 16384 (0x4000) in the flag word appears
// on a fed release and on a repeat, and the character that follows a repeat carries it too. Keys
// are named by position, so the French A key reports 81, 'Q', while its character is 97, 'a'.
TEST_F(EvtOs, FedEventsBecomeEvents) {
    // Mouse positions are fractions of the client area with y pointing up: at 100 by 50, (50, 24)
    // gives 50 / 100 = 0.5 and (49 - 24) / 50 = 0.5, and the bottom row 49 gives 0. With no height
    // y is 0, not a division by zero. The word after y is a mask of held buttons: SDL button 5 is
    // index 4, so 1 << 4 = 16.
    struct Case {
        const char *name;
        std::vector<SDL_Event> events;
        // Characters are UTF-16 units: U+1F600 is sent as its surrogates 55357 and 56832. A lead
        // byte without its continuation gives 65533, the replacement character, and the byte after
        // it is still read as a character of its own.
        Events expected;
    } cases[] = {
        // A French layout: the key labelled A sits where Q is; its character is still 'a'.
        {"azerty",
         {Key(true, SDL_SCANCODE_Q, 'a'), Text("a"), Key(false, SDL_SCANCODE_Q, 'a')},
         {"25 81 0 0", "3 97 0 0", "26 81 16384 0"}},
        {"alt f5",
         {Key(true, SDL_SCANCODE_LALT), Key(true, SDL_SCANCODE_F5)},
         {"25 0 0 1", "25 36 0 1"}},
        {"alt enter is the desktop's",
         {Key(true, SDL_SCANCODE_RALT), Key(true, SDL_SCANCODE_RETURN)},
         {"25 114 0 0"}},
        {"numpad 7 without num lock, then home",
         {Key(true, SDL_SCANCODE_KP_7), Key(true, SDL_SCANCODE_HOME)},
         {"25 102 0 0", "25 24 0 0"}},
        {"print screen in one step",
         {Key(true, SDL_SCANCODE_PRINTSCREEN), Key(false, SDL_SCANCODE_PRINTSCREEN)},
         {"25 16 0 0", "26 16 16384 0"}},
        {"repeat", {Key(true, SDL_SCANCODE_A), Key(true, SDL_SCANCODE_A, 'a', true), Text("a")},
         {"25 65 0 0", "25 65 16384 0", "3 97 16384 0"}},
        {"emoji gives its two units", {Text("\xF0\x9F\x98\x80")}, {"3 55357 0 0", "3 56832 0 0"}},
        {"invalid bytes", {Text("a\xC3(")}, {"3 97 0 0", "3 65533 0 0", "3 40 0 0"}},
        {"backspace and delete are keys only", {Text("\b\x7F")}, {}},
        {"sixth button dropped",
         {Window(SDL_WINDOWEVENT_SIZE_CHANGED, 100, 50), Button(true, 6, 10, 10),
          Button(false, 6, 10, 10)},
         {"37 100 50"}},
        {"double click, x button, wheel",
         {Window(SDL_WINDOWEVENT_SIZE_CHANGED, 100, 50), Button(true, 5, 50, 24, 2),
          Wheel(-1, 25, 49), Button(false, 5, 50, 24)},
         {"37 100 50", "29 4 1 0.5 0.5 16 0", "33 -120 0 0.25 0 16 0", "32 4 0 0.5 0.5 0 0"}},
        {"a repeated position posts once",
         {Window(SDL_WINDOWEVENT_SIZE_CHANGED, 100, 100), Motion(10, 19), Motion(10, 19),
          Motion(20, 19)},
         {"37 100 100", "31 5 0 0.1 0.8 0 0", "31 5 0 0.2 0.8 0 0"}},
        {"zero height",
         {Window(SDL_WINDOWEVENT_SIZE_CHANGED, 100, 0), Motion(50, 7), Button(true, 1, 50, 7)},
         {"37 100 0", "31 5 0 0.5 0 0 0", "29 0 0 0.5 0 1 0"}},
        {"pressed twice, one down",
         {Button(true, 3, 0, 0), Button(true, 3, 0, 0)},
         {"29 2 0 0 0 4 0"}},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Keys and buttons left down by one case, and its window size, would change what the next
        // one reports.
        OsInputResetForTest();
        EventOsResetForTest();
        for (const SDL_Event &e : c.events)
            OsInputFeedEvent(&e);
        EventPumpOsInput(&m_queue);
        EXPECT_EQ(Take(&m_queue), c.expected);
    }
}

TEST_F(EvtOs, AltF4ClosesTheGameWindowAndQuits) {
    // Only Alt is reported; the F4 that closes the window gives no key event.
    EXPECT_EQ(Pump({Key(true, SDL_SCANCODE_LALT), Key(true, SDL_SCANCODE_F4)}),
              Events({"25 0 0 1"}));
    // The close is carried out when it is read; the quit follows in the next pass.
    EXPECT_EQ(Pump({}), Events({"6"}));
}

TEST_F(EvtOs, DeactivationReleasesAltAndTheHeldButton) {
    Events got = Pump({Window(SDL_WINDOWEVENT_SIZE_CHANGED, 100, 100), Key(true, SDL_SCANCODE_LALT),
                       Button(true, 1, 10, 19), Window(SDL_WINDOWEVENT_FOCUS_LOST)});
    // No release was fed: losing the focus makes the pump produce both. Alt goes first, so the
    // button's release shows 0 in its last word where the press showed 1, and it reuses the last
    // known position, 0.1 and 0.8.
    EXPECT_EQ(got, Events({"37 100 100", "25 0 0 1", "29 0 0 0.1 0.8 1 1", "0 0", "26 0 0 0", "27",
                           "32 0 0 0.1 0.8 0 0"}));
    EXPECT_FALSE(EventIsKeyDown(KEY_ALT));
    EXPECT_FALSE(EventIsMouseButtonDown(0));
    // The OS layer holds a key state of its own, which has to be cleared along with the tracked
    // one.
    EXPECT_FALSE(OsInputIsKeyDown(KEY_ALT));
    // The next key shows no Alt.
    EXPECT_EQ(Pump({Key(true, SDL_SCANCODE_A)}), Events({"25 65 0 0"}));
    EXPECT_EQ(Pump({Window(SDL_WINDOWEVENT_FOCUS_GAINED)}), Events({"0 1", "36"}));
}

// Mouse look needs an active context, as its begin event goes into that context's queue without a
// pump; hence a local pump on that queue instead of the fixture's.
TEST_F(EvtOs, MouseLookReportsMotionAndEndsWithItsButton) {
    PropContext *prop = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(prop);
    EventContext *context = EventContextGetActive();
    EventQueue *queue = &context->queue;
    auto pump = [&](std::initializer_list<SDL_Event> events) {
        for (const SDL_Event &e : events)
            OsInputFeedEvent(&e);
        EventPumpOsInput(queue);
        return Take(queue);
    };
    EXPECT_EQ(pump({Window(SDL_WINDOWEVENT_SIZE_CHANGED, 200, 100), Button(true, 3, 100, 49)}),
              Events({"37 200 100", "29 2 0 0.5 0.5 4 0"}));
    // A button that isn't held still returns TRUE but queues nothing, so the single "5 0" read
    // below belongs to the second call.
    EXPECT_TRUE(EventBeginMouseLook(0));  // not held: nothing happens
    EXPECT_TRUE(EventBeginMouseLook(2));
    EXPECT_TRUE(OsInputIsRelativeMouse());
    EXPECT_EQ(Take(queue), Events({"5 0"}));
    // Relative motion is a fraction of the client area, y up; a second button reports x as
    // infinity; the wheel is dropped.
    EXPECT_EQ(pump({Motion(0, 0, 20, 10), Button(true, 1, 5, 5), Wheel(1, 5, 5)}),
              Events({"28 5 0 0.1 -0.1 4 0", "29 0 0 inf 0.5 5 0"}));
    // The end of the look is queued ahead of the release that caused it. That release shows the
    // position from before the look, (100, 49) or 0.5 and 0.5, not its own (5, 5), which would be
    // 0.025 and 0.94. Its mask of 1 is the left button, still held.
    EXPECT_EQ(pump({Button(false, 3, 5, 5), Button(false, 1, 100, 49)}),
              Events({"5 1", "32 2 0 0.5 0.5 1 0", "32 0 0 0.5 0.5 0 0"}));
    EXPECT_FALSE(OsInputIsRelativeMouse());
    PropContextSet(nullptr);
    PropContextDestroy(prop);
    EventResetForTest();
}

// The queries read what Take has tracked, so they change when an event is read from the queue and
// not when SDL reports it.
TEST_F(EvtOs, QueriesFollowDeliveredEvents) {
    Pump({Window(SDL_WINDOWEVENT_SIZE_CHANGED, 640, 480), Key(true, SDL_SCANCODE_SPACE)});
    u32 size[2];
    EventGetWindowSize(size);
    EXPECT_EQ(size[0], 640u);
    EXPECT_EQ(size[1], 480u);
    EXPECT_TRUE(EventIsKeyDown(KEY_SPACE));
    EXPECT_TRUE(OsInputIsKeyDown(KEY_SPACE));
    Pump({Key(false, SDL_SCANCODE_SPACE), Key(true, SDL_SCANCODE_CAPSLOCK)});
    EXPECT_FALSE(EventIsKeyDown(KEY_SPACE));
    EXPECT_TRUE(EventIsKeyToggled(KEY_CAPS_LOCK));
    EXPECT_EXIT(EventIsKeyDown(KEYS), ::testing::ExitedWithCode(1), "key < KEYS");
    // Button indexes run from 0 to 4, so 5 is the first one refused.
    EXPECT_EXIT(EventIsMouseButtonDown(5), ::testing::ExitedWithCode(1), "button < BUTTONS");
}

TEST_F(EvtOs, PadsConnectChangeAndReleaseEverythingWhenUnplugged) {
    SDL_VirtualJoystickDesc desc = {};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    EXPECT_EQ(Pump({}), Events({}));  // starts the pad layer
    int device = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(device, 0) << SDL_GetError();
    // The test opens the device itself so that it can set the axis and button values the pump will
    // find.
    SDL_Joystick *stick = SDL_JoystickOpen(device);
    EXPECT_EQ(Pump({}), Events({"10 0"}));
    // Full deflection comes out as (32767 + 0.5) / 32767.5 = 1; the same half step on an axis at 0
    // leaves 0.5 / 32767.5 = 1.5259e-05.
    SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_LEFTX, 32767);
    SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_A, 1);
    // The filter's half-step offset leaves a trace on the centred axis.
    EXPECT_EQ(Pump({}), Events({"12 0 1 1.5259e-05 0 0 0 0", "13 0 1"}));
    EXPECT_EQ(Pump({}), Events({}));  // nothing changed
    SDL_JoystickClose(stick);
    SDL_JoystickDetachVirtual(device);
    // An unplugged pad first returns its axes to zero and releases its button, and then
    // disconnects, so a handler isn't left with a button held on a pad that is gone.
    EXPECT_EQ(Pump({}), Events({"12 0 0 0 0 0 0 0", "14 0 1", "11 0"}));
    // Ends the pad layer that the first pump started.
    OsInputGamepadShutdown();
}

static std::vector<u32> s_seen;
static BOOL s_keyDownSeen;
static void OnInputEvent(const EventHdr *hdr, const void *) {
    s_seen.push_back(hdr->id);
    if (hdr->id == EVENT_KEY_DOWN)
        s_keyDownSeen = EventIsKeyDown(KEY_ENTER);  // the state already shows the key
}

// Here nothing calls the pump or the tracking by hand; EventContextStep has to do both, and the
// handler's own key query shows that tracking came first.
TEST_F(EvtOs, TheLoopStepPumpsInputAndTracksItBeforeHandlers) {
    EventResetForTest();
    PropContext *prop = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    EventContext *context = (EventContext *)prop->slots[PROP_SLOT_EVENT];
    context->flags = EVENT_CONTEXT_INTERACTIVE;
    context->queue.flags |= EVENT_QUEUE_SOURCE;
    context->lastStepTime = 1000;
    // No extra bytes this time, so the length is 0 and the post below passes a null pointer.
    EventStartRecord start{ExeTimeGetFileTime(), 1000, 0};
    ASSERT_TRUE(EventQueuePost(&context->queue, EVENT_START, sizeof(start), &start, 0, nullptr, TRUE));
    context->dispatch.Register(EVENT_KEY_DOWN, OnInputEvent, 0);
    context->dispatch.Register(EVENT_QUIT, OnInputEvent, 0);
    s_seen.clear();
    s_keyDownSeen = FALSE;
    SDL_Event e = Key(true, SDL_SCANCODE_RETURN);
    OsInputFeedEvent(&e);
    EXPECT_TRUE(EventContextStep(context, 1000));
    EXPECT_EQ(s_seen, std::vector<u32>({EVENT_KEY_DOWN}));
    EXPECT_TRUE(s_keyDownSeen);
    // A close of the game window ends the context through the quit.
    SDL_Event close = Window(SDL_WINDOWEVENT_CLOSE);
    OsInputFeedEvent(&close);
    EXPECT_TRUE(EventContextStep(context, 1016));
    // The step at 1016 acts on the close, and this one delivers the quit and ends the context. The
    // property context goes with it, which is why nothing destroys it below.
    EXPECT_FALSE(EventContextStep(context, 1032));
    EXPECT_EQ(s_seen, std::vector<u32>({EVENT_KEY_DOWN, EVENT_QUIT}));
    PropContextSet(nullptr);
    EventResetForTest();
}

TEST_F(EvtOs, GraphicsDeviceIsKeptOnceAndValidated) {
    // The device is kept for the whole process, so all of this runs in a child and leaves the
    // other tests untouched. Exits 3 and 4 mark a failed earlier step; the expected exit 1 has to
    // come from the second EventSetGrDevice, which finds a device already set.
    EXPECT_EXIT(
        {
            CTestPropContext context;
            TimeEnableContextClocks();
            TimeSetContextClock(TIME_FILETIME_2001, 1000);
            GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, DdiRecordExecute);
            HGrDevice device = GrDeviceCreate(GR_INTERFACE_DDI, 0, nullptr);
            if (!device)
                _exit(3);
            EventSetGrDevice(device);
            if (!EventGetGrDevice() || EventGetGrDevice() == device)
                _exit(4);  // a second handle of its own
            EventSetGrDevice(device);
        },
        ::testing::ExitedWithCode(1), "!s_grDevice");
}

TEST_F(EvtOs, InputMethodRecordsBecomeEvents) {
    ImeSetLanguageForTest(IME_LANG_JAPANESE);
    ImeInitialize();
    ImeEnable();
    SDL_Event e = {};
    e.type = SDL_TEXTEDITING;
    strcpy(e.edit.text, "か");
    e.edit.start = 1;
    OsInputFeedEvent(&e);
    EventPumpOsInput(&m_queue);
    // Keeps the raw bytes instead of using Take, as the composition record mixes words with UTF-16
    // text and is longer than the eight words Describe copies.
    std::vector<std::pair<u32, std::vector<u8>>> events;
    EventQueueReader reader;
    EventQueueTake(&m_queue, &reader);
    u32 id, bytes;
    BOOL source;
    while (const void *payload = EventQueueReaderNext(&reader, &id, &bytes, &source)) {
        const u8 *p = (const u8 *)payload;
        // Copied out so that the bytes can be checked after the reader has ended.
        events.push_back({id, std::vector<u8>(p, p + bytes)});
    }
    EventQueueReaderEnd(&reader);
    // Shut down before the assertions, since a failing ASSERT returns from the test at once and
    // would leave the input method running.
    ImeShutdown(nullptr);
    ASSERT_EQ(events.size(), 2u);
    // Status: {x 1, open 1, Japanese}, and kept as the input-method values.
    EXPECT_EQ(events[0].first, (u32)EVENT_IME_CONVERSION_STATUS);
    u32 status[3];
    ASSERT_EQ(events[0].second.size(), sizeof(status));
    memcpy(status, events[0].second.data(), sizeof(status));
    EXPECT_EQ(status[0], 1u);
    EXPECT_EQ(status[1], 1u);
    EXPECT_EQ(status[2], (u32)IME_LANG_JAPANESE);
    // Nothing in this test calls EventTrackInput, so these two values are kept without it, unlike
    // the key and button state.
    EXPECT_EQ(EventGetImeParam(), 1u);
    EXPECT_EQ(EventGetImeFlags(), (u32)IME_LANG_JAPANESE);
    // Composition: the 36-byte head, the text "か" with its terminator, one input run.
    EXPECT_EQ(events[1].first, (u32)EVENT_IME_COMPOSITION);
    const std::vector<u8> &c = events[1].second;
    // Nine words make the 36-byte head, one UTF-16 unit and its terminator make 4 bytes, and one
    // run takes 12: 52 in all. The head repeats the last two sizes in words 6 and 7.
    ASSERT_EQ(c.size(), 36u + 4 + 12);
    u32 head[9];
    memcpy(head, c.data(), sizeof(head));
    EXPECT_EQ(head[0], 0u);
    EXPECT_EQ(head[1], 1u);
    EXPECT_EQ(head[2], 1u);
    EXPECT_EQ(head[3], 1u);
    EXPECT_EQ(head[5], 1u);
    EXPECT_EQ(head[6], 4u);
    EXPECT_EQ(head[7], 12u);
    EXPECT_EQ(head[8], 16u);
    char16_t unit;
    // The text starts right behind the head.
    memcpy(&unit, c.data() + 36, 2);
    EXPECT_EQ(unit, u'か');
}
