// The storefront stand-in: its account-id formatter.
#include <gtest/gtest.h>

#include "Platform/Steam/SteamApi.h"

namespace {

// The type takes bits 52 to 55 and the universe bits 56 to 63, so a type above 15 would spill into
// the universe; bits 32 to 51 stay zero.
u64 Id(u32 type, u32 universe, u32 low) {
    return (u64)((universe << 24) | (type << 20)) << 32 | low;
}

TEST(SteamApi, IdFormatTable) {
    struct Case {
        u64 id;
        const char *text;
    } cases[] = {
        {Id(1, 1, 12345), "[U:1:12345]"},
        {Id(3, 1, 7), "[G:1:7]"},
        {Id(4, 2, 0), "[A:2:0]"},
        {Id(7, 1, 1), "[g:1:1]"},
        {Id(10, 255, 0xFFFFFFFF), "[a:255:4294967295]"},
        {Id(2, 1, 5), "[?:1:5]"},
        {Id(15, 0, 5) | 0xFFFFull << 32, "[?:0:5]"},
    };
    for (const Case &c : cases) {
        char text[32];
        EXPECT_STREQ(SteamIdFormat(c.id, text, sizeof(text)), c.text);
    }
    // Six bytes leave room for five characters and the terminator, so the text is cut there.
    char small[6];
    EXPECT_STREQ(SteamIdFormat(Id(1, 1, 12345), small, sizeof(small)), "[U:1:");
    EXPECT_FALSE(SteamApiInit());
}

}  // namespace
