// Appearance counts, the flat numbering of choices against the lists written out, composite
// rectangles and costumes.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Client/Const/Const.h"

namespace {

// "0-7,9" -> 0..7, 9; "" -> none.
std::vector<unsigned> Choices(const std::string &text) {
    // Parts are split at commas and a part without a dash is a range of one, so "0,2-8" gives 0,
    // 2, 3 and on to 8. For an empty text the first getline fails and the result stays empty.
    std::vector<unsigned> out;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, ',')) {
        size_t dash = part.find('-');
        unsigned first = std::stoul(part.substr(0, dash));
        unsigned last = dash == std::string::npos ? first : std::stoul(part.substr(dash + 1));
        for (unsigned c = first; c <= last; ++c)
            out.push_back(c);
    }
    return out;
}

// Expected choices of one profession, one list text per chapter. limit is the total over the three
// lists and must agree with them: profession 2 of s_slot1 has 7 + 4 + 16 = 27.
struct ListRow {
    unsigned profession;
    unsigned limit;
    const char *chapter0, *chapter1, *chapter2;
};

// Lists may have gaps, as "0,1,6,7" does, so a local choice is not simply its position within the
// chapter. Professions 7 and 8 have choices in chapter 1 only, 9 and 10 in chapter 2 only.
const ListRow s_slot1[] = {
    {1, 24, "0-7", "", "0-15"},        {2, 27, "0-6", "0,1,6,7", "0-15"}, {3, 24, "0-4", "0,1,3", "0-15"},
    {4, 28, "0-10", "8", "0-15"},      {5, 30, "0-7", "0,2,3,5,6,7", "0-15"}, {6, 30, "0-9", "0,4,5,7", "0-15"},
    {7, 7, "", "0-6", ""},             {8, 7, "", "0-6", ""},             {9, 16, "", "", "0-15"},
    {10, 16, "", "", "0-15"},
};
// Slot 2 is the one slot here whose lists depend on sex, hence two tables and a sex argument on
// its functions.
const ListRow s_slot2Sex0[] = {
    {1, 26, "0-8", "0-8", "0,2-8"}, {2, 27, "0-9", "0-7", "0-8"}, {3, 28, "0-11", "1-7", "1-9"},
    {4, 27, "0-8", "0-7", "0-9"},   {5, 25, "0-7", "0-7", "0-8"}, {6, 27, "0-8", "0-8", "0-8"},
    {7, 8, "", "0-7", ""},          {8, 9, "", "0-8", ""},        {9, 11, "", "", "0-10"},
    {10, 12, "", "", "0-11"},
};
const ListRow s_slot2Sex1[] = {
    {1, 29, "0-9", "0-9", "0-8"},  {2, 29, "0-9", "0-9", "0-8"}, {3, 26, "0-9", "0-5,7-9", "0-2,4-7"},
    {4, 32, "0-10", "0-9", "0-10"}, {5, 29, "0-9", "0-9", "0-8"}, {6, 28, "0-8", "0-9", "0-8"},
    {7, 10, "", "0-9", ""},        {8, 10, "", "0-9", ""},       {9, 13, "", "", "0-12"},
    {10, 11, "", "", "0-10"},
};
const ListRow s_slot7[] = {
    {1, 22, "0-7", "0-4,6", "0-7"}, {2, 21, "0-6", "0-4,6", "0-7"}, {3, 20, "0-6", "0-4", "0-7"},
    {4, 20, "0-6", "0-4", "0-7"},   {5, 18, "0-5", "0-4", "0-6"},   {6, 22, "0-8", "0-4", "0-7"},
    {7, 6, "", "0-5", ""},          {8, 7, "", "0-6", ""},          {9, 8, "", "", "0-7"},
    {10, 8, "", "", "0-7"},
};

using SplitFn = std::function<void(unsigned flat, unsigned profession, unsigned *local, unsigned *chapter)>;
using JoinFn = std::function<unsigned(unsigned local, unsigned chapter, unsigned profession)>;
using LimitFn = std::function<unsigned(unsigned profession)>;

// Lays the three chapter lists end to end, so that the position in the result is the expected flat
// index, then checks split and join against it in both directions. Taking the rows as a reference
// to an array of ten makes a table of another length fail to compile.
void CheckSlot(const char *name, const ListRow (&rows)[10], SplitFn split, JoinFn join, LimitFn limit) {
    for (const ListRow &row : rows) {
        SCOPED_TRACE(std::string(name) + " profession " + std::to_string(row.profession));
        std::vector<std::pair<unsigned, unsigned>> flat;  // {chapter, local}
        const char *lists[3] = {row.chapter0, row.chapter1, row.chapter2};
        for (unsigned chapter = 0; chapter < 3; ++chapter) {
            for (unsigned local : Choices(lists[chapter]))
                flat.push_back({chapter, local});
        }
        // Fatal on purpose: the code below indexes flat, including flat[0], and would compare
        // against the wrong entries if the lists and the limit disagreed. It leaves CheckSlot
        // only, so later calls still run.
        ASSERT_EQ(flat.size(), row.limit);
        EXPECT_EQ(limit(row.profession), row.limit);
        for (unsigned i = 0; i < flat.size(); ++i) {
            // 99 is no valid local choice or chapter, so an output that split leaves unwritten
            // shows up as a mismatch.
            unsigned local = 99, chapter = 99;
            split(i, row.profession, &local, &chapter);
            EXPECT_EQ(chapter, flat[i].first) << "flat " << i;
            EXPECT_EQ(local, flat[i].second) << "flat " << i;
            EXPECT_EQ(join(flat[i].second, flat[i].first, row.profession), i) << "flat " << i;
        }
        // From the limit up to 31 an index names no choice: split hands it back unchanged as local
        // and leaves the chapter as the caller set it. Callers must therefore initialise chapter
        // themselves.
        for (unsigned i = row.limit; i < 32; ++i) {
            unsigned local = 99, chapter = 99;
            split(i, row.profession, &local, &chapter);
            EXPECT_EQ(local, i);
            EXPECT_EQ(chapter, 99u);
        }
        // 32 and beyond count as 0.
        unsigned local = 99, chapter = 99;
        // The first entry need not lie in chapter 0: for profession 7 of slot 1, index 40 gives
        // local 0 in chapter 1.
        split(40, row.profession, &local, &chapter);
        EXPECT_EQ(local, flat[0].second);
        EXPECT_EQ(chapter, flat[0].first);
    }
}

TEST(ConstAppearanceTest, FlatNumbering) {
    CheckSlot("slot 1", s_slot1, ConstCharSplitSlot1Index, ConstCharJoinSlot1Index, ConstCharGetSlot1Limit);
    CheckSlot("slot 7", s_slot7, ConstCharSplitSlot7Index, ConstCharJoinSlot7Index, ConstCharGetSlot7Limit);
    for (unsigned sex = 0; sex < 2; ++sex) {
        // The lambdas bind sex so that slot 2 fits the same three signatures as the other slots.
        // Split takes sex after its two outputs, join and limit take it last as well.
        CheckSlot(
            sex ? "slot 2 sex 1" : "slot 2 sex 0", sex ? s_slot2Sex1 : s_slot2Sex0,
            [sex](unsigned f, unsigned p, unsigned *l, unsigned *c) { ConstCharSplitSlot2Index(f, p, l, c, sex); },
            [sex](unsigned l, unsigned c, unsigned p) { return ConstCharJoinSlot2Index(l, c, p, sex); },
            [sex](unsigned p) { return ConstCharGetSlot2Limit(p, sex); });
    }
    unsigned local, chapter;
    // Profession 2 has seven choices in chapter 0, filling indexes 0 to 6. Chapter 1 follows with
    // 0, 1, 6, 7 at indexes 7 to 10, so index 9 is local 6.
    ConstCharSplitSlot1Index(9, 2, &local, &chapter);
    EXPECT_EQ(chapter, 1u);
    EXPECT_EQ(local, 6u);
    EXPECT_EQ(ConstCharJoinSlot1Index(6, 1, 2), 9u);
    // With 11 + 10 + 11 = 32 choices this row fills the whole index range: chapter 2 starts at 21,
    // and 21 + 10 = 31 is its last entry.
    ConstCharSplitSlot2Index(31, 4, &local, &chapter, 1);
    EXPECT_EQ(chapter, 2u);
    EXPECT_EQ(local, 10u);
    EXPECT_EQ(ConstCharJoinSlot1Index(5, 0, 3), 5u);
}

TEST(ConstAppearanceTest, Counts) {
    // Arguments are slot, chapter, profession, sex. A slot without choices and a profession absent
    // from a chapter both count 0 instead of failing.
    EXPECT_EQ(ConstCharGetAppearanceCount(3, 0, 1, 0), 0u);
    EXPECT_EQ(ConstCharGetAppearanceCount(0, 0, 7, 0), 0u);
    // counts[p - 1] belongs to profession p, as professions start at 1 here.
    struct Case {
        unsigned slot, chapter, sex;
        unsigned counts[10];
    };
    // These counts are not the lengths of the flat lists above. In slot 1, chapter 1, profession 4
    // counts 11 while its flat list holds the single choice 8, so one cannot be computed from the
    // other.
    const Case cases[] = {
        {0, 0, 1, {16, 13, 11, 15, 13, 12, 0, 0, 0, 0}},
        {0, 1, 1, {7, 7, 7, 7, 7, 8, 7, 7, 0, 0}},
        {0, 2, 0, {8, 8, 8, 8, 8, 8, 0, 0, 10, 8}},
        {1, 1, 1, {8, 8, 5, 11, 8, 10, 7, 7, 0, 0}},
        {1, 2, 0, {16, 16, 16, 16, 16, 16, 0, 0, 16, 16}},
        {2, 1, 0, {9, 8, 8, 8, 8, 9, 8, 9, 0, 0}},
        {2, 2, 1, {9, 9, 8, 11, 9, 9, 0, 0, 13, 11}},
        {7, 1, 0, {7, 7, 6, 6, 6, 6, 6, 7, 0, 0}},
        {5, 1, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        for (unsigned p = 1; p <= 10; ++p) {
            EXPECT_EQ(ConstCharGetAppearanceCount(c.slot, c.chapter, p, c.sex), c.counts[p - 1])
                << "slot " << c.slot << " chapter " << c.chapter << " sex " << c.sex << " profession " << p;
        }
    }
}

// Walks profession, sex, blit and component, and checks that each rectangle is well formed,
// aligned and inside the dimensions of its blit.
TEST(ConstAppearanceTest, CompositeRectangles) {
    for (unsigned p = 0; p < CHAR_PROFESSIONS; ++p) {
        for (unsigned sex = 0; sex < 2; ++sex) {
            for (unsigned blit = 0; blit < MODEL_NUM_TEX_BLITIDS; ++blit) {
                const CompositeDims *dims = ConstCompositeGetDims(blit);
                const BlitRect *previousEnd = nullptr;
                for (unsigned component = 0; component < COMPOSITE_COMPONENTS; ++component) {
                    // Starting at -1 proves that the getter writes the count, even when it is 0.
                    int count = -1;
                    const BlitRect *rects = ConstCompositeGetBlit(p, sex, blit, component, &count);
                    ASSERT_GE(count, 0);
                    ASSERT_NE(rects, nullptr);
                    // A blit without width has no surface to hold a rectangle, so its components
                    // must be empty.
                    if (!dims->width) {
                        EXPECT_EQ(count, 0);
                    }
                    for (int i = 0; i < count; ++i) {
                        EXPECT_LT(rects[i].left, rects[i].right);
                        // Whole DXT blocks at full and half size.
                        for (u32 side : {rects[i].left, rects[i].top, rects[i].right, rects[i].bottom})
                            EXPECT_EQ(side % 8, 0u);
                        EXPECT_LE(rects[i].right, dims->width);
                        EXPECT_LE(rects[i].bottom, dims->height);
                    }
                    // Components own consecutive runs of one list.
                    if (count && previousEnd) {
                        // Empty components leave previousEnd alone, so the run of the next filled
                        // component must begin exactly where the last filled one stopped.
                        EXPECT_EQ(rects, previousEnd);
                    }
                    if (count)
                        previousEnd = rects + count;
                }
            }
        }
    }
}

TEST(ConstAppearanceTest, Costumes) {
    for (unsigned column = 0; column < COSTUME_COLUMNS; ++column) {
        for (unsigned set = 1; set <= COSTUME_BODY_COUNT; ++set) {
            // Sets can share a part, and the search then gives the lowest such set. That is why
            // found may be smaller than set, and why the part is compared again below instead of
            // the set number.
            unsigned found = ConstCostumeFindBody(ConstCostumeGetBodyPart(set, 3, column), column);
            EXPECT_GE(found, 1u);
            EXPECT_LE(found, set);
            EXPECT_EQ(ConstCostumeGetBodyPart(found, 3, column), ConstCostumeGetBodyPart(set, 3, column));
        }
        for (unsigned set = 1; set <= COSTUME_HAT_COUNT; ++set) {
            unsigned found = ConstCostumeFindHat(ConstCostumeGetHatItem(set, column), column);
            EXPECT_GE(found, 1u);
            EXPECT_LE(found, set);
        }
        // Sets are numbered from 1, which leaves 0 free as the answer for an item that belongs to
        // no set.
        EXPECT_EQ(ConstCostumeFindBody(0, column), 0u);
        EXPECT_EQ(ConstCostumeFindHat(0, column), 0u);
    }
    // The bound includes AURAS itself, an index that ConstAuraGet refuses, so a caller has to test
    // for it before looking up the aura.
    for (unsigned set = 1; set <= COSTUME_BODY_COUNT; ++set)
        EXPECT_LE(ConstCostumeGetBody(set), AURAS);
    for (unsigned set = 1; set <= COSTUME_HAT_COUNT; ++set)
        EXPECT_LE(ConstCostumeGetHat(set), AURAS);
}

}  // namespace
