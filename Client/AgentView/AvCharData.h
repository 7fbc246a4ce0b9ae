// The display data the character client reports for every character agent, kept by agent id whether
// or not the agent has a view, so that a view made later starts from the current values and the
// interface reads bars and levels of agents nobody draws.
#pragma once

#include "Base/Os/OsTypes.h"

// The character status bit of a dead agent.
constexpr u32 AV_CHAR_STATUS_DEAD = 0x10;

enum : u32 {
    AV_CHAR_STAT_ENERGY = 0,
    AV_CHAR_STAT_HEALTH = 1,
    AV_CHAR_STATS,
};

// One bar: fractions of the absolute maximum, rates per second. The bar shows
// min(maxFraction, current) clamped to 0..1.
struct AvCharStat {
    float maxFractionRate;
    float currentRate;
    float maxFraction;  // the part of the bar that can be filled
    float current;      // may fall below 0 after the maximum shrinks; readers clamp
    u32 maximum;        // 0: unknown
};

namespace IAgentView {
struct CCharData {
    u16 guild = 0;
    u8 professions[2] = {};  // primary, secondary
    u8 level = 255;          // 255: unknown
    u8 team = 0;
    u8 pose = 0;
    u8 extra = 0;
    u16 modelWord = 0;  // a word of the model's look the server sets
    AvCharStat stats[AV_CHAR_STATS] = {{0, 0, 1, 1, 0}, {0, 0, 1, 1, 0}};
    u32 status = 0;
};
}  // namespace IAgentView

struct AvCharStatBar {
    float fraction;
    u32 maximum;
    float currentRate;
    float maxFraction;
    u32 status;
};

// The agent's entry, made with the defaults when missing; null (logged) for ids at or above
// AGENT_ID_LIMIT, which never grow the table.
IAgentView::CCharData *AvCharDataGet(u32 agentId);
// The entry when it exists.
const IAgentView::CCharData *AvCharDataFind(u32 agentId);
// 255 without an entry.
u32 AvCharDataGetLevel(u32 agentId);
// index 0 primary, 1 secondary; 0 without an entry.
u32 AvCharDataGetProfession(u32 agentId, u32 index);
// Without an entry the bar reads full with maximum 0; a dead agent's reads empty and still.
void AvCharDataGetStatBar(u32 agentId, u32 stat, AvCharStatBar *out);
u32 AvCharDataGetStatus(u32 agentId);
// An entry with a known level.
BOOL AvCharDataIsValid(u32 agentId);
// Every entry's bars move by their rates.
void AvCharDataAdvance(float elapsed);
// Every entry back to the pool, the table freed.
void AvCharDataShutdown();

// ---- bar arithmetic
// r = from + delta kept at most 1 and never below min(from, 0); applied (may be null) = r - from.
void AvCharStatAdd(float from, float delta, float *value, float *applied);
void AvCharStatAdvance(AvCharStat *stat, float elapsed);
void AvCharStatAddCurrent(AvCharStat *stat, float delta);
// 0 resets the bar; otherwise both fractions keep their absolute values across the change.
void AvCharStatSetMaximum(AvCharStat *stat, u32 maximum);
void AvCharStatRescale(u32 newMaximum, u32 oldMaximum, float *fraction, float *rate);
