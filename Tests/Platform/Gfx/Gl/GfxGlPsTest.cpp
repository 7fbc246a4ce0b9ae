// Pixel programs on the GL device: a table of small programs, each instruction kind once, drawn
// over fixed inputs into an ARGB target, against output colours worked out by hand; the programs
// it refuses; user clip planes cutting a quad.
#include <string.h>

#include "Tests/Platform/Gfx/GfxGolden.h"
#include "Tests/Platform/Gfx/Gl/GlDeviceFixture.h"

namespace GfxGlPsTestNs {
namespace {

// Tokens of pixel programs.
namespace ps {
enum : u32 { R = 0, V = 1, C = 2, T = 3 };
enum : u32 { NEG = 1, BIAS = 2, BX2 = 4, COMP = 6, X2 = 7, DZ = 9 };
enum : u32 { SAT = 0x00100000, SX2 = 1u << 24, SX4 = 2u << 24, SD2 = 15u << 24 };
enum : u32 { RGB = 7, A = 8 };
inline u32 Dst(u32 type, u32 n, u32 mask = 0xF, u32 mods = 0) {
    return 0x80000000 | type << 28 | mask << 16 | mods | n;
}
inline u32 Src(u32 type, u32 n, u32 swizzle = 0xE4, u32 mod = 0) {
    return 0x80000000 | type << 28 | swizzle << 16 | mod << 24 | n;
}
constexpr u32 kAlpha = 0xFF;  // .a replicated
constexpr u32 kRed = 0x00;
u32 Float(float f) {
    u32 b;
    memcpy(&b, &f, 4);
    return b;
}
}  // namespace ps

using namespace ps;

// Four texture sets of four components, a diffuse and a specular colour, pre-transformed.
struct PVertex {
    float x, y, z, rhw;
    u32 diffuse, specular;
    float t[4][4];
};
constexpr u32 kPFvf = GFX_FVF_XYZRHW | GFX_FVF_DIFFUSE | GFX_FVF_SPECULAR |
                      (4 << GFX_FVF_TEXCOUNT_SHIFT) | (2 << 16) | (2 << 18) | (2 << 20) | (2 << 22);

// Every stage samples a 2 x 1 texture with point filtering and clamping: u below 0.5 gives the
// left texel, from 0.5 the right one.
constexpr u32 kLeft = 0xFF204080, kRight = 0x80E0C0A0;
constexpr u32 kClearColour = 0x40112233;

class GfxGlPs : public CGlDeviceTest {
protected:
    void SetUp() override {
        CGlDeviceTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(m_device->CreateRenderTarget(kW, kH, GFX_FMT_A8R8G8B8, GFX_MULTISAMPLE_NONE, 0,
                                               FALSE, &m_target, nullptr),
                  GFX_OK);
        ASSERT_EQ(m_device->CreateTexture(2, 1, 1, 0, GFX_FMT_A8R8G8B8, GFX_POOL_MANAGED,
                                          &m_split, nullptr),
                  GFX_OK);
        GfxLockedRect locked;
        ASSERT_EQ(m_split->LockRect(0, &locked, nullptr, 0), GFX_OK);
        const u32 texels[2] = {kLeft, kRight};
        memcpy(locked.pBits, texels, sizeof(texels));
        m_split->UnlockRect(0);
        for (u32 s = 0; s < 4; ++s) {
            m_device->SetTexture(s, m_split);
            m_device->SetSamplerState(s, GFX_SAMP_ADDRESSU, GFX_TADDRESS_CLAMP);
            m_device->SetSamplerState(s, GFX_SAMP_ADDRESSV, GFX_TADDRESS_CLAMP);
            // Bump matrices: u moves by -4 du.
            m_device->SetTextureStageState(s, GFX_TSS_BUMPENVMAT00, Float(-4.0f));
            m_device->SetTextureStageState(s, GFX_TSS_BUMPENVLSCALE, Float(1.0f));
        }
        const float constants[8][4] = {
            {0.5f, 0.25f, 1.0f, 0.75f}, {0.2f, 0.4f, 0.6f, 0.8f}, {-0.5f, 0.5f, -1.0f, 0.25f},
            {0.9f, 0.9f, 0.9f, 0.9f},   {0.0f, 0.0f, 1.0f, 0.0f}, {0, 0, 0, 0},
            {0, 0, 0, 0},               {2.0f, -3.0f, 0.5f, 1.0f},
        };
        ASSERT_EQ(m_device->SetPixelShaderConstantF(0, constants[0], 8), GFX_OK);
        ASSERT_EQ(m_device->SetFVF(kPFvf), GFX_OK);
        m_device->SetRenderState(GFX_RS_CULLMODE, GFX_CULL_NONE);
    }
    void TearDown() override {
        if (m_device) {
            for (u32 s = 0; s < 4; ++s)
                m_device->SetTexture(s, nullptr);
            m_device->SetPixelShader(nullptr);
        }
        if (m_split)
            m_split->Release();
        if (m_target)
            m_target->Release();
        CGlDeviceTest::TearDown();
    }

    // Draws the screen with a program into the ARGB target and reads pixel (20, 10); the clear
    // colour where the program drew nothing.
    u32 Run(const std::vector<u32> &tokens) {
        IGfxPixelShader *shader = nullptr;
        EXPECT_EQ(m_device->CreatePixelShader(tokens.data(), (u32)tokens.size(), &shader), GFX_OK);
        if (!shader)
            return 0;
        IGfxSurface *bb = nullptr;
        m_device->GetRenderTarget(0, &bb);
        m_device->SetRenderTarget(0, m_target);
        m_device->Clear(0, nullptr, GFX_CLEAR_TARGET | GFX_CLEAR_ZBUFFER, kClearColour, 1.0f, 0);
        EXPECT_EQ(m_device->SetPixelShader(shader), GFX_OK);
        PVertex q[4];
        const float corners[4][2] = {{0, 0}, {kW, 0}, {0, kH}, {kW, kH}};
        for (int i = 0; i < 4; ++i)
            q[i] = {corners[i][0], corners[i][1], 0.5f, 1.0f, 0x80402010, 0x00FF8000,
                    {{0.25f, 0.5f, 0.5f, 1.0f}, {0.75f, 0.5f, 0.25f, 1.0f},
                     {0.5f, 0.0f, 0.25f, 0.5f}, {0.25f, -0.25f, 0.25f, 1.0f}}};
        EXPECT_EQ(m_device->DrawPrimitiveUP(GFX_PT_TRIANGLESTRIP, 2, q, sizeof(PVertex)), GFX_OK);
        m_device->SetPixelShader(nullptr);
        shader->Release();
        u32 pixel = 0;
        IGfxSurface *copy = nullptr;
        EXPECT_EQ(m_device->CreateOffscreenPlainSurface(kW, kH, GFX_FMT_A8R8G8B8,
                                                        GFX_POOL_SYSTEMMEM, &copy, nullptr),
                  GFX_OK);
        if (copy && m_device->GetRenderTargetData(m_target, copy) == GFX_OK) {
            GfxLockedRect locked;
            if (copy->LockRect(&locked, nullptr, GFX_LOCK_READONLY) == GFX_OK) {
                pixel = ((const u32 *)((const u8 *)locked.pBits + 10 * locked.Pitch))[20];
                copy->UnlockRect();
            }
        }
        if (copy)
            copy->Release();
        m_device->SetRenderTarget(0, bb);
        if (bb)
            bb->Release();
        return pixel;
    }

    static bool Near(u32 a, u32 b) {
        for (int shift = 0; shift < 32; shift += 8)
            if (abs((int)((a >> shift) & 0xFF) - (int)((b >> shift) & 0xFF)) > 2)
                return false;
        return true;
    }

    IGfxSurface *m_target = nullptr;
    IGfxTexture *m_split = nullptr;
};

// Inputs: v0 = (0.251, 0.125, 0.063, 0.502), texture coordinates t0 (0.25, 0.5, 0.5, 1),
// t1 (0.75, 0.5, 0.25, 1), t2 (0.5, 0, 0.25, 0.5), t3 (0.25, -0.25, 0.25, 1); constants c0 (0.5,
// 0.25, 1, 0.75), c1 (0.2, 0.4, 0.6, 0.8), c2 (-0.5, 0.5, -1, 0.25), c3 0.9, c4 (0, 0, 1, 0),
// c7 (2, -3, 0.5, 1); the left texel L (a 1, r 0.125, g 0.251, b 0.502), the right one R (a 0.502,
// r 0.878, g 0.753, b 0.627). Expected colours are ARGB.
TEST_F(GfxGlPs, InstructionsGiveTheirColours) {
    const u32 v11 = 0xFFFF0101, v12 = 0xFFFF0102, v14 = 0xFFFF0104;
    const u32 r0 = Dst(R, 0), r1 = Dst(R, 1);
    struct Case {
        const char *what;
        std::vector<u32> tokens;
        u32 want;
    };
    const Case cases[] = {
        {"tex, mov", {v11, 66, Dst(T, 0), 1, r0, Src(T, 0)}, kLeft},
        // v0 + c1, alpha saturated at the end.
        {"add", {v11, 2, r0, Src(V, 0), Src(C, 1)}, 0xFF7386A9},
        {"sub", {v11, 3, r0, Src(C, 1), Src(V, 0)}, 0x4C004689},
        // v0 * c0 + c2: (-0.375, 0.531, -0.937, 0.626).
        {"mad", {v11, 4, r0, Src(V, 0), Src(C, 0), Src(C, 2)}, 0xA0008700},
        {"mul", {v11, 5, r0, Src(C, 1), Src(V, 0)}, 0x660D0D0A},
        {"dp3", {v11, 8, r0, Src(C, 0), Src(C, 1)}, 0xCCCCCCCC},
        {"dp4", {v12, 9, r0, Src(C, 1), Src(V, 0)}, 0x8A8A8A8A},
        // c0 * c1 + (1 - c0) * v0.
        {"lrp", {v11, 18, r0, Src(C, 0), Src(C, 1), Src(V, 0)}, 0xB9393199},
        // r0.a = 0.75 > 0.5: c1.
        {"cnd", {v11, 1, r0, Src(C, 0), 80, r0, Src(R, 0, kAlpha), Src(C, 1), Src(V, 0)},
         0xCC336699},
        // c2 >= 0 per component: c0, else c1.
        {"cmp", {v12, 88, r0, Src(C, 2), Src(C, 0), Src(C, 1)}, 0xBF334099},
        // 1 - c1.
        {"complement", {v11, 1, r0, Src(C, 1, 0xE4, COMP)}, 0x33CC9966},
        // (c0 - 0.5) + 2 (c1 - 0.5) - c2 = (-0.1, -0.95, 1.7, 0.6).
        {"bias, signed, negate",
         {v11, 2, r1, Src(C, 0, 0xE4, BIAS), Src(C, 1, 0xE4, BX2), 2, r0, Src(R, 1),
          Src(C, 2, 0xE4, NEG)},
         0x990000FF},
        // 4 c0 c0 = (1, 0.25, 4, 2.25) stays beyond 1 in r1; times c1.
        {"x4 and the register range",
         {v11, 5, Dst(R, 1, 0xF, SX4), Src(C, 0), Src(C, 0), 5, r0, Src(R, 1), Src(C, 1)},
         0xFF331AFF},
        // (2 c0 c1 - c1) / 2 = (0, -0.1, 0.3, 0.2).
        {"x2, d2 and saturate",
         {v11, 5, Dst(R, 1, 0xF, SX2), Src(C, 0), Src(C, 1), 2, Dst(R, 0, 0xF, SD2 | SAT),
          Src(R, 1), Src(C, 1, 0xE4, NEG)},
         0x3300004C},
        // The co-issued move reads r0.r before the first instruction writes it.
        {"co-issue",
         {v11, 1, r0, Src(C, 0), 2, Dst(R, 0, RGB), Src(R, 0), Src(C, 1), 0x40000001,
          Dst(R, 0, A), Src(R, 0, kRed)},
         0x80B3A6FF},
        // The definition wins over the device's c3.
        {"def",
         {v11, 81, Dst(C, 3), Float(0.1f), Float(0.2f), Float(0.3f), Float(0.4f), 1, r0,
          Src(C, 3)},
         0x661A334D},
        {"texcoord", {v11, 64, Dst(T, 1), 1, r0, Src(T, 1)}, 0xFFBF8040},
        {"texkill", {v11, 65, Dst(T, 3), 1, r0, Src(C, 0)}, kClearColour},
        // t0 = L: u = 0.75 - 4 x 0.125 moves into the left texel.
        {"texbem", {v11, 66, Dst(T, 0), 67, Dst(T, 1), Src(T, 0), 1, r0, Src(T, 1)}, kLeft},
        // Scaled by t0.b (0.502).
        {"texbeml", {v11, 66, Dst(T, 0), 68, Dst(T, 1), Src(T, 0), 1, r0, Src(T, 1)},
         0x80102040},
        // L.a = 1 as u: the right texel; L.g = 0.251 as u: the left one.
        {"texreg2ar", {v11, 66, Dst(T, 0), 69, Dst(T, 1), Src(T, 0), 1, r0, Src(T, 1)}, kRight},
        {"texreg2gb", {v11, 66, Dst(T, 0), 70, Dst(T, 1), Src(T, 0), 1, r0, Src(T, 1)}, kLeft},
        // Rows t1 . t0 = 0.5625 (u) and t2 . t0 = 0.25 (v).
        {"texm3x2pad, texm3x2tex",
         {v11, 64, Dst(T, 0), 71, Dst(T, 1), Src(T, 0), 72, Dst(T, 2), Src(T, 0), 1, r0,
          Src(T, 2)},
         kRight},
        {"texm3x3pad, texm3x3tex",
         {v11, 64, Dst(T, 0), 73, Dst(T, 1), Src(T, 0), 73, Dst(T, 2), Src(T, 0), 74, Dst(T, 3),
          Src(T, 0), 1, r0, Src(T, 3)},
         kRight},
        // t1 . t0 = 0.5625 replicated.
        {"texdp3", {v12, 64, Dst(T, 0), 85, Dst(T, 1), Src(T, 0), 1, r0, Src(T, 1)}, 0x8F8F8F8F},
        // Version 1.4: t1's coordinates bumped by stage 2's matrix with L's red, sampled after
        // the phase: the left texel (the right one unbumped).
        {"texld, texcrd, bem, phase",
         {v14, 66, Dst(R, 1), Src(T, 0), 64, Dst(R, 2, RGB), Src(T, 1), 89, Dst(R, 2, 3),
          Src(R, 2), Src(R, 1), 0xFFFD, 66, Dst(R, 2), Src(R, 2), 1, r0, Src(R, 2)},
         kLeft},
        // t2 / w = (1, 0): the right texel; x2 doubles c0.
        {"_dw, _x2",
         {v14, 66, Dst(R, 3), Src(T, 2, 0xE4, 10), 2, r0, Src(R, 3), Src(C, 4, 0xE4, X2)},
         0x80E0C0FF},
    };
    for (const Case &c : cases) {
        std::vector<u32> t = c.tokens;
        t.push_back(0x0000FFFF);
        u32 got = Run(t);
        EXPECT_TRUE(Near(got, c.want)) << c.what << ": got " << std::hex << got << ", want "
                                       << c.want;
    }
}

// Before version 1.4 a stage with projected coordinates divides them by w, for texbem before
// the bump moves them: t2 = (0.5, 0, 0.25, 0.5) becomes (1, 0), less 0.5 x L.r: the right texel
// (unprojected, 0.5 - 0.06 would give the left one).
TEST_F(GfxGlPs, ProjectedCoordinatesAreDividedBeforeTheBump) {
    m_device->SetTextureStageState(2, GFX_TSS_TEXTURETRANSFORMFLAGS, GFX_TTFF_PROJECTED);
    m_device->SetTextureStageState(2, GFX_TSS_BUMPENVMAT00, Float(-0.5f));
    const u32 v11 = 0xFFFF0101;
    EXPECT_TRUE(Near(Run({v11, 66, Dst(T, 0), 67, Dst(T, 2), Src(T, 0), 1, Dst(R, 0), Src(T, 2),
                          0xFFFF}),
                     kRight));
    m_device->SetTextureStageState(2, GFX_TSS_TEXTURETRANSFORMFLAGS, 0);
    EXPECT_TRUE(Near(Run({v11, 66, Dst(T, 0), 67, Dst(T, 2), Src(T, 0), 1, Dst(R, 0), Src(T, 2),
                          0xFFFF}),
                     kLeft));
}

TEST_F(GfxGlPs, ProgramsTheTranslatorCannotTakeAreRefused) {
    const u32 v11 = 0xFFFF0101, v14 = 0xFFFF0104;
    const std::vector<u32> cases[] = {
        {v11, 2, Dst(R, 2), Src(C, 0), Src(C, 1), 0xFFFF},       // r2 past version 1.1
        {v14, 1, Dst(R, 6), Src(C, 0), 0xFFFF},                  // r6 past version 1.4
        {v11, 1, Dst(R, 0), Src(C, 8), 0xFFFF},                  // c8
        {v11, 66, Dst(T, 4), 0xFFFF},                            // t4 past version 1.1
        {v11, 31, 0x80000000, Dst(T, 0), 0xFFFF},                // dcl: an unknown instruction
        {v11, 1, Dst(R, 0), Src(C, 0) | 0x2000, 0xFFFF},         // relative addressing
        {v11, 9, Dst(R, 0), Src(C, 0), Src(C, 1), 0xFFFF},       // dp4 before version 1.2
        {v11, 0xFFFD, 0xFFFF},                                   // phase before version 1.4
        {0xFFFF0200, 1, Dst(R, 0), Src(C, 0), 0xFFFF},           // version 2.0
        {0xFFFE0101, 0xFFFF},                                    // a vertex program
        {v11, 1, Dst(R, 0), Src(C, 0)},                          // no end token
        {v11, 72, Dst(T, 1), Src(T, 0), 0xFFFF},                 // texm3x2tex without its pad
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        IGfxPixelShader *shader = reinterpret_cast<IGfxPixelShader *>(1);
        EXPECT_EQ(m_device->CreatePixelShader(cases[i].data(), (u32)cases[i].size(), &shader),
                  (u32)GFX_ERR_INVALIDCALL)
            << "case " << i;
        EXPECT_EQ(shader, nullptr);
    }
}

// The instructions the table does not draw still make shaders GL compiles and links.
TEST_F(GfxGlPs, RemainingTextureInstructionsLink) {
    const u32 v11 = 0xFFFF0101, v12 = 0xFFFF0102;
    const std::vector<u32> cases[] = {
        {v11, 64, Dst(T, 0), 73, Dst(T, 1), Src(T, 0), 73, Dst(T, 2), Src(T, 0), 76, Dst(T, 3),
         Src(T, 0), Src(C, 4), 1, Dst(R, 0), Src(T, 3), 0xFFFF},
        {v11, 64, Dst(T, 0), 73, Dst(T, 1), Src(T, 0), 73, Dst(T, 2), Src(T, 0), 77, Dst(T, 3),
         Src(T, 0), 1, Dst(R, 0), Src(T, 3), 0xFFFF},
        {v12, 66, Dst(T, 0), 82, Dst(T, 1), Src(T, 0), 83, Dst(T, 2), Src(T, 0), 64, Dst(T, 3),
         1, Dst(R, 0), Src(T, 1), 0xFFFF},
        {v12, 64, Dst(T, 0), 73, Dst(T, 1), Src(T, 0), 73, Dst(T, 2), Src(T, 0), 86, Dst(T, 3),
         Src(T, 0), 0, 1, Dst(R, 0), Src(T, 3), 0xFFFF},
    };
    const unsigned links = GfxGlLinkCount(m_device);
    for (const std::vector<u32> &t : cases)
        Run(t);
    EXPECT_EQ(GfxGlLinkCount(m_device), links + std::size(cases));
}

}  // namespace
}  // namespace GfxGlPsTestNs
