/*
 * Checks a grid stored in blocks of 32 x 32, with one extra column and row at the far edges,
 * against plain x, y addressing. Cells get values computed from their coordinates and are read
 * back through the iterator, whose run of adjacent cells ends at block borders. The last test
 * covers the seek calls, including coordinates outside the grid.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "Engine/Map/Terrain/BlockGrid.h"

namespace {

// x stays at or below 4096, under 8192, so no two cells share a value, and the + 1 keeps cell 0, 0
// apart from a zeroed grid. Byte grids compare the low 8 bits.
u32 CellValue(u32 x, u32 y) {
    return y * 8192 + x + 1;
}

u32 Read4(const void *p) {
    u32 v;
    memcpy(&v, p, 4);
    return v;
}

// Walks a rectangle the way callers do and compares every cell with a plain array.
void ExpectIterMatches(const BlockGrid &grid, const Rect2u &rect) {
    BlockGridIter iter;
    BlockGridIterInit(&iter, &grid, &rect);
    u32 cells = (rect.x1 - rect.x0) * (rect.y1 - rect.y0);
    for (u32 i = 0; i < cells; ++i) {
        u32 x = rect.x0 + i % (rect.x1 - rect.x0), y = rect.y0 + i / (rect.x1 - rect.x0);
        u32 v = grid.cellSize == 4 ? Read4(iter.cur) : *iter.cur;
        u32 want = grid.cellSize == 4 ? CellValue(x, y) : (u8)CellValue(x, y);
        if (v != want) {
            ADD_FAILURE() << "cell " << x << ", " << y << " of rect " << rect.x0 << " " << rect.y0
                          << " " << rect.x1 << " " << rect.y1;
            return;
        }
        // Also runs after the last cell, so the iterator has to bear one step past its rectangle.
        BlockGridIterNext(&iter);
    }
}

TEST(BlockGrid, AddressesEveryCellLikeAPlainArray) {
    const Coord2u sizes[] = {{64, 4096}, {4096, 32}, {96, 160}, {4096, 4096}};
    for (const Coord2u &dims : sizes) {
        SCOPED_TRACE(testing::Message() << dims.x << " x " << dims.y);
        BlockGrid grid;
        BlockGridInit(&grid, &dims, 4);
        for (u32 y = 0; y <= dims.y; ++y)
            for (u32 x = 0; x <= dims.x; ++x)
                ASSERT_EQ(Read4(BlockGridCell(&grid, x, y)), 0u);
        // Distinct values everywhere, edge column and row included: any shared cell shows.
        for (u32 y = 0; y <= dims.y; ++y)
            for (u32 x = 0; x <= dims.x; ++x) {
                u32 v = CellValue(x, y);
                memcpy(BlockGridCell(&grid, x, y), &v, 4);
            }
        ExpectIterMatches(grid, {0, 0, dims.x + 1, dims.y + 1});
        ExpectIterMatches(grid, {dims.x, 0, dims.x + 1, 1});      // the edge column
        ExpectIterMatches(grid, {0, dims.y, dims.x + 1, dims.y + 1});  // the edge row
        // Runs across blocks.
        ExpectIterMatches(grid, {31, 30, std::min(66u, dims.x + 1), std::min(35u, dims.y + 1)});
        // For width 64 this is x 31 to 64: the last column of one block, the whole next block and
        // the edge column.
        ExpectIterMatches(grid, {dims.x - 33, dims.y - 1, dims.x + 1, dims.y + 1});
        BlockGridFree(&grid);
    }
}

TEST(BlockGrid, ByteGridsAndFill) {
    Coord2u dims = {96, 64};
    BlockGrid grid;
    BlockGridInit(&grid, &dims, 1);
    for (u32 y = 0; y <= dims.y; ++y)
        for (u32 x = 0; x <= dims.x; ++x)
            *(u8 *)BlockGridCell(&grid, x, y) = (u8)CellValue(x, y);
    ExpectIterMatches(grid, {5, 3, 97, 65});

    u8 seven = 7;
    BlockGridFillBlocks(&grid, &seven);
    EXPECT_EQ(*(u8 *)BlockGridCell(&grid, 95, 63), 7);
    // The expected bytes are 97 and 11, so neither can pass for the fill value 7.
    EXPECT_EQ(*(u8 *)BlockGridCell(&grid, 96, 10), (u8)CellValue(96, 10));  // edge kept
    EXPECT_EQ(*(u8 *)BlockGridCell(&grid, 10, 64), (u8)CellValue(10, 64));
}

TEST(BlockGrid, SeekRunsAndFallback) {
    Coord2u dims = {64, 64};
    BlockGrid heights, bytes;
    BlockGridInit(&heights, &dims, 4);
    BlockGridInit(&bytes, &dims, 1);
    Rect2u rect = {0, 0, 65, 65};
    BlockGridIter iter;
    BlockGridIterInit(&iter, &heights, &rect);
    BlockGridIterSeek(&iter, 40, 33);
    // x 40 lies in the block 32..63, which leaves 64 - 40 = 24 cells.
    EXPECT_EQ(iter.run, 24u);  // to the end of the block
    EXPECT_EQ(iter.cur, BlockGridCell(&heights, 40, 33));
    EXPECT_EQ(iter.last, BlockGridCell(&heights, 63, 33));
    BlockGridIterSeek(&iter, 64, 5);
    EXPECT_EQ(iter.run, 1u);  // the edge column: to the end of the rectangle
    BlockGridIterSeek(&iter, 0, 96);  // past the last block row: block 0
    EXPECT_EQ(iter.cur, BlockGridCell(&heights, 0, 0));

    BlockGridIterInit(&iter, &bytes, &rect);
    MapGridIterSeek(&iter, 100, 100);
    // Outside the grid the seek falls back to block 0 but keeps the offset within the block: 100
    // mod 32 is 4.
    EXPECT_EQ(iter.cur, BlockGridCell(&bytes, 4, 4));
    MapGridIterSeek(&iter, 33, 64);
    EXPECT_EQ(iter.cur, BlockGridCell(&bytes, 33, 64));
    // 64 - 33: in the edge row too the run stops at the block border, short of the corner cell at
    // x 64.
    EXPECT_EQ(iter.run, 31u);
}

}  // namespace
