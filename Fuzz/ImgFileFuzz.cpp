// Hands arbitrary bytes to every image file probe; whatever a probe accepts is allocated and
// read by its reader, as the loader does. Readers trust their probes, so any read outside the
// file or the image block is a probe that promised too much.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Base/Os/Mem.h"
#include "Engine/Gr/Img/ImgBmp.h"
#include "Engine/Gr/Img/ImgDds.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Gr/Img/ImgPcx.h"
#include "Engine/Gr/Img/ImgPsd.h"
#include "Engine/Gr/Img/ImgTga.h"

namespace {

void Load(ImgCodecProbe probe, ImgCodecRead read, const u8 *data, unsigned bytes) {
    unsigned format, levels;
    Coord2u dims;
    if (!probe(data, bytes, &format, &dims, &levels))
        return;
    if (!ImgSizeAllowed(format, &dims, levels))
        abort();
    u32 *palette = nullptr;
    void **bits = ImgMemAlloc(format, &dims, levels, &palette);
    read(data, bytes, format, &dims, levels, bits, palette);
    MemFree(bits);
}

void LoadDds(const u8 *data, unsigned bytes) {
    unsigned format, levels, kind;
    Coord2u dims;
    if (!ImgDdsProbe(data, bytes, &format, &dims, &levels, &kind))
        return;
    if (kind == IMG_DDS_KIND_CUBE) {
        void **faces = ImgMemAllocCube(format, &dims, levels);
        ImgDdsReadCube(data, bytes, format, &dims, levels, faces);
        MemFree(faces);
        return;
    }
    void **bits = ImgMemAlloc(format, &dims, levels, nullptr);
    ImgDdsRead(data, bytes, format, &dims, levels, bits, nullptr);
    MemFree(bits);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (64u << 20))
        return 0;
    // An exact copy, so reading one byte past the end is caught.
    std::vector<u8> file(data, data + size);
    const u8 *p = file.empty() ? nullptr : file.data();
    unsigned bytes = (unsigned)size;
    if (!p)
        return 0;
    Load(ImgBmpProbe, ImgBmpRead, p, bytes);
    Load(ImgPcxProbe, ImgPcxRead, p, bytes);
    Load(ImgDcxProbe, ImgDcxRead, p, bytes);
    Load(ImgPsdProbe, ImgPsdRead, p, bytes);
    Load(ImgTgaProbe, ImgTgaRead, p, bytes);
    LoadDds(p, bytes);
    return 0;
}
