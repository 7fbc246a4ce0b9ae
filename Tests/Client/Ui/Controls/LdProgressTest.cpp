// The load screen's progress texts and their throttle.
#include <gtest/gtest.h>

#include <string>

#include "Client/Ui/Controls/LdProgress.h"
#include "Engine/Text/TextCoded.h"
#include "Tests/Engine/Controls/CtlTestHost.h"

namespace {

class LdProgressTest : public CtlTestHost {};

TEST_F(LdProgressTest, StatusByTrackerAnswer) {
    struct Case {
        unsigned state;
        int bytes, rate;
        std::u16string expected;
    };
    // Bytes are cut down to whole units of 1024, and from 1000 units text 682 replaces 681:
    // 1536000 / 1024 = 1500, given as 1 and 5. The rate is rounded to nearest instead: 10000 /
    // 1024 = 9.8 gives 10, 511 gives 0 and 512 gives 1.
    const Case cases[] = {
        {2, 1536000, 10000, TextEncode(682, TEXT_PARAM_NUM_1, 1u, TEXT_PARAM_NUM_2, 5u, TEXT_PARAM_NUM_3, 10u, 0)},
        {2, 999 * 1024, 0, TextEncode(681, TEXT_PARAM_NUM_1, 999u, TEXT_PARAM_NUM_2, 0u, 0)},
        {2, 1000 * 1024, 511, TextEncode(682, TEXT_PARAM_NUM_1, 1u, TEXT_PARAM_NUM_2, 0u, TEXT_PARAM_NUM_3, 0u, 0)},
        {2, 1000 * 1024 - 1, 512, TextEncode(681, TEXT_PARAM_NUM_1, 999u, TEXT_PARAM_NUM_2, 1u, 0)},
        {0, 0, 0, TextEncodeId(680)},
        {3, 0, 0, TextEncodeId(683)},
        {4, 0, 0, TextEncodeId(684)},
        {5, 0, 0, TextEncodeId(685)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(std::u16string(LdProgressFormat(c.state, c.bytes, c.rate, 3).status), c.expected) << c.state << " " << c.bytes;

    EXPECT_EQ(std::u16string(LdProgressFormat(0, 0, 0, 3).filesLeft),
              std::u16string(TextEncode(686, TEXT_PARAM_NUM_1, 3u, 0)));
    // A negative count selects text 1, which takes no number.
    EXPECT_EQ(std::u16string(LdProgressFormat(0, 0, 0, -1).filesLeft), std::u16string(TextEncodeId(1)));
}

TEST_F(LdProgressTest, UnknownStateIsFatal) {
    // 1 is the gap between the accepted states 0 and 2; 6 is one past the last. EXPECT_EXIT runs
    // each call in a child process, so the exit does not end the test run.
    EXPECT_EXIT(LdProgressFormat(1, 0, 0, 0), testing::ExitedWithCode(1), "progress");
    EXPECT_EXIT(LdProgressFormat(6, 0, 0, 0), testing::ExitedWithCode(1), "progress");
}

TEST_F(LdProgressTest, GateNeedsANewTokenAnd100Ms) {
    LdProgressGate gate = {0, 0xFFFFFF00u};
    EXPECT_FALSE(LdProgressGatePass(&gate, 0xFFFFFF00u + 100, 0));   // token unchanged
    EXPECT_TRUE(LdProgressGatePass(&gate, 0xFFFFFF00u + 100, 1));
    // 99 ms after the last pass. A refusal must leave the gate as it was: had it stored token 2,
    // the next call would see no change.
    EXPECT_FALSE(LdProgressGatePass(&gate, 0xFFFFFF00u + 199, 2));   // within 100 ms
    // Counted modulo 2^32 from the pass at 0xFFFFFF64, the elapsed time is 0xA0 = 160 ms.
    EXPECT_TRUE(LdProgressGatePass(&gate, 0x00000004u, 2));          // across the wrap: 104 ms
    EXPECT_EQ(gate.lastToken, 2u);
    EXPECT_EQ(gate.lastUpdateMs, 4u);
}

}  // namespace
