// Textures of the back end on the null device: the format walk and placeholders, cube levels,
// binding scale, preload order, rectangle updates, the budget, render targets, and the release and
// rebuild after a reset.
#include <algorithm>

#include "Engine/Gr/Dx9/Dx9Compat.h"
#include "Engine/Gr/Dx9/Dx9Dev.h"
#include "Engine/Gr/Dx9/Dx9Enum.h"
#include "Engine/Gr/Dx9/Dx9Tex.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Tests/Engine/Gr/Dx9/Dx9Fixture.h"

namespace {

// Drives the back end's texture code from three sides: Define scripts a texture in the fake core,
// Bind or a dispatched command makes the back end use it, and the checks read the DxTexture, the
// null device's log and the fake's record of callbacks. SetUp creates the context first, so each
// test starts with a device. The scripted entry is read when the back end first needs the texture,
// so definitions and capability changes come before the first bind. Log and record both grow
// through a test, and they are cleared separately.
class Dx9Tex : public Dx9Test {
protected:
    void SetUp() override {
        Dx9Test::SetUp();
        CreateWithDevice();
    }
    DxContext *Ctx() { return DdiContextGet(0); }
    // An id past the end of the table gives null, so a test can ask for a texture the back end has
    // not met without reading out of range.
    DxTexture *Tex(u32 id) { return id < Ctx()->textures.Count() ? Ctx()->textures[id] : nullptr; }
    // Sets only the fields it is given: type, fill, texel and valid keep their values. The
    // reference stays good while other ids are defined, since map entries do not move.
    CFakeGrCore::Texture &Define(u32 id, u32 w, u32 h, u32 levels,
                                 std::vector<std::pair<u32, u32>> formats, u32 flags = 0) {
        CFakeGrCore::Texture &t = m_core.textures[id];
        t.width = w;
        t.height = h;
        t.levels = levels;
        t.formats = std::move(formats);
        t.flags = flags;
        // Cleared first because the loop can only set it. One block format in the list is enough,
        // which relies on the block formats standing from GR_FORMAT_DXT1 upward in the
        // enumeration.
        t.block = false;
        for (auto &f : t.formats)
            t.block |= f.first >= GR_FORMAT_DXT1;
        return t;
    }
    // The position in the list is the sampler number, and one scale applies to the whole list.
    void Bind(std::vector<u32> ids, float scale) {
        IDxTextureBindSamplers(Ctx(), (u32)ids.size(), ids.data(), scale);
    }
    // Passes the start of the buffer once and drops the advance, so each buffer given to it holds
    // a single record.
    u32 Dispatch(const CDdiBuffer &b) {
        u32 advance;
        return DdiDispatchCommand(0, Ctx(), b.Data(), &advance);
    }
    u32 Present() {
        CDdiBuffer b;
        b.Add(DDI_CMD_PRESENT, DDI_PRESENT_BYTES);
        return Dispatch(b);
    }
    // The ids GrIdMarkDirty reported for textures, in order.
    std::vector<u32> Announced() {
        // The fake's list is never emptied by itself; a test that wants the ids of one step clears
        // m_core.dirty before it.
        std::vector<u32> out;
        for (auto &[device, kind, id] : m_core.dirty)
            if (kind == DDI_ID_TEXTURE)
                out.push_back(id);
        return out;
    }
    // A substring match, so a text may stop at the # and leave the object's number open.
    bool Logged(const std::string &text) { return GfxNullLog().find(text) != std::string::npos; }
    // Counts by prefix, so the end of the text matters: "DdiTextureBlt 3 " with its space cannot
    // match id 30, while a bare "DdiTextureBlt" would also count the DdiTextureBltRect lines.
    unsigned Calls(const std::string &prefix) {
        return (unsigned)std::count_if(m_core.calls.begin(), m_core.calls.end(),
                                       [&](const std::string &c) { return c.rfind(prefix, 0) == 0; });
    }
};

constexpr u32 kArgb = GR_FORMAT_ARGB8888;

TEST_F(Dx9Tex, FormatChecksAnswerTheGlList) {
    // Kept from the creation of the context, because the second half states its expectation as a
    // difference from these masks.
    const u32 textures = Ctx()->texSupportedFormats, targets = Ctx()->texSupportedRenderTargets;
    struct Row {
        u32 format;
        bool texture, target;
    } rows[] = {
        {GR_FORMAT_ARGB8888, true, true}, {GR_FORMAT_XRGB8888, true, true},
        {GR_FORMAT_ARGB4444, true, true}, {GR_FORMAT_ARGB1555, true, true},
        {GR_FORMAT_RGB888, true, false},  {GR_FORMAT_RGB565, true, true},
        {GR_FORMAT_RGB555, true, true},   {GR_FORMAT_R32F, true, false},
        {GR_FORMAT_AL88, true, false},    {GR_FORMAT_AL44, false, false},
        {GR_FORMAT_AL8, false, false},    {GR_FORMAT_L8, true, false},
        {GR_FORMAT_A8, true, false},      {GR_FORMAT_P8, false, false},
        {GR_FORMAT_VU88, true, false},    {GR_FORMAT_DXT1, true, false},
        {GR_FORMAT_DXT2, true, false},    {GR_FORMAT_DXT3, true, false},
        {GR_FORMAT_DXT4, true, false},    {GR_FORMAT_DXT5, true, false},
        {GR_FORMAT_DXTA, false, false},   {GR_FORMAT_DXTL, true, false},
        {GR_FORMAT_DXTN, true, false},
    };
    for (const Row &r : rows) {
        // The format number is the bit number in both masks.
        EXPECT_EQ((textures >> r.format) & 1, r.texture) << r.format;
        EXPECT_EQ((targets >> r.format) & 1, r.target) << r.format;
    }
    EXPECT_EQ(Ctx()->adapterInfo.caps & (DX_CAPS_RT_TEXTURES | DX_CAPS_RT_ALPHA),
              DX_CAPS_RT_TEXTURES | DX_CAPS_RT_ALPHA);

    // No 32-bit textures, no render-target textures.
    Ctx()->adapterInfo.compatFlags |= COMPAT_NO_32BIT_TEXTURES | COMPAT_NO_RENDER_TARGET_TEXTURES;
    // The flags were set after the context was created, so the masks have to be worked out again.
    IDxTextureCheckFormats(Ctx());
    // GR_FORMAT_RGB888 drops out together with the two 32-bit formats; the rest of the mask must
    // stay as it was.
    EXPECT_EQ(Ctx()->texSupportedFormats,
              textures & ~(1u << GR_FORMAT_ARGB8888 | 1u << GR_FORMAT_XRGB8888 |
                           1u << GR_FORMAT_RGB888));
    EXPECT_EQ(Ctx()->texSupportedRenderTargets, 0u);
    EXPECT_EQ(Ctx()->adapterInfo.caps & DX_CAPS_RT_TEXTURES, 0u);
}

TEST_F(Dx9Tex, FormatWalkAndPlaceholders) {
    Define(1, 8, 8, 1, {{GR_FORMAT_DXTA, 8}, {GR_FORMAT_DXT5, 8}});
    Define(2, 8, 8, 1, {{GR_FORMAT_AL44, 8}, {GR_FORMAT_L8, 8}});
    Define(3, 64, 64, 7, {{GR_FORMAT_AL8, 8}}, DDI_TEXTURE_RENDER_TARGET);
    Define(4, 8, 8, 1, {{GR_FORMAT_DXT1, 4}, {kArgb, 32}}, DDI_TEXTURE_DXT1_ALPHA);
    // DXT1 is in the device's list, so it is not the list that moves texture 4 on to its second
    // candidate.
    Ctx()->adapterInfo.compatFlags |= COMPAT_AVOID_DXT1;
    Bind({1, 2, 3, 4}, 1);
    EXPECT_EQ(Tex(1)->m_format, (u32)GR_FORMAT_DXT5);
    EXPECT_EQ(Tex(2)->m_format, (u32)GR_FORMAT_L8);
    EXPECT_EQ(Tex(4)->m_format, (u32)kArgb);
    // No format at all: a 4 x 4 managed ARGB 4444 stand-in, not a render target, not filled.
    DxTexture *p = Tex(3);
    EXPECT_EQ(p->m_format, (u32)GR_FORMATS);
    EXPECT_EQ(p->flags & DDI_TEXTURE_RENDER_TARGET, 0u);
    EXPECT_EQ(p->pool, (u32)DX_POOL_MANAGED);
    EXPECT_TRUE(Logged("CreateTexture 4x4 levels=1 usage=0x0 format=26 pool=1"));
    EXPECT_EQ(Calls("DdiTextureBlt 3 "), 0u);
    // The record reads id, format, level: the format is the one texture 1 settled on, and 0 is its
    // single level.
    EXPECT_EQ(Calls("DdiTextureBlt 1 19 0"), 1u);
    EXPECT_EQ(Announced(), (std::vector<u32>{4, 3, 2, 1}));  // samplers from the highest down
}

TEST_F(Dx9Tex, CubeWithoutMipSupportHasOneLevel) {
    CFakeGrCore::Texture &t = Define(5, 16, 16, 5, {{kArgb, 32}});
    // The type is not a parameter of Define, so it is set through the reference before the first
    // bind.
    t.type = DDI_TEXTURE_CUBE;
    Ctx()->adapterInfo.caps &= ~DX_CAPS_CUBE_MIPS;
    Bind({5}, 1);
    EXPECT_EQ(Tex(5)->levels, 1u);
    EXPECT_TRUE(Logged("CreateCubeTexture 16 levels=1"));
    // Five levels are scripted and one is kept: 6 faces by 1 level give 6 copies, where the full
    // chain would take 30.
    EXPECT_EQ(Calls("DdiTextureCubeBlt 5 "), 6u);
    EXPECT_EQ(Calls("DdiTextureCubeBlt 5 5 0 0"), 1u);  // faces outer, levels inner
}

// The first bind of a frame sets minScale outright and later ones can only lower it. Binds at 4
// and 2 leave 2; after the present a bind at 8 gives 8, although 8 is larger. Texture 2 goes in
// between so that each bind of texture 1 changes the sampler.
TEST_F(Dx9Tex, MinScaleFollowsTheBindsOfAFrame) {
    Define(1, 8, 8, 1, {{kArgb, 32}});
    Define(2, 8, 8, 1, {{kArgb, 32}});
    Bind({1}, 4);
    Bind({2}, 1);
    Bind({1}, 2);
    EXPECT_EQ(Tex(1)->minScale, 2.0f);
    ASSERT_EQ(Present(), DDI_OK);
    EXPECT_EQ(Ctx()->texFrameBytes, 0u);
    Bind({2}, 1);
    Bind({1}, 8);
    Bind({2}, 1);
    EXPECT_EQ(Tex(1)->minScale, 8.0f);
    EXPECT_EQ(Ctx()->texFrameBytes, 2 * Tex(1)->byteSize);  // each texture counted once
}

TEST_F(Dx9Tex, SamplersBindFromTheHighestDownAndOnlyOnChange) {
    for (u32 id : {1, 2, 3})
        Define(id, 8, 8, 1, {{kArgb, 32}});
    Bind({1, 2, 3}, 1);
    // Empties the log, so that the comparison below sees only the calls of the second bind.
    GfxNullReset();
    // Sampler 1 is given no texture and sampler 2 is missing from the list; both must end up null.
    Bind({1, DDI_INVALID_ID}, 1);
    // Sampler 2 and 1 are unbound, sampler 0 keeps its texture without a call.
    EXPECT_EQ(GfxNullLog(), "SetTexture 2 null = OK\nSetTexture 1 null = OK\n");
    IDxTextureUnbindAll(Ctx());
    EXPECT_EQ(Ctx()->texSamplerCount, 0u);
}

TEST_F(Dx9Tex, PreloadCreatesFromTheHighestBitDown) {
    Define(0, 8, 8, 1, {{kArgb, 32}});
    Define(31, 8, 8, 1, {{kArgb, 32}});
    CDdiBuffer b;
    u32 at = b.Add(DDI_CMD_PRELOAD_TEXTURES, DDI_PRELOAD_SIZE(1));
    b.U32(at, DDI_PRELOAD_WORDS, 1);
    // Bits 31 and 0 of the first word stand for ids 31 and 0.
    b.U32(at, DDI_PRELOAD_BITS, 0x80000001);
    ASSERT_EQ(Run(b), DDI_OK);
    EXPECT_EQ(Announced(), (std::vector<u32>{31, 0}));
    EXPECT_EQ(Ctx()->texTail, Tex(0));
    // A preload brings no scale with it, so the value is still the one that a first bind at any
    // finite scale would lower.
    EXPECT_EQ(Tex(0)->minScale, std::numeric_limits<float>::infinity());
}

TEST_F(Dx9Tex, RectangleUpdatesAreClippedAndEmptyOnesSkipped) {
    Define(1, 16, 8, 2, {{kArgb, 32}});
    Bind({1}, 1);
    auto update = [&](u32 x0, u32 y0, u32 x1, u32 y1) {
        CDdiBuffer b;
        u32 at = b.Add(DDI_CMD_UPDATE_TEXTURE_RECT, DDI_TEXRECT_BYTES);
        b.U32(at, DDI_TEXRECT_TEXTURE, 1);
        b.U32(at, DDI_TEXRECT_X0, x0);
        b.U32(at, DDI_TEXRECT_Y0, y0);
        b.U32(at, DDI_TEXRECT_X1, x1);
        b.U32(at, DDI_TEXRECT_Y1, y1);
        return Run(b);
    };
    GfxNullReset();
    // The far corner is cut to the 16 x 8 texture: 100, 100 becomes 16, 8.
    ASSERT_EQ(update(4, 2, 100, 100), DDI_OK);
    EXPECT_TRUE(Logged("AddDirtyRect #"));
    EXPECT_TRUE(Logged(" rect=4,2,16,8 = OK"));
    EXPECT_EQ(Calls("DdiTextureBltRect 1 0 2"), 1u);
    GfxNullReset();
    // Zero width: x0 equals x1.
    ASSERT_EQ(update(5, 3, 5, 9), DDI_OK);
    // Wholly to the right of the texture: x0 is 20 and the width is 16.
    ASSERT_EQ(update(20, 0, 30, 4), DDI_OK);
    // Still the call of the first update, because GfxNullReset clears the device's log and not the
    // fake's record.
    EXPECT_EQ(Calls("DdiTextureBltRect"), 1u);
    EXPECT_EQ(GfxNullLog(), "");
}

TEST_F(Dx9Tex, BudgetReducesFourAFrameUnlessSurfacesFillIt) {
    for (u32 id = 1; id <= 6; ++id)
        Define(id, 64, 64, 7, {{kArgb, 32}});
    Define(7, 4, 4, 3, {{kArgb, 32}});
    Bind({1, 2, 3, 4, 5, 6, 7}, 1);
    // Textures count from the frame after their creation.
    Ctx()->videoMemoryTotal = 0;
    ASSERT_EQ(Present(), DDI_OK);
    // Unbound first, so that each bind below is a change of its sampler.
    IDxTextureUnbindAll(Ctx());
    Bind({1, 2, 3, 4, 5, 6, 7}, 1);
    Tex(6)->minScale = 0.5f;  // sharper use: reduced after the others of its level
    const u32 bytes = Tex(1)->byteSize;
    // Four bytes a texel, and the smaller levels add a third: 65536 / 3 = 21845.
    ASSERT_EQ(bytes, 64u * 64 * 4 * 4 / 3);
    Ctx()->videoMemoryTotal = 2 * bytes;
    // The total is 43690, so 38228 is passed here; with that much taken, no texture is reduced.
    IDxTextureManageBudget(Ctx(), Ctx()->videoMemoryTotal * 7 / 8);
    for (u32 id = 1; id <= 6; ++id)
        EXPECT_EQ(Tex(id)->lodLevel, 0u);
    IDxTextureManageBudget(Ctx(), 0);
    std::vector<u32> lods;
    for (u32 id = 1; id <= 7; ++id)
        lods.push_back(Tex(id)->lodLevel);
    // Equal levels and scales keep the list's order, oldest use first: the samplers bound 7
    // down to 1; 7 is too small to reduce and 6 comes last for its smaller scale.
    EXPECT_EQ(lods, (std::vector<u32>{0, 1, 1, 1, 1, 0, 0}));
    // Textures 5, 4, 3 and 2 are reduced, and then the limit of four stops the pass, not the
    // budget: 1 to 6 still take 2 * 21845 + 4 * 5461 = 65534 bytes against a total of 43690.
    EXPECT_EQ(Ctx()->texReducedCount, 4u);
    EXPECT_EQ(Tex(2)->byteSize, 32u * 32 * 4 * 4 / 3);
    EXPECT_EQ(Ctx()->texLastReduceFrame, Ctx()->frameCounter);
}

TEST_F(Dx9Tex, BudgetRestoresOneTextureAfterAQuietPeriod) {
    Define(1, 64, 64, 7, {{kArgb, 32}});
    Define(2, 64, 64, 7, {{kArgb, 32}});
    Bind({1, 2}, 1);
    IDxTextureSetLodLevel(Tex(1), 2);
    IDxTextureSetLodLevel(Tex(2), 2);
    ASSERT_EQ(Ctx()->texReducedCount, 2u);
    Ctx()->videoMemoryTotal = 64u << 20;
    // Exactly the waiting time, the last value at which nothing may be restored yet; one frame
    // more tips it.
    Ctx()->texLastReduceFrame = Ctx()->frameCounter - DX_TEXTURE_RESTORE_FRAMES;
    IDxTextureManageBudget(Ctx(), 0);
    EXPECT_EQ(Tex(1)->lodLevel + Tex(2)->lodLevel, 4u);  // 600 frames are not yet enough
    Ctx()->texLastReduceFrame -= 1;
    IDxTextureManageBudget(Ctx(), 0);
    // A sum, so that the test does not fix which of the two is restored: 2 + 2 becomes 2 + 1.
    EXPECT_EQ(Tex(1)->lodLevel + Tex(2)->lodLevel, 3u);
    // The restored texture is still one level down, so it still counts as reduced.
    EXPECT_EQ(Ctx()->texReducedCount, 2u);
}

TEST_F(Dx9Tex, DetailSkipsLevelsOfLargerManagedTextures) {
    Define(1, 64, 64, 7, {{kArgb, 32}});
    Define(2, 64, 64, 7, {{kArgb, 32}}, DDI_TEXTURE_DETAIL_PLUS);
    Define(3, 64, 64, 7, {{kArgb, 32}}, DDI_TEXTURE_FULL_DETAIL);
    Define(4, 4, 4, 3, {{kArgb, 32}});
    Bind({1, 2, 3, 4}, 1);
    // Detail 2 skips two levels. DDI_TEXTURE_DETAIL_PLUS skips one fewer, DDI_TEXTURE_FULL_DETAIL
    // none, and the 4 x 4 texture is left whole for its size.
    IDxTextureSetDetail(Ctx(), 2);
    EXPECT_EQ(Tex(1)->lodLevel, 2u);
    EXPECT_EQ(Tex(2)->lodLevel, 1u);
    EXPECT_EQ(Tex(3)->lodLevel, 0u);
    EXPECT_EQ(Tex(4)->lodLevel, 0u);
    Define(5, 64, 64, 7, {{kArgb, 32}});
    Bind({5}, 1);  // made after the change: created at the skip
    EXPECT_EQ(Tex(5)->lodLevel, 2u);
    // Levels skipped for detail are kept apart from those the budget takes away.
    EXPECT_EQ(Ctx()->texReducedCount, 0u);
}

TEST_F(Dx9Tex, TooLargeTextureHasNoDeviceTextureAndBindsWithoutACall) {
    Define(1, 16384, 16384, 1, {{kArgb, 32}});
    GfxNullStats before;
    GfxNullGetStats(&before);
    Bind({1}, 1);
    // The entry exists even though the device refused the texture, so code that uses an entry has
    // to check its texture pointer.
    ASSERT_TRUE(Tex(1));
    EXPECT_FALSE(Tex(1)->texture);
    EXPECT_TRUE(Logged("CreateTexture 16384x16384 levels=1 usage=0x0 format=21 pool=1 = INVALIDCALL"));
    EXPECT_FALSE(Logged("SetTexture 0 #"));
    GfxNullStats after;
    GfxNullGetStats(&after);
    // The refused creation must leave nothing allocated on the device.
    EXPECT_EQ(after.liveBytes, before.liveBytes);
    u32 format, dims[2];
    IGfxSurface *surface;
    EXPECT_EQ(IDxTextureGetSurface(Ctx(), 1, FALSE, FALSE, &format, dims, &surface),
              DDI_ERR_OUT_OF_VIDMEM);
}

TEST_F(Dx9Tex, RenderTargetsAreReleasedAtAResetAndRebuiltInOrder) {
    Define(1, 16384, 16384, 1, {{kArgb, 32}});  // too large: rebuilt too, and larger first
    Define(2, 16384, 64, 1, {{kArgb, 32}}, DDI_TEXTURE_PRIORITY);
    Define(3, 64, 64, 1, {{GR_FORMAT_XRGB8888, 32}}, DDI_TEXTURE_RENDER_TARGET);
    Define(4, 16384, 8192, 1, {{kArgb, 32}});
    Define(5, 8, 8, 1, {{kArgb, 32}});  // managed: survives
    Bind({1, 2, 3, 4, 5}, 1);
    ASSERT_TRUE(Tex(3)->texture);
    EXPECT_EQ(Tex(3)->pool, (u32)DX_POOL_DEFAULT);
    DxTexture *kept = Tex(5);
    // Drops the ids announced by the bind, so that only the rebuild is compared.
    m_core.dirty.clear();
    CDdiBuffer b;
    b.Add(DDI_CMD_RESTART, DDI_RESTART_BYTES);
    ASSERT_EQ(Dispatch(b), DDI_OK);
    // The render target comes first, then the priority texture, then the rest by size: 16384 x
    // 16384 before 16384 x 8192. Texture 5 is not rebuilt and so not announced.
    EXPECT_EQ(Announced(), (std::vector<u32>{3, 2, 1, 4}));
    EXPECT_EQ(Tex(5), kept);
    EXPECT_TRUE(Tex(3)->texture);
}

TEST_F(Dx9Tex, RenderTargetCommandsUseTheTexturesSurface) {
    Define(3, 64, 32, 1, {{GR_FORMAT_XRGB8888, 32}}, DDI_TEXTURE_RENDER_TARGET);
    Define(5, 8, 8, 1, {{kArgb, 32}});
    auto target = [&](u32 id, u32 depth) {
        CDdiBuffer b;
        u32 at = b.Add(DDI_CMD_SET_RENDER_TARGET, DDI_TARGET_BYTES);
        b.U32(at, DDI_TARGET_TEXTURE, id);
        b.U32(at, DDI_TARGET_USE_DEPTH, depth);
        return Dispatch(b);
    };
    // Neither texture has been bound before, so the command itself has to bring them into being.
    EXPECT_EQ(target(5, 1), DDI_ERR_UNSUPPORTED);  // not a render target
    GfxNullReset();
    EXPECT_EQ(target(3, 0), DDI_OK);
    EXPECT_TRUE(Ctx()->depthDisabled);
    EXPECT_TRUE(Logged("SetDepthStencilSurface null = OK"));
    EXPECT_TRUE(Logged("SetViewport 0,0 64x32"));
    // The capture reads the render target back through the staging copy.
    std::vector<u32> seen;
    CDdiBuffer capture;
    u32 at = capture.Add(DDI_CMD_CAPTURE, DDI_CAPTURE_BYTES);
    // Static because the callback below is handed over as a plain address: a lambda can become a
    // function pointer only if it captures nothing, so it cannot reach locals.
    static u32 s_source[3];
    s_source[0] = 0;
    capture.Addr(at, DDI_CAPTURE_COPY, (const void *)+[](const DdiCaptureArgs *args) {
        s_source[0] = args->sourceFormat;
        s_source[1] = args->sourceDims[0];
        s_source[2] = args->sourceDims[1];
    });
    capture.U32(at, DDI_CAPTURE_WIDTH, 64);
    capture.U32(at, DDI_CAPTURE_HEIGHT, 32);
    EXPECT_EQ(Dispatch(capture), DDI_OK);
    EXPECT_EQ(s_source[0], (u32)GR_FORMAT_XRGB8888);
    EXPECT_EQ(s_source[1], 64u);
    EXPECT_EQ(s_source[2], 32u);
    EXPECT_TRUE(Logged("GetRenderTargetData #"));
    // Back to the back buffer; a texture of another size takes no end-frame copy.
    EXPECT_EQ(target(DDI_INVALID_ID, 1), DDI_OK);
    CDdiBuffer end;
    end.U32(end.Add(DDI_CMD_END_FRAME, DDI_END_FRAME_BYTES), DDI_END_FRAME_TEXTURE, 3);
    EXPECT_EQ(Dispatch(end), DDI_ERR_UNSUPPORTED);
}

}  // namespace
