// The collision pass over real model files: packed models in the default archive, expanded on
// first open, give the same bloat as fake files holding the same points.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/File/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Map/Props/PropsInt.h"
#include "Engine/Map/Services/MapProcs.h"
#include "Engine/Model/MdlFile.h"
#include "Tests/Engine/Gr/GrGeosetFixture.h"
#include "Tests/Engine/Model/MdlBloatPack.h"
#include "Tests/TestSupport.h"

namespace {

// The packed model's chunk 3002 and the fake summary both take their points from this list, so the
// two bloats start from equal data. The second field is 2 on the last record of each run.
const std::vector<ModelPathRecord> kPoints = {
    {0, 0, 1, 1, {0, 0, 0}},      // a terrain portal into layer 1
    {0, 2, 0, 0, {0, 40, 0}},
    {1, 0, 0, 0, {10, 10, -50}},  // a floor: the middle point lies 0.5 from its line
    {1, 0, 0, 0, {20, 10.5f, -50}},
    {1, 2, 0, 0, {30, 10, -50}},
};

std::vector<ModelPathRecord> s_fakePoints;
BOOL FakeExists(u32) {
    return TRUE;
}
// 0x500 has the points; 0x501 only its bound.
HFile FakeOpen(const char16_t *name, unsigned *) {
    // The handle is the archive file id itself, so FakeSummary can tell the files apart and
    // FakeClose has nothing to release.
    return (HFile)(uintptr_t)ExtractArchiveFileId(name, nullptr);
}
void FakeSummary(HFile file, TArray<ModelPathRecord> *points, TArray<ModelCylinderRecord> *bounds) {
    if ((uintptr_t)file == 0x500)
        points->AddN(s_fakePoints.data(), (unsigned)s_fakePoints.size());
    // Added for both ids. The radius of 100 matches the bound that Model packs into its skeleton
    // chunk.
    bounds->Add(ModelCylinderRecord{0, 100, 50, 0});
}
void FakeClose(HFile) {}
const PropsModelCalls s_fake = {FakeExists, FakeOpen, FakeSummary, FakeClose};

std::u16string Name(u32 fileId) {
    // The two characters taken encode the file id. The explicit length leaves the third out, so
    // callers append their own terminators.
    char16_t path[3];
    FileMakeArchivePath(fileId, path);
    return std::u16string(path, 2);
}

// Builds the stripped prop data with one prop per entry of files, each entry being an index into
// the name list. Props stand 1,000 units apart in x, so {0, 1, 0} gives x = 1000, 2000 and 3000.
std::string Stripped(std::initializer_list<unsigned> files) {
    CPack b;
    b.U32(PROPS_MAGIC).U8(18).U8(0).U16((u32)files.size());
    float x = 1000;
    for (unsigned file : files) {
        // Scale code 128 decodes to 128 * 0.0077819824 + 0.0078125 = 1.00390625, the factor the
        // radius check uses below.
        b.U16(file).F32(x).F32(-500).F32(-20).U8(0).U8(0).U8(32).U8(128).U8(0).U8(0);
        x += 1000;
    }
    // Section 4 follows with a count of zero, then the 255 that ends the data.
    b.U8(4).U16(0).U8(255);
    return b.b;
}

class PropsModelFileTest : public GrGeometryTest {
protected:
    void SetUp() override {
        GrGeometryTest::SetUp();
        m_archive = FileOpenArchive(TestU16(m_dir.File("local.dat")).c_str(),
                                    FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        // The archive becomes the default one while no prop context is current, and TearDown
        // closes it under the same null context. The fixture's own context is put back after each
        // of these steps.
        PropContextSet(nullptr);
        FileSetDefaultArchive(m_archive);
        PropContextSet(Context());
    }
    void TearDown() override {
        // The fake calls are removed first, then the model cache goes while the archive it read
        // from is still open.
        PropsSetModelCalls(nullptr);
        ModelFileCacheDestroy();
        PropContextSet(nullptr);
        HandleClose(m_archive);
        PropContextSet(Context());
        // The test directory is a member and is removed after TearDown, so the archive file has to
        // be closed by then.
        ExeFileWaitClosedForTest(TestU16(m_dir.File("local.dat")).c_str());
        GrGeometryTest::TearDown();
    }
    // The null archive selects the default one that SetUp registered, so this works only after
    // SetUp.
    static void WritePacked(u32 fileId, const std::string &bytes) {
        HFile f = FileOpenArchiveStream(nullptr, fileId, MDL_STREAM_PACKED, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(f, nullptr);
        FileWrite(f, bytes.data(), (unsigned)bytes.size());
        HandleClose(f);
    }
    // Packs a 10 x 10 quad of two triangles with a skeleton. Chunk 3002 is written only when paths
    // is set; without it the model has a bound but no collision points.
    static std::string Model(bool paths) {
        PackedMesh quad;
        quad.indices = {0, 1, 2, 2, 1, 3};
        quad.positions = {0, 0, 0, 10, 0, 0, 0, 10, 0, 10, 10, 0};
        quad.uvs = {0, 0, 1, 0, 0, 1, 1, 1};
        std::vector<std::pair<u32, CPack>> chunks = {
            {3000, PackGeometry({PackGeoset(quad)})},
            {3001, PackSkeleton({{5, 0, 1000, 0, 0}})},  // bound slot 0: radius 100
        };
        if (paths) {
            CPack p;
            p.U32(2).U32((u32)kPoints.size());
            for (const ModelPathRecord &r : kPoints)
                p.U8(r.reserved).U8(r.flags).U8(r.width).U8(r.reserved2).F32(r.position.x)
                    .F32(r.position.y).F32(r.position.z);
            chunks.push_back({3002, p});
        }
        return PackRiff(chunks);
    }
    // The buffer is copied to out whether or not the bloat succeeds, so callers must check the
    // result before using it.
    static BOOL Bloat(const std::string &stripped, const std::u16string &names, std::string *out) {
        TArray<u8> buffer;
        BOOL ok = PropsBloat((u32)stripped.size(), stripped.data(), names.c_str(), nullptr, &buffer);
        out->assign((const char *)buffer.Ptr(), buffer.Count());
        return ok;
    }

    CTestDir m_dir;
    HArchive m_archive = nullptr;
};

}  // namespace

TEST_F(PropsModelFileTest, APackedModelGivesTheSameBloatAsTheFake) {
    WritePacked(0x500, Model(true));
    WritePacked(0x501, Model(false));
    // The extra null forms an empty name, which ends the list.
    std::u16string names = Name(0x500) + u'\0' + Name(0x501) + u'\0' + u'\0';
    std::string stripped = Stripped({0, 1, 0});
    std::string real;
    // This bloat has to come before PropsSetModelCalls below, because it must read the packed
    // files and not the fake ones.
    ASSERT_TRUE(Bloat(stripped, names, &real));

    s_fakePoints = kPoints;
    PropsSetModelCalls(&s_fake);
    std::string fake;
    ASSERT_TRUE(Bloat(stripped, names, &fake));
    EXPECT_EQ(real, fake);

    // The model without collision points still has its bound: radius 100 x scale for every prop.
    Rect2f rect{-6144, -6144, 6144, 6144};
    Props *props = PropsImport(&rect, (u32)real.size(), real.data(), names.c_str(), TRUE);
    ASSERT_NE(props, nullptr);
    for (unsigned i = 0; i < 3; ++i) {
        PropsPropInfo info;
        ASSERT_TRUE(PropsGetPropInfo(props, i, &info));
        EXPECT_NEAR(info.radius, 100 * 1.00390625f, 1e-3f) << i;
    }
    TArray<PathPoint> points;
    TArray<Coord2f> portals;
    PropsGetPathingPoints(props, &points, &portals);
    // Two terrain points and two floor points (the middle one simplified away) for each of the two
    // props of the first model; the terrain portal gives one pair each.
    EXPECT_EQ(points.Count(), 8u);
    EXPECT_EQ(portals.Count(), 4u);
    unsigned count = 0;
    const u16 *table = PropsGetPathMapProps(props, &count);
    ASSERT_EQ(count, 3u);
    // Prop 1 uses the model without points, so the entry after prop 0 is prop 2.
    EXPECT_EQ(table[1], 0u);
    EXPECT_EQ(table[2], 2u);
    PropsDestroy(props);
}

// Nothing writes 0x502 to the archive, so the existence check fails and the bloat with it. The id
// must appear in the log as eight hex digits.
TEST_F(PropsModelFileTest, AModelMissingFromTheArchiveFailsTheBloat) {
    std::u16string names = Name(0x502) + u'\0' + u'\0';
    CTestLog log;
    std::string out;
    EXPECT_FALSE(Bloat(Stripped({0}), names, &out));
    bool logged = false;
    for (const std::string &line : log.Take())
        logged |= line.find("Prop FileExists: 00000502") != std::string::npos;
    EXPECT_TRUE(logged);
}

// The run time with the real model calls on the recording back end: the packed model is created on
// the first pass, queues its geometry and takes its bounds; every handle goes with the element.
const u32 *AllVisible(unsigned, unsigned, const u32 **end) {
    // 100 words are 50 rows of two words with every bit set. The vector is static because the
    // caller reads through the returned pointers after this function ends.
    static const std::vector<u32> rows(100, ~0u);
    *end = rows.data() + rows.size();
    return rows.data();
}

TEST_F(PropsModelFileTest, RealModelsRenderOnTheRecordingBackEnd) {
    WritePacked(0x501, Model(false));
    std::u16string names = Name(0x501) + u'\0' + u'\0';
    std::string bloated;
    ASSERT_TRUE(Bloat(Stripped({0, 0}), names, &bloated));
    Rect2f rect{-6144, -6144, 6144, 6144};
    Props *props = PropsImport(&rect, (u32)bloated.size(), bloated.data(), names.c_str(), FALSE);
    ASSERT_NE(props, nullptr);
    MsMapProcs procs{};
    procs.visGetLevel = AllVisible;
    MsSetMapProcs(&procs);

    const Coord3f camera{1000, -2000, -100}, target{1000, 0, -20};
    PropsUpdate(props, &camera, &target, 1e9f);
    ASSERT_EQ(props->mainList.Count(), 2u);
    TArray<HGrModel> models, background;
    PropsRender(props, FALSE, 0.1f, 1, &models, nullptr);
    PropsRender(props, TRUE, 0.1f, 1, &background, nullptr);
    // How many graphics models one model yields is left open here; the two passes must merely
    // agree.
    EXPECT_GT(models.Count(), 0u);
    EXPECT_EQ(background.Count(), models.Count());
    EXPECT_EQ(std::u16string(PropsGetFileName(props, 0)), Name(0x501));
    const PropFile *file = props->propArray[0]->modelData;
    EXPECT_TRUE(file->flags & PROP_FILE_BOUNDS_READ);
    // The file's radius is unscaled, unlike the radius of a prop, which includes the prop's scale.
    EXPECT_NEAR(file->radius, 100.0f, 1e-3f);
    u32 flags = 0;
    EXPECT_TRUE(PropsGetGeometryFlags(props, 1, &flags));
    HModel model = PropsGetModel(props, 0);
    ASSERT_NE(model, nullptr);
    EXPECT_TRUE(ModelIsLoaded(model));
    // PropsGetModel hands out a reference of the caller's own, which must be closed apart from the
    // one the prop holds.
    HandleClose(model);

    // There are seven modes, so seven steps lead through each of them and back to the first.
    for (unsigned i = 0; i < 7; ++i)
        PropsCycleVisMode(props);
    PropsSetColorAdjust(props, 0, 0.1f, 1, 0, 1, 1);
    PropsPlaySequence(props, 1, 0x1234, 0);
    PropsSetActive(props, FALSE);
    // Emptied so that the count below shows what the second frame added.
    models.SetCount(0);
    PropsRender(props, FALSE, 0.1f, 2, &models, nullptr);
    EXPECT_GT(models.Count(), 0u);
    // procs is a local of this test, so its registration must end before the test returns.
    MsSetMapProcs(nullptr);
    PropsDestroy(props);
}
