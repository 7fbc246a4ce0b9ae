// The calling thread's property context: one thread-local pointer, NULL when a thread starts.
#pragma once

struct PropContext;

extern constinit thread_local PropContext *g_propContextTls;

inline PropContext *PropContextGet() {
    return g_propContextTls;
}
inline void PropContextSet(PropContext *context) {
    g_propContextTls = context;
}
