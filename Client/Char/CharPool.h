// Regenerating values (health, health limit, energy) that run on between server messages, and the
// per-agent pool records. Times are agent milliseconds.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"

struct CharPool {
    float current;
    float max;
    float regen;   // per second
    u32 lastMs;
};

void CharPoolInit(CharPool *pool);
float CharPoolUpdate(CharPool *pool, u32 now);
float CharPoolGet(const CharPool *pool, u32 now);
float CharPoolAdd(CharPool *pool, u32 now, float base, float delta, BOOL clampLow);
// Fractions are clamped to [0, 1]; a non-finite one is refused.
void CharPoolSetFraction(CharPool *pool, u32 now, float fraction);
void CharPoolSet(CharPool *pool, u32 now, float value);
// FALSE when nothing changed; a range below 1 (or not finite) is refused with a log line.
BOOL CharPoolSetMax(CharPool *pool, u32 now, float range, BOOL adjust);
BOOL CharPoolSetRegen(CharPool *pool, u32 now, float rate);

constexpr u32 CHAR_STATUS_DEAD = 0x10;

struct CharCliAgentPools {
    CharPool health;
    CharPool healthLimit;
    CharPool energy;
    u32 status;
};

void CharCliAgentPoolsInit(CharCliAgentPools *pools);
// Grows the table to count records, each new one initialised; count above AGENT_ID_LIMIT is refused
// (FALSE, logged).
BOOL CharCliAgentPoolsGrow(TArray<CharCliAgentPools> *table, unsigned count, BOOL zeroFill);
void CharCliAgentPoolsSetLimit(CharCliAgentPools *pools, float level, float rate);
void CharCliAgentPoolsOnValue(CharCliAgentPools *pools, u32 code, u32 value);
void CharCliAgentPoolsOnFloat(CharCliAgentPools *pools, u32 code, float value);
void CharCliAgentPoolsSetStatus(CharCliAgentPools *pools, u32 status);
