// The archive open and repair over any file: opened read-only every stream is read; opened for
// writing (repairing or recreating it) and changed, the result must reopen without a repair.
#include <cstdint>
#include <cstdlib>

#include "Base/Os/ByteOrder.h"
#include "Base/Rtl/Crc.h"
#include "Tests/Base/File/ArchiveTestDisk.h"

namespace {

unsigned g_repairs;
void Progress(unsigned, unsigned) {
    g_repairs++;
}

void ReadAll(CArchiveTestDisk *disk) {
    TArray<ArchiveFileRecord> files;
    ArchiveEnumFiles(disk->m_archive, &files);
    for (const ArchiveFileRecord &r : files) {
        unsigned uid, bytes, extra;
        if (!ArchiveFindStream(disk->m_archive, r.lowestId, r.stream, &uid, &bytes, &extra))
            abort();
        std::vector<u8> data;
        disk->ReadStream(uid, &data);
        unsigned dataBytes;
        u32 uncompressed;
        ArchiveStoredFormParse(data.data(), bytes, extra, &dataBytes, &uncompressed);
    }
}

// Makes the header, MFT and directory CRCs match whatever the input holds, so that changed
// tables reach the checks behind the CRCs.
void FixCrcs(std::vector<u8> *image) {
    if (image->size() < ARCHIVE_HEADER_BYTES)
        return;
    u8 *p = image->data();
    StoreU32Le(p + 12, CrcCompute(0, p, 12));
    u64 offset = LoadU64Le(p + 16), bytes = LoadU32Le(p + 24);
    if (bytes < MFT_FIXED_BYTES || offset > image->size() || bytes > image->size() - offset)
        return;
    u8 *mft = p + offset;
    u64 dirOffset = LoadU64Le(mft + 48), dirBytes = LoadU32Le(mft + 56);
    if (dirOffset <= image->size() && dirBytes <= image->size() - dirOffset)
        StoreU32Le(mft + 68, CrcCompute(0, p + dirOffset, (unsigned)dirBytes));
    StoreU32Le(mft + 92, ArchiveMftCrc(mft, bytes));
}

void Exercise(const std::vector<u8> &image) {
    {
        CArchiveTestDisk disk(image);
        if (disk.Open(false))
            ReadAll(&disk);
    }
    CArchiveTestDisk disk(image);
    if (!disk.Open(true))
        return;
    disk.Pump();
    TArray<ArchiveFileRecord> files;
    ArchiveEnumFiles(disk.m_archive, &files);
    unsigned uid;
    const u8 bytes[3] = {1, 2, 3};
    ArchiveWriteStream(disk.m_archive, !files.Count() ? 5 : files[0].highestId, 9, &uid, bytes, 3, 0);
    if (files.Count() > 1) {
        ArchiveLinkFile(disk.m_archive, files[1].lowestId, files[0].lowestId);
        ArchiveDeleteFile(disk.m_archive, files.Top().highestId);
    }
    disk.Pump();
    disk.Close();
    CArchiveTestDisk again(disk.m_image);
    g_repairs = 0;
    if (!again.Open(false, Progress) || g_repairs)
        abort();  // what the engine committed must open on the quick path
    ReadAll(&again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<u8> image(data, data + size);
    Exercise(image);
    FixCrcs(&image);
    if (image != std::vector<u8>(data, data + size))
        Exercise(image);
    return 0;
}
