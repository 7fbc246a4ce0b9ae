// Compiled material data from files and blobs: the committed fixtures (written by
// Tools/MaterialFiles.py), translation, binding messages, shared loads and the back end's pulls.
#include <sched.h>

#include "Base/File/File.h"
#include "Engine/Gr/GrHook.h"
#include "Tests/Engine/Gr/GrMaterialFixture.h"

namespace GrMaterialFileTestNs {

namespace {

std::string Fixture(const char *name) {
    return TestReadFile(TestDataPath((std::string("Gr/Material/") + name).c_str()));
}

class GrMaterialFileTest : public GrMaterialTest {
protected:
    HGrMaterial FromData(const char *fixture, unsigned textureCount = 1, std::vector<u32> transforms = {},
                         u32 flags = 0) {
        std::string bytes = Fixture(fixture);
        EXPECT_FALSE(bytes.empty()) << fixture;
        std::vector<HGrTexture> t = Textures(textureCount);
        return Keep(GrMaterialCreateFromData((unsigned)bytes.size(), bytes.data(), textureCount, t.data(),
                                             (unsigned)transforms.size(), transforms.data(), flags));
    }
    std::u16string Copy(const char *fixture) {
        TestWriteFile(m_dir.File(fixture), Fixture(fixture));
        return TestU16(m_dir.File(fixture));
    }
    HGrMaterial FromFile(const std::u16string &path, unsigned textureCount = 1, std::vector<u32> transforms = {}) {
        std::vector<HGrTexture> t = Textures(textureCount);
        return Keep(GrMaterialCreateFromFile(path.c_str(), textureCount, t.data(), (unsigned)transforms.size(),
                                             transforms.data(), 0));
    }
    static BOOL Valid(HGrMaterial m) { return GrMaterialIsValid(GrMaterialFromHandle(m)); }
    static bool Logged(const std::vector<std::string> &lines, const std::string &text) {
        for (const std::string &line : lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    CTestDir m_dir;
};

TEST_F(GrMaterialFileTest, FixturesBindValidOrInvalidWithTheirMessage) {
    struct Case {
        const char *fixture;
        unsigned textures;
        std::vector<u32> transforms;
        BOOL valid;
        const char *message;  // NULL: nothing logged
    } cases[] = {
        {"OneLayer.mmat", 1, {}, TRUE, nullptr},
        {"ThreeLayers.mmat", 3, {9}, TRUE, nullptr},
        {"UnknownChunk.mmat", 1, {}, TRUE, nullptr},
        {"FileOps6And15.mmat", 2, {}, TRUE, nullptr},
        {"BothOpArgBits.mmat", 1, {}, TRUE, nullptr},  // cleaned to a plain layer
        {"Short.mmat", 1, {}, FALSE, "No or insufficient data"},
        {"Version3.mmat", 1, {}, FALSE, "Incorrect version"},
        {"NoHeader.mmat", 1, {}, FALSE, "no material header"},
        {"TexArrayRange9.mmat", 1, {}, FALSE, "Material texArrayRange 9 invalid."},
        {"OffsetOutOfRange.mmat", 1, {}, FALSE, "layer array outside its chunk"},
        {"Layers40.mmat", 1, {}, FALSE, "layer count of 0 or above 32"},
        {"ChunkPastEnd.mmat", 1, {}, FALSE, "a chunk runs past the end"},
        {"TextureIndex5.mmat", 1, {}, FALSE, "texture index past"},
        {"TransformIndex3.mmat", 1, {0}, FALSE, "texture transform index past"},
        {"ThreeLayers.mmat", 2, {9}, FALSE, "Material expected 3 textures but got 2."},
        {"ThreeLayers.mmat", 4, {9}, TRUE, "Material expected 3 textures but got 4."},
        {"ThreeLayers.mmat", 3, {}, FALSE, "Material (embedded) expected 1 texture transform indices but got 0."},
    };
    for (const Case &c : cases) {
        TimeAdvanceContextClock(20000);  // past the throttle of the last case's message
        CTestLog log;
        HGrMaterial m = FromData(c.fixture, c.textures, c.transforms);
        EXPECT_EQ(Valid(m), c.valid) << c.fixture;
        std::vector<std::string> lines = log.Take();
        if (c.message)
            EXPECT_TRUE(Logged(lines, c.message)) << c.fixture << ": " << (lines.empty() ? "" : lines[0]);
        else
            EXPECT_TRUE(lines.empty()) << c.fixture << ": " << lines[0];
        // An invalid material is never drawn.
        EXPECT_EQ(GrDeviceValidateMaterial(m_device, m), c.valid) << c.fixture;
    }
}

TEST_F(GrMaterialFileTest, HeaderGivesSortOrderFlagsAndMasks) {
    EXPECT_EQ(GrDrawInfo(FromData("Sort12.mmat")).sortOrder, 2u);
    EXPECT_EQ(GrDrawInfo(FromData("Sort4.mmat")).sortOrder, 7u);
    HGrMaterial m = FromData("ThreeLayers.mmat", 3, {9}, GR_MATERIAL_DISABLE_CULLING | 0x1);
    GrDrawInfo info(m);
    EXPECT_EQ(info.sortOrder, 2u);
    // Caller flags mapped for binary materials, and the header's diffuse flag.
    EXPECT_EQ(info.shaderFlags, 0x10u | 0x2u | 0x80000u);
    EXPECT_EQ(GrMaterialGetTexArrayRange(GrMaterialFromHandle(m)), 2u);
    EXPECT_EQ(GrMaterialGetTexTransformRange(GrMaterialFromHandle(m)), 1u);
    // Preload masks per shader level: level 0 marks only the first texture.
    GrMaterialMarkPreload(GrMaterialFromHandle(m), DeviceIndex(), 0, 0);
    GrDeviceFlush(m_device);
    std::vector<u32> ids = TextureIds(m);
    u32 device = DeviceIndex();
    EXPECT_TRUE(DdiRecordGetTexture(device, ids[0]));
    EXPECT_FALSE(DdiRecordGetTexture(device, ids[1]));
}

TEST_F(GrMaterialFileTest, TranslationOfFileOperationsAndFlags) {
    EXPECT_EQ(GrMaterialFileOp(6), 7u);
    EXPECT_EQ(GrMaterialFileOp(15), 6u);
    EXPECT_EQ(GrMaterialFileOp(14), 15u);
    EXPECT_EQ(GrMaterialFileOp(16), 0u);
    struct Case {
        u32 file, flags;
    } cases[] = {
        {0x1 | 0x2 | 0x4 | 0x20, 0},                       // both op-arg bits: all of 0x7F goes
        {0x2 | 0x10, 0x2 | 0x20},                           // modulate by diffuse colour
        {0x200000 | 0x8, GR_TEXFLAG_MODULATE_2X_ARG | 0x10},  // 2x by constant alpha
        {0x1 | 0x4 | 0x10, 0},                              // both colour arguments: none left
        {0x1, 0},                                           // op-arg bit without an argument
        {0x4 | 0x400, GR_TEXFLAG_TRANSFORM},                // argument without op-arg bit
        {0x100000 | 0x20000 | 0x10000, GR_TEXFLAG_TEXTURE_IDENTITY | 0x40000 | 0x20000},
        {0xFF000000, 0},                                    // above the low 24 bits
    };
    for (const Case &c : cases)
        EXPECT_EQ(GrMaterialFileFlags(c.file), c.flags) << std::hex << c.file;
    for (u32 code = 0; code < 14; ++code) {
        static const unsigned want[14] = {1, 2, 3, 4, 7, 5, 6, 10, 11, 15, 16, 9, 2, 2};
        EXPECT_EQ(GrMaterialSortFromCode(code), want[code]);
    }
}

TEST_F(GrMaterialFileTest, PassesOfABinaryMaterial) {
    HGrMaterial m = FromData("ThreeLayers.mmat", 3, {9});
    ASSERT_TRUE(Valid(m));
    u32 shader = GrDrawInfo(m).shaderId;
    EXPECT_TRUE(GrMaterialDdiIsBinary(shader));
    GrPassAnswer a = Pass(shader, 0, 7);
    ASSERT_TRUE(a.ok);
    EXPECT_TRUE(a.last);
    ASSERT_EQ(a.records.size(), 5u);
    // Layer 1 samples coordinate set 1; layer 2 maps transform index 0 through the list to slot 9.
    EXPECT_EQ(a.records[1].colorOp, 13);
    EXPECT_EQ(a.records[1].texArray, 1);
    EXPECT_EQ(a.records[2].texture, 2);
    EXPECT_EQ(a.records[2].texTransform, 9);
    EXPECT_EQ(a.records[3].texture, -1);  // the constant added by layer 2's extra operation
    EXPECT_EQ(a.records[3].args, 0x04);
    // On a device with three stages the extra operation spills into a pass of its own, which
    // blends the constant onto the frame buffer.
    GrPassAnswer p0 = Pass(shader, 0, 4);
    ASSERT_TRUE(p0.ok);
    EXPECT_FALSE(p0.last);
    GrPassAnswer p1 = Pass(shader, 1, 4, {(unsigned)p0.records.size()});
    ASSERT_TRUE(p1.ok);
    EXPECT_TRUE(p1.last);
    ASSERT_EQ(p1.records.size(), 2u);
    EXPECT_EQ(p1.records[0].texture, -1);
    EXPECT_EQ(p1.records[1].colorOp, 3);

    // File operations 6 and 15 are operations 7 and 6: each pass blends with its own.
    u32 ops = GrDrawInfo(FromData("FileOps6And15.mmat", 2)).shaderId;
    EXPECT_EQ(Pass(ops, 0, 7).records.back().colorOp, 7);
    EXPECT_EQ(Pass(ops, 1, 7, {2}).records.back().colorOp, 6);

    // Without a layer chunk the back end gets the default records.
    GrPassAnswer none = Pass(GrDrawInfo(FromData("NoHeader.mmat")).shaderId, 0, 7);
    EXPECT_TRUE(none.ok);  // NoHeader has layers; its header is what is missing
}

TEST_F(GrMaterialFileTest, BackEndGetsTheOpaqueChunk) {
    HGrMaterial m = FromData("OneLayer.mmat");
    ASSERT_TRUE(GrDeviceValidateMaterial(m_device, m));
    const DdiRecordShader *pulled = DdiRecordGetShader(DeviceIndex(), GrDrawInfo(m).shaderId);
    ASSERT_TRUE(pulled);
    EXPECT_TRUE(pulled->binary);
    std::string want = "DX9S";
    want += std::string("\x14\0\0\0", 4) + "opaque back-end data";
    EXPECT_EQ(std::string(pulled->chunk.begin(), pulled->chunk.end()), want);
    // Without the chunk the back end builds the material from its layers.
    HGrMaterial layers = FromData("FileOps6And15.mmat", 2);
    ASSERT_TRUE(GrDeviceValidateMaterial(m_device, layers));
    const DdiRecordShader *staged = DdiRecordGetShader(DeviceIndex(), GrDrawInfo(layers).shaderId);
    ASSERT_TRUE(staged);
    EXPECT_FALSE(staged->binary);
    EXPECT_EQ(staged->passes.size(), 2u);
}

TEST_F(GrMaterialFileTest, EqualBlobsShareOneRecord) {
    HGrMaterial a = FromData("OneLayer.mmat");
    HGrMaterial b = FromData("OneLayer.mmat");
    // Other textures, one shader over one data record.
    EXPECT_NE(GrMaterialFromHandle(a), GrMaterialFromHandle(b));
    EXPECT_EQ(GrDrawInfo(a).shaderId, GrDrawInfo(b).shaderId);
}

TEST_F(GrMaterialFileTest, OneFileServesEveryMaterialOnItsName) {
    std::u16string path = Copy("ThreeLayers.mmat");
    HGrMaterial a = FromFile(path, 3, {9});
    HGrMaterial b = FromFile(path, 3, {9});
    EXPECT_EQ(GrDrawInfo(a).shaderId, GrDrawInfo(b).shaderId);  // binds b, waiting for the file
    EXPECT_TRUE(Valid(a));
    // The data are in: the file is not read again, so a third material binds even with it gone.
    ASSERT_TRUE(FileDelete(path.c_str(), nullptr));
    CTestLog log;
    HGrMaterial c = FromFile(path, 3, {9});
    EXPECT_TRUE(Valid(c));
    EXPECT_TRUE(log.Take().empty());
}

TEST_F(GrMaterialFileTest, FilesLoadThroughThePresentWithoutWaiting) {
    std::u16string path = Copy("OneLayer.mmat");
    HGrMaterial m = FromFile(path);
    CGrMaterial *ptr = GrMaterialFromHandle(m);
    EXPECT_FALSE(ptr->m_bound);
    CGrMaterialFileData *data = static_cast<CGrShaderBinary *>(ptr->m_shader)->m_fileData;
    // The read runs on the file thread; the present's hook polls without waiting.
    EXPECT_TRUE(GrHookGet(GR_HOOK_MATERIAL_POLL_FILES));
    GrDevicePresent(m_device);
    for (u32 i = 0; i < 1000000 && data->m_file; ++i) {
        GrMaterialPollFiles();
        sched_yield();
    }
    EXPECT_FALSE(data->m_file);
    EXPECT_FALSE(ptr->m_bound);  // loaded, but bound only when asked
    EXPECT_TRUE(GrMaterialIsLoaded(m));
    EXPECT_TRUE(ptr->m_bound);
}

TEST_F(GrMaterialFileTest, BadFilesAreLoggedOncePerFile) {
    struct Case {
        const char *fixture;
        const char *reason;
    } cases[] = {
        {"Short.mmat", "No or insufficient data"},
        {"Version3.mmat", "Incorrect version"},
    };
    for (const Case &c : cases) {
        CTestLog log;
        std::u16string path = Copy(c.fixture);
        HGrMaterial a = FromFile(path), b = FromFile(path);
        EXPECT_FALSE(Valid(a));
        EXPECT_FALSE(Valid(b));
        std::vector<std::string> lines = log.Take();
        ASSERT_EQ(lines.size(), 1u) << c.fixture;
        EXPECT_NE(lines[0].find("Failed to load material from '" + m_dir.File(c.fixture) + "': " + c.reason),
                  std::string::npos)
            << lines[0];
    }
    CTestLog log;
    std::u16string missing = TestU16(m_dir.File("none.mmat"));
    HGrMaterial m = FromFile(missing);
    EXPECT_FALSE(Valid(m));
    EXPECT_FALSE(GrMaterialIsLoaded(m));
    // The failure is kept with the name: a second material on it shares the shader and its empty
    // data, and the file is not tried again.
    HGrMaterial again = FromFile(missing);
    EXPECT_EQ(GrMaterialFromHandle(again)->m_shader, GrMaterialFromHandle(m)->m_shader);
    std::vector<std::string> lines = log.Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Material '" + m_dir.File("none.mmat") + "' file not found"), std::string::npos);
}

TEST_F(GrMaterialFileTest, BindingMessagesRepeatAtMostOnceInTenSeconds) {
    CTestLog log;
    FromData("ThreeLayers.mmat", 2, {9});
    FromData("ThreeLayers.mmat", 2, {9});
    EXPECT_EQ(log.Take().size(), 1u);
    TimeAdvanceContextClock(9000);
    FromData("ThreeLayers.mmat", 2, {9});
    EXPECT_EQ(log.Take().size(), 0u);
    TimeAdvanceContextClock(2000);
    FromData("ThreeLayers.mmat", 2, {9});
    EXPECT_EQ(log.Take().size(), 1u);
}

}  // namespace

}  // namespace GrMaterialFileTestNs
