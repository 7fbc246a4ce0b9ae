/*
 * Checks the props code from both ends: packing a stripped payload into a bloated one, importing
 * it, and querying the result. The helpers build payloads byte by byte, so each test knows the
 * offset of every field it damages or reads back. Model files are replaced by fakes kept in
 * file-level globals, which the fixture clears and installs before each of its tests. Most tests
 * run Bloat and then Import, while the collision tests hand ready-made bloated records straight to
 * PropsCollisionPass. An imported Props belongs to the test, which ends it with PropsDestroy.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Base/File/File.h"
#include "Engine/Map/Props/PropsInt.h"
#include "Engine/Map/Services/MsChunk.h"
#include "Tests/TestSupport.h"

namespace PropsTestNs {

namespace {

// ---- payload builders ----------------------------------------------------------------------------
struct Bytes {
    // Values go in low byte first, so U16(0x1234) appends 34 12. U8 keeps just the low eight bits
    // of its argument. F32 copies the bit pattern, which lets a test write NaN or infinity. Each
    // call returns the same object so that fields can be chained in file order.
    std::string s;
    Bytes &U8(unsigned v) { s.push_back((char)v); return *this; }
    Bytes &U16(unsigned v) { return U8(v & 0xFF).U8(v >> 8); }
    Bytes &U32(u32 v) { return U16(v & 0xFFFF).U16(v >> 16); }
    Bytes &F32(float v) { return U32(std::bit_cast<u32>(v)); }
};

// One prop in stripped form. Angles are in 256ths of a turn, scale is a one-byte code, and the
// footprint holds whole-number offsets from x and y. Without its footprint a record takes 2 + 12 +
// 3 + 1 + 1 + 1 = 20 bytes, and each footprint point adds 4.
struct StrippedProp {
    unsigned file;
    float x, y, z;
    u8 angles[3];
    u8 scale;
    u8 flags;
    std::vector<std::pair<int, int>> footprint;
};

// Writes its input without checking it, so callers can pass prop or name indexes that point at
// nothing and see them refused. Stripped records have a tag and a count but no byte length, so a
// reader must parse each one to find the next.
std::string Stripped(const std::vector<StrippedProp> &props,
                     const std::vector<std::pair<unsigned, unsigned>> &ids = {},
                     const std::vector<std::pair<unsigned, unsigned>> *textures = nullptr,
                     unsigned version = 18) {
    Bytes b;
    b.U32(PROPS_MAGIC).U8(version).U8(0).U16((unsigned)props.size());
    for (const StrippedProp &p : props) {
        b.U16(p.file).F32(p.x).F32(p.y).F32(p.z);
        b.U8(p.angles[0]).U8(p.angles[1]).U8(p.angles[2]).U8(p.scale).U8(p.flags);
        b.U8((unsigned)p.footprint.size());
        // Offsets are signed but written as 16 raw bits: -3 becomes 0xFFFD and must be
        // sign-extended by the reader.
        for (auto [dx, dy] : p.footprint)
            b.U16((u16)dx).U16((u16)dy);
    }
    // The id record, tag 4, is written even with no ids. Each entry is the id followed by the
    // index of its prop.
    b.U8(4).U16((unsigned)ids.size());
    for (auto [id, prop] : ids)
        b.U16(id).U16(prop);
    // A null pointer leaves tag 6 out, whereas an empty vector still writes the record with a
    // count of 0. The byte after the tag is a marker that has to be 0 here; one of the malformed
    // cases sets it to 1.
    if (textures) {
        b.U8(6).U8(0).U16((unsigned)textures->size());
        for (auto [prop, name] : *textures)
            b.U16(prop).U16(name);
    }
    b.U8(255);
    return b.s;
}

// Turns a file id into the two-unit name that stands for it in a name list. Just two of the three
// units are kept, because Names adds the terminator itself.
std::u16string ArchiveName(u32 fileId) {
    char16_t path[3];
    FileMakeArchivePath(fileId, path);
    return std::u16string(path, 2);
}

// The packed list: each name and its terminator, then the empty name.
std::u16string Names(const std::vector<std::u16string> &names) {
    // "ab" and "x" give a, b, 0, x, 0, 0, and an empty list gives a single 0. An empty name inside
    // the list looks the same as the end, so names after it are lost to a reader.
    std::u16string out;
    for (const auto &name : names) {
        out += name;
        out.push_back(0);
    }
    out.push_back(0);
    return out;
}

// ---- fake model files ----------------------------------------------------------------------------
struct FakeFile {
    std::vector<ModelPathRecord> points;
    std::vector<ModelCylinderRecord> bounds;
};
// These three steer and record the fakes. A file can be absent from s_missing, and so exist, yet
// also be absent from s_files, and so fail to open; that is how a test gets a prop without
// collision data.
std::map<u32, FakeFile> s_files;
std::set<u32> s_missing;
std::vector<std::u16string> s_opened;

BOOL FakeExists(u32 fileId) {
    return !s_missing.count(fileId);
}
// The handle is the file id itself cast to a pointer, so id 0 would look like a failed open. The
// name is recorded before the lookup, which means that s_opened also holds the attempts that
// failed.
HFile FakeOpen(const char16_t *name, unsigned *) {
    s_opened.emplace_back(name);
    u32 fileId = ExtractArchiveFileId(name, nullptr);
    return s_files.count(fileId) ? (HFile)(uintptr_t)fileId : nullptr;
}
void FakeSummary(HFile file, TArray<ModelPathRecord> *points, TArray<ModelCylinderRecord> *bounds) {
    // Casts the handle back to the id. Only ids found in s_files get a handle from FakeOpen, so
    // at() finds its entry.
    const FakeFile &f = s_files.at((u32)(uintptr_t)file);
    points->AddN(f.points.data(), (unsigned)f.points.size());
    bounds->AddN(f.bounds.data(), (unsigned)f.bounds.size());
}
// Nothing to release, since the handle is a number and not an allocation.
void FakeClose(HFile) {}
const PropsModelCalls s_fakeCalls = {FakeExists, FakeOpen, FakeSummary, FakeClose};

// The argument order differs from the record's: the position comes first here, so that the often
// defaulted layer, flags, portal and other can be left off. Layer 0 is the terrain, and height is
// fixed at 0.
ModelPathRecord Point(float x, float y, unsigned layer = 1, unsigned flags = 0, unsigned portal = 0,
                      unsigned other = 0) {
    return ModelPathRecord{(u8)layer, (u8)flags, (u8)portal, (u8)other, {x, y, 0}};
}

class PropsTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, but the globals outlive it, so files and
    // opened names from an earlier test must be cleared here.
    void SetUp() override {
        s_files.clear();
        s_missing.clear();
        s_opened.clear();
        PropsSetModelCalls(&s_fakeCalls);
    }
    // Keeps the fakes from staying installed once a test is over.
    void TearDown() override { PropsSetModelCalls(nullptr); }

    // Fills out whatever the result, so on failure its contents should not be relied on. The name
    // list has zeros inside it and is passed without a length; its empty name is what marks the
    // end.
    BOOL Bloat(const std::string &stripped, const std::u16string &names, std::string *out) {
        TArray<u8> buffer;
        BOOL ok = PropsBloat((u32)stripped.size(), stripped.data(), names.c_str(), nullptr, &buffer);
        out->assign((const char *)buffer.Ptr(), buffer.Count());
        return ok;
    }
    // keep decides whether the pathing data stays available after the import. A non-null result
    // must go to PropsDestroy.
    Props *Import(const std::string &bloated, const std::u16string &names, BOOL keep = TRUE) {
        return PropsImport(&m_rect, (u32)bloated.size(), bloated.data(), names.c_str(), keep);
    }

    // Spans 12288 on each side, which is 8 times 1536, with the origin in the middle.
    Rect2f m_rect{-6144, -6144, 6144, 6144};
};

// Looks for text anywhere in a line, so tests need not repeat whole messages.
bool Logged(const std::vector<std::string> &lines, const std::string &text) {
    for (const auto &line : lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

}  // namespace

// ---- records ---------------------------------------------------------------------------------------
TEST(PropsData, AnglesAndScaleCodes) {
    // Angle bytes count 256 to a full turn: 64 is a quarter and 128 a half. With all angles zero a
    // prop faces +y and its up vector is (0, 0, -1), because heights grow towards negative z. The
    // third angle turns the facing, so 64 there moves forward from +y to +x.
    struct {
        u8 angles[3];
        float forward[3];
        float up[3];
    } cases[] = {
        {{0, 0, 0}, {0, 1, 0}, {0, 0, -1}},
        {{0, 0, 64}, {1, 0, 0}, {0, 0, -1}},
        {{64, 0, 0}, {0, 0, -1}, {0, -1, 0}},
        {{0, 128, 0}, {0, 1, 0}, {0, 0, 1}},
    };
    for (const auto &c : cases) {
        float forward[3], up[3];
        PropsAngleVectors(c.angles[0], c.angles[1], c.angles[2], forward, up);
        for (unsigned i = 0; i < 3; ++i) {
            EXPECT_NEAR(forward[i], c.forward[i], 1e-6f) << (int)c.angles[0] << " " << i;
            EXPECT_NEAR(up[i], c.up[i], 1e-6f) << (int)c.angles[0] << " " << i;
        }
    }
    // Code 0 gives 1/128 and not zero, so no code can shrink a prop to nothing. The three values
    // lie on one line that climbs by about 0.00778 per step.
    EXPECT_EQ(PropsScaleFromCode(0), 0.0078125f);
    EXPECT_NEAR(PropsScaleFromCode(128), 1.00390625f, 1e-6f);
    EXPECT_NEAR(PropsScaleFromCode(255), 1.99222f, 1e-5f);
}

TEST(PropsData, TheNameIndexStopsAtTheEmptyName) {
    std::u16string names = Names({u"ab", u"", u"c"});  // the empty name ends the list
    TArray<u32> index;
    PropsBuildNameIndex(&index, names.c_str());
    ASSERT_EQ(index.Count(), 1u);
    EXPECT_EQ(index[0], 0u);
    TArray<u32> three;
    PropsBuildNameIndex(&three, Names({u"ab", u"x", u"cde"}).c_str());
    ASSERT_EQ(three.Count(), 3u);
    // Entries are offsets in 16-bit units from the start of the list: "ab" takes 0 to 2 with its
    // terminator, "x" takes 3 and 4, so "cde" begins at 5.
    EXPECT_EQ(three[2], 5u);
}

// ---- bloat and import --------------------------------------------------------------------------------
TEST_F(PropsTest, BloatThenImportKeepsEveryField) {
    std::u16string names = Names({ArchiveName(0x100), ArchiveName(0x101), ArchiveName(0x102)});
    // Pairs of prop and name index. Prop 1 gets the third name, while prop 0 asks for name 9 of a
    // list of three and ends up without a texture instead of failing the bloat.
    std::vector<std::pair<unsigned, unsigned>> textures = {{1, 2}, {0, 9}};
    std::string stripped = Stripped(
        {{1, 100.5f, 200, -30, {0, 0, 64}, 128, 0x04, {{-3, 5}, {7, -2}}},
         {0, -50, 60, 0, {0, 0, 0}, 0, 0x02, {}},
         {1, 10, 10, 0, {0, 0, 0}, 255, 0, {}}},
        {{0x1234, 0}, {0x42, 2}}, &textures);
    std::string bloated;
    ASSERT_TRUE(Bloat(stripped, names, &bloated));
    EXPECT_EQ(LoadU32Le(bloated.data()), PROPS_MAGIC);
    EXPECT_EQ((u8)bloated[4], 17);  // version 18 bloats into 17

    // Runs the same payload with and without keep, to show that props, ids and footprints do not
    // depend on it and that only the pathing queries come back empty.
    for (BOOL keep : {FALSE, TRUE}) {
        Props *props = Import(bloated, names, keep);
        ASSERT_NE(props, nullptr);
        ASSERT_EQ(PropsGetCount(props), 3u);
        PropsPropInfo info;
        ASSERT_TRUE(PropsGetPropInfo(props, 0, &info));
        EXPECT_EQ(info.fileIndex, 1u);
        EXPECT_EQ(std::u16string(info.fileName), ArchiveName(0x101));
        EXPECT_EQ(info.position[0], 100.5f);
        EXPECT_EQ(info.position[2], -30.0f);
        EXPECT_NEAR(info.forward[0], 1.0f, 1e-6f);
        EXPECT_NEAR(info.up[2], -1.0f, 1e-6f);
        EXPECT_NEAR(info.scale, 1.00390625f, 1e-6f);
        // No collision data (the fake has no file): radius 0, so the partition radius is 200.
        EXPECT_EQ(info.radius, 200.0f);
        // An id does not add PR_FLAG_HAS_ID to a prop with PR_FLAG_IMPOSTOR_OK.
        EXPECT_EQ(info.flags, 0x04u);
        EXPECT_EQ(info.id, 0x1234u);
        ASSERT_EQ(info.footprintCount, 2u);
        // The bloat has turned offsets into world positions: 100.5 - 3 = 97.5 and 200 + 5 = 205
        // for the first point, 100.5 + 7 = 107.5 and 200 - 2 = 198 for the second.
        EXPECT_EQ(info.footprint[0].x, 97.5f);
        EXPECT_EQ(info.footprint[0].y, 205.0f);
        EXPECT_EQ(info.footprint[1].x, 107.5f);
        EXPECT_EQ(info.footprint[1].y, 198.0f);
        EXPECT_EQ(info.textureName, nullptr);  // name index 9 is past the list

        ASSERT_TRUE(PropsGetPropInfo(props, 1, &info));
        EXPECT_EQ(info.flags, (u32)PR_FLAG_UNPARTITIONED);
        EXPECT_EQ(info.id, PROPS_NO_PROP);
        EXPECT_EQ(info.scale, 0.0078125f);
        EXPECT_EQ(std::u16string(info.textureName), ArchiveName(0x102));
        // The prop flagged PR_FLAG_UNPARTITIONED is the one that lands in the always list.
        EXPECT_EQ(props->alwaysList.Count(), 1u);

        ASSERT_TRUE(PropsGetPropInfo(props, 2, &info));
        EXPECT_EQ(info.flags, (u32)PR_FLAG_HAS_ID);
        EXPECT_EQ(PropsFindById(props, 0x1234), 0u);
        EXPECT_EQ(PropsFindById(props, 0x42), 2u);
        // Cut to 16 bits, 0x11234 would become 0x1234 and wrongly find prop 0, so the lookup has
        // to compare the full value.
        EXPECT_EQ(PropsFindById(props, 0x11234), PROPS_NO_PROP);  // ids are 16 bits
        EXPECT_EQ(PropsFindById(props, 7), PROPS_NO_PROP);
        // Footprints: one open chain on the terrain map, whether the pathing data is kept or not.
        TArray<PathPoint> points;
        TArray<Coord2f> portals;
        PropsGetPathingPoints(props, &points, &portals);
        // Starts at a value the call would not give, so that the 0 expected without keep proves
        // the count was written.
        unsigned count = 99;
        PropsGetPathMapProps(props, &count);
        if (keep) {
            ASSERT_EQ(points.Count(), 2u);
            EXPECT_EQ(points[0].x, 97.5f);
            EXPECT_EQ(points[0].flags, 0u);
            // The last point of an open chain begins no segment, hence the flag; without it the
            // chain would run on into whatever point follows.
            EXPECT_EQ(points[1].flags, (u32)PATH_POINT_NO_START);
        } else {
            EXPECT_EQ(points.Count(), 0u);
            EXPECT_EQ(count, 0u);
        }
        EXPECT_EQ(portals.Count(), 0u);
        PropsDestroy(props);
    }
}

TEST_F(PropsTest, EmptyPayloadsAndTheOptionalTextureRecord) {
    std::string bloated;
    ASSERT_TRUE(Bloat(Stripped({}), Names({}), &bloated));
    Bytes expected;
    // Bloated records carry a 32-bit byte length after the tag, including the end record, whose
    // length is 0. Tags 0 and 4 hold a 16-bit count, so their length is 2 when empty; tags 1 to 3
    // hold a 32-bit count, so theirs is 4.
    expected.U32(PROPS_MAGIC).U8(17);
    expected.U8(0).U32(2).U16(0);
    for (unsigned tag : {1, 2, 3})
        expected.U8(tag).U32(4).U32(0);
    expected.U8(4).U32(2).U16(0).U8(255).U32(0);
    EXPECT_EQ(bloated, expected.s);
    Props *props = Import(bloated, Names({}));
    ASSERT_NE(props, nullptr);
    EXPECT_EQ(PropsGetCount(props), 0u);
    PropsDestroy(props);
    // Tag 6 is written only when the input has one, and a version 18 bloated payload loads.
    std::vector<std::pair<unsigned, unsigned>> none;
    ASSERT_TRUE(Bloat(Stripped({}, {}, &none), Names({}), &bloated));
    // An empty texture record adds 5 bytes of tag and length, then 3 of content: the marker byte
    // and a 16-bit count.
    EXPECT_EQ(bloated.size(), expected.s.size() + 5 + 3);
    bloated[4] = 18;
    props = Import(bloated, Names({}));
    ASSERT_NE(props, nullptr);
    PropsDestroy(props);
}

TEST_F(PropsTest, MalformedPayloadsAreRefused) {
    std::u16string names = Names({ArchiveName(0x100)});
    const StrippedProp one = {0, 1, 2, 3, {0, 0, 0}, 128, 0, {{1, 1}}};
    std::vector<std::pair<unsigned, unsigned>> badTexture = {{1, 0}};
    std::string good = Stripped({one});
    std::string noMarker = Stripped({one}, {}, &badTexture);
    // Each case has one defect, and line is the part of the log message that names it. Indexes are
    // checked against counts, so with one name or one prop, index 1 is already out of range.
    struct Case {
        const char *what;
        std::string stripped;
        const char *line;
    } cases[] = {
        {"magic", "\x01" + good.substr(1), "malformed at byte 0"},
        {"version", good.substr(0, 4) + "\x10" + good.substr(5), "malformed at byte 0"},
        {"file index", Stripped({{1, 0, 0, 0, {0, 0, 0}, 0, 0, {}}}), "names file 1 of 1"},
        {"id of no prop", Stripped({one}, {{5, 1}}), "id 0 names prop 1 of 1"},
        {"texture of no prop", noMarker, "texture 0 names prop 1 of 1"},
        {"NaN position", Stripped({{0, NAN, 0, 0, {0, 0, 0}, 0, 0, {}}}), "not a number"},
        {"cut footprint", good.substr(0, 5 + 3 + 20 + 2), "malformed"},
        {"no end", good.substr(0, good.size() - 1), "malformed"},
        {"tag 6 marker", [&] {
             std::string s = noMarker;
             // Counts back from the end: 1 byte for the end tag, 4 for the single entry, 2 for the
             // count and 1 for the marker itself.
             s[s.size() - 1 - 4 - 2 - 1] = 1;
             return s;
         }(), "malformed"},
    };
    for (const Case &c : cases) {
        // A new log for each case, so a message from one cannot satisfy the check of the next.
        CTestLog log;
        std::string out;
        EXPECT_FALSE(Bloat(c.stripped, names, &out)) << c.what;
        EXPECT_TRUE(Logged(log.Take(), c.line)) << c.what;
    }
    // Without names, props cannot be bloated.
    TArray<u8> buffer;
    EXPECT_FALSE(PropsBloat((u32)good.size(), good.data(), nullptr, nullptr, &buffer));
}

TEST_F(PropsTest, MalformedBloatedPayloadsAreRefusedAndLeaveNothing) {
    std::u16string names = Names({ArchiveName(0x100)});
    std::string bloated;
    ASSERT_TRUE(Bloat(Stripped({{0, 1, 2, 3, {0, 0, 0}, 128, 0, {{1, 1}}}}, {{9, 0}}), names, &bloated));
    // Offset 12 is where the first prop starts. Inside a bloated prop the file index is at 0,
    // position at 2, up at 14, forward at 26, scale at 38, radius at 42, flags at 46, footprint
    // count at 47 and footprint points from 48. The cases below depend on this layout.
    const size_t record = 5 + 5 + 2;  // header, tag 0 header, count
    // Overwrites as many bytes as it is given, so the payload keeps its size and the later offsets
    // stay right.
    auto with = [&](size_t at, const std::string &bytes) {
        std::string s = bloated;
        s.replace(at, bytes.size(), bytes);
        return s;
    };
    const size_t tag4 = bloated.size() - 5 - (5 + 2 + 4);  // the id record, before the end record
    // Guards the offset arithmetic: if the layout of the last records changes, this stops the test
    // before the id case damages some other field.
    ASSERT_EQ((u8)bloated[tag4], 4);
    struct Case {
        const char *what;
        std::string payload;
    } cases[] = {
        {"NaN scale", with(record + 38, Bytes().F32(NAN).s)},
        {"negative radius", with(record + 42, Bytes().F32(-1).s)},
        {"infinite footprint", with(record + 48, Bytes().F32(INFINITY).s)},
        {"file index", with(record, Bytes().U16(1).s)},
        // A record length one longer than its fields (framing copied from elsewhere).
        {"tag 0 length", with(6, Bytes().U32(LoadU32Le(bloated.data() + 6) + 1).s)},
        {"id prop index", with(tag4 + 5 + 2 + 2, Bytes().U16(1).s)},
        {"stripped end record", bloated.substr(0, 5) + "\xff"},
        {"truncated", bloated.substr(0, bloated.size() - 2)},
    };
    for (const Case &c : cases) {
        CTestLog log;
        EXPECT_EQ(Import(c.payload, names), nullptr) << c.what;
        EXPECT_TRUE(Logged(log.Take(), "Props:")) << c.what;
    }
}

TEST_F(PropsTest, RectanglesOfTooManyCellsAreRefused) {
    // Widths are written as a number of cells times 1536. 254 cells are accepted and 256 are not,
    // and a NaN edge has to be refused too although comparisons with NaN are false.
    const Rect2f ok = {0, 0, 254 * 1536.0f, 1536};
    const Rect2f wide = {0, 0, 256 * 1536.0f, 1536};
    const Rect2f nan = {0, 0, NAN, 1536};
    Props *props = PropsCreate(&ok);
    ASSERT_NE(props, nullptr);
    PropsDestroy(props);
    for (const Rect2f &rect : {wide, nan}) {
        CTestLog log;
        EXPECT_EQ(PropsCreate(&rect), nullptr);
        std::string bloated;
        // The payload itself is valid and empty, so the refusal by PropsImport can come only from
        // the rectangle.
        ASSERT_TRUE(Bloat(Stripped({}), Names({}), &bloated));
        EXPECT_EQ(PropsImport(&rect, (u32)bloated.size(), bloated.data(), nullptr, FALSE), nullptr);
        EXPECT_TRUE(Logged(log.Take(), "cells on a side"));
    }
}

TEST_F(PropsTest, ModelFilesMissingFromTheArchiveFailTheBloatAndDiskPathsAreNeverOpened) {
    s_missing.insert(0x200);
    std::string out;
    CTestLog log;
    EXPECT_FALSE(Bloat(Stripped({{0, 0, 0, 0, {0, 0, 0}, 0, 0, {}}}), Names({ArchiveName(0x200)}), &out));
    EXPECT_TRUE(Logged(log.Take(), "Prop FileExists: 00000200"));
    // The missing file is found by the existence check, before any attempt to open it.
    EXPECT_TRUE(s_opened.empty());

    // Two props of one disk name: logged once, never opened, and the bloat goes on.
    std::u16string names = Names({u"models/tree.mdl", u"/etc/passwd"});
    // Sends prop 0 to the second name, so that a disk path is tried as a texture as well as a
    // model.
    std::vector<std::pair<unsigned, unsigned>> textures = {{0, 1}};
    ASSERT_TRUE(Bloat(Stripped({{0, 0, 0, 0, {0, 0, 0}, 0, 0, {}}, {0, 5, 5, 0, {0, 0, 0}, 0, 0, {}}},
                               {}, &textures),
                      names, &out));
    std::vector<std::string> lines = log.Take();
    unsigned logged = 0;
    for (const auto &line : lines)
        logged += line.find("'models/tree.mdl' is not an archive name") != std::string::npos;
    EXPECT_EQ(logged, 1u);
    EXPECT_TRUE(s_opened.empty());
    Props *props = Import(out, names);
    ASSERT_NE(props, nullptr);
    PropsPropInfo info;
    ASSERT_TRUE(PropsGetPropInfo(props, 0, &info));
    EXPECT_EQ(info.textureName, nullptr);  // a disk texture name is dropped
    // The prop survives with a model entry that is merely marked as a disk path, so code using
    // modelData has to expect entries with no loaded file behind them.
    EXPECT_TRUE(props->propArray[0]->modelData->flags & PROP_FILE_DISK_PATH);
    PropsDestroy(props);
}

// ---- the collision pass ----------------------------------------------------------------------------
namespace {

// Everything one collision pass produces. records holds the input bytes after the pass, because
// the pass writes each prop's radius into them.
struct PassResult {
    BOOL ok;
    TArray<PathPoint> points;
    TArray<u16> table;
    TArray<Coord3f> pairs;
    std::string records;
};

// A prop as the bloated form stores it: footprint points are world positions here, not offsets,
// and fx, fy is the horizontal facing. (0, 1) leaves the model unrotated.
struct Placed {
    unsigned file;
    float x, y, z;
    float fx, fy;
    float scale;
    u8 flags;
    std::vector<Coord2f> footprint;
};

PassResult Pass(const std::vector<Placed> &props, const std::u16string &names) {
    Bytes b;
    for (const Placed &p : props) {
        b.U16(p.file).F32(p.x).F32(p.y).F32(p.z);
        b.F32(0).F32(0).F32(-1).F32(p.fx).F32(p.fy).F32(0);
        // The zero after the scale is the radius, at byte 42 of the record, which the pass fills
        // in. A record without a footprint is 48 bytes long, and each footprint point adds 8.
        b.F32(p.scale).F32(0).U8(p.flags).U8((unsigned)p.footprint.size());
        for (const Coord2f &q : p.footprint)
            b.F32(q.x).F32(q.y);
    }
    PassResult r;
    r.records = b.s;
    // The pass gets a writable pointer into r.records, so the copy has to be made first and must
    // not be resized during the call.
    r.ok = PropsCollisionPass((unsigned)props.size(), (u32)r.records.size(), (u8 *)r.records.data(),
                              names.c_str(), nullptr, &r.points, &r.table, &r.pairs);
    return r;
}

}  // namespace

TEST_F(PropsTest, SimplificationDropsNearCollinearPoints) {
    // The middle point is judged by its distance from the line between its neighbours, here simply
    // |middleY|. A distance of 2 on either side is dropped and 2.5 is kept.
    struct {
        float middleY;
        unsigned kept;
    } cases[] = {{1, 2}, {3, 3}, {-2, 2}, {2.5f, 3}};
    for (const auto &c : cases) {
        s_files[0x300] = {{Point(0, 0), Point(5, c.middleY), Point(10, 0)}, {}};
        PassResult r = Pass({{0, 0, 0, 0, 0, 1, 1, 0, {}}}, Names({ArchiveName(0x300)}));
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.points.Count(), c.kept) << c.middleY;
    }
    // A middle point with other flags, or flagged 2, stays; after an anchor flagged 1 nothing is
    // dropped.
    for (auto points : {std::vector<ModelPathRecord>{Point(0, 0), Point(5, 0, 1, 2), Point(10, 0)},
                        std::vector<ModelPathRecord>{Point(0, 0), Point(5, 0, 2), Point(10, 0)},
                        std::vector<ModelPathRecord>{Point(0, 0, 1, 1), Point(5, 0, 1, 1), Point(10, 0)}}) {
        s_files[0x300] = {points, {}};
        PassResult r = Pass({{0, 0, 0, 0, 0, 1, 1, 0, {}}}, Names({ArchiveName(0x300)}));
        EXPECT_EQ(r.points.Count(), 3u);
    }
    // A long straight wall becomes its two ends.
    std::vector<ModelPathRecord> wall;
    // 51 points, the odd ones 0.5 off the line. The test shows that small deviations do not add up
    // along a run: only (0, 0) and (500, 0) remain.
    for (int i = 0; i <= 50; ++i)
        wall.push_back(Point((float)i * 10, (i % 2) ? 0.5f : 0));
    s_files[0x300] = {wall, {}};
    PassResult r = Pass({{0, 0, 0, 0, 0, 1, 1, 0, {}}}, Names({ArchiveName(0x300)}));
    ASSERT_EQ(r.points.Count(), 2u);
    EXPECT_EQ(r.points[1].x, 500.0f);
}

TEST_F(PropsTest, TransformRoundsAndDropsRepeats) {
    // At scale 2 the first point is 100 + 2.8 = 102.8 and the second 100 + 2.9 = 102.9, and both
    // round to 103. Repeats are therefore judged after rounding, not on the model's own
    // coordinates.
    s_files[0x300] = {{Point(1.4f, 0.5f, 1, 0), Point(1.45f, 0.5f, 1, 0), Point(1.4f, 0.5f, 2, 0)},
                      {{0, 25, 0, 0}}};
    PassResult r = Pass({{0, 100, 200, -5, 0, 1, 2, 0, {}}}, Names({ArchiveName(0x300)}));
    ASSERT_TRUE(r.ok);
    // (1.4, 0.5) lands on (103, 201); the second rounds to the same place on the same layer and
    // goes; the third is on layer 2 and stays.
    ASSERT_EQ(r.points.Count(), 2u);
    EXPECT_EQ(r.points[0].x, 103.0f);
    EXPECT_EQ(r.points[0].y, 201.0f);
    EXPECT_EQ(r.points[0].z, -5.0f);
    EXPECT_EQ(r.points[0].map, 1u);
    EXPECT_EQ(r.points[1].map, 2u);
    // The radius is scale times the file's kind-0 bound.
    EXPECT_EQ(std::bit_cast<float>(LoadU32Le(r.records.data() + 42)), 50.0f);
    // A rotated prop: forward (1, 0) turns model x into world -y.
    s_files[0x301] = {{Point(10, 0, 1)}, {}};
    r = Pass({{0, 0, 0, 0, 1, 0, 1, 0, {}}}, Names({ArchiveName(0x301)}));
    ASSERT_EQ(r.points.Count(), 1u);
    EXPECT_EQ(r.points[0].x, 0.0f);
    EXPECT_EQ(r.points[0].y, -10.0f);
}

TEST_F(PropsTest, PathMapsAndPortalIdsAreNumberedAcrossProps) {
    // File A: layers up to 2, portals 1-3 (portal 3 on the terrain joins layer 2). File B: layer
    // 1, portals 1-2.
    s_files[0x300] = {{Point(0, 0, 1, 0, 1, 2), Point(100, 0, 2, 0, 2, 1), Point(0, 100, 0, 0, 3, 2),
                       Point(50, 100, 0, 2)},
                      {{1, 7, 0, 0}, {3, 9, 0, 0}}};
    // File B has no bounds at all, so any prop using it gets a radius of 0.
    s_files[0x301] = {{Point(0, 0, 1, 0, 1), Point(100, 0, 1, 0, 2)}, {}};
    std::u16string names = Names({ArchiveName(0x300), ArchiveName(0x301)});
    PassResult r = Pass({{0, 0, 0, 0, 0, 1, 1, 0, {}},
                         {1, 1000, 0, 0, 0, 1, 1, PR_FLAG_NO_COLLISION, {{1, 2}, {3, 4}}},
                         {0, 2000, 0, 0, 0, 1, 1, 0, {}},
                         {1, 3000, 0, 0, 0, 1, 1, 0, {}}},
                   names);
    ASSERT_TRUE(r.ok);
    // Props 0 and 2 take maps 1-2 and 3-4, prop 3 map 5; prop 1 has no collision.
    std::vector<u16> table(r.table.begin(), r.table.end());
    // Indexed by path map number, with the owning prop as the value. Entry 0 is the terrain's
    // place; 1 and 2 belong to prop 0, 3 and 4 to prop 2, and 5 to prop 3.
    EXPECT_EQ(table, (std::vector<u16>{0, 0, 0, 2, 2, 3}));
    // Terrain list first: prop 0's two terrain points, prop 1's footprint, prop 2's two.
    ASSERT_EQ(r.points.Count(), 6u + 6u);
    const PathPoint *t = r.points.Ptr();
    EXPECT_EQ(t[0].portalId, 3u);
    EXPECT_EQ(t[0].otherMap, 2u);
    EXPECT_EQ(t[0].flags, (u32)PATH_POINT_PORTAL);
    EXPECT_EQ(t[1].flags, (u32)PATH_POINT_NO_START);
    EXPECT_EQ(t[2].x, 1.0f);  // the footprint chain of the prop without collision
    EXPECT_EQ(t[3].flags, (u32)PATH_POINT_NO_START);
    EXPECT_EQ(t[4].portalId, 6u);  // prop 2's portal 3 after prop 0's three
    // The file's layer 2 is shifted by the two maps prop 0 already took, giving map 4. Portal ids
    // shift in the same way by the three ids used before.
    EXPECT_EQ(t[4].otherMap, 4u);
    std::vector<unsigned> portals, maps;
    for (unsigned i = 6; i < r.points.Count(); ++i) {
        portals.push_back(r.points[i].portalId);
        maps.push_back(r.points[i].map);
    }
    // After the six terrain points come those of the prop maps, in prop order. Portals 1 and 2 of
    // prop 2 become 4 and 5, and those of prop 3 start after 6, since prop 2's third id sits in
    // the terrain list.
    EXPECT_EQ(portals, (std::vector<unsigned>{1, 2, 4, 5, 7, 8}));
    EXPECT_EQ(maps, (std::vector<unsigned>{1, 2, 3, 4, 5, 5}));
    EXPECT_EQ(r.points[6].otherMap, 2u);
    // The prop without collision still gets its radius (scale x bound 9, the last of no kind 0).
    EXPECT_EQ(std::bit_cast<float>(LoadU32Le(r.records.data() + 48 + 42)), 0.0f);
    // Prop 0 has no footprint, so its record is 48 bytes long and the line above reads prop 1,
    // whose file B has no bounds. This line reads prop 0, whose file has bounds of 7 and 9,
    // neither of kind 0.
    EXPECT_EQ(std::bit_cast<float>(LoadU32Le(r.records.data() + 42)), 9.0f);
    // Each terrain portal point and the point after it make a pair.
    ASSERT_EQ(r.pairs.Count(), 4u);
    // Pairs are stored flat, two entries to a portal, so two terrain portals give four. The first
    // runs from (0, 100) to (50, 100).
    EXPECT_EQ(r.pairs[0].y, 100.0f);
    EXPECT_EQ(r.pairs[1].x, 50.0f);
    // Each file was opened once.
    EXPECT_EQ(s_opened.size(), 2u);
}

TEST_F(PropsTest, CollisionPointsOutOfRangeFailThePass) {
    // NaN is in the list because a plain comparison with a limit lets it through; the range check
    // has to reject it as well as large and infinite values.
    for (float x : {3e6f, NAN, INFINITY}) {
        s_files[0x300] = {{Point(x, 0, 1)}, {}};
        CTestLog log;
        PassResult r = Pass({{0, 0, 0, 0, 0, 1, 1, 0, {}}}, Names({ArchiveName(0x300)}));
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(Logged(log.Take(), "lies out of range"));
    }
    // A prop placed far out moves even a small point out of range.
    s_files[0x300] = {{Point(1, 0, 1)}, {}};
    EXPECT_FALSE(Pass({{0, 3e6f, 0, 0, 0, 1, 1, 0, {}}}, Names({ArchiveName(0x300)})).ok);
}

TEST_F(PropsTest, PortalIdsPast16BitsFailThePass) {
    std::vector<ModelPathRecord> points;
    // The points zigzag by 50, far more than the simplification tolerates, so they are not thinned
    // out as a straight wall would be.
    for (unsigned i = 0; i < 200; ++i)
        points.push_back(Point((float)i * 100, (float)(i % 2) * 50, 1, 0, 255));
    s_files[0x300] = {points, {}};
    // A prop uses up ids to the highest one in its file, not the number of different ones. Each
    // prop therefore takes 255, and 260 of them need 66,300, above the 65,535 that fit in 16 bits.
    std::vector<Placed> props(260, Placed{0, 0, 0, 0, 0, 1, 1, 0, {}});
    CTestLog log;
    EXPECT_FALSE(Pass(props, Names({ArchiveName(0x300)})).ok);
    EXPECT_TRUE(Logged(log.Take(), "more than 65,535"));
}

TEST_F(PropsTest, TheBloatReportsProgressAndWritesTheRadius) {
    s_files[0x300] = {{Point(0, 0, 1), Point(10, 0, 1)}, {{0, 30, 0, 0}}};
    std::vector<float> values;
    MsProgress progress;
    MsProgressInit(&progress, [](unsigned, void *param, float value) {
        ((std::vector<float> *)param)->push_back(value);
    }, &values);
    std::u16string names = Names({ArchiveName(0x300)});
    // The second prop has scale code 0, so its points lie 10/128 apart and round to one place. One
    // of them goes as a repeat, but the prop still takes a path map of its own.
    std::string stripped = Stripped({{0, 0, 0, 0, {0, 0, 0}, 128, 0, {}}, {0, 500, 0, 0, {0, 0, 0}, 0, 0, {}}});
    MsProgressPush(&progress, 0.5f);
    TArray<u8> buffer;
    ASSERT_TRUE(PropsBloat((u32)stripped.size(), stripped.data(), names.c_str(), &progress, &buffer));
    MsProgressPop(&progress);
    // The pushed share of 0.5 scales what the bloat reports: the first of two props gives 1/2 of
    // it, 0.25, and the second the whole 0.5.
    EXPECT_EQ(values, (std::vector<float>{0.25f, 0.5f, 0.5f}));
    std::string bloated((const char *)buffer.Ptr(), buffer.Count());
    Props *props = Import(bloated, names);
    ASSERT_NE(props, nullptr);
    PropsPropInfo info;
    ASSERT_TRUE(PropsGetPropInfo(props, 0, &info));
    EXPECT_NEAR(info.radius, 30 * 1.00390625f, 1e-4f);
    unsigned count = 0;
    const u16 *table = PropsGetPathMapProps(props, &count);
    // The terrain's entry plus one map for each prop, as both use a file with one layer.
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(table[1], 0u);
    EXPECT_EQ(table[2], 1u);
    PropsDestroy(props);
}

// ---- queries -------------------------------------------------------------------------------------------
TEST_F(PropsTest, IntersectBoundsAgainstTheCylinder) {
    std::string bloated;
    std::u16string names = Names({ArchiveName(0x300)});
    ASSERT_TRUE(Bloat(Stripped({{0, 100, 0, -10, {0, 0, 0}, 128, 0, {}}}), names, &bloated));
    Props *props = Import(bloated, names);
    ASSERT_NE(props, nullptr);
    // The fake holds no file for this model, so the test sets the cylinder by hand. The sizes are
    // in model units and get multiplied by the prop's scale, about 1.004, when tested.
    PropFile *file = props->propArray[0]->modelData;
    float s = props->propArray[0]->scale;
    file->radius = 20;
    file->height = 50;  // top at z = -10 - 50 s
    file->base = 0;     // bottom at z = -10
    // dist goes in as the reach of the ray and comes out as the distance of the hit; on a miss it
    // must keep its value, so expected then repeats dist. The circle's near edge is at x = 100 -
    // 20.08 = 79.92. In the last case the ray starts at x = 50 and expected is the horizontal gap
    // to that edge, 29.92.
    struct Case {
        Coord3f start;
        Coord3f direction;
        float dist;
        BOOL hit;
        float expected;
    } cases[] = {
        // Along x at mid height: enters at x = 100 - 20 s.
        {{0, 0, -30}, {1, 0, 0}, 200, TRUE, 100 - 20 * s},
        // Passes beside the circle.
        {{0, 30, -30}, {1, 0, 0}, 200, FALSE, 200},
        // Above the top and below the bottom (heights grow towards negative z).
        {{0, 0, -100}, {1, 0, 0}, 200, FALSE, 200},
        {{0, 0, 5}, {1, 0, 0}, 200, FALSE, 200},
        // Stops short.
        {{0, 0, -30}, {1, 0, 0}, 50, FALSE, 50},
        // Below 0.1 whatever the geometry.
        {{100, 0, -30}, {1, 0, 0}, 0.05f, FALSE, 0.05f},
        // Descending through the top inside the circle's reach.
        {{50, 0, -100}, {0.6f, 0, 0.8f}, 200, TRUE, 50 - 20 * s},
    };
    for (const Case &c : cases) {
        float dist = c.dist;
        EXPECT_EQ(PropsIntersectBounds(props, 0, &c.start, &c.direction, &dist), c.hit) << c.start.z;
        EXPECT_NEAR(dist, c.expected, 0.01f * std::fabs(c.expected)) << c.start.z;
    }
    // No model, not drawn: the model test and the collision test answer nothing.
    float dist = 100;
    const Coord3f start = {0, 0, 0}, direction = {1, 0, 0};
    EXPECT_FALSE(PropsIntersectModel(props, 0, &start, &direction, &dist));
    // Preset to 9 so that the zeros below show that a miss still writes both outputs. altitude
    // starts at 5 for the same reason.
    u32 prop = 9, layer = 9;
    EXPECT_FALSE(PropsIntersectCollision(props, &start, &direction, &dist, &prop, &layer));
    EXPECT_EQ(prop, 0u);
    EXPECT_EQ(layer, 0u);
    float altitude = 5;
    const AgentPoint point = {100, 0, 1, nullptr};
    EXPECT_FALSE(PropsQueryAltitude(props, 0, 0, &point, 10, &altitude));
    EXPECT_EQ(altitude, 0.0f);
    // A prop index from the path data past the props answers nothing.
    EXPECT_FALSE(PropsQueryAltitude(props, 7, 0, &point, 10, &altitude));
    PropsDestroy(props);
}

TEST(PropsDeath, VertexPoolSourcesMustLieOutsideThePool) {
    Rect2f rect{0, 0, 1536, 1536};
    Props *props = PropsCreate(&rect);
    ASSERT_NE(props, nullptr);
    const Coord2f points[2] = {{1, 2}, {3, 4}};
    // The return value is the index of the first vertex added: 0 for the empty pool, then 2 after
    // the first pair.
    EXPECT_EQ(PropsAddVertices(props, 2, points), 0u);
    EXPECT_EQ(PropsAddVertices(props, 2, points), 2u);
    // The source points at the pool's own second vertex, which the call must refuse by ending the
    // process. GoogleTest runs that statement in a child process, so props is still intact here
    // and has to be destroyed.
    EXPECT_EXIT(PropsAddVertices(props, 1, props->m_vertexArray.Ptr(1)), ::testing::ExitedWithCode(1),
                "vertex >= m_vertexArray.Ptr");
    PropsDestroy(props);
}

}  // namespace PropsTestNs
