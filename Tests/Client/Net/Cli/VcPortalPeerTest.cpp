// Sign-in through the login stand-in against the loopback peer's portal: the notifications in
// order, the game-account rules, the portal's own notices, a library missing an entry point, and
// the stand-in's failures (wrong password, malformed reply, no loopback address).
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>

#include "Base/Os/ExeTestSeam.h"
#include "Base/Rtl/Str.h"
#include "Tests/Client/Net/Cli/VcPeerFixture.h"

namespace VcPortalPeerTestNs {

using namespace vc_peer;

namespace {

unsigned CountEntries(const char *folder) {
    unsigned n = 0;
    if (DIR *d = opendir(folder)) {
        while (dirent *e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

std::u16string U16(const std::string &s) {
    return TestU16(s);
}

class VcPortalPeer : public VcAuthPeer {
protected:
    // Signs in with the password; returns client message 14.
    Posted Login(const std::string &email, const std::string &password, const char16_t *name = nullptr) {
        VcLogin(U16(email).c_str(), U16(password).c_str(), name);
        VcFlushMessages(0);
        return WaitFor(VC_MSG_SIGN_IN);
    }
    std::string Log() {
        for (const std::string &line : m_log.Take())
            m_logText += line + "\n";
        return m_logText;
    }
    static u16 PortalResult(const Posted &p) {
        u16 v = 0;
        if (p.data.size() == VC_SIGN_IN_RESULT_BYTES)
            memcpy(&v, p.data.data() + VC_SIGN_IN_PORTAL_RECORD, 2);
        return v;
    }
    CTestLog m_log;
    std::string m_logText;
};

TEST_F(VcPortalPeer, SignsInThroughThePortalAndTheAuthenticationServer) {
    std::string password = AddAccount("Hero@Example.invalid");
    StartWithPortal();
    Posted result = Login("Hero@Example.invalid", password, u"Test Hero 2");
    ASSERT_EQ(result.data.size(), VC_SIGN_IN_RESULT_BYTES) << Trace() << Log();
    EXPECT_EQ(At(result, 0), 0u);
    EXPECT_EQ((std::vector<u32>{PORTAL_NOTIFY_LOGIN, PORTAL_NOTIFY_GAME_ACCOUNTS, PORTAL_NOTIFY_GAME_TOKEN}),
              m_portalCodes);
    EXPECT_TRUE(TraceHas("auth 0x38"));
    EXPECT_EQ(std::u16string((const char16_t *)(result.data.data() + 132)), u"Test Hero 2");
    WaitFor(VC_MSG_LOGIN_STATE);
    EXPECT_TRUE(VcIsLoggedIn());
    char16_t email[64];
    VcGetAccountEmail(email, 64);
    EXPECT_EQ(std::u16string(email), u"Hero@Example.invalid");
    u32 count;
    const PortalGameAccount *list;
    VcGetGameAccountList(&count, &list);
    EXPECT_EQ(count, 1u);
    // The portal saw requests, never the password.
    EXPECT_TRUE(TraceHas("portal TOKEN"));
    EXPECT_EQ(Trace().find(password), std::string::npos);
    EXPECT_EQ(Log().find(password), std::string::npos);

    // Without credentials: a new token for the chosen game account, the current character kept.
    m_portalCodes.clear();
    VcLogin(nullptr, nullptr, nullptr);
    result = WaitFor(VC_MSG_SIGN_IN);
    EXPECT_EQ(At(result, 0), 0u);
    EXPECT_EQ(m_portalCodes, std::vector<u32>{PORTAL_NOTIFY_GAME_TOKEN});
    EXPECT_EQ(std::u16string((const char16_t *)(result.data.data() + 132)), u"Test Hero 2");
}

TEST_F(VcPortalPeer, PortalFailuresEndTheSignInWithTheirCode) {
    std::string password = AddAccount("hero@example.invalid");
    StartWithPortal();
    struct Case {
        const char *command;  // control command before the login, or ""
        bool wrongPassword;
        u32 error;
        const char *logged;
    } cases[] = {
        {"", true, PORTAL_RESULT_DENIED, ""},
        {"portal-result LOGIN 42", false, VC_ERROR_PORTAL_242, ""},
        {"portal-garble", false, PORTAL_RESULT_PROTOCOL, "Portal reply malformed"},
        {"portal-result TOKEN 9", false, 9, "Portal login failure"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        if (c.command[0]) {
            ASSERT_EQ(Command(c.command), "ok");
        }
        Posted result = Login("hero@example.invalid", c.wrongPassword ? password + "x" : password);
        EXPECT_EQ(At(result, 0), c.error);
        EXPECT_EQ(PortalResult(result), c.error == VC_ERROR_PORTAL_242 ? 42 : c.error);
        EXPECT_NE(Log().find(c.logged), std::string::npos);
    }
    // Credentials longer than an account holds are refused, never sent cut.
    Posted tooLong = Login(std::string(64, 'e') + "@example.invalid", password);
    EXPECT_EQ(At(tooLong, 0), (u32)PORTAL_RESULT_DENIED);
    EXPECT_NE(Log().find("E-mail or password too long"), std::string::npos);
    EXPECT_FALSE(VcIsLoggedIn());
    EXPECT_EQ(Trace().find("auth 0x38"), std::string::npos);
}

TEST_F(VcPortalPeer, GameAccountCountsDecideTheNextStep) {
    std::string none = AddAccount("none@example.invalid", "--game-accounts 0");
    std::string two = AddAccount("two@example.invalid", "--game-accounts 2");
    StartWithPortal();
    Posted result = Login("none@example.invalid", none);
    EXPECT_EQ(At(result, 0), VC_ERROR_NO_GAME_ACCOUNT);
    EXPECT_EQ(std::u16string((const char16_t *)(result.data.data() + 4)), u"none@example.invalid");
    EXPECT_NE(Log().find("No Vy1 account associated with this portal account"), std::string::npos);
    ASSERT_EQ(Command("portal-result ACCOUNTS 6"), "ok");
    EXPECT_EQ(At(Login("none@example.invalid", none), 0), VC_ERROR_GAME_ACCOUNT_LIST);

    result = Login("two@example.invalid", two);
    EXPECT_EQ(At(result, 0), VC_ERROR_MANY_GAME_ACCOUNTS);
    EXPECT_NE(Log().find("Too many Vy1 accounts associated with this portal account (n=2)"), std::string::npos);
    u32 count;
    const PortalGameAccount *list;
    VcGetGameAccountList(&count, &list);
    ASSERT_EQ(count, 2u);
    VcChooseGameAccount(list[1].name);
    EXPECT_EQ(At(WaitFor(VC_MSG_SIGN_IN), 0), 0u);
    WaitFor(VC_MSG_LOGIN_STATE);
    EXPECT_TRUE(VcIsLoggedIn());
}

TEST_F(VcPortalPeer, ThePortalsOwnNoticesAreReported) {
    std::string password = AddAccount("hero@example.invalid");
    StartWithPortal();
    ASSERT_EQ(At(Login("hero@example.invalid", password), 0), 0u);
    struct Case {
        u32 code;
        const char *name;
    } cases[] = {
        {5, "PORTAL_NOTIFY_MIGRATE_ACCOUNT"},
        {9, "PORTAL_NOTIFY_AUTH_PORTAL_ID"},
        {16, "PORTAL_NOTIFY_PRESENCE_CHANNEL_TALK"},
        {3, "PORTAL_NOTIFY_UNKNOWN_CODE"},
        {17, "PORTAL_NOTIFY_UNKNOWN_CODE"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        // Code 6 is ignored: the next client message is the next case's.
        ASSERT_EQ(Command("portal-notify 6 0"), "ok");
        ASSERT_EQ(Command("portal-notify " + std::to_string(c.code) + " 7"), "ok");
        Posted result = WaitFor(VC_MSG_SIGN_IN);
        EXPECT_EQ(At(result, 0), VC_ERROR_PORTAL_NOTICE);
        EXPECT_EQ(PortalResult(result), 7);
        EXPECT_NE(Log().find(std::string("Unknown PortalNotify code = ") + c.name + "\n"), std::string::npos);
    }
    // Secondary authentication answers with client message 205 and the portal's value.
    VcLoginSecondaryAuth(u"123456");
    EXPECT_EQ(At(WaitFor(VC_MSG_SECONDARY_AUTH), 0), 6u);
    // An answer nobody asked for (a token) is no notice: the reply is malformed.
    ASSERT_EQ(Command("portal-notify 2 0"), "ok");
    EXPECT_EQ(At(WaitFor(VC_MSG_SIGN_IN), 0), (u32)PORTAL_RESULT_PROTOCOL);
    EXPECT_NE(Log().find("Portal reply malformed (notice)"), std::string::npos);
}

TEST_F(VcPortalPeer, ALibraryWithoutEveryEntryPointIsUnavailable) {
    unsigned count;
    const LoginExport *all = LoginGetExports(&count);
    std::vector<LoginExport> table(all, all + count);
    table.erase(table.begin() + 10);  // PortalCancelLogin
    VcPortalSetExportsForTest(table.data(), (unsigned)table.size());
    StartWithPortal();
    EXPECT_FALSE(VcPortalIsAvailable());
    EXPECT_NE(Log().find("LoginClient function PortalCancelLogin not found in DLL"), std::string::npos);
    VcLogin(u"hero@example.invalid", u"secret", nullptr);
    EXPECT_EQ(At(WaitFor(VC_MSG_SIGN_IN), 0), VC_ERROR_NO_LOGIN_LIBRARY);
    EXPECT_EQ(Command("connections portal"), "ok 0");
}

TEST_F(VcPortalPeer, OnlyALoopbackPortalIsUsed) {
    const char16_t *params[] = {u"", u"10.1.2.3:6600", u"no address"};
    for (const char16_t *param : params) {
        SCOPED_TRACE(StrLen(param));
        VcShutdown();
        ParamSetString(PARAM_PORTAL, param);
        Start(m_authPort);
        ASSERT_TRUE(VcPortalIsAvailable());
        VcLogin(u"hero@example.invalid", u"secret", nullptr);
        Posted result = WaitFor(VC_MSG_SIGN_IN);
        EXPECT_EQ(At(result, 0), PORTAL_RESULT_NO_SERVER);
    }
    EXPECT_NE(Log().find("No portal address given"), std::string::npos);
    EXPECT_NE(Log().find("Portal address is not a loopback address"), std::string::npos);
    EXPECT_EQ(Command("connections portal"), "ok 0");
}

TEST_F(VcPortalPeer, CancellingEndsTheLoginOnce) {
    std::string password = AddAccount("hero@example.invalid");
    StartWithPortal();
    VcLogin(u"hero@example.invalid", U16(password).c_str(), nullptr);
    VcCancelRequests(1);
    EXPECT_EQ(At(WaitFor(VC_MSG_SIGN_IN), 0), PORTAL_RESULT_CANCELLED);
    // A later login works; nothing of the cancelled one arrives in between.
    EXPECT_EQ(At(Login("hero@example.invalid", password), 0), 0u);
    EXPECT_EQ(std::count(m_clientMessages.begin(), m_clientMessages.end(), VC_MSG_SIGN_IN), 2);
}

TEST_F(VcPortalPeer, ANewPasswordSignsInAndTheOldOneNoLonger) {
    std::string password = AddAccount("hero@example.invalid");
    StartWithPortal();
    ASSERT_EQ(At(Login("hero@example.invalid", password), 0), 0u);
    VcChangePassword(U16(password).c_str(), u"N3w-passw0rd");
    VcFlushMessages(0);
    ASSERT_EQ(At(WaitFor(VC_MSG_CHANGE_PASSWORD), 0), 0u);
    EXPECT_EQ(At(Login("hero@example.invalid", password), 0), PORTAL_RESULT_DENIED);
    EXPECT_EQ(At(Login("hero@example.invalid", "N3w-passw0rd"), 0), 0u);
}

TEST_F(VcPortalPeer, StartAndStopRunTheirStepsInOrderAndLeaveNothingOpen) {
    std::string password = AddAccount("hero@example.invalid");
    // The executive's socket and lookup threads start with their first use and stay: a first
    // round starts them.
    StartWithPortal();
    ASSERT_EQ(At(Login("hero@example.invalid", password), 0), 0u);
    VcShutdown();
    Drain();
    // The first round's sockets close once the socket thread lets go of them too.
    ASSERT_TRUE(ExeSocketSyncForTest(20000));
    unsigned fds = CountEntries("/proc/self/fd"), threads = CountEntries("/proc/self/task");
    Log();
    m_logText.clear();

    // A whole round: sign-in, play, the game server, then shutdown with everything up.
    StartWithPortal();
    ASSERT_EQ(At(Login("hero@example.invalid", password), 0), 0u);
    VcPlayCharacter(u"Test Hero 1");
    VcFlushMessages(0);
    Posted play = WaitFor(VC_MSG_PLAY_CHARACTER);
    ASSERT_EQ(At(play, 0), 0u);
    ExeAddr addr;
    memcpy(&addr, play.data.data() + 60, sizeof(addr));
    VcConnectGameServer(At(play, 84), 0, &addr, 0, 0, 0);
    ASSERT_EQ(At(WaitFor(VC_MSG_GAME_CONNECTED), 0), 0u);
    VcShutdown();
    Drain();

    std::string log = Log();
    size_t at = 0;
    for (int i = 1; i <= 10; ++i) {
        at = log.find("VcInitialize " + std::to_string(i) + ": ", at);
        ASSERT_NE(at, std::string::npos) << i << "\n" << log;
    }
    for (int i = 1; i <= 11; ++i) {
        at = log.find("VcShutdown " + std::to_string(i) + ": ", at);
        ASSERT_NE(at, std::string::npos) << i << "\n" << log;
    }
    // A socket's descriptor closes with the socket thread's last reference: once that thread has
    // run a command posted now, it holds none.
    ASSERT_TRUE(ExeSocketSyncForTest(20000));
    EXPECT_EQ(CountEntries("/proc/self/fd"), fds);
    EXPECT_EQ(CountEntries("/proc/self/task"), threads);
}

}  // namespace

}  // namespace VcPortalPeerTestNs

namespace VcPortalPeerTestNs {
namespace {

// An account with a security code: the portal asks (client message 205) until the code is right,
// then the sign-in goes on as without one.
TEST_F(VcPortalPeer, ASecurityCodeIsAskedForUntilItIsRight) {
    const std::string password = AddAccount("code@example.invalid");
    const std::string set = "PYTHONPATH=" + m_root + "/Tools/TestServer /usr/bin/python3 -m vytestsrv account set --state " +
                            m_state + " --email code@example.invalid security-code=K7Q2";
    ASSERT_EQ(system(set.c_str()), 0);
    StartWithPortal();
    VcLogin(u"code@example.invalid", U16(password).c_str(), nullptr);
    VcFlushMessages(0);
    EXPECT_EQ(At(WaitFor(VC_MSG_SECONDARY_AUTH), 0), 0u) << Trace() << Log();
    VcLoginSecondaryAuth(u"WRONG1");
    EXPECT_EQ(At(WaitFor(VC_MSG_SECONDARY_AUTH), 0), 0u);
    VcLoginSecondaryAuth(u"K7Q2");
    const Posted result = WaitFor(VC_MSG_SIGN_IN);
    EXPECT_EQ(At(result, 0), 0u) << Trace() << Log();
    EXPECT_EQ(Log().find("K7Q2"), std::string::npos);
}

}  // namespace
}  // namespace VcPortalPeerTestNs
