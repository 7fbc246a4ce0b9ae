// The process-wide table of interned map names (sound file names, environment texture names):
// equal names (case ignored) are one reference-counted string, so they compare by pointer. The
// table itself is not locked: all its users run on the map's thread.
#pragma once

#include "Base/Os/OsTypes.h"

// One more reference to the stored copy of name, made on first use. NULL for NULL.
const char16_t *MapNameIntern(const char16_t *name);
// Drops one reference; the last one frees the entry. NULL is ignored.
void MapNameRelease(const char16_t *name);
// Entries in the table.
unsigned MapNameGetCount();
// References held to an interned name (0 for a name not in the table).
unsigned MapNameGetRefs(const char16_t *name);
