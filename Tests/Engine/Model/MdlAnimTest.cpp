// Model animation: key tracks, the pose, sequences and their events, detail levels and views.
#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Base/File/ExeFileLayer.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlInt.h"
#include "Tests/Engine/Gr/GrGeosetFixture.h"
#include "Tests/Engine/Model/MdlTestFile.h"
#include "Tests/TestSupport.h"

namespace {

using namespace mdltest;

class MdlAnimTest : public GrGeometryTest {
protected:
    void TearDown() override {
        while (m_pushed--)
            ModelViewPop();
        ModelViewSet(0, 0, 0, 0, 1, 0);
        IModelResetFallbackForTest();
        IModelSetTexturesLoadedFn(nullptr);
        ModelFileCacheDestroy();
        SndResetForTest();
        GrGeometryTest::TearDown();
    }
    HModel Create(const char *name, const SkelSpec &s, CBytes geometry = TriangleGeometry(),
                  std::vector<std::pair<u32, CBytes>> extra = {}) {
        extra.push_back({MDL_CHUNK_GEOMETRY, geometry});
        extra.push_back({MDL_CHUNK_SKELETON, Skeleton(s)});
        TestWriteFile(m_dir.File(name), Riff(extra));
        std::u16string path = TestU16(m_dir.File(name));
        HModel model = ModelCreate(path.c_str(), &m_at, 0, nullptr);
        EXPECT_TRUE(ModelIsLoaded(model)) << name;
        return model;
    }
    // One frame: the clock and the instance advance by ticks.
    static void Frame(HModel model, i32 ticks, u32 flags = 0) {
        TArray<HGrModel> list;
        ModelFrameUpdate((float)ticks / 100000.0f);
        ModelUpdate(model, (float)ticks / 100000.0f, &list, flags);
    }
    static const GrMatrix &Slot(HModel model, unsigned slot) {
        return *IGrModelGetTransformMatrix(GrModelFromHandle(IModelFromHandle(model)->m_grModel), slot);
    }
    CTestDir m_dir;
    Coord3f m_at{0, 0, 0};
    int m_pushed = 0;
};

}  // namespace

// ---- key tracks ------------------------------------------------------------------------------------

TEST(MdlKeysTest, SearchAgreesWithUpperBoundOnRandomTracks) {
    std::mt19937 rng(71);
    for (int track = 0; track < 10000; ++track) {
        u32 n = 2 + rng() % 12;
        std::vector<i32> times(n);
        i32 t = (i32)(rng() % 50) - 25;
        for (i32 &k : times)
            k = t += 1 + (i32)(rng() % 40);
        i32 probe = times[0] - 20 + (i32)(rng() % (u32)(times[n - 1] - times[0] + 40));
        MdlKeyPos k = MdlKeySearch(reinterpret_cast<const u8 *>(times.data()), n, probe);
        u32 hi = (u32)(std::upper_bound(times.begin(), times.end(), probe) - times.begin());
        u32 lo = std::clamp(hi, 1u, n - 1) - 1;
        ASSERT_EQ(k.a, lo) << track;
        ASSERT_EQ(k.b, lo + 1) << track;
        float f = std::clamp((float)(probe - times[lo]) / (float)(times[lo + 1] - times[lo]), 0.0f, 1.0f);
        ASSERT_EQ(k.f, f) << track;
    }
}

TEST(MdlKeysTest, FractionsAtTheEdges) {
    const i32 two[] = {0, 100}, four[] = {0, 10, 20, 30}, same[] = {0, 10, 10, 20}, one[] = {5};
    struct {
        const i32 *times;
        u32 n;
        i32 t;
        u32 a, b;
        float f;
    } cases[] = {
        {two, 2, -5, 0, 1, 0}, {two, 2, 0, 0, 1, 0},   {two, 2, 50, 0, 1, 0.5f},
        {two, 2, 100, 0, 1, 1}, {two, 2, 200, 0, 1, 1}, {four, 4, 20, 2, 3, 0},
        {same, 4, 10, 2, 3, 0},  // equal neighbours: the later key holds, no division by zero
        {one, 1, 99, 0, 0, 0},   // a single key is its value
    };
    for (auto &c : cases) {
        MdlKeyPos k = MdlKeySearch(reinterpret_cast<const u8 *>(c.times), c.n, c.t);
        EXPECT_EQ(k.a, c.a) << c.t;
        EXPECT_EQ(k.b, c.b) << c.t;
        EXPECT_EQ(k.f, c.f) << c.t;
    }
    EXPECT_EQ(MdlKeyIndex(reinterpret_cast<const u8 *>(four), 4, -1), 0u);
    EXPECT_EQ(MdlKeyIndex(reinterpret_cast<const u8 *>(four), 4, 25), 2u);
    EXPECT_EQ(MdlKeyIndex(reinterpret_cast<const u8 *>(four), 4, 30), 3u);
}

TEST(MdlKeysTest, ColoursAndBytesTruncate) {
    // Two keys at 0 and 100: argb 0x00000000 and 0xFF0A1403.
    CBytes track;
    track.U32(0).U32(100).U32(0).U32(0xFF0A1403u);
    const u8 *p = reinterpret_cast<const u8 *>(track.b.data());
    // At 50: 1.5, 10, 5 truncate to 1, 10, 5; alpha 127.5 x 0.5 truncates to 63.
    EXPECT_EQ(MdlKeyColor(p, 2, 50, 0.5f), 0x3F050A01u);
    CBytes bytes;
    bytes.U32(0).U32(100).U8(0).U8(255);
    EXPECT_EQ(MdlKeyByte(reinterpret_cast<const u8 *>(bytes.b.data()), 2, 50), 127.0f / 255.0f);
}

TEST(MdlKeysTest, QuaternionBlendAgainstEigen) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> any(-1, 1), frac(0, 1);
    int nearOne = 0, far = 0;
    for (int i = 0; i < 5000; ++i) {
        Eigen::Quaternionf a = Eigen::Quaternionf::UnitRandom(), b = Eigen::Quaternionf::UnitRandom();
        // Unnormalised inputs reach both branches.
        float sa = 0.7f + 0.6f * frac(rng), sb = 0.7f + 0.6f * frac(rng), f = frac(rng);
        const float qa[4] = {a.x() * sa, a.y() * sa, a.z() * sa, a.w() * sa};
        const float qb[4] = {b.x() * sb, b.y() * sb, b.z() * sb, b.w() * sb};
        float out[4];
        MdlQuatBlend(qa, qb, f, out);
        Eigen::Vector4f va(qa[0], qa[1], qa[2], qa[3]), vb(qb[0], qb[1], qb[2], qb[3]);
        if (va.dot(vb) < 0)
            vb = -vb;
        Eigen::Vector4f r = (1 - f) * va + f * vb;
        float w = r.squaredNorm();
        Eigen::Vector4f exact = r.normalized();
        Eigen::Vector4f got(out[0], out[1], out[2], out[3]);
        if (w >= 0.9f && w <= 1.1f) {
            ++nearOne;
            ASSERT_LT((got - exact).norm(), 1e-3f) << w;
        } else {
            ++far;
            ASSERT_LT((got - exact).norm(), 1e-6f) << w;
        }
    }
    EXPECT_GT(nearOne, 100);
    EXPECT_GT(far, 100);
    // Opposite signs of one rotation blend to it at every fraction.
    const float id[4] = {0, 0, 0, 1}, neg[4] = {0, 0, 0, -1};
    for (float f : {0.0f, 0.3f, 0.5f, 1.0f}) {
        float out[4];
        MdlQuatBlend(id, neg, f, out);
        EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{0, 0, 0, 1})) << f;
    }
}

TEST(MdlKeysTest, RotationRowsAreTheTransposedRotationMatrix) {
    for (int i = 0; i < 100; ++i) {
        Eigen::Quaternionf q = Eigen::Quaternionf::UnitRandom();
        const float v[4] = {q.x(), q.y(), q.z(), q.w()};
        float rows[3][4];
        MdlRotationRows(v, {1, 2, 3}, rows);
        Eigen::Matrix3f want = q.toRotationMatrix().transpose();
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(rows[r][c], want(r, c), 1e-6f);
            ASSERT_EQ(rows[r][3], (float)(r + 1));
        }
    }
}

// ---- sequences ---------------------------------------------------------------------------------------

TEST_F(MdlAnimTest, CrossFadesAndTheirTakeover) {
    SkelSpec s;
    s.seqs = {{1, 0, 1000000}, {2, 0, 1000000}, {3, 0, 1000000}};
    HModel model = Create("walker.mdl", s);
    CModel *m = IModelFromHandle(model);
    auto weight = [&] { return m->m_blendElapsed < m->m_blendTime ? m->m_blendRatio * (1 - (float)m->m_blendElapsed / m->m_blendTime) : 0.0f; };
    // A to B: A fades out over 20,000 ticks.
    ModelPlaySequence(model, 1, 0);
    ModelPlaySequence(model, 2, 0);
    EXPECT_EQ(m->m_blendSeq.seq, 0u);
    EXPECT_EQ(m->m_blendTime, 20000);
    EXPECT_FLOAT_EQ(IModelAdvance(m, 5000), 0.75f);
    // At 0.75 A stays the secondary while C replaces B as the primary.
    ModelPlaySequence(model, 3, 0);
    EXPECT_EQ(m->m_blendSeq.seq, 0u);
    EXPECT_FLOAT_EQ(IModelAdvance(m, 10000), 0.25f);
    EXPECT_FLOAT_EQ(weight(), 0.25f);
    // At 0.25 A gives way: C becomes the secondary of a new fade.
    ModelPlaySequence(model, 2, 0);
    EXPECT_EQ(m->m_blendSeq.seq, 2u);
    EXPECT_EQ(m->m_blendTime, 20000);
    // Flag 2: no fade at all.
    ModelPlaySequence(model, 1, MODEL_PLAY_NO_FADE);
    EXPECT_EQ(m->m_blendTime, 0);
    EXPECT_EQ(IModelAdvance(m, 1000), 0.0f);
    // Flag 0x10 on the playing sequence keeps its time.
    i32 time = m->m_seq.time;
    ModelPlaySequence(model, 1, MODEL_PLAY_KEEP_TIME | MODEL_PLAY_NO_FADE);
    EXPECT_EQ(m->m_seq.time, time);
    HandleClose(model);
}

TEST_F(MdlAnimTest, AnExplicitBlendTakenOverByTheOldPrimary) {
    SkelSpec s;
    s.seqs = {{1, 0, 1000000}, {2, 0, 1000000}, {3, 0, 1000000}};
    HModel model = Create("walker.mdl", s);
    CModel *m = IModelFromHandle(model);
    ModelPlaySequence(model, 1, MODEL_PLAY_NO_FADE);
    ModelBlendSequence(model, 2, 0, 1.0f, 0.0f, 0.0f, 0.25f);
    IModelAdvance(m, 1000);
    // The blend's weight 0.25 is below one half: the old primary becomes the secondary at 0.75
    // fading over 0.25 x 20,000 ticks.
    ModelPlaySequence(model, 3, 0);
    EXPECT_EQ(m->m_blendSeq.seq, 0u);
    EXPECT_FLOAT_EQ(m->m_blendRatio, 0.75f);
    EXPECT_EQ(m->m_blendTime, 5000);
    EXPECT_EQ(m->m_rampOutTime, 5000);
    HandleClose(model);
}

TEST_F(MdlAnimTest, BlendRampsInHoldsAndRampsOut) {
    SkelSpec s;
    s.seqs = {{1, 0, 1000000}, {2, 0, 1000000}};
    HModel model = Create("walker.mdl", s);
    CModel *m = IModelFromHandle(model);
    ModelPlaySequence(model, 1, MODEL_PLAY_NO_FADE);
    ModelBlendSequence(model, 1, 0.0f, 1.0f, 0.1f, 0.2f, 0.5f);
    // A second blend while one runs is ignored.
    ModelBlendSequence(model, 0, 0.0f, 2.0f, 0.0f, 0.0f, 1.0f);
    EXPECT_EQ(m->m_blendTime, 100000);
    struct {
        i32 at;
        float x;
    } samples[] = {{5000, 0.25f}, {10000, 0.5f}, {50000, 0.5f}, {80000, 0.5f}, {90000, 0.25f}, {100000, 0}};
    i32 now = 0;
    for (auto &c : samples) {
        EXPECT_NEAR(IModelAdvance(m, c.at - now), c.x, 1e-6f) << c.at;
        now = c.at;
    }
    EXPECT_FALSE(m->m_flags & MODEL_FLAG_BLENDING);
    HandleClose(model);
}

TEST_F(MdlAnimTest, AdvanceLoopsPlaysOnceAndFiresEventsInRange) {
    SkelSpec s;
    // Sequence 0 loops from 20; sequence 1 plays its whole span; both have a sound every 10 ticks.
    s.seqs = {{1, 0, 100, 20}, {2, 1000, 1100}};
    for (i32 t = 0; t < 100; t += 10) {
        s.sounds.push_back({0, t, 0});
    }
    for (i32 t = 0; t < 100; t += 10)
        s.sounds.push_back({1, t, 0});
    HModel model = Create("clock.mdl", s, TriangleGeometry(), {{MDL_CHUNK_SOUND_NAMES, NameList({u"tick.wav"})}});
    CModel *m = IModelFromHandle(model);
    auto played = [] { return SndTakeLog().size(); };
    struct {
        u32 seq, flags;
        i32 from, dt, lands;
        size_t sounds;
        bool playing;
    } cases[] = {
        {0, 0, 90, 30, 40, 3, true},     // [90, 100) and [20, 40)
        {0, 0, 90, 10, 20, 1, true},     // exactly to the end lands on the loop start
        {0, 0, 10, 20, 30, 2, true},     // inside: [10, 30)
        {1, MODEL_PLAY_ONCE, 1080, 50, 1100, 2, true},   // past the end stops there
        {1, MODEL_PLAY_ONCE, 1100, 50, 1100, 0, false},  // and then fires nothing
        {1, MODEL_PLAY_FROZEN, 1050, 50, 1050, 0, true}, // frozen keeps its time
    };
    for (auto &c : cases) {
        m->m_seq = {c.flags, c.from, c.seq};
        m->m_blendTime = 0;
        played();
        m->m_flags &= ~MODEL_FLAG_DIRTY;
        IModelAdvance(m, c.dt);
        EXPECT_EQ(m->m_seq.time, c.lands) << c.from << "+" << c.dt;
        EXPECT_EQ(played(), c.sounds) << c.from << "+" << c.dt;
        EXPECT_EQ((m->m_flags & MODEL_FLAG_DIRTY) != 0, c.playing) << c.from << "+" << c.dt;
    }
    HandleClose(model);
}

TEST_F(MdlAnimTest, TheLoopSeamMixesBothEnds) {
    SkelSpec s;
    s.seqs = {{1, 0, 100000}};
    HModel model = Create("walker.mdl", s);
    CModel *m = IModelFromHandle(model);
    EXPECT_FLOAT_EQ(IModelAdvance(m, 5000), 0.25f);
    EXPECT_EQ(m->m_blendSeq.time, 100000);
    EXPECT_FLOAT_EQ(IModelAdvance(m, 50000), 0.0f);
    EXPECT_FLOAT_EQ(IModelAdvance(m, 40000), 0.25f);
    EXPECT_EQ(m->m_blendSeq.time, 0);
    HandleClose(model);
}

TEST_F(MdlAnimTest, LinksPlayTheirParentsSequences) {
    SkelSpec body;
    body.seqs = {{1, 0, 100000}, {2, 0, 100000}};
    body.points = {{0x1111, {}}, {36543, {}}};
    HModel parent = Create("body.mdl", body);
    SkelSpec gear = body;
    gear.points.clear();
    HModel cape = Create("cape.mdl", gear), sword = Create("sword.mdl", gear), own = Create("own.mdl", gear);
    ModelPlaySequence(parent, 2, MODEL_PLAY_NO_FADE);
    ModelLink(parent, 0x1111, cape, 0);
    ModelLink(parent, 36543, sword, 0);
    ModelLink(parent, 0x1111, own, MODEL_LINK_OWN_SEQUENCE);
    CModel *c = IModelFromHandle(cape), *w = IModelFromHandle(sword), *o = IModelFromHandle(own);
    // Linking starts the parent's sequence without a fade.
    EXPECT_EQ(c->m_seq.seq, 1u);
    EXPECT_EQ(c->m_seq.flags, (u32)MODEL_PLAY_NO_FADE);
    EXPECT_EQ(o->m_seq.seq, 0u);
    IModelAdvance(w, 3000);
    ModelPlaySequence(parent, 1, 0);
    EXPECT_EQ(c->m_seq.seq, 0u);
    EXPECT_EQ(w->m_seq.seq, 0u);
    EXPECT_EQ(o->m_seq.seq, 0u);
    EXPECT_EQ(w->m_seq.time, 0);
    // At key 36543 a link asked for the sequence it already plays keeps its time.
    IModelAdvance(w, 3000);
    ModelPlaySequence(parent, 1, MODEL_PLAY_NO_FADE);
    EXPECT_EQ(w->m_seq.time, 3000);
    EXPECT_EQ(c->m_seq.time, 0);
    for (HModel h : {cape, sword, own, parent})
        HandleClose(h);
}

TEST_F(MdlAnimTest, LookupWithFallback) {
    SkelSpec s;
    s.seqs = {{10, 0, 0}, {20, 0, 0}, {20, 5, 5}, {30, 0, 0}};
    HModel model = Create("walker.mdl", s);
    const ModelSequenceFallback pairs[] = {{25, 30}, {26, 99}, {27, 0xFFFFFFFF}};
    ModelSetSequenceFallback(3, pairs);
    CModel *m = IModelFromHandle(model);
    struct {
        u32 id, seq;
    } cases[] = {{20, 1}, {25, 3}, {26, 0}, {27, 0}, {99, 0}};
    for (auto &c : cases)
        EXPECT_EQ(IModelFindSequence(m, c.id), c.seq) << c.id;
    u32 count, start;
    ModelGetSequenceRange(model, 20, &count, &start);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(start, 1u);
    ModelGetSequenceRange(model, 15, &count, &start);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(start, 1u);
    CTestLog log;
    ModelSequenceInfo info;
    ModelGetSequenceInfo(model, 9, &info);
    EXPECT_EQ(info.animationId, 10u);
    EXPECT_EQ(log.Take().size(), 1u);
    TArray<u32> ids;
    ModelGetSequenceIds(model, &ids);
    EXPECT_EQ(std::vector<u32>(ids.begin(), ids.end()), (std::vector<u32>{10, 20, 20, 30}));
    HandleClose(model);
}

TEST_F(MdlAnimTest, DeformersFollowTheirWeightAndStop) {
    SkelSpec s;
    s.bones = {BoneSpec{}, BoneSpec{}, BoneSpec{}};
    s.seqs = {{1, 0, 0}, {5, 1000, 3000}};
    s.deformers = {{5, {3, 0, 2}}};
    HModel model = Create("face.mdl", s);
    CModel *m = IModelFromHandle(model);
    ModelPlayDeformer(model, 5, 2.0f, MODEL_PLAY_FROZEN);
    ASSERT_EQ(m->m_deformers.size(), 2u);
    EXPECT_EQ(m->m_deformers[0].bone, 1u);  // sorted by bone; bone 0 is none
    EXPECT_EQ(m->m_deformers[1].bone, 2u);
    EXPECT_EQ(m->m_deformers[0].weight, 1.0f);
    ModelSetDeformerWeight(model, 5, 0.5f);
    EXPECT_EQ(m->m_deformers[0].state.time, 2000);
    IModelAdvance(m, 500);
    EXPECT_EQ(m->m_deformers[1].state.time, 2000);
    CTestLog log;
    ModelPlayDeformer(model, 6, 1.0f, 0);
    EXPECT_EQ(log.Take().size(), 1u);
    ModelStopDeformer(model, 5);
    EXPECT_TRUE(m->m_deformers.empty());
    HandleClose(model);
}

// ---- pose, detail and views ------------------------------------------------------------------------

TEST_F(MdlAnimTest, BonesPoseInTheirParentsFrame) {
    SkelSpec s;
    s.seqs = {{1, 0, 100000}};
    // Bone 0 turns a quarter about z over the sequence; bone 1, its child, sits 10 along x of it
    // and scales by 2; bone 2, a sibling of bone 0 (pops both), has no keys and stays at its pivot.
    const float h = std::sqrt(0.5f);
    BoneSpec root, child, sibling;
    root.rotation = {{0, {0, 0, 0, 1}}, {100000, {0, 0, h, h}}};
    child.pivot = {10, 0, 0};
    child.scale = {{0, {2, 2, 2}}};
    sibling.flags = 2;
    sibling.pivot = {5, 5, 5};
    s.bones = {root, child, sibling};
    // The triangle on the last bone's slot gives the graphics model all three.
    HModel model = Create("arm.mdl", s, TriangleGeometry({{0, 1, 2}}, 2));
    ModelPlaySequence(model, 1, MODEL_PLAY_NO_FADE);
    Frame(model, 50000);
    // Reference: the instance sits at the origin unturned; the pose is parent x T(pivot + p) x R x
    // S x T(-pivot), with R the conjugate of the key's rotation.
    Eigen::Quaternionf q = Eigen::Quaternionf::Identity().slerp(0.5f, Eigen::Quaternionf(h, 0, 0, h));
    Eigen::Affine3f b0 = Eigen::Affine3f::Identity();
    b0.linear() = q.toRotationMatrix().transpose();
    Eigen::Affine3f b1 = b0 * Eigen::Translation3f(10, 0, 0) * Eigen::Scaling(2.0f) * Eigen::Translation3f(-10, 0, 0);
    Eigen::Affine3f b2 = Eigen::Affine3f::Identity();
    struct {
        unsigned slot;
        Eigen::Affine3f want;
    } cases[] = {{0, b0}, {1, b1}, {2, b2}};
    for (auto &c : cases) {
        const GrMatrix &m = Slot(model, c.slot);
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(m.m[r][k], c.want.matrix()(r, k), 1e-4f) << c.slot << " " << r << k;
    }
    HandleClose(model);
}

TEST_F(MdlAnimTest, ActionPointsAndDetachedLinksFollowTheirBone) {
    SkelSpec s;
    s.seqs = {{1, 0, 100000}};
    BoneSpec bone;
    bone.position = {{0, {0, 0, 0}}, {100000, {0, 0, -40}}};
    s.bones = {bone};
    s.points = {{0x1111, {0, 10, 0}}};
    HModel model = Create("hand.mdl", s);
    SkelSpec torch;
    HModel link = Create("torch.mdl", torch);
    ModelLink(model, 0x1111, link, MODEL_LINK_DETACHED);
    const Coord3f at{100, 200, 0}, forward{1, 0, 0}, up{0, 0, -1};
    ModelSetPosition(model, &at, &forward, &up);
    ModelPlaySequence(model, 1, MODEL_PLAY_NO_FADE);
    Frame(model, 50000);
    TArray<Coord3f> points, directions;
    ModelGetActionPoints(model, 0x1111, &points, &directions);
    ASSERT_EQ(points.Count(), 1u);
    // Facing +x the model's y axis is the world's +x; the bone has risen 20 (up is -z).
    EXPECT_NEAR(points[0].x, 110, 1e-4f);
    EXPECT_NEAR(points[0].y, 200, 1e-4f);
    EXPECT_NEAR(points[0].z, -20, 1e-4f);
    EXPECT_NEAR(directions[0].x, 1, 1e-6f);
    // The detached link is placed there in world terms, turned like the point.
    CModel *l = IModelFromHandle(link);
    EXPECT_NEAR(l->m_position.x, 110, 1e-4f);
    EXPECT_NEAR(l->m_position.z, -20, 1e-4f);
    EXPECT_NEAR(l->m_forward.x, 1, 1e-6f);
    EXPECT_TRUE(l->m_flags & MODEL_FLAG_ORIENTED);
    HandleClose(link);
    HandleClose(model);
}

TEST_F(MdlAnimTest, ABillboardBoneFacesTheView) {
    SkelSpec s;
    BoneSpec bone;
    bone.flags = 0x40000000;
    s.bones = {bone};
    HModel model = Create("sprite.mdl", s);
    // Looking along +x: the billboard turns the bone's y axis towards the eye.
    ModelViewSet(-100, 0, 0, 1, 0, 0);
    Frame(model, 1000);
    const GrMatrix &m = Slot(model, 0);
    const ModelView &v = IModelViewTop();
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(m.m[r][k], v.billboard[r][k], 1e-2f);  // row lengths by fast roots
    EXPECT_NEAR(m.m[0][1], -1.0f, 1e-2f);  // n = -dir
    HandleClose(model);
}

TEST_F(MdlAnimTest, DetailLevelsByDistance) {
    SkelSpec s;
    CBytes geom = TriangleGeometry({{0, 1, 2, 0, 2, 1}, {0, 1, 2, 0, 2, 1, 0, 1, 2}, {0, 1, 2}});
    // Stored geoset flag bit 16: not drawn at the coarsest level.
    geom.Put(103, 1, 2);
    HModel model = Create("man.mdl", s, geom);
    CModel *m = IModelFromHandle(model);
    struct {
        float distance;
        bool maxLod;
        u32 level;
    } cases[] = {{499, false, 1}, {501, false, 2}, {1249, false, 2}, {1251, false, 4}, {5000, true, 1}, {100, false, 1}};
    for (auto &c : cases) {
        ModelViewSet(c.distance, 0, 0, -1, 0, 0);
        if (c.maxLod)
            ModelSetMaxLod(TRUE);
        IModelSelectLod(m, 0);
        if (c.maxLod)
            ModelSetMaxLod(FALSE);
        EXPECT_EQ(m->m_flags2 & 7, c.level) << c.distance;
        EXPECT_EQ(GrModelFromHandle(m->m_grModel)->m_submodel[0].geoset,
                  GrGeosetFromHandle(m->m_geom->m_grGeosets[c.level == 1 ? 0 : c.level == 2 ? 1 : 2]))
            << c.distance;
        EXPECT_EQ(GrModelFromHandle(m->m_grModel)->m_submodel[0].visible, c.level == 4 ? FALSE : TRUE)
            << c.distance;
    }
    m->m_flags |= MODEL_FLAG_FULL_DETAIL;
    ModelViewSet(5000, 0, 0, -1, 0, 0);
    IModelSelectLod(m, 0);
    EXPECT_EQ(m->m_flags2 & 7, 1u);
    HandleClose(model);
}

TEST_F(MdlAnimTest, ViewStackAndBillboardRows) {
    ModelViewSet(1, 2, 3, 1, 0, 0);
    const ModelView before = IModelViewTop();
    EXPECT_EQ(std::vector<float>(&before.upright[0][0], &before.upright[0][0] + 12),
              (std::vector<float>{0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0}));
    // Straight down keeps the matrices but moves the eye.
    ModelViewSet(7, 8, 9, 0, 0, 1);
    EXPECT_EQ(IModelViewTop().eye.x, 7.0f);
    EXPECT_EQ(memcmp(IModelViewTop().billboard, before.billboard, sizeof before.billboard), 0);
    for (; m_pushed < 8; ++m_pushed)
        ModelViewPush();
    EXPECT_EQ(IModelViewTop().eye.y, 8.0f);
    EXPECT_EXIT(ModelViewPush(), ::testing::ExitedWithCode(1), "MODEL_VIEW_ABUSE");
    EXPECT_EQ(ModelSetHighDetail(TRUE), 1);
    EXPECT_EQ(ModelSetHighDetail(TRUE), 1);
    EXPECT_EQ(ModelSetHighDetail(FALSE), -1);
    EXPECT_TRUE(IModelHighDetail());
    ModelSetHighDetail(FALSE);
    EXPECT_FALSE(IModelHighDetail());
    EXPECT_TRUE(ModelPreload(u"/tmp/not-an-archive.mdl"));
}

// ---- the per-frame update ------------------------------------------------------------------------

TEST_F(MdlAnimTest, SequenceSoundsStartAtTheirPlacedOffsets) {
    SkelSpec s;
    s.seqs = {{1, 0, 100000}};
    s.sounds = {{0, 500, 0, {10, 0, 0}}};
    struct {
        u32 flags;
        const char *want;
    } cases[] = {{0, "step.wav, 0x801, 100 190 0, 500)"}, {MODEL_FLAG_SOUND_ALT, "step.wav, 0x2801, 100 190 0, 500)"}};
    for (auto &c : cases) {
        HModel model = Create("walker.mdl", s, TriangleGeometry(), {{MDL_CHUNK_SOUND_NAMES, NameList({u"step.wav"})}});
        CModel *m = IModelFromHandle(model);
        m->m_flags |= c.flags;
        // Facing +x, the model's x axis points to -y.
        const Coord3f at{100, 200, 0}, forward{1, 0, 0}, up{0, 0, -1};
        ModelSetPosition(model, &at, &forward, &up);
        ModelSetSoundVariable(model, 3, 4);
        SndTakeLog();
        Frame(model, 400);
        EXPECT_TRUE(SndTakeLog().empty());
        Frame(model, 200);
        auto lines = SndTakeLog();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_NE(lines[0].find(c.want), std::string::npos) << lines[0];
        EXPECT_NE(lines[1].find("SndSetScriptVariable"), std::string::npos) << lines[1];
        EXPECT_TRUE(m->m_flags & MODEL_FLAG_SOUNDS);
        HandleClose(model);
        ModelFileCacheDestroy();
    }
}

TEST_F(MdlAnimTest, ModelEventsLinkTransientModelsThatGoWhenDone) {
    SkelSpec spark;
    spark.attachKey = 0x1111;
    HandleClose(Create("spark.mdl", spark));  // writes the file
    SkelSpec s;
    s.seqs = {{1, 0, 100000}};
    s.points = {{0x1111, {0, 0, 0}}};
    s.modelEvents = {{300, 0}, {300, 0}, {5000, 0}};
    HModel model = Create("caster.mdl", s, TriangleGeometry(), {{MDL_CHUNK_EVENT_MODELS, NameList({u"spark.mdl"})}});
    CModel *m = IModelFromHandle(model);
    ModelPlaySequence(model, 1, MODEL_PLAY_NO_FADE);
    m->m_seq.time = 0;
    // Both events at 300 fire within one advance; the third waits for its time.
    IModelAdvance(m, 1000);
    EXPECT_EQ(m->m_linkCount, 2u);
    for (CModel *link : *m->m_actionPoints[0].links)
        EXPECT_TRUE(link->m_flags & MODEL_FLAG_LINK_TRANSIENT);
    // They play once, stop moving and have no particles: the next drawn update unlinks them.
    Frame(model, 100);
    Frame(model, 100);
    EXPECT_EQ(m->m_linkCount, 0u);
    HandleClose(model);
}

TEST_F(MdlAnimTest, VisibilityTracksShowAndHideTheirParts) {
    SkelSpec s;
    s.seqs = {{1, 0, 100000}};
    s.points = {{0x1111, {}}};
    // Track 0 (its own bit) is on while its key index is even: off from 20,000 to 30,000 and from
    // 40,000. Track 1 follows track 0 and its own keys, which hold it on until 90,000.
    s.visTracks = {{0, 1, {10000, 20000, 30000, 40000}}, {0, 1, {0, 90000}}};
    CBytes geom = TriangleGeometry();
    geom.Put(72, 2);
    geom.U32(1).U32(0).U32(0);  // list 0: geoset 0
    geom.U32(1).U32(3).U32(0);  // list 1: action point 0
    HModel model = Create("blink.mdl", s, geom);
    CModel *m = IModelFromHandle(model);
    ModelPlaySequence(model, 1, MODEL_PLAY_NO_FADE);
    auto geosetShown = [&] { return GrModelFromHandle(m->m_grModel)->m_submodel[0].visible != FALSE; };
    struct {
        i32 step;
        bool geoset, point;
    } frames[] = {{5000, true, true}, {20000, false, false}, {10000, true, true}, {10000, false, false}};
    for (auto &f : frames) {
        Frame(model, f.step);
        EXPECT_EQ(geosetShown(), f.geoset) << m->m_seq.time;
        EXPECT_EQ(m->m_actionPoints[0].active != 0, f.point) << m->m_seq.time;
    }
    HandleClose(model);
}

TEST_F(MdlAnimTest, CloudsStepEveryFiveHundredTicksWithTheTimeGathered) {
    Particles p;
    p.clouds = {Cloud(1)};
    p.emitters = {Emitter(0, 0)};
    SkelSpec s;
    s.points = {{0x1111, {}}};
    HModel model = Create("smoke.mdl", s, WithParticles(TriangleGeometry(), p));
    CModel *m = IModelFromHandle(model);
    CIGrCloud *cloud = GrCloudFromHandle(m->m_iClouds[0].cloud);
    CIGrCloud::Particle particle{};
    particle.lifetime = 1.5f;
    particle.age = 0.5f;
    cloud->m_particleArray.Add(particle);
    struct {
        i32 step;
        float age;
    } frames[] = {{200, 0.5f}, {200, 0.5f}, {200, 0.506f}, {400, 0.506f}, {100, 0.511f}};
    for (auto &f : frames) {
        Frame(model, f.step);
        EXPECT_NEAR(cloud->m_particleArray[0].age, f.age, 1e-5f) << f.step;
        EXPECT_TRUE(m->m_flags & MODEL_FLAG_PARTICLES);
    }
    HandleClose(model);
}

TEST_F(MdlAnimTest, ClockTracksRunOnPastThirtyTwoBits) {
    SkelSpec s;
    // A colour track of 1,000 ticks on the clock: red rises from 0 to 200.
    s.colours = {{0xC0105, {{0, 0xFF000000u}, {1000, 0xFFC80000u}}}};
    CBytes geom = TriangleGeometry();
    geom.Put(MDL_GEOMETRY_HEADER_BYTES + 2, 0xC0105);  // the material's colour hash
    HModel model = Create("glow.mdl", s, geom);
    auto red = [&] {
        return (GrModelFromHandle(IModelFromHandle(model)->m_grModel)->m_submodel[0].color >> 16) & 0xFF;
    };
    for (i64 target : {(i64)1 << 31, (i64)1 << 32}) {
        // Large frames to just past the target.
        while (ModelGetClock() < target)
            ModelFrameUpdate(20000.0f);
        for (int i = 0; i < 12; ++i) {
            TArray<HGrModel> list;
            ModelUpdate(model, 0.001f, &list, 0);
            // The colour at the clock's place in the span, taken in 64 bits.
            const double phase = (double)(ModelGetClock() % 1000);
            EXPECT_NEAR((double)red(), 200.0 * phase / 1000.0, 1.0) << target << " " << ModelGetClock();
            ModelFrameUpdate(0.00093f);
        }
    }
    HandleClose(model);
}

TEST_F(MdlAnimTest, PreloadKeepsTheNewestThirtyTwoReady) {
    CTestDefaultArchive archive(TestU16(m_dir.File("local.dat")), Context());
    ASSERT_NE(archive.Get(), nullptr);
    const std::string loadable = Riff({{MDL_CHUNK_SKELETON, OneBoneSkeleton()}, {MDL_CHUNK_GEOMETRY, TriangleGeometry()}});
    auto name = [](u32 id) {
        char16_t path[3];
        FileMakeArchivePath(id, path);
        return std::u16string(path, 3);
    };
    for (u32 id = 200; id < 233; ++id) {
        HFile out = FileOpenArchiveStream(nullptr, id, MDL_STREAM_LOADABLE, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(out, nullptr);
        FileWrite(out, loadable.data(), (unsigned)loadable.size());
        HandleClose(out);
    }
    ModelSetBuildOption(1);
    for (u32 id = 200; id < 233; ++id)
        // The background read completes on its own; asking again starts the model once it has.
        while (!ModelPreload(name(id).c_str()))
            std::this_thread::yield();
    EXPECT_EQ(IModelPreloadCount(), 33u);
    // A file without a loadable stream counts as ready and makes no entry.
    EXPECT_TRUE(ModelPreload(name(240).c_str()));
    ModelFrameUpdate(0);
    EXPECT_EQ(IModelPreloadCount(), 32u);
    // The oldest went: its data wait on the unused list for reuse.
    EXPECT_TRUE(ModelFileIsLoaded(MDL_KIND_GEOMETRY, name(200).c_str()));
    ModelShutdown();
    EXPECT_EQ(IModelPreloadCount(), 0u);
    ModelSetBuildOption(0);
}

namespace {
int s_framesUntilLoaded;
bool LoadedAfterSomeFrames(const CModel *) {
    return --s_framesUntilLoaded < 0;
}
}  // namespace

TEST_F(MdlAnimTest, LateTexturesFadeInOverFortyThousandTicksPastThirtyTwoBits) {
    while (ModelGetClock() < ((i64)1 << 32) + 1000)
        ModelFrameUpdate(20000.0f);
    HModel model = Create("late.mdl", SkelSpec{});
    CModel *m = IModelFromHandle(model);
    IModelSetTexturesLoadedFn(LoadedAfterSomeFrames);
    s_framesUntilLoaded = 3;
    // Three frames without textures: not drawn.
    for (int i = 0; i < 3; ++i) {
        TArray<HGrModel> list;
        ModelFrameUpdate(0.01f);
        ModelUpdate(model, 0.01f, &list, 0);
        EXPECT_EQ(list.Count(), 0u) << i;
    }
    // Then drawn, fading in with the model clock: 0, a quarter, ..., full after 40,000 ticks.
    const i64 start = ModelGetClock() + 10000;
    std::vector<u32> opacity;
    for (int i = 0; i < 6; ++i) {
        TArray<HGrModel> list;
        ModelFrameUpdate(0.1f);
        ModelUpdate(model, 0.1f, &list, 0);
        EXPECT_EQ(list.Count(), m->m_drawOpacity ? 1u : 0u);
        opacity.push_back(m->m_drawOpacity);
    }
    EXPECT_EQ(m->m_fadeStart, start);
    EXPECT_EQ(opacity, (std::vector<u32>{0, 63, 127, 191, 255, 255}));
    // Faded in, it rests.
    EXPECT_FALSE(m->m_flags & MODEL_FLAG_DIRTY);
    HandleClose(model);
}
