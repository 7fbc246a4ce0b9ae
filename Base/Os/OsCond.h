// Timed waits on a condition variable against CLOCK_MONOTONIC.
#pragma once

#include <pthread.h>
#include <time.h>

#include "Base/Os/OsTypes.h"

// An absolute deadline ms milliseconds from now; ms 0xFFFFFFFF means none.
struct OsDeadline {
    BOOL infinite;
    timespec at;
};

inline OsDeadline OsDeadlineIn(u32 ms) {
    OsDeadline d{ms == 0xFFFFFFFF, {}};
    if (!d.infinite) {
        clock_gettime(CLOCK_MONOTONIC, &d.at);
        d.at.tv_sec += ms / 1000;
        d.at.tv_nsec += (long)(ms % 1000) * 1000000;
        if (d.at.tv_nsec >= 1000000000) {
            d.at.tv_sec += 1;
            d.at.tv_nsec -= 1000000000;
        }
    }
    return d;
}

// One wait; FALSE when the deadline has passed. Callers re-check their condition in a loop.
inline BOOL OsCondWait(pthread_cond_t *cond, pthread_mutex_t *mutex, const OsDeadline &d) {
    if (d.infinite) {
        pthread_cond_wait(cond, mutex);
        return TRUE;
    }
    return pthread_cond_clockwait(cond, mutex, CLOCK_MONOTONIC, &d.at) == 0;
}
