#include "Client/Net/Cli/VcPortal.h"

#include <string.h>

#include "Base/Os/ExeAddr.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Client/Net/Cli/VcAccount.h"
#include "Client/Net/Cli/VcAuth.h"
#include "Client/Net/Cli/VcNet.h"
#include "Client/Net/Cli/VcTrans.h"
#include "Client/Param/Param.h"

namespace {

constexpr u32 kProgramId = 1;
// The value option that overrides the portal's port.
constexpr u32 kPortalPortValue = 50;
constexpr u32 kDefaultPort = 6112;
constexpr u32 kDefaultParamPort = 6600;

struct Api {
    BOOL (*initialize)(u32);
    BOOL (*initializeWithParams)(u32, u32, const ExeAddr *, u32, const char16_t *);
    void (*startCleanup)();
    void (*destroy)();
    void (*registerNotify)(PortalNotifyProc, void *);
    void (*login)(const char16_t *, const char16_t *, const char *);
    void (*loginSecondaryAuth)(const char16_t *);
    const u8 *(*getUserId)();
    void (*listGameAccounts)(const char16_t *);
    void (*requestGameToken)(const char16_t *, const char16_t *);
    void (*cancelLogin)();
    void (*getGameAccountList)(PortalGameAccountList *);
};

const char *const kNames[] = {
    "PortalInitialize",       "PortalInitializeWithParams", "PortalStartCleanup", "PortalDestroy",
    "PortalRegisterNotify",   "PortalLogin",                "PortalLoginSecondaryAuth",
    "PortalGetUserId",        "PortalListGameAccounts",     "PortalRequestGameToken",
    "PortalCancelLogin",      "PortalGetGameAccountList",
};
static_assert(sizeof(Api) == sizeof(kNames) / sizeof(kNames[0]) * sizeof(void (*)()));

Api s_api;
BOOL s_available;
char16_t s_chosenAccount[PORTAL_ACCOUNT_NAME_CHARS];
char16_t s_characterName[20];
BOOL s_noCharacterName;
const LoginExport *s_testTable;
unsigned s_testCount;

const char *const kNoticeNames[] = {
    "PORTAL_NOTIFY_MIGRATE_ACCOUNT",      "PORTAL_NOTIFY_IGNORED",
    "PORTAL_NOTIFY_AUTH_ASSOCIATE_DEVICE", "PORTAL_NOTIFY_AUTH_DISASSOCIATE_DEVICE",
    "PORTAL_NOTIFY_AUTH_PORTAL_ID",       "PORTAL_NOTIFY_REGISTER_PHONE",
    "PORTAL_NOTIFY_AUTHZ_REQUEST",        "PORTAL_NOTIFY_GRANT_AUTHZ",
    "PORTAL_NOTIFY_DENY_AUTHZ",           "PORTAL_NOTIFY_WHITELIST_IP",
    "PORTAL_NOTIFY_PRESENCE_WHISPER",     "PORTAL_NOTIFY_PRESENCE_CHANNEL_TALK",
};

const char *LanguageTag(u32 language) {
    static const char *const tags[] = {"en", "ko", "fr", "de", "it", "es", "zh-Hant", "zh-Hans", "ja", "pl", "ru"};
    return language < sizeof(tags) / sizeof(tags[0]) ? tags[language] : nullptr;
}

// Client message 14 for a failure of the library's part.
void PostSignInError(u32 error, const PortalNotifyRecord *record, BOOL withEmail) {
    u8 out[VC_SIGN_IN_RESULT_BYTES] = {};
    memcpy(out, &error, 4);
    if (withEmail)
        memcpy(out + 4, VcAuthAccount()->email, sizeof(VcAuthAccount()->email));
    if (record) {
        memcpy(out + VC_SIGN_IN_PORTAL_RECORD, &record->result, 2);
        memcpy(out + VC_SIGN_IN_PORTAL_RECORD + 2, record->detail, 6);
    }
    VcPostClientMessage(VC_MSG_SIGN_IN, out, sizeof(out));
}

void RequestToken() {
    s_api.registerNotify(VcPortalNotify, nullptr);
    s_api.requestGameToken(PropGetGameCode(), s_chosenAccount);
}

}  // namespace

BOOL VcPortalLoad(const char16_t *portalParam, BOOL *accessDenied) {
    if (accessDenied)
        *accessDenied = FALSE;
    s_available = FALSE;
    unsigned count;
    const LoginExport *table = s_testTable ? s_testTable : LoginGetExports(&count);
    if (s_testTable)
        count = s_testCount;
    void (**slots)() = (void (**)())&s_api;
    for (unsigned i = 0; i < sizeof(kNames) / sizeof(kNames[0]); ++i) {
        slots[i] = nullptr;
        for (unsigned k = 0; k < count; ++k)
            if (!strcmp(table[k].name, kNames[i]))
                slots[i] = table[k].fn;
        if (!slots[i]) {
            LogMsg(LOG_TYPE_ERROR, "LoginClient function %s not found in DLL", kNames[i]);
            memset(&s_api, 0, sizeof(s_api));
            return FALSE;
        }
    }
    u32 port = ParamGetValue(kPortalPortValue);
    if (portalParam && portalParam[0]) {
        LogMsg(LOG_TYPE_PERF, "Using LoginClient DLL %S with %u, %u, %S", u"(built in)", kProgramId, 0u, portalParam);
        ExeAddr addr;
        BOOL parsed = ExeAddrFromString(&addr, portalParam, port ? port : kDefaultParamPort);
        if (!parsed)
            LogMsg(LOG_TYPE_ERROR, "Portal address '%S' is not an address", portalParam);
        s_api.initializeWithParams(kProgramId, 0, parsed ? &addr : nullptr,
                                   parsed ? ExeAddrGetPort(&addr) : 0, PropGetGameCode());
    } else {
        s_api.initialize(port ? port : kDefaultPort);
    }
    s_available = TRUE;
    return TRUE;
}

BOOL VcPortalIsAvailable() {
    return s_available;
}

void VcPortalStartCleanup() {
    if (s_available)
        s_api.startCleanup();
}

void VcPortalDestroy() {
    if (s_available)
        s_api.destroy();
    s_available = FALSE;
    memset(&s_api, 0, sizeof(s_api));
    s_chosenAccount[0] = 0;
}

void VcPortalNotify(u32 code, void *, const PortalNotifyRecord *record) {
    u32 result = record->result;
    switch (code) {
        case PORTAL_NOTIFY_LOGIN:
            if (result)
                PostSignInError(result == 42 ? VC_ERROR_PORTAL_242 : result, record, FALSE);
            else
                s_api.listGameAccounts(PropGetGameCode());
            break;
        case PORTAL_NOTIFY_SECONDARY:
            if (result)
                PostSignInError(result, record, FALSE);
            else
                VcPostClientMessage(VC_MSG_SECONDARY_AUTH, &record->value, 4);
            break;
        case PORTAL_NOTIFY_GAME_TOKEN:
            if (result) {
                LogMsg(LOG_TYPE_PERF, "Portal login failure");
                PostSignInError(result, record, FALSE);
            } else {
                VcAuthSignInNamed(s_api.getUserId(), record->token, s_characterName, s_noCharacterName);
            }
            break;
        case PORTAL_NOTIFY_GAME_ACCOUNTS:
            if (record->accountCount == 0) {
                LogMsg(LOG_TYPE_ERROR, "No Vy1 account associated with this portal account");
                PostSignInError(result ? VC_ERROR_GAME_ACCOUNT_LIST : VC_ERROR_NO_GAME_ACCOUNT, record, TRUE);
            } else if (record->accountCount == 1) {
                StrCopy(s_chosenAccount, record->accounts[0].name, PORTAL_ACCOUNT_NAME_CHARS);
                RequestToken();
            } else {
                LogMsg(LOG_TYPE_ERROR, "Too many Vy1 accounts associated with this portal account (n=%u)",
                       record->accountCount);
                PostSignInError(VC_ERROR_MANY_GAME_ACCOUNTS, record, FALSE);
            }
            break;
        case PORTAL_NOTIFY_IGNORED:
            break;
        default: {
            const char *name = code >= PORTAL_NOTIFY_MIGRATE_ACCOUNT && code <= PORTAL_NOTIFY_PRESENCE_CHANNEL_TALK
                                   ? kNoticeNames[code - PORTAL_NOTIFY_MIGRATE_ACCOUNT]
                                   : "PORTAL_NOTIFY_UNKNOWN_CODE";
            LogMsg(LOG_TYPE_ERROR, "Unknown PortalNotify code = %s", name);
            PostSignInError(VC_ERROR_PORTAL_NOTICE, record, FALSE);
            break;
        }
    }
}

void VcPortalCancelLogin() {
    if (s_available)
        s_api.cancelLogin();
}

void VcLogin(const char16_t *email, const char16_t *password, const char16_t *characterName) {
    VcTransCancel(VC_CANCEL_SIGN_IN);
    if (!s_available) {
        PostSignInError(VC_ERROR_NO_LOGIN_LIBRARY, nullptr, FALSE);
        return;
    }
    VcAccountState *a = VcAuthAccount();
    s_noCharacterName = !characterName || !characterName[0];
    StrCopy(s_characterName, s_noCharacterName ? a->characterName : characterName, 20);
    if (email && password) {
        // Credentials longer than an account can hold cannot be right: never sign in with a cut copy.
        if (StrLen(email) >= 64 || StrLen(password) >= PORTAL_PASSWORD_CHARS) {
            LogMsg(LOG_TYPE_ERROR, "E-mail or password too long");
            PostSignInError(PORTAL_RESULT_DENIED, nullptr, FALSE);
            return;
        }
        StrCopy(a->email, email, 64);
        char16_t copy[PORTAL_PASSWORD_CHARS];
        StrCopy(copy, password, PORTAL_PASSWORD_CHARS);
        s_api.registerNotify(VcPortalNotify, nullptr);
        s_api.login(a->email, copy, LanguageTag(a->language));
        explicit_bzero(copy, sizeof(copy));
    } else {
        RequestToken();
    }
}

void VcChooseGameAccount(const char16_t *name) {
    StrCopy(s_chosenAccount, name ? name : u"", PORTAL_ACCOUNT_NAME_CHARS);
    if (s_available)
        RequestToken();
}

void VcLoginSecondaryAuth(const char16_t *code) {
    if (s_available)
        s_api.loginSecondaryAuth(code);
}

void VcGetGameAccountList(u32 *count, const PortalGameAccount **list) {
    PortalGameAccountList out = {};
    if (s_available)
        s_api.getGameAccountList(&out);
    *count = out.count;
    *list = out.list;
}

void VcPortalSetExportsForTest(const LoginExport *table, unsigned count) {
    s_testTable = table;
    s_testCount = count;
}
