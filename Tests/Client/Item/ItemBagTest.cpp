// The item messages on inventories, bags and equipment sets, driven through the entries the game
// channel holds: the runs of the independent model in Tools/ItemBagModel.py replayed message by
// message, the rules' edge cases, and the records the server should never send.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Base/Os/Exe.h"
#include "Client/Item/ItemBag.h"
#include "Client/Item/ItemCliInt.h"
#include "Client/Item/ItemMsg.h"
#include "Client/Net/Cli/VcGame.h"
#include "Client/World/World.h"
#include "Client/World/WorldMsg.h"
#include "Client/World/WorldUiMsg.h"
#include "Net/Msg/MsgFormat.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

namespace ItemBagTestNs {

// Words of each UI message the item client posts.
const std::map<u32, unsigned> s_words = {
    {UI_MSG_ITEM_BAG_CHANGED, 3},    {UI_MSG_ITEM_BAG_UPDATE, 2},      {UI_MSG_ITEM_SLOTS_SWAPPED, 3},
    {UI_MSG_ITEM_BAG_DETACHED, 2},   {UI_MSG_ITEM_BAG_SIZE, 3},        {UI_MSG_ITEM_EQUIP_SET, 2},
    {UI_MSG_ITEM_EQUIP_SET_ITEMS, 2}, {UI_MSG_ITEM_GOLD, 2},           {UI_MSG_ITEM_GOLD_STORAGE, 2},
    {UI_MSG_ITEM_ADDED, 4},          {UI_MSG_ITEM_EQUIP_SHOW, 4},      {UI_MSG_ITEM_EQUIP_SET_SLOT, 3},
    {UI_MSG_ITEM_SLOT_CLEARED, 4},   {UI_MSG_ITEM_UNEQUIPPED, 3},      {UI_MSG_ITEM_EQUIP_SPEC, 1},
    {UI_MSG_ITEM_ICON_CHANGED, 1},   {UI_MSG_ITEM_NAME_CHANGED, 1},    {UI_MSG_ITEM_CREATE_DONE, 1},
    {UI_MSG_ITEM_CREATE_ITEM, 1},    {UI_MSG_ITEM_WEAPON_STATE, 2},    {UI_MSG_ITEM_SALVAGE, 5},
};

// "0xID w0 w1 ..." as the model writes it.
std::vector<std::string> g_posts;
u32 g_ms = 1000;

void Tap(unsigned id, const void *payload, void *) {
    auto it = s_words.find(id);
    if (it == s_words.end())
        return;
    std::ostringstream line;
    line << "0x" << std::hex << id << std::dec;
    for (unsigned i = 0; i < it->second; ++i) {
        u32 w;
        std::memcpy(&w, (const u8 *)payload + 4 * i, 4);
        line << ' ' << w;
    }
    g_posts.push_back(line.str());
}

// A server record of the registered receive format; fields given in order from 1, a repeated
// group's count followed by its fields repetition by repetition.
std::vector<u8> Record(u32 id, const std::vector<u32> &fields) {
    MsgChannel *channel = MsgChannelFind(MSG_CHANNEL_GAME, nullptr);
    const MsgRecvEntry *entry = channel ? MsgChannelGetRecvMsg(channel, id) : nullptr;
    EXPECT_NE(entry, nullptr) << std::hex << id;
    if (!entry)
        return {};
    std::vector<u8> bytes(MsgFormatValidate(entry->cmds, entry->count, MSG_FIELD_LIMIT_LARGE), 0);
    std::memcpy(bytes.data(), &id, 4);
    auto put = [&](unsigned field, unsigned rep, u32 value) {
        WorldMsgFieldPlace place;
        EXPECT_TRUE(WorldMsgFieldLocate(entry->cmds, entry->count, field, rep, &place)) << std::hex << id;
        std::memcpy(&bytes[place.offset], &value, 4);
    };
    size_t next = 0;
    for (unsigned field = 1; field < entry->count && next < fields.size(); ++field) {
        if ((entry->cmds[field] & 0xF) == MSG_FIELD_ARRAY) {
            // Elements of four bytes, as many as the count before them.
            WorldMsgFieldPlace place;
            EXPECT_TRUE(WorldMsgFieldLocate(entry->cmds, entry->count, field, 0, &place));
            const u32 count = fields[next - 1];
            for (unsigned i = 0; i < count && next < fields.size(); ++i)
                std::memcpy(&bytes[place.offset + 4 * i], &fields[next++], 4);
            continue;
        }
        const u32 value = fields[next++];
        put(field, 0, value);
        if ((entry->cmds[field] & 0xF) != MSG_FIELD_STRUCT_COUNT)
            continue;
        for (unsigned rep = 0; rep < value; ++rep)
            for (unsigned inner = field + 1; inner < entry->count && next < fields.size(); ++inner)
                put(inner, rep, fields[next++]);
        break;
    }
    return bytes;
}

int Dispatch(u32 id, const std::vector<u32> &fields) {
    MsgChannel *channel = MsgChannelFind(MSG_CHANNEL_GAME, nullptr);
    const MsgRecvEntry *entry = MsgChannelGetRecvMsg(channel, id);
    std::vector<u8> bytes = Record(id, fields);
    g_ms += 20000;  // past the drop line's quiet time
    return entry ? entry->dispatch(bytes.data(), nullptr) : 0;
}

class ItemBagTest : public PropContextTest {
protected:
    void SetUp() override {
        PropContextTest::SetUp();
        VcGameUnregister();
        VcGameRegister();
        g_posts.clear();
        WorldUiTapSet(Tap, nullptr);
        ExeTimeSetSourceForTest([] { return g_ms; });
    }
    void TearDown() override {
        ExeTimeSetSourceForTest(nullptr);
        WorldUiTapSet(nullptr, nullptr);
        VcGameUnregister();
        PropContextTest::TearDown();
    }
    // Sends the message and returns what it posted.
    static std::vector<std::string> Do(u32 id, std::vector<u32> fields) {
        g_posts.clear();
        EXPECT_EQ(Dispatch(id, fields), 1);
        EXPECT_TRUE(ItemBagCheckInvariants()) << std::hex << id;
        std::vector<std::string> out;
        out.swap(g_posts);
        return out;
    }
    // Dispatches and expects one drop line with the reason and no post.
    void Refused(u32 id, std::vector<u32> fields, const char *why) {
        m_log.Take();
        EXPECT_EQ(Do(id, fields), std::vector<std::string>{}) << std::hex << id;
        bool found = false;
        for (const std::string &line : m_log.Take())
            found = found || line.find(why) != std::string::npos;
        EXPECT_TRUE(found) << std::hex << id << ' ' << why;
    }
    // An item of the type and flags (0x15d).
    static void MakeItem(u32 item, u32 type, u32 flags = 0) { Do(0x15d, {item, 0x1000 + item, type, 0, 0, 0, 0, flags, 1}); }
    // The player 100 with a 9-slot equipment bag (id 1) and a 4-slot basic bag (id 3) in bag slot 0.
    static void MakePlayer() {
        Do(0x143, {100, 0});
        Do(0x13e, {100, ITEM_BAG_TYPE_EQUIP, 0, 1, 9, 0});
        Do(0x13e, {100, ITEM_BAG_TYPE_BASIC, 0, 3, 4, 0});
    }
    CTestLog m_log;
};

std::vector<u32> Numbers(std::istringstream &in) {
    std::vector<u32> out;
    std::string word;
    while (in >> word)
        out.push_back((u32)std::stoul(word, nullptr, 0));
    return out;
}

std::string Line(const std::vector<u32> &words) {
    std::ostringstream out;
    for (size_t i = 0; i < words.size(); ++i)
        out << (i ? " " : "") << words[i];
    return out.str();
}

// The state row of the model, read through the client's queries.
std::string Query(const std::string &kind, u32 key) {
    if (kind == "item")
        return Line({key, (u32)ItemCliValidate(key), ItemCliGetSlot(key), (u32)ItemCliIsInInventory(key),
                     ItemCliGetOwner(key), ItemBagGetSetMask(key)});
    if (kind == "bag")
        return Line({key, ItemCliBagGetId((int)key), ItemCliBagGetItemCount((int)key), ItemCliBagGetSlotCount((int)key)});
    u32 gold, storage;
    if (!ItemBagGetGold(key, &gold, &storage))
        return Line({key, 0});
    std::vector<u32> row = {key, 1, gold, storage, ItemBagGetCarried(key)};
    u32 mainItem, offItem, active = 0;
    std::vector<u32> sets;
    for (u32 set = 0; set < ITEM_PLAYER_EQUIP_SETS; ++set) {
        ItemBagGetSet(key, set, &mainItem, &offItem, &active);
        sets.push_back(mainItem);
        sets.push_back(offItem);
    }
    row.push_back(active);
    row.insert(row.end(), sets.begin(), sets.end());
    return Line(row);
}

TEST_F(ItemBagTest, TheModelsRunsGiveTheSameMessagesAndState) {
    m_log.Take();
    std::ifstream file(TestDataPath("Item/bag-runs.txt"));
    ASSERT_TRUE(file.good());
    std::string text;
    unsigned runs = 0, messages = 0;
    std::vector<std::string> expected, got;
    std::string current;
    auto settle = [&] {
        EXPECT_EQ(got, expected) << "run " << runs << " after " << current;
        expected.clear();
        got.clear();
    };
    while (std::getline(file, text)) {
        std::istringstream in(text);
        std::string tag;
        in >> tag;
        if (tag == "run") {
            ItemCliReset();
            ++runs;
        } else if (tag == ">") {
            settle();
            if (HasFailure())
                return;
            current = text;
            std::string id;
            in >> id;
            got = Do((u32)std::stoul(id, nullptr, 0), Numbers(in));
            ++messages;
        } else if (tag == "<") {
            expected.push_back(text.substr(2));
        } else if (tag == "=") {
            settle();
            std::string kind;
            u32 key;
            in >> kind >> key;
            std::string rest;
            std::getline(in, rest);
            EXPECT_EQ(Query(kind, key), std::to_string(key) + rest) << "run " << runs << ' ' << kind;
        }
    }
    EXPECT_GE(runs, 10u);
    EXPECT_GE(messages, 1000u);
    // The model sends only what it accepts; the client refuses none of it.
    for (const std::string &line : m_log.Take())
        EXPECT_EQ(line.find("dropped"), std::string::npos) << line;
}

// ---- the rules' edge cases ------------------------------------------------------------------------

using Posts = std::vector<std::string>;

TEST_F(ItemBagTest, TheOffHandHidesBehindACoveringMainHandAndACarriedItemHidesBoth) {
    MakePlayer();
    MakeItem(10, 2, 0x200000);  // main hand, covers the off hand
    MakeItem(11, 12);           // off hand
    MakeItem(12, 6);            // carried and shown in the main hand
    Do(0x13d, {100, 10, 1, 0});
    EXPECT_EQ(Do(0x13d, {100, 11, 1, 1}),
              (Posts{"0x100000ed 100 11 1 0", "0x100000ed 100 10 0 1", "0x100000ee 100 11 1", "0x100000e9 100 0"}));
    // Carrying re-posts both hands, the carried item shown in the main hand.
    EXPECT_EQ(Do(0x150, {100, 12}), (Posts{"0x100000ed 100 10 0 0", "0x100000ed 100 12 0 1", "0x100000ed 100 11 1 0"}));
    Do(0x150, {100, 0});
    // The main hand leaves: the off hand shows again.
    EXPECT_EQ(Do(0x14c, {100, 10}), (Posts{"0x100000f0 100 10 0", "0x100000ed 100 11 1 1", "0x100000ef 100 10 21 0",
                                           "0x100000ee 100 10 0", "0x100000e9 100 0"}));
}

TEST_F(ItemBagTest, SetsAreRewrittenOnlyWhereTheyChangeAndOnlyForThePlayer) {
    MakePlayer();
    MakeItem(10, 2);
    MakeItem(11, 12);
    EXPECT_EQ(Do(0x146, {100, 2, 10, 11}), (Posts{"0x100000ee 100 10 4", "0x100000ee 100 11 4", "0x100000e9 100 2"}));
    EXPECT_EQ(Do(0x146, {100, 2, 10, 11}), (Posts{"0x100000e9 100 2"}));
    EXPECT_EQ(Do(0x147, {100, 2}), (Posts{"0x100000e7 100 2"}));
    EXPECT_EQ(Do(0x147, {100, 2}), Posts{});
    // Another character's inventory keeps no sets.
    Do(0x143, {200, 1});
    Do(0x13e, {200, ITEM_BAG_TYPE_EQUIP, 0, 2, 9, 0});
    MakeItem(20, 2);
    EXPECT_EQ(Do(0x13d, {200, 20, 2, 0}), (Posts{"0x100000ed 200 20 0 1"}));
    EXPECT_EQ(Do(0x14c, {200, 20}), (Posts{"0x100000f0 200 20 0", "0x100000ef 200 20 21 0"}));
    EXPECT_EQ(Do(0x146, {200, 1, 20, 0}), Posts{});
    EXPECT_EQ(ItemBagGetSetMask(20), 0u);
}

TEST_F(ItemBagTest, CompactionKeepsTheCountAndAnEmptyFirstSlotSwaps) {
    MakePlayer();
    Do(0x13e, {100, ITEM_BAG_TYPE_BASIC, 2, 4, 6, 0});
    MakeItem(10, 17);
    MakeItem(11, 17);
    Do(0x13d, {100, 10, 4, 3});
    Do(0x13d, {100, 11, 4, 5});
    EXPECT_EQ(Do(0x142, {100, 4}), (Posts{"0x100000e2 100 2"}));
    EXPECT_EQ(ItemCliBagGetItemCount(2), 2u);
    EXPECT_EQ(ItemCliGetSlot(10), 0u);
    EXPECT_EQ(ItemCliGetSlot(11), 1u);
    EXPECT_EQ(Do(0x14b, {100, 4, 2}), (Posts{"0x100000e3 100 4 2"}));
    EXPECT_EQ(ItemCliBagGetId(4), 4u);
    EXPECT_EQ(ItemCliBagGetId(2), 0u);
    EXPECT_EQ(ItemCliGetOwner(10), 100u);
}

TEST_F(ItemBagTest, ASpecAnswerKeepsTheEntriesPastItsCount) {
    MakePlayer();
    ASSERT_TRUE(ItemCliRequestEquipSpec(100));
    std::vector<u32> full = {100, 7};
    for (u32 i = 0; i < 7; ++i)
        full.insert(full.end(), {i, 10 + i, 3, 100 + i, 200 + i, 300 + i, 50 + i});
    Do(0x15b, full);
    EXPECT_EQ(Do(0x15b, {100, 3, 8, 1, 1, 5, 0, 0, 9, 8, 2, 2, 6, 7, 0, 9, 8, 3, 0, 0, 0, 0, 9}),
              (Posts{"0x100000f8 100"}));
    u32 count;
    BOOL complete;
    ItemEquipSpecEntry e[ITEM_EQUIP_SPEC_ENTRIES];
    ASSERT_TRUE(ItemBagGetEquipSpec(100, &count, e, &complete));
    EXPECT_EQ(count, 3u);
    EXPECT_TRUE(complete);
    // Unlock ids past an entry's count stay as they were.
    EXPECT_EQ(Line({e[0].pvpItem, e[0].unlockCount, e[0].unlock[0], e[0].unlock[1], e[0].value}), "1 1 5 200 9");
    EXPECT_EQ(Line({e[2].unlockCount, e[2].unlock[0], e[2].value}), "0 102 9");
    for (u32 i = 3; i < 7; ++i)
        EXPECT_EQ(Line({e[i].equipSlot, e[i].pvpItem, e[i].unlock[2], e[i].value}),
                  Line({i, 10 + i, 300 + i, 50 + i}));
    // Without a request nothing is stored.
    Do(0x143, {200, 1});
    EXPECT_EQ(Do(0x15b, {200, 1, 0, 1, 0, 0, 0, 0, 0}), Posts{});
}

TEST_F(ItemBagTest, FullItemDataPostsANameChangeOnlyForAKnownItemAndAReplacementNone) {
    const std::vector<u32> full = {10, 0x1000, 17, 0, 0, 0, 0, 0, 1, 5, 1, 0, 0};
    EXPECT_EQ(Do(0x160, full), Posts{});
    EXPECT_EQ(Do(0x160, full), (Posts{"0x10000104 10"}));
    EXPECT_EQ(Do(0x161, full), Posts{});
    EXPECT_EQ(Do(0x15f, {10, 5, 2, 0, 0}), Posts{});
    EXPECT_TRUE(ItemCliIsDetailHigh(10));
}

// What the server should never send: each one leaves nothing behind that points at a freed or
// dropped record, with the usual messages.
TEST_F(ItemBagTest, ReplacedShrunkRecreatedAndPutBackBagsLeaveNoStaleLinks) {
    MakePlayer();
    MakeItem(10, 17);
    MakeItem(11, 17);
    MakeItem(12, 3);
    Do(0x13d, {100, 10, 3, 1});
    // Replaced while in a bag: it leaves the slot first.
    EXPECT_EQ(Do(0x15e, {10, 0x1000, 17, 0, 0, 0, 0, 0, 1}), (Posts{"0x100000ef 100 10 0 1"}));
    EXPECT_EQ(ItemCliBagGetItemCount(0), 0u);
    EXPECT_FALSE(ItemCliIsInInventory(10));
    // Shrunk below an occupied slot: the item leaves before the size changes.
    Do(0x13d, {100, 11, 3, 3});
    EXPECT_EQ(Do(0x148, {100, 3, 2}), (Posts{"0x100000ef 100 11 0 3", "0x100000e5 100 0 2"}));
    EXPECT_EQ(ItemCliBagGetItemCount(0), 0u);
    // Made again while attached: detached as a removal, then attached anew.
    Do(0x13d, {100, 11, 3, 1});
    EXPECT_EQ(Do(0x13e, {100, ITEM_BAG_TYPE_BASIC, 0, 3, 4, 0}),
              (Posts{"0x100000ef 100 11 0 1", "0x100000e4 100 0", "0x100000e1 100 0 0"}));
    EXPECT_FALSE(ItemCliIsInInventory(11));
    EXPECT_EQ(ItemCliBagGetItemCount(0), 0u);
    // Put back while holding an item: the item leaves the inventory with its bag.
    Do(0x145, {100, 1, 7, 3, 12});
    Do(0x13d, {100, 11, 7, 2});
    EXPECT_EQ(Do(0x152, {100, 12, 3, 0}),
              (Posts{"0x100000ef 100 11 1 2", "0x100000e4 100 1", "0x100000ec 100 12 0 0"}));
    EXPECT_FALSE(ItemCliIsInInventory(11));
    EXPECT_TRUE(ItemCliIsInInventory(12));
    EXPECT_EQ(ItemCliBagGetId(1), 0u);
    // The item of the dropped bag goes into another slot; the old bag forgets it.
    Do(0x13d, {100, 11, 3, 3});
    EXPECT_EQ(ItemCliGetOwner(11), 100u);
    // Freed while the player carries it and a set holds it: both forget it.
    MakeItem(13, 2);
    Do(0x146, {100, 0, 13, 0});
    Do(0x150, {100, 13});
    EXPECT_EQ(Do(0x15c, {0, 13}), (Posts{"0x100000f7 13"}));
    EXPECT_EQ(ItemBagGetCarried(100), 0u);
    u32 mainItem, offItem, active;
    ASSERT_TRUE(ItemBagGetSet(100, 0, &mainItem, &offItem, &active));
    EXPECT_EQ(mainItem, 0u);
    // The inventory goes with its bags; the items stay, outside every inventory.
    EXPECT_EQ(Do(0x141, {100}), Posts{});
    EXPECT_EQ(Line({ItemCliGetOwner(11), (u32)ItemCliIsInInventory(11), ItemCliGetOwner(12),
                    (u32)ItemCliIsInInventory(12), (u32)ItemCliValidate(12)}),
              "0 0 0 0 1");
}

TEST_F(ItemBagTest, RecordsTheClientCannotTakeAreDroppedWithOneLine) {
    MakePlayer();
    MakeItem(10, 17);
    MakeItem(11, 17);
    Do(0x13d, {100, 10, 3, 0});
    struct Case {
        u32 id;
        std::vector<u32> fields;
        const char *why;
    };
    const Case cases[] = {
        {0x13d, {100, 99, 3, 1}, "unknown item"},
        {0x13d, {100, 11, 3, 0}, "slot taken"},
        {0x13d, {100, 11, 3, 4}, "slot out of range"},
        {0x13d, {100, 11, 77, 0}, "unknown bag"},
        {0x13d, {100, 10, 3, 2}, "already in a slot"},
        {0x13d, {555, 11, 3, 1}, "unknown inventory"},
        {0x13e, {100, ITEM_BAG_TYPE_BASIC, 0, 8, 4, 0}, "bag slot taken"},
        {0x13e, {100, ITEM_BAG_TYPE_EQUIP, 0, 8, 4, 0}, "equipment bag taken"},
        {0x143, {100, 0}, "inventory exists"},
        {0x141, {555}, "unknown inventory"},
        {0x14d, {100, 77}, "unknown bag"},
        {0x151, {100, 10, 11}, "not in a slot"},
        {0x152, {100, 10, 3, 1}, "no basic bag"},
        {0x145, {100, 5, 9, 4, 11}, "bag slot not basic"},
        {0x13e, {100, ITEM_BAG_TYPE_BASIC, 1, 8, 256, 0}, "slot count out of range"},
        {0x148, {100, 3, 0x7fffffff}, "slot count out of range"},
        {0x14b, {100, 0, 5}, "bag slot not basic"},
        {0x146, {100, 4, 10, 0}, "set out of range"},
        {0x147, {100, 4}, "set out of range"},
        {0x157, {6, 0}, "market list out of range"},
        {0x15b, {100, 8}, "count out of range"},
        {0x15b, {100, 1, 0, 0, 4, 0, 0, 0, 0}, "unlock count out of range"},
        {0x15d, {1u << 20, 1, 17, 0, 0, 0, 0, 0, 0}, "item id out of range"},
        {0x15d, {12, 1, 46, 0, 0, 0, 0, 0, 0}, "item type out of range"},
        {0x15d, {12, 0, 17, 0, 0, 0, 0, 0, 0}, "file id 0"},
        {0x137, {4096, 0}, "text row out of range"},
        {0x137, {0, 64}, "text column out of range"},
        {0x138, {11, 4}, "item without details"},
        {0x139, {99}, "unknown item"},
        {0x15c, {0, 99}, "unknown item"},
    };
    for (const Case &c : cases)
        Refused(c.id, c.fields, c.why);
    EXPECT_FALSE(ItemCliValidate(12));
    ItemCliGetContext()->marketStaging.resize(ITEM_MARKET_STAGING_MAX);
    Refused(0x156, {1, 2, 3, 0}, "market staging list full");
    // An unknown item taken out is ignored without a line.
    m_log.Take();
    EXPECT_EQ(Do(0x14c, {100, 99}), Posts{});
    EXPECT_EQ(m_log.Take(), std::vector<std::string>{});
}

TEST_F(ItemBagTest, FileIdZeroLogsTheTypeOrTheNameWord) {
    m_log.Take();
    Do(0x15d, {12, 0, 17, 0, 0, 0, 0, 0, 0});
    Do(0x160, {12, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0x00410042, 0});
    const std::vector<std::string> lines = m_log.Take();
    auto has = [&](const char *text) {
        for (const std::string &line : lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(has("FileId=0, type=17"));
    EXPECT_TRUE(has("FileId=0, item name=4259906. type=9"));
    EXPECT_FALSE(ItemCliValidate(12));
}

TEST_F(ItemBagTest, NoticesPostTheirValues) {
    struct Case {
        u32 id;
        std::vector<u32> fields;
        Posts posts;
    };
    const Case cases[] = {
        {0x13b, {3, 77}, {"0x100000e8 0 77"}},
        {0x13b, {2, 77}, {}},
        {0x15c, {5, 5}, {"0x100000f9 5"}},
        {0x15c, {5, 0}, {"0x100000f6 5"}},
        {0x162, {1, 2, 2, 7, 8, 9}, {"0x100000fb 1 2 7 8 0"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Do(c.id, c.fields), c.posts) << std::hex << c.id;
}

}  // namespace ItemBagTestNs
