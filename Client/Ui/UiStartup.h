// The interface's start-up and shutdown: the graphics device and its window, the frame system,
// the languages, the settings handed to the engine modules, fonts, text styles and the form file;
// the root frame after the sound start; the frame-rate cap.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Log.h"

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

// Runs once a process on the interactive context. FALSE when no device could be made, or the
// player declined a card that is warned about: the player has been told and the context is
// quitting. Keeps a copy of the block; the block passed in, the first event's own copy, loses its
// password.
BOOL UiStartup(LogQueue *logQueue, const LoginDefaults *block);
// What the screens draw with, from the default archive on the frame system's device: the model
// effects, the fonts and text styles, the text bullet and the forms (start-up's own step; hosts
// that run screens without start-up call it too).
void UiStartupLoadContent();
// Releases what start-up made, in reverse; also after a start that failed.
void UiShutdown();
// The root frame ("Root", the screen's child 0), placed by the "SCREEN" form.
void UiCreateRootFrame();

// The kept copy of the start-up block (all zero before start-up).
const LoginDefaults *UiGetStartupBlock();
// Wipes the kept copy's password: once the first auto-login has handed it on, or at start-up when
// the block cannot log in by itself.
void UiStartupForgetPassword();

// 0 means 180; capped by the "fps" option, else by the frame-rate preference; 15 to 180; with
// vertical sync at most the display's refresh rate.
void UiSetFrameRateCap(u32 fps);

// Whether the card (vendor and device ids) is warned about: always for a listed bad card, else once
// per new device id (kept in the "LastDevice" preference), for a known vendor only when listed.
BOOL UiVideoCardWarns(u32 vendor, u32 device);

// Tests: the kept block and the last frame-rate cap back to a fresh process's.
void UiStartupResetForTest();
