// Changes to modifiable textures: blits against the blend rule, clipping, empty targets, the
// frame budget, ordering behind loads and earlier changes, copy on write, discarding when the
// last owner goes, level removal, and the back end's view of all of it.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <vector>

#include "Base/Os/OsFile.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Tests/Engine/Gr/GrTextureFixture.h"

namespace {

// The 4-bit blend of a source pixel over a destination pixel, from the blend tables' rule.
u32 BlendRow(u32 a, u32 v) {
    return a <= 7 ? (v * a + 8) / 15 : v - BlendRow(15 - a, v);
}

u32 Blend(u32 dest, u32 source) {
    u32 sa = source >> 24, da = dest >> 24;
    u32 f = (sa * 15 + 128) / 255;
    u32 out = 0;
    for (u32 shift = 0; shift < 24; shift += 8)
        out |= (BlendRow(f, (source >> shift) & 0xFF) + BlendRow(15 - f, (dest >> shift) & 0xFF))
               << shift;
    return out | std::max(sa, da) << 24;
}

// Each colour channel raised by 64 (brightness 0.25), alpha kept.
u32 Brighter(u32 argb) {
    u32 out = argb & 0xFF000000;
    for (u32 shift = 0; shift < 24; shift += 8)
        out |= std::min(255u, ((argb >> shift) & 0xFF) + 64) << shift;
    return out;
}

std::vector<u32> Random(size_t count, u32 seed) {
    std::mt19937 rng(seed);
    std::vector<u32> out(count);
    for (u32 &p : out)
        p = rng();
    return out;
}

// While set, file reads wait on the file thread: a texture made then is still loading.
std::atomic<bool> s_holdReads;

int HoldReads(OsFsOp op, const char *) {
    while (op == OS_FS_READ && s_holdReads.load())
        sched_yield();
    return 0;
}

class GrTextureModTest : public GrTextureTest {
protected:
    void SetUp() override {
        GrTextureTest::SetUp();
        GrTextureSetModificationBudget(TRUE);
        GrTextureResetFrameBudget();
        OsSetFsFailProcForTest(HoldReads);
    }
    void TearDown() override {
        s_holdReads = false;
        OsSetFsFailProcForTest(nullptr);
        GrTextureSetModificationBudget(TRUE);
        GrTextureTest::TearDown();
    }
    // A texture of a fixture file whose image has not arrived: it comes with the pump or a
    // reader that needs it.
    HGrTexture Loading(const char *fixture, const char *name, u32 flags, BOOL keep = TRUE) {
        std::u16string path = Copy(fixture, name);
        s_holdReads = true;
        HGrTexture texture = GrTextureCreateFromFile(path.c_str(), flags);
        s_holdReads = false;
        EXPECT_FALSE(Ready(texture));
        return keep ? Keep(texture) : texture;
    }
    // An ARGB 8888 texture whose level 0 holds pixels (the chain is built from it).
    HGrTexture Make(u32 width, u32 height, const std::vector<u32> &pixels, u32 flags) {
        Coord2u dims{width, height};
        void **bits = (void **)GrImageAlloc(GR_FORMAT_ARGB8888, &dims, 1, nullptr);
        memcpy(bits[0], pixels.data(), pixels.size() * 4);
        return Keep(GrTextureCreate(bits, GR_FORMAT_ARGB8888, &dims, 1,
                                    flags | GR_TEXTURE_TRANSFER_OWNERSHIP));
    }
    HGrTexture Modifiable(u32 width, u32 height, const std::vector<u32> &pixels) {
        return Make(width, height, pixels, GR_TEXTURE_ENABLE_MODIFICATION);
    }
    HGrTexture Empty(u32 width, u32 height, u32 format = GR_FORMAT_ARGB8888) {
        Coord2u dims{width, height};
        return Keep(GrTextureCreateEmpty(format, &dims, 0, 0));
    }
    static void Blt(HGrTexture dest, u32 x, u32 y, HGrTexture source, Rect2u rect, u32 flags,
                    u32 levelOffset = 0) {
        Coord2u pos{x, y};
        GrTextureBlt(dest, &pos, source, &rect, levelOffset, flags);
    }
    static void BltAll(HGrTexture dest, HGrTexture source, u32 flags, u32 x = 0, u32 y = 0) {
        Coord2u pos{x, y};
        GrTextureBltAll(dest, &pos, source, flags);
    }
    static BOOL Ready(HGrTexture texture) { return IGrTextureIsReady(IGrTextureFromHandle(texture)); }
    std::vector<u32> Pillow(const char *fixture) {
        std::string rgba = TestReadFile(TestDataPath((std::string("Img/Tex/") + fixture).c_str()));
        std::vector<u32> out(rgba.size() / 4);
        const u8 *p = (const u8 *)rgba.data();
        for (size_t i = 0; i < out.size(); ++i, p += 4)
            out[i] = (u32)p[3] << 24 | (u32)p[0] << 16 | (u32)p[1] << 8 | p[2];
        return out;
    }
    static std::vector<u32> Map(const std::vector<u32> &in, u32 (*fn)(u32)) {
        std::vector<u32> out(in);
        std::transform(out.begin(), out.end(), out.begin(), fn);
        return out;
    }
};

TEST_F(GrTextureModTest, BlitsFollowTheBlendRule) {
    // A plain copy, the blend, the blend under the destination's alpha and the destination's
    // colour under the source's alpha.
    const u32 flagsCases[] = {0, GR_BLT_ALPHA_BLEND, GR_BLT_ALPHA_BLEND | GR_BLT_PRESERVE_DEST_ALPHA,
                              GR_BLT_PRESERVE_DEST_RGB};
    std::vector<u32> destPixels = Random(16 * 16, 1), sourcePixels = Random(8 * 8, 2);
    HGrTexture source = Make(8, 8, sourcePixels, 0);
    for (u32 flags : flagsCases) {
        HGrTexture dest = Modifiable(16, 16, destPixels);
        Blt(dest, 9, 3, source, {1, 2, 6, 8}, flags);
        EXPECT_TRUE(Ready(dest));  // ran at once
        std::vector<u32> got = Pixels(dest, 16, 16);
        for (u32 y = 0; y < 16; ++y)
            for (u32 x = 0; x < 16; ++x) {
                u32 d = destPixels[y * 16 + x], want = d;
                if (x >= 9 && x < 14 && y >= 3 && y < 9) {
                    u32 s = sourcePixels[(y - 3 + 2) * 8 + (x - 9 + 1)];
                    switch (flags) {
                    case 0: want = s; break;
                    case GR_BLT_ALPHA_BLEND: want = Blend(d, s); break;
                    case GR_BLT_PRESERVE_DEST_RGB: want = (s & 0xFF000000) | (d & 0xFFFFFF); break;
                    default: want = (d & 0xFF000000) | (Blend(d, s) & 0xFFFFFF); break;
                    }
                }
                ASSERT_EQ(got[y * 16 + x], want) << "flags " << flags << " at " << x << "," << y;
            }
    }
    // A whole level of the same size goes the converting way: the item tint's mask.
    std::vector<u32> tintPixels = Random(8 * 8, 5);
    HGrTexture tint = Modifiable(8, 8, tintPixels);
    BltAll(tint, source, GR_BLT_PRESERVE_DEST_RGB);
    std::vector<u32> got = Pixels(tint, 8, 8);
    for (u32 i = 0; i < 64; ++i)
        ASSERT_EQ(got[i], (sourcePixels[i] & 0xFF000000) | (tintPixels[i] & 0xFFFFFF)) << i;
    EXPECT_TRUE(m_log.Take().empty());
}

TEST_F(GrTextureModTest, ClippingAndItsMessages) {
    std::vector<u32> big = Random(32 * 32, 3), small = Random(16 * 16, 4);
    HGrTexture source = Make(32, 32, big, 0);
    // A larger source clips to the destination.
    HGrTexture dest = Modifiable(16, 16, small);
    BltAll(dest, source, 0);
    std::vector<u32> got = Pixels(dest, 16, 16);
    for (u32 y = 0; y < 16; ++y)
        for (u32 x = 0; x < 16; ++x)
            ASSERT_EQ(got[y * 16 + x], big[y * 32 + x]);
    // Level 1 of the source is the destination's size: it replaces the whole chain.
    Blt(dest, 0, 0, source, {0, 0, 16, 16}, 0, 1);
    EXPECT_EQ(Pixels(dest, 16, 16), Pixels(source, 16, 16, 1));
    EXPECT_EQ(Pixels(dest, 2, 2, 3), Pixels(source, 2, 2, 4));
    EXPECT_TRUE(m_log.Take().empty());

    struct Case {
        u32 x, y, levelOffset;
        Rect2u rect;
        const char *message;
        u32 flags = GR_BLT_ALPHA_BLEND;
    } cases[] = {
        {16, 0, 0, {0, 0, 4, 4}, "ProcessBlt(): Rectangle entirely outside bounds"},
        {0, 99, 0, {0, 0, 4, 4}, "ProcessBlt(): Rectangle entirely outside bounds"},
        {0, 0, 0, {40, 0, 50, 4}, "ProcessBlt(): Rectangle entirely outside bounds"},
        {0, 0, 0, {5, 5, 5, 9}, "ProcessBlt(): Rectangle entirely outside bounds"},
        {0, 0, 6, {0, 0, 1, 1}, "ProcessBlt(): Level offset beyond available level data"},
        // Blending that keeps the destination's colour has a converter into DXT5 only: refused
        // for a rectangle and for a whole level.
        {0, 0, 0, {0, 0, 4, 4}, "ProcessBlt(): No blitter from ARGB 8888 to ARGB 8888 with flags 5", 5},
        {0, 0, 1, {0, 0, 16, 16}, "ProcessBlt(): No blitter from ARGB 8888 to ARGB 8888 with flags 5", 5},
    };
    std::vector<u32> before = Pixels(dest, 16, 16);
    for (const Case &c : cases) {
        Blt(dest, c.x, c.y, source, c.rect, c.flags, c.levelOffset);
        std::vector<std::string> lines = m_log.Take();
        ASSERT_EQ(lines.size(), 1u) << c.message;
        EXPECT_NE(lines[0].find(c.message), std::string::npos) << lines[0];
    }
    EXPECT_EQ(Pixels(dest, 16, 16), before);
}

TEST_F(GrTextureModTest, EmptyTexturesGetTheirBlockAtTheFirstBlit) {
    HGrTexture source = Make(4, 4, std::vector<u32>(16, 0xFF336699), 0);
    HGrTexture partial = Empty(8, 8);
    Blt(partial, 2, 2, source, {0, 0, 4, 4}, 0);
    Info info = GetInfo(partial);
    EXPECT_EQ(info.dims[0], 8u);
    EXPECT_EQ(info.levels, 4u);
    std::vector<u32> got = Pixels(partial, 8, 8);
    for (u32 y = 0; y < 8; ++y)
        for (u32 x = 0; x < 8; ++x)
            ASSERT_EQ(got[y * 8 + x], x >= 2 && x < 6 && y >= 2 && y < 6 ? 0xFF336699u : 0u);

    // A covering blit of a single-level source: the rest of the chain is built from it.
    HGrTexture flat = Make(8, 8, std::vector<u32>(64, 0xFF204080), GR_TEXTURE_NO_MIP_LEVELS);
    HGrTexture covered = Empty(8, 8);
    BltAll(covered, flat, 0);
    EXPECT_EQ(Pixels(covered, 1, 1, 3)[0], 0xFF204080u);
    EXPECT_EQ(Pixels(covered, 4, 4, 1), std::vector<u32>(16, 0xFF204080u));
}

TEST_F(GrTextureModTest, TheBudgetQueuesWhatAFrameCannotAfford) {
    HGrTexture red = Make(4, 4, std::vector<u32>(16, 0xFFFF0000), 0);
    HGrTexture dest = Modifiable(16, 16, std::vector<u32>(256, 0));
    auto blits = [&](u32 first) {
        for (u32 i = first; i < first + 61; ++i)
            Blt(dest, i % 16, i / 16, red, {0, 0, 1, 1}, GR_BLT_ALPHA_BLEND);
    };
    blits(0);
    EXPECT_FALSE(Ready(dest));
    EXPECT_EQ(Pixels(dest, 16, 16)[59], 0xFFFF0000u);
    EXPECT_EQ(Pixels(dest, 16, 16)[60], 0u);
    // Still spent: the pump leaves it; the next frame's pump runs it.
    GrTextureProcessFrame();
    EXPECT_FALSE(Ready(dest));
    GrTextureResetFrameBudget();
    GrTextureProcessFrame();
    EXPECT_TRUE(Ready(dest));
    EXPECT_EQ(Pixels(dest, 16, 16)[60], 0xFFFF0000u);

    // The back end asking for the texture completes it at once.
    GrTextureResetFrameBudget();
    blits(64);
    EXPECT_FALSE(Ready(dest));
    GetInfo(dest);
    EXPECT_TRUE(Ready(dest));
    EXPECT_EQ(Pixels(dest, 16, 16)[124], 0xFFFF0000u);

    // Without a limit nothing waits.
    GrTextureSetModificationBudget(FALSE);
    blits(128);
    EXPECT_TRUE(Ready(dest));
}

TEST_F(GrTextureModTest, ABlitWaitsForItsSourcesLoadAndEarlierChanges) {
    std::vector<u32> want = Map(Pillow("Argb8x4.rgba"), Brighter);
    for (BOOL byPump : {TRUE, FALSE}) {
        HGrTexture source = Loading("Argb8x4.tga", byPump ? "pump.tga" : "info.tga",
                                    GR_TEXTURE_ENABLE_MODIFICATION);
        GrTextureAdjustColor(source, 0.25f, 1, 0, 1, 1);
        HGrTexture dest = Empty(8, 4);
        BltAll(dest, source, 0);
        EXPECT_FALSE(Ready(dest));
        if (byPump)
            PumpUntilReady(dest);
        else
            GetInfo(dest);  // loads the source, runs its adjustment, then the blit
        EXPECT_TRUE(Ready(dest));
        EXPECT_EQ(Pixels(dest, 8, 4), want) << byPump;
        EXPECT_EQ(Pixels(source, 8, 4), want) << byPump;
    }
    EXPECT_TRUE(m_log.Take().empty());
}

TEST_F(GrTextureModTest, HandlesOnASharedFileTextureStayIndependent) {
    HGrTexture a = Loading("Argb8x4.tga", "shared.tga", GR_TEXTURE_ENABLE_MODIFICATION);
    HGrTexture b = Keep(GrTextureCreateFromFile(TestU16(m_dir.File("shared.tga")).c_str(),
                                                GR_TEXTURE_ENABLE_MODIFICATION));
    EXPECT_EQ(Id(a), Id(b));
    u32 copies = IGrTextureGetCopyCount();
    // Still loading: the copy itself waits in the queue, ahead of the change.
    GrTextureAdjustColor(a, 0.25f, 1, 0, 1, 1);
    EXPECT_EQ(IGrTextureGetCopyCount(), copies + 1);
    EXPECT_NE(Id(a), Id(b));
    EXPECT_EQ(GetInfo(a).dims[0], 8u);
    EXPECT_EQ(Pixels(a, 8, 4), Map(Pillow("Argb8x4.rgba"), Brighter));
    EXPECT_EQ(Pixels(b, 8, 4), Pillow("Argb8x4.rgba"));
    // b is the only owner now: its change makes no copy.
    GrTextureAdjustColor(b, 0.25f, 1, 0, 1, 1);
    EXPECT_EQ(IGrTextureGetCopyCount(), copies + 1);
    EXPECT_EQ(Pixels(b, 8, 4), Pixels(a, 8, 4));
}

TEST_F(GrTextureModTest, TheLastOwnerDropsOnlyChangesNobodyCanSee) {
    // A blit into a texture that goes: dropped, so its loading source goes with its handle.
    HGrTexture source = Loading("Argb8x4.tga", "gone.tga", 0, FALSE);
    const Coord2u dims{8, 4};
    HGrTexture dest = GrTextureCreateEmpty(GR_FORMAT_ARGB8888, &dims, 0, 0);
    BltAll(dest, source, 0);
    u32 sourceId = Id(source);
    HandleClose(dest);
    HandleClose(source);
    EXPECT_FALSE(GrTextureDdiIsValid(sourceId));

    // A source whose handle goes keeps its own earlier change for the blit that reads it.
    HGrTexture from = Loading("Argb8x4.tga", "kept.tga", GR_TEXTURE_ENABLE_MODIFICATION, FALSE);
    GrTextureAdjustColor(from, 0.25f, 1, 0, 1, 1);
    HGrTexture to = Empty(8, 4);
    BltAll(to, from, 0);
    u32 fromId = Id(from);
    HandleClose(from);
    EXPECT_TRUE(GrTextureDdiIsValid(fromId));
    GetInfo(to);
    EXPECT_EQ(Pixels(to, 8, 4), Map(Pillow("Argb8x4.rgba"), Brighter));
    EXPECT_FALSE(GrTextureDdiIsValid(fromId));
}

TEST_F(GrTextureModTest, RemovingLevelsStopsAtTheLastOne) {
    struct Case {
        u32 format, side, removals, lastSide;
    } cases[] = {
        {GR_FORMAT_DXT1, 16, 2, 4},
        {GR_FORMAT_ARGB8888, 8, 3, 1},
    };
    for (const Case &c : cases) {
        Coord2u dims{c.side, c.side};
        void **bits = (void **)GrImageAlloc(c.format, &dims, 1, nullptr);
        memset(bits[0], 0x5A, (size_t)c.side * c.side * ImgFmtGetBitsPerPixel(c.format) / 8);
        HGrTexture texture = Keep(GrTextureCreate(
            bits, c.format, &dims, 1, GR_TEXTURE_ENABLE_MODIFICATION | GR_TEXTURE_TRANSFER_OWNERSHIP));
        u32 levels = GetInfo(texture).levels;
        for (u32 i = 0; i < c.removals; ++i) {
            std::vector<u32> next = Pixels(texture, c.side >> (i + 1), c.side >> (i + 1), 1);
            GrTextureRemoveLevel(texture, TRUE);
            Info info = GetInfo(texture);
            EXPECT_EQ(info.dims[0], c.side >> (i + 1));
            EXPECT_EQ(info.levels, levels - i - 1);
            // The levels that stay keep their data.
            EXPECT_EQ(Pixels(texture, info.dims[0], info.dims[1]), next);
        }
        EXPECT_TRUE(m_log.Take().empty());
        GrTextureRemoveLevel(texture, TRUE);
        EXPECT_EQ(GetInfo(texture).dims[0], c.lastSide);
        std::vector<std::string> lines = m_log.Take();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("ProcessRemoveLevel(): Attempted to remove last level"),
                  std::string::npos);
    }
}

TEST_F(GrTextureModTest, UnpackAndAdjustOnFormatsWithoutAConverter) {
    HGrTexture argb = Modifiable(4, 4, std::vector<u32>(16, 0x40102030));
    GrTextureUnpack(argb, TRUE);
    EXPECT_EQ(Pixels(argb, 4, 4)[5], 0x80102030u);
    EXPECT_EQ(Pixels(argb, 1, 1, 2)[0], 0x80102030u);
    // File textures may come in any format: one without an unpacker or adjuster is left as it is.
    HGrTexture rgb = Keep(GrTextureCreateFromFile(Copy("Rgb16x8.tga", "rgb.tga").c_str(),
                                                  GR_TEXTURE_ENABLE_MODIFICATION));
    GrTextureUnpack(rgb, TRUE);
    GetInfo(rgb);
    std::vector<std::string> lines = m_log.Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("ProcessUnpack(): No unpacking for format RGB 888"), std::string::npos);
    EXPECT_EQ(Pixels(rgb, 16, 8), Pillow("Rgb16x8.rgba"));
    HGrTexture alpha = Empty(4, 4, GR_FORMAT_A8);
    BltAll(alpha, argb, 0);
    GrTextureAdjustColor(alpha, 0.5f, 1, 0, 1, 1);
    lines = m_log.Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("ProcessAdjustColor(): No colour adjustment for format A 8"),
              std::string::npos);
}

TEST_F(GrTextureModTest, TheBackEndGetsOneUnitedRectanglePerFlush) {
    HGrDevice device = Create();
    u32 index = Index(device);
    HGrTexture source = Make(4, 4, Random(16, 5), 0);
    HGrTexture dest = Modifiable(16, 16, Random(256, 6));
    u32 id = Id(dest);
    GrIdRequestPreload(index, 1, &id, 1, 0);
    GrDeviceFlush(device);
    ASSERT_NE(DdiRecordGetTexture(index, id), nullptr);
    Blt(dest, 0, 1, source, {0, 0, 2, 2}, 0);
    Blt(dest, 10, 12, source, {0, 0, 3, 3}, GR_BLT_ALPHA_BLEND);
    GrDeviceFlush(device);
    std::vector<std::vector<u8>> rects = DdiRecordFind(DDI_CMD_UPDATE_TEXTURE_RECT);
    ASSERT_EQ(rects.size(), 1u);
    const u32 want[5] = {id, 0, 1, 13, 15};
    const u32 offsets[5] = {DDI_TEXRECT_TEXTURE, DDI_TEXRECT_X0, DDI_TEXRECT_Y0, DDI_TEXRECT_X1,
                            DDI_TEXRECT_Y1};
    for (u32 i = 0; i < 5; ++i)
        EXPECT_EQ(DdiGetU32(rects[0].data(), offsets[i]), want[i]) << i;
    const DdiRecordTexture *mirror = DdiRecordGetTexture(index, id);
    std::vector<u32> pixels = Pixels(dest, 16, 16);
    EXPECT_EQ(memcmp(mirror->levelData[0].data(), pixels.data(), pixels.size() * 4), 0);
    GrDeviceFlush(device);
    EXPECT_EQ(DdiRecordFind(DDI_CMD_UPDATE_TEXTURE_RECT).size(), 1u);
}

// Chains longer than the image drivers take in one call (8192 wide: 14 levels) are copied,
// blitted and read by the back end whole.
TEST_F(GrTextureModTest, LongChains) {
    HGrDevice device = Create();
    u32 index = Index(device);
    HGrTexture a = Modifiable(8192, 4, std::vector<u32>(8192 * 4, 0xFF102030));
    HGrTexture b = Keep(GrTextureClone(a));
    GrTextureAdjustColor(b, 0.25f, 1, 0, 1, 1);
    EXPECT_EQ(GetInfo(b).levels, 14u);
    EXPECT_EQ(Pixels(b, 1, 1, 13)[0], Brighter(0xFF102030));
    EXPECT_EQ(Pixels(a, 1, 1, 13)[0], 0xFF102030u);
    u32 id = Id(a);
    GrIdRequestPreload(index, 1, &id, 1, 0);
    GrDeviceFlush(device);
    Blt(a, 0, 0, b, {0, 0, 8192, 4}, 0);
    GrDeviceFlush(device);
    const DdiRecordTexture *mirror = DdiRecordGetTexture(index, id);
    ASSERT_EQ(mirror->levelData.size(), 14u);
    u32 last;
    memcpy(&last, mirror->levelData[13].data(), 4);
    EXPECT_EQ(last, Brighter(0xFF102030));
}

}  // namespace
