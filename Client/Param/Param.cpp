/*
 * Copies the parsed command line into three static arrays and serves them by parameter id. The
 * option table drives both the parser and the copy loop: an option's type picks the array, and its
 * id minus the first id of that range picks the slot. ParamParseCommandLine has to run before
 * other modules read options, since it overwrites the slot of every option in the table. The
 * getters, setters and wipe work on the same slots with no lock.
 */
#include "Client/Param/Param.h"

#include <string.h>

#include "Base/Os/OsStr.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Cmd.h"

// Each array covers its whole id range, gaps included: ids 0 to 36 give 37 flags, 37 to 48 give 12
// strings and 49 to 54 give 6 values.
static u32 s_flags[PARAM_STRING_FIRST - PARAM_FLAG_FIRST];
static char16_t s_strings[PARAM_VALUE_FIRST - PARAM_STRING_FIRST][PARAM_STRING_CHARS];
static u32 s_values[PARAM_IDS - PARAM_VALUE_FIRST];
static BOOL s_parsed;

// The type must agree with the id's range, because the copy loop trusts the type to choose the
// array. For example "port" is unsigned with id 49, so it lands in s_values[0].
static const CmdArgDef s_options[] = {
    {CMD_TYPE_STRING, u"authsrv", PARAM_AUTHSRV},
    {CMD_TYPE_FLAG, u"bmp", PARAM_BMP},
    {CMD_TYPE_STRING, u"character", PARAM_CHARACTER},
    {CMD_TYPE_FLAG, u"diag", PARAM_DIAG},
    {CMD_TYPE_FLAG, u"dsound", PARAM_DSOUND},
    {CMD_TYPE_STRING, u"email", PARAM_EMAIL},
    {CMD_TYPE_FLAG, u"exit", PARAM_EXIT},
    {CMD_TYPE_UNSIGNED, u"fps", PARAM_FPS},
    {CMD_TYPE_FLAG, u"fqdn", PARAM_FQDN},
    {CMD_TYPE_FLAG, u"lodfull", PARAM_LODFULL},
    {CMD_TYPE_FLAG, u"image", PARAM_IMAGE},
    {CMD_TYPE_FLAG, u"log", PARAM_LOG},
    {CMD_TYPE_STRING, u"map", PARAM_MAP},
    {CMD_TYPE_FLAG, u"mce", PARAM_MCE},
    {CMD_TYPE_FLAG, u"mute", PARAM_MUTE},
    {CMD_TYPE_FLAG, u"nofqdn", PARAM_NOFQDN},
    {CMD_TYPE_FLAG, u"noshaders", PARAM_NOSHADERS},
    {CMD_TYPE_FLAG, u"nosound", PARAM_NOSOUND},
    {CMD_TYPE_FLAG, u"noui", PARAM_NOUI},
    {CMD_TYPE_FLAG, u"oldfov", PARAM_OLDFOV},
    {CMD_TYPE_STRING, u"password", PARAM_PASSWORD},
    {CMD_TYPE_FLAG, u"perf", PARAM_PERF},
    {CMD_TYPE_UNSIGNED, u"port", PARAM_PORT},
    {CMD_TYPE_STRING, u"portal", PARAM_PORTAL},
    {CMD_TYPE_STRING, u"portaldll", PARAM_PORTALDLL},
    {CMD_TYPE_FLAG, u"prefresetlocal", PARAM_PREFRESETLOCAL},
    {CMD_TYPE_FLAG, u"repair", PARAM_REPAIR},
    {CMD_TYPE_FLAG, u"resetmap", PARAM_RESETMAP},
    {CMD_TYPE_FLAG, u"sndasio", PARAM_SNDASIO},
    {CMD_TYPE_FLAG, u"sndfastbuf", PARAM_SNDFASTBUF},
    {CMD_TYPE_FLAG, u"sndwinmm", PARAM_SNDWINMM},
    {CMD_TYPE_UNSIGNED, u"sai", PARAM_SAI},
    {CMD_TYPE_UNSIGNED, u"stress", PARAM_STRESS},
    {CMD_TYPE_FLAG, u"uninstall", PARAM_UNINSTALL},
    {CMD_TYPE_FLAG, u"update", PARAM_UPDATE},
    {CMD_TYPE_FLAG, u"windowed", PARAM_WINDOWED},
};
static_assert(arrsize(s_options) == 36);

// The password stays in its parameter only: the arguments that carried it are wiped.
static void WipePassword(HCmdParser parser) {
    // With no buffer the call only yields the number of tokens; the second call fills an array of
    // that size.
    unsigned count = CmdGetArgTokens(parser, PARAM_PASSWORD, nullptr, 0);
    if (!count)
        return;
    TArray<unsigned> args;
    args.SetCount(count);
    CmdGetArgTokens(parser, PARAM_PASSWORD, args.Ptr(), count);
    // Token 0 of the parsed line is the argument after the program's path.
    for (unsigned &arg : args)
        ++arg;
    OsWipeCommandLineArgs(args.Ptr(), count);
}

void ParamParseCommandLine() {
    // A second parse would overwrite what modules have stored since through ParamSetFlag and
    // ParamSetString.
    if (s_parsed)
        return;
    s_parsed = TRUE;
    HCmdParser parser = CmdParserCreate(s_options, arrsize(s_options));
    ASSERT(parser);
    // The program's own command line; errors pass silently.
    CmdParse(parser, nullptr, nullptr, nullptr, nullptr);
    for (const CmdArgDef *ptr = s_options; ptr < s_options + arrsize(s_options); ++ptr) {
        switch (ptr->flags & CMD_TYPE_MASK) {
        case CMD_TYPE_FLAG:
            ASSERT(ptr->id - PARAM_FLAG_FIRST < arrsize(s_flags));
            s_flags[ptr->id - PARAM_FLAG_FIRST] = CmdGetValue(parser, ptr->id);
            break;
        case CMD_TYPE_STRING:
            ASSERT(ptr->id - PARAM_STRING_FIRST < arrsize(s_strings));
            StrCopy(s_strings[ptr->id - PARAM_STRING_FIRST], CmdGetString(parser, ptr->id),
                    PARAM_STRING_CHARS);
            break;
        case CMD_TYPE_UNSIGNED:
            ASSERT(ptr->id - PARAM_VALUE_FIRST < arrsize(s_values));
            s_values[ptr->id - PARAM_VALUE_FIRST] = CmdGetValue(parser, ptr->id);
            break;
        default:
            FATAL("No valid case for switch variable 'ptr->flags & CMD_TYPE_MASK'");
        }
    }
    // Has to come after the copy loop, which has saved the password in its parameter, and before
    // the parser is closed, since the token positions are read from it.
    WipePassword(parser);
    HandleClose(parser);
}

u32 ParamGetFlag(u32 flag) {
    ASSERT(flag - PARAM_FLAG_FIRST < (sizeof(s_flags) / sizeof((s_flags)[0])));
    return s_flags[flag - PARAM_FLAG_FIRST];
}

// The pointer leads into the static array, so a later ParamSetString or ParamWipeString on the
// same id changes what the holder sees.
const char16_t *ParamGetString(u32 string) {
    // One unsigned comparison checks both ends of the range: id 36 minus 37 wraps to 0xFFFFFFFF
    // and fails just as id 49 does with 12.
    ASSERT(string - PARAM_STRING_FIRST < (sizeof(s_strings) / sizeof((s_strings)[0])));
    return s_strings[string - PARAM_STRING_FIRST];
}

u32 ParamGetValue(u32 value) {
    ASSERT(value - PARAM_VALUE_FIRST < (sizeof(s_values) / sizeof((s_values)[0])));
    return s_values[value - PARAM_VALUE_FIRST];
}

BOOL ParamSetFlag(u32 flag, u32 value) {
    ASSERT(flag - PARAM_FLAG_FIRST < (sizeof(s_flags) / sizeof((s_flags)[0])));
    s_flags[flag - PARAM_FLAG_FIRST] = value;
    return TRUE;
}

BOOL ParamSetString(u32 string, const char16_t *text) {
    ASSERT(string - PARAM_STRING_FIRST < (sizeof(s_strings) / sizeof((s_strings)[0])));
    StrCopy(s_strings[string - PARAM_STRING_FIRST], text, PARAM_STRING_CHARS);
    return TRUE;
}

void ParamWipeString(u32 string) {
    ASSERT(string - PARAM_STRING_FIRST < (sizeof(s_strings) / sizeof((s_strings)[0])));
    // Unlike a plain memset, explicit_bzero is not dropped by the optimizer when the data is not
    // read again. The size is that of one row in bytes, so units after the terminator are cleared
    // too.
    explicit_bzero(s_strings[string - PARAM_STRING_FIRST], sizeof(s_strings[0]));
}

void ParamSetValueForTest(u32 value, u32 data) {
    ASSERT(value - PARAM_VALUE_FIRST < (sizeof(s_values) / sizeof((s_values)[0])));
    s_values[value - PARAM_VALUE_FIRST] = data;
}
