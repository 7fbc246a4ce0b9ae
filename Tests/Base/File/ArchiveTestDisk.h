// An in-memory disk under the archive engine. Asynchronous operations queue and are performed in
// order when the test pumps them; every performed write and flush is recorded, so that the file
// can be rebuilt as a crash would leave it after any operation: what a completed flush covered
// is kept, the writes after it may each be lost, reordered or torn into 512-byte sectors.
// Any operation can be made to fail once or from some point on.
#pragma once

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <random>
#include <vector>

#include "Base/Os/ByteOrder.h"
#include "Base/File/Archive.h"
#include "Base/File/ArchiveMgr.h"

constexpr unsigned TEST_SECTOR = 512;

struct ArchiveDiskEvent {
    bool flush;
    u64 offset;
    std::vector<u8> data;
    u32 completesGeneration;  // a flush: the generation of the MFT the header names once it is done
};

class CArchiveTestDisk {
public:
    std::vector<u8> m_image;               // the file as the system shows it
    std::vector<ArchiveDiskEvent> m_trace; // performed writes and successful flushes, in order
    CArchiveMgr *m_archive = nullptr;

    // The nth write or flush performed (from 1) fails; with m_failAlways every later one too.
    unsigned m_ops = 0;
    unsigned m_failAt = 0;
    bool m_failAlways = false;
    unsigned m_failures = 0;
    size_t m_traceAtFailure = 0;  // trace events performed before the first failure
    unsigned m_failReadsFrom = 0;  // the nth synchronous read (from 1) and all after it fail
    unsigned m_reads = 0;

    CArchiveTestDisk() = default;
    // A disk that starts with image on it, all of it durable.
    explicit CArchiveTestDisk(std::vector<u8> image) : m_image(std::move(image)) {
        if (m_image.size() < ARCHIVE_HEADER_BYTES)
            return;
        u64 mft = LoadU64Le(&m_image[ArchiveHeader::POINTER_OFFSET]);
        if (m_image.size() >= MFT_FIXED_BYTES && mft <= m_image.size() - MFT_FIXED_BYTES)
            NoteWrite(mft, &m_image[mft], MFT_FIXED_BYTES);
        NoteWrite(0, m_image.data(), ARCHIVE_HEADER_BYTES);
    }
    u32 HeaderGeneration() const { return m_headerGeneration; }
    CArchiveTestDisk(const CArchiveTestDisk &) = delete;
    ~CArchiveTestDisk() { Close(); }

    BOOL Open(bool writable, ArchiveProgressFn progress = nullptr) {
        BOOL ok = ArchiveOpen(m_image.size(), writable, Flush, ReadAsync, ReadSync, progress, Notify, WriteAsync,
                              WriteSync, this, &m_archive);
        return ok;
    }
    u64 Close() {
        u64 end = 0;
        if (m_archive)
            ArchiveClose(m_archive, &end);
        m_archive = nullptr;
        return end;
    }

    size_t Queued() const { return m_queue.size(); }
    // Performs the oldest queued operation; FALSE when none is queued.
    bool PumpOne() {
        if (m_queue.empty())
            return false;
        Op op = std::move(m_queue.front());
        m_queue.pop_front();
        switch (op.kind) {
        case Op::READ:
            ReadImage(op.offset, op.buffer, op.bytes);
            break;
        case Op::WRITE:
            if (!PerformWrite(op.offset, op.data.data(), (unsigned)op.data.size()))
                ArchiveOnIo(m_archive, ARCHIVE_IO_WRITE, FALSE);
            break;
        case Op::FLUSH:
            ArchiveOnIo(m_archive, ARCHIVE_IO_FLUSH, PerformFlush());
            break;
        case Op::NOTIFY:
            ArchiveOnIo(m_archive, ARCHIVE_IO_NOTIFY, TRUE);
            break;
        }
        return true;
    }
    void Pump() {
        while (PumpOne()) {
        }
    }

    // Reads a stream's stored bytes through the engine and checks them against its CRC.
    bool ReadStream(unsigned uniqueStreamId, std::vector<u8> *out) {
        const MftEntry &entry = m_archive->m_mft.Entry(uniqueStreamId);
        out->assign(entry.alloc.size, 0);
        u32 crc = 0;
        ArchiveReadStream(m_archive, uniqueStreamId, out->data(), &crc);
        Pump();
        return !crc || CrcOf(*out) == crc;
    }
    static u32 CrcOf(const std::vector<u8> &data);

private:
    struct Op {
        enum Kind { READ, WRITE, FLUSH, NOTIFY } kind;
        explicit Op(Kind k) : kind(k) {}
        u64 offset = 0;
        std::vector<u8> data;
        void *buffer = nullptr;
        unsigned bytes = 0;
    };
    std::deque<Op> m_queue;

    bool NextFails() {
        ++m_ops;
        bool fail = m_failAt && (m_ops == m_failAt || (m_failAlways && m_ops > m_failAt));
        if (fail && !m_failures++)
            m_traceAtFailure = m_trace.size();
        return fail;
    }
    void ReadImage(u64 offset, void *buffer, unsigned bytes) const {
        memset(buffer, 0, bytes);
        if (offset < m_image.size())
            memcpy(buffer, &m_image[offset], std::min<u64>(bytes, m_image.size() - offset));
    }
    bool PerformWrite(u64 offset, const void *data, unsigned bytes) {
        if (NextFails())
            return false;
        if (m_image.size() < offset + bytes)
            m_image.resize(offset + bytes);
        memcpy(&m_image[offset], data, bytes);
        NoteWrite(offset, (const u8 *)data, bytes);
        m_trace.push_back({false, offset, std::vector<u8>((const u8 *)data, (const u8 *)data + bytes), 0});
        return true;
    }
    bool PerformFlush() {
        if (NextFails())
            return false;
        m_trace.push_back({true, 0, {}, m_headerGeneration});
        return true;
    }
    // The disk's own view of which commit the header names: the generation of the MFT last
    // written at the offset that the header's pointer holds.
    void NoteWrite(u64 offset, const u8 *data, unsigned bytes) {
        if (bytes >= MFT_FIXED_BYTES && LoadU32Le(data) == MftDescriptor::SIGNATURE)
            m_mftGenerations[offset] = LoadU32Le(data + 4);
        if (offset <= ArchiveHeader::POINTER_OFFSET && offset + bytes >= ARCHIVE_HEADER_BYTES) {
            auto it = m_mftGenerations.find(LoadU64Le(data + ArchiveHeader::POINTER_OFFSET - offset));
            m_headerGeneration = it == m_mftGenerations.end() ? 0 : it->second;
        }
    }
    std::map<u64, u32> m_mftGenerations;
    u32 m_headerGeneration = 0;

    static CArchiveTestDisk *Self(void *user) { return (CArchiveTestDisk *)user; }
    static void Flush(void *user) { Self(user)->m_queue.push_back(Op(Op::FLUSH)); }
    static void Notify(void *user) { Self(user)->m_queue.push_back(Op(Op::NOTIFY)); }
    static void ReadAsync(void *user, u64 offset, void *buffer, unsigned bytes) {
        Op op(Op::READ);
        op.offset = offset;
        op.buffer = buffer;
        op.bytes = bytes;
        Self(user)->m_queue.push_back(std::move(op));
    }
    static BOOL ReadSync(void *user, u64 offset, void *buffer, unsigned bytes) {
        CArchiveTestDisk *disk = Self(user);
        disk->m_reads++;
        if (disk->m_failReadsFrom && disk->m_reads >= disk->m_failReadsFrom)
            return FALSE;
        disk->ReadImage(offset, buffer, bytes);
        return TRUE;
    }
    static void WriteAsync(void *user, u64 offset, const void *buffer, unsigned bytes) {
        Op op(Op::WRITE);
        op.offset = offset;
        op.data.assign((const u8 *)buffer, (const u8 *)buffer + bytes);
        Self(user)->m_queue.push_back(std::move(op));
    }
    static BOOL WriteSync(void *user, u64 offset, const void *buffer, unsigned bytes) {
        return Self(user)->PerformWrite(offset, buffer, bytes);
    }
};

#include "Base/Rtl/Crc.h"

inline u32 CArchiveTestDisk::CrcOf(const std::vector<u8> &data) {
    return CrcCompute(0, data.data(), (unsigned)data.size());
}

// Calls fn(fileId, lowest id naming the same file, stream, uniqueStreamId) for every stream of
// every id in the open archive.
template <class Fn> void ArchiveForEachStream(CArchiveMgr *archive, Fn fn) {
    for (const DirectoryEntry &slot : archive->m_dir.m_slots) {
        unsigned head = archive->m_dir.Find(slot.fileId);
        if (slot.fileId == FILE_ID_UNUSED || !head)
            continue;
        u32 lowest, highest;
        ArchiveGetLinkRange(archive, slot.fileId, &lowest, &highest);
        for (unsigned i = head; i; i = archive->m_mft.Entry(i).alloc.nextStream)
            fn(slot.fileId, lowest, archive->m_mft.Entry(i).alloc.stream, i);
    }
}

// How the writes after the last completed flush land in a crash image.
enum class CrashLanding {
    NONE,      // none of them
    ALL,       // all, in order
    SHUFFLED,  // a random subset of their sectors, in random order
    PREFIX,    // the first few in order, the next one torn
};

// The file after a crash that happens once the first `events` events of trace were performed.
inline std::vector<u8> ArchiveCrashImage(const std::vector<u8> &base, const std::vector<ArchiveDiskEvent> &trace,
                                         size_t events, CrashLanding landing, std::mt19937 *rng) {
    std::vector<u8> image = base;
    auto apply = [&image](u64 offset, const u8 *data, size_t bytes) {
        if (image.size() < offset + bytes)
            image.resize(offset + bytes);
        memcpy(&image[offset], data, bytes);
    };
    size_t lastFlush = 0;  // events before this one are durable
    for (size_t i = 0; i < events; ++i) {
        if (trace[i].flush)
            lastFlush = i + 1;
    }
    for (size_t i = 0; i < lastFlush; ++i) {
        if (!trace[i].flush)
            apply(trace[i].offset, trace[i].data.data(), trace[i].data.size());
    }
    // The unflushed writes cut into sector-aligned pieces.
    struct Piece {
        u64 offset;
        const u8 *data;
        size_t bytes;
        size_t write;
    };
    std::vector<Piece> pieces;
    size_t writes = 0;
    for (size_t i = lastFlush; i < events; ++i, ++writes) {
        const ArchiveDiskEvent &e = trace[i];
        for (u64 pos = 0; pos < e.data.size();) {
            u64 offset = e.offset + pos;
            u64 bytes = std::min<u64>(e.data.size() - pos, TEST_SECTOR - offset % TEST_SECTOR);
            pieces.push_back({offset, &e.data[pos], (size_t)bytes, writes});
            pos += bytes;
        }
    }
    switch (landing) {
    case CrashLanding::NONE:
        break;
    case CrashLanding::ALL:
        for (const Piece &p : pieces)
            apply(p.offset, p.data, p.bytes);
        break;
    case CrashLanding::SHUFFLED:
        std::shuffle(pieces.begin(), pieces.end(), *rng);
        for (const Piece &p : pieces) {
            if ((*rng)() & 1)
                apply(p.offset, p.data, p.bytes);
        }
        break;
    case CrashLanding::PREFIX: {
        size_t whole = writes ? (*rng)() % writes : 0;
        for (const Piece &p : pieces) {
            if (p.write < whole || (p.write == whole && ((*rng)() & 1)))
                apply(p.offset, p.data, p.bytes);
        }
        break;
    }
    }
    return image;
}
