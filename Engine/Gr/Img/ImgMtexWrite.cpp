// The program's texture file: writer. The download layer compares a re-encoded file with the
// one it received, so the same blocks must always give the same bytes.
#include <string.h>

#include <algorithm>
#include <vector>

#include "Base/Os/Mem.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgDxtInt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Gr/Img/ImgMtex.h"
#include "Engine/Gr/Img/ImgScale.h"

namespace {

// Only a top level of exactly this side takes the border path. In blocks it is 64 x 64, four tiles
// of 32 x 32.
constexpr u32 kTerrainSide = 256;
constexpr u32 kTerrainGrid = kTerrainSide / 4;
// Bits saved by each block a section takes: its 8-byte alpha or colour part is no longer written
// raw.
constexpr u32 kBlockSavings = 64;

// Most significant bit first into little-endian words at out.
class CBitWriter {
public:
    explicit CBitWriter(u8 *out) : m_out(out) {}

    // Appends the low bits of value, 0 to 32 of them. Between calls m_free stays in 1 to 32,
    // because a word is stored as soon as it fills.
    void Put(u32 value, u32 bits) {
        if (!bits)
            return;
        if (bits <= m_free) {
            m_free -= bits;
            // A full 32-bit value gets here only when the word is empty, and it skips the mask
            // because shifting by 32 is undefined.
            m_word |= bits == 32 ? value : (value & ((1u << bits) - 1)) << m_free;
            if (!m_free)
                Store();
            return;
        }
        // The value straddles two words: its upper bits fill this one and the low ones open the
        // next. With 2 bits free and 6 to put, low is 4, so 2 bits go here, 4 go on top of the
        // next word, and 28 stay free there.
        u32 low = bits - m_free;
        m_word |= (value >> low) & ((1u << m_free) - 1);
        Store();
        m_free = 32 - low;
        m_word = (value & ((1u << low) - 1)) << m_free;
    }
    // Stores a partial word, its low bits 0; returns the bytes written.
    u32 Finish() {
        // m_free of 32 means nothing is pending, so an empty stream writes no bytes at all.
        if (m_free < 32)
            Store();
        return m_bytes;
    }

private:
    // There is no bounds check here. The room comes from WriteSection, which accepts a section
    // only if it takes fewer bits than the raw words it replaces.
    void Store() {
        memcpy(m_out + m_bytes, &m_word, 4);
        m_bytes += 4;
        m_word = 0;
        m_free = 32;
    }

    u8 *m_out;
    u32 m_word = 0;
    u32 m_free = 32;
    u32 m_bytes = 0;
};

// These values index s_sectionFlags and s_valueBits, so all three must keep the same order.
enum Section { SECTION_TRANSPARENT, SECTION_ALPHA4, SECTION_ALPHA8, SECTION_SOLID_COLOR };
const u32 s_sectionFlags[] = {MTEX_LEVEL_TRANSPARENT, MTEX_LEVEL_ALPHA4, MTEX_LEVEL_ALPHA8,
                              MTEX_LEVEL_SOLID_COLOR};
// Width of the shared value stored ahead of a section's runs: none for transparent, one 4-bit or
// 8-bit alpha, or a 24-bit RGB.
const u32 s_valueBits[] = {0, 4, 8, 24};

// One mip level during encoding. alphaDone and colorDone hold a byte per block; 1 means that part
// is already accounted for, so later sections pass over it and the raw copy leaves it out.
struct Level {
    unsigned format;
    const u8 *blocks;
    u32 blockBytes;
    u32 colorOffset;
    u32 blockCount;
    std::vector<u8> *alphaDone, *colorDone;
};

// Consecutive covered blocks of one kind. Kind 0 means the section leaves the block alone; such
// runs are still written, so that the positions of the others can be counted.
struct Run {
    u32 kind, count;
};

// What deciding a section works in, kept for every section and level of one file so that each
// does not allocate its own.
struct SectionScratch {
    std::vector<u32> covered, colors;
    std::vector<u8> kinds;
    std::vector<Run> runs;
};

u32 Load32(const u8 *p) {
    u32 v;
    memcpy(&v, p, 4);
    return v;
}

// True when all sixteen 2-bit indices are equal; 0x55555555, for example, is index 1 sixteen
// times.
BOOL IsUniformColorIndex(u32 index) {
    return index == 0 || index == 0x55555555 || index == 0xAAAAAAAA || index == 0xFFFFFFFF;
}

// The 16 explicit alphas are one value: *value receives it.
BOOL IsUniformAlpha4(const u8 *part, u32 *value) {
    // Multiplying the lowest nibble by 0x1111111111111111 repeats it sixteen times, so 0xA gives
    // 0xAAAAAAAAAAAAAAAA, and one comparison tests every pixel.
    u64 bits = ImgDxtLoad64(part);
    u32 first = bits & 15;
    if (bits != first * 0x1111111111111111ull)
        return FALSE;
    *value = first;
    return TRUE;
}

// The value whose count first rose above every other during the walk.
class CTopCounter {
public:
    // Values must be below 256. The strict comparison settles ties by walk order, which keeps the
    // output repeatable: after 3, 5, 5, 3 the best is 5, since it reached two first. With nothing
    // added, Best is 0.
    void Add(u32 value) {
        u32 n = ++m_counts[value];
        if (n > m_bestCount) {
            m_bestCount = n;
            m_best = value;
        }
    }
    u32 Best() const { return m_best; }

private:
    u32 m_counts[256] = {};
    u32 m_best = 0, m_bestCount = 0;
};

// Must agree with the code lengths PutRun writes, or the cost test in WriteSection no longer
// bounds the stream.
u32 RunCodeBits(u32 n) {
    return n == 1 ? 1 : n == MTEX_MAX_RUN ? 2 : 6;
}

// Run lengths form a prefix code: 1 is "1", 18 is "01", and 2 to 17 are six bits holding 17 - n. A
// run of 2 gives 15, "001111", and 17 gives "000000"; the leading "00" sets these apart from the
// short codes. The kind follows: one bit in two-kind sections, otherwise "0", "10" or "11" for
// kinds 0, 1 and 2.
void PutRun(CBitWriter *bits, Section section, u32 kind, u32 n) {
    if (n == 1)
        bits->Put(1, 1);
    else if (n == MTEX_MAX_RUN)
        bits->Put(1, 2);
    else
        bits->Put(17 - n, 6);
    if (section == SECTION_TRANSPARENT || section == SECTION_SOLID_COLOR)
        bits->Put(kind, 1);
    else if (kind)
        bits->Put(kind + 1, 2);
    else
        bits->Put(0, 1);
}

u32 KindCodeBits(Section section, u32 kind) {
    if (section == SECTION_TRANSPARENT || section == SECTION_SOLID_COLOR)
        return 1;
    return kind ? 2 : 1;
}

// The solid-colour value M and the colour S the reader rebuilds it from, or FALSE without an
// opaque uniform block. Ties go to the smallest colour.
BOOL ChooseColor(const Level &l, const std::vector<u32> &covered, std::vector<u32> *colorsOut,
                 u32 *m, u32 *s) {
    std::vector<u32> &colors = *colorsOut;
    colors.clear();
    for (u32 i : covered) {
        const u8 *part = l.blocks + (size_t)i * l.blockBytes + l.colorOffset;
        if (!IsUniformColorIndex(Load32(part + 4)))
            continue;
        u32 color = ImgMtexGetBlockColor((const u32 *)(const void *)part);
        // Blocks whose pixel 0 has alpha 0 are not candidates, since the section stores only an
        // RGB value.
        if (color >> 24)
            colors.push_back(color & 0xFFFFFF);
    }
    if (colors.empty())
        return FALSE;
    std::sort(colors.begin(), colors.end());
    u32 best = colors[0], bestLength = 0;
    // Walks the sorted colours as groups of equals. The step at k == size closes the last group,
    // and the strict comparison keeps the earlier, smaller colour on a tie.
    for (size_t start = 0, k = 1; k <= colors.size(); ++k) {
        if (k == colors.size() || colors[k] != colors[start]) {
            if (k - start > bestLength) {
                best = colors[start];
                bestLength = (u32)(k - start);
            }
            start = k;
        }
    }
    *m = 0xFF000000 | best;
    // A colour that 565 can't hold settles within a few rounds; the cap keeps a colour from a
    // server's file from ever holding the loop.
    u32 stored = best;
    for (int round = 0; round < 8; ++round) {
        u32 block[2];
        ImgDxtSolidColorBlock(block, stored, l.format == GR_FORMAT_DXT1);
        // Once got equals stored, a block built from S shows S again in pixel 0, so rebuilding it
        // changes the colour no further.
        u32 got = ImgMtexGetBlockColor(block) & 0xFFFFFF;
        if (got == stored)
            break;
        stored = got;
    }
    *s = stored;
    return TRUE;
}

// Decides one section and writes it when its runs cost fewer bits than the words they save.
BOOL WriteSection(const Level &l, Section section, CBitWriter *bits, SectionScratch *scratch) {
    // A section covers only blocks whose part is not yet done, so its runs count those blocks and
    // not positions in the level. This depends on the section order in ImgMtexEncode.
    std::vector<u8> &tested =
        section == SECTION_ALPHA4 || section == SECTION_ALPHA8 ? *l.alphaDone : *l.colorDone;
    std::vector<u32> &covered = scratch->covered;
    covered.clear();
    for (u32 i = 0; i < l.blockCount; ++i) {
        if (!tested[i])
            covered.push_back(i);
    }
    auto block = [&](u32 i) { return l.blocks + (size_t)i * l.blockBytes; };

    u32 value = 0;
    std::vector<u8> &kinds = scratch->kinds;
    kinds.assign(covered.size(), 0);
    switch (section) {
    case SECTION_TRANSPARENT:
        for (size_t k = 0; k < covered.size(); ++k) {
            const u8 *part = block(covered[k]) + l.colorOffset;
            u32 ends = Load32(part);
            // Index 3 in every pixel is transparent only in DXT1's three-colour mode, which
            // applies when the first endpoint is not above the second. Endpoints 0x0000 and 0xFFFF
            // with all indices 3 qualify; swapped, they do not.
            kinds[k] = Load32(part + 4) == 0xFFFFFFFF && (ends >> 16) >= (ends & 0xFFFF);
        }
        break;
    case SECTION_ALPHA4: {
        CTopCounter top;
        for (u32 i : covered) {
            u32 a;
            // Alpha 0 is not counted because it has a kind of its own. The stored value is
            // therefore the commonest nonzero alpha, and one section can cover both.
            if (IsUniformAlpha4(block(i), &a) && a)
                top.Add(a);
        }
        value = top.Best();
        ASSERT(value <= 0x0f);
        for (size_t k = 0; k < covered.size(); ++k) {
            u32 a;
            // Kind 1 is alpha 0 and kind 2 is the stored value. If no nonzero alpha was found,
            // value is 0 and kind 2 does not occur, because zero is tested first.
            if (IsUniformAlpha4(block(covered[k]), &a))
                kinds[k] = !a ? 1 : a == value ? 2 : 0;
        }
        break;
    }
    case SECTION_ALPHA8: {
        CTopCounter top;
        for (u32 i : covered) {
            if (ImgMtexIsUniformAlpha8(block(i))) {
                u32 a = ImgMtexGetBlockAlpha(block(i));
                if (a)
                    top.Add(a);
            }
        }
        value = top.Best();
        for (size_t k = 0; k < covered.size(); ++k) {
            const u8 *part = block(covered[k]);
            if (ImgMtexIsUniformAlpha8(part)) {
                u32 a = ImgMtexGetBlockAlpha(part);
                kinds[k] = !a ? 1 : a == value ? 2 : 0;
            }
        }
        break;
    }
    case SECTION_SOLID_COLOR: {
        u32 m;
        if (!ChooseColor(l, covered, &scratch->colors, &m, &value))
            return FALSE;
        for (size_t k = 0; k < covered.size(); ++k) {
            const u8 *part = block(covered[k]) + l.colorOffset;
            // The match is against M, the colour the blocks show, while value holds S, the one
            // written. M has alpha 255, so transparent blocks cannot match.
            kinds[k] = IsUniformColorIndex(Load32(part + 4)) &&
                       ImgMtexGetBlockColor((const u32 *)(const void *)part) == m;
        }
        break;
    }
    }

    // Runs: maximal, split after MTEX_MAX_RUN blocks.
    std::vector<Run> &runs = scratch->runs;
    runs.clear();
    // The cost starts with the shared value. Kind 0 runs add cost but no savings, so scattered
    // matches may not pay.
    u64 cost = s_valueBits[section], savings = 0;
    for (u8 kind : kinds) {
        if (kind)
            savings += kBlockSavings;
        if (!runs.empty() && runs.back().kind == kind && runs.back().count < MTEX_MAX_RUN)
            ++runs.back().count;
        else
            runs.push_back({kind, 1});
    }
    for (const Run &r : runs)
        cost += RunCodeBits(r.count) + KindCodeBits(section, r.kind);
    // Twenty DXT3 blocks all of alpha 15 cost 4 bits for the value, 2 + 2 for a run of 18 and 6 +
    // 2 for a run of 2: 16 bits against 1280 saved. Equal cost is refused, which also covers an
    // empty section. Up to here neither the stream nor the done flags have changed, so a refusal
    // leaves no trace.
    if (cost >= savings)
        return FALSE;

    bits->Put(value, s_valueBits[section]);
    for (size_t k = 0; k < covered.size(); ++k) {
        if (!kinds[k])
            continue;
        u32 i = covered[k];
        // A transparent block is wholly described by its run, so its colour is done too and the
        // solid-colour section skips it.
        if (section == SECTION_TRANSPARENT)
            (*l.alphaDone)[i] = (*l.colorDone)[i] = 1;
        else
            tested[i] = 1;
    }
    for (const Run &r : runs)
        PutRun(bits, section, r.kind, r.count);
    return TRUE;
}

// Bits 0, 1, 30 and 31 of the mask mark the two outer block columns and rows on each side of a
// 32-block tile. Each tile keeps 28 x 28 blocks, so 3136 of the 4096 are still encoded.
BOOL IsTerrainBorder(u32 index) {
    u32 x = index % kTerrainGrid, y = index / kTerrainGrid;
    return ((TERRAIN_BORDERS >> (x & 31)) & 1) || ((TERRAIN_BORDERS >> (y & 31)) & 1);
}

}  // namespace

// The words are copied with memcpy because WriteSection passes pointers cast from byte data. Pixel
// 0 has the lowest two index bits.
u32 ImgMtexGetBlockColor(const u32 block[2]) {
    u32 ends;
    memcpy(&ends, block, 4);
    u32 index;
    memcpy(&index, (const u8 *)block + 4, 4);
    u32 palette[4];
    ImgDxtColorPalette(palette, ends & 0xFFFF, ends >> 16, TRUE);
    return palette[index & 3];
}

// The first two bytes are the endpoints; pixel 0's index is the low 3 bits of the third.
u32 ImgMtexGetBlockAlpha(const u8 block[8]) {
    u32 values[8];
    ImgDxtAlphaPalette(values, block[0], block[1]);
    return values[block[2] & 7];
}

BOOL ImgMtexIsUniformAlpha8(const u8 block[8]) {
    // The shift drops the two endpoint bytes and leaves 48 index bits. The constant has every
    // third bit set, so multiplying by the first index repeats it sixteen times.
    u64 bits = ImgDxtLoad64(block) >> 16;
    return bits == (bits & 7) * 0x249249249249ull;
}

BOOL ImgMtexEncode(void **levelBits, unsigned format, const Coord2u *dims, unsigned levels,
                   u32 signature, TArray<u8> *out) {
    if (!(ImgFmtClassify(format) & IMG_FMT_COMPRESSED) || dims->x >= 0x10000 ||
        dims->y >= 0x10000 || !levels)
        return FALSE;
    if (format < GR_FORMAT_DXT1 || format > GR_FORMAT_DXTN)
        FATAL("No valid case for switch variable 'format'");

    const u32 bitCount = ImgFmtGetBitsPerPixel(format);
    const Coord2u blockDims = {4, 4};
    // Upper bound: the file header plus, for each level, its header and all blocks raw. Sizing out
    // to this once keeps p valid for the whole loop; the last SetCount trims it.
    u64 largest = 12;
    for (unsigned n = 0; n < levels; ++n)
        largest += sizeof(MtexLevel) + ImgCalcLevelSize(bitCount, &blockDims, dims, n);
    ASSERT(largest < 0x100000000ull);
    out->SetCount((unsigned)largest);
    u8 *p = out->Ptr();

    static const char s_names[][5] = {"DXT1", "DXT2", "DXT3", "DXT4",
                                      "DXT5", "DXTA", "DXTL", "DXTN"};
    memcpy(p, &signature, 4);
    // The name is looked up by distance from GR_FORMAT_DXT1, so the table must follow the order of
    // the format constants. Only the four characters are copied, without the terminator.
    memcpy(p + 4, s_names[format - GR_FORMAT_DXT1], 4);
    u16 sides[2] = {(u16)dims->x, (u16)dims->y};
    memcpy(p + 8, sides, 4);
    u64 offset = 12;

    Level l;
    l.format = format;
    l.blockBytes = ImgDxtBlockBytes(format);
    l.colorOffset = l.blockBytes == 16 ? 8 : 0;
    const Coord2u top = {(dims->x + 3) / 4, (dims->y + 3) / 4};
    std::vector<u8> alphaDone, colorDone;
    alphaDone.reserve((size_t)top.x * top.y);
    colorDone.reserve((size_t)top.x * top.y);
    l.alphaDone = &alphaDone;
    l.colorDone = &colorDone;
    SectionScratch scratch;
    scratch.covered.reserve((size_t)top.x * top.y);
    scratch.kinds.reserve((size_t)top.x * top.y);
    const BOOL hasAlpha = format != GR_FORMAT_DXT1, hasColor = format != GR_FORMAT_DXTA;
    u32 mttx;
    memcpy(&mttx, "MTTX", 4);

    Coord2u size = *dims;
    for (unsigned n = 0; n < levels; ++n) {
        u8 *levelStart = p + offset;
        MtexLevel info = {0, 0};
        l.blocks = (const u8 *)levelBits[n];
        // Partial blocks count as whole ones: a 6 x 2 level has 2 x 1 blocks.
        l.blockCount = ((size.x + 3) / 4) * ((size.y + 3) / 4);
        alphaDone.assign(l.blockCount, 0);
        colorDone.assign(l.blockCount, 0);

        if (signature == mttx && n == 0 && size.x == kTerrainSide && size.y == kTerrainSide &&
            (format == GR_FORMAT_DXT2 || format == GR_FORMAT_DXT3)) {
            info.flags |= MTEX_LEVEL_TERRAIN_BORDERS;
            // Marking the borders done before any section runs keeps them out of the runs as well
            // as the raw words.
            for (u32 i = 0; i < l.blockCount; ++i) {
                if (IsTerrainBorder(i))
                    alphaDone[i] = colorDone[i] = 1;
            }
        }

        // The stream starts past the level header, which is filled in last, when the size and
        // flags are known.
        CBitWriter bits(levelStart + sizeof(MtexLevel));
        // The sections share one bit stream, so their order is part of the format. Transparent and
        // alpha runs come before solid colour.
        if (format == GR_FORMAT_DXT1 && WriteSection(l, SECTION_TRANSPARENT, &bits, &scratch))
            info.flags |= s_sectionFlags[SECTION_TRANSPARENT];
        if ((format == GR_FORMAT_DXT2 || format == GR_FORMAT_DXT3) &&
            WriteSection(l, SECTION_ALPHA4, &bits, &scratch))
            info.flags |= s_sectionFlags[SECTION_ALPHA4];
        if ((format == GR_FORMAT_DXT4 || format == GR_FORMAT_DXT5 || format == GR_FORMAT_DXTA ||
             format == GR_FORMAT_DXTL) &&
            WriteSection(l, SECTION_ALPHA8, &bits, &scratch))
            info.flags |= s_sectionFlags[SECTION_ALPHA8];
        if (hasColor && WriteSection(l, SECTION_SOLID_COLOR, &bits, &scratch))
            info.flags |= s_sectionFlags[SECTION_SOLID_COLOR];
        u8 *w = levelStart + sizeof(MtexLevel) + bits.Finish();

        if (hasAlpha) {
            for (u32 i = 0; i < l.blockCount; ++i) {
                if (!alphaDone[i]) {
                    memcpy(w, l.blocks + (size_t)i * l.blockBytes, 8);
                    w += 8;
                }
            }
        }
        if (hasColor) {
            // Two passes over the blocks: first every remaining endpoint word, then every
            // remaining index word.
            for (u32 part = 0; part < 2; ++part) {
                for (u32 i = 0; i < l.blockCount; ++i) {
                    if (!colorDone[i]) {
                        memcpy(w, l.blocks + (size_t)i * l.blockBytes + l.colorOffset + 4 * part,
                               4);
                        w += 4;
                    }
                }
            }
        }
        info.bytes = (u32)(w - levelStart);
        // Holds because each accepted section costs less than the multiple of 64 bits it saves, so
        // even after padding the stream to a whole word the level is no larger than its raw
        // blocks.
        ASSERT(info.bytes <= 2 * sizeof(u32) + ImgCalcLevelSize(bitCount, &blockDims, dims, n));
        memcpy(levelStart, &info, sizeof info);
        offset += info.bytes;
        size.x = size.x > 1 ? size.x >> 1 : 1;
        size.y = size.y > 1 ? size.y >> 1 : 1;
    }
    out->SetCount((unsigned)offset);
    return TRUE;
}

// Work carried between calls of ImgMtexEncodeStep. Both counters start at the first level the file
// did not bring and run up to levelCount.
struct MtexEncodeState {
    void **bits;  // the loaded image, whole chain
    unsigned format;
    Coord2u dims;
    u32 levelsProvided;
    u32 levelCount;
    u32 nextScale;
    u32 nextEncode;
    void **argb;  // ARGB 8888 working image, whole chain
};

namespace {

void FreeEncodeState(MtexEncodeState *s) {
    // argb may be the same pointer as bits and must then be freed once. The null checks allow for
    // a state dropped before its images exist.
    if (s->argb && s->argb != s->bits)
        FREE(s->argb);
    if (s->bits)
        FREE(s->bits);
    FREE(s);
}

Coord2u LevelDims(const Coord2u &dims, u32 level) {
    Coord2u out;
    ImgCalcLevelDims(&out, &dims, level);
    return out;
}

}  // namespace

// Each pass of the loop does the first piece of work still open: load, convert to ARGB, scale one
// level, compress one level, write. With a state it returns after each piece; without one it uses
// a local slot and continues. A DXT1 file with 1 of 9 levels takes 1 + 1 + 8 + 8 + 1 = 19 calls.
// data and bytes are used only by the call that creates the state.
int ImgMtexEncodeStep(unsigned bytes, const void *data, TArray<u8> *out,
                      MtexEncodeState **state) {
    MtexEncodeState *one = nullptr;
    MtexEncodeState **slot = state ? state : &one;
    for (;;) {
        MtexEncodeState *s = *slot;
        if (!s) {
            s = (MtexEncodeState *)ALLOCZERO(sizeof(MtexEncodeState));
            *slot = s;
            unsigned levels;
            // More than one level of a format other than DXTN can't be completed from its top
            // level; the file came from a server, so refuse it rather than assert.
            if (!ImgMtexProbe(data, bytes, &s->format, &s->dims, &levels) ||
                (levels != 1 && s->format != GR_FORMAT_DXTN)) {
                FreeEncodeState(s);
                *slot = nullptr;
                return 0;
            }
            s->levelCount = ImgMemChooseLevels(&s->dims, 0);
            // Clamped so that the read does not go past the levels allocated below.
            s->levelsProvided = levels < s->levelCount ? levels : s->levelCount;
            s->bits = ImgMemAlloc(s->format, &s->dims, s->levelCount, nullptr);
            ImgMtexRead(data, bytes, s->format, &s->dims, s->levelsProvided, s->bits, nullptr);
            s->nextScale = s->nextEncode = s->levelsProvided;
            if (!state)
                continue;
            return IMG_MTEX_STEP_MORE;
        }
        if (!s->argb) {
            if (s->format == GR_FORMAT_ARGB8888) {
                s->argb = s->bits;
            } else {
                s->argb = ImgMemAlloc(GR_FORMAT_ARGB8888, &s->dims, s->levelCount, nullptr);
                ImgConvert(s->argb, nullptr, GR_FORMAT_ARGB8888, nullptr, s->bits, nullptr,
                           s->format, nullptr, &s->dims, s->levelsProvided, 0, nullptr);
                if (!state)
                    continue;
                return IMG_MTEX_STEP_MORE;
            }
        }
        if (s->nextScale < s->levelCount) {
            u32 l = s->nextScale++;
            Coord2u destDims = LevelDims(s->dims, l), sourceDims = LevelDims(s->dims, l - 1);
            // Each level is scaled from the one above it, so levels must be built in ascending
            // order.
            ImgScale(s->argb[l], &destDims, s->argb[l - 1], &sourceDims, 1.0f);
            if (!state)
                continue;
            return IMG_MTEX_STEP_MORE;
        }
        // Only the added levels are compressed. The received ones stay in bits as decoded, so they
        // suffer no second lossy pass.
        if (s->format != GR_FORMAT_ARGB8888 && s->nextEncode < s->levelCount) {
            u32 l = s->nextEncode++;
            Coord2u levelDims = LevelDims(s->dims, l);
            ImgConvert(&s->bits[l], nullptr, s->format, nullptr, &s->argb[l], nullptr,
                       GR_FORMAT_ARGB8888, nullptr, &levelDims, 1, 0, nullptr);
            if (!state)
                continue;
            return IMG_MTEX_STEP_MORE;
        }
        u32 sig;
        memcpy(&sig, "MTEX", 4);
        out->SetCount(0);
        out->SetGrowStep(0x10000);
        BOOL result = ImgMtexEncode(s->bits, s->format, &s->dims, s->levelCount, sig, out);
        // The state is released whatever the writer returned, so a later call with the same slot
        // starts a new file.
        FreeEncodeState(s);
        *slot = nullptr;
        return result;
    }
}
