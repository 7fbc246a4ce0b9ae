// The score history of a match: series (one per bit of a series mask) of time slices, each slice
// three values. The server replaces it whole or adds one slice at a time; the score windows read
// it series by series.
#pragma once

#include <vector>

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"

// Time slices a history may hold: every series may grow to this many entries.
constexpr u32 SCORE_HISTORY_SLICE_LIMIT = 16384;
constexpr u32 SCORE_HISTORY_COLUMNS = 3;

struct ScoreEntry {
    u32 values[SCORE_HISTORY_COLUMNS];
};
struct ScoreHistory {
    std::vector<std::vector<ScoreEntry>> m_series;
    u32 m_timeSliceCount = 0;
};

// Replaces the history with timeSliceCount entries for each series of the mask, filled three
// values at a time. FALSE, changing nothing, when the values are not exactly that many or the
// slices exceed the limit.
BOOL ScoreHistorySet(ScoreHistory *history, u32 timeSliceCount, u32 seriesMask, unsigned valueCount,
                     const u32 *values);
// Adds slice timeSlice to each series of the mask. FALSE, changing nothing, unless the values are
// three per series and the slice is the next one (m_timeSliceCount) below the limit.
BOOL ScoreHistoryAdd(ScoreHistory *history, u32 timeSlice, u32 seriesMask, unsigned valueCount,
                     const u32 *values);
// The next series with entries from *iterator on, which is set one past it; 0 when none is left
// (the iterator is then the number of series).
u32 ScoreHistoryEnum(const ScoreHistory *history, u32 *iterator);
// Appends one column of every entry of the series, in time order; nothing for a series the
// history lacks or a column past the third.
void ScoreHistoryGetColumn(const ScoreHistory *history, u32 series, u32 column, TArray<u32> *out);
