// The spatial grid that world objects share to find what lies near a rectangle of the map.
//
// The grid covers the map's bounds with square cells a whole number of terrain tiles wide. An object
// placed with its world rectangle gets one tag in every cell the rectangle overlaps; a query returns
// the non-empty cells of a cell rectangle and the owner collects each object once. The partition
// owns no object: every object of one partition embeds a PartitionLink at the same byte offset.
//
// Cells are numbered by column (0 at the minimum x) and row (0 along the maximum-y edge, growing
// towards smaller y); cell rectangles are {col0, row0, col1, row1} with exclusive maxima.
//
// Owner's sequence: PartitionInit, store m_objLinkOffset (offsetof the link in the object) and set
// m_queryStamp to 0, PartitionCreate; then PartitionGetCellRect, PartitionQuery and
// PartitionCollectObjects into an array of its own, followed by an exact test of each object.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/SpareAlloc.h"

// Visibility windows of the map: a visibility bit covers 2 x 2 tiles and there are 5 mip levels, so
// a cell is at most 32 tiles wide.
constexpr unsigned MAP_VIS_TILES_PER_BIT_XY      = 2;
constexpr unsigned MAP_VIS_TILES_PER_BIT_XY_LOG2 = 1;
constexpr unsigned MAP_VIS_MIP_LEVELS            = 5;
// World units along one terrain tile.
constexpr float PARTITION_TILE_SIZE = 96.0f;

struct PartitionTag {
    void *m_object;
    u8 m_cellX;
    u8 m_cellY;
    TLink<PartitionTag> m_objLink;
    TLink<PartitionTag> m_cellLink;
};

// Embedded in every object of a partition at m_objLinkOffset.
struct PartitionLink {
    TListDecl<PartitionTag, LINK_OFFSET(PartitionTag, m_objLink)> m_tags;
    u8 m_rect[4] = {0, 0, 0, 0};  // the cells the object is tagged in; all 0 when not placed
    u32 m_stamp  = ~0u;           // m_queryStamp of the last collection that returned the object
    u32 m_stamp2 = ~0u;           // the owner's second visibility stamp; only reset here
};

struct PartitionCell {
    TListDecl<PartitionTag, LINK_OFFSET(PartitionTag, m_cellLink)> m_tags;
    float m_bounds[4];
    u32 m_visFlags = 0;  // the map's visible-cell query sets bits 0 and 1; the partition never reads it
};

struct IPartition {
    using Tag = PartitionTag;
    BOOL IsCreated() const { return m_created; }

    u32 m_created = 0;
    struct {
        u32 x, y;
    } m_dims = {0, 0};
    float m_invCellSize = 0;
    u32 m_cellRect[4] = {0, 0, 0, 0};
    float m_bounds[4] = {0, 0, 0, 0};
    TFArray<PartitionCell> m_cells;  // m_dims.x * m_dims.y, row-major; cells never move
    CSpareAlloc m_tagPool;
    u32 m_objLinkOffset = 0;
    TArray<PartitionCell *> m_results;  // the non-empty cells of the last query
    u32 m_queryStamp = 0;
};

// An object's link as its owner builds the object: no tags, rectangle 0, both stamps -1. Only for a
// link that is not in a partition.
void PartitionLinkInit(PartitionLink *link);

IPartition *PartitionInit(IPartition *partition);
// Builds the grid; a created partition first loses every object. The extent of the bounds must be a
// whole number of cells of chunkTilesXy tiles (2 to 32, a power of two) and below 256 cells per axis.
void PartitionCreate(IPartition *partition, const float bounds[4], unsigned chunkTilesXy);
// Removes any object still placed, then frees everything.
void PartitionDestroy(IPartition *partition);

// Tags the object in the cells its rectangle overlaps, changing only the cells that differ. A
// rectangle that misses the grid, or has a bound that is not finite, removes the object.
void PartitionPlace(IPartition *partition, void *object, const float bounds[4]);
void PartitionPlaceCircle(IPartition *partition, void *object, const float center[2], float radius);
void PartitionRemove(IPartition *partition, void *object);
void PartitionRemoveAll(IPartition *partition);

// The cells a world rectangle overlaps; all zero when it misses the grid (or is not finite). An edge
// lying on a cell boundary does not reach into the next cell.
u32 *PartitionGetCellRect(const IPartition *partition, u32 out[4], const float bounds[4]);
// Fills m_results with the non-empty cells of the rectangle clamped to the grid, row-major.
void PartitionQuery(IPartition *partition, const u32 cellRect[4]);
// Appends every object of the cells in m_results once, ordered by the first cell that holds it.
void PartitionCollectObjects(IPartition *partition, TArray<void *> *out);

// A cell rectangle re-expressed in the coarser visibility window of `level` (0 to 4) around origin:
// the coarse part of each coordinate is re-based with a margin of 12 blocks, the fine part stays,
// and the width and height do not change.
int *PartitionMipCellRect(const IPartition *partition, const u32 rect[4], const int origin[2], unsigned level, int out[4]);

// The cells within cellRadius cells of point (the point's cell and cellRadius beyond it on every
// side) that hold objects and whose bit is set in either set of visibility rows of
// `level` (0 to 4, a cell being one bit of that level); rows that end early hold no bits. Fills
// m_results in row-major order and sets each cell's m_visFlags to 1 (first rows) plus 2 (second).
void PartitionQueryVisible(IPartition *partition, const float point[2], u32 cellRadius,
                           unsigned level, const u32 *first, const u32 *firstEnd,
                           const u32 *second, const u32 *secondEnd);
