// The committed card-frame model against every count, range and known row its description gives.
#include <gtest/gtest.h>

#include <math.h>

#include <algorithm>

#include "Client/Ui/UiCardFrameData.h"

namespace ui_card_frame_data_test {

// Scans a static vertex table and its index list and holds them to fixed figures. One pass counts
// vertices by group and gathers extremes, a second ties the signs of x and y to the group, and the
// other test compares sample rows and bounds the indices. Rounding to four decimals lets the finer
// table values meet ranges given to four places.
float Round4(float v) {
    return roundf(v * 10000) / 10000;
}

TEST(UiCardFrameData, GroupsCountsAndRanges) {
    unsigned counts[UI_CARD_FRAME_GROUPS] = {};
    float x0 = 1, x1 = -1, y0 = 1, y1 = -1, z0 = 1, z1 = -1, uv0 = 1, uv1 = 0;
    for (const UiCardFrameVertex &v : g_uiCardFrameVertices) {
        // Stops before the increment, as a group past the end would write outside counts.
        ASSERT_LT(v.group, UI_CARD_FRAME_GROUPS);
        ++counts[v.group];
        // x and y are measured on group 0 alone, while z and the texture coordinates are taken
        // over the whole table.
        if (v.group == 0) {
            x0 = std::min(x0, v.x), x1 = std::max(x1, v.x);
            y0 = std::min(y0, v.y), y1 = std::max(y1, v.y);
        }
        z0 = std::min(z0, v.z), z1 = std::max(z1, v.z);
        uv0 = std::min({uv0, v.u, v.v}), uv1 = std::max({uv1, v.u, v.v});
    }
    EXPECT_EQ(counts[0], 49u);
    EXPECT_EQ(counts[1], 49u);
    EXPECT_EQ(counts[2], 43u);
    EXPECT_EQ(counts[3], 43u);
    EXPECT_FLOAT_EQ(Round4(x0), -0.1946f);
    EXPECT_FLOAT_EQ(Round4(x1), -0.0913f);
    EXPECT_FLOAT_EQ(Round4(y0), 0.0912f);
    EXPECT_FLOAT_EQ(Round4(y1), 0.1942f);
    EXPECT_FLOAT_EQ(Round4(z0), -0.0191f);
    EXPECT_FLOAT_EQ(Round4(z1), 0.0160f);
    EXPECT_FLOAT_EQ(Round4(uv0), 0.0005f);
    EXPECT_FLOAT_EQ(Round4(uv1), 0.9995f);
    // The pieces keep to their corners.
    for (const UiCardFrameVertex &v : g_uiCardFrameVertices) {
        // Group 0 is left and up, 1 right and up, 2 left and down, 3 right and down; a zero would
        // count as left or down.
        EXPECT_EQ(v.x > 0, v.group == 1 || v.group == 3) << v.x << " " << v.group;
        EXPECT_EQ(v.y > 0, v.group == 0 || v.group == 1) << v.y << " " << v.group;
    }
}

TEST(UiCardFrameData, KnownRowsAndFirstTriangles) {
    struct Row {
        unsigned index;
        UiCardFrameVertex v;
    } const rows[] = {
        {0, {0.09122f, -0.19328f, -0.00021f, 3, 0, 0.28629f, -0.95814f, 0.68758f, 0.10297f}},
        {1, {-0.09128f, -0.19328f, -0.00021f, 2, 0, 0.28629f, -0.95814f, 0.31226f, 0.10297f}},
        {183, {0.18690f, 0.19104f, 0.00094f, 1, 0.42781f, 0, 0.90387f, 0.86029f, 0.89017f}},
    };
    for (const Row &row : rows) {
        const UiCardFrameVertex &v = g_uiCardFrameVertices[row.index];
        SCOPED_TRACE(row.index);
        EXPECT_EQ(v.group, row.v.group);
        const float got[8] = {v.x, v.y, v.z, v.nx, v.ny, v.nz, v.u, v.v};
        const float want[8] = {row.v.x, row.v.y, row.v.z, row.v.nx, row.v.ny, row.v.nz, row.v.u, row.v.v};
        for (unsigned k = 0; k < 8; ++k)
            EXPECT_FLOAT_EQ(got[k], want[k]) << k;
    }
    const u16 first[9] = {8, 9, 1, 1, 0, 8, 1, 9, 20};
    for (unsigned k = 0; k < 9; ++k)
        EXPECT_EQ(g_uiCardFrameIndices[k], first[k]) << k;
    // 338 triangles of three indices make 1014.
    EXPECT_EQ(UI_CARD_FRAME_INDICES, 338u * 3);
    for (u16 index : g_uiCardFrameIndices)
        ASSERT_LT(index, UI_CARD_FRAME_VERTICES);
}

}  // namespace ui_card_frame_data_test
