// The zones element inside a map: bloated by the map's writer, loaded and linked by the map.
#include <gtest/gtest.h>

#include <bit>
#include <string>

#include "Engine/Map/MapFile.h"
#include "Engine/Map/Zones/ZonesInt.h"
#include "Tests/Engine/Map/MapTestSupport.h"
#include "Tests/TestSupport.h"

using namespace maptest;

namespace {

// The explicit length keeps zero bytes: U32(0) yields four of them, where a plain C string would
// end at the first.
std::string U32(u32 v) {
    return std::string((const char *)&v, 4);
}
std::string F32(float v) {
    return U32(std::bit_cast<u32>(v));
}

// One zone without definition over the square (-100, -100) - (484, 484), altitude code 32,768.
std::string StrippedZones(u8 version = 10) {
    std::string s = U32(ZONES_MAGIC) + std::string(1, (char)version);
    s += std::string("\x01", 1) + U32(0);
    s += std::string("\x02", 1) + U32(1) + std::string(1, 0);
    // The three packed bytes are the seed 5 and then 0x8000, low byte first, which the load test
    // reads back as seed 5 and altitude 0. The 4 counts the points that follow.
    s += std::string("\x03", 1) + U32(1) + U32(0) + std::string("\x05\x00\x80", 3) + U32(4);
    // x, y pairs, clockwise with y up; the opposite order would turn the zone inside out.
    const float v[] = {-100, -100, -100, 484, 484, 484, 484, -100};
    for (float f : v)
        s += F32(f);
    return s + std::string("\xFF", 1) + U32(0);
}

// Runs only the bloat stage over an in-memory image; the result lands in out and the return value
// tells whether the stage succeeded.
BOOL WriteStage(const std::string &image, TArray<u8> *out) {
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    return MapWriteStage(ArchiveName(kFileId).c_str(), (u32)image.size(), image.data(),
                         MAP_TYPE_CLIENT, MAP_STAGE_BLOAT, &progress, out, nullptr, nullptr);
}

std::string WithZones(const std::string &zones) {
    return Edit(Fixture("Minimal.strip.map"),
                {{MapChunkId(MAP_CHUNK_ZONES, MAP_CHUNK_TYPE_DATA, MAP_STAGE_STRIP), zones}});
}

}  // namespace

TEST(ZonesMap, TheWriterBloatsTheZonesAndTheMapLoadsThem) {
    TArray<u8> out;
    ASSERT_TRUE(WriteStage(WithZones(StrippedZones()), &out));
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    MapContext *map = MapLoadData(MAP_TYPE_CLIENT, ArchiveName(kFileId).c_str(), 0, out.Count(),
                                  out.Ptr(), &progress);
    // The fatal checks come first because the lines below follow these pointers.
    ASSERT_NE(map, nullptr);
    ASSERT_NE(map->zones, nullptr);
    const ZoneList &list = map->zones->list;
    ASSERT_EQ(list.zones.Count(), 1u);
    EXPECT_EQ(list.zones[0]->altitude, 0.0f);
    EXPECT_EQ(list.zones[0]->seed, 5u);
    EXPECT_EQ(list.zones[0]->def, nullptr);
    ASSERT_EQ(list.maskBytes.Count(), 4u);
    // Two bits a cell, four cells a row: 0x7D is 01 11 11 01, so the second row is partial, full,
    // full, partial.
    EXPECT_EQ(list.maskBytes[1], 0x7D);
    EXPECT_EQ(list.terrain, map->terrain);
    EXPECT_TRUE(map->zones->map.windows);
    MapFree(map);
}

TEST(ZonesMap, AZonesChunkTheBloatRefusesFailsAsCorrupt) {
    CTestLog log;
    TArray<u8> out;
    // The same zones pass with version 10 above, so the version byte alone causes the refusal.
    EXPECT_FALSE(WriteStage(WithZones(StrippedZones(11)), &out));
    EXPECT_TRUE(Logged(log.Take(), "corrupt chunk 'Zones Stripped Data'"));
}
