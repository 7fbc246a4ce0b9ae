// Model instances placed, linked, queried and updated.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "Base/Rtl/Time.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Model/MdlInst.h"
#include "Engine/Model/MdlInt.h"
#include "Engine/Model/MdlObj.h"
#include "Tests/Engine/Gr/GrGeosetFixture.h"
#include "Tests/Engine/Model/MdlTestFile.h"
#include "Tests/TestSupport.h"

namespace {

using namespace mdltest;

// Create writes the two points in this order, so kHand is action point 0 and kHead is action point
// 1 wherever a test passes an index to Links.
constexpr u32 kHand = 0x1111, kHead = 0x2222;

// Tests write small model files into the fixture's own directory, build instances from them
// through the public calls, then look behind the handle with IModelFromHandle. Model data and the
// sound log live outside the instances, so they are cleared between tests; a test still has to
// close the handles it creates.
class MdlInstTest : public GrGeometryTest {
protected:
    void TearDown() override {
        // The model cache and the sound state are program-wide, so anything left there would show
        // up in the next test's counts and logs. The base fixture's teardown runs last.
        ModelFileCacheDestroy();
        SndResetForTest();
        GrGeometryTest::TearDown();
    }
    // Gives back the path in UTF-16, the form the model calls take. Several tests write one name
    // again for each case and drop the model cache in between, so that the new bytes are the ones
    // loaded.
    std::u16string Write(const char *name, const std::string &bytes) {
        TestWriteFile(m_dir.File(name), bytes);
        return TestU16(m_dir.File(name));
    }
    // A shown instance of a triangle with the given cloths (see ClothModel below).
    HModel CreateClothModel(const std::string &cloths);
    // A triangle on a skeleton with action points of keys kHand and kHead.
    HModel Create(const char *name = "body.mdl", u32 flags = 0) {
        // Geometry and skeleton share one file, so the instance loads complete. The caller owns
        // the returned handle and must close it. The flags default to 0, so such an instance is
        // not created as shown, unlike the cloth models.
        std::u16string path = Write(name, Riff({{MDL_CHUNK_GEOMETRY, TriangleGeometry()},
                                                {MDL_CHUNK_SKELETON, WithActionPoints(OneBoneSkeleton(), {kHand, kHead})}}));
        return ModelCreate(path.c_str(), &m_at, flags, nullptr);
    }
    // Looks for the text anywhere within a line, so a test can name just the telling part of a
    // message.
    static bool Logged(const std::vector<std::string> &lines, const std::string &text) {
        for (const auto &l : lines)
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    }
    // The model clock runs on across the program's tests: brought to phase within span ticks.
    static void ModelClockToPhase(i64 phase, i64 span) {
        // The remainder of a negative number is negative in C++, hence the added span and the
        // second remainder. With phase 1000, span 100000 and the clock at 250000, -249000 leaves
        // -49000, which becomes 51000; the clock then stands at 301000, which is phase 1000. The
        // result is never below 0, so the clock is not asked to run back.
        const i64 ticks = ((phase - ModelGetClock()) % span + span) % span;
        // The clock counts 100000 ticks to the second, so the 51000 ticks of that example are
        // passed as 0.51 seconds.
        ModelFrameUpdate(float(ticks) / 100000);
    }
    // Null until something has first been linked at the point; after that the same list stays,
    // even when empty. It belongs to the model, so the pointer must not be used once the model is
    // gone.
    static std::vector<CModel *> *Links(HModel model, unsigned point) {
        return IModelFromHandle(model)->m_actionPoints[point].links;
    }
    CTestDir m_dir;
    Coord3f m_at{100, 200, 0};
};

// The placement as an independent affine map: the model's x and z axes mirrored, then the rows
// right x forward, forward and up, then scale and translation.
Eigen::Affine3d ReferencePlacement(const Eigen::Vector3d &p, const Eigen::Vector3d &f,
                                   const Eigen::Vector3d &u, double s) {
    // With forward (1, 0, 0) and up (0, 0, -1) the first row is (0, 1, 0), and after the mirroring
    // a model point (x, y, z) lands at (y, -x, z). With forward (0, 1, 0) and the same up the two
    // mirrorings cancel and the result is the identity, the orientation of an instance that was
    // never turned.
    Eigen::Matrix3d rows;
    rows.row(0) = f.cross(u);
    rows.row(1) = f;
    rows.row(2) = u;
    Eigen::Affine3d a = Eigen::Affine3d::Identity();
    // The diagonal is applied on the right, so it flips the model's own axes before the rows turn
    // them. On the left it would mirror world axes instead.
    a.linear() = rows * Eigen::Vector3d(-1, 1, -1).asDiagonal() * s;
    a.translation() = p;
    return a;
}

}  // namespace

// Compares ModelMakeTransform with ReferencePlacement over random placements, then checks the
// transform of an instance that has a position but no orientation.
TEST_F(MdlInstTest, PlacementMatchesAnIndependentAffineMap) {
    // A fixed seed repeats the same sequence of placements on each run, so a failure at index i
    // can be reproduced.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> any(-1, 1), scale(0.05, 50), far(-5000, 5000);
    for (int i = 0; i < 200; ++i) {
        Eigen::Vector3d f = Eigen::Vector3d(any(rng), any(rng), any(rng)).normalized();
        // The cross product with a random vector gives an up at right angles to forward, and
        // normalizing makes it unit length, so the rows of the reference form a pure turn.
        Eigen::Vector3d u = f.cross(Eigen::Vector3d(any(rng), any(rng), any(rng))).normalized();
        Eigen::Vector3d p(far(rng), far(rng), far(rng));
        double s = scale(rng);
        // The inputs are narrowed to float here while the reference keeps the doubles, so the two
        // sides can agree only to within a tolerance.
        Coord3f cp{(float)p.x(), (float)p.y(), (float)p.z()}, cf{(float)f.x(), (float)f.y(), (float)f.z()},
            cu{(float)u.x(), (float)u.y(), (float)u.z()};
        float rows[3][4];
        ModelMakeTransform(&cp, &cf, &cu, (float)s, rows[0], rows[1], rows[2]);
        Eigen::Matrix<double, 3, 4> expected = ReferencePlacement(p, f, u, s).matrix().topRows(3);
        // The tolerance is absolute for entries up to 1 and relative above: an entry of 0.3 may be
        // off by 0.0001, a translation of 5000 by 0.5.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                ASSERT_NEAR(rows[r][c], expected(r, c), 1e-4 * std::max(1.0, std::fabs(expected(r, c))))
                    << i << " " << r << " " << c;
    }
    // Never set, the orientation is the identity.
    HModel model = Create();
    CModel *m = IModelFromHandle(model);
    float rows[3][4];
    IModelGetTransform(m, rows);
    // The last column is the position m_at that Create passes.
    const float identity[3][4] = {{1, 0, 0, 100}, {0, 1, 0, 200}, {0, 0, 1, 0}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(rows[r][c] + 0.0f, identity[r][c]) << r << " " << c;
    EXPECT_EQ(ModelGetScale(model), 1.0f);
    HandleClose(model);
}

// The check works on squared lengths and has some slack. ModelSetPosition refuses a bad
// orientation but still moves the instance, while ModelSetPositionForward reports the vector and
// stores it all the same.
TEST_F(MdlInstTest, OrientationVectorsMustBeUnitLength) {
    HModel model = Create();
    CModel *m = IModelFromHandle(model);
    // The squared lengths are what count: longForward gives 4, which is refused, and nearlyUnit
    // gives about 1.008, which passes.
    const Coord3f at{1, 2, 3}, longForward{0, 2, 0}, nearlyUnit{0, 1.004f, 0}, side{1, 0, 0},
        up{0, 0, -1};
    CTestLog log;
    ModelSetPosition(model, &at, &longForward, &up);
    auto lines = log.Take();
    ASSERT_EQ(lines.size(), 1u);
    // The logged mag is the squared length, so a forward of length 2 reads 4.
    EXPECT_TRUE(Logged(lines, "Invalid forward(0.000000,2.000000,0.000000) mag 4.000000 or "
                              "up(0.000000,0.000000,-1.000000) mag 1.000000"));
    // Forward still has its default of (0, 1, 0), while the position below has already changed to
    // the new one.
    EXPECT_EQ(m->m_forward.y, 1.0f);
    EXPECT_EQ(m->m_position.z, 3.0f);

    ModelSetPosition(model, &at, &nearlyUnit, &up);
    EXPECT_TRUE(log.Take().empty());
    // An accepted vector is stored as given and not normalized, so the small error remains in it.
    EXPECT_EQ(m->m_forward.y, 1.004f);

    // Forward alone is only reported; a translation drops the orientation.
    ModelSetPositionForward(model, &at, &longForward);
    EXPECT_EQ(log.Take().size(), 1u);
    // Unlike the call with both vectors, this one leaves the overlong forward in place.
    EXPECT_EQ(m->m_forward.y, 2.0f);
    // A valid pair sets the oriented flag first, so that the translation below has something to
    // drop.
    ModelSetPosition(model, &at, &side, &up);
    EXPECT_TRUE(m->m_flags & MODEL_FLAG_ORIENTED);
    ModelSetTranslation(model, &at);
    EXPECT_FALSE(m->m_flags & MODEL_FLAG_ORIENTED);
    // Dropping the orientation also puts the forward vector back to its default, so the side
    // vector (1, 0, 0) is gone.
    EXPECT_EQ(m->m_forward.y, 1.0f);
    HandleClose(model);
}

// Opacity is kept modulo 256 and passed on at once to links, except to those made with
// MODEL_LINK_OWN_OPACITY. Setting the value an instance already has does not mark it dirty.
TEST_F(MdlInstTest, OpacityKeepsTheLowByteAndFlowsToLinksThatFollowIt) {
    HModel parent = Create("parent.mdl");
    HModel follows = Create("follows.mdl"), own = Create("own.mdl");
    ModelLink(parent, kHand, follows, 0);
    ModelLink(parent, kHand, own, MODEL_LINK_OWN_OPACITY);
    CModel *p = IModelFromHandle(parent);
    ModelSetOpacity(parent, 300);
    // 300 is 0x12C, whose low byte is 0x2C, or 44.
    EXPECT_EQ(p->m_opacity, 44u);
    EXPECT_EQ(IModelFromHandle(follows)->m_opacity, 44u);
    EXPECT_EQ(IModelFromHandle(own)->m_opacity, 255u);
    // The dirty flag is cleared by hand here, since the change to 44 may have set it; only then
    // can the next check tell whether the repeated value sets it again.
    p->m_flags &= ~MODEL_FLAG_DIRTY;
    ModelSetOpacity(parent, 44);
    EXPECT_FALSE(p->m_flags & MODEL_FLAG_DIRTY);
    // A placeholder ignores it.
    HModel ring = ModelCreateFromFile(TestU16(m_dir.File("missing.mdl")).c_str(), &m_at);
    // The file does not exist, so the instance is a placeholder and keeps its initial opacity of
    // 255.
    ModelSetOpacity(ring, 10);
    EXPECT_EQ(IModelFromHandle(ring)->m_opacity, 255u);
    for (HModel h : {parent, follows, own, ring})
        HandleClose(h);
}

// A link takes a reference on the linked instance and an unlink gives it back. Follows one link
// through refusal, linking, unlinking and the closing of its handle.
TEST_F(MdlInstTest, LinksHoldTheirInstancesUntilUnlinked) {
    HModel parent = Create("parent.mdl");
    HModel link = Create("sword.mdl"), other = Create("shield.mdl");
    CModel *l = IModelFromHandle(link);
    CTestLog log;

    // An unknown key is refused before anything changes: no flag is set on the instance and no
    // list is made at the points.
    ModelLink(parent, 0x9999, link, 0);  // no such key
    EXPECT_FALSE(l->m_flags & MODEL_FLAG_LINKED);
    EXPECT_EQ(Links(parent, 0), nullptr);

    ModelLink(parent, kHand, link, MODEL_LINK_ALWAYS);
    // An instance can hang at one point at a time, so this second link is refused with a message.
    // The point kHead keeps its null list and the parent's count stays 1.
    ModelLink(parent, kHead, link, 0);  // already linked
    EXPECT_TRUE(Logged(log.Take(), "Trying to link model that is already linked"));
    ASSERT_NE(Links(parent, 0), nullptr);
    EXPECT_EQ(Links(parent, 0)->size(), 1u);
    EXPECT_EQ(Links(parent, 1), nullptr);
    EXPECT_EQ(IModelFromHandle(parent)->m_linkCount, 1u);
    EXPECT_TRUE(l->m_flags & (MODEL_FLAG_LINK_ALWAYS | MODEL_FLAG_LINK_OPACITY | MODEL_FLAG_LINK_SEQUENCES));

    // Unlinking leaves the list for the next link; the flags of the link go, but ALWAYS stays.
    ModelUnlink(parent, kHand, link);
    EXPECT_EQ(l->m_flags & (MODEL_FLAG_LINKED | MODEL_FLAG_LINK_OPACITY), 0u);
    EXPECT_TRUE(l->m_flags & MODEL_FLAG_LINK_ALWAYS);
    // The pointer is kept to show that the next link fills this same list and does not allocate
    // another.
    std::vector<CModel *> *list = Links(parent, 0);
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->empty());
    ModelLink(parent, kHand, other, 0);
    EXPECT_EQ(Links(parent, 0), list);

    // The link outlives its creator's handle for as long as the parent holds it.
    ModelLink(parent, kHand, link, 0);
    HandleClose(link);
    // The one reference left is the parent's, which is also why l may still be read after its
    // handle was closed.
    EXPECT_EQ(l->GetRefCount(), 1);
    EXPECT_TRUE(l->m_flags & MODEL_FLAG_LINKED);
    HandleClose(other);
    // With both link handles closed, the parent holds the last references, so closing it lets go
    // of the links too.
    HandleClose(parent);  // frees all three
    // Zero means that no geometry or skeleton was left behind as unused data once its last
    // instance went.
    EXPECT_EQ(MdlDataUnusedCount(), 0u);
}

// A placeholder cannot be linked as transient. The refusal is logged and leaves both the
// instance's flags and the parent's link count as they were.
TEST_F(MdlInstTest, ATransientLinkMustBeLoaded) {
    HModel parent = Create("parent.mdl");
    HModel ring = ModelCreateFromFile(TestU16(m_dir.File("missing.mdl")).c_str(), &m_at);
    CTestLog log;
    ModelLink(parent, kHand, ring, MODEL_LINK_TRANSIENT);
    EXPECT_TRUE(Logged(log.Take(), "invalid model file cannot be linked"));
    EXPECT_FALSE(IModelFromHandle(ring)->m_flags & MODEL_FLAG_LINKED);
    EXPECT_EQ(IModelFromHandle(parent)->m_linkCount, 0u);
    HandleClose(ring);
    HandleClose(parent);
}

// A skeletal body is rebuilt each time its geometry list is set, which replaces its action points.
// Links are carried over by key, through a rebuild that fails as well as through one that
// succeeds.
TEST_F(MdlInstTest, RebuildsKeepLinksAtKeysThatRemain) {
    std::u16string skel = Write("body.mdl", Riff({{MDL_CHUNK_SKELETON, WithActionPoints(OneBoneSkeleton(), {kHand, kHead})}}));
    std::u16string good = Write("arm.mdl", Riff({{MDL_CHUNK_GEOMETRY, TriangleGeometry()}}));
    // This file holds a texture name list but no geometry, so a build from it cannot succeed and
    // the body turns into a placeholder.
    std::u16string empty = Write("none.mdl", Riff({{MDL_CHUNK_TEXTURE_NAMES, NameList({u"x"})}}));
    const char16_t *goodList[] = {good.c_str()}, *emptyList[] = {empty.c_str()};
    HModel body = ModelCreateSkeletal(skel.c_str(), &m_at, 0, nullptr);
    HModel sword = Create("sword.mdl");
    ModelSetGeometry(body, 1, goodList, nullptr);
    // kHead is action point 1, so the checks below look at that index.
    ModelLink(body, kHead, sword, 0);
    // Goes from loaded to failed, back to loaded, and then through a rebuild from an unchanged
    // list. The sword must hang at its point after each step.
    for (const char16_t **files : {emptyList, goodList, goodList}) {
        ModelSetGeometry(body, 1, files, nullptr);
        EXPECT_EQ(ModelIsLoaded(body), files == goodList);
        ASSERT_NE(Links(body, 1), nullptr);
        EXPECT_EQ(Links(body, 1)->size(), 1u);
    }
    // The private copy resolves texture names beside its file, as the file's own geometry does.
    CModel *b = IModelFromHandle(body);
    CModelGeom *shared = nullptr;
    // Loading the list hands the test its own reference to the shared geometry, which is released
    // again further down.
    ModelFileLoadList(1, goodList, &shared);
    ASSERT_NE(shared, nullptr);
    char16_t want[OS_MAX_PATH], got[OS_MAX_PATH];
    ASSERT_TRUE(IMdlResolveGeomName(shared, u"skin.tex", want));
    // The same relative name is resolved through the shared geometry and through the body's own;
    // equal paths show that the copy kept the place of its file.
    ASSERT_TRUE(IMdlResolveGeomName(b->m_geom, u"skin.tex", got));
    EXPECT_EQ(std::u16string(got), std::u16string(want));
    ModelFileRelease(shared);
    // A key the rebuilt skeleton lacks takes its links with it.
    CModel *s = IModelFromHandle(sword);
    // Does by hand what a rebuild does: the old points are moved out, a new list takes their place
    // and IModelCarryLinks matches the two by key.
    std::vector<ModelActionPointPose> old = std::move(b->m_actionPoints);
    b->m_actionPoints = {{{}, {}, 1, kHand, nullptr}};
    // The old point that holds the sword now has key 0x7777, and the new list has just kHand. No
    // new point matches, so the sword is unlinked and its reference count falls back to the one of
    // its handle.
    old[1].key = 0x7777;
    IModelCarryLinks(b, &old);
    EXPECT_FALSE(s->m_flags & MODEL_FLAG_LINKED);
    EXPECT_EQ(b->m_linkCount, 0u);
    EXPECT_EQ(s->GetRefCount(), 1);
    HandleClose(sword);
    HandleClose(body);
    EXPECT_EQ(MdlDataUnusedCount(), 0u);
}

namespace {

// Ray against triangle, two-sided, in double: the distance along dir or nothing.
std::optional<double> MollerTrumbore(const Eigen::Vector3d &o, const Eigen::Vector3d &d,
                                     const Eigen::Vector3d &a, const Eigen::Vector3d &b,
                                     const Eigen::Vector3d &c) {
    // Solves o + dist * d = a + u * e1 + v * e2 by determinants. For the roof's first triangle, o
    // (10, 10, -100) and d (0, 0, 1): det is 5000, u is 0.1, v is 0.2 and the distance 92, which
    // is z -8, the slope's height at x 10.
    Eigen::Vector3d e1 = b - a, e2 = c - a, p = d.cross(e2);
    double det = e1.dot(p);
    // A determinant near 0 means that the ray runs along the plane or the triangle has no area;
    // dividing by it would give useless values. Taking the absolute value accepts both faces.
    if (std::fabs(det) < 1e-12)
        return std::nullopt;
    Eigen::Vector3d t = o - a;
    double u = t.dot(p) / det;
    Eigen::Vector3d q = t.cross(e1);
    double v = d.dot(q) / det;
    // u and v are the weights of corners b and c, and the weight of a is what remains to 1. Points
    // on an edge count as inside.
    if (u < 0 || v < 0 || u + v > 1)
        return std::nullopt;
    // The distance is in lengths of d and may be negative, as a hit behind the origin is not ruled
    // out. Callers start far above the surface.
    return e2.dot(q) / det;
}

// A roof of two slopes over x 0..100, y 0..100, its ridge at x 50 (up is -z).
const std::vector<float> kRoof = {0, 0, 0,    0, 100, 0,   50, 0, -40,
                                  50, 0, -40, 0, 100, 0,   50, 100, -40,
                                  50, 0, -40, 50, 100, -40, 100, 0, 0,
                                  100, 0, 0,  50, 100, -40, 100, 100, 0};

}  // namespace

// The corners are placed with the reference map and tested in double precision, and the height
// query has to agree at points on a grid across the roof, hit or miss.
TEST_F(MdlInstTest, CollisionQueriesAgreeWithAnExactRayTest) {
    std::u16string path = Write("roof.mdl", Riff({{MDL_CHUNK_GEOMETRY, WithCollision(TriangleGeometry(), {kRoof})},
                                                  {MDL_CHUNK_SKELETON, OneBoneSkeleton()}}));
    const Coord3f at{1000, 2000, 30}, forward{1, 0, 0}, up{0, 0, -1};
    HModel model = ModelCreateFromFile(path.c_str(), &at);
    ModelSetPosition(model, &at, &forward, &up);
    ModelSetScale(model, 2.0f);
    // This placement sends a model point (x, y, z) to (1000 + 2y, 2000 - 2x, 30 + 2z). The roof
    // covers world x 1000 to 1200 and y 1800 to 2000, with its ridge along y 1900 at z -50.
    Eigen::Affine3d place = ReferencePlacement({1000, 2000, 30}, {1, 0, 0}, {0, 0, -1}, 2.0);
    std::vector<Eigen::Vector3d> corners;
    for (size_t i = 0; i < kRoof.size(); i += 3)
        corners.push_back(place * Eigen::Vector3d(kRoof[i], kRoof[i + 1], kRoof[i + 2]));
    int hits = 0;
    // The grid reaches 20 units past the roof on each side, so misses are tested as well. Its
    // steps of 17 and 23 never land exactly on the outline, where rounding could decide between
    // hit and miss.
    for (double x = 980; x <= 1220; x += 17)
        for (double y = 1780; y <= 2020; y += 23) {
            // Up is -z, so the ray starts 12000 above the position and runs down.
            Eigen::Vector3d o(x, y, 30 - 12000), d(0, 0, 1);
            std::optional<double> best;
            // Takes the smallest distance over the triangles, which is the highest surface below
            // the start.
            for (size_t t = 0; t < corners.size(); t += 3)
                if (auto dist = MollerTrumbore(o, d, corners[t], corners[t + 1], corners[t + 2]))
                    best = best ? std::min(*best, *dist) : *dist;
            const Coord3f pos{(float)x, (float)y, 30};
            float height = 0;
            BOOL hit = ModelQueryCollisionHeight(model, &pos, 1, 0.0f, &height);
            ASSERT_EQ(hit, best.has_value()) << x << " " << y;
            if (best) {
                ++hits;
                // The query returns a world z and not a distance, so the ray's start is added to
                // the reference distance.
                EXPECT_NEAR(height, o.z() + *best, 0.05) << x << " " << y;
            }
        }
    // Guards against a grid or placement that misses the roof altogether, which would let the loop
    // pass without comparing a height. The grid has 11 by 9 points over the roof, 99 hits.
    EXPECT_GT(hits, 50);
    // Beyond the layers there is nothing.
    const Coord3f mid{1100, 1900, 30};
    float height = 0;
    EXPECT_FALSE(ModelQueryCollisionHeight(model, &mid, 2, 0.0f, &height));

    // The cone from above the ridge meets layer 1 at the ridge (80 above the position, scaled).
    const Coord3f from{1100, 1900, -1000}, to{1100, 1900, 1000};
    float dist = INFINITY;
    // Starts at a layer that does not exist, so a call that failed to write the result would be
    // noticed.
    unsigned layer = 9;
    EXPECT_TRUE(ModelIntersectCollision(model, &from, &to, 0.0f, &dist, &layer));
    EXPECT_EQ(layer, 1u);
    // The distance counts from the segment's start: 950 down from -1000 is z -50.
    EXPECT_NEAR(-1000 + dist, 30 - 80, 0.05);
    const Coord3f away{5000, 5000, -1000}, awayTo{5000, 5000, 1000};
    dist = INFINITY;
    EXPECT_FALSE(ModelIntersectCollision(model, &away, &awayTo, 0.0f, &dist, &layer));
    // A miss writes layer 0 over the 1 left by the hit before it.
    EXPECT_EQ(layer, 0u);
    HandleClose(model);
}

// The caller passes the same geoset, checksum and changed flag to each query, and the checksum
// tells the query whether the triangles below differ from last time. The return value and the
// changed flag agree in the cases here.
TEST_F(MdlInstTest, CollisionGeosetChangesOnlyWithWhatLiesBelow) {
    std::u16string path = Write("roof.mdl", Riff({{MDL_CHUNK_GEOMETRY, WithCollision(TriangleGeometry(), {kRoof})},
                                                  {MDL_CHUNK_SKELETON, OneBoneSkeleton()}}));
    const Coord3f at{1000, 2000, 30};
    HModel model = ModelCreateFromFile(path.c_str(), &at);
    HGrGeoset geoset = nullptr;
    u32 checksum = 0;
    BOOL changed = FALSE;
    // The instance is neither turned nor scaled, so this is model point (20, 50) on the first
    // slope, 16 above the position: -40 * 20 / 50.
    const Coord3f slope{1020, 2050, 0};
    EXPECT_TRUE(ModelQueryCollisionGeoset(model, &slope, 1, 5.0f, &geoset, &checksum, &changed));
    EXPECT_TRUE(changed);
    ASSERT_NE(geoset, nullptr);
    // The corners come back in world space: the slope below, from its ridge to its eave.
    CIGrGeoset *geo = GrGeosetFromHandle(geoset);
    EXPECT_EQ(GrGeosetGetIndexCount(geo) % 3, 0u);
    float dist = INFINITY;
    // The ray is given in world coordinates with no placement applied, so it can meet the slope at
    // z 14 only if the geoset's corners are in world space.
    const Coord3f origin{1020, 2050, -12000}, down{0, 0, 1};
    EXPECT_TRUE(GrGeosetIntersectRayRadius(geoset, &origin, &down, 0.0f, &dist));
    EXPECT_NEAR(-12000 + dist, 30 - 16, 0.05);
    u32 first = checksum;
    EXPECT_NE(first, 0u);
    // The same spot with the checksum from the first call reports no change and leaves that
    // checksum as it was.
    EXPECT_FALSE(ModelQueryCollisionGeoset(model, &slope, 1, 5.0f, &geoset, &checksum, &changed));
    EXPECT_FALSE(changed);
    EXPECT_EQ(checksum, first);
    // A clear spot: changed, no geoset, checksum 0.
    const Coord3f clear{5000, 5000, 0};
    EXPECT_TRUE(ModelQueryCollisionGeoset(model, &clear, 1, 5.0f, &geoset, &checksum, &changed));
    // The handle from the first query is replaced by null, so a caller must look at the geoset
    // after a change and not assume there is one.
    EXPECT_EQ(geoset, nullptr);
    EXPECT_EQ(checksum, 0u);
    HandleClose(model);
}

namespace {

// Builds a chunk's body from 32-bit words, by which the tests below give a version first and then
// a count or values.
CBytes Chunk(std::initializer_list<u32> words) {
    CBytes c;
    for (u32 w : words)
        c.U32(w);
    return c;
}

}  // namespace

// A chunk of another version or too short a length is treated as absent and yields zeros or an
// empty array. A count larger than the chunk is cut to the records that are really there.
TEST_F(MdlInstTest, SummaryReadsOnlyTheVersionsItKnows) {
    CBytes paths = Chunk({2, 2});
    // A record is four bytes followed by three floats. The second byte carries the flags, here 2
    // in the second record, and the floats are the position.
    paths.U8(0).U8(1).U8(0).U8(0).F32(1).F32(2).F32(3).U8(0).U8(2).U8(1).U8(0).F32(4).F32(5).F32(6);
    // The count says five but just one 16-byte record follows the two header words, so the reader
    // must return one.
    CBytes cylinders = Chunk({1, 5});  // counts five, holds one
    cylinders.U32(0).F32(36).F32(72).F32(0);
    // The summary holds its version, then the geometry value, then the skeleton value, so the good
    // case expects 0x40 as geom and 0x80 as skel. The last case has a valid summary, but the
    // second argument to Riff gives the file a wrapper the reader does not accept.
    struct {
        const char *name;
        std::string file;
        u32 skel, geom;
        unsigned paths, cylinders;
    } cases[] = {
        {"good", Riff({{MDL_CHUNK_SUMMARY, Chunk({1, 0x40, 0x80})}, {MDL_CHUNK_PATHS, paths},
                       {MDL_CHUNK_CYLINDERS, cylinders}}), 0x80, 0x40, 2, 1},
        {"version 2 summary", Riff({{MDL_CHUNK_SUMMARY, Chunk({2, 0x40, 0x80})}}), 0, 0, 0, 0},
        {"short summary", Riff({{MDL_CHUNK_SUMMARY, Chunk({1, 0x40})}}), 0, 0, 0, 0},
        {"version 1 paths", Riff({{MDL_CHUNK_PATHS, Chunk({1, 1, 0, 0, 0, 0})}}), 0, 0, 0, 0},
        {"not a model file", Riff({{MDL_CHUNK_SUMMARY, Chunk({1, 0x40, 0x80})}}, 3), 0, 0, 0, 0},
    };
    for (auto &c : cases) {
        std::u16string path = Write("c.col", c.file);
        HFile file = FileOpen(path.c_str(), FILE_OPEN_READ, nullptr);
        ASSERT_NE(file, nullptr);
        // Starting from 1 shows that the reader writes zeros itself when it finds nothing, rather
        // than leaving the caller's values alone.
        u32 skel = 1, geom = 1;
        TArray<ModelPathRecord> p;
        TArray<ModelCylinderRecord> cyl;
        ModelFileReadSummary(file, &skel, &geom, &p, &cyl);
        EXPECT_EQ(skel, c.skel) << c.name;
        EXPECT_EQ(geom, c.geom) << c.name;
        EXPECT_EQ(p.Count(), c.paths) << c.name;
        EXPECT_EQ(cyl.Count(), c.cylinders) << c.name;
        if (p.Count() == 2) {
            EXPECT_EQ(p[1].flags, 2u);
            EXPECT_EQ(p[1].position.z, 6.0f);
        }
        HandleClose(file);
    }
}

// An entry is a kind, a count and that many planes. An unknown kind is skipped together with its
// planes, while a count that runs past the chunk ends the reading; both are logged.
TEST_F(MdlInstTest, CollisionPlanesMapTheirKindsAndStayInTheirChunk) {
    CBytes planes = Chunk({1, 7});
    // Six entries of one plane each, where the plane's d repeats the kind so that the output shows
    // which entry a plane came from.
    for (u32 kind : {0u, 1u, 2u, 3u, 9u, 4u})
        planes.U32(kind).U32(1).F32(0).F32(0).F32(-1).F32((float)kind);
    planes.U32(0).U32(1000);  // a count past the chunk
    std::u16string path = Write("p.col", Riff({{MDL_CHUNK_COLLISION_PLANES, planes}}));
    HFile file = FileOpen(path.c_str(), FILE_OPEN_READ, nullptr);
    TArray<u32> flags, counts;
    TArray<ModelPlane> out;
    CTestLog log;
    ModelFileReadCollisionPlanes(file, &flags, &counts, &out);
    HandleClose(file);
    auto lines = log.Take();
    EXPECT_TRUE(Logged(lines, "unknown kind 9"));
    EXPECT_TRUE(Logged(lines, "1000 planes runs past"));
    // Kinds 0 to 3 become 12, 13, 14 and 4, and kind 4 becomes 8. Kind 9 leaves no entry behind,
    // and neither does the one that claims 1000 planes.
    EXPECT_EQ(std::vector<u32>(flags.begin(), flags.end()), (std::vector<u32>{12, 13, 14, 4, 8}));
    EXPECT_EQ(std::vector<u32>(counts.begin(), counts.end()), (std::vector<u32>{1, 1, 1, 1, 1}));
    ASSERT_EQ(out.Count(), 5u);
    // The fifth plane is that of kind 4, so the plane of kind 9 was stepped over and did not shift
    // the ones after it.
    EXPECT_EQ(out[4].d, 4.0f);
}

// The first update with a render list does the full work and clears the dirty flag; later ones
// take a short path until something changes. Both add the parent's graphics model to the list
// before that of its link.
TEST_F(MdlInstTest, StaticInstancesDrawThenTakeTheEarlyOut) {
    HModel parent = Create("parent.mdl"), sword = Create("sword.mdl");
    ModelLink(parent, kHand, sword, 0);
    // The parent's link keeps the sword alive, so its graphics handle can still be read through
    // the list.
    HandleClose(sword);
    CModel *p = IModelFromHandle(parent);
    HGrModel swordModel = (*Links(parent, 0))[0]->m_grModel;

    // Without a render list nothing is drawn and the instance stays dirty.
    ModelUpdate(parent, 0.01f, nullptr, 0);
    EXPECT_TRUE(p->m_flags & MODEL_FLAG_DIRTY);
    EXPECT_FALSE(p->m_flags2 & 0x20);

    // The frames run in order on one instance, and the first leaves the state that the next two
    // need.
    struct {
        u32 updateFlags;
        std::vector<HGrModel> drawn;
    } frames[] = {
        {0, {p->m_grModel, swordModel}},  // the full update: shown at once, clean afterwards
        {0, {p->m_grModel, swordModel}},  // the early out
        {8, {p->m_grModel, swordModel}},  // the early out draws whatever the flags
    };
    for (auto &f : frames) {
        TArray<HGrModel> list;
        ModelUpdate(parent, 0.01f, &list, f.updateFlags);
        EXPECT_EQ(std::vector<HGrModel>(list.begin(), list.end()), f.drawn);
        EXPECT_FALSE(p->m_flags & MODEL_FLAG_DIRTY);
        EXPECT_TRUE(p->m_flags2 & 0x20);
    }
    // A dirty instance with update flag 8 leaves out its own model but not its links.
    const Coord3f at{5, 5, 5};
    // Moving the instance marks it dirty again, which takes it off the short path.
    ModelSetTranslation(parent, &at);
    TArray<HGrModel> list;
    ModelUpdate(parent, 0.01f, &list, 8);
    EXPECT_EQ(std::vector<HGrModel>(list.begin(), list.end()), std::vector<HGrModel>{swordModel});
    // Its slot 0 holds its placement.
    const GrMatrix *slot = IGrModelGetTransformMatrix(GrModelFromHandle(p->m_grModel), 0);
    // Rows hold the translation in their last column, so the new x of 5 is at row 0, column 3.
    EXPECT_EQ(slot->m[0][3], 5.0f);
    HandleClose(parent);
}

// A transient link stays as long as it has effects running. A plain triangle has none, so the
// parent's first update removes it.
TEST_F(MdlInstTest, ATransientLinkWithNothingLeftGoesOnTheFirstUpdate) {
    HModel parent = Create("parent.mdl"), spell = Create("spell.mdl");
    CModel *s = IModelFromHandle(spell);
    ModelLink(parent, kHand, spell, MODEL_LINK_TRANSIENT);
    HandleClose(spell);
    // The parent now holds the last reference, so s must not be used after the update that drops
    // the link.
    EXPECT_EQ(s->GetRefCount(), 1);
    TArray<HGrModel> list;
    ModelUpdate(parent, 0.01f, &list, 0);
    EXPECT_EQ(IModelFromHandle(parent)->m_linkCount, 0u);
    EXPECT_TRUE(Links(parent, 0)->empty());
    // The dropped link's model is not drawn in that frame either; the list holds the parent's own
    // model alone.
    EXPECT_EQ(list.Count(), 1u);
    HandleClose(parent);
}

// A sound placed in the model starts with the instance and then moves with its transform, without
// being started again.
TEST_F(MdlInstTest, SoundsFollowThePlacedInstance) {
    CBytes skel = OneBoneSkeleton();
    // Declares one sound in the skeleton header and appends its record, with range 50 and a
    // position of 10 along the model's x axis.
    skel.Put(64, 1);
    skel.U32(0x10000);
    skel.U32(0).U32(0).F32(50.f).U16(10).U16(0).U16(0);
    std::u16string path = Write("hum.mdl", Riff({{MDL_CHUNK_SOUND_NAMES, NameList({u"hum.wav"})},
                                                 {MDL_CHUNK_GEOMETRY, TriangleGeometry()},
                                                 {MDL_CHUNK_SKELETON, skel}}));
    HModel model = ModelCreateFromFile(path.c_str(), &m_at);
    auto started = SndTakeLog();
    ASSERT_EQ(started.size(), 1u);
    // The sound starts at the instance's position plus the offset: 100 + 10, 200, 0.
    EXPECT_NE(started[0].find("hum.wav, 0x811, 110 200 0, 50)"), std::string::npos) << started[0];
    // Turned to face +x, the model's x axis points to -y.
    const Coord3f at{0, 0, 0}, forward{1, 0, 0}, up{0, 0, -1};
    // This orientation sends (x, y, z) to (y, -x, z), so the offset (10, 0, 0) becomes (0, -10,
    // 0).
    ModelSetPosition(model, &at, &forward, &up);
    TArray<HGrModel> list;
    ModelUpdate(model, 0.01f, &list, 0);
    auto moved = SndTakeLog();
    // A single log entry shows that the move was a position change and not a stop followed by a
    // new start.
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_NE(moved[0].find("SndSetPosition"), std::string::npos) << moved[0];
    EXPECT_NE(moved[0].find("0 -10 0"), std::string::npos) << moved[0];
    HandleClose(model);
}

// Frame time adds up across calls, and a trim of the unused data runs when ten seconds are
// reached.
TEST_F(MdlInstTest, TheModelClockTrimsUnusedDataEveryTenSeconds) {
    // The ten seconds count across the program's tests: a trim first starts them afresh.
    ModelFrameUpdate(10.0f);
    ASSERT_EQ(MdlDataUnusedCount(), 0u);
    HModel model = Create();
    HandleClose(model);
    // With build option 1, data stays behind as unused after its last instance closes, here one
    // geometry and one skeleton. With the default option it is gone at once, as other tests check.
    ModelSetBuildOption(1);
    model = Create();
    HandleClose(model);
    ASSERT_EQ(MdlDataUnusedCount(), 2u);
    TimeAdvanceContextClock(2000);
    // Nine seconds since the trim at the top are not enough; the next call brings the sum to ten
    // and the data goes.
    ModelFrameUpdate(9.0f);
    EXPECT_EQ(MdlDataUnusedCount(), 2u);
    ModelFrameUpdate(1.0f);
    EXPECT_EQ(MdlDataUnusedCount(), 0u);
    // The option is global and outlives the test, so it must go back to 0 or the other tests would
    // find unused data after closing their models.
    ModelSetBuildOption(0);
}

namespace {

// A skeleton with an action point kHand, attaching at its parent's kHand itself, and attaching for
// good the model its name list's first entry names.
CBytes AttachingSkeleton() {
    // Puts in the header the key at which this model attaches to a parent and a count of one
    // event, then appends the event record. The file that uses this skeleton must also have a name
    // list, since the event refers to its first entry.
    CBytes s = WithActionPoints(OneBoneSkeleton(), {kHand});
    s.Put(36, kHand).Put(62, 1, 2);
    s.U32(0x7FFFFFFF).U32(0).U32(0);
    return s;
}

}  // namespace

// A model can attach other models as it is built, so files that name each other could recurse
// without end. The build refuses a model already on the chain, a path that leaves the directory,
// and a chain deeper than four instances.
TEST_F(MdlInstTest, PermanentAttachmentsBuildWithTheInstanceButNeverEndlessly) {
    auto write = [&](const char *name, const char16_t *attaches) {
        Write(name, Riff({{MDL_CHUNK_EVENT_MODELS, NameList({attaches})},
                          {MDL_CHUNK_GEOMETRY, TriangleGeometry()},
                          {MDL_CHUNK_SKELETON, AttachingSkeleton()}}));
    };
    // These make one file naming itself, a pair naming each other, one reaching out of its
    // directory, and a ring of five. The ring is longer than the depth limit, so the limit stops
    // it before it closes.
    write("self.mdl", u"self.mdl");
    write("a.mdl", u"b.mdl");
    write("b.mdl", u"a.mdl");
    write("up.mdl", u"../a.mdl");
    write("c1.mdl", u"c2.mdl");
    write("c2.mdl", u"c3.mdl");
    write("c3.mdl", u"c4.mdl");
    write("c4.mdl", u"c5.mdl");
    write("c5.mdl", u"c1.mdl");
    // Building a.mdl attaches b.mdl, which may not attach a.mdl again, so the depth is 2. From
    // c1.mdl the chain gets as far as c4.mdl, and c5.mdl is refused. In each case the root itself
    // still builds.
    struct {
        const char *name;
        unsigned depth;  // instances on the chain of attachments, the root included
        const char *logged;
    } cases[] = {
        {"self.mdl", 1, "it attaches itself"},
        {"a.mdl", 2, "it attaches itself"},
        {"up.mdl", 1, "a name it may not open"},
        {"c1.mdl", 4, "attachments nest too deep"},
    };
    for (auto &c : cases) {
        CTestLog log;
        HModel root = ModelCreateFromFile(TestU16(m_dir.File(c.name)).c_str(), &m_at);
        EXPECT_TRUE(Logged(log.Take(), c.logged)) << c.name;
        unsigned depth = 1;
        // Walks down through the single link at point 0 and adds one to depth per step, so a root
        // without links ends at 1.
        for (CModel *m = IModelFromHandle(root); m->m_linkCount; ++depth) {
            ASSERT_EQ(m->m_actionPoints[0].links->size(), 1u) << c.name;
            m = (*m->m_actionPoints[0].links)[0];
            EXPECT_EQ(m->GetRefCount(), 1) << c.name;  // the link's only
            EXPECT_TRUE(m->m_flags & MODEL_FLAG_LOADED) << c.name;
        }
        EXPECT_EQ(depth, c.depth) << c.name;
        HandleClose(root);
        // Closing the root releases the chain below it, as no other reference to those instances
        // exists.
        EXPECT_EQ(MdlDataUnusedCount(), 0u) << c.name;
    }
}

// A rebuild carries over the links there are and also goes through the skeleton's permanent
// attachments. It must see that the gem is already there, or each rebuild would add another.
TEST_F(MdlInstTest, ARebuildKeepsThePermanentAttachmentItHas) {
    CBytes gemSkel = WithActionPoints(OneBoneSkeleton(), {kHand});
    // The gem has the key at which it attaches but no event of its own, so the chain ends with it.
    gemSkel.Put(36, kHand);
    Write("gem.mdl", Riff({{MDL_CHUNK_GEOMETRY, TriangleGeometry()}, {MDL_CHUNK_SKELETON, gemSkel}}));
    std::u16string skel = Write("holder.mdl", Riff({{MDL_CHUNK_EVENT_MODELS, NameList({u"gem.mdl"})},
                                                     {MDL_CHUNK_SKELETON, AttachingSkeleton()}}));
    std::u16string geo = Write("geo.mdl", Riff({{MDL_CHUNK_GEOMETRY, TriangleGeometry()}}));
    const char16_t *list[] = {geo.c_str()};
    // Created from the skeleton alone; the geometry arrives with the first ModelSetGeometry in the
    // loop.
    HModel body = ModelCreateSkeletal(skel.c_str(), &m_at, 0, nullptr);
    for (int i = 0; i < 3; ++i) {
        ModelSetGeometry(body, 1, list, nullptr);
        // The count would run 1, 2, 3 over the passes if a rebuild attached the gem anew.
        EXPECT_EQ(IModelFromHandle(body)->m_linkCount, 1u) << i;
    }
    HandleClose(body);
    EXPECT_EQ(MdlDataUnusedCount(), 0u);
}

// The two header bits ask for extra texture transforms after the animated ones. This model
// animates none, so the reserved ones take indices 0 and 1.
TEST_F(MdlInstTest, ReservedTextureTransformsFollowTheAnimatedOnes) {
    CBytes geom = TriangleGeometry();
    geom.Put(36, 0x8000 | 0x10000);  // identity and projection slots
    std::u16string path = Write("proj.mdl", Riff({{MDL_CHUNK_GEOMETRY, geom},
                                                  {MDL_CHUNK_SKELETON, OneBoneSkeleton()}}));
    HModel model = ModelCreateFromFile(path.c_str(), &m_at);
    ASSERT_TRUE(ModelIsLoaded(model));
    const TArray<GrMatrix> &t = GrModelFromHandle(IModelFromHandle(model)->m_grModel)->m_texTransform;
    ASSERT_EQ(t.Count(), 2u);
    const float identity[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    // Maps positions from -1 to 1 onto texture coordinates from 0 to 1 with y turned over: x -1
    // gives 0 and x 1 gives 1, while y 1 gives 0 and y -1 gives 1.
    const float projection[3][4] = {{0.5f, 0, 0, 0.5f}, {0, -0.5f, 0, 0.5f}, {0, 0, 1, 0}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(t[0].m[r][c], identity[r][c]) << r << c;
            EXPECT_EQ(t[1].m[r][c], projection[r][c]) << r << c;
        }
    HandleClose(model);
}

// Uses one emitter of each kind from 0 to 5 so that the whole mapping from file kind to shape
// shows in a single cloud.
TEST_F(MdlInstTest, CloudsTakeTheirEmittersWithKindsThreeAndFourSwapped) {
    Particles p;
    p.clouds = {Cloud(6)};
    for (u32 kind = 0; kind < 6; ++kind)
        p.emitters.push_back(Emitter(kind, 0));
    std::u16string path = Write("fx.mdl", Riff({{MDL_CHUNK_GEOMETRY, WithParticles(TriangleGeometry(), p)},
                                                {MDL_CHUNK_SKELETON, WithActionPoints(OneBoneSkeleton(), {kHand})}}));
    HModel model = ModelCreateFromFile(path.c_str(), &m_at);
    ASSERT_TRUE(ModelIsLoaded(model));
    CModel *m = IModelFromHandle(model);
    ASSERT_EQ(m->m_iClouds.size(), 1u);
    EXPECT_EQ(m->m_iClouds[0].active, 1u);
    CIGrCloud *cloud = GrCloudFromHandle(m->m_iClouds[0].cloud);
    std::vector<u32> shapes;
    for (unsigned e = 0; e < cloud->m_emitters.Count(); ++e)
        shapes.push_back(cloud->m_emitters[e]->shape);
    // Kind 3 comes out as shape 4 and kind 4 as shape 3, while kind 5 also ends as shape 4.
    EXPECT_EQ(shapes, (std::vector<u32>{0, 1, 2, 4, 3, 4}));
    // The geoset, then the cloud.
    EXPECT_EQ(GrModelFromHandle(m->m_grModel)->m_submodel.Count(), 2u);
    HandleClose(model);
}

// Each case spoils one value of an otherwise valid cloud and emitter. The whole model must then
// become a placeholder with a message, since the file is checked before any cloud is kept on the
// instance.
TEST_F(MdlInstTest, EffectRecordsTheGraphicsCoreWouldRefuseGiveAPlaceholder) {
    // Starts from a fresh valid pair on each call and lets the case change the raw words, so the
    // cases do not affect one another.
    auto withCloud = [](auto change) {
        Particles p;
        p.clouds = {Cloud(1)};
        p.emitters = {Emitter(0, 0)};
        change(p.clouds[0], p.emitters[0]);
        return p;
    };
    using W = std::vector<u32>;
    // The word 0x7FC00000 is a NaN, which fails any comparison, so a test for above 0 catches it
    // where a test for 0 or below would not. The range case sets the lower bound to 2 and the
    // upper to 1, and the slot case names slot 40 on a skeleton of one bone.
    struct {
        const char *name;
        Particles particles;
        const char *logged;
    } cases[] = {
        {"point", withCloud([](W &, W &e) { e[4] = 1; }), "action point the skeleton lacks"},
        {"period", withCloud([](W &, W &e) { e[17] = 0; }), "period or mass is not above 0"},
        {"mass", withCloud([](W &, W &e) { e[14] = e[15] = 0; }), "period or mass is not above 0"},
        {"nan period", withCloud([](W &, W &e) { e[17] = 0x7FC00000; }), "period or mass"},
        {"range", withCloud([](W &, W &e) { e[10] = FloatWord(2); e[11] = FloatWord(1); }),
         "range is out of order"},
        {"lifetime", withCloud([](W &c, W &) { c[13] = 0; }), "particle lifetime is out of range"},
        {"slot", withCloud([](W &c, W &) { c[1] = 40; }), "slot no bone fills"},
        {"flip-book", withCloud([](W &c, W &) { c[15] = 2; }), "flip-book has no cells"},
    };
    for (auto &c : cases) {
        std::u16string path = Write("bad.mdl", Riff({{MDL_CHUNK_GEOMETRY, WithParticles(TriangleGeometry(), c.particles)},
                                                     {MDL_CHUNK_SKELETON, WithActionPoints(OneBoneSkeleton(), {kHand})}}));
        CTestLog log;
        HModel model = ModelCreateFromFile(path.c_str(), &m_at);
        auto lines = log.Take();
        EXPECT_FALSE(ModelIsLoaded(model)) << c.name;
        EXPECT_TRUE(Logged(lines, c.logged)) << c.name;
        EXPECT_TRUE(IModelFromHandle(model)->m_iClouds.empty()) << c.name;
        HandleClose(model);
        // The next case writes the same file name, so the cached data of this one must go first.
        ModelFileCacheDestroy();
    }
}

// A streak system becomes a submodel after the geoset. A lifetime of 0 is refused and gives a
// placeholder with no streaks.
TEST_F(MdlInstTest, StreaksFollowTheCloudsAndNeedALifetime) {
    auto geometry = [](float lifetime) {
        CBytes g = TriangleGeometry();
        // Two one-byte header fields announce the system and its streak, whose records follow at
        // the end of the geometry. Counts and records must agree, or the reader would take other
        // bytes for them.
        g.Put(49, 1, 1).Put(50, 1, 1);
        g.U32(0).U32(0).U32(0xFFFFFFFF).U32(0);  // a system on no bone, material 0
        g.U32(0).U32(0xF).U32(0).U32(0).U32(0).F32(lifetime).F32(0.05f).F32(1.0f).Zero(4 * 13);
        return g;
    };
    for (float lifetime : {0.5f, 0.0f}) {
        std::u16string path = Write("swish.mdl", Riff({{MDL_CHUNK_GEOMETRY, geometry(lifetime)},
                                                       {MDL_CHUNK_SKELETON, WithActionPoints(OneBoneSkeleton(), {kHand})}}));
        CTestLog log;
        HModel model = ModelCreateFromFile(path.c_str(), &m_at);
        CModel *m = IModelFromHandle(model);
        EXPECT_EQ(ModelIsLoaded(model), lifetime > 0);
        if (lifetime > 0) {
            ASSERT_EQ(m->m_iStreaks.size(), 1u);
            EXPECT_EQ(m->m_streakStates.size(), 7u);
            EXPECT_EQ(GrModelFromHandle(m->m_grModel)->m_submodel.Count(), 2u);
        } else {
            EXPECT_TRUE(Logged(log.Take(), "lifetime or period is not above 0"));
            EXPECT_TRUE(m->m_iStreaks.empty());
        }
        HandleClose(model);
        ModelFileCacheDestroy();
    }
}

// An emitter of kind 2 emits from a model's surface, and while linked that is the parent's
// graphics model. An emitter of kind 0 in the same cloud is left alone.
TEST_F(MdlInstTest, SurfaceEmittersOfALinkEmitFromTheParentWhileLinked) {
    Particles p;
    p.clouds = {Cloud(2)};
    p.emitters = {Emitter(2, 0), Emitter(0, 0)};
    std::u16string path = Write("glow.mdl", Riff({{MDL_CHUNK_GEOMETRY, WithParticles(TriangleGeometry(), p)},
                                                  {MDL_CHUNK_SKELETON, WithActionPoints(OneBoneSkeleton(), {kHand})}}));
    HModel parent = Create("parent.mdl"), glow = ModelCreateFromFile(path.c_str(), &m_at);
    CIGrCloud *cloud = GrCloudFromHandle(IModelFromHandle(glow)->m_iClouds[0].cloud);
    CIGrModel *surface = GrModelFromHandle(IModelFromHandle(parent)->m_grModel);
    ModelLink(parent, kHand, glow, 0);
    EXPECT_EQ(cloud->m_emitters[0]->model, surface);
    EXPECT_EQ(cloud->m_emitters[1]->model, nullptr);
    ModelUnlink(parent, kHand, glow);
    // The pointer is cleared on unlinking, so the cloud does not go on reading the surface of a
    // parent that may be gone before it.
    EXPECT_EQ(cloud->m_emitters[0]->model, nullptr);
    // A placeholder has no surface to give.
    std::u16string broken = Write("broken.mdl", Riff({{MDL_CHUNK_GEOMETRY, TriangleGeometry()},
                                                      {MDL_CHUNK_SKELETON, WithActionPoints(OneBoneSkeleton(), {kHand})}}));
    HModel ring = ModelCreateFromFile(broken.c_str(), &m_at);
    // The file is valid; the loaded flag is taken off by hand. This gives an instance that counts
    // as a placeholder and yet has the action point kHand to link at.
    IModelFromHandle(ring)->m_flags &= ~MODEL_FLAG_LOADED;
    ModelLink(ring, kHand, glow, 0);
    EXPECT_EQ(cloud->m_emitters[0]->model, nullptr);
    HandleClose(ring);
    HandleClose(glow);
    HandleClose(parent);
}

// The records hold a sound name's index first and an animation id third, and the lookup returns
// the names of the records with the wanted id, in the order of the records.
TEST_F(MdlInstTest, SequenceSoundFilesAreFoundByAnimationId) {
    CBytes skel = OneBoneSkeleton();
    skel.Put(68, 3);
    // Three records: name 0 for id 7, then names 2 and 1 for id 9. The two for id 9 run against
    // the order of the names, so a result sorted by name would fail.
    skel.U32(0).U32(0).U32(7).U32(2).U32(0).U32(9).U32(1).U32(0).U32(9);
    std::u16string path = Write("talk.mdl", Riff({{MDL_CHUNK_SOUND_NAMES, NameList({u"a.wav", u"b.wav", u"c.wav"})},
                                                  {MDL_CHUNK_GEOMETRY, TriangleGeometry()},
                                                  {MDL_CHUNK_SKELETON, skel}}));
    HModel model = ModelCreateFromFile(path.c_str(), &m_at);
    auto files = [&](u32 id) {
        TArray<const char16_t *> out;
        ModelGetSequenceSoundFiles(model, id, &out);
        // The names are copied into strings here, so the comparison does not depend on pointers
        // from the query.
        return std::vector<std::u16string>(out.begin(), out.end());
    };
    EXPECT_EQ(files(9), (std::vector<std::u16string>{u"c.wav", u"b.wav"}));
    EXPECT_EQ(files(7), std::vector<std::u16string>{u"a.wav"});
    // Id 8 lies between the ids present and id 10 beyond the last, the two ways in which a search
    // can come up empty.
    EXPECT_TRUE(files(8).empty());
    EXPECT_TRUE(files(10).empty());
    HandleClose(model);
}

namespace {

// The triangle with one lightning system before its geosets: one source, targets of kinds 2 and 1.
CBytes WithLightning(u32 segments, u32 sourcePoint) {
    // The header gets the flag and the count for one system. Its record gives the parameters, then
    // one source and two targets, whose kinds are their second words.
    CBytes g = TriangleGeometry();
    g.Put(8, 0x80).Put(82, 1, 2);
    CBytes l;
    l.U32(4).U32(0).F32(0.1f).F32(0.2f).F32(10).U32(segments).F32(0).F32(1).F32(2).F32(0.5f)
        .U32(1).U32(2);
    l.U32(sourcePoint).U32(7).F32(0.5f).F32(0).F32(0).U32(3);
    l.U32(0).U32(2).F32(0).F32(0);
    l.U32(0).U32(1).F32(1).F32(2);
    // The record has to stand before the geosets, so it is inserted among the bytes the triangle
    // already has and not added at the end.
    g.b.insert(MDL_GEOMETRY_HEADER_BYTES + 17, l.b);
    return g;
}

}  // namespace

// The valid system keeps its source and targets in file order. The refused ones leave a
// placeholder without lightnings.
TEST_F(MdlInstTest, LightningsTakeTheirEndsAndRefuseWhatTheCoreCannotDraw) {
    // The skeleton has one action point, so source point 0 is the last valid index and 1 is out of
    // range.
    struct {
        u32 segments, sourcePoint;
        const char *logged;
    } cases[] = {
        {8, 0, nullptr},
        {0, 0, "too many segments"},
        {8, 1, "lightning source is out of range"},
    };
    for (auto &c : cases) {
        std::u16string path = Write("zap.mdl", Riff({{MDL_CHUNK_GEOMETRY, WithLightning(c.segments, c.sourcePoint)},
                                                     {MDL_CHUNK_SKELETON, WithActionPoints(OneBoneSkeleton(), {kHand})}}));
        CTestLog log;
        HModel model = ModelCreateFromFile(path.c_str(), &m_at);
        CModel *m = IModelFromHandle(model);
        ASSERT_EQ(ModelIsLoaded(model), c.logged == nullptr) << c.segments << " " << c.sourcePoint;
        if (c.logged) {
            EXPECT_TRUE(Logged(log.Take(), c.logged)) << c.logged;
            EXPECT_TRUE(m->m_iLightnings.empty());
        } else {
            ASSERT_EQ(m->m_iLightnings.size(), 1u);
            CIGrLightning *l = GrLightningFromHandle(m->m_iLightnings[0]);
            EXPECT_EQ(l->m_params.flags, GR_LIGHTNING_RANDOM_TEXTURE);
            ASSERT_EQ(l->m_sources.Count(), 1u);
            EXPECT_EQ(l->m_sources[0].ep.shape, 0u);
            EXPECT_EQ(l->m_sources[0].ep.position.x, -100.0f);
            ASSERT_EQ(l->m_targets.Count(), 2u);
            EXPECT_EQ(l->m_targets[0].shape, 2u);
            EXPECT_EQ(l->m_targets[1].shape, 1u);
            EXPECT_EQ(l->m_targets[1].position.x, 100.0f);
            EXPECT_EQ(GrModelFromHandle(m->m_grModel)->m_submodel.Count(), 2u);
        }
        HandleClose(model);
        ModelFileCacheDestroy();
    }
}

// A cloud names its scale ramp by a hash, which is looked up among the skeleton's ramps. A hash
// that is not found is logged but the model still loads without a ramp, while a ramp with falling
// times refuses the model.
TEST_F(MdlInstTest, CloudScaleRampsComeFromTheSkeletonByHash) {
    Particles p;
    p.clouds = {Cloud(1)};
    p.clouds[0][3] = 0xABC;
    p.emitters = {Emitter(0, 0)};
    auto skeleton = [](u32 hash, float secondKey) {
        CBytes s = WithActionPoints(OneBoneSkeleton(), {kHand});
        s.Put(84, 1, 1);
        // A ramp is its hash, the number of keys, then the key times and after them the values.
        // The first time is 0.5, so a second key at 1.5 rises and one at 0.25 falls.
        s.U32(hash).U32(2).F32(0.5f).F32(secondKey).F32(1).F32(3);
        return s;
    };
    struct {
        const char *name;
        u32 hash;
        float secondKey;
        bool loaded, ramp;
        const char *logged;
    } cases[] = {
        {"ramp", 0xABC, 1.5f, true, true, nullptr},
        {"other hash", 0xDEF, 1.5f, true, false, "missing cloud scale anim"},
        {"falling", 0xABC, 0.25f, false, false, "scale ramp has no keys or its times fall"},
    };
    for (auto &c : cases) {
        std::u16string path = Write("smoke.mdl", Riff({{MDL_CHUNK_GEOMETRY, WithParticles(TriangleGeometry(), p)},
                                                       {MDL_CHUNK_SKELETON, skeleton(c.hash, c.secondKey)}}));
        CTestLog log;
        HModel model = ModelCreateFromFile(path.c_str(), &m_at);
        auto lines = log.Take();
        ASSERT_EQ(ModelIsLoaded(model), c.loaded) << c.name;
        if (c.logged) {
            EXPECT_TRUE(Logged(lines, c.logged)) << c.name;
        }
        // A model that was refused has no clouds, so the first one may be looked up only when it
        // loaded.
        if (c.loaded) {
            EXPECT_EQ(GrCloudFromHandle(IModelFromHandle(model)->m_iClouds[0].cloud)->m_scales.Count() > 0,
                      c.ramp) << c.name;
        }
        HandleClose(model);
        ModelFileCacheDestroy();
    }
}

// On the update after a transient link is made its emitters stop, and the link is dropped on the
// first update that finds no particle left.
TEST_F(MdlInstTest, ATransientLinkStaysWhileItsParticlesLive) {
    Particles p;
    p.clouds = {Cloud(1)};
    p.emitters = {Emitter(0, 0)};
    std::u16string path = Write("spark.mdl", Riff({{MDL_CHUNK_GEOMETRY, WithParticles(TriangleGeometry(), p)},
                                                   {MDL_CHUNK_SKELETON, WithActionPoints(OneBoneSkeleton(), {kHand})}}));
    HModel parent = Create("parent.mdl"), spark = ModelCreateFromFile(path.c_str(), &m_at);
    CModel *s = IModelFromHandle(spark);
    CIGrCloud *cloud = GrCloudFromHandle(s->m_iClouds[0].cloud);
    // Puts a particle in by hand, with 1.5 - 0.5 = 1 second left, so the test does not depend on
    // when an emitter would spawn one.
    CIGrCloud::Particle particle{};
    particle.lifetime = 1.5f;
    particle.age = 0.5f;
    cloud->m_particleArray.Add(particle);
    ModelLink(parent, kHand, spark, MODEL_LINK_TRANSIENT);
    HandleClose(spark);
    for (int frame = 0; frame < 2; ++frame) {
        TArray<HGrModel> list;
        ModelUpdate(parent, 0.01f, &list, 0);
        ASSERT_EQ(IModelFromHandle(parent)->m_linkCount, 1u) << frame;
        EXPECT_TRUE(s->m_flags & MODEL_FLAG_EMITTERS_STOPPED);
        // The clouds age by the frame's time.
        EXPECT_NEAR(ModelGetParticleLifetime(parent, FALSE), 1.0f - 0.01f * (frame + 1), 1e-4);
    }
    // Emptying the array stands in for the last particle's death. The following update drops the
    // link and with it the last reference, so neither s nor cloud may be used after that.
    cloud->m_particleArray.SetCount(0);
    TArray<HGrModel> list;
    ModelUpdate(parent, 0.01f, &list, 0);
    EXPECT_EQ(IModelFromHandle(parent)->m_linkCount, 0u);
    HandleClose(parent);
}

namespace {

// A model file written by the independent writer: a triangle with the given cloths (Python
// expressions over its cloth helper) on a one-bone skeleton unless another is given.
std::string ClothModel(const std::string &cloths, const std::string &skeleton = "one_bone()") {
    // The script defines short names for the tests' expressions. Q is a square of four vertices, T
    // its two triangles, E its edges except the one between the locked vertices 0 and 1, and L1 a
    // coarser level of one triangle. The file's bytes come back through the path in sys.argv[1].
    std::string script = std::string("import sys; sys.path.insert(0, '") + VY_SOURCE_DIR +
                         "/Tools/content'); from mdl import *; "
                         "Q = [(0, 0, 0), (1, 0, 0), (0, 1, 0), (1, 1, 0)]; T = [0, 1, 2, 1, 3, 2]; "
                         "E = [(0, 2), (1, 2), (1, 3), (2, 3)]; "
                         "L1 = {'vertices': 3, 'indices': [0, 1, 2], 'edges': [(1, 2)], "
                         "'transitions': [((0.0, 0.5, 0.5), (0, 1, 2))]}; "
                         "open(sys.argv[1], 'wb').write(simple(tri_geometry(cloths=[" + cloths +
                         "]), " + skeleton + "))";
    return TestPythonOutput(script.c_str());
}

}  // namespace

HModel MdlInstTest::CreateClothModel(const std::string &cloths) {
    const std::string bytes = ClothModel(cloths);
    // This has to be EXPECT, since ASSERT returns without a value and so cannot be used in a
    // function that returns a handle.
    EXPECT_FALSE(bytes.empty());
    return ModelCreate(Write("cape.mdl", bytes).c_str(), &m_at, MODEL_FLAG_SHOWN, nullptr);
}

// Builds one plain cloth with a collider and one with soft locks and a second level of detail,
// then runs a few frames near the viewer and one far from it.
TEST_F(MdlInstTest, ClothsFollowTheCloudsAndFallUnderGravity) {
    HModel model = CreateClothModel("cloth(Q, T, 2, edges0=E, colliders=[(0, 2, 0, 0, 0, 0, 0, 0, 0.5)]), "
                                    "cloth(Q, T, 2, flags=0x40, edges0=E, soft=[0.5, 1.0], level1=L1)");
    ASSERT_TRUE(ModelIsLoaded(model));
    CModel *m = IModelFromHandle(model);
    ASSERT_EQ(m->m_iCloths.size(), 2u);
    // The geoset comes first and the two cloths after it, one submodel each.
    EXPECT_EQ(GrModelFromHandle(m->m_grModel)->m_submodel.Count(), 3u);
    CIGrCloth *first = GrClothFromHandle(m->m_iCloths[0]), *second = GrClothFromHandle(m->m_iCloths[1]);
    EXPECT_EQ(first->m_numLodLevels, 1u);
    ASSERT_EQ(first->m_colliders.Count(), 1u);
    EXPECT_EQ(first->m_colliders[0].type, 2u);
    EXPECT_EQ(first->m_softLock.Count(), 0u);
    EXPECT_EQ(second->m_numLodLevels, 2u);
    EXPECT_EQ(second->m_softLock.Count(), 2u);

    // Free vertices sink (z grows downwards); far away the second cloth takes its coarse level.
    TArray<HGrModel> list;
    // The view is pushed so that the pop at the end restores it for other tests.
    ModelViewPush();
    ModelViewSet(m_at.x, m_at.y - 100.0f, m_at.z, 0, 1, 0);
    for (int frame = 0; frame < 4; ++frame)
        ModelUpdate(model, 0.05f, &list, 0);
    // Vertices 0 and 1 are locked, so vertex 3 is free to fall. It starts at z 0, and a z above 0
    // means it has sunk.
    EXPECT_GT(first->m_cps[0].Cur()[3].z, 0.0f);
    EXPECT_EQ(second->m_lodLevel, 0u);
    // Moves the viewer from 100 to 100000 units away, which makes the second cloth switch to level
    // 1 on the next update.
    ModelViewSet(m_at.x, m_at.y - 1.0e5f, m_at.z, 0, 1, 0);
    ModelUpdate(model, 0.05f, &list, 0);
    EXPECT_EQ(second->m_lodLevel, 1u);
    ModelViewPop();
    HandleClose(model);
}

// Each expression breaks one rule of an otherwise valid cloth, and the model must come out as a
// placeholder that holds no cloths.
TEST_F(MdlInstTest, ClothRecordsTheGraphicsCoreWouldRefuseGiveAPlaceholder) {
    // Some cases turn on small numbers: a cloth on a one-bone skeleton names transform 5, a vertex
    // names group 3 of two, and an edge of the coarse level names vertex 3 where the level has 0
    // to 2. The skeleton is one bone unless a case gives its own.
    struct {
        const char *cloth, *logged, *skeleton = "one_bone()";
    } cases[] = {
        {"cloth(Q, T, 2, edges0=E, weight=0.0)", "cloth weight is not positive"},
        {"cloth(Q, T, 2, edges0=E, tex_sets=0)", "no or too many texture sets"},
        {"cloth(Q, T, 2, edges0=E, colliders=[(0, 3, 0, 0, 0, 0, 0, 0, 0.5)])", "collider is of no known kind"},
        {"cloth(Q, T, 2, edges0=E, groups=(0,))", "group has no or too many transforms"},
        {"cloth(Q, T, 2, edges0=E, transforms=(5,))", "cloth transform names no bone"},
        {"cloth(Q, T, 2, edges0=E, groups=(4,))", "groups do not use its transforms"},
        {"cloth(Q, T, 2, edges0=E, groups=(2, 2), transforms=(0, 0, 0, 0), vertex_groups=[3, 0])",
         "cloth vertex names no group"},
        // The skeleton has the bone but no part of the model moves with it.
        {"cloth(Q, T, 2, edges0=E, colliders=[(1, 2, 0, 0, 0, 0, 0, 0, 0.5)])", "names no bone",
         "one_bone(bones=[bone(), bone()])"},
        {"cloth(Q, T, 2, edges0=E, level1=dict(L1, edges=[(2, 3)]))", "cloth index past its vertices"},
        {"cloth(Q, T, 2, edges0=E, lengths0=[1, 1, float('nan'), 1])", "cloth rest length"},
        {"cloth(Q, T, 2, edges0=E, lengths0=[1, -1, 1, 1])", "cloth rest length"},
    };
    for (auto &c : cases) {
        std::string bytes = ClothModel(c.cloth, c.skeleton);
        // An empty file would not load either, so a script that failed must be caught here before
        // it passes for the refusal under test.
        ASSERT_FALSE(bytes.empty()) << c.cloth;
        std::u16string path = Write("bad.mdl", bytes);
        CTestLog log;
        HModel model = ModelCreateFromFile(path.c_str(), &m_at);
        EXPECT_FALSE(ModelIsLoaded(model)) << c.cloth;
        EXPECT_TRUE(Logged(log.Take(), c.logged)) << c.cloth;
        EXPECT_TRUE(IModelFromHandle(model)->m_iCloths.empty()) << c.cloth;
        HandleClose(model);
        ModelFileCacheDestroy();
    }
}

// A cloth flagged for groups on every vertex but without soft locks draws as a plain one; rest
// lengths of 0 between vertices far apart pull them together without a NaN.
TEST_F(MdlInstTest, ClothsWithoutSoftLocksOrWithZeroRestLengthsDrawFiniteVertices) {
    HModel model = CreateClothModel("cloth(Q, T, 2, flags=0x40, edges0=E, vertex_groups=[0] * 4), "
                                    "cloth([(0, 0, 0), (900, 0, 0), (0, 900, 0), (900, 900, 0)], T, 2, "
                                    "edges0=E, lengths0=[0.0] * 4)");
    ASSERT_TRUE(ModelIsLoaded(model));
    CModel *m = IModelFromHandle(model);
    ASSERT_EQ(m->m_iCloths.size(), 2u);
    TArray<HGrModel> list;
    // Several steps are run because a bad value from the constraint solver would carry on from
    // frame to frame into the vertices checked below.
    for (int frame = 0; frame < 4; ++frame)
        ModelUpdate(model, 0.05f, &list, 0);
    const DdiCallbacks *cb = GrDeviceGetCallbacks();
    for (size_t i = 0; i < m->m_iCloths.size(); ++i) {
        // Pulled as the back end does, with the cloth submodel's matrices.
        const u32 id = GrClothFromHandle(m->m_iCloths[i])->m_id;
        const u32 fvf = cb->GrDynasetDdiGetFvf(id);
        const u32 count = cb->GrDynasetDdiGetVertexCount(id);
        // The vertex size is in bytes and a float takes four, so a 32-byte vertex and 4 vertices
        // would need 32 floats.
        std::vector<float> vertices(GrFvfGetVertexSize(fvf) / 4 * count);
        std::vector<u16> indices(cb->GrDynasetDdiGetIndexCount(id));
        const GrMatrix *matrices;
        // Submodel 0 is the geoset, so cloth i is submodel 1 + i.
        GrModelGetSubmodelMatrix(GrModelFromHandle(m->m_grModel)->m_id, unsigned(1 + i), &matrices);
        GrViewState view;
        BOOL transformed = FALSE;
        cb->GrDynasetOutputVertices(count, vertices.data(), fvf, u32(indices.size()), indices.data(), id, view.id,
                                    matrices, &transformed, 0);
        for (float v : vertices)
            ASSERT_TRUE(std::isfinite(v)) << "cloth " << i;
    }
    // The second cloth's free vertex 2 is drawn toward locked vertex 0, 900 away at rest.
    const Coord3f *p = GrClothFromHandle(m->m_iCloths[1])->m_cps[0].Cur();
    // At rest vertex 2 lies at (0, 900, 0) and vertex 0 at the origin. A rest length of 0 on the
    // edge between them must bring them closer, though four frames need not close the gap.
    EXPECT_LT(std::hypot(p[2].x - p[0].x, p[2].y - p[0].y, p[2].z - p[0].z), 900.0f);
    HandleClose(model);
}

// The material's colour hash ties it to a track in the skeleton. A lightning takes a ramp from
// that track in both passes, and a cloud only when the material asks for one; without a ramp the
// cloud is coloured each frame like the geoset.
TEST_F(MdlInstTest, MaterialsWithAColourTrackGiveCloudsAndLightningsColourRamps) {
    Particles p;
    p.clouds = {Cloud(1)};
    p.emitters = {Emitter(0, 0)};
    CBytes g = WithParticles(WithLightning(8, 0), p);
    g.Put(MDL_GEOMETRY_HEADER_BYTES + 2, 0xC0C0);  // the material's colour hash
    SkelSpec s;
    s.points = {{kHand, {}}};
    // Steady over the first half second, then fading to red.
    s.colours = {{0xC0C0, {{0, 0xFF0000FFu}, {50000, 0xFF0000FFu}, {100000, 0x80FF0000u}}}};
    std::u16string path = Write("glow.mdl", Riff({{MDL_CHUNK_GEOMETRY, g}, {MDL_CHUNK_SKELETON, Skeleton(s)}}));
    for (bool rampFlag : {false, true}) {
        // The track's second runs on the model clock: at its start.
        ModelClockToPhase(1000, 100000);
        CModelGeom *geom = nullptr;
        CModelSkel *skel = nullptr;
        // Loads the file's data ahead of the instance so that the material can be changed in it.
        // ModelCreate then builds from this same cached data and sees the changed flag.
        ModelFileLoad(path.c_str(), &geom, &skel, nullptr);
        ASSERT_TRUE(geom && geom->m_layeredMtls.size() == 1);
        // Bit 0 of the material's secondary flags asks clouds for a ramp.
        geom->m_layeredMtls[0].secondary = rampFlag ? 1 : 0;
        HModel model = ModelCreate(path.c_str(), &m_at, MODEL_FLAG_SHOWN, nullptr);
        ASSERT_TRUE(ModelIsLoaded(model));
        CModel *m = IModelFromHandle(model);
        const CIGrCloud *cloud = GrCloudFromHandle(m->m_iClouds[0].cloud);
        const CIGrLightning *lightning = GrLightningFromHandle(m->m_iLightnings[0]);
        // The graphics core samples a ramp into a table of its own; without one a single entry.
        EXPECT_EQ(cloud->m_colors.Count() > 1, rampFlag) << rampFlag;
        const unsigned n = lightning->m_colors.Count();
        ASSERT_GT(n, 1u);
        // Sampled over a bolt's life (0.2 s), inside the track's steady half second.
        EXPECT_EQ(lightning->m_colors[0], 0xFF0000FFu);
        EXPECT_EQ(lightning->m_colors[n - 1], 0xFF0000FFu);
        // Each frame the track colours the geoset, the lightning and a cloud without a ramp.
        TArray<HGrModel> list;
        ModelUpdate(model, 0.01f, &list, 0);
        const auto &sub = GrModelFromHandle(m->m_grModel)->m_submodel;
        // The submodels are the geoset, the cloud and the lightning, in that order, which gives
        // the indices used below.
        ASSERT_EQ(sub.Count(), 3u);
        EXPECT_EQ(sub[0].color, 0xFF0000FFu);
        // With a ramp the particles get their colours from it, so the cloud's submodel must not
        // take the track's colour as well.
        EXPECT_EQ(sub[1].color == 0xFF0000FFu, !rampFlag) << rampFlag;
        EXPECT_EQ(sub[2].color, 0xFF0000FFu);
        HandleClose(model);
        // Drops the geometry whose flag was changed, so the next pass starts from the file again.
        ModelFileCacheDestroy();
    }
}

// A geoset may name only transform slots that bones fill, and a material's texture-coordinate sets
// must follow on without a gap. The load checks both and gives a placeholder where they fail.
TEST_F(MdlInstTest, DataTheGraphicsCoreWouldAssertOnGivesThePlaceholder) {
    SkelSpec two;
    two.bones = {BoneSpec{}, BoneSpec{}};
    SkelSpec slotless = two;
    // A bone without a slot leaves the two-bone skeleton just one, so slot 1, valid with the plain
    // two-bone skeleton, names nothing here.
    slotless.bones[0].flags = 0x10000000;  // the first bone fills no transform slot
    // The triangle's layer sampling coordinate set 2 with nothing in set 1.
    CBytes gap = TriangleGeometry();
    gap.Put(94, 2, 1);
    // The cases come in pairs around the limit: one bone allows slot 0 but not 1, and two bones
    // allow slot 1 unless one of them has no slot.
    struct {
        const char *name;
        CBytes geom, skel;
        const char *log;  // NULL: loaded
    } cases[] = {
        {"slot 0 of one bone", TriangleGeometry({{0, 1, 2}}, 0), OneBoneSkeleton(), nullptr},
        {"slot 1 of one bone", TriangleGeometry({{0, 1, 2}}, 1), OneBoneSkeleton(),
         "a geoset's transform palette names a slot no bone fills"},
        {"slot 1 of two bones", TriangleGeometry({{0, 1, 2}}, 1), Skeleton(two), nullptr},
        {"slot 1 of two bones, one slotless", TriangleGeometry({{0, 1, 2}}, 1), Skeleton(slotless),
         "a geoset's transform palette names a slot no bone fills"},
        {"coordinate sets 0 and 2", gap, OneBoneSkeleton(), "a material's texture-coordinate sets leave a gap"},
    };
    for (auto &c : cases) {
        CTestLog log;
        std::u16string path = Write("case.mdl", Riff({{MDL_CHUNK_GEOMETRY, c.geom}, {MDL_CHUNK_SKELETON, c.skel}}));
        HModel model = ModelCreate(path.c_str(), &m_at, 0, nullptr);
        EXPECT_EQ(ModelIsLoaded(model), !c.log) << c.name;
        std::vector<std::string> lines = log.Take();
        // A case that loads must also leave the log empty, so a warning on valid data fails the
        // test. The first line is read for the message only when the check fails, which means that
        // there is one.
        if (c.log)
            EXPECT_TRUE(Logged(lines, c.log)) << c.name;
        else
            EXPECT_TRUE(lines.empty()) << c.name << ": " << lines[0];
        HandleClose(model);
        ModelFileCacheDestroy();
    }
}
