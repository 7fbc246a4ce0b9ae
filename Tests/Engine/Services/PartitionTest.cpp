/*
 * Exercises the partition, a uniform grid whose cells list the objects overlapping them, through
 * its public calls and by reading its fields directly. The fixture creates a 32 x 32 grid; tests
 * place an object by world rectangle, which becomes a half-open cell rectangle and one tag per
 * cell, each tag reachable from both the cell's list and the object's link. A query gathers cells
 * into m_results, and a separate collection step turns those cells into objects, using stamps to
 * return each object once. Creation must come before placing, removing or querying. The last test
 * compares all this with a brute-force scan under random moves.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "Engine/Services/Partition.h"

using ::testing::ExitedWithCode;

namespace {

// The partition is handed plain object pointers and finds the link by byte offset. Since link
// follows id, that offset is not zero, and a wrong m_objLinkOffset would make it work on other
// memory.
struct Obj {
    int id = 0;
    PartitionLink link;
};

constexpr float kBounds[4] = {0, 0, 49152, 49152};  // 32 x 32 cells of 1,536 units
// The edge of one fixture cell: 49,152 / 32 = 1,536 units. With 16 tiles a cell, a tile is 96
// units, so the 2-tile grids further down have cells of 192 and the 8-tile grid has cells of 768.
constexpr float E = 1536;

class PartitionFixture : public ::testing::Test {
protected:
    void SetUp() override { Make(kBounds, 16); }
    // Runs after the test body's local objects are gone. Tests that still have local objects
    // placed at their end therefore remove them first, while both the objects and the partition
    // exist.
    void TearDown() override { PartitionDestroy(&m_part); }

    // Initialises m_part afresh, so a test that wants another grid destroys the current one before
    // calling it. The link offset has to be set before the first object is placed.
    void Make(const float bounds[4], unsigned chunkTiles) {
        PartitionInit(&m_part);
        m_part.m_objLinkOffset = offsetof(Obj, link);
        m_part.m_queryStamp    = 0;
        PartitionCreate(&m_part, bounds, chunkTiles);
    }
    // The objects of one cell, in list order.
    std::vector<Obj *> CellObjects(unsigned col, unsigned row) {
        std::vector<Obj *> out;
        // Cells are stored row by row from the top, so column 2 of row 3 in a 32-wide grid is
        // index 3 * 32 + 2 = 98. There is no range check: col and row must lie inside the grid.
        auto &tags = m_part.m_cells[row * m_part.m_dims.x + col].m_tags;
        for (PartitionTag *tag = tags.Head(); tag; tag = tags.Next(tag))
            out.push_back((Obj *)tag->m_object);
        return out;
    }
    std::vector<Obj *> Collect(const u32 rect[4]) {
        // The query only fills m_results with cells; the objects come from the collection call,
        // which reads that stored result. The order of the two calls therefore matters.
        PartitionQuery(&m_part, rect);
        TArray<void *> out;
        PartitionCollectObjects(&m_part, &out);
        return std::vector<Obj *>((Obj **)out.begin(), (Obj **)out.end());
    }
    // {x0, y0, x1, y1} covering the cells {c0, r0, c1, r1} exactly.
    static std::vector<float> CellsToWorld(unsigned c0, unsigned r0, unsigned c1, unsigned r1) {
        // Rows count downwards while world y grows upwards, so the larger row gives the smaller y.
        // Cells {2, 2, 4, 4} become x 3,072 to 6,144 and y 43,008 to 46,080. The sums use kBounds
        // and E, so the result names those cells only in a grid made from kBounds with 16 tiles.
        return {c0 * E, kBounds[3] - r1 * E, c1 * E, kBounds[3] - r0 * E};
    }
    void Place(Obj *obj, unsigned c0, unsigned r0, unsigned c1, unsigned r1) {
        PartitionPlace(&m_part, obj, CellsToWorld(c0, r0, c1, r1).data());
    }
    static std::vector<unsigned> Rect(const Obj &obj) {
        return {obj.link.m_rect[0], obj.link.m_rect[1], obj.link.m_rect[2], obj.link.m_rect[3]};
    }

    IPartition m_part;
};

}  // namespace

TEST_F(PartitionFixture, CreateBuildsCellsFromTheTopRow) {
    EXPECT_EQ(m_part.m_dims.x, 32u);
    EXPECT_EQ(m_part.m_dims.y, 32u);
    EXPECT_EQ(m_part.m_cellRect[2], 32u);
    EXPECT_EQ(m_part.m_cells.Count(), 32u * 32u);
    const float *first = m_part.m_cells[0].m_bounds;
    EXPECT_EQ(std::vector<float>(first, first + 4), (std::vector<float>{0, 47616, 1536, 49152}));
    // x starts at 2 * 1,536 = 3,072. Row 3 ends four cells below the top, at 49,152 - 4 * 1,536 =
    // 43,008.
    const float *cell = m_part.m_cells[3 * 32 + 2].m_bounds;  // column 2, row 3
    EXPECT_EQ(std::vector<float>(cell, cell + 4), (std::vector<float>{3072, 43008, 4608, 44544}));

    // Other tile counts and a grid that does not start at the origin.
    const float offset[4] = {-960, 192, 960, 960};
    PartitionDestroy(&m_part);
    Make(offset, 2);
    // 1,920 units / 192 = 10 columns and 768 / 192 = 4 rows. Index 39 is the last cell, column 9
    // of row 3, whose left edge is -960 + 9 * 192 = 768 and whose bottom edge is the grid's own,
    // 192.
    EXPECT_EQ(m_part.m_dims.x, 10u);
    EXPECT_EQ(m_part.m_dims.y, 4u);
    EXPECT_EQ(m_part.m_cells[39].m_bounds[0], 768.0f);
    EXPECT_EQ(m_part.m_cells[39].m_bounds[1], 192.0f);
}

TEST(PartitionDeath, GridAssertions) {
    struct Case {
        float x1, y1;
        unsigned tiles;
        const char *text;
    };
    // Each row breaks one rule and names the assertion expected for it. A tile count of 0 is
    // reported by the power-of-two check, and 256 * 192 units at 192 a cell give 256 cells, one
    // more than an axis may have.
    const Case cases[] = {
        {49152, 49152, 1, "chunkTilesXy >= MAP_VIS_TILES_PER_BIT_XY"},
        {49152, 49152, 3, "MathIsPow2\\(chunkTilesXy\\)"},
        {49152, 49152, 0, "MathIsPow2\\(chunkTilesXy\\)"},
        {49152, 49152, 64,
         "chunkTilesXy < \\(1 << \\(MAP_VIS_TILES_PER_BIT_XY_LOG2 \\+ MAP_VIS_MIP_LEVELS\\)\\)"},
        {256 * 192, 192, 2, "m_dims.x < 256"},
        {192, 256 * 192, 2, "m_dims.y < 256"},
    };
    for (const Case &c : cases) {
        // The body sits in a lambda because the commas in the braced bounds would otherwise split
        // the arguments of the EXPECT_EXIT macro.
        auto create = [&] {
            IPartition part;
            PartitionInit(&part);
            const float bounds[4] = {0, 0, c.x1, c.y1};
            PartitionCreate(&part, bounds, c.tiles);
        };
        EXPECT_EXIT(create(), ExitedWithCode(1), c.text) << c.tiles;
    }
    // 255 cells is the largest grid.
    IPartition part;
    PartitionInit(&part);
    const float bounds[4] = {0, 0, 255 * 192, 192};
    PartitionCreate(&part, bounds, 2);
    EXPECT_EQ(part.m_dims.x, 255u);
    PartitionDestroy(&part);
}

TEST(PartitionDeath, UncreatedPartitionAsserts) {
    Obj obj;
    const float rect[4] = {0, 0, 1, 1};
    const u32 cells[4] = {0, 0, 1, 1};
    // The partition is static so that the returned pointer stays valid after the lambda ends. It
    // is initialised again on each call but never created, which is the state the assertions look
    // for.
    auto fresh = [] {
        static IPartition part;
        PartitionInit(&part);
        part.m_objLinkOffset = offsetof(Obj, link);
        return &part;
    };
    EXPECT_EXIT(PartitionPlace(fresh(), &obj, rect), ExitedWithCode(1), "m_created");
    EXPECT_EXIT(PartitionRemove(fresh(), &obj), ExitedWithCode(1), "m_created");
    EXPECT_EXIT(PartitionQuery(fresh(), cells), ExitedWithCode(1), "m_created");
    // Removing everything from a partition never created does nothing.
    PartitionRemoveAll(fresh());
    PartitionDestroy(fresh());
}

TEST_F(PartitionFixture, CellRectOfWorldRectangles) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float rect[4];
        u32 cells[4];
    };
    // Worked example for the second row: x from 1,000 to 2,000 touches columns 0 and 1, so the end
    // is 2. The top at 48,000 is 1,152 below y1, in row 0, and the bottom at 45,000 is 4,152
    // below, in row 2, so the row end is 3.
    const Case cases[] = {
        // Inside one cell, and across cells.
        {{10, 49000, 20, 49100}, {0, 0, 1, 1}},
        {{1000, 45000, 2000, 48000}, {0, 0, 2, 3}},
        // A right edge on a cell boundary stays out of the next cell; a top edge on y1 is row 0.
        {{100, 47700, 1536, 49152}, {0, 0, 1, 1}},
        {{1536, 46080, 3072, 47616}, {1, 1, 2, 2}},
        // Partly outside: clipped to the grid.
        {{-5000, 40000, 2000, 60000}, {0, 0, 2, 6}},
        // Touching the grid only along an edge, outside it, empty or not finite: no cells.
        {{-100, 100, 0, 200}, {0, 0, 0, 0}},
        {{100, 49152, 200, 49200}, {0, 0, 0, 0}},
        {{50000, 100, 60000, 200}, {0, 0, 0, 0}},
        {{300, 300, 200, 400}, {0, 0, 0, 0}},
        {{nan, 100, 200, 200}, {0, 0, 0, 0}},
        {{100, 100, inf, 200}, {0, 0, 0, 0}},
        {{-inf, -inf, inf, inf}, {0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        // Filled with 9 so that a result of no cells has to be written as four zeros and cannot
        // pass by leaving the output untouched.
        u32 out[4] = {9, 9, 9, 9};
        EXPECT_EQ(PartitionGetCellRect(&m_part, out, c.rect), out);
        EXPECT_EQ(std::vector<u32>(out, out + 4), std::vector<u32>(c.cells, c.cells + 4))
            << c.rect[0] << " " << c.rect[1] << " " << c.rect[2] << " " << c.rect[3];
    }
}

TEST_F(PartitionFixture, PlacementOutsideOrNotFiniteRemoves) {
    Obj obj;
    Place(&obj, 2, 2, 4, 4);
    EXPECT_EQ(CellObjects(3, 3).size(), 1u);
    // Values other than ~0u, so the checks below can tell that a removal caused by a bad rectangle
    // resets both stamps.
    obj.link.m_stamp = obj.link.m_stamp2 = 5;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float bad[][4] = {{-200, 100, -100, 200}, {100, 100, nan, 200}};
    for (const auto &rect : bad) {
        // On the second pass this puts the object back, because the previous bad rectangle took it
        // out. Without it there would be nothing left to remove.
        Place(&obj, 2, 2, 4, 4);
        PartitionPlace(&m_part, &obj, rect);
        EXPECT_EQ(Rect(obj), (std::vector<unsigned>{0, 0, 0, 0}));
        EXPECT_TRUE(obj.link.m_tags.Empty());
        EXPECT_TRUE(CellObjects(3, 3).empty());
        EXPECT_EQ(obj.link.m_stamp, ~0u);
        EXPECT_EQ(obj.link.m_stamp2, ~0u);
    }
    // The object is already out of the grid here, so this checks that a circle with a NaN centre
    // adds no tags.
    const float center[2] = {nan, 100};
    PartitionPlaceCircle(&m_part, &obj, center, 10);
    EXPECT_TRUE(obj.link.m_tags.Empty());
}

TEST_F(PartitionFixture, PlacementChangesOnlyTheCellsThatDiffer) {
    // `other` sits in every cell first; a cell the object keeps leaves it after `other`, a cell it
    // enters (or is tagged in again) puts it last.
    Obj obj{1, {}}, other{2, {}};
    auto order = [&](unsigned col, unsigned row) {
        std::vector<int> ids;
        for (Obj *o : CellObjects(col, row))
            ids.push_back(o->id);
        return ids;
    };
    // The object is tagged before other, so its starting cells all read 1, 2. A tag added later
    // goes to the end of its cell's list, which makes 2, 1 the sign of a cell that was entered or
    // tagged again.
    auto reset = [&](unsigned c0, unsigned r0, unsigned c1, unsigned r1) {
        PartitionRemove(&m_part, &obj);
        PartitionRemove(&m_part, &other);
        Place(&obj, c0, r0, c1, r1);
        Place(&other, 0, 0, 32, 32);
    };
    struct Case {
        unsigned from[4], to[4];
        bool keepsCommonCells;
    };
    // keepsCommonCells says whether cells in both rectangles keep their old tags. Growing from {4,
    // 4, 7, 6} to {3, 3, 8, 7} shares six cells, yet all of them are tagged anew. In the last row
    // the rectangles share no cell, so the flag has no effect there.
    const Case cases[] = {
        {{4, 4, 7, 6}, {4, 4, 7, 6}, true},    // same cells: nothing changes
        {{4, 4, 7, 6}, {5, 4, 8, 6}, true},    // one column right
        {{4, 4, 7, 6}, {4, 3, 7, 5}, true},    // one row up
        {{4, 4, 8, 8}, {5, 5, 7, 7}, true},    // shrinking on every side
        {{4, 4, 7, 6}, {3, 3, 8, 7}, false},   // growing around: every cell tagged again
        {{4, 4, 7, 6}, {10, 10, 12, 12}, false},
    };
    for (const Case &c : cases) {
        reset(c.from[0], c.from[1], c.from[2], c.from[3]);
        Place(&obj, c.to[0], c.to[1], c.to[2], c.to[3]);
        EXPECT_EQ(Rect(obj), std::vector<unsigned>(c.to, c.to + 4));
        unsigned tags = 0;
        for (PartitionTag *tag = obj.link.m_tags.Head(); tag; tag = obj.link.m_tags.Next(tag))
            ++tags;
        // One tag per covered cell: {5, 4, 8, 6} needs (8 - 5) * (6 - 4) = 6. Stale tags from the
        // old rectangle would raise the count.
        EXPECT_EQ(tags, (c.to[2] - c.to[0]) * (c.to[3] - c.to[1]));
        for (unsigned row = 0; row < 32; ++row) {
            for (unsigned col = 0; col < 32; ++col) {
                // Both rectangles exclude their end column and row, in line with the cell
                // rectangles the partition stores.
                bool inOld = col >= c.from[0] && col < c.from[2] && row >= c.from[1] && row < c.from[3];
                bool inNew = col >= c.to[0] && col < c.to[2] && row >= c.to[1] && row < c.to[3];
                std::vector<int> expect = {2};
                if (inNew)
                    expect = (inOld && c.keepsCommonCells) ? std::vector<int>{1, 2}
                                                           : std::vector<int>{2, 1};
                ASSERT_EQ(order(col, row), expect) << col << "," << row;
            }
        }
    }
    PartitionRemoveAll(&m_part);
}

TEST_F(PartitionFixture, StripMovesKeepTagsInObjectListOrder) {
    // Tags are added rows outer, columns inner; the strips left, right, above, below.
    Obj obj;
    Place(&obj, 1, 1, 3, 3);
    // Of the old cells only (2, 1) lies in the new rectangle. The right strip takes column 3 over
    // both new rows, so the strip above is left with just column 2 of row 0 and no cell is tagged
    // twice.
    Place(&obj, 2, 0, 4, 2);
    std::vector<std::pair<int, int>> cells;
    for (PartitionTag *tag = obj.link.m_tags.Head(); tag; tag = obj.link.m_tags.Next(tag))
        cells.push_back({tag->m_cellX, tag->m_cellY});
    // Kept (2,1); added: right strip (3,0) (3,1), then the row strip above (2,0).
    EXPECT_EQ(cells, (std::vector<std::pair<int, int>>{{2, 1}, {3, 0}, {3, 1}, {2, 0}}));
    PartitionRemove(&m_part, &obj);
}

TEST_F(PartitionFixture, CollectionReturnsEachObjectOnceInCellOrder) {
    Obj a{1, {}}, b{2, {}}, c{3, {}};
    // Placed first, yet returned second: a has a tag in cell (0, 0), which is read before (1, 0).
    // The order of the result follows the cells, not the order of placement.
    Place(&b, 1, 0, 2, 1);
    Place(&a, 0, 0, 3, 2);  // 3 x 2 cells, six tags
    Place(&c, 5, 5, 6, 6);
    const u32 all[4] = {0, 0, 3, 2};
    EXPECT_EQ(Collect(all), (std::vector<Obj *>{&a, &b}));
    EXPECT_EQ(m_part.m_results.Count(), 6u);

    // Collecting again after one query returns them again, appended to what the array holds.
    TArray<void *> out;
    // An entry already in the array must survive. The count then goes 1 + 2 + 2 = 5, with a and b
    // at 1 and 2 and again at 3 and 4.
    out.Add(&c);
    PartitionCollectObjects(&m_part, &out);
    PartitionCollectObjects(&m_part, &out);
    EXPECT_EQ(out.Count(), 5u);
    EXPECT_EQ(out[0], &c);
    EXPECT_EQ(out[1], &a);
    EXPECT_EQ(out[4], &b);
    EXPECT_EQ(a.link.m_stamp, m_part.m_queryStamp);

    // Clamped to the grid; wholly outside leaves no cells from before.
    const u32 partly[4] = {4, 4, 100, 100};
    EXPECT_EQ(Collect(partly), (std::vector<Obj *>{&c}));
    // Column 40 is past the last column, 31, so clamping leaves nothing and the cells of the
    // previous query must be cleared.
    const u32 outside[4] = {40, 0, 50, 10};
    EXPECT_TRUE(Collect(outside).empty());
    EXPECT_EQ(m_part.m_results.Count(), 0u);
    PartitionRemoveAll(&m_part);
}

TEST_F(PartitionFixture, CollectionSurvivesTheStampCountersWrap) {
    Obj a{1, {}}, b{2, {}};
    Place(&a, 0, 0, 1, 1);
    // Close to the top of the unsigned range, so the few collections below reach its end. An
    // object not yet collected holds ~0u; if that value were used as a query stamp, the object
    // would look already returned and be skipped.
    m_part.m_queryStamp = ~0u - 2;
    const u32 both[4] = {0, 0, 2, 1};
    EXPECT_EQ(Collect(both), (std::vector<Obj *>{&a}));
    // b was never collected: its stamp is the one the counter would reach next.
    Place(&b, 1, 0, 2, 1);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(Collect(both), (std::vector<Obj *>{&a, &b})) << i;
    PartitionRemoveAll(&m_part);
}

TEST_F(PartitionFixture, VisibleCellsReachTheRadiusOnEverySide) {
    // One object in each cell of columns and rows 8 to 12; every visibility bit set.
    std::vector<Obj> objs(25);
    for (unsigned r = 0; r < 5; ++r)
        for (unsigned c = 0; c < 5; ++c)
            Place(&objs[r * 5 + c], 8 + c, 8 + r, 9 + c, 9 + r);
    std::vector<u32> rows(50 * 2, ~0u);  // level 3: 50 bits a row in two words
    // The middle of cell (10, 10); a 16-tile cell is one bit of level 3.
    const float point[2] = {10.5f * E, kBounds[3] - 10.5f * E};
    PartitionQueryVisible(&m_part, point, 1, 3, rows.data(), rows.data() + rows.size(), nullptr,
                          nullptr);
    std::vector<std::pair<unsigned, unsigned>> cells, expected;
    for (PartitionCell *cell : m_part.m_results) {
        // Turns a cell pointer back into column and row: the offset in the row-by-row array, split
        // by the grid width.
        const unsigned i = (unsigned)(cell - m_part.m_cells.Ptr());
        cells.push_back({i % m_part.m_dims.x, i / m_part.m_dims.x});
        EXPECT_EQ(cell->m_visFlags, 1u);
    }
    // The point's own cell and one cell on each side, nine in all. The objects in columns and rows
    // 8 and 12 are there to show up if the query reached too far.
    for (unsigned r = 9; r <= 11; ++r)
        for (unsigned c = 9; c <= 11; ++c)
            expected.push_back({c, r});
    EXPECT_EQ(cells, expected);
    PartitionRemoveAll(&m_part);
}

TEST_F(PartitionFixture, RemoveAllAndRecreateResetLinks) {
    Obj a, b, never;
    Place(&a, 0, 0, 2, 2);
    Place(&b, 3, 3, 4, 4);
    const u32 all[4] = {0, 0, 32, 32};
    Collect(all);
    a.link.m_stamp2 = 7;
    PartitionRemoveAll(&m_part);
    for (Obj *o : {&a, &b}) {
        EXPECT_EQ(Rect(*o), (std::vector<unsigned>{0, 0, 0, 0}));
        EXPECT_EQ(o->link.m_stamp, ~0u);
        EXPECT_EQ(o->link.m_stamp2, ~0u);
        EXPECT_TRUE(o->link.m_tags.Empty());
    }
    // This object has no tags, so only its stamp can show that removing an object that was never
    // placed still resets the link.
    never.link.m_stamp = 3;
    PartitionRemove(&m_part, &never);
    EXPECT_EQ(never.link.m_stamp, ~0u);

    // Creating again drops every object and the last query's cells.
    Place(&a, 0, 0, 2, 2);
    Collect(all);
    const float smaller[4] = {0, 0, 3072, 3072};
    // Called on a partition that is already created and holds a, without destroying it first. The
    // new grid is 3,072 / 1,536 = 2 cells wide.
    PartitionCreate(&m_part, smaller, 16);
    EXPECT_TRUE(a.link.m_tags.Empty());
    EXPECT_EQ(m_part.m_results.Count(), 0u);
    EXPECT_EQ(m_part.m_dims.x, 2u);
    // Destroying with objects still placed releases their links first.
    Place(&b, 0, 0, 1, 1);
    PartitionDestroy(&m_part);
    EXPECT_TRUE(b.link.m_tags.Empty());
    EXPECT_EQ(b.link.m_rect[2], 0u);
    Make(kBounds, 16);
}

TEST_F(PartitionFixture, LinkInitGivesAnEmptyLink) {
    alignas(PartitionLink) unsigned char raw[sizeof(PartitionLink)];
    // Filling the storage with a non-zero pattern means a field that PartitionLinkInit left alone
    // would not look empty by luck.
    memset(raw, 0xA5, sizeof(raw));
    PartitionLink *link = (PartitionLink *)raw;
    PartitionLinkInit(link);
    EXPECT_TRUE(link->m_tags.Empty());
    EXPECT_EQ(link->m_stamp, ~0u);
    EXPECT_EQ(link->m_stamp2, ~0u);
    EXPECT_EQ(link->m_rect[2], 0u);
    // It can be placed through the list offset the partition uses.
    struct RawObj {
        PartitionLink *unused;
        PartitionLink link;
    };
    alignas(RawObj) unsigned char rawObj[sizeof(RawObj)];
    memset(rawObj, 0xA5, sizeof(rawObj));
    RawObj *obj = (RawObj *)rawObj;
    PartitionLinkInit(&obj->link);
    IPartition part;
    PartitionInit(&part);
    part.m_objLinkOffset = offsetof(RawObj, link);
    PartitionCreate(&part, kBounds, 16);
    // 2,000 / 1,536 is a little over 1, so the object covers columns 0 and 1 and the stored end
    // column is 2.
    const float rect[4] = {0, 0, 2000, 2000};
    PartitionPlace(&part, obj, rect);
    EXPECT_EQ(obj->link.m_rect[2], 2u);
    PartitionRemove(&part, obj);
    PartitionDestroy(&part);
    // The links live in raw byte arrays, so no destructor runs for them by itself. These calls
    // come after the object has left the partition and the partition is destroyed.
    link->~PartitionLink();
    obj->link.~PartitionLink();
}

TEST_F(PartitionFixture, MipCellRect) {
    struct Case {
        u32 rect[4];
        int origin[2];
        unsigned level;
        int out[4];
    };
    // The size of the rectangle is kept and only its start moves. With a zero origin the shift is
    // 12 at level 4 and 48 at level 2. At level 0 the second row gives 7 + 192 = 199 for y, and 5
    // + 192 - 16 = 181 for x with an origin of 1.
    const Case cases[] = {
        {{5, 7, 9, 10}, {0, 0}, 4, {17, 19, 21, 22}},
        {{5, 7, 9, 10}, {1, 0}, 0, {181, 199, 185, 202}},
        {{5, 7, 9, 10}, {0, 0}, 2, {53, 55, 57, 58}},
        // A negative start is clamped to 0 and the rectangle moves rather than shrinks.
        {{0, 0, 4, 3}, {20, 0}, 4, {0, 12, 4, 15}},
    };
    for (const Case &c : cases) {
        int out[4];
        EXPECT_EQ(PartitionMipCellRect(&m_part, c.rect, c.origin, c.level, out), out);
        EXPECT_EQ(std::vector<int>(out, out + 4), std::vector<int>(c.out, c.out + 4)) << c.level;
    }
}

TEST_F(PartitionFixture, QueriesMatchABruteForceScanUnderRandomMoves) {
    // An uneven grid that does not start at the origin.
    const float bounds[4] = {-3072, -6144, 43008, 12288};
    PartitionDestroy(&m_part);
    Make(bounds, 8);  // cell edge 768: 60 x 24 cells
    ASSERT_EQ(m_part.m_dims.x, 60u);
    ASSERT_EQ(m_part.m_dims.y, 24u);

    std::mt19937 rng(48);
    // Positions run past the grid on all sides, so some placements are clipped and some miss it
    // altogether, which has to act as a removal.
    std::uniform_real_distribution<float> xs(-6000, 46000), ys(-9000, 15000), size(0, 4000);
    std::uniform_int_distribution<int> pick(0, 99), action(0, 9);
    std::vector<Obj> objs(100);
    std::vector<std::vector<float>> where(100);  // empty: not placed
    for (int i = 0; i < 100; ++i)
        objs[i].id = i;

    // The expected cells of an object, with all zeros for one that is not placed. It relies on
    // PartitionGetCellRect, so that conversion is checked by its own test and not here.
    auto cellsOf = [&](const std::vector<float> &rect, u32 out[4]) {
        out[0] = out[1] = out[2] = out[3] = 0;
        if (rect.empty())
            return;
        PartitionGetCellRect(&m_part, out, rect.data());
    };
    for (int step = 0; step < 3000; ++step) {
        int i = pick(rng);
        int what = action(rng);
        // One step in ten removes, one in ten places a circle and the rest place a rectangle.
        // Removing an object that is not placed can happen and must be harmless.
        if (what == 0) {
            PartitionRemove(&m_part, &objs[i]);
            where[i].clear();
        } else if (what == 1) {
            float c[2] = {xs(rng), ys(rng)};
            float r = size(rng) / 2;
            // A circle is expected to cover the cells of its bounding square, so the model stores
            // centre plus and minus radius.
            PartitionPlaceCircle(&m_part, &objs[i], c, r);
            where[i] = {c[0] - r, c[1] - r, c[0] + r, c[1] + r};
        } else {
            float x = xs(rng), y = ys(rng);
            std::vector<float> rect = {x, y, x + size(rng), y + size(rng)};
            PartitionPlace(&m_part, &objs[i], rect.data());
            where[i] = rect;
        }
        if (step % 10)
            continue;
        // The stored rectangle and tags of every object follow its last placement.
        for (int k = 0; k < 100; ++k) {
            u32 cells[4];
            cellsOf(where[k], cells);
            ASSERT_EQ(Rect(objs[k]), std::vector<unsigned>(cells, cells + 4)) << k;
            unsigned tags = 0;
            for (PartitionTag *tag = objs[k].link.m_tags.Head(); tag;
                 tag = objs[k].link.m_tags.Next(tag)) {
                // Tags must lie inside the expected rectangle here, and their number must equal
                // its area below, so neither a leftover tag nor a lost one goes unnoticed.
                ASSERT_TRUE(tag->m_cellX >= cells[0] && tag->m_cellX < cells[2]);
                ASSERT_TRUE(tag->m_cellY >= cells[1] && tag->m_cellY < cells[3]);
                ++tags;
            }
            ASSERT_EQ(tags, (cells[2] - cells[0]) * (cells[3] - cells[1]));
        }
        // A random query returns exactly the objects whose cells meet it, each once.
        float qx = xs(rng), qy = ys(rng);
        const float query[4] = {qx, qy, qx + 3 * size(rng), qy + 3 * size(rng)};
        u32 qcells[4];
        PartitionGetCellRect(&m_part, qcells, query);
        std::vector<Obj *> got = Collect(qcells);
        std::set<Obj *> unique(got.begin(), got.end());
        // A set drops duplicates, so equal sizes prove that no object was returned twice, even
        // when it has tags in many of the queried cells.
        ASSERT_EQ(unique.size(), got.size());
        std::set<Obj *> expect;
        for (int k = 0; k < 100; ++k) {
            u32 c[4];
            cellsOf(where[k], c);
            // Two half-open rectangles meet when each starts before the other ends. The first
            // condition leaves out objects without cells, and a query that misses the grid is all
            // zeros, so nothing can start before its end.
            if (c[2] > c[0] && c[0] < qcells[2] && qcells[0] < c[2] && c[1] < qcells[3] &&
                qcells[1] < c[3])
                expect.insert(&objs[k]);
        }
        ASSERT_EQ(unique, expect) << step;
    }
    PartitionRemoveAll(&m_part);
}
