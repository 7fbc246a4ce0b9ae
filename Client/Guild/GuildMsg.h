// The guild module's game messages: its send and receive tables on the game channel (built from
// GuildMsgRows.h), the one dispatch every receive entry names, and the player's guild commands.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Net/Msg/MsgChannel.h"

constexpr unsigned GUILD_MSG_SEND_COUNT = 13;
// 0x115 to 0x133.
constexpr unsigned GUILD_MSG_RECV_COUNT = 31;

// Adds both tables to the game channel; one entry of the game connection's module list.
void GuildCliRegisterFormats();
const MsgSendEntry *GuildMsgGetSendTable(unsigned *count);
const MsgRecvEntry *GuildMsgGetRecvTable(unsigned *count);

// Checks the record against the module's bounds, then hands it to its handler; always 1, so no
// guild message ends the connection. A refused record goes to WorldDrop.
int GuildMsgDispatch(const void *msg, void *param);

// ---- commands. Each carries the caller's token first; the server answers it with
// UI_MSG_GUILD_ERROR {token, code} or marks it done (GuildCliGetLastDoneToken). A command the
// client refuses sends nothing and posts UI_MSG_GUILD_ERROR at once with one of these codes.
enum : u32 {
    GUILD_ERROR_NO_INVITE = 17,  // no invitation at that index
    GUILD_ERROR_RANK = 25,       // the player's rank is too low
};
// Names and texts are cut to their field less the terminator.
void GuildCliRequestB2(const char16_t *name, u32 token);
void GuildCliRequestB3(const char16_t *name, u32 token);
void GuildCliRequestB4Kind0(const char16_t *name, u32 token);
void GuildCliRequestB4Kind1(const char16_t *name, u32 token);
void GuildCliRequestB4Kind2(const char16_t *name, u32 token);
// Answer the invitation in that slot (GuildCliGetInvite); its key and kind are sent.
void GuildCliRequestB5(u32 inviteIndex, u32 token);
void GuildCliRequestB6(u32 inviteIndex, u32 token);
void GuildCliRequestB7(const char16_t *name, u32 token);
void GuildCliRequestB8(u32 value, u32 token);
void GuildCliRequestB9(const char16_t *name, u32 token);
void GuildCliRequestBA(u32 token);
// Sent only while another guild leads the alliance; otherwise nothing is sent or reported.
void GuildCliRequestBB(u32 token);
void GuildCliRequestBC(const char16_t *name, u32 token);
void GuildCliSetAnnouncement(const char16_t *text, u32 token);
void GuildCliRequestBEKind0(const char16_t *name, u32 token);
void GuildCliRequestBEKind2(const char16_t *name, u32 token);
