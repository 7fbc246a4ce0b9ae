/*
 * Exercises image loading, encoding, saving, mip building and blitting on fixture files and small
 * hand-made images. Loaded decodes a byte string and owns the resulting block, and ExpectPixels
 * compares its top level with a stored RGBA dump. The encode and save tests feed their output back
 * through the loader, so they depend on decoding being right. Blocks made outside Loaded are freed
 * by hand. The save test installs a process-wide failure hook, which the fixture's TearDown
 * removes.
 */
#include <gtest/gtest.h>

#include <errno.h>
#include <string.h>

#include <string>
#include <vector>

#include "Base/File/ExeFileLayer.h"
#include "Base/Os/ByteOrder.h"
#include "Base/Os/Mem.h"
#include "Base/Os/OsFile.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Gr/Img/ImgMtex.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

namespace {

std::string Fixture(const char *name) {
    return TestReadFile(TestDataPath((std::string("Img/") + name).c_str()));
}

// A block freed with the test.
struct Loaded {
    void *bits = nullptr;
    u32 *pal = nullptr;
    // A failed load must set format to GR_FORMATS, so the starting 0 cannot pass for a cleared
    // output.
    u32 format = 0, levels = 0;
    // Starts nonzero so that a failed load is seen to write zeros, rather than leave the
    // dimensions alone.
    Coord2u dims = {7, 7};
    BOOL ok = FALSE;
    // Passing a palette pointer is what makes the loader keep palette indices; with null it
    // converts to true colour.
    explicit Loaded(const std::string &file, BOOL keepPalette = FALSE) {
        ok = GrImageLoadFromMemory((u32)file.size(), file.data(), &bits, keepPalette ? &pal : nullptr,
                                   &format, &dims, &levels);
    }
    // Also runs after a failed load, when bits is null. The palette gets no free of its own
    // because it lies inside this block.
    ~Loaded() { GrImageFree(bits); }
    // The block begins with a table of pointers, one for each mip level, so n must be below
    // levels.
    const u32 *Level(u32 n) const { return (const u32 *)((void **)bits)[n]; }
};

// Pillow's RGBA bytes against ARGB 8888 pixels.
void ExpectPixels(const u32 *argb, const std::string &rgba, u32 count) {
    // Checked first so that the loop stays inside rgba. A failed ASSERT here returns from this
    // helper only; the calling test goes on.
    ASSERT_EQ(rgba.size(), count * 4);
    for (u32 i = 0; i < count; ++i) {
        const u8 *p = (const u8 *)rgba.data() + 4 * i;
        // Bytes 11 22 33 44 (hex, in R G B A order) become 0x44112233.
        u32 expected = (u32)p[3] << 24 | (u32)p[0] << 16 | (u32)p[1] << 8 | p[2];
        ASSERT_EQ(argb[i], expected) << "pixel " << i;
    }
}

class GrImageTest : public PropContextTest {
protected:
    void TearDown() override {
        // Done here rather than in the test that sets the hook, so an ASSERT leaving that test
        // early cannot make later tests' writes fail.
        OsSetFsFailProcForTest(nullptr);
        PropContextTest::TearDown();
    }
    CTestDir m_dir;
};

TEST_F(GrImageTest, LoadsByContentAndMatchesPillow) {
    Loaded image(Fixture("Tex/Argb8x4.tga"));
    ASSERT_TRUE(image.ok);
    EXPECT_EQ(image.format, (u32)GR_FORMAT_ARGB8888);
    EXPECT_EQ(image.dims.x, 8u);
    EXPECT_EQ(image.dims.y, 4u);
    EXPECT_EQ(image.levels, 1u);
    ExpectPixels(image.Level(0), Fixture("Tex/Argb8x4.rgba"), 32);

    Loaded rgb(Fixture("Tex/Rgb16x8.tga"));
    ASSERT_TRUE(rgb.ok);
    EXPECT_EQ(rgb.format, (u32)GR_FORMAT_RGB888);
}

TEST_F(GrImageTest, UnrecognisedOrHugeDataClearsEveryOutput) {
    std::string garbage = Fixture("Tex/Garbage.bin");
    // A header claiming 16,384 x 16,384 at 32 bits: 1 GiB, over the cap, and no pixel data.
    std::string huge(18, '\0');
    // Fields of an 18-byte TGA header: type 2 is uncompressed true colour, bytes 12 and 14 start
    // the little-endian width and height, byte 16 is the bits per pixel and byte 17 holds the
    // alpha depth.
    huge[2] = 2;
    StoreU16Le((u8 *)&huge[12], 16384);
    StoreU16Le((u8 *)&huge[14], 16384);
    huge[16] = 32;
    huge[17] = 8;
    for (const std::string *data : {&garbage, &huge}) {
        Loaded image(*data);
        EXPECT_FALSE(image.ok);
        EXPECT_EQ(image.bits, nullptr);
        EXPECT_EQ(image.format, (u32)GR_FORMATS);
        EXPECT_EQ(image.dims.x, 0u);
        EXPECT_EQ(image.levels, 0u);
    }
    u32 format = 0;
    // Outputs are optional: with only format asked for, empty input must still set it.
    EXPECT_FALSE(GrImageLoadFromMemory(0, nullptr, nullptr, nullptr, &format, nullptr, nullptr));
    EXPECT_EQ(format, (u32)GR_FORMATS);
    // Not an image format the system reads.
    std::string jpeg = "\xFF\xD8\xFF\xE0" + std::string(200, '\0');
    EXPECT_FALSE(Loaded(jpeg).ok);
}

TEST_F(GrImageTest, PalettedImagesBecomeTrueColourUnlessThePaletteIsTaken) {
    // All entries opaque: RGB 888; the palette asked for: P 8 with the palette in the block.
    Loaded opaque(Fixture("Files/Pcx8.pcx"));
    ASSERT_TRUE(opaque.ok);
    EXPECT_EQ(opaque.format, (u32)GR_FORMAT_RGB888);
    Loaded kept(Fixture("Files/Pcx8.pcx"), TRUE);
    ASSERT_TRUE(kept.ok);
    EXPECT_EQ(kept.format, (u32)GR_FORMAT_P8);
    ASSERT_NE(kept.pal, nullptr);
    // Probing alone still reports the format the palette decides.
    std::string file = Fixture("Files/Pcx8.pcx");
    u32 format = 0;
    // A null bits pointer asks for the description only, so there is no block to free.
    ASSERT_TRUE(GrImageLoadFromMemory((u32)file.size(), file.data(), nullptr, nullptr, &format,
                                      nullptr, nullptr));
    EXPECT_EQ(format, (u32)GR_FORMAT_RGB888);

    // A translucent palette entry: ARGB 8888. Made by re-encoding with one entry's alpha lowered.
    u32 palette[256];
    // kept.pal points into the block that kept owns; editing a copy leaves that image as loaded.
    memcpy(palette, kept.pal, sizeof(palette));
    // The entry was opaque, so its alpha drops from 0xFF to 0x80 while its colour stays. One such
    // entry is enough to turn the whole image into ARGB 8888.
    palette[7] &= 0x80FFFFFF;
    TArray<u8> out;
    ASSERT_TRUE(GrImageEncode(&out, u"tga", kept.bits, palette, GR_FORMAT_P8, &kept.dims, 1));
    std::string reencoded((const char *)out.Ptr(), out.Count());
    Loaded translucent(reencoded);
    ASSERT_TRUE(translucent.ok);
    EXPECT_EQ(translucent.format, (u32)GR_FORMAT_ARGB8888);
}

TEST_F(GrImageTest, EncodesByExtensionAndRoundTrips) {
    Loaded image(Fixture("Tex/Argb8x4.tga"));
    ASSERT_TRUE(image.ok);
    // The text after the last dot picks the encoder, whatever its case, and a name without a dot
    // is taken whole as the extension. So "tga" works, "noext" does not, and the dot in "dir/a.b/"
    // is ignored.
    struct Case {
        const char16_t *name;
        BOOL ok;
    } cases[] = {
        {u"shot.TGA", TRUE}, {u"tga", TRUE}, {u".tga", TRUE}, {u"dir/a.b/x.Tga", TRUE},
        {u"x.jpeg", FALSE},  {u"x.png", FALSE}, {u"noext", FALSE},
    };
    for (const Case &c : cases) {
        TArray<u8> out;
        EXPECT_EQ(GrImageEncode(&out, c.name, image.bits, nullptr, image.format, &image.dims, 1),
                  c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(out.GrowStep(), 0x10000u);
        Loaded back(std::string((const char *)out.Ptr(), out.Count()));
        ASSERT_TRUE(back.ok);
        ExpectPixels(back.Level(0), Fixture("Tex/Argb8x4.rgba"), 32);
    }
}

// A nonzero errno makes the operation fail and 0 lets it through, so opening the file still works
// and the error arises only on write or sync.
int FailWrites(OsFsOp op, const char *) {
    return op == OS_FS_WRITE || op == OS_FS_SYNC ? EIO : 0;
}

TEST_F(GrImageTest, SaveAnswersWhetherTheFileWasWritten) {
    Loaded image(Fixture("Tex/Argb8x4.tga"));
    ASSERT_TRUE(image.ok);
    std::u16string good = TestU16(m_dir.File("a.tga"));
    ASSERT_TRUE(GrImageSave(good.c_str(), image.bits, nullptr, image.format, &image.dims, 1));
    // The file has to be complete and closed before TestReadFile opens it by another route.
    ExeFileWaitClosedForTest(good.c_str());
    Loaded back(TestReadFile(m_dir.File("a.tga")));
    ASSERT_TRUE(back.ok);
    ExpectPixels(back.Level(0), Fixture("Tex/Argb8x4.rgba"), 32);

    EXPECT_FALSE(GrImageSave(TestU16(m_dir.File("a.xyz")).c_str(), image.bits, nullptr,
                             image.format, &image.dims, 1));
    OsSetFsFailProcForTest(FailWrites);
    std::u16string bad = TestU16(m_dir.File("b.tga"));
    EXPECT_FALSE(GrImageSave(bad.c_str(), image.bits, nullptr, image.format, &image.dims, 1));
    // Waits while the failing hook is still set, so this file is finished with before TearDown
    // lifts it.
    ExeFileWaitClosedForTest(bad.c_str());
}

TEST_F(GrImageTest, LoadsFromFile) {
    TestWriteFile(m_dir.File("t.tga"), Fixture("Tex/Argb64x32.tga"));
    void *bits = nullptr;
    u32 format, levels;
    Coord2u dims;
    ASSERT_TRUE(GrImageLoadFromFile(TestU16(m_dir.File("t.tga")).c_str(), &bits, nullptr, &format,
                                    &dims, &levels));
    ExpectPixels((const u32 *)((void **)bits)[0], Fixture("Tex/Argb64x32.rgba"), 64 * 32);
    GrImageFree(bits);
    // bits still holds the freed address here, so the null check below proves that a failed load
    // overwrites it.
    EXPECT_FALSE(GrImageLoadFromFile(TestU16(m_dir.File("none.tga")).c_str(), &bits, nullptr,
                                     &format, &dims, &levels));
    EXPECT_EQ(bits, nullptr);
}

TEST_F(GrImageTest, CubeMapsLoadOnlyThroughTheCubeLoader) {
    for (const char *name : {"Tex/CubeDxt1.dds", "Tex/CubeArgb.dds"}) {
        std::string file = Fixture(name);
        void *faces = nullptr;
        u32 format, levels;
        Coord2u dims;
        ASSERT_TRUE(GrImageLoadDds((u32)file.size(), file.data(), &faces, &format, &dims, &levels))
            << name;
        EXPECT_EQ(dims.x, 4u);
        EXPECT_EQ(levels, 1u);
        // A block a cube texture can adopt: room for the full chain.
        EXPECT_NE(ImgMemCalcCubeBytes((void **)faces, format, &dims, 0), 0u);
        // Face 5's pixels are the file's last bytes.
        u64 faceBytes = format == GR_FORMAT_DXT1 ? 8 : 64;
        // A cube block has one more level of pointers than a flat image: first the face, then the
        // mip level.
        const void *face5 = ((void ***)faces)[5][0];
        EXPECT_EQ(memcmp(face5, file.data() + file.size() - faceBytes, faceBytes), 0);
        GrImageFree(faces);
    }
    std::string flat = Fixture("Files/Dxt5.dds");
    u32 format = 0;
    EXPECT_FALSE(GrImageLoadDds((u32)flat.size(), flat.data(), nullptr, &format, nullptr, nullptr));
    EXPECT_EQ(format, (u32)GR_FORMATS);
}

TEST_F(GrImageTest, BuildsMipsInTheImageFormat) {
    Coord2u dims{64, 32};
    // A level count of 0 asks for the full chain, which the loop below relies on when it reads
    // levels 1 to 6.
    void *bits = GrImageAlloc(GR_FORMAT_RGB565, &dims, 0, nullptr);
    u16 *top = (u16 *)((void **)bits)[0];
    // With one colour throughout, averaging any group of pixels gives that colour again, so the
    // check does not depend on the filter.
    for (u32 i = 0; i < 64 * 32; ++i)
        top[i] = 0x7BEF;
    GrImageBuildMips(bits, nullptr, GR_FORMAT_RGB565, dims, 1, 0, 0);
    // The chain runs 64x32, 32x16, 16x8, 8x4, 4x2, 2x1, 1x1.
    ASSERT_EQ(GrImageCalcLevelCount(&dims), 7u);
    for (u32 level = 1; level < 7; ++level) {
        const u16 *p = (const u16 *)((void **)bits)[level];
        // Height reaches zero before width does: at level 6, 64 >> 6 is 1 but 32 >> 6 is 0, which
        // counts as 1.
        u32 count = (64 >> level) * ((32 >> level) ? (32 >> level) : 1);
        for (u32 i = 0; i < count; ++i)
            ASSERT_EQ(p[i], 0x7BEF) << "level " << level << " pixel " << i;
    }
    GrImageFree(bits);
}

TEST_F(GrImageTest, ConvertMtexStepTakesOnlyMtex) {
    TArray<u8> out;
    MtexEncodeState *state = nullptr;
    // The length is given explicitly because the data contains zero bytes. The second call is
    // shorter than a four-character tag. Both must return 0 without creating an encode state.
    EXPECT_EQ(GrImageConvertMtexStep(16, "MTTXDXT1\x04\0\x04\0xxxx", &out, &state), 0);
    EXPECT_EQ(GrImageConvertMtexStep(3, "MTE", &out, &state), 0);
    EXPECT_EQ(state, nullptr);
}

TEST_F(GrImageTest, BlitsAssertAlignmentAndPowersOfTwo) {
    Coord2u dims{8, 8};
    void *dest = GrImageAlloc(GR_FORMAT_DXT1, &dims, 1, nullptr);
    void *source = GrImageAlloc(GR_FORMAT_ARGB8888, &dims, 1, nullptr);
    // DXT1 blocks are 4 pixels wide, so (2 | 8) & 3 gives 2 and the alignment assertion fires.
    Coord2u pos{2, 0};
    Rect2u rect{0, 0, 4, 4};
    // EXPECT_EXIT runs the blit in a child process, so both images remain valid here for the
    // second case and the frees.
    EXPECT_EXIT(GrImageBlt(dest, nullptr, GR_FORMAT_DXT1, &pos, &dims, source, nullptr,
                           GR_FORMAT_ARGB8888, &rect, &dims, 0, 0),
                ::testing::ExitedWithCode(1), "!\\(\\(destPos.x \\| destDims.x\\) & \\(destBlock.x - 1\\)\\)");
    // Width 6 is not a power of two; the position is zero and the format uncompressed, so
    // alignment is not what stops this blit.
    Coord2u odd{6, 8};
    Coord2u zero{0, 0};
    EXPECT_EXIT(GrImageBlt(source, nullptr, GR_FORMAT_ARGB8888, &zero, &dims, source, nullptr,
                           GR_FORMAT_ARGB8888, &rect, &odd, 0, 0),
                ::testing::ExitedWithCode(1), "MathIsPow2\\(sourceDims.x\\)");
    GrImageFree(dest);
    GrImageFree(source);
}

}  // namespace
