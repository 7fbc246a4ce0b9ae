// The engine's side of copying files between archives.
#include <algorithm>

#include "Base/File/ArchiveMgr.h"

static bool ByIdAndStream(const ArchiveFileRecord &a, const ArchiveFileRecord &b) {
    return a.lowestId != b.lowestId ? a.lowestId < b.lowestId : a.stream < b.stream;
}

u64 ArchiveCopyPlan(TArray<ArchiveFileRecord> *srcFiles, TArray<ArchiveFileRecord> *dstFiles) {
    ASSERT(srcFiles && dstFiles);
    std::sort(srcFiles->begin(), srcFiles->end(), ByIdAndStream);
    std::sort(dstFiles->begin(), dstFiles->end(), ByIdAndStream);
    u64 total = 0;
    ArchiveFileRecord *candidate = nullptr;
    unsigned s = 0, d = 0;
    while (s < srcFiles->Count()) {
        ArchiveFileRecord *record = &(*srcFiles)[s];
        record->copyFlags |= FILE_RECORD_COPY;
        if (!candidate) {
            candidate = record;
        } else if (candidate->highestId != record->highestId) {
            candidate->copyFlags |= FILE_RECORD_LAST;
            candidate = record;
        } else if (record->offset > candidate->offset) {
            candidate = record;
        }
        const ArchiveFileRecord *dst = d < dstFiles->Count() ? &(*dstFiles)[d] : nullptr;
        if (dst && dst->lowestId == record->lowestId && dst->stream == record->stream) {
            record->copyFlags &= ~FILE_RECORD_COPY;
            if (record->highestId < dst->highestId)
                candidate = nullptr;
            ++s;
            ++d;
        } else if (dst && ByIdAndStream(*dst, *record)) {
            ++d;
        } else {
            total += record->bytes;
            ++s;
        }
    }
    if (candidate)
        candidate->copyFlags |= FILE_RECORD_LAST;
    std::stable_sort(srcFiles->begin(), srcFiles->end(),
                     [](const ArchiveFileRecord &a, const ArchiveFileRecord &b) { return a.offset < b.offset; });
    return total;
}

void ArchiveCopyFinishGroup(CArchiveMgr *dst, u32 lowest, u32 highest) {
    ASSERT(dst);
    const u32 temp = highest | ARCHIVE_TEMP_ID;
    // Without the copy (a group of empty streams writes nothing) the old file stays.
    if (!dst->m_dir.Find(temp))
        return;
    u32 lo, hi;
    while (ArchiveGetLinkRange(dst, lowest, &lo, &hi)) {
        ArchiveDeleteFile(dst, hi);
        // A stale temporary id of the old file goes too, but never the copy itself: when the
        // old file's highest id is the group's own, its temporary id is the fresh copy.
        if ((hi | ARCHIVE_TEMP_ID) != temp)
            ArchiveDeleteFile(dst, hi | ARCHIVE_TEMP_ID);
        if (hi == lo)
            break;
    }
    ArchiveLinkFile(dst, highest, temp);
    ArchiveLinkFile(dst, lowest, temp);
    ArchiveDeleteFile(dst, temp);
}
