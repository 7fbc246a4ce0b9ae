// Helpers shared by the tests.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

// A fresh empty folder under the test's temporary directory, removed by the destructor.
class CTestDir {
public:
    CTestDir();
    ~CTestDir();
    const std::string &Path() const { return m_path; }
    std::string File(const char *name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Path of a committed fixture under Tests/Data.
std::string TestDataPath(const char *relative);

// Whole contents of a file ("" when missing).
std::string TestReadFile(const std::string &path);

// Runs a Python script on the system interpreter with the path of a fresh file as its argument
// and returns what it wrote there ("" when it could not run).
std::string TestPythonOutput(const char *script);

// A reference tool's records: runs /usr/bin/python3 on the tool (a path below the source tree)
// with a job file in dir of one line a record, "PATH INPUT"; the files it wrote, in order ("" for
// one it did not write). Expects the tool to exit 0.
std::vector<std::string> TestToolRecords(const CTestDir &dir, const char *tool, const std::vector<std::string> &inputs);

// Writes a whole file, replacing it.
void TestWriteFile(const std::string &path, const std::string &contents);

// A named pipe at path (replacing what was there), for output a started process writes to a
// file: reading it waits for the writer instead of polling the file.
bool TestMakeFifo(const std::string &path);
// All that writers put in the pipe at path until the first one closed it ("" when none came
// within the bound, which only guards against a hang).
std::string TestReadFifo(const std::string &path, int seconds = 20);

// Waits until the file at path holds text, woken by each write to its folder; false when the
// bound, only a hang guard, passed first.
bool TestWaitForFileText(const std::string &path, const std::string &text, int seconds = 120);

// UTF-8 to UTF-16, for paths handed to the program.
std::u16string TestU16(const std::string &utf8);

// Collects the log messages written while it lives (in UTF-8).
class CTestLog {
public:
    CTestLog();
    ~CTestLog();
    // The messages logged since the last call.
    std::vector<std::string> Take();

private:
    struct LogReader *m_queue;
};

// A count that other threads raise and a test waits on, in place of pausing: as a gate, the
// waiter passes once it reaches 1. The bound only guards against a hang: WaitFor returns false
// when it passed first.
class CTestCounter {
public:
    void Add(int n = 1) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_value += n;
        m_cond.notify_all();
    }
    int Get() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_value;
    }
    bool WaitFor(int atLeast, int seconds = 20) {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_cond.wait_for(lock, std::chrono::seconds(seconds), [&] { return m_value >= atLeast; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cond;
    int m_value = 0;
};
