// The loopback tools' way into a game server: sign in as the program's start-up does, play the
// account's first character and connect to the game server it is given. Also the tools' shared
// start-up: logs to stderr, SIGINT and SIGTERM quit, the client's own arguments.
#pragma once

#include "Base/Event/EvtApi.h"
#include "Base/Os/ExeAddr.h"
#include "Base/Os/OsTypes.h"

struct CharSummary;

// What became of the sign-in; the tool's exit codes: 0 done while connected, 1 the game server
// not reached, 2 bad usage, 3 the connection lost.
enum SignInResult : int {
    SIGN_IN_OK = 0,
    SIGN_IN_NOT_REACHED = 1,
    SIGN_IN_USAGE = 2,
    SIGN_IN_LOST = 3,
};

struct SignInProcs {
    // The game connection is ready.
    void (*connected)();
    // The run ends: a result above and why (logged as an error unless the result is 0).
    void (*finish)(int result, const char *why);
};

// Log lines go to stderr as "<tool>: <severity>: <text>".
void SignInLogToStderr(const char *tool);
// Sets the client's arguments (argv[0] first), blocks SIGINT and SIGTERM for a thread that asks
// the event loop to quit, and runs the program's entry; false (with a line) when it cannot.
bool SignInRunProgram(const char *tool, int argc, char **argv, void (*start)(), void (*shutdown)());
// A tool that enters the game its own way (through the mission client) sets these before
// SignInBegin; a null entry keeps the plain way.
struct SignInEnterProcs {
    // Signed in with the character chosen: true when the tool has started a connection itself
    // (a reconnect) and no play request is to be made.
    bool (*signedIn)(const CharSummary *character);
    // The play grant: the tool connects instead of VcConnectGameServer(ticket, 0, addr, 0, 0, 0).
    void (*connect)(const CharSummary *character, u32 ticket, const ExeAddr *addr);
    // The game connection was lost: true when the run carries on (the tool decides its end).
    bool (*lost)();
};
void SignInSetEnter(const SignInEnterProcs *procs);
// The character to play, by name; null or empty: the account's first.
void SignInSetCharacter(const char16_t *name);
// From the tool's start procedure: the authentication server of -authsrv.
void SignInSetServer();
// From the first event: starts the network layer and signs in with -email and -password (the
// password is wiped). Every later step reports through procs.
void SignInBegin(const SignInProcs *procs);
// The tool's EVENT_MESSAGE and EVENT_FRAME_BEGIN handlers call these: the sign-in's messages, and
// the reach limit of 60 s before the game server is entered. OnFrame also flushes the network.
void SignInOnMessage(const EventHdr *hdr, const void *payload);
void SignInOnFrame();
bool SignInIsConnected();
// From the tool's quit handler: the network layer stops.
void SignInShutdown();
// A decimal number up to limit.
bool SignInParseU32(const char *text, u32 limit, u32 *out);
