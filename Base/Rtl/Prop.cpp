/*
 * Keeps two tables of callbacks by slot and uses them to fill and tear down contexts. Registration
 * has to come first, because a new context gets state only for slots that have a create callback
 * by then. Slot reads and writes go to the thread's current context or, without one, to the static
 * default context. Creating or destroying a context makes it current while the callbacks run and
 * switches back afterwards.
 */
#include "Base/Rtl/Prop.h"

#include "Base/Os/Mem.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/Time.h"

static PropCreateFn s_create[PROP_SLOTS];
static PropDestroyFn s_destroy[PROP_SLOTS];

// The default generator sits in slot 0 from load, before any initialiser runs.
static constinit PropContext s_defaultContext = {{&g_randomDefaultContext}, 0};

static PropContext *GetContextSafe() {
    PropContext *context = PropContextGet();
    return context ? context : &s_defaultContext;
}

unsigned PropRegisterCreate(unsigned slot, PropCreateFn createFn) {
    ASSERT(slot < PROP_SLOTS);
    s_create[slot] = createFn;
    return slot;
}

unsigned PropRegisterDestroy(unsigned slot, PropDestroyFn destroyFn) {
    ASSERT(slot < PROP_SLOTS);
    s_destroy[slot] = destroyFn;
    return slot;
}

void PropResetRegistrationForTest() {
    for (unsigned slot = 0; slot < PROP_SLOTS; ++slot) {
        s_create[slot] = nullptr;
        s_destroy[slot] = nullptr;
    }
}

PropContext *PropContextCreate(unsigned flags) {
    PropContext *context = (PropContext *)ALLOCZERO(sizeof(PropContext));
    // Stored inverted: a zero field means interactive.
    context->notInteractive = (flags & PROP_CONTEXT_INTERACTIVE) ? 0 : 1;

    PropContext *previous = PropContextGet();
    // PropGetSlot and PropSetSlot inside a create callback must reach the new context, not the
    // caller's.
    PropContextSet(context);
    if (!(flags & PROP_CONTEXT_NO_CREATE)) {
        for (unsigned slot = 0; slot < PROP_SLOTS; ++slot) {
            if (s_create[slot])
                context->slots[slot] = s_create[slot]();
        }
    }
    PropContextSet(previous);
    return context;
}

static void DestroySlots(PropContext *context, BOOL clearEntries) {
    // Going downwards keeps the lower slots alive for a callback that still reads them. The test
    // comes before the decrement, so slot 0 is handled and the unsigned counter ends the loop.
    for (unsigned slot = PROP_SLOTS; slot-- > 0;) {
        if (s_destroy[slot] && context->slots[slot])
            s_destroy[slot](context->slots[slot]);
        if (clearEntries)
            s_destroy[slot] = nullptr;
    }
}

void PropContextDestroy(PropContext *context) {
    ASSERT(context);
    PropContext *previous = PropContextGet();
    PropContextSet(context);
    DestroySlots(context, FALSE);
    // Restoring the context that is about to be freed would leave the thread with a dangling
    // pointer.
    PropContextSet(previous == context ? nullptr : previous);
    // Trips for the default context, which is static and must not reach FREE.
    ASSERT(context != GetContextSafe());
    FREE(context);
}

void *PropGetSlot(unsigned slot) {
    ASSERT(slot < PROP_SLOTS);
    return GetContextSafe()->slots[slot];
}

unsigned PropSetSlot(unsigned slot, void *value) {
    ASSERT(slot < PROP_SLOTS);
    GetContextSafe()->slots[slot] = value;
    return slot;
}

BOOL PropIsInteractive() {
    return GetContextSafe()->notInteractive == 0;
}

// At exit the default context's modules are torn down like any other context's, on the thread
// that ends the process.
namespace {
struct DefaultContextTeardown {
    ~DefaultContextTeardown() {
        PropContext *context = GetContextSafe();
        // The exiting thread must have no context of its own, or the wrong slots would be torn
        // down.
        ASSERT(context == &s_defaultContext);
        DestroySlots(context, TRUE);
    }
};
DefaultContextTeardown s_defaultTeardown;
}  // namespace

const char16_t *PropGetGameCode() {
    return u"vy1";
}

unsigned PropGetProgramId() {
    return 1;
}

const char16_t *PropGetShortName() {
    return u"Vy";
}

const char16_t *PropGetProductName() {
    return u"Veyrmont";
}

unsigned BuildGetId() {
    return 37578;
}

void RtlRegisterModules() {
    RandomRegister();
    TimeRegister();
}
