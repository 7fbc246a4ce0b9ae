#include "Base/Event/EvtTimer.h"

// The header of every timer call.
static const EventHdr s_timerHdr = {0, EVENT_TIMER, sizeof(EventTimerPayload), nullptr, nullptr};

EventTimerQueue::EventTimerQueue() : m_queue(LINK_OFFSET(EventTimer, link)) {}

EventTimerQueue::~EventTimerQueue() {
    m_queue.DeleteAll();
}

void EventTimerQueue::Add(u32 clock, float seconds, EventTimerProc handler, u32 param) {
    ASSERT(handler);
    // Whole milliseconds, truncated toward zero. Out of range (or NaN) would be undefined as an
    // integer; a negative delay is due at once, like zero, and a delay past the clock's half
    // range would compare as past.
    float ms = seconds * 1000.0f;
    u32 delay = 0;
    if (ms >= 2147483647.0f)
        delay = 0x7FFFFFFF;
    else if (ms >= 1.0f)
        delay = (u32)ms;
    EventTimer *timer = new EventTimer;
    timer->proc = handler;
    timer->param = param;
    timer->setClock = clock;
    timer->link.priority = clock + delay;
    m_queue.Add(timer);
}

void EventTimerQueue::Remove(EventTimerProc handler, u32 param) {
    for (unsigned i = 0; i < m_queue.Count(); ++i) {
        EventTimer *timer = m_queue.Get(i);
        if (timer->proc == handler && timer->param == param) {
            delete m_queue.Remove(i);
            return;
        }
    }
}

void EventTimerQueue::Run(u32 clock) {
    while (EventTimer *timer = m_queue.Head()) {
        if (TimeDiff(timer->link.priority, clock) > 0)
            break;
        m_queue.Remove(0);
        EventTimerPayload payload{timer->param, (float)(clock - timer->setClock) / 1000.0f};
        EventTimerProc handler = timer->proc;
        delete timer;
        ASSERT(handler);
        handler(&s_timerHdr, &payload);
    }
}

BOOL EventTimerQueue::NextDue(u32 *dueClock) const {
    EventTimer *timer = m_queue.Head();
    if (timer)
        *dueClock = timer->link.priority;
    return timer != nullptr;
}

unsigned EventTimerQueue::Count() const {
    return m_queue.Count();
}
