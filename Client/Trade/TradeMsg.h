// The trade module's game messages: its send and receive tables on the game channel (built from
// TradeMsgRows.h) and the one dispatch every receive entry names.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Net/Msg/MsgChannel.h"

constexpr unsigned TRADE_MSG_SEND_COUNT = 8;
constexpr unsigned TRADE_MSG_RECV_COUNT = 10;

// Adds both tables to the game channel; one entry of the game connection's module list.
void TradeCliRegisterFormats();
const MsgSendEntry *TradeMsgGetSendTable(unsigned *count);
const MsgRecvEntry *TradeMsgGetRecvTable(unsigned *count);

// Checks the record against the module's bounds, then hands it to its handler; always 1.
int TradeMsgDispatch(const void *msg, void *param);

// Sends the client message id with its fields in format order.
void TradeMsgSend(u32 id, u32 a = 0, u32 b = 0);
