// The party module's tables, built from the rows of PartyMsgRows.h, the dispatch with its bounds,
// and the handler of every server message of the module.
#include "Client/Party/PartyMsg.h"

#include <iterator>

#include "Client/Mission/MissionCli.h"
#include "Client/Party/PartyCli.h"
#include "Client/Party/PartyCliInt.h"
#include "Client/Party/PartyMsgInt.h"
#include "Client/Party/PartyMsgRows.h"
#include "Client/World/World.h"
#include "Client/World/WorldMsg.h"
#include "Client/World/WorldUiMsg.h"
#include "Client/World/WorldUiPayload.h"
#include "Engine/Text/TextCoded.h"
#include "Net/Msg/MsgFieldShort.h"
#include "Net/Msg/MsgFormat.h"

namespace {

using namespace MsgFieldShort;
constexpr MsgField C2(unsigned n) {
    return MsgFieldMake(MSG_FIELD_ARRAY_COUNT, 1, n);
}

// Each row becomes its own array with the message id as element 0, so the fields after it count
// from 1, as in the handlers' r.U32(1). __VA_OPT__ drops the comma for a row that has nothing but
// an id. The id is pasted into the array's name, so it must be a single token, and the same id
// twice in one direction fails to compile.
#define PARTY_C2S(id, ...) const MsgField s_send_##id[] = {id __VA_OPT__(, ) __VA_ARGS__};
#define PARTY_S2C(id, ...) const MsgField s_recv_##id[] = {id __VA_OPT__(, ) __VA_ARGS__};
PARTY_MSG_ROWS
#undef PARTY_C2S
#undef PARTY_S2C

#define PARTY_C2S(id, ...) {s_send_##id, (unsigned)std::size(s_send_##id)},
#define PARTY_S2C(id, ...)
const MsgSendEntry s_send[] = {PARTY_MSG_ROWS};
#undef PARTY_C2S
#undef PARTY_S2C

#define PARTY_C2S(id, ...)
// The same rows are expanded again with the send macro empty, which leaves just the receive rows.
// Each entry points at PartyMsgDispatch, so the id is told apart later, in Handle.
#define PARTY_S2C(id, ...) {s_recv_##id, (unsigned)std::size(s_recv_##id), PartyMsgDispatch},
const MsgRecvEntry s_recv[] = {PARTY_MSG_ROWS};
#undef PARTY_C2S
#undef PARTY_S2C

// A row added to or taken from PartyMsgRows.h stops the build here until the matching count is
// changed too.
static_assert(std::size(s_send) == PARTY_MSG_SEND_COUNT);
static_assert(std::size(s_recv) == PARTY_MSG_RECV_COUNT);

// Ids that grow a table or become a record's player held to their 16 bits, and counts past their format's maximum: only a
// forged record holds them. The party operations refuse what depends on the client's state.
constexpr u32 ID_LIMIT = 0x10000;
// Each row gives message id, field number, test, limit and the reason for the drop. The limit
// itself is excluded: with 16 + 1 a count of 16 passes and 17 does not. The two 0x1d6 rows must
// stay in step with the arrays of 16 in Catalogue, which does no check of its own.
const WorldMsgBound s_bounds[] = {
    {0x1d1, 1, WORLD_BOUND_BELOW, ID_LIMIT, "party id beyond 16 bits"},
    {0x1d2, 1, WORLD_BOUND_BELOW, ID_LIMIT, "party id beyond 16 bits"},
    {0x1ca, 2, WORLD_BOUND_BELOW, ID_LIMIT, "player id beyond 16 bits"},
    {0x1dc, 1, WORLD_BOUND_BELOW, ID_LIMIT, "search id beyond 16 bits"},
    {0x1d6, 1, WORLD_BOUND_BELOW, 16 + 1, "count out of range"},
    {0x1d6, 3, WORLD_BOUND_BELOW, 16 + 1, "count out of range"},
};

}  // namespace

void PartyCliRegisterFormats() {
    // PartyCliTravelByKey copies a whole record into a buffer of WORLD_MSG_MAX_SEND_BYTES, so a
    // send format must not grow beyond that size.
    for (const MsgSendEntry &entry : s_send)
        ASSERT(MsgFormatValidate(entry.cmds, entry.count, MSG_FIELD_LIMIT_SMALL) <= WORLD_MSG_MAX_SEND_BYTES);
    MsgChannelRegister(MSG_CHANNEL_GAME, nullptr, s_send, (unsigned)std::size(s_send), s_recv,
                       (unsigned)std::size(s_recv));
}

const MsgSendEntry *PartyMsgGetSendTable(unsigned *count) {
    *count = (unsigned)std::size(s_send);
    return s_send;
}

const MsgRecvEntry *PartyMsgGetRecvTable(unsigned *count) {
    *count = (unsigned)std::size(s_recv);
    return s_recv;
}

// Compares the id with element 0 of each row's format. An id that has no send row gives null.
const MsgSendEntry *PartyMsgSendEntry(u32 id) {
    for (const MsgSendEntry &entry : s_send)
        if (entry.cmds[0] == id)
            return &entry;
    return nullptr;
}

// ---- handlers ---------------------------------------------------------------------------------------
namespace {

// The longest string field of the module, with its terminator.
constexpr unsigned TEXT_MAX_UNITS = 122;

// The payload is the address of the parameter, so it is valid only until this call returns.
void PostValue(u32 id, u32 value) {
    WorldUiPost(id, &value);
}

// The coded text of a status byte.
const char16_t *StatusText(u32 status) {
    return TextEncodeId(PartyCliStatusTextId(status));
}

// Serves both 0x1b2 and 0x1b4, which share one layout. Only 0x1b2 asks for the announcement; 0x1b4
// stores the entry quietly.
void BattleEntry(const WorldMsgReader &r, u32 id) {
    PartyBattleEntry entry = {};
    entry.index = r.U32(1);
    entry.kind = r.U32(2);
    r.String(3, entry.name, PARTY_BATTLE_ENTRY_NAME_UNITS);
    entry.value = r.U32(4);
    entry.value2 = r.U32(5);
    entry.tournamentId = r.U32(6);
    if (const char *why = PartyCliOnBattleEntryAdd(entry, id == 0x1b2))
        WorldDrop(id, why);
}

void Catalogue(const WorldMsgReader &r) {
    // Sized for the largest counts that s_bounds lets through.
    u32 ids[16];
    PartyCatalogueEntry entries[16];
    const unsigned idCount = r.Count(1);
    // Fields 4 to 6 form a repeated group, so the number of entries is the repeat count of the
    // group starting at field 4, and each read below names the repetition as well as the field.
    const unsigned entryCount = r.Reps(4);
    for (unsigned i = 0; i < idCount; ++i)
        ids[i] = r.Element(1, i);
    for (unsigned i = 0; i < entryCount; ++i)
        entries[i] = {r.U32(4, i), r.U32(5, i), r.U32(6, i)};
    // Both spans point into this function's stack, so the receiver has to copy whatever it keeps.
    PartyCliOnCatalogue({ids, idCount}, {entries, entryCount});
}

// The record's order is not that of PartySearchEntry: value comes second, while valueA and valueB
// follow b3. Match the fields by number when changing either side.
void SearchEntry(const WorldMsgReader &r) {
    PartySearchEntry entry = {};
    entry.searchId = r.U32(1);
    entry.value = r.U32(2);
    entry.b1 = r.U32(3);
    entry.b2 = r.U32(4);
    entry.b3 = r.U32(5);
    entry.valueA = r.U32(6);
    entry.valueB = r.U32(7);
    r.String(8, entry.text, PARTY_SEARCH_TEXT_UNITS);
    r.String(9, entry.name, PARTY_SEARCH_NAME_UNITS);
    entry.b6 = r.U32(10);
    entry.b7 = r.U32(11);
    entry.b8 = r.U32(12);
    entry.w9 = r.U32(13);
    PartyCliSearchOnEntry(entry);
}

// Player flag changes 0x1cb to 0x1d0 (0x1cf removes): the bits each clears and sets, its message.
struct PlayerChange {
    u32 clear, set, uiMsg;
};
// Only 0x1d0 looks at on: 1 gives clear 0 and set 0x2, 0 gives clear 0x2 and set 0. Any id not
// listed also lands in the default, so the case list in HandleChecked decides what may come here.
PlayerChange PlayerChangeOf(u32 id, u32 on) {
    switch (id) {
        case 0x1cb:
            return {PARTY_PLAYER_FLAG_4, 0, UI_MSG_PARTY_PLAYER_VALUE_2};
        case 0x1cc:
            return {0, PARTY_PLAYER_FLAG_4, UI_MSG_PARTY_PLAYER_VALUE_4};
        case 0x1cd:
            return {0, PARTY_PLAYER_FLAG_0, UI_MSG_PARTY_PLAYER_VALUE};
        case 0x1ce:
            return {PARTY_PLAYER_FLAG_0, 0, UI_MSG_PARTY_PLAYER_VALUE_3};
        default:  // 0x1d0
            return {on ? 0u : (u32)PARTY_PLAYER_FLAG_2, on ? (u32)PARTY_PLAYER_FLAG_2 : 0u, UI_MSG_PARTY_PLAYER_FLAG};
    }
}

// The handlers that may refuse a record; the reason, null when done.
const char *HandleChecked(const WorldMsgReader &r) {
    const u32 id = r.Id();
    switch (id) {
        case 0x1b1:
            return PartyCliOnOwnParty(r.U32(1), r.U32(2));
        case 0x1b6:
            return PartyCliOnBattleEntryRemove(r.U32(1));
        case 0x1b9:
            return PartyCliOnServerUnlock();
        case 0x1c3:
            return PartyCliOnRequestLink(r.U32(1), PARTY_REQUEST_OUT);
        case 0x1c4:
            return PartyCliOnRequestLink(r.U32(1), PARTY_REQUEST_IN);
        case 0x1c5:
        case 0x1c6:
        case 0x1c7:
        case 0x1c8: {
            // The case labels keep the index within 0 to 3. For example 0x1c8 gives index 3 and
            // reason 3, which leaves the sent list, while 0x1c6 gives reason 0, which leaves the
            // received list.
            static const u32 s_reasons[] = {1, 0, 2, 3};  // 0x1c5 to 0x1c8
            return PartyCliOnRequestUnlink(r.U32(1), s_reasons[id - 0x1c5]);
        }
        case 0x1ca:
            return PartyCliOnPlayerAdd(r.U32(1), r.U32(2), r.U32(3));
        case 0x1cf:
            return PartyCliOnPlayerRemove(r.U32(1), r.U32(2));
        case 0x1cb:
        case 0x1cc:
        case 0x1cd:
        case 0x1ce:
        case 0x1d0: {
            // Field 3 is read for 0x1d0 alone; the other ids fix their bits by themselves.
            const PlayerChange change = PlayerChangeOf(id, id == 0x1d0 ? r.U32(3) : 0);
            return PartyCliOnPlayerFlags(r.U32(1), r.U32(2), change.clear, change.set, change.uiMsg);
        }
        // Between 0x1d1 and 0x1d2 the add records reach the party being built through
        // PartyCliResolveForAdd, so the two records frame the adds.
        case 0x1d1:
            return PartyCliOnBuildStart(r.U32(1));
        case 0x1d2:
            return PartyCliOnBuildEnd(r.U32(1));
        case 0x1de:
            return PartyCliSearchOnRemove(r.U32(1));
        default:
            return nullptr;
    }
}

// Handles the records that cannot be refused directly and passes the rest to HandleChecked through
// the default case. A new id that can be refused belongs there, so that its reason reaches
// WorldDrop.
void Handle(const WorldMsgReader &r) {
    const u32 id = r.Id();
    // Left unset here, so a case must fill it with r.String before use. Payloads carry a pointer
    // to it, which ends with this call.
    char16_t text[TEXT_MAX_UNITS];
    switch (id) {
        case 0x1b2:
        case 0x1b4:
            BattleEntry(r, id);
            return;
        case 0x1b3:
            PartyCliOnBattleEntriesClear();
            return;
        case 0x1b5:
            WorldUiPost(UI_MSG_PARTY_LIST_REFRESH, nullptr);
            return;
        case 0x1b7:
            // Ends the wait begun by LockRequest. The flag goes before the report, so code
            // reacting to the report no longer meets PARTY_RESULT_PENDING because of it.
            PartyFlagsChange(0, PARTY_CLIENT_LOCK_PENDING);
            PartyReport(UI_MSG_PARTY_ERROR, r.U32(1), TRUE);
            return;
        case 0x1b8:
            PartyCliOnServerLock();
            return;
        case 0x1ba: {
            PartyFlagsPut(PARTY_CLIENT_PROGRESS, r.U32(2));
            r.String(3, text, TEXT_MAX_UNITS);
            const WorldPartyFlag8 flag = {r.U32(1), r.U32(2), text};
            WorldUiPost(UI_MSG_PARTY_FLAG_8, &flag);
            return;
        }
        case 0x1bb:
            // Unlike 0x1b7 and 0x1d5, this error leaves the pending flags as they are.
            PartyReport(UI_MSG_PARTY_INVITE_ERROR, r.U32(1), TRUE);
            return;
        case 0x1bc:
            // Stored before the notice, so that whatever the notice sets off reads the new value.
            PartyCliGetContext()->client.serverValue = r.U32(1);
            MissionCliTournamentUpdateNotice();
            return;
        case 0x1bd:
            // PartyCliSetModeB already sets the flag when it sends; the server's value replaces
            // that local one.
            PartyFlagsPut(PARTY_CLIENT_MODE_B, r.U32(1));
            PostValue(UI_MSG_PARTY_MODE_B, r.U32(1));
            return;
        case 0x1be:
            r.String(3, text, TEXT_MAX_UNITS);
            PartyCliOnHenchmanAdd(r.U32(1), r.U32(2), text, r.U32(4), r.U32(5));
            return;
        case 0x1bf:
            PartyCliOnHenchmanRemove(r.U32(1), r.U32(2));
            return;
        case 0x1c0:
            PartyCliOnHenchmenClear(r.U32(1));
            return;
        case 0x1c1:  // party, owner, agent, hero value, level value
            // The callee takes the agent before the owner, hence field 3 before field 2. Both are
            // u32, so the compiler would not catch a swap.
            PartyCliOnHeroAdd(r.U32(1), r.U32(3), r.U32(2), r.U32(4), r.U32(5));
            return;
        case 0x1c2:  // party, value, agent
            PartyCliOnHeroRemove(r.U32(1), r.U32(3), r.U32(2));
            return;
        case 0x1c9:
            PartyFlagsPut(PARTY_CLIENT_MANAGER, r.U32(1));
            WorldUiPost(UI_MSG_PARTY_FLAG_CHANGED, nullptr);
            return;
        case 0x1d4:
            PartyFlagsChange(PARTY_CLIENT_FLAG_100, 0);
            WorldUiPost(UI_MSG_PARTY_FLAG_100, nullptr);
            return;
        case 0x1d5:
            // Until this flag is cleared, PartyCliRequestA2 refuses with PARTY_RESULT_LOCK_STATE
            // and the lock requests refuse with PARTY_RESULT_PENDING.
            PartyFlagsChange(0, PARTY_CLIENT_A2_PENDING);
            PartyReport(UI_MSG_PARTY_ERROR_2, r.U32(1), TRUE);
            return;
        case 0x1d6:
            Catalogue(r);
            return;
        case 0x1d7:
            // PartyCliAcceptRedirect sends nothing unless this flag is set.
            PartyFlagsChange(PARTY_CLIENT_REDIRECT, 0);
            WorldUiPost(UI_MSG_PARTY_REDIRECT, nullptr);
            return;
        case 0x1d8:
            r.String(3, text, TEXT_MAX_UNITS);
            PartyCliOnReady(r.U32(1), r.U32(2), text);
            return;
        case 0x1d9:
            PartyCliOnPartyValue(r.U32(1), r.U32(2));
            return;
        case 0x1da:
            PartyCliSearchOnRequestSet(r.U32(1), r.U32(2));
            return;
        case 0x1db:
            PartyCliSearchOnRequestClear(r.U32(1), r.U32(2));
            return;
        case 0x1dc:
            SearchEntry(r);
            return;
        case 0x1dd:
            PartyCliSearchOnReset(r.U32(1));
            return;
        case 0x1df:
            PartyCliSearchOnValues(r.U32(1), r.U32(2), r.U32(3));
            return;
        case 0x1e0:
            PartyCliSearchOnValueAB(r.U32(1), r.U32(2), r.U32(3));
            return;
        case 0x1e1:
            // A pending battle entry or mission start can end in three ways, each clearing the
            // flag first: here with a result code, in 0x1e2 with the server's own text, in 0x1e3
            // with a status.
            PartyFlagsChange(0, PARTY_CLIENT_ENTRY_PENDING);
            PartyReportText(r.U32(1), PARTY_TEXT_KIND_RESULT, PartyCliResultText(r.U32(1), nullptr));
            return;
        case 0x1e2:
            PartyFlagsChange(0, PARTY_CLIENT_ENTRY_PENDING);
            r.String(1, text, TEXT_MAX_UNITS);
            PartyReportText(PARTY_RESULT_ALLOWED, PARTY_TEXT_KIND_RESULT, text);
            return;
        case 0x1e3:
            PartyFlagsChange(0, PARTY_CLIENT_ENTRY_PENDING);
            // The status itself goes out as the kind, where the two cases above pass
            // PARTY_TEXT_KIND_RESULT.
            PartyReportText(PARTY_RESULT_ALLOWED, r.U32(1), StatusText(r.U32(1)));
            return;
        case 0x1e4: {
            const WorldPartyCodeText status = {r.U32(1), StatusText(r.U32(1))};
            WorldUiPost(UI_MSG_PARTY_STATUS_TEXT, &status);
            return;
        }
        default:
            // An id that HandleChecked does not know gives null as well, so it passes without a
            // drop line.
            if (const char *why = HandleChecked(r))
                WorldDrop(id, why);
            return;
    }
}

}  // namespace

// The entry point named in every row of s_recv. It hands the table, the bounds and Handle to the
// shared dispatcher as one module; the second argument is not used.
int PartyMsgDispatch(const void *msg, void *) {
    static const WorldMsgModule s_module = {s_recv, s_bounds, Handle};
    return WorldMsgDispatch(s_module, msg);
}
