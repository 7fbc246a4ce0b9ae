// The sight element inside the map: bloated from the props of a stripped map, refused in the
// stripped framing a bloated map may still carry, and combined with the terrain by the map's
// line-of-sight query.
#include <gtest/gtest.h>

#include <string>

#include "Base/Os/ByteOrder.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapFile.h"
#include "Engine/Map/Sight/SightInt.h"
#include "Tests/Engine/Map/MapTestSupport.h"

using namespace maptest;

namespace {

// The prop's model 0x77 has one solid: a cube of half size 10, kind 8.
BOOL CubeSolids(const char16_t *name, TArray<u32> *flags, TArray<u32> *planeCounts,
                TArray<ModelPlane> *planes) {
    if (std::u16string(name) != ArchiveName(0x77))
        return FALSE;
    const ModelPlane cube[6] = {{1, 0, 0, -10}, {-1, 0, 0, -10}, {0, 1, 0, -10},
                                {0, -1, 0, -10}, {0, 0, 1, -10}, {0, 0, -1, -10}};
    flags->Add(8);
    planeCounts->Add(6);
    planes->AddN(cube, 6);
    return TRUE;
}
const SightModelCalls s_cubeCalls = {CubeSolids};

BOOL BoundExists(u32) {
    return TRUE;
}
HFile BoundOpen(const char16_t *, unsigned *) {
    return (HFile)(uintptr_t)1;
}
void BoundSummary(HFile, TArray<ModelPathRecord> *, TArray<ModelCylinderRecord> *bounds) {
    bounds->Add(ModelCylinderRecord{0, 40, 80, 0});
}
void BoundClose(HFile) {}
const PropsModelCalls s_boundCalls = {BoundExists, BoundOpen, BoundSummary, BoundClose};

std::string StrippedSight() {
    return Bytes({SIGHT_MAGIC, SIGHT_VERSION}) + "\xFF";
}

u32 SightId(unsigned stage) {
    return MapChunkId(MAP_CHUNK_SIGHT, MAP_CHUNK_TYPE_DATA, stage);
}

// The minimal stripped map with one prop of the model 0x77 at (100, -200, -5) and a sight chunk.
std::string MapWithOneProp() {
    std::string props = Bytes({PROPS_MAGIC}) + std::string("\x11\x00\x01\x00\x00\x00", 6);
    const float position[3] = {100, -200, -5};
    props.append((const char *)position, 12);
    props += std::string("\x00\x00\x00\x80\x00\x00", 6) + std::string("\x04\x00\x00\xff", 4);
    TArray<char16_t> names;
    std::u16string name = ArchiveName(0x77);
    names.AddN(name.c_str(), (unsigned)name.size() + 1);
    names.Add(0);
    TArray<u8> deps;
    MapPathWrite(names.Ptr(), &deps);
    return Edit(Fixture("Minimal.strip.map"),
                {{MapChunkId(MAP_CHUNK_PROPS, MAP_CHUNK_TYPE_DATA, MAP_STAGE_STRIP), props},
                 {MapChunkId(MAP_CHUNK_PROPS, MAP_CHUNK_TYPE_DEPS, MAP_STAGE_STRIP),
                  std::string((const char *)deps.Ptr(), deps.Count())},
                 {SightId(MAP_STAGE_STRIP), StrippedSight()}});
}

MapContext *Load(const std::string &image) {
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    return MapLoadData(MAP_TYPE_CLIENT, ArchiveName(kFileId).c_str(), 0, (u32)image.size(),
                       image.data(), &progress);
}

}  // namespace

TEST(SightMap, TheBloatBuildsTheTreeFromTheProps) {
    PropsSetModelCalls(&s_boundCalls);
    SightSetModelCalls(&s_cubeCalls);
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    std::string strip = MapWithOneProp();
    TArray<u8> out;
    BOOL ok = MapWriteStage(ArchiveName(kFileId).c_str(), (u32)strip.size(), strip.data(),
                            MAP_TYPE_CLIENT, MAP_STAGE_BLOAT, &progress, &out, nullptr, nullptr);
    PropsSetModelCalls(nullptr);
    SightSetModelCalls(nullptr);
    ASSERT_TRUE(ok);
    std::string image((const char *)out.Ptr(), out.Count());
    MapContext *map = Load(image);
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(SightGetPlacementCount(map->sight), 1u);
    // The prop's cube (scale code 0x80: 1.00390625) blocks a segment through it at its face.
    Coord3f from{100, -250, -5}, to{100, -150, -5};
    float fraction;
    EXPECT_TRUE(SightQueryLine(map->sight, &from, &to, 0, &fraction, 0));
    EXPECT_NEAR(fraction, (50 - 10 * 1.00390625f) / 100, 1e-5);
    MapFree(map);

    // A bloated map whose sight chunk a copying bloat left in the stripped framing is refused
    // (and so re-bloated by the map's opening).
    CTestLog log;
    EXPECT_EQ(Load(Edit(image, {{SightId(MAP_STAGE_BLOAT), StrippedSight()}})), nullptr);
    EXPECT_TRUE(Logged(log.Take(), "Sight: malformed chunk (record missing or cut short)"));
}

TEST(SightMap, LineOfSightTakesTheNearerOfSightAndTerrain) {
    ASSERT_TRUE(MapCreate(u"(null)", 0, nullptr, nullptr));
    MapContext *map = MapGetCurrent();
    // A plain cube beyond the ground (the default map's ground lies at -100: a segment from z
    // -1,000 to 1,000 meets it at 0.45) and, before it, a keyed cube whose one solid exists only
    // in state 1.
    std::string chunk = Bytes({SIGHT_MAGIC, SIGHT_VERSION});
    std::string nodes = Bytes({0, 0, 0, 2, 0, 1});
    std::string models = Bytes({1, 16, 1, 16 + 104});
    for (u32 flags : {8u, 8u | SIGHT_SOLID_STATE1}) {
        models += Bytes({flags, 6});
        const float planes[6][4] = {{1, 0, 0, -10}, {-1, 0, 0, -10}, {0, 1, 0, -10},
                                    {0, -1, 0, -10}, {0, 0, 1, -10}, {0, 0, -1, -10}};
        models.append((const char *)planes, sizeof planes);
    }
    std::string placements;
    const float zs[2] = {500, -500};
    for (u32 i = 0; i < 2; ++i) {
        const float rows[12] = {1, 0, 0, -10, 0, 1, 0, -20, 0, 0, 1, -zs[i]};
        placements += Bytes({8 * i});
        placements.append((const char *)rows, sizeof rows);
        placements += Bytes({i ? 42u : SIGHT_NO_KEY});
    }
    auto record = [](u8 tag, const std::string &body) {
        return std::string(1, (char)tag) + Bytes({(u32)body.size()}) + body;
    };
    chunk += record(0, nodes) + record(1, placements) + record(2, models) + record(255, "");
    float r[4];
    MapGetRect(r);
    const Rect2f rect{r[0], r[1], r[2], r[3]};
    SightState *sight = SightBloat(&rect, (u32)chunk.size(), chunk.data());
    ASSERT_NE(sight, nullptr);
    SightDestroy(map->sight);
    map->sight = sight;

    Coord3f from{10, 20, -1000}, to{10, 20, 1000};
    struct Case {
        u32 flags;
        BOOL enabled;
        float distance;  // 1: not blocked
    } cases[] = {
        {0x18, FALSE, 0.45f},           // the terrain before the far cube
        {0x08, FALSE, 1490.0f / 2000},  // the far cube alone
        {0x00, FALSE, 1490.0f / 2000},  // mask 0 is kind 8
        {0x18, TRUE, 490.0f / 2000},    // the keyed cube before the terrain
        {0x10, TRUE, 0.45f},            // no solid kind: the terrain alone
        {0x04, TRUE, 1.0f},             // neither
    };
    for (const Case &c : cases) {
        MapSetSightEnabled(42, c.enabled);
        float distance = -1;
        EXPECT_EQ(!!MapQueryLineOfSight(&from, &to, c.flags, &distance, 0), c.distance < 1)
            << c.flags << " " << c.enabled;
        EXPECT_NEAR(distance, c.distance, 1e-6) << c.flags << " " << c.enabled;
    }
    MapDestroy();
}
