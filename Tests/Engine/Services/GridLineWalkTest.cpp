#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "Engine/Services/GridLineWalk.h"

namespace {

using Cell = std::pair<unsigned, unsigned>;  // column, row

constexpr float kGrid[4] = {0, 0, 400, 400};
constexpr u32 kDims[2] = {4, 4};

std::vector<Cell> WalkSegment(float x0, float y0, float x1, float y1, float *remaining = nullptr) {
    GridLineWalk walk;
    GridLineWalkInit(&walk, kGrid, kDims);
    const float from[2] = {x0, y0}, to[2] = {x1, y1};
    std::vector<Cell> cells;
    if (!GridLineWalkBeginSegment(&walk, from, to))
        return cells;
    do
        cells.push_back({walk.m_cell[0], walk.m_cell[1]});
    while (GridLineWalkStep(&walk));
    if (remaining)
        *remaining = walk.m_remaining;
    return cells;
}

TArray<PolygonPoint> Polygon(std::initializer_list<PolygonPoint> points) {
    TArray<PolygonPoint> out;
    for (const PolygonPoint &p : points)
        out.Add(p);
    return out;
}

}  // namespace

TEST(GridLineWalk, SegmentsOnAFourByFourGrid) {
    struct Case {
        float from[2], to[2];
        std::vector<Cell> cells;
        float remaining;  // after the last step
    };
    const Case cases[] = {
        {{50, 350}, {350, 350}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, 50},
        {{50, 50}, {50, 350}, {{0, 3}, {0, 2}, {0, 1}, {0, 0}}, 50},
        {{-100, 50}, {350, 50}, {{0, 3}, {1, 3}, {2, 3}, {3, 3}}, 50},
        // Through cell corners: the row changes before the column.
        {{50, 50}, {250, 250}, {{0, 3}, {0, 2}, {1, 2}, {1, 1}, {2, 1}}, 70.71068f},
        {{350, 50}, {150, 250}, {{3, 3}, {3, 2}, {2, 2}, {2, 1}, {1, 1}}, 70.71068f},
        // Missing the grid, zero length outside it, and zero length inside.
        {{-100, 500}, {500, 600}, {}, 0},
        {{-100, -100}, {-100, -100}, {}, 0},
        {{150, 250}, {150, 250}, {{1, 1}}, 0},
        // Ending on the far side of the grid: the step off the grid fails.
        {{350, 50}, {550, 50}, {{3, 3}}, 150},
    };
    for (const Case &c : cases) {
        float remaining = -1;
        EXPECT_EQ(WalkSegment(c.from[0], c.from[1], c.to[0], c.to[1], &remaining), c.cells)
            << c.from[0] << "," << c.from[1];
        if (!c.cells.empty()) {
            EXPECT_NEAR(remaining, c.remaining, 1e-3) << c.from[0] << "," << c.from[1];
        }
    }
}

TEST(GridLineWalk, EntryPointAndCellBounds) {
    GridLineWalk walk;
    GridLineWalkInit(&walk, kGrid, kDims);
    const float from[2] = {-100, 50}, to[2] = {350, 50};
    ASSERT_TRUE(GridLineWalkBeginSegment(&walk, from, to));
    EXPECT_EQ(walk.m_point[0], 0.0f);
    EXPECT_EQ(walk.m_point[1], 50.0f);
    EXPECT_EQ(walk.m_remaining, 350.0f);
    EXPECT_EQ(walk.m_dir[0], 1.0f);
    float rect[4];
    GridLineWalkGetCellBounds(&walk, rect);
    EXPECT_EQ(std::vector<float>(rect, rect + 4), (std::vector<float>{0, 0, 100, 100}));
    ASSERT_TRUE(GridLineWalkStep(&walk));
    EXPECT_EQ(walk.m_point[0], 100.0f);
    EXPECT_EQ(walk.m_remaining, 250.0f);
    GridLineWalkGetCellBounds(&walk, rect);
    EXPECT_EQ(std::vector<float>(rect, rect + 4), (std::vector<float>{100, 0, 200, 100}));
}

TEST(GridLineWalk, ClippedRays) {
    struct Case {
        float start[2], dir[2], clip[4];
        std::vector<Cell> cells;
    };
    const Case cases[] = {
        // Stops on the step that would leave the clip cells.
        {{50, 50}, {1, 0}, {0, 0, 250, 100}, {{0, 3}, {1, 3}, {2, 3}}},
        {{50, 50}, {2, 3}, {0, 0, 400, 400}, {{0, 3}, {0, 2}, {1, 2}, {1, 1}, {2, 1}, {2, 0}}},
        // A ray from outside enters the grid; a start outside the clip cells walks nothing.
        {{-500, 150}, {1, 0}, {0, 100, 200, 200}, {{0, 2}, {1, 2}}},
        {{50, 50}, {1, 0}, {200, 200, 400, 400}, {}},
        {{50, 50}, {1, 0}, {500, 500, 600, 600}, {}},
    };
    for (const Case &c : cases) {
        GridLineWalk walk;
        GridLineWalkInit(&walk, kGrid, kDims);
        std::vector<Cell> cells;
        if (GridLineWalkBegin(&walk, c.start, c.dir, c.clip)) {
            do
                cells.push_back({walk.m_cell[0], walk.m_cell[1]});
            while (GridLineWalkStep(&walk));
        }
        EXPECT_EQ(cells, c.cells) << c.start[0] << "," << c.dir[1];
    }
}

// Random segments and clipped rays on an uneven grid against dense samples of the line: the walk
// moves by 4-neighbour steps, and every cell a sample lands in is visited, in order.
TEST(GridLineWalk, RandomLinesAgainstDenseSamples) {
    const float bounds[4] = {-1000, 200, 3000, 2600};
    const u32 dims[2] = {13, 7};
    const float w = 4000.0f / 13, h = 2400.0f / 7;
    std::mt19937 rng(118);
    std::uniform_real_distribution<float> xs(-1500, 3500), ys(-300, 3100), unit(-1, 1);

    auto cellOf = [&](double x, double y, Cell *cell) {
        double fx = (x - bounds[0]) / w, fy = (bounds[3] - y) / h;
        if (fx < 0 || fy < 0 || fx >= dims[0] || fy >= dims[1])
            return false;
        // Samples close to a cell boundary are ambiguous in single precision.
        if (std::fabs(fx - std::round(fx)) < 1e-3 || std::fabs(fy - std::round(fy)) < 1e-3)
            return false;
        *cell = {(unsigned)fx, (unsigned)fy};
        return true;
    };

    for (int round = 0; round < 2000; ++round) {
        bool ray = round % 2;
        float start[2] = {xs(rng), ys(rng)};
        float dir[2], length;
        float clip[4] = {bounds[0], bounds[1], bounds[2], bounds[3]};
        GridLineWalk walk;
        GridLineWalkInit(&walk, bounds, dims);
        BOOL began;
        if (ray) {
            dir[0] = unit(rng);
            dir[1] = round % 7 == 1 ? 0 : unit(rng);
            float cx = xs(rng), cy = ys(rng);
            clip[0] = std::min(cx, start[0]) - 200;
            clip[1] = std::min(cy, start[1]) - 200;
            clip[2] = std::max(cx, start[0]) + 200;
            clip[3] = std::max(cy, start[1]) + 200;
            float norm = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1]);
            length = 10000 * norm;
            began = GridLineWalkBegin(&walk, start, dir, clip);
            dir[0] /= norm;
            dir[1] /= norm;
        } else {
            float to[2] = {xs(rng), ys(rng)};
            if (round % 10 == 4)
                to[0] = start[0];  // vertical
            began = GridLineWalkBeginSegment(&walk, start, to);
            length = std::hypot(to[0] - start[0], to[1] - start[1]);
            dir[0] = (to[0] - start[0]) / length;
            dir[1] = (to[1] - start[1]) / length;
        }
        std::vector<Cell> visited;
        if (began) {
            do {
                visited.push_back({walk.m_cell[0], walk.m_cell[1]});
                // The entry point lies on the line, within the cell.
                float rect[4];
                GridLineWalkGetCellBounds(&walk, rect);
                ASSERT_GE(walk.m_point[0], rect[0] - 0.05f);
                ASSERT_LE(walk.m_point[0], rect[2] + 0.05f);
                ASSERT_GE(walk.m_point[1], rect[1] - 0.05f);
                ASSERT_LE(walk.m_point[1], rect[3] + 0.05f);
            } while (GridLineWalkStep(&walk));
        }
        for (size_t i = 1; i < visited.size(); ++i) {
            int dc = (int)visited[i].first - (int)visited[i - 1].first;
            int dr = (int)visited[i].second - (int)visited[i - 1].second;
            ASSERT_EQ(std::abs(dc) + std::abs(dr), 1) << round;
        }

        // The cells the samples land in, up to the first one outside the clip rectangle's cells.
        u32 clipCells[4] = {0, 0, dims[0], dims[1]};
        if (ray) {
            clipCells[0] = (u32)std::max(0.0, std::floor((double)(clip[0] - bounds[0]) / w));
            clipCells[1] = (u32)std::max(0.0, std::floor((double)(bounds[3] - clip[3]) / h));
            clipCells[2] = (u32)std::clamp(std::ceil((double)(clip[2] - bounds[0]) / w), 0.0, (double)dims[0]);
            clipCells[3] = (u32)std::clamp(std::ceil((double)(bounds[3] - clip[1]) / h), 0.0, (double)dims[1]);
        }
        size_t at = 0;
        bool entered = false;
        const int samples = 10000;
        for (int s = 0; s <= samples; ++s) {
            double t = (double)length * s / samples;
            Cell cell;
            if (!cellOf(start[0] + t * dir[0], start[1] + t * dir[1], &cell)) {
                if (entered && ray) {
                    // Left the grid: a ray does not come back.
                    double fx = (start[0] + t * dir[0] - bounds[0]) / w;
                    double fy = (bounds[3] - start[1] - t * dir[1]) / h;
                    if (fx < -0.01 || fy < -0.01 || fx > dims[0] + 0.01 || fy > dims[1] + 0.01)
                        break;
                }
                continue;
            }
            if (cell.first < clipCells[0] || cell.first >= clipCells[2] || cell.second < clipCells[1] ||
                cell.second >= clipCells[3])
                break;
            entered = true;
            while (at < visited.size() && visited[at] != cell)
                ++at;
            ASSERT_LT(at, visited.size()) << "round " << round << " sample " << s << " cell "
                                          << cell.first << "," << cell.second;
        }
    }
}

TEST(PointInPolygon, WindingAndOrientation) {
    const TArray<PolygonPoint> ccw = Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    const TArray<PolygonPoint> cw = Polygon({{0, 0}, {0, 10}, {10, 10}, {10, 0}});
    // A figure eight whose second loop runs over the first: the overlap is wound twice, and a
    // ring that loops around itself still contains its hole when wound the same way.
    const TArray<PolygonPoint> twice =
        Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {20, 0}, {20, 20}, {0, 20}});
    // A pentagram: the centre is wound twice (inside by winding, outside by parity).
    const TArray<PolygonPoint> star =
        Polygon({{0, 10}, {6, -8}, {-9.5f, 3}, {9.5f, 3}, {-6, -8}});
    const TArray<PolygonPoint> empty;
    // Coordinates of a few million: products far beyond any integer type's range.
    const float m = 4e6f;
    const TArray<PolygonPoint> huge = Polygon({{-m, -m}, {m, -m}, {m, m}, {-m, m}});
    struct Case {
        const TArray<PolygonPoint> *polygon;
        float point[2];
        BOOL inside;
    };
    const Case cases[] = {
        {&ccw, {5, 5}, TRUE},     {&ccw, {15, 5}, FALSE},   {&ccw, {5, -1}, FALSE},
        {&cw, {5, 5}, TRUE},      {&cw, {-5, 5}, FALSE},    {&twice, {5, 5}, TRUE},
        {&twice, {15, 15}, TRUE}, {&twice, {25, 5}, FALSE}, {&star, {0, 0}, TRUE},
        {&star, {0, 8}, TRUE},    {&star, {9, -7}, FALSE},  {&empty, {0, 0}, FALSE},
        {&huge, {0, 0}, TRUE},    {&huge, {3.9e6f, -3.9e6f}, TRUE},
        {&huge, {4.1e6f, 0}, FALSE}, {&huge, {0, -4.5e6f}, FALSE},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PointInPolygon(c.point, c.polygon), c.inside) << c.point[0] << "," << c.point[1];
}

TEST(PointsMeanSpread, MeanAndLargestSquaredDistance) {
    const TArray<PolygonPoint> square = Polygon({{0, 0}, {2, 0}, {0, 2}, {2, 2}});
    float mean[2], spread = -1;
    PointsMeanSpread(&square, mean, &spread);
    EXPECT_EQ(mean[0], 1.0f);
    EXPECT_EQ(mean[1], 1.0f);
    EXPECT_EQ(spread, 2.0f);

    const TArray<PolygonPoint> one = Polygon({{5, -3}});
    PointsMeanSpread(&one, mean, &spread);
    EXPECT_EQ(mean[0], 5.0f);
    EXPECT_EQ(spread, 0.0f);
}
