// The mission module's tables, built from the rows of MissionMsgRows.h, the dispatch with its
// bounds, and the handler of every server message of the module.
#include "Client/Mission/MissionMsg.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Client/Mission/MissionCliInt.h"
#include "Client/Mission/MissionManifest.h"
#include "Client/Mission/MissionMsgRows.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/World/World.h"
#include "Client/World/WorldLimits.h"
#include "Client/World/WorldMsg.h"
#include "Client/World/WorldUiMsg.h"
#include "Client/World/WorldUiPayload.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Map/Map.h"
#include "Net/Msg/MsgFieldShort.h"
#include "Net/Msg/MsgFormat.h"

namespace {

using namespace MsgFieldShort;

// A row expands to an array that starts with the message id, followed by its field words.
// __VA_OPT__ leaves out the comma when a row has no fields, so 0x87 becomes {0x87} and 0x8d
// becomes {0x8d, U32}.
#define MISSION_C2S(id, ...) const MsgField s_send_##id[] = {id __VA_OPT__(, ) __VA_ARGS__};
#define MISSION_S2C(id, ...) const MsgField s_recv_##id[] = {id __VA_OPT__(, ) __VA_ARGS__};
MISSION_MSG_ROWS
#undef MISSION_C2S
#undef MISSION_S2C

#define MISSION_C2S(id, ...) {s_send_##id, (unsigned)std::size(s_send_##id)},
#define MISSION_S2C(id, ...)
const MsgSendEntry s_send[] = {MISSION_MSG_ROWS};
#undef MISSION_C2S
#undef MISSION_S2C

// The same list is expanded once more with the client rows blank, so the receive table keeps the
// order of the rows. The entries all name MissionMsgDispatch: a new server row therefore also
// needs a case in Handle, and a bound if one of its values sizes a loop or indexes a table.
#define MISSION_C2S(id, ...)
#define MISSION_S2C(id, ...) {s_recv_##id, (unsigned)std::size(s_recv_##id), MissionMsgDispatch},
const MsgRecvEntry s_recv[] = {MISSION_MSG_ROWS};
#undef MISSION_C2S
#undef MISSION_S2C

// The header's counts are written by hand. A row added to or removed from the list stops the build
// here until the matching count is changed.
static_assert(std::size(s_send) == MISSION_MSG_SEND_COUNT);
static_assert(std::size(s_recv) == MISSION_MSG_RECV_COUNT);

// Both entries are null until MissionMsgSetProcs runs.
MissionMsgProcs s_procs;
// Set by a handler whose message leaves the map unenterable: the connection is refused.
bool s_refuseConnection;

}  // namespace

void MissionCliRegisterFormats() {
    // Send formats are validated once, at registration, so a row that grows past the module's send
    // limit is caught at startup and not when the message is first sent.
    for (const MsgSendEntry &entry : s_send)
        ASSERT(MsgFormatValidate(entry.cmds, entry.count, MSG_FIELD_LIMIT_SMALL) <= MISSION_MSG_MAX_SEND_BYTES);
    MsgChannelRegister(MSG_CHANNEL_GAME, nullptr, s_send, (unsigned)std::size(s_send), s_recv,
                       (unsigned)std::size(s_recv));
}

const MsgSendEntry *MissionMsgGetSendTable(unsigned *count) {
    *count = (unsigned)std::size(s_send);
    return s_send;
}

const MsgRecvEntry *MissionMsgGetRecvTable(unsigned *count) {
    *count = (unsigned)std::size(s_recv);
    return s_recv;
}

void MissionMsgSetProcs(const MissionMsgProcs *procs) {
    // The structure is copied, so the caller's table need not outlive the call. After a null,
    // 0x19a is ignored and MissionMsgIsLanguageValid asserts.
    s_procs = procs ? *procs : MissionMsgProcs{};
}

BOOL MissionMsgIsLanguageValid(u32 language) {
    // There is no answer to fall back on here, unlike the optional setShadowPref, so
    // MissionMsgSetProcs has to come before the first question about a language.
    ASSERT(s_procs.isLanguageValid);
    return s_procs.isLanguageValid(language);
}

// ---- reading a record and its bounds -----------------------------------------------------------------
namespace {

// The longest string field of the module, with its terminator.
constexpr unsigned TEXT_MAX_UNITS = 256;

// The string's units up to its terminator.
std::u16string Text(const WorldMsgReader &r, unsigned field) {
    // The limit equals the largest string row, STR(256) in 0x183. The units are copied into an
    // owning string on return because this buffer ends with the function. Callers that pass
    // c_str() in a posted record must keep that string in a variable until the post returns.
    char16_t text[TEXT_MAX_UNITS];
    r.String(field, text, TEXT_MAX_UNITS);
    return text;
}

// The words of a blob field.
void Words(const WorldMsgReader &r, unsigned field, u32 *out, unsigned count) {
    // The caller gives the blob's size in 32-bit words, not in bytes: BLOB(24) is read with a
    // count of 6, BLOB(16) with 4 and BLOB(8) with 2.
    for (unsigned i = 0; i < count; ++i)
        out[i] = r.U32Part(field, i);
}

// A player id carries no class bits.
constexpr u32 PLAYER_ID_LIMIT = 0x10000000;
// Score ids travel as a byte and index the score table, which grows to the id.
constexpr u32 SCORE_ID_LIMIT = 256;

// Server values that index the client's tables or reach an assertion further on, and counts past
// their format's maximum, which only a forged record can hold.
const WorldMsgBound s_bounds[] = {
    {0x190, 1, WORLD_BOUND_BELOW, WORLD_MISSION_LIMIT, "mission out of range"},
    {0x198, 1, WORLD_BOUND_BELOW, PLAYER_ID_LIMIT, "player id with class bits"},
    {0x198, 2, WORLD_BOUND_BELOW, WORLD_MISSION_LIMIT, "mission out of range"},
    {0x198, 3, WORLD_BOUND_BELOW, WORLD_MAP_KIND_LIMIT, "map kind out of range"},
    {0x1a3, 1, WORLD_BOUND_BELOW, PLAYER_ID_LIMIT, "player id with class bits"},
    {0x1a3, 2, WORLD_BOUND_BELOW, WORLD_MISSION_LIMIT, "mission out of range"},
    {0x1a3, 3, WORLD_BOUND_BELOW, WORLD_MAP_KIND_LIMIT, "map kind out of range"},
    {0x1a3, 8, WORLD_BOUND_FINITE, 0, "position not finite"},
    {0x1a3, 9, WORLD_BOUND_FINITE, 0, "position not finite"},
    {0x194, 2, WORLD_BOUND_FINITE, 0, "position not finite"},
    {0x194, 3, WORLD_BOUND_FINITE, 0, "position not finite"},
    {0x1a4, 4, WORLD_BOUND_BELOW, WORLD_MISSION_LIMIT, "mission out of range"},
    {0x1a5, 1, WORLD_BOUND_BELOW, SCORE_ID_LIMIT, "score id out of range"},
    {0x187, 4, WORLD_BOUND_BELOW, 1024 + 1, "count out of range"},
    {0x191, 7, WORLD_BOUND_BELOW, 8 + 1, "count out of range"},
    {0x170, 1, WORLD_BOUND_BELOW, 0xffffffff, "tournament id out of range"},
    {0x173, 1, WORLD_BOUND_BELOW, 0xffffffff, "tournament id out of range"},
    {0x178, 2, WORLD_BOUND_BELOW, MISSION_TOURNAMENT_ROUNDS_MAX, "round out of range"},
    {0x195, 1, WORLD_BOUND_BELOW, 1024 + 1, "count out of range"},
    {0x19c, 7, WORLD_BOUND_BELOW, 2 + 1, "count out of range"},
    {0x19e, 1, WORLD_BOUND_BELOW, 16 + 1, "count out of range"},
    {0x19f, 1, WORLD_BOUND_BELOW, MISSION_PROGRESS_BARS, "progress bar id out of range"},
    {0x1a0, 1, WORLD_BOUND_BELOW, MISSION_PROGRESS_BARS, "progress bar id out of range"},
    {0x1a1, 1, WORLD_BOUND_BELOW, MISSION_PROGRESS_BARS, "progress bar id out of range"},
    {0x1a2, 1, WORLD_BOUND_BELOW, MISSION_PROGRESS_BARS, "progress bar id out of range"},
};

}  // namespace

// ---- handlers ---------------------------------------------------------------------------------------
namespace {

// Ids of the two records this file sends. Their layouts must follow the client rows: 0x89 is the
// id alone, 0x8a is the id, 20 name units and 8 bytes.
constexpr u32 MSG_CHAR_CREATE_ACK = 0x89;
constexpr u32 MSG_CHAR_CREATE = 0x8a;

// The payload is the address of this function's own parameter, so a receiver has to read the value
// during the post and must not keep the pointer.
void PostValue(u32 id, u32 value) {
    WorldUiPost(id, &value);
}

// The FILETIME of a record's 8-byte field, as an offset from the local clock.
i64 ServerTimeOffset(const WorldMsgReader &r, unsigned field) {
    // The low word comes first on the wire: words {0x10, 0x2} make 0x200000010. The cast to u64
    // comes before the shift, because shifting a 32-bit value by 32 is undefined.
    u32 words[2];
    Words(r, field, words, 2);
    const u64 server = (u64)words[1] << 32 | words[0];
    // The subtraction is unsigned and then read as signed, so a server clock behind the local one
    // gives a negative offset: server 100 and local 130 give -30. Adding the offset to local time
    // gives server time.
    return (i64)(server - TimeGetFileTime());
}

void PlayerFlags(MissionCliContext *c, u32 bits) {
    // The message replaces these three flags and leaves the other bits of playerFlags alone. For
    // example, bits 5 sets PLAYER_FLAG_1 and PLAYER_FLAG_GAME_MASTER and clears
    // PLAYER_FLAG_PRIVILEGED even if it was set before.
    const u32 mask = PLAYER_FLAG_1 | PLAYER_FLAG_PRIVILEGED | PLAYER_FLAG_GAME_MASTER;
    c->playerFlags &= ~mask;
    if (bits & 1)
        c->playerFlags |= PLAYER_FLAG_1;
    if (bits & 2)
        c->playerFlags |= PLAYER_FLAG_PRIVILEGED;
    if (bits & 4)
        c->playerFlags |= PLAYER_FLAG_GAME_MASTER;
    // Path data can be judged only while a map exists; a flags message that arrives before the map
    // skips the check.
    if (MapIsCreated() && !MapPathDataValid()) {
        LogMsg(LOG_TYPE_ERROR,
               "Client pathing data out of sync with server.  You may observe your character 'warping' during "
               "movement.");
        AgentSetPathingUnreliable();
    }
    // Posted without a payload, so listeners have to read the flags from the context. That is why
    // the post comes after they are stored.
    WorldUiPost(UI_MSG_PLAYER_FLAGS, nullptr);
}

void AppendPendingText(MissionCliContext *c, const std::u16string &piece) {
    // Clamping the current size before the subtraction keeps the unsigned result from wrapping to
    // a huge room if the text is already at or over the limit. With 10 units left, a piece of 25
    // is logged and its first 10 are kept; with none left, nothing is added.
    size_t room = WORLD_PENDING_TEXT_LIMIT - std::min<size_t>(c->pendingText.size(), WORLD_PENDING_TEXT_LIMIT);
    if (piece.size() > room)
        LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__, "Game message 0x1ae: pending text cut at %u units",
                        WORLD_PENDING_TEXT_LIMIT);
    // Pieces of 0x1ae pile up here in order of arrival until 0x179 or 0x17a takes the whole text.
    c->pendingText.append(piece, 0, std::min(piece.size(), room));
}

void ShowPendingText(MissionCliContext *c, BOOL success) {
    // The text leaves the context before the post, so whatever runs during the post finds the
    // pending text empty and can start a new one. The clear is needed because a moved-from string
    // is valid but may still hold units.
    const std::u16string text = std::move(c->pendingText);
    c->pendingText.clear();
    // The label borrows the local string's buffer, which lives until the post below returns. The
    // server's value picks the colour and nothing else: the text is shown either way.
    const MissionScreenLabel label = {text.c_str(), nullptr, 0, -1.0f, success ? MISSION_LABEL_GREEN : MISSION_LABEL_RED};
    WorldUiPost(MISSION_UI_MSG_SCREEN_LABEL, &label);
}

// Takes the text over as ShowPendingText does, but sends it as a notice with no outcome attached.
// If no piece has arrived, an empty string is posted.
void NotifyPendingText(MissionCliContext *c) {
    const std::u16string text = std::move(c->pendingText);
    c->pendingText.clear();
    const WorldText notice = {text.c_str()};
    WorldUiPost(UI_MSG_NOTIFY_TEXT, &notice);
}

void CharCreateDone(const WorldMsgReader &r) {
    WorldCharCreateDone done = {};
    Words(r, 1, done.key, 4);
    // The posted structure holds pointers to this string and to the data array below, so both are
    // declared at function level and outlive the post.
    const std::u16string name = Text(r, 2);
    done.name = name.c_str();
    done.value = r.U32(3);
    u8 data[1024];
    // The module's bound on field 4 of 0x187 refuses counts above 1024 before the handler runs,
    // which is what keeps the loop inside data. The bound, the row's C1(1024) and the array size
    // have to change together.
    done.count = r.Count(4);
    for (unsigned i = 0; i < done.count; ++i)
        data[i] = (u8)r.Element(4, i);
    done.data = data;
    WorldUiPost(UI_MSG_CHAR_CREATE_DONE, &done);
}

void CharCreateStart() {
    // The acknowledgement has no fields, so the record is four bytes of id. It goes out before the
    // interface is told to start.
    const u32 record[] = {MSG_CHAR_CREATE_ACK};
    WorldSend(record, sizeof(record));
    WorldUiPost(UI_MSG_CHAR_CREATE_START, nullptr);
}

void Fireworks(u32 command) {
    // Commands 0 and 1 start a show and are passed on as its last argument, 2 stops it, and a
    // larger value is ignored without a log entry, even when there is no map.
    if (command > 2)
        return;
    if (!MapIsCreated()) {
        WorldDrop(0x1a9, "no map");
        return;
    }
    if (command == 2) {
        MapStopFireworks();
        return;
    }
    // No art is named for the show: the rows draw untextured, the sky keeps its stand-in.
    const char16_t *const textures[4] = {};
    MapStartFireworks(textures, nullptr, nullptr, command);
}

void GameInfo(const WorldMsgReader &r) {
    // Serves both 0x198 and 0x1a3, whose first six fields have the same order and widths. Changing
    // the head of one row without the other would make this read the wrong fields.
    MissionCliOnGameInfo(r.U32(1), r.U32(2), r.U32(3), (int)r.U32(4), (int)r.U32(5), r.U32(6) != 0);
}

void Transfer(const WorldMsgReader &r) {
    MissionCliTransferKey key;
    Words(r, 1, key.words, 6);
    // Field 3 travels as an unsigned byte but is a signed number, so it goes through int8_t before
    // it is widened: 0xff arrives as -1 and 0x7f as 127. Without that step -1 would be read as
    // 255.
    MissionCliOnTransfer(&key, r.U32(2), (int)(int8_t)r.U32(3), r.U32(4), r.U32(5), r.U32(6));
    // The key admits the player to the server: no copy of it stays on the stack.
    explicit_bzero(&key, sizeof(key));
}

// Reached through WorldMsgDispatch once the record has passed s_bounds, so the cases use counts
// and indices without checking them again. Groups of related ids go on to their own receivers; the
// rest are handled in place.
void Handle(const WorldMsgReader &r) {
    MissionCliContext *c = MissionCliGetContext();
    switch (r.Id()) {
        case 0x16d:
            PlayerFlags(c, r.U32(1));
            return;
        case 0x179:
            ShowPendingText(c, r.U32(1) != 0);
            return;
        case 0x17a:
            NotifyPendingText(c);
            return;
        case 0x17b:
            // Wire fields count from 1 because slot 0 is the message id, hence fields 1 to 4 fill
            // values 0 to 3.
            for (unsigned i = 0; i < 4; ++i)
                c->accountValues[i] = (i32)r.U32(1 + i);
            return;
        case 0x17c:
            MissionCliSetCharacterName(Text(r, 1).c_str());
            return;
        case 0x17d:
        case 0x17e:
        case 0x17f:
        case 0x180:
        case 0x181:
        case 0x19f:
        case 0x1a0:
        case 0x1a1:
        case 0x1a2:
        case 0x1a5:
        case 0x1a6:
        case 0x1a7:
        case 0x1a8:
            MissionClockRecv(r);
            return;
        case 0x182:
        case 0x183:
        case 0x184:
            MissionValuesRecv(r);
            return;
        case 0x19c:
        case 0x19d:
            MissionObserveRecv(r);
            return;
        case 0x16e:
        case 0x16f:
        case 0x170:
        case 0x171:
        case 0x172:
        case 0x173:
        case 0x174:
        case 0x175:
        case 0x176:
        case 0x177:
        case 0x178:
            MissionTournamentRecv(r);
            return;
        case 0x191:
        case 0x192:
            MissionFeatRecv(r);
            return;
        case 0x18f:
        case 0x1ab:
        case 0x1ac:
        case 0x1ad:
            MissionTeamRecv(r);
            return;
        case 0x185:
        case 0x18c:
            // Both ids have rows in the receive table and are accepted here with no effect.
            return;
        case 0x186:
            c->targetValue = r.U32(1);
            return;
        case 0x187:
            CharCreateDone(r);
            return;
        case 0x188:
            MissionCliOnGameReady();
            return;
        case 0x189:
            CharCreateStart();
            return;
        case 0x18a:
            PostValue(UI_MSG_CHAR_CREATE_FAILED, r.U32(1));
            return;
        case 0x18b:
            PostValue(UI_MSG_MISSION_PANEL_OPEN, r.U32(1));
            return;
        case 0x18d:
            // Brings the stored reconnect record up to date at once and starts its timer, before
            // the manifest takes its next step.
            MissionCliStartReconnectUpkeep();
            MissionManifestOnOutpostReady();
            return;
        case 0x18e:
            if (!MapIsCreated()) {
                WorldDrop(0x18e, "no map");
                return;
            }
            // Field 3 counts thousandths, so 2500 is passed on as 2.5.
            MapEnvFade(r.U32(1), r.U32(2), (float)r.U32(3) / 1000.0f);
            return;
        case 0x190:
            OnErrorRedirect(r.U32(1));
            return;
        case 0x193: {
            // Just the value 2 sets the flag; 0, 1 and larger values clear it.
            const WorldMissionModeFlag flag = {0, r.U32(1) == 2};
            WorldUiPost(UI_MSG_MISSION_MODE_FLAG, &flag);
            return;
        }
        case 0x194:
            // Stored before the load, because MissionMapLoad posts to the interface and waits for
            // the outcome, and code running inside that post may already ask for the server's
            // time.
            c->serverTimeOffset = ServerTimeOffset(r, 7);
            MissionMapLoad(0x194, r.U32(1), r.Float(2), r.Float(3), r.U32(5), r.U32(6));
            return;
        case 0x195: {
            u8 data[1024];
            // At most 1024 by the bound on this field, which is what data holds.
            const unsigned n = r.Count(1);
            for (unsigned i = 0; i < n; ++i)
                data[i] = (u8)r.Element(1, i);
            // A FALSE from the manifest does not stop anything here: it raises the flag that makes
            // MissionMsgDispatch return 0 once the handler is done.
            s_refuseConnection = !MissionManifestOnData(data, n);
            return;
        }
        case 0x196:
            s_refuseConnection = !MissionManifestOnComplete(r.U32(1), r.U32(2), r.U32(3));
            return;
        case 0x197:
            s_refuseConnection = !MissionManifestOnPhase(r.U32(1));
            return;
        case 0x198:
            GameInfo(r);
            return;
        case 0x199:
            VcSetServerPerf((float)r.U32(1), (int)r.U32(2));
            return;
        case 0x19a:
            // This entry is optional, so the preference is dropped while the program has not
            // filled the table.
            if (s_procs.setShadowPref)
                s_procs.setShadowPref(0, (i32)r.U32(1));
            return;
        case 0x19b: {
            // Kept in a variable because the record below stores a bare pointer. The c_str() of a
            // temporary would dangle after the initializer, whereas the one passed straight to
            // MissionCliSetCharacterName lasts until that call returns.
            const std::u16string text = Text(r, 1);
            const WorldText message = {text.c_str()};
            WorldUiPost(UI_MSG_MISSION_MESSAGE_A8, &message);
            return;
        }
        case 0x19e: {
            u32 missions[16], versions[16];
            // Field 1 is the group's count and fields 2 and 3 repeat within it, one mission and
            // version pair per repetition. The bound of 16 on field 1 protects both arrays. With
            // no repetitions the arrays stay unfilled and n is 0.
            const unsigned n = r.Reps(2);
            for (unsigned i = 0; i < n; ++i) {
                missions[i] = r.U32(2, i);
                versions[i] = r.U32(3, i);
            }
            MissionManifestOnVersionCheck(n, missions, versions);
            return;
        }
        case 0x1a3:
            MissionCliSetCharacterName(Text(r, 13).c_str());
            c->serverTimeOffset = ServerTimeOffset(r, 14);
            // MissionMapLoad takes the mission and the map from the context and not from the
            // record, so the game info has to be handed over before it.
            GameInfo(r);
            // The map fields of 0x194 sit six places further on behind the game info: the file id
            // moves from 1 to 7, the position from 2 and 3 to 8 and 9, the angle byte from 5 to
            // 11.
            MissionMapLoad(0x1a3, r.U32(7), r.Float(8), r.Float(9), r.U32(11), r.U32(12));
            return;
        case 0x1a4:
            Transfer(r);
            return;
        case 0x1a9:
            Fireworks(r.U32(1));
            return;
        case 0x1aa:
            c->summaryValue = r.U32(1);
            ItemCliEnableFileNotify();
            return;
        case 0x1ae:
            AppendPendingText(c, Text(r, 1));
            return;
        case 0x1af:
            // Stored first, so a listener that reads the context sees the new territory. The
            // stored copy is signed while the posted value keeps the raw bits: 0xffffffff is kept
            // as -1.
            c->territory = (i32)r.U32(1);
            PostValue(UI_MSG_DISTRICT_CHANGED, r.U32(1));
            return;
        case 0x1b0: {
            const WorldCharSummaryRequest request = {r.U32(1), r.U32(2), r.U32(3)};
            WorldUiPost(UI_MSG_CHAR_SUMMARY_REQUEST, &request);
            return;
        }
        case 0x1d3:
            // Logs the length of the notice and leaves its text out.
            LogMsg(LOG_TYPE_DEBUG, "Game message 0x1d3: party notice of %u units", (unsigned)Text(r, 1).size());
            return;
        default:
            // The dispatch passes only the ids of the table, each handled above.
            return;
    }
}

}  // namespace

int MissionMsgDispatch(const void *msg, void *) {
    static const WorldMsgModule s_module = {s_recv, s_bounds, Handle};
    // Cleared for each record, so a refusal raised by one message cannot end the connection on a
    // later one.
    s_refuseConnection = false;
    const int result = WorldMsgDispatch(s_module, msg);
    // A refusal overrides whatever the shared dispatch returned; in other cases that result passes
    // through unchanged.
    return s_refuseConnection ? 0 : result;
}

int MissionRecvGameInfo(const void *msg, void *param) {
    return MissionMsgDispatch(msg, param);
}

void MissionCliCreateCharacter(const char16_t *name, const u32 data[2]) {
    ASSERT(name && data);
    // With 20 name units, as in the row's STR(20), this is 4 + 40 + 8 = 52 bytes. Zeroing it first
    // ends the name with a terminator and keeps leftover stack bytes out of the unused name units.
    u8 record[4 + 2 * MISSION_CHARACTER_NAME_CHARS + 8] = {};
    std::memcpy(record, &MSG_CHAR_CREATE, 4);
    unsigned n = 0;
    // Stops one unit short of the field so that the last unit stays zero. A name of 25 units is
    // cut to 19, and one of 5 copies 10 bytes.
    while (n < MISSION_CHARACTER_NAME_CHARS - 1 && name[n])
        ++n;
    std::memcpy(record + 4, name, 2 * n);
    std::memcpy(record + 4 + 2 * MISSION_CHARACTER_NAME_CHARS, data, 8);
    WorldSend(record, sizeof(record));
}
