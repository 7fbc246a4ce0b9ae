// What the item messages hand to the timer, item agent, file and market parts of the item
// client. They log and do nothing until those parts are built.
#pragma once

#include "Base/Os/OsTypes.h"

void ItemNotYetAssign(u32 item, u32 agent, float seconds);
void ItemNotYetFetchFile(u32 item, u32 file);
void ItemNotYetRequestComposite(u32 item);
void ItemNotYetMarketAppend(u32 a, u32 b, u32 c, u32 age);
void ItemNotYetMarketCommit(u32 list, u32 value);
void ItemNotYetMarketDropItem(u32 item);
void ItemNotYetSetOwner(u32 item, u32 owner);
void ItemNotYetPickUp(u32 agent, u32 itemAgent);
