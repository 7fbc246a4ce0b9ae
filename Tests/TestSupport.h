// Helpers shared by the tests.
#pragma once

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

// Writes a whole file, replacing it.
void TestWriteFile(const std::string &path, const std::string &contents);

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
