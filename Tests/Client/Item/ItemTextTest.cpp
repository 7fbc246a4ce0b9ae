// The item text builder: random codes against the independent model of Tools/ItemTextModel.py
// (digests of its texts for the same cases, drawn here from the same generator), the rules' edge
// cases by hand, arguments outside their tables, and the gold text.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Client/Const/Const.h"
#include "Client/Item/ItemCode.h"
#include "Client/Item/ItemText.h"
#include "Engine/Text/TextCoded.h"
#include "Engine/Text/TextContext.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

namespace ItemTextTestNs {

using Words = std::vector<char16_t>;

// The copy includes the terminator, so an empty text becomes {0} while a null pointer becomes an
// empty vector, and a comparison can tell the two apart.
Words Of(const char16_t *coded) {
    Words out;
    if (coded)
        out.assign(coded, coded + std::char_traits<char16_t>::length(coded) + 1);
    return out;
}
// Takes the words by the buffer's own count, so a terminator the builder left out or wrote twice
// shows up as a difference.
Words Of(const TArray<char16_t> &buffer) {
    return Words(buffer.Ptr(), buffer.Ptr() + buffer.Count());
}
// Puts the joint in place of the first text's terminator: {x, 0} and {y, 0} become {x,
// CONCAT_CODED, y, 0}. An empty first text adds no joint. The second must not be empty, or the
// result would end without a terminator.
Words Join(Words a, const Words &b) {
    if (a.empty())
        return b;
    a.back() = CONCAT_CODED;
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// Returns a copy, which stays valid after TextReleaseBuffers.
Words Id(u32 id) { return Of(TextEncodeId(id)); }

// The parameters do not follow the bit order: hidden is bit 18, the group end bit 19, the id
// starts at 20 and the kind at 30. The third parameter is the group end and not the kind.
u32 Word(u32 id, u32 low18, u32 groupEnd = 0, u32 kind = 0, u32 hidden = 0) {
    return low18 | hidden << 18 | groupEnd << 19 | id << 20 | kind << 30;
}
// For the usual visible words of kind 0. The argument takes bits 8 to 17 and lo the byte below.
u32 Arg(u32 id, u32 arg, u32 lo = 0, u32 groupEnd = 0) { return Word(id, lo | arg << 8, groupEnd); }

struct Texts {
    Words name, single, description;
};

// The inputs of one ItemNameBuild call. The defaults give the base name unchanged and no
// description, so a test sets only what its case is about.
struct Item {
    Words base = Of(TextEncodeId(5000));
    u32 quantity = 1, type = 2, scaling = 0, flags = 0, itemFlags = 0, unitValue = 0, priceTag = 0;
    std::vector<u32> code;

    Texts Build() const {
        TArray<char16_t> name, single, description;
        // An empty base is passed as null, which is not the same as {0}, an empty text with its
        // terminator.
        ItemNameBuild(base.empty() ? nullptr : base.data(), quantity, type, scaling, flags, itemFlags, unitValue,
                      priceTag, (u32)code.size(), code.data(), &name, &single, &description);
        return {Of(name), Of(single), Of(description)};
    }
};

// ---- the model's random cases ----------------------------------------------------------------

class Rng {
public:
    // The seed must not be 0, because shifts and exclusive ors of 0 give 0 for ever.
    explicit Rng(u32 seed) : m_x(seed) {}
    // A 32-bit xorshift. The stored digests depend on these three shifts and their order.
    u32 Next() {
        m_x ^= m_x << 13;
        m_x ^= m_x >> 17;
        m_x ^= m_x << 5;
        return m_x;
    }
    // Each call uses up one draw even when n is 1, and n must not be 0.
    u32 Below(u32 n) { return Next() % n; }

private:
    u32 m_x;
};

// The order and number of draws are fixed by the stored digests. One draw added, dropped or moved
// changes this case and all that follow, since they share one generator.
Item MakeCase(Rng &rng) {
    static constexpr u32 commonTypes[] = {0, 4, 5, 7, 8, 11, 13, 16, 17, 19, 20, 21, 32};
    static constexpr u32 flagBits[] = {0x1, 0x2, 0x10, 0x20, 0x100, 0x4000, 0x20000, 0x200000, 0x400000,
                                       0x800000, 0x4000000, 0x8000000, 0x10000000};
    Item item;
    // Two draws whichever way the first one falls. Half of the cases come from the short list, the
    // others from the whole table of 46 types.
    item.type = rng.Below(2) ? commonTypes[rng.Below(13)] : rng.Below(46);
    item.flags = rng.Next() & 0x7FF;
    item.itemFlags = 0;
    for (u32 bit : flagBits)
        if (rng.Below(4) == 0)
            item.itemFlags |= bit;
    // One case in three gets a quantity of 2 to 251. The second draw is made only then.
    item.quantity = rng.Below(3) == 0 ? rng.Below(250) + 2 : 1;
    item.scaling = rng.Below(3) == 0 ? rng.Below(21) : 0;
    item.unitValue = rng.Below(2) ? rng.Below(5000000) : 0;
    item.priceTag = rng.Below(2) ? rng.Below(100000) : 0;
    // Form 0 is a base that is not valid coded text, form 1 an empty one, form 2 a text with a
    // number, and the other five a plain text id.
    u32 form = rng.Below(8);
    if (form == 0) {
        item.base = {5, 0};
    } else if (form == 1) {
        item.base = {0};
    } else {
        u32 id = rng.Below(100000);
        item.base = form == 2 ? Of(TextEncode(id, TEXT_PARAM_NUM_1, rng.Below(70000), 0)) : Id(id);
    }
    static constexpr u32 marked[] = {542, 543, 546, 548, 577, 578, 587, 589, 600, 601, 638, 650};
    BOOL afterAffix = FALSE;
    for (u32 n = rng.Below(21); n; --n) {
        // The pick is drawn even when the next branch chooses from the marked ids and ignores it.
        u32 pick = rng.Below(8), id;
        // The short circuit matters: the extra draw happens only after an affix word.
        if (afterAffix && rng.Below(2))
            id = marked[rng.Below(12)];
        else if (pick == 0)
            id = rng.Below(21);
        else if (pick == 1)
            id = rng.Below(2) ? 595 : 7;
        else if (pick < 5)
            id = 513 + rng.Below(138);
        else
            id = 1 + rng.Below(650);
        afterAffix = id == 7 || id == 595;
        // Puts a word of id 8 in front of some affix words, on top of the n words drawn. Its
        // argument runs to 13, so 12 and 13 fall outside the kind table.
        if (afterAffix && rng.Below(4) == 0)
            item.code.push_back(Word(8, rng.Below(14) << 8));
        u32 low18;
        if (rng.Below(2)) {
            u32 small = rng.Below(2);
            // Drawn in a statement of its own, because C++ leaves open which operand of | is
            // evaluated first. With both draws in one expression, the result could depend on the
            // compiler.
            u32 lo = rng.Below(small ? 4 : 256);
            low18 = lo | rng.Below(small ? 16 : 64) << 8;
        } else {
            low18 = rng.Below(1 << 18);
        }
        // Three affix words in four get a built attribute value: bit 0 for the suffix and the
        // attribute above it. Attributes up to 579 go past the end of the table at 559, so the
        // refusal is covered too.
        if ((id == 7 || id == 595) && rng.Below(4)) {
            u32 attribute = rng.Below(580);
            u32 suffix = rng.Below(2);
            low18 = attribute << 1 | suffix | (rng.Below(4) == 0 ? 1u << 17 : 0);
        }
        // Arguments 40 to 51 lie around the end of the attribute table, whose first index outside
        // is 51.
        if (id == ITEM_MOD_ATTRIB && rng.Below(2)) {
            u32 lo = rng.Below(4);
            low18 = lo | (40 + rng.Below(12)) << 8;
        }
        u32 hidden = rng.Below(10) == 0;
        u32 end = rng.Below(3) == 0;
        // Kind 3 comes up once in ten words. Such words are never described, like those with the
        // hidden bit.
        u32 kind = rng.Below(10) == 0 ? 3 : rng.Below(3);
        item.code.push_back(Word(id, low18, end, kind, hidden));
    }
    return item;
}

// FNV-1a taken over 16-bit words instead of bytes. The 0xFFFF between the texts makes the digest
// change when a word moves from the end of one text to the start of the next.
u32 Digest(const Texts &texts) {
    u32 h = 0x811C9DC5;
    const Words *parts[] = {&texts.name, &texts.single, &texts.description};
    for (u32 k = 0; k < 3; ++k) {
        if (k)
            h = (h ^ 0xFFFF) * 0x01000193;
        for (char16_t w : *parts[k])
            h = (h ^ w) * 0x01000193;
    }
    return h;
}

// Prints the raw words of a failed case for comparison with the model. Eight chars are enough for
// four digits, a space and the terminator.
std::string Hex(const Words &words) {
    std::string out;
    char buf[8];
    for (char16_t w : words) {
        snprintf(buf, sizeof buf, "%x ", (unsigned)w);
        out += buf;
    }
    return out;
}

class ItemTextTest : public PropContextTest {};

TEST_F(ItemTextTest, MatchesTheModelOnRandomCodes) {
    std::ifstream in(TestDataPath("Item/text-digests.txt"));
    ASSERT_TRUE(in.good());
    // The seed belongs to the digest file. Another one would make every line fail.
    Rng rng(0x17E7);
    std::string line;
    u32 index = 0, failures = 0;
    while (std::getline(in, line)) {
        Item item = MakeCase(rng);
        Texts texts = item.Build();
        for (const Words *words : {&texts.name, &texts.single, &texts.description}) {
            // An empty vector means that nothing was written, and its data must not be handed to
            // the validator.
            if (!words->empty()) {
                ASSERT_TRUE(TextValidateCoded(words->data())) << "case " << index;
            }
        }
        // All mismatches are counted but just the first five are printed, since one wrong rule can
        // fail thousands of cases.
        if (Digest(texts) != std::stoul(line, nullptr, 16) && failures++ < 5)
            ADD_FAILURE() << "case " << index << " (Tools/ItemTextModel.py --case " << index << ")\nname "
                          << Hex(texts.name) << "\nsingle " << Hex(texts.single) << "\ndesc "
                          << Hex(texts.description);
        ++index;
        // Frees the encoder's buffers after each case, so ten thousand cases don't pile them up.
        // The texts compared above are copies.
        TextReleaseBuffers();
    }
    // Without this check a short or empty digest file would pass, as the loop would just end
    // early.
    EXPECT_EQ(index, 10000u);
    EXPECT_EQ(failures, 0u);
}

// ---- the rules' edge cases by hand -----------------------------------------------------------

Words Enc2(u32 id, u32 label, u32 number) {
    // The common shape of a modifier line: a text with a coded label and one number.
    return Of(TextEncode(id, TEXT_PARAM_CODED_1, TextEncodeId(label), TEXT_PARAM_NUM_1, number, 0));
}

TEST_F(ItemTextTest, EdgeCases) {
    const Words base = Id(5000);
    // The expected names come from the same tables the builder reads, so a change in the table
    // data does not break these cases.
    const u32 attr3 = ConstAttribGetNameText(3);
    const u32 prefixA = ConstItemGetAttributeText(10);
    const u32 suffixAttr = ConstItemGetAttributeText(12);
    // The low bit marks a suffix and the attribute sits above it, so attribute 12 as a suffix is
    // the value 25.
    auto affix = [](u32 attribute, BOOL suffix, u32 groupEnd = 0) {
        return Word(7, attribute << 1 | (suffix ? 1 : 0), groupEnd);
    };
    struct Case {
        const char *what;
        Item item;
        Words name, description;
    };
    Item plain;
    // The text flags come before the item flags, and both are plain u32, so the compiler won't
    // notice a swap. Scaling and price tag stay 0.
    auto with = [&](std::vector<u32> code, u32 type = 2, u32 quantity = 1, u32 flags = 0, u32 itemFlags = 0,
                    u32 unitValue = 0) {
        Item item = plain;
        item.code = code;
        item.type = type;
        item.quantity = quantity;
        item.flags = flags;
        item.itemFlags = itemFlags;
        item.unitValue = unitValue;
        return item;
    };
    // Two rows traced: argument 0x3FE is -2 in ten signed bits, and its line carries the number 2.
    // In the last row, 3 items at 2500 each make 7500, which the gold text splits into 7 and 500.
    const Case cases[] = {
        {"two 556 words make one line, from the later word",
         with({Arg(556, 5), Arg(556, 0x3FE)}), base, Enc2(2430, 2071, 2)},
        {"type 17 shows no modifier lines",
         with({Arg(528, 0, 7, 1), Arg(513, 0, 3)}, 17, 1, ITEM_TEXT_TYPE_LINE), base, Id(2461)},
        {"quantity 1 without affixes is the base name itself", with({}), base, {}},
        {"a quantity above 1 counts",
         with({}, 2, 12), Of(TextEncode(2357, TEXT_PARAM_NUM_1, 12, TEXT_PARAM_CODED_1, base.data(), 0)), {}},
        {"the first prefix wins",
         with({affix(10, FALSE), affix(11, FALSE)}),
         Of(TextEncode(2352, TEXT_PARAM_CODED_1, base.data(), TEXT_PARAM_CODED_2, TextEncodeId(prefixA), 0)), {}},
        {"hidden and kind-3 words are never described",
         with({Word(528, 7, 0, 0, 1), Word(528, 7, 0, 3), affix(10, FALSE) | 1u << 18}), base, {}},
        // The look-back of 546 reaches the kind word before its affix word: a kind outside the table
        // there leaves 546 out too, but only inside one group.
        {"the slaying look-back reads the kind before the affix word",
         with({Arg(8, 12), affix(12, TRUE), Arg(546, 3, 0, 1)}),
         Of(TextEncode(2355, TEXT_PARAM_CODED_1, base.data(), TEXT_PARAM_CODED_2, TextEncodeId(suffixAttr), 0)), {}},
        {"and stops at the start of the group",
         with({Arg(8, 12, 0, 1), affix(12, TRUE), Arg(546, 3, 0, 1)}),
         Of(TextEncode(2355, TEXT_PARAM_CODED_1, base.data(), TEXT_PARAM_CODED_2, TextEncodeId(suffixAttr), 0)),
         Enc2(2436, 2382, 3)},
        {"or of the code", with({affix(12, TRUE), Arg(546, 3, 0, 1)}),
         Of(TextEncode(2355, TEXT_PARAM_CODED_1, base.data(), TEXT_PARAM_CODED_2, TextEncodeId(suffixAttr), 0)),
         Enc2(2436, 2382, 3)},
        {"a pending condition waits for the next line",
         with({Arg(8, 4, 0, 1), Arg(528, 0, 3, 1)}), base,
         Join(Enc2(2436, 2372, 3),
              Of(TextEncode(2472, TEXT_PARAM_CODED_1,
                            TextEncode(2479, TEXT_PARAM_CODED_1, TextEncodeId(ConstCharGetKindText(4)), 0), 0)))},
        {"an inscribed upgrade is named by its inscription, not colour-coded",
         with({Word(7, 1u << 17 | 20 << 1), Word(7, 1u << 17 | 21 << 1, 1)}, ITEM_TYPE_COMPONENT, 1, ITEM_TEXT_COLORED),
         Of(TextEncode(56261, TEXT_PARAM_CODED_1, TextEncodeId(ConstItemGetAttributeText(20)), 0)), {}},
        {"a requirement in bracket form, colour-coded",
         with({Arg(633, 3, 9), Arg(635, 12)}, 2, 1, ITEM_TEXT_COLORED | ITEM_TEXT_BRACKETS),
         Of(TextEncode(2365, TEXT_PARAM_CODED_1, base.data(), 0)),
         Join(Of(TextEncode(2363, TEXT_PARAM_CODED_1, Enc2(2438, 2372, 12).data(), 0)),
              Of(TextEncode(2369, TEXT_PARAM_CODED_1,
                            TextEncode(2472, TEXT_PARAM_CODED_1, Enc2(2473, attr3, 9).data(), 0), 0)))},
        {"the item colour of a line marks the name",
         with({Arg(528, 0, 7)}, 2, 1, ITEM_TEXT_COLORED, 0x400000),
         Of(TextEncode(2370, TEXT_PARAM_CODED_1, base.data(), 0)),
         Of(TextEncode(2370, TEXT_PARAM_CODED_1, Enc2(2436, 2372, 7).data(), 0))},
        {"an item type without a name and the 606 text 'none' are never encoded",
         with({Arg(603, 1, 0, 1), Arg(606, 7)}, 2, 1, ITEM_TEXT_USAGE), base, {}},
        {"leading and trailing lines without any group",
         with({}, 5, 3, ITEM_TEXT_VALUE, 0x800001, 2500), Of(TextEncode(2357, TEXT_PARAM_NUM_1, 3, TEXT_PARAM_CODED_1,
                                                               base.data(), 0)),
         Join(Join(Id(2453), Id(2)),
              Of(TextEncode(2442, TEXT_PARAM_CODED_1, TextEncodeId(2393), TEXT_PARAM_CODED_2,
                            TextEncode(2500, TEXT_PARAM_NUM_1, 7, TEXT_PARAM_NUM_2, 500, 0), 0)))},
    };
    for (const Case &c : cases) {
        Texts texts = c.item.Build();
        EXPECT_EQ(texts.name, c.name) << c.what;
        EXPECT_EQ(texts.description, c.description) << c.what;
        // The expected texts are copies held in the cases, so releasing the buffers here does not
        // touch the rows still to come.
        TextReleaseBuffers();
    }
}

TEST_F(ItemTextTest, AnInvalidBaseNameIsEmpty) {
    Item item;
    item.base = {5, 0};
    EXPECT_TRUE(item.Build().name.empty());
    // With a quantity the count text is still built, around an empty string where the invalid name
    // would stand.
    item.quantity = 2;
    EXPECT_EQ(item.Build().name, Of(TextEncode(2357, TEXT_PARAM_NUM_1, 2, TEXT_PARAM_CODED_1, u"", 0)));
}

// A word whose argument is outside its table is left out (the rest of the item is described) and
// the item logs once.
TEST_F(ItemTextTest, ArgumentsOutsideTheirTablesDropOnlyTheirWord) {
    // The line that has to survive. Its text is the same whatever bad words stand around it.
    const u32 good = Arg(528, 0, 7);
    struct Bad {
        const char *what;
        std::vector<u32> words;
        u32 flags;
    };
    // Rows with more than one word check that the log line counts per item and not per word.
    const Bad bad[] = {
        {"attribute 51", {Arg(1, CHAR_ATTRIBS, 2)}, 0},
        {"item attribute 559", {Word(7, ITEM_ATTRIBUTES << 1)}, 0},
        {"kind 12", {Arg(8, 12)}, 0},
        {"colour 14", {Arg(589, ITEM_COLORS)}, 0},
        {"condition 9 and above", {Arg(631, 10, 1), Arg(645, 10)}, 0},
        {"skill 3434", {Word(582, SKILLS)}, 0},
        {"description 356", {Word(632, ITEM_DESCRIPTIONS)}, 0},
        {"restriction 51 in a requirement", {Arg(635, 12), Arg(637, 3)}, 0},
        {"an attribute without an evaluation class", {Word(7, 1), Arg(650, 44, 1)}, 0},
        {"an index beyond its text table", {Arg(606, 10), Arg(611, 2)}, ITEM_TEXT_USAGE},
    };
    for (const Bad &b : bad) {
        Item clean;
        clean.flags = b.flags;
        clean.itemFlags = 0x10;  // no affix text, so a bad word's affix mark changes no name
        clean.code = {good};
        // Built before the log is opened, so only lines from the item with the bad words are
        // counted.
        Texts expected = clean.Build();
        Item item = clean;
        item.code = b.words;
        // The bad words stand before and after the good one. The first group shows that the
        // builder reads on, and the second repeats the error without a second log line.
        item.code.push_back(good);
        item.code.insert(item.code.end(), b.words.begin(), b.words.end());
        CTestLog log;
        Texts texts = item.Build();
        EXPECT_EQ(texts.description, expected.description) << b.what;
        EXPECT_EQ(texts.name, expected.name) << b.what;
        EXPECT_EQ(log.Take().size(), 1u) << b.what;
        TextReleaseBuffers();
    }
}

TEST_F(ItemTextTest, GoldText) {
    struct Gold {
        u32 amount, flag;
        Words expected;
    };
    // 1000 is the step between the two units. The flag changes the text only when both parts are
    // present: 1001 gives 2500 with it and 2501 without. The last row is the largest u32, which a
    // signed division would get wrong.
    const Gold golds[] = {
        {0, 1, Of(TextEncode(2498, TEXT_PARAM_NUM_1, 0, 0))},
        {999, 0, Of(TextEncode(2498, TEXT_PARAM_NUM_1, 999, 0))},
        {1000, 1, Of(TextEncode(2499, TEXT_PARAM_NUM_1, 1, 0))},
        {1001, 1, Of(TextEncode(2500, TEXT_PARAM_NUM_1, 1, TEXT_PARAM_NUM_2, 1, 0))},
        {1001, 0, Of(TextEncode(2501, TEXT_PARAM_NUM_1, 1, TEXT_PARAM_NUM_2, 1, 0))},
        {4294967295u, 1, Of(TextEncode(2500, TEXT_PARAM_NUM_1, 4294967, TEXT_PARAM_NUM_2, 295, 0))},
    };
    for (const Gold &g : golds)
        EXPECT_EQ(Of(ItemCliGoldToText(g.amount, g.flag)), g.expected) << g.amount << ' ' << g.flag;
}

}  // namespace ItemTextTestNs
