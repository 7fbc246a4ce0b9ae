/*
 * Gives the tests scratch folders, whole-file reads and writes, Python child processes, pipes, log
 * capture and environment changes. The helpers build on one another: the Python runners hand the
 * child paths inside a CTestDir, wait for it to exit and then read its files back through
 * TestReadFile. CTestDir, CTestLog and CTestEnv tie their effect to an object's lifetime, so
 * cleanup happens when the object goes out of scope. Waiting is done with poll on a pipe or an
 * inotify descriptor, under a time bound.
 */
#include "Tests/TestSupport.h"
#include "Tests/TestEnv.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "Base/Os/OsStr.h"
#include "Base/Rtl/Log.h"

extern char **environ;

CTestDir::CTestDir() {
    const char *tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vytest-XXXXXX";
    // mkdtemp overwrites the six X characters in place, so it needs the string's own writable
    // buffer.
    char *made = mkdtemp(pattern.data());
    // An empty path records that no folder was made, and the destructor then removes nothing.
    m_path = made ? made : "";
}

CTestDir::~CTestDir() {
    std::error_code ec;
    if (!m_path.empty())
        std::filesystem::remove_all(m_path, ec);
}

std::string TestDataPath(const char *relative) {
    const char *root = getenv("VY_TEST_DATA");
    return std::string(root ? root : "Tests/Data") + "/" + relative;
}

std::string TestReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string TestPythonOutput(const char *script) {
    CTestDir dir;
    std::string out = dir.File("python.out");
    // With -c, Python puts the argument after the script text in sys.argv[1], which is where the
    // script finds its output path.
    const char *argv[] = {"/usr/bin/python3", "-c", script, out.c_str(), nullptr};
    pid_t pid;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, (char *const *)argv, environ) != 0)
        return "";
    int status;
    waitpid(pid, &status, 0);
    return TestReadFile(out);
}

std::vector<std::string> TestToolRecords(const CTestDir &dir, const char *tool, const std::vector<std::string> &inputs) {
    std::string job;
    for (size_t i = 0; i < inputs.size(); ++i)
        job += dir.File(("record" + std::to_string(i)).c_str()) + " " + inputs[i] + "\n";
    const std::string script = std::string(VY_SOURCE_DIR) + "/" + tool, jobPath = dir.File("job");
    TestWriteFile(jobPath, job);
    const char *argv[] = {"/usr/bin/python3", script.c_str(), jobPath.c_str(), nullptr};
    pid_t pid;
    EXPECT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, (char *const *)argv, environ), 0);
    int status = -1;
    waitpid(pid, &status, 0);
    // This is the raw wait status, which is 0 only for a normal exit with code 0. The starting -1
    // makes the check fail if waitpid fills in nothing.
    EXPECT_EQ(status, 0) << tool;
    std::vector<std::string> out;
    for (size_t i = 0; i < inputs.size(); ++i)
        out.push_back(TestReadFile(dir.File(("record" + std::to_string(i)).c_str())));
    return out;
}

void TestWriteFile(const std::string &path, const std::string &contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
}

bool TestMakeFifo(const std::string &path) {
    // mkfifo refuses a path that already exists. The unlink result is ignored because having
    // nothing to remove is fine.
    unlink(path.c_str());
    return mkfifo(path.c_str(), 0600) == 0;
}

std::string TestReadFifo(const std::string &path, int seconds) {
    // Non-blocking, so that the open does not wait for a writer; the kernel reports the end only
    // once a writer has come and gone.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return "";
    std::string text;
    pollfd p = {fd, POLLIN, 0};
    // The timeout starts again on each round, so it bounds each silence and not the whole read.
    while (poll(&p, 1, seconds * 1000) > 0) {
        char buf[4096];
        ssize_t n = read(fd, buf, sizeof(buf));
        if (n > 0)
            text.append(buf, (size_t)n);
        else if (n == 0 || errno != EAGAIN)
            break;
    }
    close(fd);
    return text;
}

bool TestWaitForFileText(const std::string &path, const std::string &text, int seconds) {
    // The folder is watched before each look, so that a write after the look is never missed;
    // its events also cover the file's creation.
    int fd = inotify_init1(IN_CLOEXEC);
    if (fd < 0)
        return false;
    size_t slash = path.rfind('/');
    // The slash stays in the folder name, so that "/x" watches "/" and not an empty path.
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    bool found = false;
    if (inotify_add_watch(fd, folder.c_str(), IN_MODIFY | IN_CREATE) >= 0) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        pollfd p = {fd, POLLIN, 0};
        char events[4096];
        for (;;) {
            found = TestReadFile(path).find(text) != std::string::npos;
            // The time left is worked out afresh on each round, so unrelated events in the folder
            // cannot extend the deadline.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (found || left.count() <= 0 || poll(&p, 1, (int)left.count()) <= 0 || read(fd, events, sizeof(events)) <= 0)
                break;
        }
    }
    close(fd);
    return found;
}

std::u16string TestU16(const std::string &utf8) {
    // UTF-16 needs at most one unit for each UTF-8 byte, so the byte count plus a terminator is
    // enough room.
    std::u16string out(utf8.size() + 1, 0);
    OsStrFromUtf8Strict(out.data(), utf8.c_str(), out.size());
    out.resize(OsStrLen16(out.data()));
    return out;
}

CTestLog::CTestLog() : m_queue(LogQueueCreate(0)) {}

CTestLog::~CTestLog() {
    LogQueueDestroy(m_queue);
}

std::vector<std::string> CTestLog::Take() {
    std::vector<std::string> messages;
    unsigned severity;
    while (const char16_t *text = LogQueueRead(m_queue, &severity)) {
        // A single unit takes at most three UTF-8 bytes and a surrogate pair takes four for its
        // two units, so three a unit plus the terminator suffices.
        std::string utf8(OsStrLen16(text) * 3 + 1, 0);
        OsStrToAnsi(utf8.data(), text, (int)utf8.size());
        utf8.resize(strlen(utf8.c_str()));
        messages.push_back(utf8);
    }
    return messages;
}

CTestEnv::CTestEnv(const char *name, const char *value) : m_name(name) {
    const char *before = getenv(name);
    // Kept apart from the text so that a variable that was set but empty is restored as empty and
    // not removed.
    m_was = before != nullptr;
    // The value is copied now because the setenv or unsetenv below may invalidate the pointer from
    // getenv.
    if (before)
        m_before = before;
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

CTestEnv::~CTestEnv() {
    if (m_was)
        setenv(m_name.c_str(), m_before.c_str(), 1);
    else
        unsetenv(m_name.c_str());
}
