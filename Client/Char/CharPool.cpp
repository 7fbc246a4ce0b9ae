/*
 * Computes values that drift at a constant rate without a tick: a pool holds a value, its rate and
 * the time it was taken, and reads extrapolate from there. A new rate or maximum is applied only
 * after the pool has been settled at the current time, so it does not act on time already past.
 * The agent functions take the time from the agent clock and turn numeric codes into pool
 * operations; the dead status empties all three pools and stops their drift.
 */
#include "Client/Char/CharPool.h"

#include <algorithm>
#include <cmath>

#include "Base/Rtl/Log.h"
#include "Engine/Agent/Agent.h"

namespace {
// A clock set back makes a negative span: it counts as none, so no bar fills or drains.
float ElapsedSeconds(u32 lastMs, u32 now) {
    // The unsigned difference survives a wrap of the clock: from 0xFFFFFFF0 to 0x10 is 32 ms.
    int dt = (int)(now - lastMs);
    return dt > 0 ? (float)dt * 0.001f : 0.0f;
}

// Does not write to the pool. A positive value drains no further than 0, and one at or below 0
// sinks no further: 10 at -4 per second is 0 after five seconds, while -3 at -1 stays -3.
float Advanced(const CharPool *pool, u32 now) {
    float v = pool->current + pool->regen * ElapsedSeconds(pool->lastMs, now);
    float low = pool->current > 0 ? 0.0f : pool->current;
    if (v > pool->max)
        return pool->max;
    if (v < low)
        return low;
    return v;
}
}  // namespace

// With a rate of 0 the time stamp has no effect, so 0 will do.
void CharPoolInit(CharPool *pool) {
    *pool = {1.0f, 1.0f, 0.0f, 0};
}

float CharPoolUpdate(CharPool *pool, u32 now) {
    pool->current = Advanced(pool, now);
    pool->lastMs = now;
    return pool->current;
}

float CharPoolGet(const CharPool *pool, u32 now) {
    return Advanced(pool, now);
}

// The base comes from the caller, who may start from something other than the pool's own value. A
// refused change returns the stored value, not advanced to now.
float CharPoolAdd(CharPool *pool, u32 now, float base, float delta, BOOL clampLow) {
    if (!std::isfinite(base) || !std::isfinite(delta)) {
        LogMsg(LOG_TYPE_ERROR, "CharPool: change %g + %g refused", (double)base, (double)delta);
        return pool->current;
    }
    pool->lastMs = now;
    float v = std::min(base + delta, pool->max);
    // With clampLow, base 5 and delta -8 give 0; without it, -3. A base already below 0 is its own
    // floor.
    float low = base > 0 ? 0.0f : base;
    if (clampLow && v < low)
        v = low;
    pool->current = v;
    return v;
}

void CharPoolSetFraction(CharPool *pool, u32 now, float fraction) {
    if (!std::isfinite(fraction)) {
        LogMsg(LOG_TYPE_ERROR, "CharPool: fraction %g refused", (double)fraction);
        return;
    }
    fraction = std::clamp(fraction, 0.0f, 1.0f);
    pool->current = fraction * pool->max;
    pool->lastMs = now;
}

// Capped only at the top: a negative value is stored as it is.
void CharPoolSet(CharPool *pool, u32 now, float value) {
    if (!std::isfinite(value)) {
        LogMsg(LOG_TYPE_ERROR, "CharPool: value %g refused", (double)value);
        return;
    }
    pool->current = std::min(value, pool->max);
    pool->lastMs = now;
}

BOOL CharPoolSetMax(CharPool *pool, u32 now, float range, BOOL adjust) {
    // Written as a negated comparison so that NaN fails it as well.
    if (!(range >= 1.0f) || !std::isfinite(range)) {
        LogMsg(LOG_TYPE_ERROR, "CharPool: maximum %g refused", (double)range);
        return FALSE;
    }
    if (range == pool->max)
        return FALSE;
    // Settles under the old maximum first, since Advanced caps by whatever maximum is stored.
    CharPoolUpdate(pool, now);
    float d = range - pool->max;
    pool->max = range;
    // The current value moves with the maximum: a fresh pool at 1 of 1 raised to 480 becomes 480,
    // and 90 of 100 lowered to 80 becomes 70. Without adjust, a value above the new maximum is cut
    // by the next read.
    if (adjust)
        pool->current += d > 0 ? std::min(d, range - pool->current) : d;
    return TRUE;
}

BOOL CharPoolSetRegen(CharPool *pool, u32 now, float rate) {
    if (!std::isfinite(rate)) {
        LogMsg(LOG_TYPE_ERROR, "CharPool: rate %g refused", (double)rate);
        return FALSE;
    }
    if (rate == pool->regen)
        return FALSE;
    // Time up to now is credited at the old rate; otherwise the new rate would apply back to
    // lastMs.
    CharPoolUpdate(pool, now);
    pool->regen = rate;
    return TRUE;
}

// ---- agent pools ---------------------------------------------------------------------------------
void CharCliAgentPoolsInit(CharCliAgentPools *pools) {
    CharPoolInit(&pools->health);
    CharPoolInit(&pools->healthLimit);
    CharPoolInit(&pools->energy);
    pools->status = 0;
}

BOOL CharCliAgentPoolsGrow(TArray<CharCliAgentPools> *table, unsigned count, BOOL zeroFill) {
    if (count > AGENT_ID_LIMIT) {
        LogMsg(LOG_TYPE_ERROR, "CharCli: agent pools for %u agents refused", count);
        return FALSE;
    }
    unsigned old = table->Count();
    if (count <= old)
        return TRUE;
    table->SetCount(count);
    if (zeroFill)
        table->Zero(old, count - old);
    for (unsigned i = old; i < count; ++i)
        CharCliAgentPoolsInit(&(*table)[i]);
    return TRUE;
}

// Level and rate are both fractions of the limit's own maximum, so that maximum has to be set
// first.
void CharCliAgentPoolsSetLimit(CharCliAgentPools *pools, float level, float rate) {
    u32 now = AgentGetTime();
    CharPoolSet(&pools->healthLimit, now, level * pools->healthLimit.max);
    CharPoolSetRegen(&pools->healthLimit, now, rate * pools->healthLimit.max);
}

void CharCliAgentPoolsOnValue(CharCliAgentPools *pools, u32 code, u32 value) {
    u32 now = AgentGetTime();
    // On a dead agent a larger maximum must not add to the emptied pools: going from 400 to 500
    // would otherwise give it 100 health.
    BOOL adjust = !(pools->status & CHAR_STATUS_DEAD);
    switch (code) {
        case 32:
            CharPoolSetFraction(&pools->energy, now, 1.0f);
            CharPoolSetRegen(&pools->energy, now, 0);
            break;
        case 41:
            CharPoolSetMax(&pools->health, now, (float)value, adjust);
            CharPoolSetMax(&pools->healthLimit, now, (float)value, adjust);
            break;
        case 42:
            CharPoolSetMax(&pools->energy, now, (float)value, adjust);
            break;
        default:
            break;
    }
}

void CharCliAgentPoolsOnFloat(CharCliAgentPools *pools, u32 code, float value) {
    u32 now = AgentGetTime();
    switch (code) {
        case 16:
        case 55:
            // The value is a share of the maximum: -0.25 with a maximum of 40 takes 10 energy,
            // stopping at 0.
            CharPoolAdd(&pools->energy, now, CharPoolGet(&pools->energy, now), value * pools->energy.max, TRUE);
            break;
        case 33:
            CharPoolSetFraction(&pools->health, now, value);
            break;
        case 34:
            CharPoolSetFraction(&pools->energy, now, value);
            break;
        case 43:
            CharPoolSetRegen(&pools->health, now, value * pools->health.max);
            break;
        case 44:
            CharPoolSetRegen(&pools->energy, now, value * pools->energy.max);
            break;
        case 52:
        case 62: {
            // Health above the limit does not count: with health 300, limit 250 and maximum 400, a
            // value of -0.1 leaves 210.
            float base = std::min(CharPoolGet(&pools->health, now), CharPoolGet(&pools->healthLimit, now));
            CharPoolAdd(&pools->health, now, base, value * pools->health.max, TRUE);
            break;
        }
        default:
            break;
    }
}

// Clearing the dead bit restores nothing; the pools stay empty until something sets them.
void CharCliAgentPoolsSetStatus(CharCliAgentPools *pools, u32 status) {
    pools->status = status;
    if (!(status & CHAR_STATUS_DEAD))
        return;
    u32 now = AgentGetTime();
    for (CharPool *pool : {&pools->health, &pools->healthLimit, &pools->energy}) {
        CharPoolSetFraction(pool, now, 0);
        CharPoolSetRegen(pool, now, 0);
    }
}
