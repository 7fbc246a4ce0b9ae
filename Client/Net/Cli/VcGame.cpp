/*
 * Keeps the single connection to the game server, from request to close. VcConnectGameServer
 * queues a GameConnect transaction, whose Start opens the socket through VcGameConnect; socket
 * events then reach VcGameOnSocket, and VcGameReady marks the connection usable once the message
 * layer reports it. A nonzero s_transId means connecting, s_connId picks out the socket whose
 * events count, and s_result keeps the first reason for an end. Modules add their message tables
 * before VcGameRegister and learn through listeners when the connection comes and goes.
 */
#include "Client/Net/Cli/VcGame.h"

#include <string.h>

#include "Base/Event/EvtApi.h"
#include "Base/Os/OsSystem.h"
#include "Base/Os/OsTime.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Client/Net/Cli/VcAuth.h"
#include "Client/Net/Cli/VcConn.h"
#include "Client/Net/Cli/VcNet.h"
#include "Client/Net/Cli/VcTrans.h"
#include "Net/Msg/MsgChannel.h"
#include "Net/Msg/MsgConn.h"

namespace {

// Reasons set on this side: ended by VcGameDisconnect, could not be opened, lost. Zero means that
// no reason has been recorded, and a later one does not replace the first.
enum : u32 {
    RESULT_DROPPED = 1,
    RESULT_FAILED  = 5,
    RESULT_LOST    = 7,
};

MsgConn *s_conn;
u32 s_result = RESULT_FAILED;  // no connection yet
u32 s_transId;
// Set by VcGameReady, not when the socket connects; s_conn already exists during the key exchange.
BOOL s_connected;
// TRUE from VcGameReady until the goodbye is sent, so a connection says it once.
BOOL s_goodbyeAllowed;
BOOL s_dropTimer;
u32 s_connId;   // the socket of the connection being made or up; others' events are ignored
// All zero until the first connection has been established, which is also how VcGameReady knows
// that the system report is still due.
u8 s_machineId[16];
// Newest first; a zero marks the end of the filled part.
u32 s_ping[10];
// Room for every game module of the program.
constexpr unsigned MODULES_MAX = 16;
VcGameTablesFunc s_tables[MODULES_MAX];
unsigned s_tableCount;
VcGameListenerFunc s_listeners[MODULES_MAX];
unsigned s_listenerCount;

// Passes the connection when it is ready and NULL when it is forgotten. NULL can come without a
// connection before it, when an attempt fails half way.
void TellModules(MsgConn *conn) {
    for (unsigned i = 0; i < s_listenerCount; ++i)
        s_listeners[i](conn);
}

template <class Fn>
void AddOnce(Fn *list, unsigned *count, Fn fn) {
    // A function added twice is kept once, so modules may register again. Order is kept, and a
    // full list stops at the assert.
    ASSERT(fn);
    for (unsigned i = 0; i < *count; ++i)
        if (list[i] == fn)
            return;
    ASSERT(*count < MODULES_MAX);
    list[(*count)++] = fn;
}

#define F(type, index, count) MsgFieldMake(type, index, count)
#define DW F(MSG_FIELD_DWORD, 0, 0)
#define BLOB(n) F(MSG_FIELD_BLOB, 0, n)
#define STR(n) F(MSG_FIELD_STRING, 1, n)

const MsgField s08[] = {0x08};
const MsgField s09[] = {0x09, DW};
// SendSystemReport fills these 14 fields by position, so both lists must keep the same order and
// types.
const MsgField s0a[] = {0x0a, BLOB(16), DW, DW, DW, BLOB(12), DW, DW, DW, DW, DW, DW, DW, STR(64), STR(20)};
#define SE(a) {a, (unsigned)(sizeof(a) / sizeof(a[0]))}
const MsgSendEntry kSend[] = {SE(s08), SE(s09), SE(s0a)};

const MsgField r0a[] = {0x0a, DW, DW};
const MsgField r0b[] = {0x0b, DW};
const MsgField r0c[] = {0x0c};
const MsgField r0d[] = {0x0d, DW};
// Laid out like the authentication channel's 0x0d, so VcPostServerText can read either record.
const MsgField r0e[] = {0x0e, DW, DW, STR(256), STR(256)};

u32 U32At(const void *record, unsigned offset) {
    u32 v;
    memcpy(&v, (const u8 *)record + offset, 4);
    return v;
}

int OnResult(const void *msg, void *) {
    VcTransComplete(U32At(msg, 4), U32At(msg, 8));
    return 1;
}

int OnServerError(const void *msg, void *) {
    // Kept unless an earlier reason stands; the disconnect that follows then leaves it alone
    // instead of recording RESULT_LOST.
    if (!s_result)
        s_result = U32At(msg, 4);
    return 0;
}

int OnFrameRateAsked(const void *, void *) {
    // Answers with the fixed default, not with a measured rate.
    MsgArg args[] = {0x09, VC_DEFAULT_FRAME_RATE};
    MsgConnSendArgs(s_conn, args, arrsize(args));
    return 1;
}

int OnPing(const void *msg, void *) {
    u32 ms = U32At(msg, 4);
    // A longer time stays out of the history, and so out of the average, but is still posted to
    // the client below.
    if (ms <= VC_PING_MAX_MS) {
        // Moves nine values up by one place; the oldest falls out.
        memmove(s_ping + 1, s_ping, sizeof(s_ping) - sizeof(s_ping[0]));
        s_ping[0] = ms;
    }
    VcPostClientMessage(VC_MSG_PING, &ms, sizeof(ms));
    return 1;
}

int OnServerText(const void *msg, void *) {
    VcPostServerText(msg);
    return 1;
}

#define RE(a, fn) {a, (unsigned)(sizeof(a) / sizeof(a[0])), fn}
const MsgRecvEntry kRecv[] = {
    RE(r0a, OnResult), RE(r0b, OnServerError), RE(r0c, OnFrameRateAsked), RE(r0d, OnPing), RE(r0e, OnServerText),
};

// The device's names are plain bytes, possibly unterminated.
void Widen(char16_t *dst, const char *src, unsigned srcBytes, unsigned dstChars) {
    // Stops at a zero byte, at the end of the source or one unit short of the target, so the
    // result is terminated in each case. The cast keeps bytes from 0x80 up positive: 0xE9 becomes
    // 0x00E9.
    unsigned n = 0;
    while (n < srcBytes && n + 1 < dstChars && src[n]) {
        dst[n] = (u8)src[n];
        ++n;
    }
    dst[n] = 0;
}

void SendSystemReport() {
    OsSystemInfo info;
    OsGetSystemInfo(&info);
    char16_t adapter[64], driver[20];
    Widen(adapter, info.videoDescription, sizeof(info.videoDescription), arrsize(adapter));
    Widen(driver, info.videoDriverVersion, sizeof(info.videoDriverVersion), arrsize(driver));
    MsgArg args[] = {0x0a,
                     (MsgArg)s_machineId,
                     info.osMajor,
                     info.osMinor,
                     info.osBuild,
                     (MsgArg)info.vendor,
                     info.signature,
                     info.processors,
                     info.memoryMb,
                     info.directXLevel,
                     info.videoVendorId,
                     info.videoDeviceId,
                     info.videoMemoryMb,
                     (MsgArg)adapter,
                     (MsgArg)driver};
    MsgConnSendArgs(s_conn, args, arrsize(args));
}

void DropTimer(const EventHdr *, const void *) {
    // The timer has fired, so ForgetConnection must not try to remove it.
    s_dropTimer = FALSE;
    VcSrvDisconnectAll(MSG_CHANNEL_GAME);
}

// Request 0xC0000010.
class GameConnect : public VcTransaction {
public:
    GameConnect() : VcTransaction(VC_KIND_GAME_CONNECT, MSG_CHANNEL_GAME) {}
    BOOL Start() override {
        // FALSE while another attempt is under way, since VcGameConnect asserts that there is
        // none.
        if (VcGameIsConnecting())
            return FALSE;
        // Times measured on the previous server would distort the new average.
        memset(s_ping, 0, sizeof(s_ping));
        VcAccountView account;
        VcAuthGetAccount(&account);
        // The parts written below are 24, 16, 16, 4 and 4 bytes, ending at offset 64;
        // VC_GAME_HEADER_BYTES has to agree, because the whole buffer is sent.
        u8 header[VC_GAME_HEADER_BYTES];
        u32 words[6] = {0x000C0500, VC_BUILD_ID, PropGetProgramId(), m_a, m_b, m_c};
        memcpy(header, words, 24);
        memcpy(header + 24, account.accountId, 16);
        memcpy(header + 40, account.characterId, 16);
        memcpy(header + 56, &m_d, 4);
        memcpy(header + 60, &m_e, 4);
        VcGameConnect(m_transId, &m_addr, sizeof(header), header);
        return TRUE;
    }
    void Complete() override {
        // Error at 0, then m_a, m_b, the 24-byte address at 12, and m_c, m_d and m_e from 36: 48
        // bytes. Posted for failures too, so the receiver must check the error first.
        u8 out[48];
        memcpy(out, &m_error, 4);
        memcpy(out + 4, &m_a, 4);
        memcpy(out + 8, &m_b, 4);
        memcpy(out + 12, &m_addr, 24);
        memcpy(out + 36, &m_c, 4);
        memcpy(out + 40, &m_d, 4);
        memcpy(out + 44, &m_e, 4);
        VcPostClientMessage(VC_MSG_GAME_CONNECTED, out, sizeof(out));
    }
    u32 m_a = 0, m_b = 0, m_c = 0, m_d = 0, m_e = 0;
    ExeAddr m_addr = {};
};

}  // namespace

// Tables added after this call are not registered until it runs again.
void VcGameRegister() {
    MsgChannelRegister(MSG_CHANNEL_GAME, nullptr, kSend, arrsize(kSend), kRecv, arrsize(kRecv));
    for (unsigned i = 0; i < s_tableCount; ++i)
        s_tables[i]();
}

void VcGameUnregister() {
    MsgChannelUnregister(MSG_CHANNEL_GAME, nullptr);
}

MsgConn *VcGetGameConn() {
    // Only an established connection: before the key exchange or after a refusal there is none.
    return s_connected ? s_conn : nullptr;
}

// Forgets the connection object (its socket may still be closing).
static void ForgetConnection() {
    if (s_conn)
        MsgConnDestroy(s_conn, FALSE, 0);
    s_conn = nullptr;
    s_connected = s_goodbyeAllowed = FALSE;
    if (s_dropTimer) {
        // Left running, the timer would disconnect the next connection's socket.
        VcTimerRemove(DropTimer, 0);
        s_dropTimer = FALSE;
    }
    // Told last, when VcGetGameConn already returns NULL.
    TellModules(nullptr);
}

static VcGameOpenProc s_openForTest;

void VcGameSetOpenForTest(VcGameOpenProc open) {
    s_openForTest = open;
}

void VcGameConnect(u32 transId, const ExeAddr *addr, unsigned headerBytes, const void *header) {
    ASSERT(!s_transId);
    // A connection being replaced goes now: its late socket events must not touch the new one.
    if (s_connId) {
        ForgetConnection();
        VcSrvDisconnectAll(MSG_CHANNEL_GAME);
        s_connId = 0;
    }
    s_transId = transId;
    // Must be 0 before the socket connects, as VcGameOnSocket refuses a connection once a reason
    // is recorded.
    s_result = 0;
    // A playback opens no socket, but the attempt still counts as connecting.
    if (EventIsPlayback())
        return;
    s_connId = s_openForTest ? s_openForTest(MSG_CHANNEL_GAME, addr, headerBytes, header)
                             : VcConnOpen(MSG_CHANNEL_GAME, addr, headerBytes, header);
    // No socket event follows an open that never started, so the connecting state is ended here.
    if (!s_connId) {
        s_result = RESULT_FAILED;
        s_transId = 0;
    }
}

BOOL VcGameIsConnecting() {
    return s_transId != 0;
}

u32 VcGameGetResult() {
    return s_result;
}

void VcGameDisconnect() {
    // Recorded even while connecting, which makes VcGameOnSocket turn the socket down if it still
    // connects.
    if (!s_result)
        s_result = RESULT_DROPPED;
    if (s_conn && s_goodbyeAllowed) {
        s_goodbyeAllowed = FALSE;
        MsgArg args[] = {0x08};
        MsgConnSendArgs(s_conn, args, arrsize(args));
        // Sends the goodbye out now instead of leaving it in the connection's buffer until the
        // drop.
        MsgConnFlush(s_conn);
    }
    // Without a message connection there is nobody to say goodbye to, so the sockets are dropped
    // at once. Otherwise a single timer is set, however often this is called.
    if (!s_conn) {
        VcSrvDisconnectAll(MSG_CHANNEL_GAME);
    } else if (!s_dropTimer) {
        // Gives the server the chance to close first.
        s_dropTimer = TRUE;
        VcTimerAdd(VC_GAME_DROP_SECONDS, DropTimer, 0);
    }
}

BOOL VcGameOnSocket(unsigned code, W9xSocket *socket, unsigned bytes, const void *data, u32 connId, void **) {
    // A failed connect carries id 0, so it is let through without the comparison.
    if (code != VC_SOCK_CONNECT_FAILED && connId != s_connId)
        return FALSE;
    switch (code) {
        case VC_SOCK_CONNECT_FAILED:
            if (!s_result)
                s_result = RESULT_FAILED;
            s_transId = 0;
            s_connId = 0;
            return TRUE;
        case VC_SOCK_CONNECTED: {
            if (s_result || s_conn)
                return FALSE;
            s_conn = VcConnCreateMsgConn(socket, MSG_CHANNEL_GAME, VcGameReady, bytes, data);
            return s_conn != nullptr;
        }
        case VC_SOCK_DISCONNECTED:
            if (!s_result)
                s_result = RESULT_LOST;
            // The loss is announced only for a connection that was established. The object itself
            // stays until VC_SOCK_CLOSED.
            if (s_connected) {
                u32 result = s_result;
                VcPostClientMessage(VC_MSG_GAME_LOST, &result, sizeof(result));
            }
            return FALSE;
        case VC_SOCK_CLOSED:
            ForgetConnection();
            s_connId = 0;
            s_transId = 0;
            return FALSE;
        case VC_SOCK_DATA:
            // FALSE, also when there is no message connection, makes the caller disconnect the
            // socket.
            return s_conn && MsgConnReceive(s_conn, data, bytes, nullptr);
        default:
            return FALSE;
    }
}

int VcGameReady(void *, unsigned error) {
    u32 transId = s_transId;
    // Cleared before the transaction completes, so code run by the completion already finds the
    // attempt over.
    s_transId = 0;
    if (error && !s_result)
        s_result = error;
    // The completion is called first, so the transaction hears of an error as well. The connection
    // is then given up on an error or when VcTransComplete answers FALSE.
    if (!VcTransComplete(transId, error) || error)
        return 0;
    MsgConnSetDelay(s_conn, FALSE);
    MsgConnSetQueue(s_conn, VcGetQueue());
    // Set before the modules are told, so a listener can already use VcGetGameConn.
    s_connected = s_goodbyeAllowed = TRUE;
    TellModules(s_conn);
    static const u8 zero[16] = {};
    // Later connections find the id filled and skip the report. If no GUID can be made the report
    // goes out with zeros, and the next connection tries again.
    if (!memcmp(s_machineId, zero, 16)) {
        u32 guid[4];
        if (OsCreateGuid(guid))
            memcpy(s_machineId, guid, 16);
        SendSystemReport();
    }
    return 1;
}

void VcConnectGameServer(u32 a, u32 b, const ExeAddr *addr, u32 c, u32 d, u32 e) {
    // Earlier game requests go first, so that they can't run against the new server. The fields
    // are filled before the pump, which may call Start at once.
    VcTransCancel(VC_CANCEL_GAME_AND_CONN);
    GameConnect *t = new GameConnect;
    t->m_a = a;
    t->m_b = b;
    t->m_addr = *addr;
    t->m_c = c;
    t->m_d = d;
    t->m_e = e;
    VcTransPump();
}

void VcGetPing(u32 *lastMs, u32 *averageMs) {
    *lastMs = s_ping[0];
    u32 sum = 0, n = 0;
    // Averages the filled part, rounding down: 30 and 51 give 40. With no values both results are
    // 0.
    while (n < arrsize(s_ping) && s_ping[n])
        sum += s_ping[n++];
    *averageMs = n ? sum / n : 0;
}

void VcGameAddTables(VcGameTablesFunc registerTables) {
    AddOnce(s_tables, &s_tableCount, registerTables);
}

void VcGameAddListener(VcGameListenerFunc listener) {
    AddOnce(s_listeners, &s_listenerCount, listener);
}

void VcGameClearModulesForTest() {
    s_tableCount = 0;
    s_listenerCount = 0;
}


// Only resets the variables: the connection is not destroyed, the timer is not removed and
// listeners are not told. Added modules and the test's open procedure stay.
void VcGameResetForTest() {
    s_conn = nullptr;
    s_result = RESULT_FAILED;
    s_transId = 0;
    s_connected = s_goodbyeAllowed = s_dropTimer = FALSE;
    s_connId = 0;
    memset(s_machineId, 0, sizeof(s_machineId));
    memset(s_ping, 0, sizeof(s_ping));
}
