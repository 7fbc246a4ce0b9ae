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

// A server record of the registered receive format; fields given in order from 1.
std::vector<u8> Record(u32 id, const std::vector<u32> &fields) {
    MsgChannel *channel = MsgChannelFind(MSG_CHANNEL_GAME, nullptr);
    const MsgRecvEntry *entry = channel ? MsgChannelGetRecvMsg(channel, id) : nullptr;
    EXPECT_NE(entry, nullptr) << std::hex << id;
    if (!entry)
        return {};
    std::vector<u8> bytes(MsgFormatValidate(entry->cmds, entry->count, MSG_FIELD_LIMIT_LARGE), 0);
    std::memcpy(bytes.data(), &id, 4);
    for (unsigned f = 0; f < fields.size(); ++f)
        std::memcpy(&bytes[4 + MsgFormatRecordBytes(entry->cmds, 1, f + 1)], &fields[f], 4);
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

}  // namespace ItemBagTestNs
