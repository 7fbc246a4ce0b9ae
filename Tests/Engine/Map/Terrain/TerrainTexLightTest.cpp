// Light maps (tile shaders, shadow darkening, the DXT5 encoding), the shadow colour, and the
// texture manager's tiles and atlas.
#include <gtest/gtest.h>
#include <squish.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Base/File/File.h"
#include "Base/Os/ByteOrder.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TerrainRecord.h"
#include "Engine/Map/Terrain/TerrainTex.h"
#include "Tests/TestSupport.h"

namespace {

// The light of texel (x, y) of a t x t tile on the plane of its half (split from top-right to
// bottom-left), in floats.
double Plane(u32 t, double a, double b, double c, double d, u32 x, u32 y) {
    const double u = (double)x / t, v = (double)y / t;
    if (u + v <= 1.0)
        return a + u * (b - a) + v * (c - a);
    return d - (1 - u) * (d - c) - (1 - v) * (d - b);
}

TEST(TerrainTexLight, TileShadersFollowTheTilesTwoPlanes) {
    std::mt19937 rnd(79);
    for (int n = 0; n < 200; ++n) {
        const u32 a = rnd() & 255, b = rnd() & 255, c = rnd() & 255, d = rnd() & 255;
        for (u32 level = 0; level < 4; ++level) {
            const u32 t = 8 >> level;
            u8 out[8 * 8];
            TerrainTexShadeTile(level, a, b, c, d, out, 8);
            for (u32 y = 0; y < t; ++y)
                for (u32 x = 0; x < t; ++x) {
                    double want = Plane(t, a, b, c, d, x, y);
                    // Level 2 takes texel (1, 1) between the diagonal's ends.
                    if (level == 2 && x == 1 && y == 1)
                        want = (b + c) / 2.0;
                    EXPECT_NEAR(out[y * 8 + x], want, 1.0) << level << " " << x << " " << y;
                }
            EXPECT_EQ(out[0], a);
        }
    }
}

// One mask bit set at level-0 texel (12, 20) of the chunk: the 1-2-1 by 1-2-1 kernel around it.
TEST(TerrainTexLight, ShadowsDarkenByTheirCoverage) {
    u8 mask[TERRAIN_SHADOW_IMAGE_BYTES] = {};
    auto set = [&](int x, int y) { mask[(y + 8) * 34 + (x + 8) / 8] |= (u8)(0x80 >> ((x + 8) % 8)); };
    set(12, 20);
    // Tile (1, 2) holds texel (12, 20) at (4, 4).
    u8 light[8 * 8];
    memset(light, 160, sizeof(light));
    TerrainTexDarkenTile(0, mask, 1, 2, light, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const int dx = std::abs(x - 4), dy = std::abs(y - 4);
            const int k = dx > 1 || dy > 1 ? 0 : (dx ? 1 : 2) * (dy ? 1 : 2);
            EXPECT_EQ(light[y * 8 + x], (16 - k) * 160 / 16) << x << " " << y;
        }
    // Across a tile border: texel (15, 20) lies in tile (1, 2); tile (2, 2) sees it at (-1, 4).
    memset(mask, 0, sizeof(mask));
    set(15, 20);
    memset(light, 200, sizeof(light));
    TerrainTexDarkenTile(0, mask, 2, 2, light, 8);
    EXPECT_EQ(light[4 * 8 + 0], (16 - 2) * 200 / 16);
    EXPECT_EQ(light[3 * 8 + 0], (16 - 1) * 200 / 16);
    EXPECT_EQ(light[4 * 8 + 1], 200);
    // Level 3: half the tile's 64 bits halve its one texel; level 2: a full 4 x 4 cell is dark.
    memset(mask, 0, sizeof(mask));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 4; ++x)
            set(x, y);
    u8 one = 201;
    TerrainTexDarkenTile(3, mask, 0, 0, &one, 1);
    EXPECT_EQ(one, 100);
    u8 two[2 * 2];
    memset(two, 90, sizeof(two));
    TerrainTexDarkenTile(2, mask, 0, 0, two, 2);
    EXPECT_EQ(two[0], 0);
    EXPECT_EQ(two[1], 90);
    EXPECT_EQ(two[2], 0);
    EXPECT_EQ(two[3], 90);
    // Level 1: the texel's 2 x 2 cell (4 bits, weight 4) and its eight neighbours out of 64.
    memset(mask, 0, sizeof(mask));
    set(0, 0);
    set(1, 1);
    u8 four[4 * 4];
    memset(four, 128, sizeof(four));
    TerrainTexDarkenTile(1, mask, 0, 0, four, 4);
    EXPECT_EQ(four[0], (64 - 2 * 4) * 128 / 64);
    EXPECT_EQ(four[1], (64 - 2 * 2) * 128 / 64);
    EXPECT_EQ(four[5], (64 - 2 * 1) * 128 / 64);
    EXPECT_EQ(four[2], 128);
}

std::array<u8, 64> DecodeDxt5(const u8 *block) {
    std::array<u8, 64> px;
    squish::Decompress(px.data(), block, squish::kDxt5);
    return px;
}

TEST(TerrainTexLight, LightMapsCarryTheDarknessAsAlphaInTheShadowColour) {
    for (u32 level = 0; level < 4; ++level) {
        SCOPED_TRACE(level);
        const u32 side = 256 >> level;
        // Fully shadowed: alpha 255 at every texel of every level.
        std::vector<u8> light(65536, 0);
        void *map = TerrainTexEncodeLightMap(light.data(), level, 0x20002000u);
        const Coord2u dims = {side, side};
        const u32 levels = GrImageCalcLevelCount(&dims);
        for (u32 k = 0; k < levels; ++k) {
            const u32 blocks = (side >> k) >= 4 ? (side >> k) / 4 : 1;
            for (u32 i = 0; i < blocks * blocks; ++i) {
                const u8 *block = (const u8 *)((void **)map)[k] + 16 * i;
                EXPECT_EQ(LoadU16Le(block + 8), 0x2000);
                EXPECT_EQ(LoadU16Le(block + 10), 0x2000);
                std::array<u8, 64> px = DecodeDxt5(block);
                for (u32 p = 0; p < 16; ++p)
                    EXPECT_EQ(px[4 * p + 3], 255);
            }
        }
        GrImageFree(map);
        // A ramp: alpha 255 - light within the block's step; the next level averages.
        for (u32 y = 0; y < side; ++y)
            for (u32 x = 0; x < side; ++x)
                light[y * side + x] = (u8)((x * 7 + y * 3) & 255);
        std::vector<u8> copy = light;
        map = TerrainTexEncodeLightMap(light.data(), level, 0);
        for (u32 by = 0; by < side / 4; by += 5)
            for (u32 bx = 0; bx < side / 4; bx += 3) {
                std::array<u8, 64> px = DecodeDxt5((const u8 *)((void **)map)[0] + 16 * (by * (side / 4) + bx));
                u8 lo = 255, hi = 0;
                for (u32 p = 0; p < 16; ++p) {
                    const u8 v = copy[(4 * by + p / 4) * side + 4 * bx + p % 4];
                    lo = v < lo ? v : lo;
                    hi = v > hi ? v : hi;
                }
                for (u32 p = 0; p < 16; ++p) {
                    const u8 v = copy[(4 * by + p / 4) * side + 4 * bx + p % 4];
                    EXPECT_NEAR(px[4 * p + 3], 255 - v, (hi - lo) / 14.0 + 1);
                }
            }
        GrImageFree(map);
    }
}

TEST(TerrainTexLight, ShadowColoursAreDimmedAndPacked) {
    const Rect2f rect = {0, -3072, 3072, 0};
    ClientTerrain *t = TerrainCreate(&rect, 0);
    struct Case {
        u8 rgb[3];
        u16 packed;
    } cases[] = {
        {{255, 0, 0}, 5 << 11},            // brightest channel 38
        {{10, 20, 30}, 1 << 11 | 5 << 5 | 4},  // dark enough: unchanged
        {{0, 255, 255}, 0 << 11 | 9 << 5 | 5},
    };
    for (const Case &c : cases) {
        TerrainSetShadowColor(t, c.rgb);
        EXPECT_EQ(t->texMgr.m_shadowColor, (u32)c.packed | (u32)c.packed << 16) << c.packed;
    }
    TerrainSetShadowColorPacked(t, 0x1234);
    EXPECT_EQ(t->texMgr.m_shadowColor, 0x12341234u);
    // No chunk there: no texture, level 0.
    const Coord2u sample = {20, 10};
    unsigned level = 7;
    EXPECT_EQ(TerrainGetLightTexture(t, &sample, &level), nullptr);
    EXPECT_EQ(level, 0u);
    TerrainDestroy(t);
}

TEST(TerrainTexManager, TilesAndTheirAtlas) {
    const Rect2f rect = {0, -3072, 3072, 0};
    ClientTerrain *t = TerrainCreate(&rect, 0);
    TerrainTexMgr *tex = &t->texMgr;
    // The creation's tile list: one solid white tile.
    ASSERT_EQ(tex->m_tileList.Count(), 1u);
    EXPECT_EQ(tex->m_tileList[0]->m_name, u"SolidWhite");
    int count = 0;
    const u16 *colours = TerrainGetTextureData(t, &count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(colours[0], 0xFFFF);
    ASSERT_NE(tex->m_atlasTexture, nullptr);
    EXPECT_EQ(tex->m_atlas.m_tileDims.x, 2u);
    EXPECT_EQ(tex->m_atlas.m_tileDims.y, 1u);
    // Cell 0 is clear, the white tile in cell 1 opaque.
    const float clear[2] = {0.25f, 0.5f}, white[2] = {0.75f, 0.5f};
    EXPECT_EQ(GrTextureSampleAlpha(tex->m_atlasTexture, clear, 0), 0.0f);
    EXPECT_EQ(GrTextureSampleAlpha(tex->m_atlasTexture, white, 0), 255.0f);

    // Seven files: a 4 x 2 atlas. A converted disk file, a raw one, a missing one; a name twice
    // in one list is two records; a later load reuses records by name, ignoring case.
    CTestDir dir;
    TArray<u8> converted;
    const std::string raw = TestReadFile(TestDataPath("TerrainTexture/solid.mttx"));
    ASSERT_TRUE(TerrainTextureBloat((u32)raw.size(), raw.data(), &converted));
    TestWriteFile(dir.File("red.tex"), std::string((const char *)converted.Ptr(), converted.Count()));
    TestWriteFile(dir.File("raw.tex"), raw);
    const std::u16string red = TestU16(dir.File("red.tex")), rawName = TestU16(dir.File("raw.tex"));
    const std::u16string missing = TestU16(dir.File("missing.tex"));
    const char16_t *names[7] = {red.c_str(), rawName.c_str(), missing.c_str(), red.c_str(),
                                u"SOLIDWHITE", missing.c_str(), red.c_str()};
    {
        CTestLog log;
        TerrainTexLoadTiles(tex, 7, names);
        unsigned failed = 0;
        for (const std::string &line : log.Take())
            failed += line.find("failed to load.Solid texture substituted.") != std::string::npos;
        EXPECT_EQ(failed, 2u);  // the missing name, twice
    }
    EXPECT_EQ(tex->m_atlas.m_tileDims.x, 4u);
    EXPECT_EQ(tex->m_atlas.m_tileDims.y, 2u);
    colours = TerrainGetTextureData(t, &count);
    ASSERT_EQ(count, 7);
    const u16 want[7] = {0xF800, 0xF800, 0xFFFF, 0xF800, 0xFFFF, 0xFFFF, 0xF800};
    for (u32 k = 0; k < 7; ++k)
        EXPECT_EQ(colours[k], want[k]) << k;
    EXPECT_NE(tex->m_tileList[0], tex->m_tileList[3]);
    // The creation's white tile, found under another case.
    EXPECT_EQ(tex->m_tileList[4]->m_name, u"SolidWhite");
    // A disk file a map names is never written.
    EXPECT_EQ(TestReadFile(dir.File("raw.tex")), raw);
    // Tile k sits in cell k + 1, row by row.
    EXPECT_EQ(tex->m_tileList[2]->m_u, 0.75f);
    EXPECT_EQ(tex->m_tileList[2]->m_v, 0.0f);
    EXPECT_EQ(tex->m_tileList[3]->m_u, 0.0f);
    EXPECT_EQ(tex->m_tileList[3]->m_v, 0.5f);
    const float red0[2] = {0.25f + 0.125f, 0.25f};
    EXPECT_EQ(GrTextureSampleAlpha(tex->m_atlasTexture, red0, 0), 255.0f);
    const std::vector<TerrainTileTex *> before(tex->m_tileList.begin(), tex->m_tileList.end());
    const char16_t *again[2] = {u"SolidWhite", red.c_str()};
    TerrainTexLoadTiles(tex, 2, again);
    EXPECT_EQ(tex->m_tileList[0], before[4]);
    EXPECT_EQ(tex->m_tileList[1], before[0]);
    EXPECT_EQ(tex->m_atlas.m_tileDims.x, 2u);
    EXPECT_EQ(tex->m_atlas.m_tileDims.y, 2u);
    TerrainDestroy(t);
}

// Outside the interactive context (a map being bloated for a download) a terrain has no textures:
// no tile files are opened, no atlas is made, and its tasks build no light maps.
TEST(TerrainTexManager, ATerrainOutsideTheInteractiveContextHasNoTextures) {
    PropContext *context = PropContextCreate(PROP_CONTEXT_NO_CREATE);
    PropContextSet(context);
    CTestLog log;
    const Rect2f rect = {0, -3072, 3072, 0};
    ClientTerrain *t = TerrainCreate(&rect, 0);
    const char16_t *names[2] = {u"/nowhere/a.tex", u"/nowhere/b.tex"};
    TerrainTexLoadTiles(&t->texMgr, 2, names);
    EXPECT_FALSE(t->texMgr.m_textured);
    EXPECT_EQ(t->texMgr.m_atlasTexture, nullptr);
    EXPECT_EQ(t->texMgr.m_blackTexture, nullptr);
    EXPECT_EQ(t->texMgr.m_tileList.Count(), 0u);
    int count = 0;
    const u16 *colours = TerrainGetTextureData(t, &count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(colours[1], 0xFFFF);
    for (const std::string &line : log.Take())
        EXPECT_EQ(line.find("Terrain texture"), std::string::npos) << line;
    TerrainDestroy(t);
    PropContextSet(nullptr);
    PropContextDestroy(context);
}

// A tile file of the archive is converted in place the first time a terrain loads it.
TEST(TerrainTexManager, ArchiveTilesAreConvertedInPlaceOnce) {
    CTestDir dir;
    const std::u16string archivePath = TestU16(dir.File("local.dat"));
    HArchive archive = FileOpenArchive(archivePath.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
    ASSERT_NE(archive, nullptr);
    FileSetDefaultArchive(archive);
    const u32 fileId = 1234;
    const std::string raw = TestReadFile(TestDataPath("TerrainTexture/noise.mttx"));
    HFile f = FileOpenArchiveStream(nullptr, fileId, 0, FILE_OPEN_WRITE, nullptr);
    ASSERT_NE(f, nullptr);
    FileWrite(f, raw.data(), (unsigned)raw.size());
    HandleClose(f);
    char16_t name[3];
    FileMakeArchivePath(fileId, name);
    const char16_t *names[1] = {name};
    const Rect2f rect = {0, -3072, 3072, 0};
    for (int pass = 0; pass < 2; ++pass) {
        CTestLog log;
        ClientTerrain *t = TerrainCreate(&rect, 0);
        TerrainTexLoadTiles(&t->texMgr, 1, names);
        bool bloated = false, failed = false;
        for (const std::string &line : log.Take()) {
            bloated |= line == "Bloating terrain texture: '0x0004d2'";
            failed |= line.find("failed to load") != std::string::npos;
        }
        EXPECT_EQ(bloated, pass == 0) << pass;
        EXPECT_FALSE(failed);
        EXPECT_NE(t->texMgr.m_tileColors[0], 0xFFFF);
        TerrainDestroy(t);
        f = FileOpenArchiveStream(nullptr, fileId, 0, FILE_OPEN_READ, nullptr);
        ASSERT_NE(f, nullptr);
        unsigned bytes = 0;
        const void *data = FileRead(f, &bytes);
        EXPECT_TRUE(TerrainTextureIsConverted(bytes, data));
        EXPECT_EQ(std::string((const char *)data, raw.size()).substr(0, 4), "MTTX");
        FileReleaseData(f, data);
        HandleClose(f);
    }
    HandleClose(archive);
    ExeFileWaitClosedForTest(archivePath.c_str());
}

}  // namespace
