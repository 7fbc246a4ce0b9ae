/*
 * Follows handles through creation, lookup by key, duplication, close and record reuse, using a
 * reference-counted object whose destructor counts in s_destroyed. An open handle holds one
 * reference, so the object dies when its last handle closes, unless someone else has added one.
 * The chunk and allocation counts belong to the whole process, so a test that reads them depends
 * on which handles are still open. Misuse ends the process and is therefore tried in child
 * processes through EXPECT_EXIT.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <thread>
#include <type_traits>
#include <vector>

#include "Base/Rtl/Handle.h"

DECLARE_HANDLE(HTestFile);
DECLARE_HANDLE(HTestArchive);

// Handle kinds are distinct types.
static_assert(!std::is_convertible_v<HTestFile, HTestArchive>);
static_assert(!std::is_convertible_v<HTestFile, HHandle>);
static_assert(HandleKey("file") == 0x66696C65);
static_assert(HandleKey("cmd") == 0x00636D64);

// Shared by the tests; those that read it reset it first.
static int s_destroyed;

class CTestObj : public CRefObj {
public:
    ~CTestObj() override { ++s_destroyed; }
};

// Takes the low 32 bits, which come out the same when a record is used again. The rest of the
// handle has to differ, or a stale handle could not be told from the new one.
static u32 RecordIndex(HHandle h) {
    return (u32)(uintptr_t)h;
}

TEST(Handle, ResolvesByKeyAndReleasesTheObjectOnClose) {
    s_destroyed = 0;
    CTestObj *obj = new CTestObj;
    HTestFile file = HandleCreate<HTestFile>(obj, "HTestFile", HandleKey("file"));
    // A new object starts without references; the count of 1 is the handle's.
    EXPECT_EQ(obj->GetRefCount(), 1);
    EXPECT_EQ(HandleGetObject(file, HandleKey("file")), obj);
    EXPECT_EQ(HandleGetObject((HTestFile) nullptr, HandleKey("file")), nullptr);

    // A record with key 0 resolves under any key.
    HHandle open = HandleCreate(obj, "HTestOpen", 0, nullptr, nullptr);
    EXPECT_EQ(HandleGetObject(open, HandleKey("grtx")), obj);

    HandleClose(file);
    EXPECT_EQ(s_destroyed, 0);
    HandleClose(open);
    EXPECT_EQ(s_destroyed, 1);
    HandleCloseSafe((HHandle) nullptr);
}

static HandleRec *s_dupOld, *s_dupNew;
static int s_closeCalls;

// Runs when the record's object pointer is already cleared, so a close callback cannot reach the
// object through it.
static void CountClose(HandleRec *rec) {
    EXPECT_EQ(rec->object, nullptr);
    ++s_closeCalls;
}
static void NoteDup(HandleRec *oldRec, HandleRec *newRec) {
    s_dupOld = oldRec;
    s_dupNew = newRec;
}

TEST(Handle, DuplicateKeepsTheObjectUntilBothClose) {
    s_destroyed = s_closeCalls = 0;
    CTestObj *obj = new CTestObj;
    HHandle first = HandleCreate(obj, "HTestFile", HandleKey("file"), CountClose, NoteDup);
    HHandle second = HandleDuplicate(first);
    EXPECT_NE(second, first);
    EXPECT_NE(s_dupOld, s_dupNew);
    EXPECT_EQ(s_dupNew->object, obj);
    EXPECT_EQ(s_dupNew->typeName, s_dupOld->typeName);
    EXPECT_EQ(obj->GetRefCount(), 2);

    HandleClose(first);
    EXPECT_EQ(s_destroyed, 0);
    EXPECT_EQ(HandleGetObject(second, HandleKey("file")), obj);
    HandleClose(second);
    EXPECT_EQ(s_destroyed, 1);
    // The duplicate took over the close callback, so both closes called it.
    EXPECT_EQ(s_closeCalls, 2);
}

// Closed records wait on their own list until the list being drawn from runs dry; a handle to a
// reused record stays stale.
TEST(HandleDeathTest, RecordsAreReusedLateAndStaleHandlesFail) {
    // The counts below need a table without chunks. WrongKeyNamesBothKeysAndTheWholeAddress leaves
    // its handle open, so it has to run after this test.
    ASSERT_EQ(HandleGetChunkCount(), 0u);
    CTestObj *obj = new CTestObj;
    // The test's own reference keeps the object alive while all its handles are closed; it is
    // released at the end.
    obj->AddRef();
    HHandle first = HandleCreate(obj, "HTest", 0, nullptr, nullptr);
    HHandle keep = HandleCreate(obj, "HTest", 0, nullptr, nullptr);
    ASSERT_EQ(HandleGetChunkCount(), 1u);
    HandleClose(first);

    std::vector<HHandle> rest;
    // first, keep and these 254 take 256 different records of one chunk, although the record of
    // first is already closed.
    for (int i = 0; i < 254; ++i) {
        rest.push_back(HandleCreate(obj, "HTest", 0, nullptr, nullptr));
        ASSERT_NE(RecordIndex(rest.back()), RecordIndex(first));
    }
    EXPECT_EQ(HandleGetChunkCount(), 1u);
    // With the unused records gone, the 257th creation draws the closed one instead of adding a
    // chunk.
    HHandle reused = HandleCreate(obj, "HTest", 0, nullptr, nullptr);
    EXPECT_EQ(RecordIndex(reused), RecordIndex(first));
    EXPECT_EQ(HandleGetChunkCount(), 1u);

    EXPECT_EXIT(HandleGetObject(first, 0), ::testing::ExitedWithCode(1), "stale or invalid");
    EXPECT_EXIT(HandleClose(first), ::testing::ExitedWithCode(1), "stale or invalid");
    EXPECT_EXIT(HandleGetObject((HHandle)(uintptr_t)0x123456789abcull, 0),
                ::testing::ExitedWithCode(1), "stale or invalid");

    // Closing every handle frees every chunk; the next handle takes a fresh one.
    for (HHandle h : rest)
        HandleClose(h);
    HandleClose(reused);
    HandleClose(keep);
    EXPECT_EQ(HandleGetAllocCount(), 0u);
    EXPECT_EQ(HandleGetChunkCount(), 0u);
    // The handle is still refused after the chunk that held its record has been freed.
    EXPECT_EXIT(HandleGetObject(keep, 0), ::testing::ExitedWithCode(1), "stale or invalid");
    HHandle again = HandleCreate(obj, "HTest", 0, nullptr, nullptr);
    EXPECT_EQ(HandleGetChunkCount(), 1u);
    HandleClose(again);
    obj->Release();
}

TEST(HandleDeathTest, WrongKeyNamesBothKeysAndTheWholeAddress) {
    // The object sits at a fixed address above 4 GiB, the same in the death test's child.
    void *at = mmap((void *)0x7a5a00000000ull, 4096, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    // MAP_FIXED_NOREPLACE fails on a range already in use instead of replacing it; the test stops
    // here in that case.
    ASSERT_EQ(at, (void *)0x7a5a00000000ull);
    CTestObj *obj = new (at) CTestObj;
    HTestFile file = HandleCreate<HTestFile>(obj, "HTestFile", HandleKey("file"));
    // The low 32 bits of the address are zero, so a message that cut the pointer short would not
    // match.
    EXPECT_EXIT(HandleGetObject(file, HandleKey("grmt")), ::testing::ExitedWithCode(1),
                "accessKey \\(0x67726d74\\) != rec->accessKey \\(0x66696c65\\),  "
                "recObject \\(0x7a5a00000000\\)");
    // Left open: the object is not on the heap.
}

TEST(HandleDeathTest, MisuseIsFatal) {
    EXPECT_EXIT(HandleClose((HHandle) nullptr), ::testing::ExitedWithCode(1), "Assertion: handle");
    EXPECT_EXIT(HandleCreate(nullptr, "HTest", 0, nullptr, nullptr), ::testing::ExitedWithCode(1),
                "Assertion: object");
    // Nothing has counted this object yet, so there is no reference for Release to give back.
    EXPECT_EXIT((new CTestObj)->Release(), ::testing::ExitedWithCode(1), "prevCount");
    EXPECT_EXIT(
        {
            CTestObj *obj = new CTestObj;
            obj->AddRef();
            delete obj;
        },
        ::testing::ExitedWithCode(1), "!m_refCount");
}

TEST(Handle, ThreadsShareTheTable) {
    s_destroyed = 0;
    // Taken as a baseline, since another test may have left a handle open.
    unsigned before = HandleGetAllocCount();
    CTestObj *obj = new CTestObj;
    HHandle root = HandleCreate(obj, "HTest", HandleKey("test"), nullptr, nullptr);
    std::vector<std::thread> threads;
    // Up to 8 * 40 = 320 duplicates can be open at once, more than the 256 records one chunk
    // supplied above, so chunks can come and go while the threads run.
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([root] {
            std::vector<HHandle> mine;
            for (int round = 0; round < 50; ++round) {
                for (int i = 0; i < 40; ++i)
                    mine.push_back(HandleDuplicate(root));
                for (HHandle h : mine)
                    ASSERT_NE(HandleGetObject(h, HandleKey("test")), nullptr);
                for (HHandle h : mine)
                    HandleClose(h);
                mine.clear();
            }
        });
    }
    // root has to stay open until the threads have ended, because they keep duplicating it.
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(HandleGetAllocCount(), before + 1);
    EXPECT_EQ(obj->GetRefCount(), 1);
    HandleClose(root);
    EXPECT_EQ(s_destroyed, 1);
}
