// The message of the day's rules: seasonal windows and weekly rotations against Python's
// datetime and calendar, the flag tokens, and the sections a file gives a client.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Base/Services/Profile.h"
#include "Client/Ui/Account/ActMotd.h"
#include "Tests/TestSupport.h"

namespace {

// Lines "s ROW SECONDS OPEN" for every window of 2026-2028 at its start and end second and one
// either side, and "w MINUTES H1 B1 H2 B2" for 300 weeks, at a week's first and last minute.
const char kReference[] = R"PY(
import calendar, datetime, sys
EPOCH = calendar.timegm((2001, 1, 1, 0, 0, 0))
ROWS = [((1,24,20),(2,7,20),0), ((6,20,19),(7,4,19),0), ((10,11,19),(11,2,20),0), ((12,12,20),(1,2,20),1),
        ((1,1,0),(1,2,20),0), ((3,7,19),(3,21,19),0), ((4,1,7),(4,2,7),0), ((4,3,19),(4,17,19),0),
        ((4,15,19),(5,6,19),0), ((7,17,19),(7,31,19),0), ((8,18,19),(9,1,19),0), ((9,6,19),(9,20,19),0),
        ((10,1,7),(11,1,8),0), ((11,14,20),(11,28,20),0)]
def at(y, m, d, h):
    return calendar.timegm((y, m, d, h, 0, 0)) - EPOCH
def window(row, year):
    (sm, sd, sh), (em, ed, eh), nxt = ROWS[row]
    return at(year, sm, sd, sh), at(year + nxt, em, ed, eh)
out = []
for year in (2026, 2027, 2028):
    for row in range(len(ROWS)):
        for edge in window(row, year):
            for t in (edge - 1, edge, edge + 1):
                y = datetime.datetime.fromtimestamp(t + EPOCH, datetime.timezone.utc).year
                start, end = window(row, y)
                out.append("s %d %d %d" % (row, t, 1 if start < t < end else 0))
FIRST = {24: (100075, 100076), 12: (100069, 100070), 25: (100073, 100074), 23: (100081, 100082),
         128: (100085, 100086), 129: (100079, 100080), 130: (100071, 100072), 131: (100077, 100078),
         132: (100083, 100084)}
SECOND = {28: (100057, 100058), 9: (100065, 100066), 14: (100063, 100064), 92: (100067, 100068),
          6: (100059, 100060), 30: (100061, 100062)}
A = [12, 130, 25, 24, 131, 129, 23, 132, 128]
B = [28, 9, 14, 92, 6, 30]
base = datetime.datetime(2001, 1, 1, tzinfo=datetime.timezone.utc)
first_week = base + datetime.timedelta(minutes=222660)
week = datetime.timedelta(weeks=1)
start = first_week + 1200 * week
for i in range(300):
    for moment in (start + i * week, start + (i + 1) * week - datetime.timedelta(minutes=1)):
        minutes = (moment - base) // datetime.timedelta(minutes=1)
        w = (moment - first_week) // week
        out.append("w %d %d %d %d %d" % ((minutes,) + FIRST[A[w % 9]] + SECOND[B[w % 6]]))
open(sys.argv[1], "w").write("\n".join(out) + "\n")
)PY";

// One inner vector per output line, without its leading letter: row, seconds and open flag in
// seasons; minutes and four text ids in weeks.
struct Reference {
    std::vector<std::vector<unsigned long>> seasons, weeks;
};

// The static local runs the Python script on first use and keeps the parsed result, so the two
// tests that need it share one run.
const Reference &LoadReference() {
    static const Reference s_reference = [] {
        Reference r;
        std::istringstream in(TestPythonOutput(kReference));
        std::string line;
        while (std::getline(in, line)) {
            // Skips the letter and the space after it. A line needs at least those two characters,
            // or substr throws; the script ends with a single newline, so no empty line follows
            // the last one.
            std::istringstream fields(line.substr(2));
            std::vector<unsigned long> values;
            for (unsigned long v; fields >> v;)
                values.push_back(v);
            (line[0] == 's' ? r.seasons : r.weeks).push_back(values);
        }
        return r;
    }();
    return s_reference;
}

TEST(ActMotdRules, SeasonalWindowsAgainstCalendar) {
    const auto &seasons = LoadReference().seasons;
    // Three years, each row's start and end, and three instants around each: with 14 rows that is
    // 3 * 14 * 6 = 252 lines.
    ASSERT_EQ(seasons.size(), 3u * ACT_MOTD_SEASONAL_ROWS * 6);
    unsigned open = 0;
    for (const auto &s : seasons) {
        EXPECT_EQ(ActMotdSeasonalOpen(unsigned(s[0]), u32(s[1])), BOOL(s[2])) << "row " << s[0] << " at " << s[1];
        // Adds up the reference's own flags, so a reference that was closed everywhere could not
        // pass unnoticed. The expected total is 3 * (2 * 14 - 1) = 81.
        open += unsigned(s[2]);
    }
    // Each window's start + 1 and end - 1 are inside, except row 3's end in the next year.
    EXPECT_EQ(open, 3u * (2 * ACT_MOTD_SEASONAL_ROWS - 1));
    // A row index equal to the row count has no window and must read as closed.
    EXPECT_FALSE(ActMotdSeasonalOpen(ACT_MOTD_SEASONAL_ROWS, u32(seasons[1][1])));
}

// A window is worked out from the year of the moment asked about. In January 2027 row 3 therefore
// means December 2027 to January 2028 and is closed, while row 4, from January 1 00:00 to January
// 2 20:00, covers the days after New Year.
TEST(ActMotdRules, NewYearShowsRowFourInsteadOfThree) {
    // 2026-12-20 10:00 and 2027-01-01 10:00 UTC in seconds since 2001.
    const u32 december = 819453600, january = december + 12 * 86400;
    EXPECT_TRUE(ActMotdSeasonalOpen(3, december));
    EXPECT_FALSE(ActMotdSeasonalOpen(4, december));
    EXPECT_FALSE(ActMotdSeasonalOpen(3, january));
    EXPECT_TRUE(ActMotdSeasonalOpen(4, january));
}

// Week 1200 after the rotation's origin starts at minute 222660 + 1200 * 10080 = 12318660. There
// 1200 % 9 = 3 picks key 24, texts 100075 and 100076, and 1200 % 6 = 0 picks key 28, texts 100057
// and 100058. The week's last minute, 12328739, must give the same four.
TEST(ActMotdRules, WeeklyRotationsAgainstDatetime) {
    const auto &weeks = LoadReference().weeks;
    // 300 weeks with two moments each.
    ASSERT_EQ(weeks.size(), 600u);
    for (const auto &w : weeks) {
        u32 out[4];
        ActMotdWeeklyTexts(u32(w[0]), out);
        // The first number of a line is the minute asked about; the remaining four are the
        // expected ids.
        EXPECT_EQ(std::vector<unsigned long>(out, out + 4), std::vector<unsigned long>(w.begin() + 1, w.end()))
            << "minute " << w[0];
    }
}

TEST(ActMotdRules, FlagTokens) {
    // A failing row still lists bits: those of the tokens read before the bad one. "LangEnglish
    // LangKlingon" fails but leaves 1, while "XLangEnglish" fails at once and leaves 0.
    const struct {
        const char16_t *tokens;
        BOOL ok;
        u32 bits;
    } cases[] = {
        {u"", TRUE, 0},
        {u" \t ", TRUE, 0},
        {u"LangEnglish LocEurope", TRUE, 0x40001},
        {u"langenglish\tLOCEUROPE", TRUE, 0x40001},
        {u"LangEnglishUK LocCHNx", TRUE, 0x400001},   // a token need only begin with a word
        {u"LangCHT LangCHS LocCHT LocCHS LocJPN", TRUE, 0x380000 | 0xC0},
        {u"LangPolish  LangRussian LocAmerica LocKorea", TRUE, 0x30600},
        {u"LangEnglish LangKlingon", FALSE, 1},
        {u"XLangEnglish", FALSE, 0},
        {u"Lang", FALSE, 0},
        {u"LangEnglish,LocEurope", TRUE, 1},    // no comma separates: one token
    };
    for (const auto &c : cases) {
        // Starts from a value no row expects, so the empty strings show that the parser itself
        // writes the zero.
        u32 bits = 0xDEAD;
        EXPECT_EQ(ActMotdParseFlags(c.tokens, &bits), c.ok);
        EXPECT_EQ(bits, c.bits);
    }
    const char16_t *bad = nullptr;
    unsigned units = 0;
    u32 bits = 0;
    const char16_t text[] = u"LocJPN Klingon\tLangEnglish";
    EXPECT_FALSE(ActMotdParseFlagsEx(text, &bits, &bad, &units));
    // "LocJPN" and the space take units 0 to 6, so the bad token starts at unit 7, and "Klingon"
    // is 7 units long. The pointer goes into the caller's text, with the length given separately
    // because no terminator follows the token.
    EXPECT_EQ(bad, text + 7);
    EXPECT_EQ(units, 7u);
}

TEST(ActMotdRules, ClientFlags) {
    // The second argument picks a bit in the low half and the territory a bit counted from 16.
    // Territory 2 with 0 gives 1 << 18 | 1 << 0 = 0x40001, the same bits as the tokens
    // "LangEnglish LocEurope".
    EXPECT_EQ(ActMotdClientFlags(2, 0), 0x40001u);
    EXPECT_EQ(ActMotdClientFlags(-1, 3), 0x10008u);  // no territory counts as 0
    EXPECT_EQ(ActMotdClientFlags(0, 10), 0x10400u);
    // Values no bit stands for add none.
    EXPECT_EQ(ActMotdClientFlags(40, 3), 0x8u);
    EXPECT_EQ(ActMotdClientFlags(1, 99), 0x20000u);
}

// Parses the text behind a byte order mark and returns the headers of the sections that the flags
// let through, in file order. The entries are read after the profile is closed, so they must not
// depend on it.
std::vector<std::u16string> Headers(const std::u16string &text, u32 flags) {
    HProfile profile = ProfileCreate();
    ProfileParse(profile, (u"\xFEFF" + text).c_str());
    std::vector<ActMotdEntry> entries;
    ActMotdCollectFile(profile, flags, &entries);
    HandleClose(profile);
    std::vector<std::u16string> headers;
    for (const ActMotdEntry &e : entries) {
        // Entries from a file carry their own text and mark it with this value, where built-in
        // entries hold a text id.
        EXPECT_EQ(e.headerText, ACT_MOTD_TEXT_LITERAL);
        headers.push_back(e.header);
    }
    return headers;
}

TEST(ActMotdRules, SectionsByTheClientsFlags) {
    // An exact line needs all of its flags, a partial line at least one, and an empty or absent
    // line asks for nothing. An unknown token drops its section even if the known ones match, and
    // the filter section is left out whatever the case of its name, even with a header.
    const std::u16string file =
        u"[Welcome]\nheader = Welcome\ntext = \"Hello, world\"\n"
        u"[EuEnglish]\nexact = LangEnglish LocEurope\nheader = Eu\n"
        u"[FrenchOrGerman]\npartial = LangFrench LangGerman\nheader = FrDe\n"
        u"[Broken]\nexact = LangEnglish Bogus\nheader = Broken\n"
        u"[chatfilter]\ncensor = a\nheader = Filter\n"
        u"[EmptyPartial]\npartial =\nexact =\nheader = Always\n";
    CTestLog log;
    EXPECT_EQ(Headers(file, ActMotdClientFlags(2, 0)), (std::vector<std::u16string>{u"Welcome", u"Eu", u"Always"}));
    // Territory 0 lacks the LocEurope bit, so the exact section falls away although the language
    // matches.
    EXPECT_EQ(Headers(file, ActMotdClientFlags(0, 0)), (std::vector<std::u16string>{u"Welcome", u"Always"}));
    // Bits 2 and 3 each satisfy the partial line on their own, in this check and the next; the
    // territory plays no part in it.
    EXPECT_EQ(Headers(file, ActMotdClientFlags(2, 2)), (std::vector<std::u16string>{u"Welcome", u"FrDe", u"Always"}));
    EXPECT_EQ(Headers(file, ActMotdClientFlags(1, 3)), (std::vector<std::u16string>{u"Welcome", u"FrDe", u"Always"}));
    const auto lines = log.Take();
    // Each of the four Headers calls parses the file anew and reports the token once.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Unknown flag token 'Bogus' in MotD file"), 4);

    // The body keeps its comma when quoted; a long unknown token is quoted at 64 units.
    HProfile profile = ProfileCreate();
    const std::u16string longToken(100, u'z');
    ProfileParse(profile, (u"\xFEFF" + file + u"[Long]\npartial = " + longToken + u"\n").c_str());
    std::vector<ActMotdEntry> entries;
    // 0x10001 is what ActMotdClientFlags(0, 0) gives: bit 16 for the territory and bit 0 for the
    // language.
    ActMotdCollectFile(profile, 0x10001, &entries);
    HandleClose(profile);
    // Stops the test here if nothing was collected, as entries[0] is read next.
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries[0].body, u"Hello, world");
    const auto longLines = log.Take();
    EXPECT_NE(std::find(longLines.begin(), longLines.end(),
                        "Unknown flag token '" + std::string(64, 'z') + "' in MotD file"),
              longLines.end());
}

TEST(ActMotdRules, BuiltInAnnouncements) {
    // 2026-12-20 10:00 UTC: row 3, then the two rotations.
    const u32 seconds = 819453600;
    std::vector<ActMotdEntry> entries;
    // Takes the same moment in seconds for the seasonal windows and in minutes for the rotations.
    // Minute 13657560 lies in week (13657560 - 222660) / 10080 = 1332, which both 9 and 6 divide,
    // so each rotation stands at its first entry.
    ActMotdCollectBuiltIn(seconds, seconds / 60, &entries);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].headerText, 99859u);
    EXPECT_EQ(entries[0].bodyText, 99860u);
    // An entry shown by text id still has a non-empty header string, here just dots; the text
    // itself comes from headerText.
    EXPECT_EQ(entries[0].header, u"...");
    u32 weekly[4];
    ActMotdWeeklyTexts(seconds / 60, weekly);
    EXPECT_EQ(entries[1].headerText, weekly[0]);
    EXPECT_EQ(entries[2].bodyText, weekly[3]);
}

}  // namespace

namespace motdcontent {

// The peer's default file as Tools/content/motd.py encodes it, before compression.
TEST(ActMotdContent, ThePeersDefaultFileByTerritory) {
    // Runs the tool's own encoder, so a change to the default file or its encoding is tested
    // against the client's parser. The script finds the tool relative to VY_TEST_DATA and fails if
    // that variable is not set.
    const std::string bytes = TestPythonOutput(R"PY(
import os, runpy, sys
tool = runpy.run_path(os.path.join(os.environ["VY_TEST_DATA"], "..", "..", "Tools", "content", "motd.py"))
open(sys.argv[1], "wb").write(tool["encode"](tool["DEFAULT"]))
)PY");
    // Two bytes would be no more than a byte order mark.
    ASSERT_GT(bytes.size(), 2u);
    // Two bytes make one UTF-16 unit. The string supplies the terminator ProfileParse needs, and
    // unlike in Headers no mark is added: the text is parsed as the tool wrote it.
    std::u16string text(bytes.size() / 2, u'\0');
    memcpy(text.data(), bytes.data(), text.size() * 2);
    CTestLog log;
    auto headers = [&](int territory) {
        HProfile profile = ProfileCreate();
        ProfileParse(profile, text.c_str());
        std::vector<ActMotdEntry> entries;
        ActMotdCollectFile(profile, ActMotdClientFlags(territory, 0), &entries);
        HandleClose(profile);
        std::vector<std::u16string> out;
        for (const ActMotdEntry &e : entries)
            out.push_back(e.header);
        return out;
    };
    EXPECT_EQ(headers(0), std::vector<std::u16string>{u"Welcome to Veyrmont"});
    // Territory 1 sets bit 17, which lets the second section through; territory 0 above sees only
    // the first.
    EXPECT_EQ(headers(1), (std::vector<std::u16string>{u"Welcome to Veyrmont", u"Territory notice"}));
    const auto lines = log.Take();
    // Once for each of the two calls of the lambda.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Unknown flag token 'LangKlingon' in MotD file"), 2);
}

}  // namespace motdcontent
