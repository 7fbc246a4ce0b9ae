/*
 * Builds boxes, discs, cylinders, quads, solid colour textures, materials and models, then reads
 * the results back and compares them with independent expectations. Geometry goes through Pulled,
 * which copies a geoset's format, vertices and indices; that copy is matched against hand-written
 * tables or against trigonometry redone in double precision. Colours are checked by decoding the
 * compressed blocks or by reading pixels. Models are compared with a plain geoset built from the
 * same arguments, while a count of open handles shows whether a builder left one behind. Bad
 * arguments are expected to end the process with code 1 and a message naming the broken condition.
 */
#include <gtest/gtest.h>
#include <string.h>

#include <cmath>
#include <functional>
#include <vector>

#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMaterialInt.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Tests/Engine/Gr/GrTextureFixture.h"

namespace {

// A geoset as the back end pulls it.
struct Pulled {
    u32 fvf = 0;
    std::vector<GrBuildVertex> v;
    std::vector<u16> idx;
    // Delegates to the id constructor, so a geoset held by handle and one known only by id, such
    // as a submodel's, are read the same way.
    explicit Pulled(HGrGeoset geoset) : Pulled(GrGeosetGetId(GrGeosetFromHandle(geoset))) {}
    // Copies both arrays into vectors, so the result stays usable after the geoset's handle is
    // closed. The model test relies on this when it closes its reference before comparing.
    explicit Pulled(u32 id) {
        u32 vertexCount, indexCount, inUse;
        const void *vertices;
        const u16 *indices;
        GrGeosetGetVertexInfo(id, &vertexCount, &vertices, &fvf);
        GrGeosetGetIndexInfo(id, &indexCount, &indices, &inUse);
        // The raw memory is read as GrBuildVertex, so this holds only for geosets with that vertex
        // layout.
        v.assign((const GrBuildVertex *)vertices, (const GrBuildVertex *)vertices + vertexCount);
        idx.assign(indices, indices + indexCount);
    }
    // Flattens a vertex into eight floats so that one EXPECT_EQ compares it exactly and prints it
    // whole on failure. It suits values that need no rounding; ExpectNear serves the trigonometric
    // ones.
    std::vector<float> Row(unsigned i) const {
        const GrBuildVertex &x = v[i];
        return {x.x, x.y, x.z, x.nx, x.ny, x.nz, x.u, x.v};
    }
};

// Compares all eight elements with a tolerance that grows with the expected value: 2e-6 around 0,
// and 1.4e-5 for a coordinate of 6. This absorbs the difference between float output and double
// expectations.
void ExpectNear(const GrBuildVertex &got, const double want[8], const char *what, unsigned i) {
    const float g[8] = {got.x, got.y, got.z, got.nx, got.ny, got.nz, got.u, got.v};
    for (int k = 0; k < 8; k++)
        EXPECT_NEAR(g[k], want[k], 2e-6 * (1 + std::fabs(want[k]))) << what << " vertex " << i
                                                                     << " element " << k;
}

class GrBuildTest : public GrTextureTest {
protected:
    // The base fixture is set up before Create. A failed ASSERT here keeps the test body from
    // running.
    void SetUp() override {
        GrTextureTest::SetUp();
        ASSERT_TRUE(Create());
    }
};

TEST_F(GrBuildTest, BoxMatchesItsTable) {
    // The extents differ on each axis, so swapped axes would show. The centre falls on x = 2, y =
    // 1, which floats hold exactly.
    const Coord3f m = {-1, -2, -3}, M = {5, 4, 7};
    HGrGeoset box = GrBuildBox(&m, &M);
    Pulled p(box);
    EXPECT_EQ(p.fvf, 0x105u);
    // Position (L = min, H = max, C = centre in x and y), normal, u, v.
    const float L = -1e9f, H = 1e9f, C = 0.5e9f;
    // Turns a table marker into a coordinate. L and H are compared for equality, which works
    // because the table stores the same constants; any other value means the midpoint, so C in x
    // gives (-1 + 5) / 2 = 2.
    auto pick = [&](float sel, float lo, float hi) {
        return sel == L ? lo : sel == H ? hi : (lo + hi) / 2;
    };
    // Five vertices for the bottom cap and five for the top, centre first, then four for each
    // side: 5 + 5 + 16 = 26. Corners are repeated because each face needs its own normal. Around
    // the sides u advances by a quarter per face, and the last side ends at 1 instead of returning
    // to 0, so the same corner has u = 0 on the first side and u = 1 on the last.
    const float table[26][8] = {
        {C, C, L, 0, 0, -1, 0, 0},        {L, L, L, 0, 0, -1, 0, 0.25},
        {H, L, L, 0, 0, -1, 0.25, 0.25},  {H, H, L, 0, 0, -1, 0.5, 0.25},
        {L, H, L, 0, 0, -1, 0.75, 0.25},  {C, C, H, 0, 0, 1, 0, 1},
        {L, L, H, 0, 0, 1, 0, 0.75},      {H, L, H, 0, 0, 1, 0.25, 0.75},
        {H, H, H, 0, 0, 1, 0.5, 0.75},    {L, H, H, 0, 0, 1, 0.75, 0.75},
        {L, L, L, 0, -1, 0, 0, 0.25},     {H, L, L, 0, -1, 0, 0.25, 0.25},
        {L, L, H, 0, -1, 0, 0, 0.75},     {H, L, H, 0, -1, 0, 0.25, 0.75},
        {H, L, L, 1, 0, 0, 0.25, 0.25},   {H, H, L, 1, 0, 0, 0.5, 0.25},
        {H, L, H, 1, 0, 0, 0.25, 0.75},   {H, H, H, 1, 0, 0, 0.5, 0.75},
        {H, H, L, 0, 1, 0, 0.5, 0.25},    {L, H, L, 0, 1, 0, 0.75, 0.25},
        {H, H, H, 0, 1, 0, 0.5, 0.75},    {L, H, H, 0, 1, 0, 0.75, 0.75},
        {L, H, L, -1, 0, 0, 0.75, 0.25},  {L, L, L, -1, 0, 0, 1, 0.25},
        {L, H, H, -1, 0, 0, 0.75, 0.75},  {L, L, H, -1, 0, 0, 1, 0.75},
    };
    // Must stop the test on a mismatch, since the loops below index the vertices without checking.
    ASSERT_EQ(p.v.size(), 26u);
    for (unsigned i = 0; i < 26; i++) {
        const float *r = table[i];
        // No vertex lies at half height, so z needs just the two-way choice.
        std::vector<float> want = {pick(r[0], m.x, M.x), pick(r[1], m.y, M.y), r[2] == L ? m.z : M.z,
                                   r[3], r[4], r[5], r[6], r[7]};
        EXPECT_EQ(p.Row(i), want) << "vertex " << i;
    }
    // Sixteen triangles: a fan of four per cap and two per side. The bottom fan runs in the
    // opposite direction to the top one so that both face outward.
    EXPECT_EQ(p.idx, (std::vector<u16>{0,  2,  1,  0,  3,  2,  0,  4,  3,  0,  1,  4,
                                       5,  6,  7,  5,  7,  8,  5,  8,  9,  5,  9,  6,
                                       10, 11, 12, 12, 11, 13, 14, 15, 16, 16, 15, 17,
                                       18, 19, 20, 20, 19, 21, 22, 23, 24, 24, 23, 25}));
    // Every triangle's winding agrees with its vertices' normal.
    for (size_t t = 0; t < p.idx.size(); t += 3) {
        const GrBuildVertex &a = p.v[p.idx[t]], &b = p.v[p.idx[t + 1]], &c = p.v[p.idx[t + 2]];
        double e1[3] = {b.x - a.x, b.y - a.y, b.z - a.z}, e2[3] = {c.x - a.x, c.y - a.y, c.z - a.z};
        // Cross product of two edges, whose direction follows the winding. For the first triangle
        // (0, 2, 1) the edges are (3, -3, 0) and (-3, -3, 0), giving z = -18; times the normal's
        // -1 that is 18, so the test passes. A triangle without area would give 0 and fail.
        double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                       e1[0] * e2[1] - e1[1] * e2[0]};
        EXPECT_GT(n[0] * a.nx + n[1] * a.ny + n[2] * a.nz, 0) << "triangle " << t / 3;
    }
    HandleClose(box);

    // A flat box is allowed; an inverted one is not.
    const Coord3f flat = {5, 4, -3};
    HandleClose(GrBuildBox(&m, &flat));
    // Only y is inverted (-2.5 is below -2), so the message has to come from the y check.
    const Coord3f below = {5, -2.5f, 7};
    // EXPECT_EXIT runs the call in a child process, so the exit does not end the test program.
    EXPECT_EXIT(GrBuildBox(&m, &below), ::testing::ExitedWithCode(1), "maxPoint.y >= minPoint.y");
}

TEST_F(GrBuildTest, DiscAndCylinderAgainstTrigonometry) {
    const double pi2 = 6.283185307179586;
    // 3 is the smallest count accepted, as the exits at the end of the test show for 2; 7 does not
    // divide the circle evenly into quarters, and 64 makes a fine rim.
    for (u32 n : {3u, 7u, 64u}) {
        const Coord3f centre = {2, -3, 0.5f};
        for (u32 uvMode : {0u, 1u}) {
            HGrGeoset disc = GrBuildDiscGeoset(&centre, 4, n, uvMode);
            Pulled p(disc);
            // One centre and n rim vertices. The disc repeats no rim vertex, so its last triangle
            // has to wrap.
            ASSERT_EQ(p.v.size(), n + 1);
            const double mid[8] = {2, -3, 0.5, 0, 0, -1, uvMode ? 0.5 : 0, uvMode ? 0.5 : 0};
            ExpectNear(p.v[0], mid, "disc", 0);
            for (u32 k = 0; k < n; k++) {
                double t = pi2 * k / n, c = std::cos(t), s = std::sin(t);
                // Mode 0 stores the bare cosine and sine, from -1 to 1. Mode 1 maps them into 0 to
                // 1 with v flipped. At k = 0 the vertex is (6, -3, 0.5), with u, v of (1, 0) or
                // (1, 0.5).
                const double want[8] = {2 + 4 * c, -3 + 4 * s, 0.5, 0, 0, -1,
                                        uvMode ? 0.5 + 0.5 * c : c, uvMode ? 0.5 - 0.5 * s : s};
                ExpectNear(p.v[k + 1], want, "disc", k + 1);
                // The modulo closes the fan: with n = 3 the last triangle, k = 2, is {0, 3, 1}.
                EXPECT_EQ(std::vector<u16>(p.idx.begin() + 3 * k, p.idx.begin() + 3 * k + 3),
                          (std::vector<u16>{0, (u16)(k + 1), (u16)((k + 1) % n + 1)}));
            }
            HandleClose(disc);
        }

        const float c2[2] = {1, 2}, z[2] = {-1, 3};  // |z1 - z0| / 2 = 2
        // The angle from the cylinder's middle to its rim, as a fraction of pi: atan2(2, 1.5) / pi
        // is about 0.295. The rims therefore get v of about 0.795 and 0.205, between the cap
        // centres at 1 and 0.
        const double r = 1.5, a = std::atan2(2.0, r) / 3.141592653589793;
        HGrGeoset ring = GrBuildRingGeoset(c2, (float)r, z, n);
        Pulled p(ring);
        // Each cap has a centre and n + 1 rim vertices, and the side has n + 1 pairs: 2(n + 2) +
        // 2(n + 1) = 4n + 6. The 12n indices are n triangles per cap and 2n for the side.
        ASSERT_EQ(p.v.size(), 4 * n + 6);
        ASSERT_EQ(p.idx.size(), 12 * n);
        const double top[8] = {1, 2, 3, 0, 0, 1, 0.5, 1}, bottom[8] = {1, 2, -1, 0, 0, -1, 0.5, 0};
        ExpectNear(p.v[0], top, "cap", 0);
        ExpectNear(p.v[n + 2], bottom, "cap", n + 2);
        for (u32 i = 0; i <= n; i++) {
            // The closing vertex at i = n takes angle 0, not 2 pi, so its position equals the
            // first one's without rounding, while u still reaches 1.
            double t = i < n ? pi2 * i / n : 0, c = std::cos(t), s = std::sin(t), u = (double)i / n;
            double x = 1 + r * c, y = 2 + r * s;
            const double rows[4][8] = {{x, y, 3, 0, 0, 1, u, 0.5 + a},
                                       {x, y, -1, 0, 0, -1, u, 0.5 - a},
                                       {x, y, 3, c, s, 0, u, 0.5 + a},
                                       {x, y, -1, c, s, 0, u, 0.5 - a}};
            // Where step i lands in the four runs: top rim, bottom rim, then side vertices
            // interleaved top and bottom. For n = 3 and i = 0 these are 1, 6, 10 and 11.
            const u32 at[4] = {1 + i, n + 3 + i, 2 * n + 4 + 2 * i, 2 * n + 5 + 2 * i};
            for (int k = 0; k < 4; k++)
                ExpectNear(p.v[at[k]], rows[k], "cylinder", at[k]);
        }
        // The seam closes exactly: the last side pair repeats the first at u = 1.
        for (u32 k : {0u, 1u}) {
            const GrBuildVertex &first = p.v[2 * n + 4 + k], &last = p.v[4 * n + 4 + k];
            EXPECT_EQ(last.x, first.x);
            EXPECT_EQ(last.y, first.y);
            EXPECT_EQ(last.nx, first.nx);
            EXPECT_EQ(last.u, 1.0f);
        }
        for (u32 i = 0; i < n; i++) {
            u32 s = 2 * n + 4 + 2 * i;
            std::vector<u16> want = {0, (u16)(i + 1), (u16)(i + 2)};
            EXPECT_EQ(std::vector<u16>(p.idx.begin() + 3 * i, p.idx.begin() + 3 * i + 3), want);
            // The bottom fan swaps the two rim vertices relative to the top fan, so it faces down.
            // For n = 3 and i = 0 it is {5, 7, 6}.
            want = {(u16)(n + 2), (u16)(n + 4 + i), (u16)(n + 3 + i)};
            EXPECT_EQ(std::vector<u16>(p.idx.begin() + 3 * (n + i), p.idx.begin() + 3 * (n + i) + 3),
                      want);
            // Two triangles join side pair i to pair i + 1. No modulo is needed because the seam
            // pair is stored twice.
            want = {(u16)s, (u16)(s + 1), (u16)(s + 2), (u16)(s + 2), (u16)(s + 1), (u16)(s + 3)};
            EXPECT_EQ(std::vector<u16>(p.idx.begin() + 6 * n + 6 * i,
                                       p.idx.begin() + 6 * n + 6 * i + 6),
                      want);
        }
        HandleClose(ring);
    }
    const float c2[2] = {0, 0}, z[2] = {0, 1};
    EXPECT_EXIT(GrBuildRingGeoset(c2, 1, z, 2), ::testing::ExitedWithCode(1), "rings >= 3");
    const Coord3f origin = {0, 0, 0};
    EXPECT_EXIT(GrBuildDiscGeoset(&origin, 1, 2, 0), ::testing::ExitedWithCode(1), "rings >= 3");
}

TEST_F(GrBuildTest, QuadTables) {
    const float rect[4] = {-2, 1, 3, 5};
    // Table 1 maps the quad to 0 to 1 with v falling as y rises; 0 and 7 are both expected to give
    // coordinates from -1 to 1.
    struct Case {
        u32 table;
        float uv[4][2];
    } cases[] = {
        {1, {{0, 1}, {0, 0}, {1, 1}, {1, 0}}},
        {0, {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}}},
        {7, {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}}},
    };
    // The rectangle is given as min x, min y, max x, max y, and the vertices go up the left edge,
    // then up the right one.
    const float xy[4][2] = {{-2, 1}, {-2, 5}, {3, 1}, {3, 5}};
    for (const Case &c : cases) {
        HGrGeoset quad = GrBuildQuadGeoset(rect, 0.25f, c.table);
        Pulled p(quad);
        ASSERT_EQ(p.v.size(), 4u);
        for (unsigned k = 0; k < 4; k++)
            EXPECT_EQ(p.Row(k), (std::vector<float>{xy[k][0], xy[k][1], 0.25f, 0, 0, -1,
                                                    c.uv[k][0], c.uv[k][1]}))
                << "table " << c.table << " vertex " << k;
        // Both triangles wind toward -z, like the normals: edges (0, 4) and (5, 0) of the first
        // give a cross product of -20.
        EXPECT_EQ(p.idx, (std::vector<u16>{0, 1, 2, 2, 1, 3}));
        HandleClose(quad);
    }
}

TEST_F(GrBuildTest, SolidColourBlocksDecode) {
    // Alpha 0 and 255 fit the 8-byte DXT1 block, while anything between takes DXT5 with 16 bytes.
    // The colours survive the 5- and 6-bit channels unchanged, so decoding can be compared
    // exactly: 0x84 is stored as 16 and expands to 16 * 8 + 16 / 4 = 132.
    struct Case {
        u32 argb, format;
        unsigned bytes;
        u32 decoded;
    } cases[] = {
        {0x00FF0000, GR_FORMAT_DXT1, 8, 0x00000000},  // transparent whatever the colour
        {0xFF0000FF, GR_FORMAT_DXT1, 8, 0xFF0000FF},
        {0xFF84FF00, GR_FORMAT_DXT1, 8, 0xFF84FF00},
        {0x80FF0000, GR_FORMAT_DXT5, 16, 0x80FF0000},
        {0x0100FF00, GR_FORMAT_DXT5, 16, 0x0100FF00},
        {0xFE0000FF, GR_FORMAT_DXT5, 16, 0xFE0000FF},
    };
    for (const Case &c : cases) {
        // One byte more than the largest block, so that the byte just after the output can be
        // checked against the fill pattern for either size.
        u8 block[GR_BUILD_SOLID_BLOCK_BYTES + 1];
        memset(block, 0xA5, sizeof(block));
        u32 format = 99;
        GrBuildSolidColorBlock(&c.argb, &format, block);
        EXPECT_EQ(format, c.format) << std::hex << c.argb;
        EXPECT_EQ(block[c.bytes], 0xA5) << "wrote past its block";
        // With all bits set the two end colours are equal, which selects DXT1's three-colour mode,
        // and index 3 in each texel then means transparent.
        if (!(c.argb >> 24)) {
            for (unsigned i = 0; i < 8; i++)
                EXPECT_EQ(block[i], 0xFF);
        }
        unsigned alphaEnc, colorMode;
        ASSERT_TRUE(ImgDxtGetModes(format, &alphaEnc, &colorMode));
        u32 words[4], pixels[16];
        // Copying into words gives the decoder aligned input; a DXT1 block fills only the first
        // two.
        memcpy(words, block, c.bytes);
        ImgDxtDecodeBlock(pixels, words, alphaEnc, colorMode);
        // Transparent pixels compare by alpha alone.
        const u32 mask = c.decoded >> 24 ? 0xFFFFFFFF : 0xFF000000;
        for (u32 px : pixels)
            EXPECT_EQ(px & mask, c.decoded) << std::hex << c.argb;
    }
}

TEST_F(GrBuildTest, SolidColourTexturesAndMaterials) {
    // One colour for each path: translucent, opaque and fully transparent.
    const u32 colours[] = {0x80FF0000, 0xFF0000FF, 0x00000000};
    for (u32 argb : colours) {
        HGrTexture texture = Keep(GrBuildSolidColorTextureEx(&argb, GR_TEXTURE_TRANSFER_OWNERSHIP));
        Info info = GetInfo(texture);
        EXPECT_EQ(info.dims[0], 4u);
        EXPECT_EQ(info.levels, 3u);
        // The remainder is 0 for alpha 0 and 255 alone, the two cases stored as DXT1; 0x80 leaves
        // 128 and expects DXT5.
        EXPECT_EQ(Format(texture), (argb >> 24) % 255 ? (u32)GR_FORMAT_DXT5 : (u32)GR_FORMAT_DXT1);
        const u32 mask = argb >> 24 ? 0xFFFFFFFF : 0xFF000000;
        // The levels are 4, 2 and 1 texels wide, so the last two are smaller than a compression
        // block and must still decode to the same colour.
        for (u32 level = 0; level < 3; level++)
            for (u32 px : Pixels(texture, 4 >> level, 4 >> level, level))
                EXPECT_EQ(px & mask, argb) << std::hex << argb << " level " << level;

        HGrTextureCube cube = GrBuildSolidColorCubeTexture(&argb, 0);
        u32 id = IGrTextureGetId(IGrTextureFromHandle((HGrTexture)cube));
        for (u32 face = 0; face < 6; face++) {
            u32 px[4] = {};
            DdiTextureCubeBlt(id, face, px, GR_FORMAT_ARGB8888, 4, 2);
            EXPECT_EQ(px[0] & mask, argb) << "face " << face;
        }
        HandleClose(cube);

        // One layer: loaded when opaque, blended (operation 7) otherwise; the builder's texture
        // lives on in the material only.
        HGrMaterial material = GrBuildSolidColorMaterialEx(&argb, GR_MATERIAL_DISABLE_CULLING, 0);
        CGrMaterial *ptr = GrMaterialFromHandle(material);
        ASSERT_TRUE(ptr->m_shader->m_data);
        // Alpha 0xFF expects operation 0; 0x80 and 0x00 both expect 7.
        EXPECT_EQ(ptr->m_shader->m_data->m_texOp, (std::vector<u32>{argb >> 24 == 255 ? 0u : 7u}));
        EXPECT_EQ(ptr->m_shader->m_data->m_texFlags, (std::vector<u32>{0}));
        EXPECT_EQ(ptr->m_textureSet->m_texture.size(), 1u);
        // A count of 1 means that the texture set holds the sole reference, so closing the
        // material releases the texture too.
        EXPECT_EQ(ptr->m_textureSet->m_texture[0]->GetRefCount(), 1);
        HandleClose(material);
    }
    const u32 opaque = 0xFF123456;
    HGrMaterial plain = GrBuildSolidColorMaterial(&opaque);
    EXPECT_EQ(GrMaterialFromHandle(plain)->m_shader->m_data->m_texOp, (std::vector<u32>{0}));
    HandleClose(plain);
}

TEST_F(GrBuildTest, ModelsHoldTheirGeometryAndMaterialOnly) {
    const u32 opaque = 0xFF204060;
    HGrMaterial material = GrBuildSolidColorMaterial(&opaque);
    const Coord3f centre = {1, 2, 3};
    const float c2[2] = {1, 2}, z[2] = {-1, 3}, rect[4] = {-2, 1, 3, 5};
    // Each case pairs a model builder with the geoset builder that takes the same shape arguments.
    // Wrapping them in functions delays the building until the handle count has been taken.
    struct Case {
        const char *what;
        std::function<HGrModel()> model;
        std::function<HGrGeoset()> geoset;
    } cases[] = {
        {"disc", [&] { return GrBuildDiscModel(&centre, 4, 5, 1, material); },
         [&] { return GrBuildDiscGeoset(&centre, 4, 5, 1); }},
        {"ring", [&] { return GrBuildRingModel(c2, 1.5f, z, 6, material); },
         [&] { return GrBuildRingGeoset(c2, 1.5f, z, 6); }},
        {"quad", [&] { return GrBuildQuadGeosetColored(rect, 0.25f, 1, material); },
         [&] { return GrBuildQuadGeoset(rect, 0.25f, 1); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const unsigned handles = HandleGetAllocCount();
        HGrModel model = c.model();
        // Only the model's own handle is left open.
        EXPECT_EQ(HandleGetAllocCount(), handles + 1);
        CIGrModel *ptr = GrModelFromHandle(model);
        ASSERT_EQ(ptr->m_submodel.Count(), 1u);
        const GrSubmodel &sub = ptr->m_submodel[0];
        // The submodel must point to the caller's material object itself, not to a duplicate.
        EXPECT_EQ(sub.material, GrMaterialFromHandle(material));
        EXPECT_TRUE(sub.visible);
        EXPECT_EQ(sub.color, 0xFFFFFFFFu);
        ASSERT_TRUE(sub.geoset);
        // The builder has closed its geoset handle by now, so the geometry is reached through the
        // id kept in the submodel.
        Pulled got(sub.geosetId);
        // Built after the handle check above, and closed before the final one, so its own handle
        // disturbs neither count.
        HGrGeoset reference = c.geoset();
        Pulled want(reference);
        HandleClose(reference);
        EXPECT_EQ(got.fvf, want.fvf);
        EXPECT_EQ(got.idx, want.idx);
        ASSERT_EQ(got.v.size(), want.v.size());
        for (unsigned i = 0; i < want.v.size(); i++)
            EXPECT_EQ(got.Row(i), want.Row(i)) << "vertex " << i;
        HandleClose(model);
        // Back to the starting count: closing the model leaves no handle open, and the shared
        // material's is still counted.
        EXPECT_EQ(HandleGetAllocCount(), handles);
    }
    // Three rings are valid, so the null material is what must be reported; the next call does the
    // reverse, with a valid material and too few rings.
    EXPECT_EXIT(GrBuildDiscModel(&centre, 1, 3, 0, nullptr), ::testing::ExitedWithCode(1),
                "materialPtr");
    EXPECT_EXIT(GrBuildDiscModel(&centre, 1, 2, 0, material), ::testing::ExitedWithCode(1),
                "rings >= 3");
    // Closed last because the builders in the table and the exit check above still use it.
    HandleClose(material);
}

}  // namespace
