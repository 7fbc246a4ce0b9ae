// The executive's operation queue: operations on reference-counted objects executed one at a
// time, in queue order, by the two worker threads.
#pragma once

#include "Base/Os/CritSect.h"
#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Handle.h"

// An object that operations are queued on (the asynchronous disk file). It starts with one
// reference, its opener's; every queued operation holds one more, and the last release deletes it.
class CExeQueued : public CRefObj {
public:
    CExeQueued() { AddRef(); }

    // Runs the operation on a worker. Entered with opLock held: takes the object's own lock, then
    // leaves opLock, so that the operations of one object run one at a time in queue order.
    virtual void Execute(void *request, CCritSect *opLock, u32 id) = 0;
    // Frees a request after its execution.
    virtual void FreeRequest(void *request) = 0;

    // Drops a reference under the queue's lock ("prevCount" when none was held).
    void Release();

    // An operation of this object is executing (under the queue's lock). On its own cache line,
    // with what the executing worker uses after it: the reference count before it changes on
    // every queueing.
    alignas(64) BOOL m_executing = FALSE;
};

// Queues an operation; returns its id (never 0; wraps from 0xFFFFFFFF to 1).
u32 ExeQueueOp(CExeQueued *object, void *request);
// Room for a request in the queue's own record of an operation.
constexpr unsigned EXE_QUEUE_REQUEST_BYTES = 64;
// Queues an operation whose request (trivially copyable, at most EXE_QUEUE_REQUEST_BYTES) is
// copied into the queue's record: Execute and FreeRequest get the copy, which lives until the
// operation has completed. Queueing then allocates nothing once records are being reused.
u32 ExeQueueOpCopy(CExeQueued *object, const void *request, unsigned bytes);
// TRUE when no operation with this id is queued or running, or it completed within ms
// (EXE_INFINITE: no limit; 0: an immediate test).
BOOL ExeQueueWait(u32 id, u32 ms);
// The lock that serialises the queue; objects release their references under it.
CCritSect &ExeQueueLock();

// Test seam: the next operation id to be handed out is next + 1.
void ExeQueueSetNextIdForTest(u32 next);

// The worker back end's table entries.
void W9xInitialize();
void W9xDestroy(unsigned ms);
