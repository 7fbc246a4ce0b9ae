// The account-edit wizard: which children and title each state shows, where the choice buttons
// and the password reset page's notifications lead, the three requests with their replies, and
// the web addresses it opens (through the URL sink, as the root frame opens them).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "Base/Rtl/Str.h"
#include "Base/Services/Url.h"
#include "Client/Net/Cli/VcAccount.h"
#include "Client/Net/Cli/VcNet.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/Net/Cli/VcTrans.h"
#include "Client/Ui/Account/ActCrAddress.h"
#include "Client/Ui/Account/ActEdContent.h"
#include "Client/Ui/Account/ActEdit.h"
#include "Client/Ui/Shared/UiArt.h"
#include "Client/Ui/Shared/ShellUiMsg.h"
#include "Client/Ui/UiError.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Text/TextCoded.h"
#include "Tests/Client/Ui/Account/ActLoginHost.h"

namespace ActEditTestNs {
namespace {

// Drives the account-edit wizard through its states and checks the children shown, the page order,
// the requests and the addresses opened. The fixture supplies test pages, a root frame that opens
// addresses, a file that collects them and CapturePost, which fills this list. Tests set a state
// directly or notify as a child page would, then read State, Notes and Opened. For a request the
// page first reports itself complete and gets AnswerPasswords or AnswerEmail added to supply the
// values; Reply then plays the server.
std::vector<std::pair<u32, u32>> s_posted;   // {client message, its error}
BOOL CapturePost(u32 msgId, const void *data, u32 bytes) {
    // A message shorter than four bytes carries no error and is recorded with ~0u, which matches
    // none of the codes the tests expect.
    u32 error = ~0u;
    if (bytes >= 4)
        memcpy(&error, data, 4);
    s_posted.push_back({msgId, error});
    return TRUE;
}

// Stands for the root frame, which opens the addresses the screens ask for.
int RootOpensUrls(const FrameMsgHdr *hdr, void *msgData, void *result) {
    if (hdr->msgId == UI_MSG_OPEN_URL) {
        UrlOpenText(static_cast<const UiUrlMsg *>(msgData)->url);
        return 1;
    }
    return FrameDefProc(hdr, msgData, result);
}

// What the pages answer to message 70: an added class over the web page, as a filled-in page would.
ActEditPasswordRecord s_passwords;
// Both records are shared by the tests: SetUp zeroes them, and a test fills in what its page
// should answer before it clicks.
ActEmailRecord s_email;
int AnswerPasswords(const FrameMsgHdr *hdr, void *msgData, void *result) {
    // Copies the whole record out, so msgData must have room for one. A request with a null buffer
    // is passed on.
    if (hdr->msgId == ACT_EDIT_PAGE_MSG_GET && msgData) {
        memcpy(msgData, &s_passwords, sizeof(s_passwords));
        return 0;
    }
    return FrameDefProc(hdr, msgData, result);
}
// Serves the e-mail page and the password reset page alike, since both are asked for an
// ActEmailRecord here.
int AnswerEmail(const FrameMsgHdr *hdr, void *msgData, void *result) {
    if (hdr->msgId == ACT_EDIT_PAGE_MSG_GET && msgData) {
        memcpy(msgData, &s_email, sizeof(s_email));
        return 0;
    }
    return FrameDefProc(hdr, msgData, result);
}

class ActEditTest : public ActLoginHost {
protected:
    void SetUp() override {
        ActLoginHost::SetUp();
        VcSetPostProcForTest(CapturePost);
        s_posted.clear();
        // Must come before Open, as the wizard made there takes its address and content pages from
        // here.
        ActEditSetPagesForTest(FrameTestProc, FrameTestProc);
        m_sink = m_dir.File("opened.txt");
        setenv("VY_URL_SINK", m_sink.c_str(), 1);
        // The wizard asks for an address by message; this frame without a parent has to exist and
        // be subscribed to the message for the request to get through.
        FrameRegisterMsg(FrameCreate(0, 0, 0, RootOpensUrls, nullptr, nullptr), UI_MSG_OPEN_URL);
        FrameRegisterMsg(m_parent, FRAME_MSG_NOTIFY);
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *) {
            const auto *n = static_cast<const FrameMsgNotify *>(data);
            if (hdr->frameId == m_parent && hdr->msgId == FRAME_MSG_NOTIFY && n->notifyId >= FRAME_NOTIFY_EX)
                m_notes.push_back(n->notifyId);
            return 0;
        };
        memset(&s_passwords, 0, sizeof(s_passwords));
        memset(&s_email, 0, sizeof(s_email));
        Open(0);
    }
    void TearDown() override {
        // The hook captures this fixture, so it goes first. Frames are destroyed while the test
        // pages and CapturePost are still in place, and the queued requests after them, so
        // anything posted on the way still ends in s_posted.
        FrameTestReact() = nullptr;
        FrameShutdown();
        VcTransDestroyAll();
        VcSetPostProcForTest(nullptr);
        ActEditSetPagesForTest(nullptr, nullptr);
        unsetenv("VY_URL_SINK");
        ActLoginHost::TearDown();
    }
    // A fresh wizard with these frame styles.
    void Open(u32 styles) {
        // The wizard uses child id 2 of m_parent, so the old one goes before a new one is made. A
        // test may have lost it already, hence the validity check.
        if (m_wizard && FrameIsValid(m_wizard))
            FrameDestroy(m_wizard);
        m_wizard = FrameCreate(m_parent, styles, 2, ActEditProc, nullptr, nullptr);
        ASSERT_TRUE(m_wizard);
        m_notes.clear();
    }
    FrameId Child(u32 code) const { return FrameGetChild(m_wizard, code); }
    // A child that does not exist counts as not shown, and in Enabled as not enabled.
    bool Shown(u32 code) const { return Child(code) && FrameIsShown(Child(code)); }
    bool Enabled(u32 code) const { return Child(code) && FrameIsEnabled(Child(code)); }
    ActEditStateForTest State() const {
        ActEditStateForTest s = {};
        EXPECT_TRUE(ActEditGetStateForTest(m_wizard, &s));
        return s;
    }
    // Returns the coded text, which is compared with TextEncodeId, so the check does not depend on
    // the language's wording.
    std::u16string Title() const {
        TArray<char16_t> text;
        CtlTextGetCodedText(Child(ACT_EDIT_CHILD_TITLE), &text);
        return text.Ptr();
    }
    // The child has to exist, though it may be hidden or disabled: some tests notify from such a
    // child on purpose.
    void Notify(u32 code, u32 notifyId, void *data = nullptr) {
        ASSERT_TRUE(Child(code)) << code;
        FrameNotify(Child(code), notifyId, data, nullptr);
    }
    void Click(u32 code) { Notify(code, CTL_BTN_NOTIFY_CLICK); }
    // Removes the file after reading, so a call returns the addresses opened since the one before.
    std::string Opened() {
        std::string s = TestReadFile(m_sink);
        remove(m_sink.c_str());
        return s;
    }
    // The newline is the one the sink file holds after an address, so the result compares directly
    // with Opened.
    static std::string Url(unsigned id) {
        char url[256];
        UrlGetDefault(id, sizeof(url), url);
        return std::string(url) + "\n";
    }
    // A reply as the network layer hands it to the subscribed frames: the error, then the
    // addresses a reply of its kind carries.
    void Reply(u32 msgId, u32 error) {
        // The sizes follow from the layout: 4 bytes of error plus a 128-byte address make 132, and
        // the change of e-mail adds a second address of 128 bytes from byte 132, which makes 260.
        std::vector<u8> payload(msgId == VC_MSG_CHANGE_EMAIL ? 260 : 132, 0);
        memcpy(payload.data(), &error, 4);
        const char16_t old[] = u"old@x.org", now[] = u"new@x.org";
        memcpy(payload.data() + 4, old, sizeof(old));
        if (msgId == VC_MSG_CHANGE_EMAIL)
            memcpy(payload.data() + 132, now, sizeof(now));
        FrameMsgInputEvent event = {msgId, nullptr, u32(payload.size()), payload.data()};
        FrameDispatch(FrameIdGetObject(m_wizard), FRAME_MSG_INPUT_EVENT, &event, nullptr);
    }
    std::vector<u32> Notes() { return std::exchange(m_notes, {}); }

    FrameId m_wizard = 0;
    std::string m_sink;
    std::vector<u32> m_notes;
};

TEST_F(ActEditTest, EachStateShowsItsRowsAndTitle) {
    // States run from 0 to 23; choices are the variants of the choice page, 15 and 17 to 21. State
    // 16 is a content page and so not among them.
    const std::vector<u32> all = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23};
    const std::vector<u32> choices = {15, 17, 18, 19, 20, 21};
    const struct {
        u32 code;
        std::vector<u32> states;
    } rows[] = {
        {ACT_EDIT_CHILD_WEB, {4, 5, 6, 7, 8, 9, 10}},
        {ACT_EDIT_CHILD_ADDRESS, {2}},
        {ACT_EDIT_CHILD_BOTTOM_BAR, all},
        {ACT_EDIT_CHILD_CHANGE, {2, 3, 11}},
        {ACT_EDIT_CHILD_NEXT, {1, 14, 15, 17, 18, 19, 20, 21}},
        {ACT_EDIT_CHILD_RESET, {13}},
        {ACT_EDIT_CHILD_TITLE, all},
        {ACT_EDIT_CHILD_EMAIL, {11}},
        {ACT_EDIT_CHILD_PASSWORD, {3}},
        {ACT_EDIT_CHILD_PASSWORD_RESET, {13, 14}},
        {ACT_EDIT_CHILD_TYPE_EXPLAIN, choices},
        {ACT_EDIT_CHILD_TYPE_ACCOUNT_NAME, {15, 17}},
        {ACT_EDIT_CHILD_TYPE_KEYS, choices},
        {ACT_EDIT_CHILD_TYPE_PASSWORD, choices},
        {ACT_EDIT_CHILD_TYPE_ADDRESS, choices},
        {ACT_EDIT_CHILD_PORTAL_EXPLAIN, choices},
        {ACT_EDIT_CHILD_CONTENT, {16, 22, 23}},
    };
    // Indexed by state. State 5 has title 148 like state 11, while its web neighbours 4 and 6 have
    // 80.
    const u32 titles[ACT_EDIT_STATES] = {100298, 100298, 147, 146, 80, 148, 80, 80, 80, 80, 80, 148,
                                         100298, 339, 339, 149, 47370, 149, 151, 150, 152, 153, 154, 154};
    for (u32 state : all) {
        SCOPED_TRACE(state);
        ActEditSetStateForTest(m_wizard, state);
        EXPECT_EQ(State().state, state);
        for (const auto &row : rows) {
            // Compares both ways, so a child shown in a state it is not listed for fails too. In
            // states 0 and 12, for example, just the bottom bar and the title may show out of
            // these rows.
            const bool listed = std::find(row.states.begin(), row.states.end(), state) != row.states.end();
            EXPECT_EQ(Shown(row.code), listed) << "child " << row.code;
        }
        EXPECT_EQ(Title(), TextEncodeId(titles[state]));
        // The pages with the focus flag take it as they show.
        for (u32 page : {ACT_EDIT_CHILD_ADDRESS, ACT_EDIT_CHILD_EMAIL, ACT_EDIT_CHILD_PASSWORD,
                         ACT_EDIT_CHILD_PASSWORD_RESET})
            if (Shown(page)) {
                EXPECT_TRUE(FrameIsAncestor(Child(page), FrameGetFocus())) << "page " << page;
            }
    }
    // The rows of pages on the panel art.
    for (u32 page : {ACT_EDIT_CHILD_WEB, ACT_EDIT_CHILD_ADDRESS, ACT_EDIT_CHILD_EMAIL, ACT_EDIT_CHILD_CONTENT,
                     ACT_EDIT_CHILD_TYPE_EXPLAIN})
        EXPECT_TRUE(FrameHasClass(Child(page), UiArtPanelProc)) << page;
}

// Without test pages the wizard shows the account screens' own address and content pages.
TEST_F(ActEditTest, TheAddressAndContentRowsAreTheRealPages) {
    // Null brings back the built-in pages. The wizard made in SetUp already has the test pages, so
    // a new one is opened.
    ActEditSetPagesForTest(nullptr, nullptr);
    Open(0);
    for (const auto &[state, code, proc] : {std::tuple{2u, u32(ACT_EDIT_CHILD_ADDRESS), FrameProc(ActCrAddressProc)},
                                            std::tuple{16u, u32(ACT_EDIT_CHILD_CONTENT), FrameProc(ActEdContentProc)}}) {
        SCOPED_TRACE(state);
        ActEditSetStateForTest(m_wizard, state);
        ASSERT_TRUE(Shown(code));
        EXPECT_TRUE(FrameHasClass(Child(code), proc));
    }
}

TEST_F(ActEditTest, StartsOnTheChoiceOrOnThePageItsStylesAskFor) {
    const struct {
        u32 styles, state;
        u32 page;
    } cases[] = {
        {0, ACT_EDIT_STATE_CHOICE, ACT_EDIT_CHILD_TYPE_PASSWORD},
        {ACT_EDIT_STYLE_RESET, ACT_EDIT_STATE_RESET_BUTTON, ACT_EDIT_CHILD_PASSWORD_RESET},
        {ACT_EDIT_STYLE_DETAILS, ACT_EDIT_STATE_DETAILS_CONTENT, ACT_EDIT_CHILD_CONTENT},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.styles);
        Open(c.styles);
        EXPECT_EQ(State().state, c.state);
        // -1 means that no next page is chosen yet.
        EXPECT_EQ(State().next, -1);
        EXPECT_TRUE(Shown(c.page));
    }
}

// The same button leads to different pages depending on the choice state: the password button goes
// to 3 from 15 and 21, to 7 from 18, to 6 from 19 and to 9 from 20.
TEST_F(ActEditTest, ChoiceButtonsSayWhereNextLeads) {
    const struct {
        u32 state, button;
        int next;
        int nextOfContent;   // after following "BtnNext" to the content page (22)
    } cases[] = {
        {15, ACT_EDIT_CHILD_TYPE_ACCOUNT_NAME, 11, 0},
        {17, ACT_EDIT_CHILD_TYPE_ACCOUNT_NAME, 5, 0},
        {15, ACT_EDIT_CHILD_TYPE_PASSWORD, 3, 0},
        {18, ACT_EDIT_CHILD_TYPE_PASSWORD, 7, 0},
        {19, ACT_EDIT_CHILD_TYPE_PASSWORD, 6, 0},
        {20, ACT_EDIT_CHILD_TYPE_PASSWORD, 9, 0},
        {21, ACT_EDIT_CHILD_TYPE_PASSWORD, 3, 0},
        {15, ACT_EDIT_CHILD_TYPE_ADDRESS, 2, 0},
        {18, ACT_EDIT_CHILD_TYPE_ADDRESS, 7, 0},
        {19, ACT_EDIT_CHILD_TYPE_ADDRESS, 6, 0},
        {20, ACT_EDIT_CHILD_TYPE_ADDRESS, 8, 0},
        {21, ACT_EDIT_CHILD_TYPE_ADDRESS, 10, 0},
        {15, ACT_EDIT_CHILD_TYPE_KEYS, 22, -1},
        {18, ACT_EDIT_CHILD_TYPE_KEYS, 22, 7},
        {19, ACT_EDIT_CHILD_TYPE_KEYS, 22, 6},
        {20, ACT_EDIT_CHILD_TYPE_KEYS, 22, 8},
    };
    const std::string account = Url(ACT_EDIT_URL_ACCOUNT);
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.state) + " " + std::to_string(c.button));
        Open(0);
        ActEditSetStateForTest(m_wizard, c.state);
        // Setting the state chooses nothing, so "Next" stays off until a choice button is clicked.
        EXPECT_FALSE(Enabled(ACT_EDIT_CHILD_NEXT));
        Click(c.button);
        EXPECT_EQ(State().next, c.next);
        EXPECT_TRUE(Enabled(ACT_EDIT_CHILD_NEXT));
        Click(ACT_EDIT_CHILD_NEXT);
        if (c.next <= 11) {
            // Pages 2..11 live on the web: the account page opens and the wizard stays.
            EXPECT_EQ(Opened(), account);
            EXPECT_EQ(State().state, c.state);
        } else {
            EXPECT_EQ(Opened(), "");
            // Traced for state 18 and the keys button: next is 22, so the wizard moves to 22,
            // remembers 18 as prev and takes 7 as the page after it. From state 15 nothing
            // follows, so next is -1.
            EXPECT_EQ(State().state, u32(c.next));
            EXPECT_EQ(State().prev, int(c.state));
            EXPECT_EQ(State().next, c.nextOfContent);
            EXPECT_TRUE(Shown(ACT_EDIT_CHILD_CONTENT));
        }
    }
}

TEST_F(ActEditTest, ResetPageNotificationsMoveBetweenItsTwoStates) {
    Open(ACT_EDIT_STYLE_RESET);
    EXPECT_FALSE(Enabled(ACT_EDIT_CHILD_RESET));
    // Complete and incomplete belong to state 13, the web codes to state 14. The steps run on one
    // wizard without reopening it, so each starts from the state its predecessor left. 24 lies
    // just past the last state, 23, and marks a filled-in page rather than a page to go to.
    const struct {
        u32 code, state;
        int next;
    } steps[] = {
        {ACT_EDIT_RESET_NOTIFY_COMPLETE, 13, 24},
        {ACT_EDIT_RESET_NOTIFY_INCOMPLETE, 13, -1},
        {ACT_EDIT_RESET_NOTIFY_WEB_4, 14, 4},
        {ACT_EDIT_RESET_NOTIFY_COMPLETE, 13, 24},   // back on 13 first
        {ACT_EDIT_RESET_NOTIFY_WEB_6, 14, 6},
        {ACT_EDIT_RESET_NOTIFY_WEB_7, 14, 7},
        {ACT_EDIT_RESET_NOTIFY_WEB_8, 14, 8},
        {ACT_EDIT_RESET_NOTIFY_INCOMPLETE, 13, -1},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.code);
        Notify(ACT_EDIT_CHILD_PASSWORD_RESET, s.code);
        EXPECT_EQ(State().state, s.state);
        EXPECT_EQ(State().next, s.next);
        // Back never leads out of the reset: each move took the other page's place.
        EXPECT_EQ(State().prev, -1);
        EXPECT_TRUE(Shown(ACT_EDIT_CHILD_PASSWORD_RESET));
        // On 13 the reset button follows next: on with 24, off with -1. On 14 "Next" is on, as a
        // web page is waiting.
        if (s.state == 13)
            EXPECT_EQ(Enabled(ACT_EDIT_CHILD_RESET), s.next != -1);
        else
            EXPECT_TRUE(Enabled(ACT_EDIT_CHILD_NEXT));
    }
    // On 14 with a web page next, "BtnNext" opens the account page.
    Notify(ACT_EDIT_CHILD_PASSWORD_RESET, ACT_EDIT_RESET_NOTIFY_WEB_4);
    Click(ACT_EDIT_CHILD_NEXT);
    EXPECT_EQ(Opened(), Url(ACT_EDIT_URL_ACCOUNT));
}

// Each request from its page: the values read, the wait, the cancel that ends it as cancelled,
// and what each reply leaves.
TEST_F(ActEditTest, RequestsWaitAndEachReplyEndsTheWaitItsOwnWay) {
    // One row per request: the state that shows its page, the button that sends it, the page
    // holding the values, the message of both request and reply, and the box shown while waiting.
    const struct {
        u32 state, button, page, msgId, wait;
    } requests[] = {
        {ACT_EDIT_STATE_PASSWORD, ACT_EDIT_CHILD_CHANGE, ACT_EDIT_CHILD_PASSWORD, VC_MSG_CHANGE_PASSWORD,
         ACT_EDIT_CHILD_WAIT_PASSWORD},
        {ACT_EDIT_STATE_EMAIL, ACT_EDIT_CHILD_CHANGE, ACT_EDIT_CHILD_EMAIL, VC_MSG_CHANGE_EMAIL,
         ACT_EDIT_CHILD_WAIT_EMAIL},
        {ACT_EDIT_STATE_RESET_BUTTON, ACT_EDIT_CHILD_RESET, ACT_EDIT_CHILD_PASSWORD_RESET, VC_MSG_PASSWORD_RESET,
         ACT_EDIT_CHILD_WAIT_RESET},
    };
    StrCopy(s_passwords.oldPassword, u"old secret", ACT_PASSWORD_CHARS);
    StrCopy(s_passwords.newPassword, u"new secret", ACT_PASSWORD_CHARS);
    StrCopy(s_email.email, u"new@x.org", ACT_EMAIL_CHARS);
    StrCopy(s_email.password, u"secret", ACT_PASSWORD_CHARS);
    StrCopy(VcAuthAccount()->email, u"old@x.org", 64);
    const struct {
        u32 error;
        u32 box;   // 0: none
    } replies[] = {{0, ACT_EDIT_CHILD_MESSAGE}, {1, 0}, {5, ACT_EDIT_CHILD_ERROR}};
    for (const auto &r : requests) {
        for (const auto &reply : replies) {
            SCOPED_TRACE(std::to_string(r.msgId) + " error " + std::to_string(reply.error));
            // Without a connection requests stay queued: each case starts on an empty queue.
            VcTransDestroyAll();
            Open(0);
            ActEditSetStateForTest(m_wizard, r.state);
            // The reset page reports completion with a code of its own.
            const u32 completeCode =
                r.page == ACT_EDIT_CHILD_PASSWORD_RESET ? ACT_EDIT_RESET_NOTIFY_COMPLETE : ACT_EDIT_PAGE_NOTIFY_COMPLETE;
            ASSERT_FALSE(Enabled(r.button));
            Notify(r.page, completeCode);
            ASSERT_TRUE(Enabled(r.button));
            // Has to be in place before the click, which makes the wizard ask the page for its
            // values.
            FrameAddClass(Child(r.page), r.page == ACT_EDIT_CHILD_PASSWORD ? AnswerPasswords : AnswerEmail, 0);

            const unsigned before = VcTransGetCount();
            Click(r.button);
            EXPECT_EQ(VcTransGetCount(), before + 1);
            ASSERT_TRUE(Child(r.wait));
            EXPECT_FALSE(Enabled(r.button));
            // The title is disabled along with the wizard, which makes it a probe for the whole
            // frame.
            EXPECT_FALSE(Enabled(ACT_EDIT_CHILD_TITLE));
            // A second click while waiting sends nothing more.
            Click(r.button);
            EXPECT_EQ(VcTransGetCount(), before + 1);

            if (reply.error == 1) {
                // Cancelled from the wait box: the request ends as cancelled, of its own kind.
                s_posted.clear();
                // The list was emptied just before, so entry 0 is what the cancel posts: the
                // request's own message with error 1. The wait box itself stays until that reply
                // is dispatched below.
                Notify(r.wait, DLG_MSG_NOTIFY_CANCEL);
                ASSERT_FALSE(s_posted.empty());
                EXPECT_EQ(s_posted[0], (std::pair<u32, u32>{r.msgId, 1}));
            }
            // A reply of another request is not this one's.
            Reply(VC_MSG_EMAIL_VALIDATION, 0);
            EXPECT_TRUE(Child(r.wait));

            Reply(r.msgId, reply.error);
            EXPECT_FALSE(Child(r.wait));
            // A box other than the expected one must not be open; for error 1 that rules out both.
            EXPECT_FALSE(Child(ACT_EDIT_CHILD_MESSAGE) && reply.box != ACT_EDIT_CHILD_MESSAGE);
            EXPECT_FALSE(Child(ACT_EDIT_CHILD_ERROR) && reply.box != ACT_EDIT_CHILD_ERROR);
            if (reply.box) {
                ASSERT_TRUE(Child(reply.box));
            }
            // Enabled again unless an error box is open.
            EXPECT_EQ(Enabled(ACT_EDIT_CHILD_TITLE), reply.box != ACT_EDIT_CHILD_ERROR);
            // Drops what came before, so the checks below see just what closing the box causes.
            Notes();
            if (reply.box == ACT_EDIT_CHILD_MESSAGE) {
                // Closing the message closes the wizard.
                Notify(ACT_EDIT_CHILD_MESSAGE, UI_ERROR_NOTIFY_OK);
                EXPECT_EQ(Notes(), std::vector<u32>{ACT_EDIT_NOTIFY_CLOSED});
            } else if (reply.box == ACT_EDIT_CHILD_ERROR) {
                // Closing the error enables the wizard with the entries to confirm again.
                Notify(ACT_EDIT_CHILD_ERROR, UI_ERROR_NOTIFY_OK);
                EXPECT_FALSE(Child(ACT_EDIT_CHILD_ERROR));
                EXPECT_TRUE(Enabled(ACT_EDIT_CHILD_TITLE));
                // After an error the page has to report completion again before its button works.
                // After a cancel the button is on at once.
                EXPECT_EQ(State().next, -1);
                EXPECT_FALSE(Enabled(r.button));
                EXPECT_TRUE(Notes().empty());
            } else {
                EXPECT_TRUE(Enabled(r.button));
                EXPECT_TRUE(Notes().empty());
            }
        }
    }
}

TEST_F(ActEditTest, ResetDoneOnTheWebOpensTheAccountPage) {
    Open(ACT_EDIT_STYLE_RESET);
    StrCopy(s_email.email, u"ann@x.org", ACT_EMAIL_CHARS);
    Notify(ACT_EDIT_CHILD_PASSWORD_RESET, ACT_EDIT_RESET_NOTIFY_COMPLETE);
    FrameAddClass(Child(ACT_EDIT_CHILD_PASSWORD_RESET), AnswerEmail, 0);
    Click(ACT_EDIT_CHILD_RESET);
    ASSERT_TRUE(Child(ACT_EDIT_CHILD_WAIT_RESET));
    // Error 84 is treated as neither success nor failure: no box opens, the wizard goes to the
    // reset state with web page 10 as next, and the account page is opened without a click on
    // "Next".
    Reply(VC_MSG_PASSWORD_RESET, 84);
    EXPECT_EQ(State().state, u32(ACT_EDIT_STATE_RESET));
    EXPECT_EQ(State().next, 10);
    EXPECT_EQ(Opened(), Url(ACT_EDIT_URL_ACCOUNT));
    EXPECT_FALSE(Child(ACT_EDIT_CHILD_ERROR));
    EXPECT_FALSE(Child(ACT_EDIT_CHILD_MESSAGE));
    EXPECT_TRUE(Enabled(ACT_EDIT_CHILD_NEXT));
}

TEST_F(ActEditTest, PagesAskTheWizardToCloseOrToOpenTheWeb) {
    // The web page's link closes the wizard; its question is answered with the state.
    ActEditSetStateForTest(m_wizard, 4);
    EXPECT_EQ(FrameSendMsg(m_wizard, ACT_EDIT_WEB_MSG_GET_ADDRESS, nullptr, nullptr), 4);
    FrameSendMsg(m_wizard, ACT_EDIT_WEB_MSG_OPEN, nullptr, nullptr);
    EXPECT_EQ(Notes(), std::vector<u32>{ACT_EDIT_NOTIFY_CLOSED});
    // The content page's store link: the "Game" frame opens the account page.
    ActEditSetStateForTest(m_wizard, ACT_EDIT_STATE_CONTENT);
    // Here the wizard passes the wish on to its parent instead of opening an address itself.
    Notify(ACT_EDIT_CHILD_CONTENT, ACT_EDIT_CONTENT_NOTIFY_WEB);
    EXPECT_EQ(Notes(), std::vector<u32>{ACT_EDIT_NOTIFY_WEB});
    // The portal explanation's link.
    ActEditSetStateForTest(m_wizard, ACT_EDIT_STATE_CHOICE);
    Notify(ACT_EDIT_CHILD_PORTAL_EXPLAIN, CTL_TEXTML_NOTIFY_ANCHOR_CLICK, reinterpret_cast<void *>(uintptr_t(1)));
    EXPECT_EQ(Opened(), Url(ACT_EDIT_URL_PORTAL));
}

TEST_F(ActEditTest, AHiddenPageHasNoSayOverTheShownOne) {
    // Passing through the password state and back to the choice leaves the password page existing
    // but hidden.
    ActEditSetStateForTest(m_wizard, ACT_EDIT_STATE_PASSWORD);
    ActEditSetStateForTest(m_wizard, ACT_EDIT_STATE_CHOICE);
    Notify(ACT_EDIT_CHILD_PASSWORD, ACT_EDIT_PAGE_NOTIFY_COMPLETE);
    EXPECT_EQ(State().next, -1);
    EXPECT_FALSE(Enabled(ACT_EDIT_CHILD_NEXT));
    // A complete page's next is the complete mark, which is no page: "Next" stays where it is.
    ActEditSetStateForTest(m_wizard, ACT_EDIT_STATE_ADDRESS);
    Notify(ACT_EDIT_CHILD_ADDRESS, ACT_EDIT_PAGE_NOTIFY_COMPLETE);
    // The change button goes by the mark, while "Next" finds no page under it and does nothing.
    EXPECT_EQ(State().next, int(ACT_EDIT_STATE_COMPLETE));
    EXPECT_TRUE(Enabled(ACT_EDIT_CHILD_CHANGE));
    Click(ACT_EDIT_CHILD_NEXT);
    EXPECT_EQ(State().state, u32(ACT_EDIT_STATE_ADDRESS));
    EXPECT_EQ(Opened(), "");
}

}  // namespace
}  // namespace ActEditTestNs
