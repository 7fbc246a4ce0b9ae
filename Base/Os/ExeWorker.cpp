// Named threads, idle procedures, the operation queue and the two "W9xWorker" threads.
#include <errno.h>
#include <pthread.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "Base/Os/CritSect.h"
#include "Base/Os/Err.h"
#include "Base/Os/Exe.h"
#include "Base/Os/ExeQueue.h"
#include "Base/Os/ExeTestSeam.h"
#include "Base/Os/ExeThread.h"
#include "Base/Os/Mem.h"
#include "Base/Os/OsCond.h"
#include "Base/Os/OsStr.h"
#include "Base/Os/PropTls.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"

// ---- threads -----------------------------------------------------------------------------------

struct ExeThreadHandle {
    pthread_t thread;
};

static CCritSect s_threadLock;
static std::vector<ExeThread *> *s_threads;  // never destroyed: threads may end during exit

static void *ThreadStart(void *arg) {
    ExeThread *record = (ExeThread *)arg;
    ExeIoPerfAdd(IOPERF_THREADS_CREATED, 1);
    ExeIoPerfAdd(IOPERF_THREADS_RUNNING, 1);
    {
        CCritSectLock lock(s_threadLock);
        record->tid = (int)syscall(SYS_gettid);
    }
    ErrThreadAttach();
    unsigned result = record->proc(record);
    ErrThreadDetach();

    {
        CCritSectLock lock(s_threadLock);
        s_threads->erase(std::find(s_threads->begin(), s_threads->end(), record));
    }
    FREE(record);
    ExeIoPerfAdd(IOPERF_THREADS_RUNNING, -1);
    return (void *)(uintptr_t)result;
}

HExeThread ExeThreadCreate(ExeThreadProc proc, void *param, const char16_t *name) {
    ExeThread *record = (ExeThread *)ALLOCZERO(sizeof(ExeThread));
    record->proc = proc;
    record->param = param;
    size_t len = name ? OsStrLen16(name) : 0;
    if (len > 15) {
        len = 15;
        // Never end the cut name on the first half of a surrogate pair.
        if (name[14] >= 0xD800 && name[14] <= 0xDBFF)
            len = 14;
    }
    if (len)
        memcpy(record->name, name, len * sizeof(char16_t));

    HExeThread handle = (HExeThread)ALLOC(sizeof(ExeThreadHandle));
    CCritSectLock lock(s_threadLock);
    if (!s_threads)
        s_threads = new std::vector<ExeThread *>;
    s_threads->push_back(record);
    // The thread unlinks itself under the lock we hold, so the record is complete before then.
    int err = pthread_create(&handle->thread, NULL, ThreadStart, record);
    if (err) {
        LogMsg(LOG_TYPE_ERROR, "%s (%u)", __FILE__, (unsigned)err);
        FATAL("pthread_create");
    }
    record->pthreadId = (u64)handle->thread;
    // Named before the creator goes on, so the name is there whenever anyone looks.
    char systemName[16 * 3];
    if (OsStrToUtf8Strict(systemName, record->name, sizeof(systemName))) {
        // The system keeps at most 15 bytes; cut at a whole character.
        size_t n = strlen(systemName);
        while (n > 15)
            for (--n; n && ((u8)systemName[n] & 0xC0) == 0x80; --n) {
            }
        systemName[n] = 0;
        pthread_setname_np(handle->thread, systemName);
    }
    return handle;
}

BOOL ExeThreadJoinTimed(HExeThread thread, u32 ms) {
    ASSERT(thread);
    BOOL ended;
    if (ms == EXE_INFINITE) {
        ended = pthread_join(thread->thread, NULL) == 0;
    } else {
        OsDeadline d = OsDeadlineIn(ms);
        ended = pthread_clockjoin_np(thread->thread, NULL, CLOCK_MONOTONIC, &d.at) == 0;
        if (!ended)
            pthread_detach(thread->thread);
    }
    FREE(thread);
    return ended;
}

void ExeThreadJoin(HExeThread thread) {
    ExeThreadJoinTimed(thread, EXE_INFINITE);
}

void ExeThreadClose(HExeThread thread) {
    ASSERT(thread);
    pthread_detach(thread->thread);
    FREE(thread);
}

void ExeThreadWalk(ExeThreadWalkProc proc, void *param) {
    CCritSectLock lock(s_threadLock);
    if (s_threads)
        for (ExeThread *t : *s_threads)
            proc(t, param);
}

// ---- idle procedures ---------------------------------------------------------------------------

static CCritSect s_idleLock;
static TArray<ExeIdleProc> s_idleProcs;
// The number of procedures, readable without the lock: a worker with no procedures to run skips
// the role altogether.
static std::atomic<unsigned> s_idleProcCount{0};
static std::atomic<int> s_idleOwner{-1};

void ExeIdleProcAdd(ExeIdleProc proc) {
    ExeApiEnsureInit();
    CCritSectLock lock(s_idleLock);
    s_idleProcs.Add(proc);
    s_idleProcCount.store(s_idleProcs.Count());
}

void ExeIdleProcRemove(ExeIdleProc proc) {
    CCritSectLock lock(s_idleLock);
    for (unsigned i = 0; i < s_idleProcs.Count(); ++i) {
        if (s_idleProcs[i] == proc) {
            s_idleProcs.DeleteUnordered(i);
            s_idleProcCount.store(s_idleProcs.Count());
            return;
        }
    }
}

unsigned ExeIdleProcCount() {
    return s_idleProcCount.load();
}

void ExeIdleProcCheckNone() {
    CCritSectLock lock(s_idleLock);
    ASSERT(!s_idleProcs.Count());
}

static u32 ExeIdleProcsRun(u32 nowMs, unsigned workerNumber) {
    if (!s_idleProcCount.load())
        return EXE_INFINITE;
    PropContextSet(NULL);
    // Copied so that procedures may add or remove procedures while they run.
    static thread_local TArray<ExeIdleProc> s_copy;
    {
        CCritSectLock lock(s_idleLock);
        s_copy.Assign(s_idleProcs.Ptr(), s_idleProcs.Count());
    }
    ExeSetFailWaitCall(FALSE);
    u32 wait = EXE_INFINITE;
    for (ExeIdleProc proc : s_copy)
        wait = std::min(wait, proc(nowMs, workerNumber));
    ExeSetFailWaitCall(TRUE);
    PropContextSet(NULL);
    return wait;
}

// Whether a worker that has just completed an operation may go on to the next one without first
// looking at the idle role: the look would change nothing while there are no idle procedures or
// the other worker holds the role.
static BOOL IdleRoleSettled() {
    return !s_idleProcCount.load() || s_idleOwner.load() >= 0;
}

// ---- worker events -------------------------------------------------------------------------------

// The destroy event (manual reset) and the signal event (auto-reset, wakes one worker). Setting
// the signal is an atomic store; the lock and the condition are touched only when a worker sleeps
// and none spins, so handing work to a busy or spinning worker costs no system call. The flags sit
// on a cache line of their own, since a spinning worker reads them continuously.
struct alignas(64) ExeWorkerFlags {
    std::atomic<bool> destroy{false};
    std::atomic<bool> signal{false};
    // Workers watching the flags, and workers blocked (or about to block) on the condition. A
    // spinner looks at the signal again after it stops counting itself, before it sleeps.
    std::atomic<int> spinners{0};
    std::atomic<int> sleepers{0};
};
static constinit ExeWorkerFlags s_flags;
static CCritSect s_eventLock;
static pthread_cond_t s_eventCond = PTHREAD_COND_INITIALIZER;

// How long a worker whose queue has just run dry watches for the next operation before it sleeps:
// the caller's next request tends to follow its notification within microseconds, while a
// sleeping worker costs a system call to wake and a scheduler round trip to run.
static const u64 kSpinNs = 50000;

static std::atomic<ExeWorkerWaitProc> s_waitProc{NULL};

void ExeWorkerSetWaitProcForTest(ExeWorkerWaitProc proc) {
    s_waitProc.store(proc);
}

static void ReportWait(BOOL sleeping) {
    if (ExeWorkerWaitProc proc = s_waitProc.load(std::memory_order_relaxed))
        proc(sleeping);
}

void ExeWorkerSignal() {
    s_flags.signal.store(true);
    if (s_flags.spinners.load() || !s_flags.sleepers.load())
        return;
    CCritSectLock lock(s_eventLock);
    pthread_cond_signal(&s_eventCond);
}

// Resetting leaves the signal alone: initialisation runs again on every ExeApiEnsureInit, and a
// signal cleared there would strand an operation queued just before.
static void SetDestroyEvent(BOOL set) {
    CCritSectLock lock(s_eventLock);
    s_flags.destroy.store(set);
    if (set)
        pthread_cond_broadcast(&s_eventCond);
}

static BOOL TakeSignal() {
    return s_flags.signal.load() && s_flags.signal.exchange(false);
}

static u64 NowNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (u64)ts.tv_sec * 1000000000 + (u64)ts.tv_nsec;
}

static void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

enum ExeWake { EXE_WAKE_TIMEOUT, EXE_WAKE_SIGNAL, EXE_WAKE_DESTROY };

// Under the event lock, or spinning: what ends the wait now, if anything.
static ExeWake PollWorkerEvents() {
    if (s_flags.destroy.load())
        return EXE_WAKE_DESTROY;
    return TakeSignal() ? EXE_WAKE_SIGNAL : EXE_WAKE_TIMEOUT;
}

// Watches the flags for up to ns. Only one worker spins at a time: a second one would only
// compete for the same signal.
static ExeWake SpinForEvents(u64 ns) {
    if (s_flags.spinners.fetch_add(1)) {
        s_flags.spinners.fetch_sub(1);
        return EXE_WAKE_TIMEOUT;
    }
    ReportWait(FALSE);
    ExeWake wake;
    u64 until = NowNs() + ns;
    for (unsigned n = 1;; ++n) {
        wake = PollWorkerEvents();
        if (wake != EXE_WAKE_TIMEOUT)
            break;
        CpuRelax();
        if (!(n & 63) && NowNs() >= until)
            break;
    }
    s_flags.spinners.fetch_sub(1);
    return wake;
}

// Waits up to wait ms for the destroy or the signal event; with wait 0 only a set destroy event
// counts. With spin the worker first watches the flags for a short while.
static ExeWake WaitWorkerEvents(u32 wait, BOOL spin) {
    if (!wait)
        return s_flags.destroy.load() ? EXE_WAKE_DESTROY : EXE_WAKE_TIMEOUT;
    OsDeadline d = OsDeadlineIn(wait);
    if (spin) {
        ExeWake wake = SpinForEvents(std::min<u64>(kSpinNs, (u64)wait * 1000000));
        if (wake != EXE_WAKE_TIMEOUT)
            return wake;
    }
    CCritSectLock lock(s_eventLock);
    s_flags.sleepers.fetch_add(1);
    ReportWait(TRUE);
    ExeWake wake;
    for (;;) {
        wake = PollWorkerEvents();
        if (wake != EXE_WAKE_TIMEOUT)
            break;
        if (!OsCondWait(&s_eventCond, s_eventLock.Native(), d)) {
            wake = s_flags.destroy.load() ? EXE_WAKE_DESTROY : EXE_WAKE_TIMEOUT;
            break;
        }
    }
    s_flags.sleepers.fetch_sub(1);
    return wake;
}

// ---- the operation queue -------------------------------------------------------------------------

struct ExeOpWaiter {
    pthread_cond_t cond = PTHREAD_COND_INITIALIZER;
    BOOL done = FALSE;
    ExeOpWaiter *next;
};

struct alignas(64) W9xFileOp {
    CExeQueued *object;
    void *request;
    u32 id;
    ExeOpWaiter *waiters;
    W9xFileOp *next;  // in the pending list, the running list or the free list
    alignas(8) u8 requestCopy[EXE_QUEUE_REQUEST_BYTES];
};

// The queue, all under its lock. The queueing thread and a worker hand it back and forth on every
// operation, so it fills one cache line with the lock and shares it with nothing else.
struct alignas(64) ExeOpQueue {
    CCritSect lock;
    // The pending operations form a ring: the newest links to the oldest.
    W9xFileOp *pendingTail = NULL;
    // Completed records kept for reuse: queueing and completion run on different threads, and a
    // record freed on one and allocated on the other costs the allocator more than this list.
    W9xFileOp *free = NULL;
    u32 nextId = 0;
    // Workers executing operations. Queueing wakes a worker only when none is executing; a
    // worker that takes an operation wakes the other when the next one could run beside it (it
    // belongs to another object).
    u16 activeWorkers = 0;
    bool destroying = false;
};
static_assert(sizeof(ExeOpQueue) == 64);
static constinit ExeOpQueue s_queue;

// Also under the lock, written by the workers only (but for the rare new record).
struct alignas(64) ExeOpRunning {
    W9xFileOp *list = NULL;  // at most one per worker
    unsigned records = 0;    // allocated, in use or free
};
static constinit ExeOpRunning s_running;
static const unsigned kMaxOpRecords = 64;
static HExeThread s_workers[2];
static thread_local BOOL t_active;

// The lock is held for moments at a time, by the queueing thread and a worker in turn, and they
// meet there on nearly every operation (the caller queues its next request as soon as it is
// notified, while the worker completes the operation). Spinning a little before blocking spares
// both a system call.
static void OpLockEnter() {
    for (int n = 0; n < 256; ++n) {
        if (s_queue.lock.TryEnter())
            return;
        CpuRelax();
    }
    s_queue.lock.Enter();
}

class COpLock {
public:
    COpLock() { OpLockEnter(); }
    ~COpLock() { s_queue.lock.Leave(); }
    COpLock(const COpLock &) = delete;
    COpLock &operator=(const COpLock &) = delete;
};

static void SetActive(BOOL active) {
    if (t_active != active) {
        s_queue.activeWorkers += active ? 1 : -1;
        t_active = active;
    }
}

// A worker that will not look at the queue again soon (it keeps the idle role, or it ends). What
// was queued while it was executing woke nobody, and a signal it took may have been meant for
// the queue: either goes to the other worker.
static void LeaveQueue(BOOL signalled) {
    if (!t_active && !signalled)
        return;
    COpLock lock;
    SetActive(FALSE);
    if (s_queue.pendingTail)
        ExeWorkerSignal();
}

CCritSect &ExeQueueLock() {
    return s_queue.lock;
}

void ExeQueueSetNextIdForTest(u32 next) {
    COpLock lock;
    s_queue.nextId = next;
}

void CExeQueued::Release() {
    COpLock lock;
    CRefObj::Release();
}

static u32 QueueOp(CExeQueued *object, void *request, const void *copy, unsigned bytes) {
    ASSERT(bytes <= EXE_QUEUE_REQUEST_BYTES);
    u32 id;
    BOOL wake;
    // The caller holds a reference, so taking the operation's one needs no lock (and keeps the
    // lock's hold short).
    object->AddRef();
    {
        COpLock lock;
        ASSERT(!s_queue.destroying);
        W9xFileOp *op = s_queue.free;
        if (op) {
            s_queue.free = op->next;
        } else {
            op = new W9xFileOp;
            ++s_running.records;
        }
        id = s_queue.nextId + 1;
        if (!id)
            id = 1;
        s_queue.nextId = id;
        op->object = object;
        op->request = request;
        if (copy) {
            memcpy(op->requestCopy, copy, bytes);
            op->request = op->requestCopy;
        }
        op->id = id;
        op->waiters = NULL;
        W9xFileOp *tail = s_queue.pendingTail;
        op->next = tail ? tail->next : op;
        if (tail)
            tail->next = op;
        s_queue.pendingTail = op;
        // An executing worker looks at the queue again before it sleeps.
        wake = s_queue.activeWorkers == 0;
    }
    // op may be complete and recycled from here on.
    if (wake)
        ExeWorkerSignal();
    return id;
}

u32 ExeQueueOp(CExeQueued *object, void *request) {
    return QueueOp(object, request, NULL, 0);
}

u32 ExeQueueOpCopy(CExeQueued *object, const void *request, unsigned bytes) {
    return QueueOp(object, NULL, request, bytes);
}

static W9xFileOp *FindOp(u32 id) {
    if (W9xFileOp *tail = s_queue.pendingTail) {
        W9xFileOp *op = tail;
        do {
            op = op->next;
            if (op->id == id)
                return op;
        } while (op != tail);
    }
    for (W9xFileOp *op = s_running.list; op; op = op->next)
        if (op->id == id)
            return op;
    return NULL;
}

BOOL ExeQueueWait(u32 id, u32 ms) {
    // The caller may be the active worker the queue counted on when it skipped the wake-up (a
    // worker's idle procedure reading a file): another worker must run the operation.
    if (ms)
        ExeWorkerSignal();
    COpLock lock;
    W9xFileOp *op = FindOp(id);
    if (!op)
        return TRUE;
    if (!ms)
        return FALSE;
    ExeOpWaiter waiter;
    waiter.next = op->waiters;
    op->waiters = &waiter;
    OsDeadline d = OsDeadlineIn(ms);
    while (!waiter.done)
        if (!OsCondWait(&waiter.cond, s_queue.lock.Native(), d))
            break;
    BOOL result = waiter.done;
    if (!result) {
        // The operation still lives (completion would have set done under this lock).
        for (ExeOpWaiter **link = &op->waiters;; link = &(*link)->next) {
            if (*link == &waiter) {
                *link = waiter.next;
                break;
            }
        }
    }
    pthread_cond_destroy(&waiter.cond);
    return result;
}

static void Unlink(W9xFileOp **list, W9xFileOp *op) {
    while (*list != op)
        list = &(*list)->next;
    *list = op->next;
}

// Under the lock: takes the oldest queued operation and marks it running; NULL when there is none
// to take. The oldest operation of an object that is executing waits for the worker executing it,
// which takes it next: the other worker would only block on the object's lock while holding the
// queue's.
static W9xFileOp *TakeOp() {
    W9xFileOp *tail = s_queue.pendingTail;
    W9xFileOp *op = tail ? tail->next : NULL;
    if (!op || op->object->m_executing) {
        SetActive(FALSE);
        return NULL;
    }
    SetActive(TRUE);
    W9xFileOp *next = NULL;
    if (op == tail) {
        s_queue.pendingTail = NULL;
    } else {
        next = op->next;
        tail->next = next;
    }
    op->next = s_running.list;
    s_running.list = op;
    op->object->m_executing = TRUE;
    // Whether the other worker could take the next operation now.
    if (next && !next->object->m_executing && s_queue.activeWorkers < arrsize(s_workers))
        ExeWorkerSignal();
    return op;
}

// Threads waiting for the queue to run empty, and their condition (under the lock).
static unsigned s_idleWaiters;
static pthread_cond_t s_idleCond = PTHREAD_COND_INITIALIZER;

static BOOL QueueEmpty() {
    return !s_queue.pendingTail && !s_running.list;
}

BOOL ExeQueueWaitEmptyForTest(u32 ms) {
    COpLock lock;
    ++s_idleWaiters;
    OsDeadline d = OsDeadlineIn(ms);
    while (!QueueEmpty())
        if (!OsCondWait(&s_idleCond, s_queue.lock.Native(), d))
            break;
    --s_idleWaiters;
    return QueueEmpty();
}

// Under the lock, after the request was freed: wakes the waiters, drops the operation's reference
// and recycles its record.
static void FinishOp(W9xFileOp *op) {
    Unlink(&s_running.list, op);
    if (s_idleWaiters && QueueEmpty())
        pthread_cond_broadcast(&s_idleCond);
    for (ExeOpWaiter *w = op->waiters; w; w = w->next) {
        w->done = TRUE;
        pthread_cond_signal(&w->cond);
    }
    op->object->m_executing = FALSE;
    op->object->CRefObj::Release();
    if (s_running.records <= kMaxOpRecords) {
        op->next = s_queue.free;
        s_queue.free = op;
    } else {
        --s_running.records;
        delete op;
    }
}

enum ExeRunResult { EXE_RUN_NONE, EXE_RUN_MORE, EXE_RUN_DRY };

// Executes the oldest queued operation. While looking at the idle role in between would change
// nothing, the completion and the next take share one hold of the lock; otherwise the worker
// returns after one operation (EXE_RUN_MORE) to look first. EXE_RUN_DRY: operations ran and none
// is left to take; EXE_RUN_NONE: there was none.
static ExeRunResult RunOps() {
    OpLockEnter();
    W9xFileOp *op = TakeOp();
    if (!op) {
        s_queue.lock.Leave();
        return EXE_RUN_NONE;
    }
    ExeRunResult result;
    for (;;) {
        // Execute takes the object's lock, then leaves ours.
        op->object->Execute(op->request, &s_queue.lock, op->id);
        op->object->FreeRequest(op->request);
        ExeActivityNote();
        OpLockEnter();
        FinishOp(op);
        if (!IdleRoleSettled() || s_flags.destroy.load()) {
            result = EXE_RUN_MORE;
            break;
        }
        op = TakeOp();
        if (!op) {
            result = EXE_RUN_DRY;
            break;
        }
    }
    s_queue.lock.Leave();
    return result;
}

// ---- workers -------------------------------------------------------------------------------------

// Set by a signalled worker that found the idle role taken: the holder may have looked at its
// procedures' work before what signalled was queued, so it looks again before it sleeps.
static std::atomic<bool> s_idleMissed{false};

static unsigned WorkerProc(ExeThread *thread) {
    unsigned workerNumber = (unsigned)(uintptr_t)thread->param + 1;
    CExeClock clock;
    clock.Init();
    // Marked from the start, not only after a first pass over the idle procedures: a worker
    // that never held the idle role runs operations too and must not block either.
    ExeSetFailWaitCall(TRUE);
    BOOL holding = FALSE;
    BOOL ranOps = FALSE;
    BOOL signalled = FALSE;
    for (;;) {
        u32 wait = EXE_INFINITE;
        if (!holding) {
            holding = s_idleOwner.fetch_add(1) == -1;
            if (!holding && signalled && s_idleProcCount.load()) {
                // The signal may have been for the procedures: mark it for the holder, then try
                // once more, in case the holder gave the role back before it saw the mark.
                s_idleMissed.store(true);
                s_idleOwner.fetch_sub(1);
                holding = s_idleOwner.fetch_add(1) == -1;
            }
        }
        BOOL keep = FALSE;
        BOOL spin = FALSE;
        BOOL held = holding;
        if (holding) {
            // This run sees everything queued before it.
            s_idleMissed.store(false);
            wait = ExeIdleProcsRun(clock.GetMs(), workerNumber);
            if (!wait)
                keep = TRUE;
            else
                holding = FALSE;
        }
        if (keep) {
            LeaveQueue(signalled);
        } else {
            // A worker that did not win the role gives its increment back at once; the holder
            // gives the role back when its procedures ask for a pause.
            s_idleOwner.fetch_sub(1);
            if (held && s_idleMissed.exchange(false))
                wait = 0;
            ExeRunResult result = RunOps();
            if (result == EXE_RUN_MORE)
                wait = 0;
            // The queue ran dry under this worker: it watches for the next operation a little
            // before it sleeps.
            spin = result == EXE_RUN_DRY || (result == EXE_RUN_NONE && ranOps);
            ranOps = result != EXE_RUN_NONE;
        }
        ExeWake wake = WaitWorkerEvents(wait, spin);
        if (wake == EXE_WAKE_DESTROY) {
            LeaveQueue(FALSE);
            return 0;
        }
        signalled = wake == EXE_WAKE_SIGNAL;
    }
}

void W9xInitialize() {
    {
        COpLock lock;
        s_queue.destroying = false;
    }
    SetDestroyEvent(FALSE);
    for (uintptr_t i = 0; i < arrsize(s_workers); ++i)
        if (!s_workers[i])
            s_workers[i] = ExeThreadCreate(WorkerProc, (void *)i, u"W9xWorker");
}

void W9xDestroy(unsigned ms) {
    OpLockEnter();
    while (s_queue.pendingTail || s_running.list) {
        s_queue.lock.Leave();
        usleep(10000);
        OpLockEnter();
    }
    s_queue.destroying = true;
    s_queue.lock.Leave();

    SetDestroyEvent(TRUE);
    for (int i = (int)arrsize(s_workers) - 1; i >= 0; --i) {
        if (s_workers[i]) {
            ExeThreadJoinTimed(s_workers[i], ms);
            s_workers[i] = NULL;
        }
    }
    SetDestroyEvent(FALSE);
}
