// Shadow masks: per row, alternating runs of clear and set bits, one byte a run; 255 is a run of
// 254 that keeps the value.
#include <cstring>
#include <utility>

#include "Base/Os/ByteOrder.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/Terrain/TerrainCodec.h"

namespace {

enum : u32 {
    RUN_CONTINUE = 255,
    RUN_LONG     = 254,
};

// Emit stores nothing beyond the capacity, and Written gives the number of bytes actually stored.
class RunWriter {
public:
    RunWriter(u8 *out, u32 capacity) : m_out(out), m_capacity(capacity) {}
    void Emit(u8 b) {
        if (m_count < m_capacity)
            m_out[m_count] = b;
        ++m_count;
    }
    // Codes one run, ending in a byte below 255 so that the reader switches value after it: 600
    // gives 255, 255, 92. A run of 254 fits in one byte. The loop leaves at least 1 after a 255,
    // so no zero byte trails a long run; the decoder, which stops once a row is full, would take
    // such a byte for the start of the next row.
    void Run(u32 n) {
        for (; n >= RUN_CONTINUE; n -= RUN_LONG)
            Emit(RUN_CONTINUE);
        Emit((u8)n);
    }
    u32 Written() const { return m_count < m_capacity ? m_count : m_capacity; }

private:
    u8 *m_out;
    u32 m_capacity;
    u32 m_count = 0;
};

// The leftmost pixel is the highest bit: x = 10 is bit 5 of byte 1.
u32 GetBit(const u8 *row, u32 x) {
    return (row[x >> 3] >> (7 - (x & 7))) & 1;
}

// Sets bits [x, x + n) of a cleared row.
void SetBits(u8 *row, u32 x, u32 n) {
    // Single bits up to a byte boundary, then whole bytes, then the rest. For x = 5, n = 14 that
    // is bits 5 to 7, byte 1, and bits 16 to 18.
    for (; n && (x & 7); ++x, --n)
        row[x >> 3] |= (u8)(0x80 >> (x & 7));
    memset(row + (x >> 3), 0xFF, n >> 3);
    x += n & ~7u;
    for (n &= 7; n; ++x, --n)
        row[x >> 3] |= (u8)(0x80 >> (x & 7));
}

}  // namespace

BOOL TerrainShadowEncode(const u8 *image, u32 width, u32 rows, u32 stride, u8 *out, u32 capacity,
                         u32 *outBytes) {
    RunWriter writer(out, capacity);
    for (u32 y = 0; y < rows; ++y) {
        const u8 *row = image + (size_t)y * stride;
        if (!width)
            continue;
        u32 value = GetBit(row, 0);
        // The decoder starts each row with clear bits, so a row that begins set opens with an
        // empty clear run: 11100000 becomes 0, 3, 5.
        if (value)
            writer.Emit(0);
        u32 run = 0;
        for (u32 x = 0; x < width; ++x) {
            if (GetBit(row, x) != value) {
                writer.Run(run);
                value ^= 1;
                run = 0;
            }
            ++run;
        }
        // The last run is written even when it is clear, because the decoder requires the runs of
        // a row to add up to exactly width.
        writer.Run(run);
    }
    *outBytes = writer.Written();
    return TRUE;
}

// Expands the runs row by row into a cleared image. On failure it returns FALSE with the rows
// before the fault already written; bytes left over after the last row are ignored.
BOOL TerrainShadowDecodeImage(u32 bytes, const u8 *coded, u8 *image, u32 width, u32 stride,
                              u32 rows) {
    ASSERT(stride * 8 >= width);
    // SetBits only adds bits, so clear runs and the padding past width rely on this.
    memset(image, 0, (size_t)stride * rows);
    // What the expansion writes for a chunk without shadows.
    if (!bytes)
        return TRUE;
    const u8 *end = coded + bytes;
    for (u32 y = 0; y < rows; ++y) {
        u8 *row = image + (size_t)y * stride;
        u32 sum = 0, value = 0;
        while (sum < width && coded < end) {
            u32 b = *coded++;
            u32 n = b == RUN_CONTINUE ? RUN_LONG : b;
            // Checked before any bit is set, so a run cannot write beyond its row. The subtraction
            // cannot wrap, as the loop holds sum below width.
            if (n > width - sum) {
                LogMsg(LOG_TYPE_ERROR, "Terrain: shadow row %u runs past %u bits", y, width);
                return FALSE;
            }
            if (value)
                SetBits(row, sum, n);
            sum += n;
            if (b != RUN_CONTINUE)
                value ^= 1;
        }
        if (sum != width) {
            LogMsg(LOG_TYPE_ERROR, "Terrain: shadow data end inside row %u", y);
            return FALSE;
        }
    }
    return TRUE;
}

// Gives each chunk the same clear image by coding it once and pointing all offsets at 0. Chunks
// therefore share these bytes, and changing them in place for one chunk would change the others.
void TerrainShadowRecordsInit(TerrainShadowRecords *records, const Coord2u *chunkDims) {
    static u8 s_clear[TERRAIN_SHADOW_IMAGE_BYTES];
    TBuffer<u8> coded(TERRAIN_SHADOW_IMAGE_BYTES);
    u32 bytes = 0;
    BOOL result = TerrainShadowEncode(s_clear, TERRAIN_SHADOW_SIZE, TERRAIN_SHADOW_SIZE,
                                      TERRAIN_SHADOW_STRIDE, coded.Ptr(), coded.Count(), &bytes);
    ASSERT(result);
    u32 chunks = chunkDims->x * chunkDims->y;
    records->chunkDims = *chunkDims;
    records->m_shadowData.SetCount(0);
    records->m_shadowData.AddN(coded.Ptr(), bytes);
    records->m_bytes.SetCount(chunks);
    records->m_offsets.SetCount(chunks);
    for (u32 i = 0; i < chunks; ++i) {
        records->m_bytes[i] = bytes;
        records->m_offsets[i] = 0;
    }
    records->m_blocks.SetCount(chunks * TERRAIN_SHADOW_BLOCK_BYTES);
    memset(records->m_blocks.Ptr(), 0, records->m_blocks.Bytes());
}

// Each chunk's record is a little-endian byte count, the coded mask and a fixed-size block. The
// number of chunks is not in the data, so records->chunkDims must be set beforehand. The runs are
// only copied here; malformed ones show up in TerrainShadowDecode.
BOOL TerrainShadowRead(TerrainShadowRecords *records, const u8 **cursor, const u8 *end) {
    u32 chunks = records->chunkDims.x * records->chunkDims.y;
    // Reading into a separate set leaves records and the cursor untouched when the data turn out
    // short.
    TerrainShadowRecords read;
    read.chunkDims = records->chunkDims;
    read.m_bytes.SetCount(chunks);
    read.m_offsets.SetCount(chunks);
    read.m_blocks.SetCount(chunks * TERRAIN_SHADOW_BLOCK_BYTES);
    const u8 *p = *cursor;
    for (u32 i = 0; i < chunks; ++i) {
        if ((size_t)(end - p) < sizeof(u32)) {
            LogMsg(LOG_TYPE_ERROR, "Terrain: shadow records end at chunk %u of %u", i, chunks);
            return FALSE;
        }
        u32 n = LoadU32Le(p);
        p += sizeof(u32);
        // The sum is widened first, so that on 64-bit builds a count near the 32-bit limit cannot
        // wrap and pass the check.
        if ((size_t)(end - p) < (size_t)n + TERRAIN_SHADOW_BLOCK_BYTES) {
            LogMsg(LOG_TYPE_ERROR, "Terrain: shadow record of chunk %u runs past its element", i);
            return FALSE;
        }
        read.m_bytes[i] = n;
        // Taken before the append, while the count is still the start of this chunk's bytes.
        read.m_offsets[i] = read.m_shadowData.Count();
        read.m_shadowData.AddN(p, n);
        p += n;
        memcpy(read.m_blocks.Ptr() + i * TERRAIN_SHADOW_BLOCK_BYTES, p, TERRAIN_SHADOW_BLOCK_BYTES);
        p += TERRAIN_SHADOW_BLOCK_BYTES;
    }
    *records = std::move(read);
    *cursor = p;
    return TRUE;
}

// Appends the layout TerrainShadowRead expects. Chunks that share coded bytes each get their own
// copy.
void TerrainShadowWrite(const TerrainShadowRecords *records, TArray<u8> *out) {
    u32 chunks = records->chunkDims.x * records->chunkDims.y;
    for (u32 i = 0; i < chunks; ++i) {
        u8 count[sizeof(u32)];
        StoreU32Le(count, records->m_bytes[i]);
        out->AddN(count, sizeof(count));
        out->AddN(records->m_shadowData.Ptr() + records->m_offsets[i], records->m_bytes[i]);
        out->AddN(records->m_blocks.Ptr() + i * TERRAIN_SHADOW_BLOCK_BYTES,
                  TERRAIN_SHADOW_BLOCK_BYTES);
    }
}

const u8 *TerrainShadowGetBlock(const TerrainShadowRecords *records, const Coord2u *chunk) {
    unsigned index = chunk->y * records->chunkDims.x + chunk->x;
    return records->m_blocks.Ptr(index * TERRAIN_SHADOW_BLOCK_BYTES);
}

// The image must hold TERRAIN_SHADOW_STRIDE * TERRAIN_SHADOW_SIZE bytes, all of which are
// overwritten.
BOOL TerrainShadowDecode(const TerrainShadowRecords *records, const Coord2u *chunk, u8 *image) {
    unsigned index = chunk->y * records->chunkDims.x + chunk->x;
    u32 bytes = records->m_bytes[index];
    return TerrainShadowDecodeImage(bytes, records->m_shadowData.Ptr() + records->m_offsets[index],
                                    image, TERRAIN_SHADOW_SIZE, TERRAIN_SHADOW_STRIDE,
                                    TERRAIN_SHADOW_SIZE);
}
