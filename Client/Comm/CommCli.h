// The comm client: the player's chat lines to the game server, the last 16 of them kept so that
// the server can ask for one again through the authentication server, and coded texts into the
// chat log for every world-state client (CommCliPostText and CommCliChannelGetText are reached
// through Client/World's call table, World.h).
#pragma once

#include "Base/Os/OsTypes.h"
#include "Client/World/World.h"
#include "Net/Msg/MsgChannel.h"

constexpr unsigned COMM_SENT_LINES = 16;
// The longest line on the wire, with its terminator.
constexpr unsigned COMM_CHAT_UNITS = 138;

// Remembers the line and sends it {value, text cut to 137 units}; value is an agent id for the
// commands that name one, else 0. Without a game connection the line is still remembered and the
// send refused with a log line. FALSE when not sent.
BOOL CommCliSendChat(const char16_t *text, u32 value);
// The remembered line of a ring slot (below COMM_SENT_LINES), null when empty; and the next slot
// a line goes to.
const char16_t *CommCliGetSentLine(u32 slot);
u32 CommCliGetSentPos();
// Tests: the line a resend request hands over goes to proc instead of the authentication client
// (null restores it).
void CommCliSetResendForTest(void (*proc)(const char16_t *line));
// Forgets the remembered lines; the position stays.
void CommCliClearHistory();
// Forgets the remembered lines and starts again at slot 0; run when the game connection drops.
void CommCliReset();

// Fills Client/World's comm entries.
void CommCliRegister();
// Adds the comm tables to the game channel; one entry of the game connection's module list.
void CommCliRegisterFormats();
const MsgSendEntry *CommMsgGetSendTable(unsigned *count);
const MsgRecvEntry *CommMsgGetRecvTable(unsigned *count);
int CommMsgDispatch(const void *msg, void *param);
