// Attack sequences through the character views: for 10,000 characters an attack, its impact with a
// damage effect on the next character and its finish, queued through the api, run by the views'
// processing and completed by their triggers on the views' clock; against the floor of allocating
// and releasing the same records (three actions, one effect, three triggers) from their pools, in
// the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Bench/BenchArtArchive.h"
#include "Bench/BenchContext.h"
#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvChar.h"
#include "Client/AgentView/AvInt.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapFile.h"
#include "Engine/Map/Services/MsProgress.h"

namespace {

using Clock = std::chrono::steady_clock;
using IAgentView::ActionChar;
using IAgentView::CTrigger;
using IAgentView::EffectChar;

constexpr u32 CHARACTERS = 10000;
constexpr float FRAME = 1.0f / 60.0f;
constexpr unsigned MAX_FRAMES = 30;

struct Scene {
    BenchProgramContext program;
    std::vector<AvChar *> views;
    Scene() {
        // A hit's ghost preloads its model from the default archive.
        BenchOpenArtArchive();
        MsProgress progress;
        MsProgressInit(&progress, nullptr, nullptr);
        const float size[2] = {3072.0f, 3072.0f};
        PropSetSlot(PROP_SLOT_MAP, MapCreateEmpty(MAP_TYPE_CLIENT, size, &progress));
        progress.m_tasks.Free();
        AvInitialize();
        // Character views without the character client behind them: the queues, not the models.
        for (u32 id = 1; id <= CHARACTERS; ++id) {
            AvChar *view = new AvChar(0, 0, 1, 0);
            view->m_agentId = id;
            view->m_queue.agentId = id;
            view->m_queue.view = view;
            view->m_charQueue = &view->m_queue;
            ManagerAddView(view);
            views.push_back(view);
        }
    }
    ~Scene() {
        AvShutdown();
        MapDestroy();
    }
};

Scene &TheScene() {
    static Scene scene;
    return scene;
}

// Queues every character's sequence, then runs frames until every queue is empty; the frames run.
unsigned RunOurs(Scene &scene, u64 *completed) {
    for (u32 id = 1; id <= CHARACTERS; ++id) {
        const u32 struck = id % CHARACTERS + 1;
        AvCharAttack(id, struck, 0);
        AvCharAttackImpact(id);
        AvShowCharDamage(struck, id, -0.001f, 1, 0);
        AvCharAttackFinish(id);
    }
    unsigned frames = 0;
    for (bool busy = true; busy && frames < MAX_FRAMES; ++frames) {
        busy = false;
        for (AvChar *view : scene.views) {
            AvCharApplyReadyEffects(&view->m_queue);
            AvCharFlushActions(view);
        }
        AvProjUpdate(FRAME);
        for (AvChar *view : scene.views)
            busy = busy || !view->m_queue.actionQueue.Empty() || !view->m_queue.actionSidelineQueue.Empty() ||
                   !view->m_queue.effectQueue.Empty();
    }
    for (AvChar *view : scene.views)
        *completed += view->m_queue.actionQueue.Empty() && view->m_queue.actionSidelineQueue.Empty() &&
                      view->m_queue.effectQueue.Empty();
    return frames;
}

void NoWork(CTrigger *) {}

// The same records from their pools and back, nothing done with them.
void RunFloor() {
    static std::vector<ActionChar *> actions(3 * CHARACTERS);
    static std::vector<EffectChar *> effects(CHARACTERS);
    static std::vector<CTrigger *> triggers(3 * CHARACTERS);
    for (u32 i = 0; i < CHARACTERS; ++i) {
        for (u32 k = 0; k < 3; ++k) {
            actions[3 * i + k] = ActionCharAlloc();
            triggers[3 * i + k] = TriggerCreateCallback(8, 0.5f, i, 0, NoWork);
        }
        effects[i] = EffectCharAlloc();
    }
    for (u32 i = 0; i < CHARACTERS; ++i) {
        for (u32 k = 0; k < 3; ++k) {
            ActionCharFree(actions[3 * i + k]);
            TriggerCancel(triggers[3 * i + k]);
        }
        EffectCharFree(effects[i]);
    }
}

void BM_AvAttackSequences(benchmark::State &state) {
    Scene &scene = TheScene();
    Clock::duration ours{}, floor{};
    u64 completed = 0;
    unsigned frames = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        frames = RunOurs(scene, &completed);
        auto t1 = Clock::now();
        RunFloor();
        auto t2 = Clock::now();
        ours += t1 - t0, floor += t2 - t1;
        state.PauseTiming();
        AvRecordTakeLog();  // the call lines of the attack starts and damage displays
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    const double oursMs = std::chrono::duration<double, std::milli>(ours).count() / n;
    const double floorMs = std::chrono::duration<double, std::milli>(floor).count() / n;
    state.counters["attacks_per_s"] = CHARACTERS / (oursMs / 1000.0);
    state.counters["av_ms"] = oursMs;
    state.counters["pool_floor_ms"] = floorMs;
    state.counters["av_over_floor"] = oursMs / floorMs;
    state.counters["frames"] = frames;
    // 1 when every character's sequence completed in every run.
    state.counters["completed"] = completed == u64(CHARACTERS) * state.iterations() ? 1 : 0;
}
BENCHMARK(BM_AvAttackSequences)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
