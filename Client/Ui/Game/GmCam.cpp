// The game camera: eleven mode flags pick one controller, the controller drives the rig, and the
// camera adds the screen shake, the reverse view, the player's fade and the buffs that change the
// framing. Everything outside is reached through CamWorldGet().
#include "Client/Ui/Game/GmCam.h"

#include <cmath>
#include <memory>

#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Random.h"
#include "Client/Ui/Game/CamController.h"
#include "Client/Ui/Game/CamWorld.h"

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr unsigned kBuffSlots = 16;
// Turn rate input (a deflected stick) in input units per second.
constexpr float kTurnRateScale = 1600;
// The player's model fades between these distances from the eye to the target.
constexpr float kFadeFar = 65, kFadeNear = 55;
constexpr float kRateMin = 0.001f;
constexpr float kFovMinDegrees = 1, kFovMaxDegrees = 179;
// More control points than this in one frame are all hidden by the newest three.
constexpr unsigned kShakePointsMax = 3;

// Both ends belong to the range.
constexpr u32 kMissionDuoFirst = 686, kMissionDuoLast = 688;

// CamBuffEntry: a buff on the player the camera knows of, keyed by its buff id.
struct CamBuffEntry : THashKeyVal<u32> {
    u32 skillId;
    u32 word;
    u32 buffId;
    THashLink<CamBuffEntry> link;
};
using CamBuffTable = THashTableDecl<CamBuffEntry, THashKeyVal<u32>, LINK_OFFSET(CamBuffEntry, link)>;

// The camera's whole state except the mode flags. The agent and the marker exclude each other:
// setting one clears the other. The kind is what the modes ask for, while controllerKind is what
// was built, which can differ when there is no valid agent.
struct GmCam {
    u32 m_agent = 0;
    CamRig rig = {};
    std::unique_ptr<CamController> m_controller;
    float turnRate[2] = {0, 0};
    // The agent and alpha last applied, kept so that Fade can skip unchanged frames and restore a
    // model it leaves.
    u32 fadedAgent = 0;
    u8 fadedAlpha = 255;
    u32 lookAtAgent = 0;
    // The fallback View returns when a new view is unusable. The starting values differ in x and
    // y, so the first fallback already has a usable direction.
    Coord3f lastEye = {1, 1, 1}, lastTarget = {0, 0, 0};
    u32 markerId = 0;
    BOOL reverse = 0;
    // Seconds left, shared by both kinds of shake. A nonzero shakeSmooth, which holds the period,
    // selects the smooth one; otherwise shakeJitter is the strength of the random one.
    float shakeTime = 0;
    float shakeJitter = 0;
    float shakeSmooth = 0;
    u32 kind = CAM_KIND_FOLLOW;
    float shakeAmplitude = 0;
    float shakePeriod = 0;
    float shakePhase = 0;
    Coord3f shakePointA = {}, shakePointB = {}, shakePointC = {};
    CamBuffTable buffs;
    CamFirstPerson firstPerson = {};

    // For traces and tests: the kind the last rebuild asked for (CAM_KINDS for none) and the
    // rebuilds that built one.
    u32 controllerKind = CAM_KINDS;
    u32 rebuilds = 0;
    // The controller whose Update runs: a rebuild from inside it (the cinematic's end) deletes it
    // only once Update has returned.
    CamController *updating = nullptr;
    std::unique_ptr<CamController> retired;
    // The last usable field of view of the view.
    float lastFov = CAM_FOV_DEFAULT;
    bool fovLogged = false;
};

BOOL s_mode[CAM_MODES];
GmCamControllerCreateProc s_createForTest;

void Construct(GmCam *cam);

// One instance for the process, never destroyed: the buff entries stay reachable to the end.
GmCam &Cam() {
    // The lambda runs once, at the first call, so the rig and the buff table are set up before
    // anyone sees the instance.
    static GmCam *s_cam = [] {
        GmCam *cam = new GmCam;
        Construct(cam);
        return cam;
    }();
    return *s_cam;
}

const CamWorld &World() {
    return *CamWorldGet();
}

bool Finite(const Coord3f &v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

Coord3f Add(const Coord3f &a, const Coord3f &b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

// ---- modes and controllers -------------------------------------------------------------------------

// First match wins: the free camera beats everything, observing beats cinematics, a cinematic
// beats death, the duo camera beats the movement modes.
u32 PickKind() {
    static const struct {
        unsigned mode;
        u32 kind;
    } kOrder[] = {
        {CAM_MODE_FREE, CAM_KIND_FREE},
        {CAM_MODE_OBSERVE_OVERVIEW, CAM_KIND_OBSERVE_OVERVIEW},
        {CAM_MODE_OBSERVE, CAM_KIND_OBSERVE},
        {CAM_MODE_CINEMATIC, CAM_KIND_CINEMATIC},
        {CAM_MODE_DEATH, CAM_KIND_DEATH},
        {CAM_MODE_DUO, CAM_KIND_DUO},
        {CAM_MODE_MOUSE_MOVE, CAM_KIND_MOUSE_MOVE},
        {CAM_MODE_STICK_MOVE, CAM_KIND_STICK_MOVE},
        {CAM_MODE_KEY_MOVE, CAM_KIND_KEY_MOVE},
    };
    // Flags that lose stay set. With free and death both on the free camera wins, and switching
    // free off brings the death camera without its flag being set again.
    for (const auto &row : kOrder)
        if (s_mode[row.mode])
            return row.kind;
    return CAM_KIND_FOLLOW;
}

// Only the ordinary movement kinds are told on creation which buffs the player already has.
bool ReplaysBuffs(u32 kind) {
    return kind == CAM_KIND_FOLLOW || kind == CAM_KIND_STICK_MOVE || kind == CAM_KIND_KEY_MOVE ||
           kind == CAM_KIND_MOUSE_MOVE;
}

void DropController(GmCam &cam) {
    if (!cam.m_controller)
        return;
    // Deactivation comes first, while the controller still exists and the rig still holds its
    // state.
    cam.m_controller->OnDeactivate(&cam.rig);
    // Moving the running controller to the retired slot keeps it alive until GmCamUpdate lets go
    // of it; deleting it here would destroy an object whose Update is still on the stack.
    if (cam.m_controller.get() == cam.updating)
        cam.retired = std::move(cam.m_controller);
    cam.m_controller.reset();
    cam.controllerKind = CAM_KINDS;
}

// Replaces the controller for the current kind. The old one goes even when no new one follows, and
// then GmCamUpdate leaves its outputs untouched.
void Rebuild(GmCam &cam) {
    DropController(cam);
    // A local copy: the fallback below changes what is built, not what the modes asked for, so a
    // later rebuild with a valid agent gets the wanted kind.
    u32 kind = cam.kind;
    if (kind == CAM_KIND_OBSERVE || kind == CAM_KIND_OBSERVE_OVERVIEW) {
        // Without anyone to watch the view freezes.
        if (!cam.m_agent && !cam.markerId)
            return;
    } else if (kind != CAM_KIND_FREE) {
        // These kinds need a living agent view; without one the follow controller stands in.
        if (!cam.m_agent || !World().avValidate(cam.m_agent))
            kind = CAM_KIND_FOLLOW;
    }
    const CamControllerArgs args = {cam.m_agent, cam.markerId, cam.lookAtAgent};
    cam.m_controller = (s_createForTest ? s_createForTest : CamControllerCreate)(kind, &cam.rig, &args);
    cam.controllerKind = kind;
    ++cam.rebuilds;
    if (!ReplaysBuffs(kind))
        return;
    // A new controller knows nothing of buffs added earlier, so they are told again from the
    // table.
    for (CamBuffEntry *entry = cam.buffs.Head(); entry; entry = cam.buffs.Next(entry)) {
        ASSERT(cam.m_controller && "m_controller");
        cam.m_controller->OnBuffAdd(entry->skillId);
    }
}

void FreeBuffs(GmCam &cam) {
    // Takes the head anew each round, because the entry that holds the link is deleted.
    while (CamBuffEntry *entry = cam.buffs.Head()) {
        cam.buffs.Remove(entry);
        delete entry;
    }
}

bool HasSkill(const GmCam &cam, u32 skillId) {
    // A walk through the table, as the hash key is the buff id and not the skill id.
    for (const CamBuffEntry *entry = cam.buffs.Head(); entry; entry = cam.buffs.Next(entry))
        if (entry->skillId == skillId)
            return true;
    return false;
}

bool InDuoSet(u32 skillId) {
    const u32 mission = World().missionGet();
    if (mission < kMissionDuoFirst || mission > kMissionDuoLast)
        return false;
    return (skillId >= 2310 && skillId <= 2327) || (skillId >= 2401 && skillId <= 2408) || skillId == 2410;
}

// ---- shake -----------------------------------------------------------------------------------------

void ShakeNextPoint(GmCam &cam) {
    // The oldest point drops out and a new random one enters, so the curve runs on from points it
    // already had. With amplitude 8, a random value of 0.75 gives an offset of 2.
    cam.shakePointA = cam.shakePointB;
    cam.shakePointB = cam.shakePointC;
    cam.shakePointC.x = (RandomGetFloat() - 0.5f) * cam.shakeAmplitude;
    cam.shakePointC.y = (RandomGetFloat() - 0.5f) * cam.shakeAmplitude;
    cam.shakePointC.z = (RandomGetFloat() - 0.5f) * cam.shakeAmplitude;
}

void ClearSmoothShake(GmCam &cam) {
    cam.shakeSmooth = cam.shakeAmplitude = cam.shakePeriod = cam.shakePhase = 0;
    cam.shakePointA = cam.shakePointB = cam.shakePointC = {};
}

void ShakeClock(GmCam &cam, float dt) {
    // Clears a smooth shake on the first clock step after its time ran out. View already ignores
    // it by then, since it tests the time first.
    if (cam.shakeTime == 0 && cam.shakeSmooth != 0) {
        ClearSmoothShake(cam);
        return;
    }
    // Clamping gives exactly 0 at the end, which the comparisons with 0 here and in View depend
    // on.
    cam.shakeTime = std::fmax(0.0f, cam.shakeTime - dt);
    if (cam.shakeSmooth == 0)
        return;
    // The phase counts periods: 0.05 seconds at a period of 0.02 adds 2.5. The division cannot
    // meet a zero period, since shakeSmooth holds the same value and was tested above.
    cam.shakePhase += dt / cam.shakePeriod;
    // Written as a negation so that a phase that is not a number also leaves here.
    if (!(cam.shakePhase >= 1))
        return;
    if (!std::isfinite(cam.shakePhase)) {
        // A period too short for a float: every point is new.
        for (unsigned i = 0; i < kShakePointsMax; ++i)
            ShakeNextPoint(cam);
        cam.shakePhase = 0;
        return;
    }
    // A long frame may pass many points; the newest three are all the blend sees.
    const float passed = std::floor(cam.shakePhase);
    // A phase of 5.25 has passed five points, but three new ones replace the whole set; the phase
    // then goes on from 0.25.
    for (unsigned i = 0; i < kShakePointsMax && float(i) < passed; ++i)
        ShakeNextPoint(cam);
    cam.shakePhase -= passed;
}

// ---- view ------------------------------------------------------------------------------------------

void View(GmCam &cam, BOOL useReverse, Coord3f *position, Coord3f *target, float *fov) {
    // Builds the view from the rig in a fixed order: eye, field of view, shake, then the check for
    // a usable result. It also stores the last good view, so even the plain getters change camera
    // state.
    const CamRig &rig = cam.rig;
    // The mirrored eye needs both the camera's reverse state and the caller's consent.
    Coord3f eye = cam.reverse && useReverse ? rig.mirrorEye.current : rig.eye.current;
    Coord3f look = rig.target.current;
    // A cinematic script sets the field of view: a zero or broken one keeps the last.
    float viewFov = rig.fov;
    if (viewFov > 0 && std::isfinite(viewFov)) {
        cam.lastFov = viewFov;
        // A good value arms the message again, so a run of bad frames logs once and not every
        // frame.
        cam.fovLogged = false;
    } else {
        if (!cam.fovLogged)
            LogMsg(LOG_TYPE_ERROR, "Camera: field of view %f refused; the last one (%f) stays", double(viewFov),
                   double(cam.lastFov));
        cam.fovLogged = true;
        viewFov = cam.lastFov;
    }
    if (cam.shakeTime != 0) {
        Coord3f offset;
        if (cam.shakeSmooth != 0) {
            float out[3];
            const float a[3] = {cam.shakePointA.x, cam.shakePointA.y, cam.shakePointA.z};
            const float b[3] = {cam.shakePointB.x, cam.shakePointB.y, cam.shakePointB.z};
            const float c[3] = {cam.shakePointC.x, cam.shakePointC.y, cam.shakePointC.z};
            MathSplineBlend3d(cam.shakePhase, a, b, c, out);
            offset = {out[0], out[1], out[2]};
        } else {
            // Drawn anew on each call, so two views taken in the same frame differ during a random
            // shake. The smooth shake depends only on the stored points and phase and gives the
            // same offset.
            offset.x = (RandomGetFloat() - 0.5f) * cam.shakeJitter;
            offset.y = (RandomGetFloat() - 0.5f) * cam.shakeJitter;
            offset.z = (RandomGetFloat() - 0.5f) * cam.shakeJitter;
        }
        // The same offset on both ends moves the camera without turning it.
        eye = Add(eye, offset);
        look = Add(look, offset);
    }
    // Straight down has no up direction, and a view that is not finite is no view: keep the last.
    if (!Finite(eye) || !Finite(look) || (eye.x == look.x && eye.y == look.y)) {
        eye = cam.lastEye;
        look = cam.lastTarget;
    } else {
        cam.lastEye = eye;
        cam.lastTarget = look;
    }
    *position = eye;
    *target = look;
    *fov = viewFov;
}

// The alpha of the player's model for the squared eye-target distance.
u8 FadeAlpha(float d2) {
    // Comparing squares saves the root for distances outside the fade range.
    if (d2 >= kFadeFar * kFadeFar)
        return 255;
    if (d2 <= kFadeNear * kFadeNear)
        return 0;
    float d = d2;
    MathFastSqrt(&d);
    // Linear between the two distances: 60 is halfway from 55 to 65 and gives an alpha of about
    // 128. The clamp below absorbs the inaccuracy of the fast root.
    const float alpha = std::round((d - kFadeNear) / (kFadeFar - kFadeNear) * 255.0f);
    return u8(std::fmin(255.0f, std::fmax(0.0f, alpha)));
}

void Fade(GmCam &cam, const Coord3f &eye, const Coord3f &target) {
    const float dx = target.x - eye.x, dy = target.y - eye.y, dz = target.z - eye.z;
    float d2 = dx * dx + dy * dy + dz * dz;
    // A distance that is not a number counts as far away, so the model is left opaque.
    if (std::isnan(d2))
        d2 = HUGE_VALF;
    const CamWorld &world = World();
    // From 65 on there is no agent to fade. The change to 0 is what makes the block below restore
    // the model faded before.
    const u32 agent = d2 < kFadeFar * kFadeFar ? world.avGetControlledAgent() : 0;
    const u8 alpha = FadeAlpha(d2);
    if (agent == cam.fadedAgent && alpha == cam.fadedAlpha)
        return;
    // Runs when the camera has moved away or another agent is controlled. The old agent may be
    // gone by now, hence the validation.
    if (cam.fadedAgent && cam.fadedAgent != agent && world.avValidate(cam.fadedAgent)) {
        world.avSetAlpha(cam.fadedAgent, 255);
        world.charSetCameraInside(0);
    }
    if (agent && world.avValidate(agent)) {
        world.avSetAlpha(agent, alpha);
        // The camera counts as inside only at alpha 0, that is at a distance of 55 or less.
        world.charSetCameraInside(alpha == 0);
    }
    cam.fadedAgent = agent;
    cam.fadedAlpha = alpha;
}

// Empties the camera but leaves the mode flags to the caller, who must clear them first: the kind
// is set to follow here without looking at them.
void Clear(GmCam &cam) {
    // Before the rig is reset, since OnDeactivate works on the rig.
    DropController(cam);
    // A model the camera faded would stay faded under the next camera.
    if (cam.fadedAgent && cam.fadedAlpha != 255 && World().avValidate(cam.fadedAgent)) {
        World().avSetAlpha(cam.fadedAgent, 255);
        World().charSetCameraInside(0);
    }
    cam.m_agent = cam.lookAtAgent = cam.markerId = 0;
    FreeBuffs(cam);
    CamRigReset(&cam.rig, CamGetSettings()->fov);
    cam.fadedAgent = 0;
    cam.fadedAlpha = 255;
    cam.lastEye = {1, 1, 1};
    cam.lastTarget = {0, 0, 0};
    cam.reverse = 0;
    cam.shakeTime = cam.shakeJitter = 0;
    ClearSmoothShake(cam);
    cam.kind = CAM_KIND_FOLLOW;
}

// Also run again by GmCamInit after Clear, when the buff table is already empty.
void Construct(GmCam *cam) {
    CamRigInit(&cam->rig, CamGetSettings()->fov);
    cam->buffs.SetSlotCount(kBuffSlots);
    cam->lastFov = CamGetSettings()->fov;
}

// ---- free-camera keys ------------------------------------------------------------------------------

struct FreeKey {
    u32 key;
    u32 bit;
    u32 opposite;
};
constexpr FreeKey kFreeKeys[] = {
    {0x57, CAM_FREE_KEY_FORWARD, CAM_FREE_KEY_BACK},
    {0x53, CAM_FREE_KEY_BACK, CAM_FREE_KEY_FORWARD},
    {0x41, CAM_FREE_KEY_LEFT, CAM_FREE_KEY_RIGHT},
    {0x44, CAM_FREE_KEY_RIGHT, CAM_FREE_KEY_LEFT},
    {0x1B, CAM_FREE_KEY_RISE, CAM_FREE_KEY_SINK},
    {0x1A, CAM_FREE_KEY_SINK, CAM_FREE_KEY_RISE},
    {0, CAM_FREE_KEY_PRINT, 0},
    {0x51, CAM_FREE_KEY_YAW_UP, CAM_FREE_KEY_YAW_DOWN},
    {0x45, CAM_FREE_KEY_YAW_DOWN, CAM_FREE_KEY_YAW_UP},
    {0x32, CAM_FREE_KEY_PITCH_UP, CAM_FREE_KEY_PITCH_DOWN},
    {0x5A, CAM_FREE_KEY_PITCH_DOWN, CAM_FREE_KEY_PITCH_UP},
};
constexpr u32 kKeyPrint = 0, kKeySlower = 7, kKeyFaster = 8;
constexpr float kFreeSpeedStep = 0.75f;
// The order the keys are registered in.
constexpr u32 kRegisteredKeys[] = {0x57, 0x41, 0x53, 0x44, 0x51, 0x45, 0x32, 0x5A, 0x1B, 0x1A, 0, 7, 8};
constexpr u32 kKeyFlags = 4;

// Null for a key outside the table, which includes the two speed keys.
const FreeKey *FindFreeKey(u32 key) {
    for (const FreeKey &k : kFreeKeys)
        if (k.key == key)
            return &k;
    return nullptr;
}

}  // namespace

// ---- the api -------------------------------------------------------------------------------------

void GmCamInit() {
    GmCam &cam = Cam();
    for (BOOL &mode : s_mode)
        mode = 0;
    Clear(cam);
    Construct(&cam);
    // These values survive Clear, and so GmCamReset, and are put back only here.
    cam.turnRate[0] = cam.turnRate[1] = 0;
    cam.firstPerson = {};
    cam.rebuilds = 0;
}

void GmCamReset() {
    for (BOOL &mode : s_mode)
        mode = 0;
    Clear(Cam());
}

void GmCamSetMode(unsigned mode, BOOL on) {
    ASSERT(mode < arrsize(s_mode));
    // Stored even when a stronger mode hides it, so it can take effect once that mode ends.
    s_mode[mode] = on;
    GmCam &cam = Cam();
    const u32 kind = PickKind();
    // Rebuilds only when the winning kind changes. After a reset the kind is already follow, so
    // switching a losing mode builds nothing; the first controller then comes from setting an
    // agent or a marker.
    if (kind == cam.kind)
        return;
    cam.kind = kind;
    Rebuild(cam);
}

BOOL GmCamGetMode(unsigned mode) {
    ASSERT(mode < arrsize(s_mode));
    return s_mode[mode];
}

BOOL GmCamIsModeOn(unsigned mode) {
    return GmCamGetMode(mode);
}

// Rebuilds even for the agent already followed, so the controller starts afresh.
void GmCamSetAgent(u32 agentId) {
    GmCam &cam = Cam();
    cam.m_agent = agentId;
    cam.markerId = 0;
    Rebuild(cam);
}

void GmCamForgetAgent(u32 agentId) {
    GmCam &cam = Cam();
    if (agentId != cam.m_agent)
        return;
    cam.m_agent = 0;
    // A rebuild without an agent would fall back to the follow controller and cut the cinematic
    // short. Here its controller goes on, and the next mode change rebuilds.
    if (cam.kind != CAM_KIND_CINEMATIC)
        Rebuild(cam);
}

void GmCamFollowMarker(u32 markerId) {
    GmCam &cam = Cam();
    cam.m_agent = 0;
    cam.markerId = markerId;
    Rebuild(cam);
}

void GmCamSetLookAtAgent(u32 agentId) {
    GmCam &cam = Cam();
    // Naming the same agent again works as a toggle and clears it, as do 0 and the followed agent
    // itself. With nothing to clear there is no rebuild.
    if (!agentId || agentId == cam.m_agent || agentId == cam.lookAtAgent) {
        if (!cam.lookAtAgent)
            return;
        cam.lookAtAgent = 0;
    } else {
        cam.lookAtAgent = agentId;
    }
    Rebuild(cam);
}

void GmCamSetReverse(BOOL reverse) {
    // Only switching on is refused in free mode; switching off is accepted in any mode.
    if (reverse && s_mode[CAM_MODE_FREE])
        return;
    Cam().reverse = reverse ? 1 : 0;
}

void GmCamSetFreeLook(BOOL on) {
    CamRig &rig = Cam().rig;
    rig.flags = on ? rig.flags | CAM_RIG_FREE_LOOK : rig.flags & ~u32(CAM_RIG_FREE_LOOK);
}

BOOL GmCamIsFreeLook() {
    return (Cam().rig.flags & CAM_RIG_FREE_LOOK) != 0;
}

void GmCamSetInvertY(BOOL on) {
    CamRig &rig = Cam().rig;
    rig.flags = on ? rig.flags | CAM_RIG_INVERT_Y : rig.flags & ~u32(CAM_RIG_INVERT_Y);
}

void GmCamSetTurnRate(const float v[2]) {
    GmCam &cam = Cam();
    cam.turnRate[0] = v[0];
    // The inversion is applied as the rate is stored, so a later change of the setting takes
    // effect with the next call.
    cam.turnRate[1] = (cam.rig.flags & CAM_RIG_INVERT_Y) ? -v[1] : v[1];
}

void GmCamTurn(u32 flags, const float delta[2]) {
    GmCam &cam = Cam();
    if (cam.m_controller) {
        const float d[2] = {delta[0], (cam.rig.flags & CAM_RIG_INVERT_Y) ? -delta[1] : delta[1]};
        cam.m_controller->OnInput(&cam.rig, flags, d);
    }
    // The time since the last turn restarts even without a controller to receive the input.
    cam.rig.sinceTurn = 0;
}

void GmCamZoom(int steps) {
    GmCam &cam = Cam();
    if (cam.m_controller)
        cam.m_controller->OnZoom(&cam.rig, steps);
    cam.rig.sinceTurn = 0;
}

void GmCamNoteKeyMove() {
    Cam().rig.sinceKeyMove = 0;
}

void GmCamNoteWorldClick() {
    Cam().rig.sinceWorldClick = 0;
}

void GmCamNoteClickSelect() {
    Cam().rig.sinceClickSelect = 0;
}

void GmCamUpdate(float dt, Coord3f *eye, Coord3f *target, float *fov) {
    GmCam &cam = Cam();
    // The shake runs down even while there is no controller.
    ShakeClock(cam, dt);
    if (!cam.m_controller)
        return;
    if (cam.turnRate[0] != 0 || cam.turnRate[1] != 0) {
        // A stick at 0.5 over a frame of 0.02 seconds gives 0.5 * 0.02 * 1600 = 16 units. This
        // goes to the controller directly and not through GmCamTurn, which would invert the y part
        // a second time.
        const float turn[2] = {cam.turnRate[0] * dt * kTurnRateScale, cam.turnRate[1] * dt * kTurnRateScale};
        cam.m_controller->OnInput(&cam.rig, CAM_INPUT_TURN, turn);
        cam.rig.sinceTurn = 0;
    }
    // Marks the controller as running, so a rebuild from within its Update parks it instead of
    // deleting it. By the time Update returns, m_controller may be another object or null.
    cam.updating = cam.m_controller.get();
    const BOOL framed = cam.m_controller->Update(&cam.rig, dt, cam.m_agent);
    cam.updating = nullptr;
    // Freed before the early return below, since Update has finished with it either way.
    cam.retired.reset();
    // Without a framed view the caller's eye, target and field of view stay as they were.
    if (!framed)
        return;
    View(cam, TRUE, eye, target, fov);
    // While this buff is held the player's model is not faded for distance.
    if (HasSkill(cam, CAM_SKILL_HIGH_VIEW))
        return;
    Fade(cam, *eye, *target);
}

void GmCamGetView(Coord3f *position, Coord3f *target, float *fov) {
    ASSERT(position);
    ASSERT(target);
    ASSERT(fov);
    View(Cam(), TRUE, position, target, fov);
}

// The vector runs from eye to target and is not normalised; its length is their distance.
void GmCamGetLookVector(Coord3f *out, BOOL useReverse) {
    ASSERT(out);
    Coord3f eye, target;
    float fov;
    View(Cam(), useReverse, &eye, &target, &fov);
    *out = {target.x - eye.x, target.y - eye.y, target.z - eye.z};
}

void GmCamCalcOrbitView(const float point[2], float angle, Coord3f *target, Coord3f *eye) {
    ASSERT(point);
    ASSERT(target);
    ASSERT(eye);
    constexpr float kDistance = 400, kPitch = 0.224f, kRaise = 80;
    const CamWorld &world = World();
    // The altitude query holds only over the terrain: elsewhere the ground is at 0.
    float altitude = 0;
    if (world.mapIsLoaded()) {
        float rect[4];
        world.mapGetRect(rect);
        if (point[0] >= rect[0] && point[0] <= rect[2] && point[1] >= rect[1] && point[1] <= rect[3])
            altitude = world.mapQueryTerrainAltitude(point);
    }
    *target = {point[0], point[1], altitude - kRaise};
    // Places the eye 400 from the target. At angle 0 the eye has about 390 less in x and about 89
    // less in z, with the same y.
    const float c = std::cos(kPitch);
    *eye = {target->x - kDistance * std::cos(angle) * c, target->y - kDistance * std::sin(angle) * c,
            target->z - kDistance * std::sin(kPitch)};
}

void GmCamShake(float amplitude, float seconds) {
    // The negated comparison rejects a duration that is not a number along with negative ones.
    // Zero is accepted and means no shake.
    if (!std::isfinite(amplitude) || !(seconds >= 0) || !std::isfinite(seconds)) {
        LogMsg(LOG_TYPE_ERROR, "Camera: shake %f for %f s refused", double(amplitude), double(seconds));
        return;
    }
    GmCam &cam = Cam();
    cam.shakeJitter = amplitude;
    cam.shakeTime = seconds;
}

void GmCamShakeEx(float amplitude, float period, float seconds) {
    if (!std::isfinite(amplitude) || !(period >= 0) || !std::isfinite(period) || !(seconds >= 0) ||
        !std::isfinite(seconds)) {
        LogMsg(LOG_TYPE_ERROR, "Camera: smooth shake %f every %f s for %f s refused", double(amplitude),
               double(period), double(seconds));
        return;
    }
    GmCam &cam = Cam();
    cam.shakeAmplitude = amplitude;
    cam.shakePeriod = period;
    cam.shakePhase = 0;
    cam.shakePointA = cam.shakePointB = cam.shakePointC = {};
    // Fills all three points before the first frame, so the blend does not start from the zeros
    // just set.
    for (unsigned i = 0; i < 3; ++i)
        ShakeNextPoint(cam);
    cam.shakeJitter = 0;
    cam.shakeTime = seconds;
    // Stored as the switch between the two shakes. A period of 0 leaves it 0, and with the jitter
    // also 0 the offset is none, so the clock does not divide by that period.
    cam.shakeSmooth = period;
}

void GmCamOnBuffAdd(const GmCamBuff *buff) {
    ASSERT(buff);
    // The mode changes before the entry is stored, so a controller built by it hears of this buff
    // from the call below and not from the replay as well.
    if (InDuoSet(buff->skillId))
        GmCamSetMode(CAM_MODE_DUO, TRUE);
    GmCam &cam = Cam();
    CamBuffEntry *entry = new CamBuffEntry;
    // The key must be set before GetHash, which picks the entry's slot.
    entry->SetValue(buff->buffId);
    entry->skillId = buff->skillId;
    entry->word = buff->word;
    entry->buffId = buff->buffId;
    cam.buffs.Add(entry, entry->GetHash());
    if (cam.m_controller)
        cam.m_controller->OnBuffAdd(buff->skillId);
}

void GmCamOnBuffRemove(u32 buffId) {
    GmCam &cam = Cam();
    const THashKeyVal<u32> key(buffId);
    CamBuffEntry *entry = cam.buffs.FindMatch(
        key.GetHash(), [&](const CamBuffEntry *e) { return e->GetValue() == buffId && e->buffId == buffId; });
    if (!entry)
        return;
    const u32 skillId = entry->skillId;
    if (cam.m_controller)
        cam.m_controller->OnBuffRemove(skillId);
    // The entry leaves the table before the mode changes, so a movement controller built by that
    // change is not told of the buff just lost.
    cam.buffs.Remove(entry);
    delete entry;
    if (InDuoSet(skillId))
        GmCamSetMode(CAM_MODE_DUO, FALSE);
}

void GmCamRegisterKeys(FrameId frameId) {
    for (u32 key : kRegisteredKeys)
        FrameRegisterKey(frameId, key, kKeyFlags);
}

void GmCamOnKeyDown(u32 key, int *handled) {
    CamSettings *settings = CamGetSettings();
    // The two steps undo each other: a speed of 400 becomes 300 with the slower key and 400 again
    // with the faster one.
    if (key == kKeySlower || key == kKeyFaster) {
        settings->freeSpeed = key == kKeySlower ? settings->freeSpeed * kFreeSpeedStep
                                                : settings->freeSpeed / kFreeSpeedStep;
        *handled = 1;
        return;
    }
    const FreeKey *k = FindFreeKey(key);
    if (!k)
        return;
    settings->freeKeys = (settings->freeKeys | k->bit) & ~k->opposite;
    // The print key sets its bit but is not reported as handled.
    if (key != kKeyPrint)
        *handled = 1;
}

void GmCamOnKeyUp(u32 key, int *handled) {
    const FreeKey *k = FindFreeKey(key);
    if (!k)
        return;
    // Clears only the key's own bit. If forward is held while back is pressed and released, the
    // release does not set forward again.
    CamGetSettings()->freeKeys &= ~k->bit;
    if (key != kKeyPrint)
        *handled = 1;
}

void GmCamSetFovDegrees(float degrees) {
    // An account preference: kept to a field of view the projection can use.
    if (std::isnan(degrees)) {
        LogMsg(LOG_TYPE_ERROR, "Camera: field of view of no number refused");
        return;
    }
    // Clamped in degrees and stored in radians: 200 becomes 179, and 90 is stored as about 1.571.
    // The camera's rig takes the setting when it is initialised or cleared.
    degrees = std::fmin(kFovMaxDegrees, std::fmax(kFovMinDegrees, degrees));
    CamGetSettings()->fov = degrees * kPi / 180.0f;
}

void GmCamSetRate(float rate) {
    if (std::isnan(rate))
        return;
    // Negative rates and 0 become the minimum, so the rate stays above zero.
    CamGetSettings()->rate = rate < kRateMin ? kRateMin : rate;
}

// The pointer stays valid, because the instance is never destroyed.
CamFirstPerson *CamGetFirstPerson() {
    return &Cam().firstPerson;
}

void GmCamGetState(GmCamState *out) {
    const GmCam &cam = Cam();
    *out = {};
    out->kind = cam.kind;
    // Packs the flags by mode number: mode 3 sets the bit of value 8.
    for (unsigned mode = 0; mode < CAM_MODES; ++mode)
        if (s_mode[mode])
            out->modes |= 1u << mode;
    out->hasController = cam.m_controller != nullptr;
    out->yaw = cam.rig.yaw;
    out->pitch = cam.rig.pitch;
    out->distance = cam.rig.distance;
    out->firstPerson = cam.firstPerson.on;
    out->controllerKind = cam.controllerKind;
    out->rebuilds = cam.rebuilds;
    out->minDistance = cam.rig.minDistance;
    out->maxDistance = cam.rig.maxDistance;
    out->agent = cam.m_agent;
    out->lookAtAgent = cam.lookAtAgent;
    out->markerId = cam.markerId;
    out->reverse = cam.reverse;
    out->fadedAgent = cam.fadedAgent;
    out->fadedAlpha = cam.fadedAlpha;
    out->shakeTime = cam.shakeTime;
    out->shakePhase = cam.shakePhase;
    out->buffs = 0;
    for (const CamBuffEntry *entry = cam.buffs.Head(); entry; entry = cam.buffs.Next(entry))
        ++out->buffs;
}

const CamRig *GmCamGetRig() {
    return &Cam().rig;
}

// Takes effect at the next rebuild; null restores the normal factory.
void GmCamSetControllerCreateForTest(GmCamControllerCreateProc create) {
    s_createForTest = create;
}
