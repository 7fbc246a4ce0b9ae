// Seams: the calls client start-up and shutdown make into subsystems that have not landed yet.
// Each logs one debug line "Name(arg, ...)" with its decimal arguments and answers what its
// caller relies on; a section goes when its subsystem arrives. UiStartup keeps the user
// interface's text-api part, its device and frame system (UiFrameStart.h, with the root frame) and
// UiSetFrameRateCap its whole rule, since the client runs on them.
#pragma once

#include "Base/Os/OsTypes.h"

struct LoginDefaults;
typedef struct LogReader *LogQueue;

// ---- user interface -------------------------------------------------------------------------------
BOOL UiStartup(LogQueue *logQueue, const LoginDefaults *defaults);
// 0 means 180; capped by the "fps" option, else by the frame-rate preference; 15 to 180; with
// vertical sync at most the display's refresh rate.
void UiSetFrameRateCap(u32 fps);
void UiShutdown();

// Tests: the user interface's start-up state back to none.
void ClientSeamsResetForTest();
