// Arbitrary bytes as a terrain texture file, raw and converted: a conversion that succeeds writes
// a file the reader takes back whole, and the reader either refuses the bytes or yields the
// tile texture, the low-resolution cells and the colour, never anything in between.
#include <cstdint>
#include <cstdlib>

#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TerrainTex.h"

namespace {

void ReadBack(u32 bytes, const void *data, bool mustRead) {
    void *lo = nullptr, *hi = nullptr;
    u16 colour = 0;
    const BOOL ok = TerrainTextureReadConverted(bytes, data, &lo, &hi, &colour);
    if (mustRead && !ok)
        abort();
    if (!ok && (lo || hi))
        abort();
    if (ok && (!lo || !hi))
        abort();
    GrImageFree(lo);
    GrImageFree(hi);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 0xFFFFFFFFu)
        return 0;
    static const bool s_registered = [] {
        ImgRegisterAll();
        return true;
    }();
    (void)s_registered;
    ReadBack((u32)size, data, false);
    TArray<u8> out;
    if (TerrainTextureBloat((u32)size, data, &out)) {
        if (!TerrainTextureIsConverted(out.Count(), out.Ptr()))
            abort();
        ReadBack(out.Count(), out.Ptr(), true);
    } else if (out.Count()) {
        abort();
    }
    return 0;
}
