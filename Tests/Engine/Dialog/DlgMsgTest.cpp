/*
 * Opens message boxes under a recording parent, presses keys, clicks buttons and links, and checks
 * the notifications, children, layout, skins and handle counts that follow. Box creates, places
 * and ticks a box, so a test starts from one that is already laid out. The fixture's reaction
 * turns each of the box's extended notifications into an "id:data" string, which TakeNotes returns
 * and clears. Skin tests use SkinnedBoxProc, which hands the box code the two skin procedures that
 * SetUp stores in statics.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Base/Event/EvtContext.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Gr/GrImage.h"
#include "Tests/Engine/Controls/CtlTestHost.h"

namespace {

constexpr u32 kBox = 9;  // the box's child code under the recording parent
// Escape has the same value as kBox, but the two are unrelated: this one goes to Type, the other
// is compared with a controlId.
constexpr u32 kKeyEscape = 9, kKeyEnter = 20;

using Notes = std::vector<std::string>;

// SetUp fills these before a test creates a box, and SkinnedBoxProc passes them on when asked for
// the classes.
FrameProc s_skinButton, s_skinView;
std::vector<float> s_viewWidths;  // the widths the text view was measured against

// Adds no behaviour; it exists so that FrameHasClass can find it on a button.
int SkinButtonProc(const FrameMsgHdr *hdr, void *data, void *result) {
    return FrameDefProc(hdr, data, result);
}
// Notes the available width of each measure request and then lets the default handling go on. A
// single layout may measure more than once, so readers take the last entry.
int SkinViewProc(const FrameMsgHdr *hdr, void *data, void *result) {
    if (hdr->msgId == FRAME_MSG_MEASURE)
        s_viewWidths.push_back(static_cast<const FrameMsgMeasure *>(data)->available.x);
    return FrameDefProc(hdr, data, result);
}
// A box whose derived class names the skin classes.
int SkinnedBoxProc(const FrameMsgHdr *hdr, void *data, void *result) {
    // The base request is answered here and goes no further, which makes this procedure a class on
    // top of DlgMsgProc. The class request is filled in and then still passed on like other
    // messages.
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE:
        *static_cast<FrameMsgGetBase *>(data)->baseProc = DlgMsgProc;
        return 0;
    case DLG_MSG_MSG_GET_CLASSES: {
        auto *classes = static_cast<DlgMsgClasses *>(result);
        // Both fields must arrive null, so a skin seen on a child later can only come from the
        // assignment below.
        EXPECT_EQ(classes->button, nullptr);
        EXPECT_EQ(classes->textView, nullptr);
        *classes = {s_skinButton, s_skinView};
        break;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, data, result);
}

class DlgMsgTest : public CtlTestHost {
protected:
    void SetUp() override {
        // The base goes first, so the reaction installed below is the one in force during the
        // test.
        CtlTestHost::SetUp();
        s_skinButton = SkinButtonProc;
        s_skinView = SkinViewProc;
        // The list is static and outlives a fixture, so widths from an earlier test have to be
        // dropped.
        s_viewWidths.clear();
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *) {
            const auto *n = static_cast<const FrameMsgNotify *>(data);
            // Only notifications from the box itself with an id of at least FRAME_NOTIFY_EX count,
            // which keeps lower ids out of the notes. The msgId test comes first because n is
            // meaningful only for a notification.
            if (hdr->msgId == FRAME_MSG_NOTIFY && n->controlId == kBox && n->notifyId >= FRAME_NOTIFY_EX) {
                m_notes.push_back(std::to_string(n->notifyId) + ":" +
                                  std::to_string(reinterpret_cast<uintptr_t>(n->notifyData)));
                // Destroys the box while it is still sending the notification. The note is stored
                // before that, so it is not lost.
                if (m_destroyOnNotify)
                    FrameDestroy(n->frameId);
            }
            return 0;
        };
    }
    FrameId Box(u32 styles, FrameProc proc = DlgMsgProc, const char16_t *coded = nullptr) {
        const FrameId box = FrameCreate(m_parent, styles, kBox, proc, const_cast<char16_t *>(coded), nullptr);
        Place(box, 100, 100, 600, 300);
        Tick(16);
        return box;
    }
    // The codes of the box's children in sibling order with their style words.
    static std::vector<std::pair<u32, u32>> Children(FrameId box) {
        std::vector<std::pair<u32, u32>> out;
        // Starts at the first sibling under the box and follows the next links until 0. The
        // all-ones mask returns the full style word of each child.
        for (FrameId c = FrameGetRelative(box, FRAME_REL_FIRST_SIBLING, 0); c;
             c = FrameGetRelative(box, FRAME_REL_NEXT_SIBLING, c))
            out.push_back({FrameGetChildId(c), FrameTestStyles(c, 0xFFFFFFFFu)});
        return out;
    }
    Notes TakeNotes() { return std::exchange(m_notes, {}); }

    Notes m_notes;
    bool m_destroyOnNotify = false;
};

TEST_F(DlgMsgTest, ButtonSetsTheirRolesAndTheKeysThatClickThem) {
    // The words differ in two bits: 0x4000 marks the button that Enter clicks and 0x2000 the one
    // that Escape clicks. Plain 0x220300 has neither, and a sole button has both, 0x220300 +
    // 0x4000 + 0x2000 = 0x226300.
    constexpr u32 kDefault = 0x224300, kCancel = 0x222300, kPlain = 0x220300, kSole = 0x226300;
    const u32 ok = DLG_MSG_STYLE_BTN_OK, cancel = DLG_MSG_STYLE_BTN_CANCEL, yes = DLG_MSG_STYLE_BTN_YES,
              no = DLG_MSG_STYLE_BTN_NO;
    struct Case {
        u32 styles;
        std::vector<std::pair<u32, u32>> buttons;  // after the text view (code 1)
        std::string enter, escape;                 // the notification each key gives
    };
    // No button style, or yes alone, falls back to a single cancel button. Ok takes precedence
    // over yes and no, so all four styles together give just ok and cancel. Yes and no without
    // cancel put the Escape role on no. In these rows the notification id is the child code plus
    // 5: ok is child 5 and gives 10, cancel is child 2 and gives 7.
    const Case cases[] = {
        {0, {{2, kSole}}, "7:0", "7:0"},
        {yes, {{2, kSole}}, "7:0", "7:0"},
        {ok, {{5, kSole}}, "10:0", "10:0"},
        {ok | cancel, {{5, kDefault}, {2, kCancel}}, "10:0", "7:0"},
        {ok | cancel | yes | no, {{5, kDefault}, {2, kCancel}}, "10:0", "7:0"},
        {yes | no | cancel, {{6, kDefault}, {4, kPlain}, {2, kCancel}}, "11:0", "7:0"},
        {yes | no, {{6, kDefault}, {4, kCancel}}, "11:0", "9:0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.styles);
        const FrameId box = Box(c.styles);
        auto want = c.buttons;
        // The text view comes before the buttons in sibling order, whatever the button styles are.
        want.insert(want.begin(), {1, 0x20300});
        EXPECT_EQ(Children(box), want);
        // The expected value is both bits together, so a box with only one of the two styles
        // fails.
        EXPECT_TRUE(FrameTestStyles(box, FRAME_STYLE_MODAL | FRAME_STYLE_TOPLEVEL) == 0x30);
        Type(kKeyEnter);
        EXPECT_FALSE(FrameIsValid(box));
        EXPECT_EQ(TakeNotes(), Notes{c.enter});
        // Enter has closed the first box, so Escape needs a new one with the same styles.
        Box(c.styles);
        Type(kKeyEscape);
        EXPECT_EQ(TakeNotes(), Notes{c.escape});
        Tick(16);
    }
}

TEST_F(DlgMsgTest, NotifyAndCloseUnlessKeptOpenOrDestroyedByTheParent) {
    struct Case {
        const char *name;
        u32 styles;
        bool parentDestroys;
        u32 child;  // the button clicked twice (0: a link of the text)
        Notes want;
        bool alive;
    };
    const Case cases[] = {
        {"closes after one click", DLG_MSG_STYLE_BTN_OK, false, 5, {"10:0"}, false},
        {"parent destroys it", DLG_MSG_STYLE_BTN_OK, true, 5, {"10:0"}, false},
        {"kept open", DLG_MSG_STYLE_BTN_OK | DLG_MSG_STYLE_KEEP_OPEN, false, 5, {"10:0", "10:0"}, true},
        {"link", DLG_MSG_STYLE_BTN_OK, false, 0, {"6:42"}, false},
        {"link kept open", DLG_MSG_STYLE_KEEP_OPEN, false, 0, {"6:42", "6:42"}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const FrameId box = Box(c.styles);
        // Set only after the box exists, so nothing sent during creation can destroy it, and
        // cleared again before the cleanup below.
        m_destroyOnNotify = c.parentDestroys;
        // Tries two clicks but stops once the box is gone, so no child of a dead box is looked up.
        // A box that closes therefore leaves one note and one that stays open leaves two.
        for (int i = 0; i < 2 && FrameIsValid(box); ++i) {
            // For a link, the text child sends notification 7 with the data 42, and the box passes
            // it to its parent as "6:42": a different id, the same data.
            if (c.child)
                CtlSendMsg70(FrameGetChild(box, c.child));
            else
                FrameNotify(FrameGetChild(box, DLG_MSG_CHILD_TEXT), 7, reinterpret_cast<void *>(42), nullptr);
        }
        m_destroyOnNotify = false;
        EXPECT_EQ(TakeNotes(), c.want);
        EXPECT_EQ(FrameIsValid(box), c.alive);
        if (FrameIsValid(box))
            FrameDestroy(box);
    }
}

TEST_F(DlgMsgTest, CheckBoxNotifiesAndKeepsTheBoxOpen) {
    const FrameId box = Box(DLG_MSG_STYLE_BTN_CHECK);
    const FrameId check = FrameGetChild(box, DLG_MSG_CHILD_BTN_CHECK);
    ASSERT_NE(check, 0u);
    EXPECT_EQ(FrameTestStyles(check, 0xFFFFFFFFu), 0x8300u);
    CtlSendMsg70(check);
    CtlSendMsg70(check);
    // The data is the state after the click: 1 when the first click checks it, 0 when the second
    // clears it.
    EXPECT_EQ(TakeNotes(), (Notes{"8:1", "8:0"}));
    // The new state is the pointer value itself. Setting it by message must not notify the parent,
    // which the empty notes below confirm.
    FrameSendMsg(box, DLG_MSG_MSG_SET_CHECK, reinterpret_cast<void *>(1), nullptr);
    int checked = 0;
    FrameSendMsg(box, DLG_MSG_MSG_GET_CHECK, nullptr, &checked);
    EXPECT_EQ(checked, 1);
    EXPECT_TRUE(m_notes.empty());
    EXPECT_TRUE(FrameIsValid(box));
}

TEST_F(DlgMsgTest, MeasuresTheTextWithinItsWidthAndKeepsTheMinimumSize) {
    struct Case {
        u32 styles;
        float textWidth;
    };
    // An image takes 46 from the text width in either layout: 360 - 46 = 314 and, for the wide
    // style, 560 - 46 = 514.
    const Case cases[] = {
        {0, 360},
        {DLG_MSG_STYLE_IMAGE_1, 314},
        {DLG_MSG_STYLE_WIDE, 560},
        {DLG_MSG_STYLE_WIDE | DLG_MSG_STYLE_IMAGE_0, 514},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.styles);
        // The skinned box is needed here because its text view is the one that records the widths.
        const FrameId box = Box(c.styles, SkinnedBoxProc);
        // The Tick inside Box may already have measured the view, so those entries are dropped and
        // the last width belongs to the call below.
        s_viewWidths.clear();
        Coord2f size;
        FrameMeasureUnbounded(&size, box);
        ASSERT_FALSE(s_viewWidths.empty());
        EXPECT_FLOAT_EQ(s_viewWidths.back(), c.textWidth);
        // One small button and an empty text: the minimum.
        EXPECT_EQ(size.x, 330);
        EXPECT_EQ(size.y, 130);
        FrameDestroy(box);
    }
}

TEST_F(DlgMsgTest, ButtonsSitRightToLeftWithoutGaps) {
    const FrameId box = Box(DLG_MSG_STYLE_BTN_YES | DLG_MSG_STYLE_BTN_NO | DLG_MSG_STYLE_BTN_CANCEL);
    Rect2f client, yes, no, cancel;
    FrameGetClientRect(box, &client);
    FrameGetScreenRect(FrameGetChild(box, DLG_MSG_CHILD_BTN_YES), &yes);
    FrameGetScreenRect(FrameGetChild(box, DLG_MSG_CHILD_BTN_NO), &no);
    FrameGetScreenRect(FrameGetChild(box, DLG_MSG_CHILD_BTN_CANCEL), &cancel);
    // From the right edge the order is cancel, no, yes, each ending exactly where the one to its
    // right begins.
    EXPECT_FLOAT_EQ(cancel.x1, client.x1);
    EXPECT_FLOAT_EQ(no.x1, cancel.x0);
    EXPECT_FLOAT_EQ(yes.x1, no.x0);
    EXPECT_GE(cancel.x1 - cancel.x0, 120);
    // The y axis points up, so y0 is the bottom edge: the buttons rest on the bottom of the client
    // area and the text view hangs from y1.
    EXPECT_FLOAT_EQ(yes.y0, client.y0);
    // The text view fills the rest above the buttons, 10 below the top and 14 above the buttons.
    Rect2f text;
    FrameGetScreenRect(FrameGetChild(box, DLG_MSG_CHILD_TEXT), &text);
    EXPECT_FLOAT_EQ(text.y1, client.y1 - 10);
    EXPECT_FLOAT_EQ(text.x0, client.x0);
}

TEST_F(DlgMsgTest, LabelAndImageMessagesForPartsTheBoxLacks) {
    const FrameId box = Box(DLG_MSG_STYLE_BTN_OK);
    // Taken before the messages, so the comparison shows that none of them adds a child or changes
    // a style word.
    const auto before = Children(box);
    const char16_t *label = m_coded.c_str();
    // This box has only an ok button, so these four labels have no target and must be ignored
    // without error.
    for (u32 msg : {DLG_MSG_MSG_SET_BTN_CANCEL_TEXT, DLG_MSG_MSG_SET_BTN_NO_TEXT, DLG_MSG_MSG_SET_BTN_YES_TEXT,
                    DLG_MSG_MSG_SET_BTN_CHECK_TEXT})
        FrameSendMsg(box, msg, const_cast<char16_t *>(label), nullptr);
    CtlImgImage image = {};
    FrameSendMsg(box, DLG_MSG_MSG_SET_IMAGE, &image, nullptr);
    EXPECT_EQ(Children(box), before);
    // The ok button takes its label: it shows once decoded.
    FrameSendMsg(box, DLG_MSG_MSG_SET_BTN_OK_TEXT, const_cast<char16_t *>(label), nullptr);
    const FrameId ok = FrameGetChild(box, DLG_MSG_CHILD_BTN_OK);
    // The label is a coded text and stays pending until this decode is delivered to the button
    // itself, not to the box.
    Decoded(ok, 0, u"Fine");
    Tick(16);
    EXPECT_NE(FrameSceneDump().find(" Fine\n"), std::string::npos) << FrameSceneDump();
}

TEST_F(DlgMsgTest, SkinClassesGoOnTheButtonsAndTheTextView) {
    // Puts both button kinds, the check box and an image into one box: the first three take the
    // button skin, the text view takes the view skin and the image takes neither.
    const FrameId box = Box(DLG_MSG_STYLE_BTN_OK | DLG_MSG_STYLE_BTN_CANCEL | DLG_MSG_STYLE_BTN_CHECK |
                            DLG_MSG_STYLE_IMAGE_2, SkinnedBoxProc);
    for (u32 code : {DLG_MSG_CHILD_BTN_OK, DLG_MSG_CHILD_BTN_CANCEL, DLG_MSG_CHILD_BTN_CHECK}) {
        EXPECT_TRUE(FrameHasClass(FrameGetChild(box, code), SkinButtonProc)) << code;
        EXPECT_FALSE(FrameHasClass(FrameGetChild(box, code), SkinViewProc)) << code;
    }
    EXPECT_TRUE(FrameHasClass(FrameGetChild(box, DLG_MSG_CHILD_TEXT), SkinViewProc));
    EXPECT_FALSE(FrameHasClass(FrameGetChild(box, DLG_MSG_CHILD_IMAGE), SkinButtonProc));
    EXPECT_FALSE(FrameHasClass(FrameGetChild(box, DLG_MSG_CHILD_IMAGE), SkinViewProc));
}

TEST_F(DlgMsgTest, ImageListIsKeptOnceAndReleasedAtQuit) {
    const Coord2u dims = {8, 8};
    HFrameImageList list = FrameImageListCreateBlank(GR_FORMAT_ARGB8888, 0, 0, &dims);
    ASSERT_NE(list, nullptr);
    // Three entries, enough for the image styles 0 to 2.
    for (int i = 0; i < 3; ++i)
        FrameImageListAllocIndex(list);
    // Dispatches the quit event to the active context by hand, which triggers the release without
    // ending the test process.
    auto quit = [] { EventContextGetActive()->dispatch.Dispatch(EVENT_FLAG_LIVE, EVENT_QUIT, 0, nullptr, nullptr); };
    // Counted after the list exists, so the difference below is just what the box code holds.
    const unsigned handles = HandleGetAllocCount();
    DlgMsgSetImageList(list);
    DlgMsgSetImageList(list);
    // Setting the same list twice must add one handle, not two; a second one would also survive
    // the quit and break the next check.
    EXPECT_EQ(HandleGetAllocCount(), handles + 1);
    quit();
    EXPECT_EQ(HandleGetAllocCount(), handles);
    // A box with an image shows an image of the list.
    DlgMsgSetImageList(list);
    const FrameId box = Box(DLG_MSG_STYLE_IMAGE_2);
    // The dump must show a quad on layer 5 under the image child's id, so the id is looked up
    // first and built into the search text.
    EXPECT_NE(FrameSceneDump().find(std::to_string(FrameGetChild(box, DLG_MSG_CHILD_IMAGE)) + " 5 quad"),
              std::string::npos)
        << FrameSceneDump();
    // The quit drops the handle kept by the box code, then the test closes its own.
    quit();
    HandleClose(list);
}

TEST_F(DlgMsgTest, MisuseIsFatal) {
    const FrameId plain = Box(0);
    int checked = 0;
    // The pattern is a regular expression, so the parentheses of the failed condition are escaped.
    // The statement dies in a child process, which leaves the box usable for the next check.
    EXPECT_DEATH(FrameSendMsg(plain, DLG_MSG_MSG_GET_CHECK, nullptr, &checked),
                 "FrameTestStyles\\(frameId, DLG_MSG_STYLE_BTN_CHECK\\)");
    EXPECT_DEATH(FrameSendMsg(plain, DLG_MSG_MSG_SET_CHECK, nullptr, nullptr), "DLG_MSG_STYLE_BTN_CHECK");
    // This box has a check box, so the style condition holds and the null result pointer is what
    // fails.
    const FrameId withCheck = Box(DLG_MSG_STYLE_BTN_CHECK);
    EXPECT_DEATH(FrameSendMsg(withCheck, DLG_MSG_MSG_GET_CHECK, nullptr, nullptr), "isChecked");
    EXPECT_DEATH(DlgMsgSetImageList(nullptr), "imageList");
}

}  // namespace
