// Between the game view's own units.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Math.h"
#include "Engine/Frame/Frame.h"

// The view's state record, one for the one view there is; GmViewReset clears it.
struct GmViewState {
    FrameId frame = 0;
    u32 flags = 0;
    u8 visibility[134] = {};   // CONTROL_DIRECTLY_MAPPED_TERM
    float mousePos[2] = {};
    Coord3f cameraEye = {}, cameraTarget = {};
    float cameraFov = 0;
    u32 renderState = 0;
    float viewWidth = 0, viewHeight = 0;
    u32 npcTargetAgent = 0;
    u8 partyHidden = 0;
    int spawnedPartyWindows = 0;
    u32 lastPromptTime = 0;
    int dragRecord[2] = {};
    int itemSession[4] = {};
    int missionStartCycle = 0;
    u32 lastCursorKind = 0;   // the cursor art shown, 0 none
    u32 renderCount = 0;

    // The projection in force and the last valid field of view.
    bool projectionSet = false;
    Coord3f projEye = {}, projTarget = {};
    float projFov = 0;
    u32 frustumLogMs = 0, fovLogMs = 0;
    bool frustumLogged = false, fovLogged = false;
    // The view runs the shell's per-frame housekeeping while the game is not suspended.
    bool housekeeping = false;
    // The view hid the agent views for a cinematic (AvShowAll only undoes its own AvHideAll).
    bool agentsHidden = false;
    u32 worldMapState = 3;   // GM_WORLD_MAP_MISSING
    const char16_t *appliedForm = nullptr;
};
GmViewState &GmViewGetState();
void GmViewSetFlag(u32 flag, bool on);
// The agent views' name-tag kinds from the nameplate flags (0x4000, 0x8000).
void GmViewUpdateNameTagMask();
// The highlight kind mask from the map, the mission flags and the highlight preference.
void GmViewUpdatePickMask();

// UI_MSG_CINEMATIC_START and UI_MSG_CINEMATIC_END.
void GmViewOnCinematicStart(FrameId viewId);
void GmViewOnCinematicEnd(FrameId viewId);

// Walking's mouse move through the input calls in force (GmViewSetInputCallsForTest).
void GmViewWalkMouseMove(const float point[2]);

// ---- UI message handlers -------------------------------------------------------------------------
// p1 is the message's data, p2 its result.
struct GmViewUiHandler {
    u32 msgId;
    void (*handle)(FrameId viewId, void *p1, void *p2);
};
// The dialog openers, chat, mission, party and guild messages (GmViewUiMsgDialogs.cpp).
const GmViewUiHandler *GmViewUiHandlersDialogs(unsigned *count);
// The agents, overlays, selection, actions and items (GmViewUiMsg.cpp).
const GmViewUiHandler *GmViewUiHandlersWorld(unsigned *count);
// Registers the view for its UI messages (creation and UI_MSG_PATH_RESYNC).
void GmViewRegisterUiMsgs(FrameId viewId);
// A hero entering the map with many points left to spend: a reminder line on chat channel 11.
void GmViewHeroWarning(u32 heroAgent);
// UI_MSG_SCREEN_EFFECT's post-processing effect of a kind 0..8; intensity 0 ends it.
void GmViewScreenEffect(u32 kind, float intensity);
