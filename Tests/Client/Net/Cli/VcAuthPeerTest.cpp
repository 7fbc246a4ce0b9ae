// The authentication client against the independent loopback peer (Tools/TestServer): connect
// header, greeting, welcome, keep-alive, sign-in by token, connection errors, the game connection.
#include <gtest/gtest.h>
#include <pthread.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>

#include "Base/Os/ExeApi.h"
#include "Tests/Client/Net/Cli/VcPeerFixture.h"

namespace VcAuthPeerTestNs {

using namespace vc_peer;

namespace {

MsgConn *g_agentConn;
void RecordAgentConn(MsgConn *conn) {
    g_agentConn = conn;
}

TEST_F(VcAuthPeer, GreetsGetsTheWelcomeAndKeepsAlive) {
    Start(m_authPort);
    WaitFor(VC_MSG_WELCOME);
    u32 id;
    EXPECT_EQ(VcAuthGetConnection(&id), 0);
    EXPECT_NE(id, 0u);
    VcFlushMessages(0);
    // The peer checked the header; the greeting came first, then keep-alive and CRC.
    EXPECT_TRUE(TraceHas("auth 0x23"));
    std::string trace = Trace();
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

// A shutdown that comes while the connect notice still waits in the queue: the connection
// still ends, and the notice handled afterwards finds nothing to take.
TEST_F(VcAuthPeer, AShutdownBeforeTheConnectNoticeIsHandledEnds) {
    Start(m_authPort);
    {
        std::unique_lock<std::mutex> lock(s_lock);
        ASSERT_TRUE(s_wake.wait_for(lock, std::chrono::seconds(20), [] {
            return std::any_of(s_queue.begin(), s_queue.end(),
                               [](const Posted &p) { return p.id == VC_SOCKMSG_CONNECTED; });
        }));
    }
    VcShutdown();
    EXPECT_EQ(VcConnGetSessionCount(), 0u);
    std::deque<Posted> stale;
    {
        std::lock_guard<std::mutex> lock(s_lock);
        stale.swap(s_queue);
    }
    for (const Posted &p : stale)
        VcSrvHandleMessage(p.id, p.data.data(), (u32)p.data.size());
    EXPECT_EQ(VcSrvGetSessionCount(), 0u);
}

// Socket deletions, and those made on the socket thread.
std::atomic<int> g_deletes, g_deletesOnSocketThread;
void (*g_realDelete)(W9xSocket *);
void RecordingDelete(W9xSocket *socket) {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    if (socket) {
        ++g_deletes;
        if (strcmp(name, "W9xSock") == 0)
            ++g_deletesOnSocketThread;
    }
    g_realDelete(socket);
}

// The socket-event session closes first (as at shutdown), so the socket's disconnect notice drops
// the last reference on the socket thread: the socket is still deleted off that thread.
TEST_F(VcAuthPeer, ALastReleaseOnTheSocketThreadDeletesTheSocketElsewhere) {
    g_deletes = 0;
    g_deletesOnSocketThread = 0;
    g_realDelete = s_api.socketDelete;
    s_api.socketDelete = RecordingDelete;
    struct Restore {
        ~Restore() { s_api.socketDelete = g_realDelete; }
    } restore;
    Start(m_authPort);
    WaitFor(VC_MSG_WELCOME);
    VcSrvCloseAll();
    EXPECT_EQ(VcSrvGetSessionCount(), 0u);
    VcShutdown();
    EXPECT_EQ(VcConnGetSessionCount(), 0u);
    EXPECT_EQ(g_deletes.load(), 1);
    EXPECT_EQ(g_deletesOnSocketThread.load(), 0);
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
    EXPECT_EQ(at(272), 0u);   // agreement version: a new account has accepted none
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
    VcGameClearModulesForTest();
    VcGameAddListener(RecordAgentConn);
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
    EXPECT_EQ(g_agentConn, VcGetGameConn());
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
    VcGameClearModulesForTest();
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

}  // namespace VcAuthPeerTestNs
