// The store's catalogue files against a private archive and a recording file client: a file in
// the archive is ready at once and announced once, a file on its way arrives after polls, the
// download is asked for once per file and session, id 0 makes no record, products of another
// language variant are not fetched.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "Base/File/File.h"
#include "Client/Const/Const.h"
#include "Client/Download/Download.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/Ui/Store/Store.h"
#include "Client/Ui/Store/StoreFile.h"
#include "Client/Ui/Store/StoreMsg.h"
#include "Client/Ui/Store/StoreShopCart.h"
#include "Engine/Text/TextDecode.h"
#include "Tests/Engine/Model/MdlTestFile.h"
#include "Tests/FrameTestHost.h"

namespace StoreFileTest {

std::vector<u32> s_asked;

const DownloadFcProcs kRecorder = {
    [](const u32 *ids, unsigned count, unsigned) {
        s_asked.insert(s_asked.end(), ids, ids + count);
        return u32(s_asked.size());
    },
    [](u32) {},
    [](u32) { return FILECLI_STATE_CONNECTED; },
    [](FileCliProgress *progress) {
        *progress = {};
        return FILECLI_STATE_CONNECTED;
    },
    [](u32) {},
    []() { return BOOL(FALSE); },
};

class StoreFile : public FrameTestHost {
protected:
    void SetUp() override {
        FrameTestHost::SetUp();
        DownloadResetForTest();
        DownloadSetFcProcsForTest(&kRecorder);
        DownloadSetEnabled(TRUE);
        s_asked.clear();
        m_archive = new mdltest::CTestDefaultArchive(TestU16(m_dir.File("files.dat")), Context());
        // A page that counts the announcements.
        m_page = Make(0, 0, 1);
        FrameRegisterMsg(m_page, STORE_MSG_FILE_READY);
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *) {
            if (hdr->frameId == m_page && hdr->msgId == STORE_MSG_FILE_READY)
                m_ready.push_back(*static_cast<const u32 *>(data));
            return 0;
        };
    }
    void TearDown() override {
        StoreFileReleaseAll();
        FrameTestReact() = nullptr;
        delete m_archive;
        DownloadSetFcProcsForTest(nullptr);
        DownloadResetForTest();
        FrameTestHost::TearDown();
    }
    static void Store(u32 fileId, const std::string &bytes) {
        HFile file = FileOpenArchiveFile(fileId, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(file, nullptr);
        FileWrite(file, bytes.data(), unsigned(bytes.size()));
        HandleClose(file);
    }
    // Polls as the store frame does after each rendered frame, until the file is ready or the
    // archive load has had its chance; the number of polls it took. The archive's reader thread
    // loads a file opened for reading, so it may take a while.
    static constexpr int kPatientPolls = 10000000;
    static int PollUntilReady(u32 fileId, int most) {
        for (int poll = 1; poll <= most; ++poll) {
            if (StoreFileIsReady(fileId))
                return poll;
            std::this_thread::yield();
        }
        return 0;
    }

    CTestDir m_dir;
    mdltest::CTestDefaultArchive *m_archive = nullptr;
    FrameId m_page = 0;
    std::vector<u32> m_ready;
};

TEST_F(StoreFile, AFileInTheArchiveIsReadyAtTheFirstPollAndAnnouncedOnce) {
    Store(410001, "picture");
    EXPECT_TRUE(StoreFileIsReady(410001));
    EXPECT_EQ(m_ready, std::vector<u32>{410001});
    // Later polls answer from the record: no second download, no second announcement.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(StoreFileIsReady(410001));
    EXPECT_TRUE(StoreFileRequest(410001, FALSE));
    EXPECT_EQ(m_ready, std::vector<u32>{410001});
    EXPECT_EQ(s_asked, std::vector<u32>{410001});
    EXPECT_EQ(StoreFileCountForTest(), 1u);
}

TEST_F(StoreFile, AFileOnItsWayArrivesAfterPollsAndIsAskedForOncePerSession) {
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(StoreFileRequest(410002, FALSE));
    EXPECT_EQ(StoreFileStateForTest(410002), 0);
    EXPECT_TRUE(m_ready.empty());
    EXPECT_EQ(s_asked, std::vector<u32>{410002});

    // The file client stores it: the polls find it once the archive has read it.
    Store(410002, "picture two");
    EXPECT_GT(PollUntilReady(410002, kPatientPolls), 0);
    EXPECT_EQ(m_ready, std::vector<u32>{410002});
    EXPECT_EQ(s_asked, std::vector<u32>{410002});

    // A new session forgets the records and asks the download client again.
    StoreFileReleaseAll();
    EXPECT_EQ(StoreFileCountForTest(), 0u);
    EXPECT_EQ(StoreFileStateForTest(410002), -1);
    EXPECT_GT(PollUntilReady(410002, kPatientPolls), 0);
    EXPECT_EQ(s_asked, (std::vector<u32>{410002, 410002}));
    EXPECT_EQ(m_ready, (std::vector<u32>{410002, 410002}));
}

TEST_F(StoreFile, FileIdZeroIsNeverReadyAndMakesNoRecord) {
    EXPECT_FALSE(StoreFileIsReady(0));
    EXPECT_FALSE(StoreFileRequest(0, FALSE));
    EXPECT_EQ(StoreFileCountForTest(), 0u);
    EXPECT_TRUE(s_asked.empty());
}

TEST_F(StoreFile, TheTableGrowsAndFindsEveryRecord) {
    // Past the first 8 slots: every id keeps its own record and its one download.
    for (u32 id = 500001; id <= 500300; ++id)
        EXPECT_FALSE(StoreFileRequest(id, FALSE));
    for (u32 id = 500001; id <= 500300; ++id)
        EXPECT_FALSE(StoreFileRequest(id, FALSE));
    EXPECT_EQ(StoreFileCountForTest(), 300u);
    EXPECT_EQ(s_asked.size(), 300u);
}

TEST_F(StoreFile, ProductsOfAnotherLanguageVariantAreNotFetched) {
    const u32 variant = ConstStoreGetVariant(VcGetAccountTerritory(), unsigned(TextGetLanguage()));
    const u32 other = variant == 1 ? 2 : 1;
    // Product records as the constant table holds them: variant, then four file ids (0 = none).
    const StoreConst every = {0, 0, 1, {}, 0, 0, 0, 0, 0, 600001, 0, 600002, 0};
    const StoreConst mine = {1, 0, 1, {}, variant, 0, 0, 0, 0, 600011, 600012, 600013, 600014};
    const StoreConst theirs = {2, 0, 1, {}, other, 0, 0, 0, 0, 600021, 600022, 600023, 600024};
    const StoreConst *const items[] = {&every, &theirs, &mine};
    StoreFileRequestCategory(StoreCategory{&items[0], &items[2]});
    EXPECT_EQ(s_asked, (std::vector<u32>{600001, 600002, 600011, 600012, 600013, 600014}));
    // Polled again: nothing asked twice.
    StoreFileRequestCategory(StoreCategory{&items[0], &items[2]});
    EXPECT_EQ(s_asked.size(), 6u);
}

TEST_F(StoreFile, TheFramePollsTheCategoriesOfItsState) {
    // The start page polls both store pages, a store page its own, other states nothing.
    auto asked = [](u32 state) {
        StoreFileReleaseAll();
        s_asked.clear();
        StoreFilePollState(state);
        return s_asked.size();
    };
    auto filesOf = [](u32 category) {
        const u32 variant = ConstStoreGetVariant(VcGetAccountTerritory(), unsigned(TextGetLanguage()));
        std::vector<u32> ids;
        for (unsigned i = 0; i < STORE_ITEMS; ++i) {
            const StoreConst *item = ConstStoreGet(i);
            if (item->category != category || (item->region && item->region != variant))
                continue;
            for (u32 id : {item->file1, item->file2, item->file3, item->file4})
                if (id && std::find(ids.begin(), ids.end(), id) == ids.end())
                    ids.push_back(id);
        }
        return ids;
    };
    const size_t page0 = filesOf(0).size(), page1 = filesOf(1).size();
    ASSERT_GT(page0, 0u);
    ASSERT_GT(page1, 0u);
    EXPECT_EQ(asked(STORE_STATE_STORE_START), page0);
    EXPECT_EQ(asked(STORE_STATE_STORE_LAST), page1);
    std::vector<u32> both = filesOf(0);
    for (u32 id : filesOf(1))
        if (std::find(both.begin(), both.end(), id) == both.end())
            both.push_back(id);
    EXPECT_EQ(asked(STORE_STATE_START), both.size());
    for (u32 state : {STORE_STATE_CHECKOUT, STORE_STATE_LINK_CHOICE, STORE_STATE_PROMO})
        EXPECT_EQ(asked(state), 0u) << state;
}

}  // namespace StoreFileTest
