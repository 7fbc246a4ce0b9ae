// Screenshots: the root frame's screenshot key prepares a capture (highest detail, no cursor and,
// when asked, no interface); at the end of that drawn frame the back buffer is written to the next
// free "Screens/vyNNN.jpg" of the user-data folder, or a 24-bit BMP when JPEG is off or fails, and
// the result is posted to the chat. Files are created new (never over an existing one), 0600 in a
// 0700 folder.
#pragma once

#include "Base/Os/OsTypes.h"

enum : u32 {
    UI_TEXT_SCREENSHOT_SAVED = 1862,    // with the path
    UI_TEXT_SCREENSHOT_FAILED = 1863,
};
constexpr u32 UI_SCREENSHOT_CHANNEL = 10;

// Nothing while a capture waits already.
void UiScreenBeginCapture(BOOL includeUi);
// At the end of the drawn frame (the root's FRAME_MSG_FRAME_END): captures, writes, restores.
void UiScreenFinishCapture();
// The path of the next shot ("vyNNN.jpg", NNN from 1 to 999) in the Screens folder, which is
// made when missing; FALSE when the folder cannot be made, every number is used or the path does
// not fit chars units.
BOOL UiScreenMakeFileName(unsigned chars, char16_t *path);
