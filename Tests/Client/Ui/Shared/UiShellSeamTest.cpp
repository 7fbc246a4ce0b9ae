// The shell stand-ins the district picker and the load screen use until the shell's modules land.
#include <gtest/gtest.h>

#include "Client/Ui/Shared/UiShared.h"

namespace {

TEST(UiShellSeamTables, DistrictCountsAnswerFromTheirTable) {
    UiDistrictCountsReset();
    EXPECT_EQ(UiDistrictCountsQueryState(10, 0), UI_DISTRICT_COUNTS_NONE);

    // A request stands as an unanswered (fresh) record with no districts until counts arrive.
    UiDistrictCountsRequest(10, 0);
    EXPECT_EQ(UiDistrictCountsRequests(), 1u);
    EXPECT_EQ(UiDistrictCountsQueryState(10, 0), UI_DISTRICT_COUNTS_FRESH);
    EXPECT_EQ(UiDistrictCountsGet(10, 0, 0), 0u);
    EXPECT_EQ(UiDistrictCountsQueryState(10, -2), UI_DISTRICT_COUNTS_NONE);

    u32 counts[UI_DISTRICT_COUNT_LANGUAGES] = {};
    counts[0] = 3;
    counts[10] = 5000;
    UiDistrictCountsSet(10, 0, UI_DISTRICT_COUNTS_STALE, counts);
    EXPECT_EQ(UiDistrictCountsQueryState(10, 0), UI_DISTRICT_COUNTS_STALE);
    EXPECT_EQ(UiDistrictCountsGet(10, 0, 0), 3u);
    EXPECT_EQ(UiDistrictCountsGet(10, 0, 10), 5000u);

    UiDistrictCountsReset();
    EXPECT_EQ(UiDistrictCountsQueryState(10, 0), UI_DISTRICT_COUNTS_NONE);
    EXPECT_EQ(UiDistrictCountsRequests(), 0u);
}

TEST(UiShellSeamTables, ThePurgeDropsOnlyStaleCounts) {
    UiDistrictCountsReset();
    UiDistrictCountsSet(10, 0, UI_DISTRICT_COUNTS_STALE, nullptr);
    UiDistrictCountsSet(11, 0, UI_DISTRICT_COUNTS_FRESH, nullptr);
    UiDistrictCountsSet(10, -2, UI_DISTRICT_COUNTS_STALE, nullptr);
    UiDistrictCountsPurge();
    EXPECT_EQ(UiDistrictCountsQueryState(10, 0), UI_DISTRICT_COUNTS_NONE);
    EXPECT_EQ(UiDistrictCountsQueryState(10, -2), UI_DISTRICT_COUNTS_NONE);
    EXPECT_EQ(UiDistrictCountsQueryState(11, 0), UI_DISTRICT_COUNTS_FRESH);
    UiDistrictCountsReset();
}

TEST(UiShellSeamTables, DistrictCountsWithoutRecordIsFatal) {
    UiDistrictCountsReset();
    EXPECT_EXIT(UiDistrictCountsGet(1, 0, 0), testing::ExitedWithCode(1), "queryRecord");
}

TEST(UiShellSeamTables, WhereThePlayerIsDefaultsToNowhere) {
    EXPECT_EQ(MissionCliGetMission(), 877u);
    EXPECT_EQ(MissionCliGetLanguage(), 18);
    EXPECT_EQ(MissionCliGetDistrictNumber(), 0u);

    MissionCliTransferKey key = {{1, 2, 3, 4, 5, 6}};
    MissionCliGetTransferKey(&key);
    for (u32 word : key.words)
        EXPECT_EQ(word, 0u);
    const MissionCliTransferKey set = {{0x5C110002u, 0x0100007Fu, 0, 0, 0, 9}};
    MissionCliSetTransferKey(&set);
    MissionCliGetTransferKey(&key);
    EXPECT_EQ(key.words[0], 0x5C110002u);
    EXPECT_EQ(key.words[5], 9u);
    MissionCliSetTransferKey(nullptr);
    MissionCliGetTransferKey(&key);
    EXPECT_EQ(key.words[0], 0u);
}

}  // namespace
