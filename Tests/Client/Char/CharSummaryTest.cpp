// The character summary record against the independent codec in CharSummaryModel.py (records of
// every version written there read here, records written here read there), and the records a
// reader must refuse.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Client/Char/CharSummary.h"
#include "Tests/TestSupport.h"

namespace CharSummaryTestNs {

// Compares CharSummaryRead and CharSummaryWrite with a Python script by passing records as hex
// text, one a line, followed by the decoded words in decimal. FromHex, Hex and Words turn bytes
// and decoded data into forms that can cross that boundary and be compared whole. The first test
// takes lines from the script and the second makes lines for it. The last two need no Python: they
// build their input by hand and look at what is refused and whether the output was touched.
const char *const kModel = VY_SOURCE_DIR "/Tests/Client/Char/CharSummaryModel.py";

// Two digits make a byte, high half first, so "a5" gives 0xA5. A lone last digit is ignored, and
// empty text gives an empty record.
std::vector<u8> FromHex(const std::string &hex) {
    std::vector<u8> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back((u8)std::stoul(hex.substr(i, 2), nullptr, 16));
    return out;
}

std::string Hex(const TArray<u8> &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (u8 b : bytes)
        out += {digits[b >> 4], digits[b & 15]};
    return out;
}

std::vector<u32> Words(const CharSummaryData &d) {
    return std::vector<u32>(d.words, d.words + CHAR_SUMMARY_DATA_WORDS);
}

TEST(CharSummaryTest, ReadsEveryVersionTheModelWrites) {
    std::string model = TestPythonOutput(
        (std::string("import runpy; runpy.run_path('") + kModel + "', run_name='__main__')").c_str());
    std::istringstream lines(model);
    std::string line;
    unsigned n = 0;
    while (std::getline(lines, line)) {
        SCOPED_TRACE(line);
        std::istringstream cols(line);
        std::string hex, words, upgradedText;
        std::getline(cols, hex, '|');
        std::getline(cols, words, '|');
        std::getline(cols, upgradedText, '|');
        std::vector<u32> expect;
        std::istringstream w(words);
        for (u32 v; w >> v;)
            expect.push_back(v);

        std::vector<u8> record = FromHex(hex);
        CharSummaryData d;
        // 7 is neither TRUE nor FALSE, so a reader that forgets to set the flag fails the
        // comparison below.
        BOOL upgraded = 7;
        ASSERT_TRUE(CharSummaryRead((unsigned)record.size(), record.data(), &d, &upgraded));
        EXPECT_EQ(Words(d), expect);
        EXPECT_EQ(upgraded, (BOOL)std::stoi(upgradedText));
        ++n;
    }
    // Without this count the test would pass on empty output, as the loop would then compare
    // nothing.
    EXPECT_EQ(n, 400u);
}

// Random data within the record's field widths: written here, read back here and by the model.
TEST(CharSummaryTest, WritesTheModelAndThisReaderReadBack) {
    // The fixed seed gives the same 200 records on every run, so a failure can be repeated.
    std::mt19937 rng(119);
    CTestDir dir;
    std::string in = dir.File("written.txt");
    std::ostringstream lines;
    // Widths in bits by word index. A width of 0 makes the word 0, and the item count is set
    // separately below.
    const u32 widths[CHAR_SUMMARY_DATA_WORDS] = {32, 4, 32, 32, 32, 32, 0, 16, 16, 16, 16, 16, 16, 16, 16, 16,
                                                 16, 8,  8,  8,  8,  8,  5, 16, 32, 1,  4,  1};
    for (unsigned n = 0; n < 200; ++n) {
        CharSummaryData d = {};
        u32 count = rng() % 6;
        // Width 4 masks with 15 and width 5 with 31. Width 32 takes the number whole, because
        // shifting a 32-bit value by 32 is undefined.
        for (unsigned i = 0; i < CHAR_SUMMARY_DATA_WORDS; ++i)
            d.words[i] = widths[i] == 32 ? rng() : rng() & ((1u << widths[i]) - 1);
        d.words[CHAR_SUMMARY_ITEM_COUNT] = count;
        for (unsigned i = count; i < CHAR_SUMMARY_ITEMS_MAX; ++i)  // slots past the count are not stored
            d.words[CHAR_SUMMARY_ITEM_IDS + i] = d.words[CHAR_SUMMARY_ITEM_COLORS + i] =
                d.words[CHAR_SUMMARY_ITEM_EXTRAS + i] = 0;

        TArray<u8> record;
        ASSERT_TRUE(CharSummaryWrite(&d, &record));
        // 33 header bytes, the word at 33 and 5 bytes an item: 37 bytes when empty, 62 with five
        // items.
        ASSERT_EQ(record.Count(), 37 + 5 * count);
        CharSummaryData back;
        // Starts as TRUE so that the FALSE expected below must come from the reader.
        BOOL upgraded = TRUE;
        ASSERT_TRUE(CharSummaryRead(record.Count(), record.Ptr(), &back, &upgraded));
        EXPECT_EQ(Words(back), Words(d));
        EXPECT_FALSE(upgraded);
        lines << Hex(record) << '|';
        for (u32 w : d.words)
            lines << w << ' ';
        lines << '\n';
    }
    // The records go over in one file, so Python starts once rather than 200 times.
    TestWriteFile(in, lines.str());
    std::string script = std::string("import runpy, sys; sys.argv.append('") + in + "'); runpy.run_path('" + kModel +
                         "', run_name='__main__')";
    EXPECT_EQ(TestPythonOutput(script.c_str()), "ok 200\n");
}

// A record of the given version, appearance and item count: header, the word at 33 from version 4
// on, and count items of the version's size; extra is added to (or taken from) its length.
std::vector<u8> Record(unsigned version, u32 appearance, unsigned count, int extra = 0) {
    // Version 6 with 2 items takes 33 + 4 + 10 = 47 bytes, version 3 with none takes 33. The
    // filler 0xA5 is not zero, so bytes the test does not set still carry a visible value.
    std::vector<u8> r(33 + (version >= 4 ? 4 : 0) + (version == 6 ? 5 : 4) * count, 0xA5);
    r[0] = (u8)version;
    r[1] = 0;
    for (unsigned i = 0; i < 4; ++i)
        r[8 + i] = (u8)(appearance >> 8 * i);
    r[32] = (u8)count;
    // A negative extra wraps when converted to size_t, and the sum wraps back: 47 with -1 gives
    // 46.
    r.resize(r.size() + extra);
    return r;
}

// The records with 6 items have their full length, so it is the count that must get them refused.
// The short ones have a valid count and lack one byte.
TEST(CharSummaryTest, RefusesWhatDoesNotHoldARecord) {
    struct Case {
        const char *what;
        std::vector<u8> record;
        bool ok;
        // In version 3 the expected chapter follows the profession at bit 20 of the appearance.
        // For versions 4 and 6 it is 5, the low four bits of the filler 0xA5.
        u32 chapter;
    } const cases[] = {
        {"profession 7 in version 3: chapter 2", Record(3, 7u << 20, 2), true, 2},
        {"profession 8 in version 3: chapter 2", Record(3, 8u << 20, 0), true, 2},
        {"profession 6 in version 3: chapter 1", Record(3, 6u << 20, 5), true, 1},
        {"version 3 without items: its 33 bytes suffice", Record(3, 0, 0), true, 1},
        {"version 4", Record(4, 0, 3), true, 5},
        {"version 6 with 5 items", Record(6, 0, 5), true, 5},
        {"version 6 with 6 items", Record(6, 0, 6), false, 0},
        {"version 6 one byte short", Record(6, 0, 2, -1), false, 0},
        {"version 5 one byte short", Record(5, 0, 2, -1), false, 0},
        {"version 4 with 6 items", Record(4, 0, 6), false, 0},
        {"version 3 one byte short", Record(3, 0, 1, -1), false, 0},
        {"version 3 with 6 items", Record(3, 0, 6), false, 0},
        {"version 7", Record(7, 0, 0), false, 0},
        {"version 2", Record(2, 0, 0), false, 0},
        {"a single byte", {6}, false, 0},
        {"nothing", {}, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CharSummaryData d;
        // A known pattern in the output shows whether a refused record wrote to its first word.
        memset(&d, 0x5A, sizeof(d));
        BOOL upgraded = 7;
        ASSERT_EQ(CharSummaryRead((unsigned)c.record.size(), c.record.data(), &d, &upgraded), (BOOL)c.ok);
        if (!c.ok) {
            EXPECT_EQ(d.words[0], 0x5A5A5A5Au);  // untouched
            continue;
        }
        EXPECT_EQ(d.words[CHAR_SUMMARY_CHAPTER], c.chapter);
        EXPECT_EQ(upgraded, (BOOL)(c.record[0] < 6));
        EXPECT_EQ(d.words[CHAR_SUMMARY_ITEM_COUNT], c.record[32]);
    }
}

// One item past the limit must fail before anything reaches the output array.
TEST(CharSummaryTest, WriteRefusesSixItems) {
    CharSummaryData d = {};
    d.words[CHAR_SUMMARY_ITEM_COUNT] = 6;
    TArray<u8> out;
    EXPECT_FALSE(CharSummaryWrite(&d, &out));
    EXPECT_EQ(out.Count(), 0u);
}

}  // namespace CharSummaryTestNs
