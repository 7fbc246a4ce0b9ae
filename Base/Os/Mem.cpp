// The heap in front of malloc, and the program's global allocation operators. Nothing here needs
// construction, so it works before any static constructor runs.
#include "Base/Os/Mem.h"
#include "Base/Os/MemAdvise.h"

#include <malloc.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <atomic>
#include <new>

#include "Base/Os/ExeTestSeam.h"

static std::atomic<int> s_outOfMemory{0};
static std::atomic<int> s_skipLeakReport{0};
static std::atomic<MemFailProc> s_failProc{nullptr};
static std::atomic<void (*)()> s_parkProc{nullptr};

void MemSetParkProcForTest(void (*proc)()) {
    s_parkProc.store(proc);
}

void MemSetFailProcForTest(MemFailProc proc) {
    s_failProc.store(proc);
}

void MemDisableLeakReport() {
    s_skipLeakReport.store(1);
}

void MemReportOutOfMemory(const char *file, int line) {
    // Exactly one thread reports; any other thread that runs out meanwhile parks for good, since
    // the reporter is about to end the process.
    if (s_outOfMemory.exchange(1)) {
        if (void (*proc)() = s_parkProc.load())
            proc();
        for (;;)
            pause();
    }
    // This heap keeps no block list, so the "MemErr.log" walk visits nothing and writes no file.
    ErrAssertFailed("Out of memory", file, line);
}

static BOOL InjectedFailure(size_t bytes) {
    MemFailProc proc = s_failProc.load(std::memory_order_relaxed);
    return proc && proc(bytes);
}

void *MemAlloc(size_t bytes, unsigned flags, const char *file, int line) {
    if (!(bytes < MAX_ALLOC))
        ErrAssertFailed("bytes < MAX_ALLOC", file, line);
    if (InjectedFailure(bytes))
        MemReportOutOfMemory(file, line);
    void *p = (flags & MEM_FLAG_ZERO) ? calloc(1, bytes ? bytes : 1) : malloc(bytes ? bytes : 1);
    if (!p)
        MemReportOutOfMemory(file, line);
    return p;
}

void *MemAllocCopy(const void *src, size_t bytes, unsigned flags, const char *file, int line) {
    void *p = MemAlloc(bytes, flags & ~(unsigned)MEM_FLAG_ZERO, file, line);
    if (bytes)
        memcpy(p, src, bytes);
    return p;
}

void *MemRealloc(void *p, size_t bytes, unsigned flags, const char *file, int line) {
    if (!p)
        return MemAlloc(bytes, flags & MEM_FLAG_ZERO, file, line);
    if (!(bytes < MAX_ALLOC))
        ErrAssertFailed("bytes < MAX_ALLOC", file, line);
    if (flags & MEM_FLAG_IN_PLACE)
        return malloc_usable_size(p) >= bytes ? p : nullptr;
    if (InjectedFailure(bytes))
        MemReportOutOfMemory(file, line);
    void *q = realloc(p, bytes ? bytes : 1);
    if (!q)
        MemReportOutOfMemory(file, line);
    return q;
}

void MemFree(void *p) {
    free(p);
}

size_t MemSize(const void *p) {
    return p ? malloc_usable_size(const_cast<void *>(p)) : 0;
}

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace {

struct PageRange {
    uintptr_t first = 0, end = 0;  // whole pages; empty when first >= end
};

// Asks for large pages over the part of [p, p + bytes) they fit; -> the block's whole pages, empty
// when the block is too small for a large page.
PageRange AdviseLarge(void *p, size_t bytes) {
    constexpr uintptr_t kLarge = 2u << 20, kPage = 4096;
    uintptr_t first = ((uintptr_t)p + kLarge - 1) & ~(kLarge - 1);
    uintptr_t end = ((uintptr_t)p + bytes) & ~(kLarge - 1);
    if (!p || end <= first)
        return {};
    madvise((void *)first, end - first, MADV_HUGEPAGE);
    return {((uintptr_t)p + kPage - 1) & ~(kPage - 1), ((uintptr_t)p + bytes) & ~(kPage - 1)};
}

// Maps the pages now, in one call, rather than by a fault at each first touch: a fault taken from
// user mode costs far more than the kernel's own walk (most under a hypervisor). The content is
// kept, so it may run beside the filler. A kernel without the call refuses it: faults as before.
void Populate(PageRange range) {
    if (range.first < range.end)
        madvise((void *)range.first, range.end - range.first, MADV_POPULATE_WRITE);
}

std::atomic<bool> s_populating{false};

void *PopulateThread(void *param) {
    PageRange *range = (PageRange *)param;
    Populate(*range);
    delete range;
    s_populating.store(false);
    return nullptr;
}

}  // namespace

void MemAdviseFilledWhole(void *p, size_t bytes) {
    Populate(AdviseLarge(p, bytes));
}

void MemAdviseFilledSoon(void *p, size_t bytes) {
    PageRange range = AdviseLarge(p, bytes);
    if (range.first >= range.end)
        return;
    // One helper at a time; while it is busy the filler's own faults map the pages.
    if (s_populating.exchange(true))
        return;
    PageRange *param = new PageRange(range);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    if (pthread_create(&thread, &attr, PopulateThread, param) != 0) {
        delete param;
        s_populating.store(false);
    }
    pthread_attr_destroy(&attr);
}

size_t MemArrayBytes(size_t count, size_t elemBytes, const char *file, int line) {
    if (elemBytes && count > (size_t)0xFFFFFFFF / elemBytes)
        ErrAssertFailed("count * elemBytes <= 0xFFFFFFFF", file, line);
    return count * elemBytes;
}

void OsGetMemoryStatus(OsMemoryStatus *out) {
    struct sysinfo info {};
    memset(out, 0, sizeof(*out));
    if (sysinfo(&info) != 0)
        return;
    auto mb = [&](unsigned long v) { return (u32)(((u64)v * info.mem_unit) >> 20); };
    out->totalPhysMb = mb(info.totalram);
    out->availPhysMb = mb(info.freeram + info.bufferram);
    out->totalPageFileMb = mb(info.totalram + info.totalswap);
    out->availPageFileMb = mb(info.freeram + info.bufferram + info.freeswap);
    out->totalVirtualMb = (u32)(((u64)1 << 47) >> 20);
    out->availVirtualMb = out->totalVirtualMb;
    out->memoryLoad = out->totalPhysMb ? 100 - (u32)((u64)out->availPhysMb * 100 / out->totalPhysMb) : 0;
}

// The global allocation operators.
#include "Base/Os/MemNew.h"
