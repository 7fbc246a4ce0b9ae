/*
 * Drives the button control with the mouse, keys, the gamepad and direct messages, then compares
 * what it reports with what is expected. The fixture hooks the parent's messages and stores button
 * notifications as text such as "3:7", child code first, notification id second. TakeNotes hands
 * over the stored list and empties it, so a comparison covers what happened since the previous
 * take. In these tests 6 is a click, 7 a check being set and 8 a toggle's check being cleared.
 * Measuring and painting are checked through measured sizes and a text dump of the scene.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Tests/Engine/Controls/CtlTestHost.h"

namespace CtlBtnTestNs {

namespace {

using Notes = std::vector<std::string>;

// A row of buttons 100 x 20 at y 100, one every 120 units, under a recording parent.
class CtlBtnTest : public CtlTestHost {
protected:
    void SetUp() override {
        CtlTestHost::SetUp();
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *) {
            const auto *n = static_cast<const FrameMsgNotify *>(data);
            // The message id is tested first because data is a FrameMsgNotify just for that
            // message. Ids below FRAME_NOTIFY_EX are dropped, so they never show up in the
            // expected lists.
            if (hdr->msgId == FRAME_MSG_NOTIFY && n->notifyId >= FRAME_NOTIFY_EX) {
                m_notes.push_back(std::to_string(n->controlId) + ":" + std::to_string(n->notifyId));
            }
            return 0;
        };
    }
    FrameId Button(u32 styles, const char16_t *label = u"Go") {
        // Codes count up from 0 in creation order and also fix the position: the third button of a
        // test is code 2 and spans x 250 to 350. Destroying a button does not free its code.
        const u32 code = m_next++;
        const FrameId b = FrameCreate(m_parent, styles, code, CtlBtnProc, nullptr, nullptr);
        Place(b, X(code), 100, 100, 20);
        // With a null label no text is set at all, which the measuring test uses for its empty
        // button.
        if (label)
            CtlBtnSetText(b, label);
        return b;
    }
    static float X(u32 code) { return 10.0f + 120.0f * float(code); }
    // The centre of the button with that child code, and a point well outside every button.
    void ClickCode(u32 code) {
        Tick(16);
        Click(X(code) + 50, 110);
    }
    // The measured size without the button's insets of 4.
    static Coord2f Content(FrameId b) {
        Coord2f size;
        FrameMeasureUnbounded(&size, b);
        return {size.x - 8, size.y - 8};
    }
    std::vector<std::string> TakeNotes() { return std::exchange(m_notes, {}); }

    u32 m_next = 0;
    std::vector<std::string> m_notes;
};



TEST_F(CtlBtnTest, MouseClicksAndTheirNotifications) {
    const FrameId plain = Button(0);                           // code 0
    const FrameId disabled = Button(CTL_BTN_STYLE_ACT_ON_PRESS); // code 1
    const FrameId onPress = Button(CTL_BTN_STYLE_ACT_ON_PRESS);  // code 2
    const FrameId toggle = Button(CTL_BTN_STYLE_TOGGLE);         // code 3
    FrameEnable(disabled, false);
    Tick(16);

    // want holds the notes still stored when act returns; whatever act takes itself is compared
    // there and no longer counts.
    struct Case {
        const char *name;
        std::function<void()> act;
        Notes want;
    };
    const float y = 110;
    const Case cases[] = {
        {"click", [&] { Click(X(0) + 50, y); }, {"0:6"}},
        {"press, out, release outside", [&] { Drag(X(0) + 50, y, X(0) + 50, 300); }, {}},
        {"press, out, back in, release",
         [&] {
             MoveTo(X(0) + 50, y);
             Press(X(0) + 50, y);
             // Leaving with the mouse button held ends the pushed state but not the press, so
             // coming back pushes the button again and the release still clicks.
             MoveTo(X(0) + 50, 300);
             EXPECT_FALSE(CtlBtnIsPushed(plain));
             MoveTo(X(0) + 60, y);
             EXPECT_TRUE(CtlBtnIsPushed(plain));
             Release(X(0) + 60, y);
             EXPECT_FALSE(CtlBtnIsPushed(plain));
         },
         {"0:6"}},
        {"click on a disabled button, and its click message", [&] { Click(X(1) + 50, y); CtlSendMsg70(disabled); }, {}},
        {"act on press: the press clicks, the release adds nothing",
         [&] {
             MoveTo(X(2) + 50, y);
             Press(X(2) + 50, y);
             // Taking the click here lets the empty want of this case show that the release sends
             // nothing more.
             EXPECT_EQ(TakeNotes(), Notes{"2:6"});
             Release(X(2) + 50, y);
         },
         {}},
        {"toggle twice", [&] { Click(X(3) + 50, y); Click(X(3) + 50, y); }, {"3:7", "3:6", "3:8", "3:6"}},
        {"the click message while held down does nothing",
         [&] {
             MoveTo(X(0) + 50, y);
             Press(X(0) + 50, y);
             // The message is ignored during the press, so the single "0:6" this case wants comes
             // from the release.
             CtlSendMsg70(plain);
             EXPECT_EQ(TakeNotes(), Notes{});
             Release(X(0) + 50, y);
         },
         {"0:6"}},
        {"the click message", [&] { CtlSendMsg70(plain); CtlSendMsg70(onPress); }, {"0:6", "2:6"}},
    };
    // The cases share the four buttons and run in table order. Each has to end with the mouse
    // button up, and the toggle has to be clicked an even number of times for the final check to
    // read false.
    for (const Case &c : cases) {
        c.act();
        EXPECT_EQ(TakeNotes(), c.want) << c.name;
    }
    EXPECT_FALSE(CtlBtnGetCheck(toggle));
}

TEST_F(CtlBtnTest, RadioGroupsAmongSiblings) {
    // Group A: codes 0-2 with a plain button (3) inside the run, then 4; group B starts at 5.
    const FrameId a0 = Button(CTL_BTN_STYLE_RADIO | CTL_BTN_STYLE_GROUP);
    const FrameId a1 = Button(CTL_BTN_STYLE_RADIO);
    const FrameId a2 = Button(CTL_BTN_STYLE_RADIO);
    Button(0);
    const FrameId a4 = Button(CTL_BTN_STYLE_RADIO);
    const FrameId b5 = Button(CTL_BTN_STYLE_RADIO | CTL_BTN_STYLE_GROUP);
    const FrameId b6 = Button(CTL_BTN_STYLE_RADIO);
    // Setting a check this way does not clear the others in the group, so five radio buttons are
    // checked at once before the first click.
    for (FrameId f : {a0, a2, a4, b5, b6})
        CtlBtnSetCheck(f, true);
    EXPECT_EQ(TakeNotes(), Notes{});  // setting the check notifies nothing

    ClickCode(1);
    // The siblings that lose their check send no 8, unlike a toggle that is clicked off. The extra
    // parentheses keep the macro from splitting its arguments at the comma.
    EXPECT_EQ(TakeNotes(), (Notes{"1:7", "1:6"}));
    // One digit per radio button in the order a0, a1, a2, a4, b5, b6. The plain button is left
    // out, so the fourth digit is code 4, not 3.
    auto checks = [&] {
        std::string s;
        for (FrameId f : {a0, a1, a2, a4, b5, b6})
            s += CtlBtnGetCheck(f) ? '1' : '0';
        return s;
    };
    // The click on a1 cleared a0, a2 and also a4 beyond the plain button, while b5 and b6 both
    // keep the check they were given.
    EXPECT_EQ(checks(), "010011");
    ClickCode(1);  // already checked: only the click
    EXPECT_EQ(TakeNotes(), Notes{"1:6"});
    ClickCode(0);  // the group's first button
    EXPECT_EQ(checks(), "100011");
    ClickCode(4);  // past the plain button, still group A
    EXPECT_EQ(checks(), "000111");
    ClickCode(6);  // the last of group B leaves group A alone
    // Clicking b6, which was already checked, still clears b5; a4 stays checked.
    EXPECT_EQ(checks(), "000101");
}

TEST_F(CtlBtnTest, MnemonicsAndStyleKeys) {
    struct Case {
        const char16_t *label;
        u32 key;  // 0: none registered
    };
    // The character after the first underscore counts, raised to upper case: "_a_b" gives A, not
    // B. An underscore at the end, or before something other than an ASCII letter or digit,
    // registers nothing.
    const Case cases[] = {
        {u"E_xit", 'X'}, {u"_7 days", '7'}, {u"End_", 0}, {u"Stop_!", 0}, {u"Caf_\u00e9", 0}, {u"_a_b", 'A'},
    };
    for (const Case &c : cases) {
        const FrameId b = Button(0, c.label);
        const u32 code = FrameGetChildId(b);
        TakeNotes();
        // Each key is typed plain and then with Alt, and a mnemonic answers both, hence two clicks
        // for a label that has one.
        for (u32 key = '0'; key <= 'Z'; ++key) {
            Type(key);
            Type(key, FRAME_MOD_ALT);
        }
        const std::string click = std::to_string(code) + ":6";
        EXPECT_EQ(TakeNotes(), c.key ? (Notes{click, click}) : Notes{}) << c.key << " " << int(c.label[0]);
        // Destroyed so that its mnemonic cannot answer the keys typed for the next label.
        FrameDestroy(b);
    }

    // A label change drops the old mnemonic.
    const FrameId b = Button(0, u"E_xit");
    const std::string click = std::to_string(FrameGetChildId(b)) + ":6";
    CtlBtnSetText(b, u"_Quit");
    Type('X');
    Type('Q');
    EXPECT_EQ(TakeNotes(), Notes{click});

    // Escape on a cancel button, Enter and Space on a default button.
    const FrameId cancel = Button(CTL_BTN_STYLE_CANCEL, u"Cancel");
    const FrameId def = Button(CTL_BTN_STYLE_DEFAULT, u"OK");
    // Escape, Enter, keypad Enter and Space in turn: the first clicks the cancel button, the other
    // three the default button.
    Type(9);
    Type(20);
    Type(105);
    Type(21);
    const std::string c1 = std::to_string(FrameGetChildId(cancel)) + ":6";
    const std::string c2 = std::to_string(FrameGetChildId(def)) + ":6";
    EXPECT_EQ(TakeNotes(), (Notes{c1, c2, c2, c2}));
}

TEST_F(CtlBtnTest, CodedLabelMnemonicFollowsTheLanguage) {
    const FrameId b = FrameCreate(m_parent, 0, 0, CtlBtnProc, const_cast<char16_t *>(m_coded.c_str()), nullptr);
    // The label is still undecoded, so there is no mnemonic yet. The single note taken below
    // belongs to the X typed after the decode.
    Type('X');
    Decoded(b, 0, u"E_xit");
    Type('X');
    EXPECT_EQ(TakeNotes(), Notes{"0:6"});
    FrameMsgLanguageChanged change = {1, 0};
    FrameDispatch(FrameIdGetObject(b), FRAME_MSG_LANGUAGE_CHANGED, &change, nullptr);
    Type('X');  // removed with the old label
    Decoded(b, 0, u"_Quitter");
    Type('X');
    Type('Q', FRAME_MOD_ALT);
    EXPECT_EQ(TakeNotes(), Notes{"0:6"});
}

TEST_F(CtlBtnTest, MeasureWithWidthFactorsAndWithoutLabel) {
    const float h = FrameGetTextHeight(m_parent);
    ASSERT_GT(h, 0);
    struct Case {
        u32 styles;
        float factor;
    };
    // The two style bits act as one choice of minimum width in text heights: both together give 6,
    // not 3 + 4.5.
    for (const Case &c : {Case{0, 1.0f}, Case{0x100000, 3.0f}, Case{0x200000, 4.5f}, Case{0x300000, 6.0f}}) {
        const FrameId b = Button(c.styles, u"i");
        Coord2f size = Content(b);
        EXPECT_FLOAT_EQ(size.y, h);
        EXPECT_GE(size.x, c.factor * h - 0.001f) << c.styles;
        // The narrow label stays below the larger minimums, so the width there is exactly the
        // minimum. At factor 1 the label may be the wider of the two, so just the lower bound is
        // checked.
        if (c.factor > 1) {
            EXPECT_FLOAT_EQ(size.x, c.factor * h);
        }
    }
    const FrameId empty = Button(0, nullptr);
    const Coord2f size = Content(empty);
    EXPECT_FLOAT_EQ(size.x, h);
    EXPECT_FLOAT_EQ(size.y, h);
}

// Draws a 12 x 10 indicator through the paint-background request with flags 1.
int IndicatorProc(const FrameMsgHdr *hdr, void *data, void *result) {
    // Naming CtlBtnProc as the base makes this a button with a skin: what is not answered here
    // goes on through FrameDefProc.
    if (hdr->msgId == FRAME_MSG_GET_BASE) {
        *static_cast<FrameMsgGetBase *>(data)->baseProc = CtlBtnProc;
        return 0;
    }
    // The values are height 10, width 12 and a gap of 3 before the label.
    if (hdr->msgId == CTL_BTN_MSG_GET_INDICATOR) {
        *static_cast<CtlBtnIndicator *>(result) = {10, 12, 3};
        return 0;
    }
    // Background requests with other flags fall through, so the button still paints its default
    // background.
    if (hdr->msgId == FRAME_MSG_PAINT_BACKGROUND && static_cast<FrameMsgPaintBackground *>(data)->flags == 1) {
        const auto *msg = static_cast<FrameMsgPaintBackground *>(data);
        FrameAddBackground(hdr->frameId, &msg->rect, CtlBtnGetCheck(hdr->frameId) ? 0xFF00FF00u : 0xFFFF0000u,
                          msg->layer, nullptr);
        return 0;
    }
    return FrameDefProc(hdr, data, result);
}

TEST_F(CtlBtnTest, PaintPiecesIndicatorAndBlinking) {
    const FrameId box = FrameCreate(m_parent, CTL_BTN_STYLE_TOGGLE, 9, IndicatorProc, nullptr, nullptr);
    Place(box, 10, 10, 200, 30);
    CtlBtnSetText(box, u"Sound");
    CtlBtnSetCheck(box, true);
    Tick(16);
    const std::string id = std::to_string(box);
    std::string dump = FrameSceneDump();
    // The default background inset by a pixel (checked colour), the indicator centred at the left,
    // the label after the indicator and its gap.
    EXPECT_NE(dump.find(id + " 0 quad 11.00 11.00 209.00 39.00 255 color=0xff8080ff"), std::string::npos) << dump;
    // The left edge is 10 plus the inset of 4, and 12 wide gives 14 to 26. The frame's middle is y
    // 25, so a height of 10 gives 20 to 30. Green shows that the check was seen.
    EXPECT_NE(dump.find(id + " 4 quad 14.00 20.00 26.00 30.00 255 color=0xff00ff00"), std::string::npos) << dump;
    EXPECT_NE(dump.find(" Sound\n"), std::string::npos) << dump;
    Coord2f size;
    FrameMeasureUnbounded(&size, box);
    Coord2f plain;
    const FrameId other = Button(0, u"Sound");
    FrameMeasureUnbounded(&plain, other);
    // The extra 15 is the indicator's width of 12 plus its gap of 3.
    EXPECT_FLOAT_EQ(size.x, plain.x + 15);

    // Blinking hides the label on alternate timer ticks; stopping shows it again whatever the phase.
    const float interval = 0.1f;
    // The interval is in seconds and Tick counts milliseconds, so Tick(100) spans one interval.
    // The label is hidden from the start, not after the first interval.
    FrameSendMsg(box, CTL_BTN_MSG_SET_BLINK, const_cast<float *>(&interval), nullptr);
    Tick(16);
    // Both buttons say "Sound", so equal first and last positions mean one label is drawn and
    // different positions mean two.
    EXPECT_EQ(FrameSceneDump().find(" Sound\n"), FrameSceneDump().rfind(" Sound\n"));  // only the other button's
    Tick(100);
    Tick(16);
    EXPECT_NE(FrameSceneDump().find(" Sound\n"), FrameSceneDump().rfind(" Sound\n"));
    Tick(100);
    Tick(16);
    Tick(100);
    Tick(16);
    // A null interval stops the blinking.
    FrameSendMsg(box, CTL_BTN_MSG_SET_BLINK, nullptr, nullptr);
    Tick(16);
    Tick(200);
    EXPECT_NE(FrameSceneDump().find(" Sound\n"), FrameSceneDump().rfind(" Sound\n"));
}

// Sends a full press by calling the down and up handlers directly with the same payload.
void PadPress(u32 button) {
    EventPadButtonPayload p = {0, button};
    EventHdr hdr = {EVENT_FLAG_LIVE, EVENT_GAMEPAD_BUTTON_DOWN, sizeof(p), nullptr, nullptr};
    FrameGamepadButtonDownHandler(&hdr, &p);
    hdr.id = EVENT_GAMEPAD_BUTTON_UP;
    FrameGamepadButtonUpHandler(&hdr, &p);
}

TEST_F(CtlBtnTest, GamepadFocusesButtonsAndItsEnterClicksThem) {
    const FrameId first = Button(0);
    const FrameId second = Button(0);
    const FrameId toggle = Button(CTL_BTN_STYLE_TOGGLE);  // its indicator is 0 x 0 without a skin
    const Coord2u art = {32, 32}, inner = {8, 0};
    FrameSetGamepadHighlight(u"Highlight.tga", &art, &inner);
    Tick(16);
    // The highlight is looked up by class among the root's children; the last image found is
    // taken.
    FrameId highlight = 0;
    for (FrameId c = FrameGetRelative(FrameGetRoot(), FRAME_REL_FIRST_SIBLING, 0); c;
         c = FrameGetRelative(FrameGetRoot(), FRAME_REL_NEXT_SIBLING, c))
        if (FrameHasClass(c, CtlImgProc))
            highlight = c;
    ASSERT_NE(highlight, 0u);

    PadPress(FRAME_GAMEPAD_BUTTON_NAVIGATE);
    EXPECT_EQ(FrameGetMouseOver(), first);
    // Button 1 clicks whichever button the gamepad has focused.
    PadPress(1);
    EXPECT_EQ(TakeNotes(), Notes{"0:6"});
    PadPress(16);  // right
    EXPECT_EQ(FrameGetMouseOver(), second);
    PadPress(1);
    EXPECT_EQ(TakeNotes(), Notes{"1:6"});
    // A button with an indicator marks it: half its box from the frame's origin, here the origin.
    PadPress(16);
    EXPECT_EQ(FrameGetMouseOver(), toggle);
    Tick(16);
    Coord2f pos;
    FrameGetRect(highlight, &pos, nullptr, nullptr, nullptr);
    Rect2f rect;
    FrameGetScreenRect(toggle, &rect);
    // The indicator is 0 x 0, so the mark is the frame's origin. The art lies 8 to the left of it,
    // the inner x, and since y grows upward its lower edge is the full 32 below.
    EXPECT_EQ(pos.x, rect.x0 - 8);
    EXPECT_EQ(pos.y, rect.y0 - 32);
    PadPress(1);
    EXPECT_EQ(TakeNotes(), (Notes{"2:7", "2:6"}));
}

}  // namespace

}  // namespace CtlBtnTestNs
