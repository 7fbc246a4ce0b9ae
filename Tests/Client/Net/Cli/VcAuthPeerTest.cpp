// The authentication client against the independent loopback peer (Tools/TestServer): connect
// header, greeting, welcome, keep-alive, sign-in by token, connection errors.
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
#include "Client/Net/Cli/VcTrans.h"
#include "Net/Msg/MsgChannel.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

extern char **environ;

namespace {

struct Posted {
    u32 id;
    std::vector<u8> data;
};

std::mutex s_lock;
std::condition_variable s_wake;
std::deque<Posted> s_queue;

BOOL Post(u32 msgId, const void *data, u32 bytes) {
    std::lock_guard<std::mutex> lock(s_lock);
    s_queue.push_back({msgId, std::vector<u8>((const u8 *)data, (const u8 *)data + bytes)});
    s_wake.notify_all();
    return TRUE;
}

std::vector<u32> s_timers;
std::vector<std::pair<float, VcTimerProc>> s_timerProcs;
void TimerAdd(float seconds, VcTimerProc proc, u32 param) {
    s_timers.push_back(param);
    s_timerProcs.push_back({seconds, proc});
}
void TimerRemove(VcTimerProc, u32) {}
const VcTimerSeams kTimers = {TimerAdd, TimerRemove};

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
        VcSetPostProcForTest(Post);
        VcSetTimersForTest(&kTimers);
        s_queue.clear();
        s_timers.clear();
        s_timerProcs.clear();
        VcGameResetForTest();
        m_root = TestDataPath("../..");
        m_state = m_dir.File("state");
        m_trace = m_dir.File("trace");
        int in[2], out[2];
        ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::vector<std::string> env = Env();
        std::vector<char *> envp;
        for (std::string &e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        const char *argv[] = {"/usr/bin/python3", "-m", "vytestsrv", "serve", "--state", m_state.c_str(),
                              "--trace", m_trace.c_str(), nullptr};
        ASSERT_EQ(posix_spawn(&m_pid, argv[0], &actions, nullptr, (char **)argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        m_stdin = in[1];
        m_stdout = out[0];
        std::string ports = ReadLine(m_stdout);
        int test;
        ASSERT_EQ(sscanf(ports.c_str(), "{\"test\":%d,\"control\":%d,\"auth\":%d,\"game\":%d}", &test,
                         &m_controlPort, &m_authPort, &m_gamePort),
                  4)
            << ports;
        m_control = ConnectLoopback(m_controlPort);
    }
    void TearDown() override {
        VcShutdown();
        Drain();
        VcSetPostProcForTest(nullptr);
        VcSetTimersForTest(nullptr);
        VcAuthResetForTest();
        VcGameResetForTest();
        MsgChannelListDestroy();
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
        for (char **e = environ; *e; ++e)
            if (strncmp(*e, "PYTHONPATH=", 11))
                env.push_back(*e);
        return env;
    }
    std::string Command(const std::string &line) {
        std::string text = line + "\n";
        EXPECT_EQ(write(m_control, text.data(), text.size()), (ssize_t)text.size());
        return ReadLine(m_control);
    }
    void Start(int port) {
        std::u16string addr = TestU16("127.0.0.1:" + std::to_string(port));
        VcSetAuthServer(addr.c_str());
        ASSERT_TRUE(VcInitialize(6112));
    }
    // Handles socket messages until a client message with id arrives (20 s at most); returns it.
    Posted WaitFor(u32 id) {
        for (;;) {
            std::unique_lock<std::mutex> lock(s_lock);
            if (!s_wake.wait_for(lock, std::chrono::seconds(20), [] { return !s_queue.empty(); })) {
                ADD_FAILURE() << "no client message " << id;
                return {};
            }
            Posted p = std::move(s_queue.front());
            s_queue.pop_front();
            lock.unlock();
            if (VcSrvHandleMessage(p.id, p.data.data(), (u32)p.data.size()))
                continue;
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
    // Waits (at most 10 s) until the trace holds text count times.
    bool TraceHas(const std::string &text, unsigned count = 1) {
        for (int i = 0; i < 200; ++i) {
            std::string trace = Trace();
            unsigned n = 0;
            for (size_t at = trace.find(text); at != std::string::npos; at = trace.find(text, at + 1))
                ++n;
            if (n >= count)
                return true;
            usleep(50000);
        }
        return false;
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
        ASSERT_EQ(play.data.size(), VC_PLAY_RESULT_BYTES);
        ASSERT_EQ(At(play, 0), 0u);
        memcpy(addr, play.data.data() + 60, sizeof(*addr));
        *ticket = At(play, 84);
        EXPECT_EQ(ntohs(addr->in.sin_port), m_gamePort);
    }
    static u32 At(const Posted &p, unsigned offset) {
        u32 v = 0;
        if (p.data.size() >= offset + 4)
            memcpy(&v, p.data.data() + offset, 4);
        return v;
    }
    void AddAccount(const char *email) {
        std::string cmd = "PYTHONPATH=" + m_root + "/Tools/TestServer /usr/bin/python3 -m vytestsrv account add --state " +
                          m_state + " --email " + email;
        FILE *f = popen(cmd.c_str(), "r");
        ASSERT_TRUE(f);
        char line[256] = {};
        ASSERT_TRUE(fgets(line, sizeof(line), f));
        EXPECT_EQ(strncmp(line, "test account: ", 14), 0);
        pclose(f);
    }
    // portal user id and token from the control port.
    void Mint(const char *email, u8 user[16], u8 token[16]) {
        std::string answer = Command(std::string("mint-token ") + email);
        char u[33] = {}, t[33] = {};
        ASSERT_EQ(sscanf(answer.c_str(), "ok %32s %32s", u, t), 2) << answer;
        for (int i = 0; i < 16; ++i) {
            sscanf(u + 2 * i, "%2hhx", &user[i]);
            sscanf(t + 2 * i, "%2hhx", &token[i]);
        }
    }

    CTestDir m_dir;
    std::string m_root, m_state, m_trace;
    pid_t m_pid = 0;
    int m_stdin = -1, m_stdout = -1, m_control = -1, m_controlPort = 0, m_authPort = 0, m_gamePort = 0;
    std::vector<u32> m_clientMessages;
};

TEST_F(VcAuthPeer, GreetsGetsTheWelcomeAndKeepsAlive) {
    Start(m_authPort);
    WaitFor(VC_MSG_WELCOME);
    u32 id;
    EXPECT_EQ(VcAuthGetConnection(&id), 0);
    EXPECT_NE(id, 0u);
    VcFlushMessages(0);
    // The peer checked the header; the greeting came first, then keep-alive and CRC.
    std::string trace;
    for (int i = 0; i < 200 && (trace = Trace()).find("auth 0x23") == std::string::npos; ++i)
        usleep(50000);
    size_t greet = trace.find("auth 0x01 ");
    size_t build = trace.find("auth 0x02 01000000");
    size_t alive = trace.find("auth 0x00 ");
    ASSERT_NE(greet, std::string::npos) << trace;
    ASSERT_NE(build, std::string::npos) << trace;
    ASSERT_NE(alive, std::string::npos) << trace;
    EXPECT_LT(greet, build);
    EXPECT_LT(build, alive);
    EXPECT_NE(trace.find("auth 0x23 00000000"), std::string::npos) << trace;
    EXPECT_EQ(s_timers, std::vector<u32>{id});
}

TEST_F(VcAuthPeer, SignInFillsTheAccountAndAReusedTokenFails) {
    AddAccount("hero@example.invalid");
    Start(m_authPort);
    WaitFor(VC_MSG_WELCOME);
    u8 user[16], token[16];
    Mint("hero@example.invalid", user, token);
    VcAuthSignIn(user, token, u"");
    VcFlushMessages(0);
    Posted result = WaitFor(VC_MSG_SIGN_IN);
    ASSERT_EQ(result.data.size(), VC_SIGN_IN_RESULT_BYTES);
    auto at = [&](unsigned offset) {
        u32 v;
        memcpy(&v, result.data.data() + offset, 4);
        return v;
    };
    EXPECT_EQ(at(0), 0u);
    EXPECT_EQ(std::u16string((const char16_t *)(result.data.data() + 132)), u"Test Hero 1");
    EXPECT_EQ(at(196), 1u);   // territory of 0x11
    EXPECT_EQ(at(208), 1u);   // e-mail status
    EXPECT_EQ(at(212), 2u);   // the second field of 0x11
    EXPECT_EQ(at(216), 9u);   // account value
    EXPECT_EQ(result.data[256], 0);
    EXPECT_EQ(result.data[264], 8);
    EXPECT_EQ(at(272), 4u);
    EXPECT_EQ(at(280), 11u);
    EXPECT_EQ(at(284), 12u);
    WaitFor(VC_MSG_LOGIN_STATE);
    EXPECT_TRUE(VcIsLoggedIn());
    VcAccountView view;
    VcAuthGetAccount(&view);
    EXPECT_EQ(view.characterCount, 2u);
    EXPECT_EQ(VcGetAccountFeatureCount(2), 3u);
    EXPECT_EQ(VcGetAccountFeatureCount(5), 2u);
    EXPECT_EQ(VcGetAccountFeatureCount(7), 1u);
    EXPECT_EQ(VcGetAccountFeatureCount(3), 0u);

    // The same token again: the server's error, on the same connection.
    VcAuthSignIn(user, token, u"Test Hero 2");
    VcFlushMessages(0);
    result = WaitFor(VC_MSG_SIGN_IN);
    EXPECT_EQ(at(0), 3u);
    EXPECT_EQ(Command("connections auth"), "ok 1");
}

TEST_F(VcAuthPeer, ARefusedHandshakeAndAClosedPortEndRequests) {
    EXPECT_EQ(Command("refuse-next auth 9"), "ok");
    Start(m_authPort);
    u8 zero[16] = {};
    VcAuthSignIn(zero, zero, u"x");
    // The refusal ends the connection; nothing is current, so the request ends with 58.
    Posted result = WaitFor(VC_MSG_SIGN_IN);
    u32 error;
    memcpy(&error, result.data.data(), 4);
    EXPECT_EQ(error, (u32)VC_ERROR_NO_SERVER);
}

TEST_F(VcAuthPeer, AClosedPortIsRetriedOnceThenEndsWith58) {
    // A port nobody listens on: bind one and close it.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, (sockaddr *)&addr, sizeof(addr)), 0);
    socklen_t len = sizeof(addr);
    getsockname(fd, (sockaddr *)&addr, &len);
    close(fd);
    CTestLog log;
    Start(ntohs(addr.sin_port));
    u8 zero[16] = {};
    VcAuthSignIn(zero, zero, u"x");
    Posted result = WaitFor(VC_MSG_SIGN_IN);
    u32 error;
    memcpy(&error, result.data.data(), 4);
    EXPECT_EQ(error, (u32)VC_ERROR_NO_SERVER);
    unsigned retries = 0;
    for (const std::string &line : log.Take())
        retries += line.find("Retrying auth server connection") != std::string::npos;
    EXPECT_EQ(retries, 1u);
}

TEST_F(VcAuthPeer, GameConnectionReadyReportsPingsAndServerErrors) {
    u32 ticket;
    ExeAddr addr;
    Play(&ticket, &addr);
    VcConnectGameServer(ticket, 2, &addr, 3, 4, 5);
    Posted connected = WaitFor(VC_MSG_GAME_CONNECTED);
    ASSERT_EQ(connected.data.size(), 48u);
    EXPECT_EQ(At(connected, 0), 0u);
    EXPECT_EQ(At(connected, 4), ticket);
    EXPECT_EQ(At(connected, 44), 5u);
    ASSERT_NE(VcGetGameConn(), nullptr);
    EXPECT_EQ(AgentGetConnection(), VcGetGameConn());
    EXPECT_TRUE(TraceHas("game header ok"));
    VcFlushMessages(0);
    EXPECT_TRUE(TraceHas("game 0x0a "));  // the system report

    // 0x0c is answered with the default frame rate; a ping over 5,000 ms is posted, not kept.
    EXPECT_EQ(Command("send game 0x0c"), "ok");
    EXPECT_EQ(Command("send game 0x0d 89130000"), "ok");
    EXPECT_EQ(At(WaitFor(VC_MSG_PING), 0), 5001u);
    EXPECT_EQ(Command("send game 0x0d 64000000"), "ok");
    EXPECT_EQ(At(WaitFor(VC_MSG_PING), 0), 100u);
    u32 last, average;
    VcGetPing(&last, &average);
    EXPECT_EQ(last, 100u);
    EXPECT_EQ(average, 100u);
    VcFlushMessages(0);
    EXPECT_TRUE(TraceHas("game 0x09 28000000"));

    // The server's error ends the connection and stays the result.
    EXPECT_EQ(Command("send game 0x0b 09000000"), "ok");
    EXPECT_EQ(At(WaitFor(VC_MSG_GAME_LOST), 0), 9u);
    EXPECT_EQ(VcGameGetResult(), 9u);
}

TEST_F(VcAuthPeer, AWrongTicketIsRefused) {
    u32 ticket;
    ExeAddr addr;
    Play(&ticket, &addr);
    VcConnectGameServer(ticket + 1, 0, &addr, 0, 0, 0);
    EXPECT_EQ(At(WaitFor(VC_MSG_GAME_CONNECTED), 0), 4u);
    EXPECT_TRUE(TraceHas("game header refused 4"));
    EXPECT_EQ(VcGetGameConn(), nullptr);
}

TEST_F(VcAuthPeer, GoodbyeThenOneDropTimerAndOneSystemReport) {
    u32 ticket;
    ExeAddr addr;
    Play(&ticket, &addr);
    // First connection: goodbye, and the server closes.
    VcConnectGameServer(ticket, 0, &addr, 0, 0, 0);
    ASSERT_EQ(At(WaitFor(VC_MSG_GAME_CONNECTED), 0), 0u);
    VcGameDisconnect();
    EXPECT_EQ(At(WaitFor(VC_MSG_GAME_LOST), 0), 1u);
    EXPECT_TRUE(TraceHas("game 0x08"));

    // Second connection: the server ignores goodbye; one timer drops the socket.
    EXPECT_EQ(Command("ignore-goodbye"), "ok");
    VcConnectGameServer(ticket, 0, &addr, 0, 0, 0);
    ASSERT_EQ(At(WaitFor(VC_MSG_GAME_CONNECTED), 0), 0u);
    s_timerProcs.clear();
    VcGameDisconnect();
    VcGameDisconnect();
    unsigned drops = 0;
    VcTimerProc drop = nullptr;
    for (auto &t : s_timerProcs)
        if (t.first == VC_GAME_DROP_SECONDS) {
            ++drops;
            drop = t.second;
        }
    ASSERT_EQ(drops, 1u);
    EXPECT_TRUE(TraceHas("game 0x08", 2));
    drop(nullptr, nullptr);
    EXPECT_EQ(At(WaitFor(VC_MSG_GAME_LOST), 0), 1u);
    // The system report went with the first connection only.
    std::string trace = Trace();
    size_t first = trace.find("game 0x0a ");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(trace.find("game 0x0a ", first + 1), std::string::npos);
}

}  // namespace
