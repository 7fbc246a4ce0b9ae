// The item view: an item lying in the world with its model and dye, a ground glow, drop and pickup
// animations and sounds, and a label with the item's name and whom it is reserved for. The item
// client drives it; character and gadget views release the items they drop and take the items
// their characters pick up (AvItemPickupComplete, AvApi.h).
#pragma once

#include "Base/Os/OsTypes.h"

class AvAgent;

// Class flags of the item view.
enum : u32 {
    AV_ITEM_FLAG_READY  = 0x8000,   // in the world and drawn
    AV_ITEM_FLAG_PICKUP = 0x10000,  // waits for its new owner's pickup
};
// A kind-mask bit: items reserved for another live agent are refused.
constexpr u32 AV_KIND_ITEM_FREE = 0x1000000;

constexpr u32 AV_ITEM_GLOW_FILE = 23098;
constexpr u32 AV_ITEM_DROP_FILE = 84584;
// The drop model's action point that carries the item.
constexpr u32 AV_ITEM_POINT_DROP = 0x8EBF;
constexpr u32 AV_ITEM_SEQ_REST = 0x303E5306;
// The trigger that ends a drop.
constexpr u32 AV_TRIGGER_ITEM_DROPPED = 20;

// An older view of the agent, of any kind, is replaced (logged).
void AvCreateItemView(u32 agentId, u32 itemId);
// The item's data changed: its model is made again.
void AvItemViewRefresh(u32 agentId);
// Not while the item waits for its owner's pickup.
void AvItemViewRemove(u32 agentId);
// The item waits for the owner's pickup moment; without an owner's character view it goes now.
void AvItemViewSetOwner(u32 agentId, u32 ownerAgentId);
void AvItemViewSetReserved(u32 agentId, u32 reservedFor);
// 0 without an item view.
u32 AvItemViewGetItem(u32 agentId);
// An agent drops the item: its view, made after this, starts hidden until the dropper lets it go.
void AvItemDropped(u32 itemAgentId, u32 dropperAgentId);
// The item view shows, with the drop animation when asked.
void AvItemShow(u32 itemAgent, BOOL withDrop);

// The drop and pickup sound files of an item type.
void AvItemTypeSounds(u32 type, u32 *dropFile, u32 *pickupFile);

// Inside the agent views: every item view's near label again (the controlled agent changed).
void AvItemRefreshLabelFlags();
// For tests: the item views waiting for a pickup, the items waiting for their dropper.
u32 AvItemPickupCount();
u32 AvItemPendingDropCount();
