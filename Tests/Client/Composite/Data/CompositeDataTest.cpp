// The composite data file: the C++ parser and tables against Tools/content/compositedata.py, an
// independent writer and reader, on random sets and on the format's edge cases and refusals; the
// campaign fallback; the load from the archive, which deletes a file that fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Base/File/File.h"
#include "Client/Composite/Data/CompositeData.h"
#include "Client/Const/Const.h"
#include "Tests/TestSupport.h"

namespace {

using Lists = std::array<std::array<std::vector<u16>, COMPOSITE_PART_TYPES>, COMPOSITE_PROFESSIONS>;

// One file as the Python tool wrote it, with what its own reader made of it.
struct PyFile {
    std::string bytes;
    bool read = false;  // the Python reader accepted it
    std::vector<Lists> sets;
    std::vector<CompositeEntry> entries;
};

std::string FromHex(const std::string &hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back((char)std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// Runs body after "import compositedata as cd"; body calls emit(name, data) for each file, which
// writes the bytes and, when the Python reader accepts them, its sets and entries.
std::map<std::string, PyFile> PyFiles(const std::string &body) {
    const std::string script =
        "import sys\n"
        "sys.path.insert(0, '" VY_SOURCE_DIR "/Tools/content')\n"
        "import compositedata as cd\n"
        "out = open(sys.argv[1], 'w')\n"
        "def emit(name, data):\n"
        "    try:\n"
        "        sets, entries = cd.read(data)\n"
        "    except cd.Refused:\n"
        "        out.write('file %s refused %s\\n' % (name, data.hex()))\n"
        "        return\n"
        "    out.write('file %s read %s\\n' % (name, data.hex()))\n"
        "    for s, lists in enumerate(sets):\n"
        "        for p in range(cd.PROFESSIONS):\n"
        "            for t in range(cd.TYPES):\n"
        "                if lists[p][t]:\n"
        "                    out.write('list %d %d %d %s\\n' % (s, p, t, ' '.join(map(str, lists[p][t]))))\n"
        "    out.write('sets %d\\n' % len(sets))\n"
        "    for w, files in entries:\n"
        "        out.write('entry %d %s\\n' % (w, ' '.join(map(str, files))))\n" +
        body;
    std::map<std::string, PyFile> files;
    std::istringstream in(TestPythonOutput(script.c_str()));
    PyFile *file = nullptr;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "file") {
            std::string name, verdict, hex;
            words >> name >> verdict >> hex;
            file = &files[name];
            file->bytes = FromHex(hex);
            file->read = verdict == "read";
        } else if (kind == "sets") {
            unsigned count;
            words >> count;
            file->sets.resize(count);
        } else if (kind == "list") {
            unsigned set, profession, type, id;
            words >> set >> profession >> type;
            if (file->sets.size() <= set)
                file->sets.resize(set + 1);
            while (words >> id)
                file->sets[set][profession][type].push_back((u16)id);
        } else if (kind == "entry") {
            CompositeEntry entry = {};
            words >> entry.word;
            for (u32 &id : entry.file)
                words >> id;
            file->entries.push_back(entry);
        }
    }
    return files;
}

BOOL Load(const std::string &bytes) {
    return CompositeDataLoadBytes(bytes.data(), (unsigned)bytes.size());
}

std::vector<u16> Ids(unsigned type, unsigned set, unsigned profession) {
    unsigned count = 99;
    const u16 *ids = CompositeDataGetIds(type, set, profession, &count);
    EXPECT_EQ(ids == nullptr, count == 0);
    return ids ? std::vector<u16>(ids, ids + count) : std::vector<u16>();
}

// The tables hold exactly the Python reader's sets and entries. Lists a set leaves empty come from
// the profession's campaign set.
void ExpectTables(const PyFile &file, const std::string &name) {
    ASSERT_EQ(CompositeDataGetSetCount(), file.sets.size()) << name;
    unsigned count = 0;
    const CompositeEntry *entries = CompositeDataGetEntries(&count);
    ASSERT_EQ(count, file.entries.size()) << name;
    for (unsigned id = 0; id < count; ++id) {
        EXPECT_EQ(entries[id].word, file.entries[id].word) << name << " entry " << id;
        for (unsigned slot = 0; slot < COMPOSITE_FILE_SLOTS; ++slot)
            EXPECT_EQ(entries[id].file[slot], file.entries[id].file[slot]) << name << " entry " << id;
    }
    for (unsigned set = 0; set < file.sets.size(); ++set) {
        for (unsigned p = 0; p < COMPOSITE_PROFESSIONS; ++p) {
            const u32 chapter = ConstCharGetProfessionChapter(p);
            const unsigned fallback = chapter ? chapter - 1 : 0;
            for (unsigned t = 0; t < COMPOSITE_PART_TYPES; ++t) {
                std::vector<u16> expected = file.sets[set][p][t];
                if (expected.empty() && fallback < file.sets.size())
                    expected = file.sets[fallback][p][t];
                ASSERT_EQ(Ids(t, set, p), expected) << name << " set " << set << " profession " << p << " type " << t;
            }
        }
    }
    EXPECT_EQ(Ids(0, (unsigned)file.sets.size(), 1), std::vector<u16>()) << name;
}

}  // namespace

TEST(CompositeData, RandomSetsFromTheIndependentWriter) {
    const std::map<std::string, PyFile> files = PyFiles(
        "for seed in range(24):\n"
        "    sets, entries = cd.random_data(seed)\n"
        "    emit('seed%d' % seed, cd.write(sets, entries, bytes(range(seed % 4))))\n");
    ASSERT_EQ(files.size(), 24u);
    for (const auto &[name, file] : files) {
        ASSERT_TRUE(file.read) << name;
        ASSERT_TRUE(Load(file.bytes)) << name;
        EXPECT_STREQ(CompositeDataGetError(), "");
        ExpectTables(file, name);
        // The parse hands every entry's file ids to the callback with the bit of their slot.
        std::vector<std::pair<u32, unsigned>> seen;
        auto onFile = [](const u8 *id, unsigned bit, void *param, void *) -> BOOL {
            u32 value;
            memcpy(&value, id, 4);
            ((std::vector<std::pair<u32, unsigned>> *)param)->push_back({value, bit});
            return TRUE;
        };
        ASSERT_TRUE(CompositeDataParse(file.bytes.data(), (unsigned)file.bytes.size(), nullptr, nullptr, nullptr,
                                       onFile, nullptr, &seen, nullptr));
        std::vector<std::pair<u32, unsigned>> expected;
        for (const CompositeEntry &entry : file.entries)
            for (unsigned slot = 0; slot < COMPOSITE_FILE_SLOTS; ++slot)
                if (entry.word >> slot & 1)
                    expected.push_back({entry.file[slot], 1u << slot});
        EXPECT_EQ(seen, expected) << name;
    }
    CompositeDataFree();
}

// The format's edge cases and one hostile file per refusal, agreed by both readers.
TEST(CompositeData, EdgeCasesAndRefusals) {
    const std::map<std::string, PyFile> files = PyFiles(
        "e = lambda: cd.empty_set()\n"
        "part = cd.word(2, 10, (0, 6))\n"
        "files = {0: 0x1234, 6: 0x7FFFFFFF}\n"
        "emit('one_byte', b'\\x00')\n"
        "emit('empty', b'')\n"
        "emit('word_zero', cd.write([], [(0, {}), (part, files)]))\n"
        "for n in (1, 2, 3):\n"
        "    emit('stray%d' % n, cd.write([], [(0, {}), (part, files)], b'\\xff' * n))\n"
        "emit('truncated_file_id', cd.write([], [(0, {}), (part, files)])[:-1])\n"
        "emit('list_past_end', b'\\x01\\x03\\x00\\x01\\x00\\x01\\x00')\n"  // 3 ids, 2 present
        "emit('sets_past_end', b'\\x02' + cd.write([e()], [])[1:])\n"
        "emit('profession_11', cd.write([], [(0, {}), (cd.word(11, 3), {})]))\n"
        "emit('type_20', cd.write([], [(0, {}), (cd.word(1, 20), {})]))\n"
        "emit('reserved_bit', cd.write([], [(0, {}), (cd.word(1, 3, (1,)), {1: 0x80000001})]))\n");
    const struct {
        const char *name;
        bool parses;
        unsigned entries;
    } cases[] = {
        {"one_byte", true, 0},         {"empty", false, 0},          {"word_zero", true, 2},
        {"stray1", true, 2},           {"stray2", true, 2},          {"stray3", true, 2},
        {"truncated_file_id", false, 0}, {"list_past_end", false, 0}, {"sets_past_end", false, 0},
        {"profession_11", false, 0},   {"type_20", false, 0},        {"reserved_bit", false, 0},
    };
    ASSERT_EQ(files.size(), std::size(cases));
    for (const auto &c : cases) {
        const PyFile &file = files.at(c.name);
        EXPECT_EQ(file.read, c.parses) << c.name;
        // A good load first: a refusal leaves no tables behind.
        ASSERT_TRUE(Load(files.at("word_zero").bytes));
        EXPECT_EQ(Load(file.bytes), c.parses) << c.name;
        unsigned count = 99;
        CompositeDataGetEntries(&count);
        EXPECT_EQ(count, c.entries) << c.name;
        if (c.parses) {
            ExpectTables(file, c.name);
        } else {
            EXPECT_STREQ(CompositeDataGetError(), "Failed to parse composite data file (corrupt)") << c.name;
            EXPECT_EQ(CompositeDataGetSetCount(), 0u) << c.name;
        }
    }
    // Word 0 took only its own 4 bytes: the next entry's files landed in their slots.
    ASSERT_TRUE(Load(files.at("word_zero").bytes));
    const CompositeEntry *entry = CompositeDataGetEntry(1);
    EXPECT_EQ(entry->file[0], 0x1234u);
    EXPECT_EQ(entry->file[6], 0x7FFFFFFFu);
    EXPECT_EQ(CompositeEntryGetProfession(entry->word), 2u);
    EXPECT_EQ(CompositeEntryGetType(entry->word), 10u);
    CompositeDataFree();
}

// Lists a set leaves empty come from the campaign set of the profession; a missing campaign set or
// a list naming an entry that does not exist gives no list.
TEST(CompositeData, CampaignFallbackAndListsThatNameNoEntry) {
    // A profession of each campaign.
    unsigned byChapter[4] = {99, 99, 99, 99};
    for (unsigned p = COMPOSITE_PROFESSIONS; p-- > 0;)
        byChapter[ConstCharGetProfessionChapter(p)] = p;
    ASSERT_NE(byChapter[2], 99u);
    ASSERT_NE(byChapter[3], 99u);
    const std::string body =
        "p2, p3 = " + std::to_string(byChapter[2]) + ", " + std::to_string(byChapter[3]) + "\n"
        "entries = [(0, {})] + [(cd.word(1, 10), {})] * 4\n"
        "sets = [cd.empty_set() for _ in range(3)]\n"
        "sets[2][p3][10] = [1, 2]\n"
        "sets[1][p3][11] = [3]\n"          // set 1 is not profession p3's campaign
        "sets[0][p2][12] = [4]\n"
        "sets[0][p3][12] = [4, 0]\n"       // id 0 is never an entry
        "sets[2][p3][13] = [5]\n"          // beyond the 5 entries
        "emit('three', cd.write(sets, entries))\n"
        "emit('two', cd.write(sets[:2], entries))\n";
    const std::map<std::string, PyFile> files = PyFiles(body);
    const unsigned p2 = byChapter[2], p3 = byChapter[3];

    ASSERT_TRUE(Load(files.at("three").bytes));
    EXPECT_EQ(Ids(10, 0, p3), (std::vector<u16>{1, 2}));  // from set 2
    EXPECT_EQ(Ids(10, 1, p3), (std::vector<u16>{1, 2}));
    EXPECT_EQ(Ids(11, 0, p3), std::vector<u16>());        // set 2 is empty there too
    EXPECT_EQ(Ids(11, 1, p3), std::vector<u16>{3});
    EXPECT_EQ(Ids(12, 0, p2), std::vector<u16>{4});
    EXPECT_EQ(Ids(12, 1, p2), std::vector<u16>());        // its campaign set 1 is empty
    EXPECT_EQ(Ids(12, 0, p3), std::vector<u16>());        // names id 0
    EXPECT_EQ(Ids(13, 2, p3), std::vector<u16>());        // names id 5 of 5 entries
    EXPECT_EQ(Ids(13, 0, p3), std::vector<u16>());        // the same through the fallback
    EXPECT_EQ(Ids(10, 3, p3), std::vector<u16>());        // no set 3

    ASSERT_TRUE(Load(files.at("two").bytes));
    EXPECT_EQ(Ids(10, 0, p3), std::vector<u16>());        // campaign set 2 is missing
    EXPECT_EQ(Ids(11, 1, p3), std::vector<u16>{3});
    CompositeDataFree();
}

// The pool is not bound to the 65,536 ids a 16-bit start reaches: a list starting past them reads
// its own ids.
TEST(CompositeData, ListsStartingPastSixteenBits) {
    const std::map<std::string, PyFile> files = PyFiles(
        "s = cd.empty_set()\n"
        "for t in range(3):\n"
        "    s[1][t] = [t + 1] * 33000\n"
        "s[1][3] = [1, 2, 3]\n"
        "emit('big', cd.write([s], [(0, {})] + [(cd.word(1, 3), {})] * 3))\n");
    ASSERT_TRUE(Load(files.at("big").bytes));
    EXPECT_EQ(Ids(2, 0, 1), std::vector<u16>(33000, 3));
    EXPECT_EQ(Ids(3, 0, 1), (std::vector<u16>{1, 2, 3}));
    CompositeDataFree();
}

TEST(CompositeData, FileSlotsAndPaths) {
    const BOOL lowRes[COMPOSITE_FILE_SLOTS] = {0, 1, 1, 1, 1, 0, 1, 1, 1, 1, 0};
    for (unsigned slot = 0; slot < COMPOSITE_FILE_SLOTS; ++slot)
        EXPECT_EQ(CompositeDataFileHasLowRes(slot), lowRes[slot]) << slot;
    EXPECT_FALSE(CompositeDataIsFileSkipped(0x7FFFFFFF));
    char16_t path[COMPOSITE_FILE_ID_MAX_PATH];
    CompositeDataMakePath(0x12345, path, COMPOSITE_FILE_ID_MAX_PATH);
    EXPECT_EQ(ExtractArchiveFileId(path, nullptr), 0x12345u);
}

// From the archive: a missing file and a file that fails to parse both fail the load with their
// message; the failing one is deleted so that the next start fetches it again.
TEST(CompositeData, LoadFromTheArchive) {
    CTestDir dir;
    const std::u16string path = TestU16(dir.File("composite.dat"));
    HArchive archive = FileOpenArchive(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
    ASSERT_NE(archive, nullptr);
    FileSetDefaultArchive(archive);
    auto put = [](u32 id, const std::string &bytes) {
        HFile file = FileOpenArchiveFile(id, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(file, nullptr);
        FileWrite(file, bytes.data(), (unsigned)bytes.size());
        HandleClose(file);
    };

    EXPECT_FALSE(CompositeDataLoad());
    EXPECT_STREQ(CompositeDataGetError(), "Failed to open composite data file");

    const std::map<std::string, PyFile> files = PyFiles("emit('fixture', cd.fixture())\n");
    const PyFile &fixture = files.at("fixture");
    put(COMPOSITE_DATA_FILE_ID, fixture.bytes);
    ASSERT_TRUE(CompositeDataLoad());
    ExpectTables(fixture, "fixture");

    // Cut inside its last file id.
    put(COMPOSITE_DATA_FILE_ID, fixture.bytes.substr(0, fixture.bytes.size() - 1));
    CTestLog log;
    EXPECT_FALSE(CompositeDataLoad());
    EXPECT_STREQ(CompositeDataGetError(), "Failed to parse composite data file (corrupt)");
    EXPECT_EQ(CompositeDataGetSetCount(), 0u);
    EXPECT_FALSE(FileExists(nullptr, COMPOSITE_DATA_FILE_ID, 0));
    const std::vector<std::string> lines = log.Take();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Failed to parse composite data file (corrupt) 13290: deleted"),
              lines.end());

    HandleClose(archive);
    ExeFileWaitClosedForTest(path.c_str());
    CompositeDataFree();
}
