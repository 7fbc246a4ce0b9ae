// The camera controllers over the recording world double: the follow framing and its ranges, auto
// zoom-in, first person, the death spin, the free camera's keys, the cinematic camera, the
// observers and the duo camera, and the shared smoothing and averaging helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "Client/Pref/Pref.h"
#include "Client/Ui/Game/CamController.h"
#include "Client/Ui/Game/CamRig.h"
#include "Client/Ui/Game/GmCam.h"
#include "Tests/Client/Pref/PrefFixture.h"
#include "Tests/Support/CamWorldDouble.h"

namespace cam_controller_test {

constexpr unsigned kPrefCameraBehind = 91;
constexpr u32 kPlayer = 1;
constexpr float kPi = 3.14159265f;

class CamControllerTest : public PrefFixture {
protected:
    void SetUp() override {
        PrefFixture::SetUp();
        PrefInitialize();
        PrefSetFlag(kPrefCameraBehind, 0);
        m_world.Install();
        CamTestAgent &player = m_world.agents[kPlayer];
        player.position = {100, 200, 0};
        player.direction[0] = 0.6f, player.direction[1] = 0.8f;
        player.height = 100;
        m_world.controlledAgent = kPlayer;
        *CamGetSettings() = {CAM_FOV_DEFAULT, 1, 1, 0};
        *CamGetFirstPerson() = {};
        CamRigInit(&m_rig, CAM_FOV_DEFAULT);
    }
    void TearDown() override {
        m_ctl.reset();
        GmCamReset();
        *CamGetSettings() = {CAM_FOV_DEFAULT, 1, 1, 0};
        *CamGetFirstPerson() = {};
        PrefFixture::TearDown();
    }

    void Make(u32 kind, u32 agent = kPlayer, u32 marker = 0, u32 lookAt = 0) {
        m_agent = agent;
        const CamControllerArgs args = {agent, marker, lookAt};
        m_ctl = CamControllerCreate(kind, &m_rig, &args);
        ASSERT_TRUE(m_ctl);
    }
    BOOL Update(float dt = 0.1f) { return m_ctl->Update(&m_rig, dt, m_agent); }
    void Run(float seconds, float dt = 0.1f) {
        for (float t = 0; t + dt / 2 < seconds; t += dt)
            Update(dt);
    }
    // The rig's pivot of the last update (the goal of its target smoother).
    const Coord3f &Pivot() const { return m_rig.target.goal; }
    unsigned Calls(const std::string &prefix) const {
        unsigned n = 0;
        for (const std::string &call : m_world.calls)
            n += call.rfind(prefix, 0) == 0;
        return n;
    }

    CamWorldDouble m_world;
    CamRig m_rig{};
    std::unique_ptr<CamController> m_ctl;
    u32 m_agent = kPlayer;
};

void ExpectPoint(const Coord3f &actual, const Coord3f &expected, float tolerance = 0.01f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// ---- the common pivot ------------------------------------------------------------------------------

struct PivotCase {
    u32 kind;
    u32 agentFlags;
    u32 skill;
    bool firstPerson;
    Coord3f offset;   // pivot - position
    float minDistance, maxDistance;
};

// Player at (100, 200, 0) facing (0.6, 0.8), 100 high.
const PivotCase kPivotCases[] = {
    {CAM_KIND_FOLLOW, 0, 0, false, {0, 0, -92}, 25, 900},
    {CAM_KIND_FOLLOW, 0x2000, 0, false, {0, 0, -33}, 25, 900},
    {CAM_KIND_STICK_MOVE, 0x2000, 0, false, {0, 0, -92}, 25, 900},
    {CAM_KIND_KEY_MOVE, 0x2000, 0, false, {0, 0, -92}, 25, 900},
    {CAM_KIND_MOUSE_MOVE, 0x2000, 0, false, {0, 0, -92}, 25, 900},
    {CAM_KIND_FOLLOW, 0x2000, CAM_SKILL_HIGH_VIEW, false, {90, 120, -180}, 400, 550},
    {CAM_KIND_STICK_MOVE, 0, CAM_SKILL_HIGH_VIEW, false, {90, 120, -180}, 400, 550},
    {CAM_KIND_KEY_MOVE, 0, CAM_SKILL_HIGH_VIEW, false, {90, 120, -180}, 400, 550},
    {CAM_KIND_MOUSE_MOVE, 0, CAM_SKILL_HIGH_VIEW, false, {90, 120, -180}, 400, 550},
    {CAM_KIND_FOLLOW, 0x2000, CAM_SKILL_RAISED_PIVOT, false, {0, 0, -80}, 25, 900},
    {CAM_KIND_MOUSE_MOVE, 0, CAM_SKILL_RAISED_PIVOT, false, {0, 0, -80}, 25, 900},
    {CAM_KIND_FOLLOW, 0, 0, true, {0, 0, -92}, 1, 2},
    {CAM_KIND_FOLLOW, 0, CAM_SKILL_HIGH_VIEW, true, {90, 120, -180}, 1, 2},
    {CAM_KIND_STICK_MOVE, 0, 0, true, {0, 0, -92}, 1, 2},
    {CAM_KIND_KEY_MOVE, 0, 0, true, {0, 0, -92}, 1, 2},
    {CAM_KIND_MOUSE_MOVE, 0, 0, true, {0, 0, -92}, 25, 900},
    {CAM_KIND_MOUSE_MOVE, 0, CAM_SKILL_HIGH_VIEW, true, {90, 120, -180}, 400, 550},
};

TEST_F(CamControllerTest, TheFollowControllersFrameThePivotAndRangeTheSkillsAndFirstPersonAsk) {
    for (const PivotCase &c : kPivotCases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " flags " << c.agentFlags << " skill " << c.skill
                                        << " first person " << c.firstPerson);
        CamRigInit(&m_rig, CAM_FOV_DEFAULT);
        m_world.agents[kPlayer].flags = c.agentFlags;
        CamGetFirstPerson()->on = c.firstPerson;
        Make(c.kind);
        if (c.skill)
            m_ctl->OnBuffAdd(c.skill);
        m_ctl->OnBuffAdd(1234);   // other skills change nothing
        ASSERT_TRUE(Update());
        EXPECT_EQ(m_rig.minDistance, c.minDistance);
        EXPECT_EQ(m_rig.maxDistance, c.maxDistance);
        ExpectPoint(Pivot(), {100 + c.offset.x, 200 + c.offset.y, c.offset.z});
    }
}

TEST_F(CamControllerTest, SkillsComeAndGoAndDeactivatingRestoresTheRangeOfTheFraming) {
    for (u32 kind : {CAM_KIND_FOLLOW, CAM_KIND_STICK_MOVE, CAM_KIND_KEY_MOVE, CAM_KIND_MOUSE_MOVE}) {
        SCOPED_TRACE(kind);
        Make(kind);
        m_ctl->OnBuffAdd(CAM_SKILL_HIGH_VIEW);
        m_ctl->OnBuffAdd(CAM_SKILL_RAISED_PIVOT);
        m_ctl->OnBuffRemove(CAM_SKILL_HIGH_VIEW);
        Update();
        EXPECT_EQ(m_rig.maxDistance, 900);
        EXPECT_NEAR(Pivot().z, -80, 0.01f);
        m_ctl->OnBuffRemove(CAM_SKILL_RAISED_PIVOT);
        Update();
        EXPECT_NEAR(Pivot().z, -92, 0.01f);
        m_ctl->OnBuffAdd(CAM_SKILL_HIGH_VIEW);
        CamRigSetRange(&m_rig, 7, 8);
        m_ctl->OnDeactivate(&m_rig);
        EXPECT_EQ(m_rig.minDistance, 400);
        EXPECT_EQ(m_rig.maxDistance, 550);
    }
}

TEST_F(CamControllerTest, WithoutAValidAgentTheFollowControllersGiveNoView) {
    for (u32 kind : {CAM_KIND_FOLLOW, CAM_KIND_STICK_MOVE, CAM_KIND_KEY_MOVE, CAM_KIND_MOUSE_MOVE, CAM_KIND_DUO,
                     CAM_KIND_DEATH, CAM_KIND_FREE}) {
        SCOPED_TRACE(kind);
        Make(kind);
        m_agent = 0;
        EXPECT_FALSE(Update());
        m_agent = kPlayer;
        m_world.agents[kPlayer].valid = false;
        EXPECT_FALSE(Update());
        m_world.agents[kPlayer].valid = true;
        m_ctl->OnDeactivate(&m_rig);
    }
}

// ---- auto zoom-in ----------------------------------------------------------------------------------

TEST_F(CamControllerTest, AutoZoomInCreepsTo275OnlyWhileTheUserNeverZoomedNorClicked) {
    struct Case {
        u32 kind;
        float sinceZoom, sinceWorldClick, sinceClickSelect;
        float after;   // targetDistance after 1 s from 400
    };
    const Case cases[] = {
        {CAM_KIND_KEY_MOVE, HUGE_VALF, HUGE_VALF, HUGE_VALF, 395},
        {CAM_KIND_MOUSE_MOVE, HUGE_VALF, 60, 60, 395},
        {CAM_KIND_KEY_MOVE, 1000, HUGE_VALF, HUGE_VALF, 400},
        {CAM_KIND_MOUSE_MOVE, HUGE_VALF, 59, HUGE_VALF, 400},
        {CAM_KIND_KEY_MOVE, HUGE_VALF, HUGE_VALF, 59, 400},
        {CAM_KIND_FOLLOW, HUGE_VALF, HUGE_VALF, HUGE_VALF, 400},
        {CAM_KIND_STICK_MOVE, HUGE_VALF, HUGE_VALF, HUGE_VALF, 400},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        CamRigInit(&m_rig, CAM_FOV_DEFAULT);
        Make(c.kind);
        m_rig.targetDistance = m_rig.persistentDistance = 400;
        m_rig.sinceZoom = c.sinceZoom;
        m_rig.sinceWorldClick = c.sinceWorldClick;
        m_rig.sinceClickSelect = c.sinceClickSelect;
        Run(1);
        EXPECT_NEAR(m_rig.targetDistance, c.after, 0.01f);
    }
    // It stops at 275.
    CamRigInit(&m_rig, CAM_FOV_DEFAULT);
    Make(CAM_KIND_KEY_MOVE);
    m_rig.targetDistance = 280;
    Run(3);
    EXPECT_NEAR(m_rig.targetDistance, 275, 0.001f);
}

// ---- first person ----------------------------------------------------------------------------------

TEST_F(CamControllerTest, ZoomingInToTheNearestStepEntersFirstPersonAndThreeQuickStepsOutLeave) {
    Make(CAM_KIND_FOLLOW);
    Update();
    ASSERT_EQ(m_rig.targetDistance, 400);
    m_ctl->OnZoom(&m_rig, 3);
    EXPECT_FALSE(CamGetFirstPerson()->on);
    m_ctl->OnZoom(&m_rig, 1);
    EXPECT_EQ(m_rig.targetDistance, 25);
    EXPECT_TRUE(CamGetFirstPerson()->on);
    Update();
    EXPECT_EQ(m_rig.minDistance, 1);
    EXPECT_EQ(m_rig.maxDistance, 2);
    EXPECT_LE(m_rig.targetDistance, 2);

    // Closer does nothing; two steps out within a second stay, the third leaves one step out.
    m_ctl->OnZoom(&m_rig, 1);
    EXPECT_EQ(CamGetFirstPerson()->exit, 0);
    m_ctl->OnZoom(&m_rig, -1);
    Update();
    m_ctl->OnZoom(&m_rig, -1);
    Update();
    EXPECT_TRUE(CamGetFirstPerson()->on);
    m_ctl->OnZoom(&m_rig, -1);
    Update();
    EXPECT_FALSE(CamGetFirstPerson()->on);
    EXPECT_EQ(CamGetFirstPerson()->exit, 0);
    EXPECT_NEAR(m_rig.targetDistance, 25 + CAM_ZOOM_STEP, 0.001f);
    EXPECT_EQ(m_rig.minDistance, 25);
    EXPECT_EQ(m_rig.maxDistance, 900);
}

TEST_F(CamControllerTest, ZoomOutStepsInFirstPersonDecayAndTheKeyCameraLeavesItToo) {
    // Three steps 1.2 s apart: the count decays by half a step a second and never exceeds 2.
    Make(CAM_KIND_FOLLOW);
    CamGetFirstPerson()->on = TRUE;
    for (int i = 0; i < 3; ++i) {
        m_ctl->OnZoom(&m_rig, -1);
        Run(1.2f);
    }
    EXPECT_TRUE(CamGetFirstPerson()->on);
    EXPECT_NEAR(CamGetFirstPerson()->exit, 1.2f, 0.01f);

    // The key camera counts steps out and leaves the same way; zooming in changes nothing.
    *CamGetFirstPerson() = {TRUE, 0};
    Make(CAM_KIND_KEY_MOVE);
    Update();
    m_ctl->OnZoom(&m_rig, 2);
    EXPECT_LE(m_rig.targetDistance, 2);
    m_ctl->OnZoom(&m_rig, -3);
    Update();
    EXPECT_FALSE(CamGetFirstPerson()->on);
    EXPECT_NEAR(m_rig.targetDistance, 25 + CAM_ZOOM_STEP, 0.001f);
}

// ---- the follow camera's turning --------------------------------------------------------------------

TEST_F(CamControllerTest, TheFollowCameraSwingsBehindAfterAKeyMoveAndFacesTheLookAtAgent) {
    const float facingYaw = atan2f(0.8f, 0.6f);
    // A keyboard move after the last turn, the character moving: the camera swings behind it.
    Make(CAM_KIND_FOLLOW);
    m_rig.targetYaw = 0;
    m_rig.sinceKeyMove = 0;
    m_world.movedRecently = true;
    Update();
    EXPECT_EQ(Calls("moveDirection 0.6,0.8"), 1u);
    EXPECT_NEAR(m_rig.targetYaw, facingYaw, 1e-5f);

    // A turn after the last move: it stays where the user put it.
    m_world.calls.clear();
    m_rig.targetYaw = 0;
    m_rig.sinceTurn = 0;
    m_rig.sinceKeyMove = 5;
    Update();
    EXPECT_EQ(Calls("moveDirection"), 0u);
    EXPECT_EQ(m_rig.targetYaw, 0);

    // ... unless the player wants the camera behind.
    PrefSetFlag(kPrefCameraBehind, 1);
    Update();
    EXPECT_NEAR(m_rig.targetYaw, facingYaw, 1e-5f);
    PrefSetFlag(kPrefCameraBehind, 0);

    // A look-at agent decides alone, at rate 3.
    CamTestAgent &other = m_world.agents[7];
    other.position = {100, 300, 0};
    Make(CAM_KIND_FOLLOW, kPlayer, 0, 7);
    m_world.calls.clear();
    m_rig.sinceKeyMove = 0;
    Update();
    EXPECT_NEAR(m_rig.targetYaw, kPi / 2, 1e-5f);
    EXPECT_EQ(m_rig.rate, 3);
    EXPECT_EQ(Calls("moveDirection"), 0u);
    // Once it is gone the camera frames the player alone, heading back to rate 6.
    other.valid = false;
    EXPECT_TRUE(Update());
    EXPECT_NEAR(m_rig.rate, 3.3f, 1e-5f);

    // Turning and zooming walk the character the way the camera faces, unless looking freely.
    m_world.calls.clear();
    m_rig.targetYaw = 0;
    const float turn[2] = {0, 0};
    m_ctl->OnInput(&m_rig, CAM_INPUT_TURN, turn);
    m_ctl->OnZoom(&m_rig, -1);
    m_rig.flags |= CAM_RIG_FREE_LOOK;
    m_ctl->OnInput(&m_rig, CAM_INPUT_TURN, turn);
    EXPECT_EQ(Calls("moveDirection 1,0"), 2u);
}

TEST_F(CamControllerTest, CamSetYawBetweenHeadingAndHoldViewReadTheWorldAndThePreference) {
    m_world.agents[2].position = {100, 100, 0};
    float rate = 6;
    EXPECT_FALSE(CamSetYawBetween(&m_rig, kPlayer, 0, &rate));
    EXPECT_FALSE(CamSetYawBetween(&m_rig, 0, 2, &rate));
    EXPECT_EQ(rate, 6);
    m_rig.flags |= CAM_RIG_PERSIST;
    EXPECT_TRUE(CamSetYawBetween(&m_rig, kPlayer, 2, &rate));
    EXPECT_EQ(rate, 3);
    EXPECT_NEAR(m_rig.targetYaw, -kPi / 2, 1e-6f);
    EXPECT_EQ(m_rig.m_persistentAngle, m_rig.targetYaw);

    // Within one degree of the way the character was told to move, inclusive.
    m_world.moveDirection[0] = 0, m_world.moveDirection[1] = 1;
    for (auto [yaw, match] : {std::pair{kPi / 2, true}, {kPi / 2 + 0.0174f, true}, {kPi / 2 - 0.0176f, false},
                              {-3 * kPi / 2, true}, {HUGE_VALF, false}}) {
        m_rig.targetYaw = yaw;
        EXPECT_EQ(CamYawMatchesHeading(&m_rig), match) << yaw;
    }

    // The camera-behind preference lets go of the view a second after the last turn or reset.
    m_rig.sinceTurn = m_rig.sinceReset = 1;
    EXPECT_TRUE(CamHoldView(&m_rig));
    PrefSetFlag(kPrefCameraBehind, 1);
    EXPECT_FALSE(CamHoldView(&m_rig));
    m_rig.sinceReset = 0.9f;
    EXPECT_TRUE(CamHoldView(&m_rig));
}

TEST_F(CamControllerTest, TheStickCameraSwingsBehindWithThePreferenceAndHoldsTheViewAfterATurn) {
    // Camera behind, a second after the last turn: it swings behind the character at 0.7.
    PrefSetFlag(kPrefCameraBehind, 1);
    m_rig.sinceTurn = m_rig.sinceReset = 2;
    Make(CAM_KIND_STICK_MOVE);
    Update();
    EXPECT_NEAR(m_rig.rate, 0.7f, 1e-6f);
    EXPECT_NEAR(m_rig.targetYaw, atan2f(0.8f, 0.6f), 1e-5f);

    // A turn: the camera keeps the way it looks now, at rate 8, and from then on leaves the yaw be.
    m_rig.sinceTurn = 0;
    m_rig.eye.current = {0, 0, -100};
    m_rig.target.current = {0, 100, -100};
    Update();
    EXPECT_EQ(m_rig.rate, 8);
    EXPECT_NEAR(m_rig.targetYaw, kPi / 2, 1e-5f);
    m_rig.targetYaw = 0;
    Update();
    EXPECT_EQ(m_rig.targetYaw, 0);

    // The camera stick turns it smoothly, with or without flags; the zoom does nothing.
    const float yaw = m_rig.targetYaw, distance = m_rig.targetDistance;
    const float delta[2] = {100, 0};
    m_ctl->OnInput(&m_rig, 0, delta);
    EXPECT_NEAR(m_rig.targetYaw, yaw - 100 * 0.0013962634f, 1e-5f);
    m_ctl->OnZoom(&m_rig, 3);
    EXPECT_EQ(m_rig.targetDistance, distance);
}

// ---- the death camera ------------------------------------------------------------------------------

TEST_F(CamControllerTest, TheDeathCameraSetsItsFramingAndSpinsUntilTheFirstTurnOrZoom) {
    m_rig.eye.current = {-100, 0, -100};
    m_rig.target.current = {0, 0, 0};   // looking along +x
    m_rig.flags = CAM_RIG_PERSIST;
    m_world.agents[kPlayer].direction[0] = 0, m_world.agents[kPlayer].direction[1] = -1;
    Make(CAM_KIND_DEATH);
    EXPECT_EQ(m_rig.minDistance, 150);
    EXPECT_EQ(m_rig.flags & CAM_RIG_PERSIST, 0u);
    EXPECT_NEAR(m_rig.pitchNear, 0.2617994f, 1e-6f);
    EXPECT_NEAR(m_rig.pitchFar, 0.7853982f, 1e-6f);
    EXPECT_EQ(m_rig.pitchMode, 0u);
    EXPECT_EQ(m_rig.curveNear, 150);
    EXPECT_EQ(m_rig.curveFar, 700);
    EXPECT_EQ(m_rig.targetDistance, 700);
    EXPECT_NEAR(m_rig.targetYaw, 0, 1e-6f);

    // The character faces -y: the short turn is negative, so it spins that way at 0.04 rad/s.
    Run(1);
    EXPECT_NEAR(m_rig.targetYaw, -0.04f, 1e-5f);
    const float zero[2] = {0, 0};
    m_ctl->OnInput(&m_rig, CAM_INPUT_TURN, zero);
    EXPECT_EQ(m_rig.pitchMode, 1u);
    Run(1);
    EXPECT_NEAR(m_rig.targetYaw, -0.04f, 1e-5f);

    // Facing +y it spins the other way; a zoom stops it as well.
    m_world.agents[kPlayer].direction[1] = 1;
    m_rig.eye.current = {-100, 0, -100};
    m_rig.target.current = {0, 0, 0};
    Make(CAM_KIND_DEATH);
    Run(0.5f);
    EXPECT_NEAR(m_rig.targetYaw, 0.02f, 1e-5f);
    m_ctl->OnZoom(&m_rig, 0);
    Run(0.5f);
    EXPECT_NEAR(m_rig.targetYaw, 0.02f, 1e-5f);
    m_ctl->OnDeactivate(&m_rig);
    EXPECT_EQ(m_rig.minDistance, 25);
}

TEST_F(CamControllerTest, TheDeathCameraLowersItsAimAt100UnitsASecondOnceTheBodyIsDead) {
    Make(CAM_KIND_DEATH);
    Update(0.5f);
    EXPECT_NEAR(m_rig.targetHeightOffset, -50, 1e-4f);
    Update(0.5f);
    EXPECT_NEAR(m_rig.targetHeightOffset, -92, 1e-4f);
    m_world.agents[kPlayer].statFlags = 0x10;
    Update(0.5f);
    EXPECT_NEAR(m_rig.targetHeightOffset, -42, 1e-4f);
    Update(0.5f);
    EXPECT_EQ(m_rig.targetHeightOffset, 0);
}

// ---- the free camera -------------------------------------------------------------------------------

class CamFreeTest : public CamControllerTest {
protected:
    // Looks along +x from where the camera is, so the forward step is along x.
    void Aim(const Coord3f &at) {
        m_rig.eye.current = {at.x - 100, at.y, at.z};
        m_rig.target.current = at;
    }
    // One frame with the keys held, from the last position; returns the new position.
    Coord3f Step(u32 keys, float dt = 0.1f) {
        CamGetSettings()->freeKeys = keys;
        Aim(m_position);
        EXPECT_TRUE(Update(dt));
        m_position = Pivot();
        return m_position;
    }
    Coord3f m_position = {0, 0, -500};
};

TEST_F(CamFreeTest, TheFreeCameraStartsAtTheEyeAndRaisesTheTerrainBudgetWhileItFlies) {
    Aim(m_position);
    m_rig.flags = CAM_RIG_FREE_LOOK;
    Make(CAM_KIND_FREE);
    EXPECT_EQ(m_rig.flags, CAM_RIG_FREE_LOOK | CAM_RIG_PERSIST | CAM_RIG_NO_COLLISION | CAM_RIG_NO_TERRAIN);
    EXPECT_EQ(m_world.terrainBudget, 1u);
    EXPECT_EQ(Calls("budget 1"), 1u);
    ExpectPoint(Step(0), {-100, 0, -500});
    EXPECT_EQ(m_rig.minDistance, 25);
    EXPECT_EQ(m_rig.maxDistance, 900);
    EXPECT_NEAR(m_rig.fov, CAM_FOV_DEFAULT, 1e-6f);
    m_ctl->OnDeactivate(&m_rig);
    EXPECT_EQ(m_world.terrainBudget, 0u);
    EXPECT_EQ(m_rig.flags, CAM_RIG_FREE_LOOK | CAM_RIG_PERSIST);

    // Before the rig's first view there is no eye: it starts at the agent (the rig keeps the
    // pivot 20 above the zero level).
    CamRigInit(&m_rig, CAM_FOV_DEFAULT);
    Make(CAM_KIND_FREE);
    ExpectPoint(Step(0), {100, 200, -20});
}

TEST_F(CamFreeTest, KeysMoveTheCameraWithASpeedThatGrowsWhileHeldAndShrinksAfter) {
    Aim({100, 0, -500});
    Make(CAM_KIND_FREE);
    const float tolerance = 0.01f;   // the forward direction is a fast normalisation
    // 50 units a second, then 1750 more each second held.
    EXPECT_NEAR(Step(CAM_FREE_KEY_FORWARD).x, 5, 5 * tolerance);
    EXPECT_NEAR(Step(CAM_FREE_KEY_FORWARD).x, 27.5f, 27.5f * tolerance);
    EXPECT_NEAR(Step(CAM_FREE_KEY_BACK).x, 27.5f - 40, 40 * tolerance);
    // Released, it falls back to 50 at 3500 a second.
    const Coord3f still = Step(0, 1);
    EXPECT_NEAR(still.x, -12.5f, 1);
    ExpectPoint(Step(CAM_FREE_KEY_LEFT), {still.x, still.y + 5, -500}, 0.1f);
    ExpectPoint(Step(CAM_FREE_KEY_RIGHT), {still.x, still.y + 5 - 22.5f, -500}, 0.3f);
    const Coord3f side = m_position;
    // Rising and sinking go at a fifth of the speed.
    ExpectPoint(Step(CAM_FREE_KEY_RISE), {side.x, side.y, -500 - 8}, 0.01f);
    ExpectPoint(Step(CAM_FREE_KEY_SINK), {side.x, side.y, -500 - 8 + 11.5f}, 0.01f);

    // The speed factor scales growth, limits and shrinking.
    CamGetSettings()->freeSpeed = 2;
    Aim({100, 0, -500});
    Make(CAM_KIND_FREE);
    m_position = {0, 0, -500};
    EXPECT_NEAR(Step(CAM_FREE_KEY_FORWARD).x, 5, 0.1f);
    EXPECT_NEAR(Step(CAM_FREE_KEY_FORWARD).x, 45, 0.5f);
    for (int i = 0; i < 4; ++i)
        Step(CAM_FREE_KEY_FORWARD, 1);
    float x = m_position.x;
    EXPECT_NEAR(Step(CAM_FREE_KEY_FORWARD, 0.01f).x - x, 100, 1);   // 10000 a second at most
    Step(0, 10);
    x = m_position.x;
    EXPECT_NEAR(Step(CAM_FREE_KEY_FORWARD, 0.01f).x - x, 1, 0.02f);   // back to 100
}

TEST_F(CamFreeTest, TurnKeysTurnTheRigFasterWhileHeld) {
    Aim(m_position);
    Make(CAM_KIND_FREE);
    Step(0);
    const float yaw = m_rig.targetYaw, pitch = m_rig.targetPitch;
    Step(CAM_FREE_KEY_YAW_UP);
    EXPECT_NEAR(m_rig.targetYaw, yaw + 50 * 0.0008726647f * 0.1f, 1e-6f);
    Step(CAM_FREE_KEY_YAW_DOWN | CAM_FREE_KEY_PITCH_UP);
    EXPECT_NEAR(m_rig.targetYaw, yaw + (50 - 225) * 0.0008726647f * 0.1f, 1e-6f);
    EXPECT_NEAR(m_rig.targetPitch, pitch + 225 * 0.0008726647f * 0.1f, 1e-6f);
    EXPECT_EQ(m_rig.pitchMode, 1u);
}

TEST_F(CamFreeTest, ThePrintKeyPostsTheViewOncePerPress) {
    Aim({100, 0, -500});
    Make(CAM_KIND_FREE);
    m_rig.fov = CAM_FOV_DEFAULT;
    Aim({100, 0, -500});
    CamGetSettings()->freeKeys = CAM_FREE_KEY_PRINT;
    Update();
    ASSERT_EQ(Calls("chat "), 1u);
    const std::string &line = m_world.calls.back();
    EXPECT_NE(line.find("TargetPos: (100, 0, -500)    CameraPos: (0, 0, -500)    Angle: (180, 0)    "
                        "ViewDistance: (100)    Fov: (75)"),
              std::string::npos)
        << line;
    Update();
    Update();
    EXPECT_EQ(Calls("chat "), 1u);
    CamGetSettings()->freeKeys = 0;
    Update();
    CamGetSettings()->freeKeys = CAM_FREE_KEY_PRINT;
    Update();
    EXPECT_EQ(Calls("chat "), 2u);
}

TEST_F(CamFreeTest, TurnAndZoomInputWalkTheCharacterAlongTheCamera) {
    Aim(m_position);
    Make(CAM_KIND_FREE);
    m_rig.targetYaw = kPi / 2;
    const float none[2] = {0, 0};
    m_ctl->OnInput(&m_rig, CAM_INPUT_TURN, none);
    m_ctl->OnZoom(&m_rig, 0);
    m_rig.flags |= CAM_RIG_FREE_LOOK;
    m_ctl->OnInput(&m_rig, CAM_INPUT_TURN, none);
    EXPECT_EQ(Calls("moveDirection "), 2u);
    EXPECT_NEAR(m_world.moveDirection[1], 1, 1e-6f);
    // Before the rig has a yaw there is no direction to give.
    m_rig.targetYaw = HUGE_VALF;
    m_ctl->OnZoom(&m_rig, 0);
    EXPECT_EQ(Calls("moveDirection "), 2u);
}

// ---- the cinematic camera --------------------------------------------------------------------------

TEST_F(CamControllerTest, TheCinematicCameraSetsOrSmoothsTheScriptsViewAndEndsTheMode) {
    Make(CAM_KIND_CINEMATIC, 0);
    m_world.cineEye = {100, 0, 0};
    m_world.cineTarget = {0, 0, 0};
    m_world.cineFov = 1;
    // At once: eye, mirrored eye, target and both fields of view.
    EXPECT_TRUE(Update());
    EXPECT_EQ(Calls("cinematic 0.1"), 1u);
    ExpectPoint(m_rig.eye.current, {100, 0, 0});
    ExpectPoint(m_rig.mirrorEye.current, {-100, 0, 0});
    ExpectPoint(m_rig.target.current, {0, 0, 0});
    EXPECT_EQ(m_rig.fov, 1);
    EXPECT_EQ(m_rig.targetFov, 1);

    // Smoothly: half-way round the target in half a tenth of a second, the shorter way.
    m_world.cineFlags = 2;
    m_world.cineEye = {0, 100, 0};
    m_world.cineFov = 2;
    EXPECT_TRUE(Update(0.05f));
    const float r = 100 * sqrtf(0.5f);
    ExpectPoint(m_rig.eye.current, {r, r, 0});
    ExpectPoint(m_rig.mirrorEye.current, {-r, -r, 0});
    EXPECT_NEAR(m_rig.fov, 1.5f, 1e-6f);
    EXPECT_EQ(m_rig.targetFov, 2);

    // Input does nothing; the ended flag leaves the cinematic mode.
    const float delta[2] = {100, 100};
    m_ctl->OnInput(&m_rig, CAM_INPUT_TURN, delta);
    m_ctl->OnZoom(&m_rig, 2);
    ExpectPoint(m_rig.eye.current, {r, r, 0});
    GmCamSetMode(CAM_MODE_CINEMATIC, TRUE);
    m_world.cineFlags = 1;
    m_world.cineEye = {0, 0, -300};
    EXPECT_TRUE(Update());
    ExpectPoint(m_rig.eye.current, {0, 0, -300});
    EXPECT_FALSE(GmCamGetMode(CAM_MODE_CINEMATIC));
}

TEST_F(CamControllerTest, ACinematicFieldOfViewOfZeroOrNotANumberKeepsTheLastOne) {
    Make(CAM_KIND_CINEMATIC, 0);
    m_world.cineEye = {100, 0, 0};
    for (float fov : {0.0f, std::nanf(""), HUGE_VALF, -1.0f}) {
        m_world.cineFov = fov;
        EXPECT_TRUE(Update());
        EXPECT_EQ(m_rig.fov, CAM_FOV_DEFAULT) << fov;
        EXPECT_EQ(m_rig.targetFov, CAM_FOV_DEFAULT) << fov;
    }
    m_world.cineFov = 1;
    Update();
    m_world.cineFov = 0;
    m_world.cineFlags = 2;
    Update();
    EXPECT_EQ(m_rig.fov, 1);
    // A view that is not a number keeps the last view too.
    m_world.cineFlags = 0;
    m_world.cineEye = {std::nanf(""), 0, 0};
    Update();
    ExpectPoint(m_rig.eye.current, {100, 0, 0});
}

TEST_F(CamControllerTest, CamSphericalSmoothSnapsAt500AndTurnsTheShorterWay) {
    CamPointSmoother s;
    CamPointSmootherReset(&s);
    const Coord3f target = {0, 0, 0};
    const Coord3f first = {100, 0, 0};
    CamSphericalSmooth(&s, 0.05f, &first, &target);   // the first time always snaps
    ExpectPoint(s.current, first);
    const Coord3f near = {100, 0, -499.9f};
    CamSphericalSmooth(&s, 0.05f, &near, &target);
    EXPECT_GT(s.current.z, -400);
    ExpectPoint(s.goal, near);
    const Coord3f far = {100, 0, -1000};
    CamSphericalSmooth(&s, 0.05f, &far, &target);
    ExpectPoint(s.current, far);

    // From 170 degrees to -170 through 180, the length and elevation half-way too.
    const float a = 170 * kPi / 180;
    s.current = s.goal = {100 * cosf(a), 100 * sinf(a), 0};
    const Coord3f to = {200 * cosf(-a), 200 * sinf(-a), 0};
    CamSphericalSmooth(&s, 0.05f, &to, &target);
    ExpectPoint(s.current, {-150, 0, 0}, 0.01f);
    // A whole step (dt x 10 >= 1) lands on the new eye.
    CamSphericalSmooth(&s, 0.2f, &to, &target);
    ExpectPoint(s.current, to, 0.01f);
}

// ---- the observers ---------------------------------------------------------------------------------

TEST_F(CamControllerTest, ObserversSetTheirRangesAndLeaveThePlayersFramingWhenItWasPersistent) {
    struct Case {
        u32 kind;
        bool persist;
        float min, max, pitchNear, pitchFar, curveNear, curveFar, distance;
    };
    const Case cases[] = {
        {CAM_KIND_OBSERVE, true, 150, 1400, 0.2617994f, 0.6283185f, 150, 1400, 700},
        {CAM_KIND_OBSERVE_OVERVIEW, true, 500, 2250, 0.3926991f, 0.7853982f, 500, 2250, 500},
        {CAM_KIND_OBSERVE, false, 150, 1400, -0.3926991f, 0.5235988f, 25, 900, 400},
        {CAM_KIND_OBSERVE_OVERVIEW, false, 500, 2250, -0.3926991f, 0.5235988f, 25, 900, 400},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.persist);
        CamRig rig{};
        CamRigInit(&rig, CAM_FOV_DEFAULT);
        rig.pitchMode = 1;
        rig.pitchNear = -0.3926991f, rig.pitchFar = 0.5235988f, rig.curveNear = 25, rig.curveFar = 900;
        rig.targetDistance = 400;
        rig.targetYaw = 2;
        rig.targetHeightOffset = -30;
        rig.eye.current = {0, 0, -100};
        rig.target.current = {-100, 0, 0};   // looking along -x
        rig.flags = c.persist ? u32(CAM_RIG_PERSIST) : 0u;
        const CamControllerArgs args = {kPlayer, 0, 0};
        auto ctl = CamControllerCreate(c.kind, &rig, &args);
        ASSERT_TRUE(ctl);
        EXPECT_EQ(rig.minDistance, c.min);
        EXPECT_EQ(rig.maxDistance, c.max);
        EXPECT_EQ(rig.flags, CAM_RIG_NO_COLLISION | CAM_RIG_GROUND_CLEARANCE);
        EXPECT_EQ(rig.pitchNear, c.pitchNear);
        EXPECT_EQ(rig.pitchFar, c.pitchFar);
        EXPECT_EQ(rig.curveNear, c.curveNear);
        EXPECT_EQ(rig.curveFar, c.curveFar);
        EXPECT_EQ(rig.targetDistance, c.distance);
        EXPECT_EQ(rig.pitchMode, c.persist ? 0u : 1u);
        EXPECT_EQ(rig.targetHeightOffset, c.persist ? 0 : -30);
        EXPECT_NEAR(std::fabs(rig.targetYaw), c.persist ? kPi : 2, 1e-5f);
        ctl->OnDeactivate(&rig);
        EXPECT_EQ(rig.flags, 0u);
        EXPECT_EQ(rig.minDistance, 25);
        EXPECT_EQ(rig.maxDistance, 900);
    }
    // Without an agent or a marker there is nothing to build.
    const CamControllerArgs none = {0, 0, 0};
    EXPECT_FALSE(CamControllerCreate(CAM_KIND_OBSERVE, &m_rig, &none));
}

TEST_F(CamControllerTest, TheObserverFollowsTheAgentOrTheMarkerRaisedBy100) {
    // From the rig's current target towards the agent, closing 2.5 x dt of the gap.
    m_rig.target.current = {0, 0, -100};
    Make(CAM_KIND_OBSERVE);
    EXPECT_TRUE(Update(0.1f));
    ExpectPoint(Pivot(), {25, 50, -100});
    EXPECT_EQ(m_rig.rate, 6);

    // Without a target yet it starts on the goal; a marker sits on the walkable ground.
    m_world.base = -40;
    m_world.markers[9] = {300, -200};
    CamRigInit(&m_rig, CAM_FOV_DEFAULT);
    Make(CAM_KIND_OBSERVE, 0, 9);
    EXPECT_TRUE(Update(0.1f));
    ExpectPoint(Pivot(), {300, -200, -140});

    // The agent gone: the last goal stays.
    CamRigInit(&m_rig, CAM_FOV_DEFAULT);
    Make(CAM_KIND_OBSERVE);
    Update();
    m_world.agents[kPlayer].position = {1000, 1000, 0};
    m_world.agents[kPlayer].valid = false;
    EXPECT_TRUE(Update(1));
    ExpectPoint(Pivot(), {100, 200, -100});
}

TEST_F(CamControllerTest, AMissingMarkerKeepsTheCurrentTargetOrGivesNoView) {
    m_rig.target.current = {50, 60, -70};
    Make(CAM_KIND_OBSERVE, 0, 42);
    EXPECT_TRUE(Update());
    ExpectPoint(Pivot(), {50, 60, -70});
    // Before any view there is nothing to look at: no view, for both observers.
    for (u32 kind : {CAM_KIND_OBSERVE, CAM_KIND_OBSERVE_OVERVIEW}) {
        CamRigInit(&m_rig, CAM_FOV_DEFAULT);
        Make(kind, 0, 42);
        EXPECT_FALSE(Update());
    }
}

TEST_F(CamControllerTest, ObserversAssertTheyAreAskedAboutTheirOwnAgent) {
    Make(CAM_KIND_OBSERVE);
    EXPECT_EXIT(m_ctl->Update(&m_rig, 0.1f, 2), testing::ExitedWithCode(1), "agent == m_agent");
    Make(CAM_KIND_OBSERVE_OVERVIEW);
    EXPECT_EXIT(m_ctl->Update(&m_rig, 0.1f, 0), testing::ExitedWithCode(1), "agent == m_agent");
}

class CamOverviewTest : public CamControllerTest {
protected:
    // One overview frame from a fresh controller with the rig looking on from (0, -500) towards
    // the player at the origin; returns how far targetYaw moved.
    float TurnOnce(float sinceTurn, float targetYaw = 0) {
        CamRigInit(&m_rig, CAM_FOV_DEFAULT);
        m_rig.eye.current = {0, -500, -300};
        m_rig.target.current = {0, 0, -100};
        m_rig.targetYaw = targetYaw;
        m_rig.targetDistance = 1000;
        Make(CAM_KIND_OBSERVE_OVERVIEW);
        m_rig.sinceTurn = sinceTurn;
        Update(0.1f);
        return m_rig.targetYaw - targetYaw;
    }
};

TEST_F(CamOverviewTest, AutomaticTurningPausesTwoSecondsAfterUserInputAndReturnsOverFive) {
    m_world.agents[kPlayer].position = {0, 0, 0};
    // The player straight ahead along +y: a quarter turn wanted; speed 1 + dt beyond 11.25 degrees.
    for (auto [sinceTurn, w] : {std::pair{0.0f, 0.0f}, {2.0f, 0.0f}, {4.5f, 0.5f}, {6.9f, 0.98f}, {7.0f, 1.0f},
                                {HUGE_VALF, 1.0f}}) {
        SCOPED_TRACE(sinceTurn);
        EXPECT_NEAR(TurnOnce(sinceTurn), 1.1f * w * 0.1f * kPi / 2, 1e-5f);
        EXPECT_NEAR(m_rig.targetDistance, 1000 - w * 0.1f * 500, 1e-3f);
        EXPECT_EQ(m_rig.pitchMode, 1u);
    }
    // Within 11.25 degrees the turn slows down.
    EXPECT_NEAR(TurnOnce(HUGE_VALF, kPi / 2 - 0.1f), 0.9f * 0.1f * 0.1f, 1e-5f);
}

TEST_F(CamOverviewTest, TheOverviewLeadsTowardsAFarGroupOfAnotherTeamIn45DegreeSteps) {
    m_world.agents[kPlayer].position = {0, 0, 0};
    m_world.agents[kPlayer].teamToken = 5;
    // A far group at about 11 degrees (snapped to 0): the view aims 600 beyond the crowd along +x.
    CamTestAgent far;
    far.position = {1500, 300, 0};
    far.teamToken = 6;
    m_world.agents[2] = far;
    EXPECT_NEAR(TurnOnce(HUGE_VALF), 0.11f * atan2f(500, 600), 1e-5f);
    // The player's own team does not count.
    m_world.agents[2].teamToken = 5;
    EXPECT_NEAR(TurnOnce(HUGE_VALF), 0.11f * kPi / 2, 1e-5f);
}

TEST_F(CamOverviewTest, TheOverviewFollowsTheCrowdRaisedBy100AndZoomsOutWhenFarFromIt) {
    m_world.agents[kPlayer].position = {0, 0, 0};
    m_world.agents[2].position = {100, 0, 0};
    m_world.agents[3].position = {0, 2500, 0};   // beyond the crowd and the far ring
    // The smoother starts 1900 or 2100 from the crowd at (50, 0, -100): it heads for 500 or 2250
    // and follows at 0.8 x 1.1 of the gap, at most 300 x min(6, (targetDistance / 500)^2) a second.
    struct Case {
        float startY;
        float distance;
        float moved;
    };
    for (const Case &c : {Case{-1900, 950, 300 * 3.61f * 0.1f}, Case{-2100, 1125, 300 * 5.0625f * 0.1f}}) {
        SCOPED_TRACE(c.startY);
        CamRigInit(&m_rig, CAM_FOV_DEFAULT);
        m_rig.eye.current = {0, -500, -300};
        m_rig.target.current = {50, c.startY, -100};
        m_rig.targetYaw = kPi / 2;
        m_rig.targetDistance = 1000;
        Make(CAM_KIND_OBSERVE_OVERVIEW);
        Update(0.1f);
        EXPECT_NEAR(m_rig.targetDistance, c.distance, 1e-3f);
        EXPECT_NEAR(Pivot().y - c.startY, c.moved, c.moved * 0.005f);
        EXPECT_NEAR(Pivot().x, 50, 0.01f);
        EXPECT_NEAR(Pivot().z, -100, 0.01f);
    }
}

TEST_F(CamOverviewTest, BeforeTheFirstViewTheOverviewLeavesTheYawToTheRig) {
    CamRigInit(&m_rig, CAM_FOV_DEFAULT);
    m_rig.target.current = {0, 0, -100};
    Make(CAM_KIND_OBSERVE_OVERVIEW);
    EXPECT_TRUE(Update());
    EXPECT_NEAR(m_rig.targetYaw, kPi / 2, 1e-6f);   // from the rig's default direction (0, 1)
    EXPECT_TRUE(std::isfinite(m_rig.eye.current.x));
    EXPECT_TRUE(Update());
    EXPECT_TRUE(std::isfinite(m_rig.targetYaw));
}

TEST_F(CamControllerTest, CamAverageAgentsAveragesTheRingOfOtherTeamsOrGivesThePoint) {
    TArray<u32> reusable;
    const Coord3f point = {1000, 1000, 0};
    auto add = [&](u32 id, Coord3f position, u32 team, u32 kind = 0x80) {
        CamTestAgent a;
        a.position = position;
        a.teamToken = team;
        a.kind = kind;
        m_world.agents[id] = a;
    };
    m_world.agents.clear();
    add(1, {1050, 1000, 0}, 1);         // inside the hole
    add(2, {1000, 1300, -40}, 2);       // in the ring
    add(3, {1300, 1000, -80}, 3);       // in the ring
    add(4, {1000, 1000 - 400, 0}, 2);   // in the ring, team 2
    add(5, {1500, 1000, 0}, 3);         // beyond
    add(6, {1200, 1000, 0}, 3, 0x1);    // a kind not enumerated
    add(7, {1000, 1200, -9000}, 3);     // far above but horizontally in the ring

    ExpectPoint(CamAverageAgents(&reusable, &point, 100, 400, 0), {1075, 1025, -2280});
    EXPECT_EQ(reusable.Count(), 0u);
    ExpectPoint(CamAverageAgents(&reusable, &point, 100, 400, 2), {1150, 1100, -4540});
    ExpectPoint(CamAverageAgents(&reusable, &point, 100, 400, 3), {1000, 950, -20});
    ExpectPoint(CamAverageAgents(&reusable, &point, 450, 460, 0), point);
    EXPECT_EQ(reusable.Count(), 0u);
}

// ---- the duo camera --------------------------------------------------------------------------------

TEST_F(CamControllerTest, TheDuoCameraFramesThePartnerOfTheTokenFirstElseAnyOfKind8) {
    m_world.agents[kPlayer].position = {0, 0, 0};
    CamTestAgent token;
    token.position = {1000, 0, 0};
    token.teamToken = 0x6E6F6E63;
    CamTestAgent other;
    other.position = {0, 1000, -50};
    other.kind = 8;
    m_world.agents[3] = other;
    m_world.agents[4] = token;

    m_rig.sinceReset = 1;
    Make(CAM_KIND_DUO);
    EXPECT_EQ(m_rig.minDistance, 25);
    EXPECT_EQ(m_rig.maxDistance, 900);
    m_rig.sinceKeyMove = 0;   // a keyboard move after the last turn: the camera follows
    EXPECT_TRUE(Update());
    EXPECT_EQ(m_rig.minDistance, 600);
    EXPECT_EQ(m_rig.maxDistance, 800);
    ExpectPoint(Pivot(), {500, 0, -92});
    EXPECT_NEAR(m_rig.targetYaw, -0.2007129f, 1e-5f);

    // Without the token, the agent of kind 8; the player's height raises both ends.
    m_world.agents.erase(4);
    EXPECT_TRUE(Update());
    ExpectPoint(Pivot(), {0, 500, -117});
    EXPECT_NEAR(m_rig.targetYaw, kPi / 2 - 0.2007129f, 1e-5f);

    // Just after a turn the yaw is the user's.
    m_rig.targetYaw = 1;
    m_rig.sinceTurn = 0.1f;
    Update();
    EXPECT_EQ(m_rig.targetYaw, 1);

    // Alone: the player's own framing, and the character keeps its facing when following.
    m_world.agents.erase(3);
    m_world.calls.clear();
    m_rig.sinceTurn = 5;
    m_rig.targetYaw = atan2f(0.8f, 0.6f);
    m_world.moveDirection[0] = 0.6f, m_world.moveDirection[1] = 0.8f;   // the camera is behind
    EXPECT_TRUE(Update());
    EXPECT_EQ(m_rig.minDistance, 25);
    EXPECT_EQ(m_rig.maxDistance, 900);
    ExpectPoint(Pivot(), {0, 0, -92});
    EXPECT_EQ(Calls("moveDirection 0.6,0.8"), 1u);

    // Input frees the pitch first.
    m_rig.pitchMode = 0;
    m_ctl->OnZoom(&m_rig, 0);
    EXPECT_EQ(m_rig.pitchMode, 1u);
}

}  // namespace cam_controller_test
