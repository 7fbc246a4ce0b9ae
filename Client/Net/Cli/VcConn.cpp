/*
 * Carries sockets between two threads. Notify runs on the socket thread and turns socket
 * notifications into posted messages; VcSrvHandleMessage takes them on the client thread and calls
 * the protocol's handler. A VcSocketSession is shared by both sides and counted by reference,
 * while a VcSockEvtSession belongs to the client thread alone. Shared state is guarded by s_lock,
 * which is not recursive, so calls that may take it again are made after it is let go. The end
 * goes in order: VcConnShutdown, VcSrvCloseAll, then VcConnWait.
 */
#include "Client/Net/Cli/VcConn.h"

#include <string.h>

#include <mutex>
#include <unordered_map>
#include <vector>

#include "Base/Event/EvtApi.h"
#include "Base/Os/Exe.h"
#include "Base/Os/ExeSocket.h"
#include "Base/Rtl/Log.h"
#include "Client/Net/Cli/VcAuth.h"
#include "Client/Net/Cli/VcGame.h"
#include "Client/Net/Cli/VcNet.h"
#include "Client/Net/Cli/VcTrans.h"
#include "Net/GameLib/GmLib.h"
#include "Net/Msg/MsgChannel.h"

struct VcSocketSession {
    std::atomic<int> refs{1};  // the socket's; message 5 adds the socket-event session's
    // Stays 0 until VcConnOpen registers the session.
    u32 connId = 0;
    u32 protocol = 0;
    // Counts the further attempts allowed: 1 means at most two connects in all.
    int retriesLeft = 1;
    ExeAddr addr = {};
    // Kept with the session because a retry has to send the same bytes again.
    std::vector<u8> header;
    // NULL until the connect succeeds; VcConnShutdown skips sessions without one.
    W9xSocket *socket = nullptr;
    unsigned socketId = 0;
    // Message 5 is posted and its reference not yet taken by the client thread: a shutdown that
    // comes first drops that reference itself, or the session would never end.
    BOOL connectedPosted = FALSE;
};

// ---- the connection layer (socket thread and client thread, under s_lock) ------------------------

static std::mutex s_lock;
// Sessions by connection id, from VcConnOpen until the last reference goes. One waiting in
// s_released is no longer here.
static std::unordered_map<u32, VcSocketSession *> s_sessions;
// Counts sessions from VcConnOpen until Free has finished, so it also covers those waiting in
// s_released.
static std::atomic<unsigned> s_live;
// While FALSE nothing is opened, retried or posted through PostLocked.
static BOOL s_active;
static u32 s_nextConnId = 1;
static u32 s_defaultPort = 6112;
static u32 s_random;
static std::vector<ExeAddr> s_lookupAddrs;
static u32 s_lookupGeneration;
// Tells a pump message that brings addresses from one that only wakes the client thread to free
// sessions.
static BOOL s_lookupWaiting;

// Sessions whose last reference went on the socket thread, for the client thread to free.
static std::vector<VcSocketSession *> s_released;

// The caller must hold s_lock, so that a shutdown can't slip in between the test of s_active and
// the post.
static BOOL PostLocked(u32 msgId, const void *data, u32 bytes) {
    return s_active && VcPostSocketMessage(msgId, data, bytes);
}

static void Free(VcSocketSession *session) {
    // The last reference goes after the socket's disconnect notification: the socket is done.
    ExeSocketDelete(session->socket);
    delete session;
    // Comes last, so VcConnWait can't return while the socket or the session still exists.
    --s_live;
}

// onSocketThread: called inside the socket's own notification, where the socket must not be
// deleted; the session then waits for the client thread (ReapReleased), woken by a pump message.
static void Release(VcSocketSession *session, BOOL onSocketThread = FALSE) {
    // The count is atomic, so just one thread sees it reach zero and goes on to the cleanup.
    if (--session->refs)
        return;
    {
        std::lock_guard<std::mutex> lock(s_lock);
        s_sessions.erase(session->connId);
        if (onSocketThread) {
            // If the pump can't be posted because the layer is shut down, the session still waits
            // here until VcConnWait reaps it.
            s_released.push_back(session);
            PostLocked(VC_SOCKMSG_PUMP, nullptr, 0);
            return;
        }
    }
    Free(session);
}

// Client thread: frees what the socket thread released.
static void ReapReleased() {
    std::vector<VcSocketSession *> released;
    {
        std::lock_guard<std::mutex> lock(s_lock);
        // Takes the whole list under the lock and frees it afterwards, so s_lock is not held while
        // sockets are deleted.
        released.swap(s_released);
    }
    for (VcSocketSession *session : released)
        Free(session);
}

// For log lines; any protocol but authentication reads as "game".
static const char *ProtocolName(u32 protocol) {
    return protocol == MSG_CHANNEL_AUTH ? "auth" : "game";
}

// The first two codes find the session in info->param. From CONNECTED on it lives in *slot, which
// DISCONNECTED clears, so a later notification for that socket finds nothing to do.
static BOOL Notify(W9xSocket *socket, unsigned code, ExeSocketNotifyInfo *info, void **slot) {
    switch (code) {
        case EXE_SOCKET_NOTIFY_CONNECT_FAILED: {
            VcSocketSession *session = (VcSocketSession *)info->param;
            std::unique_lock<std::mutex> lock(s_lock);
            if (s_active && session->retriesLeft > 0) {
                --session->retriesLeft;
                LogMsg(LOG_TYPE_DEBUG, "Retrying %s server connection", ProtocolName(session->protocol));
                // ExeSocketConnect reports through Notify, which takes s_lock itself. The retry
                // reuses the session, so the id VcConnOpen returned stays valid.
                lock.unlock();
                ExeSocketConnect(&session->socketId, &session->addr, Notify, 0, session,
                                 session->header.data(), (unsigned)session->header.size(), 0, 0, 0, 0);
                return TRUE;
            }
            // Carries the protocol but no connection id, so a handler can't tell which attempt
            // failed.
            VcSockMsgConnectFailed msg = {session->protocol};
            PostLocked(VC_SOCKMSG_CONNECT_FAILED, &msg, sizeof(msg));
            lock.unlock();
            Release(session);  // never had a socket: nothing to delete here
            return TRUE;
        }
        case EXE_SOCKET_NOTIFY_CONNECTED: {
            VcSocketSession *session = (VcSocketSession *)info->param;
            *slot = session;
            VcSockMsgConnected msg = {};
            GmRandomBytes(sizeof(msg.random), msg.random);
            // Held across the post: TakeConnected needs the same lock, so the client thread can't
            // look at the session before connectedPosted is set.
            std::lock_guard<std::mutex> lock(s_lock);
            session->socket = socket;
            msg.socket = socket;
            msg.session = session;
            msg.addr = session->addr;
            msg.protocol = session->protocol;
            msg.connId = session->connId;
            // Counted before the post, because the message carries this reference to the client
            // thread.
            ++session->refs;
            if (PostLocked(VC_SOCKMSG_CONNECTED, &msg, sizeof(msg))) {
                session->connectedPosted = TRUE;
                return TRUE;
            }
            // Nobody will take the message's reference, so it is undone. The socket's own
            // reference remains, so the count can't reach zero here.
            --session->refs;
            return FALSE;
        }
        case EXE_SOCKET_NOTIFY_DISCONNECTED: {
            VcSocketSession *session = (VcSocketSession *)*slot;
            if (!session)
                return TRUE;
            *slot = nullptr;
            VcSockMsgConn msg = {session->connId};
            {
                std::lock_guard<std::mutex> lock(s_lock);
                // Posted before the socket's reference goes. The message holds just the id, so it
                // stays valid even if the session is freed first.
                PostLocked(VC_SOCKMSG_DISCONNECTED, &msg, sizeof(msg));
            }
            Release(session, TRUE);
            return TRUE;
        }
        case EXE_SOCKET_NOTIFY_DATA: {
            VcSocketSession *session = (VcSocketSession *)*slot;
            if (!session)
                return TRUE;
            // Header and data go into one block, since a message is posted as a single run of
            // bytes: 100 bytes received make a record of 108.
            std::vector<u8> record(sizeof(VcSockMsgData) + info->io.bytes);
            VcSockMsgData head = {session->connId, info->io.bytes};
            memcpy(record.data(), &head, sizeof(head));
            memcpy(record.data() + sizeof(head), info->io.data, info->io.bytes);
            std::lock_guard<std::mutex> lock(s_lock);
            // Reports either all bytes or none as consumed; none when the message could not be
            // posted.
            info->io.consumed = PostLocked(VC_SOCKMSG_DATA, record.data(), (u32)record.size()) ? info->io.bytes : 0;
            return TRUE;
        }
        default:
            return TRUE;
    }
}

// Opens the gate: before this call VcConnOpen returns 0 and nothing is posted.
void VcConnInit(u32 defaultPort, u32 seed) {
    std::lock_guard<std::mutex> lock(s_lock);
    s_defaultPort = defaultPort;
    s_random = seed;
    s_active = TRUE;
}

void VcConnShutdown() {
    std::vector<W9xSocket *> sockets;
    {
        std::lock_guard<std::mutex> lock(s_lock);
        // Cleared before any socket is touched, so the notifications that follow neither retry nor
        // post.
        s_active = FALSE;
        s_lookupWaiting = FALSE;
        s_lookupAddrs.clear();
        for (auto &entry : s_sessions)
            if (entry.second->socket)
                sockets.push_back(entry.second->socket);
    }
    VcAuthCancelLookup();
    // Connects still in progress end as failed (no retry once inactive).
    ExeSocketPoll(Notify, 0);
    // Done without s_lock, since the disconnect notifications take it in Notify.
    for (W9xSocket *socket : sockets)
        ExeSocketDisconnect(socket, TRUE);
}

// Frees sessions itself, as no pump message arrives after a shutdown. References held by
// socket-event sessions or by untaken messages don't go away here, so VcSrvCloseAll must have run
// or the loop doesn't end.
void VcConnWait() {
    ASSERT(!s_active);
    for (;;) {
        ReapReleased();
        if (!s_live.load())
            break;
        ExeSleep(10);
    }
}

u32 VcConnOpen(u32 protocol, const ExeAddr *addr, unsigned headerBytes, const void *header) {
    VcSocketSession *session = new VcSocketSession;
    session->protocol = protocol;
    session->addr = *addr;
    session->header.assign((const u8 *)header, (const u8 *)header + headerBytes);
    {
        std::lock_guard<std::mutex> lock(s_lock);
        if (!s_active) {
            // Not yet registered or counted, so a plain delete is enough.
            delete session;
            return 0;
        }
        session->connId = s_nextConnId++;
        // Id 0 means that nothing was started, so the counter goes from 0xFFFFFFFF to 1.
        if (!s_nextConnId)
            s_nextConnId = 1;
        s_sessions[session->connId] = session;
        ++s_live;
    }
    // Read before the connect starts: from then on a failure on the socket thread may free the
    // session.
    u32 connId = session->connId;
    // The result, failure included, arrives through Notify.
    ExeSocketConnect(&session->socketId, addr, Notify, 0, session, session->header.data(),
                     headerBytes, 0, 0, 0, 0);
    return connId;
}

u32 VcConnGetDefaultPort() {
    return s_defaultPort;
}

// The address choice's generator (a linear congruential one).
u32 VcConnRandom() {
    // Unsigned arithmetic wraps at 32 bits, and the upper half is returned, a value from 0 to
    // 65535. A state of 1 becomes 1103527590 and gives 16838.
    s_random = s_random * 1103515245u + 12345u;
    return s_random >> 16;
}

unsigned VcConnGetSessionCount() {
    return s_live.load();
}

void VcConnLookupDone(u32 generation, unsigned count, const ExeAddr *addrs) {
    std::lock_guard<std::mutex> lock(s_lock);
    if (!s_active)
        return;
    // Replaces a result that has not been taken yet, so the latest one to arrive wins.
    s_lookupAddrs.assign(addrs, addrs + count);
    s_lookupGeneration = generation;
    s_lookupWaiting = TRUE;
    PostLocked(VC_SOCKMSG_PUMP, nullptr, 0);
}

// TRUE with a count of 0 means that a lookup ended without addresses; on FALSE the outputs are
// left as they were. Addresses beyond maxAddrs are dropped.
BOOL VcConnTakeLookup(u32 *generation, unsigned *count, ExeAddr *addrs, unsigned maxAddrs) {
    std::lock_guard<std::mutex> lock(s_lock);
    if (!s_lookupWaiting)
        return FALSE;
    s_lookupWaiting = FALSE;
    *generation = s_lookupGeneration;
    *count = 0;
    for (const ExeAddr &a : s_lookupAddrs)
        if (*count < maxAddrs)
            addrs[(*count)++] = a;
    s_lookupAddrs.clear();
    return TRUE;
}

// ---- the socket event handler (client thread) ----------------------------------------------------

struct VcSockEvtSession {
    u32 connId;
    u32 protocol;
    W9xSocket *socket;
    // Holds the reference that came with message 5; CloseEvent gives it back.
    VcSocketSession *layer;
    // Belongs to the handler, which gets its address with each event. It starts as NULL.
    void *connObj;
    VcSocketHandler handler;
};

// Used without a lock, so it must be touched on the client thread alone.
static std::unordered_map<u32, VcSockEvtSession *> s_events;

static VcSocketHandler HandlerFor(u32 protocol) {
    switch (protocol) {
        case MSG_CHANNEL_AUTH:
            return VcAuthOnSocket;
        case MSG_CHANNEL_GAME:
            return VcGameOnSocket;
        default:
            ErrAssertFailed("No valid case for switch variable 'protocol'", __FILE__, __LINE__);
            return nullptr;
    }
}

// Messages 6, 7 and 8 all start with the connection id. Short data or an unknown id gives NULL, so
// a message that arrives after the close is ignored.
static VcSockEvtSession *FindEvent(const void *data, u32 bytes) {
    if (bytes < sizeof(u32))
        return nullptr;
    u32 connId;
    memcpy(&connId, data, sizeof(connId));
    auto it = s_events.find(connId);
    return it == s_events.end() ? nullptr : it->second;
}

// Takes the reference message 5 carries, unless a shutdown has dropped it.
static BOOL TakeConnected(u32 connId, VcSocketSession *session) {
    std::lock_guard<std::mutex> lock(s_lock);
    auto it = s_sessions.find(connId);
    // The pointer from the message is only compared until the map confirms it, since the session
    // may already be freed. The flag is read last for that reason.
    if (it == s_sessions.end() || it->second != session || !session->connectedPosted)
        return FALSE;
    session->connectedPosted = FALSE;
    return TRUE;
}

// The handler runs first, while the entry and the socket are still there to clean up with. Release
// may then free the socket, so s->socket must not be used after it.
static void CloseEvent(VcSockEvtSession *s) {
    s->handler(VC_SOCK_CLOSED, s->socket, 0, nullptr, s->connId, &s->connObj);
    s_events.erase(s->connId);
    Release(s->layer);
    delete s;
}

BOOL VcSrvHandleMessage(u32 msgId, const void *data, u32 bytes) {
    // Any message will do to free waiting sessions; the pump message merely makes sure that one
    // comes.
    ReapReleased();
    switch (msgId) {
        case VC_SOCKMSG_CONNECT_FAILED: {
            VcSockMsgConnectFailed msg;
            ASSERT(bytes == sizeof(msg));
            memcpy(&msg, data, sizeof(msg));
            void *none = nullptr;
            // No event session exists for a failed connect, so the handler gets id 0 and a
            // throwaway object slot.
            HandlerFor(msg.protocol)(VC_SOCK_CONNECT_FAILED, nullptr, 0, nullptr, 0, &none);
            break;
        }
        case VC_SOCKMSG_CONNECTED: {
            VcSockMsgConnected msg;
            ASSERT(bytes == sizeof(msg));
            memcpy(&msg, data, sizeof(msg));
            if (!TakeConnected(msg.connId, msg.session))
                break;  // a shutdown already dropped this reference
            VcSockEvtSession *s = new VcSockEvtSession{msg.connId, msg.protocol, msg.socket, msg.session,
                                                       nullptr, HandlerFor(msg.protocol)};
            s_events[s->connId] = s;
            // A refusal only starts the disconnect; the event session stays until messages 6 and 7
            // have come through.
            if (!s->handler(VC_SOCK_CONNECTED, s->socket, sizeof(msg), &msg, s->connId, &s->connObj))
                ExeSocketDisconnect(s->socket, TRUE);
            break;
        }
        case VC_SOCKMSG_DISCONNECTED:
            if (VcSockEvtSession *s = FindEvent(data, bytes)) {
                s->handler(VC_SOCK_DISCONNECTED, s->socket, 0, nullptr, s->connId, &s->connObj);
                VcSockMsgConn msg = {s->connId};
                // Bypasses PostLocked, so the close can still be queued after s_active is cleared,
                // as long as the context accepts messages.
                if (!VcPostSocketMessage(VC_SOCKMSG_CLOSED, &msg, sizeof(msg)))
                    CloseEvent(s);  // the context is ending: close now
            }
            break;
        case VC_SOCKMSG_CLOSED:
            if (VcSockEvtSession *s = FindEvent(data, bytes))
                CloseEvent(s);
            break;
        case VC_SOCKMSG_DATA:
            if (VcSockEvtSession *s = FindEvent(data, bytes)) {
                VcSockMsgData head;
                memcpy(&head, data, sizeof(head));
                ASSERT(bytes == sizeof(head) + head.bytes);
                if (!s->handler(VC_SOCK_DATA, s->socket, head.bytes, (const u8 *)data + sizeof(head), s->connId,
                                &s->connObj))
                    ExeSocketDisconnect(s->socket, TRUE);
            }
            break;
        case VC_SOCKMSG_PUMP:
            // Also reached when the pump was meant for ReapReleased; VcConnTakeLookup then answers
            // FALSE.
            VcAuthOnLookupDone();
            break;
        default:
            return FALSE;
    }
    // An event may have ended a connect that held a transaction back, so the queue gets another
    // chance after each message handled.
    VcTransPump();
    return TRUE;
}

void VcSrvOnEvent(const EventHdr *hdr, const void *payload) {
    EventMessage msg;
    const void *data = EventReadMessage(payload, &msg);
    // A message with a procedure is not a socket message, whatever its number; the numbers handled
    // here run from 4 to 9.
    if (msg.proc || msg.msgId < VC_SOCKMSG_CONNECT_FAILED || msg.msgId > VC_SOCKMSG_PUMP)
        return;
    if (VcSrvHandleMessage(msg.msgId, data, msg.bytes) && hdr->stop)
        *hdr->stop = TRUE;
}

// Reaches connections whose message 5 has been handled, not those still connecting. Entries are
// erased later, when the close is handled, so the loop can walk the map.
void VcSrvDisconnectAll(u32 protocol) {
    for (auto &entry : s_events)
        if (protocol == ~0u || entry.second->protocol == protocol)
            ExeSocketDisconnect(entry.second->socket, TRUE);
}

void VcSrvCloseAll() {
    while (!s_events.empty())
        CloseEvent(s_events.begin()->second);
    // Connections whose message 5 is still queued: the client thread will not take them now.
    std::vector<VcSocketSession *> untaken;
    {
        std::lock_guard<std::mutex> lock(s_lock);
        // While the layer is active, a queued message 5 will still be handled and takes its
        // reference itself.
        if (s_active)
            return;
        for (auto &entry : s_sessions)
            if (entry.second->connectedPosted) {
                // Cleared under the lock, so TakeConnected turns the message down if it is handled
                // after all and the reference is not dropped twice.
                entry.second->connectedPosted = FALSE;
                untaken.push_back(entry.second);
            }
    }
    // Release takes s_lock, so it has to wait until the block above has let go.
    for (VcSocketSession *session : untaken)
        Release(session);
}

unsigned VcSrvGetSessionCount() {
    return (unsigned)s_events.size();
}

MsgConn *VcConnCreateMsgConn(W9xSocket *socket, u32 channelId, MsgConnReadyFn readyFn, unsigned bytes,
                             const void *data) {
    ASSERT(bytes == sizeof(VcSockMsgConnected));
    VcSockMsgConnected msg;
    memcpy(&msg, data, sizeof(msg));
    unsigned blobBytes;
    const void *blob = MsgGetKeyBlob(&blobBytes);
    // A NULL result goes back to the handler, which answers FALSE to have the socket disconnected.
    MsgConn *mc = MsgConnCreate(socket, channelId, readyFn, blobBytes, blob, sizeof(msg.random), msg.random);
    memset(msg.random, 0, sizeof(msg.random));
    return mc;
}
