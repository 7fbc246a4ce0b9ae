// The program's texture file: probe and reader.
#include "Engine/Gr/Img/ImgMtex.h"

#include <string.h>

#include <vector>

#include "Base/Rtl/Log.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgDxtInt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"

namespace {

// Signature and format code take 4 bytes each, width and height 2 bytes each; the first level
// follows.
constexpr u32 kHeaderBytes = 12;
constexpr u32 kMinFileBytes = 20;
constexpr u32 kTerrainSide = 256;
// Blocks along one side of a terrain level: 256 / 4 = 64.
constexpr u32 kTerrainGrid = kTerrainSide / 4;

// Copying byte by byte allows any alignment, which file data does not guarantee.
u32 Load32(const u8 *p) {
    u32 v;
    memcpy(&v, p, 4);
    return v;
}

// Relies on the eight GR_FORMAT values being consecutive in the order of the names. GR_FORMATS
// signals that no name matched.
unsigned FormatOfFourCc(const u8 *fourCc) {
    static const char s_names[][5] = {"DXT1", "DXT2", "DXT3", "DXT4",
                                      "DXT5", "DXTA", "DXTL", "DXTN"};
    for (unsigned i = 0; i < 8; ++i) {
        if (!memcmp(fourCc, s_names[i], 4))
            return GR_FORMAT_DXT1 + i;
    }
    return GR_FORMATS;
}

// Returns FALSE so that a check can log and leave in one statement.
BOOL Refuse(const char *reason) {
    LogMsg(LOG_TYPE_ERROR, "Texture file refused: %s", reason);
    return FALSE;
}

// Tells whether a block has 8 bytes of alpha apart from its colour; the transparency of DXT1 lies
// in the colour part.
BOOL HasAlphaPart(unsigned format) {
    return format != GR_FORMAT_DXT1;
}
BOOL HasColorPart(unsigned format) {
    return format != GR_FORMAT_DXTA;
}

// Most significant bit first over little-endian words; bits past the end read as 0.
class CBitReader {
public:
    CBitReader(const u8 *words, u32 wordCount) : m_words(words), m_wordCount(wordCount) {}

    // Reading past the end still advances the position and yields zeros, so a short stream cannot
    // cause a read outside the payload.
    u32 Read(u32 n) {
        u32 v = 0;
        for (u32 i = 0; i < n; ++i)
            v = (v << 1) | Bit(m_pos + i);
        m_pos += n;
        return v;
    }
    u32 Peek(u32 n) const {
        u32 v = 0;
        for (u32 i = 0; i < n; ++i)
            v = (v << 1) | Bit(m_pos + i);
        return v;
    }
    void Skip(u32 n) { m_pos += n; }
    // Words holding any bit read so far.
    u64 WordsUsed() const { return (m_pos + 31) / 32; }

    // Run-length code: 1 is one block, 01 eighteen, six bits v below 16 are 17 - v.
    u32 ReadRun() {
        // Peeks because the code length is not yet known: 1, 2 or 6 bits are then consumed.
        u32 six = Peek(6);
        if (six & 0x20) {
            Skip(1);
            return 1;
        }
        if (six & 0x10) {
            Skip(2);
            return MTEX_MAX_RUN;
        }
        Skip(6);
        // Both upper bits are clear, so six is 0 to 15 and the run 17 to 2; 000101 is 5 and means
        // 12 blocks. The run is at least 1 in every case, so even the zeros past the end move
        // DecodeSection forward.
        return 17 - six;
    }

private:
    u32 Bit(u64 pos) const {
        u64 word = pos / 32;
        if (word >= m_wordCount)
            return 0;
        // Position 0 is bit 31 of the first word, and position 32 is bit 31 of the second.
        return (Load32(m_words + word * 4) >> (31 - pos % 32)) & 1;
    }

    const u8 *m_words;
    u64 m_wordCount;
    u64 m_pos = 0;
};

// Decoding state of one level. A set flag in alphaDone or colorDone means that part of the block
// takes no raw words; sections and the border marking set them, and the raw passes skip them.
struct LevelState {
    unsigned format;
    u8 *blocks;
    u32 blockBytes;
    u32 alphaOffset;  // of the alpha part in a block
    u32 colorOffset;  // of the colour part
    u32 blockCount;
    std::vector<u8> alphaDone, colorDone;
};

// The 32-bit mask holds one bit per block column or row and repeats after 32 blocks, so it applies
// twice along the 64-block side.
BOOL IsTerrainBorder(u32 index) {
    u32 x = index % kTerrainGrid, y = index / kTerrainGrid;
    return ((TERRAIN_BORDERS >> (x & 31)) & 1) || ((TERRAIN_BORDERS >> (y & 31)) & 1);
}

// The order matters: the values index s_valueBits in DecodeSection.
enum Section { SECTION_TRANSPARENT, SECTION_ALPHA4, SECTION_ALPHA8, SECTION_SOLID_COLOR };

// The block parts a section's kind 2 rebuilds from its value, made once for the section.
struct SectionParts {
    u32 alpha[2];
    u32 color[2];
};

SectionParts MakeSectionParts(const LevelState *s, Section section, u32 value) {
    SectionParts parts = {};
    if (section == SECTION_ALPHA4)
        parts.alpha[0] = parts.alpha[1] = value * 0x11111111u;
    else if (section == SECTION_ALPHA8)
        ImgDxtSolidAlphaBlock(parts.alpha, value);
    else if (section == SECTION_SOLID_COLOR)
        ImgDxtSolidColorBlock(parts.color, value, s->format == GR_FORMAT_DXT1);
    return parts;
}

void Rebuild(LevelState *s, Section section, u32 kind, const SectionParts &parts, u32 index) {
    static const u32 s_zero[2] = {0, 0};
    // A DXT1 block with its first colour 0xFFFE below the second, 0xFFFF, is in the mode where
    // index 3 is transparent, and every index is 3.
    static const u32 s_transparent[2] = {0xFFFFFFFE, 0xFFFFFFFF};
    u8 *block = s->blocks + (size_t)index * s->blockBytes;
    switch (section) {
    case SECTION_TRANSPARENT:
        memcpy(block + s->colorOffset, s_transparent, 8);
        s->alphaDone[index] = s->colorDone[index] = 1;
        return;
    case SECTION_ALPHA4:
    case SECTION_ALPHA8:
        // Kind 1 writes eight zero bytes, which decode to alpha 0 in both alpha codings; kind 2
        // writes the section's value.
        memcpy(block + s->alphaOffset, kind == 2 ? parts.alpha : s_zero, 8);
        s->alphaDone[index] = 1;
        return;
    case SECTION_SOLID_COLOR:
        memcpy(block + s->colorOffset, parts.color, 8);
        s->colorDone[index] = 1;
        return;
    }
}

// One section: its value, then runs over the blocks not yet done in the set it tests. A run
// longer than the blocks left ends the section at the last block.
void DecodeSection(LevelState *s, CBitReader *bits, Section section) {
    static const u32 s_valueBits[] = {0, 4, 8, 24};
    // The value is read even when no block is left to test, which keeps the bit position right for
    // the next section.
    const u32 value = bits->Read(s_valueBits[section]);
    const SectionParts parts = MakeSectionParts(s, section, value);
    // A reference, so flags set by Rebuild are seen at once by the scan below.
    const std::vector<u8> &tested =
        section == SECTION_ALPHA4 || section == SECTION_ALPHA8 ? s->alphaDone : s->colorDone;
    auto next = [&](u32 from) {
        while (from < s->blockCount && tested[from])
            ++from;
        return from;
    };
    u32 cursor = next(0);
    while (cursor < s->blockCount) {
        u32 run = bits->ReadRun();
        u32 kind;
        if (section == SECTION_TRANSPARENT || section == SECTION_SOLID_COLOR)
            kind = bits->Read(1);
        else
            kind = bits->Read(1) ? 1 + bits->Read(1) : 0;
        // A run counts blocks not yet done and steps over the others. With block 2 done, a run of
        // 3 from block 0 covers 0, 1 and 3. Kind 0 leaves its blocks for the raw words or, for
        // colour, a later section.
        for (u32 n = 0; n < run && cursor < s->blockCount; ++n) {
            if (kind)
                Rebuild(s, section, kind, parts, cursor);
            cursor = next(cursor + 1);
        }
    }
}

// Mirrors one block's pixels: left to right reverses each row of 4-bit alphas and of 2-bit
// indices, top to bottom the order of the rows.
void MirrorBlock(u8 *block, BOOL flipX, BOOL flipY) {
    u16 alphaRows[4];
    memcpy(alphaRows, block, 8);
    u8 indexRows[4];
    memcpy(indexRows, block + 12, 4);
    if (flipX) {
        // Reverses the four nibbles: 0x1234 becomes 0x4321.
        for (u16 &row : alphaRows)
            row = (u16)(((row & 0xF) << 12) | ((row & 0xF0) << 4) | ((row >> 4) & 0xF0) |
                        (row >> 12));
        // Reverses the four 2-bit indices: 0x1B, holding 3, 2, 1, 0 from the low end, becomes
        // 0xE4.
        for (u8 &row : indexRows)
            row = (u8)(((row & 3) << 6) | ((row & 0xC) << 2) | ((row >> 2) & 0xC) | (row >> 6));
    }
    if (flipY) {
        u16 a[4] = {alphaRows[3], alphaRows[2], alphaRows[1], alphaRows[0]};
        u8 i[4] = {indexRows[3], indexRows[2], indexRows[1], indexRows[0]};
        memcpy(alphaRows, a, 8);
        memcpy(indexRows, i, 4);
    }
    memcpy(block, alphaRows, 8);
    memcpy(block + 12, indexRows, 4);
}

// Fills the border blocks that decoding skipped from mirrored neighbours, so it must run after the
// raw words are in place.
void RestoreBorders(LevelState *s) {
    for (u32 y = 0; y < kTerrainGrid; ++y) {
        BOOL borderRow = (TERRAIN_BORDERS >> (y & 31)) & 1;
        for (u32 x = 0; x < kTerrainGrid; ++x) {
            BOOL borderColumn = (TERRAIN_BORDERS >> (x & 31)) & 1;
            if (!borderRow && !borderColumn)
                continue;
            // XOR with 3 mirrors within a group of four blocks: 0 pairs with 3 and 1 with 2. A
            // block in both a border row and column is mirrored both ways.
            u32 xSource = borderColumn ? x ^ 3 : x, ySource = borderRow ? y ^ 3 : y;
            // A source must not itself be a border block. It would not have been decoded, and the
            // result would depend on the copy order.
            ASSERT(!(1u << (xSource & 31) & TERRAIN_BORDERS));
            ASSERT(!(1u << (ySource & 31) & TERRAIN_BORDERS));
            u8 *dest = s->blocks + (size_t)(y * kTerrainGrid + x) * 16;
            memcpy(dest, s->blocks + (size_t)(ySource * kTerrainGrid + xSource) * 16, 16);
            MirrorBlock(dest, borderColumn, borderRow);
        }
    }
}

}  // namespace

BOOL ImgMtexProbe(const void *data, unsigned bytes, unsigned *format, Coord2u *dims,
                  unsigned *levels) {
    const u8 *p = (const u8 *)data;
    // Without the signature the file is another loader's: refuse quietly.
    if (bytes < 4 || (memcmp(p, "MTEX", 4) && memcmp(p, "MTTX", 4)))
        return FALSE;
    if (bytes < kMinFileBytes)
        return Refuse("too short");
    unsigned f = FormatOfFourCc(p + 4);
    if (f == GR_FORMATS)
        return Refuse("unknown block format");
    // Little-endian 16-bit sides: bytes 0x00, 0x01 give 256.
    u32 width = p[8] | (p[9] << 8), height = p[10] | (p[11] << 8);
    Coord2u size = {width, height};
    // A zero side has no image to allocate; a huge one would be allocated before any level is
    // read, so the size cap applies here.
    if (!width || !height)
        return Refuse("zero width or height");
    // Level count 0 tests the full chain, even though the file may hold fewer levels.
    if (!ImgSizeAllowed(f, &size, 0))
        return Refuse("too large");
    u64 offset = kHeaderBytes;
    unsigned count = 0;
    // Runs at most until both sides shift to 0, so 256 x 64 allows 9 levels. A file may end
    // earlier at a level boundary; bytes after a full chain are ignored.
    while ((width >> count) || (height >> count)) {
        // offset does not exceed bytes here, so the subtraction cannot wrap.
        if (bytes - offset < sizeof(MtexLevel))
            return Refuse("level header cut short");
        MtexLevel level;
        memcpy(&level, p + offset, sizeof level);
        // The size includes the level header. Requiring more than that keeps the payload size in
        // ImgMtexRead above 0 and moves offset forward.
        if (level.bytes <= sizeof(MtexLevel))
            return Refuse("empty level");
        // offset is 64 bits wide, so the sum cannot wrap for a huge level size.
        if (offset + level.bytes > bytes)
            return Refuse("level past the end");
        if (level.flags >= 32)
            return Refuse("unknown level flags");
        offset += level.bytes;
        ++count;
        if (offset == bytes)
            break;
    }
    *format = f;
    *dims = size;
    *levels = count;
    // The outputs are written just before this, so a refused file leaves them untouched.
    return TRUE;
}

// Expects the format, size and level count that ImgMtexProbe returned for the same data; the
// bounds are merely asserted here. Each level is decoded in a fixed order: border marking,
// sections, raw alpha, raw colour, then border copies.
void ImgMtexRead(const void *data, unsigned bytes, unsigned format, const Coord2u *dims,
                 unsigned levels, void **levelBits, u32 *palette) {
    ASSERT(!palette);
    const u8 *p = (const u8 *)data;
    LevelState s;
    s.format = format;
    s.blockBytes = ImgDxtBlockBytes(format);
    s.alphaOffset = 0;
    // In 16-byte blocks the 8 alpha bytes come first. An 8-byte block has a single part, at offset
    // 0.
    s.colorOffset = s.blockBytes == 16 ? 8 : 0;
    Coord2u size = *dims;
    u64 offset = kHeaderBytes;
    for (unsigned levelIndex = 0; levelIndex < levels; ++levelIndex) {
        MtexLevel levelInfo;
        ASSERT(offset + sizeof(MtexLevel) < bytes);
        memcpy(&levelInfo, p + offset, sizeof levelInfo);
        ASSERT(levelInfo.bytes > sizeof(MtexLevel));
        ASSERT(offset + levelInfo.bytes <= bytes);

        u32 columns = (size.x + 3) / 4, rows = (size.y + 3) / 4;
        s.blocks = (u8 *)levelBits[levelIndex];
        s.blockCount = columns * rows;
        // Clears the flags of the previous level and fits them to the new block count.
        s.alphaDone.assign(s.blockCount, 0);
        s.colorDone.assign(s.blockCount, 0);

        const u8 *payload = p + offset + sizeof(MtexLevel);
        u32 payloadBytes = levelInfo.bytes - (u32)sizeof(MtexLevel);
        // A trailing piece of less than 4 bytes is dropped.
        CBitReader bits(payload, payloadBytes / 4);

        BOOL borders = (levelInfo.flags & MTEX_LEVEL_TERRAIN_BORDERS) &&
                       size.x == kTerrainSide && size.y == kTerrainSide &&
                       (format == GR_FORMAT_DXT2 || format == GR_FORMAT_DXT3);
        // Marked before the sections run, so border blocks use up neither run lengths nor raw
        // words.
        if (borders) {
            for (u32 i = 0; i < s.blockCount; ++i) {
                if (IsTerrainBorder(i))
                    s.alphaDone[i] = s.colorDone[i] = 1;
            }
        }

        // The sections share one bit stream, so their order is part of the file format. A flag
        // that does not suit the block format is ignored and reads no bits.
        if ((levelInfo.flags & MTEX_LEVEL_TRANSPARENT) && format == GR_FORMAT_DXT1)
            DecodeSection(&s, &bits, SECTION_TRANSPARENT);
        if ((levelInfo.flags & MTEX_LEVEL_ALPHA4) &&
            (format == GR_FORMAT_DXT2 || format == GR_FORMAT_DXT3))
            DecodeSection(&s, &bits, SECTION_ALPHA4);
        if ((levelInfo.flags & MTEX_LEVEL_ALPHA8) &&
            (format == GR_FORMAT_DXT4 || format == GR_FORMAT_DXT5 || format == GR_FORMAT_DXTA ||
             format == GR_FORMAT_DXTL))
            DecodeSection(&s, &bits, SECTION_ALPHA8);
        if ((levelInfo.flags & MTEX_LEVEL_SOLID_COLOR) && HasColorPart(format))
            DecodeSection(&s, &bits, SECTION_SOLID_COLOR);

        // Raw words follow the stream's last word, to the end of the level; missing ones are 0.
        u64 rawStart = bits.WordsUsed() * 4;
        // The stream position can lie past the payload after a short stream; then there are no raw
        // words.
        u64 rawWords = rawStart < payloadBytes ? (payloadBytes - rawStart) / 4 : 0;
        const u8 *raw = payload + (rawStart < payloadBytes ? rawStart : 0);
        u64 taken = 0;
        auto nextWord = [&]() { return taken < rawWords ? Load32(raw + 4 * taken++) : 0u; };
        if (HasAlphaPart(format)) {
            for (u32 i = 0; i < s.blockCount; ++i) {
                if (s.alphaDone[i])
                    continue;
                // Braced initializers are evaluated left to right, so the first word of the alpha
                // part is read first.
                u32 words[2] = {nextWord(), nextWord()};
                memcpy(s.blocks + (size_t)i * s.blockBytes + s.alphaOffset, words, 8);
            }
        }
        if (HasColorPart(format)) {
            // Colour comes in two passes: the colour pair of each open block, then the index word
            // of each. Three open blocks read as pair 0, 1, 2 and then indices 0, 1, 2.
            for (int part = 0; part < 2; ++part) {
                for (u32 i = 0; i < s.blockCount; ++i) {
                    if (s.colorDone[i])
                        continue;
                    u32 word = nextWord();
                    memcpy(s.blocks + (size_t)i * s.blockBytes + s.colorOffset + 4 * part, &word,
                           4);
                }
            }
        }
        if (borders)
            RestoreBorders(&s);

        offset += levelInfo.bytes;
        // Sides halve down to 1, so a long, narrow image still has at least one block in its last
        // levels.
        size.x = size.x > 1 ? size.x >> 1 : 1;
        size.y = size.y > 1 ? size.y >> 1 : 1;
    }
}
