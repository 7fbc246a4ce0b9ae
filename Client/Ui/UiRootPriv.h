// The root frame's pieces shared between its files.
#pragma once

#include "Client/Ui/UiRoot.h"

// ---- chat lines and the play-time reminder (UiRootChat.cpp) ---------------------------------------
constexpr float UI_ROOT_PLAY_TIME_PERIOD = 300;
// The guild and party messages after which the chat edit line's names are rebuilt.
void UiRootSubscribeNames(FrameId root);
// UI_MSG_LOGOUT, the chat messages and the name updates; FALSE for any other message.
bool UiRootChatMsg(FrameId root, u32 msgId, const void *data);
void UiRootPlayTimeReminder();
// Releases the held whispers once the chat has started (a game view may report before it has).
void UiRootReleaseWhispers();
// The chat ends with the root.
void UiRootChatEnd();

// ---- web addresses and the external-page wait box (UiRootUrl.cpp) ---------------------------------
// UI_MSG_OPEN_URL and the external-page messages; FALSE for any other message.
bool UiRootUrlMsg(FrameId root, u32 msgId, void *data, void *result);
// The boxes' notifications.
void UiRootUrlNotify(const FrameMsgNotify *notify);
// Forgets the wait state with the root.
void UiRootUrlReset();
