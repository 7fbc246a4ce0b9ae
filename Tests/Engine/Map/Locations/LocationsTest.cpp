/*
 * Checks the conversion of the map's locations chunk from its compact Stripped form to its Bloated
 * form, and the loading of the latter. Small helpers build both forms byte by byte, so a test can
 * state the exact input and output or damage one field at a time. The same data then goes through
 * whole-map conversion and loading, where the chunk must come out as the direct conversion gives
 * it. A last test compares the conversion with a stored pair of files.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Engine/Map/Locations/Locations.h"
#include "Engine/Map/Map.h"
#include "Tests/Engine/Map/MapTestSupport.h"

using namespace maptest;

namespace {

// The explicit length keeps zero bytes, which a C string would end at. Bytes are in the host's
// order, so U16(2) is 02 00 on a little-endian machine.
std::string U16(u16 v) {
    return std::string((const char *)&v, 2);
}
std::string U32(u32 v) {
    return std::string((const char *)&v, 4);
}
std::string F32(float v) {
    return std::string((const char *)&v, 4);
}
std::string Header() {
    return U32(0x090923F8) + U32(0);
}
// A Stripped entry takes 11 bytes: two floats, a one-byte angle and a two-byte value. The cast to
// char appends the angle as a single raw byte.
std::string Strip(float x, float y, u8 angle, u16 value) {
    return F32(x) + F32(y) + (char)angle + U16(value);
}
// A Bloated record: tag, u32 length, payload.
std::string Record(u8 tag, const std::string &payload) {
    // The length counts the payload only, not the five bytes of tag and length before it.
    return std::string(1, (char)tag) + U32((u32)payload.size()) + payload;
}
std::string BloatEntry(float x, float y, float angle, float value) {
    return F32(x) + F32(y) + F32(angle) + F32(value);
}

// The output is copied even when the conversion fails, so only the returned flag tells whether it
// is usable.
bool Bloat(const std::string &strip, std::string *out) {
    TArray<u8> bytes;
    BOOL ok = LocationsBloat((u32)strip.size(), strip.data(), &bytes);
    out->assign((const char *)bytes.Ptr(), bytes.Count());
    return ok;
}

}  // namespace

TEST(LocationsTest, StrippedBecomesBloated) {
    std::string strip = Header() + '\0' + U16(2) + Strip(1.5f, -2, 64, 65535) + Strip(0, 0, 0, 0) +
                        '\1' + U16(0) + '\0' + U16(1) + Strip(7, 8, 255, 1) + '\xff';
    std::string out;
    ASSERT_TRUE(Bloat(strip, &out));
    // An angle byte is a 256th of a turn: 64 * 0.024543693 = 1.5707964, a quarter turn. The value
    // is scaled by 65534/65535, so 65535 becomes 65534 and 1 becomes 0.99998474.
    std::string expected = Header() +
                           Record(0, U16(2) + BloatEntry(1.5f, -2, 1.5707964f, 65534.0f) + BloatEntry(0, 0, 0, 0)) +
                           Record(1, U16(0)) +
                           Record(0, U16(1) + BloatEntry(7, 8, 255 * 0.024543693f, 0.99998474f)) +
                           Record(255, "");
    EXPECT_EQ(out, expected);
    // The kind-1 record of no entries is tag 1, length 2; the end record is 255 and a zero length.
    EXPECT_NE(out.find(std::string("\1\2\0\0\0\0\0", 7)), std::string::npos);
    EXPECT_EQ(out.substr(out.size() - 5), std::string("\xff\0\0\0\0", 5));

    // The Bloated form loads, records of one kind adding up.
    LocationsElement *el = LocationsLoad((u32)out.size(), out.data());
    ASSERT_NE(el, nullptr);
    // Two entries from the first kind-0 record and one from the last; the empty kind-1 record
    // between them doesn't break the run.
    ASSERT_EQ(LocationsGetCount(el, 0), 3u);
    EXPECT_EQ(LocationsGetCount(el, 1), 0u);
    const Location *l = LocationsGet(el, 0);
    EXPECT_EQ(l[0].x, 1.5f);
    EXPECT_EQ(l[0].y, -2.0f);
    EXPECT_EQ(l[0].angle, 1.5707964f);
    EXPECT_EQ(l[0].value, 65534.0f);
    // Entries keep the order of their records, so the later record's entry follows the first two.
    EXPECT_EQ(l[2].x, 7.0f);
    LocationsDestroy(el);
}

TEST(LocationsTest, BadDataIsRefused) {
    // 23 bytes: 8 of header, 1 tag, 2 of count, 11 of entry and the end tag. The cases below cut
    // or alter one part each.
    std::string good = Header() + '\0' + U16(1) + Strip(1, 2, 3, 4) + '\xff';
    struct Case {
        const char *name;
        std::string strip;
    } bloatCases[] = {
        {"no end tag", good.substr(0, good.size() - 1)},
        {"tag 2", Header() + '\2' + U16(0) + '\xff'},
        {"count missing", Header() + '\1' + '\0'},
        {"entry cut short", Header() + '\0' + U16(2) + Strip(1, 2, 3, 4) + "abc"},
        {"count past the data", Header() + '\0' + U16(65535) + Strip(1, 2, 3, 4) + '\xff'},
        {"magic", U32(0x090923F9) + U32(0) + good.substr(8)},
        {"second word", U32(0x090923F8) + U32(1) + good.substr(8)},
        {"header only", Header()},
        {"empty", ""},
    };
    for (const Case &c : bloatCases) {
        std::string out;
        EXPECT_FALSE(Bloat(c.strip, &out)) << c.name;
    }
    std::string out;
    EXPECT_FALSE(LocationsBloat(0, nullptr, nullptr));
    ASSERT_TRUE(Bloat(good, &out));

    // Here a record has two sizes that can lie. A length of 100 runs past the chunk, while a count
    // of 9000 sits in a record whose own length, 2, is right, so the count must be checked against
    // the payload too.
    Case loadCases[] = {
        {"no end record", out.substr(0, out.size() - 5)},
        {"tag 2", Header() + Record(2, U16(0)) + Record(255, "")},
        {"entry cut short", Header() + Record(0, U16(2) + BloatEntry(1, 2, 3, 4)) + Record(255, "")},
        {"length past the data", Header() + '\0' + U32(100) + U16(0)},
        {"count past the data", Header() + Record(0, U16(9000)) + Record(255, "")},
        {"magic", U32(0x190923F8) + out.substr(4)},
        {"header only", Header()},
    };
    for (const Case &c : loadCases)
        EXPECT_EQ(LocationsLoad((u32)c.strip.size(), c.strip.data()), nullptr) << c.name;
    EXPECT_EQ(LocationsLoad(0, nullptr), nullptr);
}

TEST(LocationsTest, TheMapBloatsAndLoadsThem) {
    std::string strip = Header() + '\1' + U16(1) + Strip(100, 200, 128, 2) + '\xff';
    std::string bloated;
    ASSERT_TRUE(Bloat(strip, &bloated));
    TArray<u8> out;
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    std::string image = Edit(Fixture("Minimal.strip.map"),
                             {{MapChunkId(MAP_CHUNK_LOCATIONS, MAP_CHUNK_TYPE_DATA, MAP_STAGE_STRIP), strip}});
    ASSERT_TRUE(MapWriteStage(ArchiveName(kFileId).c_str(), (u32)image.size(), image.data(),
                              MAP_TYPE_CLIENT, MAP_STAGE_BLOAT, &progress, &out, nullptr, nullptr));
    HRiff riff = RiffOpen(0, out.Count(), out.Ptr());
    u32 id = MapChunkId(MAP_CHUNK_LOCATIONS, MAP_CHUNK_TYPE_DATA, MAP_STAGE_BLOAT);
    unsigned bytes = 0;
    const void *data = RiffChunkRead(riff, id, &bytes);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string((const char *)data, bytes), bloated);
    RiffChunkRelease(riff, id);
    HandleClose(riff);

    CTestDir dir;
    TestWriteFile(dir.File("m.map"), std::string((const char *)out.Ptr(), out.Count()));
    CTestLog log;
    ASSERT_TRUE(MapCreate(TestU16(dir.File("m.map")).c_str(), 0, nullptr, nullptr));
    // MapCreate also succeeds when it falls back to the default map, so the log is what shows that
    // this file was loaded.
    EXPECT_FALSE(Logged(log.Take(), "Creating default map"));
    ASSERT_EQ(LocationsGetCount(MapGetCurrent()->locations, 1), 1u);
    EXPECT_EQ(LocationsGet(MapGetCurrent()->locations, 1)[0].y, 200.0f);
    MapDestroy();

    // A bad Stripped chunk fails the bloat.
    image = Edit(Fixture("Minimal.strip.map"),
                 {{MapChunkId(MAP_CHUNK_LOCATIONS, MAP_CHUNK_TYPE_DATA, MAP_STAGE_STRIP), strip.substr(0, strip.size() - 1)}});
    // The array still holds the first conversion's map, so it is emptied before reuse.
    out.SetCount(0);
    MsProgressInit(&progress, nullptr, nullptr);
    EXPECT_FALSE(MapWriteStage(ArchiveName(kFileId).c_str(), (u32)image.size(), image.data(),
                               MAP_TYPE_CLIENT, MAP_STAGE_BLOAT, &progress, &out, nullptr, nullptr));
    EXPECT_TRUE(Logged(log.Take(), "corrupt chunk 'Locations Stripped Data'"));
}

TEST(LocationsTest, TheBloatMatchesTheContentTool) {
    // Tools/content/map.py writes both stages from the format's table.
    std::string dir = std::string(VY_SOURCE_DIR) + "/Fuzz/corpus/MapElementChunk/";
    std::string strip = TestReadFile(dir + "Locations.5"), bloated = TestReadFile(dir + "Locations.4");
    // The first byte of each file isn't part of the chunk and is dropped below; substr(1) would
    // throw on an empty file.
    ASSERT_GT(strip.size(), 1u);
    ASSERT_GT(bloated.size(), 1u);
    std::string out;
    ASSERT_TRUE(Bloat(strip.substr(1), &out));
    EXPECT_EQ(out, bloated.substr(1));
}
