// Server records through the mission module's entries on a fresh mission context: each record
// starts with a byte that picks one of the module's receive ids (in table order), followed by its
// fields at their wire widths (Fuzz/FuzzWorldRecords.h; missing bytes are 0). Strings may come
// unterminated and counts above their maxima, as no parser would pass them. The network layer's
// calls and the sends go nowhere; downloads of a manifest complete at once. Nothing may crash, leak
// or assert, and no record but a malformed manifest may stop the connection. After each record the
// tournament, team and feat tables keep their caps and their indexes agree, and their queries
// answer.
#include <cstdint>

#include "Client/Main/ProgramModules.h"
#include "Client/Mission/MissionCliInt.h"
#include "Client/Mission/MissionManifest.h"
#include "Client/Mission/MissionMsg.h"
#include "Client/Pref/Pref.h"
#include "Client/World/World.h"
#include "Fuzz/FuzzWorldRecords.h"

namespace {

void NoSend(const void *, unsigned, void *) {}

const MissionCliNetProcs s_noNet = {
    [](u32, u32, const ExeAddr *, u32, u32, u32) {},
    [](int, u32, u32, int, const char16_t *, const u8 *, const u8 *, u32) {},
    [] {},
    [](u32) {},
    [](int) {},
    [] { return -1; },
    [] { return -1; },
    [] { return 0; },
    [](float, MissionCliTimerProc, u32) {},
    [](MissionCliTimerProc, u32) {},
};

const MissionManifestProcs s_noDownloads = {
    [](unsigned, const u32 *, u32) {},
    [](void (*proc)(), BOOL) { proc(); },
    [](void (*)()) {},
    [] {},
    [] { return FALSE; },
    nullptr,
    nullptr,
};

// Every handler accepts its message but the manifest messages, which refuse a malformed manifest
// by failing the connection.
bool Accepted(uint32_t id, int result) {
    return result == 1 || (result == 0 && id >= 0x195 && id <= 0x197);
}

// The tables' caps and indexes, read through the queries the windows use.
bool TablesConsistent() {
    const MissionCliContext *c = MissionCliGetContext();
    const MissionTournamentTables &t = c->tournaments;
    if (t.teams.size() > MISSION_TOURNAMENT_TEAMS_MAX || t.matchQueue.size() > MISSION_TOURNAMENT_MATCH_QUEUE_MAX ||
        c->feats.size() > MISSION_FEAT_GROUPS_MAX)
        return false;
    u32 cursor = 0, count = 0, last = 0;
    while (const MissionTournament *r = MissionCliTournamentEnum(&cursor)) {
        if (count++ && r->id <= last)
            return false;
        last = r->id;
        (void)MissionCliTournamentGetSeconds(r);
        (void)MissionCliTournamentGetTeamType(r->id);
        if (MissionCliTournamentGetMatchCount(r->id, 0) && !MissionCliTournamentGetMatch(r->id, 0, 0))
            return false;
    }
    if (count != MissionCliTournamentGetCount())
        return false;
    size_t byTeam = 0;
    for (const auto &[key, parties] : c->teams.byTeam) {
        byTeam += parties.size();
        for (u32 party : parties)
            if (!c->teams.parties.count(party) || c->teams.parties.at(party).teamKey != key)
                return false;
        (void)MissionCliTeamPartyGetCape(MissionCliTeamPartyFind(key, 0));
    }
    return byTeam == c->teams.parties.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool s_init = [] {
        ProgramRegisterModules();
        // The announce step reads the language preferences.
        PrefInitialize();
        MissionCliSetNetProcsForTest(&s_noNet);
        MissionManifestSetProcs(&s_noDownloads);
        WorldSendSinkSet(NoSend, nullptr);
        return true;
    }();
    (void)s_init;
    if (size > 1 << 16)
        return 0;
    unsigned count;
    const MsgRecvEntry *table = MissionMsgGetRecvTable(&count);
    fuzz::WorldRecordsRun(table, count, data, size, Accepted, TablesConsistent);
    return 0;
}
