// The login screen: the frame the pre-game scene puts over its background while the user signs in.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

// Creation parameter: ActLoginCreateParam (ActLoginGetInitialCredentials), handed to the login
// dialog. Notifies its parent 6 with the sign-in's 304-byte record once the account is in, 7
// (create an account) with the territory, 8.
int ActFrLogin(const FrameMsgHdr *hdr, void *msgData, void *result);
// Starts a login with the typed account and this password (the caller wipes its copy).
void ActFrLoginSubmit(FrameId loginFrame, const char16_t *email, const char16_t *password,
                      const char16_t *characterName, BOOL flag);

enum : u32 {
    ACT_LOGIN_DLG_EULA = 0,
    ACT_LOGIN_DLG_LOGIN = 1,
    ACT_LOGIN_DLG_MATRIX_CARD = 2,
    ACT_LOGIN_DLG_RENAME = 3,
    ACT_LOGIN_DLG_VALIDATION_ERROR = 4,
    ACT_LOGIN_DLG_CHOOSE_ACCOUNT = 5,
    ACT_LOGIN_DLG_SECURITY_CODE = 6,
    ACT_LOGIN_DIALOGS = 7,   // dialog d is child d + 10

    ACT_FR_LOGIN_NOTIFY_SIGNED_IN = 6,
    ACT_FR_LOGIN_NOTIFY_CREATE = 7,
    ACT_FR_LOGIN_NOTIFY_8 = 8,
};

// The logo by the text language and the user's own language.
struct ActLoginLogo {
    u32 artFile;
    float width, height, offset;
};
ActLoginLogo ActLoginChooseLogo(int textLanguage, int userLanguage);
constexpr u32 ActLoginLogoLayer = 5;
