// Network diagnostics: a runner thread gathers the machine's network settings, open connections,
// whether the servers answer, the routes to a test host and a system description into one text
// log, "NetworkDiag.log"; the dialog that shows its progress is Client/Diag's (DiagDialog.h).
#pragma once

#include "Base/Os/OsTypes.h"

// Settings beside FileServers; the environment variables of the same meaning win.
#define DIAG_SETTING_HOSTS      u"DiagHosts"      // connect-test hosts, separated by commas
#define DIAG_SETTING_ROUTE_HOST u"DiagRouteHost"  // the route-test host
#define DIAG_SETTING_ECHO_HOST  u"DiagEchoHost"   // an address-echo web host; empty: none asked
#define DIAG_ENV_HOSTS          "VY_DIAG_HOSTS"
#define DIAG_ENV_ROUTE_HOST     "VY_DIAG_ROUTE_HOST"
#define DIAG_ENV_ECHO_HOST      "VY_DIAG_ECHO_HOST"

constexpr unsigned DIAG_TESTS = 6;
constexpr unsigned DIAG_LOOKUP_WAIT_MS = 10000;
constexpr unsigned DIAG_LOOKUP_STEP_MS = 1000;
constexpr unsigned DIAG_ECHO_MAX_BYTES = 65536;

enum : unsigned {
    DIAG_STATE_RUNNING   = 0,
    DIAG_STATE_CANCELING = 1,
    DIAG_STATE_FINISHED  = 2,
};

// What the runner tells its owner, on the runner's thread.
enum DiagNotify : unsigned {
    DIAG_NOTIFY_TESTING,     // test index started
    DIAG_NOTIFY_COMPLETE,    // test index finished
    DIAG_NOTIFY_LOG_FAILED,  // text: why the log file was not written
    DIAG_NOTIFY_END,         // index 1 when cancelled, else 0; the last call
};
typedef void (*DiagNotifyProc)(void *param, DiagNotify what, unsigned index, const char *text);

struct DiagRun;
typedef DiagRun *HDiagRun;

// The log's file name, to join to the user data folder.
const char16_t *DiagGetLogName();

// The test's dialog label.
const char *DiagGetLabel(unsigned test);
// Starts the "Diag" thread; proc (may be NULL) hears of its progress.
HDiagRun DiagRunStart(const char16_t *logPath, DiagNotifyProc proc, void *param);
// Asks the runner to stop: a running command ends, the closing block still is written.
void DiagRunCancel(HDiagRun run);
// Cancels, waits for the runner without limit and frees it.
void DiagRunEnd(HDiagRun run);

// Test seam: test 0 runs this argument vector (NULL-terminated; NULL restores the table).
void DiagSetCommandForTest(const char *const *argv);
