// A circular group of records sharing one owner pointer. A lone record points to itself.
#pragma once

#include "Base/Os/OsTypes.h"

class CRing {
public:
    CRing() : m_prev(this), m_next(this), m_owner(nullptr) {}
    CRing(const CRing &) : CRing() {}
    CRing &operator=(const CRing &) { return *this; }
    ~CRing() { Leave(); }

    // Joins the group of `other` (leaving any group first), right after it.
    void Join(CRing *other) {
        ASSERT(other);
        if (other == this)
            return;
        Leave();
        m_prev = other;
        m_next = other->m_next;
        other->m_next->m_prev = this;
        other->m_next = this;
    }
    // Leaves the group by joining the neighbours; the record keeps its owner.
    void Leave() {
        m_prev->m_next = m_next;
        m_next->m_prev = m_prev;
        m_prev = this;
        m_next = this;
    }
    // Stores owner in every record of the group.
    void SetOwner(void *owner) {
        CRing *ring = this;
        do {
            ring->m_owner = owner;
            ring = ring->m_next;
        } while (ring != this);
    }
    // Makes every record of the group a lone record without owner.
    void Dissolve() {
        CRing *ring = this;
        do {
            CRing *next = ring->m_next;
            ring->m_prev = ring;
            ring->m_next = ring;
            ring->m_owner = nullptr;
            ring = next;
        } while (ring != this);
    }

    void *GetOwner() const { return m_owner; }
    CRing *Next() const { return m_next; }
    CRing *Prev() const { return m_prev; }
    BOOL IsLone() const { return m_next == this; }

private:
    CRing *m_prev;
    CRing *m_next;
    void *m_owner;
};
