// The gadget client (slot PROP_SLOT_GADGET): the gadget definitions the game server sends, one
// record per gadget agent, and the gadget messages that switch gadget views, map props (sequences,
// colours, team variants, path layers and sight solids) and post the gadget texts.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Client/Const/ConstTypes.h"
#include "Engine/Gr/GrTexture.h"
#include "Net/Msg/MsgChannel.h"

constexpr u32 VY_AGENTDEF_GADGET = 2;
// Agents of this definition have no client record and never get a view.
constexpr u32 VY_AGENTDEF_GADGET_PLAIN = 3;

enum : u32 {
    GADGET_FLAG_NO_VIEW     = 1,   // agents of the definition get no view
    GADGET_FLAGS_TARGETABLE = 6,   // a view passes the kind test only with one of these
};

// The server names definitions by index; the array grows to the highest one sent, so larger
// indexes are refused.
constexpr u32 GADGET_DEF_LIMIT = 65536;
// Units the joined gadget text may hold: past it the text keeps what it has and later chunks are
// dropped until the next show.
constexpr u32 GADGET_TEXT_MAX = 65535;
// Sequences a prop may be switched to (0x10d's index).
constexpr u32 GADGET_PROP_SEQUENCES = 26;

struct GadgetDef {
    u32 modelFileId;
    u32 flags;         // GADGET_FLAG_*; what the views report as the gadget's value
    u8 scalePercent;   // 100 is 1.0
    char16_t *name;    // owned; null when never sent
};

// UI messages of the gadget client.
enum : u32 {
    UI_MSG_GADGET_MESSAGE = 0x100000A2,   // GadgetUiMessage
    // UI_MSG_GADGET_TEXT (0x100000A4) carries CharGadgetText {0, agent, text or null}.
};
struct GadgetUiMessage {
    u32 zero, value;
    const char16_t *text;
};

// Registration at start-up: the slot callbacks with the table the gadget views read definitions,
// names and team colours through, and the 15 server messages on the game channel (through the game
// connection's table list).
void GadgetRegisterSlot();
void GadgetRegisterChannel();
const MsgRecvEntry *GadgetMsgGetRecvTable(unsigned *count);

// The definition the server sent under the index. An index never sent reads as a zeroed
// definition; never null.
const GadgetDef *GadgetCliGetDef(u32 defIndex);
// Definitions held (the highest index sent plus one).
u32 GadgetCliGetDefCount();
// The gadget agent's own name, else its definition's (may be null). The agent must be a live
// gadget agent.
const char16_t *GadgetGetName(u32 agentId);
// The state word of the agent's last 0x114 (bit 0 cleared by a launch); 0 for an agent that is
// not a live gadget.
u32 GadgetCliGetState(u32 agentId);

// Colours a prop's team variant texture: the team's guild cape when useCape and the team's first
// party has one, else the team colour. A token the game's team table lacks is logged and ignored.
void GadgetCliTeamColorCallback(HGrTexture texture, u32 teamToken, BOOL useCape);

// The pending gadget text (units held, without the terminator), for tests.
u32 GadgetCliGetPendingTextLength();

// What the prop messages change on the map; by default the map's props, ignored while no map is
// loaded. Tests: a table of their own (null restores the map's).
struct GadgetMapProcs {
    void (*playSequence)(u32 propId, u32 sequence, u32 flags);
    void (*setColor)(u32 propId, const ItemColor *color);
    void (*restoreBlitTexture)(u32 propId, unsigned slot);
    void (*setVariant)(u32 propId, u32 teamToken, void (*callback)(HGrTexture, u32 teamToken, BOOL useCape));
    // A closed layer blocks the prop's path layer.
    void (*setPathOpen)(u32 propId, u32 layer, BOOL open);
    // 2 for an open layer, 1 for a closed one.
    void (*setSightState)(u32 propId, u32 state);
};
void GadgetCliSetMapProcs(const GadgetMapProcs *procs);
