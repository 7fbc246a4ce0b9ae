// The world-state clients' UI message ids: the ids given a value by no caller form one unbroken
// list from WORLD_UI_MSG_FIRST, and every fixed id lies below it (the uniqueness of all ids across
// the *UiMsg.h headers is checked with the character client's).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

#include "Client/World/WorldUiMsg.h"
#include "Client/World/WorldUiPayload.h"

namespace WorldUiMsgTestNs {

TEST(WorldUiMsgTest, UnfixedIdsFormOneListAfterTheFixedOnes) {
    std::ifstream f(VY_SOURCE_DIR "/Client/World/WorldUiMsg.h");
    ASSERT_TRUE(f.good());
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::regex entry(R"((UI_MSG_\w+)\s*=\s*(0x[0-9A-Fa-f]+))");
    std::set<u32> listed;
    unsigned fixed = 0;
    for (std::sregex_iterator it(text.begin(), text.end(), entry), end; it != end; ++it) {
        u32 id = (u32)std::stoul((*it)[2], nullptr, 16);
        if (id >= WORLD_UI_MSG_FIRST)
            listed.insert(id);
        else
            ++fixed;
    }
    EXPECT_GT(fixed, 100u);
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(*listed.begin(), (u32)WORLD_UI_MSG_FIRST);
    EXPECT_EQ(*listed.rbegin() + 1, (u32)WORLD_UI_MSG_END) << "an appended id must move WORLD_UI_MSG_END";
    EXPECT_EQ(listed.size(), (size_t)(WORLD_UI_MSG_END - WORLD_UI_MSG_FIRST)) << "the list has a gap";
}

}  // namespace WorldUiMsgTestNs
