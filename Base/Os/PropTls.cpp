/*
 * Defines the thread-local context pointer, constant-initialised so that reads need no guard.
 */
#include "Base/Os/PropTls.h"

constinit thread_local PropContext *g_propContextTls = nullptr;
