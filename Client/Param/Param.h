// The client's command-line parameters: read once at start-up and kept in three process-wide
// arrays (flags, strings and values) that any module reads by parameter id. Ids that no option
// sets read as 0 or empty unless a module stores into them.
#pragma once

#include "Base/Os/OsTypes.h"

enum : u32 {
    PARAM_FLAG_FIRST = 0,
    PARAM_BMP = 1,
    PARAM_DIAG = 3,
    PARAM_DSOUND = 4,
    PARAM_IMAGE = 5,
    PARAM_NOFQDN = 7,
    PARAM_FQDN = 8,
    PARAM_LODFULL = 11,
    PARAM_LOG = 12,
    PARAM_MUTE = 15,
    PARAM_NOSHADERS = 18,
    PARAM_NOSOUND = 19,
    PARAM_NOUI = 20,
    PARAM_OLDFOV = 21,
    PARAM_PERF = 22,
    PARAM_MCE = 24,
    PARAM_REPAIR = 25,
    PARAM_RESETMAP = 26,
    PARAM_SNDASIO = 27,
    PARAM_SNDFASTBUF = 28,
    PARAM_SNDWINMM = 29,
    PARAM_UNINSTALL = 32,
    PARAM_UPDATE = 33,
    PARAM_WINDOWED = 34,
    PARAM_PREFRESETLOCAL = 35,
    PARAM_EXIT = 36,

    PARAM_STRING_FIRST = 37,
    PARAM_AUTHSRV = 38,
    PARAM_CHARACTER = 39,
    PARAM_EMAIL = 40,
    PARAM_MAP = 41,
    PARAM_PASSWORD = 43,
    PARAM_PORTALDLL = 46,
    PARAM_PORTAL = 47,

    PARAM_VALUE_FIRST = 49,
    PARAM_PORT = 49,
    PARAM_FPS = 51,
    PARAM_STRESS = 53,
    PARAM_SAI = 54,

    PARAM_IDS = 55,
};

// Characters of a string parameter, terminator included.
constexpr unsigned PARAM_STRING_CHARS = 260;

// Parses the program's own command line once; later calls do nothing. Errors are silent: an
// option that matches nothing, or a word that is not an option, ends the parse. The password is
// then wiped from the captured command line and from the process's argument memory.
void ParamParseCommandLine();

u32 ParamGetFlag(u32 flag);
// Never NULL; empty when absent.
const char16_t *ParamGetString(u32 string);
u32 ParamGetValue(u32 value);
BOOL ParamSetFlag(u32 flag, u32 value);
// Copies text, cut to PARAM_STRING_CHARS - 1 units.
BOOL ParamSetString(u32 string, const char16_t *text);
// Wipes every unit of a string, for a secret that has been copied where it is needed.
void ParamWipeString(u32 string);

// Tests: store a value as the parse would.
void ParamSetValueForTest(u32 value, u32 data);
