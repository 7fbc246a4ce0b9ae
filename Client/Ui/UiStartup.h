// The user interface's part of start-up that draws: the graphics device, the frame system, the
// game's fonts, text styles and forms.
#pragma once

#include "Base/Os/OsTypes.h"

// The start-up block: built on the first thread, copied into the EVENT_START payload after the
// event's 16-byte record, handed to the user interface.
struct LoginDefaults {
    u32 flags;
    BOOL soundEax;
    BOOL soundOptimizeStereo;
    char16_t email[256];
    BOOL safeDisplayMode;  // Alt, Ctrl and Shift held at start: the interface opens at 800 x 600
    BOOL postProcess;
    BOOL soundGlobalFocus;
    BOOL soundHardware3d;
    char16_t password[256];
    char16_t securityCharacterName[20];
    u32 reflections;
    u32 shadowQuality;
    u32 terrainQuality;
    u32 textureLod;
    BOOL noLod;
    u32 volMaster;
    u32 volMusic;
    u32 volBackground;
    u32 volDialog;
    u32 volEffect;
    u32 volUi;
    u32 soundQuality;
};
static_assert(sizeof(LoginDefaults) == 1140);

// FALSE when no device could be made: the player has been told and the context is quitting.
// A card that is not supported warns first; declining it fails the start the same way.
BOOL UiFrameStart(const LoginDefaults *block);
// The root frame ("Root", the screen's child 0), placed by the "SCREEN" form.
void UiCreateRootFrame();
void UiFrameStop();

// Whether the card (vendor and device ids) is warned about: always for a listed bad card, else once
// per new device id (kept in the "LastDevice" preference), for a known vendor only when listed.
BOOL UiVideoCardWarns(u32 vendor, u32 device);
