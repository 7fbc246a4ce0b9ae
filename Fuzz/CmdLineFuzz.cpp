// Command lines through the parser with the client's kind of table: any text parses to an end
// without reading past it. '@' is replaced, so no input names a file to open.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Base/Services/Cmd.h"

static const CmdArgDef s_defs[] = {
    {CMD_TYPE_STRING, u"authsrv", 1},
    {CMD_TYPE_FLAG, u"windowed", 2},
    {CMD_TYPE_FLAG, u"nosound", 3},
    {CMD_TYPE_FLAG, u"noui", 4},
    {CMD_TYPE_FLAG | CMD_FLAG_DEFAULT_ON, u"n", 5},
    {CMD_TYPE_UNSIGNED, u"fps", 6},
    {CMD_TYPE_INT, u"offset", 7},
    {CMD_TYPE_FLOAT, u"scale", 8},
    {CMD_TYPE_STRING | CMD_FLAG_CASE_SENSITIVE, u"Password", 9},
    {CMD_ARG_OPTIONAL | CMD_TYPE_STRING, nullptr, 10},
};

static void OnError(const char16_t *text, unsigned code, const char16_t *, const char16_t *, void *) {
    if (!text || code > CMD_ERROR_TOO_MANY)
        abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 1 << 14)
        return 0;
    std::vector<char16_t> line(size / 2 + 1);
    memcpy(line.data(), data, size / 2 * 2);
    line.back() = 0;
    for (char16_t &c : line)
        if (c == u'@')
            c = u'#';
    HCmdParser parser = CmdParserCreate(s_defs, sizeof(s_defs) / sizeof(s_defs[0]));
    CmdParse(parser, nullptr, OnError, line.data(), nullptr);
    CmdParse(parser, [](const char16_t *, void *) { return 1; }, OnError, line.data(), nullptr);
    if (!CmdGetString(parser, 1) || !CmdGetString(parser, 10))
        abort();
    HandleClose(parser);
    return 0;
}
