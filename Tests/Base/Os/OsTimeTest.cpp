/*
 * Checks conversions between calendar dates, 64-bit file times, packed dates and performance
 * ticks, along with clock format parsing and GUID creation. File times count 100-nanosecond units
 * from 1601-01-01, and one reference table drives the conversion in both directions. The tests
 * share no changing state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include "Base/Os/OsTime.h"

// Reference values computed with Python's datetime.
struct DateCase {
    // The fields run year, month, day, weekday, hour, minute, second, with Monday as weekday 1.
    TimeDesc desc;
    u64 fileTime;
};
static const DateCase kDates[] = {
    {{1601, 1, 1, 1, 0, 0, 0}, 0ull},
    {{1900, 1, 1, 1, 0, 0, 0}, 94354848000000000ull},
    {{1900, 1, 2, 2, 1, 0, 0}, 94355748000000000ull},
    {{1970, 1, 1, 4, 0, 0, 0}, 116444736000000000ull},
    {{2000, 2, 29, 2, 23, 59, 59}, 125963423990000000ull},
    {{2001, 1, 1, 1, 0, 0, 0}, 126227808000000000ull},
    {{2024, 12, 31, 2, 12, 34, 56}, 133801220960000000ull},
    {{2038, 1, 19, 2, 3, 14, 8}, 137919572480000000ull},
    {{2100, 3, 1, 1, 0, 0, 1}, 157520160010000000ull},
    {{9999, 12, 31, 5, 23, 59, 59}, 2650467743990000000ull},
};

TEST(OsTime, ConversionsMatchReferenceDates) {
    for (const DateCase &c : kDates) {
        EXPECT_EQ(OsTimeFromDesc(&c.desc), c.fileTime) << c.desc.year;
        TimeDesc back;
        // 9999999 is one unit short of a full second, so the result must still fall in the same
        // second.
        OsTimeToDesc(c.fileTime + 9999999, &back);  // fractions of a second are dropped
        // The comparison covers the whole structure, so the weekday must be worked out correctly
        // too.
        EXPECT_EQ(memcmp(&back, &c.desc, sizeof(back)), 0) << c.desc.year << "-" << c.desc.month;
    }
}

TEST(OsTime, InvalidDatesGiveZero) {
    // 1900 is divisible by 100 but not by 400 and so has no February 29, unlike 2000 in the table
    // above; 1600 lies before the first representable date. Zero is also the valid result for
    // 1601-01-01, so a caller cannot tell the two apart by value.
    const TimeDesc bad[] = {
        {2001, 2, 30, 0, 0, 0, 0}, {1900, 2, 29, 0, 0, 0, 0}, {2001, 13, 1, 0, 0, 0, 0},
        {2001, 1, 1, 0, 24, 0, 0}, {1600, 12, 31, 0, 0, 0, 0}, {2001, 0, 1, 0, 0, 0, 0},
    };
    for (const TimeDesc &d : bad)
        EXPECT_EQ(OsTimeFromDesc(&d), 0u) << d.year << "-" << d.month << "-" << d.day;
}

TEST(OsTime, PackedDates) {
    EXPECT_EQ(OsTimePackedToFileTime(0), 94354848000000000ull);
    // The low 16 bits count days from 1900-01-01 and the bits above count minutes: 1 day and 60
    // minutes add 25 hours, or 900000000000 units.
    EXPECT_EQ(OsTimePackedToFileTime(1 | (60u << 16)), 94355748000000000ull);  // 1900-01-02 01:00
}

TEST(OsTime, ClockFormats) {
    // The flags add up: 1 for a 24-hour H, 2 for a tt marker, 4 for a two-digit hour. "hh:mm tt"
    // therefore gives 4 + 2 = 6.
    struct {
        const char *pattern;
        unsigned flags;
    } cases[] = {{"HH:mm:ss", 5}, {"H:mm:ss", 1}, {"h:mm:ss tt", 2}, {"hh:mm tt", 6}, {"hh:mm", 4}};
    for (auto &c : cases)
        EXPECT_EQ(OsClockFormatFromPattern(c.pattern), c.flags) << c.pattern;

    // In the last entry the literal h disappears, since in the resulting pattern it would read as
    // another hour field.
    struct {
        const char *strftime;
        const char *pattern;
    } formats[] = {{"%H:%M:%S", "HH:mm:ss"}, {"%I:%M:%S %p", "hh:mm:ss tt"}, {"%l.%M %P", "h.mm tt"},
                   {"%T", "HH:mm:ss"}, {"%Hh%M", "HHmm"}};
    for (auto &f : formats) {
        char pattern[80];
        OsClockPatternFromStrftime(f.strftime, pattern, sizeof(pattern));
        EXPECT_STREQ(pattern, f.pattern);
    }
}

TEST(OsTime, PerfConversionsStayExactForLongRuns) {
    // Ten hours of nanosecond ticks: the microsecond product overflows 64 bits.
    u64 tenHours = 36000ull * 1000000000ull;
    EXPECT_EQ(OsTimePerfToMs(tenHours), 36000000ull);
    // Microseconds are returned modulo 2^32, so 36000000000 comes back as 1640261632.
    EXPECT_EQ(OsTimePerfToUs(tenHours), (36000000000ull) & 0xFFFFFFFFull);
    EXPECT_EQ(OsTimePerfToUs(1500), 1u);
}

TEST(OsTime, GuidsAreRandomVersion4) {
    u32 a[4], b[4];
    ASSERT_TRUE(OsCreateGuid(a));
    ASSERT_TRUE(OsCreateGuid(b));
    EXPECT_NE(memcmp(a, b, 16), 0);
    // The version sits in the high half of byte 7 because the third GUID field is stored as a
    // little-endian 16-bit value in bytes 6 and 7.
    EXPECT_EQ(((const u8 *)a)[7] >> 4, 4);
}
