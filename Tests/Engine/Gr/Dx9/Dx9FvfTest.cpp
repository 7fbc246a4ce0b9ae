// Vertex format words and the declaration cache.
#include <gtest/gtest.h>

#include "Engine/Gr/Dx9/Dx9Fvf.h"
#include "Platform/Gfx/GfxNull.h"

namespace {

// Checks how graphics core vertex formats become Direct3D format words, how those words expand
// into vertex declarations, and how a device is given either one. The first tests call the pure
// translation functions; the device tests run IDxFvfSet on a null device and read the calls back
// from its log. Contradictory formats must end the process, which the death tests check.
TEST(Dx9Fvf, TranslatesGraphicsCoreFormats) {
    // Pairs of graphics core word and expected result. For 0x10D the result adds position 0x2,
    // normal 0x10, diffuse 0x40 and a set count of one in bits 8 and up, 0x100, giving 0x152.
    const u32 cases[][2] = {
        {0x10D, 0x152},    // position, normal, diffuse, one texture set
        {0x343, 0x48206},  // position, group, tangent frame, two sets
        {0x500, 0x300},    // sets given as bits 8 and 10 count as 3
        {0x31, 0x30002},   // position, tangent, bitangent
        {0x1, 0x2},
        {0x0, 0x0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IDxFvfFromGr(c[0]), c[1]) << std::hex << c[0];
}

TEST(Dx9Fvf, DeclarationLayout) {
    GfxVertexElement e[16];
    ASSERT_EQ(IDxFvfDeclElements(0x48206, e), 7u);
    const struct {
        u16 offset;
        u8 type, usage, index;
    } want[] = {
        {0, GFX_DECLTYPE_FLOAT3, GFX_DECLUSAGE_POSITION, 0},
        {12, GFX_DECLTYPE_D3DCOLOR, GFX_DECLUSAGE_BLENDINDICES, 0},
        {16, GFX_DECLTYPE_D3DCOLOR, GFX_DECLUSAGE_NORMAL, 0},
        {20, GFX_DECLTYPE_D3DCOLOR, GFX_DECLUSAGE_TANGENT, 0},
        {24, GFX_DECLTYPE_D3DCOLOR, GFX_DECLUSAGE_BINORMAL, 0},
        {28, GFX_DECLTYPE_FLOAT2, GFX_DECLUSAGE_TEXCOORD, 0},
        {36, GFX_DECLTYPE_FLOAT2, GFX_DECLUSAGE_TEXCOORD, 1},
    };
    for (unsigned i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(e[i].Stream, 0);
        EXPECT_EQ(e[i].Offset, want[i].offset);
        EXPECT_EQ(e[i].Type, want[i].type);
        EXPECT_EQ(e[i].Method, GFX_DECLMETHOD_DEFAULT);
        EXPECT_EQ(e[i].Usage, want[i].usage);
        EXPECT_EQ(e[i].UsageIndex, want[i].index);
    }
    // The returned count leaves out the end marker, which follows the 7 elements and has stream
    // 0xFF.
    EXPECT_EQ(e[7].Stream, 0xFF);

    // Position, normal, tangent, bitangent, diffuse: unpacked 3-float vectors.
    ASSERT_EQ(IDxFvfDeclElements(0x30052, e), 5u);
    // Five elements of 12 bytes each, except the last: position 0, normal 12, tangent 24,
    // bitangent 36, diffuse 48.
    EXPECT_EQ(e[2].Offset, 24);
    EXPECT_EQ(e[3].Usage, GFX_DECLUSAGE_BINORMAL);
    EXPECT_EQ(e[4].Offset, 48);
}

TEST(Dx9Fvf, BadGraphicsCoreBitsAreFatal) {
    EXPECT_EXIT(IDxFvfFromGr(0x2), ::testing::ExitedWithCode(1), "currFlag");
    EXPECT_EXIT(IDxFvfFromGr(0x45), ::testing::ExitedWithCode(1),
                "!\\(grfvf & \\(GR_FVF_NORMAL \\| GR_FVF_TANGENT \\| GR_FVF_BITANGENT\\)\\)");
}

// Puts a null device into an otherwise zeroed context. TearDown frees the declarations before the
// device that made them, and the device before its factory.
class Dx9FvfDevice : public ::testing::Test {
protected:
    void SetUp() override {
        GfxNullReset();
        m_factory = GfxNullCreateFactory(GfxNullProfileGet("gl"));
        GfxPresentParameters params{};
        params.Windowed = TRUE;
        ASSERT_EQ(m_factory->CreateDevice(0, GFX_DEVTYPE_HAL, nullptr, 0, &params, &m_context.device),
                  GFX_OK);
    }
    void TearDown() override {
        IDxFvfReleaseDeclarations(&m_context);
        m_context.device->Release();
        m_factory->Release();
        GfxNullReset();
    }
    static unsigned Count(const std::string &log, const char *what) {
        unsigned n = 0;
        for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1))
            ++n;
        return n;
    }

    IGfxFactory *m_factory = nullptr;
    DxContext m_context{};
};

TEST_F(Dx9FvfDevice, PlainFormatsSetDirectlyExtendedOnesThroughOneCachedDeclaration) {
    // Alternating the formats makes a return to either one a fresh device call, so four sets log
    // two of each kind, while the second extended set reuses the cached declaration.
    IDxFvfSet(&m_context, 0x152);
    EXPECT_EQ(m_context.declCache, nullptr);
    IDxFvfSet(&m_context, 0x48206);
    IDxFvfSet(&m_context, 0x152);
    IDxFvfSet(&m_context, 0x48206);
    std::string log = GfxNullLog();
    EXPECT_EQ(Count(log, "SetFVF 0x152 = OK"), 2u);
    EXPECT_EQ(Count(log, "CreateVertexDeclaration "), 1u);
    EXPECT_EQ(Count(log, "SetVertexDeclaration #"), 2u);
    EXPECT_NE(log.find("CreateVertexDeclaration 0:0:2:0:0:0 0:12:4:0:2:0 0:16:4:0:3:0 "
                       "0:20:4:0:6:0 0:24:4:0:7:0 0:28:1:0:5:0 0:36:1:0:5:1"),
              std::string::npos)
        << log;

    // Releasing before a reset frees every declaration.
    IDxFvfReleaseDeclarations(&m_context);
    // The cache must be empty, not just released, because TearDown calls the same function again.
    EXPECT_EQ(m_context.declCache, nullptr);
    EXPECT_NE(GfxNullLog().find("refs=0"), std::string::npos);
}

TEST_F(Dx9FvfDevice, TangentFrameWithNormalIsFatal) {
    // 0x40012 is tangent frame 0x40000, normal 0x10 and position 0x2; the frame already carries a
    // normal, so the two exclude each other.
    EXPECT_EXIT(IDxFvfSet(&m_context, 0x40012), ::testing::ExitedWithCode(1),
                "D3DFVF_TANGENT_FRAME");
}

}  // namespace
