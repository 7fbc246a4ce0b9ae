// Record upgrades through chains of steps.
#include <gtest/gtest.h>

#include <string>

#include "Base/Services/VersionUpgrade.h"

namespace {

// Each step appends its own letter; a step refuses a record that does not end with the letter
// before it, as a step refuses a malformed record.
template <char kLetter>
BOOL Append(unsigned bytes, const void *data, void *context, TArray<u8> *dst) {
    EXPECT_EQ(dst->Count(), 0u);
    const u8 *in = (const u8 *)data;
    if (!bytes || in[bytes - 1] != kLetter - 1)
        return FALSE;
    dst->AddN(in, bytes);
    dst->Add((u8)kLetter);
    ++*(unsigned *)context;
    return TRUE;
}

BOOL Fail(unsigned, const void *, void *context, TArray<u8> *dst) {
    dst->Add('!');  // partial output of a failed step never reaches the caller
    ++*(unsigned *)context;
    return FALSE;
}

std::string Text(const TArray<u8> &array) {
    return std::string((const char *)array.Ptr(), array.Count());
}

}  // namespace

TEST(VersionUpgradeTest, ChainsStopAtTheFirstMissingOrFailedStep) {
    const VersionUpgradeStep full[] = {Append<'b'>, Append<'c'>, Append<'d'>, Append<'e'>};
    const VersionUpgradeStep failSecond[] = {Append<'b'>, Fail, Append<'d'>};
    const VersionUpgradeStep gap[] = {Append<'b'>, Append<'c'>, nullptr, Append<'e'>};
    struct Case {
        const VersionUpgradeStep *steps;
        unsigned from, to;
        const char *input;
        unsigned reached;
        const char *out;
        unsigned calls;
    } const cases[] = {
        {full, 2, 2, "c", 2, "c", 0},          // nothing to do: a copy
        {full, 0, 4, "a", 4, "abcde", 4},      // an even number of steps ends in out
        {full, 0, 3, "a", 3, "abcd", 3},       // an odd number ends in the scratch array
        {full, 1, 3, "ab", 3, "abcd", 2},
        {failSecond, 0, 3, "a", 1, "ab", 2},   // the first step's output
        {failSecond, 1, 3, "a", 1, "a", 1},    // the input
        {gap, 0, 4, "a", 2, "abc", 2},         // NULL mid-chain
        {full, 0, 4, "x", 0, "x", 0},          // a malformed record fails the first step
        {full, 4, 2, "e", 4, "e", 0},          // newer than the program: the caller refuses
    };
    for (const Case &c : cases) {
        TArray<u8> out;
        out.AddN((const u8 *)"stale", 5);
        unsigned calls = 0;
        unsigned reached = VersionUpgrade((unsigned)strlen(c.input), c.input, c.from, c.to, c.steps,
                                          &calls, &out);
        EXPECT_EQ(reached, c.reached) << (int)(&c - cases);
        EXPECT_EQ(Text(out), c.out) << (int)(&c - cases);
        EXPECT_EQ(calls, c.calls) << (int)(&c - cases);
    }
}
