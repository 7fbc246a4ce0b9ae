// The account-creation wizard against the loopback realm (Tools/TestServer): the request its
// "Create" button sends comes back as the result the wizard shows, for a new account and for one
// the realm refuses.
#include <gtest/gtest.h>

#include <string.h>

#include "Base/Event/EvtApi.h"
#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Account/ActCreate.h"
#include "Client/Ui/UiScreen.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Frame/FrameHandlers.h"
#include "Tests/Client/Net/Cli/VcPeerFixture.h"
#include "Tests/FrameTestHost.h"

namespace ActCreatePeerTestNs {
namespace {

// Drives the account-creation wizard with real replies from a test realm. The fixture connects
// first and swaps in a test e-mail page, which hands out s_entered when the wizard asks for its
// record. Create clicks through the wizard, lets the request travel to the realm, waits for the
// posted result and feeds it to the frames as an event. The entries must be in s_entered before
// the "Create" button is clicked, and the swapped screen table must be installed before a wizard
// is made.
ActEmailRecord s_entered;
// Copies the record only if the caller supplied a buffer, and passes the message on to the default
// handler in either case.
int EmailPageProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    if (hdr->msgId == ACT_MSG_GET_EMAIL_RECORD && msgData)
        memcpy(msgData, &s_entered, sizeof(s_entered));
    return FrameDefProc(hdr, msgData, result);
}

class ActCreatePeer : public vc_peer::VcAuthPeer {
protected:
    void SetUp() override {
        VcAuthPeer::SetUp();
        m_frames.Start();
        // Keeps a copy of the whole table, so TearDown can restore it after only two entries were
        // replaced.
        m_screens = *UiScreenTableGet();
        UiScreenTable table = m_screens;
        table.actEmailPageProc = EmailPageProc;
        table.dlgNetCancelProc = FrameTestProc;
        UiScreenTableSet(&table);
        m_parent = FrameCreate(0, 0, 0, FrameTestProc, nullptr, nullptr);
        Start(m_authPort);
        // Holds the test back until the realm has greeted the client, so no request is made before
        // the connection stands.
        WaitFor(VC_MSG_WELCOME);
    }
    void TearDown() override {
        // The frames stop while the test pages are still in the table, and the typed password is
        // wiped afterwards.
        m_frames.Stop();
        UiScreenTableSet(&m_screens);
        memset(&s_entered, 0, sizeof(s_entered));
        VcAuthPeer::TearDown();
    }
    // The player's way to "Create" with the entries, then the realm's answer handed to the wizard.
    FrameId Create(const char16_t *email) {
        const FrameId wizard = FrameCreate(m_parent, 0, 1, ActCreateProc, nullptr, nullptr);
        FrameNotify(FrameGetChild(FrameGetChild(wizard, ACT_CREATE_CHILD_LOGIN), ACT_LOGIN_CHILD_CREATE),
                    CTL_TEXTBTN_NOTIFY_CLICK, nullptr, nullptr);
        FrameNotify(FrameGetChild(wizard, ACT_CREATE_CHILD_NEXT), CTL_TEXTBTN_NOTIFY_CLICK, nullptr, nullptr);
        // The complete notice is what enables "Create"; the page sends it here before any entry is
        // filled in, since the record is fetched later.
        FrameNotify(FrameGetChild(wizard, ACT_CREATE_CHILD_EMAIL), ACT_EMAIL_NOTIFY_COMPLETE, nullptr, nullptr);
        StrCopy(s_entered.email, email, ACT_EMAIL_CHARS);
        StrCopy(s_entered.password, u"Sentinel-Pw-5150", ACT_PASSWORD_CHARS);
        FrameNotify(FrameGetChild(wizard, ACT_CREATE_CHILD_CREATE), CTL_TEXTBTN_NOTIFY_CLICK, nullptr, nullptr);
        // Pushes the queued request out now; the wait below would otherwise depend on a later
        // flush.
        VcFlushMessages(0);
        vc_peer::Posted result = WaitFor(VC_MSG_CREATE_ACCOUNT);
        // The event's payload is an EventMessage followed directly by the result's bytes. The head
        // counts only those bytes, while the event header counts both: a 4-byte result gives 4 and
        // sizeof(EventMessage) + 4.
        std::vector<u8> payload(sizeof(EventMessage));
        const EventMessage head = {VC_MSG_CREATE_ACCOUNT, nullptr, u32(result.data.size())};
        memcpy(payload.data(), &head, sizeof(head));
        payload.insert(payload.end(), result.data.begin(), result.data.end());
        const EventHdr hdr = {EVENT_FLAG_LIVE, EVENT_MESSAGE, u32(payload.size()), nullptr, nullptr};
        FrameInputEventHandler(&hdr, payload.data());
        return wizard;
    }

    FrameTestSystem m_frames;
    UiScreenTable m_screens{};
    FrameId m_parent = 0;
};

TEST_F(ActCreatePeer, TheRealmsAnswerReachesTheWizard) {
    const FrameId created = Create(u"fresh@example.invalid");
    EXPECT_TRUE(FrameGetChild(created, ACT_CREATE_CHILD_CREATED));
    EXPECT_FALSE(FrameGetChild(created, ACT_CREATE_CHILD_NET_CANCEL));
    // The same e-mail again: refused, shown in the error box.
    const FrameId refused = Create(u"Fresh@Example.invalid");
    EXPECT_TRUE(FrameGetChild(refused, ACT_CREATE_CHILD_ERROR));
    EXPECT_FALSE(FrameGetChild(refused, ACT_CREATE_CHILD_CREATED));
    // The button stays disabled as long as the error box waits for its acknowledgement.
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(refused, ACT_CREATE_CHILD_CREATE)));
    EXPECT_TRUE(TraceHas("auth 0x39", 2));
    // Looks for a part of the typed password, which must not turn up readable in the trace.
    EXPECT_EQ(Trace().find("Sentinel"), std::string::npos);
}

}  // namespace
}  // namespace ActCreatePeerTestNs
