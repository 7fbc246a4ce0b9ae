// Channel 3's message tables and the handlers behind its receive table.
#pragma once

#include "Base/Os/OsTypes.h"

void VcAuthTableRegister();

// Handlers in VcAuth.cpp that the receive table calls (param is the session).
void VcAuthOnWelcome(void *param, u32 challenge, u32 value);
void VcAuthOnStoredChunk(void *param, unsigned bytes, const void *data);
// A sign-in reply: id and its record.
void VcAuthOnSignInReply(u32 msgId, const void *record);
// What the server sends unasked (0x0b-0x0d, 0x10, 0x12, 0x13, 0x18, 0x20, 0x21): the record.
void VcAuthOnNotice(u32 msgId, const void *record);
