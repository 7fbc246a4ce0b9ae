// Entry points of the game UI that the shell, the dialogs and other subsystems reach without
// knowing the game UI's units.
#pragma once

#include "Base/Os/OsTypes.h"

// Seconds to show a text: 1 + 0.075 per character.
float GmTextGetDisplayTime(const char16_t *text);
// The kind value of the mission's map (10: a mission the character has not unlocked yet).
unsigned GmMissionGetMapKind(unsigned missionId);
// The text naming the kind of an unlockable item; 100298 for none.
unsigned GmItemGetUnlockKindText(unsigned itemType, u32 flags);
// 1 while a key bound to key action 148 is held; 0 while observing.
BOOL GmKeyActionIsDown();
