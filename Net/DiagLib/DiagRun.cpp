// The diagnostics runner: the "Diag" thread runs the tests in order into one text log and writes
// it as NetworkDiag.log. Commands start from fixed argument vectors (never a shell) with a fixed
// PATH, LC_ALL=C, stdin from /dev/null and no inherited descriptors; two "Reader" threads collect
// each command's output. Lookups and connections go through the executive's lookup and socket
// threads.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "Base/Os/Err.h"
#include "Base/Os/ExeAddr.h"
#include "Base/Os/ExeSocket.h"
#include "Base/Os/ExeThread.h"
#include "Base/Os/OsFile.h"
#include "Base/Os/OsStr.h"
#include "Base/Os/OsSystem.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Services/DnsName.h"
#include "Net/DiagLib/Diag.h"
#include "Net/FileCli/FcSrv.h"

// Runs the six tests one after another on one thread and gathers their output in a single string,
// which is written to disk at the end. RunnerProc walks kTests; command tests go through
// RunCommand, whose reader threads append by way of a Sink, while network tests start a lookup or
// connection and block in WaitStep until its callback calls SignalTest. The callbacks run against
// objects on the waiting test's stack, so a test may not return before its last callback.
// Cancelling uses two signals, the flag for WaitStep and the eventfd for a polling RunCommand.
struct DiagRun {
    std::u16string logPath;
    DiagNotifyProc proc = nullptr;
    void *param = nullptr;
    std::mutex lock;  // the log text, the events and the connect counters
    std::condition_variable cond;
    std::string log;
    bool canceled = false;
    // Shared by all the network steps, so only one step may be in flight at a time and each must
    // consume its own event. WaitStep ensures this by returning only after it has taken the event.
    bool testEvent = false;  // auto-reset: a network step has finished
    // Written once and never read back, so it stays readable: each route thread's command sees the
    // cancel, and so does a command started after it.
    int cancelFd = -1;       // an eventfd, readable once cancelled
    HExeThread thread = nullptr;
    OsSystemInfo system = {};  // read once: it times the processor
    utsname names = {};
};

namespace {

// Indexed like kTests, so both arrays must keep the same order.
const char *const kLabels[DIAG_TESTS] = {
    "Gathering adapter settings",   "Detecting network connections", "Discovering external address",
    "Checking server connectivity", "Tracing network paths",         "Running graphics diagnostic",
};
// The same directories in the same order as kEnvPath, so a program found here is also the one a
// child would find by name. Change both together.
const char *const kSearchPath[] = {"/usr/sbin", "/usr/bin", "/sbin", "/bin"};
// Not const because posix_spawn takes its environment as pointers to plain char.
char kEnvPath[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
char kEnvLocale[] = "LC_ALL=C";
const std::string kSeparator = std::string(78, '=') + "\n";
constexpr unsigned kReadBlock = 8192;
// How long a child's group has between SIGTERM and SIGKILL, in milliseconds.
constexpr int kTermGraceMs = 500;

std::vector<std::string> s_testCommand;  // the test seam's command for test 0

std::string Format(const char *format, va_list args) {
    // The measuring pass uses up its argument list, so it works on a copy and leaves args for the
    // pass that writes. For "%u" with 42 the first pass gives 2, the string gets 2 characters, and
    // the second pass is told 3 to make room for the terminating zero.
    va_list copy;
    va_copy(copy, args);
    int n = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out(n > 0 ? (size_t)n : 0, '\0');
    if (n > 0)
        vsnprintf(out.data(), (size_t)n + 1, format, args);
    return out;
}

[[gnu::format(printf, 1, 2)]] std::string Printf(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::string out = Format(format, args);
    va_end(args);
    return out;
}

// Where command output goes: the log, or one route thread's own text.
struct Sink {
    // Both pointers are borrowed: the mutex and the string must outlive each copy of the Sink,
    // including those held by reader threads.
    std::mutex *lock;
    std::string *text;
    void Append(const std::string &s) const {
        std::lock_guard<std::mutex> guard(*lock);
        text->append(s);
    }
    [[gnu::format(printf, 2, 3)]] void Print(const char *format, ...) const {
        va_list args;
        va_start(args, format);
        // The text is formatted before Append takes the lock. The mutex is not recursive, so
        // neither Append nor Print may be called by code that already holds it.
        Append(Format(format, args));
        va_end(args);
    }
};

Sink LogSink(DiagRun *run) {
    return {&run->lock, &run->log};
}

// Runs the owner's callback on the calling thread; no caller here holds run->lock, so the callback
// may call DiagRunCancel, which takes it.
void Notify(DiagRun *run, DiagNotify what, unsigned index, const char *text = nullptr) {
    if (run->proc)
        run->proc(run->param, what, index, text);
}

bool IsCanceled(DiagRun *run) {
    std::lock_guard<std::mutex> guard(run->lock);
    return run->canceled;
}

void SignalTest(DiagRun *run) {
    {
        std::lock_guard<std::mutex> guard(run->lock);
        // The flag stays set until a wait takes it, so a step that finishes before its test starts
        // waiting is not missed.
        run->testEvent = true;
    }
    run->cond.notify_all();
}

// TRUE when the test event came (and is reset); FALSE on timeout, or on a cancel when
// stopOnCancel.
bool WaitTest(DiagRun *run, unsigned ms, bool stopOnCancel) {
    std::unique_lock<std::mutex> guard(run->lock);
    bool came = run->cond.wait_for(guard, std::chrono::milliseconds(ms), [&] {
        return run->testEvent || (stopOnCancel && run->canceled);
    });
    // When the event and a cancel are both present the event wins and is consumed; otherwise it
    // would be left over and end the next step's wait too early.
    if (came && run->testEvent) {
        run->testEvent = false;
        return true;
    }
    return false;
}

// The network steps' wait: up to 10 s for the step (a cancel cuts it short); when it did not end
// by itself, stop() is called and the wait goes on in 1 s steps, calling stop() again each time.
template <typename F>
void WaitStep(DiagRun *run, F stop) {
    if (WaitTest(run, DIAG_LOOKUP_WAIT_MS, true))
        return;
    stop();
    // Cancels are ignored here: with the flag already set the wait would return at once and the
    // loop would spin. For a step that ends 12.5 s after the wait began, with no cancel, stop() is
    // called at about 10, 11 and 12 s. There is no upper limit, because the callback still points
    // into the caller's stack frame.
    while (!WaitTest(run, DIAG_LOOKUP_STEP_MS, false))
        stop();
}

std::string SystemMessage(int code) {
    char16_t text[256];
    OsFormatSystemError(code, arrsize(text), text);
    // A UTF-16 unit takes at most 3 bytes in UTF-8, so 256 units fit in 768 bytes. If the
    // conversion fails the message is empty.
    char utf8[768];
    return OsStrToUtf8Strict(utf8, text, sizeof(utf8)) ? utf8 : "";
}

std::string Joined(const std::vector<std::string> &argv) {
    std::string line;
    for (const std::string &a : argv)
        line += (line.empty() ? "" : " ") + a;
    return line;
}

// The program's full path on the fixed search path, else empty.
std::string FindProgram(const std::string &name) {
    for (const char *dir : kSearchPath) {
        std::string path = std::string(dir) + "/" + name;
        // X_OK asks whether this process may execute the file, so a file without that right is
        // passed over and the next directory is tried.
        if (access(path.c_str(), X_OK) == 0)
            return path;
    }
    return std::string();
}

// ---- commands ----------------------------------------------------------------------------------

struct Reader {
    int fd;
    Sink sink;
};

// Appends whole lines as they come; a block without a newline is flushed whole.
unsigned ReaderProc(ExeThread *thread) {
    Reader *reader = (Reader *)thread->param;
    std::vector<char> buf(kReadBlock);
    size_t have = 0;
    for (;;) {
        ssize_t n = read(reader->fd, buf.data() + have, kReadBlock - have);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        have += (size_t)n;
        // Finds the end of the last complete line. With "ab\ncd" in the buffer, have is 5 and end
        // becomes 3: "ab\n" is appended, "cd" moves to the front and have drops to 2. A full
        // buffer is always emptied at least in part, so the next read has room.
        size_t end = have;
        while (end > 0 && buf[end - 1] != '\n')
            --end;
        if (!end && have == kReadBlock)
            end = have;
        if (end) {
            reader->sink.Append(std::string(buf.data(), end));
            memmove(buf.data(), buf.data() + end, have - end);
            have -= end;
        }
    }
    // A last line without a newline is still in the buffer when the pipe ends.
    if (have)
        reader->sink.Append(std::string(buf.data(), have));
    close(reader->fd);
    return 0;
}

// Ends the child's process group: SIGTERM, then SIGKILL when it has not gone within the grace.
void EndChild(pid_t pid, int pidFd) {
    // The negative pid addresses the whole group, whose id equals the child's pid because
    // RunCommand spawns it with process group 0. The caller must not have reaped the child yet, or
    // the number could already belong to another process.
    kill(-pid, SIGTERM);
    bool gone = false;
    // Without a process descriptor there is nothing to wait on, so SIGKILL follows at once.
    if (pidFd >= 0) {
        pollfd p = {pidFd, POLLIN, 0};
        gone = poll(&p, 1, kTermGraceMs) == 1;
    }
    if (!gone)
        kill(-pid, SIGKILL);
}

// Runs one command to its end or to a cancel and returns only when the child is reaped and its
// output is in the sink. Failures to start are logged, not returned. argv must hold at least the
// program's name; it is called from the runner and, for routes, from several threads at once.
void RunCommand(DiagRun *run, const Sink &sink, const std::vector<std::string> &argv) {
    std::string line = Joined(argv);
    sink.Print("*--> %s <--*\n", line.c_str());
    std::string program = FindProgram(argv[0]);
    if (program.empty()) {
        sink.Print("%s() failed %u\n%s\n", "Exec", (unsigned)ENOENT, SystemMessage(ENOENT).c_str());
        return;
    }
    // Preset to -1 so that the cleanup can tell which ends exist when the second pipe2 fails after
    // the first has succeeded.
    int out[2] = {-1, -1}, err[2] = {-1, -1};
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        int code = errno;
        for (int fd : {out[0], out[1], err[0], err[1]})
            if (fd >= 0)
                close(fd);
        sink.Print("%s() failed %u\n%s\n", "CreatePipe", (unsigned)code, SystemMessage(code).c_str());
        return;
    }
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    // This is the child's whole environment; nothing of the parent's is passed on.
    char *env[] = {kEnvPath, kEnvLocale, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run in the order added: the pipe ends are duplicated onto 1 and 2 before
    // everything from 3 up is closed. The duplicates do not carry O_CLOEXEC, so they survive the
    // exec.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A group of its own, so that a cancel ends whatever it started too.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attr, 0);
    // The child starts with no signal blocked and with default handling for all of them, whatever
    // the calling thread had set; a blocked or ignored SIGTERM would otherwise be inherited and
    // make EndChild wait out its grace.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, args.data(), env);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // The parent must give up its write ends, or the readers would never see the end of the pipes
    // and the joins below would hang.
    close(out[1]);
    close(err[1]);
    if (rc != 0) {
        close(out[0]);
        close(err[0]);
        sink.Print("%s() failed %u\n%s\n", "Exec", (unsigned)rc, SystemMessage(rc).c_str());
        return;
    }
    // One reader per pipe: were they read in turn, a child filling the unread pipe would block
    // forever. The array lives on this stack, so both threads must be joined before returning.
    Reader readers[2] = {{out[0], sink}, {err[0], sink}};
    HExeThread threads[2] = {ExeThreadCreate(ReaderProc, &readers[0], u"Reader"),
                             ExeThreadCreate(ReaderProc, &readers[1], u"Reader")};

    // Becomes readable when the child exits, which lets a single poll wait for the exit and the
    // cancel together. It is -1 where the call fails.
    int pidFd = (int)syscall(SYS_pidfd_open, pid, 0);
    bool ended = false, canceled = false, failed = false;
    while (!ended && !canceled && !failed) {
        pollfd p[2] = {{run->cancelFd, POLLIN, 0}, {pidFd, POLLIN, 0}};
        // Without a process descriptor the child is looked at every 50 ms.
        int n = poll(p, pidFd >= 0 ? 2 : 1, pidFd >= 0 ? -1 : 50);
        if (n < 0 && errno != EINTR) {
            // An interrupted poll is not a failure: n is -1, the later branches find nothing and
            // the loop polls again.
            failed = true;
        } else if (n > 0 && (p[0].revents & POLLIN)) {
            // Tested first, so a cancel wins when the child exits at the same moment.
            canceled = true;
        } else if (pidFd >= 0) {
            ended = n > 0 && (p[1].revents & POLLIN);
        } else {
            // With WNOHANG a child still running leaves si_pid at 0, hence the zeroed struct and
            // the comparison. WNOWAIT leaves the exit status for the waitpid below.
            siginfo_t info = {};
            ended = waitid(P_PID, (id_t)pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
        }
    }
    if (failed)
        sink.Print("'%s' failed to end\n", line.c_str());
    if (!ended)
        EndChild(pid, pidFd);
    int status = 0;
    // Reaps the child on each path; EndChild has to come before it, while the pid is still held.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (pidFd >= 0)
        close(pidFd);
    // Joined before the exit code is printed, so that line follows all of the command's output.
    ExeThreadJoin(threads[0]);
    ExeThreadJoin(threads[1]);
    // Only a child that ended by itself is reported; the status of one ended by EndChild says
    // nothing about the command.
    if (ended && WIFEXITED(status) && WEXITSTATUS(status) != 0)
        sink.Print("'%s' exit code %d\n", line.c_str(), WEXITSTATUS(status));
}

// ---- lookups -----------------------------------------------------------------------------------

struct Lookup {
    DiagRun *run;
    std::vector<ExeAddr> addrs;
};

// Copies the addresses under the lock before signalling, because LookUp returns as soon as it has
// the event and its Lookup is then gone.
void LookupDone(void *param, const char16_t *, unsigned count, const ExeAddr *addrs) {
    Lookup *lookup = (Lookup *)param;
    {
        std::lock_guard<std::mutex> guard(lookup->run->lock);
        lookup->addrs.assign(addrs, addrs + count);
    }
    SignalTest(lookup->run);
}

// The host's addresses (port from a ":port" suffix, else defaultPort); logs a failed lookup.
std::vector<ExeAddr> LookUp(DiagRun *run, const std::string &host, unsigned defaultPort) {
    Lookup lookup = {run, {}};
    char16_t name[EXE_ADDR_LOOKUP_MAX_NAME];
    // A name that is not valid or does not fit starts no lookup and so must not wait for one; it
    // is logged like a lookup that found nothing.
    if (OsStrFromUtf8Strict(name, host.c_str(), arrsize(name))) {
        unsigned id = 0;
        ExeAddrLookup(&id, LookupDone, name, defaultPort, &lookup);
        WaitStep(run, [&] { ExeAddrCancelLookup(LookupDone, id); });
    }
    if (lookup.addrs.empty())
        LogSink(run).Print("%s - address lookup failed\n", host.c_str());
    return lookup.addrs;
}

std::string AddrText(const ExeAddr &addr, unsigned format) {
    char16_t text[32];
    ExeAddrToString(&addr, text, arrsize(text), format);
    char utf8[64];
    return OsStrToUtf8Strict(utf8, text, sizeof(utf8)) ? utf8 : "";
}

// ---- the settings ------------------------------------------------------------------------------

std::string DefaultServer(const char16_t *prefix) {
    char16_t name[EXE_ADDR_LOOKUP_MAX_NAME];
    char utf8[EXE_ADDR_LOOKUP_MAX_NAME * 3];
    // A default name that cannot be built becomes an empty string, which the callers treat as no
    // host.
    if (DnsNameFormat(0, prefix, 1, PropGetProgramId(), arrsize(name), name, 0) < 0 ||
        !OsStrToUtf8Strict(utf8, name, sizeof(utf8)))
        return std::string();
    return utf8;
}

std::vector<std::string> ConnectHosts() {
    // If either default name is empty the list still has its comma, as in ",name", so empty items
    // are filtered out below.
    std::string def = DefaultServer(u"Auth") + "," + DefaultServer(u"File");
    char16_t def16[256];
    if (!OsStrFromUtf8Strict(def16, def.c_str(), arrsize(def16)))
        def16[0] = 0;
    std::vector<std::string> hosts;
    for (std::string &h : FcSrvSplitList(FcSrvReadSetting(DIAG_ENV_HOSTS, DIAG_SETTING_HOSTS, def16)))
        if (!h.empty())
            hosts.push_back(h);
    return hosts;
}

std::string OneHost(const char *env, const char16_t *setting, const std::string &def) {
    char16_t def16[256];
    if (!OsStrFromUtf8Strict(def16, def.c_str(), arrsize(def16)))
        def16[0] = 0;
    // Only the first item counts, even if the setting lists several.
    std::vector<std::string> items = FcSrvSplitList(FcSrvReadSetting(env, setting, def16));
    return items.empty() ? std::string() : items[0];
}

// ---- the tests ---------------------------------------------------------------------------------

void TestAdapters(DiagRun *run) {
    if (!s_testCommand.empty()) {
        RunCommand(run, LogSink(run), s_testCommand);
        return;
    }
    RunCommand(run, LogSink(run), {"ip", "-details", "address", "show"});
    RunCommand(run, LogSink(run), {"ip", "route", "show"});
}

void TestConnections(DiagRun *run) {
    RunCommand(run, LogSink(run), {"ss", "-tn"});
}

// Lives on TestExternalAddress's stack and is filled by EchoNotify on other threads; run->lock
// guards the socket and the bytes.
struct EchoPage {
    DiagRun *run = nullptr;
    W9xSocket *socket = nullptr;
    bool connectFailed = false;
    std::string bytes;
};

// The connect parameter is only read for the two connect results; on success the page is stored in
// the socket's slot, where the data and disconnect codes find it. The test event comes once per
// connection, from CONNECT_FAILED or from DISCONNECTED.
BOOL EchoNotify(W9xSocket *socket, unsigned code, ExeSocketNotifyInfo *info, void **slot) {
    switch (code) {
    case EXE_SOCKET_NOTIFY_CONNECT_FAILED: {
        EchoPage *page = (EchoPage *)info->param;
        page->connectFailed = true;
        SignalTest(page->run);
        return FALSE;
    }
    case EXE_SOCKET_NOTIFY_CONNECTED: {
        EchoPage *page = (EchoPage *)info->param;
        std::lock_guard<std::mutex> guard(page->run->lock);
        page->socket = socket;
        *slot = page;
        return TRUE;
    }
    case EXE_SOCKET_NOTIFY_DATA: {
        EchoPage *page = (EchoPage *)*slot;
        std::lock_guard<std::mutex> guard(page->run->lock);
        // With 65000 bytes held, room is 536: a block of 1460 adds 536, the page reaches 65536 and
        // FALSE is returned. The whole block is still marked consumed.
        size_t room = DIAG_ECHO_MAX_BYTES - page->bytes.size();
        page->bytes.append((const char *)info->io.data, info->io.bytes < room ? info->io.bytes : room);
        info->io.consumed = info->io.bytes;
        // A reply that reaches the cap is read no further.
        return page->bytes.size() < DIAG_ECHO_MAX_BYTES;
    }
    case EXE_SOCKET_NOTIFY_DISCONNECTED: {
        EchoPage *page = (EchoPage *)*slot;
        {
            std::lock_guard<std::mutex> guard(page->run->lock);
            // Cleared under the lock before the socket is deleted, so the stop function in
            // TestExternalAddress cannot disconnect a deleted socket. The signal comes last, as
            // the page may be gone after it.
            page->socket = nullptr;
        }
        ExeSocketDelete(socket);
        SignalTest(page->run);
        return TRUE;
    }
    default:
        return TRUE;
    }
}

void TestExternalAddress(DiagRun *run) {
    std::string host = OneHost(DIAG_ENV_ECHO_HOST, DIAG_SETTING_ECHO_HOST, "");
    if (host.empty()) {
        LogSink(run).Print("No address-echo host is configured\n");
        return;
    }
    std::vector<ExeAddr> addrs = LookUp(run, host, 80);
    if (addrs.empty())
        return;
    // The Host header gets the name without its port: "host:8080" gives "host", and without a
    // colon substr takes the whole string.
    std::string name = host.substr(0, host.find(':'));
    std::string request = "GET /index.html HTTP/1.1\r\nHost: " + name + "\r\n\r\n";
    EchoPage page;
    page.run = run;
    ExeSocketConnect(nullptr, &addrs[0], EchoNotify, 0, &page, request.data(), (unsigned)request.size(), 0, 0, 0, 0);
    // An HTTP/1.1 server may keep the connection open after its reply. The wait then runs its 10
    // s, the disconnect ends it, and the bytes received so far are parsed as usual.
    WaitStep(run, [&] {
        // Held across the disconnect so that EchoNotify cannot clear and delete the socket in
        // between. Before a connection stands there is no socket, and the poll is called instead.
        std::lock_guard<std::mutex> guard(run->lock);
        if (page.socket)
            ExeSocketDisconnect(page.socket, TRUE);
        else
            ExeSocketPoll(EchoNotify, 0);
    });
    if (page.connectFailed) {
        LogSink(run).Print("Connect failed\n");
        return;
    }
    size_t open = page.bytes.find("<body>");
    // "<body>" is 6 characters long: with open at 100 and close at 118 the text starts at 106 and
    // is 12 long. If the opening tag is missing, close takes npos too and the reply counts as
    // invalid.
    size_t close = open == std::string::npos ? open : page.bytes.find("</body>", open + 6);
    if (close == std::string::npos)
        LogSink(run).Print("Invalid http response\n");
    else
        LogSink(run).Print("%.*s\n\n", (int)(close - open - 6), page.bytes.data() + open + 6);
}

struct ConnectHost {
    DiagRun *run;
    // Connect results still to come, guarded by run->lock; the one that brings it to 0 signals the
    // test.
    unsigned pending;
};

struct ConnectAttempt {
    ConnectHost *host;
    std::string text;
};

BOOL ConnectNotify(W9xSocket *socket, unsigned code, ExeSocketNotifyInfo *info, void **) {
    // Handled without looking at the attempt: this can arrive after the last result, when
    // TestServers has moved on and its attempts are gone.
    if (code == EXE_SOCKET_NOTIFY_DISCONNECTED) {
        ExeSocketDelete(socket);
        return TRUE;
    }
    if (code != EXE_SOCKET_NOTIFY_CONNECTED && code != EXE_SOCKET_NOTIFY_CONNECT_FAILED)
        return TRUE;
    ConnectAttempt *attempt = (ConnectAttempt *)info->param;
    // Taken from the attempt while it surely exists; once pending reaches 0 and is signalled, the
    // host and its attempts may disappear.
    DiagRun *run = attempt->host->run;
    bool last;
    {
        std::lock_guard<std::mutex> guard(run->lock);
        // Appended directly, since the lock is already held and a Sink would try to take it again.
        // One lock covers the line and the countdown, so the blank line follows the host's last
        // result.
        run->log += Printf("%20s - connect %s\n", attempt->text.c_str(),
                            code == EXE_SOCKET_NOTIFY_CONNECTED ? "succeeded" : "failed");
        last = --attempt->host->pending == 0;
        if (last)
            run->log += "\n";
    }
    if (last)
        SignalTest(run);
    return FALSE;  // a connection that stood is closed again
}

void TestServers(DiagRun *run) {
    unsigned ports[2];
    FcSrvReadPorts(ports);
    for (const std::string &host : ConnectHosts()) {
        if (IsCanceled(run))
            break;
        std::vector<ExeAddr> addrs = LookUp(run, host, ports[0]);
        if (addrs.empty())
            continue;
        LogSink(run).Print("%s\n", host.c_str());
        // Set to the full number before the first connect, so early results cannot bring it to 0:
        // 3 addresses on 2 ports make 6.
        ConnectHost state = {run, (unsigned)addrs.size() * 2};
        std::vector<ConnectAttempt> attempts;
        // The texts are all built before any connect starts, because each callback gets a pointer
        // into this vector and it must not move afterwards.
        attempts.reserve(state.pending);
        for (unsigned port : ports)
            for (ExeAddr addr : addrs) {
                ExeAddrSetPort(port, &addr);
                attempts.push_back({&state, AddrText(addr, EXE_ADDR_FORMAT_HOST_PORT)});
            }
        // Both loops run through ports and addresses in the same order, so attempts[i] carries the
        // text of the address being connected.
        unsigned i = 0;
        for (unsigned port : ports)
            for (ExeAddr addr : addrs) {
                ExeAddrSetPort(port, &addr);
                ExeSocketConnect(nullptr, &addr, ConnectNotify, 0, &attempts[i++], nullptr, 0, 0, 0, 0, 0);
            }
        WaitStep(run, [] { ExeSocketPoll(ConnectNotify, 0); });
    }
}

// One traced address. Its own lock and text keep the output of traces running side by side apart.
struct RouteExec {
    DiagRun *run;
    std::vector<std::string> argv;
    std::mutex lock;
    std::string text;
};

unsigned RouteExecProc(ExeThread *thread) {
    RouteExec *exec = (RouteExec *)thread->param;
    RunCommand(exec->run, {&exec->lock, &exec->text}, exec->argv);
    return 0;
}

void TestRoutes(DiagRun *run) {
    std::vector<std::string> command;
    if (!FindProgram("tracepath").empty())
        command = {"tracepath", "-n"};
    else if (!FindProgram("traceroute").empty())
        command = {"traceroute", "-n", "-w", "1", "-q", "3"};
    else {
        LogSink(run).Print("Route tracing is not available: neither tracepath nor traceroute is installed\n");
        return;
    }
    std::string host = OneHost(DIAG_ENV_ROUTE_HOST, DIAG_SETTING_ROUTE_HOST, DefaultServer(u"Diag"));
    if (host.empty()) {
        LogSink(run).Print("No route-test host is configured\n");
        return;
    }
    std::vector<ExeAddr> addrs = LookUp(run, host, 80);
    // Created at its final size, because the threads keep pointers to the elements and a mutex
    // cannot be moved.
    std::vector<RouteExec> execs(addrs.size());
    std::vector<HExeThread> threads;
    for (size_t i = 0; i < addrs.size(); ++i) {
        execs[i].run = run;
        execs[i].argv = command;
        execs[i].argv.push_back(AddrText(addrs[i], EXE_ADDR_FORMAT_HOST));
        threads.push_back(ExeThreadCreate(RouteExecProc, &execs[i], u"Exec"));
    }
    // All traces end before any text is appended, so the log lists them in address order,
    // whichever finishes first. A cancel reaches each through its RunCommand.
    for (HExeThread t : threads)
        ExeThreadJoin(t);
    for (RouteExec &e : execs)
        LogSink(run).Append(e.text);
}

void TestSystem(DiagRun *run) {
    const OsSystemInfo &info = run->system;
    const utsname &names = run->names;
    LogSink(run).Print("System: %s %s %s %s\n", names.sysname, names.release, names.version, names.machine);
    // The precisions cap how much of these strings is printed, 12 characters for the vendor.
    LogSink(run).Print("Processors: %u\nProcessor: %.12s, signature 0x%03X, %u MHz\nMemory: %u MB\n",
                       info.processors, info.vendor, info.signature, info.clockMhz, info.memoryMb);
    LogSink(run).Print("Video: %.64s\nVideo driver: %.20s\nVideo memory: %u MB\n", info.videoDescription,
                       info.videoDriverVersion, info.videoMemoryMb);
}

void (*const kTests[DIAG_TESTS])(DiagRun *) = {
    TestAdapters, TestConnections, TestExternalAddress, TestServers, TestRoutes, TestSystem,
};

// ---- the log file ------------------------------------------------------------------------------

// Line ends become CR LF; carriage returns and zero bytes of the text are dropped.
std::string CrLf(const std::string &text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\r' || c == '\0')
            continue;
        // "a\r\nb\n" becomes "a\r\nb\r\n": the old carriage return is dropped and a new one put
        // before each newline, so no line end is doubled.
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// Written whole or not at all; the error text when not.
std::string WriteLog(const std::u16string &path16, const std::string &text) {
    char path[OS_MAX_PATH * 3];
    if (path16.empty() || !OsStrToUtf8Strict(path, path16.c_str(), sizeof(path)))
        return "the log has no usable path";
    // Written under a temporary name beside the target and renamed at the end, so a failure leaves
    // an earlier log as it was.
    std::string temp = std::string(path) + ".tmp";
    // A nonzero code takes the place of the open and is reported as its error.
    int code = OsFsInjected(OS_FS_OPEN, temp.c_str());
    // Mode 0600 gives a newly created file to its owner alone.
    int fd = code ? -1 : open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return SystemMessage(code ? code : errno);
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += (size_t)n;
    }
    code = done < text.size() ? (errno ? errno : EIO) : 0;
    // The data goes to disk before the rename, so the final name does not come to stand for
    // contents not yet written.
    if (!code && fdatasync(fd) != 0)
        code = errno;
    if (close(fd) != 0 && !code)
        code = errno;
    if (!code && rename(temp.c_str(), path) != 0)
        code = errno;
    if (code) {
        unlink(temp.c_str());
        return SystemMessage(code);
    }
    return std::string();
}

double Seconds() {
    // The monotonic clock keeps the durations right when the system time is changed during a test.
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

unsigned RunnerProc(ExeThread *thread) {
    DiagRun *run = (DiagRun *)thread->param;
    Sink log = LogSink(run);
    // Read before the first test, since both the heading and TestSystem print from it.
    OsGetSystemInfo(&run->system);
    uname(&run->names);
    log.Print("Marrowin diagnostic utility [%u]\n\n", BuildGetId());
    log.Print("Linux version: %u.%u\nBuild %u\n%s %s\n\n", run->system.osMajor, run->system.osMinor,
              run->system.osBuild, run->names.release, run->names.version);
    // Cancelling is checked between tests; one already running cuts its own waits short and still
    // reports its time and COMPLETE.
    for (unsigned i = 0; i < DIAG_TESTS && !IsCanceled(run); ++i) {
        Notify(run, DIAG_NOTIFY_TESTING, i);
        log.Append("\n" + kSeparator);
        log.Print("= %s\n", kLabels[i]);
        log.Append(kSeparator);
        double start = Seconds();
        kTests[i](run);
        log.Print("Completed in %3.2f seconds\n\n", Seconds() - start);
        Notify(run, DIAG_NOTIFY_COMPLETE, i);
    }
    // Read once, so the closing block and the final notification agree even if a cancel arrives
    // while the log is being written.
    bool canceled = IsCanceled(run);
    log.Append("\n" + kSeparator);
    log.Print("= %s\n", "Result");
    log.Append(kSeparator);
    log.Print("Test %s\n<EOF>\n", canceled ? "canceled" : "complete");
    std::string text;
    {
        std::lock_guard<std::mutex> guard(run->lock);
        // Copied under the lock, so the file is written without holding it.
        text = CrLf(run->log);
    }
    std::string error = WriteLog(run->logPath, text);
    if (!error.empty()) {
        char path[OS_MAX_PATH * 3] = "";
        OsStrToUtf8Strict(path, run->logPath.c_str(), sizeof(path));
        LogMsg(LOG_TYPE_ERROR, "The diagnostics log %s cannot be written: %s", path, error.c_str());
        std::string status = "Log not written: " + error;
        Notify(run, DIAG_NOTIFY_LOG_FAILED, DIAG_TESTS - 1, status.c_str());
    }
    // Comes after the log is written or has failed, so the owner can open the file on hearing it.
    Notify(run, DIAG_NOTIFY_END, canceled ? 1 : 0);
    return 0;
}

}  // namespace

const char16_t *DiagGetLogName() {
    return u"NetworkDiag.log";
}

const char *DiagGetLabel(unsigned test) {
    // An index out of range gives an empty label instead of reading past the table.
    return test < DIAG_TESTS ? kLabels[test] : "";
}

HDiagRun DiagRunStart(const char16_t *logPath, DiagNotifyProc proc, void *param) {
    DiagRun *run = new DiagRun;
    // A null path becomes empty; the tests still run and WriteLog then reports that there is no
    // usable path.
    run->logPath = logPath ? logPath : u"";
    run->proc = proc;
    run->param = param;
    run->log.reserve(65536);
    // The fields and the descriptor have to be in place before the thread is created, as
    // RunnerProc may use them at once.
    run->cancelFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ASSERT(run->cancelFd >= 0);
    run->thread = ExeThreadCreate(RunnerProc, run, u"Diag");
    return run;
}

void DiagRunCancel(HDiagRun run) {
    {
        std::lock_guard<std::mutex> guard(run->lock);
        // A second cancel returns here, so the eventfd is written only once per run.
        if (run->canceled)
            return;
        run->canceled = true;
    }
    // Wakes a network step waiting in WaitTest; the write below wakes commands waiting in poll.
    // Both are needed, as neither wait sees the other's signal.
    run->cond.notify_all();
    // An eventfd takes writes of 8 bytes, hence the u64.
    u64 one = 1;
    if (write(run->cancelFd, &one, sizeof(one)) != (ssize_t)sizeof(one))
        LogMsg(LOG_TYPE_ERROR, "Diag: the cancel signal failed [%d]", errno);
}

void DiagRunEnd(HDiagRun run) {
    // Joined first, because the runner uses the run and its descriptor until it returns. This must
    // not be called from the notify callback, which runs on the very thread being joined. The
    // handle is invalid afterwards.
    ExeThreadJoin(run->thread);
    close(run->cancelFd);
    delete run;
}

void DiagSetCommandForTest(const char *const *argv) {
    // The strings are copied, so the caller's vector need not last. The runner reads this list
    // without a lock, so set it only while no run is going.
    s_testCommand.clear();
    for (; argv && *argv; ++argv)
        s_testCommand.push_back(*argv);
}
