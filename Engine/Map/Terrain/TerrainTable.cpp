/*
 * Builds the fixed tables for a box of 32 x 32 cells: a binary tree of right triangles, each split
 * at the middle of its hypotenuse, and a quadtree of square boxes. Both get neighbour links, and a
 * link that leaves the box wraps to the opposite side, because the adjacent box uses the same
 * tables. TrnTableGet builds them on first use and then returns the same shared instance.
 */
#include "Engine/Map/Terrain/TerrainTable.h"

#include <map>
#include <utility>

#include "Base/Os/OsTypes.h"

namespace {

TrnTables s_tables;

struct Point {
    int x, y;
    bool operator<(const Point &o) const { return x != o.x ? x < o.x : y < o.y; }
    bool operator==(const Point &o) const { return x == o.x && y == o.y; }
};

using Segment = std::pair<Point, Point>;

// Orders the ends so that triangles running along a hypotenuse in opposite directions, as
// triangles 0 and 1 do, get equal keys.
Segment MakeSegment(Point a, Point b) {
    return (a < b) ? Segment{a, b} : Segment{b, a};
}

Point TriPoint(const TrnTri &t, int k) {
    return {t.v[k][0], t.v[k][1]};
}

// Both ends must lie on the same side; merely touching it at a corner gives 0.
u32 EdgeOf(Point a, Point b) {
    if (a.x == 0 && b.x == 0)
        return EDGE_LEFT;
    if (a.x == 32 && b.x == 32)
        return EDGE_RIGHT;
    if (a.y == 0 && b.y == 0)
        return EDGE_TOP;
    if (a.y == 32 && b.y == 32)
        return EDGE_BOTTOM;
    return 0;
}

// p is the corner at the right angle; a and b are the ends of the hypotenuse, which alone decides
// the edge.
void SetTri(TrnTri *t, Point p, Point a, Point b, u32 level) {
    const Point pts[3] = {p, a, b};
    for (int k = 0; k < 3; ++k) {
        t->v[k][0] = (u8)pts[k].x;
        t->v[k][1] = (u8)pts[k].y;
    }
    t->level = (u8)level;
    t->edge = (u8)EdgeOf(a, b);
}

void BuildTriangles(TrnTables *tab) {
    for (auto &row : tab->vertex)
        for (u16 &v : row)
            v = 0xFFFF;
    u32 next = 0;
    auto number = [&](Point p) {
        if (tab->vertex[p.y][p.x] != 0xFFFF)
            return;
        tab->vertex[p.y][p.x] = (u16)next;
        tab->sample[next][0] = (u8)p.x;
        tab->sample[next][1] = (u8)p.y;
        ++next;
    };
    for (Point p : {Point{0, 32}, Point{0, 0}, Point{32, 0}, Point{32, 32}, Point{16, 16}})
        number(p);

    SetTri(&tab->tri[0], {0, 0}, {32, 0}, {0, 32}, 0);
    SetTri(&tab->tri[1], {32, 32}, {0, 32}, {32, 0}, 0);
    // Triangle t has children 2t + 2 and 2t + 3, so parents are ready before they are split.
    // Triangle 0 splits at (16, 16) into 2, with its hypotenuse on the left edge, and 3, on the
    // top edge. The corner order passed to SetTri keeps the parent's winding.
    for (u32 t = 0; 2 * t + 3 < TRN_TRIANGLES; ++t) {
        const TrnTri &parent = tab->tri[t];
        const Point p = TriPoint(parent, 0), a = TriPoint(parent, 1), b = TriPoint(parent, 2);
        ASSERT(((a.x + b.x) & 1) == 0 && ((a.y + b.y) & 1) == 0);
        const Point m = {(a.x + b.x) / 2, (a.y + b.y) / 2};
        number(m);
        SetTri(&tab->tri[2 * t + 2], m, b, p, parent.level + 1u);
        SetTri(&tab->tri[2 * t + 3], m, p, a, parent.level + 1u);
    }
    ASSERT(next == TRN_VERTICES);

    // Base neighbours: the other triangle of the same level on the same hypotenuse; one on the
    // box boundary pairs with the triangle of the adjacent box whose hypotenuse mirrors it.
    std::multimap<std::pair<u32, Segment>, u32> byHyp;
    for (u32 t = 0; t < TRN_TRIANGLES; ++t) {
        const TrnTri &tri = tab->tri[t];
        byHyp.emplace(std::make_pair((u32)tri.level, MakeSegment(TriPoint(tri, 1), TriPoint(tri, 2))),
                      t);
    }
    for (u32 t = 0; t < TRN_TRIANGLES; ++t) {
        TrnTri &tri = tab->tri[t];
        Point a = TriPoint(tri, 1), b = TriPoint(tri, 2);
        int dx = 0, dy = 0;
        // Triangle 2's hypotenuse at x = 0 is looked up at x = 32, where triangle 4 has it, so its
        // base is 4.
        switch (tri.edge) {
        case EDGE_LEFT: dx = 32; break;
        case EDGE_RIGHT: dx = -32; break;
        case EDGE_TOP: dy = 32; break;
        case EDGE_BOTTOM: dy = -32; break;
        default: break;
        }
        a = {a.x + dx, a.y + dy};
        b = {b.x + dx, b.y + dy};
        const Segment key = MakeSegment(a, b);
        u32 found = 0xFFFFFFFF;
        for (auto it = byHyp.lower_bound({tri.level, key});
             it != byHyp.end() && it->first.first == tri.level && it->first.second == key; ++it) {
            // An inner hypotenuse is also found under t itself, which must be skipped.
            if (it->second != t || tri.edge)
                found = it->second;
        }
        ASSERT(found != 0xFFFFFFFF);
        tri.base = (u16)found;
    }
}

void BuildBoxes(TrnTables *tab) {
    TrnBox *box = tab->box;
    box[0] = {};
    box[0].size = 32;
    for (u32 i = 0; i < TRN_TREE_BOXES; ++i) {
        const u32 half = box[i].size / 2u;
        for (u32 k = 0; k < 4; ++k) {
            TrnBox &c = box[TrnBoxChild(i, k)];
            c = {};
            c.size = (u8)half;
            c.x = (u8)(box[i].x + (k % 2) * half);
            c.y = (u8)(box[i].y + (k / 2) * half);
            // A box of size s spans 4 * s * s offsets, shared equally by its children: the root's
            // start at 0, 1,024, 2,048 and 3,072.
            c.bitOffset = (u16)(box[i].bitOffset + k * 4 * half * half);
        }
    }
    // Neighbours are found by size and position, so this needs all boxes placed first.
    std::map<std::pair<u32, Point>, u32> byPos;
    for (u32 i = 0; i < TRN_BOXES; ++i) {
        TrnBox &b = box[i];
        b.edgeMask = (u8)((b.x == 0 ? 1 : 0) | (b.x + b.size == 32 ? 2 : 0) | (b.y == 0 ? 4 : 0) |
                          (b.y + b.size == 32 ? 8 : 0));
        for (u32 k = 0; k < 4; ++k)
            b.childOrder[k] = (u8)k;
        byPos[{b.size, {b.x, b.y}}] = i;
    }
    static const int step[DIRECTIONS][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    for (u32 i = 0; i < TRN_BOXES; ++i) {
        TrnBox &b = box[i];
        b.outside = 0;
        for (u32 d = 0; d < DIRECTIONS; ++d) {
            int x = b.x + step[d][0] * b.size, y = b.y + step[d][1] * b.size;
            if (x < 0 || x >= 32 || y < 0 || y >= 32) {
                b.outside |= (u8)(1u << d);
                // Adding 32 first keeps the remainder from going negative: a size 16 box at x = 0
                // has its left neighbour at -16, which wraps to 16. The root becomes its own
                // neighbour.
                x = (x + 32) % 32;
                y = (y + 32) % 32;
            }
            b.neighbour[d] = (u16)byPos.at({b.size, {x, y}});
        }
    }
}

bool BuildAll() {
    BuildTriangles(&s_tables);
    BuildBoxes(&s_tables);
    return true;
}

}  // namespace

void TrnTableBuild() {
    // The static's initialiser runs once, even when several threads arrive together.
    static const bool built = BuildAll();
    (void)built;
}

const TrnTables *TrnTableGet() {
    TrnTableBuild();
    return &s_tables;
}
