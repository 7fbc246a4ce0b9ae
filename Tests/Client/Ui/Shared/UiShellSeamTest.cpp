// Where the player is, as the district picker and the load screen read it before a map is entered.
#include <gtest/gtest.h>

#include "Client/Ui/Shared/UiShared.h"

namespace {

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
