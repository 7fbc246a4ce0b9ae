// The executive's TCP sockets: non-blocking connections driven by the "W9xSock" thread, which
// reports everything a socket does to its owner through one notify procedure, called on that
// thread. Owners hand results to their event context themselves.
#pragma once

#include "Base/Os/ExeAddr.h"
#include "Base/Os/OsTypes.h"

struct W9xSocket;

enum : unsigned {
    EXE_SOCKET_NOTIFY_CONNECT_FAILED = 0,  // the socket argument is NULL; the socket is gone
    EXE_SOCKET_NOTIFY_CONNECTED      = 1,
    EXE_SOCKET_NOTIFY_DISCONNECTED   = 2,  // info NULL; the result is ignored
    EXE_SOCKET_NOTIFY_DATA           = 4,
    EXE_SOCKET_NOTIFY_SENT           = 5,
};

// Received bytes wait here until the owner consumes them.
constexpr unsigned EXE_SOCKET_RECV_BUFFER_BYTES = 2920;

struct ExeSocketNotifyInfo {
    void *param;  // the connect's or the send's param; NULL for received data
    u32 zero;
    union {
        // Received data and send notifications. For data the procedure sets consumed to the
        // bytes it used: all (or more) empties the buffer, some keeps the rest, none keeps all.
        struct {
            void *data;
            u32 bytes;
            u32 consumed;
        } io;
        // Connect results.
        struct {
            ExeAddr reserved;  // all zero
            ExeAddr peer;      // zero when unknown
            u32 firstByte;     // of the initial data, 0 when none
        } connect;
    };
};

// FALSE asks the executive to shut the connection down. userSlot is the socket's own slot
// (NULL at creation) for the owner's use.
typedef BOOL (*ExeSocketNotifyProc)(W9xSocket *socket, unsigned code, ExeSocketNotifyInfo *info,
                                    void **userSlot);

// Starts a non-blocking connect; returns 0 or the system error of connect (normally EINPROGRESS;
// callers ignore it: the result arrives as EXE_SOCKET_NOTIFY_CONNECTED or _CONNECT_FAILED). The
// arguments unused0..2 are ignored (every caller passes 0). data/bytes, when given, are sent as
// soon as the connection stands, before anything sent later. Buffer sizes of 0 keep the
// system's. The socket reaches the owner only through the connect notification.
int ExeSocketConnect(unsigned *outSocketId, const ExeAddr *addr, ExeSocketNotifyProc notifyProc,
                     unsigned unused0, void *param, const void *data, unsigned bytes,
                     unsigned unused1, unsigned unused2, int sendBufBytes, int recvBufBytes);
// Settles the pending connect of socketId, or with socketId 0 of every socket of notifyProc: a
// connect still in progress is reported as failed. Used before tearing a connection down.
void ExeSocketPoll(ExeSocketNotifyProc notifyProc, unsigned socketId);
// FALSE when the socket is disconnected; otherwise sends or buffers every byte. Any thread.
BOOL ExeSocketSend(W9xSocket *socket, const void *data, unsigned bytes);
// Shuts the connection down both ways; with notify the owner also gets
// EXE_SOCKET_NOTIFY_DISCONNECTED on the socket thread.
void ExeSocketDisconnect(W9xSocket *socket, BOOL notify);
// Frees a socket that is disconnected or never connected (fatal otherwise). NULL is ignored.
// The socket thread may still be working on it; the last of them closes it.
void ExeSocketDelete(W9xSocket *socket);
// Nagle's delay on or off.
void ExeSocketSetDelay(W9xSocket *socket, BOOL delay);
// For a protocol that answers each send made from a data notification within a round trip
// (stop and wait): after such a send the socket thread polls for up to microseconds before it
// sleeps, since on a near link the answer comes sooner than a sleeping thread wakes. 0 (the
// default) never polls.
void ExeSocketSetReplyPoll(W9xSocket *socket, unsigned microseconds);

// The back end behind the table entries.
int W9xSocketConnect(unsigned *outSocketId, const ExeAddr *addr, ExeSocketNotifyProc notifyProc,
                     unsigned unused0, void *param, const void *data, unsigned bytes,
                     unsigned unused1, unsigned unused2, int sendBufBytes, int recvBufBytes);
void W9xSocketPoll(ExeSocketNotifyProc notifyProc, unsigned socketId);
BOOL W9xSocketSend(W9xSocket *socket, const void *data, unsigned bytes);
// Sends like W9xSocketSend, then notifies EXE_SOCKET_NOTIFY_SENT with param, data and bytes.
BOOL W9xSocketSendNotify(W9xSocket *socket, const void *data, unsigned bytes, void *param);
void W9xSocketDisconnect(W9xSocket *socket, BOOL notify);
void W9xSocketDelete(W9xSocket *socket);
void W9xSocketSetDelay(W9xSocket *socket, BOOL delay);
// Stops the "W9xSock" thread (the executive's destroy); a later connect starts it again.
void W9xSocketShutdown();

// Sockets in the table (connecting or connected), and bytes waiting in a socket's send buffer.
unsigned ExeSocketGetCount();
unsigned ExeSocketGetPendingBytes(W9xSocket *socket);
