/*
 * Drives the text button and the selectable text item with simulated mouse, keys and direct
 * messages, and checks what they report to their parent. The fixture hooks the messages the test
 * frames receive and turns control-defined notifications into short strings. A test acts, takes
 * the strings collected so far and compares them, which also empties the list for the next step.
 * Coded texts stay pending until a test calls Decoded, so the state before the decode can be
 * checked too. The last test needs no frames and checks the text comparison alone.
 */
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "Engine/Controls/CtlTextBtn.h"
#include "Tests/Engine/Controls/CtlTestHost.h"

namespace CtlTextBtnTestNs {

namespace {

using Notes = std::vector<std::string>;

// A note is the notification code, followed by "=data" for the code in m_dataNote and "/param" for
// the one in m_paramNote. So "7=1" is code 7 with data 1, and "6/0" is code 6 with parameter 0.
class CtlTextBtnTest : public CtlTestHost {
protected:
    void SetUp() override {
        // The base set-up comes first because it creates m_parent, under which Make puts its
        // controls.
        CtlTestHost::SetUp();
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *) {
            // The cast is made for whatever message arrives, but the fields are read only once
            // msgId has proved to be a notification.
            const auto *n = static_cast<const FrameMsgNotify *>(data);
            if (hdr->msgId == FRAME_MSG_NOTIFY && n->notifyId >= FRAME_NOTIFY_EX) {
                std::string note = std::to_string(n->notifyId);
                if (n->notifyId == m_dataNote)
                    note += "=" + std::to_string(uintptr_t(n->notifyData));
                if (n->notifyId == m_paramNote)
                    note += "/" + std::to_string(uintptr_t(n->notifyParam));
                m_notes.push_back(note);
                // Called after the note is stored: a callback may send messages back into the
                // control, and the notifications these cause then land behind the one that led to
                // them.
                if (m_onNote)
                    m_onNote(n);
            }
            return 0;
        };
    }
    // A control of the class at (100, 100) 200 x 20.
    FrameId Make(FrameProc proc, u32 styles, const char16_t *coded = nullptr) {
        const FrameId f = FrameCreate(m_parent, styles, 1, proc, const_cast<char16_t *>(coded), nullptr);
        Place(f, 100, 100, 200, 20);
        // Lets the frame system run once, then drops what creation and placement reported, so a
        // test starts with an empty list.
        Tick(16);
        TakeNotes();
        return f;
    }
    Notes TakeNotes() { return std::exchange(m_notes, {}); }
    using FrameTestHost::Make;

    u32 m_dataNote = 0;   // notes of this code show their data
    u32 m_paramNote = 0;  // and of this code their parameter
    std::function<void(const FrameMsgNotify *)> m_onNote;
    Notes m_notes;
};

// The buffer starts as "junk", so a call that writes nothing shows up as a wrong text. Its 8 units
// hold 7 characters and the terminator, which is why "Read more" reads back as "Read mo".
std::u16string ButtonText(FrameId f) {
    char16_t buffer[8] = u"junk";
    CtlTextBtnGetText(f, buffer, 8);
    return buffer;
}

TEST_F(CtlTextBtnTest, TextButtonClicksHoverAndText) {
    m_dataNote = CTL_TEXTBTN_NOTIFY_HOVER;
    m_paramNote = CTL_TEXTBTN_NOTIFY_CLICK;
    const FrameId link = Make(CtlTextBtnProc, 0, m_coded.c_str());
    // Before the decode arrives the text is empty; a literal text is cut to maxChars.
    EXPECT_EQ(ButtonText(link), u"");
    // Starts at a wrong value, so the 0 below proves that the message wrote its result.
    u32 length = 99;
    FrameSendMsg(link, CTL_TEXTBTN_MSG_GET_TEXT_LENGTH, nullptr, &length);
    EXPECT_EQ(length, 0u);
    Decoded(link, 4, u"Read more");
    EXPECT_EQ(TakeNotes(), Notes{"8"});
    EXPECT_EQ(ButtonText(link), u"Read mo");
    CtlTextBtnSetText(link, u"Linked", 4);
    EXPECT_EQ(ButtonText(link), u"Link");

    struct Case {
        const char *name;
        std::function<void()> act;
        Notes want;
    };
    // Here 7=1 is the hover starting and 6/0 a click without the double-click flag. In the first
    // case the pointer enters once and clicks twice, hence one 7=1 and two 6/0.
    const Case cases[] = {
        {"click", [&] { Click(150, 110); Press(150, 110); Release(150, 110); }, {"7=1", "6/0", "6/0"}},
        // The pressed button keeps the hover while the button is held.
        {"press inside, release outside", [&] { Drag(150, 110, 150, 300); }, {"7=1"}},
        {"press, out and back in, release",
         [&] {
             MoveTo(150, 110);
             Press(150, 110);
             MoveTo(150, 300);
             MoveTo(160, 110);
             Release(160, 110);
         },
         {"7=1", "6/0"}},
        {"click message while held down",
         [&] {
             MoveTo(150, 110);
             Press(150, 110);
             // Ignored while the mouse button holds the control down: the notes show the hover
             // alone. After the release the same message clicks, so the case ends with two clicks,
             // one from each.
             CtlSendMsg70(link);
             EXPECT_EQ(TakeNotes(), Notes{"7=1"});
             Release(150, 110);
             CtlSendMsg70(link);
         },
         {"6/0", "6/0"}},
        {"Enter on the focused button clicks on the release",
         [&] {
             FrameSetFocus(link);
             KeyDown(20);
             EXPECT_EQ(TakeNotes(), Notes{});
             KeyUp(20);
         },
         {"6/0"}},
    };
    for (const Case &c : cases) {
        c.act();
        EXPECT_EQ(TakeNotes(), c.want) << c.name;
        // Parks the pointer outside the button, which spans x 100 to 300, and drops what leaving
        // reports, so the next case starts without hover.
        MoveTo(900, 390);
        TakeNotes();
    }
    // The link shows a cursor of its own.
    EXPECT_NE(FrameIdGetObject(link)->cursor.art, nullptr);
}

TEST_F(CtlTextBtnTest, TextButtonNotifyOnPressCarriesTheDoubleClickFlag) {
    m_paramNote = CTL_TEXTBTN_NOTIFY_CLICK;
    const FrameId link = Make(CtlTextBtnProc, CTL_TEXTBTN_STYLE_NOTIFY_ON_PRESS);
    CtlTextBtnSetText(link, u"Go", 100);
    MoveTo(150, 110);
    TakeNotes();
    Press(150, 110);
    EXPECT_EQ(TakeNotes(), Notes{"6/0"});
    Release(150, 110);
    EXPECT_EQ(TakeNotes(), Notes{});
    // The second press carries 1 as its last argument, which comes back as the click's parameter;
    // the first press gave 0.
    SendMouse(EVENT_MOUSE_DOWN, 0, 150, 110, 1);
    EXPECT_EQ(TakeNotes(), Notes{"6/1"});
}

// The item does not select itself. It asks its parent with a notification (7 to select, 6 to
// deselect) and changes state when the matching message comes back, a part m_onNote plays here.
// Code 8 is the click.
TEST_F(CtlTextBtnTest, SelectableTextItemProtocol) {
    const FrameId item = Make(CtlTextSelectableProc, 0);
    const FrameId onRelease = FrameCreate(m_parent, CTL_TEXTSEL_STYLE_CLICK_ON_RELEASE | CTL_TEXTSEL_STYLE_SELECT_ON_HOVER,
                                          2, CtlTextSelectableProc, nullptr, nullptr);
    // Placed by hand, since Make puts its control at (100, 100), where it would cover the first
    // item.
    Place(onRelease, 100, 200, 200, 20);
    Tick(16);
    FrameSendMsg(item, CTL_TEXTSEL_MSG_SET_TEXT, const_cast<char16_t *>(u"Alpha"), nullptr);
    // The list's answer to a request for the selection.
    m_onNote = [](const FrameMsgNotify *n) {
        if (n->notifyId == CTL_FRAMELIST_ITEM_NOTIFY_SELECT)
            FrameSendMsg(n->frameId, CTL_FRAMELIST_ITEM_MSG_SELECT, nullptr, nullptr);
        if (n->notifyId == CTL_FRAMELIST_ITEM_NOTIFY_DESELECT)
            FrameSendMsg(n->frameId, CTL_FRAMELIST_ITEM_MSG_DESELECT, nullptr, nullptr);
    };
    MoveTo(150, 110);
    Press(150, 110);
    EXPECT_EQ(TakeNotes(), (Notes{"7", "8"}));
    EXPECT_TRUE(CtlTextSelectableIsSelected(item));
    Release(150, 110);
    Press(150, 110);  // selected already: the click alone
    Release(150, 110);
    EXPECT_EQ(TakeNotes(), Notes{"8"});

    // Made unselectable while selected, it gives the selection up.
    FrameSendMsg(item, CTL_TEXTSEL_MSG_SET_SELECTABLE, nullptr, nullptr);
    EXPECT_EQ(TakeNotes(), Notes{"6"});
    EXPECT_FALSE(CtlTextSelectableIsSelected(item));
    EXPECT_FALSE(CtlTextSelectableIsSelectable(item));
    Click(150, 110);  // unselectable: nothing
    EXPECT_EQ(TakeNotes(), Notes{});

    // Hover asks for the selection; the click comes on the release inside; disabling deselects.
    MoveTo(150, 210);
    EXPECT_EQ(TakeNotes(), Notes{"7"});
    Press(150, 210);
    EXPECT_EQ(TakeNotes(), Notes{});
    Release(150, 210);
    EXPECT_EQ(TakeNotes(), Notes{"8"});
    // Pressed inside and released outside: no click, and the selection stays.
    Drag(150, 210, 150, 390);
    EXPECT_EQ(TakeNotes(), Notes{});
    FrameEnable(onRelease, false);
    EXPECT_EQ(TakeNotes(), Notes{"6"});
    // Deselecting an item that is not selected ends the process with code 1. The statement runs in
    // a child process, so the test itself carries on.
    EXPECT_EXIT(FrameSendMsg(onRelease, CTL_FRAMELIST_ITEM_MSG_DESELECT, nullptr, nullptr), testing::ExitedWithCode(1),
                "m_selected");
}

TEST_F(CtlTextBtnTest, SelectableTextDecodesOnceAndReadsEmptyBeforeTheDecode) {
    m_dataNote = CTL_TEXTSEL_NOTIFY_DECODED;
    const FrameId item = Make(CtlTextSelectableProc, 0);
    TArray<char16_t> text;
    auto read = [&] {
        CtlTextSelectableGetText(item, &text);
        return std::u16string(text.Ptr());
    };
    FrameSendMsg(item, CTL_TEXTSEL_MSG_SET_CODED_TEXT, const_cast<char16_t *>(m_coded.c_str()), nullptr);
    EXPECT_EQ(read(), u"");
    Decoded(item, 3, u"Hello");
    EXPECT_EQ(read(), u"Hello");
    // The value handed to Decoded comes back as the notification's data.
    EXPECT_EQ(TakeNotes(), Notes{"9=3"});
    // The same coded text again changes nothing (a new decode would empty it until it arrives).
    FrameSendMsg(item, CTL_TEXTSEL_MSG_SET_CODED_TEXT, const_cast<char16_t *>(m_coded.c_str()), nullptr);
    EXPECT_EQ(read(), u"Hello");
    // A literal text notifies no decode; null clears.
    FrameSendMsg(item, CTL_TEXTSEL_MSG_SET_TEXT, const_cast<char16_t *>(u"Lit"), nullptr);
    EXPECT_EQ(read(), u"Lit");
    FrameSendMsg(item, CTL_TEXTSEL_MSG_SET_TEXT, nullptr, nullptr);
    EXPECT_EQ(read(), u"");
    EXPECT_EQ(TakeNotes(), Notes{});
}

TEST_F(CtlTextBtnTest, SelectableTextHighlightsAndNumberColumn) {
    const FrameId item = Make(CtlTextSelectableProc, 0);
    FrameSendMsg(item, CTL_TEXTSEL_MSG_SET_TEXT, const_cast<char16_t *>(u"Beta"), nullptr);
    CtlTextSelectableSetNumber(item, 12, 30);
    CtlTextSelNumber number = {};
    FrameSendMsg(item, CTL_TEXTSEL_MSG_GET_NUMBER, nullptr, &number);
    EXPECT_EQ(number.number, 12);
    EXPECT_EQ(number.width, 30);
    const std::string id = std::to_string(item);
    // Finds the item's quad on layer 0 in the scene dump and returns the ten characters after
    // "color=", such as 0xff404040, or "none" without a quad. The tick comes first so that the
    // dump shows the latest state.
    auto highlight = [&]() -> std::string {
        Tick(16);
        const std::string dump = FrameSceneDump();
        const size_t at = dump.find(id + " 0 quad");
        return at == std::string::npos ? "none" : dump.substr(dump.find("color=", at) + 6, 10);
    };
    EXPECT_EQ(highlight(), "none");
    MoveTo(150, 110);
    EXPECT_EQ(highlight(), "0xff404040");
    FrameSendMsg(item, CTL_FRAMELIST_ITEM_MSG_SELECT, nullptr, nullptr);
    EXPECT_EQ(highlight(), "0xff969696");
    MoveTo(900, 390);
    EXPECT_EQ(highlight(), "0xff808080");
    // The number in its column, then the text.
    const std::string dump = FrameSceneDump();
    EXPECT_NE(dump.find(" 12\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find(" Beta\n"), std::string::npos) << dump;
    EXPECT_LT(dump.find(" 12\n"), dump.find(" Beta\n"));
}

TEST(CtlTextSelectableCompare, OrdersTextsWithNumbers) {
    struct Case {
        const char16_t *a, *b;
        int want;
    };
    // Numbers count by value once the texts around them agree: "item2" precedes "item10" because 2
    // < 10, and in "n1-2" against "n1-10" the first numbers tie and the second pair decides. In
    // "a10b" against "a9c" the b and c decide although 10 > 9.
    const Case cases[] = {
        {u"item2", u"item10", -1},
        {u"item10", u"item10", 0},
        {u"item10", u"item2", 1},
        {u"x010", u"x8", 0},             // octal 10 is 8
        {u"x0x10", u"x16", 0},           // hexadecimal
        {u"x0X1f", u"x31", 0},
        {u"a10b", u"a9c", -1},           // the texts after the numbers decide first
        {u"", u"a", -1},
        {u"a", u"", 1},
        {u"", u"", 0},
        {u"A", u"a", -1},                // no case folding
        {u"v99999999999", u"v4294967295", 0},  // saturates
        {u"v99999999999", u"v4294967294", 1},
        {u"n1-2", u"n1-10", -1},
        {u"n2-1", u"n10-1", -1},
        {u"\uFFFF", u"z", 1},            // units compare unsigned
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(CtlTextSelectableCompare(cases[i].a, cases[i].b), cases[i].want) << "case " << i;
}

}  // namespace

}  // namespace CtlTextBtnTestNs
