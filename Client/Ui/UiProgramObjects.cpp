/*
 * Holds three program-wide objects behind accessor functions: a travel destination, a small table
 * of composed style words, and a token table filled from a fixed list. The destination is handed
 * out as a writable pointer, so every caller shares and changes the same record; the token table
 * is handed out read-only.
 */
#include "Client/Ui/UiProgramObjects.h"

#include <string.h>

#include "Base/Services/TokenTable.h"

namespace {

UiTravelDest s_destination = UI_TRAVEL_DEST_NONE;

// The two base style words of the account screens' controls.
constexpr u32 kStyleFramed = 0x3F8000;
constexpr u32 kStyleNavigate = 0x7F0;
// The extra bits are ORed onto a base word, so "BtnCancel" comes out as 0xBFF000 and "BtnPrev" as
// 0x400FFF.
const struct {
    const char *name;
    u32 style;
} s_controlStyles[] = {
    {"BtnCancel", kStyleFramed | 0x807000},
    {"BtnPrev", kStyleNavigate | 0x40080F},
    {"Border", kStyleFramed},
};

const TokenDef s_motdTokenDefs[] = {
    {u"LangEnglish", 1},        {u"LangKorean", 2},        {u"LangFrench", 4},       {u"LangGerman", 8},
    {u"LangItalian", 16},       {u"LangSpanish", 32},      {u"LangCHS", 128},        {u"LangCHT", 64},
    {u"LangJPN", 256},          {u"LangPolish", 512},      {u"LangRussian", 1024},   {u"LocAmerica", 65536},
    {u"LocEurope", 262144},     {u"LocKorea", 131072},     {u"LocCHS", 2097152},     {u"LocCHN", 4194304},
    {u"LocCHT", 524288},        {u"LocJPN", 1048576},
};

struct MotdTokens {
    MotdTokens() { table.Init(sizeof(s_motdTokenDefs) / sizeof(s_motdTokenDefs[0]), s_motdTokenDefs); }
    CTokenTable table;
};
const MotdTokens s_motdTokens;

}  // namespace

UiTravelDest *UiGameGetDestination() {
    return &s_destination;
}

// The search is linear and case-sensitive, and the name must not be null because strcmp reads it.
u32 ActControlTableGetStyle(const char *name) {
    for (const auto &entry : s_controlStyles)
        if (!strcmp(entry.name, name))
            return entry.style;
    return 0;
}

const CTokenTable *ActMotdTokensGet() {
    return &s_motdTokens.table;
}
