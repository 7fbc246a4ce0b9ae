// The agent-view utilities: the sequence fallbacks and their letter variants, angle wrapping and
// the ray-cylinder test, the last two against the independent reference Tools/avref.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "Client/AgentView/AvUtil.h"
#include "Tests/TestSupport.h"

namespace AvUtilTestNs {

// The reference's cases of one kind, each a line of numbers.
std::vector<std::vector<double>> RefCases(const char *kind) {
    // The file is opened anew on each call, so every call scans it from the top and returns the
    // cases in file order, which the variant test relies on when it compares by index.
    std::ifstream in(TestDataPath("AgentView/avref.txt"));
    // An ASSERT cannot be used in a function that returns a value. If the file can't be read, the
    // loop finds no lines and the result is empty, which both callers catch with their own check
    // on the size.
    EXPECT_TRUE(in.good());
    std::vector<std::vector<double>> out;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        // A blank line leaves the word empty and is skipped here too.
        if (first != kind)
            continue;
        // A double holds every 32-bit id exactly, so the cast back to u32 loses nothing; a float
        // keeps only 24 significant bits.
        std::vector<double> values;
        double v;
        while (words >> v)
            values.push_back(v);
        out.push_back(values);
    }
    return out;
}

// Attempt 0 gives the id itself, 1 and 2 its fallbacks in order: 0x34D2901F, then 0x337C96C1, then
// 0x3712868A. Rows can point at each other, as 0x3712868A and 0x33E46F23 do, so following first
// fallbacks from row to row could go round for ever.
TEST(AvSeqFallback, EveryEntryAndAttempt) {
    struct Case {
        u32 id, first, second;
    };
    // The table as the animation data reads it; N marks no fallback.
    constexpr u32 N = AV_SEQ_NONE;
    // A row with N twice, such as 0x338019B5, answers just as an id outside the table does.
    const Case cases[] = {
        {0x337C96C1, 0x3712868A, N},          {0x34D2901F, 0x337C96C1, 0x3712868A}, {0x30213BC4, 0x3001EFF5, N},
        {0x3001DCFE, 0x337C96C1, 0x3712868A}, {0x33E47BF0, N, N},                   {0x3001EFF5, 0x338019B5, N},
        {0x37128598, 0x3712868A, 0x33E46F23}, {0x33E46E31, 0x33E46F23, N},          {0x370D234D, 0x33E48D3C, N},
        {0x372F7BDC, 0x33E48DF5, N},          {0x30022D0D, 0x3001CE8E, N},          {0x3001CE8E, 0x3001EFF5, N},
        {0x3011E7B1, 0x337C96C1, N},          {0x35B1C59C, 0x33E46F23, N},          {0x365BD0E4, 0x365BEA51, 0x365BE353},
        {0x37136D6F, 0x371386DC, 0x365BEA51}, {0x372D0C35, 0x372D25A2, 0x365BEA51}, {0x35A3BF31, 0x365BE353, 0x365BEA51},
        {0x365BEA51, 0x37316AC3, 0x365BE353}, {0x371386DC, 0x365BEA51, 0x365BE353}, {0x372D25A2, 0x365BEA51, 0x365BE353},
        {0x304ED229, 0x365BEA51, 0x365BE353}, {0x304FEF53, 0x365BEA51, 0x365BE353}, {0x37316AC3, 0x365BEA51, 0x365BE353},
        {0x300025FB, 0x33E46F23, N},          {0x33E48D3C, 0x33E46F23, N},          {0x305EA15B, 0x30321B82, 0x3158BD67},
        {0x34249693, 0x35731EB7, 0x305009BE}, {0x30398267, 0x305009BE, 0x337C96C1}, {0x3160244C, 0x30398267, 0x305009BE},
        {0x305009BE, 0x3176ABA3, 0x337C96C1}, {0x3176ABA3, 0x305009BE, 0x337C96C1}, {0x3869A0D8, 0x3712868A, N},
        {0x37306E37, 0x305009BE, 0x337C96C1}, {0x30500FF1, 0x37306E37, 0x337C96C1}, {0x35621277, 0x35731EB7, 0x305009BE},
        {0x30321B82, 0x3158BD67, 0x3712868A}, {0x3158BD67, 0x30321B82, 0x3712868A}, {0x36557AF2, 0x30321B82, 0x3158BD67},
        {0x3719E6E0, 0x30321B82, 0x33E46F23}, {0x300F0B66, 0x3712868A, N},          {0x3712868A, 0x33E46F23, N},
        {0x33D7112B, 0x300F0B66, 0x3712868A}, {0x33E46F23, 0x3712868A, N},          {0x370D243F, 0x33D7112B, N},
        {0x372F7CCE, 0x370D243F, N},          {0x338019B5, N, N},                   {0x36FF1A97, 0x304FEF10, 0x33E46F23},
        {0x304FEF10, 0x36FF1A97, 0x33E46F23}, {0x33E48DF5, 0x33E48D3C, 0x33E46F23}, {0x36738A6D, 0x338019B5, N},
        {0x31B7057B, 0x300025FB, 0x33E46F23}, {0x33BBD495, 0x300F0B66, 0x305009BE}, {0x337428C9, 0x365BE353, N},
        {0x3712C1C2, 0x365BE353, N},          {0x372C6088, 0x365BE353, N},          {0x365BE353, 0x365BEA51, 0x337428C9},
        // Not in the table, and a letter variant (the model module handles those).
        {0x12345678, N, N},                   {0x80318B58, N, N},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(AvSeqFallback(c.id, 0), c.id);
        EXPECT_EQ(AvSeqFallback(c.id, 1), c.first) << std::hex << c.id;
        EXPECT_EQ(AvSeqFallback(c.id, 2), c.second) << std::hex << c.id;
    }
}

// The call runs in a child process, which must exit with code 1 and print the failed condition to
// stderr. Attempt 2 is the last one accepted.
TEST(AvSeqFallbackDeathTest, AThirdAttemptIsOurs) {
    EXPECT_EXIT(AvSeqFallback(0x337C96C1, 3), testing::ExitedWithCode(1), "attempt <= SEQ_FALLBACKS");
}

TEST(AvSeqFallback, VariantPairsMatchTheReference) {
    std::vector<ModelSequenceFallback> pairs = AvSeqVariantPairs();
    std::vector<std::vector<double>> ref = RefCases("variant");
    // Both sizes are asserted before the loop, since it indexes ref by positions in pairs.
    ASSERT_EQ(pairs.size(), 296u);
    ASSERT_EQ(ref.size(), pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i) {
        EXPECT_EQ(pairs[i].id, (u32)ref[i][0]) << i;
        EXPECT_EQ(pairs[i].fallbackId, (u32)ref[i][1]) << i;
    }
    // The first, 0x337C96C1 with letter b.
    EXPECT_EQ(pairs[0].id, 0x80318B58u);
}

// 3 PI is the largest input that a single step of 2 PI brings back into range. PI itself has to
// stay, as -PI would miss the expected value by a whole turn.
TEST(AvUtil, WrapAngleTakesOneStep) {
    const float PI = 3.14159265f;
    struct Case {
        float in, out;
    } cases[] = {{0, 0}, {PI + 0.5f, 0.5f - PI}, {-PI - 0.5f, PI - 0.5f}, {3 * PI, PI}, {PI, PI}};
    for (const Case &c : cases) {
        float a = c.in;
        AvUtilWrapAngle(&a);
        EXPECT_NEAR(a, c.out, 1e-5) << c.in;
    }
}

TEST(AvUtil, RayCylinderMatchesTheReference) {
    std::vector<std::vector<double>> ref = RefCases("ray");
    // Without a minimum, an empty reference would let the loop below pass without checking
    // anything.
    ASSERT_GT(ref.size(), 100u);
    unsigned hits = 0;
    for (const std::vector<double> &c : ref) {
        // Columns 0 to 4 are the cylinder, 5 to 7 the origin, 8 to 10 the direction, 11 the
        // distance passed in, 12 the expected hit and 13 the expected distance, read only for
        // hits.
        const float cylinder[5] = {(float)c[0], (float)c[1], (float)c[2], (float)c[3], (float)c[4]};
        const Coord3f origin = {(float)c[5], (float)c[6], (float)c[7]};
        const Coord3f direction = {(float)c[8], (float)c[9], (float)c[10]};
        float distance = (float)c[11];
        const BOOL hit = AvUtilRayCylinder(cylinder, &origin, &direction, &distance);
        // The case number comes from the address of c, so the loop has to take c by reference.
        EXPECT_EQ(hit, (BOOL)c[12]) << "case " << &c - ref.data();
        if (hit && c[12]) {
            // The tolerance grows with the distance: at 1000 units it is 0.01 + 0.1 = 0.11.
            EXPECT_NEAR(distance, c[13], 1e-2 + 1e-4 * std::fabs(c[13]));
            ++hits;
        }
    }
    EXPECT_GT(hits, 20u);
    // A vertical ray through the axis never hits.
    const float cylinder[5] = {0, 0, 10, -100, 0};
    const Coord3f origin = {0, 0, -500}, down = {0, 0, 1};
    float distance = 1000;
    EXPECT_FALSE(AvUtilRayCylinder(cylinder, &origin, &down, &distance));
    // A miss must leave the caller's distance as it was.
    EXPECT_EQ(distance, 1000);
}

}  // namespace AvUtilTestNs
