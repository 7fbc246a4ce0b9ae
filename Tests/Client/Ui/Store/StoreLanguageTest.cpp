// A text language the store refuses while it is open is applied as the store closes.
#include <gtest/gtest.h>

#include "Client/Ui/Shared/ShellUiMsg.h"
#include "Client/Ui/Shared/UiLanguage.h"
#include "Tests/Client/Ui/Store/StoreTestHost.h"

namespace StoreLanguageTest {

class StoreLanguage : public storetest::StoreHost {
protected:
    void SetUp() override {
        StoreHost::SetUp();
        UiLanguageResetForTest();
        // The store's part of the "Game" frame's answer: the store while it lives, else the idle
        // pre-game.
        FrameRegisterMsg(m_parent, UI_MSG_GET_UI_STATE);
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *, void *result) {
            const FrameId store = FrameGetChild(m_parent, 4);
            if (hdr->frameId == m_parent && hdr->msgId == UI_MSG_GET_UI_STATE)
                *static_cast<int *>(result) =
                    store && !FrameIsDestroying(store) ? UI_STATE_STORE : UI_STATE_PREGAME_IDLE;
            return 0;
        };
    }
    void TearDown() override {
        UiLanguageResetForTest();
        StoreHost::TearDown();
    }
};

TEST_F(StoreLanguage, ARefusedChoiceIsAppliedAsTheStoreCloses) {
    ASSERT_TRUE(UiLanguageSet(LANGUAGE_GERMAN, UI_LANGUAGE_USE_TEXT, nullptr));
    Open();
    int reason = 0;
    EXPECT_FALSE(UiLanguageSet(LANGUAGE_CHT, UI_LANGUAGE_USE_TEXT, &reason));
    EXPECT_EQ(reason, UI_LANGUAGE_REASON_STORE);
    EXPECT_EQ(UiLanguageGet(UI_LANGUAGE_USE_TEXT), LANGUAGE_GERMAN);
    FrameDestroy(m_store);
    EXPECT_EQ(UiLanguageGet(UI_LANGUAGE_USE_TEXT), LANGUAGE_CHT);
}

}  // namespace StoreLanguageTest
