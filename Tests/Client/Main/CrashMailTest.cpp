// The mailed crash report against a loopback server written from the mail protocol's standard,
// and the report helper from a crash report to the server.
#include <SDL.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "Base/Os/Err.h"
#include "Base/Os/Exe.h"
#include "Base/Os/Input/OsInput.h"
#include "Base/Os/OsReg.h"
#include "Client/Main/CrashDialog.h"
#include "Client/Main/CrashHelper.h"
#include "Client/Main/CrashMail.h"
#include "Tests/TestSupport.h"

// The tests send crash reports by mail through CrashMailSend directly, through the helper and from
// the dialog's mail thread, then compare what a local server recorded with the expected text. That
// server is a child process that leaves the commands and the message as files in a test directory,
// so a test calls Finish before it reads them. The port is known only at run time and reaches the
// tested code in a CrashMailConfig or through stored settings. The dialog tests hand input
// messages straight to the dialog and move a clock by hand, so a one-minute timeout passes without
// waiting.
extern char **environ;

// The fake server of FakeSmtp.py, serving one connection.
class CFakeSmtp {
public:
    // Starts the script with its standard output on a pipe and blocks until it prints its port.
    // Once the constructor returns, Port() can be put into a configuration.
    CFakeSmtp(const char *mode, const std::string &dir) : m_dir(dir) {
        std::string script = std::string(VY_SOURCE_DIR) + "/Tests/Client/Main/FakeSmtp.py";
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        const char *argv[] = {"/usr/bin/python3", script.c_str(), mode, dir.c_str(), nullptr};
        EXPECT_EQ(posix_spawn(&m_pid, argv[0], &actions, nullptr, (char **)argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        // The parent must drop its own write end: while it stays open, a script that dies before
        // printing would never give end of file, and the read below would hang.
        close(fds[1]);
        char text[16] = {};
        size_t used = 0;
        // Reads byte by byte up to the line feed, the end of the pipe or 15 characters, so the
        // zeroed last byte still ends the string. With no output atoi gives 0 and the port check
        // fails.
        while (used < sizeof(text) - 1) {
            ssize_t n = read(fds[0], text + used, 1);
            if (n <= 0 || text[used] == '\n')
                break;
            used += (size_t)n;
        }
        close(fds[0]);
        m_port = atoi(text);
        EXPECT_GT(m_port, 0);
    }
    ~CFakeSmtp() {
        // Finish sets the pid to -1 once the child is reaped. Without this test kill(-1, SIGKILL)
        // would go to every process the user may signal.
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    int Port() const { return m_port; }
    // Waits until the server has served its connection.
    void Finish() {
        // There is no time limit here: if no client has connected, the server is still waiting and
        // so is the test. The exit also means the files are complete when Commands() and Message()
        // read them.
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
    }
    std::string Commands() const { return TestReadFile(m_dir + "/commands"); }
    std::string Message() const { return TestReadFile(m_dir + "/message"); }

private:
    std::string m_dir;
    pid_t m_pid = -1;
    int m_port = 0;
};

// A complete configuration with two recipients in one list. The 60000 ms limit is also where the
// dialog's countdown of 60 comes from.
static CrashMailConfig Config(int port) {
    CrashMailConfig config = {};
    snprintf(config.server, sizeof(config.server), "127.0.0.1:%d", port);
    snprintf(config.to, sizeof(config.to), "one@example.invalid; two@example.invalid");
    snprintf(config.from, sizeof(config.from), "crash@sender.invalid");
    snprintf(config.domain, sizeof(config.domain), "sender.invalid");
    config.timeoutMs = 60000;
    return config;
}

TEST(CrashMailTest, TheServerReceivesTheReportIntact) {
    CTestDir dir;
    CFakeSmtp server("accept", dir.Path());
    CrashMailConfig config = Config(server.Port());
    // A line that is a single dot would end the message; lines end in LF, CRLF or a lone CR.
    const char *report = "*--> Crash <--*\r\nAssertion: x\n.\r\n..two dots\rQUIT\r\n.\r\nend";
    // The reply address and notes are left out, so the message must close with the sender's own
    // address. The directory in the file name must not reach the subject: Some/Dir/File.cpp with
    // 17 becomes File.cpp:17.
    CrashMailReport mail{"Assertion", "/opt/vy/Vy", "Some/Dir/File.cpp", 17, report};
    EXPECT_TRUE(CrashMailSend(&config, &mail));
    server.Finish();
    EXPECT_EQ(server.Commands(),
              "<08>\nhelo sender.invalid\nmail from:<crash@sender.invalid>\nrcpt to:<one@example.invalid>\n"
              "rcpt to:<two@example.invalid>\ndata\nquit\n");
    // Each line ending arrives as CRLF, also the lone CR before QUIT and the missing one after
    // "end". The dot lines come back with the dots they had, and QUIT stays text: the command list
    // above holds just the one closing quit.
    EXPECT_EQ(server.Message(),
              "From: crash@sender.invalid <crash@sender.invalid>\r\n"
              "To: one@example.invalid; two@example.invalid\r\n"
              "Subject: Error:Assertion /opt/vy/Vy (File.cpp:17)\r\n"
              "Content-Type: text/plain; charset=\"utf-8\"\r\n\r\n"
              "*--> Crash <--*\r\nAssertion: x\r\n.\r\n..two dots\r\nQUIT\r\n.\r\nend\r\n"
              "*--> Email from <--*\r\ncrash@sender.invalid\r\n\r\n\r\n");
}

// Sends to a server in the given mode, which must fail the send; the commands the server saw.
static std::string FailedSendCommands(const char *mode) {
    CTestDir dir;
    CFakeSmtp server(mode, dir.Path());
    CrashMailConfig config = Config(server.Port());
    CrashMailReport mail{"Exception", "Vy", "File.cpp", 1, "report"};
    EXPECT_FALSE(CrashMailSend(&config, &mail)) << mode;
    server.Finish();
    EXPECT_EQ(server.Message(), "") << mode;
    return server.Commands();
}

TEST(CrashMailTest, AServerThatClosesAfterDataFailsTheSend) {
    // The client must not go on to a polite quit once the server has dropped the connection after
    // the data.
    EXPECT_EQ(FailedSendCommands("close-data").find("quit"), std::string::npos);
}

TEST(CrashMailTest, ARefusalFailsTheSendAtOnce) {
    // Nothing after the refused recipient: the "250" that followed the "550" was not taken.
    std::string commands = FailedSendCommands("reject-rcpt");
    // Cuts the log from the last "rcpt" to its end. Equality shows that the second recipient, the
    // data and the quit were not sent after the first recipient was refused.
    EXPECT_EQ(commands.substr(commands.rfind("rcpt")), "rcpt to:<one@example.invalid>\n");
}

TEST(CrashMailTest, MailIsOffUntilAServerAndRecipientsAreSet) {
    // The base is valid, and the loop overwrites server, recipients and sender together, so a
    // rejection comes from the one bad field of that case.
    CrashMailConfig config = Config(25);
    EXPECT_TRUE(CrashMailIsConfigured(&config));
    struct Case {
        const char *server, *to, *from;
    } cases[] = {
        {"", "a@b.invalid", "c@d.invalid"},
        {"127.0.0.1", " ; ", "c@d.invalid"},
        {"127.0.0.1", "a@b.invalid\r\nrcpt to:<x@y.invalid>", "c@d.invalid"},
        {"127.0.0.1", "a@b.invalid", "c@d.invalid>\r\nrset"},
    };
    // The cases are an empty server, a list of separators with no address, and a line break inside
    // an address, which would otherwise start a command line of its own. CrashMailSend must refuse
    // them itself, not rely on the caller having asked CrashMailIsConfigured.
    for (const Case &c : cases) {
        snprintf(config.server, sizeof(config.server), "%s", c.server);
        snprintf(config.to, sizeof(config.to), "%s", c.to);
        snprintf(config.from, sizeof(config.from), "%s", c.from);
        EXPECT_FALSE(CrashMailIsConfigured(&config)) << c.server << "|" << c.to << "|" << c.from;
        CrashMailReport mail{"Exception", "Vy", "File.cpp", 1, "report"};
        EXPECT_FALSE(CrashMailSend(&config, &mail));
    }
}

// ---- the helper ------------------------------------------------------------------------------------

class CrashHelperTest : public ::testing::Test {
protected:
    // Points settings and logs at test directories, so the user's own are not touched, and removes
    // the displays so that the run has no screen to show a dialog on.
    void SetUp() override {
        setenv("XDG_CONFIG_HOME", m_config.Path().c_str(), 1);
        setenv("VY_LOG_DIR", m_logs.Path().c_str(), 1);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
    }
    void TearDown() override {
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("VY_LOG_DIR");
        unsetenv("VY_CRASH_HELPER");
    }
    // Stores one setting under the product key. The helper picks up changes between runs in the
    // same process, so a test can switch one value and run it again.
    void Set(const char16_t *name, const std::string &value) {
        HKEY key = OsRegCreateKey(HKEY_CURRENT_USER, OS_REG_PRODUCT_KEY, KEY_WRITE);
        ASSERT_TRUE(OsRegSetString(key, name, TestU16(value).c_str()));
        OsRegCloseKey(key);
    }
    CTestDir m_config, m_logs, m_server;
};

TEST_F(CrashHelperTest, WithoutAServerNothingConnects) {
    CFakeSmtp server("accept", m_server.Path());
    Set(ERR_SETTING_MAIL_TO, "one@example.invalid");
    Set(ERR_SETTING_MAIL_HEADLESS, "1");
    // Two strings, each with its terminator: sizeof counts 6 + 1 + 10 + 1 = 18 bytes, including
    // the final zero the compiler adds.
    static const char input[] = "report\0/opt/vy/Vy";
    EXPECT_EQ(CrashHelperRun("Assertion", "File.cpp", 3, input, sizeof(input)), 1);
    // Asked to send, but with no server it never connected: the server still waits.
    Set(ERR_SETTING_MAIL_SERVER, "127.0.0.1:" + std::to_string(server.Port()));
    Set(ERR_SETTING_MAIL_HEADLESS, "0");
    EXPECT_EQ(CrashHelperRun("Assertion", "File.cpp", 3, input, sizeof(input)), 0);
    // The first connection the server sees is the one asked for now.
    Set(ERR_SETTING_MAIL_HEADLESS, "1");
    // The result is 0 here as it was for the run that was told not to send, so the result alone
    // does not prove a delivery; the server's message does. That server takes one connection, so
    // an earlier one would have used it up.
    EXPECT_EQ(CrashHelperRun("Assertion", "File.cpp", 3, input, sizeof(input)), 0);
    server.Finish();
    EXPECT_NE(server.Message().find("\r\n\r\nreport\r\n*--> Email from <--*\r\ncrash-report@veyrmont.invalid\r\n"),
              std::string::npos);
}

TEST_F(CrashHelperTest, AFailedCheckReachesTheServerThroughTheHelperProcess) {
    CFakeSmtp server("accept", m_server.Path());
    Set(ERR_SETTING_MAIL_SERVER, "127.0.0.1:" + std::to_string(server.Port()));
    Set(ERR_SETTING_MAIL_TO, "one@example.invalid");
    Set(ERR_SETTING_MAIL_HEADLESS, "1");
    setenv("VY_CRASH_HELPER", VY_PROGRAM_PATH, 1);
    // The fast style forks at this point, and the child shares the settings and the server made
    // above. The threadsafe style would run the test again from its start in a new process, with a
    // second server, and the one waited for below would get no mail.
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            ErrInstallCrashHandlers();
            ErrAddContext("Last", ".");
            ErrSetEmailAddress(u"player@home.invalid");
            ErrAssertFailed("mailed < check", "Dir/Mailed.cpp", 99);
        },
        ::testing::ExitedWithCode(1), "mailed < check");
    // The flag holds for the whole process, so it is set here for the tests that follow.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    server.Finish();
    std::string message = server.Message();
    EXPECT_NE(message.find("Subject: Error:Assertion "), std::string::npos);
    EXPECT_NE(message.find(" (Mailed.cpp:99)\r\n"), std::string::npos);
    // The body keeps the path as it was given, Dir/Mailed.cpp, while the subject has only the
    // file's name.
    EXPECT_NE(message.find("\r\n*--> Crash <--*\r\nAssertion: mailed < check\r\nDir/Mailed.cpp(99)\r\n"),
              std::string::npos);
    // The context line that is a single dot arrives as it was, and the report is whole.
    EXPECT_NE(message.find("*--> Last <--*\r\n.\r\n\r\n*--> Email from <--*\r\nplayer@home.invalid\r\n"),
              std::string::npos);
    std::string log = TestReadFile(m_logs.File("Marrowin.log"));
    // Finding an empty string always succeeds, so without this check a missing log would let the
    // next comparison pass.
    ASSERT_FALSE(log.empty());
    EXPECT_NE(message.find(log), std::string::npos);
}

// ---- the dialog ------------------------------------------------------------------------------------

// A peer that takes connections into its backlog and never answers.
class CSilentPeer {
public:
    // Binds with port 0, so the system picks a free one, and getsockname reads it back. The kernel
    // completes connections into the backlog without an accept, so a client gets through and then
    // waits for a greeting that does not come.
    CSilentPeer() {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(addr);
        EXPECT_EQ(bind(m_fd, (sockaddr *)&addr, sizeof(addr)), 0);
        EXPECT_EQ(listen(m_fd, 4), 0);
        EXPECT_EQ(getsockname(m_fd, (sockaddr *)&addr, &len), 0);
        m_port = ntohs(addr.sin_port);
        // Makes the listening socket itself non-blocking, so WasConnected returns at once when
        // nobody came. The flags given to accept4 apply only to the accepted socket.
        fcntl(m_fd, F_SETFL, O_NONBLOCK);
    }
    ~CSilentPeer() { close(m_fd); }
    int Port() const { return m_port; }
    // Takes the connection off the queue and closes it, so a second call does not report the same
    // one again.
    bool WasConnected() const {
        int fd = accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0)
            close(fd);
        return fd >= 0;
    }

private:
    int m_fd = -1;
    int m_port = 0;
};

// The time in milliseconds that the dialog sees. SetUp puts it at 5000, and it moves only when a
// test adds to it.
static u32 s_dialogNow;
static u32 DialogNow() {
    return s_dialogNow;
}

// Fresh: the dialog starts the mail thread, and its result box may fork.
class CrashDialogFresh : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        unsetenv("DISPLAY");  // the result message box must not wait for a player
        unsetenv("WAYLAND_DISPLAY");
        OsInputResetForTest();
        s_dialogNow = 5000;
        ExeTimeSetSourceForTest(DialogNow);
        for (int i = 0; i < 40; ++i)
            m_report += "line " + std::to_string(i) + "\r\n";
    }
    void TearDown() override {
        ExeTimeSetSourceForTest(nullptr);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    // The report pointer refers to m_report, so that string must stay unchanged while a dialog
    // uses the parameters.
    CrashDialogParams Params(int port) {
        CrashDialogParams params = {};
        params.program = "/opt/vy/Vy";
        params.title = "Exception";
        params.file = "Dir/Game.cpp";
        params.line = 42;
        params.report = m_report.c_str();
        params.replyAddress = "player@home.invalid";
        params.config = Config(port);
        return params;
    }
    static void Input(CCrashDialog &dialog, u32 type, u32 param, int x = 0, int y = 0) {
        OsMsg msg = {};
        msg.type = type;
        msg.param = param;
        msg.x = x;
        msg.y = y;
        dialog.OnInput(&msg);
    }
    // Presses and releases at the middle of the control, for example x = 60 for edges 10 and 110.
    // The rectangle is read at each click, so it is still right after the dialog has changed its
    // layout.
    static void Click(CCrashDialog &dialog, int id) {
        CAlertCtl *item = dialog.Item(id);
        ASSERT_TRUE(item);
        int x = (item->m_rect.left + item->m_rect.right) / 2, y = (item->m_rect.top + item->m_rect.bottom) / 2;
        Input(dialog, OS_MSG_BUTTON_DOWN, 0, x, y);
        Input(dialog, OS_MSG_BUTTON_UP, 0, x, y);
    }
    static void Key(CCrashDialog &dialog, u32 key) {
        Input(dialog, OS_MSG_KEY_DOWN, key);
        Input(dialog, OS_MSG_KEY_UP, key);
    }
    // A line feed goes in as the Enter key, anything else as a character message. The cast to u8
    // keeps a byte above 0x7F from being sign-extended into a huge code.
    static void Type(CCrashDialog &dialog, const char *text) {
        for (const char *p = text; *p; ++p) {
            if (*p == '\n')
                Key(dialog, KEY_ENTER);
            else
                Input(dialog, OS_MSG_CHAR, (u8)*p);
        }
    }
    // Lets waiting window messages run in the dialog's present state. The picture itself is not
    // compared.
    static void Paint() {
        for (int i = 0; i < 4; ++i)
            OsWindowPumpMessages(FALSE);
    }
    std::string m_report;
};

TEST_F(CrashDialogFresh, NotesDetailsAndTheCountdownSendTheReport) {
    CTestDir dir;
    CFakeSmtp server("accept", dir.Path());
    CrashDialogParams params = Params(server.Port());
    CCrashDialog dialog(&params);
    ASSERT_NE(dialog.GetWindow(), nullptr);
    EXPECT_FALSE(dialog.IsShown(CRASH_ID_REPORT));
    EXPECT_TRUE(dialog.IsReplyChecked());
    EXPECT_STREQ(dialog.Item(CRASH_ID_SEND)->Text(), "Send report to Marrowin");

    // The notes box has the focus; Enter is a new line there, not the send button.
    Type(dialog, "It froze\n.quix");
    // Turns "quix" into "quit". The notes then end in a line that starts with a dot, which must
    // come through the mail unchanged.
    Key(dialog, KEY_BACKSPACE);
    Type(dialog, "t");
    EXPECT_EQ(dialog.Notes(), u"It froze\n.quit");
    Paint();

    const unsigned height = dialog.GetHeight();
    Click(dialog, CRASH_ID_DETAILS);
    EXPECT_FALSE(dialog.IsShown(CRASH_ID_DETAILS));
    EXPECT_TRUE(dialog.IsShown(CRASH_ID_REPORT));
    EXPECT_EQ(dialog.GetHeight(), height + 260);
    Paint();
    // 41 lines, 14 in view: paging stops at the last page.
    Click(dialog, CRASH_ID_REPORT);
    for (int i = 0; i < 3; ++i)
        Key(dialog, KEY_PAGE_DOWN);
    // The fixture's 40 lines end in CRLF, and the empty line after the last one makes 41. The last
    // full view therefore starts at 41 - 14 = 27; one wheel step of 120 then goes back three
    // lines, to 24.
    EXPECT_EQ(dialog.ReportTopLine(), 27u);
    Input(dialog, OS_MSG_WHEEL, 120);
    EXPECT_EQ(dialog.ReportTopLine(), 24u);
    Paint();

    Click(dialog, CRASH_ID_SEND);
    EXPECT_FALSE(dialog.IsShown(CRASH_ID_DONT));
    EXPECT_FALSE(dialog.IsShown(CRASH_ID_REPLY));
    EXPECT_STREQ(dialog.Item(CRASH_ID_SEND)->Text(), "Cancel send:60");
    // The notes are closed once sending has begun, so "late" must change neither the box nor the
    // mail.
    Click(dialog, CRASH_ID_NOTES);
    Type(dialog, "late");
    EXPECT_EQ(dialog.Notes(), u"It froze\n.quit");
    Paint();

    // The tick takes over the mail thread's result. Without the join it could run before the
    // thread is done, and the outcome would not yet be SENT.
    dialog.JoinMailForTest();
    dialog.OnTick();
    EXPECT_EQ(dialog.m_outcome, CRASH_DIALOG_SENT);
    EXPECT_TRUE(dialog.m_ended);
    EXPECT_EQ(dialog.m_message, ErrGetString(6));
    server.Finish();
    std::string message = server.Message();
    EXPECT_NE(message.find("Subject: Error:Exception /opt/vy/Vy (Game.cpp:42) (notes)\r\n"), std::string::npos);
    // The report already ends in CRLF and gets another, hence the empty line before the address
    // section.
    EXPECT_NE(message.find("line 39\r\n\r\n*--> Email from <--*\r\nplayer@home.invalid\r\n\r\n"
                           "User notes:\r\nIt froze\r\n.quit\r\n\r\n"),
              std::string::npos)
        << message;
}

TEST_F(CrashDialogFresh, NotesStopAt512AndAClearedBoxSendsTheSenderAddress) {
    CTestDir dir;
    CFakeSmtp server("accept", dir.Path());
    CrashDialogParams params = Params(server.Port());
    CCrashDialog dialog(&params);
    ASSERT_NE(dialog.GetWindow(), nullptr);
    std::string many(600, 'n');
    Type(dialog, many.c_str());
    EXPECT_EQ(dialog.Notes().size(), 512u);
    Click(dialog, CRASH_ID_REPLY);
    EXPECT_FALSE(dialog.IsReplyChecked());
    Paint();
    Click(dialog, CRASH_ID_SEND);
    dialog.JoinMailForTest();
    dialog.OnTick();
    EXPECT_EQ(dialog.m_outcome, CRASH_DIALOG_SENT);
    server.Finish();
    // With the reply box cleared, the configured sender stands in for the player's address, and
    // the 88 characters typed beyond 512 are gone from the mail too.
    EXPECT_NE(server.Message().find("*--> Email from <--*\r\ncrash@sender.invalid\r\n\r\nUser notes:\r\n" +
                                    std::string(512, 'n') + "\r\n"),
              std::string::npos);
}

TEST_F(CrashDialogFresh, ASilentServerTimesOutAndTheDialogStaysUntilClosed) {
    CSilentPeer peer;
    CrashDialogParams params = Params(peer.Port());
    CCrashDialog dialog(&params);
    ASSERT_NE(dialog.GetWindow(), nullptr);
    Key(dialog, KEY_ENTER);  // a new line in the notes, no send
    EXPECT_STREQ(dialog.Item(CRASH_ID_SEND)->Text(), "Send report to Marrowin");
    Click(dialog, CRASH_ID_SEND);
    // 57500 of the 60000 ms are left, and the text shows whole seconds rounded down: 57.
    s_dialogNow += 2500;
    dialog.OnTick();
    EXPECT_STREQ(dialog.Item(CRASH_ID_SEND)->Text(), "Cancel send:57");
    EXPECT_EQ(dialog.m_outcome, CRASH_DIALOG_NOT_SENT);
    // Brings the total to exactly 60000 ms, which already counts as timed out.
    s_dialogNow += 57500;
    dialog.OnTick();
    EXPECT_EQ(dialog.m_outcome, CRASH_DIALOG_FAILED);
    EXPECT_EQ(dialog.m_message, ErrGetString(7));
    EXPECT_FALSE(dialog.IsShown(CRASH_ID_SEND));
    // A failure leaves the dialog open with its message, whereas a successful send ends it.
    EXPECT_FALSE(dialog.m_ended);
    Paint();
    // Closing ends the waiting mail thread at once (it would otherwise wait a minute).
    EXPECT_EQ(dialog.Finish(), CRASH_DIALOG_FAILED);
}

TEST_F(CrashDialogFresh, DontSendClosesWithoutConnecting) {
    CSilentPeer peer;
    CrashDialogParams params = Params(peer.Port());
    CCrashDialog dialog(&params);
    ASSERT_NE(dialog.GetWindow(), nullptr);
    Click(dialog, CRASH_ID_DONT);
    EXPECT_TRUE(dialog.m_ended);
    EXPECT_EQ(dialog.Finish(), CRASH_DIALOG_NOT_SENT);
    // Asked after Finish, so a connection made while closing would be seen as well.
    EXPECT_FALSE(peer.WasConnected());
}

TEST(CrashDialogTextTest, TheCountdownTextIsNeverAFormat) {
    EXPECT_EQ(CrashDialogCountdownText("Cancel send:%u", 59), "Cancel send:59");
    // Only %u and %% are replaced; %s and %n stay as plain characters, so a text with odd
    // conversions cannot read arguments that were not passed. The next case shows the length
    // limit: 100 characters are cut to 63.
    EXPECT_EQ(CrashDialogCountdownText("%s%n %u%%", 7), "%s%n 7%%");
    EXPECT_EQ(CrashDialogCountdownText(std::string(100, 'x').c_str(), 1).size(), 63u);
    // A doubled ampersand becomes one and a single one is dropped.
    EXPECT_EQ(CrashDialogPlainText("&Send && go"), "Send & go");
}
