// The file-server protocol: finding the file servers by name, racing connections across three
// server groups, choosing the fastest, the message protocol with its adaptive window, keep-alive
// and time-outs, and the reception of whole files, handed to the file client.
//
// The protocol is neither authenticated nor encrypted, and its crc is no security check: every
// received byte is data for the checked parsers here, and any message that breaks a rule drops
// the server (one log line naming it and the reason). The wire is described in docs/PROTOCOL.md.
#pragma once

#include "Base/Os/ExeAddr.h"
#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"

#include <string>
#include <vector>

struct FileServer;
typedef FileServer *HFcServer;

enum EFileCliState : unsigned {
    FILECLI_STATE_DISCONNECTED    = 0,  // no server, a name lookup is still pending
    FILECLI_STATE_CONNECTING      = 1,  // servers known, none current
    FILECLI_STATE_CONNECTED       = 2,
    FILECLI_STATE_DONE            = 3,
    FILECLI_STATE_CONNECT_FAILURE = 4,  // no server known and no lookup pending
};

struct FileCliProgress {
    u32 fileBytesDone;
    u32 fileBytesTotal;
    u32 downloadIndex;
    u32 skipIndex;
    u32 bloatIndex;
    u32 indexTotal;
    u32 bytesTotal;
    u32 resolving;
};

struct FcSrvRequestEntry {
    u32 fileId;
    u32 deltaBase;  // file id of the old version to diff against, 0 for the whole file
};

constexpr unsigned FCSRV_NUM_NAMES          = 12;
constexpr unsigned FCSRV_NUM_GROUPS         = 3;
constexpr unsigned FCSRV_MAX_REQUESTS       = 16;   // entries of one request message
constexpr unsigned FCSRV_MAX_INPLACE        = 1460; // larger messages are reassembled
constexpr unsigned FCSRV_MAX_MESSAGE        = 32772;
constexpr unsigned FCSRV_MAX_FILE_BYTES     = 0x3F00000;
constexpr unsigned FCSRV_TIMER_MS           = 300;
constexpr unsigned FCSRV_TIMEOUT_PENDING_MS = 30000;
constexpr unsigned FCSRV_TIMEOUT_IDLE_MS    = 360000;
constexpr unsigned FCSRV_KEEPALIVE_MS       = 300000;
constexpr unsigned FCSRV_LOOKUP_ROUND_MS    = 30000;
constexpr unsigned FCSRV_WINDOW_NORMAL      = 16384;
constexpr unsigned FCSRV_WINDOW_LOW         = 512;

// Settings beside KeyBlob: up to 12 "host[:port]" separated by commas (entry i takes the place
// of name i + 1; names not given are never looked up), and the two ports. The environment
// variables of the same meaning win over the settings.
#define FCSRV_SETTING_SERVERS u"FileServers"
#define FCSRV_SETTING_PORTS   u"FilePorts"
#define FCSRV_ENV_SERVERS     "VY_FILE_SERVERS"
#define FCSRV_ENV_PORTS       "VY_FILE_PORTS"

// A setting as UTF-8, the environment variable's value first; def (may be NULL) when neither.
std::string FcSrvReadSetting(const char *env, const char16_t *name, const char16_t *def);
// Comma-separated items, blanks around each trimmed (empty items kept).
std::vector<std::string> FcSrvSplitList(const std::string &text);
// The two file ports (FilePorts, "6112,80" unless set; a bad value is logged and gives those).
void FcSrvReadPorts(unsigned ports[2]);

// The three calls into the file client, made with the server lock released.
struct FcSrvClientProcs {
    // ids of the server that became current, or both 0 when none is current any more.
    void (*onServerChange)(u32 programFileId, u32 dependListFileId);
    // A file's bytes are complete; the callee may take *data (it is freed otherwise). FALSE
    // when no request wanted the file: the server is dropped.
    BOOL (*onFileReceived)(u32 fileId, u32 crc, u32 outputBytes, u32 compressedBytes,
                           TArray<u8> *data);
    void (*onCancelReply)(u32 lastFileId);
};
void FcSrvSetClient(const FcSrvClientProcs *procs);

// ---- interface ---------------------------------------------------------------------------------
// Reads the port and the settings, starts a lookup round and the 300 ms timer.
void FcSrvStart(BOOL fqdn);
// Stops the timer, closes every connection and frees every server.
void FcSrvStop();
EFileCliState FcGetState();
unsigned FcGetClientPort();
void FcSrvGetProgress(FileCliProgress *progress);
void FcSrvSetRequestsPending(BOOL pending);
void FcSrvSetMode(unsigned mode);
// FALSE when no server is current (nothing sent). count 1..16.
BOOL FcSrvSendRequests(unsigned count, const FcSrvRequestEntry *entries);
// While held, an acknowledgement due at the window is kept back (the server stops sending) and
// the time-out does not run; the release sends it.
void FcSrvSetReceiveHeld(BOOL held);
void FcSrvSendCancel();
void FcSrvDropCurrent();
// The current server's address, program and dependency-list file ids; FALSE when none.
BOOL FcSrvGetCurrent(ExeAddr *addr, u32 *programFileId, u32 *dependListFileId);

// ---- the network beneath -----------------------------------------------------------------------
// By default the executive's lookups and sockets; a test puts its own, and then no timer thread
// runs: the test calls FcSrvTimerTick itself.
struct FcSrvNetProcs {
    void (*lookup)(unsigned index, const char16_t *name, unsigned defaultPort);
    void (*connect)(HFcServer server, const ExeAddr *addr, const void *data, unsigned bytes);
    BOOL (*send)(void *socket, const void *data, unsigned bytes);
    void (*disconnect)(void *socket);
    void (*deleteSocket)(void *socket);
};
void FcSrvSetNetForTest(const FcSrvNetProcs *procs);
// Where the working port is kept: NULL archive file 1 (the default), "" nowhere (6112 at start,
// never saved), otherwise a profile file on disk. Before FcSrvStart.
void FcSrvSetPortPath(const char16_t *path);

// What the network reports; the executive's notifications arrive here, and so do a test's.
void FcSrvOnLookup(unsigned index, unsigned count, const ExeAddr *addrs);
void FcSrvOnConnectFailed(HFcServer server);
// FALSE when the connection is not wanted (stopping).
BOOL FcSrvOnConnected(HFcServer server, void *socket);
void FcSrvOnClosed(HFcServer server);
// One block of received bytes: returns the bytes used (the rest is offered again with the next
// block); *keep FALSE asks for the connection to be closed.
unsigned FcSrvReceive(HFcServer server, const void *data, unsigned bytes, BOOL *keep);
// One run of the 300 ms timer.
void FcSrvTimerTick();

// Test views of a server record.
void FcSrvGetServerAddr(HFcServer server, ExeAddr *addr);
unsigned FcSrvGetServerWindow(HFcServer server, unsigned mode);
u8 FcSrvGetServerSeq(HFcServer server, u8 *seqAcked);
HFcServer FcSrvGetCurrentServer();
