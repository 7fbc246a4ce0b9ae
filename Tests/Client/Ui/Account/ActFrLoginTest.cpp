// The login screen: the logo by language, the order of the dialogs after a sign-in, the rating
// notice, and a login started from outside.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "Base/Lang/LangApi.h"
#include "Base/Os/Install/Install.h"
#include "Base/File/ExeFileLayer.h"
#include "Base/File/File.h"
#include "Base/Services/Url.h"
#include "Client/Const/Const.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/Net/Cli/VcAuth.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Account/ActFrLogin.h"
#include "Client/Ui/Account/ActLogin.h"
#include "Client/Ui/Seams/UiSeam.h"
#include "Engine/Controls/CtlText.h"
#include "Tests/Client/Ui/Account/ActLoginHost.h"
#include "Tests/TestSupport.h"

namespace {

// Drives the login screen from both ends and checks which frames it opens and what it tells its
// parent. The fixture creates the screen, sends notifications in the login dialog's name with a
// hand-built sign-in record, and hands input events straight to the screen's frame object. Results
// are read from the screen's child frames and from m_notes, where the test hook stores what the
// parent hears. The logo table calls a plain function and needs none of this.
TEST(ActLoginLogo, FollowsTheTextAndTheUsersLanguage) {
    const struct {
        int text, user;
        u32 art;
        float height, offset;
    } cases[] = {
        {LANGUAGE_ENGLISH, LANGUAGE_ENGLISH, 134737, 128, -18},
        {LANGUAGE_ENGLISH, LANGUAGE_CHT, 164309, 256, 0},   // the user's own language counts too
        {LANGUAGE_CHS, LANGUAGE_ENGLISH, 199311, 256, 26},
        {LANGUAGE_CHS, LANGUAGE_CHT, 164309, 256, 0},       // traditional first
    };
    for (const auto &c : cases) {
        const ActLoginLogo logo = ActLoginChooseLogo(c.text, c.user);
        EXPECT_EQ(logo.artFile, c.art);
        EXPECT_EQ(logo.width, 512);
        EXPECT_EQ(logo.height, c.height);
        EXPECT_EQ(logo.offset, c.offset);
    }
}

class ActFrLoginTest : public ActLoginHost {
protected:
    void SetUp() override {
        ActLoginHost::SetUp();
        // Set before the screen exists, so notifications sent during its creation are recorded
        // too. The message id is tested before n is read, because data is a FrameMsgNotify only
        // for FRAME_MSG_NOTIFY. Ids below FRAME_NOTIFY_EX are dropped so that the tests can
        // compare the whole list.
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *) {
            const auto *n = static_cast<const FrameMsgNotify *>(data);
            if (hdr->frameId == m_parent && hdr->msgId == FRAME_MSG_NOTIFY && n->notifyId >= FRAME_NOTIFY_EX)
                m_notes.push_back(n->notifyId);
            return 0;
        };
        ActLoginCreateParam param = {u"ann", nullptr};
        m_screen = FrameCreate(m_parent, 0, 0, ActFrLogin, &param, nullptr);
        ASSERT_NE(m_screen, 0u);
    }
    // A dialog's child code is 10 plus its ACT_LOGIN_DLG_ value. A dialog that does not exist
    // gives 0, which the tests use to prove absence.
    FrameId Dialog(u32 d) const { return FrameGetChild(m_screen, 10 + d); }
    // The login dialog reporting a sign-in with this record.
    void SignedIn(const std::vector<u8> &record, u32 emailStatus) {
        // The result only borrows the record's bytes, so it is good for the length of this notify;
        // the caller's temporary record lives until SignedIn returns.
        ActLoginResult result = {record.data(), u32(record.size()), emailStatus};
        FrameNotify(Dialog(ACT_LOGIN_DLG_LOGIN), ACT_DLG_LOGIN_NOTIFY_SIGNED_IN, &result, nullptr);
    }
    // A sign-in record with the agreement of the account's territory already accepted.
    static std::vector<u8> Record(u32 matrix, bool accepted = true) {
        std::vector<u8> record(VC_SIGN_IN_RESULT_BYTES, 0);
        // The u32 at offset 288 set to 1 asks for the matrix card; the byte at 272 carries the
        // accepted agreement version. With accepted false that byte stays 0, as it does for a
        // territory outside 0 to 6, for which ConstEulaGet is not called.
        memcpy(record.data() + 288, &matrix, 4);
        const int territory = VcGetAccountTerritory();
        if (accepted && territory >= 0 && territory < 7)
            record[272] = u8(ConstEulaGet(unsigned(territory))->version);
        return record;
    }
    // Hands the screen a message with a four-byte payload directly, without a connection. The
    // event points at the parameter, so it holds only during the dispatch.
    void Input(u32 msgId, u32 value) {
        FrameMsgInputEvent event = {msgId, nullptr, 4, &value};
        FrameDispatch(FrameIdGetObject(m_screen), FRAME_MSG_INPUT_EVENT, &event, nullptr);
    }
    std::vector<u32> Notes() { return std::exchange(m_notes, {}); }

    FrameId m_screen = 0;
    std::vector<u32> m_notes;
};

TEST_F(ActFrLoginTest, StartsWithTheLoginDialogShown) {
    ASSERT_NE(Dialog(ACT_LOGIN_DLG_LOGIN), 0u);
    EXPECT_TRUE(FrameIsShown(Dialog(ACT_LOGIN_DLG_LOGIN)));
    for (u32 d : {ACT_LOGIN_DLG_EULA, ACT_LOGIN_DLG_MATRIX_CARD, ACT_LOGIN_DLG_SECURITY_CODE})
        EXPECT_EQ(Dialog(d), 0u);
}

TEST_F(ActFrLoginTest, APlainSignInGoesStraightToTheParent) {
    SignedIn(Record(0), 0);
    EXPECT_EQ(Notes(), std::vector<u32>{ACT_FR_LOGIN_NOTIFY_SIGNED_IN});
    EXPECT_FALSE(FrameIsEnabled(m_screen));
}

TEST_F(ActFrLoginTest, FollowUpDialogsTakeOverFromTheLoginDialog) {
    const struct {
        u32 matrix, emailStatus, dialog;
    } cases[] = {
        {1, 0, ACT_LOGIN_DLG_MATRIX_CARD},
        {0, 2, ACT_LOGIN_DLG_VALIDATION_ERROR},
        {1, 3, ACT_LOGIN_DLG_VALIDATION_ERROR},  // the address comes first
    };
    // The agreement before the matrix card when the account has not accepted this version.
    if (VcGetAccountTerritory() >= 0) {
        // This record also asks for the matrix card, so the missing card frame shows that the
        // agreement is handled first.
        SignedIn(Record(1, false), 0);
        EXPECT_NE(Dialog(ACT_LOGIN_DLG_EULA), 0u);
        EXPECT_EQ(Dialog(ACT_LOGIN_DLG_MATRIX_CARD), 0u);
        FrameDestroy(Dialog(ACT_LOGIN_DLG_EULA));
    }
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dialog);
        SignedIn(Record(c.matrix), c.emailStatus);
        EXPECT_NE(Dialog(c.dialog), 0u);
        EXPECT_FALSE(FrameIsShown(Dialog(ACT_LOGIN_DLG_LOGIN)));
        EXPECT_TRUE(Notes().empty());
        // Puts the screen back by hand for the next row. The last two rows expect the same dialog,
        // so a frame left over from the second would satisfy the third without proving anything.
        FrameDestroy(Dialog(c.dialog));
        FrameShow(Dialog(ACT_LOGIN_DLG_LOGIN), true);
    }
}

TEST_F(ActFrLoginTest, ASecondSecurityCodeRequestReplacesTheDialog) {
    u32 data = 5;
    FrameNotify(Dialog(ACT_LOGIN_DLG_LOGIN), ACT_DLG_LOGIN_NOTIFY_SECURITY_CODE, &data, nullptr);
    const FrameId first = Dialog(ACT_LOGIN_DLG_SECURITY_CODE);
    ASSERT_NE(first, 0u);
    FrameNotify(Dialog(ACT_LOGIN_DLG_LOGIN), ACT_DLG_LOGIN_NOTIFY_SECURITY_CODE, &data, nullptr);
    EXPECT_NE(Dialog(ACT_LOGIN_DLG_SECURITY_CODE), 0u);
    // A replaced frame may stay valid until its destruction is finished, so only one that is valid
    // and not being destroyed counts as left over.
    EXPECT_FALSE(FrameIsValid(first) && !FrameIsDestroying(first));
}

TEST_F(ActFrLoginTest, TheRatingNoticeFollowsTheTerritory) {
    Input(VC_MSG_WELCOME, 1);
    EXPECT_NE(FrameGetChild(m_screen, 2), 0u);
    EXPECT_NE(FrameGetChild(m_screen, 9), 0u);
    // Without an archive (as here) the pictures are left out; the reason keeps its frame's margins.
    u32 cell = 0;
    FrameSendMsg(FrameGetChild(m_screen, 2), CTL_IMAGELIST_MSG_GET_INDEX, nullptr, &cell);
    EXPECT_EQ(cell, CTL_IMAGELIST_NONE);
    FrameInsets insets = {};
    FrameForwardMsg(FrameGetChild(m_screen, 3), FRAME_MSG_GET_INSETS, nullptr, &insets);
    EXPECT_EQ(insets.left, 3);
    EXPECT_EQ(insets.bottom, 5);
    EXPECT_EQ(insets.right, 3);
    EXPECT_EQ(insets.top, 12);
    Input(VC_MSG_WELCOME, 3);
    EXPECT_EQ(FrameGetChild(m_screen, 2), 0u);
    EXPECT_EQ(FrameGetChild(m_screen, 9), 0u);
}

// With the art in an archive the notice shows the third cell and the reason picture.
TEST_F(ActFrLoginTest, TheRatingNoticeShowsItsArt) {
    CTestDir dir;
    const std::u16string path = TestU16(dir.File("local.dat"));
    HArchive archive = FileOpenArchive(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
    ASSERT_NE(archive, nullptr);
    // The default archive is set with no property context current; the test's own context comes
    // back before the frames are used again. Closing the archive below follows the same pattern.
    PropContextSet(nullptr);
    FileSetDefaultArchive(archive);
    PropContextSet(Context());
    Input(VC_MSG_WELCOME, 1);
    u32 cell = 0;
    FrameSendMsg(FrameGetChild(m_screen, 2), CTL_IMAGELIST_MSG_GET_INDEX, nullptr, &cell);
    EXPECT_EQ(cell, 2u);
    CtlImageListImage image = {};
    FrameSendMsg(FrameGetChild(m_screen, 2), CTL_IMAGELIST_MSG_GET_IMAGE, nullptr, &image);
    EXPECT_NE(image.imageList, nullptr);
    HandleCloseSafe(image.imageList);
    Tick(16);
    Input(VC_MSG_WELCOME, 3);
    FrameShutdown();  // lets go of the art before its archive
    PropContextSet(nullptr);
    HandleClose(archive);
    PropContextSet(Context());
    // Waits until the file is closed before dir goes out of scope at the end of the test.
    ExeFileWaitClosedForTest(path.c_str());
}

// The null second argument leaves the account to the one already in the dialog, "ann" from SetUp.
TEST_F(ActFrLoginTest, SubmitLogsInWithTheTypedAccount) {
    // "ann" has no '@': the dialog's own check refuses it, so nothing reaches the network.
    ActFrLoginSubmit(m_screen, nullptr, u"pw", nullptr, FALSE);
    EXPECT_NE(FrameGetChild(Dialog(ACT_LOGIN_DLG_LOGIN), ACT_DLG_LOGIN_CHILD_ERROR), 0u);
    EXPECT_FALSE(FrameIsEnabled(Dialog(ACT_LOGIN_DLG_LOGIN)));
}

}  // namespace
