// Probes arbitrary bytes as a texture file and, when the probe accepts, allocates the image
// and reads it: whatever the probe lets through must decode inside the image memory. The
// re-encoder, which takes received files, then completes the same bytes: it answers TRUE for a
// single level (or DXTN) and 0 for anything else, and always leaves its state cleared.
#include <cstdint>
#include <cstdlib>

#include "Base/Os/Mem.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Gr/Img/ImgMtex.h"

namespace {

// The re-encoder decodes, scales and block-encodes the whole chain (twice: step by step and in
// one call), which for a 256 x 256 file takes about a tenth of a second under the sanitizers.
// Larger files are only probed and read; every format, level count and side up to 4096 is still
// re-encoded in images of this many texels.
constexpr u64 REENCODE_MAX_TEXELS = 128 * 128;

}  // namespace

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

    if ((u64)dims.x * dims.y > REENCODE_MAX_TEXELS)
        return 0;
    ImgRegisterAll();
    int expect = levels == 1 || format == GR_FORMAT_DXTN ? TRUE : 0;
    TArray<u8> out;
    MtexEncodeState *state = nullptr;
    int result;
    do {
        result = ImgMtexEncodeStep((unsigned)size, data, &out, &state);
    } while (state);
    if (result != expect)
        abort();
    if (expect && ImgMtexEncodeStep((unsigned)size, data, &out, nullptr) != TRUE)
        abort();
    return 0;
}
