// The authentication client: the one connection to the authentication server (channel 3), its
// greeting, keep-alive and welcome, the account state the sign-in fills, and the sign-in request.
#pragma once

#include "Base/Os/ExeAddr.h"
#include "Base/Os/OsTypes.h"

struct W9xSocket;

constexpr u32 VC_AUTH_DEFAULT_PORT = 6112;
constexpr u32 VC_BUILD_ID = 1;
constexpr u32 VC_KEEP_ALIVE_SECONDS = 120;
constexpr u32 VC_PREFERRED_MAX_AGE = 43200;
// The server's stored file: u32 size, u32 CRC and at most this much compressed data.
constexpr u32 VC_STORED_FILE_MAX = 8 + 65536;

// Client messages of the authentication client.
enum : u32 {
    VC_MSG_WELCOME      = 10,
    VC_MSG_SIGN_IN      = 14,
    VC_MSG_EMAIL_STATUS = 15,
    VC_MSG_STORED_FILE  = 51,
    VC_MSG_FEATURES     = 26,
    VC_MSG_NOTICE_20    = 40,
    VC_MSG_NOTICE_21    = 41,
    VC_MSG_NOTICE_0B    = 44,
    VC_MSG_NOTICE_0C    = 45,
    VC_MSG_SERVER_TEXT  = 46,
    VC_MSG_MESSAGE_ADDED = 48,
    VC_MSG_MESSAGE_LIST = 50,
};
// Client message 46: {u32, u32, text (256 units), text (256 units)}.
constexpr u32 VC_SERVER_TEXT_BYTES = 2056;

// An entry of the account's message list.
struct VcMessageEntry {
    u8 id[16];
    u32 value;
    char16_t name[20];
    char16_t name2[20];
    u64 time;  // FILETIME
    char16_t text[256];
};
constexpr u32 VC_SIGN_IN_RESULT_BYTES = 304;

void VcAuthRegister();
void VcAuthUnregister();
// A dotted IPv4 address with an optional port; anything else is logged and ignored.
void VcSetAuthServer(const char16_t *address);
// 0 with the current session's id; -1 while connecting or looking up; else 58 or 26.
int VcAuthGetConnection(u32 *sessionId);
// TRUE when the mode changed. addr NULL or all zero: none preferred.
BOOL VcAuthConnect(unsigned mode, const ExeAddr *addr);
// The preferred address while its record is young enough, else NULL.
const ExeAddr *VcAuthGetPreferredAddress();
BOOL VcAuthOnSocket(unsigned code, W9xSocket *socket, unsigned bytes, const void *data, u32 connId,
                    void **connObj);
int VcAuthReady(void *param, unsigned error);
BOOL VcAuthIsSignedIn();
BOOL VcAuthHasCharacterName();
// Socket message 9: a lookup's addresses arrived.
void VcAuthOnLookupDone();
void VcAuthCancelLookup();
// Drops the authentication connection (and its keep-alive).
void VcAuthDrop();

// The sign-in (kind 0x80000001): the portal user id, the one-time game token and the character
// name (empty: the first of the list, and status 1 is sent after).
void VcAuthSignIn(const u8 portalUserId[16], const u8 token[16], const char16_t *characterName);
// The same with the character name the sign-in asks for (the current one when none was given) and
// whether none was given.
void VcAuthSignInNamed(const u8 portalUserId[16], const u8 token[16], const char16_t *characterName,
                       BOOL noName);
void VcLogout();

// The account state the sign-in filled.
struct VcAccountView {
    char16_t email[64];
    char16_t characterName[20];
    u8 accountId[16];
    u8 characterId[16];
    u32 territory;
    u32 emailStatus;
    u32 accountValue;
    u32 paidRenames;
    unsigned characterCount;
    unsigned featureCount;
};
void VcAuthGetAccount(VcAccountView *view);
// The entry of the message list with that id; FALSE when none has it.
BOOL VcGetMessageEntry(const u8 id[16], VcMessageEntry *entry);
unsigned VcAuthGetMessageCount();
// The installation id (read or made once per run; all zero when none could be made).
const u8 *VcAuthGetInstallationId();
// Client message 46 from a server-text record {u32 id, u32, u32, text, text} (authentication 0x0d,
// game 0x0e).
void VcPostServerText(const void *record);
// Feature counts, kept sorted; 0 when absent.
u32 VcGetAccountFeatureCount(u32 feature);

// Tests: the clock of the preferred record (seconds), and state back to start.
void VcAuthSetClockForTest(u32 (*clock)());
void VcAuthResetForTest();
