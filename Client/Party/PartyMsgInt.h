// What the party module's message and command files share.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Net/Msg/MsgChannel.h"

// The send table's entry of a client message id of the module; null for another id.
const MsgSendEntry *PartyMsgSendEntry(u32 id);

// The client flags (PARTY_CLIENT_*); a change sets, then clears, bits.
u32 PartyFlagsGet();
void PartyFlagsChange(u32 set, u32 clear);
// Sets the bits when on is nonzero, else clears them.
inline void PartyFlagsPut(u32 bits, u32 on) {
    PartyFlagsChange(on ? bits : 0, on ? 0 : bits);
}

// The kind UI_MSG_PARTY_TEXT gives result codes; a status report gives the status instead.
constexpr u32 PARTY_TEXT_KIND_RESULT = 8;
// A result code with its text: to the chat log first when toChat, then as uiMsg {code, text}.
void PartyReport(u32 uiMsg, u32 code, BOOL toChat);
// UI_MSG_PARTY_TEXT {code, kind, text}.
void PartyReportText(u32 code, u32 kind, const char16_t *text);
