// The login screen's roads through its follow-up dialogs: several game accounts lead through
// the chooser back to a sign-in the login dialog waits for; a matrix cell off the card ends in
// the general error's box (whose closing logs out).
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "Client/Const/Const.h"
#include "Client/Net/Cli/VcAuth.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/Net/Cli/VcPortal.h"
#include "Client/Ui/Account/ActDlgChooseAcct.h"
#include "Client/Ui/Account/ActFrLogin.h"
#include "Client/Ui/Account/ActLogin.h"
#include "Client/Ui/Account/ActMatrixCard.h"
#include "Tests/Client/Ui/Account/ActLoginHost.h"

namespace loginroad {

class ActLoginRoadTest : public ActLoginHost {
protected:
    void SetUp() override {
        ActLoginHost::SetUp();
        ActLoginCreateParam param = {u"ann@x.org", nullptr};
        m_screen = FrameCreate(m_parent, 0, 0, ActFrLogin, &param, nullptr);
        ASSERT_NE(m_screen, 0u);
    }
    FrameId Dialog(u32 d) const { return FrameGetChild(m_screen, 10 + d); }
    FrameId Login() const { return Dialog(ACT_LOGIN_DLG_LOGIN); }
    // A sign-in under way as the login button leaves it.
    void Waiting() {
        FrameEnable(Login(), false);
        FrameCreate(Login(), 0, ACT_DLG_LOGIN_CHILD_NET_CANCEL, FrameTestProc, nullptr, nullptr);
        FrameRegisterMsg(Login(), FRAME_MSG_INPUT_EVENT);
    }
    void SignInReply(u32 code) {
        std::vector<u8> payload(VC_SIGN_IN_RESULT_BYTES, 0);
        memcpy(payload.data(), &code, 4);
        FrameMsgInputEvent event = {VC_MSG_SIGN_IN, nullptr, u32(payload.size()), payload.data()};
        FrameDispatch(FrameIdGetObject(Login()), FRAME_MSG_INPUT_EVENT, &event, nullptr);
    }

    FrameId m_screen = 0;
};

TEST_F(ActLoginRoadTest, SeveralGameAccountsGoThroughTheChooserBackToTheSignIn) {
    Waiting();
    SignInReply(VC_ERROR_MANY_GAME_ACCOUNTS);
    // No error box: the chooser, with the login dialog out of sight.
    EXPECT_EQ(FrameGetChild(Login(), ACT_DLG_LOGIN_CHILD_ERROR), 0u);
    EXPECT_EQ(FrameGetChild(Login(), ACT_DLG_LOGIN_CHILD_NET_CANCEL), 0u);
    const FrameId chooser = Dialog(ACT_LOGIN_DLG_CHOOSE_ACCOUNT);
    ASSERT_NE(chooser, 0u);
    EXPECT_FALSE(FrameIsShown(Login()));

    // The choice: the login dialog shows again and waits for the sign-in's reply as before.
    FrameNotify(chooser, ACT_CHOOSE_NOTIFY_CHOSEN, const_cast<char16_t *>(u"second"), nullptr);
    EXPECT_EQ(Dialog(ACT_LOGIN_DLG_CHOOSE_ACCOUNT), 0u);
    EXPECT_TRUE(FrameIsShown(Login()));
    EXPECT_FALSE(FrameIsEnabled(Login()));
    EXPECT_NE(FrameGetChild(Login(), ACT_DLG_LOGIN_CHILD_NET_CANCEL), 0u);
    SignInReply(1);
    EXPECT_EQ(FrameGetChild(Login(), ACT_DLG_LOGIN_CHILD_NET_CANCEL), 0u);
    EXPECT_TRUE(FrameIsEnabled(Login()));
}

TEST_F(ActLoginRoadTest, CancellingTheChooserGivesTheLoginDialogBack) {
    Waiting();
    SignInReply(VC_ERROR_MANY_GAME_ACCOUNTS);
    FrameNotify(Dialog(ACT_LOGIN_DLG_CHOOSE_ACCOUNT), ACT_CHOOSE_NOTIFY_CANCEL, nullptr, nullptr);
    EXPECT_EQ(Dialog(ACT_LOGIN_DLG_CHOOSE_ACCOUNT), 0u);
    EXPECT_TRUE(FrameIsShown(Login()));
    EXPECT_TRUE(FrameIsEnabled(Login()));
}

TEST_F(ActLoginRoadTest, AMatrixCellOffTheCardGetsTheGeneralErrorInsteadOfTheCard) {
    for (const u32 bad : {81u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(bad);
        std::vector<u8> record(VC_SIGN_IN_RESULT_BYTES, 0);
        const int territory = VcGetAccountTerritory();
        if (territory >= 0 && territory < 7)
            record[272] = u8(ConstEulaGet(unsigned(territory))->version);
        const u32 matrix = 1, cells[3] = {0, bad, 40};
        memcpy(record.data() + 288, &matrix, 4);
        memcpy(record.data() + 292, cells, sizeof(cells));
        ActLoginResult result = {record.data(), u32(record.size()), 0};
        FrameNotify(Login(), ACT_DLG_LOGIN_NOTIFY_SIGNED_IN, &result, nullptr);
        EXPECT_EQ(Dialog(ACT_LOGIN_DLG_MATRIX_CARD), 0u);
        // Box 7, whose closing logs out and shows the login dialog again.
        const FrameId box = FrameGetChild(m_screen, 7);
        ASSERT_NE(box, 0u);
        EXPECT_FALSE(FrameIsShown(Login()));
        FrameDestroy(box);
        FrameShow(Login(), true);
    }
}

}  // namespace loginroad
