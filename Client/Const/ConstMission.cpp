// Map records, campaigns, worlds and their world-map tiles, guild cape images and the download
// manifests.
#include "Client/Const/Const.h"
#include "Client/Const/ConstGetter.h"

#include "Client/Const/ConstMissionData.inc"

// Looks up fixed data by index: map records, world grids, cape images and download manifests. The
// tables come from the included data and are only read; the getters hand out pointers into them or
// plain numbers, and no setup call is needed. A bad world or manifest number stops at an
// assertion, while a bad cape index quietly falls back to entry 0. The asserts here tie table
// lengths to the shared counts, so a table that gains or loses a row fails to build.
static_assert(arrsize(s_missionClientData) == MISSIONS);
static_assert(arrsize(s_missionChapterData) == CHAPTERS);
static_assert(arrsize(s_worldData) == WORLDS);

// Worlds 7 and 8 repeat the grids of others and have no tiles of their own.
constexpr unsigned WORLDS_WITH_TILES = 7;
// Held back from the guild's emblem count only; the cape getters still resolve the full table.
constexpr unsigned CAPE_EMBLEMS_RESERVED = 2;
constexpr u32 MANIFEST_VERSION = 381636;

CONST_GET_RECORD(ConstMissionGetChapterData, MissionChapterData, index, s_missionChapterData)

CONST_GET_RECORD(ConstMissionGetClientData, MissionClientData, index, s_missionClientData)

const u32 *ConstMissionGetWorldMissions(unsigned index, unsigned *outCount) {
    ASSERT(index < arrsize(s_worldMissions));
    ASSERT(outCount);
    *outCount = s_worldMissions[index].count;
    return s_worldMissions[index].maps;
}

CONST_GET_RECORD(ConstWorldGet, WorldConst, index, s_worldData)

namespace {
struct TileCoord {
    u32 x;
    u32 y;
};
}  // namespace

// The three layers differ only in their grid fields and their list; the assertion texts name
// the layer's own fields.
#define WORLD_MAP_GET_FILE(cx, cy, table)                     \
    ASSERT(world < WORLDS);                                   \
    if (world >= WORLDS_WITH_TILES)                           \
        return nullptr;                                       \
    ASSERT(tile);                                             \
    const WorldConst &worldData = s_worldData[world];         \
    const TileCoord chunk = {tile[0], tile[1]};               \
    ASSERT(chunk.x < worldData.cx);                           \
    ASSERT(chunk.y < worldData.cy);                           \
    const WorldTileFiles &files = table[world];               \
    unsigned offset = worldData.cx * chunk.y + chunk.x;       \
    ASSERT(offset < files.count);                             \
    return files.files[offset]

// The lookup is row-major: with chunkCX 4, tile {2, 1} gives 4 * 1 + 2 = 6. Null means either a
// world without tiles, decided before tile is looked at, or a tile with no image, so callers must
// expect it for valid coordinates too.
const char16_t *ConstWorldMapGetChunkFile(unsigned world, const u32 tile[2]) {
    WORLD_MAP_GET_FILE(chunkCX, chunkCY, s_chunkFiles);
}

const char16_t *ConstWorldMapGetParchmentFile(unsigned world, const u32 tile[2]) {
    WORLD_MAP_GET_FILE(parchmentCX, parchmentCY, s_parchmentFiles);
}

// The satellite grid has its own width and height, so a tile position valid for chunks or
// parchment can fail the assertions here.
const char16_t *ConstWorldMapGetSatelliteFile(unsigned world, const u32 tile[2]) {
    WORLD_MAP_GET_FILE(satelliteCX, satelliteCY, s_satelliteFiles);
}

u32 ConstCapeGetEmblemFile(unsigned index) {
    return s_capeEmblem[index < arrsize(s_capeEmblem) ? index : 0];
}

unsigned ConstCapeGetEmblemCount() {
    return arrsize(s_capeEmblem);
}

const CapeBackground *ConstCapeGetBackground(unsigned index) {
    return &s_capeBackground[index < arrsize(s_capeBackground) ? index : 0];
}

unsigned ConstCapeGetBackgroundCount() {
    return arrsize(s_capeBackground);
}

u32 ConstCapeGetPatternFile(unsigned index) {
    return s_capePattern[index < arrsize(s_capePattern) ? index : 0];
}

unsigned ConstCapeGetPatternCount() {
    return arrsize(s_capePattern);
}

unsigned ConstGuildGetEmblemCount() {
    return arrsize(s_capeEmblem) - CAPE_EMBLEMS_RESERVED;
}

// outCount is written only for manifests 0 to 2; a different number ends in the assertion failure.
const u32 *ConstManifestGet(unsigned manifest, unsigned *outCount) {
    ASSERT(outCount);
    switch (manifest) {
        case 0:
            *outCount = arrsize(s_manifest0);
            return s_manifest0;
        case 1:
            *outCount = arrsize(s_manifest1);
            return s_manifest1;
        case 2:
            *outCount = arrsize(s_manifest2);
            return s_manifest2;
    }
    ErrAssertFailed("No valid case for switch variable 'manifest'", __FILE__, __LINE__);
}

u32 ConstManifestGetVersion() {
    return MANIFEST_VERSION;
}

u32 ConstGetProgramFileId() {
    return 0x1006;
}
