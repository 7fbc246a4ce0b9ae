// The shore element chunk: a header, the chain records and an end record. Every count is checked
// against the bytes that are left before anything is sized from it.
#include <cmath>
#include <cstring>
#include <vector>

#include "Base/Os/ByteOrder.h"
#include "Engine/Map/Services/MsChunk.h"
#include "Engine/Map/Shore/ShoreInt.h"

namespace {

// flags, height, opacity, frequency, point count, two points, texture index.
constexpr u64 MIN_CHAIN_BYTES = 5 * 4 + 2 * 8 + 4;

// A little-endian cursor over the chunk. A read that does not fit returns false and moves nothing,
// so m_cursor never passes m_end. ShoreImport hands m_cursor on to MsChunkReadTag for the end
// record.
class CReader {
public:
    CReader(const u8 *data, u32 length) : m_cursor(data), m_end(data + length) {}
    u64 Left() const { return (u64)(m_end - m_cursor); }
    bool U32(u32 *out) {
        if (Left() < 4)
            return false;
        *out = LoadU32Le(m_cursor);
        m_cursor += 4;
        return true;
    }
    bool F32(float *out) {
        u32 bits;
        if (!U32(&bits))
            return false;
        memcpy(out, &bits, 4);
        return true;
    }
    const u8 *m_cursor;
    const u8 *m_end;
};

// Splits a run of zero-terminated names that an empty name ends: "a", "b", "" gives two entries.
// The entries point into the caller's buffer, so it must outlive the list.
std::vector<const char16_t *> SplitNames(const char16_t *names) {
    std::vector<const char16_t *> list;
    if (!names)
        return list;
    for (const char16_t *p = names; *p;) {
        list.push_back(p);
        while (*p)
            ++p;
        ++p;
    }
    return list;
}

bool ReadChain(CReader *in, const std::vector<const char16_t *> &names, ShoreElement *shore) {
    u32 flags = 0, count = 0, textureIndex = 0;
    float height = 0, opacity = 0, frequency = 0;
    if (!in->U32(&flags) || !in->F32(&height) || !in->F32(&opacity))
        return false;
    if (!(opacity >= 0 && opacity <= 1))  // a NaN fails too
        return false;
    if (!in->F32(&frequency) || !in->U32(&count))
        return false;
    // The product is taken in 64 bits: a count of 0x20000000 times 8 would wrap to 0 in 32. Once
    // this holds, the points and the texture index are known to fit, so the reads below need no
    // check of their own.
    if (count < 2 || (u64)count * 8 + 4 > in->Left())
        return false;
    if (!std::isfinite(height) || !std::isfinite(frequency))
        return false;
    std::vector<ShorePoint> points(count);
    for (ShorePoint &p : points) {
        in->F32(&p.x);
        in->F32(&p.y);
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return false;
    }
    in->U32(&textureIndex);
    // Without any names the list is empty and each chain is refused here.
    if (textureIndex >= names.size())
        return false;
    ShoreChain *chain = new ShoreChain(count, points.data(), frequency, height, flags & 1, opacity,
                                       names[textureIndex]);
    ASSERT(chain->GetPointCount());
    // From here the chain belongs to the element, which ShoreImport hands to ShoreDestroy if a
    // later record fails.
    shore->chains.push_back(chain);
    return true;
}

}  // namespace

ShoreElement *ShoreImport(const float rect[4], u32 length, const u8 *data, const char16_t *names) {
    ASSERT(!length || data);
    ShoreElement *shore = ShoreCreate(rect);
    const std::vector<const char16_t *> nameList = SplitNames(names);
    CReader in(data, length);
    u32 magic = 0, version = 0, chainCount = 0;
    // The && order matters: each field is read only after the one before it was accepted. The last
    // test bounds the loop, as a chain takes at least 40 bytes: with 100 bytes left, a count of 3
    // is refused.
    bool ok = in.U32(&magic) && magic == SHORE_MAGIC && in.U32(&version) &&
              version == SHORE_VERSION && in.U32(&chainCount) &&
              (u64)chainCount * MIN_CHAIN_BYTES <= in.Left();
    for (u32 i = 0; ok && i < chainCount; ++i)
        ok = ReadChain(&in, nameList, shore);
    if (ok)
        ok = MsChunkReadTag(MAP_STAGE_BLOAT, &in.m_cursor, in.m_end, MS_CHUNK_TAG_END, nullptr);
    if (!ok) {
        ShoreDestroy(shore);
        return nullptr;
    }
    return shore;
}
