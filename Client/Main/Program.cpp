// Client start-up proper is not built yet: start creates the interactive event context, which
// steps at 60 frames per second until a quit request (SIGINT, SIGTERM) ends it.
#include "Client/Main/Program.h"

#include <stdio.h>

#include "Base/Os/Err.h"
#include "Base/Os/Input/OsInput.h"
#include "Base/Rtl/Log.h"
#include "Base/Services/Space.h"
#include "Engine/Event/EvtApi.h"

static void OnStart(const EventHdr *, const void *) {
    EventSetMaxFrameRate(60);
    LogMsg(LOG_TYPE_DEBUG, "Interactive context started");
}

void ProgramStart() {
    // As client start will once it localises the report's texts.
    ExeSetWatchFlags(1, 0);
    // A second start finds this one's window through the instance socket.
    OsInputInstanceRegister();
    fprintf(stderr, "Vy: client start-up is not built yet; the event loop runs until SIGINT or SIGTERM\n");
    EventContextCreate(OnStart, 0, nullptr, nullptr);
}

void ProgramShutdown() {
    // Last: every scratch buffer must be back by now.
    SpaceShutdown();
}

void ProgramRequestQuit() {
    EventRequestQuit();
}
