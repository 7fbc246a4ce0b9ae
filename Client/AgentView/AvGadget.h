// The gadget view: a gadget agent shown with its definition's model, its open, closed and launch
// sequences, team colours, the projectiles it launches and the items it drops. The gadget client
// drives it; the character client's projectile calls reach it when the launcher is a gadget
// (AvGadgetQueueProjectile and AvGadgetWaitProjectile, AvApi.h).
#pragma once

#include "Base/Os/OsTypes.h"
#include "Client/Composite/Composite.h"

class AvAgent;

// Class flags of the gadget view.
enum : u32 {
    AV_GADGET_FLAG_OPEN         = 0x8000,   // the open sequence was played
    AV_GADGET_FLAG_UNTARGETABLE = 0x20000,  // the kind test refuses the view
};
// Definition flags: a view passes its kind test only with one of these bits.
constexpr u32 AV_GADGET_DEF_TARGETABLE = 6;

// Sequences of gadget models; event 1 of the open and launch sequences marks their moment.
constexpr u32 AV_GADGET_SEQ_CLOSED = 0x36F05E31;
constexpr u32 AV_GADGET_SEQ_OPEN = 0x35E6AE29;
constexpr u32 AV_GADGET_SEQ_LAUNCH = 0x6EBF21C4;
// The action point projectiles start from.
constexpr u32 AV_GADGET_POINT_LAUNCH = 0x884E;

// What the views read of a gadget definition.
struct AvGadgetDef {
    u32 modelFileId;
    u32 flags;
    u32 scalePercent;  // 100 is 1.0
};
// The gadget client sits above the agent views; it fills this table at registration, tests with
// their own answers. Null entries answer nothing known.
struct AvGadgetCliProcs {
    // FALSE for a definition never sent.
    BOOL (*getDef)(u32 defIndex, AvGadgetDef *out);
    // The gadget agent's name, null when it has none.
    const char16_t *(*getName)(u32 agentId);
    // The colour index and guild cape (null when none) of the first party of a team; FALSE when the
    // team has no party.
    BOOL (*teamGetColors)(u32 teamToken, u32 *colorIndex, const CompositeTabard **cape);
};
// Null restores the neutral answers.
void AvSetGadgetCliProcs(const AvGadgetCliProcs *procs);
// The gadget client's name of a gadget agent through the table, null when it has none.
const char16_t *AvGetGadgetName(u32 agentId);

// The view of a new gadget agent; none, logged, when the agent already has a view.
AvAgent *AvCreateGadgetView(u32 agentId, u32 defIndex);
void AvRemoveGadgetView(u32 agentId);
// state: the gadget agent's state word. Open plays with fade (bit 0x8 clear) and loop (bit 0x2
// clear) flags; close likewise with bit 0x4 for the loop.
void AvGadgetOpen(u32 agentId, u32 state);
void AvGadgetClose(u32 agentId, u32 state);
void AvGadgetLaunch(u32 agentId);
// Colour 0 restores the model's own texture.
void AvGadgetSetColor(u32 agentId, u32 color);
void AvGadgetSetTeam(u32 agentId, u32 teamToken);
void AvGadgetSetUntargetable(u32 agentId, BOOL on);
// The flags of the gadget's definition; 0 without a gadget view.
u32 AvGetGadgetValue(u32 agentId);

// Inside the agent views: an item a gadget dropped waits for the gadget's open moment.
void AvGadgetNoteDroppedItem(u32 itemAgent, u32 gadgetAgent);
// For tests: the items waiting for a gadget to open.
u32 AvGadgetDroppedItemCount();
