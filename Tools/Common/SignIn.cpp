// Signing in and connecting for the loopback tools (vyagents, vychar, vyworld).
#include "Tools/Common/SignIn.h"

#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "Base/Os/Exe.h"
#include "Base/Os/OsStr.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Client/Net/Cli/VcAccount.h"
#include "Client/Net/Cli/VcAuth.h"
#include "Client/Net/Cli/VcGame.h"
#include "Client/Net/Cli/VcNet.h"
#include "Client/Net/Cli/VcPortal.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/Param/Param.h"

namespace {

// Runs one sign-in as a state machine: SignInBegin starts the login, SignInOnMessage moves s_stage
// on as answers arrive, and SignInOnFrame ends an attempt that takes too long. The state is
// file-wide, so a process has one sign-in at a time. Endings go through End, which reports to the
// tool's finish callback.
constexpr u32 kReachLimitMs = 60000;
constexpr u32 kDefaultPort = 6112;

// The order matters: SignInOnFrame applies the time limit to stages below RUNNING, so the waiting
// stages come first.
enum Stage { SIGN_IN, PLAY, CONNECT, RUNNING, ENDED };

const char *s_tool = "tool";
const SignInProcs *s_procs = nullptr;
SignInEnterProcs s_enter = {};
char16_t s_character[20];
CharSummary s_played;
Stage s_stage = SIGN_IN;
u32 s_start = 0;

void LogToStderr(unsigned severity, const char16_t *text) {
    static const char *const s_types[] = {"Debug", "Perf", "Error", "Fatal"};
    // A UTF-16 unit needs at most three bytes in UTF-8; a surrogate pair takes four for two units.
    char utf8[LOG_MAX_CHARS * 3];
    OsStrToAnsi(utf8, text, (int)sizeof(utf8));
    fprintf(stderr, "%s: %s: %s\n", s_tool, severity < 4 ? s_types[severity] : "Log", utf8);
}

void End(int result, const char *why) {
    if (s_stage == ENDED)
        return;
    // Set before the callback, so an End made from inside finish returns at once and later
    // messages match no stage.
    s_stage = ENDED;
    s_procs->finish(result, why);
}

void *SignalThread(void *arg) {
    for (;;) {
        int sig = 0;
        // sigwait takes the signal in ordinary thread context, so the quit request is not bound by
        // the limits of a signal handler.
        if (sigwait((sigset_t *)arg, &sig) == 0)
            EventRequestQuit();
    }
    return nullptr;
}

}  // namespace

void SignInLogToStderr(const char *tool) {
    s_tool = tool;
    LogAddHandler(LogToStderr);
}

bool SignInRunProgram(const char *tool, int argc, char **argv, void (*start)(), void (*shutdown)()) {
    int badArg;
    if (!OsSetCommandLine(argc, argv, &badArg)) {
        fprintf(stderr, "%s: argument %d holds a quotation mark or invalid UTF-8\n", tool, badArg);
        return false;
    }
    // Static because the detached thread keeps using the set through its pointer.
    static sigset_t s_quitSignals;
    sigemptyset(&s_quitSignals);
    sigaddset(&s_quitSignals, SIGINT);
    sigaddset(&s_quitSignals, SIGTERM);
    // Blocked before the thread is created, since new threads inherit the mask; an unblocked
    // thread could take the signal's default action and end the process.
    pthread_sigmask(SIG_BLOCK, &s_quitSignals, nullptr);
    pthread_t thread;
    if (pthread_create(&thread, nullptr, SignalThread, &s_quitSignals) != 0) {
        fprintf(stderr, "%s: no signal thread\n", tool);
        return false;
    }
    pthread_detach(thread);
    ExeEntryRun(start, shutdown);
    return true;
}

void SignInSetEnter(const SignInEnterProcs *procs) {
    s_enter = procs ? *procs : SignInEnterProcs{};
}

void SignInSetCharacter(const char16_t *name) {
    StrCopy(s_character, name ? name : u"", arrsize(s_character));
}

void SignInSetServer() {
    ParamParseCommandLine();
    if (const char16_t *authSrv = ParamGetString(PARAM_AUTHSRV); authSrv[0])
        VcSetAuthServer(authSrv);
}

void SignInBegin(const SignInProcs *procs) {
    // Only the pointer is kept, so the struct must outlive the run; SignInSetEnter copies its
    // struct instead.
    s_procs = procs;
    s_stage = SIGN_IN;
    s_start = ExeTimeGetMs();
    if (!VcInitialize(kDefaultPort))
        return End(SIGN_IN_NOT_REACHED, "The network layer did not start");
    char16_t email[64], password[64];
    StrCopy(email, ParamGetString(PARAM_EMAIL), arrsize(email));
    StrCopy(password, ParamGetString(PARAM_PASSWORD), arrsize(password));
    ParamWipeString(PARAM_PASSWORD);
    if (!email[0] || !password[0]) {
        // explicit_bzero is used because a plain memset on a dying buffer may be optimised away.
        explicit_bzero(password, sizeof(password));
        return End(SIGN_IN_NOT_REACHED, "No -email and -password");
    }
    VcLogin(email, password, nullptr);
    explicit_bzero(password, sizeof(password));
}

void SignInOnMessage(const EventHdr *, const void *payload) {
    EventMessage msg;
    const u8 *data = (const u8 *)EventReadMessage(payload, &msg);
    // Only the network layer's client messages.
    if (msg.proc || msg.bytes < 4 || !s_procs)
        return;
    u32 error;
    memcpy(&error, data, 4);
    // Each branch also checks the stage, so a repeated sign-in answer during PLAY is ignored.
    if (msg.msgId == VC_MSG_SIGN_IN && s_stage == SIGN_IN) {
        if (error)
            return End(SIGN_IN_NOT_REACHED, "Sign-in failed");
        if (s_character[0] ? !VcFindCharacter(s_character, &s_played) : !VcGetCharacter(0, &s_played))
            return End(SIGN_IN_NOT_REACHED, s_character[0] ? "The account has no such character"
                                                           : "The account has no character");
        // A true answer skips PLAY; the next message awaited is VC_MSG_GAME_CONNECTED.
        if (s_enter.signedIn && s_enter.signedIn(&s_played)) {
            s_stage = CONNECT;
            return;
        }
        s_stage = PLAY;
        VcPlayCharacter(s_played.name);
    } else if (msg.msgId == VC_MSG_PLAY_CHARACTER && s_stage == PLAY) {
        // The exact size is required before the fixed offsets below are read; the ticket fills
        // bytes 84 to 87.
        if (error || msg.bytes != VC_PLAY_RESULT_BYTES)
            return End(SIGN_IN_NOT_REACHED, "The character was not played");
        ExeAddr addr;
        u32 ticket;
        memcpy(&addr, data + 60, sizeof(addr));
        memcpy(&ticket, data + 84, 4);
        s_stage = CONNECT;
        if (s_enter.connect)
            s_enter.connect(&s_played, ticket, &addr);
        else
            VcConnectGameServer(ticket, 0, &addr, 0, 0, 0);
    } else if (msg.msgId == VC_MSG_GAME_CONNECTED && s_stage == CONNECT) {
        if (error)
            return End(SIGN_IN_NOT_REACHED, "The game server refused the connection");
        LogMsg(LOG_TYPE_DEBUG, "Game server entered");
        // Set before the callback, so the time limit no longer applies while the tool's connected
        // code runs.
        s_stage = RUNNING;
        s_procs->connected();
    } else if (msg.msgId == VC_MSG_GAME_LOST && s_stage == RUNNING) {
        // When the hook returns true the stage stays RUNNING, so a later loss asks it again.
        if (!s_enter.lost || !s_enter.lost())
            End(SIGN_IN_LOST, "The game connection was lost");
    }
}

void SignInOnFrame() {
    VcFlushMessages(16);
    // The s_procs test keeps the limit off before SignInBegin has set s_start.
    if (s_stage < RUNNING && s_procs && ExeTimeGetMs() - s_start >= kReachLimitMs)
        End(SIGN_IN_NOT_REACHED, "The game server was not reached in time");
}

bool SignInIsConnected() {
    // The stage alone is not enough, as it stays RUNNING when the lost hook carries on.
    return s_stage == RUNNING && VcGetGameConn();
}

void SignInShutdown() {
    VcShutdown();
}

bool SignInParseU32(const char *text, u32 limit, u32 *out) {
    char *end = nullptr;
    unsigned long value = strtoul(text, &end, 10);
    // Empty text and trailing characters fail, as "12x" stops at the x; strtoul would accept a
    // minus sign and wrap the value. On failure *out is left untouched.
    if (!*text || *end || text[0] == '-' || value > limit)
        return false;
    *out = (u32)value;
    return true;
}
