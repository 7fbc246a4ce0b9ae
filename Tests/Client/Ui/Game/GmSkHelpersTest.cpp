// The skill texts: seconds in quarters, value strings against the closed form of the scaling,
// description blocks, type lines, every skill of the constant table, ranks and availability.
// Expected coded texts are written word by word from the coded format, not by the encoder.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Client/Char/CharCliInt.h"
#include "Client/Char/CharSkills.h"
#include "Client/Const/Const.h"
#include "Client/Mission/MissionCliInt.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Game/GmSkHelpers.h"
#include "Engine/Text/TextContext.h"
#include "Tests/Support/GmViewHost.h"

namespace GmSkHelpersTest {

// ---- coded words ------------------------------------------------------------------------------------
using Words = std::u16string;

// Writes a number as digits to the base 0x7F00, highest first. Each word is 256 plus its digit,
// and all but the last carry 0x8000: 40000 is 1 x 32512 + 7488, giving 0x8101 and 0x1E40. A digit
// word stays below 0x8000 without the mark, and words under 256 remain free for separators. The
// loop runs once even for 0, which gives the single word 256.
Words Val(u32 v) {
    Words w;
    std::vector<u32> digits;
    do {
        digits.insert(digits.begin(), v % 0x7F00);
        v /= 0x7F00;
    } while (v);
    for (size_t i = 0; i < digits.size(); ++i)
        w += char16_t(256 + digits[i] + (i + 1 < digits.size() ? 0x8000 : 0));
    return w;
}
// A parameter uses either its number or its text. Seg decides by the code: 7 to 12 take the text,
// the others the number.
struct P {
    unsigned code;
    u32 number;
    Words text;
};
P Num(unsigned code, u32 n) { return {code, n, {}}; }
// Code 7 takes literal characters, while Cod nests another coded text, here under codes 10 to 12.
P Lit(const Words &text) { return {7, 0, text}; }
P Cod(unsigned code, const Words &coded) { return {code, 0, coded}; }
// One segment without its terminator.
Words Seg(u32 id, const std::vector<P> &params = {}) {
    // A text parameter must be closed by the word 1, but a number ends by itself at the first
    // digit without 0x8000. So text 4 with parameter 1 set to 2 is 0x104, 0x101, 0x102.
    Words w = Val(id);
    for (const P &p : params) {
        w += char16_t(256 + p.code);
        if (p.code >= 7 && p.code <= 12)
            w += p.text + u'\x01';
        else
            w += Val(p.number);
    }
    return w;
}
// The word 2 joins two segments into one text.
Words Cat(const Words &a, const Words &b) { return a + u'\x02' + b; }
// A null result becomes a visible marker, so a comparison fails with a readable message instead of
// building a string from null.
Words WordsOf(const char16_t *coded) { return coded ? Words(coded) : Words(u"<null>"); }

// value0 + (value15 - value0) x rank / 15, to the nearest integer (no ties: 15 is odd).
int ClosedForm(unsigned rank, int v0, int v15) {
    // C++ division truncates towards zero, so a negative remainder is moved up by 15 to get the
    // floor before rounding. For 100 to 3 at rank 1 the product is -97: q -6 and r -7 become -7
    // and 8, 16 is above 15, and the result is 100 - 7 + 1 = 94.
    long long n = (long long)(v15 - v0) * rank, q = n / 15, r = n % 15;
    if (r < 0) {
        q -= 1;
        r += 15;
    }
    return int(v0 + q + (2 * r > 15 ? 1 : 0));
}
// Scales both ends and writes text 4 for one number or 859 for a range. The choice is made on the
// rounded results, not on the ranks: 7 to 8 over ranks 0 to 5 gives 7 twice and so a single
// number.
Words ValueWords(int v0, int v15, unsigned lo, unsigned hi) {
    const int low = ClosedForm(lo, v0, v15), high = ClosedForm(hi, v0, v15);
    Words number = low == high ? Seg(4, {Num(1, u32(high))}) : Seg(859, {Num(1, u32(low)), Num(2, u32(high))});
    // The colour depends on the pair alone, so a pair that changes with rank is green even when
    // only one number is shown.
    if (v0 == v15)
        return number;
    return Cat(Cat(Seg(8, {Lit(u"<c=#8fff8f>")}), number), Seg(8, {Lit(u"</c>")}));
}

// Starts at skill 1 and returns SKILLS when nothing matches. That is no valid index, so callers
// compare with SKILLS before reading the table.
u32 FindSkill(const std::function<bool(const SkillConst &)> &match) {
    for (u32 s = 1; s < SKILLS; ++s)
        if (match(*ConstSkillGet(s)))
            return s;
    return SKILLS;
}

// Global because the log handler is a plain function with no place for a pointer to the test.
std::vector<std::u16string> g_log;
// Keeps errors and worse; lines of lower severity do not fail the test.
void CaptureLog(unsigned severity, const char16_t *text) {
    if (severity >= LOG_TYPE_ERROR)
        g_log.push_back(text);
}

class GmSkHelpersTest : public GmViewSupport::GmViewHost {
protected:
    // The tests write straight into the shared character and mission contexts, so the titles,
    // tiers and player id are emptied again before the host goes down.
    void TearDown() override {
        AttribStateRemove(kAgent);
        CharCliContext *c = CharCliGetContext();
        c->titles.SetCount(0);
        c->titleTiers.SetCount(0);
        MissionCliGetContext()->playerId = 0;
        GmViewHost::TearDown();
    }
    // Changes only the mission number that the helpers look up. No map is loaded.
    static void SetMission(u32 mission) { MissionCliGetContext()->mission = mission; }
    // The controlled character is reached in two steps, from the own player id to that player's
    // agent, so both are set. Passing another agent takes control away from kAgent.
    static void Control(u32 agent) {
        MissionCliGetContext()->playerId = kPlayer;
        CharCliPlayerGet(CharCliGetContext(), kPlayer)->agent = agent;
    }
    static constexpr u32 kAgent = 33;
    static constexpr u32 kPlayer = 6;
};

// ---- seconds --------------------------------------------------------------------------------------
// Quarters as Python's round(seconds * 4) gives them (ties to even), raised to 1 above 0.
TEST_F(GmSkHelpersTest, SecondsInQuartersRoundTiesToEven) {
    // Fractions are literal characters in text 8, joined behind the whole part.
    const Words quarter = Seg(8, {Lit(u"\u00BC")}), half = Seg(8, {Lit(u"\u00BD")}), three = Seg(8, {Lit(u"\u00BE")});
    // The eighths are exact in binary, so their products really are ties: 2.625 gives 10.5, goes
    // to 10 quarters and reads as 2 and a half, while 0.875 gives 3.5, goes to 4 and reads as 1
    // with no fraction. Below one second the whole part is the empty text 1, not the number 0.
    const struct {
        float seconds;
        Words words;
    } cases[] = {
        {0, Seg(1)},                                  // the empty text
        {0.1f, Cat(Seg(1), quarter)},                 // round(0.4) = 0, raised to 1
        {0.125f, Cat(Seg(1), quarter)},               // round(0.5) = 0; the empty whole part
        {0.375f, Cat(Seg(1), half)},                  // round(1.5) = 2
        {0.625f, Cat(Seg(1), half)},                  // round(2.5) = 2
        {0.75f, Cat(Seg(1), three)},                  // 3
        {0.875f, Seg(4, {Num(1, 1)})},                // round(3.5) = 4
        {1.5f, Cat(Seg(4, {Num(1, 1)}), half)},       // 6
        {2, Seg(4, {Num(1, 2)})},                     // 8
        {2.625f, Cat(Seg(4, {Num(1, 2)}), half)},     // round(10.5) = 10
        {40000, Seg(4, {Num(1, 40000)})},             // a number of two words
    };
    for (const auto &c : cases)
        EXPECT_EQ(WordsOf(GmSkillFormatSeconds(c.seconds)), c.words) << c.seconds;
    // The call runs in a child process that is expected to exit with code 1, so the test itself
    // goes on.
    EXPECT_EXIT(GmSkillFormatSeconds(-0.25f), testing::ExitedWithCode(1), "value >= 0");
}

// ---- value strings and descriptions ---------------------------------------------------------------
// Every value pair of every skill at every rank, and the default ranges: one number at one rank,
// a range otherwise, green exactly when the pair depends on the rank.
TEST_F(GmSkHelpersTest, ValueStringsFollowTheClosedFormOfTheScaling) {
    TArray<char16_t> buffer;
    // Counters for the two kinds of pair. They are checked after the loop, so the comparison
    // cannot pass with only one kind ever seen.
    unsigned ranged = 0, constant = 0;
    for (u32 s = 0; s < SKILLS; ++s) {
        const SkillConst &k = *ConstSkillGet(s);
        for (const u32 *pair : {k.scale1, k.scale2, k.scale3}) {
            // The pair holds the value at rank 0 and at rank 15. It is read as signed because a
            // pair may fall with rank.
            const int v0 = int(pair[0]), v15 = int(pair[1]);
            (v0 == v15 ? constant : ranged) += 1;
            for (unsigned rank = 0; rank <= 15; ++rank)
                ASSERT_EQ(WordsOf(GmSkillFormatValue(&buffer, v0, v15, rank, rank)), ValueWords(v0, v15, rank, rank))
                    << s << " rank " << rank;
            // 0 to 12 and 0 to 15 are the ranges a description uses without a rank, the latter for
            // title skills.
            for (unsigned high : {12u, 15u})
                ASSERT_EQ(WordsOf(GmSkillFormatValue(&buffer, v0, v15, 0, high)), ValueWords(v0, v15, 0, high)) << s;
        }
    }
    EXPECT_GT(constant, 0u);
    EXPECT_GT(ranged, 0u);
    // Pairs the table lacks: falling values, and a rank whose product is one off a half.
    for (auto [v0, v15] : {std::pair{100, 3}, std::pair{0, 1}, std::pair{7, 8}, std::pair{1000, 1001}})
        for (unsigned rank = 0; rank <= 15; ++rank)
            EXPECT_EQ(WordsOf(GmSkillFormatValue(&buffer, v0, v15, rank, rank)), ValueWords(v0, v15, rank, rank));
}

// Picks one skill for each shape a description can take and compares it with a text put together
// from the table, for three ways of asking: default range, one rank, and a given range.
TEST_F(GmSkHelpersTest, DescriptionBlocksJoinTypeLineDescriptionAndAttributeLine) {
    // A title equal to CHAR_TITLES means the skill has none. Types 17 and 18 are left out because
    // they have no type line, type 8 because it shows no attribute line, and the first pair must
    // differ so that the rank changes the text.
    const u32 attribute = FindSkill([](const SkillConst &k) {
        return k.title == CHAR_TITLES && k.attribute < CHAR_ATTRIBS && k.type != 8 && k.type != 17 && k.type != 18 &&
               k.scale1[0] != k.scale1[1];
    });
    const u32 title = FindSkill([](const SkillConst &k) { return k.title < CHAR_TITLES && k.type != 17 && k.type != 18; });
    const u32 none = FindSkill([](const SkillConst &k) { return k.title == CHAR_TITLES && k.attribute == CHAR_ATTRIBS && k.type == 3; });
    const u32 type8 = FindSkill([](const SkillConst &k) { return k.title == CHAR_TITLES && k.attribute < CHAR_ATTRIBS && k.type == 8; });
    const u32 noLine = FindSkill([](const SkillConst &k) { return k.title == CHAR_TITLES && k.type == 17; });
    for (u32 s : {attribute, title, none, type8, noLine})
        ASSERT_LT(s, SKILLS);
    // Builds the expected words from the constant table. A title takes precedence over an
    // attribute, and with neither the last block is the empty text 1.
    const auto expected = [](u32 s, unsigned lo, unsigned hi, bool concise) {
        const SkillConst &k = *ConstSkillGet(s);
        Words attrib = Seg(1);
        if (k.title < CHAR_TITLES)
            attrib = Seg(97702, {Cod(10, Seg(ConstTitleGet(k.title)->text))});
        else if (k.attribute < CHAR_ATTRIBS && k.type != 8)
            attrib = Seg(878, {Cod(10, Seg(ConstAttribGetNameText(k.attribute)))});
        // The three value pairs go into parameters 10, 11 and 12 of the description text, all over
        // the same range of ranks.
        const Words desc = Seg(concise ? k.shortDescriptionText : k.descriptionText,
                               {Cod(10, ValueWords(int(k.scale1[0]), int(k.scale1[1]), lo, hi)),
                                Cod(11, ValueWords(int(k.scale2[0]), int(k.scale2[1]), lo, hi)),
                                Cod(12, ValueWords(int(k.scale3[0]), int(k.scale3[1]), lo, hi))});
        const u32 typeId = GmSkillGetTypeTextId(s, FALSE);
        // Id 1 is the empty text. Without a type line the frame is 877 instead of 876, and the
        // description and attribute line each move down one parameter.
        if (typeId == 1)
            return Seg(877, {Cod(10, desc), Cod(11, attrib)});
        return Seg(876, {Cod(10, Seg(typeId)), Cod(11, desc), Cod(12, attrib)});
    };
    for (bool concise : {false, true}) {
        // The first two functions follow this preference. GmSkillBuildDescription has its own
        // argument and is called with the opposite value below, so reading the preference there
        // would fail.
        PrefSetFlag(PREF_FLAG_CONCISE_SKILL_DESCRIPTIONS, concise);
        for (u32 s : {attribute, title, none, type8, noLine}) {
            const bool hasTitle = ConstSkillGet(s)->title < CHAR_TITLES;
            EXPECT_EQ(WordsOf(GmSkillGetDescription(s)), expected(s, 0, hasTitle ? 15 : 12, concise)) << s;
            EXPECT_EQ(WordsOf(GmSkillGetDescriptionAtRank(s, 9)), expected(s, 9, 9, concise)) << s;
            EXPECT_EQ(WordsOf(GmSkillBuildDescription(s, 3, 5, !concise)), expected(s, 3, 5, !concise)) << s;
        }
    }
    EXPECT_TRUE(WordsOf(GmSkillGetDescription(noLine)).starts_with(Seg(877)));
    EXPECT_EQ(WordsOf(GmSkillGetAttribName(none)), Seg(1));
    EXPECT_EQ(WordsOf(GmSkillGetAttribName(attribute)), Seg(ConstAttribGetNameText(ConstSkillGet(attribute)->attribute)));
    EXPECT_EQ(GmSkillGetTimeValue(attribute), ConstSkillGet(attribute)->seconds1);
}

// ---- type lines -----------------------------------------------------------------------------------
TEST_F(GmSkHelpersTest, TypeLinesPickTheirVariantsByFlagsAndTheConcisePreference) {
    // Short names for the table below. V marks a variant with another type line, so the search
    // excludes it and it is tested on its own.
    constexpr u32 T = SKILLFLAG_TOUCH, E = SKILLFLAG_ELITE, H = SKILLFLAG_HALF_RANGE, V = SKILLFLAG_TYPE_VARIANT;
    // compat and combo stand for displayValue and smallValues[0] and matter only for type 14.
    // Equal numbers in the last two columns mean the preference makes no difference: type 6 with
    // touch reads 950 both ways, type 4 with touch 948 or 64891.
    const struct {
        u32 type, flags, compat, combo;
        u32 plainLine, conciseLine;  // the description's type line with flag 50 off, on
    } cases[] = {
        {4, T, 0, 0, 948, 64891},       {4, T | E, 0, 0, 949, 64889},  {4, H | E, 0, 0, 949, 71977},
        {5, H, 0, 0, 946, 64887},       {7, T, 0, 0, 936, 64885},      {10, H | E, 0, 0, 961, 71978},
        {6, T, 0, 0, 950, 950},         {3, E, 0, 0, 957, 957},        {28, 0, 0, 0, 18450, 18450},
        {14, H, 2, 0, 915, 64883},      {14, T, 64, 0, 36632, 71975},  {14, 0, 255, 0, 911, 911},
        {14, 0, 8, 2, 929, 929},        {14, 0, 185, 3, 919, 919},     {17, 0, 0, 0, 1, 1},
        {18, 0, 0, 0, 1, 1},
    };
    for (const auto &c : cases) {
        // The three flags must match exactly, not merely be present, so a row without E cannot
        // land on an elite skill.
        const u32 s = FindSkill([&](const SkillConst &k) {
            return k.type == c.type && (k.flags & (T | E | H)) == c.flags && !(k.flags & V) &&
                   (c.type != 14 || (k.displayValue == c.compat && k.smallValues[0] == c.combo));
        });
        ASSERT_LT(s, SKILLS) << "type " << c.type << " flags " << c.flags << " compat " << c.compat;
        for (bool concise : {false, true}) {
            PrefSetFlag(PREF_FLAG_CONCISE_SKILL_DESCRIPTIONS, concise);
            EXPECT_EQ(GmSkillGetTypeTextId(s, FALSE), concise ? c.conciseLine : c.plainLine) << s << " " << concise;
        }
        // The type line proper never shows elite, touch or half range.
        const u32 plain = GmSkillGetTypeTextId(s, TRUE);
        EXPECT_EQ(WordsOf(GmSkillGetTypeText(s)), Seg(plain));
        // Elite rows are left out because their plainLine is the elite wording, and rows with 1
        // because there the description has no type line to compare with.
        if (c.plainLine != 1 && !(c.flags & E)) {
            EXPECT_EQ(plain, c.plainLine) << s;
        }
    }
    // The variant of type 6, and global skills by profession or title.
    const u32 variant = FindSkill([](const SkillConst &k) { return k.type == 6 && (k.flags & V) && !(k.flags & E); });
    ASSERT_LT(variant, SKILLS);
    EXPECT_EQ(GmSkillGetTypeTextId(variant, FALSE), 92313u);
    // Type 22 is decided by title first and profession second. A skill of title 40 gets 73526, or
    // 73527 if elite, whatever its profession; otherwise profession 2 gives 932 or 933 and the
    // rest 934 or 935.
    for (u32 s = 1; s < SKILLS; ++s) {
        const SkillConst &k = *ConstSkillGet(s);
        if (k.type != 22)
            continue;
        const bool e = k.flags & E;
        const u32 want = k.title == 40 ? (e ? 73527 : 73526) : k.profession == 2 ? (e ? 933 : 932) : (e ? 935 : 934);
        EXPECT_EQ(GmSkillGetTypeTextId(s, FALSE), want) << s;
    }
}

// Type 29 has no line in missions of chapter group 5 and then uses text 877.
TEST_F(GmSkHelpersTest, TypeTwentyNineHasNoLineInChapterFive) {
    const u32 s = FindSkill([](const SkillConst &k) { return k.type == 29; });
    const u32 five = FindMission([](const MissionClientData &m) { return m.campaign == 5; });
    const u32 other = FindMission([](const MissionClientData &m) { return m.campaign != 5; });
    ASSERT_LT(s, SKILLS);
    ASSERT_LT(five, MISSIONS);
    // The mission is read when the helper is called, so the same skill changes its line without
    // any other step.
    SetMission(other);
    EXPECT_EQ(GmSkillGetTypeTextId(s, FALSE), 51773u);
    SetMission(five);
    EXPECT_EQ(GmSkillGetTypeTextId(s, FALSE), 1u);
    EXPECT_TRUE(WordsOf(GmSkillGetDescription(s)).starts_with(Seg(877)));
}

// Every skill of the table has a type line for its flags, concise or not, in every chapter: no
// fatal flag combination, no "no string" line, no log line.
TEST_F(GmSkHelpersTest, EverySkillOfTheTableHasItsTypeLine) {
    // The list is global and may hold lines from an earlier test.
    g_log.clear();
    LogAddHandler(CaptureLog);
    const u32 five = FindMission([](const MissionClientData &m) { return m.campaign == 5; });
    unsigned lines = 0;
    // The mission of chapter group 5 is included because type 29 loses its line there.
    for (u32 mission : {MISSION_NONE, five}) {
        SetMission(mission);
        for (bool concise : {false, true}) {
            PrefSetFlag(PREF_FLAG_CONCISE_SKILL_DESCRIPTIONS, concise);
            for (u32 s = 0; s < SKILLS; ++s) {
                // Both uses are walked: the line inside a description and the type line proper.
                for (BOOL forTypeLine : {FALSE, TRUE}) {
                    const u32 id = GmSkillGetTypeTextId(s, forTypeLine);
                    ASSERT_NE(id, 3u) << s;
                    lines += id != 1;
                }
                ASSERT_TRUE(TextValidateCoded(GmSkillBuildDescription(s, 0, 15, concise))) << s;
                // Releases the text buffers after each skill; the coded text just checked is not
                // used any more.
                TextReleaseBuffers();
            }
        }
    }
    LogRemoveHandler(CaptureLog);
    EXPECT_TRUE(g_log.empty()) << (g_log.empty() ? "" : GmViewSupport::Utf8(g_log[0].c_str()));
    // Four is two missions times two preferences, and the 2 counts both values of forTypeLine. On
    // average fewer than 400 skills in a pass may have the empty line, so helpers that returned 1
    // for everything would fail here.
    EXPECT_GT(lines, 4u * 2 * (SKILLS - 400));
}

// ---- ranks ----------------------------------------------------------------------------------------
TEST_F(GmSkHelpersTest, RankComesFromTheAttributeOrTheCharactersTitle) {
    const u32 attribute = FindSkill([](const SkillConst &k) { return k.title == CHAR_TITLES && k.attribute < CHAR_ATTRIBS; });
    const u32 none = FindSkill([](const SkillConst &k) { return k.title == CHAR_TITLES && k.attribute == CHAR_ATTRIBS; });
    const u32 title = FindSkill([](const SkillConst &k) { return k.title < CHAR_TITLES; });
    ASSERT_LT(attribute, SKILLS);
    EXPECT_EQ(GmSkillGetAttribRank(attribute, kAgent), 0u);   // before the server sent the attributes
    AttribStateCreate(kAgent, 0, 0);
    // A reference into the agent's state: the loop writes the value directly and the helper reads
    // it on the next call.
    AttribEntry &entry = AttribStateGet(kAgent)->attrib[ConstSkillGet(attribute)->attribute];
    // 0xFFFFFFFE is -2 when read as signed and must give rank 0, not a huge one.
    for (auto [value, rank] : {std::pair{0u, 0u}, std::pair{9u, 9u}, std::pair{14u, 14u}, std::pair{0xFFFFFFFEu, 0u}}) {
        entry.value = value;
        EXPECT_EQ(GmSkillGetAttribRank(attribute, kAgent), rank) << value;
    }
    EXPECT_EQ(GmSkillGetAttribRank(none, kAgent), 0u);

    // A title skill of the controlled character: tier value x 30 / divisor, at most 15. Tiers and
    // divisors the server sends that cannot give a rank give 0.
    Control(kAgent);
    CharCliContext *c = CharCliGetContext();
    const u32 t = ConstSkillGet(title)->title;
    EXPECT_EQ(GmSkillGetAttribRank(title, kAgent), 0u);   // the character lacks the title
    // The array is indexed by title, so it needs t + 1 entries before entry t can be written.
    c->titles.SetCount(t + 1);
    c->titles.Zero(0, t + 1);
    c->titleTiers.SetCount(3);
    c->titleTiers.Zero(0, 3);
    // Worked through: 3 x 30 / 10 is 9, 7 x 30 / 10 is 21 and held at 15, 1 x 30 / 4 is 7.5 and
    // cut to 7. Tier flag 1, a divisor of 0 and tier 5 outside the three tiers each give 0.
    const struct {
        u32 tier, tierFlags, tierValue, divisor, rank;
    } cases[] = {
        {1, 0, 3, 10, 9}, {1, 0, 7, 10, 15}, {2, 0, 1, 4, 7}, {1, 1, 3, 10, 0}, {1, 0, 3, 0, 0}, {5, 0, 3, 10, 0},
        {2, 0, 0xFFFFFFFF, 1, 15},
    };
    for (const auto &k : cases) {
        c->titles[t].current = 1;
        c->titles[t].track[0] = k.tier;
        c->titles[t].track[4] = k.divisor;
        // Tier 5 has no entry, so its values go to entry 0 instead of past the end. The title
        // itself still names tier 5.
        c->titleTiers[k.tier < 3 ? k.tier : 0] = {k.tierFlags, k.tierValue, nullptr};
        EXPECT_EQ(GmSkillGetAttribRank(title, kAgent), k.rank) << k.tier << " " << k.tierValue << "/" << k.divisor;
        // Clears the tiers so that no row is answered from the values of the one before.
        c->titleTiers.Zero(0, 3);
    }
    // Titles are known only for the controlled character, so asking for kAgent after control has
    // moved on is a fatal error. The expected message is a regular expression, hence the escaped
    // brackets.
    Control(kAgent + 1);
    EXPECT_EXIT(GmSkillGetAttribRank(title, kAgent), testing::ExitedWithCode(1), "CharCliAgentGetControlled\\(\\) == agentId");
    EXPECT_EXIT(GmSkillGetAttribRank(title, 0), testing::ExitedWithCode(1), "agentId");
}

// ---- availability ---------------------------------------------------------------------------------
TEST_F(GmSkHelpersTest, AvailabilityFollowsTheMapsRulesAndTheSealedDeck) {
    // Elite skills are excluded, so a refusal of this one can only come from flag 0x80000.
    const u32 limited = FindSkill([](const SkillConst &k) { return (k.flags & 0x80000) && !(k.flags & SKILLFLAG_ELITE); });
    const u32 elite = FindSkill([](const SkillConst &k) { return (k.flags & SKILLFLAG_ELITE) && k.profession; });
    const u32 plain = FindSkill([](const SkillConst &k) { return !(k.flags & (0x80000 | 0x2000000 | SKILLFLAG_ELITE | SKILLFLAG_COUNTERPART)) && k.profession; });
    // Map flag 0x40000 bars skills with flag 0x80000, and map type 1 bars elites. Each of the
    // three maps has one of these rules or neither, so every refusal points to a single rule.
    const u32 barring = FindMission([](const MissionClientData &m) { return (m.flags & 0x40000) && m.mapType != 1; });
    const u32 eliteBarred = FindMission([](const MissionClientData &m) { return !(m.flags & 0x40000) && m.mapType == 1 && m.value5 != 20; });
    const u32 open = FindMission([](const MissionClientData &m) { return !(m.flags & 0x40000) && m.mapType != 1; });
    for (u32 m : {barring, eliteBarred, open})
        ASSERT_LT(m, MISSIONS);
    // The elite-barring map still allows the limited skill, which shows that the two rules are
    // independent. Skill 0 is available even where skills are barred.
    const struct {
        u32 mission, skill;
        BOOL available;
    } cases[] = {
        {barring, limited, FALSE}, {barring, plain, TRUE}, {eliteBarred, elite, FALSE}, {eliteBarred, limited, TRUE},
        {open, elite, TRUE},       {MISSION_NONE, elite, TRUE}, {barring, 0, TRUE},
    };
    for (const auto &c : cases) {
        SetMission(c.mission);
        EXPECT_EQ(GmSkillIsAvailable(c.skill), c.available) << c.mission << " " << c.skill;
    }

    // All-skills maps grant every skill the map's flags allow; a sealed-deck map only its deck's.
    const u32 allSkills = 721, sealed = 796;
    SetMission(allSkills);
    EXPECT_TRUE(GmSkillIsAvailable(plain));
    SetMission(sealed);
    // Makes sure the map's own flag rule plays no part, so that only the deck decides in what
    // follows.
    ASSERT_FALSE(ConstMissionGetClientData(sealed)->flags & 0x40000);
    EXPECT_TRUE(GmSkillIsAvailable(plain));   // no seed: no deck
    const u32 seed = 4711;
    // The same seed goes to the preference and to ConstSealedDeckContains below, so both sides
    // speak of the same deck.
    PrefSetValue(PREF_VALUE_SEALED_SEED, seed);
    unsigned in = 0, out = 0;
    // Samples every third skill. The two counters prove that the sample held skills both inside
    // and outside the deck.
    for (u32 s = 1; s < SKILLS; s += 3) {
        const SkillConst &k = *ConstSkillGet(s);
        // Skills that other rules could refuse or replace are skipped, so the deck alone explains
        // the result.
        if (k.flags & (0x80000 | 0x2000000 | SKILLFLAG_ELITE | SKILLFLAG_COUNTERPART))
            continue;
        // Skill 2 is granted even when the deck does not contain it.
        const BOOL deck = ConstSealedDeckContains(s, seed, k.profession, FALSE) || s == 2;
        EXPECT_EQ(GmSkillIsAvailable(s), deck) << s;
        (deck ? in : out) += 1;
    }
    EXPECT_GT(in, 0u);
    EXPECT_GT(out, 0u);
    // Elites only of the character's own primary profession (none here).
    EXPECT_FALSE(GmSkillIsAvailable(elite));
    // A counterpart variant stands for its original.
    const u32 variant = FindSkill([&](const SkillConst &k) {
        // SKILLS as related skill means there is none, and it must be ruled out before it is used
        // as an index in the next line.
        if (!(k.flags & SKILLFLAG_COUNTERPART) || k.relatedSkill == SKILLS)
            return false;
        const SkillConst &o = *ConstSkillGet(k.relatedSkill);
        // The original is in the deck and the variant is not, so only looking up the original can
        // make the variant available.
        return !(o.flags & SKILLFLAG_ELITE) && ConstSealedDeckContains(k.relatedSkill, seed, o.profession, FALSE) &&
               !ConstSealedDeckContains(k.skillId, seed, k.profession, FALSE);
    });
    // The deck of this seed may hold no such pair, and then there is nothing to check.
    if (variant < SKILLS) {
        EXPECT_TRUE(GmSkillIsAvailable(variant));
    }
}

}  // namespace GmSkHelpersTest
