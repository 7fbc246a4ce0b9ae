// Sockets on the "W9xSock" thread: an epoll loop woken through an eventfd for commands posted by
// other threads (poll, send notification, close, quit). Write interest is armed only while a
// connect is pending or the send buffer holds bytes. A socket record is reference-counted: its
// owner holds one reference, the socket thread one while it works on it, so deleting a socket
// never pulls it from under the thread.
#include "Base/Os/ExeSocket.h"

#include <errno.h>
#include <netinet/tcp.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <vector>

#include "Base/Os/CritSect.h"
#include "Base/Os/Exe.h"
#include "Base/Os/ExeApi.h"
#include "Base/Os/ExeTestSeam.h"
#include "Base/Os/ExeThread.h"
#include "Base/Os/OsCond.h"
#include "Base/Os/OsTime.h"
#include "Base/Rtl/Log.h"

// Runs outgoing TCP connections and reports their progress to each socket's notify procedure.
// W9xSocketConnect makes a record holding a connect command and the first bytes to send, and puts
// it in the table; the socket thread settles the connect, then reads, and sends what W9xSocketSend
// had to buffer. Epoll events and posted commands carry socket ids, not pointers, and Acquire
// turns an id into a referenced record, so whatever arrives for a socket that has left the table
// is dropped. Where locks nest, the table lock comes before the socket and post locks.
enum : u32 { SOCKET_CONNECTED = 1, SOCKET_DISCONNECTED = 2 };
// 4,194,304 bytes: an emptied send buffer with a larger capacity gives its memory back.
constexpr size_t kKeptSendBufferBytes = 4u << 20;
// A record starts with COMMAND_CONNECT at the front of its commands; while it is there, the
// connect's outcome has not been reported.
enum : u32 { COMMAND_CONNECT = 0, COMMAND_SEND_NOTIFY = 1 };

struct SocketCommand {
    u32 code;
    void *param;
    // First byte of the initial data, 0 when there is none; handed back with the connect's result.
    u32 firstByte;  // connect
    // Only passed back to the owner. The bytes themselves were sent or copied when the command was
    // queued.
    const void *data;  // send notification
    unsigned bytes;
};

struct W9xSocket {
    CCritSect lock;  // commands, the send buffer and the epoll interest
    std::deque<SocketCommand> commands;
    // Starts with the connect's initial data; later sends are appended behind it.
    std::vector<u8> sendBuf;
    size_t sendHead = 0;  // bytes at the front already sent
    // The mask last given to epoll, so that UpdateInterest can skip a call that would change
    // nothing.
    u32 interest = 0;
    ExeSocketNotifyProc proc = NULL;
    // Never 0: in an epoll event 0 means the wake-up descriptor, and in a posted command every
    // socket of a procedure.
    u32 id = 0;
    int fd = -1;
    // Bits are set and never cleared, so a set bit can be trusted without the lock.
    std::atomic<u32> flags{0};
    std::atomic<int> refs{1};  // the owner's (the executive's until the connect succeeds)
    BOOL inTable = FALSE;  // under the table lock
    unsigned recvBytes = 0;  // the receive buffer is the socket thread's alone
    u8 recvBuf[EXE_SOCKET_RECV_BUFFER_BYTES];
    // The owner's slot: every notification passes its address.
    void *user = NULL;
    // How long the socket thread polls for an answer after a send, in microseconds; 0 for not at
    // all.
    std::atomic<u32> replyPollUs{0};

    BOOL IsConnected() const { return (flags.load() & SOCKET_CONNECTED) != 0; }
    BOOL IsDisconnected() const { return (flags.load() & SOCKET_DISCONNECTED) != 0; }
    // Cannot go below zero: sendHead grows only by what send accepted, at most this many bytes,
    // and returns to 0 whenever the front of the buffer is dropped. Call it under the socket lock.
    size_t Pending() const { return sendBuf.size() - sendHead; }
};

enum PostedCode { POST_POLL, POST_SEND_NOTIFY, POST_CLOSE, POST_QUIT, POST_SYNC };
struct Posted {
    PostedCode code;
    // 0 addresses every socket whose procedure is proc; otherwise proc is not looked at.
    u32 socketId;
    ExeSocketNotifyProc proc;
};

// The table and the thread, under s_tableLock; the posted commands under s_postLock. Plain
// pointers: the records outlive static destruction.
static CCritSect s_tableLock;
static std::vector<W9xSocket *> *s_table;
// The id handed out last.
static u32 s_nextSocketId;
static HExeThread s_sockThread;
// -1 while no thread runs. Atomic because UpdateInterest reads it holding only a socket lock;
// taking the table lock there would reverse the lock order.
static std::atomic<int> s_epoll{-1};
static int s_wakeFd = -1;
static CCritSect s_postLock;
static std::deque<Posted> *s_posted;
// Test syncs the thread has run, under s_postLock.
static u64 s_syncsRun;
// The socket thread's own: whether a thread is it, and until when it polls before it sleeps
// (0: no poll due).
static thread_local bool t_onSocketThread;
static u64 s_pollUntilNs;
static pthread_cond_t s_syncCond = PTHREAD_COND_INITIALIZER;

// ---- records -----------------------------------------------------------------------------------

static void Release(W9xSocket *socket) {
    // fetch_sub returns the count before the change, so 1 means this was the last reference. The
    // descriptor is closed only now, so its number cannot be reused for another connection while
    // someone still works with the record.
    if (socket->refs.fetch_sub(1) == 1) {
        if (socket->fd >= 0)
            close(socket->fd);
        delete socket;
    }
}

// The socket with that id, with a reference for the caller; NULL when it left the table.
static W9xSocket *Acquire(u32 id) {
    CCritSectLock lock(s_tableLock);
    if (s_table)
        for (W9xSocket *socket : *s_table)
            if (socket->id == id) {
                // Taken under the table lock. A record leaves the table before its owner's
                // reference is dropped, so one found here cannot be on its way to deletion.
                socket->refs.fetch_add(1);
                return socket;
            }
    return NULL;
}

// Events for this socket no longer reach anyone.
static void RemoveFromTable(W9xSocket *socket) {
    CCritSectLock lock(s_tableLock);
    // The disconnect and the owner's delete both come through here; the second call finds nothing
    // to do.
    if (!socket->inTable)
        return;
    socket->inTable = FALSE;
    // The last entry fills the gap, so the table keeps no order.
    auto it = std::find(s_table->begin(), s_table->end(), socket);
    *it = s_table->back();
    s_table->pop_back();
    // Must be explicit: the descriptor can stay open long after this, until the last reference
    // goes.
    int epoll = s_epoll.load();
    if (epoll >= 0 && socket->fd >= 0)
        epoll_ctl(epoll, EPOLL_CTL_DEL, socket->fd, NULL);
}

// Under the socket lock.
static void UpdateInterest(W9xSocket *socket) {
    // EPOLLOUT is asked for only while there is something to learn or send. Epoll is
    // level-triggered here, so an idle writable socket with it set would wake the thread without
    // end.
    u32 want = EPOLLIN | EPOLLRDHUP;
    if (!socket->IsConnected() || socket->Pending())
        want |= EPOLLOUT;
    if (want == socket->interest || socket->fd < 0)
        return;
    socket->interest = want;
    epoll_event ev{};
    ev.events = want;
    ev.data.u64 = socket->id;
    int epoll = s_epoll.load();
    if (epoll >= 0)
        epoll_ctl(epoll, EPOLL_CTL_MOD, socket->fd, &ev);
}

// Called with the table lock held, by EnsureThread and by W9xSocketConnect.
static void Register(W9xSocket *socket) {
    if (socket->fd < 0)
        return;
    CCritSectLock lock(socket->lock);
    // A connect in progress reports its end through EPOLLOUT. For a socket that is already
    // connected and is being watched again, UpdateInterest then drops the bit if nothing is
    // buffered.
    socket->interest = EPOLLIN | EPOLLRDHUP | EPOLLOUT;
    epoll_event ev{};
    ev.events = socket->interest;
    ev.data.u64 = socket->id;
    epoll_ctl(s_epoll.load(), EPOLL_CTL_ADD, socket->fd, &ev);
    UpdateInterest(socket);
}

// The command is in the queue before the wake-up, so the woken thread finds it. The post lock is
// left before the table lock is taken, because W9xSocketShutdown nests them the other way round.
static void Post(const Posted &posted) {
    {
        CCritSectLock lock(s_postLock);
        if (!s_posted)
            s_posted = new std::deque<Posted>;
        s_posted->push_back(posted);
    }
    CCritSectLock lock(s_tableLock);
    if (s_wakeFd >= 0) {
        u64 one = 1;
        ssize_t n = write(s_wakeFd, &one, sizeof(one));
        (void)n;  // a full counter is already a wake-up
    }
}

// ---- the socket thread's steps -----------------------------------------------------------------

static BOOL Notify(W9xSocket *socket, unsigned code, ExeSocketNotifyInfo *info) {
    // Runs on the socket thread with neither the table nor a socket lock held, so the procedure
    // can call back into sends and disconnects. After a failed connect it gets NULL, as the owner
    // never had a socket. FALSE asks for the connection to be closed.
    BOOL keep = socket->proc(code == EXE_SOCKET_NOTIFY_CONNECT_FAILED ? NULL : socket, code, info,
                             &socket->user);
    ExeActivityNote();
    return keep;
}

// Takes one command at a time and leaves the lock before notifying, so notifications queued by the
// procedure itself are delivered by this loop too.
static void DeliverSendNotifications(W9xSocket *socket) {
    for (;;) {
        SocketCommand command;
        {
            CCritSectLock lock(socket->lock);
            if (socket->commands.empty())
                return;
            command = socket->commands.front();
            socket->commands.pop_front();
        }
        // Runs only on connected sockets, whose connect command SettleConnect has already taken
        // out.
        if (command.code != COMMAND_SEND_NOTIFY)
            FATAL("No valid case for switch variable 'command->code'");
        ExeSocketNotifyInfo info{};
        info.param = command.param;
        info.io.data = (void *)command.data;
        info.io.bytes = command.bytes;
        // Only shuts down, since DisconnectStep itself calls this function; the disconnect follows
        // from the end of stream the thread then sees.
        if (!Notify(socket, EXE_SOCKET_NOTIFY_SENT, &info))
            shutdown(socket->fd, SHUT_RDWR);
    }
}

static void SettleConnect(W9xSocket *socket);

// Outstanding send notifications go first, so the disconnect is the last thing the owner hears.
// The flag is set before that notice: inside it W9xSocketSend already refuses and W9xSocketDelete
// is allowed.
static void DisconnectStep(W9xSocket *socket) {
    if (!socket->IsConnected()) {
        SettleConnect(socket);
        return;
    }
    // An end of stream and a posted close can both lead here; the owner is told once.
    if (socket->IsDisconnected())
        return;
    DeliverSendNotifications(socket);
    RemoveFromTable(socket);
    socket->flags.fetch_or(SOCKET_DISCONNECTED);
    Notify(socket, EXE_SOCKET_NOTIFY_DISCONNECTED, NULL);
}

static void CloseConnection(W9xSocket *socket) {
    if (socket->fd >= 0)
        shutdown(socket->fd, SHUT_RDWR);
    DisconnectStep(socket);
}

// A connect still in progress counts as failed.
static void SettleConnect(W9xSocket *socket) {
    if (socket->IsConnected())
        return;
    SocketCommand command;
    {
        // Taking the command out under the lock is what gives each connect a single outcome,
        // however many events and polls ask for it.
        CCritSectLock lock(socket->lock);
        if (socket->commands.empty() || socket->commands.front().code != COMMAND_CONNECT)
            return;
        command = socket->commands.front();
        socket->commands.pop_front();
    }
    ExeSocketNotifyInfo info{};
    info.param = command.param;
    info.connect.firstByte = command.firstByte;
    // Stands when no descriptor could be made.
    int error = EBADF;
    if (socket->fd >= 0) {
        // SO_ERROR gives the connect's own error and clears it; 0 means none so far.
        socklen_t len = sizeof(error);
        if (getsockopt(socket->fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0)
            error = errno;
        len = sizeof(info.connect.peer.in);
        // Tells a finished connect from one still under way. When polled too early SO_ERROR is 0
        // but there is no peer yet, so the result becomes ENOTCONN and the connect has failed.
        if (getpeername(socket->fd, (sockaddr *)&info.connect.peer.in, &len) != 0) {
            memset(&info.connect.peer, 0, sizeof(info.connect.peer));
            if (errno == ENOTCONN && !error)
                error = ENOTCONN;
        }
    }
    if (error) {
        // Gone before the owner hears of it.
        RemoveFromTable(socket);
        Notify(socket, EXE_SOCKET_NOTIFY_CONNECT_FAILED, &info);
        Release(socket);  // the executive's reference: the owner never had this socket
        return;
    }
    // The owner is told before SOCKET_CONNECTED is set. What it sends from the procedure is
    // therefore buffered behind the initial data instead of overtaking it.
    BOOL keep = Notify(socket, EXE_SOCKET_NOTIFY_CONNECTED, &info);
    {
        // Flag and interest change together under the lock: a concurrent W9xSocketSend sees the
        // connection either as not yet made, and buffers, or with its interest up to date.
        CCritSectLock lock(socket->lock);
        socket->flags.fetch_or(SOCKET_CONNECTED);
        UpdateInterest(socket);
    }
    if (!keep)
        CloseConnection(socket);
}

static void WriteBuffered(W9xSocket *socket) {
    if (!socket->IsConnected() || socket->IsDisconnected())
        return;
    BOOL failed = FALSE;
    {
        CCritSectLock lock(socket->lock);
        if (socket->Pending()) {
            // One attempt per event; whatever the kernel does not take waits for the next
            // EPOLLOUT. MSG_NOSIGNAL turns a broken connection into an error instead of a SIGPIPE.
            ssize_t n = send(socket->fd, socket->sendBuf.data() + socket->sendHead,
                             socket->Pending(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0) {
                // A full kernel buffer or an interruption is no failure: the bytes stay and are
                // tried again.
                failed = errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
                n = 0;
            }
            socket->sendHead += (size_t)n;
            if (!socket->Pending()) {
                socket->sendBuf.clear();
                // A burst's buffer is kept for the next one, up to a bound.
                if (socket->sendBuf.capacity() > kKeptSendBufferBytes)
                    socket->sendBuf.shrink_to_fit();
                socket->sendHead = 0;
            } else if (socket->sendHead > socket->sendBuf.size() / 2) {
                // Moves the rest to the front only once more than half has been sent: with 1,000
                // bytes and sendHead at 600, 400 bytes move, while at 400 nothing does. Each move
                // thus copies fewer bytes than were sent before it.
                socket->sendBuf.erase(socket->sendBuf.begin(),
                                      socket->sendBuf.begin() + (ptrdiff_t)socket->sendHead);
                socket->sendHead = 0;
            }
        }
        UpdateInterest(socket);
    }
    // After the lock is left, because closing notifies the owner and takes the socket lock again.
    if (failed)
        CloseConnection(socket);
}

// Reads until the kernel has no more. New bytes go behind those the owner left, and each
// notification shows the whole buffer from its start, so an incomplete message is offered again
// with its continuation.
static void ReadAvailable(W9xSocket *socket) {
    for (;;) {
        if (socket->recvBytes == EXE_SOCKET_RECV_BUFFER_BYTES) {
            // Nothing more fits and the owner used none of it: the connection cannot go on.
            LogMsg(LOG_TYPE_ERROR, "Socket %u: receive buffer full and not consumed; closing",
                   (unsigned)socket->id);
            CloseConnection(socket);
            return;
        }
        ssize_t n = recv(socket->fd, socket->recvBuf + socket->recvBytes,
                         EXE_SOCKET_RECV_BUFFER_BYTES - socket->recvBytes, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // 0 is the peer's orderly end; other errors end the connection in the same way.
        if (n <= 0) {
            CloseConnection(socket);
            return;
        }
        socket->recvBytes += (unsigned)n;
        ExeSocketNotifyInfo info{};
        info.io.data = socket->recvBuf;
        info.io.bytes = socket->recvBytes;
        BOOL keep = Notify(socket, EXE_SOCKET_NOTIFY_DATA, &info);
        // With 100 bytes buffered and 60 consumed, the last 40 move to the front and the next recv
        // writes behind them. A count above recvBytes is taken as all of it.
        if (info.io.consumed >= socket->recvBytes) {
            socket->recvBytes = 0;
        } else if (info.io.consumed) {
            socket->recvBytes -= info.io.consumed;
            memmove(socket->recvBuf, socket->recvBuf + info.io.consumed, socket->recvBytes);
        }
        if (!keep) {
            shutdown(socket->fd, SHUT_RDWR);
            return;
        }
    }
}

static void HandleEvents(W9xSocket *socket, u32 events) {
    if (!socket->IsConnected()) {
        // EPOLLIN or EPOLLRDHUP alone says nothing about the outcome of a connect.
        if (!(events & (EPOLLOUT | EPOLLERR | EPOLLHUP)))
            return;
        SettleConnect(socket);
        // The connect failed and its reference is gone; the record lives on only through the
        // caller's.
        if (!socket->IsConnected())
            return;
    }
    // The owner may have refused the connection in its connected notification.
    if (socket->IsDisconnected())
        return;
    if (events & EPOLLOUT)
        WriteBuffered(socket);
    if (events & (EPOLLIN | EPOLLRDHUP | EPOLLERR | EPOLLHUP))
        ReadAvailable(socket);
}

// Runs the posted commands; FALSE once told to quit.
static BOOL RunPosted() {
    for (;;) {
        Posted posted;
        {
            CCritSectLock lock(s_postLock);
            if (!s_posted || s_posted->empty())
                return TRUE;
            posted = s_posted->front();
            s_posted->pop_front();
        }
        // Commands behind the quit stay in the queue, and W9xSocketShutdown clears them.
        if (posted.code == POST_QUIT)
            return FALSE;
        if (posted.code == POST_SYNC) {
            CCritSectLock lock(s_postLock);
            ++s_syncsRun;
            pthread_cond_broadcast(&s_syncCond);
            continue;
        }
        // References are gathered under the table lock and the work is done after it, since the
        // steps below call the owners and change the table themselves.
        std::vector<W9xSocket *> sockets;
        if (posted.socketId) {
            if (W9xSocket *socket = Acquire(posted.socketId))
                sockets.push_back(socket);
        } else {
            CCritSectLock lock(s_tableLock);
            for (W9xSocket *socket : *s_table)
                if (socket->proc == posted.proc) {
                    socket->refs.fetch_add(1);
                    sockets.push_back(socket);
                }
        }
        for (W9xSocket *socket : sockets) {
            if (posted.code == POST_POLL)
                SettleConnect(socket);
            else if (posted.code == POST_SEND_NOTIFY && socket->IsConnected() && !socket->IsDisconnected())
                DeliverSendNotifications(socket);
            else if (posted.code == POST_CLOSE)
                DisconnectStep(socket);
            Release(socket);
        }
    }
}

// Ready events; an answer awaited (see ExeSocketSetReplyPoll) is polled for before the sleep.
static int WaitEvents(int epoll, epoll_event *events, int count) {
    if (s_pollUntilNs) {
        const u64 until = s_pollUntilNs;
        // Cleared first, so that one send pays for one polling period. The loop spins with a zero
        // timeout until something is ready or the time is up, then falls through to the sleep.
        s_pollUntilNs = 0;
        do {
            int n = epoll_wait(epoll, events, count, 0);
            if (n != 0)
                return n;
        } while (OsTimeGetPerfCounter() < until);
    }
    return epoll_wait(epoll, events, count, -1);
}

static unsigned SocketThread(ExeThread *) {
    t_onSocketThread = true;
    // Read once: it is stored before the thread starts and replaced only after the thread has been
    // joined.
    int epoll = s_epoll.load();
    for (;;) {
        epoll_event events[32];
        int n = WaitEvents(epoll, events, arrsize(events));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ExeFatalError("epoll_wait %#x", (unsigned)errno);
        }
        for (int i = 0; i < n; ++i) {
            if (events[i].data.u64 == 0) {
                u64 count;
                // Resets the eventfd's counter before the commands are run. A command posted
                // during RunPosted raises it again and wakes the next wait.
                ssize_t r = read(s_wakeFd, &count, sizeof(count));
                (void)r;
                // The rest of this batch is dropped. EnsureThread watches the remaining sockets
                // again, and their level-triggered events come back.
                if (!RunPosted())
                    return 0;
                continue;
            }
            // An earlier event of this batch may have removed the socket; then there is nothing to
            // do.
            if (W9xSocket *socket = Acquire((u32)events[i].data.u64)) {
                HandleEvents(socket, events[i].events);
                Release(socket);
            }
        }
    }
}

// Under the table lock.
static void EnsureThread() {
    if (s_sockThread)
        return;
    if (!s_table)
        s_table = new std::vector<W9xSocket *>;
    int epoll = epoll_create1(EPOLL_CLOEXEC);
    if (epoll < 0)
        ExeFatalError("epoll_create1 %#x", (unsigned)errno);
    s_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (s_wakeFd < 0)
        ExeFatalError("eventfd %#x", (unsigned)errno);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = 0;
    epoll_ctl(epoll, EPOLL_CTL_ADD, s_wakeFd, &ev);
    // Stored before the loop, because Register reads it; the thread is created last and finds
    // everything in place.
    s_epoll.store(epoll);
    // Sockets that outlived a stopped thread are watched again.
    for (W9xSocket *socket : *s_table)
        Register(socket);
    s_sockThread = ExeThreadCreate(SocketThread, NULL, u"W9xSock");
}

// ---- the api -----------------------------------------------------------------------------------

int W9xSocketConnect(unsigned *outSocketId, const ExeAddr *addr, ExeSocketNotifyProc notifyProc,
                     unsigned, void *param, const void *data, unsigned bytes, unsigned, unsigned,
                     int sendBufBytes, int recvBufBytes) {
    // Returns 0, EINPROGRESS or the errno of the failure. A failure is reported to notifyProc as
    // well, later and on the socket thread. data is copied, so the caller may drop it on return.
    ASSERT(addr);
    ASSERT(notifyProc);
    ASSERT(data || !bytes);
    ExeApiEnsureInit();
    W9xSocket *socket = new W9xSocket;
    socket->proc = notifyProc;
    socket->fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    int result = socket->fd < 0 ? errno : 0;
    if (socket->fd >= 0) {
        // Set before connecting, because TCP agrees its window scale during the handshake. 0 keeps
        // the system's size.
        if (sendBufBytes)
            setsockopt(socket->fd, SOL_SOCKET, SO_SNDBUF, &sendBufBytes, sizeof(sendBufBytes));
        if (recvBufBytes)
            setsockopt(socket->fd, SOL_SOCKET, SO_RCVBUF, &recvBufBytes, sizeof(recvBufBytes));
    }
    ASSERT(!socket->IsConnected() && !socket->IsDisconnected());
    socket->commands.push_back({COMMAND_CONNECT, param, bytes ? *(const u8 *)data : 0u, NULL, 0});
    if (bytes)
        socket->sendBuf.assign((const u8 *)data, (const u8 *)data + bytes);
    // Connecting before the socket is watched: an unconnected socket reads as hung up.
    if (socket->fd >= 0 && connect(socket->fd, (const sockaddr *)&addr->in, sizeof(addr->in)) != 0)
        result = errno;
    unsigned id;
    {
        CCritSectLock lock(s_tableLock);
        EnsureThread();
        // Skips 0 when the counter wraps: 0xFFFFFFFF is followed by 1.
        if (!++s_nextSocketId)
            ++s_nextSocketId;
        id = socket->id = s_nextSocketId;
        // Written while the table lock is held. The socket thread needs that lock to find the
        // record, so the caller has the id before its first notification.
        if (outSocketId)
            *outSocketId = id;
        socket->inTable = TRUE;
        s_table->push_back(socket);
        Register(socket);
    }
    // Anything but a connect under way is settled (as failed) by the socket thread, which may
    // already have released the record once it was registered: only its id is used from here.
    if (result && result != EINPROGRESS)
        Post({POST_POLL, id, NULL});
    return result;
}

// A connect still under way is settled as failed, so this also gives up waiting for it. With
// socketId 0 it applies to every socket of notifyProc.
void W9xSocketPoll(ExeSocketNotifyProc notifyProc, unsigned socketId) {
    Post({POST_POLL, socketId, notifyProc});
}

// TRUE means the bytes were taken, not that they arrived; FALSE comes only once the disconnect has
// been recorded.
BOOL W9xSocketSend(W9xSocket *socket, const void *data, unsigned bytes) {
    ASSERT(socket);
    ASSERT(data || !bytes);
    if (socket->IsDisconnected())
        return FALSE;
    CCritSectLock lock(socket->lock);
    size_t sent = 0;
    // Sends directly only when nothing is buffered, otherwise these bytes would overtake the
    // earlier ones.
    if (socket->IsConnected() && !socket->Pending() && bytes) {
        ssize_t n = send(socket->fd, data, bytes, MSG_NOSIGNAL | MSG_DONTWAIT);
        // An error counts as nothing sent. The bytes are buffered and the socket thread meets the
        // error on its own attempt, so closing stays on that thread.
        sent = n > 0 ? (size_t)n : 0;
    }
    if (sent < bytes) {
        // If the kernel took 600 of 1,000 bytes, the last 400 are copied here and EPOLLOUT is
        // armed for them.
        socket->sendBuf.insert(socket->sendBuf.end(), (const u8 *)data + sent, (const u8 *)data + bytes);
        UpdateInterest(socket);
    }
    // s_pollUntilNs belongs to the socket thread, so sends from other threads leave it alone. 50
    // microseconds set it 50,000 ns ahead, and the maximum keeps a longer wait asked for by
    // another socket.
    if (const u32 us = socket->replyPollUs.load(std::memory_order_relaxed); us && t_onSocketThread)
        s_pollUntilNs = std::max(s_pollUntilNs, OsTimeGetPerfCounter() + u64{us} * 1000u);
    return TRUE;
}

// The notification says that data is no longer needed, as it was sent or copied. It does not wait
// for the send buffer to empty.
BOOL W9xSocketSendNotify(W9xSocket *socket, const void *data, unsigned bytes, void *param) {
    if (!W9xSocketSend(socket, data, bytes))
        return FALSE;
    {
        CCritSectLock lock(socket->lock);
        socket->commands.push_back({COMMAND_SEND_NOTIFY, param, 0, data, bytes});
    }
    Post({POST_SEND_NOTIFY, socket->id, NULL});
    return TRUE;
}

void W9xSocketDisconnect(W9xSocket *socket, BOOL notify) {
    ASSERT(socket);
    if (socket->fd >= 0)
        shutdown(socket->fd, SHUT_RDWR);
    // The shutdown already lets the socket thread see an end of stream; the posted close brings
    // the disconnect without waiting for that event.
    if (notify)
        Post({POST_CLOSE, socket->id, NULL});
}

void W9xSocketDelete(W9xSocket *socket) {
    if (!socket)
        return;
    // A connected socket has to go through its disconnect first.
    ASSERT(socket->IsDisconnected() || !socket->IsConnected());
    RemoveFromTable(socket);
    Release(socket);
}

void W9xSocketSetDelay(W9xSocket *socket, BOOL delay) {
    ASSERT(socket);
    // TCP_NODELAY is the inverse: delay TRUE writes 0 and lets the kernel gather small sends.
    int value = delay ? 0 : 1;
    setsockopt(socket->fd, IPPROTO_TCP, TCP_NODELAY, &value, sizeof(value));
}

void ExeSocketSetReplyPoll(W9xSocket *socket, unsigned microseconds) {
    ASSERT(socket);
    // Relaxed is enough: the number stands alone and no other data is published with it.
    socket->replyPollUs.store(microseconds, std::memory_order_relaxed);
}

// Joins without holding the table lock, which both Post and the thread's remaining work need.
// Sockets stay in the table, and the next connect starts a thread that watches them again.
void W9xSocketShutdown() {
    HExeThread thread;
    {
        CCritSectLock lock(s_tableLock);
        thread = s_sockThread;
        if (!thread)
            return;
    }
    Post({POST_QUIT, 0, NULL});
    ExeThreadJoin(thread);
    CCritSectLock lock(s_tableLock);
    s_sockThread = NULL;
    // With -1 stored before the close, later interest changes skip epoll instead of using a closed
    // descriptor.
    int epoll = s_epoll.exchange(-1);
    close(epoll);
    close(s_wakeFd);
    s_wakeFd = -1;
    CCritSectLock postLock(s_postLock);
    if (s_posted)
        s_posted->clear();
}

BOOL ExeSocketSyncForTest(u32 ms) {
    {
        CCritSectLock lock(s_tableLock);
        if (!s_sockThread)
            return TRUE;
    }
    u64 before;
    {
        // The count is read before posting, otherwise a quick thread could run the sync first and
        // the wait would miss it.
        CCritSectLock lock(s_postLock);
        before = s_syncsRun;
    }
    Post({POST_SYNC, 0, NULL});
    CCritSectLock lock(s_postLock);
    OsDeadline d = OsDeadlineIn(ms);
    // Commands run in posting order, so once the count moves, those posted earlier have been
    // handled. The loop also covers wake-ups without a change.
    while (s_syncsRun == before)
        if (!OsCondWait(&s_syncCond, s_postLock.Native(), d))
            break;
    return s_syncsRun != before;
}

// Sockets still connecting count too; a disconnected one does not, even before its owner deletes
// it.
unsigned ExeSocketGetCount() {
    CCritSectLock lock(s_tableLock);
    return s_table ? (unsigned)s_table->size() : 0;
}

// Only this layer's buffer; bytes the kernel has accepted but not delivered are not included.
unsigned ExeSocketGetPendingBytes(W9xSocket *socket) {
    CCritSectLock lock(socket->lock);
    return (unsigned)socket->Pending();
}

// Public calls go through the executive's table.
int ExeSocketConnect(unsigned *outSocketId, const ExeAddr *addr, ExeSocketNotifyProc notifyProc,
                     unsigned unused0, void *param, const void *data, unsigned bytes,
                     unsigned unused1, unsigned unused2, int sendBufBytes, int recvBufBytes) {
    return s_api.socketConnect(outSocketId, addr, notifyProc, unused0, param, data, bytes, unused1,
                               unused2, sendBufBytes, recvBufBytes);
}

void ExeSocketPoll(ExeSocketNotifyProc notifyProc, unsigned socketId) {
    s_api.socketPoll(notifyProc, socketId);
}

BOOL ExeSocketSend(W9xSocket *socket, const void *data, unsigned bytes) {
    return s_api.socketSend(socket, data, bytes);
}

void ExeSocketDisconnect(W9xSocket *socket, BOOL notify) {
    s_api.socketDisconnect(socket, notify);
}

void ExeSocketDelete(W9xSocket *socket) {
    s_api.socketDelete(socket);
}

void ExeSocketSetDelay(W9xSocket *socket, BOOL delay) {
    s_api.socketSetDelay(socket, delay);
}
