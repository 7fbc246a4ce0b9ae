// The account-creation and account-edit wizards (stand-ins in Client/Ui/Seams until they land).
#pragma once

#include "Engine/Frame/Frame.h"

int ActCreateProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int ActEditProc(const FrameMsgHdr *hdr, void *msgData, void *result);
