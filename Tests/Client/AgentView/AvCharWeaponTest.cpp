// What a character holds: stance variants and sound classes of hand items through a fake item
// client, and what the draw, grip, sheath and unequip rules do to the model, recorded by a sink.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "Client/AgentView/AvCharWeapon.h"
#include "Client/World/World.h"
#include "Tests/TestSupport.h"

namespace AvCharWeaponTestNs {

struct FakeItem {
    u8 itemClass;
    bool detailed;
    bool mod598;
    u32 mod587;
};
std::map<u32, FakeItem> s_items;
std::map<u32, ItemCliData> s_data;
// Modifiers asked of an item not known in detail: the item client's assertion.
int s_undetailedAsks;

const FakeItem *Find(u32 item) {
    auto it = s_items.find(item);
    return it == s_items.end() ? nullptr : &it->second;
}

class AvCharWeaponTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_items.clear();
        s_data.clear();
        s_undetailedAsks = 0;
        WorldProcs procs = {};
        procs.itemValidate = [](u32 item) -> BOOL { return Find(item) != nullptr; };
        procs.itemGetData = [](u32 item) -> const ItemCliData * {
            s_data[item] = {0, Find(item)->itemClass, 0, 0};
            return &s_data[item];
        };
        procs.itemIsDetailHigh = [](u32 item) -> BOOL { return Find(item) && Find(item)->detailed; };
        procs.itemHasModifier598 = [](u32 item) -> BOOL {
            s_undetailedAsks += !Find(item)->detailed;
            return Find(item)->mod598;
        };
        procs.itemGetModifier587 = [](u32 item) -> u32 {
            s_undetailedAsks += !Find(item)->detailed;
            return Find(item)->mod587;
        };
        WorldSetProcs(&procs);
    }
    void TearDown() override {
        EXPECT_EQ(s_undetailedAsks, 0);
        WorldSetProcs(nullptr);
    }
};

// Records what the rules do to the model, one word per call.
class Sink : public AvCharEquipSink {
public:
    void RemoveLink(u32 linkClass) override { ops += "-" + std::to_string(linkClass) + " "; }
    void AttachLink(u32 linkClass, u32 fileId) override {
        ops += "+" + std::to_string(linkClass) + ":" + std::to_string(fileId) + " ";
    }
    void SetSlotItem(u32 slot, u32 item) override { ops += "s" + std::to_string(slot) + "=" + std::to_string(item) + " "; }
    void ReplayStand() override { ops += "stand "; }
    std::string ops;
};
const std::string REMOVED = "-7 -8 -9 -10 ";

TEST_F(AvCharWeaponTest, HandItemsGiveVariantAndSoundClass) {
    const struct {
        FakeItem main, off;
        u8 variant, soundClass;
    } cases[] = {
        {{2, true, false, 0}, {46, false, false, 0}, 2, 2},
        {{5, false, false, 0}, {46, false, false, 0}, 4, 1},
        {{6, true, true, 0}, {46, false, false, 0}, 3, 0},
        {{6, true, false, 0}, {46, false, false, 0}, 6, 0},
        // Not known in detail: the modifiers are not asked.
        {{6, false, true, 0}, {46, false, false, 0}, 6, 0},
        {{15, false, false, 0}, {46, false, false, 0}, 3, 3},
        {{22, true, false, 4}, {46, false, false, 0}, 7, 12},
        {{26, true, false, 13}, {46, false, false, 0}, 8, 10},
        {{26, true, false, 99}, {46, false, false, 0}, 8, 3},
        {{22, false, false, 4}, {46, false, false, 0}, 7, 3},
        {{26, false, false, 4}, {46, false, false, 0}, 8, 3},
        {{27, false, false, 0}, {46, false, false, 0}, 2, 7},
        {{28, false, false, 0}, {46, false, false, 0}, 5, 0},
        {{42, false, false, 0}, {46, false, false, 0}, 5, 0},
        {{32, false, false, 0}, {46, false, false, 0}, 9, 4},
        {{35, false, false, 0}, {46, false, false, 0}, 10, 5},
        {{36, false, false, 0}, {46, false, false, 0}, 11, 6},
        {{17, false, false, 0}, {46, false, false, 0}, 0, 0},
        // An off-hand class 24 gives variant 1 unless the main hand is 22 or 36.
        {{2, false, false, 0}, {24, false, false, 0}, 1, 2},
        {{36, false, false, 0}, {24, false, false, 0}, 11, 6},
        {{22, false, false, 0}, {24, false, false, 0}, 7, 3},
        {{46, false, false, 0}, {24, false, false, 0}, 1, 0},
    };
    for (const auto &c : cases) {
        s_items = {{100, c.main}, {200, c.off}};
        AvCharWeapons w;
        AvCharWeaponsSetItems(&w, 100, 200, nullptr);
        EXPECT_EQ(w.itemClass[0], c.main.itemClass);
        EXPECT_EQ(w.variant, c.variant) << (int)c.main.itemClass << "/" << (int)c.off.itemClass;
        EXPECT_EQ(w.soundClass, c.soundClass) << (int)c.main.itemClass << "/" << (int)c.off.itemClass;
    }
    // Unknown items count as no item; a changed variant replays the stand.
    s_items = {{100, {2, false, false, 0}}};
    AvCharWeapons w;
    Sink sink;
    AvCharWeaponsSetItems(&w, 100, 0, &sink);
    AvCharWeaponsSetItems(&w, 100, 0, &sink);
    EXPECT_EQ(sink.ops, "stand ");
    AvCharWeaponsSetItems(&w, 555, 0, &sink);
    EXPECT_EQ(w.item[0], 555u);
    EXPECT_EQ(w.itemClass[0], AV_ITEM_CLASS_NONE);
    EXPECT_EQ(w.variant, 0);
    EXPECT_EQ(sink.ops, "stand stand ");
}

u32 Draw(u32 state, u32 grip = 0) {
    return state << AV_CHAR_DRAW_STATE_SHIFT | grip << AV_CHAR_GRIP_SHIFT;
}

TEST_F(AvCharWeaponTest, DrawStatesAndGrips) {
    s_items = {{100, {2, false, false, 0}}, {101, {15, false, false, 0}}, {102, {6, false, false, 0}},
               {200, {24, false, false, 0}}};
    const struct {
        u32 main, off, status;
        std::string ops;
        u8 variant;
    } cases[] = {
        {100, 200, Draw(1), REMOVED + "s0=0 +9:369360 s1=200 stand ", 11},
        {100, 200, Draw(2), REMOVED + "s0=0 +9:369359 s1=0 +10:369356 stand ", 1},
        {100, 0, Draw(3), REMOVED + "s0=0 +9:14392 s1=0 stand ", 1},
        // Draw state 3 with another main-hand class: only the links go.
        {101, 200, Draw(3), REMOVED, 1},
        {100, 0, Draw(4), REMOVED + "s0=0 +9:14392 s1=0 +8:158394 stand ", 9},
        // Draw state 5 shows its model with empty hands too.
        {0, 0, Draw(5), REMOVED + "s0=0 +9:14392 s1=0 stand ", 2},
        {0, 0, Draw(4), REMOVED, 0},
        // Other states keep the items and the variant.
        {100, 200, Draw(9), REMOVED + "s0=100 s1=200 ", 1},
        {100, 200, Draw(2, 1), REMOVED + "s0=0 +9:369359 s1=0 +8:175885 stand ", 1},
        {100, 200, Draw(0, 2), REMOVED + "s0=100 s1=0 +8:230701 stand ", 9},
        {101, 200, Draw(0, 2), REMOVED + "s0=101 s1=200 ", 1},
        // No draw bits, or a main-hand class 6: the items go back into the hands.
        {101, 0, 0, REMOVED + "s0=101 s1=0 ", 3},
        {102, 200, Draw(2), REMOVED + "s0=102 s1=200 ", 1},
    };
    for (const auto &c : cases) {
        AvCharWeapons w;
        AvCharWeaponsSetItems(&w, c.main, c.off, nullptr);
        Sink sink;
        AvCharWeaponsApplyDrawState(&w, c.status, &sink);
        EXPECT_EQ(sink.ops, c.ops) << c.main << " " << std::hex << c.status;
        EXPECT_EQ(w.variant, c.variant) << c.main << " " << std::hex << c.status;
    }
}

TEST_F(AvCharWeaponTest, SheathAndUnequip) {
    s_items = {{100, {2, false, false, 0}}, {101, {17, false, false, 0}}, {102, {6, false, false, 0}},
               {103, {32, false, false, 0}}, {200, {24, false, false, 0}}};
    const struct {
        u32 main, status;
        std::string ops;
    } sheaths[] = {
        {100, AV_CHAR_STATUS_SHEATHED, REMOVED + "s0=0 +9:153621 "},
        {103, AV_CHAR_STATUS_SHEATHED, REMOVED + "s0=0 +7:164529 "},
        // A class without a sheath model changes nothing; class 6 stays in the hand.
        {101, AV_CHAR_STATUS_SHEATHED, REMOVED},
        {102, AV_CHAR_STATUS_SHEATHED, REMOVED + "s0=102 "},
        {100, 0, REMOVED + "s0=100 "},
        {0, AV_CHAR_STATUS_SHEATHED, REMOVED},
        // The draw state owns the hands.
        {100, AV_CHAR_STATUS_SHEATHED | Draw(1), ""},
    };
    for (const auto &c : sheaths) {
        AvCharWeapons w;
        AvCharWeaponsSetItems(&w, c.main, 0, nullptr);
        Sink sink;
        AvCharWeaponsApplySheath(&w, c.status, &sink);
        EXPECT_EQ(sink.ops, c.ops) << c.main << " " << std::hex << c.status;
    }

    const struct {
        u32 status, slot;
        std::string ops;
        u32 left[2];
    } unequips[] = {
        // The off-hand link model of draw state 2 stays; composite slot 1 is emptied.
        // (Without the off-hand shield the variant changes and the stand replays.)
        {Draw(2), 1, "stand " + REMOVED + "s0=0 +9:369359 s1=0 +10:369356 stand s1=0 ", {100, 0}},
        // Draw state 2 shows its main-hand model also with the main hand empty.
        {Draw(2), 0, REMOVED + "s0=0 +9:369359 s1=0 +10:369356 stand s0=0 ", {0, 200}},
        {AV_CHAR_STATUS_SHEATHED, 0, REMOVED + "s0=0 ", {0, 200}},
        {AV_CHAR_STATUS_SHEATHED, 1, "stand s1=0 ", {100, 0}},
        {0, 0, "s0=0 ", {0, 200}},
        {0, 5, "s5=0 ", {100, 200}},
    };
    for (const auto &c : unequips) {
        AvCharWeapons w;
        AvCharWeaponsSetItems(&w, 100, 200, nullptr);
        Sink sink;
        EXPECT_TRUE(AvCharWeaponsUnequip(&w, c.status, c.slot, &sink));
        EXPECT_EQ(sink.ops, c.ops) << std::hex << c.status << " " << c.slot;
        EXPECT_EQ(w.item[0], c.left[0]);
        EXPECT_EQ(w.item[1], c.left[1]);
    }
    // A slot the composite does not have: logged, nothing changes.
    AvCharWeapons w;
    AvCharWeaponsSetItems(&w, 100, 200, nullptr);
    Sink sink;
    CTestLog log;
    EXPECT_FALSE(AvCharWeaponsUnequip(&w, 0, AV_CHAR_EQUIP_SLOTS, &sink));
    EXPECT_EQ(sink.ops, "");
    EXPECT_EQ(log.Take().size(), 1u);
}

TEST_F(AvCharWeaponTest, AttackTimingRefusesWhatCannotScaleAnAttack) {
    constexpr float INF = std::numeric_limits<float>::infinity();
    AvCharAttackTiming timing;
    EXPECT_EQ(timing.interval, 1.0f);
    EXPECT_EQ(timing.modifier, 1.0f);
    const float bad[] = {0.0f, -0.5f, INF, -INF, std::nanf("")};
    for (float v : bad) {
        CTestLog log;
        EXPECT_FALSE(AvCharAttackTimingSet(&timing, 7, v, 1.0f)) << v;
        EXPECT_FALSE(AvCharAttackTimingSet(&timing, 7, 1.5f, v)) << v;
        EXPECT_EQ(log.Take().size(), 2u);
    }
    EXPECT_EQ(timing.interval, 1.0f);
    EXPECT_TRUE(AvCharAttackTimingSet(&timing, 7, 1.5f, 0.5f));
    EXPECT_EQ(timing.interval, 1.5f);
    EXPECT_EQ(timing.modifier, 0.5f);
}

}  // namespace AvCharWeaponTestNs
