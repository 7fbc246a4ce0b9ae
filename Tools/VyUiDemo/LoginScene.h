// The demo's login-shaped dialog: the titled, closable dialog chrome around two labels, an
// account edit, a password edit (which warns about Caps Lock), a toggle button and a default
// button, placed by the form file. Typing fills the fields, Tab walks them, Enter clicks the
// default button, Escape closes the dialog.
#pragma once

#include <string>

#include "Engine/Frame/Frame.h"

// Child codes of the dialog's controls; the dialog is child kLoginDialog of its parent.
enum : u32 {
    kLoginDialog = 40,
    kLoginAccountLabel = 1,
    kLoginAccount = 2,
    kLoginPasswordLabel = 3,
    kLoginPassword = 4,
    kLoginRemember = 5,
    kLoginSignIn = 6,
};
constexpr u32 kLoginDialogFlags = 0x41;  // titled, closable

// What the default button saw when it was last clicked. The password's length only: its text is
// read into a buffer that is wiped at once.
struct LoginSubmit {
    unsigned count;
    std::u16string account;
    unsigned passwordLength;
    bool remember;
};

// Loads the forms from formFile and makes the dialog under the root; its id.
FrameId LoginSceneBuild(const char16_t *formFile);
const LoginSubmit &LoginSceneLastSubmit();
void LoginSceneResetForTest();
