// The target panel of the HUD (child 111 of the game view): the target's status row with its
// health, a panel tinted by the target's name colour behind it and a button that drops the
// target. It shows only while the player has picked a target by hand.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

enum : u32 {
    GM_AGENT_SELECTION_CHILD_STATUS = 0,
    GM_AGENT_SELECTION_CHILD_PANEL = 1,
    GM_AGENT_SELECTION_CHILD_CLEAR = 2,
};

// The status row's styles: the health bar alone.
constexpr u32 GM_AGENT_SELECTION_STATUS_STYLES = 0x20100;
// What the row starts a pulse at when the target changes while it shows, and for how long.
constexpr float GM_AGENT_SELECTION_PULSE_OPACITY = 0.65f;
constexpr float GM_AGENT_SELECTION_PULSE_SECONDS = 0.25f;

int GmAgentSelectionProc(const FrameMsgHdr *hdr, void *msgData, void *result);
// The clear-target button: a push button drawing the images of file 293019.
int GmAgentSelectionBtnProc(const FrameMsgHdr *hdr, void *msgData, void *result);

// What the panel shows, for the game trace: the agent (0 while hidden) and whether its row is
// still pulsing. Zeros for a frame that is not a target panel.
void GmAgentSelectionGetState(FrameId frameId, u32 *agent, BOOL *pulse);
