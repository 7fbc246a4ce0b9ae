// Client start-up and shutdown. The program's entry calls ProgramStart on the first thread, waits
// in ExeRun until the last event context has ended, then calls ProgramShutdown. ClientStart
// handles the modes that end at once, opens the archive, loads the preferences and creates the
// interactive event context; its first event starts the modules and EVENT_QUIT stops them.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Client/Ui/UiStartup.h"

struct EventHdr;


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
