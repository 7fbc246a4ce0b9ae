// The score history: checked against its input before anything changes, so a server's count that
// does not match its mask is refused rather than read past.
#include "Client/Char/ScoreHistory.h"

#include <algorithm>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"

namespace {
// The product is taken in 64 bits, so a large slice count cannot wrap round to a matching value
// count. For example, 4 slices with mask 0x5 (two series) need 4 * 2 * 3 = 24 values.
bool ValuesMatch(u64 slices, u32 seriesMask, unsigned valueCount) {
    return slices * MathBitCount(seriesMask) * SCORE_HISTORY_COLUMNS == valueCount;
}

// Moves the caller's pointer past the three values it reads, so successive calls walk the input.
// Nothing is checked here; ValuesMatch must have passed first.
ScoreEntry Take(const u32 *&values) {
    ScoreEntry e = {{values[0], values[1], values[2]}};
    values += SCORE_HISTORY_COLUMNS;
    return e;
}
}  // namespace

BOOL ScoreHistorySet(ScoreHistory *history, u32 timeSliceCount, u32 seriesMask, unsigned valueCount,
                     const u32 *values) {
    if (timeSliceCount > SCORE_HISTORY_SLICE_LIMIT || !ValuesMatch(timeSliceCount, seriesMask, valueCount)) {
        LogMsg(LOG_TYPE_ERROR, "Score history of %u slices, mask 0x%x refused: %u values", timeSliceCount,
               seriesMask, valueCount);
        return FALSE;
    }
    history->m_series.clear();
    // Each pass clears the lowest set bit, so mask 0x5 fills series 0 and then series 2. The input
    // holds all slices of one series before those of the next. Series 1 is created too, but stays
    // empty.
    for (u32 mask = seriesMask; mask; mask &= mask - 1) {
        unsigned bit = MathLowBitPos(mask);
        history->m_series.resize(std::max<size_t>(history->m_series.size(), bit + 1));
        std::vector<ScoreEntry> &series = history->m_series[bit];
        series.reserve(timeSliceCount);
        for (u32 i = 0; i < timeSliceCount; ++i)
            series.push_back(Take(values));
    }
    history->m_timeSliceCount = timeSliceCount;
    return TRUE;
}

BOOL ScoreHistoryAdd(ScoreHistory *history, u32 timeSlice, u32 seriesMask, unsigned valueCount,
                     const u32 *values) {
    if (timeSlice != history->m_timeSliceCount || timeSlice >= SCORE_HISTORY_SLICE_LIMIT ||
        !ValuesMatch(1, seriesMask, valueCount)) {
        LogMsg(LOG_TYPE_ERROR, "Score slice %u of %u, mask 0x%x refused: %u values", timeSlice,
               history->m_timeSliceCount, seriesMask, valueCount);
        return FALSE;
    }
    // Here the input holds a single entry per series, lowest bit first.
    for (u32 mask = seriesMask; mask; mask &= mask - 1) {
        unsigned bit = MathLowBitPos(mask);
        history->m_series.resize(std::max<size_t>(history->m_series.size(), bit + 1));
        std::vector<ScoreEntry> &series = history->m_series[bit];
        // Keeps an entry's index equal to its slice number: a series first seen in slice 3 gets
        // zero entries for slices 0 to 2. A series missing from the mask is not extended, so it
        // may be shorter than m_timeSliceCount.
        if (series.size() < (size_t)timeSlice + 1)
            series.resize((size_t)timeSlice + 1, ScoreEntry{});
        series[timeSlice] = Take(values);
    }
    ++history->m_timeSliceCount;
    return TRUE;
}

// Start with *iterator at 0. Empty series, such as those created for gaps in a mask, are passed
// over.
u32 ScoreHistoryEnum(const ScoreHistory *history, u32 *iterator) {
    u32 count = (u32)history->m_series.size();
    for (u32 i = *iterator; i < count; ++i) {
        if (!history->m_series[i].empty()) {
            *iterator = i + 1;
            return i;
        }
    }
    *iterator = count;
    return 0;
}

void ScoreHistoryGetColumn(const ScoreHistory *history, u32 series, u32 column, TArray<u32> *out) {
    if (series >= history->m_series.size() || column >= SCORE_HISTORY_COLUMNS)
        return;
    const std::vector<ScoreEntry> &entries = history->m_series[series];
    // Writing starts behind what *out already holds, so earlier contents stay.
    unsigned at = out->Count();
    out->SetCount(at + (unsigned)entries.size());
    for (const ScoreEntry &e : entries)
        (*out)[at++] = e.values[column];
}
