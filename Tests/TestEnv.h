// An environment variable set for a test's life.
#pragma once

#include <string>

// Sets an environment variable (NULL unsets it) while it lives; the value before comes back.
class CTestEnv {
public:
    CTestEnv(const char *name, const char *value);
    ~CTestEnv();
    CTestEnv(const CTestEnv &) = delete;
    CTestEnv &operator=(const CTestEnv &) = delete;

private:
    std::string m_name, m_before;
    bool m_was;
};
