// Hands outside bytes to the graphics core's image loaders: each probes, sizes its own blocks and
// decodes, as texture loading does with files from disk or the archive.
#include <cstdint>
#include <vector>

#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgBlt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!size || size > (64u << 20))
        return 0;
    ImgRegisterAll();
    // An exact copy, so reading one byte past the end is caught.
    std::vector<u8> file(data, data + size);
    u32 bytes = (u32)size;
    void *bits = nullptr;
    u32 *palette = nullptr;
    u32 format, levels;
    Coord2u dims;
    if (GrImageLoadFromMemory(bytes, file.data(), &bits, nullptr, &format, &dims, &levels))
        GrImageFree(bits);
    if (GrImageLoadFromMemory(bytes, file.data(), &bits, &palette, &format, &dims, &levels))
        GrImageFree(bits);
    GrImageLoadFromMemory(bytes, file.data(), nullptr, nullptr, &format, &dims, &levels);
    if (GrImageLoadDds(bytes, file.data(), &bits, &format, &dims, &levels))
        GrImageFree(bits);
    return 0;
}
