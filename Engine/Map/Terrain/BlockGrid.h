// Per-sample grids stored in 32 x 32-cell blocks. A grid of dims cells also holds the edge column
// x = dims.x and the edge row y = dims.y (the vertex lattice has one more point than samples a
// side); only cells with x <= dims.x and y <= dims.y exist.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"

enum : u32 {
    BLOCK_GRID_BLOCK_LOG2 = 5,
    BLOCK_GRID_BLOCK      = 1u << BLOCK_GRID_BLOCK_LOG2,
    BLOCK_GRID_MAX_DIM    = 4096,
};

struct BlockGrid {
    Coord2u dims = {};
    u32 blockCols = 0;  // dims.x / 32 + 1: the last column is the edge column
    u32 blockRows = 0;
    u32 cellSize  = 0;
    TArray<u8 *> m_blocks;  // row-major block order
    TBuffer<u8> m_storage;  // full blocks, then the zero-filled edge pages
};

// Sizes a grid of 1- or 4-byte cells; every cell is zero.
void BlockGridInit(BlockGrid *grid, const Coord2u *dims, u32 cellSize);
void BlockGridFree(BlockGrid *grid);
// Fills every cell of the full blocks (not the edge column or row) with the cellSize bytes at value.
void BlockGridFillBlocks(BlockGrid *grid, const void *value);
void *BlockGridCell(const BlockGrid *grid, u32 x, u32 y);

struct BlockGridIter {
    const BlockGrid *grid;
    Rect2u rect;  // x1 and y1 exclusive
    u32 x;
    u32 y;
    u8 *const *slot;  // the current block's slot in grid->m_blocks
    u32 run;          // cells of the current run, within one block row
    u8 *cur;
    u8 *last;  // the run's last cell
};

// Positions an iterator over the rectangle at (rect.x0, rect.y0).
void BlockGridIterInit(BlockGridIter *iter, const BlockGrid *grid, const Rect2u *rect);
// Positions at (x, y) of a grid of 4-byte cells: block (x / 32, y / 32), block 0 when no such
// block exists (past the last row), with a run up to the end of the row or of the block.
void BlockGridIterSeek(BlockGridIter *iter, u32 x, u32 y);
// The same over a grid of 1-byte cells.
void MapGridIterSeek(BlockGridIter *iter, u32 x, u32 y);
// Steps one cell, row after row; the caller stops after the rectangle's cell count.
void BlockGridIterNext(BlockGridIter *iter);
