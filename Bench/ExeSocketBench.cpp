// Loopback throughput and one-byte round trips through the executive's sockets against a plain
// blocking-socket client, in the same run, with the same in-process server.
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "Base/Os/ExeAddr.h"
#include "Base/Os/ExeSocket.h"

// One in-process server on a loopback port, started on first use, serves both kinds of client, and
// the first byte a client sends picks the server's behaviour. The plain client sends and then
// blocks in recv on the benchmark thread. The executive's client receives through OnBench, which
// adds the byte count to a BenchConn under its mutex and wakes the benchmark thread, which takes
// the bytes off again in WaitReceived. In both cases an iteration ends only when the reply has
// arrived.
static const unsigned kBlock = 1 << 20;

// recv may return fewer bytes than asked for, so it is repeated until the count is reached. On an
// error or a closed connection it returns early without telling the caller.
static void ReadAll(int fd, char *buf, size_t bytes) {
    for (size_t done = 0; done < bytes;) {
        ssize_t n = recv(fd, buf + done, bytes - done, 0);
        if (n <= 0)
            return;
        done += (size_t)n;
    }
}

// Serves each connection by its first byte: 'S' reads blocks of kBlock and acknowledges each with
// one byte, 'E' echoes every byte.
static void Serve(int fd) {
    int one = 1;
    // Without this option TCP may hold back small segments while earlier data is unacknowledged,
    // which would distort the one-byte replies.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    char mode = 0;
    if (recv(fd, &mode, 1, MSG_WAITALL) != 1) {
        close(fd);
        return;
    }
    std::vector<char> buf(kBlock);
    for (;;) {
        if (mode == 'S') {
            // MSG_WAITALL collects the full 1 MiB before returning, so there is one
            // acknowledgement per block and not one per segment.
            ssize_t n = recv(fd, buf.data(), kBlock, MSG_WAITALL);
            if (n != (ssize_t)kBlock || send(fd, "a", 1, MSG_NOSIGNAL) != 1)
                break;
        } else {
            // No MSG_WAITALL here: waiting for a full buffer would leave a single byte unanswered.
            ssize_t n = recv(fd, buf.data(), kBlock, 0);
            if (n <= 0 || send(fd, buf.data(), (size_t)n, MSG_NOSIGNAL) != n)
                break;
        }
    }
    close(fd);
}

static sockaddr_in ServerAddr() {
    static sockaddr_in s_addr;
    static std::once_flag s_once;
    std::call_once(s_once, [] {
        int listener = socket(AF_INET, SOCK_STREAM, 0);
        s_addr.sin_family = AF_INET;
        s_addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port is still zero, so the kernel picks a free one; getsockname then writes the
        // chosen port back into the address the clients receive.
        bind(listener, (sockaddr *)&s_addr, sizeof(s_addr));
        socklen_t len = sizeof(s_addr);
        getsockname(listener, (sockaddr *)&s_addr, &len);
        // The socket listens before call_once finishes, so a client that has the address can
        // connect even if the accept thread has not started yet.
        listen(listener, 8);
        std::thread([listener] {
            for (int fd; (fd = accept(listener, nullptr, nullptr)) >= 0;)
                std::thread(Serve, fd).detach();
        }).detach();
    });
    return s_addr;
}

static int PlainConnect(char mode) {
    sockaddr_in addr = ServerAddr();
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    connect(fd, (sockaddr *)&addr, sizeof(addr));
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    // The mode byte has to go first, since the server reads it before anything else.
    send(fd, &mode, 1, 0);
    return fd;
}

// One ExeSocket connection; the bench waits for a count of received bytes.
struct BenchConn {
    std::mutex mutex;
    std::condition_variable cond;
    W9xSocket *socket = nullptr;
    size_t received = 0;

    void WaitReceived(size_t bytes) {
        std::unique_lock<std::mutex> lock(mutex);
        cond.wait(lock, [&] { return received >= bytes; });
        // Subtracts instead of clearing, so bytes beyond those waited for count towards the next
        // call: 3 received and 1 waited for leaves 2.
        received -= bytes;
    }
};

static BOOL OnBench(W9xSocket *socket, unsigned code, ExeSocketNotifyInfo *info, void **slot) {
    // The connect parameter is the BenchConn; storing it in the slot lets later notifications of
    // this connection find it. A notification that finds the slot empty is ignored.
    if (code == EXE_SOCKET_NOTIFY_CONNECTED)
        *slot = info->param;
    BenchConn *conn = (BenchConn *)*slot;
    if (!conn)
        return TRUE;
    std::lock_guard<std::mutex> lock(conn->mutex);
    if (code == EXE_SOCKET_NOTIFY_CONNECTED)
        conn->socket = socket;
    if (code == EXE_SOCKET_NOTIFY_DATA) {
        conn->received += info->io.bytes;
        // Reports the whole piece as consumed; only the number of bytes matters here, not their
        // content.
        info->io.consumed = info->io.bytes;
    }
    // Serves both waits on this condition: for the socket pointer in ExeConnect and for bytes in
    // WaitReceived.
    conn->cond.notify_all();
    return TRUE;
}

static void ExeConnect(BenchConn *conn, char mode) {
    sockaddr_in in = ServerAddr();
    ExeAddr addr{};
    addr.in = in;
    // The mode byte is handed over with the connect call, so no separate send is needed before the
    // first block or byte.
    ExeSocketConnect(nullptr, &addr, OnBench, 0, conn, &mode, 1, 0, 0, 65535, 65535);
    std::unique_lock<std::mutex> lock(conn->mutex);
    conn->cond.wait(lock, [&] { return conn->socket != nullptr; });
}

static void ExeClose(BenchConn *conn) {
    ExeSocketDisconnect(conn->socket, TRUE);
    // The disconnect notification follows on the socket thread; the record stays for the run.
}

static void BM_PlainLoopbackThroughput(benchmark::State &state) {
    int fd = PlainConnect('S');
    std::vector<char> block(kBlock, 'v');
    char ack;
    for (auto _ : state) {
        // The next block is sent only after this one is acknowledged, so the time covers full
        // delivery and not just the copy into the socket buffer.
        send(fd, block.data(), kBlock, 0);
        ReadAll(fd, &ack, 1);
    }
    close(fd);
    state.SetBytesProcessed((int64_t)state.iterations() * kBlock);
}
BENCHMARK(BM_PlainLoopbackThroughput)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_ExeSocketLoopbackThroughput(benchmark::State &state) {
    BenchConn conn;
    ExeConnect(&conn, 'S');
    std::vector<char> block(kBlock, 'v');
    for (auto _ : state) {
        ExeSocketSend(conn.socket, block.data(), kBlock);
        conn.WaitReceived(1);
    }
    ExeClose(&conn);
    state.SetBytesProcessed((int64_t)state.iterations() * kBlock);
}
// Real time, because work done on the server's and the socket's threads does not show in this
// thread's CPU time.
BENCHMARK(BM_ExeSocketLoopbackThroughput)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_PlainRoundTrip1Byte(benchmark::State &state) {
    int fd = PlainConnect('E');
    char byte = 'x';
    for (auto _ : state) {
        send(fd, &byte, 1, 0);
        ReadAll(fd, &byte, 1);
    }
    close(fd);
}
BENCHMARK(BM_PlainRoundTrip1Byte)->Unit(benchmark::kMicrosecond)->UseRealTime();

static void BM_ExeSocketRoundTrip1Byte(benchmark::State &state) {
    BenchConn conn;
    ExeConnect(&conn, 'E');
    ExeSocketSetDelay(conn.socket, FALSE);
    char byte = 'x';
    for (auto _ : state) {
        ExeSocketSend(conn.socket, &byte, 1);
        conn.WaitReceived(1);
    }
    ExeClose(&conn);
}
BENCHMARK(BM_ExeSocketRoundTrip1Byte)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
