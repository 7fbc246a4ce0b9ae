// The game view's world-side UI messages: each message with its payload against what it leaves
// behind (children at their codes, calls into the camera, walking and the clients, chat lines),
// the screen effects against levels worked out by hand, the salvage decision against the table the
// Python rule writes, and the registration order of players and observers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvUiMsg.h"
#include "Client/Char/CharRecvUiMsg.h"
#include "Client/Char/CharSkills.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Cinematic/CinematicCli.h"
#include "Client/Gadget/Cli/GadgetCli.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Mission/MissionCliInt.h"
#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Game/GmAgentDialogue.h"
#include "Client/Ui/Game/GmDropNotYet.h"
#include "Client/Ui/Game/GmViewDialog.h"
#include "Client/Ui/Game/GmCam.h"
#include "Client/Ui/Game/GmAnim.h"
#include "Client/Ui/Game/GmPerf.h"
#include "Client/Ui/Game/GmUnlock.h"
#include "Client/Ui/Game/GmView.h"
#include "Client/Ui/Game/GmViewInt.h"
#include "Client/Ui/Game/GmViewUiMsg.h"
#include "Client/Ui/Game/GmWindowsNotYet.h"
#include "Client/Ui/Shared/GameUiMsg.h"
#include "Client/Ui/Shared/ShellUiMsg.h"
#include "Client/Ui/UiFrameQueue.h"
#include "Client/Ui/UiSeam.h"
#include "Client/World/World.h"
#include "Client/World/WorldUiMsg.h"
#include "Client/World/WorldUiPayload.h"
#include "Tests/Engine/Controls/CtlTestHost.h"
#include "Tests/Support/GmViewHost.h"
#include "Tests/TestSupport.h"

namespace GmViewUiMsgTestNs {

// ---- recorders --------------------------------------------------------------------------------------
using GmViewSupport::g_posts;
using GmViewSupport::IsText;
using GmViewSupport::Post;

// Reads the frame object directly, so the id must name a live frame; a test checks the child with
// an assertion or a name comparison before it asks for styles.
u32 Styles(FrameId frame) {
    return FrameIdGetObject(frame)->styles;
}
int Layer(FrameId frame) {
    return FrameIdGetObject(frame)->relation.layer;
}

// Post-processing calls, one line each with the arguments as the program passed them.
struct PostProcCall {
    std::string name;
    std::vector<float> args;
};
// The lambdas in kRecorder capture nothing and have no way to reach the fixture, so what they
// record lands in this global. It outlives a single test, which is why SetUp and MakeView both
// empty it.
std::vector<PostProcCall> g_postProc;
// What the first entry of kRecorder answers when the program asks whether post-processing is
// available. Setting it to false lets a test check that effects are then dropped altogether.
bool g_postProcEnabled = true;
// The entries are matched to the members of GmViewPostProcCalls by position alone, so their order
// has to follow that struct.
const GmViewPostProcCalls kRecorder = {
    [] { return BOOL(g_postProcEnabled); },
    [](float trail, float zoom) { g_postProc.push_back({"levels", {trail, zoom}}); },
    [](float amount, const u8 bgr[3], float saturation) {
        // The colour arrives as blue, green, red and is stored turned round, so args[1] to args[3]
        // read red, green, blue. For kind 0 the bytes 255, 92, 0 are recorded as 0, 92, 255, the
        // form the expected table uses. The amount stays in args[0] and the saturation in args[4].
        g_postProc.push_back({"tint", {amount, float(bgr[2]), float(bgr[1]), float(bgr[0]), saturation}});
    },
    [](float amplitude, float frequency, float speed) { g_postProc.push_back({"distortion", {amplitude, frequency, speed}}); },
    [](float smoothTime) { g_postProc.push_back({"in", {smoothTime}}); },
    [](float smoothTime) { g_postProc.push_back({"out", {smoothTime}}); },
};

// Puts recorders around a real view. SetUp installs the post-processing table and the trace,
// MakeView builds the view and empties the recorders, Send delivers a message, and the test then
// compares the trace, the post-processing list and the children. The installed pointers refer to
// this fixture and to globals, so TearDown has to take them out again.
class GmViewUiMsgTest : public GmViewSupport::GmViewHost {
protected:
    void SetUp() override {
        GmViewHost::SetUp();
        // Both recorder globals keep their values between tests, so a test that switched
        // post-processing off or left calls behind must not affect the next one.
        g_postProc.clear();
        g_postProcEnabled = true;
        GmViewSetPostProcCallsForTest(&kRecorder);
        GmViewUiMsgSetTraceForTest(&m_trace);
        // The starting point is a player on the game map. A test that wants an observer changes
        // this before it builds its view.
        SetMap(MISSION_MAP_GAME, false);
    }
    void TearDown() override {
        // The view goes first, while the recorders are still installed, so whatever it calls on
        // its way down lands in them and not in the real functions.
        DestroyView();
        FrameTestReact() = nullptr;
        // The trace pointer leads into this fixture object, which gtest destroys after the test,
        // so it must not stay installed.
        GmViewUiMsgSetTraceForTest(nullptr);
        GmViewSetPostProcCallsForTest(nullptr);
        GmViewHost::TearDown();
    }

    // Resets the mission along with the map and the observer flag, because the mission context is
    // shared and a value set by an earlier test would otherwise carry over.
    static void SetMap(u32 map, bool observer) {
        SetMapAndObserver(map, observer);
        MissionCliGetContext()->mission = MISSION_NONE;
    }
    // Changes one bit and keeps the other player flags, the observer flag among them. The context
    // is shared between tests, so the test that turns this on turns it off again at its end.
    static void SetGameMaster(bool on) {
        MissionCliContext *c = MissionCliGetContext();
        c->playerFlags = on ? c->playerFlags | PLAYER_FLAG_GAME_MASTER : c->playerFlags & ~PLAYER_FLAG_GAME_MASTER;
    }
    // Creates the view and then empties every recorder, so that a test sees the calls its own
    // messages cause and none made during creation. EXPECT_TRUE is used because gtest's ASSERT
    // macros need a function returning void. May be called a second time in one test once the
    // earlier view is destroyed.
    FrameId MakeView() {
        EXPECT_TRUE(CreateView());
        m_trace.clear();
        g_posts.clear();
        g_postProc.clear();
        // Taken just to be thrown away: a later check that no calls were made must start from an
        // empty list.
        UiSeamTakeCalls();
        return m_view;
    }
    // Delivers straight to the view, past its registration, so a handler can be tested whether or
    // not the view would hear the message. The result is 1 when the view handled the message and 0
    // when it let it go on. Tests that depend on registration use FrameBroadcastMsg instead.
    int Send(u32 msgId, void *p1 = nullptr, void *p2 = nullptr) { return FrameSendMsg(m_view, msgId, p1, p2); }
    // Walks the view's children and counts those with this code. Several children may share one
    // code, which a lookup by code cannot show. A child already being destroyed can still be
    // linked in, so it is left out.
    unsigned Count(u32 code) const {
        unsigned n = 0;
        for (FrameId c = FrameGetRelative(m_view, FRAME_REL_FIRST_SIBLING, 0); c;
             c = FrameGetRelative(m_view, FRAME_REL_NEXT_SIBLING, c))
            n += FrameGetChildId(c) == code && !FrameIsDestroying(c);
        return n;
    }
    // Gives an empty string for a missing frame, a missing record or a null name, so a failed
    // expectation prints a mismatch and does not crash the test run.
    static std::string Name(FrameId frame) {
        const UiSeamRecord *record = frame ? UiSeamGetRecord(frame) : nullptr;
        return record && record->name ? record->name : "";
    }
    // Hands over the calls since the last take and leaves the list empty. The swap exchanges
    // contents, not the vector itself, so the pointer installed in SetUp stays good and each check
    // compares its own step alone.
    std::vector<std::string> TakeTrace() {
        std::vector<std::string> out;
        out.swap(m_trace);
        return out;
    }

    std::vector<std::string> m_trace;
};

// ---- agents and overlays ---------------------------------------------------------------------------------

// Each add message makes its kind of floater at the agent's floater code; every clear message takes
// all of that code's children, whichever added them.
TEST_F(GmViewUiMsgTest, FloatersComeAndGoByTheAgentsCode) {
    MakeView();
    const struct {
        u32 add;
        const char *proc;
        u32 clear;
    } kCases[] = {
        {UI_MSG_AGENT_FLOAT_ADD, "AtFloatProc", UI_MSG_AGENT_FLOAT_CLEAR},
        {UI_MSG_AGENT_FLOAT_NUMBER_ADD, "AtModelNumberProc", UI_MSG_AGENT_FLOAT_NUMBER_CLEAR},
        {UI_MSG_AGENT_FLOAT_MODEL_TEXT_ADD, "AtModelTextProc", UI_MSG_AGENT_FLOAT_MODEL_TEXT_CLEAR},
    };
    // The highest agent id that fits: a floater's code is 0x1000000 plus the agent, so 0xFFFFFF
    // gives 0x1FFFFFF, one below 0x2000000, where the speech bubble codes start.
    const u32 agent = 0xFFFFFF, code = 0x1FFFFFF;
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.proc);
        u32 record[11] = {agent, 1, 2};
        // The same record is sent twice because floaters pile up: the second is added beside the
        // first under the same code, unlike a speech bubble, which replaces the one before.
        EXPECT_EQ(Send(c.add, record), 1);
        EXPECT_EQ(Send(c.add, record), 1);
        ASSERT_EQ(Count(code), 2u);
        EXPECT_EQ(Name(Child(code)), c.proc);
        // The floater is created with the sender's own record as its parameter, compared here by
        // address and not by content. The record therefore has to live as long as the creation
        // needs it.
        EXPECT_EQ(UiSeamGetRecord(Child(code))->createParam, record);
        EXPECT_EQ(Layer(Child(code)), -7);
        // Another kind's clear takes them too: they share the code.
        const u32 clear = c.clear == UI_MSG_AGENT_FLOAT_CLEAR ? UI_MSG_AGENT_FLOAT_NUMBER_CLEAR : UI_MSG_AGENT_FLOAT_CLEAR;
        Send(clear, const_cast<u32 *>(&agent));
        EXPECT_EQ(Count(code), 0u);
    }
    // An agent id past the range (never from the character client) is refused, not fatal.
    u32 far[11] = {0x1000000};
    CTestLog log;
    EXPECT_EQ(Send(UI_MSG_AGENT_FLOAT_ADD, far), 1);
    // Had the id been accepted, 0x1000000 + 0x1000000 would have given 0x2000000, the speech
    // bubble code of agent 0, so this is where a wrongly made floater would turn up.
    EXPECT_EQ(Count(0x2000000), 0u);
}

// Each kind of child has its own base code with the agent id added: for agent 42 the bubble sits
// at 0x200002A and the name tag at 0x300002A. The ranges do not overlap, so one agent can have
// both at once.
TEST_F(GmViewUiMsgTest, SpeechBubblesNameTagsAndStatusGoToTheirAgentsChildren) {
    MakeView();
    const u32 agent = 42;
    CharSpeechBubble bubble = {agent, u"hi", {}};
    Send(UI_MSG_AGENT_SPEECH_BUBBLE, &bubble);
    Send(UI_MSG_AGENT_SPEECH_BUBBLE, &bubble);
    EXPECT_EQ(Count(0x2000000 + agent), 1u) << "a new bubble replaces the old";
    EXPECT_EQ(Name(Child(0x2000000 + agent)), "AtMonologProc");
    EXPECT_EQ(Layer(Child(0x2000000 + agent)), -7);
    Send(UI_MSG_AGENT_SPEECH_BUBBLE_CLEAR, const_cast<u32 *>(&agent));
    EXPECT_EQ(Count(0x2000000 + agent), 0u);

    AvUiName name = {};
    name.agentId = agent;
    name.text = u"Name";
    Send(UI_MSG_AGENT_NAME_SHOW, &name);
    // The id is kept so that the checks below watch this one tag; the update and the status change
    // must reach the existing frame.
    const FrameId tag = Child(0x3000000 + agent);
    ASSERT_TRUE(tag);
    EXPECT_EQ(Name(tag), "AtNameProc");
    EXPECT_TRUE(Styles(tag) & 0x100);
    Send(UI_MSG_AGENT_NAME_UPDATE, &name);
    // The update goes to the view under one id and reaches the tag under another, so the tag is
    // checked for the refresh message.
    EXPECT_TRUE(Got(tag, UI_MSG_AGENT_NAME_REFRESH));
    // Only a change with bit 31 reaches the tag.
    AvUiStatusChanged quiet = {agent, 1, 1};
    // The quiet change has to go first. Both changes use the same message id, so once the loud one
    // had reached the tag, a check that nothing arrived could no longer succeed.
    Send(UI_MSG_AGENT_STATUS_CHANGED, &quiet);
    EXPECT_FALSE(Got(tag, UI_MSG_AGENT_STATUS_CHANGED));
    AvUiStatusChanged loud = {agent, 0x80000000u, 0x80000000u};
    Send(UI_MSG_AGENT_STATUS_CHANGED, &loud);
    EXPECT_TRUE(Got(tag, UI_MSG_AGENT_STATUS_CHANGED));
    Send(UI_MSG_AGENT_NAME_HIDE, const_cast<u32 *>(&agent));
    EXPECT_FALSE(Child(0x3000000 + agent));
}

// Child 0 is every map label as well: a label there never stands in for the monitor.
TEST_F(GmViewUiMsgTest, TheAnimationMonitorIsFoundByItsProcedure) {
    MakeView();
    // Takes code 0 before the monitor exists, so a search by code alone would find this frame and
    // mistake it for the monitor.
    const FrameId label = Make(m_view, 0, 0);
    const std::u16string name = TextEncodeId(2);
    // The record holds pointers into name and no text of its own, so the string is a local that
    // outlives both sends.
    GmAnimMonitorRecord record = {7, name.c_str(), name.c_str(), name.c_str()};
    FrameTestLog().clear();
    Send(UI_MSG_ANIM_MONITOR_SHOW, &record);
    // The second show has to find the monitor the first one made. If the view went by code and not
    // by procedure, the count below would come out as 1 or 3 and not as 2.
    Send(UI_MSG_ANIM_MONITOR_SHOW, &record);
    EXPECT_EQ(Count(0), 2u) << "the label and one monitor";
    EXPECT_TRUE(Seq({UI_MSG_ANIM_MONITOR_SHOW}).empty()) << "nothing for the label";
    FrameId monitor = 0;
    // Two children share code 0 here, so the monitor is found by walking the children and passing
    // over the label.
    for (FrameId c = FrameGetRelative(m_view, FRAME_REL_FIRST_SIBLING, 0); c;
         c = FrameGetRelative(m_view, FRAME_REL_NEXT_SIBLING, c))
        if (FrameGetChildId(c) == 0 && c != label)
            monitor = c;
    ASSERT_TRUE(monitor);
    EXPECT_TRUE(FrameHasClass(monitor, GmAnimProc));
    EXPECT_TRUE(FrameIsShown(monitor));
}

// A second flash while the first fades adds its own overlay; each goes with its 0.25-s fade.
TEST_F(GmViewUiMsgTest, OverlappingOverlayFlashesEachGoWithTheirFade) {
    MakeView();
    AvUiOverlayFlash flash = {0xFFFF8080u, 1};
    Send(UI_MSG_OVERLAY_FLASH, &flash);
    const FrameId first = Child(9);
    ASSERT_TRUE(first);
    EXPECT_TRUE(FrameHasClass(first, GmOverlayProc));
    EXPECT_EQ(Layer(first), 1);
    EXPECT_TRUE(Styles(first) & 0x80);
    EXPECT_FLOAT_EQ(FrameGetOpacity(first), 0.5f);
    // Puts the second flash 96 ms behind the first, so that their ends fall at different ticks and
    // can be told apart.
    Tick(96);
    Send(UI_MSG_OVERLAY_FLASH, &flash);
    EXPECT_EQ(Count(9), 2u);
    // Ten ticks of 16 ms bring the first flash to 96 + 160 = 256 ms, past its 250 ms, while the
    // second stands at 160 ms and must still be there.
    for (int i = 0; i < 10; ++i)
        Tick(16);   // 0.256 s after the first, 0.16 s after the second
    EXPECT_EQ(Count(9), 1u);
    // Either state will do: the id may already be invalid, or the frame may be marked for
    // destruction and not yet removed.
    EXPECT_TRUE(!FrameIsValid(first) || FrameIsDestroying(first));
    // Six more ticks add 96 ms, which takes the second flash from 160 to 256 ms and past its own
    // end.
    for (int i = 0; i < 6; ++i)
        Tick(16);
    EXPECT_EQ(Count(9), 0u);
}

// A switched-off queue (and an observer's view, which has none) sends the line to the chat log.
TEST_F(GmViewUiMsgTest, DialogueLinesGoToTheirQueueOrTheChatLog) {
    MakeView();
    // The fourth field picks the queue: 1 sends the line to child 92 and 0 to child 93. Within the
    // queue the line's frame has the agent number as its code, 17 and 18 here.
    CharAgentDialogue first = {17, u"Npc", u"Line", 1, 0};
    CharAgentDialogue second = {18, u"Npc", u"Line", 0, 0};
    Send(UI_MSG_AGENT_DIALOGUE, &first);
    Send(UI_MSG_AGENT_DIALOGUE, &second);
    EXPECT_TRUE(FrameHasClass(FrameGetChild(Child(92), 17), GmAgentDialogueProc));
    EXPECT_TRUE(FrameHasClass(FrameGetChild(Child(93), 18), GmAgentDialogueProc));
    EXPECT_TRUE(Styles(FrameGetChild(Child(93), 18)) & 0x1000);

    const FrameId listener = Make();
    FrameRegisterMsg(listener, UI_MSG_CHAT_AGENT_MESSAGE);
    std::vector<CharChatAgent> lines;
    // Copies the record during the message, since the data pointer belongs to the sender and need
    // not be good after the call. The check on the frame id keeps out the same message when it is
    // delivered to some other frame.
    FrameTestReact() = [&](const FrameMsgHdr *hdr, void *data, void *) {
        if (hdr->frameId == listener && hdr->msgId == UI_MSG_CHAT_AGENT_MESSAGE)
            lines.push_back(*static_cast<const CharChatAgent *>(data));
        return 0;
    };
    GmViewSetShown(m_view, 92, FALSE, GM_SHOW_CUSTOMIZE);
    // The same queue choice as the first line, but queue 92 has just been hidden. The line must
    // therefore make no child there and arrive in chat instead, on channel 11, with the speaker in
    // data and the spoken text in text.
    CharAgentDialogue third = {19, u"Npc", u"Hidden", 1, 0};
    Send(UI_MSG_AGENT_DIALOGUE, &third);
    EXPECT_FALSE(FrameGetChild(Child(92), 19));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].channel, 11u);
    EXPECT_EQ(std::u16string(lines[0].text), u"Hidden");
    EXPECT_EQ(std::u16string(lines[0].data), u"Npc");
    EXPECT_EQ(lines[0].agent, 19u);
    EXPECT_EQ(lines[0].zero, 0u);
}

// ---- screen effects ----------------------------------------------------------------------------------------

// Intensity 0.5: s = 0.5 for kind 0, 0.25 for the others. Levels (level0 s, 1 + (level1 - 1) s), tint
// (tint s, colour, 1), distortion (distortion0 s, distortion1, distortion2), then the transition in.
TEST_F(GmViewUiMsgTest, ScreenEffectsScaleTheirRowByTheIntensity) {
    MakeView();
    // One row per kind, in kind order, with the scaling already worked in. Row 0 has s = 0.5, so
    // 0.3 comes from a level0 of 0.6, and 1.005 from a level1 of 1.01 as 1 + 0.01 * 0.5. Row 1 has
    // s = 0.25, so its 0.2 comes from 0.8. A change to the effect table needs the matching row
    // worked out anew.
    const struct {
        float levels[2], tint, rgb[3], distortion[3];
    } kWant[] = {
        {{0.3f, 1.005f}, 0.375f, {0, 92, 255}, {0.0075f, 3.4f, 2.0f}},
        {{0.2f, 1.005f}, 0.0f, {255, 255, 255}, {0.01f, 0.7576f, 1.0f}},
        {{0.15f, 1.0025f}, 0.25f, {67, 149, 0}, {0.0025f, 2.5757f, 0.5f}},
        {{0.15f, 1.0025f}, 0.25f, {120, 120, 252}, {0.0025f, 1.7575f, 0.5f}},
        {{0.2f, 1.005f}, 0.25f, {28, 240, 248}, {0.01f, 1.2f, 2.0f}},
        {{0.225f, 1.01f}, 0.0f, {255, 255, 255}, {0.01f, 0.7576f, 1.0f}},
        {{0.175f, 1.01f}, 0.1875f, {18, 95, 237}, {0.005f, 1.6f, 1.0f}},
        {{0.15f, 1.0025f}, 0.25f, {67, 149, 0}, {0.0025f, 0.7576f, 0.5f}},
        {{0.15f, 1.0025f}, 0.25f, {120, 120, 252}, {0.0025f, 0.7576f, 0.5f}},
    };
    for (u32 kind = 0; kind < 9; ++kind) {
        SCOPED_TRACE(kind);
        g_postProc.clear();
        const float half = 0.5f;
        u32 record[2] = {kind, 0};
        // The payload is an array of words whose second word holds the bits of a float. Assigning
        // the value would convert 0.5 to the integer 0, so the bytes are copied.
        memcpy(&record[1], &half, 4);
        Send(UI_MSG_SCREEN_EFFECT, record);
        ASSERT_EQ(g_postProc.size(), 4u);
        const auto &w = kWant[kind];
        EXPECT_EQ(g_postProc[0].name, "levels");
        // Scaled values are compared with a tolerance because they are products of floats. The
        // colour, the saturation and the transition time are passed on unscaled and are compared
        // exactly.
        EXPECT_NEAR(g_postProc[0].args[0], w.levels[0], 1e-6);
        EXPECT_NEAR(g_postProc[0].args[1], w.levels[1], 1e-6);
        EXPECT_EQ(g_postProc[1].name, "tint");
        EXPECT_NEAR(g_postProc[1].args[0], w.tint, 1e-6);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(g_postProc[1].args[1 + i], w.rgb[i]);
        EXPECT_EQ(g_postProc[1].args[4], 1.0f);
        EXPECT_EQ(g_postProc[2].name, "distortion");
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(g_postProc[2].args[i], w.distortion[i], 1e-6);
        // The transition must come last, after the levels, the tint and the distortion have been
        // set.
        EXPECT_EQ(g_postProc[3].name, "in");
        EXPECT_EQ(g_postProc[3].args[0], 1.0f);
    }
}

TEST_F(GmViewUiMsgTest, ScreenEffectsEndAtZeroAndNeedPostProcessing) {
    MakeView();
    const float zero = 0, half = 0.5f, nan = std::nanf("");
    // Kinds 9 and 1000 have no row, yet an intensity of zero still ends the effect for them: the
    // zero case is decided before the kind matters, and a single transition out is the whole
    // result.
    for (u32 kind : {0u, 5u, 9u, 1000u}) {
        g_postProc.clear();
        GmViewScreenEffect(kind, zero);
        ASSERT_EQ(g_postProc.size(), 1u) << kind;
        EXPECT_EQ(g_postProc[0].name, "out");
        EXPECT_EQ(g_postProc[0].args[0], 1.0f);
    }
    // A kind or an intensity the table has no row for comes from the server: refused.
    g_postProc.clear();
    {
        CTestLog log;
        // Nine is the first kind past the table, whose rows run from 0 to 8. The second call pairs
        // a good kind with NaN, which is not equal to zero and fails every ordered comparison, so
        // an ordinary range test can let it through.
        GmViewScreenEffect(9, half);
        GmViewScreenEffect(2, nan);
    }
    EXPECT_TRUE(g_postProc.empty());
    // The list is known to be empty at this point, so the check after the two calls shows that
    // with post-processing off neither a start nor an end gets through.
    g_postProcEnabled = false;
    GmViewScreenEffect(0, half);
    GmViewScreenEffect(0, zero);
    EXPECT_TRUE(g_postProc.empty());
}

// ---- the camera, walking and dying -------------------------------------------------------------------------

TEST_F(GmViewUiMsgTest, CameraAndWalkingMessagesReachTheirCalls) {
    MakeView();
    u32 seven = 7, five = 5;
    const float shake[2] = {2, 3}, shakeEx[3] = {1, 0.5f, 4};
    AvUiFollowMarker marker = {9, 0, 0, {}};
    // Each row gives a message, its payload and the full list of calls it must cause. An empty
    // list means the message is taken and nothing is called. The rows share one view, so a flag
    // set by one row is still set after the loop.
    const struct {
        u32 msgId;
        void *p1;
        std::vector<std::string> calls;
    } kCases[] = {
        {UI_MSG_CONTROLLED_AGENT, &seven, {"GmCamSetAgent(7)"}},
        {UI_MSG_AGENT_DESTROYED, &seven, {"GmCamForgetAgent(7)"}},
        {UI_MSG_CAMERA_SHAKE, const_cast<float *>(shake), {"GmCamShake(2, 3)"}},
        {UI_MSG_CAMERA_SHAKE_EX, const_cast<float *>(shakeEx), {"GmCamShakeEx(1, 0.5, 4)"}},
        {UI_MSG_CAMERA_FOLLOW_MARKER, &marker, {"GmCamFollowMarker(9)"}},
        {UI_MSG_PLAYER_AGENT_SET, &five, {"GmWalkSetPlayer(5)"}},
        {UI_MSG_PLAYER_AGENT_RESET, nullptr, {"GmWalkReset()"}},
        {UI_MSG_TABARD_PREVIEW, &seven, {"AvSetHighlight(7)"}},
        {UI_MSG_ITEM_REFRESH, nullptr, {"ItemCliSendRefresh()"}},
        {UI_MSG_ITEM_REFRESH_2, &five, {"ItemCliSendRefresh()"}},
        {UI_MSG_ITEM_NAME_CHANGED, &five, {"UiIconInvalidateItem(5)"}},
        {UI_MSG_ITEM_MARKET_CHANGED, &five, {"UiIconInvalidateItem(5)"}},
        {UI_MSG_ITEM_ICON_CHANGED, &five, {"UiIconDropItem(5)"}},
        // Agents the views do not know make no impulse.
        {UI_MSG_CAMERA_IMPULSE_AGENT, nullptr, {}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.msgId);
        EXPECT_EQ(Send(c.msgId, c.p1), 1);
        // Taking the trace also empties it, so calls left by one row cannot count for the next.
        EXPECT_EQ(TakeTrace(), c.calls);
    }
    // The item is the second field, 33, and the trace must name that one and not one of the
    // neighbouring numbers.
    WorldItemSlotNotice changed = {1, 33, 2, 4};
    Send(UI_MSG_ITEM_CHANGED, &changed);
    EXPECT_EQ(TakeTrace(), std::vector<std::string>{"UiIconDropItem(33)"});
    AvUiCameraImpulse impulse = {10, 1, 55};
    Send(UI_MSG_CAMERA_IMPULSE_AGENT, &impulse);
    const float point[6] = {10, 1, 0, 0, 0, 0};
    Send(UI_MSG_CAMERA_IMPULSE_POINT, const_cast<float *>(point));
    EXPECT_TRUE(TakeTrace().empty());
    // Still set from the table above, where the tabard preview was sent with agent 7. Sending
    // agent 0 below ends the preview and clears the flag.
    EXPECT_TRUE(GmViewGetFlags() & GM_VIEW_FLAG_TABARD_PREVIEW);
    u32 none = 0;
    Send(UI_MSG_TABARD_PREVIEW, &none);
    EXPECT_FALSE(GmViewGetFlags() & GM_VIEW_FLAG_TABARD_PREVIEW);
}

TEST_F(GmViewUiMsgTest, DyingDarkensForPlayersOnly) {
    MakeView();
    Send(UI_MSG_PLAYER_DIED);
    EXPECT_EQ(TakeTrace(), (std::vector<std::string>{"GmCamSetMode(1, 1)", "Sound(265625)"}));
    // Here the transition comes before the tint and has a smoothing time of 4, where the screen
    // effects put it last with a time of 1.
    ASSERT_EQ(g_postProc.size(), 2u);
    EXPECT_EQ(g_postProc[0].name, "in");
    EXPECT_EQ(g_postProc[0].args[0], 4.0f);
    EXPECT_EQ(g_postProc[1].name, "tint");
    EXPECT_EQ(g_postProc[1].args, (std::vector<float>{0, 0, 0, 0, 0.4f}));
    g_postProc.clear();
    Send(UI_MSG_PLAYER_RESURRECTED);
    EXPECT_EQ(TakeTrace(), (std::vector<std::string>{"GmCamSetMode(1, 0)", "GmWalkAutorunOff()", "Sound(265626)"}));
    ASSERT_EQ(g_postProc.size(), 1u);
    EXPECT_EQ(g_postProc[0].name, "out");

    // The player's view must be gone and the observer flag set before the next view is made, so
    // that it is built as an observer's. MakeView also clears whatever the old view called while
    // it was destroyed.
    FrameDestroy(m_view);
    SetMap(MISSION_MAP_GAME, true);
    MakeView();
    Send(UI_MSG_PLAYER_DIED);
    Send(UI_MSG_PLAYER_RESURRECTED);
    // An observer keeps the camera mode changes and the end of autorun; the two sounds and the
    // post-processing are what fall away.
    EXPECT_EQ(TakeTrace(), (std::vector<std::string>{"GmCamSetMode(1, 1)", "GmCamSetMode(1, 0)", "GmWalkAutorunOff()"}));
    EXPECT_TRUE(g_postProc.empty());
}

TEST_F(GmViewUiMsgTest, TheCameraAnswersItsViewQuery) {
    MakeView();
    // These starting values are there to be overwritten: a field of view still at -1 would show
    // that the query went unanswered.
    Coord3f eye = {1, 1, 1}, target = {2, 2, 2};
    float fov = -1;
    UiMsgCameraGetView query = {&eye, &target, &fov};
    // Sent as a broadcast, so the test also covers that the game view's side is registered for the
    // query. The answer comes back through the three pointers in the record.
    FrameBroadcastMsg(UI_MSG_CAMERA_GET_VIEW, &query, nullptr);
    Coord3f wantEye, wantTarget;
    float wantFov;
    GmCamGetView(&wantEye, &wantTarget, &wantFov);
    EXPECT_EQ(fov, wantFov);
    EXPECT_EQ(eye.x, wantEye.x);
    EXPECT_EQ(target.z, wantTarget.z);
}

// ---- selection and actions ---------------------------------------------------------------------------------

TEST_F(GmViewUiMsgTest, SuppressedActionsAreAnsweredAndAreOurOwnQuery) {
    MakeView();
    // Starts at a value that is neither 0 nor 1, so the first check proves that the handler wrote
    // an answer.
    int answer = 7;
    FrameBroadcastMsg(UI_MSG_SUPPRESS_ACTIONS, nullptr, &answer);
    EXPECT_EQ(answer, 0);
    GmViewSetFlag(GM_VIEW_FLAG_ACTIONS_SUPPRESSED, true);
    FrameBroadcastMsg(UI_MSG_SUPPRESS_ACTIONS, nullptr, &answer);
    EXPECT_EQ(answer, 1);
    GmViewSetFlag(GM_VIEW_FLAG_ACTIONS_SUPPRESSED, false);
    // Sent directly with no place for the answer, which ends the program with code 1. EXPECT_EXIT
    // runs the statement in a child process, so this test goes on with its view unharmed.
    EXPECT_EXIT(Send(UI_MSG_SUPPRESS_ACTIONS), testing::ExitedWithCode(1), "suppressingActions");
}

TEST_F(GmViewUiMsgTest, ItemUseAndDropsReachTheClients) {
    MakeView();
    GmUiMsgItemUse use = {4, 9};
    Send(UI_MSG_ITEM_USE, &use);
    EXPECT_EQ(TakeTrace(), std::vector<std::string>{"GmItemUseOnAgent(4, 9)"});
    // Zero stands for no id. Each field is checked on its own, so one record lacks the item and
    // the other lacks the agent, and each must stop on its own message.
    GmUiMsgItemUse noItem = {0, 9}, noAgent = {4, 0};
    EXPECT_EXIT(Send(UI_MSG_ITEM_USE, &noItem), testing::ExitedWithCode(1), "msg.sourceItemId");
    EXPECT_EXIT(Send(UI_MSG_ITEM_USE, &noAgent), testing::ExitedWithCode(1), "msg.targetAgentId");

    // With the last field 0 the whole stack moves at once to bag 2, slot 255, and no split dialog
    // opens.
    GmUiMsgItemDropTarget whole = {4, 2, 255, 0};
    Send(UI_MSG_ITEM_DROP_TARGET, &whole);
    EXPECT_EQ(TakeTrace(), std::vector<std::string>{"GmItemMove(4, whole, 2, 255)"});
    EXPECT_FALSE(Child(107));
    // With the last field 1 nothing is moved yet: the view opens the split dialog at child 107.
    // The second, identical drop must not leave two dialogs.
    GmUiMsgItemDropTarget part = {4, 3, 12, 1};
    Send(UI_MSG_ITEM_DROP_TARGET, &part);
    Send(UI_MSG_ITEM_DROP_TARGET, &part);
    EXPECT_TRUE(TakeTrace().empty());
    EXPECT_EQ(Count(107), 1u);
    EXPECT_EQ(Name(Child(107)), "GmItemSplitProc");
    // The dialog has to remember where the split part goes, since the move happens later; it is
    // asked for bag 3 and slot 12 from the drop record.
    GmItemSplitTarget target = {};
    FrameSendMsg(Child(107), GM_ITEM_SPLIT_MSG_GET_TARGET, nullptr, &target);
    EXPECT_EQ(target.bag, 3u);
    EXPECT_EQ(target.slot, 12u);
}

// Agents the character client reported (a known level) without views: valid, no player id.
struct KnownAgents {
    // The constructor and destructor frame a test: declared as a local, the object withdraws its
    // levels even when a failed ASSERT returns early. Without the levels both agents count as
    // unknown, and selecting an unknown agent does nothing.
    KnownAgents() {
        for (u32 agent : {kOwn, kOther})
            AvCharSetLevel(agent, 5);
    }
    ~KnownAgents() {
        for (u32 agent : {kOwn, kOther})
            AvCharSetLevel(agent, 255);
        // Drains the record log, so that entries made by these level changes do not show up in a
        // later test.
        AvRecordTakeLog();
    }
    static constexpr u32 kOwn = 40, kOther = 41;
};

// Observers tell the character client of every selection unless actions are suppressed (the own
// agent's case needs a controlled view); a select-only or a double click no click made selects
// without the interaction.
TEST_F(GmViewUiMsgTest, SelectingTellsTheCharacterClientWhenItShould) {
    MakeView();
    KnownAgents agents;
    // A failure here would make every row below fail for the wrong reason, because selections of
    // agents that do not validate are ignored.
    ASSERT_TRUE(AvValidate(KnownAgents::kOther));
    const u32 click = UiMsgGameSelect::FLAG_DUE_TO_CLICK;
    // The flags arrive unchanged in GmViewGameSelect: a click gives 2, and a click with a double
    // click gives 3. CharCliRequest65 appears in the third row alone, where the observer flag is
    // set and actions are not suppressed; the second row differs by suppression and loses the
    // call. Rows without GmViewGameSelect select the agent and stop there.
    const struct {
        u32 agent, flags;
        bool observe, suppressed;
        std::vector<std::string> calls;
    } kCases[] = {
        {41, click, false, false, {"AvSelectAgent(41)", "GmCamNoteClickSelect()", "GmViewGameSelect(41, 2)"}},
        {40, 0, true, true, {"AvSelectAgent(40)", "GmViewGameSelect(40, 0)"}},
        {41, 0, true, false, {"AvSelectAgent(41)", "CharCliRequest65(41)", "GmViewGameSelect(41, 0)"}},
        {41, UiMsgGameSelect::FLAG_NO_INTERACT, false, false, {"AvSelectAgent(41)"}},
        {41, UiMsgGameSelect::FLAG_DBL_CLICK, false, false, {"AvSelectAgent(41)"}},
        {41, UiMsgGameSelect::FLAG_DBL_CLICK | click, false, false,
         {"AvSelectAgent(41)", "GmCamNoteClickSelect()", "GmViewGameSelect(41, 3)"}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.calls.back());
        MissionCliContext *context = MissionCliGetContext();
        // Both conditions are written on each pass, on or off, so a row does not inherit them from
        // the row before.
        context->playerFlags = c.observe ? context->playerFlags | PLAYER_FLAG_OBSERVER : context->playerFlags & ~PLAYER_FLAG_OBSERVER;
        GmViewSetFlag(GM_VIEW_FLAG_ACTIONS_SUPPRESSED, c.suppressed);
        UiMsgGameSelect select = {c.flags, c.agent};
        EXPECT_EQ(Send(UI_MSG_GAME_SELECT, &select), 1);
        EXPECT_EQ(TakeTrace(), c.calls);
    }
    MissionCliGetContext()->playerFlags &= ~PLAYER_FLAG_OBSERVER;
    GmViewSetFlag(GM_VIEW_FLAG_ACTIONS_SUPPRESSED, false);
}

// The trade dialog's partner, asked with message 72.
int TradeDialogProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    // Reports 99 as the partner, which differs from the target 41 used in the test, so the view
    // must treat the running trade as one with somebody else. Anything else, or the question
    // without a place for the answer, goes to the default procedure.
    if (hdr->msgId == 72 && result) {
        *static_cast<u32 *>(result) = 99;
        return 1;
    }
    return FrameDefProc(hdr, msgData, result);
}

TEST_F(GmViewUiMsgTest, ACoreActionTradesWithTheTarget) {
    MakeView();
    KnownAgents agents;
    u32 target = KnownAgents::kOther;
    // No trade dialog is open yet, so the request goes out with no cancel before it.
    Send(UI_MSG_CORE_ACTION, &target);
    EXPECT_EQ(TakeTrace(), std::vector<std::string>{"CharCliRequest72(41)"});
    // A trade with another partner runs: it ends, and the new one is asked.
    ASSERT_TRUE(FrameCreate(m_view, 0, 71, TradeDialogProc, nullptr, nullptr));
    Send(UI_MSG_CORE_ACTION, &target);
    // The order matters: the running trade is cancelled before the new partner is asked.
    EXPECT_EQ(TakeTrace(), (std::vector<std::string>{"TradeCliCancel()", "CharCliRequest72(41)"}));
    EXPECT_FALSE(Child(71));
    // The core actions broadcast only valid targets.
    u32 unknown = 77;
    // Unlike a selection, which quietly ignores an unknown agent, a core action stops the program
    // on one. The parentheses are escaped because the last argument is a regular expression.
    EXPECT_EXIT(Send(UI_MSG_CORE_ACTION, &unknown), testing::ExitedWithCode(1), "AvValidate\\(targetAgentId\\)");
}

// Selecting an agent the views do not know does nothing at all.
TEST_F(GmViewUiMsgTest, SelectingAnUnknownAgentDoesNothing) {
    MakeView();
    // Marked as a click, which for a known agent gives the longest list of calls, so an empty
    // trace shows that the agent check comes before all of them.
    UiMsgGameSelect select = {UiMsgGameSelect::FLAG_DUE_TO_CLICK, 12345};
    Send(UI_MSG_GAME_SELECT, &select);
    Send(UI_MSG_GAME_SELECT_PLAYER, &select);
    EXPECT_TRUE(TakeTrace().empty());
}

TEST_F(GmViewUiMsgTest, TargetChangesHighlightAndFreeTheCamerasLook) {
    MakeView();
    // Set beforehand so that its clearing by the target change can be seen.
    GmViewSetFlag(GM_VIEW_FLAG_MOUSE_MOVED, true);
    AvUiSelectTargets targets = {5, 1, 0, 0, 5, 1};
    Send(UI_MSG_SELECT_TARGETS, &targets);
    EXPECT_EQ(TakeTrace(), (std::vector<std::string>{"AvSetHighlight(5)", "GmCamSetLookAtAgent(0)"}));
    EXPECT_FALSE(GmViewGetFlags() & GM_VIEW_FLAG_MOUSE_MOVED);
    // Agent 5 has no player: the trade button stays hidden.
    EXPECT_EQ(GmViewGetVisibility(GM_VIEW_CHILD_TRADE), 1u << GM_SHOW_GAME);
    // Differs from the first record only in the second and sixth fields, 0 in place of 1. The
    // agent is still 5, so it is these fields and not the agent number that cause the highlight
    // and camera calls.
    AvUiSelectTargets quiet = {5, 0, 0, 0, 5, 0};
    Send(UI_MSG_SELECT_TARGETS, &quiet);
    EXPECT_TRUE(TakeTrace().empty());
}

TEST_F(GmViewUiMsgTest, ExamineIsForGameMastersOnly) {
    MakeView();
    // Sent before the flag is given: neither message may change the mode, reach a client or post a
    // line.
    Send(UI_MSG_CHAT_TOGGLE_EXAMINE);
    Send(UI_MSG_CHAT_EXAMINE);
    EXPECT_FALSE(GmViewGetFlags() & GM_VIEW_FLAG_EXAMINE);
    EXPECT_TRUE(TakeTrace().empty());
    EXPECT_TRUE(g_posts.empty());

    SetGameMaster(true);
    Send(UI_MSG_CHAT_TOGGLE_EXAMINE);
    EXPECT_TRUE(GmViewGetFlags() & GM_VIEW_FLAG_EXAMINE);
    Send(UI_MSG_CHAT_TOGGLE_EXAMINE);
    EXPECT_FALSE(GmViewGetFlags() & GM_VIEW_FLAG_EXAMINE);
    ASSERT_EQ(g_posts.size(), 2u);
    for (const Post &post : g_posts) {
        EXPECT_EQ(post.channel, 7u);
        EXPECT_TRUE(IsText(post.coded, 8));
    }
    EXPECT_NE(g_posts[0].coded, g_posts[1].coded) << "enabled, then disabled";
    AvSetManualTargetForTest(31);
    Send(UI_MSG_CHAT_EXAMINE);
    // The target appears twice, inside the command text and as the separate agent argument, and
    // both must be the manual target 31.
    EXPECT_EQ(TakeTrace(), std::vector<std::string>{"CommCliSendChat(\"/.examine 31\", 31)"});
    // In examine mode a new target is examined.
    Send(UI_MSG_CHAT_TOGGLE_EXAMINE);
    // The second and sixth fields are 0, which outside examine mode causes no calls. The command
    // seen below therefore comes from the mode, switched on again by the third toggle.
    AvUiSelectTargets targets = {31, 0, 0, 0, 31, 0};
    Send(UI_MSG_SELECT_TARGETS, &targets);
    EXPECT_EQ(TakeTrace(), std::vector<std::string>{"CommCliSendChat(\"/.examine 31\", 31)"});
    // The manual target is kept outside the fixture, so it is put back by hand.
    AvSetManualTargetForTest(0);
    SetGameMaster(false);
}

// A pet the character client no longer knows is logged, not fatal; the query toggles by the answer.
TEST_F(GmViewUiMsgTest, PetCommandersOfUnknownPetsAreRefused) {
    MakeView();
    u32 pet = 66;
    {
        CTestLog log;
        Send(UI_MSG_TEAM_AGENT_ACTION_2, &pet);
        const std::vector<std::string> lines = log.Take();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                [](const std::string &l) { return l.find("no such pet") != std::string::npos; }));
    }
    // The refusal must come before any frame is made for the pet.
    EXPECT_TRUE(UiSeamTakeCalls().empty());
    const FrameId listener = Make();
    FrameRegisterMsg(listener, UI_MSG_TEAM_AGENT_QUERY);
    // Captured by reference, so setting it to 0 further down changes the listener's answer without
    // a new hook.
    int shown = 1;
    FrameTestReact() = [&](const FrameMsgHdr *hdr, void *data, void *result) {
        if (hdr->frameId == listener && hdr->msgId == UI_MSG_TEAM_AGENT_QUERY) {
            EXPECT_EQ(*static_cast<u32 *>(data), pet);
            *static_cast<int *>(result) = shown;
        }
        return 0;
    };
    // Shown: the commanders of the pet are looked for (none are open), no pet lookup.
    CTestLog log;
    Send(UI_MSG_GAME_VIEW_ACTION_QUERY, &pet);
    EXPECT_TRUE(log.Take().empty());
    shown = 0;
    // With the answer 0 the view goes on to open the commanders, looks up the unknown pet and logs
    // the refusal, so here a log line is the proof that the lookup took place.
    Send(UI_MSG_GAME_VIEW_ACTION_QUERY, &pet);
    EXPECT_FALSE(log.Take().empty());
}

// ---- items ---------------------------------------------------------------------------------------------------

TEST_F(GmViewUiMsgTest, TheItemSessionRecordGathersItsWords) {
    MakeView();
    GmUiMsgItemDrag drag = {21, 3};
    Send(UI_MSG_ITEM_DRAG, &drag);
    EXPECT_EQ(GmViewGetState().dragRecord[0], 21);
    EXPECT_EQ(GmViewGetState().dragRecord[1], 3);
    // Before an element is chosen there is no upgrade item to tell the item client.
    WorldItemSession session = {1, 77, {}};
    Send(UI_MSG_ITEM_SESSION, &session);
    EXPECT_TRUE(TakeTrace().empty());
    // The record's fields land in another order: 50 goes to word 0, 4 to word 1 and 60 to word 3,
    // while word 2 keeps the 77 from the session. The leading 9 is not among the four words.
    GmUiMsgItemElementSelect element = {9, 4, 50, 60};
    Send(UI_MSG_ITEM_ELEMENT_SELECT, &element);
    EXPECT_EQ(TakeTrace(), std::vector<std::string>{"ItemCliUpgradeTarget(0, 50)"});
    // Points into the view's own state and is not a copy, so the later comparison through the same
    // pointer sees the words after the next session message.
    const int *words = GmViewGetState().itemSession;
    EXPECT_EQ(std::vector<int>(words, words + 4), (std::vector<int>{50, 4, 77, 60}));
    // An element has been chosen by now, so the same kind of message that was silent before makes
    // a call, built from words 1 and 3. In the record only word 2 changes, from 77 to 88.
    WorldItemSession next = {1, 88, {}};
    Send(UI_MSG_ITEM_SESSION, &next);
    EXPECT_EQ(TakeTrace(), std::vector<std::string>{"ItemCliUpgradeSelect(4, 60)"});
    EXPECT_EQ(std::vector<int>(words, words + 4), (std::vector<int>{50, 4, 88, 60}));
    Send(UI_MSG_ITEM_SESSION_OPEN);
    EXPECT_TRUE(Child(GM_DIALOG_CODE_FIRST + 22));
}

TEST_F(GmViewUiMsgTest, BagChangesSetTheirInventoryPreference) {
    MakeView();
    // Indexed by bag number. The first four preferences run on from 61, but bag 4 goes to 79, so
    // the number cannot be worked out as 61 plus the bag.
    const u32 kPrefs[] = {61, 62, 63, 64, 79};
    for (u32 bag = 0; bag < 5; ++bag) {
        // Cleared first, so that finding it set afterwards is the work of the message.
        PrefSetFlag(kPrefs[bag], FALSE);
        WorldItemBagChanged changed = {1, bag, 0};
        Send(UI_MSG_ITEM_BAG_CHANGED, &changed);
        EXPECT_TRUE(PrefGetFlag(kPrefs[bag])) << bag;
    }
    // The other slots have no such preference.
    for (u32 pref : kPrefs)
        PrefSetFlag(pref, FALSE);
    // Five is the first number past the bags with a preference. These messages still count as
    // handled; they just leave all five preferences alone.
    for (u32 bag : {5u, 6u, 21u}) {
        WorldItemBagChanged other = {1, bag, 0};
        EXPECT_EQ(Send(UI_MSG_ITEM_BAG_CHANGED, &other), 1);
    }
    for (u32 pref : kPrefs)
        EXPECT_FALSE(PrefGetFlag(pref)) << pref;
}

TEST_F(GmViewUiMsgTest, UnlockNoticesQueueByKind) {
    MakeView();
    // Records from the server with ids outside their tables, or none: no notice, no queue.
    u32 badHero[4] = {HEROES, 0, 0, 0}, badSkill = SKILLS, badMap[2] = {MISSIONS, 1};
    AccountUnlockNotice badPvp = {ITEM_PVP_UNLOCK_COUNT, nullptr, nullptr, 0};
    Send(UI_MSG_ACCOUNT_RECORD_ADDED, badHero);
    Send(UI_MSG_PVP_UNLOCK_ADDED, &badPvp);
    Send(UI_MSG_CHAR_BIT_SET, badMap);
    Send(UI_MSG_SKILL_UNLOCK_SET, &badSkill);
    Send(UI_MSG_SKILL_UNLOCK_SET, nullptr);
    // The queue is made when the first valid notice arrives, so its absence shows that all five
    // bad messages were dropped.
    EXPECT_FALSE(Child(97));
    u32 hero[4] = {1, 0, 0, 0};
    Send(UI_MSG_ACCOUNT_RECORD_ADDED, hero);
    const FrameId queue = Child(97);
    ASSERT_TRUE(queue);
    EXPECT_TRUE(FrameHasClass(queue, UiFrameQueueProc));
    EXPECT_TRUE(Styles(queue) & 0x1000);
    // A notice's child code inside the queue stands for its kind: the hero notice is at 0, the PvP
    // and skill notices below take 1 and 3 between them, and the character bit takes 2.
    EXPECT_TRUE(FrameHasClass(FrameGetChild(queue, 0), UnlockBlurbProc));
    AccountUnlockNotice pvp = {2, nullptr, nullptr, 0};
    Send(UI_MSG_PVP_UNLOCK_ADDED, &pvp);
    u32 skill = 1;
    Send(UI_MSG_SKILL_UNLOCK_SET, &skill);
    EXPECT_TRUE(FrameGetChild(queue, 1));
    EXPECT_TRUE(FrameGetChild(queue, 3));
    // A character bit set to 0 is no unlock.
    u32 cleared[2] = {5, 0}, set[2] = {5, 1};
    // The cleared bit has to be sent first, for the same id; once the set bit has made child 2,
    // its absence could no longer be checked.
    Send(UI_MSG_CHAR_BIT_SET, cleared);
    EXPECT_FALSE(FrameGetChild(queue, 2));
    Send(UI_MSG_CHAR_BIT_SET, set);
    EXPECT_TRUE(FrameGetChild(queue, 2));
}

// The decision over all 32 combinations against the table the rule in Tests/Tools writes.
TEST(GmViewSalvage, TheDecisionMatchesTheRulesTable) {
    std::istringstream table(TestReadFile(TestDataPath("GmView/SalvageDecisions.txt")));
    // Indexed by the decision's numeric value, so the order must follow that enumeration, and the
    // words must match those in the table file.
    const char *const kNames[] = {"notice-accept", "end", "dialog", "prompt-98", "prompt-99"};
    unsigned rows = 0;
    std::string line;
    while (std::getline(table, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream row(line);
        int a, e, n, u, k;
        std::string want;
        // A row is five numbers for the five inputs, in the order of the function's parameters,
        // followed by the name of the expected decision.
        row >> a >> e >> n >> u >> k >> want;
        EXPECT_EQ(kNames[GmViewSalvageDecide(a, e, n, u, k)], want) << line;
        ++rows;
    }
    // Five yes-or-no inputs give 2^5 = 32 rows. Without this count an empty or shortened table
    // would pass, since the loop would have less to compare or nothing at all.
    EXPECT_EQ(rows, 32u);
}

// An item the item client never heard of cannot be salvaged: the session ends.
TEST_F(GmViewUiMsgTest, SalvageOfAnUnknownItemEndsTheSession) {
    MakeView();
    WorldItemSession salvage = {1, 4242, {}};
    CTestLog log;
    Send(UI_MSG_ITEM_SALVAGE, &salvage);
    EXPECT_EQ(TakeTrace(), std::vector<std::string>{"ItemCliSalvageEnd()"});
    // Children 98 and 99 are the two salvage prompts; neither may open when the session ends at
    // once.
    EXPECT_FALSE(Child(98));
    EXPECT_FALSE(Child(99));
}

// ---- registration and dispatch ------------------------------------------------------------------------------

TEST_F(GmViewUiMsgTest, RegistrationRunsByIdThenTheFrameMessages) {
    for (bool observer : {false, true}) {
        SCOPED_TRACE(observer);
        std::vector<u32> ids;
        GmViewUiMsgRegistration(observer, FALSE, &ids);
        // Guards the step back by four below, which would leave the vector if the list were
        // shorter.
        ASSERT_GT(ids.size(), 4u);
        const std::vector<u32> tail(ids.end() - 4, ids.end());
        EXPECT_EQ(tail, (std::vector<u32>{61, 60, 67, 63}));
        // The four frame messages stand in a fixed order that is not ascending, so they are cut
        // off before the order of the rest is checked.
        ids.resize(ids.size() - 4);
        // Ascending, except where the observers' party flag stands in the joined message's place.
        std::vector<u32> check = ids;
        std::replace(check.begin(), check.end(), u32(UI_MSG_PARTY_FLAG_100), u32(UI_MSG_PARTY_JOINED));
        EXPECT_TRUE(std::is_sorted(check.begin(), check.end()));
        // In a sorted list equal ids stand next to each other, so finding no equal neighbours
        // means that no message is registered twice.
        EXPECT_EQ(std::adjacent_find(check.begin(), check.end()), check.end());
        unsigned count;
        // Every entry in the world handler table must also be registered; a handler left out of
        // the list would not be reached by a broadcast.
        const GmViewUiHandler *world = GmViewUiHandlersWorld(&count);
        for (unsigned i = 0; i < count; ++i)
            EXPECT_NE(std::find(ids.begin(), ids.end(), world[i].msgId), ids.end()) << std::hex << world[i].msgId;
        // Its arrival is the gadget client's broadcast, not a fault of ours.
        EXPECT_EQ(std::find(ids.begin(), ids.end(), u32(UI_MSG_GADGET_MESSAGE)), ids.end());
        const bool joined = std::find(ids.begin(), ids.end(), u32(UI_MSG_PARTY_JOINED)) != ids.end();
        const bool flag = std::find(ids.begin(), ids.end(), u32(UI_MSG_PARTY_FLAG_100)) != ids.end();
        if (observer)
            EXPECT_FALSE(joined);
        else
            EXPECT_FALSE(flag);
    }
    std::vector<u32> during;
    // The second argument says that a cinematic is running, and in that state the speech bubble
    // message must be left out of the list.
    GmViewUiMsgRegistration(FALSE, TRUE, &during);
    EXPECT_EQ(std::find(during.begin(), during.end(), u32(UI_MSG_AGENT_SPEECH_BUBBLE)), during.end());
}

// The view takes what it registered for: a cinematic stops the bubbles and its end brings them back.
TEST_F(GmViewUiMsgTest, TheViewHearsItsMessagesAndBubblesWaitForCinematics) {
    MakeView();
    const u32 agent = 3;
    CharSpeechBubble bubble = {agent, u"hi", {}};
    // A broadcast and not Send: a direct message would reach the view even without registration,
    // and registration is what this test is about.
    FrameBroadcastMsg(UI_MSG_AGENT_SPEECH_BUBBLE, &bubble, nullptr);
    EXPECT_TRUE(Child(0x2000000 + agent));
    // Removes the first bubble, so that the later check for a missing child looks at the broadcast
    // made during the cinematic.
    Send(UI_MSG_AGENT_SPEECH_BUBBLE_CLEAR, const_cast<u32 *>(&agent));
    u32 none = 0;
    FrameBroadcastMsg(UI_MSG_CINEMATIC_START, &none, nullptr);
    EXPECT_TRUE(GmCamGetMode(CAM_MODE_CINEMATIC));
    // Registering again during the cinematic keeps the bubbles away.
    GmViewRegisterUiMsgs(m_view);
    FrameBroadcastMsg(UI_MSG_AGENT_SPEECH_BUBBLE, &bubble, nullptr);
    EXPECT_FALSE(Child(0x2000000 + agent));
    FrameBroadcastMsg(UI_MSG_CINEMATIC_END, nullptr, nullptr);
    FrameBroadcastMsg(UI_MSG_AGENT_SPEECH_BUBBLE, &bubble, nullptr);
    EXPECT_TRUE(Child(0x2000000 + agent));
}

TEST_F(GmViewUiMsgTest, HandledMessagesAreHandledAndOthersGoOn) {
    MakeView();
    EXPECT_EQ(Send(UI_MSG_ITEM_SALVAGE_CLOSE), 1);
    EXPECT_EQ(Send(UI_MSG_ITEM_SESSION_CLOSE), 1);
    EXPECT_EQ(Send(UI_MSG_GAME_SUSPEND), 1);
    EXPECT_FALSE(GmViewGetState().housekeeping);
    EXPECT_EQ(Send(UI_MSG_AGENT_INIT_REPORTING), 1);
    EXPECT_TRUE(GmViewGetState().housekeeping);
    // The counterpart to its absence from the registration list: even when delivered directly, the
    // view does not handle this message and lets it go on.
    EXPECT_EQ(Send(UI_MSG_GADGET_MESSAGE), 0);
}

}  // namespace GmViewUiMsgTestNs
