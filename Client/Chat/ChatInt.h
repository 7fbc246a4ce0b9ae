// What the chat client's files share, and its test seams.
#pragma once

#include "Base/Os/OsTypes.h"

// The user data folder joined with a name, as UTF-8; FALSE when it does not fit or cannot be
// converted.
BOOL ChatUserDataPath(const char *name, char *path, unsigned bytes);

// Tests: the filter forgets its lists and load state.
void ChatFilterResetForTest();
// Tests: whether the archive's lists may be read (0 yes); null restores the network layer's answer.
void ChatFilterSetListStateForTest(int (*state)());

// A client message of the network layer (ids 45 to 50 are read) as the event handler gets it.
void ChatOnClientMessage(u32 msgId, const void *data, u32 bytes);

// The dump's last steps: the decoded text into the next free file of ChatDump.
void ChatLogDumpWrite(const char16_t *decoded);

// Who may whisper while only friends may (preference 85); tests replace them with recording fakes.
struct ChatWhisperLookups {
    BOOL (*isPartyMember)(const char16_t *name);  // a player of the own party
    u32 (*friendRelation)(const char16_t *name);  // 0 when not in the friend table
    BOOL (*isTradePartner)(const char16_t *name);
};
// Null restores the clients' own.
void ChatSetWhisperLookupsForTest(const ChatWhisperLookups *lookups);
// Tests: held whispers waiting for release.
unsigned ChatGetHeldWhisperCountForTest();
