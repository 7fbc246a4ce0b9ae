// The account and character records against Tools/PrefRecord.py, an independent reader and
// builder: what the program writes parses to the values set, built records load, older
// versions convert, damaged records apply only their whole leading sections.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <set>
#include <sstream>
#include <vector>

#include "Client/Const/Const.h"
#include "Client/Pref/PrefRecord.h"
#include "Tests/Client/Pref/PrefFixture.h"

namespace {

std::string Hex(const u8 *data, unsigned bytes) {
    std::string out;
    char buf[3];
    for (unsigned i = 0; i < bytes; ++i) {
        snprintf(buf, sizeof(buf), "%02x", data[i]);
        out += buf;
    }
    return out;
}

std::vector<u8> Unhex(const std::string &hex) {
    std::vector<u8> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back((u8)std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// Runs Python with the tool imported and `out` open for writing; returns what it wrote.
std::string Py(const std::string &body) {
    std::string script = "import sys\nsys.path.insert(0, '" VY_SOURCE_DIR "/Tools')\nfrom PrefRecord import *\n"
                         "out = open(sys.argv[1], 'w')\n" +
                         body;
    return TestPythonOutput(script.c_str());
}

std::set<std::string> Lines(const std::string &text) {
    std::set<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.insert(line);
    return lines;
}

// The records Python builds, one hex line each.
std::vector<std::vector<u8>> Built(const std::string &body) {
    std::vector<std::vector<u8>> records;
    std::istringstream in(Py(body));
    for (std::string line; std::getline(in, line);)
        records.push_back(Unhex(line));
    return records;
}

const char PRINT_RECORD[] = R"(
r = parse(bytes.fromhex(HEX))
out.write('order %s\n' % r['order'])
present, on, n = r['f']
out.write('fcount %d %d\n' % (len(present), n))
for k in sorted(present): out.write('f %d %d\n' % (k, k in on))
for i, k in r.get('K', []): out.write('K %d %d\n' % (i, k))
for t in r['s']: out.write('s %s\n' % t)
vals, n = r['v']
out.write('vcount %d %d\n' % (len(vals), n))
for k, (c, v) in sorted(vals.items()): out.write('v %d %d %d\n' % (k, c, v))
recs, n = r['w']
for k, w in sorted(recs.items()): out.write('w %d %d %d %d %d %d\n' % ((k, w['head']) + w['x'] + w['y']))
)";

std::set<std::string> ParseProgramRecord(unsigned location) {
    TArray<u8> record;
    PrefBuildRecord(location, &record);
    std::string body = "HEX = '" + Hex(record.Ptr(), record.Count()) + "'\n" + PRINT_RECORD;
    return Lines(Py(body));
}

unsigned CountFlags(unsigned location) {
    unsigned n = 0;
    for (unsigned i = 0; PrefNextFlag(location, &i, nullptr); ++i)
        ++n;
    return n;
}

class PrefRecordTest : public PrefFixture {
protected:
    void SetUp() override {
        PrefFixture::SetUp();
        PrefInitialize();
    }
    // Each record in a buffer of exactly its size, so a read past its end is caught.
    static void LoadAccount(const std::vector<u8> &record) {
        std::vector<u8> copy(record);
        PrefLoadAccount((unsigned)copy.size(), copy.data());
    }
    static void LoadCharacter(const std::vector<u8> &record) {
        std::vector<u8> copy(record);
        PrefLoadCharacter((unsigned)copy.size(), copy.data());
    }
};

}  // namespace

TEST_F(PrefRecordTest, RecordsTheProgramWritesParseToTheValuesSet) {
    PrefSetFlag(0, 1);   // key 72
    PrefSetFlag(21, 0);  // key 9
    PrefSetString(PREF_STRING_SLOT_ORDER, u"Slots, 1");
    PrefSetValue(PREF_VALUE_CLOCK_MODE, 2);                        // key 40
    PrefSetValue(PREF_VALUE_DISTRICT_LAST_VISITED_LANGUAGE, 200);  // key 29
    PrefSetValue(PREF_VALUE_VOTE, 7);                              // key 33
    PrefSetValue(PREF_VALUE_DISTRICT_LAST_VISITED_NON_INTERNATIONAL_LANGUAGE, 100000);  // key 31
    PrefSetValue(PREF_VALUE_DISTRICT_LAST_VISITED_NON_INTERNATIONAL_LANGUAGE_2, 128);  // key 32
    u32 keys[PREF_KEYS];
    memcpy(keys, PrefGetKeyMap(), sizeof(keys));
    keys[5] = 0x1234;
    PrefSetKeyMap(PREF_KEYS, keys);
    PrefWindow anchored = {PREF_WINDOW_VISIBLE | PREF_WINDOW_ANCHOR_LEFT, 10, 20, 110, 220};
    PrefSetWindow(3, &anchored);  // key 44
    PrefWindow floating = {PREF_WINDOW_VISIBLE, 10, 20, 110, 30};
    PrefSetWindow(4, &floating);  // key 3
    PrefWindow wide = {PREF_WINDOW_ANCHOR_RIGHT | PREF_WINDOW_ANCHOR_TOP, -300, 5, 500, 400};
    PrefSetWindow(5, &wide);  // key 58
    PrefSetWindowVisible(0, FALSE);  // key 49: default placement, hidden

    std::set<std::string> acct = ParseProgramRecord(PREF_LOCATION_ACCT);
    std::set<std::string> want = {
        "order fKsvw",
        "fcount " + std::to_string(CountFlags(PREF_LOCATION_ACCT)) + " 16",
        "f 72 1", "f 9 0", "f 3 1",
        "K 5 4660",
        "s Slots, 1",
        "vcount 10 8",
        "v 40 0 2", "v 29 2 200", "v 33 0 7", "v 31 3 100000", "v 32 2 128",
        "w 44 99 10 100 20 240",  // short pairs; anchored left, not vertically: (B, T + B)
        "w 3 97 10 120 20 50",
        "w 49 96 0 0 0 0",
        "w 58 24 500 0 400 0",     // long horizontal pair; negative second values become 0
    };
    for (const std::string &line : want)
        EXPECT_TRUE(acct.count(line)) << line;
    // Windows visible in their default placement are left out; hidden ones are written.
    EXPECT_FALSE(acct.count("w 50 96 0 0 0 0"));
    EXPECT_TRUE(acct.count("w 68 96 0 0 0 0"));

    std::set<std::string> chr = ParseProgramRecord(PREF_LOCATION_CHAR);
    for (const char *line : {"order fsvw", "fcount 8 8", "f 36 1", "f 7 0", "vcount 0 0", "w 94 96 0 0 0 0"})
        EXPECT_TRUE(chr.count(line)) << line;

    // The carriers receive them at the flush.
    Advance(30000);
    TArray<u8> built;
    PrefBuildRecord(PREF_LOCATION_ACCT, &built);
    EXPECT_TRUE(AuthData() == built);
}

TEST_F(PrefRecordTest, BuiltRecordsLoad) {
    auto records = Built(R"(
rec = record(8,
    flags([72, 9, 36], [72, 36]),
    keys_long([(5, 99)]),
    keys_short([(6, 98)]),
    strings(['Built']),
    values({27: 1, 33: 5, 29: 200, 31: 100000, 40: 2, 9: 55}, codes={33: 1}),
    windows({44: window_record(5, 10, 20, 110, 220), 58: window_record(0x11, -300, 0, 500, 0),
             3: window_record(0, 10, 20, 110, 30), 94: window_record(1, 1, 2, 3, 4)}),
    section('z', b'ignored'))
out.write(rec.hex() + '\n')
)");
    ASSERT_EQ(records.size(), 1u);
    std::vector<u32> identity(FRAME_KEYS);
    for (u32 i = 0; i < FRAME_KEYS; ++i)
        identity[i] = i;
    FrameKeySetRemapTable(FRAME_KEYS, identity.data());
    LoadAccount(records[0]);
    EXPECT_EQ(PrefGetFlag(0), 1u);
    EXPECT_EQ(PrefGetFlag(21), 0u);
    EXPECT_EQ(PrefGetFlag(11), 1u);  // key 36 is a character flag: left alone
    EXPECT_EQ(PrefGetKeyMap()[5], 99u);
    EXPECT_EQ(PrefGetKeyMap()[6], 98u);
    EXPECT_EQ(Remap()[5], 99u);
    EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_SLOT_ORDER)), u"Built");
    EXPECT_EQ(PrefGetValue(PREF_VALUE_AUTO_TOURN_PARTY_SORT), 1u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_VOTE), 5u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_DISTRICT_LAST_VISITED_LANGUAGE), 200u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_DISTRICT_LAST_VISITED_NON_INTERNATIONAL_LANGUAGE), 100000u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_CLOCK_MODE), 2u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_VOL_BACKGROUND), 75u);  // key 9 of the values is local
    PrefWindow w;
    PrefGetWindow(3, &w);
    EXPECT_EQ(w.flags, PREF_WINDOW_VISIBLE | PREF_WINDOW_ANCHOR_LEFT);
    EXPECT_EQ(w.left, 10.0f);
    EXPECT_EQ(w.right, 110.0f);
    EXPECT_EQ(w.bottom, 20.0f);
    EXPECT_EQ(w.top, 220.0f);
    PrefGetWindow(5, &w);
    EXPECT_EQ(w.flags, PREF_WINDOW_VISIBLE | PREF_WINDOW_ANCHOR_RIGHT);
    EXPECT_EQ(w.right, 500.0f);
    EXPECT_EQ(w.left, 500.0f);  // the negative width was written as 0
    PrefGetWindow(4, &w);
    EXPECT_EQ(w.left, 10.0f);
    EXPECT_EQ(w.right, 110.0f);
    EXPECT_EQ(w.top, 30.0f);
    EXPECT_FALSE(PrefGetWindowVisible(93));  // key 94 belongs to the character
    // Loads never write back.
    Advance(60000);
    EXPECT_EQ(AuthStores(), 0u);
}

// The mapped values read through the interface's tables: a stored value the table holds is its
// choice, any other the table's first, which the account reset also gives.
TEST_F(PrefRecordTest, MappedValuesFollowTheInterfaceTables) {
    auto records = Built(R"(
for v in ({27: 1, 24: 2, 25: 7, 26: 2}, {27: 2, 24: 3, 25: 8, 26: 3}):
    out.write(record(8, values(v)).hex() + '\n')
)");
    ASSERT_EQ(records.size(), 2u);
    const unsigned prefs[] = {PREF_VALUE_AUTO_TOURN_PARTY_SORT, PREF_VALUE_SKILL_LIST_FILTER_RARITY,
                              PREF_VALUE_SKILL_LIST_SORT_METHOD, PREF_VALUE_SKILL_LIST_VIEW_MODE};
    LoadAccount(records[0]);
    const u32 kept[] = {1, 2, 7, 2};
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(PrefGetValue(prefs[i]), kept[i]) << prefs[i];
    LoadAccount(records[1]);
    for (unsigned pref : prefs)
        EXPECT_EQ(PrefGetValue(pref), 0u) << pref;
    PrefSetValue(PREF_VALUE_SKILL_LIST_SORT_METHOD, 5);
    PrefResetAccount();
    EXPECT_EQ(PrefGetValue(PREF_VALUE_SKILL_LIST_SORT_METHOD), 0u);
    // A choice the interface does not offer is the caller's fault.
    EXPECT_DEATH(PrefSetValue(PREF_VALUE_SKILL_LIST_VIEW_MODE, 3), "mappingPtr != mappingTerm");
}

TEST_F(PrefRecordTest, AccountVersions) {
    auto records = Built(R"(
w = windows({57: window_record(0x15, 1, 2, 3, 4), 39: window_record(0x15, 1, 2, 3, 4), 44: window_record(0x15, 1, 2, 3, 4)})
out.write(record(9, flags([72], [72])).hex() + '\n')
out.write(record(4, flags([72], [72]), w).hex() + '\n')
v3w = bytes([8]) + bitset([47, 57]) + window_record(0x15, 1, 2, 3, 4) + window_record(0x15, 1, 2, 3, 4)
v3 = struct.pack('<H', 3) + b'f' + bytes([12]) + bitset([73]) + bitset([73]) + b'w' + v3w
out.write(v3.hex() + '\n')
out.write(record(5, w).hex() + '\n')
out.write((struct.pack('<H', 1) + b'f' + struct.pack('<H', 0x08) + b'k' + bytes([1, 7, 9])).hex() + '\n')
out.write((struct.pack('<H', 2) + b'k' + bytes([0]) + b'f' + struct.pack('<HH', 0x10, 0x10)).hex() + '\n')
out.write((struct.pack('<H', 2) + b'f' + struct.pack('<H', 0x10)).hex() + '\n')
)");
    ASSERT_EQ(records.size(), 7u);
    LoadAccount(records[0]);
    EXPECT_EQ(PrefGetFlag(0), 0u);  // too new: ignored

    LoadAccount(records[1]);
    EXPECT_EQ(PrefGetFlag(0), 1u);
    EXPECT_TRUE(PrefIsWindowDefault(18));  // key 57, reset after a version-4 record
    EXPECT_TRUE(PrefIsWindowDefault(56));  // key 39
    EXPECT_FALSE(PrefIsWindowDefault(3));  // key 44

    PrefResetOnline();
    LoadAccount(records[2]);
    EXPECT_EQ(PrefGetFlag(1), 1u);  // key 73
    PrefWindow w;
    PrefGetWindow(45, &w);  // key 47, index 45: loses its visibility in version 4
    EXPECT_EQ(w.flags, (u32)(PREF_WINDOW_ANCHOR_LEFT | PREF_WINDOW_ANCHOR_RIGHT));
    PrefGetWindow(18, &w);  // key 57, index 18: kept, and no reset from version 3
    EXPECT_EQ(w.flags, (u32)(PREF_WINDOW_VISIBLE | PREF_WINDOW_ANCHOR_LEFT | PREF_WINDOW_ANCHOR_RIGHT));

    // Resets do not accumulate: version 5 resets window 7 only.
    PrefResetOnline();
    LoadAccount(records[3]);
    EXPECT_FALSE(PrefIsWindowDefault(18));
    EXPECT_FALSE(PrefIsWindowDefault(56));

    // Version 1: keys 3 to 6 present, bits 3 to 5 kept; the key map's short form is read.
    PrefResetOnline();
    ASSERT_EQ(PrefGetFlag(47), 1u);
    LoadAccount(records[4]);
    EXPECT_EQ(PrefGetFlag(23), 1u);  // key 3
    EXPECT_EQ(PrefGetFlag(47), 0u);  // key 4
    EXPECT_EQ(PrefGetKeyMap()[7], 9u);
    // Version 2; one cut short is ignored whole.
    LoadAccount(records[5]);
    EXPECT_EQ(PrefGetFlag(47), 1u);
    PrefSetFlag(47, 0);
    LoadAccount(records[6]);
    EXPECT_EQ(PrefGetFlag(47), 0u);
}

TEST_F(PrefRecordTest, CharacterVersions) {
    auto records = Built(R"(
import struct
out.write(struct.pack('<HB', 0, 7).hex() + '\n')
out.write(struct.pack('<HB', 1, 7).hex() + '\n')
out.write((struct.pack('<HB', 2, 7) + bytes([1, 2])).hex() + '\n')
out.write((struct.pack('<HB', 2, 7) + bytes([1])).hex() + '\n')
out.write((struct.pack('<H', 3) + b'f' + struct.pack('<H', 1 << 7)).hex() + '\n')
v4 = struct.pack('<H', 4) + b'f' + struct.pack('<HH', (1 << 7) | (1 << 10), 0) + b'k' + bytes([1, 3, 4])
v4 += b'w' + bytes([1, 94, 0x61, 1, 2, 3, 4])
out.write(v4.hex() + '\n')
out.write(record(5, flags([6], [])).hex() + '\n')
)");
    ASSERT_EQ(records.size(), 7u);
    TArray<u8> out;
    EXPECT_EQ(PrefUpgradeCharacter((unsigned)records[0].size(), records[0].data(), 0, &out), 0u);
    EXPECT_EQ(PrefUpgradeCharacter((unsigned)records[2].size(), records[2].data(), 2, &out), 5u);
    EXPECT_EQ(PrefUpgradeCharacter((unsigned)records[3].size(), records[3].data(), 2, &out), 2u);  // half a pair

    PrefSetWindowVisible(93, TRUE);
    for (unsigned i : {0u, 1u, 3u})
        LoadCharacter(records[i]);
    EXPECT_FALSE(PrefGetWindowVisible(93));  // hidden before any record is read
    EXPECT_EQ(PrefGetFlag(49), 0u);

    LoadCharacter(records[4]);  // version 3: the one set is both present and on
    EXPECT_EQ(PrefGetFlag(49), 1u);
    LoadCharacter(records[5]);  // version 4: key 7 off, key 10 off; keys and windows dropped
    EXPECT_EQ(PrefGetFlag(49), 0u);
    EXPECT_EQ(PrefGetFlag(13), 0u);
    EXPECT_FALSE(PrefGetWindowVisible(93));
    LoadCharacter(records[6]);
    EXPECT_EQ(PrefGetFlag(48), 0u);
}

TEST_F(PrefRecordTest, DamagedRecordsApplyTheirWholeLeadingSections) {
    auto records = Built(R"(
f = flags([72], [72])
v = values({33: 5, 40: 2})
out.write(record(8, f, v[:-3]).hex() + '\n')
out.write(record(8, section('s', bytes([10]) + 'ab'.encode('utf-16-le')), f).hex() + '\n')
out.write(record(8, keys_long([(117, 1)]), f).hex() + '\n')
out.write(record(8, f, b'v\x05').hex() + '\n')
out.write(record(8, section('v', v[3:-1]), f).hex() + '\n')
)");
    ASSERT_EQ(records.size(), 5u);
    // A section longer than the rest of the record ends the reading; what came before stays.
    LoadAccount(records[0]);
    EXPECT_EQ(PrefGetFlag(0), 1u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_VOTE), 0u);

    // A string count past its section: nothing stored, the next section still read.
    PrefResetOnline();
    LoadAccount(records[1]);
    EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_SLOT_ORDER)), u"");
    EXPECT_EQ(PrefGetFlag(0), 1u);

    // A key index past the map ends the reading.
    PrefResetOnline();
    LoadAccount(records[2]);
    EXPECT_EQ(PrefGetFlag(0), 0u);

    // A section header cut short.
    PrefResetOnline();
    LoadAccount(records[3]);
    EXPECT_EQ(PrefGetFlag(0), 1u);

    // A truncated bit stream ends the value section: the first value is whole, the second not.
    PrefResetOnline();
    LoadAccount(records[4]);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_VOTE), 5u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_CLOCK_MODE), 0u);
    EXPECT_EQ(PrefGetFlag(0), 1u);

    // Empty and tiny records change nothing.
    PrefResetOnline();
    PrefLoadAccount(0, nullptr);
    LoadAccount({8});
    EXPECT_EQ(PrefGetFlag(0), 0u);
}

TEST_F(PrefRecordTest, WorstCaseRecordsFitTheirCarriers) {
    std::u16string longText(255, u'\x4E2D');
    for (unsigned i = 0; i < PREF_STRINGS; ++i)
        PrefSetString(i, longText.c_str());
    EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_SLOT_ORDER)).size(), 255u);
    for (unsigned i = 0; i < PREF_FLAGS; ++i)
        PrefSetFlag(i, 1);
    for (unsigned pref : {3u, 4u, 5u, 6u, 29u})
        PrefSetValue(pref, 0xFFFFFFFFu);
    u32 keys[PREF_KEYS];
    for (unsigned i = 0; i < PREF_KEYS; ++i)
        keys[i] = ConstKeyGetDefaultRemap()[i] + 1;
    PrefSetKeyMap(PREF_KEYS, keys);
    for (unsigned i = 0; i < PREF_WINDOWS; ++i) {
        PrefWindow w = {PREF_WINDOW_ANCHOR_LEFT | PREF_WINDOW_ANCHOR_BOTTOM, -30000, -30000, 30000, 30000};
        PrefSetWindow(i, &w);
    }
    TArray<u8> acct, chr;
    PrefBuildRecord(PREF_LOCATION_ACCT, &acct);
    PrefBuildRecord(PREF_LOCATION_CHAR, &chr);
    EXPECT_LE(acct.Count(), 2048u);
    EXPECT_LE(chr.Count(), 256u);

    // The longest string is written as 254 units and its terminator, and reads back so.
    PrefResetOnline();
    PrefLoadAccount(acct.Count(), acct.Ptr());
    EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_SLOT_ORDER)), longText.substr(0, 254));
    EXPECT_EQ(PrefGetValue(PREF_VALUE_VOTE), 0xFFFFFFFFu);
    EXPECT_EQ(PrefGetKeyMap()[116], keys[116]);
    PrefWindow w;
    PrefGetWindow(101, &w);
    EXPECT_EQ(w.left, -30000.0f);
    EXPECT_EQ(w.top, 30000.0f);
}
