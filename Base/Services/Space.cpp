/*
 * Keeps one record per live buffer, found by address in a hash table; a record whose buffer waits
 * for reuse is also linked into a priority queue keyed by size. SpaceAlloc takes the top of that
 * queue or makes a new record, and SpaceFree looks the address up to queue or release the buffer.
 * One lock guards all of this state.
 */
#include "Base/Services/Space.h"

#include <string.h>

#include "Base/Os/CritSect.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/PriQ.h"

namespace {

struct SpaceRec : THashKeyVal<void *> {
    TPriQLink<unsigned> link;  // priority: the buffer's size
    THashLink<SpaceRec> hashLink;
};

// Created on first use and never destroyed, so buffers may be used during static destruction.
struct SpaceState {
    // Cached buffers, largest on top.
    TPriQ<SpaceRec> cache{LINK_OFFSET(SpaceRec, link)};
    // Every buffer handed out or cached, by address.
    THashTableDecl<SpaceRec, THashKeyVal<void *>, LINK_OFFSET(SpaceRec, hashLink)> table;
    // Records in the table, cached or handed out; equals the cache's count exactly when no buffer
    // is out.
    unsigned records = 0;
};

constinit CCritSect s_spaceLock;
constinit SpaceState *s_space = nullptr;

// Call with s_spaceLock held: nothing else stops two threads from both creating the state.
SpaceState *State() {
    if (!s_space) {
        s_space = new SpaceState;
        s_space->table.SetMaxSlots(1u << 16);
    }
    return s_space;
}

void Track(SpaceState *state, SpaceRec *rec, void *buffer) {
    rec->SetValue(buffer);
    state->table.Add(rec, rec->GetHash());
}

}  // namespace

void *SpaceAlloc(unsigned bytes, BOOL zero) {
    ASSERT(bytes > 0);
    void *buffer;
    {
        CCritSectLock lock(s_spaceLock);
        SpaceState *state = State();
        SpaceRec *rec = bytes <= SPACE_MAX_CACHED_BYTES ? state->cache.Head() : nullptr;
        if (rec) {
            state->cache.Remove(0);
            // With 1000 and 4000 bytes cached, a request for 5000 grows the larger buffer; one for
            // 100 takes it unchanged, its recorded size still 4000.
            if (rec->link.GetPriority() < bytes) {
                // The table is keyed by address, so the record leaves it before the buffer can
                // move.
                state->table.Remove(rec);
                void *old = rec->GetValue();
                buffer = MemRealloc(old, bytes, MEM_FLAG_IN_PLACE, __FILE__, __LINE__);
                // The old contents are not needed, so a fresh block replaces the old one without a
                // copy.
                if (!buffer) {
                    FREE(old);
                    buffer = ALLOC(bytes);
                }
                rec->link.SetPriority(bytes);
                Track(state, rec, buffer);
            }
            buffer = rec->GetValue();
        } else {
            rec = new SpaceRec;
            rec->link.SetPriority(bytes);
            Track(state, rec, ALLOC(bytes));
            ++state->records;
            buffer = rec->GetValue();
        }
    }
    if (zero)
        memset(buffer, 0, bytes);
    return buffer;
}

void SpaceFree(void *buffer) {
    ASSERT(buffer);
    CCritSectLock lock(s_spaceLock);
    SpaceState *state = State();
    SpaceRec *space = state->table.Find(THashKeyVal<void *>(buffer));
    ASSERT(space);
    // A linked record is already cached: this catches a second free.
    ASSERT(!space->link.IsLinked());
    if (space->link.GetPriority() <= SPACE_MAX_CACHED_BYTES) {
        state->cache.Add(space);
        return;
    }
    state->table.Remove(space);
    --state->records;
    FREE(buffer);
    delete space;
}

void SpaceShutdown() {
    CCritSectLock lock(s_spaceLock);
    SpaceState *state = State();
    BOOL spaceReleased = state->cache.Count() == state->records;
    ASSERT(spaceReleased);
    while (SpaceRec *rec = state->cache.Head()) {
        state->cache.Remove(0);
        state->table.Remove(rec);
        FREE(rec->GetValue());
        delete rec;
    }
    state->records = 0;
}
