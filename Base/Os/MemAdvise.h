// Hints to the system about how the program will use a block of memory.
#pragma once

#include <stddef.h>

// For a large block that is about to be filled whole: asks for large pages over the part of it
// they fit and maps its pages at once, so its first touch costs no fault. A hint only.
void MemAdviseFilledWhole(void *p, size_t bytes);
// The same for a block filled piece by piece over a while (a download): its pages are mapped by
// a helper thread meanwhile, ahead of the filler, which then does not stop for them. The block
// may be freed while the helper runs: mapping keeps whatever content the pages hold.
void MemAdviseFilledSoon(void *p, size_t bytes);
