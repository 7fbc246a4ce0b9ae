// Level-0 clusters: atlas packing, the kinds' geometry and atlas, the instancing rows, the
// distance fade and the blocks that draw nothing.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <algorithm>
#include <bit>
#include <random>
#include <vector>

#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Map/Services/MapProcs.h"
#include "Tests/Engine/Gr/GrGeosetFixture.h"
#include "Tests/Engine/Map/MapTestSupport.h"
#include "Tests/Engine/Map/Zones/ZonesWorld.h"
#include "Tests/TestSupport.h"

using namespace zonestest;

namespace {

// A rectangle in texels with exclusive right and bottom edges: a block at x 0 that is 64 wide has
// x1 = 64, and a neighbour that starts at 64 does not overlap it.
struct Box {
    u32 x0, y0, x1, y1;
};

// The block a texture occupies: its sides raised to powers of two, 8 x 8 for sizes the packer
// does not take.
Coord2u Footprint(Coord2u s) {
    // The width must lie between the height and twice the height, so 16 x 32 is refused for its
    // shape just as 1024 x 1024 is for its size.
    if (s.x < 8 || s.x > 512 || s.y < 8 || s.y > 512 || s.x < s.y || s.x > 2 * s.y)
        return {8, 8};
    // Within these limits the rounded block stays square or twice as wide as high: 24 x 16 becomes
    // 32 x 16, and 33 x 32 becomes 64 x 32.
    return {std::bit_ceil(s.x), std::bit_ceil(s.y)};
}

// No two footprints overlap and all lie inside the atlas.
::testing::AssertionResult Packed(const std::vector<Coord2u> &sizes, Coord2u atlas,
                                  const std::vector<Coord2u> &places) {
    // Holds the blocks accepted so far. Each new block is compared with its predecessors, which
    // tests every pair once.
    std::vector<Box> boxes;
    for (size_t i = 0; i < sizes.size(); ++i) {
        Coord2u f = Footprint(sizes[i]);
        Box b = {places[i].x, places[i].y, places[i].x + f.x, places[i].y + f.y};
        if (b.x1 > atlas.x || b.y1 > atlas.y)
            return ::testing::AssertionFailure() << "texture " << i << " leaves the atlas";
        for (size_t j = 0; j < boxes.size(); ++j) {
            const Box &o = boxes[j];
            // Strict comparisons on both axes let blocks share an edge. An intersection on one
            // axis alone is not an overlap.
            if (b.x0 < o.x1 && o.x0 < b.x1 && b.y0 < o.y1 && o.y0 < b.y1)
                return ::testing::AssertionFailure() << "textures " << j << " and " << i << " overlap";
        }
        boxes.push_back(b);
    }
    return ::testing::AssertionSuccess();
}

// Every visibility bit set, for both types and all levels.
struct AllVisible {
    static const u32 *Level(unsigned, unsigned level, const u32 **end) {
        // Static storage keeps the returned pointers valid after the call, and both types share it
        // because the type argument is ignored. A level has 400 >> level rows of bits, each padded
        // to whole words: level 0 takes 400 x 13 = 5,200 words, level 4 takes 25 x 1.
        static std::vector<u32> rows[5];
        if (rows[level].empty())
            rows[level].assign((size_t)(400 >> level) * (((400 >> level) + 31) / 32), ~0u);
        if (end)
            *end = rows[level].data() + rows[level].size();
        return rows[level].data();
    }
    // Installs the visibility procedure for the lifetime of the object. The tests declare it ahead
    // of their ZonesWorld, so the world is destroyed first, while the procedure is still
    // installed.
    AllVisible() {
        MsMapProcs procs{};
        procs.visGetLevel = Level;
        MsSetMapProcs(&procs);
    }
    ~AllVisible() { MsSetMapProcs(nullptr); }
};

class ZonesClusterTest : public GrGeometryTest {};

}  // namespace

TEST(ZoneAtlas, SizeSets) {
    // The expected atlas follows from the area of the blocks. The first set covers 4,096 + 4,096 +
    // 1,024 + 8,192 = 17,408 texels, just over the 16,384 of a 128 x 128 atlas, so it needs 256 x
    // 128. Three 8 x 8 blocks cover 192 texels, too many for 16 x 8, hence 16 x 16.
    struct Case {
        std::vector<Coord2u> sizes;
        BOOL fits;
        Coord2u atlas;
    } cases[] = {
        // Classes 6, 6, 4, 7: counts 1 (4), 1 (5), 3 (6), 3 (7), 2 (8), 1 from 9 on.
        {{{64, 64}, {64, 64}, {32, 32}, {128, 64}}, TRUE, {256, 128}},
        {{{1024, 1024}}, TRUE, {8, 8}},                    // too large: packed as 8 x 8
        {{{16, 32}}, TRUE, {8, 8}},                        // higher than wide: likewise
        {{{512, 512}}, TRUE, {512, 512}},
        {std::vector<Coord2u>(16, Coord2u{512, 512}), TRUE, {2048, 2048}},
        {{{8, 8}, {8, 8}, {8, 8}}, TRUE, {16, 16}},
        {{{24, 16}}, TRUE, {32, 16}},                       // raised to powers of two
    };
    for (const Case &c : cases) {
        std::vector<Coord2u> places(c.sizes.size());
        Coord2u atlas;
        EXPECT_EQ(ZoneAtlasPack((unsigned)c.sizes.size(), c.sizes.data(), &atlas, places.data()), c.fits);
        EXPECT_EQ(atlas.x, c.atlas.x) << c.sizes.size();
        EXPECT_EQ(atlas.y, c.atlas.y) << c.sizes.size();
        // The atlas size alone would not show a wrong place, so the places are checked against the
        // blocks too.
        EXPECT_TRUE(Packed(c.sizes, atlas, places));
    }
}

// Sixteen 512 x 512 blocks fill 2048 x 2048 exactly, as SizeSets expects, so the seventeenth is
// the first that cannot fit. The call then returns FALSE, reports the largest atlas and puts the
// textures at the origin. The places start as {9, 9} to show that the packer wrote the zeros
// itself.
TEST(ZoneAtlas, OverBudgetIsLoggedAndStacked) {
    CTestLog log;
    std::vector<Coord2u> sizes(17, Coord2u{512, 512}), places(17, Coord2u{9, 9});
    Coord2u atlas;
    EXPECT_FALSE(ZoneAtlasPack(17, sizes.data(), &atlas, places.data()));
    EXPECT_EQ(atlas.x, 2048u);
    EXPECT_EQ(atlas.y, 2048u);
    for (Coord2u p : places)
        EXPECT_EQ(p.x + p.y, 0u);
    EXPECT_TRUE(maptest::Logged(log.Take(), "Maximum groundcover texture budget exceeded"));
}

// The fixed seed makes a failing set reproducible by its number. The sets mix sizes the packer
// takes with sizes it reduces to 8 x 8.
TEST(ZoneAtlas, RandomSetsNeverOverlap) {
    std::mt19937 rng(126);
    std::uniform_int_distribution<int> count(1, 40), shift(3, 9), odd(0, 5), any(1, 700);
    for (int set = 0; set < 1000; ++set) {
        std::vector<Coord2u> sizes(count(rng));
        for (Coord2u &s : sizes) {
            // One texture in six gets arbitrary sides from 1 to 700, which covers sides that are
            // too small, too large, not powers of two or of the wrong shape.
            if (odd(rng) == 0) {
                s = {(u32)any(rng), (u32)any(rng)};
            } else {
                // Heights run from 8 to 512 and the width is one or two times the height. The pair
                // 1024 x 512 can therefore occur and counts as 8 x 8.
                u32 h = 1u << shift(rng);
                s = {odd(rng) < 3 ? h : 2 * h, h};
            }
        }
        std::vector<Coord2u> places(sizes.size());
        Coord2u atlas;
        // A set over the budget has its textures stacked at the origin, where the overlap check
        // would be bound to fail.
        if (!ZoneAtlasPack((unsigned)sizes.size(), sizes.data(), &atlas, places.data()))
            continue;
        ASSERT_TRUE(Packed(sizes, atlas, places)) << "set " << set;
    }
}

TEST(ZonesCluster, InstanceRowsArePlacementsWithTheMeshMirrored) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> any(-1, 1), far(-5000, 5000);
    for (int i = 0; i < 100; ++i) {
        Eigen::Vector3d f = Eigen::Vector3d(any(rng), any(rng), any(rng)).normalized();
        // The cross product makes up perpendicular to forward, so that f x u, f and u form an
        // orthonormal basis.
        Eigen::Vector3d u = f.cross(Eigen::Vector3d(any(rng), any(rng), any(rng))).normalized();
        Eigen::Vector3d p(far(rng), far(rng), far(rng));
        ZoneProp prop{};
        prop.forward = {(float)f.x(), (float)f.y(), (float)f.z()};
        prop.up = {(float)u.x(), (float)u.y(), (float)u.z()};
        prop.position = {(float)p.x(), (float)p.y(), (float)p.z()};
        float rows[3][4];
        ZoneClusterInstanceRows(&prop, rows[0], rows[1], rows[2]);
        Eigen::Matrix3d basis;
        basis.row(0) = f.cross(u);
        basis.row(1) = f;
        basis.row(2) = u;
        // Multiplying by the diagonal on the right negates the first and third columns, which
        // mirrors the mesh in x and z before the placement applies. Two sign changes leave the
        // determinant at 1, so the winding of the triangles is kept.
        Eigen::Matrix3d want = basis * Eigen::Vector3d(-1, 1, -1).asDiagonal();
        Eigen::Vector3d local(any(rng) * 30, any(rng) * 30, any(rng) * 30);
        Eigen::Vector3d world = want * local + p;
        for (int r = 0; r < 3; ++r) {
            // Each row holds three matrix entries and the translation in its fourth element. The
            // tolerance of 1e-3 covers single-precision positions: near 5,000, neighbouring floats
            // are about 0.0005 apart.
            double got = rows[r][0] * local.x() + rows[r][1] * local.y() + rows[r][2] * local.z() + rows[r][3];
            EXPECT_NEAR(got, world(r), 1e-3);
        }
    }
}

TEST(ZonesCluster, DistanceFade) {
    ZonesWorld w;
    ZoneCluster cluster{};
    cluster.centerX = 1000;
    cluster.centerY = 1000;
    cluster.opacity = 255;
    struct Case {
        // The eye moves along x alone, so dx is the distance to the centre. The expected values
        // fit a linear fade from 255 at 1,440 to 0 at 2,208: at 2,000 it gives 255 x 208 / 768 =
        // 69.06, hence 69. The same cluster serves all the cases, so the result must not depend on
        // the opacity left by the one before.
        float dx;
        unsigned opacity;
    } cases[] = {{2000, 69}, {1440, 255}, {100, 255}, {2208, 0}, {2300, 0}};
    for (const Case &c : cases) {
        w.zones->map.eye = {1000 + c.dx, 1000, 0};
        ZoneClusterUpdateOpacity(w.zones, &cluster);
        EXPECT_EQ(cluster.opacity, c.opacity) << c.dx;
    }
}

TEST_F(ZonesClusterTest, KindsGetAnAtlasAndBlocksTheirModels) {
    AllVisible visible;
    ZonesWorld w;
    w.Def(1, {LayerDesc{.spacing = 3, .density = 0.9f, .models = {u"grass.mdl", u"flower.mdl"}}});
    // A definition no zone uses keeps its name out of the kinds.
    w.Def(2, {LayerDesc{.spacing = 3, .models = {u"unused.mdl"}}});
    w.Zone(1, {{1000, 1000}, {1000, 5000}, {5000, 5000}, {5000, 1000}}, 3);
    const char16_t *names[] = {u"flower.mdl", u"unused.mdl", u"grass.mdl"};
    const ZoneSize sizes[] = {{32, 32}, {64, 64}, {64, 32}};
    ZoneKindsSet(&w.zones->models, 3, names, sizes);
    ZoneClusterBuildKinds(w.zones);
    ZoneMap &map = w.zones->map;
    ASSERT_NE(map.atlas, nullptr);
    // Three kinds and record 0, which is there because kind 0 means an item without a kind.
    ASSERT_EQ(map.kindGeometry.size(), 4u);
    // Record k holds the kind the kinds record numbers k: flower 1, grass 3; unused 2 is empty.
    EXPECT_NE(map.kindGeometry[1].geoset, nullptr);
    EXPECT_EQ(map.kindGeometry[2].geoset, nullptr);
    EXPECT_NE(map.kindGeometry[3].geoset, nullptr);
    // Both placeholder textures (64 x 32 and 32 x 32) in a 64 x 64 atlas: their rows span their
    // own sizes, at places that do not overlap.
    const ZoneKindGeometry &grass = map.kindGeometry[3], &flower = map.kindGeometry[1];
    EXPECT_FLOAT_EQ(grass.texRows[0].x, 1.0f);
    EXPECT_FLOAT_EQ(grass.texRows[1].y, 0.5f);
    EXPECT_FLOAT_EQ(flower.texRows[0].x, 0.5f);
    EXPECT_FLOAT_EQ(flower.texRows[1].y, 0.5f);
    // The grass spans the full width of the atlas, so the two textures can be apart only
    // vertically, and the offsets in the second row must differ.
    EXPECT_NE(grass.texRows[1].z, flower.texRows[1].z);

    const Coord3f eye = {3000, 3000, -300}, target = {3100, 3000, 0};
    ZonesUpdate(w.zones, &eye, &target);
    unsigned withModel = 0;
    for (const ZoneCluster &c : map.clusters)
        withModel += c.model != nullptr;
    EXPECT_GT(withModel, 10u);
    // With every visibility bit set, each block that has a model must have been collected.
    EXPECT_EQ(map.clusterList[0].Count(), withModel);
    for (const ZoneCluster *c : map.clusterList[0])
        EXPECT_EQ(c->opacity, 255u);
    TArray<HGrModel> models;
    ZonesRender(w.zones, 0, 0.02f, 1, 1, &models);
    EXPECT_GT(models.Count(), 0u);
    // An upper bound instead of equality: the zone's corners are up to 2,828 units from the eye,
    // beyond the 2,208 at which DistanceFade expects an opacity of 0, so a render may return fewer
    // blocks than the update collected.
    EXPECT_LE(models.Count(), withModel);
    // Blocks outside the zone have no items and so no model.
    for (const ZoneCluster &c : map.clusters)
        if (c.model) {
            // A block is four cells of 96 units wide, so its centre can lie up to 192 units
            // outside the zone while its edge still holds items: 1000 - 192 = 808, just inside the
            // limit of 800.
            EXPECT_TRUE(c.centerX > 800 && c.centerX < 5200 && c.centerY > 800 && c.centerY < 5200);
        }
}

TEST_F(ZonesClusterTest, ItemsWithoutAKindDrawNothing) {
    AllVisible visible;
    ZonesWorld w;
    // The level-0 model is not in the kinds record: its items have kind 0.
    w.Def(1, {LayerDesc{.spacing = 3, .models = {u"grass.mdl"}}});
    w.Everywhere(1, 3);
    const char16_t *names[] = {u"other.mdl"};
    const ZoneSize sizes[] = {{32, 32}};
    ZoneKindsSet(&w.zones->models, 1, names, sizes);
    ZoneClusterBuildKinds(w.zones);
    const Coord3f eye = {3000, 3000, -300}, target = {3100, 3000, 0};
    ZonesUpdate(w.zones, &eye, &target);
    unsigned items = 0;
    // The braces make a list of one copied level, so the outer loop runs once. The window is
    // half-open: x from window[0] up to but not including window[2], y likewise with window[1] and
    // window[3].
    for (const auto &lv : {w.zones->map.levels[0]})
        for (int j = lv.window[1]; j < lv.window[3]; ++j)
            for (int i = lv.window[0]; i < lv.window[2]; ++i) {
                unsigned n, mask;
                ZoneMapGetSlot(w.zones, 0, i, j, &n, &mask);
                items += n;
            }
    // Shows that the grid was populated. Without items, the null models below would prove nothing.
    EXPECT_GT(items, 1000u);
    for (const ZoneCluster &c : w.zones->map.clusters)
        EXPECT_EQ(c.model, nullptr);
    EXPECT_EQ(w.zones->map.clusterList[0].Count(), 0u);
}

TEST(ZonesCluster, AMapWithoutLevelZeroKindsBuildsNoAtlas) {
    ZonesWorld w;
    // A spacing of 30 is above the 9.6 at which level 1 begins, so this layer has no level-0 items
    // and needs no atlas.
    w.Def(1, {LayerDesc{.spacing = 30}});
    w.Everywhere(1, 3);
    ZoneClusterBuildKinds(w.zones);
    EXPECT_EQ(w.zones->map.atlas, nullptr);
    EXPECT_TRUE(w.zones->map.kindGeometry.empty());
}

namespace {

// The hooks are plain functions without a context argument, so their answers and the call count
// live in globals that each case resets.
u32 s_caps = 0;
BOOL s_valid = TRUE;
unsigned s_validations = 0;

u32 Caps() {
    return s_caps;
}
BOOL Validate(HGrMaterial) {
    ++s_validations;
    return s_valid;
}
HGrTextureTag__ *LightTexture(const Coord2u *) {
    // One level of 4 x 4 texels of 32 bits, hence 16 entries. The requested size is ignored.
    u32 texels[16] = {};
    void *levels[1] = {texels};
    const Coord2u dims = {4, 4};
    return (HGrTextureTag__ *)GrTextureCreate(levels, GR_FORMAT_ARGB8888, &dims, 1, 0);
}
// Passes on to AllVisible's rows without its constructor, which would install a table that has no
// light texture procedure.
const u32 *AllLevels(unsigned type, unsigned level, const u32 **end) {
    return AllVisible::Level(type, level, end);
}

}  // namespace

TEST_F(ZonesClusterTest, MaterialsFollowTheDeviceAndFallBack) {
    MsMapProcs procs{};
    procs.visGetLevel = AllLevels;
    procs.getTerrainLightTexture = LightTexture;
    MsSetMapProcs(&procs);
    const ZoneClusterDeviceHooks hooks = {Caps, Validate};
    ZoneClusterSetDeviceHooksForTest(&hooks);
    // Both bits are needed together here: the case with neither expects plain clusters, and the
    // others vary one further condition at a time.
    constexpr u32 PROGRAMS = 0x8000 | 0x800000;
    struct Case {
        u32 caps;
        BOOL valid, sway, light;
        u8 flags;           // of every built cluster
        unsigned validations;
    } cases[] = {
        {0, TRUE, TRUE, TRUE, 0, 0},                                            // plain
        {PROGRAMS, TRUE, FALSE, TRUE, CLUSTER_FLAG_MULTITEXTURED, 0},           // compiled
        {PROGRAMS, TRUE, TRUE, TRUE, CLUSTER_FLAG_MULTITEXTURED | CLUSTER_FLAG_SWAY, 0},
        {PROGRAMS, TRUE, TRUE, FALSE, 0, 0},                                    // no light texture
        {PROGRAMS | 0x200, TRUE, TRUE, TRUE, CLUSTER_FLAG_MULTITEXTURED | CLUSTER_FLAG_SWAY, 1},
        {PROGRAMS | 0x200, TRUE, FALSE, TRUE, CLUSTER_FLAG_MULTITEXTURED, 1},  // no vertex program
        {PROGRAMS | 0x200, FALSE, TRUE, TRUE, 0, 1},  // fails once, then plain for good
    };
    for (const Case &c : cases) {
        s_caps = c.caps;
        s_valid = c.valid;
        s_validations = 0;
        procs.getTerrainLightTexture = c.light ? LightTexture : nullptr;
        // The procedures and hook answers are set before the world exists, so its kinds and
        // clusters are built under this case's settings. A fresh world per case also keeps the
        // outcome of an earlier validation from carrying over.
        MsSetMapProcs(&procs);
        ZonesWorld w;
        w.Def(1, {LayerDesc{.spacing = 3, .models = {u"grass.mdl"}}});
        w.Zone(1, {{2000, 2000}, {2000, 4000}, {4000, 4000}, {4000, 2000}}, 3);
        const char16_t *names[] = {u"grass.mdl"};
        const ZoneSize sizes[] = {{32, 32}};
        ZoneKindsSet(&w.zones->models, 1, names, sizes);
        ZoneClusterBuildKinds(w.zones);
        ASSERT_EQ(w.zones->map.kindGeometry.size(), 2u);
        // This has to come after ZoneClusterBuildKinds, which creates the record, and before
        // ZonesUpdate, which builds the clusters that take their flags from it.
        w.zones->map.kindGeometry[1].flags = c.sway ? 1 : 0;
        const Coord3f eye = {3000, 3000, -300}, target = {3100, 3000, 0};
        ZonesUpdate(w.zones, &eye, &target);
        unsigned built = 0;
        for (const ZoneCluster &cl : w.zones->map.clusters)
            if (cl.model) {
                ++built;
                EXPECT_EQ(cl.flags, c.flags) << c.caps << " " << c.sway;
            }
        EXPECT_GT(built, 4u);
        // More than four clusters were built, yet at most one validation is expected, so its
        // result has to be kept and not asked for again per cluster.
        EXPECT_EQ(s_validations, c.validations) << c.caps;
        TArray<HGrModel> models;
        // Elapsed 0.5 at rate 2.0 advances the phase by 1.0, less than a turn, so the modulo
        // leaves it as it is. The model count can be an equality here because the block centres
        // lie at most about 1,690 units from the eye, short of full fading.
        ZonesRender(w.zones, 0, 0.5f, 2.0f, 1, &models);
        EXPECT_EQ(models.Count(), w.zones->map.clusterList[0].Count());
        // The sway advances by elapsed x rate, modulo a turn.
        EXPECT_FLOAT_EQ(w.zones->map.swayPhase, 1.0f);
    }
    // Hooks and procedures are process-wide and would otherwise stay in force for the tests that
    // run next.
    ZoneClusterSetDeviceHooksForTest(nullptr);
    MsSetMapProcs(nullptr);
}

TEST_F(ZonesClusterTest, ATextureSizeThePackerCannotPlaceGetsAnEightByEightStandIn) {
    // Size class 15 of the kinds record (2,048 x 1,024) beside a 32 x 32 kind: the large one
    // would spill over its neighbour at the 8 x 8 place the packer gives it.
    ZonesWorld w;
    w.Def(1, {LayerDesc{.spacing = 3, .models = {u"big.mdl", u"small.mdl"}}});
    w.Everywhere(1, 3);
    const char16_t *names[] = {u"big.mdl", u"small.mdl"};
    const ZoneSize sizes[] = {ZoneSizeClass(15), {32, 32}};
    // Guards the premise: if class 15 were within the packer's limit of 512, the test would no
    // longer reach the 8 x 8 case.
    ASSERT_EQ(sizes[0].width, 2048u);
    ZoneKindsSet(&w.zones->models, 2, names, sizes);
    ZoneClusterBuildKinds(w.zones);
    const ZoneMap &map = w.zones->map;
    ASSERT_NE(map.atlas, nullptr);
    ASSERT_EQ(map.kindGeometry.size(), 3u);
    // The atlas holds 32 x 32 and 8 x 8: 32 x 32 is class 4, two blocks make class 5, 64 x 32.
    EXPECT_FLOAT_EQ(map.kindGeometry[1].texRows[0].x, 8.0f / 64.0f);
    EXPECT_FLOAT_EQ(map.kindGeometry[1].texRows[1].y, 8.0f / 32.0f);
    EXPECT_FLOAT_EQ(map.kindGeometry[2].texRows[0].x, 32.0f / 64.0f);
}
