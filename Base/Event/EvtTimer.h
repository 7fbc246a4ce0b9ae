// An event context's one-shot timers on its context clock, run once per loop step.
#pragma once

#include "Base/Event/EvtApi.h"
#include "Base/Os/OsTypes.h"
#include "Base/Rtl/PriQ.h"

struct EventTimer {
    TPriQLink<u32> link;  // its priority is the due clock
    EventTimerProc proc;
    u32 param;
    u32 setClock;  // the context clock when the timer was added
};

class EventTimerQueue {
public:
    EventTimerQueue();
    ~EventTimerQueue();
    EventTimerQueue(const EventTimerQueue &) = delete;
    EventTimerQueue &operator=(const EventTimerQueue &) = delete;

    // Due at clock + seconds x 1,000 truncated to whole milliseconds.
    void Add(u32 clock, float seconds, EventTimerProc handler, u32 param);
    // The first pending timer in heap order with this proc and param; nothing when none.
    void Remove(EventTimerProc handler, u32 param);
    // Fires every timer whose due clock has come, earliest first. A timer added by a proc that is
    // due already fires in the same run.
    void Run(u32 clock);
    // The head timer's due clock; FALSE when there is none.
    BOOL NextDue(u32 *dueClock) const;
    unsigned Count() const;

private:
    TPriQ<EventTimer, CPriQEarliestFirst> m_queue;
};
