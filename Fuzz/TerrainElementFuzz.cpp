// The terrain element over any bytes: selector byte (0 import, 1 expansion), u16 chunks across,
// u16 chunks down (the map rectangle, at most 8 x 8 chunks here to bound memory), u8 tile
// texture names (of an import), then the element. Each call refuses the bytes or builds the whole
// terrain; an expansion that succeeds must import.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Base/Os/ByteOrder.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Map/Services/MsChunk.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TerrainRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 6 || size > 1 << 22)
        return 0;
    // The image converters, as the program registers them at start-up: a terrain copies its tile
    // textures into its atlas.
    static const bool s_registered = [] {
        ImgRegisterAll();
        return true;
    }();
    (void)s_registered;
    u32 across = LoadU16Le(data + 1) % 9, down = LoadU16Le(data + 3) % 9;
    Rect2f rect = {0, 0, (float)(across * 3072), (float)(down * 3072)};
    const u8 *element = data + 6;
    u32 bytes = (u32)(size - 6);
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    if (data[0] & 1) {
        TArray<u8> out;
        if (TerrainBloat(&rect, bytes, element, &progress, &out)) {
            // What the expansion writes imports with as many names as it has tiles (the tile
            // byte record, tag 4, holds their count first).
            const u8 *cur = out.Ptr() + 8, *end = out.Ptr() + out.Count();
            unsigned tag = 0;
            u32 length = 0;
            while (MsChunkReadHeader(MAP_STAGE_BLOAT, &cur, end, &tag, &length) && tag != 4)
                cur += length;
            if (tag != 4 || !length)
                abort();
            std::u16string names;
            for (unsigned i = 0; i < cur[0]; ++i)
                names += std::u16string(1, (char16_t)(0x100 + i)) + u'\0';
            names += u'\0';
            MsProgressInit(&progress, nullptr, nullptr);
            ClientTerrain *terrain = TerrainImport(&rect, 0, out.Count(), out.Ptr(), names.c_str(),
                                                   &progress, TERRAIN_IMPORT_NO_TEXTURES);
            if (!terrain)
                abort();
            TerrainDestroy(terrain);
        } else if (out.Count()) {
            abort();
        }
        return 0;
    }
    std::u16string deps;
    for (unsigned i = 0; i < data[5] % 70; ++i)
        deps += std::u16string(1, (char16_t)(0x100 + i)) + u'\0';
    deps += u'\0';
    ClientTerrain *terrain = TerrainImport(&rect, 0, bytes, element, deps.c_str(), &progress, 0);
    if (terrain) {
        u32 count = 0;
        TerrainGetTileTypes(terrain, &count);
        for (u32 y = 0; y <= terrain->dims.y; y += 7)
            for (u32 x = 0; x <= terrain->dims.x; x += 5) {
                Coord2u sample = {x, y};
                TerrainGetTileAt(terrain, &sample);
            }
        TerrainDestroy(terrain);
    }
    return 0;
}
