// The download interface: requests with download flags turned into file-client requests, batched
// per frame while a mode is set, remembered when cancelable so that they pause, resume and cancel,
// and completion procedures run from the polling calls.
#include <stdint.h>

#include <algorithm>
#include <list>
#include <vector>

#include "Base/Os/OsPath.h"
#include "Base/Os/OsPatch.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Client/Const/Const.h"
#include "Client/Download/DnInt.h"
#include "Client/Download/DnSeams.h"
#include "Client/Download/Download.h"
#include "Net/FileCli/FcCli.h"

namespace {

// The built-in text: another instance may be running, the check failed.
const unsigned kTextAlreadyRunning = 11;
const char kInstanceName[]         = "Veyrmont";

// One request kept so that it can be issued again: ids and flags are its arguments, requestId the
// file client's number for it, or -1 when it was made while paused. s_batch uses the same type and
// leaves requestId at -1.
struct DownloadRecord {
    std::vector<u32> baseIds;
    u32 flags = 0;
    int requestId = -1;
};
typedef std::list<DownloadRecord> RecordList;

const DownloadFcProcs s_realFc = {FcRequest, FcCancelRequest, FcGetRequestState,
                                  FcGetProgress, FcSetMode, FcFlushArchive};
DownloadFcProcs s_fc = s_realFc;

BOOL s_enabled;
// Set whenever a request goes to the file client and cleared by Poll; while it is set, completion
// procedures queue instead of running at once.
BOOL s_busy;
BOOL s_paused;
unsigned s_mode;
BOOL s_splashOpen;
DownloadRecord s_batch;
RecordList s_cancelable;
RecordList s_extra;
// Each sorted by address, so a procedure occurs at most once.
std::vector<DownloadProc> s_whenDownloaded;
std::vector<DownloadProc> s_whenStored;

BOOL ProcLess(DownloadProc a, DownloadProc b) {
    return (uintptr_t)a < (uintptr_t)b;
}

void SetInsert(std::vector<DownloadProc> *set, DownloadProc proc) {
    auto at = std::lower_bound(set->begin(), set->end(), proc, ProcLess);
    if (at == set->end() || *at != proc)
        set->insert(at, proc);
}

void SetRemove(std::vector<DownloadProc> *set, DownloadProc proc) {
    auto at = std::lower_bound(set->begin(), set->end(), proc, ProcLess);
    if (at != set->end() && *at == proc)
        set->erase(at);
}

// From the last; a procedure registered meanwhile runs in the same drain.
void SetDrain(std::vector<DownloadProc> *set) {
    while (!set->empty()) {
        // The entry leaves the set before its call, because the procedure may itself register or
        // cancel procedures and so change the vector.
        DownloadProc proc = set->back();
        set->pop_back();
        proc();
    }
}

BOOL IsPending(const DownloadRecord &record) {
    // The -1 test comes first, since the cast would turn it into 0xFFFFFFFF and ask the file
    // client about that id.
    return record.requestId != -1 && s_fc.getRequestState((u32)record.requestId) < FILECLI_STATE_DONE;
}

void CancelPending(RecordList *list) {
    for (const DownloadRecord &record : *list)
        if (IsPending(record))
            s_fc.cancelRequest((u32)record.requestId);
}

void DeleteAll() {
    s_cancelable.clear();
    s_extra.clear();
}

// Issues at once and remembers a cancelable request.
void Issue(unsigned count, const u32 *baseIds, u32 flags) {
    // A cancelable request made while paused gets -1 and is recorded all the same;
    // DownloadSetPaused(FALSE) issues it from the record. With both cancelable flags set, the
    // extra list takes it.
    int id = DownloadRequestNow(count, baseIds, flags);
    RecordList *list = (flags & DOWNLOAD_FLAG_CANCELABLE_EXTRA) ? &s_extra
                       : (flags & DOWNLOAD_FLAG_CANCELABLE)     ? &s_cancelable
                                                                : nullptr;
    if (list) {
        DownloadRecord record;
        record.baseIds.assign(baseIds, baseIds + count);
        record.flags = flags;
        record.requestId = id;
        list->push_back(std::move(record));
    }
}

// Acts once downloadIndex has reached indexTotal. The first set then runs whatever the state, the
// second only at FILECLI_STATE_DONE. s_busy is cleared before both, so a procedure that requests
// more files sets it again and the new value stands.
void Poll(EFileCliState state, const FileCliProgress &progress) {
    if (progress.downloadIndex != progress.indexTotal)
        return;
    s_busy = FALSE;
    SetDrain(&s_whenDownloaded);
    if (state != FILECLI_STATE_DONE)
        return;
    // Records kept during a pause are what the resume issues again, so they outlive the finished
    // state.
    if (!s_paused)
        DeleteAll();
    SetDrain(&s_whenStored);
}

EFileCliState FlushAndQuery(FileCliProgress *progress) {
    DownloadFlushBatch();
    s_fc.flushArchive();
    *progress = {};
    return s_fc.getProgress(progress);
}

void RequestManifest(unsigned manifest, u32 flags) {
    unsigned count = 0;
    const u32 *ids = ConstManifestGet(manifest, &count);
    if (ids && count)
        DownloadRequest(count, ids, flags);
}

void ReplaceExtra() {
    CancelPending(&s_extra);
    s_extra.clear();
}

}  // namespace

void DownloadSetEnabled(BOOL enabled) {
    s_enabled = enabled;
    if (!enabled)
        DeleteAll();
}

BOOL DownloadIsEnabled() {
    return s_enabled;
}

BOOL DownloadOpenArchive() {
    ASSERT(PropIsDefault());
    // An update copy that has put itself in place ends here.
    if (!OsPatchApply()) {
        ArchiveOpen(FALSE);
        return FALSE;
    }
    BOOL failed = FALSE;
    // TRUE covers two cases told apart by failed: a check that could not be made is shown to the
    // user, another running instance is only logged.
    if (OsCheckSingleInstance(kInstanceName, &failed)) {
        if (failed)
            DnErrorShow(ConstTxtEmbGet(kTextAlreadyRunning));
        else
            LogMsg(LOG_TYPE_DEBUG, "Another instance is running: this one ends");
        ArchiveOpen(FALSE);
        return FALSE;
    }
    return ArchiveOpen(TRUE);
}

BOOL DownloadRunUpdate(BOOL install, BOOL makeImage, BOOL fromDiscs, unsigned launchMode,
                       BOOL fullNames) {
    ASSERT(!PropIsDefault());
    ASSERT(PropIsInteractive());
    if (!s_enabled)
        return TRUE;
    // The file client gets the archive before the flush below can hand it requests.
    FcSetArchive(ArchiveGetHandle(), fullNames);
    DownloadFlushBatch();
    // Mode 0: the file client's mode word 1.
    DownloadSetMode(0);
    s_splashOpen = TRUE;
    return DownloadRunUpdateSplash(install, makeImage, fromDiscs, launchMode);
}

void DownloadCloseUpdateSplash() {
    if (!s_splashOpen)
        return;
    s_splashOpen = FALSE;
    LogMsg(LOG_TYPE_DEBUG, "Update splash closed");
    DnSplashDestroy();
}

int DownloadRequestNow(unsigned count, const u32 *baseIds, u32 flags) {
    ASSERT(count && DownloadIsEnabled());
    ASSERT(!(flags & DOWNLOAD_FLAG_LOW_PRIORITY) ||
           (flags & (DOWNLOAD_FLAG_CANCELABLE | DOWNLOAD_FLAG_CANCELABLE_EXTRA)));
    ASSERT(!(flags & DOWNLOAD_FLAG_LOW_PRIORITY) || !ITrackIsLoadingScreenActive());
    // The caller gets -1 instead of an id and has to keep the arguments, as Issue does, if the
    // request is to go out after the pause.
    if (s_paused && (flags & (DOWNLOAD_FLAG_CANCELABLE | DOWNLOAD_FLAG_CANCELABLE_EXTRA)))
        return -1;
    unsigned fcFlags = (flags & DOWNLOAD_FLAG_URGENT)         ? FILECLI_PRIORITY_URGENT
                       : (flags & DOWNLOAD_FLAG_LOW_PRIORITY) ? FILECLI_PRIORITY_BACKGROUND
                                                              : FILECLI_PRIORITY_NORMAL;
    if (flags & DOWNLOAD_FLAG_NO_DEPEND)
        fcFlags |= FILECLI_FLAG_NO_DEPEND;
    if (flags & DOWNLOAD_FLAG_ALL_FILES)
        fcFlags |= FILECLI_FLAG_ALL_FILES;
    u32 id = s_fc.request(baseIds, count, fcFlags);
    s_busy = TRUE;
    return (int)id;
}

void DownloadRequest(unsigned count, const u32 *baseIds, u32 flags) {
    if (count && s_enabled) {
        // A batch has one flags word, so other flags send it first. In mode 1, two ids and then
        // three more with equal flags become one request for five; a call with different flags
        // sends those five and starts a new batch.
        if (!s_batch.baseIds.empty() && (s_mode == 0 || flags != s_batch.flags))
            DownloadFlushBatch();
        if (s_mode != 0) {
            s_batch.baseIds.insert(s_batch.baseIds.end(), baseIds, baseIds + count);
            s_batch.flags = flags;
            return;
        }
        Issue(count, baseIds, flags);
    }
    // Also reached when nothing was issued (no ids, or downloads disabled), so that the tracker
    // does not wait for a request that will not come. For batched ids DownloadFlushBatch does this
    // instead.
    if (flags & DOWNLOAD_FLAG_TRACKED)
        ITrackStopWaiting();
}

void DownloadFlushBatch() {
    if (s_batch.baseIds.empty())
        return;
    std::vector<u32> ids;
    ids.swap(s_batch.baseIds);
    u32 flags = s_batch.flags;
    s_batch.flags = 0;
    Issue((unsigned)ids.size(), ids.data(), flags);
    if (flags & DOWNLOAD_FLAG_TRACKED)
        ITrackStopWaiting();
}

void DownloadFlush() {
    ASSERT(PropIsInteractive());
    DownloadFlushBatch();
    s_fc.flushArchive();
}

BOOL DownloadFlushArchive() {
    return s_fc.flushArchive();
}

void DownloadWhenDone(DownloadProc proc, BOOL afterStore) {
    // Ids still in the batch have not set s_busy yet; without the flush the procedure could run
    // before they were even requested.
    DownloadFlushBatch();
    if (!s_busy) {
        proc();
        return;
    }
    SetInsert(afterStore ? &s_whenStored : &s_whenDownloaded, proc);
}

void DownloadCancelWhenDone(DownloadProc proc) {
    SetRemove(&s_whenDownloaded, proc);
    SetRemove(&s_whenStored, proc);
}

BOOL DownloadIsBusy() {
    return s_busy;
}

void DownloadCancelAll() {
    // Flushing turns a cancelable batch into a record, so it is cancelled with the rest. Requests
    // without a cancelable flag have no record and are not touched.
    DownloadFlushBatch();
    CancelPending(&s_cancelable);
    CancelPending(&s_extra);
    DeleteAll();
}

void DownloadSetPaused(BOOL paused) {
    if (paused) {
        s_paused = TRUE;
        for (RecordList *list : {&s_cancelable, &s_extra}) {
            for (auto it = list->begin(); it != list->end();) {
                // Pausing keeps what still needs work: records not yet issued (-1) and pending
                // ones, which are cancelled but stay listed. A finished request is erased, so the
                // resume does not ask for it again.
                if (it->requestId == -1) {
                    ++it;
                } else if (IsPending(*it)) {
                    s_fc.cancelRequest((u32)it->requestId);
                    ++it;
                } else {
                    it = list->erase(it);
                }
            }
        }
        return;
    }
    // Cleared before the loop, or DownloadRequestNow would refuse each cancelable record with -1
    // again.
    s_paused = FALSE;
    for (RecordList *list : {&s_cancelable, &s_extra})
        for (DownloadRecord &record : *list)
            record.requestId = DownloadRequestNow((unsigned)record.baseIds.size(),
                                                  record.baseIds.data(), record.flags);
}

void DownloadSetMode(unsigned mode) {
    DownloadFlushBatch();
    u32 word;
    switch (mode) {
    // Modes 0 and 3 give the file client the same word but differ here: 0 issues requests at once,
    // 3 batches them like 1, 2 and 4.
    case 0:
    case 3: word = 1; break;
    case 1:
    case 2: word = 0x40000002; break;
    case 4: word = 0xC0000002; break;
    default: FATAL("No valid case for switch variable 'mode'"); return;
    }
    s_mode = mode;
    s_fc.setMode(word);
}

void DownloadRequestManifests() {
    ReplaceExtra();
    RequestManifest(1, DOWNLOAD_FLAG_CANCELABLE_EXTRA);
    RequestManifest(2, DOWNLOAD_FLAG_CANCELABLE_EXTRA | DOWNLOAD_FLAG_LOW_PRIORITY);
}

void DownloadRequestManifest() {
    ReplaceExtra();
    // Flags 0 leave no record, so neither a pause nor DownloadCancelAll reaches this request.
    RequestManifest(1, 0);
}

void DownloadTrackBegin(BOOL waitForRequest, BOOL loadingScreen) {
    DownloadFlushBatch();
    ITrackBegin(waitForRequest, loadingScreen);
}

void DownloadTrackEnd() {
    ITrackEnd();
}

BOOL DownloadIsLoadingScreenActive() {
    return ITrackIsLoadingScreenActive();
}

void DownloadGetProgress(int *bytes) {
    FileCliProgress progress;
    EFileCliState state = FlushAndQuery(&progress);
    // The tracker reads the progress before Poll, whose procedures may start new requests that
    // this snapshot does not cover.
    ITrackGetBytes(state, &progress, bytes);
    Poll(state, progress);
}

void DownloadGetProgressDetails(unsigned *changeKey, unsigned *percent, unsigned *displayState,
                                int *bytes, int *rate, int *filesRemaining) {
    FileCliProgress progress;
    EFileCliState state = FlushAndQuery(&progress);
    ITrackGetDetails(state, &progress, changeKey, percent, nullptr, displayState, bytes, rate,
                     filesRemaining);
    Poll(state, progress);
}

void DownloadShutdown() {
    ASSERT(PropIsDefault());
    DownloadCloseUpdateSplash();
    // The file client was given the archive's handle, so it shuts down before the archive closes.
    FcShutdown();
    ArchiveClose();
    DeleteAll();
}

const DownloadFcProcs *DownloadGetFcProcs() {
    // Points at the live table: DownloadSetFcProcsForTest overwrites it in place, so a caller that
    // kept the pointer sees the replacement.
    return &s_fc;
}

void DownloadSetFcProcsForTest(const DownloadFcProcs *procs) {
    s_fc = procs ? *procs : s_realFc;
}

unsigned DownloadGetRecordsForTest(BOOL extra, int *requestIds, unsigned max) {
    const RecordList &list = extra ? s_extra : s_cancelable;
    unsigned n = 0;
    for (const DownloadRecord &record : list)
        if (n < max)
            requestIds[n++] = record.requestId;
    return (unsigned)list.size();
}

void DownloadResetForTest() {
    s_enabled = FALSE;
    s_busy = FALSE;
    s_paused = FALSE;
    s_mode = 0;
    s_splashOpen = FALSE;
    s_batch = DownloadRecord();
    DeleteAll();
    s_whenDownloaded.clear();
    s_whenStored.clear();
    s_fc = s_realFc;
    ITrackResetForTest();
    ArchiveResetForTest();
}
