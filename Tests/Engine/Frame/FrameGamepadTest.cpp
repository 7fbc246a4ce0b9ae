/*
 * Feeds gamepad handlers hand-built events and checks where the focus lands, what the highlight
 * shows and which messages frames get. A test places frames, ticks the host once if it navigates,
 * then presses buttons and reads the focus or the shared message log. Reactions installed through
 * FrameTestReact() let a frame claim a message by writing 1 to its result, or destroy another
 * frame in the middle of a move. The last test builds a thousand random layouts, records the
 * engine's directional choices as text and has a Python script score the same layouts.
 */
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "Engine/Frame/FramePriv.h"
#include "Tests/FrameTestHost.h"
#include "Tests/TestSupport.h"

namespace {

// Button numbers as they arrive in the event payload. They also index the mapping tables, as in
// table[kEnter].
constexpr u32 kRight = 16, kLeft = 14, kUp = 15, kDown = 13, kEnter = 1, kBack = 2;
constexpr u32 kFocusable = FRAME_GAMEPAD_ENABLE_FOCUS;

// MakeHighlight is a free function with no access to the fixture, so the ids it creates are kept
// at file level. The vector outlives a test, which is why SetUp empties it.
std::vector<FrameId> s_highlights;

struct Direction {
    float x, y;
};

// Stands in as the highlight factory. It insists on a material, ignores the coordinate argument,
// and records the new id so a test can ask whether the highlight is shown and where.
FrameId MakeHighlight(FrameId parent, u32 styles, HGrMaterial material, const Coord2f *) {
    EXPECT_NE(material, nullptr);
    const FrameId id = FrameCreate(parent, styles, 0, FrameTestProc, nullptr, nullptr);
    s_highlights.push_back(id);
    return id;
}

class FrameGamepadTest : public FrameTestHost {
protected:
    void SetUp() override {
        // The base host comes up first, because the highlight maker is registered with the engine
        // that it starts.
        FrameTestHost::SetUp();
        s_highlights.clear();
        FrameSetGamepadHighlightMaker(MakeHighlight);
    }
    // Picks the handler from the event id: anything other than EVENT_GAMEPAD_BUTTON_DOWN goes to
    // the release handler. Header and payload live on the stack, so they are valid just for the
    // duration of the direct call. The other Pad overload takes a rect and creates a frame.
    static void Pad(u32 id, u32 button, u32 pad = 0) {
        EventPadButtonPayload p = {pad, button};
        EventHdr hdr = {EVENT_FLAG_LIVE, id, sizeof(p), nullptr, nullptr};
        (id == EVENT_GAMEPAD_BUTTON_DOWN ? FrameGamepadButtonDownHandler : FrameGamepadButtonUpHandler)(&hdr, &p);
    }
    static void Down(u32 button) { Pad(EVENT_GAMEPAD_BUTTON_DOWN, button); }
    static void Up(u32 button) { Pad(EVENT_GAMEPAD_BUTTON_UP, button); }
    // A whole click, so the button is no longer held when the caller checks the result.
    static void Press(u32 button) {
        Down(button);
        Up(button);
    }
    // Raw axis input with the first axis at 0.5 and the rest at zero. The tests care about the pad
    // number and who is offered the event, not about the axis values.
    static void Input(u32 pad) {
        EventPadAxesPayload p = {pad, {0.5f, 0, 0, 0, 0, 0}};
        EventHdr hdr = {EVENT_FLAG_LIVE, EVENT_GAMEPAD_AXES, sizeof(p), nullptr, nullptr};
        FrameGamepadInputHandler(&hdr, &p);
    }
    // A frame at a rect of its parent with gamepad flags.
    static FrameId Pad(FrameId parent, float x, float y, float w, float h, u32 flags = kFocusable) {
        const FrameId f = Place(Make(parent), x, y, w, h);
        FrameSetGamepadFlags(f, flags, 0);
        return f;
    }
    // The (value, data) of the messages msgId seen by the frame since the last call.
    static std::vector<std::string> Msgs(FrameId frame, u32 msgId) {
        // Prints the data pointer itself as a number, so a mouse-over message whose data is the
        // value 1 gives "1". The log is left untouched here, so a caller that wants just the newer
        // messages clears FrameTestLog() beforehand.
        std::vector<std::string> out;
        for (const FrameTestMsg &m : FrameTestLog())
            if (m.frame == frame && m.msgId == msgId)
                out.push_back(std::to_string(reinterpret_cast<uintptr_t>(m.data)));
        return out;
    }
    // Gamepad focus is read through the engine's mouse-over frame, which navigation takes over.
    // Zero stands for no focus in these tests.
    static FrameId Focus() { return FrameGetMouseOver(); }
};

TEST_F(FrameGamepadTest, NavigationButtonShowsAndHidesTheHighlightAndTheMouseLeavesGamepadMode) {
    // The y axis points up, so the frame at y 400 is higher on the screen than the one at y 100
    // and is the one nearer the top-left corner. Its centre is (100 + 50, 400 + 20) = (150, 420),
    // which the highlight check below relies on.
    const FrameId left = Pad(0, 100, 400, 100, 40);
    Pad(0, 100, 100, 100, 40);  // further from the top-left corner
    const Coord2u art = {32, 32}, inner = {8, 0};
    FrameSetGamepadHighlight(u"Highlight.tga", &art, &inner);
    ASSERT_EQ(s_highlights.size(), 1u);
    const FrameId highlight = s_highlights[0];
    Tick(16);
    // Setting the highlight creates its frame at once, but it stays hidden until navigation
    // starts.
    EXPECT_FALSE(FrameIsShown(highlight));
    FrameTestLog().clear();

    Press(FRAME_GAMEPAD_BUTTON_NAVIGATE);
    EXPECT_EQ(Focus(), left);
    EXPECT_FALSE(FrameIsCursorShown());
    // Data 1 announces that the frame gained the focus; the second toggle below produces the
    // matching 0.
    EXPECT_EQ(Msgs(left, FRAME_MSG_MOUSE_OVER), std::vector<std::string>{"1"});
    EXPECT_FALSE(FrameIsMouseOver(left));  // the mouse's state bit stays the mouse's
    EXPECT_TRUE(FrameIsShown(highlight));
    Tick(16);
    // The art's texel (8, 0) from its top-left corner sits on the centre of the focus frame.
    Coord2f pos, size;
    FrameGetRect(highlight, &pos, &size, nullptr, nullptr);
    // The left edge lies 8 texels left of the centre, at 142. The inner point's y is 0, measured
    // from the top of the art, so the highlight's top edge, pos.y + size.y, is level with the
    // centre at 420.
    EXPECT_EQ(pos.x, 150 - 8);
    EXPECT_EQ(pos.y + size.y, 420);
    EXPECT_EQ(size.x, 32);

    FrameTestLog().clear();
    Press(FRAME_GAMEPAD_BUTTON_NAVIGATE);
    EXPECT_EQ(Focus(), 0u);
    EXPECT_EQ(Msgs(left, FRAME_MSG_MOUSE_OVER), std::vector<std::string>{"0"});
    EXPECT_FALSE(FrameIsShown(highlight));

    // Navigating again, then the mouse moves: gamepad mode ends, and with it navigation.
    Press(FRAME_GAMEPAD_BUTTON_NAVIGATE);
    EXPECT_EQ(Focus(), left);
    MoveTo(900, 700);
    EXPECT_TRUE(FrameIsCursorShown());
    EXPECT_FALSE(FrameIsShown(highlight));
    EXPECT_NE(Focus(), left);  // the frame under the mouse again
    // Moving the mouse left gamepad mode, and outside that mode a request for the focus is refused
    // with 0.
    EXPECT_EQ(FrameSetGamepadFocus(left), 0);
}

TEST_F(FrameGamepadTest, DirectionalMovesEnterAndBack) {
    // The box is not focusable itself; it just holds the candidates. The positions of g1 and g2
    // are relative to group, so on screen they start at (510, 110) and (700, 110).
    const FrameId box = Place(Make(), 0, 0, 1000, 700);
    const FrameId above = Pad(box, 100, 600, 100, 40);   // nearest the top-left corner
    const FrameId hidden = Pad(box, 100, 500, 100, 40);  // between above and a
    const FrameId a = Pad(box, 100, 400, 100, 40);
    const FrameId group = Pad(box, 500, 100, 400, 200);  // focusable, with children of its own
    const FrameId g1 = Pad(group, 10, 10, 100, 40);
    const FrameId g2 = Pad(group, 200, 10, 100, 40);
    FrameShow(hidden, false);
    Tick(16);
    struct Step {
        u32 button;
        FrameId want;  // 0: navigation ended
    };
    // The steps form one walk: a step starts from the focus the previous one left, so inserting or
    // reordering rows changes the later expectations. Enter descends into group, back climbs out
    // to it, and a second back at the outer level ends navigation.
    const Step steps[] = {
        {FRAME_GAMEPAD_BUTTON_NAVIGATE, above},
        {kDown, a},       // the hidden frame is nearer but never chosen
        {kEnter, a},      // no children: nothing moves
        {kDown, group},   // g1 and g2 sit inside a focusable frame: not candidates from here
        {kEnter, g1},     // its child nearest the top-left corner
        {kRight, g2},     // within the group
        {kLeft, g1},
        {kUp, g1},        // nothing above inside the group
        {kBack, group},
        {kBack, 0},       // back at the scope
    };
    for (const Step &s : steps) {
        Press(s.button);
        EXPECT_EQ(Focus(), s.want) << "button " << s.button;
    }
}

TEST_F(FrameGamepadTest, SideBySideMovesRightAndBack) {
    const FrameId a = Pad(0, 100, 400, 100, 40);
    const FrameId b = Pad(0, 300, 400, 100, 40);
    Tick(16);
    // The doubled presses check the ends of the row. From b there is nothing further right and
    // from a nothing further left, so the focus stays instead of wrapping round.
    const u32 buttons[] = {FRAME_GAMEPAD_BUTTON_NAVIGATE, kRight, kRight, kLeft, kLeft};
    const FrameId want[] = {a, b, b, a, a};
    for (unsigned i = 0; i < 5; ++i) {
        Press(buttons[i]);
        EXPECT_EQ(Focus(), want[i]) << i;
    }
}

TEST_F(FrameGamepadTest, SetFocusNavigatesWithinTheFrame) {
    const FrameId box = Place(Make(), 0, 0, 1000, 700);
    const FrameId a = Pad(box, 100, 400, 100, 40);
    Pad(0, 300, 400, 100, 40);  // outside the box
    Tick(16);
    // The same call is made before and after gamepad mode is switched on, so the mode is the one
    // thing that differs between the results 0 and 1.
    EXPECT_EQ(FrameSetGamepadFocus(box), 0);  // outside gamepad mode
    FrameSetGamepadMode(true);
    EXPECT_EQ(FrameSetGamepadFocus(box), 1);
    EXPECT_EQ(Focus(), a);
    Press(kRight);  // the scope's container is the box: the frame outside is not reached
    EXPECT_EQ(Focus(), a);
    Press(kBack);
    EXPECT_EQ(Focus(), 0u);
    EXPECT_EQ(FrameSetGamepadFocus(Make()), 0);  // nothing focusable
}

TEST_F(FrameGamepadTest, PerpendicularFrameIsNeverChosen) {
    // Both centres have x = 150, at y 420 and y 220, so the offset between them has no part along
    // a left or right move. The focus must stay put in both directions.
    const FrameId a = Pad(0, 100, 400, 100, 40);
    Pad(0, 100, 200, 100, 40);  // straight below: d = 0 for a move right or left
    Tick(16);
    Press(FRAME_GAMEPAD_BUTTON_NAVIGATE);
    ASSERT_EQ(Focus(), a);
    Press(kRight);
    EXPECT_EQ(Focus(), a);
    Press(kLeft);
    EXPECT_EQ(Focus(), a);
}

TEST_F(FrameGamepadTest, ActionTheFocusHandlesMakesNoKey) {
    // FRAME_GAMEPAD_ACTIONS makes this frame receive the action message. The child inside it gives
    // enter somewhere to go, so an unchanged focus shows that claiming the action also stops the
    // default move.
    const FrameId focus = Pad(0, 100, 400, 100, 40, kFocusable | FRAME_GAMEPAD_ACTIONS);
    Pad(focus, 10, 10, 20, 20);  // a child the enter action would focus
    // Holds the keyboard focus, so a key made from the enter button would turn up here in the log.
    const FrameId keys = Place(Make(), 500, 100, 100, 40);
    FrameSetFocus(keys);
    u32 table[FRAME_GAMEPAD_BUTTON_COUNT] = {};
    // Button kEnter maps to key 20, giving the same button two possible meanings: a navigation
    // action or a key press.
    table[kEnter] = 20;
    FrameGamepadSetMapping(0, table, FRAME_GAMEPAD_BUTTON_COUNT);
    FrameTestReact() = [&](const FrameMsgHdr *hdr, void *data, void *result) {
        if (hdr->msgId == FRAME_MSG_GAMEPAD_ACTION) {
            EXPECT_EQ(static_cast<FrameMsgGamepadAction *>(data)->value, u32(FRAME_GAMEPAD_ACTION_ENTER));
            *static_cast<int *>(result) = 1;
        }
        return 0;
    };
    Tick(16);
    Press(FRAME_GAMEPAD_BUTTON_NAVIGATE);
    ASSERT_EQ(Focus(), focus);
    FrameTestLog().clear();
    Down(kEnter);
    EXPECT_EQ(Focus(), focus);
    // Asking for both message kinds at once proves the absence too: the action appears and no key
    // press stands beside it.
    EXPECT_EQ(Seq({FRAME_MSG_GAMEPAD_ACTION, FRAME_MSG_KEY_DOWN}), std::vector<std::string>{Line(focus, 15)});
    Up(kEnter);
    // The release of a claimed press is swallowed as well. A key release with no earlier press, or
    // a stray pad event, would show up here.
    EXPECT_EQ(Seq({FRAME_MSG_KEY_UP, FRAME_MSG_GAMEPAD_EVENT}), std::vector<std::string>{});
    // Without navigation the same button presses its mapped key.
    Press(FRAME_GAMEPAD_BUTTON_NAVIGATE);
    FrameTestLog().clear();
    Press(kEnter);
    EXPECT_EQ(Seq({FRAME_MSG_KEY_DOWN, FRAME_MSG_KEY_UP}), (std::vector<std::string>{Line(keys, 30), Line(keys, 32)}));
}

TEST_F(FrameGamepadTest, KeyTablesByModifierButton) {
    const FrameId keys = Place(Make(), 500, 100, 100, 40);
    FrameSetFocus(keys);
    // Three tables map button 0 to a different key each: 20 with no modifier, 21 with the first
    // and 22 with the second. The reported key therefore tells which table was used.
    const u32 tables[3][2] = {{0, 20}, {FRAME_GAMEPAD_MODIFIER_1, 21}, {FRAME_GAMEPAD_MODIFIER_2, 22}};
    for (const auto &t : tables) {
        u32 table[FRAME_GAMEPAD_BUTTON_COUNT] = {};
        table[0] = t[1];
        FrameGamepadSetMapping(t[0], table, FRAME_GAMEPAD_BUTTON_COUNT);
    }
    struct Case {
        std::vector<u32> held;
        u32 key;
    };
    // Buttons 9 and 10 are the modifier buttons: holding 9 selects the table with key 21, holding
    // 10 the one with key 22.
    const Case cases[] = {
        {{}, 20},
        {{9}, 21},
        {{10}, 22},
        {{9, 10}, 22},  // the third table wins
    };
    std::vector<FrameMsgKey> got;
    FrameTestReact() = [&](const FrameMsgHdr *hdr, void *data, void *) {
        if (hdr->frameId == keys && (hdr->msgId == FRAME_MSG_KEY_DOWN || hdr->msgId == FRAME_MSG_KEY_UP))
            got.push_back(*static_cast<const FrameMsgKey *>(data));
        return 0;
    };
    for (const Case &c : cases) {
        for (u32 m : c.held)
            Down(m);
        // Cleared after the modifiers go down, so whatever those presses produce is not counted.
        // They are released at the end of the round so that the next case starts with nothing
        // held.
        got.clear();
        Press(0);
        // Must be an assertion that stops the test, since the lines below index both entries.
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].key, c.key);
        EXPECT_EQ(got[1].key, c.key);
        // A pad modifier just chooses the table; it is not passed on as a keyboard modifier.
        EXPECT_EQ(got[0].modifiers, 0u);
        for (u32 m : c.held)
            Up(m);
    }
    // A button frame that takes the press gets its release; no key is pressed.
    const FrameId taker = Pad(0, 0, 0, 10, 10, FRAME_GAMEPAD_BUTTONS);
    // The frame has to be brought to the front to be offered buttons. Claiming the press through
    // the result then routes the release to it as a pad event and keeps both halves away from the
    // mapping.
    FrameGamepadBringToFront(taker);
    FrameTestReact() = [&](const FrameMsgHdr *hdr, void *, void *result) {
        if (hdr->frameId == taker && hdr->msgId == FRAME_MSG_GAMEPAD_ACTION_OTHERS)
            *static_cast<int *>(result) = 1;
        return 0;
    };
    FrameTestLog().clear();
    Press(0);
    EXPECT_EQ(Seq({FRAME_MSG_KEY_DOWN, FRAME_MSG_KEY_UP, FRAME_MSG_GAMEPAD_ACTION_OTHERS, FRAME_MSG_GAMEPAD_EVENT}),
              (std::vector<std::string>{Line(taker, 17), Line(taker, 18)}));
}

TEST_F(FrameGamepadTest, EventsOfferedByLayerThenFrontOrder) {
    const FrameId x = Pad(0, 0, 0, 10, 10, FRAME_GAMEPAD_INPUT);
    const FrameId y = Pad(0, 0, 0, 10, 10, FRAME_GAMEPAD_INPUT);
    const FrameId z = Pad(0, 0, 0, 10, 10, FRAME_GAMEPAD_INPUT);
    const FrameId absent = Pad(0, 0, 0, 10, 10, FRAME_GAMEPAD_INPUT);  // never brought to the front
    (void)absent;
    // Layer 1 puts z ahead of x and y. It is also the last one brought to the front below, so the
    // case that later moves x to the front is what shows that the layer outranks front order.
    FrameSetLayer(z, 1);
    for (FrameId f : {x, y, z})
        FrameGamepadBringToFront(f);
    FrameId taker = 0;
    FrameTestReact() = [&](const FrameMsgHdr *hdr, void *data, void *result) {
        if (hdr->msgId == FRAME_MSG_GAMEPAD_INPUT) {
            EXPECT_EQ(static_cast<FrameMsgGamepadInput *>(data)->pad, 2u);
            // The result reads 0 when the offer arrives, so a frame that does nothing declines.
            EXPECT_EQ(*static_cast<int *>(result), 0);
            if (hdr->frameId == taker)
                *static_cast<int *>(result) = 1;
        }
        return 0;
    };
    struct Case {
        FrameId front;  // brought to the front first (0: none)
        FrameId taker;
        std::vector<std::string> want;
    };
    // The initial order is z, y, x: z by its layer, then the most recently fronted first. With y
    // as taker the offers stop before x. The case that moves x changes the order for good, so it
    // comes last.
    const Case cases[] = {
        {0, 0, {Line(z, 16), Line(y, 16), Line(x, 16)}},
        {0, y, {Line(z, 16), Line(y, 16)}},
        {x, 0, {Line(z, 16), Line(x, 16), Line(y, 16)}},
    };
    for (const Case &c : cases) {
        if (c.front)
            FrameGamepadBringToFront(c.front);
        // The reaction reads this variable by reference, so setting it here changes who claims the
        // next input.
        taker = c.taker;
        FrameTestLog().clear();
        Input(2);
        EXPECT_EQ(Seq({FRAME_MSG_GAMEPAD_INPUT}), c.want);
    }
    EXPECT_FALSE(FrameIsCursorShown());  // raw input is gamepad input too
}

TEST_F(FrameGamepadTest, FocusFrameDestroyedEndsNavigation) {
    const FrameId a = Pad(0, 100, 400, 100, 40);
    const FrameId b = Pad(0, 300, 400, 100, 40);
    const Coord2u art = {32, 32}, inner = {8, 0};
    FrameSetGamepadHighlight(u"Highlight.tga", &art, &inner);
    const FrameId watcher = Make();
    FrameRegisterMsg(watcher, FRAME_MSG_MOUSE_OVER_CHANGED);
    Tick(16);
    Press(FRAME_GAMEPAD_BUTTON_NAVIGATE);
    ASSERT_EQ(Focus(), a);
    // Pairs of new and old frame. Recording starts after navigation has begun, so the first
    // change, onto a, is not in the list.
    std::vector<std::pair<FrameId, FrameId>> changes;
    FrameTestReact() = [&](const FrameMsgHdr *hdr, void *data, void *) {
        if (hdr->frameId == watcher && hdr->msgId == FRAME_MSG_MOUSE_OVER_CHANGED) {
            const auto *ids = static_cast<const FrameId *>(data);
            changes.push_back({ids[0], ids[1]});
        }
        return 0;
    };
    Press(kRight);
    ASSERT_EQ(Focus(), b);
    FrameDestroy(b);
    EXPECT_EQ(Focus(), 0u);
    EXPECT_FALSE(FrameIsShown(s_highlights[0]));
    // The move gives {b, a}. When b is destroyed the change is broadcast as {0, 0}: the dead frame
    // is not named as the old one.
    EXPECT_EQ(changes, (std::vector<std::pair<FrameId, FrameId>>{{b, a}, {0, 0}}));
    // Buttons of navigation do nothing now; the next toggle starts again.
    Press(kRight);
    Press(FRAME_GAMEPAD_BUTTON_NAVIGATE);
    EXPECT_EQ(Focus(), a);
}

TEST_F(FrameGamepadTest, TargetDestroyedByTheOldFocusEndsNavigation) {
    const FrameId a = Pad(0, 100, 400, 100, 40);
    const FrameId b = Pad(0, 300, 400, 100, 40);
    const Coord2u art = {32, 32}, inner = {8, 0};
    FrameSetGamepadHighlight(u"Highlight.tga", &art, &inner);
    Tick(16);
    Press(FRAME_GAMEPAD_BUTTON_NAVIGATE);
    ASSERT_EQ(Focus(), a);
    // Losing the focus, a destroys the frame the move is heading for.
    FrameTestReact() = [&](const FrameMsgHdr *hdr, void *data, void *) {
        // Null data is the message for losing the focus, sent to a during the move to b. The
        // validity test keeps a later loss from destroying b a second time.
        if (hdr->frameId == a && hdr->msgId == FRAME_MSG_MOUSE_OVER && !data && FrameIsValid(b))
            FrameDestroy(b);
        return 0;
    };
    Press(kRight);
    // The move had already picked b, so the engine must notice that its target died during the
    // notification and end with no focus rather than a stale id.
    EXPECT_EQ(Focus(), 0u);
    EXPECT_FALSE(FrameIsShown(s_highlights[0]));
    // Moves find no focus to start from; the toggle starts again.
    Press(kRight);
    Press(kEnter);
    Press(FRAME_GAMEPAD_BUTTON_NAVIGATE);
    EXPECT_EQ(Focus(), a);
}

TEST_F(FrameGamepadTest, ConnectionsBroadcastAndBadButtonsAreDropped) {
    const FrameId watcher = Make();
    FrameRegisterMsg(watcher, FRAME_MSG_GAMEPAD_CONNECT);
    FrameRegisterMsg(watcher, FRAME_MSG_GAMEPAD_DISCONNECT);
    std::vector<std::string> got;
    FrameTestReact() = [&](const FrameMsgHdr *hdr, void *data, void *) {
        if (hdr->msgId == FRAME_MSG_GAMEPAD_CONNECT || hdr->msgId == FRAME_MSG_GAMEPAD_DISCONNECT)
            got.push_back(std::to_string(hdr->msgId) + ":" + std::to_string(*static_cast<const u32 *>(data)));
        return 0;
    };
    const u32 pad = 3;
    EventHdr hdr = {EVENT_FLAG_LIVE, EVENT_GAMEPAD_CONNECT, sizeof(pad), nullptr, nullptr};
    FrameGamepadConnectHandler(&hdr, &pad);
    // One header serves both events; only the id changes, as the payload is the pad number in
    // either case.
    hdr.id = EVENT_GAMEPAD_DISCONNECT;
    FrameGamepadDisconnectHandler(&hdr, &pad);
    EXPECT_EQ(got, (std::vector<std::string>{"13:3", "14:3"}));
    // Any module may post a pad event: a button past the last is dropped, not fatal.
    Down(FRAME_GAMEPAD_BUTTON_COUNT);
    Up(31);
    EXPECT_TRUE(FrameIsCursorShown());
}

TEST_F(FrameGamepadTest, MisusedMappingIsFatal) {
    const u32 table[FRAME_GAMEPAD_BUTTON_COUNT] = {};
    // Each death statement runs in a child process, so the failure does not touch this one. The
    // first call has a valid count and a bad modifier, the second a valid modifier and a bad
    // count, so each reaches its own check.
    EXPECT_DEATH(FrameGamepadSetMapping(8, table, FRAME_GAMEPAD_BUTTON_COUNT), "IsValidModifier");
    EXPECT_DEATH(FrameGamepadSetMapping(9, table, 16), "buttonsCount == GAMEPAD_BUTTON_COUNT");
}

// ---- against the reference scorer ---------------------------------------------------------------------

// Random focusable frames, some hidden, some with anchor values, inside containers nested three
// deep, some of which may hold the focus themselves.
void FillRandom(FrameId parent, float w, float h, int depth, std::mt19937 &rng, std::vector<FrameId> *focusable) {
    // Bounds are inclusive, and the upper one is raised to the lower because the distribution
    // requires lo <= hi. For a parent 14 wide, half is 7, so pick(10, 7) gives 10.
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, std::max(lo, hi))(rng); };
    const int count = pick(1, 6);
    for (int i = 0; i < count; ++i) {
        // A child is at least 10 and at most half its parent, or exactly 10 in a small one. Sizes
        // thus never drop below 10, the child fits, and the position ranges below stay
        // non-negative.
        const float cw = float(pick(10, int(w) / 2)), ch = float(pick(10, int(h) / 2));
        const FrameId f = FrameCreate(parent, 0, 0, FrameTestProc, nullptr, nullptr);
        const Coord2f pos = {float(pick(0, int(w - cw))), float(pick(0, int(h - ch)))}, size = {cw, ch};
        FrameSetRectAnchored(f, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        const int kind = pick(0, 9);
        // Three kinds in ten become containers, one of them focusable. At depth 3 nothing nests
        // further, so those kinds become focusable leaves and the recursion ends. A call therefore
        // adds at least one focusable frame.
        if (depth < 3 && kind < 3) {
            if (kind == 0) {
                FrameSetGamepadFlags(f, FRAME_GAMEPAD_ENABLE_FOCUS, 0);
                focusable->push_back(f);
            }
            FillRandom(f, cw, ch, depth + 1, rng, focusable);
        } else {
            FrameSetGamepadFlags(f, FRAME_GAMEPAD_ENABLE_FOCUS, 0);
            focusable->push_back(f);
            if (kind == 9) {
                const Coord2f params = {float(pick(0, int(cw))), float(pick(-1, int(ch)))};
                FrameSetGamepadParams(f, &params);
            }
        }
        // One frame in ten is hidden, containers included. Hidden frames stay in the focusable
        // list, so a search may also start from one.
        if (pick(0, 9) == 0)
            FrameShow(f, false);
    }
}

void DumpTree(FrameId frame, FrameId parent, std::string *out) {
    const Frame *f = FrameIdGetObject(frame);
    Rect2f r;
    FrameGetScreenRect(frame, &r);
    char line[256];
    // Nine significant digits are enough to read a float back exactly, so the script works on the
    // same rectangles as the engine. Visibility is reduced to 1 or 0.
    snprintf(line, sizeof(line), "F %u %u %u %d %.9g %.9g %.9g %.9g %.9g %.9g\n", frame, parent, f->gamepad.flags,
             (f->state & FRAME_STATE_VISIBILITY_MASK) ? 1 : 0, r.x0, r.y0, r.x1, r.y1, f->gamepad.a, f->gamepad.b);
    *out += line;
    // Children follow their parent's line, so a reader has met the parent id before it is referred
    // to.
    for (FrameId c = FrameGetRelative(frame, FRAME_REL_FIRST_SIBLING, 0); c;
         c = FrameGetRelative(frame, FRAME_REL_NEXT_SIBLING, c))
        DumpTree(c, frame, out);
}

TEST_F(FrameGamepadTest, DirectionalSearchAgreesWithTheReferenceScorer) {
    // Finds the largest relative error of the fast reciprocal square root; r * sqrt(x) would be 1
    // if it were exact. Multiplying x by 4 just halves the true result, so the range from 1 to 4
    // covers the mantissas with both exponent parities.
    float error = 0;
    for (float x = 1; x < 4; x += 1.0f / 4096) {
        float r = x;
        MathFastRecipSqrt(&r);
        error = std::max(error, fabsf(r * sqrtf(x) - 1));
    }
    Coord2f screen;
    FrameGetScreenSize(&screen);
    char head[96];
    // The S line carries the screen size and the measured error to the script. After it a layout
    // is an L line with the start, direction and engine's answer, then the F lines of the tree,
    // then E.
    snprintf(head, sizeof(head), "S %.9g %.9g %.9g\n", screen.x, screen.y, error);
    std::string layouts = head;
    const Direction dirs[] = {{-1, 0}, {1, 0}, {0, 1}, {0, -1}};
    const FrameId root = FrameGetRoot();
    for (u32 seed = 0; seed < 1000; ++seed) {
        std::mt19937 rng(seed);
        std::vector<FrameId> focusable;
        // Two focusable frames are the least that can make a move. A call adds one or more, so the
        // loop ends.
        while (focusable.size() < 2)
            FillRandom(root, screen.x, screen.y, 0, rng, &focusable);
        Tick(16);
        const FrameId from = focusable[std::uniform_int_distribution<size_t>(0, focusable.size() - 1)(rng)];
        const Direction dir = dirs[rng() % 4];
        const Frame *to = FrameGamepadFindDir(FrameIdGetObject(from), FrameIdGetObject(root), dir.x, dir.y);
        char line[96];
        // An answer of 0 records that the engine found nothing in that direction.
        snprintf(line, sizeof(line), "L %u %g %g %u\n", from, dir.x, dir.y, to ? to->id : 0);
        layouts += line;
        DumpTree(root, 0, &layouts);
        layouts += "E\n";
        // The root is kept and emptied, so the next layout starts without leftovers from this one.
        FrameDestroyChildren(root);
        Tick(16);
    }
    CTestDir dir;
    const std::string input = dir.File("layouts.txt");
    TestWriteFile(input, layouts);
    // The wrapper sets the script's arguments, runs it as a main program and swallows SystemExit,
    // so a script that finishes with an exit call still leaves its printed totals to be read.
    const std::string script = std::string("import runpy, sys\nsys.argv = ['GamepadRef.py', '") + input +
                               "', sys.argv[1]]\ntry:\n    runpy.run_path('" VY_SOURCE_DIR
                               "/Tools/GamepadRef.py', run_name='__main__')\nexcept SystemExit:\n    pass\n";
    const std::string out = TestPythonOutput(script.c_str());
    unsigned passed = 0, failed = 1, skipped = 0;
    // The totals must parse in exactly this form. On failure the whole output is shown, which is
    // where a Python error would appear.
    ASSERT_EQ(sscanf(out.c_str(), "%u passed, %u failed, %u skipped", &passed, &failed, &skipped), 3) << out;
    EXPECT_EQ(failed, 0u) << out;
    // Each of the 1000 layouts must be accounted for, and fewer than 50 may be skipped, so the
    // agreement cannot rest on a handful of cases.
    EXPECT_EQ(passed + skipped, 1000u) << out;
    EXPECT_LT(skipped, 50u) << out;
}

}  // namespace
