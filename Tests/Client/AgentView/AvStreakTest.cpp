// Streaks: emission, fill and fade against the independent reference Tools/avref/avstreak.py, the
// creation cases, and streaks on the generator's models (trail points, the origin's ribbon).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvInt.h"
#include "Client/AgentView/AvStreak.h"
#include "Client/AgentView/AvUtil.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Model/MdlFile.h"
#include "Tests/Client/AgentView/AvFixtureArchive.h"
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
        AvRecordTakeLog();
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

// ---- streaks on models -----------------------------------------------------------------------------

// The generator's models (Tools/content/avfixtures.py): keyed_model's two trail points 40 units
// apart on its axis, origin_model's origin point and no trail points, the box without either.
class AvStreakModelTest : public PropContextTest {
protected:
    void SetUp() override {
        PropContextTest::SetUp();
        m_device.emplace();
    }
    void TearDown() override {
        AvStreakShutdown();
        for (HModel model : m_models)
            HandleClose(model);
        ModelFileCacheDestroy();
        m_device.reset();
        AvRecordTakeLog();
        PropContextTest::TearDown();
    }
    // The model at (100, 200, -30), posed.
    HModel Load(const std::string &function) {
        HModel model = avfixture::LoadFixtureModel(m_dir, function, {100, 200, -30});
        EXPECT_TRUE(model);
        TArray<HGrModel> drawn;
        ModelUpdate(model, 0, &drawn, 0);
        m_models.push_back(model);
        return model;
    }
    // One render step: the vertices of the streaks' segments written so far, model by model.
    static std::vector<StreakVertex> Render(float elapsed) {
        TArray<HGrModel> models;
        AvStreakRender(elapsed, &models);
        std::vector<StreakVertex> out;
        for (HGrModel model : models) {
            CIGrDynaset *d = GrModelFromHandle(model)->m_submodel[0].dynaset;
            EXPECT_EQ(d->GetVertexFvf(), STREAK_FVF);
            std::vector<StreakVertex> vertices(d->GetVertexCount());
            BOOL transformed;
            d->OutputVertices(d->GetVertexCount(), vertices.data(), STREAK_FVF, 0, nullptr, nullptr, nullptr,
                              &transformed, 0);
            for (const StreakVertex &v : vertices)
                if (v.color >> 24)
                    out.push_back(v);
        }
        return out;
    }
    CTestDir m_dir;
    std::optional<avfixture::CRecordDevice> m_device;
    std::vector<HModel> m_models;
};

// Every segment joins its edge A (v = 1) to edge B (v = 0): on a still model, the two points.
void ExpectRibbon(const std::vector<StreakVertex> &vertices, const Coord3f &a, const Coord3f &b) {
    ASSERT_FALSE(vertices.empty());
    for (const StreakVertex &v : vertices) {
        const Coord3f &p = v.v == 1 ? a : b;
        EXPECT_NEAR(v.position.x, p.x, 1e-3f);
        EXPECT_NEAR(v.position.y, p.y, 1e-3f);
        EXPECT_NEAR(v.position.z, p.z, 1e-3f);
    }
}

TEST_F(AvStreakModelTest, AStreakFollowsTheTwoTrailPointsOfItsModel) {
    HModel blade = Load("keyed_model");
    Coord3f trail[2];
    ASSERT_TRUE(AvUtilGetActionPoints(blade, STREAK_POINTS_KEY, 2, trail));
    EXPECT_NEAR(std::hypot(trail[0].x - trail[1].x, trail[0].y - trail[1].y, trail[0].z - trail[1].z), 40, 1e-3);
    // With or without the origin allowed, a handle only when asked for.
    HStreak handle = StreakCreate(1, blade, 0.5f, FALSE, FALSE);
    ASSERT_TRUE(handle);
    HandleClose(handle);
    EXPECT_EQ(StreakCreate(1, blade, 0.5f, TRUE, TRUE), nullptr);
    EXPECT_EQ(AvStreakCount(), 2u);
    const std::vector<StreakVertex> drawn = Render(0.25f);
    // 128 segments over 0.5 s: 64 each by now, six vertices a segment.
    EXPECT_EQ(drawn.size(), 2u * 64 * STREAK_SLOT_VERTICES);
    ExpectRibbon(drawn, trail[0], trail[1]);
}

TEST_F(AvStreakModelTest, WithoutTrailPointsTheOriginGivesATenUnitRibbonWhenAllowed) {
    HModel stub = Load("origin_model"), box = Load("box_model");
    Coord3f origin;
    ASSERT_TRUE(AvUtilGetActionPoint(stub, 0, &origin));
    EXPECT_FALSE(origin.x == 100 && origin.y == 200 && origin.z == -30);  // the point, not the placement
    EXPECT_EQ(StreakCreate(1, stub, 0.5f, TRUE, FALSE), nullptr);
    EXPECT_EQ(StreakCreate(1, box, 0.5f, TRUE, TRUE), nullptr);
    EXPECT_EQ(AvStreakCount(), 0u);
    StreakCreate(1, stub, 0.5f, TRUE, TRUE);
    EXPECT_EQ(AvStreakCount(), 1u);
    // A above the origin (z grows downward), B below it.
    ExpectRibbon(Render(0.1f), {origin.x, origin.y, origin.z - 5}, {origin.x, origin.y, origin.z + 5});
}

}  // namespace AvStreakTestNs
