#include "Platform/Steam/SteamApi.h"

#include <stdio.h>

BOOL SteamApiInit() {
    return FALSE;
}

void SteamApiShutdown() {}

char *SteamIdFormat(u64 id, char *dst, unsigned dstChars) {
    u32 high = (u32)(id >> 32), low = (u32)id;
    const char *letter;
    switch ((high >> 20) & 0xF) {
        case 1: letter = "U"; break;
        case 3: letter = "G"; break;
        case 4: letter = "A"; break;
        case 7: letter = "g"; break;
        case 10: letter = "a"; break;
        default: letter = "?"; break;
    }
    // With a size of 0 nothing is written, not even a terminator.
    if (dstChars)
        snprintf(dst, dstChars, "[%s:%u:%u]", letter, high >> 24, low);
    return dst;
}
