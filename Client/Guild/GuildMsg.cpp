// The guild module's tables, built from the rows of GuildMsgRows.h, the dispatch with its bounds,
// and the handler of every server message of the module.
#include "Client/Guild/GuildMsg.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Client/Const/ConstTypes.h"
#include "Client/Guild/GuildCli.h"
#include "Client/Guild/GuildMembers.h"
#include "Client/Guild/GuildMsgRows.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Guild/GuildProtoInt.h"
#include "Client/World/World.h"
#include "Client/World/WorldMsg.h"
#include "Client/World/WorldUiMsg.h"
#include "Client/World/WorldUiPayload.h"
#include "Engine/Text/TextCoded.h"
#include "Net/Msg/MsgFieldShort.h"
#include "Net/Msg/MsgFormat.h"

namespace {

using namespace MsgFieldShort;

// Expands one list of message rows into the send and receive tables, registers them on the game
// channel and handles what arrives. GuildMsgDispatch remembers the raw record and passes it on
// with the field bounds, and Handle then switches on the id. The handlers read the fields, change
// the GuildCliContext or its tables, and most changes are announced to the interface. A handler
// that refuses a record returns a reason, which ends in WorldDrop. Order between messages matters:
// a guild's record has to arrive before the membership, alliance entry or value update that names
// it.
#define GUILD_C2S(id, ...) const MsgField s_send_##id[] = {id __VA_OPT__(, ) __VA_ARGS__};
// The id serves twice: it names the array and becomes its element 0, which the lookups by id
// compare. The message's own fields therefore start at 1.
#define GUILD_S2C(id, ...) const MsgField s_recv_##id[] = {id __VA_OPT__(, ) __VA_ARGS__};
// The list expands with whatever the two row macros mean at this point, which is why they are
// undefined and redefined before each use.
GUILD_MSG_ROWS
#undef GUILD_C2S
#undef GUILD_S2C

#define GUILD_C2S(id, ...) {s_send_##id, (unsigned)std::size(s_send_##id)},
#define GUILD_S2C(id, ...)
const MsgSendEntry s_send[] = {GUILD_MSG_ROWS};
#undef GUILD_C2S
#undef GUILD_S2C

// The empty definition leaves the send rows out of the receive table.
#define GUILD_C2S(id, ...)
#define GUILD_S2C(id, ...) {s_recv_##id, (unsigned)std::size(s_recv_##id), GuildMsgDispatch},
const MsgRecvEntry s_recv[] = {GUILD_MSG_ROWS};
#undef GUILD_C2S
#undef GUILD_S2C

// A row added or removed stops the build until the declared counts follow.
static_assert(std::size(s_send) == GUILD_MSG_SEND_COUNT);
static_assert(std::size(s_recv) == GUILD_MSG_RECV_COUNT);

// The bound is exclusive: 65535 passes and 65536 does not.
constexpr u32 GUILD_ID_LIMIT = 0x10000;
// Ranks index the member rank counts, kinds the invitation counts and sides the territory side
// counts: a value past them only comes from a forged record.
const WorldMsgBound s_bounds[] = {
    {0x117, 3, WORLD_BOUND_BELOW, GUILD_RANKS, "rank out of range"},
    {0x11c, 1, WORLD_BOUND_BELOW, GUILD_RANKS, "rank out of range"},
    {0x126, 9, WORLD_BOUND_BELOW, GUILD_RANKS, "rank out of range"},
    {0x12c, 1, WORLD_BOUND_BELOW, GUILD_RANKS, "rank out of range"},
    {0x122, 7, WORLD_BOUND_BELOW, GUILD_INVITE_KINDS, "invitation kind out of range"},
    {0x123, 2, WORLD_BOUND_BELOW, GUILD_INVITE_KINDS, "invitation kind out of range"},
    {0x119, 3, WORLD_BOUND_BELOW, GUILD_TERRITORY_SIDES, "territory side out of range"},
    // Guild ids that grow the record table or are kept, held to their 16 bits.
    {0x11f, 1, WORLD_BOUND_BELOW, GUILD_ID_LIMIT, "guild id beyond 16 bits"},
    {0x120, 1, WORLD_BOUND_BELOW, GUILD_ID_LIMIT, "guild id beyond 16 bits"},
    {0x117, 1, WORLD_BOUND_BELOW, GUILD_ID_LIMIT, "guild id beyond 16 bits"},
    {0x115, 1, WORLD_BOUND_BELOW, GUILD_ID_LIMIT, "guild id beyond 16 bits"},
};

}  // namespace

void GuildCliRegisterFormats() {
    // Command::Send copies a record into a stack buffer of this size, so no send format may exceed
    // it.
    for (const MsgSendEntry &entry : s_send)
        ASSERT(MsgFormatValidate(entry.cmds, entry.count, MSG_FIELD_LIMIT_SMALL) <= WORLD_MSG_MAX_SEND_BYTES);
    MsgChannelRegister(MSG_CHANNEL_GAME, nullptr, s_send, (unsigned)std::size(s_send), s_recv,
                       (unsigned)std::size(s_recv));
}

const MsgSendEntry *GuildMsgGetSendTable(unsigned *count) {
    *count = (unsigned)std::size(s_send);
    return s_send;
}

const MsgRecvEntry *GuildMsgGetRecvTable(unsigned *count) {
    *count = (unsigned)std::size(s_recv);
    return s_recv;
}

// An id without a send row asserts and gives null, so callers may pass only ids from the rows.
const MsgSendEntry *GuildMsgSendEntry(u32 id) {
    for (const MsgSendEntry &entry : s_send)
        if (entry.cmds[0] == id)
            return &entry;
    ASSERT(!"guild send id");
    return nullptr;
}

// ---- handlers ---------------------------------------------------------------------------------------
namespace {

// Chat lines of the guild go to this channel.
constexpr u32 CHAT_CHANNEL_GUILD = 10;
// "<author>: <announcement>" in the chat.
constexpr u32 TEXT_ANNOUNCEMENT = 532;

// The record being handled: the reader has no blob getter, so keys are copied from here.
const void *s_record;

// Works only while GuildMsgDispatch is handling a record, since it reads s_record. The receive
// entry with the reader's id supplies the layout from which the key's offset is found.
GuildKey Key(const WorldMsgReader &r, unsigned field) {
    const MsgRecvEntry *entry = nullptr;
    for (const MsgRecvEntry &e : s_recv)
        if (e.cmds[0] == r.Id())
            entry = &e;
    WorldMsgFieldPlace place;
    ASSERT(entry && WorldMsgFieldLocate(entry->cmds, entry->count, field, 0, &place));
    GuildKey key;
    std::memcpy(key.words, (const u8 *)s_record + place.offset, sizeof(key.words));
    return key;
}

// The record of a guild id as the server names it: 0 is no guild here, not the own one.
GuildRecord *RecordAt(u32 guild) {
    // Needed because GuildCliFindRecord takes 0 as the own guild, so a 0 from the server would
    // otherwise change the own record.
    return guild ? GuildCliFindRecord(guild) : nullptr;
}

// The cape takes seven fields in a row: from 6 it reads 6 to 12.
GuildCape Cape(const WorldMsgReader &r, unsigned firstField) {
    GuildCape cape;
    for (unsigned i = 0; i < 7; ++i)
        cape.words[i] = r.U32(firstField + i);
    return cape;
}

void PostValue(u32 id, u32 value) {
    WorldUiPost(id, &value);
}

// A copy of the played character's name, cut to the context's field.
void TakePlayerName(GuildCliContext *c) {
    const char16_t *name = MissionCliGetCharacterName();
    StrCopy(c->playerName, name ? name : u"", GUILD_PLAYER_NAME_UNITS);
}

// 0x115: an alliance entry for a guild the client knows.
const char *AllianceAdd(const WorldMsgReader &r) {
    const u32 guild = r.U32(1), role = r.U32(3);
    GuildRecord *record = RecordAt(guild);
    if (!record) {
        // Returns null after this line, so Handle does not report a drop as well.
        LogMsg(LOG_TYPE_ERROR, "Guild: %d Rank: %d", (int)guild, (int)role);
        return nullptr;
    }
    // An entry of role 2 also removes the invitations of kind 0, each with its own message.
    if (role == 2)
        GuildInvitesRemoveKind(0, TRUE);
    if (const char *why = GuildCliAllianceAdd(guild, Key(r, 2), role, r.U32(4)))
        return why;
    // Set only after the entry was accepted, so a refused entry leaves the record unmarked.
    record->flags |= GUILD_RECORD_ALLIANCE;
    return nullptr;
}

// 0x116: a guild leaves the alliance.
void AllianceLeave(const WorldMsgReader &r) {
    const GuildKey key = Key(r, 1);
    // The guild may have no record. The alliance entry is still removed, as it is found by key.
    if (GuildRecord *record = GuildCliFindRecordByKey(key))
        record->flags &= ~GUILD_RECORD_ALLIANCE;
    GuildCliAllianceLeave(key);
}

// 0x11f (short) and 0x120 (full): the full form has value172 after the status and three values
// after the faction.
void Record(const WorldMsgReader &r) {
    const BOOL full = r.Id() == 0x120;
    // The tag buffer is one unit larger than the record's field; the store cuts the text to fit.
    char16_t name[GUILD_NAME_UNITS], tag[6];
    r.String(3, name, GUILD_NAME_UNITS);
    r.String(4, tag, std::size(tag));
    // The extra value172 moves everything after it by one: the cape is at 6 to 12 and the faction
    // at 13 in the short form, 7 to 13 and 14 in the full form.
    const unsigned cape = full ? 7 : 6, faction = cape + 7;
    // Zeroed because the short form never fills value124, value112 and value40.
    GuildRecordFields f = {};
    f.guildId = r.U32(1);
    f.key = Key(r, 2);
    f.name = name;
    f.tag = tag;
    f.status = r.U32(5);
    f.value172 = full ? r.U32(6) : GUILD_VALUE172_UNKNOWN;
    f.cape = Cape(r, cape);
    f.faction = r.U32(faction);
    f.factionValue = r.U32(faction + 1);
    if (full) {
        f.value124 = r.U32(faction + 2);
        f.value112 = r.U32(faction + 3);
        f.value40 = r.U32(faction + 4);
    }
    // The flags byte is the last field of both forms, so it is counted from the end.
    f.flags = r.U32(r.FieldCount() - 1);
    GuildCliStoreRecord(f, full);
}

// 0x119: a record of the territory batch.
const char *Territory(const WorldMsgReader &r) {
    char16_t name[GUILD_NAME_UNITS], tag[6];
    r.String(5, name, GUILD_NAME_UNITS);
    r.String(6, tag, std::size(tag));
    return GuildCliTerritoryAdd(r.U32(1), r.U32(2), r.U32(3), r.U32(4), name, tag, Cape(r, 7));
}

const char *Membership(const WorldMsgReader &r) {
    // Guild 0 is no guild: it needs no record.
    const u32 guild = r.U32(1);
    // Looked up before anything is written, so a membership refused for want of a record leaves
    // the old one untouched.
    const GuildRecord *record = RecordAt(guild);
    if (guild && !record)
        return "membership of an unknown guild";
    GuildCliContext *c = GuildCliGetContext();
    c->guildId = guild;
    c->guildKey = Key(r, 2);
    c->rank = r.U32(3);
    // Removed without a message for each; the UI_MSG_GUILD_UPDATE below is the only notice.
    GuildInvitesRemoveKind(2, FALSE);
    TakePlayerName(c);
    // For guild 0 the record is null, which leaves the alliance without an own entry.
    GuildCliAllianceSetOwn(record);
    // Without a guild the interface gets empty texts and a zeroed cape.
    WorldGuildUpdate update = {record ? record->name : u"", record ? record->tag : u"", {}};
    if (record)
        std::memcpy(update.cape, record->cape.words, sizeof(update.cape));
    WorldUiPost(UI_MSG_GUILD_UPDATE, &update);
    return nullptr;
}

// The leave (0x118) and the full reset (0x130) share all but the token, the invitations and
// the player's name.
void Leave(BOOL fullReset) {
    GuildCliContext *c = GuildCliGetContext();
    // The own fields are cleared before GuildCliAllianceClear, which posts a message of its own,
    // so whoever reacts to it already finds no guild and rank 0. The guild records are kept in
    // both cases.
    c->guildKey = {};
    c->guildId = 0;
    c->guildHall = MISSIONS;
    c->announcement[0] = 0;
    c->announcementAuthor[0] = 0;
    c->rank = 0;
    GuildCliAllianceClear();
    GuildHistoryClear();
    GuildMembersClear();
    // A plain leave keeps the open invitations and the token and takes the player's name afresh.
    if (fullReset) {
        c->lastDoneToken = 0;
        GuildInvitesClear();
    } else {
        TakePlayerName(c);
    }
    WorldUiPost(UI_MSG_GUILD_RESET, nullptr);
}

void Announcement(const WorldMsgReader &r) {
    GuildCliContext *c = GuildCliGetContext();
    // Read straight into the context, because the notice below and the getters use the stored
    // text. An empty announcement writes no chat line.
    r.String(1, c->announcement, std::size(c->announcement));
    r.String(2, c->announcementAuthor, std::size(c->announcementAuthor));
    if (c->announcement[0]) {
        // The text is meant to be coded; one that is not shows as it came.
        const char16_t *line =
            TextValidateCoded(c->announcement)
                ? TextEncode(TEXT_ANNOUNCEMENT, TEXT_PARAM_LITERAL_1, c->announcementAuthor, TEXT_PARAM_CODED_1,
                             c->announcement, 0)
                : TextEncode(TEXT_ANNOUNCEMENT, TEXT_PARAM_LITERAL_1, c->announcementAuthor, TEXT_PARAM_LITERAL_2,
                             c->announcement, 0);
        CommCliPostText(CHAT_CHANNEL_GUILD, line);
    }
    // An empty announcement is posted without an author, even if the server sent one.
    const WorldGuildAnnouncement notice = {c->announcement, c->announcement[0] ? c->announcementAuthor : u""};
    WorldUiPost(UI_MSG_GUILD_ANNOUNCEMENT, &notice);
}

// The one-value record updates: 0x11d, 0x121, 0x124, 0x125 and 0x12f.
const char *RecordValue(const WorldMsgReader &r) {
    const u32 id = r.Id(), guild = r.U32(1);
    GuildRecord *record = RecordAt(guild);
    if (!record)
        return "update of an unknown guild";
    // The value is stored for whichever guild is named, but only a change to the own guild is
    // posted. The status below is the exception.
    const BOOL own = guild == GuildCliGetContext()->guildId;
    switch (id) {
        case 0x11d:
            record->value124 = r.U32(2);
            if (own)
                PostValue(UI_MSG_GUILD_VALUE_124, record->value124);
            break;
        case 0x121: {
            record->faction = r.U32(2);
            record->factionValue = r.U32(3);
            const WorldGuildFaction faction = {record->faction, record->factionValue};
            if (own)
                WorldUiPost(UI_MSG_GUILD_FACTION, &faction);
            break;
        }
        case 0x124:
            record->value40 = r.U32(2);
            if (own)
                PostValue(UI_MSG_GUILD_VALUE_40, record->value40);
            break;
        case 0x125: {
            record->status = r.U32(2);
            // Posted for every guild with its id, because the status decides whether a cape shows:
            // it does from GUILD_STATUS_CAPE on, so going from 19 to 20 makes it appear.
            const WorldGuildStatus status = {guild, record->status};
            WorldUiPost(UI_MSG_GUILD_CAPE, &status);
            break;
        }
        default:  // 0x12f
            record->value112 = r.U32(2);
            if (own)
                PostValue(UI_MSG_GUILD_VALUE_112, record->value112);
            break;
    }
    return nullptr;
}

void Member(const WorldMsgReader &r) {
    // The zeroed updateTime and slot are filled in by GuildMemberAdd, and so is an empty display
    // name.
    GuildMember m = {};
    r.String(1, m.name, std::size(m.name));
    r.String(2, m.displayName, std::size(m.displayName));
    r.String(3, m.name3, std::size(m.name3));
    r.String(4, m.text, std::size(m.text));
    m.value = r.U32(6);
    m.value3 = r.U32(7);
    m.value4 = r.U32(8);
    m.rank = r.U32(9);
    if (const char *why = GuildMemberAdd(m))
        WorldDrop(r.Id(), why);
}

void Invite(const WorldMsgReader &r) {
    GuildInvitation invite = {};
    invite.key = Key(r, 1);
    r.String(2, invite.guildName, std::size(invite.guildName));
    r.String(3, invite.tag, std::size(invite.tag));
    // Bounded by the 20 units of the message's field, though the buffer has 32.
    r.String(4, invite.name, GUILD_PLAYER_NAME_UNITS);
    invite.valueA = r.U32(5);
    invite.valueB = r.U32(6);
    invite.kind = r.U32(7);
    if (const char *why = GuildInviteAdd(invite))
        WorldDrop(r.Id(), why);
}

void Handle(const WorldMsgReader &r) {
    const u32 id = r.Id();
    GuildCliContext *c = GuildCliGetContext();
    char16_t name[GUILD_PLAYER_NAME_UNITS];
    char16_t text[GUILD_TEXT_UNITS];
    // Stays null unless a handler refuses the record. Member and Invite report their own drops and
    // leave it alone.
    const char *why = nullptr;
    switch (id) {
        case 0x115:
            why = AllianceAdd(r);
            break;
        case 0x116:
            AllianceLeave(r);
            break;
        case 0x117:
            why = Membership(r);
            break;
        case 0x118:
            Leave(FALSE);
            break;
        case 0x119:
            why = Territory(r);
            break;
        case 0x11a:
            GuildCliTerritoryEnd(r.U32(1), r.U32(2));
            break;
        case 0x11b:
            // The network layer has nothing to do on this notice, so only the flag is kept.
            c->dataReady = 1;
            WorldUiPost(UI_MSG_GUILD_DATA_READY, nullptr);
            break;
        case 0x11c:
            // This is the player's own rank, which the command checks use. The rank in the member
            // table changes separately, through 0x12c and 0x129.
            c->rank = r.U32(1);
            PostValue(UI_MSG_GUILD_STATE, c->rank);
            break;
        case 0x11e:
            r.String(2, text, GUILD_TEXT_UNITS);
            GuildHistoryAdd(r.U32(1), text);
            break;
        case 0x11f:
        case 0x120:
            Record(r);
            break;
        case 0x11d:
        case 0x121:
        case 0x124:
        case 0x125:
        case 0x12f:
            why = RecordValue(r);
            break;
        case 0x122:
            Invite(r);
            break;
        case 0x123:
            GuildInviteRemove(Key(r, 1), r.U32(2));
            break;
        case 0x126:
            Member(r);
            break;
        case 0x127:
            r.String(1, name, GUILD_PLAYER_NAME_UNITS);
            GuildMemberRemove(name);
            break;
        // 0x128, 0x12a, 0x12b and 0x12c name no member and only add parts to the pending update.
        // The 0x129 after them names the member and applies what was gathered.
        case 0x128:
            r.String(1, name, GUILD_PLAYER_NAME_UNITS);
            GuildMemberUpdateDisplayName(name);
            break;
        case 0x129:
            r.String(1, name, GUILD_PLAYER_NAME_UNITS);
            GuildMemberApply(name);
            break;
        case 0x12a:
            // The text is field 2; field 1 is not used.
            r.String(2, text, GUILD_TEXT_UNITS);
            GuildMemberUpdateText(text);
            break;
        case 0x12b:
            GuildMemberUpdateValues(r.U32(1), r.U32(2));
            break;
        case 0x12c:
            GuildMemberUpdateRank(r.U32(1));
            break;
        case 0x12d:
            c->guildHall = r.U32(1);
            PostValue(UI_MSG_GUILD_HALL, c->guildHall);
            break;
        case 0x12e:
            Announcement(r);
            break;
        case 0x130:
            Leave(TRUE);
            break;
        case 0x131: {
            const WorldGuildError error = {r.U32(1), r.U32(2)};
            WorldUiPost(UI_MSG_GUILD_ERROR, &error);
            break;
        }
        case 0x132: {
            // Tokens only grow, but a 0 starts them over.
            const u32 token = r.U32(1);
            // With 7 stored, a 5 leaves 7, a 9 gives 9 and a 0 gives 0.
            c->lastDoneToken = token ? std::max(c->lastDoneToken, token) : 0;
            break;
        }
        default:  // 0x133
            WorldUiPost(UI_MSG_GUILD_EMBLEM_CHANGED, nullptr);
            break;
    }
    if (why)
        WorldDrop(id, why);
}

}  // namespace

int GuildMsgDispatch(const void *msg, void *) {
    static const WorldMsgModule s_module = {s_recv, s_bounds, Handle};
    // Key reads the record through this pointer, so it must be set before the dispatch. It is
    // cleared afterwards because the message is only known to be valid during this call.
    s_record = msg;
    const int result = WorldMsgDispatch(s_module, msg);
    s_record = nullptr;
    return result;
}
