// The game view's frame procedure: its state, the visibility model, creation and destruction,
// layout, the per-frame work, picking under the mouse, the world map overlay and cinematics.
#include "Client/Ui/Game/GmView.h"
#include "Client/Ui/Game/GmViewInt.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "Base/File/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/Time.h"
#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvView.h"
#include "Client/Char/CharRecvUiMsg.h"
#include "Client/Char/CharSkills.h"
#include "Client/Char/CharStore.h"
#include "Client/Char/CharCliQuery.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Const/Const.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Game/GmApi.h"
#include "Client/Ui/Game/GmCam.h"
#include "Client/Ui/Game/GmCinematic.h"
#include "Client/Ui/Game/GmLabel.h"
#include "Client/Ui/Game/GmMatch.h"
#include "Client/Ui/Game/GmServicesNotYet.h"
#include "Client/Ui/Game/GmStartMenu.h"
#include "Client/Ui/Game/GmViewDialog.h"
#include "Client/Ui/Game/GmWalk.h"
#include "Client/Ui/Game/GmWindowsNotYet.h"
#include "Client/Ui/Shared/ShellUiMsg.h"
#include "Client/Trade/TradeCliInt.h"
#include "Client/Ui/UiRoot.h"
#include "Client/World/World.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/Model.h"
#include "Engine/Services/PostProc/PostProc.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Text/TextCoded.h"

namespace {

// Preference flags the view reads.
enum : unsigned {
    kPrefFloaterSkillText = 17,
    kPrefMouseAction = 21,
    kPrefMouseInvertVertical = 22,
    kPrefMouseWalk = 23,
    kPrefObserveOverview = 24,
    kPrefAutoTargetCombat = 57,
    kPrefAutoTargetNonCombat = 58,
    kPrefTargetHighlight = 59,
    kPrefWalkDoubleTap = 66,
    kPrefNameplatesOther = 89,
    kPrefNameplatesTargets = 90,
};

// Mission flags.
enum : u32 {
    kMissionFlagPostProc = 0x20000,
    kMissionFlagHighlight = 0x40000,
    kMissionFlagNoPartyTags = 0x80000,
    kMissionFlagNoPartyTags2 = 0x10,
};

constexpr u32 kPromptBackMs = 15000;
constexpr float kFarPlane = 48000;
constexpr float kFrustumLimit = 1000000;
constexpr u32 kFrustumLogMs = 1000;
constexpr float kFade = 0.3f;
constexpr float kErrorFade = 1.5f;
constexpr u32 kCursorAlly = 9075, kCursorFoe = 9077;
constexpr u32 kSoundLeave = 265626;
constexpr u32 kSoundLeaveFlags = 65;
constexpr u32 kNoHelpGuideMapKind = 14;
constexpr u32 kMapKindNoLabel = 4;
constexpr u32 kGmViewMsgWorldMapInput = 70;
constexpr u32 kHeroKindWarning = 16;

using View = GmViewState;
// GmViewSetShown indexes the array by control code, so it needs one byte for each code below
// CONTROL_DIRECTLY_MAPPED_TERM; a changed code range stops the build here.
static_assert(sizeof(View::visibility) == CONTROL_DIRECTLY_MAPPED_TERM);
static_assert(GM_WORLD_MAP_MISSING == 3);

// The single state of the view, shared with its other units through GmViewGetState. A frame of 0
// means that no view exists, and queries such as GmViewGetFlags test for it.
View s_view;
void (*s_zoomForTest)(int steps);

bool Observing() {
    return MissionCliIsObserver() != 0;
}

bool Explorable() {
    return MissionCliGetMap() == MISSION_MAP_GAME;
}

bool Outpost() {
    return MissionCliGetMap() == MISSION_MAP_OUTPOST;
}

bool TradeRunning() {
    return (TradeCliGetContext()->flags & TRADE_FLAG_SESSION) != 0;
}

bool Cinematic() {
    return GmCamGetMode(CAM_MODE_CINEMATIC) != 0;
}

// The current mission's constant record; a zero record outside a known mission.
const MissionClientData &MissionRecord() {
    static const MissionClientData kNone = {};
    const u32 mission = MissionCliGetMission();
    return mission < MISSIONS ? *ConstMissionGetClientData(mission) : kNone;
}

void SetFlag(u32 flag, bool on) {
    s_view.flags = on ? s_view.flags | flag : s_view.flags & ~flag;
}

// ---- masks ---------------------------------------------------------------------------------------

void UpdatePickMask() {
    // The narrow mask stands unless three conditions meet: an explorable map, the highlight
    // preference and the mission's flag. The observer's wide mask differs from the player's in one
    // bit, 0x2000000. The result goes to the agent views' label kinds; picking under the cursor
    // uses HoverMask instead.
    u32 mask = 0x404;
    if (Explorable() && PrefGetFlag(kPrefTargetHighlight) && (MissionCliGetMissionFlags() & kMissionFlagHighlight))
        mask = Observing() ? 0x800249F : 0xA00249F;
    AvSetLabelKindsB(mask);
}

// Name tags of the agents the nameplate flags ask for; the held keys of later work invert them.
void UpdateNameTagMask() {
    u32 mask = 0;
    if (s_view.flags & GM_VIEW_FLAG_NAMEPLATES_OTHER)
        mask |= AV_KIND_CHAR;
    AvSetLabelKindsA(mask);
}

// The drag bits are added, not or-ed, so they must not overlap either base mask. GmViewOnMouseMove
// clears the drag flag, so the wider mask lasts until the next plain mouse move.
u32 HoverMask() {
    u32 mask = Observing() ? GM_VIEW_PICK_OBSERVER : GM_VIEW_PICK_PLAYER;
    if (s_view.flags & GM_VIEW_FLAG_DRAG_OVER)
        mask += GM_VIEW_PICK_DRAG_ADD;
    return mask;
}

// ---- projection ----------------------------------------------------------------------------------

u32 ProjectionMode() {
    return Cinematic() || ParamGetFlag(PARAM_OLDFOV) ? 0u : u32(GR_PERSPECTIVE_VERTICAL);
}

// A broken camera breaks every frame: once a second is enough to see it.
bool LogDue(bool *logged, u32 *lastMs) {
    // The first call passes whatever the clock says, since *logged is still false. The unsigned
    // difference survives a wrap of the millisecond counter: from 0xFFFFFF00 to 0x100 is 0x200, or
    // 512 ms, which is still within the 1000 ms pause.
    const u32 now = TimeGetMs();
    if (*logged && int(now - *lastMs) < int(kFrustumLogMs))
        return false;
    *logged = true;
    *lastMs = now;
    return true;
}

// The projection and view of the stored camera, on transforms the caller pushed.
void ApplyTransforms(FrameId viewId) {
    FrameSetProjection(viewId, s_view.projFov, kFarPlane, ProjectionMode());
    const Coord3f up = {0, 0, -1};
    GrTransformSetIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, &s_view.projEye, &s_view.projTarget, &up);
}

// Unprojects the eight corners of the view volume and logs the camera if one lies beyond 1000000
// in a coordinate. It reports and changes nothing: the stored projection stays in use.
void CheckFrustum(FrameId viewId) {
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    ApplyTransforms(viewId);
    Coord3f corners[8];
    bool valid = true;
    for (u32 i = 0; i < 8; ++i) {
        // The bits of i choose the corner: bit 0 the x side, bit 1 the y side, bit 2 near or far.
        // For i = 5 that is x = 1, y = -1 on the far plane.
        GrTransformScreenToWorld(&corners[i], (i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) != 0);
        // The test is written as not inside the range, so a NaN, which fails both comparisons,
        // also counts as invalid.
        for (float c : {corners[i].x, corners[i].y, corners[i].z})
            if (!(c >= -kFrustumLimit && c <= kFrustumLimit))
                valid = false;
    }
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    if (valid)
        return;
    if (!LogDue(&s_view.frustumLogged, &s_view.frustumLogMs))
        return;
    LogMsg(LOG_TYPE_ERROR, "Invalid frustum:");
    LogMsg(LOG_TYPE_ERROR, "Fov = %f", double(s_view.projFov));
    LogMsg(LOG_TYPE_ERROR, "Position = %f, %f, %f", double(s_view.projEye.x), double(s_view.projEye.y),
           double(s_view.projEye.z));
    LogMsg(LOG_TYPE_ERROR, "Target = %f, %f, %f", double(s_view.projTarget.x), double(s_view.projTarget.y),
           double(s_view.projTarget.z));
    for (u32 i = 0; i < 8; ++i)
        LogMsg(LOG_TYPE_ERROR, "Point %u: %f, %f, %f", i, double(corners[i].x), double(corners[i].y),
               double(corners[i].z));
}

// ---- children ------------------------------------------------------------------------------------

void ApplyShown(FrameId viewId, u32 code) {
    if (FrameId child = FrameGetChild(viewId, code))
        FrameShow(child, s_view.visibility[code] == 0);
}

// Party tags of every player agent the mission shows them for.
void CreatePartyTags(FrameId viewId) {
    const MissionClientData &record = MissionRecord();
    const u32 world = MissionCliGetWorld();
    if (world < WORLDS && ConstWorldGet(world)->campaign == 1)
        return;
    const u32 type = MissionCliGetMissionType(), flags = MissionCliGetMissionFlags();
    (void)record;
    if (!Outpost() || type == 19 || type == 13 || (flags & (kMissionFlagNoPartyTags | kMissionFlagNoPartyTags2)))
        return;
    TArray<u32> agents;
    AvEnumAgents(Observing() ? 0x100 : 0x2000100, &agents);
    static u32 s_tagAgent;
    for (u32 agent : agents) {
        // The agent id becomes the offset of the child's code, so its size is limited before
        // GmViewMakeCode, which asserts that the offset stays below 0x01000000.
        if (!AvValidate(agent) || agent >= GM_VIEW_CODE_FLOATER)
            continue;
        // The parameter points to this one static for each tag, and its value changes with the
        // next agent, so a tag must take its agent id during creation.
        s_tagAgent = agent;
        FrameCreate(viewId, 0, GmViewMakeCode(GM_VIEW_CODE_PARTY_TAG, agent), AtPartyProc, &s_tagAgent, nullptr);
    }
    agents.Free();
}

void PostGuildTexts() {
    static const struct {
        unsigned index;
        u32 text;
    } kTexts[] = {{2, 32923}, {0, 32921}, {1, 32922}};
    // Posted in the table's order of 2, 0, 1; an index for which GuildCliGetText gives null is
    // left out.
    for (const auto &t : kTexts)
        if (const char16_t *text = GuildCliGetText(t.index))
            CommCliPostText(10, TextEncode(t.text, TEXT_PARAM_LITERAL_1, text, 0));
}

// The name of the first key bound to a key action, as a literal for a coded text.
const char16_t *KeyNameText(u32 keyAction) {
    // Two buffers take turns, so two results can be used in one expression; a third call
    // overwrites the first. The result is empty when no key has the action.
    static char16_t s_name[2][32];
    static unsigned s_next;
    char16_t *name = s_name[s_next++ & 1];
    name[0] = 0;
    const u32 *keys = PrefGetKeyMap();
    for (u32 key = 0; keys && key < PREF_KEYS; ++key)
        if (keys[key] == keyAction) {
            // Keys are shown by their position code until the key names land.
            char16_t digits[8];
            unsigned n = 0;
            u32 v = key;
            // Digits come out lowest first and are turned round below: key 137 is collected as 7,
            // 3, 1 and written as 137. The do loop gives key 0 its one digit.
            do {
                digits[n++] = char16_t(u'0' + v % 10);
                v /= 10;
            } while (v);
            for (unsigned i = 0; i < n; ++i)
                name[i] = digits[n - 1 - i];
            name[n] = 0;
            break;
        }
    return name;
}

void PostHeroLines() {
    const bool explorable = Explorable();
    unsigned index = 0;
    while (const CharCliHero *hero = CharCliHeroEnum(&index)) {
        const u32 agent = hero->agent;
        GmViewHeroWarning(agent);
        // The hero's coded name, the speaker of its lines; text 3 while it has none.
        const std::u16string name = CharCliAgentGetName(agent) ? CharCliAgentGetName(agent) : TextEncodeId(3);
        // In an explorable area a hero is checked for two things: all eight skill slots empty, and
        // no item in equipment slot 0. Each posts its own text, wrapped in text 1643 with the
        // hero's name as speaker.
        if (explorable) {
            bool anySkill = false;
            for (u32 key = 0; key < 8; ++key) {
                u32 skill = 0, copy = 0;
                SkillBarGetSkill(agent, key, &skill, &copy);
                anySkill = anySkill || skill;
            }
            if (!anySkill)
                CommCliPostText(11, TextEncode(1643, TEXT_PARAM_CODED_1, name.c_str(), TEXT_PARAM_CODED_2,
                                               TextEncode(56560, TEXT_PARAM_LITERAL_1, KeyNameText(143), 0), 0));
            if (!CharCliAgentGetEquippedItem(agent, 0))
                CommCliPostText(11, TextEncode(1643, TEXT_PARAM_CODED_1, name.c_str(), TEXT_PARAM_CODED_2,
                                               TextEncode(56561, TEXT_PARAM_LITERAL_1, KeyNameText(139), 0), 0));
        }
        const CharCliHeroData *data = CharCliHeroDataGet(hero->hero);
        if (data && data->values[0] == kHeroKindWarning && (MissionCliGetMissionFlags() & kMissionFlagHighlight))
            CommCliPostText(10, TextEncode(82876, TEXT_PARAM_CODED_1, TextEncodeId(82779), 0));
    }
}

// ---- creation and destruction --------------------------------------------------------------------

void RegisterMessages(FrameId viewId) {
    GmViewRegisterUiMsgs(viewId);
}

// The game frame makes one view at a time (it asserts that none exists).
void OnCreate(FrameId viewId, const void *msgData) {
    // 1: what the map is.
    const u32 mission = MissionCliGetMission();
    const u32 mapKind = mission < MISSIONS ? GmMissionGetMapKind(mission) : 0;
    const MissionClientData &record = MissionRecord();
    FrameSetHideWithUi(viewId, false);
    // The create parameter arrives as a pointer to a pointer and either level may be null; the
    // view then starts with no connect flags, which means no entry cinematic.
    const void *param = msgData ? *static_cast<void *const *>(msgData) : nullptr;
    const u32 connectFlags = param ? *static_cast<const u32 *>(param) : 0;
    // 2
    GmViewReset();
    // The reset replaces the whole state but carries over the old frame, so the new frame is
    // stored after it. The camera is read here too, since the reset has just set its mode and
    // agent.
    s_view.frame = viewId;
    s_view.housekeeping = true;
    GmCamGetView(&s_view.cameraEye, &s_view.cameraTarget, &s_view.cameraFov);
    // 3
    ASSERT(!FrameGetChild(viewId, CONTROL_PARTY_MAIN));
    // 4, 5
    CreatePartyTags(viewId);
    GmViewCreateHud(viewId);
    // 6
    GmViewDialogReopen(viewId);
    // 7
    FrameApplyForm(viewId, u"GmView");
    const GmViewCustomization &custom = *GmViewGetCustomization(Observing());
    for (unsigned i = 0; i < custom.codeCount; ++i)
        GmViewApplyCustomization(viewId, i);
    // 8
    if (PrefGetFlag(PREF_FLAG_ENABLE_GAMEPAD)) {
        FrameSetGamepadFlags(viewId, FRAME_GAMEPAD_INPUT, 0);
        FrameGamepadBringToFront(viewId);
    }
    // 9
    GmViewRegisterKeys(viewId);
    RegisterMessages(viewId);
    FrameSetMouseFlags(viewId, 47, 0);
    // 10
    SetFlag(GM_VIEW_FLAG_NO_MAP_LABEL, record.mapType == kMapKindNoLabel || record.ordinal1 != 0);
    // With an entry cinematic the HUD is hidden at once, and the match window and map label are
    // left to OnCinematicEnd. Without one the match window comes up here and the label further
    // down.
    if (connectFlags & 1) {
        s_view.flags |= GM_VIEW_FLAG_ENTRY_CINEMATIC | GM_VIEW_FLAG_HUD_HIDDEN_FOR_ENTRY;
        GmViewSetShownRange(viewId, GM_SHOW_CINEMATIC, FALSE);
    } else {
        s_view.flags &= ~GM_VIEW_FLAG_HUD_HIDDEN_FOR_ENTRY;
        if (!(s_view.flags & GM_VIEW_FLAG_MATCH_SHOWN)) {
            GmMatchShow(viewId);
            s_view.flags |= GM_VIEW_FLAG_MATCH_SHOWN;
        }
    }
    // 11
    SetFlag(GM_VIEW_FLAG_NAMEPLATES_OTHER, PrefGetFlag(kPrefNameplatesOther) != 0);
    SetFlag(GM_VIEW_FLAG_NAMEPLATES_TARGETS, PrefGetFlag(kPrefNameplatesTargets) != 0);
    UpdateNameTagMask();
    // 12
    const u32 cinematicStyles = (s_view.flags & GM_VIEW_FLAG_ENTRY_CINEMATIC) ? 0x1080 : 0x80;
    if (FrameId effects = FrameCreate(viewId, cinematicStyles, GM_VIEW_CHILD_CINEMATIC, GmCinematicEffectsProc,
                                      nullptr, nullptr))
        FrameSetLayer(effects, 5);
    if (!(s_view.flags & (GM_VIEW_FLAG_HUD_HIDDEN_FOR_ENTRY | GM_VIEW_FLAG_NO_MAP_LABEL)))
        GmLabelShowMap(viewId);
    // 13, 14
    if (Outpost())
        PostGuildTexts();
    PostHeroLines();
    // 15
    if (record.mapType != kNoHelpGuideMapKind && mission < MISSIONS)
        GmHelpGuideGetMissionEntry(mission, mapKind);
}

void OnDestroy(FrameId viewId) {
    // The sound is detached, so it plays on after the view is gone. The archive and file are
    // tested first, which lets a client without that file leave in silence.
    if (!Observing() && FileHasDefaultArchive() && FileExists(nullptr, kSoundLeave, 0)) {
        char16_t path[3];
        FileMakeArchivePath(kSoundLeave, path);
        if (HSound sound = SndPlay(path, kSoundLeaveFlags))
            SndDetach(sound);
    }
    GmWalkShutdown();
    GmCamReset();
    AtShutdown();
    if (s_view.agentsHidden)
        AvShowAll();
    s_view.agentsHidden = false;
    FrameClearCursor(viewId);
    UiGameSuspendMsg suspend = {0, 0};
    FrameBroadcastMsg(UI_MSG_GAME_SUSPEND, &suspend, nullptr);
    s_view.viewWidth = s_view.viewHeight = 0;
    // From here GmViewGetFlags gives 0, GmViewGetWorldMapState reports a missing map and
    // GmViewPickAgentAt finds no agent.
    s_view.frame = 0;
    s_view.housekeeping = false;
}

void OnSize(FrameId viewId, const FrameMsgSize *size) {
    const float width = size->clientSize.x, height = size->clientSize.y;
    // Centres the summary and sets its bottom 95 above the view's lower edge, or 195 during the
    // entry cinematic. In a view of 1000 by 800 it may be 400 wide; measured at 300 by 100 it goes
    // to x = 350, y = 705 - 100 = 605.
    if (FrameId summary = FrameGetChild(viewId, GM_VIEW_CHILD_SCORE_SUMMARY)) {
        const Coord2f limit = {0.4f * width, height};
        Coord2f dims;
        FrameMeasure(&dims, summary, &limit);
        const float top = height - ((s_view.flags & GM_VIEW_FLAG_ENTRY_CINEMATIC) ? 195.0f : 95.0f);
        const Coord2f pos = {(width - dims.x) / 2, top - dims.y};
        FrameSetRect(summary, &pos, &dims);
    }
    const char16_t *form =
        GrDeviceGetMode(nullptr) == GR_MODE_WINDOWED ? u"GmView-Windowed" : u"GmView-FullScreen";
    // Applying a form lays the children out again: only when the display mode changed.
    if (form != s_view.appliedForm) {
        // The form is noted before it is applied, so a size message caused by applying it does not
        // apply it again. Names are compared by address, so appliedForm must hold one of the two
        // pointers chosen above.
        s_view.appliedForm = form;
        FrameApplyForm(viewId, form);
    }
    s_view.viewWidth = width;
    s_view.viewHeight = height;
}

void OnTimer(FrameId viewId, u32 code) {
    if (code == GM_VIEW_TIMER_ERROR) {
        const FrameId error = FrameGetChild(viewId, GM_VIEW_CHILD_ERROR);
        ASSERT(error && "error");
        FrameFade(error, 1, 0, kErrorFade, FRAME_FADE_DESTROY);
    } else if (code == GM_VIEW_TIMER_WORLD_MAP) {
        // The fade-in is over. The HUD is hidden now rather than when the map was opened, so it
        // stays visible behind the half-transparent map. GmViewWorldMapShow kills this timer when
        // it closes the map, which is why the child can be asserted.
        const FrameId worldMapFrameId = FrameGetChild(viewId, GM_VIEW_CHILD_WORLD_MAP);
        ASSERT(worldMapFrameId);
        s_view.worldMapState = GM_WORLD_MAP_OPEN;
        s_view.flags |= GM_VIEW_FLAG_WORLD_MAP_OPEN;
        GmViewSetShownRange(viewId, GM_SHOW_WORLD_MAP, FALSE);
    }
}

// ---- per frame -----------------------------------------------------------------------------------

void OnRenderTick(FrameId viewId, FrameMsgRenderTick *tick) {
    if (s_view.housekeeping)
        UiRootRunHousekeeping(tick);
    // GmCamUpdate gets copies, so the new camera can be compared with the stored one and the
    // frustum check is skipped while the camera rests. Until a projection has been accepted, the
    // attempt is repeated on each tick.
    Coord3f eye = s_view.cameraEye, target = s_view.cameraTarget;
    float fov = s_view.cameraFov;
    GmCamUpdate(tick->smoothed, &eye, &target, &fov);
    const bool changed = memcmp(&eye, &s_view.cameraEye, sizeof(eye)) || memcmp(&target, &s_view.cameraTarget, sizeof(target)) ||
                         fov != s_view.cameraFov;
    s_view.cameraEye = eye;
    s_view.cameraTarget = target;
    s_view.cameraFov = fov;
    if (changed || !s_view.projectionSet)
        GmViewSetProjection(viewId, &eye, &target, fov);
    // The ray uses the accepted projection, not the camera just read, so a refused field of view
    // leaves drawing and agent views on the same eye and target.
    if (AvIsInitialized())
        AvSetViewRay(&s_view.projEye, &s_view.projTarget);
    AtAvoidUpdate();
    GmPersonUpdate(tick->smoothed);
    if (tick->param)
        tick->param->word[0] = RandomGetUnsigned();
}

void OnUpdateTick(const FrameMsgUpdateTick *tick) {
    const float seconds = tick->smoothed;
    if (!Observing())
        GmWalkUpdate(seconds);
    if (AvIsInitialized())
        AvUpdate(seconds);
    MissionCliProgressAdvance(seconds);
    GmViewQuestClickDecay(seconds);
}

void SetCursorKind(FrameId viewId, u32 art) {
    if (art == s_view.lastCursorKind)
        return;
    // The kind is stored before the file is looked for, so missing art is searched for once and
    // not on each pick.
    s_view.lastCursorKind = art;
    // Without its art file there is no cursor of the kind, not the last one.
    if (!art || !FileHasDefaultArchive() || !FileExists(nullptr, art, 0)) {
        FrameClearCursor(viewId);
        return;
    }
    char16_t path[3];
    FileMakeArchivePath(art, path);
    FrameSetCursorArt(viewId, path);
}

void Pick(FrameId viewId) {
    if (!(s_view.flags & GM_VIEW_FLAG_MOUSE_VALID) || !AvIsInitialized() || !s_view.projectionSet)
        return;
    const u32 agent = GmViewPickAgentAt(HoverMask(), s_view.mousePos[0], s_view.mousePos[1]);
    // The highlight waits for a real mouse move with no button held. The moved flag stays set
    // while a button is down, so the highlight catches up on the first pick after release. The
    // cursor below is updated either way.
    if ((s_view.flags & GM_VIEW_FLAG_MOUSE_MOVED) && !(s_view.flags & GM_VIEW_FLAG_TABARD_PREVIEW) &&
        !FrameIsButtonDown(0) && !FrameIsButtonDown(1) && !FrameIsButtonDown(2)) {
        AvSetHighlight(agent);
        s_view.flags &= ~GM_VIEW_FLAG_MOUSE_MOVED;
    }
    u32 art = 0;
    if (agent)
        art = AvGetKind(agent) == AV_KIND_CHAR && AvGetAllegiance(agent) == 3 ? kCursorFoe : kCursorAlly;
    SetCursorKind(viewId, art);
}

// FRAME_MSG_RENDER: the world within the view's clip rect.
void OnRenderScene(FrameId viewId, float elapsed) {
    const FrameId worldMap = FrameGetChild(viewId, GM_VIEW_CHILD_WORLD_MAP);
    // The world is not drawn while the open map covers it. An open map child hidden through its
    // visibility bits does not count as covering.
    const bool mapCovers = GmViewIsWorldMapOpen() && worldMap && s_view.visibility[GM_VIEW_CHILD_WORLD_MAP] == 0;
    if (mapCovers || (s_view.flags & GM_VIEW_FLAG_ENTRY_CINEMATIC) || !s_view.projectionSet)
        return;
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    ApplyTransforms(viewId);
    // The view point is the screen centre on the near plane. The model view holds for the agent
    // views and the map background and is popped before the map scene.
    Coord3f viewPoint, viewDirection;
    GrTransformScreenToWorld(&viewPoint, 0, 0, FALSE);
    GrTransformScreenToDirection(&viewDirection, 0, 0);
    ModelViewPush();
    ModelViewSet(viewPoint.x, viewPoint.y, viewPoint.z, viewDirection.x, viewDirection.y, viewDirection.z);
    TArray<HGrModel> models;
    u32 first = 0, count = 0;
    if (AvIsInitialized())
        AvRender(elapsed, &models, &first, &count);
    // Counted before MapRenderScene and PostProcRenderScene get the list, since both receive it by
    // pointer and may lengthen it. The closing loop below must release just these first entries.
    const u32 agentModels = models.Count();
    if (agentModels)
        GrModelsSetView(agentModels, models.Ptr());
    int clear = 1;
    u32 clearColor = 0;
    const float time = TimeGetMs() / 1000.0f;
    if (MapIsCreated())
        MapRenderBackground(time, 0, nullptr);
    ModelViewPop();
    if (MapIsCreated())
        MapRenderScene(time, &models, nullptr, &clear, &clearColor);
    PostProcRenderScene(&models, nullptr, clear, &clearColor);
    SetFlag(GM_VIEW_FLAG_POSTPROC_RESULT, models.Count() != 0);
    // The agent views hand over one reference of each of their models; the map keeps its own.
    for (u32 i = 0; i < agentModels; ++i)
        HandleClose(models[i]);
    models.Free();
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
}

// ---- UI messages the view itself answers -----------------------------------------------------------

void SetBubblesReceived(FrameId viewId, bool on) {
    if (on)
        FrameRegisterMsg(viewId, UI_MSG_AGENT_SPEECH_BUBBLE);
    else
        FrameUnregisterMsg(viewId, UI_MSG_AGENT_SPEECH_BUBBLE);
}

void OnCinematicStart(FrameId viewId) {
    // The entry cinematic flag moves the score summary up by 100 in OnSize, so clearing it needs a
    // new layout. It also kept OnRenderScene from drawing the world, which can start now.
    if (s_view.flags & GM_VIEW_FLAG_ENTRY_CINEMATIC) {
        s_view.flags &= ~GM_VIEW_FLAG_ENTRY_CINEMATIC;
        FrameInvalidateLayout(viewId);
    }
    GmCamSetMode(CAM_MODE_CINEMATIC, TRUE);
    SetBubblesReceived(viewId, false);
    GmWalkAutorunOff();
    GmViewSetShownRange(viewId, GM_SHOW_CINEMATIC, FALSE);
    // agentsHidden keeps hide and show calls paired: if GmViewReset has already hidden the agents,
    // they are not hidden a second time, and OnCinematicEnd shows them once.
    if (!s_view.agentsHidden)
        AvHideAll();
    s_view.agentsHidden = true;
    GmLabelClearAll();
}

// Reverses the hiding done by OnCinematicStart and makes up for what OnCreate put off: the match
// window if it was not shown yet, and the map label unless the map forbids one. Windows hidden for
// another reason stay hidden, because just the cinematic bit is cleared.
void OnCinematicEnd(FrameId viewId) {
    GmCamSetMode(CAM_MODE_CINEMATIC, FALSE);
    SetBubblesReceived(viewId, true);
    GmViewSetShownRange(viewId, GM_SHOW_CINEMATIC, TRUE);
    if (!(s_view.flags & GM_VIEW_FLAG_MATCH_SHOWN)) {
        GmMatchShow(viewId);
        s_view.flags |= GM_VIEW_FLAG_MATCH_SHOWN;
    }
    if (s_view.agentsHidden)
        AvShowAll();
    s_view.agentsHidden = false;
    if (s_view.flags & GM_VIEW_FLAG_HUD_HIDDEN_FOR_ENTRY) {
        s_view.flags &= ~GM_VIEW_FLAG_HUD_HIDDEN_FOR_ENTRY;
        if (!(s_view.flags & GM_VIEW_FLAG_NO_MAP_LABEL))
            GmLabelShowMap(viewId);
    }
}

}  // namespace

// ---- the procedure -------------------------------------------------------------------------------

int GmViewProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId viewId = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE:
        if (auto *base = static_cast<FrameMsgGetBase *>(msgData); base && base->styles)
            *base->styles |= FRAME_STYLE_CLIP_CHILDREN;
        break;
    case FRAME_MSG_CREATE:
        OnCreate(viewId, msgData);
        break;
    case FRAME_MSG_DESTROY:
        OnDestroy(viewId);
        break;
    case FRAME_MSG_GAMEPAD_INPUT:
        if (const auto *pad = static_cast<const FrameMsgGamepadInput *>(msgData)) {
            GmWalkSetStick(&pad->axes[0]);
            GmCamSetTurnRate(&pad->axes[2]);
        }
        break;
    case FRAME_MSG_KEY_DOWN:
        return GmViewOnKeyDown(hdr, msgData, result);
    case FRAME_MSG_KEY_UP:
        return GmViewOnKeyUp(hdr, msgData, result);
    case FRAME_MSG_MOUSE_BUTTON:
        return GmViewOnMouseButton(hdr, msgData, result);
    case FRAME_MSG_DROP:
        return GmViewOnDrop(hdr, msgData, result);
    case FRAME_MSG_DRAG_OVER:
        return GmViewOnDragOver(hdr, msgData, result);
    case FRAME_MSG_MOUSE_MOVE:
        if (const auto *mouse = static_cast<const FrameMsgMouse *>(msgData))
            GmViewOnMouseMove(mouse);
        break;
    case FRAME_MSG_MOUSE_DELTA:
        if (const auto *mouse = static_cast<const FrameMsgMouse *>(msgData)) {
            const float delta[2] = {mouse->x, mouse->y};
            GmCamTurn(mouse->buttons, delta);
        }
        break;
    case FRAME_MSG_MOUSE_TRACK:
        return GmViewOnMouseTrack(hdr, msgData, result);
    case FRAME_MSG_MOUSE_WHEEL:
        if (const auto *mouse = static_cast<const FrameMsgMouse *>(msgData);
            mouse && !GmViewIsWorldMapOpen() && !Cinematic()) {
            // The wheel delta comes in the button field, 120 to a notch: 240 gives 2 steps, -120
            // gives -1 and 60 is cut to 0. While the world map is open or a cinematic runs, the
            // camera is not zoomed.
            const int steps = int(mouse->button) / 120;
            if (s_zoomForTest)
                s_zoomForTest(steps);
            else
                GmCamZoom(steps);
        }
        break;
    case FRAME_MSG_NOTIFY:
        return GmViewOnNotify(hdr, msgData, result);
    case FRAME_MSG_RENDER:
        if (msgData)
            OnRenderScene(viewId, static_cast<const FrameMsgRender *>(msgData)->elapsed);
        return 0;
    case FRAME_MSG_SIZE:
        if (msgData)
            OnSize(viewId, static_cast<const FrameMsgSize *>(msgData));
        break;
    case FRAME_MSG_TIMER:
        if (msgData)
            OnTimer(viewId, static_cast<const FrameMsgTimer *>(msgData)->code);
        return 1;
    case FRAME_MSG_RENDER_TICK:
        if (msgData)
            OnRenderTick(viewId, static_cast<FrameMsgRenderTick *>(msgData));
        break;
    case FRAME_MSG_UPDATE_TICK:
        if (msgData)
            OnUpdateTick(static_cast<const FrameMsgUpdateTick *>(msgData));
        break;
    case FRAME_MSG_KEY_REMAP_CHANGED:
        return GmViewOnKeyRemapChanged(hdr, msgData, result);
    case FRAME_MSG_RENDER_DONE:
        GmViewOnRender(viewId, msgData ? *static_cast<const float *>(msgData) : 0.0f);
        break;
    default:
        if (hdr->msgId >= FRAME_MSG_EX)
            return GmViewOnUiMsg(hdr, msgData, result);
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

void GmViewOnCinematicStart(FrameId viewId) {
    OnCinematicStart(viewId);
}

void GmViewOnCinematicEnd(FrameId viewId) {
    OnCinematicEnd(viewId);
}

// ---- state and visibility ------------------------------------------------------------------------

void GmViewReset() {
    const FrameId frame = s_view.frame;
    s_view = View{};
    s_view.frame = frame;
    // Backdating by 15 s makes the last prompt look that old at the start. The unsigned
    // subtraction may wrap when the clock is below 15000, and a later unsigned difference still
    // comes out right.
    s_view.lastPromptTime = TimeGetMs() - kPromptBackMs;
    AvSetAutoTargetFacing(PrefGetFlag(kPrefAutoTargetCombat) != 0);
    AvSetAutoTargetNearest(PrefGetFlag(kPrefAutoTargetNonCombat) != 0);
    AvSetFloatTextStyle(PrefGetFlag(kPrefFloaterSkillText));
    UpdatePickMask();
    if (!FrameIsUiShown()) {
        // The UI is already hidden at this point, so the agents are hidden with it, and the flag
        // makes OnCinematicEnd or OnDestroy show them again.
        AvHideAll();
        s_view.agentsHidden = true;
    }
    AtInitialize();
    const bool observing = Observing();
    if (!observing)
        GmWalkSetPlayer(MissionCliGetPlayerId());
    // The camera is reset before it is given the agent: a reset forgets the agent, and an agent
    // whose view existed before the game view is announced no more.
    GmCamReset();
    const bool overview = PrefGetFlag(kPrefObserveOverview) != 0;
    if (observing)
        GmCamSetMode(overview ? CAM_MODE_OBSERVE_OVERVIEW : CAM_MODE_OBSERVE, TRUE);
    if (Outpost())
        GmCamSetMode(CAM_MODE_OUTPOST, TRUE);
    GmCamSetAgent(AvGetControlledAgent());
    GmCamSetInvertY(PrefGetFlag(kPrefMouseInvertVertical) != 0);
    GmCtlSkListContextReset();
    GmWalkReset();
    GmWalkSetDoubleTap(PrefGetFlag(kPrefWalkDoubleTap) != 0);
    SetFlag(GM_VIEW_FLAG_NO_MOUSE_WALK, !PrefGetFlag(kPrefMouseWalk));
    SetFlag(GM_VIEW_FLAG_NO_MOUSE_ACTION, !PrefGetFlag(kPrefMouseAction));
    SetFlag(GM_VIEW_FLAG_POSTPROC_BACKGROUND, Explorable() && (MissionCliGetMissionFlags() & kMissionFlagPostProc));
}

u32 GmViewMakeCode(u32 rangeBegin, u32 id) {
    const u32 code = rangeBegin + id;
    // The first comparison catches a sum that wraps round, the second an id of 0x01000000 or more,
    // which would run past the range's span.
    ASSERT(code >= rangeBegin && code < rangeBegin + 0x01000000);
    return code;
}

void GmViewSetShown(FrameId viewId, u32 controlCode, BOOL show, unsigned showType) {
    ASSERT(controlCode < CONTROL_DIRECTLY_MAPPED_TERM);
    ASSERT(showType < SHOW_TYPES);
    // Each show type owns one bit, set while that type wants the window hidden. If type 1 hides
    // and then type 0, the byte goes 0, 2, 3; showing type 1 again leaves 1, and the window
    // remains hidden until type 0 shows it too.
    const u8 bit = u8(1u << showType);
    s_view.visibility[controlCode] = show ? u8(s_view.visibility[controlCode] & ~bit) : u8(s_view.visibility[controlCode] | bit);
    ApplyShown(viewId, controlCode);
}

void GmViewSetShownRange(FrameId viewId, unsigned showType, BOOL show) {
    ASSERT(showType < SHOW_TYPES);
    // The world map leaves codes 10, 132 and 133 as they are; the other types cover 10 to 133.
    const u32 first = showType == GM_SHOW_WORLD_MAP ? 11 : 10, last = showType == GM_SHOW_WORLD_MAP ? 131 : 133;
    for (u32 code = first; code <= last; ++code)
        GmViewSetShown(viewId, code, show, showType);
    if (!Observing())
        return;
    // The extra party windows follow the party-hidden bit.
    const bool partyShown = show && !(s_view.partyHidden & 1);
    // Several children can carry the code CONTROL_PARTY_SPAWNED, and GmViewSetShown reaches one
    // child per code, so the siblings are walked instead.
    for (FrameId child = FrameGetRelative(viewId, FRAME_REL_FIRST_SIBLING, 0); child;
         child = FrameGetRelative(viewId, FRAME_REL_NEXT_SIBLING, child))
        if (FrameGetChildId(child) == CONTROL_PARTY_SPAWNED)
            FrameShow(child, partyShown);
}

u8 GmViewGetVisibility(u32 code) {
    ASSERT(code < CONTROL_DIRECTLY_MAPPED_TERM);
    return s_view.visibility[code];
}

void GmViewGetDims(float out[2]) {
    out[0] = s_view.viewWidth;
    out[1] = s_view.viewHeight;
}

u32 GmViewGetFlags() {
    return s_view.frame ? s_view.flags : 0;
}

FrameId GmViewGetFrame() {
    return s_view.frame;
}

// ---- projection and rendering ----------------------------------------------------------------------

void GmViewSetProjection(FrameId viewId, const Coord3f *eye, const Coord3f *target, float fov) {
    // The field of view comes from a preference and cinematic scripts: a bad one keeps the last.
    if (!(fov > 0) || !std::isfinite(fov)) {
        // The condition is written as not greater than 0 so that NaN is refused along with zero
        // and negative values; isfinite adds infinity. projectionSet is left alone, so before the
        // first accepted projection no world is drawn and no agent picked.
        if (LogDue(&s_view.fovLogged, &s_view.fovLogMs))
            LogMsg(LOG_TYPE_ERROR, "GmView: field of view %f refused; the last projection stays", double(fov));
        return;
    }
    s_view.projectionSet = true;
    s_view.projEye = *eye;
    s_view.projTarget = *target;
    s_view.projFov = fov;
    CheckFrustum(viewId);
}

BOOL GmViewGetProjection(Coord3f *eye, Coord3f *target, float *fov) {
    *eye = s_view.projEye;
    *target = s_view.projTarget;
    *fov = s_view.projFov;
    // The outputs are written even when this gives false, and then hold the values of a fresh
    // state, so check the result first.
    return s_view.projectionSet;
}

void GmViewOnRender(FrameId viewId, float elapsed) {
    ++s_view.renderCount;
    ModelFrameUpdate(elapsed);
    if (MapIsCreated() && s_view.projectionSet) {
        const Coord3f up = {0, 0, -1};
        Coord3f direction;
        MapUpdate(elapsed, &s_view.projEye, &s_view.projTarget, &up, &direction);
    }
    if (Cinematic()) {
        SetCursorKind(viewId, 0);
        return;
    }
    // Picking runs on every fourth render, 4, 8, 12 and so on, so the cursor and highlight may lag
    // the mouse by a few frames.
    if (s_view.renderCount % 4 == 0)
        Pick(viewId);
}

void GmViewUpdateTradeButton(FrameId viewId) {
    // A manual target wins over the automatic one. The button needs a target that is another
    // player, not of allegiance 3, with no trade running; the result sets the game bit alone, so
    // other reasons can still hide the button.
    const u32 manual = AvGetManualTarget();
    const u32 target = manual ? manual : AvGetAutoTarget();
    const bool tradeable = target && target != AvGetControlledAgent() && AvGetPlayerId(target) &&
                           AvGetAllegiance(target) != 3 && !TradeRunning();
    GmViewSetShown(viewId, GM_VIEW_CHILD_TRADE, tradeable, GM_SHOW_GAME);
}

// ---- world map overlay -----------------------------------------------------------------------------

u32 GmViewGetWorldMapState() {
    if (!s_view.frame)
        return GM_WORLD_MAP_MISSING;
    const FrameId child = FrameGetChild(s_view.frame, GM_VIEW_CHILD_WORLD_MAP);
    // worldMapState is not reset when the child goes away, so the child is asked first: none, or
    // one being destroyed, counts as missing.
    return child && !FrameIsDestroying(child) ? s_view.worldMapState : u32(GM_WORLD_MAP_MISSING);
}

BOOL GmViewIsWorldMapOpen() {
    return GmViewGetWorldMapState() == GM_WORLD_MAP_OPEN;
}

void GmViewWorldMapShow(FrameId viewId, BOOL show) {
    FrameId child = FrameGetChild(viewId, GM_VIEW_CHILD_WORLD_MAP);
    if (child && FrameIsDestroying(child))
        child = 0;
    if (show) {
        if (!child) {
            const u32 world = MissionCliGetWorld();
            void *record = world < WORLDS ? const_cast<WorldConst *>(ConstWorldGet(world)) : nullptr;
            child = FrameCreate(viewId, 0xA0, GM_VIEW_CHILD_WORLD_MAP, GmMapWorldProc, record, nullptr);
            if (!child)
                return;
            FrameSetOpacity(child, 0);
        }
        // A map that is still fading out is taken up again from its present opacity. A new child
        // is set to opacity 0 above so that the same call fades it in fully.
        s_view.worldMapState = GM_WORLD_MAP_OPENING;
        FrameFade(child, FrameGetOpacity(child), 1, kFade, FRAME_FADE_FROM_SOURCE);
        FrameSendMsg(child, kGmViewMsgWorldMapInput, reinterpret_cast<void *>(uintptr_t(1)), nullptr);
        FrameSetTimer(viewId, GM_VIEW_TIMER_WORLD_MAP, kFade);
        return;
    }
    if (!child)
        return;
    // Without this, a map closed during its fade-in would be marked open by OnTimer and hide the
    // HUD while the map goes away.
    FrameKillTimer(viewId, GM_VIEW_TIMER_WORLD_MAP);
    if (s_view.worldMapState == GM_WORLD_MAP_OPEN) {
        s_view.flags &= ~GM_VIEW_FLAG_WORLD_MAP_OPEN;
        GmViewSetShownRange(viewId, GM_SHOW_WORLD_MAP, TRUE);
    }
    s_view.worldMapState = GM_WORLD_MAP_CLOSING;
    FrameFade(child, FrameGetOpacity(child), 0, kFade, FRAME_FADE_FROM_SOURCE | FRAME_FADE_DESTROY);
    FrameSendMsg(child, kGmViewMsgWorldMapInput, nullptr, nullptr);
}

void GmViewWorldMapToggle(FrameId viewId) {
    const u32 state = GmViewGetWorldMapState();
    // An opening map counts as shown, so a second toggle during the fade-in closes it; one during
    // the fade-out opens it again.
    GmViewWorldMapShow(viewId, state == GM_WORLD_MAP_MISSING || state == GM_WORLD_MAP_CLOSING);
}

// ---- the mouse's position and picking ----------------------------------------------------------------

void GmViewOnMouseMove(const FrameMsgMouse *mouse) {
    if (mouse->x != s_view.mousePos[0] || mouse->y != s_view.mousePos[1])
        s_view.flags |= GM_VIEW_FLAG_MOUSE_MOVED;
    s_view.mousePos[0] = mouse->x;
    s_view.mousePos[1] = mouse->y;
    // The position is stored even when it is outside the view or not finite; Pick relies on this
    // flag before it uses the coordinates.
    SetFlag(GM_VIEW_FLAG_MOUSE_VALID, mouse->inside && std::isfinite(mouse->x) && std::isfinite(mouse->y));
    s_view.flags &= ~GM_VIEW_FLAG_DRAG_OVER;
    if (!Observing())
        GmViewWalkMouseMove(s_view.mousePos);
}

u32 GmViewPickAgentAt(u32 mask, float x, float y) {
    if (!s_view.frame || !AvIsInitialized() || !s_view.projectionSet)
        return 0;
    // The same stored camera as in OnRenderScene is pushed for the pick, so the agent found
    // matches what is drawn at that point.
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    ApplyTransforms(s_view.frame);
    const u32 agent = AvPickAgent(mask, x, y);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    return agent;
}

// Takes the point on the near and far planes and normalises the line between them. A near point at
// the origin and a far point at (0, 30, 40) are 50 apart and give the direction (0, 0.6, 0.8). On
// FALSE neither output is written.
BOOL GmViewScreenRay(const float point[2], Coord3f *origin, Coord3f *direction) {
    if (!s_view.frame || !s_view.projectionSet || !std::isfinite(point[0]) || !std::isfinite(point[1]))
        return FALSE;
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    ApplyTransforms(s_view.frame);
    Coord3f nearPoint, farPoint;
    GrTransformScreenToWorld(&nearPoint, point[0], point[1], FALSE);
    GrTransformScreenToWorld(&farPoint, point[0], point[1], TRUE);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    const Coord3f d = {farPoint.x - nearPoint.x, farPoint.y - nearPoint.y, farPoint.z - nearPoint.z};
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (!(length > 0) || !std::isfinite(length))
        return FALSE;
    *origin = nearPoint;
    *direction = {d.x / length, d.y / length, d.z / length};
    return TRUE;
}

// ---- shared with the view's other units ---------------------------------------------------------------

GmViewState &GmViewGetState() {
    // The reference stays good across GmViewReset, which assigns into the same object; values read
    // through it earlier do not.
    return s_view;
}

void GmViewSetFlag(u32 flag, bool on) {
    SetFlag(flag, on);
}

void GmViewUpdateNameTagMask() {
    UpdateNameTagMask();
}

void GmViewUpdatePickMask() {
    UpdatePickMask();
}

// ---- tests -------------------------------------------------------------------------------------------

u32 GmViewGetRenderCountForTest() {
    // GmViewReset sets the count back to 0 with the rest of the state.
    return s_view.renderCount;
}

void GmViewSetZoomForTest(void (*zoom)(int steps)) {
    // Null gives the wheel back to GmCamZoom. The hook lies outside s_view, so a reset does not
    // clear it.
    s_zoomForTest = zoom;
}
