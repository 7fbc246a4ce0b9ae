// Shores: the band of one chain in one cell (vertices, colours, runs, winding), the wave values,
// the cell window around the eye, lighting, collection against the visibility, and the element
// chunk with its refusals.
#include <gtest/gtest.h>

#include <sched.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Base/File/ExeFileLayer.h"
#include "Base/File/File.h"
#include "Engine/Gr/GrMaterialInt.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Map/MapFile.h"
#include "Engine/Map/Services/MapProcs.h"
#include "Engine/Map/Shore/ShoreInt.h"
#include "Tests/Engine/Map/MapTestSupport.h"

using namespace maptest;

namespace {

struct Vertex {
    float x, y, z;
    u32 color;
    float u, v;
};

struct Strip {
    std::vector<Vertex> vertices;
    std::vector<u16> indices;
    bool made = false;
};

Strip Build(const float rect[4], const std::vector<std::array<float, 2>> &points, BOOL loop,
            u32 texW = 112, u32 texH = 112, float opacity = 1, float height = 0) {
    const u32 size[2] = {texW, texH};
    HGrGeoset g = ShoreBuildStrip(rect, (unsigned)points.size(),
                                  reinterpret_cast<const float(*)[2]>(points.data()), height, loop,
                                  size, opacity);
    Strip s;
    if (!g)
        return s;
    s.made = true;
    const u32 id = GrGeosetGetId(GrGeosetFromHandle(g));
    u32 count = 0, fvf = 0, indexCount = 0, vertexCount = 0;
    const void *vertices = nullptr;
    const u16 *indices = nullptr;
    GrGeosetGetVertexInfo(id, &count, &vertices, &fvf);
    EXPECT_EQ(fvf, 265u);
    s.vertices.assign((const Vertex *)vertices, (const Vertex *)vertices + count);
    GrGeosetGetIndexInfo(id, &indexCount, &indices, &vertexCount);
    s.indices.assign(indices, indices + indexCount);
    HandleClose(g);
    return s;
}

const float kCell[4] = {0, 0, 3072, 3072};

// z of the normal (b - a) x (c - a) of a triangle: below 0 faces up.
float FacingZ(const Vertex &a, const Vertex &b, const Vertex &c) {
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

}  // namespace

TEST(ShoreStrip, Cases) {
    // Two points along x: outward is +y, a band 96 wide, both ends of an open chain transparent.
    Strip s = Build(kCell, {{0, 100}, {200, 100}}, FALSE);
    ASSERT_EQ(s.vertices.size(), 4u);
    EXPECT_EQ(s.indices, (std::vector<u16>{0, 3, 1, 0, 2, 3}));
    EXPECT_FLOAT_EQ(s.vertices[0].y, 196);
    EXPECT_FLOAT_EQ(s.vertices[2].y, 196);
    EXPECT_FLOAT_EQ(s.vertices[2].x, 200);
    EXPECT_EQ(s.vertices[1].color, 0x00FFFFFFu);
    EXPECT_EQ(s.vertices[3].color, 0x00FFFFFFu);
    EXPECT_EQ(s.vertices[0].color, 0x00FFFFFFu);
    EXPECT_EQ(s.vertices[0].u, 0);
    EXPECT_NEAR(s.vertices[2].u, 200.0f / 96, 200.0f / 96 * 0.004);
    EXPECT_EQ(s.vertices[0].v, 1);
    EXPECT_EQ(s.vertices[1].v, 0);
    // Height 0: the inner edge one unit above the water, the outer half a unit.
    EXPECT_EQ(s.vertices[1].z, -1);
    EXPECT_EQ(s.vertices[0].z, -0.5f);

    // Opacity 0.5: only a middle point shows the inner alpha.
    s = Build(kCell, {{0, 100}, {200, 100}}, FALSE, 112, 112, 0.5f);
    EXPECT_EQ(s.vertices[1].color, 0x00FFFFFFu);
    EXPECT_EQ(s.vertices[3].color, 0x00FFFFFFu);
    s = Build(kCell, {{0, 100}, {200, 100}, {400, 100}}, FALSE, 112, 112, 0.5f);
    ASSERT_EQ(s.vertices.size(), 6u);
    EXPECT_EQ(s.vertices[3].color, 0x7FFFFFFFu);
    EXPECT_EQ(s.vertices[5].color, 0x00FFFFFFu);

    // A closed square: four quads, point 0's pair again at the end with the whole loop's u.
    s = Build(kCell, {{100, 100}, {300, 100}, {300, 300}, {100, 300}}, TRUE);
    ASSERT_EQ(s.vertices.size(), 10u);
    EXPECT_EQ(s.indices.size(), 24u);
    for (size_t i = 1; i < 10; i += 2)
        EXPECT_EQ(s.vertices[i].color, 0xFFFFFFFFu) << i;
    EXPECT_EQ(s.vertices[9].x, 100);
    EXPECT_EQ(s.vertices[9].y, 100);
    EXPECT_NEAR(s.vertices[9].u, 800.0f / 96, 800.0f / 96 * 0.004);

    // Out of the cell and back: two runs; the point just outside ends the first with an opaque
    // inner vertex and does not start a segment of its own.
    s = Build(kCell, {{100, 100}, {2900, 100}, {3500, 100}, {2950, 200}, {2000, 200}}, FALSE);
    ASSERT_EQ(s.vertices.size(), 10u);
    EXPECT_EQ(s.vertices[5].x, 3500);
    EXPECT_EQ(s.vertices[5].color, 0xFFFFFFFFu);
    EXPECT_EQ(s.vertices[7].x, 2950);
    EXPECT_EQ(s.vertices[7].color, 0xFFFFFFFFu);
    EXPECT_EQ(s.vertices[9].x, 2000);
    EXPECT_EQ(s.vertices[9].color, 0x00FFFFFFu);
    EXPECT_EQ(s.indices.size(), 18u);
    EXPECT_EQ(s.indices[12], 6);  // the second run starts on its own pair

    // Every point outside the cell, though the box overlaps it.
    EXPECT_FALSE(Build(kCell, {{-100, -100}, {4000, 4000}}, FALSE).made);

    // A texture 224 high: a band 192 wide.
    s = Build(kCell, {{0, 100}, {200, 100}}, FALSE, 112, 224);
    EXPECT_FLOAT_EQ(s.vertices[0].y, 292);
}

TEST(ShoreStrip, WindingPass) {
    // Water on the left of a bending chain: nothing moves, every triangle faces up.
    for (BOOL reversed : {FALSE, TRUE}) {
        std::vector<std::array<float, 2>> pts = {{100, 100}, {400, 150}, {700, 100}, {900, 300}};
        if (reversed)  // the outward direction turns with the chain: still nothing to swap
            pts = {pts[3], pts[2], pts[1], pts[0]};
        Strip s = Build(kCell, pts, FALSE);
        ASSERT_EQ(s.vertices.size(), 8u);
        for (size_t k = 0; k < 4; ++k) {
            EXPECT_EQ(s.vertices[2 * k + 1].x, pts[k][0]);
            EXPECT_GT((s.vertices[2 * k].x - pts[k][0]) * 0, -1);  // finite
        }
        for (size_t t = 0; t < s.indices.size(); t += 3)
            EXPECT_LT(FacingZ(s.vertices[s.indices[t]], s.vertices[s.indices[t + 1]],
                              s.vertices[s.indices[t + 2]]), 0) << reversed << " " << t;
    }

    // A U-turn tighter than the band: the outer edge folds. Outward directions, worked by hand:
    // (-0.0995, 0.9950), (-1, 0), (-1, 0), (-0.0995, -0.9950); outer points (-9.552, 95.524),
    // (4, 0), (4, 10), (-9.552, -85.524). Quad 0 faces down and swaps records 0 and 2; quad 1 then sees
    // outer 0 in record 2, faces down and swaps 2 and 4; quad 2 likewise swaps 4 and 6.
    Strip s = Build(kCell, {{0, 0}, {100, 0}, {100, 10}, {0, 10}}, FALSE, 112, 112, 1, 0);
    ASSERT_EQ(s.vertices.size(), 8u);
    const float want[4][3] = {{4, 0, 100.0f / 96}, {4, 10, 110.0f / 96},
                              {-9.552f, -85.524f, 210.0f / 96}, {-9.552f, 95.524f, 0}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(s.vertices[2 * k].x, want[k][0], 0.01) << k;
        EXPECT_NEAR(s.vertices[2 * k].y, want[k][1], 0.01) << k;
        EXPECT_NEAR(s.vertices[2 * k].u, want[k][2], 0.01) << k;
    }
    // Inner records never move.
    EXPECT_EQ(s.vertices[1].x, 0);
    EXPECT_EQ(s.vertices[7].y, 10);

    // A quad whose normal is not a number is left as it is.
    const float all[4] = {-1e30f, -1e30f, 1e30f, 1e30f};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    s = Build(all, {{0, 0}, {nan, 0}}, FALSE);
    ASSERT_EQ(s.vertices.size(), 4u);
    EXPECT_EQ(s.vertices[0].u, 0);
    EXPECT_GT(s.vertices[2].u, 0);
}

TEST(ShoreStrip, ChainNormals) {
    const float pts[4][2] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    float n[2];
    // A short loop averages the two edges around the point (the left of a counter-clockwise
    // square is its inside); an index past the end wraps.
    ShoreChainNormal(n, 4, pts, TRUE, 4);
    EXPECT_NEAR(n[0], 0.7071, 1e-4);
    EXPECT_NEAR(n[1], 0.7071, 1e-4);
    // The first point of an open chain has only the two edges after it.
    ShoreChainNormal(n, 4, pts, FALSE, 0);
    EXPECT_NEAR(n[0], -0.7071, 1e-4);
    EXPECT_NEAR(n[1], 0.7071, 1e-4);
    // The last one the two before it.
    ShoreChainNormal(n, 4, pts, FALSE, 3);
    EXPECT_NEAR(n[0], -0.7071, 1e-4);
    EXPECT_NEAR(n[1], -0.7071, 1e-4);
    // Coincident points: a zero direction.
    const float same[2][2] = {{5, 5}, {5, 5}};
    ShoreChainNormal(n, 2, same, FALSE, 1);
    EXPECT_EQ(n[0], 0);
    EXPECT_EQ(n[1], 0);
}

TEST(ShoreWave, PhasesGiveTheirOffsetAndAlpha) {
    struct {
        float phase, v;
        unsigned alpha;
    } cases[] = {{0, -1, 127}, {0.25f, -0.2487f, 127}, {0.5f, 0.0625f, 229}, {0.75f, -0.0184f, 162}};
    for (const auto &c : cases) {
        float v;
        unsigned alpha;
        ShoreWaveValues(c.phase, &v, &alpha);
        EXPECT_NEAR(v, c.v, 5e-5) << c.phase;
        EXPECT_EQ(alpha, c.alpha) << c.phase;
    }
    // A phase that is not a number (a runaway frequency) gives alpha 0, not a failed check.
    float v;
    unsigned alpha = 1;
    ShoreWaveValues(std::numeric_limits<float>::quiet_NaN(), &v, &alpha);
    EXPECT_EQ(alpha, 0u);
}

// ---- the grid ------------------------------------------------------------------------------------

namespace {

constexpr float kMapSize = 20 * 3072.0f;

u32 s_rows[25];
const u32 *TestVisRows(unsigned visType, unsigned level, const u32 **end) {
    EXPECT_EQ(visType, 0u);
    EXPECT_EQ(level, 4u);
    *end = s_rows + 25;
    return s_rows;
}

BOOL s_validateAnswer = TRUE;
unsigned s_validateCalls = 0;
BOOL TestValidate(HGrMaterial) {
    ++s_validateCalls;
    return s_validateAnswer;
}

class ShoreGridTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (u32 &r : s_rows)
            r = ~0u;
        MsMapProcs procs = {};
        procs.visGetLevel = TestVisRows;
        MsSetMapProcs(&procs);
        s_validateAnswer = TRUE;
        s_validateCalls = 0;
        ShoreSetValidateFn(TestValidate);
        // A 20 x 20 chunk map; one zig-zag chain along the middle of every chunk row.
        const float rect[4] = {0, 0, kMapSize, kMapSize};
        m_shore = ShoreCreate(rect);
        for (int row = 0; row < 20; ++row) {
            std::vector<ShorePoint> pts;
            for (int k = 0; k <= 40; ++k)
                pts.push_back({k * 1536.0f, row * 3072.0f + 1536 + (k % 2 ? 100 : -100)});
            m_shore->chains.push_back(new ShoreChain((unsigned)pts.size(), pts.data(),
                                                     row == 3 ? 0.0f : 0.25f, 0, FALSE, 1, u"shore.tga"));
        }
    }
    void TearDown() override {
        ShoreDestroy(m_shore);
        ShoreSetValidateFn(nullptr);
        MsSetMapProcs(nullptr);
    }
    void Eye(float x, float y, float z = -100, float waterZ = 0, float elapsed = 0) {
        const Coord3f eye = {x, y, z};
        ShoreUpdate(m_shore, elapsed, waterZ, &eye);
    }
    // The eye in the middle of a chunk.
    void EyeAt(int cx, int cy) { Eye(cx * 3072.0f + 1536, cy * 3072.0f + 1536); }
    ShoreCell *Cell(int cx, int cy) { return ShoreMapCell(&m_shore->map, cx, cy); }
    unsigned BuiltCells() {
        unsigned n = 0;
        for (const ShoreCell &c : m_shore->map.grid)
            n += c.model1 != nullptr;
        return n;
    }
    ShoreElement *m_shore = nullptr;
};

bool SameRect(const ShoreRectI &a, const ShoreRectI &b) {
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

}  // namespace

TEST_F(ShoreGridTest, TheWindowFollowsTheEyeByExchangingCells) {
    CTestLog log;
    EyeAt(0, 0);
    EXPECT_TRUE(SameRect(m_shore->map.active, {0, 0, 5, 5}));
    EXPECT_EQ(BuiltCells(), 25u);
    // The texture size is asked once per chain (five chains cross the window).
    EXPECT_EQ(CountLogged(log.Take(), "Could not get texture dimensions for shore texture."), 5u);
    EXPECT_EQ(m_shore->chains[0]->m_textureSize[0], 128u);

    EyeAt(10, 10);
    EXPECT_TRUE(SameRect(m_shore->map.active, {5, 5, 15, 15}));
    EXPECT_EQ(BuiltCells(), 100u);
    HGrModel kept = Cell(6, 7)->model1;
    HGrModel keptEdge = Cell(14, 9)->model2;

    // One chunk east: column 5 released, column 15 built, the rest kept where its chunk is.
    EyeAt(11, 10);
    EXPECT_TRUE(SameRect(m_shore->map.active, {6, 5, 16, 15}));
    EXPECT_EQ(BuiltCells(), 100u);
    EXPECT_EQ(Cell(6, 7)->model1, kept);
    EXPECT_EQ(Cell(14, 9)->model2, keptEdge);
    for (int cy = 5; cy < 15; ++cy) {
        ASSERT_NE(Cell(15, cy)->model1, nullptr) << cy;
        EXPECT_EQ(Cell(15, cy)->waveCount, 1u);
    }
    // The grid's spare column stays empty.
    for (int cy = 5; cy < 16; ++cy)
        EXPECT_EQ(Cell(16, cy)->model1, nullptr);

    // And back west and one south.
    EyeAt(10, 9);
    EXPECT_TRUE(SameRect(m_shore->map.active, {5, 4, 15, 14}));
    EXPECT_EQ(BuiltCells(), 100u);
    EXPECT_EQ(Cell(6, 7)->model1, kept);

    // Within the chunk: only the stored eye moves. The same x and y with another z: nothing.
    Eye(10 * 3072.0f + 10, 9 * 3072.0f + 10, -100);
    EXPECT_EQ(m_shore->map.eye.x, 10 * 3072.0f + 10);
    Eye(10 * 3072.0f + 10, 9 * 3072.0f + 10, -900);
    EXPECT_EQ(m_shore->map.eye.z, -100);
    EXPECT_EQ(Cell(6, 7)->model1, kept);

    // An eye far outside acts as the nearest point of the edge.
    Eye(-1e7f, 1e9f);
    EXPECT_EQ(m_shore->map.eye.x, 0);
    EXPECT_EQ(m_shore->map.eye.y, kMapSize);
    EXPECT_TRUE(SameRect(m_shore->map.active, {0, 15, 5, 20}));
    EXPECT_EQ(BuiltCells(), 25u);
}

TEST_F(ShoreGridTest, WavesWaterAndLighting) {
    EyeAt(0, 0);
    // Still waves (chain of row 3): phase 0.5 in both layers; the second layer's u is -0.65.
    Eye(1536, 1536, -100, 12.0f, 1.0f);
    ShoreCell *still = Cell(0, 3);
    ASSERT_EQ(still->periods, std::vector<float>{0.0f});
    for (HGrModel model : {still->model1, still->model2}) {
        CIGrModel *m = GrModelFromHandle(model);
        EXPECT_NEAR(m->m_texTransform[0].m[1][3], 0.0625, 1e-5);
        EXPECT_EQ(m->m_submodel[0].color, 229u << 24 | 0xFFFFFFu);  // first frame: white
        EXPECT_EQ(IGrModelGetTransformMatrix(m, 0)->m[2][3], 0);  // water below z = 0
    }
    EXPECT_NEAR(GrModelFromHandle(still->model2)->m_texTransform[0].m[0][3], -0.65, 1e-6);
    EXPECT_EQ(GrModelFromHandle(still->model1)->m_texTransform[0].m[0][3], 0);

    // Frequency 0.25: period 4; at clock 1 + 1 the first layer is at phase 0.5, the second at 0.
    const u8 diffuse[3] = {255, 128, 0}, ambient[3] = {0, 0, 51};
    const Coord3f down = {0, 0, 1};
    ShoreSetLighting(m_shore, &down, diffuse, 1.0f, ambient, 1.0f);
    Eye(1536, 1536, -100, -40.0f, 1.0f);
    ShoreCell *moving = Cell(0, 0);
    CIGrModel *m1 = GrModelFromHandle(moving->model1), *m2 = GrModelFromHandle(moving->model2);
    EXPECT_EQ(IGrModelGetTransformMatrix(m1, 0)->m[2][3], -40);
    EXPECT_EQ(IGrModelGetTransformMatrix(m2, 0)->m[2][3], -40);
    EXPECT_NEAR(m1->m_texTransform[0].m[1][3], 0.0625, 1e-5);
    EXPECT_NEAR(m2->m_texTransform[0].m[1][3], -1, 1e-5);
    // Colours: B, G, R bytes of s x diffuse + ambient, then the alpha.
    EXPECT_EQ(m1->m_submodel[0].color, 229u << 24 | 51u << 16 | 128u << 8 | 255u);
    EXPECT_EQ(m2->m_submodel[0].color, 127u << 24 | 51u << 16 | 128u << 8 | 255u);

    // A sun below the horizon and an overbright one stay within a byte.
    const Coord3f up = {0, 0, -1};
    ShoreSetLighting(m_shore, &up, diffuse, 1.0f, ambient, 0.5f);
    EXPECT_EQ(m_shore->map.color[0], 0);
    EXPECT_EQ(m_shore->map.color[2], 25);
    ShoreSetLighting(m_shore, &down, diffuse, 4.0f, ambient, 0);
    EXPECT_EQ(m_shore->map.color[0], 255);
    EXPECT_EQ(m_shore->map.color[1], 255);
}

TEST_F(ShoreGridTest, CollectionFollowsLevelFourOfTheMainView) {
    EyeAt(0, 0);
    TArray<HGrModel> models;
    ShoreRender(m_shore, &models);
    ASSERT_EQ(models.Count(), 50u);
    // Rows from the top down, both layers of a cell together.
    EXPECT_EQ(models[0], Cell(0, 4)->model1);
    EXPECT_EQ(models[1], Cell(0, 4)->model2);
    EXPECT_EQ(models[49], Cell(4, 0)->model2);

    // The eye's chunk (0, 0) is chunk (0, 19) counted from the top, at (12, 12) of the rows:
    // chunk (2, 1) is bit 14 of row 12 - 1.
    s_rows[11] &= ~(1u << 14);
    models.SetCount(0);
    ShoreRender(m_shore, &models);
    EXPECT_EQ(models.Count(), 48u);
    for (HGrModel m : models)
        EXPECT_NE(m, Cell(2, 1)->model1);
}

TEST_F(ShoreGridTest, TheMaterialIsValidatedOnce) {
    s_validateAnswer = FALSE;
    EyeAt(0, 0);
    EXPECT_EQ(s_validateCalls, 1u);
    EXPECT_EQ(m_shore->map.materialState, 0u);
    EyeAt(10, 10);
    EXPECT_EQ(s_validateCalls, 1u);

    const float rect[4] = {0, 0, kMapSize, kMapSize};
    ShoreElement *other = ShoreCreate(rect);
    const ShorePoint pts[2] = {{100, 100}, {900, 150}};
    other->chains.push_back(new ShoreChain(2, pts, 1, 0, FALSE, 1, u"shore.tga"));
    s_validateAnswer = TRUE;
    const Coord3f eye = {0, 0, 0};
    ShoreUpdate(other, 0, 0, &eye);
    EXPECT_EQ(other->map.materialState, (u32)SHORE_MATERIAL_ACCEPTED);
    EXPECT_EQ(s_validateCalls, 2u);
    ShoreDestroy(other);
}

// The band's texture is an archive file that arrives after the cells are built: they keep the
// plain material until its image is in, then the device judges the band material once and the
// cells are built again with it.
TEST_F(ShoreGridTest, TheBandMaterialIsChosenOnceItsTextureHasLoaded) {
    CTestDir dir;
    const std::u16string archivePath = TestU16(dir.File("local.dat"));
    HArchive archive = FileOpenArchive(archivePath.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE,
                                       nullptr, nullptr);
    ASSERT_NE(archive, nullptr);
    FileSetDefaultArchive(archive);
    const u32 fileId = 0x5151;
    char16_t name[3];
    FileMakeArchivePath(fileId, name);
    const std::u16string texture(name, 2);

    const float rect[4] = {0, 0, kMapSize, kMapSize};
    ShoreElement *other = ShoreCreate(rect);
    const ShorePoint pts[2] = {{100, 100}, {900, 150}};
    other->chains.push_back(new ShoreChain(2, pts, 1, 0, FALSE, 1, texture.c_str()));
    auto kind = [&]() {
        HGrModel model = ShoreMapCell(&other->map, 0, 0)->model1;
        return model ? GrModelFromHandle(model)->m_submodel[0].material->m_shader->m_kind : ~0u;
    };
    const Coord3f eye = {0, 0, 0};
    for (int frame = 0; frame < 3; ++frame) {
        ShoreUpdate(other, 0, 0, &eye);
        GrTextureProcessFrame();
    }
    EXPECT_EQ(s_validateCalls, 0u);
    EXPECT_EQ(other->map.materialState, (u32)SHORE_MATERIAL_UNTESTED);
    EXPECT_EQ(kind(), (u32)CGrShader::LAYERED);
    const HGrModel before = ShoreMapCell(&other->map, 0, 0)->model1;

    const std::string image = TestReadFile(TestDataPath("Img/Tex/Argb8x4.tga"));
    HFile file = FileOpenArchiveStream(nullptr, fileId, 0, FILE_OPEN_WRITE, nullptr);
    ASSERT_NE(file, nullptr);
    FileWrite(file, image.data(), (unsigned)image.size());
    HandleClose(file);
    HGrTexture watch = GrTextureCreateFromFile(texture.c_str(), 0);
    for (u32 i = 0; i < 1000000 && !GrTextureIsLoaded(watch); ++i) {
        GrTextureProcessFrame();
        sched_yield();
    }
    ASSERT_TRUE(GrTextureIsLoaded(watch));
    HandleClose(watch);

    ShoreUpdate(other, 0, 0, &eye);
    EXPECT_EQ(s_validateCalls, 1u);
    EXPECT_EQ(other->map.materialState, (u32)SHORE_MATERIAL_ACCEPTED);
    EXPECT_NE(ShoreMapCell(&other->map, 0, 0)->model1, before);
    EXPECT_EQ(kind(), (u32)CGrShader::MULTI_PASS);
    ShoreUpdate(other, 0, 0, &eye);
    EXPECT_EQ(s_validateCalls, 1u);

    ShoreDestroy(other);
    HandleClose(archive);
    ExeFileWaitClosedForTest(archivePath.c_str());
}

TEST_F(ShoreGridTest, ABoxWithoutWidthCrossesNoCell) {
    const float rect[4] = {0, 0, kMapSize, kMapSize};
    ShoreElement *other = ShoreCreate(rect);
    const ShorePoint pts[2] = {{100, 100}, {100, 900}};
    other->chains.push_back(new ShoreChain(2, pts, 1, 0, FALSE, 1, u"shore.tga"));
    const Coord3f eye = {0, 0, 0};
    ShoreUpdate(other, 0, 0, &eye);
    for (const ShoreCell &c : other->map.grid)
        EXPECT_EQ(c.model1, nullptr);
    ShoreDestroy(other);
}

TEST(ShoreDeathTest, WrongUseIsFatal) {
    TArray<HGrModel> models;
    EXPECT_EXIT(ShoreRender(nullptr, &models), ::testing::ExitedWithCode(1), "shore");
    const float rect[4] = {0, 0, 30720, 30720};
    ShoreElement *shore = ShoreCreate(rect);
    EXPECT_EXIT(ShoreMapCell(&shore->map, 11, 0), ::testing::ExitedWithCode(1),
                "offset.x < m_gridDims.x");
    EXPECT_EXIT(ShoreMapCell(&shore->map, 0, -1), ::testing::ExitedWithCode(1),
                "offset.y < m_gridDims.y");
    ShoreDestroy(shore);
}

// ---- the element chunk ---------------------------------------------------------------------------

TEST(ShoreImport, TheChunkLoads) {
    const float rect[4] = {0, 0, 6144, 6144};
    for (const char *name : {"Shore.shore", "ShoreOpacity0.shore", "ShoreOpacity1.shore"}) {
        const std::string data = Fixture(name);
        ShoreElement *shore = ShoreImport(rect, (u32)data.size(), (const u8 *)data.data(), u"a\0b\0");
        ASSERT_NE(shore, nullptr) << name;
        ASSERT_EQ(shore->chains.size(), 2u);
        const ShoreChain *coast = shore->chains[0], *bay = shore->chains[1];
        EXPECT_EQ(coast->GetPointCount(), 3u);
        EXPECT_FALSE(coast->m_loop);
        EXPECT_EQ(coast->m_frequency, 0.5f);
        EXPECT_EQ(coast->m_texture, u"a");
        EXPECT_EQ(coast->m_box[0], 100);
        EXPECT_EQ(coast->m_box[3], 120);
        EXPECT_EQ(coast->m_textureSize[0], 0u);  // asked for when first built
        EXPECT_TRUE(bay->m_loop);
        EXPECT_EQ(bay->m_texture, u"b");
        EXPECT_EQ(bay->m_frequency, 0);
        ShoreDestroy(shore);
    }
}

TEST(ShoreImport, FaultsAreRefused) {
    const float rect[4] = {0, 0, 6144, 6144};
    for (const char *name :
         {"ShoreMagic.shore", "ShoreVersion2.shore", "ShoreOpacityOver.shore", "ShoreOpacityNaN.shore",
          "ShoreHeightInf.shore", "ShoreFrequencyNaN.shore", "ShorePointNaN.shore",
          "ShoreOnePoint.shore", "ShorePointsPastEnd.shore", "ShoreChainsPastEnd.shore",
          "ShoreTextureIndex.shore", "ShoreNoEnd.shore", "ShoreTruncated.shore"}) {
        const std::string data = Fixture(name);
        EXPECT_EQ(ShoreImport(rect, (u32)data.size(), (const u8 *)data.data(), u"a\0b\0"), nullptr)
            << name;
    }
    // Without a name list every texture index is out of range; nothing at all is no chunk.
    const std::string data = Fixture("Shore.shore");
    EXPECT_EQ(ShoreImport(rect, (u32)data.size(), (const u8 *)data.data(), nullptr), nullptr);
    EXPECT_EQ(ShoreImport(rect, 0, nullptr, nullptr), nullptr);
}

TEST(ShoreImport, AMapLoadsItsShoreAndFailsOnABadOne) {
    std::string names;
    for (u32 id : {0x20u, 0x21u}) {
        const std::u16string n = ArchiveName(id);
        names.append((const char *)n.data(), n.size() * 2);
        names.append(2, '\0');
    }
    const std::string deps = Bytes({MAP_PATH_SIGNATURE}) + std::string("\x01", 1) + names;
    const u32 dataId = MapChunkId(MAP_CHUNK_SHORE, MAP_CHUNK_TYPE_DATA, MAP_STAGE_BLOAT);
    const u32 depsId = MapChunkId(MAP_CHUNK_SHORE, MAP_CHUNK_TYPE_DEPS, MAP_STAGE_BLOAT);
    for (const char *name : {"Shore.shore", "ShoreOpacityOver.shore"}) {
        const std::string image =
            Edit(Fixture("Minimal.bloat.map"), {{depsId, deps}, {dataId, Fixture(name)}});
        CTestLog log;
        MsProgress progress;
        MsProgressInit(&progress, nullptr, nullptr);
        MapContext *map = MapLoadData(MAP_TYPE_CLIENT, ArchiveName(kFileId).c_str(), 0,
                                      (u32)image.size(), image.data(), &progress);
        if (!strcmp(name, "Shore.shore")) {
            ASSERT_NE(map, nullptr) << ::testing::PrintToString(log.Take());
            ASSERT_NE(map->shore, nullptr);
            EXPECT_EQ(map->shore->chains.size(), 2u);
            EXPECT_EQ(map->shore->chains[1]->m_texture, ArchiveName(0x21));
            MapFree(map);
        } else {
            EXPECT_EQ(map, nullptr);
        }
    }
}
