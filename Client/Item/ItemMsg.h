// The item module's game messages: its send and receive tables on the game channel (built from
// ItemMsgRows.h), the one dispatch every receive entry names, and the senders the tools use.
#pragma once

#include <initializer_list>

#include "Base/Os/OsTypes.h"
#include "Net/Msg/MsgChannel.h"

constexpr unsigned ITEM_MSG_SEND_COUNT = 34;
// 0x134 to 0x16c less 0x149.
constexpr unsigned ITEM_MSG_RECV_COUNT = 56;

// Adds both tables to the game channel; one entry of the game connection's module list.
void ItemCliRegisterFormats();
const MsgSendEntry *ItemMsgGetSendTable(unsigned *count);
const MsgRecvEntry *ItemMsgGetRecvTable(unsigned *count);

// Checks the record against the module's bounds, then hands it to its handler; always 1, so no
// item message ends the connection. A refused record goes to WorldDrop.
int ItemMsgDispatch(const void *msg, void *param);

// The server's text rows grow to these; a cell past them is refused.
constexpr u32 ITEM_TEXT_ROWS_MAX = 4096;
constexpr u32 ITEM_TEXT_COLUMNS_MAX = 64;
// The market entries waiting for their list; more are refused.
constexpr u32 ITEM_MARKET_STAGING_MAX = 4096;

// ---- senders
// The format of a send id of the table (asserted).
const MsgSendEntry *ItemMsgSendEntry(u32 id);
// Sends the message with its fields in format order.
void ItemMsgSend(u32 id, std::initializer_list<u32> fields);
// 0x71: the item into a slot of the bag with that server id.
void ItemMsgSendMove(u32 item, u32 bagId, u32 slot);
// 0x6f: uses (equips) the item.
void ItemMsgSendUse(u32 item);
// 0x68: destroys (drops) the item.
void ItemMsgSendDestroy(u32 item);
// 0x84: asks for an inventory's equipment spec.
void ItemMsgSendEquipSpecRequest(u32 inventory);
