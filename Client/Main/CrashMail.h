// The mailed crash report: a minimal SMTP client that sends one report to the configured server.
#pragma once

#include <stddef.h>

#include "Base/Os/OsTypes.h"

struct CrashMailConfig {
    char server[256];  // "host" or "host:port"
    char to[1024];     // recipients separated by ';'
    char from[256];
    char domain[256];  // the greeting's domain
    u32 timeoutMs;     // the whole dialogue, every step included
};

// From the settings CrashMailServer, CrashMailTo, CrashMailFrom and CrashMailDomain; time-out
// 60,000 ms.
void CrashMailConfigLoad(CrashMailConfig *config);
// A server and at least one recipient are set, and no address holds what could end a command
// (control characters, '<' or '>').
BOOL CrashMailIsConfigured(const CrashMailConfig *config);

struct CrashMailReport {
    const char *title;    // "Assertion" or "Exception"
    const char *program;  // the program file's path
    const char *file;     // the source file of the failure
    unsigned line;
    const char *text;     // the report
    const char *notes = nullptr;         // the player's notes, UTF-8; NULL or empty for none
    const char *replyAddress = nullptr;  // NULL (or an address unfit for a header) sends config->from
};

// Runs the SMTP dialogue; TRUE when the server accepted the message. A 4xx or 5xx reply, a
// closed connection or the time-out fail the send. When cancelFd (>= 0) becomes readable, every
// wait on the server ends and the send fails.
BOOL CrashMailSend(const CrashMailConfig *config, const CrashMailReport *report, int cancelFd = -1);
