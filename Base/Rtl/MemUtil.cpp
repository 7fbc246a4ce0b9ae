/*
 * Narrows memcmp's result to exactly -1, 0 or 1.
 */
#include "Base/Rtl/MemUtil.h"

int MemCmp(const void *a, const void *b, unsigned bytes) {
    if (!bytes)
        return 0;
    int r = memcmp(a, b, bytes);
    return (r > 0) - (r < 0);
}
