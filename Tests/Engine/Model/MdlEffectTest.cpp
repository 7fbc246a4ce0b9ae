/*
 * Tests the loader and the lookups of the effect tables read from .mmet files. Most tables are
 * described as an MmetTable, turned into bytes by CMmetWriter, written to a temporary file and
 * loaded into the second of two global tables, where the lookups then read them. The loader either
 * takes a file whole or logs a failure and leaves the table empty. Some cases patch single words
 * of a valid file to reach states the writer does not produce.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/File/File.h"
#include "Engine/Model/MdlEffect.h"
#include "Tests/Engine/Gr/GrGeosetFixture.h"
#include "Tests/Engine/Model/MdlTestFile.h"
#include "Tests/Engine/Model/MmetWriter.h"
#include "Tests/TestSupport.h"

namespace {

// The tables are global, so both are cleared after a test; otherwise the next one would start with
// this one's effects.
class MdlEffectTest : public GrGeometryTest {
protected:
    void TearDown() override {
        ModelEffectsClear(0);
        ModelEffectsClear(1);
        GrGeometryTest::TearDown();
    }
    std::u16string Write(const char *name, const std::string &bytes) {
        TestWriteFile(m_dir.File(name), bytes);
        return TestU16(m_dir.File(name));
    }
    // Loads bytes into the second table; TRUE when it took them.
    bool Load(const std::string &bytes, bool *logged = nullptr) {
        // The log is captured before the load, so the failure message can be checked apart from
        // the table's state. Repeated calls overwrite the same file and replace the table's
        // contents.
        CTestLog log;
        std::u16string path = Write("fx.mmet", bytes);
        ModelEffectsLoadAll(0, path.c_str());
        bool failed = false;
        for (const auto &l : log.Take())
            failed |= l.find("ModelEffectsInitialize() failed on file") != std::string::npos;
        if (logged)
            *logged = failed;
        return Table()->data != nullptr;
    }
    static ModelEffectTable *Table() { return ModelEffectsGetTable(1); }
    CTestDir m_dir;
};

// One valid effect that the tests below alter one field at a time. Its layers list operation,
// texture type, index, flags and array: type 0 takes a colour, 1 a texture and 2 none, and an
// array of -1 is allowed.
MmetTable OneEffect() {
    MmetTable t;
    t.flags = 0;  // named by paths: no archive needed
    t.colors = {0xFF102030};
    t.texturePaths = {u"glow.tex"};
    // Key of ids 5 and 3. File operation 1 is the engine's 3, 4 its 7; file layer flags 0x000A are
    // the engine's 0x22 (modulate by the diffuse colour).
    t.effects.push_back({0x0305, 3,
                         {{1, 0, 0, 0x000A, 0}, {4, 1, 0, 0, 1}, {0, 2, 0, 0, -1}},
                         {}});
    return t;
}

}  // namespace

TEST_F(MdlEffectTest, FilesWithABadHeaderOrUnsafeOffsetsAreRefusedAndLeaveTheTableEmpty) {
    std::string good = CMmetWriter().Write(OneEffect());
    // The table is filled first, so the first refusal below also shows that a failed load drops
    // what was there before.
    ASSERT_TRUE(Load(good));
    EXPECT_EQ(Table()->colors.size(), 1u);
    EXPECT_EQ(Table()->textures.size(), 1u);

    // Overwrites one 32-bit word in a copy of the valid file; the valid bytes stay as they are.
    auto with = [&](size_t at, u32 value) {
        std::string b = good;
        memcpy(&b[at], &value, 4);
        return b;
    };
    MmetTable badColor = OneEffect(), badType = OneEffect(), badArray = OneEffect(), badTexture = OneEffect(),
              unsorted = OneEffect();
    // The second key, 0x0304, is below the first, 0x0305, and keys must rise.
    unsorted.effects.push_back(unsorted.effects[0]);
    unsorted.effects[1].key = 0x0304;
    // With one colour and one texture in the table, index 1 is the first past the end. Type 3 is
    // past the known types, and -4 is refused where -1 is taken.
    badColor.effects[0].layers[0].index = 1;
    badType.effects[0].layers[2].type = 3;
    badArray.effects[0].layers[0].array = -4;
    badTexture.effects[0].layers[1].index = 1;
    // File ids must be ones an archive path can name.
    MmetTable idZero = OneEffect(), idTooLarge = OneEffect();
    // Flag 1 makes the table name its textures by file id, so the paths are removed and ids put in
    // their place.
    idZero.flags = idTooLarge.flags = 1;
    idZero.texturePaths.clear();
    idTooLarge.texturePaths.clear();
    idZero.textureIds = {0};
    idTooLarge.textureIds = {FILE_MAX_PATH_ID + 1};
    // The operation array laid over the texture-type array: converting operations would turn the
    // approved types into ones no reader expects.
    auto word = [&](size_t at) {
        u32 w;
        memcpy(&w, &good[at], 4);
        return w;
    };
    // Offsets count from the field that holds them. The field at 28 leads to a list of record
    // offsets, and each entry of that list again counts from its own place.
    size_t records = 28 + (i32)word(28);
    size_t rec = records + (i32)word(records);
    // The fields at rec + 8 and rec + 12 are four bytes apart, so adding 4 to the second one's
    // value makes the first point at the same array: rec + 8 + (w + 4) = rec + 12 + w.
    std::string overlaid = with(rec + 8, word(rec + 12) + 4);
    // A second key's record under the first key's layer flags: converting them would rewrite its
    // operation-array offset after the check.
    MmetTable twoKeys = OneEffect();
    twoKeys.effects.push_back(twoKeys.effects[0]);
    twoKeys.effects[1].key = 0x0306;
    std::string two = CMmetWriter().Write(twoKeys);
    auto word2 = [&](size_t at) {
        u32 w;
        memcpy(&w, &two[at], 4);
        return w;
    };
    size_t records2 = 28 + (i32)word2(28);
    // The second list entry lies 4 bytes on, and its offset counts from there.
    size_t rec0 = records2 + (i32)word2(records2), rec1 = records2 + 4 + (i32)word2(records2 + 4);
    std::string flagsOverRecord = two;
    // The layer-flags field stands at rec0 + 20, so this distance leads it to the operation offset
    // of the second record.
    u32 toRecord = (u32)(rec1 + 8 - (rec0 + 20));
    memcpy(&flagsOverRecord[rec0 + 20], &toRecord, 4);
    // Two offsets show the lower bound: 28 - 100 is -72, before the file begins, and 20 - 20 is 0,
    // inside the header.
    struct {
        const char *name;
        std::string bytes;
    } cases[] = {
        {"twelve bytes", good.substr(0, 12)},
        {"signature", "MMEX" + good.substr(4)},
        {"version", with(4, 2)},
        {"size word", with(8, (u32)good.size())},
        {"keys past the end", with(20, 0x10000)},
        {"offset before the start", with(28, (u32)-100)},
        {"offset into the header", with(20, (u32)-20)},
        {"unsorted keys", CMmetWriter().Write(unsorted)},
        {"colour index", CMmetWriter().Write(badColor)},
        {"texture index", CMmetWriter().Write(badTexture)},
        {"texture type", CMmetWriter().Write(badType)},
        {"texture array", CMmetWriter().Write(badArray)},
        {"texture file id 0", CMmetWriter().Write(idZero)},
        {"texture file id past the paths", CMmetWriter().Write(idTooLarge)},
        {"stage array over another array", overlaid},
        {"layer flags over another record", flagsOverRecord},
    };
    for (auto &c : cases) {
        bool logged = false;
        EXPECT_FALSE(Load(c.bytes, &logged)) << c.name;
        EXPECT_TRUE(logged) << c.name;
        EXPECT_TRUE(Table()->bytes.empty() && Table()->textures.empty()) << c.name;
    }
    // The offsets of empty arrays, and of names and vectors no parameter uses, are never followed.
    std::string empty = CMmetWriter().Write(MmetTable{});
    // The bytes are 0x7FFFFFFF in little-endian order, far past the end of the file. The load must
    // still succeed because the counts that belong to these offsets are 0.
    for (size_t field : {20, 28, 36, 40, 48, 56, 64, 72})
        memcpy(&empty[field], "\xff\xff\xff\x7f", 4);
    EXPECT_TRUE(Load(empty));

    CTestLog log;
    ModelEffectsLoadAll(0, TestU16(m_dir.File("missing.mmet")).c_str());
    // The load before this one succeeded, so a missing file empties the table too, with a single
    // message.
    EXPECT_EQ(Table()->data, nullptr);
    EXPECT_EQ(log.Take().size(), 1u);
}

TEST_F(MdlEffectTest, LayerEffectsAppendConvertedLayersUpToSixteen) {
    HGrTexture textures[16] = {};
    unsigned ops[16];
    int arrays[16], transforms[16];
    u32 flags[16];
    // 99 is an operation no layer here uses, so a slot that was written by mistake shows up.
    std::fill(ops, ops + 16, 99u);
    // Slot 0 stands for a layer the model already has; the effect's layers are appended behind it.
    unsigned count = 1;
    u32 instance = 0, effect = 0;
    // Nothing loaded: nothing touched.
    EXPECT_FALSE(ModelEffectsFindLayerEffect(Table(), 0x0305, &count, textures, ops, flags, arrays,
                                             transforms, 7, &instance, &effect));
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(ops[1], 99u);

    ASSERT_TRUE(Load(CMmetWriter().Write(OneEffect())));
    // The same two ids in the other order are a different key, and a miss leaves the count alone.
    EXPECT_FALSE(ModelEffectsFindLayerEffect(Table(), 0x0503, &count, textures, ops, flags, arrays,
                                             transforms, 7, &instance, &effect));
    EXPECT_EQ(count, 1u);
    ASSERT_TRUE(ModelEffectsFindLayerEffect(Table(), 0x0305, &count, textures, ops, flags, arrays,
                                            transforms, 7, &instance, &effect));
    ASSERT_EQ(count, 4u);
    EXPECT_EQ(textures[1], Table()->colors[0]);
    EXPECT_EQ(textures[2], Table()->textures[0]);
    EXPECT_EQ(textures[3], nullptr);
    // Operations 1, 4 and 0 of the file arrive as 3, 7 and 0 in slots 1 to 3.
    EXPECT_EQ(std::vector<unsigned>(ops + 1, ops + 4), (std::vector<unsigned>{3, 7, 0}));
    EXPECT_EQ(flags[1], 0x22u);
    EXPECT_EQ(std::vector<int>(arrays + 1, arrays + 4), (std::vector<int>{0, 1, -1}));
    // Flag bit 1: the effect's layers use transform 7; both instance flags rise.
    EXPECT_EQ(std::vector<int>(transforms + 1, transforms + 4), (std::vector<int>{7, 7, 7}));
    EXPECT_EQ(instance, 0x1800u);
    EXPECT_EQ(effect, 3u);

    // Fifteen model layers take one effect layer only.
    count = 15;
    ASSERT_TRUE(ModelEffectsFindLayerEffect(Table(), 0x0305, &count, textures, ops, flags, arrays,
                                            transforms, 7, &instance, &effect));
    EXPECT_EQ(count, 16u);
    EXPECT_EQ(ops[15], 3u);
}

TEST_F(MdlEffectTest, CompiledMaterialEntriesAreFoundByFileIdOrByExactLowerCasePath) {
    MmetTable ids;
    ids.binaryIds = {10, 20};
    ids.constantNames = {"glow"};
    ids.vectors = {{1, 2, 3, 4}};
    // Entries belong to the compiled ids by position: id 10 has the first entry with file 100, id
    // 20 the second with file 0.
    ids.effects.push_back({1, 0, {}, {{100, u"", {{2, 0}}, {{0, 3, 0}}}, {0, u"", {}, {}}}});
    ASSERT_TRUE(Load(CMmetWriter().Write(ids)));
    const u8 *first = ModelEffectsFindEntry(Table(), 1, 10, nullptr);
    ASSERT_NE(first, nullptr);
    ModelEffectEntry e = ModelEffectsReadEntry(Table(), first);
    EXPECT_EQ(e.fileId, 100u);
    ASSERT_EQ(e.paramCount, 1u);
    // A parameter stores indices and not the data: its name word leads into the constant names and
    // its value word into the vectors.
    EXPECT_STREQ(ModelEffectsConstantName(Table(), ModelEffectsWord(e.paramNames, 0)), "glow");
    float v[4];
    ModelEffectsVector(Table(), ModelEffectsWord(e.paramValues, 0), v);
    EXPECT_EQ(v[3], 4.0f);
    const u8 *second = ModelEffectsFindEntry(Table(), 1, 20, nullptr);
    ASSERT_NE(second, nullptr);
    // An entry whose file id is 0 is still found; the caller has to tell it from a missing entry.
    EXPECT_EQ(ModelEffectsReadEntry(Table(), second).fileId, 0u);
    // 15 lies between two stored ids and must not give a neighbour, and effect 2 does not exist at
    // all.
    EXPECT_EQ(ModelEffectsFindEntry(Table(), 1, 15, nullptr), nullptr);
    EXPECT_EQ(ModelEffectsFindEntry(Table(), 2, 10, nullptr), nullptr);

    MmetTable paths;
    // Without flag 1 the entries are keyed by path, and the file id passed to the lookup is 0.
    paths.flags = 0;
    paths.binaryPaths = {u"fx/a.mat", u"FX/b.mat", u"fx/c.mat"};
    paths.effects.push_back({4, 0, {}, {{0, u"x.mat", {}, {}}, {0, u"y.mat", {}, {}}, {0, u"z.mat", {}, {}}}});
    ASSERT_TRUE(Load(CMmetWriter().Write(paths)));
    const u8 *a = ModelEffectsFindEntry(Table(), 4, 0, u"fx/a.mat");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(ModelEffectsReadEntry(Table(), a).path, u"x.mat");
    const u8 *c = ModelEffectsFindEntry(Table(), 4, 0, u"fx/c.mat");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(ModelEffectsReadEntry(Table(), c).path, u"z.mat");
    // A stored key that is not lower case matches nothing.
    EXPECT_EQ(ModelEffectsFindEntry(Table(), 4, 0, u"fx/b.mat"), nullptr);
}

// Tables from the independent writer: its good tables load, each hostile one is refused whole.
TEST_F(MdlEffectTest, TheWritersFixturesAreTakenOrRefusedAsNamed) {
    // The script writes name and hex pairs as JSON to the file named by its first argument, whose
    // contents come back as the listing.
    std::string script = std::string("import sys; sys.path.insert(0, '") + VY_SOURCE_DIR +
                         "/Tools/content'); import mmet, json; "
                         "open(sys.argv[1], 'w').write(json.dumps([(n, d.hex()) for n, d in mmet.fixtures()]))";
    std::string listing = TestPythonOutput(script.c_str());
    ASSERT_FALSE(listing.empty());
    // Tables of file ids name archive files: an empty archive has none of them.
    mdltest::CTestDefaultArchive archive(TestU16(m_dir.File("local.dat")), Context());
    ASSERT_NE(archive.Get(), nullptr);
    // [["name", "hex"], ...]
    size_t at = 0;
    unsigned count = 0;
    // Searching for a bracket followed by a quote finds the start of each pair and passes over the
    // outer bracket. This is enough because the names and hex strings hold no quotes.
    while ((at = listing.find("[\"", at)) != std::string::npos) {
        size_t nameEnd = listing.find('"', at + 2);
        std::string name = listing.substr(at + 2, nameEnd - at - 2);
        size_t hexStart = listing.find('"', nameEnd + 1) + 1;
        size_t hexEnd = listing.find('"', hexStart);
        std::string bytes;
        for (size_t i = hexStart; i + 1 < hexEnd; i += 2)
            bytes.push_back((char)std::stoi(listing.substr(i, 2), nullptr, 16));
        at = hexEnd;
        bool logged = false;
        // The prefix of the name says what to expect. A table that loads must log no failure, and
        // one that is refused must log it.
        const bool ok = name.rfind("ok-", 0) == 0;
        EXPECT_EQ(Load(bytes, &logged), ok) << name;
        EXPECT_EQ(logged, !ok) << name;
        ++count;
    }
    // A fixed count keeps the test from passing when the listing was cut short or could not be
    // parsed.
    EXPECT_EQ(count, 13u);
}
