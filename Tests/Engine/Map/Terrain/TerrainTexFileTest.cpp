// The terrain texture file: conversion, the converted form read back (by us and by the Python
// reader with Pillow), refusals, loading in place, the low-resolution cells and the tile colour.
#include <gtest/gtest.h>
#include <squish.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "Base/File/File.h"
#include "Base/Os/ByteOrder.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TerrainTex.h"
#include "Tests/TestSupport.h"

namespace {

std::string Fixture(const char *name) {
    return TestReadFile(TestDataPath((std::string("TerrainTexture/") + name).c_str()));
}

struct Converted {
    void *lo = nullptr, *hi = nullptr;
    u16 colour = 0;
    ~Converted() {
        GrImageFree(lo);
        GrImageFree(hi);
    }
};

std::string Bloat(const std::string &raw, BOOL *ok) {
    TArray<u8> out;
    *ok = TerrainTextureBloat((u32)raw.size(), raw.data(), &out);
    return std::string((const char *)out.Ptr(), out.Count());
}

// RGBA texels of one 4 x 4 DXT3 block.
std::array<u8, 64> Decode(const u8 *block) {
    std::array<u8, 64> px;
    squish::Decompress(px.data(), block, squish::kDxt3);
    return px;
}

const u8 *Level(void *image, u32 k) {
    return (const u8 *)((void **)image)[k];
}

// Texel (x, y) of a DXT3 level rowBlocks blocks wide.
std::array<u8, 4> Texel(const u8 *level, u32 rowBlocks, u32 x, u32 y) {
    std::array<u8, 64> px = Decode(level + ((y / 4) * rowBlocks + x / 4) * 16);
    const u8 *p = &px[((y % 4) * 4 + x % 4) * 4];
    return {p[0], p[1], p[2], p[3]};
}

TEST(TerrainTextureFile, ConvertedFilesHoldTheTextureTheCellsAndTheColour) {
    for (const char *name : {"solid.mttx", "checker.mttx", "noise.mttx", "solid.dds"}) {
        SCOPED_TRACE(name);
        const std::string raw = Fixture(name);
        ASSERT_FALSE(raw.empty());
        EXPECT_FALSE(TerrainTextureIsConverted((u32)raw.size(), raw.data()));
        BOOL ok = FALSE;
        const std::string file = Bloat(raw, &ok);
        ASSERT_TRUE(ok);
        ASSERT_TRUE(TerrainTextureIsConverted((u32)file.size(), file.data()));
        // The trailer: R, 0, and the tag's bytes X, T, T, M.
        EXPECT_EQ(file.substr(file.size() - 4), "XTTM");
        const u32 r = LoadU32Le(file.data() + file.size() - 12);
        EXPECT_EQ(file.substr(0, 4), "MTTX");
        EXPECT_EQ(file.substr(r, 5), std::string("ffwm\x07", 5));
        Converted c;
        ASSERT_TRUE(TerrainTextureReadConverted((u32)file.size(), file.data(), &c.lo, &c.hi, &c.colour));
        // The texture part starts with the raw image's level 0 (decoded alike: a solid block may
        // be stored otherwise), but for the border blocks of the four quarters, which the texture
        // file rebuilds by mirroring.
        void *rawBits = nullptr;
        u32 format = 0, levels = 0;
        Coord2u dims = {};
        ASSERT_TRUE(GrImageLoadFromMemory((u32)raw.size(), raw.data(), &rawBits, nullptr, &format,
                                          &dims, &levels));
        auto border = [](u32 i) { return i % 32 < 2 || i % 32 >= 30; };
        for (u32 i = 0; i < 64 * 64; ++i)
            if (!border(i % 64) && !border(i / 64)) {
                EXPECT_EQ(Decode(Level(rawBits, 0) + 16 * i), Decode(Level(c.hi, 0) + 16 * i)) << i;
            }
        GrImageFree(rawBits);
        // Converted once: a second conversion of the raw bytes gives the same file.
        EXPECT_EQ(Bloat(raw, &ok), file);
    }
}

// A converted file written by the Python tool, not by us, reads back: the colour and every cell.
TEST(TerrainTextureFile, AConvertedFileFromElsewhereIsRead) {
    const std::string file = Fixture("green.converted");
    Converted c;
    ASSERT_TRUE(TerrainTextureReadConverted((u32)file.size(), file.data(), &c.lo, &c.hi, &c.colour));
    EXPECT_EQ(c.colour, 0x07E0);
    for (u32 k = 0; k < 4; ++k) {
        const std::array<u8, 64> px = Decode(Level(c.lo, k));
        EXPECT_EQ(px[0], 0);
        EXPECT_EQ(px[1], 255);
        EXPECT_EQ(px[3], 255);
    }
    // Loading it converts nothing.
    CTestDir dir;
    TestWriteFile(dir.File("green"), file);
    const std::u16string path = TestU16(dir.File("green"));
    HFile handle = FileOpen(path.c_str(), FILE_OPEN_READ, nullptr);
    ASSERT_NE(handle, nullptr);
    CTestLog log;
    TerrainTileTex tile;
    tile.m_name = path;
    EXPECT_TRUE(TerrainTextureLoad(&tile, handle, FALSE));
    HandleClose(handle);
    EXPECT_EQ(tile.m_color, 0x07E0);
    for (const std::string &line : log.Take())
        EXPECT_EQ(line.find("Bloating"), std::string::npos);
}

TEST(TerrainTextureFile, ThePythonReaderAndPillowAgree) {
    BOOL ok = FALSE;
    const std::string file = Bloat(Fixture("noise.mttx"), &ok);
    ASSERT_TRUE(ok);
    Converted c;
    ASSERT_TRUE(TerrainTextureReadConverted((u32)file.size(), file.data(), &c.lo, &c.hi, &c.colour));
    CTestDir dir;
    TestWriteFile(dir.File("noise.converted"), file);
    // The quadrant level (64 x 64) as a DDS of its own, for Pillow.
    TArray<u8> quads;
    const Coord2u d64 = {64, 64};
    void *level2 = GrImageAlloc(GR_FORMAT_DXT3, &d64, 1, nullptr);
    memcpy(((void **)level2)[0], Level(c.hi, 2), 16 * 16 * 16);
    ASSERT_TRUE(GrImageEncode(&quads, u"dds", level2, nullptr, GR_FORMAT_DXT3, &d64, 1));
    GrImageFree(level2);
    TestWriteFile(dir.File("quads.dds"), std::string((const char *)quads.Ptr(), quads.Count()));
    const std::string script = std::string(R"(
import io, struct, sys
sys.path.insert(0, ')") + VY_SOURCE_DIR + R"(/Tools/content')
import terrain_texture as t
from PIL import Image
folder = ')" + dir.Path() + R"('
data = open(folder + '/noise.converted', 'rb').read()
r, type_, chunks = t.read_converted(data)
cells = Image.open(io.BytesIO(chunks[1])).convert('RGBA')
quads = Image.open(folder + '/quads.dds').convert('RGBA')
# Level 0 of chunk 1 read as a raster: cell k is blocks 64k.. in rows of 8.
def cell(k):
    out = Image.new('RGBA', (32, 32))
    for j in range(8):
        for i in range(8):
            b = 64 * k + 8 * j + i
            out.paste(cells.crop(((b % 32) * 4, (b // 32) * 4, (b % 32) * 4 + 4, (b // 32) * 4 + 4)), (4 * i, 4 * j))
    return out
def quad(x, y, rotated):
    q = quads.crop((32 * x, 32 * y, 32 * x + 32, 32 * y + 32))
    return q.rotate(180) if rotated else q
# Cells holding one quadrant: (cell, x, y, rotated).
single = [(1, 1, 1, True), (2, 1, 0, False), (3, 0, 0, True), (4, 1, 0, True), (5, 0, 1, False),
          (8, 1, 1, False), (10, 0, 1, True), (12, 0, 0, False)]
same = all(list(cell(k).getdata()) == list(quad(x, y, rot).getdata()) for k, x, y, rot in single)
open(sys.argv[1], 'w').write('%d %d %d %d %s %s %d' % (r, type_, len(chunks[1]), len(chunks[2]),
                             cells.size, data[:4] == b'MTTX', same))
)";
    const std::string out = TestPythonOutput(script.c_str());
    const u32 r = LoadU32Le(file.data() + file.size() - 12);
    // Chunk 1: 128 x 128 DXT3 of 4 levels (16,384 + 4,096 + 1,024 + 256 bytes) behind its header.
    const u32 riffBytes = (u32)file.size() - 12 - r;
    const u32 chunk1 = riffBytes - 5 - 8 - 8 - 2;
    EXPECT_EQ(out, std::to_string(r) + " 7 " + std::to_string(chunk1) + " 2 (128, 128) True 1");
}

TEST(TerrainTextureFile, TheCellsTurnAndBlendTheQuadrantsAtEveryLevel) {
    BOOL ok = FALSE;
    const std::string file = Bloat(Fixture("noise.mttx"), &ok);
    ASSERT_TRUE(ok);
    Converted c;
    ASSERT_TRUE(TerrainTextureReadConverted((u32)file.size(), file.data(), &c.lo, &c.hi, &c.colour));
    // Cell (1, 0) is the turned bottom-right quadrant, cell (2, 0) the plain top-right one, and
    // cell (2, 3) the top-right over the top-left.
    for (u32 k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const u32 side = 32 >> k, cellBlocks = (side / 4) * (side / 4), row = 16 >> k;
        const u8 *hiLevel = Level(c.hi, 2 + k);
        const u8 *turned = Level(c.lo, k) + 1 * cellBlocks * 16;
        const u8 *plain = Level(c.lo, k) + 2 * cellBlocks * 16;
        for (u32 y = 0; y < side; ++y)
            for (u32 x = 0; x < side; ++x) {
                EXPECT_EQ(Texel(turned, side / 4, x, y),
                          Texel(hiLevel, row, side + side - 1 - x, side + side - 1 - y));
                EXPECT_EQ(Texel(plain, side / 4, x, y), Texel(hiLevel, row, side + x, y));
            }
    }
    // A blend of opaque quadrants is the upper one: cell (2, 3) shows the checker's top-right.
    const std::string checker = Bloat(Fixture("checker.mttx"), &ok);
    ASSERT_TRUE(ok);
    Converted d;
    ASSERT_TRUE(TerrainTextureReadConverted((u32)checker.size(), checker.data(), &d.lo, &d.hi, &d.colour));
    const u8 *blended = Level(d.lo, 0) + 14 * 64 * 16;
    for (u32 y = 0; y < 32; ++y)
        for (u32 x = 0; x < 32; ++x) {
            const std::array<u8, 4> got = Texel(blended, 8, x, y), want = Texel(Level(d.hi, 2), 16, 32 + x, y);
            for (u32 ch = 0; ch < 4; ++ch)
                EXPECT_NEAR(got[ch], want[ch], 8) << x << " " << y;
        }
}

TEST(TerrainTextureFile, TheTileColourIsTexelZeroOfTheSmallestLevel) {
    BOOL ok = FALSE;
    const std::string file = Bloat(Fixture("solid.mttx"), &ok);
    ASSERT_TRUE(ok);
    Converted c;
    ASSERT_TRUE(TerrainTextureReadConverted((u32)file.size(), file.data(), &c.lo, &c.hi, &c.colour));
    EXPECT_EQ(c.colour, 0xF800);
    // A one-colour block gives its colour back whatever its index.
    for (u16 colour : {0x0000, 0xFFFF, 0x07E0, 0x001F, 0x1234, 0x8410, 0xF81F}) {
        for (u8 index = 0; index < 4; ++index) {
            u8 block[8];
            StoreU16Le(block, colour);
            StoreU16Le(block + 2, colour);
            memset(block + 4, index * 0x55, 4);
            EXPECT_EQ(TerrainTileColor(block), colour) << colour << " " << (int)index;
        }
    }
    // The palette's thirds: red 31 and 0 give 21 and 10 (through 255, 170 and 85).
    u8 block[8] = {};
    StoreU16Le(block, 0xF800);
    block[4] = 2;
    EXPECT_EQ(TerrainTileColor(block), 21 << 11);
    block[4] = 3;
    EXPECT_EQ(TerrainTileColor(block), 10 << 11);
}

// A converted file that is not what the conversion writes is refused.
TEST(TerrainTextureFile, DamagedConvertedFilesAreRefused) {
    BOOL ok = FALSE;
    const std::string good = Bloat(Fixture("solid.mttx"), &ok);
    ASSERT_TRUE(ok);
    const u32 r = LoadU32Le(good.data() + good.size() - 12);
    auto withR = [&](u32 value) {
        std::string f = good;
        StoreU32Le(&f[f.size() - 12], value);
        return f;
    };
    std::string colour3 = good;  // chunk 2 claims 3 bytes: the chunk file is cut
    StoreU32Le(&colour3[colour3.size() - 12 - 2 - 4], 3);
    const std::string cases[] = {
        withR((u32)good.size()),      // R past the chunk file
        withR((u32)good.size() - 12), // no chunk file
        withR(r + 1),                 // the chunk file does not open
        withR(0),                     // the chunk file is not at R
        colour3,
        std::string(8, '\0') + good.substr(good.size() - 8),  // only the tag
    };
    for (const std::string &f : cases) {
        Converted c;
        EXPECT_FALSE(TerrainTextureReadConverted((u32)f.size(), f.data(), &c.lo, &c.hi, &c.colour));
        EXPECT_EQ(c.lo, nullptr);
        EXPECT_EQ(c.hi, nullptr);
    }
}

// Loading converts a raw file in place once; refused files keep their bytes.
TEST(TerrainTextureFile, LoadingConvertsInPlaceOnce) {
    CTestDir dir;
    struct Case {
        const char *name;
        bool good;
        BOOL writeBack;
    } cases[] = {{"noise.mttx", true, TRUE},
                 {"solid.dds", true, FALSE},
                 {"small.mttx", false, TRUE},
                 {"dxt1.dds", false, TRUE}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string raw = Fixture(c.name);
        const std::string path = dir.File(c.name);
        TestWriteFile(path, raw);
        const std::u16string path16 = TestU16(path);
        for (int pass = 0; pass < 2; ++pass) {
            CTestLog log;
            HFile file = FileOpen(path16.c_str(), (unsigned)FILE_OPEN_READ | (c.writeBack ? (unsigned)FILE_OPEN_WRITE : 0u), nullptr);
            ASSERT_NE(file, nullptr);
            TerrainTileTex tile;
            tile.m_name = path16;
            EXPECT_EQ(TerrainTextureLoad(&tile, file, c.writeBack), c.good ? TRUE : FALSE);
            if (c.writeBack) {
                EXPECT_TRUE(FileFlush(file));
            }
            HandleClose(file);
            ASSERT_NE(tile.m_loRes, nullptr);
            ASSERT_NE(tile.m_hiRes, nullptr);
            const std::vector<std::string> lines = log.Take();
            bool bloated = false;
            for (const std::string &line : lines)
                bloated |= line.find("Bloating terrain texture: '" + path + "'") != std::string::npos;
            // The second load of a file written back finds the trailer.
            EXPECT_EQ(bloated, !(pass == 1 && c.good && c.writeBack));
            const std::string now = TestReadFile(path);
            if (c.good && c.writeBack) {
                EXPECT_TRUE(TerrainTextureIsConverted((u32)now.size(), now.data()));
            } else {
                EXPECT_EQ(now, raw);
            }
            if (!c.good) {
                EXPECT_EQ(tile.m_color, 0xFFFF);
            }
        }
    }
    // No file: the substitute.
    TerrainTileTex tile;
    EXPECT_FALSE(TerrainTextureLoad(&tile, nullptr, FALSE));
    EXPECT_EQ(tile.m_color, 0xFFFF);
    for (u32 k = 0; k < TERRAIN_HTILE_LEVELS; ++k) {
        std::array<u8, 64> px = Decode(Level(tile.m_hiRes, k));
        for (u32 p = 0; p < 16; ++p)
            EXPECT_EQ((px[4 * p] << 24) | (px[4 * p + 1] << 16) | (px[4 * p + 2] << 8) | px[4 * p + 3],
                      (int)0xFFFFFFFF);
    }
}

}  // namespace
