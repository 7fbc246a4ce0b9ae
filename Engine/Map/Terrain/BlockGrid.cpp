/*
 * Stores a grid of cells in square blocks reached through a table of block pointers, with one
 * extra column and row so that x == dims.x and y == dims.y are valid cells. One allocation holds
 * the full blocks, then the edge column pages, then the edge row pages, and the table hides the
 * difference. Iterators walk a rectangle row by row in runs that stay inside one block.
 */
#include <cstring>

#include "Engine/Map/Terrain/BlockGrid.h"

namespace {

constexpr u32 BLOCK_CELLS = BLOCK_GRID_BLOCK * BLOCK_GRID_BLOCK;

// CeilDiv(33, 32) is 2 and CeilDiv(0, 32) is 0, so a grid without full block rows gets no column
// page.
u32 CeilDiv(u32 v, u32 d) {
    return (v + d - 1) / d;
}

void Seek(BlockGridIter *iter, u32 x, u32 y, u32 cellSize) {
    const BlockGrid *grid = iter->grid;
    ASSERT(grid->cellSize == cellSize);
    u32 index = (y >> BLOCK_GRID_BLOCK_LOG2) * grid->blockCols + (x >> BLOCK_GRID_BLOCK_LOG2);
    // Stepping past the last row can leave the table; block 0 then stands in so the pointer read
    // below stays inside it.
    if (index >= grid->m_blocks.Count())
        index = 0;
    iter->x = x;
    iter->y = y;
    iter->slot = grid->m_blocks.Ptr(index);
    u32 inBlock = BLOCK_GRID_BLOCK - (x & (BLOCK_GRID_BLOCK - 1));
    // The run ends at the block's edge or the rectangle's, whichever is nearer. With x = 30 and x1
    // = 40 it is 2 cells, and the next run covers the other 8.
    iter->run = iter->rect.x1 > x && iter->rect.x1 - x < inBlock ? iter->rect.x1 - x : inBlock;
    u32 offset = (y & (BLOCK_GRID_BLOCK - 1)) * BLOCK_GRID_BLOCK + (x & (BLOCK_GRID_BLOCK - 1));
    iter->cur = *iter->slot + offset * cellSize;
    iter->last = iter->cur + (iter->run - 1) * cellSize;
}

}  // namespace

void BlockGridInit(BlockGrid *grid, const Coord2u *dims, u32 cellSize) {
    ASSERT(cellSize == 1 || cellSize == 4);
    ASSERT(dims->x <= BLOCK_GRID_MAX_DIM && dims->y <= BLOCK_GRID_MAX_DIM);
    u32 bx = dims->x >> BLOCK_GRID_BLOCK_LOG2;
    u32 by = dims->y >> BLOCK_GRID_BLOCK_LOG2;
    grid->dims = *dims;
    grid->blockCols = bx + 1;
    grid->blockRows = by + 1;
    grid->cellSize = cellSize;
    // Edge column: one page serves 32 block rows, block row j at column j mod 32. Edge row: one
    // 32-cell strip a block column (the corner included), 32 strips a page.
    u32 columnPages = CeilDiv(by, BLOCK_GRID_BLOCK);
    u32 rowPages = CeilDiv(bx + 1, BLOCK_GRID_BLOCK);
    size_t pageBytes = (size_t)BLOCK_CELLS * cellSize;
    // For 64 by 64 cells of 4 bytes: 4 full blocks, 1 column page and 1 row page, 6 * 4096 = 24576
    // bytes.
    grid->m_storage.SetCount((u32)(((size_t)bx * by + columnPages + rowPages) * pageBytes));
    memset(grid->m_storage.Ptr(), 0, grid->m_storage.Bytes());
    u8 *base = grid->m_storage.Ptr();
    u8 *columnBase = base + (size_t)bx * by * pageBytes;
    u8 *rowBase = columnBase + columnPages * pageBytes;
    grid->m_blocks.SetCount(grid->blockCols * grid->blockRows);
    for (u32 j = 0; j <= by; ++j) {
        for (u32 i = 0; i <= bx; ++i) {
            u8 *block;
            // Tested before the column so that the corner lands in the row strips, which reserve
            // bx + 1 places; the column pages have room for only by rows.
            if (j == by)
                block = rowBase + (size_t)i * BLOCK_GRID_BLOCK * cellSize;
            else if (i == bx)
                block = columnBase + ((j / BLOCK_GRID_BLOCK) * pageBytes) +
                        (j % BLOCK_GRID_BLOCK) * cellSize;
            else
                block = base + ((size_t)j * bx + i) * pageBytes;
            grid->m_blocks[j * grid->blockCols + i] = block;
        }
    }
}

void BlockGridFree(BlockGrid *grid) {
    grid->m_blocks.Free();
    grid->m_storage.Free();
    grid->dims = {};
    grid->blockCols = grid->blockRows = 0;
}

// Relies on the full blocks lying first in storage. The edge column and row keep their values,
// zero after init.
void BlockGridFillBlocks(BlockGrid *grid, const void *value) {
    u32 fullBlocks = (grid->dims.x >> BLOCK_GRID_BLOCK_LOG2) * (grid->dims.y >> BLOCK_GRID_BLOCK_LOG2);
    u8 *p = grid->m_storage.Ptr();
    for (size_t i = 0; i < (size_t)fullBlocks * BLOCK_CELLS; ++i, p += grid->cellSize)
        memcpy(p, value, grid->cellSize);
}

// Both coordinates may equal the dimensions, which reaches the edge cells. The pointer stays good
// until the grid is initialized again or freed.
void *BlockGridCell(const BlockGrid *grid, u32 x, u32 y) {
    ASSERT(x <= grid->dims.x);
    ASSERT(y <= grid->dims.y);
    u8 *block = grid->m_blocks[(y >> BLOCK_GRID_BLOCK_LOG2) * grid->blockCols +
                               (x >> BLOCK_GRID_BLOCK_LOG2)];
    u32 offset = (y & (BLOCK_GRID_BLOCK - 1)) * BLOCK_GRID_BLOCK + (x & (BLOCK_GRID_BLOCK - 1));
    return block + (size_t)offset * grid->cellSize;
}

void BlockGridIterInit(BlockGridIter *iter, const BlockGrid *grid, const Rect2u *rect) {
    iter->grid = grid;
    iter->rect = *rect;
    Seek(iter, rect->x0, rect->y0, grid->cellSize);
}

// For grids of 4-byte cells; MapGridIterSeek is the counterpart for 1-byte cells. Using the wrong
// one trips the assert in Seek.
void BlockGridIterSeek(BlockGridIter *iter, u32 x, u32 y) {
    Seek(iter, x, y, 4);
}

void MapGridIterSeek(BlockGridIter *iter, u32 x, u32 y) {
    Seek(iter, x, y, 1);
}

// Gives no sign of the end: after the last row it seeks on to the next one, so the caller has to
// count cells or rows.
void BlockGridIterNext(BlockGridIter *iter) {
    u32 cellSize = iter->grid->cellSize;
    if (iter->cur != iter->last) {
        iter->cur += cellSize;
        return;
    }
    // x holds the start of the current run, not the current cell, so adding the run length gives
    // the next block's first column.
    iter->x += iter->run;
    if (iter->x < iter->rect.x1) {
        // Neighbouring blocks of a row are adjacent in the table, even where the last one is an
        // edge block.
        ++iter->slot;
        u32 left = iter->rect.x1 - iter->x;
        iter->run = left < BLOCK_GRID_BLOCK ? left : BLOCK_GRID_BLOCK;
        iter->cur = *iter->slot + (iter->y & (BLOCK_GRID_BLOCK - 1)) * BLOCK_GRID_BLOCK * cellSize;
        iter->last = iter->cur + (iter->run - 1) * cellSize;
    } else {
        Seek(iter, iter->rect.x0, iter->y + 1, cellSize);
    }
}
