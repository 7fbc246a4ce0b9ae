// Walks of a straight segment or ray across a rectangular grid, cell by cell, and two small tests on
// sets of 2-D points. All in the map's x and y, in single precision.
//
// Cells are numbered like the partition's: column 0 at the minimum x, row 0 along the maximum-y edge,
// growing towards smaller y.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"

// One side of the current cell: a start point and a direction along the side.
struct GridLineWalkEdge {
    float p[2];
    float d[2];
};

// Edges in the order the walk uses them: maximum-y side (row - 1), minimum-y side (row + 1),
// minimum-x side (column - 1), maximum-x side (column + 1).
enum : unsigned {
    GRID_EDGE_TOP    = 0,
    GRID_EDGE_BOTTOM = 1,
    GRID_EDGE_LEFT   = 2,
    GRID_EDGE_RIGHT  = 3,
};

// A plain record, usually on the caller's stack. After each begin or step that returns TRUE the
// caller reads m_cell (column, row), m_point (where the walk entered the cell), m_dir and
// m_remaining.
struct GridLineWalk {
    u32 m_clipped;       // the walk is limited to m_clipCells
    u32 m_clipCells[4];  // {col0, row0, col1, row1}, maxima exclusive
    float m_remaining;   // length still to walk along m_dir; +infinity for a ray
    u32 m_dims[2];
    float m_bounds[4];
    float m_point[2];
    float m_dir[2];      // unit length for a segment
    u32 m_cell[2];       // column, row
    GridLineWalkEdge m_edges[4];
    float m_cellSize[2];
};

GridLineWalk *GridLineWalkInit(GridLineWalk *walk, const float bounds[4], const u32 dims[2]);
// Walks from `from` to `to`; TRUE when the walker stands in the first cell the segment meets.
BOOL GridLineWalkBeginSegment(GridLineWalk *walk, const float from[2], const float to[2]);
// Walks a ray from start along dir (not normalised), limited to the cells clip overlaps.
BOOL GridLineWalkBegin(GridLineWalk *walk, const float start[2], const float dir[2],
                       const float clip[4]);
// Moves to the next cell the line passes into: the row changes before the column, so a line
// through a corner visits the cell above or below first. FALSE when the walk is over.
BOOL GridLineWalkStep(GridLineWalk *walk);
float *GridLineWalkGetCellBounds(const GridLineWalk *walk, float out[4]);

// A point of a polygon or point set.
struct PolygonPoint {
    float x, y;
};

// Nonzero winding: overlapping loops count by their direction, not by parity. An empty polygon
// contains nothing.
BOOL PointInPolygon(const float point[2], const TArray<PolygonPoint> *polygon);
// The mean of the points and the largest squared distance of a point from it. With no points the
// mean is not a number and the spread 0.
void PointsMeanSpread(const TArray<PolygonPoint> *points, float outMean[2], float *outSpread);
