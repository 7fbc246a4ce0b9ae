// Stand-in for the chat edit line until it is built: what the chat log calls of it.
#pragma once

// Forgets the edit line's history, reply names and saved fragments.
void ChatEditClear();
// A whisper partner for the reply names.
void ChatEditAddReplyName(const char16_t *name);
