// Writers of the payload records the client writes itself: header, seeds, prop indexes,
// obstacles, checksum and end, in either framing.
#include <bit>

#include "Base/Os/ByteOrder.h"
#include "Engine/Map/Path/Path.h"
#include "Engine/Map/Services/MsChunk.h"

namespace {

// The length goes out as 0 because the body size is not known yet. The returned offset must go to
// EndRecord once the body is appended.
u32 BeginRecord(unsigned stage, unsigned tag, TArray<u8> *out) {
    u32 at = 0;
    MsChunkWriteTag(stage, tag, 0, &at, out);
    return at;
}

void EndRecord(unsigned stage, u32 lengthOffset, TArray<u8> *out) {
    // In the strip stage no length is patched, so the offset is ignored there.
    if (stage != MAP_STAGE_STRIP)
        MsChunkPatchLength(stage, lengthOffset, out);
}

// Use the pointer before the next append, since growing the array can move its storage.
u8 *Grow(TArray<u8> *out, unsigned bytes) {
    unsigned at = out->Count();
    out->SetCount(at + bytes);
    return out->Ptr(at);
}

}  // namespace

void PathWriteHeader(unsigned stage, u32 sequence, TArray<u8> *out) {
    ASSERT(sequence != PATH_SEQUENCE_FAST_SAVE);
    if (stage == MAP_STAGE_STRIP) {
        // 4 bytes of magic, 1 of format and 4 of sequence, which therefore starts at the unaligned
        // offset 5.
        u8 *p = Grow(out, 9);
        StoreU32Le(p, PATH_MAGIC);
        p[4] = (u8)PATH_FORMAT;
        StoreU32Le(p + 5, sequence);
        return;
    }
    u8 *p = Grow(out, 12);
    StoreU32Le(p, PATH_MAGIC);
    StoreU32Le(p + 4, PATH_FORMAT);
    StoreU32Le(p + 8, sequence);
}

void PathWriteSeeds(unsigned stage, unsigned count, const float *points, TArray<u8> *out) {
    // The count is stored in 16 bits, so a larger one would be cut by the cast.
    ASSERT(count <= 0xFFFF && (points || !count));
    u32 at = BeginRecord(stage, PATH_TAG_SEEDS, out);
    // points holds count x, y pairs: 3 seeds take 2 + 8 * 3 = 26 bytes.
    u8 *p = Grow(out, 2 + 8 * count);
    StoreU16Le(p, (u16)count);
    for (unsigned i = 0; i < 2 * count; ++i)
        StoreU32Le(p + 2 + 4 * i, std::bit_cast<u32>(points[i]));
    EndRecord(stage, at, out);
}

void PathWritePropIndexes(unsigned stage, unsigned count, const u16 *propIndexes, TArray<u8> *out) {
    ASSERT(count <= 0xFFFF && (propIndexes || !count));
    u32 at = BeginRecord(stage, PATH_TAG_PROP_INDEXES, out);
    u8 *p = Grow(out, 2 + 2 * count);
    StoreU16Le(p, (u16)count);
    for (unsigned i = 0; i < count; ++i)
        StoreU16Le(p + 2 + 2 * i, propIndexes[i]);
    EndRecord(stage, at, out);
}

void PathWriteObstacles(unsigned stage, const PathObstacleSet *set, TArray<u8> *out) {
    u32 at = BeginRecord(stage, PATH_TAG_OBSTACLES, out);
    PathObstaclesWrite(set, out);
    EndRecord(stage, at, out);
}

// Both values are written as given; nothing is computed or compared here.
void PathWriteChecksum(unsigned stage, u32 stored, u8 mismatch, TArray<u8> *out) {
    u32 at = BeginRecord(stage, PATH_TAG_CHECKSUM, out);
    u8 *p = Grow(out, 5);
    StoreU32Le(p, stored);
    p[4] = mismatch;
    EndRecord(stage, at, out);
}

void PathWriteEnd(unsigned stage, TArray<u8> *out) {
    // This record has no body, so it is closed straight after its tag.
    u32 at = BeginRecord(stage, PATH_TAG_END, out);
    EndRecord(stage, at, out);
}
