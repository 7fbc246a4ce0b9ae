#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "Engine/Map/PathEngine/PathEngine.h"
#include "Tests/TestSupport.h"

namespace {

// A component that answers from tables and records what it is asked.
struct FakeState {
    std::vector<std::string> calls;
    std::vector<std::vector<i32>> collisions;  // one colliding line per FirstCollision call
    std::vector<PePosition> path;              // the shortest path's positions
    BOOL refuseMesh = FALSE;
    BOOL curved = TRUE;
    int opened = 0;
    IPeErrorHandler *handler = nullptr;
};
FakeState *g_fake;

std::string Str(const char *format, long a = 0, long b = 0, long c = 0) {
    char text[128];
    snprintf(text, sizeof text, format, a, b, c);
    return text;
}

class FakePath final : public IPePath {
public:
    explicit FakePath(std::vector<PePosition> p) : m_p(std::move(p)) {}
    u32 Size() const override { return (u32)m_p.size(); }
    PePosition Position(u32 i) const override { return m_p[i]; }
    void Release() override {
        g_fake->calls.push_back(Str("ReleasePath(%ld)", (long)m_p.size()));
        delete this;
    }
    std::vector<PePosition> m_p;
};

class FakeCollision final : public IPeCollision {
public:
    explicit FakeCollision(std::vector<i32> line) : m_line(std::move(line)) {}
    void GetCollidingLine(i32 line[4]) const override {
        for (int i = 0; i < 4; ++i)
            line[i] = m_line[i];
    }
    void Release() override { delete this; }
    std::vector<i32> m_line;
};

class FakeShape : public IPeShape {};

// Points with x below -1,000 are off the mesh; the height is x + y.
class FakeMesh : public IPeMesh {
public:
    PePosition PositionNear(i32 x, i32 y, i32 range) override {
        g_fake->calls.push_back(Str("PositionNear(%ld, %ld, %ld)", x, y, range));
        return {x, y, x < -1000 ? -1 : 7};
    }
    float Height(const PePosition &p) override { return (float)(p.x + p.y); }
    void PrepareCollision(IPeShape *, const char *const *a) override {
        g_fake->calls.push_back(Str("PrepareCollision(%ld)", a ? 1 : 0));
    }
    void PreparePathfinding(IPeShape *, const char *const *a) override {
        g_fake->calls.push_back(Str("PreparePathfinding(%ld)", a ? 1 : 0));
    }
    IPePath *FindShortestPath(IPeShape *, const void *, const PePosition &,
                              const PePosition &) override {
        return new FakePath(g_fake->path);
    }
    IPePath *MakeCurvedPath(IPeShape *, const void *, IPePath *path, i32 a, i32 b, i32 c, i32 d,
                            float e, float f) override {
        g_fake->calls.push_back(Str("MakeCurvedPath(%ld, %ld, %ld)", a, b, c) +
                                Str(" %ld %ld %ld", d, std::lround(e * 10), std::lround(f * 10)));
        if (!g_fake->curved)
            return nullptr;
        std::vector<PePosition> p = ((FakePath *)path)->m_p;
        p.push_back({99, 99, 7});
        return new FakePath(p);
    }
    IPeCollision *FirstCollision(IPeShape *, const void *context, const PePosition &from, i32 x,
                                 i32 y) override {
        g_fake->calls.push_back(Str("FirstCollision(%ld, %ld)", from.x, from.y) +
                                Str(" to (%ld, %ld) %ld", x, y, context ? 1 : 0));
        if (g_fake->collisions.empty())
            return nullptr;
        std::vector<i32> line = g_fake->collisions.front();
        g_fake->collisions.erase(g_fake->collisions.begin());
        return new FakeCollision(line);
    }
};

class FakeEngine : public IPeEngine {
public:
    IPeShape *NewShape(u32 count, const i32 *c) override {
        std::string s = Str("NewShape(%ld:", count);
        for (u32 i = 0; i < 2 * count; ++i)
            s += Str(" %ld", c[i]);
        g_fake->calls.push_back(s + ")");
        return &m_shape;
    }
    IPeMesh *LoadMesh(const char *format, const void *data, u32 bytes,
                      const char *const *a) override {
        g_fake->calls.push_back(std::string("LoadMesh(") + format + ", " +
                                std::string((const char *)data, bytes) + Str(", %ld)", a ? 1 : 0));
        return g_fake->refuseMesh ? nullptr : &m_mesh;
    }
    void DeleteAllObjects() override { g_fake->calls.push_back("DeleteAllObjects()"); }
    FakeShape m_shape;
    FakeMesh m_mesh;
};
FakeEngine g_engine;

IPeEngine *FakeEntry(IPeErrorHandler *handler) {
    g_fake->calls.push_back("Entry()");
    g_fake->handler = handler;
    return &g_engine;
}

const PeProvider kFake = {
    []() -> void * {
        ++g_fake->opened;
        g_fake->calls.push_back("Open()");
        return g_fake;
    },
    [](void *) -> PeEntryProc { return FakeEntry; },
    [](void *) {
        --g_fake->opened;
        g_fake->calls.push_back("Close()");
    },
};

class PeBridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_fake = &m_state;
        PeSetProvider(&kFake);
        m_bridge = PeLoad(4, "mesh");
        ASSERT_TRUE(m_bridge);
        m_state.calls.clear();
    }
    void TearDown() override {
        PeDestroy(m_bridge);
        EXPECT_EQ(m_state.opened, 0);
        PeSetProvider(nullptr);
        g_fake = nullptr;
    }
    std::vector<AgentPoint> Walk(float x, float y, float vx, float vy, u32 noSlide,
                                 unsigned max = 8) {
        std::vector<AgentPoint> points(max);
        unsigned count = 99;
        const AgentPoint from = {x, y, 3, nullptr};
        const float v[2] = {vx, vy};
        PeWalk(m_bridge, &from, v, noSlide, max, &count, points.data());
        points.resize(count);
        return points;
    }
    FakeState m_state;
    PeBridge *m_bridge = nullptr;
};

std::vector<std::pair<int, int>> Xy(const std::vector<AgentPoint> &points) {
    std::vector<std::pair<int, int>> out;
    for (const AgentPoint &p : points) {
        EXPECT_EQ(p.plane, 0u);
        EXPECT_EQ(p.trapezoid, nullptr);
        EXPECT_EQ(p.x, (float)(int)p.x);
        out.push_back({(int)p.x, (int)p.y});
    }
    return out;
}

TEST(PeBridge, TheShippedBuildHoldsNothing) {
    PeBridge *empty = PeCreate();
    EXPECT_FALSE(PeIsLoaded(empty));
    PeDestroy(empty);
    // Any mesh data: a bridge without a mesh, never a failure.
    PeBridge *loaded = PeLoad(4, "mesh");
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(PeIsLoaded(loaded));
    float altitude = 5;
    const AgentPoint p = {1, 2, 0, nullptr};
    EXPECT_FALSE(PeQueryAltitude(loaded, &p, &altitude));
    EXPECT_EQ(altitude, 0);
    PeDestroy(loaded);
    PeDestroy(nullptr);
    EXPECT_FALSE(PeIsLoaded(nullptr));
}

// The shipped bridge opens no file at all: run the test below under strace and look at the file
// calls between two markers.
TEST(PeBridge, TheShippedBuildLoadsNoLibrary) {
    if (access("/usr/bin/strace", X_OK) != 0)
        GTEST_SKIP() << "strace is not installed";
    CTestDir dir;
    std::string trace = dir.File("trace");
    const std::string self = "/proc/" + std::to_string(getpid()) + "/exe";
    const char *argv[] = {"/usr/bin/strace", "-f", "-e", "trace=open,openat,execve", "-o",
                          trace.c_str(), self.c_str(), "--gtest_filter=PeBridge.LoadUnderTrace",
                          nullptr};
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The leak checker cannot run under a tracer.
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        setenv("VY_PE_UNDER_TRACE", "1", 1);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execv(argv[0], (char *const *)argv);
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::string text = TestReadFile(trace.c_str());
    size_t begin = text.find("pe-trace-begin"), end = text.find("pe-trace-end");
    ASSERT_NE(begin, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    // The lines after the begin marker's and before the end marker's.
    size_t from = text.find('\n', begin), to = text.rfind('\n', end);
    ASSERT_LE(from, to);
    std::string between = text.substr(from, to - from);
    EXPECT_EQ(between.find("open"), std::string::npos) << between;
    EXPECT_EQ(between.find("execve"), std::string::npos) << between;
}

TEST(PeBridge, LoadUnderTrace) {
    if (!getenv("VY_PE_UNDER_TRACE"))
        GTEST_SKIP() << "run by TheShippedBuildLoadsNoLibrary";
    PeBridge *created = PeCreate();  // warm the allocator and the logger
    PeDestroy(created);
    open("/nonexistent/pe-trace-begin", O_RDONLY);
    PeBridge *bridge = PeLoad(4, "mesh");
    PeDestroy(bridge);
    open("/nonexistent/pe-trace-end", O_RDONLY);
}

TEST(PeBridge, CallOrderOfConstructionLoadingAndDestruction) {
    FakeState state;
    g_fake = &state;
    PeSetProvider(&kFake);
    PeBridge *bridge = PeLoad(4, "mesh");
    ASSERT_TRUE(bridge);
    EXPECT_TRUE(PeIsLoaded(bridge));
    PeDestroy(bridge);
    const std::vector<std::string> expect = {
        "Open()", "Entry()", "NewShape(6: 0 10 10 3 10 -3 0 -10 -10 -3 -10 3)",
        "LoadMesh(tok, mesh, 0)", "PrepareCollision(0)", "PreparePathfinding(0)",
        "DeleteAllObjects()", "Close()"};
    EXPECT_EQ(state.calls, expect);

    // Size 0: no mesh asked for. A refused mesh: no bridge, everything released.
    state.calls.clear();
    bridge = PeLoad(0, nullptr);
    ASSERT_TRUE(bridge);
    EXPECT_FALSE(PeIsLoaded(bridge));
    PeDestroy(bridge);
    state.refuseMesh = TRUE;
    EXPECT_EQ(PeLoad(4, "mesh"), nullptr);
    EXPECT_EQ(state.opened, 0);

    // The error handler logs the component's errors and answers 0.
    CTestLog log;
    bridge = PeCreate();
    ASSERT_TRUE(state.handler);
    EXPECT_EQ(state.handler->HandleError("Fatal", "bad mesh", nullptr), 0);
    EXPECT_EQ(log.Take(), std::vector<std::string>{"Path error (Fatal): bad mesh"});
    PeDestroy(bridge);
    PeSetProvider(nullptr);
    g_fake = nullptr;
}

TEST_F(PeBridgeTest, AltitudeIsTheNegatedHeightOfTheRoundedPoint) {
    float altitude = 1;
    const AgentPoint on = {2.5f, 3.5f, 0, nullptr}, off = {-2000, 0, 0, nullptr};
    EXPECT_TRUE(PeQueryAltitude(m_bridge, &on, &altitude));
    EXPECT_EQ(altitude, -6.0f);  // ties to even: (2, 4)
    EXPECT_EQ(m_state.calls[0], "PositionNear(2, 4, 50000)");
    EXPECT_FALSE(PeQueryAltitude(m_bridge, &off, &altitude));
    EXPECT_EQ(altitude, 0);
}

TEST_F(PeBridgeTest, WalksThatHitNothingOrStopAtTheContact) {
    // Nothing hit: exactly the rounded target.
    EXPECT_EQ(Xy(Walk(0.4f, 0, 10.2f, -3.5f, 0)), (std::vector<std::pair<int, int>>{{10, -4}}));
    EXPECT_EQ(m_state.calls[1], "FirstCollision(0, 0) to (10, -4) 0");
    // The no-slide flag: the contact alone.
    m_state.collisions = {{-5, 3, 5, 4}};
    EXPECT_EQ(Xy(Walk(0, 0, 0, 10, 1)), (std::vector<std::pair<int, int>>{{0, 4}}));
    // Off the mesh: nothing.
    EXPECT_TRUE(Walk(-2000, 0, 10, 0, 0).empty());
    // A line of no length: the contact is the start and there is nothing to slide along.
    m_state.collisions = {{5, 5, 5, 5}};
    EXPECT_EQ(Xy(Walk(0, 0, 10, 0, 0)), (std::vector<std::pair<int, int>>{{0, 0}}));
    // Full output: nothing is written past it.
    m_state.collisions = {{-5, 3, 5, 4}};
    EXPECT_EQ(Walk(0, 0, 0, 10, 0, 1).size(), 1u);
}

// Contacts and slides from (0, 0), worked by hand from the contact rule and the projection: the
// contact steps one unit in x on steep lines (by the sign of L.y) and in y on flat ones (by the
// sign of L.x); the slide's end is nudged the same way when it would cross the line.
TEST_F(PeBridgeTest, ContactStepsAndSlideNudges) {
    struct Case {
        float vx, vy;
        i32 line[4];
        std::pair<int, int> contact, end;
    } cases[] = {
        // steps, no nudge
        {-10, 0, {-3, -5, -4, 5}, {-4, 0}, {-4, 1}},     // L.x < 0, L.y > 0: x - 1
        {10, 0, {3, 5, 4, -5}, {4, 0}, {4, -1}},         // L.y < 0: x + 1
        {0, 10, {-5, 3, 5, 4}, {0, 4}, {1, 4}},          // flat, L.x > 0: y + 1
        {0, -10, {5, -3, -5, -4}, {0, -4}, {-1, -4}},    // flat, L.x < 0: y - 1
        {10, 0, {3, -5, 4, 5}, {3, 0}, {3, 1}},          // no step
        // nudges
        {-3, -10, {-6, -6, -3, 3}, {36, 120}, {32, 110}},  // steep, L.y > 0: v.x - 1
        {-3, 10, {-6, 0, -3, -6}, {9, -30}, {5, -21}},     // steep, L.y < 0: v.x + 1
        {10, 3, {-6, -6, 3, -3}, {120, 36}, {130, 40}},    // flat, L.x > 0: v.y + 1
        {-10, 3, {0, -6, -6, -3}, {-30, 9}, {-39, 13}},    // flat, L.x < 0: v.y - 1
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.line[0] << "," << c.line[1] << " " << c.line[2]
                                        << "," << c.line[3]);
        m_state.collisions = {std::vector<i32>(c.line, c.line + 4)};
        EXPECT_EQ(Xy(Walk(0, 0, c.vx, c.vy, 0)),
                  (std::vector<std::pair<int, int>>{c.contact, c.end}));
    }
    // A second hit ends the walk at its contact: never more than two points.
    m_state.collisions = {{-5, 3, 5, 4}, {-5, 3, 5, 4}};
    EXPECT_EQ(Walk(0, 0, 0, 10, 0).size(), 2u);
}

TEST_F(PeBridgeTest, TracesWriteThePathUpToTheMaximum) {
    m_state.path = {{1, 2, 7}, {3, 4, 7}, {5, 6, 7}};
    const AgentPoint from = {0.5f, 0, 0, nullptr}, to = {5, 6, 0, nullptr}, off = {-2000, 0, 0, nullptr};
    AgentPoint points[8];
    unsigned count = 99;
    PeTrace(m_bridge, &from, &to, 0, 0, 2, &count, points);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(points[1].x, 3);
    EXPECT_EQ(points[1].y, 4);
    EXPECT_EQ(m_state.calls[0], "PositionNear(0, 0, 50000)");  // 0.5 rounds to even
    EXPECT_EQ(m_state.calls.back(), "ReleasePath(3)");
    // Curved: the curved path replaces the first, which is released.
    m_state.calls.clear();
    PeTrace(m_bridge, &from, &to, 1, 0, 8, &count, points);
    EXPECT_EQ(count, 4u);
    const std::vector<std::string> expect = {"PositionNear(0, 0, 50000)", "PositionNear(5, 6, 50000)",
                                             "MakeCurvedPath(0, 0, 0) 20 3 4", "ReleasePath(3)",
                                             "ReleasePath(4)"};
    EXPECT_EQ(m_state.calls, expect);
    PeTrace(m_bridge, &off, &to, 0, 0, 8, &count, points);
    EXPECT_EQ(count, 0u);
}

}  // namespace
