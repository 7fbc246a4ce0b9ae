// The path import: a stripped payload in, the bloated one out, with the path maps built here from
// the terrain outlines and the pathing points of the collision and props elements. The checksum
// the server stored is compared with the XOR of the CRC-32 of the built maps and obstacles; a
// difference only marks the data out of sync.
#include <bit>
#include <cmath>

#include "Base/Os/ByteOrder.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/Path/Path.h"
#include "Engine/Map/Services/MsChunk.h"

namespace {

// These defaults stand behind s_calls until a caller installs its own. They give empty counts and
// leave the arrays empty, so PathImport can call through the table without testing for null.
void NoGrid(ClientTerrain *, Coord2u *dims, TArray<float> *samples) {
    dims->x = dims->y = 0;
    samples->SetCount(0);
}
void NoPoints(void *, TArray<PathPoint> *, TArray<Coord2f> *) {}
const u16 *NoPathMapProps(Props *, unsigned *count) {
    *count = 0;
    return nullptr;
}
void NoPlacements(ZonesElement *, TArray<PathPlacement> *) {}

const PathImportCalls s_noCalls = {
    NoGrid,
    [](CollisionElement *c, TArray<PathPoint> *p, TArray<Coord2f> *f) { NoPoints(c, p, f); },
    [](Props *c, TArray<PathPoint> *p, TArray<Coord2f> *f) { NoPoints(c, p, f); },
    NoPathMapProps,
    NoPlacements,
};
// Shared by the whole process: a new table affects each later import, whichever map it is for.
PathImportCalls s_calls = s_noCalls;

struct StripReader {
    const u8 *p;
    const u8 *end;
    bool Has(size_t n) const { return (size_t)(end - p) >= n; }
    bool Tag(unsigned tag) { return MsChunkReadTag(MAP_STAGE_STRIP, &p, end, tag, nullptr) != 0; }
};

// Hashes from the payload start to the current end of out, so it must run right after the record
// is written and before the next one is appended. With a record at 100 and out at 150 bytes, it
// covers bytes 105 to 149.
u32 PayloadCrc(const TArray<u8> &out, unsigned recordStart) {
    // The payload follows the tag byte and the u32 length.
    unsigned from = recordStart + 5;
    return CrcCompute(0, out.Ptr() + from, out.Count() - from);
}

}  // namespace

// The table is copied, so the caller's struct need not outlive the call. Null restores the
// defaults, but a null member in a given table is not replaced, so each one must be set.
void PathSetImportCalls(const PathImportCalls *calls) {
    s_calls = calls ? *calls : s_noCalls;
}

// Records are appended to out as the steps succeed, so a FALSE return can leave a partial payload
// there. The result struct is filled only on success.
BOOL PathImport(unsigned slopeSet, const float rect[4], u32 buildFlags, u32 stripBytes,
                const void *stripData, ClientTerrain *terrain, Props *props, ZonesElement *zones,
                CollisionElement *collision, MsProgress *progress, TArray<u8> *out,
                PathImportResult *result) {
    ASSERT(stripData || !stripBytes);
    ASSERT(out);
    ASSERT(rect);
    out->SetGrowStep(128 * 1024);
    StripReader r{(const u8 *)stripData, (const u8 *)stripData + stripBytes};

    // 1. header
    if (!r.Has(9) || LoadU32Le(r.p) != PATH_MAGIC || r.p[4] != PATH_FORMAT)
        return FALSE;
    // The stripped header takes 9 bytes, with a one-byte format at offset 4. The bloated header
    // that PathBloat reads has a u32 format and takes 12.
    u32 sequence = LoadU32Le(r.p + 5);
    r.p += 9;
    if (sequence == PATH_SEQUENCE_FAST_SAVE) {
        LogMsg(LOG_TYPE_ERROR, "Path import: payload of a fast save");
        return FALSE;
    }
    PathWriteHeader(MAP_STAGE_BLOAT, sequence, out);

    // 2. seeds
    if (!r.Tag(PATH_TAG_SEEDS) || !r.Has(2))
        return FALSE;
    unsigned seedCount = LoadU16Le(r.p);
    r.p += 2;
    if (!r.Has(8 * (size_t)seedCount))
        return FALSE;
    TArray<float> seeds;
    seeds.SetCount(2 * seedCount);
    for (unsigned i = 0; i < 2 * seedCount; ++i)
        seeds[i] = std::bit_cast<float>(LoadU32Le(r.p + 4 * i));
    r.p += 8 * (size_t)seedCount;
    PathWriteSeeds(MAP_STAGE_BLOAT, seedCount, seeds.Ptr(), out);

    // 3. collect and build
    u32 checksum = 0;
    PathBuildInput input;
    unsigned propEntries = 0;
    // Fetched before the build because the map writer needs the entry count. The returned array is
    // read again in step 4, so it must stay valid until then.
    const u16 *propIndexes = s_calls.propsGetPathMapProps(props, &propEntries);
    if (progress)
        MsProgressPush(progress, 0.2f);
    Coord2u dims{0, 0};
    TArray<float> grid;
    s_calls.terrainGetGrid(terrain, &dims, &grid);
    TArray<PathPoint> points;
    TArray<Coord2f> forced;
    s_calls.collisionGetPathData(collision, &points, &forced);
    s_calls.propsGetPathData(props, &points, &forced);
    // A grid with fewer samples than its dimensions promise counts as no terrain. The product is
    // taken in 64 bits, since 65536 by 65536 would wrap to 0 in 32.
    if ((u64)dims.x * dims.y > grid.Count())
        dims.x = dims.y = 0;
    const float corner[2] = {rect[0], rect[3]};
    // Forced points are passed as an even count, so 5 points become 4 and the odd last one is
    // dropped.
    PathTraceOutlines(slopeSet, dims.x, dims.y, grid.Ptr(), corner, buildFlags & 1,
                      seedCount, seeds.Ptr(), forced.Count() & ~1u, (const float *)forced.Ptr(),
                      &input.segments);
    BOOL ok = PathBuildAddSeeds(seedCount, seeds.Ptr(), &input) &&
              PathBuildAddPoints(points.Count(), points.Ptr(), &input);
    // Popped before the result is tested, so the progress stack stays balanced when the build
    // fails.
    if (progress)
        MsProgressPop(progress);
    if (!ok) {
        LogMsg(LOG_TYPE_ERROR, "Failed to build path map for map index %d", 0);
        return FALSE;
    }
    if (progress)
        MsProgressPush(progress, 0.8f);
    unsigned mapsAt = out->Count();
    unsigned mapCount = 0;
    ok = PathBuildWriteMaps(input, propEntries, progress, out, &mapCount);
    if (progress)
        MsProgressPop(progress);
    if (!ok)
        return FALSE;
    // Only the maps and the obstacles enter the checksum; the seeds and prop indexes do not.
    checksum ^= PayloadCrc(*out, mapsAt);

    // 4. prop indexes
    if (propEntries > 0xFFFF)
        return FALSE;
    // The count is stored as a u16, hence the limit just above.
    PathWritePropIndexes(MAP_STAGE_BLOAT, propEntries, propIndexes, out);

    // 5. obstacles
    TArray<PathPlacement> placements;
    s_calls.zonesGetPlacements(zones, &placements);
    PathObstacleSet obstacles;
    if (!PathObstaclesBuild(rect, placements.Count(), placements.Ptr(), &obstacles))
        return FALSE;
    unsigned obstaclesAt = out->Count();
    PathWriteObstacles(MAP_STAGE_BLOAT, &obstacles, out);
    checksum ^= PayloadCrc(*out, obstaclesAt);

    // 6. checksum
    if (!r.Tag(PATH_TAG_CHECKSUM) || !r.Has(5))
        return FALSE;
    u32 stored = LoadU32Le(r.p);
    r.p += 5;
    // A difference does not fail the import. The server's value is written with this flag, which
    // PathBloat turns into outOfSync and PathIsValid reports.
    u8 mismatch = stored != checksum ? 1 : 0;
    PathWriteChecksum(MAP_STAGE_BLOAT, stored, mismatch, out);

    // 7. end
    if (!r.Tag(PATH_TAG_END))
        return FALSE;
    PathWriteEnd(MAP_STAGE_BLOAT, out);
    if (result) {
        result->checksum = checksum;
        result->stored = stored;
        result->mismatch = mismatch;
        result->mapCount = mapCount;
    }
    return TRUE;
}
