// Fundamental types and the assertion macro every module uses.
#pragma once

#include <cstddef>
#include <cstdint>

typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;
typedef uint64_t u64;
typedef int8_t i8;
typedef int16_t i16;
typedef int32_t i32;
typedef int64_t i64;

typedef int BOOL;
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Number of elements of a fixed array.
#define arrsize(a) (sizeof(a) / sizeof((a)[0]))

// Paths never exceed this many UTF-16 units including the terminator; a longer path fails.
constexpr unsigned OS_MAX_PATH = 1024;

// The one entry of every failed check: reports and ends the process with exit code 1 without
// running the exit list. expression is the check's source text or an explicit message; file may
// be NULL.
[[noreturn]] void ErrAssertFailed(const char *expression, const char *file, int line);

// Always compiled in. Guards our own invariants only: outside data is validated, not asserted.
#define ASSERT(expr) ((expr) ? (void)0 : ErrAssertFailed(#expr, __FILE__, __LINE__))
// An explicit failure with a message text ("Not implemented", ...).
#define FATAL(text) ErrAssertFailed(text, __FILE__, __LINE__)

// Signed difference of two times on a wrapping 32-bit clock: > 0 when a is later than b.
inline int TimeDiff(u32 a, u32 b) {
    return (int)(a - b);
}
