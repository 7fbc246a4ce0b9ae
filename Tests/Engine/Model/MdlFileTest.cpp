/*
 * Tests how model files become geometry and skeleton objects, how those are shared, kept and
 * freed, and what an instance builds from them. ModelFileLoad reads a file once and caches its
 * data by name; holders are counted with MdlDataTake and MdlDataGiveBack, and data without a
 * holder can wait for a while before it is trimmed. Broken parts turn into empty objects, which
 * make an instance fall back to a placeholder. Archive files pass through an expansion callback
 * that the tests replace. The cache, the callback and the sound log are shared state, so the
 * fixture resets them after each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Base/Services/Riff.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Model/MdlBuild.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlInst.h"
#include "Engine/Model/MdlObj.h"
#include "Tests/Engine/Gr/GrGeosetFixture.h"
#include "Tests/Engine/Model/MdlTestFile.h"
#include "Tests/TestSupport.h"

namespace {

using namespace mdltest;

// The cache has to be emptied between tests: a later file of the same name would otherwise be
// answered from old data.
class MdlFileTest : public GrGeometryTest {
protected:
    void TearDown() override {
        ModelFileCacheDestroy();
        MdlSetBloatFn(nullptr);
        SndResetForTest();
        GrGeometryTest::TearDown();
    }
    std::u16string Write(const char *name, const std::string &bytes) {
        TestWriteFile(m_dir.File(name), bytes);
        return TestU16(m_dir.File(name));
    }
    // Looks for a part of a line, so a test can check a code or phrase without fixing the whole
    // message.
    static bool Logged(const std::vector<std::string> &lines, const std::string &text) {
        for (const auto &l : lines)
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    }
    CTestDir m_dir;
};

}  // namespace

TEST_F(MdlFileTest, ATriangleWithItsSkeletonLoadsOnceAndIsShared) {
    // Palette entry 5 raises the transform count to 6.
    std::u16string path = Write("tri.mdl", Riff({{MDL_CHUNK_GEOMETRY, TriangleGeometry({{0, 1, 2}}, 5)},
                                                  {MDL_CHUNK_SKELETON, OneBoneSkeleton(2)}}));
    CModelGeom *geom = nullptr;
    CModelSkel *skel = nullptr;
    HFile file = nullptr;
    // The first load also hands out the open file, which the caller must close. When the answer
    // comes from the cache there is no file and the handle is set to null.
    ModelFileLoad(path.c_str(), &geom, &skel, &file);
    ASSERT_NE(file, nullptr);
    HandleClose(file);
    ASSERT_TRUE(geom && skel);
    EXPECT_EQ(geom->m_geoCount, 1u);
    // The count is one more than the highest palette entry, so entry 5 gives 6 although the
    // skeleton has fewer bones.
    EXPECT_EQ(geom->m_transformCount, 6u);
    EXPECT_EQ(geom->m_geosets[0].indices[0], (std::vector<u16>{0, 1, 2}));
    EXPECT_EQ(geom->m_layerFlags[0], 0x200000u);
    EXPECT_EQ(geom->m_geometryFlags, (u32)MODEL_GEOMETRY_FLAG_DISK_FILE);
    EXPECT_EQ(skel->m_seqCount, 1u);
    EXPECT_EQ(skel->m_sequences[0].animationId, 7u);
    // Impostor-capable, but a single geoset of 3 level-2 indices is too small to be drawn so.
    EXPECT_EQ(skel->m_skeletonFlags, 0u);
    // Distance from cylinder 0 (100, 50, 0): about 1357.5, clamped up.
    EXPECT_FLOAT_EQ(skel->m_impostorDistance, 3000.0f);
    for (int slot = 0; slot < 3; ++slot)
        EXPECT_EQ(skel->m_cylinders[slot].radius, 100.0f);
    EXPECT_TRUE(ModelFileIsLoaded(MDL_KIND_GEOMETRY, path.c_str()));

    // A later request is answered from the cache, whatever the disk holds now.
    Write("tri.mdl", "garbage");
    CModelGeom *again = nullptr;
    ModelFileLoad(path.c_str(), &again, nullptr, &file);
    EXPECT_EQ(again, geom);
    EXPECT_EQ(file, nullptr);
}

TEST_F(MdlFileTest, LoadErrorsEmptyOnlyTheBrokenObject) {
    CBytes versionOnly;
    versionOnly.U32(MDL_FILE_VERSION);
    CBytes oldVersion = TriangleGeometry();
    // The first word of the chunk is its version, and 37 is refused with code 6.
    oldVersion.Put(0, 37);
    CBytes trailing = TriangleGeometry();
    trailing.U8(0);
    CBytes badIndex = TriangleGeometry();
    // The triangle has vertices 0 to 2, so index 3 is the first one outside.
    badIndex.Put(84 + 8 + 9 + 36 + 2, 3, 2);
    CBytes badGroup = TriangleGeometry();
    // A group may use 1 to 4 transforms, so 5 is the first count above the range.
    badGroup.Put(badGroup.b.size() - 8, 5);
    CBytes cut = TriangleGeometry();
    cut.b.resize(cut.b.size() - 1);
    CBytes tooManyLights = TriangleGeometry();
    tooManyLights.Put(48, 5, 1);
    // The code is the number printed in brackets in the message. Content errors share code 40 and
    // are told apart by their text, which the structural errors leave out here.
    struct {
        const char *name;
        CBytes geometry;
        u32 code;
        const char *check;
    } cases[] = {
        {"short", versionOnly, 3, nullptr},
        {"version", oldVersion, 6, nullptr},
        {"trailing", trailing, 4, nullptr},
        {"cut", cut, 14, nullptr},
        {"index", badIndex, 40, "geoset index past its vertices"},
        {"group", badGroup, 40, "group transform count outside 1-4"},
        {"lights", tooManyLights, 40, "more than 4 lights"},
    };
    for (auto &c : cases) {
        // A sound skeleton goes into the same file to show that an error in the geometry does not
        // spread to it.
        std::u16string path = Write(c.name, Riff({{MDL_CHUNK_GEOMETRY, c.geometry},
                                                  {MDL_CHUNK_SKELETON, OneBoneSkeleton()}}));
        CTestLog log;
        CModelGeom *geom = nullptr;
        CModelSkel *skel = nullptr;
        ModelFileLoad(path.c_str(), &geom, &skel, nullptr);
        auto lines = log.Take();
        EXPECT_TRUE(Logged(lines, "(" + std::to_string(c.code) + ")")) << c.name;
        if (c.check) {
            EXPECT_TRUE(Logged(lines, c.check)) << c.name;
        }
        // The caller still gets an object, but an empty one: nothing read before the error may
        // remain in it.
        EXPECT_EQ(geom->m_geoCount, 0u) << c.name;
        EXPECT_TRUE(geom->m_geosets.empty()) << c.name;
        EXPECT_EQ(skel->m_seqCount, 1u) << c.name;
    }
}

TEST_F(MdlFileTest, SkeletonChecks) {
    CBytes noSeq = OneBoneSkeleton();
    // The word at offset 24 is the sequence count, and a skeleton without sequences is refused
    // with a code of its own.
    noSeq.Put(24, 0);
    CBytes backwards = OneBoneSkeleton();
    backwards.Put(88 + 16 + 22 + 5, 2000);
    CBytes pop = OneBoneSkeleton();
    pop.Put(88 + 16 + 12, 1);
    CBytes eventPast = OneBoneSkeleton();
    eventPast.Put(88 + 16 + 22 + 14, 1, 1);
    struct {
        const char *name;
        CBytes skel;
        u32 code;
    } cases[] = {{"noseq", noSeq, 8}, {"backwards", backwards, 41}, {"pop", pop, 41},
                 {"events", eventPast, 41}};
    for (auto &c : cases) {
        std::u16string path = Write(c.name, Riff({{MDL_CHUNK_SKELETON, c.skel}}));
        CTestLog log;
        CModelSkel *skel = nullptr;
        // Passing null for the geometry asks for the skeleton alone.
        ModelFileLoad(path.c_str(), nullptr, &skel, nullptr);
        EXPECT_TRUE(Logged(log.Take(), "(" + std::to_string(c.code) + ")")) << c.name;
        EXPECT_EQ(skel->m_seqCount, 0u) << c.name;
        // A refused skeleton falls back to default cylinders, so code that reads its bounds still
        // finds usable numbers; 72 is not the height stored in the file.
        EXPECT_EQ(skel->m_cylinders[1].top, 72.0f) << c.name;
    }
}

TEST_F(MdlFileTest, AnimationFilesResolveBesideTheModelAndMayNotLeaveIt) {
    Write("walk.mdl", Riff({{MDL_CHUNK_SKELETON, OneBoneSkeleton()}}));
    Write("empty.mdl", Riff({{MDL_CHUNK_TEXTURE_NAMES, NameList({u"x"})}}));
    std::u16string parent = Write("parent.mdl", Riff({{MDL_CHUNK_ANIM_LIST, NameList({u"walk.mdl"})},
                                                       {MDL_CHUNK_SKELETON, OneBoneSkeleton()}}));
    CModelSkel *skel = nullptr;
    ModelFileLoad(parent.c_str(), nullptr, &skel, nullptr);
    // The listed animation file becomes a skeleton of its own in the parent's lineage, and the
    // parent counts as its one holder.
    ASSERT_EQ(skel->m_lineage.size(), 1u);
    EXPECT_EQ(skel->m_lineage[0]->m_seqCount, 1u);
    EXPECT_EQ(skel->m_lineage[0]->m_instanceCount, 1u);

    // Code 42 covers names that would leave the model's folder as well as a file that lists
    // itself. Code 2 is for a file that exists but has no skeleton to offer.
    struct {
        const char *file;
        std::u16string anim;
        u32 code;
    } cases[] = {{"up.mdl", u"../walk.mdl", 42},
                 {"abs.mdl", u"/etc/passwd", 42},
                 {"noseq.mdl", u"empty.mdl", 2},
                 {"self.mdl", u"self.mdl", 42}};  // a cycle
    for (auto &c : cases) {
        std::u16string path = Write(c.file, Riff({{MDL_CHUNK_ANIM_LIST, NameList({c.anim})},
                                                   {MDL_CHUNK_SKELETON, OneBoneSkeleton()}}));
        CTestLog log;
        ModelFileLoad(path.c_str(), nullptr, &skel, nullptr);
        EXPECT_TRUE(Logged(log.Take(), "(" + std::to_string(c.code) + ")")) << c.file;
        // An animation that fails also empties the skeleton that asked for it, although its own
        // chunk is valid.
        EXPECT_EQ(skel->m_seqCount, 0u) << c.file;
        EXPECT_TRUE(skel->m_lineage.empty()) << c.file;
    }
}

namespace {

// Shared by both expansion callbacks below; a test sets the counter to 0 before the load it wants
// to measure.
unsigned s_bloats;
std::string s_loadable;

// Takes the place of the real expansion: it counts the call and writes prepared bytes as the
// file's loadable stream. The stream is closed before returning so that the loader can open it for
// reading.
void FakeBloat(u32 fileId, unsigned, const void *, void *) {
    ++s_bloats;
    HFile out = FileOpenArchiveStream(nullptr, fileId, MDL_STREAM_LOADABLE, FILE_OPEN_WRITE, nullptr);
    ASSERT_NE(out, nullptr);
    FileWrite(out, s_loadable.data(), (unsigned)s_loadable.size());
    HandleClose(out);
}

}  // namespace

TEST_F(MdlFileTest, ABrokenArchiveSkeletonIsExpandedAgainExactlyOnce) {
    CTestDefaultArchive archive(TestU16(m_dir.File("local.dat")), Context());
    ASSERT_NE(archive.Get(), nullptr);
    MdlSetBloatFn(FakeBloat);

    // A good skeleton needs one expansion. One that holds nothing but an old version word fails,
    // is expanded a second time and fails again, so the count stops at 2.
    struct {
        u32 fileId;
        CBytes skel;
        unsigned bloats;
        u32 seqs;
    } cases[] = {{101, OneBoneSkeleton(), 1, 1}, {102, CBytes().U32(37), 2, 0}};
    for (auto &c : cases) {
        // Only the packed stream is written, so the loader has nothing to read until the callback
        // has made the loadable one.
        HFile packed = FileOpenArchiveStream(nullptr, c.fileId, MDL_STREAM_PACKED, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(packed, nullptr);
        FileWrite(packed, "packed", 6);
        HandleClose(packed);
        s_bloats = 0;
        s_loadable = Riff({{MDL_CHUNK_SKELETON, c.skel}, {MDL_CHUNK_GEOMETRY, TriangleGeometry()}});
        char16_t path[3];
        FileMakeArchivePath(c.fileId, path);
        // An archive path is three 16-bit units made from the file id. Giving the length
        // explicitly keeps the copy from depending on a terminator in the array.
        std::u16string name(path, 3);
        CTestLog log;
        CModelGeom *geom = nullptr;
        CModelSkel *skel = nullptr;
        ModelFileLoad(name.c_str(), &geom, &skel, nullptr);
        EXPECT_EQ(s_bloats, c.bloats) << c.fileId;
        EXPECT_EQ(skel->m_seqCount, c.seqs) << c.fileId;
        EXPECT_EQ(geom->m_geoCount, 1u) << c.fileId;  // a geometry is never re-expanded
        EXPECT_FALSE(geom->m_geometryFlags & MODEL_GEOMETRY_FLAG_DISK_FILE);
        if (c.bloats == 2) {
            // File id 102 is 0x66 in the message, and 6 is the same version code as for files on
            // disk.
            EXPECT_TRUE(Logged(log.Take(), "failed on '0x000066' (6)"));
        }
    }
    // The archive is a local object that goes away before TearDown runs, so the cached data is
    // released while it is still open.
    ModelFileCacheDestroy();
}

TEST_F(MdlFileTest, UnusedDataIsReusedForASecondThenTrimmed) {
    std::u16string path = Write("tri.mdl", Riff({{MDL_CHUNK_GEOMETRY, TriangleGeometry()},
                                                  {MDL_CHUNK_SKELETON, OneBoneSkeleton()}}));
    // Two instances hold one geometry and one skeleton.
    CModelGeom *geom[2] = {};
    CModelSkel *skel[2] = {};
    for (int i = 0; i < 2; ++i) {
        ModelFileLoad(path.c_str(), &geom[i], &skel[i], nullptr);
        // Loading alone does not count as holding. Without these calls the object would have no
        // holder to give it back.
        MdlDataTake(geom[i]);
        MdlDataTake(skel[i]);
    }
    ASSERT_EQ(geom[0], geom[1]);
    ASSERT_EQ(skel[0], skel[1]);
    EXPECT_EQ(geom[0]->m_instanceCount, 2u);
    for (int i = 0; i < 2; ++i) {
        // FALSE leaves the data waiting for reuse once the last holder is gone; the first round
        // merely lowers the count from 2 to 1.
        MdlDataGiveBack(geom[i], FALSE);
        MdlDataGiveBack(skel[i], FALSE);
    }
    // Two objects wait, not four, because both instances held the same pair.
    EXPECT_EQ(MdlDataUnusedCount(), 2u);

    // Within the second a third instance reuses them without reading the file again.
    Write("tri.mdl", "garbage");
    // Exactly the expiry time has passed, and that is not yet enough: data is due one millisecond
    // later.
    TimeAdvanceContextClock(MDL_UNUSED_EXPIRY_MS);
    MdlDataTrimUnused();
    CModelGeom *again = nullptr;
    ModelFileLoad(path.c_str(), &again, nullptr, nullptr);
    ASSERT_EQ(again, geom[0]);
    MdlDataTake(again);
    // Taking the geometry again removed it from the waiting list, so only the skeleton is left
    // there.
    EXPECT_EQ(MdlDataUnusedCount(), 1u);
    EXPECT_EQ(again->m_geoCount, 1u);

    // Given back again it is due a second later; the skeleton, older, goes first.
    MdlDataGiveBack(again, FALSE);
    // The skeleton has now waited one millisecond too long, while the geometry's time started anew
    // when it was given back.
    TimeAdvanceContextClock(1);
    MdlDataTrimUnused();
    EXPECT_EQ(MdlDataUnusedCount(), 1u);
    EXPECT_FALSE(ModelFileIsLoaded(MDL_KIND_SKELETON, path.c_str()));
    EXPECT_TRUE(ModelFileIsLoaded(MDL_KIND_GEOMETRY, path.c_str()));
    TimeAdvanceContextClock(MDL_UNUSED_EXPIRY_MS);
    MdlDataTrimUnused();
    EXPECT_EQ(MdlDataUnusedCount(), 0u);
    EXPECT_FALSE(ModelFileIsLoaded(MDL_KIND_GEOMETRY, path.c_str()));
}

TEST_F(MdlFileTest, ExpiryAcrossTheClockWrapUsesTheSignedDifference) {
    std::u16string path = Write("tri.mdl", Riff({{MDL_CHUNK_SKELETON, OneBoneSkeleton()}}));
    // The clock stands 200 ms before it wraps: the expiry lies past the wrap, numerically below now.
    u32 now = TimeGetMs();
    // The clock now stands at 2^32 - 201. A second later it would read 799, so a plain unsigned
    // comparison would take the expiry for past and free the skeleton at the first trim.
    TimeAdvanceContextClock(0xFFFFFFFFu - 200 - now);
    CModelSkel *skel = nullptr;
    ModelFileLoad(path.c_str(), nullptr, &skel, nullptr);
    MdlDataTake(skel);
    MdlDataGiveBack(skel, FALSE);
    // No time has passed since the skeleton was given back, so this trim must leave it alone.
    MdlDataTrimUnused();
    EXPECT_TRUE(ModelFileIsLoaded(MDL_KIND_SKELETON, path.c_str()));
    TimeAdvanceContextClock(MDL_UNUSED_EXPIRY_MS + 1);
    MdlDataTrimUnused();
    EXPECT_FALSE(ModelFileIsLoaded(MDL_KIND_SKELETON, path.c_str()));
}

TEST_F(MdlFileTest, DestroyNowAndTheDrainFreeAtOnce) {
    std::u16string a = Write("a.mdl", Riff({{MDL_CHUNK_SKELETON, OneBoneSkeleton()}}));
    std::u16string b = Write("b.mdl", Riff({{MDL_CHUNK_SKELETON, OneBoneSkeleton()}}));
    CModelSkel *sa = nullptr, *sb = nullptr;
    ModelFileLoad(a.c_str(), nullptr, &sa, nullptr);
    ModelFileLoad(b.c_str(), nullptr, &sb, nullptr);
    MdlDataTake(sa);
    MdlDataTake(sb);
    // TRUE frees the data within the call when its last holder leaves, without a wait on the
    // unused list.
    MdlDataGiveBack(sa, TRUE);
    EXPECT_FALSE(ModelFileIsLoaded(MDL_KIND_SKELETON, a.c_str()));
    MdlDataGiveBack(sb, FALSE);
    // The drain ignores the expiry time and empties the list at once.
    MdlDataDrainUnused();
    EXPECT_EQ(MdlDataUnusedCount(), 0u);
    EXPECT_FALSE(ModelFileIsLoaded(MDL_KIND_SKELETON, b.c_str()));
}

TEST_F(MdlFileTest, DerivedSkeletonsCopyTheirLineageAndGiveEverythingBack) {
    Write("walk.mdl", Riff({{MDL_CHUNK_SKELETON, OneBoneSkeleton()}}));
    std::u16string parent = Write("parent.mdl", Riff({{MDL_CHUNK_ANIM_LIST, NameList({u"walk.mdl"})},
                                                       {MDL_CHUNK_SKELETON, OneBoneSkeleton()}}));
    CModelSkel *source = nullptr;
    ModelFileLoad(parent.c_str(), nullptr, &source, nullptr);
    ASSERT_EQ(source->m_lineage.size(), 1u);
    CModelSkel *walk = source->m_lineage[0];
    // The name is copied because walk itself is destroyed before the last check needs it.
    std::u16string walkName = walk->m_name;

    // Deriving makes a private copy that may be changed without touching the shared source. The
    // new child has no holder yet, so it is taken like loaded data.
    CModelSkel *child = MdlSkelDerive(source);
    MdlDataTake(child);
    EXPECT_EQ(child->m_parent, source);
    EXPECT_EQ(child->m_name, source->m_name);
    EXPECT_EQ(child->m_seqCount, 1u);
    // The child holds its source, which keeps the source alive for as long as the child is.
    EXPECT_EQ(source->m_instanceCount, 1u);
    ASSERT_EQ(child->m_lineage.size(), 1u);
    CModelSkel *copy = child->m_lineage[0];
    EXPECT_NE(copy, walk);
    // Lineage entries are derived in the same way, so the copy has the loaded walk skeleton as its
    // parent.
    EXPECT_EQ(copy->m_parent, walk);
    EXPECT_EQ(copy->m_instanceCount, 1u);
    EXPECT_EQ(walk->m_instanceCount, 2u);  // its loader's skeleton and the copy

    // A changed child is made its parent's copy again.
    child->m_seqCount = 0;
    child->m_sequences.clear();
    copy->m_seqCount = 0;
    // The reset copies the parent's data into the existing objects, including the lineage, so
    // pointers to the child and its copy stay valid.
    MdlSkelResetToParent(child);
    EXPECT_EQ(child->m_seqCount, 1u);
    EXPECT_EQ(child->m_sequences.size(), 1u);
    EXPECT_EQ(child->m_lineage[0], copy);
    EXPECT_EQ(copy->m_seqCount, 1u);

    // The child's last holder gives back its copy of walk and its source, which wait unused.
    MdlDataGiveBack(child, TRUE);
    // The child is gone, but the copy and the source are merely waiting and still hold walk, which
    // is why its count stays at 2.
    EXPECT_EQ(walk->m_instanceCount, 2u);
    EXPECT_EQ(MdlDataUnusedCount(), 2u);
    // Destroying those gives back walk, which the same drain then destroys.
    MdlDataDrainUnused();
    EXPECT_FALSE(ModelFileIsLoaded(MDL_KIND_SKELETON, parent.c_str()));
    EXPECT_FALSE(ModelFileIsLoaded(MDL_KIND_SKELETON, walkName.c_str()));
}

TEST_F(MdlFileTest, CollisionFileOpensFromDiskOrIsLogged) {
    std::u16string there = Write("c.mdl", "collision");
    // Starts at a wrong value, so that success is seen to write 0.
    unsigned error = 99;
    HFile file = ModelOpenCollisionFile(there.c_str(), &error);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(error, 0u);
    HandleClose(file);
    CTestLog log;
    std::u16string missing = TestU16(m_dir.File("none.mdl"));
    EXPECT_EQ(ModelOpenCollisionFile(missing.c_str(), &error), nullptr);
    EXPECT_NE(error, 0u);
    EXPECT_TRUE(Logged(log.Take(), "could not be opened (" + std::to_string(error) + ")"));
    // The error pointer may be null. The message then shows 0, since there is no code to report.
    EXPECT_EQ(ModelOpenCollisionFile(missing.c_str(), nullptr), nullptr);
    EXPECT_TRUE(Logged(log.Take(), "could not be opened (0)"));
}

TEST_F(MdlFileTest, GeosetLevelsShareTheFinerLevelWhenTheirCountsAgree) {
    struct {
        const char *name;
        // The index lists run from fine to coarse, and a file may give fewer than three.
        std::vector<std::vector<u16>> levels;
        bool level2IsFull, level4IsLevel2;
    } cases[] = {
        {"same.mdl", {{0, 1, 2}}, true, true},
        {"coarser.mdl", {{0, 1, 2, 0, 2, 1}, {0, 1, 2}}, false, true},
        {"three.mdl", {{0, 1, 2, 0, 2, 1}, {0, 1, 2}, {0, 2, 1, 0, 1, 2}}, false, false},
    };
    for (auto &c : cases) {
        std::u16string path = Write(c.name, Riff({{MDL_CHUNK_GEOMETRY, TriangleGeometry(c.levels)}}));
        CModelGeom *geom = nullptr;
        ModelFileLoad(path.c_str(), &geom, nullptr, nullptr);
        ASSERT_EQ(geom->m_geoCount, 1u) << c.name;
        MdlGeomBuildGeosets(geom);
        // The second call must not append three more geosets, which the size check below would
        // notice.
        MdlGeomBuildGeosets(geom);  // once per geometry
        ASSERT_EQ(geom->m_grGeosets.size(), 3u) << c.name;
        CIGrGeoset *level[3];
        for (int l = 0; l < 3; ++l)
            level[l] = GrGeosetFromHandle(geom->m_grGeosets[l]);
        EXPECT_EQ(level[1] == level[0], c.level2IsFull) << c.name;
        EXPECT_EQ(level[2] == level[1], c.level4IsLevel2) << c.name;
        // A level the file does not give takes the last one it has: with two lists, level index 2
        // uses list 1.
        for (int l = 0; l < 3; ++l)
            EXPECT_EQ(GrGeosetGetIndexCount(level[l]), (u32)c.levels[std::min<size_t>(l, c.levels.size() - 1)].size()) << c.name;
    }
}

TEST_F(MdlFileTest, ContentAndValidityDecideWhatIsBuilt) {
    std::u16string full = Write("full.mdl", Riff({{MDL_CHUNK_GEOMETRY, TriangleGeometry()},
                                                  {MDL_CHUNK_SKELETON, OneBoneSkeleton(2)}}));
    std::u16string bare = Write("bare.mdl", Riff({{MDL_CHUNK_SKELETON, OneBoneSkeleton()}}));
    CModelGeom *geom = nullptr;
    CModelSkel *skel = nullptr;
    ModelFileLoad(full.c_str(), &geom, &skel, nullptr);
    EXPECT_TRUE(MdlGeomHasContent(geom));
    EXPECT_TRUE(MdlSkelIsValid(skel));
    // The flags are set by hand on the loaded skeleton so that each source of the result is seen
    // alone. A colour track sets the animated bit 0x40000 and one more.
    skel->m_skeletonFlags = 0;
    EXPECT_EQ(MdlBuildAnimFlags(geom, skel), 0u);
    skel->m_skeletonFlags = MODEL_SKELETON_FLAG_ANIMATED;
    EXPECT_EQ(MdlBuildAnimFlags(geom, skel), 0x40000u);
    skel->m_skeletonFlags = 0;
    skel->m_colourTrackCount = 1;
    EXPECT_EQ(MdlBuildAnimFlags(geom, skel), 0x40040000u);
    ModelFileLoad(bare.c_str(), &geom, &skel, nullptr);
    // The geometry is an object even though the file has none; it is its content that decides, not
    // a null pointer.
    EXPECT_FALSE(MdlGeomHasContent(geom));
    EXPECT_TRUE(MdlSkelIsValid(skel));

    HGrModel ring = MdlBuildPlaceholderModel();
    ASSERT_NE(ring, nullptr);
    // One submodel: a cylinder of radius 36 standing from z 0 up to z -72.
    CIGrGeoset *cylinder = GrGeosetFromIdObject(IGrModelGetGeometry(GrModelFromHandle(ring), 0));
    ASSERT_EQ(GrGeosetGetGroupCount(cylinder), 1u);
    GrBound bound;
    GrGeosetGetGroupBounds(cylinder, &bound);
    // A centre of -36 with a half height of 36 spans z 0 to -72, since up is negative.
    EXPECT_NEAR(bound.m_center.z, -36.0f, 0.01f);
    EXPECT_NEAR(bound.m_boxExtent.z, 36.0f, 0.01f);
    EXPECT_LE(bound.m_boxExtent.x, MDL_PLACEHOLDER_RADIUS + 0.01f);
    // The cylinder is a polygon and need not have a corner on the x axis. A square turned by 45
    // degrees would still reach 0.707 of the radius, so 0.7 is a lower bound that holds for four
    // or more even sides.
    EXPECT_GE(bound.m_boxExtent.x, MDL_PLACEHOLDER_RADIUS * 0.7f);
    HandleClose(ring);
}

TEST_F(MdlFileTest, InstancesShareTheirDataWhichOutlivesThemOnlyWithTheBuildOption) {
    std::u16string path = Write("tri.mdl", Riff({{MDL_CHUNK_GEOMETRY, TriangleGeometry()},
                                                  {MDL_CHUNK_SKELETON, OneBoneSkeleton()}}));
    const Coord3f at{10, 20, 0};
    // The order matters: with option 1 the two objects stay behind unused, and the round with
    // option 0 picks them up again and must leave none.
    for (u32 option : {1u, 0u}) {
        ModelSetBuildOption(option);
        HModel a = ModelCreateFromFile(path.c_str(), &at);
        HModel b = ModelCreate(path.c_str(), &at, MODEL_FLAG_SHOWN, nullptr);
        CModel *ia = IModelFromHandle(a), *ib = IModelFromHandle(b);
        EXPECT_TRUE(ModelIsLoaded(a)) << option;
        EXPECT_EQ(ia->m_geom, ib->m_geom);
        EXPECT_EQ(ia->m_geom->m_instanceCount, 2u);
        EXPECT_EQ(ia->m_flags2, 1u);
        // The two instances differ in how they were created, and MODEL_FLAG_SHOWN accounts for the
        // extra bit 0x20.
        EXPECT_EQ(ib->m_flags2, 0x21u);
        EXPECT_EQ(IGrModelGetDebugId(GrModelFromHandle(ia->m_grModel)), 0xF0000000u);
        HandleClose(a);
        HandleClose(b);
        EXPECT_EQ(MdlDataUnusedCount(), option ? 2u : 0u) << option;
        EXPECT_EQ(ModelFileIsLoaded(MDL_KIND_GEOMETRY, path.c_str()), (BOOL)(option != 0)) << option;
    }
}

TEST_F(MdlFileTest, DataWithoutContentOrSequencesGivesThePlaceholder) {
    std::u16string bare = Write("bare.mdl", Riff({{MDL_CHUNK_SKELETON, OneBoneSkeleton()}}));
    CBytes noSeq = OneBoneSkeleton();
    noSeq.Put(24, 0);
    std::u16string still = Write("still.mdl", Riff({{MDL_CHUNK_GEOMETRY, TriangleGeometry()},
                                                    {MDL_CHUNK_SKELETON, noSeq}}));
    std::u16string missing = TestU16(m_dir.File("missing.mdl"));
    const Coord3f at{};
    // Three different causes lead to the same result: no geometry in the file, a skeleton without
    // sequences, and no file at all.
    for (const std::u16string *path : {&bare, &still, &missing}) {
        HModel model = ModelCreateFromFile(path->c_str(), &at);
        EXPECT_FALSE(ModelIsLoaded(model));
        CModel *m = IModelFromHandle(model);
        ASSERT_NE(m->m_grModel, nullptr);
        CIGrGeoset *ring = GrGeosetFromIdObject(IGrModelGetGeometry(GrModelFromHandle(m->m_grModel), 0));
        // The test triangle has exactly 3 indices, so a larger count shows that the ring is drawn
        // in its place.
        EXPECT_GT(GrGeosetGetIndexCount(ring), 3u);
        HandleClose(model);
    }
    // A skeletal instance waits for its geometry as a placeholder and frees its private copies.
    HModel skeletal = ModelCreateSkeletal(bare.c_str(), &at, 0, nullptr);
    EXPECT_FALSE(ModelIsLoaded(skeletal));
    EXPECT_TRUE(IModelFromHandle(skeletal)->m_flags & MODEL_FLAG_NO_IMPOSTOR);
    HandleClose(skeletal);
    EXPECT_EQ(MdlDataUnusedCount(), 0u);
}

TEST_F(MdlFileTest, TexturesResolveBesideTheModelAndNeverOutsideIt) {
    // One layer naming texture 0 (flags 0: it has a texture).
    CBytes textured = TriangleGeometry();
    textured.Put(84 + 8, 0, 2);
    struct {
        const char *name;
        std::u16string texture;
        bool refused;
    } cases[] = {{"in.mdl", u"skin.tex", false}, {"up.mdl", u"../skin.tex", true},
                 {"abs.mdl", u"/etc/skin.tex", true}};
    const Coord3f at{};
    for (auto &c : cases) {
        std::u16string path = Write(c.name, Riff({{MDL_CHUNK_TEXTURE_NAMES, NameList({c.texture})},
                                                   {MDL_CHUNK_GEOMETRY, textured},
                                                   {MDL_CHUNK_SKELETON, OneBoneSkeleton()}}));
        CTestLog log;
        // A texture that is refused does not fail the model, which loads in all three cases. No
        // skin.tex is written, so the check concerns how the name is treated and not whether a
        // file is found.
        HModel model = ModelCreateFromFile(path.c_str(), &at);
        EXPECT_TRUE(ModelIsLoaded(model)) << c.name;
        EXPECT_EQ(Logged(log.Take(), "names a texture it may not open"), c.refused) << c.name;
        HandleClose(model);
    }
}

namespace {

// Like FakeBloat, but it makes the collision stream, which is opened separately from the loadable
// one.
void CollisionBloat(u32 fileId, unsigned, const void *, void *) {
    ++s_bloats;
    HFile out = FileOpenArchiveStream(nullptr, fileId, MDL_STREAM_COLLISION, FILE_OPEN_WRITE, nullptr);
    ASSERT_NE(out, nullptr);
    FileWrite(out, "planes", 6);
    HandleClose(out);
}

}  // namespace

TEST_F(MdlFileTest, AMissingArchiveCollisionStreamIsExpandedOnce) {
    CTestDefaultArchive archive(TestU16(m_dir.File("local.dat")), Context());
    ASSERT_NE(archive.Get(), nullptr);
    MdlSetBloatFn(CollisionBloat);
    HFile packed = FileOpenArchiveStream(nullptr, 103, MDL_STREAM_PACKED, FILE_OPEN_WRITE, nullptr);
    ASSERT_NE(packed, nullptr);
    FileWrite(packed, "packed", 6);
    HandleClose(packed);
    s_bloats = 0;
    char16_t path[3];
    FileMakeArchivePath(103, path);
    std::u16string name(path, 3);
    // Both values are totals, not calls per round: the counter must stand at 1 after the first
    // open and still be 1 after the second.
    for (unsigned expected : {1u, 1u}) {  // the second open finds the stream
        HFile file = ModelOpenCollisionFile(name.c_str(), nullptr);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(s_bloats, expected);
        HandleClose(file);
    }
    // Without a packed stream nothing is expanded and the failure is logged by display name.
    FileMakeArchivePath(104, path);
    std::u16string none(path, 3);
    CTestLog log;
    EXPECT_EQ(ModelOpenCollisionFile(none.c_str(), nullptr), nullptr);
    EXPECT_EQ(s_bloats, 1u);
    // File id 104 is 0x68 in the message. The counter stayed at 1 because there was no packed
    // stream to expand.
    EXPECT_TRUE(Logged(log.Take(), "'0x000068' could not be opened"));
}

TEST_F(MdlFileTest, LoopingSoundsStartAtTheirWorldPositionsAndStopWithTheInstance) {
    // Two sound records: one of sequence 0 (played by the sequence) and one looping.
    CBytes skel = OneBoneSkeleton();
    skel.Put(64, 2);
    skel.U32(0).U32(0x10000);
    skel.U32(10).U32(0).F32(100.f).U16(1).U16(2).U16(3);
    // This sound's offset (4, -5, 6) is added to the instance's position (10, 20, 0), which gives
    // the 14 15 6 expected in the log, with its distance of 50.
    skel.U32(0).U32(1).F32(50.f).U16(4).U16((u16)-5).U16(6);
    struct {
        const char *name;
        std::u16string sound;
        u32 flags;
        const char *logged;
    } cases[] = {
        {"loop.mdl", u"loop.wav", 0, "loop.wav, 0x811, 14 15 6, 50)"},
        {"quiet.mdl", u"loop.wav", MODEL_FLAG_NO_SEQ_SOUNDS, nullptr},
        {"up.mdl", u"../loop.wav", 0, nullptr},
    };
    const Coord3f at{10, 20, 0};
    for (auto &c : cases) {
        std::u16string path = Write(c.name, Riff({{MDL_CHUNK_SOUND_NAMES, NameList({u"step.wav", c.sound})},
                                                   {MDL_CHUNK_GEOMETRY, TriangleGeometry()},
                                                   {MDL_CHUNK_SKELETON, skel}}));
        HModel model = ModelCreate(path.c_str(), &at, c.flags, nullptr);
        ASSERT_TRUE(ModelIsLoaded(model)) << c.name;
        auto log = SndTakeLog();
        if (c.logged) {
            // One line shows that creating the instance starts the looping sound alone; the one
            // tied to the sequence waits for it to play.
            ASSERT_EQ(log.size(), 1u) << c.name;
            EXPECT_NE(log[0].find(c.logged), std::string::npos) << log[0];
            EXPECT_TRUE(IModelFromHandle(model)->m_flags & MODEL_FLAG_SOUNDS);
        } else {
            // Both silent cases still load the model: the flag suppresses the sound, and a name
            // that leads out of the folder is passed over.
            EXPECT_TRUE(log.empty()) << c.name;
        }
        HandleClose(model);
    }
}

TEST_F(MdlFileTest, SetGeometryRebuildsASkeletalInstanceAgainAndAgain) {
    std::u16string skelFile = Write("body.mdl", Riff({{MDL_CHUNK_SKELETON, OneBoneSkeleton()}}));
    std::u16string good = Write("arm.mdl", Riff({{MDL_CHUNK_GEOMETRY, TriangleGeometry()}}));
    std::u16string empty = Write("none.mdl", Riff({{MDL_CHUNK_TEXTURE_NAMES, NameList({u"x"})}}));
    const char16_t *goodList[] = {good.c_str()};
    const char16_t *emptyList[] = {empty.c_str()};
    const char16_t *twoList[] = {good.c_str(), good.c_str()};
    const Coord3f at{};
    HModel model = ModelCreateSkeletal(skelFile.c_str(), &at, 0, nullptr);
    // A good file follows each failure, so the steps show that a placeholder can be replaced by a
    // real model again. Giving the same file twice ends unloaded here.
    struct {
        const char16_t *const *files;
        unsigned count;
        BOOL loaded;
    } steps[] = {{goodList, 1, TRUE}, {emptyList, 1, FALSE}, {goodList, 1, TRUE},
                 {twoList, 2, FALSE}, {goodList, 1, TRUE}};
    for (auto &s : steps) {
        ModelSetGeometry(model, s.count, s.files, nullptr);
        EXPECT_EQ(ModelIsLoaded(model), s.loaded) << s.count;
        CModel *m = IModelFromHandle(model);
        // The low three bits are the same after success and failure, so they cannot be used to
        // tell the two apart; ModelIsLoaded does that.
        EXPECT_EQ(m->m_flags2 & 7, 1u);
        EXPECT_TRUE(m->m_flags & MODEL_FLAG_DIRTY);
        if (s.loaded) {
            EXPECT_EQ(m->m_geom->m_geoCount, 1u);
            // A skeletal instance marks its model with 0xE, where one created from a file has 0xF.
            EXPECT_EQ(IGrModelGetDebugId(GrModelFromHandle(m->m_grModel)), 0xE0000000u);
        }
    }
    HandleClose(model);
    // The instance leaves nothing waiting, however many geometries it went through.
    EXPECT_EQ(MdlDataUnusedCount(), 0u);
}

TEST_F(MdlFileTest, AModelOfAClothOnlyDrawsItAsItsOneSubmodel) {
    // Written by the independent writer: one material, one cloth, no geosets.
    std::string script = std::string("import sys; sys.path.insert(0, '") + VY_SOURCE_DIR +
                         "/Tools/content'); from mdl import *; open(sys.argv[1], 'wb').write(simple(geometry("
                         "layered=[{'layers': [{'flags': 0x10}]}], cloths=[cloth([(0, 0, 0), (1, 0, 0), "
                         "(0, 1, 0)], [0, 1, 2], 1, edges0=[(0, 2), (1, 2)])]), one_bone()))";
    std::string bytes = TestPythonOutput(script.c_str());
    ASSERT_FALSE(bytes.empty());
    std::u16string path = Write("cape.mdl", bytes);
    const Coord3f at{};
    HModel model = ModelCreateFromFile(path.c_str(), &at);
    EXPECT_TRUE(ModelIsLoaded(model));
    CModel *m = IModelFromHandle(model);
    // There are no geosets, yet the model counts as loaded, so a cloth alone is content enough to
    // avoid the placeholder.
    EXPECT_EQ(m->m_geom->m_geoCount, 0u);
    ASSERT_EQ(m->m_iCloths.size(), 1u);
    EXPECT_EQ(GrModelFromHandle(m->m_grModel)->m_submodel.Count(), 1u);
    HandleClose(model);
}
