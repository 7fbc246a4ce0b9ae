// The local path build over segment soups: snapped, near-parallel and T-junction walls on the
// terrain map and a prop layer. The build either fails cleanly or writes a payload that loads.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Base/Os/ByteOrder.h"
#include "Engine/Map/Path/Path.h"
#include "Engine/Map/Services/MsChunk.h"

namespace {

std::vector<PathPoint> *s_points;

const PathImportCalls s_calls = {
    [](ClientTerrain *, Coord2u *dims, TArray<float> *) { *dims = {0, 0}; },
    [](CollisionElement *, TArray<PathPoint> *points, TArray<Coord2f> *) {
        for (const PathPoint &p : *s_points)
            points->Add(p);
    },
    [](Props *, TArray<PathPoint> *, TArray<Coord2f> *) {},
    [](Props *, unsigned *count) -> const u16 * {
        *count = 0;
        return nullptr;
    },
    [](ZonesElement *, TArray<PathPlacement> *) {},
};

// Each 6-byte record: mode, map, x and y of one point (i16). Mode bits: 1 no segment starts
// here, 2 seed, 4 portal, 8 snap to a coarse grid, 0x10 nudge by a thousandth (near-parallel and
// near-touching walls).
float Coord(i16 v, u8 mode) {
    float f = (float)v / 64.0f;
    if (mode & 8)
        f = (float)((int)f / 8 * 8);
    if (mode & 0x10)
        f += 0.001f;
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 6 * 400)
        return 0;
    std::vector<PathPoint> points;
    u16 map = 0;
    for (size_t i = 0; i + 6 <= size; i += 6) {
        const u8 *r = data + i;
        PathPoint p{};
        u8 mode = r[0];
        // Maps only grow, one at a time, as the build wants them grouped.
        if ((r[1] & 0x80) && map < 2)
            ++map;
        p.map = map;
        p.x = Coord((i16)LoadU16Le(r + 2), mode);
        p.y = Coord((i16)LoadU16Le(r + 4), mode);
        p.flags = (mode & 1 ? (u32)PATH_POINT_NO_START : 0u) | (mode & 2 ? (u32)PATH_POINT_SEED : 0u) |
                  (mode & 4 ? (u32)PATH_POINT_PORTAL | 8u : 0u);
        p.portalId = 0x8000 | (r[1] & 3);
        p.otherMap = map ? 0 : 1;
        points.push_back(p);
    }
    s_points = &points;
    PathSetImportCalls(&s_calls);
    TArray<u8> strip;
    PathWriteHeader(MAP_STAGE_STRIP, 1, &strip);
    const float seed[2] = {0, 0};
    PathWriteSeeds(MAP_STAGE_STRIP, 1, seed, &strip);
    PathWriteChecksum(MAP_STAGE_STRIP, 0, 0, &strip);
    PathWriteEnd(MAP_STAGE_STRIP, &strip);
    const float rect[4] = {-600, -600, 600, 600};
    TArray<u8> out;
    BOOL ok = PathImport(0, rect, 0, strip.Count(), strip.Ptr(), nullptr, nullptr, nullptr,
                         nullptr, nullptr, &out);
    PathSetImportCalls(nullptr);
    if (!ok)
        return 0;
    const u32 guid[4] = {1, 2, 3, 4};
    PathState *path = PathBloat(guid, out.Count(), out.Ptr(), nullptr);
    if (!path)
        abort();
    PathDestroy(path);
    return 0;
}
