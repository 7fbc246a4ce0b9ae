// The progress tracker: turns the file client's raw counters into a forward-only progress value
// that advances smoothly although each file's size is learned only when its transfer starts, a
// transfer rate over a ring of samples, the files remaining and a display state. All counters and
// the estimator's arithmetic are unsigned 32-bit on purpose: the wrap-around is part of the sums.
#include "Base/Os/Exe.h"
#include "Base/Rtl/Log.h"
#include "Client/Download/DnInt.h"
#include "Client/Download/DnSeams.h"
#include "Client/Download/Download.h"

namespace {

const unsigned TRACK_WAITING = 1, TRACK_LOADING_SCREEN = 2;
// Size assumed for a file while too few have finished for Estimate to trust a measured average.
const u32 kDefaultFileBytes = 15360;
const u32 kNotStartedPad    = 131072;
const u32 kFlushEveryMs     = 4999;

// bytes counts from the snapshot, not from the previous sample. Zero marks an empty slot.
struct RateSample {
    u32 bytes;
    u32 ms;
};

// One state for the whole program. snapshot holds the file client's counters at ITrackBegin, and
// everything reported is a difference from it.
struct Tracker {
    unsigned flags;
    FileCliProgress snapshot;
    // The estimator.
    u32 lastBloat;
    u32 lastMs;
    // Files left out of the bar's per-file limit because they finished faster than one per 10 ms.
    u32 instant;
    // Received bytes already paid for steps of progress.
    u32 consumed;
    u32 progress;
    u32 flushMs;
    RateSample ring[8];
    unsigned newest = 7;
    unsigned next;
};
Tracker s_track;

// Needs the snapshot filled in first, because lastBloat starts from it.
void Reset(u32 now) {
    s_track.lastBloat = s_track.snapshot.bloatIndex;
    s_track.lastMs = now;
    s_track.instant = 0;
    s_track.consumed = 0;
    s_track.progress = 0;
    s_track.flushMs = now;
    for (RateSample &s : s_track.ring)
        s = {0, 0};
    s_track.newest = 7;
    s_track.next = 0;
}

// The archive is open whenever a download window or the loading screen tracks; tests run the
// tracker without one.
void SetFlushDelay(unsigned delay) {
    if (ArchiveGetHandle())
        ArchiveSetFlushDelay(delay);
}

// Returns 0..4096 and never moves back between resets. Received bytes buy single steps, at a price
// that follows the estimate of what is left. 4096 is kept for the moment when every file is
// through.
u32 Estimate(const FileCliProgress &p, u32 now) {
    Tracker &t = s_track;
    const FileCliProgress &s = t.snapshot;
    // Before a request is queued the totals may already match, which would read as complete, so
    // the value is held while waiting.
    if ((t.flags & TRACK_WAITING) || p.resolving || t.progress == 4096)
        return t.progress;
    if (p.bloatIndex == p.indexTotal)
        return t.progress = 4096;

    u32 n = (p.downloadIndex - s.downloadIndex) - (p.skipIndex - s.skipIndex);
    u32 average = n == 0 ? kDefaultFileBytes : (p.bytesTotal - s.bytesTotal - p.fileBytesDone) / n;
    // Blends the default with the measured average, by n/32; 491520 is 32 * 15360. With n = 8 and
    // an average of 31744 this gives 19456. A smaller average wraps the product, and the addition
    // brings it back.
    if (n < 32)
        average = (n * (average - kDefaultFileBytes) + 491520) >> 5;

    u32 inTransfer = p.downloadIndex != p.indexTotal && p.fileBytesTotal != 0 ? 1 : 0;
    // Without this check the subtraction below could wrap to a huge file count.
    if (p.downloadIndex + inTransfer > p.indexTotal)
        FATAL("progress.downloadIndex + downloadingFile <= progress.totalFileCount");
    u32 notStarted = p.indexTotal - p.downloadIndex - inTransfer;
    u32 remaining = p.fileBytesTotal - p.fileBytesDone + notStarted * average +
                    (notStarted > 0 ? kNotStartedPad : 0);

    // Files finished faster than the clock could follow do not count against the bar.
    u32 ticks = (now - t.lastMs) / 10;
    u32 grew = p.bloatIndex - t.lastBloat;
    // 50 files finished within 100 ms make 10 ticks, so 40 go to instant.
    if (grew > ticks)
        t.instant += grew - ticks;
    t.lastBloat = p.bloatIndex;
    t.lastMs = now;

    // The limit is the rounded share of counted files finished, plus one file. With w = 100 and 24
    // finished it is 1024.
    u32 w = p.indexTotal - t.instant - s.bloatIndex;
    u32 bound = w == 0 ? 4096 : ((p.bloatIndex - t.instant - s.bloatIndex + 1) * 4096 + w / 2) / w;

    while (t.progress != 4095) {
        u32 a = (p.bytesTotal - s.bytesTotal) - t.consumed;
        // Price of one step: unspent plus remaining bytes, spread over the steps left to 4095 and
        // rounded up. At progress 0 with a = 1000 and remaining = 4094000 it is 1000, so one step
        // is taken. Stopping at 4095 also keeps the divisor above zero.
        u32 b = (a + remaining - t.progress + 4094) / (4095 - t.progress);
        if (a < b || t.progress >= bound)
            break;
        t.consumed += b;
        ++t.progress;
    }
    return t.progress;
}

u32 SampleRate(u32 bytesSince, u32 now) {
    Tracker &t = s_track;
    // Only growth is recorded, so polling without new data does not push out older samples.
    if (bytesSince > t.ring[t.newest].bytes) {
        t.ring[t.next] = {bytesSince, now};
        t.newest = t.next;
        t.next = (t.next + 1) & 7;
    }
    u32 time = 0, intervals = 0;
    u64 bytes = 0;
    // Starts at the oldest slot and ends at the newest, so the pair that would join newest to
    // oldest is never summed.
    for (unsigned i = 0; i < 7; ++i) {
        const RateSample &older = t.ring[(t.next + i) & 7], &newer = t.ring[(t.next + i + 1) & 7];
        if (older.bytes == 0)
            continue;
        time += newer.ms - older.ms;
        bytes += newer.bytes - older.bytes;
        ++intervals;
    }
    if (intervals == 0)
        return 0;
    // A pause up to twice the mean interval is free; the excess lowers the rate. For 70000 bytes
    // over seven intervals totalling 700 ms, a 1000 ms pause adds 800 ms, and 100000 bytes per
    // second becomes 46667.
    u32 quiet = now - t.ring[t.newest].ms, allowed = 2 * time / intervals;
    if (quiet > allowed)
        time += quiet - allowed;
    // 64-bit so that a fast link over a long interval does not wrap the rate.
    return time == 0 ? 0 : (u32)((bytes * 1000 + time / 2) / time);
}

}  // namespace

void ITrackBegin(BOOL waitForRequest, BOOL loadingScreen) {
    SetFlushDelay(0);
    s_track.flags = (waitForRequest ? TRACK_WAITING : 0) | (loadingScreen ? TRACK_LOADING_SCREEN : 0);
    const DownloadFcProcs *fc = DownloadGetFcProcs();
    fc->flushArchive();
    s_track.snapshot = {};
    fc->getProgress(&s_track.snapshot);
    Reset(ExeTimeGetMs());
}

void ITrackEnd() {
    s_track.flags = 0;
    SetFlushDelay(1);
}

BOOL ITrackIsLoadingScreenActive() {
    return (s_track.flags & TRACK_LOADING_SCREEN) != 0;
}

void ITrackStopWaiting() {
    s_track.flags &= ~TRACK_WAITING;
}

void ITrackGetBytes(EFileCliState state, const FileCliProgress *progress, int *bytes) {
    BOOL flowing = state == FILECLI_STATE_CONNECTED || state == FILECLI_STATE_DONE;
    *bytes = flowing ? (int)(progress->bytesTotal - s_track.snapshot.bytesTotal) : 0;
}

void ITrackGetDetails(EFileCliState state, const FileCliProgress *progress, unsigned *changeKey,
                      unsigned *percent, unsigned *progress4096, unsigned *displayState, int *bytes,
                      int *rate, int *filesRemaining) {
    *bytes = 0;
    *rate = 0;
    *filesRemaining = -1;
    BOOL waiting = (s_track.flags & TRACK_WAITING) != 0;
    if (!DownloadIsEnabled()) {
        *changeKey = waiting ? 0 : 100;
        if (percent)
            *percent = waiting ? 0 : 100;
        if (progress4096)
            *progress4096 = waiting ? 0 : 4096;
        *displayState = 4;
        return;
    }
    u32 now = ExeTimeGetMs();
    if (now - s_track.flushMs > kFlushEveryMs) {
        s_track.flushMs = now;
        SetFlushDelay(0);
    }
    // Runs in every connection state, so the estimator's clock and ring stay current even when
    // bytes and rate are reported as 0.
    u32 e = Estimate(*progress, now);
    // Rounds down: 4095 still shows 99, and only 4096 gives 100.
    if (percent)
        *percent = e * 100 >> 12;
    if (progress4096)
        *progress4096 = e;
    u32 since = progress->bytesTotal - s_track.snapshot.bytesTotal;
    u32 computed = SampleRate(since, now);
    switch (state) {
    case FILECLI_STATE_CONNECTED:
    case FILECLI_STATE_DONE:
        *bytes = (int)since;
        *rate = (int)computed;
        *displayState = progress->downloadIndex != progress->indexTotal ? 2
                        : progress->bloatIndex != progress->indexTotal  ? 3
                        : e == 4096                                     ? 4
                                                                        : 0;
        *filesRemaining = waiting || progress->resolving ? -1 : (int)(progress->indexTotal - progress->bloatIndex);
        break;
    case FILECLI_STATE_CONNECT_FAILURE:
        *displayState = 5;
        break;
    case FILECLI_STATE_DISCONNECTED:
    case FILECLI_STATE_CONNECTING:
        *displayState = 0;
        break;
    default:
        FATAL("No valid case for switch variable 'state'");
        return;
    }
    *changeKey = *displayState * 0x400000u + ((e * 819200u) & 0xFE000000u) + (u32)*bytes + (u32)*rate +
                 (u32)*filesRemaining;
}

void ITrackResetForTest() {
    s_track = {};
    Reset(0);
}
