// The terrain element against Tools/content/terrain_element.py, which writes the fixtures in both
// stages from the format alone and decodes the heights and lights them in double precision.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Base/Os/ByteOrder.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TerrainMaterial.h"
#include "Engine/Map/Terrain/TerrainRecord.h"
#include "Tests/TestSupport.h"

namespace TerrainElementTestNs {

namespace {

std::string Fixture(const std::string &name) {
    return TestReadFile(TestDataPath(("Terrain/" + name).c_str()));
}

// A dependency list of n names.
std::u16string Names(unsigned n) {
    // Each name is one character and its terminator, and one more terminator closes the list.
    // Names(0) is therefore a list that exists but is empty, which is not the same as a null list.
    std::u16string out;
    for (unsigned i = 0; i < n; ++i)
        out += std::u16string(1, (char16_t)(0x100 + i)) + u'\0';
    return out + u'\0';
}

// A chunk is 3072 map units a side and the first corner lies at -1536, so two chunks run from
// -1536 to 4608, 6144 units. An element whose size does not fit this rectangle is refused.
Rect2f RectOf(u32 chunksAcross, u32 chunksDown) {
    return {-1536.0f, -1536.0f, -1536.0f + 3072.0f * (float)chunksAcross,
            -1536.0f + 3072.0f * (float)chunksDown};
}

// Owns one imported terrain for the length of a scope. A refused import leaves t null, so a test
// has to check t before it uses the arrow operator. The destructor resets the preferences whether
// or not the import succeeded, after the terrain is gone.
struct Imported {
    Imported(const std::string &element, const Rect2f &rect, unsigned names, u32 flags = 0,
             unsigned options = 0) {
        MsProgressInit(&progress, nullptr, nullptr);
        std::u16string deps = Names(names);
        t = TerrainImport(&rect, flags, (u32)element.size(), element.data(), deps.c_str(),
                          &progress, options);
    }
    ~Imported() {
        if (t)
            TerrainDestroy(t);
        TerrainResetPrefsForTest();
    }
    ClientTerrain *operator->() const { return t; }
    MsProgress progress;
    ClientTerrain *t = nullptr;
};

// Expands a stripped element, appending to out. Success must leave the progress at 0.92; after a
// failure the value is compared with itself, so nothing is asked of it.
BOOL Bloat(const std::string &stripped, const Rect2f &rect, TArray<u8> *out) {
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    BOOL ok = TerrainBloat(&rect, (u32)stripped.size(), stripped.data(), &progress, out);
    EXPECT_NEAR(progress.m_value, ok ? 0.92f : progress.m_value, 1e-5f);
    return ok;
}

struct Record {
    unsigned tag;
    std::string payload;
};

// Splits what follows the 8-byte head into records: a tag byte, a little-endian u32 length and the
// payload. A tail shorter than the 5 bytes of a record head is left out.
std::vector<Record> Records(const std::string &element) {
    std::vector<Record> out;
    for (size_t pos = 8; pos + 5 <= element.size();) {
        u32 n = LoadU32Le(element.data() + pos + 1);
        out.push_back({(u8)element[pos], element.substr(pos + 5, n)});
        pos += 5 + n;
    }
    return out;
}

// Inverse of Records, with the 8-byte head passed as magic. Lengths are taken from the payloads,
// so a test can edit a payload and join the element again.
std::string Join(const std::vector<Record> &records, const std::string &magic) {
    std::string out = magic;
    for (const Record &r : records) {
        u8 head[5] = {(u8)r.tag};
        StoreU32Le(head + 1, (u32)r.payload.size());
        out.append((const char *)head, 5).append(r.payload);
    }
    return out;
}

float Height(const ClientTerrain *t, u32 x, u32 y) {
    float h;
    // The float is copied out of the cell's bytes, which needs neither alignment nor a cast
    // pointer.
    memcpy(&h, BlockGridCell(&t->mapMgr.m_heights, x, y), sizeof h);
    return h;
}

u8 Byte(const BlockGrid *grid, u32 x, u32 y) {
    return *(const u8 *)BlockGridCell(grid, x, y);
}

struct FixtureInfo {
    const char *name;
    // Chunks along one side; the tests use it for both sides of the rectangle.
    u32 chunks;
    // Also the number of texture names an import of this fixture needs, one a tile.
    unsigned tiles;
};
const FixtureInfo kFixtures[] = {{"flat2", 2, 1}, {"hills4", 4, 3}, {"tilt", 2, 1}, {"spike", 2, 2}};

TEST(TerrainElement, TheExpansionEqualsTheToolsWithinTwoOnTheLight) {
    for (const FixtureInfo &f : kFixtures) {
        SCOPED_TRACE(f.name);
        TArray<u8> out;
        out.Add(0xAB);  // the expansion appends
        ASSERT_TRUE(Bloat(Fixture(std::string(f.name) + ".strip"), RectOf(f.chunks, f.chunks), &out));
        ASSERT_EQ(out[0], 0xAB);
        std::string mine((const char *)out.Ptr() + 1, out.Count() - 1);
        std::string theirs = Fixture(std::string(f.name) + ".bloat");
        ASSERT_EQ(mine.size(), theirs.size());
        EXPECT_EQ(mine.substr(0, 8), theirs.substr(0, 8));
        std::vector<Record> a = Records(mine), b = Records(theirs);
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i) {
            ASSERT_EQ(a[i].tag, b[i].tag);
            ASSERT_EQ(a[i].payload.size(), b[i].payload.size());
            // Tag 9 is the light, where rounding may differ from the tool's double-precision
            // result. The other records must match byte for byte.
            if (a[i].tag != 9) {
                EXPECT_EQ(a[i].payload, b[i].payload) << "record " << i;
                continue;
            }
            int worst = 0;
            // The casts go through u8 because char may be signed: 0x7F and 0x80 would then look
            // 255 apart instead of 1.
            for (size_t k = 0; k < a[i].payload.size(); ++k)
                worst = std::max(worst, std::abs((int)(u8)a[i].payload[k] - (int)(u8)b[i].payload[k]));
            EXPECT_LE(worst, 2);
        }
    }
}

TEST(TerrainElement, ImportedGridsAreTheToolsWithTheirEdgesCopied) {
    for (const FixtureInfo &f : kFixtures) {
        SCOPED_TRACE(f.name);
        std::string element = Fixture(std::string(f.name) + ".bloat");
        Imported t(element, RectOf(f.chunks, f.chunks), f.tiles);
        ASSERT_NE(t.t, nullptr);
        EXPECT_NEAR(t.progress.m_value, 1.04f, 1e-5f);
        Coord2u dims;
        TArray<float> heights;
        TerrainGetGridData(t.t, &dims, &heights);
        ASSERT_EQ(dims.x, f.chunks * 32);
        std::string expected = Fixture(std::string(f.name) + ".heights");
        ASSERT_EQ(expected.size(), heights.Bytes());
        // Compared as bytes, so the heights must be the tool's floats bit for bit, row after row
        // without gaps.
        EXPECT_EQ(memcmp(expected.data(), heights.Ptr(), expected.size()), 0);
        // The intensities of the element, in 32 x 32 blocks.
        std::string light = Records(element)[6].payload;
        u32 cols = dims.x / 32;
        // The element keeps the light block by block, 1,024 bytes each, while the grid is
        // addressed by sample. Sample (35, 3) is in block 1 at 3 * 32 + 3 = 99, so its byte is
        // 1024 + 99 = 1123.
        for (u32 y = 0; y < dims.y; y += 3)
            for (u32 x = 0; x < dims.x; x += 5)
                ASSERT_EQ(Byte(&t->mapMgr.m_intensity, x, y),
                          (u8)light[((y / 32) * cols + x / 32) * 1024 + (y % 32) * 32 + x % 32]);
        // The grids have one column and one row beyond the samples, copies of the last ones. Here
        // y runs up to dims.y itself to take in the corner, which must equal sample (dims.x - 1,
        // dims.y - 1).
        for (u32 y = 0; y <= dims.y; ++y) {
            u32 srcY = y < dims.y ? y : dims.y - 1;
            EXPECT_EQ(Height(t.t, dims.x, y), Height(t.t, dims.x - 1, srcY));
            EXPECT_EQ(Byte(&t->mapMgr.m_tileIds, dims.x, y), Byte(&t->mapMgr.m_tileIds, dims.x - 1, srcY));
            EXPECT_EQ(Byte(&t->mapMgr.m_intensity, dims.x, y),
                      Byte(&t->mapMgr.m_intensity, dims.x - 1, srcY));
        }
        for (u32 x = 0; x < dims.x; ++x)
            EXPECT_EQ(Height(t.t, x, dims.y), Height(t.t, x, dims.y - 1));
        // Height ranges cover the samples just read.
        TerrainChunkBox box;
        Coord2u chunk = {0, 0};
        TerrainGetChunkBox(&t->mapMgr, &t->rect, &chunk, &box);
        EXPECT_LE(box.zMin, heights[0]);
        EXPECT_GE(box.zMax, heights[0]);
        // The texture quality taken on, then one light refresh a setter: a generation each.
        EXPECT_EQ(t->update.m_generation, 5u);
    }
}

TEST(TerrainElement, TileTablesBlendGridAndShadows) {
    Imported spike(Fixture("spike.bloat"), RectOf(2, 2), 2);
    ASSERT_NE(spike.t, nullptr);
    // x = 31 and x = 32 lie on either side of a chunk border where the tile changes. (64, 64) is
    // the corner of the copied edge, one past the last sample both ways.
    Coord2u left = {31, 9}, right = {32, 9}, edge = {64, 64};
    EXPECT_EQ(TerrainGetTileAt(spike.t, &left), 1u);
    EXPECT_EQ(TerrainGetTileAt(spike.t, &right), 2u);
    EXPECT_EQ(TerrainGetTileAt(spike.t, &edge), 2u);
    EXPECT_EQ(spike->mapMgr.m_tileBytes[1], 4u);
    EXPECT_EQ(spike->texMgr.m_tileColors.Count(), 2u);

    // One byte of block (1, 0), row 5: samples x = 40..43 of row 5 get selectors 0, 1, 2, 3.
    std::string element = Fixture("flat2.bloat");
    std::vector<Record> records = Records(element);
    ASSERT_EQ(records[5].tag, 3u);
    // At 2 bits a sample a block has 32 rows of 8 bytes, 256 in all. Offset 256 + 5 * 8 + 2 = 298
    // is thus block 1, row 5, samples 8 to 11 of the block. 0xE4 is 11 10 01 00 in binary and the
    // lowest pair comes first.
    records[5].payload[256 + 5 * 8 + 2] = (char)0xE4;
    Imported flat(Join(records, element.substr(0, 8)), RectOf(2, 2), 1);
    ASSERT_NE(flat.t, nullptr);
    for (u32 k = 0; k < 4; ++k)
        EXPECT_EQ(TerrainBlendGet(&flat->mapMgr.m_blend, 40 + k, 5), k);
    // The same place inside block (0, 0), which would change if the block offset were lost.
    EXPECT_EQ(TerrainBlendGet(&flat->mapMgr.m_blend, 8, 5), 0u);

    // hills4 stores masks for two chunks in three; the others decode as clear.
    Imported hills(Fixture("hills4.bloat"), RectOf(4, 4), 3);
    ASSERT_NE(hills.t, nullptr);
    std::vector<u8> image(TERRAIN_SHADOW_IMAGE_BYTES);
    for (u32 c = 0; c < 16; ++c) {
        Coord2u chunk = {c % 4, c / 4};
        ASSERT_TRUE(TerrainShadowDecode(&hills->mapMgr.m_shadows, &chunk, image.data()));
        bool any = false;
        for (u8 b : image)
            any |= b != 0;
        // Chunks 2, 5, 8, 11 and 14 must come out clear, and the others with at least one bit set.
        EXPECT_EQ(any, c % 3 != 2) << c;
    }
}

TEST(TerrainElement, HeaderValuesReachTheTerrain) {
    Imported hills(Fixture("hills4.bloat"), RectOf(4, 4), 3);
    ASSERT_NE(hills.t, nullptr);
    EXPECT_EQ(hills->update.m_chunkRadius, 5u);  // p = 0x03036085: 15,360 units
    // The scale puts byte 254 at 1.5708, a right angle, and byte 120 at about 0.742. These
    // computed values may be off by a few units in the last place; the shine values below must be
    // exact.
    EXPECT_FLOAT_EQ(hills->texMgr.m_lightElevation, (float)(120 * 282.74335 / 45720.0));
    EXPECT_FLOAT_EQ(hills->texMgr.m_lightAmbient, (float)(90 * 2.0 / 255.0));
    EXPECT_EQ(hills->texMgr.m_shadowColor, 0x84108410u);
    EXPECT_EQ(hills->texMgr.m_normalScale, 1.5f);
    EXPECT_EQ(hills->texMgr.m_shineHeight, 300.0f);
    EXPECT_EQ(hills->texMgr.m_shineStrength, 0.25f);
    // The shine values reach the shader constants as the import finishes.
    EXPECT_EQ(TerrainShaderConstant(TERRAIN_CONST_SHINY_STRENGTH)[0], 0.25f);
    // The constant is -1 / (2 * height), so a height of 300 gives -1 / 600.
    EXPECT_EQ(TerrainShaderConstant(TERRAIN_CONST_SHINY_HEIGHT)[0], -1 / 600.0f);
    EXPECT_EQ(TerrainShaderConstant(TERRAIN_CONST_N_SCALE)[0], 1.5f);
    EXPECT_EQ(hills->mapMgr.m_tileTypes[0], 0x44u);
    EXPECT_EQ(hills->rect.x0, -1536.0f);  // the map rectangle as it is

    // Elevation byte 0 lights from (1, 0, 0); an ambient byte of 0 is raised to 0.01; no shine
    // record keeps the defaults; two chunks of view distance give the least radius, 3.
    Imported tilt(Fixture("tilt.bloat"), RectOf(2, 2), 1);
    ASSERT_NE(tilt.t, nullptr);
    EXPECT_EQ(tilt->texMgr.m_lightDir[0], 1.0f);
    EXPECT_EQ(tilt->texMgr.m_lightDir[2], 0.0f);
    EXPECT_EQ(tilt->texMgr.m_lightAmbient, 0.01f);
    EXPECT_EQ(tilt->texMgr.m_normalScale, 1.0f);
    EXPECT_EQ(tilt->texMgr.m_shineScale, 0.0f);
    EXPECT_EQ(tilt->update.m_chunkRadius, 3u);

    // At 3072 units a chunk, 9300 is 3.03 chunks and gives 3, while 10800 is 3.52 and gives 4: the
    // nearest count, not the next one up. 0 and 6000 are raised to the least radius, 3, and 193536
    // is exactly 63 chunks.
    struct Case {
        float units;
        u32 radius;
    } cases[] = {{6000, 3}, {0, 3}, {9300, 3}, {10800, 4}, {193536, 63}};
    std::string element = Fixture("flat2.bloat");
    for (const Case &c : cases) {
        std::vector<Record> records = Records(element);
        // Bytes 8 to 11 of the first record hold the view distance as a little-endian float. Join
        // then rebuilds the element around the patched payload.
        StoreU32Le(records[0].payload.data() + 8, std::bit_cast<u32>(c.units));
        Imported t(Join(records, element.substr(0, 8)), RectOf(2, 2), 1);
        ASSERT_NE(t.t, nullptr) << c.units;
        EXPECT_EQ(t->update.m_chunkRadius, c.radius) << c.units;
    }
}

// Stripped fixtures go through the expansion and expanded ones through the import. The rectangle
// of 2 x 2 chunks calls for 64 x 64 samples, so 96 x 64 is refused for not fitting the map
// although both sides are multiples of 32.
TEST(TerrainElement, HostileElementsAreRefusedWholly) {
    struct Case {
        const char *file;
        // Searched for as part of a log line, so that an element refused for a different reason
        // than the one named here does not pass.
        const char *line;
    } strips[] = {
        {"BitsSixAndSeven", "packed header 0x010160c5"},
        {"TileSize64", "packed header 0x01014085"},
        {"NotTheMapSize", "size 96 x 64 does not cover the map rectangle (6144 x 6144)"},
        {"TooWide", "invalid size 8192 x 64"},
        {"ListWidthZero", "tile byte list of 1 values of 0 bits"},
        {"ListEmpty", "tile byte list of 0 values"},
        {"CountsDiffer", "2 tile bytes for 1 tile types"},
        {"SixtyFourTiles", "64 tiles (1 to 63)"},
        {"TileIdPastCount", "tile id 1 of 1 tiles"},
        {"HeightsCut", "the heights do not decode"},
        {"Magic", "not a terrain element"},
        {"Truncated", "Terrain:"},
        {"NoEnd", "missing end record"},
        {"ElevationByte255", "light elevation byte 255"},
        {"ShineInfinite", "shine value 2 is not a number"},
    };
    for (const Case &c : strips) {
        CTestLog log;
        TArray<u8> out;
        out.Add(7);
        EXPECT_FALSE(Bloat(Fixture(std::string("Hostile") + c.file + ".strip"), RectOf(2, 2), &out))
            << c.file;
        // Only the 7 put in beforehand may be left; no part of a failed expansion reaches the
        // caller's array.
        EXPECT_EQ(out.Count(), 1u) << c.file;
        std::vector<std::string> lines = log.Take();
        // At least two lines are needed, the cause and the closing summary, and the summary must
        // come last.
        ASSERT_GE(lines.size(), 2u) << c.file;
        bool found = false;
        for (const std::string &line : lines)
            found |= line.find(c.line) != std::string::npos;
        EXPECT_TRUE(found) << c.file << ": " << lines[0];
        EXPECT_EQ(lines.back(), "Terrain: Failed to expand data.") << c.file;
    }
    // Some of these lie just past a limit: 193537 is one unit over 63 chunks, elevation 1.6 is a
    // little above a right angle, and 16380 bytes are one float short of 64 * 64 * 4 = 16384.
    Case bloats[] = {
        {"ViewDistanceNaN", "view distance nan"},
        {"ViewDistanceFar", "view distance 193537"},
        {"ElevationNaN", "light elevation nan"},
        {"ElevationAbove", "light elevation 1.6"},
        {"AmbientInfinite", "light intensities inf"},
        {"DimsNot32", "invalid size 48 x 64"},
        {"DimsNotTheMap", "size 96 x 96 does not cover"},
        {"HeightNaN", "height 70 is not a number"},
        {"HeightsShort", "height record of 16380 bytes, expected 16384"},
        {"TileIdPastCount", "tile id 1 of 1 tiles"},
        {"TileBytesLength", "tile byte record of 2 bytes"},
        {"NoTileTypes", "missing or cut tile type record"},
        {"NoBlendGrid", "missing or cut blend grid record"},
        {"ShadowsCut", "shadow record of chunk 3 runs past"},
        {"ShineNaN", "shine value 1 is not a number"},
        {"ShineShort", "shine record of 16 bytes"},
        {"NoEnd", "missing or cut end record"},
        {"LengthPastEnd", "missing or cut end record"},
    };
    for (const Case &c : bloats) {
        CTestLog log;
        Imported t(Fixture(std::string("Hostile") + c.file + ".bloat"), RectOf(2, 2), 1);
        EXPECT_EQ(t.t, nullptr) << c.file;
        std::vector<std::string> lines = log.Take();
        ASSERT_GE(lines.size(), 2u) << c.file;
        bool found = false;
        for (const std::string &line : lines)
            found |= line.find(c.line) != std::string::npos;
        // Shows the line before the summary, where the cause is expected. The index is in range
        // because the ASSERT_GE above has made sure of two lines.
        EXPECT_TRUE(found) << c.file << ": " << lines[lines.size() - 2];
        EXPECT_EQ(lines.back(), "Terrain: Failed to import data.") << c.file;
    }
}

TEST(TerrainElement, DataAndNamesMustBothBeThere) {
    std::string element = Fixture("spike.bloat");
    const Rect2f rect = RectOf(2, 2);
    // With the shine flag the first name goes to the shine texture and only the rest count as
    // tiles, so two names leave 1 for 2 tiles. Without the flag each name is a tile, and one too
    // many is refused just like one too few.
    struct Case {
        const char *what;
        bool data;
        int names;  // -1: no list
        u32 flags;
        const char *line;
    } cases[] = {
        {"no data", false, 2, 0, "the element has no data"},
        {"no list", true, -1, 0, "the element has no dependency list"},
        {"one name short", true, 1, 0, "1 tile textures for 2 tiles"},
        {"one name over", true, 3, 0, "3 tile textures for 2 tiles"},
        {"shine takes the first", true, 2, TERRAIN_FLAG_SHINE_TEXTURE, "1 tile textures for 2 tiles"},
        {"no shine name", true, 0, TERRAIN_FLAG_SHINE_TEXTURE, "the shine texture is not named"},
    };
    for (const Case &c : cases) {
        CTestLog log;
        MsProgress progress;
        MsProgressInit(&progress, nullptr, nullptr);
        // A count of -1 would turn into a huge unsigned number, so an empty list is built instead
        // and the null pointer is passed in the call below.
        std::u16string names = Names(c.names < 0 ? 0 : (unsigned)c.names);
        // Called directly, as Imported cannot pass null data or a null list.
        ClientTerrain *t = TerrainImport(&rect, c.flags, c.data ? (u32)element.size() : 0,
                                         c.data ? element.data() : nullptr,
                                         c.names < 0 ? nullptr : names.c_str(), &progress, 0);
        EXPECT_EQ(t, nullptr) << c.what;
        std::vector<std::string> lines = log.Take();
        bool found = false;
        for (const std::string &line : lines)
            found |= line.find(c.line) != std::string::npos;
        EXPECT_TRUE(found) << c.what;
    }
    {
        CTestLog log;
        // Three names are the right number here: one for the shine texture and two for the
        // element's two tiles.
        Imported t(element, rect, 3, TERRAIN_FLAG_SHINE_TEXTURE);
        ASSERT_NE(t.t, nullptr);
        std::vector<std::string> lines = log.Take();
        // The first name is the normal map's.
        EXPECT_TRUE(t.t->matMgr.m_normalMapLoaded);
        // Two tile names after the shine's; neither file exists here.
        EXPECT_EQ(t.t->texMgr.m_tileList.Count(), 2u);
        // A tile whose file is missing still gets its colour entry, so the entries stay in step
        // with the tile count.
        EXPECT_EQ(t.t->texMgr.m_tileColors.Count(), 2u);
    }
    {
        CTestLog log;
        // Same element, names and flag as above with only the option added, so a shorter tile list
        // and a log without texture lines can be put down to the option.
        Imported t(element, rect, 3, TERRAIN_FLAG_SHINE_TEXTURE, TERRAIN_IMPORT_NO_TEXTURES);
        ASSERT_NE(t.t, nullptr);
        for (const std::string &line : log.Take()) {
            EXPECT_EQ(line.find("TerrainTex"), std::string::npos) << line;
            EXPECT_EQ(line.find("Terrain texture"), std::string::npos) << line;
        }
        // Only the solid white tile of the creation.
        EXPECT_EQ(t.t->texMgr.m_tileList.Count(), 1u);
    }
}

}  // namespace

}  // namespace TerrainElementTestNs
