// The "ExeTimer" thread and its queue of timers, earliest due time first.
#include "Base/Os/ExeTimer.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>

#include "Base/Os/CritSect.h"
#include "Base/Os/Exe.h"
#include "Base/Os/ExeTestSeam.h"
#include "Base/Os/ExeThread.h"
#include "Base/Os/OsCond.h"
#include "Base/Os/PropTls.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/PriQ.h"

constexpr int kNegativeDelayMs = 120000;

struct ExeTimer {
    TPriQLink<u32> link;  // priority: the due time
    ExeTimerProc proc;
    void *param;
    PropContext *context;
    TLink<ExeTimer> deleteLink;
    u32 warned;  // "negative sleep" was logged
};

// Due times compare by signed difference, so the wrap of the clock keeps the order.
class CTimerQueue : public TPriQ<ExeTimer, CPriQEarliestFirst> {
public:
    constexpr CTimerQueue() : TPriQ(LINK_OFFSET(ExeTimer, link)) {}
    ExeTimer *Root() const { return Head(); }
};

static CCritSect s_timerLock;
static CTimerQueue s_timerProcs;
static TListDecl<ExeTimer, LINK_OFFSET(ExeTimer, deleteLink)> s_deleteList;
static std::atomic<ExeTimerProc> s_runningProc{NULL};
static HExeThread s_timerThread;
static pthread_cond_t s_wakeCond = PTHREAD_COND_INITIALIZER;
static BOOL s_wakeSet;
static std::atomic<BOOL> s_running{FALSE};
// Passes of the timer thread over its due timers, started and finished (under the timer lock).
static u64 s_passStarted, s_passDone;
static pthread_cond_t s_passCond = PTHREAD_COND_INITIALIZER;
static std::atomic<void (*)()> s_deleteWaitProc{NULL};

// Under the timer lock.
static void Wake() {
    s_wakeSet = TRUE;
    pthread_cond_signal(&s_wakeCond);
}

static void WakeIfRoot(ExeTimer *timer) {
    if (s_timerProcs.Root() == timer)
        Wake();
}

static int CheckDelay(ExeTimer *timer, int delayMs) {
    if (delayMs >= -1)
        return delayMs;
    if (!timer->warned) {
        timer->warned = 1;
        LogMsg(LOG_TYPE_ERROR, "ExeTimer: negative sleep from %p", (void *)timer->proc);
    }
    return kNegativeDelayMs;
}

// Schedules at due; with onlyEarlier a queued timer moves only when due is not later.
static void Schedule(ExeTimer *timer, u32 due, BOOL onlyEarlier) {
    if (!timer->link.IsLinked()) {
        timer->link.SetPriority(due);
        s_timerProcs.Add(timer);
        return;
    }
    u32 current = timer->link.GetPriority();
    if (onlyEarlier && TimeDiff(current, due) < 0)
        return;
    if (current != due) {
        s_timerProcs.Remove(timer->link.GetIndex());
        timer->link.SetPriority(due);
        s_timerProcs.Add(timer);
    }
}

// Frees every timer handed to ExeTimerDelete. Under the timer lock.
static void FreeDeleted() {
    while (ExeTimer *timer = s_deleteList.Head()) {
        s_deleteList.Unlink(timer);
        delete timer;  // leaves s_timerProcs through its link
    }
}

static unsigned TimerThreadProc(ExeThread *) {
    s_timerLock.Enter();
    while (s_running.load()) {
        u64 pass = ++s_passStarted;
        u32 now = ExeTimeGetMs();
        u32 wait = EXE_INFINITE;
        for (;;) {
            FreeDeleted();
            ExeTimer *t = s_timerProcs.Root();
            if (!t)
                break;
            int until = TimeDiff(t->link.GetPriority(), now);
            if (until > 0) {
                wait = (u32)until;
                break;
            }
            s_timerProcs.Remove(0);
            s_runningProc.store(t->proc);
            s_timerLock.Leave();
            PropContextSet(t->context);
            int r = t->proc(t->param);
            ExeActivityNote();
            s_runningProc.store(NULL);
            PropContextSet(NULL);
            s_timerLock.Enter();
            now = ExeTimeGetMs();
            if (t->deleteLink.IsLinked() || r == -1)
                continue;  // deleted meanwhile, or stays unscheduled
            // Something that scheduled t while it ran keeps the earlier of the two times.
            Schedule(t, now + (u32)CheckDelay(t, r), TRUE);
        }
        s_passDone = pass;
        pthread_cond_broadcast(&s_passCond);
        OsDeadline d = OsDeadlineIn(wait);
        while (!s_wakeSet && s_running.load())
            if (!OsCondWait(&s_wakeCond, s_timerLock.Native(), d))
                break;
        s_wakeSet = FALSE;
    }
    s_timerLock.Leave();
    return 0;
}

void ExeTimerCreate(HExeTimer *out, ExeTimerProc proc, int delayMs, void *param,
                    PropContext *context) {
    // The exit list stops the timer thread.
    ExeApiEnsureInit();
    ExeTimer *timer = new ExeTimer{{}, proc, param, context, {}, 0};
    *out = timer;
    CCritSectLock lock(s_timerLock);
    if (!s_timerThread) {
        s_running.store(TRUE);
        s_timerThread = ExeThreadCreate(TimerThreadProc, NULL, u"ExeTimer");
    }
    if (delayMs != -1) {
        Schedule(timer, ExeTimeGetMs() + (u32)(delayMs < 0 ? 0 : delayMs), FALSE);
        WakeIfRoot(timer);
    }
}

void ExeTimerSet(HExeTimer timer, int delayMs, unsigned flags) {
    CCritSectLock lock(s_timerLock);
    if (timer->deleteLink.IsLinked())
        return;  // handed to the timer thread for freeing
    if (delayMs == -1) {
        if (!(flags & EXE_TIMER_SET_EARLIER) && timer->link.IsLinked())
            s_timerProcs.Remove(timer->link.GetIndex());
        return;
    }
    u32 due = ExeTimeGetMs() + (u32)CheckDelay(timer, delayMs);
    Schedule(timer, due, flags & EXE_TIMER_SET_EARLIER);
    WakeIfRoot(timer);
}

void ExeTimerDelete(HExeTimer timer, unsigned flags) {
    ASSERT(!timer->deleteLink.IsLinked());
    ExeTimerProc proc = timer->proc;
    {
        CCritSectLock lock(s_timerLock);
        s_deleteList.InsertTail(timer);
    }
    if (flags & EXE_TIMER_DELETE_WAIT) {
        if (ExeGetFailWaitCall())
            FATAL("AssertCanWait");
        // Compares procedures, not timers: a run of another timer with it also holds us.
        void (*waitProc)() = s_deleteWaitProc.load();
        if (waitProc && s_runningProc.load() == proc)
            waitProc();
        while (s_runningProc.load() == proc)
            usleep(1000);
    }
}

void ExeTimerShutdown(u32 ms) {
    s_running.store(FALSE);
    if (s_timerThread) {
        {
            CCritSectLock lock(s_timerLock);
            Wake();
        }
        ExeThreadJoinTimed(s_timerThread, ms);
        s_timerThread = NULL;
    }
    CCritSectLock lock(s_timerLock);
    s_wakeSet = FALSE;
    FreeDeleted();
    ASSERT(!s_timerProcs.Root());
    ExeIdleProcCheckNone();
}

BOOL ExeTimerSettleForTest(u32 ms) {
    CCritSectLock lock(s_timerLock);
    if (!s_timerThread)
        return TRUE;
    // A pass that starts after this one reads the clock after the call.
    u64 after = s_passStarted;
    Wake();
    OsDeadline d = OsDeadlineIn(ms);
    while (s_passDone <= after)
        if (!OsCondWait(&s_passCond, s_timerLock.Native(), d))
            return FALSE;
    return TRUE;
}

void ExeTimerSetDeleteWaitProcForTest(void (*proc)()) {
    s_deleteWaitProc.store(proc);
}
