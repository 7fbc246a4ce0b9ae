// The file-server protocol. One lock (the server lock) guards everything here; the calls into
// the file client are made with it released, so each entry point takes it exactly once.
#include "Net/FileCli/FcSrv.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "Base/File/ExeFileLayer.h"
#include "Base/File/File.h"
#include "Base/Os/ByteOrder.h"
#include "Base/Os/CritSect.h"
#include "Base/Os/Exe.h"
#include "Base/Os/ExeSocket.h"
#include "Base/Os/ExeTimer.h"
#include "Base/Os/MemAdvise.h"
#include "Base/Os/OsSetting.h"
#include "Base/Os/OsStr.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/DnsName.h"
#include "Base/Services/Profile.h"
#include "Net/FileCli/FcArchive.h"

// ConnectGroup consumes SRV_FLAG_SWITCH_PORT when it changes the port, so one failure costs one
// change. Choose considers a server only while SRV_FLAG_VALID is set.
enum : u32 {
    SRV_FLAG_VALID       = 0x1,  // its server info arrived and it was not dropped since
    SRV_FLAG_SWITCH_PORT = 0x4,  // the last attempt failed: the other port next time
};

// The type is the second byte of the four-byte header that PutHeader writes. Incoming types are
// looked up in s_handlers, so a type that needs an answer here also needs an entry there.
enum : u8 {
    MSG_HELLO         = 0,
    MSG_INFO          = 2,
    MSG_REQUEST       = 3,
    MSG_FILE_HEADER   = 5,
    MSG_FILE_DATA     = 6,
    MSG_ACK           = 7,
    MSG_KEEP_ALIVE    = 8,
    MSG_CANCEL        = 15,
    MSG_SET_PARAMETER = 16,
};

constexpr unsigned PARAM_WINDOW       = 4;
// Both sides of a new connection count from here; FcSrvOnConnected puts seq and seqAcked back to
// it, so a number from an earlier connection is not carried over.
constexpr u8 SEQ_START                = 0xF1;
constexpr unsigned SOCKET_BUFFER      = 65535;
constexpr unsigned MAX_ATTEMPTS       = 5;
// Counts attempts and open connections of one group together, unlike MAX_ATTEMPTS, which counts
// unfinished attempts over the groups.
constexpr unsigned MAX_GROUP_SOCKETS  = 2;
constexpr unsigned GROUP_RETRY_MS     = 5000;
constexpr unsigned SERVER_RETRY_MS    = 10000;
// The span after an attempt in which a server without info counts as heard out: before 3001 ms it
// may still answer, and from 10000 ms (SERVER_RETRY_MS) it is due for another attempt.
constexpr unsigned READY_MIN_MS       = 3001;
constexpr unsigned READY_MAX_MS       = 9999;
constexpr unsigned FAST_LATENCY_MS    = 200;
// Keeps two servers of similar latency from replacing each other back and forth, since each change
// discards the transfer in progress.
constexpr unsigned SWITCH_MARGIN_MS   = 50;
// Counted down by FcSrvTimerTick, so the delay is 17 ticks of FCSRV_TIMER_MS.
constexpr unsigned PORT_SAVE_TICKS    = 17;
constexpr unsigned WINDOW_MAX         = 32768;
constexpr unsigned WINDOW_MIN         = 512;
// Five leading bytes plus the 16-byte hello message that ConnectGroup builds behind them.
constexpr unsigned PREAMBLE_BYTES     = 21;
// How long the socket thread waits awake for the window an acknowledgement releases.
constexpr unsigned REPLY_POLL_US      = 200;
// A value outside the group numbers in s_dns2dc; in Module::dns2dc it marks a name that Lookup
// skips.
constexpr u8 DNS_RESOLVED             = 3;
// Target round trip for each mode, indexed like FileServer::windows; RttSample compares against
// this value and its double.
static const unsigned s_rttMs[2]      = {10000, 500};

// One server host and, while it is connected, the state of its connection. FcSrvOnConnected resets
// the connection part; address, group, flags and lastTry outlive a connection and steer the next
// attempt. Module::servers owns it, and socket callbacks carry raw pointers to it, so it may be
// freed only after they have ended.
struct FileServer {
    ExeAddr addr{};
    unsigned group = 0;
    u32 flags = 0;
    bool connecting = false;
    // Time from the start of the attempt to the arrival of the info message, so it includes
    // connecting.
    u32 latency = 0;
    // Start of the last attempt or time of the last drop, whichever is later. Times are compared
    // through a signed difference, which stays right when the millisecond clock wraps.
    u32 lastTry = 0;
    void *socket = nullptr;
    // Data bytes not yet reported to the server. PutAck sends the number and clears it.
    u32 bytesSinceAck = 0;
    u32 lastRecv = 0, lastSend = 0;
    u32 programFileId = 0, dependListFileId = 0;
    // seq goes into outgoing messages; seqAcked is the last number the server echoed. While they
    // differ a round trip is being timed, and AdvanceSeq starts no second one.
    u8 seq = SEQ_START, seqAcked = SEQ_START;
    // Runs of fast and slow round trips; RttSample lets at most one of them be nonzero at a time.
    u32 fastCount = 0, slowCount = 0;
    u32 seqTime = 0;
    // The window the server was last told, whereas windows holds the wanted one for each mode. A
    // difference between them is what makes a SendWindow necessary.
    u32 window = FCSRV_WINDOW_NORMAL;
    u32 windows[2] = {FCSRV_WINDOW_NORMAL, FCSRV_WINDOW_LOW};
    std::unique_ptr<u8[]> reassembly;
    unsigned reassemblyPos = 0, reassemblyEnd = 0;  // end 0: no reassembly in progress
};

namespace {

// The file now arriving from the current server. At most one exists; data.Count() is the number of
// compressed bytes received and stays at or below compressedBytes.
struct Transfer {
    bool active = false;
    u32 fileId = 0, outputBytes = 0, compressedBytes = 0, crc = 0;
    TArray<u8> data;
    // The archive's room for the file, filled window by window as it arrives.
    ExeArchiveReservation room;
    // How much of data has already gone to the room; FillRoom sends what lies between it and
    // data.Count().
    unsigned roomPos = 0;
};

// All state of the protocol, guarded by s_srvLock. Whatever was read from it before a call that
// releases the lock must be checked again afterwards.
struct Module {
    std::vector<std::unique_ptr<FileServer>> servers;  // every server, in order of discovery
    std::vector<FileServer *> groups[FCSRV_NUM_GROUPS];  // attempt order
    // The server that files are requested from, or null. While it is set, Connect starts no
    // attempts.
    FileServer *current = nullptr;
    // Set first by FcSrvStop and cleared by FcSrvStart; it keeps late notifications from starting
    // connections or choosing a server.
    bool stopping = false;
    bool started = false;
    // 0 or 1, an index into FileServer::windows and s_rttMs.
    unsigned mode = 0;
    bool requestsPending = false;
    // The archive writer is behind: acknowledgements at the window wait, so the server stops.
    bool receiveHeld = false;
    HExeTimer timer = nullptr;
    bool fqdn = false;
    // Ticks left until the port is saved; 0 means that no save is due.
    unsigned portSaveTicks = 0;
    bool lookupDone = false;  // a round ran: lastLookup holds its time
    u32 lastLookup = 0;
    // One bit for each name whose lookup is still running. It prevents a second lookup of the same
    // name, and FcSrvStop waits for it to become 0.
    u32 lookupMask = 0;
    u32 bytesTotal = 0;
    unsigned attempts = 0;
    unsigned groupSockets[FCSRV_NUM_GROUPS] = {};  // attempts plus open connections
    // The default port handed to lookups: loaded from the profile at start, then the port of the
    // last chosen server.
    unsigned port = 0;
    Transfer transfer;
    // Copy of s_dns2dc in which names that need no lookup are overwritten with DNS_RESOLVED. The
    // group of a name is therefore read from s_dns2dc.
    u8 dns2dc[FCSRV_NUM_NAMES] = {};
    std::u16string names[FCSRV_NUM_NAMES];
    unsigned ports[2] = {6112, 80};
};

const u8 s_dns2dc[FCSRV_NUM_NAMES] = {0, 1, 2, 0, 0, 0, 2, 2, 2, 1, 1, 1};

CCritSect s_srvLock;
Module s_mod;
FcSrvClientProcs s_client{};
const FcSrvNetProcs *s_testNet = nullptr;
std::u16string s_portPath;
bool s_portPathSet = false;

u32 Now() {
    return ExeTimeGetMs();
}

// Also used when no transfer is active, to leave buffer and room empty. The room has to be
// cancelled here because no other code would give it back once the transfer is forgotten.
void DiscardTransfer() {
    Transfer &t = s_mod.transfer;
    t.active = false;
    t.data.Free();
    ExeArchiveReserveCancel(&t.room);
}

// What arrived since the last call goes to the archive's room.
void FillRoom() {
    Transfer &t = s_mod.transfer;
    if (!t.room.archive)
        return;
    ExeArchiveReserveAppend(&t.room, t.data.Ptr() + t.roomPos, t.data.Count() - t.roomPos);
    t.roomPos = t.data.Count();
}

// The network beneath: the executive, unless a test put its own.
BOOL ExeSocketNotify(W9xSocket *socket, unsigned code, ExeSocketNotifyInfo *info, void **userSlot);

// The lookup's index travels in the pointer-sized parameter, so nothing has to be allocated or
// freed for it.
void ExeLookupResult(void *param, const char16_t *, unsigned count, const ExeAddr *addrs) {
    FcSrvOnLookup((unsigned)(uintptr_t)param, count, addrs);
}

void NetLookup(unsigned index, const char16_t *name, unsigned defaultPort) {
    if (s_testNet) {
        s_testNet->lookup(index, name, defaultPort);
        return;
    }
    ExeAddrLookup(nullptr, ExeLookupResult, name, defaultPort, (void *)(uintptr_t)index);
}

// The first bytes are handed over with the connect call, so the hello needs no separate send after
// the connection is made. The server pointer comes back as the notification's parameter.
void NetConnect(FileServer *server, const void *data, unsigned bytes) {
    if (s_testNet) {
        s_testNet->connect(server, &server->addr, data, bytes);
        return;
    }
    unsigned id;
    ExeSocketConnect(&id, &server->addr, ExeSocketNotify, 0, server, data, bytes, 0, 0,
                     SOCKET_BUFFER, SOCKET_BUFFER);
}

BOOL NetSend(void *socket, const void *data, unsigned bytes) {
    if (s_testNet)
        return s_testNet->send(socket, data, bytes);
    return ExeSocketSend((W9xSocket *)socket, data, bytes);
}

void NetDisconnect(void *socket) {
    if (s_testNet)
        s_testNet->disconnect(socket);
    else
        ExeSocketDisconnect((W9xSocket *)socket, TRUE);
}

void NetDelete(void *socket) {
    if (s_testNet)
        s_testNet->deleteSocket(socket);
    else
        ExeSocketDelete((W9xSocket *)socket);
}

// Translates socket notifications into the FcSrvOn calls. Before a connection exists the server
// comes from info->param; on connecting it is put into the socket's user slot, where the later
// notifications find it.
BOOL ExeSocketNotify(W9xSocket *socket, unsigned code, ExeSocketNotifyInfo *info, void **userSlot) {
    switch (code) {
    case EXE_SOCKET_NOTIFY_CONNECT_FAILED:
        FcSrvOnConnectFailed((FileServer *)info->param);
        return TRUE;
    case EXE_SOCKET_NOTIFY_CONNECTED:
        *userSlot = info->param;
        // Small messages go at once: a request sent right after an acknowledgement would
        // otherwise wait for the server's delayed acknowledgement of it. Each acknowledgement
        // is answered by the next window.
        ExeSocketSetDelay(socket, FALSE);
        ExeSocketSetReplyPoll(socket, REPLY_POLL_US);
        return FcSrvOnConnected((FileServer *)info->param, socket);
    case EXE_SOCKET_NOTIFY_DISCONNECTED:
        if (*userSlot)
            FcSrvOnClosed((FileServer *)*userSlot);
        return TRUE;
    case EXE_SOCKET_NOTIFY_DATA: {
        BOOL keep = TRUE;
        // Bytes not reported as consumed belong to an incomplete message, which ReceiveStep needs
        // to see again from its start.
        info->io.consumed = FcSrvReceive((FileServer *)*userSlot, info->io.data, info->io.bytes, &keep);
        return keep;
    }
    default:
        return TRUE;
    }
}

const char *HostText(const FileServer *server, char *buf, unsigned chars) {
    char16_t text[32];
    ExeAddrToString(&server->addr, text, arrsize(text), EXE_ADDR_FORMAT_HOST_PORT);
    if (!OsStrToUtf8Strict(buf, text, chars))
        StrCopy(buf, "?", chars);
    return buf;
}

// ---- sending -----------------------------------------------------------------------------------
void PutHeader(u8 *msg, u8 seq, u8 type, unsigned size) {
    msg[0] = seq;
    msg[1] = type;
    StoreU16Le(msg + 2, (u16)size);
}

// Does nothing once the connection is closed, so callers may use a server whose socket went away
// while the lock was released. The time stamp postpones the next keep-alive.
void Send(FileServer *server, const void *data, unsigned bytes) {
    if (!server->socket)
        return;
    NetSend(server->socket, data, bytes);
    server->lastSend = Now();
}

// Records the value in server->window as it is sent, so a later comparison tells whether the
// server knows the wanted window.
void SendWindow(FileServer *server) {
    u8 msg[12];
    PutHeader(msg, server->seq, MSG_SET_PARAMETER, sizeof(msg));
    StoreU32Le(msg + 4, PARAM_WINDOW);
    StoreU32Le(msg + 8, server->windows[s_mod.mode]);
    server->window = server->windows[s_mod.mode];
    Send(server, msg, sizeof(msg));
}

// Begins a timed round trip unless one is running: from 0xF1 the number becomes 0xF2, and
// RttSample runs when the server first sends 0xF2. It must come before PutHeader or PutAck, or the
// message would still carry the old number.
void AdvanceSeq(FileServer *server) {
    if (server->seq == server->seqAcked) {
        ++server->seq;
        server->seqTime = Now();
    }
}

// Message 7 with the bytes since the last one, into buf; returns its size.
unsigned PutAck(FileServer *server, u8 *buf) {
    PutHeader(buf, server->seq, MSG_ACK, 8);
    StoreU32Le(buf + 4, server->bytesSinceAck);
    server->bytesSinceAck = 0;
    return 8;
}

}  // namespace

// ---- settings ----------------------------------------------------------------------------------
std::string FcSrvReadSetting(const char *env, const char16_t *name, const char16_t *def) {
    if (const char *value = getenv(env))
        return value;
    char16_t text[1024];
    OsSettingGet(name, def, arrsize(text), text);
    char utf8[4096];
    if (!OsStrToUtf8Strict(utf8, text, sizeof(utf8)))
        return std::string();
    return utf8;
}

// Keeps empty items, because callers go by position: "a, ,b" gives "a", "" and "b", and "a," gives
// "a" and "". An empty text gives one empty item.
std::vector<std::string> FcSrvSplitList(const std::string &text) {
    std::vector<std::string> items;
    size_t pos = 0;
    // The comparison includes the end position, so that the empty item behind a trailing comma is
    // still produced.
    while (pos <= text.size()) {
        size_t comma = text.find(',', pos);
        if (comma == std::string::npos)
            comma = text.size();
        std::string item = text.substr(pos, comma - pos);
        size_t first = item.find_first_not_of(" \t");
        size_t last = item.find_last_not_of(" \t");
        items.push_back(first == std::string::npos ? std::string()
                                                    : item.substr(first, last - first + 1));
        pos = comma + 1;
    }
    return items;
}

// Both ports are taken or neither: "6112,x" fails at its second item and gives 6112 and 80 again,
// as does any list without exactly two items. Each port must be a whole decimal number from 1 to
// 65535.
void FcSrvReadPorts(unsigned ports[2]) {
    std::string text = FcSrvReadSetting(FCSRV_ENV_PORTS, FCSRV_SETTING_PORTS, u"6112,80");
    std::vector<std::string> portItems = FcSrvSplitList(text);
    unsigned parsed[2] = {6112, 80};
    if (portItems.size() == 2) {
        for (unsigned i = 0; i < 2; ++i) {
            char *end = nullptr;
            unsigned long value = strtoul(portItems[i].c_str(), &end, 10);
            if (portItems[i].empty() || *end || !value || value > 65535) {
                LogMsg(LOG_TYPE_ERROR, "FcSrv: file ports \"%s\" are not two ports; using 6112,80",
                       text.c_str());
                parsed[0] = 6112;
                parsed[1] = 80;
                break;
            }
            parsed[i] = (unsigned)value;
        }
    } else {
        LogMsg(LOG_TYPE_ERROR, "FcSrv: file ports \"%s\" are not two ports; using 6112,80",
               text.c_str());
    }
    ports[0] = parsed[0];
    ports[1] = parsed[1];
}

namespace {

void ReadConfig() {
    FcSrvReadPorts(s_mod.ports);

    const char *env = getenv(FCSRV_ENV_SERVERS);
    char16_t setting[1024];
    // A given list replaces the default names altogether, even if it is empty. Names at missing or
    // empty positions are then marked resolved and not looked up.
    bool given = env || OsSettingGet(FCSRV_SETTING_SERVERS, nullptr, arrsize(setting), setting);
    std::vector<std::string> names;
    if (given)
        names = FcSrvSplitList(FcSrvReadSetting(FCSRV_ENV_SERVERS, FCSRV_SETTING_SERVERS, u""));
    for (unsigned i = 0; i < FCSRV_NUM_NAMES; ++i) {
        s_mod.names[i].clear();
        s_mod.dns2dc[i] = s_dns2dc[i];
        // The default names are numbered from 1, while the index used everywhere else starts at 0.
        if (!given) {
            char16_t name[EXE_ADDR_LOOKUP_MAX_NAME];
            if (DnsNameFormat(0, u"File", i + 1, PropGetProgramId(), arrsize(name), name,
                              s_mod.fqdn ? DNS_NAME_FQDN : 0) >= 0)
                s_mod.names[i] = name;
        } else if (i < names.size() && !names[i].empty()) {
            char16_t name[EXE_ADDR_LOOKUP_MAX_NAME];
            if (OsStrFromUtf8Strict(name, names[i].c_str(), arrsize(name)))
                s_mod.names[i] = name;
            else
                LogMsg(LOG_TYPE_ERROR, "FcSrv: file server %u is not a host name", i + 1);
        }
        if (s_mod.names[i].empty())
            s_mod.dns2dc[i] = DNS_RESOLVED;  // never looked up
    }
    if (given && names.size() > FCSRV_NUM_NAMES)
        LogMsg(LOG_TYPE_ERROR, "FcSrv: only the first %u file servers are used", FCSRV_NUM_NAMES);
}

// An explicitly set empty path is returned as it is; LoadPort and SavePort take it to mean that
// the port is not kept in a file.
std::u16string PortPath() {
    if (s_portPathSet)
        return s_portPath;
    char16_t path[3];
    FileMakeArchivePath(1, path);
    return std::u16string(path, 2);
}

unsigned LoadPort() {
    HProfile profile = ProfileCreate();
    unsigned port = 6112;
    std::u16string path = PortPath();
    if (!path.empty() && ProfileAddFile(profile, path.c_str()))
        port = ProfileGetUnsigned(profile, u"File", u"ClientPort", 6112, 0);
    HandleClose(profile);
    // A stored value outside 1 to 65535 is replaced, because the port goes straight into the
    // lookups.
    if (!port || port > 65535)
        port = 6112;
    return port;
}

void SavePort(unsigned port) {
    if (s_portPathSet && s_portPath.empty())
        return;
    HProfile profile = ProfileCreate();
    ProfileSetUnsigned(profile, u"File", u"ClientPort", port, 0);
    if (!ProfileSave(profile, PortPath().c_str()))
        LogMsg(LOG_TYPE_ERROR, "FcSrv: the file port was not saved");
    HandleClose(profile);
}

// ---- lookups and connections ---------------------------------------------------------------------
void Lookup(bool force) {
    u32 now = Now();
    if (!force && s_mod.lookupDone && (i32)(now - s_mod.lastLookup) < (i32)FCSRV_LOOKUP_ROUND_MS)
        return;
    unsigned order[FCSRV_NUM_NAMES];
    unsigned n = 0;
    for (unsigned i = 0; i < FCSRV_NUM_NAMES; ++i)
        if (s_mod.dns2dc[i] != DNS_RESOLVED)
            order[n++] = i;
    s_mod.lookupDone = true;
    s_mod.lastLookup = now;
    // Has to come before the shuffle, which divides by n.
    if (!n)
        return;
    CRandomLcg rand;
    rand.Seed(now);
    // Mixes the order with 2n random swaps, so that the names are not asked in the same sequence
    // each time.
    for (unsigned i = 0; i < 2 * n; ++i) {
        unsigned a = rand.Next() % n;
        unsigned b = rand.Next() % n;
        if (a != b) {
            unsigned t = order[a];
            order[a] = order[b];
            order[b] = t;
        }
    }
    for (unsigned i = 0; i < n; ++i) {
        unsigned index = order[i];
        if (s_mod.lookupMask & (1u << index))
            continue;
        // Set before the call, because a result that comes at once clears the bit again; setting
        // it afterwards would leave it on for good and block FcSrvStop.
        s_mod.lookupMask |= 1u << index;
        std::u16string name = s_mod.names[index];
        // The result may come at once, on this thread: it takes the lock again (recursive).
        NetLookup(index, name.c_str(), s_mod.port);
    }
}

// Starts at most one attempt in the group. The first server that is idle and was not tried for 10
// seconds is taken and moved to the back, so repeated calls go round the list.
void ConnectGroup(unsigned group) {
    std::vector<FileServer *> &list = s_mod.groups[group];
    if (s_mod.groupSockets[group] >= MAX_GROUP_SOCKETS)
        return;
    u32 now = Now();
    // One recent attempt or drop in the group holds back the whole group for 5 seconds, which
    // spaces out attempts on its different servers.
    for (FileServer *server : list)
        if ((i32)(now - server->lastTry) < (i32)GROUP_RETRY_MS)
            return;
    for (size_t i = 0; i < list.size(); ++i) {
        FileServer *server = list[i];
        if (server->connecting || server->socket ||
            (i32)(now - server->lastTry) < (i32)SERVER_RETRY_MS)
            continue;
        // Changing the list inside the loop is possible only because the function returns after
        // this server.
        list.erase(list.begin() + (ptrdiff_t)i);
        list.push_back(server);
        server->lastTry = now;
        if (server->flags & SRV_FLAG_SWITCH_PORT) {
            server->flags &= ~SRV_FLAG_SWITCH_PORT;
            unsigned port = ExeAddrGetPort(&server->addr);
            // After a failure on 6112 with ports 6112 and 80 the next attempt uses 80, and after a
            // failure on 80 it uses 6112. A port that is neither of them leads to the second one.
            ExeAddrSetPort(port == s_mod.ports[1] ? s_mod.ports[0] : s_mod.ports[1], &server->addr);
        }
        // Counted before the connect call, so that its result, whenever it comes, finds the counts
        // to take back. FcSrvOnConnected lowers attempts alone; a failure lowers both, and a close
        // lowers groupSockets.
        ++s_mod.attempts;
        ++s_mod.groupSockets[group];
        server->connecting = true;
        u8 preamble[PREAMBLE_BYTES] = {1, 0, 0, 0, 0};
        // The 16-byte message has its header at offset 5 and the program id at offset 9; the
        // remaining eight bytes stay zero.
        PutHeader(preamble + 5, SEQ_START, MSG_HELLO, 16);
        StoreU32Le(preamble + 9, PropGetProgramId());
        NetConnect(server, preamble, sizeof(preamble));
        return;
    }
}

void Connect(int group) {  // -1: every group
    if (s_mod.current || s_mod.stopping)
        return;
    for (unsigned g = 0; g < FCSRV_NUM_GROUPS; ++g) {
        if (group >= 0 && (unsigned)group != g)
            continue;
        if (s_mod.attempts >= MAX_ATTEMPTS)
            return;
        ConnectGroup(g);
    }
}

// Tells the file client with the lock released, so that it may call back into this module. The
// caller must afterwards treat current, flags and sockets as possibly changed.
void ServerChange(u32 programFileId, u32 dependListFileId) {
    if (!s_client.onServerChange)
        return;
    s_srvLock.Leave();
    s_client.onServerChange(programFileId, dependListFileId);
    s_srvLock.Enter();
}

// Makes a server no longer eligible, and if it was current, abandons its transfer and reports ids
// 0, 0. It does not close the socket; callers that need this disconnect as well. The new lastTry
// keeps ConnectGroup off the group for 5 seconds and off this server for 10.
void Drop(FileServer *server) {
    server->flags &= ~SRV_FLAG_VALID;
    server->lastTry = Now();
    if (s_mod.current != server)
        return;
    // Cleared before ServerChange releases the lock, so that other threads already see that there
    // is no current server.
    s_mod.current = nullptr;
    DiscardTransfer();
    ServerChange(0, 0);
}

void Choose();

// Picks the valid server with the lowest latency and makes it current if it is good enough to stop
// waiting for others. It runs after each event that can change the answer, and on timer ticks
// without a current server, because a group can also become settled through time alone.
void Choose() {
    if (s_mod.stopping)
        return;
    u32 now = Now();
    FileServer *best = nullptr;
    bool allSettled = true;
    for (unsigned g = 0; g < FCSRV_NUM_GROUPS; ++g) {
        unsigned total = 0, valid = 0, ready = 0;
        FileServer *groupBest = nullptr;
        for (FileServer *server : s_mod.groups[g]) {
            ++total;
            if (server->flags & SRV_FLAG_VALID) {
                ++valid;
                ++ready;
                if (!groupBest || server->latency < groupBest->latency)
                    groupBest = server;
            } else {
                u32 since = now - server->lastTry;
                // A newly found server has a lastTry 10001 ms in the past, so it does not count as
                // ready until it has really been tried.
                if ((i32)since >= (i32)READY_MIN_MS && (i32)since <= (i32)READY_MAX_MS)
                    ++ready;
            }
        }
        if (groupBest && (!best || groupBest->latency < best->latency))
            best = groupBest;
        // A group is settled if it is empty, has a valid server, or has enough servers heard out:
        // two, or one if it has no more. A group of three with two attempts made 4 seconds ago is
        // settled without any answer.
        bool settled = !total || valid || ready >= (total < 2 ? total : 2);
        allSettled = allSettled && settled;
    }
    if (!best || best == s_mod.current)
        return;
    // Below 200 ms the best server is taken at once. At 250 ms it has to wait while another
    // group's only server was tried 1 second ago, and is taken when that attempt is 3001 ms old.
    if (best->latency >= FAST_LATENCY_MS && !allSettled)
        return;
    if (s_mod.current) {
        // With the current server at 120 ms and the best at 80 ms nothing changes, as 120 is below
        // 130; from 130 ms on the switch is made.
        if (s_mod.current->latency < best->latency + SWITCH_MARGIN_MS)
            return;
        Drop(s_mod.current);
        // The lock was released while the file client heard of it.
        if (s_mod.current || !(best->flags & SRV_FLAG_VALID) || !best->socket) {
            // Another thread may have chosen a server, or the best one may have closed, so the
            // choice starts again from the present state.
            Choose();
            return;
        }
    }
    // The other connections are only asked to close here. Their sockets remain set until
    // FcSrvOnClosed deletes them and lowers the group's count.
    for (auto &server : s_mod.servers)
        if (server.get() != best && server->socket)
            NetDisconnect(server->socket);
    s_mod.current = best;
    // Restarts the silence and keep-alive clocks, so the time spent waiting to be chosen does not
    // count against the server.
    best->lastRecv = best->lastSend = now;
    // A fresh connection starts with the window of mode 0, so in mode 1 the server is told the
    // other value here.
    if (best->window != best->windows[s_mod.mode])
        SendWindow(best);
    unsigned port = ExeAddrGetPort(&best->addr);
    if (port != s_mod.port) {
        s_mod.port = port;
        // A save that is already due is not postponed by another change; it will store whichever
        // port is in use when it runs.
        if (!s_mod.portSaveTicks)
            s_mod.portSaveTicks = PORT_SAVE_TICKS;
    }
    char host[32];
    LogMsg(LOG_TYPE_DEBUG, "FcSrv: file server %s (%u ms)", HostText(best, host, sizeof(host)),
           best->latency);
    // Comes last because it releases the lock: by then the new server is fully set up, and
    // requests can be sent from within the call.
    ServerChange(best->programFileId, best->dependListFileId);
}

// ---- receiving ---------------------------------------------------------------------------------
void RttSample(FileServer *server) {
    unsigned m = s_mod.mode;
    u32 t = s_rttMs[m];
    u32 rtt = Now() - server->seqTime;
    u32 before = server->windows[m];
    if (rtt < 2 * t) {
        if (rtt <= t && !server->slowCount) {
            // The fourth fast sample in a row doubles the window, limited to 32768: 20000 would
            // become 40000 and is cut to the limit.
            if (++server->fastCount > 3) {
                server->windows[m] = server->windows[m] * 2 > WINDOW_MAX ? WINDOW_MAX
                                                                         : server->windows[m] * 2;
                server->fastCount = server->slowCount = 0;
            }
        } else {
            server->fastCount = server->slowCount = 0;
        }
    } else if (!server->fastCount) {
        // The fourth slow sample in a row halves the window, but not below 512: 800 would become
        // 400 and is raised to 512.
        if (++server->slowCount >= 4) {
            server->windows[m] = server->windows[m] / 2 < WINDOW_MIN ? WINDOW_MIN
                                                                     : server->windows[m] / 2;
            server->fastCount = server->slowCount = 0;
        }
    } else {
        server->fastCount = server->slowCount = 0;
    }
    if (server->windows[m] != before && server->windows[m] != server->window)
        SendWindow(server);
}

// Each handler returns NULL to accept the message, or the reason it is refused.
const char *OnInfo(FileServer *server, const u8 *msg, unsigned) {
    u32 list = LoadU32Le(msg + 8);
    u32 program = LoadU32Le(msg + 12);
    u32 alternative = LoadU32Le(msg + 28);
    // Ids with bit 31 set name retired versions in the archive: no server may hand them out.
    if ((i32)list < 0 || (i32)program < 0 || (i32)alternative < 0)
        return "file id with bit 31 set";
    server->dependListFileId = list;
    server->programFileId = alternative ? alternative : program;
    server->flags |= SRV_FLAG_VALID;
    server->latency = Now() - server->lastTry;
    Choose();
    return nullptr;
}

// Opens a transfer. Both sizes must be between 1 and FCSRV_MAX_FILE_BYTES, which is checked before
// memory is reserved for them.
const char *OnFileHeader(FileServer *server, const u8 *msg, unsigned) {
    if (server != s_mod.current)
        return "file header from a server that is not current";
    Transfer &t = s_mod.transfer;
    if (t.active) {
        DiscardTransfer();
        return "file header during a transfer";
    }
    u32 fileId = LoadU32Le(msg + 4);
    u32 outputBytes = LoadU32Le(msg + 8);
    u32 compressedBytes = LoadU32Le(msg + 12);
    if (!outputBytes || outputBytes > FCSRV_MAX_FILE_BYTES || !compressedBytes ||
        compressedBytes > FCSRV_MAX_FILE_BYTES)
        return "file size out of range";
    t.active = true;
    t.fileId = fileId;
    t.outputBytes = outputBytes;
    t.compressedBytes = compressedBytes;
    t.crc = LoadU32Le(msg + 16);
    t.data.Free();
    // With the file layer's spare room the archive keeps this memory instead of copying it.
    t.data.SetAlloc(compressedBytes + EXE_BUFFER_SPARE_BYTES, 0);
    MemAdviseFilledSoon(t.data.Ptr(), compressedBytes);
    ExeArchiveReserveCancel(&t.room);
    t.roomPos = 0;
    ExeArchiveReservation room;
    // The reservation is made without the server lock, so it goes into a local variable: the
    // transfer may be discarded or replaced meanwhile.
    s_srvLock.Leave();
    FcArchiveReserveFor(fileId, outputBytes, compressedBytes, &room);
    s_srvLock.Enter();
    // The room is kept only if the same file is still expected from the same current server and
    // none of its data has arrived. Otherwise it is cancelled, or it would stay reserved without
    // an owner.
    if (t.active && t.fileId == fileId && server == s_mod.current && !t.data.Count())
        t.room = room;
    else
        ExeArchiveReserveCancel(&room);
    return nullptr;
}

// Adds one piece of the file and acknowledges when a window is full. The last piece also hands the
// finished file to the client.
const char *OnFileData(FileServer *server, const u8 *msg, unsigned size) {
    Transfer &t = s_mod.transfer;
    if (server != s_mod.current)
        return "file data from a server that is not current";
    if (!t.active)
        return "file data without a file";
    unsigned n = size - 4;
    // data.Count() does not exceed compressedBytes, so the subtraction cannot wrap. With 1000
    // bytes expected and 900 received, a piece of 101 bytes is refused.
    if (!n || n > t.compressedBytes - t.data.Count())
        return "file data beyond the file";
    t.data.AddN(msg + 4, n);
    server->bytesSinceAck += n;
    s_mod.bytesTotal += n;
    bool complete = t.data.Count() == t.compressedBytes;
    if (complete) {
        // The rest goes into the room first, because afterwards data and room leave the transfer.
        FillRoom();
        TArray<u8> data(static_cast<TArray<u8> &&>(t.data));
        ExeArchiveReservation room = t.room;
        // Emptied so that a later DiscardTransfer does not cancel the room that is now being
        // handed over.
        t.room = ExeArchiveReservation{};
        // Buffer, room and values have been moved to local variables by the time the lock is
        // released, so the transfer is free for the next file header.
        t.active = false;
        u32 fileId = t.fileId, crc = t.crc, outputBytes = t.outputBytes;
        u32 compressedBytes = t.compressedBytes;
        BOOL wanted = FALSE;
        s_srvLock.Leave();
        FcArchiveParkRoom(fileId, &room);
        if (s_client.onFileReceived)
            wanted = s_client.onFileReceived(fileId, crc, outputBytes, compressedBytes, &data);
        // The parked pointer refers to a local variable, so it is withdrawn before that variable
        // ends.
        FcArchiveParkRoom(0, nullptr);
        s_srvLock.Enter();
        if (!wanted)
            return "a file nobody asked for";
        // The connection may have closed while the client had the file; there is no one left to
        // acknowledge to.
        if (!server->socket)
            return nullptr;
    }
    // When further requests are pending, the remaining byte count waits: FcSrvSendRequests puts it
    // in front of the next request, unless a full window sends it earlier.
    bool atOnce = complete && !s_mod.requestsPending;
    if (atOnce || (server->bytesSinceAck >= server->windows[s_mod.mode] && !s_mod.receiveHeld)) {
        // A final acknowledgement with nothing pending starts no timed round trip, because no next
        // window follows whose arrival could be measured.
        if (!atOnce)
            AdvanceSeq(server);
        u8 ack[8];
        Send(server, ack, PutAck(server, ack));
        // While the server answers the acknowledgement, the window goes to disk.
        if (!complete)
            FillRoom();
    }
    return nullptr;
}

const char *OnIgnoredFromCurrent(FileServer *server, const u8 *, unsigned) {
    return server == s_mod.current ? nullptr : "message from a server that is not current";
}

const char *OnIgnored(FileServer *, const u8 *, unsigned) {
    return nullptr;
}

// The lock is released around the callback, so the id is read out of the message first.
const char *OnCancelReply(FileServer *server, const u8 *msg, unsigned) {
    if (server != s_mod.current)
        return "cancel reply from a server that is not current";
    if (s_client.onCancelReply) {
        u32 lastFileId = LoadU32Le(msg + 4);
        s_srvLock.Leave();
        s_client.onCancelReply(lastFileId);
        s_srvLock.Enter();
    }
    return nullptr;
}

struct Handler {
    const char *(*proc)(FileServer *server, const u8 *msg, unsigned size);
    unsigned minSize;
};

// Indexed by message type. An entry without a proc makes Dispatch refuse the type, as happens to
// types that are only sent from here. Each minSize covers the handler's highest fixed read: OnInfo
// reads four bytes at offset 28 and needs 32.
const Handler s_handlers[16] = {
    {}, {OnIgnored, 8}, {OnInfo, 32}, {}, {}, {OnFileHeader, 20}, {OnFileData, 4}, {}, {},
    {OnIgnoredFromCurrent, 4}, {}, {}, {}, {}, {}, {OnCancelReply, 8},
};

const char *Dispatch(FileServer *server, const u8 *msg, unsigned size) {
    u8 type = msg[1];
    if (type >= arrsize(s_handlers) || !s_handlers[type].proc)
        return "unknown message type";
    if (size < s_handlers[type].minSize)
        return "message too short";
    return s_handlers[type].proc(server, msg, size);
}

// The receive step; returns the reason of a refusal, NULL when all is well.
const char *ReceiveStep(FileServer *server, const u8 *data, unsigned bytes, unsigned *used) {
    u32 now = Now();
    // Received data counts as activity in both directions, so no keep-alive is sent while data
    // flows.
    server->lastRecv = server->lastSend = now;
    unsigned pos = 0;
    while (pos < bytes) {
        if (server->reassemblyEnd) {
            unsigned take = server->reassemblyEnd - server->reassemblyPos;
            if (take > bytes - pos)
                take = bytes - pos;
            memcpy(server->reassembly.get() + server->reassemblyPos, data + pos, take);
            server->reassemblyPos += take;
            pos += take;
            if (server->reassemblyPos < server->reassemblyEnd)
                break;
            unsigned size = server->reassemblyEnd;
            // Cleared before Dispatch, so that after the handler the loop reads a new header
            // instead of going on with the finished message.
            server->reassemblyEnd = server->reassemblyPos = 0;
            if (const char *why = Dispatch(server, server->reassembly.get(), size)) {
                *used = pos;
                return why;
            }
            if (!server->socket)
                break;  // closed while the file client was told
            continue;
        }
        // A header cut short stays unconsumed and is read again when more bytes are there.
        if (bytes - pos < 4)
            break;
        const u8 *msg = data + pos;
        // A message with the number already acknowledged is a further part of the same answer and
        // needs no sample.
        if (msg[0] == server->seqAcked) {
        } else if (msg[0] == (u8)(server->seqAcked + 1)) {
            server->seqAcked = msg[0];
            RttSample(server);
        } else {
            *used = pos;
            return "sequence out of order";
        }
        unsigned size = LoadU16Le(msg + 2);
        if (size < 4 || size > FCSRV_MAX_MESSAGE) {
            *used = pos;
            return "message size out of range";
        }
        if (size > FCSRV_MAX_INPLACE) {
            if (!server->reassembly)
                server->reassembly.reset(new u8[FCSRV_MAX_MESSAGE]);
            // pos is not moved: the header is copied into the buffer with the body, so handlers
            // find the same layout as with a message handled in place.
            server->reassemblyEnd = size;
            server->reassemblyPos = 0;
            continue;
        }
        if (size > bytes - pos)
            break;
        if (const char *why = Dispatch(server, msg, size)) {
            *used = pos;
            return why;
        }
        pos += size;
        if (!server->socket)
            break;
    }
    *used = pos;
    return nullptr;
}

int TimerProc(void *) {
    FcSrvTimerTick();
    return (int)FCSRV_TIMER_MS;
}

// Goes by host and not by port, since ConnectGroup may have changed the port of a known server.
FileServer *FindServer(const ExeAddr *addr) {
    for (auto &server : s_mod.servers)
        if (ExeAddrIsSameHost(&server->addr, addr))
            return server.get();
    return nullptr;
}

}  // namespace

// ---- interface -----------------------------------------------------------------------------------
void FcSrvSetClient(const FcSrvClientProcs *procs) {
    CCritSectLock lock(s_srvLock);
    s_client = procs ? *procs : FcSrvClientProcs{};
}

// Takes no lock, so it has to be called before FcSrvStart. With procs set no timer is created
// either, and the test calls FcSrvTimerTick itself.
void FcSrvSetNetForTest(const FcSrvNetProcs *procs) {
    s_testNet = procs;
}

// Null goes back to the default path, while an empty string turns loading and saving off.
// FcSrvStart loads the port, so the path must be set before.
void FcSrvSetPortPath(const char16_t *path) {
    s_portPathSet = path != nullptr;
    s_portPath = path ? path : u"";
}

void FcSrvStart(BOOL fqdn) {
    {
        CCritSectLock lock(s_srvLock);
        s_mod.stopping = false;
        s_mod.started = true;
        s_mod.fqdn = fqdn;
        s_mod.mode = 0;
        s_mod.receiveHeld = false;
        s_mod.lookupDone = false;
        s_mod.portSaveTicks = 0;
        s_mod.bytesTotal = 0;
        // ReadConfig needs fqdn for the default names, and Lookup needs both the names and the
        // port, which fixes the order of these steps.
        ReadConfig();
        s_mod.port = LoadPort();
        Lookup(true);
    }
    if (!s_testNet)
        ExeTimerCreate(&s_mod.timer, TimerProc, (int)FCSRV_TIMER_MS, nullptr, nullptr);
}

// Shuts down in stages: no new work, no timer, connections closed, then a wait until no callback
// can refer to a FileServer, and only then the servers are freed. Without a preceding FcSrvStart
// it returns at once.
void FcSrvStop() {
    HExeTimer timer;
    {
        CCritSectLock lock(s_srvLock);
        if (!s_mod.started)
            return;
        s_mod.stopping = true;
        // Taken out under the lock but deleted outside it: the deletion waits for a running
        // TimerProc, which may itself be waiting for this lock.
        timer = s_mod.timer;
        s_mod.timer = nullptr;
    }
    if (timer)
        ExeTimerDelete(timer, EXE_TIMER_DELETE_WAIT);
    {
        CCritSectLock lock(s_srvLock);
        if (s_mod.current)
            Drop(s_mod.current);
        for (auto &server : s_mod.servers)
            if (server->socket)
                NetDisconnect(server->socket);
    }
    if (!s_testNet) {
        ExeSocketPoll(ExeSocketNotify, 0);
        ExeAddrCancelLookup(ExeLookupResult, 0);
    }
    for (;;) {
        {
            // The lock is held just for the check and not during the sleep, so the notifications
            // that clear these conditions can get in.
            CCritSectLock lock(s_srvLock);
            bool busy = s_mod.lookupMask != 0;
            for (auto &server : s_mod.servers)
                busy = busy || server->connecting || server->socket;
            if (!busy || s_testNet)
                break;
        }
        ExeSleep(10);
    }
    CCritSectLock lock(s_srvLock);
    ASSERT(!s_mod.current);
    // The groups point into servers, so they are emptied along with them.
    for (auto &group : s_mod.groups)
        group.clear();
    s_mod.servers.clear();
    DiscardTransfer();
    s_mod.attempts = 0;
    s_mod.lookupMask = 0;
    for (unsigned &count : s_mod.groupSockets)
        count = 0;
    s_mod.requestsPending = false;
    s_mod.receiveHeld = false;
    s_mod.started = false;
}

// Any known server counts as connecting, even between attempts. Without one, a running lookup
// gives FILECLI_STATE_DISCONNECTED, and failure is reported once no lookup is left.
EFileCliState FcGetState() {
    CCritSectLock lock(s_srvLock);
    if (s_mod.current)
        return FILECLI_STATE_CONNECTED;
    if (!s_mod.servers.empty())
        return FILECLI_STATE_CONNECTING;
    if (s_mod.lookupMask)
        return FILECLI_STATE_DISCONNECTED;
    return FILECLI_STATE_CONNECT_FAILURE;
}

unsigned FcGetClientPort() {
    CCritSectLock lock(s_srvLock);
    return s_mod.port ? s_mod.port : 6112;
}

void FcSrvGetProgress(FileCliProgress *progress) {
    CCritSectLock lock(s_srvLock);
    progress->fileBytesDone = s_mod.transfer.active ? s_mod.transfer.data.Count() : 0;
    progress->fileBytesTotal = s_mod.transfer.active ? s_mod.transfer.compressedBytes : 0;
    // Adds up the data bytes of all files since FcSrvStart, including those of discarded
    // transfers.
    progress->bytesTotal = s_mod.bytesTotal;
}

void FcSrvSetRequestsPending(BOOL pending) {
    CCritSectLock lock(s_srvLock);
    bool was = s_mod.requestsPending;
    s_mod.requestsPending = pending != FALSE;
    // A different timeout applies while requests are pending. Restarting the clocks on the change
    // keeps the quiet time before it from being counted as a missing answer.
    if (pending && !was && s_mod.current)
        s_mod.current->lastRecv = s_mod.current->lastSend = Now();
}

void FcSrvSetMode(unsigned mode) {
    CCritSectLock lock(s_srvLock);
    s_mod.mode = mode ? 1 : 0;
    FileServer *server = s_mod.current;
    if (server && server->window != server->windows[s_mod.mode])
        SendWindow(server);
}

// Returns FALSE if there is no current server; TRUE means that the requests were passed to Send,
// not that they arrived.
BOOL FcSrvSendRequests(unsigned count, const FcSrvRequestEntry *entries) {
    ASSERT(count >= 1 && count <= FCSRV_MAX_REQUESTS);
    CCritSectLock lock(s_srvLock);
    FileServer *server = s_mod.current;
    if (!server)
        return FALSE;
    AdvanceSeq(server);
    u8 msg[8 + 4 + 8 * FCSRV_MAX_REQUESTS];
    // An outstanding byte count goes in front of the request in the same send. With three entries
    // the request takes 4 + 24 = 28 bytes, and 36 with the acknowledgement.
    unsigned bytes = server->bytesSinceAck ? PutAck(server, msg) : 0;
    PutHeader(msg + bytes, server->seq, MSG_REQUEST, 4 + 8 * count);
    for (unsigned i = 0; i < count; ++i) {
        StoreU32Le(msg + bytes + 4 + 8 * i, entries[i].fileId);
        StoreU32Le(msg + bytes + 8 + 8 * i, entries[i].deltaBase);
    }
    Send(server, msg, bytes + 4 + 8 * count);
    return TRUE;
}

// Holding makes OnFileData withhold acknowledgements and FcSrvTimerTick ignore the silence that
// results. On release, one acknowledgement reports all bytes collected meanwhile, if they fill the
// window.
void FcSrvSetReceiveHeld(BOOL held) {
    CCritSectLock lock(s_srvLock);
    bool was = s_mod.receiveHeld;
    s_mod.receiveHeld = held != FALSE;
    FileServer *server = s_mod.current;
    if (!was || held || !server || !server->socket)
        return;
    // The server's silence was ours.
    server->lastRecv = Now();
    if (server->bytesSinceAck >= server->windows[s_mod.mode]) {
        AdvanceSeq(server);
        u8 ack[8];
        Send(server, ack, PutAck(server, ack));
    }
}

void FcSrvSendCancel() {
    CCritSectLock lock(s_srvLock);
    if (FileServer *server = s_mod.current) {
        u8 msg[4];
        PutHeader(msg, server->seq, MSG_CANCEL, 4);
        Send(server, msg, sizeof(msg));
    }
}

// Choose may find another valid server at once; otherwise the next timer tick starts new attempts.
void FcSrvDropCurrent() {
    CCritSectLock lock(s_srvLock);
    if (FileServer *server = s_mod.current) {
        if (server->socket)
            NetDisconnect(server->socket);
        Drop(server);
        Choose();
    }
}

BOOL FcSrvGetCurrent(ExeAddr *addr, u32 *programFileId, u32 *dependListFileId) {
    CCritSectLock lock(s_srvLock);
    FileServer *server = s_mod.current;
    if (!server)
        return FALSE;
    if (addr)
        *addr = server->addr;
    if (programFileId)
        *programFileId = server->programFileId;
    if (dependListFileId)
        *dependListFileId = server->dependListFileId;
    return TRUE;
}

// ---- notifications -----------------------------------------------------------------------------
void FcSrvOnLookup(unsigned index, unsigned count, const ExeAddr *addrs) {
    ASSERT(index < arrsize(s_dns2dc));
    CCritSectLock lock(s_srvLock);
    // Cleared even while stopping, because FcSrvStop waits for this bit.
    s_mod.lookupMask &= ~(1u << index);
    if (s_mod.stopping)
        return;
    unsigned group = s_dns2dc[index];
    for (unsigned i = 0; i < count; ++i) {
        if (FindServer(&addrs[i]))
            continue;
        auto server = std::make_unique<FileServer>();
        server->addr = addrs[i];
        server->group = group;
        // 10001 ms in the past satisfies both the 5-second group test and the 10-second server
        // test, so the server can be tried at once.
        server->lastTry = Now() - (SERVER_RETRY_MS + 1);
        s_mod.groups[group].push_back(server.get());
        s_mod.servers.push_back(std::move(server));
    }
    // Without an address the name stays unresolved for the next round. With one it is settled,
    // even if all its hosts were known already.
    if (count) {
        s_mod.dns2dc[index] = DNS_RESOLVED;
        Connect((int)group);
    }
}

void FcSrvOnConnectFailed(HFcServer server) {
    CCritSectLock lock(s_srvLock);
    --s_mod.attempts;
    --s_mod.groupSockets[server->group];
    server->connecting = false;
    server->flags |= SRV_FLAG_SWITCH_PORT;
    Connect((int)server->group);
    Choose();
}

// The group's socket count stays as it is, since the attempt has turned into an open connection.
// lastTry is left alone too, because OnInfo measures the latency from it.
BOOL FcSrvOnConnected(HFcServer server, void *socket) {
    CCritSectLock lock(s_srvLock);
    --s_mod.attempts;
    server->connecting = false;
    server->bytesSinceAck = 0;
    server->fastCount = server->slowCount = 0;
    server->socket = socket;
    server->lastRecv = server->lastSend = Now();
    server->seq = server->seqAcked = SEQ_START;
    server->window = server->windows[0] = FCSRV_WINDOW_NORMAL;
    server->windows[1] = FCSRV_WINDOW_LOW;
    server->reassemblyEnd = server->reassemblyPos = 0;
    // The socket is stored even while stopping, so that FcSrvOnClosed finds it, deletes it and
    // corrects the count.
    return !s_mod.stopping;
}

void FcSrvOnClosed(HFcServer server) {
    CCritSectLock lock(s_srvLock);
    if (!server->socket)
        return;
    NetDelete(server->socket);
    server->socket = nullptr;
    // Must be tested before Drop, which clears the flag. A connection that closes without valid
    // info counts as a failure of its port.
    if (!(server->flags & SRV_FLAG_VALID))
        server->flags |= SRV_FLAG_SWITCH_PORT;
    --s_mod.groupSockets[server->group];
    server->reassembly.reset();
    server->reassemblyEnd = server->reassemblyPos = 0;
    Drop(server);
    Connect((int)server->group);
    Choose();
}

// Returns the number of bytes consumed. After a refusal, or on a connection already closed, all
// bytes count as consumed and *keep is FALSE, so nothing of the stream is looked at again.
unsigned FcSrvReceive(HFcServer server, const void *data, unsigned bytes, BOOL *keep) {
    CCritSectLock lock(s_srvLock);
    *keep = TRUE;
    if (!server->socket) {
        *keep = FALSE;
        return bytes;
    }
    unsigned used = 0;
    if (const char *why = ReceiveStep(server, (const u8 *)data, bytes, &used)) {
        char host[32];
        LogMsg(LOG_TYPE_ERROR, "FcSrv: dropping file server %s: %s",
               HostText(server, host, sizeof(host)), why);
        server->reassemblyEnd = server->reassemblyPos = 0;
        Drop(server);
        Choose();
        *keep = FALSE;
        return bytes;
    }
    return used;
}

// Without a current server each tick looks up names, starts attempts and chooses again. With one
// it sends keep-alives and watches for silence.
void FcSrvTimerTick() {
    CCritSectLock lock(s_srvLock);
    if (s_mod.stopping || !s_mod.started)
        return;
    if (s_mod.portSaveTicks && !--s_mod.portSaveTicks)
        SavePort(s_mod.port);
    FileServer *server = s_mod.current;
    if (!server) {
        Lookup(false);
        Connect(-1);
        Choose();
        return;
    }
    u32 now = Now();
    if ((i32)(now - server->lastSend) >= (i32)FCSRV_KEEPALIVE_MS) {
        u8 msg[4];
        PutHeader(msg, server->seq, MSG_KEEP_ALIVE, 4);
        Send(server, msg, sizeof(msg));
    }
    u32 timeout = s_mod.requestsPending ? FCSRV_TIMEOUT_PENDING_MS : FCSRV_TIMEOUT_IDLE_MS;
    // While receiving is held the server has a reason to be silent and is not dropped for it.
    if (!s_mod.receiveHeld && (i32)(now - server->lastRecv) >= (i32)timeout) {
        char host[32];
        LogMsg(LOG_TYPE_ERROR, "FcSrv: dropping file server %s: silent for %u ms",
               HostText(server, host, sizeof(host)), now - server->lastRecv);
        if (server->socket)
            NetDisconnect(server->socket);
        Drop(server);
        Choose();
    }
}

void FcSrvGetServerAddr(HFcServer server, ExeAddr *addr) {
    CCritSectLock lock(s_srvLock);
    *addr = server->addr;
}

unsigned FcSrvGetServerWindow(HFcServer server, unsigned mode) {
    CCritSectLock lock(s_srvLock);
    return server->windows[mode ? 1 : 0];
}

u8 FcSrvGetServerSeq(HFcServer server, u8 *seqAcked) {
    CCritSectLock lock(s_srvLock);
    if (seqAcked)
        *seqAcked = server->seqAcked;
    return server->seq;
}

HFcServer FcSrvGetCurrentServer() {
    CCritSectLock lock(s_srvLock);
    return s_mod.current;
}
