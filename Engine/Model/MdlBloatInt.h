// Shared pieces of the model expansion: bounded reading of packed bytes and little-endian writing.
#pragma once

#include <cstring>
#include <vector>

#include "Base/Os/OsTypes.h"

// A bounded cursor over packed bytes: every take is checked in 64 bits first.
class CMdlReader {
public:
    CMdlReader(const u8 *p, u64 bytes) : m_p(p), m_end(p + bytes) {}
    const u8 *Take(u64 bytes) {
        if (!m_p || bytes > (u64)(m_end - m_p)) {
            m_p = nullptr;
            return nullptr;
        }
        const u8 *p = m_p;
        m_p += bytes;
        return p;
    }
    bool U32(u32 *v) { return Get(v); }
    bool U16(u16 *v) { return Get(v); }
    bool U8(u8 *v) { return Get(v); }
    u64 Left() const { return m_p ? (u64)(m_end - m_p) : 0; }
    bool Ok() const { return m_p != nullptr; }
    const u8 *Pos() const { return m_p; }
    const u8 *End() const { return m_end; }
    // For decoders that advance a raw cursor themselves.
    const u8 **Cursor() { return &m_p; }

private:
    template <class T>
    bool Get(T *v) {
        const u8 *p = Take(sizeof(T));
        if (p)
            memcpy(v, p, sizeof(T));
        return p != nullptr;
    }
    const u8 *m_p;
    const u8 *m_end;
};

template <class T>
inline T MdlGet(const u8 *p, size_t off = 0) {
    T v;
    memcpy(&v, p + off, sizeof v);
    return v;
}

template <class T>
inline void MdlPut(std::vector<u8> *out, T v) {
    size_t at = out->size();
    out->resize(at + sizeof v);
    memcpy(out->data() + at, &v, sizeof v);
}

template <class T>
inline void MdlPutAt(std::vector<u8> *out, size_t at, T v) {
    memcpy(out->data() + at, &v, sizeof v);
}

inline void MdlAppend(std::vector<u8> *out, const u8 *p, u64 bytes) {
    out->insert(out->end(), p, p + bytes);
}

// {u32 n; n records of a headBytes head whose u32 at countAt counts valueBytes values}, copied to
// out without n. FALSE when a record runs past the end or n is above maxCount.
inline bool MdlCopyRecords(CMdlReader &r, u64 headBytes, u64 countAt, u64 valueBytes, u32 maxCount,
                           u32 *n, std::vector<u8> *out) {
    if (!r.U32(n) || *n > maxCount)
        return false;
    const u8 *start = r.Pos();
    for (u32 i = 0; i < *n; ++i) {
        const u8 *head = r.Take(headBytes);
        if (!head || !r.Take(valueBytes * MdlGet<u32>(head, countAt)))
            return false;
    }
    MdlAppend(out, start, (u64)(r.Pos() - start));
    return true;
}

// The packed file a chunk conversion works for: its id and display name, for messages.
struct MdlBloatFile {
    u32 fileId;
    char16_t display[16];
};

// Chunk conversions: FALSE when the chunk must be reported and written empty.
bool IMdlBloatGeometry(const MdlBloatFile &file, const u8 *data, unsigned bytes, std::vector<u8> *out);

// A skeleton chunk 4001 (loadable form) taken apart far enough to merge its sequences.
struct MdlSkelView {
    const u8 *header = nullptr;    // 88 bytes
    const u8 *sequences = nullptr; // count x 23 bytes
    u32 seqCount = 0;
    const u8 *eventTimes = nullptr;
    const u8 *eventKinds = nullptr;
    u32 eventCount = 0;
};
// The animation-file check: every section within the chunk, ending exactly behind the last.
bool IMdlPartialSkeleton(const u8 *data, unsigned bytes, MdlSkelView *view);

// The key rotation of three decoded angles (radians), as a quaternion {x, y, z, w}.
void IMdlEulerToQuat(const float angles[3], float q[4]);

// What the skeleton conversion hands on beside chunk 4001.
struct MdlSkelExtras {
    std::vector<u8> animList;   // chunk 4008, empty when no animation file was merged
    std::vector<u8> cylinders;  // the bounding cylinders, for chunk 4007
    u32 cylinderCount = 0;
};
// Chunk 3001 with its animation files (chunk 3005, may be NULL) to chunk 4001.
bool IMdlBloatSkeleton(const MdlBloatFile &file, const u8 *data, unsigned bytes, const u8 *animList,
                       unsigned animBytes, std::vector<u8> *out, MdlSkelExtras *extras);
