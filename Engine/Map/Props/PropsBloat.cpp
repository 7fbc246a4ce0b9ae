// Bloating a stripped props payload: full records with orientation vectors and world footprints,
// and the pathing data the collision pass derives from the props' model files.
#include <cmath>

#include "Base/Os/ByteOrder.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/Props/PropsInt.h"
#include "Engine/Map/Services/MsChunk.h"

namespace {

// Stores the float's bit pattern in little-endian order, so the payload doesn't depend on the
// host.
void StoreF32(u8 *p, float v) {
    StoreU32Le(p, std::bit_cast<u32>(v));
}

// Shared by the steps that PropsBloat runs in order. p walks the stripped payload and out grows by
// appending. BloatProps sets propCount and fills the three arrays; WritePathing then writes the
// arrays out, and the id and texture steps check their prop indices against propCount. Those steps
// must therefore come after BloatProps.
struct BloatState {
    const u8 *p;
    const u8 *end;
    const char16_t *names;
    MsProgress *progress;
    TArray<u8> *out;
    unsigned propCount;
    TArray<PathPoint> pathingPoints;
    TArray<u16> pathMapTable;
    TArray<Coord2f> portalPoints;

    // Takes 64 bits so that a count times an item size can't wrap before the comparison.
    BOOL Fits(u64 bytes) const { return bytes <= (u64)(end - p); }
    // The returned pointer holds only until the next Append, because growing the array may move
    // its storage.
    u8 *Append(unsigned bytes) {
        unsigned at = out->Count();
        out->SetCount(at + bytes);
        return out->Ptr() + at;
    }
};

BOOL BloatHeader(BloatState *s) {
    // Two input versions are accepted, but the output is stamped PROPS_VERSION for both.
    if (!s->Fits(5) || LoadU32Le(s->p) != PROPS_MAGIC ||
        (s->p[4] != PROPS_VERSION && s->p[4] != PROPS_VERSION_NEWEST))
        return FALSE;
    s->p += 5;
    u8 *dst = s->Append(5);
    StoreU32Le(dst, PROPS_MAGIC);
    dst[4] = PROPS_VERSION;
    return TRUE;
}

BOOL BloatProps(BloatState *s) {
    if (!MsChunkReadTag(MAP_STAGE_STRIP, &s->p, s->end, 0, nullptr) || !s->Fits(2))
        return FALSE;
    // The bloated size depends on the footprints still to come, so the length is written as 0 and
    // patched once the last record is out.
    u32 lengthOffset = 0;
    MsChunkWriteTag(MAP_STAGE_BLOAT, 0, 0, &lengthOffset, s->out);
    unsigned count = LoadU16Le(s->p);
    s->p += 2;
    s->propCount = count;
    StoreU16Le(s->Append(2), (u16)count);
    if (count) {
        // Kept as an offset, not a pointer, since the appends below may move the buffer.
        unsigned recordsStart = s->out->Count();
        for (unsigned i = 0; i < count; ++i) {
            if (!s->Fits(PROPS_STRIPPED_RECORD_BYTES))
                return FALSE;
            const u8 *src = s->p;
            s->p += PROPS_STRIPPED_RECORD_BYTES;
            float position[3] = {LoadF32Le(src + 2), LoadF32Le(src + 6), LoadF32Le(src + 10)};
            if (!std::isfinite(position[0]) || !std::isfinite(position[1]) ||
                !std::isfinite(position[2])) {
                LogMsg(LOG_TYPE_ERROR, "Props: prop %u has a position that is not a number", i);
                return FALSE;
            }
            float forward[3], up[3];
            PropsAngleVectors(src[14], src[15], src[16], forward, up);
            unsigned n = src[19];
            u8 *dst = s->Append(PROPS_BLOATED_RECORD_BYTES);
            StoreU16Le(dst, LoadU16Le(src));
            // The bloated record holds the position at 2, up at 14, forward at 26, the scale at
            // 38, the radius at 42, the flags at 46 and the vertex count at 47. PropsCollisionPass
            // and the import read it by these same offsets.
            for (unsigned k = 0; k < 3; ++k) {
                StoreF32(dst + 2 + 4 * k, position[k]);
                StoreF32(dst + 14 + 4 * k, up[k]);
                StoreF32(dst + 26 + 4 * k, forward[k]);
            }
            StoreF32(dst + 38, PropsScaleFromCode(src[17]));
            // Placeholder for the radius, which PropsCollisionPass fills in once it has read the
            // prop's model file.
            StoreF32(dst + 42, 0);
            dst[46] = src[18];
            dst[47] = (u8)n;
            if (!s->Fits((u64)n * 4))
                return FALSE;
            // A vertex grows from two 16-bit offsets (4 bytes) to two floats (8 bytes).
            u8 *points = s->Append(8 * n);
            for (unsigned k = 0; k < n; ++k) {
                // The offsets are signed and relative to the prop: 0xFFF6 is -10, so with a
                // position of 100 the stored x is 90.
                float x = (float)(i16)LoadU16Le(s->p + 4 * k) + position[0];
                float y = (float)(i16)LoadU16Le(s->p + 4 * k + 2) + position[1];
                // A position near the float range would carry its footprint past it.
                if (!std::isfinite(x) || !std::isfinite(y)) {
                    LogMsg(LOG_TYPE_ERROR, "Props: prop %u has a footprint out of range", i);
                    return FALSE;
                }
                StoreF32(points + 8 * k, x);
                StoreF32(points + 8 * k + 4, y);
            }
            s->p += 4 * n;
        }
        TArray<Coord3f> pairs;
        pairs.SetGrowStep(32);
        // Runs after the last record is written, because it works on the finished block and writes
        // the radii into it in place.
        if (!PropsCollisionPass(count, s->out->Count() - recordsStart, s->out->Ptr(recordsStart),
                                s->names, s->progress, &s->pathingPoints, &s->pathMapTable, &pairs))
            return FALSE;
        // The portal end points drop their z here; their order, two per portal, is kept.
        for (const Coord3f &point : pairs)
            s->portalPoints.Add(Coord2f{point.x, point.y});
    }
    MsChunkPatchLength(MAP_STAGE_BLOAT, lengthOffset, s->out);
    return TRUE;
}

// Writes tags 1, 2 and 3 as a u32 count followed by the items. The sizes are known beforehand, so
// no length needs patching: 5 path map entries take 4 + 5 * 2 = 14 bytes. Empty arrays are written
// too, since ReadPathing requires the three records.
BOOL WritePathing(BloatState *s) {
    unsigned n = s->pathingPoints.Count();
    MsChunkWriteTag(MAP_STAGE_BLOAT, 1, 4 + n * PATH_POINT_BYTES, nullptr, s->out);
    u8 *dst = s->Append(4 + n * PATH_POINT_BYTES);
    StoreU32Le(dst, n);
    for (unsigned i = 0; i < n; ++i)
        PathPointStore(s->pathingPoints[i], dst + 4 + PATH_POINT_BYTES * i);

    n = s->pathMapTable.Count();
    MsChunkWriteTag(MAP_STAGE_BLOAT, 2, 4 + n * 2, nullptr, s->out);
    dst = s->Append(4 + n * 2);
    StoreU32Le(dst, n);
    for (unsigned i = 0; i < n; ++i)
        StoreU16Le(dst + 4 + 2 * i, s->pathMapTable[i]);

    n = s->portalPoints.Count();
    MsChunkWriteTag(MAP_STAGE_BLOAT, 3, 4 + n * 8, nullptr, s->out);
    dst = s->Append(4 + n * 8);
    StoreU32Le(dst, n);
    for (unsigned i = 0; i < n; ++i) {
        StoreF32(dst + 4 + 8 * i, s->portalPoints[i].x);
        StoreF32(dst + 8 + 8 * i, s->portalPoints[i].y);
    }
    return TRUE;
}

// The prop index at offset of each 4-byte pair: the import refuses one past the props.
BOOL PairsNameProps(const BloatState *s, const u8 *pairs, unsigned count, unsigned offset,
                    const char *what) {
    // Reads without bounds checks, so the caller must first have made sure that count pairs fit.
    for (unsigned i = 0; i < count; ++i) {
        unsigned propIndex = LoadU16Le(pairs + 4 * i + offset);
        if (propIndex >= s->propCount) {
            LogMsg(LOG_TYPE_ERROR, "Props: %s %u names prop %u of %u", what, i, propIndex,
                   s->propCount);
            return FALSE;
        }
    }
    return TRUE;
}

BOOL BloatIds(BloatState *s) {
    if (!MsChunkReadTag(MAP_STAGE_STRIP, &s->p, s->end, 4, nullptr) || !s->Fits(2))
        return FALSE;
    unsigned count = LoadU16Le(s->p);
    // The size test has to stand first: it keeps PairsNameProps from reading past the end. Here
    // the prop index is the second half of a pair, hence the offset 2.
    if (!s->Fits(2 + (u64)count * 4) || !PairsNameProps(s, s->p + 2, count, 2, "id"))
        return FALSE;
    MsChunkWriteTag(MAP_STAGE_BLOAT, 4, 2 + count * 4, nullptr, s->out);
    s->out->AddN(s->p, 2 + count * 4);
    s->p += 2 + count * 4;
    return TRUE;
}

BOOL BloatTextures(BloatState *s) {
    const u8 *start = s->p;
    if (!MsChunkReadTag(MAP_STAGE_STRIP, &s->p, s->end, 6, nullptr)) {
        // The texture record is optional. The cursor goes back to where it was so that BloatEnd
        // can read the same bytes as the end tag.
        s->p = start;
        return TRUE;
    }
    // The record starts with a zero byte, which puts the count at offset 1 and the pairs at offset
    // 3. In these pairs the prop index comes first.
    if (!s->Fits(3) || s->p[0] != 0)
        return FALSE;
    unsigned count = LoadU16Le(s->p + 1);
    if (!s->Fits(3 + (u64)count * 4) || !PairsNameProps(s, s->p + 3, count, 0, "texture"))
        return FALSE;
    u32 lengthOffset = 0;
    MsChunkWriteTag(MAP_STAGE_BLOAT, 6, 0, &lengthOffset, s->out);
    s->out->AddN(s->p, 3 + count * 4);
    s->p += 3 + count * 4;
    MsChunkPatchLength(MAP_STAGE_BLOAT, lengthOffset, s->out);
    return TRUE;
}

BOOL BloatEnd(BloatState *s) {
    if (!MsChunkReadTag(MAP_STAGE_STRIP, &s->p, s->end, MS_CHUNK_TAG_END, nullptr))
        return FALSE;
    MsChunkWriteTag(MAP_STAGE_BLOAT, MS_CHUNK_TAG_END, 0, nullptr, s->out);
    return TRUE;
}

}  // namespace

// Appends the bloated form to buffer without clearing it. When a step fails, buffer keeps what was
// written up to then, so the result is usable only if TRUE is returned.
BOOL PropsBloat(u32 dataBytes, const void *data, const char16_t *names, MsProgress *progress,
                TArray<u8> *buffer) {
    ASSERT(dataBytes);
    ASSERT(data);
    ASSERT(buffer);
    BloatState s{(const u8 *)data, (const u8 *)data + dataBytes, names, progress, buffer, 0, {}, {}, {}};
    s.pathingPoints.SetGrowStep(10);
    s.pathMapTable.SetGrowStep(128);
    s.portalPoints.SetGrowStep(32);
    // The order is that of the records in the payload, and the first failing step stops the rest.
    // The logged byte is where the cursor stood, which may already be past the bad record.
    BOOL ok = BloatHeader(&s) && BloatProps(&s) && WritePathing(&s) && BloatIds(&s) &&
              BloatTextures(&s) && BloatEnd(&s);
    if (!ok)
        LogMsg(LOG_TYPE_ERROR, "Props: the stripped payload is malformed at byte %u",
               (unsigned)(s.p - (const u8 *)data));
    return ok;
}
