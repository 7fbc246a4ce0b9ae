// The own guild's members, the pending invitations and the guild history, as the roster,
// invitation and history windows read them. Members and invitations keep their slot for life;
// slot 0 is never used.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Client/Guild/GuildCli.h"

// Null for an empty or out-of-range slot.
const GuildMember *GuildCliMemberGet(u32 slot);
// The next member at or after *position, which moves past it; null at the end.
const GuildMember *GuildCliMemberEnum(u32 *position);
u32 GuildCliGetMemberCount();
// Members of ranks 3 to 5.
u32 GuildCliGetSeniorMemberCount();

// As the member calls.
const GuildInvitation *GuildCliInviteEnum(u32 *position);
const GuildInvitation *GuildCliGetInvite(u32 slot);
const GuildKey *GuildCliGetInviteKey(u32 slot);
// Invitations of a kind below GUILD_INVITE_KINDS.
u32 GuildCliGetInviteCount(u32 kind);

// Null when out of range; index 0 is the oldest event kept.
const GuildHistoryEvent *GuildCliGetHistoryEvent(u32 index);
u32 GuildCliGetHistoryCount();
