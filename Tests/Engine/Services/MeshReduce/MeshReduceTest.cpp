#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <random>
#include <set>
#include <vector>

#include "Engine/Services/MeshReduce/MeshReduce.h"

namespace MeshReduceTestNs {

namespace {

struct Vertex {
    float x = 0, y = 0, z = 0, u = 0, v = 0;
};

constexpr MeshReduceVertexLayout kWithUv = {sizeof(Vertex), offsetof(Vertex, u)};
constexpr MeshReduceVertexLayout kNoUv = {sizeof(Vertex), MESH_REDUCE_NO_UV};

struct Mesh {
    std::vector<Vertex> vertices;
    std::vector<u16> indices;
    MeshReduceAdjacency adjacency;

    void Weld() {
        MeshReduceBuildAdjacency(sizeof(Vertex), (unsigned)vertices.size(), vertices.data(),
                                 (unsigned)indices.size(), indices.data(), 1e-4f, &adjacency);
    }
    unsigned Triangles() const { return (unsigned)indices.size() / 3; }
};

// A flat n x n square of quads in z = 0, counter-clockwise seen from +z.
Mesh FlatGrid(unsigned n, float size) {
    Mesh mesh;
    for (unsigned j = 0; j <= n; ++j) {
        for (unsigned i = 0; i <= n; ++i) {
            float fx = (float)i / n, fy = (float)j / n;
            mesh.vertices.push_back({fx * size, fy * size, 0, fx, fy});
        }
    }
    for (unsigned j = 0; j < n; ++j) {
        for (unsigned i = 0; i < n; ++i) {
            u16 a = (u16)(j * (n + 1) + i), b = (u16)(a + 1), c = (u16)(a + n + 1), d = (u16)(c + 1);
            mesh.indices.insert(mesh.indices.end(), {a, b, d, a, d, c});
        }
    }
    mesh.Weld();
    return mesh;
}

// A closed torus; with a seam, the vertices along u = 0 are split (texture u 0 and 1).
Mesh Torus(unsigned nu, unsigned nv, bool seam, float bumps = 0) {
    Mesh mesh;
    unsigned columns = seam ? nu + 1 : nu;
    for (unsigned i = 0; i < columns; ++i) {
        for (unsigned j = 0; j < nv; ++j) {
            float a = 6.2831853f * i / nu, b = 6.2831853f * j / nv;
            float r = 1 + bumps * std::sin(5 * a) * std::cos(3 * b);
            mesh.vertices.push_back({(3 + r * std::cos(b)) * std::cos(a),
                                     (3 + r * std::cos(b)) * std::sin(a), r * std::sin(b),
                                     (float)i / nu, (float)j / nv});
        }
    }
    auto at = [&](unsigned i, unsigned j) {
        i = seam ? i : i % nu;
        return (u16)(i * nv + j % nv);
    };
    for (unsigned i = 0; i < nu; ++i) {
        for (unsigned j = 0; j < nv; ++j) {
            u16 a = at(i, j), b = at(i + 1, j), c = at(i, j + 1), d = at(i + 1, j + 1);
            mesh.indices.insert(mesh.indices.end(), {a, b, d, a, d, c});
        }
    }
    mesh.Weld();
    return mesh;
}

std::vector<u16> ToError(const Mesh &mesh, const MeshReduceVertexLayout &layout, float maxError,
                         const std::vector<u16> &locked = {}, float weight = 100) {
    TArray<u16> out;
    MeshReduceToError(&layout, (unsigned)mesh.vertices.size(), mesh.vertices.data(),
                      (unsigned)mesh.indices.size(), mesh.indices.data(), (unsigned)locked.size(),
                      locked.data(), &mesh.adjacency, maxError, weight, weight, &out);
    return std::vector<u16>(out.begin(), out.end());
}

std::vector<u16> ToTriangles(const Mesh &mesh, const MeshReduceVertexLayout &layout, unsigned target,
                             const std::vector<u16> &locked = {}, float weight = 100) {
    TArray<u16> out;
    MeshReduceToTriangles(&layout, (unsigned)mesh.vertices.size(), mesh.vertices.data(),
                          (unsigned)mesh.indices.size(), mesh.indices.data(), (unsigned)locked.size(),
                          locked.data(), &mesh.adjacency, target, weight, weight, &out);
    return std::vector<u16>(out.begin(), out.end());
}

std::set<u16> Used(const std::vector<u16> &indices) {
    return std::set<u16>(indices.begin(), indices.end());
}

// Properties every result keeps: input vertices only, no degenerate triangle, and welded copies
// present together or not at all (a locked vertex never moves, but the triangles around it may
// collapse away, so locked groups are left out). Returns the groups that left.
unsigned CheckResult(const Mesh &mesh, const std::vector<u16> &out, const std::vector<u16> &locked) {
    EXPECT_EQ(out.size() % 3, 0u);
    for (size_t t = 0; t + 2 < out.size(); t += 3) {
        for (unsigned k = 0; k < 3; ++k)
            EXPECT_LT(out[t + k], mesh.vertices.size());
        EXPECT_TRUE(out[t] != out[t + 1] && out[t + 1] != out[t + 2] && out[t] != out[t + 2]);
    }
    unsigned gone = 0;
    std::set<u16> used = Used(out);
    std::set<u16> lockedSet(locked.begin(), locked.end());
    const TArray<u16> &groups = mesh.adjacency.sharedVertices;
    for (unsigned at = 0; at < groups.Count();) {
        unsigned count = groups[at++];
        unsigned present = 0;
        bool anyLocked = false;
        for (unsigned k = 0; k < count; ++k) {
            present += (unsigned)used.count(groups[at + k]);
            anyLocked |= lockedSet.count(groups[at + k]) != 0;
        }
        if (!anyLocked) {
            EXPECT_TRUE(present == 0 || present == count) << "group at " << at;
            gone += present == 0;
        }
        at += count;
    }
    return gone;
}

// The area of the triangles projected on z = 0, signed by their winding.
float SignedArea(const Mesh &mesh, const std::vector<u16> &indices) {
    double area = 0;
    for (size_t t = 0; t < indices.size(); t += 3) {
        const Vertex &a = mesh.vertices[indices[t]], &b = mesh.vertices[indices[t + 1]],
                     &c = mesh.vertices[indices[t + 2]];
        area += 0.5 * ((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y));
    }
    return (float)area;
}

}  // namespace

TEST(MeshReduce, FlatSquareOfTwoTrianglesKeepsItsCorners) {
    Mesh square = FlatGrid(1, 10);
    EXPECT_EQ(ToTriangles(square, kWithUv, 1), square.indices);  // (2 - 1) / 2 = 0 steps
    // Every edge is a boundary: the boundary planes keep a corner's collapse expensive.
    EXPECT_EQ(ToError(square, kNoUv, 0.5f), square.indices);
}

TEST(MeshReduce, FlatPlaneCollapsesToItsCornersWithoutFolding) {
    // Without texture coordinates interior and straight-boundary collapses cost nothing; moves that
    // would fold a triangle over are penalised, so none is left folded.
    Mesh plane = FlatGrid(6, 12);
    std::vector<u16> out = ToError(plane, kNoUv, 0.01f);
    CheckResult(plane, out, {});
    EXPECT_EQ(out.size(), 6u);
    const std::set<u16> corners = {0, 6, 42, 48};
    for (u16 v : Used(out))
        EXPECT_TRUE(corners.count(v)) << v;
    EXPECT_NEAR(SignedArea(plane, out), 144.0f, 1e-3);
    // Locking the middle keeps it, and the surface still covers the square once.
    const std::vector<u16> locked = {24};
    out = ToError(plane, kNoUv, 0.01f, locked);
    CheckResult(plane, out, locked);
    EXPECT_NEAR(SignedArea(plane, out), 144.0f, 1e-3);
}

TEST(MeshReduce, FoldingCollapsesCostFourTimesMore) {
    // A fan around vertex 0 whose ring is locked: moving 0 onto 4 is cheapest but folds the
    // triangle (0, 5, 6) over; the penalised move loses to moving 0 onto 5, which folds nothing.
    Mesh fan;
    fan.vertices = {
        {0, 0, 0.280217886f},
        {0.885198474f, 0.216972739f, -0.196382821f},
        {0.311923802f, 1.27469754f, 0.128889591f},
        {-0.615016401f, 0.920493782f, 0.0585337281f},
        {-0.37834689f, 0.0650806651f, 0.285764694f},
        {-0.132285565f, -0.160642028f, 0.119052142f},
        {0.50380373f, -1.27844465f, -0.0391250849f},
    };
    fan.indices = {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 5, 0, 5, 6, 0, 6, 1};
    fan.Weld();
    std::vector<u16> out = ToTriangles(fan, kNoUv, 4, {1, 2, 3, 4, 5, 6}, 1);
    EXPECT_EQ(out, (std::vector<u16>{5, 1, 2, 5, 2, 3, 5, 3, 4, 5, 6, 1}));
    for (size_t t = 0; t < out.size(); t += 3)
        EXPECT_GT(SignedArea(fan, std::vector<u16>(out.begin() + (long)t, out.begin() + (long)t + 3)), 0);
}

TEST(MeshReduce, ZeroErrorAndFullLockReturnTheInput) {
    Mesh torus = Torus(12, 8, true, 0.2f);
    EXPECT_EQ(ToError(torus, kWithUv, 0), torus.indices);
    std::vector<u16> all;
    for (unsigned v = 0; v < torus.vertices.size(); ++v)
        all.push_back((u16)v);
    EXPECT_EQ(ToTriangles(torus, kWithUv, 10, all), torus.indices);
    EXPECT_EQ(ToError(torus, kWithUv, 1e30f, all), torus.indices);
}

TEST(MeshReduce, TriangleBudgetOnClosedMeshes) {
    for (bool seam : {false, true}) {
        Mesh torus = Torus(24, 12, seam, 0.15f);
        ASSERT_EQ(torus.Triangles(), 576u);
        for (unsigned target : {500u, 288u, 100u, 40u}) {
            std::vector<u16> out = ToTriangles(torus, seam ? kWithUv : kNoUv, target);
            CheckResult(torus, out, {});
            unsigned left = (unsigned)out.size() / 3;
            // Each step takes the two triangles along its edge (and those of its welded copies).
            EXPECT_LE(left, target + 1) << seam << " " << target;
            EXPECT_GE(left, seam ? target / 2 : target) << seam << " " << target;
        }
        // A target above the triangle count makes no step.
        EXPECT_EQ(ToTriangles(torus, kWithUv, 1000), torus.indices);
    }
}

TEST(MeshReduce, RandomLocksAndSeamsKeepTheirProperties) {
    std::mt19937 rng(121);
    for (int round = 0; round < 6; ++round) {
        Mesh torus = Torus(16 + 2 * round, 10, round % 2, 0.1f * round);
        std::vector<u16> locked;
        std::uniform_int_distribution<int> pick(0, (int)torus.vertices.size() - 1);
        for (int i = 0; i < 6 * round; ++i)
            locked.push_back((u16)pick(rng));
        // Welded partners of a locked vertex stay with it.
        std::vector<u16> lockedAll = locked;
        const TArray<u16> &groups = torus.adjacency.sharedVertices;
        for (unsigned at = 0; at < groups.Count(); at += groups[at] + 1) {
            for (unsigned k = 1; k <= groups[at]; ++k) {
                for (u16 l : locked) {
                    if (l == groups[at + k]) {
                        for (unsigned m = 1; m <= groups[at]; ++m)
                            lockedAll.push_back(groups[at + m]);
                    }
                }
            }
        }
        std::vector<u16> out = ToError(torus, kWithUv, 0.5f + 0.1f * round, locked);
        CheckResult(torus, out, lockedAll);
        EXPECT_LT(out.size(), torus.indices.size());
        // Without texture terms and with light constraint weights the seam's copies collapse too.
        out = ToTriangles(torus, round % 2 ? kNoUv : kWithUv, torus.Triangles() / 8, locked,
                          round % 2 ? 0.01f : 100);
        unsigned groupsGone = CheckResult(torus, out, lockedAll);
        if (round % 2) {
            EXPECT_GT(groupsGone, 0u);
        }
    }
}

TEST(MeshReduce, AdjacencyOfAnotherMeshReturnsTheInput) {
    Mesh torus = Torus(8, 6, false);
    Mesh other = FlatGrid(2, 1);
    other.indices = torus.indices;  // adjacency built for 8 triangles
    EXPECT_EQ(ToError(other, kNoUv, 1), torus.indices);
    // A refused mesh (empty adjacency) comes back as it was.
    Mesh refused = torus;
    refused.indices.push_back(0);
    refused.Weld();
    EXPECT_EQ(refused.adjacency.adjacency.Count(), 0u);
    EXPECT_EQ(ToTriangles(refused, kNoUv, 4), refused.indices);
}

}  // namespace MeshReduceTestNs
