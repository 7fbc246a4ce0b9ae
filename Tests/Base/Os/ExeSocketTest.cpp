/*
 * Tests the asynchronous sockets against a local echo server, a closed port and a listener that
 * stops accepting. OnSocket runs on the socket thread and records each event in the test's Conn
 * under its mutex; the test blocks in Conn::WaitFor until the recorded state is what it needs. A
 * connection is ended by disconnecting, waiting for the notification and then deleting the socket.
 * The last test shuts the whole library down and checks that its threads are gone.
 */
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "Base/Os/Exe.h"
#include "Base/Os/ExeAddr.h"
#include "Base/Os/ExeSocket.h"
#include "Base/Os/ExeThread.h"
#include "Tests/TestSupport.h"

// POSIX leaves the declaration of environ to the program; posix_spawn needs it to hand on the
// environment.
extern char **environ;

// What one connection's owner saw, filled on the socket thread.
struct Conn {
    std::mutex mutex;
    std::condition_variable cond;
    // Notification codes in order of arrival, so a test can also check that nothing else was
    // reported.
    std::vector<unsigned> codes;
    std::string received;
    W9xSocket *socket = nullptr;
    BOOL failedSocketWasNull = FALSE;
    u32 firstByte = 0;
    std::string thread;
    // When FALSE, received data is left unconsumed and piles up in the socket's receive buffer.
    BOOL consume = TRUE;
    // When TRUE, the socket is deleted from within its own disconnect notification.
    BOOL deleteOnDisconnect = FALSE;

    // The predicate runs with the mutex held, so it can read the fields directly and must not lock
    // again. After 30 seconds the wait gives up and returns the predicate's value.
    template <class F>
    BOOL WaitFor(F &&done) {
        std::unique_lock<std::mutex> lock(mutex);
        return cond.wait_for(lock, std::chrono::seconds(30), done);
    }
    // Takes no lock itself: it is called from WaitFor predicates, where the mutex is already held
    // and locking it again would deadlock.
    BOOL Has(unsigned code) {
        for (unsigned c : codes)
            if (c == code)
                return TRUE;
        return FALSE;
    }
};

// The two connect results carry the Conn in info->param, which is stored in the user slot. Later
// notifications find it there, and for data the param must be null.
static BOOL OnSocket(W9xSocket *socket, unsigned code, ExeSocketNotifyInfo *info, void **userSlot) {
    if (code == EXE_SOCKET_NOTIFY_CONNECTED || code == EXE_SOCKET_NOTIFY_CONNECT_FAILED) {
        *userSlot = info->param;
        EXPECT_EQ(info->zero, 0u);
    }
    Conn *conn = (Conn *)*userSlot;
    std::lock_guard<std::mutex> lock(conn->mutex);
    char thread[16] = "";
    pthread_getname_np(pthread_self(), thread, sizeof(thread));
    conn->thread = thread;
    conn->codes.push_back(code);
    if (code == EXE_SOCKET_NOTIFY_CONNECTED) {
        conn->socket = socket;
        conn->firstByte = info->connect.firstByte;
    } else if (code == EXE_SOCKET_NOTIFY_CONNECT_FAILED) {
        conn->failedSocketWasNull = socket == nullptr;
    } else if (code == EXE_SOCKET_NOTIFY_DISCONNECTED && conn->deleteOnDisconnect) {
        // The socket thread is still working on the socket: the record must outlive this call.
        ExeSocketDelete(socket);
    } else if (code == EXE_SOCKET_NOTIFY_DATA) {
        EXPECT_EQ(info->param, nullptr);
        if (conn->consume) {
            // Setting consumed to the full count tells the socket that nothing has to be kept for
            // the next call.
            conn->received.append((const char *)info->io.data, info->io.bytes);
            info->io.consumed = info->io.bytes;
        }
    }
    conn->cond.notify_all();
    return TRUE;
}

// The echo server of Tools/, started for one test.
class CEchoServer {
public:
    // Starts the script with pipes as its standard input and output, and returns once it has
    // printed its port.
    explicit CEchoServer(BOOL hold) {
        int in[2], out[2];
        // Close-on-exec keeps the original pipe ends out of the child; only the copies made by
        // dup2 survive there. Otherwise the child would hold the write end of its own input and
        // never see it close.
        EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::string script = TestDataPath("../../Tools/EchoServer.py");
        std::vector<char *> argv{(char *)"/usr/bin/python3", script.data()};
        if (hold)
            argv.push_back((char *)"--hold");
        argv.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        // The parent drops the child's ends. If the server dies before printing, fgets then meets
        // the end of the stream instead of blocking.
        close(in[0]);
        close(out[1]);
        m_stdin = in[1];
        char line[32] = "";
        FILE *f = fdopen(out[0], "r");
        if (f && fgets(line, sizeof(line), f))
            m_port = (unsigned)atoi(line);
        if (f)
            fclose(f);
        EXPECT_NE(m_port, 0u);
    }
    ~CEchoServer() {
        // The input is closed before waiting, because that is the only sign to stop that the
        // destructor gives; waiting first could block forever.
        close(m_stdin);
        int status;
        waitpid(m_pid, &status, 0);
    }
    void Release() { EXPECT_EQ(write(m_stdin, "go\n", 3), 3); }
    ExeAddr Addr() const {
        ExeAddr addr;
        EXPECT_TRUE(ExeAddrFromString(&addr, u"127.0.0.1", m_port));
        return addr;
    }

private:
    pid_t m_pid = 0;
    int m_stdin = -1;
    unsigned m_port = 0;
};

// The order matters: the socket must have reported its disconnection before it is deleted. In
// between, a send must be refused though the record still exists.
static void DisconnectAndDelete(Conn &conn) {
    ExeSocketDisconnect(conn.socket, TRUE);
    ASSERT_TRUE(conn.WaitFor([&] { return conn.Has(EXE_SOCKET_NOTIFY_DISCONNECTED); }));
    EXPECT_FALSE(ExeSocketSend(conn.socket, "x", 1));
    ExeSocketDelete(conn.socket);
}

TEST(ExeSocketTest, DataArrivesInOrderAlsoAfterTheSendBufferFilled) {
    CEchoServer server(TRUE);
    ExeAddr addr = server.Addr();
    Conn conn;
    // These bytes are handed to the connect call and sent with it, so the echo begins with them
    // and firstByte is 'H'.
    std::string expected = "HELLO";
    unsigned id = 0;
    ExeSocketConnect(&id, &addr, OnSocket, 0, &conn, expected.data(), (unsigned)expected.size(), 0,
                     0, 4096, 65535);
    EXPECT_NE(id, 0u);
    ASSERT_TRUE(conn.WaitFor([&] { return conn.socket != nullptr; }));
    EXPECT_EQ(conn.thread, "W9xSock");
    EXPECT_EQ(conn.firstByte, (u32)'H');
    ExeSocketSetDelay(conn.socket, FALSE);

    // The server reads nothing yet, so the system's buffers fill and ours keeps the rest.
    std::string chunk(65536, 0);
    for (int i = 0; i < 16; ++i) {
        // The term i * 131 shifts the pattern from chunk to chunk, so a lost or swapped chunk of
        // the 16 shows in the comparison.
        for (size_t j = 0; j < chunk.size(); ++j)
            chunk[j] = (char)(i * 131 + j * 7 + j / 251);
        EXPECT_TRUE(ExeSocketSend(conn.socket, chunk.data(), (unsigned)chunk.size()));
        expected += chunk;
    }
    // Checked before the server is released: it proves that part of the 1 MiB is waiting in the
    // socket's own queue, the path under test.
    EXPECT_GT(ExeSocketGetPendingBytes(conn.socket), 0u);
    server.Release();
    ASSERT_TRUE(conn.WaitFor([&] { return conn.received.size() >= expected.size(); }));
    // Comparing inside EXPECT_TRUE keeps a failure from printing both strings of over 1 MiB.
    EXPECT_TRUE(conn.received == expected);
    // The whole echo is back, so everything has been sent and the queue must be empty.
    EXPECT_EQ(ExeSocketGetPendingBytes(conn.socket), 0u);

    // Sent later, after the buffer drained.
    ASSERT_TRUE(ExeSocketSend(conn.socket, "tail", 4));
    expected += "tail";
    ASSERT_TRUE(conn.WaitFor([&] { return conn.received.size() >= expected.size(); }));
    EXPECT_TRUE(conn.received == expected);
    DisconnectAndDelete(conn);
    EXPECT_EQ(ExeSocketGetCount(), 0u);
}

TEST(ExeSocketTest, AFullReceiveBufferThatIsNotConsumedClosesTheConnectionWithALogLine) {
    CEchoServer server(FALSE);
    ExeAddr addr = server.Addr();
    Conn conn;
    conn.consume = FALSE;
    conn.deleteOnDisconnect = TRUE;
    CTestLog log;
    // Sends 100 bytes more than the receive buffer holds. Their echo is not consumed, so the
    // buffer fills and the connection must end.
    std::string data(EXE_SOCKET_RECV_BUFFER_BYTES + 100, 'z');
    ExeSocketConnect(nullptr, &addr, OnSocket, 0, &conn, data.data(), (unsigned)data.size(), 0, 0,
                     65535, 65535);
    // No DisconnectAndDelete follows, because OnSocket deletes the socket during this
    // notification.
    ASSERT_TRUE(conn.WaitFor([&] { return conn.Has(EXE_SOCKET_NOTIFY_DISCONNECTED); }));
    BOOL logged = FALSE;
    for (const std::string &m : log.Take())
        logged |= m.find("receive buffer full") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST(ExeSocketTest, AClosedPortFailsFastAndLeavesNoSocket) {
    // A port that nobody listens on: bound once, then closed.
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so the system picks a free one at bind, and getsockname reads it back.
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(probe, (sockaddr *)&in, sizeof(in)), 0);
    socklen_t len = sizeof(in);
    getsockname(probe, (sockaddr *)&in, &len);
    close(probe);
    ExeAddr addr{};
    addr.in = in;

    Conn conn;
    ExeSocketConnect(nullptr, &addr, OnSocket, 0, &conn, "x", 1, 0, 0, 0, 0);
    ASSERT_TRUE(conn.WaitFor([&] { return !conn.codes.empty(); }));
    // Comparing the whole list also shows that the failure was reported once, with no other
    // notification before it.
    EXPECT_EQ(conn.codes, std::vector<unsigned>{EXE_SOCKET_NOTIFY_CONNECT_FAILED});
    EXPECT_TRUE(conn.failedSocketWasNull);
    EXPECT_EQ(ExeSocketGetCount(), 0u);
}

TEST(ExeSocketTest, APollDuringAConnectReportsItFailed) {
    // A listener whose accept queue is full drops further handshakes, so a connect stays under way.
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, (sockaddr *)&in, sizeof(in)), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    socklen_t len = sizeof(in);
    getsockname(listener, (sockaddr *)&in, &len);
    std::vector<int> fillers;
    // Each filler takes a place in the queue. A poll that returns 0 after 300 ms means that this
    // connect is stuck, so the next one will be too. The fillers stay open until the end to keep
    // the queue full.
    for (int i = 0; i < 8; ++i) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        connect(fd, (sockaddr *)&in, sizeof(in));
        fillers.push_back(fd);
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, 300) == 0)
            break;  // this one is stuck: the queue is full
    }
    ExeAddr addr{};
    addr.in = in;
    Conn conn;
    unsigned id = 0;
    ExeSocketConnect(&id, &addr, OnSocket, 0, &conn, nullptr, 0, 0, 0, 0, 0);
    // Naming the id of a connect still under way must finish it as failed, without waiting for the
    // system's much longer time-out.
    ExeSocketPoll(OnSocket, id);
    ASSERT_TRUE(conn.WaitFor([&] { return !conn.codes.empty(); }));
    EXPECT_EQ(conn.codes, std::vector<unsigned>{EXE_SOCKET_NOTIFY_CONNECT_FAILED});
    EXPECT_EQ(ExeSocketGetCount(), 0u);
    for (int fd : fillers)
        close(fd);
    close(listener);
}

static void FindThread(const ExeThread *thread, void *param) {
    // The thread names are plain ASCII here, so narrowing them character by character is enough
    // for the search.
    std::string name(thread->name, thread->name + std::char_traits<char16_t>::length(thread->name));
    ((std::vector<std::string> *)param)->push_back(name);
}

static void OnLookupDone(void *param, const char16_t *, unsigned, const ExeAddr *) {
    Conn *conn = (Conn *)param;
    std::lock_guard<std::mutex> lock(conn->mutex);
    // The 99 is only a marker that makes the list non-empty; the test waits for that.
    conn->codes.push_back(99);
    conn->cond.notify_all();
}

TEST(ExeSocketTest, NoSocketOrLookupThreadOutlivesTheShutdown) {
    CEchoServer server(FALSE);
    ExeAddr addr = server.Addr();
    Conn conn, lookup;
    ExeSocketConnect(nullptr, &addr, OnSocket, 0, &conn, nullptr, 0, 0, 0, 0, 0);
    ExeAddrLookup(nullptr, OnLookupDone, u"localhost", 80, &lookup);
    ASSERT_TRUE(conn.WaitFor([&] { return conn.socket != nullptr; }));
    ASSERT_TRUE(lookup.WaitFor([&] { return !lookup.codes.empty(); }));
    std::vector<std::string> names;
    ExeThreadWalk(FindThread, &names);
    // Both threads must be seen running first; otherwise their absence after the shutdown would
    // prove nothing.
    EXPECT_NE(std::find(names.begin(), names.end(), "W9xSock"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "ExeLookup"), names.end());
    // The socket is gone before the shutdown, so no notification can reach conn after the test has
    // returned.
    DisconnectAndDelete(conn);

    ExeApiShutdown();
    names.clear();
    ExeThreadWalk(FindThread, &names);
    EXPECT_EQ(std::find(names.begin(), names.end(), "W9xSock"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "ExeLookup"), names.end());
}
