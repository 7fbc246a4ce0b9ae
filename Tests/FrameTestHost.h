// The user-interface test host: a test context with the recording back end as interface 1, a
// device, and the frame system started on a valid 1024 x 768 display. Tick(ms) runs the two
// per-loop-step handlers as a loop step does. The recording class FrameTestProc logs every
// message it receives; FrameTestHost::Seq turns the log into "frame:msg" lines to compare.
// Input goes to the frame system's handlers as the event layer delivers it (KeyDown, Char, Press,
// Click, Drag ...), or as SDL events through the input adapter and a real loop step (Feed).
#pragma once

#include <SDL.h>
#include <sched.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "Base/Event/EvtContext.h"
#include "Base/Event/EvtOs.h"
#include "Base/Os/Input/OsInput.h"
#include "Base/Rtl/Time.h"
#include "Engine/Event/EvtGr.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameHandlers.h"
#include "Engine/Gr/DdiRecord/DdiRecord.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Text/TextDecode.h"
#include "Tests/PropFixture.h"

struct FrameTestMsg {
    FrameId frame;
    u32 msgId;
    void *data;
    void *result;
};

// What FrameTestProc saw, and what it does before passing a message down (a non-zero answer
// ends the message there).
inline std::vector<FrameTestMsg> &FrameTestLog() {
    static std::vector<FrameTestMsg> log;
    return log;
}
inline std::function<int(const FrameMsgHdr *, void *, void *)> &FrameTestReact() {
    static std::function<int(const FrameMsgHdr *, void *, void *)> react;
    return react;
}

inline int FrameTestProc(const FrameMsgHdr *hdr, void *data, void *result) {
    void *logged = data;
    // A notification's record lives on the sender's stack only while it is delivered: the log
    // points at a copy, which a test may still read after the call.
    if ((hdr->msgId == FRAME_MSG_NOTIFY || hdr->msgId == FRAME_MSG_NOTIFY_SELF) && data) {
        static std::deque<FrameMsgNotify> kept;
        logged = &kept.emplace_back(*static_cast<const FrameMsgNotify *>(data));
    }
    FrameTestLog().push_back({hdr->frameId, hdr->msgId, logged, result});
    if (hdr->msgId == FRAME_MSG_GET_BASE)
        return 0;
    if (FrameTestReact())
        if (int answer = FrameTestReact()(hdr, data, result))
            return answer;
    return FrameDefProc(hdr, data, result);
}

// The scene dump's lines of one frame, without the frame id.
inline std::vector<std::string> FrameTestDumpLines(FrameId frame) {
    std::vector<std::string> out;
    const std::string dump = FrameSceneDump(), prefix = std::to_string(frame) + " ";
    size_t start = 0;
    while (start < dump.size()) {
        const size_t end = dump.find('\n', start);
        const std::string line = dump.substr(start, end - start);
        if (line.rfind(prefix, 0) == 0)
            out.push_back(line.substr(prefix.size()));
        start = end == std::string::npos ? dump.size() : end + 1;
    }
    return out;
}

// Steps the text clock until done() holds. The clock moves 16 ms a step; between steps the
// reading thread gets its turns, so a loaded machine does not run the clock into the wait after
// which requests end empty.
inline void FrameTestDecodeUntil(const std::function<bool()> &done) {
    for (unsigned i = 0; i < 1000 && !done(); ++i) {
        TextUpdate(16);
        for (unsigned turn = 0; turn < 50 && !done(); ++turn) {
            sched_yield();
            TextUpdate(0);
        }
    }
    ASSERT_TRUE(done());
}

// One loop step for fixtures without a FrameTestHost: EVENT_FRAME_BEGIN then EVENT_FRAME_END
// with ms since the last step.
inline void FrameTestStep(u32 ms) {
    EventHdr hdr = {EVENT_FLAG_LIVE, EVENT_FRAME_BEGIN, sizeof(ms), nullptr, nullptr};
    FrameElapsedHandler(&hdr, &ms);
    EventFrameRecord record = {};
    hdr.id = EVENT_FRAME_END;
    hdr.data = &record;
    FrameUpdateHandler(&hdr, &ms);
}

// The device and the frame system on the calling thread's context, for fixtures of their own.
class FrameTestSystem {
public:
    void Start() {
        DdiRecordReset();
        m_previousEntry = GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, DdiRecordExecute);
        m_device = GrDeviceCreate(GR_INTERFACE_DDI, 0, nullptr);
        ASSERT_NE(m_device, nullptr);
        FrameTestLog().clear();
        FrameTestReact() = nullptr;
        const u32 size[2] = {1024, 768};
        EventTrackInput(EVENT_WINDOW_SIZE, size);
        FrameInit(m_device);
    }
    // Also releases the event layer's device, so that the next start begins afresh.
    void Stop() {
        FrameTestReact() = nullptr;
        FrameShutdown();
        FrameIdFlushPending();
        // The remap table is the process's: the next test starts from the identity.
        u32 identity[FRAME_KEYS];
        for (u32 i = 0; i < FRAME_KEYS; ++i)
            identity[i] = i;
        FrameKeySetRemapTable(FRAME_KEYS, identity);
        if (!m_device)
            return;
        EventReleaseGrDevice();
        HandleClose(m_device);
        m_device = nullptr;
        GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, m_previousEntry);
        DdiRecordReset();
        EventOsResetForTest();
        OsInputResetForTest();
    }
    HGrDevice Device() const { return m_device; }

private:
    HGrDevice m_device = nullptr;
    DdiEntry m_previousEntry = nullptr;
};

class FrameTestHost : public PropContextTest {
protected:
    void SetUp() override {
        PropContextTest::SetUp();
        TimeEnableContextClocks();
        TimeSetContextClock(TIME_FILETIME_2001, 1000);
        m_system.Start();
    }
    void TearDown() override {
        m_system.Stop();
        TimeResetModeForTest();
        PropContextTest::TearDown();
    }
    // One loop step: EVENT_FRAME_BEGIN then EVENT_FRAME_END with ms since the last step.
    void Tick(u32 ms) {
        EventHdr hdr = {EVENT_FLAG_LIVE, EVENT_FRAME_BEGIN, sizeof(ms), nullptr, nullptr};
        FrameElapsedHandler(&hdr, &ms);
        m_frameRecord = {};
        hdr.id = EVENT_FRAME_END;
        hdr.data = &m_frameRecord;
        FrameUpdateHandler(&hdr, &ms);
    }
    // The window size the event layer reports, as the last EVENT_WINDOW_SIZE left it.
    static void SetWindowSize(u32 width, u32 height) {
        const u32 size[2] = {width, height};
        EventTrackInput(EVENT_WINDOW_SIZE, size);
    }
    // An EVENT_WINDOW_SIZE delivered to the frame system.
    static void SendWindowSize(u32 width, u32 height) {
        const u32 size[2] = {width, height};
        EventTrackInput(EVENT_WINDOW_SIZE, size);
        EventHdr hdr = {EVENT_FLAG_LIVE, EVENT_WINDOW_SIZE, sizeof(size), nullptr, nullptr};
        FrameDisplayModeHandler(&hdr, size);
    }

    static FrameId Make(FrameId parent = 0, u32 styles = 0, u32 code = 0) {
        return FrameCreate(parent, styles, code, FrameTestProc, nullptr, nullptr);
    }
    // The log as "frame:msg" lines, only the given message ids when any are given; emptied.
    static std::vector<std::string> Seq(std::initializer_list<u32> only = {}) {
        std::vector<std::string> out;
        for (const FrameTestMsg &m : FrameTestLog())
            if (only.size() == 0 || std::find(only.begin(), only.end(), m.msgId) != only.end())
                out.push_back(std::to_string(m.frame) + ":" + std::to_string(m.msgId));
        FrameTestLog().clear();
        return out;
    }
    static std::string Line(FrameId frame, u32 msgId) {
        return std::to_string(frame) + ":" + std::to_string(msgId);
    }
    HGrDevice Device() const { return m_system.Device(); }

    // ---- input as delivered events --------------------------------------------------------------
    static void SendKey(u32 id, u32 key, u32 flags, u32 modifiers) {
        EventKeyPayload p = {key, flags, modifiers};
        EventHdr hdr = {EVENT_FLAG_LIVE, id, sizeof(p), nullptr, nullptr};
        if (id != EVENT_CHAR && key < FRAME_KEYS)
            EventTrackInput(id, &p);
        (id == EVENT_KEY_DOWN ? FrameKeyDownHandler : id == EVENT_KEY_UP ? FrameKeyUpHandler : FrameCharHandler)(&hdr, &p);
    }
    static void KeyDown(u32 key, u32 modifiers = 0, u32 repeat = 0) { SendKey(EVENT_KEY_DOWN, key, repeat, modifiers); }
    static void KeyUp(u32 key, u32 modifiers = 0) { SendKey(EVENT_KEY_UP, key, 0, modifiers); }
    static void Char(char16_t c, u32 modifiers = 0, u32 repeat = 0) { SendKey(EVENT_CHAR, c, repeat, modifiers); }
    // A press and its release, and the character when one is given.
    static void Type(u32 key, u32 modifiers = 0, char16_t c = 0) {
        KeyDown(key, modifiers);
        if (c)
            Char(c, modifiers);
        KeyUp(key, modifiers);
    }
    // A mouse event at a point in UI units (y up); the held buttons follow presses and releases.
    void SendMouse(u32 id, u32 button, float x, float y, u32 flags = 0) {
        Coord2f screen;
        FrameGetScreenSize(&screen);
        if (button < 32 && id == EVENT_MOUSE_DOWN)
            m_buttons |= 1u << button;
        if (button < 32 && id == EVENT_MOUSE_UP)
            m_buttons &= ~(1u << button);
        EventMousePayload p = {button, flags, x / screen.x, y / screen.y, m_buttons & 0x1F, m_modifiers};
        EventHdr hdr = {EVENT_FLAG_LIVE, id, sizeof(p), nullptr, nullptr};
        EventTrackInput(id, &p);
        switch (id) {
        case EVENT_MOUSE_DOWN: FrameMouseDownHandler(&hdr, &p); break;
        case EVENT_MOUSE_UP: FrameMouseUpHandler(&hdr, &p); break;
        case EVENT_MOUSE_MOVE: FrameMouseMoveHandler(&hdr, &p); break;
        case EVENT_MOUSE_MOVE_RELATIVE: FrameMouseDeltaHandler(&hdr, &p); break;
        case EVENT_MOUSE_WHEEL: FrameMouseWheelHandler(&hdr, &p); break;
        default: FrameMouseLeaveHandler(&hdr, &p); break;
        }
    }
    void MoveTo(float x, float y) { SendMouse(EVENT_MOUSE_MOVE, EVENT_MOUSE_MOVE_BUTTON, x, y); }
    void Press(float x, float y, u32 button = 0) { SendMouse(EVENT_MOUSE_DOWN, button, x, y); }
    void Release(float x, float y, u32 button = 0) { SendMouse(EVENT_MOUSE_UP, button, x, y); }
    void Click(float x, float y, u32 button = 0) {
        MoveTo(x, y);
        Press(x, y, button);
        Release(x, y, button);
    }
    // Pressed at the first point, moved to the second and released there.
    void Drag(float x0, float y0, float x1, float y1, u32 button = 0) {
        MoveTo(x0, y0);
        Press(x0, y0, button);
        MoveTo(x1, y1);
        Release(x1, y1, button);
    }
    void SetModifiers(u32 modifiers) { m_modifiers = modifiers; }
    // A frame placed at a rect of its parent's client area (UI units, from the lower-left corner).
    static FrameId Place(FrameId frame, float x, float y, float w, float h) {
        const Coord2f pos = {x, y}, size = {w, h};
        FrameSetRectAnchored(frame, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        return frame;
    }

    // ---- SDL events through the input adapter into one real loop step ---------------------------
    static SDL_Event WindowSize(int width, int height) {
        SDL_Event e = {};
        e.type = SDL_WINDOWEVENT;
        e.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
        e.window.data1 = width;
        e.window.data2 = height;
        return e;
    }
    void Feed(std::initializer_list<SDL_Event> events) {
        for (const SDL_Event &e : events)
            OsInputFeedEvent(&e);
        EventContext *context = EventContextGetActive();
        context->flags |= EVENT_CONTEXT_INTERACTIVE | EVENT_CONTEXT_STARTED;
        m_now += 16;
        EventContextStep(context, m_now);
    }

private:
    FrameTestSystem m_system;
    EventFrameRecord m_frameRecord = {};
    u32 m_buttons = 0;
    u32 m_modifiers = 0;
    u32 m_now = 1000;
};
