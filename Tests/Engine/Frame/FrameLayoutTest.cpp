/*
 * Checks how frames are measured, placed, clipped, scrolled, snapped and hit-tested. A test
 * usually builds a small tree, runs a layout pass with Tick, then compares the resulting rects or
 * the messages logged on the way. Measuring and inset requests are answered from two file-wide
 * maps, and whatever those leave unanswered goes to the reaction a test may install; the fixture
 * empties this shared state around each test, so entries have to be made after SetUp and before
 * the pass that needs them. Coordinates grow to the right and upwards, so rects read left, bottom,
 * right, top. Two randomised tests compare scrolled trees with a relayout of the whole tree, and
 * the last test covers calls that must abort.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Engine/Frame/Frame.h"
#include "Tests/FrameTestHost.h"

namespace {

// What each frame answers to measuring and insets; unlisted frames answer nothing.
std::map<FrameId, Coord2f> g_preferred;
// The four values run left, bottom, right, top. With {5, 6, 7, 8}, a 300 x 200 frame at (100, 200)
// has the client rect 105, 206, 393, 392.
std::map<FrameId, FrameInsets> g_insets;

// The reaction installed by SetUp is a lambda without captures, which is why the members it uses
// are static. They outlive a single test object and therefore have to be reset by hand.
class FrameLayoutTest : public FrameTestHost {
protected:
    void SetUp() override {
        FrameTestHost::SetUp();
        // Both maps are keyed by frame id and live as long as the process, so entries left by an
        // earlier test could otherwise answer for a frame of this one.
        g_preferred.clear();
        g_insets.clear();
        FrameTestReact() = [](const FrameMsgHdr *hdr, void *data, void *result) {
            // Testing count first keeps operator[] from inserting a zero entry, which would turn
            // an unlisted frame into one that answers with an empty size.
            if (hdr->msgId == FRAME_MSG_MEASURE && g_preferred.count(hdr->frameId)) {
                auto *m = static_cast<FrameMsgMeasure *>(data);
                // Keeps the space offered, in call order, so that a test can check what the frame
                // was asked as well as what it replied.
                m_available.push_back(m->available);
                *m->size = g_preferred[hdr->frameId];
                // 1 marks the message as answered. A test's own m_react therefore does not see
                // measure messages for frames listed in g_preferred.
                return 1;
            }
            // Unlike the measured size, which is written through a pointer in the message data,
            // the insets go into the result argument.
            if (hdr->msgId == FRAME_MSG_GET_INSETS && g_insets.count(hdr->frameId)) {
                *static_cast<FrameInsets *>(result) = g_insets[hdr->frameId];
                return 1;
            }
            return m_react ? m_react(hdr, data, result) : 0;
        };
    }
    void TearDown() override {
        // Test reactions capture locals of the test body by reference, and those are gone by now.
        // Dropping the reaction before the base class tears down keeps any message sent from there
        // out of dead variables.
        m_react = nullptr;
        m_available.clear();
        FrameTestHost::TearDown();
    }
    // Position and size are only requested here; the screen rect is settled by the next pass, so
    // callers Tick before checking it. Insets may still be added between this call and that Tick.
    static FrameId Placed(FrameId parent, Coord2f pos, Coord2f size, u32 styles = 0) {
        const FrameId f = Make(parent, styles);
        FrameSetRect(f, &pos, &size);
        return f;
    }
    // Asking can have an effect of its own: a frame that was scrolled while out of view may be
    // sent its pending FRAME_MSG_MOVE by this call.
    static Rect2f Screen(FrameId f) {
        Rect2f r;
        FrameGetScreenRect(f, &r);
        return r;
    }
    // The frame rect relative to the parent's client area.
    static Rect2f Rel(FrameId f) {
        Coord2f pos, size;
        // FrameGetRect accepts null for results that are not wanted; here those are the parent's
        // client size and the last value.
        FrameGetRect(f, &pos, &size, nullptr, nullptr);
        return {pos.x, pos.y, pos.x + size.x, pos.y + size.y};
    }
    // Consulted after the two maps, and may be empty. Its return value is passed on as the answer,
    // so reactions that merely observe return 0.
    static inline std::function<int(const FrameMsgHdr *, void *, void *)> m_react;
    static inline std::vector<Coord2f> m_available;
};

// Copies the rect first, so an argument such as Screen(f) is evaluated once although four edges
// are compared. The do/while makes the whole check a single statement.
#define EXPECT_RECT(r, a, b, c, d)                                                                                     \
    do {                                                                                                                \
        const Rect2f rr = (r);                                                                                          \
        EXPECT_FLOAT_EQ(rr.x0, a);                                                                                      \
        EXPECT_FLOAT_EQ(rr.y0, b);                                                                                      \
        EXPECT_FLOAT_EQ(rr.x1, c);                                                                                      \
        EXPECT_FLOAT_EQ(rr.y1, d);                                                                                      \
    } while (0)

// Covers placement by distances to the parent's edges, including a parent too narrow for them, and
// placement around the parent's middle.
TEST_F(FrameLayoutTest, PlacementsFollowTheirAnchors) {
    const FrameId wide = Placed(0, {0, 0}, {100, 50});
    const FrameId narrow = Placed(0, {0, 100}, {15, 50});
    // With both left and right anchored, the two 10s are distances from those edges, so a 100 wide
    // parent gives 10 to 90. Only the bottom is anchored vertically, so 0 is the lower edge and 5
    // the upper one.
    const FramePlacement stretched = {FRAME_ANCHOR_LEFT | FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_BOTTOM, 10, 0, 10, 5};
    const FrameId a = Make(wide), b = Make(narrow), centred = Make(wide);
    const FrameId fill = Make(wide, FRAME_STYLE_FILL_PARENT);
    FrameSetPlacement(a, &stretched);
    FrameSetPlacement(b, &stretched);
    // Without a horizontal anchor, 20 and 30 reach left and right from the parent's middle: 50 -
    // 20 = 30 and 50 + 30 = 80.
    const FramePlacement middle = {FRAME_ANCHOR_BOTTOM, 20, 0, 30, 5};
    FrameSetPlacement(centred, &middle);
    Tick(16);
    EXPECT_RECT(Rel(a), 10, 0, 90, 5);
    // The parent is 15 wide, so the right edge would land at 15 - 10 = 5, left of the left edge at
    // 10. It is held at 10, giving an empty width instead of a reversed rect.
    EXPECT_RECT(Rel(b), 10, 0, 10, 5);
    EXPECT_RECT(Rel(centred), 30, 0, 80, 5);
    EXPECT_RECT(Screen(b), 10, 100, 10, 105);
    // Zero width alone does not count as clipped.
    EXPECT_FALSE(FrameGetState(b) & FRAME_STATE_CLIPPED);

    // The centre stays; a negative width becomes 1.
    FrameSetWidth(centred, 10);
    Tick(16);
    EXPECT_RECT(Rel(centred), 50, 0, 60, 5);
    FrameSetWidth(centred, -5);
    Tick(16);
    EXPECT_RECT(Rel(centred), 54.5f, 0, 55.5f, 5);

    // The parent's resize keeps the anchored distances.
    const Coord2f bigger = {200, 50};
    FrameSetSize(wide, &bigger);
    Tick(16);
    EXPECT_RECT(Rel(a), 10, 0, 190, 5);
    // The child's centre sits 5 to the right of the parent's middle. That middle moves from 50 to
    // 100, so the 1 wide child now spans 104.5 to 105.5.
    EXPECT_RECT(Rel(centred), 104.5f, 0, 105.5f, 5);
    EXPECT_RECT(Rel(fill), 0, 0, 200, 50);
}

// Three different corrections on a 1024 x 768 screen: a frame that fits is shifted, one that is
// too wide is cut down, and a modal one ignores its requested position.
TEST_F(FrameLayoutTest, TopLevelFramesStayOnTheScreenAndModalDialogsAreCentred) {
    const FrameId left = Placed(0, {-40, 10}, {100, 20}, FRAME_STYLE_TOPLEVEL);
    const FrameId wide = Placed(0, {0, 10}, {1200, 20}, FRAME_STYLE_TOPLEVEL);
    const FrameId dialog = Placed(0, {5, 5}, {400, 300}, FRAME_STYLE_TOPLEVEL | FRAME_STYLE_MODAL);
    Tick(16);
    // Shifted right by 40 with its width of 100 kept, not trimmed at the screen edge.
    EXPECT_RECT(Screen(left), 0, 10, 100, 30);
    EXPECT_RECT(Screen(wide), 0, 10, 1024, 30);
    // Centred in both directions: (1024 - 400) / 2 = 312 and (768 - 300) / 2 = 234.
    EXPECT_RECT(Screen(dialog), 312, 234, 712, 534);
}

// Pins down which origin each rect and message field uses: the screen, the parent's client area or
// the frame's own client area.
TEST_F(FrameLayoutTest, RecordsOfSizeAndMoveAndTheClientRect) {
    const FrameId parent = Placed(0, {100, 200}, {300, 200});
    g_insets[parent] = {5, 6, 7, 8};
    const FrameId child = Placed(parent, {10, 20}, {50, 40});
    g_insets[child] = {1, 2, 3, 4};
    FrameMsgSize size = {};
    FrameMsgMove move = {};
    // Installed before the first Tick because the values checked below come from the messages of
    // the first pass.
    m_react = [&](const FrameMsgHdr *hdr, void *data, void *) {
        if (hdr->frameId == child && hdr->msgId == FRAME_MSG_SIZE)
            size = *static_cast<FrameMsgSize *>(data);
        if (hdr->frameId == child && hdr->msgId == FRAME_MSG_MOVE)
            move = *static_cast<FrameMsgMove *>(data);
        return 0;
    };
    Tick(16);
    Rect2f client;
    FrameGetClientRect(parent, &client);
    EXPECT_RECT(client, 105, 206, 393, 392);
    // The position counts from the parent's client corner at (105, 206), not from its frame corner
    // at (100, 200): 105 + 10 = 115 and 206 + 20 = 226.
    EXPECT_RECT(Screen(child), 115, 226, 165, 266);
    FrameGetClientRect(child, &client);
    EXPECT_RECT(client, 116, 228, 162, 262);
    // Frame size less its own insets: 50 - 1 - 3 = 46 and 40 - 2 - 4 = 34.
    EXPECT_FLOAT_EQ(size.clientSize.x, 46);
    EXPECT_FLOAT_EQ(size.clientSize.y, 34);
    // The frame as seen from its own client origin, so the left and bottom edges are the negated
    // insets.
    EXPECT_RECT(size.frame, -1, -2, 49, 38);
    EXPECT_FLOAT_EQ(move.pos.x, 10);
    EXPECT_FLOAT_EQ(move.pos.y, 20);
    EXPECT_FLOAT_EQ(move.size.x, 50);
    // The parent's client size, not its frame size: 300 - 5 - 7 = 288 and 200 - 6 - 8 = 186.
    EXPECT_FLOAT_EQ(move.parentSize.x, 288);
    EXPECT_FLOAT_EQ(move.parentSize.y, 186);
    Coord2f view;
    FrameGetRect(child, nullptr, nullptr, &view, nullptr);
    EXPECT_FLOAT_EQ(view.x, 288);
    // The root has no parent to measure against, so it reports the screen width.
    FrameGetRect(0, nullptr, nullptr, &view, nullptr);
    EXPECT_FLOAT_EQ(view.x, 1024);
    FrameInsets insets;
    FrameGetInsets(child, &insets);
    EXPECT_FLOAT_EQ(insets.top, 4);
}

// Separates a move too small to report, a move that leaves the size alone, and a size message
// forced without any change of size.
TEST_F(FrameLayoutTest, ChangesBelowATenthSendNothingAndAnInvalidSizeSendsOneSize) {
    const FrameId f = Placed(0, {10, 10}, {50, 50});
    Tick(16);
    // Seq empties the log as it reads, so this call discards the messages of the first pass and
    // leaves the later checks with what follows.
    Seq();
    // Shifts of 0.05 and 0.5 from the laid-out position, one on each side of the 0.1 threshold.
    const Coord2f nudge = {10.05f, 10}, move = {10.5f, 10};
    FrameSetPosition(f, &nudge);
    Tick(16);
    EXPECT_TRUE(Seq({FRAME_MSG_MOVE, FRAME_MSG_SIZE}).empty());
    FrameSetPosition(f, &move);
    Tick(16);
    EXPECT_EQ(Seq({FRAME_MSG_MOVE, FRAME_MSG_SIZE}), (std::vector<std::string>{Line(f, FRAME_MSG_MOVE)}));
    FrameInvalidateSize(f);
    Tick(16);
    // The second pass shows that the request is used up by the first; a flag left set would give
    // two size messages.
    Tick(16);
    EXPECT_EQ(Seq({FRAME_MSG_MOVE, FRAME_MSG_SIZE}), (std::vector<std::string>{Line(f, FRAME_MSG_SIZE)}));
    // A new screen lays everything out again: every frame moves once more.
    SendWindowSize(1024, 768);
    Tick(16);
    EXPECT_EQ(Seq({FRAME_MSG_MOVE}), (std::vector<std::string>{Line(f, FRAME_MSG_MOVE)}));
}

// The order of the move messages reveals the order in which the queue was worked through.
TEST_F(FrameLayoutTest, TheQueueRunsFirstInFirstOutParentsBeforeChildren) {
    Tick(16);  // the root's first pass queues all its children again
    const FrameId a = Make(), b = Make();
    const FrameId parent = Make(), child = Make(parent);
    // Moved to the tail: b first; the child is dropped until its parent has been laid out.
    const Coord2f pos = {1, 1}, size = {10, 10};
    // Creation queues a, b, parent, child. Setting a rect sends that frame to the back, so the two
    // calls leave b, child, a, parent. The child's turn then comes too early, and it is laid out
    // only after its parent.
    FrameSetRect(a, &pos, &size);
    FrameSetRect(parent, &pos, &size);
    Tick(16);
    EXPECT_EQ(Seq({FRAME_MSG_MOVE}), (std::vector<std::string>{Line(b, FRAME_MSG_MOVE), Line(a, FRAME_MSG_MOVE),
                                                               Line(parent, FRAME_MSG_MOVE),
                                                               Line(child, FRAME_MSG_MOVE)}));
    EXPECT_TRUE(FrameGetState(child) & FRAME_STATE_LAID_OUT);
}

// The reaction destroys the very frame the pass is working on, so the pass must not touch it after
// the message returns and must still go on to the next one.
TEST_F(FrameLayoutTest, AFrameDestroyedBySizeEndsItsTurnQuietly) {
    const FrameId doomed = Placed(0, {0, 0}, {10, 10});
    const FrameId next = Placed(0, {20, 0}, {10, 10});
    m_react = [&](const FrameMsgHdr *hdr, void *, void *) {
        if (hdr->frameId == doomed && hdr->msgId == FRAME_MSG_SIZE)
            FrameDestroy(doomed);
        return 0;
    };
    Tick(16);
    EXPECT_FALSE(FrameIsValid(doomed));
    EXPECT_TRUE(FrameGetState(next) & FRAME_STATE_LAID_OUT);
}

// The frame has no set size, so its size comes from measuring. Insets are taken off the space
// offered and added back to the answer.
TEST_F(FrameLayoutTest, MeasuringOffersTheScreenOrAnUnboundedSpaceLessTheInsets) {
    const FrameId f = Make();
    g_preferred[f] = {70, 30};
    g_insets[f] = {1, 2, 3, 4};
    Tick(16);
    // An assertion that stops the test, because the following lines index into this vector.
    ASSERT_EQ(m_available.size(), 1u);
    // The insets take 1 + 3 = 4 from the width and 2 + 4 = 6 from the height: 1024 - 4 = 1020 and
    // 768 - 6 = 762. The preferred 70 x 30 then becomes a 74 x 36 frame.
    EXPECT_FLOAT_EQ(m_available[0].x, 1020);
    EXPECT_FLOAT_EQ(m_available[0].y, 762);
    EXPECT_RECT(Screen(f), 0, 0, 74, 36);
    Coord2f out;
    FrameMeasureUnbounded(&out, f);
    // Unbounded means 100000 in each direction, again less the insets.
    EXPECT_FLOAT_EQ(m_available[1].x, 99996);
    EXPECT_FLOAT_EQ(m_available[1].y, 99994);
    EXPECT_FLOAT_EQ(out.x, 74);

    // The default size raises both the maximum and the result.
    const Coord2u def = {90, 10};
    FrameSetDefSize(f, &def);
    Coord2u got;
    FrameGetDefSize(f, &got);
    EXPECT_EQ(got.x, 90u);
    const Coord2f small = {20, 20};
    FrameMeasure(&out, f, &small);
    // Each axis takes the larger of limit and default before the insets come off: max(20, 90) - 4
    // = 86 and max(20, 10) - 6 = 14.
    EXPECT_FLOAT_EQ(m_available[2].x, 86);
    EXPECT_FLOAT_EQ(m_available[2].y, 14);
    Tick(16);
    // The default works as a minimum for each axis: the width rises from 74 to 90, while the
    // height of 36 already exceeds 10.
    EXPECT_RECT(Screen(f), 0, 0, 90, 36);
}

TEST_F(FrameLayoutTest, ClippedStateFollowsTheParentClip) {
    const FrameId parent = Placed(0, {100, 100}, {100, 100}, FRAME_STYLE_CLIP_CHILDREN);
    // Starts at 100 + 150 = 250 on the screen, entirely beyond the parent's right edge at 200.
    const FrameId child = Placed(parent, {150, 0}, {20, 20});
    Tick(16);
    EXPECT_TRUE(FrameGetState(child) & FRAME_STATE_CLIPPED);
    Rect2f clip;
    FrameGetClipRect(parent, &clip);
    EXPECT_RECT(clip, 100, 100, 200, 200);
    // Now spans 190 to 210. Partly visible is enough to lose the clipped state, which stands for
    // frames wholly outside.
    const Coord2f back = {90, 0};
    FrameSetPosition(child, &back);
    Tick(16);
    EXPECT_FALSE(FrameGetState(child) & FRAME_STATE_CLIPPED);
}

TEST_F(FrameLayoutTest, OffsetsMoveChildrenBeyondSixteenBitsAndFarCoordinatesAreClamped) {
    const FrameId page = Placed(0, {0, 0}, {100, 100});
    const FrameId child = Placed(page, {0, 0}, {10, 10});
    Tick(16);
    // The 0.4 is less than half a pixel and leaves the child at x = 0, while -40000 lies below the
    // range of a signed 16-bit integer.
    const Coord2f offset = {0.4f, -40000};
    FrameSetOffset(page, &offset);
    // The state bit is set by the call itself, before any pass has run.
    EXPECT_TRUE(FrameGetState(page) & FRAME_STATE_OFFSET);
    Tick(16);
    EXPECT_RECT(Screen(child), 0, -40000, 10, -39990);
    Coord2f got;
    FrameGetOffset(page, &got);
    EXPECT_EQ(got.y, -40000);

    const Coord2f far = {0, -3e6f};
    FrameSetOffset(page, &far);
    FrameGetOffset(page, &got);
    // The clamp is applied when the offset is stored, so it can be read back without a Tick. The
    // limit fits a float exactly, which allows the plain equality here and below.
    EXPECT_EQ(got.y, -2097151);
    Coord2f snapped;
    const Coord2f huge = {5e6f, -5e6f};
    FrameSnapPoint(&snapped, &huge);
    EXPECT_EQ(snapped.x, 2097151);
    EXPECT_EQ(snapped.y, -2097151);
    EXPECT_EQ(FrameSnapCeil(1e9f), 2097151);
}

// A scrolled page of random rows (some with insets, some clipping a child of their own) ends each
// pass where a relayout of the whole tree puts it, and exactly the frames whose screen rect moved
// were told, once each.
TEST_F(FrameLayoutTest, ScrollingAgreesWithALayoutOfTheWholeTree) {
    // A fixed seed lets a failure be repeated with the same build. Another standard library may
    // produce different rows, because the results of uniform_real_distribution are not fixed by
    // the standard.
    std::mt19937 rng(20261216);
    auto uniform = [&rng](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    const FrameId holder = Placed(0, {100, 100}, {400, 300}, FRAME_STYLE_CLIP_CHILDREN);
    const FrameId page = Placed(holder, {0, 0}, {400, 3000});
    std::vector<FrameId> frames = {holder, page};
    for (int i = 0; i < 150; ++i) {
        // Rows lie about 20 apart but vary by up to 5 and are 4 to 30 high, so neighbours may
        // overlap or leave gaps. About a third of them clip.
        const FrameId row = Placed(page, {uniform(0, 50), float(i) * 20 + uniform(-5, 5)}, {uniform(50, 350), uniform(4, 30)},
                                   rng() % 3 ? 0u : u32(FRAME_STYLE_CLIP_CHILDREN));
        frames.push_back(row);
        if (rng() % 2)
            g_insets[row] = {uniform(0, 3), uniform(0, 3), uniform(0, 3), uniform(0, 3)};
        if (rng() % 3 == 0)
            frames.push_back(Placed(row, {uniform(-20, 20), uniform(-10, 10)}, {uniform(5, 60), uniform(5, 20)}));
    }
    struct Seen {
        Rect2f frame, client, clip;
        bool clipped;
    };
    auto capture = [&frames]() {
        std::vector<Seen> out;
        for (FrameId f : frames) {
            Seen seen;
            FrameGetScreenRect(f, &seen.frame);
            FrameGetClientRect(f, &seen.client);
            FrameGetClipRect(f, &seen.clip);
            seen.clipped = FrameGetState(f) & FRAME_STATE_CLIPPED;
            out.push_back(seen);
        }
        return out;
    };
    // Exact comparison on purpose: scrolling must reach the very same floats as a full layout, so
    // a tolerance would hide small drift.
    auto same = [](const Rect2f &a, const Rect2f &b) {
        return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
    };
    Tick(16);
    for (int step = 0; step < 12; ++step) {
        const std::vector<Seen> before = capture();
        // Three steps in four scroll purely vertically; every fourth adds a sideways shift, so
        // both kinds of scrolling are covered.
        const Coord2f offset = {step % 4 == 3 ? uniform(-10, 10) : 0, uniform(0, 2700)};
        FrameSetOffset(holder, &offset);
        FrameTestLog().clear();
        Tick(16);
        // Has to come before the moves are counted. Asking for the rect of a frame out of view may
        // send its pending move, and that message belongs to this step's count.
        const std::vector<Seen> scrolled = capture();
        std::map<FrameId, int> moves;
        for (const FrameTestMsg &m : FrameTestLog())
            if (m.msgId == FRAME_MSG_MOVE)
                ++moves[m.frame];
        // A frame missing from the map counts as 0, so this catches an unexpected move as well as
        // a missing or repeated one.
        for (size_t i = 0; i < frames.size(); ++i)
            EXPECT_EQ(moves[frames[i]], same(before[i].frame, scrolled[i].frame) ? 0 : 1) << "step " << step << " frame " << i;

        // Provides the reference result, and also means that the next step starts from a freshly
        // laid-out tree. Drift over several scrolls is left to the next test.
        FrameRelayoutAll();
        Tick(16);
        const std::vector<Seen> fresh = capture();
        for (size_t i = 0; i < frames.size(); ++i) {
            EXPECT_TRUE(same(scrolled[i].frame, fresh[i].frame)) << "step " << step << " frame " << i;
            EXPECT_TRUE(same(scrolled[i].client, fresh[i].client)) << "step " << step << " frame " << i;
            EXPECT_TRUE(same(scrolled[i].clip, fresh[i].clip)) << "step " << step << " frame " << i;
            EXPECT_EQ(scrolled[i].clipped, fresh[i].clipped) << "step " << step << " frame " << i;
        }
    }
}

// A long page scrolled several passes at a time while its rows move, come, go and hide, with a
// long list inside one row and measured rows among them: whatever is asked afterwards (rects, clip
// state, positions in the parent) is what a layout of the whole tree gives, and a row that was
// scrolled out of view and asked for heard its move.
TEST_F(FrameLayoutTest, LongPagesAgreeWithALayoutOfTheWholeTreeAfterManyPasses) {
    std::mt19937 rng(20261217);
    auto uniform = [&rng](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    const FrameId holder = Placed(0, {100, 100}, {400, 300}, FRAME_STYLE_CLIP_CHILDREN);
    const FrameId page = Placed(holder, {0, 0}, {400, 5000});
    std::vector<FrameId> rows;
    std::vector<FrameId> frames = {holder, page};
    // Used for the initial rows and again while scrolling. The size and insets are entered in the
    // maps before the next Tick, which is when they are needed.
    auto addRow = [&](float y) {
        FrameId row;
        // About one row in seven passes a zero size and relies on g_preferred, so its size is
        // known only once it has been measured.
        if (rng() % 7 == 0) {
            // Sized by measuring: placed by position alone.
            row = Make(page);
            const Coord2f pos = {uniform(0, 50), y}, none = {0, 0};
            FrameSetRect(row, &pos, &none);
            g_preferred[row] = {uniform(50, 300), uniform(4, 30)};
        } else {
            row = Placed(page, {uniform(0, 50), y}, {uniform(50, 350), uniform(4, 30)},
                         rng() % 3 ? 0u : u32(FRAME_STYLE_CLIP_CHILDREN));
        }
        rows.push_back(row);
        frames.push_back(row);
        if (rng() % 2)
            g_insets[row] = {uniform(0, 3), uniform(0, 3), uniform(0, 3), uniform(0, 3)};
        if (rng() % 3 == 0)
            frames.push_back(Placed(row, {uniform(-20, 20), uniform(-10, 10)}, {uniform(5, 60), uniform(5, 20)}));
    };
    for (int i = 0; i < 220; ++i)
        addRow(float(i) * 22 + uniform(-5, 5));
    // A row holding a list of its own, taller than the row.
    const FrameId inner = rows[60];
    for (int i = 0; i < 40; ++i)
        frames.push_back(Placed(inner, {uniform(0, 20), float(i) * 9 - 150}, {uniform(10, 40), 8}));

    struct Seen {
        Rect2f frame, client, clip, rel;
        bool clipped;
    };
    auto capture = [&frames]() {
        std::vector<Seen> out;
        for (FrameId f : frames) {
            Seen seen;
            FrameGetScreenRect(f, &seen.frame);
            FrameGetClientRect(f, &seen.client);
            FrameGetClipRect(f, &seen.clip);
            // Asked after the screen rects on purpose or not, this must agree with them: the
            // position in the parent is compared with the full layout as well.
            seen.rel = Rel(f);
            seen.clipped = FrameGetState(f) & FRAME_STATE_CLIPPED;
            out.push_back(seen);
        }
        return out;
    };
    auto same = [](const Rect2f &a, const Rect2f &b) {
        return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
    };
    // Needs to run after a row is destroyed: capture asks about each handle in frames, so handles
    // that are no longer valid, the row's own or those of frames that went with it, must be gone
    // first.
    auto forget = [&frames]() {
        frames.erase(std::remove_if(frames.begin(), frames.end(), [](FrameId f) { return !FrameIsValid(f); }), frames.end());
    };
    Tick(16);
    for (int step = 0; step < 16; ++step) {
        const int passes = 1 + int(rng() % 4);
        for (int pass = 0; pass < passes; ++pass) {
            // The third pass of a step, if there is one, also scrolls sideways.
            const Coord2f offset = {pass % 3 == 2 ? uniform(-10, 10) : 0, uniform(0, 4700)};
            FrameSetOffset(holder, &offset);
            // One edit at most accompanies each scroll; a draw of 5 changes nothing, leaving a
            // pure scroll.
            switch (rng() % 6) {
            case 0: {
                const FrameId row = rows[rng() % rows.size()];
                const Coord2f pos = {uniform(0, 50), uniform(0, 4900)}, size = {uniform(50, 350), uniform(4, 30)};
                FrameSetRect(row, &pos, &size);
                break;
            }
            case 1: {
                // Leaves the first 100 rows alone. There are at most 16 x 4 = 64 passes, so at
                // least 220 - 64 = 156 rows remain and the modulus cannot reach zero.
                const size_t i = 100 + rng() % (rows.size() - 100);
                FrameDestroy(rows[i]);
                rows.erase(rows.begin() + long(i));
                forget();
                break;
            }
            case 2: addRow(uniform(0, 4900)); break;
            case 3: {
                const FrameId row = rows[rng() % rows.size()];
                FrameShow(row, !FrameIsShown(row));
                break;
            }
            case 4:
                // True for steps 4, 9 and 14, so the clipping holder changes size now and then
                // while most steps keep it fixed.
                if (step % 5 == 4) {
                    const Coord2f pos = {100, 100}, size = {uniform(300, 500), uniform(200, 400)};
                    FrameSetRect(holder, &pos, &size);
                }
                break;
            default: break;
            }
            Tick(16);
        }
        // The first time anything is asked since the passes of this step began. Rows out of view
        // may have several scrolls to catch up on, and the answers must still be final.
        const std::vector<Seen> asked = capture();
        // Cleared after the first capture, since that one may rightly send moves that were still
        // pending.
        FrameTestLog().clear();
        // What is asked again is what was answered, and asking again sends nothing.
        const std::vector<Seen> again = capture();
        EXPECT_EQ(std::count_if(FrameTestLog().begin(), FrameTestLog().end(),
                                [](const FrameTestMsg &m) { return m.msgId == FRAME_MSG_MOVE; }),
                  0)
            << "step " << step;

        FrameRelayoutAll();
        Tick(16);
        const std::vector<Seen> fresh = capture();
        for (size_t i = 0; i < frames.size(); ++i) {
            EXPECT_TRUE(same(asked[i].frame, again[i].frame)) << "step " << step << " frame " << i;
            EXPECT_TRUE(same(asked[i].frame, fresh[i].frame)) << "step " << step << " frame " << i;
            EXPECT_TRUE(same(asked[i].client, fresh[i].client)) << "step " << step << " frame " << i;
            EXPECT_TRUE(same(asked[i].clip, fresh[i].clip)) << "step " << step << " frame " << i;
            EXPECT_TRUE(same(asked[i].rel, fresh[i].rel)) << "step " << step << " frame " << i;
            EXPECT_EQ(asked[i].clipped, fresh[i].clipped) << "step " << step << " frame " << i;
        }
    }
}

// A row scrolled far out of view and then asked for hears its move then, once; one asked for
// while it stays out of view is laid out where a pass would put it.
TEST_F(FrameLayoutTest, ARowOutOfViewHearsItsMoveWhenAskedFor) {
    const FrameId holder = Placed(0, {100, 100}, {400, 100}, FRAME_STYLE_CLIP_CHILDREN);
    const FrameId page = Placed(holder, {0, 0}, {400, 2000});
    std::vector<FrameId> rows;
    for (int i = 0; i < 100; ++i)
        rows.push_back(Placed(page, {0, float(i) * 20}, {400, 18}));
    Tick(16);
    const FrameId far = rows[50];
    // Row 50 lies at 100 + 50 * 20 = 1100, far above the holder's top at 200. The test depends on
    // this, so it stops here if the row is in view.
    ASSERT_TRUE(FrameGetState(far) & FRAME_STATE_CLIPPED);
    const Coord2f offset = {0, -300};
    FrameSetOffset(holder, &offset);
    Tick(16);
    // Drops what the pass sent, so the move found below must come from the question itself.
    FrameTestLog().clear();
    const Rect2f r = Screen(far);
    EXPECT_FLOAT_EQ(r.y0, 100 - 300 + 50 * 20);
    EXPECT_EQ(Seq({FRAME_MSG_MOVE}), std::vector<std::string>{Line(far, FRAME_MSG_MOVE)});
    Screen(far);
    EXPECT_TRUE(Seq({FRAME_MSG_MOVE}).empty());
    // At 800 after scrolling, the row is still outside the holder; being asked for updates its
    // rect without making it visible.
    EXPECT_TRUE(FrameGetState(far) & FRAME_STATE_CLIPPED);
}

// Inputs are written as multiples of p, the size of one pixel in units, so the expected results
// read as whole pixel counts.
TEST_F(FrameLayoutTest, SnappingGoesToWholePixels) {
    SendWindowSize(1000, 700);  // a small display: 0.9 pixels to the unit
    const float p = FrameGetPixelSize();
    ASSERT_NEAR(p, 1 / 0.9f, 1e-6);
    // Rounding up forgives a small excess: 10.005 pixels stays at 10, while 10.2 goes to 11.
    EXPECT_FLOAT_EQ(FrameSnapCeil(10 * p + 0.005f * p), 10 * p);
    EXPECT_FLOAT_EQ(FrameSnapCeil(10 * p + 0.2f * p), 11 * p);
    Coord2f point;
    const Coord2f raw = {2.4f * p, 2.6f * p};
    FrameSnapPoint(&point, &raw);
    EXPECT_FLOAT_EQ(point.x, 2 * p);
    EXPECT_FLOAT_EQ(point.y, 3 * p);
    Rect2f rect;
    const Rect2f in = {0.5f * p, 1.0f * p, 3.3f * p, 4.0f * p};
    FrameSnapRect(&rect, &in);
    // The left edge goes from 0.5 to 1 and the right one from 3.3 to 4, where rounding to the
    // nearest pixel would give 3. Edges already on whole pixels stay put.
    EXPECT_RECT(rect, 1 * p, 1 * p, 4 * p, 4 * p);
}

TEST_F(FrameLayoutTest, HitTestsAskTheFrameThenItsClient) {
    const FrameId parent = Placed(0, {0, 0}, {100, 100}, FRAME_STYLE_CLIP_CHILDREN);
    const FrameId f = Placed(parent, {10, 10}, {50, 30});
    g_insets[f] = {5, 5, 5, 5};
    Tick(16);
    std::vector<FrameMsgHitTest> seen;
    // A negative value leaves the frame's default answer in place; 0 or more overrides it.
    int answer = -1;
    m_react = [&](const FrameMsgHdr *hdr, void *data, void *) {
        if (hdr->msgId == FRAME_MSG_HIT_TEST || hdr->msgId == FRAME_MSG_HIT_TEST_CLIENT) {
            // The copy holds the same hit pointer as the original message, so writing through it
            // below still reaches the caller. It is used only during the message.
            seen.push_back(*static_cast<FrameMsgHitTest *>(data));
            if (answer >= 0)
                *seen.back().hit = answer;
        }
        return 0;
    };
    // The frame covers 10 to 60 across and its parent clips at 100, so x = 20 is inside the frame,
    // 70 is outside it but within the clip, and 150 is beyond both.
    const Coord2f inside = {20, 15}, outside = {70, 15}, clipped = {150, 15};
    EXPECT_EQ(FrameHitTest(f, &inside), 1);
    ASSERT_EQ(seen.size(), 2u);
    // Each message measures from its own origin: 20 - 10 = 10 from the frame, 20 - 15 = 5 from the
    // client area. The sizes likewise are those of the frame and the client.
    EXPECT_FLOAT_EQ(seen[0].point.x, 10);
    EXPECT_FLOAT_EQ(seen[0].size.x, 50);
    EXPECT_FLOAT_EQ(seen[1].point.x, 5);
    EXPECT_FLOAT_EQ(seen[1].size.y, 20);
    seen.clear();
    EXPECT_EQ(FrameHitTest(f, &outside), 0);
    // A miss on the frame ends the test before the client is asked.
    EXPECT_EQ(seen.size(), 1u);
    seen.clear();
    EXPECT_EQ(FrameHitTest(f, &clipped), 0);
    // A point outside the parent's clip is turned down without asking the frame at all.
    EXPECT_TRUE(seen.empty());
    answer = 1;
    // The reaction's answer outweighs geometry: the point is still outside the rect but now counts
    // as a hit.
    EXPECT_EQ(FrameHitTest(f, &outside), 1);
}

TEST_F(FrameLayoutTest, PointsMapBetweenClientAreas) {
    const FrameId a = Placed(0, {100, 50}, {200, 100});
    const FrameId b = Placed(a, {10, 20}, {40, 40});
    Tick(16);
    const Coord2f p = {1, 2};
    Coord2f out;
    // Id 0 stands for the root. The corner of b is at (100 + 10, 50 + 20) = (110, 70), and adding
    // (1, 2) gives (111, 72).
    FrameMapPoint(&out, b, &p, 0);
    EXPECT_FLOAT_EQ(out.x, 111);
    EXPECT_FLOAT_EQ(out.y, 72);
    FrameMapPoint(&out, 0, &p, a);
    EXPECT_FLOAT_EQ(out.x, -99);
    // Normal coordinates run from -1 to 1 across the client area, so 0 is the middle of 200 and 1
    // the top of 100. The reverse maps 50 of 200 to 50 / 200 * 2 - 1 = -0.5.
    const Coord2f norm = {0, 1};
    FrameNormalToPoint(&out, a, &norm);
    EXPECT_FLOAT_EQ(out.x, 100);
    EXPECT_FLOAT_EQ(out.y, 100);
    const Coord2f point = {50, 25};
    FramePointToNormal(&out, a, &point);
    EXPECT_FLOAT_EQ(out.x, -0.5f);
    EXPECT_FLOAT_EQ(out.y, -0.5f);
}

TEST_F(FrameLayoutTest, MarginsPlaceAndConsume) {
    struct Case {
        u32 flags;
        Rect2f margins;
        Coord2f pos;
        Rect2f after;
    };
    // The placed frame is 30 x 20. At the left it raises the left margin to 30; filling the width
    // closes the margins at the middle, 50; at the top right it lands at (100 - 30, 50 - 20) and
    // lowers the top to 30; centred at (35, 15) it leaves the margins as they were, despite the
    // consume flag.
    const Case cases[] = {
        {FRAME_MARGINS_LEFT | FRAME_MARGINS_BOTTOM | FRAME_MARGINS_CONSUME_H, {0, 0, 100, 50}, {0, 0}, {30, 0, 100, 50}},
        {FRAME_MARGINS_FILL_H | FRAME_MARGINS_BOTTOM | FRAME_MARGINS_CONSUME_H, {0, 0, 100, 50}, {0, 0}, {50, 0, 50, 50}},
        {FRAME_MARGINS_RIGHT | FRAME_MARGINS_TOP | FRAME_MARGINS_CONSUME_V, {0, 0, 100, 50}, {70, 30}, {0, 0, 100, 30}},
        {FRAME_MARGINS_CENTER | FRAME_MARGINS_CONSUME_H, {0, 0, 100, 50}, {35, 15}, {0, 0, 100, 50}},
    };
    const FrameId parent = Placed(0, {0, 0}, {500, 500});
    Tick(16);
    for (const Case &c : cases) {
        const FrameId f = Make(parent);
        g_preferred[f] = {30, 20};
        // A copy, because the call writes the remaining margins back into its argument.
        Rect2f m = c.margins;
        FrameMarginsPlace(f, c.flags, &m, nullptr);
        // Margins are consumed at once, whereas the frame's position is checked only after the
        // Tick.
        EXPECT_RECT(m, c.after.x0, c.after.y0, c.after.x1, c.after.y1);
        Tick(16);
        EXPECT_FLOAT_EQ(Rel(f).x0, c.pos.x);
        EXPECT_FLOAT_EQ(Rel(f).y0, c.pos.y);
        FrameDestroy(f);
    }
    Rect2f m = {0, 0, 100, 50};
    Coord2f occupied = {0, 0};
    // Asks for 200 where only 100 is left: the margin stops at the right edge, and the occupied
    // width grows by the 100 actually taken.
    FrameMarginsReserveMeasure(200, FRAME_MARGINS_LEFT, &m, &occupied);
    EXPECT_RECT(m, 100, 0, 100, 50);
    EXPECT_FLOAT_EQ(occupied.x, 100);
}

TEST_F(FrameLayoutTest, InvalidatingALayoutReachesTheParentByStyle) {
    const FrameId parent = Placed(0, {0, 0}, {100, 100});
    const FrameId child = Make(parent, FRAME_STYLE_PARENT_LAYOUT | FRAME_STYLE_PARENT_SIZE);
    g_preferred[child] = {10, 10};
    Tick(16);
    Seq();
    // Sends notifications straight away; the size messages wait for the Tick below.
    FrameInvalidateLayout(child);
    // The child's own chain hears first, then its parent; the parent's layout is invalidated
    // before that and its size is sent in the next pass.
    EXPECT_EQ(Seq({FRAME_MSG_NOTIFY_SELF, FRAME_MSG_NOTIFY}),
              (std::vector<std::string>{Line(parent, FRAME_MSG_NOTIFY_SELF), Line(child, FRAME_MSG_NOTIFY_SELF),
                                        Line(parent, FRAME_MSG_NOTIFY)}));
    // Changed after the invalidation yet still picked up, because measuring happens during the
    // pass.
    g_preferred[child] = {20, 10};
    Tick(16);
    // The parent keeps its 100 x 100 but is sent a size message all the same, ahead of the child
    // whose layout was invalidated.
    EXPECT_EQ(Seq({FRAME_MSG_SIZE}), (std::vector<std::string>{Line(parent, FRAME_MSG_SIZE), Line(child, FRAME_MSG_SIZE)}));
    EXPECT_RECT(Screen(child), 0, 0, 20, 10);
}

TEST_F(FrameLayoutTest, AnchorsPlaceChildrenInTheirCells) {
    const FrameId parent = Placed(0, {0, 0}, {300, 200});
    // The third argument is the number by which FrameAddAnchor refers to the child below.
    const FrameId a = Make(parent, 0, 1), b = Make(parent, 0, 2);
    g_preferred[a] = {40, 30};
    g_preferred[b] = {50, 20};
    FrameAddAnchor(parent, 1, FRAME_LAYOUT_LEFT | FRAME_LAYOUT_TOP, FRAME_LAYOUT_PREVIOUS);
    FrameAddAnchor(parent, 2, FRAME_LAYOUT_BELOW, FRAME_LAYOUT_PREVIOUS);
    Tick(16);
    // Top left in a 200 high parent: the lower edge is 200 - 30 = 170. The second child hangs
    // below it, from 170 down to 150.
    EXPECT_RECT(Rel(a), 0, 170, 40, 200);
    EXPECT_RECT(Rel(b), 0, 150, 50, 170);
    // The child was made without styles, so both were added by anchoring it. They let its changes
    // reach the parent.
    EXPECT_TRUE(FrameTestStyles(a, FRAME_STYLE_PARENT_SIZE | FRAME_STYLE_PARENT_LAYOUT));
    Coord2f size;
    FrameMeasureUnbounded(&size, parent);
    // The stacked cells need the wider of 40 and 50 across and 30 + 20 = 50 in height.
    EXPECT_FLOAT_EQ(size.x, 50);
    EXPECT_FLOAT_EQ(size.y, 50);
}

using FrameLayoutDeath = FrameLayoutTest;

// EXPECT_DEATH runs each call in a separate process, so an abort does not end the loop, and frames
// made inside a call do not appear here.
TEST_F(FrameLayoutDeath, Misuse) {
    struct Case {
        std::function<void()> call;
        // A regular expression searched for in the error output, which is why the parentheses and
        // asterisk in one of the texts are escaped.
        const char *text;
    };
    const Case cases[] = {
        {[] { FrameSetWidth(0, 1); }, "frameId"},
        {[] { FrameGetPlacement(FrameGetRoot(), nullptr); }, "position"},
        {[] { FrameMarginsPlace(FrameGetRoot(), FRAME_MARGINS_LEFT, nullptr, nullptr); }, "margins"},
        {[] {
             // Left 10 lies to the right of right 0, so the rect is reversed.
             Rect2f m = {10, 0, 0, 10};
             FrameMarginsPlace(FrameGetRoot(), FRAME_MARGINS_LEFT | FRAME_MARGINS_BOTTOM, &m, nullptr);
         },
         "MathRectIsValid\\(\\*margins\\)"},
        {[] {
             Rect2f m = {0, 0, 10, 10};
             // The margins and placement flags are valid here, which leaves the 0x40 in the
             // parameters as the reason to abort.
             FrameMarginsParams params = {0x40, 0, 0, 0, 0, 0, 0};
             FrameMarginsPlace(FrameGetRoot(), FRAME_MARGINS_LEFT | FRAME_MARGINS_BOTTOM, &m, &params);
         },
         "INPUT_ILLEGAL_BIT_FIRST"},
        {[] {
             Rect2f m = {0, 0, 10, 10};
             FrameMarginsPlace(Make(), FRAME_MARGINS_BOTTOM | FRAME_MARGINS_FILL_V, &m, nullptr);
         },
         "No horizontal placement flags were specified."},
        {[] {
             // Filling names no edge, and reserving space needs one to take it from.
             Rect2f m = {0, 0, 10, 10};
             FrameMarginsReserve(1, FRAME_MARGINS_FILL_H, &m);
         },
         "marginsFlags & EDGE_FLAGS"},
        {[] {
             Coord2f out;
             const Coord2f p = {0, 0};
             FrameMapPoint(&out, 0, &p, 0);
         },
         "srcFrameId != dstFrameId"},
    };
    // The text is matched as well as the abort, so a call that dies on a different check fails the
    // test.
    for (const Case &c : cases)
        EXPECT_DEATH(c.call(), c.text);
}

}  // namespace
