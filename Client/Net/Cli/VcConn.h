// The connection layer: one reference-counted session per socket attempt, whose notification
// procedure runs on the socket thread and only posts socket messages to the client's context; and
// the socket event handler that turns those messages into per-protocol socket events there.
#pragma once

#include <atomic>

#include "Base/Os/ExeAddr.h"
#include "Base/Os/OsTypes.h"
#include "Net/Msg/MsgConn.h"

struct EventHdr;
struct W9xSocket;

// Socket messages, posted with no procedure.
enum : u32 {
    VC_SOCKMSG_CONNECT_FAILED = 4,
    VC_SOCKMSG_CONNECTED      = 5,
    VC_SOCKMSG_DISCONNECTED   = 6,
    VC_SOCKMSG_CLOSED         = 7,
    VC_SOCKMSG_DATA           = 8,
    VC_SOCKMSG_PUMP           = 9,
};

// Per-protocol socket event codes.
enum : unsigned {
    VC_SOCK_CONNECT_FAILED = 0,
    VC_SOCK_CONNECTED      = 1,
    VC_SOCK_DISCONNECTED   = 2,
    VC_SOCK_CLOSED         = 3,
    VC_SOCK_DATA           = 4,
};

struct VcSocketSession;

// Message records (pointer-sized fields).
struct VcSockMsgConnectFailed {
    u32 protocol;
};
struct VcSockMsgConnected {
    W9xSocket *socket;
    VcSocketSession *session;
    ExeAddr addr;
    u32 protocol;
    u32 connId;
    u8 random[20];
};
struct VcSockMsgConn {
    u32 connId;
};
struct VcSockMsgData {
    u32 connId;
    u32 bytes;
    // the data follows
};

// The per-protocol handler: data and bytes for VC_SOCK_DATA; *connObj is the protocol's own
// object for this socket (set it on VC_SOCK_CONNECTED, whose data is the VcSockMsgConnected). FALSE on 1 or 4 disconnects the socket.
typedef BOOL (*VcSocketHandler)(unsigned code, W9xSocket *socket, unsigned bytes,
                                const void *data, u32 connId, void **connObj);

void VcConnInit(u32 defaultPort, u32 seed);
void VcConnShutdown();
// Waits until no session is left (after VcConnShutdown).
void VcConnWait();
// Opens a socket to addr for protocol (0 game, 3 authentication) that sends header as soon as it
// stands; one failed connect is retried. Returns the connection id, 0 when none was started.
u32 VcConnOpen(u32 protocol, const ExeAddr *addr, unsigned headerBytes, const void *header);
// The message connection of a socket that has just connected (data is its VcSockMsgConnected):
// the record's random bytes seed the key exchange and are wiped. NULL when it can't be made.
MsgConn *VcConnCreateMsgConn(W9xSocket *socket, u32 channelId, MsgConnReadyFn readyFn, unsigned bytes,
                             const void *data);
u32 VcConnGetDefaultPort();
u32 VcConnRandom();
unsigned VcConnGetSessionCount();

// Hands a name lookup's addresses from the lookup thread to the client's context: stores them
// under the connection layer's lock and posts socket message 9.
void VcConnLookupDone(u32 generation, unsigned count, const ExeAddr *addrs);
// On the client's context: takes what a lookup left (FALSE when nothing is waiting).
BOOL VcConnTakeLookup(u32 *generation, unsigned *count, ExeAddr *addrs, unsigned maxAddrs);

// The socket event handler (EVENT_MESSAGE, priority 1).
void VcSrvOnEvent(const EventHdr *hdr, const void *payload);
// The same for one socket message; TRUE when it was one.
BOOL VcSrvHandleMessage(u32 msgId, const void *data, u32 bytes);
// Disconnects every socket of the socket-event sessions of protocol (~0u: all).
void VcSrvDisconnectAll(u32 protocol);
// Closes every socket-event session (code 3 to its handler) and, once the layer is shut down,
// drops the references of connections whose message 5 was never handled.
void VcSrvCloseAll();
unsigned VcSrvGetSessionCount();
