/*
 * Keeps objects in a grid of square cells and finds those in a cell rectangle or in view. Placing
 * an object turns its bounds into a cell rectangle and puts one tag per covered cell on two lists,
 * the cell's and the object's own link. A query fills m_results with non-empty cells, and
 * PartitionCollectObjects then turns these into objects, using stamps to add each one once.
 * PartitionCreate must run before placing or querying. Cells and pool may go only after the tags
 * are freed, since links chain through them.
 */
#include "Engine/Services/Partition.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "Base/Rtl/Math.h"

namespace {

constexpr const char *kPoolTag = "Partition";

// Cell rectangles as four bytes {col0, row0, col1, row1}.
struct ByteRect {
    // The maxima are exclusive, and all zeros stand for an object that is not placed. Bytes are
    // enough because PartitionCreate asserts fewer than 256 cells each way.
    u8 c0, r0, c1, r1;
};

BOOL RectIsEmpty(const ByteRect &rect) {
    return rect.c1 <= rect.c0 || rect.r1 <= rect.r0;
}

PartitionLink *LinkOf(const IPartition *partition, void *object) {
    // The link is embedded in the object at one byte offset for the whole partition, so all
    // objects placed in it must carry their link at that offset.
    return (PartitionLink *)((u8 *)object + partition->m_objLinkOffset);
}

// The empty rectangle makes the next PartitionPlace tag the object afresh, and ~0 matches no
// collection's stamp.
void ResetLink(PartitionLink *link) {
    link->m_rect[0] = link->m_rect[1] = link->m_rect[2] = link->m_rect[3] = 0;
    link->m_stamp  = ~0u;
    link->m_stamp2 = ~0u;
}

void FreeTag(IPartition *partition, PartitionTag *tag) {
    tag->~PartitionTag();  // the links leave both lists
    partition->m_tagPool.Free(tag);
}

// FALSE when the rectangle misses the grid. A bound that is not finite misses it too: positions
// reach here from the network and must not turn into cell numbers.
BOOL CalcCellRect(const IPartition *partition, const float bounds[4], u32 out[4]) {
    out[0] = out[1] = out[2] = out[3] = 0;
    for (unsigned i = 0; i < 4; ++i) {
        if (!std::isfinite(bounds[i]))
            return FALSE;
    }
    float clip[4];
    MathRectIntersect(clip, bounds, partition->m_bounds);
    // A rectangle that only touches the grid's border, or has no area, counts as a miss.
    if (clip[2] <= clip[0] || clip[3] <= clip[1])
        return FALSE;
    float inv = partition->m_invCellSize;
    float gridX0 = partition->m_bounds[0];
    float gridY1 = partition->m_bounds[3];
    // Columns count from the left and rows from the top, so the maximum y gives the first row.
    // With cells 10 wide on a grid from 0 to 40, bounds {5, 12, 15, 25} give columns 0 to 2 and
    // rows floor(1.5) = 1 to ceil(2.8) = 3, maxima exclusive.
    u32 rect[4] = {
        MathFloorToUnsigned((clip[0] - gridX0) * inv),
        MathFloorToUnsigned((gridY1 - clip[3]) * inv),
        MathCeilToUnsigned((clip[2] - gridX0) * inv),
        MathCeilToUnsigned((gridY1 - clip[1]) * inv),
    };
    // Rounding of the cell edge's reciprocal may carry a maximum one past the last cell.
    if (rect[2] > partition->m_dims.x)
        rect[2] = partition->m_dims.x;
    if (rect[3] > partition->m_dims.y)
        rect[3] = partition->m_dims.y;
    if (rect[2] <= rect[0] || rect[3] <= rect[1])
        return FALSE;
    for (unsigned i = 0; i < 4; ++i)
        out[i] = rect[i];
    return TRUE;
}

void AddTags(IPartition *partition, void *object, PartitionLink *link, const ByteRect &rect) {
    for (unsigned row = rect.r0; row < rect.r1; ++row) {
        PartitionCell *cell = &partition->m_cells[row * partition->m_dims.x + rect.c0];
        for (unsigned col = rect.c0; col < rect.c1; ++col, ++cell) {
            void *block = partition->m_tagPool.Alloc(sizeof(PartitionTag), kPoolTag);
            PartitionTag *tag = new (block) PartitionTag;
            tag->m_object = object;
            tag->m_cellX  = (u8)col;
            tag->m_cellY  = (u8)row;
            // Tags join both lists at the tail, so a cell lists its objects in the order they
            // entered it.
            link->m_tags.InsertTail(tag);
            cell->m_tags.InsertTail(tag);
        }
    }
}

void RemoveTagsInRect(IPartition *partition, PartitionLink *link, const ByteRect &rect) {
    if (RectIsEmpty(rect))
        return;
    for (PartitionTag *tag = link->m_tags.Head(), *next; tag; tag = next) {
        // Read before FreeTag, which unlinks and frees the current tag.
        next = link->m_tags.Next(tag);
        if (tag->m_cellX >= rect.c0 && tag->m_cellX < rect.c1 && tag->m_cellY >= rect.r0 &&
            tag->m_cellY < rect.r1)
            FreeTag(partition, tag);
    }
    if (link->m_tags.Empty())
        ResetLink(link);
}

void RemoveAllTags(IPartition *partition, PartitionLink *link) {
    while (PartitionTag *tag = link->m_tags.Head())
        FreeTag(partition, tag);
    ResetLink(link);
}

}  // namespace

void PartitionLinkInit(PartitionLink *link) {
    new (link) PartitionLink;
}

IPartition *PartitionInit(IPartition *partition) {
    new (partition) IPartition;
    partition->m_results.SetGrowStep(64);
    return partition;
}

void PartitionCreate(IPartition *partition, const float bounds[4], unsigned chunkTilesXy) {
    ASSERT(MathIsPow2(chunkTilesXy));
    ASSERT(chunkTilesXy >= MAP_VIS_TILES_PER_BIT_XY);
    ASSERT(chunkTilesXy < (1 << (MAP_VIS_TILES_PER_BIT_XY_LOG2 + MAP_VIS_MIP_LEVELS)));
    float edge = (float)chunkTilesXy * PARTITION_TILE_SIZE;

    // Objects of an earlier grid lose their tags while its cells still exist. They are not carried
    // over and must be placed again.
    if (partition->m_created)
        PartitionRemoveAll(partition);
    else
        partition->m_created = TRUE;
    // The cells it names are about to go.
    partition->m_results.SetCountFewer(0);

    for (unsigned i = 0; i < 4; ++i)
        partition->m_bounds[i] = bounds[i];
    partition->m_invCellSize = 1.0f / edge;
    // The bounds are taken to span a whole number of cells; rounding absorbs the error of the
    // reciprocal. A width of 1024 with an edge of 256 gives 4 columns.
    partition->m_dims.x = MathRoundToUnsigned((bounds[2] - bounds[0]) * partition->m_invCellSize);
    partition->m_dims.y = MathRoundToUnsigned((bounds[3] - bounds[1]) * partition->m_invCellSize);
    partition->m_cellRect[0] = 0;
    partition->m_cellRect[1] = 0;
    partition->m_cellRect[2] = partition->m_dims.x;
    partition->m_cellRect[3] = partition->m_dims.y;
    ASSERT(partition->m_dims.x < 256);
    ASSERT(partition->m_dims.y < 256);

    partition->m_cells.SetCount(partition->m_dims.x * partition->m_dims.y);
    PartitionCell *cell = partition->m_cells.Ptr();
    float top = bounds[3];
    // Rows run downward from the top, matching CalcCellRect, and are stored one after another: the
    // cell at (col, row) has index row * m_dims.x + col.
    for (unsigned row = 0; row < partition->m_dims.y; ++row) {
        float bottom = top - edge;
        float x = bounds[0];
        for (unsigned col = 0; col < partition->m_dims.x; ++col, ++cell) {
            float next = x + edge;
            cell->m_bounds[0] = x;
            cell->m_bounds[1] = bottom;
            cell->m_bounds[2] = next;
            cell->m_bounds[3] = top;
            x = next;
        }
        top = bottom;
    }
}

void PartitionDestroy(IPartition *partition) {
    // A link left in the partition would chain through freed tags.
    PartitionRemoveAll(partition);
    partition->m_results.Free();
    partition->m_cells.Free();
    partition->m_tagPool.Destroy(kPoolTag);
    partition->m_created = FALSE;
}

void PartitionPlace(IPartition *partition, void *object, const float bounds[4]) {
    ASSERT(partition->m_created);
    u32 cells[4];
    // An object that leaves the grid loses its old tags too, so queries stop finding it.
    if (!CalcCellRect(partition, bounds, cells)) {
        PartitionRemove(partition, object);
        return;
    }
    ByteRect next = {(u8)cells[0], (u8)cells[1], (u8)cells[2], (u8)cells[3]};
    PartitionLink *link = LinkOf(partition, object);
    ByteRect old = {link->m_rect[0], link->m_rect[1], link->m_rect[2], link->m_rect[3]};
    // Movement within the same cells costs no tag work. An unplaced object cannot match here,
    // because its rectangle is empty and the new one is not.
    if (old.c0 == next.c0 && old.r0 == next.r0 && old.c1 == next.c1 && old.r1 == next.r1)
        return;

    BOOL oldEmpty = RectIsEmpty(old);
    BOOL disjoint = old.c1 <= next.c0 || next.c1 <= old.c0 || old.r1 <= next.r0 ||
                    next.r1 <= old.r0;
    BOOL inside = old.c0 >= next.c0 && old.r0 >= next.r0 && old.c1 <= next.c1 &&
                  old.r1 <= next.r1;
    // Without shared cells, or when the new rectangle covers the old one, all tags are rebuilt. An
    // object that grows this way moves to the tail of the lists of the cells it already held.
    if (oldEmpty || disjoint || inside) {
        if (!oldEmpty)
            RemoveAllTags(partition, link);
        AddTags(partition, object, link, next);
    } else {
        // Only the strips around the common part change; its cells keep their tags and order.
        ByteRect common = {std::max(old.c0, next.c0), std::max(old.r0, next.r0),
                           std::min(old.c1, next.c1), std::min(old.r1, next.r1)};
        // Left and right strips take the full height, top and bottom only the common columns, so
        // no cell is handled twice. Moving from {2,2,5,5} to {3,3,6,6} leaves {3,3,5,5} in common:
        // the left strip {2,2,3,5} frees 3 tags and the top strip {3,2,5,3} frees 2, and the
        // entering strips add 5.
        const ByteRect leaving[4] = {
            {old.c0, old.r0, common.c0, old.r1},
            {common.c1, old.r0, old.c1, old.r1},
            {common.c0, old.r0, common.c1, common.r0},
            {common.c0, common.r1, common.c1, old.r1},
        };
        const ByteRect entering[4] = {
            {next.c0, next.r0, common.c0, next.r1},
            {common.c1, next.r0, next.c1, next.r1},
            {common.c0, next.r0, common.c1, common.r0},
            {common.c0, common.r1, common.c1, next.r1},
        };
        // The common part is never empty here, so the link keeps some tags throughout and
        // RemoveTagsInRect does not reset it.
        for (const ByteRect &strip : leaving)
            RemoveTagsInRect(partition, link, strip);
        for (const ByteRect &strip : entering) {
            if (!RectIsEmpty(strip))
                AddTags(partition, object, link, strip);
        }
    }
    link->m_rect[0] = next.c0;
    link->m_rect[1] = next.r0;
    link->m_rect[2] = next.c1;
    link->m_rect[3] = next.r1;
}

void PartitionPlaceCircle(IPartition *partition, void *object, const float center[2], float radius) {
    const float bounds[4] = {center[0] - radius, center[1] - radius, center[0] + radius,
                             center[1] + radius};
    PartitionPlace(partition, object, bounds);
}

void PartitionRemove(IPartition *partition, void *object) {
    ASSERT(partition->m_created);
    // For an object that is not placed this finds no tags and just resets the link.
    RemoveAllTags(partition, LinkOf(partition, object));
}

void PartitionRemoveAll(IPartition *partition) {
    if (!partition->m_created)
        return;
    // The partition has no list of objects, so it reaches them through the cells. An object
    // covering four cells has its link reset four times, which changes nothing after the first.
    for (PartitionCell &cell : partition->m_cells) {
        while (PartitionTag *tag = cell.m_tags.Head()) {
            ResetLink(LinkOf(partition, tag->m_object));
            FreeTag(partition, tag);
        }
    }
}

u32 *PartitionGetCellRect(const IPartition *partition, u32 out[4], const float bounds[4]) {
    // A miss leaves four zeros in out, which PartitionQuery treats as an empty rectangle.
    CalcCellRect(partition, bounds, out);
    return out;
}

void PartitionQuery(IPartition *partition, const u32 cellRect[4]) {
    ASSERT(partition->m_created);
    u32 col0 = std::max(cellRect[0], partition->m_cellRect[0]);
    u32 row0 = std::max(cellRect[1], partition->m_cellRect[1]);
    u32 col1 = std::min(cellRect[2], partition->m_cellRect[2]);
    u32 row1 = std::min(cellRect[3], partition->m_cellRect[3]);
    // Cleared before the early return, so a query off the grid does not leave the cells of the
    // previous one.
    partition->m_results.SetCountFewer(0);
    if (col1 <= col0 || row1 <= row0)
        return;
    for (u32 row = row0; row < row1; ++row) {
        PartitionCell *cell = &partition->m_cells[row * partition->m_dims.x + col0];
        for (u32 col = col0; col < col1; ++col, ++cell) {
            // An object placed in an empty cell after the query is therefore not collected through
            // that cell, whereas the cells in m_results are read as they stand at collection time.
            if (!cell->m_tags.Empty())
                partition->m_results.Add(cell);
        }
    }
}

void PartitionCollectObjects(IPartition *partition, TArray<void *> *out) {
    // Walking the cells reaches every stamp that matters: an object without tags had its stamp set
    // to ~0 by ResetLink.
    if (partition->m_queryStamp >= ~0u - 1) {
        // After 2^32 collections old stamps would match again, and ~0 is the stamp of an object
        // never collected: forget every stamp and count again.
        for (PartitionCell &cell : partition->m_cells)
            for (PartitionTag *tag = cell.m_tags.Head(); tag; tag = cell.m_tags.Next(tag))
                LinkOf(partition, tag->m_object)->m_stamp = ~0u;
        partition->m_queryStamp = 0;
    }
    u32 stamp = ++partition->m_queryStamp;
    for (PartitionCell *cell : partition->m_results) {
        for (PartitionTag *tag = cell->m_tags.Head(); tag; tag = cell->m_tags.Next(tag)) {
            PartitionLink *link = LinkOf(partition, tag->m_object);
            // An object spanning several result cells is added at the first and skipped at the
            // others.
            if (link->m_stamp == stamp)
                continue;
            link->m_stamp = stamp;
            // Appended, so the caller's earlier entries stay and may repeat objects found now.
            out->Add(tag->m_object);
        }
    }
}

int *PartitionMipCellRect(const IPartition *, const u32 rect[4], const int origin[2], unsigned level,
                          int out[4]) {
    ASSERT(level <= 4);
    // A block is 1 << shift cells, which is 32 tiles when a cell is 2 << level tiles. The rows of
    // a level are 25 blocks wide, with the origin block at number 12.
    unsigned shift = 4 - level;
    u32 fineMask = (1u << shift) - 1;
    for (unsigned axis = 0; axis < 2; ++axis) {
        int coarse = (int)(rect[axis] >> shift) - origin[axis] + 12;
        // At level 1 a block is 8 cells. Cell 45 with origin 5 lies in block 5, so coarse is 12
        // and lo is 12 * 8 + 5 = 101; a rectangle ending at 48 then ends at bit 104.
        int lo = coarse * (1 << shift) + (int)(rect[axis] & fineMask);
        if (lo < 0)
            lo = 0;
        out[axis]     = lo;
        out[axis + 2] = (int)rect[axis + 2] - (int)rect[axis] + lo;
    }
    return out;
}

// Bit x of row y of a level's visibility rows; bits outside the rows are clear.
static BOOL VisBit(const u32 *rows, const u32 *end, unsigned level, int x, int y) {
    // Each row starts on a new word: level 0 has 400 bits in 13 words, level 2 has 100 bits in 4.
    const int bitsPerRow = (int)(400u >> level);
    const int wordsPerRow = (bitsPerRow + 31) >> 5;
    if (!rows || x < 0 || y < 0 || x >= bitsPerRow)
        return FALSE;
    // Computed in 64 bits so that a large y cannot wrap around and pass the end test. At level 0,
    // x = 37 and y = 2 give word 2 * 13 + 1 = 27, bit 5.
    u64 word = (u64)y * (u64)wordsPerRow + (u64)(x >> 5);
    if (word >= (u64)(end - rows))
        return FALSE;
    return (rows[word] >> (x & 31)) & 1;
}

void PartitionQueryVisible(IPartition *partition, const float point[2], u32 cellRadius,
                           unsigned level, const u32 *first, const u32 *firstEnd,
                           const u32 *second, const u32 *secondEnd) {
    ASSERT(partition->IsCreated() && "this->IsCreated()");
    ASSERT(level < MAP_VIS_MIP_LEVELS);
    partition->m_results.SetCountFewer(0);
    const float *b = partition->m_bounds;
    // A point outside the grid is moved to its edge, so the query still runs from there.
    float x = std::clamp(point[0], b[0], b[2] - 1);
    float y = std::clamp(point[1], b[1], b[3] - 1);
    if (!std::isfinite(x) || !std::isfinite(y))
        return;
    u32 tile[2] = {MathFloorToUnsigned((x - b[0]) / PARTITION_TILE_SIZE),
                   MathFloorToUnsigned((b[3] - y) / PARTITION_TILE_SIZE)};
    u32 rect[4];
    for (unsigned axis = 0; axis < 2; ++axis) {
        // The shift takes a cell as 2 << level tiles, so the level must fit the chunkTilesXy given
        // to PartitionCreate: 8 tiles go with level 2.
        u32 cell = tile[axis] >> (level + 1);
        u32 cells = axis ? partition->m_dims.y : partition->m_dims.x;
        // Neither end can wrap: the minimum stops at 0 and the maximum is summed in 64 bits. Cell
        // 3 with radius 5 gives 0 to 9, cut to the grid's size.
        rect[axis] = cell > cellRadius ? cell - cellRadius : 0;
        rect[axis + 2] = std::min<u64>(cells, (u64)cell + cellRadius + 1);
    }
    if (rect[2] <= rect[0] || rect[3] <= rect[1])
        return;
    // The block of 32 tiles that holds the point; the visibility rows are centred on it.
    const int origin[2] = {(int)(tile[0] >> 5), (int)(tile[1] >> 5)};
    int bits[4];
    PartitionMipCellRect(partition, rect, origin, level, bits);
    for (u32 row = rect[1]; row < rect[3]; ++row) {
        PartitionCell *cell = &partition->m_cells[row * partition->m_dims.x + rect[0]];
        int by = bits[1] + (int)(row - rect[1]);
        for (u32 col = rect[0]; col < rect[2]; ++col, ++cell) {
            int bx = bits[0] + (int)(col - rect[0]);
            // Bit 0 reports the first set of rows and bit 1 the second, so 3 means visible in
            // both. A null set adds nothing.
            u32 flags = (VisBit(first, firstEnd, level, bx, by) ? 1u : 0u) |
                        (VisBit(second, secondEnd, level, bx, by) ? 2u : 0u);
            if (!flags || cell->m_tags.Empty())
                continue;
            // Written only for cells that enter m_results. PartitionQuery does not touch it, so it
            // describes a cell only after this query.
            cell->m_visFlags = flags;
            partition->m_results.Add(cell);
        }
    }
}
