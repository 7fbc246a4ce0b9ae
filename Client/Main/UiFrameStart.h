// The user interface's part of start-up that draws: the graphics device, the frame system, the
// game's fonts, text styles and forms.
#pragma once

#include "Base/Os/OsTypes.h"

struct LoginDefaults;

// FALSE when no device could be made: the player has been told and the context is quitting.
// A card that is not supported warns first; declining it fails the start the same way.
BOOL UiFrameStart(const LoginDefaults *block);
// The root frame ("Root", the screen's child 0), placed by the "SCREEN" form.
void UiCreateRootFrame();
void UiFrameStop();

// Whether the card (vendor and device ids) is warned about: always for a listed bad card, else once
// per new device id (kept in the "LastDevice" preference), for a known vendor only when listed.
BOOL UiVideoCardWarns(u32 vendor, u32 device);
