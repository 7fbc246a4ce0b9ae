/*
 * Carries a wanted file from request to finished archive entry. FcArchiveCheckFile puts a record
 * in s_pending, FcArchiveReceive gives it data, and Pass picks records in work order and hands
 * them to Step, which loads a saved copy, decompresses, classifies and writes, or saves the data
 * for a later run. Background records are worked by the timer's Worker and client ones by
 * FcArchiveFlush, with s_busy keeping those two apart. The map is used under s_lock, but Pass
 * leaves the lock around Step, and the record's stepping flag marks it as in use meanwhile.
 * FcArchiveStart must supply the archive first; FcArchiveShutdown drains both lists.
 */
#include "Net/FileCli/FcArchive.h"

#include <string.h>

#include <algorithm>
#include <utility>
#include <atomic>
#include <unordered_map>
#include <vector>

#include "Base/Compress/CmpApi.h"
#include "Base/Event/EvtApi.h"
#include "Base/File/Archive.h"
#include "Base/File/ExeFileLayer.h"
#include "Base/Os/CritSect.h"
#include "Base/Os/ExeTimer.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Net/FileCli/FcCli.h"
#include "Net/FileCli/FcDep.h"
#include "Net/FileCli/FcLock.h"

// Same pointer as s_archive, set and cleared together with it; the stream helpers below work
// through this one.
static CExeArchive *s_archiveForIo;

BOOL FcArchiveReadStream(u32 fileId, unsigned stream, TArray<u8> *out) {
    out->SetCount(0);
    CExeArchive *archive = s_archiveForIo;
    CExeStream *opened = nullptr;
    if (!archive || !ExeArchiveStreamOpen(archive, fileId, stream, FILE_OPEN_READ, &opened))
        return FALSE;
    unsigned bytes = 0;
    const void *data = ExeArchiveStreamRead(archive, fileId, stream, &bytes);
    if (data) {
        // The archive's buffer is copied before it is released, so the caller owns *out
        // independently of the archive.
        out->Assign((const u8 *)data, bytes);
        ExeBufferRelease(data);
    }
    ExeArchiveStreamClose(archive, fileId, stream, &opened);
    return data != nullptr;
}

// write(archive, opened) between the stream's open for writing and its close.
template <class Write>
static void WithStream(u32 fileId, unsigned stream, Write write) {
    CExeArchive *archive = s_archiveForIo;
    CExeStream *opened = nullptr;
    // No result comes back from here. Save and Write ask ExeArchiveHasStream afterwards to learn
    // whether the stream really exists.
    ExeArchiveStreamOpen(archive, fileId, stream, FILE_OPEN_WRITE, &opened);
    write(archive, &opened);
    ExeArchiveStreamClose(archive, fileId, stream, &opened);
}

static void WriteStream(u32 fileId, unsigned stream, const void *data, unsigned bytes,
                        unsigned flags = 0) {
    WithStream(fileId, stream, [&](CExeArchive *archive, CExeStream **opened) {
        ExeArchiveStreamWrite(archive, fileId, stream, data, bytes, flags, opened);
    });
}

// The write consumes both the data's memory and the room, so after a failure the caller has
// nothing left to save and must fetch the file again.
static void WriteStreamTaken(u32 fileId, unsigned stream, TArray<u8> *data,
                             ExeArchiveReservation *room) {
    WithStream(fileId, stream, [&](CExeArchive *archive, CExeStream **opened) {
        ExeArchiveStreamWriteReserved(archive, fileId, stream, data, room, opened);
    });
}

// The calling thread's event context; none on a thread without a property context.
static EventContext *ActiveEventContext() {
    return PropContextGet() ? EventContextGetActive() : nullptr;
}

namespace {

enum : unsigned { THREAD_CLIENT = 0, THREAD_BG = 1, THREADS = 2 };
// What Pass does with a step's result: FAILED keeps the record for new data or a later pass (the
// final pass removes it), FINISHED removes it, WAITING keeps it to be stepped again, and CLIENT
// moves it to the client list.
enum : int { STEP_FAILED = 0, STEP_FINISHED = 1, STEP_WAITING = 2, STEP_CLIENT = 3 };

// The fields together tell the stage. With hasData set, a nonzero compressedBytes means data is
// still as received, and 0 means it is decompressed and outputBytes long. With hasData clear and
// savedDataOnDisk set, the content must first be read back from stream 255. With both clear, the
// record waits for the server.
struct PendingFile {
    u32 fileId = 0;
    u32 baseId = 0;
    u32 deltaBase = 0;
    u32 priority = 0;
    unsigned thread = THREAD_BG;
    u64 seq = 0;  // arrival order within a priority
    BOOL savedDataOnDisk = FALSE;
    BOOL hasData = FALSE;
    // Set while Step runs without the lock. FcArchiveReceive and FcArchiveReserveFor refuse such a
    // record, and Pass skips it.
    BOOL stepping = FALSE;
    BOOL writeFailed = FALSE;  // held until shutdown saves it
    u32 crc = 0;
    u32 outputBytes = 0;
    u32 compressedBytes = 0;
    // The server sent the content as it is: its compressor found nothing worth saving, so ours
    // is not run over it again when it is stored.
    BOOL sentAsIs = FALSE;
    // State of an expansion stopped between slices. While it is set, Write must not start over,
    // and a final step carries the expansion to its end instead of saving.
    void *incremental = nullptr;
    // Asked for once, when the data is first decompressed, and then kept. Pass can therefore hold
    // back a heavy file under throttle without looking at its data again.
    u32 bloatFlags = BLOAT_FLAG_UNKNOWN;
    TArray<u8> data;
    u64 receivedBytes = 0;  // of data: counted in s_receivedBytes until it goes
    // data as it arrived, already in the archive's room for it.
    ExeArchiveReservation room;
};

// Files from this size on are written into the archive as they arrive.
constexpr u32 ROOM_MIN_BYTES = 1u << 20;

CFcLock s_lock(FC_LOCK_ARCHIVE);
std::unordered_map<u32, PendingFile *> s_pending;
CExeArchive *s_archive;
HExeTimer s_timer;
BOOL s_started;
unsigned s_minPriority;
BOOL s_throttle;
u64 s_seq;
EventContext *s_clientContext;
// Taken with exchange, never waited for: whichever of Worker and FcArchiveFlush comes second gives
// up at once.
std::atomic<bool> s_busy;
std::atomic<bool> s_wake;
// Received bytes not yet written or saved, and the limit of those plus the disk's queue at which
// the receive side holds back: about one file, so a download faster than the disk does not pile
// up copies in memory.
u64 s_receivedBytes;
u64 s_holdBytes = FCSRV_MAX_FILE_BYTES;
u64 (*s_diskQueueFn)() = ExeFileGetBytesInFlight;

u32 DefaultFlags(unsigned, const void *) {
    return 0;
}
BOOL DefaultBloat(u32, unsigned, const void *, TArray<u8> *out, void **incremental) {
    out->SetCount(0);
    if (incremental)
        *incremental = nullptr;
    return TRUE;
}
FcBloatFlagsFn s_flagsFn = DefaultFlags;
FcBloatFn s_bloatFn = DefaultBloat;

void Wake() {
    // The flag is set before the timer is touched. A Worker already in its pass then sees it at
    // its end and asks to run again. Without a timer only the flag is set.
    s_wake = true;
    if (s_timer)
        ExeTimerSet(s_timer, 0, EXE_TIMER_SET_EARLIER);
}

void Retire(u32 id) {
    if (id & FC_RETIRED)
        return;
    // Example: 0x2005 becomes 0x80002005. A stale retired name is cleared first so that the link
    // can be made, and the plain name goes only once the link exists, so a failed link leaves the
    // content reachable under its old name.
    ExeArchiveDeleteFile(s_archive, id | FC_RETIRED);
    if (ExeArchiveLinkFile(s_archive, id | FC_RETIRED, id))
        ExeArchiveDeleteFile(s_archive, id);
}

void MoveTo(PendingFile *rec, unsigned thread, u32 priority) {
    rec->thread = thread;
    rec->priority = priority;
    // A fresh seq puts the record behind the others of its new priority, as if it had just
    // arrived.
    rec->seq = ++s_seq;
}

// Puts the names around baseId in order; returns the delta base (0: none).
u32 OrderNames(u32 fileId, u32 baseId) {
    // Each change removes or retires a name; a bounded loop keeps a failing archive from spinning.
    for (unsigned round = 0; round < 16; ++round) {
        u32 lo, hi;
        // Once the base name has been retired, the same set of names is found through its retired
        // form.
        if (!ExeArchiveGetLinkRange(s_archive, baseId, &lo, &hi) &&
            !ExeArchiveGetLinkRange(s_archive, baseId | FC_RETIRED, &lo, &hi))
            return 0;
        u32 plo = lo & ~FC_RETIRED, phi = hi & ~FC_RETIRED;
        // Example: base 0x2000 names the older file 0x2005, and 0x2009 is wanted. Round one
        // retires 0x2000, round two finds the range by 0x80002000 and retires 0x2005, and round
        // three sees 0x80002000 to 0x80002005, both retired. Stream 0 is there, so 0x2005 is
        // returned. Names below the base or above the wanted file do not belong in the range and
        // are deleted first.
        if (plo < baseId) {
            ExeArchiveDeleteFile(s_archive, lo);
        } else if (phi > fileId) {
            ExeArchiveDeleteFile(s_archive, hi);
        } else if (lo != fileId && !(lo & FC_RETIRED)) {
            Retire(lo);
        } else if (hi != fileId && !(hi & FC_RETIRED)) {
            Retire(hi);
        } else if (phi == fileId) {
            // The content already bears the wanted id, so there is no older version to build a
            // delta on.
            return 0;
        } else if (!ExeArchiveHasStream(s_archive, hi, 0)) {
            ExeArchiveDeleteFile(s_archive, hi);
        } else {
            return phi < fileId ? phi : plo < fileId ? plo : 0;
        }
    }
    return 0;
}

BOOL Raise(PendingFile *rec, unsigned priority, FcDepSortContext **ctx) {
    if (priority <= rec->priority)
        return FALSE;
    TArray<FcDepPair> pairs;
    pairs.Add({rec->fileId, rec->baseId});
    FcDepExpand(&pairs, ctx, FALSE);
    // The walk below gives moved records rising seq values, so at equal priority they are worked
    // in list order. A pair that occurs twice is moved once, because its priority has already been
    // raised the second time.
    pairs.Add({rec->fileId, rec->baseId});
    for (const FcDepPair &pair : pairs) {
        auto it = s_pending.find(pair.fileId);
        if (it != s_pending.end() && it->second->priority < priority)
            MoveTo(it->second, THREAD_BG, priority);
    }
    return TRUE;
}

void Uncount(PendingFile *rec) {
    // s_receivedBytes is the sum of all records' receivedBytes. Zeroing the record's share makes a
    // second call harmless, which matters because FreeData and Remove may both run for one record.
    s_receivedBytes -= rec->receivedBytes;
    rec->receivedBytes = 0;
}

// Leaves savedDataOnDisk alone: after Save it is the only sign that the content can still be
// loaded.
void FreeData(PendingFile *rec) {
    Uncount(rec);
    ExeArchiveReserveCancel(&rec->room);
    rec->data.Free();
    rec->hasData = FALSE;
    rec->sentAsIs = FALSE;
}

// Writes the record's data into stream 255 with its trailer; the memory goes either way.
void Save(PendingFile *rec) {
    if (rec->hasData && !rec->savedDataOnDisk) {
        u32 bytes = rec->compressedBytes ? rec->compressedBytes : rec->outputBytes;
        ASSERT(bytes && bytes <= rec->data.Count());
        TArray<u8> copy;
        // Example: 10 bytes are padded to 12 and the trailer fills bytes 12 to 23, 24 in all.
        // LoadSaved finds the trailer from the end and cuts the padding off by the length stored
        // in it. The delta base is not stored; a record made on a later run gets it from
        // OrderNames.
        unsigned padded = (bytes + 3) & ~3u;
        copy.SetCount(padded + FC_SAVED_TRAILER);
        memset(copy.Ptr(), 0, copy.Count());
        memcpy(copy.Ptr(), rec->data.Ptr(), bytes);
        u32 trailer[3] = {rec->crc, rec->outputBytes, rec->compressedBytes};
        memcpy(copy.Ptr() + padded, trailer, sizeof(trailer));
        WriteStream(rec->fileId, FC_SAVED_STREAM, copy.Ptr(), copy.Count());
        // Asking the archive is the only proof that the write worked. The commit then makes the
        // copy outlast a crash.
        rec->savedDataOnDisk = ExeArchiveHasStream(s_archive, rec->fileId, FC_SAVED_STREAM);
        if (rec->savedDataOnDisk)
            ExeArchiveCommit(s_archive);
        else
            LogMsg(LOG_TYPE_ERROR, "FcArchive: file %#x not saved", rec->fileId);
    }
    FreeData(rec);
}

// The saved copy is outside data: every size is checked before anything is taken.
BOOL LoadSaved(PendingFile *rec) {
    TArray<u8> copy;
    if (!FcArchiveReadStream(rec->fileId, FC_SAVED_STREAM, &copy))
        return FALSE;
    unsigned n = copy.Count();
    if (n > FC_SAVED_TRAILER) {
        u32 trailer[3];
        memcpy(trailer, copy.Ptr() + n - FC_SAVED_TRAILER, sizeof(trailer));
        // A stored compressedBytes of 0 means the copy was saved after decompression, so
        // outputBytes is its length and Step will not decompress it again.
        u32 len = trailer[2] ? trailer[2] : trailer[1];
        if (len && len <= n - FC_SAVED_TRAILER && trailer[1] <= FCSRV_MAX_FILE_BYTES &&
            trailer[2] <= trailer[1]) {
            rec->crc = trailer[0];
            rec->outputBytes = trailer[1];
            rec->compressedBytes = trailer[2];
            copy.SetCount(len);
            rec->data = std::move(copy);
            rec->hasData = TRUE;
            rec->sentAsIs = FALSE;
            return TRUE;
        }
    }
    LogMsg(LOG_TYPE_ERROR, "FcArchive: saved copy of file %#x is invalid", rec->fileId);
    return FALSE;
}

// Old bases gone from a new list lose their names, except the program's own files below 0x2000.
void CompareLists(const TArray<u8> &oldData, const TArray<u8> &newData) {
    TArray<FcDepPair> oldPairs, newPairs;
    // A nonzero result means a list did not parse. Nothing is deleted then, since a broken new
    // list would make every old base look gone.
    if (FcDepParseStrict(oldData.Count(), oldData.Ptr(), &oldPairs) ||
        FcDepParseStrict(newData.Count(), newData.Ptr(), &newPairs))
        return;
    auto byBase = [](const FcDepPair &a, const FcDepPair &b) { return a.baseId < b.baseId; };
    std::sort(oldPairs.begin(), oldPairs.end(), byBase);
    std::sort(newPairs.begin(), newPairs.end(), byBase);
    // The end marks are added after sorting. The old one stops the loop, and the new one is
    // greater than any real base, so j cannot run past the end.
    oldPairs.Add({0xFFFFFFFF, 0xFFFFFFFF});
    newPairs.Add({0xFFFFFFFF, 0xFFFFFFFF});
    unsigned i = 0, j = 0;
    while (oldPairs[i].baseId != 0xFFFFFFFF) {
        const FcDepPair &o = oldPairs[i];
        // Example: old bases 0x2000, 0x2005, 0x2009 against new 0x2000, 0x2009. 0x2000 matches, j
        // moves on to 0x2009, and 0x2005 is now smaller than the next new base, so it is gone and
        // its names are deleted. On a match only i advances, so a repeated old base matches again.
        if (o.baseId < newPairs[j].baseId) {
            if (o.baseId >= 0x2000) {
                for (u32 id : {o.fileId, o.baseId}) {
                    ExeArchiveDeleteFile(s_archive, id);
                    ExeArchiveDeleteFile(s_archive, id | FC_RETIRED);
                }
            }
            ++i;
        } else if (o.baseId == newPairs[j].baseId) {
            ++i;
        } else {
            ++j;
        }
    }
}

BOOL Decompress(PendingFile *rec) {
    TArray<u8> oldData;
    // The old version is read under its retired name, which is where OrderNames left it. If it
    // cannot be read, decompression goes on without it and the crc decides.
    BOOL haveOld = rec->deltaBase && FcArchiveReadStream(rec->deltaBase | FC_RETIRED, 0, &oldData);
    TArray<u8> out;
    const BOOL asIs = rec->compressedBytes == rec->outputBytes;
    BOOL ok = CmpSizesValid(rec->outputBytes, rec->compressedBytes) &&
              rec->compressedBytes <= rec->data.Count();
    if (ok && asIs) {
        // A stream as long as its output is the output itself: taken over, not copied.
        out = std::move(rec->data);
        // The received array may be longer than compressedBytes; the rest is cut off so that it
        // enters neither the crc nor the archive.
        out.SetCountFewer(rec->outputBytes);
    } else if (ok) {
        out.SetCount(rec->outputBytes);
        ok = CmpDecompress(out.Ptr(), rec->outputBytes, rec->data.Ptr(), rec->compressedBytes,
                           haveOld ? oldData.Ptr() : nullptr, haveOld ? oldData.Count() : 0);
    }
    if (ok) {
        u32 fileIdLe = rec->fileId;
        // A stream written to its room as it arrived had its CRC taken on the way.
        const BOOL roomWhole = asIs && ExeArchiveReserveHolds(&rec->room, out.Count());
        // The crc covers the content followed by the four bytes of the file id, so the right bytes
        // delivered for the wrong file fail too. A room's crc covers only the content, hence the
        // id is added in both cases.
        u32 crc = CrcCompute(roomWhole ? rec->room.crc : CrcCompute(0, out.Ptr(), out.Count()), &fileIdLe, 4);
        ok = crc == rec->crc;
        if (!ok)
            LogMsg(LOG_TYPE_ERROR, "FcArchive: file %#x fails its crc", rec->fileId);
    }
    // The comparison needs both versions, so it happens here, while the old list is still in
    // memory.
    if (ok && haveOld && (rec->baseId == 0x1000 || rec->baseId == FILECLI_BASE_DEPEND_LIST))
        CompareLists(oldData, out);
    rec->deltaBase = 0;
    if (ok) {
        rec->data = std::move(out);
        // Marks the data as decompressed, so a later Step or a Save treats it as outputBytes of
        // plain content.
        rec->compressedBytes = 0;
        rec->sentAsIs = asIs;
        return TRUE;
    }
    FreeData(rec);
    // FcArchiveReceive refuses a record that has data or a saved copy. Both marks must be cleared
    // before the file is asked for again, or its second arrival would be dropped.
    rec->savedDataOnDisk = FALSE;
    FcRetryFile(rec->fileId, rec->baseId);
    return FALSE;
}

BOOL Write(PendingFile *rec, BOOL restricted, BOOL final) {
    // Done only before the first slice. Deleting the file id also removes its saved copy in stream
    // 255, so savedDataOnDisk must go with it; from here on the memory holds the content.
    if (!rec->incremental) {
        rec->deltaBase = 0;
        rec->savedDataOnDisk = FALSE;
        ExeArchiveDeleteFile(s_archive, rec->fileId);
    }
    TArray<u8> expanded;
    // Lists are stored as received: no expander sees them (a server's bytes may look like any
    // file type).
    const BOOL isList = rec->baseId == 0x1000 || rec->baseId == FILECLI_BASE_DEPEND_LIST;
    BOOL ok = TRUE;
    while (!isList) {
        // With a null pointer the expansion runs through in one call. Once a slice has been
        // started it must go on in slices, even if the throttle has been lifted since.
        BOOL sliced = rec->incremental || restricted;
        ok = s_bloatFn(rec->fileId, rec->outputBytes, rec->data.Ptr(), &expanded,
                       sliced ? &rec->incremental : nullptr);
        if (!ok || !rec->incremental)
            break;
        // Outside the final step one slice is done per call, and Step reports STEP_WAITING. The
        // expanded array is dropped on this return, so partial output has to live in the
        // incremental state.
        if (!final)
            return FALSE;
    }
    if (!ok) {
        rec->incremental = nullptr;
        FreeData(rec);
        FcRetryFile(rec->fileId, rec->baseId);
        return FALSE;
    }
    // Content stored as received hands its memory to the archive: a large file is not copied
    // once more. Lists keep theirs, which is applied below.
    const BOOL taken = rec->sentAsIs && !expanded.Count() && !isList;
    if (taken) {
        WriteStreamTaken(rec->fileId, 0, &rec->data, &rec->room);
    } else {
        // The room holds the bytes as they arrived. On this path the archive gets its content
        // through an ordinary write, so the room is given back.
        ExeArchiveReserveCancel(&rec->room);
        const TArray<u8> &stored = expanded.Count() ? expanded : rec->data;
        WriteStream(rec->fileId, 0, stored.Ptr(), stored.Count(),
                    rec->sentAsIs && !expanded.Count() ? (unsigned)EXE_ARCHIVE_WRITE_VERBATIM : 0u);
    }
    // A failed write or link keeps the data: nothing after it is linked or deleted.
    if (!ExeArchiveHasStream(s_archive, rec->fileId, 0)) {
        LogMsg(LOG_TYPE_ERROR, "FcArchive: file %#x not written", rec->fileId);
        if (taken) {
            // Its memory went with the write: the file is fetched again.
            FreeData(rec);
            FcRetryFile(rec->fileId, rec->baseId);
            return FALSE;
        }
        rec->writeFailed = TRUE;
        Uncount(rec);  // held until shutdown: it must not stop the other files
        return FALSE;
    }
    u32 lo, hi;
    // FcArchiveCheckFile calls a file present only if its own id is the highest name and its base
    // the lowest, so higher names are removed here. The break prevents an endless loop when a name
    // cannot be deleted.
    while (ExeArchiveGetLinkRange(s_archive, rec->fileId, &lo, &hi) && hi > rec->fileId)
        if (!ExeArchiveDeleteFile(s_archive, hi))
            break;
    // Linking the base comes after the content is known to be stored. If the work stops before
    // this, the lowest name is not the base, and the next FcArchiveCheckFile asks for the file
    // again.
    if (rec->baseId != rec->fileId && !ExeArchiveLinkFile(s_archive, rec->baseId, rec->fileId)) {
        LogMsg(LOG_TYPE_ERROR, "FcArchive: base %#x not linked to file %#x", rec->baseId,
               rec->fileId);
        // Held until shutdown saves it: a taken content is read back from its stream.
        if (taken && !FcArchiveReadStream(rec->fileId, 0, &rec->data)) {
            FreeData(rec);
            FcRetryFile(rec->fileId, rec->baseId);
            return FALSE;
        }
        rec->writeFailed = TRUE;
        Uncount(rec);
        return FALSE;
    }
    if (isList) {
        ASSERT(!expanded.Count());
        int error = FcApplyDependList(rec->baseId, rec->outputBytes, rec->data.Ptr());
        FcCheckListFile(rec->fileId, rec->baseId, error);
    }
    // A complete file is committed at once, even while commits otherwise wait (no download
    // window tracks): a crash must not lose it.
    ExeArchiveCommit(s_archive);
    return TRUE;
}

int Step(PendingFile *rec, BOOL restricted, BOOL final) {
    // In the final step, work not yet begun is only saved. An expansion under way is finished
    // instead, because Write has already deleted the saved copy.
    if (final && !rec->incremental) {
        Save(rec);
        return STEP_FINISHED;
    }
    if (rec->savedDataOnDisk && !rec->hasData && !LoadSaved(rec)) {
        rec->savedDataOnDisk = FALSE;
        ExeArchiveDeleteFile(s_archive, rec->fileId);
        FcRetryFile(rec->fileId, rec->baseId);
        return STEP_FAILED;
    }
    if (rec->hasData && rec->compressedBytes && !Decompress(rec))
        return STEP_FAILED;
    if (!rec->hasData)
        return STEP_FAILED;
    if (rec->bloatFlags == BLOAT_FLAG_UNKNOWN)
        rec->bloatFlags = s_flagsFn(rec->outputBytes, rec->data.Ptr());
    if (rec->bloatFlags & BLOAT_FLAG_CLIENT_THREAD) {
        // Without a client context the expansion cannot run now. The saved copy is found by
        // FcArchiveCheckFile when the file is next wanted, and the record can go.
        if (!s_clientContext) {
            Save(rec);
            return STEP_FINISHED;
        }
        if (ActiveEventContext() != s_clientContext)
            return STEP_CLIENT;
    }
    if (!(restricted && (rec->bloatFlags & BLOAT_FLAG_HEAVY)))
        return Write(rec, restricted, final) ? STEP_FINISHED : STEP_WAITING;
    // A heavy file under throttle keeps its data. Its flags are known from now on, so the next
    // throttled pass saves it instead of stepping it.
    return STEP_FAILED;
}

void Remove(PendingFile *rec) {
    Uncount(rec);
    ExeArchiveReserveCancel(&rec->room);
    s_pending.erase(rec->fileId);
    delete rec;
}

// Records of one list in work order: priority, then arrival.
std::vector<PendingFile *> Ordered(unsigned thread) {
    std::vector<PendingFile *> list;
    for (auto &[id, rec] : s_pending)
        if (rec->thread == thread)
            list.push_back(rec);
    std::sort(list.begin(), list.end(), [](const PendingFile *a, const PendingFile *b) {
        // Example: priority 3 with seq 9 comes before priority 2 with seq 1; at equal priority the
        // lower seq goes first.
        return a->priority != b->priority ? a->priority > b->priority : a->seq < b->seq;
    });
    return list;
}

BOOL StillHeld(PendingFile *rec, u32 fileId) {
    auto it = s_pending.find(fileId);
    return it != s_pending.end() && it->second == rec;
}

// Under the lock, released around each step. Finishes at most one record: 3 when one was
// finished, 2 when one is waiting, 0 when nothing qualifies.
int Pass(unsigned thread, BOOL final) {
    for (PendingFile *rec : Ordered(thread)) {
        u32 fileId = rec->fileId;
        if (!StillHeld(rec, fileId) || rec->thread != thread || rec->stepping)
            continue;
        if (!final) {
            // The list is sorted, so after one record below the minimum all those behind it are
            // below it too, and the pass can stop. A heavy file under throttle also stops it, and
            // nothing behind it is taken ahead.
            if (rec->priority < s_minPriority ||
                (s_throttle && rec->bloatFlags != BLOAT_FLAG_UNKNOWN &&
                 (rec->bloatFlags & BLOAT_FLAG_HEAVY))) {
                // Its data waits for a later pass: meanwhile it is in the archive, not only in
                // memory, where a crash would lose it.
                if (rec->hasData && !rec->incremental)
                    Save(rec);
                return 0;
            }
            // Records still waiting for their data, or held after a failed write, let the
            // others pass.
            if ((!rec->hasData && !rec->savedDataOnDisk) || rec->writeFailed)
                continue;
        }
        rec->stepping = TRUE;
        // Step reads and writes the archive and calls the expansion and the retry code, so other
        // threads can use the map in the meantime.
        s_lock.Leave();
        int result = Step(rec, s_throttle && !final, final);
        s_lock.Enter();
        rec->stepping = FALSE;
        switch (result) {
            case STEP_FAILED:
                // The record stays in the map: it waits for the refetched data, or for the
                // throttle to end.
                if (!final)
                    return 0;
                [[fallthrough]];
            case STEP_FINISHED:
                Remove(rec);
                return 3;
            case STEP_WAITING:
                return 2;
            case STEP_CLIENT:
                ASSERT(thread == THREAD_BG);
                // The record is now on the other list, and this pass goes on with the next one.
                MoveTo(rec, THREAD_CLIENT, rec->priority);
                break;
            default:
                ASSERT(!"No valid case for switch variable 'state'");
        }
    }
    return 0;
}

int Worker(void *) {
    if (s_busy.exchange(true))
        return 1;
    // Cleared before the pass, not after it, so that a Wake during the pass is still seen below.
    s_wake = false;
    int result;
    BOOL throttle;
    {
        CFcLockHold lock(s_lock);
        result = s_archive ? Pass(THREAD_BG, FALSE) : 0;
        throttle = s_throttle;
    }
    FcOnArchiveProgress(result == 3);
    s_busy = false;
    if (result || s_wake)
        return throttle ? 1 : 0;
    // Held back: looks again soon, so the receive side goes on once the disk has caught up.
    return FcArchiveIsFull() ? 1 : -1;
}

void OnQuit(const EventHdr *, const void *) {
    CFcLockHold lock(s_lock);
    for (BOOL again = TRUE; again;) {
        again = FALSE;
        for (PendingFile *rec : Ordered(THREAD_CLIENT)) {
            rec->stepping = TRUE;
            s_lock.Leave();
            int result = Step(rec, FALSE, TRUE);
            s_lock.Enter();
            rec->stepping = FALSE;
            ASSERT(result != STEP_CLIENT);
            // In a final step this comes from a failed write after the expansion has ended. The
            // next round finds no incremental state, so Step saves whatever data is left and
            // finishes the record; the loop therefore ends.
            if (result == STEP_WAITING) {
                again = TRUE;
                break;
            }
            Remove(rec);
        }
    }
    // From now on Step saves files that need the client thread instead of passing them to a
    // context that is going away.
    s_clientContext = nullptr;
}

}  // namespace

void FcArchiveSetBloat(FcBloatFlagsFn flagsFn, FcBloatFn bloatFn) {
    s_flagsFn = flagsFn ? flagsFn : DefaultFlags;
    s_bloatFn = bloatFn ? bloatFn : DefaultBloat;
}

void FcArchiveSetClientContext() {
    // Has to be called on the client thread, because the caller's own context is what Step later
    // compares against.
    s_clientContext = ActiveEventContext();
    if (s_clientContext)
        EventRegisterHandler(EVENT_QUIT, OnQuit, 0);
}

void FcArchiveStart(CExeArchive *archive, PropContext *background, BOOL timer) {
    CFcLockHold lock(s_lock);
    s_archive = archive;
    s_archiveForIo = archive;
    s_minPriority = 0;
    s_throttle = FALSE;
    s_started = TRUE;
    if (timer)
        ExeTimerCreate(&s_timer, Worker, 0, nullptr, background);
}

unsigned FcArchiveRunForTest() {
    unsigned finished = 0;
    for (;;) {
        int result;
        {
            CFcLockHold lock(s_lock);
            result = s_archive ? Pass(THREAD_BG, FALSE) : 0;
        }
        FcOnArchiveProgress(result == 3);
        // A result of 2 is neither counted nor taken as the end, so an expansion in slices is
        // carried through.
        if (result == 3)
            ++finished;
        else if (result == 0)
            return finished;
    }
}

CExeArchive *FcArchiveGet() {
    return s_archive;
}

BOOL FcArchiveCheckFile(FcDepSortContext **ctx, unsigned priority, u32 fileId, u32 baseId,
                        u32 *deltaBase, BOOL *pending) {
    ASSERT(priority < FILECLI_NUM_PRIORITY);
    ASSERT((int)fileId > 0);
    ASSERT((int)baseId > 0);
    CFcLockHold lock(s_lock);
    *deltaBase = 0;
    *pending = FALSE;
    BOOL present = FALSE;
    auto it = s_pending.find(fileId);
    if (it != s_pending.end()) {
        PendingFile *rec = it->second;
        if (Raise(rec, priority, ctx))
            Wake();
        *deltaBase = rec->deltaBase;
        *pending = rec->hasData || rec->savedDataOnDisk;
    } else {
        u32 lo, hi;
        if (!s_archive) {
            // Without an archive nothing is wanted.
            present = TRUE;
        } else if (ExeArchiveHasStream(s_archive, fileId, 0) &&
                   ExeArchiveGetLinkRange(s_archive, fileId, &lo, &hi) && lo == baseId &&
                   hi == fileId) {
            present = TRUE;
        } else {
            PendingFile *rec = new PendingFile;
            rec->fileId = fileId;
            rec->baseId = baseId;
            // This also changes the archive: the older version's names are retired as soon as the
            // new one is wanted.
            rec->deltaBase = OrderNames(fileId, baseId);
            MoveTo(rec, THREAD_BG, priority);
            rec->savedDataOnDisk = ExeArchiveHasStream(s_archive, fileId, FC_SAVED_STREAM);
            s_pending[fileId] = rec;
            *deltaBase = rec->deltaBase;
            *pending = rec->savedDataOnDisk;
            if (rec->savedDataOnDisk && priority >= s_minPriority)
                Wake();
        }
    }
    return present;
}

// A complete file's room, between its arrival and FcArchiveReceive. Under the lock.
static u32 s_parkedFileId;
// A single slot, with file id 0 meaning empty. Parking another room gives back the one before it.
static ExeArchiveReservation s_parkedRoom;

BOOL FcArchiveReserveFor(u32 fileId, u32 outputBytes, u32 compressedBytes,
                         ExeArchiveReservation *room) {
    *room = ExeArchiveReservation{};
    CFcLockHold lock(s_lock);
    // Different sizes mean compressed content, whose arriving bytes are not the stored form. At
    // 1048576 bytes a file qualifies; one byte less goes through memory only.
    auto it = s_pending.find(fileId);
    if (!s_archive || it == s_pending.end() || outputBytes != compressedBytes ||
        outputBytes < ROOM_MIN_BYTES)
        return FALSE;
    const PendingFile *rec = it->second;
    // Lists are applied from memory, and a file of too low a priority is saved, not written.
    if (rec->hasData || rec->stepping || rec->savedDataOnDisk || rec->priority < s_minPriority ||
        rec->baseId == 0x1000 || rec->baseId == FILECLI_BASE_DEPEND_LIST)
        return FALSE;
    return ExeArchiveReserve(s_archive, outputBytes, room);
}

void FcArchiveParkRoom(u32 fileId, ExeArchiveReservation *room) {
    CFcLockHold lock(s_lock);
    ExeArchiveReserveCancel(&s_parkedRoom);
    s_parkedFileId = 0;
    if (fileId && room && room->archive) {
        s_parkedFileId = fileId;
        // Ownership moves to the slot; the caller's copy is emptied next, so that the same room is
        // not given back twice.
        s_parkedRoom = *room;
        *room = ExeArchiveReservation{};
    }
}

void FcArchiveReceive(u32 fileId, u32 deltaBase, u32 crc, u32 outputBytes, u32 compressedBytes,
                      TArray<u8> *data) {
    ASSERT(fileId && outputBytes && compressedBytes);
    CFcLockHold lock(s_lock);
    auto it = s_pending.find(fileId);
    // Data is accepted only for a record that waits for it. When refused it is freed here, so the
    // caller's array is given up either way.
    if (!s_archive || it == s_pending.end() || it->second->hasData || it->second->stepping ||
        it->second->savedDataOnDisk || data->Count() < compressedBytes) {
        if (s_archive)
            LogMsg(LOG_TYPE_ERROR, "FcArchive: file %#x was not expected", fileId);
        data->Free();
        return;
    }
    PendingFile *rec = it->second;
    // Replaces the base found by OrderNames with the one this data was really made against.
    rec->deltaBase = deltaBase;
    rec->crc = crc;
    rec->outputBytes = outputBytes;
    rec->compressedBytes = compressedBytes;
    rec->data = std::move(*data);
    rec->receivedBytes = rec->data.Count();
    s_receivedBytes += rec->receivedBytes;
    rec->hasData = TRUE;
    rec->sentAsIs = FALSE;
    rec->writeFailed = FALSE;
    ExeArchiveReserveCancel(&rec->room);
    if (s_parkedFileId == fileId) {
        rec->room = s_parkedRoom;
        s_parkedRoom = ExeArchiveReservation{};
        s_parkedFileId = 0;
    }
    // A file of too low a priority would only sit in memory, so it goes to stream 255 at once and
    // stops counting towards the limit.
    if (rec->priority < s_minPriority)
        Save(rec);
    else
        Wake();
}

BOOL FcArchiveIsFull() {
    u64 queued = s_diskQueueFn();
    CFcLockHold lock(s_lock);
    // Example: with a limit of 100, 60 received bytes and 40 queued ones are full. Records held
    // after a failed write are no longer counted, so they cannot hold back the receive side for
    // good.
    return s_archive && s_receivedBytes + queued >= s_holdBytes;
}

void FcArchiveSetHoldForTest(u64 holdBytes, u64 (*diskQueue)()) {
    CFcLockHold lock(s_lock);
    s_holdBytes = holdBytes ? holdBytes : FCSRV_MAX_FILE_BYTES;
    s_diskQueueFn = diskQueue ? diskQueue : ExeFileGetBytesInFlight;
}

// Touches no names in the archive: it only drops the pending records to the lowest priority, where
// they keep their arrival order until FcArchiveCheckFile raises them again.
void FcArchiveRetireAll() {
    CFcLockHold lock(s_lock);
    for (auto &[id, rec] : s_pending)
        rec->priority = 0;
}

void FcArchiveSetMode(unsigned minPriority, BOOL throttle) {
    CFcLockHold lock(s_lock);
    if (!s_started)
        return;
    s_minPriority = minPriority;
    s_throttle = throttle;
    // Records held back under the old mode may qualify now, and nothing else would start a pass
    // for them.
    Wake();
}

BOOL FcArchiveFlush() {
    if (!s_archive)
        return FALSE;
    ASSERT(s_clientContext);
    ASSERT(s_clientContext == ActiveEventContext());
    // Does not wait for a running Worker: it returns FALSE, and the client tries again on a later
    // call.
    if (s_busy.exchange(true))
        return FALSE;
    int result;
    {
        CFcLockHold lock(s_lock);
        result = Pass(THREAD_CLIENT, FALSE);
    }
    s_busy = false;
    FcOnArchiveProgress(result == 3);
    return result == 3;
}

void FcArchiveReconcile() {
    CExeArchive *archive = s_archive;
    if (!archive)
        return;
    ExeArchiveSetAutoFlush(archive, FALSE);
    TArray<FcDepPair> pairs;
    FcDepGetAll(&pairs);
    std::sort(pairs.begin(), pairs.end(),
              [](const FcDepPair &a, const FcDepPair &b) { return a.baseId < b.baseId; });
    TArray<ArchiveFileRecord> files;
    ExeArchiveEnumFiles(archive, &files);
    std::sort(files.begin(), files.end(), [](const ArchiveFileRecord &a,
                                             const ArchiveFileRecord &b) {
        return a.lowestId < b.lowestId;
    });
    u32 previous = 0;
    unsigned j = 0;
    for (const ArchiveFileRecord &file : files) {
        u32 lo = file.lowestId;
        if ((lo & FC_RETIRED) || lo < 0x2000 || lo == previous)
            continue;
        previous = lo;
        // Both lists are sorted by base, so j only moves forward and one walk serves all files.
        while (j < pairs.Count() && pairs[j].baseId < lo)
            ++j;
        // Example: the list wants 0x2009 for base 0x2000, but the archive has 0x2000 to 0x2005.
        // Both names are retired, so the old version no longer passes as current but can still
        // serve as a delta base.
        if (j < pairs.Count() && pairs[j].baseId == lo && pairs[j].fileId != file.highestId) {
            Retire(lo);
            Retire(file.highestId);
        }
    }
    ExeArchiveSetAutoFlush(archive, TRUE);
}

void FcArchiveShutdown() {
    if (s_timer) {
        // Waits for a running Worker, and so must come before the lock is taken: Worker needs
        // s_lock to finish, and waiting while holding it would deadlock.
        ExeTimerDelete(s_timer, EXE_TIMER_DELETE_WAIT);
        s_timer = nullptr;
    }
    CFcLockHold lock(s_lock);
    if (s_archive) {
        // Each call finishes at most one record, hence the loop. The background list goes first
        // because its pass can still move records to the client list.
        while (Pass(THREAD_BG, TRUE)) {
        }
        while (Pass(THREAD_CLIENT, TRUE)) {
        }
    }
    ASSERT(s_pending.empty());
    ASSERT(!s_receivedBytes);
    ExeArchiveReserveCancel(&s_parkedRoom);
    s_parkedFileId = 0;
    s_archive = nullptr;
    s_archiveForIo = nullptr;
    s_clientContext = nullptr;
    s_started = FALSE;
    s_minPriority = 0;
    s_throttle = FALSE;
    s_busy = false;
}

unsigned FcArchiveGetPendingForTest() {
    CFcLockHold lock(s_lock);
    return (unsigned)s_pending.size();
}
