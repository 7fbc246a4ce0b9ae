// The recharge sweep: the fan's triangles at the octant boundaries of a square icon, the vertex
// counts of the golden's three moments, the end that leaves the last fan and stops, elapsed times
// above the total clamped, and the material the instances share.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Client/Ui/Game/GmClock.h"
#include "Tests/FrameTestHost.h"

namespace GmClockTestNs {

struct P {
    float x, y;
};

std::vector<P> Points(const GmClock &clock) {
    std::vector<P> out;
    for (unsigned i = 0; i < clock.GetVertexCount(); ++i)
        out.push_back({clock.GetVertices()[i].x, clock.GetVertices()[i].y});
    return out;
}

void ExpectNear(const std::vector<P> &got, const std::vector<P> &want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].x, want[i].x, 1e-3f) << i;
        EXPECT_NEAR(got[i].y, want[i].y, 1e-3f) << i;
    }
}

class GmClockTest : public FrameTestHost {
protected:
    const Rect2f m_icon = {0, 0, 64, 64};
};

TEST_F(GmClockTest, FanCoversWhatIsLeftFromTheUpperEdgeClockwise) {
    GmClock clock(8);
    HGrModel model = clock.Draw(&m_icon);
    ASSERT_TRUE(model);
    HandleClose(model);
    // Nothing elapsed: five triangles round the centre, from the upper edge's middle through the
    // four corners (x1, y1), (x1, y0), (x0, y0), (x0, y1) back to the start.
    const P m = {32, 32};
    ExpectNear(Points(clock), {m, {32, 64}, {64, 64}, m, {64, 64}, {64, 0}, m, {64, 0}, {0, 0},
                               m, {0, 0}, {0, 64}, m, {0, 64}, {32, 64}});
    for (const GmClockVertex &v : std::vector<GmClockVertex>(clock.GetVertices(), clock.GetVertices() + 15)) {
        EXPECT_EQ(v.z, 0);
        EXPECT_EQ(v.color, 0xFFFFFFFFu);
        EXPECT_EQ(v.u, 0.5f);
        EXPECT_EQ(v.v, 0.5f);
    }
    // An eighth gone: the fan starts at the (x1, y1) corner.
    clock.Set(1, 8);
    ExpectNear(Points(clock), {m, {64, 64}, {64, 0}, m, {64, 0}, {0, 0}, m, {0, 0}, {0, 64}, m, {0, 64}, {32, 64}});
    // A quarter gone: the fan starts at the middle of the right edge.
    clock.Set(2, 8);
    ExpectNear(Points(clock), {m, {64, 32}, {64, 0}, m, {64, 0}, {0, 0}, m, {0, 0}, {0, 64}, m, {0, 64}, {32, 64}});
}

TEST_F(GmClockTest, VertexCountsOfTheGoldensMoments) {
    struct Row {
        float share;
        unsigned vertices;
    };
    for (const Row &row : {Row{0, 15}, Row{0.2f, 12}, Row{0.5f, 9}, Row{0.8f, 6}, Row{0.99f, 3}}) {
        GmClock clock(10);
        clock.Set(row.share * 10, 10);
        HGrModel model = clock.Draw(&m_icon);
        HandleClose(model);
        EXPECT_EQ(clock.GetVertexCount(), row.vertices) << row.share;
    }
}

TEST_F(GmClockTest, TheEndLeavesTheLastFanAndStops) {
    GmClock clock(1);
    HandleClose(clock.Draw(&m_icon));
    EXPECT_TRUE(clock.Advance(0.9f));
    const std::vector<P> last = Points(clock);
    EXPECT_EQ(last.size(), 3u);
    EXPECT_FALSE(clock.Advance(0.5f));
    EXPECT_EQ(clock.GetElapsed(), 1.0f);
    ExpectNear(Points(clock), last);
    EXPECT_FALSE(clock.Advance(0));
}

TEST_F(GmClockTest, ElapsedAboveTheTotalIsTheTotal) {
    // The server's recharge times: more elapsed than the total must not end the program.
    GmClock clock(5);
    clock.Set(7, 5);
    EXPECT_EQ(clock.GetElapsed(), 5.0f);
    EXPECT_FALSE(clock.Advance(0.1f));
    // A total of 0 covers nothing and does not divide by it.
    GmClock empty(0);
    empty.Set(0, 0);
    EXPECT_EQ(empty.GetVertexCount(), 0u);
    EXPECT_FALSE(empty.Advance(1));
}

TEST_F(GmClockTest, InstancesShareOneMaterialAndInvertedRectsAreFatal) {
    EXPECT_EQ(GmClock::GetCountForTest(), 0);
    {
        GmClock a(1), b(2);
        EXPECT_EQ(GmClock::GetCountForTest(), 2);
    }
    EXPECT_EQ(GmClock::GetCountForTest(), 0);
    auto drawInverted = [] {
        GmClock clock(1);
        const Rect2f inverted = {10, 0, 0, 10};
        clock.Draw(&inverted);
    };
    EXPECT_EXIT(drawInverted(), ::testing::ExitedWithCode(1), "MathRectIsValid\\(rect\\)");
}

}  // namespace GmClockTestNs
