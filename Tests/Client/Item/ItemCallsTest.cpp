// The item calls of the rest of the client (queries, texts, commands), the assignment timers on
// the agent clock, item agents, file prefetch with its notice and the market lists, driven
// through the registered item messages where the server starts them.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Base/Os/Exe.h"
#include "Base/Rtl/Time.h"
#include "Client/AgentView/AvApi.h"
#include "Client/Const/Const.h"
#include "Client/Download/Download.h"
#include "Client/Item/ItemBag.h"
#include "Client/Item/ItemCalls.h"
#include "Client/Item/ItemCliInt.h"
#include "Client/Item/ItemMsg.h"
#include "Client/Net/Cli/VcGame.h"
#include "Client/World/World.h"
#include "Client/World/WorldMsg.h"
#include "Client/World/WorldUiMsg.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Text/TextCoded.h"
#include "Net/Msg/MsgFormat.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

namespace ItemCallsTestNs {

using ItemClient::CItem;

// Inventory id of the test player. Records from the server and several commands name an inventory
// by this id, so it shows up as 100 in the sent lines.
constexpr u32 PLAYER = 100;
// Bag ids, not bag slots: BAG_A sits in bag slot 0 and BAG_B in bag slot 1. The two numberings
// differ on purpose in value, so a test notices when a slot is passed where an id belongs.
constexpr u32 EQUIP_BAG = 1, BAG_A = 3, BAG_B = 4;

// Packs one item code word: id from bit 20 up, arg from bit 8, low in the bottom 8 bits. Nothing
// is masked, so low must stay below 256 and arg below 4096 or they run into the next part.
// Word(590, 1, 2) carries 0x102 below its id.
u32 Word(u32 id, u32 arg, u32 low = 0) {
    return id << 20 | arg << 8 | low;
}

// Lines recorded by Tap and Sink, which are plain callbacks without a fixture pointer, hence the
// globals. SetUp clears both, and Posts() and Sent() drain them.
std::vector<std::string> g_posts;
std::vector<std::string> g_sent;
// Milliseconds handed to the client as its time while a test runs. It is not put back between
// tests, so time only moves forward across the whole run.
u32 g_ms = 1000;

// Keeps two interface messages and drops the rest, so unrelated posts cannot upset an exact
// comparison. A line is the id less 0x10000000 and the payload's first u32: "261:3" announces item
// 3, "243:2" names market list 2.
void Tap(unsigned id, const void *payload, void *) {
    if (id == UI_MSG_ITEM_MARKET || id == UI_MSG_ITEM_FILES_READY)
        g_posts.push_back(std::to_string(id - 0x10000000) + ":" + std::to_string(*(const u32 *)payload));
}

// "id field ..." with an array's count followed by its elements.
void Sink(const void *record, unsigned, void *) {
    // The id leads the record and selects the format by which the remaining fields are read.
    u32 id;
    std::memcpy(&id, record, 4);
    const MsgSendEntry *entry = ItemMsgSendEntry(id);
    WorldMsgReader r(record, entry->cmds, entry->count);
    std::string line = std::to_string(id);
    // Field 0 is the id, which already opens the line.
    for (unsigned field = 1; field < entry->count; ++field) {
        line += ' ' + std::to_string(r.U32(field));
        // An array takes two format entries, the count and then the elements. Two dyes therefore
        // print as "105 10 2 10 12": message, item, count, and the two ids.
        if (MSG_FIELD_TYPE_GET(entry->cmds[field]) == MSG_FIELD_ARRAY_COUNT) {
            for (unsigned i = 0; i < r.U32(field); ++i)
                line += ' ' + std::to_string(r.Element(field, i));
            // Steps over the elements' own entry, which was printed together with its count.
            ++field;
        }
    }
    g_sent.push_back(line);
}

// A server record of the registered receive format with scalar fields in order from 1.
void Dispatch(u32 id, const std::vector<u32> &fields) {
    // Finds the format only while the game messages are registered, which the fixture's SetUp sees
    // to.
    MsgChannel *channel = MsgChannelFind(MSG_CHANNEL_GAME, nullptr);
    const MsgRecvEntry *entry = channel ? MsgChannelGetRecvMsg(channel, id) : nullptr;
    ASSERT_NE(entry, nullptr) << std::hex << id;
    // The validated format gives the record's size. The zero fill means that fields the caller
    // leaves out arrive as 0.
    std::vector<u8> bytes(MsgFormatValidate(entry->cmds, entry->count, MSG_FIELD_LIMIT_LARGE), 0);
    std::memcpy(bytes.data(), &id, 4);
    // Offsets come from the format, so callers list values in field order and need not know the
    // layout. fields[0] is field 1, as field 0 holds the id.
    for (unsigned field = 1; field <= fields.size(); ++field) {
        WorldMsgFieldPlace place;
        ASSERT_TRUE(WorldMsgFieldLocate(entry->cmds, entry->count, field, 0, &place));
        std::memcpy(&bytes[place.offset], &fields[field - 1], 4);
    }
    g_ms += 20000;  // past the drop line's quiet time
    // The handler has to accept the record even where a test expects its content to be refused;
    // such refusals are checked through the log or the missing effect.
    EXPECT_EQ(entry->dispatch(bytes.data(), nullptr), 1);
}

// Drives the client from both ends: Dispatch plays the server's messages in, while Tap and Sink
// catch what the client posts and sends. Items are built with General or Detailed, placed with
// Put, and the results are compared as text lines.
class ItemCallsTest : public PropContextTest {
protected:
    void SetUp() override {
        PropContextTest::SetUp();
        // Unregistering first gives the registration below the same starting point whatever ran
        // before.
        VcGameUnregister();
        VcGameRegister();
        g_posts.clear();
        g_sent.clear();
        WorldUiTapSet(Tap, nullptr);
        WorldSendSinkSet(Sink, nullptr);
        ExeTimeSetSourceForTest([] { return g_ms; });
        // Taking the log empties it, so the view calls of the setup do not appear in a test's
        // first comparison.
        AvRecordTakeLog();
    }
    void TearDown() override {
        // The hooks come off before the base fixture is torn down, so teardown neither records
        // lines nor reads the test clock.
        ExeTimeSetSourceForTest(nullptr);
        WorldSendSinkSet(nullptr, nullptr);
        WorldUiTapSet(nullptr, nullptr);
        AvRecordTakeLog();
        VcGameUnregister();
        PropContextTest::TearDown();
    }

    // Announces an item through message 0x15d, which gives it type and flags but no details; many
    // queries still answer their none value for it. Sending it again for a known id replaces the
    // general data and drops the details, so tests also use it as a reset.
    static CItem *General(ItemId id, u32 type = 0, u32 flags = 0) {
        Dispatch(0x15d, {id, 0x1000 + id, type, 0, 0, 0, 0, flags, 10});
        return ItemCliFind(id);
    }
    // General data first, then the details, since these are set on the item found by its id. The
    // item gets a quantity of 2, which matters to tests of customizing and of moving part of a
    // stack. An empty code list is fine.
    static CItem *Detailed(ItemId id, u32 type, std::vector<u32> code, u32 flags = 0, u32 def = 0) {
        CItem *item = General(id, type, flags);
        EXPECT_TRUE(ItemCliSetDetails(item, def, 2, u"\x108\x101\x1", code.data(), (u32)code.size()));
        return item;
    }
    // The player with its equipment bag and two 2-slot basic bags in bag slots 0 and 1.
    static void MakePlayer() {
        // The inventory comes first because the bag records refer to it by id. Their fields are
        // inventory, bag type, bag slot, bag id and number of slots, then a 0.
        Dispatch(0x143, {PLAYER, 0});
        Dispatch(0x13e, {PLAYER, ITEM_BAG_TYPE_EQUIP, 0, EQUIP_BAG, 9, 0});
        Dispatch(0x13e, {PLAYER, ITEM_BAG_TYPE_BASIC, 0, BAG_A, 2, 0});
        Dispatch(0x13e, {PLAYER, ITEM_BAG_TYPE_BASIC, 1, BAG_B, 2, 0});
    }
    // Takes the bag's id, not its slot in the inventory: BAG_B is 4 although it is in bag slot 1.
    static void Put(ItemId item, u32 bagId, u32 slot) { Dispatch(0x13d, {PLAYER, item, bagId, slot}); }
    // Returns the lines since the last call and leaves the list empty. A bare Sent() throws away
    // what the preparation sent.
    static std::vector<std::string> Sent() {
        std::vector<std::string> out;
        out.swap(g_sent);
        return out;
    }
    static std::vector<std::string> Posts() {
        std::vector<std::string> out;
        out.swap(g_posts);
        return out;
    }
};

// ---- queries and commands ------------------------------------------------------------------------

TEST_F(ItemCallsTest, QueriesOnUnknownOrUndescribedItemsAnswerTheirNone) {
    // Item 5 is known but has only general data, while item 99 was never announced. Both must give
    // the same answers below.
    General(5, ITEM_TYPE_COMPONENT);  // no details
    // Queries with two results fold them into one number, the first times 100 plus the second. The
    // outputs start at 7, so an untouched one shows: 1400 means 14 returned and 0 written, 2100
    // means bag slot 21 with a count of 0.
    struct Case {
        const char *what;
        std::function<u32(ItemId)> call;
        u32 none;
    } cases[] = {
        {"formula", ItemCliGetFormula, ITEM_FORMULA_NONE},
        {"formula arg", ItemCliGetFormulaArg, 0},
        {"profession", ItemCliGetProfession, ITEM_PROFESSION_NONE},
        {"equip sets", ItemCliGetEquipSets, 0},
        {"has customizer", ItemCliHasCustomizer, FALSE},
        {"bag slot", ItemCliGetBagSlot, ITEM_BAG_SLOTS},
        {"equip slot", ItemCliGetEquipSlot, ITEM_EQUIP_SLOTS},
        {"equippable", ItemCliIsEquippable, FALSE},
        {"equip slot mask", ItemCliGetEquipSlotMask, 0},
        {"target type", ItemCliGetTargetType, 46},
        {"damage type", ItemCliGetDamageType, 14},
        {"element", ItemCliGetElementType, 41},
        {"code arg", ItemCliGetCodeArg, 10},
        {"598", ItemCliGetCodeValue598, 0},
        {"614", ItemCliGetCodeValue614, 0},
        {"648", ItemCliGetCodeValue648, 0},
        {"text row", ItemCliGetTextRowIndex, 33},
        {"pvp index", ItemCliPvpItemGetIndex, 0},
        {"owner", ItemCliGetOwner, 0},
        {"components", [](ItemId id) { u32 first = 7; return ItemCliGetComponents(id, &first) * 100 + first; }, 1400},
        {"item def", [](ItemId id) { u32 def = 7; return ItemCliGetItemDef(id, &def) * 100 + def; }, 0},
        {"loot def", [](ItemId id) { u32 def = 7; return ItemCliGetLootDef(id, &def) * 100 + def; }, 0},
        {"text cell",
         [](ItemId id) {
             // The cells start non-null so that the expected 0 proves two things: the call
             // returned FALSE and it nulled the first cell.
             const char16_t *cell[4] = {u"x", u"x", u"x", u"x"};
             return ItemCliGetTextRow(id, 0, cell) + (cell[0] ? 1u : 0u);
         },
         0},
        {"bag info",
         [](ItemId id) {
             u32 slot = 7, count = 7;
             ItemCliGetBagInfo(id, &slot, &count);
             return slot * 100 + count;
         },
         2100},
        {"component fits", [](ItemId id) { return ItemCliCanApplyComponent(id, id); }, FALSE},
    };
    for (ItemId id : {5u, 99u})
        for (const Case &k : cases)
            EXPECT_EQ(k.call(id), k.none) << k.what << " of " << id;
    // Texts of such items are empty and never null, but for the world table's name.
    const char16_t *name = u"x", *description = u"x";
    EXPECT_EQ(std::u16string(ItemCliGetText(99, 0xff, 0, 0, &name, &description)), u"");
    EXPECT_EQ(std::u16string(name), u"");
    EXPECT_EQ(std::u16string(ItemCliGetDescription(5, 0xff, 0)), u"");
    // Unlike the other texts, the display name may be null, so callers have to check it before
    // use.
    EXPECT_EQ(ItemCliGetDisplayName(5, 3, 0), nullptr);
}

TEST_F(ItemCallsTest, CodeQueriesReadTheirModifiers) {
    // Word 587 appears twice, with 3 and 6, to show that the search stops at the first match. The
    // other words use distinct values, so an answer taken from the wrong word is noticed.
    CItem *item = Detailed(7, ITEM_TYPE_COMPONENT,
                           {Word(587, 3), Word(590, 1, 2), Word(592, 9), Word(603, 24), Word(606, 4), Word(598, 0, 5),
                            Word(614, 0, 6), Word(648, 0, 8), Word(647, 0, 1), Word(587, 6)},
                           ITEM_FLAG_LOOT_DEF, 55);
    EXPECT_EQ(ItemCliGetDamageType(7), 3u);  // the first word answers
    u32 first = 0;
    EXPECT_EQ(ItemCliGetComponents(7, &first), 0x102u);
    EXPECT_EQ(first, 0x102u);
    EXPECT_EQ(ItemCliGetElementType(7), 9u);
    EXPECT_EQ(ItemCliGetTargetType(7), 24u);
    EXPECT_EQ(ItemCliGetCodeArg(7), 4u);
    EXPECT_EQ(ItemCliGetCodeValue598(7), 5u);
    EXPECT_EQ(ItemCliGetCodeValue614(7), 6u);
    EXPECT_EQ(ItemCliGetCodeValue648(7), 8u);
    u32 def = 0;
    // The same number 55 is an item definition or a loot definition depending on
    // ITEM_FLAG_LOOT_DEF; with the flag set, the item definition query must refuse it.
    EXPECT_FALSE(ItemCliGetItemDef(7, &def));
    EXPECT_TRUE(ItemCliGetLootDef(7, &def));
    EXPECT_EQ(def, 55u);
    // Only a component names a target type.
    Detailed(8, 2, {Word(603, 24)});
    // Item 8 carries the very word that gave 24 above, but its type is 2, so the none value 46
    // comes back.
    EXPECT_EQ(ItemCliGetTargetType(8), 46u);
    // The text row: row 1's cell of the column, nothing past what the server sent.
    ItemCliGetContext()->textRows.resize(2);
    // Two rows of two entries make index 2 the first one past the end. The refused call must also
    // null the cell, which still holds the text of the successful call.
    ItemCliGetContext()->textRows[1].resize(2);
    ItemCliGetContext()->textRows[1][1].text[2] = u"cell";
    const char16_t *cell[4] = {};
    EXPECT_TRUE(ItemCliGetTextRow(7, 1, cell));
    EXPECT_EQ(std::u16string(cell[2]), u"cell");
    EXPECT_FALSE(ItemCliGetTextRow(7, 2, cell));
    EXPECT_EQ(cell[2], nullptr);
    // Customizing: one unit, no customizer, no 0x80.
    ItemCliFind(8)->m_quantity = 1;
    EXPECT_TRUE(ItemCliCanCustomize(8));
    EXPECT_FALSE(ItemCliCanCustomize(7));  // two units
    // With a single unit left, the customizer is the reason for the refusal that follows.
    item->m_quantity = 1;
    item->m_customizer = u"Someone";
    EXPECT_FALSE(ItemCliCanCustomize(7));
    EXPECT_TRUE(ItemCliHasCustomizer(7));
}

// Components of each of the three kinds, for every base type, every class a 603 word can name
// and the base flags that open or close each kind: against the rule written out from the type
// table's class bits.
TEST_F(ItemCallsTest, TheComponentRuleOverTypesFlagsAndClasses) {
    // Per item type, the low six bits select component classes through classOfBit. Bits 0x40, 0x80
    // and 0x100 admit the three component kinds, and 0x200 makes the third kind depend on base
    // flag 0x400. Type 2 has 0x1e9: bits 0, 3 and 5 give classes 40, 38 and 37, and all three
    // kinds are admitted.
    const u32 classBits[ITEM_TYPES] = {0,     0x400, 0x1e9, 0,     0x182, 0x1e9, 0x400, 0x182, 0,     0,
                                       0,     0,     0x351, 0x182, 0,     0x1e9, 0x182, 0,     0,     0x182,
                                       0,     0,     0x365, 0,     0x351, 0x400, 0x1e5, 0x1e9, 0x400, 0,
                                       0,     0,     0x1e9, 0,     0,     0x1e9, 0x1e9, 0x400, 0x400, 0x400,
                                       0x400, 0x400, 0x400, 0,     2,     2};
    const u32 classOfBit[6] = {40, 0, 41, 38, 39, 37};
    // A type always belongs to its own class, whatever its bits say.
    auto inClass = [&](u32 type, u32 c) {
        if (c == type)
            return true;
        for (u32 bit = 0; bit < 6; ++bit)
            if ((classBits[type] >> bit & 1) && classOfBit[bit] == c)
                return true;
        return false;
    };
    // Expected answer for one component. Kind 0x4000000 needs base flag 0x8000000. Kind 0x10000 is
    // closed by 0x4000, and by 0x42 unless 0x400 is set too: 0x42 masks to 0x42 and closes, 0x442
    // does not. Kind 0x100000 is closed by 0x8000 and, for types with bit 0x200, by a missing
    // 0x400. The class has to match in each case.
    auto reference = [&](u32 kind, u32 type, u32 baseFlags, u32 c) {
        const u32 bits = classBits[type];
        bool open = false;
        if (kind == 0x4000000)
            open = (baseFlags & 0x8000000) && (bits & 0x40);
        else if (kind == 0x10000)
            open = (baseFlags & 0x442) != 0x42 && !(baseFlags & 0x4000) && (bits & 0x80);
        else
            open = !((bits & 0x200) && !(baseFlags & 0x400)) && !(baseFlags & 0x8000) && (bits & 0x100);
        return open && inClass(type, c);
    };
    const u32 kinds[] = {0x4000000, 0x10000, 0x100000};
    // One set per condition in the reference, so each flag is seen opening or closing a kind by
    // itself, with 0 as the baseline.
    const u32 baseFlagSets[] = {0, 0x8000000, 0x400, 0x42, 0x4000, 0x8000};
    // 45 stands in for the base's own type and is swapped for it below; the other values are used
    // as they are.
    const u32 targets[] = {0, 37, 38, 39, 40, 41, 42, 45};
    unsigned fits = 0;
    for (u32 type = 0; type < ITEM_TYPES; ++type) {
        for (u32 baseFlags : baseFlagSets) {
            CItem *base = Detailed(1, type, {}, baseFlags);
            // The component has no profession, so the base's must not matter in this loop. The
            // checks after it cover a component that has one.
            base->m_profession = 4;
            for (u32 kind : kinds) {
                for (u32 c : targets) {
                    // A non-matching 603 word first: the rule looks at every word.
                    Detailed(2, ITEM_TYPE_COMPONENT, {Word(603, 43), Word(603, c == 45 ? type : c)}, kind);
                    const bool want = reference(kind, type, baseFlags, c == 45 ? type : c);
                    EXPECT_EQ(ItemCliCanApplyComponent(1, 2), (BOOL)want)
                        << "type " << type << " base flags " << std::hex << baseFlags << " kind " << kind << std::dec
                        << " class " << c;
                    fits += want;
                }
            }
        }
    }
    // Guards against a vacuous pass: if the rule and the reference both answered no throughout,
    // every comparison above would still hold.
    EXPECT_GT(fits, 100u);
    // The component's profession must be none or the base's (set by 0x159).
    Detailed(1, 2, {}, 0x8000000);
    Detailed(2, ITEM_TYPE_COMPONENT, {Word(603, 2)}, 0x4000000);
    // Type 2, class 2 and flag 0x8000000 already fit, so only the professions decide: 5 against
    // none is refused, 5 against 5 is accepted.
    Dispatch(0x159, {2, 5});
    EXPECT_FALSE(ItemCliCanApplyComponent(1, 2));
    Dispatch(0x159, {1, 5});
    EXPECT_TRUE(ItemCliCanApplyComponent(1, 2));
}

TEST_F(ItemCallsTest, InventoryQueries) {
    // Before any inventory exists, the queries answer 0 rather than failing.
    EXPECT_EQ(ItemCliGetGold(), 0u);
    EXPECT_EQ(ItemCliBagGetItem(0), 0u);
    MakePlayer();
    Dispatch(0x13f, {PLAYER, 250});
    EXPECT_EQ(ItemCliGetGold(), 250u);
    // Slot -1 is a legal question and has no bag. The next line shows the translation from slot to
    // id: slot 1 holds bag 4.
    EXPECT_EQ(ItemCliBagGetId(-1), 0u);
    EXPECT_EQ(ItemCliBagGetId(1), BAG_B);
    for (int slot : {-1, 0, 4, 5, 21})
        EXPECT_EQ(ItemCliIsBasicBagSlot(slot), slot >= 0 && slot <= 4) << slot;
    // Items of definition 9 in bag A slot 1 and bag B slots 0 and 1; the search goes on across bags.
    Detailed(10, 2, {}, 0, 9);
    Detailed(11, 2, {}, 0, 8);
    Detailed(12, 2, {}, 0, 9);
    Detailed(13, 2, {}, 0, 9);
    Put(11, BAG_A, 0);
    Put(10, BAG_A, 1);
    Put(12, BAG_B, 0);
    Put(13, BAG_B, 1);
    // Passing 0 starts at the first bag; passing a found item continues behind it. Feeding each
    // answer back in walks 10, 12, 13 and ends with 0.
    EXPECT_EQ(ItemCliFindNextByDef(9, 0), 10u);
    EXPECT_EQ(ItemCliFindNextByDef(9, 10), 12u);
    EXPECT_EQ(ItemCliFindNextByDef(9, 12), 13u);
    EXPECT_EQ(ItemCliFindNextByDef(9, 13), 0u);
    EXPECT_EQ(ItemCliFindNextByDef(8, 0), 11u);
    EXPECT_EQ(ItemCliFindNextByDef(9, 99), 0u);  // an item the server took away
    TArray<u32> items;
    ItemCliBagGetItems(1, &items);
    EXPECT_EQ(std::vector<u32>(items.begin(), items.end()), (std::vector<u32>{12, 13}));
    Detailed(14, 5, {});
    Put(14, EQUIP_BAG, 0);
    // count starts at a value no call here can produce, so a missing write would be noticed.
    u32 ids[8], count = 9;
    ItemCliListInventoryItems(PLAYER, 8, ids, &count);
    // The order is by bag and then by slot, not by item id: 11 lies before 10 in bag A. The
    // equipment bag comes last although it was created first. With room for 3, the list is cut off
    // and the count says 3.
    EXPECT_EQ(std::vector<u32>(ids, ids + count), (std::vector<u32>{11, 10, 12, 13, 14}));
    ItemCliListInventoryItems(PLAYER, 3, ids, &count);
    EXPECT_EQ(count, 3u);
    ItemCliListInventoryItems(PLAYER + 1, 8, ids, &count);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(ItemCliGetEquipSlot(14), 0u);
    EXPECT_EQ(ItemCliGetEquipSlot(10), ITEM_EQUIP_SLOTS);
    EXPECT_EQ(ItemCliGetBagSlot(12), 1u);
    EXPECT_EQ(ItemCliGetOwner(12), PLAYER);
    // A bag item in use: its bag's slot and fill; equippable types, but not from the offered items.
    Detailed(16, ITEM_TYPE_BAG, {});
    // Puts item 16 in use as a bag: bag slot 2, bag id 5, three slots. Item 18 then goes into it,
    // so the bag info reads 201, slot 2 with one item in it; the count is the fill, not the
    // capacity.
    Dispatch(0x145, {PLAYER, 2, 5, 3, 16});
    Detailed(18, 2, {});
    Put(18, 5, 2);
    u32 bagSlot = 0, bagCount = 0;
    ItemCliGetBagInfo(16, &bagSlot, &bagCount);
    EXPECT_EQ(bagSlot * 100 + bagCount, 201u);
    EXPECT_EQ(ItemCliBagGetItem(2), 16u);
    EXPECT_EQ(ItemCliGetOwner(16), PLAYER);
    EXPECT_TRUE(ItemCliIsEquippable(14));
    EXPECT_FALSE(ItemCliIsEquippable(16));  // type 3 has no equip slot
    Dispatch(0x13e, {PLAYER, ITEM_BAG_TYPE_AUX, 6, 7, 2, 0});
    Detailed(17, 5, {});
    EXPECT_TRUE(ItemCliIsEquippable(17));
    Put(17, 7, 0);
    // The type has not changed since the check two lines up; lying in the auxiliary bag is what
    // makes the answer FALSE.
    EXPECT_FALSE(ItemCliIsEquippable(17));

    // The weapon pair of a set: the off hand hides while the main item has 0x200000.
    Detailed(15, 0, {}, ITEM_FLAG_EQUIP_VISIBLE);
    // Weapon set 2 with 15 as the main item and 12 as the off hand. The pair stays stored while
    // the off hand is hidden, which is why a change of the main item's flags alone brings 12 back
    // below.
    Dispatch(0x146, {PLAYER, 2, 15, 12});
    u32 mainItem = 0, offItem = 0;
    ItemCliGetEquipSet(2, &mainItem, &offItem);
    EXPECT_EQ(mainItem, 15u);
    EXPECT_EQ(offItem, 0u);
    Dispatch(0x15d, {15, 0x1015, 0, 0, 0, 0, 0, 0, 10});
    ItemCliGetEquipSet(2, &mainItem, &offItem);
    EXPECT_EQ(offItem, 12u);

    u8 spec[200];
    // Filled with a non-zero pattern so that the check of the first and last byte shows the
    // refused call cleared the buffer.
    std::memset(spec, 0xee, sizeof(spec));
    EXPECT_FALSE(ItemCliHasEquipData(PLAYER));
    EXPECT_FALSE(ItemCliGetEquipData(PLAYER, spec));
    EXPECT_EQ(spec[0] | spec[199], 0);
}

TEST_F(ItemCallsTest, CommandsSendTheirMessage) {
    MakePlayer();
    Detailed(10, 2, {});
    Detailed(11, ITEM_TYPE_BAG, {});
    Detailed(12, 2, {});
    Put(10, BAG_A, 0);
    // A second inventory, 101, as the target of the apply command.
    Dispatch(0x143, {PLAYER + 1, 1});
    Sent();
    const u32 dyes[] = {10, 12};
    const u32 unlocks[] = {389, 2};
    struct Case {
        // The expected text is in the form Sink writes. Commands take bag slots but may send
        // something else: a move sends the bag's id, so slot 1 becomes 4, while equipping a bag
        // sends the slot plus one, so 2 becomes 3 and -1 becomes 0. For a move, -1 picks a basic
        // bag with room, here bag 3; for storage, it is sent as 0.
        std::function<BOOL()> call;
        const char *sent;
    } cases[] = {
        {[] { return ItemCliBookUse(10); }, "100 10"},
        {[] { return ItemCliBookPlace(10, 12, 3); }, "101 10 12 3"},
        {[] { return ItemCliMoveToStorage(10, 17, 1, 2); }, "102 10 17 4 2"},
        {[] { return ItemCliMoveToStorage(10, 0, -1, 2); }, "102 10 0 0 2"},
        {[] { return ItemCliDestroy(12); }, "104 12"},
        {[&] { return ItemCliDyeMix(10, 2, dyes); }, "105 10 2 10 12"},
        {[] { return ItemCliBagEquip(11, -1); }, "106 11 0"},
        {[] { return ItemCliBagEquip(11, 2); }, "106 11 3"},
        {[] { return ItemCliDropOnItem(10, 12); }, "107 10 12"},
        {[] { return ItemCliUseTome(10, 3433); }, "108 10 3433"},
        {[] { return ItemCliUse(10); }, "111 10"},
        {[] { return ItemCliMove(10, 1, 1); }, "113 10 4 1"},
        {[] { return ItemCliMove(12, -1, 1); }, "113 12 3 1"},
        {[] { return ItemCliMoveQuantity(10, 2, 0, 1); }, "116 10 2 3 1"},
        {[] { return ItemCliBagSlotDrop(1, 7); }, "115 1 7"},
        {[] { return ItemCliApplyToItem(PLAYER + 1, 10, 12); }, "118 101 10 12"},
        {[] { return ItemCliActivate(12); }, "125 12"},
        {[] { return ItemCliUpgradeSelect(4, 12); }, "126 4 12"},
        {[] { return ItemCliUpgradeTarget(PLAYER, 10); }, "127 100 10"},
        {[&] { return ItemCliPvpItemCreate(PLAYER, 339, 2, unlocks, 7, 9, 1); }, "133 100 339 2 389 2 7 9 1"},
        {[] { return ItemCliRequestEquipSpec(PLAYER); }, "132 100"},
        {[] { ItemCliSalvageChoose(2); return TRUE; }, "122 2"},
        {[] { ItemCliMoveGold(5, 6); return TRUE; }, "123 5 6"},
        {[] { ItemCliSetEquipColor(8, 13); return TRUE; }, "131 8 13"},
        {[] { ItemCliUpgradeFinish(); return TRUE; }, "129"},
    };
    // Sent() drains the list, so each command is shown to send exactly one message and leave none
    // for the next case.
    for (const Case &k : cases) {
        EXPECT_TRUE(k.call()) << k.sent;
        EXPECT_EQ(Sent(), std::vector<std::string>{k.sent});
    }
}

TEST_F(ItemCallsTest, CommandsTheClientCanJudgeAreRefusedAndSendNothing) {
    const u32 unlocks[] = {1, 2, 3, 4};
    const u32 dyes[] = {10, 99};
    // The calls hold references to the arrays above, so the list must not outlive this test.
    auto refusals = [&] {
        return std::vector<std::pair<const char *, std::function<BOOL()>>>{
            {"use unknown", [] { return ItemCliUse(99); }},
            {"book place unknown", [] { return ItemCliBookPlace(10, 99, 0); }},
            {"destroy unknown", [] { return ItemCliDestroy(99); }},
            {"dye unknown", [&] { return ItemCliDyeMix(10, 2, dyes); }},
            {"apply unknown inventory", [] { return ItemCliApplyToItem(7, 10, 12); }},
            {"equip a bag in use", [] { return ItemCliBagEquip(11, -1); }},
            {"equip no bag", [] { return ItemCliBagEquip(10, -1); }},
            {"unequip a bag not in use", [] { return ItemCliBagUnequip(12, 0, 0); }},
            {"move to its own place", [] { return ItemCliMove(10, 0, 0); }},
            {"move to an empty bag slot", [] { return ItemCliMove(10, 3, 0); }},
            {"move more than there is", [] { return ItemCliMoveQuantity(10, 3, 1, 0); }},
            {"store into an empty bag slot", [] { return ItemCliMoveToStorage(10, 0, 4, 0); }},
            {"aux accept without the bag", [] { return ItemCliAuxAcceptAll(6); }},
            {"aux accept in another slot", [] { return ItemCliAuxAcceptAll(0); }},
            {"drop a negative slot", [] { return ItemCliBagSlotDrop(-1, 0); }},
            {"four unlocks", [&] { return ItemCliPvpItemCreate(PLAYER, 1, 4, unlocks, 0, 0, 0); }},
            {"pvp for an unknown inventory", [&] { return ItemCliPvpItemCreate(7, 1, 1, unlocks, 0, 0, 0); }},
        };
    };
    // Without the player's inventory the commands that need it refuse too.
    Detailed(10, 2, {});
    // Item 10 is known here, so the missing inventory is what these two calls refuse on.
    EXPECT_FALSE(ItemCliMove(10, 0, 0));
    EXPECT_FALSE(ItemCliMoveToStorage(10, 0, -1, 0));
    MakePlayer();
    Detailed(11, ITEM_TYPE_BAG, {});
    Detailed(12, ITEM_TYPE_BAG, {});
    Put(10, BAG_A, 0);
    Dispatch(0x145, {PLAYER, 2, 5, 2, 11});  // item 11 becomes the bag in bag slot 2
    // Drops anything sent during preparation; from here on the list has to stay empty.
    Sent();
    CTestLog log;
    for (const auto &[what, call] : refusals())
        EXPECT_FALSE(call()) << what;
    EXPECT_TRUE(Sent().empty());
    // A refusal is not wholly silent: at least one of these calls has to leave a line in the log.
    EXPECT_FALSE(log.Take().empty());

    // Bag slot -1 while every basic bag is full.
    for (ItemId id = 13; id <= 17; ++id)
        Detailed(id, 2, {});
    // Together with item 10 in bag A slot 0, these fill all six slots of bags A, B and 5. One free
    // slot would let the move below succeed.
    Put(13, BAG_A, 1);
    Put(14, BAG_B, 0);
    Put(15, BAG_B, 1);
    Put(16, 5, 0);
    Put(17, 5, 1);
    EXPECT_FALSE(ItemCliMove(10, -1, 0));
    EXPECT_TRUE(Sent().empty());
}

// ---- texts ---------------------------------------------------------------------------------------

TEST_F(ItemCallsTest, StoredTextsServeTheFlagsTheyWereBuiltFor) {
    CItem *item = Detailed(7, 2, {});
    // Marks that no build makes: the stored texts come back as they are.
    const std::u16string D = TextEncodeId(4321);
    item->m_name = u"N";
    item->m_nameSingle = u"S";
    item->m_description = D;
    // Compares pointers, not text: the stored string itself is returned, so the result is valid
    // only as long as the item's text is unchanged.
    EXPECT_EQ(ItemCliGetDisplayName(7, 3, 0), item->m_name.c_str());
    EXPECT_NE(std::u16string(ItemCliGetDisplayName(7, 2, 0)), u"N");
    EXPECT_EQ(std::u16string(ItemCliGetDescription(7, 0xE5, 0)), D);
    // Only the last argument differs from the call above. A value of 1 asks for a text the stored
    // one was not built for, so it is built anew and the mark does not appear.
    EXPECT_NE(std::u16string(ItemCliGetDescription(7, 0xE5, 1)), D);
    const char16_t *name = nullptr, *description = nullptr;
    // 0xFD and 0xFF differ in bit 0x2 alone, and that bit decides between the two stored names:
    // without it the single name "S", with it "N".
    EXPECT_EQ(std::u16string(ItemCliGetText(7, 0xFD, 0, 0, &name, &description)), D);
    EXPECT_EQ(std::u16string(name), u"S");
    EXPECT_EQ(std::u16string(ItemCliGetText(7, 0xFF, 0, 0, &name, nullptr)), u"N");
    EXPECT_EQ(std::u16string(name), u"N");
    // Without a description output the name answers, even where a description would get lines.
    item->m_customizer = u"Someone";
    item->m_data.m_flags |= ITEM_FLAG_DESC_EXTRA;
    EXPECT_EQ(std::u16string(ItemCliGetTextSimple(7, 0xFF, 0, &name, nullptr)), u"N");

    // The customizer line (0x4) and text 77462 (0x10) follow the description, or stand alone.
    const std::u16string customized = TextEncode(2503, TEXT_PARAM_LITERAL_1, u"Someone", 0);
    const std::u16string extra = TextEncodeId(77462);
    // 0xE5 includes 0x4 but not 0x10, so the customizer line appears and text 77462 does not,
    // although the item has the flag for it. 0xF5 adds 0x10 and so brings in both, customizer
    // first.
    EXPECT_EQ(std::u16string(ItemCliGetDescription(7, 0xE5, 0)),
              std::u16string(TextConcat(TextConcatId(D.c_str(), 2), 2503, TEXT_PARAM_LITERAL_1, u"Someone", 0)));
    // Without a description the customizer line must stand alone, with no separator in front of
    // it.
    item->m_description.clear();
    EXPECT_EQ(std::u16string(ItemCliGetDescription(7, 0xE5, 0)), customized);
    EXPECT_EQ(std::u16string(ItemCliGetDescription(7, 0xF5, 0)),
              std::u16string(TextConcatId(TextConcatId(customized.c_str(), 2), 77462)));
    item->m_customizer.clear();
    EXPECT_EQ(std::u16string(ItemCliGetDescription(7, 0xF5, 0)), extra);
    // The combined query has to agree with the description query, both in its return value and in
    // the output.
    EXPECT_EQ(std::u16string(ItemCliGetText(7, 0xFD, 0, 0, &name, &description)), extra);
    EXPECT_EQ(std::u16string(description), extra);
    // 77462 only for items with the flag.
    Detailed(8, 2, {});
    ItemCliFind(8)->m_description.clear();
    EXPECT_EQ(std::u16string(ItemCliGetDescription(8, 0xF5, 0)), u"");
}

TEST_F(ItemCallsTest, PvpTextsAndUpgrades) {
    // The lower clients' unlock text reaches the builder; the record's text names it.
    const char16_t *name = nullptr, *description = nullptr;
    ItemCliPvpUnlockGetText(5, 0xFF, 0, nullptr, &name, &description);
    ASSERT_NE(name, nullptr);
    // Looks for the encoded id inside the name, since the builder may put other text around it.
    EXPECT_NE(std::u16string(name).find(TextEncodeId(ConstItemPvpGetUnlock(5)->values[0])), std::u16string::npos);
    ASSERT_NE(description, nullptr);
    // With no description output, the returned pointer is the name itself.
    EXPECT_EQ(ItemCliPvpItemGetText(3, 0xFF, &name, nullptr), name);

    // Find a PvP record with an attribute word and check against its words.
    for (u32 index = 0; index < ITEM_PVP_ITEM_COUNT; ++index) {
        const ItemPvpConst *record = ConstItemPvpGet(index);
        u32 attribute = 0, value = 7;
        // value starts at 7 because a record without a matching word must write 0 rather than
        // leave the output alone.
        const BOOL found = ItemCliPvpItemGetUpgrade(index, &attribute, &value);
        BOOL want = FALSE;
        u32 wantAttribute = CHAR_ATTRIBS, wantValue = 0;
        // values[4] counts the code words that follow from values[5]; at most four are read,
        // whatever the count says.
        for (u32 i = 0; i < record->values[4] && i < 4 && !want; ++i) {
            const u32 word = record->values[5 + i], id = word >> 20 & 0x3ff;
            // Word 633 ends the search with TRUE. Word 1 fills the outputs as well but does not
            // count as found, and a later word may overwrite it. So a record with only word 1
            // answers FALSE and still yields an attribute and a value.
            if (id == 633 || id == 1) {
                wantAttribute = word >> 8 & 0x3ff;
                wantValue = word & 0xff;
                want = id == 633;
            }
        }
        EXPECT_EQ(found, want) << index;
        EXPECT_EQ(attribute, wantAttribute) << index;
        EXPECT_EQ(value, wantValue) << index;
    }
}

// ---- assignment timers and item agents -----------------------------------------------------------

class ItemTimerTest : public ItemCallsTest {
protected:
    void SetUp() override {
        ItemCallsTest::SetUp();
        // The agent clock wraps within every test.
        AgentMsgTime m = {AGENT_SMSG_TIME_SET, 0xFFFFF000u};
        // 0xFFFFF000 lies 4096 ms before the 32-bit clock returns to 0.
        AgentRecvTimeSet(&m, nullptr);
    }
    // Moves the clock in steps of at most 500 ms, announcing each step and then updating the
    // agents by the same amount so that both stay level. 4999 ms become nine steps of 500 and one
    // of 499.
    static void Advance(u32 ms) {
        while (ms) {
            const u32 step = std::min(ms, 500u);
            AgentMsgTime m = {AGENT_SMSG_TIME_ADVANCE, step};
            AgentRecvTimeAdvance(&m, nullptr);
            AgentUpdate((int)step);
            ms -= step;
        }
    }
    static void Assign(ItemId item, u32 agent, float seconds) {
        // Dispatch takes u32 fields, so the float travels as its bit pattern and not as a rounded
        // number.
        Dispatch(0x134, {item, agent, std::bit_cast<u32>(seconds)});
    }
    static BOOL Assigned(ItemId item) { return ItemCliFind(item)->IsAssigned(); }
    static size_t Timers() { return ItemCliGetContext()->timerTable.size(); }
    // An item agent is told by its agentDef, and its agentClass holds the item's id. That id is
    // the link by which the client finds the item to show.
    static void CreateAgent(AgentId agent, ItemId item) {
        AgentMsgCreate m = {};
        m.id = AGENT_SMSG_CREATE;
        m.agent = agent;
        m.agentClass = item;
        m.agentDef = ITEM_AGENT_DEF;
        m.direction[0] = 1;
        m.maxSpeed = 1;
        m.moveSpeed = 1;
        m.boundingRadius = 10;
        AgentRecvCreate(&m, nullptr);
    }
    static void RemoveAgent(AgentId agent) {
        AgentMsgAgent m = {AGENT_SMSG_REMOVE, agent};
        AgentRecvRemove(&m, nullptr);
    }
};

TEST_F(ItemTimerTest, AnAssignmentEndsWhenItsTimeComesAcrossTheClockWrap) {
    Detailed(7, 2, {});
    Assign(7, 40, 5.0f);  // due 5 s later, past the wrap at 4,096 ms
    EXPECT_TRUE(Assigned(7));
    EXPECT_EQ(ItemTimerGetAssignee(7), 40u);
    // One millisecond short. The due time is 5000 - 4096 = 904 after the wrap, and the clock now
    // reads 903; a plain greater-than comparison would have ended the assignment at the start.
    Advance(4999);
    EXPECT_TRUE(Assigned(7));
    Advance(1);
    EXPECT_FALSE(Assigned(7));
    EXPECT_EQ(Timers(), 0u);
}

TEST_F(ItemTimerTest, ZeroOrBadSecondsEndAtOnceAndAReassignReplaces) {
    Detailed(7, 2, {});
    // 0.0004 s is 0.4 ms and rounds to 0, so it behaves like zero. Infinity ends at once too,
    // whereas huge finite values are clamped further down.
    for (float seconds : {0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity(), 0.0004f}) {
        Assign(7, 40, seconds);
        EXPECT_FALSE(Assigned(7)) << seconds;
        EXPECT_EQ(Timers(), 0u) << seconds;
    }
    Assign(7, 40, 10.0f);
    Advance(5000);
    // Made at 5 s, so it is due at 15 s. The first one's end at 10 s must pass without effect, and
    // the table must hold one timer rather than two.
    Assign(7, 41, 10.0f);
    EXPECT_EQ(Timers(), 1u);
    EXPECT_EQ(ItemTimerGetAssignee(7), 41u);
    Advance(5000);  // the first assignment's time: replaced, so it holds
    EXPECT_TRUE(Assigned(7));
    Advance(5000);
    EXPECT_FALSE(Assigned(7));
    // New general data ends an assignment; an item without details takes none.
    Assign(7, 40, 10.0f);
    General(7, 2);
    EXPECT_FALSE(Assigned(7));
    EXPECT_EQ(Timers(), 0u);
    // The general data sent above dropped the item's details, so this assignment does not take.
    Assign(7, 40, 10.0f);
    EXPECT_FALSE(Assigned(7));
    // Durations: rounded milliseconds, clamped where the agent queue ends.
    struct Case {
        // 0.0006 s is 0.6 ms and rounds up to 1. 2147483 s still fits below 0x7fffffff ms; 3e6 s
        // would be 3,000,000,000 ms and is cut to that limit.
        float seconds;
        u32 ms;
    } cases[] = {{1.5f, 1500}, {0.0006f, 1}, {2147483.0f, 2147483000u}, {3e6f, 0x7fffffffu}, {1e30f, 0x7fffffffu}};
    for (const Case &k : cases)
        EXPECT_EQ(ItemTimerDelayMs(k.seconds), k.ms) << k.seconds;
    // The longest assignment still queues and a reset takes it down.
    Detailed(8, 2, {});
    Assign(8, 40, 1e30f);
    EXPECT_TRUE(Assigned(8));
    ItemCliReset();
    EXPECT_EQ(Timers(), 0u);
    // Lets the clock run on after the reset, to show that no queued timer is left pointing at an
    // item that is gone.
    Advance(1000);
}

TEST_F(ItemTimerTest, ItemAgentsShowTheirItemAndItsAssignee) {
    Detailed(7, 2, {});
    // Assigned before its agent exists, so the view must pick up the assignee when it is created,
    // not only when an assignment arrives.
    Assign(7, 40, 2.0f);
    AvRecordTakeLog();
    CreateAgent(30, 7);
    EXPECT_EQ(ItemCliFind(7)->m_agentId, 30u);
    EXPECT_EQ(AvRecordTakeLog(),
              (std::vector<std::string>{"AvCreateItemView(30, 7)", "AvItemViewSetReserved(30, 40)"}));
    // The end of the assignment reaches the view as assignee 0.
    Advance(2000);
    EXPECT_EQ(AvRecordTakeLog(), std::vector<std::string>{"AvItemViewSetReserved(30, 0)"});
    // The owner message hands the view over; a pick-up message names the picker.
    Dispatch(0x158, {7, 50});
    // Names the item by its agent, 30, where the owner message uses the item id 7. Both lead to
    // the same view call.
    Dispatch(0x167, {50, 30});
    EXPECT_EQ(AvRecordTakeLog(),
              (std::vector<std::string>{"AvItemViewSetOwner(30, 50)", "AvItemViewSetOwner(30, 50)"}));
    RemoveAgent(30);
    // The item outlives its agent and only loses the link to it.
    EXPECT_EQ(ItemCliFind(7)->m_agentId, 0u);
    EXPECT_EQ(AvRecordTakeLog(), std::vector<std::string>{"AvItemViewRemove(30)"});
    // An agent for an item the client does not know shows nothing, and goes quietly.
    CTestLog log;
    // Creation makes no view call and leaves one log line. The removal is still passed on, because
    // it is keyed by the agent and needs no item.
    CreateAgent(31, 99);
    EXPECT_TRUE(AvRecordTakeLog().empty());
    EXPECT_EQ(log.Take().size(), 1u);
    RemoveAgent(31);
    EXPECT_EQ(AvRecordTakeLog(), std::vector<std::string>{"AvItemViewRemove(31)"});
}

// ---- file prefetch -------------------------------------------------------------------------------

struct FakeFc {
    // Stands in for the file client: records each request as comma-joined file ids and reports
    // whatever progress and state the test has set.
    std::vector<std::string> requests;
    FileCliProgress progress = {};
    EFileCliState state = FILECLI_STATE_CONNECTED;
};
// The procedures below are plain function pointers and cannot capture the fixture, so they reach
// its fake through this pointer. It is valid only between SetUp and TearDown.
FakeFc *s_fc;

const DownloadFcProcs s_fcProcs = {
    [](const u32 *ids, unsigned count, unsigned) {
        std::string line;
        for (unsigned i = 0; i < count; ++i)
            line += (i ? "," : "") + std::to_string(ids[i]);
        // Adding the line before returning the size makes the request numbers start at 1, so none
        // of them is 0.
        s_fc->requests.push_back(line);
        return (u32)s_fc->requests.size();
    },
    [](u32) {},
    [](u32) { return FILECLI_STATE_CONNECTED; },
    [](FileCliProgress *progress) {
        *progress = s_fc->progress;
        return s_fc->state;
    },
    [](u32) {},
    []() { return (BOOL)FALSE; },
};

class ItemFetchTest : public ItemCallsTest {
protected:
    void SetUp() override {
        ItemCallsTest::SetUp();
        DownloadResetForTest();
        // Set before the procedures are installed, as they use the pointer without checking it.
        s_fc = &m_fc;
        DownloadSetFcProcsForTest(&s_fcProcs);
        DownloadSetEnabled(TRUE);
    }
    void TearDown() override {
        // Resets the download layer while the fake is still reachable; the pointer is cleared only
        // afterwards.
        DownloadResetForTest();
        s_fc = nullptr;
        ItemCallsTest::TearDown();
    }
    // Everything requested has arrived and been stored.
    void Arrive() {
        // Equal counts and the done state report everything as finished. DownloadGetProgress is
        // called for its effect, since polling is what lets the layer notice this and run its
        // completions; the byte count is not used. Progress and state are then put back so that
        // later fetches start a new download.
        m_fc.progress.indexTotal = m_fc.progress.downloadIndex = m_fc.progress.bloatIndex = 1;
        m_fc.state = FILECLI_STATE_DONE;
        int bytes;
        DownloadGetProgress(&bytes);
        m_fc.progress = {};
        m_fc.state = FILECLI_STATE_CONNECTED;
    }
    static void Fetch(ItemId item, u32 file) { Dispatch(0x13a, {item, file}); }
    FakeFc m_fc;
};

TEST_F(ItemFetchTest, EachFileIsRequestedOnceAndTheNoticeWaitsForTheDownloads) {
    // A file id past the archive's path range is dropped, never requested.
    Fetch(8, 0xFE010001);
    // Notice off: files are requested, nothing is announced.
    Fetch(1, 500);
    Fetch(2, 500);
    // One request for two items wanting the same file, and none for the id that was dropped.
    EXPECT_EQ(m_fc.requests, std::vector<std::string>{"500"});
    Arrive();
    EXPECT_TRUE(Posts().empty());

    ItemCliEnableFileNotify();
    Fetch(3, 501);
    Fetch(4, 502);
    Fetch(5, 501);  // requested already: not announced
    EXPECT_TRUE(Posts().empty());
    Arrive();
    // The notice names items, not files, and waits until the downloads are in. Item 5 is missing
    // because item 3 had already requested file 501.
    EXPECT_EQ(Posts(), (std::vector<std::string>{"261:3", "261:4"}));
    Fetch(6, 503);
    Arrive();
    EXPECT_EQ(Posts(), std::vector<std::string>{"261:6"});

    // A reset withdraws the wait and turns the notice off.
    Fetch(7, 504);
    ItemCliReset();
    Arrive();
    EXPECT_TRUE(Posts().empty());
    EXPECT_FALSE(ItemCliGetContext()->fileTable.registered);
    // The reset neither cancels nor repeats requests: 504 went out once, and only its notice was
    // withdrawn.
    EXPECT_EQ(m_fc.requests, (std::vector<std::string>{"500", "501", "502", "503", "504"}));
}

// The download layer runs the completion at once when nothing is in flight: the item is still
// announced, and later fetches are too.
TEST_F(ItemFetchTest, WithNothingInFlightTheNoticeComesAtOnce) {
    DownloadSetEnabled(FALSE);
    Dispatch(0x1aa, {1});  // the server asks for the notices through the mission client
    // The completion runs inside this call, before the fetch returns, so the wait must already be
    // in a state that allows it. The second fetch shows that the notice can be set up again
    // afterwards.
    Fetch(3, 501);
    EXPECT_EQ(Posts(), std::vector<std::string>{"261:3"});
    Fetch(4, 502);
    EXPECT_EQ(Posts(), std::vector<std::string>{"261:4"});
    EXPECT_FALSE(ItemCliGetContext()->fileTable.registered);
}

// ---- market lists --------------------------------------------------------------------------------

class ItemMarketTest : public ItemCallsTest {
protected:
    void SetUp() override {
        ItemCallsTest::SetUp();
        TimeEnableContextClocks();
        // Fixes the client's time at 100000 seconds after the start of 2001, so the entry times
        // below are exact.
        TimeSetContextClock(TIME_FILETIME_2001 + 100000 * TIME_FILETIME_PER_SEC, 0);
    }
    void TearDown() override {
        TimeResetModeForTest();
        ItemCallsTest::TearDown();
    }
    // One list as text: its value, then each entry as {a b c time} in stored order. "none" means
    // the list does not exist, which differs from an existing list without entries.
    static std::string List(u32 list) {
        const ItemMarketList *record = ItemCliGetContext()->marketLists[list].get();
        if (!record)
            return "none";
        std::string out = "value " + std::to_string(record->value);
        for (const ItemMarketEntry &e : record->entries)
            out += " {" + std::to_string(e.a) + " " + std::to_string(e.b) + " " + std::to_string(e.c) + " " +
                   std::to_string(e.time) + "}";
        return out;
    }
};

TEST_F(ItemMarketTest, CommitReplaceRemoveAndClear) {
    const u32 now = TimeGetSeconds();
    ASSERT_EQ(now, 100000u);
    // Message 0x156 only stages an entry; 0x157 moves all staged ones into a list and sets its
    // value. The last field is an age in seconds that is stored as a time: 100000 - 30 = 99970.
    Dispatch(0x156, {7, 1, 2, 30});
    Dispatch(0x156, {8, 3, 4, 0});
    Dispatch(0x156, {9, 5, 6, 10});
    Dispatch(0x157, {2, 5});
    EXPECT_EQ(Posts(), std::vector<std::string>{"243:2"});
    EXPECT_EQ(List(2), "value 5 {7 1 2 99970} {8 3 4 100000} {9 5 6 99990}");
    EXPECT_TRUE(ItemCliGetContext()->marketStaging.empty());
    // Puts item 7 into a second list, so the replacement below has two lists to clean up.
    Dispatch(0x156, {7, 0, 0, 0});
    Dispatch(0x157, {4, 1});
    Posts();
    // A replaced item leaves each list it is in: its entry takes the list's last one.
    General(7);
    // List 2 goes from 7, 8, 9 to 9, 8: the last entry fills the gap, so the order is not kept.
    // List 4 becomes empty but continues to exist with its value, and both changes are posted.
    Dispatch(0x15e, {7, 0x1007, 0, 0, 0, 0, 0, 0, 10});
    EXPECT_EQ(Posts(), (std::vector<std::string>{"243:2", "243:4"}));
    EXPECT_EQ(List(2), "value 5 {9 5 6 99990} {8 3 4 100000}");
    EXPECT_EQ(List(4), "value 1");
    // A commit with nothing staged leaves the list empty with the new value.
    Dispatch(0x157, {2, 9});
    EXPECT_EQ(List(2), "value 9");
    Posts();
    // A list index past the six is refused by the message's bounds.
    CTestLog log;
    Dispatch(0x157, {6, 1});
    EXPECT_TRUE(Posts().empty());
    EXPECT_EQ(log.Take().size(), 1u);
    // Staged and never committed, so the reset has to clear the staging as well.
    Dispatch(0x156, {1, 1, 1, 1});
    ItemCliReset();
    // A reset posts the lists that existed, even the empty ones, so the interface learns that they
    // are gone.
    EXPECT_EQ(Posts(), (std::vector<std::string>{"243:2", "243:4"}));
    EXPECT_EQ(List(2), "none");
    EXPECT_TRUE(ItemCliGetContext()->marketStaging.empty());
}

}  // namespace ItemCallsTestNs
