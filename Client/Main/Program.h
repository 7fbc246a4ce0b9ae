// Client start-up and shutdown. The program's entry calls ProgramStart on the first thread, waits
// in ExeRun until the last event context has ended, then calls ProgramShutdown. ClientStart
// handles the modes that end at once, opens the archive, loads the preferences and creates the
// interactive event context; its first event starts the modules and EVENT_QUIT stops them.
#pragma once

#include "Base/Os/OsTypes.h"

struct EventHdr;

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

void ProgramStart();
void ProgramShutdown();

// Called on the signal thread when the player asks the program to stop (SIGINT, SIGTERM): ends
// the event contexts, after which ExeRun returns.
void ProgramRequestQuit();

void ClientStart();
// Fills the block from the parameters and the preferences (which must be loaded).
void MainCliGetLoginDefaults(LoginDefaults *out);

// Handlers of the client's event context.
void ClientOnFirstEvent(const EventHdr *hdr, const void *payload);
void ClientOnQuit(const EventHdr *hdr, const void *payload);
void ClientOnAppActivate(const EventHdr *hdr, const void *payload);
void ClientOnFocusGained(const EventHdr *hdr, const void *payload);
void ClientOnFocusLost(const EventHdr *hdr, const void *payload);
void ClientOnFrameBegin(const EventHdr *hdr, const void *payload);
// Applies a change of the application-active state.
void ClientSetActive(u32 active);

// Tests: the module state back to a fresh process's.
void ProgramResetForTest();
