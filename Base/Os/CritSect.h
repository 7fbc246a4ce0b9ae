// The program's only lock type: recursive, statically initialised and never destroyed, so that
// module locks work during static construction and at exit.
#pragma once

#include <pthread.h>

#include "Base/Os/OsTypes.h"

class CCritSect {
public:
    constexpr CCritSect() = default;
    CCritSect(const CCritSect &) = delete;
    CCritSect &operator=(const CCritSect &) = delete;

    void Enter() { pthread_mutex_lock(&m_mutex); }
    void Leave() { pthread_mutex_unlock(&m_mutex); }
    BOOL TryEnter() { return pthread_mutex_trylock(&m_mutex) == 0; }
    // For condition variables that wait under this lock.
    pthread_mutex_t *Native() { return &m_mutex; }

private:
    pthread_mutex_t m_mutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
};

// Scoped Enter/Leave.
class CCritSectLock {
public:
    explicit CCritSectLock(CCritSect &cs) : m_cs(cs) { m_cs.Enter(); }
    ~CCritSectLock() { m_cs.Leave(); }
    CCritSectLock(const CCritSectLock &) = delete;
    CCritSectLock &operator=(const CCritSectLock &) = delete;

private:
    CCritSect &m_cs;
};
