// The character data table by agent id and the bar arithmetic.
#include "Client/AgentView/AvCharData.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/SpareAlloc.h"
#include "Engine/Agent/Agent.h"

using IAgentView::CCharData;

namespace {
// Slots are indexed by agent id and hold null where no entry was made. The entries live in the
// pool, so growing the table never moves one.
TArray<CCharData *> s_charData;
CSpareAlloc s_charDataPool;
constexpr const char *CHAR_DATA_TAG = "IAgentView::CCharData";

float Shown(const AvCharStat &stat) {
    return std::clamp(std::min(stat.maxFraction, stat.current), 0.0f, 1.0f);
}
}  // namespace

CCharData *AvCharDataGet(u32 agentId) {
    if (agentId >= AGENT_ID_LIMIT) {
        LogMsg(LOG_TYPE_ERROR, "AgentView: character data for agent id %u refused", agentId);
        return nullptr;
    }
    if (agentId >= s_charData.Count()) {
        const unsigned old = s_charData.Count();
        // With 4 slots and id 9 the count becomes 10 and slots 4 to 9 are nulled, the mark by
        // which lookups tell a missing entry.
        s_charData.SetCount(agentId + 1);
        for (unsigned i = old; i <= agentId; ++i)
            s_charData[i] = nullptr;
    }
    CCharData *&entry = s_charData[agentId];
    if (!entry)
        entry = new (s_charDataPool.Alloc(sizeof(CCharData), CHAR_DATA_TAG)) CCharData;
    return entry;
}

const CCharData *AvCharDataFind(u32 agentId) {
    return agentId < s_charData.Count() ? s_charData[agentId] : nullptr;
}

u32 AvCharDataGetLevel(u32 agentId) {
    const CCharData *data = AvCharDataFind(agentId);
    return data ? data->level : 255;
}

u32 AvCharDataGetProfession(u32 agentId, u32 index) {
    const CCharData *data = AvCharDataFind(agentId);
    return data && index < 2 ? data->professions[index] : 0;
}

void AvCharDataGetStatBar(u32 agentId, u32 stat, AvCharStatBar *out) {
    const CCharData *data = AvCharDataFind(agentId);
    if (!data || stat >= AV_CHAR_STATS) {
        *out = {1.0f, 0, 0, 0, 0};
        return;
    }
    const AvCharStat &s = data->stats[stat];
    *out = {Shown(s), s.maximum, s.currentRate, std::max(s.maxFraction, 0.0f), data->status};
    // Only the copy handed out is emptied; the stored stat keeps its value and goes on moving in
    // AvCharDataAdvance.
    if (data->status & AV_CHAR_STATUS_DEAD) {
        out->fraction = 0;
        out->currentRate = 0;
    }
}

u32 AvCharDataGetStatus(u32 agentId) {
    const CCharData *data = AvCharDataFind(agentId);
    return data ? data->status : 0;
}

BOOL AvCharDataIsValid(u32 agentId) {
    const CCharData *data = AvCharDataFind(agentId);
    return data && data->level != 255;
}

void AvCharDataAdvance(float elapsed) {
    for (unsigned id = 1; id < s_charData.Count(); ++id) {
        if (CCharData *data = s_charData[id]) {
            for (AvCharStat &stat : data->stats)
                AvCharStatAdvance(&stat, elapsed);
        }
    }
}

void AvCharDataShutdown() {
    // The entries were built by placement new, so their destructors are called by hand. The table
    // holds the pointers needed for this and is freed afterwards.
    for (CCharData *data : s_charData) {
        if (data) {
            data->~CCharData();
            s_charDataPool.Free(data);
        }
    }
    s_charData.Free();
    s_charDataPool.Destroy(CHAR_DATA_TAG);
}

void AvCharStatAdd(float from, float delta, float *value, float *applied) {
    float r = from + delta;
    // A bar never takes a value that is not a number; it stays where it was.
    if (!std::isfinite(r))
        r = from;
    if (r > 1) {
        r = 1;
    } else {
        // A value already below 0 may climb but not sink further: -0.2 with a delta of -0.1 stays
        // -0.2, while 0.3 with -0.5 stops at 0.
        const float lower = from > 0 ? 0 : from;
        if (r < lower)
            r = lower;
    }
    *value = r;
    if (applied)
        *applied = r - from;
}

void AvCharStatAdvance(AvCharStat *stat, float elapsed) {
    if (stat->currentRate != 0)
        AvCharStatAdd(stat->current, stat->currentRate * elapsed, &stat->current, nullptr);
    if (stat->maxFractionRate != 0)
        AvCharStatAdd(stat->maxFraction, stat->maxFractionRate * elapsed, &stat->maxFraction, nullptr);
}

void AvCharStatAddCurrent(AvCharStat *stat, float delta) {
    // Counts from the smaller of the two fractions: with maxFraction 0.6 and current 1, a delta of
    // -0.1 gives 0.5, not 0.9.
    AvCharStatAdd(std::min(stat->maxFraction, stat->current), delta, &stat->current, nullptr);
}

void AvCharStatSetMaximum(AvCharStat *stat, u32 maximum) {
    if (!maximum) {
        *stat = {0, 0, 1.0f, 1.0f, 0};
        return;
    }
    // An unknown old maximum gives no absolute values to carry over, so the fractions stay as they
    // are. Rescaling reads the old maximum, so the new one is stored last.
    if (stat->maximum) {
        AvCharStatRescale(maximum, stat->maximum, &stat->current, &stat->currentRate);
        AvCharStatRescale(maximum, stat->maximum, &stat->maxFraction, &stat->maxFractionRate);
    }
    stat->maximum = maximum;
}

// Adds the change in maximum to the absolute value, so the missing part keeps its size: 50 of 100
// becomes 70 of 120, or 30 of 80. Shrinking to 40 gives -10 of 40, a fraction of -0.25. The new
// maximum must not be 0, as it divides both results.
void AvCharStatRescale(u32 newMaximum, u32 oldMaximum, float *fraction, float *rate) {
    const float n = (float)newMaximum, m = (float)oldMaximum;
    float growth = n - m;
    const float absolute = m * *fraction;
    // The cap matters only for a fraction above 1, which it brings to exactly 1.
    if (growth > 0)
        growth = std::min(growth, n - absolute);
    *fraction = (absolute + growth) / n;
    *rate = *rate * m / n;
}
