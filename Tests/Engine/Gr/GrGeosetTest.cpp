#include <gtest/gtest.h>
#include <string.h>

#include <Eigen/Geometry>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "Base/Os/Mem.h"
#include "Base/Rtl/Log.h"
#include "Tests/Engine/Gr/GrGeosetFixture.h"

namespace {

using Vec = Eigen::Vector3d;
constexpr float kInf = std::numeric_limits<float>::infinity();

struct Mesh {
    std::vector<float> v;  // positions
    std::vector<u16> idx;
    Vec At(const Eigen::Isometry3d &w, u32 i) const { return w * Vec(v[3 * i], v[3 * i + 1], v[3 * i + 2]); }
};

// Small triangles scattered in a box of half size 5.
Mesh RandomMesh(std::mt19937 &rng, unsigned triangles) {
    std::uniform_real_distribution<double> centre(-5, 5), corner(-1, 1);
    Mesh m;
    for (unsigned t = 0; t < triangles; t++) {
        Vec c(centre(rng), centre(rng), centre(rng));
        for (int k = 0; k < 3; k++) {
            Vec p = c + Vec(corner(rng), corner(rng), corner(rng));
            m.v.insert(m.v.end(), {(float)p.x(), (float)p.y(), (float)p.z()});
            m.idx.push_back((u16)(3 * t + k));
        }
    }
    return m;
}

Eigen::Isometry3d RandomRigid(std::mt19937 &rng) {
    std::normal_distribution<double> n;
    Eigen::Quaterniond q(n(rng), n(rng), n(rng), n(rng));
    q.normalize();
    Eigen::Isometry3d w = Eigen::Isometry3d::Identity();
    w.linear() = q.toRotationMatrix();
    w.translation() = Vec(n(rng) * 10, n(rng) * 10, n(rng) * 10);
    return w;
}

void SetWorld(const Eigen::Isometry3d &w) {
    GrMatrix m;
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 4; c++)
            m.m[r][c] = (float)w.matrix()(r, c);
    m.flags = GR_MATRIX_ROTATION;
    GrTransformSetMatrix(GR_TRANSFORM_WORLD, &m);
}

bool FrontFace(const Vec &p0, const Vec &p1, const Vec &p2, const Vec &dir) {
    return (p1 - p0).cross(p2 - p0).dot(dir) <= 0;
}

// Möller–Trumbore over the front faces: the nearest t, infinity for none; ambiguous when a ray
// passes within a small margin of an edge of a triangle it would otherwise hit or miss.
double ReferenceLine(const Mesh &m, const Eigen::Isometry3d &w, const Vec &o, const Vec &d,
                     bool *ambiguous) {
    double best = INFINITY;
    for (size_t t = 0; t + 2 < m.idx.size(); t += 3) {
        Vec p0 = m.At(w, m.idx[t]), p1 = m.At(w, m.idx[t + 1]), p2 = m.At(w, m.idx[t + 2]);
        if (!FrontFace(p0, p1, p2, d))
            continue;
        Vec e1 = p1 - p0, e2 = p2 - p0, h = d.cross(e2);
        double a = e1.dot(h);
        if (std::fabs(a) < 1e-12)
            continue;
        Vec s = o - p0;
        double u = s.dot(h) / a;
        Vec q = s.cross(e1);
        double v = d.dot(q) / a;
        constexpr double margin = 1e-3;
        if (u > -margin && v > -margin && u + v < 1 + margin &&
            (u < margin || v < margin || u + v > 1 - margin))
            *ambiguous = true;
        if (u < 0 || v < 0 || u + v > 1)
            continue;
        best = std::min(best, e2.dot(q) / a);
    }
    return best;
}

// Dense samples of every front face: the nearest depth within the radius (cylinder) or within
// spread x depth (cone).
double ReferenceThick(const Mesh &m, const Eigen::Isometry3d &w, const Vec &o, const Vec &d,
                      double param, bool cone) {
    double best = INFINITY;
    auto sample = [&](const Vec &p) {
        double z = d.dot(p - o);
        double radial = (p - o - z * d).norm();
        double limit = cone ? param * z : param;
        if (z > 0 && radial <= limit)
            best = std::min(best, z);
    };
    constexpr int N = 24;
    for (size_t t = 0; t + 2 < m.idx.size(); t += 3) {
        Vec p0 = m.At(w, m.idx[t]), p1 = m.At(w, m.idx[t + 1]), p2 = m.At(w, m.idx[t + 2]);
        if (!FrontFace(p0, p1, p2, d))
            continue;
        for (int i = 0; i <= N; i++)
            for (int j = 0; i + j <= N; j++)
                sample(p0 + (p1 - p0) * i / N + (p2 - p0) * j / N);
        for (int k = 0; k <= 4 * N; k++) {
            double f = (double)k / (4 * N);
            sample(p0 + (p1 - p0) * f);
            sample(p1 + (p2 - p1) * f);
            sample(p2 + (p0 - p2) * f);
        }
    }
    return best;
}

struct Ray {
    Vec o, d;
};
// From 30 units away towards a random triangle's centre, jittered.
Ray RandomRay(std::mt19937 &rng, const Mesh &m, const Eigen::Isometry3d &w) {
    std::normal_distribution<double> n;
    size_t t = 3 * (rng() % (m.idx.size() / 3));
    Vec target = (m.At(w, m.idx[t]) + m.At(w, m.idx[t + 1]) + m.At(w, m.idx[t + 2])) / 3 +
                 0.3 * Vec(n(rng), n(rng), n(rng));
    Vec away = Vec(n(rng), n(rng), n(rng)).normalized();
    Ray r;
    r.o = w * Vec(0, 0, 0) + 30 * away;
    r.d = (target - r.o).normalized();
    return r;
}

Coord3f C(const Vec &v) {
    return {(float)v.x(), (float)v.y(), (float)v.z()};
}

HGrGeoset CreateMesh(const Mesh &m) {
    return GrGeosetCreate((u32)m.v.size() / 3, GR_FVF_POSITION, m.v.data(), (u32)m.idx.size(),
                          m.idx.data(), 0);
}

TEST_F(GrGeometryTest, ExactLineMatchesMollerTrumbore) {
    std::mt19937 rng(3);
    unsigned hits = 0, checked = 0;
    for (int mesh = 0; mesh < 8; mesh++) {
        Mesh m = RandomMesh(rng, 60);
        HGrGeoset g = CreateMesh(m);
        Eigen::Isometry3d w = RandomRigid(rng);
        SetWorld(w);
        for (int ray = 0; ray < 40; ray++) {
            Ray r = RandomRay(rng, m, w);
            bool ambiguous = false;
            double ref = ReferenceLine(m, w, r.o, r.d, &ambiguous);
            if (ambiguous)
                continue;
            checked++;
            Coord3f o = C(r.o), d = C(r.d);
            float dist = 1000;
            BOOL hit = GrGeosetIntersectRayRadius(g, &o, &d, 0, &dist);
            ASSERT_EQ(hit != FALSE, std::isfinite(ref)) << mesh << " " << ray;
            if (hit) {
                hits++;
                EXPECT_NEAR(dist, ref, 1e-3 * ref);
            }
            // The cone query with spread 0 is the same exact line.
            float coneDist = 1000;
            EXPECT_EQ(GrGeosetIntersectRayCone(g, &o, &d, 0, &coneDist), hit);
            EXPECT_EQ(coneDist, dist);
        }
        HandleClose(g);
    }
    EXPECT_GT(hits, checked / 5);
}

TEST_F(GrGeometryTest, CylinderAndConeMatchBruteForce) {
    std::mt19937 rng(5);
    unsigned hits = 0;
    for (int mesh = 0; mesh < 6; mesh++) {
        Mesh m = RandomMesh(rng, 30);
        HGrGeoset g = CreateMesh(m);
        Eigen::Isometry3d w = RandomRigid(rng);
        SetWorld(w);
        for (int ray = 0; ray < 10; ray++) {
            Ray r = RandomRay(rng, m, w);
            Coord3f o = C(r.o), d = C(r.d);
            for (bool cone : {false, true}) {
                const double param = cone ? 0.02 : 0.4;
                double ref = ReferenceThick(m, w, r.o, r.d, param, cone);
                double wide = ReferenceThick(m, w, r.o, r.d, param * 1.1, cone);
                float dist = 1000;
                BOOL hit = cone ? GrGeosetIntersectRayCone(g, &o, &d, (float)param, &dist)
                                : GrGeosetIntersectRayRadius(g, &o, &d, (float)param, &dist);
                if (!std::isfinite(wide)) {
                    EXPECT_FALSE(hit);
                    continue;
                }
                if (!std::isfinite(ref))
                    continue;  // only a slightly wider query touches: either answer is fine
                ASSERT_TRUE(hit) << mesh << " " << ray << " " << cone;
                hits++;
                EXPECT_LE(dist, ref + 1e-3 * ref);
                EXPECT_GE(dist, wide - 0.05);
            }
        }
        HandleClose(g);
    }
    EXPECT_GT(hits, 25u);
}

// One triangle facing -z (towards a ray along +z) at z = 5, corners at depths 5, 6, 7.
struct Triangle {
    float v[9] = {0, 0, 5, 0, 1, 6, 1, 0, 7};
    u16 idx[3] = {0, 1, 2};
    u16 back[3] = {0, 2, 1};
};

TEST_F(GrGeometryTest, OutcodesFacingAndThickRays) {
    Triangle tri;
    HGrGeoset front = GrGeosetCreate(3, GR_FVF_POSITION, tri.v, 3, tri.idx, 0);
    HGrGeoset back = GrGeosetCreate(3, GR_FVF_POSITION, tri.v, 3, tri.back, 0);
    const Coord3f o = {0.2f, 0.2f, 0}, d = {0, 0, 1};
    float dist = 100;
    EXPECT_TRUE(GrGeosetIntersectRayRadius(front, &o, &d, 0, &dist));
    EXPECT_NEAR(dist, 5 + 0.2f + 0.4f, 1e-5);  // z = 5 + y + 2x on the plane
    float before = dist;
    EXPECT_FALSE(GrGeosetIntersectRayRadius(front, &o, &d, 0, &before));  // not nearer
    // The far value before every corner ends at the outcodes.
    float shortDist = 4.9f;
    EXPECT_FALSE(GrGeosetIntersectRayRadius(front, &o, &d, 0, &shortDist));
    EXPECT_EQ(shortDist, 4.9f);
    // The back face is never hit, not even by a cylinder holding it whole.
    float backDist = 100;
    EXPECT_FALSE(GrGeosetIntersectRayRadius(back, &o, &d, 0, &backDist));
    EXPECT_FALSE(GrGeosetIntersectRayRadius(back, &o, &d, 10, &backDist));
    // A cylinder holding the whole triangle reports its nearest corner.
    float thick = 100;
    EXPECT_TRUE(GrGeosetIntersectRayRadius(front, &o, &d, 10, &thick));
    EXPECT_EQ(thick, 5);
    // A ray beside the triangle: only a thick one touches it.
    const Coord3f side = {-0.5f, 0.5f, 0};
    float miss = 100;
    EXPECT_FALSE(GrGeosetIntersectRayRadius(front, &side, &d, 0, &miss));
    EXPECT_TRUE(GrGeosetIntersectRayRadius(front, &side, &d, 0.6f, &miss));
    EXPECT_LT(miss, 100);

    TArray<Coord3f> hits;
    GrGeosetCollectRayHits(front, &side, &d, 0.6f, &hits);
    ASSERT_EQ(hits.Count(), 3u);
    EXPECT_EQ(hits[2].z, 7);
    GrGeosetCollectRayHits(back, &side, &d, 0.6f, &hits);
    EXPECT_EQ(hits.Count(), 3u);
    HandleClose(front);
    HandleClose(back);
}

TEST_F(GrGeometryTest, DegenerateTrianglesAreNeverHit) {
    const float v[9] = {0, 0, 5, 0, 0, 5, 0, 0, 5};
    const u16 idx[3] = {0, 1, 2};
    HGrGeoset g = GrGeosetCreate(3, GR_FVF_POSITION, v, 3, idx, 0);
    const Coord3f o = {0, 0, 0}, d = {0, 0, 1};
    float dist = 100;
    EXPECT_FALSE(GrGeosetIntersectRayRadius(g, &o, &d, 0, &dist));
    EXPECT_FALSE(GrGeosetIntersectRayRadius(g, &o, &d, 1, &dist));
    EXPECT_FALSE(GrGeosetIntersectRayCone(g, &o, &d, 0.5f, &dist));
    HandleClose(g);
}

// Three groups of 2, 3 and 1 vertices, each vertex's group word after its position.
struct Grouped {
    struct V {
        float p[3];
        u32 group;
    } v[6] = {{{0, 0, 0}, 0}, {{1, 0, 0}, 0}, {{0, 2, 0}, 1}, {{0, 3, 0}, 1},
              {{0, 4, 0}, 1}, {{0, 0, 9}, 2}};
    u16 idx[6] = {0, 1, 2, 3, 4, 5};
    u32 counts[3] = {1, 2, 1};
    u32 slots[4] = {3, 0, 4, 7};
};

TEST_F(GrGeometryTest, GroupsBoundsAndSetIndices) {
    Grouped gr;
    HGrGeoset g = GrGeosetCreateGrouped(6, GR_FVF_POSITION | GR_FVF_GROUP, gr.v, 6, gr.idx, 3,
                                        gr.counts, 4, gr.slots, 0);
    CIGrGeoset *obj = GrGeosetFromHandle(g);
    EXPECT_EQ(GrGeosetGetGroupCount(obj), 3u);
    EXPECT_EQ(GrGeosetGetTransformRange(obj), 8u);
    GrBound bounds[3];
    GrGeosetGetGroupBounds(obj, bounds);
    EXPECT_EQ(bounds[0].m_center.x, 0.5f);
    EXPECT_EQ(bounds[1].m_center.y, 3);
    EXPECT_EQ(bounds[2].m_center.z, 9);

    // The back end builds the geoset once and marks it; a new index list releases its id.
    const u32 id = GrGeosetGetId(obj);
    EXPECT_EQ(Draw(DDI_CMD_DRAW_GEOSET, id), DDI_OK);
    ASSERT_TRUE(DdiRecordGetGeoset(GrDeviceGetDefaultId(), id));
    EXPECT_TRUE(DdiRecordIsMarked(GrDeviceGetDefaultId(), DDI_ID_GEOSET, id));
    DdiRecordClearLog();
    const u16 fewer[3] = {0, 1, 1};
    GrGeosetSetIndices(g, 3, fewer, 2, 0);  // the first group's count: two groups in use
    EXPECT_EQ(GrGeosetGetGroupCount(obj), 2u);
    EXPECT_EQ(GrGeosetGetVertexCount(obj), 2u);
    GrDeviceFlush(nullptr);
    std::vector<std::vector<u8>> destroys = DdiRecordFind(DDI_CMD_DESTROY_ID);
    ASSERT_EQ(destroys.size(), 1u);
    EXPECT_EQ(DdiGetU32(destroys[0].data(), DDI_DESTROY_ID_TYPE), DDI_ID_GEOSET);
    EXPECT_EQ(DdiGetU32(destroys[0].data(), DDI_DESTROY_ID_ID), id);
    EXPECT_EQ(Draw(DDI_CMD_DRAW_GEOSET, id), DDI_OK);
    const DdiRecordGeometry *built = DdiRecordGetGeoset(GrDeviceGetDefaultId(), id);
    ASSERT_TRUE(built);
    EXPECT_EQ(built->indices, std::vector<u16>(fewer, fewer + 3));
    EXPECT_EQ(built->vertexCount, 2u);

    GrGeosetSetIndices(g, 3, fewer, 0, 0);  // a group starting at the limit still counts
    EXPECT_EQ(GrGeosetGetGroupCount(obj), 1u);
    HandleClose(g);

    // Group count 0 is one group of all vertices.
    Triangle tri;
    HGrGeoset one = GrGeosetCreateGrouped(3, GR_FVF_POSITION, tri.v, 3, tri.idx, 0, nullptr, 0,
                                          nullptr, 0);
    EXPECT_EQ(GrGeosetGetGroupCount(GrGeosetFromHandle(one)), 1u);
    EXPECT_EQ(GrGeosetGetTransformRange(GrGeosetFromHandle(one)), 1u);
    HandleClose(one);
}

TEST_F(GrGeometryTest, GroupMatricesPlaceEachGroup) {
    Grouped gr;
    HGrGeoset g = GrGeosetCreateGrouped(6, GR_FVF_POSITION | GR_FVF_GROUP, gr.v, 6, gr.idx, 3,
                                        gr.counts, 4, gr.slots, 0);
    GrMatrix m[3];
    for (GrMatrix &x : m)
        GrMatrixSetIdentity(&x);
    // Triangle 3, 4, 5 of groups 1 and 2 lies in the plane x = 0 and faces +x.
    const Coord3f o = {10, 3.2f, 1}, d = {-1, 0, 0};
    float plain = 100, moved = 100;
    EXPECT_TRUE(GrGeosetIntersectWithMatrices(GrGeosetFromHandle(g), m, &o, &d, 0, &plain));
    EXPECT_NEAR(plain, 10, 1e-5);
    for (GrMatrix &x : m)
        x.m[0][3] = 3;
    EXPECT_TRUE(GrGeosetIntersectWithMatrices(GrGeosetFromHandle(g), m, &o, &d, 0.01f, &moved));
    EXPECT_NEAR(moved, 7, 1e-4);
    HandleClose(g);
}

TEST_F(GrGeometryTest, SharedCopiesAdoptionAndAppend) {
    Triangle tri;
    // Adopted buffers come from the heap and are freed with the geoset.
    float *v = (float *)ALLOC(sizeof(tri.v));
    memcpy(v, tri.v, sizeof(tri.v));
    u16 *idx = (u16 *)ALLOC(sizeof(tri.idx));
    memcpy(idx, tri.idx, sizeof(tri.idx));
    HGrGeoset g = GrGeosetCreate(3, GR_FVF_POSITION, v, 3, idx,
                                 GR_GEOSET_ADOPT_INDICES | GR_GEOSET_ADOPT_VERTICES);
    HGrGeoset shared = GrGeosetCreateShared(g, 3, tri.back, 0);
    HandleClose(g);  // the copy stands alone
    CIGrGeoset *obj = GrGeosetFromHandle(shared);
    u32 vertexCount, fvf, indexCount, inUse;
    const void *vertices;
    const u16 *indices;
    GrGeosetGetVertexInfo(GrGeosetGetId(obj), &vertexCount, &vertices, &fvf);
    GrGeosetGetIndexInfo(GrGeosetGetId(obj), &indexCount, &indices, &inUse);
    EXPECT_EQ(vertexCount, 3u);
    EXPECT_EQ(fvf, GR_FVF_POSITION);
    EXPECT_EQ(0, memcmp(vertices, tri.v, sizeof(tri.v)));
    EXPECT_EQ(indices[1], 2);

    // Append twice into a 0x301 array, then fill set 1, which the geoset lacks.
    float out[6][7];
    u16 outIdx[6];
    u32 vertexBase = 0, indexBase = 0;
    GrMatrix tex = {};
    tex.m[0][3] = 0.5f;
    GrGeosetAppendTo(obj, out, 0x301, outIdx, &vertexBase, &indexBase, nullptr, nullptr);
    GrGeosetAppendTo(obj, out, 0x301, outIdx, &vertexBase, &indexBase, nullptr, &tex);
    EXPECT_EQ(vertexBase, 6u);
    EXPECT_EQ(indexBase, 6u);
    EXPECT_EQ(outIdx[4], 5);
    EXPECT_EQ(out[4][2], 6);
    EXPECT_EQ(out[1][3], 0);
    EXPECT_EQ(out[4][3], 0.5f);
    const float value[2] = {7, 8};
    GrGeosetFillTexCoord(obj, out, 0x301, 28, value, 1);
    EXPECT_EQ(out[2][6], 8);
    EXPECT_EQ(out[3][6], 0);  // only the geoset's own vertices
    GrGeosetClearTexCoord(obj, out, 0x301, 28, 1);
    EXPECT_EQ(out[2][6], 0);
    GrGeosetFillTexCoord(obj, out, 0x301, 28, value, 0);  // set 0: the geoset has none either
    EXPECT_EQ(out[0][3], 7);
    HandleClose(shared);
}

TEST_F(GrGeometryTest, OutsideContentIsSanitised) {
    LogQueue q = LogQueueCreate(0);
    struct V {
        float p[3];
        u32 group;
    } v[10] = {};
    for (int i = 0; i < 10; i++)
        v[i] = {{(float)i, 0, 1}, (u32)(i % 3)};
    v[2].p[1] = NAN;
    v[3].p[2] = INFINITY;
    v[4].group = 7;
    const u16 idx[6] = {0, 1, 500, 3, 4, 5};
    HGrGeoset g = GrGeosetCreateGrouped(10, GR_FVF_POSITION | GR_FVF_GROUP, v, 6, idx, 3, nullptr,
                                        0, nullptr, 0);
    std::vector<std::string> lines = GrReadLog(q);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("replaced by 0"), std::string::npos);

    CIGrGeoset *obj = GrGeosetFromHandle(g);
    GrBound bounds[3];
    GrGeosetGetGroupBounds(obj, bounds);  // the bound invariants hold
    const u32 id = GrGeosetGetId(obj);
    EXPECT_EQ(Draw(DDI_CMD_DRAW_GEOSET, id), DDI_OK);
    const DdiRecordGeometry *built = DdiRecordGetGeoset(GrDeviceGetDefaultId(), id);
    ASSERT_TRUE(built);
    EXPECT_EQ(built->indices[2], 0);
    float p[3];
    memcpy(p, built->vertices.data() + 2 * 16, 12);
    EXPECT_EQ(p[1], 0);
    const Coord3f o = {0, 0, -5}, d = {0, 0, 1};
    float dist = 100;
    GrGeosetIntersectRayRadius(g, &o, &d, 2, &dist);

    // New indices are checked against the vertex limit.
    const u16 late[3] = {0, 1, 9};
    GrGeosetSetIndices(g, 3, late, 5, 0);
    EXPECT_EQ(GrReadLog(q).size(), 1u);
    u32 count, inUse;
    const u16 *indices;
    GrGeosetGetIndexInfo(id, &count, &indices, &inUse);
    EXPECT_EQ(indices[2], 0);
    HandleClose(g);
    LogQueueDestroy(q);
}

using GrGeometryDeathTest = GrGeometryTest;
TEST_F(GrGeometryDeathTest, ContractsAreFatal) {
    Triangle tri;
    EXPECT_EXIT(GrGeosetCreateGrouped(3, GR_FVF_POSITION, tri.v, 3, tri.idx, 3, nullptr, 0,
                                      nullptr, 0),
                ::testing::ExitedWithCode(1), "\\(groupCount <= 1\\) \\|\\| \\(vertexFvf & GR_FVF_GROUP\\)");
    HGrGeoset g = GrGeosetCreate(3, GR_FVF_POSITION, tri.v, 3, tri.idx, 0);
    const Coord3f o = {0, 0, 0}, d = {0, 0, 1};
    TArray<Coord3f> hits;
    EXPECT_EXIT(GrGeosetCollectRayHits(g, &o, &d, 0, &hits), ::testing::ExitedWithCode(1), "r");
    const u32 zero[1] = {0};
    EXPECT_EXIT(GrGeosetCreateGrouped(3, GR_FVF_POSITION, tri.v, 3, tri.idx, 1, zero, 0, nullptr,
                                      0),
                ::testing::ExitedWithCode(1), "geo->groupTransformCount\\[group\\]");
    // An adopted buffer must hold its count.
    u16 *small = (u16 *)ALLOC(2);
    EXPECT_EXIT(GrGeosetCreate(3, GR_FVF_POSITION, tri.v, 64, small, GR_GEOSET_ADOPT_INDICES),
                ::testing::ExitedWithCode(1), "m_alloc >= m_count");
    FREE(small);
    HandleClose(g);
}

}  // namespace
