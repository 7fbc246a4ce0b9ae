// Named threads, idle procedures, the operation queue and the two "W9xWorker" threads.
#include <errno.h>
#include <pthread.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <vector>

#include "Base/Os/CritSect.h"
#include "Base/Os/Exe.h"
#include "Base/Os/ExeQueue.h"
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
    unsigned result = record->proc(record);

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
static std::atomic<int> s_idleOwner{-1};

void ExeIdleProcAdd(ExeIdleProc proc) {
    ExeApiEnsureInit();
    CCritSectLock lock(s_idleLock);
    s_idleProcs.Add(proc);
}

void ExeIdleProcRemove(ExeIdleProc proc) {
    CCritSectLock lock(s_idleLock);
    for (unsigned i = 0; i < s_idleProcs.Count(); ++i) {
        if (s_idleProcs[i] == proc) {
            s_idleProcs.DeleteUnordered(i);
            return;
        }
    }
}

unsigned ExeIdleProcCount() {
    CCritSectLock lock(s_idleLock);
    return s_idleProcs.Count();
}

void ExeIdleProcCheckNone() {
    CCritSectLock lock(s_idleLock);
    ASSERT(!s_idleProcs.Count());
}

static u32 ExeIdleProcsRun(u32 nowMs, unsigned workerNumber) {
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

// ---- worker events -------------------------------------------------------------------------------

// The destroy event (manual reset) and the signal event (auto-reset, wakes one worker) share one
// lock and condition so that a worker can wait for either.
static CCritSect s_eventLock;
static pthread_cond_t s_eventCond = PTHREAD_COND_INITIALIZER;
static BOOL s_destroySet;
static BOOL s_signalSet;

void ExeWorkerSignal() {
    CCritSectLock lock(s_eventLock);
    s_signalSet = TRUE;
    pthread_cond_signal(&s_eventCond);
}

static void SetDestroyEvent(BOOL set) {
    CCritSectLock lock(s_eventLock);
    s_destroySet = set;
    if (!set)
        s_signalSet = FALSE;
    pthread_cond_broadcast(&s_eventCond);
}

// TRUE when the destroy event is set. With wait 0 only a set destroy event counts.
static BOOL WaitWorkerEvents(u32 wait) {
    CCritSectLock lock(s_eventLock);
    OsDeadline d = OsDeadlineIn(wait);
    for (;;) {
        if (s_destroySet)
            return TRUE;
        if (!wait)
            return FALSE;
        if (s_signalSet) {
            s_signalSet = FALSE;
            return FALSE;
        }
        if (!OsCondWait(&s_eventCond, s_eventLock.Native(), d))
            return s_destroySet;
    }
}

// ---- the operation queue -------------------------------------------------------------------------

struct ExeOpWaiter {
    pthread_cond_t cond = PTHREAD_COND_INITIALIZER;
    BOOL done = FALSE;
};

struct W9xFileOp {
    CExeQueued *object;
    void *request;
    u32 id;
    std::vector<ExeOpWaiter *> waiters;
};

static CCritSect s_opLock;
static std::deque<W9xFileOp *> *s_pendingOps;
static std::vector<W9xFileOp *> *s_runningOps;
static u32 s_nextOpId;
static BOOL s_destroying;
static HExeThread s_workers[2];

// Workers executing operations (under s_opLock). Queueing wakes a worker only when none is
// executing; a worker that takes an operation wakes the other when the next one could run beside
// it (it belongs to another object).
static int s_activeWorkers;
static thread_local BOOL t_active;

static void SetActive(BOOL active) {
    if (t_active != active) {
        s_activeWorkers += active ? 1 : -1;
        t_active = active;
    }
}

// A worker that will not look at the queue again soon (it keeps the idle role, or it ends).
static void LeaveActive() {
    if (!t_active)
        return;
    CCritSectLock lock(s_opLock);
    SetActive(FALSE);
    // What was queued meanwhile woke nobody: hand it to the other worker.
    if (!s_pendingOps->empty())
        ExeWorkerSignal();
}

// Under s_opLock: whether a sleeping worker could take the oldest queued operation now.
static BOOL HelpWanted() {
    return !s_pendingOps->empty() && !s_pendingOps->front()->object->m_executing &&
           s_activeWorkers < (int)arrsize(s_workers);
}


CCritSect &ExeQueueLock() {
    return s_opLock;
}

void ExeQueueSetNextIdForTest(u32 next) {
    CCritSectLock lock(s_opLock);
    s_nextOpId = next;
}

void CExeQueued::Release() {
    CCritSectLock lock(s_opLock);
    CRefObj::Release();
}

static void EnsureQueue() {
    if (!s_pendingOps) {
        s_pendingOps = new std::deque<W9xFileOp *>;
        s_runningOps = new std::vector<W9xFileOp *>;
    }
}

u32 ExeQueueOp(CExeQueued *object, void *request) {
    W9xFileOp *op = new W9xFileOp{object, request, 0, {}};
    u32 id;
    BOOL wake;
    {
        CCritSectLock lock(s_opLock);
        ASSERT(!s_destroying);
        EnsureQueue();
        object->AddRef();
        id = s_nextOpId + 1;
        if (!id)
            id = 1;
        s_nextOpId = id;
        op->id = id;
        s_pendingOps->push_back(op);
        // An executing worker looks at the queue again before it sleeps.
        wake = s_activeWorkers == 0;
    }
    // op may be complete and freed from here on.
    if (wake)
        ExeWorkerSignal();
    return id;
}

static W9xFileOp *FindOp(u32 id) {
    if (!s_pendingOps)
        return NULL;
    for (W9xFileOp *op : *s_pendingOps)
        if (op->id == id)
            return op;
    for (W9xFileOp *op : *s_runningOps)
        if (op->id == id)
            return op;
    return NULL;
}

BOOL ExeQueueWait(u32 id, u32 ms) {
    CCritSectLock lock(s_opLock);
    W9xFileOp *op = FindOp(id);
    if (!op)
        return TRUE;
    if (!ms)
        return FALSE;
    ExeOpWaiter waiter;
    op->waiters.push_back(&waiter);
    OsDeadline d = OsDeadlineIn(ms);
    while (!waiter.done)
        if (!OsCondWait(&waiter.cond, s_opLock.Native(), d))
            break;
    BOOL result = waiter.done;
    if (!result) {
        // The operation still lives (completion would have set done under this lock).
        auto &w = op->waiters;
        w.erase(std::find(w.begin(), w.end(), &waiter));
    }
    pthread_cond_destroy(&waiter.cond);
    return result;
}

static void CompleteOp(W9xFileOp *op) {
    op->object->FreeRequest(op->request);
    {
        CCritSectLock lock(s_opLock);
        s_runningOps->erase(std::find(s_runningOps->begin(), s_runningOps->end(), op));
        for (ExeOpWaiter *w : op->waiters) {
            w->done = TRUE;
            pthread_cond_signal(&w->cond);
        }
        op->object->m_executing = FALSE;
        op->object->Release();
    }
    delete op;
}

// Executes the oldest queued operation; FALSE when there was none to take. The oldest operation
// of an object that is executing waits for the worker executing it, which takes it next: the
// other worker would only block on the object's lock while holding the queue's.
static BOOL RunOneOp() {
    s_opLock.Enter();
    if (!s_pendingOps || s_pendingOps->empty() || s_pendingOps->front()->object->m_executing) {
        SetActive(FALSE);
        s_opLock.Leave();
        return FALSE;
    }
    SetActive(TRUE);
    W9xFileOp *op = s_pendingOps->front();
    s_pendingOps->pop_front();
    s_runningOps->push_back(op);
    op->object->m_executing = TRUE;
    if (HelpWanted())
        ExeWorkerSignal();
    // Execute takes the object's lock, then leaves s_opLock.
    op->object->Execute(op->request, &s_opLock, op->id);
    CompleteOp(op);
    return TRUE;
}

// ---- workers -------------------------------------------------------------------------------------

static unsigned WorkerProc(ExeThread *thread) {
    unsigned workerNumber = (unsigned)(uintptr_t)thread->param + 1;
    CExeClock clock;
    clock.Init();
    // Marked from the start, not only after a first pass over the idle procedures: a worker
    // that never held the idle role runs operations too and must not block either.
    ExeSetFailWaitCall(TRUE);
    BOOL holding = FALSE;
    for (;;) {
        u32 wait = EXE_INFINITE;
        if (!holding)
            holding = s_idleOwner.fetch_add(1) == -1;
        BOOL keep = FALSE;
        if (holding) {
            wait = ExeIdleProcsRun(clock.GetMs(), workerNumber);
            if (!wait)
                keep = TRUE;
            else
                holding = FALSE;
        }
        if (keep) {
            LeaveActive();
        } else {
            // A worker that did not win the role gives its increment back at once; the holder
            // gives the role back when its procedures ask for a pause.
            s_idleOwner.fetch_sub(1);
            if (RunOneOp())
                wait = 0;
        }
        if (WaitWorkerEvents(wait)) {
            LeaveActive();
            return 0;
        }
    }
}

void W9xInitialize() {
    {
        CCritSectLock lock(s_opLock);
        s_destroying = FALSE;
    }
    SetDestroyEvent(FALSE);
    for (uintptr_t i = 0; i < arrsize(s_workers); ++i)
        if (!s_workers[i])
            s_workers[i] = ExeThreadCreate(WorkerProc, (void *)i, u"W9xWorker");
}

void W9xDestroy(unsigned ms) {
    s_opLock.Enter();
    while (s_pendingOps && (!s_pendingOps->empty() || !s_runningOps->empty())) {
        s_opLock.Leave();
        usleep(10000);
        s_opLock.Enter();
    }
    s_destroying = TRUE;
    s_opLock.Leave();

    SetDestroyEvent(TRUE);
    for (int i = (int)arrsize(s_workers) - 1; i >= 0; --i) {
        if (s_workers[i]) {
            ExeThreadJoinTimed(s_workers[i], ms);
            s_workers[i] = NULL;
        }
    }
    SetDestroyEvent(FALSE);
}
