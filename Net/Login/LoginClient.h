// Our stand-in for the login library: it signs a portal account in over the plain portal protocol
// (docs/PROTOCOL.md, "Portal"), lists the account's game accounts and hands out one-time game
// tokens. The client finds its twelve entry points by name in the table of LoginGetExports.
//
// Every call returns at once; results arrive as notifications, which run on the thread of the
// event context that was active at initialisation (posted there as EVENT_MESSAGE). The stand-in
// talks only to a loopback portal address: its link is plain.
#pragma once

#include "Base/Os/ExeAddr.h"
#include "Base/Os/OsTypes.h"

// Notification codes.
enum : u32 {
    PORTAL_NOTIFY_LOGIN         = 0,
    PORTAL_NOTIFY_SECONDARY     = 1,
    PORTAL_NOTIFY_GAME_TOKEN    = 2,
    PORTAL_NOTIFY_UNKNOWN_CODE  = 3,
    PORTAL_NOTIFY_GAME_ACCOUNTS = 4,
    PORTAL_NOTIFY_MIGRATE_ACCOUNT = 5,
    PORTAL_NOTIFY_IGNORED       = 6,
    PORTAL_NOTIFY_AUTH_ASSOCIATE_DEVICE = 7,
    PORTAL_NOTIFY_PRESENCE_CHANNEL_TALK = 16,
};

// Results of the stand-in itself (the portal may give others).
enum : u16 {
    PORTAL_RESULT_OK        = 0,
    PORTAL_RESULT_DENIED    = 1,  // wrong e-mail or password
    PORTAL_RESULT_NO_SERVER = 2,  // no loopback portal address, or the connection failed or was lost
    PORTAL_RESULT_PROTOCOL  = 3,  // a malformed portal reply
    PORTAL_RESULT_CANCELLED = 4,
    PORTAL_RESULT_BUSY      = 5,  // a request while another is pending
};

constexpr unsigned PORTAL_ACCOUNT_NAME_CHARS = 64;
constexpr unsigned PORTAL_MAX_GAME_ACCOUNTS = 16;
constexpr unsigned PORTAL_PASSWORD_CHARS = 101;

struct PortalGameAccount {
    char16_t name[PORTAL_ACCOUNT_NAME_CHARS];
};

// A notification's record: the four 16-bit values with the result first, then what the code
// carries.
struct PortalNotifyRecord {
    u16 result;    // 0: success
    u16 detail[3];
    u32 value;     // PORTAL_NOTIFY_SECONDARY
    u8 token[16];  // PORTAL_NOTIFY_GAME_TOKEN
    u32 accountCount;  // PORTAL_NOTIFY_GAME_ACCOUNTS
    PortalGameAccount accounts[PORTAL_MAX_GAME_ACCOUNTS];
};

struct PortalGameAccountList {
    u32 count;
    const PortalGameAccount *list;  // valid until the next list arrives
};

typedef void (*PortalNotifyProc)(u32 code, void *param, const PortalNotifyRecord *record);

// The entry points, in the order the client looks them up.
BOOL PortalInitialize(u32 port);
BOOL PortalInitializeWithParams(u32 programId, u32 zero, const ExeAddr *server, u32 port,
                                const char16_t *gameCode);
void PortalStartCleanup();
void PortalDestroy();
void PortalRegisterNotify(PortalNotifyProc proc, void *param);
// The password is reduced to its digest at once and never kept.
void PortalLogin(const char16_t *email, const char16_t *password, const char *languageTag);
void PortalLoginSecondaryAuth(const char16_t *code);
const u8 *PortalGetUserId();
void PortalListGameAccounts(const char16_t *gameCode);
void PortalRequestGameToken(const char16_t *gameCode, const char16_t *accountName);
void PortalCancelLogin();
void PortalGetGameAccountList(PortalGameAccountList *out);

struct LoginExport {
    const char *name;
    void (*fn)();
};
const LoginExport *LoginGetExports(unsigned *count);

// Tests without an event context: notifications go to post as {msgId, record}, and the test hands
// them back through LoginHandleMessage on its own thread.
constexpr u32 LOGIN_EVENT_MSG = 0x4C4F4731;
typedef BOOL (*LoginPostProc)(u32 msgId, const void *data, u32 bytes);
void LoginSetPostForTest(LoginPostProc post);
void LoginHandleMessage(const void *data, u32 bytes);
