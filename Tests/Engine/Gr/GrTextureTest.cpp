/*
 * Checks the texture core from creation to the device. Textures come from disk files, archive
 * files, memory bits or nothing at all, and are read back through their handles and through the
 * ids the device side uses. A handle leads to a texture object, and the object to data named by an
 * id, so comparing handles, objects and ids shows what is shared and what was copied. Where a
 * device takes part, a recording back end keeps the commands and a mirror of each fetched texture
 * for the tests to inspect. Handles passed to Keep stay in m_textures for the fixture to close, so
 * a test that closes one itself must clear that list.
 */
#include <gtest/gtest.h>

#include <sched.h>
#include <string.h>

#include <string>
#include <vector>

#include "Base/File/File.h"
#include "Base/Os/Mem.h"
#include "Engine/Gr/GrDeviceTexture.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTextureInt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Tests/Engine/Gr/GrTextureFixture.h"
#include "Tests/TestSupport.h"

namespace {

// The only test here that waits for the pump before reading anything; the others let the first
// reader finish the load.
TEST_F(GrTextureTest, FileTextureLoadsThroughThePump) {
    Create();
    std::u16string path = Copy("Argb8x4.tga", "a.tga");
    HGrTexture texture = Keep(GrTextureCreateFromFile(path.c_str(), 0));
    PumpUntilReady(texture);
    Info info = GetInfo(texture);
    EXPECT_EQ(info.dims[0], 8u);
    EXPECT_EQ(info.dims[1], 4u);
    // Each side halves and stops at 1: 8 x 4, 4 x 2, 2 x 1, 1 x 1 makes four levels.
    EXPECT_EQ(info.levels, 4u);
    EXPECT_EQ(Format(texture), (u32)GR_FORMAT_ARGB8888);
    ExpectMatchesPillow(Pixels(texture, 8, 4), "Argb8x4.rgba");
    // The chain was built down to 1 x 1.
    std::vector<u32> last = Pixels(texture, 1, 1, 3);
    EXPECT_NE(last[0], 0xDEADBEEF);
    // A good load leaves no message; the failure tests below count on the same log holding only
    // their own line.
    EXPECT_TRUE(m_log.Take().empty());
}

// No frame is processed here, so GetInfo itself has to finish the load. If it did not, it would
// report the 4 x 4 placeholder instead of 64 x 32.
TEST_F(GrTextureTest, AReaderThatNeedsTheDataLoadsItAtOnce) {
    std::u16string path = Copy("Argb64x32.tga", "b.tga");
    HGrTexture texture = Keep(GrTextureCreateFromFile(path.c_str(), GR_TEXTURE_NO_MIP_LEVELS));
    Info info = GetInfo(texture);
    EXPECT_EQ(info.dims[0], 64u);
    EXPECT_EQ(info.levels, 1u);
    // FULL_DETAIL was not passed in, so reported flags can hold more than the caller asked for.
    EXPECT_EQ(info.flags, (u32)(GR_TEXTURE_NO_MIP_LEVELS | GR_TEXTURE_FULL_DETAIL));
    std::vector<u32> pixels = Pixels(texture, 64, 32);
    ExpectMatchesPillow(pixels, "Argb64x32.rgba");
    // An uncompressed file samples its own alpha bytes.
    const float corners[][2] = {{0, 0}, {1, 1}, {1, 0}};
    // Texel index is row * 64 + column. Coordinate 1 must land on the last texel and not wrap to
    // the first: (1, 1) is row 31, column 63, index 2047, and (1, 0) is index 63.
    const u32 texels[] = {0, 31 * 64 + 63, 63};
    for (unsigned i = 0; i < 3; ++i)
        EXPECT_EQ(GrTextureSampleAlpha(texture, corners[i], 0), (float)(pixels[texels[i]] >> 24));

    // Sampling completes a load too; a level beyond the chain samples the last (1 x 1) level,
    // whose alpha is the one DXT5 block's.
    TestWriteFile(m_dir.File("c.dds"), TestReadFile(TestDataPath("Img/Files/Dxt5.dds")));
    // The handle goes straight to the sampler, with no GetInfo or Pixels first, so the sampler is
    // what completes this load.
    HGrTexture dxt = Keep(GrTextureCreateFromFile(TestU16(m_dir.File("c.dds")).c_str(), 0));
    float uv[2] = {0.5f, 0.5f};
    float last = GrTextureSampleAlpha(dxt, uv, 40);
    // Level 4 is the 1 x 1 level, which means a longest side of 16 at level 0. Level 40 has to be
    // clamped to it.
    EXPECT_EQ(last, GrTextureSampleAlpha(dxt, uv, 4));
    std::vector<u32> pixel = Pixels(dxt, 1, 1, 4);
    EXPECT_EQ(last, (float)(pixel[0] >> 24));

    // Files in formats without alpha are opaque; a failed load samples its transparent
    // placeholder.
    HGrTexture rgb = Keep(GrTextureCreateFromFile(Copy("Rgb16x8.tga", "rgb.tga").c_str(), 0));
    // Alpha samples run from 0 to 255, not from 0 to 1, so opaque is 255.
    EXPECT_EQ(GrTextureSampleAlpha(rgb, uv, 0), 255.0f);
    HGrTexture bad = Keep(GrTextureCreateFromFile(Copy("Garbage.bin", "bad.bin").c_str(), 0));
    EXPECT_EQ(GrTextureSampleAlpha(bad, uv, 0), 0.0f);
    // The placeholder of a failed load has three levels, so level 9 checks that the clamp works on
    // it too.
    EXPECT_EQ(GrTextureSampleAlpha(bad, uv, 9), 0.0f);
}

// Each file exists but cannot be used, for a different reason. All three must end in the same
// usable placeholder and differ only in the message.
TEST_F(GrTextureTest, BadFilesGiveTheirMessageAndThePlaceholder) {
    struct Case {
        const char *fixture;
        // The part of the log line that follows the quoted path.
        const char *message;
    } cases[] = {
        {"Garbage.bin", "format unrecognized"},
        {"Small2x2.tga", "dimensions too small"},
        {"Odd6x6.tga", "dimensions not a power of two"},
    };
    for (const Case &c : cases) {
        std::u16string path = Copy(c.fixture, c.fixture);
        HGrTexture texture = Keep(GrTextureCreateFromFile(path.c_str(), 0));
        // First use of the texture, so the load runs and fails here.
        Info info = GetInfo(texture);
        EXPECT_EQ(info.dims[0], 4u) << c.fixture;
        // 4 x 4, 2 x 2 and 1 x 1.
        EXPECT_EQ(info.levels, 3u) << c.fixture;  // the placeholder with its chain
        EXPECT_EQ(Format(texture), (u32)GR_FORMAT_DXT1);
        for (u32 pixel : Pixels(texture, 4, 4))
            EXPECT_EQ(pixel >> 24, 0u);
        std::vector<std::string> lines = m_log.Take();
        // The log is taken after the info, format and pixel reads, so a single line also shows
        // that later reads do not repeat the report.
        ASSERT_EQ(lines.size(), 1u) << c.fixture;
        EXPECT_NE(lines[0].find(std::string("Texture '") + m_dir.File(c.fixture) + "' " + c.message),
                  std::string::npos)
            << lines[0];
    }
}

// The first request fails while the file is absent; the file is then put at the same path and
// asked for again.
TEST_F(GrTextureTest, AMissingDiskFileIsReportedAndTriedAgain) {
    std::u16string path = TestU16(m_dir.File("none.tga"));
    HGrTexture first = Keep(GrTextureCreateFromFile(path.c_str(), 0));
    // Ready means the load is over, not that it succeeded. A missing disk file is settled by the
    // create call itself, with no frame processed.
    EXPECT_TRUE(IGrTextureIsReady(IGrTextureFromHandle(first)));
    EXPECT_EQ(GetInfo(first).dims[0], 4u);
    std::vector<std::string> lines = m_log.Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("file not found"), std::string::npos);
    // Not kept in the table: the next request tries the file again, which is there now.
    Copy("Argb8x4.tga", "none.tga");
    HGrTexture second = Keep(GrTextureCreateFromFile(path.c_str(), 0));
    // The first handle is still open, so equal ids would mean the failed entry had been shared.
    EXPECT_NE(Id(first), Id(second));
    EXPECT_EQ(GetInfo(second).dims[0], 8u);
}

// A file absent from the archive may still arrive, so its texture stays pending without a message,
// unlike a missing disk file. A file that is there but is no image fails as it would on disk.
TEST_F(GrTextureTest, ArchiveFilesWaitQuietlyAndAreNamedByTheirId) {
    std::u16string archivePath = TestU16(m_dir.File("local.dat"));
    HArchive archive = FileOpenArchive(archivePath.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE,
                                       nullptr, nullptr);
    ASSERT_NE(archive, nullptr);
    // The archive is made the default with no context set, and the fixture's context is put back
    // straight away for the texture calls. The archive is closed with no context set as well.
    PropContextSet(nullptr);
    FileSetDefaultArchive(archive);
    PropContextSet(Context());
    HFile stored = FileOpenArchiveStream(nullptr, 0x2345, 0, FILE_OPEN_WRITE, nullptr);
    ASSERT_NE(stored, nullptr);
    // The 19 characters without the terminating null.
    FileWrite(stored, "not an image at all", 19);
    HandleClose(stored);

    char16_t name[3];
    FileMakeArchivePath(0x1234, name);
    // The path is taken by length, three units whatever their values; c_str() then supplies the
    // terminator.
    std::u16string missing(name, 3);
    HGrTexture first = Keep(GrTextureCreateFromFile(missing.c_str(), 0));
    HGrTexture second = Keep(GrTextureCreateFromFile(missing.c_str(), 0));
    // A pending file is kept in the table, so the second request joins the first instead of
    // starting another.
    EXPECT_EQ(IGrTextureFromHandle(first), IGrTextureFromHandle(second));
    for (int i = 0; i < 30; ++i)
        GrTextureProcessFrame();
    // Thirty processed frames must neither complete the load nor give it up.
    EXPECT_FALSE(IGrTextureIsReady(IGrTextureFromHandle(first)));
    // Until it arrives: a transparent 4 x 4 DXT1 image of one level.
    Info info = GetInfo(first);
    EXPECT_EQ(info.dims[0], 4u);
    // One level tells a pending texture from a failed one, whose placeholder has the full three
    // levels.
    EXPECT_EQ(info.levels, 1u);
    EXPECT_EQ(Format(first), (u32)GR_FORMAT_DXT1);
    for (u32 pixel : Pixels(first, 4, 4))
        EXPECT_EQ(pixel >> 24, 0u);
    // A cube still loading is transparent on every face.
    HGrTextureCube cube = GrTextureCubeCreateFromFile(missing.c_str(), 0);
    // Cube handles are resolved with HandleGetObject and the texture key; the object behind them
    // is the same type as for 2D textures.
    u32 cubeId = IGrTextureGetId((CIGrTexture *)HandleGetObject(cube, GR_TEXTURE_KEY));
    // The 16 pixels of a 4 x 4 face, preset with a nonzero alpha so that a blit which writes
    // nothing fails the check. Only the first face gets this preset.
    std::vector<u32> pixels(16, 0xDEADBEEF);
    for (u32 face = 0; face < 6; ++face) {
        DdiTextureCubeBlt(cubeId, face, pixels.data(), GR_FORMAT_ARGB8888, 16, 0);
        for (u32 pixel : pixels)
            EXPECT_EQ(pixel >> 24, 0u);
    }
    HandleClose(cube);
    // Taken before the broken file is loaded, so that silence here belongs to the pending textures
    // alone.
    EXPECT_TRUE(m_log.Take().empty());

    FileMakeArchivePath(0x2345, name);
    std::u16string bad(name, 3);
    HGrTexture broken = Keep(GrTextureCreateFromFile(bad.c_str(), 0));
    // Three levels: this load has failed and is no longer pending.
    EXPECT_EQ(GetInfo(broken).levels, 3u);
    std::vector<std::string> lines = m_log.Take();
    ASSERT_EQ(lines.size(), 1u);
    // An archive path has no readable name, so the message gives the file id as six hex digits:
    // 0x2345 becomes 0x002345.
    EXPECT_NE(lines[0].find("Texture '0x002345' format unrecognized"), std::string::npos)
        << lines[0];

    // The textures go before the archive they were requested from. The list is then emptied so
    // that the fixture does not close the handles a second time.
    for (HGrTexture texture : m_textures)
        HandleClose(texture);
    m_textures.clear();
    PropContextSet(nullptr);
    HandleClose(archive);
    PropContextSet(Context());
    ExeFileWaitClosedForTest(archivePath.c_str());
}

// Each request gives a new handle. Requests with the same name and mip flag share one object, a
// different mip flag gives separate data, and a modifiable request shares the data under an object
// of its own.
TEST_F(GrTextureTest, FilesAreSharedByNameAndMipFlag) {
    std::u16string path = Copy("Argb8x4.tga", "c.tga");
    HGrTexture a = Keep(GrTextureCreateFromFile(path.c_str(), 0));
    HGrTexture b = Keep(GrTextureCreateFromFile(path.c_str(), 0));
    HGrTexture single = Keep(GrTextureCreateFromFile(path.c_str(), GR_TEXTURE_NO_MIP_LEVELS));
    EXPECT_NE(a, b);
    EXPECT_EQ(IGrTextureFromHandle(a), IGrTextureFromHandle(b));
    EXPECT_NE(Id(a), Id(single));
    EXPECT_EQ(GetInfo(single).levels, 1u);
    EXPECT_EQ(GetInfo(a).levels, 4u);
    // Modifiable users share the data but get texture objects of their own.
    HGrTexture mod = Keep(GrTextureCreateFromFile(path.c_str(), GR_TEXTURE_ENABLE_MODIFICATION));
    EXPECT_NE(IGrTextureFromHandle(mod), IGrTextureFromHandle(a));
    // Same data although the objects differ; this is what makes a copy necessary when one of them
    // is modified.
    EXPECT_EQ(Id(mod), Id(a));
}

// Covers both outcomes of preparing a modification: data with another user is copied, data with a
// single user is kept but taken out of the file table.
TEST_F(GrTextureTest, CopyOnWriteDetachesFromTheFileTable) {
    std::u16string path = Copy("Argb8x4.tga", "d.tga");
    HGrTexture a = Keep(GrTextureCreateFromFile(path.c_str(), GR_TEXTURE_ENABLE_MODIFICATION));
    HGrTexture b = Keep(GrTextureClone(a));
    EXPECT_NE(IGrTextureFromHandle(a), IGrTextureFromHandle(b));
    EXPECT_EQ(Id(a), Id(b));
    // The count runs on across calls, so only its change is compared.
    u32 copies = IGrTextureGetCopyCount();
    IGrTexturePrepareModification(IGrTextureFromHandle(a));
    EXPECT_EQ(IGrTextureGetCopyCount(), copies + 1);
    // The texture being modified moves to new data; b keeps the file's.
    EXPECT_NE(Id(a), Id(b));
    EXPECT_EQ(GetInfo(a).dims[0], 8u);
    ExpectMatchesPillow(Pixels(a, 8, 4), "Argb8x4.rgba");
    // b is now the only owner of the file's data: no copy, but it leaves the table.
    u32 shared = Id(b);
    IGrTexturePrepareModification(IGrTextureFromHandle(b));
    EXPECT_EQ(IGrTextureGetCopyCount(), copies + 1);
    // An unchanged id shows that b went on using the data it had.
    EXPECT_EQ(Id(b), shared);
    HGrTexture fresh = Keep(GrTextureCreateFromFile(path.c_str(), GR_TEXTURE_ENABLE_MODIFICATION));
    // b still holds its data, so an equal id would mean the table was still giving out data that b
    // is about to change.
    EXPECT_NE(Id(fresh), shared);
    EXPECT_NE(Id(fresh), Id(a));
}

// A read-only texture cannot diverge from its clone, so both handles can lead to one object; the
// modifiable clone in the test above gets its own.
TEST_F(GrTextureTest, CloningAReadOnlyTextureSharesItsObject) {
    Coord2u dims{4, 4};
    void *bits = GrImageAlloc(GR_FORMAT_ARGB8888, &dims, 1, nullptr);
    // 4 x 4 texels of 4 bytes are 64 bytes. Equal bytes make the expected pixel the same in any
    // channel order.
    memset(((void **)bits)[0], 0x80, 64);
    // The texture takes over the bits, so the test does not free them. The handle is not passed to
    // Keep because it is closed by hand below.
    HGrTexture texture = GrTextureCreate(bits, GR_FORMAT_ARGB8888, &dims, 1,
                                         GR_TEXTURE_TRANSFER_OWNERSHIP);
    HGrTexture clone = Keep(GrTextureClone(texture));
    EXPECT_EQ(IGrTextureFromHandle(texture), IGrTextureFromHandle(clone));
    u32 id = Id(texture);
    HandleClose(texture);
    // The clone holds its own reference, so the data outlives the first handle.
    EXPECT_TRUE(GrTextureDdiIsValid(id));
    Info info = GetInfo(clone);
    EXPECT_EQ(info.levels, 3u);  // the chain was made from the one level given
    EXPECT_EQ(Pixels(clone, 4, 4)[5], 0x80808080u);
    HandleClose(clone);
    // The clone is already closed; leaving it in the list would close it twice.
    m_textures.clear();
    // With the last handle gone the id must stop being valid at once, with no device flush, since
    // no device used it.
    EXPECT_FALSE(GrTextureDdiIsValid(id));
}

TEST_F(GrTextureTest, EmptyTexturesAndRenderTargets) {
    Coord2u dims{64, 32};
    HGrTexture empty = Keep(GrTextureCreateEmpty(GR_FORMAT_ARGB4444, &dims, 0, 0));
    Info info = GetInfo(empty);
    EXPECT_TRUE(IGrTextureIsReady(IGrTextureFromHandle(empty)));
    // The requested 64 x 32 is not reported yet; the size is the placeholder's.
    EXPECT_EQ(info.dims[0], 4u);  // no bits until the first blit
    // Zero was passed for the flags, so the create function adds this one and the next itself.
    EXPECT_TRUE(info.flags & GR_TEXTURE_ENABLE_MODIFICATION);
    EXPECT_TRUE(info.flags & GR_TEXTURE_BLIT_SOURCE);

    HGrTexture target = Keep(GrTextureCreateRenderTarget(&dims, FALSE));
    info = GetInfo(target);
    EXPECT_EQ(info.dims[0], 64u);
    EXPECT_EQ(info.levels, 1u);
    EXPECT_EQ(info.flags, 0x10130u);
    // No format was given, so this is the default for a render target.
    EXPECT_EQ(Format(target), (u32)GR_FORMAT_XRGB8888);
    Coord2u bigger{128, 128};
    // The resize works in place: the same handle reports the new size and format afterwards.
    GrTextureResizeRenderTarget(target, &bigger, GR_FORMAT_ARGB8888);
    info = GetInfo(target);
    EXPECT_EQ(info.dims[0], 128u);
    EXPECT_EQ(Format(target), (u32)GR_FORMAT_ARGB8888);
    HGrTexture priority = Keep(GrTextureCreateRenderTargetFormat(&dims, GR_FORMAT_RGB565, TRUE));
    // One bit, 0x200, more than the first target's 0x10130, where the last argument was FALSE.
    EXPECT_EQ(GetInfo(priority).flags, 0x10330u);
}

// Creation still returns a handle, but the texture never gets data and stays unready. A file that
// fails to load ends up ready with a placeholder instead.
TEST_F(GrTextureTest, ACursorOfTheWrongSizeStaysWithoutData) {
    Coord2u dims{16, 16};
    void *bits = GrImageAlloc(GR_FORMAT_ARGB8888, &dims, 1, nullptr);
    HGrTexture cursor = Keep(GrTextureCreate(bits, GR_FORMAT_ARGB8888, &dims, 1,
                                             GR_TEXTURE_CURSOR | GR_TEXTURE_TRANSFER_OWNERSHIP));
    EXPECT_FALSE(IGrTextureIsReady(IGrTextureFromHandle(cursor)));
    std::vector<std::string> lines = m_log.Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Cursor dimensions must be 32x32"), std::string::npos);
}

// The texture keeps its own format in the core; conversion happens when the device fetches it,
// level by level.
TEST_F(GrTextureTest, TheBackEndFetchesTexturesInAFormatItTakes) {
    HGrDevice device = Create();
    ASSERT_NE(device, nullptr);
    u32 index = Index(device);
    std::u16string path = Copy("Argb8x4.tga", "e.tga");
    HGrTexture texture = Keep(GrTextureCreateFromFile(path.c_str(), 0));
    // The device lacks ARGB 8888: the first fallback, ARGB 4444, is used.
    DdiRecordSetTextureFormats(~(1u << GR_FORMAT_ARGB8888));
    u32 id = Id(texture);
    GrIdRequestPreload(index, 1, &id, 1, 0);
    // The mirror is read after the flush, once any work queued by the request has run.
    GrDeviceFlush(device);
    const DdiRecordTexture *mirror = DdiRecordGetTexture(index, id);
    ASSERT_NE(mirror, nullptr);
    EXPECT_TRUE(DdiRecordIsMarked(index, DDI_ID_TEXTURE, id));
    EXPECT_EQ(mirror->format, (u32)GR_FORMAT_ARGB4444);
    EXPECT_EQ(mirror->dims[0], 8u);
    ASSERT_EQ(mirror->levelData.size(), 4u);
    // ARGB 4444 takes 2 bytes a texel: 8 x 4 texels are 64 bytes, and the 1 x 1 level is 2.
    EXPECT_EQ(mirror->levelData[0].size(), 8u * 4 * 2);
    EXPECT_EQ(mirror->levelData[3].size(), 2u);
    // Pixel 0 as ARGB 4444 of Pillow's pixel 0 (each channel's top four bits).
    std::string rgba = TestReadFile(TestDataPath("Img/Tex/Argb8x4.rgba"));
    const u8 *p = (const u8 *)rgba.data();
    // The fixture's bytes are in R, G, B, A order, while the packed value has alpha on top. For
    // example R 0x12, G 0x34, B 0x56, A 0xFF packs to 0xF135.
    u16 expected = (u16)((p[3] >> 4) << 12 | (p[0] >> 4) << 8 | (p[1] >> 4) << 4 | (p[2] >> 4));
    u16 got;
    // Copied because the mirror holds plain bytes, which should not be read through a u16 pointer.
    memcpy(&got, mirror->levelData[0].data(), 2);
    EXPECT_EQ(got, expected);
    // A texture that goes is dropped by the device.
    m_textures.clear();
    HandleClose(texture);
    GrDeviceFlush(device);
    // Looked up afresh: the earlier mirror pointer must not be used once the device has dropped
    // the texture.
    EXPECT_EQ(DdiRecordGetTexture(index, id), nullptr);
}

// A render target drawn with (an impostor sheet under its quads) is fetched like any texture, but
// the core keeps no bits of it: the device starts it cleared.
TEST_F(GrTextureTest, ARenderTargetIsFetchedWithoutBits) {
    HGrDevice device = Create();
    u32 index = Index(device);
    Coord2u dims{16, 8};
    HGrTexture target = Keep(GrTextureCreateRenderTarget(&dims, FALSE));
    GrDevicePreloadTextures(device, 1, &target);
    const DdiRecordTexture *mirror = DdiRecordGetTexture(index, Id(target));
    ASSERT_NE(mirror, nullptr);
    EXPECT_EQ(mirror->dims[0], 16u);
    // Without this the loops below would pass on a mirror that has no levels at all.
    ASSERT_FALSE(mirror->levelData.empty());
    for (const std::vector<u8> &level : mirror->levelData)
        for (u8 b : level)
            ASSERT_EQ(b, 0);
}

// A cube request accepts only a cube map. Anything else fails like a bad 2D file, with a message
// that begins with "Cube texture".
TEST_F(GrTextureTest, CubeTexturesLoadCubeMapsOnly) {
    HGrDevice device = Create();
    u32 index = Index(device);
    std::u16string cube = Copy("CubeArgb.dds", "cube.dds");
    HGrTextureCube a = GrTextureCubeCreateFromFile(cube.c_str(), 0);
    HGrTextureCube b = GrTextureCubeCreateFromFile(cube.c_str(), 0);
    CIGrTexture *object = (CIGrTexture *)HandleGetObject(a, GR_TEXTURE_KEY);
    EXPECT_EQ(object, (CIGrTexture *)HandleGetObject(b, GR_TEXTURE_KEY));
    u32 id = IGrTextureGetId(object);
    EXPECT_EQ(GrTextureDdiGetType(id), (u32)DDI_TEXTURE_CUBE);
    // The back end fetches all six faces; face 5's pixels are the file's last 64 bytes.
    GrIdRequestPreload(index, 1, &id, 1, 0);
    GrDeviceFlush(device);
    const DdiRecordTexture *mirror = DdiRecordGetTexture(index, id);
    ASSERT_NE(mirror, nullptr);
    EXPECT_EQ(mirror->type, (u32)DDI_TEXTURE_CUBE);
    EXPECT_EQ(mirror->format, (u32)GR_FORMAT_ARGB8888);
    EXPECT_EQ(mirror->levels, 3u);
    // Six faces of three levels each, stored face by face.
    ASSERT_EQ(mirror->levelData.size(), 18u);
    std::string file = TestReadFile(m_dir.File("cube.dds"));
    // Entry 15 is 5 * 3 + 0, the largest level of face 5: 4 x 4 texels of 4 bytes are 64 bytes.
    // They end the file only because it stores no smaller levels after them.
    EXPECT_EQ(memcmp(mirror->levelData[15].data(), file.data() + file.size() - 64, 64), 0);

    // A 2D image is not a cube.
    std::u16string flat = Copy("Argb8x4.tga", "flat.tga");
    HGrTextureCube c = GrTextureCubeCreateFromFile(flat.c_str(), 0);
    u32 flatId = IGrTextureGetId((CIGrTexture *)HandleGetObject(c, GR_TEXTURE_KEY));
    Info info;
    GrTextureDdiGetInfo(flatId, info.dims, &info.levels, &info.flags);
    // The flat image is 8 x 4, so a width of 4 shows that the placeholder replaced it.
    EXPECT_EQ(info.dims[0], 4u);
    EXPECT_EQ(info.levels, 3u);
    std::vector<std::string> lines = m_log.Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Cube texture '" + m_dir.File("flat.tga") + "' format unrecognized"),
              std::string::npos)
        << lines[0];
    // Cube handles were not passed to Keep, so they are closed here.
    for (HGrTextureCube handle : {a, b, c})
        HandleClose(handle);
}

// Follows textures through the device calls that name them: cursor, render target, end of frame
// and preload. The commands must carry the texture's id, or DDI_INVALID_ID for none.
TEST_F(GrTextureTest, DeviceCallsNameTexturesById) {
    HGrDevice device = Create();
    u32 index = Index(device);
    Coord2u dims{32, 32};
    void *bits = GrImageAlloc(GR_FORMAT_ARGB8888, &dims, 1, nullptr);
    memset(((void **)bits)[0], 0xFF, 32 * 32 * 4);
    HGrTexture cursor = Keep(GrTextureCreate(bits, GR_FORMAT_ARGB8888, &dims, 1,
                                             GR_TEXTURE_CURSOR | GR_TEXTURE_TRANSFER_OWNERSHIP));
    const int hotspot[2] = {3, 5};
    // The call returns the id of the cursor it set, the same one that the recorded command
    // carries.
    EXPECT_EQ(GrDeviceSetCursor(device, cursor, hotspot), Id(cursor));
    GrDeviceFlush(device);
    EXPECT_EQ(LastWord(DDI_CMD_SET_CURSOR, DDI_CURSOR_TEXTURE), Id(cursor));
    EXPECT_EQ(LastWord(DDI_CMD_SET_CURSOR, DDI_CURSOR_HOTSPOT_Y), 5u);
    // The device holds its own reference.
    u32 cursorId = Id(cursor);
    HandleClose(cursor);
    m_textures.clear();
    EXPECT_TRUE(GrTextureDdiIsValid(cursorId));
    // Setting no cursor gives up the device's reference; the validity check follows the flush.
    EXPECT_EQ(GrDeviceSetCursor(device, nullptr, hotspot), DDI_INVALID_ID);
    GrDeviceFlush(device);
    EXPECT_FALSE(GrTextureDdiIsValid(cursorId));

    HGrTexture target = Keep(GrTextureCreateRenderTarget(&dims, TRUE));
    GrDeviceSetRenderTarget(device, target, TRUE);
    GrDeviceSetRenderTarget(device, nullptr, TRUE);
    std::vector<std::vector<u8>> targets = DdiRecordFind(DDI_CMD_SET_RENDER_TARGET);
    // A null target must be recorded as a command of its own, not left out.
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(DdiGetU32(targets[0].data(), DDI_TARGET_TEXTURE), Id(target));
    EXPECT_EQ(DdiGetU32(targets[1].data(), DDI_TARGET_TEXTURE), DDI_INVALID_ID);
    GrDeviceEndFrame(device, target);
    EXPECT_EQ(LastWord(DDI_CMD_END_FRAME, DDI_END_FRAME_TEXTURE), Id(target));

    std::u16string path = Copy("Rgb16x8.tga", "p.tga");
    HGrTexture loaded = Keep(GrTextureCreateFromFile(path.c_str(), 0));
    // The file has not been read by anyone yet, so the preload has to complete its load before the
    // device can fetch it.
    GrDevicePreloadTextures(device, 1, &loaded);
    const DdiRecordTexture *mirror = DdiRecordGetTexture(index, Id(loaded));
    ASSERT_NE(mirror, nullptr);
    EXPECT_EQ(mirror->dims[0], 16u);
    EXPECT_EQ(mirror->format, (u32)GR_FORMAT_RGB888);

    // Without a back buffer to read, the capture is cleared.
    std::vector<u32> shot(8 * 4, 0xDEADBEEF);
    const u32 shotDims[2] = {8, 4};
    // The buffer was preset to a nonzero value, so the zeros must have been written by this call,
    // the unused top byte of XRGB included.
    GrDeviceCaptureScreen(device, GR_FORMAT_XRGB8888, shotDims, shot.data());
    for (u32 pixel : shot)
        EXPECT_EQ(pixel, 0u);
}

// Index 0 gives the format itself, 1 and up the substitutes in order of preference, and any index
// past the last one gives GR_FORMATS.
TEST(GrTextureFallback, FollowsTheFormatTable) {
    const u32 none = GR_FORMATS;
    struct Row {
        u32 format;
        // Order matters, since the first entry the device takes is used. An empty list, as for
        // VU88, means no substitute; AL88 lists itself first, so indexes 0 and 1 agree there.
        std::vector<u32> after;
    } rows[] = {
        {GR_FORMAT_ARGB8888, {GR_FORMAT_ARGB4444}},
        {GR_FORMAT_XRGB8888, {GR_FORMAT_RGB565, GR_FORMAT_RGB555, GR_FORMAT_ARGB1555,
                              GR_FORMAT_ARGB4444, GR_FORMAT_RGB888, GR_FORMAT_ARGB8888}},
        {GR_FORMAT_ARGB4444, {GR_FORMAT_ARGB8888}},
        {GR_FORMAT_ARGB1555, {GR_FORMAT_ARGB4444, GR_FORMAT_ARGB8888}},
        {GR_FORMAT_RGB888, {GR_FORMAT_ARGB8888, GR_FORMAT_RGB565, GR_FORMAT_RGB555,
                            GR_FORMAT_ARGB1555, GR_FORMAT_ARGB4444}},
        {GR_FORMAT_RGB565, {GR_FORMAT_RGB555, GR_FORMAT_ARGB1555, GR_FORMAT_ARGB4444,
                            GR_FORMAT_RGB888, GR_FORMAT_XRGB8888, GR_FORMAT_ARGB8888}},
        {GR_FORMAT_RGB555, {GR_FORMAT_ARGB1555, GR_FORMAT_RGB565, GR_FORMAT_ARGB4444,
                            GR_FORMAT_RGB888, GR_FORMAT_XRGB8888, GR_FORMAT_ARGB8888}},
        {GR_FORMAT_R32F, {GR_FORMAT_RGB565, GR_FORMAT_RGB555, GR_FORMAT_ARGB1555,
                          GR_FORMAT_ARGB4444, GR_FORMAT_RGB888, GR_FORMAT_XRGB8888,
                          GR_FORMAT_ARGB8888}},
        {GR_FORMAT_AL88, {GR_FORMAT_AL88, GR_FORMAT_ARGB4444, GR_FORMAT_ARGB8888}},
        {GR_FORMAT_AL44, {GR_FORMAT_AL88, GR_FORMAT_ARGB4444, GR_FORMAT_ARGB8888}},
        {GR_FORMAT_AL8, {GR_FORMAT_AL88, GR_FORMAT_ARGB4444, GR_FORMAT_ARGB8888}},
        {GR_FORMAT_L8, {GR_FORMAT_AL88, GR_FORMAT_RGB565, GR_FORMAT_RGB555, GR_FORMAT_ARGB1555,
                        GR_FORMAT_ARGB4444, GR_FORMAT_RGB888, GR_FORMAT_XRGB8888,
                        GR_FORMAT_ARGB8888}},
        {GR_FORMAT_A8, {GR_FORMAT_ARGB4444, GR_FORMAT_ARGB8888}},
        {GR_FORMAT_P8, {GR_FORMAT_ARGB1555, GR_FORMAT_ARGB4444, GR_FORMAT_ARGB8888}},
        {GR_FORMAT_VU88, {}},
        {GR_FORMAT_DXT1, {GR_FORMAT_DXT3, GR_FORMAT_ARGB1555, GR_FORMAT_ARGB4444,
                          GR_FORMAT_ARGB8888}},
        {GR_FORMAT_DXT2, {GR_FORMAT_ARGB4444, GR_FORMAT_ARGB8888}},
        {GR_FORMAT_DXT3, {GR_FORMAT_ARGB4444, GR_FORMAT_ARGB8888}},
        {GR_FORMAT_DXT4, {GR_FORMAT_ARGB4444, GR_FORMAT_ARGB8888}},
        {GR_FORMAT_DXT5, {GR_FORMAT_ARGB4444, GR_FORMAT_ARGB8888}},
        {GR_FORMAT_DXTA, {GR_FORMAT_DXT5, GR_FORMAT_ARGB4444, GR_FORMAT_ARGB8888}},
        {GR_FORMAT_DXTL, {GR_FORMAT_RGB565, GR_FORMAT_RGB555, GR_FORMAT_ARGB1555,
                          GR_FORMAT_ARGB4444, GR_FORMAT_RGB888, GR_FORMAT_XRGB8888,
                          GR_FORMAT_ARGB8888}},
        {GR_FORMAT_DXTN, {GR_FORMAT_RGB565, GR_FORMAT_RGB555, GR_FORMAT_ARGB1555,
                          GR_FORMAT_ARGB4444, GR_FORMAT_RGB888, GR_FORMAT_XRGB8888,
                          GR_FORMAT_ARGB8888}},
    };
    // Makes a newly added format fail until it has a row. It counts rows only, so a repeated
    // format would not be noticed.
    ASSERT_EQ(std::size(rows), (size_t)GR_FORMATS);
    for (const Row &row : rows) {
        std::vector<u32> got;
        // Collects entries until the end value appears, so an extra or missing substitute changes
        // the list's length and fails the comparison.
        for (u32 c = 1; GrTextureGetFallbackFormat(row.format, c) != none; ++c)
            got.push_back(GrTextureGetFallbackFormat(row.format, c));
        EXPECT_EQ(GrTextureGetFallbackFormat(row.format, 0), row.format);
        EXPECT_EQ(got, row.after) << "format " << row.format;
        // The longest list, for L8, has 8 entries; index 20 checks that the end value also holds
        // well past the end.
        EXPECT_EQ(GrTextureGetFallbackFormat(row.format, 20), none);
    }
}

}  // namespace
