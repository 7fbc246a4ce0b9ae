// The diagnostics runner against loopback servers of the test's own: a full run (in a network
// namespace of its own where the system allows one), a cancel during a slow command, and a log
// that cannot be written.
#include <SDL.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Base/Os/OsFile.h"
#include "Base/Os/Input/OsInput.h"
#include "Client/Diag/DiagDialog.h"
#include "Engine/Gr/DdiRecord/DdiRecord.h"
#include "Engine/Gr/GrDdiCmd.h"
#include "Engine/Gr/GrDevice.h"
#include "Net/DiagLib/Diag.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

// SpawnWait hands this to posix_spawnp, so variables set with setenv before a spawn reach the
// child.
extern char **environ;

namespace {

// A loopback listening socket; port 0 picks a free one.
int Listen(unsigned *port) {
    // Close-on-exec keeps the socket out of programs started later, which would otherwise hold the
    // port open after this process closes it.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    // The address is read back after bind because the port was given as 0: getsockname fills in
    // the one the system picked. On failure the result is -1 and *port is left as it was.
    if (fd < 0 || bind(fd, (sockaddr *)&a, sizeof(a)) != 0 || listen(fd, 16) != 0 ||
        getsockname(fd, (sockaddr *)&a, &len) != 0)
        return -1;
    *port = ntohs(a.sin_port);
    return fd;
}

// Records the runner's news.
struct Heard {
    // Guards items while notifications arrive. The tests read items without it, but only after
    // DiagRunEnd.
    std::mutex lock;
    std::vector<std::string> items;
    HDiagRun run = nullptr;
    bool cancelOnFirst = false;
    static void Proc(void *param, DiagNotify what, unsigned index, const char *text) {
        Heard *h = (Heard *)param;
        std::lock_guard<std::mutex> guard(h->lock);
        // An item is "what:index", with ":text" added when the notification has a text, so tests
        // can compare whole runs as lists of strings.
        h->items.push_back(std::to_string(what) + ":" + std::to_string(index) + (text ? std::string(":") + text : ""));
        if (h->cancelOnFirst && what == DIAG_NOTIFY_TESTING && index == 0)
            DiagRunCancel(h->run);
    }
};

// Widens byte by byte, which gives correct UTF-16 for ASCII paths only.
std::u16string Utf16(const std::string &s) {
    return std::u16string(s.begin(), s.end());
}

// Every line end is CR LF and no other CR is there.
bool CrLfOnly(const std::string &text) {
    // Each LF needs a CR before it and each CR an LF after it, so "\r\r\n" fails at its first CR.
    // The index tests come first to keep the neighbour lookups inside the string; an empty text
    // passes.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            return false;
        if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))
            return false;
    }
    return true;
}

// Each search starts behind the previous hit, so the texts may have anything between them but
// cannot overlap. A miss ends only this helper, and the calling test goes on.
void ExpectInOrder(const std::string &log, const std::vector<std::string> &texts) {
    size_t at = 0;
    for (const std::string &text : texts) {
        size_t found = log.find(text, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << text << "\n" << log;
        at = found + text.size();
    }
}

class DiagTest : public ::testing::Test {
protected:
    void TearDown() override {
        // The environment and the two hooks belong to the whole process and would carry over into
        // the next test.
        for (const char *v : {DIAG_ENV_HOSTS, DIAG_ENV_ROUTE_HOST, DIAG_ENV_ECHO_HOST, "VY_FILE_PORTS"})
            unsetenv(v);
        DiagSetCommandForTest(nullptr);
        OsSetFsFailProcForTest(nullptr);
    }
    CTestDir m_dir;
};

// The whole run; in a namespace the loopback device is brought up first.
void FullRun(const std::string &logPath) {
    unsigned open = 0, closed = 0, web = 0;
    int listener = Listen(&open);
    int gone = Listen(&closed);
    int page = Listen(&web);
    // These checks return from the function on failure, so they must stand before the thread is
    // created: destroying a std::thread that was not joined terminates the process.
    ASSERT_GE(listener, 0);
    ASSERT_GE(gone, 0);
    ASSERT_GE(page, 0);
    close(gone);  // nothing answers on this port now
    // An address-echo page without "</body>".
    std::string request;
    // Serves exactly one connection. The join below waits for it, so the run must reach the
    // external address test and connect; request may be read only after that join.
    std::thread server([&] {
        int c = accept(page, nullptr, nullptr);
        if (c < 0)
            return;
        char buf[1024];
        // The request may arrive in pieces, so reading goes on to the blank line that ends the
        // headers.
        while (request.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = read(c, buf, sizeof(buf));
            if (n <= 0)
                break;
            request.append(buf, (size_t)n);
        }
        // There is no Content-Length, so closing the connection marks the end of the page. The
        // size less 1 leaves out the literal's terminating zero.
        const char reply[] = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<html><body>192.0.2.7";
        EXPECT_EQ(write(c, reply, sizeof(reply) - 1), (ssize_t)sizeof(reply) - 1);
        close(c);
    });
    // One host resolves and one cannot: the top-level name "invalid" is reserved and has no
    // addresses.
    setenv(DIAG_ENV_HOSTS, "127.0.0.1, nowhere.invalid", 1);
    setenv(DIAG_ENV_ROUTE_HOST, "127.0.0.1", 1);
    setenv(DIAG_ENV_ECHO_HOST, ("127.0.0.1:" + std::to_string(web)).c_str(), 1);
    setenv("VY_FILE_PORTS", (std::to_string(open) + "," + std::to_string(closed)).c_str(), 1);

    Heard heard;
    std::u16string path16 = Utf16(logPath);
    heard.run = DiagRunStart(path16.c_str(), Heard::Proc, &heard);
    // The checks below depend on the runner having ended here: heard lives on this stack and its
    // items are compared without the lock.
    DiagRunEnd(heard.run);
    server.join();
    close(listener);
    close(page);

    // Each test gives a begin and a complete notice, followed by one end notice with status 0. The
    // comparison is exact, so an additional notice, such as a failed log, breaks it too.
    std::vector<std::string> expected;
    for (unsigned i = 0; i < DIAG_TESTS; ++i) {
        expected.push_back(std::to_string(DIAG_NOTIFY_TESTING) + ":" + std::to_string(i));
        expected.push_back(std::to_string(DIAG_NOTIFY_COMPLETE) + ":" + std::to_string(i));
    }
    expected.push_back(std::to_string(DIAG_NOTIFY_END) + ":0");
    EXPECT_EQ(heard.items, expected);

    std::string log = TestReadFile(logPath);
    struct stat st;
    ASSERT_EQ(stat(logPath.c_str(), &st), 0);
    // Only the owner may read or write the log. The mask removes the file type bits from the mode.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(CrLfOnly(log));
    // The Host line carries no port, although the echo host was set with one.
    EXPECT_EQ(request, "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    std::string sep = std::string(78, '=') + "\r\n";
    char openLine[64], closedLine[64];
    // The address is right-aligned in 20 columns: one of 15 characters gets five blanks in front.
    snprintf(openLine, sizeof(openLine), "%20s - connect succeeded\r\n", ("127.0.0.1:" + std::to_string(open)).c_str());
    snprintf(closedLine, sizeof(closedLine), "%20s - connect failed\r\n", ("127.0.0.1:" + std::to_string(closed)).c_str());
    ExpectInOrder(log, {"Marrowin diagnostic utility [", "]\r\n\r\n",
                        "\r\n" + sep + "= Gathering adapter settings\r\n" + sep,
                        "*--> ip -details address show <--*\r\n", "*--> ip route show <--*\r\n",
                        "Completed in ", " seconds\r\n\r\n",
                        "= Detecting network connections\r\n", "*--> ss -tn <--*\r\n",
                        "= Discovering external address\r\n", "Invalid http response\r\n",
                        "= Checking server connectivity\r\n", "127.0.0.1\r\n"});
    // Both connections of the host are reported, in whatever order they settle.
    EXPECT_NE(log.find(openLine), std::string::npos) << log;
    EXPECT_NE(log.find(closedLine), std::string::npos) << log;
    // This search begins at the top of the log again, so the order in which the two hosts are
    // reported is left open.
    ExpectInOrder(log, {"= Checking server connectivity\r\n", "nowhere.invalid - address lookup failed\r\n",
                        "= Tracing network paths\r\n", "= Running graphics diagnostic\r\n", "System: Linux ",
                        "\r\n" + sep + "= Result\r\n" + sep + "Test complete\r\n<EOF>\r\n"});
    // The log must end with the marker's own line and no blank line after it: "<EOF>" with one
    // line end is 7 characters, with two it is 9.
    EXPECT_TRUE(log.size() >= 9 && log.compare(log.size() - 9, 9, "<EOF>\r\n\r\n") != 0);
    EXPECT_EQ(log.substr(log.size() - 7), "<EOF>\r\n");
}

// Runs a program found through PATH and waits for it. The result is its exit code, 128 plus the
// signal number if a signal ended it (137 for signal 9), or -1 if it could not be started or
// waited for.
int SpawnWait(const std::vector<std::string> &args) {
    std::vector<char *> argv;
    // The pointers refer to the strings in args, which outlive the spawn, and the list must end
    // with a null.
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

// Runs in one of three ways: inside the namespace as the child, directly when namespaces are
// refused, or as the parent that starts the child and takes over its result.
TEST_F(DiagTest, AFullRunWritesEveryBlockInOrder) {
    std::string logPath = m_dir.File("NetworkDiag.log");
    // The variable marks the child, which keeps it from starting a further copy of itself.
    if (getenv("VY_DIAG_IN_NAMESPACE")) {
        // Inside the namespace: the loopback device starts down.
        ASSERT_EQ(SpawnWait({"ip", "link", "set", "lo", "up"}), 0);
        FullRun(logPath);
        return;
    }
    // A trial with a command that does nothing: -r maps the user to root, which lets an ordinary
    // user create the network namespace asked for by -n. A missing unshare program gives -1 and
    // also ends up here.
    if (SpawnWait({"unshare", "-rn", "true"}) != 0) {
        fprintf(stderr, "Network namespaces are not allowed here: the run uses the machine's loopback\n");
        FullRun(logPath);
        return;
    }
    // The same test again, in a network namespace of its own.
    char self[4096];
    // The path is resolved here because /proc/self/exe, if passed on as it is, would name the
    // unshare program once that runs. readlink writes no terminator, so one byte is kept free for
    // it.
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    ASSERT_GT(n, 0);
    self[n] = 0;
    setenv("VY_DIAG_IN_NAMESPACE", "1", 1);
    // The filter limits the child to this one test, and its exit code is 0 only if the test
    // passed. The name must follow any renaming of the test.
    int rc = SpawnWait({"unshare", "-rn", self, "--gtest_filter=DiagTest.AFullRunWritesEveryBlockInOrder"});
    unsetenv("VY_DIAG_IN_NAMESPACE");
    EXPECT_EQ(rc, 0);
}

TEST_F(DiagTest, ACancelEndsTheCommandAndAnUnwritableLogIsReported) {
    // A command that would run for half a minute, cancelled as it starts.
    const char *slow[] = {"sleep", "30", nullptr};
    DiagSetCommandForTest(slow);
    std::string logPath = m_dir.File("NetworkDiag.log");
    std::u16string path16 = Utf16(logPath);
    Heard heard;
    heard.cancelOnFirst = true;
    heard.run = DiagRunStart(path16.c_str(), Heard::Proc, &heard);
    DiagRunEnd(heard.run);
    // The cancelled test still gets its complete notice, no later test begins, and the end notice
    // carries 1 where a full run has 0.
    std::vector<std::string> expected = {
        std::to_string(DIAG_NOTIFY_TESTING) + ":0",
        std::to_string(DIAG_NOTIFY_COMPLETE) + ":0",
        std::to_string(DIAG_NOTIFY_END) + ":1",
    };
    EXPECT_EQ(heard.items, expected);
    std::string log = TestReadFile(logPath);
    ExpectInOrder(log, {"= Gathering adapter settings\r\n", "*--> sleep 30 <--*\r\n", "Completed in ",
                        "= Result\r\n", "Test canceled\r\n<EOF>\r\n"});
    EXPECT_EQ(log.find("= Detecting network connections"), std::string::npos);
    // A command stopped by the cancel is logged with its time but without an exit code.
    EXPECT_EQ(log.find("exit code"), std::string::npos) << log;

    // A log that cannot be created: logged, and the last status says so.
    OsSetFsFailProcForTest([](OsFsOp op, const char *) { return op == OS_FS_OPEN ? EACCES : 0; });
    std::string other = m_dir.File("Unwritable.log");
    path16 = Utf16(other);
    Heard second;
    second.cancelOnFirst = true;
    second.run = DiagRunStart(path16.c_str(), Heard::Proc, &second);
    DiagRunEnd(second.run);
    // The count is asserted because items[2] is read next: the failure notice comes between the
    // first test's complete notice and the end notice.
    ASSERT_EQ(second.items.size(), 4u);
    // Searching backwards from position 0 makes this a prefix test, so the reason at the end of
    // the message may vary.
    EXPECT_EQ(second.items[2].rfind(std::to_string(DIAG_NOTIFY_LOG_FAILED) + ":5:Log not written: ", 0), 0u)
        << second.items[2];
    // Neither the log nor a temporary file beside it may be left behind.
    EXPECT_NE(access(other.c_str(), F_OK), 0);
    EXPECT_NE(access((other + ".tmp").c_str(), F_OK), 0);
}

TEST_F(DiagTest, AMissingProgramAndAFailingCommandAreLogged) {
    // Unused places in a row are null, so each row is a null-terminated argument list.
    const char *cases[][3] = {{"no-such-diag-program", nullptr, nullptr}, {"false", nullptr, nullptr}};
    // The 2 is ENOENT, the system's error for a program that does not exist; "false" does start
    // and exits with 1.
    const char *wanted[] = {"*--> no-such-diag-program <--*\r\nExec() failed 2\r\n", "'false' exit code 1\r\n"};
    for (unsigned i = 0; i < 2; ++i) {
        DiagSetCommandForTest(cases[i]);
        std::string logPath = m_dir.File(("Case" + std::to_string(i) + ".log").c_str());
        std::u16string path16 = Utf16(logPath);
        Heard heard;
        heard.cancelOnFirst = false;
        // Only the first test matters: the rest run against unresolvable hosts, quickly.
        setenv(DIAG_ENV_HOSTS, "", 1);
        setenv(DIAG_ENV_ROUTE_HOST, "nowhere.invalid", 1);
        setenv(DIAG_ENV_ECHO_HOST, "", 1);
        heard.run = DiagRunStart(path16.c_str(), Heard::Proc, &heard);
        DiagRunEnd(heard.run);
        std::string log = TestReadFile(logPath);
        EXPECT_NE(log.find(wanted[i]), std::string::npos) << log;
        // A command that fails does not stop the run, which still reaches its normal end.
        EXPECT_NE(log.find("Test complete"), std::string::npos);
    }
}

TEST_F(DiagTest, TheDialogCancelsFromItsButtonAndShowsNoResults) {
    // The button starts as "Cancel" with the focus: Enter cancels the slow first command, the
    // runner ends and closes the dialog with 0; nothing is opened.
    const char *slow[] = {"sleep", "30", nullptr};
    DiagSetCommandForTest(slow);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    std::string script = m_dir.File("script.txt");
    // The dialog gets its key press from this script, so no user is needed.
    TestWriteFile(script, "key Return\n");
    setenv("VY_WINDOW_SCRIPT", script.c_str(), 1);
    std::string sink = m_dir.File("opened.txt");
    setenv("VY_URL_SINK", sink.c_str(), 1);
    std::string logPath = m_dir.File("NetworkDiag.log");
    std::u16string path16 = Utf16(logPath);
    EXPECT_EQ(DiagRunDialog(path16.c_str()), 0);
    unsetenv("VY_WINDOW_SCRIPT");
    unsetenv("VY_URL_SINK");
    EXPECT_NE(TestReadFile(logPath).find("Test canceled\r\n<EOF>\r\n"), std::string::npos);
    // Something opened would have been written to the sink file, so its absence shows that nothing
    // was.
    EXPECT_NE(access(sink.c_str(), F_OK), 0);

    // Without a display the run goes to its end and prints where the log is.
    DiagSetCommandForTest(nullptr);
    const char *quick[] = {"true", nullptr};
    DiagSetCommandForTest(quick);
    setenv(DIAG_ENV_HOSTS, "", 1);
    setenv(DIAG_ENV_ROUTE_HOST, "nowhere.invalid", 1);
    setenv(DIAG_ENV_ECHO_HOST, "", 1);
    // SDL picks its video driver when the subsystem starts, so it is shut down before the variable
    // changes. An unknown driver name makes the next start fail, as on a machine without a
    // display.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    setenv("SDL_VIDEODRIVER", "none-such", 1);
    EXPECT_EQ(DiagRunDialog(path16.c_str()), 0);
    EXPECT_NE(TestReadFile(logPath).find("Test complete\r\n<EOF>\r\n"), std::string::npos);
}

namespace {

// A device whose back end records and names a plain SDL window as the game's.
HWND g_gameWindow;

// The recorder runs first and supplies the result. The same commands are then read a second time,
// and each window query that has an output address is answered with g_gameWindow, replacing
// whatever the recorder put there.
u32 GameWindowExecute(u32 deviceIndex, u32 bytes, const void *commands) {
    const u32 result = DdiRecordExecute(deviceIndex, bytes, commands);
    CDdiReader reader(commands, bytes);
    DdiRecord rec;
    while (reader.Next(&rec) == DDI_READ_RECORD)
        if (rec.type == DDI_CMD_GET_WINDOW)
            if (void **out = DdiGetAddr<void *>(rec.data, DDI_GET_WINDOW_OUT))
                *out = g_gameWindow;
    return result;
}

// Events of other windows, such as the dialog's own, are filtered out by window id. SDL ignores
// the return value of an event watch.
int RecordShowEvents(void *events, SDL_Event *event) {
    if (event->type == SDL_WINDOWEVENT && event->window.windowID == OsWindowGetId(g_gameWindow) &&
        (event->window.event == SDL_WINDOWEVENT_HIDDEN || event->window.event == SDL_WINDOWEVENT_SHOWN))
        static_cast<std::vector<std::string> *>(events)->push_back(
            event->window.event == SDL_WINDOWEVENT_HIDDEN ? "hidden" : "shown");
    return 0;
}

class DiagGameWindowTest : public PropContextTest {
protected:
    void TearDown() override {
        unsetenv("VY_WINDOW_SCRIPT");
        DiagSetCommandForTest(nullptr);
        PropContextTest::TearDown();
    }
    CTestDir m_dir;
};

// The game's window steps aside while the dialog runs and comes back after a cancel; one that
// was not shown stays hidden.
TEST_F(DiagGameWindowTest, TheGameWindowIsHiddenAroundTheDialog) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    // SDL counts the users of a subsystem, so this start keeps video and the game window alive
    // when the dialog gives up its own use.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
    SDL_Window *game = SDL_CreateWindow("game", 0, 0, 64, 64, SDL_WINDOW_SHOWN);
    ASSERT_NE(game, nullptr);
    // Set before the device exists, so that a window query sent during its creation already gets
    // this window.
    g_gameWindow = OsWindowFromId(SDL_GetWindowID(game));
    DdiRecordReset();
    const DdiEntry previous = GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, GameWindowExecute);
    HGrDevice device = GrDeviceCreate(GR_INTERFACE_DDI, 0, nullptr);
    ASSERT_NE(device, nullptr);
    std::vector<std::string> events;
    // Added after the window was created, so its first appearance is not recorded.
    SDL_AddEventWatch(RecordShowEvents, &events);

    const char *slow[] = {"sleep", "30", nullptr};
    DiagSetCommandForTest(slow);
    std::string script = m_dir.File("script.txt");
    TestWriteFile(script, "key Return\n");
    std::u16string path16 = Utf16(m_dir.File("NetworkDiag.log"));
    setenv("VY_WINDOW_SCRIPT", script.c_str(), 1);
    EXPECT_EQ(DiagRunDialog(path16.c_str()), 0);
    SDL_PumpEvents();
    EXPECT_EQ(events, (std::vector<std::string>{"hidden", "shown"}));
    EXPECT_TRUE(SDL_GetWindowFlags(game) & SDL_WINDOW_SHOWN);

    // Hiding the window here is itself recorded as "hidden", so the list is cleared after the
    // events are pumped and before the second dialog.
    SDL_HideWindow(game);
    SDL_PumpEvents();
    events.clear();
    EXPECT_EQ(DiagRunDialog(path16.c_str()), 0);
    SDL_PumpEvents();
    // No event at all is expected: a window that was already hidden is neither hidden again nor
    // brought up afterwards.
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(SDL_GetWindowFlags(game) & SDL_WINDOW_SHOWN);

    // The watch holds the address of the local list, so it must go before the list does, and
    // before the window is destroyed.
    SDL_DelEventWatch(RecordShowEvents, &events);
    // The device is closed while its own back end is still installed; only then does the previous
    // entry return.
    HandleClose(device);
    GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, previous);
    DdiRecordReset();
    SDL_DestroyWindow(game);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
