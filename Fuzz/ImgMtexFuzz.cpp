// Probes arbitrary bytes as a texture file and, when the probe accepts, allocates the image
// and reads it: whatever the probe lets through must decode inside the image memory.
#include <cstdint>
#include <cstdlib>

#include "Base/Os/Mem.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Gr/Img/ImgMtex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 0xFFFFFFFFu)
        return 0;
    unsigned format, levels;
    Coord2u dims;
    if (!ImgMtexProbe(data, (unsigned)size, &format, &dims, &levels))
        return 0;
    if (!levels || !ImgSizeAllowed(format, &dims, 0))
        abort();
    void **bits = ImgMemAlloc(format, &dims, 0, nullptr);
    ImgMtexRead(data, (unsigned)size, format, &dims, levels, bits, nullptr);
    FREE(bits);
    return 0;
}
