#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Engine/Frame/FramePriv.h"
#include "Tests/FrameTestHost.h"

namespace FrameMouseTestNs {

namespace {

// Mouse, drag and key messages as "frame what value", in arrival order: the inside word of mouse
// records, the on/off of hover and target changes, the accept word of drag ends and moves, the
// code of a drop, the key of key messages.
std::vector<std::string> &Lines() {
    static std::vector<std::string> lines;
    return lines;
}
// Frames that take a drop, and the mouse records and drag data seen last.
std::set<FrameId> &Acceptors() {
    static std::set<FrameId> acceptors;
    return acceptors;
}
FrameMsgMouse g_lastMouse;
std::string g_dropData;

std::string L(FrameId f, const char *what, long value) {
    return std::to_string(f) + " " + what + " " + std::to_string(value);
}

int Record(const FrameMsgHdr *hdr, void *data, void *) {
    const FrameId f = hdr->frameId;
    const auto *mouse = static_cast<const FrameMsgMouse *>(data);
    auto *drag = static_cast<FrameMsgDrag *>(data);
    switch (hdr->msgId) {
    case FRAME_MSG_MOUSE_BUTTON: Lines().push_back(L(f, "button", mouse->inside)); g_lastMouse = *mouse; break;
    case FRAME_MSG_MOUSE_MOVE: Lines().push_back(L(f, "move", mouse->inside)); g_lastMouse = *mouse; break;
    case FRAME_MSG_MOUSE_TRACK: Lines().push_back(L(f, "track", mouse->inside)); g_lastMouse = *mouse; break;
    case FRAME_MSG_MOUSE_WHEEL: Lines().push_back(L(f, "wheel", int(mouse->button))); break;
    case FRAME_MSG_MOUSE_DELTA: Lines().push_back(L(f, "delta", mouse->inside)); g_lastMouse = *mouse; break;
    case FRAME_MSG_MOUSE_OVER: Lines().push_back(L(f, "over", long(uintptr_t(data)))); break;
    case FRAME_MSG_DRAG_TARGET: Lines().push_back(L(f, "target", long(uintptr_t(data)))); break;
    case FRAME_MSG_DRAG_OVER:
        Lines().push_back(L(f, "dragover", 0));
        if (Acceptors().count(f))
            *drag->accept.target = 1;
        break;
    case FRAME_MSG_DROP:
        Lines().push_back(L(f, "drop", drag->code));
        g_dropData = drag->data ? static_cast<const char *>(drag->data) : "";
        break;
    case FRAME_MSG_DRAG_END: Lines().push_back(L(f, "end", long(drag->accept.value))); break;
    case FRAME_MSG_DRAG_MOVE: Lines().push_back(L(f, "dragmove", long(drag->accept.value))); break;
    case FRAME_MSG_MOUSE_OVER_CHANGED: {
        const auto *ids = static_cast<const FrameId *>(data);
        Lines().push_back(std::to_string(f) + " changed " + std::to_string(ids[0]) + "/" + std::to_string(ids[1]));
        break;
    }
    case FRAME_MSG_KEY_DOWN: Lines().push_back(L(f, "down", static_cast<FrameMsgKey *>(data)->key)); break;
    case FRAME_MSG_KEY_UP: Lines().push_back(L(f, "up", static_cast<FrameMsgKey *>(data)->key)); break;
    case FRAME_MSG_NOTIFY: {
        const auto *n = static_cast<const FrameMsgNotify *>(data);
        if (n->notifyId == FRAME_NOTIFY_MOUSE)
            Lines().push_back(L(f, "notify", n->frameId));
        break;
    }
    default: break;
    }
    return 0;
}

using Lines_ = std::vector<std::string>;

class FrameMouseTest : public FrameTestHost {
protected:
    void SetUp() override {
        FrameTestHost::SetUp();
        Lines().clear();
        Acceptors().clear();
        FrameTestReact() = Record;
    }
    static std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(Lines());
        return out;
    }
    // A frame at a rect of the parent's client area; the layout runs at the next Tick.
    static FrameId At(float x, float y, float w, float h, FrameId parent = 0, u32 styles = 0, u32 code = 0) {
        return Place(Make(parent, styles, code), x, y, w, h);
    }
};

TEST_F(FrameMouseTest, APressIsTrackedToItsFrameWhereverTheReleaseHappens) {
    const FrameId panel = At(50, 50, 400, 300), button = At(50, 50, 100, 50, panel);
    Tick(16);
    MoveTo(120, 120);
    Press(120, 120);
    MoveTo(700, 700);
    Release(700, 700);
    EXPECT_EQ(Take(), Lines_({L(button, "over", 1), L(button, "move", 1), L(button, "button", 1),
                              L(panel, "notify", button), L(button, "move", 0), L(button, "track", 0)}));
    // Client coordinates of the button: the press was 20 units into it each way.
    Press(120, 130);
    EXPECT_FLOAT_EQ(g_lastMouse.x, 20);
    EXPECT_FLOAT_EQ(g_lastMouse.y, 30);
    EXPECT_EQ(g_lastMouse.buttons, 1u);
    Release(120, 130);
    EXPECT_EQ(g_lastMouse.buttons, 0u);
    // A clipping frame sees -1..1 of its client area.
    FrameId canvas = At(500, 100, 200, 100, 0, FRAME_STYLE_CLIP_CHILDREN);
    Tick(16);
    Press(550, 175);
    EXPECT_FLOAT_EQ(g_lastMouse.x, -0.5f);
    EXPECT_FLOAT_EQ(g_lastMouse.y, 0.5f);
    Release(550, 175);
    (void)canvas;
}

TEST_F(FrameMouseTest, HitTestingHonoursMouseFlagsAndModalFrames) {
    enum { NONE, BACK, FRONT };
    struct Case {
        const char *name;
        u32 frontFlags, backFlags, frontStyles;
        u32 button;
        int receiver;
    } cases[] = {
        {"the front frame", FRAME_MOUSE_LEFT | FRAME_MOUSE_HOVER, FRAME_MOUSE_LEFT, 0, 0, FRONT},
        {"flags 0 let the press through", 0, FRAME_MOUSE_LEFT | FRAME_MOUSE_HOVER, 0, 0, BACK},
        {"a middle press reaches who takes it", FRAME_MOUSE_LEFT, FRAME_MOUSE_MIDDLE, 0, 1, BACK},
        {"a right press without takers", FRAME_MOUSE_LEFT, FRAME_MOUSE_LEFT, 0, 2, NONE},
        // The front frame does not cover the point: a modal frame still shuts out what lies below.
        {"a modal frame blocks below", 0x3F, 0x3F, FRAME_STYLE_MODAL | FRAME_STYLE_TOPLEVEL | 0x10000, 0, NONE},
        {"a plain frame elsewhere does not", 0x3F, 0x3F, 0x10000, 0, BACK},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const FrameId back = At(100, 100, 200, 200);
        const bool away = c.frontStyles & 0x10000;
        const FrameId front = At(away ? 600 : 150, 150, 100, 100, 0, c.frontStyles & 0xFFFF);
        FrameSetMouseFlags(back, c.backFlags, 0xFFFFFFFF);
        FrameSetMouseFlags(front, c.frontFlags, 0xFFFFFFFF);
        Tick(16);
        Take();
        Press(175, 175, c.button);
        Release(175, 175, c.button);
        const FrameId ids[] = {0, back, front};
        const Lines_ got = Take();
        const bool pressed = std::find(got.begin(), got.end(), L(ids[c.receiver], "button", 1)) != got.end();
        if (c.receiver == NONE)
            EXPECT_EQ(std::count_if(got.begin(), got.end(), [](const std::string &s) { return s.find("button") != s.npos; }), 0);
        else
            EXPECT_TRUE(pressed);
        FrameDestroy(front);
        FrameDestroy(back);
        MoveTo(900, 700);
    }
    // The root is the empty screen: a point nothing else covers hits no frame.
    EXPECT_EQ(FrameGetMouseFlags(FrameGetRoot()), 0u);
    const Coord2f empty = {900, 700};
    int code = -1;
    EXPECT_EQ(FrameMouseHitTest(&empty, FRAME_MOUSE_LEFT | FRAME_MOUSE_HOVER, &code), 0u);
    EXPECT_EQ(code, 0);
}

TEST_F(FrameMouseTest, HoverFollowsTheMouseAndWindowsUnderAStillMouse) {
    const FrameId listener = Make();
    FrameRegisterMsg(listener, FRAME_MSG_MOUSE_OVER_CHANGED);
    const FrameId back = At(100, 100, 200, 200), front = At(150, 150, 50, 50);
    Tick(16);
    MoveTo(160, 160);
    EXPECT_EQ(FrameGetMouseOver(), front);
    EXPECT_TRUE(FrameIsMouseOver(front));
    Take();
    // The front window goes away: the next rendered frame finds the one below.
    FrameShow(front, false);
    Tick(16);
    EXPECT_EQ(Take(), Lines_({L(front, "over", 0), L(back, "over", 1),
                              std::to_string(listener) + " changed " + std::to_string(back) + "/" + std::to_string(front),
                              L(back, "move", 1)}));
    // The mouse leaves the window.
    SendMouse(EVENT_MOUSE_LEAVE, 0, 0, 0);
    EXPECT_EQ(FrameGetMouseOver(), 0u);
    EXPECT_EQ(Take(), Lines_({L(back, "over", 0), std::to_string(listener) + " changed 0/" + std::to_string(back)}));
    // A disabled frame is not hovered.
    FrameEnable(back, false);
    MoveTo(110, 110);
    EXPECT_EQ(FrameGetMouseOver(), 0u);
}

TEST_F(FrameMouseTest, WheelAndRelativeMotion) {
    const FrameId plain = At(100, 100, 100, 100), wheel = At(300, 100, 100, 100);
    FrameSetMouseFlags(wheel, FRAME_MOUSE_WHEEL, 0);
    Tick(16);
    SendMouse(EVENT_MOUSE_WHEEL, u32(-120), 150, 150);
    SendMouse(EVENT_MOUSE_WHEEL, 120, 350, 150);
    EXPECT_EQ(Take(), Lines_({L(wheel, "wheel", 120)}));
    // Motion in look mode goes to the frames holding a button, as UI units.
    MoveTo(150, 150);
    Press(150, 150, 2);
    FrameSetMouseFlags(plain, FRAME_MOUSE_RIGHT, 0);
    Release(150, 150, 2);
    Press(150, 150, 2);
    Take();
    SendMouse(EVENT_MOUSE_MOVE_RELATIVE, EVENT_MOUSE_MOVE_BUTTON, 10, -5);
    EXPECT_EQ(Take(), Lines_({L(plain, "delta", 0)}));
    EXPECT_FLOAT_EQ(g_lastMouse.x, 10);
    EXPECT_FLOAT_EQ(g_lastMouse.y, -5);
    Release(150, 150, 2);
    // Without a held button it is dropped.
    Take();
    SendMouse(EVENT_MOUSE_MOVE_RELATIVE, EVENT_MOUSE_MOVE_BUTTON, 10, -5);
    EXPECT_EQ(Take(), Lines_());
}

TEST_F(FrameMouseTest, ExtraButtonsAreKeysAndButtonsPastThemAreDropped) {
    const FrameId target = At(100, 100, 100, 100);
    Tick(16);
    FrameRegisterKey(target, 110, 0);
    FrameRegisterKey(target, 111, 0);
    MoveTo(150, 150);
    Take();
    Press(150, 150, 3);
    Release(150, 150, 3);
    Press(150, 150, 4);
    Release(150, 150, 4);
    Press(150, 150, 5);
    Release(150, 150, 5);
    Press(150, 150, 31);
    EXPECT_EQ(Take(), Lines_({L(target, "down", 110), L(target, "up", 110), L(target, "down", 111),
                              L(target, "up", 111)}));
}

TEST_F(FrameMouseTest, AFrameThatIsDisabledOrDiesGivesUpItsButtons) {
    const FrameId target = At(100, 100, 100, 100), other = At(300, 100, 100, 100);
    Tick(16);
    MoveTo(150, 150);
    Press(150, 150);
    FrameEnable(target, false);
    Release(150, 150);
    EXPECT_EQ(Take(), Lines_({L(target, "over", 1), L(target, "move", 1), L(target, "button", 1),
                              L(target, "track", 0), L(target, "over", 0)}));
    MoveTo(350, 150);
    Press(350, 150);
    FrameDestroy(other);
    Release(350, 150);
    EXPECT_EQ(FrameGetMouseOver(), 0u);
}

TEST_F(FrameMouseTest, AClickOutsideClosesTheEphemeralFrameButNotOnItsParent) {
    const FrameId opener = At(100, 100, 100, 50), elsewhere = At(500, 100, 100, 50);
    const FrameId menu = At(0, -100, 100, 100, opener, FRAME_STYLE_EPHEMERAL | FRAME_STYLE_TOPLEVEL);
    Tick(16);
    Click(150, 125);  // the opener
    Click(150, 50);   // the menu
    EXPECT_TRUE(FrameIsValid(menu));
    const FrameId submenu = At(100, 0, 100, 100, menu, FRAME_STYLE_EPHEMERAL | FRAME_STYLE_TOPLEVEL);
    Tick(16);
    Click(150, 50);  // the submenu's parent
    EXPECT_TRUE(FrameIsValid(submenu));
    // A click elsewhere closes the innermost menu; the role passes to its parent menu.
    Click(550, 125);
    EXPECT_FALSE(FrameIsValid(submenu));
    EXPECT_TRUE(FrameIsValid(menu));
    Click(900, 700);  // nothing there
    EXPECT_FALSE(FrameIsValid(menu));
    // A new ephemeral frame replaces one that is not its ancestor.
    const FrameId first = Make(0, FRAME_STYLE_EPHEMERAL), second = Make(0, FRAME_STYLE_EPHEMERAL);
    EXPECT_FALSE(FrameIsValid(first));
    EXPECT_TRUE(FrameIsValid(second));
    (void)elsewhere;
}

// ---- drag and drop -----------------------------------------------------------------------------

TEST_F(FrameMouseTest, DragsEndByTheirButtonRule) {
    struct Case {
        const char *name;
        u32 flags;
        bool accept;
        float dropX;
        Lines_ (*expected)(FrameId source, FrameId target);
    } cases[] = {
        {"release to drop, accepted", 0, true, 450,
         [](FrameId s, FrameId t) { return Lines_({L(t, "target", 1), L(t, "dragover", 0), L(s, "dragmove", 1),
                                                   L(t, "dragover", 0), L(t, "drop", 7), L(s, "end", 1),
                                                   L(t, "target", 0)}); }},
        {"release to drop, refused", 0, false, 450,
         [](FrameId s, FrameId t) { return Lines_({L(t, "target", 1), L(t, "dragover", 0), L(s, "dragmove", 0),
                                                   L(t, "dragover", 0), L(s, "end", 0), L(t, "target", 0)}); }},
        {"dropped over nothing", 0, true, 900,
         [](FrameId s, FrameId) { return Lines_({L(s, "dragmove", 0), L(s, "end", 0)}); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const FrameId source = At(100, 100, 100, 100), target = At(400, 100, 100, 100);
        FrameSetMouseFlags(target, FRAME_MOUSE_DROP, 0);
        if (c.accept)
            Acceptors().insert(target);
        Tick(16);
        MoveTo(150, 150);
        Press(150, 150);
        char data[] = "item";
        FrameBeginDrag(source, 0, c.flags, 7, data, sizeof(data));
        strcpy(data, "gone");  // the drag holds its own copy
        Take();
        MoveTo(c.dropX, 150);
        Release(c.dropX, 150);
        EXPECT_FALSE(FrameIsDragging());
        EXPECT_EQ(Take(), c.expected(source, target));
        EXPECT_EQ(g_dropData, c.accept && c.dropX < 800 ? "item" : "");
        FrameDestroy(source);
        FrameDestroy(target);
        Acceptors().clear();
        g_dropData.clear();
    }
}

TEST_F(FrameMouseTest, AClickToDropDragOutlivesItsReleaseAndEscapeCancelsADrag) {
    const FrameId source = At(100, 100, 100, 100), target = At(400, 100, 100, 100);
    FrameSetMouseFlags(target, FRAME_MOUSE_DROP, 0);
    Acceptors().insert(target);
    Tick(16);
    MoveTo(150, 150);
    Press(150, 150);
    FrameBeginDrag(source, 0, FRAME_DRAG_CLICK_TO_DROP, 3, nullptr, 0);
    Release(150, 150);
    EXPECT_TRUE(FrameIsDragging());
    MoveTo(450, 150);
    Take();
    Press(450, 150);
    EXPECT_FALSE(FrameIsDragging());
    EXPECT_EQ(Take(), Lines_({L(target, "dragover", 0), L(target, "drop", 3), L(source, "end", 1), L(target, "target", 0)}));
    Release(450, 150);
    // Escape ends a drag without a drop, and no frame sees the key.
    const FrameId focus = Make();
    FrameSetFocus(focus);
    MoveTo(150, 150);
    Press(150, 150);
    FrameBeginDrag(source, 0, 0, 3, nullptr, 0);
    MoveTo(450, 150);
    Take();
    KeyDown(9);
    KeyUp(9);
    EXPECT_FALSE(FrameIsDragging());
    EXPECT_EQ(Take(), Lines_({L(source, "end", 0), L(target, "target", 0)}));
    Release(450, 150);
}

TEST_F(FrameMouseTest, TheDragFrameFollowsTheCursorAndCloseWithTheDrag) {
    const FrameId source = At(100, 100, 100, 100);
    Tick(16);
    MoveTo(150, 150);
    Press(150, 150);
    FrameBeginDrag(source, 0, 0, 1, nullptr, 0);
    const Coord2f hotspot = {10, 5}, size = {40, 20};
    const FrameId icon = FrameCreateDragFrame(0, FrameTestProc, nullptr, &hotspot, &size);
    EXPECT_EQ(FrameGetChildId(icon), 0xFFFFFFFEu);
    EXPECT_EQ(FrameGetMouseFlags(icon), 0u);
    EXPECT_EXIT(FrameCreateDragFrame(0, FrameTestProc, nullptr, &hotspot, &size), ::testing::ExitedWithCode(1),
                "frameProc && !s_dragFrame");
    MoveTo(300, 200);
    Tick(16);
    Rect2f rect;
    FrameGetScreenRect(icon, &rect);
    EXPECT_FLOAT_EQ(rect.x0, 290);
    EXPECT_FLOAT_EQ(rect.y0, 195);
    EXPECT_FLOAT_EQ(rect.x1, 330);
    // The icon does not hide what lies below it from the mouse.
    MoveTo(150, 150);
    Tick(16);
    Coord2f p = {150, 150};
    int code = 0;
    EXPECT_EQ(FrameMouseHitTest(&p, FRAME_MOUSE_HOVER, &code), source);
    Release(150, 150);
    EXPECT_FALSE(FrameIsValid(icon));
}

// ---- end to end: a click through the adapter and the loop step -----------------------------------

SDL_Event Button(bool down, int x, int y) {
    SDL_Event e = {};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    return e;
}

TEST_F(FrameMouseTest, AClickAtAWindowPixelReachesTheFrameDrawnThere) {
    const FrameId bottom = At(0, 0, 100, 100), top = At(0, 668, 100, 100);
    Tick(16);
    Take();
    // Window pixels count down from the top; UI units up from the bottom.
    // The size first: a new size lays every frame out afresh at the end of its loop step.
    Feed({WindowSize(1024, 768)});
    Take();
    Feed({Button(true, 50, 720), Button(false, 50, 720)});
    const Lines_ first = Take();
    ASSERT_GE(first.size(), 3u);
    EXPECT_EQ(Lines_(first.begin(), first.begin() + 3),
              Lines_({L(bottom, "over", 1), L(bottom, "button", 1), L(bottom, "track", 1)}));
    Feed({Button(true, 50, 40), Button(false, 50, 40)});
    const Lines_ got = Take();
    EXPECT_NE(std::find(got.begin(), got.end(), L(top, "button", 1)), got.end());
}

// ---- the hit test against a painter's-order walk --------------------------------------------------

struct Node {
    FrameId id;
    int parent;  // -1: the root
    u32 styles;
    u32 flags;
    Rect2f rect;  // screen, as laid out
    std::vector<int> children;
};

struct Oracle {
    std::vector<Node> nodes;  // node 0 is the root
    Rect2f screen;

    static Rect2f Cut(const Rect2f &a, const Rect2f &b) {
        return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
    }
    // What the node's children are clipped to.
    Rect2f Clip(int i) const {
        const Node &n = nodes[i];
        Rect2f c;
        if (n.parent < 0)
            c = screen;
        else if (n.styles & FRAME_STYLE_CLIP_CHILDREN)
            c = Cut(n.rect, Clip(n.parent));
        else if (n.styles & FRAME_STYLE_TOPLEVEL)
            c = screen;
        else
            c = Clip(n.parent);
        c.x0 = std::min(c.x0, c.x1);
        c.y0 = std::min(c.y0, c.y1);
        return c;
    }
    // What the node itself is cut by (whole pixels: every rect here is whole already).
    Rect2f ParentClip(int i) const {
        const Node &n = nodes[i];
        return n.parent < 0 || (n.styles & FRAME_STYLE_TOPLEVEL) ? screen : Clip(n.parent);
    }
    bool Shown(int i) const {
        const Node &n = nodes[i];
        if (n.styles & FRAME_STYLE_HIDDEN)
            return false;
        const Rect2f p = ParentClip(i);
        // Touching counts as inside: only a rect wholly beyond the clip is clipped away.
        return !(std::min(n.rect.x1, p.x1) < std::max(n.rect.x0, p.x0) ||
                 std::min(n.rect.y1, p.y1) < std::max(n.rect.y0, p.y0));
    }
    bool ShownWithAncestors(int i) const {
        for (; i >= 0; i = nodes[i].parent)
            if (!Shown(i))
                return false;
        return true;
    }
    void Collect(int i, unsigned key, unsigned *maxKey, std::vector<std::pair<unsigned, int>> *out) const {
        if (!Shown(i))
            return;
        out->push_back({key, i});
        *maxKey = std::max(*maxKey, key);
        for (int c : nodes[i].children)
            if (!(nodes[c].styles & FRAME_STYLE_TOPLEVEL))
                Collect(c, key + 1, maxKey, out);
    }
    FrameId Hit(const Coord2f &p, u32 mask) const {
        std::vector<std::pair<unsigned, int>> order;
        unsigned maxKey = 0;
        Collect(0, 0, &maxKey, &order);
        for (size_t i = 1; i < nodes.size(); ++i)  // popups in creation order
            if ((nodes[i].styles & FRAME_STYLE_TOPLEVEL) && ShownWithAncestors(int(i))) {
                unsigned used = maxKey + 1;
                Collect(int(i), maxKey + 1, &used, &order);
                maxKey = used;
            }
        std::stable_sort(order.begin(), order.end(), [](auto &a, auto &b) { return a.first < b.first; });
        auto in = [&p](const Rect2f &r) { return p.x >= r.x0 && p.x < r.x1 && p.y >= r.y0 && p.y < r.y1; };
        for (size_t k = order.size(); k-- > 0;) {
            const Node &n = nodes[order[k].second];
            if ((n.flags & mask) == mask && in(ParentClip(order[k].second)) && in(n.rect))
                return n.id;
            if (n.styles & FRAME_STYLE_MODAL)
                return 0;
        }
        return 0;
    }
};

TEST_F(FrameMouseTest, HitTestingAgreesWithAPaintersOrderWalk) {
    ASSERT_EQ(FrameGetPixelSize(), 1.0f);
    Coord2f screen;
    FrameGetScreenSize(&screen);
    std::mt19937 rng(20261215);
    auto pick = [&rng](int n) { return int(rng() % unsigned(n)); };
    const u32 masks[] = {FRAME_MOUSE_LEFT, FRAME_MOUSE_MIDDLE, FRAME_MOUSE_RIGHT, FRAME_MOUSE_DROP,
                         FRAME_MOUSE_HOVER, FRAME_MOUSE_WHEEL, 0};
    unsigned hits = 0, cases = 0;
    for (int tree = 0; tree < 2000; ++tree) {
        Oracle o;
        o.screen = {0, 0, screen.x, screen.y};
        o.nodes.push_back({FrameGetRoot(), -1, 0, 0, o.screen, {}});
        std::vector<Coord2f> sizes = {screen};
        const int count = 1 + pick(16);
        for (int i = 0; i < count; ++i) {
            const int parent = pick(int(o.nodes.size()));
            u32 styles = 0;
            if (pick(10) == 0)
                styles |= FRAME_STYLE_HIDDEN;
            if (pick(3) == 0)
                styles |= FRAME_STYLE_CLIP_CHILDREN;
            if (pick(8) == 0)
                styles |= FRAME_STYLE_TOPLEVEL;
            if (pick(40) == 0)
                styles |= FRAME_STYLE_MODAL;
            u32 flags = 0;
            if (pick(10))
                for (u32 bit = 1; bit <= 0x20; bit <<= 1)
                    if (pick(10) < 7)
                        flags |= bit;
            // Mostly inside the parent, some across its edges.
            const Coord2f ps = sizes[parent];
            const float x = float(pick(int(ps.x) + 40) - 20), y = float(pick(int(ps.y) + 40) - 20);
            const float w = float(1 + pick(int(ps.x))), h = float(1 + pick(int(ps.y)));
            sizes.push_back({w, h});
            const FrameId id = Place(FrameCreate(o.nodes[parent].id, styles, 0, FrameTestProc, nullptr, nullptr), x, y, w, h);
            FrameSetMouseFlags(id, flags, 0xFFFFFFFF);
            o.nodes.push_back({id, parent, styles, flags, {}, {}});
            o.nodes[parent].children.push_back(int(o.nodes.size()) - 1);
        }
        Tick(16);
        // Where each frame is placed is the layout's business (it keeps popups on the screen).
        for (Node &n : o.nodes)
            FrameGetScreenRect(n.id, &n.rect);
        for (int k = 0; k < 3; ++k) {
            Coord2f p = {float(pick(int(screen.x) * 4)) / 4, float(pick(int(screen.y) * 4)) / 4};
            const u32 mask = masks[pick(7)];
            int code = 0;
            const FrameId got = FrameMouseHitTest(&p, mask, &code);
            const FrameId want = o.Hit(p, mask);
            ++cases;
            hits += want != 0 && want != FrameGetRoot();
            ASSERT_EQ(got, want) << "tree " << tree << " point " << p.x << "," << p.y << " mask " << mask;
            EXPECT_EQ(code, got ? 1 : 0);
        }
        for (int c : o.nodes[0].children)
            FrameDestroy(o.nodes[c].id);
    }
    // The trees are not so sparse that the walk only ever finds the root.
    EXPECT_GT(hits, cases / 10);
}

// The hit test finds what a walk of the whole draw list from the top finds, asking every frame
// whose parent's clip holds the point, on layouts of a few hundred frames: as built, after frames
// moved (the same draw list, other clips), after one was hidden and after one alone moved. Some
// frames claim points outside their rect (and say so in their mouse flags), some refuse points
// inside it.
TEST_F(FrameMouseTest, HitTestingAgreesWithTheWalkOfTheWholeDrawList) {
    enum : uintptr_t { PLAIN, CLAIMS, REFUSES };
    FrameTestReact() = [](const FrameMsgHdr *hdr, void *data, void *) {
        if (hdr->msgId == FRAME_MSG_HIT_TEST && FrameGetUserValue(hdr->frameId) != PLAIN)
            *static_cast<FrameMsgHitTest *>(data)->hit = FrameGetUserValue(hdr->frameId) == CLAIMS ? 1 : 0;
        return 0;
    };
    auto walk = [](const Coord2f &p, u32 mask, int *code) -> FrameId {
        unsigned count;
        Frame *const *list = FrameCacheGetDrawList(&count);
        std::vector<FrameId> ids;
        for (unsigned i = 0; i < count; ++i)
            ids.push_back(list[i]->id);
        *code = 0;
        for (unsigned i = count; i-- > 0;) {
            if ((FrameGetMouseFlags(ids[i]) & mask) == mask)
                if (int hit = FrameHitTest(ids[i], &p)) {
                    *code = hit;
                    return ids[i];
                }
            if (FrameTestStyles(ids[i], FRAME_STYLE_MODAL))
                return 0;
        }
        return 0;
    };
    Coord2f screen;
    FrameGetScreenSize(&screen);
    std::mt19937 rng(174);
    auto pick = [&rng](int n) { return int(rng() % unsigned(n)); };
    const u32 masks[] = {FRAME_MOUSE_LEFT, FRAME_MOUSE_HOVER, FRAME_MOUSE_WHEEL, FRAME_MOUSE_LEFT | FRAME_MOUSE_DROP};
    unsigned hits = 0, cases = 0;
    for (int layout = 0; layout < 8; ++layout) {
        std::vector<FrameId> frames = {FrameGetRoot()};
        std::vector<Coord2f> sizes = {screen};
        std::vector<FrameId> tops;
        std::vector<bool> plainLeaf = {false};   // no children, its clip its parent's
        for (int i = 0; i < 300; ++i) {
            // Windows under the root, controls in them, parts of controls.
            const int parent = i < 20 ? 0 : pick(int(frames.size()));
            u32 styles = 0;
            if (pick(4) == 0)
                styles |= FRAME_STYLE_CLIP_CHILDREN;
            if (pick(30) == 0)
                styles |= FRAME_STYLE_TOPLEVEL;
            if (pick(200) == 0)
                styles |= FRAME_STYLE_MODAL;
            const Coord2f ps = sizes[size_t(parent)];
            const float w = float(1 + pick(int(ps.x))), h = float(1 + pick(int(ps.y)));
            const float x = float(pick(int(ps.x) + 40) - 20), y = float(pick(int(ps.y) + 40) - 20);
            const FrameId id = Place(Make(frames[size_t(parent)], styles), x, y, w, h);
            if (pick(6) == 0)
                FrameSetMouseFlags(id, 0, FRAME_MOUSE_LEFT | FRAME_MOUSE_HOVER);
            if (pick(8) == 0)
                FrameSetMouseFlags(id, FRAME_MOUSE_WHEEL | FRAME_MOUSE_DROP, 0);
            FrameSetUserValue(id, pick(10) == 0 ? CLAIMS : pick(10) == 0 ? REFUSES : PLAIN);
            if (FrameGetUserValue(id) == CLAIMS)
                FrameSetMouseFlags(id, FRAME_MOUSE_HIT_OUTSIDE, 0);
            frames.push_back(id);
            sizes.push_back({w, h});
            plainLeaf[size_t(parent)] = false;
            plainLeaf.push_back(!(styles & (FRAME_STYLE_CLIP_CHILDREN | FRAME_STYLE_TOPLEVEL)));
            if (!parent)
                tops.push_back(id);
        }
        for (int change = 0; change < 4; ++change) {
            if (change == 1)
                for (int k = 0; k < 30; ++k) {
                    const size_t f = 1 + size_t(pick(int(frames.size()) - 1));
                    Place(frames[f], float(pick(300)), float(pick(300)), sizes[f].x, sizes[f].y);
                }
            // One frame moves: no clip and no draw list change with it. Half the points fall on it.
            FrameId moved = 0;
            if (change == 3)
                for (size_t f = frames.size(); f-- > 1 && !moved;)
                    if (plainLeaf[f])
                        moved = Place(frames[f], float(pick(200)), float(pick(200)), sizes[f].x, sizes[f].y);
            if (change == 2) {
                FrameShow(tops[size_t(pick(int(tops.size())))], false);
                // A frame that starts claiming outside its rect is asked there from then on.
                const FrameId f = frames[1 + size_t(pick(int(frames.size()) - 1))];
                FrameSetUserValue(f, CLAIMS);
                FrameSetMouseFlags(f, FRAME_MOUSE_HIT_OUTSIDE, 0);
            }
            Tick(16);
            for (int k = 0; k < 400; ++k) {
                // Anywhere on the screen, on its edges and off it, on whole and half units.
                Coord2f p = {float(pick(int(screen.x + 40) * 2)) / 2 - 20,
                             float(pick(int(screen.y + 40) * 2)) / 2 - 20};
                if (moved && k % 2) {
                    Rect2f r;
                    FrameGetScreenRect(moved, &r);
                    p = {r.x0 + (r.x1 - r.x0) * float(pick(100)) / 100, r.y0 + (r.y1 - r.y0) * float(pick(100)) / 100};
                }
                const u32 mask = masks[pick(4)];
                int code = 0, wantCode = 0;
                const FrameId want = walk(p, mask, &wantCode);
                const FrameId got = FrameMouseHitTest(&p, mask, &code);
                ASSERT_EQ(got, want) << "layout " << layout << " change " << change << " at " << p.x << "," << p.y;
                ASSERT_EQ(code, wantCode);
                hits += want != 0;
                ++cases;
                FrameTestLog().clear();
            }
        }
        for (FrameId top : tops)
            FrameDestroy(top);
        FrameIdFlushPending();
    }
    EXPECT_GT(hits, cases / 3);
}

}  // namespace

}  // namespace FrameMouseTestNs
