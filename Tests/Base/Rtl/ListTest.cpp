/*
 * Drives the intrusive list through insertion, moves, splices, destructors and its assertions. The
 * links sit inside the nodes and form a ring closed by the list's terminator, so a node can leave
 * without naming its list. A list type fixes the offset of the link it uses: one node can be in
 * two lists through two links, while a second list over the same link takes the node away from the
 * first. Order is checked through Walk, which spells it as a string.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Rtl/List.h"

namespace ListTestNs {

using ::testing::ExitedWithCode;

namespace {

// Two links at different offsets and a virtual destructor, as many nodes have.
struct Node {
    virtual ~Node() = default;
    int value = 0;
    TLink<Node> first;
    u32 pad = 0;
    TLink<Node> second;
};

using FirstList = TListDecl<Node, LINK_OFFSET(Node, first)>;
using SecondList = TListDecl<Node, LINK_OFFSET(Node, second)>;

// Values 0..9 print as digits, 10 and up as letters.
char Label(const Node *n) {
    // Holds for values 0 to 35; the splice test uses 10 and 11, shown as a and b.
    return (char)(n->value < 10 ? '0' + n->value : 'a' + n->value - 10);
}

std::string Walk(const TList<Node> &list) {
    std::string out;
    for (Node *n = list.Head(); n; n = list.Next(n))
        out += Label(n);
    // The backward walk must mirror the forward one.
    std::string back;
    // Inserting at the front turns the backward walk into forward order, so a wrong backward link
    // shows as a difference between the strings.
    for (Node *n = list.Tail(); n; n = list.Prev(n))
        back.insert(back.begin(), Label(n));
    EXPECT_EQ(out, back);
    return out;
}

struct Fixture {
    Node nodes[10];
    Fixture() {
        for (int i = 0; i < 10; ++i)
            nodes[i].value = i;
    }
};

}  // namespace

TEST(List, LinkOrderAndNeighbours) {
    Fixture f;
    FirstList list;
    EXPECT_EQ(list.Head(), nullptr);
    EXPECT_EQ(list.Tail(), nullptr);
    // The order grows as 2, 02, 012, 0123 and at last 40123.
    list.InsertTail(&f.nodes[2]);
    list.InsertHead(&f.nodes[0]);
    list.InsertAfter(&f.nodes[1], &f.nodes[0]);
    list.InsertBefore(&f.nodes[3], nullptr);  // before the terminator: the tail
    list.Link(&f.nodes[4], LIST_LINK_AFTER, nullptr);  // after the terminator: the head
    EXPECT_EQ(Walk(list), "40123");
    // The terminator next to either end is reported as null, not as a node.
    EXPECT_EQ(list.Prev(&f.nodes[4]), nullptr);
    EXPECT_EQ(list.Next(&f.nodes[3]), nullptr);
    EXPECT_EQ(f.nodes[0].first.Next(), &f.nodes[1]);
    EXPECT_EQ(f.nodes[0].first.Prev(), &f.nodes[4]);
    EXPECT_EQ(f.nodes[4].first.Prev(), nullptr);
    // The offset is worked out from the link alone, without the list. An assertion on linking
    // compares it to keep lists of different offsets apart.
    EXPECT_EQ(f.nodes[1].first.CalcLinkOffset(), LINK_OFFSET(Node, first));

    list.Unlink(&f.nodes[0]);
    f.nodes[3].first.Unlink();  // a link needs no list to leave it
    EXPECT_EQ(Walk(list), "412");
    EXPECT_FALSE(f.nodes[0].first.IsLinked());
    EXPECT_EQ(f.nodes[0].first.Next(), nullptr);
    f.nodes[0].first.Unlink();  // unlinking an unlinked link changes nothing
    EXPECT_EQ(Walk(list), "412");

    // Relinking a listed node moves it, also within its own list.
    list.InsertTail(&f.nodes[4]);
    // 4 leaves the head for the tail, so 412 becomes 124 without an Unlink first.
    EXPECT_EQ(Walk(list), "124");
    list.UnlinkAll();
    EXPECT_EQ(Walk(list), "");
    EXPECT_FALSE(f.nodes[1].first.IsLinked());
}

TEST(List, NodeInTwoListsAndMovesBetweenLists) {
    Fixture f;
    FirstList a, b;
    SecondList c;
    for (int i = 0; i < 4; ++i) {
        a.InsertTail(&f.nodes[i]);
        // Head insertion gives c the reverse order, so a mix-up of the two links would show in
        // Walk.
        c.InsertHead(&f.nodes[i]);
    }
    EXPECT_EQ(Walk(a), "0123");
    EXPECT_EQ(Walk(c), "3210");
    b.InsertTail(&f.nodes[2]);  // leaves a
    EXPECT_EQ(Walk(a), "013");
    EXPECT_EQ(Walk(b), "2");
    // c runs over the second link, which the move from a to b does not touch.
    EXPECT_EQ(Walk(c), "3210");
    EXPECT_EQ(f.nodes[2].second.CalcLinkOffset(), LINK_OFFSET(Node, second));
}

TEST(List, DestructorsUnlink) {
    FirstList list;
    Node *kept = new Node;
    kept->value = 1;
    list.InsertTail(kept);
    {
        Node temporary;
        temporary.value = 2;
        list.InsertHead(&temporary);
        Node copy(temporary);  // a copy starts unlinked
        EXPECT_FALSE(copy.first.IsLinked());
        // The copy took the value 2 but not the place in the list; otherwise 2 would appear twice.
        EXPECT_EQ(Walk(list), "21");
    }
    EXPECT_EQ(Walk(list), "1");
    {
        FirstList shortLived;
        // This takes kept out of list, so once shortLived is destroyed kept is in neither.
        shortLived.InsertTail(kept);
    }
    EXPECT_FALSE(kept->first.IsLinked());
    EXPECT_EQ(Walk(list), "");

    // New creates a node and links it in one step. The test deletes the node itself, which also
    // takes it out of the list.
    Node *owned = list.New();
    owned->value = 5;
    EXPECT_EQ(Walk(list), "5");
    delete owned;
    delete kept;
    EXPECT_EQ(list.Head(), nullptr);
}

// A static list works before any constructor has run.
static constinit FirstList s_staticList;

TEST(List, ConstantInitialisedList) {
    Fixture f;
    EXPECT_EQ(s_staticList.Head(), nullptr);
    s_staticList.InsertTail(&f.nodes[7]);
    EXPECT_EQ(Walk(s_staticList), "7");
    // The static list outlives the fixture's nodes, so it gives them up first.
    s_staticList.UnlinkAll();
}

TEST(List, Splice) {
    // The run lies strictly between after and end: 0 and 4 move 1, 2 and 3. With -1 for both, the
    // terminator bounds the run on either side and the whole list moves, while neighbours such as
    // 1 and 2 enclose nothing.
    struct Case {
        const char *name;
        int after, end;  // source positions, -1 for the terminator
        unsigned linkType;
        // With -1 the run is placed relative to the terminator, where LIST_LINK_BEFORE means the
        // tail and LIST_LINK_AFTER the head.
        int existing;  // destination position, -1 for none
        const char *dest, *source;
    } cases[] = {
        {"whole list to an empty spot", -1, -1, LIST_LINK_BEFORE, -1, "ab01234", ""},
        {"whole list at the head", -1, -1, LIST_LINK_AFTER, -1, "01234ab", ""},
        {"empty run", 1, 2, LIST_LINK_BEFORE, -1, "ab", "01234"},
        {"empty run at the end", 4, -1, LIST_LINK_BEFORE, -1, "ab", "01234"},
        {"middle run after a node", 0, 4, LIST_LINK_AFTER, 0, "a123b", "04"},
        {"middle run before a node", 0, 4, LIST_LINK_BEFORE, 0, "123ab", "04"},
        {"prefix to the tail", -1, 2, LIST_LINK_BEFORE, -1, "ab01", "234"},
        {"suffix before the last", 2, -1, LIST_LINK_BEFORE, 1, "a34b", "012"},
        {"one node", 1, 3, LIST_LINK_AFTER, 1, "ab2", "0134"},
    };
    for (const Case &c : cases) {
        // Declared before the lists, so the lists are destroyed first, while the nodes still
        // exist.
        Node src[5], dst[2];
        FirstList source, dest;
        for (int i = 0; i < 5; ++i) {
            src[i].value = i;
            source.InsertTail(&src[i]);
        }
        for (int i = 0; i < 2; ++i) {
            dst[i].value = 10 + i;  // a, b
            dest.InsertTail(&dst[i]);
        }
        dest.Splice(&source, c.after < 0 ? nullptr : &src[c.after], c.end < 0 ? nullptr : &src[c.end],
                    c.linkType, c.existing < 0 ? nullptr : &dst[c.existing]);
        EXPECT_EQ(Walk(dest), c.dest) << c.name;
        EXPECT_EQ(Walk(source), c.source) << c.name;
        // Every moved node now unlinks cleanly from its new list.
        for (Node &n : src)
            n.first.Unlink();
        // The nodes that stayed behind were unlinked as well, so the source is empty whatever the
        // case moved.
        EXPECT_EQ(Walk(source), "") << c.name;
    }
}

TEST(ListDeathTest, Assertions) {
    Fixture f;
    // Has no link offset, as its type does not supply one, and inserting is refused until one is
    // set.
    TList<Node> uninit;
    FirstList a, b;
    SecondList other;
    a.InsertTail(&f.nodes[0]);
    EXPECT_EXIT(uninit.InsertTail(&f.nodes[1]), ExitedWithCode(1), "m_linkOffset != LINK_OFFSET_UNINIT");
    // The newline in the pattern ends the expression right after node, so a longer one such as
    // node != existingNode would not match.
    EXPECT_EXIT(a.InsertTail(nullptr), ExitedWithCode(1), "Assertion: node\n");
    EXPECT_EXIT(a.Next(nullptr), ExitedWithCode(1), "Assertion: node\n");
    EXPECT_EXIT(a.Link(&f.nodes[0], LIST_LINK_AFTER, &f.nodes[0]), ExitedWithCode(1), "node != existingNode");
    EXPECT_EXIT(a.Link(&f.nodes[1], 3, nullptr), ExitedWithCode(1),
                "\\(linkType == LIST_LINK_AFTER\\) \\|\\| \\(linkType == LIST_LINK_BEFORE\\)");
    // An address with its low bit set is refused as a node.
    EXPECT_EXIT(a.InsertTail((Node *)((unsigned_ptr)&f.nodes[1] | 1)), ExitedWithCode(1), "!TermCheck\\(ptr\\)");
    // a holds a node linked at the present offset, so the offset may no longer change.
    EXPECT_EXIT(a.SetLinkOffset(0), ExitedWithCode(1), "!Head\\(\\)");
    // A link from a ring of another offset cannot take part.
    other.InsertTail(&f.nodes[2]);
    EXPECT_EXIT(b.Link(&f.nodes[3], LIST_LINK_AFTER, &f.nodes[2]), ExitedWithCode(1),
                "linkOffset == CalcLinkOffset\\(\\)");
    EXPECT_EXIT(a.Splice(&a, nullptr, nullptr, LIST_LINK_AFTER, nullptr), ExitedWithCode(1),
                "sourceTerminator != &m_terminator");
    EXPECT_EXIT(a.Splice(&other, nullptr, nullptr, LIST_LINK_AFTER, nullptr),
                ExitedWithCode(1), "m_linkOffset == list->m_linkOffset");
    EXPECT_EXIT(b.Splice(&a, nullptr, nullptr, 0, nullptr), ExitedWithCode(1),
                "No valid case for switch variable 'linkType'");
}

}  // namespace ListTestNs
