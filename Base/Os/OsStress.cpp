// The hardware stress test: floating-point and memory work whose every result is known, run in
// slices from the frame loop; a wrong checksum points at a faulty or overheating processor or
// memory.
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "Base/Os/CritSect.h"
#include "Base/Os/Exe.h"
#include "Base/Os/Mem.h"
#include "Base/Os/OsSystem.h"
#include "Base/Rtl/Log.h"

extern const u32 g_stressChecksums[1024];

constexpr unsigned kBlocks = 8;
constexpr unsigned kBlockElems = 65536;
constexpr unsigned kPasses = 1024;
constexpr unsigned kRefill = kPasses;  // any pass of 1,024 or more refills
constexpr unsigned kMinSteps = 10;

struct StressState {
    double *buffer;  // kBlocks blocks of kBlockElems
    unsigned block;
    unsigned pass;
    u32 checksums[kBlocks];
    BOOL failed;
    u32 totalSteps;
    u32 totalMs;
};
static StressState s_stress;  // used only on the interactive context's thread

static u32 Hi(double value) {
    u64 bits;
    memcpy(&bits, &value, sizeof(bits));
    return (u32)(bits >> 32);
}

u32 OsStressTestPass(double *e, u32 x) {
    for (unsigned n = 0; n < 1024; ++n) {
        x += 0x10293841;
        u32 i1 = x & 0xFFFF;
        x *= Hi(e[i1]);
        u32 i2 = x & 0xFFFF;
        x ^= Hi(e[i2]);
        u32 i3 = x & 0xFFFF;
        x -= Hi(e[i3]);
        e[i1] = e[i2] + e[i1];
        e[i2] = e[i3] + e[i2];
        u32 i4 = x & 0xFFFF;
        e[i3] = 2 * e[i3];
        double s = e[i4] + e[i1];
        e[i4] = s;
        double q = (e[i1] * e[i2]) / (s + ((e[i2] + e[i1]) + e[i3]));
        // Sound hardware never reaches infinity here; faulty hardware must not hang the loop.
        while (q > 4294967295.0 && !isinf(q))
            q *= 1.0 / 65536.0;
        e[i4] = q;
    }
    return x;
}

static void Step() {
    StressState &st = s_stress;
    double *block = st.buffer + (size_t)st.block * kBlockElems;
    if (st.pass >= kRefill) {
        for (unsigned j = 0; j < kBlockElems; ++j)
            block[j] = j + 1;
        if (++st.block == kBlocks) {
            st.block = 0;
            st.pass = 0;
            memset(st.checksums, 0, sizeof(st.checksums));
        }
        return;
    }
    u32 x = OsStressTestPass(block, st.checksums[st.block]);
    st.checksums[st.block] = x;
    if (x != g_stressChecksums[st.pass]) {
        st.failed = TRUE;
        LogMsg(LOG_TYPE_ERROR, "Stress test: pass %u block %u gave %08x, not %08x", st.pass,
               st.block, (unsigned)x, (unsigned)g_stressChecksums[st.pass]);
        return;
    }
    if (++st.block == kBlocks) {
        st.block = 0;
        ++st.pass;  // after the last pass this is the refill state
    }
}

BOOL OsStressTestRunSteps(unsigned steps) {
    StressState &st = s_stress;
    if (!st.buffer) {
        st.buffer = (double *)ALLOC(sizeof(double) * kBlocks * kBlockElems);
        st.pass = kRefill;
        st.block = 0;
    }
    for (unsigned i = 0; i < steps && !st.failed; ++i)
        Step();
    return !st.failed;
}

BOOL OsStressTest(unsigned budgetMs) {
    StressState &st = s_stress;
    if (st.failed)
        return FALSE;
    CExeClock clock;
    clock.Init();
    u32 startMs = clock.GetMs();
    u64 steps = kMinSteps;
    if (st.totalMs)
        steps = (u64)budgetMs * st.totalSteps / st.totalMs;
    if (steps < kMinSteps)
        steps = kMinSteps;
    if (steps > 0xFFFFFFFFu)
        steps = 0xFFFFFFFFu;
    OsStressTestRunSteps((unsigned)steps);
    u32 ms = clock.GetMs() - startMs;
    if (st.totalSteps + steps > 0xFFFFFFFFu || (u64)st.totalMs + ms > 0xFFFFFFFFu) {
        st.totalSteps = (u32)steps;
        st.totalMs = ms;
    } else {
        st.totalSteps += (u32)steps;
        st.totalMs += ms;
    }
    return !st.failed;
}

unsigned OsStressTestGetPass() {
    return s_stress.pass;
}

void OsStressTestCorruptForTest() {
    OsStressTestRunSteps(0);
    // The block the next check reads: a bit flip in memory, as faulty hardware would make it.
    double *block = s_stress.buffer + (size_t)s_stress.block * kBlockElems;
    for (unsigned j = 0; j < kBlockElems; ++j)
        block[j] += 1.0;
}

void OsStressTestResetForTest() {
    FREE(s_stress.buffer);
    memset(&s_stress, 0, sizeof(s_stress));
}

const u32 *OsStressTestGetChecksums() {
    return g_stressChecksums;
}

// ---- the failure report ------------------------------------------------------------------------

static CCritSect s_captionLock;
static char s_caption[256] = "The application";

void OsSetAppCaption(const char *caption) {
    ASSERT(caption);
    CCritSectLock lock(s_captionLock);
    snprintf(s_caption, sizeof(s_caption), "%s", caption);
}

static std::atomic<OsMessageBoxProc> s_messageBoxProc{nullptr};

void OsSetMessageBoxProc(OsMessageBoxProc proc) {
    s_messageBoxProc.store(proc);
}

void OsShowMessageBox(const char *text) {
    OsMessageBoxProc proc = s_messageBoxProc.load();
    if (!proc)
        return;
    char caption[sizeof(s_caption)];
    {
        CCritSectLock lock(s_captionLock);
        memcpy(caption, s_caption, sizeof(caption));
    }
    proc(caption, text);
}

void OsReportHardwareFailure() {
    char text[512];
    {
        CCritSectLock lock(s_captionLock);
        snprintf(text, sizeof(text),
                 "%s detected a possible hardware malfunction. This may be due to a faulty or "
                 "overheating processor or memory chip. The application will now terminate.",
                 s_caption);
    }
    fprintf(stderr, "%s\n", text);
    LogMsg(LOG_TYPE_FATAL, "%s", text);
    OsShowMessageBox(text);
    MemDisableLeakReport();
    // No exit list: it would wait for the very threads that may be running this.
    _exit(1);
}
