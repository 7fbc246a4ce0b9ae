/*
 * Checks how coded strings, runs of 16-bit words closed by a zero, are walked and turned into
 * text: ids are collected, templates take the place of segments, numbers are formatted, keys found
 * and id parameters resolved. The fixture's helpers pass CParser a start and an end pointer and
 * copy the results into standard containers. Decoding is a loop: Collect names the ids that can be
 * filled now, Substitute fills one and reports ids that became ready, and its output is the next
 * step's input. The last tests drive a pass into an assertion, in a child process.
 */
#include "Engine/Text/TextParser.h"

#include <gtest/gtest.h>

#include "Base/Rtl/Str.h"
#include "Engine/Text/TextContext.h"
#include "Tests/Engine/Text/TextTestUtil.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

namespace {

class TextParserTest : public PropContextTest {
protected:
    void TearDown() override {
        TextReleaseBuffers();
        PropContextTest::TearDown();
    }

    // The end pointer is one past the terminator, so the zero belongs to the range: for 0105 0000
    // it is coded + 2.
    static const char16_t *Term(const char16_t *coded) { return coded + StrLen(coded) + 1; }

    // The expansion of a template for the segment of coded (its parameters follow the id).
    static std::string Expand(const char16_t *coded, const char16_t *text) {
        // An id word holds the id plus 256, so id 20 is stored as 0114. Only one word is read, so
        // coded must start with an id that fits in one.
        std::u16string substituted = Substitute(coded, coded[0] - 256, text);
        // Substitution of a ready top-level segment gives 0003 <text> 0001 0000.
        EXPECT_EQ(substituted[0], CONCAT_LITERAL);
        // Three words go, the leading 0003 and the closing 0001 0000: a result of size 5 leaves a
        // text of 2 words.
        std::u16string body = substituted.substr(1, substituted.size() - 3);
        return TextUtf8(body.c_str());
    }

    // The returned string counts the terminator in its size, so comparisons must include it.
    // newIds is replaced, not appended to: it holds what this one step made ready.
    static std::u16string Substitute(const char16_t *coded, unsigned id, const char16_t *text,
                                     std::vector<u32> *newIds = nullptr) {
        TArray<char16_t> dest;
        TArray<u32> ids;
        CParser::Substitute(coded, Term(coded), id, text, &dest, &ids);
        if (newIds)
            newIds->assign(ids.begin(), ids.end());
        return std::u16string(dest.Ptr(), dest.Count());
    }

    static std::vector<u32> Collect(const char16_t *coded) {
        TArray<u32> ids;
        EXPECT_EQ(CParser::CollectIds(coded, Term(coded), &ids), Term(coded));
        return std::vector<u32>(ids.begin(), ids.end());
    }
};

TEST_F(TextParserTest, PlaceholderKeysAreHashesOfTheirNames) {
    // The hashed name includes the closing percent sign but not the opening one.
    const std::pair<const char16_t *, u32> keys[] = {
        {u"num1%", TEXT_KEY_NUM1}, {u"num2%", TEXT_KEY_NUM2}, {u"num3%", TEXT_KEY_NUM3},
        {u"num4%", TEXT_KEY_NUM4}, {u"num5%", TEXT_KEY_NUM5}, {u"num6%", TEXT_KEY_NUM6},
        {u"str1%", TEXT_KEY_STR1}, {u"str2%", TEXT_KEY_STR2}, {u"str3%", TEXT_KEY_STR3},
    };
    for (const auto &[name, key] : keys)
        EXPECT_EQ(StrHashI(name), key) << TextUtf8(name);
}

TEST_F(TextParserTest, FormatNumber) {
    // Only 1 is singular, 0 is plural, and the last value is the largest a u32 holds.
    const std::pair<u32, const char *> cases[] = {
        {0, "0[plur]"},
        {1, "1[sing]"},
        {999, "999[plur]"},
        {1000, "1[sep]000[plur]"},
        {1234567, "1[sep]234[sep]567[plur]"},
        {4294967295u, "4[sep]294[sep]967[sep]295[plur]"},
    };
    for (const auto &[value, text] : cases) {
        TArray<char16_t> words, dest;
        TextWriteValue(&words, value);
        words.Add(0);
        // The walk must stop on the terminator, which is the last word of the range, and not past
        // it.
        EXPECT_EQ(CParser::FormatNumber(words.Ptr(), words.Term(), &dest), words.Term() - 1);
        dest.Add(0);
        EXPECT_EQ(TextUtf8(dest.Ptr()), text);
    }
}

TEST_F(TextParserTest, ExpandTemplate) {
    // A hex escape takes in every hex digit after it, so a text placed right behind \x0003 must
    // not start with a digit or a letter from a to f.
    const char16_t *coded = TextEncode(20, TEXT_PARAM_NUM_1, 3, TEXT_PARAM_LITERAL_2, u"a\\b",
                                       TEXT_PARAM_CODED_2, u"\x0003xy\x0001\x0000", 0);
    // Key names ignore case and an unknown name gives nothing. A percent sign without a partner
    // drops the text from there on, so "a %num1 b" leaves "a ".
    struct Case {
        const char16_t *text;
        const char *expanded;
    } cases[] = {
        {u"%num1% item", "3[plur] item"},
        {u"%NUM1%!", "3[plur]!"},
        {u"%number%|%num1x%|", "||"},
        {u"100%%", "100%"},
        {u"50%", "50"},
        {u"a %num1 b", "a "},
        {u"<%str2%>", "<a\\\\b>"},  // the first of codes 8 and 11 wins, escapes kept
        {u"%num2%%str3%.", "."},      // no parameter: nothing
    };
    for (const Case &c : cases)
        EXPECT_EQ(Expand(coded, c.text), c.expanded) << TextUtf8(c.text);

    const char16_t *coded11 = TextEncode(20, TEXT_PARAM_CODED_2, u"\x0003xy\x0001\x0000", 0);
    EXPECT_EQ(Expand(coded11, u"<%str2%>"), "<xy>");
}

// Nested strings are decoded innermost first: an outer segment becomes ready, and its id is
// collected, in the pass that substitutes its last nested string.
TEST_F(TextParserTest, CollectAndSubstituteInnermostFirst) {
    const char16_t *inner = TextConcatId(TextEncodeId(11), 12);
    const char16_t *coded =
        TextConcat(TextEncodeId(9), 10, TEXT_PARAM_CODED_1, inner, TEXT_PARAM_NUM_1, 2, 0);
    // 10 is missing because its string parameter still holds the undecoded segments 11 and 12.
    EXPECT_EQ(Collect(coded), (std::vector<u32>{9, 11, 12}));

    std::vector<u32> ready;
    std::u16string step = Substitute(coded, 10, u"never", &ready);  // 10 is not ready
    EXPECT_EQ(step, std::u16string(coded, StrLen(coded) + 1));
    EXPECT_TRUE(ready.empty());

    step = Substitute(coded, 11, u"sword", &ready);
    EXPECT_TRUE(ready.empty());  // 12 still waits
    EXPECT_EQ(Collect(step.c_str()), (std::vector<u32>{9, 12}));
    step = Substitute(step.c_str(), 12, u"shield", &ready);
    EXPECT_EQ(ready, std::vector<u32>{10});
    // Both nested texts now sit in one string parameter, so %str1% gives "swordshield". Segment 9
    // is filled after 10 yet keeps its place in front.
    step = Substitute(step.c_str(), 10, u"%str1% x%num1%", &ready);
    step = Substitute(step.c_str(), 9, u"Take", &ready);
    EXPECT_EQ(TextHex(step.c_str()),
              TextHex((u"\x0003Take\x0001\x0003swordshield x2[plur]\x0001")));
}

TEST_F(TextParserTest, FindKeyTakesTheLastNamingSegment) {
    // Id 5 is named three times, the last time inside parameter 010a of the third segment. Its key
    // 8101 0103 reads as 1 * 32512 + 3, while the first segment's 8101 0102 would give 32512 + 2.
    std::u16string coded = TextWords("0105 8101 0102 0002 0106 0002 0105 010a 0105 8101 0103 0001 0000");
    const char16_t *term = Term(coded.c_str());
    u64 key = 99;
    CParser::FindKey(coded.c_str(), term, 5, &key);
    EXPECT_EQ(key, 32512u + 3);
    // A segment that names the id without a key sets 0; an id that is not found, as 7 below,
    // leaves the caller's value alone.
    CParser::FindKey(coded.c_str(), term, 6, &key);
    EXPECT_EQ(key, 0u);
    key = 99;
    CParser::FindKey(coded.c_str(), term, 7, &key);
    EXPECT_EQ(key, 99u);
}

const char16_t *ResolveName(unsigned value) {
    static const char16_t name[] = {0x0107, 0x0102, 0x0105, 0};  // id 7, code 2, number 5
    return value == 42 ? name : nullptr;
}

TEST_F(TextParserTest, ResolveParams) {
    const char16_t *coded = TextEncode(30, TEXT_PARAM_ID_1, 42, TEXT_PARAM_ID_2, 43,
                                       TEXT_PARAM_NUM_1, 42, TEXT_PARAM_CODED_1,
                                       TextEncode(31, TEXT_PARAM_ID_3, 42, 0), 0);
    // The resolver sees only parameters with codes 13 to 15, at any depth, so the number 42 stays
    // 0101 012a. A resolved name becomes a coded string parameter; 43 has no name and becomes the
    // empty literal 0108 0001.
    EXPECT_EQ(TextHex(TextResolveParams(coded, 13, 15, ResolveName)),
              "011e 010a 0107 0102 0105 0001 0108 0001 0101 012a "
              "010a 011f 010c 0107 0102 0105 0001 0001 0000");
    // A result that does not validate becomes string id 0.
    EXPECT_EQ(TextHex(TextResolveParams(coded, 1, 15, ResolveName)), "0100 0000");
}

// Encoding inside a resolver starts a parser pass while the resolving pass is still open.
const char16_t *EncodingResolver(unsigned) {
    return TextEncodeId(1);
}

TEST_F(TextParserTest, PassesDoNotNest) {
    const char16_t *coded = TextEncode(30, TEXT_PARAM_ID_1, 1, 0);
    EXPECT_DEATH(TextResolveParams(coded, 13, 15, EncodingResolver),
                 "!context->parserDebugDataStart");
}

TEST_F(TextParserTest, StructuralFaultDumpsTheString) {
    std::u16string coded = TextWords("0105 0101 0105 0004 0001 0107 0000");
    EXPECT_DEATH(
        {
            CTestLog log;
            TArray<u32> ids;
            // Not validated first: the walk meets word 4 where a parameter must stand.
            CParser::CollectIds(coded.c_str(), Term(coded.c_str()), &ids);
        },
        "IsParam\\(data\\)");
    CTestLog log;
    // Validate reports the same fault by returning null instead of asserting, and the dump goes to
    // the log.
    EXPECT_EQ(CParser::Validate(coded.c_str(), Term(coded.c_str()), TRUE), nullptr);
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"Text parser data string:",
                                                     "0105 0101 0105 0004 0001 0107 0000 ",
                                                     ""}));
}

}  // namespace
