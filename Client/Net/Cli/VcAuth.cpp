/*
 * Runs the authentication connection and holds the account it signs in to. VcAuthConnect picks an
 * address or starts a lookup, VcAuthOnSocket turns socket events into a Session, VcAuthReady sends
 * the opening messages, and the first welcome makes that session s_current, through which later
 * messages go out. Sign-in replies gather in a SignIn transaction and reach s_account only when it
 * completes without error, while unasked notices change s_account directly or are posted to the
 * client. The module state is static and takes no locks.
 */
#include "Client/Net/Cli/VcAuth.h"

#include <string.h>
#include <time.h>

#include <algorithm>
#include <vector>

#include "Base/Compress/CmpApi.h"
#include "Base/File/File.h"
#include "Base/Os/OsTime.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Base/Services/DnsName.h"
#include "Client/Net/Cli/VcAccount.h"
#include "Client/Net/Cli/VcAuthTable.h"
#include "Client/Net/Cli/VcConn.h"
#include "Client/Net/Cli/VcNet.h"
#include "Client/Net/Cli/VcTrans.h"
#include "Client/Param/Param.h"
#include "Net/Msg/MsgConn.h"

namespace {

// Bits of Session::flags. SESSION_CONNECTING is counted in s_connecting, so code that clears the
// bit must also decrement the counter, once.
enum : u32 {
    SESSION_CONNECTING = 1u << 0,  // connected, not yet welcomed
    SESSION_SIGNED_IN  = 1u << 2,
};

// One authentication connection, created on VC_SOCK_CONNECTED and deleted on VC_SOCK_CLOSED. The
// socket layer carries its pointer as the connection object, so it must outlive a mere disconnect.
struct Session {
    u32 id;
    W9xSocket *socket;
    MsgConn *mc;
    // Stays 0 until the server's welcome brings it.
    u32 challenge;
    u32 flags;
    // Gathers the chunks of the data file until an empty chunk ends the transfer.
    std::vector<u8> storedFile;
    BOOL storedDropped;
};

using Feature = VcFeature;
using Account = VcAccountState;
static_assert(sizeof(VcMessageEntry) == 624);

// Both are file ids in the default archive: the first holds the server's data file, the second the
// client's own records, one per stream below.
const u32 kStoredFileId = 10;
const u32 kClientFileId = 2;
const unsigned kInstallStream = 1;
const unsigned kPreferredStream = 2;
const unsigned kMaxAddrs = 32;

// Seconds cut to 32 bits. Ages are taken by unsigned subtraction, so a wrap between two readings
// still gives the right difference.
u32 DefaultClock() {
    return (u32)time(nullptr);
}

}  // namespace

// Also holds sessions that are disconnected but not yet closed.
static std::vector<Session *> s_sessions;
// The welcomed session or null. VcAuthOnWelcome sets it and StopCurrent clears it.
static Session *s_current;
// Skips 0 when it wraps, because VcAuthGetConnection reports 0 for no session.
static u32 s_nextSessionId = 1;
static unsigned s_connecting;  // sessions connected but not welcomed
static u32 s_socketConnId;     // the current authentication socket, 0 when none
// VcAuthConnect reads an argument of 1 as "keep the present mode", and StartLookup has a name to
// look up only for mode 0.
static unsigned s_mode = 1;
// One bit per mode whose lookup is still running, which keeps a second lookup for that mode from
// starting.
static unsigned s_lookupBits;
static unsigned s_lookupCancelId;
// The addresses Connect may choose from: the last lookup's result, or the single one given to
// VcSetAuthServer.
static std::vector<ExeAddr> s_addrs;
// Once set, lookup results are ignored and no preferred address is recorded.
static BOOL s_fixedAddr;
// All zero bytes mean that there is no preferred address.
static ExeAddr s_preferred;
static u32 s_preferredTime;
static BOOL s_preferredLoaded;
static u32 (*s_clock)() = DefaultClock;
static Account s_account;
static u8 s_installId[16];
static BOOL s_installLoaded;
static u32 s_storedCrc;
static BOOL s_storedCrcKnown;
// Opened at registration and held until the CRC is first wanted, or until VcAuthUnregister.
static HFile s_storedFile;
static u32 s_welcomeValue;
static BOOL s_storedFileReceived;

// ---- archive records -----------------------------------------------------------------------------

static BOOL ReadStream(u32 fileId, unsigned stream, std::vector<u8> *out) {
    // Cleared first, so a FALSE return leaves an empty vector and not the caller's old bytes.
    out->clear();
    if (!FileHasDefaultArchive())
        return FALSE;
    HFile file = FileOpenArchiveStream(nullptr, fileId, stream, FILE_OPEN_READ, nullptr);
    if (!file)
        return FALSE;
    unsigned bytes = 0;
    const void *data = FileRead(file, &bytes);
    if (data) {
        // Copied out, because the file's buffer is given back before the handle closes.
        out->assign((const u8 *)data, (const u8 *)data + bytes);
        FileReleaseData(file, data);
    }
    HandleClose(file);
    return data != nullptr;
}

static void WriteStream(u32 fileId, unsigned stream, const void *data, unsigned bytes) {
    if (!FileHasDefaultArchive())
        return;
    if (HFile file = FileOpenArchiveStream(nullptr, fileId, stream, FILE_OPEN_WRITE, nullptr)) {
        FileWrite(file, data, bytes);
        HandleClose(file);
    }
}

static BOOL IsZeroAddr(const ExeAddr *addr) {
    static const ExeAddr zero = {};
    return !addr || !memcmp(addr, &zero, sizeof(zero));
}

// The flag is set before the read, so a missing record or one of the wrong size is not looked for
// again; s_preferred then stays zero, which means none.
static void LoadPreferred() {
    if (s_preferredLoaded)
        return;
    s_preferredLoaded = TRUE;
    std::vector<u8> record;
    if (ReadStream(kClientFileId, kPreferredStream, &record) && record.size() == sizeof(ExeAddr) + 4) {
        memcpy(&s_preferred, record.data(), sizeof(ExeAddr));
        memcpy(&s_preferredTime, record.data() + sizeof(ExeAddr), 4);
    }
}

// A null address stores the zero address, which forgets the old one in memory and in the archive.
// Marking the record as loaded keeps a later LoadPreferred from putting the archived value over
// this newer one.
static void SavePreferred(const ExeAddr *addr) {
    s_preferredLoaded = TRUE;
    s_preferred = addr ? *addr : ExeAddr{};
    s_preferredTime = s_clock();
    u8 record[sizeof(ExeAddr) + 4];
    memcpy(record, &s_preferred, sizeof(ExeAddr));
    memcpy(record + sizeof(ExeAddr), &s_preferredTime, 4);
    WriteStream(kClientFileId, kPreferredStream, record, sizeof(record));
}

// Returns a pointer to s_preferred itself, not a copy: the next SavePreferred changes what it
// points to, and VcAuthConnect recognises the address by this pointer.
const ExeAddr *VcAuthGetPreferredAddress() {
    LoadPreferred();
    // The subtraction is unsigned, so a stored time ahead of the clock looks very old: now 100 and
    // stored 105 give 4294967291.
    if (IsZeroAddr(&s_preferred) || s_clock() - s_preferredTime >= VC_PREFERRED_MAX_AGE)
        return nullptr;
    return &s_preferred;
}

// {16-byte id, u32 times regenerated, u32 hash of the computer name}.
static const u8 *InstallationId() {
    if (s_installLoaded)
        return s_installId;
    // Set before the work, so the outcome holds for the whole run, including the zero id used when
    // no GUID can be made.
    s_installLoaded = TRUE;
    char16_t computer[256];
    OsGetComputerName(arrsize(computer), computer);
    u32 hash = StrHashI(computer, 256);
    std::vector<u8> record;
    u32 times = 0;
    if (ReadStream(kClientFileId, kInstallStream, &record) && record.size() == 24) {
        u32 oldTimes, oldHash;
        memcpy(&oldTimes, record.data() + 16, 4);
        memcpy(&oldHash, record.data() + 20, 4);
        // The id is kept if the computer name still matches or it has been made three times. A
        // first record stores 1; a changed name then gives a new id with 2, and another change
        // gives 3, after which the id stays whatever the name.
        if (oldHash == hash || oldTimes > 2) {
            memcpy(s_installId, record.data(), 16);
            return s_installId;
        }
        times = oldTimes;
    }
    u32 guid[4];
    if (!OsCreateGuid(guid)) {
        // Nothing is written in this case, so the next run tries again.
        memset(s_installId, 0, sizeof(s_installId));
        return s_installId;
    }
    memcpy(s_installId, guid, 16);
    u8 out[24];
    memcpy(out, guid, 16);
    u32 next = times + 1;
    memcpy(out + 16, &next, 4);
    memcpy(out + 20, &hash, 4);
    WriteStream(kClientFileId, kInstallStream, out, sizeof(out));
    return s_installId;
}

// ---- registration --------------------------------------------------------------------------------

void VcAuthRegister() {
    VcAuthTableRegister();
    // Only opens the file; StoredFileCrc reads and closes it at the first welcome.
    if (FileHasDefaultArchive())
        s_storedFile = FileOpenArchiveStream(nullptr, kStoredFileId, 0, FILE_OPEN_READ, nullptr);
}

void VcAuthUnregister() {
    MsgChannelUnregister(MSG_CHANNEL_AUTH, nullptr);
    // Still open only if StoredFileCrc has not read and closed it.
    if (s_storedFile)
        HandleClose(s_storedFile);
    s_storedFile = nullptr;
}

// The first valid address wins and later calls do nothing. A bad address changes no state, so the
// DNS lookup remains in use.
void VcSetAuthServer(const char16_t *address) {
    if (s_fixedAddr)
        return;
    ExeAddr addr;
    if (!address || !ExeAddrFromString(&addr, address, VC_AUTH_DEFAULT_PORT)) {
        LogMsg(LOG_TYPE_ERROR, "The authentication server address is not a dotted IPv4 address: ignored");
        return;
    }
    char16_t text[32];
    ExeAddrToString(&addr, text, arrsize(text), EXE_ADDR_FORMAT_HOST_PORT);
    LogMsg(LOG_TYPE_DEBUG, "AuthSrv (%S)", text);
    s_addrs.assign(1, addr);
    s_fixedAddr = TRUE;
}

// ---- connecting ----------------------------------------------------------------------------------

int VcAuthGetConnection(u32 *sessionId) {
    *sessionId = 0;
    if (s_current) {
        *sessionId = s_current->id;
        return 0;
    }
    // A running lookup, an open socket or a session awaiting its welcome may still lead to a
    // connection, so the answer is -1 for "not yet" and not an error.
    if (s_connecting || s_lookupBits || s_socketConnId)
        return -1;
    return s_addrs.empty() ? VC_ERROR_NO_ADDRESS : VC_ERROR_NO_SERVER;
}

// Opens at most one socket: while s_socketConnId is set, further calls do nothing.
static void Connect() {
    if (s_socketConnId || s_addrs.empty())
        return;
    // The preferred address is used only if it is also in the present list. Otherwise an entry is
    // picked at random, and with a fixed address both ways lead to that one entry.
    const ExeAddr *preferred = VcAuthGetPreferredAddress();
    const ExeAddr *addr = nullptr;
    if (preferred)
        for (const ExeAddr &a : s_addrs)
            if (!ExeAddrCompare(&a, preferred))
                addr = &a;
    if (!addr)
        addr = &s_addrs[VcConnRandom() % s_addrs.size()];
    u32 header[4] = {0x000C0400, VC_BUILD_ID, PropGetProgramId(), 4};
    s_socketConnId = VcConnOpen(MSG_CHANNEL_AUTH, addr, sizeof(header), header);
}

// The mode travels as the callback's parameter. The state here changes only when
// VcAuthOnLookupDone takes the result up.
static void OnLookup(void *param, const char16_t *, unsigned count, const ExeAddr *addrs) {
    VcConnLookupDone((u32)(uintptr_t)param, count, addrs);
}

static void StartLookup() {
    if (s_lookupBits & (1u << s_mode))
        return;
    // A caller must have switched to mode 0 through VcAuthConnect before a lookup can start.
    if (s_mode != 0) {
        ErrAssertFailed("No valid case for switch variable 'dns'", __FILE__, __LINE__);
        return;
    }
    char16_t name[EXE_ADDR_LOOKUP_MAX_NAME];
    unsigned flags = ParamGetFlag(PARAM_FQDN) ? DNS_NAME_FQDN : 0;
    if (DnsNameFormat(0, u"Auth", 1, PropGetProgramId(), arrsize(name), name, flags) < 0)
        return;
    // Set only once the name is formatted, so a failure above leaves the way open for another try,
    // and set before the call, so it is there whenever the result comes.
    s_lookupBits |= 1u << s_mode;
    ExeAddrLookup(&s_lookupCancelId, OnLookup, name, VcConnGetDefaultPort(), (void *)(uintptr_t)s_mode);
}

void VcAuthOnLookupDone() {
    u32 mode;
    unsigned count;
    ExeAddr addrs[kMaxAddrs];
    if (!VcConnTakeLookup(&mode, &count, addrs, kMaxAddrs))
        return;
    // Cleared even when the result is then thrown away, or that mode could never be looked up
    // again.
    s_lookupBits &= ~(1u << mode);
    // The mode may have changed, or a fixed address may have been set, while the lookup ran; its
    // result must not replace the present list.
    if (mode != s_mode || s_fixedAddr)
        return;
    // An empty result empties the list too, and VcAuthGetConnection then reports
    // VC_ERROR_NO_ADDRESS.
    s_addrs.assign(addrs, addrs + count);
    if (count)
        Connect();
}

void VcAuthCancelLookup() {
    ExeAddrCancelLookup(OnLookup, 0);
}

// Switches the mode if asked, notes the caller's address as preferred, then connects or looks up.
// Returns TRUE only when the mode changed, in which case the existing authentication sockets have
// been told to disconnect.
BOOL VcAuthConnect(unsigned mode, const ExeAddr *addr) {
    BOOL changed = FALSE;
    if (mode != 1 && mode != s_mode) {
        s_mode = mode;
        VcSrvDisconnectAll(MSG_CHANNEL_AUTH);
        // Without this, Connect would take the old socket for a live one and do nothing.
        s_socketConnId = 0;
        if (!s_fixedAddr)
            s_addrs.clear();
        changed = TRUE;
    }
    // The address is compared by pointer: a caller may pass back what VcAuthGetPreferredAddress
    // returned, and saving that again would renew its time without a connection having been made.
    if (!s_fixedAddr && !IsZeroAddr(addr) && addr != &s_preferred)
        SavePreferred(addr);
    if (s_addrs.empty())
        StartLookup();
    else
        Connect();
    return changed;
}

static void KeepAlive(const EventHdr *, const void *);

static void SendKeepAlive(Session *session) {
    // The low bit is forced on so that the value sent is never 0, even when the clock reads 0.
    MsgArg args[] = {0x00, TimeGetMs() | 1};
    MsgConnSendArgs(session->mc, args, arrsize(args));
}

// Each run adds the next timer, so the chain lasts as long as the session is current. A timer left
// from an earlier session carries another id and ends here.
static void KeepAlive(const EventHdr *, const void *payload) {
    const u32 *param = (const u32 *)payload;
    if (s_current && payload && *param == s_current->id) {
        SendKeepAlive(s_current);
        VcTimerAdd((float)VC_KEEP_ALIVE_SECONDS, KeepAlive, s_current->id);
    }
}

// Takes a session out of use without freeing it. It may run twice for one session, first on
// disconnect and then on close: the bits are cleared as they are handled, so the counter drops
// once and the message is posted once.
static void StopCurrent(Session *session, BOOL lost) {
    if (session->flags & SESSION_CONNECTING) {
        session->flags &= ~SESSION_CONNECTING;
        --s_connecting;
    }
    if (s_current != session)
        return;
    // Cleared before the login state is asked for below, so VcAuthIsSignedIn already answers FALSE
    // by then.
    s_current = nullptr;
    VcTimerRemove(KeepAlive, session->id);
    if (session->flags & SESSION_SIGNED_IN) {
        session->flags &= ~SESSION_SIGNED_IN;
        if (lost) {
            LogMsg(LOG_TYPE_DEBUG, "Login server connection lost");
            u32 state = VcIsLoggedIn() ? 1 : 0;
            VcPostClientMessage(VC_MSG_LOGIN_STATE, &state, sizeof(state));
        }
    }
}

// A drop the client chose itself, so StopCurrent posts no login state. The Session objects stay
// until their VC_SOCK_CLOSED events arrive, while the cleared socket id lets Connect open a new
// socket at once.
void VcAuthDrop() {
    if (s_current)
        StopCurrent(s_current, FALSE);
    VcSrvDisconnectAll(MSG_CHANNEL_AUTH);
    s_socketConnId = 0;
}

// Handles the socket events of the authentication channel. *connObj is the Session, null until
// VC_SOCK_CONNECTED stores it, so the later events must cope with a connection that never got one.
BOOL VcAuthOnSocket(unsigned code, W9xSocket *socket, unsigned bytes, const void *data, u32 connId,
                    void **connObj) {
    Session *session = (Session *)*connObj;
    switch (code) {
        case VC_SOCK_CONNECT_FAILED:
            s_socketConnId = 0;
            // Forgets the address that may just have failed, so the next Connect picks from the
            // list.
            if (!s_fixedAddr)
                SavePreferred(nullptr);
            return TRUE;
        case VC_SOCK_CONNECTED: {
            // While a welcomed session exists, another connection is refused and gets no Session.
            if (s_current)
                return FALSE;
            MsgConn *mc = VcConnCreateMsgConn(socket, MSG_CHANNEL_AUTH, VcAuthReady, bytes, data);
            if (!mc)
                return FALSE;
            session = new Session{s_nextSessionId++, socket, mc, 0, SESSION_CONNECTING, {}, FALSE};
            if (!s_nextSessionId)
                s_nextSessionId = 1;
            ++s_connecting;
            s_sessions.push_back(session);
            *connObj = session;
            // This address has just worked, so it becomes the preferred one with a fresh time.
            if (!s_fixedAddr)
                SavePreferred(&((const VcSockMsgConnected *)data)->addr);
            return TRUE;
        }
        case VC_SOCK_DISCONNECTED:
        case VC_SOCK_CLOSED:
            // After VcAuthDrop a newer socket may already be open, and a late event of the old one
            // must not clear the new id.
            if (s_socketConnId == connId)
                s_socketConnId = 0;
            if (!session)
                return FALSE;
            // Only a disconnect counts as a loss. A close that follows it finds nothing left to
            // stop; this branch then frees the session.
            StopCurrent(session, code == VC_SOCK_DISCONNECTED);
            if (code == VC_SOCK_CLOSED) {
                MsgConnDestroy(session->mc, FALSE, 0);
                s_sessions.erase(std::find(s_sessions.begin(), s_sessions.end(), session));
                delete session;
                *connObj = nullptr;
            }
            return FALSE;
        case VC_SOCK_DATA:
            if (!session)
                return FALSE;
            if (MsgConnReceive(session->mc, data, bytes, session))
                return TRUE;
            // Data the message layer rejects ends the session as a lost connection, but the object
            // remains until VC_SOCK_CLOSED.
            StopCurrent(session, TRUE);
            if (s_socketConnId == connId)
                s_socketConnId = 0;
            return FALSE;
        default:
            return FALSE;
    }
}

// Sends the opening messages in a fixed order: user and computer name, build and installation id,
// then the language if one is set.
int VcAuthReady(void *param, unsigned error) {
    if (error)
        return 0;
    Session *session = (Session *)param;
    char16_t user[32], computer[32];
    OsGetUserName(arrsize(user), user);
    OsGetComputerName(arrsize(computer), computer);
    MsgArg greeting[] = {0x01, (MsgArg)user, (MsgArg)computer};
    MsgConnSendArgs(session->mc, greeting, arrsize(greeting));
    MsgArg build[] = {0x02, VC_BUILD_ID, (MsgArg)InstallationId()};
    MsgConnSendArgs(session->mc, build, arrsize(build));
    if (s_account.language) {
        MsgArg language[] = {0x16, s_account.language};
        MsgConnSendArgs(session->mc, language, arrsize(language));
    }
    // The opening messages go out together before the connection's delay and queue settings
    // change.
    MsgConnFlush(session->mc);
    MsgConnSetDelay(session->mc, FALSE);
    MsgConnSetQueue(session->mc, VcGetQueue());
    return 1;
}

// The flag lives in the session, so losing the connection ends the signed-in state even though
// s_account keeps its contents.
BOOL VcAuthIsSignedIn() {
    return s_current && (s_current->flags & SESSION_SIGNED_IN);
}

// Can still be TRUE after the connection is gone, since only VcLogout empties the name.
BOOL VcAuthHasCharacterName() {
    return s_account.characterName[0] != 0;
}

// ---- the stored data file ------------------------------------------------------------------------

static u32 StoredFileCrc() {
    // Worked out once, then kept up to date by StoredFileDone. It is 0 when there is no file or it
    // cannot be read.
    if (!s_storedCrcKnown) {
        s_storedCrcKnown = TRUE;
        s_storedCrc = 0;
        if (s_storedFile) {
            unsigned bytes = 0;
            if (const void *data = FileRead(s_storedFile, &bytes)) {
                s_storedCrc = CrcCompute(0, data, bytes);
                FileReleaseData(s_storedFile, data);
            }
            // Closed after this single read; StoredFileDone later opens the same stream for
            // writing.
            HandleClose(s_storedFile);
            s_storedFile = nullptr;
        }
    }
    return s_storedCrc;
}

// A complete buffer {u32 size, u32 CRC, compressed data}: the file is replaced when it checks.
static void StoredFileDone(std::vector<u8> *buffer) {
    if (buffer->size() >= 8) {
        u32 size, crc;
        memcpy(&size, buffer->data(), 4);
        memcpy(&crc, buffer->data() + 4, 4);
        // The two header words take 8 bytes, so a buffer of 100 holds 92 compressed bytes.
        unsigned packed = (unsigned)buffer->size() - 8;
        // The size comes from the message, so it is bounded before memory of that size is
        // allocated.
        if (size <= 32768) {
            std::vector<u8> out(size);
            // A size of 0 is valid only with no data after the header, and asks for the file to be
            // deleted.
            if (size == 0 ? packed == 0
                          : CmpSizesValid(size, packed) &&
                                CmpDecompress(out.data(), size, buffer->data() + 8, packed, nullptr, 0)) {
                // The CRC covers the decompressed bytes. On a mismatch neither the file nor the
                // remembered CRC changes.
                if (CrcCompute(0, out.data(), size) == crc) {
                    if (size) {
                        WriteStream(kStoredFileId, 0, out.data(), size);
                    } else if (FileHasDefaultArchive()) {
                        FileArchiveDelete(nullptr, kStoredFileId);
                    }
                    s_storedCrc = crc;
                    s_storedCrcKnown = TRUE;
                }
            }
        }
    }
    u32 none = 0;
    // Set and posted even if the buffer was too short or failed a check: it tells that the
    // transfer ended, not that the file was replaced.
    s_storedFileReceived = TRUE;
    VcPostClientMessage(VC_MSG_STORED_FILE, &none, sizeof(none));
    buffer->clear();
}

// Takes one chunk of the data file; a chunk of zero bytes ends it and hands the buffer to
// StoredFileDone.
void VcAuthOnStoredChunk(void *param, unsigned bytes, const void *data) {
    Session *session = (Session *)param;
    if (!bytes) {
        // With an empty buffer StoredFileDone finds fewer than 8 bytes and leaves the old file
        // alone, yet still reports the end.
        if (session->storedDropped)
            session->storedFile.clear();
        session->storedDropped = FALSE;
        StoredFileDone(&session->storedFile);
        return;
    }
    if (session->storedDropped)
        return;
    // Tested before the insert, so the buffer never grows past the limit.
    if (session->storedFile.size() + bytes > VC_STORED_FILE_MAX) {
        // The old file stays; the rest of this one is ignored up to its end.
        LogMsg(LOG_TYPE_ERROR, "The server's stored file exceeds %u bytes: dropped", VC_STORED_FILE_MAX);
        session->storedFile.clear();
        // clear() alone would keep the capacity for the life of the session.
        session->storedFile.shrink_to_fit();
        session->storedDropped = TRUE;
        return;
    }
    session->storedFile.insert(session->storedFile.end(), (const u8 *)data, (const u8 *)data + bytes);
}

void VcAuthOnWelcome(void *param, u32 challenge, u32 value) {
    Session *session = (Session *)param;
    session->challenge = challenge;
    // Only the first welcome starts the keep-alive chain and reports the file's CRC. A later one
    // while a session is current just updates the challenge and the value.
    if (!s_current) {
        s_current = session;
        SendKeepAlive(session);
        VcTimerAdd((float)VC_KEEP_ALIVE_SECONDS, KeepAlive, session->id);
        MsgArg crc[] = {0x23, StoredFileCrc()};
        MsgConnSendArgs(session->mc, crc, arrsize(crc));
        if (session->flags & SESSION_CONNECTING) {
            session->flags &= ~SESSION_CONNECTING;
            --s_connecting;
        }
    }
    s_welcomeValue = value;
    VcPostClientMessage(VC_MSG_WELCOME, &value, sizeof(value));
}

// ---- what the server sends unasked -------------------------------------------------------------

static u32 Rec32(const void *record, unsigned offset) {
    u32 v;
    memcpy(&v, (const u8 *)record + offset, 4);
    return v;
}

// VcGetAccountFeatureCount searches by halves, so a list that lands in s_account must have this
// order.
static void SortFeatures(std::vector<Feature> *features) {
    std::sort(features->begin(), features->end(),
              [](const Feature &x, const Feature &y) { return x.feature < y.feature; });
}

static void CopyFeatures(std::vector<Feature> *features, unsigned bytes, const void *data) {
    // Counts whole 4-byte entries only: 10 bytes give 2 features and the last 2 bytes are ignored.
    features->resize(bytes / sizeof(Feature));
    // An empty list may have no storage at all: memcpy must not see its null pointer.
    if (!features->empty())
        memcpy(features->data(), data, features->size() * sizeof(Feature));
}

static void SetFeatures(std::vector<Feature> *features, unsigned bytes, const void *data) {
    CopyFeatures(features, bytes, data);
    SortFeatures(features);
}

void VcPostServerText(const void *record) {
    // The record holds two values and two 256-unit texts; the rest of the message stays zero.
    u8 out[VC_SERVER_TEXT_BYTES] = {};
    // Copies 8 + 1024 = 1032 bytes, starting after the record's first word.
    memcpy(out, (const u8 *)record + 4, 8 + 2 * 256 * sizeof(char16_t));
    VcPostClientMessage(VC_MSG_SERVER_TEXT, out, sizeof(out));
}

// Handles the messages the server sends unasked. Fields are read at fixed offsets from the record,
// the first at 4, and the posted layouts often order them differently. Unknown ids are ignored.
void VcAuthOnNotice(u32 msgId, const void *record) {
    const u8 *m = (const u8 *)record;
    switch (msgId) {
        case 0x0b: {
            // {id, name, name, value}
            u8 out[100];
            memcpy(out, m + 8, 16 + 40 + 40);
            // The value comes before the names in the record but last in the posted message, after
            // 16 + 40 + 40 = 96 bytes.
            memcpy(out + 96, m + 4, 4);
            VcPostClientMessage(VC_MSG_NOTICE_0B, out, sizeof(out));
            break;
        }
        case 0x0c: {
            // {value, name, text with its terminator}
            u8 out[4 + 40 + 512];
            memcpy(out, m + 4, 4 + 40);
            char16_t text[256];
            memcpy(text, m + 48, sizeof(text));
            // Forces an end, so StrLen stays inside the array and the text with its terminator
            // fits the 512 bytes left in out.
            text[255] = 0;
            unsigned len = StrLen(text);
            memcpy(out + 44, text, (len + 1) * 2);
            // Only the used part is posted: a text of 2 characters gives 44 + 6 = 50 bytes.
            VcPostClientMessage(VC_MSG_NOTICE_0C, out, 44 + (len + 1) * 2);
            break;
        }
        case 0x0d:
            VcPostServerText(record);
            break;
        // Both ids store a message, but only 0x12 announces it at once. Those stored by 0x10 are
        // announced together, as a count, when 0x13 arrives.
        case 0x10:
        case 0x12: {
            VcMessageEntry e = {};
            memcpy(e.id, m + 12, 16);
            e.value = Rec32(record, 4);
            memcpy(e.name, m + 28, 40);
            memcpy(e.name2, m + 68, 40);
            e.time = OsTimePackedToFileTime(Rec32(record, 8));
            memcpy(e.text, m + 108, 512);
            // The server's texts may fill their fields completely, so the last unit of each is
            // made a terminator.
            e.name[19] = e.name2[19] = e.text[255] = 0;
            s_account.messages.push_back(e);
            if (msgId == 0x12)
                VcPostClientMessage(VC_MSG_MESSAGE_ADDED, e.id, 16);
            break;
        }
        case 0x13: {
            u32 value = Rec32(record, 4);
            // A nonzero value is posted in the server-text layout with both texts left empty.
            if (value) {
                u8 out[VC_SERVER_TEXT_BYTES] = {};
                memcpy(out, &value, 4);
                VcPostClientMessage(VC_MSG_SERVER_TEXT, out, sizeof(out));
            }
            if (u32 count = (u32)s_account.messages.size())
                VcPostClientMessage(VC_MSG_MESSAGE_LIST, &count, sizeof(count));
            break;
        }
        case 0x18: {
            memcpy(s_account.mask1, m + 8, 8);
            memcpy(s_account.mask2, m + 16, 8);
            // The byte count is capped at 200, which is 50 features of 4 bytes.
            SetFeatures(&s_account.features, std::min(Rec32(record, 24), 200u), m + 28);
            u32 none = 0;
            VcPostClientMessage(VC_MSG_FEATURES, &none, sizeof(none));
            break;
        }
        case 0x20:
        case 0x21: {
            // {name, the u32, first u8, second u8, the u16}, each widened to u32.
            u8 out[56];
            memcpy(out, m + 20, 40);
            memcpy(out + 40, m + 4, 4);
            memcpy(out + 44, m + 12, 4);
            memcpy(out + 48, m + 16, 4);
            // In the record the u16 stands before the two u8 values, at 8 against 12 and 16, but
            // it is posted last.
            memcpy(out + 52, m + 8, 4);
            VcPostClientMessage(msgId == 0x20 ? VC_MSG_NOTICE_20 : VC_MSG_NOTICE_21, out, sizeof(out));
            break;
        }
        default:
            break;
    }
}

// Copies the first stored message with this id. On FALSE *entry is left untouched.
BOOL VcGetMessageEntry(const u8 id[16], VcMessageEntry *entry) {
    ASSERT(entry);
    for (const VcMessageEntry &e : s_account.messages)
        if (!memcmp(e.id, id, 16)) {
            *entry = e;
            return TRUE;
        }
    return FALSE;
}

unsigned VcAuthGetMessageCount() {
    return (unsigned)s_account.messages.size();
}

const u8 *VcAuthGetInstallationId() {
    return InstallationId();
}

// ---- the sign-in ---------------------------------------------------------------------------------

namespace {

static u32 At(const void *record, unsigned offset) {
    u32 v;
    memcpy(&v, (const u8 *)record + offset, 4);
    return v;
}

// One sign-in attempt. The replies are kept in its own fields, so an attempt that fails leaves the
// account as it was.
class SignIn : public VcTransaction {
public:
    SignIn() : VcTransaction(VC_KIND_SIGN_IN, MSG_CHANNEL_AUTH) {}

    BOOL Start() override {
        // A changed mode means the current session belongs to the old one, so it is dropped as
        // well.
        if (VcAuthConnect(0, VcAuthGetPreferredAddress()))
            VcAuthDrop();
        return TRUE;
    }
    void Send() override {
        // The address is taken from the account as it stands now; Complete reports it and, on
        // success, writes it back.
        StrCopy(m_email, s_account.email, arrsize(m_email));
        Session *session = s_current;
        // Without a session nothing is sent, and the token is kept.
        if (!session)
            return;
        MsgArg args[] = {0x38, m_transId, (MsgArg)m_portalUserId, (MsgArg)m_token, (MsgArg)m_name};
        MsgConnSendArgs(session->mc, args, arrsize(args));
        // The token is spent: no copy stays behind.
        memset(m_token, 0, sizeof(m_token));
    }
    void ReceiveAddress(const ExeAddr *addr, u32 value) override {
        // m_territory is written here and also by reply 0x11, so the later of the two counts.
        m_addr = *addr;
        m_territory = value;
    }
    void Complete() override;

    u8 m_portalUserId[16] = {};
    u8 m_token[16] = {};
    char16_t m_name[20] = {};
    // Makes Complete send a 0x0e status after a successful sign-in.
    BOOL m_noName = FALSE;
    char16_t m_email[64] = {};
    // The replies.
    ExeAddr m_addr = {};
    u32 m_territory = 0;
    u32 m_field2 = 0;
    u8 m_mask1[8] = {};
    u8 m_mask2[8] = {};
    u8 m_accountId[16] = {};
    u8 m_characterId[16] = {};
    u32 m_accountValue = 0;
    std::vector<Feature> m_features;
    // Goes out in the posted result only; s_account has no place for it.
    u32 m_byteField = 0;
    u32 m_paidRenames = 0;
    u32 m_emailStatus = 0;
    std::vector<u8> m_blob;
    BOOL m_blobArrived = FALSE;
    std::vector<CharSummary> m_characters;
    u32 m_1b[2] = {};
    BOOL m_has22 = FALSE;
    u8 m_22[12] = {};
};

// Ends the attempt with m_error set. Success fills s_account and marks the session signed in;
// success and failure alike post VC_MSG_SIGN_IN.
void SignIn::Complete() {
    m_kind |= VC_KIND_LOGIN_STATE;
    if (m_error == VC_ERROR_CANCELLED)
        VcAuthDrop();
    if (m_error == VC_ERROR_NONE) {
        Account &a = s_account;
        a.territory = m_territory;
        a.currentTerritory = m_territory;
        a.field2 = m_field2;
        a.accountValue = m_accountValue;
        memcpy(a.accountId, m_accountId, 16);
        memcpy(a.characterId, m_characterId, 16);
        memcpy(a.mask1, m_mask1, 8);
        memcpy(a.mask2, m_mask2, 8);
        a.paidRenames = m_paidRenames;
        a.emailStatus = m_emailStatus;
        a.features = m_features;
        // The reply's list was stored in the order it came, so it is sorted here before lookups
        // use it.
        SortFeatures(&a.features);
        a.characters = m_characters;
        // An empty blob that did arrive replaces the old one; if none came, the old blob and its
        // state stay.
        if (m_blobArrived) {
            a.blob = m_blob;
            a.blobState = 0;
        }
        StrCopy(a.email, m_email, arrsize(a.email));
        // The name asked for comes first, then the first character in the list. With neither, the
        // name already in the account stays.
        if (m_name[0])
            StrCopy(a.characterName, m_name, arrsize(a.characterName));
        else if (!a.characters.empty())
            StrCopy(a.characterName, a.characters[0].name, arrsize(a.characterName));
        // The connection may have gone before the attempt completed; the account is then filled,
        // but no session is marked signed in.
        if (s_current) {
            s_current->flags |= SESSION_SIGNED_IN;
            if (m_noName) {
                MsgArg status[] = {0x0e, 1};
                MsgConnSendArgs(s_current->mc, status, arrsize(status));
            }
        }
    }
    // Starts zeroed because the fixed layout has gaps: bytes 200 to 207 and 252 to 255 are never
    // written and go out as 0.
    u8 out[VC_SIGN_IN_RESULT_BYTES] = {};
    memcpy(out + 0, &m_error, 4);
    memcpy(out + 4, m_email, sizeof(m_email));
    // A failed attempt reports the name that was asked for, a successful one the name chosen
    // above.
    memcpy(out + 132, m_error ? m_name : s_account.characterName, 40);
    memcpy(out + 172, &m_addr, 24);
    memcpy(out + 196, &m_territory, 4);
    memcpy(out + 208, &m_emailStatus, 4);
    memcpy(out + 212, &m_field2, 4);
    memcpy(out + 216, &m_accountValue, 4);
    memcpy(out + 220, m_accountId, 16);
    memcpy(out + 236, m_characterId, 16);
    memcpy(out + 256, m_mask1, 8);
    memcpy(out + 264, m_mask2, 8);
    memcpy(out + 272, &m_byteField, 4);
    memcpy(out + 276, &m_paidRenames, 4);
    memcpy(out + 280, m_1b, 8);
    u32 has22 = m_has22 ? 1 : 0;
    memcpy(out + 288, &has22, 4);
    memcpy(out + 292, m_22, 12);
    VcPostClientMessage(VC_MSG_SIGN_IN, out, sizeof(out));
}

}  // namespace

// Files the replies of a sign-in under its transaction, found by the id at offset 4. Message 0x1b
// ends the exchange and the others only fill fields.
void VcAuthOnSignInReply(u32 msgId, const void *msg) {
    u32 transId = At(msg, 4);
    if (msgId == 0x1b) {
        if (SignIn *t = (SignIn *)VcTransFind(transId, VC_KIND_SIGN_IN)) {
            t->m_1b[0] = At(msg, 8);
            t->m_1b[1] = At(msg, 12);
        }
        // Stands outside the lookup by kind, so it also runs for an id that is not a sign-in. The
        // transaction must not be touched after it.
        VcTransComplete(transId, At(msg, 16));
        return;
    }
    SignIn *t = (SignIn *)VcTransFind(transId, VC_KIND_SIGN_IN);
    // A reply whose sign-in can no longer be found is dropped.
    if (!t)
        return;
    const u8 *m = (const u8 *)msg;
    switch (msgId) {
        case 0x11: {
            t->m_territory = At(msg, 8);
            t->m_field2 = At(msg, 12);
            memcpy(t->m_mask1, m + 16, 8);
            memcpy(t->m_mask2, m + 24, 8);
            memcpy(t->m_accountId, m + 32, 16);
            memcpy(t->m_characterId, m + 48, 16);
            t->m_accountValue = At(msg, 64);
            CopyFeatures(&t->m_features, At(msg, 68), m + 72);
            t->m_byteField = At(msg, 272);
            t->m_paidRenames = At(msg, 276);
            break;
        }
        case 0x14:
            t->m_emailStatus = At(msg, 8);
            // Posted at once, without waiting for the sign-in to complete.
            VcPostClientMessage(VC_MSG_EMAIL_STATUS, m + 8, 4);
            break;
        case 0x16: {
            unsigned bytes = At(msg, 8);
            t->m_blob.assign(m + 12, m + 12 + bytes);
            t->m_blobArrived = TRUE;
            break;
        }
        case 0x07: {
            CharSummary c = {};
            memcpy(c.id, m + 8, 16);
            c.serverValue = At(msg, 24);  // the status: 107 asks for a rename before play
            memcpy(c.name, m + 28, 40);
            // Must come before the name is compared below.
            c.name[19] = 0;
            c.summaryBytes = At(msg, 68);
            memcpy(c.summary, m + 72, c.summaryBytes);
            // A repeated name replaces its entry in place, so the order stays: A, B, A gives two
            // entries with the newer A first. Complete relies on the order when it takes the first
            // character's name.
            for (CharSummary &old : t->m_characters)
                if (!StrCmp(old.name, c.name)) {
                    old = c;
                    return;
                }
            t->m_characters.push_back(c);
            break;
        }
        case 0x22:
            t->m_has22 = TRUE;
            memcpy(t->m_22, m + 8, 12);
            break;
        default:
            break;
    }
}

// A null or empty name counts as signing in without one.
void VcAuthSignIn(const u8 portalUserId[16], const u8 token[16], const char16_t *characterName) {
    VcAuthSignInNamed(portalUserId, token, characterName, !characterName || !characterName[0]);
}

// noName is separate from the name, so a caller can give a name and still have the 0x0e status
// sent. The result comes later as VC_MSG_SIGN_IN.
void VcAuthSignInNamed(const u8 portalUserId[16], const u8 token[16], const char16_t *characterName,
                       BOOL noName) {
    SignIn *t = new SignIn;
    memcpy(t->m_portalUserId, portalUserId, 16);
    memcpy(t->m_token, token, 16);
    StrCopy(t->m_name, characterName ? characterName : u"", arrsize(t->m_name));
    t->m_noName = noName;
    // Runs only after the fields are filled, because Send reads them.
    VcTransPump();
}

// Leaves the character but keeps the connection: id, e-mail, territory and the blob's bytes stay,
// while what belongs to the character is reset.
void VcLogout() {
    VcTransCancel(VC_CANCEL_ALL);
    VcTransPump();
    // Looked at only after the cancelled transactions are dealt with, since a cancelled sign-in
    // drops the session in SignIn::Complete.
    if (s_current) {
        MsgArg args[] = {0x0d, 0};
        MsgConnSendArgs(s_current->mc, args, arrsize(args));
        // With the bit gone, a later loss of this connection posts no second login state.
        s_current->flags &= ~SESSION_SIGNED_IN;
    }
    Account &a = s_account;
    a.characterName[0] = 0;
    memset(a.characterId, 0, sizeof(a.characterId));
    a.features.clear();
    a.messages.clear();
    a.field2 = 0;
    a.blobState = -1;
    u32 state = VcIsLoggedIn() ? 1 : 0;
    VcPostClientMessage(VC_MSG_LOGIN_STATE, &state, sizeof(state));
    a.characters.clear();
    memset(a.mask1, 0, sizeof(a.mask1));
    memset(a.mask2, 0, sizeof(a.mask2));
}

// Gives a copy that later changes do not reach; of the two lists only the lengths are passed on.
void VcAuthGetAccount(VcAccountView *view) {
    const Account &a = s_account;
    memcpy(view->email, a.email, sizeof(view->email));
    memcpy(view->characterName, a.characterName, sizeof(view->characterName));
    memcpy(view->accountId, a.accountId, 16);
    memcpy(view->characterId, a.characterId, 16);
    view->territory = a.territory;
    view->emailStatus = a.emailStatus;
    view->accountValue = a.accountValue;
    view->paidRenames = a.paidRenames;
    view->characterCount = (unsigned)a.characters.size();
    view->featureCount = (unsigned)a.features.size();
}

// Returns 0 for a feature the account does not have. With features 3 and 7, asking for 5 stops at
// 7, which does not match, so the result is 0.
u32 VcGetAccountFeatureCount(u32 feature) {
    const std::vector<Feature> &f = s_account.features;
    auto it = std::lower_bound(f.begin(), f.end(), feature, [](const Feature &x, u32 v) { return x.feature < v; });
    return it != f.end() && it->feature == feature ? it->count : 0;
}

// Hands out the live state, not a copy. Code that changes the features through it must keep them
// sorted.
VcAccountState *VcAuthAccount() {
    return &s_account;
}

MsgConn *VcAuthCurrentConn() {
    return s_current ? s_current->mc : nullptr;
}

u32 VcAuthGetChallenge() {
    return s_current ? s_current->challenge : 0;
}

const u8 *VcAuthInstallationId() {
    return InstallationId();
}

u32 VcAuthLastWelcomeValue() {
    return s_welcomeValue;
}

BOOL VcAuthStoredFileReceived() {
    return s_storedFileReceived;
}

// A null clock brings back the system time.
void VcAuthSetClockForTest(u32 (*clock)()) {
    s_clock = clock ? clock : DefaultClock;
}

// Clearing the "loaded" and "known" flags makes the next calls work their values out again, as in
// a new run. A clock set by VcAuthSetClockForTest stays in force.
void VcAuthResetForTest() {
    VcTransDestroyAll();
    s_current = nullptr;
    s_connecting = 0;
    s_socketConnId = 0;
    s_mode = 1;
    s_lookupBits = 0;
    s_addrs.clear();
    s_fixedAddr = FALSE;
    s_preferred = {};
    s_preferredTime = 0;
    s_preferredLoaded = FALSE;
    // A value-initialised account has zero in its plain fields, empty lists and blobState back at
    // NET_PENDING.
    s_account = Account();
    s_installLoaded = FALSE;
    s_storedCrcKnown = FALSE;
    s_welcomeValue = 0;
    s_storedFileReceived = FALSE;
}
