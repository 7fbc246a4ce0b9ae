// Client start-up is not built yet: start only says so, and a quit request ends the run.
#include "Client/Main/Program.h"

#include <stdio.h>

#include "Base/Os/Exe.h"

void ProgramStart() {
    fprintf(stderr, "Vy: client start-up is not built yet; waiting for SIGINT or SIGTERM\n");
}

void ProgramShutdown() {}

void ProgramRequestQuit() {
    ExeSignalShutdown();
}
