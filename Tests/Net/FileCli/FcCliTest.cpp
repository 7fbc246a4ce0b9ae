#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Base/Compress/CmpApi.h"
#include "Base/File/Archive.h"
#include "Base/File/ExeFileLayer.h"
#include "Base/File/File.h"
#include "Base/Os/ExeTestSeam.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Net/FileCli/FcArchive.h"
#include "Net/FileCli/FcCli.h"
#include "Tests/TestSupport.h"

namespace {

std::vector<std::vector<FcSrvRequestEntry>> s_sent;
unsigned s_cancels;
unsigned s_drops;
std::vector<BOOL> s_holds;
u64 s_diskQueue;

BOOL Send(unsigned count, const FcSrvRequestEntry *entries) {
    s_sent.emplace_back(entries, entries + count);
    return TRUE;
}
void Cancel() {
    ++s_cancels;
}
void Drop() {
    ++s_drops;
}
void Hold(BOOL held) {
    s_holds.push_back(held);
}
const FcCliServerProcs s_procs = {Send, Cancel, Drop, Hold};

std::u16string U16(const std::string &s) {
    return std::u16string(s.begin(), s.end());
}

u32 FileCrc(u32 fileId, const std::vector<u8> &data) {
    return CrcCompute(CrcCompute(0, data.data(), (unsigned)data.size()), &fileId, 4);
}

constexpr u32 LIST_FILE = 0x5600;  // file ids lie above their base ids

class FcCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_sent.clear();
        s_cancels = s_drops = 0;
        s_holds.clear();
        s_diskQueue = 0;
        int error = 0;
        m_path = U16(m_dir.File("fc.dat"));
        m_archive = FileOpenArchive(m_path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error,
                                    nullptr);
        ASSERT_NE(m_archive, nullptr);
        FcStartForTest(m_archive, &s_procs);
        // base 0x2001 (file 0x3001) needs 0x2002 (file 0x3002); 0x2003 stands alone.
        AddRecord(0x3002, 0x2002, {});
        AddRecord(0x3001, 0x2001, {0x2002});
        AddRecord(0x3003, 0x2003, {});
    }
    void TearDown() override {
        FcArchiveSetBloat(nullptr, nullptr);
        FcArchiveSetHoldForTest(0, nullptr);
        FcShutdown();
        HandleClose(m_archive);
        ExeFileWaitClosedForTest(m_path.c_str());
    }
    void AddRecord(u32 fileId, u32 baseId, std::vector<u32> deps) {
        if (m_list.empty())
            m_list.push_back(0);
        m_list.push_back(fileId);
        m_list.push_back(baseId);
        m_list.insert(m_list.end(), deps.begin(), deps.end());
        m_list.push_back(0);
    }
    std::vector<u8> Content(u32 fileId) {
        std::vector<u8> data(40 + fileId % 17);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = (u8)(fileId * 7 + i);
        return data;
    }
    // Delivers stored (uncompressed) data.
    BOOL Deliver(u32 fileId, std::vector<u8> data, u32 crcXor = 0) {
        TArray<u8> bytes;
        bytes.Assign(data.data(), (unsigned)data.size());
        return FcOnFileReceived(fileId, FileCrc(fileId, data) ^ crcXor, (u32)data.size(),
                                (u32)data.size(), &bytes);
    }
    void DeliverList() {
        std::vector<u8> bytes((const u8 *)m_list.data(),
                              (const u8 *)(m_list.data() + m_list.size()));
        ASSERT_TRUE(Deliver(LIST_FILE, bytes));
        FcArchiveRunForTest();
    }
    std::vector<u32> SentIds() {
        std::vector<u32> ids;
        for (auto &batch : s_sent)
            for (auto &entry : batch)
                ids.push_back(entry.fileId);
        return ids;
    }
    BOOL Linked(u32 baseId, u32 fileId) {
        u32 lo, hi;
        return ExeArchiveGetLinkRange(FileGetImpl(m_archive), baseId, &lo, &hi) &&
               lo == baseId && hi == fileId;
    }
    void ExpectAtRest() {
        FileCliProgress progress;
        EXPECT_EQ(FcGetProgress(&progress), FILECLI_STATE_DONE);
        EXPECT_EQ(progress.downloadIndex, progress.indexTotal);
        EXPECT_EQ(progress.bloatIndex, progress.indexTotal);
    }

    CTestDir m_dir;
    std::u16string m_path;
    HArchive m_archive = nullptr;
    std::vector<u32> m_list;
};

// Requests queue until a server is current; the list comes first, then the files in dependency
// order, and two tasks for one base id share one request.
TEST_F(FcCliTest, RequestsBeforeServerAreServedAfterTheList) {
    const u32 base = 0x2001;
    u32 first = FcRequest(&base, 1, FILECLI_PRIORITY_NORMAL);
    u32 second = FcRequest(&base, 1, FILECLI_PRIORITY_NORMAL);
    EXPECT_NE(first, second);
    EXPECT_TRUE(s_sent.empty());
    FcOnServerChange(0x500, LIST_FILE);
    EXPECT_EQ(SentIds(), std::vector<u32>({LIST_FILE}));
    DeliverList();
    EXPECT_EQ(SentIds(), std::vector<u32>({LIST_FILE, 0x3002, 0x3001}));
    EXPECT_NE(FcGetRequestState(first), FILECLI_STATE_DONE);
    ASSERT_TRUE(Deliver(0x3001, Content(0x3001)));
    ASSERT_TRUE(Deliver(0x3002, Content(0x3002)));
    EXPECT_EQ(FcArchiveRunForTest(), 2u);
    EXPECT_TRUE(Linked(0x2001, 0x3001));
    EXPECT_TRUE(Linked(0x2002, 0x3002));
    EXPECT_EQ(FcGetRequestState(first), FILECLI_STATE_DONE);
    EXPECT_EQ(FcGetRequestState(second), FILECLI_STATE_DONE);
    EXPECT_EQ(FcGetRequestState(0), FILECLI_STATE_DONE);
    ExpectAtRest();
    // A duplicate delivery is refused: the server is dropped by the protocol.
    EXPECT_FALSE(Deliver(0x3001, Content(0x3001)));
}

// Received bytes not yet written plus the disk's queue reaching the limit hold the receive side:
// no new requests and the server held, until the writer and the disk have caught up.
TEST_F(FcCliTest, WriterBehindTheDiskHoldsTheReceiveSide) {
    FcArchiveSetHoldForTest(100, [] { return s_diskQueue; });
    const u32 first = 0x2001, second = 0x2003;
    FcOnServerChange(0x500, LIST_FILE);
    FcRequest(&first, 1, FILECLI_PRIORITY_NORMAL);
    DeliverList();
    ASSERT_EQ(SentIds(), std::vector<u32>({LIST_FILE, 0x3002, 0x3001}));
    EXPECT_TRUE(s_holds.empty());

    s_diskQueue = 60;
    ASSERT_EQ(Content(0x3002).size(), 56u);  // 60 + 56 >= 100
    ASSERT_TRUE(Deliver(0x3002, Content(0x3002)));
    EXPECT_EQ(s_holds, std::vector<BOOL>({TRUE}));
    u32 id = FcRequest(&second, 1, FILECLI_PRIORITY_NORMAL);
    EXPECT_EQ(SentIds().size(), 3u);

    // Written: 60 bytes still queued for the disk are below the limit.
    EXPECT_EQ(FcArchiveRunForTest(), 1u);
    EXPECT_EQ(s_holds, std::vector<BOOL>({TRUE, FALSE}));
    EXPECT_EQ(SentIds(), std::vector<u32>({LIST_FILE, 0x3002, 0x3001, 0x3003}));

    // The disk's queue alone holds it; nothing is asked while it lasts.
    s_diskQueue = 100;
    EXPECT_EQ(FcArchiveRunForTest(), 0u);
    EXPECT_EQ(s_holds, std::vector<BOOL>({TRUE, FALSE, TRUE}));
    ASSERT_TRUE(Deliver(0x3003, Content(0x3003)));
    ASSERT_TRUE(Deliver(0x3001, Content(0x3001)));
    EXPECT_EQ(FcArchiveRunForTest(), 2u);
    EXPECT_EQ(s_holds.size(), 3u);
    s_diskQueue = 99;
    EXPECT_EQ(FcArchiveRunForTest(), 0u);
    EXPECT_EQ(s_holds, std::vector<BOOL>({TRUE, FALSE, TRUE, FALSE}));
    EXPECT_EQ(FcGetRequestState(id), FILECLI_STATE_DONE);
    ExpectAtRest();
}

// The list is stored as received even when an expander would turn its bytes into something else.
TEST_F(FcCliTest, TheListNeverReachesTheExpander) {
    FcArchiveSetBloat(nullptr, [](u32, unsigned, const void *, TArray<u8> *out, void **) -> BOOL {
        out->Add(1);
        return TRUE;
    });
    FcOnServerChange(0x500, LIST_FILE);
    const u32 base = 0x2003;
    u32 id = FcRequest(&base, 1, 0);
    DeliverList();
    EXPECT_EQ(SentIds(), std::vector<u32>({LIST_FILE, 0x3003}));
    ASSERT_TRUE(Deliver(0x3003, Content(0x3003)));
    FcArchiveRunForTest();
    EXPECT_EQ(FcGetRequestState(id), FILECLI_STATE_DONE);
}

// A file the server sent as it is and one it sent compressed both read back as their content:
// the first is taken over without a copy and stored without compressing it again.
TEST_F(FcCliTest, FilesSentAsTheyAreAndCompressedReadBackWhole) {
    FcOnServerChange(0x500, LIST_FILE);
    const u32 bases[2] = {0x2002, 0x2003};
    FcRequest(bases, 2, FILECLI_FLAG_NO_DEPEND);
    DeliverList();
    std::vector<u8> text(20000);
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = (u8)"the same words again "[i % 21];
    ASSERT_TRUE(Deliver(0x3002, text));
    std::vector<u8> packed(text.size());
    unsigned packedBytes = (unsigned)packed.size();
    CmpCompress(packed.data(), &packedBytes, text.data(), (unsigned)text.size(), nullptr, 0, 0);
    ASSERT_LT(packedBytes, text.size());
    TArray<u8> bytes;
    bytes.Assign(packed.data(), packedBytes);
    ASSERT_TRUE(FcOnFileReceived(0x3003, FileCrc(0x3003, text), (u32)text.size(), packedBytes, &bytes));
    while (FcArchiveRunForTest())
        ;
    for (u32 fileId : {0x3002u, 0x3003u}) {
        TArray<u8> stored;
        ASSERT_TRUE(FcArchiveReadStream(fileId, 0, &stored)) << fileId;
        EXPECT_TRUE(std::vector<u8>(stored.begin(), stored.end()) == text) << fileId;
    }
    EXPECT_TRUE(Linked(0x2002, 0x3002));
    EXPECT_TRUE(Linked(0x2003, 0x3003));
    ExpectAtRest();
}

TEST_F(FcCliTest, UnknownBaseAndFlags) {
    FcOnServerChange(0x500, LIST_FILE);
    const u32 unknown = 0x2fff;
    u32 id = FcRequest(&unknown, 1, 0);
    DeliverList();
    EXPECT_EQ(FcGetRequestState(id), FILECLI_STATE_DONE);
    const u32 base = 0x2001;
    FcRequest(&base, 1, FILECLI_FLAG_NO_DEPEND);
    EXPECT_EQ(SentIds(), std::vector<u32>({LIST_FILE, 0x3001}));
    s_sent.clear();
    FcRequest(&base, 1, FILECLI_FLAG_ALL_FILES);
    EXPECT_EQ(SentIds(), std::vector<u32>({0x3002, 0x3003}));
}

// A delta crc mismatch asks for the whole file; a second failure drops the server.
TEST_F(FcCliTest, CrcFailureRetriesWholeThenDrops) {
    FcOnServerChange(0x500, LIST_FILE);
    const u32 base = 0x2003;
    FcRequest(&base, 1, 0);
    DeliverList();
    s_sent.clear();
    ASSERT_TRUE(Deliver(0x3003, Content(0x3003), 1));
    FcArchiveRunForTest();
    ASSERT_EQ(SentIds(), std::vector<u32>({0x3003}));
    EXPECT_EQ(s_sent[0][0].deltaBase, 0u);
    EXPECT_EQ(s_drops, 0u);
    ASSERT_TRUE(Deliver(0x3003, Content(0x3003), 1));
    FcArchiveRunForTest();
    EXPECT_EQ(s_drops, 1u);
    ASSERT_TRUE(Deliver(0x3003, Content(0x3003)));
    FcArchiveRunForTest();
    EXPECT_TRUE(Linked(0x2003, 0x3003));
    ExpectAtRest();
}

// At most 32 requests in flight, 16 to a message; the next batch waits for 16 free places.
TEST_F(FcCliTest, InFlightWindow) {
    for (u32 i = 0; i < 40; ++i)
        AddRecord(0x4000 + i, 0x2100 + i, {});
    FcOnServerChange(0x500, LIST_FILE);
    std::vector<u32> bases;
    for (u32 i = 0; i < 40; ++i)
        bases.push_back(0x2100 + i);
    u32 id = FcRequest(bases.data(), 40, 0);
    DeliverList();
    ASSERT_EQ(s_sent.size(), 3u);
    EXPECT_EQ(s_sent[1].size(), 16u);
    EXPECT_EQ(s_sent[2].size(), 16u);
    EXPECT_EQ(FcGetInFlightForTest(), 32u);
    for (u32 i = 0; i < 15; ++i)
        ASSERT_TRUE(Deliver(0x4000 + i, Content(0x4000 + i)));
    EXPECT_EQ(s_sent.size(), 3u);
    ASSERT_TRUE(Deliver(0x400f, Content(0x400f)));
    ASSERT_EQ(s_sent.size(), 4u);
    EXPECT_EQ(s_sent[3].size(), 8u);
    // Cancelling the only task sends one cancel; the reply releases what follows the last file.
    FcCancelRequest(id);
    EXPECT_EQ(s_cancels, 1u);
    FcOnCancelReply(0x4010);
    EXPECT_EQ(FcGetInFlightForTest(), 1u);
    EXPECT_EQ(FcGetTaskCountForTest(), 0u);
    FcArchiveRunForTest();
}

// With minimum priority 1 a background file goes to its saved copy on arrival; after a restart
// it is written from that copy without being asked for again.
TEST_F(FcCliTest, SavedCopyResumesWithoutRequest) {
    FcSetMode(1);
    FcOnServerChange(0x500, LIST_FILE);
    const u32 base = 0x2003;
    FcRequest(&base, 1, FILECLI_PRIORITY_URGENT);  // the list is fetched urgently
    DeliverList();
    FcShutdown();
    FcStartForTest(m_archive, &s_procs);
    FcSetMode(1);
    FcOnServerChange(0x500, LIST_FILE);
    FcRequest(&base, 1, FILECLI_PRIORITY_BACKGROUND);
    ASSERT_TRUE(Deliver(0x3003, Content(0x3003)));
    CExeArchive *archive = FileGetImpl(m_archive);
    EXPECT_TRUE(ExeArchiveHasStream(archive, 0x3003, FC_SAVED_STREAM));
    EXPECT_EQ(FcArchiveRunForTest(), 0u);
    FcShutdown();
    s_sent.clear();
    FcStartForTest(m_archive, &s_procs);
    FcOnServerChange(0x500, LIST_FILE);
    FcRequest(&base, 1, FILECLI_PRIORITY_BACKGROUND);
    EXPECT_TRUE(s_sent.empty());
    EXPECT_EQ(FcArchiveRunForTest(), 1u);
    EXPECT_TRUE(Linked(0x2003, 0x3003));
    EXPECT_FALSE(ExeArchiveHasStream(archive, 0x3003, FC_SAVED_STREAM));
    EXPECT_EQ(FcGetRequestState(0), FILECLI_STATE_DONE);
}

// Outside a download window the archive's commits wait (auto-flush off), yet every complete file,
// written or saved, is committed at once: a copy of the file as it stands on disk, which is what
// a crash (SIGKILL) leaves, holds both.
TEST_F(FcCliTest, CompleteFilesAreCommittedWhileCommitsWait) {
    FcOnServerChange(0x500, LIST_FILE);
    const u32 urgent = 0x2002, background = 0x2003, heavy = 0x2001;
    FcRequest(&urgent, 1, FILECLI_PRIORITY_URGENT);
    DeliverList();
    FileArchiveSetAutoFlush(m_archive, FALSE);
    ASSERT_TRUE(Deliver(0x3002, Content(0x3002)));
    EXPECT_EQ(FcArchiveRunForTest(), 1u);
    // Below the minimum priority a file goes to its saved copy.
    FcSetMode(1);
    FcRequest(&background, 1, FILECLI_PRIORITY_BACKGROUND);
    ASSERT_TRUE(Deliver(0x3003, Content(0x3003)));
    // A heavy file while expansion is throttled waits too: in the archive, not only in memory.
    FcArchiveSetBloat(
        [](unsigned, const void *data) { return *(const u8 *)data == (u8)(0x3001 * 7) ? (u32)BLOAT_FLAG_HEAVY : 0u; },
        nullptr);
    FcSetMode(0x40000000);
    FcRequest(&heavy, 1, FILECLI_PRIORITY_URGENT);
    ASSERT_TRUE(Deliver(0x3001, Content(0x3001)));
    EXPECT_EQ(FcArchiveRunForTest(), 0u);
    EXPECT_EQ(FcArchiveRunForTest(), 0u);

    // The commit's writes are asynchronous, each step queued by the completion of the one before:
    // look at the disk once the executive's queue has run empty.
    ASSERT_TRUE(ExeQueueWaitEmptyForTest(20000));
    const std::string crashed = m_dir.File("crashed.dat");
    const std::u16string crashedPath = U16(crashed);
    TestWriteFile(crashed, TestReadFile(m_dir.File("fc.dat")));
    int error = 0;
    HArchive copy = FileOpenArchive(crashedPath.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    ASSERT_NE(copy, nullptr) << error;
    CExeArchive *archive = FileGetImpl(copy);
    u32 lo, hi;
    bool written = ExeArchiveHasStream(archive, 0x3002, 0) && ExeArchiveGetLinkRange(archive, 0x2002, &lo, &hi) &&
                   hi == 0x3002;
    bool saved = ExeArchiveHasStream(archive, 0x3003, FC_SAVED_STREAM) &&
                 ExeArchiveHasStream(archive, 0x3001, FC_SAVED_STREAM);
    HandleClose(copy);
    ExeFileWaitClosedForTest(crashedPath.c_str());
    EXPECT_TRUE(written);
    EXPECT_TRUE(saved);
    FileArchiveSetAutoFlush(m_archive, TRUE);
}

}  // namespace

// A saved copy is outside data: one that is short, claims more than a file may hold, or more
// compressed than expanded bytes is dropped before anything is allocated, and the file is asked
// for again whole.
TEST_F(FcCliTest, CorruptSavedCopyIsFetchedAgain) {
    struct Case {
        const char *what;
        unsigned bytes;  // the saved stream's size, trailer included
        u32 outputBytes, compressedBytes;
    };
    const Case cases[] = {
        {"shorter than its trailer", 8, 0, 0},
        {"data shorter than claimed", 16, 40, 40},
        {"output beyond a file's limit", 64, FCSRV_MAX_FILE_BYTES + 1, 40},
        {"compressed above output", 64, 40, 41},
    };
    const u32 base = 0x2003;
    CExeArchive *archive = FileGetImpl(m_archive);
    FcOnServerChange(0x500, LIST_FILE);
    FcRequest(&base, 1, FILECLI_PRIORITY_URGENT);
    DeliverList();
    ASSERT_TRUE(Deliver(0x3003, Content(0x3003)));
    ASSERT_EQ(FcArchiveRunForTest(), 1u);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FcShutdown();
        ExeArchiveDeleteFile(archive, 0x3003);
        ExeArchiveDeleteFile(archive, 0x2003);
        std::vector<u8> copy(c.bytes, 0x5A);
        if (c.bytes >= FC_SAVED_TRAILER) {
            u32 trailer[3] = {FileCrc(0x3003, Content(0x3003)), c.outputBytes, c.compressedBytes};
            memcpy(copy.data() + c.bytes - FC_SAVED_TRAILER, trailer, sizeof(trailer));
        }
        CExeStream *opened = nullptr;
        ASSERT_TRUE(ExeArchiveStreamOpen(archive, 0x3003, FC_SAVED_STREAM, FILE_OPEN_WRITE,
                                         &opened));
        ExeArchiveStreamWrite(archive, 0x3003, FC_SAVED_STREAM, copy.data(), c.bytes, 0, &opened);
        ExeArchiveStreamClose(archive, 0x3003, FC_SAVED_STREAM, &opened);
        s_sent.clear();
        FcStartForTest(m_archive, &s_procs);
        FcOnServerChange(0x500, LIST_FILE);
        u32 id = FcRequest(&base, 1, 0);
        EXPECT_TRUE(s_sent.empty());
        FcArchiveRunForTest();
        ASSERT_EQ(SentIds(), std::vector<u32>({0x3003}));
        EXPECT_EQ(s_sent[0][0].deltaBase, 0u);
        EXPECT_FALSE(ExeArchiveHasStream(archive, 0x3003, FC_SAVED_STREAM));
        ASSERT_TRUE(Deliver(0x3003, Content(0x3003)));
        EXPECT_EQ(FcArchiveRunForTest(), 1u);
        EXPECT_TRUE(Linked(0x2003, 0x3003));
        EXPECT_EQ(FcGetRequestState(id), FILECLI_STATE_DONE);
        ExpectAtRest();
    }
}

// Destroying a context frees its tasks; requests another task shares are kept for it.
TEST_F(FcCliTest, DestroyedContextLeavesNoTasks) {
    FcOnServerChange(0x500, LIST_FILE);
    const u32 shared = 0x2001, own = 0x2003;
    u32 kept = FcRequest(&shared, 1, 0);
    DeliverList();
    PropContext *context = PropContextCreate(PROP_CONTEXT_NO_CREATE);
    PropContextSet(context);
    FcRequest(&shared, 1, 0);
    FcRequest(&own, 1, 0);
    PropContextSet(nullptr);
    EXPECT_EQ(FcGetTaskCountForTest(), 3u);
    PropContextDestroy(context);
    EXPECT_EQ(FcGetTaskCountForTest(), 1u);
    // Data already asked for still arrives and is written.
    for (u32 fileId : {0x3001u, 0x3002u, 0x3003u})
        ASSERT_TRUE(Deliver(fileId, Content(fileId)));
    EXPECT_EQ(FcArchiveRunForTest(), 3u);
    EXPECT_EQ(FcGetRequestState(kept), FILECLI_STATE_DONE);
    EXPECT_EQ(FcGetTaskCountForTest(), 0u);
    ExpectAtRest();
}

// A large file written into the archive's room as it arrives, as the server side does window by
// window: a good one is stored as it came, once; one that fails its crc leaves nothing under its
// id and is fetched again.
TEST_F(FcCliTest, LargeFileWrittenAsItArrives) {
    FcOnServerChange(0x500, LIST_FILE);
    const u32 base = 0x2003;
    FcRequest(&base, 1, 0);
    DeliverList();
    std::vector<u8> big(3u << 20);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = (u8)((i * 2654435761u) >> 13);
    for (u32 crcXor : {1u, 0u}) {
        SCOPED_TRACE(crcXor);
        s_sent.clear();
        ExeArchiveReservation room;
        ASSERT_TRUE(FcArchiveReserveFor(0x3003, (u32)big.size(), (u32)big.size(), &room));
        for (size_t at = 0; at < big.size(); at += 32768)
            ExeArchiveReserveAppend(&room, big.data() + at, 32768);
        FcArchiveParkRoom(0x3003, &room);
        EXPECT_EQ(room.archive, nullptr);
        ASSERT_TRUE(Deliver(0x3003, big, crcXor));
        FcArchiveParkRoom(0, nullptr);
        FcArchiveRunForTest();
        TArray<u8> stored;
        if (crcXor) {
            EXPECT_FALSE(FcArchiveReadStream(0x3003, 0, &stored));
            EXPECT_EQ(SentIds(), std::vector<u32>({0x3003}));
        } else {
            ASSERT_TRUE(FcArchiveReadStream(0x3003, 0, &stored));
            EXPECT_TRUE(std::vector<u8>(stored.begin(), stored.end()) == big);
            EXPECT_TRUE(Linked(0x2003, 0x3003));
        }
    }
    // Small files and files sent compressed get no room.
    ExeArchiveReservation room;
    EXPECT_FALSE(FcArchiveReserveFor(0x3003, 1000, 1000, &room));
    EXPECT_FALSE(FcArchiveReserveFor(0x3003, 4u << 20, 3u << 20, &room));
    EXPECT_EQ(room.archive, nullptr);
    ExpectAtRest();
}
