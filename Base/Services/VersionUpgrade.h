// Brings a versioned binary record up to the current version through a chain of steps, each
// converting from one version to the next.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"

// Reads bytes bytes of a record of version v and appends the record of version v + 1 to dst,
// which is empty on entry. Records come from outside: a step checks every length before it reads
// and returns FALSE on a short or malformed record.
typedef BOOL (*VersionUpgradeStep)(unsigned bytes, const void *data, void *context, TArray<u8> *dst);

// Runs steps[fromVersion] ... steps[toVersion - 1] in turn (steps must have toVersion entries),
// stopping at a NULL entry or a failed step. out receives the last good record (the input itself
// when no step ran) and the result is its version. The caller compares it with toVersion; a
// fromVersion above toVersion runs nothing and is the caller's to refuse.
unsigned VersionUpgrade(unsigned bytes, const void *data, unsigned fromVersion, unsigned toVersion,
                        const VersionUpgradeStep steps[], void *context, TArray<u8> *out);
