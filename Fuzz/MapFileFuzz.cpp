// Map images over any bytes: the first byte picks the reader (0 loading, 1 converting to the
// Bloated stage, 2 a dependency list), the rest is the input. Each either refuses the bytes or
// succeeds; a load leaves a map that frees cleanly and a balanced progress stack.
#include <cstdint>
#include <cstdlib>

#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Map/MapFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2 || size > 1 << 20)
        return 0;
    // The image converters, as the program registers them at start-up: a terrain copies its tile
    // textures into its atlas.
    static const bool s_registered = [] {
        ImgRegisterAll();
        return true;
    }();
    (void)s_registered;
    const u8 *input = data + 1;
    u32 bytes = (u32)size - 1;
    // An archive name, so dependency names must be archive names too.
    const char16_t name[3] = {0x4321, 0x100, 0};
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    switch (data[0] % 3) {
    case 0:
        if (MapContext *map = MapLoadData(MAP_TYPE_CLIENT, name, 0, bytes, input, &progress))
            MapFree(map);
        break;
    case 1: {
        TArray<u8> out;
        if (!MapWriteStage(name, bytes, input, MAP_TYPE_CLIENT, MAP_STAGE_BLOAT, &progress, &out,
                           nullptr, nullptr) &&
            out.Count())
            abort();
        break;
    }
    default: {
        TArray<char16_t> names;
        MapPathRead(bytes, input, &names);
        break;
    }
    }
    if (progress.m_tasks.Count() != 1)
        abort();
    return 0;
}
