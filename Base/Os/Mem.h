// The program's heap: every allocation carries the caller's file and line (kept only for the
// out-of-memory report). Failure never returns NULL: it takes the fatal out-of-memory path.
#pragma once

#include "Base/Os/OsTypes.h"

enum : unsigned {
    MEM_FLAG_IN_PLACE = 1,  // resize without moving the block
    MEM_FLAG_ZERO     = 2,  // zero-fill a newly allocated block
};

// Every request must be below this ("bytes < MAX_ALLOC").
constexpr size_t MAX_ALLOC = 0x7FFFFFFF;

void *MemAlloc(size_t bytes, unsigned flags, const char *file, int line);
void *MemAllocCopy(const void *src, size_t bytes, unsigned flags, const char *file, int line);
// With MEM_FLAG_IN_PLACE: p when the block's usable size already covers bytes, else NULL and the
// caller keeps p. Otherwise the block may move; a grown tail is never cleared.
void *MemRealloc(void *p, size_t bytes, unsigned flags, const char *file, int line);
void MemFree(void *p);
// Usable size of a block (may exceed what was asked).
size_t MemSize(const void *p);
[[noreturn]] void MemReportOutOfMemory(const char *file, int line);
void MemDisableLeakReport();

// count x elemBytes as an allocation size; a product past 32 bits is a caller's bug.
size_t MemArrayBytes(size_t count, size_t elemBytes, const char *file, int line);

#define ALLOC(bytes)          MemAlloc((bytes), 0, __FILE__, __LINE__)
#define ALLOCZERO(bytes)      MemAlloc((bytes), MEM_FLAG_ZERO, __FILE__, __LINE__)
#define ALLOCFLAGS(bytes, f)  MemAlloc((bytes), (f), __FILE__, __LINE__)
#define REALLOC(p, bytes)     MemRealloc((p), (bytes), 0, __FILE__, __LINE__)
#define FREE(p)               MemFree(p)
#define ARRAY_BYTES(count, elemBytes) MemArrayBytes((count), (elemBytes), __FILE__, __LINE__)

// Test seam: when set, the allocator asks it before every allocation and fails (taking the
// out-of-memory path) when it returns TRUE.
typedef BOOL (*MemFailProc)(size_t bytes);
void MemSetFailProcForTest(MemFailProc proc);

// Memory status in MB, and the memory load in percent.
struct OsMemoryStatus {
    u32 totalPhysMb;
    u32 availPhysMb;
    u32 totalPageFileMb;
    u32 availPageFileMb;
    u32 totalVirtualMb;
    u32 availVirtualMb;
    u32 memoryLoad;
};
void OsGetMemoryStatus(OsMemoryStatus *out);

// Debug trace that does nothing.
inline void DebugMsg(const char *, ...) {}
