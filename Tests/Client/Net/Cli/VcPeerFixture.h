// The loopback peer (Tools/TestServer) as a test fixture: starts it with a state folder and a
// trace, talks to its control port, and runs the client's socket messages until a client message
// arrives.
#pragma once

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "Base/Os/OsStr.h"
#include "Client/Net/Cli/VcAuth.h"
#include "Client/Net/Cli/VcConn.h"
#include "Client/Net/Cli/VcGame.h"
#include "Client/Net/Cli/VcNet.h"
#include "Client/Net/Cli/VcPortal.h"
#include "Client/Param/Param.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/Net/Cli/VcTrans.h"
#include "Net/Msg/MsgChannel.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

// Gives each test its own peer process, and turns the client's posted messages into something the
// test thread can wait for. The client posts through Post into one shared queue. WaitFor empties
// it on the test's thread, passing login and socket messages to their handlers and returning the
// client message asked for. A test normally makes an account, calls Start, waits for the welcome,
// queues a request, flushes it and waits for the answer. The queue and timer lists live outside
// the fixture, so SetUp clears them between tests.
extern char **environ;

namespace vc_peer {

// Owns a copy of the bytes, so a message outlives the buffer it was posted from.
struct Posted {
    u32 id;
    std::vector<u8> data;
};

// Guards s_queue, which may be filled while the test thread waits in WaitFor.
std::mutex s_lock;
std::condition_variable s_wake;
std::deque<Posted> s_queue;

BOOL Post(u32 msgId, const void *data, u32 bytes) {
    std::lock_guard<std::mutex> lock(s_lock);
    s_queue.push_back({msgId, std::vector<u8>((const u8 *)data, (const u8 *)data + bytes)});
    s_wake.notify_all();
    return TRUE;
}

// The bytes as lowercase hex.
inline std::string Hex(const void *data, size_t bytes) {
    std::string out;
    char b[3];
    for (size_t i = 0; i < bytes; ++i) {
        snprintf(b, sizeof(b), "%02x", static_cast<const u8 *>(data)[i]);
        out += b;
    }
    return out;
}

// What a shell command prints ("" when it could not run).
inline std::string CommandOutput(const std::string &command) {
    FILE *f = popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    size_t n;
    while (f && (n = fread(buffer, 1, sizeof(buffer), f)) > 0)
        out.append(buffer, n);
    if (f)
        pclose(f);
    return out;
}

// Timers are recorded here and never fired. Both lists grow together, so the same index in each is
// one TimerAdd call; TimerRemove leaves the records in place.
std::vector<u32> s_timers;
std::vector<std::pair<float, VcTimerProc>> s_timerProcs;
void TimerAdd(float seconds, VcTimerProc proc, u32 param) {
    s_timers.push_back(param);
    s_timerProcs.push_back({seconds, proc});
}
void TimerRemove(VcTimerProc, u32) {}
const VcTimerSeams kTimers = {TimerAdd, TimerRemove};

// Reads byte by byte because nothing is buffered between calls: a larger read could swallow the
// start of the next line. The 20 s limit applies to each byte. On timeout, end of file or error,
// whatever was read so far is returned, possibly "".
std::string ReadLine(int fd) {
    std::string line;
    char c;
    while (line.size() < 4096) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 20000) != 1 || read(fd, &c, 1) != 1 || c == '\n')
            break;
        line += c;
    }
    return line;
}

int ConnectLoopback(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons((u16)port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd, (sockaddr *)&addr, sizeof(addr)), 0);
    return fd;
}

class VcAuthPeer : public PropContextTest {
protected:
    void SetUp() override {
        PropContextTest::SetUp();
        MsgChannelListDestroy();
        VcAuthResetForTest();
        // The hooks go in before Start can open a connection, so no message or timer of the client
        // bypasses the lists cleared below.
        VcSetPostProcForTest(Post);
        VcSetTimersForTest(&kTimers);
        LoginSetPostForTest(Post);
        s_queue.clear();
        s_timers.clear();
        s_timerProcs.clear();
        VcGameResetForTest();
        m_root = TestDataPath("../..");
        m_state = m_dir.File("state");
        m_trace = m_dir.File("trace");
        int in[2], out[2];
        // Close-on-exec keeps the test's pipe ends out of the peer. If the peer inherited the
        // write end of its own stdin, closing m_stdin in TearDown would not give it end of file.
        ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // dup2 clears close-on-exec on the new descriptor, so 0 and 1 survive the exec while the
        // originals close.
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        // envp points into these strings, so env must stay alive and unchanged until the spawn.
        // Env also needs m_root to be set.
        std::vector<std::string> env = Env();
        std::vector<char *> envp;
        for (std::string &e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<const char *> argv = {"/usr/bin/python3", "-m", "vytestsrv", "serve", "--state", m_state.c_str(),
                                          "--trace", m_trace.c_str()};
        for (const std::string &option : m_serveOptions)
            argv.push_back(option.c_str());
        argv.push_back(nullptr);
        ASSERT_EQ(posix_spawn(&m_pid, argv[0], &actions, nullptr, (char **)argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        // The peer's ends are closed here so that its death shows as end of file in ReadLine
        // instead of a 20 s wait.
        close(in[0]);
        close(out[1]);
        m_stdin = in[1];
        m_stdout = out[0];
        // This line also marks the peer as ready: the control port is not known before it. The
        // pattern must match the key order exactly, and all five numbers must convert.
        std::string ports = ReadLine(m_stdout);
        int test;
        ASSERT_EQ(sscanf(ports.c_str(), "{\"test\":%d,\"control\":%d,\"auth\":%d,\"game\":%d,\"portal\":%d}",
                         &test, &m_controlPort, &m_authPort, &m_gamePort, &m_portalPort),
                  5)
            << ports;
        m_control = ConnectLoopback(m_controlPort);
    }
    void TearDown() override {
        // Shutdown runs while the hooks are still set, so what it posts lands in the queue and
        // Drain drops it.
        VcShutdown();
        Drain();
        VcSetPostProcForTest(nullptr);
        VcSetTimersForTest(nullptr);
        LoginSetPostForTest(nullptr);
        VcPortalSetExportsForTest(nullptr, 0);
        ParamSetString(PARAM_PORTAL, u"");
        VcAuthResetForTest();
        VcGameResetForTest();
        MsgChannelListDestroy();
        // The control connection and stdin close before waitpid, which has no time limit and
        // relies on the peer ending by itself. Its stdout stays open until then, so late output
        // does not hit a broken pipe.
        close(m_control);
        close(m_stdin);
        int status = -1;
        waitpid(m_pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        close(m_stdout);
        PropContextTest::TearDown();
    }
    std::vector<std::string> Env() {
        std::vector<std::string> env = {"PYTHONPATH=" + m_root + "/Tools/TestServer"};
        // An inherited PYTHONPATH is left out, so the one above is the only one; 11 is the length
        // of "PYTHONPATH=".
        for (char **e = environ; *e; ++e)
            if (strncmp(*e, "PYTHONPATH=", 11))
                env.push_back(*e);
        return env;
    }
    // One line out, one line back: each reply must be read before the next command, or answers
    // would be matched to the wrong one.
    std::string Command(const std::string &line) {
        std::string text = line + "\n";
        EXPECT_EQ(write(m_control, text.data(), text.size()), (ssize_t)text.size());
        return ReadLine(m_control);
    }
    // Starts with the peer's portal as the login library's address.
    void StartWithPortal() {
        // Set ahead of Start, so the address is in place when VcInitialize runs.
        ParamSetString(PARAM_PORTAL, TestU16("127.0.0.1:" + std::to_string(m_portalPort)).c_str());
        Start(m_authPort);
        WaitFor(VC_MSG_WELCOME);
    }
    void Start(int port) {
        std::u16string addr = TestU16("127.0.0.1:" + std::to_string(port));
        VcSetAuthServer(addr.c_str());
        ASSERT_TRUE(VcInitialize(6112));
    }
    // Handles socket messages until a client message with id arrives (20 s at most); returns it.
    Posted WaitFor(u32 id) {
        // The wait starts afresh for each message, so 20 s bounds the silence between messages,
        // not the whole call.
        for (;;) {
            std::unique_lock<std::mutex> lock(s_lock);
            if (!s_wake.wait_for(lock, std::chrono::seconds(20), [] { return !s_queue.empty(); })) {
                ADD_FAILURE() << "no client message " << id;
                return {};
            }
            Posted p = std::move(s_queue.front());
            s_queue.pop_front();
            // Handlers may post again, and Post takes the same non-recursive mutex: holding it
            // here would deadlock.
            lock.unlock();
            if (p.id == LOGIN_EVENT_MSG) {
                u32 code;
                // The code follows a pointer-sized field, so it sits at offset 8 in a 64-bit
                // build.
                memcpy(&code, p.data.data() + sizeof(uintptr_t), 4);
                m_portalCodes.push_back(code);
                LoginHandleMessage(p.data.data(), (u32)p.data.size());
                // A notice may have queued a request: the frame loop would flush it.
                VcFlushMessages(0);
                continue;
            }
            if (VcSrvHandleMessage(p.id, p.data.data(), (u32)p.data.size()))
                continue;
            // A client message with another id is dropped after its id is noted. Wait in order of
            // arrival: waiting for VC_MSG_LOGIN_STATE first would lose a VC_MSG_SIGN_IN queued
            // ahead of it.
            m_clientMessages.push_back(p.id);
            if (p.id == id)
                return p;
        }
    }
    void Drain() {
        std::unique_lock<std::mutex> lock(s_lock);
        s_queue.clear();
    }
    std::string Trace() { return TestReadFile(m_trace); }
    // Waits until the trace holds text count times: the peer answers once it wrote the line (or
    // after its hang guard of 15 s).
    bool TraceHas(const std::string &text, unsigned count = 1) {
        // The reply wait of 20 s outlasts the peer's 15 s guard, so a missing line comes back as
        // an answer. The text goes last and may hold spaces: "wait-trace 1 auth 0x38".
        return Command("wait-trace " + std::to_string(count) + " " + text) == "ok";
    }
    // Signs in and plays the first character: the play reply's ticket and game address.
    void Play(u32 *ticket, ExeAddr *addr) {
        AddAccount("hero@example.invalid");
        Start(m_authPort);
        WaitFor(VC_MSG_WELCOME);
        u8 user[16], token[16];
        Mint("hero@example.invalid", user, token);
        VcAuthSignIn(user, token, u"Test Hero 1");
        VcFlushMessages(0);
        ASSERT_EQ(At(WaitFor(VC_MSG_SIGN_IN), 0), 0u);
        VcPlayCharacter(u"Test Hero 1");
        VcFlushMessages(0);
        Posted play = WaitFor(VC_MSG_PLAY_CHARACTER);
        // The size is checked before the copy from offset 60 below, which has no bounds check of
        // its own.
        ASSERT_EQ(play.data.size(), VC_PLAY_RESULT_BYTES);
        ASSERT_EQ(At(play, 0), 0u);
        memcpy(addr, play.data.data() + 60, sizeof(*addr));
        *ticket = At(play, 84);
        EXPECT_EQ(ntohs(addr->in.sin_port), m_gamePort);
    }
    // Gives 0 when the data ends before offset + 4, so a 0 alone does not prove the field was
    // there.
    static u32 At(const Posted &p, unsigned offset) {
        u32 v = 0;
        if (p.data.size() >= offset + 4)
            memcpy(&v, p.data.data() + offset, 4);
        return v;
    }
    // Makes an account on the peer; returns its generated password.
    std::string AddAccount(const char *email, const std::string &options = "") {
        // A second process edits the same state folder as the running peer. The options reach the
        // shell unquoted, so "--game-accounts 2" becomes two arguments.
        std::string cmd = "PYTHONPATH=" + m_root + "/Tools/TestServer /usr/bin/python3 -m vytestsrv account add --state " +
                          m_state + " --email " + email + " " + options;
        FILE *f = popen(cmd.c_str(), "r");
        EXPECT_TRUE(f);
        if (!f)
            return "";
        char line[256] = {}, password[128] = {};
        EXPECT_TRUE(fgets(line, sizeof(line), f));
        // The skipped e-mail (%*s) does not count as a conversion, hence 1; 127 leaves room for
        // the terminator.
        EXPECT_EQ(sscanf(line, "test account: %*s password: %127s", password), 1) << line;
        pclose(f);
        return password;
    }
    // portal user id and token from the control port.
    void Mint(const char *email, u8 user[16], u8 token[16]) {
        std::string answer = Command(std::string("mint-token ") + email);
        char u[33] = {}, t[33] = {};
        ASSERT_EQ(sscanf(answer.c_str(), "ok %32s %32s", u, t), 2) << answer;
        for (int i = 0; i < 16; ++i) {
            // Two hex digits make one byte: "5a0f" gives user[0] = 0x5a and user[1] = 0x0f.
            sscanf(u + 2 * i, "%2hhx", &user[i]);
            sscanf(t + 2 * i, "%2hhx", &token[i]);
        }
    }

    CTestDir m_dir;
    std::string m_root, m_state, m_trace;
    // More arguments of `serve`, set before SetUp.
    std::vector<std::string> m_serveOptions;
    pid_t m_pid = 0;
    int m_stdin = -1, m_stdout = -1, m_control = -1, m_controlPort = 0, m_authPort = 0, m_gamePort = 0,
        m_portalPort = 0;
    // Ids of the client messages WaitFor took, including those it skipped, so a test can count how
    // often one arrived.
    std::vector<u32> m_clientMessages;
    // Login notifications in the order they ran (the record's code).
    std::vector<u32> m_portalCodes;
};

}  // namespace vc_peer
