// Hints to the system about how the program will use a block of memory.
#pragma once

#include <stddef.h>

// For a large block that is about to be filled whole: asks for large pages over the part of it
// they fit, so its first touch costs a fault per 2 MB instead of per 4 KB. A hint only.
void MemAdviseFilledWhole(void *p, size_t bytes);
