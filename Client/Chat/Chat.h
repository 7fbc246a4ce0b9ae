// The chat client: the last 512 chat lines with their channel and time, whispers and the other
// chat notices of the authentication server turned into chat lines, the channel preferences, the
// chat dump to numbered text files in the user data folder, and the chat filter that cleans a
// text before it is shown. Chat lines are coded texts. Everything runs on the interactive thread.
#pragma once

#include "Base/Os/OsTypes.h"

// Chat channels are numbers below this; channel 7 is never stored in the log.
constexpr unsigned COMM_TYPES = 15;
constexpr unsigned CHAT_LOG_LINES = 512;
// Whispers held before ChatLogReleaseWhispers; beyond this the oldest is dropped.
constexpr unsigned CHAT_HELD_WHISPERS_MAX = 256;
constexpr unsigned CHAT_SENDER_UNITS = 20;

// Cleans text in place at a filter level (0 to 3): the network layer's word filter, the player's
// lists of ChatFilter.ini, then (level above 0) the archive's lists. 1 when the text was
// suppressed (it is then empty), else 0.
BOOL ChatFilterText(char16_t *text, unsigned level);

// Creates the log (empty, whispers held) when there is none and listens for the authentication
// server's chat notices; clears the chat edit line.
void ChatInit();
// Destroys the log with its lines, senders and held whispers; clears the chat edit line.
void ChatClear();

// Stores a coded line unless the channel is 7. 0 when there is no log, else nonzero.
BOOL ChatLogAddText(const char16_t *coded, unsigned channel);
// The next stored line at or after *position (0 = the oldest), *position moved past it; at the end
// null with channel COMM_TYPES and time 0. Null without a log. time is a file time.
const char16_t *ChatLogEnum(unsigned *position, unsigned *channel, u64 *time);

// The channel's hide preference (TRUE = hidden); FALSE for channels without one.
BOOL ChatIsChannelHidden(unsigned channel);
// The flag preference that hides the channel, PREF_FLAGS when it has none.
unsigned ChatGetChannelPrefId(unsigned channel);
// FALSE for 7 (never logged), else TRUE.
BOOL ChatIsLanguageValid(u32 value);

void ChatLogHoldWhispers();
// Shows every held whisper in arrival order; the log must exist.
void ChatLogReleaseWhispers();

// Writes the visible history to the next free ChatDump/vyNNN.txt in the user data folder.
void ChatLogDump();

// Copies a name without its suffix: word by word, stopping before the first word that begins with
// '(' or '[', without trailing white space, at most units - 1 units; always terminated.
void ChatCopyName(char16_t *dst, const char16_t *src, unsigned units);
