// The placement grid: ring-buffer windows against freshly populated ones, the recentring rules,
// visibility collection, the render's culling and the fades.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <tuple>
#include <vector>

#include "Engine/Map/Services/MapProcs.h"
#include "Engine/Model/Model.h"
#include "Tests/Engine/Gr/GrGeosetFixture.h"
#include "Tests/Engine/Map/Zones/ZonesWorld.h"

namespace ZonesGridTestNs {

using namespace zonestest;

namespace {

using Item = std::tuple<float, float, float, unsigned, unsigned, float, float>;

// What a window holds, cell by cell: every prop's position, model choice, kind, scale and yaw.
std::vector<std::vector<Item>> Contents(ZonesElement *zones, unsigned level) {
    // Cells are read through ZoneMapGetSlot in window order, row by row, so two grids compare
    // equal whatever their ring offsets are.
    const ZoneMapLevel &lv = zones->map.levels[level];
    std::vector<std::vector<Item>> cells;
    for (int j = lv.window[1]; j < lv.window[3]; ++j)
        for (int i = lv.window[0]; i < lv.window[2]; ++i) {
            unsigned n, mask;
            ZoneProp *props = ZoneMapGetSlot(zones, level, i, j, &n, &mask);
            std::vector<Item> items;
            for (unsigned k = 0; k < n; ++k)
                items.emplace_back(props[k].position.x, props[k].position.y, props[k].position.z,
                                   props[k].modelIndex, props[k].kind, props[k].scale,
                                   props[k].forward.x);
            // Empty cells are kept as well, so that an index stands for the same cell in both
            // results.
            cells.push_back(items);
        }
    return cells;
}

std::vector<LayerDesc> AllLevels() {
    // One layer for each level, by spacing: 100, 50, 25, 12 and 3 give levels 4, 3, 2, 1 and 0.
    return {LayerDesc{.spacing = 100, .clearance = 120, .density = 0.6f, .scale = 0.3f, .models = {u"tree.mdl"}},
            LayerDesc{.spacing = 50, .clearance = 60, .density = 0.7f, .models = {u"rock.mdl"}},
            LayerDesc{.spacing = 25, .clearance = 30, .pattern = ZONE_PATTERN_NOISE_MIX, .models = {u"bush.mdl"}},
            LayerDesc{.spacing = 12, .clearance = 14, .density = 0.8f, .models = {u"fern.mdl", u"reed.mdl"}},
            LayerDesc{.spacing = 3, .density = 0.9f, .models = {u"grass.mdl"}}};
}

Coord3f Eye(int tx, int ty) {
    // The middle of a 96-unit tile, well away from the edges where rounding could pick the
    // neighbour: tile 60 gives 5,808.
    return {96.0f * (float)tx + 48.0f, 96.0f * (float)ty + 48.0f, -300};
}

// Every visibility bit set, for both types and all levels.
struct AllVisible {
    static const u32 *Level(unsigned, unsigned level, const u32 **end) {
        // The rows are filled on first use and then kept, so the returned pointers outlive the
        // call. Level 0 needs 13 words per row for its 400 bits.
        static std::vector<u32> rows[5];
        if (rows[level].empty())
            rows[level].assign((size_t)(400 >> level) * (((400 >> level) + 31) / 32), ~0u);
        if (end)
            *end = rows[level].data() + rows[level].size();
        return rows[level].data();
    }
    AllVisible() {
        MsMapProcs procs{};
        procs.visGetLevel = Level;
        MsSetMapProcs(&procs);
    }
    // Removes the procedure so that later tests do not see this one's visibility.
    ~AllVisible() { MsSetMapProcs(nullptr); }
};

class ZonesGridTest : public GrGeometryTest {};

}  // namespace

TEST_F(ZonesGridTest, RingWindowsHoldWhatFreshWindowsHold) {
    const Coord3f target = {0, 0, 0};
    // Two worlds with the same flat ground and the same zone: one is moved 500 times, the other is
    // updated once at the final position.
    ZonesWorld moved([](double, double) { return -100.0; }, 4);
    ZonesWorld fresh([](double, double) { return -100.0; }, 4);
    for (ZonesWorld *w : {&moved, &fresh}) {
        w->Def(1, AllLevels());
        w->Zone(1, {{1000, 1000}, {1000, 11000}, {11000, 11000}, {11000, 1000}}, 17);
    }
    std::mt19937 rng(84);
    // One move in ten jumps to a random tile from -10 to 140, which also leaves the zone, and the
    // others shift by up to 6 tiles. This mixes partial refills of the ring with full ones.
    std::uniform_int_distribution<int> step(-6, 6), jump(-10, 140), kind(0, 9);
    int tx = 60, ty = 60;
    const Coord3f home = Eye(tx, ty);
    ZonesUpdate(moved.zones, &home, &target);
    std::vector<std::vector<Item>> start[ZONE_LEVEL_COUNT];
    for (unsigned level = 0; level < ZONE_LEVEL_COUNT; ++level)
        start[level] = Contents(moved.zones, level);
    const int homeX = tx, homeY = ty;
    for (int move = 0; move < 500; ++move) {
        if (kind(rng) == 0) {
            tx = jump(rng);
            ty = jump(rng);
        } else {
            tx += step(rng);
            ty += step(rng);
        }
        Coord3f eye = Eye(tx, ty);
        ZonesUpdate(moved.zones, &eye, &target);
    }
    Coord3f eye = Eye(tx, ty);
    ZonesUpdate(fresh.zones, &eye, &target);
    for (unsigned level = 0; level < ZONE_LEVEL_COUNT; ++level) {
        const ZoneMapLevel &a = moved.zones->map.levels[level], &b = fresh.zones->map.levels[level];
        // The windows must match first, as otherwise the contents of different cells would be
        // compared.
        ASSERT_TRUE(std::equal(a.window, a.window + 4, b.window)) << level;
        EXPECT_EQ(Contents(moved.zones, level), Contents(fresh.zones, level)) << level;
    }
    // Back where it started: the same placements again.
    eye = Eye(homeX, homeY);
    ZonesUpdate(moved.zones, &eye, &target);
    unsigned total = 0;
    for (unsigned level = 0; level < ZONE_LEVEL_COUNT; ++level) {
        // Placements must depend on the cell and not on the path that led to it, so the snapshot
        // taken before the moves has to return exactly.
        EXPECT_EQ(Contents(moved.zones, level), start[level]) << level;
        for (const auto &cell : start[level])
            total += (unsigned)cell.size();
    }
    // Guards against comparing empty windows.
    EXPECT_GT(total, 1000u);
}

TEST_F(ZonesGridTest, RecentringRules) {
    // Level 0's window [x0, x1) after the eye moves between tiles (the map spans tiles -64..63).
    struct Case {
        int from, to;
        int x0;
    } cases[] = {
        {0, 1, -24},    // one tile within the 4-tile block: no move
        {0, 4, -20},    // the next block: 4 cells
        {0, -1, -24},   // tile -1 after a small move: centre 0 (truncation)
        {40, -1, -28},  // after a jump of more than 32 tiles: centre -4
        {30, -2, -24},  // a move of 32 tiles is not a jump: centre 0
        {31, -2, -28},  // 33 tiles: a jump, centre -4
    };
    const Coord3f target = {0, 0, 0};
    for (const Case &c : cases) {
        // Each case gets its own world, because the rule depends on the distance from the previous
        // centre and an earlier case would change that.
        ZonesWorld w([](double, double) { return -100.0; }, 4, -6144, 6144);
        Coord3f eye = Eye(c.from, 0);
        ZonesUpdate(w.zones, &eye, &target);
        eye = Eye(c.to, 0);
        ZonesUpdate(w.zones, &eye, &target);
        EXPECT_EQ(w.zones->map.levels[0].window[0], c.x0) << c.from << " -> " << c.to;
        EXPECT_EQ(w.zones->map.levels[0].window[2] - w.zones->map.levels[0].window[0], 48);
        // Level 1 follows the tile's own cell.
        EXPECT_EQ(w.zones->map.levels[1].window[0], (c.to >> 1) - 24) << c.from << " -> " << c.to;
    }
}

TEST_F(ZonesGridTest, VisiblePlacementsAndClustersAreCollected) {
    AllVisible visible;
    ZonesWorld w;
    w.Def(1, AllLevels());
    w.Everywhere(1, 5);
    const Coord3f eye = {3000, 3000, -300}, target = {3100, 3000, 0};
    ZonesUpdate(w.zones, &eye, &target);
    unsigned held = 0;
    // Level 0 is left out because its items are drawn as clusters and do not appear in the
    // placement lists.
    for (unsigned level = 1; level < ZONE_LEVEL_COUNT; ++level)
        for (const auto &cell : Contents(w.zones, level))
            held += (unsigned)cell.size();
    EXPECT_GT(held, 100u);
    // With all bits set for both types, each list must hold every placement of levels 1 to 4.
    EXPECT_EQ(w.zones->map.placements[0].Count(), held);
    EXPECT_EQ(w.zones->map.placements[1].Count(), held);
    TArray<HGrModel> models;
    ZonesRender(w.zones, 1, 0.02f, 1, 1, &models);
    ZonesRender(w.zones, 0, 0.02f, 1, 1, &models);
    // ZonesGetPlacements leaves the windows as they were and asks for an update before a render.
    std::vector<std::vector<Item>> before = Contents(w.zones, 2);
    TArray<ZonePlacement> all;
    ZonesGetPlacements(w.zones, 1, FALSE, &all);
    EXPECT_TRUE(w.zones->m_propsInvalid);
    EXPECT_EQ(Contents(w.zones, 2), before);
    // The eye has not moved, yet the update must collect the placements again and clear the flag.
    ZonesUpdate(w.zones, &eye, &target);
    EXPECT_FALSE(w.zones->m_propsInvalid);
    EXPECT_EQ(w.zones->map.placements[0].Count(), held);
}

TEST_F(ZonesGridTest, PassZeroCullsAtTheRadiusExclusively) {
    AllVisible visible;
    ZonesWorld w;
    const Coord3f eye = {3000, 3000, -300}, target = {3100, 3000, 0};
    ZonesUpdate(w.zones, &eye, &target);
    ZoneLayer layer{};
    layer.level = 1;
    layer.fadeDistance = 1000;
    const float r = w.zones->map.levels[1].cullRadius;
    // The radius is a whole number that floats hold exactly, so the first prop lies precisely at
    // the limit and the second one unit inside it.
    ASSERT_EQ(r, 4416.0f);  // level 1 at detail 1
    ZoneProp at{}, inside{};
    for (ZoneProp *p : {&at, &inside}) {
        p->mipLevel = 1;
        p->layer = &layer;
        // A stamp other than the frame number 7 used below, so a change shows that the render
        // reached the prop.
        p->frameStamp = 0xFFFFFFFF;
    }
    at.position = {3000 + r, 3000, 0};
    // The eye is 300 units off in z, which makes the full distance about 4,425, beyond the radius.
    // The prop is still expected to be drawn, so the cull has to measure horizontally.
    inside.position = {3000 + r - 1, 3000, 0};
    TArray<HGrModel> models;
    for (unsigned pass = 0; pass < 2; ++pass) {
        // Replaces what the update collected, leaving just the two props in each list.
        w.zones->map.placements[pass].SetCount(0);
        w.zones->map.placements[pass].Add(&at);
        w.zones->map.placements[pass].Add(&inside);
    }
    ZonesRender(w.zones, 0, 0.02f, 1, 7, &models);
    EXPECT_EQ(at.frameStamp, 0xFFFFFFFFu);
    EXPECT_EQ(inside.frameStamp, 7u);
    ZonesRender(w.zones, 1, 0.02f, 1, 7, &models);
    // Pass 1 does not apply this cull, so the prop at the limit is stamped now.
    EXPECT_EQ(at.frameStamp, 7u);
}

TEST(ZonesGrid, ModelTimeJittersAndIsZeroOnceUpdatedInTheFrame) {
    EXPECT_EQ(ZoneMapPropTime(5, 5, 0.1f, 0), 0.0f);
    // k = (frame + 1 + updated) mod 4 over {1.0, 1.01, 0.99, 1.005}.
    EXPECT_EQ(ZoneMapPropTime(0xFFFFFFFF, 5, 0.1f, 0), 0.1f * 0.99f);
    EXPECT_EQ(ZoneMapPropTime(0xFFFFFFFF, 5, 0.1f, 1), 0.1f * 1.005f);
    EXPECT_EQ(ZoneMapPropTime(0xFFFFFFFF, 0x1FF, 0.1f, 0), 0.1f * 1.0f);
}

TEST(ZonesGrid, SeeThroughFadeTimings) {
    ZoneProp prop{};
    prop.fadeTimer = 1.5f;
    prop.opacity = 1.0f;
    const float dt = 0.01f;
    auto run = [&](BOOL blocked, float seconds) {
        // Rounding matters: a quotient such as 1.49 / 0.01 may fall just below 149 in single
        // precision, and truncation would lose a step.
        for (int i = 0; i < (int)std::lround(seconds / dt); ++i)
            ZoneMapSeeThroughStep(&prop, blocked, dt);
    };
    run(TRUE, 1.49f);
    EXPECT_EQ(prop.opacity, 1.0f);  // 1.5 s before the fade starts
    run(TRUE, 0.02f);
    EXPECT_EQ(prop.fadeTimer, 0.0f);
    // From 1.0 to 0.2 in 0.4 s is a rate of 2 per second, so after 0.38 s the opacity is still a
    // little above its floor.
    run(TRUE, 0.38f);
    EXPECT_GT(prop.opacity, 0.2f);
    run(TRUE, 0.04f);
    EXPECT_EQ(prop.opacity, 0.2f);  // 0.4 s down to 0.2, and no lower
    run(TRUE, 1.0f);
    EXPECT_EQ(prop.opacity, 0.2f);
    run(FALSE, 0.49f);
    EXPECT_EQ(prop.opacity, 0.2f);  // 0.5 s before it fades back
    run(FALSE, 0.02f);
    run(FALSE, 0.1f);
    // The tolerance allows for about one step of 4 x 0.01 = 0.04, depending on when the wait ran
    // out.
    EXPECT_NEAR(prop.opacity, 0.2f + 4 * 0.1f, 0.05f);  // at 4 per second
    run(FALSE, 0.2f);
    EXPECT_EQ(prop.opacity, 1.0f);
    // Once the prop is opaque again the wait is restored, so the next obstruction has to last the
    // full 1.5 s too.
    EXPECT_EQ(prop.fadeTimer, 1.5f);
}

TEST_F(ZonesGridTest, AFrozenGridKeepsNearItemsOpaque) {
    ZonesWorld w;
    ZonesSetActive(w.zones, FALSE);
    ZoneLayerModel model{};
    ZoneModelInfo info;
    info.height = 500;
    model.info = &info;
    ZoneLayer layer{};
    layer.level = 3;
    layer.fadeDistance = 5000;
    layer.spacingRadius = 100;
    layer.modelCount = 1;
    layer.models = &model;
    ZoneProp prop{};
    prop.mipLevel = 3;
    prop.layer = &layer;
    prop.opacity = 1;
    // With the wait used up, a single blocked step would lower the opacity at once.
    prop.fadeTimer = 0;  // already past the wait
    prop.position = {3050, 3000, 0};
    const Coord3f eye = {3000, 3000, -300}, target = {3100, 3000, 0};
    ZonesUpdate(w.zones, &eye, &target);
    // A model handle that is never asked: the frozen grid does no ray test.
    HGrModel any = (HGrModel)(uintptr_t)0x10;
    // 100 steps of 0.05 make 5 s, far longer than the 0.4 s a fade takes.
    for (int i = 0; i < 100; ++i)
        ZoneMapUpdateOpacity(w.zones, &prop, 0.05f, 1, &any);
    EXPECT_EQ(prop.opacity, 1.0f);
}

}  // namespace ZonesGridTestNs
