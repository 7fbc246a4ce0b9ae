/*
 * Keeps one function pointer per slot in a zero-initialised static table, taking no lock when a
 * slot is replaced or run.
 */
#include "Engine/Gr/GrHook.h"

static GrHookFn s_hook[GR_HOOKS];

GrHookFn GrHookSet(u32 hook, GrHookFn fn) {
    ASSERT(hook < GR_HOOKS);
    GrHookFn previous = s_hook[hook];
    s_hook[hook] = fn;
    return previous;
}

GrHookFn GrHookGet(u32 hook) {
    ASSERT(hook < GR_HOOKS);
    return s_hook[hook];
}

void GrHookRun(u32 hook, u32 arg) {
    ASSERT(hook < GR_HOOKS);
    if (s_hook[hook])
        s_hook[hook](arg);
}
