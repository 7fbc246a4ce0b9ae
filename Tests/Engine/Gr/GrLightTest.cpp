// Lights: which lights reach a draw, the slot cache that sends a light only when it changed or lost
// its slot, the zones a selection walks, and the grid of ranged omni lights.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "Engine/Gr/GrLight.h"
#include "Tests/Engine/Gr/GrFixture.h"

namespace {

const unsigned char WHITE[3] = {255, 255, 255};

class GrLightTest : public GrDeviceTest {
protected:
    void SetUp() override {
        GrDeviceTest::SetUp();
        m_device = Create();
        m_index = Index(m_device);
        GrLightResetSlots();
    }
    void TearDown() override {
        for (HGrLight light : m_lights)
            HandleClose(light);
        for (HGrLightZone zone : m_zones)
            HandleClose(zone);
        GrDeviceTest::TearDown();
    }
    HGrLightZone Zone(u32 option = 0) { return m_zones.emplace_back(GrLightZoneCreate(option)); }
    HGrLight Omni(HGrLightZone zone, Coord3f pos, float farDist) {
        HGrLight light = m_lights.emplace_back(GrLightCreateInZone(zone, GR_LIGHT_OMNI, WHITE, 1));
        GrLightSetPosition(light, &pos, FALSE);
        GrLightSetRange(light, 0, farDist);
        return light;
    }
    // The slot bits of one draw whose box spans lo to hi.
    u32 Select(HGrLightZone zone, Coord3f lo, Coord3f hi, BOOL *ok = nullptr) {
        GrBound b{};
        b.m_center = {(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
        b.m_boxExtent = {(hi.x - lo.x) / 2, (hi.y - lo.y) / 2, (hi.z - lo.z) / 2};
        b.m_sphereRadius = std::sqrt(b.m_boxExtent.x * b.m_boxExtent.x +
                                     b.m_boxExtent.y * b.m_boxExtent.y +
                                     b.m_boxExtent.z * b.m_boxExtent.z);
        u32 selected = 0, used = 0;
        BOOL result = GrLightSelect(m_index, zone, nullptr, &b, TRUE, &selected, &used);
        if (ok)
            *ok = result;
        return selected;
    }
    // SET_LIGHT records sent since the last call.
    size_t Sent() {
        GrDeviceFlush(m_device);
        size_t n = DdiRecordFind(DDI_CMD_SET_LIGHT).size();
        DdiRecordClearLog();
        return n;
    }

    HGrDevice m_device = nullptr;
    u32 m_index = 0;
    std::vector<HGrLight> m_lights;
    std::vector<HGrLightZone> m_zones;
};

TEST_F(GrLightTest, WhatReachesADrawAndWhatIsSentAgain) {
    HGrLightZone zone = Zone(GR_LIGHT_ZONE_EXCLUSIVE);
    HGrLight sun = m_lights.emplace_back(GrLightCreateInZone(zone, GR_LIGHT_DIRECTIONAL, WHITE, 1));
    HGrLight lamp = Omni(zone, {100, 100, 0}, 10);
    // The directional light reaches everything; the omni light's box is open on every side.
    EXPECT_EQ(__builtin_popcount(Select(zone, {94, 94, -1}, {96, 96, 1})), 2);
    EXPECT_EQ(Sent(), 2u);
    EXPECT_EQ(__builtin_popcount(Select(zone, {110, 99, -1}, {120, 101, 1})), 1);
    EXPECT_EQ(__builtin_popcount(Select(zone, {-1e6f, -1e6f, -1e6f}, {-1e6f + 1, -1e6f + 1, 0})), 1);
    // Unchanged lights keep their slots: nothing more is sent.
    Select(zone, {94, 94, -1}, {96, 96, 1});
    EXPECT_EQ(Sent(), 0u);
    GrLightSetRange(lamp, 0, 10);  // the same range
    Select(zone, {94, 94, -1}, {96, 96, 1});
    EXPECT_EQ(Sent(), 0u);
    GrLightSetDiffuse(sun, WHITE, 0.5f);
    Select(zone, {94, 94, -1}, {96, 96, 1});
    EXPECT_EQ(Sent(), 1u);
    GrLightResetSlots();
    Select(zone, {94, 94, -1}, {96, 96, 1});
    GrDeviceFlush(m_device);
    std::vector<std::vector<u8>> sent = DdiRecordFind(DDI_CMD_SET_LIGHT);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_FLOAT_EQ(DdiGetFloat(sent[0].data(), DDI_LIGHT_DATA), 127.5f / 255.0f);
    GrLightDisable(lamp);
    EXPECT_EQ(__builtin_popcount(Select(zone, {94, 94, -1}, {96, 96, 1})), 1);
}

TEST_F(GrLightTest, ThirtyThreeLightsRunOutOfSlots) {
    HGrLightZone zone = Zone(GR_LIGHT_ZONE_EXCLUSIVE);
    for (int i = 0; i < 32; ++i)
        m_lights.push_back(GrLightCreateInZone(zone, GR_LIGHT_DIRECTIONAL, WHITE, 1));
    BOOL ok;
    EXPECT_EQ(Select(zone, {0, 0, 0}, {1, 1, 1}, &ok), 0xFFFFFFFFu);
    EXPECT_TRUE(ok);
    m_lights.push_back(GrLightCreateInZone(zone, GR_LIGHT_DIRECTIONAL, WHITE, 1));
    Select(zone, {0, 0, 0}, {1, 1, 1}, &ok);
    EXPECT_FALSE(ok);
}

TEST_F(GrLightTest, TheDefaultZoneJoinsUnlessExclusive) {
    HGrLight global = GrLightCreate(GR_LIGHT_DIRECTIONAL, WHITE, 1);
    HGrLightZone shared = Zone(0), exclusive = Zone(GR_LIGHT_ZONE_EXCLUSIVE);
    m_lights.push_back(GrLightCreateInZone(shared, GR_LIGHT_DIRECTIONAL, WHITE, 1));
    m_lights.push_back(GrLightCreateInZone(exclusive, GR_LIGHT_DIRECTIONAL, WHITE, 1));
    EXPECT_EQ(__builtin_popcount(Select(shared, {0, 0, 0}, {1, 1, 1})), 2);
    EXPECT_EQ(__builtin_popcount(Select(exclusive, {0, 0, 0}, {1, 1, 1})), 1);
    // No zone given: the current one, the default zone here.
    EXPECT_EQ(__builtin_popcount(Select(nullptr, {0, 0, 0}, {1, 1, 1})), 1);
    // The default zone goes with its last light.
    HandleClose(global);
    EXPECT_EQ(GrLightZoneGetCurrent(), nullptr);
    EXPECT_EQ(__builtin_popcount(Select(shared, {0, 0, 0}, {1, 1, 1})), 1);
}

// With a grid the omni lights near a draw are the same as a walk over all of them would find;
// lights placed before the grid, and a clone, find the same.
TEST_F(GrLightTest, TheGridFindsWhatABruteForceWalkFinds) {
    HGrLightZone zone = Zone(GR_LIGHT_ZONE_EXCLUSIVE);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> place(0, 3072), range(10, 200);
    std::vector<std::pair<Coord3f, float>> spots;
    for (int i = 0; i < 12; ++i) {
        spots.push_back({{place(rng), place(rng), 0}, range(rng)});
        Omni(zone, spots.back().first, spots.back().second);
        if (i == 5) {
            const float bounds[4] = {0, 0, 3072, 3072};
            GrLightZoneSetBounds(zone, bounds, 8);
        }
    }
    HGrLightZone copy = m_zones.emplace_back(GrLightZoneClone(zone));
    for (int q = 0; q < 40; ++q) {
        Coord3f lo{place(rng), place(rng), -5};
        Coord3f hi{lo.x + 150, lo.y + 150, 5};
        size_t want = 0;
        for (const auto &[p, r] : spots)
            want += p.x - r < hi.x && lo.x < p.x + r && p.y - r < hi.y && lo.y < p.y + r &&
                    p.z - r < hi.z && lo.z < p.z + r;
        ASSERT_EQ((size_t)__builtin_popcount(Select(zone, lo, hi)), want) << q;
        ASSERT_EQ((size_t)__builtin_popcount(Select(copy, lo, hi)), want) << q;
        GrLightResetSlots();
    }
}

}  // namespace
