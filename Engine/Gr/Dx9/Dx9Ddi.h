// The back end's entry: command buffers of the graphics core run here, record by record, on one
// thread, against the context of their device index.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Gr/Dx9/Dx9Context.h"
#include "Engine/Gr/GrDdiCmd.h"

// Interface 1: runs a buffer and answers the last record's result, device loss (2) and driver
// errors (3) reported as 0. A record the reader refuses stops the buffer with 9.
u32 DdiExecute(u32 deviceIndex, u32 bytes, const void *commands);
// Runs one record the reader accepted; *advance receives the bytes to the next record.
u32 DdiDispatchCommand(u32 deviceIndex, DxContext *context, const void *record, u32 *advance);

// Installs DdiExecute as interface 1. Called from the program's module list.
void Dx9Register();

// The context of a device index, or NULL.
DxContext *DdiContextGet(u32 deviceIndex);
// The callbacks the last create command carried.
const DdiCallbacks *DdiGetCallbacks();
// Slots the context array holds (trailing empty ones are dropped after commands 5 and 26).
unsigned DdiContextSlotCount();
