#include "Net/GameLib/ChatText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Tests/TestSupport.h"

namespace {

// Lines "unit expected [exception]" from Python's unicodedata: full-width forms by NFKC (then as
// their ASCII unit normalises), katakana and half-width katakana as the hiragana letter of the
// same name; a half-width unit whose NFKC form is no katakana letter keeps that form.
std::string UnicodeReference() {
    const char *script =
        "import sys, unicodedata as u\n"
        "lines = []\n"
        "for c in range(0xFF01, 0xFF5F):\n"
        "    lines.append('%x %x' % (c, ord(u.normalize('NFKC', chr(c)))))\n"
        "for c in list(range(0x30A1, 0x30F7)) + list(range(0xFF66, 0xFFA0)):\n"
        "    k = u.normalize('NFKC', chr(c))\n"
        "    name = u.name(k)\n"
        "    if name.startswith('KATAKANA LETTER '):\n"
        "        lines.append('%x %x' % (c, ord(u.lookup(name.replace('KATAKANA', 'HIRAGANA')))))\n"
        "    else:\n"
        "        lines.append('%x %x exception' % (c, ord(k)))\n"
        "open(sys.argv[1], 'w').write('\\n'.join(lines) + '\\n')\n";
    return TestPythonOutput(script);
}

TEST(ChatText, NormalisedKanaAndFullWidthAgreeWithUnicode) {
    std::istringstream lines(UnicodeReference());
    std::string line;
    std::set<unsigned> exceptions;
    unsigned count = 0;
    while (std::getline(lines, line)) {
        unsigned ch, expect;
        char word[16] = "";
        ASSERT_GE(sscanf(line.c_str(), "%x %x %15s", &ch, &expect, word), 2) << line;
        if (ch <= 0xFF5E)
            expect = ChatFilterNormalize((char16_t)expect);  // the ASCII unit's own form
        if (word[0])
            exceptions.insert(ch);
        EXPECT_EQ((unsigned)ChatFilterNormalize((char16_t)ch), expect) << std::hex << ch;
        ++count;
    }
    EXPECT_EQ(count, 94u + 86u + 58u);
    // The prolonged mark and the two voiced marks have no letter: they keep their full-width
    // form.
    EXPECT_EQ(exceptions, (std::set<unsigned>{0xFF70, 0xFF9E, 0xFF9F}));
}

TEST(ChatText, NormaliseAsciiAndSymbols) {
    for (unsigned ch = 0; ch < 0x10000; ++ch) {
        bool space = (ch >= 32 && ch <= 47) || (ch >= 58 && ch <= 64) || (ch >= 91 && ch <= 96) ||
                     (ch >= 123 && ch <= 191) || (ch >= 0x3000 && ch <= 0x301F) ||
                     (ch >= 0x2010 && ch <= 0x2670) || (ch >= 0xFF61 && ch <= 0xFF65);
        unsigned norm = ChatFilterNormalize((char16_t)ch);
        unsigned expect = ch;
        if (space)
            expect = ' ';
        else if (ch >= 'A' && ch <= 'Z')
            expect = ch + 32;
        else if ((ch >= 0x30A1 && ch <= 0x30F6) || (ch >= 0xFF01 && ch <= 0xFF9F))
            continue;  // kana and full-width forms: checked against Unicode above
        EXPECT_EQ(norm, expect) << std::hex << ch;
    }
}

// One unit of each block (and of none), and which territories allow it.
TEST(ChatText, TerritoriesAllowTheirBlocks) {
    struct Case {
        char16_t ch;
        const char *allowed;  // territories 0 to 7
        u32 failure;          // when refused
    } cases[] = {
        {0x0001, "--------", 0x2},  {u'a', "11111111", 0},    {0x00E9, "11111111", 0},
        {0x03B1, "1-1-1--1", 0x8},  {0x2020, "11111111", 0},  {0x2122, "-1-11--1", 0x8},
        {0x3001, "-1-11111", 0x8},  {0x3042, "----1--1", 0x8}, {0x30A2, "----1--1", 0x8},
        {0x3105, "---1---1", 0x8},  {0x3131, "-1-----1", 0x8}, {0xAC00, "-1-----1", 0x8},
        {0xF900, "-1-11111", 0x8},  {0xFF21, "-1-11111", 0x8}, {0xFF71, "----1--1", 0x8},
        {0xFFE0, "-1-11111", 0x8},  {0x007F, "--------", 0x2}, {0xD800, "--------", 0x2},
        {0xFFFF, "--------", 0x2},
        // Ideographs by their flag bytes: 0x55, 0x80 and 0x40.
        {0x4E00, "-1-11111", 0x8},  {0x4E02, "-----111", 0x8}, {0x4E0C, "-----111", 0x8},
    };
    for (const Case &c : cases) {
        for (unsigned territory = 0; territory < 9; ++territory) {
            bool allowed = c.allowed[territory % 8] == '1';
            char16_t src[] = {u'x', c.ch, u'y', 0};
            char16_t dst[8];
            u32 failure = 0xDEAD;
            u32 result = ChatTextFilter(dst, src, 8, territory, FALSE, &failure);
            EXPECT_EQ(failure, allowed ? 0 : c.failure) << std::hex << (unsigned)c.ch << " " << territory;
            EXPECT_EQ(result, allowed ? 0 : CHAT_TEXT_ERROR);
            EXPECT_EQ(dst[1], allowed ? c.ch : u'#');
            EXPECT_EQ(std::u16string(dst).size(), 3u);
            // Unrestricted allows every block, never a control unit or one outside them.
            ChatTextFilter(dst, src, 8, territory, TRUE, &failure);
            EXPECT_EQ(failure, c.failure == 0x2 ? 0x2u : 0u) << std::hex << (unsigned)c.ch;
        }
    }
}

TEST(ChatText, TruncationAtMaxDstChars) {
    char16_t dst[8];
    u32 failure;
    EXPECT_EQ(ChatTextFilter(dst, u"abcdef", 4, 0, FALSE, &failure), CHAT_TEXT_ERROR);
    EXPECT_EQ(failure, 0x1u);
    EXPECT_EQ(std::u16string(dst), u"abc");
    EXPECT_EQ(ChatTextFilter(dst, u"abc", 4, 0, FALSE, &failure), 0u);
    EXPECT_EQ(std::u16string(dst), u"abc");
    EXPECT_EQ(ChatTextFilter(dst, u"a\x01\xAC00" u"def", 4, 0, FALSE, &failure), CHAT_TEXT_ERROR);
    EXPECT_EQ(failure, 0x1u | 0x2u | 0x8u);
    EXPECT_EQ(std::u16string(dst), u"a##");
    // A chat line of 200 units keeps 121.
    std::u16string line(200, u'w');
    std::vector<char16_t> out(122);
    ChatTextFilter(out.data(), line.c_str(), 122, 0, FALSE, &failure);
    EXPECT_EQ(std::u16string(out.data()), line.substr(0, 121));
}

std::u16string Filtered(std::u16string text, unsigned level = 3) {
    ChatFilterProfanity(text.data(), level);
    return text;
}

TEST(ChatText, ProfanityActions) {
    struct Case {
        const char16_t *in, *out;
    } cases[] = {
        // 1: anywhere, not split
        {u"a grumbix b", u"a ------- b"},
        {u"xgrumbixy", u"x-------y"},
        {u"grum bix", u"grum bix"},
        {u"grum.bix", u"grum.bix"},
        // 2: across spaces and punctuation
        {u"plorf", u"-----"},
        {u"xplorfx", u"x-----x"},
        {u"plo  rf!", u"---  --!"},
        {u"p.l,o!r?f", u"-.-,-!-?-"},
        // 3: from the start of a word
        {u"blat", u"----"},
        {u"blatant", u"----ant"},
        {u"oblat", u"oblat"},
        {u"bl at", u"bl at"},
        // 4: whole words only
        {u"quonk", u"-----"},
        {u"a quonk.", u"a -----."},
        {u"quonks", u"quonks"},
        {u"aquonk", u"aquonk"},
        {u"quo nk", u"quo nk"},
        // Other spellings of listed words
        {u"\uFF47\uFF52\uFF55\uFF4D\uFF42\uFF49\uFF58", u"-------"},
        {u"GrUmBiX!", u"-------!"},
        {u"\u30CC\u30E9\u30CC\u30E9", u"----"},
        {u"\uFF87\uFF97\uFF87\uFF97", u"----"},
        {u"\u306C\u3089\u306C\u3089", u"----"},
        {u"\u306C\u3089\u3000\u306C\u3089", u"\u306C\u3089\u3000\u306C\u3089"},
        // Several words, and nothing else touched
        {u"Grumbix, blat and QUONK!", u"-------, ---- and -----!"},
        {u"no words here \xD800\xDFFF", u"no words here \xD800\xDFFF"},
        {u"", u""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Filtered(c.in), c.out) << std::u16string(c.in).size();
}

TEST(ChatText, ProfanityLevels) {
    EXPECT_EQ(Filtered(u"vremmel", 1), u"vremmel");
    EXPECT_EQ(Filtered(u"vremmel", 2), u"-------");
    EXPECT_EQ(Filtered(u"vremmel", 3), u"-------");
    for (unsigned level : {0u, 4u, 255u, ~0u}) {
        EXPECT_EQ(Filtered(u"grumbix plorf blat quonk vremmel", level),
                  u"grumbix plorf blat quonk vremmel");
    }
}

TEST(ChatText, MatchOfSeventeenUnitsLosesItsSlot) {
    // A 16-unit word resolves when the next word begins; a 17-unit one has lost its slot by then,
    // taking its recorded shorter match with it.
    EXPECT_EQ(Filtered(u"zandravelloquint go"), u"---------------- go");
    EXPECT_EQ(Filtered(u"zandravelloquints go"), u"zandravelloquints go");
}

TEST(ChatText, LongTextUsesTheHeap) {
    std::u16string text;
    while (text.size() < 100000)
        text += u"xgrumbix \xDC00";
    std::u16string expect;
    while (expect.size() < 100000)
        expect += u"x------- \xDC00";
    EXPECT_EQ(Filtered(text), expect);
}

TEST(ChatText, WordTableShape) {
    // Every record is the child of exactly one node, children are sorted, the test words are in.
    std::vector<int> parents(CHAT_FILTER_RECORDS, 0);
    for (unsigned i = 0; i < CHAT_FILTER_ROOT_CHILDREN; ++i)
        ++parents[i];
    for (unsigned i = 0; i < CHAT_FILTER_RECORDS; ++i) {
        const FilterRec &rec = g_chatFilterRecs[i];
        ASSERT_LE((unsigned)rec.firstChild + rec.childCount, CHAT_FILTER_RECORDS);
        for (unsigned k = 0; k < rec.childCount; ++k) {
            ++parents[rec.firstChild + k];
            if (k) {
                EXPECT_LT(g_chatFilterRecs[rec.firstChild + k - 1].ch,
                          g_chatFilterRecs[rec.firstChild + k].ch);
            }
        }
        EXPECT_EQ(ChatFilterNormalize(rec.ch), rec.ch) << i;
        EXPECT_NE(rec.ch, u' ');
    }
    for (unsigned i = 0; i < CHAT_FILTER_RECORDS; ++i)
        EXPECT_EQ(parents[i], 1) << i;
    for (unsigned i = 1; i < CHAT_FILTER_ROOT_CHILDREN; ++i)
        EXPECT_LT(g_chatFilterRecs[i - 1].ch, g_chatFilterRecs[i].ch);
}

TEST(ChatTextDeathTest, ContractBreachesAreFatal) {
    char16_t dst[4];
    u32 failure;
    EXPECT_EXIT(ChatTextFilter(dst, u"a", 0, 0, FALSE, &failure), ::testing::ExitedWithCode(1),
                "maxDstChars");
    EXPECT_EXIT(ChatTextFilter(dst, u"a", 4, 0, FALSE, nullptr), ::testing::ExitedWithCode(1),
                "failureFlags");
    EXPECT_EXIT(ChatFilterProfanity(nullptr, 1), ::testing::ExitedWithCode(1), "text");
}

}  // namespace
