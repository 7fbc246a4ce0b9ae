// The game UI's entry points: display times, unlock texts, map kinds from the mission bit sets,
// art tables, the held key action and the camera settings they forward.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

#include "Client/Char/CharCliInt.h"
#include "Client/Const/Const.h"
#include "Client/Mission/MissionCliInt.h"
#include "Client/Ui/Game/GmApi.h"
#include "Client/Ui/Game/GmCam.h"
#include "Engine/Map/Map.h"
#include "Tests/Client/Ui/Shared/UiSharedFixture.h"

namespace gm_api_test {

TEST(GmApiText, DisplayTimeGrowsWithTheLength) {
    const struct {
        const char16_t *text;
        float seconds;
    } cases[] = {{u"", 1.0f}, {u"a", 1.075f}, {u"twenty characters!!!", 2.5f}, {u"\u00e9t\u00e9", 1.225f}};
    for (const auto &c : cases)
        EXPECT_FLOAT_EQ(GmTextGetDisplayTime(c.text), c.seconds) << (&c - cases);
    EXPECT_EXIT(GmTextGetDisplayTime(nullptr), ::testing::ExitedWithCode(1), "text");
}

TEST(GmApiText, UnlockKindTexts) {
    constexpr u32 U = 0x10000, P = 0x100000, X = 0x4000000;
    const struct {
        unsigned type;
        u32 flags;
        unsigned text;
    } cases[] = {
        {27, P, 8640},      {27, 0, GM_UNLOCK_TEXT_NONE}, {27, U, 8628},   {27, U | P, 8628},
        {0, 0, 8629},       {19, U, 53717},   {13, P, 8629},   {2, P, 8636},    {5, U, 8625},
        {15, P, 8638},      {26, U, 8627},    {32, P, 21697},  {35, U, 39535},  {36, P, 39540},
        {12, P, 39659},     {12, U, GM_UNLOCK_TEXT_NONE},      {22, U | P, 39660},
        {24, 0, GM_UNLOCK_TEXT_NONE},         {3, U | P, GM_UNLOCK_TEXT_NONE},
        {3, X, 39906},      {27, X | U, 39906},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GmItemGetUnlockKindText(c.type, c.flags), c.text) << c.type << " " << std::hex << c.flags;
}

TEST(GmApiArt, TablesByIdAndNoneForOthers) {
    const struct {
        unsigned id;
        std::initializer_list<GmArtPair> pairs;
    } cases[] = {
        {0, {{1, 0}, {0, 1}}},
        {16, {{2, 2}, {0, 0}, {1, 1}}},
        {17, {{0, 0}, {1, 1}, {2, 2}, {3, 7}, {4, 3}, {5, 4}, {6, 5}, {7, 6}}},
        {18, {{2, 2}, {0, 0}, {1, 1}}},
        {5, {}},
        {19, {}},
    };
    for (const auto &c : cases) {
        const GmArtPair stale = {9, 9};
        const GmArtPair *art = &stale;
        unsigned count = 99;
        GmApiGetArt(c.id, &art, &count);
        ASSERT_EQ(count, c.pairs.size()) << c.id;
        if (!count) {
            EXPECT_EQ(art, nullptr);
        }
        for (unsigned i = 0; i < count; ++i) {
            EXPECT_EQ(art[i].a, c.pairs.begin()[i].a) << c.id << " " << i;
            EXPECT_EQ(art[i].b, c.pairs.begin()[i].b) << c.id << " " << i;
        }
    }
}

// The character client's sets and the mission client on a context of the test's own.
class GmApiMapKindTest : public UiSharedFixture {
protected:
    static void Bits(TArray<u32> *set, std::initializer_list<u32> words) {
        set->SetCount(0);
        for (u32 word : words)
            set->Add(word);
    }
    CharCliContext *Char() { return CharCliGetContext(); }
};

// Mission 38 reads word 3 of A1 and B1; a set shorter than four words has nothing.
TEST_F(GmApiMapKindTest, Mission38FollowsTheFirstSetsOfBothPairs) {
    constexpr u32 H1 = 0x100000, H2 = 0x200000, H4 = 0x400000;
    const struct {
        std::initializer_list<u32> a1, b1;
        unsigned kind;
    } cases[] = {
        {{}, {}, 10},
        {{0, 0, 0, H1 | H2 | H4}, {}, 5},
        {{0, 0, 0, H1 | H2}, {}, 10},
        {{0, 0, 0, H1}, {0, 0, 0, H2 | H4}, 5},
        {{}, {0, 0, 0, H1 | H2 | H4}, 5},
        {{}, {0, 0, 0, H1 | H4}, 10},
        {{}, {0, 0, 0, H1 | H2}, 10},
        {{0, 0, H1 | H2 | H4}, {0, 0, 0, H1 | H2}, 10},  // A1's bits in word 2 are not the ones
        {{0, 0, 0, H2 | H4}, {0, 0, 0, 0}, 10},
        {{0, 0, 0, H4}, {0, 0, 0, H1 | H2}, 5},
    };
    for (const auto &c : cases) {
        Bits(&Char()->missionBits[0], c.a1);
        Bits(&Char()->missionBits[2], c.b1);
        EXPECT_EQ(GmMissionGetMapKind(38), c.kind) << (&c - cases);
    }
}

// A mission of kind 4 or 5 with flag 0x100 is locked while neither the mode-A sets nor the
// character's own bits have it; the bit number 1452 never locks.
TEST_F(GmApiMapKindTest, FlaggedMissionsAreLockedUntilTheirBitIsSet) {
    MissionClientData record = *ConstMissionGetClientData(12);
    record.mapType = 7;
    record.worldList = 4;
    record.flags = 0x100;
    record.value6 = 40;  // bit 40: word 1, 0x100
    const unsigned mission = 12;
    const struct {
        u32 kind, flags, bitNumber;
        std::initializer_list<u32> modeA, own;
        unsigned answer;
    } cases[] = {
        {4, 0x100, 40, {}, {}, 10},
        {5, 0x100, 40, {}, {}, 10},
        {4, 0x100, 40, {}, {0, 0x100}, 7},
        {4, 0x100, 40, {1u << 12}, {}, 7},  // the mission's own bit in mode A
        {4, 0x100, 1452, {}, {}, 7},
        {3, 0x100, 40, {}, {}, 7},
        {4, 0, 40, {}, {}, 7},
        {4, 0x100, 40, {}, {0, 0x80}, 10},
    };
    for (const auto &c : cases) {
        record.worldList = c.kind;
        record.flags = c.flags;
        record.value6 = c.bitNumber;
        Bits(&Char()->missionBits[0], c.modeA);
        Bits(&Char()->missionBits[4], c.own);
        EXPECT_EQ(GmMissionGetMapKindOf(mission, &record), c.answer) << (&c - cases);
    }
    // The constant record's own map kind for the others.
    EXPECT_EQ(GmMissionGetMapKind(14), ConstMissionGetClientData(14)->mapType);
}

TEST_F(GmApiMapKindTest, TheKeyActionIsDownWhileABoundKeyIsHeldAndNeverWhileObserving) {
    // Keys 20 and 31 both stand for the action.
    u32 remap[FRAME_KEYS];
    for (u32 i = 0; i < FRAME_KEYS; ++i)
        remap[i] = i;
    remap[20] = remap[31] = 148;
    FrameKeySetRemapTable(FRAME_KEYS, remap);
    EXPECT_FALSE(GmKeyActionIsDown());
    for (u32 key : {31u, 20u}) {
        EventKeyPayload down = {key, 0, 0};
        EventTrackInput(EVENT_KEY_DOWN, &down);
        EXPECT_TRUE(GmKeyActionIsDown()) << key;
        MissionCliGetContext()->playerFlags |= PLAYER_FLAG_OBSERVER;
        EXPECT_FALSE(GmKeyActionIsDown()) << key;
        MissionCliGetContext()->playerFlags &= ~u32(PLAYER_FLAG_OBSERVER);
        EventKeyPayload up = {key, 0, 0};
        EventTrackInput(EVENT_KEY_UP, &up);
        EXPECT_FALSE(GmKeyActionIsDown()) << key;
    }
    // A key that is not bound to it does nothing.
    EventKeyPayload other = {21, 0, 0};
    EventTrackInput(EVENT_KEY_DOWN, &other);
    EXPECT_FALSE(GmKeyActionIsDown());
    EventTrackInput(EVENT_KEY_UP, &other);
}

// The camera's setting takes it; the rig's view turns to it over the next frames.
TEST(GmApiCamera, TheFieldOfViewGoesToTheCameraInRadians) {
    GmCamReset();
    Coord3f target;
    float fov = 0;
    GmApiSetCameraFov(90);
    EXPECT_FLOAT_EQ(CamGetSettings()->fov, 1.5707964f);
    GmApiSetCameraFov(75);
    EXPECT_FLOAT_EQ(CamGetSettings()->fov, 1.3089970f);
    // Without an agent the camera writes no view.
    Coord3f outEye = {7, 7, 7};
    GmCamSetAgent(0);
    GmCamUpdate(0.016f, &outEye, &target, &fov);
    EXPECT_EQ(outEye.x, 7);
    EXPECT_EXIT(GmCamSetMode(CAM_MODES, 1), ::testing::ExitedWithCode(1), "mode < arrsize");
}

}  // namespace gm_api_test

namespace gm_api_test {

// The orbit view looks at a point 80 units above the ground from 400 units away, pitched 0.224.
TEST_F(GmApiMapKindTest, TheOrbitViewStandsOffThePointAlongTheAngle) {
    ASSERT_TRUE(MapCreate(u"missing.map", 0, nullptr, nullptr));
    const float point[2] = {100, 200};
    const float ground = MapQueryTerrainAltitude(point, 0);
    for (float angle : {0.0f, 0.5f, 3.0f}) {
        Coord3f target, eye;
        GmApiCalcOrbitView(point, angle, &target, &eye);
        EXPECT_FLOAT_EQ(target.x, 100);
        EXPECT_FLOAT_EQ(target.y, 200);
        EXPECT_FLOAT_EQ(target.z, ground - 80);
        EXPECT_NEAR(eye.x, 100 - 400 * std::cos(angle) * std::cos(0.224), 1e-3) << angle;
        EXPECT_NEAR(eye.y, 200 - 400 * std::sin(angle) * std::cos(0.224), 1e-3) << angle;
        EXPECT_NEAR(eye.z, ground - 80 - 400 * std::sin(0.224), 1e-3) << angle;
    }
    MapDestroy();
}

}  // namespace gm_api_test
