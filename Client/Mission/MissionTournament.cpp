// Tournaments: the double-buffered table the server refreshes in batches, the player's team
// entries, the rounds' matches, and the next-match notice of the mission HUD.
#include <string>
#include <unordered_set>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Client/Const/Const.h"
#include "Client/Mission/MissionCliInt.h"
#include "Client/World/World.h"
#include "Client/World/WorldMsg.h"
#include "Client/World/WorldUiMsg.h"
#include "Client/World/WorldUiPayload.h"
#include "Engine/Text/TextCoded.h"

namespace {

// Keeps the tournaments in two buffers: the getters read the current one and the server messages
// write the target one. Outside a batch both are the same buffer, so single updates show at once;
// between 0x16e and 0x16f the target is the other buffer, which the batch end makes current as a
// whole. Team entries form one list beside both buffers, and received matches wait in a queue
// until 0x178 moves them into a round. Changes to tournaments and team entries also recompute the
// next-match notice, which is left alone during a batch.
constexpr u32 MSG_ROUND_REQUEST = 0x95;

// Team types the notice follows (1, 4, 6 to 12).
constexpr u32 NOTICE_TEAM_TYPES = 0x1fd2;

enum : u32 {
    TEXT_NOTICE_SIGN_UP = 59884,
    TEXT_NOTICE_READY = 59885,
    TEXT_NOTICE_MATCH = 59901,
    TEXT_NOTICE_NOT_READY = 61782,
    TEXT_NOTICE_SOLO = 63053,
};

MissionTournamentTables &Tables() {
    return MissionCliGetContext()->tournaments;
}

// The two indices differ only while a batch is open.
bool IsBatching(const MissionTournamentTables &t) {
    return t.current != t.target;
}

MissionTournamentEntry *FindIn(std::map<u32, MissionTournamentEntry> &buffer, u32 id) {
    auto it = buffer.find(id);
    return it == buffer.end() ? nullptr : &it->second;
}

MissionTournamentEntry *FindCurrent(u32 id) {
    MissionTournamentTables &t = Tables();
    return FindIn(t.buffers[t.current], id);
}

// During a batch the readable buffer hasn't changed, so a post would redraw the old state;
// BatchEnd posts once for the whole batch.
void PostStatsUnlessBatching(const MissionTournamentTables &t) {
    if (!IsBatching(t))
        WorldUiPost(UI_MSG_TOURNAMENT_STATS, nullptr);
}

void PostPartyListRefresh() {
    WorldUiPost(UI_MSG_PARTY_LIST_REFRESH, nullptr);
}

// First means list order, which a removal can change because the last entry moves into the gap.
const MissionTournamentTeam *FirstTeam(u32 tournament) {
    for (const MissionTournamentTeam &team : Tables().teams)
        if (team.tournament == tournament)
            return &team;
    return nullptr;
}

// A removed entry's place is taken by the last one.
void RemoveTeamAt(std::vector<MissionTournamentTeam> &teams, size_t i) {
    // For the last place this is a self-assignment, and the pop still removes the entry.
    teams[i] = teams.back();
    teams.pop_back();
}

// After a removal the index stays, because the entry moved into the place hasn't been looked at.
// Removing tournament 5 from entries of 5, 7, 5 first leaves 5, 7 and then 7, both times at index
// 0.
void RemoveTeamsOf(u32 tournament) {
    auto &teams = Tables().teams;
    for (size_t i = 0; i < teams.size();)
        if (teams[i].tournament == tournament)
            RemoveTeamAt(teams, i);
        else
            ++i;
}

void CopyName(char16_t *out, const WorldMsgReader &r, unsigned field) {
    r.String(field, out, MISSION_TOURNAMENT_TEAM_NAME_CHARS);
}

MissionTournament RecordFrom(const WorldMsgReader &r) {
    MissionTournament t = {};
    t.id = r.U32(1);
    t.state = r.U32(2);
    t.nameText = r.U32(3);
    t.a = r.U32(4);
    t.b = r.U32(6);
    t.c = r.U32(7);
    t.nextTime = r.U32(8);
    for (unsigned i = 0; i < 5; ++i) {
        t.smallValues[i] = r.U32(9 + i);
        t.counts[i] = r.U32(14 + i);
    }
    t.d = r.U32(19);
    t.f = r.U32(20);
    t.e = r.U32(21);
    t.g = r.U32(22);
    t.phase = r.U32(23);
    // Field 5 is the server's clock, so this is the offset from server to local seconds. With
    // local time 1000 and field 5 at 400 the base is 600; a nextTime of 460 then falls at local
    // 1060.
    t.timeBase = TimeGetSeconds() - r.U32(5);
    return t;
}

MissionTournamentMatch MatchFrom(const WorldMsgReader &r) {
    MissionTournamentMatch m = {};
    m.match = r.U32(1);
    r.String(2, m.name, 64);
    r.String(3, m.tag, 6);
    const u32 value = r.U32(4);
    // 0xffff on the wire stands for no value and is kept as -1.
    m.value = value == 0xffff ? -1 : (i32)value;
    for (unsigned i = 0; i < 4; ++i) {
        // The arrays are interleaved on the wire: bytes1 in 5 to 8, words1 in 9 and 10, bytes2 in
        // 11 to 14, words2 in 15 and 16.
        m.bytes1[i] = r.U32(5 + i);
        m.bytes2[i] = r.U32(11 + i);
    }
    for (unsigned i = 0; i < 2; ++i) {
        m.words1[i] = r.U32(9 + i);
        m.words2[i] = r.U32(15 + i);
    }
    for (unsigned i = 0; i < 3; ++i)
        m.dwords[i] = r.U32(17 + i);
    m.last = r.U32(20);
    return m;
}

void BatchBegin(MissionTournamentTables &t) {
    if (IsBatching(t))
        LogMsg(LOG_TYPE_ERROR, "Tournaments: a batch began inside a batch; it starts over");
    else
        t.target = 1 - t.current;
    // A restarted batch keeps its target and only empties it, so the current buffer stays
    // readable. The team list has no second copy and is emptied for readers too.
    t.buffers[t.target].clear();
    t.teams.clear();
}

void BatchEnd(MissionTournamentTables &t) {
    if (!IsBatching(t)) {
        LogMsg(LOG_TYPE_ERROR, "Tournaments: a batch end outside a batch is ignored");
        return;
    }
    // Record pointers handed out before the batch end die here.
    t.buffers[t.current].clear();
    // The switch must come before the notice update, which returns at once while the indices
    // differ.
    t.current = t.target;
    PostPartyListRefresh();
    WorldUiPost(UI_MSG_TOURNAMENT_STATS, nullptr);
    MissionCliTournamentUpdateNotice();
}

void Add(MissionTournamentTables &t, const WorldMsgReader &r) {
    const MissionTournament record = RecordFrom(r);
    // The lookup uses the target buffer: within a batch, a tournament known only from the old
    // buffer counts as unknown.
    if (r.Id() == 0x173 && !FindIn(t.buffers[t.target], record.id)) {
        WorldDrop(0x173, "unknown tournament");
        return;
    }
    // The whole entry is replaced, so an update by 0x173 also discards the rounds and matches
    // stored for that tournament.
    t.buffers[t.target][record.id] = MissionTournamentEntry{record, {}};
    PostStatsUnlessBatching(t);
    MissionCliTournamentUpdateNotice();
}

void Remove(MissionTournamentTables &t, u32 id) {
    if (!FindIn(t.buffers[t.target], id)) {
        WorldDrop(0x171, "unknown tournament");
        return;
    }
    // Team entries live outside the buffers, so erasing the tournament wouldn't take them along.
    RemoveTeamsOf(id);
    t.buffers[t.target].erase(id);
    PostStatsUnlessBatching(t);
    // A notice naming the tournament would stay behind.
    MissionCliTournamentUpdateNotice();
}

// The record stays, while its rounds and the player's team entries for it go.
void ClearRounds(MissionTournamentTables &t, u32 id) {
    MissionTournamentEntry *entry = FindIn(t.buffers[t.target], id);
    if (!entry) {
        WorldDrop(0x172, "unknown tournament");
        return;
    }
    entry->rounds.clear();
    RemoveTeamsOf(id);
    PostStatsUnlessBatching(t);
    MissionCliTournamentUpdateNotice();
}

// The tournament isn't looked up here. An entry naming an unknown one is kept, and the notice
// skips it until that tournament arrives.
void TeamAdd(MissionTournamentTables &t, const WorldMsgReader &r) {
    if (t.teams.size() >= MISSION_TOURNAMENT_TEAMS_MAX) {
        WorldDrop(0x174, "too many team entries");
        return;
    }
    MissionTournamentTeam team = {r.U32(1), r.U32(2), r.U32(3), {}};
    CopyName(team.name, r, 4);
    t.teams.push_back(team);
    PostPartyListRefresh();
    MissionCliTournamentUpdateNotice();
}

// Team 0 matches every entry of the tournament; another value removes only entries with that team
// id.
void TeamRemove(MissionTournamentTables &t, u32 tournament, u32 team) {
    for (size_t i = 0; i < t.teams.size();) {
        if (t.teams[i].tournament != tournament || (team && t.teams[i].team != team)) {
            ++i;
            continue;
        }
        RemoveTeamAt(t.teams, i);
        PostPartyListRefresh();
        MissionCliTournamentUpdateNotice();
    }
}

// The entry is found by tournament alone, since the message carries the new team id and not the
// old one.
void TeamChange(MissionTournamentTables &t, const WorldMsgReader &r) {
    const u32 tournament = r.U32(1);
    for (MissionTournamentTeam &team : t.teams) {
        if (team.tournament != tournament)
            continue;
        team.team = r.U32(2);
        team.type = r.U32(3);
        CopyName(team.name, r, 4);
        PostPartyListRefresh();
        MissionCliTournamentUpdateNotice();
    }
}

// A match message doesn't say which tournament and round it belongs to; the 0x178 that follows
// does. Matches past the cap are dropped.
void MatchQueue(MissionTournamentTables &t, const WorldMsgReader &r) {
    if (t.matchQueue.size() >= MISSION_TOURNAMENT_MATCH_QUEUE_MAX) {
        WorldDrop(0x177, "match queue full");
        return;
    }
    t.matchQueue.push_back(MatchFrom(r));
}

// Round numbers are below MISSION_TOURNAMENT_ROUNDS_MAX (the dispatch's bound, the request's check).
MissionTournamentRound &RoundOf(MissionTournamentEntry *entry, u32 round) {
    return entry->rounds[round];
}

void RoundCommit(MissionTournamentTables &t, const WorldMsgReader &r) {
    const u32 id = r.U32(1), round = r.U32(2);
    // The queue is taken before the tournament is looked up, so matches for an unknown one are
    // discarded and can't slip into the next round committed.
    std::vector<MissionTournamentMatch> queue = std::move(t.matchQueue);
    t.matchQueue.clear();
    MissionTournamentEntry *entry = FindIn(t.buffers[t.target], id);
    if (!entry)
        return;
    MissionTournamentRound &rd = RoundOf(entry, round);
    // An arriving round counts as a fresh request, even if it wasn't asked for, so
    // MissionCliTournamentRequestRound holds back for a while.
    rd.requested = TRUE;
    rd.lastRequestMs = TimeGetMs();
    rd.value = r.U32(3);
    rd.matches = std::move(queue);
    // Match numbers start at 1 in order of arrival, while the getters index from 0.
    for (size_t i = 0; i < rd.matches.size(); ++i)
        rd.matches[i].number = (u32)i + 1;
    const WorldTournamentRound posted = {id, round};
    WorldUiPost(UI_MSG_TOURNAMENT_ROUND, &posted);
}

const MissionTournamentRound *FindRound(u32 tournament, u32 round) {
    const MissionTournamentEntry *entry = FindCurrent(tournament);
    if (!entry)
        return nullptr;
    // Uses find, since the subscript would create an empty round on a mere read.
    auto it = entry->rounds.find(round);
    return it == entry->rounds.end() ? nullptr : &it->second;
}

// ---- the next-match notice
struct NoticeChoice {
    // Null while nothing qualifies. The pointers reach into the current buffer and the team list,
    // so a choice must be used before either changes.
    const MissionTournament *tournament;
    const MissionTournamentTeam *team;
    u32 seconds;
};

bool Qualifies(const MissionTournament &t, const MissionTournamentTeam *team, u32 missionType) {
    if (!team)
        return false;
    // State 1 needs mission type 4 and state 0 needs type 15; other states pass in both.
    if ((t.state == 1 && missionType != 4) || (t.state == 0 && missionType != 15))
        return false;
    // The range test comes first because shifting a 32-bit value by 32 or more is undefined. For
    // type 6 the shift gives 0x7f, whose low bit is set, so it passes; type 5 gives 0xfe and
    // fails.
    if (team->type >= 32 || !(NOTICE_TEAM_TYPES >> team->type & 1))
        return false;
    // Only the three phases have a text.
    return t.phase >= 1 && t.phase <= 3;
}

// A null text with zeros takes the notice down.
void PostNotice(const char16_t *text, u32 kind, u32 tournament, u32 seconds) {
    const WorldTournamentNotice notice = {text, kind, tournament, seconds};
    WorldUiPost(UI_MSG_MISSION_PROGRESS_TOURN, &notice);
}

// Relies on Qualifies having let through only phases 1 to 3: 1 and 3 return early, so the code
// after them handles phase 2.
void ShowNotice(const NoticeChoice &choice) {
    const MissionTournament &t = *choice.tournament;
    const u32 number1 = t.smallValues[2], number2 = t.smallValues[4];
    // The match format sits between the two numbers it counts.
    const ObserveMatch format = {t.smallValues[3], number1, number2};
    if (t.phase == 1) {
        PostNotice(TextEncode(TEXT_NOTICE_SIGN_UP, TEXT_PARAM_ID_1, t.nameText, 0), 4, t.id, choice.seconds);
        return;
    }
    // The match description lives in the text layer's scratch: copied before the next encode.
    const std::u16string match = ConstObserveFormatMatch(&format);
    if (t.phase == 3) {
        PostNotice(TextEncode(TEXT_NOTICE_MATCH, TEXT_PARAM_ID_1, t.nameText, TEXT_PARAM_CODED_1, match.c_str(),
                              TEXT_PARAM_NUM_1, number1, TEXT_PARAM_NUM_2, number2, 0),
                   4, t.id, choice.seconds);
        return;
    }
    const WorldProcs *party = WorldGetProcs();
    u32 text, kind;
    // A team of type 1 gets its own text without the party being asked.
    if (choice.team->type == 1) {
        text = TEXT_NOTICE_SOLO;
        kind = 4;
    } else if (party->partyIsBusy()) {
        text = TEXT_NOTICE_READY;
        // Kind 6 needs both the server entry and the manager flag; a busy party lacking either
        // gets 4.
        kind = party->partyHasServerEntry() && party->partyHasManagerFlag() ? 6 : 4;
    } else {
        text = TEXT_NOTICE_NOT_READY;
        kind = 5;
    }
    PostNotice(TextEncode(text, TEXT_PARAM_NUM_1, number1, TEXT_PARAM_NUM_2, number2, TEXT_PARAM_ID_1, t.nameText,
                          TEXT_PARAM_LITERAL_1, choice.team->name, TEXT_PARAM_CODED_1, match.c_str(), 0),
               kind, t.id, choice.seconds);
}

}  // namespace

void MissionTournamentRecv(const WorldMsgReader &r) {
    MissionTournamentTables &t = Tables();
    // Counted for each message, even one dropped later, so the enumeration hint can't follow an
    // iterator into a buffer that has changed.
    ++t.generation;
    switch (r.Id()) {
        case 0x16e:
            BatchBegin(t);
            return;
        case 0x16f:
            BatchEnd(t);
            return;
        case 0x170:
        case 0x173:
            Add(t, r);
            return;
        case 0x171:
            Remove(t, r.U32(1));
            return;
        case 0x172:
            ClearRounds(t, r.U32(1));
            return;
        case 0x174:
            TeamAdd(t, r);
            return;
        case 0x175:
            TeamRemove(t, r.U32(1), r.U32(2));
            return;
        case 0x176:
            TeamChange(t, r);
            return;
        case 0x177:
            MatchQueue(t, r);
            return;
        case 0x178:
            RoundCommit(t, r);
            return;
        default:
            return;
    }
}

// Reads the current buffer, so during a batch callers still get the old record. The pointer lasts
// until the tournament is removed or its buffer cleared.
const MissionTournament *MissionCliGetTournament(u32 id) {
    const MissionTournamentEntry *entry = FindCurrent(id);
    return entry ? &entry->record : nullptr;
}

u32 MissionCliTournamentGetCount() {
    MissionTournamentTables &t = Tables();
    return (u32)t.buffers[t.current].size();
}

// Start with a cursor of 0 and call until null. With ids 3 and 8 the calls return 3 and set the
// cursor to 4, return 8 and set it to 9, then return null.
const MissionTournament *MissionCliTournamentEnum(u32 *cursor) {
    ASSERT(cursor);
    MissionTournamentTables &t = Tables();
    const auto &buffer = t.buffers[t.current];
    auto &hint = t.enumHint;
    // The hint saves the search when the walk simply goes on. It holds only for the same
    // generation and cursor; otherwise lower_bound finds the place again, even if the id last
    // returned is gone.
    auto it = hint.valid && hint.generation == t.generation && hint.cursor == *cursor ? hint.next
                                                                                       : buffer.lower_bound(*cursor);
    if (it == buffer.end())
        return nullptr;
    // The dispatch keeps ids below the largest u32, so the cursor never wraps.
    *cursor = it->first + 1;
    hint = {TRUE, t.generation, *cursor, std::next(it)};
    return &it->second.record;
}

u32 MissionCliTournamentGetSeconds(const MissionTournament *tournament) {
    ASSERT(tournament);
    // Server and local seconds may each have wrapped: the difference is read signed.
    const i32 seconds = (i32)(tournament->nextTime + tournament->timeBase - TimeGetSeconds());
    return seconds > 0 ? (u32)seconds : 0;
}

u32 MissionCliTournamentGetTeamType(u32 tournament) {
    const MissionTournamentTeam *team = FirstTeam(tournament);
    return team ? team->type : 0;
}

const MissionTournamentMatch *MissionCliTournamentGetMatch(u32 tournament, u32 round, u32 index) {
    const MissionTournamentRound *rd = FindRound(tournament, round);
    return rd && index < rd->matches.size() ? &rd->matches[index] : nullptr;
}

u32 MissionCliTournamentGetMatchCount(u32 tournament, u32 round) {
    const MissionTournamentRound *rd = FindRound(tournament, round);
    return rd ? (u32)rd->matches.size() : 0;
}

// Asks the server for a round of a tournament in the current buffer; the answer comes back as
// queued matches and a 0x178.
void MissionCliTournamentRequestRound(u32 tournament, u32 round) {
    MissionTournamentEntry *entry = FindCurrent(tournament);
    if (!entry)
        return;
    if (round >= MISSION_TOURNAMENT_ROUNDS_MAX) {
        LogMsg(LOG_TYPE_ERROR, "Tournaments: round %u of tournament %u is past the table", round, tournament);
        return;
    }
    // Creates the round if it is new, hence the bound check before it.
    MissionTournamentRound &rd = RoundOf(entry, round);
    const u32 now = TimeGetMs();
    // The signed difference stays right when the millisecond clock wraps between the two readings.
    const i32 age = (i32)(now - rd.lastRequestMs);
    if (rd.requested && age < (i32)MISSION_TOURNAMENT_REQUEST_MS)
        return;
    // Sends back the value that came with the last commit while the round is recent enough, else
    // 0. The age runs from the latest request or commit, whichever came last.
    const u32 value = rd.requested && age <= (i32)MISSION_TOURNAMENT_CACHE_MS ? rd.value : 0;
    rd.requested = TRUE;
    rd.lastRequestMs = now;
    // Only the low 8 bits of the value go out: 0x1234 is sent as 0x34.
    const u32 record[] = {MSG_ROUND_REQUEST, tournament, round, value & 0xff};
    WorldSend(record, sizeof(record));
}

void MissionCliTournamentUpdateNotice() {
    MissionTournamentTables &t = Tables();
    if (IsBatching(t))
        return;
    const u32 missionType = MissionCliGetMissionType();
    NoticeChoice best = {};
    if (missionType == 4 || missionType == 15) {
        // Only tournaments with a team entry qualify: the short team list leads, each tournament
        // taken with its first entry; ties go to the lowest id, as a walk in id order finds them.
        std::unordered_set<u32> seen(2 * t.teams.size());
        for (const MissionTournamentTeam &team : t.teams) {
            // Later entries of a tournament already seen are skipped, so its first entry decides
            // even when that one doesn't qualify.
            if (!seen.insert(team.tournament).second)
                continue;
            const MissionTournamentEntry *entry = FindIn(t.buffers[t.current], team.tournament);
            if (!entry || !Qualifies(entry->record, &team, missionType))
                continue;
            const u32 seconds = MissionCliTournamentGetSeconds(&entry->record);
            if (!best.tournament || seconds < best.seconds ||
                (seconds == best.seconds && entry->record.id < best.tournament->id))
                best = {&entry->record, &team, seconds};
        }
    }
    if (best.tournament) {
        ShowNotice(best);
        t.noticeShown = TRUE;
    } else if (t.noticeShown) {
        // Posted only if a notice is up, so repeated updates with nothing to show stay silent.
        PostNotice(nullptr, 0, 0, 0);
        t.noticeShown = FALSE;
    }
}
