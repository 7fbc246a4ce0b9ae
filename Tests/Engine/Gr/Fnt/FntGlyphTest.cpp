#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "Engine/Gr/Fnt/FntDefaultGlyphs.h"
#include "Engine/Gr/Fnt/FntGlyph.h"
#include "Tests/TestSupport.h"

namespace {

struct Decoded {
    u32 top, width, height;
    std::vector<u8> pixels;
    u32 bytes;
};

Decoded Decode(const std::vector<u8> &data, u32 offset = 0) {
    FntRle rle;
    rle.Begin(data.data() + offset);
    Decoded out{rle.m_top, rle.m_width, rle.m_height, {}, 0};
    u8 value;
    while (rle.NextPixel(&value))
        out.pixels.push_back(value);
    out.bytes = (u32)(rle.End() - (data.data() + offset));
    return out;
}

TEST(FntRleTest, ByteExamples) {
    struct Case {
        std::vector<u8> bytes;
        u32 top, width, height, recordBytes;
        std::vector<u8> pixels;  // empty: every pixel 0xFF
    } cases[] = {
        // 0x21 0x10 is the whole header (top 1, width 3, height 1, mode 1); spans start at byte 2:
        // levels 1 and 14, then level 0 with a run of 1.
        {{0x21, 0x10, 0xE1, 0x00, 0x77}, 1, 3, 1, 4, {0x66, 0xF7, 0x00}},
        // Mode 15, width 16: the run 15, 0 is 16 pixels.
        {{0xF0, 0x01, 0xFF, 0x00, 0x77}, 0, 16, 1, 4, {}},
        // Width 31: the run 15, 15, 0 is 31; it ends in the high half of byte 3.
        {{0xE0, 0x03, 0xFF, 0x0F, 0x77}, 0, 31, 1, 4, {}},
        // One pixel in mode 15: the header and run nibble 0, ending on the byte holding it.
        {{0x00, 0xF0, 0x00, 0x77}, 0, 1, 1, 3, {}},
    };
    for (const Case &c : cases) {
        Decoded d = Decode(c.bytes);
        EXPECT_EQ(d.top, c.top);
        EXPECT_EQ(d.width, c.width);
        EXPECT_EQ(d.height, c.height);
        EXPECT_EQ(d.bytes, c.recordBytes);
        std::vector<u8> want = c.pixels.empty() ? std::vector<u8>(c.width, 0xFF) : c.pixels;
        EXPECT_EQ(d.pixels, want);
    }
}

// Glyph records of the three generated ranges, as Tools/Glyphs.py reads them.
TEST(FntRleTest, GeneratedRangesDecodeAsTheReferenceDecoderReadsThem) {
    std::vector<std::pair<std::string, std::vector<u8>>> ranges;
    ranges.push_back({"builtin", std::vector<u8>(g_fntDefaultGlyphs,
                                                 g_fntDefaultGlyphs + g_fntDefaultGlyphBytes)});
    for (const char *name : {"Fnt/Latin1.rng", "Fnt/Cyrillic.rng"}) {
        std::string bytes = TestReadFile(TestDataPath(name));
        ranges.push_back({name, std::vector<u8>(bytes.begin(), bytes.end())});
    }
    CTestDir dir;
    for (auto &[name, data] : ranges) {
        std::string path = dir.File("range.bin");
        TestWriteFile(path, std::string(data.begin(), data.end()));
        std::string mine;
        u32 records = 0;
        for (u32 offset = 0; offset < data.size(); ++records) {
            Decoded d = Decode(data, offset);
            char head[64];
            snprintf(head, sizeof(head), "%u %u %u ", d.top, d.width, d.height);
            mine += head;
            for (u8 p : d.pixels) {
                snprintf(head, sizeof(head), "%02x", p);
                mine += head;
            }
            mine += "\n";
            offset += d.bytes;
        }
        EXPECT_GT(records, 90u);
        std::string script = "import sys; sys.path.insert(0, '" + TestDataPath("../../Tools") +
                             "'); import Glyphs\n"
                             "out = open(sys.argv[1], 'w')\n"
                             "for g in Glyphs.decode_range(open('" + path + "', 'rb').read()):\n"
                             "    out.write('%d %d %d %s\\n' % (g.top, g.width, g.height, "
                             "bytes(g.pixels).hex()))\n";
        EXPECT_EQ(TestPythonOutput(script.c_str()), mine) << name;
    }
}

TEST(FntHashTest, DisplacedEntriesAreFoundThroughTheirBucket) {
    FntHash table;
    table.Init(1024);
    EXPECT_EQ(table.Mask(), 0x3FFu);
    FntGlyph a{}, b{};
    a.offset = 11;
    b.offset = 22;
    table.Add(0x41, &a);
    table.Add(0x441, &b);
    // The newest entry sits in the bucket; the older one moved past the buckets.
    EXPECT_EQ(table.Count(), 0x401u);
    FntGlyph *first = table.Next(nullptr);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->ch, 0x441);
    EXPECT_EQ(table.Find(0x441)->offset, 22u);
    EXPECT_EQ(table.Find(0x41)->offset, 11u);
    EXPECT_EQ(table.Next(first)->ch, 0x41);
    EXPECT_FALSE(table.Find(0x841));
    EXPECT_FALSE(table.Find(0));
    table.Init(94);
    EXPECT_EQ(table.Mask(), 127u);
}

TEST(FntHistTest, PercentileAndPeak) {
    FntHist hist;
    EXPECT_EQ(hist.Percentile(3, 200, 50), 3);
    EXPECT_EQ(hist.Peak(3, 200), 3);
    hist.m_bins[10] = hist.m_bins[20] = 7;
    EXPECT_EQ(hist.Peak(0, 255), 10);
    hist.m_bins[1] = 10;
    hist.m_bins[2] = 10;
    hist.m_bins[3] = 80;
    // 50 of 100: bins 1 and 2 take 20, bin 3 holds the rest.
    EXPECT_EQ(hist.Percentile(1, 3, 50), 3);
    EXPECT_EQ(hist.Percentile(1, 3, 15), 2);
    // Past the range answers its last bin.
    EXPECT_EQ(hist.Percentile(1, 3, 100), 3);

    // Spans count their pixels into their intensities' bins.
    const u8 record[] = {0x21, 0x10, 0xE1, 0x00};
    hist.Build(record, record + sizeof(record));
    EXPECT_EQ(hist.m_bins[0x66], 1u);
    EXPECT_EQ(hist.m_bins[0xF7], 1u);
    EXPECT_EQ(hist.m_bins[0x00], 1u);
}

// Each broken rule of a range file is refused without an assertion.
TEST(FntRangeCheckTest, RefusesEveryMalformedRecord) {
    struct Case {
        const char *what;
        std::vector<u8> bytes;
        u32 count, cellHeight;
        BOOL ok;
    } cases[] = {
        {"two good records", {0x00, 0xF0, 0x00, 0x21, 0x10, 0xE1, 0x00}, 2, 21, TRUE},
        {"more records than the range", {0x00, 0xF0, 0x00, 0x00, 0xF0, 0x00}, 1, 21, FALSE},
        {"unknown mode", {0x00, 0x20, 0x00}, 1, 21, FALSE},
        {"span past the pixels", {0x00, 0xF0, 0x01}, 1, 21, FALSE},
        {"record past the data", {0x21, 0x10, 0xE1}, 1, 21, FALSE},
        {"header past the data", {0x21}, 1, 21, FALSE},
        {"run past the data", {0xF0, 0x01, 0xFF}, 1, 21, FALSE},
        {"glyph below the cell", {0x05, 0xF0, 0x00}, 1, 5, FALSE},
        {"glyph at the cell's bottom", {0x04, 0xF0, 0x00}, 1, 5, TRUE},
    };
    for (const Case &c : cases) {
        u32 records = 99;
        EXPECT_EQ(FntRangeCheck(c.bytes.data(), (u32)c.bytes.size(), c.count, c.cellHeight,
                                &records),
                  c.ok)
            << c.what;
    }
}

TEST(FntPenTest, TucksUnderAnOverhangByAtMostAThirdOfTheReach) {
    FntPen pen;
    PenClear(&pen);
    // The previous glyph reached column 20 in the top band only.
    pen.x = 2;
    pen.edge[0] = 20;
    pen.edge[1] = pen.edge[2] = pen.edge[3] = 8;
    FntGlyph low{};
    low.hasProfile = 1;
    low.inset[0] = 0xFFFFFFFF;
    for (u32 i = 1; i < FNT_BANDS; ++i) {
        low.inset[i] = 0;
        low.inkWidth[i] = 9;
    }
    // Its lower bands would allow 8, but the top edge minus a third of the reach (9 / 3) wins.
    EXPECT_EQ(PenPlace(&pen, &low, 0, FALSE), 17u);
    EXPECT_EQ(PenAdvance(&pen, &low, 1), 27u);
    EXPECT_EQ(pen.edge[0], 21u);
    EXPECT_EQ(pen.edge[1], 27u);
    EXPECT_EQ(PenSpace(&pen, 5), 27u);
    EXPECT_EQ(pen.x, 32u);
}

TEST(FntGlyphTest, BlitClipsAndCombinesByMaximum) {
    // 3 x 1 at top 1: 0x66 0xF7 0x00.
    const u8 record[] = {0x21, 0x10, 0xE1, 0x00};
    FntGlyph entry{};
    EXPECT_EQ(GlyphEntryInit(&entry, record, 0, 0), 4u);
    u8 band[3 * 4] = {};
    band[4 + 1] = 0xFF;
    const u32 clip[4] = {1, 0, 3, 3};
    GlyphBlit(&entry, band, record, 4, clip);
    const u8 want[12] = {0, 0, 0, 0, 0xF7, 0xFF, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<u8>(band, band + 12), std::vector<u8>(want, want + 12));
    u32 size[2];
    GlyphSize(&entry, record, size);
    EXPECT_EQ(size[0], 3u);
    EXPECT_EQ(size[1], 1u);
}

}  // namespace
