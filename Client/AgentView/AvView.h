// The agent views' manager: one view per agent id, their per-frame update and render, picking,
// target cycling, hiding and showing, the controlled agent and camera marker, and the queries the
// game view, the interface and the tools make. Views exist between AvInitialize (a map entered)
// and AvShutdown (the map left).
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Client/AgentView/AvUiMsg.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Map/Path/PathData.h"

class AvAgent;

// View kinds, ORed into kind masks.
enum : u32 {
    AV_KIND_CHAR   = 219,
    AV_KIND_GADGET = 512,
    AV_KIND_ITEM   = 1024,
};

// View flags. Bits 0x8000 and above belong to the derived views.
enum : u32 {
    AV_FLAG_NO_GROUND       = 0x1,     // the last ground query failed
    AV_FLAG_DRAWN           = 0x2,     // the view has added its models to a frame
    AV_FLAG_TRANSLUCENT     = 0x4,     // maximum opacity below 255
    AV_FLAG_UNDER_CURSOR    = 0x8,     // hover candidate under the mouse ray
    AV_FLAG_HIGHLIGHT       = 0x10,
    AV_FLAG_NEAR            = 0x20,    // within 1500 units of the focus point
    AV_FLAG_ALIGN_TO_GROUND = 0x40,
    AV_FLAG_TARGET          = 0x80,
    AV_FLAG_AUTO_TARGET     = 0x100,
    AV_FLAG_HIDDEN          = 0x200,
    AV_FLAG_LABEL_ALWAYS    = 0x400,
    AV_FLAG_NO_NEAR_LABEL   = 0x800,
    AV_FLAG_LABEL_NEAR      = 0x1000,
    AV_FLAG_TURN_POSITIVE   = 0x2000,
    AV_FLAG_TURN_NEGATIVE   = 0x4000,
};

// Manager flags (AvManagerGetFlags).
enum : u32 {
    AV_MANAGER_CINEMATIC = 0x1,
    AV_MANAGER_OVERVIEW  = 0x4,  // the camera is not on the player's own character
};

// ---- lifecycle ----------------------------------------------------------------------------------
// Entering a map: the manager and every component in their order.
void AvInitialize();
// Leaving it: every agent of the simulation, every component, then every view.
void AvShutdown();
BOOL AvIsInitialized();
// Per frame; 0 does nothing, not even the agent simulation.
void AvUpdate(float elapsedSeconds);
// Appends every agent-related model of the frame to models; firstIndex and count say where the
// views' own models are.
void AvRender(float elapsedSeconds, TArray<HGrModel> *models, u32 *firstIndex, u32 *count);
void AvLogSaved();

// ---- view classes -------------------------------------------------------------------------------
// Makes the view of a new agent of a definition; the manager adds it and removes it when the
// simulation destroys the agent. A null answer makes no view.
typedef AvAgent *(*AvViewCreateFunc)(u32 agentId, u32 agentClass);
// Registers the agent definition (below AGENT_MAX_DEF_COUNT) with the simulation for this class;
// the simulation keeps its definitions per context, so call it with the context current.
void AvRegisterViewClass(u32 agentDef, AvViewCreateFunc create);

// The test view: a cylinder carrying one model, for the scene runner and tests only. Agents of
// AV_TEST_VIEW_DEF get one once AvTestViewRegister ran. The agent class names the view's kind
// (AV_KIND_CHAR, AV_KIND_GADGET or AV_KIND_ITEM; any other class gives AV_KIND_GADGET). The
// model's bounding cylinder 1 gives radius and height; where it has none, the description's.
constexpr u32 AV_TEST_VIEW_DEF = 8;
struct AvTestViewDesc {
    const char16_t *modelFile;  // null: no model
    float radius;
    float height;
};
void AvTestViewRegister(const AvTestViewDesc *desc);

// ---- lookups and queries ------------------------------------------------------------------------
// Nonzero when the agent has a view and is valid in the simulation, or without a view when the
// character client reported its character data (a known level).
BOOL AvValidate(u32 agentId);
// 0 without a view.
u32 AvGetKind(u32 agentId);
BOOL AvMatchesKind(u32 agentId, u32 kindMask);
// Without a view these log a line and answer zeros.
Coord3f *AvGetPosition(Coord3f *out, u32 agentId);
float *AvGetDirection(float out[2], u32 agentId);
float AvGetHeight(u32 agentId);
Coord3f *AvGetVelocity(Coord3f *out, u32 agentId);
// Appends, in agent-id order, every view passing the kind mask.
void AvEnumAgents(u32 kindMask, TArray<u32> *out);
// Appends the views passing the kind mask whose circle meets the rectangle {x0, y0, x1, y1}, once
// each.
void AvEnumAgentsInRect(const float bounds[4], u32 kindMask, TArray<u32> *out);
// The agent under a screen point (-1..1 on both axes), 0 when none.
u32 AvPickAgent(u32 kindMask, float screenX, float screenY);

// What a dump reads of one view; valid during the callback only.
struct AvViewInfo {
    u32 agentId;
    u32 kind;
    u32 flags;          // AV_FLAG_*
    Coord3f position;
    float direction[2];
    float radius;
    float height;
    u32 opacity;        // 0..255 as last applied
    u32 maxOpacity;
    u32 modelCount;     // the view's models in the last frame collected
    const HGrModel *models;
    // A character view's queued action codes, oldest first, and its health bar as the character
    // data has it (1 for other views).
    u32 actionCount;
    const u32 *actions;
    // The actions waiting, those sidelined on a trigger included, and the animation-state word.
    u32 queued;
    u32 animFlags;
    float health;
    // A character view's animation playing (63 none) and class id; charView 0 for other views.
    BOOL charView;
    u32 animation;
    u32 classId;
    // A character view's shadow: 0 none, 1 a blob, 2 a texture of the shadow sheet.
    u32 shadow;
};
typedef void (*AvEnumViewsProc)(const AvViewInfo *info, void *param);
// Every view in agent-id order.
void AvEnumViews(AvEnumViewsProc proc, void *param);
// The number of views.
u32 AvGetViewCount();

// ---- controlled agent, camera and focus ---------------------------------------------------------
void AvSetControlledAgent(u32 agentId);
// The controlled agent when it has a view, else 0.
u32 AvGetControlledAgent();
// The camera follows a marker of the character client instead of an agent.
void AvFollowMarker(u32 markerId);
// 0 while the camera follows an agent.
u32 AvGetCameraMarker();
// The camera ray, every frame from the game view.
void AvSetViewRay(const Coord3f *eye, const Coord3f *lookAt);
const Coord3f *AvGetEyePoint();
float AvDistanceFromEye(const Coord3f *point);
// The normalised horizontal eye-to-look-at direction.
const float *AvGetViewDirection2d();
// Where the near flag is measured from.
void AvSetFocusPoint(const Coord3f *point);
const Coord3f *AvGetFocusPoint();

// ---- display control ----------------------------------------------------------------------------
u32 AvManagerGetFlags();
// Hide and show every view; nested.
void AvHideAll();
void AvShowAll();
BOOL AvIsShown();
// Cinematic mode: every view hidden until it ends.
void AvBeginCinematic();
void AvEndCinematic();
BOOL AvIsCinematic();
// Views passing mask A always show their label, those passing mask B while near; 0 none.
void AvSetLabelKindsA(u32 kindMask);
void AvSetLabelKindsB(u32 kindMask);
void AvSetMaxOpacity(u32 agentId, u8 opacity);
void AvSetFloatTextStyle(u32 value);

// ---- targeting ----------------------------------------------------------------------------------
// The cycling steps; each answer (0 when none) becomes the manual target.
u32 AvTargetNearest(u32 kindMask);
u32 AvTargetNext(u32 kindMask);
u32 AvTargetPrevious(u32 kindMask);
u32 AvTargetNextOnScreen(u32 kindMask);
u32 AvTargetPrevOnScreen(u32 kindMask);
void AvClearTarget();
// The automatic target and the agent under the highlight, 0 none (the manual target: AvApi.h).
u32 AvGetAutoTarget();
u32 AvGetHighlight();
// Moves the highlight; an agent without a view is refused with a log line.
void AvSetHighlight(u32 agentId);
// The switches of the automatic target: by the facing score, and the nearest within 200 units.
void AvSetAutoTargetFacing(BOOL on);
void AvSetAutoTargetNearest(BOOL on);
// Sets the music of the constant music table's entry; ids of 23 or more are ignored.
void AvMusicSetById(u32 musicId);
// The ground target cursor at the point, replacing the one shown; none while the views are hidden.
void AvShowTargetCursor(const AgentPoint *point);

// ---- map information ----------------------------------------------------------------------------
void AvMapInitialize();
void AvMapShutdown();
// MISSION_MAP_OUTPOST, MISSION_MAP_GAME, or MISSION_MAPS outside a map.
u32 AvMapGetKind();
// Words 2 and 4 of the map's client record; 0 outside a map.
u32 AvMapGetType();
u32 AvMapGetFlags();
// (x, y, the ground altitude under the point).
float *AvMapGroundPoint(float out[3], const AgentPoint *point);

// ---- the character client's answers -------------------------------------------------------------
// A map marker of the character client: its id and its words {x, y, plane, ...}.
struct AvCharMarker {
    u32 id;
    u32 data[7];
};
// The character client sits above the agent views; the program fills this table at registration,
// tests with their own answers. Null entries answer nothing known.
struct AvCharCliProcs {
    // The eight words of a class record; null when unknown.
    const u32 *(*classGetData)(u32 classId);
    const char16_t *(*agentGetName)(u32 agentId);
    BOOL (*markerGet)(u32 markerId, AvCharMarker *out);
    u32 (*appearanceGet)(u32 slot, u32 packed);
    BOOL (*characterEnumCompositeData)(u32 agentId, unsigned *index, u32 *part);
    // The agent of a player, 0 when none.
    u32 (*playerGetAgent)(u32 playerId);
    // The own character's name when the character client holds it, else null.
    const char16_t *(*getOwnName)();
    u32 (*playerGetTitle)(u32 playerId);
    const char16_t *(*titleGetText)(u32 tier, u32 flag, BOOL withValue);
    // {group id, group value} of the player's group leader; null or zeros when unknown.
    const u32 *(*playerGetLinkedPair)(u32 playerId);
    // The agent has a record in the monster display list.
    BOOL (*agentHasDisplay)(u32 agentId);
    // 1-6.
    u32 (*agentGetAllegiance)(u32 agentId);
    // The appearance of an agent drawn as a player-style composite, 0 when it is not; its parts
    // 0-4 (low 16 bits composite id, high 16 bits material; 0 none) and their colours.
    u32 (*agentGetCompositeModel)(u32 agentId);
    u32 (*agentGetCompositePart)(u32 agentId, u32 id);
    u32 (*agentGetCompositeColor)(u32 agentId, u32 id);
    // The item the character client holds in an equipment slot of the agent, 0 none.
    u32 (*agentGetEquippedItem)(u32 agentId, u32 slot);
    // Reports the current target and the automatic-target mark to the server (0 none).
    void (*sendTargets)(u32 current, u32 autoMark);
};
// Null restores the neutral answers.
void AvSetCharCliProcs(const AvCharCliProcs *procs);
const AvCharCliProcs *AvGetCharCliProcs();
