// Bloated props payloads over any bytes: a payload either is refused or loads into an element whose
// props, footprints, ids and pathing data stay inside it and answer the queries.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "Base/File/File.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/Props/Props.h"

namespace {

void Quiet(unsigned, const char16_t *) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!size || size > 1 << 20)
        return 0;
    // The comma expression adds the handler during the static's initialization, so it happens once
    // per process and not once per input.
    static bool s_quiet = (LogAddHandler(Quiet), true);
    (void)s_quiet;
    // Two archive names and a disk name.
    static const char16_t names[] = u"\x0101\x0101\0\x0102\x0101\0models/disk.mdl\0";
    const Rect2f rect = {-6144, -6144, 6144, 6144};
    Props *props = PropsImport(&rect, (u32)size, data, names, TRUE);
    if (!props)
        return 0;
    unsigned count = PropsGetCount(props);
    for (unsigned i = 0; i < count; ++i) {
        PropsPropInfo info;
        if (!PropsGetPropInfo(props, i, &info))
            abort();
        // The names list has three entries, so valid file indexes are 0 to 2. The finite test is
        // needed besides the sign test, since NaN compares false with everything and infinity is
        // positive.
        if (info.fileIndex > 2 || !std::isfinite(info.radius) || info.radius <= 0)
            abort();
        for (u32 k = 0; k < info.footprintCount; ++k) {
            if (!std::isfinite(info.footprint[k].x) || !std::isfinite(info.footprint[k].y))
                abort();
        }
        // The lookup only has to give some valid index, not i itself, so props that share an id
        // are accepted.
        if (info.id != PROPS_NO_PROP && PropsFindById(props, info.id) >= count)
            abort();
        // The ray starts 100 units before the prop along x and reaches 200, so it passes the
        // prop's position and ends 100 beyond it. Both tests take the same dist by pointer, so the
        // second starts from whatever the first leaves there.
        const Coord3f start = {info.position[0] - 100, info.position[1], info.position[2]};
        const Coord3f direction = {1, 0, 0};
        float dist = 200;
        PropsIntersectBounds(props, i, &start, &direction, &dist);
        PropsIntersectModel(props, i, &start, &direction, &dist);
    }
    TArray<PathPoint> points;
    TArray<Coord2f> portals;
    PropsGetPathingPoints(props, &points, &portals);
    unsigned maps = 0;
    PropsGetPathMapProps(props, &maps);
    float altitude = 1;
    const AgentPoint point = {0, 0, 1, nullptr};
    // The index count + 3 lies past the last prop. The query must fail and still write zero;
    // altitude starts at 1 so that a missing write is noticed.
    if (PropsQueryAltitude(props, count + 3, 0, &point, 10, &altitude) || altitude != 0)
        abort();
    // Ids the payload may not contain, including both sides of the 16-bit limit: each is either
    // not found or maps to an index below count.
    for (u32 id : {0u, 1u, 0xFFFFu, 0x10000u})
        if (PropsFindById(props, id) != PROPS_NO_PROP && PropsFindById(props, id) >= count)
            abort();
    PropsDestroy(props);
    return 0;
}
