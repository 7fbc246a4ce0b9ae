// vychar: a character driven through the game messages, without graphics.
//   vychar --tables
//   vychar [--map FILE] [--trace FILE] [--do FILE] [--frames N] [--frame-ms MS] CLIENT-ARGS...
// --tables prints every channel-0 entry of the registered modules, one line each:
// "game c2s|s2c 0x<id> <record bytes> <fields in the protocol document's notation>".
// Otherwise it signs in and connects as vyagents does, loads the map file if one is given (its
// rectangle is the agents' world), and once the game connection is ready runs N frames (default
// 100) paced at MS ms (default 16), each calling AgentUpdate (and the cinematic's update while one
// plays, as the game camera does). The trace gets "ui 0x<id> <payload words in hex>" for every UI
// message posted and "cmd <name> <result>" for every command run.
// The --do file holds lines "<frame> <command> <args...>": a character command (or
// CinematicCliRequestSkip) by its name, its numbers in signature order (a point as x y plane, a
// direction as x y, a list as its count and its values, a quantity list as "-" or one value per
// element of the list before it, a text as one word); the command runs after that frame's update
// (frames count from 0). Lines starting with # are skipped. Beside the commands, the lines may hold
// AttribRaise and AttribLower and the queries a test reads back (allegiance, name, level, recharge,
// attribute points and ranks; "Pools AGENT" for health and energy, "MapBits" for the explored map's
// size and SHA-256; the account's features, running effect and unlock words): their answer is
// the traced result, "none" for an agent the client holds nothing of.
// Exit codes as vyagents: 0 frames done while connected, 1 not reached, 2 bad usage, 3 lost.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Base/Crypt/CptSha.h"
#include "Base/Event/EvtApi.h"
#include "Base/Os/Exe.h"
#include "Base/Os/OsStr.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Client/Account/AcctCli.h"
#include "Client/Char/CharCli.h"
#include "Client/Char/CharCliInt.h"
#include "Client/Char/CharCliQuery.h"
#include "Client/Char/CharPool.h"
#include "Client/Char/CharRecvUiMsg.h"
#include "Client/Char/CharSkills.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Cinematic/CinematicCli.h"
#include "Client/Main/ProgramModules.h"
#include "Client/Net/Cli/VcGame.h"
#include "Client/World/World.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Map/Map.h"
#include "Net/Msg/MsgChannel.h"
#include "Tools/Common/SignIn.h"

// SDL keeps a small per-thread record (its error text) for threads it did not make.
extern "C" const char *__lsan_default_suppressions() {
    // LeakSanitizer finds this hook by its unmangled name, so it needs C linkage. Each line of the
    // returned text is one suppression, and the part after "leak:" is matched against the
    // function, source file and module names in a leak's stack.
    return "leak:libSDL2-2.0.so\n";
}

namespace {

// ---- the command table ---------------------------------------------------------------------------
struct Value {
    // One parsed argument. ParseStep fills the member that belongs to the argument's kind letter
    // and leaves the others at their defaults. Nothing here records the kind, so a command's
    // lambda must read the member its kinds string promises. Kind i shares u with kind u and is
    // cast back to int by the lambda.
    u32 u = 0;
    float f = 0;
    AgentPoint point = {};
    float dir[2] = {};
    std::u16string text;
    std::vector<u32> list;
    // Set when a quantity list was given as "-". It tells "no quantities" (a null pointer is
    // passed on) from a quantity list that is merely empty.
    bool none = false;
};
using Args = std::vector<Value>;

// The result as traced: a number, or "-" for a command without one.
constexpr const char *kVoid = "-";
// Prints unsigned decimal. A result cast from a signed type shows a negative as its 32-bit
// pattern, so -1 is traced as 4294967295.
std::string Num(u32 value) {
    return std::to_string(value);
}

// One row of the command table. ParseStep pushes exactly one Value per letter of kinds, so a[i]
// always belongs to kinds[i]. Both run and valid index the arguments without a bounds check and
// rely on that: a row's kinds must have a letter for the highest index its functions use.
struct Command {
    const char *name;
    // One letter an argument: u number, i signed number, f float, p point, d direction, s text,
    // l list (count, values), q quantities of the list before it ("-" for none).
    const char *kinds;
    // A plain function pointer, so the lambdas in the table cannot capture; what they need comes
    // through the arguments or through global state.
    std::string (*run)(const Args &a);
    // Arguments the command takes as its own invariants (a hot key, a hero index ...).
    bool (*valid)(const Args &a);
};

// Checks the second argument, counting from 0, so a row using it needs at least two letters in
// kinds. It runs while the --do file is loaded, which turns a bad index into a usage error with a
// line number instead of a failure in the middle of a run.
bool HotKeyArg1(const Args &a) {
    return a[1].u < CHAR_SKILL_HOTKEYS;
}
bool AttribArg1(const Args &a) {
    return a[1].u < CHAR_ATTRIBS;
}

// ---- queries the loopback tests read -------------------------------------------------------------
// What the client holds only for character agents and agents with attribute state answers "none"
// for others, so that a test asking too early reads an answer instead of stopping the tool.
constexpr const char *kNone = "none";

// The tests run in this order on purpose: agent 0 is turned away before the lookup, and def and
// object are read only after AgentGetDef has reported success. An agent of the character
// definition whose object is null also counts as no character.
bool IsChar(AgentId agent) {
    u32 def = 0;
    void *object = nullptr;
    return agent && AgentGetDef(agent, &def, &object) && def == VY_AGENTDEF_CHAR && object;
}

std::string Utf8(const char16_t *text) {
    if (!text)
        return kNone;
    // Counts UTF-16 units, not characters; a character outside the basic plane counts as two.
    size_t units = 0;
    while (text[units])
        ++units;
    // One UTF-16 unit needs at most three UTF-8 bytes, and a surrogate pair needs four for its two
    // units, so three per unit plus the terminator is enough. Five units give a buffer of 16
    // bytes.
    std::vector<char> bytes(units * 3 + 1);
    // Text that cannot be converted is traced as "?", which keeps it apart from the "none" of a
    // null name. The result is copied into the returned string before the buffer goes away.
    return OsStrToUtf8Strict(bytes.data(), text, bytes.size()) ? bytes.data() : "?";
}

// %g keeps six significant digits and drops trailing zeros: 0.5 prints as 0.5, 480 as 480 and
// 1234567 as 1.23457e+06. A test comparing traced values has to allow for that rounding.
std::string Float(double value) {
    char text[32];
    snprintf(text, sizeof(text), "%g", value);
    return text;
}

std::string Hex(u32 value) {
    char text[16];
    snprintf(text, sizeof(text), "%x", value);
    return text;
}

// "health CUR/MAX +REGEN limit CUR energy CUR/MAX +REGEN status HEX", values as of now.
std::string Pools(AgentId agent) {
    CharCliContext *context = CharCliGetContext();
    // The pools are indexed by agent id, so the bound has to be tested before the reference below
    // is taken.
    if (agent >= context->agentPools.Count())
        return kNone;
    const CharCliAgentPools &p = context->agentPools[agent];
    // The time is read once, so the three current values in the answer belong to the same instant.
    u32 now = AgentGetTime();
    // Current values are worked out for that time by CharPoolGet, while maximum and regeneration
    // are printed as stored. The plus sign is fixed text, so a regeneration of -2 reads "+-2".
    return "health " + Float(CharPoolGet(&p.health, now)) + "/" + Float(p.health.max) + " +" + Float(p.health.regen) +
           " limit " + Float(CharPoolGet(&p.healthLimit, now)) + " energy " + Float(CharPoolGet(&p.energy, now)) + "/" +
           Float(p.energy.max) + " +" + Float(p.energy.regen) + " status " + Hex(p.status);
}

// "W H SHA256" of the explored map's words as little-endian bytes.
std::string MapBits() {
    u32 x, y;
    CharCliGetMapDims(&x, &y);
    unsigned words = 0;
    // The word count comes back through the second argument. With no words the loop below does
    // nothing and the answer carries the SHA-256 of empty input.
    const u32 *bits = CharCliGetMapBits(&words);
    Sha256Info sha;
    Sha256Init(&sha);
    for (unsigned i = 0; i < words; ++i) {
        // Splitting by shifts fixes the byte order, so the digest does not depend on the host: the
        // word 0x11223344 is hashed as 44 33 22 11.
        u8 le[4] = {(u8)bits[i], (u8)(bits[i] >> 8), (u8)(bits[i] >> 16), (u8)(bits[i] >> 24)};
        Sha256Update(&sha, le, 4);
    }
    u8 digest[32];
    Sha256Final(&sha, digest);
    std::string text = std::to_string(x) + " " + std::to_string(y) + " ";
    for (u8 b : digest) {
        // Two digits and the terminator. The zero padding keeps the digest at 64 characters, so
        // byte 0x0a adds "0a" and not "a".
        char hex[3];
        snprintf(hex, sizeof(hex), "%02x", b);
        text += hex;
    }
    return text;
}

// ParseStep looks a command up here by its exact name and keeps a pointer to the row, so the table
// has to outlive the steps. Rows for functions without a result use the comma operator to make the
// call and then yield "-". A null last member means that any arguments which parse are accepted.
const Command s_commands[] = {
    {"CharCliMoveCode", "ii", [](const Args &a) { return Num(CharCliMoveCode((int)a[0].u, (int)a[1].u)); }, nullptr},
    {"CharCliMoveInDirection", "dfiiu",
     [](const Args &a) {
         // The i arguments were stored as u32, and the casts bring the sign back: "-1" was kept as
         // 0xFFFFFFFF and is passed as -1.
         CharCliMoveInDirection(a[0].dir, a[1].f, (int)a[2].u, (int)a[3].u, a[4].u);
         return std::string(kVoid);
     },
     nullptr},
    {"CharCliWalkToPoint", "p", [](const Args &a) { return CharCliWalkToPoint(&a[0].point), std::string(kVoid); }, nullptr},
    {"CharCliMoveToPoint", "p", [](const Args &a) { return CharCliMoveToPoint(&a[0].point), std::string(kVoid); }, nullptr},
    {"CharCliSendStopPoint", "", [](const Args &) { return CharCliSendStopPoint(), std::string(kVoid); }, nullptr},
    {"CharCliSetRotation", "f", [](const Args &a) { return Num(CharCliSetRotation(a[0].f)); }, nullptr},
    {"CharCliSetFacingDirection", "d", [](const Args &a) { return CharCliSetFacingDirection(a[0].dir), std::string(kVoid); }, nullptr},
    {"CharCliSetAutoFacing", "u", [](const Args &a) { return CharCliSetAutoFacing(a[0].u), std::string(kVoid); }, nullptr},
    {"CharCliSkillUse", "uuuu", [](const Args &a) { return Num(CharCliSkillUse(a[0].u, a[1].u, a[2].u, a[3].u)); }, HotKeyArg1},
    {"CharCliSetAiMode", "uu", [](const Args &a) { return CharCliSetAiMode(a[0].u, a[1].u), std::string(kVoid); },
     [](const Args &a) { return a[1].u < CHAR_AI_MODES; }},
    {"CharCliCommandTarget", "uu", [](const Args &a) { return CharCliCommandTarget(a[0].u, a[1].u), std::string(kVoid); }, nullptr},
    {"CharCliCommandClear", "u", [](const Args &a) { return CharCliCommandClear(a[0].u), std::string(kVoid); }, nullptr},
    {"CharCliCommandHotKey", "uu", [](const Args &a) { return CharCliCommandHotKey(a[0].u, a[1].u), std::string(kVoid); }, HotKeyArg1},
    {"CharCliRequest64", "uu", [](const Args &a) { return CharCliRequest64(a[0].u, a[1].u), std::string(kVoid); }, nullptr},
    {"CharCliHeroAdd", "u", [](const Args &a) { return Num(CharCliHeroAdd(a[0].u)); },
     [](const Args &a) { return a[0].u != HERO_UNUSED && a[0].u < HEROES; }},
    {"CharCliHeroKick", "u", [](const Args &a) { return Num(CharCliHeroKick(a[0].u)); },
     [](const Args &a) { return a[0].u != HERO_UNUSED && a[0].u <= HEROES; }},
    {"CharCliChallengeSetActive", "u", [](const Args &a) { return Num(CharCliChallengeSetActive(a[0].u)); }, nullptr},
    {"CharCliChallengeClearActive", "", [](const Args &) { return CharCliChallengeClearActive(), std::string(kVoid); }, nullptr},
    {"CharCliChallengeRequestA", "u", [](const Args &a) { return CharCliChallengeRequestA(a[0].u), std::string(kVoid); }, nullptr},
    {"CharCliChallengeRequestB", "u", [](const Args &a) { return CharCliChallengeRequestB(a[0].u), std::string(kVoid); }, nullptr},
    {"CharCliWorldAction0", "uu", [](const Args &a) { return CharCliWorldAction0(a[0].u, a[1].u), std::string(kVoid); }, nullptr},
    {"CharCliWorldAction1", "u", [](const Args &a) { return CharCliWorldAction1(a[0].u), std::string(kVoid); }, nullptr},
    {"CharCliWorldAction2", "uu", [](const Args &a) { return CharCliWorldAction2(a[0].u, a[1].u), std::string(kVoid); }, nullptr},
    {"CharCliWorldAction3", "uu", [](const Args &a) { return CharCliWorldAction3(a[0].u, a[1].u), std::string(kVoid); }, nullptr},
    {"CharCliWorldAction5", "uu", [](const Args &a) { return CharCliWorldAction5(a[0].u, a[1].u), std::string(kVoid); }, nullptr},
    {"CharCliRequest72", "u", [](const Args &a) { return CharCliRequest72(a[0].u), std::string(kVoid); }, nullptr},
    {"CharCliRequest81", "uu", [](const Args &a) { return CharCliRequest81(a[0].u, a[1].u), std::string(kVoid); }, nullptr},
    {"CharCliAgentNotice", "uu", [](const Args &a) { return CharCliAgentNotice(a[0].u, a[1].u), std::string(kVoid); }, nullptr},
    {"CharCliSendTargets", "uu", [](const Args &a) { return CharCliSendTargets(a[0].u, a[1].u), std::string(kVoid); }, nullptr},
    {"CharCliDropBundle", "", [](const Args &) { return CharCliDropBundle(), std::string(kVoid); }, nullptr},
    {"CharCliUseItem", "u", [](const Args &a) { return CharCliUseItem(a[0].u), std::string(kVoid); }, nullptr},
    {"CharCliUseItemOnAgent", "uu", [](const Args &a) { return CharCliUseItemOnAgent(a[0].u, a[1].u), std::string(kVoid); }, nullptr},
    {"CharCliSwitchWeaponSet", "u", [](const Args &a) { return CharCliSwitchWeaponSet(a[0].u), std::string(kVoid); },
     [](const Args &a) { return a[0].u < ITEM_PLAYER_EQUIP_SETS; }},
    {"CharCliItemMove", "uuu", [](const Args &a) { return CharCliItemMove(a[0].u, a[1].u, a[2].u), std::string(kVoid); }, nullptr},
    {"CharCliItemMoveForAgent", "uuuu",
     [](const Args &a) { return CharCliItemMoveForAgent(a[0].u, a[1].u, a[2].u, a[3].u), std::string(kVoid); }, nullptr},
    {"CharCliTransact", "uulqulq",
     [](const Args &a) {
         // Turns a quantity list given as "-" into a null pointer. For the line "5 CharCliTransact
         // 1 0 2 10 11 - 50 0 -", a[2] holds the list 10, 11, a[3] is none, a[4] is 50, a[5] is an
         // empty list and a[6] is none, so both quantity pointers are null.
         auto q = [](const Value &v) { return v.none ? nullptr : v.list.data(); };
         return Num(CharCliTransact(a[0].u, a[1].u, (unsigned)a[2].list.size(), a[2].list.data(), q(a[3]), a[4].u,
                                    (unsigned)a[5].list.size(), a[5].list.data(), q(a[6])));
     },
     nullptr},
    {"CharCliTransactQuoteRequest", "u", [](const Args &a) { return CharCliTransactQuoteRequest(a[0].u), std::string(kVoid); }, nullptr},
    {"CharCliTransactQuote", "uuulul",
     [](const Args &a) {
         // Unlike CharCliTransact this one has no quantity lists, so the second list's leading
         // number is a[4] and the list itself a[5].
         CharCliTransactQuote(a[0].u, a[1].u, a[2].u, (unsigned)a[3].list.size(), a[3].list.data(), a[4].u,
                              (unsigned)a[5].list.size(), a[5].list.data());
         return std::string(kVoid);
     },
     nullptr},
    {"CharCliSetAccountName", "us", [](const Args &a) { return Num(CharCliSetAccountName(a[0].u, a[1].text.c_str())); }, nullptr},
    {"CharCliGuildAdjustFaction", "uuu",
     [](const Args &a) { return CharCliGuildAdjustFaction(a[0].u, a[1].u, a[2].u), std::string(kVoid); }, nullptr},
    {"CharCliGuildRegister", "uss",
     [](const Args &a) { return Num(CharCliGuildRegister(a[0].u, a[1].text.c_str(), a[2].text.c_str())); }, nullptr},
    {"CharCliRequest58", "u", [](const Args &a) { return CharCliRequest58(a[0].u), std::string(kVoid); }, nullptr},
    {"CharCliRequest59", "u", [](const Args &a) { return CharCliRequest59(a[0].u), std::string(kVoid); }, nullptr},
    {"CharCliRequest82", "u", [](const Args &a) { return CharCliRequest82(a[0].u), std::string(kVoid); }, nullptr},
    {"CharCliMinimapDrawPoint", "up", [](const Args &a) { return CharCliMinimapDrawPoint(a[0].u, &a[1].point), std::string(kVoid); }, nullptr},
    {"CharCliMinimapDrawEnd", "p", [](const Args &a) { return CharCliMinimapDrawEnd(&a[0].point), std::string(kVoid); }, nullptr},
    {"CharCliTitleSelect", "u", [](const Args &a) { return CharCliTitleSelect(a[0].u), std::string(kVoid); }, nullptr},
    {"CharCliTitleClear", "", [](const Args &) { return CharCliTitleClear(), std::string(kVoid); }, nullptr},
    {"CinematicCliRequestSkip", "", [](const Args &) { return Num(CinematicCliRequestSkip()); }, nullptr},
    {"CharCliVote", "su", [](const Args &a) { return Num(CharCliVote(a[0].text.c_str(), a[1].u)); }, nullptr},
    {"CharCliRequest39", "", [](const Args &) { return CharCliRequest39(), std::string(kVoid); }, nullptr},
    {"CharCliRequest40", "u", [](const Args &a) { return CharCliRequest40(a[0].u), std::string(kVoid); }, nullptr},
    {"CharCliRequest43", "u", [](const Args &a) { return CharCliRequest43(a[0].u), std::string(kVoid); }, nullptr},
    {"CharCliRequest43Flag", "uu", [](const Args &a) { return CharCliRequest43Flag(a[0].u, a[1].u), std::string(kVoid); }, nullptr},
    {"CharCliRequest31", "u", [](const Args &a) { return CharCliRequest31(a[0].u), std::string(kVoid); }, nullptr},
    {"CharCliRequest32", "uu", [](const Args &a) { return CharCliRequest32(a[0].u, a[1].u), std::string(kVoid); }, nullptr},
    {"CharCliRequest33", "uu", [](const Args &a) { return CharCliRequest33(a[0].u, a[1].u), std::string(kVoid); }, nullptr},
    {"CharCliRequest35", "uu", [](const Args &a) { return CharCliRequest35(a[0].u, a[1].u), std::string(kVoid); }, nullptr},
    {"CharCliRequest36", "uuu", [](const Args &a) { return CharCliRequest36(a[0].u, a[1].u, a[2].u), std::string(kVoid); }, nullptr},
    {"CharCliRequest46", "u", [](const Args &a) { return CharCliRequest46(a[0].u), std::string(kVoid); }, nullptr},
    {"CharCliRequest65", "u", [](const Args &a) { return CharCliRequest65(a[0].u), std::string(kVoid); }, nullptr},
    {"CharCliRequest66", "u", [](const Args &a) { return CharCliRequest66(a[0].u), std::string(kVoid); }, nullptr},
    {"CharCliRequest67", "u", [](const Args &a) { return CharCliRequest67(a[0].u), std::string(kVoid); }, nullptr},
    {"CharCliRequest84", "u", [](const Args &a) { return CharCliRequest84(a[0].u), std::string(kVoid); }, nullptr},
    {"CharCliRequest86", "uu", [](const Args &a) { return CharCliRequest86(a[0].u, a[1].u), std::string(kVoid); }, nullptr},
    {"CharCliRequest89", "", [](const Args &) { return CharCliRequest89(), std::string(kVoid); }, nullptr},
    {"CharCliRequest90", "u", [](const Args &a) { return CharCliRequest90(a[0].u), std::string(kVoid); }, nullptr},
    {"CharCliRequest95", "uu", [](const Args &a) { return CharCliRequest95(a[0].u, a[1].u), std::string(kVoid); }, nullptr},
    {"AttribRaise", "uu",
     [](const Args &a) { return AttribStateGet(a[0].u) ? (AttribRaise(a[0].u, a[1].u), std::string(kVoid)) : kNone; },
     AttribArg1},
    {"AttribLower", "uu",
     [](const Args &a) { return AttribStateGet(a[0].u) ? (AttribLower(a[0].u, a[1].u), std::string(kVoid)) : kNone; },
     AttribArg1},
    // Queries.
    {"CharCliAgentGetAllegiance", "u",
     [](const Args &a) { return IsChar(a[0].u) ? Num((u32)CharCliAgentGetAllegiance(a[0].u)) : kNone; }, nullptr},
    {"CharCliAgentGetName", "u", [](const Args &a) { return IsChar(a[0].u) ? Utf8(CharCliAgentGetName(a[0].u)) : kNone; },
     nullptr},
    {"CharCliAgentGetLevel", "u", [](const Args &a) { return IsChar(a[0].u) ? Num(CharCliAgentGetLevel(a[0].u)) : kNone; },
     nullptr},
    {"CharCliSkillGetRecharge", "uu", [](const Args &a) { return Num(CharCliSkillGetRecharge(a[0].u, a[1].u)); },
     HotKeyArg1},
    {"CharCliAttribGetPointsAvail", "u",
     [](const Args &a) { return AttribStateGet(a[0].u) ? Num((u32)CharCliAttribGetPointsAvail(a[0].u)) : kNone; },
     nullptr},
    {"CharCliAttribGet", "uu",
     [](const Args &a) {
         // This test has to come first, because the entry fetched below is dereferenced without a
         // null check; AttribArg1 has already bounded the index. The constant is wrapped in
         // std::string because a lambda with a deduced return type must return the same type
         // everywhere.
         if (!AttribStateGet(a[0].u))
             return std::string(kNone);
         const AttribEntry *e = CharCliAttribGet(a[0].u, a[1].u);
         return Num(e->baseValue) + " " + Num(e->value);
     },
     AttribArg1},
    {"CharCliGetStat", "u", [](const Args &a) { return Num(CharCliGetStat(a[0].u)); },
     [](const Args &a) { return a[0].u < CHAR_STATS; }},
    {"Pools", "u", [](const Args &a) { return Pools(a[0].u); }, nullptr},
    {"AccountCliFeatureGetCount", "u", [](const Args &a) { return Num(AccountCliFeatureGetCount(a[0].u)); }, nullptr},
    {"AccountCliFeatureGetRemaining", "u", [](const Args &a) { return Num(AccountCliFeatureGetRemaining(a[0].u)); },
     nullptr},
    {"AccountCliEffectGetCurrent", "", [](const Args &) { return Num(AccountCliEffectGetCurrent()); }, nullptr},
    {"AccountCliUnlockGetWords", "u",
     [](const Args &a) {
         // Filled in by the call below. The answer is the count followed by the words in decimal,
         // so two words 5 and 7 give "2 5 7" and an empty set gives just "0".
         unsigned n;
         const u32 *w = AccountCliUnlockGetWords(a[0].u, &n);
         std::string out = Num(n);
         for (unsigned i = 0; i < n; ++i)
             out += " " + Num(w[i]);
         return out;
     },
     nullptr},
    {"MapBits", "", [](const Args &) { return MapBits(); }, nullptr},
};

// Transaction lists are the messages' own limit.
constexpr size_t kListLimit = 16;

// One line of the --do file with its arguments already converted and checked, so nothing is parsed
// once the run has started. The command pointer refers to a row of s_commands.
struct Step {
    u32 frame;
    const Command *command;
    Args args;
};

// Serves signed and unsigned arguments alike by accepting -2147483648 to 4294967295 and keeping
// the low 32 bits. Base 0 means C prefixes count: "0x10" is 16 and "010" is 8.
bool ParseNumber(const std::string &word, u32 *out) {
    // Without this an empty word would pass as 0, since strtoll would leave end on the terminator.
    if (word.empty())
        return false;
    char *end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would reject a good number.
    errno = 0;
    long long value = strtoll(word.c_str(), &end, 0);
    if (*end || errno || value < -(1LL << 31) || value > 0xFFFFFFFFLL)
        return false;
    *out = (u32)value;
    return true;
}

// The whole word has to be consumed: "1.5x" leaves end at the x and fails. The output is written
// even then, which is harmless because ParseStep gives up on the line.
bool ParseFloat(const std::string &word, float *out) {
    if (word.empty())
        return false;
    char *end = nullptr;
    *out = strtof(word.c_str(), &end);
    return !*end;
}

// One --do line; a line broken in any way is a usage error with its number.
const char *ParseStep(const std::string &line, Step *step) {
    // Returns null on success and otherwise a message for LoadSteps to print. The step must come
    // in with empty args, and after an error it is only partly filled. Splitting on whitespace
    // means a text argument cannot hold spaces, and it also drops the carriage return of a CRLF
    // line.
    std::istringstream in(line);
    std::string word;
    if (!(in >> word) || !ParseNumber(word, &step->frame))
        return "a frame number first";
    if (!(in >> word))
        return "a command after the frame";
    step->command = nullptr;
    for (const Command &c : s_commands)
        if (word == c.name)
            step->command = &c;
    if (!step->command)
        return "unknown command";
    // The remaining words are collected first, rather than read one at a time, so that kind q can
    // look at the next word without consuming it and leftovers can be noticed at the end.
    std::vector<std::string> words;
    while (in >> word)
        words.push_back(word);
    size_t next = 0;
    // Hands out the next word, or false when the line has run out. The cases below chain it with
    // && so that parsing stops at the first word that is absent or bad.
    auto take = [&](std::string *w) {
        if (next >= words.size())
            return false;
        *w = words[next++];
        return true;
    };
    for (const char *kind = step->command->kinds; *kind; ++kind) {
        Value v;
        std::string w;
        bool ok = true;
        switch (*kind) {
            case 'u':
            case 'i':
                ok = take(&w) && ParseNumber(w, &v.u);
                break;
            case 'f':
                ok = take(&w) && ParseFloat(w, &v.f);
                break;
            case 'p':
                // A point uses up three words but still adds a single Value, so word positions and
                // argument indices drift apart after it.
                ok = take(&w) && ParseFloat(w, &v.point.x) && take(&w) && ParseFloat(w, &v.point.y) && take(&w) &&
                     ParseNumber(w, &v.point.plane);
                break;
            case 'd':
                ok = take(&w) && ParseFloat(w, &v.dir[0]) && take(&w) && ParseFloat(w, &v.dir[1]);
                break;
            case 's': {
                ok = take(&w);
                // UTF-8 text never decodes to more UTF-16 units than it has bytes (a four-byte
                // character becomes two units), so the byte length plus a terminator is enough.
                std::vector<char16_t> units(w.size() + 1);
                ok = ok && OsStrFromUtf8Strict(units.data(), w.c_str(), units.size());
                if (ok)
                    v.text = units.data();
                break;
            }
            case 'l': {
                u32 count = 0;
                // The count is checked against the limit before any value is read, so a huge count
                // cannot grow the list.
                ok = take(&w) && ParseNumber(w, &count) && count <= kListLimit;
                // emplace_back appends a zero and returns a reference to it, which the parse then
                // overwrites. The loop ends at the first bad word, leaving ok false.
                for (u32 i = 0; ok && i < count; ++i)
                    ok = take(&w) && ParseNumber(w, &v.list.emplace_back());
                break;
            }
            case 'q': {
                // A q takes its length from the argument just before it, so in a kinds string it
                // must directly follow an l; as the first letter it would read the back of an
                // empty vector.
                size_t count = step->args.back().list.size();
                // Only a lone "-" means no quantities; "-5" is still read as a number. After an
                // empty list the loop below takes no words, so the "-" may then be left out.
                if (next < words.size() && words[next] == "-") {
                    ++next;
                    v.none = true;
                    break;
                }
                for (size_t i = 0; ok && i < count; ++i)
                    ok = take(&w) && ParseNumber(w, &v.list.emplace_back());
                break;
            }
        }
        if (!ok)
            return "an argument is missing or not a number";
        // Pushed only after a full parse, which keeps the arguments lined up with the letters of
        // kinds.
        step->args.push_back(std::move(v));
    }
    if (next != words.size())
        return "too many arguments";
    // Runs last, when every argument is present, because the range checks index into args
    // directly.
    if (step->command->valid && !step->command->valid(step->args))
        return "an argument is out of the command's range";
    return nullptr;
}

// ---- the run -------------------------------------------------------------------------------------
struct Run {
    // State of the single run, shared by main and the event callbacks. main fills in the options
    // before the program starts; the callbacks change the rest. A null trace means that nothing is
    // written.
    FILE *trace = nullptr;
    const char *mapPath = nullptr;
    u32 frames = 100;
    u32 frameMs = 16;
    // Ordered by frame, with file order kept inside a frame. LoadSteps enforces this, and RunSteps
    // depends on it because it only ever looks at the step at nextStep.
    std::vector<Step> steps;
    size_t nextStep = 0;
    // True from Connected until Finish; OnFrame counts no frames outside that span. The done flag
    // below stays set once the outcome is decided.
    bool running = false;
    bool done = false;
    u32 framesRun = 0;
    u32 lastFrame = 0;
    HGrDevice device = nullptr;
    // Starts as not reached, so a run that ends before anything calls Finish still exits with a
    // failure.
    int result = SIGN_IN_NOT_REACHED;
};
Run s_run;

// Payload words of the UI messages whose payload is known; others trace the id alone.
unsigned PayloadWords(u32 id) {
    // UiTap reads this many 32-bit words straight from the payload, so a count must never exceed
    // what the sender of that message provides. An id without a case gives 0 and its payload is
    // left alone.
    switch (id) {
        case UI_MSG_PLAYER_AGENT_SET:
        case UI_MSG_CHAR_STAT_CHANGED:
        case UI_MSG_CINEMATIC_START:
        case UI_MSG_CINEMATIC_DELAY:
            return 1;
        case UI_MSG_CINEMATIC_EVENT:
            return 2;
        case UI_MSG_CINEMATIC_FADE:
            return 3;
        case UI_MSG_ATTRIB_POINTS:
            return 2;
        case UI_MSG_SKILLBAR_SLOT_STATE:
            return 4;
        case UI_MSG_QUEST_MARKER:
            return 7;
        case UI_MSG_ACCOUNT_BIT_CLEARED:
        case UI_MSG_PVP_UNLOCK_REMOVED:
        case UI_MSG_SKILL_UNLOCK_CLEARED:
        case UI_MSG_SKILL_UNLOCK_SET:
        case UI_MSG_ACCOUNT_EFFECT_ENDED:
        case UI_MSG_PVP_UNLOCK_ADDED:  // its unlock index
            return 1;
        case UI_MSG_ACCOUNT_FEATURE_UPDATE:
            return 3;
        case UI_MSG_ACCOUNT_RECORD_ADDED:
            return 4;
        default:
            return 0;
    }
}

void UiTap(unsigned id, const void *payload, void *) {
    if (!s_run.trace)
        return;
    fprintf(s_run.trace, "ui 0x%x", id);
    // A message posted without a payload traces its id alone, even when its id is listed with
    // words.
    unsigned words = payload ? PayloadWords(id) : 0;
    for (unsigned i = 0; i < words; ++i) {
        u32 word;
        // Copied bytewise because the payload's type and alignment are not known here. Words are
        // traced as raw bits, so a float 1.0 appears as 3f800000.
        memcpy(&word, (const u8 *)payload + 4 * i, 4);
        fprintf(s_run.trace, " %x", word);
    }
    fputc('\n', s_run.trace);
    // Flushed per line, so the trace is complete up to the last message if the process dies, and a
    // test can follow it while the run goes on.
    fflush(s_run.trace);
}

// The first outcome wins: a later call, such as a lost connection reported while quitting after
// the last frame, changes neither the exit code nor the log. It is also handed to the sign-in code
// as its callback for a failure. A null reason skips the log line.
void Finish(int result, const char *why) {
    if (s_run.done)
        return;
    s_run.done = true;
    s_run.running = false;
    s_run.result = result;
    if (why)
        LogMsg(result ? LOG_TYPE_ERROR : LOG_TYPE_DEBUG, "%s", why);
    // Asked for last, after the state is stored, so whatever runs as a result already sees the run
    // as done.
    EventQuitContext();
}

void Connected() {
    s_run.running = true;
    // The first frame's elapsed time is measured from here; left at 0, the first AgentUpdate would
    // be handed the whole clock value.
    s_run.lastFrame = ExeTimeGetMs();
    // Needed because OnFrame compares the count only after running a frame, so a run of zero
    // frames would otherwise still do one.
    if (!s_run.frames)
        Finish(SIGN_IN_OK, "No frames to run");
}

const SignInProcs s_signIn = {Connected, Finish};

// Runs the steps due on this frame in file order. Testing for equality is enough because the steps
// are sorted and OnFrame passes each frame number once, in order: with steps on 3, 3 and 7, frame
// 3 runs two, frames 4 to 6 none and frame 7 the last.
void RunSteps(u32 frame) {
    while (s_run.nextStep < s_run.steps.size() && s_run.steps[s_run.nextStep].frame == frame) {
        const Step &step = s_run.steps[s_run.nextStep++];
        // The command runs whether or not there is a trace. UI messages tapped while it runs are
        // written ahead of its "cmd" line.
        std::string result = step.command->run(step.args);
        if (s_run.trace) {
            fprintf(s_run.trace, "cmd %s %s\n", step.command->name, result.c_str());
            fflush(s_run.trace);
        }
    }
}

void OnFrame(const EventHdr *, const void *) {
    // Called on every pass, connected or not, and before the clock is read. If Connected sets
    // lastFrame during this call, now is not earlier than it; read the other way round, the
    // unsigned difference below could wrap to a huge value.
    SignInOnFrame();
    u32 now = ExeTimeGetMs();
    // The unsigned subtraction also holds when the millisecond counter wraps: from 0xFFFFFFF8 to
    // 0x00000008 gives 16.
    if (!s_run.running || now - s_run.lastFrame < s_run.frameMs)
        return;
    // Passes the time that really went by, not the requested pace. With a pace of 16, a pass that
    // comes after 18 ms hands over 18, and the next wait starts from there.
    AgentUpdate((int)(now - s_run.lastFrame));
    // The game camera's part: a playing cinematic advances with the frame.
    if (CinematicCliIsPlaying()) {
        // The camera values are required outputs that this tool has no use for. The call matters
        // for moving the cinematic on, and it takes seconds, so 16 ms becomes 0.016.
        Coord3f eye, lookAt;
        float fov;
        u32 flags;
        CinematicCliUpdate((float)(now - s_run.lastFrame) / 1000.0f, &eye, &lookAt, &fov, &flags);
    }
    // Moved on only after both updates have used the old value for their elapsed time.
    s_run.lastFrame = now;
    // Uses the count before it is raised, so the first frame is 0 and a run of 100 frames covers 0
    // to 99. The last frame's steps still run before the run finishes.
    RunSteps(s_run.framesRun);
    if (++s_run.framesRun < s_run.frames)
        return;
    if (SignInIsConnected())
        Finish(SIGN_IN_OK, "Frames done");
    else
        Finish(SIGN_IN_LOST, "The game connection was lost");
}

void OnQuit(const EventHdr *, const void *) {
    // Taken off first, so messages posted during the teardown below do not reach the trace.
    WorldUiTapSet(nullptr, nullptr);
    AgentClearAll(1);
    SignInShutdown();
    // The device belongs to the thread that made it.
    if (s_run.device)
        HandleClose(s_run.device);
    s_run.device = nullptr;
}

// Returns false at the first step that fails and writes rect only once the map exists. The device
// is kept in s_run from the start, so OnQuit closes it even when the map fails to load.
bool LoadMap(float rect[4]) {
    // The map loads its graphics too: a recording device stands in for the window.
    s_run.device = GrDeviceCreate(GR_INTERFACE_DDI, 0, nullptr);
    if (!s_run.device)
        return false;
    GrDeviceSetMode(s_run.device, GR_MODE_WINDOWED);
    GrDeviceValidate(s_run.device);
    std::vector<char16_t> name(strlen(s_run.mapPath) + 1);
    if (!OsStrFromUtf8Strict(name.data(), s_run.mapPath, name.size()))
        return false;
    if (!MapCreate(name.data(), 0, nullptr, nullptr))
        return false;
    MapGetRect(rect);
    // An empty or reversed rectangle counts as a failed load, because it is about to become the
    // agents' world.
    return rect[0] < rect[2] && rect[1] < rect[3];
}

void OnFirstEvent(const EventHdr *, const void *) {
    // The handlers go in before anything that can call Finish, so a map that fails to load still
    // goes through OnQuit.
    EventRegisterHandler(EVENT_QUIT, OnQuit, 0);
    EventRegisterHandler(EVENT_MESSAGE, SignInOnMessage, 0);
    EventRegisterHandler(EVENT_FRAME_BEGIN, OnFrame, 0);
    // About 2 ms a pass, finer than the default pace of 16, so OnFrame notices soon after a frame
    // falls due.
    EventSetMaxFrameRate(500);
    // Set before the map loads and sign-in begins, so UI messages posted during either are traced
    // too.
    WorldUiTapSet(UiTap, nullptr);
    // The world used without a map; LoadMap overwrites it with the map's own rectangle. Either way
    // it is set before sign-in starts.
    float world[4] = {0, 0, 20000, 20000};
    if (s_run.mapPath && !LoadMap(world))
        return Finish(SIGN_IN_NOT_REACHED, "The map did not load");
    AgentSetWorldRect(world);
    SignInBegin(&s_signIn);
}

void Start() {
    SignInSetServer();
    EventContextCreate(OnFirstEvent, 0, nullptr, nullptr);
}

void Shutdown() {
    if (s_run.trace)
        fclose(s_run.trace);
    // Cleared so that UiTap and RunSteps, which test for null, cannot write to the closed file.
    s_run.trace = nullptr;
}

// ---- the tables ----------------------------------------------------------------------------------
std::string FieldText(MsgField field) {
    // Indexed by the field type's number, so the order must follow the MSG_FIELD type values. A
    // type at or past MSG_FIELD_TYPES prints "?".
    static const char *const s_names[] = {"dword", "float", "float2", "float3", "int", "blob", "array",
                                          "string", "int2", "blob2", "array2", "array_count", "repeat"};
    unsigned type = MSG_FIELD_TYPE_GET(field);
    std::string text = type < MSG_FIELD_TYPES ? s_names[type] : "?";
    unsigned count = MSG_FIELD_COUNT_GET(field);
    // Types that carry a count print it after a colon, so an int field with count 4 reads "int:4".
    // An array count also names the field index it refers to, before the count. The remaining
    // types print their name alone.
    switch (type) {
        case MSG_FIELD_INT:
        case MSG_FIELD_INT_ALT:
        case MSG_FIELD_BLOB:
        case MSG_FIELD_BLOB_ALT:
        case MSG_FIELD_STRING:
        case MSG_FIELD_STRUCT_COUNT:
            return text + ":" + std::to_string(count);
        case MSG_FIELD_ARRAY_COUNT:
            return text + ":" + std::to_string(MSG_FIELD_INDEX_GET(field)) + ":" + std::to_string(count);
        default:
            return text;
    }
}

void PrintEntry(const char *direction, const MsgField *cmds, unsigned count, unsigned limit) {
    // Element 0 of a format is the message id and the fields follow from 1, so count must be at
    // least 1; PrintTables skips empty entries for that reason. The record size is what
    // MsgFormatValidate returns.
    printf("game %s 0x%02x %u", direction, cmds[0], MsgFormatValidate(cmds, count, limit));
    for (unsigned i = 1; i < count; ++i)
        printf(" %s", FieldText(cmds[i]).c_str());
    putchar('\n');
}

int PrintTables() {
    // Puts the game messages on the channel without connecting to anything, so the tables can be
    // printed with no server at hand.
    VcGameRegister();
    MsgChannel *channel = MsgChannelFind(MSG_CHANNEL_GAME, nullptr);
    if (!channel)
        return 1;
    // The array is indexed by message id, and an entry with count 0 is an id with no message. Sent
    // and received formats are validated against different limits.
    for (unsigned id = 0; id < channel->m_sendMsgs.Count(); ++id)
        if (const MsgSendEntry &e = channel->m_sendMsgs[id]; e.count)
            PrintEntry("c2s", e.cmds, e.count, MSG_FIELD_LIMIT_SMALL);
    for (unsigned id = 0; id < channel->m_recvMsgs.Count(); ++id)
        if (const MsgRecvEntry &e = channel->m_recvMsgs[id]; e.count)
            PrintEntry("s2c", e.cmds, e.count, MSG_FIELD_LIMIT_LARGE);
    VcGameUnregister();
    return 0;
}

// Needs the final frame count, which is why main calls it after all options are read. The first
// bad line stops the load, so a run never starts with part of a script.
bool LoadSteps(const char *path) {
    std::ifstream in(path);
    if (!in) {
        fprintf(stderr, "vychar: cannot read %s\n", path);
        return false;
    }
    std::string line;
    // Counts skipped lines as well, so the number in an error matches the one an editor shows.
    for (unsigned number = 1; std::getline(in, line); ++number) {
        // The carriage return counts as blank, so an empty line in a CRLF file is skipped instead
        // of being parsed.
        size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#')
            continue;
        Step step;
        if (const char *why = ParseStep(line, &step)) {
            fprintf(stderr, "vychar: %s:%u: %s\n", path, number, why);
            return false;
        }
        // Frames run from 0 to one below the count, so with 100 frames a step on 99 is accepted
        // and one on 100 is refused instead of being left unrun. A negative frame wraps to a large
        // value and is refused here too.
        if (step.frame >= s_run.frames) {
            fprintf(stderr, "vychar: %s:%u: frame %u is past the run's last\n", path, number, step.frame);
            return false;
        }
        // Equal frames are allowed and keep their order; a smaller one would never be reached by
        // RunSteps and would hold up those behind it.
        if (!s_run.steps.empty() && step.frame < s_run.steps.back().frame) {
            fprintf(stderr, "vychar: %s:%u: frames must not go back\n", path, number);
            return false;
        }
        s_run.steps.push_back(std::move(step));
    }
    return true;
}

int Usage() {
    fprintf(stderr, "usage: vychar --tables\n"
                    "       vychar [--map FILE] [--trace FILE] [--do FILE] [--frames N] [--frame-ms MS] "
                    "-authsrv HOST:PORT -portal HOST:PORT @FILE\n");
    return SIGN_IN_USAGE;
}

}  // namespace

int main(int argc, char **argv) {
    SignInLogToStderr("vychar");
    // The map's graphics go to the recording device unless the caller names another.
    setenv("VY_GFX", "null", 0);
    // Done ahead of the option loop because --tables prints and returns from inside it.
    ProgramRegisterModules();
    // Collects the arguments meant for the program itself, with the tool's name first as in any
    // argv. The pointers refer to argv, which lasts until main returns.
    std::vector<char *> client = {argv[0]};
    const char *tracePath = nullptr;
    const char *doPath = nullptr;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // An option in last place has no value, so it matches none of the branches that need one
        // and ends as a usage error at the "--" test.
        bool value = i + 1 < argc;
        // Accepted only on its own; together with other arguments it falls through to the usage
        // error.
        if (arg == "--tables" && argc == 2) {
            return PrintTables();
        } else if (arg == "--map" && value) {
            s_run.mapPath = argv[++i];
        } else if (arg == "--trace" && value) {
            tracePath = argv[++i];
        } else if (arg == "--do" && value) {
            doPath = argv[++i];
        } else if (arg == "--frames" && value) {
            if (!SignInParseU32(argv[++i], 10000000, &s_run.frames))
                return Usage();
        } else if (arg == "--frame-ms" && value) {
            // A pace of 0 is refused, so a counted frame always covers at least 1 ms.
            if (!SignInParseU32(argv[++i], 10000, &s_run.frameMs) || !s_run.frameMs)
                return Usage();
        } else if (arg.rfind("--", 0) == 0) {
            // rfind from position 0 can only match at the start, which makes this a prefix test.
            // Single-dash arguments such as -authsrv and the @file go on to the program.
            return Usage();
        } else {
            client.push_back(argv[i]);
        }
    }
    // Left until the loop is over, so --frames may come after --do on the command line.
    if (doPath && !LoadSteps(doPath))
        return SIGN_IN_USAGE;
    // Opened after the script has been checked, so a mistake in the --do file does not wipe the
    // trace of an earlier run.
    if (tracePath && !(s_run.trace = fopen(tracePath, "w"))) {
        fprintf(stderr, "vychar: cannot write %s\n", tracePath);
        return 1;
    }
    // A false return means the program could not be run and exits with 1; otherwise the exit code
    // is whatever Finish stored, or not reached if it was never called.
    if (!SignInRunProgram("vychar", (int)client.size(), client.data(), Start, Shutdown))
        return 1;
    return s_run.result;
}
