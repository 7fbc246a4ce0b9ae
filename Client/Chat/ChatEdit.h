// What the chat window's edit line keeps while the window comes and goes: the history of sent lines
// stepped through with the arrow keys, the recent whisper partners (reply names), the text and
// whisper name saved when the window closed, and the set of names offered for completion (reply
// names, party members, friends and guild members). Interactive context only.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"

constexpr unsigned CHAT_EDIT_HISTORY_MAX = 50;
constexpr unsigned CHAT_EDIT_REPLY_NAMES_MAX = 8;
// Reply names are the same when they agree in this many units.
constexpr unsigned CHAT_EDIT_NAME_UNITS = 20;

// The completion names: terminated coded texts one after another. UI_MSG_CHAT_EDIT_CHANGED
// carries a pointer to it.
struct ChatNameSet {
    TArray<char16_t> packed;
};

// Frees the reply names and the history, empties both fragments, rebuilds the name set and stops
// listening to the friend and guild list changes.
void ChatEditClear();

// Reply names are collected and the name set kept (and rebuilt on friend and guild list changes)
// only while enabled.
void ChatEditEnableNames();
void ChatEditDisableNames();

// A sent line (not empty). A recalled line sent again unchanged is not stored twice.
void ChatEditAddHistory(const char16_t *text);
// The first call after a reset gives the newest line (the one last sent or recalled), each further
// call the next older, at the oldest that one again; null without history.
const char16_t *ChatEditHistoryOlder();
// The line after the one last given, null when there is none.
const char16_t *ChatEditHistoryNewer();
void ChatEditHistoryReset();

// A whisper partner, moved to the front; the least recent of 8 makes room.
void ChatEditAddReplyName(const char16_t *name);
// Null when there is none.
const char16_t *ChatEditGetLastReplyName();

// The saved fragments: text copied into *text (terminated; empty when none was saved).
void ChatEditGetFragmentMessage(TArray<char16_t> *text, u32 *hadFocus);
void ChatEditGetFragmentWhisperName(TArray<char16_t> *text, u32 *hadFocus);
void ChatEditSetFragmentMessage(const char16_t *text, u32 hadFocus);
void ChatEditSetFragmentWhisperName(const char16_t *text, u32 hadFocus);

void ChatEditGetNameSet(TArray<char16_t> *packedEncodedTextSet);
// Rebuilds the name set; a set that changed is broadcast.
void ChatEditRefreshNames();
