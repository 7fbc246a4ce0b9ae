// Glyph records, glyph tables, histograms, profiles, the pen and the glyph blit.
#include "Engine/Gr/Fnt/FntGlyph.h"

#include <string.h>

#include <algorithm>

// Decodes run-length coded glyph images and derives from them what text layout and drawing need.
// FntRangeCheck validates a whole range once; after that, histograms, profiles, sizes and the blit
// all read records through FntRle without a bound, so unchecked data must not reach them.
// GlyphProfile condenses a glyph to the ink extent of each quarter band, and the pen functions use
// those extents to set glyphs close together. FntHash finds glyph entries by character.
const u8 FNT_LEVELS[16] = {0x00, 0x66, 0x79, 0x8D, 0x97, 0xA5, 0xAF, 0xBD,
                           0xC6, 0xCE, 0xD6, 0xDE, 0xE7, 0xEF, 0xF7, 0xFF};

namespace {
constexpr u32 MODE_TWO_LEVEL_DARK = 0x0;
constexpr u32 MODE_MULTI_LEVEL = 0x1;
constexpr u32 MODE_TWO_LEVEL_BRIGHT = 0xF;
// Short yields at most 127 and sizes are stored less one, so 128 is also the largest side a header
// can express.
constexpr u32 MAX_SIDE = 128;
}  // namespace

// ---- the reader ----------------------------------------------------------------------------------

u32 FntRle::Nibble() {
    // Reading past the end gives 0 and sets m_overrun instead of failing at once, so callers can
    // read several fields and test once.
    if (m_end && m_pos >= m_end) {
        m_overrun = TRUE;
        return 0;
    }
    u32 value;
    if (!m_phase) {
        value = *m_pos & 0xF;
        m_phase = 1;
    } else {
        value = *m_pos >> 4;
        m_pos++;
        m_phase = 0;
    }
    return value;
}

// Values below 8 take one nibble; otherwise the low three bits are joined by a second nibble.
// Nibbles 11 and 2 give 3 + 8 * 2 = 19.
u32 FntRle::Short() {
    u32 n = Nibble();
    if (n >= 8)
        n = (n & 7) + 8 * Nibble();
    return n;
}

// A run is at least 1, and a nibble of 15 means that another follows. Nibbles 15, 15, 3 give 16 +
// 15 + 3 = 34, and 15, 0 gives 16.
u32 FntRle::Run() {
    u32 n = Nibble();
    u32 value = n + 1;
    while (n == 15 && !m_overrun) {
        n = Nibble();
        value += n;
    }
    return value;
}

// In the multi-level mode only levels 0 and 15 carry a run length; the levels between stand for
// one pixel. The two-level modes store lengths alone, so the caller must set m_spanValue before or
// after each call.
BOOL FntRle::ReadSpan() {
    if (m_rleType == MODE_MULTI_LEVEL) {
        u32 level = Nibble();
        m_spanValue = FNT_LEVELS[level];
        m_spanCount = (level == 0 || level == 15) ? Run() : 1;
    } else {
        m_spanCount = Run();
    }
    return !m_overrun && m_spanCount <= m_remaining;
}

BOOL FntRle::Start(const u8 *record, const u8 *end) {
    m_pos = record;
    m_end = end;
    m_phase = 0;
    m_overrun = FALSE;
    // The header fields are read in stored order: top row, width less one, height less one, mode.
    // Width and height are thus at least 1, and there is always a first span to read.
    m_top = Short();
    m_width = Short() + 1;
    m_height = Short() + 1;
    m_rleType = Nibble();
    m_remaining = m_width * m_height;
    m_spanCount = 0;
    if (m_overrun || (m_rleType != MODE_MULTI_LEVEL && m_rleType != MODE_TWO_LEVEL_DARK &&
                      m_rleType != MODE_TWO_LEVEL_BRIGHT))
        return FALSE;
    // The first two-level span has the mode's own intensity; each later one the complement.
    if (m_rleType != MODE_MULTI_LEVEL)
        m_spanValue = FNT_LEVELS[m_rleType];
    return ReadSpan();
}

// With no end the reader cannot notice an overrun, so this is for records that have passed
// FntRangeCheck.
void FntRle::Begin(const u8 *record) {
    BOOL ok = Start(record, nullptr);
    ASSERT(m_rleType == MODE_MULTI_LEVEL || m_rleType == MODE_TWO_LEVEL_DARK ||
           m_rleType == MODE_TWO_LEVEL_BRIGHT);
    ASSERT(ok);
}

BOOL FntRle::NextPixel(u8 *value) {
    if (!m_remaining)
        return FALSE;
    ASSERT(m_spanCount);
    *value = m_spanValue;
    --m_spanCount;
    --m_remaining;
    // The next span is loaded as soon as one is used up, so m_spanCount is nonzero while pixels
    // remain. Nothing is read after the last pixel, which leaves End() at the end of the record.
    if (!m_spanCount && m_remaining) {
        if (m_rleType != MODE_MULTI_LEVEL)
            m_spanValue = (u8)~m_spanValue;
        ReadSpan();
    }
    return TRUE;
}

// Hands out what is left of the current span, which is less than the full run after a partial Skip
// or NextPixel.
BOOL FntRle::NextSpan(u8 *value, u32 *count) {
    if (!m_remaining)
        return FALSE;
    ASSERT(m_spanCount);
    ASSERT(m_remaining >= m_spanCount);
    *value = m_spanValue;
    *count = m_spanCount;
    m_remaining -= m_spanCount;
    m_spanCount = 0;
    if (m_remaining) {
        if (m_rleType != MODE_MULTI_LEVEL)
            m_spanValue = (u8)~m_spanValue;
        ReadSpan();
    }
    return TRUE;
}

BOOL FntRle::Skip(u32 advance) {
    if (advance == 0xFFFFFFFF)
        advance = m_remaining;
    ASSERT(advance <= m_remaining);
    while (advance) {
        ASSERT(m_spanCount);
        // Moves by whole spans where possible: skipping 10 pixels over spans of 4 and 20 leaves 14
        // in the second.
        u32 n = std::min(advance, m_spanCount);
        m_spanCount -= n;
        m_remaining -= n;
        advance -= n;
        if (!m_spanCount && m_remaining) {
            if (m_rleType != MODE_MULTI_LEVEL)
                m_spanValue = (u8)~m_spanValue;
            ReadSpan();
        }
    }
    return m_remaining != 0;
}

// Call it only after Start has succeeded, as it begins with the span Start loaded. It tests a span
// before subtracting it, so m_remaining cannot wrap.
BOOL FntRle::CheckRest() {
    for (;;) {
        if (m_overrun || !m_spanCount || m_spanCount > m_remaining)
            return FALSE;
        m_remaining -= m_spanCount;
        m_spanCount = 0;
        if (!m_remaining)
            return TRUE;
        if (m_rleType != MODE_MULTI_LEVEL)
            m_spanValue = (u8)~m_spanValue;
        if (!ReadSpan())
            return FALSE;
    }
}

// Records lie back to back, each starting on a whole byte. Empty data is valid and gives 0
// records; *records is written only on success.
BOOL FntRangeCheck(const u8 *data, u32 bytes, u32 count, u32 cellHeight, u32 *records) {
    const u8 *end = data + bytes;
    const u8 *pos = data;
    u32 n = 0;
    while (pos < end) {
        FntRle rle;
        if (n >= count || !rle.Start(pos, end))
            return FALSE;
        // The bound on top plus height is what later keeps GlyphProfile's band index below
        // FNT_BANDS.
        if (rle.m_width < 1 || rle.m_width > MAX_SIDE || rle.m_height < 1 ||
            rle.m_height > MAX_SIDE || rle.m_top + rle.m_height > cellHeight)
            return FALSE;
        if (!rle.CheckRest())
            return FALSE;
        pos = rle.End();
        ++n;
    }
    *records = n;
    return TRUE;
}

// ---- the glyph table -----------------------------------------------------------------------------

void FntHash::Init(u32 count) {
    u32 size = 1;
    while (size < count)
        size <<= 1;
    m_mask = size - 1;
}

void FntHash::Add(u16 ch, const FntGlyph *entry) {
    // Character 0 marks an empty bucket, so it cannot be stored.
    ASSERT(ch);
    if (m_entries.empty() && m_mask != 0xFFFFFFFF)
        m_entries.resize((size_t)m_mask + 1, FntGlyph{});
    u32 bucket = ch & m_mask;
    ASSERT(bucket < m_entries.size());
    // The old head moves to the end of the vector with its own link, and the bucket then links to
    // it. With mask 127, 0x41 and 0xC1 share bucket 0x41, and the later one is found first. The
    // vector may reallocate here, so pointers from Find or Next do not outlive an Add.
    if (m_entries[bucket].ch) {
        m_entries.push_back(m_entries[bucket]);
        m_entries[bucket].next = (u32)m_entries.size() - 1;
    }
    FntGlyph &slot = m_entries[bucket];
    // Copies only the fields before ch, so the link just set in next is kept.
    memcpy(&slot, entry, offsetof(FntGlyph, ch));
    slot.ch = ch;
}

FntGlyph *FntHash::Find(u16 ch) {
    if (!ch || m_entries.empty())
        return nullptr;
    u32 index = ch & m_mask;
    for (;;) {
        ASSERT(index < m_entries.size());
        FntGlyph &entry = m_entries[index];
        if (entry.ch == ch)
            return &entry;
        // 0 can end a chain because index 0 is always a bucket and displaced entries come after
        // the buckets.
        if (!entry.next)
            return nullptr;
        index = entry.next;
    }
}

FntGlyph *FntHash::Next(FntGlyph *entry) {
    // Continues from the entry's position in the vector, so the table must not change during the
    // walk.
    size_t index = entry ? (size_t)(entry - m_entries.data()) + 1 : 0;
    for (; index < m_entries.size(); ++index) {
        if (m_entries[index].ch)
            return &m_entries[index];
    }
    return nullptr;
}

// ---- histograms ----------------------------------------------------------------------------------

void FntHist::Build(const u8 *data, const u8 *end) {
    memset(m_bins, 0, sizeof(m_bins));
    const u8 *compressed = data;
    const u8 *compressedTerm = end;
    // Whole spans are added at once, and the end of one record is the start of the next.
    while (compressed < compressedTerm) {
        FntRle rle;
        rle.Begin(compressed);
        u8 value;
        u32 count;
        while (rle.NextSpan(&value, &count))
            m_bins[value] += count;
        compressed = rle.End();
    }
    ASSERT(compressed <= compressedTerm);
}

// The lowest intensity wins a tie, and an empty range gives first.
u8 FntHist::Peak(u32 first, u32 last) const {
    ASSERT(first <= last);
    u32 best = first;
    for (u32 i = first + 1; i <= last; ++i) {
        if (m_bins[i] > m_bins[best])
            best = i;
    }
    return (u8)best;
}

u8 FntHist::Percentile(u32 first, u32 last, u32 percent) const {
    ASSERT(first <= last);
    u32 total = 0;
    for (u32 i = first; i <= last; ++i)
        total += m_bins[i];
    if (!total)
        return (u8)first;
    // Large totals are divided first, as percent * total would overflow 32 bits for percentages up
    // to 100.
    u32 target = total >= 42949672 ? percent * (total / 100) : percent * total / 100;
    u32 i = first;
    // Bins 5, 3, 2 at 50 percent give target 5; the first bin uses it up and the second is the
    // answer. At 100 percent the walk passes the end and last is returned.
    for (; i <= last && target >= m_bins[i]; ++i)
        target -= m_bins[i];
    return (u8)(i > last ? last : i);
}

// ---- glyph queries -------------------------------------------------------------------------------

u32 GlyphEntryInit(FntGlyph *entry, const u8 *data, u32 offset, u32 range) {
    *entry = FntGlyph{};
    entry->offset = offset;
    entry->range = range;
    FntRle rle;
    rle.Begin(data + offset);
    // Skipping every pixel leaves End() just past the record, so the caller can step to the next
    // one by the length returned.
    rle.Skip(0xFFFFFFFF);
    return (u32)(rle.End() - (data + offset));
}

void GlyphProfile(FntGlyph *entry, const u8 *rangeData, const u32 cellDims[2], u8 threshold,
                  BOOL letter) {
    FntRle rle;
    rle.Begin(rangeData + entry->offset);
    // Without a profile the glyph counts as a solid block of its full width in every band.
    if (!letter) {
        for (u32 i = 0; i < FNT_BANDS; ++i) {
            entry->inset[i] = 0;
            entry->inkWidth[i] = rle.m_width;
        }
        entry->hasProfile = 0;
        return;
    }
    u32 first[FNT_BANDS], last[FNT_BANDS];
    for (u32 i = 0; i < FNT_BANDS; ++i) {
        first[i] = 0xFFFFFFFF;
        last[i] = 0;
    }
    u32 cellHeight = cellDims[1];
    u32 width = rle.m_width, top = rle.m_top;
    u8 value;
    for (u32 index = 0; rle.NextPixel(&value); ++index) {
        if (value < threshold)
            continue;
        // index runs over the glyph's box row by row, and top turns the box row into a cell row.
        // In a cell 20 rows high, row 7 falls in band 4 * 7 / 20 = 1.
        u32 row = top + index / width, column = index % width;
        u32 band = FNT_BANDS * row / cellHeight;
        // Range data is checked to lie inside the cell before any profile is made.
        ASSERT(band < FNT_BANDS);
        first[band] = std::min(first[band], column);
        last[band] = std::max(last[band], column);
    }
    for (u32 i = 0; i < FNT_BANDS; ++i) {
        // A band without ink keeps inset 0xFFFFFFFF and gets width 0, so test inkWidth before
        // using inset.
        entry->inset[i] = first[i];
        entry->inkWidth[i] = first[i] == 0xFFFFFFFF ? 0 : last[i] - first[i] + 1;
    }
    entry->hasProfile = 1;
}

void GlyphSize(const FntGlyph *entry, const u8 *rangeData, u32 size[2]) {
    FntRle rle;
    rle.Begin(rangeData + entry->offset);
    size[0] = rle.m_width;
    size[1] = rle.m_height;
}

void GlyphBlit(const FntGlyph *entry, u8 *dest, const u8 *rangeData, u32 pitch,
               const u32 clip[4]) {
    FntRle rle;
    rle.Begin(rangeData + entry->offset);
    u32 top = rle.m_top, width = rle.m_width, height = rle.m_height;
    u32 row0 = std::max(top, clip[1]);
    u32 row1 = std::min(clip[3], top + height);
    u32 col0 = clip[0];
    u32 col1 = std::min(clip[2], width);
    if (row0 >= row1 || col0 >= col1)
        return;
    dest += (size_t)(row0 - clip[1]) * pitch;
    // Goes to the first visible pixel: top 3, first row 5, width 10 and first column 2 skip 2 * 10
    // + 2 = 22 pixels.
    rle.Skip((row0 - top) * width + col0);
    u32 visible = col1 - col0;
    for (u32 row = row0; row < row1; ++row, dest += pitch) {
        u32 column = 0;
        while (column < visible) {
            // Whole spans where they fit the row: this is the inner loop of every text drawn.
            u32 count = std::min(rle.m_spanCount, visible - column);
            u8 value = rle.m_spanValue;
            // Zero never changes a maximum, so empty spans are only stepped over.
            if (value) {
                for (u32 k = 0; k < count; ++k)
                    dest[column + k] = std::max(dest[column + k], value);
            }
            column += count;
            rle.Skip(count);
        }
        // Passes the rest of this row and the clipped start of the next in one step. After the
        // last row that could exceed the pixels left and trip the assertion in Skip.
        if (row + 1 < row1)
            rle.Skip(width - visible);
    }
}

// ---- the pen -------------------------------------------------------------------------------------

void PenInit(FntPen *pen, u32 x) {
    pen->x = x;
    for (u32 &edge : pen->edge)
        edge = x;
}

void PenClear(FntPen *pen) {
    PenInit(pen, 0);
}

// Sets the origin only; the edges stay as they are until PenAdvance records the glyph's ink.
// forceProfile applies the band logic to a glyph that has no profile.
u32 PenPlace(FntPen *pen, const FntGlyph *profile, u32 spacing, BOOL forceProfile) {
    u32 x = pen->x;
    if (!profile->hasProfile && !forceProfile) {
        x = std::max(x, pen->edge[0]) + spacing;
        pen->x = x;
        return x;
    }
    u32 reach = 0;
    for (u32 i = 0; i < FNT_BANDS; ++i) {
        if (!profile->inkWidth[i])
            continue;
        // Brings the glyph's ink up to the band's edge: edge 20 and inset 3 allow origin 17. An
        // inset larger than the edge would wrap below 0, so the edge itself is taken.
        u32 candidate = profile->inset[i] > pen->edge[i] ? pen->edge[i]
                                                          : pen->edge[i] - profile->inset[i];
        x = std::max(x, candidate);
        reach = std::max(reach, profile->inset[i] + profile->inkWidth[i]);
    }
    x += spacing;
    // Tucking under an overhang stops a third of the glyph's reach short of any edge.
    u32 cap = reach / 3;
    // With reach 12 the cap is 4, so an edge at 30 holds the origin at 26 or more. Bands where the
    // glyph has no ink count here too.
    for (u32 j = 0; j < FNT_BANDS; ++j) {
        if (pen->edge[j] >= cap)
            x = std::max(x, pen->edge[j] - cap);
    }
    pen->x = x;
    return x;
}

// Follows PenPlace and raises each edge to the ink of the placed glyph: origin 26, inset 3 and ink
// width 9 give 38. Edges move on by spacing at least; the answer is the rightmost position
// reached.
u32 PenAdvance(FntPen *pen, const FntGlyph *profile, u32 spacing) {
    u32 x = pen->x + spacing;
    pen->x = x;
    if (!profile->hasProfile) {
        u32 right = std::max(pen->edge[0] + spacing, x + profile->inkWidth[0]);
        for (u32 &edge : pen->edge)
            edge = right;
        return right;
    }
    u32 answer = x;
    for (u32 i = 0; i < FNT_BANDS; ++i) {
        u32 reach = profile->inkWidth[i] ? x + profile->inset[i] + profile->inkWidth[i] : x;
        pen->edge[i] = std::max(pen->edge[i] + spacing, reach);
        answer = std::max(answer, pen->edge[i]);
    }
    return answer;
}

// Levels all edges past the space, so the next glyph cannot tuck under one before it. The answer
// is the right end without the space.
u32 PenSpace(FntPen *pen, u32 spaceWidth) {
    u32 m = pen->x;
    for (u32 edge : pen->edge)
        m = std::max(m, edge);
    PenInit(pen, m + spaceWidth);
    return m;
}
