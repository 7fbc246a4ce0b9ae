// The delete and rename dialogs under a plain parent that records their notifications: the
// delete button on the shared name confirmation, the renames' buttons, the paid rename's
// confirmation, and the replies the renames wait for.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Client/Net/Cli/VcRequest.h"
#include "Client/Ui/Char/UiChDialogs.h"
#include "Client/Ui/Shared/GmNameConfirm.h"
#include "Client/Ui/UiNameCreator.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Tests/Client/Ui/Account/ActLoginHost.h"

namespace ui_ch_dialogs_test {

// A notification as the parent heard it. The strings are copies, so a note can still be compared
// after the dialog that sent it is gone, and the defaulted equality lets a test match a whole
// vector in one go.
struct Note {
    u32 id;
    std::u16string name;      // delete: the name; rename: the old name
    std::u16string newName;
    bool operator==(const Note &) const = default;
};

class UiChDialogsTest : public ActLoginHost {
protected:
    void SetUp() override {
        ActLoginHost::SetUp();
        // Installed after the base set-up and answers 0 whatever comes. Created and destroyed
        // notifications pass the filter below, so a test that reads Notes() has to expect them,
        // while Answers() drops them.
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *) {
            const auto *n = static_cast<const FrameMsgNotify *>(data);
            if (hdr->frameId != m_parent || hdr->msgId != FRAME_MSG_NOTIFY)
                return 0;
            // Sizes and mouse notices are the framework's business.
            if (n->notifyId == FRAME_NOTIFY_RESIZE || n->notifyId == FRAME_NOTIFY_MOUSE)
                return 0;
            Note note = {n->notifyId, {}, {}};
            if (n->notifyId == UI_CH_DIALOG_NOTIFY_CONFIRMED && n->notifyData) {
                // The confirmed notification carries two shapes of data: a bare name from the
                // delete dialog, a UiChRenameNotice from the renames. Nothing in the message tells
                // them apart, so m_renaming has to match the dialog that is open.
                if (m_renaming) {
                    const auto *notice = static_cast<const UiChRenameNotice *>(n->notifyData);
                    note.name = notice->oldName;
                    note.newName = notice->newName;
                } else {
                    note.name = static_cast<const char16_t *>(n->notifyData);
                }
            }
            m_notes.push_back(note);
            // The note is stored first, so the answer is kept even though its sender dies inside
            // its own notification. The lower bound keeps the created notification from destroying
            // a dialog that is still opening.
            if (m_destroyOnNotify && n->notifyId >= FRAME_NOTIFY_EX)
                FrameDestroy(n->frameId);
            return 0;
        };
    }
    FrameId Open(FrameProc proc, const char16_t *name) {
        // Set before the frame exists, so the hook reads the data correctly from the first
        // notification on. Anything other than UiChDelete counts as a rename.
        m_renaming = proc != UiChDelete;
        m_dialog = FrameCreate(m_parent, 0x30, 9, proc, const_cast<char16_t *>(name), nullptr);
        return m_dialog;
    }
    FrameId Child(u32 code) const { return FrameGetChild(m_dialog, code); }
    // The text goes in before the change is announced, because the dialog judges the text on
    // hearing the notification; the other order would have it judge the previous text.
    static void Type(FrameId edit, const char16_t *text) {
        CtlEditSetText(edit, text);
        FrameNotify(edit, CTL_EDIT_NOTIFY_CHANGED, nullptr, nullptr);
    }
    static void Click(FrameId button) { FrameNotify(button, CTL_BTN_NOTIFY_CLICK, nullptr, nullptr); }
    bool Enabled(u32 code) const { return FrameIsEnabled(Child(code)); }
    // Takes the record and leaves it empty, so a call returns what came since the previous call
    // and a second call in a row returns nothing.
    std::vector<Note> Notes() { return std::exchange(m_notes, {}); }
    // The notifications 6 and 7 only.
    std::vector<Note> Answers() {
        // Reads through Notes(), so the notifications filtered out here are dropped from the
        // record too.
        std::vector<Note> out;
        for (const Note &n : Notes())
            if (n.id >= FRAME_NOTIFY_EX)
                out.push_back(n);
        return out;
    }
    // The rename's reply as the network layer posts it: {status, new name at 4, old name at 44}.
    void Reply(u32 msgId, u32 status, const char16_t *newName, const char16_t *oldName) {
        // 84 bytes are 4 for the status and two name fields of 20 units: 4 + 40 = 44, 44 + 40 =
        // 84. The names are copied without their terminator and the zero fill ends them, so a name
        // may have at most 19 units.
        std::vector<u8> payload(84, 0);
        memcpy(payload.data(), &status, 4);
        memcpy(payload.data() + 4, newName, 2 * std::char_traits<char16_t>::length(newName));
        memcpy(payload.data() + 44, oldName, 2 * std::char_traits<char16_t>::length(oldName));
        FrameMsgInputEvent event = {msgId, nullptr, u32(payload.size()), payload.data()};
        // Dispatched straight to the open dialog rather than through the event layer, so m_dialog
        // must still be valid here.
        FrameDispatch(FrameIdGetObject(m_dialog), FRAME_MSG_INPUT_EVENT, &event, nullptr);
    }
    static std::u16string Coded(FrameId frame) {
        TArray<char16_t> coded;
        CtlTextGetCodedText(frame, &coded);
        return coded.Count() ? std::u16string(coded.Ptr()) : std::u16string();
    }
    static std::u16string BoxText(FrameId box) {
        // The text sits several frames down: the box's child 0, its text child, which is a
        // scrolling view, and then that view's page, which answers the query.
        const FrameId view = FrameGetChild(FrameGetChild(box, 0), DLG_MSG_CHILD_TEXT);
        TArray<char16_t> text;
        FrameSendMsg(CtlViewGetPageFrame(view), CTL_TEXTML_MSG_GET_CODED_TEXT, nullptr, &text);
        return text.Count() ? std::u16string(text.Ptr()) : std::u16string();
    }

    // Keeps its id after the dialog has closed, which is what lets the tests ask FrameIsValid
    // about it. Open overwrites it, so Child() refers to the newest dialog.
    FrameId m_dialog = 0;
    bool m_renaming = false;
    // Makes the hook destroy the dialog from inside the dialog's own answer.
    bool m_destroyOnNotify = false;
    std::vector<Note> m_notes;
};

// ---- delete -------------------------------------------------------------------------------------------

TEST_F(UiChDialogsTest, TheDeleteButtonFollowsTheNormalisedText) {
    Open(UiChDelete, u"Ann Lee");
    EXPECT_EQ(Notes(), (std::vector<Note>{{FRAME_NOTIFY_CREATED, {}, {}}}));
    EXPECT_FALSE(Enabled(GM_NAME_CONFIRM_CHILD_OK));
    EXPECT_EQ(Coded(Child(GM_NAME_CONFIRM_CHILD_PROMPT)),
              std::u16string(TextEncode(469, TEXT_PARAM_LITERAL_1, u"Ann Lee", 0)));
    const struct {
        const char16_t *typed;
        bool enabled;
    } cases[] = {
        {u"Ann Lee", true},
        {u"  Ann \t  Lee ", true},   // blanks around and doubled inside
        {u"Ann Le", false},
        {u"AnnLee", false},
        {u"Ann Lee X", false},
        // The name rules capitalise every word, so letter case never keeps it disabled.
        {u"ann lee", true},
        {u"ANN LEE", true},
        {u"", false},
    };
    // The cases share one dialog, so the button has to go back to disabled as well as become
    // enabled. "  Ann \t  Lee " loses its outer blanks and folds the inner run to one space,
    // giving "Ann Lee"; "AnnLee" has no blank to fold and stays different.
    for (const auto &c : cases) {
        Type(Child(GM_NAME_CONFIRM_CHILD_EDIT), c.typed);
        EXPECT_EQ(Enabled(GM_NAME_CONFIRM_CHILD_OK), c.enabled) << std::string(c.typed, c.typed + StrLen(c.typed));
    }
}

TEST_F(UiChDialogsTest, DeleteReportsTheNameAndCancelReportsNothing) {
    Open(UiChDelete, u"Ann Lee");
    // Typed in lower case with stray blanks, yet the answer below must carry "Ann Lee", not the
    // raw text.
    Type(Child(GM_NAME_CONFIRM_CHILD_EDIT), u" ann  lee");
    Click(Child(GM_NAME_CONFIRM_CHILD_OK));
    EXPECT_FALSE(FrameIsValid(m_dialog));
    EXPECT_EQ(Answers(), (std::vector<Note>{{6, u"Ann Lee", {}}}));

    Open(UiChDelete, u"Ann Lee");
    Click(Child(GM_NAME_CONFIRM_CHILD_CANCEL));
    EXPECT_FALSE(FrameIsValid(m_dialog));
    // Read with Notes() to fix the order: the cancel is reported while the dialog still exists,
    // and the destruction follows.
    EXPECT_EQ(Notes(), (std::vector<Note>{{FRAME_NOTIFY_CREATED, {}, {}}, {7, {}, {}}, {FRAME_NOTIFY_DESTROYED, {}, {}}}));

    // A parent that ends the dialog itself while it hears the answer.
    m_destroyOnNotify = true;
    Open(UiChDelete, u"Ann Lee");
    Type(Child(GM_NAME_CONFIRM_CHILD_EDIT), u"Ann Lee");
    // The dialog's frame is gone by the time its notification returns, and there must still be
    // exactly one answer.
    Click(Child(GM_NAME_CONFIRM_CHILD_OK));
    EXPECT_FALSE(FrameIsValid(m_dialog));
    EXPECT_EQ(Answers(), (std::vector<Note>{{6, u"Ann Lee", {}}}));
}

// A bare confirmation dialog: its children come from the test.
int BareConfirmProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    // Measuring goes to the shared confirmation code and the rest to the default, so the size
    // comes from that code alone, with no children to add to it.
    if (hdr->msgId == FRAME_MSG_MEASURE) {
        GmNameConfirmDlgOnMeasure(hdr->frameId, static_cast<FrameMsgMeasure *>(msgData));
        return 0;
    }
    return FrameDefProc(hdr, msgData, result);
}

TEST_F(UiChDialogsTest, TheConfirmationMeasuresAtLeastTwoButtonsWide) {
    const FrameId dialog = FrameCreate(m_parent, 0, 9, BareConfirmProc, nullptr, nullptr);
    // Taken from the dialog itself, so the expected height follows the font in use; a line of 16
    // would give 32.
    const float line = FrameGetTextHeight(dialog);
    Coord2f size = {0, 0};
    const Coord2f room = {1000, 0};
    FrameMeasure(&size, dialog, &room);
    // Nothing narrower than the two buttons; a text line after the prompt and after the edit.
    EXPECT_FLOAT_EQ(size.x, 240.0f);
    EXPECT_FLOAT_EQ(size.y, 2 * line);

    Open(UiChDelete, u"Ann Lee");
    FrameMeasure(&size, m_dialog, &room);
    // With its real children the dialog may grow past the minimum, but it must not spread over the
    // 1000 units it is offered.
    EXPECT_GE(size.x, 240.0f);
    EXPECT_LE(size.x, 300.0f);
}

TEST_F(UiChDialogsTest, WithoutANameADialogIsFatal) {
    // The exit test runs Open in a child process, so a fatal exit there leaves this process able
    // to try the next dialog.
    for (FrameProc proc : {UiChDelete, UiChRename, UiChPaidRename})
        EXPECT_EXIT(Open(proc, nullptr), testing::ExitedWithCode(1), "msg.createParam");
}

// ---- renames ------------------------------------------------------------------------------------------

TEST_F(UiChDialogsTest, TheSameNameKeepsRenameDisabledAndTheReplyDecides) {
    Open(UiChRename, u"Ann Lee");
    // Child codes in this dialog: 4 is the name entry with its own edit inside, 1 confirms, 0
    // cancels and 2 is the box that waits for the reply.
    const FrameId entry = Child(4);
    ASSERT_NE(entry, 0u);
    const FrameId edit = FrameGetChild(entry, UI_NAME_CHILD_EDIT);
    EXPECT_FALSE(Enabled(1));
    EXPECT_TRUE(Enabled(0));
    Type(edit, u"Ann Lee");
    EXPECT_FALSE(Enabled(1));
    Type(edit, u"Ann");  // one word: not a valid name
    EXPECT_FALSE(Enabled(1));
    Type(edit, u"Bob Lee");
    ASSERT_TRUE(Enabled(1));

    // Cancelled through the network-cancel box: the dialog comes back as it was.
    Click(Child(1));
    EXPECT_FALSE(FrameIsEnabled(m_dialog));
    EXPECT_FALSE(FrameIsEnabled(entry));
    EXPECT_NE(Child(2), 0u);
    Reply(VC_MSG_RENAME_CHARACTER, 1, u"Bob Lee", u"Ann Lee");
    EXPECT_EQ(Child(2), 0u);
    EXPECT_TRUE(FrameIsEnabled(m_dialog));
    EXPECT_TRUE(FrameIsEnabled(entry));
    // The typed name survived the wait, so the button is usable again without another change to
    // the text.
    EXPECT_TRUE(Enabled(1));
    EXPECT_TRUE(Answers().empty());

    // Another rename's reply, or the other kind's, changes nothing here.
    Click(Child(1));
    {
        CTestLog log;
        // Both replies report success, so taking either one would close the dialog. The first has
        // the wrong old name; the second has the right names but is the paid kind. Both must leave
        // something in the log.
        Reply(VC_MSG_RENAME_CHARACTER, 0, u"Bob Lee", u"Cid Lee");
        Reply(VC_MSG_RENAME_PAID, 0, u"Bob Lee", u"Ann Lee");
        EXPECT_FALSE(log.Take().empty());
    }
    EXPECT_NE(Child(2), 0u);
    EXPECT_FALSE(FrameIsEnabled(m_dialog));

    Reply(VC_MSG_RENAME_CHARACTER, 0, u"Bob Lee", u"Ann Lee");
    EXPECT_FALSE(FrameIsValid(m_dialog));
    EXPECT_EQ(Answers(), (std::vector<Note>{{6, u"Ann Lee", u"Bob Lee"}}));
}

TEST_F(UiChDialogsTest, ThePaidRenameNeedsTheOldNameAgainAndAskesFirst) {
    Open(UiChPaidRename, u"Ann Lee");
    // The codes differ from the plain rename: 5 is the new name's entry, 4 the edit for the old
    // name, 11 and 12 the mark and text judging that edit, 13 the question and 3 the box of a
    // refusal.
    const FrameId edit = FrameGetChild(Child(5), UI_NAME_CHILD_EDIT);
    // A valid new name is not enough while the old name has not been typed again.
    Type(edit, u"Bob Lee");
    EXPECT_FALSE(Enabled(1));
    EXPECT_EQ(CtlImageListGetIndex(Child(11)), UI_NAME_IMAGE_FAILED);
    EXPECT_EQ(Coded(Child(12)), std::u16string(TextEncodeId(87735)));

    Type(Child(4), u"  ann   lee ");
    EXPECT_EQ(CtlImageListGetIndex(Child(11)), UI_NAME_IMAGE_PASSED);
    EXPECT_EQ(Coded(Child(12)), std::u16string(TextEncodeId(87736)));
    ASSERT_TRUE(Enabled(1));
    // The confirmed old name as the new one: still disabled.
    Type(edit, u"Ann Lee");
    EXPECT_FALSE(Enabled(1));
    Type(edit, u"Bob Lee");

    // Laid out as the screen would show it.
    const Coord2f pos = {100, 100}, size = {450, 500};
    FrameSetRectAnchored(m_dialog, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    Tick(16);

    // The question first: no changes nothing, yes sends.
    Click(Child(1));
    ASSERT_NE(Child(13), 0u);
    EXPECT_TRUE(FrameIsEnabled(m_dialog));
    // The answer is sent by hand and the test counts on the box staying, so the same child 13 can
    // be answered again with yes.
    FrameNotify(Child(13), DLG_MSG_NOTIFY_NO, nullptr, nullptr);
    EXPECT_EQ(Child(2), 0u);
    FrameNotify(Child(13), DLG_MSG_NOTIFY_YES, nullptr, nullptr);
    EXPECT_FALSE(FrameIsEnabled(m_dialog));
    EXPECT_NE(Child(2), 0u);

    // Refusals show their texts with the new name and leave the dialog to try again.
    for (u32 code : {25u, 29u, 31u, 232u, 235u}) {
        SCOPED_TRACE(code);
        Reply(VC_MSG_RENAME_PAID, code, u"Bob Lee", u"Ann Lee");
        EXPECT_TRUE(FrameIsEnabled(m_dialog));
        EXPECT_EQ(Child(2), 0u);
        const FrameId box = Child(3);
        ASSERT_NE(box, 0u);
        EXPECT_NE(BoxText(box).find(u"Bob Lee"), std::u16string::npos);
        // Removed so that the box found in the next round can only be the one the next refusal
        // opened.
        FrameDestroy(box);
        EXPECT_TRUE(Answers().empty());
        // Sends the request again, since a reply counts only while one is awaited. After the last
        // code this leaves the request open that the successful reply below answers.
        Click(Child(1));
        FrameNotify(Child(13), DLG_MSG_NOTIFY_YES, nullptr, nullptr);
    }
    Reply(VC_MSG_RENAME_PAID, 0, u"Bob Lee", u"Ann Lee");
    EXPECT_FALSE(FrameIsValid(m_dialog));
    EXPECT_EQ(Answers(), (std::vector<Note>{{6, u"Ann Lee", u"Bob Lee"}}));
}

TEST_F(UiChDialogsTest, CancelReportsSevenAndCloses) {
    for (FrameProc proc : {UiChRename, UiChPaidRename}) {
        Open(proc, u"Ann Lee");
        Click(Child(0));
        EXPECT_FALSE(FrameIsValid(m_dialog));
        // Taking the answers also clears them, so the second dialog starts with an empty record.
        EXPECT_EQ(Answers(), (std::vector<Note>{{7, {}, {}}}));
    }
}

}  // namespace ui_ch_dialogs_test
