/*
 * Parses command text against a table of definitions held in a parser object. CmdParse sets up a
 * ParseState and calls ParseText, which cuts tokens and gives each to ParseToken; that tries a
 * waiting option, then options, response files, positional arguments and the caller's callback, in
 * that order. A response file re-enters ParseText with the same state, so its tokens continue the
 * same parse. SetValue stores results in the CmdArg records, which outlast the call and are read
 * by the CmdGet functions. Token buffers and string copies are wiped because a value may be a
 * secret.
 */
#include "Base/Services/Cmd.h"

#include <string.h>

#include "Base/File/File.h"
#include "Base/Os/Mem.h"
#include "Base/Os/OsStr.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Str.h"

namespace {

constexpr u32 CMD_HANDLE_KEY = HandleKey("cmd");
constexpr char16_t UNICODE_BOM = 0xFEFF;

// Between arguments; inside an option token these and the option characters.
const char16_t s_argDelims[] = u" \"\t\r\n\x1A";
const char16_t s_optionDelims[] = u" \"\t\r\n\x1A-/=:+";

// One definition with its current value. Flags, numbers and a float's bits are in value; a string
// is in stringCopy, which the record owns.
struct CmdArg {
    u32 flags;
    const char16_t *name;
    u32 id;
    u32 value;
    char16_t *stringCopy;
    unsigned nameLength;
    BOOL set;
    TArray<unsigned> tokens;  // top-level tokens that gave the value
};

}  // namespace

VY_RELOCATABLE(CmdArg);

namespace {

void WipeString(char16_t *s) {
    if (s) {
        // explicit_bzero, because a plain memset just before the free could be optimized away.
        explicit_bzero(s, StrBytes(s));
        FREE(s);
    }
}

// A token's buffer: room for the rest of the text up front so that it never moves (a move would
// leave a copy of a secret behind), wiped when it goes.
class CTokenBuf {
public:
    explicit CTokenBuf(const char16_t *rest) { m_text.SetAlloc(StrLen(rest) + 1, 0); }
    ~CTokenBuf() { Wipe(); }
    TArray<char16_t> *Reset() {
        Wipe();
        return &m_text;
    }
    const char16_t *Text() const { return m_text.Ptr(); }

private:
    void Wipe() {
        // Clears the whole allocation rather than the current count, so nothing of an earlier
        // token is left.
        explicit_bzero(m_text.Ptr(), m_text.Alloc() * sizeof(char16_t));
        m_text.SetCount(0);
    }
    TArray<char16_t> m_text;
};

class CCmdParser : public CRefObj {
public:
    ~CCmdParser() override {
        for (CmdArg &arg : m_args)
            WipeString(arg.stringCopy);
    }
    TArray<CmdArg> m_args;
    // Unclaimed slots hold 0, which is also a valid index, so a lookup must compare the record's
    // id.
    TArray<unsigned> m_idMap;       // id -> record index
    TArray<unsigned> m_positional;  // required ones first, then optional ones, each in table order
    unsigned m_required = 0;
};

// Lasts for one CmdParse call and is shared by nested response files. An option that ends a
// response file therefore takes its value from the token that follows the "@file" token.
struct ParseState {
    CCmdParser *parser;
    CmdExtraArgFn extraArgFn;
    CmdErrorFn errorFn;
    void *param;
    CmdArg *pending;
    unsigned positionalUsed;
    unsigned depth;          // response files open
    unsigned topToken;       // tokens read from the top-level text
    unsigned currentToken;   // index of the top-level token being handled, or NONE
};

constexpr unsigned NONE = (unsigned)-1;

CCmdParser *GetParser(HCmdParser parser) {
    CCmdParser *ptr = static_cast<CCmdParser *>(HandleGetObject(parser, CMD_HANDLE_KEY));
    ASSERT(ptr);
    return ptr;
}

CmdArg *FindArg(CCmdParser *parser, u32 id) {
    // The quick way, for ids inside the map. An id that is too large, or whose slot belongs to
    // another record, goes on to the scan below.
    if (id < parser->m_idMap.Count()) {
        CmdArg *arg = &parser->m_args[parser->m_idMap[id]];
        if (arg->id == id)
            return arg;
    }
    CmdArg *arg = nullptr;
    for (CmdArg &candidate : parser->m_args) {
        if (candidate.id == id) {
            arg = &candidate;
            break;
        }
    }
    ASSERT(arg);
    return arg;
}

u32 TypeOf(const CmdArg &arg) {
    return arg.flags & CMD_TYPE_MASK;
}

void Report(ParseState *state, unsigned code, const char16_t *format, const char16_t *arg,
            const char16_t *value) {
    if (!state->errorFn)
        return;
    // Both texts are counted in full; the 256 extra units leave room for the format's own words
    // and the terminator.
    unsigned chars = (arg ? StrLen(arg) : 0) + (value ? StrLen(value) : 0) + 256;
    char16_t *text = (char16_t *)ALLOC(ARRAY_BYTES(chars, sizeof(char16_t)));
    if (value)
        StrPrintf(text, chars, format, arg, value);
    else
        StrPrintf(text, chars, format, arg);
    state->errorFn(text, code, arg, value, state->param);
    FREE(text);
}

// The value text of a named or positional argument.
void SetValue(ParseState *state, CmdArg *arg, const char16_t *value) {
    // Tokens from response files have no index and are not recorded.
    if (state->currentToken != NONE)
        arg->tokens.Add(state->currentToken);
    // Stays at the empty string for flags and strings, so the check at the end concerns numbers
    // only.
    const char16_t *end = u"";  // what follows a number
    switch (TypeOf(*arg)) {
    case CMD_TYPE_FLAG:
        if (!StrCmp(value, u"+"))
            arg->value = 1;
        else if (!StrCmp(value, u"-"))
            arg->value = 0;
        else if (!*value)
            arg->value = (arg->flags & CMD_FLAG_DEFAULT_ON) ? 0 : 1;
        else {
            // Returns before anything is stored, so the flag keeps its old value.
            Report(state, CMD_ERROR_VALUE, u"Argument %s invalid value: %s", arg->name, value);
            return;
        }
        break;
    case CMD_TYPE_FLOAT: {
        float f = StrToFloat(value, &end);
        // Keeps the float's bits instead of converting: 1.0 is read back from CmdGetValue as
        // 0x3F800000.
        memcpy(&arg->value, &f, sizeof(f));
        break;
    }
    case CMD_TYPE_INT:
        arg->value = (u32)StrToInt(value, &end, 0);
        break;
    case CMD_TYPE_UNSIGNED:
        arg->value = StrToUnsigned(value, &end, 0);
        break;
    case CMD_TYPE_STRING:
        // Ends the life of a pointer that CmdGetString returned earlier for this argument.
        WipeString(arg->stringCopy);
        arg->stringCopy = StrDup(value);
        break;
    default:
        FATAL("No valid case for switch variable 'TypeOf(*arg)'");
    }
    arg->set = TRUE;
    // Text left after a number is reported, but the number stays stored: "12x" leaves 12 and calls
    // errorFn.
    if (*end)
        Report(state, CMD_ERROR_VALUE, u"Argument %s invalid value: %s", arg->name, value);
}

// The value comes with the next token.
void SetPending(ParseState *state, CmdArg *arg) {
    // Records the option's own token; SetValue later adds the one with the value. For "-name text"
    // at the start of the line that gives tokens 0 and 1.
    if (state->currentToken != NONE)
        arg->tokens.Add(state->currentToken);
    state->pending = arg;
}

BOOL NameMatches(const CmdArg &arg, const char16_t *name, const char16_t *text, unsigned chars) {
    if (arg.flags & CMD_FLAG_CASE_SENSITIVE)
        return !StrCmp(name, text, chars);
    return !StrCmpI(name, text, chars);
}

// The option text begins with: the one named exactly text, else the last in table order whose
// name text begins with. With prev (the flag just matched in the same piece), options extending
// a longer start of prev's name are tried first. *consumed: the units of text matched.
CmdArg *MatchOption(CCmdParser *parser, const char16_t *text, const CmdArg *prev,
                    unsigned *consumed) {
    unsigned textLength = StrLen(text);
    // shared is how many leading characters of prev's name a candidate must repeat, from the whole
    // name down to 0, where names are matched from their start. With flags "ab" and "ac", the text
    // "abc" first matches "ab"; the rest "c" then finds "ac" at shared 1. The return at 0 comes
    // before the unsigned count could wrap.
    for (unsigned shared = prev ? prev->nameLength : 0;; --shared) {
        CmdArg *found = nullptr;
        for (CmdArg &arg : parser->m_args) {
            if (!arg.name)
                continue;
            if (shared && (arg.nameLength <= shared || !NameMatches(arg, arg.name, prev->name, shared)))
                continue;
            unsigned rest = arg.nameLength - shared;
            // Refusing a rest of 0 keeps out empty names, so every match uses up text and the
            // caller's loop moves on.
            if (!rest || rest > textLength || !NameMatches(arg, arg.name + shared, text, rest))
                continue;
            // A later match replaces an earlier one, so table order matters: for "outx", "out"
            // wins over "o" only when it is defined after it.
            found = &arg;
            *consumed = rest;
            if (rest == textLength)
                break;
        }
        if (found || !shared)
            return found;
    }
}

BOOL ParseText(ParseState *state, const char16_t *text);

// An "@name" token.
BOOL ParseResponseFile(ParseState *state, const char16_t *name) {
    HFile file = nullptr;
    // Typed text never names an archive file by id: without a default archive that is fatal.
    if (state->depth < CMD_MAX_FILE_DEPTH && *name && !ExtractArchiveFileId(name, nullptr))
        file = FileOpen(name, FILE_OPEN_READ, nullptr);
    const char16_t *text = nullptr;
    unsigned bytes = 0;
    if (file) {
        text = FileReadText(file, &bytes);
        // Empty, or not text we could decode.
        if (bytes < 2 * sizeof(char16_t) || (bytes & 1) || text[0] != UNICODE_BOM || !text[1]) {
            FileReleaseData(file, text);
            text = nullptr;
        }
    }
    // One exit for a file nested too deep, an empty name, an archive id, a failed open and
    // unusable contents.
    if (!text) {
        if (file)
            HandleClose(file);
        Report(state, CMD_ERROR_FILE, u"Invalid file: %s", name, nullptr);
        return FALSE;
    }
    unsigned currentToken = state->currentToken;
    // Marks tokens as coming from a file, so that SetValue records no index for them. The old
    // index is put back afterwards.
    state->currentToken = NONE;
    ++state->depth;
    // Skips the byte order mark checked above.
    BOOL result = ParseText(state, text + 1);
    --state->depth;
    state->currentToken = currentToken;
    // Only now, since ParseText walks the file's text in place.
    FileReleaseData(file, text);
    HandleClose(file);
    return result;
}

// Handles the options of a '-' or '/' token; FALSE when a piece matched nothing (the token is
// then taken as a plain one).
BOOL ParseOptionToken(ParseState *state, const char16_t *token) {
    CTokenBuf piece(token);
    const char16_t *cursor = token;
    // One token can hold several options: "-a-b" is cut into the pieces "a" and "b". After each
    // cut, cursor stands on the character that ended the piece.
    while (StrTokenizeArray(&cursor, piece.Reset(), s_optionDelims)) {
        const char16_t *text = piece.Text();
        const CmdArg *prev = nullptr;
        while (*text) {
            unsigned consumed;
            CmdArg *arg = MatchOption(state->parser, text, prev, &consumed);
            if (!arg) {
                // Flags set by earlier pieces stay set. ParseToken goes on to offer the whole
                // token as a positional or extra argument, so this report alone does not end the
                // parse.
                Report(state, CMD_ERROR_ARGUMENT, u"Invalid argument: %s", text, nullptr);
                return FALSE;
            }
            const char16_t *rest = text + consumed;
            // Single-letter flags may run together.
            if (TypeOf(*arg) == CMD_TYPE_FLAG && *rest) {
                // Takes the flag as given without a sign and matches the rest with it as prev, so
                // "-ab" can set a and then b.
                SetValue(state, arg, u"");
                prev = arg;
                text = rest;
                continue;
            }
            // The last option of the piece; the character after the piece decides.
            char16_t next = *cursor;
            if (next == u'=' || next == u':') {
                // The value is the whole rest of the token, delimiters included, so no more pieces
                // are cut: "-out=a-b:c" gives "a-b:c".
                SetValue(state, arg, cursor + 1);
                return TRUE;
            }
            // The value may be attached, as in "-n5"; if nothing follows the name, the next token
            // is the value.
            if (TypeOf(*arg) != CMD_TYPE_FLAG) {
                if (*rest)
                    SetValue(state, arg, rest);
                else
                    SetPending(state, arg);
            } else if (next == u'+' || next == u'-') {
                const char16_t sign[2] = {next, 0};
                SetValue(state, arg, sign);
                // The sign is used up: "-v+x" turns v on and goes on with x as the next piece.
                ++cursor;
            } else {
                SetValue(state, arg, u"");
            }
            break;
        }
    }
    return TRUE;
}

BOOL ParseToken(ParseState *state, const char16_t *token) {
    // A waiting option takes the token whatever it begins with, so "-5" or "@x" can be a value.
    if (state->pending) {
        CmdArg *arg = state->pending;
        state->pending = nullptr;
        SetValue(state, arg, token);
        return TRUE;
    }
    if ((token[0] == u'-' || token[0] == u'/') && ParseOptionToken(state, token))
        return TRUE;
    if (token[0] == u'@')
        return ParseResponseFile(state, token + 1);
    CCmdParser *parser = state->parser;
    if (state->positionalUsed < parser->m_positional.Count()) {
        // m_positional lists the required arguments first, so optional ones get a token only after
        // all of those are filled.
        SetValue(state, &parser->m_args[parser->m_positional[state->positionalUsed++]], token);
        return TRUE;
    }
    // With no callback, or when it returns FALSE, the token is reported and the parse stops.
    if (state->extraArgFn && state->extraArgFn(token, state->param))
        return TRUE;
    Report(state, CMD_ERROR_TOO_MANY, u"Too many arguments: %s", token, nullptr);
    return FALSE;
}

BOOL ParseText(ParseState *state, const char16_t *text) {
    CTokenBuf token(text);
    const char16_t *cursor = text;
    while (StrTokenizeArray(&cursor, token.Reset(), s_argDelims)) {
        // Only top-level tokens are numbered; inside response files currentToken stays NONE.
        if (!state->depth)
            state->currentToken = state->topToken++;
        if (!ParseToken(state, token.Text()))
            return FALSE;
    }
    return TRUE;
}

}  // namespace

HCmdParser CmdParserCreate(const CmdArgDef *defs, unsigned count) {
    ASSERT(defs || !count);
    CCmdParser *parser = new CCmdParser;
    parser->m_args.SetCount(count);
    u32 highest = 0;
    for (unsigned loop = 0; loop < count; ++loop) {
        const CmdArgDef &def = defs[loop];
        // Options are told apart by their name: a positional argument has none.
        BOOL flagged = !(def.flags & CMD_KIND_MASK);
        ASSERT(flagged || !defs[loop].name);
        u32 type = def.flags & CMD_TYPE_MASK;
        ASSERT(type <= CMD_TYPE_UNSIGNED);
        CmdArg &arg = parser->m_args[loop];
        arg.flags = def.flags;
        // Only the pointer is kept, so the name must outlive the parser; the table itself need
        // not.
        arg.name = def.name;
        arg.id = def.id;
        arg.value = type == CMD_TYPE_FLAG && (def.flags & CMD_FLAG_DEFAULT_ON) ? 1 : 0;
        arg.stringCopy = nullptr;
        arg.nameLength = def.name ? StrLen(def.name) : 0;
        arg.set = FALSE;
        if (def.id > highest)
            highest = def.id;
    }
    // Bounded by twice the count so that one large id does not make a huge map. Ids 1, 2 and 900
    // give 6 slots, and 900 is found by FindArg's scan.
    unsigned mapSize = count ? (highest + 1 < 2 * count ? highest + 1 : 2 * count) : 0;
    parser->m_idMap.SetCount(mapSize);
    for (unsigned &index : parser->m_idMap)
        index = 0;
    // Runs backwards so that the first of several definitions with one id wins, as it does in
    // FindArg's scan.
    for (unsigned loop = count; loop-- > 0;)
        if (defs[loop].id < mapSize)
            parser->m_idMap[defs[loop].id] = loop;
    // Two passes put every required argument ahead of the optional ones, whatever their order in
    // the table.
    for (unsigned loop = 0; loop < count; ++loop) {
        if ((defs[loop].flags & CMD_KIND_MASK) == CMD_ARG_REQUIRED) {
            parser->m_positional.Add(loop);
            ++parser->m_required;
        }
    }
    for (unsigned loop = 0; loop < count; ++loop) {
        u32 kind = defs[loop].flags & CMD_KIND_MASK;
        if (kind && kind != CMD_ARG_REQUIRED)
            parser->m_positional.Add(loop);
    }
    return HandleCreate<HCmdParser>(parser, "HCmdParser", CMD_HANDLE_KEY);
}

BOOL CmdParse(HCmdParser parser, CmdExtraArgFn extraArgFn, CmdErrorFn errorFn,
              const char16_t *cmdLine, void *param) {
    // Positional and token counts start again at 0 in each call, so each call must supply all the
    // required arguments, even though earlier values are kept.
    ParseState state{GetParser(parser), extraArgFn, errorFn, param, nullptr, 0, 0, 0, NONE};
    if (!cmdLine) {
        // Without the program's path.
        cmdLine = OsGetCommandLine();
        CTokenBuf path(cmdLine);
        // Moves cmdLine past the first token, so token 0 is the first one after the path.
        StrTokenizeArray(&cmdLine, path.Reset(), s_argDelims);
    }
    if (!ParseText(&state, cmdLine))
        return FALSE;
    // Positional arguments are filled in order, so a count below m_required means a required one
    // is missing.
    if (state.positionalUsed < state.parser->m_required) {
        Report(&state, CMD_ERROR_TOO_FEW, u"Too few arguments", nullptr, nullptr);
        return FALSE;
    }
    return TRUE;
}

u32 CmdGetValue(HCmdParser parser, u32 id) {
    CmdArg *arg = FindArg(GetParser(parser), id);
    ASSERT(TypeOf(*arg) != CMD_TYPE_STRING);
    return arg->value;
}

const char16_t *CmdGetString(HCmdParser parser, u32 id) {
    CmdArg *arg = FindArg(GetParser(parser), id);
    ASSERT(TypeOf(*arg) == CMD_TYPE_STRING);
    return arg->stringCopy ? arg->stringCopy : u"";
}

unsigned CmdGetArgTokens(HCmdParser parser, u32 id, unsigned *tokens, unsigned maxTokens) {
    CmdArg *arg = FindArg(GetParser(parser), id);
    unsigned count = arg->tokens.Count();
    // A maxTokens of 0 leaves tokens untouched, so a caller can ask for the count first.
    for (unsigned i = 0; i < count && i < maxTokens; ++i)
        tokens[i] = arg->tokens[i];
    return count;
}
