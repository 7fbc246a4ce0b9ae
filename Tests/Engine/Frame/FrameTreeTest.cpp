#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "Engine/Frame/FramePriv.h"
#include "Tests/FrameTestHost.h"

namespace FrameTreeTestNs {

namespace {

constexpr u32 kTip = 0xFFFFFFFFu, kDrag = 0xFFFFFFFEu;

class FrameTreeTest : public FrameTestHost {
protected:
    // Children of parent by walking a first code and then a next code.
    static std::vector<FrameId> Walk(FrameId parent, u32 first, u32 next) {
        std::vector<FrameId> out;
        for (FrameId f = FrameGetRelative(parent, first, 0); f; f = FrameGetRelative(parent, next, f))
            out.push_back(f);
        return out;
    }
    static std::vector<FrameId> Popups() {
        std::vector<Frame *> records;
        FrameTreeAppendPopups(&records);
        std::vector<FrameId> out;
        for (const Frame *f : records)
            out.push_back(f->id);
        return out;
    }
    static FrameId Popup(u32 code = 0) { return Make(0, FRAME_STYLE_TOPLEVEL, code); }
    // The FRAME_MSG_ACTIVATE deliveries since the last call, as "frame:value".
    static std::vector<std::string> Activations() {
        std::vector<std::string> out;
        for (const FrameTestMsg &m : FrameTestLog())
            if (m.msgId == FRAME_MSG_ACTIVATE)
                out.push_back(std::to_string(m.frame) + ":" + std::to_string(uintptr_t(m.data)));
        FrameTestLog().clear();
        return out;
    }
    static std::string Act(FrameId f, int value) { return std::to_string(f) + ":" + std::to_string(value); }
};

TEST_F(FrameTreeTest, ChildCodesFindDirectChildrenFirstEnteredFirst) {
    const FrameId a = Make(0, 0, 5), b = Make(a, 0, 6), twin1 = Make(a, 0, 7), twin2 = Make(a, 0, 7);
    EXPECT_EQ(FrameGetChild(0, 5), a);
    EXPECT_EQ(FrameGetChild(FrameGetRoot(), 5), a);
    EXPECT_EQ(FrameGetChild(0, 6), 0u);  // a grandchild of the root
    EXPECT_EQ(FrameGetChild(a, 6), b);
    EXPECT_EQ(FrameGetChild(a, 7), twin1);
    EXPECT_EQ(FrameGetChildId(b), 6u);
    FrameDestroy(twin1);
    EXPECT_EQ(FrameGetChild(a, 7), twin2);
    FrameDestroy(twin2);
    EXPECT_EQ(FrameGetChild(a, 7), 0u);
    EXPECT_EQ(FrameGetParent(b), a);
    EXPECT_EQ(FrameGetParent(FrameGetRoot()), 0u);

    EXPECT_TRUE(FrameIsAncestor(b, b));
    EXPECT_TRUE(FrameIsAncestor(FrameGetRoot(), b));
    EXPECT_TRUE(FrameIsAncestor(a, b));
    EXPECT_FALSE(FrameIsAncestor(b, a));
    EXPECT_FALSE(FrameIsAncestor(a, 0));
}

// A parent with few children answers by a walk, one with many through the table: both answer the
// first frame entered with the code, through growth past the table's threshold, shrinking, reorders
// and a walk marker in the child list.
TEST_F(FrameTreeTest, ChildCodesAnswerTheFirstEnteredThroughRandomChanges) {
    std::mt19937 rng(20261217);
    for (const unsigned most : {6u, 40u}) {
        const FrameId p = Make();
        FrameRelation marker;
        FrameTreeMarkerMoveToHead(&marker, FrameIdGetObject(p));
        std::vector<std::pair<FrameId, u32>> model;  // creation order, with each frame's code
        for (int step = 0; step < 600; ++step) {
            const unsigned op = rng() % 5;
            const bool growing = step < 400;  // then mostly shrinking
            if (model.empty() || (growing && op < 2 && model.size() < most)) {
                const u32 code = rng() % 6;
                model.push_back({Make(p, 0, code), code});
            } else if (op == 2 || (!growing && op < 2)) {
                const size_t at = rng() % model.size();
                FrameDestroy(model[at].first);
                model.erase(model.begin() + long(at));
            } else {
                const FrameId f = model[rng() % model.size()].first;
                FrameSetSiblingOrder(f, rng() % 2, 0);  // to the front or the back
            }
            for (u32 code = 0; code < 7; ++code) {
                auto it = std::find_if(model.begin(), model.end(), [code](const auto &e) { return e.second == code; });
                ASSERT_EQ(FrameGetChild(p, code), it == model.end() ? 0u : it->first)
                    << "children " << most << " step " << step << " code " << code;
            }
        }
        FrameDestroy(p);
    }
}

TEST_F(FrameTreeTest, LayersOrderTheDepthListSiblingOrderStays) {
    const FrameId p = Make();
    const FrameId f1 = Make(p), f2 = Make(p), f3 = Make(p);
    FrameSetLayer(f2, 1);
    const FrameId f4 = Make(p);  // layer 0: after its equals, before f2
    EXPECT_EQ(Walk(p, FRAME_REL_FIRST_DEPTH, FRAME_REL_NEXT_DEPTH), (std::vector<FrameId>{f1, f3, f4, f2}));
    EXPECT_EQ(Walk(p, FRAME_REL_LAST_DEPTH, FRAME_REL_PREV_DEPTH), (std::vector<FrameId>{f2, f4, f3, f1}));
    EXPECT_EQ(Walk(p, FRAME_REL_FIRST_SIBLING, FRAME_REL_NEXT_SIBLING), (std::vector<FrameId>{f1, f2, f3, f4}));
    EXPECT_EQ(Walk(p, FRAME_REL_LAST_SIBLING, FRAME_REL_PREV_SIBLING), (std::vector<FrameId>{f4, f3, f2, f1}));
    FrameSetLayer(f3, 1);  // goes after f2, its equal
    EXPECT_EQ(Walk(p, FRAME_REL_FIRST_DEPTH, FRAME_REL_NEXT_DEPTH), (std::vector<FrameId>{f1, f4, f2, f3}));
    FrameSetLayer(f1, -1);
    EXPECT_EQ(FrameGetRelative(p, FRAME_REL_FIRST_DEPTH, 0), f1);

    bool differs = true;
    EXPECT_EQ(FrameTreeGetRelative(FrameIdGetObject(p), FRAME_REL_NEXT_DEPTH, FrameIdGetObject(f4), &differs)->id, f2);
    EXPECT_TRUE(differs);
    FrameTreeGetRelative(FrameIdGetObject(p), FRAME_REL_NEXT_DEPTH, FrameIdGetObject(f2), &differs);
    EXPECT_FALSE(differs);

    const FrameId empty = Make();
    for (u32 code : {FRAME_REL_FIRST_DEPTH, FRAME_REL_FIRST_SIBLING, FRAME_REL_LAST_SIBLING, FRAME_REL_LAST_DEPTH})
        EXPECT_EQ(FrameGetRelative(empty, code, 0), 0u) << code;
    EXPECT_EQ(FrameGetRelative(p, FRAME_REL_NEXT_SIBLING, f4), 0u);
    EXPECT_EQ(FrameGetRelative(p, FRAME_REL_PREV_SIBLING, f1), 0u);
}

// Random creations, layer changes and destructions keep the depth list in the order of a plain
// model: a frame goes in front of the first sibling on a higher layer.
TEST_F(FrameTreeTest, DepthOrderFollowsLayersThroughRandomChanges) {
    std::mt19937 rng(20261216);
    const FrameId p = Make();
    std::vector<std::pair<FrameId, int>> model;  // depth order, with each frame's layer
    auto place = [&model](FrameId f, int layer) {
        auto pos = std::find_if(model.begin(), model.end(), [layer](const auto &e) { return e.second > layer; });
        model.insert(pos, {f, layer});
    };
    for (int step = 0; step < 400; ++step) {
        const unsigned op = rng() % 4;
        if (model.empty() || op == 0) {
            place(Make(p), 0);
        } else {
            const size_t at = rng() % model.size();
            const FrameId f = model[at].first;
            const int layer = int(rng() % 5) - 2;
            if (op == 3) {
                model.erase(model.begin() + long(at));
                FrameDestroy(f);
            } else if (layer != model[at].second) {  // the same layer keeps the frame's place
                model.erase(model.begin() + long(at));
                FrameSetLayer(f, layer);
                place(f, layer);
            }
        }
        std::vector<FrameId> expected;
        for (const auto &e : model)
            expected.push_back(e.first);
        ASSERT_EQ(Walk(p, FRAME_REL_FIRST_DEPTH, FRAME_REL_NEXT_DEPTH), expected) << "step " << step;
    }
}

TEST_F(FrameTreeTest, SiblingOrderMoves) {
    const FrameId p = Make();
    const FrameId a = Make(p), b = Make(p), c = Make(p);
    struct Case {
        FrameId frame;
        u32 where;
        FrameId sibling;
        std::vector<FrameId> order;
    };
    const Case cases[] = {
        {c, 0, 0, {c, a, b}},  // after nothing: the head
        {c, 1, 0, {a, b, c}},  // before nothing: the tail
        {a, 0, b, {b, a, c}},
        {a, 1, b, {a, b, c}},
        {b, 1, b, {a, b, c}},  // around itself: nothing moves
        {c, 2, a, {a, b, c}},  // an unknown place: nothing
    };
    for (const Case &k : cases) {
        FrameSetSiblingOrder(k.frame, k.where, k.sibling);
        EXPECT_EQ(Walk(p, FRAME_REL_FIRST_SIBLING, FRAME_REL_NEXT_SIBLING), k.order) << k.frame << " " << k.where;
        EXPECT_EQ(Walk(p, FRAME_REL_FIRST_DEPTH, FRAME_REL_NEXT_DEPTH), (std::vector<FrameId>{a, b, c}));
    }
    // The last child in sibling order is destroyed first.
    FrameSetSiblingOrder(a, 1, 0);
    FrameTestLog().clear();
    FrameDestroyChildren(p);
    EXPECT_EQ(Seq({FRAME_MSG_DESTROY}), (std::vector<std::string>{Line(a, 11), Line(c, 11), Line(b, 11)}));
}

TEST_F(FrameTreeTest, PopupsActivateToTheFront) {
    const FrameId p1 = Popup();
    const FrameId inside = Make(Make(p1));
    EXPECT_EQ(Activations(), (std::vector<std::string>{}));  // p1 could not hear its own activation
    const FrameId p2 = Popup();
    EXPECT_EQ(Activations(), (std::vector<std::string>{Act(p1, 0)}));
    EXPECT_EQ(Popups(), (std::vector<FrameId>{p1, p2}));

    const unsigned changes = FrameTreeDrawListChanges();
    FrameActivate(inside);
    EXPECT_EQ(Activations(), (std::vector<std::string>{Act(p2, 0), Act(p1, 1)}));
    EXPECT_EQ(Popups(), (std::vector<FrameId>{p2, p1}));
    EXPECT_GT(FrameTreeDrawListChanges(), changes);

    // A frame under no popup only tells the front popup.
    const FrameId plain = Make();
    FrameActivate(plain);
    EXPECT_EQ(Activations(), (std::vector<std::string>{Act(p1, 0)}));

    // Destroying a popup behind sends nothing; destroying the front activates the one behind.
    const FrameId p3 = Popup();
    EXPECT_EQ(Popups(), (std::vector<FrameId>{p2, p1, p3}));
    Activations();
    FrameDestroy(p1);
    EXPECT_EQ(Activations(), (std::vector<std::string>{}));
    FrameDestroy(p3);
    EXPECT_EQ(Activations(), (std::vector<std::string>{Act(p3, 0), Act(p2, 1)}));
    EXPECT_EQ(Popups(), (std::vector<FrameId>{p2}));
}

TEST_F(FrameTreeTest, TipFrameStaysInFrontDragFrameBehindIt) {
    const FrameId p1 = Popup();
    const FrameId tip = Popup(kTip);
    EXPECT_EQ(Popups(), (std::vector<FrameId>{p1, tip}));
    const FrameId p2 = Popup();
    EXPECT_EQ(Popups(), (std::vector<FrameId>{p1, p2, tip}));
    FrameActivate(p1);
    EXPECT_EQ(Popups(), (std::vector<FrameId>{p2, p1, tip}));
    // p1 heard the tip's creation, the tip p2's creation and this activation; p1's own 1 is the last.
    EXPECT_EQ(Activations(), (std::vector<std::string>{Act(p1, 0), Act(tip, 0), Act(tip, 0), Act(p1, 1)}));

    const FrameId drag = Popup(kDrag);
    EXPECT_EQ(Popups(), (std::vector<FrameId>{p2, p1, drag, tip}));
    FrameActivate(p2);  // a normal popup never passes the drag frame
    EXPECT_EQ(Popups(), (std::vector<FrameId>{p1, p2, drag, tip}));
    FrameDestroy(tip);
    FrameDestroy(drag);

    // Without a tip frame the drag frame goes in front of the normal popups.
    const FrameId drag2 = Popup(kDrag);
    EXPECT_EQ(Popups(), (std::vector<FrameId>{p1, p2, drag2}));
    // A child code of the tip frame elsewhere than under the root is an ordinary popup.
    const FrameId nested = Make(p1, FRAME_STYLE_TOPLEVEL, kTip);
    EXPECT_EQ(Popups(), (std::vector<FrameId>{p1, p2, nested, drag2}));
}

TEST_F(FrameTreeTest, OverlaysAndLayoutNames) {
    const FrameId o1 = Make(0, FRAME_STYLE_UNCLIPPED), o2 = Make(0, FRAME_STYLE_UNCLIPPED);
    std::vector<Frame *> overlays;
    FrameTreeAppendOverlays(&overlays);
    ASSERT_EQ(overlays.size(), 2u);
    EXPECT_EQ(overlays[0]->id, o1);
    EXPECT_EQ(overlays[1]->id, o2);
    FrameDestroy(o1);
    overlays.clear();
    FrameTreeAppendOverlays(&overlays);
    EXPECT_EQ(overlays.size(), 1u);

    const FrameId p = Make();
    const FrameId first = FrameCreate(p, 0, 1, FrameTestProc, nullptr, u"OkButton");
    const FrameId second = FrameCreate(p, 0, 2, FrameTestProc, nullptr, u"okbutton");
    Frame *parent = FrameIdGetObject(p);
    EXPECT_EQ(FrameTreeFindByLayoutName(parent, u"OKBUTTON")->id, first);
    EXPECT_EQ(FrameTreeFindByLayoutName(FrameIdGetObject(FrameGetRoot()), u"OkButton"), nullptr);
    FrameDestroy(first);
    EXPECT_EQ(FrameTreeFindByLayoutName(parent, u"OkButton"), nullptr);  // the second was never entered
    FrameDestroy(second);
}

// The later modules' hooks run in record order at construction, before the classes exist, after
// every state change, and around the classes' end in teardown order.
TEST_F(FrameTreeTest, ModuleHooksRunInTheirPlaces) {
    const FrameId parent = Make();
    std::vector<const char *> trace;
    FrameTestReact() = [&](const FrameMsgHdr *hdr, void *, void *) {
        static const char *const kNames[] = {"msg 9", "msg 10", "msg 11", "msg 46", "msg 47"};
        const u32 ids[] = {9, 10, 11, 46, 47};
        for (unsigned i = 0; i < 5; ++i)
            if (hdr->msgId == ids[i])
                trace.push_back(kNames[i]);
        return 0;
    };
    FrameHookTraceForTest(&trace);
    const FrameId f = Make(parent);
    FrameDestroy(f);
    FrameShowUi(false);
    FrameShowUi(false);
    FrameShowUi(true);
    FrameShowUi(true);
    FrameHookTraceForTest(nullptr);
    const std::vector<std::string> got(trace.begin(), trace.end());
    const std::vector<std::string> states = {"cache state", "content state", "gamepad state",
                                             "key state", "mouse state", "text style state"};
    std::vector<std::string> want = {"cache", "content", "cursor", "form", "gamepad", "key", "layout", "mouse",
                                     "rect", "text style", "tip", "content create", "key create",
                                     "mouse create", "rect create", "msg 9"};
    want.insert(want.end(), states.begin(), states.end());
    want.insert(want.end(), {"msg 47", "msg 46", "msg 10"});
    want.insert(want.end(), states.begin(), states.end());
    want.insert(want.end(), {"msg 47", "msg 46", "msg 11", "key first", "mouse first", "text style end", "tip end",
                             "rect end", "nonclient end", "mouse final", "layout end", "key final", "gamepad end",
                             "cursor end", "content end", "cache end",
                             // only the crossings between shown and hidden
                             "reset draw list", "hover recheck", "reset draw list", "hover recheck"});
    EXPECT_EQ(got, want);
}

// A walk that keeps its place with a marker sees children destroyed and added around it; every
// other walk passes over the marker.
TEST_F(FrameTreeTest, MarkerNodesKeepAWalkAndAreSkipped) {
    const FrameId parent = Make();
    const FrameId a = Make(parent), b = Make(parent), c = Make(parent);
    Frame *p = FrameIdGetObject(parent);
    std::vector<FrameId> seen;
    {
        FrameRelation marker;
        FrameTreeMarkerMoveToHead(&marker, p);
        while (Frame *child = FrameTreeMarkerNext(p, &marker)) {
            FrameTreeMarkerMoveAfter(&marker, child);
            seen.push_back(child->id);
            EXPECT_EQ(FrameGetRelative(parent, 1, 0), seen[0] == a ? a : b);
            if (child->id == a) {
                FrameDestroy(b);  // not reached by the walk
                FrameSetLayer(a, 1);  // moves a in the depth list past the others
            }
        }
        EXPECT_EQ(FrameGetRelative(parent, 5, c), 0u);
        EXPECT_EQ(FrameGetRelative(parent, 3, 0), c);
        EXPECT_EQ(FrameGetRelative(parent, 7, 0), a);
    }
    EXPECT_EQ(seen, (std::vector<FrameId>{a, c}));
    // A marker left in a dying frame's list is let go with the frame.
    FrameRelation late;
    FrameTreeMarkerMoveAfter(&late, FrameIdGetObject(c));
    FrameDestroy(parent);
    EXPECT_FALSE(late.siblingLink.IsLinked());
}

using FrameTreeDeath = FrameTreeTest;

TEST_F(FrameTreeDeath, Misuse) {
    struct Case {
        std::function<void()> call;
        const char *text;
    };
    const Case cases[] = {
        {[] { Make(0, FRAME_STYLE_TOPLEVEL | FRAME_STYLE_UNCLIPPED); }, "A frame cannot be both a popup and an overlay."},
        {[] { FrameGetRelative(Make(), 8, 0); }, "No valid case for switch variable 'relation'"},
        {[] { FrameGetRelative(Make(), FRAME_REL_NEXT_DEPTH, 0); }, "node"},
        {[] { FrameSetSiblingOrder(FrameGetRoot(), 0, 0); }, "parent"},
        {[] { FrameSetSiblingOrder(Make(Make()), 0, Make()); }, "sibling->relation.GetParent\\(\\) == parent"},
        {[] { FrameGetParent(0); }, "frameId"},
    };
    for (const Case &c : cases)
        EXPECT_DEATH(c.call(), c.text);
}

}  // namespace

}  // namespace FrameTreeTestNs
