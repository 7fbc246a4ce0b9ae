// The process-wide table of interned file names that map elements share (environment textures,
// map sounds): equal names, ignoring ASCII case, are one stored copy, counted by reference.
#pragma once

#include "Base/Os/OsTypes.h"

// The stored copy of name, with one more reference; NULL for NULL.
const char16_t *MapNameIntern(const char16_t *name);
// Drops one reference of a stored copy (NULL is ignored); the last frees it.
void MapNameRelease(const char16_t *name);
// Distinct names held.
unsigned MapNameGetCount();
