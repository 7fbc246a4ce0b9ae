// The login library at network start-up and shutdown, its notifications, and the sign-in requests
// that go through it: VcLogin, VcChooseGameAccount, VcLoginSecondaryAuth. Interactive context only.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Net/Login/LoginClient.h"

// Sign-in errors of the login library's part (client message 14).
enum : u32 {
    VC_ERROR_PORTAL_242       = 242,  // the library's result 42
    VC_ERROR_PORTAL_NOTICE    = 243,  // a notification the client does not handle
    VC_ERROR_NO_GAME_ACCOUNT  = 244,
    VC_ERROR_MANY_GAME_ACCOUNTS = 245,
    VC_ERROR_NO_LOGIN_LIBRARY = 248,
    VC_ERROR_GAME_ACCOUNT_LIST = 249,  // an empty list with a nonzero result
};
// Client message of a successful secondary authentication: {u32 value}.
constexpr u32 VC_MSG_SECONDARY_AUTH = 205;
// Offset in client message 14 of the library's four 16-bit values.
constexpr unsigned VC_SIGN_IN_PORTAL_RECORD = 200;

// Finds the twelve entry points and initialises the library (portalParam: "host[:port]", empty
// for none). TRUE when it is available. accessDenied is never set: nothing is written to disk.
BOOL VcPortalLoad(const char16_t *portalParam, BOOL *accessDenied);
BOOL VcPortalIsAvailable();
void VcPortalStartCleanup();
// Destroys the library; it is unavailable afterwards.
void VcPortalDestroy();
void VcPortalNotify(u32 code, void *param, const PortalNotifyRecord *record);
// VcCancelRequests with kind 1.
void VcPortalCancelLogin();

// email and password: sign in to the portal; either missing: a game token for the chosen game
// account. characterName NULL or empty: the current character, and the sign-in reports status 1.
void VcLogin(const char16_t *email, const char16_t *password, const char16_t *characterName);
void VcChooseGameAccount(const char16_t *name);
void VcLoginSecondaryAuth(const char16_t *code);
void VcGetGameAccountList(u32 *count, const PortalGameAccount **list);

// Tests: the table the entry points are looked up in (NULL: the stand-in's own).
void VcPortalSetExportsForTest(const LoginExport *table, unsigned count);
