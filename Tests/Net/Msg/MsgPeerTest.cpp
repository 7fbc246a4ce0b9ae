// The client's connection against the independent loopback peer (Tools/TestServer).
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Net/Msg/MsgConn.h"
#include "Tests/Net/Msg/MsgTestChannel.h"
#include "Tests/TestSupport.h"

// Runs a client MsgConn over real loopback TCP against a Python server process that each test
// starts for itself. SetUp spawns the server, reads its two port numbers from its standard output
// and opens a control connection; Connect then opens the test socket, and Pump carries received
// bytes into the connection. Outgoing bytes take the SocketSend hook to the same socket. Results
// come back through callbacks into s_ready and MsgTest::Dispatched(), which the tests compare with
// expected values. The socket and the ready log are file-wide, so only one connection can be live
// at a time.
extern char **environ;

namespace MsgPeerTestNs {

// File-wide because the send hook has no fixture to ask and ignores its socket argument. It is -1
// while no socket is open, which TearDown checks before closing.
static int s_fd = -1;
// Error codes in the order Ready got them: 0 for an accepted connection, the server's own code for
// a refused one.
static std::vector<unsigned> s_ready;

static BOOL SocketSend(W9xSocket *, const void *data, unsigned bytes) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would end
    // the test program. A partial send counts as failure, since nothing here sends the rest.
    return send(s_fd, data, bytes, MSG_NOSIGNAL) == (ssize_t)bytes;
}

static int Ready(void *, unsigned error) {
    s_ready.push_back(error);
    return 1;
}

// Hex text of the bytes 0, 1, 2 and so on, so HexOf(4) is "00010203". The cast to u8 wraps after
// ff, so HexOf(512) runs through 00 to ff twice, just as the test's byte table does.
static std::string HexOf(unsigned bytes) {
    std::string s;
    char two[3];
    for (unsigned i = 0; i < bytes; ++i) {
        snprintf(two, sizeof(two), "%02x", (u8)i);
        s += two;
    }
    return s;
}

static int ConnectLoopback(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons((u16)port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed connect is recorded but does not stop the test; the caller gets the descriptor and
    // must close it.
    EXPECT_EQ(connect(fd, (sockaddr *)&addr, sizeof(addr)), 0);
    return fd;
}

// Reads one line, waiting at most 20 s in all.
static std::string ReadLine(int fd) {
    std::string line;
    char c;
    while (line.size() < 4096) {
        pollfd p = {fd, POLLIN, 0};
        // Reading one byte at a time leaves whatever follows the newline for the next call. On
        // timeout, error or end of input the text so far is returned, so callers notice a failure
        // only by checking the text.
        if (poll(&p, 1, 20000) != 1 || read(fd, &c, 1) != 1 || c == '\n')
            break;
        line += c;
    }
    return line;
}

// Owns the server process, its two pipe ends, the control socket and the connection under test,
// and releases them in TearDown in an order that lets the server finish normally.
class MsgPeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Start from an empty channel list, with no log entries left from the previous test in
        // this process.
        MsgChannelListDestroy();
        MsgTest::RegisterChannel();
        MsgTest::Dispatched().clear();
        MsgTest::DispatchResult() = 1;
        s_ready.clear();
        MsgConnSetSocketSendForTest(SocketSend);

        int in[2], out[2];
        // Close-on-exec matters here: the server keeps only the copies made on descriptors 0 and
        // 1. If it also inherited in[1], closing m_stdin would never give it end of input and
        // TearDown would hang in waitpid.
        ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::string root = TestDataPath("../..");
        m_trace = m_dir.File("trace");
        std::vector<std::string> env = {"PYTHONPATH=" + root + "/Tools/TestServer"};
        for (char **e = environ; *e; ++e)
            if (strncmp(*e, "PYTHONPATH=", 11))
                env.push_back(*e);
        std::vector<char *> envp;
        // Pointers are taken only once env is complete, because a growing vector may move its
        // strings.
        for (std::string &e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string state = m_dir.File("state");
        const char *argv[] = {"/usr/bin/python3", "-m", "vytestsrv", "serve", "--state",
                              state.c_str(), "--trace", m_trace.c_str(), nullptr};
        ASSERT_EQ(posix_spawn(&m_pid, argv[0], &actions, nullptr, (char **)argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        // Drop the server's ends in this process. With out[1] still open here, a server that died
        // early would not show as end of file, and ReadLine would wait out its timeout.
        close(in[0]);
        close(out[1]);
        m_stdin = in[1];
        m_stdout = out[0];
        std::string ports = ReadLine(m_stdout);
        // A line such as {"test":5000,"control":5001} gives both numbers and a result of 2;
        // anything else fails and prints the line.
        ASSERT_EQ(sscanf(ports.c_str(), "{\"test\":%d,\"control\":%d}", &m_testPort,
                         &m_controlPort), 2)
            << ports;
        m_control = ConnectLoopback(m_controlPort);
    }
    void TearDown() override {
        // The connection goes first, while its socket and send hook are still in place.
        if (m_mc)
            MsgConnDestroy(m_mc, FALSE, 0);
        if (s_fd >= 0)
            close(s_fd);
        s_fd = -1;
        MsgConnSetSocketSendForTest(nullptr);
        MsgChannelListDestroy();
        if (m_control >= 0)
            close(m_control);
        close(m_stdin);  // the peer ends on end of input
        // Starting from -1 makes a failed waitpid count as an abnormal exit.
        int status = -1;
        waitpid(m_pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        close(m_stdout);
    }

    // Sends one request line and returns the one-line reply. It uses the control socket, so it
    // also works before Connect, which the split and refusal tests need.
    std::string Command(const std::string &line) {
        std::string text = line + "\n";
        EXPECT_EQ(write(m_control, text.data(), text.size()), (ssize_t)text.size());
        return ReadLine(m_control);
    }

    // Only starts the connection; the handshake goes on inside Pump until Ready is called.
    void Connect() {
        s_fd = ConnectLoopback(m_testPort);
        unsigned bytes;
        const void *blob = MsgGetKeyBlob(&bytes);
        m_mc = MsgConnCreate((W9xSocket *)&s_fd, MSG_TEST_CHANNEL, Ready, bytes, blob, 0, nullptr);
        ASSERT_TRUE(m_mc);
    }

    // Feeds received bytes until done() holds, the connection fails or 20 s pass; the result of
    // the last MsgConnReceive.
    template <class Done>
    BOOL Pump(Done done) {
        // Larger messages arrive in pieces: the 4,096-byte array needs at least five receive
        // calls.
        u8 buffer[1000];
        // The condition is tested before waiting, so a result that is already there costs no poll.
        while (!done()) {
            pollfd p = {s_fd, POLLIN, 0};
            if (poll(&p, 1, 20000) != 1)
                return FALSE;
            ssize_t n = recv(s_fd, buffer, sizeof(buffer), 0);
            if (n <= 0 || !MsgConnReceive(m_mc, buffer, (unsigned)n, nullptr))
                return FALSE;
        }
        return TRUE;
    }

    CTestDir m_dir;
    std::string m_trace;
    pid_t m_pid = 0;
    int m_stdin = -1, m_stdout = -1, m_control = -1;
    int m_testPort = 0, m_controlPort = 0;
    MsgConn *m_mc = nullptr;
};

// One message as MsgConnSendArgs takes it, id first and arrays or strings as pointers, with the
// text Describe should give for its echo. The pointed-to data must outlive the sends.
struct EchoCase {
    std::vector<MsgArg> args;
    std::string record;
};

TEST_F(MsgPeerTest, EveryFieldTypeEchoesAtZeroOneAndTheMaximum) {
    static u8 bytes[512];
    for (unsigned i = 0; i < sizeof(bytes); ++i)
        bytes[i] = (u8)i;
    // With the terminator these fill their fields exactly: 31 + 1 = 32 units for message 8, and 7
    // + 1 = 8 for the string inside message 13.
    static const std::u16string one = u"a", longest(31, u'a'), seven = u"abcdefg";
    // Builds message 13 with count group elements. For count 1 the text is: 13 x1 00000000
    // "abcdefg" #6 000102030405.
    auto group = [](unsigned count) {
        EchoCase c{{13, count}, "13 x" + std::to_string(count)};
        for (unsigned i = 0; i < count; ++i) {
            c.args.insert(c.args.end(), {i, (MsgArg)seven.c_str(), 6, (MsgArg)bytes});
            char word[16];
            snprintf(word, sizeof(word), " %02x000000", i);
            c.record += word + std::string(" \"abcdefg\" #6 ") + HexOf(6);
        }
        return c;
    };
    const std::vector<EchoCase> cases = {
        {{0}, "0"},
        {{1, 0x12345678}, "1 78563412"},
        {{2, 0x3F800000}, "2 0000803f"},
        {{3, 1, 2}, "3 0100000002000000"},
        {{4, 1, 2, 3}, "4 010000000200000003000000"},
        {{5, 0xFFFFFF}, "5 ffffff00"},
        {{6, (MsgArg)bytes}, "6 " + HexOf(20)},
        {{7, 0, (MsgArg)bytes}, "7 #0"},
        {{7, 1, (MsgArg)bytes}, "7 #1 00"},
        {{7, 512, (MsgArg)bytes}, "7 #512 " + HexOf(512)},
        {{8, (MsgArg)u""}, "8 \"\""},
        {{8, (MsgArg)one.c_str()}, "8 \"a\""},
        {{8, (MsgArg)longest.c_str()}, "8 \"" + std::string(31, 'a') + "\""},
        {{9, 0xBEEF}, "9 efbe0000"},
        {{10, (MsgArg)bytes}, "10 " + HexOf(9)},
        {{11, 0, (MsgArg)bytes}, "11 #0"},
        {{11, 1, (MsgArg)bytes}, "11 #1 " + HexOf(4)},
        {{11, 16, (MsgArg)bytes}, "11 #16 " + HexOf(64)},
        {{12, 0, (MsgArg)bytes}, "12 #0"},
        {{12, 1, (MsgArg)bytes}, "12 #1 " + HexOf(2)},
        {{12, 8, (MsgArg)bytes}, "12 #8 " + HexOf(16)},
        group(0),
        group(1),
        group(4),
    };
    Connect();
    ASSERT_TRUE(Pump([] { return !s_ready.empty(); }));
    ASSERT_EQ(s_ready, std::vector<unsigned>{0});
    for (const EchoCase &c : cases) {
        // Cleared for each case, so that Pump waits for this echo and not an earlier one.
        MsgTest::Dispatched().clear();
        MsgConnSendArgs(m_mc, c.args.data(), (unsigned)c.args.size());
        MsgConnFlush(m_mc);
        ASSERT_TRUE(Pump([] { return !MsgTest::Dispatched().empty(); })) << c.record;
        EXPECT_EQ(MsgTest::Dispatched(), std::vector<std::string>{c.record});
    }
    std::string trace = TestReadFile(m_trace);
    // One trace line for each message shows that none was lost or sent twice. The server must have
    // written its line before the echo arrives, as the file is read while it still runs.
    EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), (long)cases.size());
    EXPECT_EQ(trace.rfind("test 0x00\ntest 0x01 78563412\n", 0), 0u);
}

TEST_F(MsgPeerTest, ReceivesTheLargestFieldFromTheControlPort) {
    Connect();
    ASSERT_TRUE(Pump([] { return !s_ready.empty(); }));
    // 0010 is the element count 4096 (0x1000) as two little-endian bytes; the array bytes follow.
    EXPECT_EQ(Command("send test 0x07 0010" + HexOf(4096)), "ok");
    ASSERT_TRUE(Pump([] { return !MsgTest::Dispatched().empty(); }));
    EXPECT_EQ(MsgTest::Dispatched()[0], "7 #4096 " + HexOf(4096));
}

TEST_F(MsgPeerTest, SplitSeedStillConnects) {
    // Must come before Connect, since it acts on the next connection.
    EXPECT_EQ(Command("split-next test 5"), "ok");
    Connect();
    ASSERT_TRUE(Pump([] { return !s_ready.empty(); }));
    EXPECT_EQ(s_ready, std::vector<unsigned>{0});
    EXPECT_EQ(MsgConnGetMode(m_mc), MSGCONN_MODE_ENCRYPTED);
}

TEST_F(MsgPeerTest, RefusalReachesTheReadyCallback) {
    EXPECT_EQ(Command("refuse-next test 1234"), "ok");
    Connect();
    // The condition never holds, so Pump can only end by failing. A timeout would look the same,
    // so the check of s_ready is what proves the refusal arrived.
    EXPECT_FALSE(Pump([] { return false; }));
    EXPECT_EQ(s_ready, std::vector<unsigned>{1234});
}

}  // namespace MsgPeerTestNs
