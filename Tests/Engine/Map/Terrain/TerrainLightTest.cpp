/*
 * Baked terrain light is one byte per height sample, computed from the sample, its four neighbours
 * and a light direction. Flat and sloped ground are checked against known results first, then
 * random heights against a Python reference. The last test lights compressed heights and compares
 * them with TerrainLightArray, so it leans on the earlier tests having shown that function to be
 * right.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Map/Terrain/TerrainLight.h"
#include "Tests/TestSupport.h"

namespace {

// A unit vector in the x-z plane: 40 degrees gives about (0.766, 0, 0.643).
std::array<float, 3> Light(double elevationDegrees) {
    double e = elevationDegrees * M_PI / 180.0;
    return {(float)std::cos(e), 0.0f, (float)std::sin(e)};
}

// All nine samples must agree, the border ones too, because a missing neighbour is replaced by the
// sample's own height and the ground stays flat.
u8 LightFlat(const std::array<float, 3> &light) {
    std::vector<float> heights(9, 250.0f);
    std::vector<u8> out(9);
    Coord2u dims = {3, 3};
    TerrainLightArray(&dims, light.data(), heights.data(), out.data());
    for (u8 v : out)
        EXPECT_EQ(v, out[0]);
    return out[4];
}

TEST(TerrainLight, FlatGround) {
    // On flat ground the cosine d is sin(40) = 0.643, and 255 * (1 - (1 - d)^4) = 250.85, which
    // rounds to 251.
    EXPECT_EQ(LightFlat(Light(40)), 251);
    EXPECT_EQ(LightFlat(Light(90)), 255);
    EXPECT_EQ(LightFlat(Light(0)), 0);
    // A lone sample takes its own height for every neighbour.
    Coord2u one = {1, 1};
    float h = -70.0f;
    u8 out = 0;
    TerrainLightArray(&one, Light(40).data(), &h, &out);
    EXPECT_EQ(out, 251);
}

TEST(TerrainLight, SlopeFacingTheLightIsBrighter) {
    // Height rising with x tilts the normal towards -x; falling, towards +x (the light's side).
    auto slope = [](float dh) {
        // The points are ordered by rows: the neighbour at -y, the one at -x, the sample itself,
        // then +x and +y.
        Coord3f p[5] = {{0, -96, 0}, {-96, 0, -dh}, {0, 0, 0}, {96, 0, dh}, {0, 96, 0}};
        return TerrainLightSample(p, Light(40).data());
    };
    // With dh = -60 the normal is about (0.53, 0, 0.85) and d about 0.95, against 0.64 on flat
    // ground; with dh = 60, d drops to about 0.14.
    EXPECT_GT(slope(-60), slope(0));
    EXPECT_LT(slope(60), slope(0));
}

// An independent double-precision reference with exact roots.
TEST(TerrainLight, MatchesDoublePrecisionReference) {
    // The script adds the unit normals of the four triangles around a sample, normalises the sum,
    // clamps its dot product with the light to 0..1 and applies 255 * (1 - (1 - d)^4), rounded: d
    // = 0.5 gives 239. It writes all the heights as floats, then one light byte per sample.
    const char *script =
        "import math, random, struct, sys\n"
        "rng = random.Random(113)\n"
        "w, h = 40, 24\n"
        "hs = [[rng.uniform(-400, 400) for x in range(w)] for y in range(h)]\n"
        "e = math.radians(40); L = (math.cos(e), 0.0, math.sin(e))\n"
        "def norm(v):\n"
        "    n = math.sqrt(sum(c * c for c in v)); return [c / n for c in v]\n"
        "def tri(a, b, c):\n"
        "    u = [c[i] - b[i] for i in range(3)]; v = [a[i] - b[i] for i in range(3)]\n"
        "    return norm([u[1]*v[2]-u[2]*v[1], u[2]*v[0]-u[0]*v[2], u[0]*v[1]-u[1]*v[0]])\n"
        "out = bytearray()\n"
        "for y in range(h):\n"
        "    for x in range(w):\n"
        "        c = hs[y][x]\n"
        "        U = (0, -96, hs[y-1][x] if y else c); D = (0, 96, hs[y+1][x] if y+1 < h else c)\n"
        "        W = (-96, 0, hs[y][x-1] if x else c); E = (96, 0, hs[y][x+1] if x+1 < w else c)\n"
        "        M = (0, 0, c)\n"
        "        ns = [tri(U, M, W), tri(U, E, M), tri(W, M, D), tri(M, E, D)]\n"
        "        N = norm([sum(n[i] for n in ns) for i in range(3)])\n"
        "        d = min(1.0, max(0.0, N[0] * L[0] + N[2] * L[2]))\n"
        "        out.append(int(math.floor(255 * (1 - (1 - d) ** 4) + 0.5)))\n"
        "with open(sys.argv[1], 'wb') as f:\n"
        "    f.write(struct.pack('<%df' % (w * h), *[v for row in hs for v in row]) + out)\n";
    std::string file = TestPythonOutput(script);
    const u32 w = 40, h = 24;
    // Four bytes of height and one of light per sample: 960 * 5 = 4800.
    ASSERT_EQ(file.size(), w * h * 5);
    std::vector<float> heights(w * h);
    memcpy(heights.data(), file.data(), w * h * 4);
    std::vector<u8> out(w * h);
    Coord2u dims = {w, h};
    std::array<float, 3> light = {(float)std::cos(40 * M_PI / 180), 0.0f,
                                  (float)std::sin(40 * M_PI / 180)};
    TerrainLightArray(&dims, light.data(), heights.data(), out.data());
    // The cast to u8 matters because char may be signed. Two steps of difference are allowed for
    // single-precision arithmetic.
    for (u32 i = 0; i < w * h; ++i)
        EXPECT_NEAR(out[i], (u8)file[w * h * 4 + i], 2) << i;
}

// A 64 x 32 terrain from the reference coder: lit from its decoded heights, delivered in blocks.
TEST(TerrainLight, BloatLightsDecodedHeightsInBlockOrder) {
    // The output is a 32-bit length, that many coded bytes, then 2048 decoded heights as 32-bit
    // integers. The fixed seed keeps the terrain the same from run to run.
    std::string file = TestPythonOutput(
        "import random, struct, sys\n"
        "sys.path.insert(0, '" VY_SOURCE_DIR "/Tools/content')\n"
        "import terrain_codec as tc\n"
        "hs = tc.random_terrain(random.Random(3), 64, 32)\n"
        "data, truth = tc.encode_heights(hs, 64, 32)\n"
        "open(sys.argv[1], 'wb').write(struct.pack('<I', len(data)) + data +\n"
        "                              struct.pack('<%di' % len(truth), *truth))\n");
    ASSERT_GT(file.size(), 4u);
    u32 bytes;
    memcpy(&bytes, file.data(), 4);
    ASSERT_EQ(file.size(), 4 + bytes + 64 * 32 * 4);
    std::vector<u8> coded(file.begin() + 4, file.begin() + 4 + bytes);
    // The truth comes chunk after chunk; the array wants rows of the whole terrain.
    std::vector<float> rows(64 * 32);
    for (u32 i = 0; i < 64 * 32; ++i) {
        i32 h;
        memcpy(&h, file.data() + 4 + bytes + 4 * i, 4);
        // Sample 1060 is chunk 1, row 1, column 4, and so goes to rows[1 * 64 + 1 * 32 + 4].
        u32 chunk = i / 1024, y = i % 1024 / 32, x = i % 32;
        rows[y * 64 + chunk * 32 + x] = (float)h;
    }
    Coord2u dims = {64, 32};
    std::vector<u8> lit(64 * 32);
    // Lit as one terrain, so samples on the chunk border use neighbours from the other chunk; the
    // block output must match that.
    TerrainLightArray(&dims, Light(40).data(), rows.data(), lit.data());

    TArray<u8> out;
    // An element already in the array shows that the light is appended: the count becomes 1 +
    // 2048, and the results start at index 1.
    out.Add(9);
    ASSERT_TRUE(TerrainLightBloat(&dims, Light(40).data(), bytes, coded.data(), &out));
    ASSERT_EQ(out.Count(), 1u + 64 * 32);
    for (u32 i = 0; i < 64 * 32; ++i) {
        u32 block = i / 1024, y = i % 1024 / 32, x = i % 32;
        ASSERT_EQ(out[1 + i], lit[y * 64 + block * 32 + x]) << i;
    }
    // Coded data cut to half its length must be reported as a failure; what the array holds
    // afterwards is not checked.
    EXPECT_FALSE(TerrainLightBloat(&dims, Light(40).data(), bytes / 2, coded.data(), &out));
}

}  // namespace
