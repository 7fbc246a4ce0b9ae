/*
 * Turns requests for base ids into a priority queue of tasks, expands each task through the
 * dependency list into file requests, and sends those to the server in batches. Tasks that want
 * the same file share one counted FileRequest, found through s_table. Pump sends what the archive
 * lacks, and CheckTasks ends the tasks whose files are in the archive. Server changes, received
 * files, writer progress and new requests update the shared state under s_lock and then run one or
 * both of these. The start job loads or fetches the dependency list once a server is known and
 * something was requested; tasks with unexpanded base ids wait for it.
 */
#include "Net/FileCli/FcCli.h"

#include <stdint.h>

#include <algorithm>
#include <atomic>
#include <list>
#include <unordered_map>
#include <vector>

#include "Base/Event/EvtApi.h"
#include "Base/File/ExeFileLayer.h"
#include "Base/Os/ExeTimer.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Net/FileCli/FcArchive.h"
#include "Net/FileCli/FcDep.h"
#include "Net/FileCli/FcLock.h"

#ifndef NDEBUG
namespace {
thread_local unsigned t_held[8];
thread_local unsigned t_heldCount;
}  // namespace

// Ranks must not fall while locks are nested: with 2 held, 2 or 3 may be entered but 1 asserts.
// Equal ranks pass, so a thread can take the same lock again.
void FcLockRankEnter(unsigned rank) {
    for (unsigned i = 0; i < t_heldCount; ++i)
        ASSERT(t_held[i] <= rank);
    ASSERT(t_heldCount < 8);
    t_held[t_heldCount++] = rank;
}

// Searches from the newest entry and closes the gap, so locks may be left in another order than
// they were entered.
void FcLockRankLeave(unsigned rank) {
    for (unsigned i = t_heldCount; i-- > 0;) {
        if (t_held[i] == rank) {
            for (unsigned j = i; j + 1 < t_heldCount; ++j)
                t_held[j] = t_held[j + 1];
            --t_heldCount;
            return;
        }
    }
    ASSERT(!"lock rank not held");
}
#endif

// The calling thread's event context; none on a thread without a property context.
static EventContext *ActiveEventContext() {
    return PropContextGet() ? EventContextGetActive() : nullptr;
}

namespace {

enum : u32 {
    // Set once the request has been added to s_downloadIndex, so that it is added only once in its
    // life.
    REQ_STATE_COUNTED   = 0x80000000,
    // Ask for the whole file: Pump then sends 0 as the delta base.
    REQ_STATE_NO_DELTA  = 0x40000000,
    REQ_STATE_GIVEN_UP  = 0x20000000,  // failed whole on FC_MAX_FILE_FAILURES servers
};

// Only CONNECTED is cleared when a server is lost. The others stay set until FcShutdown, which is
// why STARTED lets the start job run once.
enum : u32 {
    FC_FLAG_CONNECTED     = 0x1,
    FC_FLAG_SERVER_KNOWN  = 0x2,
    FC_FLAG_REQUESTED     = 0x4,
    FC_FLAG_STARTED       = 0x8,
    FC_FLAG_DEPEND_LOADED = 0x10,
};

enum : u32 {
    TASK_NO_DEPEND = 1,
    TASK_NOTIFY    = 2,
    TASK_ALL_FILES = 4,
};

constexpr unsigned FC_MAX_FILE_FAILURES = 3;
constexpr unsigned FC_MAX_LIST_FAILURES = 2;

// One wanted file, or a cancel marker when fileId is 0. Each entry in a task's request list holds
// a reference, and so does the in-flight list; the pointer in s_table holds none.
struct FileRequest {
    std::atomic<int> refCount{0};
    u32 fileId = 0;
    u32 baseId = 0;
    u32 deltaBase = 0;
    u32 state = 0;
    unsigned failures = 0;
    BOOL inFlight = FALSE;
};

struct FileTask {
    u32 priority = 0;
    u32 requestId = 0;
    // Index of the next request Pump will look at. Requests before it are not sent again for this
    // task until it is set back to 0.
    unsigned scan = 0;
    EventContext *eventContext = nullptr;
    PropContext *propContext = nullptr;
    u32 flags = 0;
    // Not empty means the task is not yet expanded: its request list is not built, and CheckTasks
    // leaves it alone.
    std::vector<u32> baseIds;
    std::vector<FileRequest *> requests;
};

// Must allow nested holds by one thread: RunStartJob holds it while FcCheckListFile takes it
// again, and without timers ScheduleStart calls RunStartJob with it held.
CFcLock s_lock(FC_LOCK_REQUEST);
std::list<FileTask *> s_tasks;
std::unordered_map<u32, FileRequest *> s_table;
// In the order sent, cancel markers included; FcOnCancelReply depends on that order.
// s_inFlightCount leaves the markers out.
std::list<FileRequest *> s_inFlight;
unsigned s_inFlightCount;
u32 s_flags;
PropContext *s_background;
HArchive s_archive;
u32 s_programFileId;
u32 s_dependListFileId;
// Each request adds one to the total when created and one to the bloat index when deleted. Of
// three requests, one already pending in the archive, one received and one dropped unreceived, the
// result is total 3, download 3, skip 2, bloat 3.
u32 s_indexTotal, s_downloadIndex, s_skipIndex, s_bloatIndex;
HExeTimer s_startTimer;
FcDepSortContext *s_sortCtx;
unsigned s_listFailures;
const FcCliServerProcs s_srvDefault = {FcSrvSendRequests, FcSrvSendCancel, FcSrvDropCurrent,
                                       FcSrvSetReceiveHeld};
FcCliServerProcs s_srv = s_srvDefault;
BOOL s_noTimers;
// The archive writer is behind the network: no new requests, and the server is held (FcSrv).
BOOL s_receiveHeld;

// Drops one reference; the last one also takes the file out of s_table, so a later wish for it
// starts a new request with clean state and failure count.
void Release(FileRequest *req) {
    if (--req->refCount > 0)
        return;
    ASSERT(!req->inFlight);
    if (req->fileId) {
        s_table.erase(req->fileId);
        ++s_bloatIndex;
        // Never received and not pending when created: counted now as skipped, so that the
        // download index still reaches the total.
        if (!(req->state & REQ_STATE_COUNTED)) {
            ++s_downloadIndex;
            ++s_skipIndex;
        }
    }
    delete req;
}

// Takes a reference, so a request stays alive until its data or a cancel reply comes, even when
// the tasks that wanted it are gone.
void LinkInFlight(FileRequest *req) {
    ++req->refCount;
    req->inFlight = TRUE;
    s_inFlight.push_back(req);
    if (req->fileId && ++s_inFlightCount == 1)
        FcSrvSetRequestsPending(TRUE);
}

// Returns the following entry, so callers can unlink while walking the list. The request may be
// deleted here; a caller that still needs it must hold a reference of its own.
std::list<FileRequest *>::iterator UnlinkInFlight(std::list<FileRequest *>::iterator it) {
    FileRequest *req = *it;
    it = s_inFlight.erase(it);
    req->inFlight = FALSE;
    if (req->fileId && --s_inFlightCount == 0)
        FcSrvSetRequestsPending(FALSE);
    Release(req);
    return it;
}

void ReleaseAllInFlight() {
    for (auto it = s_inFlight.begin(); it != s_inFlight.end();)
        it = UnlinkInFlight(it);
}

// Ids are counted separately in each property context, so an id alone does not identify a task.
FileTask *TaskFind(PropContext *prop, u32 requestId) {
    for (FileTask *task : s_tasks)
        if (task->propContext == prop && task->requestId == requestId)
            return task;
    return nullptr;
}

void TaskFree(FileTask *task) {
    for (FileRequest *req : task->requests)
        Release(req);
    delete task;
}

FileTask *TaskCreate(u32 priority) {
    auto *counter = (u32 *)PropGetSlot(PROP_SLOT_FILECLI);
    if (!counter) {
        // A context created without slot callbacks gets its counter on first use.
        counter = new u32(0);
        PropSetSlot(PROP_SLOT_FILECLI, counter);
    }
    // Ids run from 1 and wrap from 0xFFFFFFFF back to 1; 0 is left out because FcGetRequestState
    // takes it to mean all tasks.
    u32 sequence = *counter == 0xFFFFFFFF ? 1 : *counter + 1;
    *counter = sequence;
    ASSERT(!TaskFind(PropContextGet(), sequence));
    auto *task = new FileTask;
    task->priority = priority;
    task->requestId = sequence;
    task->eventContext = ActiveEventContext();
    task->propContext = PropContextGet();
    return task;
}

// Gives the task a reference to a request for each file the archive check does not report as
// present. If none is left, the task has no requests and the next CheckTasks ends it.
void AddPairs(FileTask *task, const FcDepPair *pairs, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        const FcDepPair &pair = pairs[i];
        if (!pair.fileId)
            continue;
        u32 deltaBase;
        BOOL pending;
        if (FcArchiveCheckFile(&s_sortCtx, task->priority, pair.fileId, pair.baseId, &deltaBase,
                               &pending))
            continue;
        FileRequest *req;
        auto it = s_table.find(pair.fileId);
        // Another task, or the in-flight list, already holds this file: sharing the request keeps
        // it from being sent twice and keeps its failure history.
        if (it != s_table.end()) {
            req = it->second;
        } else {
            req = new FileRequest;
            req->fileId = pair.fileId;
            req->baseId = pair.baseId;
            s_table[pair.fileId] = req;
            ++s_indexTotal;
            // The archive is already working on this file, so nothing will be downloaded for it.
            if (pending) {
                req->state |= REQ_STATE_COUNTED;
                ++s_downloadIndex;
                ++s_skipIndex;
            }
        }
        ++req->refCount;
        task->requests.push_back(req);
    }
}

// Queues one file ahead of everything else. The task has no base ids, so it needs no dependency
// list; that is how the list itself can be fetched while other tasks wait for it.
u32 QueueSingle(u32 fileId, u32 baseId) {
    FileTask *task = TaskCreate(FILECLI_PRIORITY_URGENT);
    s_tasks.push_front(task);
    FcDepPair pair = {fileId, baseId};
    AddPairs(task, &pair, 1);
    return task->requestId;
}

void Expand(FileTask *task) {
    TArray<FcDepPair> pairs;
    if (task->flags & TASK_ALL_FILES) {
        FcDepGetAll(&pairs);
    } else {
        for (u32 baseId : task->baseIds) {
            ASSERT(baseId && "task->baseIds[i]");
            pairs.Add({0, baseId});
        }
    }
    // Replaces the pairs with file and base ids, dependencies first: if A needs B, asking for A
    // gives B, A. Base ids the list does not know drop out.
    FcDepExpand(&pairs, &s_sortCtx, (task->flags & TASK_NO_DEPEND) ? TRUE : FALSE);
    AddPairs(task, pairs.Ptr(), pairs.Count());
    // Marks the task as expanded, even when no request came out of it.
    task->baseIds.clear();
}

// Walks the tasks in priority order and sends requests until the in-flight limit is reached. Each
// scan position is kept, so the next call goes on where this one stopped.
void Pump() {
    if (!(s_flags & FC_FLAG_CONNECTED) || s_receiveHeld)
        return;
    std::vector<FcSrvRequestEntry> batch;
    for (FileTask *task : s_tasks) {
        if (!task->baseIds.empty()) {
            // Stops the whole walk, so that lower-priority tasks do not overtake one that waits
            // for the list.
            if (!(s_flags & FC_FLAG_DEPEND_LOADED))
                break;
            Expand(task);
        }
        size_t end = task->requests.size();
        while (task->scan < end) {
            FileRequest *req = task->requests[task->scan];
            u32 deltaBase;
            BOOL pending;
            BOOL present = FcArchiveCheckFile(&s_sortCtx, task->priority, req->fileId,
                                              req->baseId, &deltaBase, &pending);
            if (!present && !pending && !req->inFlight && !(req->state & REQ_STATE_GIVEN_UP)) {
                // Leaves scan on this request, so the next call tries it again.
                if (s_inFlightCount >= FILECLI_MAX_IN_FLIGHT)
                    break;
                // A new batch is begun only when a full one would fit, which avoids a small
                // message for each slot that comes free. If a batch held 16, say, 17 in flight
                // would leave 15 slots and nothing would be sent until one more ended.
                if (batch.empty() && FILECLI_MAX_IN_FLIGHT - s_inFlightCount < FCSRV_MAX_REQUESTS)
                    break;
                req->deltaBase = (req->state & REQ_STATE_NO_DELTA) ? 0 : deltaBase;
                // Linked before sending, so the limit above counts requests still waiting in the
                // batch.
                LinkInFlight(req);
                batch.push_back({req->fileId, req->deltaBase});
                if (batch.size() == FCSRV_MAX_REQUESTS) {
                    s_srv.sendRequests((unsigned)batch.size(), batch.data());
                    batch.clear();
                }
            }
            // Passes over sent, present, pending and given-up requests alike; if one must be sent
            // again, scan has to be reset or a new task queued.
            ++task->scan;
        }
    }
    if (!batch.empty())
        s_srv.sendRequests((unsigned)batch.size(), batch.data());
}

// Drops finished requests from the tasks and ends the tasks left with none. A file still pending
// in the archive keeps its task open.
void CheckTasks(unsigned minimum) {
    for (auto it = s_tasks.begin(); it != s_tasks.end();) {
        FileTask *task = *it;
        if (!task->baseIds.empty()) {
            ++it;
            continue;
        }
        // With minimum 0, only requests Pump has passed are checked: scan 3 of 10 checks 3. With
        // 0xFFFFFFFF all 10 are checked.
        size_t n = std::min<size_t>(std::max(task->scan, minimum), task->requests.size());
        for (size_t i = 0; i < n;) {
            FileRequest *req = task->requests[i];
            u32 deltaBase;
            BOOL pending;
            if (FcArchiveCheckFile(&s_sortCtx, task->priority, req->fileId, req->baseId,
                                   &deltaBase, &pending) &&
                !pending) {
                // The later requests move down by one, so i stays where it is, and scan moves too
                // if it lay beyond the erased entry.
                task->requests.erase(task->requests.begin() + (long)i);
                if (task->scan > i)
                    --task->scan;
                --n;
                Release(req);
            } else {
                ++i;
            }
        }
        if (task->requests.empty()) {
            // Nothing is recorded for playback, so the completion needs no note of its own.
            if (task->flags & TASK_NOTIFY)
                EventPost(task->eventContext, nullptr, 0, &task->requestId, 4);
            it = s_tasks.erase(it);
            TaskFree(task);
        } else {
            ++it;
        }
    }
}

// Under the request lock.
void UpdateReceiveHeld() {
    // Tells the server only when the state changes, so it can be called after each writer event.
    BOOL full = FcArchiveIsFull();
    if (full == s_receiveHeld)
        return;
    s_receiveHeld = full;
    s_srv.setReceiveHeld(full);
}

// Pump goes first because CheckTasks(0) sees only requests that scan has passed; a task whose
// files are all present can then end in the same call.
void PumpAndCheck() {
    Pump();
    CheckTasks(0);
}

// On failure the loaded flag stays as it was, so tasks with base ids go on waiting.
BOOL LoadList(const void *data, unsigned bytes, int *error) {
    *error = FcDepLoad(bytes, data);
    if (*error)
        return FALSE;
    FcArchiveReconcile();
    s_flags |= FC_FLAG_DEPEND_LOADED;
    return TRUE;
}

// Uses the dependency list from the archive if it can be read, and otherwise queues a fetch. A
// list that is read but refused goes to FcCheckListFile, which may queue a new copy; the final
// pump sends either request.
void RunStartJob() {
    CFcLockHold lock(s_lock);
    CExeArchive *archive = FcArchiveGet();
    if (s_dependListFileId && archive) {
        TArray<u8> list;
        if (FcArchiveReadStream(s_dependListFileId, 0, &list)) {
            int error;
            LoadList(list.Ptr(), list.Count(), &error);
            FcCheckListFile(s_dependListFileId, FILECLI_BASE_DEPEND_LIST, error);
        } else {
            QueueSingle(s_dependListFileId, FILECLI_BASE_DEPEND_LIST);
        }
    }
    PumpAndCheck();
}

int StartJob(void *) {
    RunStartJob();
    return -1;
}

// Called from both sides, since the first request and the first server can come in either order;
// the job starts when the second of them arrives.
void ScheduleStart() {
    if (!(s_flags & FC_FLAG_SERVER_KNOWN) || !(s_flags & FC_FLAG_REQUESTED) ||
        (s_flags & FC_FLAG_STARTED))
        return;
    s_flags |= FC_FLAG_STARTED;
    if (s_noTimers) {
        RunStartJob();
        return;
    }
    ExeTimerCreate(&s_startTimer, StartJob, 0, nullptr, s_background);
}

// A task fails when one of its requests is given up, or when it still waits for a list that has
// failed too often. It stays queued all the same.
BOOL TaskFailed(const FileTask *task) {
    if (!task->baseIds.empty() && s_listFailures > FC_MAX_LIST_FAILURES)
        return TRUE;
    for (const FileRequest *req : task->requests)
        if (req->state & REQ_STATE_GIVEN_UP)
            return TRUE;
    return FALSE;
}

BOOL OnFileReceivedProc(u32 fileId, u32 crc, u32 outputBytes, u32 compressedBytes,
                        TArray<u8> *data) {
    return FcOnFileReceived(fileId, crc, outputBytes, compressedBytes, data);
}

const FcSrvClientProcs s_procs = {FcOnServerChange, OnFileReceivedProc, FcOnCancelReply};

}  // namespace

static void *FcSlotCreate() {
    return new u32(0);
}

void FcRegister() {
    PropRegisterCreate(PROP_SLOT_FILECLI, FcSlotCreate);
    PropRegisterDestroy(PROP_SLOT_FILECLI, FcOnContextDestroy);
}

// Removes the tasks of the context being destroyed, which must still be the current one here. No
// cancel is sent: requests in flight keep their own reference and are still accepted.
void FcOnContextDestroy(void *state) {
    delete (u32 *)state;
    CFcLockHold lock(s_lock);
    PropContext *dying = PropContextGet();
    for (auto it = s_tasks.begin(); it != s_tasks.end();) {
        if ((*it)->propContext == dying) {
            TaskFree(*it);
            it = s_tasks.erase(it);
        } else {
            ++it;
        }
    }
}

void FcSetArchive(HArchive archive, BOOL fqdn) {
    ASSERT(archive);
    FcArchiveSetClientContext();
    {
        CFcLockHold lock(s_lock);
        s_archive = archive;
        s_background = PropContextCreate(PROP_CONTEXT_NO_CREATE);
    }
    FcArchiveStart(FileGetImpl(archive), s_background, TRUE);
    // The callbacks are set before the server starts, so its first report finds them in place.
    FcSrvSetClient(&s_procs);
    FcSrvStart(fqdn);
}

// Does not start the server part: the test calls the FcOn functions itself. Null procs keep the
// real server calls and the timers.
void FcStartForTest(HArchive archive, const FcCliServerProcs *procs) {
    FcArchiveSetClientContext();
    {
        CFcLockHold lock(s_lock);
        s_archive = archive;
        s_srv = procs ? *procs : s_srvDefault;
        s_noTimers = procs != nullptr;
        s_background = PropContextCreate(PROP_CONTEXT_NO_CREATE);
    }
    FcArchiveStart(FileGetImpl(archive), s_background, !procs);
}

u32 FcRequest(const u32 *baseIds, unsigned count, unsigned flags) {
    ASSERT(baseIds);
    CFcLockHold lock(s_lock);
    s_flags |= FC_FLAG_REQUESTED;
    ScheduleStart();
    FileTask *task = TaskCreate(flags & 3);
    ASSERT(task->priority < FILECLI_NUM_PRIORITY);
    // Goes behind tasks of equal priority: a new 1 in a queue of 2, 1, 1, 0 lands just before the
    // 0.
    auto pos = std::find_if(s_tasks.begin(), s_tasks.end(),
                            [&](const FileTask *t) { return t->priority < task->priority; });
    s_tasks.insert(pos, task);
    task->baseIds.assign(baseIds, baseIds + count);
    if (flags & FILECLI_FLAG_NO_DEPEND)
        task->flags |= TASK_NO_DEPEND;
    if (flags & FILECLI_FLAG_NOTIFY)
        task->flags |= TASK_NOTIFY;
    if (flags & FILECLI_FLAG_ALL_FILES)
        task->flags |= TASK_ALL_FILES;
    // Saved first, because the call below frees the task if its files are all present already.
    u32 requestId = task->requestId;
    PumpAndCheck();
    return requestId;
}

void FcCancelRequest(u32 requestId) {
    CFcLockHold lock(s_lock);
    FileTask *task = TaskFind(PropContextGet(), requestId);
    if (!task)
        return;
    s_tasks.remove(task);
    TaskFree(task);
    // While other tasks remain, requests already sent run on. With none left, the server is told
    // to cancel, and the marker records where in the send order that happened, so that requests
    // sent later are not taken for cancelled ones.
    if (s_tasks.empty()) {
        auto *marker = new FileRequest;
        marker->refCount = 0;
        LinkInFlight(marker);
        s_srv.sendCancel();
    }
    FcArchiveRetireAll();
    // Checks all requests, not just those Pump has passed.
    CheckTasks(0xFFFFFFFF);
}

// Id 0 asks about the tasks of all contexts. An id with no task counts as done, whether it
// finished, was cancelled or was never given out.
EFileCliState FcGetRequestState(u32 requestId) {
    CFcLockHold lock(s_lock);
    if (requestId) {
        FileTask *task = TaskFind(PropContextGet(), requestId);
        if (!task)
            return FILECLI_STATE_DONE;
        if (TaskFailed(task))
            return FILECLI_STATE_CONNECT_FAILURE;
    } else {
        if (s_tasks.empty())
            return FILECLI_STATE_DONE;
        for (const FileTask *task : s_tasks)
            if (TaskFailed(task))
                return FILECLI_STATE_CONNECT_FAILURE;
    }
    return FcGetState();
}

EFileCliState FcGetProgress(FileCliProgress *progress) {
    ASSERT(progress);
    FcSrvGetProgress(progress);
    CFcLockHold lock(s_lock);
    progress->downloadIndex = s_downloadIndex;
    progress->skipIndex = s_skipIndex;
    progress->bloatIndex = s_bloatIndex;
    progress->indexTotal = s_indexTotal;
    progress->resolving = (s_flags & FC_FLAG_SERVER_KNOWN) ? 0 : 1;
    // A task not yet expanded adds nothing to the total, so the numbers are not final while one
    // exists.
    for (const FileTask *task : s_tasks)
        if (!task->baseIds.empty())
            progress->resolving = 1;
    // The table can outlast the tasks, since requests in flight after a cancel stay in it. Once it
    // is empty, each request has been counted in both indexes.
    if (s_programFileId && s_tasks.empty() && s_table.empty()) {
        ASSERT(progress->downloadIndex == s_indexTotal);
        ASSERT(progress->bloatIndex == s_indexTotal);
        return FILECLI_STATE_DONE;
    }
    return FcGetState();
}

EFileCliState FcGetProgramFileState(u32 *outFileId) {
    CFcLockHold lock(s_lock);
    *outFileId = s_programFileId;
    return s_programFileId ? FILECLI_STATE_DONE : FcGetState();
}

// The program file id must be known, so call this only after FcGetProgramFileState has returned
// done.
u32 FcRequestProgramFile() {
    CFcLockHold lock(s_lock);
    ASSERT(s_programFileId);
    u32 requestId = QueueSingle(s_programFileId, FILECLI_BASE_PROGRAM);
    PumpAndCheck();
    return requestId;
}

// For example, 0x80000001 gives the writer priority 1 with no throttling, and turns the server's
// window setting on.
void FcSetMode(u32 mode) {
    FcArchiveSetMode(mode & 3, (mode >> 30) & 1);
    FcSrvSetMode((mode >> 31) & 1);
}

BOOL FcFlushArchive() {
    if (!s_archive)
        return FALSE;
    return FcArchiveFlush();
}

// Stops the sources of new work first (server, start timer, writer), then clears the state they
// use.
void FcShutdown() {
    FcSrvStop();
    if (s_startTimer) {
        // Done without s_lock, because StartJob takes it: waiting here for a running job with the
        // lock held would not end.
        ExeTimerDelete(s_startTimer, EXE_TIMER_DELETE_WAIT);
        s_startTimer = nullptr;
    }
    FcArchiveShutdown();
    PropContext *background;
    {
        CFcLockHold lock(s_lock);
        ReleaseAllInFlight();
        while (!s_tasks.empty()) {
            TaskFree(s_tasks.front());
            s_tasks.pop_front();
        }
        background = s_background;
        s_background = nullptr;
        s_archive = nullptr;
        s_programFileId = 0;
        s_dependListFileId = 0;
        s_flags = 0;
        s_receiveHeld = FALSE;
        s_listFailures = 0;
        FcDepSortFree(s_sortCtx);
        s_sortCtx = nullptr;
    }
    if (background)
        PropContextDestroy(background);
    FcSrvSetClient(nullptr);
    FcDepFreeAll();
    // Puts the real server calls back after a test, so that a later start does not use the test's.
    s_srv = s_srvDefault;
    s_noTimers = FALSE;
}

// A program file id of 0 means the server is gone; any other value means one is connected.
void FcOnServerChange(u32 programFileId, u32 dependListFileId) {
    CFcLockHold lock(s_lock);
    if (programFileId) {
        // The first server decides both ids for the run; later servers do not change them.
        if (!s_programFileId) {
            s_programFileId = programFileId;
            s_dependListFileId = dependListFileId;
        }
        s_flags |= FC_FLAG_CONNECTED | FC_FLAG_SERVER_KNOWN;
        ScheduleStart();
        PumpAndCheck();
    } else {
        s_flags &= ~FC_FLAG_CONNECTED;
        // What was in flight will not arrive from the lost server. Starting the scan again lets
        // the next server be asked for it.
        for (FileTask *task : s_tasks)
            task->scan = 0;
        ReleaseAllInFlight();
    }
}

BOOL FcOnFileReceived(u32 fileId, u32 crc, u32 outputBytes, u32 compressedBytes,
                      TArray<u8> *data) {
    ASSERT(data && outputBytes && compressedBytes);
    CFcLockHold lock(s_lock);
    // Only data for a request in flight reaches the writer: anything else is a duplicate or
    // unasked delivery from the server.
    auto entry = s_table.find(fileId);
    if (entry == s_table.end() || !entry->second->inFlight) {
        LogMsg(LOG_TYPE_ERROR, "FileCli: file %#x was not requested", fileId);
        data->Free();
        return FALSE;
    }
    FileRequest *req = entry->second;
    // Passes the delta base that went out with the request, since the data was made against that
    // one.
    FcArchiveReceive(fileId, req->deltaBase, crc, outputBytes, compressedBytes, data);
    // Before the pump below, so that no new requests go out when this file has filled the writer.
    UpdateReceiveHeld();
    if (!(req->state & REQ_STATE_COUNTED)) {
        req->state |= REQ_STATE_COUNTED;
        ++s_downloadIndex;
    }
    ++req->refCount;  // the table entry outlives the unlink below
    UnlinkInFlight(std::find(s_inFlight.begin(), s_inFlight.end(), req));
    Release(req);
    PumpAndCheck();
    return TRUE;
}

// Removes cancelled requests up to the first marker. With A, B, C, marker, D in flight and B as
// the last file, C and the marker go, while A, B and D still wait for their data.
void FcOnCancelReply(u32 lastFileId) {
    CFcLockHold lock(s_lock);
    // Stays at the front if the last file is not found before the marker; everything up to the
    // marker then counts as cancelled.
    auto start = s_inFlight.begin();
    for (auto it = s_inFlight.begin(); it != s_inFlight.end() && (*it)->fileId; ++it) {
        if ((*it)->fileId == lastFileId) {
            start = std::next(it);
            break;
        }
    }
    for (auto it = start; it != s_inFlight.end();) {
        // Read before the unlink, which deletes the marker.
        BOOL marker = (*it)->fileId == 0;
        it = UnlinkInFlight(it);
        if (marker)
            break;
    }
    // Lets files that are still wanted be asked for again; those still in flight are passed over
    // by Pump.
    for (FileTask *task : s_tasks)
        task->scan = 0;
}

// The first failure only switches the file to whole download, since the delta may be to blame.
// After that, failures 1 and 2 also drop the current server, and the third gives the file up.
void FcRetryFile(u32 fileId, u32 baseId) {
    CFcLockHold lock(s_lock);
    auto entry = s_table.find(fileId);
    FileRequest *req = entry != s_table.end() ? entry->second : nullptr;
    if (req && (req->state & REQ_STATE_NO_DELTA)) {
        if (++req->failures >= FC_MAX_FILE_FAILURES) {
            if (!(req->state & REQ_STATE_GIVEN_UP))
                LogMsg(LOG_TYPE_ERROR, "FileCli: file %#x:%#x failed on %u servers", fileId,
                       baseId, req->failures);
            req->state |= REQ_STATE_GIVEN_UP;
            return;
        }
        s_srv.dropCurrent();
    }
    // The tasks that wanted the file have already scanned past it; a new task in front gets it
    // sent again through the same shared request.
    QueueSingle(fileId, baseId);
    entry = s_table.find(fileId);
    if (entry != s_table.end())
        entry->second->state |= REQ_STATE_NO_DELTA;
    PumpAndCheck();
}

// Updates the hold first, so that room freed in the writer lets Pump send at once. Tasks are
// checked only when a file was finished.
void FcOnArchiveProgress(BOOL finishedOne) {
    CFcLockHold lock(s_lock);
    UpdateReceiveHeld();
    Pump();
    if (finishedOne)
        CheckTasks(0);
}

// Does not pump: tasks waiting for the list are expanded by the next Pump.
int FcApplyDependList(u32 baseId, unsigned bytes, const void *data) {
    ASSERT(baseId == FILECLI_BASE_DEPEND_LIST && "No valid case for switch variable 'baseId'");
    CFcLockHold lock(s_lock);
    int error;
    LoadList(data, bytes, &error);
    return error;
}

void FcCheckListFile(u32 fileId, u32 baseId, int error) {
    if (!error)
        return;
    CFcLockHold lock(s_lock);
    CExeArchive *archive = FcArchiveGet();
    if (archive) {
        // The bad copy has to go first, or the archive check in AddPairs could find it present and
        // make no request.
        ExeArchiveDeleteFile(archive, fileId);
        ExeArchiveDeleteFile(archive, baseId);
        ExeArchiveSetAutoFlush(archive, TRUE);
    }
    LogMsg(LOG_TYPE_ERROR, "File %#x:%#x corrupt (%u)", fileId, baseId, (unsigned)error);
    // The list is fetched again from the next server, a bounded number of times a run.
    if (++s_listFailures > FC_MAX_LIST_FAILURES)
        return;
    s_srv.dropCurrent();
    // Reached for failures 1 and 2 only. The third returns above, and TaskFailed then reports the
    // tasks that wait for the list.
    QueueSingle(fileId, baseId);
    if (auto entry = s_table.find(fileId); entry != s_table.end())
        entry->second->state |= REQ_STATE_NO_DELTA;
}

unsigned FcGetInFlightForTest() {
    CFcLockHold lock(s_lock);
    return s_inFlightCount;
}

unsigned FcGetTaskCountForTest() {
    CFcLockHold lock(s_lock);
    return (unsigned)s_tasks.size();
}
