// A process-wide cache of scratch buffers for short-lived work buffers of up to 64 KiB. A freed
// buffer of that size is kept and handed to the next request (the largest cached one first,
// grown when it is too small); larger buffers go straight back to the heap. Any thread may call.
#pragma once

#include "Base/Os/OsTypes.h"

constexpr unsigned SPACE_MAX_CACHED_BYTES = 0x10000;

// At least bytes bytes (bytes > 0), the first bytes zero-filled when zero is TRUE.
void *SpaceAlloc(unsigned bytes, BOOL zero);
// A buffer from SpaceAlloc.
void SpaceFree(void *buffer);
// Last at program shutdown: every buffer must have been freed (a fatal error otherwise); the
// cached buffers are released. The cache stays usable.
void SpaceShutdown();
