// Command-line parsing against a caller's table of argument definitions: named options ('-' or
// '/' then the name), positional arguments, typed values, flags with '+'/'-', and response files
// ("@file"). User errors go to the caller's callback with fixed codes and texts.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Handle.h"

DECLARE_HANDLE(HCmdParser);

// CmdArgDef::flags. The low byte is the kind: 0 a named option, CMD_ARG_REQUIRED a required
// positional argument, any other nonzero value an optional positional one (positional arguments
// have no name).
constexpr u32 CMD_KIND_MASK = 0xFF;
constexpr u32 CMD_ARG_REQUIRED = 2;
constexpr u32 CMD_ARG_OPTIONAL = 1;
// The value type.
constexpr u32 CMD_TYPE_MASK = 0xFF00;
constexpr u32 CMD_TYPE_FLAG = 0;
constexpr u32 CMD_TYPE_FLOAT = 0x100;
constexpr u32 CMD_TYPE_INT = 0x200;
constexpr u32 CMD_TYPE_STRING = 0x300;
constexpr u32 CMD_TYPE_UNSIGNED = 0x400;
// A flag that is on until given (given without a sign, it turns off).
constexpr u32 CMD_FLAG_DEFAULT_ON = 0x20000;
// The name is matched with case; otherwise ASCII case is ignored.
constexpr u32 CMD_FLAG_CASE_SENSITIVE = 0x1000000;

struct CmdArgDef {
    u32 flags;
    const char16_t *name;  // NULL for positional arguments
    u32 id;
};

// Error codes passed to CmdErrorFn, with their texts.
enum {
    CMD_ERROR_ARGUMENT = 0,   // "Invalid argument: %s"             arg = the unmatched text
    CMD_ERROR_FILE = 1,       // "Invalid file: %s"                 arg = the response file's name
    CMD_ERROR_VALUE = 2,      // "Argument %s invalid value: %s"    arg = name, value = the value
    CMD_ERROR_TOO_FEW = 3,    // "Too few arguments"
    CMD_ERROR_TOO_MANY = 4,   // "Too many arguments: %s"           arg = the surplus token
};

// text, arg and value are valid during the call only.
typedef void (*CmdErrorFn)(const char16_t *text, unsigned code, const char16_t *arg,
                           const char16_t *value, void *param);
// A token that is neither an option nor wanted by a positional argument; FALSE refuses it.
typedef BOOL (*CmdExtraArgFn)(const char16_t *token, void *param);

// Response files may name others this deep; the next one is refused as an invalid file.
constexpr unsigned CMD_MAX_FILE_DEPTH = 8;

HCmdParser CmdParserCreate(const CmdArgDef *defs, unsigned count);
// Parses cmdLine, or with NULL the program's own command line without the program's path.
// Values accumulate over calls. FALSE when a response file could not be read, a token was
// refused, or required positional arguments are missing; other errors only go to errorFn.
BOOL CmdParse(HCmdParser parser, CmdExtraArgFn extraArgFn, CmdErrorFn errorFn,
              const char16_t *cmdLine, void *param);
// A flag (0/1), a number, or a float's bits. The id must be defined and not a string.
u32 CmdGetValue(HCmdParser parser, u32 id);
// A string argument's value, "" until given; owned by the parser until it is closed or the value
// is replaced.
const char16_t *CmdGetString(HCmdParser parser, u32 id);
// The tokens of the top-level command line (counted from 0, after the program's path when the
// line was the program's own) that gave the argument a value: the option's token and, when its
// value stood apart, the next one. Fills at most maxTokens and returns how many there are; tokens
// read from response files are not counted. Lets a caller wipe a secret from where it came from.
unsigned CmdGetArgTokens(HCmdParser parser, u32 id, unsigned *tokens, unsigned maxTokens);
// Closing is HandleClose; string copies are wiped as they are freed.
