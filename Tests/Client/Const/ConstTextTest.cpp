// Built-in texts, dates, clock times, durations, weekly rotations and key names.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <map>
#include <string>

#include "Base/File/File.h"
#include "Base/Lang/LangApi.h"
#include "Client/Const/Const.h"
#include "Base/Rtl/Str.h"
#include "Engine/Text/TextCoded.h"
#include "Engine/Text/TextContext.h"
#include "Tests/Client/Const/ConstTestUtil.h"
#include "Tests/PropFixture.h"

namespace {

// Text ids of the content tables, from the reference vectors.
u32 ContentText(const std::string &table, unsigned index) {
    // Built once, by the lambda called on the spot during the first lookup; later calls reuse the
    // map and do not read the vector file again.
    static std::map<std::pair<std::string, unsigned>, u32> s_texts = [] {
        std::map<std::pair<std::string, unsigned>, u32> texts;
        for (const ConstVector &v : ConstVectors("text"))
            texts[{v.args[0], (unsigned)std::stoul(v.args[1])}] = (u32)std::stoul(v.args[2]);
        return texts;
    }();
    auto it = s_texts.find({table, index});
    // A missing entry is recorded as a failure but does not stop the test, so the return below
    // must handle end() itself and gives 0 instead of dereferencing it.
    EXPECT_NE(it, s_texts.end()) << table << " " << index;
    return it == s_texts.end() ? 0 : it->second;
}

// Fixture for tests that encode text. It drops the text buffers a test has filled before the base
// fixture takes down its own set-up, so the order of the two calls in TearDown has to stay.
class ConstTextTest : public PropContextTest {
protected:
    void TearDown() override {
        TextReleaseBuffers();
        PropContextTest::TearDown();
    }
};

// Sets an environment variable for the scope of the object.
class CScopedEnv {
public:
    CScopedEnv(const char *name, const char *value) : m_name(name) {
        // The old value is copied into m_old at once, because the pointer from getenv may no
        // longer be valid after setenv.
        const char *old = getenv(name);
        // Tells an unset variable from one set to an empty string; the destructor removes the
        // first and restores the second.
        m_had = old != nullptr;
        if (old)
            m_old = old;
        setenv(name, value, 1);
        // Makes the C library read TZ again; without it local time conversions could go on using
        // the previous zone. For other variables the call changes nothing.
        tzset();
    }
    // Puts back the earlier state even when a failed assertion leaves the test early, so that no
    // zone or locale leaks into the next test.
    ~CScopedEnv() {
        if (m_had)
            setenv(m_name, m_old.c_str(), 1);
        else
            unsetenv(m_name);
        tzset();
    }

private:
    // Only the pointer is kept, so the name must outlive the object. The tests pass string
    // literals.
    const char *m_name;
    bool m_had = false;
    std::string m_old;
};

TEST(ConstTxtEmbTest, EnglishTexts) {
    const std::pair<unsigned, const char *> texts[] = {
        {0, "Veyrmont is currently installed at this location:"},
        {3, "> Run Veyrmont from its current location"},
        {17, "Downloading %u.%uMB (%uKB/sec)"},
        {22, "%u file remaining"},
        {42, "&Send report to Marrowin"},
        {46, "&Please enter any notes you think might be helpful to solving this problem."},
        {50, "Cancel send:%u"},
        {51, "Sho&w details >>"},
        {71, "&View results"},
    };
    // Variant 0 is the English one. Format specifiers and the & of button captions are compared
    // literally, as these are the raw texts before any formatting.
    for (auto [id, text] : texts)
        EXPECT_STREQ(ConstTxtEmbGetVariantText(id, 0), text) << id;
    EXPECT_NE(std::string(ConstTxtEmbGetVariantText(8, 0)).find("Unable To Connect"), std::string::npos);
    // The placeholder must still be in the text, since the value is filled in later.
    EXPECT_NE(std::string(ConstTxtEmbGetVariantText(10, 0)).find("%S"), std::string::npos);
    std::string required = ConstTxtEmbGetVariantText(40, 0);
    EXPECT_NE(required.find("Required:  %u MB"), std::string::npos);
    EXPECT_NE(required.find("Available: %u MB"), std::string::npos);
    for (unsigned id : {38u, 39u}) {
        std::string address = ConstTxtEmbGetVariantText(id, 0);
        // rfind with position 0 can match only at the very start, so this is a prefix test.
        EXPECT_EQ(address.rfind("https://", 0), 0u) << address;
        // The .invalid top-level domain is reserved and never resolves, so these texts cannot lead
        // to a real host.
        EXPECT_NE(address.find(".invalid/"), std::string::npos) << address;
    }
}

// The font table names a range file for every character range of every font, the files the
// realm's content (Tools/content/fonts.py, from Text.json) makes.
TEST(ConstFontTest, EveryRangeNamesTheContentsFile) {
    const std::vector<ConstVector> fonts = ConstVectors("font");
    ASSERT_EQ(fonts.size(), 120u);
    for (const ConstVector &v : fonts) {
        // The first argument is the font's index and the remaining six are its fields in the order
        // compared below. The result holds one file id for each character range.
        const std::vector<unsigned> args = ConstNumbers(v.args), files = ConstNumbers(v.result);
        const FontConst *font = ConstFontGet(args[0]);
        EXPECT_EQ(std::vector<unsigned>({font->fontIndex, font->variant, font->size, font->flags, font->extentX,
                                         font->extentY}),
                  std::vector<unsigned>(args.begin() + 1, args.end()));
        // Has to be an assertion that ends the test, because the loop below indexes files up to
        // CONST_FONT_RANGES.
        ASSERT_EQ(files.size(), CONST_FONT_RANGES);
        for (unsigned r = 0; r < CONST_FONT_RANGES; ++r) {
            // Checked first, since building a string from a null pointer is undefined.
            ASSERT_NE(font->files[r], nullptr) << args[0] << " " << r;
            // Room for two characters and the terminating zero that the string conversion below
            // relies on.
            char16_t path[3];
            // The vectors hold numeric file ids while the font table holds encoded paths, so the
            // id is converted before the two are compared.
            FileMakeArchivePath(files[r], path);
            EXPECT_EQ(std::u16string(font->files[r]), std::u16string(path)) << args[0] << " " << r;
        }
    }
}

TEST(ConstTxtEmbTest, VariantByCodePageAndLanguage) {
    // Rows: code-page classes 0..7; columns: languages 0..10 and 17.
    const int languages[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 17};
    // A language gets its own variant only under the matching class: language 3 gives variant 3 in
    // class 1, and 0, the English text, in every other row. Language 17 has no variant in any
    // class.
    const unsigned expected[8][12] = {
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {0, 0, 2, 3, 4, 5, 0, 0, 0, 0, 0, 0},
        {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, 0, 6, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0},
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0},
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 0},
    };
    for (int cls = 0; cls < 8; ++cls) {
        // The column is the position in languages, not the language number: language 17 is column
        // 11.
        for (unsigned l = 0; l < arrsize(languages); ++l)
            EXPECT_EQ(ConstTxtEmbGetVariant(cls, languages[l]), expected[cls][l]) << cls << " " << languages[l];
    }
    {
        // The blocks end each override before the next begins. They also show that the variant
        // follows the environment at the time of the call, as one process gets three different
        // ones in turn.
        CScopedEnv env("LC_ALL", "ko_KR.UTF-8");
        EXPECT_STREQ(ConstTxtEmbGet(13), ConstTxtEmbGetVariantText(13, 1));
    }
    {
        CScopedEnv env("LC_ALL", "de_DE.UTF-8");
        EXPECT_STREQ(ConstTxtEmbGet(20), ConstTxtEmbGetVariantText(20, 3));
    }
    {
        CScopedEnv env("LC_ALL", "C");
        EXPECT_STREQ(ConstTxtEmbGet(20), "Loading");
    }
}

// Encoding a secure string gives string 0 in its place: the client's own buttons and captions
// would show nothing.
TEST_F(ConstTextTest, StringsTheClientNamesItselfAreNotSecure) {
    // One bit for each text id, 32 to a word: id 419 is bit 3 of word 13.
    const u32 *secure = ConstTextGetSecureBitmap();
    auto isSecure = [secure](u32 id) { return (secure[id / 32] >> (id % 32) & 1) != 0; };
    for (u32 id : {25u, 26u, 346u, 58764u, 58899u})
        EXPECT_FALSE(isSecure(id)) << id;
    EXPECT_TRUE(isSecure(419));  // the bitmap still holds the others
}

TEST_F(ConstTextTest, HoursMinutesSeconds) {
    // Below one hour a different text, 31896, is used that has no hours; minutes and seconds keep
    // their leading zero.
    EXPECT_EQ(std::u16string(ConstTimeFormatHms(59)),
              TextEncode(31896, TEXT_PARAM_LITERAL_2, u"00", TEXT_PARAM_LITERAL_3, u"59", 0));
    EXPECT_EQ(std::u16string(ConstTimeFormatHms(3600)),
              TextEncode(31895, TEXT_PARAM_LITERAL_1, u"01", TEXT_PARAM_LITERAL_2, u"00", TEXT_PARAM_LITERAL_3, u"00", 0));
    // A thousand hours and more keep every digit.
    EXPECT_EQ(std::u16string(ConstTimeFormatHms(3600000 + 61)),
              TextEncode(31895, TEXT_PARAM_LITERAL_1, u"1000", TEXT_PARAM_LITERAL_2, u"01", TEXT_PARAM_LITERAL_3, u"01", 0));
    // The largest u32 shows that the seconds are treated as unsigned: 4294967295 is 1193046 hours,
    // 28 minutes and 15 seconds.
    EXPECT_EQ(std::u16string(ConstTimeFormatHms(0xFFFFFFFF)),
              TextEncode(31895, TEXT_PARAM_LITERAL_1, u"1193046", TEXT_PARAM_LITERAL_2, u"28", TEXT_PARAM_LITERAL_3,
                         u"15", 0));
}

TEST_F(ConstTextTest, Durations) {
    std::u16string hours = TextEncodeId(1638), minutes = TextEncodeId(1637);
    // The 9 seconds left over are dropped. The unit names go in as coded texts next to their
    // numbers.
    EXPECT_EQ(std::u16string(ConstTimeFormatHoursMinutes(3 * 3600 + 25 * 60 + 9)),
              TextEncode(59835, TEXT_PARAM_NUM_1, 3, TEXT_PARAM_CODED_1, hours.c_str(), TEXT_PARAM_NUM_2, 25,
                         TEXT_PARAM_CODED_2, minutes.c_str(), 0));
    std::u16string days = TextEncodeId(ContentText("s_unitStrs", TIME_UNIT_DAYS));
    // Only the largest unit is shown, so 3 days and 5 seconds becomes 3 days.
    EXPECT_EQ(std::u16string(ConstTimeFormatDuration(3 * 86400 + 5)),
              TextEncode(1635, TEXT_PARAM_NUM_1, 3, TEXT_PARAM_CODED_1, days.c_str(), 0));
    std::u16string month = TextEncodeId(ContentText("s_monthStr2", 12));
    // The flag chooses between two month tables, s_monthStr2 for TRUE and s_monthStr for FALSE.
    // Both are indexed by the month number as it stands, with 1 for the first.
    EXPECT_EQ(std::u16string(ConstTimeGetMonthText(12, TRUE)), month);
    EXPECT_EQ(std::u16string(ConstTimeGetMonthText(1, FALSE)), TextEncodeId(ContentText("s_monthStr", 1)));
}

TEST_F(ConstTextTest, ClockAndDateAgainstDatetime) {
    auto vectors = ConstVectors("clock");
    ASSERT_GT(vectors.size(), 60u);
    // Held as strings of their own, so they remain usable after the buffers are released at the
    // end of each round.
    std::u16string am = TextEncodeId(1632), pm = TextEncodeId(1633);
    for (const ConstVector &v : vectors) {
        // The zone must be set before any formatting call, since the expected fields are local
        // time in that zone. It is restored at the end of each round.
        CScopedEnv env("TZ", v.args[0].c_str());
        // Needs 64 bits: a file time counts 100-nanosecond steps since 1601.
        u64 fileTime = std::stoull(v.args[1]);
        unsigned year = std::stoul(v.args[2]), month = std::stoul(v.args[3]), day = std::stoul(v.args[4]);
        unsigned dow = std::stoul(v.args[5]), hour = std::stoul(v.args[6]), minute = std::stoul(v.args[7]);
        SCOPED_TRACE(v.args[0] + " " + v.args[1]);
        char16_t h24[8], h12[8], h12two[8], mm[8];
        // Hours 0 and 12 both show as 12, and 13 shows as 1.
        unsigned hour12 = hour % 12 ? hour % 12 : 12;
        StrPrintf(h24, 8, u"%u", hour);
        StrPrintf(h12, 8, u"%u", hour12);
        StrPrintf(h12two, 8, u"%02u", hour12);
        StrPrintf(mm, 8, u"%02u", minute);
        // Chosen from the 24-hour value, because hour12 no longer tells morning from afternoon.
        const std::u16string &marker = hour < 12 ? am : pm;
        EXPECT_EQ(std::u16string(ConstTimeFormatClock(fileTime, 0)),
                  TextEncode(100275, TEXT_PARAM_LITERAL_1, h12, TEXT_PARAM_LITERAL_2, mm, TEXT_PARAM_CODED_3,
                             marker.c_str(), 0));
        // The marker is passed along even on a 24-hour clock; this text differs from the 12-hour
        // one only in the hour.
        EXPECT_EQ(std::u16string(ConstTimeFormatClock(fileTime, CONST_CLOCK_24)),
                  TextEncode(100275, TEXT_PARAM_LITERAL_1, h24, TEXT_PARAM_LITERAL_2, mm, TEXT_PARAM_CODED_3,
                             marker.c_str(), 0));
        // The AM/PM flag switches to text 1634, and the two-digit flag pads the hour, so 7 becomes
        // "07".
        EXPECT_EQ(std::u16string(ConstTimeFormatClock(fileTime, CONST_CLOCK_AMPM | CONST_CLOCK_TWO_DIGIT_HOUR)),
                  TextEncode(1634, TEXT_PARAM_LITERAL_1, h12two, TEXT_PARAM_LITERAL_2, mm, TEXT_PARAM_CODED_3,
                             marker.c_str(), 0));
        std::u16string dayName = TextEncodeId(ContentText("s_dayStr", dow));
        std::u16string monthName = TextEncodeId(ContentText("s_monthStr", month));
        EXPECT_EQ(std::u16string(ConstTimeFormatDate(fileTime)),
                  TextEncode(1631, TEXT_PARAM_CODED_1, dayName.c_str(), TEXT_PARAM_NUM_2, day, TEXT_PARAM_CODED_3,
                             monthName.c_str(), TEXT_PARAM_NUM_4, year, 0));
        // The numeric form passes the month as a number and leaves parameter 1 unused, so its
        // numbering starts at 2.
        EXPECT_EQ(std::u16string(ConstTimeFormatDateNumeric(fileTime, TRUE)),
                  TextEncode(1630, TEXT_PARAM_NUM_2, day, TEXT_PARAM_NUM_3, month, TEXT_PARAM_NUM_4, year, 0));
        // Released in every round so that the texts of the whole vector list do not pile up until
        // TearDown.
        TextReleaseBuffers();
    }
    // The UTC flag ignores the zone: 2024-01-01 00:30 UTC shows "12" on a 12-hour clock.
    CScopedEnv env("TZ", "JST-9");
    // In the zone set above, nine hours ahead of UTC, this moment is 09:30, so a result that used
    // local time would show 9 and not 12.
    u64 halfPastMidnight = 133485426000000000ull;
    EXPECT_EQ(std::u16string(ConstTimeFormatClock(halfPastMidnight, CONST_CLOCK_UTC)),
              TextEncode(100275, TEXT_PARAM_LITERAL_1, u"12", TEXT_PARAM_LITERAL_2, u"30", TEXT_PARAM_CODED_3,
                         am.c_str(), 0));
}

TEST(ConstWeeklyTest, RotationsAgainstDatetime) {
    auto vectors = ConstVectors("weekly");
    ASSERT_GT(vectors.size(), 50u);
    for (const ConstVector &v : vectors) {
        std::vector<unsigned> a = ConstNumbers(v.args);
        // The first argument is the time; the other two are the ids expected from the A and B
        // rotations at that moment.
        EXPECT_EQ(ConstCharGetWeeklyIdAAt(a[0]), a[1]) << a[0];
        EXPECT_EQ(ConstCharGetWeeklyIdBAt(a[0]), a[2]) << a[0];
    }
    // Time 0 falls in the middle of the A rotation, so its id there is not 0.
    EXPECT_EQ(ConstCharGetWeeklyIdAAt(0), 12u);
}

TEST_F(ConstTextTest, KeyTexts) {
    // Text 8 is the wrapper for a plain literal, used for keys that are named by their own
    // character.
    auto literal = [](const char16_t *text) {
        return std::u16string(TextEncode(8, TEXT_PARAM_LITERAL_1, text, 0));
    };
    EXPECT_EQ(std::u16string(ConstKeyGetText(65)), literal(u"A"));
    EXPECT_EQ(std::u16string(ConstKeyGetText(90)), literal(u"Z"));
    EXPECT_EQ(std::u16string(ConstKeyGetText(48)), literal(u"0"));
    EXPECT_EQ(std::u16string(ConstKeyGetText(4)), literal(u"\\"));
    EXPECT_EQ(std::u16string(ConstKeyGetText(3)), literal(u"'"));
    EXPECT_EQ(std::u16string(ConstKeyGetText(17)), literal(u"`"));
    // Keys whose character is a control code or a space are named by their text.
    for (unsigned key : {9u, 18u, 20u, 21u, 22u, 0u, 116u})
        EXPECT_EQ(std::u16string(ConstKeyGetText(key)), TextEncodeId(ContentText("s_keyLowText", key))) << key;
    // F4, numeric-pad keys and the numbered keys above.
    EXPECT_EQ(std::u16string(ConstKeyGetText(35)),
              TextEncode(ContentText("s_keyLowText", 35), TEXT_PARAM_NUM_1, 4, 0));
    // The number is worked out from the key code: 97 is shown as 2, while 92 in the same block has
    // a name without a number.
    EXPECT_EQ(std::u16string(ConstKeyGetText(97)),
              TextEncode(ContentText("s_keyLowText", 97), TEXT_PARAM_NUM_1, 2, 0));
    EXPECT_EQ(std::u16string(ConstKeyGetText(92)), TextEncodeId(ContentText("s_keyLowText", 92)));
    EXPECT_EQ(std::u16string(ConstKeyGetText(108)),
              TextEncode(ContentText("s_keyLowText", 108), TEXT_PARAM_NUM_1, 2, 0));
    // Only the first encoded character is compared, the one that starts the literal wrapper. These
    // keys must be named by a text of the table, although codes such as 97 are also character
    // codes of letters.
    for (unsigned key = 91; key <= 106; ++key)
        EXPECT_NE(std::u16string(ConstKeyGetText(key)).substr(0, 1), std::u16string(TextEncodeId(8)).substr(0, 1)) << key;
    EXPECT_EQ(std::u16string(ConstKeyGetText(130)),
              TextEncode(ContentText("s_keyInfo", 130), TEXT_PARAM_NUM_1, 2, 0));
    EXPECT_EQ(std::u16string(ConstKeyGetText(201)),
              TextEncode(ContentText("s_keyInfo", 201), TEXT_PARAM_NUM_1, 12, 0));
    EXPECT_EQ(std::u16string(ConstKeyGetText(128)), TextEncodeId(ContentText("s_keyInfo", 128)));
    // Grouped keys: position within the group, then the group.
    const std::pair<unsigned, std::pair<unsigned, unsigned>> groups[] = {
        {229, {1, 1}}, {236, {8, 1}}, {237, {1, 2}}, {262, {1, 4}}, {293, {8, 7}}};
    // Groups hold eight keys: 229 to 236 is group 1 and 237 starts group 2. They do not form one
    // run, as 262 is the first key of group 4 while counting on from 229 would make it the second
    // of group 5. From there 293, which is 31 further, is the eighth of group 7.
    for (auto [key, pos] : groups) {
        EXPECT_EQ(std::u16string(ConstKeyGetText(key)),
                  TextEncode(ContentText("s_keyInfo", key), TEXT_PARAM_NUM_1, pos.first, TEXT_PARAM_NUM_2, pos.second, 0))
            << key;
        // ConstKeyGet takes its text from the long table but must give the same position and group
        // as ConstKeyGetText.
        EXPECT_EQ(std::u16string(ConstKeyGet(key)),
                  TextEncode(ContentText("s_keyInfoLong", key), TEXT_PARAM_NUM_1, pos.first, TEXT_PARAM_NUM_2,
                             pos.second, 0))
            << key;
    }
    // Key 253 lies between the grouped ranges and has a text without numbers.
    EXPECT_EQ(std::u16string(ConstKeyGetText(253)), TextEncodeId(ContentText("s_keyInfo", 253)));
    EXPECT_EQ(std::u16string(ConstKeyGet(297)), TextEncodeId(ContentText("s_keyInfoLong", 297)));
    const u32 *remap = ConstKeyGetDefaultRemap();
    // A default may be a low key code or lie from CONST_KEY_FIRST up to, but not including,
    // CONST_KEY_TERM; values between the two ranges name no key.
    for (unsigned i = 0; i < CONST_KEY_REMAP_COUNT; ++i)
        EXPECT_TRUE(remap[i] < CONST_KEY_LOW_COUNT || (remap[i] >= CONST_KEY_FIRST && remap[i] < CONST_KEY_TERM));
}

TEST_F(ConstTextTest, ObserverMatch) {
    // Indexed by match type; types 5 and 6 share one text.
    const u32 texts[] = {73504, 73499, 73500, 73501, 73497, 73496, 73496};
    for (u32 type = 0; type < 7; ++type) {
        ObserveMatch match = {type, 3, 14};
        EXPECT_EQ(std::u16string(ConstObserveFormatMatch(&match)),
                  TextEncode(texts[type], TEXT_PARAM_NUM_1, 3, TEXT_PARAM_NUM_2, 14, 0))
            << type;
    }
    // An index without a country gives null and not an empty text, so callers have to check for
    // it. Index 0 is a valid entry.
    EXPECT_EQ(ConstCharGetCountryText(196), nullptr);
    EXPECT_NE(ConstCharGetCountryText(0), nullptr);
}

}  // namespace
