// vyagents: the agent simulation against a game server, without graphics.
//   vyagents [--world x0,y0,x1,y1] [--trace FILE] [--frames N] [--frame-ms MS] CLIENT-ARGS...
// CLIENT-ARGS are the program's own (-authsrv, -portal, @file with -email and -password): it signs
// in as the program's start-up does, plays the first character and connects to the game server it
// is given. Definitions 1-5 are registered with a factory whose notifications go to the trace,
// one JSON line each. Once the game connection is ready it runs N frames (default 100) paced at MS
// ms of real time (default 16), each calling AgentUpdate with the frame's elapsed ms.
// Logs to stderr. Exit 0 when the frames are done while connected, 3 when the connection was
// lost, 1 when the game server was not reached, 2 on bad usage.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "Base/Event/EvtApi.h"
#include "Base/Os/Exe.h"
#include "Base/Rtl/Log.h"
#include "Client/Main/ProgramModules.h"
#include "Engine/Agent/AgentInt.h"
#include "Tools/Common/SignIn.h"

// SDL keeps a small per-thread record (its error text) for threads it did not make.
extern "C" const char *__lsan_default_suppressions() {
    return "leak:libSDL2-2.0.so\n";
}

namespace {

struct Run {
    float world[4] = {0, 0, 20000, 20000};
    FILE *trace = nullptr;
    u32 frames = 100;
    u32 frameMs = 16;
    bool running = false;
    bool done = false;
    u32 framesRun = 0;
    u32 lastFrame = 0;
    int result = SIGN_IN_NOT_REACHED;
};
Run s_run;

void Note(const AgentNotifyRecord *r) {
    if (!s_run.trace)
        return;
    const AgentContext *context = AgentGetContext();
    fprintf(s_run.trace,
            "{\"client\":%u,\"sync\":%u,\"code\":%u,\"agent\":%u,\"other\":%u,\"value\":%u}\n",
            context->world[WORLD_CLIENT].timerQueue.GetTime(),
            context->world[WORLD_SYNC].timerQueue.GetTime(), r->code, r->agent, r->otherAgent,
            r->value);
    fflush(s_run.trace);
}

void Factory(AgentId, u32, u32, AgentNotifyFunc *notify, void **, float *, u32 *) {
    *notify = Note;
}

void Finish(int result, const char *why) {
    if (s_run.done)
        return;
    s_run.done = true;
    s_run.running = false;
    s_run.result = result;
    if (why)
        LogMsg(result ? LOG_TYPE_ERROR : LOG_TYPE_DEBUG, "%s", why);
    EventQuitContext();
}

void Connected() {
    s_run.running = true;
    s_run.lastFrame = ExeTimeGetMs();
    if (!s_run.frames)
        Finish(SIGN_IN_OK, "No frames to run");
}

const SignInProcs s_signIn = {Connected, Finish};

void OnFrame(const EventHdr *, const void *) {
    SignInOnFrame();
    u32 now = ExeTimeGetMs();
    if (!s_run.running || now - s_run.lastFrame < s_run.frameMs)
        return;
    AgentUpdate((int)(now - s_run.lastFrame));
    s_run.lastFrame = now;
    if (++s_run.framesRun < s_run.frames)
        return;
    if (SignInIsConnected())
        Finish(SIGN_IN_OK, "Frames done");
    else
        Finish(SIGN_IN_LOST, "The game connection was lost");
}

void OnQuit(const EventHdr *, const void *) {
    AgentClearAll(1);
    SignInShutdown();
}

void OnFirstEvent(const EventHdr *, const void *) {
    EventRegisterHandler(EVENT_QUIT, OnQuit, 0);
    EventRegisterHandler(EVENT_MESSAGE, SignInOnMessage, 0);
    EventRegisterHandler(EVENT_FRAME_BEGIN, OnFrame, 0);
    // Frames are counted at the run's own pace; the loop only needs to be finer.
    EventSetMaxFrameRate(500);
    AgentSetWorldRect(s_run.world);
    for (u32 def = 1; def <= 5; ++def)
        AgentRegisterDef(def, Factory);
    SignInBegin(&s_signIn);
}

void Start() {
    SignInSetServer();
    EventContextCreate(OnFirstEvent, 0, nullptr, nullptr);
}

void Shutdown() {
    if (s_run.trace)
        fclose(s_run.trace);
    s_run.trace = nullptr;
}

bool ParseWorld(const char *text, float out[4]) {
    float v[4];
    char tail;
    if (sscanf(text, "%f,%f,%f,%f%c", &v[0], &v[1], &v[2], &v[3], &tail) != 4)
        return false;
    // The grown rectangle must fit the cell map's signed-byte cell indices.
    for (float f : v)
        if (!(f >= -200000 && f <= 200000))
            return false;
    if (!(v[0] < v[2] && v[1] < v[3]))
        return false;
    memcpy(out, v, sizeof(v));
    return true;
}

int Usage() {
    fprintf(stderr, "usage: vyagents [--world x0,y0,x1,y1] [--trace FILE] [--frames N] [--frame-ms MS] "
                    "-authsrv HOST:PORT -portal HOST:PORT @FILE\n");
    return SIGN_IN_USAGE;
}

}  // namespace

int main(int argc, char **argv) {
    SignInLogToStderr("vyagents");
    ProgramRegisterModules();
    std::vector<char *> client = {argv[0]};
    const char *tracePath = nullptr;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool value = i + 1 < argc;
        if (arg == "--world" && value) {
            if (!ParseWorld(argv[++i], s_run.world))
                return Usage();
        } else if (arg == "--trace" && value) {
            tracePath = argv[++i];
        } else if (arg == "--frames" && value) {
            if (!SignInParseU32(argv[++i], 10000000, &s_run.frames))
                return Usage();
        } else if (arg == "--frame-ms" && value) {
            if (!SignInParseU32(argv[++i], 10000, &s_run.frameMs) || !s_run.frameMs)
                return Usage();
        } else if (arg.rfind("--", 0) == 0) {
            return Usage();
        } else {
            client.push_back(argv[i]);
        }
    }
    if (tracePath && !(s_run.trace = fopen(tracePath, "w"))) {
        fprintf(stderr, "vyagents: cannot write %s\n", tracePath);
        return 1;
    }
    if (!SignInRunProgram("vyagents", (int)client.size(), client.data(), Start, Shutdown))
        return 1;
    return s_run.result;
}
