// The account screens, their dialogs and the name entry (stand-ins until their screens land).
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

// The e-mail page ("Email"): notifies 6 and 7; message 70 fills an ActEmailRecord.
int ActCrEmailProc(const FrameMsgHdr *hdr, void *msgData, void *result);
// The retry page (the re-login dialog): notifies 6 and 7.
int ActDlgAuthProc(const FrameMsgHdr *hdr, void *msgData, void *result);
// The name entry: 72 {out int} (its data) whether the name is valid; 70 {length, buffer} copies the name.
int UiNameCreatorProc(const FrameMsgHdr *hdr, void *msgData, void *result);

enum : u32 {
    ACT_MSG_GET_EMAIL = 70,
    UI_NAME_MSG_GET_NAME = 70,
    UI_NAME_MSG_IS_VALID = 72,
};
struct UiNameGetName {
    u32 length;        // units of buffer, the terminator included
    char16_t *buffer;
};
