// The preview doll: which slots the scene is given on which page, busy slots, a sex change,
// items waiting for their files with the indicator's icons, and the file readiness table.
#include <gtest/gtest.h>

#include "Tests/Client/Ui/Game/CharCreate/CrDollTestFixture.h"

namespace cr_doll {

using Lines = std::vector<std::string>;

class CrAppearanceDollTest : public CrDollFixture {
protected:
    // Creation slots 0..6 wear items 10..16 in their equipment slots, files 500..506, all local.
    void WearAll(bool local = true) {
        for (u32 slot = 0; slot < 7; ++slot) {
            Wear(10 + slot, CrContext::GetSlotEquipSlot(slot), 500 + slot);
            if (local)
                StoreLoaded(500 + slot);
        }
    }
};

TEST_F(CrAppearanceDollTest, WeaponsShowOnTheBodyPageOnlyAndTheHelmOnlyWithShowHead) {
    WearAll();
    struct Case {
        u32 state;
        bool showHead;
        Lines weapon, head, torso;
    } cases[] = {
        {3, false, {"item 0 in 0"}, {"item 0 in 4"}, {"item 11 in 2"}},
        {3, true, {"item 0 in 0"}, {"item 0 in 4"}, {"item 11 in 2"}},
        {4, false, {"item 15 in 0"}, {"item 0 in 4"}, {"item 11 in 2"}},
        {4, true, {"item 15 in 0"}, {"item 10 in 4"}, {"item 11 in 2"}},
        {5, true, {"item 0 in 0"}, {"item 0 in 4"}, {"item 11 in 2"}},
    };
    m_cr.SetState(2);
    MakeDollLoaded();
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << c.state << " show head " << c.showHead);
        if (c.showHead)
            m_cr.SetFlags(CR_FLAG_SHOW_HEAD);
        else
            m_cr.ClearFlags(CR_FLAG_SHOW_HEAD);
        TakeScene();
        m_cr.SetState(c.state);
        EXPECT_EQ(SlotLines(0), c.weapon);
        EXPECT_EQ(SlotLines(4), c.head);
        EXPECT_EQ(SlotLines(2), c.torso);
        m_cr.SetState(2);
    }
    // Turning "ShowHead" on re-applies only the head slot.
    m_cr.SetState(4);
    m_cr.ClearFlags(CR_FLAG_SHOW_HEAD);
    TakeScene();
    m_cr.SetFlags(CR_FLAG_SHOW_HEAD);
    EXPECT_EQ(TakeScene(), Lines{"item 10 in 4"});
}

TEST_F(CrAppearanceDollTest, ABusySlotIsLeftUntouchedUntilItsItemIsReported) {
    WearAll();
    m_cr.SetState(4);
    MakeDollLoaded();
    // The torso's dye request goes out; while it is awaited the slot is not touched.
    u32 other = 0;
    while (CrDyeColor(other) == m_cr.GetSlotColor(1))
        ++other;
    m_cr.SetSlotColor(1, CrDyeColor(other));
    ASSERT_TRUE(m_cr.IsSlotBusy(1));
    TakeScene();
    u32 slot = 1;
    FrameBroadcastMsg(CR_MSG_SLOT_ITEM_CHANGED, &slot, nullptr);
    m_cr.SetState(3);
    EXPECT_TRUE(SlotLines(2).empty());
    EXPECT_FALSE(SlotLines(3).empty());
    // The re-dyed item reported: the slot is applied again.
    m_cr.OnItemArrived(11);
    EXPECT_EQ(SlotLines(2), Lines{"item 11 in 2"});
}

TEST_F(CrAppearanceDollTest, ASexChangeEmptiesAllNineSlotsBeforeTheNewLookAndItems) {
    WearAll();
    m_cr.SetState(4);
    MakeDollLoaded();
    TakeScene();
    m_cr.SetSex(m_cr.GetSex() ^ 1);
    const Lines scene = TakeScene();
    ASSERT_GE(scene.size(), 10u);
    for (u32 e = 0; e < 9; ++e)
        EXPECT_EQ(scene[e], "item 0 in " + std::to_string(e));
    EXPECT_EQ(scene[9], "look");
    EXPECT_NE(std::find(scene.begin() + 10, scene.end(), "item 11 in 2"), scene.end());
    // A property that keeps sex, profession and campaign only sends the look.
    m_cr.SetProperty(CHAR_APPEARANCE_HAIR_COLOR, 0);
    for (const std::string &line : TakeScene())
        EXPECT_EQ(line, "look");
}

TEST_F(CrAppearanceDollTest, MissingFilesShowIconsAndTheArrivedItemShowsOnTheNextFrame) {
    WearAll(false);
    m_cr.SetState(4);
    MakeDoll();
    // Every worn item's file was asked for once; none is shown, each slot with an icon has one
    // (the helm's too: its files are fetched whether or not it shows).
    EXPECT_EQ(Requested(), (std::vector<u32>{500, 501, 502, 503, 504, 505, 506}));
    EXPECT_EQ(SlotLines(2), Lines{"item 0 in 2"});
    EXPECT_EQ(IconSlots(), (std::vector<u32>{4, 2, 3, 6, 5}));
    EXPECT_EQ(CrAppearanceDollWaitingForTest(m_page), 0x7Fu) << "the weapons wait without icons";
    float before[5];
    CrDownloadEntriesForTest(Indicator(), nullptr, before, 5);
    EXPECT_FLOAT_EQ(before[1] - before[0], 28.0f);

    // Frames without the files change nothing and ask for nothing again.
    TakeScene();
    Run(3);
    EXPECT_TRUE(TakeScene().empty());
    EXPECT_EQ(Requested().size(), 7u);

    // The torso's file lands: its item shows on a following frame, its icon goes, the icons after
    // it slide one place left.
    StoreLoaded(501);
    RunUntil([&] { return !SlotLines(2).empty(); });
    EXPECT_EQ(SlotLines(2), Lines{"item 11 in 2"});
    EXPECT_EQ(IconSlots(), (std::vector<u32>{4, 3, 6, 5}));
    float moving[4];
    CrDownloadEntriesForTest(Indicator(), nullptr, moving, 4);
    Run(70);
    float after[4];
    CrDownloadEntriesForTest(Indicator(), nullptr, after, 4);
    EXPECT_GT(moving[1], after[1]) << "the icon after the torso's started from its old place";
    for (unsigned k = 1; k < 4; ++k)
        EXPECT_FLOAT_EQ(after[k] - after[k - 1], 28.0f) << "icon " << k;

    // The rest land: the icons are gone and nothing waits.
    for (u32 file : {500u, 502u, 503u, 504u, 505u, 506u})
        StoreLoaded(file);
    RunUntil([&] { return CrAppearanceDollWaitingForTest(m_page) == 0; });
    EXPECT_TRUE(IconSlots().empty());
    EXPECT_EQ(SlotLines(0).back(), "item 15 in 0");
}

TEST_F(CrAppearanceDollTest, AWaitingSlotWhoseItemGoesLosesItsIcon) {
    Wear(11, 2, 501);
    m_cr.SetState(4);
    MakeDoll();
    ASSERT_EQ(IconSlots(), std::vector<u32>{2});
    m_equip->m_items[2]->m_container = nullptr;
    m_equip->m_items[2] = nullptr;
    Run(1);
    EXPECT_TRUE(IconSlots().empty());
    EXPECT_EQ(CrAppearanceDollWaitingForTest(m_page), 0u);
}

TEST_F(CrAppearanceDollTest, AReadyFileStaysReadyAfterTheArchiveDropsIt) {
    MakeDoll();  // the doll class empties the table when the frame system ends
    unsigned ready = 0;
    const unsigned records = CrFileReadyCountForTest(&ready);
    // Not in the archive: requested once, not ready, asked again only when called again.
    EXPECT_FALSE(FileReady(700, TRUE));
    EXPECT_FALSE(FileReady(700, TRUE));
    EXPECT_EQ(Requested(), std::vector<u32>{700});
    StoreLoaded(700);
    RunUntil([] { return FileReady(700, TRUE) != FALSE; });
    EXPECT_TRUE(FileReady(700, TRUE));
    EXPECT_EQ(CrFileReadyCountForTest(&ready), records + 1);
    EXPECT_EQ(ready, 1u);
    ASSERT_TRUE(FileArchiveDelete(nullptr, 700));
    EXPECT_TRUE(FileReady(700, TRUE));
    EXPECT_EQ(Requested(), std::vector<u32>{700});
}

TEST_F(CrAppearanceDollTest, NothingIsReadyWhileTheCharacterIsBeingEntered) {
    Wear(11, 2, 501);
    StoreLoaded(501);
    MakeDoll();
    const FrameId asker = FrameCreate(0, 0, 9, FrameTestProc, nullptr, nullptr);
    FrameRegisterMsg(asker, UI_MSG_CHAR_CREATE_IS_ENTERING);
    auto previous = FrameTestReact();
    FrameTestReact() = [asker, previous](const FrameMsgHdr *hdr, void *data, void *result) {
        if (hdr->frameId == asker && hdr->msgId == UI_MSG_CHAR_CREATE_IS_ENTERING && result) {
            *static_cast<int *>(result) = 1;
            return 1;
        }
        return previous(hdr, data, result);
    };
    EXPECT_FALSE(ItemFilesReady(11));
    FrameDestroy(asker);
    FrameTestReact() = previous;
    RunUntil([] { return ItemFilesReady(11) != FALSE; });
    EXPECT_TRUE(ItemFilesReady(11));
}

}  // namespace cr_doll
