// The real program in scratch folders: the exit-only mode, a run ended by SIGINT with its start
// and quit orders, a second instance while the first runs, and a quit during the update step.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Tests/TestSupport.h"

extern char **environ;

namespace {

// Every file under dir, as paths relative to it.
void ListFiles(const std::string &dir, const std::string &prefix, std::vector<std::string> *out) {
    DIR *d = opendir(dir.c_str());
    if (!d)
        return;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st;
        std::string path = dir + "/" + name;
        if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            ListFiles(path, prefix + name + "/", out);
        else
            out->push_back(prefix + name);
    }
    closedir(d);
}

class VyRun : public ::testing::Test {
protected:
    void SetUp() override {
        m_program = VY_PROGRAM_PATH;
        ASSERT_EQ(access(m_program.c_str(), X_OK), 0) << m_program;
        for (const char *sub : {"data", "config", "runtime", "home", "logs"})
            mkdir(m_dir.File(sub).c_str(), 0700);
    }
    void TearDown() override {
        if (m_peerIn >= 0)
            close(m_peerIn);  // the peer ends when its input closes
        if (m_peer > 0)
            Wait(m_peer);
    }
    // The build's program is the installed copy, as an install records it.
    void RecordInstallation() {
        mkdir(m_dir.File("config/Marrowin").c_str(), 0700);
        TestWriteFile(m_dir.File("config/Marrowin/user.reg"),
                      "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Marrowin\\Veyrmont]\n"
                      "\"Path\"=\"" + m_program + "\"\n");
    }
    // The demo content's file listener (Tests/Tools/demo_peer.py); later starts fetch from it.
    void StartFilePeer() {
        int in[2], out[2];
        ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        std::string script = TestDataPath("../Tools/demo_peer.py"), folder = m_dir.File("peer");
        mkdir(folder.c_str(), 0700);
        const char *argv[] = {"/usr/bin/python3", script.c_str(), folder.c_str(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        int rc = posix_spawn(&m_peer, argv[0], &actions, nullptr, (char **)argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        m_peerIn = in[1];
        ASSERT_EQ(rc, 0);
        std::string text;
        char buf[256];
        ssize_t got;
        while (std::count(text.begin(), text.end(), '\n') < 2 && (got = read(out[0], buf, sizeof(buf))) > 0)
            text.append(buf, (size_t)got);
        close(out[0]);
        for (size_t start = 0, nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
            m_fileEnv.push_back(text.substr(start, nl - start));
        ASSERT_EQ(m_fileEnv.size(), 2u) << text;
    }
    // Starts Vy with its own folders and stderr in a file; returns its pid.
    // wrapper: a program (with its options) that starts Vy, such as a tracer.
    // display FALSE: SDL finds no video driver.
    pid_t Start(const std::vector<std::string> &options, const std::string &errFile,
                const std::vector<std::string> &wrapper = {}, bool display = true) {
        std::vector<std::string> args = wrapper;
        args.push_back(m_program);
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env = {
            "XDG_DATA_HOME=" + m_dir.File("data"),      "XDG_CONFIG_HOME=" + m_dir.File("config"),
            "XDG_RUNTIME_DIR=" + m_dir.File("runtime"), "HOME=" + m_dir.File("home"),
            "VY_LOG_DIR=" + m_dir.File("logs"),
            display ? "SDL_VIDEODRIVER=dummy" : "SDL_VIDEODRIVER=none-such",
            "SDL_AUDIODRIVER=dummy",
            // The diagnostics stay on loopback.
            "VY_DIAG_HOSTS=127.0.0.1", "VY_DIAG_ROUTE_HOST=127.0.0.1", "VY_DIAG_ECHO_HOST=",
        };
        // Without the peer no file server is looked up.
        if (m_fileEnv.empty())
            env.push_back("VY_FILE_SERVERS=");
        env.insert(env.end(), m_fileEnv.begin(), m_fileEnv.end());
        for (char **e = environ; *e; ++e) {
            std::string entry = *e;
            if (entry.rfind("ASAN_OPTIONS=", 0) == 0 || entry.rfind("UBSAN_OPTIONS=", 0) == 0 ||
                entry.rfind("LSAN_OPTIONS=", 0) == 0 || entry.rfind("PATH=", 0) == 0)
                env.push_back(entry);
        }
        if (!wrapper.empty()) {
            // The leak checker cannot run under a tracer.
            bool found = false;
            for (std::string &e : env)
                if (e.rfind("ASAN_OPTIONS=", 0) == 0) {
                    e += ":detect_leaks=0";
                    found = true;
                }
            if (!found)
                env.push_back("ASAN_OPTIONS=detect_leaks=0");
        }
        std::vector<char *> envp;
        for (std::string &e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = -1;
        int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(rc, 0);
        return rc == 0 ? pid : -1;
    }
    static int Wait(pid_t pid) {
        int status = -1;
        if (waitpid(pid, &status, 0) != pid)
            return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // Wait with a generous bound (no timing judged): a program that does not end is killed and
    // gives -1.
    static int WaitBounded(pid_t pid) {
        // The process's descriptor becomes readable when it ends.
        int fd = (int)syscall(SYS_pidfd_open, pid, 0);
        if (fd >= 0) {
            pollfd p = {fd, POLLIN, 0};
            int ready = poll(&p, 1, 120000);
            close(fd);
            if (ready == 1)
                return Wait(pid);
        }
        kill(pid, SIGKILL);
        Wait(pid);
        return -1;
    }
    // Waits (a generous bound, no timing judged) until the file holds text.
    static bool WaitForText(const std::string &file, const char *text) {
        return TestWaitForFileText(file, text);
    }
    // The position of each text in order; fails when one is missing or out of order.
    static void ExpectInOrder(const std::string &log, const std::vector<std::string> &texts) {
        size_t at = 0;
        for (const std::string &text : texts) {
            size_t found = log.find(text, at);
            ASSERT_NE(found, std::string::npos) << "missing or out of order: " << text << "\n" << log;
            at = found + text.size();
        }
    }

    CTestDir m_dir;
    std::string m_program;
    pid_t m_peer = -1;
    int m_peerIn = -1;
    std::vector<std::string> m_fileEnv;
};

}  // namespace

TEST_F(VyRun, ModesThatEndAtOnceExitWithZero) {
    // "-exit" creates nothing at all.
    CTestDir outside;
    std::string err = outside.File("stderr.txt");
    pid_t pid = Start({"-exit"}, err);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(Wait(pid), 0);
    std::vector<std::string> files;
    ListFiles(m_dir.Path(), "", &files);
    EXPECT_TRUE(files.empty()) << files.front();
    std::string log = TestReadFile(err);
    EXPECT_NE(log.find("Parameters read"), std::string::npos) << log;
    EXPECT_EQ(log.find("Archive"), std::string::npos) << log;

    // "-diag" runs the diagnostics with their log in the user data folder and opens no archive;
    // without a display the progress and the log's path go to stderr. Under strace, the only
    // programs started are the diagnostics' own.
    std::string trace = outside.File("trace.txt");
    bool traced = access("/usr/bin/strace", X_OK) == 0;
    if (traced)
        pid = Start({"-diag"}, err, {"/usr/bin/strace", "-f", "-qq", "-e", "trace=execve", "-o", trace}, false);
    else
        pid = Start({"-diag"}, err, {}, false);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(Wait(pid), 0);
    log = TestReadFile(err);
    std::string diagLog = m_dir.File("data") + "/Veyrmont/NetworkDiag.log";
    ExpectInOrder(log, {"Gathering adapter settings: Testing...", "Running graphics diagnostic: Complete",
                        "Network diagnostics complete", "Network diagnostics log: " + diagLog});
    EXPECT_NE(TestReadFile(diagLog).find("Test complete\r\n<EOF>\r\n"), std::string::npos);
    EXPECT_EQ(log.find("Archive"), std::string::npos) << log;
    if (traced) {
        std::string calls = TestReadFile(trace);
        size_t at = 0, programs = 0;
        while ((at = calls.find("execve(\"", at)) != std::string::npos) {
            at += 8;
            std::string path = calls.substr(at, calls.find('"', at) - at);
            std::string base = path.substr(path.rfind('/') + 1);
            EXPECT_TRUE(path == m_program || base == "ip" || base == "ss" || base == "tracepath" ||
                        base == "traceroute")
                << path;
            ++programs;
        }
        EXPECT_GE(programs, 4u) << calls;
    } else {
        fprintf(stderr, "strace is not installed: the started programs are not checked\n");
    }
    std::string archive = m_dir.File("data") + "/Veyrmont/Vy.dat";
    EXPECT_NE(access(archive.c_str(), F_OK), 0);

    // An archive that cannot be opened is reported with its path; nothing starts.
    ASSERT_EQ(mkdir(archive.c_str(), 0700), 0);
    pid = Start({}, err);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(Wait(pid), 0);
    log = TestReadFile(err);
    EXPECT_NE(log.find("The archive file \"" + archive + "\" could not be opened"), std::string::npos) << log;
    EXPECT_EQ(log.find("Preferences loaded"), std::string::npos) << log;
}

TEST_F(VyRun, SigintEndsARunInOrderAndASecondInstanceEndsAtOnce) {
    RecordInstallation();
    StartFilePeer();
    std::string err = m_dir.File("first.txt");
    pid_t first = Start({"-password", "hunter22"}, err);
    ASSERT_GT(first, 0);
    bool framed = WaitForText(err, "First frame");
    EXPECT_TRUE(framed) << TestReadFile(err);

    if (framed) {
        // The second start finds the first and ends without touching the archive.
        std::string err2 = m_dir.File("second.txt");
        pid_t second = Start({}, err2);
        ASSERT_GT(second, 0);
        EXPECT_EQ(Wait(second), 0);
        std::string log2 = TestReadFile(err2);
        EXPECT_NE(log2.find("Another instance is running"), std::string::npos) << log2;
        EXPECT_EQ(log2.find("Archive"), std::string::npos) << log2;
    }

    kill(first, SIGINT);
    EXPECT_EQ(Wait(first), 0);
    std::string log = TestReadFile(err);
    ExpectInOrder(log, {"Parameters read", "Archive ", " created", "Preferences loaded", "Client context started",
                        "self-update off", "UiStartup()",
                        "SndInitialize(0)", "Update splash closed", "Client started", "First frame",
                        "Frame rate cap 60", "Quit requested", "Client quits", "UiShutdown()", "SndShutdown()",
                        "Program shutdown", " committed and closed"});
    EXPECT_EQ(log.find("hunter22"), std::string::npos);
    // The headless display does not wait for its blank: the loop is never left uncapped.
    EXPECT_EQ(log.find("Frame rate cap 0\n"), std::string::npos) << log;

    std::string archive = m_dir.File("data") + "/Veyrmont/Vy.dat";
    struct stat st;
    ASSERT_EQ(stat(archive.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// SIGTERM while the update step waits for a file server that never answers (nothing listens on
// its port): the step ends and the ordered quit runs.
TEST_F(VyRun, SigtermDuringTheUpdateStepEndsInOrder) {
    RecordInstallation();
    int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    ASSERT_EQ(bind(probe, (sockaddr *)&addr, sizeof(addr)), 0);
    ASSERT_EQ(getsockname(probe, (sockaddr *)&addr, &len), 0);
    close(probe);  // the port is closed again: connects to it are refused
    std::string port = std::to_string(ntohs(addr.sin_port));
    m_fileEnv = {"VY_FILE_SERVERS=127.0.0.1", "VY_FILE_PORTS=" + port + "," + port};
    std::string err = m_dir.File("run.txt");
    pid_t pid = Start({}, err);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(WaitForText(err, "Client context started")) << TestReadFile(err);
    kill(pid, SIGTERM);
    EXPECT_EQ(WaitBounded(pid), 0);
    ExpectInOrder(TestReadFile(err), {"Client context started", "Quit requested", "Update step ends: quit requested",
                                      "Client quits", "Program shutdown", " committed and closed"});
}
