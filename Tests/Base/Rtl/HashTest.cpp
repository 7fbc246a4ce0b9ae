/*
 * Covers the byte hash and the intrusive hash table. A node carries its key in its base class and
 * a link with two parts: one chains all nodes in the order they were added, the other chains the
 * nodes of one slot. Find searches a slot, while Head and Next walk the full list; MoveToTail lets
 * the two orders part until a change of slot count rebuilds the slots from the full list. Nodes
 * belong to the caller, and destroying either a node or the table undoes the linking.
 */
#include <gtest/gtest.h>

#include <random>
#include <unordered_map>
#include <vector>

#include "Base/Rtl/Hash.h"

using ::testing::ExitedWithCode;

namespace {

// seq tells nodes of equal key apart and, where the test counts it up, records the order of
// insertion.
struct Node : THashKeyVal<u32> {
    explicit Node(u32 key = 0, u32 seq = 0) : THashKeyVal<u32>(key), seq(seq) {}
    virtual ~Node() = default;
    u32 seq;
    THashLink<Node> link;
};
using Key = THashKeyVal<u32>;
using Table = THashTableDecl<Node, Key, LINK_OFFSET(Node, link)>;

std::vector<u32> Order(const Table &table) {
    std::vector<u32> out;
    for (Node *n = table.Head(); n; n = table.Next(n))
        out.push_back(n->seq);
    return out;
}

}  // namespace

TEST(Hash, ByteHash) {
    EXPECT_EQ(MemHash("", 0), MEM_HASH_SEED);
    // The first table words are fixed; byte 0..3 select them.
    const u32 first[] = {0x2EB3C21D, 0xA6F1D482, 0xBE24628F, 0x35699E30};
    for (u32 b = 0; b < 4; ++b) {
        u8 byte = (u8)b;
        u32 h = MEM_HASH_SEED;
        // On the right h is still the old value: its top byte picks a table word, which is mixed
        // with the word for b and with h shifted down before the sum wraps at 32 bits.
        h += g_hashRandTable[h >> 24] ^ first[b] ^ (h >> 6);
        EXPECT_EQ(MemHash(&byte, 1), h);
    }
    // A value key hashes its bytes in memory order; hashing continues across pieces.
    u32 value = 0x04030201;
    u8 bytes[] = {1, 2, 3, 4};
    // On a little-endian machine 0x04030201 lies in memory as 1, 2, 3, 4.
    EXPECT_EQ(Key::Hash(value), MemHash(bytes, 4));
    EXPECT_EQ(MemHashContinue(MemHash(bytes, 1), bytes + 1, 3), MemHash(bytes, 4));
    u32 out;
    MemHash(&out, bytes, 4);
    EXPECT_EQ(out, MemHash(bytes, 4));
}

// Module tables are statics, usable before any constructor runs.
static constinit Table s_staticTable;
static constinit TArray<u32> s_staticArray;

TEST(Hash, SlotDoublingRule) {
    Node lone(5, 5);
    s_staticTable.Add(&lone, lone.GetHash());
    EXPECT_EQ(s_staticTable.Find(Key(5)), &lone);
    // The static table outlives the local node, so the node is taken out first.
    s_staticTable.Remove(&lone);
    s_staticArray.Add(1);
    s_staticArray.Free();

    Table table;
    EXPECT_EQ(table.GetSlotCount(), 0u);  // slots come with the first node
    std::vector<Node> nodes(2000);
    // Four nodes in one slot leave 8 slots; the fifth doubles first.
    for (u32 i = 0; i < 4; ++i)
        table.Add(&nodes[i], i * 8);
    EXPECT_EQ(table.GetSlotCount(), 8u);
    // Hashes 0, 8, 16 and 24 share their low three bits and so slot 0 of 8. With 16 slots, 32
    // joins 0 and 16, while 8 and 24 go to slot 8.
    table.Add(&nodes[4], 32);
    EXPECT_EQ(table.GetSlotCount(), 16u);

    // One hash for everything: doubles up to the ceiling of 1,024 and never beyond.
    for (u32 i = 5; i < 2000; ++i)
        table.Add(&nodes[i], 0);
    EXPECT_EQ(table.GetSlotCount(), 1024u);

    Table big;
    big.SetSlotCount(2048);
    for (u32 i = 0; i < 20; ++i)
        big.Add(&nodes[i], 0);
    // Twenty nodes in one slot would call for doubling, but the table is already above the
    // ceiling; it neither grows nor shrinks back to it.
    EXPECT_EQ(big.GetSlotCount(), 2048u);

    Table capped;
    capped.SetMaxSlots(32);
    // The hashes 0, 32, 64 and 96 all fall into slot 0 of 32, and the cap holds although that slot
    // gets all 100 nodes.
    for (u32 i = 0; i < 100; ++i)
        capped.Add(&nodes[i], i & ~31u);
    EXPECT_EQ(capped.GetSlotCount(), 32u);
}

TEST(Hash, InsertionOrderFindRemoveAndMoveToTail) {
    Table table;
    std::vector<Node> nodes;
    for (u32 i = 0; i < 100; ++i)
        nodes.emplace_back(i % 10, i);  // ten nodes per key
    // Linking waits until the vector is complete, since growth puts the nodes at new addresses.
    for (Node &n : nodes)
        table.Add(&n, n.GetHash());
    // At least one doubling has taken place, so the order check below covers re-linked slots.
    EXPECT_GT(table.GetSlotCount(), 8u);
    std::vector<u32> expect;
    for (u32 i = 0; i < 100; ++i)
        expect.push_back(i);
    EXPECT_EQ(Order(table), expect);  // regardless of the doublings

    EXPECT_EQ(table.Find(Key(7))->seq, 7u);  // the earliest of equals
    EXPECT_EQ(table.Find(Key(70)), nullptr);
    table.Remove(&nodes[7]);
    EXPECT_FALSE(table.IsLinked(&nodes[7]));
    EXPECT_EQ(table.Find(Key(7))->seq, 17u);

    table.MoveToTail(&nodes[0]);
    EXPECT_EQ(table.Head()->seq, 1u);
    EXPECT_EQ(table.Tail()->seq, 0u);
    EXPECT_EQ(table.Find(Key(0))->seq, 0u);  // its slot keeps the old order

    // Growing re-links the slots in full-list order.
    table.SetSlotCount(4096);
    // MoveToTail put node 0 behind node 99 in the full list, so the rebuilt slot has node 10 ahead
    // of it.
    EXPECT_EQ(table.Find(Key(0))->seq, 10u);

    // A node whose key is its own hash.
    Table dwords;
    // The key value 0 plays no part here: FindDword goes by the hash given to Add.
    Node d(0, 55);
    dwords.Add(&d, 0xABCD);
    EXPECT_EQ(dwords.FindDword(0xABCD), &d);
    EXPECT_EQ(dwords.FindDword(0xABCE), nullptr);
}

TEST(Hash, NameKeys) {
    struct Named : THashKeyStrI {
        explicit Named(const char16_t *name) : THashKeyStrI(name) {}
        THashLink<Named> link;
    };
    THashTableDecl<Named, THashKeyStrI, LINK_OFFSET(Named, link)> table;
    Named prefs(u"Prefs"), keys(u"Keys");
    table.Add(&prefs, prefs.GetHash());
    table.Add(&keys, keys.GetHash());
    // Finding Prefs as PREFS takes a hash and a comparison that both ignore case; one of them
    // alone would miss it.
    EXPECT_EQ(table.Find(THashKeyStrI(u"PREFS")), &prefs);
    EXPECT_EQ(table.Find(THashKeyStrI(u"keys")), &keys);
    EXPECT_EQ(table.Find(THashKeyStrI(u"Pref")), nullptr);

    struct Exact : THashKeyStr<char> {
        explicit Exact(const char *name) : THashKeyStr<char>(name) {}
        THashLink<Exact> link;
    };
    THashTableDecl<Exact, THashKeyStr<char>, LINK_OFFSET(Exact, link)> exact;
    Exact a("grmp");
    exact.Add(&a, a.GetHash());
    EXPECT_EQ(exact.Find(THashKeyStr<char>("grmp")), &a);
    EXPECT_EQ(exact.Find(THashKeyStr<char>("GRMP")), nullptr);
}

TEST(Hash, DestructionUnlinksNodes) {
    // Declared before the first table, so both are still alive when it is destroyed and their
    // links can be inspected.
    Node a(1, 1), b(2, 2);
    {
        Table table;
        table.Add(&a, a.GetHash());
        table.Add(&b, b.GetHash());
    }
    EXPECT_FALSE(a.link.m_linkToFull.IsLinked());
    EXPECT_FALSE(b.link.m_linkToSlot.IsLinked());
    Table table;
    {
        Node c(3, 3);
        table.Add(&c, c.GetHash());
    }  // a destroyed node leaves the table by itself
    EXPECT_EQ(table.Head(), nullptr);
    EXPECT_EQ(table.Find(Key(3)), nullptr);
}

TEST(Hash, RandomOperationsMatchUnorderedMultimap) {
    std::mt19937 rng(77);
    Table table;
    std::unordered_multimap<u32, Node *> ref;
    std::vector<Node *> live;
    u32 seq = 0;
    for (int op = 0; op < 200000; ++op) {
        // Half the draws add, a quarter remove and a quarter look up. With no live node, the
        // removal draws look up as well.
        u32 r = rng() % 8;
        u32 key = rng() % 3000;
        if (r < 4) {
            Node *n = new Node(key, seq++);
            table.Add(n, n->GetHash());
            ref.emplace(key, n);
            live.push_back(n);
        } else if (r < 6 && !live.empty()) {
            size_t at = rng() % live.size();
            Node *n = live[at];
            live[at] = live.back();
            live.pop_back();
            auto range = ref.equal_range(n->GetValue());
            for (auto it = range.first; it != range.second; ++it)
                if (it->second == n) {
                    // Several nodes may share the key, so the entry is matched by pointer. The
                    // loop has to stop here because the erased iterator is no longer valid.
                    ref.erase(it);
                    break;
                }
            if (rng() % 2)
                table.Remove(n);
            delete n;  // unlinks itself when still linked
        } else {
            Node *found = table.Find(Key(key));
            // The multimap promises no insertion order among equal keys, so the lowest seq is
            // searched for; that is the node Find has to return.
            Node *earliest = nullptr;
            auto range = ref.equal_range(key);
            for (auto it = range.first; it != range.second; ++it)
                if (!earliest || it->second->seq < earliest->seq)
                    earliest = it->second;
            ASSERT_EQ(found, earliest) << key;
        }
    }
    // Iteration yields every live node once, in insertion order.
    std::vector<u32> order = Order(table);
    ASSERT_EQ(order.size(), ref.size());
    // Strictly rising numbers rule out repeats, so together with the equal count each live node
    // appears once.
    for (size_t i = 1; i < order.size(); ++i)
        ASSERT_LT(order[i - 1], order[i]);
    for (Node *n : live)
        delete n;
    EXPECT_EQ(table.Head(), nullptr);
}

TEST(HashDeathTest, Assertions) {
    Table table;
    Node a(1, 1), b(2, 2);
    table.Add(&a, 1);
    // 12 & 11 is 8, so 12 is no power of two. The 1 below passes that test, 1 & 0 being 0, and
    // needs the separate lower bound.
    EXPECT_EXIT(table.SetSlotCount(12), ExitedWithCode(1), "!\\(count & \\(count - 1\\)\\)");
    EXPECT_EXIT(table.SetSlotCount(1), ExitedWithCode(1), "count >= 2");
    EXPECT_EXIT(table.SetLinkOffset(LINK_OFFSET(Node, link)), ExitedWithCode(1), "!m_fullList.Head\\(\\)");
    EXPECT_EXIT(table.MoveToTail(&b), ExitedWithCode(1), "link.m_linkToFull.IsLinked\\(\\)");
    THashTable<Node, Key> sized;
    // Slots without a single node are already enough to rule out setting the offset.
    sized.SetSlotCount(4);
    EXPECT_EXIT(sized.SetLinkOffset(0), ExitedWithCode(1), "!m_slotListArray.Count\\(\\)");
    THashTable<Node, Key> unset;
    EXPECT_EXIT(unset.Add(&b, 2), ExitedWithCode(1), "m_linkOffset != LINK_OFFSET_UNINIT");
}
