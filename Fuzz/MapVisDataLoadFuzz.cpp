// The vis-data chunk over any bytes: u16 chunks across and down (the map rectangle, at most 64 a
// side), then the chunk. A chunk that loads applies its heights to every chunk of the map (and
// one past each edge) without a failed check.
#include <cstdint>
#include <cstdlib>

#include "Base/Os/ByteOrder.h"
#include "Engine/Map/MapLight.h"
#include "Engine/Map/MapVis.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 4 || size > 1 << 20)
        return 0;
    MapVisInitialize();
    u32 across = LoadU16Le(data) % 65, down = LoadU16Le(data + 2) % 65;
    Rect2f rect = {0, 0, (float)(across * 3072), (float)(down * 3072)};
    VisDataElement *element = MapVisDataLoad(&rect, (u32)(size - 4), data + 4);
    if (element) {
        float heights[MAP_VISDATA_CELLS];
        for (u32 cy = 0; cy <= down; ++cy)
            for (u32 cx = 0; cx <= across; ++cx) {
                for (float &h : heights)
                    h = 0;
                const u32 chunk[2] = {cx, cy};
                MapVisDataApplyHeights(element, chunk, heights);
            }
        MapVisDataDestroy(element);
    }
    return 0;
}
