// Property contexts for tests: the program's module registrations, and a context of the test's
// own made current on its thread.
#pragma once

#include <gtest/gtest.h>

#include "Base/Rtl/Prop.h"
#include "Client/Main/ProgramModules.h"

// A context current on the calling thread for the object's lifetime.
class CTestPropContext {
public:
    explicit CTestPropContext(unsigned flags = PROP_CONTEXT_INTERACTIVE)
        : m_previous(PropContextGet()), m_context(PropContextCreate(flags)) {
        PropContextSet(m_context);
    }
    ~CTestPropContext() {
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
    }
    CTestPropContext(const CTestPropContext &) = delete;
    CTestPropContext &operator=(const CTestPropContext &) = delete;
    PropContext *Get() const { return m_context; }

private:
    PropContext *m_previous;
    PropContext *m_context;
};

// Tests run on a fresh interactive context with every module registered. A test may empty the
// registration tables to register modules of its own; they are restored afterwards.
class PropContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        ProgramRegisterModules();
        m_context = new CTestPropContext();
    }
    void TearDown() override {
        // The program's own callbacks made the fixture's context, so they tear it down.
        PropResetRegistrationForTest();
        ProgramRegisterModules();
        delete m_context;
        m_context = nullptr;
    }
    void ResetRegistration() { PropResetRegistrationForTest(); }
    PropContext *Context() const { return m_context->Get(); }

private:
    CTestPropContext *m_context = nullptr;
};
