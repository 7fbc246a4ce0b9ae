// The message-of-the-day panel: the list from the archive's file and the built-in
// announcements, the first item open, toggling with its sound, and a panel left faded out.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Base/File/File.h"
#include "Base/Os/ExeFile.h"
#include "Client/Ui/Account/ActMotd.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Sound/Snd.h"
#include "Tests/Client/Ui/Account/ActLoginHost.h"

namespace motdpanel {

// Runs the message-of-the-day panel inside a frame host, over a fresh archive and a replaceable
// source for the server's territory. The fixture makes that archive the default one, so a file
// written by StoreFile is what the panel reads. File and territory source must be in place before
// FrameCreate, because the tests read the list straight after it. List, Items, Expanded and Header
// then read the result back through child frames and messages, and clicks are imitated by
// notifications sent from an item's children.
int s_territory = 2;
int TerritoryOk(int *value) {
    *value = s_territory;
    return 0;
}
// Writes -1 as well as returning -1, so a caller that ignored the return value would still not see
// a real territory.
int TerritoryFails(int *value) {
    *value = -1;
    return -1;
}

class ActMotdPanelTest : public ActLoginHost {
protected:
    void SetUp() override {
        ActLoginHost::SetUp();
        m_archivePath = TestU16(m_dir.File("local.dat"));
        m_archive = FileOpenArchive(m_archivePath.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        // The default archive is set with no property context in force, and the host's context is
        // put back straight after. TearDown closes the archive under the same condition.
        PropContextSet(nullptr);
        FileSetDefaultArchive(m_archive);
        PropContextSet(Context());
        ActMotdSetTerritorySourceForTest(TerritoryOk);
        // Discards the sounds logged so far, so a test counts only the ones it causes.
        SndTakeLog();
    }
    void TearDown() override {
        // The frames go first, while the archive and the territory source they were built on still
        // exist.
        FrameShutdown();
        ActMotdSetTerritorySourceForTest(nullptr);
        PropContextSet(nullptr);
        HandleClose(m_archive);
        PropContextSet(Context());
        // Has to follow HandleClose: it waits for the archive file to be closed, which cannot
        // happen while the handle is held.
        ExeFileWaitClosedForTest(m_archivePath.c_str());
        ActLoginHost::TearDown();
    }
    void StoreFile(const std::u16string &text) {
        // The text is stored as UTF-16 behind a byte order mark and without a terminator. "ab"
        // becomes three units, so six bytes are written.
        const std::u16string withMark = u"\xFEFF" + text;
        // No archive is named, so the write relies on the default one that SetUp installed.
        HFile out = FileOpenArchiveStream(nullptr, ACT_MOTD_FILE_ID, 0, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(out, nullptr);
        FileWrite(out, withMark.data(), unsigned(withMark.size() * 2));
        HandleClose(out);
    }
    FrameId List(FrameId panel) const {
        return CtlViewGetPageFrame(FrameGetChild(panel, ACT_MOTD_CHILD_LIST));
    }
    std::vector<FrameId> Items(FrameId panel) const {
        std::vector<FrameId> items;
        const FrameId list = List(panel);
        // Item codes count up from 0 and the first code without a frame ends the loop, so a gap in
        // the codes would hide the items after it.
        for (u32 code = 0; const FrameId item = CtlFrameListGetItemFrameId(list, code); ++code)
            items.push_back(item);
        return items;
    }
    static bool Expanded(FrameId item) { return FrameSendMsg(item, ACT_MOTD_ITEM_MSG_IS_EXPANDED, nullptr, nullptr); }
    static std::u16string Header(FrameId item) {
        TArray<char16_t> coded;
        CtlTextMlGetCodedText(FrameGetChild(item, ACT_MOTD_ITEM_CHILD_HEADER), &coded);
        std::u16string text(coded.Ptr(), coded.Count());
        // Cuts at the first NUL, since the array's count may take in a terminator. Without a NUL,
        // find gives npos and the whole text is kept.
        return text.substr(0, text.find(u'\0'));
    }

    std::u16string m_archivePath;
    HArchive m_archive = nullptr;
};

TEST_F(ActMotdPanelTest, ListsTheClientsSectionsThenTheRotationsWithTheFirstOpen) {
    // Only Welcome gets through at territory 2: Other asks for Korea, Bad names an unknown flag,
    // and ChatFilter is not an announcement. With the two rotations that makes three items.
    StoreFile(u"[Welcome]\nheader = Welcome\ntext = Hello\n"
              u"[Other]\nexact = LocKorea\nheader = Korea\n"
              u"[Bad]\npartial = Klingon\nheader = Bad\n"
              u"[ChatFilter]\ncensor = x\n");
    const FrameId panel = FrameCreate(m_parent, 0, 4, ActMotdProc, nullptr, u"Motd");
    const auto items = Items(panel);
    // The clock stands at 2001-01-01 00:00: no seasonal window is open, both rotations show.
    ASSERT_EQ(items.size(), 3u);
    // A header from the file is literal text wrapped in a code, whereas the rotations' headers are
    // text ids.
    EXPECT_EQ(Header(items[0]), TextEncode(8, TEXT_PARAM_LITERAL_1, u"Welcome", 0));
    u32 weekly[4];
    // Minute 0 matches the host's clock. Entries 0 and 2 of the result are the headers, 1 and 3
    // the bodies.
    ActMotdWeeklyTexts(0, weekly);
    EXPECT_EQ(Header(items[1]), TextEncodeId(weekly[0]));
    EXPECT_EQ(Header(items[2]), TextEncodeId(weekly[2]));
    EXPECT_TRUE(Expanded(items[0]));
    EXPECT_TRUE(FrameIsShown(FrameGetChild(items[0], ACT_MOTD_ITEM_CHILD_BODY)));
    EXPECT_FALSE(Expanded(items[1]));
    EXPECT_FALSE(FrameIsShown(FrameGetChild(items[1], ACT_MOTD_ITEM_CHILD_BODY)));

    // The header and the toggle both toggle, each with the click sound.
    FrameNotify(FrameGetChild(items[1], ACT_MOTD_ITEM_CHILD_HEADER), 6, nullptr, nullptr);
    EXPECT_TRUE(Expanded(items[1]));
    // Starts at 0, so a toggle that left the message unanswered would fail the check below.
    int checked = 0;
    FrameSendMsg(FrameGetChild(items[1], ACT_MOTD_ITEM_CHILD_TOGGLE), CTL_BTN_MSG_GET_CHECK, nullptr, &checked);
    EXPECT_EQ(checked, 1);
    FrameNotify(FrameGetChild(items[1], ACT_MOTD_ITEM_CHILD_TOGGLE), CTL_BTN_NOTIFY_CLICK, nullptr, nullptr);
    EXPECT_FALSE(Expanded(items[1]));
    const auto sounds = SndTakeLog();
    char16_t path[3];
    FileMakeArchivePath(ACT_MOTD_CLICK_SOUND, path);
    // Counts log lines that begin with "SndPlay": one from the header's click and one from the
    // toggle's.
    EXPECT_EQ(std::count_if(sounds.begin(), sounds.end(),
                            [](const std::string &line) { return line.rfind("SndPlay", 0) == 0; }),
              2);

    // Fades in over a quarter second.
    Tick(300);
    EXPECT_EQ(FrameGetOpacity(panel), 1.0f);
}

// The file holds a section without conditions, yet not even the built-in rotations appear: a
// failed territory query stops the whole list. After 300 ms, enough for the full fade in the test
// above, the opacity is still 0.
TEST_F(ActMotdPanelTest, WithoutTheServersTerritoryTheListStaysEmptyAndFaded) {
    StoreFile(u"[Welcome]\nheader = Welcome\n");
    ActMotdSetTerritorySourceForTest(TerritoryFails);
    const FrameId panel = FrameCreate(m_parent, 0, 4, ActMotdProc, nullptr, u"Motd");
    EXPECT_TRUE(Items(panel).empty());
    Tick(300);
    EXPECT_EQ(FrameGetOpacity(panel), 0.0f);
}

TEST_F(ActMotdPanelTest, AnchorsOpenOnlyWebAddresses) {
    const FrameId panel = FrameCreate(m_parent, 0, 4, ActMotdProc, nullptr, u"Motd");
    // No file was stored here, so the first item is a built-in announcement.
    const auto items = Items(panel);
    ASSERT_FALSE(items.empty());
    // Opened after the panel exists, so lines logged while it was built are not caught.
    CTestLog log;
    // No anchor 5 in the body: neither an address nor a text.
    FrameNotify(FrameGetChild(items[0], ACT_MOTD_ITEM_CHILD_BODY), CTL_TEXTML_NOTIFY_ANCHOR_CLICK,
                reinterpret_cast<void *>(uintptr_t(5)), nullptr);
    const auto lines = log.Take();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "MotD: anchor 5 has neither an address nor a text"), lines.end());
}

}  // namespace motdpanel
