// The download interface over a recording fake of the file client: flags to priorities,
// batching, the two record lists with pause, resume and cancel, completion procedures, modes and
// the manifests.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "Client/Const/Const.h"
#include "Client/Download/Download.h"
#include "Net/FileCli/FcCli.h"
#include "Tests/PropFixture.h"

namespace {

struct FakeFc {
    std::vector<std::string> calls;
    std::map<u32, EFileCliState> states;  // absent: pending
    FileCliProgress progress = {};
    EFileCliState state = FILECLI_STATE_CONNECTED;
    u32 nextId = 1;
};
FakeFc *s_fc;

std::string Ids(const u32 *ids, unsigned count) {
    if (count > 3)
        return std::to_string(count) + " ids";
    std::string out;
    for (unsigned i = 0; i < count; ++i)
        out += (i ? "," : "") + std::to_string(ids[i]);
    return out;
}

const DownloadFcProcs s_fakeProcs = {
    [](const u32 *ids, unsigned count, unsigned flags) {
        u32 id = s_fc->nextId++;
        s_fc->calls.push_back("request " + Ids(ids, count) + " flags " + std::to_string(flags) + " -> " +
                              std::to_string(id));
        return id;
    },
    [](u32 id) { s_fc->calls.push_back("cancel " + std::to_string(id)); },
    [](u32 id) {
        auto it = s_fc->states.find(id);
        return it == s_fc->states.end() ? FILECLI_STATE_CONNECTED : it->second;
    },
    [](FileCliProgress *progress) {
        *progress = s_fc->progress;
        return s_fc->state;
    },
    [](u32 mode) {
        char text[32];
        snprintf(text, sizeof(text), "mode %#x", mode);
        s_fc->calls.push_back(text);
    },
    []() { return (BOOL)FALSE; },
};

std::vector<std::string> s_ran;
void ProcA() { s_ran.push_back("A"); }
void ProcB() { s_ran.push_back("B"); }
// Registers A while the downloaded set drains.
void ProcRegistersA() {
    s_ran.push_back("C");
    DownloadWhenDone(ProcA, FALSE);
}

class DnRequest : public PropContextTest {
protected:
    void SetUp() override {
        PropContextTest::SetUp();
        DownloadResetForTest();
        s_fc = &m_fc;
        s_ran.clear();
        DownloadSetFcProcsForTest(&s_fakeProcs);
        DownloadSetEnabled(TRUE);
    }
    void TearDown() override {
        DownloadResetForTest();
        s_fc = nullptr;
        PropContextTest::TearDown();
    }
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(m_fc.calls);
        return out;
    }
    static std::vector<int> Records(BOOL extra) {
        int ids[16];
        unsigned n = DownloadGetRecordsForTest(extra, ids, 16);
        return std::vector<int>(ids, ids + (n < 16 ? n : 16));
    }
    // Every requested file arrived (and, with state DONE, was stored).
    void Arrive(EFileCliState state) {
        m_fc.progress.indexTotal = m_fc.progress.downloadIndex = m_fc.progress.bloatIndex = 5;
        m_fc.state = state;
        int bytes;
        DownloadGetProgress(&bytes);
    }

    FakeFc m_fc;
};

TEST_F(DnRequest, FlagsBatchesAndLists) {
    const u32 a[] = {1}, b[] = {2}, c[] = {3}, d[] = {4};
    // Mode 2 collects the frame's requests with equal flags; other flags cut the batch.
    DownloadSetMode(2);
    DownloadRequest(1, a, 0x10);
    DownloadRequest(1, b, 0x10);
    DownloadRequest(1, c, 0x10);
    EXPECT_EQ(Take(), (std::vector<std::string>{"mode 0x40000002"}));
    DownloadRequest(1, d, 0x11);
    EXPECT_EQ(Take(), (std::vector<std::string>{"request 1,2,3 flags 2 -> 1"}));
    DownloadFlush();
    EXPECT_EQ(Take(), (std::vector<std::string>{"request 4 flags 2 -> 2"}));
    EXPECT_EQ(Records(FALSE), (std::vector<int>{2}));

    // Mode 0 issues at once; the flags choose the priority, the options and the list.
    DownloadSetMode(0);
    struct Case {
        u32 flags;
        const char *call;
        size_t cancelable, extra;
    } cases[] = {
        {0, "request 1 flags 1 -> 3", 1, 0},            // forgotten
        {0x10008, "request 1 flags 0 -> 4", 1, 1},      // background, extra list
        {0x10018, "request 1 flags 2 -> 5", 1, 2},      // urgent wins
        {0x9, "request 1 flags 0 -> 6", 2, 2},
        {0x4 | 0x20, "request 1 flags 97 -> 7", 2, 2},  // 1 | no-depend 0x20 | all files 0x40
    };
    EXPECT_EQ(Take(), (std::vector<std::string>{"mode 0x1"}));
    for (const Case &k : cases) {
        SCOPED_TRACE(k.flags);
        DownloadRequest(1, a, k.flags);
        EXPECT_EQ(Take(), (std::vector<std::string>{k.call}));
        EXPECT_EQ(Records(FALSE).size(), k.cancelable);
        EXPECT_EQ(Records(TRUE).size(), k.extra);
    }
    // Issued directly, a cancelable request is not remembered either.
    EXPECT_EQ(DownloadRequestNow(1, a, 0x1), 8);
    EXPECT_EQ(Take(), (std::vector<std::string>{"request 1 flags 1 -> 8"}));
    EXPECT_EQ(Records(FALSE).size(), 2u);

    // Cancel all cancels what is still pending in both lists, not the forgotten request 3.
    m_fc.states[4] = FILECLI_STATE_DONE;
    DownloadCancelAll();
    EXPECT_EQ(Take(), (std::vector<std::string>{"cancel 2", "cancel 6", "cancel 5"}));
    EXPECT_TRUE(Records(FALSE).empty());
    EXPECT_TRUE(Records(TRUE).empty());

    // Modes and their file-client words.
    for (unsigned mode : {3u, 1u, 4u})
        DownloadSetMode(mode);
    EXPECT_EQ(Take(), (std::vector<std::string>{"mode 0x1", "mode 0x40000002", "mode 0xc0000002"}));
    EXPECT_DEATH(DownloadSetMode(5), "No valid case for switch variable 'mode'");
}

TEST_F(DnRequest, PauseDropsFinishedRecordsAndResumeReissuesTheRest) {
    const u32 a[] = {1}, b[] = {2}, c[] = {3};
    DownloadRequest(1, a, 0x1);      // request 1, finishes
    DownloadRequest(1, b, 0x10001);  // request 2, pending
    m_fc.states[1] = FILECLI_STATE_DONE;
    Take();
    DownloadSetPaused(TRUE);
    EXPECT_EQ(Take(), (std::vector<std::string>{"cancel 2"}));
    EXPECT_TRUE(Records(FALSE).empty());
    DownloadRequest(1, c, 0x1);  // refused while paused, remembered with -1
    DownloadRequest(1, a, 0x10);  // not cancelable: issued
    EXPECT_EQ(Take(), (std::vector<std::string>{"request 1 flags 2 -> 3"}));
    EXPECT_EQ(Records(FALSE), (std::vector<int>{-1}));
    EXPECT_EQ(Records(TRUE), (std::vector<int>{2}));

    DownloadSetPaused(FALSE);
    EXPECT_EQ(Take(), (std::vector<std::string>{"request 3 flags 1 -> 4", "request 2 flags 1 -> 5"}));
    EXPECT_EQ(Records(FALSE), (std::vector<int>{4}));
    EXPECT_EQ(Records(TRUE), (std::vector<int>{5}));
}

TEST_F(DnRequest, CompletionProcedures) {
    const u32 a[] = {1};
    // At rest: at once.
    DownloadWhenDone(ProcA, FALSE);
    EXPECT_EQ(s_ran, (std::vector<std::string>{"A"}));
    s_ran.clear();

    // Busy: each set holds a procedure once; the stored set waits for the file client's DONE.
    DownloadRequest(1, a, 0x1);
    EXPECT_TRUE(DownloadIsBusy());
    DownloadWhenDone(ProcB, FALSE);
    DownloadWhenDone(ProcB, FALSE);
    DownloadWhenDone(ProcRegistersA, FALSE);
    DownloadWhenDone(ProcA, TRUE);
    DownloadWhenDone(ProcA, TRUE);
    m_fc.progress = {};
    m_fc.progress.indexTotal = 5;
    m_fc.progress.downloadIndex = 4;
    int bytes;
    DownloadGetProgress(&bytes);
    EXPECT_TRUE(s_ran.empty());
    Arrive(FILECLI_STATE_CONNECTED);  // still expanding
    EXPECT_FALSE(DownloadIsBusy());
    std::vector<std::string> ran = s_ran;
    std::sort(ran.begin(), ran.end());
    EXPECT_EQ(ran, (std::vector<std::string>{"A", "B", "C"}));  // A was registered during the drain
    EXPECT_EQ(Records(FALSE).size(), 1u);
    s_ran.clear();
    Arrive(FILECLI_STATE_DONE);
    EXPECT_EQ(s_ran, (std::vector<std::string>{"A"}));
    EXPECT_TRUE(Records(FALSE).empty());

    // A cancelled procedure does not run.
    DownloadRequest(1, a, 0);
    DownloadWhenDone(ProcB, TRUE);
    DownloadCancelWhenDone(ProcB);
    s_ran.clear();
    Arrive(FILECLI_STATE_DONE);
    EXPECT_TRUE(s_ran.empty());
}

TEST_F(DnRequest, ManifestsReplaceEachOther) {
    unsigned count1 = 0, count2 = 0;
    ConstManifestGet(1, &count1);
    ConstManifestGet(2, &count2);
    ASSERT_GT(count1, 3u);
    ASSERT_GT(count2, 3u);
    DownloadRequestManifests();
    EXPECT_EQ(Take(), (std::vector<std::string>{
                          "request " + std::to_string(count1) + " ids flags 1 -> 1",
                          "request " + std::to_string(count2) + " ids flags 0 -> 2"}));
    EXPECT_EQ(Records(TRUE), (std::vector<int>{1, 2}));
    m_fc.states[1] = FILECLI_STATE_DONE;
    DownloadRequestManifest();
    EXPECT_EQ(Take(), (std::vector<std::string>{
                          "cancel 2", "request " + std::to_string(count1) + " ids flags 1 -> 3"}));
    EXPECT_TRUE(Records(TRUE).empty());
}

}  // namespace
