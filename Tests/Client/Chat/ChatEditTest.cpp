// The chat edit line: the sent-line history and its cursor, reply names, the saved fragments and
// the completion name set with its broadcast.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Base/Rtl/Str.h"
#include "Client/Char/CharCliInt.h"
#include "Client/Chat/ChatEdit.h"
#include "Client/Guild/GuildCliInt.h"
#include "Client/Party/PartyCli.h"
#include "Client/Party/PartyCliInt.h"
#include "Client/World/World.h"
#include "Client/World/WorldUiMsg.h"
#include "Engine/Text/TextCoded.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

namespace ChatEditTestNs {

// Each broadcast set, as the names it carries in order.
std::vector<std::vector<std::u16string>> g_broadcasts;

// The names of a packed set: each coded text holds its name as a literal parameter, which these
// tests find by encoding the candidates the same way.
std::vector<std::u16string> Names(const TArray<char16_t> &set, const std::vector<std::u16string> &candidates) {
    std::vector<std::u16string> out;
    for (unsigned at = 0; at < set.Count();) {
        std::u16string coded(set.Ptr() + at);
        std::u16string match = u"?";
        for (const std::u16string &c : candidates)
            if (coded == TextEncode(8, TEXT_PARAM_LITERAL_1, c.c_str(), 0))
                match = c;
        out.push_back(match);
        at += (unsigned)coded.size() + 1;
    }
    return out;
}

const std::vector<std::u16string> kCandidates = {u"Ann", u"Bob", u"Cy", u"Dee", u"Eve", u"Fay", u"Gus",
                                                 u"Hal", u"Ivy", u"Me", u"Pal", u"Ally", u"Party Jo"};

std::vector<std::u16string> NameSet() {
    TArray<char16_t> set;
    ChatEditGetNameSet(&set);
    return Names(set, kCandidates);
}

void Tap(unsigned id, const void *payload, void *) {
    if (id == UI_MSG_CHAT_EDIT_CHANGED)
        g_broadcasts.push_back(Names(((const ChatNameSet *)payload)->packed, kCandidates));
}

class ChatEditTest : public PropContextTest {
protected:
    void SetUp() override {
        PropContextTest::SetUp();
        // Names on while clearing, so that no set is left from a test before.
        ChatEditEnableNames();
        ChatEditClear();
        ChatEditDisableNames();
        g_broadcasts.clear();
        WorldUiTapSet(Tap, nullptr);
    }
    void TearDown() override {
        ChatEditDisableNames();
        ChatEditClear();
        WorldUiTapSet(nullptr, nullptr);
        WorldSetProcs(nullptr);
        PropContextTest::TearDown();
    }
    static std::string Str(const char16_t *text) {
        if (!text)
            return "null";
        std::string out;
        while (*text)
            out += (char)*text++;
        return out;
    }
};

// History as the chat window steps through it, one step a word: "+T" sends T, "<E" steps older and
// must give E, ">E" newer ("-" for none), "!" resets the cursor.
TEST_F(ChatEditTest, HistorySteps) {
    const char *const script[] = {
        "<- >-",                           // no history
        "+x +y +z ! <z <y <x <x >y >z >-",
        "! <z <y +y ! <y <x <x",           // y recalled and sent unchanged: not stored again
        "! >z >-",
        "! +w +w ! <w <w <z",              // the same text twice with the cursor unlinked: twice
    };
    for (const char *line : script) {
        SCOPED_TRACE(line);
        std::istringstream words(line);
        for (std::string w; words >> w;) {
            std::string arg = w.substr(1), expect = arg == "-" ? "null" : arg;
            if (w[0] == '+')
                ChatEditAddHistory(TestU16(arg).c_str());
            else if (w[0] == '<')
                EXPECT_EQ(Str(ChatEditHistoryOlder()), expect) << w;
            else if (w[0] == '>')
                EXPECT_EQ(Str(ChatEditHistoryNewer()), expect) << w;
            else
                ChatEditHistoryReset();
        }
    }
}

TEST_F(ChatEditTest, HistoryKeepsTheLatestFifty) {
    for (int i = 0; i <= 50; ++i)
        ChatEditAddHistory(TestU16("line " + std::to_string(i)).c_str());
    ChatEditHistoryReset();
    std::string last;
    for (int i = 0; i < 60; ++i)
        last = Str(ChatEditHistoryOlder());
    EXPECT_EQ(last, "line 1");
    ChatEditClear();
    EXPECT_EQ(ChatEditHistoryOlder(), nullptr);
}

TEST_F(ChatEditTest, ReplyNamesKeepTheLatestEightMostRecentFirst) {
    ChatEditAddReplyName(u"Ann");  // names disabled: not collected
    EXPECT_EQ(ChatEditGetLastReplyName(), nullptr);
    ChatEditEnableNames();
    for (const char16_t *name : {u"Ann", u"Bob", u"Cy", u"Dee", u"Eve", u"Fay", u"Gus", u"Hal", u"Ivy"})
        ChatEditAddReplyName(name);
    EXPECT_EQ(NameSet(), (std::vector<std::u16string>{u"Ivy", u"Hal", u"Gus", u"Fay", u"Eve", u"Dee", u"Cy", u"Bob"}));
    // A held partner moves to the front without a new entry.
    ChatEditAddReplyName(u"Dee");
    EXPECT_EQ(Str(ChatEditGetLastReplyName()), "Dee");
    ChatEditRefreshNames();
    EXPECT_EQ(NameSet(), (std::vector<std::u16string>{u"Dee", u"Ivy", u"Hal", u"Gus", u"Fay", u"Eve", u"Cy", u"Bob"}));
}

// Reply names, the own party's players, online friends and guild members, never the player's own
// name; a broadcast only when the set changes.
TEST_F(ChatEditTest, NameSetSourcesAndBroadcast) {
    GuildCliContext *guild = GuildCliGetContext();
    StrCopy(guild->playerName, u"Me", std::size(guild->playerName));
    WorldProcs procs = *WorldGetProcs();
    static const char16_t *const s_friends[] = {u"Pal", u"Me"};
    procs.friendEnumOnline = [](u32 *cursor) -> const char16_t * {
        return *cursor < 2 ? s_friends[(*cursor)++] : nullptr;
    };
    WorldSetProcs(&procs);
    // Own party 1: players 5 (named, flag set), 6 (no name yet), 7 (flag clear).
    static char16_t s_jo[] = u"Party Jo (Guild)";
    CharCliPlayerGet(CharCliGetContext(), 5)->plainName = s_jo;
    ASSERT_EQ(PartyCliOnBuildStart(1), nullptr);
    PartyCliOnPlayerAdd(1, 5, PARTY_PLAYER_FLAG_0);
    PartyCliOnPlayerAdd(1, 6, PARTY_PLAYER_FLAG_0);
    PartyCliOnPlayerAdd(1, 7, 0);
    ASSERT_EQ(PartyCliOnBuildEnd(1), nullptr);
    PartyCliOnOwnParty(1, 5);

    ChatEditEnableNames();
    ChatEditEnableNames();
    ChatEditAddReplyName(u"Me");
    ChatEditAddReplyName(u"Ann");
    ChatEditRefreshNames();
    const std::vector<std::u16string> expect = {u"Ann", u"Party Jo", u"Pal"};
    EXPECT_EQ(NameSet(), expect);
    // First the set without Ann, then with her; refreshing the same set broadcasts nothing.
    EXPECT_EQ(g_broadcasts, (std::vector<std::vector<std::u16string>>{{u"Party Jo", u"Pal"}, expect}));
    CharCliPlayerGet(CharCliGetContext(), 5)->plainName = nullptr;
}

TEST_F(ChatEditTest, NoNamesNoBroadcast) {
    ChatEditEnableNames();
    ChatEditRefreshNames();
    EXPECT_TRUE(NameSet().empty());
    EXPECT_TRUE(g_broadcasts.empty());
}

TEST_F(ChatEditTest, FragmentsAreCopiesWithTheirFlag) {
    TArray<char16_t> text;
    u32 hadFocus = 9;
    ChatEditGetFragmentMessage(&text, &hadFocus);  // nothing saved yet: empty
    EXPECT_EQ(Str(text.Ptr()), "");
    EXPECT_EQ(hadFocus, 0u);
    char16_t typed[] = u"half a line";
    ChatEditSetFragmentMessage(typed, 1);
    ChatEditSetFragmentWhisperName(u"Ann", 0);
    typed[0] = u'H';
    ChatEditGetFragmentMessage(&text, &hadFocus);
    EXPECT_EQ(Str(text.Ptr()), "half a line");
    EXPECT_EQ(hadFocus, 1u);
    ChatEditGetFragmentWhisperName(&text, &hadFocus);
    EXPECT_EQ(Str(text.Ptr()), "Ann");
    EXPECT_EQ(hadFocus, 0u);
}

}  // namespace ChatEditTestNs
