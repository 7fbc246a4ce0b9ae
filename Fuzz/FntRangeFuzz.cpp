// Range file bytes: byte 0 picks the cell height (1 to 64) and byte 1 the character count (0 to
// 255); the rest is the range data. What the check accepts must read back whole through the
// glyph reader, table, histogram, profiles and blit without leaving the data or the cell.
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "Engine/Gr/Fnt/FntGlyph.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t size) {
    if (size < 2)
        return 0;
    u32 cellHeight = input[0] % 64 + 1;
    u32 count = input[1];
    // A copy of exactly the data, so a read past it is caught.
    std::vector<u8> data(input + 2, input + size);
    u32 records = 0;
    if (!FntRangeCheck(data.data(), (u32)data.size(), count, cellHeight, &records))
        return 0;
    if (records > count)
        __builtin_trap();
    FntHash table;
    table.Init(count + 1);
    u32 offset = 0;
    for (u32 i = 0; i < records; ++i) {
        FntGlyph entry;
        offset += GlyphEntryInit(&entry, data.data(), offset, 0);
        if (offset > data.size())
            __builtin_trap();
        table.Add((u16)(i + 1), &entry);
    }
    if (offset != data.size())
        __builtin_trap();
    FntHist hist;
    hist.Build(data.data(), data.data() + data.size());
    const u32 cell[2] = {128, cellHeight};
    std::vector<u8> band(128 * 64);
    const u32 clip[4] = {0, 0, 128, cellHeight};
    for (FntGlyph *g = table.Next(nullptr); g; g = table.Next(g)) {
        GlyphProfile(g, data.data(), cell, 0x80, TRUE);
        GlyphBlit(g, band.data(), data.data(), 128, clip);
    }
    return 0;
}
