// Draws on the OpenGL device on Mesa: the conventions of the device layer checked by hand and
// against golden images (pixel centres, pre-transformed quads, culling, fog), then render and
// texture-stage states as GL state, vertex input and the program cache.
#include <string.h>

#include <functional>
#include <set>

#include "Tests/Platform/Gfx/GfxGolden.h"
#include "Tests/Platform/Gfx/Gl/GlDeviceFixture.h"

namespace {

using namespace vs;

// The fields follow the order the vertex format lays down: four position floats, a packed colour,
// then two texture coordinates, 28 bytes in all. sizeof(TVertex) is passed as the stride of the
// draws, so a field added here needs a matching change in kTFvf.
struct TVertex {  // pre-transformed, with a colour and one texture set
    float x, y, z, rhw;
    u32 color;
    float u, v;
};
// The texture coordinate count is a number shifted into its own bit field, not a flag, so the 1
// here means one set.
constexpr u32 kTFvf = GFX_FVF_XYZRHW | GFX_FVF_DIFFUSE | (1 << GFX_FVF_TEXCOUNT_SHIFT);

// The tests share this fixture's pattern: set state, clear, draw, read the target back with
// Capture and look at single pixels with At. SetUp leaves kTFvf as the current vertex format, and
// a test that changes the format must set it again before it calls Quad.
class GfxGlDraw : public CGlDeviceTest {
protected:
    void SetUp() override {
        CGlDeviceTest::SetUp();
        // A skip or fatal failure inside the base SetUp returns only from that function, so it has
        // to be looked for here before m_device is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(m_device->SetFVF(kTFvf), GFX_OK);
        // The device's default culls counter-clockwise triangles; the quads below are clockwise.
        Clear(0xFF000000);
    }
    // Resets colour, depth and stencil together, with stencil going to 0, so what an earlier draw
    // left in the depth or stencil buffer cannot decide a later one. An ASSERT in here returns
    // from the helper only; the calling test records the failure and runs on.
    void Clear(u32 color, float z = 1.0f) {
        ASSERT_EQ(m_device->Clear(0, nullptr, GFX_CLEAR_TARGET | GFX_CLEAR_ZBUFFER | GFX_CLEAR_STENCIL,
                                  color, z, 0),
                  GFX_OK);
    }
    // A screen rectangle as a clockwise strip.
    u32 Quad(float x0, float y0, float x1, float y1, u32 color, float z = 0.5f) {
        // The first triangle runs top left, top right, bottom left, which is clockwise with y
        // pointing down, so it survives the default culling. An rhw of 1 keeps the interpolation
        // linear across the screen, and u and v run from 0 to 1 over the rectangle.
        TVertex q[4] = {{x0, y0, z, 1, color, 0, 0}, {x1, y0, z, 1, color, 1, 0},
                        {x0, y1, z, 1, color, 0, 1}, {x1, y1, z, 1, color, 1, 1}};
        // The device's result is returned rather than asserted, so each caller decides whether to
        // check it.
        return m_device->DrawPrimitiveUP(GFX_PT_TRIANGLESTRIP, 2, q, sizeof(TVertex));
    }
    // A clockwise strip of clip-space corners {x, y, z, w}, through a vertex program that passes
    // the position and the colour on; the fixture's vertex format is set again after.
    void ClipQuad(const float (&corners)[4][4], u32 color) {
        std::vector<u32> t = {0xFFFE0101};
        Dcl(&t, 0, GFX_DECLUSAGE_POSITION);
        Dcl(&t, 5, GFX_DECLUSAGE_COLOR);
        // Two copy instructions, v0 to the output position and v5 to the first output colour, then
        // the token that ends the program. Input registers 0 and 5 are the ones tied to position
        // and colour by the Dcl calls above.
        t.insert(t.end(), {1, Dst(RAST, 0), Src(V, 0), 1, Dst(OD, 0), Src(V, 5), 0x0000FFFF});
        IGfxVertexShader *shader = nullptr;
        ASSERT_EQ(m_device->CreateVertexShader(t.data(), (u32)t.size(), &shader), GFX_OK);
        // Offsets must agree with the local struct V below: a four-float position in bytes 0 to 15
        // and the packed colour at byte 16. All four floats are needed because callers choose w
        // themselves.
        const GfxVertexElement decl[] = {
            {0, 0, GFX_DECLTYPE_FLOAT4, 0, GFX_DECLUSAGE_POSITION, 0},
            {0, 16, GFX_DECLTYPE_D3DCOLOR, 0, GFX_DECLUSAGE_COLOR, 0},
            GFX_DECL_END,
        };
        IGfxVertexDeclaration *vd = nullptr;
        ASSERT_EQ(m_device->CreateVertexDeclaration(decl, &vd), GFX_OK);
        struct V {
            float x, y, z, w;
            u32 color;
        } q[4];
        for (int i = 0; i < 4; ++i)
            q[i] = {corners[i][0], corners[i][1], corners[i][2], corners[i][3], color};
        EXPECT_EQ(m_device->SetVertexDeclaration(vd), GFX_OK);
        EXPECT_EQ(m_device->SetVertexShader(shader), GFX_OK);
        EXPECT_EQ(m_device->DrawPrimitiveUP(GFX_PT_TRIANGLESTRIP, 2, q, sizeof(V)), GFX_OK);
        // The shader and declaration are unbound before they are released, so the device is not
        // left with them as its current state.
        m_device->SetVertexShader(nullptr);
        m_device->SetVertexDeclaration(nullptr);
        shader->Release();
        vd->Release();
        EXPECT_EQ(m_device->SetFVF(kTFvf), GFX_OK);
    }
    // Drops the alpha byte, so expected values are written as 0xRRGGBB. There is no bounds check:
    // x and y must lie inside the kW by kH image, and tests assert the image size before they
    // index it.
    u32 At(const std::vector<u32> &image, u32 x, u32 y) { return image[y * kW + x] & 0xFFFFFF; }
    // Compares byte by byte, so a difference in one channel cannot carry into the next: 0x80007F
    // and 0x7F0080 are near at tolerance 1, although they are far apart as integers. The top byte
    // is compared too, so both values need the same alpha, which At makes 0.
    static bool Near(u32 a, u32 b, int tolerance = 1) {
        for (int shift = 0; shift < 32; shift += 8)
            if (abs((int)((a >> shift) & 0xFF) - (int)((b >> shift) & 0xFF)) > tolerance)
                return false;
        return true;
    }
};

TEST_F(GfxGlDraw, PixelCentresAreWhereTheDeviceLayerPutsThem) {
    // Pre-transformed: an edge at X = 32.25 covers columns 0-32, one at Y = 16.25 starts at 17.
    ASSERT_EQ(Quad(-10, -10, 32.25f, 8, 0xFFFFFFFF), GFX_OK);
    // This quad runs past the right edge and the next one past the left and bottom edges, so only
    // the edges under test fall inside the target: the top at 16.25 here, the top and the right at
    // 32.25 there.
    ASSERT_EQ(Quad(48, 16.25f, 80, 40, 0xFFFFFFFF), GFX_OK);
    // The same edges from a vertex program in clip space: x = 2X / W - 1, y = 1 - 2Y / H.
    auto cx = [](float X) { return 2 * X / kW - 1; };
    // On the 64-pixel wide target, X = 32.25 gives cx = 64.5 / 64 - 1 = 0.0078125. The corner
    // stores twice that, 0.015625, with w = 2, and the divide by w brings it back. A pixel
    // adjustment that was not multiplied by w would have only half its effect here.
    auto cy = [](float Y) { return 1 - 2 * Y / kH; };
    // w = 2 everywhere: the adjustment scales with w.
    const float q[4][4] = {{2 * cx(-10), 2 * cy(16.25f), 0.5f, 2}, {2 * cx(32.25f), 2 * cy(16.25f), 0.5f, 2},
                           {2 * cx(-10), 2 * cy(40), 0.5f, 2}, {2 * cx(32.25f), 2 * cy(40), 0.5f, 2}};
    ClipQuad(q, 0xFF00FF00);
    std::vector<u32> image = Capture();
    ASSERT_EQ(image.size(), (size_t)kW * kH);
    // Rows 0 and 7 are the first and last visible rows of the first quad, whose bottom edge is at
    // 8. Column 32 has its centre left of 32.25 and is drawn; column 33 is not.
    for (u32 y : {0u, 7u}) {
        EXPECT_EQ(At(image, 32, y), 0xFFFFFFu) << "row " << y;
        EXPECT_EQ(At(image, 33, y), 0u) << "row " << y;
    }
    EXPECT_EQ(At(image, 60, 16), 0u);
    EXPECT_EQ(At(image, 60, 17), 0xFFFFFFu);
    // The clip-space quad must break at the same column and row as the pre-transformed ones:
    // column 32 is its last, row 17 its first.
    EXPECT_EQ(At(image, 32, 17), 0x00FF00u);
    EXPECT_EQ(At(image, 33, 17), 0u);
    EXPECT_EQ(At(image, 0, 16), 0u);
    EXPECT_EQ(At(image, 0, 17), 0x00FF00u);
    EXPECT_TRUE(GfxGoldenCompare("PixelCentres", image, kW, kH, m_glVersion));
}

// Edges exactly on pixel centres: a pixel whose centre lies on a top or left edge is drawn, one on a
// bottom or right edge is not, so clip space -1 to 1 fills the viewport and a pre-transformed
// quad from (X0, Y0) to (X1, Y1) covers columns X0 to X1 - 1 and rows Y0 to Y1 - 1.
TEST_F(GfxGlDraw, EdgesOnPixelCentresFollowTheTopLeftRule) {
    // The second case moves the viewport off the origin: the clip-space quad must fill columns 16
    // to 47 and rows 8 to 23, while the white quad, given in target pixels and not relative to the
    // viewport, covers columns 20 to 29 and rows 10 to 12. The third case lets the white quad hide
    // the green one entirely.
    struct Case {
        GfxViewport viewport;
        float x0, y0, x1, y1;   // a pre-transformed quad, screen pixels
    } cases[] = {
        {{0, 0, kW, kH, 0, 1}, 8, 8, 24, 20},
        {{16, 8, 32, 16, 0, 1}, 20, 10, 30, 13},
        {{0, 0, kW, kH, 0, 1}, 0, 0, kW, kH},
    };
    const float full[4][4] = {{-1, 1, 0.5f, 1}, {1, 1, 0.5f, 1}, {-1, -1, 0.5f, 1}, {1, -1, 0.5f, 1}};
    const GfxViewport whole = {0, 0, kW, kH, 0, 1};
    for (const Case &c : cases) {
        const GfxViewport &v = c.viewport;
        // The clear runs under the full viewport because a clear is confined to the current one.
        // Otherwise pixels outside the case's viewport would keep the previous case's colours and
        // fail the check for black.
        ASSERT_EQ(m_device->SetViewport(&whole), GFX_OK);
        ASSERT_EQ(m_device->Clear(0, nullptr, GFX_CLEAR_TARGET, 0xFF000000, 1, 0), GFX_OK);
        ASSERT_EQ(m_device->SetViewport(&v), GFX_OK);
        // Green goes down first and white over it at the same depth of 0.5, which the default
        // less-or-equal depth test lets through. A white edge one pixel off then shows as green or
        // white in the wrong place.
        ClipQuad(full, 0xFF00FF00);
        ASSERT_EQ(Quad(c.x0, c.y0, c.x1, c.y1, 0xFFFFFFFF), GFX_OK);
        std::vector<u32> image = Capture();
        ASSERT_EQ(image.size(), (size_t)kW * kH);
        // A misplaced edge spoils a whole line of pixels. Collecting the distinct rows and columns
        // keeps the failure message to a short list instead of one entry per pixel.
        std::set<u32> rows, columns;   // of the pixels that differ
        for (u32 y = 0; y < kH; ++y)
            for (u32 x = 0; x < kW; ++x) {
                const bool inView = x >= v.X && x < v.X + v.Width && y >= v.Y && y < v.Y + v.Height;
                const bool inQuad = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
                // The viewport test comes first, so a pixel outside it must be black whatever the
                // quad says. Both ranges include their low end and leave out the high one, which
                // is the top-left rule for edges on pixel centres.
                const u32 want = !inView ? 0u : inQuad ? 0xFFFFFFu : 0x00FF00u;
                if (At(image, x, y) != want)
                    rows.insert(y), columns.insert(x);
            }
        std::string wrong;
        for (u32 y : rows)
            wrong += " row " + std::to_string(y);
        for (u32 x : columns)
            wrong += " column " + std::to_string(x);
        EXPECT_TRUE(wrong.empty()) << "viewport at " << v.X << ", " << v.Y << ", quad at " << c.x0 << ", " << c.y0
                                   << ", wrong pixels on" << wrong;
    }
    m_device->SetViewport(&whole);
}

TEST_F(GfxGlDraw, PreTransformedQuadReproducesItsTexture) {
    IGfxTexture *tex = nullptr;
    ASSERT_EQ(m_device->CreateTexture(16, 16, 1, 0, GFX_FMT_A8R8G8B8, GFX_POOL_MANAGED, &tex,
                                      nullptr),
              GFX_OK);
    GfxLockedRect locked;
    ASSERT_EQ(tex->LockRect(0, &locked, nullptr, 0), GFX_OK);
    // Red follows x, green follows y and blue their exclusive or, so a swapped axis, a flip or a
    // shift by one texel changes the colour. Texel (5, 3) is 0xFF503060. The largest factor is 15
    // * 16 = 240, so no channel spills into the next.
    auto texel = [](u32 x, u32 y) { return 0xFF000000 | (x * 16) << 16 | (y * 16) << 8 | ((x ^ y) * 16); };
    for (u32 y = 0; y < 16; ++y)
        for (u32 x = 0; x < 16; ++x)
            ((u32 *)((u8 *)locked.pBits + y * locked.Pitch))[x] = texel(x, y);
    tex->UnlockRect(0);
    ASSERT_EQ(m_device->SetTexture(0, tex), GFX_OK);
    // Half a pixel up and left puts each texel centre on a pixel centre, point or linear.
    for (u32 filter : {GFX_TEXF_POINT, GFX_TEXF_LINEAR}) {
        // Both filters are set, so the result does not depend on whether the device sees the quad
        // as enlarged or reduced.
        m_device->SetSamplerState(0, GFX_SAMP_MINFILTER, filter);
        m_device->SetSamplerState(0, GFX_SAMP_MAGFILTER, filter);
        Clear(0xFF000000);
        // At pixel X the coordinate is (X + 0.5) / 16, the centre of texel X. The white vertex
        // colour leaves the texel unchanged when the default stage multiplies the two.
        ASSERT_EQ(Quad(-0.5f, -0.5f, 15.5f, 15.5f, 0xFFFFFFFF), GFX_OK);
        // This quad starts at column 24, outside the 16 by 16 block compared texel by texel below,
        // so it is checked through the golden image alone.
        ASSERT_EQ(Quad(23.5f, 7.5f, 55.5f, 23.5f, 0xFFFFFFFF), GFX_OK);  // twice the size
        std::vector<u32> image = Capture();
        ASSERT_EQ(image.size(), (size_t)kW * kH);
        // Linear filtering sees the device's tie nudge as a 1/256 weight of the next row.
        for (u32 y = 0; y < 16; ++y)
            for (u32 x = 0; x < 16; ++x)
                ASSERT_TRUE(Near(At(image, x, y), texel(x, y) & 0xFFFFFF, filter == GFX_TEXF_LINEAR))
                    << std::hex << At(image, x, y) << " at " << std::dec << x << ", " << y;
        // The tolerance above is the comparison itself, 1 for linear and 0 for point. Neighbouring
        // texels differ by at most 240 in a channel, so a 1/256 weight moves the result by less
        // than 1. The golden image is compared for point filtering only, since linear filtering
        // blends texels in the enlarged quad.
        if (filter == GFX_TEXF_POINT) {
            EXPECT_TRUE(GfxGoldenCompare("TexturedQuad", image, kW, kH, m_glVersion));
        }
    }
    m_device->SetTexture(0, nullptr);
    tex->Release();
}

TEST_F(GfxGlDraw, CullingDropsTrianglesByTheirWindingOnScreen) {
    // Left: clockwise on screen (y down); right: counter-clockwise.
    TVertex cw[3] = {{4, 4, 0.5f, 1, 0xFFFF0000, 0, 0}, {28, 4, 0.5f, 1, 0xFFFF0000, 0, 0},
                     {4, 28, 0.5f, 1, 0xFFFF0000, 0, 0}};
    TVertex ccw[3] = {{36, 4, 0.5f, 1, 0xFF00FF00, 0, 0}, {36, 28, 0.5f, 1, 0xFF00FF00, 0, 0},
                      {60, 4, 0.5f, 1, 0xFF00FF00, 0, 0}};
    // left and right say whether the red and the green triangle are expected to survive the mode.
    // Having both windings in every image shows that a mode drops one and keeps the other, not
    // just that something vanished.
    struct Case {
        u32 mode;
        bool left, right;
    } cases[] = {{GFX_CULL_NONE, true, true}, {GFX_CULL_CW, false, true},
                 {GFX_CULL_CCW, true, false}};
    for (const Case &c : cases) {
        Clear(0xFF000000);
        m_device->SetRenderState(GFX_RS_CULLMODE, c.mode);
        ASSERT_EQ(m_device->DrawPrimitiveUP(GFX_PT_TRIANGLELIST, 1, cw, sizeof(TVertex)), GFX_OK);
        ASSERT_EQ(m_device->DrawPrimitiveUP(GFX_PT_TRIANGLELIST, 1, ccw, sizeof(TVertex)), GFX_OK);
        std::vector<u32> image = Capture();
        ASSERT_EQ(image.size(), (size_t)kW * kH);
        // (8, 8) and (40, 8) each lie 4 pixels in from both straight sides of their triangle, well
        // away from the slanted side, so edge rules cannot affect the result.
        EXPECT_EQ(At(image, 8, 8), c.left ? 0xFF0000u : 0u) << "cull mode " << c.mode;
        EXPECT_EQ(At(image, 40, 8), c.right ? 0x00FF00u : 0u) << "cull mode " << c.mode;
        if (c.mode == GFX_CULL_NONE) {
            EXPECT_TRUE(GfxGoldenCompare("Culling", image, kW, kH, m_glVersion));
        }
    }
}

TEST_F(GfxGlDraw, VertexFogMixesTheFogColourBeforeBlending) {
    // oFog = -z * c0.z + c0.w, as the generated programs compute distance fog.
    std::vector<u32> t = {0xFFFE0101};
    Dcl(&t, 0, GFX_DECLUSAGE_POSITION);
    Dcl(&t, 5, GFX_DECLUSAGE_COLOR);
    t.insert(t.end(), {1, Dst(RAST, 0), Src(V, 0), 1, Dst(OD, 0), Src(V, 5)});
    // One multiply-add writes the fog output: v0.z negated, times c0.z, plus c0.w. The selectors
    // 0xAA and 0xFF spread the z and w components over all four, and the write mask 1 keeps the
    // result to the single fog component.
    t.insert(t.end(), {4, Dst(RAST, 1, 1), Src(V, 0, 0xAA, true), Src(C, 0, 0xAA), Src(C, 0, 0xFF)});
    t.push_back(0x0000FFFF);
    IGfxVertexShader *shader = nullptr;
    ASSERT_EQ(m_device->CreateVertexShader(t.data(), (u32)t.size(), &shader), GFX_OK);
    // Only z and w are read by the program, which gives fog = 1.25 - 2z; a depth of 0.4 yields
    // 0.45.
    const float haze[4] = {0, 0, 2.0f, 1.25f};
    ASSERT_EQ(m_device->SetVertexShaderConstantF(0, haze, 1), GFX_OK);
    // The four-float position format lets w come from the vertex. It is 1 throughout, so the z
    // given is also the depth after the divide.
    ASSERT_EQ(m_device->SetFVF(GFX_FVF_XYZW | GFX_FVF_DIFFUSE), GFX_OK);
    ASSERT_EQ(m_device->SetVertexShader(shader), GFX_OK);
    m_device->SetRenderState(GFX_RS_FOGENABLE, 1);
    m_device->SetRenderState(GFX_RS_FOGCOLOR, 0xFF2040C0);
    // With the depth test off, the three depths affect the fog and nothing else.
    m_device->SetRenderState(GFX_RS_ZENABLE, 0);
    struct V {
        float x, y, z, w;
        u32 color;
    };
    // Three columns at depths giving fog 1 (clamped from 1.25), 0.45 and 0 (clamped from -0.35).
    const float depths[3] = {0.0f, 0.4f, 0.8f};
    for (int i = 0; i < 3; ++i) {
        float x0 = -1 + i * 2.0f / 3, x1 = x0 + 2.0f / 3, z = depths[i];
        V q[4] = {{x0, 1, z, 1, 0xFFFFFF00}, {x1, 1, z, 1, 0xFFFFFF00},
                  {x0, -1, z, 1, 0xFFFFFF00}, {x1, -1, z, 1, 0xFFFFFF00}};
        ASSERT_EQ(m_device->DrawPrimitiveUP(GFX_PT_TRIANGLESTRIP, 2, q, sizeof(V)), GFX_OK);
    }
    m_device->SetVertexShader(nullptr);
    shader->Release();
    std::vector<u32> image = Capture();
    ASSERT_EQ(image.size(), (size_t)kW * kH);
    // Recomputes the mix on the CPU, rounding each channel to nearest. f = 1 gives the vertex
    // colour 0xFFFF00 and f = 0 the fog colour 0x2040C0. For f = 0.45 red is 32 + 223 * 0.45 =
    // 132.35, so 132, and the whole result is 0x84966A.
    auto expect = [](float f) {
        const float fog[3] = {0x20, 0x40, 0xC0}, colour[3] = {0xFF, 0xFF, 0x00};
        u32 out = 0;
        for (int k = 0; k < 3; ++k)
            out = out << 8 | (u32)(fog[k] + (colour[k] - fog[k]) * f + 0.5f);
        return out;
    };
    EXPECT_TRUE(Near(At(image, 10, 16), expect(1.0f))) << std::hex << At(image, 10, 16);
    EXPECT_TRUE(Near(At(image, 32, 16), expect(0.45f))) << std::hex << At(image, 32, 16);
    EXPECT_TRUE(Near(At(image, 54, 16), expect(0.0f))) << std::hex << At(image, 54, 16);
    EXPECT_TRUE(GfxGoldenCompare("Fog", image, kW, kH, m_glVersion));
}

TEST_F(GfxGlDraw, RenderStatesBecomeGlState) {
    IGfxDevice *d = m_device;
    // Alpha from the vertex colour, tested greater-or-equal 0x80.
    auto alphaTest = [&] {
        Clear(0xFF000000);
        d->SetRenderState(GFX_RS_ALPHATESTENABLE, 1);
        d->SetRenderState(GFX_RS_ALPHAFUNC, GFX_CMP_GREATEREQUAL);
        d->SetRenderState(GFX_RS_ALPHAREF, 0x80);
        d->SetTextureStageState(0, GFX_TSS_ALPHAOP, GFX_TOP_SELECTARG1);
        d->SetTextureStageState(0, GFX_TSS_ALPHAARG1, GFX_TA_DIFFUSE);
    };
    // The lambdas capture by reference and run later, in the loop below, not while the table is
    // built. Each one clears, sets its states and draws; the loop then compares the pixel at (x,
    // y) with want.
    struct Case {
        const char *what;
        std::function<void()> draw;
        u32 x, y, want;
    } cases[] = {
        {"blend source alpha over blue",
         [&] {
             Clear(0xFF0000FF);
             d->SetRenderState(GFX_RS_ALPHABLENDENABLE, 1);
             d->SetRenderState(GFX_RS_SRCBLEND, GFX_BLEND_SRCALPHA);
             d->SetRenderState(GFX_RS_DESTBLEND, GFX_BLEND_INVSRCALPHA);
             // Lets the vertex alpha 0x80 reach the blender: red is 255 * 128 / 255 = 0x80 and the
             // blue that stays is 255 * 127 / 255 = 0x7F.
             d->SetTextureStageState(0, GFX_TSS_ALPHAARG1, GFX_TA_DIFFUSE);
             Quad(0, 0, 64, 32, 0x80FF0000);
         },
         5, 5, 0x80007F},
        {"colour writes of red only",
         [&] {
             Clear(0xFF0000FF);
             // Mask bit 1 is red. White adds only its red to the blue already there, which gives
             // 0xFF00FF.
             d->SetRenderState(GFX_RS_COLORWRITEENABLE, 1);
             Quad(0, 0, 64, 32, 0xFFFFFFFF);
         },
         5, 5, 0xFF00FF},
        {"depth test less: the nearer quad",
         [&] {
             // The depth buffer starts at 0.5, between the two quads: 0.6 fails the test and 0.4
             // passes.
             Clear(0xFF000000, 0.5f);
             d->SetRenderState(GFX_RS_ZFUNC, GFX_CMP_LESS);
             Quad(0, 0, 64, 32, 0xFFFF0000, 0.6f);
             Quad(0, 0, 32, 32, 0xFF00FF00, 0.4f);
         },
         5, 5, 0x00FF00},
        {"depth test less: the farther quad is hidden",
         [&] {
             Clear(0xFF000000, 0.5f);
             d->SetRenderState(GFX_RS_ZFUNC, GFX_CMP_LESS);
             Quad(0, 0, 64, 32, 0xFFFF0000, 0.6f);
         },
         40, 5, 0},
        {"depth bias pulls an equal depth in front",
         [&] {
             Clear(0xFF000000, 0.5f);
             d->SetRenderState(GFX_RS_ZFUNC, GFX_CMP_LESS);
             float bias = -0.001f;
             u32 bits;
             // Render states are 32-bit integers, so the float's bits are copied unchanged; a cast
             // would turn -0.001 into 0. With the bias the quad's 0.5 becomes 0.499 and passes the
             // less test against 0.5; without it the quad would be rejected.
             memcpy(&bits, &bias, 4);
             d->SetRenderState(GFX_RS_DEPTHBIAS, bits);
             Quad(0, 0, 64, 32, 0xFFFF0000, 0.5f);
         },
         5, 5, 0xFF0000},
        {"stencil: only where the first pass wrote 1",
         [&] {
             Clear(0xFF000000);
             d->SetRenderState(GFX_RS_STENCILENABLE, 1);
             d->SetRenderState(GFX_RS_STENCILPASS, GFX_STENCILOP_REPLACE);
             d->SetRenderState(GFX_RS_STENCILREF, 1);
             // The first pass marks columns 0 to 15 in the stencil buffer with no colour written.
             // It also stores its depth of 0.5, and the second quad at the same depth still gets
             // through because the depth function is the default less-or-equal.
             d->SetRenderState(GFX_RS_COLORWRITEENABLE, 0);
             Quad(0, 0, 16, 32, 0xFFFFFFFF);
             d->SetRenderState(GFX_RS_COLORWRITEENABLE, 0xF);
             d->SetRenderState(GFX_RS_STENCILPASS, GFX_STENCILOP_KEEP);
             d->SetRenderState(GFX_RS_STENCILFUNC, GFX_CMP_EQUAL);
             Quad(0, 0, 64, 32, 0xFF00FF00);
         },
         5, 5, 0x00FF00},
        {"stencil: nothing where it did not",
         [&] {
             // This clear takes the stencil back to 0, wiping the 1s of the case before, so
             // nothing equals the reference of 1.
             Clear(0xFF000000);
             d->SetRenderState(GFX_RS_STENCILENABLE, 1);
             d->SetRenderState(GFX_RS_STENCILFUNC, GFX_CMP_EQUAL);
             d->SetRenderState(GFX_RS_STENCILREF, 1);
             Quad(0, 0, 64, 32, 0xFF00FF00);
         },
         40, 5, 0},
        {"wireframe leaves the middle",
         [&] {
             Clear(0xFF000000);
             d->SetRenderState(GFX_RS_FILLMODE, GFX_FILL_WIREFRAME);
             // The strip's shared diagonal runs from (62, 2) to (2, 30) and passes through the
             // exact centre (32, 16). The probe is at (40, 22) for that reason: at column 40 the
             // diagonal is near row 12.
             Quad(2, 2, 62, 30, 0xFFFFFFFF);
         },
         40, 22, 0},
        {"two stages: diffuse times the texture factor",
         [&] {
             Clear(0xFF000000);
             d->SetTextureStageState(0, GFX_TSS_COLOROP, GFX_TOP_SELECTARG1);
             d->SetTextureStageState(0, GFX_TSS_COLORARG1, GFX_TA_DIFFUSE);
             d->SetTextureStageState(0, GFX_TSS_ALPHAOP, GFX_TOP_SELECTARG1);
             d->SetTextureStageState(0, GFX_TSS_ALPHAARG1, GFX_TA_DIFFUSE);
             d->SetTextureStageState(1, GFX_TSS_COLOROP, GFX_TOP_MODULATE);
             d->SetTextureStageState(1, GFX_TSS_COLORARG1, GFX_TA_TFACTOR);
             d->SetTextureStageState(1, GFX_TSS_ALPHAOP, GFX_TOP_SELECTARG2);
             // Stage 0 passes on the yellow vertex colour 0xFFFF00 and stage 1 multiplies it by
             // the factor 0x00FF80. Only green is non-zero in both, so the result is 0x00FF00.
             d->SetRenderState(GFX_RS_TEXTUREFACTOR, 0xFF00FF80);
             Quad(0, 0, 64, 32, 0xFFFFFF00);
         },
         5, 5, 0x00FF00},
        {"alpha test on the 8-bit alpha: 0x80 passes greater-or-equal 0x80",
         [&] {
             alphaTest();
             Quad(0, 0, 32, 32, 0x80FFFFFF);
         },
         5, 5, 0xFFFFFF},
        {"alpha test on the 8-bit alpha: 0x7F fails",
         [&] {
             alphaTest();
             Quad(32, 0, 64, 32, 0x7FFFFFFF);
         },
         40, 5, 0},
    };
    // A case that changes a state not restored here passes it on to the cases after it.
    // STENCILREF, ALPHAREF, ALPHAFUNC, TEXTUREFACTOR and the stage 1 arguments do carry over, but
    // have no effect while their test or stage is off, and the cases that turn those on set the
    // values themselves.
    for (const Case &c : cases) {
        // Each case starts from the device's defaults.
        d->SetRenderState(GFX_RS_ALPHABLENDENABLE, 0);
        d->SetRenderState(GFX_RS_SRCBLEND, GFX_BLEND_ONE);
        d->SetRenderState(GFX_RS_DESTBLEND, GFX_BLEND_ZERO);
        d->SetRenderState(GFX_RS_COLORWRITEENABLE, 0xF);
        d->SetRenderState(GFX_RS_ZFUNC, GFX_CMP_LESSEQUAL);
        d->SetRenderState(GFX_RS_DEPTHBIAS, 0);
        d->SetRenderState(GFX_RS_STENCILENABLE, 0);
        d->SetRenderState(GFX_RS_STENCILFUNC, GFX_CMP_ALWAYS);
        d->SetRenderState(GFX_RS_STENCILPASS, GFX_STENCILOP_KEEP);
        d->SetRenderState(GFX_RS_FILLMODE, GFX_FILL_SOLID);
        d->SetRenderState(GFX_RS_ALPHATESTENABLE, 0);
        d->SetTextureStageState(0, GFX_TSS_COLOROP, GFX_TOP_MODULATE);
        d->SetTextureStageState(0, GFX_TSS_COLORARG1, GFX_TA_TEXTURE);
        d->SetTextureStageState(0, GFX_TSS_ALPHAOP, GFX_TOP_SELECTARG1);
        d->SetTextureStageState(0, GFX_TSS_ALPHAARG1, GFX_TA_TEXTURE);
        // Disabling stage 1 ends the chain after stage 0, which undoes the two-stage case.
        d->SetTextureStageState(1, GFX_TSS_COLOROP, GFX_TOP_DISABLE);
        c.draw();
        std::vector<u32> image = Capture();
        ASSERT_EQ(image.size(), (size_t)kW * kH);
        EXPECT_TRUE(Near(At(image, c.x, c.y), c.want))
            << c.what << ": " << std::hex << At(image, c.x, c.y);
    }
}

TEST_F(GfxGlDraw, BumpMappingMovesTheNextStagesCoordinates) {
    IGfxTexture *bump = nullptr, *colours = nullptr;
    // A single signed texel gives every pixel the same offset, so the whole quad reads one colour
    // from the second texture.
    ASSERT_EQ(m_device->CreateTexture(1, 1, 1, 0, GFX_FMT_V8U8, GFX_POOL_MANAGED, &bump, nullptr),
              GFX_OK);
    ASSERT_EQ(m_device->CreateTexture(4, 1, 1, 0, GFX_FMT_A8R8G8B8, GFX_POOL_MANAGED, &colours,
                                      nullptr),
              GFX_OK);
    GfxLockedRect locked;
    ASSERT_EQ(bump->LockRect(0, &locked, nullptr, 0), GFX_OK);
    ((i8 *)locked.pBits)[0] = 64;  // du = 64 / 127
    ((i8 *)locked.pBits)[1] = 0;
    bump->UnlockRect(0);
    ASSERT_EQ(colours->LockRect(0, &locked, nullptr, 0), GFX_OK);
    // The four colours split u into quarters, so the colour read back tells which quarter the
    // moved coordinate fell in. White, the last one, is expected in no case and would mean the
    // offset was too large.
    const u32 texels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    memcpy(locked.pBits, texels, sizeof(texels));
    colours->UnlockRect(0);
    m_device->SetTexture(0, bump);
    m_device->SetTexture(1, colours);
    m_device->SetTextureStageState(0, GFX_TSS_COLOROP, GFX_TOP_BUMPENVMAP);
    m_device->SetTextureStageState(1, GFX_TSS_COLOROP, GFX_TOP_SELECTARG1);
    m_device->SetTextureStageState(1, GFX_TSS_COLORARG1, GFX_TA_TEXTURE);
    m_device->SetTextureStageState(1, GFX_TSS_ALPHAOP, GFX_TOP_SELECTARG1);
    // TVertex has one set of coordinates, so stage 1 is pointed at set 0, the set the bump offset
    // is added to.
    m_device->SetTextureStageState(1, GFX_TSS_TEXCOORDINDEX, 0);
    struct Case {
        float m00;
        u32 want;
    } cases[] = {{0.0f, 0xFF0000}, {0.5f, 0x00FF00}, {1.0f, 0x0000FF}};
    for (const Case &c : cases) {
        u32 bits;
        // The matrix entry is a float passed through an integer state, so its bits are copied.
        // With du at about 0.504, an entry of 0.5 moves u from 0.1 to 0.352, the second texel, and
        // 1.0 moves it to 0.604, the third.
        memcpy(&bits, &c.m00, 4);
        m_device->SetTextureStageState(0, GFX_TSS_BUMPENVMAT00, bits);
        Clear(0xFF000000);
        // Every vertex samples u = 0.1: the first texel unless the bump moves it.
        TVertex q[4] = {{0, 0, 0.5f, 1, 0xFFFFFFFF, 0.1f, 0.5f}, {64, 0, 0.5f, 1, 0xFFFFFFFF, 0.1f, 0.5f},
                        {0, 32, 0.5f, 1, 0xFFFFFFFF, 0.1f, 0.5f}, {64, 32, 0.5f, 1, 0xFFFFFFFF, 0.1f, 0.5f}};
        ASSERT_EQ(m_device->DrawPrimitiveUP(GFX_PT_TRIANGLESTRIP, 2, q, sizeof(TVertex)), GFX_OK);
        std::vector<u32> image = Capture();
        ASSERT_EQ(image.size(), (size_t)kW * kH);
        EXPECT_EQ(At(image, 20, 10), c.want) << "bump matrix 00 = " << c.m00;
    }
    m_device->SetTexture(0, nullptr);
    m_device->SetTexture(1, nullptr);
    bump->Release();
    colours->Release();
}

// User clip planes: in clip space for a vertex program, in world space for the fixed-function
// stage (the world matrix moves the quad, not the plane); off again with their enable bits.
TEST_F(GfxGlDraw, ClipPlanesCutQuads) {
    // A vertex program's quad over the top half; the plane x >= 0 keeps its right half.
    const float plane[4] = {1, 0, 0, 0};
    ASSERT_EQ(m_device->SetClipPlane(0, plane), GFX_OK);
    ASSERT_EQ(m_device->SetRenderState(GFX_RS_CLIPPLANEENABLE, 1), GFX_OK);
    const float top[4][4] = {{-1, 1, 0.5f, 1}, {1, 1, 0.5f, 1}, {-1, 0, 0.5f, 1}, {1, 0, 0.5f, 1}};
    ClipQuad(top, 0xFF00FF00);
    // A fixed-function quad over the bottom half, from x = -1.5 to 0.5 moved right by 0.5 in
    // world space; plane 1 keeps world x <= 0.25, column 40 on.
    struct V {
        float x, y, z;
        u32 color;
    } q[4] = {{-1.5f, 0, 0.5f, 0xFFFF0000}, {0.5f, 0, 0.5f, 0xFFFF0000},
              {-1.5f, -1, 0.5f, 0xFFFF0000}, {0.5f, -1, 0.5f, 0xFFFF0000}};
    // Vectors are rows here, so the translation sits in elements 12 to 14. The 0.5 moves the
    // quad's x range from -1.5..0.5 to -1..1, the full width of the target.
    float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5f, 0, 0, 1};
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    ASSERT_EQ(m_device->SetTransform(GFX_TS_WORLD, world), GFX_OK);
    ASSERT_EQ(m_device->SetTransform(GFX_TS_VIEW, identity), GFX_OK);
    ASSERT_EQ(m_device->SetTransform(GFX_TS_PROJECTION, identity), GFX_OK);
    // Reads as 0.25 - x >= 0 in world space. World x = 0.25 falls at (0.25 + 1) / 2 * 64 = 40. Had
    // the plane been applied before the world matrix, the cut would be at world x = 0.75, column
    // 56.
    const float worldPlane[4] = {-1, 0, 0, 0.25f};
    ASSERT_EQ(m_device->SetClipPlane(1, worldPlane), GFX_OK);
    // The enable state is a bit mask, one bit per plane: 2 turns plane 1 on and plane 0 off, so
    // the first plane does not cut this quad as well.
    ASSERT_EQ(m_device->SetRenderState(GFX_RS_CLIPPLANEENABLE, 2), GFX_OK);
    ASSERT_EQ(m_device->SetFVF(GFX_FVF_XYZ | GFX_FVF_DIFFUSE), GFX_OK);
    ASSERT_EQ(m_device->SetRenderState(GFX_RS_CULLMODE, GFX_CULL_NONE), GFX_OK);
    ASSERT_EQ(m_device->DrawPrimitiveUP(GFX_PT_TRIANGLESTRIP, 2, q, sizeof(V)), GFX_OK);
    std::vector<u32> image = Capture();
    ASSERT_EQ(image.size(), (size_t)kW * kH);
    EXPECT_EQ(At(image, 31, 8), 0u);
    EXPECT_EQ(At(image, 32, 8), 0x00FF00u);
    EXPECT_EQ(At(image, 39, 24), 0xFF0000u);
    EXPECT_EQ(At(image, 40, 24), 0u);
    EXPECT_TRUE(GfxGoldenCompare("ClipPlanes", image, kW, kH, m_glVersion));

    // No enable bits: the whole quad (in blue). An index past the device's planes is refused.
    ASSERT_EQ(m_device->SetRenderState(GFX_RS_CLIPPLANEENABLE, 0), GFX_OK);
    // There is no clear in between: the blue quad has the same depth as the red one and passes the
    // less-or-equal test. Column 60 was cut before, so blue there shows that the planes are off.
    for (V &v : q) v.color = 0xFF0000FF;
    ASSERT_EQ(m_device->DrawPrimitiveUP(GFX_PT_TRIANGLESTRIP, 2, q, sizeof(V)), GFX_OK);
    image = Capture();
    EXPECT_EQ(At(image, 0, 24), 0x0000FFu);
    EXPECT_EQ(At(image, 60, 24), 0x0000FFu);
    // Index 8 is one past the last accepted plane, 7.
    EXPECT_EQ(m_device->SetClipPlane(8, plane), (u32)GFX_ERR_INVALIDCALL);
    EXPECT_EQ(m_device->SetClipPlane(0, nullptr), (u32)GFX_ERR_INVALIDCALL);
}

TEST_F(GfxGlDraw, ResetPutsTheStatesBackToTheDefaults) {
    // The states are chosen so that any leftover shows in the grey drawn at the end: a surviving
    // stage setup would give blue 0x0000FF, and a surviving write mask, which lets only blue
    // through, 0x000080.
    m_device->SetTextureStageState(0, GFX_TSS_COLOROP, GFX_TOP_SELECTARG1);
    m_device->SetTextureStageState(0, GFX_TSS_COLORARG1, GFX_TA_TFACTOR);
    m_device->SetRenderState(GFX_RS_TEXTUREFACTOR, 0xFF0000FF);
    m_device->SetRenderState(GFX_RS_COLORWRITEENABLE, 0x4);
    GfxPresentParameters p = Params(kW, kH);
    ASSERT_EQ(m_device->Reset(&p), GFX_OK);
    ASSERT_EQ(m_device->SetFVF(kTFvf), GFX_OK);  // nothing stays bound either
    Clear(0xFF000000);
    ASSERT_EQ(Quad(0, 0, 64, 32, 0xFF808080), GFX_OK);
    std::vector<u32> image = Capture();
    ASSERT_EQ(image.size(), (size_t)kW * kH);
    EXPECT_EQ(At(image, 5, 5), 0x808080u);
}

TEST_F(GfxGlDraw, BuffersIndicesAndTheProgramCache) {
    // Matches the GFX_FVF_XYZ | GFX_FVF_DIFFUSE format set further down: three floats and a packed
    // colour, 16 bytes.
    struct Vtx {
        float x, y, z;
        u32 color;
    };
    IGfxVertexBuffer *vb = nullptr;
    IGfxIndexBuffer *ib = nullptr;
    ASSERT_EQ(m_device->CreateVertexBuffer(8 * sizeof(Vtx), GFX_USAGE_WRITEONLY, 0,
                                           GFX_POOL_DEFAULT, &vb, nullptr),
              GFX_OK);
    ASSERT_EQ(m_device->CreateIndexBuffer(12, GFX_USAGE_WRITEONLY, GFX_FMT_INDEX16,
                                          GFX_POOL_DEFAULT, &ib, nullptr),
              GFX_OK);
    void *data = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &data, GFX_LOCK_DISCARD), GFX_OK);
    // Four unused vertices first, then the right half of the target in clip space.
    Vtx verts[8] = {};
    // The leading four vertices stay zero. If the base vertex of 4 were ignored, the indices would
    // pick those, the triangles would have no area and the right half would stay black.
    const Vtx quad[4] = {{0, 1, 0.5f, 0xFF00FFFF}, {1, 1, 0.5f, 0xFF00FFFF},
                       {0, -1, 0.5f, 0xFF00FFFF}, {1, -1, 0.5f, 0xFF00FFFF}};
    memcpy(verts + 4, quad, sizeof(quad));
    memcpy(data, verts, sizeof(verts));
    vb->Unlock();
    ASSERT_EQ(ib->Lock(0, 0, &data, 0), GFX_OK);
    // Two triangles from four corners. Six 16-bit indices fill the 12-byte buffer exactly, which
    // the out-of-range draw below depends on.
    const u16 indices[6] = {0, 1, 2, 2, 1, 3};
    memcpy(data, indices, sizeof(indices));
    ib->Unlock();
    // An identity vertex program over the fixed-function-style format.
    std::vector<u32> t = {0xFFFE0101};
    Dcl(&t, 0, GFX_DECLUSAGE_POSITION);
    Dcl(&t, 5, GFX_DECLUSAGE_COLOR);
    // The vertex format has only x, y and z, so the program copies those three and takes the
    // position's w from c0.w, which must therefore be set to 1 before drawing.
    t.insert(t.end(), {1, Dst(RAST, 0, 0x7), Src(V, 0), 1, Dst(RAST, 0, 0x8), Src(C, 0, 0xFF),
                       1, Dst(OD, 0), Src(V, 5), 0x0000FFFF});
    IGfxVertexShader *a = nullptr, *b = nullptr;
    ASSERT_EQ(m_device->CreateVertexShader(t.data(), (u32)t.size(), &a), GFX_OK);
    // Two objects are built from identical tokens, so only a cache that looks at the program's
    // content, not at the object, can share the linked program between them.
    ASSERT_EQ(m_device->CreateVertexShader(t.data(), (u32)t.size(), &b), GFX_OK);
    const float one[4] = {1, 1, 1, 1};
    m_device->SetVertexShaderConstantF(0, one, 1);
    // Two registers from 255 would reach 256, one past the end, and the call is refused.
    EXPECT_EQ(m_device->SetVertexShaderConstantF(255, one, 2), (u32)GFX_ERR_INVALIDCALL);
    ASSERT_EQ(m_device->SetFVF(GFX_FVF_XYZ | GFX_FVF_DIFFUSE), GFX_OK);
    ASSERT_EQ(m_device->SetStreamSource(0, vb, 0, sizeof(Vtx)), GFX_OK);
    ASSERT_EQ(m_device->SetIndices(ib), GFX_OK);
    ASSERT_EQ(m_device->SetVertexShader(a), GFX_OK);
    m_device->SetRenderState(GFX_RS_CULLMODE, GFX_CULL_NONE);
    // The 4 after the primitive type is added to each index, so indices 0 to 3 read vertices 4 to
    // 7.
    ASSERT_EQ(m_device->DrawIndexedPrimitive(GFX_PT_TRIANGLELIST, 4, 0, 4, 0, 2), GFX_OK);
    // The same source in a second object links nothing new.
    const u32 links = GfxGlLinkCount(m_device);
    EXPECT_GE(links, 1u);
    ASSERT_EQ(m_device->SetVertexShader(b), GFX_OK);
    ASSERT_EQ(m_device->DrawIndexedPrimitive(GFX_PT_TRIANGLELIST, 4, 0, 4, 0, 2), GFX_OK);
    EXPECT_EQ(GfxGlLinkCount(m_device), links);
    // Past the index buffer, and without indices, nothing is drawn.
    EXPECT_EQ(m_device->DrawIndexedPrimitive(GFX_PT_TRIANGLELIST, 4, 0, 4, 3, 2),
              (u32)GFX_ERR_INVALIDCALL);
    // The refused draw before this asked for two triangles from index 3, that is indices 3 to 8 of
    // a buffer that holds 0 to 5.
    std::vector<u32> image = Capture();
    ASSERT_EQ(image.size(), (size_t)kW * kH);
    EXPECT_EQ(At(image, 10, 10), 0u);
    EXPECT_EQ(At(image, 40, 10), 0x00FFFFu);
    // With the shader, format and vertex stream still in place, the missing index buffer is the
    // one thing that can make the next draw fail.
    m_device->SetIndices(nullptr);
    EXPECT_EQ(m_device->DrawIndexedPrimitive(GFX_PT_TRIANGLELIST, 4, 0, 4, 0, 2),
              (u32)GFX_ERR_INVALIDCALL);
    m_device->SetVertexShader(nullptr);
    m_device->SetStreamSource(0, nullptr, 0, 0);
    a->Release();
    b->Release();
    vb->Release();
    ib->Release();
}

TEST_F(GfxGlDraw, DeclarationsTheDeviceCannotDrawAreRefused) {
    // Two elements claim the same usage with the same usage index, so the position would have two
    // sources. In the frame layout below, the two texture sets differ in usage index, 0 and 1, and
    // so do not clash.
    const GfxVertexElement twice[] = {
        {0, 0, GFX_DECLTYPE_FLOAT3, 0, GFX_DECLUSAGE_POSITION, 0},
        {0, 12, GFX_DECLTYPE_FLOAT3, 0, GFX_DECLUSAGE_POSITION, 0},
        GFX_DECL_END,
    };
    const GfxVertexElement psize[] = {
        {0, 0, GFX_DECLTYPE_FLOAT1, 0, GFX_DECLUSAGE_PSIZE, 0},
        GFX_DECL_END,
    };
    const GfxVertexElement badType[] = {
        {0, 0, GFX_DECLTYPE_UNUSED, 0, GFX_DECLUSAGE_POSITION, 0},
        GFX_DECL_END,
    };
    // The tangent-frame layout of the back end: packed vectors as colours, two texture sets.
    const GfxVertexElement frame[] = {
        {0, 0, GFX_DECLTYPE_FLOAT3, 0, GFX_DECLUSAGE_POSITION, 0},
        {0, 12, GFX_DECLTYPE_D3DCOLOR, 0, GFX_DECLUSAGE_BLENDINDICES, 0},
        {0, 16, GFX_DECLTYPE_D3DCOLOR, 0, GFX_DECLUSAGE_NORMAL, 0},
        {0, 20, GFX_DECLTYPE_D3DCOLOR, 0, GFX_DECLUSAGE_TANGENT, 0},
        {0, 24, GFX_DECLTYPE_D3DCOLOR, 0, GFX_DECLUSAGE_BINORMAL, 0},
        {0, 28, GFX_DECLTYPE_FLOAT2, 0, GFX_DECLUSAGE_TEXCOORD, 0},
        {0, 36, GFX_DECLTYPE_FLOAT2, 0, GFX_DECLUSAGE_TEXCOORD, 1},
        GFX_DECL_END,
    };
    for (const GfxVertexElement *e : {twice, psize, badType}) {
        // Starts as null so that the check after the call shows a refused declaration hands back
        // no object, which also means there is nothing to release.
        IGfxVertexDeclaration *decl = nullptr;
        EXPECT_EQ(m_device->CreateVertexDeclaration(e, &decl), (u32)GFX_ERR_INVALIDCALL);
        EXPECT_EQ(decl, nullptr);
    }
    // The accepted layout packs four 4-byte vectors between the position and the texture sets: 12
    // + 4 * 4 = 28 is where the first set starts, and the second follows at 36.
    IGfxVertexDeclaration *decl = nullptr;
    EXPECT_EQ(m_device->CreateVertexDeclaration(frame, &decl), GFX_OK);
    ASSERT_TRUE(decl);
    decl->Release();
    EXPECT_EQ(m_device->SetFVF(GFX_FVF_XYZB1 | GFX_FVF_LASTBETA_D3DCOLOR | GFX_FVF_NORMAL), GFX_OK);
    // A format without a position can be set, not drawn.
    EXPECT_EQ(m_device->SetFVF(0x400), GFX_OK);
    // The vertex contents do not matter, since the draw has to be refused because of the format
    // before any of them is used.
    TVertex v[3] = {};
    EXPECT_EQ(m_device->DrawPrimitiveUP(GFX_PT_TRIANGLELIST, 1, v, sizeof(TVertex)),
              (u32)GFX_ERR_INVALIDCALL);
}

}  // namespace
