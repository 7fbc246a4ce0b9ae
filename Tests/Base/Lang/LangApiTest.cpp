/*
 * Checks which languages are supported, in what order they are offered and which text ids name
 * them. Each row of s_cases goes through CheckLocale in a death-test child, which sets LC_ALL
 * before its first language call and hands its verdict back as an exit code. The remaining tests
 * call the API directly, apart from the index check, which expects the process to end.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <vector>

#include "Base/Lang/LangApi.h"

namespace {

// The offered order is fixed by the first call, so each locale is tried in a child of its own;
// the child exits with 0 when every check held.
struct LocaleCase {
    const char *locale;
    LANGUAGE supportedForCht;  // LangGetSupported(LANGUAGE_CHT)
    // The leading id is taken out of its ascending place, so a row keeps twelve ids: for de_DE 3
    // comes first and 2 is followed by 4. Leading does not imply support: zh_TW leads with 6, yet
    // English stands in for it.
    std::vector<int> offered;
};

const LocaleCase s_cases[] = {
    {"de_DE.UTF-8", LANGUAGE_GERMAN, {3, 0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 17}},
    {"ja_JP.UTF-8", LANGUAGE_ENGLISH, {8, 0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 17}},
    {"pl_PL.UTF-8", LANGUAGE_ENGLISH, {9, 0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 17}},
    {"en_US.UTF-8", LANGUAGE_ENGLISH, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 17}},
    {"zh_CN.UTF-8", LANGUAGE_CHS, {7, 0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 17}},
    {"zh_TW.UTF-8", LANGUAGE_ENGLISH, {6, 0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 17}},
    {"C", LANGUAGE_ENGLISH, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 17}},
};

void CheckLocale(const LocaleCase &c) {
    setenv("LC_ALL", c.locale, 1);
    bool ok = LangGetSupported(LANGUAGE_CHT) == c.supportedForCht &&
              LangGetSupported(LANGUAGE_INVALID) == c.supportedForCht &&
              LangGetSupported(LANGUAGE_FRENCH) == LANGUAGE_FRENCH &&
              LangGetOfferedCount() == c.offered.size();
    for (unsigned i = 0; i < c.offered.size(); ++i)
        ok = ok && LangGetOffered(i) == c.offered[i];
    // The order stays as first built.
    setenv("LC_ALL", "ko_KR.UTF-8", 1);
    ok = ok && LangGetOffered(0) == c.offered[0];
    // _exit skips the exit handlers and static destructors the child shares with the test runner.
    _exit(ok ? 0 : 3);
}

TEST(LangApiDeathTest, TheUsersLanguageLeadsTheOfferAndStandsInForUnsupportedOnes) {
    for (const LocaleCase &c : s_cases)
        EXPECT_EXIT(CheckLocale(c), ::testing::ExitedWithCode(0), "") << c.locale;
}

TEST(LangApi, Supported) {
    const bool supported[LANGUAGES] = {1, 1, 1, 1, 1, 1, 0, 1};
    for (int id = 0; id < LANGUAGES; ++id)
        EXPECT_EQ(LangIsSupported((LANGUAGE)id) != 0, supported[id]) << id;
    EXPECT_FALSE(LangIsSupported(LANGUAGE_INVALID));
    EXPECT_FALSE(LangIsSupported((LANGUAGE)LANGUAGES));
}

TEST(LangApi, NameTexts) {
    struct Case {
        int language;
        u32 name, alt;
    } cases[] = {
        {0, 2563, 57796}, {7, 2570, 57803}, {8, 57795, 57804}, {9, 44179, 57805},
        {10, 58781, 58782}, {11, 100298, 100298}, {16, 100298, 100298}, {17, 2572, 57806},
        {18, 100298, 100298}, {-1, 100298, 100298},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(LangGetNameText((LANGUAGE)c.language), c.name) << c.language;
        EXPECT_EQ(LangGetNameTextAlt((LANGUAGE)c.language), c.alt) << c.language;
    }
}

TEST(LangApiDeathTest, OfferedIndexOutOfRange) {
    // Twelve ids are offered, so 12 is the first index past the end.
    EXPECT_EXIT(LangGetOffered(12), ::testing::ExitedWithCode(1), "index < arrsize\\(s_langEnumLUT\\)");
}

}  // namespace
