// Adapters, capability words, video memory and modes on profiles the tests build.
#include <string.h>

#include "Base/Os/OsSystem.h"
#include "Engine/Gr/Dx9/Dx9Compat.h"
#include "Engine/Gr/Dx9/Dx9Enum.h"
#include "Tests/Engine/Gr/Dx9/Dx9Fixture.h"

namespace {

// Checks what the back end reports about adapters when the null device layer presents a made-up
// machine. A test copies a profile, edits it and installs it with UseProfile, which also unloads
// the layer, so the next access enumerates again with the edits. Results are read from the adapter
// description through Adapter, or through query commands passed to Run, where the returned status
// is checked too.
class Dx9Enum : public Dx9Test {
protected:
    // IDxD3dGet comes first because it loads the layer, and that load fills the adapter list. The
    // expectations are non-fatal, as a fatal gtest assertion cannot sit in a function that returns
    // a value.
    DxAdapterDesc Adapter(unsigned index) {
        EXPECT_TRUE(IDxD3dGet());
        DxAdapterDesc desc{};
        EXPECT_TRUE(IDxEnumGetAdapter(index, &desc));
        return desc;
    }
};

TEST_F(Dx9Enum, NullDeviceAdapters) {
    DxAdapterDesc gl = Adapter(0);
    // Hardware, rasteriser, transform, gamma, anisotropy 4/8/16, mip linear, cube mips, any
    // texture size, 4 samples; vertex shaders without pixel shaders are not used.
    EXPECT_EQ(gl.caps, 0x20051FFu);
    EXPECT_EQ(gl.compatFlags, COMPAT_NO_USER_CLIP_PLANES);
    EXPECT_EQ(gl.maxVsConstants, 0u);
    EXPECT_EQ(gl.vsInstructionLimit, 0u);
    EXPECT_EQ(gl.maxTextureStages, 8u);
    EXPECT_EQ(gl.videoMemory, DX_VIDEO_MEMORY_DEFAULT);
    EXPECT_EQ(std::u16string(gl.description), u"Null device");
    EXPECT_EQ(std::u16string(gl.driverVersion), u"0.0.0.0");
    EXPECT_EQ(gl.vendorName[0], 0);
    EXPECT_EQ(gl.compatValue1, 2u);

    UseProfile(*GfxNullProfileGet("ps11"));
    DxAdapterDesc ps11 = Adapter(0);
    EXPECT_EQ(ps11.caps, 0x20051FFu | DX_CAPS_PIXEL_SHADER_11 | DX_CAPS_VERTEX_SHADER_11 |
                             DX_CAPS_VERTEX_SHADERS);
    EXPECT_EQ(ps11.maxVsConstants, 256u);
    EXPECT_EQ(ps11.vsInstructionLimit, 128u);
}

TEST_F(Dx9Enum, FirstAdapterDescribesTheSystem) {
    GfxNullProfile p = Gl();
    p.adapters[0].identifier.VendorId = 0x10DE;
    p.adapters[0].identifier.DeviceId = 0x0191;
    p.adapters[0].memoryKnown = TRUE;
    p.adapters[0].dedicatedVideoMemory = 768ull << 20;
    UseProfile(p);
    // Called for its side effect: enumeration fills the video fields of the system information, so
    // it must come before OsGetSystemInfo. The 768 << 20 bytes come back as 768 MiB.
    Adapter(0);
    OsSystemInfo info;
    OsGetSystemInfo(&info);
    EXPECT_EQ(info.videoVendorId, 0x10DEu);
    EXPECT_EQ(info.videoDeviceId, 0x0191u);
    EXPECT_EQ(info.videoMemoryMb, 768u);
    EXPECT_STREQ(info.videoDescription, "Null device");
}

TEST_F(Dx9Enum, AdapterWithoutHardwareRasterisationIsLeftOut) {
    GfxNullProfile p = Gl();
    p.adapterCount = 3;
    p.adapters[1] = p.adapters[0];
    p.adapters[1].caps.DevCaps &= ~GFX_DEVCAPS_HWRASTERIZATION;
    p.adapters[2] = p.adapters[0];
    strcpy(p.adapters[2].identifier.Description, "Third");
    UseProfile(p);

    char16_t desc[4];
    u32 caps = 0, memory = 0;
    CDdiBuffer b;
    // Index 1 counts the adapters that were kept, so it answers with the profile's adapter 2,
    // named Third. The buffer of 4 holds three characters and the terminator, hence Thi.
    b.QueryCaps(1, desc, 4, &caps, &memory);
    EXPECT_EQ(Run(b), DDI_OK);
    EXPECT_EQ(std::u16string(desc), u"Thi");
    EXPECT_EQ(caps, 0x20051FFu);
    EXPECT_EQ(memory, DX_VIDEO_MEMORY_DEFAULT);
    EXPECT_EQ(IDxEnumGetAdapterCount(), 2u);

    CDdiBuffer past;
    // Two of the three adapters remain, as indices 0 and 1. Index 2 exists in the profile but not
    // in the list, so both kinds of query must refuse it.
    past.QueryCaps(2, nullptr, 0, &caps, nullptr);
    EXPECT_EQ(Run(past), DDI_ERR_NO_DEVICE);
    u32 mode[4];
    CDdiBuffer modePast;
    modePast.QueryMode(2, 0, mode);
    EXPECT_EQ(Run(modePast), DDI_ERR_NO_DEVICE);
}

TEST_F(Dx9Enum, NonMaskableMultisampling) {
    struct Case {
        u32 vendor;
        u32 bits;
        u32 quality[5];
    } cases[] = {
        {0x10DE, DX_CAPS_MULTISAMPLE_2 | DX_CAPS_MULTISAMPLE_3 | DX_CAPS_MULTISAMPLE_4,
         {0, 0, 1, 2, 2}},
        {0x1234, DX_CAPS_MULTISAMPLE_2 | DX_CAPS_MULTISAMPLE_4, {0, 0, 0, 1, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.vendor);
        GfxNullProfile p = Gl();
        p.adapters[0].identifier.VendorId = c.vendor;
        // With the maskable types cleared, sample levels come from the non-maskable type alone.
        // Its 3 quality levels mean qualities 0 to 2, the ceiling of both expected tables. Those
        // are indexed by level, and the vendor decides the spread: level 2 gives quality 1 for
        // 0x10DE but 0 for 0x1234.
        memset(p.adapters[0].msQualityLevels, 0, sizeof(p.adapters[0].msQualityLevels));
        p.adapters[0].msQualityLevels[GFX_MULTISAMPLE_NONMASKABLE] = 3;
        UseProfile(p);
        DxAdapterDesc d = Adapter(0);
        EXPECT_EQ(d.caps & 0x3C00, c.bits);
        EXPECT_EQ(d.msNonMaskable, 1u);
        ASSERT_TRUE(d.msQuality);
        EXPECT_EQ(memcmp(d.msQuality, c.quality, sizeof(c.quality)), 0);
    }
    // Maskable 2 samples: the non-maskable type is not asked.
    GfxNullProfile p = Gl();
    p.adapters[0].msQualityLevels[GFX_MULTISAMPLE_2_SAMPLES] = 1;
    p.adapters[0].msQualityLevels[GFX_MULTISAMPLE_NONMASKABLE] = 3;
    UseProfile(p);
    DxAdapterDesc d = Adapter(0);
    EXPECT_EQ(d.caps & 0x3C00, DX_CAPS_MULTISAMPLE_2 | DX_CAPS_MULTISAMPLE_4);
    EXPECT_EQ(d.msNonMaskable, 0u);
}

TEST_F(Dx9Enum, VideoMemoryLadder) {
    constexpr u64 GiB = 1ull << 30;
    // Cases go down the sources in order of preference: dedicated plus shared memory, then the
    // available total, then the default. 512 MiB + 256 MiB gives 768 MiB, while 3 GiB + 1 GiB no
    // longer fits 32 bits and is held at the maximum. ~0 + 2 would wrap to 1, so the overflow must
    // not pass for a tiny card.
    struct Case {
        const char *what;
        BOOL known;
        u64 dedicated, shared;
        u32 available;
        u32 want;
        bool descriptionReplaced;
    } cases[] = {
        {"report sum", TRUE, GiB / 2, GiB / 4, 0, (u32)(GiB * 3 / 4), true},
        {"report of 4 GiB", TRUE, 3 * GiB, GiB, 0, DX_VIDEO_MEMORY_MAX, true},
        {"report overflowing", TRUE, ~0ull, 2, 0, DX_VIDEO_MEMORY_MAX, true},
        {"empty report, 3-D total", TRUE, 0, 0, 128u << 20, 128u << 20, true},
        {"3-D total only", FALSE, 0, 0, 256u << 20, 256u << 20, false},
        {"unknown", FALSE, 0, 0, 0, DX_VIDEO_MEMORY_DEFAULT, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        GfxNullProfile p = Gl();
        GfxNullAdapter &a = p.adapters[0];
        a.memoryKnown = c.known;
        a.dedicatedVideoMemory = c.dedicated;
        a.sharedSystemMemory = c.shared;
        a.availableVidMem = c.available;
        UseProfile(p);
        DxAdapterDesc d = Adapter(0);
        EXPECT_EQ(d.videoMemory, c.want);
        EXPECT_EQ(std::u16string(d.description), u"Null device");
    }
}

TEST_F(Dx9Enum, CompatibilityFlagsShapeTheCapabilities) {
    // An Intel family-30 part: software vertex shaders forced, 64 MiB.
    GfxNullProfile p = Gl();
    GfxNullAdapter &a = p.adapters[0];
    a.identifier.VendorId = 0x8086;
    a.identifier.DeviceId = 0x2582;
    a.caps.PixelShaderVersion = GfxPsVersion(2, 0);
    a.caps.VertexShaderVersion = 0;
    a.caps.DevCaps &= ~GFX_DEVCAPS_HWTRANSFORMANDLIGHT;
    a.caps.MaxUserClipPlanes = 0;
    a.memoryKnown = TRUE;
    a.dedicatedVideoMemory = 1ull << 30;
    UseProfile(p);
    DxAdapterDesc d = Adapter(0);
    EXPECT_EQ(d.compatFlags, 0x140000C1u);
    // The flags override the profile: 1 GiB reported becomes 64 MiB, and below, vertex shader
    // version 0 becomes 1.1.
    EXPECT_EQ(d.videoMemory, 64u << 20);
    EXPECT_EQ(d.vsVersion, GfxVsVersion(1, 1));
    EXPECT_EQ(d.caps & 0xC3F100u, 0xC3D100u);  // shaders, transform, 4 samples, any size
    EXPECT_EQ(std::u16string(d.vendorName), u"Intel");
    EXPECT_EQ(d.compatValue1, 1u);
    EXPECT_EQ(d.compatValue2, 1u);

    // An old NVIDIA driver in the faulty range: no multisampling tests at all.
    p = Gl();
    p.adapters[0].identifier.VendorId = 0x10DE;
    p.adapters[0].identifier.DeviceId = 0x0300;
    p.adapters[0].identifier.DriverVersion = DxDriverVersion(6, 14, 10, 5670);
    UseProfile(p);
    d = Adapter(0);
    EXPECT_TRUE(d.compatFlags & COMPAT_NO_MULTISAMPLE);
    EXPECT_EQ(d.caps & 0x3C00, 0u);
    EXPECT_EQ(std::u16string(d.driverVersion), u"6.14.10.5670");
}

TEST_F(Dx9Enum, ModeQueries) {
    u32 mode[4] = {};
    CDdiBuffer first;
    first.QueryMode(0, 0, mode);
    EXPECT_EQ(Run(first), DDI_OK);
    EXPECT_EQ(mode[0], 640u);
    EXPECT_EQ(mode[1], 480u);
    EXPECT_EQ(mode[2], 24u);
    EXPECT_EQ(mode[3], 60u);
    CDdiBuffer past;
    past.QueryMode(0, 6, mode);
    EXPECT_EQ(Run(past), DDI_ERR_NO_MORE);

    // Only X8R8G8B8 modes are listed.
    GfxNullProfile p = Gl();
    for (unsigned i = 0; i < p.adapters[0].modeCount; ++i)
        p.adapters[0].modes[i].Format = GFX_FMT_R5G6B5;
    UseProfile(p);
    CDdiBuffer none;
    // The adapter still exists but lists no modes, so the answer is the end of the list and not a
    // missing device.
    none.QueryMode(0, 0, mode);
    EXPECT_EQ(Run(none), DDI_ERR_NO_MORE);
}

TEST_F(Dx9Enum, WithoutTheDeviceLayer) {
    // Takes effect because the layer is not loaded yet: TearDown unloads it after a test and SetUp
    // does not load it.
    setenv("VY_GFX", "none", 1);
    u32 caps = 0, mode[4];
    CDdiBuffer b;
    b.QueryCaps(0, nullptr, 0, &caps, nullptr);
    EXPECT_EQ(Run(b), DDI_ERR_NO_D3D);
    CDdiBuffer m;
    m.QueryMode(0, 0, mode);
    EXPECT_EQ(Run(m), DDI_ERR_NO_D3D);
    EXPECT_EQ(Create(), DDI_ERR_NO_D3D);
}

}  // namespace
