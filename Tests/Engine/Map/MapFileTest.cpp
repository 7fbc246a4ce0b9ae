/*
 * Checks how map images load, convert and open, from raw bytes up to an archive on disk. The first
 * tests load fixture images, whole or with single chunks swapped, and compare either the elements
 * built or the line logged on refusal. The parser tests feed hand-built byte strings to the
 * parameter, mission and name-list readers. The conversion tests turn a stripped image into a
 * bloated one and load the result again to prove that it is usable. The last group works through
 * an archive, where stream 0 holds the stripped map and stream 1 the bloated one, which an open
 * can rebuild from stream 0. The texture variant is global state, so tests that depend on it set
 * it first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "Base/Os/OsFile.h"
#include "Base/Rtl/Math.h"
#include "Engine/Model/Model.h"
#include "Engine/Map/MapFile.h"
#include "Engine/Map/MapWater.h"
#include "Engine/Map/MapLight.h"
#include "Engine/Map/Path/Path.h"
#include "Engine/Map/Zones/ZonesInt.h"
#include "Engine/Map/Terrain/TerrainRecord.h"
#include "Tests/Engine/Map/MapTestSupport.h"

using namespace maptest;

namespace {

// The name is more than a label: the parameter keys are masked with its hash, the refusals quote
// it, and it decides whether disk names are allowed in the dependency lists. A caller gets null on
// refusal and otherwise has to pass the map to MapFree.
MapContext *Load(const std::string &image, const char16_t *name) {
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    return MapLoadData(MAP_TYPE_CLIENT, name, 0, (u32)image.size(), image.data(), &progress);
}

// Uses the archive name that the expected log lines show as 0x004321, so refusals can be matched
// word for word.
MapContext *Load(const std::string &image) {
    return Load(image, ArchiveName(kFileId).c_str());
}

}  // namespace

TEST(MapFile, TheMinimalMapLoadsAndAbsentKindsAreCreatedEmpty) {
    CTestLog log;
    MapContext *map = Load(Fixture("Minimal.bloat.map"));
    ASSERT_NE(map, nullptr);
    // Taken before any other call on the map, so the lines checked below come from the load alone.
    std::vector<std::string> lines = log.Take();
    ASSERT_NE(map->light, nullptr);  // no Light chunk: an empty element
    EXPECT_EQ(map->light->lights.Count(), 0u);
    EXPECT_EQ(map->visData, nullptr);
    // The element's one tile name; the file is not there.
    EXPECT_TRUE(Logged(lines, "failed to load.Solid texture substituted."));
    ASSERT_NE(map->zones, nullptr);
    EXPECT_EQ(map->zones->list.terrain, map->terrain);
    ASSERT_NE(map->props, nullptr);
    EXPECT_EQ(PropsGetCount(map->props), 0u);
    // The rectangle runs from -3072 to 3072, so a side is 6144 units, or two chunks of 3072.
    EXPECT_EQ(map->params.rect[0], -3072.0f);
    EXPECT_EQ(map->params.rect[3], 3072.0f);
    EXPECT_EQ(map->params.flags, 0x03000020u);
    // The terrain is the element's and takes the map's flags (0x20: alternate material).
    ASSERT_NE(map->terrain, nullptr);
    // 64 tiles over 6144 units make a tile 96 units wide. The sample at {63, 63} is therefore the
    // last tile in range, which would show a wrong row stride or a short tile array.
    EXPECT_EQ(map->terrain->dims.x, 64u);
    Coord2u sample = {63, 63};
    EXPECT_EQ(TerrainGetTileAt(map->terrain, &sample), 4u);
    EXPECT_EQ(map->terrain->rect.y1, 3072.0f);
    EXPECT_EQ(map->terrain->texMgr.m_altMaterial, 1u);
    // Stored keys are masked with the file name's hash (map.py's StrHashI: 0x7aa2a21c).
    for (u32 i = 0; i < 4; ++i)
        EXPECT_EQ(map->params.key[i], (i + 1) ^ 0x7aa2a21cu);
    // The load switches this global as a side effect, and MapFree has to put it back to 0, as the
    // last line of the test checks.
    EXPECT_EQ(ModelGetTextureVariant(), 1u);

    const MapMission &mission = map->mission;
    ASSERT_EQ(mission.starts[0].Count(), 1u);
    EXPECT_EQ(mission.starts[0][0].x, 100.0f);
    EXPECT_EQ(mission.starts[0][0].y, -200.0f);
    // The angle is stored in small steps of pi / 127, so a stored 64 comes out as about 1.583
    // radians. On the same scale -127 is exactly minus pi, the value expected in the second row.
    EXPECT_FLOAT_EQ(mission.starts[0][0].angle, 64 * 3.1415927f / 127);
    EXPECT_EQ(mission.starts[0][0].value, 7u);
    ASSERT_EQ(mission.starts[1].Count(), 1u);
    EXPECT_FLOAT_EQ(mission.starts[1][0].angle, -3.1415927f);
    // Records of the third row are 8 bytes, against 13 in the other two, which leaves room for the
    // two coordinates only. The angle therefore has to read as 0 and not as left-over memory.
    ASSERT_EQ(mission.starts[2].Count(), 1u);
    EXPECT_EQ(mission.starts[2][0].x, 5.0f);
    EXPECT_EQ(mission.starts[2][0].angle, 0.0f);
    EXPECT_EQ(mission.eye.z, -7000.0f);

    MapFree(map);
    EXPECT_EQ(ModelGetTextureVariant(), 0u);
}

// Each case pairs an image with a part of the line that its refusal must log. Checking the line as
// well as the null result makes sure the image fails for the intended reason and not at some
// earlier check.
TEST(MapFile, HostileMapsAreRefusedWithTheirLine) {
    struct Case {
        const char *fixture;
        const char *line;
    } cases[] = {
        {"HostileNoHeader.map", "Map '0x004321' missing chunk 'Header Bloated Data'"},
        {"HostileHeaderVersion2.map", "Map incorrect header version (found 2, expected 3)"},
        {"HostileNoParams.map", "missing chunk 'Map Parameters Bloated Data'"},
        {"HostileParamsNaN.map", "invalid map rectangle"},
        {"HostileParamsInfinite.map", "invalid map rectangle"},
        {"HostileParamsOddSize.map", "invalid map rectangle (0, 0, 1000, 3072)"},
        {"HostileParamsTooLarge.map", "invalid map rectangle"},
        {"HostileParamsEmptyRect.map", "invalid map rectangle"},
        {"HostileParamsShort.map", "corrupt chunk 'Map Parameters Bloated Data'"},
        {"HostileParamsVersion.map", "corrupt chunk 'Map Parameters Bloated Data'"},
        {"HostileMissionMagic.map", "corrupt chunk 'Mission Bloated Data'"},
        {"HostileDepsLongName.map", "corrupt chunk 'Terrain Bloated Dependencies'"},
        {"HostileDepsEmptyName.map", "MapPath: Invalid filename ''"},
        {"HostileDepsSignature.map", "MapPath: Invalid signature (expected 29939830, found 1)"},
        {"HostileDepsShort.map", "MapPath: Invalid size"},
        {"HostileDepsDiskName.map", "MapPath: Invalid filename 'textures/grass.tex'"},
        {"HostileRiffType2.map", "Map '0x004321' is not a valid riff type"},
        {"HostileTruncated.map", "Map '0x004321' is truncated"},
        // A stripped record left in a bloated map by an earlier copy: refused, so it is re-bloated.
        {"HostilePropsStripped.map", "corrupt chunk 'Props Bloated Data'"},
    };
    for (const Case &c : cases) {
        // A new log for each case keeps the import, create and destroy counts below from mixing
        // with those of the case before.
        CTestLog log;
        EXPECT_EQ(Load(Fixture(c.fixture)), nullptr) << c.fixture;
        std::vector<std::string> lines = log.Take();
        EXPECT_TRUE(Logged(lines, c.line)) << c.fixture;
        // Elements loaded before the failure are destroyed (a terrain left over would be a leak).
        EXPECT_EQ(CountLogged(lines, "Import(") + CountLogged(lines, "Create()"),
                  CountLogged(lines, "Destroy()"))
            << c.fixture;
    }
    // Cut after its parameters, a map would load with the kinds it lost made up empty.
    std::string whole = Fixture("Minimal.bloat.map");
    // Three bytes are cut from the end, so the last chunk is incomplete while the ones before it
    // are whole. The loader has to notice this from the sizes, since nothing it has parsed up to
    // there is wrong.
    CTestLog log;
    EXPECT_EQ(Load(whole.substr(0, whole.size() - 3)), nullptr);
    EXPECT_TRUE(Logged(log.Take(), "is truncated"));
    // A map on disk keeps disk names in its lists.
    MapContext *map = Load(Fixture("HostileDepsDiskName.map"), u"maps/disk.map");
    // The same image is refused in the table above under an archive name, so only the name passed
    // to the load makes the difference here.
    EXPECT_NE(map, nullptr);
    if (map)
        MapFree(map);
}

TEST(MapFile, DependenciesWithoutDataReachTheLoaderWithNoData) {
    // The lengths are given explicitly because the bytes contain zeros, at which a plain C string
    // would end. After the signature and the version byte 1 come three 16-bit units, 0x0100,
    // 0x0100 and 0: one two-unit name with its terminator.
    std::string deps = Bytes({MAP_PATH_SIGNATURE}) + std::string("\x01", 1) +
                       std::string("\x00\x01\x00\x01\x00\x00", 6);
    // Only the dependency chunk of the water is added, with no data chunk beside it, so the loader
    // must be reached through the names alone.
    std::string image = Edit(Fixture("Minimal.bloat.map"),
                             {{MapChunkId(MAP_CHUNK_WATER, MAP_CHUNK_TYPE_DEPS, MAP_STAGE_BLOAT), deps}});
    CTestLog log;
    MapContext *map = Load(image);
    ASSERT_NE(map, nullptr);
    // The water's loader ran on no bytes (high-quality reflections) with the one name.
    EXPECT_TRUE(Logged(log.Take(), "Water: the noise layer names are not 32 names; generating them"));
    MapWaterTestInfo info;
    MapWaterGetInfoForTest(map->water, &info);
    EXPECT_EQ(info.reflectQuality, 1u);
    MapFree(map);
}

// The top byte of the flags acts as the version. Version 0 is raised to 1 and selects texture
// variant 0, version 2 stays as it is, and version 3 gains the bit 0x20; the last two end with
// variant 1.
TEST(MapFile, ParamsVersionsAndKeys) {
    const float rect[4] = {-3072, -3072, 3072, 3072};
    const u32 key[4] = {0x11111111, 0x22222222, 0x33333333, 0x44444444};
    struct Case {
        u32 flags;
        u32 expectFlags;
        unsigned variant;  // after the load
    } cases[] = {{0, 0x01000000, 0}, {0x03000000, 0x03000020, 1}, {0x02000000, 0x02000000, 1}};
    for (const Case &c : cases) {
        // Starting from 1 makes the 0 expected in the first case an effect of the load and not a
        // left-over from an earlier test.
        ModelSetTextureVariant(1);
        std::string chunk = Params(rect, c.flags, key);
        MapParams params;
        ASSERT_TRUE(MapParamsLoad(u"FILT", (u32)chunk.size(), chunk.data(), &params));
        EXPECT_EQ(params.flags, c.expectFlags);
        EXPECT_EQ(ModelGetTextureVariant(), c.variant) << c.flags;
        // "FILT", the bloat's name, against map.py's StrHashI.
        EXPECT_EQ(params.key[0], key[0] ^ 0x0db54f00u);
    }
    // The same chunk under two archive names gives two keys.
    std::string chunk = Params(rect, 0x03000000, key) + "extra bytes are ignored";
    MapParams a, b;
    ASSERT_TRUE(MapParamsLoad(ArchiveName(0x4321).c_str(), (u32)chunk.size(), chunk.data(), &a));
    ASSERT_TRUE(MapParamsLoad(ArchiveName(0x4322).c_str(), (u32)chunk.size(), chunk.data(), &b));
    // The mask depends on the name alone: 0x44444444 becomes 0x3ee6e658 under the first name and
    // 0x597284ac under the second. A map loaded under another name therefore gets other keys from
    // identical bytes.
    EXPECT_EQ(a.key[3], key[3] ^ 0x7aa2a21cu);
    EXPECT_EQ(b.key[3], key[3] ^ 0x1d36c0e8u);
    // One byte short of the 41.
    EXPECT_FALSE(MapParamsLoad(u"FILT", 40, chunk.data(), &a));
}

// The rectangle is laid out in chunks of 3072 with half of them, rounded down, on the negative
// side. Three chunks (9216) put one below zero and two above, giving -3072 to 6144; a single chunk
// has half of one, rounded to none, and starts at 0.
TEST(MapFile, EmptyMapRectangles) {
    struct Case {
        float w, h;
        float rect[4];
    } cases[] = {{6144, 6144, {-3072, -3072, 3072, 3072}},
                 {9216, 6144, {-3072, -3072, 6144, 3072}},
                 {3072, 3072, {0, 0, 3072, 3072}}};
    for (const Case &c : cases) {
        const float size[2] = {c.w, c.h};
        MapParams params;
        MapParamsCreate(size, &params);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(params.rect[i], c.rect[i]) << c.w << " x " << c.h << " [" << i << "]";
        EXPECT_EQ(params.flags, 0x03000020u);
    }
    const float odd[2] = {1000, 3072};
    MapParams params;
    // The size has to be a whole number of chunks, and 1000 is not, so the call asserts instead of
    // returning. EXPECT_DEATH runs it in a child process and matches a regular expression, which
    // is why the star is escaped.
    EXPECT_DEATH(MapParamsCreate(odd, &params), "chunkDims.x \\* CHUNK_DIMS == dims.x");
}

// A row is a 16-bit count followed by its records, of 13 bytes for types 0 and 1 and 8 bytes for
// type 2. When the count asks for more than is left, the row stays empty, the load still succeeds,
// and reading goes on right after the count.
TEST(MapFile, MissionRowsAreReadAndACountPastTheChunkLeavesItsRowEmpty) {
    // The fixed part is 29 bytes: the magic (4), a version byte (0x0a) and 24 zero bytes. The rows
    // start after it.
    std::string head = Bytes({MAP_MISSION_MAGIC}) + std::string("\x0a", 1) + std::string(24, '\0');
    struct Case {
        std::string tail;
        unsigned counts[3];
    } cases[] = {
        {"", {0, 0, 0}},                                                   // no rows at all
        // Type 0: 2 announced, 1 there; type 1 then reads its count from the record's bytes.
        {std::string("\x02\x00", 2) + std::string(13, '\0'), {0, 0, 0}},
        {std::string("\x01\x00", 2) + std::string(13, '\0') + std::string("\x00\x00\x01\x00", 4) +
             std::string(8, '\0'),
         {1, 0, 1}},
        {std::string("\x00\x00\x00\x00\x02\x00", 6) + std::string(8, '\0'), {0, 0, 0}},  // type 2 short
        // Type 1 short after a whole type 0.
        {std::string("\x01\x00", 2) + std::string(13, '\0') + std::string("\x05\x00", 2) +
             std::string(13, '\0'),
         {1, 0, 0}},
    };
    // In the last case type 1 announces 5 records, or 65 bytes, with 13 left. It stays empty, and
    // type 2 takes its count from the zero bytes that follow, so it is empty too.
    for (const Case &c : cases) {
        std::string chunk = head + c.tail;
        MapMission mission;
        ASSERT_TRUE(MapMissionLoad((u32)chunk.size(), chunk.data(), &mission));
        for (unsigned t = 0; t < 3; ++t)
            EXPECT_EQ(mission.starts[t].Count(), c.counts[t]) << t;
    }
    std::string bad = head;
    // Byte 4 is the version, right after the magic. Unlike a bad count, a wrong version or a chunk
    // shorter than the fixed part (20 of 29 bytes) refuses the whole mission.
    bad[4] = 9;
    MapMission mission;
    EXPECT_FALSE(MapMissionLoad((u32)bad.size(), bad.data(), &mission));
    EXPECT_FALSE(MapMissionLoad(20, head.data(), &mission));
}

TEST(MapPath, ListsRoundTripAndBadNamesAreRefused) {
    // 259 units is the longest name shown to pass, 260 with its terminator. The table below has
    // one of 260 units (520 bytes), which is refused.
    std::u16string longName(259, u'a');
    std::u16string list = std::u16string(u"first") + u'\0' + longName + u'\0' + u'\0';
    TArray<u8> out;
    MapPathWrite(list.data(), &out);
    TArray<char16_t> names;
    names.Add(u'x');  // reading appends
    ASSERT_TRUE(MapPathRead(out.Count(), out.Ptr(), &names));
    // The first element is the 'x' put there before the read, so it is skipped. The list handed to
    // the writer ends with an empty name, which the reader does not give back, so the last unit is
    // dropped from the comparison.
    EXPECT_EQ(std::u16string(names.Ptr() + 1, names.Count() - 1), list.substr(0, list.size() - 1));

    CTestLog log;
    struct Case {
        std::string bytes;
        const char *line;
    } cases[] = {
        {Bytes({MAP_PATH_SIGNATURE}), "MapPath: Invalid size"},
        {Bytes({0x12345678}) + "\x01", "MapPath: Invalid signature (expected 29939830, found 12345678)"},
        {Bytes({MAP_PATH_SIGNATURE}) + "\x02", "MapPath: Invalid version (found 2, expected 1)"},
        {Bytes({MAP_PATH_SIGNATURE}) + "\x01" + std::string(520, 'a') + std::string(2, '\0'),
         "MapPath: Invalid filename"},
    };
    for (const Case &c : cases) {
        // A refused list must add nothing, not even the names read before the bad one, because
        // callers append several lists to one array.
        unsigned before = names.Count();
        EXPECT_FALSE(MapPathRead((u32)c.bytes.size(), c.bytes.data(), &names)) << c.line;
        EXPECT_EQ(names.Count(), before);
        EXPECT_TRUE(Logged(log.Take(), c.line)) << c.line;
    }
    // The older signature is read as well.
    std::string old = Bytes({MAP_PATH_SIGNATURE_OLD}) + "\x01" + std::string("a\0\0\0", 4);
    // Emptied so that the count of 2 covers this read only: the letter and its terminator.
    names.SetCount(0);
    EXPECT_TRUE(MapPathRead((u32)old.size(), old.data(), &names));
    EXPECT_EQ(names.Count(), 2u);
}

// ---- converting to the Bloated stage ---------------------------------------------------------------

namespace {

// Lists the chunks of an image with the Python tool, one "id size" line for each, so the written
// layout is checked by a second implementation and not by the reader under test. If the tool
// cannot be started the list is empty, and the comparison in the caller fails.
std::vector<std::string> MapPyChunks(const std::string &image) {
    CTestDir dir;
    TestWriteFile(dir.File("out.map"), image);
    std::string command = "/usr/bin/python3 " VY_SOURCE_DIR "/Tools/content/map.py chunks " +
                          dir.File("out.map");
    std::vector<std::string> lines;
    FILE *pipe = popen(command.c_str(), "r");
    char line[256];
    // fgets keeps the newline, so strcspn measures the text up to it. A line of more than 255
    // characters would arrive as several entries.
    while (pipe && fgets(line, sizeof(line), pipe))
        lines.emplace_back(line, strcspn(line, "\n"));
    if (pipe)
        pclose(pipe);
    return lines;
}

// Converts to the bloated stage under the same archive name that Load uses, so the result can go
// straight back into Load. Without a translate function the names are written as they are.
BOOL WriteStage(const std::string &image, TArray<u8> *out, MapNameTranslateFn translate = nullptr) {
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    return MapWriteStage(ArchiveName(kFileId).c_str(), (u32)image.size(), image.data(),
                         MAP_TYPE_CLIENT, MAP_STAGE_BLOAT, &progress, out, translate, nullptr);
}

}  // namespace

TEST(MapWriteStage, StrippedBecomesBloatedInListOrder) {
    TArray<u8> out;
    ASSERT_TRUE(WriteStage(Fixture("Minimal.strip.map"), &out));
    std::string image((const char *)out.Ptr(), out.Count());
    // Stand-in kinds copy their chunks, the terrain expands, the path is built from it; the
    // dependency list follows its data chunk.
    std::vector<std::string> expected = {"20000000 8",  "2000000c 41", "20000004 51",
                                         "20000002 " + std::to_string(TestReadFile(TestDataPath("Terrain/flat2.bloat")).size()),
                                         "21000002 11", "20000007 69", "20000008 600"};
    // The order is part of the check. The terrain's size comes from its reference file, so it
    // follows that file if it changes. Its name list is 11 bytes: signature 4, version 1 and three
    // 16-bit units. The 69 bytes match a mission with one record in each row: 29 + (2 + 13) + (2 +
    // 13) + (2 + 8).
    EXPECT_EQ(MapPyChunks(image), expected);
    // The result loads, and the path build agrees with the checksum the map stores.
    MapContext *map = Load(image);
    ASSERT_NE(map, nullptr);
    ASSERT_NE(map->path, nullptr);
    EXPECT_EQ(map->path->staticData->map.Count(), 1u);
    EXPECT_TRUE(PathIsValid(map->path));
    MapFree(map);
}

TEST(MapWriteStage, FailuresWriteNothing) {
    std::string strip = Fixture("Minimal.strip.map");
    // Ids carry the stage as well as the kind, so edits to a stripped image need the stripped ids;
    // the bloated ones would not touch its chunks.
    auto id = [](unsigned kind) { return MapChunkId(kind, MAP_CHUNK_TYPE_DATA, MAP_STAGE_STRIP); };
    struct Case {
        std::string image;
        const char *line;
    } cases[] = {
        {Edit(strip, {{id(MAP_CHUNK_PARAMS), ""}}), "missing chunk 'Map Parameters Stripped Data'"},
        {Edit(strip, {{id(MAP_CHUNK_HEADER), ""}}), "missing chunk 'Header Stripped Data'"},
        // The path is built from the terrain and props imported before it.
        {Edit(strip, {{id(MAP_CHUNK_TERRAIN), ""},
                      {MapChunkId(MAP_CHUNK_TERRAIN, MAP_CHUNK_TYPE_DEPS, MAP_STAGE_STRIP), ""}}),
         "corrupt chunk 'Path Stripped Data'"},
        {strip.substr(0, 3), "is not a valid riff type"},
    };
    // An edit with an empty body takes the chunk out, which is how the missing-chunk lines are
    // provoked. The output must stay empty even when the failure comes late, as with the path, so
    // that a caller cannot store half a map.
    for (const Case &c : cases) {
        CTestLog log;
        TArray<u8> out;
        EXPECT_FALSE(WriteStage(c.image, &out)) << c.line;
        EXPECT_EQ(out.Count(), 0u) << c.line;
        EXPECT_TRUE(Logged(log.Take(), c.line)) << c.line;
    }
}

namespace {

// Model files that exist with one kind-0 bound of radius 40 and no collision points.
BOOL BoundExists(u32) {
    return TRUE;
}
// The handle is only a non-null marker with no object behind it. That works because the summary
// ignores it and the close does nothing.
HFile BoundOpen(const char16_t *, unsigned *) {
    return (HFile)(uintptr_t)1;
}
void BoundSummary(HFile, TArray<ModelPathRecord> *, TArray<ModelCylinderRecord> *bounds) {
    bounds->Add(ModelCylinderRecord{0, 40, 80, 0});
}
void BoundClose(HFile) {}
// Static, because the props code is handed the address of this table and not a copy made by the
// test.
const PropsModelCalls s_boundCalls = {BoundExists, BoundOpen, BoundSummary, BoundClose};

// The minimal stripped map with one prop of the model 0x77 in its props chunk.
std::string MapWithOneProp() {
    // Explicit lengths again keep the zero bytes. The chunk comes to 32 bytes: 4 + 6, then 12 for
    // the three position floats, then 6 + 4.
    std::string props = Bytes({PROPS_MAGIC}) + std::string("\x11\x00\x01\x00\x00\x00", 6);
    const float position[3] = {100, -200, -5};
    props.append((const char *)position, 12);
    props += std::string("\x00\x00\x00\x80\x00\x00", 6) + std::string("\x04\x00\x00\xff", 4);
    TArray<char16_t> names;
    std::u16string name = ArchiveName(0x77);
    // The extra unit takes the name's terminator along. The zero added after it is the empty name
    // that ends the list for MapPathWrite.
    names.AddN(name.c_str(), (unsigned)name.size() + 1);
    names.Add(0);
    TArray<u8> deps;
    MapPathWrite(names.Ptr(), &deps);
    return Edit(Fixture("Minimal.strip.map"),
                {{MapChunkId(MAP_CHUNK_PROPS, MAP_CHUNK_TYPE_DATA, MAP_STAGE_STRIP), props},
                 {MapChunkId(MAP_CHUNK_PROPS, MAP_CHUNK_TYPE_DEPS, MAP_STAGE_STRIP),
                  std::string((const char *)deps.Ptr(), deps.Count())}});
}

}  // namespace

TEST(MapWriteStage, PropsAreBloatedFromTheirModelsAndLoad) {
    std::string strip = MapWithOneProp();
    PropsSetModelCalls(&s_boundCalls);
    TArray<u8> out;
    BOOL ok = WriteStage(strip, &out);
    PropsSetModelCalls(nullptr);
    ASSERT_TRUE(ok);
    MapContext *map = Load(std::string((const char *)out.Ptr(), out.Count()));
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(PropsGetCount(map->props), 1u);
    PropsPropInfo info;
    ASSERT_TRUE(PropsGetPropInfo(map->props, 0, &info));
    EXPECT_EQ(info.position[0], 100.0f);
    // The bound's radius is widened by 1/256 on the way: 40 x 1.00390625 = 40.15625.
    EXPECT_NEAR(info.radius, 40 * 1.00390625f, 1e-4f);
    EXPECT_EQ(std::u16string(info.fileName), ArchiveName(0x77));
    MapFree(map);

    // Without the model in the archive the bloat fails with its line.
    CTestLog log;
    TArray<u8> none;
    EXPECT_FALSE(WriteStage(strip, &none));
    std::vector<std::string> lines = log.Take();
    EXPECT_TRUE(Logged(lines, "Prop FileExists: 00000077"));
    EXPECT_TRUE(Logged(lines, "corrupt chunk 'Props Stripped Data'"));
}

TEST(MapWriteStage, AMapWithoutZonesStillBloatsItsTerrain) {
    // Absent zones: the terrain's bloat registers with an empty zones element.
    std::string strip = Fixture("Minimal.strip.map");
    // An edit with no changes must give back an image of the same size.
    ASSERT_EQ(Edit(strip, {}).size(), strip.size());
    CTestLog log;
    TArray<u8> out;
    EXPECT_TRUE(WriteStage(strip, &out));
    std::vector<std::string> lines = log.Take();
    // The terrain's bloat asserts that the zones element exists.
    EXPECT_FALSE(Logged(lines, "Zones:"));
    EXPECT_FALSE(Logged(lines, "Terrain: Failed"));
    // The bloat's terrain loads no texture.
    EXPECT_FALSE(Logged(lines, "Terrain texture '"));
    EXPECT_FALSE(Logged(lines, "Bloating terrain texture"));
}

TEST(MapWriteStage, NamesPassThroughTheTranslation) {
    // Shifts the first unit by one so that a translated name can be told from the original. It
    // copies two units because an archive name has just two before its terminator. Having no
    // captures, the lambda converts to the plain function pointer the writer takes.
    auto translate = [](const char16_t *name, char16_t buffer[260], void *) -> const char16_t * {
        buffer[0] = name[0] + 1;
        buffer[1] = name[1];
        buffer[2] = 0;
        return buffer;
    };
    TArray<u8> out;
    ASSERT_TRUE(WriteStage(Fixture("Minimal.strip.map"), &out, translate));
    HRiff riff = RiffOpen(0, out.Count(), out.Ptr());
    ASSERT_NE(riff, nullptr);
    u32 depsId = MapChunkId(MAP_CHUNK_TERRAIN, MAP_CHUNK_TYPE_DEPS, MAP_STAGE_BLOAT);
    unsigned bytes;
    const void *data = RiffChunkRead(riff, depsId, &bytes);
    ASSERT_NE(data, nullptr);
    TArray<char16_t> names;
    ASSERT_TRUE(MapPathRead(bytes, data, &names));
    // MapPathRead has already put the names in the test's own array, so the chunk can be released
    // and the riff closed before they are compared.
    RiffChunkRelease(riff, depsId);
    HandleClose(riff);
    std::u16string original = ArchiveName(0x1234);
    ASSERT_EQ(names.Count(), 3u);
    EXPECT_EQ(names[0], original[0] + 1);
    EXPECT_EQ(names[1], original[1]);
}

// ---- opening with one re-bloat ---------------------------------------------------------------------

namespace {

// Gives each test a new archive in its own directory and makes it the default one, which the null
// archive argument in Store and ReadStream then refers to.
class MapOpenTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_archive = FileOpenArchive(TestU16(m_dir.File("local.dat")).c_str(),
                                    FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        FileSetDefaultArchive(m_archive);
    }
    void TearDown() override {
        // Done here and not in the test that installs the failure, so it also happens when an
        // assertion ends that test early. It comes first because closing the archive should not
        // run into the simulated failure.
        OsSetFsFailProcForTest(nullptr);
        HandleClose(m_archive);
    }
    // The ASSERT needs a function returning void and ends only this helper, not the test that
    // called it.
    static void Store(u32 fileId, unsigned stream, const std::string &bytes) {
        HFile file = FileOpenArchiveStream(nullptr, fileId, stream, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(file, nullptr);
        FileWrite(file, bytes.data(), (unsigned)bytes.size());
        HandleClose(file);
    }
    // A stream that cannot be opened reads as an empty string, which is how a test can tell that
    // nothing was stored. The bytes are copied before the file's data is released.
    static std::string ReadStream(u32 fileId, unsigned stream) {
        HFile file = FileOpenArchiveStream(nullptr, fileId, stream, FILE_OPEN_READ, nullptr);
        if (!file)
            return "";
        unsigned bytes = 0;
        const void *data = FileRead(file, &bytes);
        std::string out((const char *)data, bytes);
        FileReleaseData(file, data);
        HandleClose(file);
        return out;
    }
    static MapContext *Open(const char16_t *name) {
        MsProgress progress;
        MsProgressInit(&progress, nullptr, nullptr);
        return MapOpen(name, MAP_TYPE_CLIENT, 0, nullptr, &progress);
    }
    CTestDir m_dir;
    HArchive m_archive = nullptr;
};

}  // namespace

TEST_F(MapOpenTest, ADamagedOrMissingBloatedStreamHealsExactlyOnce) {
    const char *kRebloat = "Map file '0x004321' failed to load.  Attempting to re-bloat.";
    Store(kFileId, 0, Fixture("Minimal.strip.map"));
    // The cases build on each other, so their order matters. The first finds no stream 1 and
    // rebuilds it, the second must load that stored result without another attempt, and the third
    // overwrites it with rubbish to force one more.
    struct Case {
        const char *what;
        std::string stream1;  // "" leaves it as it is
        unsigned rebloats;
    } cases[] = {{"missing", "", 1}, {"healed", "", 0}, {"damaged", "ffwm\x03garbage", 1}};
    for (const Case &c : cases) {
        if (!c.stream1.empty())
            Store(kFileId, 1, c.stream1);
        CTestLog log;
        MapContext *map = Open(ArchiveName(kFileId).c_str());
        ASSERT_NE(map, nullptr) << c.what;
        EXPECT_EQ(CountLogged(log.Take(), kRebloat), c.rebloats) << c.what;
        MapFree(map);
    }
    EXPECT_EQ(MapPyChunks(ReadStream(kFileId, 1)).size(), 7u);

    // A stream 0 that cannot be bloated: one attempt, then the failure.
    Store(kFileId + 1, 0, Fixture("HostileNoHeader.map"));
    // The checks from here on use the next two file ids, so the healed streams of the first map
    // cannot help them to load.
    CTestLog log;
    EXPECT_EQ(Open(ArchiveName(kFileId + 1).c_str()), nullptr);
    std::vector<std::string> lines = log.Take();
    EXPECT_EQ(CountLogged(lines, "Attempting to re-bloat."), 1u);
    EXPECT_TRUE(Logged(lines, "Map '0x004322' failed to load"));
    // Nothing to re-bloat from.
    EXPECT_EQ(Open(ArchiveName(kFileId + 2).c_str()), nullptr);
    EXPECT_TRUE(Logged(log.Take(), "Map '0x004323' has no stream to re-bloat"));
}

TEST_F(MapOpenTest, DiskFilesAreNeverRebloatedAndNullTouchesNoFile) {
    TestWriteFile(m_dir.File("broken.map"), "ffwm\x03");
    CTestLog log;
    EXPECT_EQ(Open(TestU16(m_dir.File("broken.map")).c_str()), nullptr);
    std::vector<std::string> lines = log.Take();
    EXPECT_FALSE(Logged(lines, "re-bloat"));
    EXPECT_TRUE(Logged(lines, "broken.map' failed to load"));

    // From here each file operation that goes through the hook fails with EIO, so a map that still
    // loads cannot have needed one. The name "(null)" yields a made-up map of two by two chunks,
    // hence the width of 6144, with one start in the first row.
    OsSetFsFailProcForTest([](OsFsOp, const char *) { return EIO; });
    MapContext *map = Open(u"(null)");
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->params.rect[2] - map->params.rect[0], 6144.0f);
    EXPECT_EQ(map->mission.starts[0].Count(), 1u);
    MapFree(map);
}

// A size of 0 is refused even though the data pointer is valid. The full image then goes through
// the same conversion as an open, but stream 0 must stay absent, since only the bloated form is
// stored.
TEST_F(MapOpenTest, DownloadEntriesStoreStreamOneOnly) {
    std::string strip = Fixture("Minimal.strip.map");
    CTestLog log;
    EXPECT_FALSE(MapBloatFile(kFileId, 0, strip.data(), nullptr, nullptr, nullptr));
    EXPECT_TRUE(Logged(log.Take(), "nothing to bloat"));
    ASSERT_TRUE(MapBloatFile(kFileId, (u32)strip.size(), strip.data(), nullptr, nullptr, nullptr));
    EXPECT_EQ(ReadStream(kFileId, 0), "");
    EXPECT_EQ(MapPyChunks(ReadStream(kFileId, 1)).size(), 7u);
}

TEST(MapWriteStage, TheBloatLeavesTheTextureVariantAlone) {
    // The bloat runs in the download layer's context: a version 0 map must not switch the
    // interactive context's texture set.
    const float rect[4] = {-3072, -3072, 3072, 3072};
    const u32 key[4] = {};
    std::string image = Edit(Fixture("Minimal.strip.map"),
                             {{MapChunkId(MAP_CHUNK_PARAMS, MAP_CHUNK_TYPE_DATA, MAP_STAGE_STRIP),
                               Params(rect, 0, key)}});
    // Set to 1 so that a switch to the old set, which a version 0 map causes on loading, would be
    // visible after the conversion.
    ModelSetTextureVariant(1);
    TArray<u8> out;
    EXPECT_TRUE(WriteStage(image, &out));
    EXPECT_EQ(ModelGetTextureVariant(), 1u);
    // Loading the result selects the old set.
    MapContext *map = Load(std::string((const char *)out.Ptr(), out.Count()));
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(ModelGetTextureVariant(), 0u);
    EXPECT_EQ(map->params.flags, 0x01000000u);
    MapFree(map);
}
