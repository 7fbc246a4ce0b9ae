/*
 * Produces random numbers from two kinds of state. The free functions look up the current
 * context's generator through its property slot on each call, so RandomRegister has to run before
 * contexts are created. CRandomLcg keeps its state in the object and touches no context. Both
 * replace a zero state, because their steps would turn zero into zero for good.
 */
#include "Base/Rtl/Random.h"

#include "Base/Os/Mem.h"
#include "Base/Rtl/Prop.h"

constinit RandomContext g_randomDefaultContext = {
    RANDOM_DEFAULT_SEED_A, RANDOM_DEFAULT_SEED_B, RANDOM_DEFAULT_SEED_A, RANDOM_DEFAULT_SEED_B};

static void *RandomCreate() {
    RandomContext *context = (RandomContext *)ALLOC(sizeof(RandomContext));
    *context = {RANDOM_DEFAULT_SEED_A, RANDOM_DEFAULT_SEED_B, RANDOM_DEFAULT_SEED_A,
                RANDOM_DEFAULT_SEED_B};
    return context;
}

static void RandomDestroy(void *state) {
    // The default generator is static storage, yet the exit teardown passes it here like any
    // other.
    if (state != &g_randomDefaultContext)
        FREE(state);
}

void RandomRegister() {
    PropRegisterCreate(PROP_SLOT_RANDOM, RandomCreate);
    PropRegisterDestroy(PROP_SLOT_RANDOM, RandomDestroy);
}

static RandomContext *GetContext() {
    RandomContext *context = (RandomContext *)PropGetSlot(PROP_SLOT_RANDOM);
    ASSERT(context);
    return context;
}

u32 RandomGetUnsigned() {
    RandomContext *context = GetContext();
    // The low half is multiplied and the old high half added as carry. The sum is at most 36970 *
    // 65535, so it fits in 32 bits.
    u32 b = 36969 * (context->stateB & 0xFFFF) + (context->stateB >> 16);
    context->stateB = b ? b : RANDOM_DEFAULT_SEED_B;
    u32 a = 18000 * (context->stateA & 0xFFFF) + (context->stateA >> 16);
    context->stateA = a ? a : RANDOM_DEFAULT_SEED_A;
    // From states of 1 and 1, stateB becomes 0x9069 and stateA 0x4650, which gives 0x90694650.
    return (context->stateB << 16) + context->stateA;
}

u32 RandomGetRange(u32 min, u32 max) {
    if (max == min)
        return min;
    return min + RandomGetUnsigned() % (max - min);
}

float RandomGetFloat() {
    // The largest single below 2^-32, so that 0xFFFFFFFF (which rounds to 2^32) stays below 1.
    const double kScale = 16777215.0 / 72057594037927936.0;
    // For 0xFFFFFFFF the product is 2^32 * kScale = 1 - 2^-24, the largest float below 1.
    return (float)((double)(float)RandomGetUnsigned() * kScale);
}

float RandomGetFloatRange(float min, float max) {
    return (float)((long double)min + (long double)RandomGetFloat() * ((long double)max - min));
}

void RandomSetSeed(u32 seedA, u32 seedB) {
    RandomContext *context = GetContext();
    context->seedA = seedA ? seedA : RANDOM_DEFAULT_SEED_A;
    context->seedB = seedB ? seedB : RANDOM_DEFAULT_SEED_B;
    context->stateA = context->seedA;
    context->stateB = context->seedB;
}

static constexpr u32 kLcgZeroSeed = 123459876;

void CRandomLcg::Seed(u32 seed) {
    m_seed = m_state = seed ? seed : kLcgZeroSeed;
}

u32 CRandomLcg::Next() {
    u32 t = m_state * 48271u - (m_state / 44488u) * 0x7FFFFFFFu;
    if (t > 0x7FFFFFFFu)
        t += 0x80000000u;
    if (!t)
        t = kLcgZeroSeed;
    m_state = t;
    return t;
}

u32 CRandomLcg::NextRange(u32 min, u32 max) {
    // From 0 to 0xFFFFFFFF the span wraps to 0, which cannot be a divisor.
    u32 span = max - min + 1;
    if (!span)
        return Next();
    return min + Next() % span;
}

float CRandomLcg::NextFloat() {
    return (float)Next() * (1.0f / 2147483648.0f);
}
