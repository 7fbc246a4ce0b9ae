#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Engine/Services/MeshReduce/MeshReduceAdj.h"
#include "Tests/TestSupport.h"

using ::testing::ExitedWithCode;

namespace {

// Position and texture coordinates, as model vertices carry them.
struct Vertex {
    float x = 0, y = 0, z = 0, u = 0, v = 0;
};

struct Result {
    BOOL repeated;
    std::vector<int> adjacency, welded;
    std::vector<u16> shared;
};

Result Build(const std::vector<Vertex> &vertices, const std::vector<u16> &indices,
             float weld = 0.1f) {
    MeshReduceAdjacency adj;
    Result r;
    r.repeated = MeshReduceBuildAdjacency(sizeof(Vertex), (unsigned)vertices.size(), vertices.data(),
                                          (unsigned)indices.size(), indices.data(), weld, &adj);
    r.adjacency.assign(adj.adjacency.begin(), adj.adjacency.end());
    r.welded.assign(adj.weldedAdjacency.begin(), adj.weldedAdjacency.end());
    r.shared.assign(adj.sharedVertices.begin(), adj.sharedVertices.end());
    return r;
}

}  // namespace

TEST(MeshReduceAdj, SeamPairWeldsAcrossSplitVertices) {
    // Two triangles of a square; the diagonal's vertices are split by texture coordinates.
    const std::vector<Vertex> vertices = {
        {0, 0, 0, 0, 0},   {1, 0, 0, 1, 0},   {0, 1, 0, 0, 1},
        {1, 0, 0, 0.5f, 0}, {1, 1, 0, 1, 1}, {0, 1, 0, 0, 0.5f},
    };
    Result r = Build(vertices, {0, 1, 2, 3, 4, 5});
    EXPECT_FALSE(r.repeated);
    EXPECT_EQ(r.adjacency, (std::vector<int>{-1, -1, -1, -1, -1, -1}));
    EXPECT_EQ(r.welded, (std::vector<int>{-1, 1, -1, -1, -1, 0}));
    // Groups in creation order; the vertex that made the position comes last.
    EXPECT_EQ(r.shared, (std::vector<u16>{2, 3, 1, 2, 5, 2}));

    // Sharing the vertices instead joins them by index too.
    r = Build(vertices, {0, 1, 2, 1, 4, 2});
    EXPECT_EQ(r.adjacency, (std::vector<int>{-1, 1, -1, -1, -1, 0}));
}

TEST(MeshReduceAdj, WeldDistance) {
    struct Case {
        Vertex a, b;
        bool weld;
    };
    const Case cases[] = {
        {{0, 0, 0}, {0.05f, 0, 0}, true},
        {{0, 0, 0}, {0.15f, 0, 0}, false},
        {{0, 0, 0}, {0.1f, 0, 0}, true},
        // Coordinate sums either side of a cell boundary (cells are 1 wide for a distance of 0.1).
        {{2.99f, 0, 0}, {3.02f, 0, 0}, true},
        {{1, 1, 0.999f}, {1, 1, 1.05f}, true},
        {{-0.97f, 0, 0}, {-1.04f, 0, 0}, true},
        // Different positions with the same coordinate sum do not weld.
        {{1, 0, 0}, {0, 1, 0}, false},
    };
    for (const Case &c : cases) {
        // One triangle each, so nothing but welding differs.
        std::vector<Vertex> vertices = {c.a, {5, 5, 5}, {6, 5, 5}, c.b, {7, 7, 7}, {8, 7, 7}};
        Result r = Build(vertices, {0, 1, 2, 3, 4, 5});
        const std::vector<u16> group = {2, 3, 0};
        EXPECT_EQ(r.shared, c.weld ? group : std::vector<u16>()) << c.a.x << " " << c.b.x;
    }
}

TEST(MeshReduceAdj, ClosedMeshAndRepeatedEdges) {
    const std::vector<Vertex> tetra = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const std::vector<u16> faces = {0, 2, 1, 0, 1, 3, 1, 2, 3, 2, 0, 3};
    Result r = Build(tetra, faces);
    EXPECT_FALSE(r.repeated);
    for (int a : r.welded)
        EXPECT_NE(a, -1);
    EXPECT_EQ(r.adjacency, r.welded);
    // Face 0 (0,2,1): edge 0->2 is shared with face 3 (2,0,3), 2->1 with face 2, 1->0 with face 1.
    EXPECT_EQ(std::vector<int>(r.welded.begin(), r.welded.begin() + 3), (std::vector<int>{3, 2, 1}));
    EXPECT_TRUE(r.shared.empty());

    // A repeated triangle runs along the same edges in the same direction; the first keeps them.
    std::vector<u16> twice = faces;
    twice.insert(twice.end(), {0, 2, 1});
    r = Build(tetra, twice);
    EXPECT_TRUE(r.repeated);
    EXPECT_EQ(r.welded[12], 3);
    EXPECT_EQ(r.welded[9], 0);

    // A single triangle has no neighbours.
    r = Build(tetra, {0, 1, 2});
    EXPECT_FALSE(r.repeated);
    EXPECT_EQ(r.adjacency, (std::vector<int>{-1, -1, -1}));
    EXPECT_EQ(r.welded, (std::vector<int>{-1, -1, -1}));
}

TEST(MeshReduceAdj, OutOfRangeCellsAndDistances) {
    // Coordinate sums far beyond the int range, and a weld distance of 0: no undefined conversion.
    const std::vector<Vertex> vertices = {
        {3e38f, 3e38f, 3e38f}, {-3e38f, -3e38f, -3e38f}, {1e30f, 0, 0}, {1e30f, 0, 0}};
    Result r = Build(vertices, {0, 1, 2, 1, 0, 3}, 1e-30f);
    EXPECT_EQ(r.shared, (std::vector<u16>{2, 3, 2}));
    r = Build(vertices, {0, 1, 2, 1, 0, 3}, 0);
    EXPECT_EQ(r.shared, (std::vector<u16>{2, 3, 2}));
}

TEST(MeshReduceAdj, RefusesMeshesTheArraysCannotDescribe) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<Vertex> good = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    struct Case {
        std::vector<Vertex> vertices;
        std::vector<u16> indices;
    };
    const Case cases[] = {
        {good, {0, 1, 2, 0, 1, 2, 0}},
        {good, {0, 1}},
        {good, {}},
        {{}, {0, 1, 2}},
        {good, {0, 1, 3}},
        {{{0, 0, 0}, {nan, 0, 0}, {0, 1, 0}}, {0, 1, 2}},
        {{{0, 0, 0}, {1, 0, 0}, {0, inf, 0}}, {0, 1, 2}},
        {std::vector<Vertex>(0x10001), {0, 1, 2}},
    };
    for (const Case &c : cases) {
        CTestLog log;
        MeshReduceAdjacency adj;
        adj.adjacency.Add(7);
        adj.sharedVertices.Add(7);
        EXPECT_TRUE(MeshReduceBuildAdjacency(sizeof(Vertex), (unsigned)c.vertices.size(),
                                             c.vertices.data(), (unsigned)c.indices.size(),
                                             c.indices.data(), 0.1f, &adj));
        EXPECT_EQ(adj.adjacency.Count(), 0u);
        EXPECT_EQ(adj.weldedAdjacency.Count(), 0u);
        EXPECT_EQ(adj.sharedVertices.Count(), 0u);
        EXPECT_EQ(log.Take().size(), 1u) << c.indices.size();
    }
    // 65,536 vertices at one point cannot be counted in a group.
    std::vector<Vertex> same(0x10000);
    CTestLog log;
    EXPECT_TRUE(Build(same, {0, 1, 2}).shared.empty());
    EXPECT_EQ(log.Take().size(), 1u);
    // The largest mesh 16-bit indices reach is accepted.
    same[0x10000 - 1].x = 1;
    Result r = Build(same, {0, 1, 0xFFFF});
    EXPECT_EQ(r.shared.size(), 0x10000u);  // one group of 65,535
}

TEST(MeshReduceAdjDeath, CallerMistakesAssert) {
    const Vertex v[3] = {};
    const u16 idx[3] = {0, 1, 2};
    EXPECT_EXIT(MeshReduceBuildAdjacency(sizeof(Vertex), 3, v, 3, idx, 0.1f, nullptr),
                ExitedWithCode(1), "result");
    MeshReduceAdjacency adj;
    EXPECT_EXIT(MeshReduceBuildAdjacency(8, 3, v, 3, idx, 0.1f, &adj), ExitedWithCode(1),
                "vertexSize >= sizeof\\(Coord3f\\)");
}
