// File dependency lists: for every base id, its current file id and the base ids it needs. A list
// comes from a file server, so it is outside data: it is checked whole (format, duplicates,
// dependencies without a record, cycles) and loads whole or not at all.
//
// List file, all u32 little-endian: version 0, then records until the end of the file:
// {fileId (nonzero), baseId (nonzero), dependency base ids..., 0}.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"

struct FcDepPair {
    u32 fileId;
    u32 baseId;
};

// Load results; the strict parser reports codes 1-5 alike.
enum : int {
    FCDEP_OK              = 0,
    FCDEP_ERR_SHORT       = 1,  // under 4 bytes, or a record starts with fewer than 8 bytes left
    FCDEP_ERR_VERSION     = 2,  // the version word is not 0
    FCDEP_ERR_FILE_ID     = 3,  // a record's fileId is 0, has bit 31 set or is not above its baseId
    FCDEP_ERR_BASE_ID     = 4,  // a record's baseId is 0 or has bit 31 set
    FCDEP_ERR_TERMINATOR  = 5,  // a record has no terminator before the end
    FCDEP_ERR_DUPLICATE   = 6,  // a base id occurs twice
    FCDEP_ERR_MISSING     = 7,  // a dependency base id has no record
    FCDEP_ERR_CYCLE       = 8,  // records depend on each other in a cycle
};

// Per-caller scratch of FcDepExpand; created on first use, freed with FcDepSortFree.
struct FcDepSortContext;

// Checks a list and adds its records; nothing is added unless the result is FCDEP_OK.
int FcDepLoad(unsigned bytes, const void *data);
// Replaces pairs (only baseId is read) by every requested base id the loaded lists know, with all
// it needs, each once, a file always after what it needs, the first requested base id's files
// first. With noDepend only the named base ids come back, in request order.
void FcDepExpand(TArray<FcDepPair> *pairs, FcDepSortContext **ctx, BOOL noDepend);
// Appends every loaded record, in load order.
void FcDepGetAll(TArray<FcDepPair> *pairs);
// Appends every record of a list in file order, for comparing two versions of a list; on a format
// error appends nothing, logs "FcDep2" with the code and returns it.
int FcDepParseStrict(unsigned bytes, const void *data, TArray<FcDepPair> *pairs);
void FcDepSortFree(FcDepSortContext *ctx);
// Forgets every loaded record.
void FcDepFreeAll();
