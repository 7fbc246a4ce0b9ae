// The message of the day's rules: flag tokens, the client's flags, the seasonal windows, the
// weekly rotations, and the announcements they select.
#include "Client/Ui/Account/ActMotd.h"

#include <cstring>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/TokenTable.h"
#include "Client/Const/Const.h"
#include "Client/Ui/UiProgramObjects.h"

namespace {

// Picks the announcements that apply and appends them to the caller's list. Sections of a profile
// name their conditions as flag tokens, which are parsed into bits and compared with a client mask
// such as ActMotdClientFlags builds. Built-in announcements come from a table of yearly windows
// and from two weekly tables searched by the current ids. Window times are reckoned in UTC seconds
// since 2001, with calendar helpers converting between dates and day numbers.
constexpr i64 kSecondsPerDay = 86400;
// Equals 11323 days of 86400 seconds, the day number DaysFromCivil gives for 2001-01-01.
constexpr i64 kUnixTo2001 = 978307200;  // seconds from 1970-01-01 to 2001-01-01, both UTC

// One yearly window, its hours in UTC, with the text ids shown while it is open. endsNextYear
// moves the end date into the year after the start.
struct SeasonRow {
    u8 startMonth, startDay, startHour;
    u8 endMonth, endDay, endHour;
    bool endsNextYear;
    u32 header, body;
};
// Windows may overlap: from 15 April 19:00 to 17 April 19:00 two rows are open and both are
// announced. The row order is also the order of the announcements.
const SeasonRow kSeasons[ACT_MOTD_SEASONAL_ROWS] = {
    {1, 24, 20, 2, 7, 20, false, 99835, 99836},   {6, 20, 19, 7, 4, 19, false, 99845, 99846},
    {10, 11, 19, 11, 2, 20, false, 99855, 99856}, {12, 12, 20, 1, 2, 20, true, 99859, 99860},
    {1, 1, 0, 1, 2, 20, false, 99859, 99860},     {3, 7, 19, 3, 21, 19, false, 99837, 99838},
    {4, 1, 7, 4, 2, 7, false, 99839, 99840},      {4, 3, 19, 4, 17, 19, false, 99841, 99842},
    {4, 15, 19, 5, 6, 19, false, 99843, 79553},   {7, 17, 19, 7, 31, 19, false, 99847, 99848},
    {8, 18, 19, 9, 1, 19, false, 99849, 99850},   {9, 6, 19, 9, 20, 19, false, 99851, 99852},
    {10, 1, 7, 11, 1, 8, false, 99853, 99854},    {11, 14, 20, 11, 28, 20, false, 99857, 99858},
};

// Text ids for one weekly id. Rows are found by value, so their order carries no meaning as long
// as the values are unique.
struct WeeklyText {
    u32 value, header, body;
};
const WeeklyText kWeeklyFirst[] = {
    {24, 100075, 100076},  {12, 100069, 100070},  {25, 100073, 100074},
    {23, 100081, 100082},  {128, 100085, 100086}, {129, 100079, 100080},
    {130, 100071, 100072}, {131, 100077, 100078}, {132, 100083, 100084},
};
const WeeklyText kWeeklySecond[] = {
    {28, 100057, 100058}, {9, 100065, 100066},  {14, 100063, 100064},
    {92, 100067, 100068}, {6, 100059, 100060},  {30, 100061, 100062},
};

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
i64 DaysFromCivil(i64 year, unsigned month, unsigned day) {
    // Counts years from March, so January and February belong to the year before and a leap day
    // falls at the year's end.
    year -= month <= 2;
    const i64 era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yoe = unsigned(year - era * 400);
    // Day of the March-based year. For 2001-01-01 the year is 2000, era 5 and yoe 0; this gives
    // 1532 / 5 = 306, and the result is 5 * 146097 + 306 - 719468 = 11323.
    const unsigned doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + i64(doe) - 719468;
}

// Undoes DaysFromCivil but returns only the year. Day 11323 gives era 5, yoe 0, doy 306 and month
// 1; as January belongs to the March-based year 2000, one is added to reach 2001.
i64 YearOfDays(i64 days) {
    days += 719468;
    const i64 era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = unsigned(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    return i64(yoe) + era * 400 + (month <= 2);
}

// Seconds since 2001 of a moment given in UTC.
i64 ProgramSeconds(i64 year, unsigned month, unsigned day, unsigned hour) {
    return DaysFromCivil(year, month, day) * kSecondsPerDay + i64(hour) * 3600 - kUnixTo2001;
}

const WeeklyText *FindWeekly(const WeeklyText *table, unsigned count, u32 value) {
    for (unsigned i = 0; i < count; ++i)
        if (table[i].value == value)
            return &table[i];
    return nullptr;
}

bool IsBlank(char16_t ch) {
    return ch == u' ' || ch == u'\t';
}

}  // namespace

BOOL ActMotdParseFlagsEx(const char16_t *tokens, u32 *bits, const char16_t **badToken, unsigned *badUnits) {
    *bits = 0;
    // No token text means no conditions, which counts as success with no bits set.
    if (!tokens)
        return TRUE;
    const CTokenTable *table = ActMotdTokensGet();
    const char16_t *at = tokens;
    for (;;) {
        while (IsBlank(*at))
            ++at;
        if (!*at)
            return TRUE;
        const char16_t *start = at;
        unsigned id = 0;
        const bool known = table->MatchPrefix(&at, &id);
        // A known word may be followed by more of the same token; the token ends at a blank.
        while (*at && !IsBlank(*at))
            ++at;
        if (!known) {
            if (badToken)
                *badToken = start;
            if (badUnits)
                *badUnits = unsigned(at - start);
            // Stops at the first unknown token; the bits of the tokens before it remain set.
            return FALSE;
        }
        *bits |= id;
    }
}

BOOL ActMotdParseFlags(const char16_t *tokens, u32 *bits) {
    return ActMotdParseFlagsEx(tokens, bits, nullptr, nullptr);
}

u32 ActMotdClientFlags(int territory, unsigned language) {
    // Values from the server: one outside the bit fields adds no bit rather than shifting past them.
    if (territory < 0)
        territory = 0;
    // Territories take bits 16 to 31 and languages bits 0 to 15: territory 2 with language 0 gives
    // 0x40001. A negative territory counts as 0 and so sets bit 16.
    u32 flags = territory < 16 ? 0x10000u << territory : 0;
    if (language < 16)
        flags |= 1u << language;
    return flags;
}

BOOL ActMotdSeasonalOpen(unsigned row, u32 nowSeconds) {
    if (row >= ACT_MOTD_SEASONAL_ROWS)
        return FALSE;
    const SeasonRow &season = kSeasons[row];
    const i64 now = i64(nowSeconds);
    // Only the window starting in the current year is tested. The 12 December row is therefore
    // closed again from 1 January, and the separate 1 January row with the same texts carries on
    // until 2 January 20:00.
    const i64 year = YearOfDays((now + kUnixTo2001) / kSecondsPerDay);
    const i64 start = ProgramSeconds(year, season.startMonth, season.startDay, season.startHour);
    const i64 end = ProgramSeconds(year + (season.endsNextYear ? 1 : 0), season.endMonth, season.endDay, season.endHour);
    // Both ends are exclusive: the exact start and end seconds count as closed.
    return start < now && now < end;
}

void ActMotdSeasonalTexts(unsigned row, u32 *header, u32 *body) {
    ASSERT(row < ACT_MOTD_SEASONAL_ROWS);
    *header = kSeasons[row].header;
    *body = kSeasons[row].body;
}

void ActMotdWeeklyTexts(u32 nowMinutes, u32 out[4]) {
    // Two header and body pairs, cleared first because an id absent from its table leaves its pair
    // untouched; a zero header then means no announcement.
    memset(out, 0, 4 * sizeof(u32));
    if (const WeeklyText *first = FindWeekly(kWeeklyFirst, arrsize(kWeeklyFirst), ConstCharGetWeeklyIdAAt(nowMinutes))) {
        out[0] = first->header;
        out[1] = first->body;
    }
    if (const WeeklyText *second =
            FindWeekly(kWeeklySecond, arrsize(kWeeklySecond), ConstCharGetWeeklyIdBAt(nowMinutes))) {
        out[2] = second->header;
        out[3] = second->body;
    }
}

void ActMotdCollectFile(HProfile profile, u32 clientFlags, std::vector<ActMotdEntry> *out) {
    HProfSectionEnum sections = ProfileSectionEnumCreate(profile);
    while (const char16_t *section = ProfileSectionEnumNext(sections)) {
        if (!StrCmpI(section, u"ChatFilter"))
            continue;
        u32 exact = 0, partial = 0;
        const char16_t *bad = nullptr;
        unsigned badUnits = 0;
        // The partial list is parsed only if the exact one succeeded, so bad and badUnits describe
        // the token that failed.
        if (!ActMotdParseFlagsEx(ProfileGetString(profile, section, u"exact", u"", 0), &exact, &bad, &badUnits) ||
            !ActMotdParseFlagsEx(ProfileGetString(profile, section, u"partial", u"", 0), &partial, &bad, &badUnits)) {
            // Caps the logged length; the precision in the format also keeps the output from
            // running on past the token.
            const unsigned units = badUnits < ACT_MOTD_TOKEN_LOG_UNITS ? badUnits : ACT_MOTD_TOKEN_LOG_UNITS;
            LogMsg(LOG_TYPE_ERROR, "Unknown flag token '%.*S' in MotD file", int(units), bad);
            continue;
        }
        // Every exact bit must be set in the client's mask, but one partial bit is enough, and an
        // empty partial list asks nothing. For a client of 0x40001, exact 0x40002 fails while
        // partial 0x30001 passes through bit 0.
        if ((exact & clientFlags) != exact || (partial && !(partial & clientFlags)))
            continue;
        out->push_back({ProfileGetString(profile, section, u"header", u"", 0),
                        ProfileGetString(profile, section, u"text", u"", 0), ACT_MOTD_TEXT_LITERAL,
                        ACT_MOTD_TEXT_LITERAL});
    }
    // The loop leaves sections out with continue, never with a return, so the enumeration is
    // closed on every normal path.
    HandleClose(HHandle(sections));
}

// Adds to whatever the list already holds, seasonal rows first and weekly texts after them. These
// entries carry text ids, where those from a file carry ACT_MOTD_TEXT_LITERAL and their own
// strings.
void ActMotdCollectBuiltIn(u32 nowSeconds, u32 nowMinutes, std::vector<ActMotdEntry> *out) {
    for (unsigned row = 0; row < ACT_MOTD_SEASONAL_ROWS; ++row)
        if (ActMotdSeasonalOpen(row, nowSeconds))
            out->push_back({u"...", u"...", kSeasons[row].header, kSeasons[row].body});
    u32 weekly[4];
    ActMotdWeeklyTexts(nowMinutes, weekly);
    for (unsigned i = 0; i < 4; i += 2)
        if (weekly[i])
            out->push_back({u"...", u"...", weekly[i], weekly[i + 1]});
}
