// The character summary record: a character's visible look as the servers carry it, an opaque
// record of at most NET_CHARACTER_SUMMARY_MAX bytes. Written in the current version; read from any
// stored version, older ones upgraded step by step.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"

constexpr unsigned CHAR_SUMMARY_VERSION = 6;
constexpr unsigned CHAR_SUMMARY_ITEMS_MAX = 5;

// The unpacked record: 28 words, indexes below.
enum : unsigned {
    CHAR_SUMMARY_APPEARANCE = 0,   // the packed appearance word
    CHAR_SUMMARY_CHAPTER = 1,      // flag bits 0..3
    CHAR_SUMMARY_WORDS = 2,        // 2..5: the four words at offset 12
    CHAR_SUMMARY_ITEM_COUNT = 6,
    CHAR_SUMMARY_ITEM_IDS = 7,     // 7..11: composite ids
    CHAR_SUMMARY_ITEM_COLORS = 12, // 12..16
    CHAR_SUMMARY_ITEM_EXTRAS = 17, // 17..21
    CHAR_SUMMARY_FLAGS_4 = 22,     // flag bits 4..8
    CHAR_SUMMARY_VALUE16 = 23,     // the u16 at offset 2
    CHAR_SUMMARY_VALUE32 = 24,     // the u32 at offset 4
    CHAR_SUMMARY_FLAG_9 = 25,
    CHAR_SUMMARY_FLAGS_10 = 26,    // flag bits 10..13
    CHAR_SUMMARY_FLAG_14 = 27,
    CHAR_SUMMARY_DATA_WORDS = 28,
};

struct CharSummaryData {
    u32 words[CHAR_SUMMARY_DATA_WORDS];
};

// Appends a current-version record of 37 + 5 x count bytes. Fields wider than the record's are
// cut to their width; FALSE (nothing appended) when the item count is above 5.
BOOL CharSummaryWrite(const CharSummaryData *data, TArray<u8> *out);

// Reads a record of any version from 3 to 6. FALSE with a log line when it is too short, of an
// unknown version, holds more than 5 items or is cut short of them; *out is then untouched.
// *upgraded (may be null) tells whether an older version was converted.
BOOL CharSummaryRead(unsigned bytes, const void *record, CharSummaryData *out, BOOL *upgraded);
