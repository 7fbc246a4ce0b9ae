// Line breaks against the Unicode line-breaking test data (UAX #14), on the lines written only in
// the characters the layout's rules speak of: Latin letters and digits, spaces, ideographs,
// kana, Hangul syllables and full-width forms. Two normalisations: the layout breaks before a run
// of spaces and consumes it where the data breaks after it, and positions at the text's ends do
// not count.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Frame/FrameTextPriv.h"

namespace {

const char kTestData[] = "/usr/share/unicode/auxiliary/LineBreakTest.txt";

bool InCorpus(u32 c) {
    return c == 0x20 || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           (c >= 0x3000 && c <= 0x9FAF) || (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFF00 && c <= 0xFFDC);
}

// Where the two rule sets differ by design: {character before, character after}, 0 for any (around
// a run of spaces, the characters on either side of the run).
struct Pair {
    char16_t before, after;
};
const Pair kAllowed[] = {
    {0xFF1A, 0x201C},  // a full-width colon may end a line before an opening quotation mark
    {0, 0x3000},       // the ideographic space is an ideograph here: a line may break before it
    {0, 0x301C},       // the wave dash is not among the characters that may not begin a line
};

bool IsAllowed(char16_t before, char16_t after) {
    for (const Pair &pair : kAllowed)
        if ((!pair.before || pair.before == before) && pair.after == after)
            return true;
    return false;
}

// The character after position k, past a run of spaces; 0 when the run ends the text.
char16_t After(const std::u16string &text, size_t k) {
    while (k < text.size() && text[k] == u' ')
        ++k;
    return k < text.size() ? text[k] : 0;
}

struct Case {
    std::u16string text;
    std::vector<bool> breakBefore;  // per position 0..n
    std::string line;
};

// Breaks the data allows between non-space characters, a run of spaces counting as a break at
// its start.
std::vector<bool> Normalised(const std::u16string &text, const std::vector<bool> &breaks) {
    const size_t n = text.size();
    std::vector<bool> out(n + 1, false);
    for (size_t k = 1; k < n; ++k) {
        if (text[k - 1] == u' ')
            continue;
        if (text[k] != u' ') {
            out[k] = breaks[k];
            continue;
        }
        // A run of spaces from k: the data's break after its end, if another character follows.
        size_t end = k;
        while (end < n && text[end] == u' ')
            ++end;
        if (end < n)
            out[k] = breaks[end];
    }
    return out;
}

std::vector<Case> ReadCases() {
    std::vector<Case> cases;
    std::ifstream in(kTestData);
    std::string line;
    while (std::getline(in, line)) {
        const std::string body = line.substr(0, line.find('#'));
        std::istringstream words(body);
        std::string word;
        Case c;
        bool usable = !body.empty();
        while (usable && words >> word) {
            if (word == "\xC3\x97") {          // ×
                c.breakBefore.push_back(false);
            } else if (word == "\xC3\xB7") {   // ÷
                c.breakBefore.push_back(true);
            } else {
                const u32 cp = u32(std::stoul(word, nullptr, 16));
                usable = InCorpus(cp);
                c.text.push_back(char16_t(cp));
            }
        }
        if (usable && c.text.size() >= 2 && c.breakBefore.size() == c.text.size() + 1) {
            c.line = body;
            cases.push_back(std::move(c));
        }
    }
    return cases;
}

}  // namespace

TEST(FrameTextBreak, AgreesWithTheUnicodeTestData) {
    const std::vector<Case> cases = ReadCases();
    ASSERT_GT(cases.size(), 100u) << kTestData << " (package unicode-data)";
    unsigned compared = 0;
    for (const Case &c : cases) {
        const std::vector<bool> want = Normalised(c.text, c.breakBefore);
        const char16_t *s = c.text.c_str();
        std::vector<bool> got(c.text.size() + 1, false);
        for (size_t k = 1; k < c.text.size(); ++k)
            got[k] = FrameTextBreakAllowed(s, s + k);
        for (size_t k = 1; k < c.text.size(); ++k) {
            // Ours at a space run's start; inside or after a run, or before a run that ends the
            // text, nothing is compared.
            const char16_t after = After(c.text, k);
            if (c.text[k - 1] == u' ' || !after)
                continue;
            ++compared;
            if (got[k] != want[k] && !IsAllowed(c.text[k - 1], after))
                ADD_FAILURE() << c.line << " at " << k << ": layout " << got[k] << ", data " << want[k];
        }
    }
    EXPECT_GT(compared, 200u);
}
