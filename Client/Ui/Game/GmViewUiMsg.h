// The game view's world-side UI messages: party tags, the salvage decision, and the seams their
// tests use. The handler tables, the registration and GmViewScreenEffect are in GmViewInt.h.
#pragma once

#include <string>
#include <vector>

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

// Child codes of the world-side handlers.
enum : u32 {
    GM_VIEW_CHILD_OVERLAY = 9,
    GM_VIEW_CHILD_UNLOCK_BLURB = 97,
    GM_VIEW_CHILD_SALVAGE_PROMPT_KIT = 98,
    GM_VIEW_CHILD_SALVAGE_PROMPT = 99,
    GM_VIEW_CHILD_SPLIT_TO_SLOT = 107,
};

// (Re)creates the party tag of another player's agent where the map shows party tags.
void GmViewPartyTagCreate(FrameId viewId, u32 playerId);

// What UI_MSG_ITEM_SALVAGE does with an item. A: its value was never set (1498) or its flags have
// 0x1100; E: its flags have 0x4110000; N: they lack 0x800000; U: they have 0x420000; kit3: the
// dragged item's code argument is 3.
enum GmSalvageOutcome : u32 {
    GM_SALVAGE_ACCEPT_WITH_NOTICE = 0,   // text 2516 on channel 7, then accepted
    GM_SALVAGE_END = 1,
    GM_SALVAGE_DIALOG = 2,               // floating dialog 40 ("Salvage")
    GM_SALVAGE_PROMPT_KIT = 3,           // prompt 98, text 31618
    GM_SALVAGE_PROMPT = 4,               // prompt 99, text 44178
};
GmSalvageOutcome GmViewSalvageDecide(bool a, bool e, bool n, bool u, bool kit3);

// What GmViewRegisterUiMsgs registers, in order: the UI messages of both handler tables by id
// (UI_MSG_PARTY_FLAG_100 in UI_MSG_PARTY_JOINED's place for observers, no speech bubbles during a
// cinematic), then the frame messages 61, 60, 67 and 63.
void GmViewUiMsgRegistration(BOOL observer, BOOL cinematic, std::vector<u32> *out);

// ---- tests ----------------------------------------------------------------------------------------
// While a trace is set, the handlers' calls into the camera, walking, the character, item and trade
// clients, sounds and chat commands are recorded there as "Name(arg, ...)" and not made.
void GmViewUiMsgSetTraceForTest(std::vector<std::string> *trace);
// The post-processing calls of the screen effects and of dying; a null member keeps the real call,
// a null table restores them all.
struct GmViewPostProcCalls {
    BOOL (*isEnabled)();
    void (*setLevels)(float trail, float zoom);
    void (*setTint)(float amount, const u8 bgr[3], float saturation);
    void (*setDistortion)(float amplitude, float frequency, float speed);
    void (*transitionIn)(float smoothTime);
    void (*transitionOut)(float smoothTime);
};
void GmViewSetPostProcCallsForTest(const GmViewPostProcCalls *calls);
