// The account client through its registered dispatch: features, timed effects, PvP and skill
// unlocks, account bits, texts, drops and the reset.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Client/Account/AcctCli.h"
#include "Client/Account/AcctCliInt.h"
#include "Client/Char/CharRecvUiMsg.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Const/Const.h"
#include "Client/Net/Cli/VcGame.h"
#include "Client/World/World.h"
#include "Net/Msg/MsgChannel.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

namespace AcctCliTestNs {

// A posted message as its id and payload words ("text" ones as their text).
struct Posted {
    u32 id;
    std::vector<u32> words;
    bool operator==(const Posted &o) const { return id == o.id && words == o.words; }
};
std::vector<Posted> g_posted;

unsigned PayloadWords(u32 id) {
    switch (id) {
        case UI_MSG_ACCOUNT_FEATURE_UPDATE:
        case UI_MSG_ACCOUNT_ITEM_NOTICE:
            return 3;
        case UI_MSG_ACCOUNT_RECORD_ADDED:
        case UI_MSG_ACCOUNT_EFFECT_STATUS:
            return 4;
        case UI_MSG_ACCOUNT_LIST_REPLACED:
        case UI_MSG_SKILL_UNLOCKS_REPLACED:
        case UI_MSG_UNLOCK_LIST_CHANGED:
            return 0;
        default:
            return 1;
    }
}

void Tap(unsigned id, const void *payload, void *) {
    Posted p{id, {}};
    if (id == UI_MSG_PVP_UNLOCK_ADDED) {
        const AccountUnlockNotice *n = (const AccountUnlockNotice *)payload;
        p.words = {n->unlockIndex, n->itemKind};
    } else if (id == UI_MSG_ACCOUNT_TEXT) {
        for (const char16_t *t = (const char16_t *)payload; *t; ++t)
            p.words.push_back(*t);
    } else {
        for (unsigned i = 0; i < PayloadWords(id); ++i)
            p.words.push_back(((const u32 *)payload)[i]);
    }
    g_posted.push_back(p);
}

// The texts the item client is asked for, with the words it was given.
std::vector<std::vector<u32>> g_textWords;
void UnlockText(u32 unlockIndex, u32, u32 count, const u32 *words, const char16_t **name, const char16_t **desc) {
    std::vector<u32> w = {unlockIndex};
    w.insert(w.end(), words, words + count);
    g_textWords.push_back(w);
    *name = u"name";
    *desc = u"desc";
}

constexpr u32 T0 = 100000;

class AcctCliTest : public PropContextTest {
protected:
    void SetUp() override {
        PropContextTest::SetUp();
        MsgChannelListDestroy();
        ProgramRegisterModules();
        VcGameRegister();
        m_channel = MsgChannelFind(MSG_CHANNEL_GAME, nullptr);
        ASSERT_NE(m_channel, nullptr);
        g_posted.clear();
        g_textWords.clear();
        WorldUiTapSet(Tap, nullptr);
        WorldProcs procs = {};
        procs.itemPvpUnlockGetText = UnlockText;
        WorldSetProcs(&procs);
        TimeEnableContextClocks();
        TimeSetContextClock(TimeSecondsToFileTime(T0), 0);
    }
    void TearDown() override {
        TimeResetModeForTest();
        WorldUiTapSet(nullptr, nullptr);
        WorldSetProcs(nullptr);
        MsgChannelListDestroy();
        PropContextTest::TearDown();
    }
    // A record of the message's format: its id, then the given words, zeros after them.
    void Send(std::vector<u32> record) {
        const MsgRecvEntry *entry = MsgChannelGetRecvMsg(m_channel, record[0]);
        ASSERT_NE(entry, nullptr) << record[0];
        unsigned bytes = MsgFormatValidate(entry->cmds, entry->count, MSG_FIELD_LIMIT_LARGE);
        record.resize(bytes / 4 + 1);
        EXPECT_EQ(entry->dispatch(record.data(), nullptr), 1);
    }
    // Unlock added (0x19) or staged (0x1A) with its words.
    void Unlock(u32 id, u32 index, std::vector<u32> words, u32 quiet = 1) {
        std::vector<u32> record = {id, index};
        if (id == 0x19)
            record.push_back(quiet);
        record.push_back((u32)words.size());
        record.insert(record.end(), words.begin(), words.end());
        Send(record);
    }
    std::vector<Posted> Take() { return std::exchange(g_posted, {}); }
    std::vector<u32> Words(u32 index) {
        unsigned n;
        const u32 *w = AccountCliUnlockGetWords(index, &n);
        return std::vector<u32>(w, w + n);
    }
    AccountCliContext *Ctx() { return AccountCliGetContext(); }
    MsgChannel *m_channel = nullptr;
};

TEST_F(AcctCliTest, TheTableHasItsFifteenMessagesAndTheSlotIsRegistered) {
    unsigned count;
    const MsgRecvEntry *table = AccountMsgGetRecvTable(&count);
    ASSERT_EQ(count, 15u);
    for (unsigned i = 0; i < count; ++i) {
        EXPECT_EQ(table[i].cmds[0], 0x0F + i);
        EXPECT_EQ(MsgChannelGetRecvMsg(m_channel, 0x0F + i)->cmds, table[i].cmds);
    }
    EXPECT_NE(PropGetSlot(PROP_SLOT_ACCOUNT), nullptr);
}

TEST_F(AcctCliTest, FeaturesStaySortedAndAnswerTheirCounts) {
    Send({0x0F, 40, 5, 2});
    Send({0x0F, 3, 1, 1});
    Send({0x0F, 90, 2, 7});
    Send({0x0F, 40, 6, 2});  // replaced
    std::vector<u32> keys;
    for (const AccountFeature &f : Ctx()->features)
        keys.push_back(f.key);
    EXPECT_EQ(keys, (std::vector<u32>{3, 40, 90}));
    struct {
        u32 key, count, remaining;
    } cases[] = {{40, 6, 4}, {3, 1, 0}, {90, 2, 0}, {41, 0, 0}};
    for (const auto &c : cases) {
        EXPECT_EQ(AccountCliFeatureGetCount(c.key), c.count) << c.key;
        EXPECT_EQ(AccountCliFeatureGetRemaining(c.key), c.remaining) << c.key;
    }
    EXPECT_EQ(Take().back(), (Posted{UI_MSG_ACCOUNT_FEATURE_UPDATE, {40, 6, 2}}));
    // A key past the feature table is dropped with a line.
    CTestLog log;
    Send({0x0F, ACCOUNT_FEATURES, 1, 0});
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(Ctx()->features.Count(), 3u);
    EXPECT_NE(log.Take().at(0).find("Game message 0xf dropped"), std::string::npos);
}

// Steps of timed effects: each sends one message at a time and expects the posts.
TEST_F(AcctCliTest, TimedEffectsWarnAndHandOver) {
    using P = Posted;
    struct Step {
        u32 advance;  // seconds before the message
        std::vector<u32> message;
        std::vector<Posted> posts;
        u32 current;
    } steps[] = {
        // Running: 3600 s, deadline in 7200 s: announced, nothing warned yet.
        {0, {0x14, 1, 3600, 7200}, {P{UI_MSG_ACCOUNT_EFFECT_STATUS, {1, 3600, 7200, T0 + 7200}}}, 1},
        // Waiting: min(untilDeadline, duration) = 900 marks 2700 and 1800 silently.
        {0, {0x14, 2, 900, 5000}, {}, 1},
        // A longer duration does not extend; 1000 s later 2600 s remain: 2700 warned.
        {1000, {0x15, 1, 99999}, {P{UI_MSG_ACCOUNT_ITEM_NOTICE, {1, 2600, 0}}}, 1},
        // Shortened to 100 s: 1800, 600 and 300 are crossed at once.
        {0,
         {0x15, 1, 100},
         {P{UI_MSG_ACCOUNT_ITEM_NOTICE, {1, 100, 0}}, P{UI_MSG_ACCOUNT_ITEM_NOTICE, {1, 100, 0}},
          P{UI_MSG_ACCOUNT_ITEM_NOTICE, {1, 100, 0}}},
         1},
        // A waiting one's end was set at its start and is already earlier: 900 s stay, above 600.
        {0, {0x15, 2, 2000}, {}, 1},
        {0, {0x15, 7, 10}, {}, 1},  // no record
        // The running one ends: the waiting one starts now with its duration.
        {50,
         {0x13, 1},
         {P{UI_MSG_ACCOUNT_EFFECT_ENDED, {1}}, P{UI_MSG_ACCOUNT_EFFECT_STATUS, {2, 900, 3950, T0 + 5000}}},
         2},
        {0, {0x13, 2}, {P{UI_MSG_ACCOUNT_EFFECT_ENDED, {2}}}, ACCOUNT_EFFECT_NONE},
    };
    for (const Step &s : steps) {
        TimeAdvanceContextClock(s.advance * 1000);
        Send(s.message);
        EXPECT_EQ(Take(), s.posts) << std::hex << s.message[0] << " " << s.message[1];
        EXPECT_EQ(AccountCliEffectGetCurrent(), s.current);
    }
}

TEST_F(AcctCliTest, RemovingAWaitingEffectRestartsTheRunningOne) {
    Send({0x14, 4, 600, 6000});
    Send({0x14, 5, 600, 6000});
    TimeAdvanceContextClock(100 * 1000);
    Take();
    Send({0x13, 5});
    EXPECT_EQ(Take(), (std::vector<Posted>{{UI_MSG_ACCOUNT_EFFECT_ENDED, {5}},
                                           {UI_MSG_ACCOUNT_EFFECT_STATUS, {4, 600, 5900, T0 + 6000}}}));
    EXPECT_EQ(Ctx()->effects[0].end, T0 + 100 + 600);
}

// End times near the top of the clock's range saturate instead of wrapping into the past.
TEST_F(AcctCliTest, EffectEndsDoNotWrap) {
    Send({0x14, 3, 0xFFFFFFF0, 0xFFFFFFF0});
    EXPECT_EQ(Ctx()->effects[0].end, 0xFFFFFFFFu);
    EXPECT_EQ(Take().at(0).words[1], 0xFFFFFFFFu - T0);
}

TEST_F(AcctCliTest, UnlocksKeepTheirWordsInThePool) {
    Unlock(0x19, 20, {1, 2, 3});
    Unlock(0x19, 10, {4});
    EXPECT_EQ(Words(20), (std::vector<u32>{1, 2, 3}));
    // The same count overwrites in place; another count points at new words.
    Unlock(0x19, 20, {7, 8, 9});
    EXPECT_EQ(Ctx()->pool.Count(), 4u);
    Unlock(0x19, 20, {5, 6});
    EXPECT_EQ(Words(20), (std::vector<u32>{5, 6}));
    EXPECT_EQ(Ctx()->pool.Count(), 6u);  // the first three words stay behind
    EXPECT_EQ(Ctx()->unlocks.Count(), 2u);
    EXPECT_EQ(Ctx()->unlocks[0].unlockIndex, 10u);
    // Once dead words outnumber live ones the pool is rebuilt.
    Unlock(0x19, 20, {1});
    Unlock(0x19, 20, {1, 2, 3, 4});
    EXPECT_EQ(Words(20), (std::vector<u32>{1, 2, 3, 4}));
    EXPECT_EQ(Words(10), (std::vector<u32>{4}));
    EXPECT_LE(Ctx()->pool.Count(), 2 * 5u);
    EXPECT_TRUE(Take().empty());  // all quiet

    // Announced with the account's words; removed once.
    Unlock(0x19, 30, {11, 12}, 0);
    EXPECT_EQ(Take(), (std::vector<Posted>{{UI_MSG_PVP_UNLOCK_ADDED, {30, ConstItemPvpGetUnlock(30)->values[0]}}}));
    EXPECT_EQ(g_textWords.back(), (std::vector<u32>{30, 11, 12}));
    Send({0x11, 30});
    Send({0x11, 30});  // no longer held: nothing
    EXPECT_EQ(Take(), (std::vector<Posted>{{UI_MSG_PVP_UNLOCK_REMOVED, {30}}}));
    // Not held: the constant record's words.
    const char16_t *text, *second;
    AccountCliUnlockGetText(30, 0, &text, &second);
    EXPECT_EQ(g_textWords.back().size(), 10u);
    EXPECT_EQ(g_textWords.back()[1], ConstItemPvpGetUnlock(30)->values[1]);
    AccountCliUnlockGetText(ITEM_PVP_UNLOCK_COUNT, 0, &text, &second);
    EXPECT_EQ(text, nullptr);

    CTestLog log;
    Unlock(0x19, ITEM_PVP_UNLOCK_COUNT, {1});
    Send({0x11, ITEM_PVP_UNLOCK_COUNT});
    Unlock(0x1A, 1000, {1});
    EXPECT_EQ(log.Take().size(), 3u);
    TArray<u32> bits;
    AccountCliGetPvpUnlocks(&bits);
    EXPECT_EQ(bits.Count(), 1u);  // unlocks 10 and 20
}

// A held unlock whose record went missing is cleared with a line instead of the fatal check.
TEST_F(AcctCliTest, ABitWithoutItsRecordIsClearedAndLogged) {
    Ctx()->pvpUnlocks.Set(12);
    CTestLog log;
    Send({0x11, 12});
    EXPECT_FALSE(Ctx()->pvpUnlocks.BitTest(12));
    EXPECT_EQ(Take(), (std::vector<Posted>{{UI_MSG_PVP_UNLOCK_REMOVED, {12}}}));
    EXPECT_EQ(log.Take().size(), 1u);
}

TEST_F(AcctCliTest, ARebuiltListIsSortedAndTheLastDuplicateWins) {
    Unlock(0x19, 5, {1});
    Unlock(0x1A, 40, {4, 4});
    Unlock(0x1A, 7, {7});
    Unlock(0x1A, 40, {9});
    EXPECT_EQ(Words(5), (std::vector<u32>{1}));  // committed list unchanged until the commit
    EXPECT_FALSE(AccountCliUnlocksReceived());
    Take();
    Send({0x1B});
    EXPECT_EQ(Take(), (std::vector<Posted>{{UI_MSG_UNLOCK_LIST_CHANGED, {}}}));
    EXPECT_TRUE(AccountCliUnlocksReceived());
    EXPECT_EQ(Words(5), (std::vector<u32>{}));
    EXPECT_EQ(Words(7), (std::vector<u32>{7}));
    EXPECT_EQ(Words(40), (std::vector<u32>{9}));
    EXPECT_EQ(Ctx()->unlocks.Count(), 2u);
    EXPECT_EQ(Ctx()->stageUnlocks.Count(), 0u);
    // A removal finds the sorted records.
    Send({0x11, 7});
    EXPECT_EQ(Words(7), (std::vector<u32>{}));
    EXPECT_EQ(Words(40), (std::vector<u32>{9}));
}

TEST_F(AcctCliTest, BitsSkillUnlocksAndTexts) {
    Send({0x17, 40, 1, 2, 3, 0});
    Send({0x17, 41, 1, 2, 3, 1});  // quiet
    Send({0x10, 40});
    EXPECT_FALSE(AccountCliAccountBitTest(40));
    EXPECT_TRUE(AccountCliAccountBitTest(41));
    Send({0x18, 2, 0x5, 0x80000000});
    EXPECT_TRUE(AccountCliAccountBitTest(0));
    EXPECT_TRUE(AccountCliAccountBitTest(63));
    EXPECT_FALSE(AccountCliAccountBitTest(41));
    Send({0x1C, 3000, 0});
    Send({0x1C, 3001, 1});
    Send({0x12, 3000});
    TArray<u32> skills;
    AccountCliGetSkillUnlocks(&skills);
    ASSERT_EQ(skills.Count(), 3001 / 32 + 1);
    EXPECT_EQ(skills[3001 / 32], 1u << (3001 % 32));
    Send({0x1D, 1, 0xF});
    AccountCliGetSkillUnlocks(&skills);
    EXPECT_EQ(skills.Count(), 1u);
    std::vector<u32> text = {0x16};
    const char16_t hello[] = u"Hi!";  // two units a word
    text.push_back(hello[0] | (u32)hello[1] << 16);
    text.push_back(hello[2]);
    Send(text);
    EXPECT_EQ(Take(), (std::vector<Posted>{{UI_MSG_ACCOUNT_RECORD_ADDED, {40, 1, 2, 3}},
                                           {UI_MSG_ACCOUNT_BIT_CLEARED, {40}},
                                           {UI_MSG_ACCOUNT_LIST_REPLACED, {}},
                                           {UI_MSG_SKILL_UNLOCK_SET, {3000}},
                                           {UI_MSG_SKILL_UNLOCK_CLEARED, {3000}},
                                           {UI_MSG_SKILL_UNLOCKS_REPLACED, {}},
                                           {UI_MSG_ACCOUNT_TEXT, {u'H', u'i', u'!'}}}));
}

// A dropped connection empties features, staging and effects; bits, unlocks and skills stay.
TEST_F(AcctCliTest, TheResetKeepsWhatOutlivesAConnection) {
    Send({0x0F, 4, 1, 0});
    Send({0x14, 1, 60, 60});
    Unlock(0x19, 3, {1});
    Unlock(0x1A, 4, {2});
    Send({0x17, 9, 0, 0, 0, 1});
    Send({0x1C, 12, 1});
    WorldRunResets();
    EXPECT_EQ(AccountCliFeatureGetCount(4), 0u);
    EXPECT_EQ(AccountCliEffectGetCurrent(), ACCOUNT_EFFECT_NONE);
    EXPECT_EQ(Ctx()->stageUnlocks.Count(), 0u);
    EXPECT_EQ(Ctx()->stagePool.Count(), 0u);
    EXPECT_EQ(Words(3), (std::vector<u32>{1}));
    EXPECT_TRUE(AccountCliAccountBitTest(9));
    EXPECT_TRUE(Ctx()->skillUnlocks.BitTest(12));
    // The staged unlock is gone: a commit now empties the list.
    Send({0x1B});
    EXPECT_EQ(Ctx()->unlocks.Count(), 0u);
}

}  // namespace AcctCliTestNs
