// Glyph code: run-length coded intensity images of nibbles (low half of a byte first), the
// per-range glyph table, intensity histograms, per-glyph horizontal profiles for kerning, the pen
// that places glyphs one after another, and the blit into a text band.
#pragma once

#include <vector>

#include "Base/Os/OsTypes.h"

// The 8-bit intensity of each level nibble.
extern const u8 FNT_LEVELS[16];

constexpr u32 FNT_BANDS = 4;  // quarter bands of the cell in a profile

// Reads one glyph record. Begin asserts the record is inside the format; Start answers instead
// (data from files is checked with it before anything else reads it).
class FntRle {
public:
    void Begin(const u8 *record);
    // FALSE for a header or first span outside the format or past end (NULL: unbounded).
    BOOL Start(const u8 *record, const u8 *end);
    BOOL NextPixel(u8 *value);
    BOOL NextSpan(u8 *value, u32 *count);
    // 0xFFFFFFFF skips to the end; FALSE when no pixels remain afterwards.
    BOOL Skip(u32 pixels);
    // The first byte after what has been read.
    const u8 *End() const { return m_pos + m_phase; }
    // Reads the whole record, span by span: FALSE when a span is longer than the pixels left or
    // the record runs past end.
    BOOL CheckRest();

    u32 m_top = 0, m_width = 0, m_height = 0;
    u32 m_remaining = 0;
    u8 m_spanValue = 0;
    u32 m_spanCount = 0;
    u32 m_rleType = 0;

private:
    u32 Nibble();
    u32 Short();
    u32 Run();
    // The next span; FALSE when it is longer than the pixels left or past the end.
    BOOL ReadSpan();

    const u8 *m_pos = nullptr;
    const u8 *m_end = nullptr;
    u32 m_phase = 0;  // 1: the high half of *m_pos is next
    BOOL m_overrun = FALSE;
};

struct FntGlyph {
    u32 offset;
    u32 inset[FNT_BANDS];
    u32 inkWidth[FNT_BANDS];
    u32 hasProfile;
    u32 range;
    u16 ch;
    u32 next;
};

// Glyph entries by character: buckets 0 to mask, displaced entries after them. The newest entry
// of a bucket is in the bucket itself.
class FntHash {
public:
    void Init(u32 count);
    void Add(u16 ch, const FntGlyph *entry);
    FntGlyph *Find(u16 ch);
    // Occupied entries in index order; NULL starts, NULL ends.
    FntGlyph *Next(FntGlyph *entry);
    // Forgets every entry (the sizing stays).
    void Clear() { m_entries.clear(); }
    u32 Mask() const { return m_mask; }
    u32 Count() const { return (u32)m_entries.size(); }

private:
    std::vector<FntGlyph> m_entries;
    u32 m_mask = 2047;
};

class FntHist {
public:
    void Build(const u8 *data, const u8 *end);
    u8 Peak(u32 first, u32 last) const;
    u8 Percentile(u32 first, u32 last, u32 percent) const;

    u32 m_bins[256] = {};
};

// Sets up entry for the record at offset and answers the record's length in bytes.
u32 GlyphEntryInit(FntGlyph *entry, const u8 *data, u32 offset, u32 range);
void GlyphProfile(FntGlyph *entry, const u8 *rangeData, const u32 cellDims[2], u8 threshold,
                  BOOL letter);
void GlyphSize(const FntGlyph *entry, const u8 *rangeData, u32 size[2]);
// clip: {first column, first row, column limit, row limit}, columns of the glyph and rows of the
// cell; dest is where that first column and row go. Pixels combine by maximum.
void GlyphBlit(const FntGlyph *entry, u8 *dest, const u8 *rangeData, u32 pitch,
               const u32 clip[4]);

// Whether a range's data is a run of well-formed records for at most count characters, each
// inside a cell cellHeight rows high. *records receives how many there are.
BOOL FntRangeCheck(const u8 *data, u32 bytes, u32 count, u32 cellHeight, u32 *records);

// The origin for the next glyph and, per quarter band, the rightmost column reached by ink.
struct FntPen {
    u32 x;
    u32 edge[FNT_BANDS];
};

void PenInit(FntPen *pen, u32 x);
void PenClear(FntPen *pen);
u32 PenPlace(FntPen *pen, const FntGlyph *profile, u32 spacing, BOOL forceProfile);
u32 PenAdvance(FntPen *pen, const FntGlyph *profile, u32 spacing);
u32 PenSpace(FntPen *pen, u32 spaceWidth);
