#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TerrainGeo.h"
#include "Engine/Map/Terrain/TerrainRecord.h"
#include "Engine/Map/Terrain/TerrainTex.h"
#include "Tests/TestSupport.h"

namespace {

std::vector<std::u16string> g_logged;
void Collect(unsigned, const char16_t *text) { g_logged.push_back(text); }

struct TerrainPtr {
    // A 2 x 2-chunk terrain whose tile k has precedence bytes[k].
    explicit TerrainPtr(std::initializer_list<u8> bytes) {
        const Rect2f rect = {0, -6144, 6144, 0};
        t = TerrainCreate(&rect, 0);
        t->mapMgr.m_tileBytes.SetCount(0);
        t->mapMgr.m_tileTypes.SetCount(0);
        for (u8 b : bytes) {
            t->mapMgr.m_tileBytes.Add(b);
            t->mapMgr.m_tileTypes.Add(0);
        }
        TerrainTexSetTiles(&t->texMgr, (u32)bytes.size());
    }
    ~TerrainPtr() { TerrainDestroy(t); }
    ClientTerrain *operator->() const { return t; }
    void SetTile(u32 x, u32 y, u8 id) { *(u8 *)BlockGridCell(&t->mapMgr.m_tileIds, x, y) = id; }
    ClientTerrain *t;
};

TEST(TerrainTex, TileCodesOrderTheCornersByPrecedence) {
    struct Case {
        u32 p[4];
        u8 code;
    } cases[] = {{{0, 0, 0, 0}, 0xE4}, {{0, 1, 1, 0}, 0x6C}, {{0, 0, 1, 1}, 0xE4}, {{3, 2, 1, 0}, 0x1B}};
    for (const Case &c : cases)
        EXPECT_EQ(TerrainTexTileCode(c.p), c.code) << c.p[0] << c.p[1] << c.p[2] << c.p[3];
    // Every precedence pattern: the code lists each corner once, precedences never falling.
    for (u32 n = 0; n < 256; ++n) {
        const u32 p[4] = {n & 3, (n >> 2) & 3, (n >> 4) & 3, n >> 6};
        const u8 code = TerrainTexTileCode(p);
        u32 seen = 0;
        for (u32 i = 0; i < 4; ++i) {
            const u32 c = (code >> (2 * i)) & 3;
            seen |= 1u << c;
            if (i) {
                EXPECT_LE(p[(code >> (2 * i - 2)) & 3], p[c]) << n;
            }
        }
        EXPECT_EQ(seen, 15u) << n;
    }
}

// The six comparison steps written out again in Python: the order of equal precedences (not a
// stable sort) must be the same for all 256 patterns.
TEST(TerrainTex, TileCodesMatchAnIndependentTranscription) {
    const std::string out = TestPythonOutput(R"(
import sys
def code(t):
    lo, hi = (t[0], 0), (t[1], 1)
    if t[1] < t[0]:
        lo, hi = hi, lo
    m, x = lo, (t[2], 2)
    if t[2] < m[0]:
        x, m = m, (t[2], 2)
    if t[3] < m[0]:
        y, m = m, (t[3], 3)
    else:
        y = (t[3], 3)
    if x[0] < hi[0]:
        x, hi = hi, x
    if y[0] < hi[0]:
        s, g = y, hi
    else:
        s, g = hi, y
    order = (m, s, g, x) if g[0] < x[0] else (m, s, x, g)
    return order[0][1] | order[1][1] << 2 | order[2][1] << 4 | order[3][1] << 6
open(sys.argv[1], 'w').write(' '.join('%02x' % code((n & 3, (n >> 2) & 3, (n >> 4) & 3, n >> 6)) for n in range(256)))
)");
    std::string mine;
    for (u32 n = 0; n < 256; ++n) {
        const u32 p[4] = {n & 3, (n >> 2) & 3, (n >> 4) & 3, n >> 6};
        char hex[4];
        snprintf(hex, sizeof(hex), "%02x", TerrainTexTileCode(p));
        mine += (n ? " " : "") + std::string(hex);
    }
    EXPECT_EQ(out, mine);
    const u32 p[4] = {0, 1, 1, 0};
    EXPECT_EQ(TerrainTexTileCode(p), 0x6C);  // corners 0, 3, 2, 1
}

TEST(TerrainTex, LayersOnePerPrecedenceGroupAtMostThree) {
    TerrainPtr t({0, 1, 2, 3});
    TerrainTexMgr *tex = &t->texMgr;
    struct Case {
        u32 ids[4];
        u32 selector;
        u32 layers[3];
    } cases[] = {
        // Four precedences would need four layers: the last is dropped.
        {{3, 2, 1, 0}, 1, {0 | 1 << 16, 1 | 1 << 16 | 0x80000000u, 2 | 1 << 16}},
        // One precedence: the base alone, in the selector's quadrant.
        {{2, 2, 2, 2}, 3, {2 | 3 << 16, TERRAIN_TEX_NO_LAYER, TERRAIN_TEX_NO_LAYER}},
        // Top row low: the bottom pair (mask 12) in quadrant 0, unrotated.
        {{0, 0, 1, 1}, 1, {0 | 1 << 16, 1, TERRAIN_TEX_NO_LAYER}},
        // Top-right and bottom-left over the others (mask 6): a rotated and a plain pattern.
        {{0, 1, 1, 0}, 2, {0 | 2 << 16, 1 | 1 << 16 | 0x80000000u, 1 | 1 << 16}},
        // Three precedences: top-left (mask 1, q3 rotated), then the bottom-right group (mask 8).
        {{1, 0, 0, 2}, 1, {0 | 1 << 16, 1 | 3 << 16 | 0x80000000u, 2 | 3 << 16}},
        // The four precedences again: still dropped, but said only the first time.
        {{3, 2, 1, 0}, 1, {0 | 1 << 16, 1 | 1 << 16 | 0x80000000u, 2 | 1 << 16}},
    };
    g_logged.clear();
    LogAddHandler(Collect);
    for (const Case &c : cases) {
        u32 p[4];
        for (u32 k = 0; k < 4; ++k)
            p[k] = t->mapMgr.m_tileBytes[c.ids[k]];
        u32 layers[3];
        TerrainTexSelectLayers(tex, t.t, c.ids, TerrainTexTileCode(p), c.selector, TRUE, layers);
        for (u32 k = 0; k < 3; ++k)
            EXPECT_EQ(layers[k], c.layers[k]) << c.ids[0] << c.ids[1] << c.ids[2] << c.ids[3] << " " << k;
    }
    LogRemoveHandler(Collect);
    EXPECT_EQ(std::count_if(g_logged.begin(), g_logged.end(),
                            [](const std::u16string &m) { return m.find(u"texture layers") != m.npos; }),
              1);
}

TEST(TerrainTex, EveryTileDrawsOneNumberWhateverItsSelector) {
    TerrainPtr t({0});
    const u32 ids[4] = {0, 0, 0, 0};
    u32 a[3], b[3];
    const Coord2u chunk = {1, 1};
    TerrainTexSeedChunk(&t->texMgr, &chunk);
    TerrainTexSelectLayers(&t->texMgr, t.t, ids, 0xE4, 2, TRUE, a);
    TerrainTexSelectLayers(&t->texMgr, t.t, ids, 0xE4, 0, TRUE, a);
    TerrainTexSeedChunk(&t->texMgr, &chunk);
    TerrainTexSelectLayers(&t->texMgr, t.t, ids, 0xE4, 0, FALSE, b);
    TerrainTexSelectLayers(&t->texMgr, t.t, ids, 0xE4, 0, TRUE, b);
    EXPECT_EQ(a[0], b[0]);
    // Low resolution takes the cell of the same quadrant.
    const u32 cells[4] = {12, 2, 5, 8};
    TerrainTexSelectLayers(&t->texMgr, t.t, ids, 0xE4, 3, FALSE, b);
    EXPECT_EQ(b[0] >> 16, cells[3]);
}

TEST(TerrainTex, AtlasCellsAndTheirCoordinates) {
    struct Case {
        u32 tiles, cols, rows;
    } cases[] = {{0, 1, 1}, {1, 2, 1}, {7, 4, 2}, {8, 4, 4}, {63, 8, 8}};
    for (const Case &c : cases) {
        TerrainTexAtlas atlas;
        TerrainTexAtlasCreate(&atlas, c.tiles);
        for (u32 k = 0; k < c.tiles; ++k)
            TerrainTexAtlasAddTile(&atlas);
        EXPECT_EQ(atlas.m_tileDims.x, c.cols) << c.tiles;
        EXPECT_EQ(atlas.m_tileDims.y, c.rows) << c.tiles;
        for (u32 k = 0; k < c.tiles; ++k) {
            EXPECT_EQ(atlas.m_tileOrigin[k].x, (float)((k + 1) % c.cols) / (float)c.cols) << k;
            EXPECT_EQ(atlas.m_tileOrigin[k].y, (float)((k + 1) / c.cols) / (float)c.rows) << k;
        }
    }
    // 7 tiles: 1,024 x 512 texels, quadrants 111 texels inset by 8.5.
    TerrainTexAtlas atlas;
    TerrainTexAtlasCreate(&atlas, 7);
    EXPECT_FLOAT_EQ(atlas.m_extent[0], 111.0f / 1024);
    EXPECT_FLOAT_EQ(atlas.m_extent[1], 111.0f / 512);
    EXPECT_FLOAT_EQ(atlas.m_quadOrigin[3][0], 136.5f / 1024);
    EXPECT_FLOAT_EQ(atlas.m_quadOrigin[3][1], 136.5f / 512);
}

TEST(TerrainTex, HighDetailVerticesCarryTheirTilesLayers) {
    TerrainPtr t({0, 1});
    // Tile id 1 on the samples x >= 40 of chunk (1, 0): tiles with tx 7 of that chunk have the
    // left corners on tile 0 and the right corners on tile 1.
    for (u32 y = 0; y <= 64; ++y)
        for (u32 x = 40; x <= 64; ++x)
            t.SetTile(x, y, 1);
    const Coord2u chunk = {1, 0};
    TerrainGeoFillHigh(t.t, &chunk);
    const TerrainHighVertex *v = (const TerrainHighVertex *)t->update.m_hiVertices.Ptr();
    const TerrainTexAtlas &atlas = t->texMgr.m_atlas;  // 2 x 2 cells
    auto inCell = [&](float u, float w, u32 cell) {
        return u >= atlas.m_tileOrigin[cell].x && u <= atlas.m_tileOrigin[cell].x + 0.5f &&
               w >= atlas.m_tileOrigin[cell].y && w <= atlas.m_tileOrigin[cell].y + 0.5f;
    };
    for (u32 tile = 0; tile < 1024; ++tile) {
        const u32 tx = tile % 32;
        const TerrainHighVertex *quad = v + 4 * tile;
        for (u32 c = 0; c < 4; ++c) {
            EXPECT_EQ(quad[c].nx, 0.0f);
            const u32 base = tx < 8 ? 0 : 1;
            ASSERT_TRUE(inCell(quad[c].tex[0][0], quad[c].tex[0][1], base)) << tile;
            if (tx == 7) {
                // The right pair (mask 10) over the base: quadrant 2, rotated.
                ASSERT_TRUE(inCell(quad[c].tex[1][0], quad[c].tex[1][1], 1)) << tile;
            } else {
                EXPECT_EQ(quad[c].tex[1][0], atlas.m_centre[0] + (c & 1 ? atlas.m_texelStep[0] : 0));
                EXPECT_EQ(quad[c].tex[1][1], atlas.m_centre[1] + (c & 2 ? atlas.m_texelStep[1] : 0));
            }
        }
        if (tx == 7) {
            const float a = atlas.m_tileOrigin[1].x + atlas.m_quadOrigin[2][0];
            const float b = atlas.m_tileOrigin[1].y + atlas.m_quadOrigin[2][1];
            EXPECT_EQ(quad[0].tex[1][0], a + atlas.m_extent[0]);
            EXPECT_EQ(quad[0].tex[1][1], b + atlas.m_extent[1]);
            EXPECT_EQ(quad[3].tex[1][0], a);
            EXPECT_EQ(quad[3].tex[1][1], b);
        }
    }
    // The same chunk again makes the same choices.
    std::vector<u8> first(t->update.m_hiVertices.Ptr(),
                          t->update.m_hiVertices.Ptr() + t->update.m_hiVertices.Count());
    TerrainGeoFillHigh(t.t, &chunk);
    EXPECT_EQ(memcmp(first.data(), t->update.m_hiVertices.Ptr(), first.size()), 0);
}

// Cells of solid colour naming their cell and level (and red for tile 1, whose cells half cover).
struct FakeCells {
    u8 blocks[64][16];
    static const u8 *Get(void *context, u32 tileId, u32 cell, u32 level) {
        FakeCells *f = (FakeCells *)context;
        const u16 colour = (u16)((tileId ? 0xF800 : 0) | cell << 5 | level);
        for (auto &blk : f->blocks) {
            std::memset(blk, tileId == 1 ? 0x77 : 0xFF, 8);
            blk[8] = blk[10] = (u8)colour;
            blk[9] = blk[11] = (u8)(colour >> 8);
            std::memset(blk + 12, 0, 4);
        }
        return &f->blocks[0][0];
    }
};

TEST(TerrainTex, ColourImageLevelsMakeTheSameChoices) {
    TerrainPtr t({0, 5});
    // Sample (4, 4) of tile 1 and precedence 5: a layer over the four tiles around it.
    t.SetTile(4, 4, 1);
    TerrainBlendSet(&t->mapMgr.m_blend, 7, 0, 2);
    const Coord2u chunk = {0, 0};
    TerrainTexBuildTileCodes(&t->texMgr, t.t, &chunk);
    FakeCells cells;
    std::vector<u8> image[2];
    for (u32 b = 1; b <= 2; ++b) {
        std::vector<u8> &img = image[b - 1];
        const u32 side = 8 >> b;
        img.assign(32 * side * 32 * side * 8, 0xA5);
        TerrainTexSeedChunk(&t->texMgr, &chunk);
        for (u32 r = 0; r < 32; r += TerrainTexLoResRowsPerStep(b))
            TerrainTexLoResRows(&t->texMgr, t.t, &chunk, b, r, TerrainTexLoResRowsPerStep(b),
                                &FakeCells::Get, &cells, img.data());
        EXPECT_EQ(TerrainTexLoResCost(b), 1000u);
    }
    const u32 baseCells[4] = {12, 2, 5, 8};
    u32 seen = 0;
    for (u32 ty = 0; ty < 32; ++ty)
        for (u32 tx = 0; tx < 32; ++tx) {
            const u8 *at1 = &image[0][(ty * 4 * 128 + tx * 4) * 8];
            const u8 *at2 = &image[1][(ty * 2 * 64 + tx * 2) * 8];
            const u32 c1 = at1[0] | at1[1] << 8, c2 = at2[0] | at2[1] << 8;
            if ((tx == 3 || tx == 4) && (ty == 3 || ty == 4)) {
                // Tile 1's half-covering layer blended over the base at both levels.
                EXPECT_NE(c1 >> 11, 0u) << tx << "," << ty;
                EXPECT_NE(c2 >> 11, 0u) << tx << "," << ty;
                continue;
            }
            EXPECT_EQ(c1 >> 11, 0u) << tx << "," << ty;
            EXPECT_EQ(c1 & 31, 1u);
            EXPECT_EQ(c2 & 31, 2u);
            EXPECT_EQ(c1 >> 5 & 63, c2 >> 5 & 63) << tx << "," << ty;
            const u32 cell = c1 >> 5 & 63;
            const u32 *found = std::find(baseCells, baseCells + 4, cell);
            ASSERT_NE(found, baseCells + 4) << cell;
            seen |= 1u << (found - baseCells);
            if (tx == 7 && ty == 0) {
                EXPECT_EQ(cell, baseCells[2]);
            }
        }
    EXPECT_EQ(seen, 15u);  // every variant drawn somewhere
}

}  // namespace
