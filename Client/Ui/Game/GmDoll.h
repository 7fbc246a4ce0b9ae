// The character doll and the agent doll. The character doll (GmDollProc) is the small 3-D model
// cell of the game's windows: it keeps what its owner tells it (appearance, model, equipment,
// cape, visibility, view, tint, opacity), draws its background and shows its model on a model view
// (child 0): a model handed to it, or a figure it builds from an appearance word with the parts and
// equipment it is told. The agent doll
// (GmAgentDollProc) wraps one for one agent of the game: it picks the model of the player, a hero,
// a pet or any other agent, dresses it from the agent's inventory, follows the game state and takes
// item drops to equip or use them.
#pragma once

#include <string>
#include <vector>

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Model/Model.h"

// ---- the character doll -------------------------------------------------------------------------------
// Styles read at creation.
enum : u32 {
    DOLL_STYLE_BACKGROUND = 0x1000,
    DOLL_STYLE_PORTRAIT = 0x8000,
};
// Control messages 70..83; words travel as the data pointer's value, records and floats by pointer.
enum : u32 {
    DOLL_MSG_PHASE = 70,         // const float *
    DOLL_MSG_APPEARANCE = 71,    // word: appearance word or model
    DOLL_MSG_BACKGROUND = 72,    // const u32[2] {colour ARGB, flag}
    DOLL_MSG_TINT = 73,          // word (signed)
    DOLL_MSG_MODEL = 74,         // model handle, null: the composite parts
    DOLL_MSG_HERO_MODEL = 75,    // model handle
    DOLL_MSG_EQUIP = 76,         // const u32[3] {item (0 none), slot 0..8, 0}
    DOLL_MSG_VIEW = 77,          // const u32[3]
    DOLL_MSG_OPACITY = 78,       // const float *
    DOLL_MSG_CAPE = 79,          // const GuildCape * or null
    DOLL_MSG_CAPE_COLOR = 80,    // word
    DOLL_MSG_VISIBILITY = 81,    // const u32[3] {-1, mask, slot 7 displayed}
    DOLL_MSG_PRESET = 82,        // const u32[2]
    DOLL_MSG_PART = 83,          // const u32[3] {file, extra, colour}
    DOLL_MSG_EX = 84,
};
constexpr unsigned DOLL_EQUIP_SLOTS = 9;
// The model view (Ctl3dModelProc), there while the doll has a model to show.
constexpr u32 DOLL_CHILD_VIEW = 0;
constexpr unsigned DOLL_PARTS = 5;
// Notifications to the parent: 6 a click (parameter the button), 7 the mouse entered (1) or left (0).
enum : u32 {
    DOLL_NOTIFY_CLICK = 6,
    DOLL_NOTIFY_HOVER = 7,
};

int GmDollProc(const FrameMsgHdr *hdr, void *msgData, void *result);

// What a doll was told (zeros for what it was not).
struct GmDollState {
    u32 styles;                       // at creation
    u32 appearance;                   // 71
    unsigned appearances;             // how many 71
    u32 background[2];                // 72
    int tint;                         // 73
    bool model, heroModel;            // 74 / 75 with a handle
    unsigned models;                  // how many 74 or 75
    u32 equipped[DOLL_EQUIP_SLOTS];   // 76
    u32 view[3];                      // 77
    float opacity;                    // 78
    bool cape;                        // 79 with a record
    u32 capeWords[7];
    u32 capeColor;                    // 80
    u32 visibility[3];                // 81
    unsigned visibilities;            // how many 81
    u32 preset[2];                    // 82
    u32 parts[DOLL_PARTS][3];         // 83, in arrival order
    unsigned partCount;
    float phase;                      // 70
    bool figure;                      // a figure built from the appearance is shown
    std::vector<u32> messages;        // the control messages 70..83 in arrival order
};
// False for a frame that is no doll.
bool GmDollGetState(FrameId frameId, GmDollState *out);
// A new reference to the model the doll shows (null for none): the caller closes it.
HModel GmDollGetModel(FrameId frameId);

// ---- the agent doll ------------------------------------------------------------------------------------
enum : u32 {
    AGENT_DOLL_STYLE_ENABLE_BACKGROUND = 0x1000,
    AGENT_DOLL_STYLE_BORDER = 0x2000,
    AGENT_DOLL_STYLE_NAME_TIP = 0x4000,
};
// Control messages; 70..83 belong to the inner doll and must not reach the agent doll.
enum : u32 {
    AGENT_DOLL_MSG_SET_AGENT = 84,     // word: agent id
    AGENT_DOLL_MSG_BACKGROUND = 85,    // const u32[2] {colour, flag}
    AGENT_DOLL_MSG_HOVER = 86,         // word: BOOL
    AGENT_DOLL_MSG_SELECTED = 87,      // word: BOOL
    AGENT_DOLL_MSG_VIEW = 88,          // const u32[3]
    AGENT_DOLL_MSG_CAPE = 89,          // const GuildCape * or null
    AGENT_DOLL_MSG_PRESET = 90,        // const u32[2] {a, b}
};
// Children.
enum : u32 {
    AGENT_DOLL_CHILD_BORDER = 0,
    AGENT_DOLL_CHILD_DOLL = 1,
};
// Notifications to the parent: the doll's click and hover, same parameter.
enum : u32 {
    AGENT_DOLL_NOTIFY_CLICK = 8,
    AGENT_DOLL_NOTIFY_HOVER = 9,
};
// Drag kinds the doll takes, and its answers.
enum : u32 {
    AGENT_DOLL_DRAG_GOLD = 4,
    AGENT_DOLL_DRAG_ITEM = 5,
    AGENT_DOLL_ACCEPT_GOLD = 5,
    AGENT_DOLL_ACCEPT_ITEM = 6,
};

int GmAgentDollProc(const FrameMsgHdr *hdr, void *msgData, void *result);

// The agent doll's agent, 0 for none or a frame that is no agent doll; and its border flags
// (bit 0 hover, bit 1 selected).
u32 GmAgentDollGetAgent(FrameId frameId);
u32 GmAgentDollGetBorderFlags(FrameId frameId);
// The name tooltip shown (coded), empty for none.
std::u16string GmAgentDollGetTip(FrameId frameId);

// ---- gold helpers of the item windows ----------------------------------------------------------------
// The gold that can be taken from storage: at most 100,000 carried in all.
u32 GmGoldGetWithdrawLimit();
// The gold that can be put into storage: at most 1,000,000 stored in all.
u32 GmGoldGetDepositLimit();

// The item client's calls the doll makes; tests replace them (null: the item client again).
struct GmAgentDollCalls {
    BOOL (*itemIsEquippable)(u32 item);
    u32 (*itemGetEquipSlotMask)(u32 item);
    u32 (*goldCarried)();
    u32 (*goldStored)();
};
void GmAgentDollSetCallsForTest(const GmAgentDollCalls *calls);
