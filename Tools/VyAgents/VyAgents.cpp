// vyagents: the agent simulation against a game server, without graphics.
//   vyagents [--world x0,y0,x1,y1] [--trace FILE] [--frames N] [--frame-ms MS] CLIENT-ARGS...
// CLIENT-ARGS are the program's own (-authsrv, -portal, @file with -email and -password): it signs
// in as the program's start-up does, plays the first character and connects to the game server it
// is given. Definitions 1-5 are registered with a factory whose notifications go to the trace,
// one JSON line each. Once the game connection is ready it runs N frames (default 100) paced at MS
// ms of real time (default 16), each calling AgentUpdate with the frame's elapsed ms.
// Logs to stderr. Exit 0 when the frames are done while connected, 3 when the connection was
// lost, 1 when the game server was not reached, 2 on bad usage.
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "Base/Os/Exe.h"
#include "Base/Os/OsStr.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Client/Main/ProgramModules.h"
#include "Client/Net/Cli/VcAuth.h"
#include "Client/Net/Cli/VcGame.h"
#include "Client/Net/Cli/VcNet.h"
#include "Client/Net/Cli/VcPortal.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/Param/Param.h"
#include "Engine/Agent/AgentInt.h"
#include "Engine/Event/EvtApi.h"

// SDL keeps a small per-thread record (its error text) for threads it did not make.
extern "C" const char *__lsan_default_suppressions() {
    return "leak:libSDL2-2.0.so\n";
}

namespace {

constexpr u32 kReachLimitMs = 60000;
constexpr u32 kDefaultPort = 6112;

enum Stage { SIGN_IN, PLAY, CONNECT, RUNNING, DONE };

struct Run {
    float world[4] = {0, 0, 20000, 20000};
    FILE *trace = nullptr;
    u32 frames = 100;
    u32 frameMs = 16;
    Stage stage = SIGN_IN;
    u32 framesRun = 0;
    u32 start = 0;
    u32 lastFrame = 0;
    int result = 1;
};
Run s_run;

void LogToStderr(unsigned severity, const char16_t *text) {
    static const char *const s_types[] = {"Debug", "Perf", "Error", "Fatal"};
    char utf8[LOG_MAX_CHARS * 3];
    OsStrToAnsi(utf8, text, (int)sizeof(utf8));
    fprintf(stderr, "vyagents: %s: %s\n", severity < 4 ? s_types[severity] : "Log", utf8);
}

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
    if (s_run.stage == DONE)
        return;
    s_run.stage = DONE;
    s_run.result = result;
    if (why)
        LogMsg(result ? LOG_TYPE_ERROR : LOG_TYPE_DEBUG, "%s", why);
    EventQuitContext();
}

void OnMessage(const EventHdr *, const void *payload) {
    EventMessage msg;
    const u8 *data = (const u8 *)EventReadMessage(payload, &msg);
    // Only the network layer's client messages.
    if (msg.proc || msg.bytes < 4)
        return;
    u32 error;
    memcpy(&error, data, 4);
    if (msg.msgId == VC_MSG_SIGN_IN && s_run.stage == SIGN_IN) {
        if (error)
            return Finish(1, "Sign-in failed");
        CharSummary first;
        if (!VcGetCharacter(0, &first))
            return Finish(1, "The account has no character");
        s_run.stage = PLAY;
        VcPlayCharacter(first.name);
    } else if (msg.msgId == VC_MSG_PLAY_CHARACTER && s_run.stage == PLAY) {
        if (error || msg.bytes != VC_PLAY_RESULT_BYTES)
            return Finish(1, "The character was not played");
        ExeAddr addr;
        u32 ticket;
        memcpy(&addr, data + 60, sizeof(addr));
        memcpy(&ticket, data + 84, 4);
        s_run.stage = CONNECT;
        VcConnectGameServer(ticket, 0, &addr, 0, 0, 0);
    } else if (msg.msgId == VC_MSG_GAME_CONNECTED && s_run.stage == CONNECT) {
        if (error)
            return Finish(1, "The game server refused the connection");
        LogMsg(LOG_TYPE_DEBUG, "Game server entered");
        s_run.stage = RUNNING;
        s_run.lastFrame = ExeTimeGetMs();
        if (!s_run.frames)
            Finish(0, "No frames to run");
    } else if (msg.msgId == VC_MSG_GAME_LOST && s_run.stage == RUNNING) {
        Finish(3, "The game connection was lost");
    }
}

void OnFrame(const EventHdr *, const void *) {
    VcFlushMessages(16);
    u32 now = ExeTimeGetMs();
    if (s_run.stage < RUNNING) {
        if (now - s_run.start >= kReachLimitMs)
            Finish(1, "The game server was not reached in time");
        return;
    }
    if (s_run.stage != RUNNING || now - s_run.lastFrame < s_run.frameMs)
        return;
    AgentUpdate((int)(now - s_run.lastFrame));
    s_run.lastFrame = now;
    if (++s_run.framesRun < s_run.frames)
        return;
    if (VcGetGameConn())
        Finish(0, "Frames done");
    else
        Finish(3, "The game connection was lost");
}

void OnQuit(const EventHdr *, const void *) {
    AgentClearAll(1);
    VcShutdown();
}

void OnFirstEvent(const EventHdr *, const void *) {
    EventRegisterHandler(EVENT_QUIT, OnQuit, 0);
    EventRegisterHandler(EVENT_MESSAGE, OnMessage, 0);
    EventRegisterHandler(EVENT_FRAME_BEGIN, OnFrame, 0);
    // Frames are counted at the run's own pace; the loop only needs to be finer.
    EventSetMaxFrameRate(500);
    AgentSetWorldRect(s_run.world);
    for (u32 def = 1; def <= 5; ++def)
        AgentRegisterDef(def, Factory);
    s_run.start = ExeTimeGetMs();
    if (!VcInitialize(kDefaultPort))
        return Finish(1, "The network layer did not start");
    char16_t email[64], password[64];
    StrCopy(email, ParamGetString(PARAM_EMAIL), arrsize(email));
    StrCopy(password, ParamGetString(PARAM_PASSWORD), arrsize(password));
    ParamWipeString(PARAM_PASSWORD);
    if (!email[0] || !password[0]) {
        explicit_bzero(password, sizeof(password));
        return Finish(1, "No -email and -password");
    }
    VcLogin(email, password, nullptr);
    explicit_bzero(password, sizeof(password));
}

void Start() {
    ParamParseCommandLine();
    if (const char16_t *authSrv = ParamGetString(PARAM_AUTHSRV); authSrv[0])
        VcSetAuthServer(authSrv);
    EventContextCreate(OnFirstEvent, 0, nullptr, nullptr);
}

void Shutdown() {
    if (s_run.trace)
        fclose(s_run.trace);
    s_run.trace = nullptr;
}

void *SignalThread(void *arg) {
    for (;;) {
        int sig = 0;
        if (sigwait((sigset_t *)arg, &sig) == 0)
            EventRequestQuit();
    }
    return nullptr;
}

bool ParseU32(const char *text, u32 limit, u32 *out) {
    char *end = nullptr;
    unsigned long value = strtoul(text, &end, 10);
    if (!*text || *end || text[0] == '-' || value > limit)
        return false;
    *out = (u32)value;
    return true;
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
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    LogAddHandler(LogToStderr);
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
            if (!ParseU32(argv[++i], 10000000, &s_run.frames))
                return Usage();
        } else if (arg == "--frame-ms" && value) {
            if (!ParseU32(argv[++i], 10000, &s_run.frameMs) || !s_run.frameMs)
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
    int badArg;
    if (!OsSetCommandLine((int)client.size(), client.data(), &badArg)) {
        fprintf(stderr, "vyagents: argument %d holds a quotation mark or invalid UTF-8\n", badArg);
        return 2;
    }
    static sigset_t s_quitSignals;
    sigemptyset(&s_quitSignals);
    sigaddset(&s_quitSignals, SIGINT);
    sigaddset(&s_quitSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &s_quitSignals, nullptr);
    pthread_t thread;
    if (pthread_create(&thread, nullptr, SignalThread, &s_quitSignals) != 0) {
        fprintf(stderr, "vyagents: no signal thread\n");
        return 1;
    }
    pthread_detach(thread);
    ExeEntryRun(Start, Shutdown);
    return s_run.result;
}
