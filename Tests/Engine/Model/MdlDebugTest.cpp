// Diagnostic effect models: convex collision volumes against a brute-force vertex enumeration,
// polygon clipping, path shapes and the models ModelSetEffect builds.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <Eigen/Geometry>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "Engine/Gr/GrModelInt.h"
#include "Engine/Model/MdlDebug.h"
#include "Engine/Model/MdlInst.h"
#include "Engine/Model/MdlInt.h"
#include "Tests/Engine/Gr/GrGeosetFixture.h"
#include "Tests/Engine/Model/MdlTestFile.h"
#include "Tests/TestSupport.h"

namespace {

using namespace mdltest;

// The corners of {x : n.x + d <= 0 for every plane}: every point where three planes meet that lies
// inside the others.
std::vector<Eigen::Vector3d> ReferenceCorners(const std::vector<ModelPlane> &planes) {
    // The normal and the offset are both divided by the normal's length, so the determinant test
    // and the 1e-6 slack below work in plain distances whatever scale a plane was stored in: {2,
    // 0, 0, -20} becomes {1, 0, 0, -10}.
    std::vector<Eigen::Vector3d> unit_n;
    std::vector<double> unit_d;
    for (const ModelPlane &p : planes) {
        Eigen::Vector3d n(p.a, p.b, p.c);
        unit_n.push_back(n / n.norm());
        unit_d.push_back(p.d / n.norm());
    }
    std::vector<Eigen::Vector3d> corners;
    const size_t n = planes.size();
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j)
            for (size_t k = j + 1; k < n; ++k) {
                Eigen::Matrix3d m;
                m.row(0) = unit_n[i];
                m.row(1) = unit_n[j];
                m.row(2) = unit_n[k];
                // The rows are unit normals, so a determinant near 0 means the three directions do
                // not span space, as with two parallel planes. Such a triple has no single meeting
                // point to solve for.
                if (std::fabs(m.determinant()) < 1e-9)
                    continue;
                Eigen::Vector3d x = m.partialPivLu().solve(Eigen::Vector3d(-unit_d[i], -unit_d[j], -unit_d[k]));
                bool inside = true;
                // The three planes that made the point are tested as well and pass through the
                // slack. Where more than three planes meet, the same corner is stored once per
                // triple, which the distance search in Near tolerates.
                for (size_t q = 0; q < n && inside; ++q)
                    inside = unit_n[q].dot(x) + unit_d[q] <= 1e-6;
                if (inside)
                    corners.push_back(x);
            }
    return corners;
}

bool Near(const std::vector<Eigen::Vector3d> &set, const Eigen::Vector3d &p, double tolerance) {
    for (const Eigen::Vector3d &q : set)
        if ((q - p).norm() <= tolerance)
            return true;
    return false;
}

// Flattens the polygons in face order. A corner shared by three faces comes out three times, and
// the order is kept so that two results can be compared index by index.
std::vector<Eigen::Vector3d> Points(const std::vector<std::vector<Coord3f>> &faces) {
    std::vector<Eigen::Vector3d> out;
    for (const auto &face : faces)
        for (const Coord3f &v : face)
            out.emplace_back(v.x, v.y, v.z);
    return out;
}

// A random bounded set: a randomly turned tetrahedron of planes, then random extra planes.
std::vector<ModelPlane> RandomConvexSet(std::mt19937 &rng, unsigned count) {
    std::uniform_real_distribution<double> dist(20, 100), any(-1, 1);
    Eigen::Quaterniond turn(any(rng), any(rng), any(rng), any(rng));
    turn.normalize();
    // These four normals sum to zero and span space, so the first four planes already close a
    // bounded volume. With a count below 4 the set would be open.
    const Eigen::Vector3d tetra[4] = {{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}};
    std::vector<ModelPlane> planes;
    for (unsigned i = 0; i < count; ++i) {
        Eigen::Vector3d n = i < 4 ? turn * tetra[i] : Eigen::Vector3d(any(rng), any(rng), any(rng));
        n.normalize();
        // The offset lies between -100 and -20, so the origin is at least 20 units inside each
        // plane. Extra planes can therefore cut the tetrahedron but cannot empty it.
        planes.push_back({(float)n.x(), (float)n.y(), (float)n.z(), (float)-dist(rng)});
    }
    return planes;
}

}  // namespace

TEST(MdlVolumeTest, VolumesMatchTheCornersWhereThreePlanesMeet) {
    std::mt19937 rng(74);
    std::uniform_real_distribution<float> scale(0.1f, 10.0f);
    for (int set = 0; set < 60; ++set) {
        // Counts run from 4 to 32, and 60 rounds reach each of them at least twice: rounds 0, 29
        // and 58 use 4 planes.
        const unsigned count = 4 + (unsigned)set % 29;
        std::vector<ModelPlane> planes = RandomConvexSet(rng, count);
        // Starts at a wrong value, so that a count of 0 shows the call wrote it.
        unsigned skipped = 99;
        std::vector<std::vector<Coord3f>> faces = MdlConvexVolume(planes, &skipped);
        ASSERT_EQ(skipped, 0u);
        // There is one polygon per usable plane, and a plane that bounds nothing still has its
        // empty one.
        ASSERT_EQ(faces.size(), count);
        std::vector<Eigen::Vector3d> reference = ReferenceCorners(planes), got = Points(faces);
        ASSERT_GE(reference.size(), 4u);
        // Both directions are needed: first no point may appear that the planes do not produce,
        // then no corner may be lost. The first loop alone would pass for an empty result.
        for (const Eigen::Vector3d &p : got)
            ASSERT_TRUE(Near(reference, p, 1e-3)) << set << ": " << p.transpose();
        for (const Eigen::Vector3d &p : reference)
            ASSERT_TRUE(Near(got, p, 1e-3)) << set << ": " << p.transpose();
        // Stored planes need not have unit normals: scaled ones give the same volume.
        std::vector<ModelPlane> scaled = planes;
        for (ModelPlane &p : scaled) {
            // The factor is positive, so multiplying all four numbers keeps the half-space; a
            // negative one would turn it round.
            const float s = scale(rng);
            p = {p.a * s, p.b * s, p.c * s, p.d * s};
        }
        std::vector<Eigen::Vector3d> again = Points(MdlConvexVolume(scaled, nullptr));
        ASSERT_EQ(again.size(), got.size()) << set;
        // Comparing by index relies on faces and corners coming out in the same order for the
        // scaled planes.
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_LT((again[i] - got[i]).norm(), 1e-3) << set;
    }
}

TEST(MdlVolumeTest, UnusablePlanesAreSkippedAndRedundantOnesBoundNothing) {
    // A cube of side 20 about the origin, one face given twice (further out) and once scaled.
    std::vector<ModelPlane> planes = {{1, 0, 0, -10}, {-1, 0, 0, -10}, {0, 3, 0, -30},
                                      {0, -1, 0, -10}, {0, 0, 1, -10}, {0, 0, -1, -10},
                                      {1, 0, 0, -15}, {0, 0, 0, 5},     {NAN, 0, 1, 0},
                                      {0, 1, 0, INFINITY}};
    unsigned skipped = 0;
    std::vector<std::vector<Coord3f>> faces = MdlConvexVolume(planes, &skipped);
    // The zero normal, the NaN component and the infinite offset are skipped. The seven others
    // keep their input order, so faces[6] belongs to the plane at x = 15.
    EXPECT_EQ(skipped, 3u);
    ASSERT_EQ(faces.size(), 7u);
    // {0, 3, 0, -30} means y <= 10 once divided by its length, so it gives an ordinary face. Signs
    // are dropped because the cube's corners lie at plus or minus 10.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(faces[i].size(), 4u) << i;
        for (const Coord3f &v : faces[i]) {
            EXPECT_NEAR(std::fabs(v.x), 10, 1e-3);
            EXPECT_NEAR(std::fabs(v.y), 10, 1e-3);
            EXPECT_NEAR(std::fabs(v.z), 10, 1e-3);
        }
    }
    // The parallel plane facing the same way lies wholly in front of the cube's face.
    EXPECT_TRUE(faces[6].empty());
    // Only the first 64 planes of a layer count.
    std::vector<ModelPlane> many(70, ModelPlane{1, 0, 0, -10});
    // 70 planes leave 6 over the limit. The count is replaced, not added to the 3 of the call
    // before.
    MdlConvexVolume(many, &skipped);
    EXPECT_EQ(skipped, 6u);
}

TEST(MdlVolumeTest, ClippingKeepsTheFrontSide) {
    const std::vector<Coord3f> square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    // Clipping keeps n.p + d >= 0, the opposite side from the volumes above. {1, 0, 0, -0.5} keeps
    // x >= 0.5 and puts two new corners on the cut. {-1, -1, 0, 1} keeps x + y <= 1: (1, 1) gives
    // -1 and goes, while (1, 0) and (0, 1) give 0 and stay without being doubled.
    struct {
        ModelPlane plane;
        std::vector<Coord3f> expected;
    } cases[] = {
        {{1, 0, 0, 1}, square},                                       // wholly in front
        {{1, 0, 0, -2}, {}},                                          // wholly behind
        {{1, 0, 0, 0}, square},                                       // an edge on it, the rest in front
        {{1, 0, 0, -1}, {}},                                          // an edge on it, the rest behind
        {{0, 0, 1, 0}, square},                                       // lying in it
        {{1, 0, 0, -0.5f}, {{0.5f, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0.5f, 1, 0}}},
        {{-1, -1, 0, 1}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}},          // through two corners
    };
    for (auto &c : cases) {
        std::vector<Coord3f> poly = square;
        MdlClipPolygon(&poly, c.plane);
        // The size together with the search below pins down the corners but leaves the starting
        // corner and the winding open.
        ASSERT_EQ(poly.size(), c.expected.size()) << c.plane.a << " " << c.plane.d;
        for (const Coord3f &e : c.expected) {
            bool found = false;
            for (const Coord3f &v : poly)
                found |= std::fabs(v.x - e.x) + std::fabs(v.y - e.y) + std::fabs(v.z - e.z) < 1e-6;
            EXPECT_TRUE(found) << c.plane.a << " " << c.plane.d << ": " << e.x << " " << e.y;
        }
    }
}

namespace {

// Flag 2 ends a chain, flag 1 marks a single point, and width 0 is the wide kind, 1 the narrow
// one. The remaining fields stay 0.
ModelPathRecord Path(u8 flags, u8 width, Coord3f at) {
    return {0, flags, width, 0, at};
}

// Two wide chains, a narrow one, a single point, and a last chain without its end bit.
const std::vector<ModelPathRecord> kPaths = {
    Path(0, 0, {0, 0, 0}),   Path(0, 0, {100, 0, 0}), Path(2, 0, {100, 100, 0}),
    Path(1, 0, {50, 50, 0}), Path(0, 1, {0, 0, 10}),  Path(2, 1, {0, 100, 10}),
    Path(0, 0, {-50, 0, 0}), Path(0, 0, {-50, -80, 0}),
};

// Writes small model files into a temporary folder, creates instances from them and looks into the
// effect model that ModelSetEffect hangs on the instance.
class MdlDebugTest : public GrGeometryTest {
protected:
    // The cached model data and the sound state outlive a test body, so they are cleared here,
    // before the base fixture is taken down.
    void TearDown() override {
        ModelFileCacheDestroy();
        SndResetForTest();
        GrGeometryTest::TearDown();
    }
    // The extra chunks come first in the file, then a triangle and a skeleton, so a test names
    // only what it adds. A failed load is reported but the handle is still returned, and the
    // caller closes it.
    HModel Create(const char *name, std::vector<std::pair<u32, CBytes>> extra, CBytes skel = OneBoneSkeleton()) {
        extra.push_back({MDL_CHUNK_GEOMETRY, TriangleGeometry()});
        extra.push_back({MDL_CHUNK_SKELETON, skel});
        TestWriteFile(m_dir.File(name), Riff(extra));
        std::u16string path = TestU16(m_dir.File(name));
        const Coord3f at{0, 0, 0};
        HModel model = ModelCreate(path.c_str(), &at, 0, nullptr);
        EXPECT_TRUE(ModelIsLoaded(model));
        return model;
    }
    // Returns null when the instance has no effect model, which is how the tests recognise a kind
    // that drew nothing.
    static CIGrModel *Effect(HModel model) {
        HGrModel effect = IModelFromHandle(model)->m_grEffectModel;
        return effect ? GrModelFromHandle(effect) : nullptr;
    }
    // Gives one index count per submodel, in drawing order, and an empty list without an effect
    // model.
    static std::vector<u32> IndexCounts(HModel model) {
        std::vector<u32> counts;
        CIGrModel *m = Effect(model);
        for (unsigned i = 0; m && i < m->m_submodel.Count(); ++i)
            counts.push_back(GrGeosetGetIndexCount(m->m_submodel[i].geoset));
        return counts;
    }
    CTestDir m_dir;
};

}  // namespace

TEST_F(MdlDebugTest, PathShapesSkipChainEndsAndEndAtTheLastRecord) {
    // A chain of three points has two segments and the unfinished last chain of two points has
    // one, which makes 3 wide ones. The narrow chain adds 1, and the single point joins nothing.
    MdlPathCounts c = MdlCountPathShapes(kPaths);
    EXPECT_EQ(c.wideWalls, 3u);
    EXPECT_EQ(c.narrowWalls, 1u);
    EXPECT_EQ(c.wideStrips, 3u);
    EXPECT_EQ(c.narrowStrips, 1u);
    EXPECT_EQ(c.points, 1u);

    HModel model = Create("paths.mdl", {{MDL_CHUNK_PATHS, PathChunk(kPaths)}});
    // Walls: wide and narrow quads of six indices.
    ModelSetEffect(model, 2);
    // Three wide segments at six indices are 18, and the narrow one is 6. Each width has its own
    // submodel.
    EXPECT_EQ(IndexCounts(model), (std::vector<u32>{18, 6}));
    EXPECT_TRUE(IModelFromHandle(model)->m_flags & MODEL_FLAG_DIRTY);
    // The top four bits tell an effect model from the instance's own model; the lower bits are
    // left out of the comparison.
    EXPECT_EQ(IGrModelGetDebugId(Effect(model)) & 0xF0000000, 0xD0000000);
    // Flat strips wide, narrow, then the point squares.
    ModelSetEffect(model, 4);
    EXPECT_EQ(IndexCounts(model), (std::vector<u32>{18, 6, 6}));
    ModelSetEffect(model, 0);
    EXPECT_EQ(Effect(model), nullptr);
    // Kind 0 has just removed the model, so this shows that a number past the known kinds builds
    // nothing.
    ModelSetEffect(model, 11);
    EXPECT_EQ(Effect(model), nullptr);
    HandleClose(model);
}

TEST_F(MdlDebugTest, CollisionVolumesPerLayerWithTheirColours) {
    // The first plane is scaled by 2 and still means x <= 10, so the cube stays closed with sides
    // of 20.
    const std::vector<ModelPlane> cube = {{2, 0, 0, -20}, {-1, 0, 0, -10}, {0, 1, 0, -10},
                                          {0, -1, 0, -10}, {0, 0, 1, -10}, {0, 0, -1, -10}};
    std::vector<ModelPlane> withBad = cube;
    withBad.push_back({0, 0, 0, 1});
    // Kinds 0 and 3 are flags 12 and 4.
    HModel model = Create("planes.mdl", {{MDL_CHUNK_COLLISION_PLANES, PlaneChunk({{0, cube}, {3, withBad}})}});
    CTestLog log;
    ModelSetEffect(model, 1);
    // Six faces of four corners make two triangles each: 6 * 2 * 3 = 36 indices. The second layer
    // has the same count because its zero plane is left out.
    EXPECT_EQ(IndexCounts(model), (std::vector<u32>{36, 36}));
    CIGrModel *m = Effect(model);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->m_submodel[0].color, 0x60CF6060u);
    EXPECT_EQ(m->m_submodel[1].color, 0x60FFFF00u);
    std::vector<std::string> lines = log.Take();
    ASSERT_EQ(lines.size(), 1u);
    // The message names the layer by its position, 1, and not by its kind, 3.
    EXPECT_NE(lines[0].find("collision layer 1: 1 planes unusable"), std::string::npos) << lines[0];
    // Kind 3 adds the volumes after the walls; the shapes are read once per geometry.
    ModelSetEffect(model, 3);
    // This model has no paths, so the volumes are the only submodels, and no second message shows
    // that the planes were not read again.
    EXPECT_EQ(IndexCounts(model), (std::vector<u32>{36, 36}));
    EXPECT_TRUE(log.Take().empty());
    HandleClose(model);

    // Without planes kind 1 draws nothing.
    HModel none = Create("none.mdl", {});
    ModelSetEffect(none, 1);
    EXPECT_EQ(Effect(none), nullptr);
    HandleClose(none);
}

TEST_F(MdlDebugTest, SoundSourcesCylindersAndLights) {
    CBytes skel = OneBoneSkeleton();
    // The word at offset 64 is set to 2 for the two sound records appended below. Each record ends
    // with a distance and three 16-bit coordinates; -500 is written as its two's complement and
    // read back signed.
    skel.Put(64, 2);
    skel.U32(0).U32(0x10000);
    skel.U32(10).U32(0).F32(100.f).U16(1).U16(2).U16(3);
    skel.U32(0).U32(0).F32(0.f).U16(400).U16((u16)-500).U16(6);
    HModel model = Create("sounds.mdl", {{MDL_CHUNK_SOUND_NAMES, NameList({u"step.wav"})}}, skel);
    ModelSetEffect(model, 10);
    CIGrModel *m = Effect(model);
    ASSERT_NE(m, nullptr);
    // Each of the two sources yields two submodels, and the ring is the second of its pair, hence
    // indices 1 and 3.
    ASSERT_EQ(m->m_submodel.Count(), 4u);
    // The rings' radii: the distance, and 1080 for a distance of 0.
    const struct {
        unsigned submodel;
        float cx, cy, radius;
    } rings[] = {{1, 1, 2, 100}, {3, 400, -500, 1080}};
    for (auto &r : rings) {
        u32 count = 0, fvf = 0;
        const void *verts = nullptr;
        GrGeosetGetVertexInfo(GrGeosetGetId(m->m_submodel[r.submodel].geoset), &count, &verts, &fvf);
        ASSERT_GT(count, 0u);
        const unsigned stride = GrFvfGetVertexSize(fvf);
        float largest = 0;
        for (u32 i = 0; i < count; ++i) {
            const float *p = reinterpret_cast<const float *>(static_cast<const u8 *>(verts) + i * stride);
            // The position stands first in the vertex. The greatest horizontal distance from the
            // source is taken as the radius, so vertices further in do not matter.
            largest = std::max(largest, std::hypot(p[0] - r.cx, p[1] - r.cy));
        }
        EXPECT_NEAR(largest, r.radius, 1e-2) << r.submodel;
    }
    // Bounding cylinder 0 of the skeleton (radius 100, top 50, bottom 0) as one ring.
    ModelSetEffect(model, 7);
    ASSERT_NE(Effect(model), nullptr);
    EXPECT_EQ(Effect(model)->m_submodel.Count(), 1u);
    // No lights: kind 9 builds nothing.
    ModelSetEffect(model, 9);
    EXPECT_EQ(Effect(model), nullptr);
    HandleClose(model);

    // One light: a tall ring of radius 100 around the origin.
    CBytes lit = TriangleGeometry();
    // The byte at offset 48 is the light count. The record itself has to follow the header
    // directly, which is why it is inserted there and not appended.
    lit.Put(48, 1, 1);
    CBytes light;
    light.U8(2).U8(255).U8(255).U8(255).F32(1.0f).F32(0).F32(0).Zero(12);
    lit.b.insert(MDL_GEOMETRY_HEADER_BYTES, light.b);
    TestWriteFile(m_dir.File("lit.mdl"), Riff({{MDL_CHUNK_GEOMETRY, lit}, {MDL_CHUNK_SKELETON, OneBoneSkeleton()}}));
    const Coord3f at{0, 0, 0};
    HModel lamp = ModelCreate(TestU16(m_dir.File("lit.mdl")).c_str(), &at, 0, nullptr);
    ASSERT_TRUE(ModelIsLoaded(lamp));
    ModelSetEffect(lamp, 9);
    ASSERT_NE(Effect(lamp), nullptr);
    ASSERT_EQ(Effect(lamp)->m_submodel.Count(), 1u);
    u32 count = 0, fvf = 0;
    const void *verts = nullptr;
    GrGeosetGetVertexInfo(GrGeosetGetId(Effect(lamp)->m_submodel[0].geoset), &count, &verts, &fvf);
    ASSERT_GT(count, 0u);
    // Low and high start at 0, which is good enough because the ring reaches to both sides of it.
    float largest = 0, low = 0, high = 0;
    for (u32 i = 0; i < count; ++i) {
        const float *p =
            reinterpret_cast<const float *>(static_cast<const u8 *>(verts) + i * GrFvfGetVertexSize(fvf));
        largest = std::max(largest, std::hypot(p[0], p[1]));
        low = std::min(low, p[2]);
        high = std::max(high, p[2]);
    }
    EXPECT_NEAR(largest, 100, 1e-2);
    EXPECT_EQ(low, -5000);
    EXPECT_EQ(high, 5000);
    EXPECT_EQ(IGrModelGetDebugId(Effect(lamp)) & 0xF0000000, 0xD0000000);
    HandleClose(lamp);
}

TEST_F(MdlDebugTest, ARebuildThatEndsAsAPlaceholderDropsTheEffectModel) {
    TestWriteFile(m_dir.File("skel.mdl"), Riff({{MDL_CHUNK_SKELETON, OneBoneSkeleton()}}));
    TestWriteFile(m_dir.File("tri.mdl"), Riff({{MDL_CHUNK_GEOMETRY, TriangleGeometry()}}));
    TestWriteFile(m_dir.File("none.mdl"), Riff({{MDL_CHUNK_TEXTURE_NAMES, NameList({u"x"})}}));
    const std::u16string skel = TestU16(m_dir.File("skel.mdl")), tri = TestU16(m_dir.File("tri.mdl")),
                         none = TestU16(m_dir.File("none.mdl"));
    const char16_t *good[] = {tri.c_str()}, *empty[] = {none.c_str()};
    const Coord3f at{0, 0, 0};
    HModel model = ModelCreateSkeletal(skel.c_str(), &at, 0, nullptr);
    // The instance object stays the same through the rebuilds below; only the data and models it
    // holds change.
    CModel *m = IModelFromHandle(model);
    ModelSetGeometry(model, 1, good, nullptr);
    ModelSetEffect(model, MODEL_EFFECT_NORMALS);
    ASSERT_NE(Effect(model), nullptr);
    // This file has texture names but no geometry, so the rebuild ends with the placeholder. The
    // old lines would no longer fit it, and the model and the bone option must go together.
    ModelSetGeometry(model, 1, empty, nullptr);
    EXPECT_FALSE(ModelIsLoaded(model));
    EXPECT_EQ(Effect(model), nullptr);
    EXPECT_FALSE(m->m_flags & MODEL_FLAG_EFFECT_BONES);
    // The kind stays: a good build brings the lines back.
    ModelSetGeometry(model, 1, good, nullptr);
    EXPECT_NE(Effect(model), nullptr);
    EXPECT_TRUE(m->m_flags & MODEL_FLAG_EFFECT_BONES);
    HandleClose(model);
}

TEST_F(MdlDebugTest, NormalLinesAndSkinningColoursFollowTheGeosets) {
    HModel model = Create("tri.mdl", {});
    CModel *m = IModelFromHandle(model);
    // A format without normals: each vertex gets a line 4 units up, as degenerate triangles.
    ModelSetEffect(model, 5);
    ASSERT_NE(Effect(model), nullptr);
    EXPECT_TRUE(m->m_flags & MODEL_FLAG_EFFECT_BONES);
    CIGrGeoset *lines = Effect(model)->m_submodel[0].geoset;
    // Three vertices give three lines of two ends each, so 6 vertices, and three indices per line.
    EXPECT_EQ(GrGeosetGetIndexCount(lines), 9u);
    u32 count = 0, fvf = 0;
    const void *verts = nullptr;
    GrGeosetGetVertexInfo(GrGeosetGetId(lines), &count, &verts, &fvf);
    ASSERT_EQ(count, 6u);
    const float *v = static_cast<const float *>(verts);
    // Counted in floats, so that vertex 1, the far end of the first line, begins at v[stride].
    const unsigned stride = GrFvfGetVertexSize(fvf) / 4;
    EXPECT_EQ(v[stride * 1 + 0], v[0]);
    // Up is towards negative z, so the upper end is 4 less.
    EXPECT_EQ(v[stride * 1 + 2], v[2] - 4.0f);
    // Skinning colours: one group of one transform is white.
    ModelSetEffect(model, 6);
    CIGrGeoset *skin = Effect(model)->m_submodel[0].geoset;
    EXPECT_EQ(GrGeosetGetIndexCount(skin), 3u);
    GrGeosetGetVertexInfo(GrGeosetGetId(skin), &count, &verts, &fvf);
    EXPECT_EQ(fvf, GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_DIFFUSE);
    // The position takes three words and the group one, which puts the colour at word 4.
    EXPECT_EQ(static_cast<const u32 *>(verts)[4], 0xFFFFFFFFu);
    // Closing the effect clears the bone option.
    ModelSetEffect(model, 0);
    EXPECT_FALSE(m->m_flags & MODEL_FLAG_EFFECT_BONES);
    HandleClose(model);
}
