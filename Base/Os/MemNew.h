// The program's global allocation operators: every form goes through MemAlloc/MemFree, so memory
// from MemAlloc may be freed with delete. Defined by Mem.cpp, which includes this once. A program
// linked against the shared test library (VyCore) includes it once more in a unit of its own: the
// program's definitions are then found first by the dynamic linker, ahead of the sanitizer's.
#pragma once

#include <string.h>

#include <new>

#include "Base/Os/Mem.h"

static const char s_newFile[] = __FILE__;

static void *AlignedAlloc(size_t bytes, size_t align) {
    if (align < sizeof(void *))
        align = sizeof(void *);
    u8 *raw = (u8 *)MemAlloc(bytes + align + sizeof(void *), 0, s_newFile, __LINE__);
    uintptr_t aligned = ((uintptr_t)raw + sizeof(void *) + align - 1) & ~(uintptr_t)(align - 1);
    memcpy((void *)(aligned - sizeof(void *)), &raw, sizeof(void *));
    return (void *)aligned;
}
static void AlignedFree(void *p) {
    if (!p)
        return;
    void *raw;
    memcpy(&raw, (u8 *)p - sizeof(void *), sizeof(void *));
    MemFree(raw);
}

void *operator new(size_t bytes) { return MemAlloc(bytes, 0, s_newFile, __LINE__); }
void *operator new[](size_t bytes) { return MemAlloc(bytes, 0, s_newFile, __LINE__); }
void *operator new(size_t bytes, const std::nothrow_t &) noexcept { return MemAlloc(bytes, 0, s_newFile, __LINE__); }
void *operator new[](size_t bytes, const std::nothrow_t &) noexcept { return MemAlloc(bytes, 0, s_newFile, __LINE__); }
void *operator new(size_t bytes, std::align_val_t a) { return AlignedAlloc(bytes, (size_t)a); }
void *operator new[](size_t bytes, std::align_val_t a) { return AlignedAlloc(bytes, (size_t)a); }
void *operator new(size_t bytes, std::align_val_t a, const std::nothrow_t &) noexcept { return AlignedAlloc(bytes, (size_t)a); }
void *operator new[](size_t bytes, std::align_val_t a, const std::nothrow_t &) noexcept { return AlignedAlloc(bytes, (size_t)a); }
void operator delete(void *p) noexcept { MemFree(p); }
void operator delete[](void *p) noexcept { MemFree(p); }
void operator delete(void *p, size_t) noexcept { MemFree(p); }
void operator delete[](void *p, size_t) noexcept { MemFree(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { MemFree(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { MemFree(p); }
void operator delete(void *p, std::align_val_t) noexcept { AlignedFree(p); }
void operator delete[](void *p, std::align_val_t) noexcept { AlignedFree(p); }
void operator delete(void *p, size_t, std::align_val_t) noexcept { AlignedFree(p); }
void operator delete[](void *p, size_t, std::align_val_t) noexcept { AlignedFree(p); }
void operator delete(void *p, std::align_val_t, const std::nothrow_t &) noexcept { AlignedFree(p); }
void operator delete[](void *p, std::align_val_t, const std::nothrow_t &) noexcept { AlignedFree(p); }
