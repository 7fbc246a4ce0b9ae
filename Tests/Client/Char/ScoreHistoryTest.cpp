// The score history: replacing, adding slices, enumerating series and reading columns.
#include <gtest/gtest.h>

#include <vector>

#include "Client/Char/ScoreHistory.h"
#include "Tests/TestSupport.h"

namespace ScoreHistoryTestNs {

// Exercises a score table held as series of time slices with three columns each, where a bit mask
// names the series a call carries. Column reads one column back; the 99 placed in the array first
// shows that the getter appends to what is there. The first test follows one history through set,
// enumeration and two additions, so its steps depend on their order, and the second feeds it input
// that must leave it as it was.
std::vector<u32> Column(const ScoreHistory &h, u32 series, u32 column) {
    TArray<u32> out;
    out.Add(99);
    ScoreHistoryGetColumn(&h, series, column, &out);
    return std::vector<u32>(out.begin() + 1, out.end());
}

TEST(ScoreHistoryTest, SetAddAndEnumerate) {
    ScoreHistory h;
    std::vector<u32> values(24);
    for (u32 i = 0; i < 24; ++i)
        values[i] = i;
    // 4 slices of 3 columns for the 2 series in the mask make 24 values. Series 0 takes 0 to 11
    // and series 2 takes 12 to 23, so column 2 of series 2 starts at 14.
    ASSERT_TRUE(ScoreHistorySet(&h, 4, 0b101, 24, values.data()));
    ASSERT_EQ(h.m_series.size(), 3u);
    EXPECT_TRUE(h.m_series[1].empty());
    EXPECT_EQ(Column(h, 0, 1), (std::vector<u32>{1, 4, 7, 10}));
    EXPECT_EQ(Column(h, 2, 2), (std::vector<u32>{14, 17, 20, 23}));
    // The cursor ends one past the series returned. At the end the result is 0, which is also a
    // valid series, so an unmoved cursor is what marks the end.
    u32 it = 0;
    EXPECT_EQ(ScoreHistoryEnum(&h, &it), 0u);
    EXPECT_EQ(it, 1u);
    EXPECT_EQ(ScoreHistoryEnum(&h, &it), 2u);
    EXPECT_EQ(it, 3u);
    EXPECT_EQ(ScoreHistoryEnum(&h, &it), 0u);
    EXPECT_EQ(it, 3u);

    const u32 slice[] = {50, 51, 52};
    ASSERT_TRUE(ScoreHistoryAdd(&h, 4, 0b100, 3, slice));
    EXPECT_EQ(h.m_timeSliceCount, 5u);
    EXPECT_EQ(Column(h, 2, 0), (std::vector<u32>{12, 15, 18, 21, 50}));
    EXPECT_EQ(Column(h, 0, 0).size(), 4u);
    // A new series gets zeros before its slice.
    ASSERT_TRUE(ScoreHistoryAdd(&h, 5, 0b1000, 3, slice));
    // Five zeros stand for slices 0 to 4, which keeps slice 5 at the same index in every series
    // that has it.
    EXPECT_EQ(Column(h, 3, 1), (std::vector<u32>{0, 0, 0, 0, 0, 51}));
    EXPECT_TRUE(Column(h, 9, 0).empty());
    EXPECT_TRUE(Column(h, 2, 3).empty());
}

// Counts that do not match their mask, and slices out of order or past the limit, change nothing
// (the reference would assert).
TEST(ScoreHistoryTest, MismatchedInputIsRefused) {
    ScoreHistory h;
    std::vector<u32> values(6, 1);
    CTestLog log;
    // 2 slices of 2 series need 12 values, not 6.
    EXPECT_FALSE(ScoreHistorySet(&h, 2, 0b11, 6, values.data()));
    EXPECT_FALSE(ScoreHistorySet(&h, 0xFFFFFFFFu, 0xFFFFFFFFu, 6, values.data()));
    EXPECT_FALSE(ScoreHistorySet(&h, SCORE_HISTORY_SLICE_LIMIT + 1, 0, 0, nullptr));
    EXPECT_TRUE(ScoreHistorySet(&h, SCORE_HISTORY_SLICE_LIMIT, 0, 0, nullptr));
    EXPECT_FALSE(ScoreHistoryAdd(&h, SCORE_HISTORY_SLICE_LIMIT, 1, 3, values.data()));
    ASSERT_TRUE(ScoreHistorySet(&h, 1, 0b11, 6, values.data()));
    // With one slice held, the next must be number 1: 0 would repeat a slice and 2 would leave a
    // gap.
    EXPECT_FALSE(ScoreHistoryAdd(&h, 0, 1, 3, values.data()));
    EXPECT_FALSE(ScoreHistoryAdd(&h, 2, 1, 3, values.data()));
    EXPECT_FALSE(ScoreHistoryAdd(&h, 1, 0b11, 3, values.data()));
    EXPECT_EQ(h.m_timeSliceCount, 1u);
    EXPECT_EQ(h.m_series[0].size(), 1u);
    // One log line for each of the seven refused calls.
    EXPECT_EQ(log.Take().size(), 7u);
}

}  // namespace ScoreHistoryTestNs
