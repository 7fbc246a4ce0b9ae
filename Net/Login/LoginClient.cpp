#include "Net/Login/LoginClient.h"

#include <arpa/inet.h>
#include <string.h>

#include <algorithm>
#include <iterator>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "Base/Event/EvtApi.h"
#include "Base/Os/ExeSocket.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Net/GameLib/GmLib.h"

namespace {

// A reply line longer than this is malformed.
constexpr size_t kMaxLine = 4096;

struct Posted {
    uintptr_t generation;  // notices of a login that was replaced or cancelled are dropped
    u32 code;
    PortalNotifyRecord record;
};

struct State {
    std::mutex lock;
    std::condition_variable idle;
    EventContext *context = nullptr;
    BOOL handlerRegistered = FALSE;
    BOOL initialized = FALSE;
    BOOL haveServer = FALSE;
    ExeAddr server = {};
    // The socket of the current login (generation), NULL until connected.
    W9xSocket *socket = nullptr;
    unsigned socketId = 0;
    uintptr_t generation = 0;
    unsigned live = 0;  // sockets not yet gone
    std::string inbox;
    // The login waiting for the portal's greeting: its digest, never the password.
    BOOL loginPending = FALSE;
    // A login's final notice is posted but not yet handled: a cancel now must still answer.
    BOOL loginUndelivered = FALSE;
    u8 digest[GM_DIGEST_BYTES] = {};
    std::string email, language;
    // The request whose reply is awaited (a notification code), or ~0u.
    u32 awaiting = ~0u;
    u8 userId[16] = {};
};
State s;

// Interactive thread only.
PortalNotifyProc s_proc;
void *s_procParam;
LoginPostProc s_testPost;
PortalGameAccount s_accounts[PORTAL_MAX_GAME_ACCOUNTS];
u32 s_accountCount;

// Under the lock.
void Post(u32 code, const PortalNotifyRecord &record) {
    Posted p;
    memset(&p, 0, sizeof(p));
    p.generation = s.generation;
    p.code = code;
    p.record = record;
    if (s_testPost)
        s_testPost(LOGIN_EVENT_MSG, &p, sizeof(p));
    else if (!EventPost(s.context, (void *)&LoginHandleMessage, LOGIN_EVENT_MSG, &p, sizeof(p)))
        LogMsg(LOG_TYPE_ERROR, "Portal notification %u not delivered", code);
}

void PostResult(u32 code, u16 result) {
    PortalNotifyRecord record;
    memset(&record, 0, sizeof(record));
    record.result = result;
    Post(code, record);
}

std::string Hex(const void *data, size_t bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < bytes; ++i) {
        u8 b = ((const u8 *)data)[i];
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string HexText(const char16_t *text, unsigned maxChars) {
    char16_t cut[PORTAL_ACCOUNT_NAME_CHARS + 64];
    StrCopy(cut, text ? text : u"", std::min<unsigned>(maxChars + 1, (unsigned)std::size(cut)));
    char utf8[sizeof(cut) * 3];
    unsigned bytes = StrToUtf8(utf8, cut, sizeof(utf8));
    return Hex(utf8, bytes);
}

BOOL FromHex(const std::string &hex, std::vector<u8> *out) {
    if (hex.size() % 2)
        return FALSE;
    out->clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        int v = 0;
        for (int k = 0; k < 2; ++k) {
            char c = hex[i + k];
            int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (d < 0)
                return FALSE;
            v = v * 16 + d;
        }
        out->push_back((u8)v);
    }
    return TRUE;
}

BOOL ParseU32(const std::string &word, int base, u32 *value) {
    if (word.empty() || word.size() > 10)
        return FALSE;
    char *end;
    unsigned long v = strtoul(word.c_str(), &end, base);
    if (*end || v > 0xFFFFFFFFul || word[0] == '-' || word[0] == '+')
        return FALSE;
    *value = (u32)v;
    return TRUE;
}

std::vector<std::string> Split(const std::string &line) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at <= line.size()) {
        size_t end = line.find(' ', at);
        if (end == std::string::npos)
            end = line.size();
        words.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

// Under the lock.
BOOL SendLine(const std::string &line) {
    if (!s.socket)
        return FALSE;
    std::string text = line + "\n";
    return ExeSocketSend(s.socket, text.data(), (unsigned)text.size());
}

void WipeLogin() {
    explicit_bzero(s.digest, sizeof(s.digest));
    s.loginPending = FALSE;
}

// Under the lock: a reply that was no reply. The login fails with a reason in the log.
BOOL Malformed(const char *what) {
    LogMsg(LOG_TYPE_ERROR, "Portal reply malformed (%s)", what);
    WipeLogin();
    s.awaiting = ~0u;
    PostResult(PORTAL_NOTIFY_LOGIN, PORTAL_RESULT_PROTOCOL);
    return FALSE;
}

// Under the lock; FALSE drops the connection.
BOOL OnLine(const std::string &line) {
    std::vector<std::string> w = Split(line);
    PortalNotifyRecord record;
    memset(&record, 0, sizeof(record));
    u32 result = 0;
    std::vector<u8> bytes;
    if (w[0] == "HELLO") {
        u32 seed;
        if (w.size() != 2 || !ParseU32(w[1], 16, &seed) || !s.loginPending)
            return Malformed("greeting");
        u32 clientSeed = 0;
        GmRandomU32(&clientSeed);
        u8 proof[GM_DIGEST_BYTES];
        GmSeedDigest(clientSeed, seed, s.digest, proof);
        char seedText[16];
        snprintf(seedText, sizeof(seedText), "%08x", clientSeed);
        std::string request = std::string("LOGIN ") + seedText + " " + s.email + " " + Hex(proof, sizeof(proof)) +
                              " " + s.language;
        explicit_bzero(proof, sizeof(proof));
        WipeLogin();
        s.awaiting = PORTAL_NOTIFY_LOGIN;
        SendLine(request);
        return TRUE;
    }
    if (w.size() < 2 || !ParseU32(w[1], 10, &result) || result > 0xFFFF)
        return Malformed("result");
    record.result = (u16)result;
    if (w[0] == "NOTIFY") {
        // NOTIFY <code> <result>: the portal's own notice.
        u32 code;
        if (w.size() != 3 || !ParseU32(w[1], 10, &code) || !ParseU32(w[2], 10, &result) || result > 0xFFFF)
            return Malformed("notice");
        // Answers come only as replies to the request that is pending, never as a notice.
        if (code == PORTAL_NOTIFY_LOGIN || code == PORTAL_NOTIFY_SECONDARY || code == PORTAL_NOTIFY_GAME_TOKEN ||
            code == PORTAL_NOTIFY_GAME_ACCOUNTS)
            return Malformed("notice");
        record.result = (u16)result;
        Post(code, record);
        return TRUE;
    }
    // A portal that asks for a code answers the login with SECONDARY, and a right code with LOGIN.
    if (w[0] == "LOGIN" && (s.awaiting == PORTAL_NOTIFY_LOGIN || s.awaiting == PORTAL_NOTIFY_SECONDARY)) {
        if (result == 0 && (w.size() != 3 || !FromHex(w[2], &bytes) || bytes.size() != 16))
            return Malformed("login");
        if (result == 0)
            memcpy(s.userId, bytes.data(), 16);
        s.awaiting = ~0u;
        Post(PORTAL_NOTIFY_LOGIN, record);
        return TRUE;
    }
    if (w[0] == "ACCOUNTS" && s.awaiting == PORTAL_NOTIFY_GAME_ACCOUNTS) {
        u32 count = 0;
        if (result == 0) {
            if (w.size() < 3 || !ParseU32(w[2], 10, &count) || count > PORTAL_MAX_GAME_ACCOUNTS ||
                w.size() != 3 + count)
                return Malformed("game accounts");
            for (u32 i = 0; i < count; ++i) {
                if (!FromHex(w[3 + i], &bytes) || bytes.empty() || bytes.size() > 3 * PORTAL_ACCOUNT_NAME_CHARS)
                    return Malformed("game account name");
                bytes.push_back(0);
                // A name the record cannot hold whole is refused, never cut to another name.
                char16_t name[3 * PORTAL_ACCOUNT_NAME_CHARS + 1];
                StrFromUtf8(name, (const char *)bytes.data(), 3 * PORTAL_ACCOUNT_NAME_CHARS + 1);
                if (StrLen(name) >= PORTAL_ACCOUNT_NAME_CHARS)
                    return Malformed("game account name");
                StrCopy(record.accounts[i].name, name, PORTAL_ACCOUNT_NAME_CHARS);
            }
        }
        record.accountCount = count;
        s.awaiting = ~0u;
        Post(PORTAL_NOTIFY_GAME_ACCOUNTS, record);
        return TRUE;
    }
    if (w[0] == "TOKEN" && s.awaiting == PORTAL_NOTIFY_GAME_TOKEN) {
        if (result == 0 && (w.size() != 3 || !FromHex(w[2], &bytes) || bytes.size() != 16))
            return Malformed("token");
        if (result == 0)
            memcpy(record.token, bytes.data(), 16);
        if (!bytes.empty())
            explicit_bzero(bytes.data(), bytes.size());
        s.awaiting = ~0u;
        Post(PORTAL_NOTIFY_GAME_TOKEN, record);
        explicit_bzero(record.token, sizeof(record.token));
        return TRUE;
    }
    if (w[0] == "SECONDARY" && (s.awaiting == PORTAL_NOTIFY_SECONDARY || s.awaiting == PORTAL_NOTIFY_LOGIN)) {
        if (w.size() != 3 || !ParseU32(w[2], 10, &record.value))
            return Malformed("secondary");
        s.awaiting = ~0u;
        Post(PORTAL_NOTIFY_SECONDARY, record);
        return TRUE;
    }
    return Malformed("unexpected reply");
}

BOOL OnSocket(W9xSocket *socket, unsigned code, ExeSocketNotifyInfo *info, void **userSlot) {
    std::lock_guard<std::mutex> lock(s.lock);
    switch (code) {
        case EXE_SOCKET_NOTIFY_CONNECT_FAILED:
            if ((uintptr_t)info->param == s.generation && s.loginPending) {
                LogMsg(LOG_TYPE_ERROR, "Portal connection failed");
                WipeLogin();
                PostResult(PORTAL_NOTIFY_LOGIN, PORTAL_RESULT_NO_SERVER);
            }
            if (!--s.live)
                s.idle.notify_all();
            return FALSE;
        case EXE_SOCKET_NOTIFY_CONNECTED:
            *userSlot = info->param;
            if ((uintptr_t)info->param != s.generation)
                return FALSE;
            s.socket = socket;
            s.inbox.clear();
            ExeSocketSetDelay(socket, FALSE);
            return TRUE;
        case EXE_SOCKET_NOTIFY_DATA: {
            info->io.consumed = info->io.bytes;
            if (socket != s.socket)
                return FALSE;
            s.inbox.append((const char *)info->io.data, info->io.bytes);
            size_t end;
            while ((end = s.inbox.find('\n')) != std::string::npos) {
                std::string line = s.inbox.substr(0, end);
                s.inbox.erase(0, end + 1);
                if (line.empty() || line.size() > kMaxLine)
                    return Malformed("line length");
                if (!OnLine(line))
                    return FALSE;
            }
            if (s.inbox.size() > kMaxLine)
                return Malformed("line too long");
            return TRUE;
        }
        case EXE_SOCKET_NOTIFY_DISCONNECTED:
            if (socket == s.socket) {
                s.socket = nullptr;
                if (s.loginPending || s.awaiting != ~0u) {
                    LogMsg(LOG_TYPE_ERROR, "Portal connection lost");
                    PostResult(s.awaiting == ~0u ? PORTAL_NOTIFY_LOGIN : s.awaiting, PORTAL_RESULT_NO_SERVER);
                    WipeLogin();
                    s.awaiting = ~0u;
                }
            }
            ExeSocketDelete(socket);
            if (!--s.live)
                s.idle.notify_all();
            return TRUE;
        default:
            return TRUE;
    }
}

// Under the lock: forgets the current connection (its late notices are ignored).
void DropConnection() {
    ++s.generation;
    if (s.socket)
        ExeSocketDisconnect(s.socket, TRUE);
    s.socket = nullptr;
    s.awaiting = ~0u;
    WipeLogin();
}

void OnEvent(const EventHdr *hdr, const void *payload) {
    EventMessage msg;
    const void *data = EventReadMessage(payload, &msg);
    if (msg.proc != (void *)&LoginHandleMessage || msg.msgId != LOGIN_EVENT_MSG)
        return;
    LoginHandleMessage(data, msg.bytes);
    if (hdr->stop)
        *hdr->stop = TRUE;
}

BOOL Initialize(const ExeAddr *server) {
    std::lock_guard<std::mutex> lock(s.lock);
    s.context = EventContextGetActive();
    s.haveServer = server != nullptr;
    if (server)
        s.server = *server;
    if (!s_testPost && s.context && !s.handlerRegistered) {
        EventRegisterHandler(EVENT_MESSAGE, OnEvent, 1);
        s.handlerRegistered = TRUE;
    }
    s.initialized = TRUE;
    return TRUE;
}

// Sends a request whose reply is notification code; without a connection the notification
// reports it at once.
void Request(u32 code, const std::string &line) {
    std::lock_guard<std::mutex> lock(s.lock);
    // One request at a time: a second reply would not match what is awaited and end the session.
    if (s.awaiting != ~0u) {
        LogMsg(LOG_TYPE_ERROR, "Portal request while another is pending");
        PostResult(code, PORTAL_RESULT_BUSY);
        return;
    }
    if (!s.socket || !SendLine(line)) {
        LogMsg(LOG_TYPE_ERROR, "Portal request without a connection");
        PostResult(code, PORTAL_RESULT_NO_SERVER);
        return;
    }
    s.awaiting = code;
}

}  // namespace

BOOL PortalInitialize(u32 port) {
    // Without an address the stand-in knows no portal: a login then fails with its reason.
    (void)port;
    return Initialize(nullptr);
}

BOOL PortalInitializeWithParams(u32 programId, u32 zero, const ExeAddr *server, u32 port,
                                const char16_t *gameCode) {
    (void)programId;
    (void)zero;
    ExeAddr addr = {};
    if (server) {
        addr = *server;
        ExeAddrSetPort(port, &addr);
    }
    (void)gameCode;
    return Initialize(server ? &addr : nullptr);
}

void PortalStartCleanup() {
    std::lock_guard<std::mutex> lock(s.lock);
    DropConnection();
    if (s.socketId)
        ExeSocketPoll(OnSocket, s.socketId);
}

void PortalDestroy() {
    std::unique_lock<std::mutex> lock(s.lock);
    DropConnection();
    // Connects still in progress are settled as failed, so every socket reports its end.
    if (s.live) {
        lock.unlock();
        ExeSocketPoll(OnSocket, 0);
        lock.lock();
    }
    s.idle.wait(lock, [] { return s.live == 0; });
    if (s.handlerRegistered)
        EventUnregisterHandler(EVENT_MESSAGE, OnEvent);
    s.handlerRegistered = FALSE;
    s.initialized = FALSE;
    s.context = nullptr;
    s.socketId = 0;
    memset(s.userId, 0, sizeof(s.userId));
    s_proc = nullptr;
    s_procParam = nullptr;
    s_accountCount = 0;
}

void PortalRegisterNotify(PortalNotifyProc proc, void *param) {
    s_proc = proc;
    s_procParam = param;
}

void PortalLogin(const char16_t *email, const char16_t *password, const char *languageTag) {
    u8 digest[GM_DIGEST_BYTES];
    GmPasswordDigest(email ? email : u"", password ? password : u"", digest);
    std::lock_guard<std::mutex> lock(s.lock);
    DropConnection();
    memcpy(s.digest, digest, sizeof(digest));
    explicit_bzero(digest, sizeof(digest));
    s.loginPending = TRUE;
    s.loginUndelivered = TRUE;
    s.email = HexText(email, 64);
    s.language = languageTag && languageTag[0] ? languageTag : "-";
    if (!s.haveServer || (ntohl(s.server.in.sin_addr.s_addr) >> 24) != 127) {
        LogMsg(LOG_TYPE_ERROR, s.haveServer ? "Portal address is not a loopback address"
                                            : "No portal address given");
        WipeLogin();
        PostResult(PORTAL_NOTIFY_LOGIN, PORTAL_RESULT_NO_SERVER);
        return;
    }
    ++s.live;
    ExeSocketConnect(&s.socketId, &s.server, OnSocket, 0, (void *)s.generation, nullptr, 0, 0, 0, 0, 0);
}

void PortalLoginSecondaryAuth(const char16_t *code) {
    Request(PORTAL_NOTIFY_SECONDARY, "SECONDARY " + HexText(code, 32));
}

const u8 *PortalGetUserId() {
    return s.userId;
}

void PortalListGameAccounts(const char16_t *gameCode) {
    Request(PORTAL_NOTIFY_GAME_ACCOUNTS, "ACCOUNTS " + HexText(gameCode, 32));
}

void PortalRequestGameToken(const char16_t *gameCode, const char16_t *accountName) {
    Request(PORTAL_NOTIFY_GAME_TOKEN,
            "TOKEN " + HexText(gameCode, 32) + " " + HexText(accountName, PORTAL_ACCOUNT_NAME_CHARS - 1));
}

void PortalCancelLogin() {
    std::lock_guard<std::mutex> lock(s.lock);
    BOOL busy = s.loginPending || s.awaiting != ~0u || s.loginUndelivered;
    u32 code = s.awaiting == ~0u ? PORTAL_NOTIFY_LOGIN : s.awaiting;
    DropConnection();
    if (busy)
        PostResult(code, PORTAL_RESULT_CANCELLED);
}

void PortalGetGameAccountList(PortalGameAccountList *out) {
    out->count = s_accountCount;
    out->list = s_accounts;
}

const LoginExport *LoginGetExports(unsigned *count) {
    static const LoginExport table[] = {
        {"PortalInitialize", (void (*)())PortalInitialize},
        {"PortalInitializeWithParams", (void (*)())PortalInitializeWithParams},
        {"PortalStartCleanup", (void (*)())PortalStartCleanup},
        {"PortalDestroy", (void (*)())PortalDestroy},
        {"PortalRegisterNotify", (void (*)())PortalRegisterNotify},
        {"PortalLogin", (void (*)())PortalLogin},
        {"PortalLoginSecondaryAuth", (void (*)())PortalLoginSecondaryAuth},
        {"PortalGetUserId", (void (*)())PortalGetUserId},
        {"PortalListGameAccounts", (void (*)())PortalListGameAccounts},
        {"PortalRequestGameToken", (void (*)())PortalRequestGameToken},
        {"PortalCancelLogin", (void (*)())PortalCancelLogin},
        {"PortalGetGameAccountList", (void (*)())PortalGetGameAccountList},
    };
    *count = (unsigned)std::size(table);
    return table;
}

void LoginSetPostForTest(LoginPostProc post) {
    s_testPost = post;
}

void LoginHandleMessage(const void *data, u32 bytes) {
    Posted p;
    if (bytes != sizeof(p))
        return;
    memcpy(&p, data, sizeof(p));
    {
        std::lock_guard<std::mutex> lock(s.lock);
        if (p.generation != s.generation) {
            explicit_bzero(&p, sizeof(p));
            return;
        }
        if (p.code == PORTAL_NOTIFY_LOGIN)
            s.loginUndelivered = FALSE;
    }
    if (p.code == PORTAL_NOTIFY_GAME_ACCOUNTS) {
        s_accountCount = p.record.accountCount;
        memcpy(s_accounts, p.record.accounts, sizeof(s_accounts));
    }
    if (s_proc)
        s_proc(p.code, s_procParam, &p.record);
    explicit_bzero(&p, sizeof(p));
}
