// Layer III granules: scale factors, Huffman decoding, requantisation, stereo processing, alias
// reduction, IMDCT and polyphase synthesis into interleaved 16-bit PCM. Every read of the main data
// is bounded: bits past the appended data read as zero, and malformed side information is clamped.
#include <cstring>
#include <emmintrin.h>

#include "Base/Os/ByteOrder.h"
#include "Engine/Sound/Mp3/Mp3Int.h"
#include "Engine/Sound/Mp3/Mp3Kernels.h"

namespace {

// The 4-bit scalefacCompress selects a pair of field widths: s_slen1 serves long bands 0..10 and
// short bands 0..5, s_slen2 the bands above. A value of 15 gives 4 and 3 bits.
const u8 s_slen1[16] = {0, 0, 0, 0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4};
const u8 s_slen2[16] = {0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 2, 3};
// Bands per scale-factor partition at the lower rates: [table][long, short, mixed][partition].
const u8 s_partitionBands[6][3][4] = {
    {{6, 5, 5, 5}, {9, 9, 9, 9}, {6, 9, 9, 9}},
    {{6, 5, 7, 3}, {9, 9, 12, 6}, {6, 9, 12, 6}},
    {{11, 10, 0, 0}, {18, 18, 0, 0}, {15, 18, 0, 0}},
    {{7, 7, 7, 0}, {12, 12, 12, 0}, {6, 15, 12, 0}},
    {{6, 6, 6, 3}, {12, 9, 9, 6}, {6, 12, 9, 6}},
    {{8, 8, 5, 0}, {15, 12, 9, 0}, {6, 18, 9, 0}},
};
const float kInvSqrt2 = 0.70710677f;

// Lines of the long part of a mixed block.
constexpr unsigned kMixedLines = 36;

// Returns the coming bits left-aligned, so callers shift down by what they need. Up to 7 bits are
// lost to the shift within the first byte, which leaves 25 that can be relied on. The bound tests
// only the first byte: the four-byte load may touch three bytes past m_mainWritePos, and these
// have to be readable and zero for the tail to read as zero.
inline u32 Peek32(const Mp3Stream *mp, unsigned bitPos) {
    unsigned byte = bitPos >> 3;
    if (byte >= mp->m_mainWritePos)
        return 0;
    return LoadU32Be(mp->m_mainData + byte) << (bitPos & 7);
}

// Takes n up to 25, the least Peek32 delivers. Zero must return early, since a 32-bit shift by 32
// is undefined. The position advances even past the end of the data, so loops that wait for a
// position still finish.
inline unsigned ReadBits(Mp3Stream *mp, unsigned n) {
    if (!n)
        return 0;
    unsigned v = Peek32(mp, mp->m_bitPos) >> (32 - n);
    mp->m_bitPos += n;
    return v;
}

// Row of the band tables: MPEG-1 uses 0..2, MPEG-2 3..5 and MPEG-2.5 6..8. An MPEG-2.5 stream with
// rateIndex 1 gives row 7.
unsigned RateTable(const Mp3Stream *mp) {
    return mp->m_header.mpeg1 ? mp->m_header.rateIndex : mp->m_header.mpeg25 ? 6 + mp->m_header.rateIndex : 3 + mp->m_header.rateIndex;
}

// The block type counts only while window switching is on; without it the granule is handled as a
// normal long block.
bool IsShort(const Mp3Granule &g) {
    return g.windowSwitching && g.blockType == 2;
}

// The long and short bands of a mixed block's long part.
void MixedBands(const u16 *longBands, const u16 *shortBands, unsigned *longCount, unsigned *firstShort) {
    unsigned l = 0;
    while (l < 22 && longBands[l + 1] <= kMixedLines)
        ++l;
    unsigned s = 0;
    while (s < 13 && shortBands[s] * 3u < kMixedLines)
        ++s;
    *longCount = l;
    *firstShort = s;
}

// Fills sf in place without clearing it, because granule 1 may reuse factors that granule 0 left
// there.
void ReadScalefacMpeg1(Mp3Stream *mp, unsigned gr, unsigned ch, const Mp3Granule &g, Mp3Scalefac *sf) {
    unsigned slen1 = s_slen1[g.scalefacCompress & 15], slen2 = s_slen2[g.scalefacCompress & 15];
    memset(sf->lMax, 7, sizeof(sf->lMax));
    memset(sf->sMax, 7, sizeof(sf->sMax));
    if (IsShort(g)) {
        unsigned first = 0;
        if (g.mixedBlock) {
            for (unsigned b = 0; b < 8; ++b)
                sf->l[b] = (u8)ReadBits(mp, slen1);
            first = 3;
        }
        // Factors are stored band by band with the three windows together. A mixed block starts at
        // band 3, because its eight long bands already cover the lines below.
        for (unsigned b = first; b < 12; ++b)
            for (unsigned w = 0; w < 3; ++w)
                sf->s[b][w] = (u8)ReadBits(mp, b < 6 ? slen1 : slen2);
        // The top short band has no factor in the stream; zero replaces whatever an earlier
        // granule left, since Requantise reads this entry.
        sf->s[12][0] = sf->s[12][1] = sf->s[12][2] = 0;
        return;
    }
    // The four groups that can be shared between granules. Groups 0 and 1 (bands 0..10) use slen1,
    // groups 2 and 3 (bands 11..20) slen2.
    static const u8 groupStart[5] = {0, 6, 11, 16, 21};
    for (unsigned group = 0; group < 4; ++group) {
        // A shared group takes no bits from the stream, so reading here would shift everything
        // after it.
        if (gr == 1 && mp->m_scfsi[ch][group])
            continue; // granule 0's factors stay
        for (unsigned b = groupStart[group]; b < groupStart[group + 1]; ++b)
            sf->l[b] = (u8)ReadBits(mp, group < 2 ? slen1 : slen2);
    }
    sf->l[21] = 0;
}

// MPEG-2 and 2.5 pack four field widths into one 9-bit number, split by range and by whether this
// channel carries intensity positions. The factors are first read into a flat list in stream
// order, then spread over bands and windows. The granule is writable because preflag is derived
// here rather than read.
void ReadScalefacLsf(Mp3Stream *mp, unsigned ch, Mp3Granule &g, Mp3Scalefac *sf) {
    unsigned slen[4] = {}, table;
    unsigned sfc = g.scalefacCompress;
    g.preflag = 0;
    bool intensityRight = ch == 1 && mp->m_header.mode == 1 && (mp->m_header.modeExt & 1);
    if (!intensityRight) {
        if (sfc < 400) {
            // For example 250: 250 >> 4 is 15, giving widths 3 and 0, and the low four bits, 10,
            // give 2 and 2.
            slen[0] = (sfc >> 4) / 5, slen[1] = (sfc >> 4) % 5, slen[2] = (sfc & 15) >> 2, slen[3] = sfc & 3;
            table = 0;
        } else if (sfc < 500) {
            sfc -= 400;
            // For example 450 leaves 50: 50 >> 2 is 12, giving 2 and 2, and the low two bits give
            // 2. The fourth partition is empty or has width 0.
            slen[0] = (sfc >> 2) / 5, slen[1] = (sfc >> 2) % 5, slen[2] = sfc & 3;
            table = 1;
        } else {
            sfc -= 500;
            // The last range holds 0..11, so 511 gives widths 3 and 2. It is the only one that
            // turns on the pretab boost.
            slen[0] = sfc / 3, slen[1] = sfc % 3;
            g.preflag = 1;
            table = 2;
        }
    } else {
        // The lowest bit is not part of the widths: Stereo reads it as the intensity scale. The
        // remaining value is at most 255.
        sfc >>= 1;
        if (sfc < 180) {
            slen[0] = sfc / 36, slen[1] = (sfc % 36) / 6, slen[2] = sfc % 6;
            table = 3;
        } else if (sfc < 244) {
            sfc -= 180;
            slen[0] = (sfc & 63) >> 4, slen[1] = (sfc & 15) >> 2, slen[2] = sfc & 3;
            table = 4;
        } else {
            sfc -= 244;
            slen[0] = sfc / 3, slen[1] = sfc % 3;
            table = 5;
        }
    }
    // Column of s_partitionBands. The short columns count single factors, not bands: 9 stands for
    // three bands of three windows.
    unsigned kind = IsShort(g) ? (g.mixedBlock ? 2 : 1) : 0;
    u8 flat[40] = {}, flatMax[40] = {};
    unsigned n = 0;
    for (unsigned p = 0; p < 4; ++p) {
        // 9-bit compress values above 511 cannot occur, so slen stays within 5 bits.
        for (unsigned i = 0; i < s_partitionBands[table][kind][p] && n < 40; ++i, ++n) {
            flat[n] = (u8)ReadBits(mp, slen[p]);
            // The largest value a field can hold marks a band without intensity, so it is kept
            // beside each factor for IntensityFactors. A width of 0 makes it 0.
            flatMax[n] = (u8)((1u << slen[p]) - 1);
        }
    }
    // Clearing the whole struct is possible here because this path reuses no factors from an
    // earlier granule. It also zeroes the top bands, which have no factor in the stream.
    memset(sf, 0, sizeof(*sf));
    if (kind == 0) {
        for (unsigned b = 0; b < 21; ++b)
            sf->l[b] = flat[b], sf->lMax[b] = flatMax[b];
        sf->lMax[21] = sf->lMax[20];
    } else {
        unsigned base = 0, first = 0;
        if (kind == 2) {
            for (unsigned b = 0; b < 6; ++b)
                sf->l[b] = flat[b], sf->lMax[b] = flatMax[b];
            base = 6, first = 3;
        }
        // A mixed block has six long factors first, so band 3, window 1 comes from flat[6 + 0 +
        // 1]; in a pure short block band 5, window 2 comes from flat[17].
        for (unsigned b = first; b < 12; ++b) {
            for (unsigned w = 0; w < 3; ++w)
                sf->s[b][w] = flat[base + (b - first) * 3 + w];
            // One maximum serves all three windows: past the long factors each partition in the
            // table holds a multiple of three, so a band is never split between two widths.
            sf->sMax[b] = flatMax[base + (b - first) * 3];
        }
        sf->sMax[12] = sf->sMax[11];
    }
}

// Decodes one big-value pair or quadruple code: the value byte of the table's entry.
inline unsigned HuffDecode(Mp3Stream *mp, const Mp3Huff &h) {
    // The next 8 bits index the first level directly. A short code fills every slot that starts
    // with it, so one lookup gives both value and length, and only the code's own bits are
    // consumed.
    const Mp3HuffEntry &e = h.first[Peek32(mp, mp->m_bitPos) >> 24];
    if (e.length) {
        mp->m_bitPos += e.length;
        return e.xy;
    }
    // A longer code has used exactly 8 bits to reach its root; the rest are read singly until a
    // node with x of 0 or more, a leaf.
    mp->m_bitPos += 8;
    unsigned n = e.node;
    for (unsigned depth = 0; h.tree[n].x < 0; ++depth) {
        int c = h.tree[n].child[ReadBits(mp, 1)];
        // Bits that match no code end the walk with value 0, and the depth limit bounds it. The
        // bits read so far stay consumed.
        if (c < 0 || depth > 16)
            return 0;
        n = (unsigned)c;
    }
    // Packs the leaf the same way as xy in the first level, so callers need not know which path
    // was taken.
    return (unsigned)h.tree[n].x | ((unsigned)h.tree[n].y << 4);
}

// Only non-zero values have a sign bit in the stream. The magnitude stays below bit 14, where the
// sign goes: with 13 linbits it is at most 15 + 8191 = 8206, which also fits the pow43 table.
inline u16 SignedValue(Mp3Stream *mp, unsigned magnitude) {
    if (!magnitude)
        return 0;
    return (u16)(magnitude | (ReadBits(mp, 1) ? MP3_SIGN_BIT : 0));
}

// Huffman decoding of one granule and channel; returns the count of decoded lines.
unsigned DecodeSpectrum(Mp3Stream *mp, const Mp3Granule &g, unsigned part23End, u16 *q) {
    // Big values come first, as pairs in up to three regions with their own code tables, then
    // quadruples of magnitudes 0 and 1 up to the end of the granule's bits, then zeros. The result
    // is an upper bound on the non-zero lines.
    const u16 *longBands = g_mp3LongBands[RateTable(mp)];
    const u16 *shortBands = g_mp3ShortBands[RateTable(mp)];
    // bigValues counts pairs. A damaged count could exceed the granule, so it is cut before it
    // bounds any write to q.
    unsigned bigEnd = g.bigValues * 2u;
    if (bigEnd > MP3_GRANULE_LINES)
        bigEnd = MP3_GRANULE_LINES;
    unsigned r1, r2;
    if (g.windowSwitching) {
        // With window switching the first region has a fixed end: three short bands of three
        // windows, or eight long bands. Region 1 takes all the rest and region 2 stays empty.
        r1 = (g.blockType == 2 && !g.mixedBlock) ? shortBands[3] * 3u : longBands[8];
        r2 = MP3_GRANULE_LINES;
    } else {
        // Both counts are stored less one. The largest fields, 15 and 7, give b = 24, past the
        // last band bound, hence the limit of 22.
        unsigned a = g.region0Count + 1u, b = g.region0Count + g.region1Count + 2u;
        r1 = longBands[a < 22 ? a : 22];
        r2 = longBands[b < 22 ? b : 22];
    }
    if (r1 > bigEnd)
        r1 = bigEnd;
    if (r2 > bigEnd)
        r2 = bigEnd;
    unsigned i = 0;
    for (unsigned region = 0; region < 3 && i < bigEnd; ++region) {
        unsigned end = region == 0 ? r1 : region == 1 ? r2 : bigEnd;
        unsigned table = g.tableSelect[region];
        if (table == 4 || table == 14) {
            // No such code tables: the rest of the granule cannot be read.
            memset(q, 0, sizeof(u16) * MP3_GRANULE_LINES);
            // The unread bits do no harm to what follows, as Mp3DecodeGranules moves to the end of
            // this part itself.
            return 0;
        }
        const Mp3Huff &h = g_mp3.huff[table];
        if (table == 0) {
            for (; i < end; ++i)
                q[i] = 0;
            continue;
        }
        for (; i < end; i += 2) { // band bounds are even
            unsigned xy = HuffDecode(mp, h);
            unsigned x = xy & 15, y = xy >> 4;
            // 15 is an escape only in tables with linbits; elsewhere it is the value itself. The
            // stream order is x's extra bits, x's sign, then the same for y, so these reads cannot
            // be regrouped.
            if (x == 15 && h.linbits)
                x += ReadBits(mp, h.linbits);
            q[i] = SignedValue(mp, x);
            if (y == 15 && h.linbits)
                y += ReadBits(mp, h.linbits);
            q[i + 1] = SignedValue(mp, y);
        }
    }
    i = bigEnd;
    const Mp3Huff &quad = g_mp3.huff[32 + g.count1Table];
    // Quadruples have no count of their own; the bit length of the granule ends them. The line
    // test keeps the four writes inside q.
    while (i + 4 <= MP3_GRANULE_LINES && mp->m_bitPos < part23End) {
        unsigned v = HuffDecode(mp, quad);
        // The first line of the quadruple is bit 3 of the value. A value of 1010 in binary sets
        // lines i and i + 2, each followed by its own sign bit.
        for (unsigned k = 0; k < 4; ++k)
            q[i + k] = SignedValue(mp, (v >> (3 - k)) & 1);
        i += 4;
    }
    for (unsigned k = i; k < MP3_GRANULE_LINES; ++k)
        q[k] = 0;
    return i;
}

inline float Dequantise(u16 v, float scale) {
    // The sign bit moves into the float's sign without a branch.
    float m = g_mp3.pow43[v & 0x3FFF] * scale;
    u32 bits;
    // Copying the bytes gives access to the float's bits without breaking aliasing rules. Bit 14
    // shifted by 17 lands on bit 31, the sign of a float.
    memcpy(&bits, &m, 4);
    bits |= (u32)(v & MP3_SIGN_BIT) << 17;
    memcpy(&m, &bits, 4);
    return m;
}

// Dequantise for the lines [from, to) under one scale, four at a time where it can.
void DequantiseRun(const u16 *q, float *xr, unsigned from, unsigned to, float scale) {
    const __m128 scales = _mm_set1_ps(scale);
    const __m128i signBit = _mm_set1_epi32(MP3_SIGN_BIT);
    const float *pow43 = g_mp3.pow43;
    unsigned line = from;
    for (; line + 4 <= to; line += 4) {
        __m128 m = _mm_setr_ps(pow43[q[line] & 0x3FFF], pow43[q[line + 1] & 0x3FFF], pow43[q[line + 2] & 0x3FFF],
                               pow43[q[line + 3] & 0x3FFF]);
        // Widening with zeros puts each value in its own 32-bit lane, so the same shift by 17 as
        // in Dequantise reaches the float's sign bit.
        __m128i v = _mm_unpacklo_epi16(_mm_loadl_epi64((const __m128i *)(q + line)), _mm_setzero_si128());
        __m128 sign = _mm_castsi128_ps(_mm_slli_epi32(_mm_and_si128(v, signBit), 17));
        _mm_storeu_ps(xr + line, _mm_or_ps(_mm_mul_ps(m, scales), sign));
    }
    for (; line < to; ++line)
        xr[line] = Dequantise(q[line], scale);
}

// Each line becomes sign * |q|^(4/3) * gain. With globalGain 210 (factor 1), scale factor 3 and
// scalefacScale 1, the factor is 2^(-6 / 2) = 1/8, so a value of 8 gives 16 / 8 = 2. Lines stay in
// stream order; Reorder changes that of short blocks later.
void Requantise(const Mp3Stream *mp, const Mp3Granule &g, const Mp3Scalefac &sf, const u16 *q, float *xr, unsigned lines) {
    const u16 *longBands = g_mp3LongBands[RateTable(mp)];
    const u16 *shortBands = g_mp3ShortBands[RateTable(mp)];
    float global = g_mp3.gain[g.globalGain & 255];
    unsigned shift = g.scalefacScale;
    unsigned line = 0, firstShort = 0;
    if (!IsShort(g) || g.mixedBlock) {
        unsigned longCount = 22;
        if (IsShort(g))
            MixedBands(longBands, shortBands, &longCount, &firstShort);
        for (unsigned b = 0; b < longCount && line < lines; ++b) {
            unsigned pre = g.preflag ? g_mp3Pretab[b] : 0;
            float scale = global * g_mp3.halfPow[(sf.l[b] + pre) << shift];
            unsigned end = longBands[b + 1] < lines ? longBands[b + 1] : lines;
            DequantiseRun(q, xr, line, end, scale);
            line = end;
        }
        // A long block has no short bands; 13 makes the next loop do nothing.
        if (!IsShort(g))
            firstShort = 13;
    }
    for (unsigned b = firstShort; b < 13 && line < lines; ++b) {
        unsigned width = shortBands[b + 1] - shortBands[b];
        for (unsigned w = 0; w < 3; ++w) {
            // Each window has its own gain step of 2^-2, so a subblockGain of 2 divides by 16.
            float scale = global * g_mp3.quarterPow[g.subblockGain[w] & 7] * g_mp3.halfPow[sf.s[b][w] << shift];
            unsigned end = line + width < lines ? line + width : lines;
            DequantiseRun(q, xr, line, end, scale);
            line = end;
        }
    }
    // The stereo, alias and transform steps read beyond the decoded lines, so the rest must be
    // cleared of the previous granule's values.
    for (; line < MP3_GRANULE_LINES; ++line)
        xr[line] = 0.0f;
}

// The factor 1/sqrt(2) keeps the energy of the pair unchanged: m = s = 1 gives about 1.414 and 0.
void MidSide(float *l, float *r, unsigned from, unsigned to) {
    for (unsigned i = from; i < to; ++i) {
        float m = l[i], s = r[i];
        l[i] = (m + s) * kInvSqrt2;
        r[i] = (m - s) * kInvSqrt2;
    }
}

// Intensity factors for a position, or false when the position is none.
bool IntensityFactors(const Mp3Stream *mp, unsigned pos, unsigned maxPos, unsigned scale, float *kl, float *kr) {
    if (mp->m_header.mpeg1) {
        if (pos >= 7)
            return false;
        *kl = g_mp3.isRatio[pos][0];
        *kr = g_mp3.isRatio[pos][1];
        return true;
    }
    // Position 0 leaves both sides at full level, odd positions lower the left and even ones the
    // right. Position 3 scales the left by isLsf[scale][2], position 4 the right by the same
    // entry.
    if (pos == maxPos || pos >= 32)
        return false;
    if (pos == 0) {
        *kl = *kr = 1.0f;
    } else if (pos & 1) {
        *kl = g_mp3.isLsf[scale][(pos + 1) / 2];
        *kr = 1.0f;
    } else {
        *kl = 1.0f;
        *kr = g_mp3.isLsf[scale][pos / 2];
    }
    return true;
}

// Processes the lines [from, to) of a band: intensity at the position when it is one, else
// mid/side when on.
void StereoBand(const Mp3Stream *mp, float *l, float *r, unsigned from, unsigned to, bool intensity, unsigned pos,
                unsigned maxPos, unsigned scale, bool ms) {
    float kl, kr;
    // A band in the intensity range whose position means none falls through to mid/side, so the
    // order of these tests matters.
    if (intensity && IntensityFactors(mp, pos, maxPos, scale, &kl, &kr)) {
        for (unsigned i = from; i < to; ++i) {
            float v = l[i];
            l[i] = v * kl;
            r[i] = v * kr;
        }
    } else if (ms) {
        MidSide(l, r, from, to);
    }
}

bool BandIsZero(const float *x, unsigned from, unsigned to) {
    for (unsigned i = from; i < to; ++i)
        if (x[i] != 0.0f)
            return false;
    return true;
}

// Runs once both channels are requantised and before Reorder, since it addresses short bands by
// window in stream order. In the intensity range the right channel is empty and its scale factors
// are the positions.
void Stereo(Mp3Stream *mp, unsigned gr) {
    bool ms = mp->m_header.modeExt & 2;
    bool intensity = mp->m_header.modeExt & 1;
    float *l = mp->m_spectrum[0], *r = mp->m_spectrum[1];
    // Mid/side can make either output non-zero wherever one input is, so both channels take the
    // larger count.
    unsigned lines = mp->m_lines[0] > mp->m_lines[1] ? mp->m_lines[0] : mp->m_lines[1];
    mp->m_lines[0] = mp->m_lines[1] = lines;
    if (!intensity) {
        if (ms)
            MidSide(l, r, 0, lines);
        return;
    }
    const Mp3Granule &g = mp->m_granule[gr][1];
    const Mp3Scalefac &sf = mp->m_scalefac[1];
    const u16 *longBands = g_mp3LongBands[RateTable(mp)];
    const u16 *shortBands = g_mp3ShortBands[RateTable(mp)];
    unsigned scale = g.scalefacCompress & 1;
    unsigned longCount = 22, firstShort = 13;
    if (IsShort(g)) {
        longCount = 0, firstShort = 0;
        if (g.mixedBlock)
            MixedBands(longBands, shortBands, &longCount, &firstShort);
    }
    // Short part: per window, intensity above the right channel's last band with data.
    bool shortData = false;
    unsigned line = longBands[longCount];
    if (firstShort < 13) {
        // First line of each short band; its three windows follow one another, each as wide as the
        // band.
        unsigned start[13];
        for (unsigned b = firstShort, pos = line; b < 13; ++b) {
            start[b] = pos;
            pos += 3u * (shortBands[b + 1] - shortBands[b]);
        }
        for (unsigned w = 0; w < 3; ++w) {
            unsigned isFrom = firstShort;
            // Searches from the top band down, separately for each window. It must finish before
            // StereoBand runs on this window, because intensity writes into r and would look like
            // data.
            for (unsigned b = 13; b-- > firstShort;) {
                unsigned width = shortBands[b + 1] - shortBands[b];
                unsigned from = start[b] + w * width;
                if (!BandIsZero(r, from, from + width)) {
                    isFrom = b + 1;
                    shortData = true;
                    break;
                }
            }
            for (unsigned b = firstShort; b < 13; ++b) {
                unsigned width = shortBands[b + 1] - shortBands[b];
                unsigned from = start[b] + w * width;
                unsigned posBand = b < 12 ? b : 11; // the top band has no factor of its own
                StereoBand(mp, l, r, from, from + width, b >= isFrom, sf.s[posBand][w], sf.sMax[posBand], scale, ms);
            }
        }
    }
    // Long part: intensity above the right channel's last non-zero line, unless the short part
    // of a mixed block has data.
    unsigned longEnd = longBands[longCount];
    // Found before the loop below changes r. If the last non-zero line is 36, last is 37: a band
    // starting at 36 keeps its normal stereo and one starting at 44 can use intensity.
    unsigned last = longEnd;
    while (last > 0 && r[last - 1] == 0.0f)
        --last;
    for (unsigned b = 0; b < longCount; ++b) {
        bool isBand = !shortData && longBands[b] >= last;
        // The top long band has no factor of its own and borrows the position of band 20.
        unsigned posBand = b < 21 ? b : 20;
        StereoBand(mp, l, r, longBands[b], longBands[b + 1], isBand, sf.l[posBand], sf.lMax[posBand], scale, ms);
    }
    // Intensity fills the right channel wherever the left has data.
    mp->m_lines[0] = mp->m_lines[1] = MP3_GRANULE_LINES;
    // Trims from the top while both channels are zero, so the common count covers the data of
    // either.
    while (mp->m_lines[0] > 0 && l[mp->m_lines[0] - 1] == 0.0f && r[mp->m_lines[0] - 1] == 0.0f)
        --mp->m_lines[0];
    mp->m_lines[1] = mp->m_lines[0];
}

// Short-block lines from band, window, frequency order to frequency-major (3 f + window).
void Reorder(const Mp3Stream *mp, const Mp3Granule &g, float *xr) {
    // The short transform expects the three windows interleaved. For a band starting at 12, line j
    // = 2 of window 1 moves to 3 * 14 + 1 = 43. A temporary is needed because source and target
    // positions overlap.
    const u16 *longBands = g_mp3LongBands[RateTable(mp)];
    const u16 *shortBands = g_mp3ShortBands[RateTable(mp)];
    unsigned longCount = 0, firstShort = 0;
    if (g.mixedBlock)
        MixedBands(longBands, shortBands, &longCount, &firstShort);
    alignas(16) float tmp[MP3_GRANULE_LINES];
    unsigned base = longBands[longCount];
    unsigned from = base;
    for (unsigned b = firstShort; b < 13; ++b) {
        unsigned width = shortBands[b + 1] - shortBands[b];
        for (unsigned w = 0; w < 3; ++w)
            for (unsigned j = 0; j < width; ++j)
                tmp[3 * (shortBands[b] + j) + w] = xr[from + w * width + j];
        from += 3 * width;
    }
    unsigned to = 3u * shortBands[13];
    // Copying starts at the first short band: the long lines of a mixed block were never written
    // to tmp and must stay as they are.
    for (unsigned i = 3u * shortBands[firstShort]; i < to && i < MP3_GRANULE_LINES; ++i)
        xr[i] = tmp[i];
}

// The eight butterflies across each boundary, four at a time: a runs down from the boundary, b up.
void AliasReduce(float *xr, unsigned boundaries) {
    // Pair i joins x[-1 - i] and x[i]. The lower side is loaded reversed so that lane i matches
    // coefficient i, and reversed again on storing. The boundary number may not exceed 31, since
    // eight lines above it are touched.
    const __m128 cs0 = _mm_loadu_ps(g_mp3.aliasCs), cs1 = _mm_loadu_ps(g_mp3.aliasCs + 4);
    const __m128 ca0 = _mm_loadu_ps(g_mp3.aliasCa), ca1 = _mm_loadu_ps(g_mp3.aliasCa + 4);
    for (unsigned sb = 1; sb <= boundaries; ++sb) {
        float *x = xr + 18 * sb;
        __m128 a0 = _mm_loadu_ps(x - 4), a1 = _mm_loadu_ps(x - 8);
        a0 = _mm_shuffle_ps(a0, a0, _MM_SHUFFLE(0, 1, 2, 3));
        a1 = _mm_shuffle_ps(a1, a1, _MM_SHUFFLE(0, 1, 2, 3));
        __m128 b0 = _mm_loadu_ps(x), b1 = _mm_loadu_ps(x + 4);
        __m128 na0 = _mm_sub_ps(_mm_mul_ps(a0, cs0), _mm_mul_ps(b0, ca0));
        __m128 na1 = _mm_sub_ps(_mm_mul_ps(a1, cs1), _mm_mul_ps(b1, ca1));
        _mm_storeu_ps(x, _mm_add_ps(_mm_mul_ps(b0, cs0), _mm_mul_ps(a0, ca0)));
        _mm_storeu_ps(x + 4, _mm_add_ps(_mm_mul_ps(b1, cs1), _mm_mul_ps(a1, ca1)));
        _mm_storeu_ps(x - 4, _mm_shuffle_ps(na0, na0, _MM_SHUFFLE(0, 1, 2, 3)));
        _mm_storeu_ps(x - 8, _mm_shuffle_ps(na1, na1, _MM_SHUFFLE(0, 1, 2, 3)));
    }
}

// Writes the subband samples of one channel as rows of time slots, 32 subbands wide, the layout
// Mp3Matrix4 reads. m_subbandOut is shared by the channels, so each must be synthesised before the
// next is transformed.
void Transform(Mp3Stream *mp, unsigned ch, const Mp3Granule &g, unsigned limit) {
    float *xr = mp->m_spectrum[ch];
    float *out = &mp->m_subbandOut[0][0];
    for (unsigned sb = 0; sb < MP3_SUBBANDS; ++sb) {
        float *overlap = mp->m_overlap[ch][sb];
        // From limit upwards the spectrum is zero, so the output is just the overlap of the
        // previous granule. The overlap is then cleared, as a zero block would leave nothing for
        // the next, and the sign change for odd subbands still applies.
        if (sb >= limit) {
            float odd = (sb & 1) ? -1.0f : 1.0f;
            for (unsigned i = 0; i < 18; ++i) {
                out[i * 32 + sb] = (i & 1) ? overlap[i] * odd : overlap[i];
                overlap[i] = 0.0f;
            }
            continue;
        }
        // The two lowest subbands of a mixed block, 36 lines, go through the long transform with
        // the normal window, type 0.
        if (IsShort(g) && !(g.mixedBlock && sb < 2))
            Mp3ImdctShort(xr + 18 * sb, sb, overlap, out + sb, 32);
        else
            Mp3ImdctLong(xr + 18 * sb, sb, (g.windowSwitching && !IsShort(g)) ? g.blockType : 0, overlap, out + sb, 32);
    }
}

// One granule of two channels' samples into left-right pairs.
void Interleave(const i16 *left, const i16 *right, i16 *pcm) {
    // Eight pairs per pass. The sources must be 16-byte aligned, as the rows of channelPcm are;
    // pcm need not be.
    for (unsigned i = 0; i < MP3_GRANULE_LINES; i += 8) {
        __m128i l = _mm_load_si128((const __m128i *)(left + i));
        __m128i r = _mm_load_si128((const __m128i *)(right + i));
        _mm_storeu_si128((__m128i *)(pcm + 2 * i), _mm_unpacklo_epi16(l, r));
        _mm_storeu_si128((__m128i *)(pcm + 2 * i + 8), _mm_unpackhi_epi16(l, r));
    }
}

}  // namespace

// Both channels of a granule are decoded before any synthesis, because stereo processing needs the
// two spectra together. Overlaps, ring vectors and scale factors persist in mp, so granules must
// run in order.
void Mp3DecodeGranules(Mp3Stream *mp) {
    unsigned frameCh = mp->m_frameChannels, outCh = mp->m_channels;
    bool jointStereo = frameCh == 2 && mp->m_header.mode == 1 && mp->m_header.modeExt;
    i16 *pcm = mp->m_pcm;
    // Each channel's samples are windowed in a row of their own and interleaved once per granule.
    alignas(16) i16 channelPcm[MP3_MAX_CHANNELS][MP3_GRANULE_LINES];
    for (unsigned gr = 0; gr < mp->m_granules; ++gr) {
        for (unsigned ch = 0; ch < frameCh; ++ch) {
            Mp3Granule &g = mp->m_granule[gr][ch];
            unsigned start = mp->m_bitPos;
            // part23Length covers the scale factors as well as the Huffman bits, so the end is
            // fixed before either is read.
            unsigned end = start + g.part23Length;
            if (mp->m_header.mpeg1)
                ReadScalefacMpeg1(mp, gr, ch, g, &mp->m_scalefac[ch]);
            else
                ReadScalefacLsf(mp, ch, g, &mp->m_scalefac[ch]);
            unsigned lines = DecodeSpectrum(mp, g, end, mp->m_quant[ch]);
            // Skips padding and undoes any overrun, so an error in one channel's codes does not
            // shift the start of the next.
            mp->m_bitPos = end;
            Requantise(mp, g, mp->m_scalefac[ch], mp->m_quant[ch], mp->m_spectrum[ch], lines);
            // Trailing zeros are dropped so that fewer subbands need the transform.
            while (lines > 0 && mp->m_spectrum[ch][lines - 1] == 0.0f)
                --lines;
            mp->m_lines[ch] = lines;
        }
        if (jointStereo)
            Stereo(mp, gr);
        unsigned limit = 0;
        for (unsigned ch = 0; ch < frameCh; ++ch) {
            Mp3Granule &g = mp->m_granule[gr][ch];
            float *xr = mp->m_spectrum[ch];
            // Rounded up to whole subbands: 37 lines give (37 + 17) / 18 = 3.
            unsigned bands = (mp->m_lines[ch] + 17) / 18;
            if (IsShort(g)) {
                Reorder(mp, g, xr);
                if (g.mixedBlock)
                    AliasReduce(xr, 1);
                // Reordering can move lines above the counted ones, so the count no longer bounds
                // the data and all subbands are transformed.
                limit = MP3_SUBBANDS;
            } else {
                // Boundary number `bands` is included because its butterflies push data into the
                // empty subband above it. With 3 subbands in use, the fourth receives some, hence
                // the extra one in `used`.
                unsigned boundaries = bands < 31 ? bands : 31;
                AliasReduce(xr, boundaries);
                unsigned used = bands ? bands + 1 : 0;
                if (used > MP3_SUBBANDS)
                    used = MP3_SUBBANDS;
                // The limit is the larger of the two channels', so it is never too low for either.
                if (used > limit)
                    limit = used;
            }
        }
        // With mono output only channel 0 is synthesised, even when the frame has two channels.
        for (unsigned ch = 0; ch < frameCh && ch < outCh; ++ch) {
            Transform(mp, ch, mp->m_granule[gr][ch], limit);
            // Matrixing four slots at a time; each vector enters the ring just before its windowing,
            // which still reads the oldest ones.
            alignas(16) static const float zero[MP3_SUBBANDS] = {};
            alignas(16) float vectors[4][64];
            for (unsigned first = 0; first < MP3_SLOTS; first += 4) {
                const float *rows[4];
                for (unsigned s = 0; s < 4; ++s)
                    rows[s] = first + s < MP3_SLOTS ? mp->m_subbandOut[first + s] : zero;
                Mp3Matrix4(rows, vectors);
                for (unsigned s = 0; s < 4 && first + s < MP3_SLOTS; ++s) {
                    // The ring fills downwards, with 0 wrapping to 15, so that slot + i is the
                    // vector i steps older, as Mp3Window expects.
                    unsigned ring = mp->m_ringSlot[ch] = (mp->m_ringSlot[ch] - 1) & 15;
                    memcpy(mp->m_ring[ch][ring], vectors[s], sizeof(vectors[s]));
                    Mp3Window(mp->m_ring[ch], ring, (outCh == 1 ? pcm : channelPcm[ch]) + 32 * (first + s), 1);
                }
            }
        }
        // A mono frame in a stereo stream sends channel 0 to both sides.
        if (outCh == 2)
            Interleave(channelPcm[0], channelPcm[frameCh == 2 ? 1 : 0], pcm);
        pcm += MP3_GRANULE_LINES * outCh;
    }
}
