/*
 * Checks zone definitions, model kinds and model infos on bare tables and registries, without a
 * world or a graphics device. Definitions are created in a table that also hands out ids, and
 * references to them must be dropped before the table is destroyed, or the process exits. Kinds
 * and infos live in a shared registry type: setting a list of names fills the kinds, lookups then
 * ignore case, and destroying the registry ends each such test. The level, fade and size rules are
 * functions of their arguments and are checked against tables of expected values.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Engine/Map/Zones/ZonesInt.h"
#include "Tests/Engine/Map/MapTestSupport.h"
#include "Tests/TestSupport.h"

using maptest::Logged;

namespace {

// A definition of one layer with one model named "m".
ZoneDef *CreateDef(ZoneDefTable *table, u32 id, const char16_t *name = nullptr, u32 models = 1) {
    // With one layer, each per-layer array has a single element, so the address of a plain
    // variable serves as the array.
    const u32 fade = 0, counts = models, flags = 0;
    const float spacing = 20, clearance = 0, density = 1, scale = 0.25f, choice = 1;
    const u8 pattern = 0;
    // The explicit zero and the literal's own terminator leave two zeros after the name, one to
    // end the string and one to end the list.
    const char16_t names[] = u"m\0";
    ZoneDefLayerArrays a{&fade, &spacing, &clearance, &density, &scale, &pattern, &counts, &choice,
                         names, &flags};
    // An id of 0 leaves the choice to the table, which the reuse test relies on.
    return ZoneDefCreate(table, 1, id, name, 1, &a);
}

}  // namespace

TEST(ZoneDefs, LevelsFromTheSpacingInSinglePrecision) {
    // Levels start at 9.6 and at each doubling of it, and a boundary belongs to the upper level:
    // 19.19 gives 1 and 19.2 gives 2. At 153.6 a further doubling is reached, but the level stays
    // capped at 4.
    struct Case {
        float spacing;
        u32 level;
    } cases[] = {{0, 0}, {9.59f, 0}, {9.6f, 1}, {19.19f, 1}, {19.2f, 2}, {76.8f, 4}, {153.59f, 4},
                 {153.6f, 4}, {5000, 4}};
    for (const Case &c : cases)
        EXPECT_EQ(ZoneLayerLevel(c.spacing), c.level) << c.spacing;
    EXPECT_EQ(ZoneLayerLevel(76.79f), 3u);
}

TEST(ZoneDefs, FadeDistances) {
    // The values fit a base less 500, 1,000 or 2,000 for classes 0, 1 and 2: at detail 1 and level
    // 2 a base of 7,296 gives 6,796, 6,296 and 5,296. In the last case the base is 1,920, less
    // than the reduction of 2,000, so half of it, 960, is used.
    struct Case {
        unsigned detail;
        u32 level, fadeClass;
        float expected;
    } cases[] = {
        {1, 2, 0, 6796}, {1, 2, 2, 5296}, {1, 2, 7, 6296},  // class 7 acts as 1
        {2, 4, 0, 30220}, {2, 0, 0, 7180},                   // level 0 at detail 2: base 7,680
        {1, 0, 2, 960},                                      // half the base when the reduction is larger
    };
    for (const Case &c : cases)
        EXPECT_EQ(ZoneLayerFadeDistance(c.detail, c.level, c.fadeClass), c.expected)
            << c.detail << " " << c.level << " " << c.fadeClass;
}

TEST(ZoneDefs, ReleasedIdsAreReusedLastFirst) {
    ZoneDefTable table;
    ZoneDef *keep = CreateDef(&table, 2);
    CreateDef(&table, 4);
    CreateDef(&table, 7);
    // A new definition counts as unused until someone takes a reference, so this one survives the
    // release below while 4 and 7 go.
    ZoneDefAddRef(keep);
    EXPECT_EQ(ZoneDefReleaseUnused(&table), 2u);
    EXPECT_EQ(CreateDef(&table, 0)->id, 7u);
    EXPECT_EQ(CreateDef(&table, 0)->id, 4u);
    // Both freed ids are taken again by now, so the next one is one above the highest used, 7.
    EXPECT_EQ(CreateDef(&table, 0)->id, 8u);
    // The reference has to go first, since destroying the table with one outstanding ends the
    // process.
    ZoneDefRelease(keep);
    ZoneDefTableDestroy(&table);
}

TEST(ZoneDefs, NamedDefinitionsAndZeroModels) {
    CTestLog log;
    ZoneDefTable table;
    ZoneDef *def = CreateDef(&table, 3, u"Meadow", 0);
    // The hash is keyed by the upper-case name, and at() throws if that key is missing.
    EXPECT_EQ(table.nameHash.at(u"MEADOW"), def);
    CreateDef(&table, 5, nullptr, 0);
    std::vector<std::string> lines = log.Take();
    EXPECT_TRUE(Logged(lines, "Zones: Zone definition Meadow has zero models"));
    EXPECT_TRUE(Logged(lines, "Zones: Zone id #5 has zero models"));
    ZoneDefTableDestroy(&table);
    EXPECT_TRUE(table.nameHash.empty());
}

TEST(ZoneDefsDeath, ADefinitionStillInUseAtDestructionIsFatal) {
    // The statement runs in a child process, so its exit does not end the test run. The pattern is
    // matched against the error output, with the star escaped to be taken literally.
    EXPECT_EXIT(
        {
            ZoneDefTable table;
            ZoneDefAddRef(CreateDef(&table, 1));
            ZoneDefTableDestroy(&table);
        },
        testing::ExitedWithCode(1), "!\\*ptr");
}

TEST(ZoneKinds, NamesAreCaseInsensitiveAndNumberedInOrder) {
    ZoneModelRegistry registry;
    // The second name differs from the first in case alone. It is dropped without using up a
    // number, so flower.mdl becomes 2, and the first size, 32 x 16, stands.
    const char16_t *names[] = {u"grass.mdl", u"GRASS.MDL", u"flower.mdl"};
    ZoneSize sizes[] = {ZoneSizeClass(3), ZoneSizeClass(10), ZoneSizeClass(15)};
    ZoneKindsSet(&registry, 3, names, sizes);
    ASSERT_EQ(registry.kinds.size(), 2u);
    EXPECT_EQ(ZoneKindFind(&registry, u"Grass.mdl")->index, 1u);
    EXPECT_EQ(ZoneKindFind(&registry, u"grass.mdl")->width, 32u);   // class 3: 32 x 16
    EXPECT_EQ(ZoneKindFind(&registry, u"grass.mdl")->height, 16u);
    EXPECT_EQ(ZoneKindFind(&registry, u"flower.mdl")->index, 2u);
    EXPECT_EQ(ZoneKindFind(&registry, u"flower.mdl")->width, 2048u);  // class 15
    EXPECT_EQ(ZoneKindFind(&registry, u"flower.mdl")->height, 1024u);
    EXPECT_EQ(ZoneKindFind(&registry, u"stone.mdl"), nullptr);
    ZoneSize got[2];
    const char16_t *ask[] = {u"FLOWER.mdl", u"stone.mdl"};
    ZoneKindGetSizes(&registry, 2, ask, got);
    EXPECT_EQ(got[0].width, 2048u);
    // An unknown name is answered with the smallest width, 8, and not with an error.
    EXPECT_EQ(got[1].width, 8u);
    // A new list replaces the kinds.
    ZoneKindsSet(&registry, 1, ask + 1, sizes);
    EXPECT_EQ(ZoneKindFind(&registry, u"grass.mdl"), nullptr);
    EXPECT_EQ(ZoneKindFind(&registry, u"stone.mdl")->index, 1u);
    ZoneModelRegistryDestroy(&registry);
}

TEST(ZoneKinds, SizeClasses) {
    // Each step doubles one side, first the width and then the height, so the sizes alternate
    // between square and twice as wide.
    const u32 expected[][2] = {{8, 8}, {16, 8}, {16, 16}, {32, 16}, {32, 32}};
    for (unsigned k = 0; k < 5; ++k) {
        EXPECT_EQ(ZoneSizeClass(k).width, expected[k][0]) << k;
        EXPECT_EQ(ZoneSizeClass(k).height, expected[k][1]) << k;
    }
}

TEST(ZoneModelInfos, CylinderRules) {
    // A record begins with its slot, radius and height. Slot 1 sets both radius and height, slot 0
    // gives a height if slot 1 does not, and slot 2 has no effect. The impostor distance scales
    // the larger of diameter and height, kept between 3,000 and 16,000: a radius of 300 gives 600
    // x 5.2083335 / 0.767327, about 4,073. Two cases swap the records to show that their order
    // does not matter.
    struct Case {
        std::vector<ModelCylinderRecord> cylinders;
        u32 geometryFlags;
        float radius, height, impostor;
        BOOL noSeeThrough;
    } cases[] = {
        {{}, 0, 0, 0, 3000, FALSE},
        {{{0, 100, 150, 0}}, 0, 0, 150, 3000, FALSE},        // size 200: 1,357.5 raised to 3,000
        {{{0, 300, 100, 0}}, 0x40, 0, 100, 600 * 5.2083335f / 0.767327f, TRUE},
        {{{0, 2000, 100, 0}}, 0, 0, 100, 16000, FALSE},      // capped
        {{{1, 30, 90, 0}, {0, 10, 500, 0}}, 0, 30, 90, 500 * 5.2083335f / 0.767327f, FALSE},  // slot 0 keeps a set height
        {{{0, 10, 500, 0}, {1, 30, 90, 0}}, 0, 30, 90, 500 * 5.2083335f / 0.767327f, FALSE},
        {{{2, 99, 99, 0}}, 0, 0, 0, 3000, FALSE},
    };
    for (const Case &c : cases) {
        ZoneModelInfo info;
        ZoneModelInfoApplySummary(&info, c.geometryFlags, c.cylinders.data(), (unsigned)c.cylinders.size());
        EXPECT_EQ(info.radius, c.radius);
        EXPECT_EQ(info.height, c.height);
        EXPECT_FLOAT_EQ(info.impostorDistance, c.impostor);
        EXPECT_EQ(info.noSeeThrough, c.noSeeThrough);
    }
}

TEST(ZoneModelInfos, AMissingFileKeepsTheDefaultsAndIsCreatedOnce) {
    ZoneModelRegistry registry;
    ZoneModelInfo *info = ZoneModelInfoGet(&registry, u"/nonexistent/zone-model.mdl");
    EXPECT_EQ(info->radius, 0);
    EXPECT_EQ(info->height, 0);
    EXPECT_EQ(info->impostorDistance, 3000);
    // Equal pointers show that a failed load is remembered too, under a path compared without
    // regard to case.
    EXPECT_EQ(ZoneModelInfoGet(&registry, u"/NONEXISTENT/zone-model.mdl"), info);
    ZoneModelRegistryDestroy(&registry);
}
