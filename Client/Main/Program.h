// Client start-up and shutdown, called by the program's entry around ExeRun.
#pragma once

void ProgramStart();
void ProgramShutdown();

// Called on the signal thread when the player asks the program to stop (SIGINT, SIGTERM): ends
// the event contexts, after which ExeRun returns.
void ProgramRequestQuit();
