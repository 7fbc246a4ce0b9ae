// The facing pick of the automatic target over 1,000 candidates within reach of the focus point,
// against numpy scoring the same scene at once in float32 (Tools/avref/avselect.py's peer mode, a
// Python child of this run). Counters: nanoseconds per pick of each and their ratio (numpy over
// ours: above 1 means ours is faster); "same" is 1 when both chose the same agent.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>

#include "Base/Rtl/Prop.h"
#include "Bench/BenchChild.h"
#include "Bench/BenchContext.h"
#include "Client/AgentView/AvInt.h"
#include "Client/AgentView/AvSelect.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapFile.h"
#include "Engine/Map/Services/MsProgress.h"

namespace {

// Times SelectPickBest over a scene of randomly placed agents, then has a Python child score the
// same positions and compares speed and choice. Scene sets up the map, focus point and view ray,
// and writes each candidate to a text file as it adds it to the manager. The child reads that
// file, so the Scene must live until the child has answered, because its destructor removes the
// file.
constexpr unsigned CANDIDATES = 1000;
constexpr unsigned PEER_REPEATS = 2000;

class BenchView : public AvAgent {
public:
    BenchView(u32 agentId, float x, float y) : AvAgent(0, AV_KIND_CHAR) {
        m_agentId = agentId;
        m_position = {x, y, 0};
        m_cylinders[1][0] = 20;
        m_cylinders[1][1] = 100;
    }
    u32 Collect(BOOL, float, TArray<HGrModel> *) override { return 0; }
};

struct Scene {
    // As a member it is built before the constructor body sets the map slot, and destroyed after
    // the destructor body has shut down the views and the map.
    BenchProgramContext program;
    std::string path;
    Scene() {
        MsProgress progress;
        MsProgressInit(&progress, nullptr, nullptr);
        const float size[2] = {6144, 6144};
        PropSetSlot(PROP_SLOT_MAP, MapCreateEmpty(MAP_TYPE_CLIENT, size, &progress));
        progress.m_tasks.Free();
        AvInitialize();
        const Coord3f focus = {0, 0, 0}, eye = {0, 0, -500}, lookAt = {300, 200, 0};
        ManagerSetFocusPoint(&focus);
        AvSetViewRay(&eye, &lookAt);
        path = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/AvSelectBench.txt";
        FILE *f = fopen(path.c_str(), "w");
        // The first two numbers repeat lookAt's x and y, so the two must change together.
        fprintf(f, "300 200 0 0\n");
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> angle(0, 6.2831853f), radius(1, 1240);
        for (u32 id = 1; id <= CANDIDATES; ++id) {
            const float a = angle(rng), r = radius(rng);
            BenchView *view = new BenchView(id, r * std::cos(a), r * std::sin(a));
            ManagerAddView(view);
            // Nine significant digits bring a float back exactly, so the peer can score the very
            // same positions.
            fprintf(f, "%.9g %.9g\n", view->m_position.x, view->m_position.y);
        }
        fclose(f);
    }
    ~Scene() {
        remove(path.c_str());
        AvShutdown();
        MapDestroy();
    }
};

void BM_SelectPickBest(benchmark::State &state) {
    Scene scene;
    u32 pick = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        pick = SelectPickBest();
        benchmark::DoNotOptimize(pick);
    }
    const double oursNs =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
        (double)state.iterations();

    Child peer = Spawn({"/usr/bin/python3", VY_SOURCE_DIR "/Tools/avref/avselect.py", "bench", scene.path,
                        std::to_string(PEER_REPEATS)},
                       {}, true);
    // This ends the child's input. Setting the field to -1 stops Wait from closing the same
    // descriptor number again.
    close(peer.in);
    peer.in = -1;
    // A child that could not start, or stays silent for 300 seconds, gives an empty line, and the
    // extraction below then fails. Wait comes before that check so the child is reaped on both
    // paths.
    std::istringstream answer(ReadLine(peer.out, 300));
    Wait(peer, 60);
    u32 peerPick = 0;
    double peerNs = 0;
    if (!(answer >> peerPick >> peerNs)) {
        state.SkipWithError("the numpy peer gave no answer (python3-numpy missing?)");
        return;
    }
    state.counters["ours_ns"] = oursNs;
    state.counters["numpy_ns"] = peerNs;
    state.counters["numpy_over_ours"] = peerNs / oursNs;
    state.counters["same"] = pick == peerPick ? 1 : 0;
}
BENCHMARK(BM_SelectPickBest)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
