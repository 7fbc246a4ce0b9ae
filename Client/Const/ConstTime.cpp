// Coded texts of dates, clock times and durations.
#include "Base/Os/OsTime.h"
#include "Base/Rtl/Str.h"
#include "Client/Const/Const.h"
#include "Engine/Text/TextCoded.h"

#include "Client/Const/ConstTimeData.inc"

// Turns file times and second counts into coded text: the functions work out the numbers, then
// pass a text id and its parameters to TextEncode. Parameters come as pairs of tag and value,
// closed by a 0. Names of months, days and units go in as already encoded texts, and numbers
// either as plain numbers or, where leading zeros matter, as preformatted literals. Dates are in
// local time, while the clock can use UTC instead.
enum : u32 {
    TEXT_DATE = 1631,
    TEXT_DATE_NUMERIC_ALT = 1630,
    TEXT_DATE_NUMERIC = 61774,
    TEXT_HMS = 31895,
    TEXT_MS = 31896,
    TEXT_ELAPSED = 1635,
    TEXT_HOURS_MINUTES = 59835,
    TEXT_HOURS = 1638,
    TEXT_MINUTES = 1637,
    TEXT_CLOCK_AMPM = 1634,
    TEXT_CLOCK = 100275,
    TEXT_AM = 1632,
    TEXT_PM = 1633,
};

static void LocalDesc(u64 fileTime, TimeDesc *desc) {
    OsTimeToLocalDesc(fileTime, desc);
}

const char16_t *ConstTimeFormatDate(u64 fileTime) {
    TimeDesc desc;
    LocalDesc(fileTime, &desc);
    unsigned month = desc.month;
    unsigned dayOfWeek = desc.dayOfWeek;
    // Months count from 1, so entry 0 of the table isn't a month; days of the week count from 0.
    ASSERT(month);
    ASSERT(month < arrsize(s_monthStr));
    ASSERT(dayOfWeek < arrsize(s_dayStr));
    const char16_t *dayName = TextEncodeId(s_dayStr[dayOfWeek]);
    const char16_t *monthName = TextEncodeId(s_monthStr[month]);
    return TextEncode(TEXT_DATE, TEXT_PARAM_CODED_1, dayName, TEXT_PARAM_NUM_2, desc.day, TEXT_PARAM_CODED_3,
                      monthName, TEXT_PARAM_NUM_4, desc.year, 0);
}

const char16_t *ConstTimeFormatDateNumeric(u64 fileTime, BOOL alt) {
    TimeDesc desc;
    LocalDesc(fileTime, &desc);
    // Both layouts get the same three values; only the text id decides how they are arranged.
    return TextEncode(alt ? TEXT_DATE_NUMERIC_ALT : TEXT_DATE_NUMERIC, TEXT_PARAM_NUM_2, desc.day,
                      TEXT_PARAM_NUM_3, desc.month, TEXT_PARAM_NUM_4, desc.year, 0);
}

// 3725 seconds give 1 hour, 125 / 60 = 2 minutes and 5 seconds, passed to TEXT_HMS as 01, 02 and
// 05; 125 seconds have no hour and use TEXT_MS. Minutes and seconds stay below 60, so four
// characters hold two digits and the terminator.
const char16_t *ConstTimeFormatHms(unsigned seconds) {
    char16_t minutes[4], secs[4];
    StrPrintf(minutes, arrsize(minutes), u"%02u", seconds % 3600 / 60);
    StrPrintf(secs, arrsize(secs), u"%02u", seconds % 60);
    unsigned hours = seconds / 3600;
    if (!hours)
        return TextEncode(TEXT_MS, TEXT_PARAM_LITERAL_2, minutes, TEXT_PARAM_LITERAL_3, secs, 0);
    // Room for every hour count a 32-bit second count can hold.
    char16_t hourText[16];
    StrPrintf(hourText, arrsize(hourText), u"%02u", hours);
    return TextEncode(TEXT_HMS, TEXT_PARAM_LITERAL_1, hourText, TEXT_PARAM_LITERAL_2, minutes,
                      TEXT_PARAM_LITERAL_3, secs, 0);
}

const char16_t *ConstTimeFormatElapsed(const TimeDuration *duration) {
    ASSERT(duration);
    const struct {
        unsigned timeUnit;
        unsigned count;
    } simpleElapsedDesc = {duration->unit, duration->count};
    ASSERT(simpleElapsedDesc.timeUnit < arrsize(s_unitStrs));
    const char16_t *unit = TextEncodeId(s_unitStrs[simpleElapsedDesc.timeUnit]);
    return TextEncode(TEXT_ELAPSED, TEXT_PARAM_NUM_1, simpleElapsedDesc.count, TEXT_PARAM_CODED_1, unit, 0);
}

const char16_t *ConstTimeFormatDuration(unsigned seconds) {
    TimeDuration duration;
    TimeSplitDuration(seconds, &duration);
    return ConstTimeFormatElapsed(&duration);
}

// Leftover seconds are dropped and zero parts are still passed: 5430 gives 1 and 30, 59 gives 0
// and 0.
const char16_t *ConstTimeFormatHoursMinutes(unsigned seconds) {
    const char16_t *hours = TextEncodeId(TEXT_HOURS);
    const char16_t *minutes = TextEncodeId(TEXT_MINUTES);
    return TextEncode(TEXT_HOURS_MINUTES, TEXT_PARAM_NUM_1, seconds / 3600, TEXT_PARAM_CODED_1, hours,
                      TEXT_PARAM_NUM_2, seconds % 3600 / 60, TEXT_PARAM_CODED_2, minutes, 0);
}

const char16_t *ConstTimeGetMonthText(unsigned month, BOOL second) {
    ASSERT(month);
    ASSERT(month < arrsize(s_monthStr));
    return TextEncodeId(second ? s_monthStr2[month] : s_monthStr[month]);
}

const char16_t *ConstTimeFormatClock(u64 fileTime, unsigned flags) {
    bool use24 = flags & CONST_CLOCK_24;
    bool showAmPm = flags & CONST_CLOCK_AMPM;
    // A 24-hour time can't carry an AM or PM marker, so asking for both is a caller's mistake.
    ASSERT(!showAmPm || !use24);
    TimeDesc desc;
    if (flags & CONST_CLOCK_UTC)
        OsTimeToDesc(fileTime, &desc);
    else
        LocalDesc(fileTime, &desc);
    unsigned hour = desc.hour;
    if (!use24) {
        // Hours 0 and 12 both become 12, and 15 becomes 3.
        hour %= 12;
        if (!hour)
            hour = 12;
    }
    char16_t hourText[8], minuteText[8];
    StrPrintf(hourText, arrsize(hourText), (flags & CONST_CLOCK_TWO_DIGIT_HOUR) ? u"%02u" : u"%u", hour);
    StrPrintf(minuteText, arrsize(minuteText), u"%02u", desc.minute);
    // The marker needs desc.hour, since hour may already be folded: 15 would have become 3 and
    // picked TEXT_AM.
    const char16_t *marker = TextEncodeId(desc.hour < 12 ? TEXT_AM : TEXT_PM);
    return TextEncode(showAmPm ? TEXT_CLOCK_AMPM : TEXT_CLOCK, TEXT_PARAM_LITERAL_1, hourText,
                      TEXT_PARAM_LITERAL_2, minuteText, TEXT_PARAM_CODED_3, marker, 0);
}
