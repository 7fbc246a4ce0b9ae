#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Base/Os/Exe.h"
#include "Base/Os/ExeQueue.h"
#include "Base/Os/ExeThread.h"
#include "Base/Os/ExeTestSeam.h"
#include "Tests/TestSupport.h"

namespace ExeThreadTestNs {

// Names the system shows for the threads of this process.
static std::multiset<std::string> ThreadNames() {
    std::multiset<std::string> names;
    DIR *dir = opendir("/proc/self/task");
    while (dirent *e = readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        std::string comm = TestReadFile(std::string("/proc/self/task/") + e->d_name + "/comm");
        if (!comm.empty() && comm.back() == '\n')
            comm.pop_back();
        names.insert(comm);
    }
    closedir(dir);
    return names;
}

// Blocking threads count themselves in, then wait for the release to reach s_releaseAt.
static CTestCounter *s_started, *s_release;
static int s_releaseAt;

static unsigned BlockingProc(ExeThread *thread) {
    s_started->Add();
    s_release->WaitFor(s_releaseAt);
    return (unsigned)(uintptr_t)thread->param;
}

static void CollectName(const ExeThread *thread, void *param) {
    std::u16string name(thread->name);
    ((std::vector<std::u16string> *)param)->push_back(name);
}

TEST(ExeThread, NamesAreCutAndVisibleToTheSystem) {
    ExeApiEnsureInit();
    CTestCounter started, release;
    s_started = &started;
    s_release = &release;
    s_releaseAt = 1;
    int created = ExeGetIoPerfCounter(IOPERF_THREADS_CREATED);
    HExeThread longName = ExeThreadCreate(BlockingProc, (void *)7, u"ALongThreadNameOfManyChars");
    HExeThread noName = ExeThreadCreate(BlockingProc, NULL, u"");

    std::vector<std::u16string> listed;
    ASSERT_TRUE(started.WaitFor(2));  // both have counted themselves as created
    EXPECT_GE(ExeGetIoPerfCounter(IOPERF_THREADS_CREATED), created + 2);
    ExeThreadWalk(CollectName, &listed);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), u"ALongThreadName"), 1);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), u""), 1);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), u"W9xWorker"), 2);

    std::multiset<std::string> names = ThreadNames();
    EXPECT_EQ(names.count("ALongThreadName"), 1u);
    EXPECT_EQ(names.count("W9xWorker"), 2u);

    release.Add();
    ExeThreadJoin(longName);
    ExeThreadJoin(noName);
    listed.clear();
    ExeThreadWalk(CollectName, &listed);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), u"ALongThreadName"), 0);
}

TEST(ExeThread, TimedJoinReportsAThreadStillRunning) {
    // Outlives the test: the slow thread runs on detached until the release.
    static CTestCounter started, release;
    s_started = &started;
    s_release = &release;
    s_releaseAt = release.Get() + 1;
    HExeThread t = ExeThreadCreate(BlockingProc, NULL, u"Slow");
    // The time-out itself is the subject: this waits 20 ms of the real clock.
    EXPECT_FALSE(ExeThreadJoinTimed(t, 20));
    release.Add();
    HExeThread quick = ExeThreadCreate(BlockingProc, NULL, u"Quick");
    EXPECT_TRUE(ExeThreadJoinTimed(quick, EXE_INFINITE));
}

// ---- idle procedures -----------------------------------------------------------------------------

static std::atomic<int> s_idleInside, s_idleOverlap, s_idleCalls, s_idleTid;
static std::atomic<bool> s_idleFailWait;
static std::atomic<u32> s_idleResult;
static CTestCounter s_idleCounted;

static u32 IdleProc(u32, unsigned workerNumber) {
    if (s_idleInside.fetch_add(1))
        s_idleOverlap = 1;
    EXPECT_TRUE(workerNumber == 1 || workerNumber == 2);
    s_idleTid = (int)syscall(SYS_gettid);
    s_idleFailWait = ExeGetFailWaitCall();
    s_idleCalls++;
    s_idleCounted.Add();
    s_idleInside--;
    return s_idleResult.load();
}

// An object whose operations record their order; operation 1 waits for the gate once it is
// closed, the others take no time. An overlap is counted before the object's lock, which would
// otherwise hide it.
class CTestQueued : public CExeQueued {
public:
    void Execute(void *request, CCritSect *opLock, u32) override {
        if (m_inside.fetch_add(1))
            m_overlap = true;
        m_lock.Enter();
        opLock->Leave();
        int n = (int)(intptr_t)request;
        if (n == 1) {
            m_atGate.Add();
            if (m_gateClosed)
                m_gate.WaitFor(1);
        }
        m_order.push_back(n);
        m_tid = (int)syscall(SYS_gettid);
        m_failWait = ExeGetFailWaitCall();
        m_inside--;
        m_lock.Leave();
    }
    void FreeRequest(void *) override {}

    CCritSect m_lock;
    std::vector<int> m_order;
    std::atomic<int> m_inside{0};
    std::atomic<bool> m_overlap{false}, m_failWait{false};
    bool m_gateClosed = false;
    CTestCounter m_gate, m_atGate;
    std::atomic<int> m_tid{0};
};

TEST(ExeIdle, OneWorkerKeepsTheIdleRoleWhileTheOtherRunsOperations) {
    s_idleResult = 0;  // keep the role
    s_idleCalls = 0;
    ExeIdleProcAdd(IdleProc);
    ExeWorkerSignal();
    ASSERT_TRUE(s_idleCounted.WaitFor(s_idleCounted.Get() + 50));
    EXPECT_FALSE(s_idleFailWait.load());

    CTestQueued *object = new CTestQueued;
    u32 id = ExeQueueOp(object, (void *)2);
    EXPECT_TRUE(ExeQueueWait(id, EXE_INFINITE));
    EXPECT_NE(object->m_tid.load(), s_idleTid.load());
    EXPECT_TRUE(object->m_failWait.load());

    s_idleResult = EXE_INFINITE;
    ExeIdleProcAdd(IdleProc);
    EXPECT_EQ(ExeIdleProcCount(), 2u);
    ExeIdleProcRemove(IdleProc);
    EXPECT_EQ(ExeIdleProcCount(), 1u);
    ExeIdleProcRemove(IdleProc);
    ExeIdleProcRemove(IdleProc);  // absent: nothing happens
    EXPECT_EQ(ExeIdleProcCount(), 0u);
    EXPECT_EQ(s_idleOverlap.load(), 0);
    object->Release();
}

// ---- the operation queue ---------------------------------------------------------------------------

TEST(ExeQueue, WaitIsTrueForUnknownIdsAndZeroMsOnlyTests) {
    ExeApiEnsureInit();
    EXPECT_TRUE(ExeQueueWait(0x12345, 0));
    CTestQueued *object = new CTestQueued;
    object->m_gateClosed = true;
    u32 id = ExeQueueOp(object, (void *)1);
    EXPECT_FALSE(ExeQueueWait(id, 0));
    // The time-out itself is the subject: this waits 10 ms of the real clock.
    EXPECT_FALSE(ExeQueueWait(id, 10));
    object->m_gate.Add();
    EXPECT_TRUE(ExeQueueWait(id, EXE_INFINITE));
    EXPECT_TRUE(ExeQueueWait(id, 0));
    object->Release();
}

TEST(ExeQueue, OperationsOfOneObjectRunOneAtATimeInQueueOrder) {
    ExeApiEnsureInit();
    CTestQueued *object = new CTestQueued;
    object->m_gateClosed = true;
    // The rest are queued while the first one executes and the other worker is free: it must
    // still leave them. (A worker that took one would hold the queue's lock on the object's,
    // blocking further queueing, so the gate also opens from another thread after a bound.)
    CTestCounter queued;
    std::thread opener([object, &queued] {
        queued.WaitFor(1, 5);
        object->m_gate.Add();
    });
    std::vector<u32> ids;
    ids.push_back(ExeQueueOp(object, (void *)1));
    EXPECT_TRUE(object->m_atGate.WaitFor(1));
    for (int n = 2; n <= 6; ++n)
        ids.push_back(ExeQueueOp(object, (void *)(intptr_t)n));
    queued.Add();
    opener.join();
    for (u32 id : ids)
        EXPECT_TRUE(ExeQueueWait(id, EXE_INFINITE));
    EXPECT_EQ(object->m_order, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_FALSE(object->m_overlap.load());
    object->Release();
}

TEST(ExeQueue, IdsWrapToOneNeverZero) {
    ExeApiEnsureInit();
    CTestQueued *object = new CTestQueued;
    ExeQueueSetNextIdForTest(0xFFFFFFFE);
    u32 a = ExeQueueOp(object, (void *)2);
    u32 b = ExeQueueOp(object, (void *)2);
    EXPECT_EQ(a, 0xFFFFFFFFu);
    EXPECT_EQ(b, 1u);
    EXPECT_TRUE(ExeQueueWait(a, EXE_INFINITE));
    EXPECT_TRUE(ExeQueueWait(b, EXE_INFINITE));
    object->Release();
}

// Registers IdleProc while it lives, so that a failed check leaves none behind.
struct CIdleProcAdded {
    explicit CIdleProcAdded(bool add) : m_added(add) {
        if (add)
            ExeIdleProcAdd(IdleProc);
    }
    ~CIdleProcAdded() {
        if (m_added)
            ExeIdleProcRemove(IdleProc);
    }
    bool m_added;
};

// Workers report when they start watching for work and when they go to sleep.
static CTestCounter s_workerWaits, s_workerSleeps;
static void CountWorkerWait(BOOL sleeping) {
    s_workerWaits.Add();
    if (sleeping)
        s_workerSleeps.Add();
}

// Each operation is queued just after the previous one completed, once a worker watches for
// more (or has gone on to sleep) and once a worker went to sleep, with no idle procedure, one
// keeping the role and one pausing, and now and then initialisation running again at once: a
// hand-off that woke nobody leaves an operation queued.
TEST(ExeQueue, NoHandOffIsLost) {
    ExeApiEnsureInit();
    CTestQueued *object = new CTestQueued;
    enum { NO_PAUSE, UNTIL_WATCHING, UNTIL_SLEEPING };
    static const int kPauses[] = {NO_PAUSE, NO_PAUSE, UNTIL_WATCHING, UNTIL_WATCHING, UNTIL_SLEEPING};
    ExeWorkerSetWaitProcForTest(CountWorkerWait);
    static const u32 kIdleResults[] = {EXE_INFINITE, 0, 1};
    size_t queued = 0;
    for (u32 idleResult : kIdleResults) {
        SCOPED_TRACE(idleResult);
        s_idleResult = idleResult;
        CIdleProcAdded added(idleResult != EXE_INFINITE);
        for (int round = 0; round < 300; ++round) {
            // Counted from before the queueing: the worker that runs it reports after.
            int waits = s_workerWaits.Get();
            int sleeps = s_workerSleeps.Get();
            u32 id = ExeQueueOp(object, (void *)0);
            ++queued;
            if (round % 3 == 0)
                ExeApiEnsureInit();  // initialises again, as every file open does
            if (round & 1) {
                ASSERT_TRUE(ExeQueueWait(id, 5000)) << round;
            } else {
                // Polling keeps this thread running, so the next operation comes at once.
                u32 start = ExeTimeGetMs();
                while (!ExeQueueWait(id, 0))
                    ASSERT_LT(ExeTimeGetMs() - start, 5000u) << round;
            }
            switch (kPauses[round % arrsize(kPauses)]) {
            case UNTIL_WATCHING:
                // Going to sleep will do too: only one worker watches at a time.
                ASSERT_TRUE(s_workerWaits.WaitFor(waits + 1)) << round;
                break;
            case UNTIL_SLEEPING:
                ASSERT_TRUE(s_workerSleeps.WaitFor(sleeps + 1)) << round;
                break;
            }
        }
    }
    ExeWorkerSetWaitProcForTest(NULL);
    EXPECT_EQ(object->m_order.size(), queued);
    EXPECT_FALSE(object->m_overlap.load());
    EXPECT_EQ(s_idleOverlap.load(), 0);
    object->Release();
}

// Work for the idle procedures is handed over by the same signal as operations: a signal that a
// worker took while the other held the role, after the holder had looked, must still reach it.
static std::atomic<int> s_handWanted, s_handServed;

static u32 HandOffProc(u32, unsigned) {
    if (s_handServed.load() < s_handWanted.load()) {
        s_handServed++;
    } else {
        // A step that takes a while after it looked, as a frame does: work queued meanwhile
        // signals while this worker holds the role.
        u32 start = ExeTimeGetMs();
        while (ExeTimeGetMs() - start < 1) {
        }
    }
    return EXE_INFINITE;
}

TEST(ExeIdle, NoHandOffToTheIdleProceduresIsLost) {
    ExeApiEnsureInit();
    CTestQueued *object = new CTestQueued;
    s_handWanted = s_handServed = 0;
    ExeIdleProcAdd(HandOffProc);
    for (int round = 1; round <= 500; ++round) {
        // An operation keeps the other worker waking on the same signal.
        u32 id = ExeQueueOp(object, (void *)0);
        s_handWanted = round;
        ExeWorkerSignal();
        u32 start = ExeTimeGetMs();
        while (s_handServed.load() < round)
            ASSERT_LT(ExeTimeGetMs() - start, 5000u) << round;
        ASSERT_TRUE(ExeQueueWait(id, 5000)) << round;
    }
    ExeIdleProcRemove(HandOffProc);
    object->Release();
}

// An idle procedure that waits for an operation it queued itself, as an event context reading a
// file does: the worker running it may be the active one the queue counted on.
static CTestQueued *s_nestedObject;
static std::atomic<int> s_nestedRuns, s_nestedStuck;

static u32 NestedWaitProc(u32, unsigned) {
    u32 id = ExeQueueOp(s_nestedObject, (void *)0);
    if (!ExeQueueWait(id, 5000))
        s_nestedStuck++;  // the worker runs it itself once this returns
    s_nestedRuns++;
    return 1;
}

TEST(ExeQueue, AnIdleProcedureMayWaitForAnOperationItQueued) {
    ExeApiEnsureInit();
    CTestQueued *object = new CTestQueued;
    s_nestedObject = object;
    ExeIdleProcAdd(NestedWaitProc);
    // Operations from this thread keep the workers running operations, so the idle role often
    // goes to a worker that has just run one.
    u32 start = ExeTimeGetMs();
    while (s_nestedRuns.load() < 200 && ExeTimeGetMs() - start < 20000) {
        u32 id = ExeQueueOp(object, (void *)0);
        ASSERT_TRUE(ExeQueueWait(id, 5000));
    }
    ExeIdleProcRemove(NestedWaitProc);
    EXPECT_GE(s_nestedRuns.load(), 200);
    EXPECT_EQ(s_nestedStuck.load(), 0);
    // Operations of one object run in order: this one comes after every nested one.
    ASSERT_TRUE(ExeQueueWait(ExeQueueOp(object, (void *)0), 5000));
    object->Release();
}

TEST(ExeQueue, WorkersStartAgainAfterTheExecutiveShutDown) {
    ExeApiEnsureInit();
    CTestQueued *object = new CTestQueued;
    for (int round = 0; round < 2; ++round) {
        u32 ids[3];
        for (u32 &id : ids)
            id = ExeQueueOp(object, (void *)2);
        for (u32 id : ids)
            EXPECT_TRUE(ExeQueueWait(id, 5000));
        ExeApiShutdown();  // drains the queue and stops both workers
        std::multiset<std::string> names = ThreadNames();
        EXPECT_EQ(names.count("W9xWorker"), 0u);
        ExeApiEnsureInit();
    }
    EXPECT_EQ(object->m_order.size(), 6u);
    object->Release();
}

}  // namespace ExeThreadTestNs
