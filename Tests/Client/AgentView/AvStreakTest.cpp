// Streaks: emission, fill and fade against the independent reference Tools/avref/avstreak.py, and
// the creation cases.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvInt.h"
#include "Client/AgentView/AvStreak.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

namespace AvStreakTestNs {

// Vertices in plain memory, zero where never written.
class CMemorySink final : public IStreakSink {
public:
    StreakVertex *Lock(unsigned vertexCount) override {
        EXPECT_FALSE(m_locked);
        m_locked = true;
        m_vertices.resize(vertexCount, StreakVertex{});
        return m_vertices.data();
    }
    void Unlock(const Coord3f *boundMin, const Coord3f *boundMax) override {
        EXPECT_TRUE(m_locked);
        m_locked = false;
        for (const StreakVertex &v : m_vertices) {
            if (v.color >> 24) {
                EXPECT_LE(boundMin->x, v.position.x);
                EXPECT_GE(boundMax->z, v.position.z);
            }
        }
    }
    std::vector<StreakVertex> m_vertices;
    bool m_locked = false;
};

Coord3f Read3(std::istringstream &in) {
    Coord3f p;
    in >> p.x >> p.y >> p.z;
    return p;
}

TEST(AvStreakRefTest, EmissionAndFadeFollowTheReference) {
    std::ifstream file(TestDataPath("AgentView/avstreak.txt"));
    ASSERT_TRUE(file.good());
    std::string line, word;
    StreakState state{};
    CMemorySink sink;
    Coord3f points[2];
    BOOL gone = FALSE;
    unsigned cases = 0, steps = 0, deaths = 0;
    while (std::getline(file, line)) {
        std::istringstream in(line);
        in >> word;
        if (word == "case") {
            u32 segments, alpha;
            float fadeTime, duration;
            in >> segments >> fadeTime >> alpha >> duration;
            points[0] = Read3(in);
            points[1] = Read3(in);
            StreakStateInit(&state, segments, fadeTime, (u8)alpha, duration, points);
            sink = CMemorySink();
            ++cases;
        } else if (word == "step") {
            float elapsed;
            in >> elapsed >> gone;
            points[0] = Read3(in);
            points[1] = Read3(in);
            u32 dead, slots, count;
            in >> dead >> slots >> count;
            const BOOL wasDead = StreakStep(&state, elapsed, gone ? nullptr : points, &sink);
            ASSERT_EQ(wasDead, (BOOL)dead) << line;
            ASSERT_EQ(state.slots, slots) << line;
            ASSERT_EQ(state.count, count) << line;
            deaths += dead;
            ++steps;
        } else {
            ASSERT_EQ(word, "v");
            ASSERT_EQ(sink.m_vertices.size(), state.slots * STREAK_SLOT_VERTICES);
            for (size_t i = 0; i < sink.m_vertices.size(); ++i) {
                const StreakVertex &v = sink.m_vertices[i];
                const Coord3f p = Read3(in);
                u32 alpha;
                float u, vv;
                in >> alpha >> u >> vv;
                ASSERT_EQ(v.position.x, p.x) << i << " step " << steps;
                ASSERT_EQ(v.position.y, p.y) << i << " step " << steps;
                ASSERT_EQ(v.position.z, p.z) << i << " step " << steps;
                ASSERT_EQ(v.color >> 24, alpha) << i << " step " << steps;
                ASSERT_EQ(v.u, u) << i << " step " << steps;
                ASSERT_EQ(v.v, vv) << i << " step " << steps;
            }
        }
    }
    EXPECT_EQ(cases, 20u);
    EXPECT_GT(deaths, 10u);
}

// The fade is rounded: below half a unit a frame, segments keep their alpha for ever.
TEST(AvStreakRefTest, AFadeBelowHalfAUnitAFrameKeepsTheSegment) {
    const Coord3f points[2] = {{0, 0, 0}, {0, 0, 10}};
    StreakState state;
    CMemorySink sink;
    StreakStateInit(&state, 2, 1.0f, 10, 0.5f, points);
    EXPECT_FALSE(StreakStep(&state, 0.5f, points, &sink));
    for (int i = 0; i < 100; ++i)
        EXPECT_FALSE(StreakStep(&state, 0.04f, points, &sink));
    EXPECT_EQ(sink.m_vertices[2].color >> 24, 10u);
    EXPECT_TRUE(StreakStep(&state, 1.0f, points, &sink));
}

class AvStreakTest : public PropContextTest {
protected:
    void TearDown() override {
        AvStreakShutdown();
        AvNotYetTakeLog();
        PropContextTest::TearDown();
    }
};

TEST_F(AvStreakTest, NothingIsCreatedWithoutAModelOrADuration) {
    EXPECT_EQ(StreakCreate(1, nullptr, 0.5f, FALSE, TRUE), nullptr);
    EXPECT_EQ(AvStreakCount(), 0u);
    // A class past the table or a flight of a minute or more (server data) is refused with a line.
    CTestLog log;
    EXPECT_EQ(StreakCreate(22, nullptr, 0.5f, TRUE, TRUE), nullptr);
    EXPECT_EQ(StreakCreate(1, nullptr, 60.0f, TRUE, TRUE), nullptr);
    EXPECT_EQ(StreakCreate(1, nullptr, std::nanf(""), TRUE, TRUE), nullptr);
    u32 refused = 0;
    for (const std::string &line : log.Take())
        refused += line.find("refused") != std::string::npos;
    EXPECT_EQ(refused, 3u);
}

}  // namespace AvStreakTestNs
