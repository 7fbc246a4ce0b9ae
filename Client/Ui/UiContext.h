// The interface's context: one record a process, made first at start-up and ended last at
// shutdown, with the in-game interface context and the district counts that live as long.
#pragma once

#include "Base/Os/OsTypes.h"

struct GmContext;

struct UiContext {
    u32 accountKey[4];              // of the account the interface serves; zero until a sign-in
    u32 playStartMinutes;           // TimeGetMinutes when made or when the account changed
    u32 lastPlayTimeNoticeMinutes;  // of the last play-time notice
    GmContext *game;                // the in-game interface context
};

// Asserts that none exists.
void UiContextCreate();
// Nothing without a context.
void UiContextDestroy();
// Asserts that one exists.
UiContext *UiContextGet();
BOOL UiContextExists();
// Another account than the one served resets the district counts and the in-game context and
// restarts both minute stamps; the same account changes nothing.
void UiContextSetAccount(const u32 key[4]);
