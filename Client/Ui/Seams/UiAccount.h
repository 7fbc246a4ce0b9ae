// The account pages not landed yet (stand-ins until their screens land).
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

// The e-mail page ("Email"): notifies 6 and 7; message 70 fills an ActEmailRecord.
int ActCrEmailProc(const FrameMsgHdr *hdr, void *msgData, void *result);

enum : u32 {
    ACT_MSG_GET_EMAIL = 70,
};
