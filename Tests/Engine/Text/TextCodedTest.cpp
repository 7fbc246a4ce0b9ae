/*
 * Checks the encoder that packs a string id and its parameters into a coded string of 16-bit
 * words, and the validator that accepts or refuses such strings. Expected strings are written as
 * hex words: TextHex turns coded output into that form for comparison, and TextWords turns hex
 * into words to feed the validator. Encoders that return a pointer draw on scratch buffers of the
 * shared text context, which stay in use until TextReleaseBuffers, while the TextBuffer functions
 * write into an array the caller owns. Malformed coded input yields a false verdict, whereas
 * misuse by calling code trips an assertion.
 */
#include "Engine/Text/TextCoded.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Engine/Text/TextContext.h"
#include "Engine/Text/TextParser.h"
#include "Tests/Engine/Text/TextTestUtil.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

namespace {

class TextCodedTest : public PropContextTest {
protected:
    // Scratch buffers taken by a test go back here, before the base fixture is torn down, so tests
    // may encode freely without releasing anything themselves.
    void TearDown() override {
        TextReleaseBuffers();
        PropContextTest::TearDown();
    }
};

// Number where text is due, or text where a number is due, does not compile.
template <class... A>
concept Encodable = requires(A... args) { TextEncode(1u, args...); };
// The concept supplies the id, so each list starts at the first parameter code: code and value
// alternate, and a final int stands for the closing 0.
static_assert(Encodable<TextParamNumber, int, int>);
static_assert(Encodable<TextParamNumber, unsigned, TextParamText, const char16_t *, int>);
static_assert(!Encodable<TextParamNumber, const char16_t *, int>);
static_assert(!Encodable<TextParamText, unsigned, int>);
static_assert(!Encodable<TextParamText, int, int>);
static_assert(!Encodable<TextParamNumber, u64, int>);
static_assert(!Encodable<TextParamNumber, int>);  // no terminator
static_assert(!Encodable<unsigned, int, int>);    // an untyped code

// Numbers are written in base 0x7f00, highest digit first, each digit raised by 0x100 to stay
// clear of the control words below that; bit 0x8000 marks that another digit follows. So 100000 =
// 3 * 32512 + 0x9a0 gives 8103 0aa0, and 32511, the largest single digit, gives 7fff. Parameter
// codes are stored in the same way: 0101 is code 1. Literal and nested coded values end with 0001,
// 0002 joins two strings, and 0000 ends the whole.
TEST_F(TextCodedTest, WorkedEncodings) {
    const char16_t *text = u"a[b]";
    struct Case {
        const char16_t *coded;
        const char *hex;
    } cases[] = {
        {TextEncodeId(5), "0105 0000"},
        {TextEncode(1240, TEXT_PARAM_NUM_1, 5, 0), "05d8 0101 0105 0000"},
        {TextEncodeId(100000), "8103 0aa0 0000"},
        {TextEncode(8, TEXT_PARAM_LITERAL_1, text, 0),
         "0108 0107 0061 005c 005b 0062 005c 005d 0001 0000"},
        {TextEncode(1382, TEXT_PARAM_CODED_1, TextEncodeId(5), 0), "0666 010a 0105 0001 0000"},
        {TextConcatId(TextEncodeId(5), 6), "0105 0002 0106 0000"},
        {TextEncodeId(32511), "7fff 0000"},
        {TextEncodeId(32512), "8101 0100 0000"},
        {TextEncodeId(1057030143), "ffff 7fff 0000"},
        {TextEncodeId(1057030144), "8101 8100 0100 0000"},
        {TextEncodeId(4294967295u), "8104 8908 08ff 0000"},
        // Units at and above 0x8000, and a backslash, in literal text.
        {TextEncode(1, TEXT_PARAM_LITERAL_2, u"\\\xffff\n", 0), "0101 0108 005c 005c ffff 000a 0001 0000"},
        // Units below the first text unit, which would end the literal early, become spaces.
        {TextEncode(1, TEXT_PARAM_LITERAL_1, u"a\x01" "b\x09" "c\x03", 0),
         "0101 0107 0061 0020 0062 0020 0063 0020 0001 0000"},
        {TextConcat(u"", 7, TEXT_PARAM_NUM_2, 40000, 0), "0002 0107 0102 8101 1e40 0000"},
        {TextConcatCoded(TextEncodeId(5), TextConcatId(TextEncodeId(6), 7)),
         "0105 0002 0106 0002 0107 0000"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TextHex(c.coded), c.hex);
}

TEST_F(TextCodedTest, KeysCopiedFromCodedIds) {
    // A word after the id with the continuation bit is a key, never a parameter.
    const std::u16string named = TextWords("8101 8100 0100 8101 0105 0000");
    EXPECT_TRUE(TextValidateCoded(named.c_str()));
    u64 key = 0;
    // The end pointer passed here lies one past the terminator. The id takes three words, so the
    // key is 8101 0105, or 1 * 32512 + 5 = 32517.
    CParser::FindKey(named.data(), named.data() + StrLen(named.data()) + 1, 1057030144, &key);
    EXPECT_EQ(key, 32517u);
    // The key stays directly behind the id, ahead of the added parameter; placed later it would no
    // longer be read as a key.
    EXPECT_EQ(TextHex(TextEncodeCoded(named.c_str(), TEXT_PARAM_NUM_1, 2, 0)),
              "8101 8100 0100 8101 0105 0101 0102 0000");
}

TEST_F(TextCodedTest, CallerBuffers) {
    TArray<char16_t> set, append;
    TextBufferSet(&set, 9, TEXT_PARAM_NUM_3, 1, 0);
    // Appending to an empty array writes no 0002 joiner, so the result equals that of
    // TextBufferSet.
    TextBufferAppend(&append, 9, TEXT_PARAM_NUM_3, 1, 0);
    EXPECT_EQ(TextHex(set.Ptr()), TextHex(append.Ptr()));
    EXPECT_EQ(TextHex(TextBufferAppendId(&append, 10)), "0109 0103 0101 0002 010a 0000");
    EXPECT_EQ(TextHex(TextBufferAppendCoded(&append, TextEncodeId(11))),
              "0109 0103 0101 0002 010a 0002 010b 0000");
    // The Set functions discard what the array held, where the Append functions keep it and join
    // with 0002.
    EXPECT_EQ(TextHex(TextBufferSetId(&append, 12)), "010c 0000");
    // The array form takes a count instead of a closing 0, and carries text as a pointer widened
    // to 64 bits.
    TextParam params[] = {{TEXT_PARAM_NUM_1, 7}, {TEXT_PARAM_LITERAL_1, (u64)(uintptr_t)u"x"}};
    EXPECT_EQ(TextHex(TextBufferAppendArray(&append, 13, params, 2)),
              "010c 0002 010d 0101 0107 0107 0078 0001 0000");
}

TEST_F(TextCodedTest, SecureStringsAreNotEncoded) {
    // One bit per id, 32 to a word: 35 = 32 + 3 is bit 3 of the second word.
    static const u32 bitmap[2] = {0, 1u << 3};  // id 35
    TextSetSecureStrings(40, bitmap);
    CTestLog log;
    // A secure id is replaced by id 0, which encodes as 0100, and the attempt is logged once; its
    // neighbour 34 encodes normally and logs nothing.
    EXPECT_EQ(TextHex(TextEncodeId(35)), "0100 0000");
    EXPECT_EQ(TextHex(TextEncodeId(34)), "0122 0000");
    std::vector<std::string> lines = log.Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Text: Encoding encrypted string (35). Check this string's security field.");
    // A coded id from the server is copied as it stands.
    EXPECT_EQ(TextHex(TextEncodeCoded(u"\x0123", 0)), "0123 0000");
    // Ids at or above the count are never secure.
    static const u32 wide[2] = {~0u, ~0u};
    // The count cannot change once set: 40 is registered above, so 41 trips the assertion.
    EXPECT_DEATH(TextSetSecureStrings(41, wide), "context->strCount == count");
}

TEST_F(TextCodedTest, ScratchPool) {
    TextContext *context = TextGetContext();
    const char16_t *kept = TextEncodeId(77);
    // With the buffer behind kept, these bring the number in use to 40. None may reuse an earlier
    // buffer, or the text behind kept would change.
    for (unsigned i = 0; i < 39; ++i)
        TextEncode(i, TEXT_PARAM_NUM_1, i, 0);
    EXPECT_EQ(TextHex(kept), "014d 0000");
    EXPECT_EQ(context->inUseCount, 40u);
    TextReleaseBuffers();
    EXPECT_EQ(context->inUseCount, 0u);
    // Released buffers are held for reuse only up to the spare limit, and the next encode takes
    // one of those spares.
    EXPECT_EQ(context->m_freeCount, TEXT_SCRATCH_SPARE_MAX);
    TextEncodeId(1);
    EXPECT_EQ(context->m_freeCount, TEXT_SCRATCH_SPARE_MAX - 1);
}

TEST_F(TextCodedTest, ValidationCases) {
    struct Case {
        const char *hex;
        bool valid;
    } cases[] = {
        {"0000", false},
        {"0001 0000", false},
        {"0002 0105 0000", false},
        {"0003 0061 0001 0000", false},
        {"0105 0107 0009 0001 0000", false},  // TAB
        {"0105 0107 000a 0001 0000", true},   // newline
        {"0105 0107 0061 0000", false},       // unterminated literal
        {"0105 0110 0000", false},            // code 16
        {"0105 010a 0105 0000", false},       // nested string ends with TERM_FINAL
        {"0105 0101 8101 0000", false},       // value cut short
    };
    for (const Case &c : cases) {
        std::u16string words = TextWords(c.hex);
        EXPECT_EQ(TextValidateCoded(words.c_str()), c.valid) << c.hex;
    }
    EXPECT_FALSE(TextValidateCoded(nullptr));
    // Words after the terminator lie outside the string; CParser::Validate sees them.
    std::u16string trailing = TextWords("0105 0000 0105 0000");
    // A successful Validate returns the position after the terminator. Here the first 0000 comes
    // two words before the given end, so the range is refused.
    EXPECT_EQ(CParser::Validate(trailing.data(), trailing.data() + 4, FALSE), nullptr);
    // A concatenation onto an empty string passes Validate but not TextValidateCoded.
    const char16_t *joined = TextConcatId(u"", 5);
    EXPECT_EQ(TextHex(joined), "0002 0105 0000");
    EXPECT_EQ(CParser::Validate(joined, joined + 3, FALSE), joined + 3);
    EXPECT_FALSE(TextValidateCoded(joined));
}

// Coded strings nest at most 32 deep; a hostile one 100,000 deep is refused without a crash.
TEST_F(TextCodedTest, DeepNestingRefused) {
    // Each level opens with an id and a coded parameter, and closes with 0001: depth 1 gives 0105
    // 010a 0105 0001, and c_str supplies the final 0000.
    auto nested = [](unsigned depth) {
        std::u16string words;
        for (unsigned i = 0; i < depth; ++i)
            words += u"\x0105\x010a";
        words += u"\x0105";
        words.append(depth, u'\x0001');
        return words;
    };
    EXPECT_TRUE(TextValidateCoded(nested(32).c_str()));
    EXPECT_FALSE(TextValidateCoded(nested(33).c_str()));
    EXPECT_FALSE(TextValidateCoded(nested(100000).c_str()));
}

// Vectors from Tools/TextCodedVectors.py, an encoder and validator written from the format.
TEST_F(TextCodedTest, ReferenceVectors) {
    std::ifstream in(TestDataPath("Text/CodedVectors.txt"));
    ASSERT_TRUE(in) << "missing vectors";
    std::string line;
    unsigned encodes = 0, verdicts = 0;
    // A line is either "enc id code:value ... = words" or "val verdict words", with the words run
    // together as one hex field. Lines of another kind are passed over.
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind == "enc") {
            unsigned id;
            fields >> id;
            std::vector<TextParam> params;
            std::vector<std::u16string> texts;
            // The parameters hold raw pointers into these strings. Growing the vector would move
            // the strings, and short ones keep their characters inside the object, so their
            // pointers would dangle; a vector line with more than 16 text parameters needs a
            // larger reserve.
            texts.reserve(16);
            std::string field;
            while (fields >> field && field != "=") {
                size_t colon = field.find(':');
                unsigned code = (unsigned)std::stoul(field.substr(0, colon));
                std::string value = field.substr(colon + 1);
                // Codes 7 to 12 take text, given in the file as hex words; other codes take a
                // decimal number.
                if (code >= 7 && code <= 12) {
                    texts.push_back(TextWords(value));
                    params.push_back({code, (u64)(uintptr_t)texts.back().c_str()});
                } else {
                    params.push_back({code, std::stoul(value)});
                }
            }
            std::string expected;
            fields >> expected;
            const char16_t *coded = TextEncodeArray(id, params.data(), (unsigned)params.size());
            EXPECT_EQ(TextHex(coded), TextHex(TextWords(expected).c_str())) << line;
            ++encodes;
        } else if (kind == "val") {
            int verdict;
            std::string words;
            fields >> verdict >> words;
            std::u16string coded = TextWords(words);
            EXPECT_EQ(TextValidateCoded(coded.c_str()), verdict) << line;
            ++verdicts;
        }
        // Released only after the comparison, since coded points into a scratch buffer.
        TextReleaseBuffers();
    }
    // An empty or truncated vector file would otherwise pass without checking anything.
    EXPECT_GT(encodes, 100u);
    EXPECT_GT(verdicts, 400u);
}

TEST_F(TextCodedTest, ProgrammingErrorsAssert) {
    TArray<char16_t> broken;
    // 0004 is a control word that cannot follow an id. Append checks the existing contents before
    // adding to them, so the damage is caught at this call.
    broken.Add(0x105);
    broken.Add(0x4);
    broken.Add(0);
    EXPECT_DEATH(TextBufferAppendId(&broken, 1),
                 "!buffer->Count\\(\\) \\|\\| \\(CParser::Validate\\(buffer->Ptr\\(\\), "
                 "buffer->Term\\(\\), true \\) == buffer->Term\\(\\)\\)");
    EXPECT_DEATH(TextConcatId(u"\x0004", 1), "!existing\\[0\\] \\|\\| ");
    // Only the first string of a concatenation may be empty; an empty second one asserts.
    EXPECT_DEATH(TextConcatCoded(TextEncodeId(1), u""), "codedString\\[0\\]");
    const char16_t *none = nullptr;
    EXPECT_DEATH(TextEncode(1, TEXT_PARAM_LITERAL_1, none, 0), "string");
    // A code outside 1..15 fails the final validation.
    TextParam bad[] = {{16, 1}};
    EXPECT_DEATH(TextEncodeArray(1, bad, 1),
                 "CParser::Validate\\(buffer->Ptr\\(\\), buffer->Term\\(\\), true \\) == "
                 "buffer->Term\\(\\)");
}

}  // namespace
