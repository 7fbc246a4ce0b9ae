// Ground-cover population of single chunks: sites, patterns, noise, density, the placement tests,
// orientation and scale, and the clearance around coarser items.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <tuple>

#include "Tests/Engine/Map/Zones/ZonesWorld.h"
#include "Tests/TestSupport.h"

using namespace zonestest;

namespace {

bool Near(float a, float b, float eps = 1e-3f) {
    return std::fabs(a - b) <= eps;
}

const ZonePlacement *Find(const std::vector<ZonePlacement> &all, float x, float y) {
    for (const ZonePlacement &p : all)
        if (Near(p.position.x, x) && Near(p.position.y, y))
            return &p;
    return nullptr;
}

}  // namespace

TEST(ZonesPopulate, NoiseReadsTheTableBilinearly) {
    // Integer points at scale 1 read single entries; half steps average neighbours; indices wrap
    // at 16 and negative points wrap with them.
    EXPECT_EQ(ZoneNoise(0, 0, 1.0f), 0.0607f);
    EXPECT_EQ(ZoneNoise(15, 11, 1.0f), 0.3824f);
    EXPECT_EQ(ZoneNoise(16, 17, 1.0f), 0.8260f);
    EXPECT_EQ(ZoneNoise(-1, -1, 1.0f), 0.2420f);
    EXPECT_FLOAT_EQ(ZoneNoise(1, 0, 0.5f), 0.0607f + 0.5f * (0.5044f - 0.0607f));
    EXPECT_FLOAT_EQ(ZoneNoise(1, 1, 0.5f),
                    0.25f * (0.0607f + 0.5044f + 0.8260f + 0.8870f));
}

TEST(ZonesPopulate, AChunkPopulatedTwiceIsIdentical) {
    ZonesWorld w;
    w.Def(1, {LayerDesc{.spacing = 40, .clearance = 30, .density = 0.8f, .scale = 0.5f},
              LayerDesc{.spacing = 12, .density = 1, .scale = 0.2f, .models = {u"a.mdl", u"b.mdl"}},
              LayerDesc{.spacing = 3, .pattern = 1}});
    w.Everywhere(1, 77);
    std::vector<ZonePlacement> first = w.Placements(0), second = w.Placements(0);
    ASSERT_GT(first.size(), 1000u);
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i].position.x, second[i].position.x);
        EXPECT_EQ(first[i].position.y, second[i].position.y);
        EXPECT_EQ(first[i].forward.x, second[i].forward.x);
        EXPECT_EQ(first[i].scale, second[i].scale);
        EXPECT_EQ(first[i].modelFileName, second[i].modelFileName);
    }
}

TEST(ZonesPopulate, AnElementWithoutWindowsStillListsThePlacements) {
    // The download context's element (no windows, no graphics) serves the path builders.
    std::vector<ZonePlacement> got[2];
    for (BOOL windows : {TRUE, FALSE}) {
        ZonesWorld w([](double, double) { return -100.0; }, 2, 0, 6144, windows);
        w.Def(1, {LayerDesc{.spacing = 30, .clearance = 20}, LayerDesc{.spacing = 12}});
        w.Everywhere(1, 11);
        got[windows] = w.Placements(1);
    }
    ASSERT_GT(got[0].size(), 500u);
    ASSERT_EQ(got[0].size(), got[1].size());
    for (size_t i = 0; i < got[0].size(); ++i)
        EXPECT_EQ(got[0][i].position.x, got[1][i].position.x);
}

TEST(ZonesPopulate, GridPatternSitsAtJitterPlusRadiusFromEachSite) {
    ZonesWorld w;
    w.Def(1, {LayerDesc{.spacing = 30, .pattern = ZONE_PATTERN_GRID}});
    w.Everywhere(1, 3);
    std::vector<ZonePlacement> all = w.Placements(2);
    // Level 2, chunk (1, 2), site 0: 384 + 0.6 x 384 + 123.6 and 768 + 0.8 x 384 + 123.6.
    EXPECT_NE(Find(all, 738.0f, 1198.8f), nullptr);
    // Every site of the 16 x 16 chunks but those past the map's edge: site 1 (x + 430.8) in the
    // last column, site 0 (y + 430.8) in the last row.
    EXPECT_EQ(all.size(), 16u * 16u * 5u - 16u - 16u);
}

TEST(ZonesPopulate, DensityGivesItsFractionOfSites) {
    // With W fixed at 1 (grid) a site is taken with probability d; with W uniform (random) the
    // test d W >= D passes with probability d / 2.
    struct Case {
        u8 pattern;
        float density, expected;
    } cases[] = {{ZONE_PATTERN_GRID, 0.3f, 0.3f}, {ZONE_PATTERN_GRID, 0.75f, 0.75f},
                 {ZONE_PATTERN_RANDOM, 0.6f, 0.3f}};
    for (const Case &c : cases) {
        ZonesWorld w;
        w.Def(1, {LayerDesc{.spacing = 2, .density = c.density, .pattern = c.pattern}});
        w.Everywhere(1, 9);
        // Five sites in each of the 64 x 64 level-0 chunks; past the map's right and top edges
        // site 1 of the last column and site 0 of the last row always lie (grid) or half the
        // time (random).
        const double sites = 64.0 * 64.0 * 5.0 - (c.pattern == ZONE_PATTERN_GRID ? 128 : 64);
        double n = (double)w.Placements(0).size();
        double sigma = std::sqrt(sites * c.expected * (1 - c.expected));
        EXPECT_NEAR(n, sites * c.expected, 3 * sigma) << (int)c.pattern << " " << c.density;
    }
}

TEST(ZonesPopulate, PatternThreeRejectsWhereTheNoiseExceedsPointFour) {
    ZonesWorld w;
    const u32 seed = 0x5A;
    w.Def(1, {LayerDesc{.spacing = 20, .density = 1.0e6f, .pattern = ZONE_PATTERN_NOISE_25X}});
    w.Everywhere(1, seed);
    std::vector<ZonePlacement> all = w.Placements(2);
    unsigned rejected = 0, accepted = 0;
    for (int cy = 0; cy < 16; ++cy)
        for (int cx = 0; cx < 16; ++cx) {
            float noise = ZoneNoise(cx ^ (int)seed, cy ^ (int)seed, 0.5f);
            bool over = noise > 0.4f;
            // Site 4 sits at (0.2, 0) of the chunk: its item lies within (0.2 c + r, r) ..
            // (0.2 c + spread - r, spread - r) of the chunk's corner.
            bool found = false;
            for (const ZonePlacement &p : all) {
                float fx = p.position.x - 384.0f * (float)cx, fy = p.position.y - 384.0f * (float)cy;
                if (fx >= 0.2f * 384 + 19.99f && fx <= 0.2f * 384 + 153.6f - 19.99f && fy >= 19.99f &&
                    fy <= 153.6f - 19.99f)
                    found = true;
            }
            // A noise of exactly 0 (one table entry) gives W = 0, which no density passes.
            EXPECT_EQ(found, !over && noise > 0) << cx << " " << cy;
            (over ? rejected : accepted) += 1;
        }
    EXPECT_GT(rejected, 10u);
    EXPECT_GT(accepted, 10u);
}

TEST(ZonesPopulate, HeightRulesAndWaterAltitude) {
    // Ground at z = 0 under a zone whose altitude is -500 (the water 500 above the ground).
    struct Case {
        u32 flags;
        bool placed;
        float z;
    } cases[] = {
        {0x40, true, -500},   // stands on the water
        {0x80, true, 0},      // on the ground below the water
        {0x0, false, 0},      // needs ground 16 above the altitude
        {0x100, true, 0},     // ground at least 120 below the altitude
        {0x1, true, 0},       // no height test
    };
    for (const Case &c : cases) {
        ZonesWorld w([](double, double) { return 0.0; });
        w.Def(1, {LayerDesc{.spacing = 30, .pattern = ZONE_PATTERN_GRID, .flags = {c.flags}}});
        w.Everywhere(1, 1, -500);
        std::vector<ZonePlacement> all = w.Placements(2);
        EXPECT_EQ(!all.empty(), c.placed) << c.flags;
        if (!all.empty()) {
            EXPECT_EQ(all[0].position.z, c.z) << c.flags;
        }
    }
    // ... and not with the ground only 50 below it.
    ZonesWorld shallow([](double, double) { return 0.0; });
    shallow.Def(1, {LayerDesc{.spacing = 30, .pattern = ZONE_PATTERN_GRID, .flags = {0x100}}});
    shallow.Everywhere(1, 1, -50);
    EXPECT_TRUE(shallow.Placements(2).empty());
}

TEST(ZonesPopulate, SlopeRules) {
    // A plane rising 2 units per unit east (about 63 degrees) and a flat one.
    auto steep = [](double x, double) { return -2.0 * x; };
    auto flat = [](double, double) { return -100.0; };
    struct Case {
        TerrainHeightFn f;
        u32 flags;
        bool placed;
    } cases[] = {{flat, 0x10, true}, {flat, 0x8, false}, {steep, 0x8 | 0x1, true},
                 {steep, 0x10 | 0x1, false}};
    for (const Case &c : cases) {
        ZonesWorld w(c.f);
        w.Def(1, {LayerDesc{.spacing = 30, .pattern = ZONE_PATTERN_GRID, .flags = {c.flags}}});
        w.Everywhere(1, 1, 1.0e6f);
        std::vector<ZonePlacement> all = w.Placements(2);
        EXPECT_EQ(!all.empty(), c.placed) << c.flags;
        if ((c.flags & 0x8) && !all.empty()) {
            // Faces down the slope: the ground falls towards -x.
            EXPECT_NEAR(std::fabs(all[0].forward.x), 1.0f, 0.01f);
            EXPECT_EQ(all[0].up.z, -1.0f);
        }
    }
}

TEST(ZonesPopulate, OrientationOfYawZeroAndTilts) {
    ZoneProp prop{};
    const Coord2f p = {100, 100};
    const Coord3f flat = {0, 0, -1};
    ZoneOrientProp(nullptr, &p, &flat, 0, 0.0f, &prop);
    EXPECT_EQ(prop.forward.x, 0.0f);
    EXPECT_EQ(prop.forward.y, 1.0f);
    EXPECT_EQ(prop.up.z, -1.0f);
    ZoneOrientProp(nullptr, &p, &flat, 0, 0.000001f, &prop);
    EXPECT_NEAR(prop.forward.x, 1.0f, 1e-6f);
    EXPECT_NEAR(prop.forward.y, 0.000001f, 1e-7f);
    // Tilted onto a normal: the rows of the basis (r, s, n) give forward and up, both unit and
    // at right angles (to the fast root's precision), up's z being the normal's.
    const Coord3f n = {0.6f, 0, -0.8f};
    ZoneOrientProp(nullptr, &p, &n, 0x4, 0.3f, &prop);
    const Coord3f &f = prop.forward, &u = prop.up;
    EXPECT_EQ(u.z, n.z);
    EXPECT_NEAR(u.x * u.x + u.y * u.y + u.z * u.z, 1.0f, 0.01f);
    EXPECT_NEAR(f.x * f.x + f.y * f.y + f.z * f.z, 1.0f, 0.01f);
    EXPECT_NEAR(f.x * u.x + f.y * u.y + f.z * u.z, 0.0f, 0.01f);
}

TEST(ZonesPopulate, ScaleStepsAndBounds) {
    struct Case {
        u32 flags;
        float lo, hi;
    } cases[] = {{0x800, 0.5f, 1.0f}, {0, 0.5f, 1.5f}};
    for (const Case &c : cases) {
        ZonesWorld w;
        w.Def(1, {LayerDesc{.spacing = 12, .scale = 0.5f, .flags = {c.flags}}});
        w.Everywhere(1, 4);
        std::vector<ZonePlacement> all = w.Placements(1);
        ASSERT_GT(all.size(), 1000u);
        float lo = 10, hi = 0;
        for (const ZonePlacement &p : all) {
            lo = std::min(lo, p.scale);
            hi = std::max(hi, p.scale);
            float steps = p.scale / 0.004f;
            EXPECT_NEAR(steps, std::round(steps), 1e-3f) << p.scale;
        }
        EXPECT_GE(lo, c.lo - 1e-6f);
        EXPECT_LE(hi, c.hi + 1e-6f);
        EXPECT_LT(lo, c.lo + 0.05f);
        EXPECT_GT(hi, c.hi - 0.05f);
    }
}

TEST(ZonesPopulate, LaterLayersNeverTakeAnEarlierLayersSite) {
    ZonesWorld w;
    w.Def(1, {LayerDesc{.spacing = 2, .pattern = ZONE_PATTERN_GRID, .models = {u"first.mdl"}}});
    w.Def(2, {LayerDesc{.spacing = 2, .pattern = ZONE_PATTERN_GRID, .models = {u"second.mdl"}}});
    w.Everywhere(1, 1);
    w.Everywhere(2, 2);
    std::vector<ZonePlacement> all = w.Placements(0);
    // The first zone fills every site inside the map; the second gets none.
    EXPECT_EQ(all.size(), 64u * 64u * 5u - 128u);
    for (const ZonePlacement &p : all)
        EXPECT_EQ(std::u16string(p.modelFileName), u"first.mdl");
}

TEST(ZonesPopulate, ALayerWithoutModelsPlacesNothing) {
    ZonesWorld w;
    w.Def(1, {LayerDesc{.spacing = 30, .pattern = ZONE_PATTERN_GRID, .models = {}}});
    w.Everywhere(1, 1);
    EXPECT_TRUE(w.Placements(1).empty());
}

TEST(ZonesPopulate, ClearanceLooksUpTheContainingChunkBelowZero) {
    ZonesWorld w([](double, double) { return -100.0; }, 2, -3072, 3072);
    ZonesElement *zones = w.zones;
    ZoneMapSetCenter(zones, 1, 0, 0);
    ZoneLayer layer{};
    layer.level = 1;
    layer.clearanceRadius = 50;
    ZoneProp prop{};
    prop.mipLevel = 1;
    prop.layer = &layer;
    prop.position = {-100, -100, 0};
    ZoneMapStoreSlot(zones, 1, -1, -1, 1, 1, &prop);
    const Coord2f near = {-90, -90};
    // Level-0 chunk (-1, -1) lies in level-1 chunk (-1, -1), not (0, 0).
    EXPECT_TRUE(ZoneTestClearance(zones, &near, 5, 0, -1, -1));
    const Coord2f far = {-160, -160};
    EXPECT_FALSE(ZoneTestClearance(zones, &far, 5, 0, -2, -2));
    ZoneMapReleaseAll(zones);
}

TEST(ZonesPopulate, NoItemComesWithinClearanceOfTheCoarserChunksHoldingIt) {
    ZonesWorld w([](double, double) { return -100.0; }, 1);
    w.Def(1, {LayerDesc{.spacing = 100, .clearance = 120, .density = 0.7f},
              LayerDesc{.spacing = 30, .clearance = 40, .density = 0.9f},
              LayerDesc{.spacing = 12, .clearance = 15},
              LayerDesc{.spacing = 3, .pattern = ZONE_PATTERN_GRID}});
    w.Everywhere(1, 21);
    ZonesElement *zones = w.zones;
    // Windows large enough to hold the whole map at every level.
    for (int level = 4; level >= 0; --level) {
        const ZoneMapLevel &lv = zones->map.levels[level];
        ZoneMapSetCenter(zones, (unsigned)level, (lv.bounds[0] + lv.bounds[2]) / 2,
                         (lv.bounds[1] + lv.bounds[3]) / 2);
    }
    unsigned checked = 0;
    for (unsigned level = 0; level < 4; ++level) {
        const ZoneMapLevel &lv = zones->map.levels[level];
        for (int cy = lv.window[1]; cy < lv.window[3]; ++cy)
            for (int cx = lv.window[0]; cx < lv.window[2]; ++cx) {
                unsigned n, mask;
                ZoneProp *props = ZoneMapGetSlot(zones, level, cx, cy, &n, &mask);
                for (unsigned k = 0; k < n; ++k) {
                    const ZoneProp &p = props[k];
                    int x = cx, y = cy;
                    for (unsigned i = level + 1; i < ZONE_LEVEL_COUNT; ++i) {
                        x = (int)std::floor(x / 2.0);
                        y = (int)std::floor(y / 2.0);
                        unsigned m, mm;
                        ZoneProp *coarse = ZoneMapGetSlot(zones, i, x, y, &m, &mm);
                        for (unsigned t = 0; t < m; ++t) {
                            double dx = p.position.x - coarse[t].position.x;
                            double dy = p.position.y - coarse[t].position.y;
                            double reach = coarse[t].layer->clearanceRadius + p.layer->spacingRadius;
                            EXPECT_GE(dx * dx + dy * dy, reach * reach * 0.9999);
                            ++checked;
                        }
                    }
                }
            }
    }
    EXPECT_GT(checked, 1000u);
}

// Placements over a flat map against Tools/ZonesPopulationRef.py, written from the rules alone.
TEST(ZonesPopulate, FlatMapMatchesThePythonReference) {
    std::ifstream in(TestDataPath("Zones/FlatPopulation.txt"));
    ASSERT_TRUE(in.good());
    ZonesWorld w;
    w.Def(1, {LayerDesc{.spacing = 100, .clearance = 150, .density = 0.8f, .scale = 0.3f, .models = {u"tree.mdl"}},
              LayerDesc{.spacing = 25, .clearance = 40, .density = 0.9f, .scale = 0.5f, .pattern = ZONE_PATTERN_NOISE_MIX,
                        .models = {u"bush.mdl", u"rock.mdl"}, .choices = {0.3f, 1.0f}, .flags = {0x800, 0}},
              LayerDesc{.spacing = 12, .clearance = 10, .density = 1, .scale = 0.1f, .pattern = ZONE_PATTERN_NOISE_2X,
                        .models = {u"fern.mdl"}}});
    w.Def(2, {LayerDesc{.spacing = 40, .clearance = 60, .density = 0.5f, .scale = 0.2f, .pattern = ZONE_PATTERN_GRID,
                        .models = {u"stone.mdl"}}});
    w.Everywhere(1, 0x3C);
    w.Everywhere(2, 0xA7);
    std::vector<ZonePlacement> got = w.Placements(1);
    std::vector<std::tuple<std::string, float, float, float, float>> want;
    std::string name;
    float x, y, z, scale;
    while (in >> name >> x >> y >> z >> scale)
        want.emplace_back(name, x, y, z, scale);
    ASSERT_GT(want.size(), 500u);
    ASSERT_EQ(got.size(), want.size());
    std::multimap<long, size_t> byX;
    for (size_t i = 0; i < want.size(); ++i)
        byX.emplace(std::lround(std::get<1>(want[i])), i);
    std::vector<bool> used(want.size(), false);
    for (const ZonePlacement &p : got) {
        size_t match = want.size();
        long kx = std::lround(p.position.x);
        for (auto it = byX.lower_bound(kx - 1); it != byX.end() && it->first <= kx + 1; ++it)
            if (!used[it->second] && Near(std::get<1>(want[it->second]), p.position.x) &&
                Near(std::get<2>(want[it->second]), p.position.y))
                match = it->second;
        ASSERT_LT(match, want.size()) << p.position.x << " " << p.position.y;
        used[match] = true;
        const auto &[wn, wx, wy, wz, ws] = want[match];
        std::u16string n16(p.modelFileName);
        EXPECT_EQ(std::string(n16.begin(), n16.end()), wn);
        EXPECT_NEAR(p.position.x, wx, 1e-3f);
        EXPECT_NEAR(p.position.y, wy, 1e-3f);
        EXPECT_NEAR(p.position.z, wz, 1e-3f);
        EXPECT_NEAR(p.scale, ws, 1e-5f);
    }
}
