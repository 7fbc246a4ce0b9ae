// Bloated zones payloads over any bytes: a payload either is refused or loads into an element
// whose zones answer coverage, point and circle queries from inside their own data.
#include <cstdint>
#include <cstdlib>

#include "Base/Rtl/Log.h"
#include "Engine/Map/Zones/ZonesInt.h"

namespace {

void Quiet(unsigned, const char16_t *) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!size || size > 1 << 20)
        return 0;
    static bool s_quiet = (LogAddHandler(Quiet), true);
    (void)s_quiet;
    static const char16_t names[] = u"a.mdl\0b.mdl\0c.mdl\0d.mdl\0";
    const Rect2f rect = {-6144, -6144, 6144, 6144};
    ZonesElement *zones = ZonesImport(&rect, 0, (u32)size, data, names);
    if (!zones)
        return 0;
    for (IZones::Zone *zone : zones->list.zones) {
        if (zone->vertexCount < 3 || zone->vertexCount > ZONE_MAX_VERTICES)
            abort();
        for (unsigned level = 0; level < ZONE_LEVEL_COUNT; ++level)
            for (int c = -3; c <= 3; ++c)
                if (ZoneChunkCoverage(&zones->list, zone, level, c, -c) > ZONE_COVER_FULL)
                    abort();
        const Coord2f p{12.5f, -40.25f};
        if (ZoneContainsCircle(&zones->list, zone, &p, 30) && !ZoneContainsPoint(&zones->list, zone, &p))
            abort();
    }
    // The first update populates every window around the camera from the zones read.
    const Coord3f eye = {12.5f, -40.25f, -500}, target = {100, 100, 0};
    ZonesUpdate(zones, &eye, &target);
    ZonesDestroy(zones);
    return 0;
}
