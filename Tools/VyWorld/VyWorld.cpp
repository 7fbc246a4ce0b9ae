// vyworld: the player's place in the game world (the mission client) driven headless.
//   vyworld [--character NAME] [--enter GT:MISSION] [--reconnect] [--map-fail] [--trace FILE]
//           [--do FILE] [--seconds N] CLIENT-ARGS...
// Signs in as vychar does and enters the game through the mission client: the played character's
// grant is connected with MissionCliConnectGame (server = the grant's ticket, transfer key = the
// game server's address record), or, with --reconnect, MissionCliReconnect uses the reconnect
// record of the user's local archive (Vy.dat in the user data folder). Once the game connection is first ready,
// --enter travels with RedirectMission(GT, MISSION, -3, 0, -1), and the run lasts N seconds
// (default 10). Standing in for the game frame, it answers UI_MSG_MAP_CREATE with "loaded" when
// the map's file is in the archive (never with --map-fail). With VY_FILE_SERVERS set, the files
// the manifests name are downloaded into that archive from those file servers. The run's end is the process's end, not a log-out: MissionCliStop, which deletes
// the reconnect record, is not called, so a later --reconnect run finds the record the last
// disconnect left. The chat log is kept as the interface keeps it, whispers shown as they come
// (the command chat.dump writes it to ChatDump in the user data folder).
// The trace (created 0600: it holds transfer keys) gets one line for each of:
//   ui 0x<id> <payload hex>   a UI message the game-state clients post (the id alone when its
//                             payload holds pointers or is not known here)
//   send 0x<id> <field hex>   a game message the game-state clients send (the record after its id)
//   cm <id> <payload hex>     the network layer's client messages 29 (map transfer), 30 (game
//                             connection result), 31 (game connection lost), 35 (a play
//                             request's result), 51 (the stored
//                             data file arrived) and the friend list's 38, 39, 40 and 44
//   cmd <name> <result>       a --do command
//   text <what> <UTF-8>       a text a command decodes (item.text: its name, then its description)
// The --do file holds lines "<when> <command> <args...>", run in order. <when> is a number of ms
// after the game connection was first ready, or a trace event "ui:0x<id>", "send:0x<id>",
// "cm:<id>", optionally ":<hex>" the start of its hex, that must happen after the line before ran.
// Arguments are numbers (a leading - and 0x allowed) and words. Lines starting with # are skipped.
// Exit codes: 0 done while connected, 1 the game server not reached, 2 bad usage, 3 the game
// connection refused or lost.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Base/Event/EvtApi.h"
#include "Base/File/File.h"
#include "Base/Os/Exe.h"
#include "Base/Os/OsStr.h"
#include "Base/Rtl/Log.h"
#include "Client/Char/CharCli.h"
#include "Client/Char/CharSkills.h"
#include "Client/Chat/Chat.h"
#include "Client/Comm/CommCli.h"
#include "Client/Download/DnInt.h"
#include "Client/Download/Download.h"
#include "Client/Friend/FriendCli.h"
#include "Client/Guild/GuildCli.h"
#include "Client/Guild/GuildMsg.h"
#include "Client/Const/Const.h"
#include "Client/Item/ItemCalls.h"
#include "Client/Item/ItemMsg.h"
#include "Client/Main/ProgramModules.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Mission/MissionManifest.h"
#include "Client/Mission/MissionMsg.h"
#include "Client/Party/PartyMsg.h"
#include "Client/Net/Cli/VcAccount.h"
#include "Client/Net/Cli/VcAuth.h"
#include "Client/Net/Cli/VcGame.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/Pref/Pref.h"
#include "Client/Trade/TradeCli.h"
#include "Client/World/World.h"
#include "Client/World/WorldUiMsg.h"
#include "Client/World/WorldUiPayload.h"
#include "Engine/Text/TextDecode.h"
#include "Net/FileCli/FcCli.h"
#include "Net/Msg/MsgConn.h"
#include "Tools/Common/SignIn.h"

// SDL keeps a small per-thread record (its error text) for threads it did not make.
extern "C" const char *__lsan_default_suppressions() {
    return "leak:libSDL2-2.0.so\n";
}

namespace {

constexpr const char *kTool = "vyworld";

// ---- the command table ---------------------------------------------------------------------------
struct Value {
    u32 u = 0;
    std::u16string text;
};
using Args = std::vector<Value>;

constexpr const char *kVoid = "-";
std::string Num(u32 value) {
    return std::to_string(value);
}
std::string Signed(int value) {
    return std::to_string(value);
}

struct Command {
    const char *name;
    // One letter an argument: u number, s word.
    const char *kinds;
    std::string (*run)(const Args &a);
};

void Finish(int result, const char *why);
bool IsConnected();
std::string ItemText(u32 item, u32 flags);

u32 NextGuildToken() {
    static u32 s_token;
    return ++s_token;
}

const Command s_commands[] = {
    // Travel.
    {"RedirectMission", "uuuuu",
     [](const Args &a) {
         RedirectMission(a[0].u, a[1].u, (int)a[2].u, (int)a[3].u, (int)a[4].u);
         return std::string(kVoid);
     }},
    {"MissionCliTravelDefault", "u",
     [](const Args &a) { return MissionCliTravelDefault(a[0].u != 0), std::string(kVoid); }},
    {"MissionCliTravelWithKey", "uuuuu",
     [](const Args &a) {
         const u32 key[4] = {a[1].u, a[2].u, a[3].u, a[4].u};
         MissionCliTravelWithKey(a[0].u, key);
         return std::string(kVoid);
     }},
    {"MissionCliRetryTravel", "", [](const Args &) { return MissionCliRetryTravel(), std::string(kVoid); }},
    {"MissionCliCancelConnect", "", [](const Args &) { return Signed(MissionCliCancelConnect()); }},
    {"MissionCliCancelAll", "", [](const Args &) { return Signed(MissionCliCancelAll()); }},
    {"MissionCliReconnect", "", [](const Args &) { return MissionCliReconnect(), std::string(kVoid); }},
    {"MissionCliForgetReconnect", "", [](const Args &) { return MissionCliForgetReconnect(), std::string(kVoid); }},
    {"MissionCliCreateCharacter", "suu",
     [](const Args &a) {
         const u32 data[2] = {a[1].u, a[2].u};
         MissionCliCreateCharacter(a[0].text.c_str(), data);
         return std::string(kVoid);
     }},
    // Character creation on a preview character: its profession (chapter, profession), a dye
    // (equipment slot, colour), the controlled agent the answers name, and playing the new
    // character by its name.
    {"char.profession", "uu",
     [](const Args &a) { return CharCliCreateSetProfession(a[0].u, a[1].u), std::string(kVoid); }},
    {"item.dye", "uu", [](const Args &a) { return ItemCliSetEquipColor(a[0].u, a[1].u), std::string(kVoid); }},
    {"CharCliAgentGetControlled", "", [](const Args &) { return Num(CharCliAgentGetControlled()); }},
    {"VcPlayCharacter", "s", [](const Args &a) { return VcPlayCharacter(a[0].text.c_str()), std::string(kVoid); }},
    // The played character's key.
    {"MissionCliCanReconnect", "",
     [](const Args &) { return Num(MissionCliCanReconnect(MissionCliGetCharacterKey())); }},
    // Queries.
    {"MissionCliIsConnecting", "", [](const Args &) { return Num(MissionCliIsConnecting()); }},
    {"MissionCliIsConnected", "", [](const Args &) { return Num(MissionCliIsConnected()); }},
    {"MissionCliIsGameReady", "", [](const Args &) { return Num(MissionCliIsGameReady()); }},
    {"MissionCliIsObserver", "", [](const Args &) { return Num(MissionCliIsObserver()); }},
    {"MissionCliIsPrivileged", "", [](const Args &) { return Num(MissionCliIsPrivileged()); }},
    {"MissionCliIsGameMaster", "", [](const Args &) { return Num(MissionCliIsGameMaster()); }},
    {"MissionCliGetMission", "", [](const Args &) { return Num(MissionCliGetMission()); }},
    {"MissionCliGetPlayerMission", "", [](const Args &) { return Num(MissionCliGetPlayerMission()); }},
    {"MissionCliGetMap", "", [](const Args &) { return Num(MissionCliGetMap()); }},
    {"MissionCliGetPlayerMap", "", [](const Args &) { return Num(MissionCliGetPlayerMap()); }},
    {"MissionCliGetPlayerId", "", [](const Args &) { return Num(MissionCliGetPlayerId()); }},
    {"MissionCliGetTerritory", "", [](const Args &) { return Signed(MissionCliGetTerritory()); }},
    {"MissionCliGetLanguage", "", [](const Args &) { return Signed(MissionCliGetLanguage()); }},
    // Party commands; a refused lock request answers its result code.
    {"party.invite", "u", [](const Args &a) { return PartyCliInvitePlayer(a[0].u), std::string(kVoid); }},
    {"party.leave", "", [](const Args &) { return PartyCliLeaveParty(), std::string(kVoid); }},
    {"party.lock", "", [](const Args &) { return Num(PartyCliRequestLock()); }},
    {"party.unlock", "", [](const Args &) { return Num(PartyCliRequestUnlock()); }},
    // Guild: an invitation of a member (needs rank 4 or 5), leaving the guild; each takes the next
    // request token. guild.done is the last token the server reported done.
    {"guild.invite", "s",
     [](const Args &a) { return GuildCliRequestB4Kind1(a[0].text.c_str(), NextGuildToken()), std::string(kVoid); }},
    {"guild.leave", "", [](const Args &) { return GuildCliRequestBA(NextGuildToken()), std::string(kVoid); }},
    {"guild.done", "", [](const Args &) { return Num(GuildCliGetLastDoneToken()); }},
    // Observable games: the list request, then a game of the list by its key.
    {"observe.list", "", [](const Args &) { return MissionCliRequestObserveList(), std::string(kVoid); }},
    {"observe.count", "", [](const Args &) { return Num(MissionCliObserveGetCount()); }},
    {"observe.game", "u", [](const Args &a) { return MissionCliObserveGame(a[0].u), std::string(kVoid); }},
    // Feats: GROUP FEAT, asked of the server or answered from a group completed within a minute.
    {"feat.request", "uu", [](const Args &a) { return MissionCliFeatRequest(a[0].u, a[1].u), std::string(kVoid); }},
    // Tournaments: the current table's ids in order, after their count.
    {"tournament.list", "",
     [](const Args &) {
         std::string out = Num(MissionCliTournamentGetCount());
         u32 cursor = 0;
         while (const MissionTournament *t = MissionCliTournamentEnum(&cursor))
             out += " " + Num(t->id);
         return out;
     }},
    // The player's text language (sent while connected; clears the verified missions).
    {"lang.text", "u", [](const Args &a) { return MissionCliSetTextLanguage(a[0].u), std::string(kVoid); }},
    // Items: ITEM BAG SLOT with BAG the server's bag id; equip uses the item, drop destroys it.
    {"item.move", "uuu", [](const Args &a) { return ItemMsgSendMove(a[0].u, a[1].u, a[2].u), std::string(kVoid); }},
    {"item.equip", "u", [](const Args &a) { return ItemMsgSendUse(a[0].u), std::string(kVoid); }},
    {"item.drop", "u", [](const Args &a) { return ItemMsgSendDestroy(a[0].u), std::string(kVoid); }},
    // Trades: an item and its quantity into the open session's offer; cancel answers 1 without one.
    {"trade.add", "uu", [](const Args &a) { return Num(TradeCliAddItem(a[0].u, a[1].u)); }},
    {"trade.cancel", "", [](const Args &) { return Num(TradeCliCancel()); }},
    // A chat line: the channel's designator word, then the text (value 0).
    {"chat.send", "ss",
     [](const Args &a) { return Num(CommCliSendChat((a[0].text + a[1].text).c_str(), 0)); }},
    // Friends: NAME (as friend and character name) and a category; local categories 3 and 4 answer
    // the entry's id. A remove names the friend; "none" when the list has no such name.
    {"friend.add", "su",
     [](const Args &a) {
         const FriendEntry *e = FriendCliAdd(a[0].text.c_str(), a[0].text.c_str(), a[1].u);
         return e ? Num(e->id) : std::string(kVoid);
     }},
    {"friend.remove", "s",
     [](const Args &a) {
         const FriendEntry *e = FriendCliFindByName(a[0].text.c_str());
         return e ? (FriendCliRemove(e->id), std::string(kVoid)) : std::string("none");
     }},
    // Chat.
    {"chat.dump", "", [](const Args &) { return ChatLogDump(), std::string(kVoid); }},
    // "<1 when suppressed> <the text as the filter left it>".
    {"chat.filter", "us",
     [](const Args &a) {
         std::u16string text = a[1].text;
         const BOOL suppressed = ChatFilterText(text.data(), a[0].u);
         std::string utf8(4 * text.size() + 1, '\0');
         OsStrToUtf8Strict(utf8.data(), text.c_str(), utf8.size());
         return Num(suppressed) + " " + utf8.c_str();
     }},
    // ITEM FLAGS: the item's name and description built with those flags, decoded into "text"
    // lines; "none" for an item the server has not described.
    {"item.text", "uu", [](const Args &a) { return ItemText(a[0].u, a[1].u); }},
    // Ends the run now, as the end of --seconds does.
    {"Quit", "",
     [](const Args &) {
         Finish(IsConnected() ? SIGN_IN_OK : SIGN_IN_LOST, IsConnected() ? "Quit" : "Quit while not connected");
         return std::string(kVoid);
     }},
};

struct Step {
    u32 atMs = 0;            // after the first ready, when no event is named
    std::string event;       // "ui 0x<id>", "send 0x<id>", "cm <id>", maybe " <hex>": a trace line's start
    bool hexPrefix = false;  // the event ends with the start of the line's hex
    const Command *command = nullptr;
    Args args;
};

bool ParseNumber(const std::string &word, u32 *out) {
    if (word.empty())
        return false;
    char *end = nullptr;
    errno = 0;
    long long value = strtoll(word.c_str(), &end, 0);
    if (*end || errno || value < -(1LL << 31) || value > 0xFFFFFFFFLL)
        return false;
    *out = (u32)value;
    return true;
}

// A trigger word: a number of ms, or kind:id[:hex] of a traced event.
bool ParseWhen(const std::string &word, Step *step) {
    size_t colon = word.find(':');
    if (colon == std::string::npos)
        return ParseNumber(word, &step->atMs) && word[0] != '-';
    std::string kind = word.substr(0, colon), id = word.substr(colon + 1), hex;
    if (size_t second = id.find(':'); second != std::string::npos) {
        hex = id.substr(second + 1);
        id.resize(second);
        if (hex.empty() || hex.find_first_not_of("0123456789abcdef") != std::string::npos)
            return false;
    }
    u32 value;
    if ((kind != "ui" && kind != "send" && kind != "cm") || !ParseNumber(id, &value) || id[0] == '-')
        return false;
    char text[32];
    snprintf(text, sizeof(text), kind == "cm" ? "%s %u" : "%s 0x%x", kind.c_str(), value);
    step->event = text;
    if (!hex.empty())
        step->event += " " + hex;
    step->hexPrefix = !hex.empty();
    return true;
}

const char *ParseStep(const std::string &line, Step *step) {
    std::istringstream in(line);
    std::string word;
    if (!(in >> word) || !ParseWhen(word, step))
        return "a time in ms or a trace event (ui:ID, send:ID, cm:ID) first";
    if (!(in >> word))
        return "a command after the time";
    for (const Command &c : s_commands)
        if (word == c.name)
            step->command = &c;
    if (!step->command)
        return "unknown command";
    for (const char *kind = step->command->kinds; *kind; ++kind) {
        Value v;
        if (!(in >> word))
            return "an argument is missing";
        if (*kind == 'u' && !ParseNumber(word, &v.u))
            return "an argument is not a number";
        if (*kind == 's') {
            std::vector<char16_t> units(word.size() + 1);
            if (!OsStrFromUtf8Strict(units.data(), word.c_str(), units.size()))
                return "an argument is not UTF-8";
            v.text = units.data();
        }
        step->args.push_back(std::move(v));
    }
    if (in >> word)
        return "too many arguments";
    return nullptr;
}

// ---- the run -------------------------------------------------------------------------------------
struct Run {
    FILE *trace = nullptr;
    u32 seconds = 10;
    bool enter = false;          // --enter given; cleared once the travel is asked
    u32 enterGameType = 0;
    u32 enterMission = 0;
    bool reconnect = false;
    bool mapFail = false;        // --map-fail: no map is ever loaded
    std::vector<Step> steps;
    size_t nextStep = 0;
    bool stepEventSeen = false;  // the next step's event happened after the step before ran
    bool ready = false;          // the game connection was ready once
    u32 readyMs = 0;
    bool refused = false;        // a game connection result carried an error
    bool done = false;
    int result = SIGN_IN_NOT_REACHED;
};
Run s_run;

bool IsConnected() {
    return MissionCliIsConnected() && SignInIsConnected();
}

// Writes one trace line "<kind> <id>[ <hex>]"; the next --do step may be waiting for it.
void TraceEvent(const char *head, const void *data, unsigned bytes) {
    std::string line = head;
    if (bytes) {
        line += ' ';
        for (unsigned i = 0; i < bytes; ++i) {
            char hex[3];
            snprintf(hex, sizeof(hex), "%02x", ((const u8 *)data)[i]);
            line += hex;
        }
    }
    if (s_run.nextStep < s_run.steps.size()) {
        // The event's words are the line's first ones; a hex word may be the start of the line's.
        const Step &step = s_run.steps[s_run.nextStep];
        const std::string &event = step.event;
        if (!event.empty() && line.compare(0, event.size(), event) == 0 &&
            (step.hexPrefix || line.size() == event.size() || line[event.size()] == ' '))
            s_run.stepEventSeen = true;
    }
    if (!s_run.trace)
        return;
    fprintf(s_run.trace, "%s\n", line.c_str());
    fflush(s_run.trace);
}

// Payload bytes of the UI messages whose payload is plain values; pointers (texts, records) are
// not traced.
unsigned UiPayloadBytes(u32 id) {
    switch (id) {
        case UI_MSG_GAME_DISCONNECTED:
        case UI_MSG_DISTRICT_CHANGED:
        case UI_MSG_CHAR_CREATE_FAILED:
        case UI_MSG_ITEM_CREATE_DONE:
        case UI_MSG_ITEM_ICON_CHANGED:
        case UI_MSG_ITEM_CREATE_ITEM:
        case UI_MSG_MISSION_PANEL_OPEN:
        case UI_MSG_MISSION_PROGRESS_ADD:
        case UI_MSG_MISSION_PROGRESS_REMOVE:
        case UI_MSG_MISSION_PROGRESS_UPDATE:
        case UI_MSG_SCORE_REMOVE:
            return sizeof(u32);
        case UI_MSG_AGENT_PROFESSIONS:
            return 3 * sizeof(u32);
        case UI_MSG_MISSION_MODE_FLAG:
            return sizeof(WorldMissionModeFlag);
        case UI_MSG_GAME_CONNECT_START:
            return sizeof(WorldGameConnectStart);
        case UI_MSG_CHAR_SUMMARY_REQUEST:
            return sizeof(WorldCharSummaryRequest);
        case UI_MSG_MISSION_ERROR:
            return sizeof(WorldMissionError);
        case UI_MSG_GUILD_ERROR:
            return sizeof(WorldGuildError);
        default:
            return 0;
    }
}

// The game frame's part: a map is created when its file is there.
void AnswerMapCreate(const WorldMapCreate *create) {
    *create->loaded = !s_run.mapFail && FileExistsPath(nullptr, create->path);
    LogMsg(LOG_TYPE_DEBUG, "Map %#x %s", ExtractArchiveFileId(create->path, nullptr),
           *create->loaded ? "loaded" : "not loaded");
}

void UiTap(unsigned id, const void *payload, void *) {
    if (id == UI_MSG_MAP_CREATE)
        AnswerMapCreate((const WorldMapCreate *)payload);
    char head[32];
    snprintf(head, sizeof(head), "ui 0x%x", id);
    TraceEvent(head, payload, payload ? UiPayloadBytes(id) : 0);
}

// The game-state clients' messages: traced, then sent on the game connection as WorldSend would.
void SendTap(const void *record, unsigned bytes, void *) {
    u32 id;
    memcpy(&id, record, 4);
    char head[32];
    snprintf(head, sizeof(head), "send 0x%x", id);
    TraceEvent(head, (const u8 *)record + 4, bytes - 4);
    MsgConn *conn = VcGetGameConn();
    if (!conn) {
        LogMsg(LOG_TYPE_DEBUG, "Game message 0x%x not sent: no game connection", id);
        return;
    }
    MsgConnSend(conn, bytes, record);
}

void OnMessage(const EventHdr *hdr, const void *payload) {
    EventMessage msg;
    const u8 *data = (const u8 *)EventReadMessage(payload, &msg);
    if (!msg.proc && (msg.msgId == VC_MSG_MAP_TRANSFER || msg.msgId == VC_MSG_GAME_CONNECTED ||
                      msg.msgId == VC_MSG_GAME_LOST || msg.msgId == VC_MSG_STORED_FILE ||
                      msg.msgId == VC_MSG_PLAY_CHARACTER ||
                      msg.msgId == VC_MSG_FRIEND || msg.msgId == VC_MSG_FRIEND_RENAME ||
                      msg.msgId == VC_MSG_NOTICE_20 || msg.msgId == VC_MSG_NOTICE_0B)) {
        char head[32];
        snprintf(head, sizeof(head), "cm %u", msg.msgId);
        TraceEvent(head, data, msg.bytes);
        u32 error = 0;
        if (msg.msgId == VC_MSG_GAME_CONNECTED && msg.bytes >= 4 && (memcpy(&error, data, 4), error))
            s_run.refused = true;
    }
    SignInOnMessage(hdr, payload);
}

void Finish(int result, const char *why) {
    if (s_run.done)
        return;
    // A game server that answered but refused the connection is not a sign-in failure.
    if (result == SIGN_IN_NOT_REACHED && s_run.refused)
        result = SIGN_IN_LOST;
    s_run.done = true;
    s_run.result = result;
    if (why)
        LogMsg(result ? LOG_TYPE_ERROR : LOG_TYPE_DEBUG, "%s", why);
    EventQuitContext();
}

void Connected() {
    if (s_run.ready)
        return;
    s_run.ready = true;
    s_run.readyMs = ExeTimeGetMs();
}

bool Lost() {
    // Travel and reconnects drop the connection on the way: the run's end decides.
    return true;
}

void SetCharacter(const CharSummary *character) {
    u32 key[4];
    memcpy(key, character->id, sizeof(key));
    MissionCliSetCharacterKey(key);
    MissionCliSetCharacterName(character->name);
}

// As the client's sign-in: the grant's ticket is the server, the address record the transfer key,
// mission 0 and not reconnectable (the game information tells the mission).
void ConnectGrant(const CharSummary *character, u32 ticket, const ExeAddr *addr) {
    SetCharacter(character);
    MissionCliTransferKey key;
    static_assert(sizeof(key) == sizeof(*addr));
    memcpy(&key, addr, sizeof(key));
    MissionCliConnectGame(ticket, 0, 0, &key, 0, 0, FALSE);
    explicit_bzero(&key, sizeof(key));
}

bool SignedIn(const CharSummary *character) {
    if (!s_run.reconnect)
        return false;
    SetCharacter(character);
    MissionCliReconnect();
    if (!MissionCliIsConnecting())
        Finish(SIGN_IN_LOST, "No reconnect record for this character");
    return true;
}

const SignInProcs s_signIn = {Connected, Finish};
const SignInEnterProcs s_enter = {SignedIn, ConnectGrant, Lost};

void RunSteps() {
    u32 now = ExeTimeGetMs();
    while (!s_run.done && s_run.nextStep < s_run.steps.size()) {
        const Step &step = s_run.steps[s_run.nextStep];
        if (step.event.empty() ? now - s_run.readyMs < step.atMs : !s_run.stepEventSeen)
            return;
        ++s_run.nextStep;
        s_run.stepEventSeen = false;
        std::string result = step.command->run(step.args);
        if (s_run.trace) {
            fprintf(s_run.trace, "cmd %s %s\n", step.command->name, result.c_str());
            fflush(s_run.trace);
        }
    }
}

bool s_downloading = false;

// ---- decoded texts -------------------------------------------------------------------------------
// The string files hold this many strings each, as the client's own.
constexpr unsigned kStringsPerFile = 1024;
u32 s_textMs = 0;

void TraceText(void *what, const char16_t *text) {
    if (!s_run.trace)
        return;
    std::vector<char> utf8(std::char_traits<char16_t>::length(text) * 3 + 1);
    if (!OsStrToUtf8Strict(utf8.data(), text, utf8.size()))
        utf8.assign(1, 0);
    fprintf(s_run.trace, "text %s %s\n", (const char *)what, utf8.data());
    fflush(s_run.trace);
}

// The result comes as a trace line once the strings are loaded (at once when cached).
void DecodeToTrace(const char *what, const std::u16string &coded) {
    if (coded.empty())
        TraceText((void *)what, u"");
    else
        TextDecodeAsync(coded.c_str(), TraceText, (void *)what);
}

std::string ItemText(u32 item, u32 flags) {
    if (!ItemCliIsDetailHigh(item))
        return "none";
    const char16_t *name = nullptr, *description = nullptr;
    ItemCliGetText(item, flags, 0, 0, &name, &description);
    // Both are scratch texts of the coded-text system: kept before the first decode.
    const std::u16string codedName = name, codedDescription = description;
    DecodeToTrace("name", codedName);
    DecodeToTrace("description", codedDescription);
    return kVoid;
}

void RequestStringFile(unsigned fileId) {
    if (!s_downloading)
        return;
    u32 id = fileId;
    DownloadRequest(1, &id, DOWNLOAD_FLAG_URGENT);
}

void OnFrame(const EventHdr *, const void *) {
    SignInOnFrame();
    const u32 now = ExeTimeGetMs();
    TextUpdate(now - s_textMs);
    s_textMs = now;
    // As the download indicator does every frame: the archive pass, then the completions.
    if (s_downloading) {
        int bytes;
        DownloadGetProgress(&bytes);
    }
    if (!s_run.ready || s_run.done)
        return;
    if (s_run.enter) {
        s_run.enter = false;
        RedirectMission(s_run.enterGameType, s_run.enterMission, VC_TERRITORY_CURRENT, 0, -1);
    }
    RunSteps();
    if (!s_run.done && ExeTimeGetMs() - s_run.readyMs >= s_run.seconds * 1000u)
        Finish(IsConnected() ? SIGN_IN_OK : SIGN_IN_LOST,
               IsConnected() ? "Seconds done" : "Not connected when the seconds were done");
}

void OnQuit(const EventHdr *, const void *) {
    WorldUiTapSet(nullptr, nullptr);
    WorldSendSinkSet(nullptr, nullptr);
    SignInShutdown();
}

bool s_archiveTried = false;
bool s_archiveOpen = false;

void OnFirstEvent(const EventHdr *, const void *) {
    EventRegisterHandler(EVENT_QUIT, OnQuit, 0);
    EventRegisterHandler(EVENT_MESSAGE, OnMessage, 0);
    EventRegisterHandler(EVENT_FRAME_BEGIN, OnFrame, 0);
    EventSetMaxFrameRate(200);
    if (!s_archiveOpen)
        return Finish(SIGN_IN_NOT_REACHED, "The archive did not open");
    WorldUiTapSet(UiTap, nullptr);
    WorldSendSinkSet(SendTap, nullptr);
    // Files come only from servers the environment names: a run without them never looks a
    // server name up.
    if (const char *servers = getenv("VY_FILE_SERVERS"); servers && servers[0]) {
        s_downloading = true;
        DownloadSetEnabled(TRUE);
        FcSetArchive(ArchiveGetHandle(), FALSE);
        DownloadSetMode(0);
    }
    TextSetDownloadProc(RequestStringFile, kStringsPerFile);
    TextSetLanguageFiles(TextGetLanguage(), 99, ConstTextGetFileIds((unsigned)TextGetLanguage()));
    s_textMs = ExeTimeGetMs();
    MissionCliStart();
    FriendCliStart();
    // The chat log as the interface keeps it, whispers shown as they come.
    ChatInit();
    ChatLogReleaseWhispers();
    SignInSetEnter(&s_enter);
    SignInBegin(&s_signIn);
}

void Start() {
    SignInSetServer();
    // The reconnect record lives in the user's archive, the process's default one.
    s_archiveTried = true;
    s_archiveOpen = ArchiveOpen(TRUE);
    // The announce step reads the language preferences.
    if (s_archiveOpen)
        PrefInitialize();
    EventContextCreate(OnFirstEvent, 0, nullptr, nullptr);
}

void Shutdown() {
    if (s_downloading)
        FcShutdown();
    s_downloading = false;
    // Counted even when the open failed.
    if (s_archiveTried)
        ArchiveClose();
    s_archiveTried = s_archiveOpen = false;
    if (s_run.trace)
        fclose(s_run.trace);
    s_run.trace = nullptr;
}

bool LoadSteps(const char *path) {
    std::ifstream in(path);
    if (!in) {
        fprintf(stderr, "%s: cannot read %s\n", kTool, path);
        return false;
    }
    std::string line;
    for (unsigned number = 1; std::getline(in, line); ++number) {
        size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#')
            continue;
        Step step;
        if (const char *why = ParseStep(line, &step)) {
            fprintf(stderr, "%s: %s:%u: %s\n", kTool, path, number, why);
            return false;
        }
        s_run.steps.push_back(std::move(step));
    }
    return true;
}

// "GT:MISSION", both decimal.
bool ParseEnter(const char *text) {
    const char *colon = strchr(text, ':');
    if (!colon)
        return false;
    std::string gameType(text, colon);
    return SignInParseU32(gameType.c_str(), 0xFFFFFFFF, &s_run.enterGameType) &&
           SignInParseU32(colon + 1, 0xFFFF, &s_run.enterMission);
}

int Usage() {
    fprintf(stderr, "usage: vyworld [--character NAME] [--enter GT:MISSION] [--reconnect] [--map-fail] [--trace FILE] [--do FILE] "
                    "[--seconds N] -authsrv HOST:PORT -portal HOST:PORT @FILE\n");
    return SIGN_IN_USAGE;
}

}  // namespace

int main(int argc, char **argv) {
    SignInLogToStderr(kTool);
    ProgramRegisterModules();
    std::vector<char *> client = {argv[0]};
    const char *tracePath = nullptr;
    const char *doPath = nullptr;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool value = i + 1 < argc;
        if (arg == "--character" && value) {
            const char *name = argv[++i];
            char16_t units[20];
            if (!name[0] || !OsStrFromUtf8Strict(units, name, arrsize(units)))
                return Usage();
            SignInSetCharacter(units);
        } else if (arg == "--enter" && value) {
            if (!ParseEnter(argv[++i]))
                return Usage();
            s_run.enter = true;
        } else if (arg == "--reconnect") {
            s_run.reconnect = true;
        } else if (arg == "--map-fail") {
            s_run.mapFail = true;
        } else if (arg == "--trace" && value) {
            tracePath = argv[++i];
        } else if (arg == "--do" && value) {
            doPath = argv[++i];
        } else if (arg == "--seconds" && value) {
            if (!SignInParseU32(argv[++i], 3600, &s_run.seconds))
                return Usage();
        } else if (arg.rfind("--", 0) == 0) {
            return Usage();
        } else {
            client.push_back(argv[i]);
        }
    }
    if (s_run.enter && s_run.reconnect)
        return Usage();
    if (doPath && !LoadSteps(doPath))
        return SIGN_IN_USAGE;
    int traceFd = tracePath ? open(tracePath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600) : -1;
    if (tracePath && (traceFd < 0 || !(s_run.trace = fdopen(traceFd, "w")))) {
        fprintf(stderr, "%s: cannot write %s\n", kTool, tracePath);
        return 1;
    }
    if (!SignInRunProgram(kTool, (int)client.size(), client.data(), Start, Shutdown))
        return 1;
    return s_run.result;
}
