// The account screens and their dialogs (stand-ins until their screens land).
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

// The e-mail page ("Email"): notifies 6 and 7; message 70 fills an ActEmailRecord.
int ActCrEmailProc(const FrameMsgHdr *hdr, void *msgData, void *result);
// The retry page (the re-login dialog): notifies 6 and 7.
int ActDlgAuthProc(const FrameMsgHdr *hdr, void *msgData, void *result);

enum : u32 {
    ACT_MSG_GET_EMAIL = 70,
};

// Plays the named character once the account has signed in and enters the game server it is
// given; FALSE when not signed in, already playing or no name.
BOOL UiSeamSignInPlay(const char16_t *name);
// The character the sign-in settled on (the one asked for, else the account's first; empty when
// not signed in).
const char16_t *UiSeamSignInCharacter();
void UiSeamSignInStop();
