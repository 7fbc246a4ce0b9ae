// Random numbers: a generator per property context (slot PROP_SLOT_RANDOM), and CRandomLcg, a
// small stand-alone generator that modules embed for reproducible sequences of their own.
// Neither is fit for keys or tokens: those come from getrandom.
#pragma once

#include "Base/Os/OsTypes.h"

constexpr u32 RANDOM_DEFAULT_SEED_A = 0x1F123BB5;
constexpr u32 RANDOM_DEFAULT_SEED_B = 0x159A55E5;

// Two 16-bit multiply-with-carry generators.
struct RandomContext {
    u32 seedA;
    u32 seedB;
    u32 stateA;
    u32 stateB;
};

// The default context's generator, in its slot from load; never freed.
extern constinit RandomContext g_randomDefaultContext;

// All of these work on the current context's generator ("context" asserts when it has none).
u32 RandomGetUnsigned();
// In [min, max); min when max == min.
u32 RandomGetRange(u32 min, u32 max);
// In [0, 1).
float RandomGetFloat();
float RandomGetFloatRange(float min, float max);
// A seed of 0 selects the default one.
void RandomSetSeed(u32 seedA, u32 seedB);

// Registers the slot's create and destroy callbacks.
void RandomRegister();

class CRandomLcg {
public:
    void Seed(u32 seed);
    // In [1, 2^31 - 1].
    u32 Next();
    // In [min, max]; over the whole 32-bit range, the raw step.
    u32 NextRange(u32 min, u32 max);
    // In (0, 1].
    float NextFloat();

    u32 m_seed = 0;
    u32 m_state = 0;
};
