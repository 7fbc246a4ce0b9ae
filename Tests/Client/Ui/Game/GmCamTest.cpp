// The game camera object over recording controllers and the recording world double: the mode
// priority against a first-match reference, rebuilds and the buff replay, the look-at toggle, the
// player's fade, the view's shake, reverse and straight-down rules, the free-camera keys and the
// settings' safe forms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "Base/Rtl/Random.h"
#include "Client/Ui/Game/GmCam.h"
#include "Tests/Support/CamWorldDouble.h"

namespace GmCamTestNs {

// ---- recording controllers ------------------------------------------------------------------------

// What the recording controllers saw, one line a call ("create 2 agent 5 marker 0 look 0",
// "deactivate 2", "buff+ 3401", "buff- 3401", "input 4 1 -2", "zoom 1", "update 5").
std::vector<std::string> g_calls;

// What Update does: the view it leaves on the rig and its answer.
struct UpdateScript {
    // The default view is an ordinary one: the eye is about 100 units from the target, beyond the
    // 65 where the player starts to fade, and the mirrored eye lies at the same height on the
    // other side.
    BOOL result = TRUE;
    Coord3f eye = {-100, 0, -50}, mirror = {100, 0, -50}, target = {0, 0, -40};
    float fov = 1.0f;
    std::function<void()> during;   // runs inside Update
} g_update;

// The %g format prints whole numbers without a decimal point, so skill 3401 reads "3401" and lines
// can be compared as text. Arguments the format does not use are ignored.
std::string Line(const char *format, double a = 0, double b = 0, double c = 0) {
    char text[96];
    snprintf(text, sizeof(text), format, a, b, c);
    return text;
}

// Replaces the real controllers: the overrides log what the camera asked of them, and Update also
// plays g_update onto the rig. The kind is kept for the deactivate line, which tells a test which
// controller was dropped.
class RecordingController : public CamController {
public:
    explicit RecordingController(u32 kind) : m_kind(kind) {}
    BOOL Update(CamRig *rig, float, u32 agent) override {
        g_calls.push_back(Line("update %g", agent));
        // The hook runs after the call is logged and before the rig is written, so a controller
        // that gets replaced by the hook still leaves its view for the frame.
        if (g_update.during)
            g_update.during();
        rig->eye.current = g_update.eye;
        rig->mirrorEye.current = g_update.mirror;
        rig->target.current = g_update.target;
        rig->fov = g_update.fov;
        return g_update.result;
    }
    void OnBuffAdd(u32 skillId) override { g_calls.push_back(Line("buff+ %g", skillId)); }
    void OnBuffRemove(u32 skillId) override { g_calls.push_back(Line("buff- %g", skillId)); }
    void OnDeactivate(CamRig *) override { g_calls.push_back(Line("deactivate %g", m_kind)); }
    void OnInput(CamRig *, u32 flags, const float delta[2]) override {
        g_calls.push_back(Line("input %g %g %g", flags, delta[0], delta[1]));
    }
    void OnZoom(CamRig *, int steps) override { g_calls.push_back(Line("zoom %g", steps)); }

private:
    u32 m_kind;
};

// Makes Create log the request and then return null, as a factory that cannot build the kind
// would.
bool g_createNothing;

// The factory handed to the camera. The line is logged before the null case is decided, so a
// refused creation is still visible in g_calls, and it holds the agent, marker and look-at ids the
// camera passed.
std::unique_ptr<CamController> Create(u32 kind, CamRig *, const CamControllerArgs *args) {
    char text[96];
    snprintf(text, sizeof(text), "create %u agent %u marker %u look %u", kind, args->agent, args->markerId,
             args->lookAtAgent);
    g_calls.push_back(text);
    if (g_createNothing)
        return nullptr;
    return std::make_unique<RecordingController>(kind);
}

// The kind for a set of mode flags: the first match in priority order.
u32 ExpectedKind(u32 modes) {
    // The order of the tests below is the priority. Death together with key move gives death,
    // because its line comes first; mouse look and outpost are not tested at all and fall through
    // to follow.
    const auto on = [modes](unsigned mode) { return (modes >> mode) & 1; };
    if (on(CAM_MODE_FREE)) return CAM_KIND_FREE;
    if (on(CAM_MODE_OBSERVE_OVERVIEW)) return CAM_KIND_OBSERVE_OVERVIEW;
    if (on(CAM_MODE_OBSERVE)) return CAM_KIND_OBSERVE;
    if (on(CAM_MODE_CINEMATIC)) return CAM_KIND_CINEMATIC;
    if (on(CAM_MODE_DEATH)) return CAM_KIND_DEATH;
    if (on(CAM_MODE_DUO)) return CAM_KIND_DUO;
    if (on(CAM_MODE_MOUSE_MOVE)) return CAM_KIND_MOUSE_MOVE;
    if (on(CAM_MODE_STICK_MOVE)) return CAM_KIND_STICK_MOVE;
    if (on(CAM_MODE_KEY_MOVE)) return CAM_KIND_KEY_MOVE;
    return CAM_KIND_FOLLOW;
}

// Returns a snapshot by value, so a test has to call it again after changing the camera; a count
// saved earlier can be compared with a later one.
GmCamState State() {
    GmCamState state;
    GmCamGetState(&state);
    return state;
}

// Matches on the start of a line: "create" counts creations of any kind, and "buff+" counts added
// buffs whatever their skill.
unsigned Count(const std::vector<std::string> &calls, const std::string &prefix) {
    unsigned n = 0;
    for (const std::string &call : calls)
        n += call.compare(0, prefix.size(), prefix) == 0;
    return n;
}

// The expected call lines spell these ids out as 5 and 9, so a change here has to be made in those
// strings as well.
constexpr u32 kPlayer = 5, kOther = 9;

class GmCamTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_world.agents[kPlayer].position = {0, 0, 0};
        m_world.agents[kOther].position = {300, 0, 0};
        m_world.controlledAgent = kPlayer;
        m_world.Install();
        // The settings are shared by the whole process and some tests write to them, so a copy is
        // taken here and put back in TearDown.
        m_settings = *CamGetSettings();
        g_calls.clear();
        g_update = UpdateScript{};
        g_createNothing = false;
        // The factory is replaced before GmCamInit so that a controller built from then on is a
        // recording one. The second clear below drops whatever initialisation logged.
        GmCamSetControllerCreateForTest(Create);
        GmCamInit();
        g_calls.clear();
    }
    void TearDown() override {
        // The reset comes first, while the recording factory and the world double are still in
        // place, because it deactivates the live controller and may write the player's alpha to
        // the world.
        GmCamReset();
        GmCamSetControllerCreateForTest(nullptr);
        g_update = UpdateScript{};
        *CamGetSettings() = m_settings;
    }

    // One frame; the outputs start as a sentinel that shows whether they were written.
    struct Frame {
        Coord3f eye = {7, 7, 7}, target = {7, 7, 7};
        float fov = 7;
        // None of the scripted views uses 7 for these three values, so one that differs from 7
        // proves a write.
        bool Written() const { return eye.x != 7 || target.x != 7 || fov != 7; }
    };
    Frame Update(float dt = 0.016f) {
        Frame f;
        GmCamUpdate(dt, &f.eye, &f.target, &f.fov);
        return f;
    }
    // The skill is what the controller hears, while buffId is the handle for removal: skill 3401
    // added under id 11 is removed with 11.
    void Buff(u32 skill, u32 buffId) {
        const GmCamBuff buff = {skill, 0x77, buffId};
        GmCamOnBuffAdd(&buff);
    }

    CamWorldDouble m_world;
    CamSettings m_settings = {};
};

// ---- modes and rebuilds ---------------------------------------------------------------------------

TEST_F(GmCamTest, EveryFlagSetSelectsTheFirstMatchingKind) {
    // Walks all 2^CAM_MODES combinations. The reset gives each one a clean start, and the valid
    // agent keeps kinds that need one from falling back to follow.
    for (u32 modes = 0; modes < (1u << CAM_MODES); ++modes) {
        GmCamReset();
        GmCamSetAgent(kPlayer);
        for (unsigned mode = 0; mode < CAM_MODES; ++mode)
            if (modes & (1u << mode))
                GmCamSetMode(mode, TRUE);
        const GmCamState state = State();
        // The kind is what the flags select and controllerKind is what was really built; with a
        // valid agent the two must agree.
        ASSERT_EQ(state.kind, ExpectedKind(modes)) << std::hex << modes;
        ASSERT_EQ(state.modes, modes);
        ASSERT_EQ(state.controllerKind, ExpectedKind(modes)) << std::hex << modes;
    }
}

TEST_F(GmCamTest, TheSameModeTwiceAndTheModesWithoutAKindRebuildNothing) {
    GmCamSetAgent(kPlayer);
    g_calls.clear();
    // Counts are compared with this base because setting the agent has already caused rebuilds of
    // its own.
    const u32 built = State().rebuilds;
    GmCamSetMode(CAM_MODE_DEATH, TRUE);
    EXPECT_EQ(State().rebuilds, built + 1);
    GmCamSetMode(CAM_MODE_DEATH, TRUE);
    // A movement mode under death changes no kind either.
    GmCamSetMode(CAM_MODE_KEY_MOVE, TRUE);
    for (unsigned mode : {CAM_MODE_MOUSE_LOOK, CAM_MODE_OUTPOST})
        for (BOOL on : {TRUE, FALSE, TRUE}) {
            // Going on, off and on again covers both directions of the change; the flag must read
            // back through both getters while the rebuild count stays where it was.
            GmCamSetMode(mode, on);
            EXPECT_EQ(GmCamGetMode(mode), on);
            EXPECT_EQ(GmCamIsModeOn(mode), on);
        }
    EXPECT_EQ(State().rebuilds, built + 1);
    EXPECT_EQ(State().kind, u32(CAM_KIND_DEATH));
    EXPECT_EQ(Count(g_calls, "create"), 1u);
}

TEST_F(GmCamTest, ClearingTheFreeCameraWhileDeadInACinematicReturnsToTheCinematic) {
    GmCamSetAgent(kPlayer);
    GmCamSetMode(CAM_MODE_DEATH, TRUE);
    GmCamSetMode(CAM_MODE_CINEMATIC, TRUE);
    GmCamSetMode(CAM_MODE_FREE, TRUE);
    EXPECT_EQ(State().controllerKind, u32(CAM_KIND_FREE));
    g_calls.clear();
    GmCamSetMode(CAM_MODE_FREE, FALSE);
    // The old controller is deactivated before the new one is created. Kind 3 is the free camera
    // and 1 the cinematic; death is still on as well but ranks below the cinematic.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"deactivate 3", "create 1 agent 5 marker 0 look 0"}));
    EXPECT_EQ(State().kind, u32(CAM_KIND_CINEMATIC));
}

TEST_F(GmCamTest, KindsThatNeedAnAgentFallBackToFollowAndObserversWithoutOneFreeze) {
    // An invalid agent: death builds the follow camera, the free camera needs none.
    m_world.agents[kPlayer].valid = false;
    // The agent id is set although the world calls the agent invalid, so the fallback below
    // depends on validity and not on a missing id.
    GmCamSetAgent(kPlayer);
    GmCamSetMode(CAM_MODE_DEATH, TRUE);
    EXPECT_EQ(State().kind, u32(CAM_KIND_DEATH));
    // The selected kind stays death while the controller built is follow, which is why the state
    // reports the two separately.
    EXPECT_EQ(State().controllerKind, u32(CAM_KIND_FOLLOW));
    GmCamSetMode(CAM_MODE_FREE, TRUE);
    EXPECT_EQ(State().controllerKind, u32(CAM_KIND_FREE));
    GmCamReset();

    // Observers with neither agent nor marker: no controller, outputs untouched.
    for (unsigned mode : {CAM_MODE_OBSERVE, CAM_MODE_OBSERVE_OVERVIEW}) {
        GmCamReset();
        g_calls.clear();
        GmCamSetMode(mode, TRUE);
        // After the reset both agent and marker are 0, so the factory is not even asked, and the
        // frame below leaves its sentinels untouched.
        EXPECT_FALSE(State().hasController);
        EXPECT_EQ(Count(g_calls, "create"), 0u);
        EXPECT_FALSE(Update().Written());
        // A marker gives them one.
        GmCamFollowMarker(12);
        EXPECT_EQ(g_calls.back(), Line("create %g agent 0 marker 12 look 0", State().kind));
        EXPECT_TRUE(Update().Written());
    }
}

TEST_F(GmCamTest, ForgettingTheAgentRebuildsUnlessACinematicRuns) {
    GmCamSetAgent(kPlayer);
    // Forgetting an agent that is not the followed one must leave the followed one in place.
    GmCamForgetAgent(kOther);
    EXPECT_EQ(State().agent, kPlayer);
    const u32 built = State().rebuilds;
    GmCamForgetAgent(kPlayer);
    EXPECT_EQ(State().agent, 0u);
    EXPECT_EQ(State().rebuilds, built + 1);
    GmCamSetAgent(kPlayer);
    GmCamSetMode(CAM_MODE_CINEMATIC, TRUE);
    // The count is taken once the cinematic runs; if it stays the same, losing the agent has not
    // restarted the cinematic halfway.
    const u32 cinematic = State().rebuilds;
    GmCamForgetAgent(kPlayer);
    EXPECT_EQ(State().rebuilds, cinematic);
    EXPECT_EQ(State().controllerKind, u32(CAM_KIND_CINEMATIC));
}

TEST_F(GmCamTest, TheLookAtRequestTogglesAndClears) {
    GmCamSetAgent(kPlayer);
    const auto rebuilds = [] { return State().rebuilds; };
    u32 built = rebuilds();
    GmCamSetLookAtAgent(0);   // nothing to clear
    GmCamSetLookAtAgent(kPlayer);
    // Neither clearing an empty request nor asking to look at the followed agent itself costs a
    // rebuild.
    EXPECT_EQ(rebuilds(), built);
    GmCamSetLookAtAgent(kOther);
    EXPECT_EQ(State().lookAtAgent, kOther);
    EXPECT_EQ(g_calls.back(), "create 0 agent 5 marker 0 look 9");
    EXPECT_EQ(rebuilds(), ++built);
    // The same agent again, the followed agent and 0 each clear it.
    for (u32 clearing : {kOther, kPlayer, 0u}) {
        // The first pass finds the request already set from above. Without this check the call
        // would name the same agent twice and toggle the request off; later passes need it set
        // again.
        if (State().lookAtAgent != kOther)
            GmCamSetLookAtAgent(kOther);
        ASSERT_EQ(State().lookAtAgent, kOther);
        GmCamSetLookAtAgent(clearing);
        EXPECT_EQ(State().lookAtAgent, 0u) << clearing;
        EXPECT_EQ(g_calls.back(), "create 0 agent 5 marker 0 look 0");
    }
}

TEST_F(GmCamTest, AControllerReplacedFromInsideItsUpdateLivesUntilItReturns) {
    GmCamSetAgent(kPlayer);
    GmCamSetMode(CAM_MODE_CINEMATIC, TRUE);
    // The cinematic camera reports its end from its own update.
    g_update.during = [] { GmCamSetMode(CAM_MODE_CINEMATIC, FALSE); };
    // The mode change happens while the cinematic controller's Update is still on the stack, so
    // that object has to outlive the call. The frame still delivers the view it wrote.
    EXPECT_TRUE(Update().Written());
    g_update.during = nullptr;
    EXPECT_EQ(State().controllerKind, u32(CAM_KIND_FOLLOW));
    EXPECT_TRUE(Update().Written());
}

TEST_F(GmCamTest, ResetForgetsEverythingAndBuildsNoController) {
    GmCamSetAgent(kPlayer);
    GmCamSetMode(CAM_MODE_DEATH, TRUE);
    GmCamSetLookAtAgent(kOther);
    GmCamSetReverse(TRUE);
    GmCamShake(5, 1);
    Buff(3401, 1);
    g_calls.clear();
    GmCamReset();
    // Kind 2 is the death controller. With no create line after it, the camera is left without a
    // controller until something builds one.
    EXPECT_EQ(g_calls, std::vector<std::string>{"deactivate 2"});
    const GmCamState state = State();
    EXPECT_EQ(state.modes, 0u);
    EXPECT_FALSE(state.hasController);
    EXPECT_EQ(state.kind, u32(CAM_KIND_FOLLOW));
    // These are unsigned and small, so the sum is 0 only if each of them is.
    EXPECT_EQ(state.agent + state.lookAtAgent + state.markerId + state.buffs, 0u);
    EXPECT_FALSE(state.reverse);
    EXPECT_EQ(state.shakeTime, 0);
    EXPECT_EQ(state.fadedAlpha, 255);
    EXPECT_FALSE(Update().Written());
}

// ---- buffs ------------------------------------------------------------------------------------------

TEST_F(GmCamTest, BuffsReachTheControllerAndReplayIntoFollowKindsOnly) {
    GmCamSetAgent(kPlayer);
    Buff(CAM_SKILL_RAISED_PIVOT, 11);
    Buff(CAM_SKILL_HIGH_VIEW, 12);
    EXPECT_EQ(State().buffs, 2u);
    g_calls.clear();
    GmCamSetMode(CAM_MODE_KEY_MOVE, TRUE);
    // A replay follows the creation, in the order the buffs were added: 3401 is the raised pivot
    // with id 11 and 2504 the high view with id 12.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"deactivate 0", "create 5 agent 5 marker 0 look 0", "buff+ 3401",
                                                 "buff+ 2504"}));
    g_calls.clear();
    GmCamSetMode(CAM_MODE_DEATH, TRUE);
    // Death is not a follow kind, so its controller is told nothing of the buffs, though the
    // camera keeps them in its list.
    EXPECT_EQ(Count(g_calls, "buff+"), 0u);
    // Removing: by buff id; an id never added changes nothing.
    g_calls.clear();
    GmCamOnBuffRemove(99);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(State().buffs, 2u);
    GmCamOnBuffRemove(11);
    // The camera turns buff id 11 back into its skill for the controller. Removing the same id
    // again below finds nothing and leaves the count at 1.
    EXPECT_EQ(g_calls, std::vector<std::string>{"buff- 3401"});
    EXPECT_EQ(State().buffs, 1u);
    GmCamOnBuffRemove(11);
    EXPECT_EQ(State().buffs, 1u);
}

TEST_F(GmCamTest, AFollowRebuildThatBuildsNothingCannotReplayTheBuffs) {
    GmCamSetAgent(kPlayer);
    Buff(CAM_SKILL_RAISED_PIVOT, 11);
    g_createNothing = true;
    // Setting the same agent again still rebuilds. With a buff stored and no controller to replay
    // it into, the assertion on m_controller ends the process; the exit happens in a child
    // process, so the other tests go on.
    EXPECT_EXIT(GmCamSetAgent(kPlayer), ::testing::ExitedWithCode(1), "m_controller");
}

TEST_F(GmCamTest, TheDuoSetSwitchesTheDuoModeInItsMissionsOnly) {
    GmCamSetAgent(kPlayer);
    // The rows sit on the edges of the skill set: 2310 and 2327 count while 2309 and 2328 do not,
    // and 2410 counts between 2409 and 2411, which do not. Missions 685 and 689 lie just outside
    // 686 to 688.
    const struct {
        u32 mission, skill;
        bool duo;
    } kCases[] = {
        {686, 2310, true}, {687, 2327, true}, {688, 2401, true}, {686, 2408, true}, {686, 2410, true},
        {686, 2309, false}, {686, 2328, false}, {686, 2409, false}, {686, 2411, false},
        {685, 2310, false}, {689, 2310, false}, {0, 2410, false},
    };
    for (const auto &c : kCases) {
        // The mission has to be set before the buff arrives, because the duo mode is expected as
        // soon as the buff is added.
        m_world.mission = c.mission;
        Buff(c.skill, 40);
        EXPECT_EQ(GmCamGetMode(CAM_MODE_DUO) != 0, c.duo) << c.mission << " " << c.skill;
        EXPECT_EQ(State().kind, c.duo ? u32(CAM_KIND_DUO) : u32(CAM_KIND_FOLLOW));
        // Removing the buff ends the mode again, so each row starts from follow with an empty
        // list.
        GmCamOnBuffRemove(40);
        EXPECT_FALSE(GmCamGetMode(CAM_MODE_DUO));
        EXPECT_EQ(State().buffs, 0u);
    }
}

// ---- the player's fade ------------------------------------------------------------------------------

TEST_F(GmCamTest, ThePlayerFadesBetween65And55UnitsAndTheCameraIsInsideBelow) {
    GmCamSetAgent(kPlayer);
    // Eye and target share the height -40, so the gap in x is the whole distance.
    const auto at = [](float distance) {
        g_update.target = {0, 0, -40};
        g_update.eye = {-distance, 0, -40};
    };
    // The steps run in order and depend on each other, since the world hears only of changes.
    // Alpha is 255 * (distance - 55) / 10: 64 gives 229.5, checked as 230, and 60 gives 127.5,
    // checked as 128. At 40 it is still the 0 reached at 55, so nothing is sent.
    const struct {
        float distance;
        int alpha;   // -1: no change reaches the world
        int inside;
    } kSteps[] = {{100, -1, 0}, {65, -1, 0}, {64, 230, 0}, {60, 128, 0}, {55, 0, 1}, {40, -1, 0}, {65, 255, 0}};
    for (const auto &step : kSteps) {
        m_world.calls.clear();
        at(step.distance);
        Update();
        SCOPED_TRACE(step.distance);
        if (step.alpha < 0) {
            EXPECT_TRUE(m_world.calls.empty()) << m_world.calls.size();
            continue;
        }
        ASSERT_EQ(m_world.calls.size(), 2u);
        int agent = 0, alpha = 0;
        ASSERT_EQ(sscanf(m_world.calls[0].c_str(), "alpha %d %d", &agent, &alpha), 2);
        EXPECT_EQ(agent, int(kPlayer));
        EXPECT_NEAR(alpha, step.alpha, 1);
        EXPECT_EQ(m_world.calls[1], Line("cameraInside %g", step.inside));
    }

    // Looking through the player with the high view skips the fade.
    Buff(CAM_SKILL_HIGH_VIEW, 3);
    // The last step left alpha at 255, so a fade at 10 units would have to show up as new calls.
    m_world.calls.clear();
    at(10);
    Update();
    EXPECT_TRUE(m_world.calls.empty());
}

TEST_F(GmCamTest, AResetGivesAFadedPlayerItsModelBack) {
    GmCamSetAgent(kPlayer);
    g_update.eye = {-30, 0, -40};
    Update();
    // The eye is 30 units from the target, below the 55 where alpha reaches 0.
    EXPECT_EQ(State().fadedAlpha, 0);
    m_world.calls.clear();
    GmCamReset();
    // Without this the player's model would stay invisible, as no controller is left whose frames
    // could bring it back.
    EXPECT_EQ(m_world.calls, (std::vector<std::string>{"alpha 5 255", "cameraInside 0"}));
}

// ---- the view ---------------------------------------------------------------------------------------

TEST_F(GmCamTest, TheViewKeepsTheLastOneStraightDownAndWhenItIsNoView) {
    GmCamSetAgent(kPlayer);
    // This first frame supplies the view that the rejected ones below fall back to.
    const Frame good = Update();
    EXPECT_EQ(good.eye.x, -100);
    EXPECT_EQ(good.fov, 1.0f);
    // The first eye is exactly above the target, so the look direction has no heading; the other
    // two hold a coordinate that is not finite. Each time the whole earlier view is kept, target
    // included.
    const Coord3f kBad[] = {{0, 0, -400}, {NAN, 0, -50}, {-100, INFINITY, -50}};
    for (const Coord3f &eye : kBad) {
        g_update.eye = eye;
        const Frame f = Update();
        EXPECT_EQ(f.eye.x, -100);
        EXPECT_EQ(f.eye.z, -50);
        EXPECT_EQ(f.target.z, -40);
    }
    // An update without a view leaves the outputs alone.
    g_update.result = FALSE;
    EXPECT_FALSE(Update().Written());
}

TEST_F(GmCamTest, AZeroOrBrokenFieldOfViewKeepsTheLastOne) {
    GmCamSetAgent(kPlayer);
    EXPECT_EQ(Update().fov, 1.0f);
    // Each of these is unusable as an angle, and none may replace the stored value, so every row
    // still compares with the 1.0 of the first frame.
    for (float fov : {0.0f, NAN, -1.0f}) {
        g_update.fov = fov;
        EXPECT_EQ(Update().fov, 1.0f) << fov;
    }
}

TEST_F(GmCamTest, TheReverseViewLooksFromTheMirroredEyeUnlessTheFreeCameraFlies) {
    GmCamSetAgent(kPlayer);
    GmCamSetReverse(TRUE);
    EXPECT_EQ(Update().eye.x, 100);
    Coord3f look;
    GmCamGetLookVector(&look, FALSE);
    // The vector is target minus eye: FALSE uses the ordinary eye, 0 - (-100) = 100, even while
    // the reverse view is on, and TRUE uses the mirrored eye, 0 - 100 = -100.
    EXPECT_EQ(look.x, 100);   // from the eye behind
    GmCamGetLookVector(&look, TRUE);
    EXPECT_EQ(look.x, -100);
    GmCamSetReverse(FALSE);
    GmCamSetMode(CAM_MODE_FREE, TRUE);
    GmCamSetReverse(TRUE);
    EXPECT_FALSE(State().reverse);
}

TEST_F(GmCamTest, TheRandomShakeMovesEyeAndTargetTogetherUntilItsTimeIsUp) {
    GmCamSetAgent(kPlayer);
    GmCamShake(8, 0.1f);
    const Frame a = Update(0.05f);
    EXPECT_FLOAT_EQ(State().shakeTime, 0.05f);
    // Taking away the scripted eye of (-100, 0, -50) leaves the shake's offset. An amplitude of 8
    // means at most 4 to either side, and the target must move by the same amount so that the view
    // does not turn.
    const float dx = a.eye.x + 100, dz = a.eye.z + 50;
    EXPECT_LE(std::fabs(dx), 4);
    EXPECT_LE(std::fabs(dz), 4);
    EXPECT_FLOAT_EQ(a.target.x, dx);
    EXPECT_FLOAT_EQ(a.target.z + 40, dz);
    EXPECT_TRUE(dx != 0 || dz != 0);
    // Each call draws anew.
    Coord3f eye, target;
    float fov;
    GmCamGetView(&eye, &target, &fov);
    EXPECT_NE(eye.x, a.eye.x);
    // The clock stops at 0, and the view is still.
    Update(0.1f);
    EXPECT_EQ(State().shakeTime, 0);
    const Frame still = Update(0.1f);
    EXPECT_EQ(still.eye.x, -100);
    EXPECT_EQ(still.target.z, -40);
}

// The smooth shake blends its three control points: B at phase 0, and C when the phase reaches 1
// (when C becomes B); at 0.5 with the weights of t' = 0.75 t^2 - 0.25 t^3.
TEST_F(GmCamTest, TheSmoothShakeBlendsItsThreeControlPoints) {
    GmCamSetAgent(kPlayer);
    constexpr float kAmplitude = 20, kPeriod = 0.2f;
    // The same seed is set twice: first to draw the nine expected numbers here, then so that
    // GmCamShakeEx draws the same ones. It works only while both draw x, y, z of the three points
    // in the same order.
    RandomSetSeed(123, 456);
    Coord3f points[3];
    for (Coord3f &p : points)
        p = {(RandomGetFloat() - 0.5f) * kAmplitude, (RandomGetFloat() - 0.5f) * kAmplitude,
             (RandomGetFloat() - 0.5f) * kAmplitude};
    const Coord3f &a = points[0], &b = points[1], &c = points[2];
    RandomSetSeed(123, 456);
    GmCamShakeEx(kAmplitude, kPeriod, 10);
    // Subtracts the scripted eye from the frame's eye, which leaves the shake alone.
    const auto offsetAt = [&](float dt) {
        const Frame f = Update(dt);
        return Coord3f{f.eye.x + 100, f.eye.y, f.eye.z + 50};
    };
    const Coord3f atZero = offsetAt(0);
    EXPECT_FLOAT_EQ(atZero.x, b.x);
    EXPECT_FLOAT_EQ(atZero.z, b.z);
    const Coord3f atHalf = offsetAt(kPeriod / 2);
    EXPECT_FLOAT_EQ(State().shakePhase, 0.5f);
    // At t = 0.5, k is 0.1875 - 0.03125 = 0.15625, so the weights are -0.09375 for A, 0.6875 for B
    // and 0.40625 for C. They add up to 1.
    const float t = 0.5f, k = 0.75f * t * t - 0.25f * t * t * t;
    for (auto axis : {&Coord3f::x, &Coord3f::y, &Coord3f::z})
        EXPECT_NEAR(atHalf.*axis, a.*axis * (k - t / 2) + b.*axis * (1 - 2 * k) + c.*axis * (k + t / 2), 1e-4f);
    // At t = 1, k is 0.5 and the weights become 0, 0 and 1, so the offset is C. The phase wraps to
    // 0 at the same moment and C takes B's place, which keeps the motion free of a jump.
    const Coord3f atOne = offsetAt(kPeriod / 2);
    EXPECT_NEAR(State().shakePhase, 0, 1e-5f);
    EXPECT_NEAR(atOne.x, c.x, 1e-3f);
    EXPECT_NEAR(atOne.y, c.y, 1e-3f);
}

TEST_F(GmCamTest, TheSmoothShakeEndsAFrameAfterItsTimeAndBadShakesAreRefused) {
    GmCamSetAgent(kPlayer);
    GmCamShakeEx(20, 0.2f, 0.1f);
    Update(0.1f);
    // The first 0.1 s uses up the time; the phase is expected back at 0 after the following frame.
    EXPECT_EQ(State().shakeTime, 0);
    Update(0.1f);
    EXPECT_EQ(State().shakePhase, 0);
    EXPECT_EQ(Update().eye.x, -100);
    // A period too short for a float draws fresh points and keeps a phase in [0, 1).
    GmCamShakeEx(20, 1e-44f, 1);
    // 0.5 / 1e-44 is too large for a float and becomes infinite, so the phase cannot simply be
    // advanced by that quotient.
    Update(0.5f);
    const float phase = State().shakePhase;
    EXPECT_TRUE(phase >= 0 && phase < 1) << phase;
    EXPECT_TRUE(std::isfinite(Update().eye.x));
    GmCamReset();
    // Each bad value is tried as the random shake's time, the smooth shake's period and the smooth
    // shake's time. The reset above put the clock at 0, so any shake that was accepted would show.
    for (float bad : {NAN, INFINITY, -1.0f}) {
        GmCamShake(5, bad);
        GmCamShakeEx(5, bad, 1);
        GmCamShakeEx(5, 0.1f, bad);
        EXPECT_EQ(State().shakeTime, 0) << bad;
    }
}

// ---- input ------------------------------------------------------------------------------------------

TEST_F(GmCamTest, TurnsZoomsAndTheTurnRateReachTheControllerWithInvertedY) {
    GmCamTurn(CAM_INPUT_TURN, std::vector<float>{1, 2}.data());   // no controller yet: nothing
    EXPECT_TRUE(g_calls.empty());
    GmCamSetAgent(kPlayer);
    g_calls.clear();
    const float delta[2] = {3, 4};
    GmCamTurn(CAM_INPUT_TURN, delta);
    GmCamSetInvertY(TRUE);
    GmCamTurn(CAM_INPUT_ZOOM, delta);
    GmCamZoom(-2);
    const float rate[2] = {0.5f, 0.25f};
    GmCamSetTurnRate(rate);
    Update(0.01f);
    // Inversion flips y from the second input on. The turn rate is scaled by the frame time and
    // arrives before the update: over 0.01 s, 0.5 becomes 8 and 0.25 becomes 4, inverted to -4.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"input 4 3 4", "input 2 3 -4", "zoom -2", "input 4 8 -4",
                                                 "update 5"}));
    EXPECT_EQ(GmCamGetRig()->sinceTurn, 0);
    // Free look is the rig's flag.
    GmCamSetFreeLook(TRUE);
    EXPECT_TRUE(GmCamIsFreeLook());
    EXPECT_TRUE(GmCamGetRig()->flags & CAM_RIG_FREE_LOOK);
    GmCamSetFreeLook(FALSE);
    EXPECT_FALSE(GmCamIsFreeLook());
    GmCamSetInvertY(FALSE);
    EXPECT_FALSE(GmCamGetRig()->flags & CAM_RIG_INVERT_Y);
}

TEST_F(GmCamTest, TheNotesResetTheirRigTimers) {
    CamRig *rig = const_cast<CamRig *>(GmCamGetRig());
    // The timers start away from 0, since a note that did nothing would otherwise pass.
    rig->sinceKeyMove = rig->sinceWorldClick = rig->sinceClickSelect = 5;
    GmCamNoteKeyMove();
    EXPECT_EQ(rig->sinceKeyMove, 0);
    GmCamNoteWorldClick();
    EXPECT_EQ(rig->sinceWorldClick, 0);
    GmCamNoteClickSelect();
    EXPECT_EQ(rig->sinceClickSelect, 0);
}

TEST_F(GmCamTest, FreeCameraKeysSetTheirBitsAndClearTheirOpposites) {
    CamSettings *settings = CamGetSettings();
    settings->freeKeys = 0;
    settings->freeSpeed = 1;
    const auto down = [](u32 key) {
        int handled = 0;
        GmCamOnKeyDown(key, &handled);
        return handled;
    };
    const auto up = [](u32 key) {
        int handled = 0;
        GmCamOnKeyUp(key, &handled);
        return handled;
    };
    const struct {
        u32 key, bit, opposite;
    } kPairs[] = {{0x57, 0x1, 0x2},     {0x53, 0x2, 0x1},     {0x41, 0x4, 0x8},   {0x44, 0x8, 0x4},
                  {0x1B, 0x10, 0x20},   {0x1A, 0x20, 0x10},   {0x51, 0x80, 0x100}, {0x45, 0x100, 0x80},
                  {0x32, 0x200, 0x400}, {0x5A, 0x400, 0x200}};
    for (const auto &p : kPairs) {
        // Starts with the opposite bit and the unrelated 0x40 set. For key 0x57 the flags go from
        // 0x42 to 0x41 when it is pressed and to 0x40 when it is released, so 0x40 survives
        // throughout.
        settings->freeKeys = p.opposite | 0x40;
        EXPECT_EQ(down(p.key), 1) << p.key;
        EXPECT_EQ(settings->freeKeys, p.bit | 0x40) << p.key;
        EXPECT_EQ(up(p.key), 1);
        EXPECT_EQ(settings->freeKeys, 0x40u);
    }
    // Key 0 prints: its bit is kept, the key is not taken.
    settings->freeKeys = 0;
    EXPECT_EQ(down(0), 0);
    EXPECT_EQ(settings->freeKeys, 0x40u);
    EXPECT_EQ(up(0), 0);
    EXPECT_EQ(settings->freeKeys, 0u);
    // Keys 7 and 8 change the speed when pressed.
    EXPECT_EQ(down(7), 1);
    // Key 7 multiplies the speed by 0.75 and key 8 divides by it, so one press of 7 and two of 8
    // take 1 to 0.75, back to 1 and on to 1 / 0.75. Releasing 7 is not taken.
    EXPECT_FLOAT_EQ(settings->freeSpeed, 0.75f);
    EXPECT_EQ(up(7), 0);
    EXPECT_EQ(down(8), 1);
    EXPECT_EQ(down(8), 1);
    EXPECT_FLOAT_EQ(settings->freeSpeed, 1 / 0.75f);
    // Anything else is left alone.
    EXPECT_EQ(down(0x58), 0);
    EXPECT_EQ(up(0x58), 0);
    EXPECT_EQ(settings->freeKeys, 0u);
}

// ---- settings and the orbit view --------------------------------------------------------------------

TEST_F(GmCamTest, TheFieldOfViewAndTurnRateSettingsKeepToUsableValues) {
    // The setting is given in degrees, limited to 1 to 179 and stored in radians; -30 becomes 1
    // degree and 500 becomes 179.
    const struct {
        float degrees, expected;
    } kFov[] = {{75, 75}, {90, 90}, {0, 1}, {-30, 1}, {179, 179}, {500, 179}, {INFINITY, 179}};
    for (const auto &c : kFov) {
        GmCamSetFovDegrees(c.degrees);
        EXPECT_FLOAT_EQ(CamGetSettings()->fov, c.expected * 3.14159265f / 180) << c.degrees;
    }
    GmCamSetFovDegrees(NAN);
    // The last row also left 179 degrees, so NaN must not get through into the setting.
    EXPECT_FLOAT_EQ(CamGetSettings()->fov, 179 * 3.14159265f / 180);
    const struct {
        float rate, expected;
    } kRates[] = {{1.5f, 1.5f}, {0.001f, 0.001f}, {0.0001f, 0.001f}, {-3.0f, 0.001f}};
    for (const auto &c : kRates) {
        GmCamSetRate(c.rate);
        EXPECT_FLOAT_EQ(CamGetSettings()->rate, c.expected) << c.rate;
    }
}

TEST_F(GmCamTest, TheOrbitViewStandsOnTheTerrainInsideTheMapAndOnZeroOutside) {
    // The slope makes the ground depend on x, so a height read at the wrong place would not match.
    m_world.base = -30;
    m_world.tiltX = 0.01f;
    const struct {
        float x, y;
        // The limit itself, 6144, still counts as inside. NaN has to be treated as outside,
        // although it compares false with any bound.
        bool inside;
    } kPoints[] = {{1000, -2000, true}, {6144, 6144, true}, {7000, 0, false}, {0, -9000, false}, {NAN, 0, false}};
    for (const auto &p : kPoints) {
        m_world.queries.clear();
        const float point[2] = {p.x, p.y};
        Coord3f target, eye;
        GmCamCalcOrbitView(point, 0.5f, &target, &eye);
        // Outside the map the terrain is not queried at all, and the ground counts as 0.
        EXPECT_EQ(m_world.queries["altitude"], p.inside ? 1u : 0u) << p.x;
        const float ground = p.inside ? m_world.Altitude(p.x, p.y) : 0;
        EXPECT_FLOAT_EQ(target.z, ground - 80) << p.x;
        if (!p.inside)
            continue;
        // The eye stands about 390 units back from the point (400 * cos 0.224) and about 89 units
        // higher than the target (400 * sin 0.224); smaller z is higher.
        const float c = std::cos(0.224f);
        EXPECT_NEAR(eye.x, p.x - 400 * std::cos(0.5f) * c, 1e-2f);
        EXPECT_NEAR(eye.y, p.y - 400 * std::sin(0.5f) * c, 1e-2f);
        EXPECT_NEAR(eye.z, ground - 80 - 400 * std::sin(0.224f), 1e-2f);
    }
    m_world.mapLoaded = false;
    const float point[2] = {0, 0};
    Coord3f target, eye;
    GmCamCalcOrbitView(point, 0, &target, &eye);
    // The point lies within the bounds, so the missing map alone is what puts the ground at 0 and
    // the target at -80.
    EXPECT_EQ(target.z, -80);
}

}  // namespace GmCamTestNs
