// Early write-back of a disk file's written pages (the file layer's large writes).
#pragma once

#include "Base/Os/OsTypes.h"

class W9xFile;

// Starts writing the range's written pages to the disk without waiting for them, so that a later
// flush finds less to do. A hint: durability still comes from the flush.
void ExeFileStartWriteback(W9xFile *file, u64 offset, u64 bytes);
