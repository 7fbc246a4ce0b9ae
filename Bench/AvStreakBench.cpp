// Streaks: one frame of 100 live streaks (fade of every segment, emission of those due), each
// following a swinging blade, vertices in plain memory. Reported, with no peer to compare.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "Client/AgentView/AvStreak.h"

namespace {

constexpr unsigned STREAKS = 100;
constexpr float FRAME = 1.0f / 60;

class CBenchSink final : public IStreakSink {
public:
    StreakVertex *Lock(unsigned vertexCount) override {
        m_vertices.resize(vertexCount);
        return m_vertices.data();
    }
    void Unlock(const Coord3f *, const Coord3f *) override {}
    std::vector<StreakVertex> m_vertices;
};

struct LiveStreak {
    StreakState state;
    CBenchSink sink;
    float angle;
};

void Points(float angle, Coord3f points[2]) {
    const float c = std::cos(angle), s = std::sin(angle);
    points[0] = {10 * c, 10 * s, -40};
    points[1] = {50 * c, 50 * s, -40};
}

void BM_StreakFrame100(benchmark::State &st) {
    std::vector<LiveStreak> streaks(STREAKS);
    Coord3f points[2];
    for (unsigned i = 0; i < STREAKS; ++i) {
        streaks[i].angle = (float)i;
        Points(streaks[i].angle, points);
        // 128 segments over 0.5 s, fading over 0.75 s.
        StreakStateInit(&streaks[i].state, 128, 0.75f, 200, 0.5f, points);
    }
    for (auto _ : st) {
        for (LiveStreak &l : streaks) {
            l.angle += FRAME * 6;
            Points(l.angle, points);
            // A streak that has emitted all its segments starts again, so every frame emits and fades.
            if (StreakStep(&l.state, FRAME, points, &l.sink) || l.state.count >= 128) {
                StreakStateInit(&l.state, 128, 0.75f, 200, 0.5f, points);
                l.sink.m_vertices.clear();
            }
        }
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(st.iterations() * STREAKS);
}
BENCHMARK(BM_StreakFrame100);

}  // namespace

BENCHMARK_MAIN();
