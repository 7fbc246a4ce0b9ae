// Textures and buffers of the OpenGL device on Mesa: every offered format filled with converted
// pixels and sampled by a small draw of the test's own, cube faces, render-target textures, the
// format checks and the buffers' lock kinds. Without GL here the tests skip with the reason.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <vector>

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Platform/Gfx/Gl/GfxGl.h"
#include "Platform/Gfx/Gl/GlFuncs.h"
#include "Platform/Gfx/GfxNull.h"
#include "Tests/Platform/Gfx/Gl/GlDeviceFixture.h"

namespace {

// Side in texels of the sampled textures and of the float target they are drawn into, so one
// fragment answers for one texel. In the DXT formats 8 texels make two 4 x 4 blocks, which is why
// those formats have 2 rows in the table below and not 8.
constexpr u32 kSide = 8;

// Fixture whose two helpers the tests chain: Make fills a managed texture through LockRect, and
// Sample draws a texture into a float target and reads the result back. Sample calls GL directly
// through m_gl beside the device's own calls, so it needs the GL context to be current.
class GfxGlTexture : public CGlDeviceTest {
protected:
    // Open can skip or fail the test, but gtest's macros return only from the function they stand
    // in, so SetUp has to look at the outcome itself before it asks the factory for a device.
    void SetUp() override {
        Open();
        if (IsSkipped() || HasFatalFailure())
            return;
        GfxPresentParameters p = Params(32, 32);
        ASSERT_EQ(m_factory->CreateDevice(0, GFX_DEVTYPE_HAL, m_window, 0, &p, &m_device), GFX_OK);
        ASSERT_TRUE(GlFuncsLoad(&m_gl));
    }
    // The test's own GL objects go before the base tears down the device. A skipped test has no
    // device and a test that never called Sample has m_program 0, so neither has anything to
    // delete here.
    void TearDown() override {
        if (m_device && m_program) {
            m_gl.DeleteProgram(m_program);
            m_gl.DeleteVertexArrays(1, &m_vao);
        }
        CGlDeviceTest::TearDown();
    }

    // Compiles one stage and hands the shader name to the caller, who deletes it. The check is an
    // EXPECT because an ASSERT cannot stand in a function that returns a value; after a failed
    // compile the name still comes back and the test is marked as failed.
    GLuint Shader(GLenum kind, const char *source) {
        GLuint s = m_gl.CreateShader(kind);
        m_gl.ShaderSource(s, 1, &source, nullptr);
        m_gl.CompileShader(s);
        GLint ok = 0;
        m_gl.GetShaderiv(s, GL_COMPILE_STATUS, &ok);
        EXPECT_TRUE(ok);
        return s;
    }
    // Texel (x, y) of level 0 of a 2-D texture as RGBA floats, fetched by a draw into a float
    // target: what a shader samples, swizzles included.
    std::vector<float> Sample(IGfxBaseTexture *texture) {
        // The program is built on the first call and kept for later ones. gtest makes a new
        // fixture object per test, so m_program starts at 0 again in the next test.
        if (!m_program) {
            // Vertices 0, 1 and 2 land at (-1, -1), (3, -1) and (-1, 3): one triangle that covers
            // the whole viewport without any vertex attributes.
            GLuint vs = Shader(GL_VERTEX_SHADER,
                               "#version 450\n"
                               "void main() {\n"
                               "  vec2 p = vec2((gl_VertexID & 1) * 4 - 1, (gl_VertexID & 2) * 2 - 1);\n"
                               "  gl_Position = vec4(p, 0, 1);\n"
                               "}\n");
            // gl_FragCoord lies at pixel centres, so (2.5, 5.5) truncates to texel (2, 5).
            // texelFetch applies no filtering or wrapping, which leaves the stored value and the
            // texture's swizzle.
            GLuint fs = Shader(GL_FRAGMENT_SHADER,
                               "#version 450\n"
                               "layout(binding = 0) uniform sampler2D t;\n"
                               "out vec4 o;\n"
                               "void main() { o = texelFetch(t, ivec2(gl_FragCoord.xy), 0); }\n");
            m_program = m_gl.CreateProgram();
            m_gl.AttachShader(m_program, vs);
            m_gl.AttachShader(m_program, fs);
            m_gl.LinkProgram(m_program);
            // The shaders are still attached, so GL only marks them for deletion and frees them
            // together with the program.
            m_gl.DeleteShader(vs);
            m_gl.DeleteShader(fs);
            // The array object stays empty, but a core profile refuses to draw while none is
            // bound.
            m_gl.GenVertexArrays(1, &m_vao);
        }
        GLuint target = 0, fbo = 0;
        m_gl.GenTextures(1, &target);
        m_gl.BindTexture(GL_TEXTURE_2D, target);
        // A 32-bit float target keeps negative values and values above 1, which the signed and
        // float format test reads; a normalized target would clamp them.
        m_gl.TexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA32F, kSide, kSide);
        m_gl.GenFramebuffers(1, &fbo);
        m_gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
        m_gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
        m_gl.Viewport(0, 0, kSide, kSide);
        m_gl.UseProgram(m_program);
        m_gl.BindVertexArray(m_vao);
        m_gl.ActiveTexture(GL_TEXTURE0);
        // Unit 0 is the one the fragment shader names with binding = 0. The texture under test is
        // bound here last, so the draw does not read the target it writes.
        m_gl.BindTexture(GL_TEXTURE_2D, GfxGlTextureName(texture));
        m_gl.DrawArrays(GL_TRIANGLES, 0, 3);
        // Component k of texel (x, y) is at (y * 8 + x) * 4 + k. ReadPixels starts at the row
        // where gl_FragCoord.y is lowest, which fetched texel row 0, so the result needs no
        // vertical flip.
        std::vector<float> out(kSide * kSide * 4);
        m_gl.ReadBuffer(GL_COLOR_ATTACHMENT0);
        m_gl.ReadPixels(0, 0, kSide, kSide, GL_RGBA, GL_FLOAT, out.data());
        EXPECT_EQ(m_gl.GetError(), (GLenum)GL_NO_ERROR);
        m_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
        m_gl.UseProgram(0);
        m_gl.DeleteFramebuffers(1, &fbo);
        m_gl.DeleteTextures(1, &target);
        return out;
    }
    // A managed 8 x 8 texture of one level holding bytes (rows of the level's pitch).
    IGfxTexture *Make(u32 format, const std::vector<u8> &bytes, u32 rowBytes, u32 rows) {
        IGfxTexture *t = nullptr;
        EXPECT_EQ(m_device->CreateTexture(kSide, kSide, 1, 0, format, GFX_POOL_MANAGED, &t,
                                          nullptr),
                  GFX_OK);
        // The failure is already recorded, so the null only tells the caller to stop; the tests
        // assert on it before they sample.
        if (!t)
            return nullptr;
        GfxLockedRect lock;
        EXPECT_EQ(t->LockRect(0, &lock, nullptr, 0), GFX_OK);
        // Rows are copied one at a time because the lock's pitch may be larger than rowBytes. For
        // DXT a row is a row of blocks. The source must hold at least rows * rowBytes bytes.
        for (u32 row = 0; row < rows; ++row)
            memcpy((u8 *)lock.pBits + (size_t)row * lock.Pitch, &bytes[(size_t)row * rowBytes],
                   rowBytes);
        EXPECT_EQ(t->UnlockRect(0), GFX_OK);
        // The caller owns the reference and releases it.
        return t;
    }

    GLuint m_program = 0, m_vao = 0;
};

// The converted form of random ARGB pixels in a graphics-core format, and those bytes read back
// as ARGB through the image library (for DXT2 and DXT4, as the DXT3 and DXT5 GL samples them).
struct Converted {
    std::vector<u8> bytes;
    std::vector<u32> argb;
};
// The same seed gives the same pixels on each run. Reading the packed bytes back puts the format's
// own loss into the expected values, so GL is compared with what the format can hold and not with
// the random source.
Converted Convert(u32 grFormat, u32 readAs, u32 seed) {
    std::mt19937 rng(seed);
    std::vector<u32> source(kSide * kSide);
    for (u32 &p : source)
        p = rng();
    Converted c;
    // Four bytes per texel, 256 in all, is room for the widest format used here; RGB565 fills 128
    // of them and DXT1 only 32.
    c.bytes.assign(kSide * kSide * 4, 0);
    c.argb.assign(kSide * kSide, 0);
    Coord2u dims = {kSide, kSide};
    void *from[1] = {source.data()}, *to[1] = {c.bytes.data()};
    ImgConvert(to, nullptr, grFormat, nullptr, from, nullptr, GR_FORMAT_ARGB8888, nullptr, &dims,
               1, 0, nullptr);
    void *back[1] = {c.argb.data()}, *packed[1] = {c.bytes.data()};
    ImgConvert(back, nullptr, GR_FORMAT_ARGB8888, nullptr, packed, nullptr, readAs, nullptr,
               &dims, 1, 0, nullptr);
    return c;
}

TEST_F(GfxGlTexture, EveryFormatSamplesAsItsConvertedPixels) {
    struct Row {
        u32 gfx, gr, readAs;
        // Layout of the packed bytes for 8 x 8 texels: A8R8G8B8 has 8 * 4 = 32 bytes in each of 8
        // rows, DXT1 has 2 blocks * 8 bytes = 16 in each of 2 rows.
        u32 rowBytes, rows;
        bool rgb, alpha;  // channels that carry data (the rest sample as constants)
        u32 rgbConst, alphaConst;
    } rows[] = {
        {GFX_FMT_A8R8G8B8, GR_FORMAT_ARGB8888, GR_FORMAT_ARGB8888, 32, 8, true, true, 0, 0},
        {GFX_FMT_X8R8G8B8, GR_FORMAT_XRGB8888, GR_FORMAT_XRGB8888, 32, 8, true, false, 0, 255},
        {GFX_FMT_R8G8B8, GR_FORMAT_RGB888, GR_FORMAT_RGB888, 24, 8, true, false, 0, 255},
        {GFX_FMT_A4R4G4B4, GR_FORMAT_ARGB4444, GR_FORMAT_ARGB4444, 16, 8, true, true, 0, 0},
        {GFX_FMT_A1R5G5B5, GR_FORMAT_ARGB1555, GR_FORMAT_ARGB1555, 16, 8, true, true, 0, 0},
        {GFX_FMT_X1R5G5B5, GR_FORMAT_RGB555, GR_FORMAT_RGB555, 16, 8, true, false, 0, 255},
        {GFX_FMT_R5G6B5, GR_FORMAT_RGB565, GR_FORMAT_RGB565, 16, 8, true, false, 0, 255},
        {GFX_FMT_L8, GR_FORMAT_L8, GR_FORMAT_L8, 8, 8, true, false, 0, 255},
        {GFX_FMT_A8L8, GR_FORMAT_AL88, GR_FORMAT_AL88, 16, 8, true, true, 0, 0},
        {GFX_FMT_A8, GR_FORMAT_A8, GR_FORMAT_A8, 8, 8, false, true, 0, 0},
        {GFX_FMT_DXT1, GR_FORMAT_DXT1, GR_FORMAT_DXT1, 16, 2, true, true, 0, 0},
        {GFX_FMT_DXT2, GR_FORMAT_DXT3, GR_FORMAT_DXT3, 32, 2, true, true, 0, 0},
        {GFX_FMT_DXT3, GR_FORMAT_DXT3, GR_FORMAT_DXT3, 32, 2, true, true, 0, 0},
        {GFX_FMT_DXT4, GR_FORMAT_DXT5, GR_FORMAT_DXT5, 32, 2, true, true, 0, 0},
        {GFX_FMT_DXT5, GR_FORMAT_DXT5, GR_FORMAT_DXT5, 32, 2, true, true, 0, 0},
    };
    for (const Row &r : rows) {
        // The format's number doubles as the seed, so a format keeps its pixels when rows are
        // added or moved.
        Converted c = Convert(r.gr, r.readAs, r.gfx);
        IGfxTexture *t = Make(r.gfx, c.bytes, r.rowBytes, r.rows);
        ASSERT_TRUE(t) << r.gfx;
        std::vector<float> s = Sample(t);
        // Only the largest difference is kept, so a wrong format gives one failure and not one per
        // channel. One step is allowed for rounding: a 5-bit 3 is 3 / 31 in GL, which rounds to 25
        // of 255, while repeating its high bits would give 24.
        int worst = 0;
        for (u32 i = 0; i < kSide * kSide; ++i) {
            const u32 p = c.argb[i];
            // Sample returns red, green, blue, alpha, while the pixel is packed as 0xAARRGGBB; the
            // shifts put both in the same order.
            const int want[4] = {r.rgb ? (int)(p >> 16 & 255) : (int)r.rgbConst,
                                 r.rgb ? (int)(p >> 8 & 255) : (int)r.rgbConst,
                                 r.rgb ? (int)(p & 255) : (int)r.rgbConst,
                                 r.alpha ? (int)(p >> 24) : (int)r.alphaConst};
            // A DXT1 texel of the transparent index samples as black in GL; the image library
            // keeps the block's colour. Only its alpha is compared.
            const int channels = r.gfx == GFX_FMT_DXT1 && (p >> 24) == 0 ? 3 : 0;
            // The value in channels is the first channel compared: 3 leaves only alpha, 0 takes
            // all four.
            for (int k = channels; k < 4; ++k)
                worst = std::max(worst, abs((int)lroundf(s[i * 4 + k] * 255) - want[k]));
        }
        EXPECT_LE(worst, 1) << "format " << r.gfx;
        t->Release();
    }
}

TEST_F(GfxGlTexture, SignedAndFloatFormatsSampleTheirValues) {
    std::vector<u8> vu(kSide * kSide * 2);
    // 37 is odd, so the 128 bytes are all different, and they hold both signs: byte 0 is 1, byte 4
    // is 149, which is -107 as a signed byte.
    for (u32 i = 0; i < vu.size(); ++i)
        vu[i] = (u8)(i * 37 + 1);
    std::vector<float> r32(kSide * kSide);
    // Quarter steps from -3 to 12.75 are exact in binary, which lets the check below ask for
    // equality.
    for (u32 i = 0; i < r32.size(); ++i)
        r32[i] = (float)i * 0.25f - 3.0f;
    std::vector<u8> r32Bytes(r32.size() * 4);
    memcpy(r32Bytes.data(), r32.data(), r32Bytes.size());
    IGfxTexture *a = Make(GFX_FMT_V8U8, vu, 16, 8);
    IGfxTexture *b = Make(GFX_FMT_R32F, r32Bytes, 32, 8);
    ASSERT_TRUE(a && b);
    std::vector<float> sa = Sample(a), sb = Sample(b);
    for (u32 i = 0; i < kSide * kSide; ++i) {
        for (int k = 0; k < 2; ++k) {
            // A signed normalized byte is divided by 127 and held at -1 or above, so -128 and -127
            // both mean -1. Byte 4, -107, should sample as about -0.8425.
            float want = std::max(-1.0f, (float)(i8)vu[i * 2 + k] / 127.0f);
            EXPECT_NEAR(sa[i * 4 + k], want, 1e-5) << i;
        }
        // Blue has to read as 1 here, where a plain two-channel GL texture would give 0.
        EXPECT_EQ(sa[i * 4 + 2], 1.0f);
        EXPECT_EQ(sb[i * 4], r32[i]);
        EXPECT_EQ(sb[i * 4 + 3], 1.0f);
    }
    a->Release();
    b->Release();
}

TEST_F(GfxGlTexture, CubeFaceAndRenderTargetRoundTrips) {
    IGfxCubeTexture *cube = nullptr;
    ASSERT_EQ(m_device->CreateCubeTexture(kSide, 1, 0, GFX_FMT_A8R8G8B8, GFX_POOL_MANAGED, &cube,
                                          nullptr),
              GFX_OK);
    // Each pixel carries its face, row and column, so a swapped face, a flipped image or a wrong
    // pitch changes the value read back.
    for (u32 face = 0; face < 6; ++face) {
        GfxLockedRect lock;
        ASSERT_EQ(cube->LockRect(face, 0, &lock, nullptr, 0), GFX_OK);
        for (u32 y = 0; y < kSide; ++y)
            for (u32 x = 0; x < kSide; ++x)
                ((u32 *)((u8 *)lock.pBits + y * lock.Pitch))[x] = 0xFF000000 | face << 16 | y << 8 | x;
        ASSERT_EQ(cube->UnlockRect(face, 0), GFX_OK);
    }
    IGfxSurface *face3 = nullptr, *copy = nullptr;
    ASSERT_EQ(cube->GetCubeMapSurface(3, 0, &face3), GFX_OK);
    ASSERT_EQ(m_device->CreateOffscreenPlainSurface(kSide, kSide, GFX_FMT_A8R8G8B8,
                                                    GFX_POOL_SYSTEMMEM, &copy, nullptr),
              GFX_OK);
    ASSERT_EQ(m_device->GetRenderTargetData(face3, copy), GFX_OK);
    GfxLockedRect lock;
    ASSERT_EQ(copy->LockRect(&lock, nullptr, GFX_LOCK_READONLY), GFX_OK);
    // Row 5, column 6 of face 3 was written as 0xFF030506.
    EXPECT_EQ(((u32 *)((u8 *)lock.pBits + 5 * lock.Pitch))[6], 0xFF030506u);
    copy->UnlockRect();
    face3->Release();
    cube->Release();

    // A render-target texture: cleared through its surface and read back.
    IGfxTexture *rt = nullptr;
    // The copy surface from the cube half is used again for this read-back, so it is released only
    // at the end.
    ASSERT_EQ(m_device->CreateTexture(kSide, kSide, 1, GFX_USAGE_RENDERTARGET, GFX_FMT_A8R8G8B8,
                                      GFX_POOL_DEFAULT, &rt, nullptr),
              GFX_OK);
    IGfxSurface *level = nullptr;
    ASSERT_EQ(rt->GetSurfaceLevel(0, &level), GFX_OK);
    ASSERT_EQ(m_device->SetRenderTarget(0, level), GFX_OK);
    ASSERT_EQ(m_device->Clear(0, nullptr, GFX_CLEAR_TARGET, 0x80336699, 1, 0), GFX_OK);
    ASSERT_EQ(m_device->GetRenderTargetData(level, copy), GFX_OK);
    ASSERT_EQ(copy->LockRect(&lock, nullptr, GFX_LOCK_READONLY), GFX_OK);
    // The first and the last pixel show that the clear reached opposite corners. An alpha of 0x80
    // also shows that alpha is stored and not forced to opaque.
    EXPECT_EQ(((u32 *)lock.pBits)[0], 0x80336699u);
    EXPECT_EQ(((u32 *)((u8 *)lock.pBits + 7 * lock.Pitch))[7], 0x80336699u);
    copy->UnlockRect();
    // The back buffer becomes the target again before the texture and its surface are released, so
    // the device is not left with them as its render target.
    IGfxSurface *bb = nullptr;
    ASSERT_EQ(m_device->GetBackBuffer(0, 0, GFX_BACKBUFFER_TYPE_MONO, &bb), GFX_OK);
    ASSERT_EQ(m_device->SetRenderTarget(0, bb), GFX_OK);
    bb->Release();
    level->Release();
    rt->Release();
    copy->Release();
}

TEST_F(GfxGlTexture, FormatChecksAnswerExactlyTheOfferedList) {
    auto listed = [](const u32 *list, unsigned n, u32 f) {
        for (unsigned i = 0; i < n; ++i)
            if (list[i] == f)
                return true;
        return false;
    };
    // The first 17 are a broad mix of colour, signed, float and compressed formats and the last 6
    // are further candidates; what to expect of each comes from the two device lists and not from
    // its place here.
    const u32 candidates[] = {
        GFX_FMT_A8R8G8B8, GFX_FMT_X8R8G8B8, GFX_FMT_R8G8B8, GFX_FMT_A4R4G4B4, GFX_FMT_A1R5G5B5,
        GFX_FMT_X1R5G5B5, GFX_FMT_R5G6B5,   GFX_FMT_L8,     GFX_FMT_A8L8,     GFX_FMT_A8,
        GFX_FMT_V8U8,     GFX_FMT_R32F,     GFX_FMT_DXT1,   GFX_FMT_DXT2,     GFX_FMT_DXT3,
        GFX_FMT_DXT4,     GFX_FMT_DXT5,     GFX_FMT_A4L4,   GFX_FMT_P8,       GFX_FMT_X4R4G4B4,
        GFX_FMT_A8B8G8R8, GFX_FMT_G16R16,   GFX_FMT_R16F,
    };
    for (u32 f : candidates) {
        // The lengths 17 and 6 are written out, so they have to change together with the lists.
        const bool texture = listed(g_gfxGlTextureFormats, 17, f);
        const bool target = listed(g_gfxGlRenderTargetFormats, 6, f);
        EXPECT_EQ(m_factory->CheckDeviceFormat(0, GFX_DEVTYPE_HAL, GFX_FMT_X8R8G8B8, 0,
                                               GFX_RTYPE_TEXTURE, f) == GFX_OK,
                  texture)
            << f;
        bool rt = m_factory->CheckDeviceFormat(0, GFX_DEVTYPE_HAL, GFX_FMT_X8R8G8B8,
                                               GFX_USAGE_RENDERTARGET, GFX_RTYPE_TEXTURE,
                                               f) == GFX_OK;
        EXPECT_EQ(rt, target) << f;
        // The answer must depend on the colour format alone, being the same for both depth
        // formats.
        for (u32 depth : {GFX_FMT_D24S8, GFX_FMT_D16})
            EXPECT_EQ(m_factory->CheckDepthStencilMatch(0, GFX_DEVTYPE_HAL, GFX_FMT_X8R8G8B8, f,
                                                        depth) == GFX_OK,
                      target)
                << f;
        // The device makes what the checks offer, and nothing else.
        IGfxTexture *t = nullptr;
        EXPECT_EQ(m_device->CreateTexture(8, 8, 0, 0, f, GFX_POOL_MANAGED, &t, nullptr) == GFX_OK,
                  texture)
            << f;
        if (t)
            t->Release();
        // The pointer may still name the texture just released. If the next call is refused and
        // leaves it untouched, the release below would otherwise hit that texture again.
        t = nullptr;
        EXPECT_EQ(m_device->CreateTexture(8, 8, 1, GFX_USAGE_RENDERTARGET, f, GFX_POOL_DEFAULT, &t,
                                          nullptr) == GFX_OK,
                  target)
            << f;
        if (t)
            t->Release();
    }
    // Beyond the largest size: refused before anything is made.
    GfxCaps caps;
    ASSERT_EQ(m_device->GetDeviceCaps(&caps), GFX_OK);
    IGfxTexture *t = nullptr;
    EXPECT_EQ(m_device->CreateTexture(caps.MaxTextureWidth + 1, 4, 1, 0, GFX_FMT_A8R8G8B8,
                                      GFX_POOL_MANAGED, &t, nullptr),
              GFX_ERR_INVALIDCALL);
    EXPECT_FALSE(t);
}

TEST_F(GfxGlTexture, BuffersDiscardAndAppendInEveryPool) {
    for (u32 pool : {GFX_POOL_DEFAULT, GFX_POOL_SYSTEMMEM}) {
        IGfxVertexBuffer *vb = nullptr;
        ASSERT_EQ(m_device->CreateVertexBuffer(64, GFX_USAGE_DYNAMIC, 0, pool, &vb, nullptr),
                  GFX_OK);
        void *data = nullptr;
        // Discard starts the buffer afresh with bytes 0-15; the no-overwrite lock then appends
        // bytes 16-31 and must leave the first part as it was.
        ASSERT_EQ(vb->Lock(0, 16, &data, GFX_LOCK_DISCARD), GFX_OK);
        memset(data, 0x11, 16);
        ASSERT_EQ(vb->Unlock(), GFX_OK);
        ASSERT_EQ(vb->Lock(16, 16, &data, GFX_LOCK_NOOVERWRITE), GFX_OK);
        memset(data, 0x22, 16);
        ASSERT_EQ(vb->Unlock(), GFX_OK);
        // Bytes 16 to 80 would run past the 64 of the buffer. The refused lock holds nothing, so
        // no Unlock follows it.
        EXPECT_EQ(vb->Lock(16, 64, &data, 0), GFX_ERR_INVALIDCALL);
        // A size of 0 locks the whole buffer, which is how bytes from both earlier locks can be
        // read through one pointer. The ends of both ranges are checked.
        ASSERT_EQ(vb->Lock(0, 0, &data, GFX_LOCK_READONLY), GFX_OK);
        const u8 *bytes = (const u8 *)data;
        EXPECT_EQ(bytes[0], 0x11);
        EXPECT_EQ(bytes[15], 0x11);
        EXPECT_EQ(bytes[16], 0x22);
        EXPECT_EQ(bytes[31], 0x22);
        ASSERT_EQ(vb->Unlock(), GFX_OK);
        EXPECT_NE(GfxGlBufferName(vb), 0u);
        vb->Release();

        IGfxIndexBuffer *ib = nullptr;
        // 32-bit indices are refused in both pools, after which the same request with 16-bit
        // indices succeeds.
        EXPECT_EQ(m_device->CreateIndexBuffer(64, 0, GFX_FMT_INDEX32, pool, &ib, nullptr),
                  GFX_ERR_INVALIDCALL);
        ASSERT_EQ(m_device->CreateIndexBuffer(64, 0, GFX_FMT_INDEX16, pool, &ib, nullptr),
                  GFX_OK);
        GfxBufferDesc desc;
        ib->GetDesc(&desc);
        EXPECT_EQ(desc.Type, (u32)GFX_RTYPE_INDEXBUFFER);
        ib->Release();
    }
}

TEST_F(GfxGlTexture, SystemMemoryCopyUpdatesTheDefaultTexture) {
    IGfxTexture *sys = nullptr, *dev = nullptr;
    ASSERT_EQ(m_device->CreateTexture(kSide, kSide, 1, 0, GFX_FMT_A8R8G8B8, GFX_POOL_SYSTEMMEM,
                                      &sys, nullptr),
              GFX_OK);
    ASSERT_EQ(m_device->CreateTexture(kSide, kSide, 1, 0, GFX_FMT_A8R8G8B8, GFX_POOL_DEFAULT, &dev,
                                      nullptr),
              GFX_OK);
    GfxLockedRect lock;
    EXPECT_EQ(dev->LockRect(0, &lock, nullptr, 0), GFX_ERR_INVALIDCALL);  // GPU only
    // With this flag the lock does not mark what it writes as changed; the AddDirtyRect call below
    // does the marking.
    ASSERT_EQ(sys->LockRect(0, &lock, nullptr, GFX_LOCK_NO_DIRTY_UPDATE), GFX_OK);
    // The texels are written as one run, which relies on the pitch being exactly 8 * 4 = 32 bytes.
    for (u32 i = 0; i < kSide * kSide; ++i)
        ((u32 *)lock.pBits)[i] = 0xFF102030;
    ASSERT_EQ(sys->UnlockRect(0), GFX_OK);
    GfxRect r = {0, 0, 4, 4};
    ASSERT_EQ(sys->AddDirtyRect(&r), GFX_OK);
    ASSERT_EQ(m_device->UpdateTexture(sys, dev), GFX_OK);
    std::vector<float> s = Sample(dev);
    EXPECT_EQ(lroundf(s[0] * 255), 0x10);
    // This is the blue of texel (7, 7). It lies outside the 4 x 4 rectangle marked above and must
    // have arrived all the same.
    EXPECT_EQ(lroundf(s[(kSide * kSide - 1) * 4 + 2] * 255), 0x30);
    sys->Release();
    dev->Release();
}

}  // namespace
