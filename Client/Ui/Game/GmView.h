// The game view: the frame that fills the screen while the player is in a map (child 6 of the
// game frame). It draws the world, owns the HUD, the floating dialogs and the agent-bound
// overlays, and turns input into world actions.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Math.h"
#include "Engine/Frame/Frame.h"

enum : u32 {
    CONTROL_DIRECTLY_MAPPED_TERM = 134,
    CONTROL_PARTY_MAIN = 89,
    CONTROL_PARTY_SPAWNED = 134,
    SHOW_TYPES = 4,
};

// Ranges of the agent-bound child codes.
enum : u32 {
    GM_VIEW_CODE_FLOATER = 0x1000000,
    GM_VIEW_CODE_BUBBLE = 0x2000000,
    GM_VIEW_CODE_NAME_TAG = 0x3000000,
    GM_VIEW_CODE_PARTY_TAG = 0x4000000,
};

// Show types: the bits of a child's visibility byte; a child shows while its byte is 0.
enum : unsigned {
    GM_SHOW_GAME = 0,        // game state (the trade button without a tradeable target)
    GM_SHOW_CINEMATIC = 1,   // codes 10..133
    GM_SHOW_WORLD_MAP = 2,   // codes 11..131
    GM_SHOW_CUSTOMIZE = 3,   // switched off by the player
};

// View flags (GmViewGetFlags).
enum : u32 {
    GM_VIEW_FLAG_MOUSE_MOVED = 0x1,
    GM_VIEW_FLAG_TABARD_PREVIEW = 0x2,
    GM_VIEW_FLAG_SKILL_EVENT_LINES = 0x4,
    GM_VIEW_FLAG_EXAMINE = 0x8,
    GM_VIEW_FLAG_MATCH_SHOWN = 0x10,
    GM_VIEW_FLAG_HUD_HIDDEN_FOR_ENTRY = 0x20,
    GM_VIEW_FLAG_NO_MAP_LABEL = 0x40,
    GM_VIEW_FLAG_NO_MOUSE_ACTION = 0x80,
    GM_VIEW_FLAG_MOUSE_VALID = 0x100,
    GM_VIEW_FLAG_DRAG_OVER = 0x200,
    GM_VIEW_FLAG_NO_MOUSE_WALK = 0x400,
    GM_VIEW_FLAG_POSTPROC_BACKGROUND = 0x800,
    GM_VIEW_FLAG_POSTPROC_RESULT = 0x1000,
    GM_VIEW_FLAG_NAMEPLATES_OTHER = 0x4000,
    GM_VIEW_FLAG_NAMEPLATES_TARGETS = 0x8000,
    GM_VIEW_FLAG_ACTIONS_SUPPRESSED = 0x10000,
    GM_VIEW_FLAG_CONCISE_TOGGLE = 0x20000,
    GM_VIEW_FLAG_ENTRY_CINEMATIC = 0x40000,
    GM_VIEW_FLAG_WORLD_MAP_OPEN = 0x80000,
};

// Fixed child codes (floating dialogs are index + 18, start-menu icons item + 114).
enum : u32 {
    GM_VIEW_CHILD_ANIM_MONITOR = 0,
    GM_VIEW_CHILD_CINEMATIC = 1,
    GM_VIEW_CHILD_ERROR = 4,
    GM_VIEW_CHILD_PERF = 7,
    GM_VIEW_CHILD_BOOK = 10,
    GM_VIEW_CHILD_BUNDLE = 11,
    GM_VIEW_CHILD_CHAT = 12,
    GM_VIEW_CHILD_COMPASS = 13,
    GM_VIEW_CHILD_DAMAGE_MONITOR = 14,
    GM_VIEW_CHILD_CLOCK = 15,
    GM_VIEW_CHILD_EFFECTS = 75,
    GM_VIEW_CHILD_DISTRICT = 76,
    GM_VIEW_CHILD_DOWNLOAD = 77,
    GM_VIEW_CHILD_LEVEL_PROGRESS = 79,
    GM_VIEW_CHILD_MISSION_PROGRESS = 84,
    GM_VIEW_CHILD_MISSION_STATUS = 85,
    GM_VIEW_CHILD_OBSERVE_AUTO = 86,
    GM_VIEW_CHILD_OBSERVED_PARTIES = 88,
    GM_VIEW_CHILD_NPC_DIALOGUE_1 = 92,
    GM_VIEW_CHILD_NPC_DIALOGUE_2 = 93,
    GM_VIEW_CHILD_BLURB = 94,
    GM_VIEW_CHILD_HINT = 95,
    GM_VIEW_CHILD_NOTIFY_TEXT = 96,
    GM_VIEW_CHILD_SCORE_SUMMARY = 100,
    GM_VIEW_CHILD_SKILL_BAR = 101,
    GM_VIEW_CHILD_SKILL_MONITOR = 102,
    GM_VIEW_CHILD_SKILL_UPKEEP = 103,
    GM_VIEW_CHILD_SKILL_WARMUP = 104,
    GM_VIEW_CHILD_STAT_ENERGY = 108,
    GM_VIEW_CHILD_STAT_HEALTH = 109,
    GM_VIEW_CHILD_START_MENU_BAR = 110,
    GM_VIEW_CHILD_TARGET = 111,
    GM_VIEW_CHILD_TRADE = 112,
    GM_VIEW_CHILD_WEAPON_BAR = 113,
    GM_VIEW_CHILD_WORLD_MAP = 133,
};

// Timers.
enum : u32 {
    GM_VIEW_TIMER_ERROR = 0,       // fades the error text
    GM_VIEW_TIMER_WORLD_MAP = 1,   // completes the world map's opening
};

// World map overlay states; missing when the child does not exist.
enum : u32 {
    GM_WORLD_MAP_OPENING = 0,
    GM_WORLD_MAP_CLOSING = 1,
    GM_WORLD_MAP_OPEN = 2,
    GM_WORLD_MAP_MISSING = 3,
};

// Create parameter: const u32 * the connect flags (null: 0); bit 0: a cinematic starts at once.
int GmViewProc(const FrameMsgHdr *hdr, void *msgData, void *result);
// An agent-bound code; an id of 0x1000000 or more is fatal.
u32 GmViewMakeCode(u32 rangeBegin, u32 id);
void GmViewSetShown(FrameId viewId, u32 code, BOOL show, unsigned showType);
void GmViewSetShownRange(FrameId viewId, unsigned showType, BOOL show);
// The visibility byte of a directly mapped code.
u8 GmViewGetVisibility(u32 code);
// Width and height at the last layout; 0 after destroy.
void GmViewGetDims(float out[2]);
// The view flags (0 without a view).
u32 GmViewGetFlags();
// The view frame, 0 without one.
FrameId GmViewGetFrame();

// ---- the HUD ----------------------------------------------------------------------------------------
enum : u32 {
    GM_HUD_PLAYER = 1,      // made for players
    GM_HUD_OBSERVER = 2,    // made for observers
    GM_HUD_BOTH = 3,
};
// When an element is made beyond its mode.
enum : u32 {
    GM_HUD_ALWAYS = 0,
    GM_HUD_NOT_EXPLORABLE_CHAPTER_FIVE = 1,
    GM_HUD_OUTPOST_WITH_TERRITORY = 2,
    GM_HUD_PERF_OPTION = 3,
};
struct GmViewHudElement {
    u32 code;
    const char16_t *layoutName;
    u32 titleText;   // 100298: none
    u32 styles;      // the skill bar: 0xC000 in explorable maps, these in outposts
    int layer;
    u32 modes;       // GM_HUD_PLAYER, _OBSERVER or both
    u32 rule;        // GM_HUD_ALWAYS ...
    FrameProc proc;
};
// The elements in creation order.
const GmViewHudElement *GmViewGetHudTable(unsigned *count);
// Creation step 5: the HUD of the mode, each element told its agent or district.
void GmViewCreateHud(FrameId viewId);
// The HUD's elements bound to the controlled agent follow it when it changes after they were made
// (the map may load before the character client names the agent).
void GmViewHudSetAgent(FrameId viewId, u32 agent);

// The customisable elements of players (26) or observers (9).
struct GmViewCustomization {
    unsigned codeCount;
    const u32 *codes;
    const u8 *alwaysShown;
    const u32 *prefs;
};
const GmViewCustomization *GmViewGetCustomization(BOOL observer);
// Places the element by its window preference and shows or hides it for show type 3.
void GmViewApplyCustomization(FrameId viewId, unsigned customizeIndex);

// ---- state, projection, rendering -----------------------------------------------------------------
void GmViewReset();
// A zero or non-finite field of view keeps the last projection.
void GmViewSetProjection(FrameId viewId, const Coord3f *eye, const Coord3f *target, float fov);
// The projection in force: FALSE before the first valid one.
BOOL GmViewGetProjection(Coord3f *eye, Coord3f *target, float *fov);
void GmViewOnRender(FrameId viewId, float elapsed);
// The trade button shows only with a tradeable player targeted and no trade running.
void GmViewUpdateTradeButton(FrameId viewId);

// ---- world map overlay ------------------------------------------------------------------------------
void GmViewWorldMapShow(FrameId viewId, BOOL show);
void GmViewWorldMapToggle(FrameId viewId);
BOOL GmViewIsWorldMapOpen();
u32 GmViewGetWorldMapState();

// ---- key actions and the mouse (GmViewInput.cpp) -------------------------------------------------
// Registration flags of the view's key actions and of the game masters' keys.
enum : u32 {
    GM_VIEW_KEY_FLAGS = 4,
    GM_VIEW_GM_KEY_FLAGS = 41,
};
// Pick masks of the agent view: hovering and a left click; a drag over the view adds
// GM_VIEW_PICK_DRAG_ADD (32-bit arithmetic).
enum : u32 {
    GM_VIEW_PICK_PLAYER = 0x60026DB,
    GM_VIEW_PICK_OBSERVER = 0x40026DB,
    GM_VIEW_PICK_DRAG_ADD = 0xFBFFDB25,
    GM_VIEW_PICK_CAMERA_AGENT = 0xDB,
};
// The player list, everyone's list, the game masters' keys and, in the free camera mode, the
// camera's own keys.
void GmViewRegisterKeys(FrameId viewId);
// FRAME_MSG_KEY_DOWN and FRAME_MSG_KEY_UP.
int GmViewOnKeyDown(const FrameMsgHdr *hdr, void *msgData, void *result);
int GmViewOnKeyUp(const FrameMsgHdr *hdr, void *msgData, void *result);
// FRAME_MSG_MOUSE_BUTTON, _TRACK and _MOVE.
int GmViewOnMouseButton(const FrameMsgHdr *hdr, void *msgData, void *result);
int GmViewOnMouseTrack(const FrameMsgHdr *hdr, void *msgData, void *result);
void GmViewOnMouseMove(const FrameMsgMouse *mouse);
// The agent under a point of the view (its -1..1 space) for an agent-kind mask; 0 for none.
u32 GmViewPickAgentAt(u32 mask, float x, float y);
// The ray through a point of the view (its -1..1 space) from the near plane, with a unit direction;
// FALSE before the first projection or for a point or camera that gives no ray.
BOOL GmViewScreenRay(const float point[2], Coord3f *origin, Coord3f *direction);


// ---- drops, notifications, key remaps and UI messages ---------------------------------------------
int GmViewOnDragOver(const FrameMsgHdr *hdr, void *msgData, void *result);
int GmViewOnDrop(const FrameMsgHdr *hdr, void *msgData, void *result);
int GmViewOnNotify(const FrameMsgHdr *hdr, void *msgData, void *result);
int GmViewOnKeyRemapChanged(const FrameMsgHdr *hdr, void *msgData, void *result);
int GmViewOnUiMsg(const FrameMsgHdr *hdr, void *msgData, void *result);
// Dropping an item on the world: the split dialog for a stack, else a confirmation when a trade runs
// or the last prompt is recent, else the drop.
void GmViewItemDropPrompt(FrameId viewId, u32 item);
// An item dropped on a bag slot, or a quantity the split dialog answered for one: quantity 0 moves the
// whole stack. Values other windows sent (a bag out of range, an item gone, part of an equipped stack)
// are refused with a line; FALSE when nothing was sent.
BOOL GmViewItemMove(u32 item, u32 quantity, u32 bag, u32 slot);

// ---- selection interaction (GmViewSelect.cpp) --------------------------------------------------------
// The interaction after UI_MSG_GAME_SELECT (UiMsgGameSelect flags; FLAG_NO_INTERACT, and a double
// click not due to a click, are fatal); forceGoTo: key action 204 is held.
void GmViewGameSelect(u32 agent, BOOL forceGoTo, u32 selectFlags);
// Attack interactions on missions of type 7 or 11 count up by one; the update tick lowers the count
// by the elapsed seconds, not below 0.
void GmViewQuestClickDecay(float seconds);
float GmViewGetQuestClickAccumulator();

// ---- tests ------------------------------------------------------------------------------------------
// How many frames the view has rendered.
u32 GmViewGetRenderCountForTest();
// The wheel's zoom goes to the call instead of the camera (null: the camera again).
void GmViewSetZoomForTest(void (*zoom)(int steps));
// The walking, camera and picking calls the view's input routing makes; a test puts recorders in
// their place (null: the real calls again). A null member keeps the real call.
struct GmViewInputCalls {
    void (*walkKeyDown)(u32 key, int *handled);
    void (*walkKeyUp)(u32 key, int *handled);
    void (*walkMouseDown)(u32 buttons, BOOL forceRelease);
    void (*walkMouseHold)();
    void (*walkMouseUp)();
    void (*walkMouseMove)(const float point[2]);
    void (*walkClickGround)(const float point[2]);
    void (*camOnKeyDown)(u32 key, int *handled);
    void (*camOnKeyUp)(u32 key, int *handled);
    void (*camSetReverse)(BOOL reverse);
    void (*camSetFreeLook)(BOOL on);
    void (*camZoom)(int steps);
    void (*camNoteWorldClick)();
    void (*camSetAgent)(u32 agentId);
    void (*beginMouseLook)(u32 button);
    u32 (*pickAgent)(u32 mask, float x, float y);
};
void GmViewSetInputCallsForTest(const GmViewInputCalls *calls);
