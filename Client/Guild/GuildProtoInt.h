// What the guild module's message, command and member files share.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Client/Guild/GuildCliInt.h"
#include "Net/Msg/MsgChannel.h"

// The send table's entry of a command id of the module.
const MsgSendEntry *GuildMsgSendEntry(u32 id);

// ---- members. An operation that refuses a server record changes nothing and returns the reason
// for the record's WorldDrop line; null means done.
// Adds the member (its slot and update time are the table's), first removing one of that name.
const char *GuildMemberAdd(const GuildMember &member);
// Nothing for an unknown name.
void GuildMemberRemove(const char16_t *name);
// The parts of the pending update, made on the first part.
void GuildMemberUpdateDisplayName(const char16_t *displayName);
void GuildMemberUpdateText(const char16_t *text);
void GuildMemberUpdateValues(u32 value, u32 value4);
void GuildMemberUpdateRank(u32 rank);
// Applies the pending update to the member of that name; an unknown name keeps it pending, and
// without a pending update nothing happens.
void GuildMemberApply(const char16_t *name);
// Frees every member, no UI messages; the pending update stays.
void GuildMembersClear();

// ---- invitations
// Its slot and arrival time are the table's.
const char *GuildInviteAdd(const GuildInvitation &invite);
// The first invitation of that key and kind, if any, with UI_MSG_GUILD_INVITE_REMOVE.
void GuildInviteRemove(const GuildKey &key, u32 kind);
// Every invitation of a kind: announced one by one, or silently.
void GuildInvitesRemoveKind(u32 kind, BOOL announce);
void GuildInvitesClear();

// ---- history
// Past GUILD_HISTORY_MAX the oldest event goes.
void GuildHistoryAdd(u32 value, const char16_t *text);
void GuildHistoryClear();
