// The tournament table at 4,096 tournaments (sparse ids, 256 of them with a team entry):
// enumeration through MissionCliTournamentEnum and the next-match notice update, each against the
// floor of the same work over a sorted std::vector of the same records. The ratio of each pair is
// the figure.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "Base/Rtl/Time.h"
#include "Bench/BenchContext.h"
#include "Client/Const/Const.h"
#include "Client/Mission/MissionCliInt.h"
#include "Client/Mission/MissionMsg.h"

namespace {

constexpr u32 TOURNAMENTS = 4096;
constexpr u32 WITH_TEAMS = MISSION_TOURNAMENT_TEAMS_MAX;

// The records as the server sends them (0x170 and 0x174) through the module's dispatch, on the
// benchmark's context in a mission where the notice shows; the ids, sorted.
std::vector<u32> Fill() {
    MissionCliContext *c = MissionCliGetContext();
    for (u32 m = 0; m < MISSION_NONE; ++m)
        if (ConstMissionGetClientData(m)->mapType == 4) {
            c->mission = m;
            break;
        }
    std::mt19937 rng(115);
    std::vector<u32> ids;
    for (u32 i = 0; i < TOURNAMENTS; ++i) {
        const u32 id = i * 1000 + (u32)(rng() % 1000);
        ids.push_back(id);
        // id, state, name, a, server now, b, c, next time, 5 small values, 5 counts, d, f, e, g, phase
        u32 record[24] = {0x170, id, 1, 50000, 0, 0, 0, 0, (u32)(1000 + rng() % 100000), 1, 2, 3, 4, 5};
        record[23] = 1;
        MissionMsgDispatch(record, nullptr);
    }
    std::shuffle(ids.begin(), ids.end(), rng);
    for (u32 i = 0; i < WITH_TEAMS; ++i) {
        u32 record[36] = {0x174, ids[i], i + 1, 4};
        MissionMsgDispatch(record, nullptr);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The floor's records: the same tournaments in id order, each with its team type (0 none).
struct Row {
    MissionTournament record;
    u32 teamType;
};
std::vector<Row> Rows(const std::vector<u32> &ids) {
    std::vector<Row> rows;
    for (u32 id : ids)
        rows.push_back({*MissionCliGetTournament(id), MissionCliTournamentGetTeamType(id)});
    return rows;
}

void BM_TournamentEnum(benchmark::State &state) {
    BenchProgramContext program;
    Fill();
    for (auto _ : state) {
        u32 cursor = 0, sum = 0;
        while (const MissionTournament *t = MissionCliTournamentEnum(&cursor))
            sum += t->nextTime;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * TOURNAMENTS);
}
BENCHMARK(BM_TournamentEnum);

void BM_TournamentEnumFloor(benchmark::State &state) {
    BenchProgramContext program;
    const std::vector<Row> rows = Rows(Fill());
    for (auto _ : state) {
        u32 sum = 0;
        for (const Row &row : rows)
            sum += row.record.nextTime;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * TOURNAMENTS);
}
BENCHMARK(BM_TournamentEnumFloor);

void BM_TournamentNotice(benchmark::State &state) {
    BenchProgramContext program;
    Fill();
    for (auto _ : state)
        MissionCliTournamentUpdateNotice();
    state.SetItemsProcessed((int64_t)state.iterations() * TOURNAMENTS);
}
BENCHMARK(BM_TournamentNotice);

// The floor: every record in id order, the soonest with a team of the notice's types; no text.
void BM_TournamentNoticeFloor(benchmark::State &state) {
    BenchProgramContext program;
    const std::vector<Row> rows = Rows(Fill());
    const u32 now = TimeGetSeconds();
    for (auto _ : state) {
        const Row *best = nullptr;
        u32 bestSeconds = 0;
        for (const Row &row : rows) {
            if (!row.teamType || !(0x1fd2u >> (row.teamType & 31) & 1) || row.record.state != 1)
                continue;
            const i32 left = (i32)(row.record.nextTime + row.record.timeBase - now);
            const u32 seconds = left > 0 ? (u32)left : 0;
            if (!best || seconds < bestSeconds) {
                best = &row;
                bestSeconds = seconds;
            }
        }
        benchmark::DoNotOptimize(best);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * TOURNAMENTS);
}
BENCHMARK(BM_TournamentNoticeFloor);

}  // namespace

BENCHMARK_MAIN();
