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
#include "Client/Const/Const.h"
#include "Client/Mission/MissionCliInt.h"
#include "Client/Mission/MissionMsgRows.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/World/World.h"
#include "Client/World/WorldUiMsg.h"
#include "Client/World/WorldUiPayload.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Map/Map.h"
#include "Net/Msg/MsgFieldShort.h"
#include "Net/Msg/MsgFormat.h"

namespace {

using namespace MsgFieldShort;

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

#define MISSION_C2S(id, ...)
#define MISSION_S2C(id, ...) {s_recv_##id, (unsigned)std::size(s_recv_##id), MissionMsgDispatch},
const MsgRecvEntry s_recv[] = {MISSION_MSG_ROWS};
#undef MISSION_C2S
#undef MISSION_S2C

static_assert(std::size(s_send) == MISSION_MSG_SEND_COUNT);
static_assert(std::size(s_recv) == MISSION_MSG_RECV_COUNT);

MissionMsgProcs s_procs;

}  // namespace

void MissionCliRegisterFormats() {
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
    s_procs = procs ? *procs : MissionMsgProcs{};
}

// ---- reading a record -----------------------------------------------------------------------------
namespace {

// Fields are numbered from 1 in format order; a field after a group's count is that of its first
// repetition. Field numbers are the code's own: a wrong one is a fatal assertion.
class CRecord {
public:
    CRecord(const void *msg, const MsgRecvEntry &entry) : m_msg((const u8 *)msg), m_entry(entry) {}
    u32 Id() const { return m_entry.cmds[0]; }
    unsigned FieldCount() const { return m_entry.count; }
    MsgField Word(unsigned field) const {
        ASSERT(field && field < m_entry.count);
        return m_entry.cmds[field];
    }
    u32 U32(unsigned field) const {
        u32 value;
        std::memcpy(&value, m_msg + Offset(field), 4);
        return value;
    }
    float Float(unsigned field) const {
        float value;
        std::memcpy(&value, m_msg + Offset(field), 4);
        return value;
    }
    // A blob's bytes, or the bytes of the array after countField.
    const u8 *Bytes(unsigned field) const { return m_msg + Offset(field); }
    // The string's units up to its terminator, at most the field's count less one.
    std::u16string Text(unsigned field) const {
        ASSERT(MSG_FIELD_TYPE_GET(Word(field)) == MSG_FIELD_STRING);
        const u8 *at = m_msg + Offset(field);
        unsigned max = MSG_FIELD_COUNT_GET(Word(field)) - 1;
        std::u16string text;
        for (unsigned i = 0; i < max; ++i) {
            char16_t unit;
            std::memcpy(&unit, at + 2 * i, 2);
            if (!unit)
                break;
            text.push_back(unit);
        }
        return text;
    }

private:
    unsigned Offset(unsigned field) const {
        ASSERT(field && field < m_entry.count);
        return 4 + MsgFormatRecordBytes(m_entry.cmds, 1, field);
    }
    const u8 *m_msg;
    const MsgRecvEntry &m_entry;
};

const MsgRecvEntry *FindRecv(u32 id) {
    for (const MsgRecvEntry &entry : s_recv)
        if (entry.cmds[0] == id)
            return &entry;
    return nullptr;
}

}  // namespace

// ---- bounds -----------------------------------------------------------------------------------------
namespace {

// Bits of a class id: a player id carrying any is no player id.
constexpr u32 CLASS_ID_BITS = 0xF0000000;

enum BoundKind : u8 {
    BOUND_MISSION,    // an index of the mission table
    BOUND_MAP_KIND,   // MISSION_MAP_* or MISSION_MAPS (none)
    BOUND_PLAYER_ID,  // no class bits
    BOUND_FINITE,     // a float that is a number
};

struct Bound {
    u32 msgId;
    u8 field;
    BoundKind kind;
};

// Server values that index the client's tables or reach an assertion further on.
const Bound s_bounds[] = {
    {0x190, 1, BOUND_MISSION},
    {0x198, 1, BOUND_PLAYER_ID}, {0x198, 2, BOUND_MISSION}, {0x198, 3, BOUND_MAP_KIND},
    {0x1a3, 1, BOUND_PLAYER_ID}, {0x1a3, 2, BOUND_MISSION}, {0x1a3, 3, BOUND_MAP_KIND},
    {0x1a3, 8, BOUND_FINITE},    {0x1a3, 9, BOUND_FINITE},
    {0x194, 2, BOUND_FINITE},    {0x194, 3, BOUND_FINITE},
    {0x1a4, 4, BOUND_MISSION},
};

const char *CheckBound(const CRecord &r, const Bound &bound) {
    u32 v = r.U32(bound.field);
    switch (bound.kind) {
        case BOUND_MISSION:
            return v < MISSION_NONE ? nullptr : "mission out of range";
        case BOUND_MAP_KIND:
            return v <= MISSION_MAPS ? nullptr : "map kind out of range";
        case BOUND_PLAYER_ID:
            return v & CLASS_ID_BITS ? "player id with class bits" : nullptr;
        case BOUND_FINITE:
            return std::isfinite(r.Float(bound.field)) ? nullptr : "value not finite";
    }
    return nullptr;
}

// Null when the record keeps every bound, else the rule it breaks.
const char *Check(const CRecord &r) {
    for (unsigned field = 1; field < r.FieldCount(); ++field) {
        unsigned type = MSG_FIELD_TYPE_GET(r.Word(field));
        // The parser never passes more; a record that claims more is no record of ours.
        if ((type == MSG_FIELD_ARRAY_COUNT || type == MSG_FIELD_STRUCT_COUNT) &&
            r.U32(field) > MSG_FIELD_COUNT_GET(r.Word(field)))
            return "count out of range";
    }
    for (const Bound &bound : s_bounds)
        if (bound.msgId == r.Id())
            if (const char *why = CheckBound(r, bound))
                return why;
    return nullptr;
}

}  // namespace

// ---- handlers ---------------------------------------------------------------------------------------
namespace {

// Texts the pending text may hold; more pieces are cut (a label or notice has no use for more).
constexpr unsigned PENDING_TEXT_MAX_UNITS = 4096;

constexpr u32 LABEL_GREEN = 0xff00ff00;
constexpr u32 LABEL_RED = 0xffff0000;

constexpr u32 MSG_CHAR_CREATE_ACK = 0x89;
constexpr u32 MSG_CHAR_CREATE = 0x8a;

// Messages whose state belongs to the manifest, tournament, objective, feat, observe, score and
// team parts of the client; accepted and logged until those parts land.
void LogNotHandled(u32 id) {
    LogMsg(LOG_TYPE_DEBUG, "Game message 0x%x accepted; its handling is not built yet", id);
}

void PostValue(u32 id, u32 value) {
    WorldUiPost(id, &value);
}

// The FILETIME of a record's 8 bytes, as an offset from the local clock.
i64 ServerTimeOffset(const u8 *fileTime) {
    u64 server;
    std::memcpy(&server, fileTime, 8);
    return (i64)(server - TimeGetFileTime());
}

void PlayerFlags(MissionCliContext *c, u32 bits) {
    const u32 mask = PLAYER_FLAG_1 | PLAYER_FLAG_PRIVILEGED | PLAYER_FLAG_GAME_MASTER;
    c->playerFlags &= ~mask;
    if (bits & 1)
        c->playerFlags |= PLAYER_FLAG_1;
    if (bits & 2)
        c->playerFlags |= PLAYER_FLAG_PRIVILEGED;
    if (bits & 4)
        c->playerFlags |= PLAYER_FLAG_GAME_MASTER;
    if (MapIsCreated() && !MapPathDataValid()) {
        LogMsg(LOG_TYPE_ERROR,
               "Client pathing data out of sync with server.  You may observe your character 'warping' during "
               "movement.");
        AgentSetPathingUnreliable();
    }
    WorldUiPost(UI_MSG_PLAYER_FLAGS, nullptr);
}

void AppendPendingText(MissionCliContext *c, const std::u16string &piece) {
    size_t room = PENDING_TEXT_MAX_UNITS - std::min<size_t>(c->pendingText.size(), PENDING_TEXT_MAX_UNITS);
    if (piece.size() > room)
        LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__, "Game message 0x1ae: pending text cut at %u units",
                        PENDING_TEXT_MAX_UNITS);
    c->pendingText.append(piece, 0, std::min(piece.size(), room));
}

void ShowPendingText(MissionCliContext *c, BOOL success) {
    const std::u16string text = std::move(c->pendingText);
    c->pendingText.clear();
    const MissionScreenLabel label = {text.c_str(), nullptr, 0, -1.0f, success ? LABEL_GREEN : LABEL_RED};
    WorldUiPost(MISSION_UI_MSG_SCREEN_LABEL, &label);
}

void NotifyPendingText(MissionCliContext *c) {
    const std::u16string text = std::move(c->pendingText);
    c->pendingText.clear();
    const WorldText notice = {text.c_str()};
    WorldUiPost(UI_MSG_NOTIFY_TEXT, &notice);
}

void CharCreateDone(const CRecord &r) {
    WorldCharCreateDone done = {};
    std::memcpy(done.key, r.Bytes(1), sizeof(done.key));
    const std::u16string name = r.Text(2);
    done.name = name.c_str();
    done.value = r.U32(3);
    done.count = r.U32(4);
    done.data = r.Bytes(5);
    WorldUiPost(UI_MSG_CHAR_CREATE_DONE, &done);
}

void CharCreateStart() {
    const u32 record[] = {MSG_CHAR_CREATE_ACK};
    WorldSend(record, sizeof(record));
    WorldUiPost(UI_MSG_CHAR_CREATE_START, nullptr);
}

void Fireworks(u32 command) {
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

void GameInfo(const CRecord &r) {
    MissionCliOnGameInfo(r.U32(1), r.U32(2), r.U32(3), (int)r.U32(4), (int)r.U32(5), r.U32(6) != 0);
}

void Transfer(const CRecord &r) {
    MissionCliTransferKey key;
    std::memcpy(key.words, r.Bytes(1), sizeof(key.words));
    MissionCliOnTransfer(&key, r.U32(2), (int)(int8_t)r.U32(3), r.U32(4), r.U32(5), r.U32(6));
}

void Handle(const CRecord &r) {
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
            for (unsigned i = 0; i < 4; ++i)
                c->accountValues[i] = (i32)r.U32(1 + i);
            return;
        case 0x17c:
            MissionCliSetCharacterName(r.Text(1).c_str());
            return;
        case 0x185:
        case 0x18c:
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
            // The outpost's mission-version check joins here with the manifest handling.
            MissionCliStartReconnectUpkeep();
            return;
        case 0x18e:
            if (!MapIsCreated()) {
                WorldDrop(0x18e, "no map");
                return;
            }
            MapEnvFade(r.U32(1), r.U32(2), (float)r.U32(3) / 1000.0f);
            return;
        case 0x190:
            MissionCliOnErrorRedirect(r.U32(1));
            return;
        case 0x193: {
            const WorldMissionModeFlag flag = {0, r.U32(1) == 2};
            WorldUiPost(UI_MSG_MISSION_MODE_FLAG, &flag);
            return;
        }
        case 0x194:
            c->serverTimeOffset = ServerTimeOffset(r.Bytes(7));
            LogNotHandled(0x194);  // the map load
            return;
        case 0x198:
            GameInfo(r);
            return;
        case 0x199:
            VcSetServerPerf((float)r.U32(1), (int)r.U32(2));
            return;
        case 0x19a:
            if (s_procs.setShadowPref)
                s_procs.setShadowPref(0, (i32)r.U32(1));
            return;
        case 0x19b: {
            const std::u16string text = r.Text(1);
            const WorldText message = {text.c_str()};
            WorldUiPost(UI_MSG_MISSION_MESSAGE_A8, &message);
            return;
        }
        case 0x1a3:
            MissionCliSetCharacterName(r.Text(13).c_str());
            c->serverTimeOffset = ServerTimeOffset(r.Bytes(14));
            GameInfo(r);
            LogNotHandled(0x1a3);  // the spawn point
            return;
        case 0x1a4:
            Transfer(r);
            return;
        case 0x1a9:
            Fireworks(r.U32(1));
            return;
        case 0x1aa:
            // The item client's file notices are turned on here once it lands.
            c->summaryValue = r.U32(1);
            LogMsg(LOG_TYPE_DEBUG, "Game message 0x1aa: item file notices asked for, no item client");
            return;
        case 0x1ae:
            AppendPendingText(c, r.Text(1));
            return;
        case 0x1af:
            c->territory = (i32)r.U32(1);
            PostValue(UI_MSG_DISTRICT_CHANGED, r.U32(1));
            return;
        case 0x1b0: {
            const WorldCharSummaryRequest request = {r.U32(1), r.U32(2), r.U32(3)};
            WorldUiPost(UI_MSG_CHAR_SUMMARY_REQUEST, &request);
            return;
        }
        case 0x1d3:
            LogMsg(LOG_TYPE_DEBUG, "Game message 0x1d3: party notice of %u units", (unsigned)r.Text(1).size());
            return;
        default:
            LogNotHandled(r.Id());
            return;
    }
}

}  // namespace

int MissionMsgDispatch(const void *msg, void *) {
    u32 id;
    std::memcpy(&id, msg, 4);
    const MsgRecvEntry *entry = FindRecv(id);
    ASSERT(entry);
    const CRecord r(msg, *entry);
    if (const char *why = Check(r)) {
        WorldDrop(id, why);
        return 1;
    }
    Handle(r);
    return 1;
}

int MissionRecvGameInfo(const void *msg, void *param) {
    return MissionMsgDispatch(msg, param);
}

void MissionCliOnErrorRedirect(u32 mission) {
    const u32 type = ConstMissionGetClientData(mission)->mapType;
    const u32 reconnectable = type == 2 || type == 14 || type == 18;
    const u32 gameType = MissionCliGetGameType(mission, reconnectable);
    if (gameType == MISSION_GAME_TYPES) {
        // No game to go back to: the server's answer has no redirect the client can send.
        LogMsg(LOG_TYPE_ERROR, "OnErrorRedirect: ms%d mp%d", (int)mission, (int)reconnectable);
        return;
    }
    RedirectMission(gameType, mission, -3, 0, -1);
}

void MissionCliCreateCharacter(const char16_t *name, const u32 data[2]) {
    ASSERT(name && data);
    u8 record[4 + 2 * MISSION_CHARACTER_NAME_CHARS + 8] = {};
    std::memcpy(record, &MSG_CHAR_CREATE, 4);
    unsigned n = 0;
    while (n < MISSION_CHARACTER_NAME_CHARS - 1 && name[n])
        ++n;
    std::memcpy(record + 4, name, 2 * n);
    std::memcpy(record + 4 + 2 * MISSION_CHARACTER_NAME_CHARS, data, 8);
    WorldSend(record, sizeof(record));
}
