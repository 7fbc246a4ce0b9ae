// The file client's locks with their ranks: a thread may take a lock only when every lock it
// holds has no higher rank (the request lock comes before the archive lock). Debug builds check
// the order on every entry.
#pragma once

#include "Base/Os/CritSect.h"

enum : unsigned {
    FC_LOCK_REQUEST = 1,
    FC_LOCK_ARCHIVE = 2,
};

#ifdef NDEBUG
inline void FcLockRankEnter(unsigned) {}
inline void FcLockRankLeave(unsigned) {}
#else
void FcLockRankEnter(unsigned rank);
void FcLockRankLeave(unsigned rank);
#endif

class CFcLock {
public:
    explicit constexpr CFcLock(unsigned rank) : m_rank(rank) {}
    void Enter() {
        FcLockRankEnter(m_rank);
        m_cs.Enter();
    }
    void Leave() {
        m_cs.Leave();
        FcLockRankLeave(m_rank);
    }

private:
    CCritSect m_cs;
    unsigned m_rank;
};

class CFcLockHold {
public:
    explicit CFcLockHold(CFcLock &lock) : m_lock(lock) { m_lock.Enter(); }
    ~CFcLockHold() { m_lock.Leave(); }
    CFcLockHold(const CFcLockHold &) = delete;
    CFcLockHold &operator=(const CFcLockHold &) = delete;

private:
    CFcLock &m_lock;
};
