// The chapter, profession and sex pages on a creation context of their own, on the recording
// device: the cards they offer and choose, what a chosen card changes, the sex cards' previews,
// their render targets and a device reset.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Client/Ui/Game/CharCreate/CrChapter.h"
#include "Client/Ui/Game/CharCreate/CrContext.h"
#include "Client/Ui/Game/CharCreate/CrProfession.h"
#include "Client/Ui/Game/CharCreate/CrSex.h"
#include "Client/Ui/Seams/UiSeam.h"
#include "Client/Ui/UiCardSelect.h"
#include "Client/Ui/UiChModel.h"
#include "Client/Ui/UiCharModel.h"
#include "Client/Ui/UiScreen.h"
#include "Client/World/World.h"
#include "Engine/Event/EvtGr.h"
#include "Engine/Gr/DdiRecord/DdiRecord.h"
#include "Tests/Client/Ui/Shared/UiSharedFixture.h"

namespace cr_pages_test {

std::vector<u32> g_sent;  // ids of the game messages that left

// The first four bytes of a record are its message id. They are copied out with memcpy because the
// untyped pointer promises no alignment for a u32.
void Sink(const void *record, unsigned, void *) {
    u32 id;
    std::memcpy(&id, record, 4);
    g_sent.push_back(id);
}

// Each test opens one page under m_parent with Page and plays the carousel's part with Choose.
// What the page asks of its owner lands in m_codes, and what it sends to the game in g_sent.
class CrPagesTest : public UiSharedFixture {
protected:
    void SetUp() override {
        UiSharedFixture::SetUp();
        g_sent.clear();
        WorldSendSinkSet(Sink, nullptr);
        // Saved before the seams are registered, so that TearDown puts back the table as it stood
        // before them.
        m_savedTable = *UiScreenTableGet();
        UiSeamsRegister();
        // The handler reads m_parent through this when it is called, so it can be installed before
        // the frame exists. It only listens, and returns 0 for every message.
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *) {
            // The pages' own codes, not the framework's (created, mouse ...).
            if (hdr->frameId == m_parent && hdr->msgId == FRAME_MSG_NOTIFY &&
                static_cast<const FrameMsgNotify *>(data)->notifyId >= FRAME_NOTIFY_EX)
                m_codes.push_back(static_cast<const FrameMsgNotify *>(data)->notifyId);
            return 0;
        };
        m_parent = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 0, FrameTestProc, nullptr, nullptr);
        m_preview = FrameCreate(0, 0, 1, FrameTestProc, nullptr, nullptr);
        // The context is given the preview frame, so that frame has to be created first.
        m_cr.Init(m_preview);
        m_cr.ClearPvp();
    }
    // The frames go first because the two counts below are leak checks: cards and light references
    // held by a page under m_parent must be gone before they are read.
    void TearDown() override {
        FrameDestroy(m_parent);
        FrameDestroy(m_preview);
        EXPECT_EQ(UiCardSelectLiveCardsForTest(), 0u);
        EXPECT_EQ(UiCharModelLightsGetRefsForTest(), 0u);
        UiScreenTableSet(&m_savedTable);
        WorldSendSinkSet(nullptr, nullptr);
        UiSharedFixture::TearDown();
    }
    // The page is made as a child of m_parent, so its notifications reach the handler that fills
    // m_codes.
    FrameId Page(FrameProc proc) {
        CrContext *context = &m_cr;
        m_page = FrameCreate(m_parent, FRAME_STYLE_FILL_PARENT, 3, proc, context, nullptr);
        return m_page;
    }
    FrameId Cards() const { return FrameGetChild(m_page, CR_PAGE_CHILD_CARDS); }
    int Selection() const {
        // -1 is no card's index, so an unanswered message is not mistaken for card 0.
        int selection = -1;
        FrameSendMsg(Cards(), UI_CARD_SELECT_MSG_GET_SELECTION, nullptr, &selection);
        return selection;
    }
    u32 CardCount() const {
        // Zeroed first, so a failed query gives a count of 0 besides its own failure.
        UiCardSelectState state = {};
        EXPECT_TRUE(UiCardSelectGetStateForTest(Cards(), &state));
        return state.cardCount;
    }
    // A card chosen on the carousel as it tells its page.
    void Choose(u32 index, u32 confirm) {
        // The notice holds confirm first and index second, the reverse of this method's arguments.
        UiCardSelectNotice notice = {confirm, index};
        FrameNotify(Cards(), UI_CARD_SELECT_NOTIFY_SELECTED, &notice, nullptr);
    }
    // Loop steps of 16 ms, as FrameTestHost runs them.
    void Run(unsigned frames) {
        for (unsigned i = 0; i < frames; ++i) {
            FrameTestStep(16);
        }
    }
    // Call it before Page: the sex page makes its render targets while it is being created.
    static void SetCaps(u32 caps) {
        HGrDevice device = EventGetGrDevice();
        // A mode of GR_MODES or above is no real mode to hang a metric on, so windowed is set
        // first. The caps are then written for whichever mode is current.
        if (GrDeviceGetMode(device) >= GR_MODES)
            GrDeviceSetMode(device, GR_MODE_WINDOWED);
        GrDeviceSetModeMetric(device, GrDeviceGetMode(device), GR_METRIC_CAPS, caps);
    }

    UiScreenTable m_savedTable = {};
    CrContext m_cr;
    FrameId m_parent = 0, m_preview = 0, m_page = 0;
    std::vector<u32> m_codes;
};

TEST_F(CrPagesTest, TheChapterPageStartsOnTheThirdChapterAndAConfirmedCardMovesOn) {
    Page(CrChapterProc);
    EXPECT_EQ(CardCount(), 3u);
    // Card indexes count from 0 and chapters from 1, so card 2 is chapter 3.
    EXPECT_EQ(Selection(), 2);
    EXPECT_EQ(m_cr.GetChapter(), 3u);
    // Unconfirmed, the card changes the chapter to 1 but the page does not ask to move on. The
    // confirmed choice below does both.
    Choose(0, 0);
    EXPECT_EQ(m_cr.GetChapter(), 1u);
    EXPECT_TRUE(m_codes.empty());
    Choose(1, 1);
    EXPECT_EQ(m_cr.GetChapter(), 2u);
    EXPECT_EQ(m_codes, std::vector<u32>{CR_PAGE_NOTIFY_NEXT});
}

TEST_F(CrPagesTest, ProfessionCardsFollowTheChapterAndASexChangeSelectsTheFirst) {
    m_cr.SetChapter(1);
    Page(CrProfessionProc);
    EXPECT_EQ(CrProfessionGetOfferedForTest(m_page), (std::vector<u32>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(CardCount(), 6u);
    EXPECT_EQ(Selection(), 0);
    // The chapter changes while the page is open, and the page must rebuild its offer: 1 to 6
    // stay, chapter 3 adds 9 and 10, and chapter 2 adds 7 and 8 in their place.
    m_cr.SetChapter(3);
    EXPECT_EQ(CrProfessionGetOfferedForTest(m_page), (std::vector<u32>{1, 2, 3, 4, 5, 6, 9, 10}));
    EXPECT_EQ(CardCount(), 8u);
    m_cr.SetChapter(2);
    EXPECT_EQ(CrProfessionGetOfferedForTest(m_page), (std::vector<u32>{1, 2, 3, 4, 5, 6, 7, 8}));

    // The card of profession 8 asks for it; confirmed, the page also asks for the next page.
    Choose(7, 1);
    // Card 7 is the eighth in the list above, so it stands for profession 8. The game message is
    // only checked to have left; its id is not compared.
    EXPECT_EQ(m_codes, std::vector<u32>{CR_PAGE_NOTIFY_NEXT});
    EXPECT_FALSE(g_sent.empty());
    // Kept to compare with the carousel after the sex change; a different frame id shows that the
    // page made a new one.
    const FrameId before = Cards();
    // Choose only sends the page a notice, so the carousel itself is moved to its last card here.
    // Selection 0 afterwards is then a real reset and not the place it started from.
    u32 last = 7;
    FrameSendMsg(before, UI_CARD_SELECT_MSG_SELECT, &last, nullptr);
    m_cr.SetSex(1);
    EXPECT_NE(Cards(), before);
    EXPECT_EQ(Selection(), 0);
    EXPECT_EQ(CrProfessionGetOfferedForTest(m_page)[0], 1u);
}

TEST_F(CrPagesTest, EachSexCardShowsItsOwnStoredLook) {
    m_cr.SetChapter(1);
    // SetProperty writes to the look of the current sex, so each hair style follows its own
    // SetSex. The order also leaves sex 1 current, which is why the page opens on card 1.
    m_cr.SetSex(0);
    m_cr.SetProperty(CHAR_APPEARANCE_HAIR_STYLE, 1);
    m_cr.SetSex(1);
    m_cr.SetProperty(CHAR_APPEARANCE_HAIR_STYLE, 2);
    Page(CrSexProc);
    EXPECT_EQ(Selection(), 1);
    UiChModel *models[2] = {CrSexGetModelForTest(m_page, 0), CrSexGetModelForTest(m_page, 1)};
    ASSERT_TRUE(models[0] && models[1]);
    EXPECT_EQ(models[0]->GetAppearance(), m_cr.GetAppearanceForSex(0));
    EXPECT_EQ(models[1]->GetAppearance(), m_cr.GetAppearanceForSex(1));
    // Without this the two checks above could pass with one look shared by both cards.
    EXPECT_NE(models[0]->GetAppearance(), models[1]->GetAppearance());
    // Both previews together hold a single reference to the lights.
    EXPECT_EQ(UiCharModelLightsGetRefsForTest(), 1u);
    // A chosen card sets the sex; a confirmed one moves on.
    Choose(0, 1);
    EXPECT_EQ(m_cr.GetSex(), 0u);
    EXPECT_EQ(m_codes, std::vector<u32>{CR_PAGE_NOTIFY_NEXT});
}

TEST_F(CrPagesTest, SexPreviewsDrawIntoTargetsThatADeviceResetMakesAgain) {
    SetCaps(CR_SEX_CAPS_RENDER_TARGETS);
    // The counters are not reset for a test, so the checks compare with the values read here.
    const u32 made = CrSexGetTargetsMadeForTest();
    Page(CrSexProc);
    // One target for each of the two cards, made as soon as the page is created.
    EXPECT_EQ(CrSexGetTargetsMadeForTest(), made + 2);
    const u32 drawn = CrSexGetPreviewsDrawnForTest();
    Run(2);
    // Two frames with two previews each make 4 draws.
    EXPECT_EQ(CrSexGetPreviewsDrawnForTest(), drawn + 4);

    // The next frame has to make both targets again and still draw into them: 2 + 2 targets made,
    // and 4 + 2 previews drawn.
    DdiRecordLoseDevice(GrDeviceGetDefaultId());
    Run(1);
    EXPECT_EQ(CrSexGetTargetsMadeForTest(), made + 4);
    EXPECT_EQ(CrSexGetPreviewsDrawnForTest(), drawn + 6);
    // A hidden page draws nothing.
    FrameShow(m_page, false);
    Run(2);
    EXPECT_EQ(CrSexGetPreviewsDrawnForTest(), drawn + 6);
}

TEST_F(CrPagesTest, WithoutRenderTargetsTheSexCardsShowTheirArt) {
    // The caps are cleared before the page exists, so it must make no target and draw no preview,
    // yet still offer both cards.
    SetCaps(0);
    const u32 made = CrSexGetTargetsMadeForTest(), drawn = CrSexGetPreviewsDrawnForTest();
    Page(CrSexProc);
    Run(3);
    EXPECT_EQ(CrSexGetTargetsMadeForTest(), made);
    EXPECT_EQ(CrSexGetPreviewsDrawnForTest(), drawn);
    EXPECT_EQ(CardCount(), 2u);
}

TEST_F(CrPagesTest, ShowingAPageAgainReplaysTheFade) {
    Page(CrChapterProc);
    // 60 steps of 16 ms are 960 ms, enough for the first card to finish its fade.
    Run(60);
    UiCardSelectCardState card = {};
    ASSERT_TRUE(UiCardSelectGetCardForTest(Cards(), 0, &card));
    EXPECT_TRUE(card.flags & UI_CARD_FADED_IN);
    FrameShow(m_page, false);
    FrameShow(m_page, true);
    // No frame runs between showing the page and this reading, so the fade must be back at exactly
    // 0.
    ASSERT_TRUE(UiCardSelectGetCardForTest(Cards(), 0, &card));
    EXPECT_FALSE(card.flags & UI_CARD_FADED_IN);
    EXPECT_EQ(card.fade, 0.0f);
}

}  // namespace cr_pages_test
