// Skill descriptions built per second: every skill of the table at ranks 0 to 15 (the skill
// windows' and tooltips' text), against building the same skills' name texts alone (the floor),
// in the same run; the counter gives the ratio.
#include <benchmark/benchmark.h>

#include <chrono>

#include "Bench/BenchArtArchive.h"
#include "Bench/BenchContext.h"
#include "Client/Const/Const.h"
#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Game/GmSkHelpers.h"
#include "Engine/Text/TextCoded.h"
#include "Engine/Text/TextContext.h"

namespace {

using Clock = std::chrono::steady_clock;

void Prepare() {
    static bool done = false;
    if (done)
        return;
    BenchOpenArtArchiveWithDefaultPrefs();
    done = true;
}

void Description(u32 skill, unsigned rank) {
    benchmark::DoNotOptimize(GmSkillGetDescriptionAtRank(skill, rank));
}
void Name(u32 skill) {
    benchmark::DoNotOptimize(TextEncodeId(ConstSkillGet(skill)->nameText));
}

void BM_SkillDescriptions(benchmark::State &state) {
    BenchProgramContext context;
    Prepare();
    u64 built = 0;
    for (auto _ : state) {
        for (u32 skill = 0; skill < SKILLS; ++skill) {
            Description(skill, unsigned(built % 16));
            TextReleaseBuffers();
        }
        built += SKILLS;
    }
    state.SetItemsProcessed(int64_t(built));
}
BENCHMARK(BM_SkillDescriptions)->Unit(benchmark::kMillisecond);

void BM_SkillNames(benchmark::State &state) {
    BenchProgramContext context;
    Prepare();
    u64 built = 0;
    for (auto _ : state) {
        for (u32 skill = 0; skill < SKILLS; ++skill) {
            Name(skill);
            TextReleaseBuffers();
        }
        built += SKILLS;
    }
    state.SetItemsProcessed(int64_t(built));
}
BENCHMARK(BM_SkillNames)->Unit(benchmark::kMillisecond);

// Both side by side, every skill at every rank against its name, as a ratio.
void BM_SkillDescriptionsOverNames(benchmark::State &state) {
    BenchProgramContext context;
    Prepare();
    double descriptionNs = 0, nameNs = 0;
    for (auto _ : state) {
        for (unsigned rank = 0; rank <= 15; ++rank) {
            const auto t0 = Clock::now();
            for (u32 skill = 0; skill < SKILLS; ++skill) {
                Description(skill, rank);
                TextReleaseBuffers();
            }
            const auto t1 = Clock::now();
            for (u32 skill = 0; skill < SKILLS; ++skill) {
                Name(skill);
                TextReleaseBuffers();
            }
            const auto t2 = Clock::now();
            descriptionNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
            nameNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
        }
    }
    state.counters["description_over_name"] = nameNs ? descriptionNs / nameNs : 0;
    state.SetItemsProcessed(int64_t(state.iterations()) * 16 * SKILLS);
}
BENCHMARK(BM_SkillDescriptionsOverNames)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
