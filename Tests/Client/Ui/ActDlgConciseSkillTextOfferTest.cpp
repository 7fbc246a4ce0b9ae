// The concise skill text offer: its children and texts, the two choices and the preferences they
// store.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Const/Const.h"
#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/ActDlgConciseSkillTextOffer.h"
#include "Client/Ui/UiScreen.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Text/TextCoded.h"
#include "Tests/Engine/Controls/CtlTestHost.h"

namespace ActOfferTestNs {
namespace {

// Checks the offer dialog from the outside: what its children show, and what a click stores and
// reports. The fixture puts Describe into the screen table before it creates the offer, so
// description texts are predictable. Notifications reaching the parent are collected in m_notes.
// Each test then reads back the coded texts, or clicks a button and compares the preferences, the
// notes and the life of the frame.
const char16_t *Describe(u32 skillId, BOOL concise) {
    return TextEncode(concise ? 5001 : 5002, TEXT_PARAM_NUM_1, skillId, 0);
}

class ActDlgConciseSkillTextOfferTest : public CtlTestHost {
protected:
    void SetUp() override {
        CtlTestHost::SetUp();
        PrefResetForTest();
        ParamSetFlag(PARAM_PREFRESETLOCAL, 1);
        PrefInitialize();
        m_screens = *UiScreenTableGet();
        UiScreenTable table = m_screens;
        table.gmApiGetSkillDescription = Describe;
        UiScreenTableSet(&table);
        FrameRegisterMsg(m_parent, FRAME_MSG_NOTIFY);
        // Records just the parent's notifications numbered FRAME_NOTIFY_EX or above. The message
        // id is tested before data is read, because the cast to FrameMsgNotify holds for that
        // message alone.
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *) {
            if (hdr->frameId == m_parent && hdr->msgId == FRAME_MSG_NOTIFY &&
                static_cast<const FrameMsgNotify *>(data)->notifyId >= FRAME_NOTIFY_EX)
                m_notes.push_back(static_cast<const FrameMsgNotify *>(data)->notifyId);
            return 0;
        };
        PrefSetFlag(ACT_PREF_FLAG_CONCISE_OFFER_PENDING, TRUE);
        m_offer = FrameCreate(m_parent, 0, 7, ActDlgConciseSkillTextOffer, nullptr, nullptr);
    }
    void TearDown() override {
        // The callback captures this fixture, so it is cleared before the frames shut down and
        // send their last messages.
        FrameTestReact() = nullptr;
        FrameShutdown();
        // The table saved in SetUp goes back, or later tests would still get their descriptions
        // from Describe.
        UiScreenTableSet(&m_screens);
        PrefResetForTest();
        ParamSetFlag(PARAM_PREFRESETLOCAL, 0);
        CtlTestHost::TearDown();
    }
    std::u16string Coded(u32 child) const {
        TArray<char16_t> text;
        CtlTextMlGetCodedText(FrameGetChild(m_offer, child), &text);
        return text.Ptr();
    }

    UiScreenTable m_screens{};
    FrameId m_offer = 0;
    std::vector<u32> m_notes;
};

TEST_F(ActDlgConciseSkillTextOfferTest, ItShowsTheSkillBothWays) {
    ASSERT_TRUE(m_offer);
    for (u32 child = 0; child < 5; ++child)
        EXPECT_TRUE(FrameGetChild(m_offer, child)) << child;
    const std::u16string name = TextEncodeId(ConstSkillGet(ACT_OFFER_SKILL)->nameText);
    // The expected texts come from the same Describe the dialog calls: base text 5001 for concise,
    // 5002 for full, each with the skill id as its number. A swap of the two would therefore show.
    const std::u16string concise = Describe(ACT_OFFER_SKILL, TRUE), full = Describe(ACT_OFFER_SKILL, FALSE);
    EXPECT_EQ(Coded(ACT_OFFER_CHILD_CONCISE_TEXT),
              TextEncode(81868, TEXT_PARAM_CODED_1, name.c_str(), TEXT_PARAM_CODED_2, concise.c_str(), 0));
    EXPECT_EQ(Coded(ACT_OFFER_CHILD_FULL_TEXT),
              TextEncode(81869, TEXT_PARAM_CODED_1, name.c_str(), TEXT_PARAM_CODED_2, full.c_str(), 0));
    EXPECT_EQ(Coded(ACT_OFFER_CHILD_EXPLAIN), TextEncodeId(81867));
}

TEST_F(ActDlgConciseSkillTextOfferTest, EitherChoiceIsStoredAndEndsTheOffer) {
    const struct {
        u32 button;
        u32 concise;
        u32 note;
    } cases[] = {
        {ACT_OFFER_CHILD_CONCISE, 1, ACT_OFFER_NOTIFY_CONCISE},
        {ACT_OFFER_CHILD_FULL, 0, ACT_OFFER_NOTIFY_FULL},
    };
    for (const auto &c : cases) {
        // A choice destroys the offer, so the first pass uses the frame from SetUp and the second
        // has to create its own.
        if (!FrameIsValid(m_offer))
            m_offer = FrameCreate(m_parent, 0, 7, ActDlgConciseSkillTextOffer, nullptr, nullptr);
        PrefSetFlag(ACT_PREF_FLAG_CONCISE_OFFER_PENDING, TRUE);
        // Preset to the opposite of the expected value: for the concise button the flag starts at
        // 0 and must become 1. Without this, a dialog that stored nothing could pass.
        PrefSetFlag(ACT_PREF_FLAG_CONCISE_SKILL_TEXT, !c.concise);
        m_notes.clear();
        FrameNotify(FrameGetChild(m_offer, c.button), CTL_TEXTBTN_NOTIFY_CLICK, nullptr, nullptr);
        EXPECT_EQ(PrefGetFlag(ACT_PREF_FLAG_CONCISE_SKILL_TEXT), c.concise);
        EXPECT_EQ(PrefGetFlag(ACT_PREF_FLAG_CONCISE_OFFER_PENDING), 0u);
        // Compares the whole list, so a second notification from the same click fails too.
        EXPECT_EQ(m_notes, std::vector<u32>{c.note});
        EXPECT_FALSE(FrameIsValid(m_offer));
    }
}

}  // namespace

}  // namespace ActOfferTestNs
