/*
 * Tests how a layout measures and arranges the children of a frame, and how the control-instance
 * template ties an object and its layout to a frame. Leaf frames answer measure messages from a
 * table of preferred sizes, so each expected rectangle can be worked out by hand. A test creates
 * leaves under one parent, builds a list of groups, controls and spaces that name them by code,
 * then calls Measure or Arrange and reads the placements back. The size table and measure counts
 * are static, and SetUp clears them before each test. Malformed lists and bad arguments are
 * checked as process exits with a matching message.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlLayout.h"
#include "Tests/FrameTestHost.h"

namespace CtlLayoutTestNs {

namespace {

using Ui::CLayout;

// Leaves measure as their preferred size within what is offered, and count the measures.
std::map<FrameId, Coord2f> &Preferred() {
    // A function-local static lives for the whole run, so entries from one test stay until SetUp
    // clears them.
    static std::map<FrameId, Coord2f> preferred;
    return preferred;
}
std::map<FrameId, int> &Measures() {
    static std::map<FrameId, int> measures;
    return measures;
}

// Returning 1 after writing the size marks the measure as answered; other messages go on to the
// default procedure. The size is cut to the offer on each axis: a leaf preferring 80 by 80 and
// offered 500 by 50 answers 80 by 50.
int LeafProc(const FrameMsgHdr *hdr, void *data, void *result) {
    if (hdr->msgId == FRAME_MSG_MEASURE) {
        auto *msg = static_cast<FrameMsgMeasure *>(data);
        const Coord2f pref = Preferred()[hdr->frameId];
        *msg->size = {std::min(pref.x, msg->available.x), std::min(pref.y, msg->available.y)};
        ++Measures()[hdr->frameId];
        return 1;
    }
    return FrameDefProc(hdr, data, result);
}

// Reorders the placement into x0, y0, x1, y1. Bottom comes before top because y grows upwards, so
// the first member of a column has the largest y values.
Rect2f Placed(FrameId f) {
    FramePlacement p;
    FrameGetPlacement(f, &p);
    return {p.left, p.bottom, p.right, p.top};
}

// Compares with gtest's float tolerance, one edge at a time, so a failure names the edge that is
// off.
void ExpectRect(const Rect2f &got, const Rect2f &want) {
    EXPECT_FLOAT_EQ(got.x0, want.x0);
    EXPECT_FLOAT_EQ(got.y0, want.y0);
    EXPECT_FLOAT_EQ(got.x1, want.x1);
    EXPECT_FLOAT_EQ(got.y1, want.y1);
}

class CtlLayoutTest : public FrameTestHost {
protected:
    // The parent must exist before SetFrame binds the layout to it, and the host must be set up
    // before any frame is created.
    void SetUp() override {
        FrameTestHost::SetUp();
        Preferred().clear();
        Measures().clear();
        m_parent = FrameCreate(0, 0, 0, LeafProc, nullptr, nullptr);
        m_layout.SetFrame(m_parent);
    }
    // The layout is emptied while the host and its frames are still up.
    void TearDown() override {
        m_layout.Clear();
        FrameTestHost::TearDown();
    }
    // The code given here is what AddControl uses to find the frame. The preferred size is entered
    // after creation, since its key is the new frame's id.
    FrameId Leaf(u32 code, float w, float h) {
        const FrameId f = FrameCreate(m_parent, 0, code, LeafProc, nullptr, nullptr);
        Preferred()[f] = {w, h};
        return f;
    }
    // The default zeros offer unbounded room, so a bare Measure() gives the natural size. Measure
    // must also return the pointer it was given.
    Coord2f Measure(float w = 0, float h = 0) {
        const Coord2f max = {w, h};
        Coord2f out;
        EXPECT_EQ(m_layout.Measure(&out, &max), &out);
        return out;
    }
    void Arrange(float w, float h) {
        const Rect2f rect = {0, 0, w, h};
        m_layout.Arrange(&rect);
    }
    // The column of the window example: A, a gap of 3, B filling the width.
    void BuildColumn() {
        m_layout.BeginColumn(0, 0, TRUE);
        m_layout.AddControl(1, 0, 0, TRUE);
        m_layout.AddSpace(3, 0, 0);
        m_layout.AddControl(2, 3, 0, TRUE);
        m_layout.End();
    }

    FrameId m_parent = 0;
    CLayout m_layout;
};

// Height is 20 + 3 + 10 = 33 and width is the wider member's 50. Arranged in a height of 100, A
// spans 80 to 100, the gap ends at 77 and B spans 67 to 77. B fills the column's 50, not the 200
// offered, because the column itself does not fill.
TEST_F(CtlLayoutTest, ColumnStacksItsMembersFromTheTop) {
    const FrameId a = Leaf(1, 50, 20), b = Leaf(2, 30, 10);
    BuildColumn();
    const Coord2f size = Measure();
    EXPECT_FLOAT_EQ(size.x, 50);
    EXPECT_FLOAT_EQ(size.y, 33);
    Arrange(200, 100);
    ExpectRect(Placed(a), {0, 80, 50, 100});
    ExpectRect(Placed(b), {0, 67, 50, 77});
}

TEST_F(CtlLayoutTest, HiddenMissingAndKeptControls) {
    // a, b, c in a column; b is hidden, code 9 names no frame.
    const FrameId a = Leaf(1, 40, 10), b = Leaf(2, 40, 10), c = Leaf(3, 40, 10);
    FrameShow(b, false);
    // Five units below and above: a kept b takes 5 + 10 + 5 = 20. With a ending at 90, b spans 75
    // to 85 and c starts from 70.
    const Rect2f margins = {0, 5, 0, 5};
    struct Case {
        bool keepB;
        bool keepMissing;
        float height;
        Rect2f cRect;
    } cases[] = {
        // The hidden control takes no room and its margins none either.
        {false, false, 20, {0, 80, 40, 90}},
        // Kept, it is placed and takes room like a shown one.
        {true, false, 40, {0, 60, 40, 70}},
        // A missing child takes no room even when it keeps space.
        {false, true, 20, {0, 80, 40, 90}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << k.keepB << k.keepMissing);
        m_layout.Clear();
        m_layout.BeginColumn(0, 0, TRUE);
        m_layout.AddControl(1, 0, 0, TRUE);
        m_layout.AddControl(2, 0, 0, TRUE)->SetMargins(&margins)->SetKeepSpace(k.keepB);
        m_layout.AddControl(9, 0, 0, TRUE)->SetMargins(&margins)->SetKeepSpace(k.keepMissing);
        m_layout.AddControl(3, 0, 0, TRUE);
        m_layout.End();
        EXPECT_FLOAT_EQ(Measure().y, k.height);
        Arrange(200, 100);
        ExpectRect(Placed(a), {0, 90, 40, 100});
        ExpectRect(Placed(c), k.cRect);
        // Only a kept b has a rectangle to check; otherwise the layout leaves it out.
        if (k.keepB)
            ExpectRect(Placed(b), {0, 75, 40, 85});
    }
}

TEST_F(CtlLayoutTest, DimsAndFills) {
    // SetDims with zeros and MAX stores the unbounded size; a zero offer is unbounded too.
    CLayout::SizeNode *group = m_layout.BeginRow(0, 0, TRUE);
    const Coord2f zero = {0, 0};
    group->SetDims(&zero, CLayout::DIMS_TYPE_MAX);
    EXPECT_EQ(group->m_dims.x, CLayout::UNBOUNDED);
    EXPECT_EQ(group->m_dims.y, CLayout::UNBOUNDED);
    EXPECT_EQ(group->m_dimsFlags, CLayout::DIMS_MAX);
    // Changing the dims type afterwards must replace only the type bit: MAX gives way to FIXED
    // while KEEP_SPACE stays.
    group->SetKeepSpace(TRUE);
    const Coord2f fixedDims = {25, 12};
    group->SetDims(&fixedDims, CLayout::DIMS_TYPE_FIXED);
    EXPECT_EQ(group->m_dimsFlags, CLayout::DIMS_FIXED | CLayout::DIMS_KEEP_SPACE);
    // Back to an unbounded maximum, or the fixed 25 by 12 would decide the measure below.
    group->SetDims(&zero, CLayout::DIMS_TYPE_MAX);

    // Larger than the unbounded offer, so the leaf's answer is the offer itself, which makes the
    // offer visible in the result.
    Leaf(1, 150000, 150000);
    const FrameId fixed = Leaf(2, 80, 80);
    const FrameId fill = Leaf(3, 10, 10);
    const FrameId after = Leaf(4, 10, 10);
    const Rect2f margins = {1, 2, 3, 4};
    m_layout.AddControl(1, 0, 0, TRUE);
    m_layout.End();
    EXPECT_FLOAT_EQ(Measure().x, CLayout::UNBOUNDED);

    // A fixed node is not measured: its size is its dims plus its margins.
    m_layout.Clear();
    m_layout.BeginRow(0, 0, TRUE);
    m_layout.AddControl(2, 0, 0, TRUE)->SetDims(&fixedDims, CLayout::DIMS_TYPE_FIXED)->SetMargins(&margins);
    m_layout.End();
    // Restarts the counts so that the zero below speaks for this one Measure call.
    Measures().clear();
    const Coord2f size = Measure(500, 500);
    // Width is 25 + 1 + 3 = 29 and height 12 + 2 + 4 = 18; the leaf's preferred 80 by 80 plays no
    // part.
    EXPECT_FLOAT_EQ(size.x, 29);
    EXPECT_FLOAT_EQ(size.y, 18);
    EXPECT_EQ(Measures()[fixed], 0);

    // In a row, a consuming fill takes all the width left; the member after it gets none.
    m_layout.Clear();
    // The row needs the fill place too, or it would shrink to its members and leave no extra width
    // to take.
    m_layout.BeginRow(3, 0, TRUE);
    m_layout.AddControl(3, 3, 0, TRUE);
    m_layout.AddControl(4, 0, 0, TRUE);
    m_layout.End();
    Arrange(200, 100);
    ExpectRect(Placed(fill), {0, 90, 200, 100});
    // The room left has collapsed onto the fill's middle: the next member starts there.
    EXPECT_FLOAT_EQ(Placed(after).x0, 100);

    // A row whose members fill the offered width measures the offered width.
    m_layout.Clear();
    m_layout.BeginRow(0, 0, TRUE);
    m_layout.AddControl(1, 0, 0, TRUE);
    m_layout.End();
    EXPECT_FLOAT_EQ(Measure(300, 50).x, 300);
}

// The leaf is a child of the parent but is not named in the layout, so it stays unplaced. An empty
// list is valid for both calls, unlike the broken ones in the next test.
TEST_F(CtlLayoutTest, EmptyLayoutArrangesNothingAndMeasuresZero) {
    const FrameId a = Leaf(1, 10, 10);
    const Coord2f size = Measure(100, 100);
    EXPECT_EQ(size.x, 0);
    EXPECT_EQ(size.y, 0);
    Arrange(100, 100);
    EXPECT_EQ(Placed(a).x1, 0);
}

TEST_F(CtlLayoutTest, BrokenListsAndArgumentsAreFatal) {
    Leaf(1, 10, 10);
    // Clearing first keeps the entries of an earlier list out of the case being built.
    const auto Build = [this](std::function<void(CLayout &)> build) {
        m_layout.Clear();
        build(m_layout);
    };
    // EXPECT_EXIT runs its block in a child process, so the broken list never reaches this one.
    // Arrange follows the build, so a case passes whether its check fires while adding or when the
    // finished list is walked. The text is a regular expression, hence the escaped brackets, stars
    // and bars.
    const auto Die = [&](std::function<void(CLayout &)> build, const char *text) {
        EXPECT_EXIT(
            {
                Build(build);
                Arrange(100, 100);
            },
            testing::ExitedWithCode(1), text);
    };
    // a group without its End, a second root group, a list not closed by a group's End
    Die([](CLayout &l) { l.BeginColumn(0, 0, TRUE), l.AddControl(1, 0, 0, TRUE); }, "node == NULL");
    Die([](CLayout &l) { l.BeginColumn(0, 0, TRUE), l.End(), l.BeginRow(0, 0, TRUE), l.End(); },
        "index == m_nodes.Count\\(\\) - 1");
    Die([](CLayout &l) { l.AddSpace(2, 0, 0); }, "\\*m_nodes.Top\\(\\) == NULL");
    // a space centred vertically names no edge on a column's axis
    Die([](CLayout &l) { l.BeginColumn(0, 0, TRUE), l.AddSpace(2, 0, 1), l.End(); }, "marginsFlags & EDGE_FLAGS");
    // building
    Die([](CLayout &l) { l.AddControl(1, 0, 0, TRUE); }, "m_nodes.Count\\(\\) != 0");
    Die([](CLayout &l) { l.End(); }, "m_nodes.Count\\(\\)");
    Die([](CLayout &l) { l.BeginColumn(4, 0, TRUE); }, "No valid case for switch variable 'hPlace'");
    Die([](CLayout &l) { l.BeginColumn(0, 4, TRUE); }, "No valid case for switch variable 'vPlace'");
    // 3 is the fill place, which a control accepts and a space refuses.
    Die([](CLayout &l) { l.AddSpace(2, 3, 0); }, "FILL_H \\| FILL_V");
    Die(
        [](CLayout &l) {
            const Coord2f d = {1, 1};
            l.BeginColumn(0, 0, TRUE)->SetDims(&d, 3);
        },
        "No valid case for switch variable 'dimsType'");
    // no frame set
    CLayout unbound;
    // The list is complete and builds without a frame, here in the test's own process; only
    // Arrange needs one.
    unbound.BeginColumn(0, 0, TRUE);
    unbound.End();
    const Rect2f rect = {0, 0, 1, 1};
    EXPECT_EXIT(unbound.Arrange(&rect), testing::ExitedWithCode(1), "m_frameId");
}

// ---- the control-instance template ---------------------------------------------------------------

struct Window : CtlObject {
    // Counts live objects, which shows that the template creates one with the frame and deletes it
    // when the frame is destroyed.
    static inline int s_live = 0;
    // Logs the order of the template's calls. It is static so that it can be read without the
    // object, and the test has to clear it first.
    static inline std::vector<std::string> s_calls;
    FrameId a = 0, b = 0;
    Window() { ++s_live; }
    ~Window() override { --s_live; }

    // Records whether m_frameId was already set when the create handler ran. The children get
    // codes 1 and 2, the ones BuildLayout names, so they must be created before the layout is
    // arranged.
    static int OnCreate(const FrameMsgHdr *hdr, void *, void *) {
        Window *self = CtlInstancePtr<Window>(hdr);
        s_calls.push_back(self->m_frameId == hdr->frameId ? "create" : "create without frame");
        self->a = FrameCreate(hdr->frameId, 0, 1, LeafProc, nullptr, nullptr);
        self->b = FrameCreate(hdr->frameId, 0, 2, LeafProc, nullptr, nullptr);
        Preferred()[self->a] = {50, 20};
        Preferred()[self->b] = {30, 10};
        return 0;
    }
    // Hands the first child's id back through data, so the test can reach it without holding the
    // object.
    static int OnCustom(const FrameMsgHdr *hdr, void *data, void *) {
        *static_cast<FrameId *>(data) = CtlInstancePtr<Window>(hdr)->a;
        return 0;
    }
    // A null return means this class has no handler of its own for the message.
    static FrameProc Handler(u32 msgId) {
        switch (msgId) {
        case FRAME_MSG_CREATE: return OnCreate;
        case FRAME_MSG_EX: return OnCustom;
        default: return nullptr;
        }
    }
    // Logs whether the layout passed in is the object's own and already bound to its frame. The
    // list matches BuildColumn, so the same rectangles and the 50 by 33 size are expected.
    void BuildLayout(Ui::CLayout *layout) override {
        s_calls.push_back(layout == &m_layout && layout->GetFrame() == m_frameId ? "layout" : "layout elsewhere");
        layout->BeginColumn(0, 0, TRUE);
        layout->AddControl(1, 0, 0, TRUE);
        layout->AddSpace(3, 0, 0);
        layout->AddControl(2, 3, 0, TRUE);
        layout->End();
    }
};

TEST_F(CtlLayoutTest, TemplateBindsAnObjectAndItsLayoutToTheFrame) {
    Window::s_calls.clear();
    const FrameId w = FrameCreate(0, 0, 0, CtlInstance<Window>::Proc, nullptr, nullptr);
    EXPECT_EQ(Window::s_live, 1);
    EXPECT_EQ(Window::s_calls, (std::vector<std::string>{"create", "layout"}));
    FrameId a = 0;
    FrameSendMsg(w, FRAME_MSG_EX, &a, nullptr);
    // Stops the test here if the custom message did not reach the object, before the id is used.
    ASSERT_NE(a, 0u);

    // Sized, the layout places the children; measured, its size replaces the lower classes'.
    Place(w, 0, 0, 200, 100);
    Tick(16);
    ExpectRect(Placed(a), {0, 80, 50, 100});
    Coord2f size;
    FrameMeasureUnbounded(&size, w);
    EXPECT_FLOAT_EQ(size.x, 50);
    EXPECT_FLOAT_EQ(size.y, 33);

    FrameDestroy(w);
    EXPECT_EQ(Window::s_live, 0);
}

// The header's param points to a slot that holds the object pointer. Reading the object needs both
// the slot and its content, a create message needs the slot empty, and other messages refuse a
// slot that is present but empty.
TEST_F(CtlLayoutTest, TemplateChecksItsSlot) {
    void *empty = nullptr;
    const FrameMsgHdr noSlot = {1, FRAME_MSG_EX, nullptr, 0, 0, 0};
    const FrameMsgHdr emptySlot = {1, FRAME_MSG_EX, &empty, 0, 0, 0};
    EXPECT_EXIT(CtlInstancePtr<Window>(&noSlot), testing::ExitedWithCode(1), "hdr.param");
    EXPECT_EXIT(CtlInstancePtr<Window>(&emptySlot), testing::ExitedWithCode(1), "\\*hdr.param");
    EXPECT_EXIT(CtlInstance<Window>::Proc(&emptySlot, nullptr, nullptr), testing::ExitedWithCode(1),
                "hdr.param == NULL \\|\\| \\*hdr.param != NULL");
    // The slot holds a non-null pointer that is not a Window; the check looks only at whether it
    // is null and exits before the pointer is used.
    void *full = &empty;
    const FrameMsgHdr create = {1, FRAME_MSG_CREATE, &full, 0, 0, 0};
    EXPECT_EXIT(CtlInstance<Window>::Proc(&create, nullptr, nullptr), testing::ExitedWithCode(1), "!\\*hdr.param");
}

}  // namespace

}  // namespace CtlLayoutTestNs
