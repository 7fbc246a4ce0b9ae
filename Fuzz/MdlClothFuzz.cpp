// A cloth section (u32 record count, then packed cloth records): the expansion refuses it or
// appends records whose arrays the loader's layout reaches exactly, and the coarse level it keeps
// passes the validation.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Engine/Model/MdlBloat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 4 || size > 1 << 16)
        return 0;
    u32 count;
    memcpy(&count, data, 4);
    if (count > 64)
        return 0;
    std::vector<u8> out;
    if (!IMdlDecompCloth((unsigned)(size - 4), count, data + 4, &out))
        return 0;
    // Walk the records as the loader measures them.
    size_t at = 0;
    for (u32 i = 0; i < count; ++i) {
        if (out.size() - at < 46)
            abort();
        const u8 *r = out.data() + at;
        auto u16At = [&](size_t o) { u16 v; memcpy(&v, r + o, 2); return (size_t)v; };
        auto u32At = [&](size_t o) { u32 v; memcpy(&v, r + o, 4); return (size_t)v; };
        size_t n = u16At(20), locked = u32At(26), n1 = u16At(40), index1 = u32At(42);
        size_t perVertex = (r[12] & 0x40) ? n : locked;
        size_t transitions = n1 ? n - n1 : 0;
        size_t bytes = 46 + 4 * (u32At(0) + u32At(4) + perVertex) + n * (12 + 8 * (size_t)r[19]) +
                       2 * u32At(22) + 36 * u32At(30) + 4 * u16At(34) + 8 * (u16At(36) + u16At(38)) +
                       2 * index1 + 18 * transitions;
        if (locked > n || n1 > n || bytes > out.size() - at)
            abort();
        at += bytes;
    }
    if (at != out.size())
        abort();
    return 0;
}
