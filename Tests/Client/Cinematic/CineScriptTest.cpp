// The script decoder against the records Tools/cinescript.py writes for its fixtures, the angle
// conversion against the same tool's single-precision emulation, and the decoder's refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Client/Cinematic/CineScript.h"
#include "Tests/TestSupport.h"

namespace CineScriptTestNs {

// A newline at the end of the text adds no empty last element, so the result can be compared
// directly with a list of records.
std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// The width is only a switch: zero prints the shortest form and any other value prints eight
// zero-padded digits. Hex(10, 0) gives "a" and Hex(10, 8) gives "0000000a".
std::string Hex(u32 v, int width) {
    char s[16];
    snprintf(s, sizeof(s), width ? "%08x" : "%x", v);
    return s;
}

// The decoded record in the tool's notation.
std::vector<std::string> Describe(const CineScriptData &data, BOOL ok) {
    std::vector<std::string> out;
    // Times are printed as their raw float bits, so a comparison of records is exact to the last
    // bit.
    for (const CineStatement &s : data.statements)
        out.push_back("st " + Hex(s.kind, 0) + " " + Hex(s.sequence, 0) + " " + Hex(s.scene, 0) + " " +
                      Hex(CineFloatSlot(s.time), 8) + " " + Hex(s.a, 8) + " " + Hex(s.b, 8) + " " + Hex(s.c, 8) +
                      " " + Hex(s.d, 8));
    // The order is part of the notation: statements first, then the error mark, then the pool
    // line, which is present even when the pool is empty.
    if (!ok)
        out.push_back("error");
    std::string pool = "pool ";
    // Each unit becomes exactly four digits with no separator, so 'H' (0x48) becomes "0048". A
    // 16-bit unit never needs more than four, so the pad count cannot go below zero.
    for (char16_t u : data.pool)
        pool += Hex(u, 0).insert(0, 4 - Hex(u, 0).size(), '0');
    out.push_back(pool);
    return out;
}

// Every defined kind, with and without sequence bytes: statements, pool and position tokens.
TEST(CineScriptDecode, FixturesDecodeToTheToolsRecords) {
    for (const char *name : {"kinds", "kinds-seq"}) {
        SCOPED_TRACE(name);
        std::string bytes = TestReadFile(TestDataPath((std::string("Cinematic/") + name + ".bin").c_str()));
        std::vector<std::string> want = Lines(TestReadFile(TestDataPath((std::string("Cinematic/") + name + ".records").c_str())));
        ASSERT_LT(bytes.size(), 2048u);
        CineScriptData data;
        CTestLog log;
        BOOL ok = CinematicScriptDecode(&data, (unsigned)bytes.size(), (const u8 *)bytes.data());
        EXPECT_TRUE(ok);
        // No map is loaded: the terrain token lies at z = 0.
        EXPECT_EQ(log.Take(), std::vector<std::string>{"Cinematic position token 27 on terrain with no map; z = 0"});
        std::map<u32, std::string> positions;
        std::vector<std::string> wantStatements;
        for (const std::string &line : want) {
            // Position lines are set aside by token because Describe prints none; the remaining
            // lines keep their file order.
            if (line.rfind("pos ", 0) == 0) {
                std::istringstream in(line.substr(4));
                std::string token, rest;
                in >> token;
                // The rest of the line still starts with the space after the token, which
                // substr(1) drops. A token "1b" is read as hexadecimal and becomes key 27.
                std::getline(in, rest);
                positions[(u32)std::stoul(token, nullptr, 16)] = rest.substr(1);
            } else {
                wantStatements.push_back(line);
            }
        }
        EXPECT_EQ(Describe(data, ok), wantStatements);
        // Equal sizes, together with at() throwing on an absent token, prove that both maps hold
        // the same tokens.
        ASSERT_EQ(data.positions.size(), positions.size());
        for (const auto &[token, text] : positions) {
            const Coord3f &p = data.positions.at(token);
            EXPECT_EQ(Hex(CineFloatSlot(p.x), 8) + " " + Hex(CineFloatSlot(p.y), 8) + " " + Hex(CineFloatSlot(p.z), 8), text);
        }
        // Every statement of a scene lies in that scene's range.
        for (u32 scene = 0; scene < data.scenes.size(); ++scene)
            for (u32 i = 0; i < data.scenes[scene].count; ++i)
                EXPECT_EQ(data.statements[data.scenes[scene].first + i].scene, scene);
    }
}

TEST(CineScriptDecode, DelayExampleWithAndWithoutSequenceByte) {
    // A lead byte of 0 means no sequence bytes. Then come kind 10, scene 2, the little-endian time
    // 0x000003E8 = 1000, which decodes to 1.0, and the value 0x01F4 = 500.
    const u8 plain[] = {0, 0x0A, 0x02, 0xE8, 0x03, 0x00, 0x00, 0xF4, 0x01};
    CineScriptData a;
    ASSERT_TRUE(CinematicScriptDecode(&a, sizeof(plain), plain));
    ASSERT_EQ(a.statements.size(), 1u);
    EXPECT_EQ(a.statements[0].kind, 10u);
    EXPECT_EQ(a.statements[0].scene, 2u);
    EXPECT_EQ(a.statements[0].time, 1.0f);
    EXPECT_EQ(a.statements[0].a, 500u);
    // Scenes are indexed by number, so a lone statement in scene 2 still yields entries 0 and 1.
    ASSERT_EQ(a.scenes.size(), 3u);
    EXPECT_EQ(a.scenes[2].first, 0u);
    EXPECT_EQ(a.scenes[2].count, 1u);
    // With a lead byte of 1, the sequence byte 7 sits between kind and scene; the remaining bytes
    // are unchanged.
    const u8 seq[] = {1, 0x0A, 0x07, 0x02, 0xE8, 0x03, 0x00, 0x00, 0xF4, 0x01};
    CineScriptData b;
    ASSERT_TRUE(CinematicScriptDecode(&b, sizeof(seq), seq));
    EXPECT_EQ(b.statements[0].sequence, 7u);
    EXPECT_EQ(b.statements[0].a, 500u);
}

// Cut statements, undefined kinds and an empty script stop with the error line and keep what
// came before; a cut string appends nothing to the pool.
TEST(CineScriptDecode, BadInputStopsAndKeepsWhatCameBefore) {
    // One complete statement of kind 10 in scene 1 at time 0 with value 5. It precedes each bad
    // tail, so there is something to keep.
    const std::vector<u8> delay = {0x0A, 0x01, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00};
    struct Case {
        const char *what;
        std::vector<u8> tail;
    } cases[] = {
        {"kind byte alone", {0x0A}},
        {"cut time", {0x0A, 0x01, 0x10}},
        {"undefined kind", {0x02, 0, 0, 0, 0, 0}},
        {"kind 95", {95}},
        {"kind 255", {0xFF}},
        {"string without terminator", {34, 0x01, 0, 0, 0, 0, 'A', 0, 'B'}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The leading 0 selects the form without sequence bytes, which the delay bytes and the
        // tails are written in.
        std::vector<u8> bytes = {0};
        bytes.insert(bytes.end(), delay.begin(), delay.end());
        bytes.insert(bytes.end(), c.tail.begin(), c.tail.end());
        CineScriptData data;
        CTestLog log;
        EXPECT_FALSE(CinematicScriptDecode(&data, (unsigned)bytes.size(), bytes.data()));
        EXPECT_EQ(log.Take(), std::vector<std::string>{"Invalid cinematic script received"});
        ASSERT_EQ(data.statements.size(), 1u);
        EXPECT_EQ(data.statements[0].a, 5u);
        EXPECT_TRUE(data.pool.empty());
    }
    // Here even the lead byte is absent, and the null pointer comes with a size of zero.
    CineScriptData empty;
    CTestLog log;
    EXPECT_FALSE(CinematicScriptDecode(&empty, 0, nullptr));
    EXPECT_EQ(log.Take(), std::vector<std::string>{"Invalid cinematic script received"});
    EXPECT_TRUE(empty.statements.empty());
}

TEST(CineScriptDecode, StringsKeepTheirTerminatorAndRepeat) {
    // Two statements of kind 34 carry the same little-endian UTF-16 text, each closed by a
    // two-byte zero and followed by one more byte that lands in b.
    const u8 bytes[] = {0, 34, 0, 0, 0, 0, 0, 'H', 0, 'i', 0, 0, 0, 3,
                        34, 0, 0, 0, 0, 0, 'H', 0, 'i', 0, 0, 0, 4};
    CineScriptData data;
    ASSERT_TRUE(CinematicScriptDecode(&data, sizeof(bytes), bytes));
    ASSERT_EQ(data.statements.size(), 2u);
    EXPECT_EQ(data.statements[0].a, 0u);
    // The value in a is an offset in pool units: 'H', 'i' and the terminator fill 0 to 2, so the
    // second copy starts at 3. Equal strings are not shared.
    EXPECT_EQ(data.statements[1].a, 3u);
    EXPECT_EQ(data.statements[1].b, 4u);
    // The explicit length of 6 is needed because construction from the bare literal would stop at
    // the first zero.
    EXPECT_EQ(std::u16string(data.pool.begin(), data.pool.end()), std::u16string(u"Hi\0Hi\0", 6));
}

TEST(CineScriptDecode, DefinitionTable) {
    unsigned undefined = 0;
    for (u32 kind = 0; kind < CINE_STATEMENTS; ++kind)
        if (!CiCommandGetStatement(kind))
            ++undefined;
    // The list below names only 19 of these kinds; the total also catches a change among the
    // others.
    EXPECT_EQ(undefined, 46u);
    for (u32 kind : {0u, 2u, 7u, 35u, 36u, 38u, 39u, 42u, 43u, 45u, 49u, 59u, 75u, 77u, 81u, 87u, 88u, 91u, 94u})
        EXPECT_EQ(CiCommandGetStatement(kind), nullptr) << kind;
    // The lookup returns a pointer to the first row of the kind's definition, and rows are
    // compared by position, so their order matters.
    const CineStatementDef *angle = CiCommandGetStatement(23);
    const CineStatementDef want[] = {{0, 0, 0}, {23, 23, 0}, {1, 1, 0}, {2, 2, 2}, {3, 7, 1},
                                     {4, 8, 1}, {5, 9, 0},   {6, 10, 0}, {24, 24, 5}};
    for (unsigned i = 0; i < std::size(want); ++i) {
        EXPECT_EQ(angle[i].paramId, want[i].paramId) << i;
        EXPECT_EQ(angle[i].targetField, want[i].targetField) << i;
        EXPECT_EQ(angle[i].valueType, want[i].valueType) << i;
    }
    EXPECT_EQ(CiCommandGetStatement(8)[1].targetField, 19u);
}

TEST(CineScriptDecodeDeathTest, KindBeyondTheTableIsOurOwnFault) {
    // 95 is the first number past the table. Asking for it directly ends the process, whereas a
    // script containing it is merely refused with a FALSE result.
    EXPECT_EXIT(CiCommandGetStatement(95), ::testing::ExitedWithCode(1), "statement < CINE_STATEMENTS");
}

// Every signed 16-bit degree value (the 8-bit ones are among them) against the tool's digest.
TEST(CineAngle, EveryDegreeValueMatchesTheSinglePrecisionReference) {
    // A 64-bit FNV-1a hash folds all 65536 results into one value, so a single differing bit shows
    // up as a mismatch without a stored table.
    u64 h = 0xcbf29ce484222325ull;
    // The counter is wider than 16 bits so that it can reach 32768 and end the loop.
    for (int degrees = -32768; degrees < 32768; ++degrees) {
        u32 bits = CineFloatSlot(CinematicAngleFromDegrees(degrees));
        // Bytes go in lowest first by shifting, which keeps the digest independent of the host's
        // byte order.
        for (int i = 0; i < 4; ++i)
            h = (h ^ ((bits >> (8 * i)) & 0xFF)) * 0x100000001b3ull;
    }
    std::string want = TestReadFile(TestDataPath("Cinematic/angles.fnv"));
    // The high half is printed first, and substr ignores whatever follows the 16 digits in the
    // file.
    EXPECT_EQ(Hex((u32)(h >> 32), 8) + Hex((u32)h, 8), want.substr(0, 16));
    const float pi = (float)M_PI;
    // Both ends of the half turn keep their sign; neither is folded onto the other.
    EXPECT_EQ(CinematicAngleFromDegrees(-180), -pi);
    EXPECT_EQ(CinematicAngleFromDegrees(180), pi);
    // Beyond 180 the angle wraps by a full turn: 190 - 360 = -170 degrees, about -2.967 radians.
    EXPECT_FLOAT_EQ(CinematicAngleFromDegrees(190), -2.96705961f);
    EXPECT_EQ(CinematicAngleFromDegrees(0), 0.0f);
}

}  // namespace CineScriptTestNs
