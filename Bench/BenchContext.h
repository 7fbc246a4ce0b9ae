// The program's modules on an interactive context of the benchmark's own, for benchmarks that
// call module code directly.
#pragma once

#include "Base/Rtl/Prop.h"
#include "Client/Main/ProgramModules.h"

struct BenchProgramContext {
    PropContext *context;
    BenchProgramContext() {
        ProgramRegisterModules();
        context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(context);
    }
    ~BenchProgramContext() {
        PropContextSet(nullptr);
        PropContextDestroy(context);
    }
    BenchProgramContext(const BenchProgramContext &) = delete;
    BenchProgramContext &operator=(const BenchProgramContext &) = delete;
};
