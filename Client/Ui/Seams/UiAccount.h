// The account screens, their dialogs and the name entry (stand-ins until their screens land).
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

// The login page until the login screen (Client/Ui/Account/ActFrLogin.h) takes its place in the
// screen table; notifies its parent with 6 {AccountRecord} signed in, 7 and 8.
int ActFrLoginSeam(const FrameMsgHdr *hdr, void *msgData, void *result);
// Start-up credentials for the login page; the caller keeps and wipes the password.
void ActFrLoginAutoLogin(FrameId loginFrameId, const char16_t *email, const char16_t *password,
                         const char16_t *characterName, BOOL flag);
// The e-mail page ("Email"): notifies 6 and 7; message 70 fills an ActEmailRecord.
int ActCrEmailProc(const FrameMsgHdr *hdr, void *msgData, void *result);
// The retry page (the re-login dialog): notifies 6 and 7.
int ActDlgAuthProc(const FrameMsgHdr *hdr, void *msgData, void *result);
// The name entry: 72 {out int} (its data) whether the name is valid; 70 {length, buffer} copies the name.
int UiNameCreatorProc(const FrameMsgHdr *hdr, void *msgData, void *result);

enum : u32 {
    ACT_LOGIN_NOTIFY_SIGNED_IN = 6,
    ACT_MSG_GET_EMAIL = 70,
    UI_NAME_MSG_GET_NAME = 70,
    UI_NAME_MSG_IS_VALID = 72,
};
struct UiNameGetName {
    u32 length;        // units of buffer, the terminator included
    char16_t *buffer;
};

// The sign-in the stand-ins share with the program's start-up: signs in with the e-mail and
// password, then plays the character named (else the account's first) and enters the game server
// it is given. With a selection page up, the page is refreshed and chooses (UiSeamSignInPlay);
// started through a login page, that page reports the sign-in (6) and the selection it leads to
// chooses.
void UiSeamSignIn(const char16_t *email, const char16_t *password, const char16_t *characterName);
// The selection page the sign-in hands the choice to (0: none).
void UiSeamSignInSetPage(FrameId pageFrameId);
// Plays the character when the sign-in waits for the page's choice; FALSE otherwise.
BOOL UiSeamSignInPlay(const char16_t *name);
// Whether the account has signed in (the selection follows).
BOOL UiSeamSignInIsSignedIn();
// The character the sign-in was started with (empty for none).
const char16_t *UiSeamSignInCharacter();
void UiSeamSignInStop();
