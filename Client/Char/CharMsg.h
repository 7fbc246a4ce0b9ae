// The character module's game messages: its send and receive tables on the game channel, and a
// reader and writer of message records that find every field from the format words.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Client/World/WorldMsg.h"
#include "Net/Msg/MsgChannel.h"

constexpr unsigned CHAR_MSG_SEND_COUNT = 86;
constexpr unsigned CHAR_MSG_RECV_COUNT = 202;
// No client record of the module is larger.
constexpr unsigned CHAR_MSG_MAX_SEND_BYTES = WORLD_MSG_MAX_SEND_BYTES;

// Adds both tables to the game channel; one entry of the game connection's module list.
void CharMsgRegister();
const MsgSendEntry *CharMsgGetSendTable(unsigned *count);
const MsgRecvEntry *CharMsgGetRecvTable(unsigned *count);
// The module's entry of an id, null when the module has none.
const MsgSendEntry *CharMsgFindSend(u32 id);
const MsgRecvEntry *CharMsgFindRecv(u32 id);

// The record reader, the field places and the writer are the world-state clients' own.
using CharMsgFieldPlace = WorldMsgFieldPlace;
inline BOOL CharMsgFieldLocate(const MsgField *cmds, unsigned count, unsigned field, unsigned rep,
                               CharMsgFieldPlace *place) {
    return WorldMsgFieldLocate(cmds, count, field, rep, place);
}
using CharMsgReader = WorldMsgReader;

// Builds a client record of the module's send format for an id, all fields 0.
class CharMsgWriter : public WorldMsgWriter {
public:
    explicit CharMsgWriter(u32 id) : WorldMsgWriter(CharMsgFindSend(id)) {}
};
