// Per-context module state: every event context owns a PropContext whose numbered slots hold each
// module's state for that context. A thread without a context of its own works on the static
// default context. Also the program's identity getters.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Os/PropTls.h"

constexpr unsigned PROP_SLOTS = 24;

enum : unsigned {
    PROP_SLOT_RANDOM    = 0,
    PROP_SLOT_TIME      = 1,
    PROP_SLOT_AGENT     = 2,
    PROP_SLOT_EVENT     = 3,
    PROP_SLOT_FRAME     = 4,
    PROP_SLOT_MAP       = 5,
    PROP_SLOT_TEXT      = 6,
    PROP_SLOT_FILECLI   = 8,
    PROP_SLOT_MSG       = 9,
    PROP_SLOT_ACCOUNT   = 10,
    PROP_SLOT_CHAR      = 11,
    PROP_SLOT_CINEMATIC = 12,
    PROP_SLOT_GADGET    = 14,
    PROP_SLOT_GUILD     = 15,
    PROP_SLOT_ITEM      = 16,
    PROP_SLOT_MISSION   = 17,
    PROP_SLOT_PARTY     = 19,
    PROP_SLOT_TRADE     = 22,
};

struct PropContext {
    void *slots[PROP_SLOTS];
    int notInteractive;  // 0 for the interactive context (the default context counts as one)
};

// PropContextCreate flags.
enum : unsigned {
    PROP_CONTEXT_INTERACTIVE = 1,
    PROP_CONTEXT_NO_CREATE   = 2,  // leave every slot empty
};

typedef void *(*PropCreateFn)();
typedef void (*PropDestroyFn)(void *state);

// Start-up only, before any context exists: store a module's callbacks for its slot.
unsigned PropRegisterCreate(unsigned slot, PropCreateFn createFn);
unsigned PropRegisterDestroy(unsigned slot, PropDestroyFn destroyFn);

// Create callbacks run for slots 0 to 23 with the new context current, so a module may read the
// slots below its own; destroy callbacks run from 23 down to 0 on non-empty slots.
PropContext *PropContextCreate(unsigned flags);
// Destroying the thread's current context leaves the thread on the default context.
void PropContextDestroy(PropContext *context);

// The current context's slot, or the default context's when the thread has none.
void *PropGetSlot(unsigned slot);
unsigned PropSetSlot(unsigned slot, void *value);
BOOL PropIsInteractive();
inline BOOL PropIsDefault() {
    return PropContextGet() == nullptr;
}

// The program's identity.
const char16_t *PropGetGameCode();
unsigned PropGetProgramId();
const char16_t *PropGetShortName();
const char16_t *PropGetProductName();
unsigned BuildGetId();

// Registration of this library's own slot owners (random numbers, time). The program calls its
// full list of module registrations once at start-up.
void RtlRegisterModules();

// Test seam: empties both registration tables so a test can register modules of its own.
void PropResetRegistrationForTest();
