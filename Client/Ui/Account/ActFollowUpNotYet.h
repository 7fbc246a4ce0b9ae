// Stand-ins for the dialogs that follow a sign-in on the login screen, under their final names:
// each logs its creation and makes nothing.
#pragma once

#include "Engine/Frame/Frame.h"

int ActMatrixCardProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int ActCtlChangeEmailProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int ActDlgValidationErrorProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int ActDlgChooseAcctProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int ActDlgSecurityCodeProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int ActMotdProc(const FrameMsgHdr *hdr, void *msgData, void *result);
