// Opening an archive: the quick path through header, MFT and directory, and the repair that
// scans the whole file for the newest sound MFT and deletes every file whose data fail their CRC.
#include <algorithm>

#include "Base/Os/ByteOrder.h"
#include "Base/File/ArchiveMgr.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Log.h"

BOOL CArchiveMgr::LoadMftAt(ArchiveReader *reader, u64 offset, u64 bytes, u64 fileSize, u32 *generation) {
    if (!m_mft.Load(reader, offset, bytes, fileSize, &m_space, generation))
        return FALSE;
    if (!m_mft.HasFiles()) {
        m_dir.Reset();
        return TRUE;
    }
    return m_dir.Load(reader, m_mft.Entry(INDEX_DIRECTORY), &m_mft, &m_space);
}

BOOL CArchiveMgr::Check(u64 fileSize, BOOL writable, ArchiveProgressFn progressFn) {
    ArchiveReader reader{m_readSyncFn, m_user, FALSE};
    if (fileSize < ARCHIVE_HEADER_BYTES)
        return FALSE;
    u8 bytes[ARCHIVE_HEADER_BYTES];
    if (!reader.Read(0, bytes, sizeof(bytes))) {
        m_readFailed = TRUE;
        return FALSE;
    }
    BOOL result = FALSE;
    if (!ArchiveHeaderAccept(bytes, fileSize, &m_header)) {
        // Bytes 0 to 15 never change after creation. When their CRC still matches, the header
        // was written so (another program's archive, a block size we do not take): no archive.
        // Otherwise they are damaged, and the file is searched for an MFT before anything is
        // given up. The search steps by 512 bytes, or by the header's block size when that is
        // plausible and smaller: a larger block size may be the damage, and extents aligned to
        // it are aligned to 512 as well.
        ArchiveHeader damaged;
        damaged.Load(bytes);
        if (damaged.crc == CrcCompute(0, bytes, 12))
            return FALSE;
        m_header.Init();
        if (ArchiveBlockSizeIsValid(damaged.blockSize) && damaged.blockSize < ARCHIVE_BLOCK_SIZE)
            m_header.blockSize = damaged.blockSize;
        m_header.crc = m_header.ComputeCrc();
        m_header.flags = 0;
        m_space.Reset(m_header.blockSize);
        Repair(&reader, fileSize, FALSE, writable, TRUE, progressFn, &result);
        if (!result)
            m_header.blockSize = ARCHIVE_BLOCK_SIZE;
    } else {
        m_space.Reset(m_header.blockSize);
        BOOL needRepair = m_header.mftOffset > fileSize || m_header.mftBytes > fileSize - m_header.mftOffset ||
                          (m_header.flags & ArchiveHeader::FLAG_CORRUPT);
        m_header.flags &= ~(ArchiveHeader::FLAG_MODIFICATION_IN_PROGRESS | ArchiveHeader::FLAG_CORRUPT);
        u32 generation;
        BOOL loaded = m_header.mftBytes &&
                      LoadMftAt(&reader, m_header.mftOffset, m_header.mftBytes, fileSize, &generation);
        if (loaded && !needRepair)
            return TRUE;
        if (!reader.failed)
            Repair(&reader, fileSize, loaded, writable, FALSE, progressFn, &result);
    }
    m_readFailed = reader.failed;
    return result && !reader.failed;
}

void CArchiveMgr::Repair(ArchiveReader *reader, u64 fileSize, BOOL loaded, BOOL writable, BOOL headerLost,
                         ArchiveProgressFn progressFn, BOOL *result) {
    *result = FALSE;
    LogMsg(LOG_TYPE_PERF, "Repairing corrupt archive");
    const u32 blockSize = m_header.blockSize;
    ASSERT(!(ARCHIVE_SCAN_CHUNK % blockSize));
    u64 chunks64 = (fileSize + ARCHIVE_SCAN_CHUNK - 1) / ARCHIVE_SCAN_CHUNK;
    unsigned chunks = chunks64 > 0x10000000 ? 0x10000000 : (unsigned)chunks64;
    unsigned scanMft = loaded ? 0 : chunks;
    unsigned scanFiles = std::max(chunks, 10u);
    unsigned denominator = scanMft + scanFiles;
    unsigned numerator = 0;
    TArray<u8> buffer;
    buffer.SetCount((unsigned)std::min<u64>(ARCHIVE_SCAN_CHUNK, fileSize));

    if (!loaded) {
        BOOL found = FALSE, foundIsLoaded = FALSE;
        u64 bestOffset = 0, bestBytes = 0;
        u32 bestGeneration = 0;
        for (u64 chunk = 0; chunk < fileSize; chunk += ARCHIVE_SCAN_CHUNK) {
            if (progressFn)
                progressFn(numerator, denominator);
            numerator++;
            unsigned bytes = (unsigned)std::min<u64>(ARCHIVE_SCAN_CHUNK, fileSize - chunk);
            if (!reader->Read(chunk, buffer.Ptr(), bytes))
                return;
            for (unsigned pos = 0; pos + MFT_ENTRY_BYTES <= bytes; pos += blockSize) {
                const u8 *p = buffer.Ptr(pos);
                if (LoadU32Le(p) != MftDescriptor::SIGNATURE || LoadU32Le(p + 8) ||
                    LoadU32Le(p + 12) < INDEX_FIRST_FILE)
                    continue;
                // Candidate sizes are 64-bit and checked against the file before any read.
                u64 offset = chunk + pos;
                u64 mftBytes = (u64)LoadU32Le(p + 12) * MFT_ENTRY_BYTES;
                if (mftBytes > fileSize - offset || mftBytes > ARCHIVE_MAX_TABLE_BYTES)
                    continue;
                u32 generation;
                BOOL ok = LoadMftAt(reader, offset, mftBytes, fileSize, &generation);
                if (reader->failed)
                    return;
                foundIsLoaded = FALSE;
                if (ok && (!found || (i32)(generation - bestGeneration) > 0)) {
                    found = foundIsLoaded = TRUE;
                    bestOffset = offset;
                    bestBytes = mftBytes;
                    bestGeneration = generation;
                }
            }
        }
        if (!found)
            return;
        if (!foundIsLoaded) {
            u32 generation;
            BOOL ok = LoadMftAt(reader, bestOffset, bestBytes, fileSize, &generation);
            if (reader->failed)
                return;
            ASSERT(ok);
        }
        m_header.mftOffset = bestOffset;
        m_header.mftBytes = (u32)bestBytes;
    }

    DataCheck(reader, fileSize, &buffer, scanFiles, &numerator, denominator, progressFn);
    if (reader->failed)
        return;
    if (progressFn)
        progressFn(denominator, denominator);
    *result = TRUE;

    if (!writable)
        return;
    if (headerLost) {
        // Bytes 0 to 15 are rewritten whole, pointing at the MFT just found, before the commit.
        u8 bytes[ARCHIVE_HEADER_BYTES];
        m_header.Store(bytes);
        if (!m_writeSyncFn(m_user, 0, bytes, sizeof(bytes))) {
            Fail("header write");
            return;
        }
    }
    BeginModification();
    Flush();
}

void CArchiveMgr::DataCheck(ArchiveReader *reader, u64 fileSize, TArray<u8> *buffer, unsigned scanFiles,
                            unsigned *numerator, unsigned denominator, ArchiveProgressFn progressFn) {
    const unsigned count = m_mft.Count();
    // The CRC of every stream, computed in offset order through one window of the file so that
    // the data are read once, in large pieces, however small the streams are.
    TArray<u32> crcs;
    ArchiveArrayFill<u32>(&crcs, count, 0);
    TArray<u32> order;
    for (unsigned i = INDEX_FIRST_FILE; i < count; ++i) {
        const MftEntry &entry = m_mft.Entry(i);
        if (entry.IsUsed() && entry.alloc.size && entry.alloc.offset <= fileSize &&
            entry.alloc.size <= fileSize - entry.alloc.offset)
            order.Add(i);
    }
    std::sort(order.begin(), order.end(),
              [this](u32 a, u32 b) { return m_mft.Entry(a).alloc.offset < m_mft.Entry(b).alloc.offset; });
    u64 windowStart = 0, windowEnd = 0;
    for (u32 i : order) {
        const MftEntry &entry = m_mft.Entry(i);
        u64 pos = entry.alloc.offset, end = pos + entry.alloc.size;
        u32 crc = 0;
        while (pos < end) {
            if (pos < windowStart || pos >= windowEnd) {
                unsigned bytes = (unsigned)std::min<u64>(buffer->Count(), fileSize - pos);
                if (!reader->Read(pos, buffer->Ptr(), bytes))
                    return;
                windowStart = pos;
                windowEnd = pos + bytes;
            }
            unsigned take = (unsigned)(std::min(end, windowEnd) - pos);
            crc = CrcCompute(crc, buffer->Ptr() + (pos - windowStart), take);
            pos += take;
        }
        crcs[i] = crc;
    }

    // Predecessor of every stream entry, to find the head of a failing stream.
    TArray<u32> prev;
    ArchiveArrayFill<u32>(&prev, count, 0);
    for (unsigned i = INDEX_FIRST_FILE; i < count; ++i) {
        const MftEntry &entry = m_mft.Entry(i);
        if (entry.IsUsed() && entry.alloc.nextStream)
            prev[entry.alloc.nextStream] = i;
    }
    unsigned steps = 0;
    for (unsigned i = INDEX_FIRST_FILE; i < count && i < m_mft.Count(); ++i) {
        const MftEntry &entry = m_mft.Entry(i);
        if (!entry.IsUsed())
            continue;
        if (progressFn && steps < scanFiles &&
            (u64)i * 65536 / count >= (u64)steps * 65536 / scanFiles) {
            progressFn(*numerator, denominator);
            ++*numerator;
            ++steps;
        }
        // A stored CRC of 0 is never tested when the stream is read; nor is it here.
        if (!entry.crc || crcs[i] == entry.crc)
            continue;
        // The whole file goes: every stream and every id naming it. A stream that no head
        // reaches (an orphan) goes with the rest of its own chain.
        unsigned head = i;
        while (!m_mft.Entry(head).IsHead() && prev[head])
            head = prev[head];
        m_mft.FreeFile(&m_space, head);
        m_dir.RemoveIndex(head);
    }
}
