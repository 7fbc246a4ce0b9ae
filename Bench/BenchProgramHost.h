// The frame system's benchmark host with every module of the program registered on its context
// (screens reach the text grammar, the preferences and the clients' slots), made on first use.
#pragma once

#include "Bench/FrameBenchHost.h"
#include "Client/Main/ProgramModules.h"

inline FrameBenchHost &BenchProgramHost() {
    static const bool registered = (ProgramRegisterModules(), true);
    (void)registered;
    static FrameBenchHost host;
    return host;
}
