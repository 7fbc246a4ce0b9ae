// Texture compositing: parts painted into blit textures, read back, decoded by an independent DXT
// decoder and compared with Tools/CompositeRef.py's Pillow composition of the same sources; stand-in
// textures and their upgrade; half resolution; the temporaries' sizes; team colours and capes.
#include <gtest/gtest.h>
#include <sched.h>
#include <spawn.h>
#include <squish.h>
#include <sys/wait.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "Base/File/File.h"
#include "Client/Composite/CompositeInt.h"
#include "Client/Composite/Data/CompositeData.h"
#include "Client/Const/Const.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTextureInt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Tests/Engine/Gr/GrFixture.h"
#include "Tests/Engine/Model/MdlTestFile.h"
#include "Tests/TestSupport.h"

// Fixture tests write generated images into a temporary default archive, build a one-set data file
// that names them, and let the composite code paint them into blit textures. The painted DXT
// blocks are read back and decoded, then compared with a reference run as a child process, with an
// earlier readback or with fixed coordinates. Sources stay in m_sources as plain pixels, so the
// reference works from what was drawn and not from an encoded copy. The order is store, load the
// data, make the model, set and blit a part, pump frames until settled, and then read back.
extern char **environ;

namespace CompositeTextureTestNs {

using mdltest::CBytes;
using mdltest::CTestDefaultArchive;

// DataFile writes this profession into its entries, and RegionsOf looks up rectangles with the
// same profession and sex, so the painting and the expected regions stay in step.
constexpr unsigned PROFESSION = 1;
constexpr unsigned SEX = 0;

// An RGBA image (bytes R, G, B, A).
struct Image {
    u32 w = 0, h = 0;
    // Rows are packed with no padding, 4 * w * h bytes in all; At does no range check.
    std::vector<u8> rgba;
    u8 *At(u32 x, u32 y) { return &rgba[4 * (y * w + x)]; }
    const u8 *At(u32 x, u32 y) const { return &rgba[4 * (y * w + x)]; }
};

// Smooth content that shows where it landed: red grows along x, green along y, blue is the seed.
// alpha: 0 opaque, 1 a ramp along x (a mask).
Image Pattern(u32 w, u32 h, u32 seed, int alpha) {
    Image img{w, h, std::vector<u8>(4 * w * h)};
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x) {
            u8 *p = img.At(x, y);
            // Red runs from 40 to 220 and green from 30 to 230. The divisor is at least 1, so a
            // side of one pixel does not divide by zero.
            p[0] = (u8)(40 + 180 * x / std::max(1u, w - 1));
            p[1] = (u8)(30 + 200 * y / std::max(1u, h - 1));
            // Neighbouring seeds give clearly different blues: seed 1 gives 37, seed 4 gives 148,
            // and seed 9 wraps from 333 to 77.
            p[2] = (u8)(seed * 37 % 256);
            p[3] = alpha ? (u8)(255 * x / std::max(1u, w - 1)) : 255;
        }
    return img;
}

// An ARGB 8888 image block of the image.
void *ArgbBlock(const Image &img) {
    const Coord2u dims{img.w, img.h};
    // The block begins with a table of level pointers, and entry 0 leads to the pixels. The caller
    // owns the block and must release it with GrImageFree.
    void *bits = GrImageAlloc(GR_FORMAT_ARGB8888, &dims, 1, nullptr);
    u32 *pixels = (u32 *)((void **)bits)[0];
    for (u32 i = 0; i < img.w * img.h; ++i) {
        const u8 *p = &img.rgba[4 * i];
        // Alpha goes in the top byte and blue in the lowest: the bytes 40, 30, 185, 255 become
        // 0xFF281EB9.
        pixels[i] = (u32)p[3] << 24 | (u32)p[0] << 16 | (u32)p[1] << 8 | p[2];
    }
    return bits;
}

std::string Tga(const Image &img) {
    const Coord2u dims{img.w, img.h};
    void *bits = ArgbBlock(img);
    TArray<u8> out;
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and this
    // function returns a string. The block is then freed even if encoding fails.
    EXPECT_TRUE(GrImageEncode(&out, u"tga", bits, nullptr, GR_FORMAT_ARGB8888, &dims, 1));
    GrImageFree(bits);
    return std::string((const char *)out.Ptr(), out.Count());
}

// The same as a DXT5 surface file, as game textures are.
std::string Dxt5(const Image &img) {
    const Coord2u dims{img.w, img.h};
    void *argb = ArgbBlock(img);
    void *dxt = GrImageAlloc(GR_FORMAT_DXT5, &dims, 1, nullptr);
    // Reads the ARGB block and fills the DXT5 block allocated above, so both must live until this
    // is done; they are freed separately below.
    GrImageConvert(dxt, nullptr, GR_FORMAT_DXT5, argb, nullptr, GR_FORMAT_ARGB8888, &dims, 1, 0);
    TArray<u8> out;
    EXPECT_TRUE(GrImageEncode(&out, u"dds", dxt, nullptr, GR_FORMAT_DXT5, &dims, 1));
    GrImageFree(dxt);
    GrImageFree(argb);
    return std::string((const char *)out.Ptr(), out.Count());
}

void Store(u32 fileId, const std::string &bytes) {
    HFile file = FileOpenArchiveStream(nullptr, fileId, 0, FILE_OPEN_WRITE, nullptr);
    // A failed ASSERT leaves this helper but not the test that called it.
    ASSERT_NE(file, nullptr);
    FileWrite(file, bytes.data(), (unsigned)bytes.size());
    HandleClose(file);
}

u32 TextureId(HGrTexture t) {
    return IGrTextureGetId(IGrTextureFromHandle(t));
}

Coord2u Dims(HGrTexture t) {
    // Zeroed first, so a query that fills nothing gives a size of 0 x 0.
    u32 dims[2] = {}, levels = 0, flags = 0;
    GrTextureDdiGetInfo(TextureId(t), dims, &levels, &flags);
    return {dims[0], dims[1]};
}

// Level 0 of a DXT texture as its blocks, decoded by the independent decoder.
Image ReadBack(HGrTexture t, u32 format) {
    const Coord2u d = Dims(t);
    const bool dxt1 = format == GR_FORMAT_DXT1;
    // Bytes in one row of 4 x 4 blocks, at 8 bytes a block for DXT1 and 16 for DXT5. A texture 256
    // wide has 64 blocks a row, so 512 or 1024 bytes. The sides must be multiples of 4.
    const u32 pitch = d.x / 4 * (dxt1 ? 8 : 16);
    std::vector<u8> blocks(pitch * (d.y / 4));
    DdiTextureBlt(TextureId(t), blocks.data(), format, pitch, 0);
    Image img{d.x, d.y, std::vector<u8>(4 * d.x * d.y)};
    squish::DecompressImage(img.rgba.data(), (int)d.x, (int)d.y, blocks.data(),
                            dxt1 ? squish::kDxt1 : squish::kDxt5);
    return img;
}

// A composite data file of one set, no lists and the given entries after the unused id 0.
struct Entry {
    u32 type;
    std::vector<u32> files;  // slots 0..10, 0 none
};
std::string DataFile(const std::vector<Entry> &entries) {
    // Layout: the set count, one 16-bit zero for each profession and type as an empty list, the
    // word of entry 0, then the given entries. The first given entry therefore has id 1, which is
    // what the tests pass to Set.
    CBytes b;
    b.U8(1);
    for (unsigned i = 0; i < COMPOSITE_PROFESSIONS * COMPOSITE_PART_TYPES; ++i)
        b.U16(0);
    b.U32(0);
    for (const Entry &e : entries) {
        // One bit for each slot in use. The files {0x500, 3000, 3002, 3004, 3006, 0, ...} give the
        // mask 0x1F, and exactly five ids follow the word in slot order. Writing the zeros too
        // would shift everything after them.
        u32 mask = 0;
        for (size_t slot = 0; slot < e.files.size(); ++slot)
            if (e.files[slot])
                mask |= 1u << slot;
        b.U32(mask | PROFESSION << COMPOSITE_ENTRY_PROFESSION_SHIFT | e.type << COMPOSITE_ENTRY_TYPE_SHIFT);
        for (u32 f : e.files)
            if (f)
                b.U32(f);
    }
    return b.b;
}

struct Regions {
    Rect2u bounds{};
    std::vector<BlitRect> rects;
};
Regions RegionsOf(unsigned blitId, unsigned component) {
    int count = 0;
    const BlitRect *r = ConstCompositeGetBlit(PROFESSION, SEX, blitId, component, &count);
    Regions out;
    // A negative count is taken as no rectangles, so the pointer range never runs backwards.
    out.rects.assign(r, r + std::max(count, 0));
    Composite::IRegionBounds(PROFESSION, SEX, blitId, component, &out.bounds);
    return out;
}

// Rectangles are in full-size pixels and are scaled down here; right and bottom are exclusive.
// With divisor 2, a span from 104 to 168 covers the columns 52 to 83.
bool Inside(const std::vector<BlitRect> &rects, unsigned divisor, u32 x, u32 y) {
    for (const BlitRect &r : rects)
        if (x >= r.left / divisor && x < r.right / divisor && y >= r.top / divisor && y < r.bottom / divisor)
            return true;
    return false;
}

// The mean is taken per colour channel, max is the largest difference in a single channel, and
// pixels tells how many were compared.
struct Diff {
    double mean = 0;
    int max = 0;
    unsigned pixels = 0;
};
// Colour differences over the pixels of the regions.
Diff Compare(const Image &got, const Image &want, const std::vector<BlitRect> &rects, unsigned divisor) {
    Diff d;
    double sum = 0;
    for (u32 y = 0; y < got.h; ++y)
        for (u32 x = 0; x < got.w; ++x) {
            // Asked once per pixel, so a pixel where rectangles overlap is counted once.
            if (!Inside(rects, divisor, x, y))
                continue;
            // Alpha is left out. The loops run over got, so want must be at least as large.
            for (int c = 0; c < 3; ++c) {
                int e = std::abs((int)got.At(x, y)[c] - (int)want.At(x, y)[c]);
                sum += e;
                d.max = std::max(d.max, e);
            }
            ++d.pixels;
        }
    // With no pixels compared the mean is 0, which would look like a perfect match; the reference
    // test therefore checks the pixel count as well.
    d.mean = d.pixels ? sum / (3.0 * d.pixels) : 0;
    return d;
}

std::string Json(const std::vector<BlitRect> &rects) {
    // A length above 1 means that something already follows the opening bracket, so a comma is
    // due. Two rectangles give text such as [[0,0,64,32],[64,0,128,32]].
    std::string s = "[";
    for (const BlitRect &r : rects)
        s += (s.size() > 1 ? "," : "") + std::string("[") + std::to_string(r.left) + "," + std::to_string(r.top) +
             "," + std::to_string(r.right) + "," + std::to_string(r.bottom) + "]";
    return s + "]";
}

std::string Json(const CompositeColor &c) {
    std::string s = "[";
    for (int i = 0; i < 5; ++i)
        s += (i ? "," : "") + std::to_string(c.param[i]);
    return s + "]";
}

class CompositeTextureTest : public GrDeviceTest {
protected:
    void SetUp() override {
        GrDeviceTest::SetUp();
        // This setting is not tied to the fixture object, so TearDown has to turn it back on for
        // later tests.
        GrTextureSetModificationBudget(FALSE);
        m_archive = new CTestDefaultArchive(TestU16(m_dir.File("local.dat")), Context());
        // If this fails, gtest skips the test body but still runs TearDown, which therefore has to
        // cope with a missing model.
        ASSERT_NE(m_archive->Get(), nullptr);
    }
    void TearDown() override {
        for (HGrTexture t : m_keep)
            HandleClose(t);
        // The reference test closes its model itself and nulls the member, so this check keeps the
        // handle from being closed twice.
        if (m_model)
            HandleClose(m_model);
        // Textures, model, cache and data tables go before the archive and the graphics device
        // they were made with.
        CompositeCacheEmpty();
        CompositeDataFree();
        delete m_archive;
        GrTextureSetModificationBudget(TRUE);
        GrDeviceTest::TearDown();
    }
    // A model holding fresh blit textures 0 and 1 of a resolution.
    void MakeModel(unsigned resolution) {
        // Slots other than 0 and 1 stay null.
        HGrTexture blits[MODEL_NUM_TEX_BLITIDS] = {};
        for (unsigned id : {0u, 1u}) {
            blits[id] = CompositeCreateBlitTexture(id, resolution, GR_TEXTURE_ENABLE_MODIFICATION);
            // The fixture owns these handles until TearDown. A second call adds to the list, while
            // m_blit moves on to the newest pair.
            m_keep.push_back(blits[id]);
        }
        const Coord3f origin{0, 0, 0};
        // The tests use the model as a carrier for the blit textures, so it needs no real model
        // file.
        m_model = ModelCreate(u"no such model", &origin, 0, blits);
        m_blit[0] = blits[0];
        m_blit[1] = blits[1];
    }
    // Source files of a part at a resolution: the full files at fileBase + 2 i, or at half
    // resolution only their companions (+ 1). Textures 0/1 cover the part's blit-1 bounds, 2/3 its
    // blit-0 bounds; 1 and 3 are masks.
    void StoreSources(u32 fileBase, unsigned component, unsigned divisor, u32 seed) {
        for (unsigned i = 0; i < 4; ++i) {
            // The size is divided before it is rounded up: a region 100 wide at divisor 2 becomes
            // 50, then 64. Odd values of i get the alpha ramp that makes them masks.
            Rect2u b = RegionsOf(i < 2 ? 1 : 0, component).bounds;
            // Texture sides are powers of two.
            Image img = Pattern(std::bit_ceil((b.x1 - b.x0) / divisor), std::bit_ceil((b.y1 - b.y0) / divisor),
                                seed + i, i & 1);
            // With base 3100 and divisor 2, the mask at i = 1 is stored as 3100 + 2 + 1 = 3103,
            // the companion of 3102.
            const u32 file = fileBase + 2 * i + (divisor > 1 ? 1 : 0);
            Store(file, Tga(img));
            // Kept under the id it was stored with, which is how Step finds the pixels for the
            // reference.
            m_sources[file] = img;
        }
    }
    // Runs the pump until every load and queued change has run.
    void Settle(const CIComponent &part) {
        // The limit keeps a load that never finishes from hanging the test; the checks after it
        // then decide the result.
        for (int i = 0; i < 100000; ++i) {
            bool ready = true;
            for (unsigned t = 0; t < COMPONENT_TEXTURES; ++t)
                if (part.GetTexture(t) && !IGrTextureIsReady(IGrTextureFromHandle(part.GetTexture(t))))
                    ready = false;
            // Runs after the readiness check, so a frame is still processed in the round that
            // finds everything ready.
            GrTextureProcessFrame();
            if (ready)
                break;
            sched_yield();
        }
        // Changes may be queued only once the loads are done, so a few more frames let them reach
        // the blit textures.
        for (int i = 0; i < 4; ++i)
            GrTextureProcessFrame();
    }
    std::string WriteRaw(const char *name, const Image &img) {
        // The bytes have no header, so the sizes must travel in the job; the file lies beside
        // job.json.
        TestWriteFile(m_dir.File(name), std::string((const char *)img.rgba.data(), img.rgba.size()));
        return name;
    }
    // One step of the reference job for a part's texture into a blit texture.
    std::string Step(unsigned dest, unsigned component, u32 sourceFile, u32 maskFile,
                     const CompositeColor *color, bool blend, unsigned divisor) {
        // The lookup throws if the id was never stored, so a wrong id stops the test here and does
        // not compare against an empty image.
        const Image &s = m_sources.at(sourceFile);
        std::string step = "{\"dest\":" + std::to_string(dest) + ",\"source\":\"" +
                           WriteRaw(("src" + std::to_string(sourceFile)).c_str(), s) +
                           "\",\"sw\":" + std::to_string(s.w) + ",\"sh\":" + std::to_string(s.h);
        // A mask id of 0, like a null color, leaves its key out of the step.
        if (maskFile) {
            const Image &m = m_sources.at(maskFile);
            step += ",\"mask\":\"" + WriteRaw(("src" + std::to_string(maskFile)).c_str(), m) +
                    "\",\"mw\":" + std::to_string(m.w) + ",\"mh\":" + std::to_string(m.h);
        }
        if (color)
            step += ",\"color\":" + Json(*color);
        // The regions are sent in full-size pixels together with the divisor, the same convention
        // that Inside uses. The dest number also serves as the blit id.
        step += ",\"blend\":" + std::string(blend ? "true" : "false") + ",\"divisor\":" + std::to_string(divisor) +
                ",\"regions\":" + Json(RegionsOf(dest, component).rects) + "}";
        return step;
    }
    // Runs the reference on a job of steps; the expected blit textures 0 and 1.
    std::vector<Image> Reference(const std::vector<std::string> &steps, unsigned divisor) {
        std::vector<Image> out;
        std::string job = "{\"dests\":[";
        for (unsigned id : {0u, 1u}) {
            const CompositeDims *d = ConstCompositeGetDims(id);
            // The pixels are left empty here and filled from the script's output files below.
            out.push_back({d->width / divisor, d->height / divisor, {}});
            job += std::string(id ? "," : "") + "{\"name\":\"want" + std::to_string(id) + ".rgba\",\"w\":" +
                   std::to_string(out.back().w) + ",\"h\":" + std::to_string(out.back().h) + "}";
        }
        job += "],\"steps\":[";
        for (size_t i = 0; i < steps.size(); ++i)
            job += (i ? "," : "") + steps[i];
        job += "]}";
        TestWriteFile(m_dir.File("job.json"), job);
        std::string script = std::string(VY_SOURCE_DIR) + "/Tools/CompositeRef.py";
        std::string jobPath = m_dir.File("job.json");
        // posix_spawn needs the null that ends this list. The child gets this process's
        // environment through environ.
        const char *argv[] = {"/usr/bin/python3", script.c_str(), jobPath.c_str(), nullptr};
        pid_t pid;
        EXPECT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, (char *const *)argv, environ), 0);
        // Starts as a failure, so a wait that reports nothing does not pass as a clean exit.
        int status = -1;
        waitpid(pid, &status, 0);
        EXPECT_EQ(status, 0);
        for (unsigned id : {0u, 1u}) {
            std::string bytes = TestReadFile(m_dir.File(("want" + std::to_string(id) + ".rgba").c_str()));
            EXPECT_EQ(bytes.size(), 4u * out[id].w * out[id].h);
            out[id].rgba.assign(bytes.begin(), bytes.end());
            // A short file has already failed the size check; filling up to full size keeps
            // Compare from reading past the end.
            out[id].rgba.resize(4u * out[id].w * out[id].h);
        }
        return out;
    }

    CTestDir m_dir;
    CTestDefaultArchive *m_archive = nullptr;
    std::vector<HGrTexture> m_keep;
    HModel m_model = nullptr;
    // Borrowed from m_keep, so these must not be closed separately.
    HGrTexture m_blit[2] = {};
    std::map<u32, Image> m_sources;
};

// Within what DXT encoding of smooth content and the blender's 4-bit alpha steps allow; a part
// painted a few pixels off, untinted or tinted by another colour is far outside.
constexpr double MEAN_TOLERANCE = 4.0;
constexpr int MAX_TOLERANCE = 32;

TEST_F(CompositeTextureTest, APartPaintsItsRegionsAsTheReferenceDoes) {
    const unsigned component = 4;  // type 5
    // Armor and skin get clearly different parameters, because armor tints blit 1 and skin tints
    // blit 0; swapping them would change both results.
    const CompositeColor armor = CompositeColor::FromParams(0.2f, 1.5f, 0.0f, 0.2f, 0.6f);
    const CompositeColor skin = CompositeColor::FromParams(-0.2f, 0.7f, 0.0f, 2.0f, 1.3f);
    for (unsigned resolution : {0u, 1u}) {
        SCOPED_TRACE(resolution);
        const unsigned divisor = resolution + 1;
        // Each pass has its own ids, 3000 and 3100, so the half-size pass cannot find files stored
        // by the full-size one.
        const u32 base = 3000 + 100 * resolution;
        m_sources.clear();
        StoreSources(base, component, divisor, 5);
        // Slots 1 to 4 hold the color and mask for blit 1, then the color and mask for blit 0. No
        // file is stored under the id in slot 0.
        std::string data = DataFile({{5, {0x500, base, base + 2, base + 4, base + 6, 0, 0, 0, 0, 0, 0}}});
        ASSERT_TRUE(CompositeDataLoadBytes(data.data(), (unsigned)data.size()));
        MakeModel(resolution);

        CIComponent part;
        // Starts as TRUE, so the FALSE expected below proves that Set wrote it.
        BOOL interim = TRUE;
        part.Set(1, SEX, resolution, &interim);
        // Half resolution takes the companions as they are: no stand-ins, full files never asked.
        EXPECT_FALSE(interim);
        EXPECT_EQ(part.GetFlags(), COMPONENT_TINT_ARMOR | COMPONENT_TINT_SKIN | (resolution ? COMPONENT_HALF : 0));
        // One cached texture for each of the four sources. This holds in the second pass because
        // the cache is emptied at the end of the first.
        EXPECT_EQ(CompositeCacheGetCount(), 4u);
        part.m_color1 = armor;
        part.m_color2 = skin;
        part.Blit(m_model, PROFESSION, SEX, component, resolution);
        Settle(part);

        // Companions have the id after the full file, so the reference must read the same pixels
        // the part was given.
        const u32 half = resolution ? 1 : 0;
        std::vector<Image> want = Reference(
            {Step(0, component, base + 4 + half, base + 6 + half, &skin, true, divisor),
             Step(1, component, base + half, base + 2 + half, &armor, false, divisor)},
            divisor);
        const u32 formats[2] = {GR_FORMAT_DXT1, GR_FORMAT_DXT5};
        for (unsigned id : {0u, 1u}) {
            Image got = ReadBack(m_blit[id], formats[id]);
            // Fatal, because Compare uses the coordinates of got to index want.
            ASSERT_EQ(got.w, want[id].w);
            Diff d = Compare(got, want[id], RegionsOf(id, component).rects, divisor);
            EXPECT_GT(d.pixels, 0u) << id;
            EXPECT_LE(d.mean, MEAN_TOLERANCE) << "blit " << id;
            EXPECT_LE(d.max, MAX_TOLERANCE) << "blit " << id;
        }
        // The part lets go of its textures before the model and the cache go, leaving nothing for
        // the next resolution to reuse.
        part.Clear();
        HandleClose(m_model);
        m_model = nullptr;
        CompositeCacheEmpty();
    }
}

}  // namespace CompositeTextureTestNs

namespace CompositeTextureTestNs {

TEST_F(CompositeTextureTest, AStandInIsUpgradedAndRepaintsOnlyItsPart) {
    const unsigned a = 4, b = 5;  // components of types 5 and 6
    const Rect2u boundsA = RegionsOf(1, a).bounds;
    const Coord2u full{std::bit_ceil(boundsA.x1 - boundsA.x0), std::bit_ceil(boundsA.y1 - boundsA.y0)};
    // A's texture 0: only its half-size companion is local yet. B's is local.
    Store(4001, Tga(Pattern(full.x / 2, full.y / 2, 1, 0)));
    StoreSources(4100, b, 1, 9);
    std::string data = DataFile({{5, {0x500, 4000, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
                                 {6, {0x501, 4100, 0, 0, 0, 0, 0, 0, 0, 0, 0}}});
    ASSERT_TRUE(CompositeDataLoadBytes(data.data(), (unsigned)data.size()));
    MakeModel(0);

    CIComponent partA, partB;
    // Starts as FALSE here, so the TRUE below must come from Set.
    BOOL interim = FALSE;
    partA.Set(1, SEX, 0, &interim);
    EXPECT_TRUE(interim);
    EXPECT_EQ(partA.GetFlags() & COMPONENT_INTERIM_MASK, 1u << 5);
    // The stand-in is the companion scaled up to the full size, at once.
    EXPECT_EQ(Dims(partA.GetTexture(0)).x, full.x);
    EXPECT_EQ(Dims(partA.GetTexture(0)).y, full.y);
    partB.Set(2, SEX, 0, &interim);
    EXPECT_FALSE(interim);
    partA.Blit(m_model, PROFESSION, SEX, a, 0);
    partB.Blit(m_model, PROFESSION, SEX, b, 0);
    Settle(partA);
    Settle(partB);
    const Image before = ReadBack(m_blit[1], GR_FORMAT_DXT5);

    // Still downloading: nothing changes.
    BOOL pending = FALSE;
    partA.Upgrade(&pending);
    EXPECT_TRUE(pending);

    const Image fullImage = Pattern(full.x, full.y, 4, 0);
    Store(4000, Tga(fullImage));
    m_sources[4000] = fullImage;
    // Remembered so that the check below can tell that Upgrade put another texture in its place.
    HGrTexture standIn = partA.GetTexture(0);
    partA.Upgrade(&pending);
    EXPECT_FALSE(pending);
    EXPECT_EQ(partA.GetFlags() & COMPONENT_INTERIM_MASK, 0u);
    EXPECT_NE(partA.GetTexture(0), standIn);
    partB.Upgrade(&pending);
    EXPECT_FALSE(pending);

    // The rebuild repaints only the upgraded part.
    partA.Blit(m_model, PROFESSION, SEX, a, 0);
    Settle(partA);
    const Image after = ReadBack(m_blit[1], GR_FORMAT_DXT5);
    const std::vector<BlitRect> rectsA = RegionsOf(1, a).rects, rectsB = RegionsOf(1, b).rects;
    std::vector<BlitRect> onlyA;
    unsigned keptB = 0, changedB = 0;
    for (u32 y = 0; y < after.h; ++y)
        for (u32 x = 0; x < after.w; ++x)
            if (Inside(rectsB, 1, x, y) && !Inside(rectsA, 1, x, y)) {
                // Pixels that A covers too are left out, since repainting A may change them.
                ++keptB;
                // All four bytes must match, alpha included.
                changedB += memcmp(after.At(x, y), before.At(x, y), 4) != 0;
            }
    // Without pixels that belong to B alone, the zero below would prove nothing.
    EXPECT_GT(keptB, 0u);
    EXPECT_EQ(changedB, 0u);
    std::vector<Image> want = Reference({Step(1, a, 4000, 0, nullptr, false, 1)}, 1);
    Diff d = Compare(after, want[1], rectsA, 1);
    EXPECT_LE(d.mean, MEAN_TOLERANCE);
    EXPECT_LE(d.max, MAX_TOLERANCE);
    // Shows that the old picture would have failed. Blue alone is off by about 111, which is 37
    // averaged over three channels.
    EXPECT_GT(Compare(before, want[1], rectsA, 1).mean, 20.0);
    partA.Clear();
    partB.Clear();
}

TEST_F(CompositeTextureTest, ACompanionThatDoesNotDecodeGivesTheWaitingFileAndALine) {
    // Only the companion is stored; the full file 4200 stays absent throughout.
    Store(4201, "not an image");
    CTestLog log;
    BOOL interim = TRUE;
    HGrTexture t = CompositeCacheGetTexture(4200, COMPOSITE_TEX_INTERIM, &interim);
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(interim);
    std::vector<std::string> lines = log.Take();
    // Fatal, because lines[0] is read next.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("companion 0x1069 of texture file 0x1068 could not be decoded"), std::string::npos)
        << lines[0];
    // A companion not local yet is the usual case while downloading: no line.
    HGrTexture other = CompositeCacheGetTexture(4300, COMPOSITE_TEX_INTERIM, &interim);
    EXPECT_FALSE(interim);
    EXPECT_TRUE(log.Take().empty());
    // The returned handles belong to the caller.
    HandleClose(t);
    HandleClose(other);
}

// Both sides are rounded up first, then the width is raised to the height if it is smaller: 5 x 20
// becomes 8 x 32, then 32 x 32. A smaller height stays, so 17 x 3 gives 32 x 4.
TEST(CompositeTempDims, SidesRaisedToPowersOfTwoWidthTheLarger) {
    struct {
        u32 w, h, outW, outH;
    } cases[] = {
        {16, 16, 16, 16}, {10, 6, 16, 8}, {5, 20, 32, 32}, {17, 3, 32, 4}, {64, 65, 128, 128}, {1, 1, 1, 1},
    };
    for (const auto &c : cases) {
        Coord2u d = Composite::ITempDims(c.w, c.h);
        EXPECT_EQ(d.x, c.outW) << c.w << " x " << c.h;
        EXPECT_EQ(d.y, c.outH) << c.w << " x " << c.h;
    }
}

TEST_F(CompositeTextureTest, CapesPutTheEmblemAtItsPlaceAndRefuseUnknownPatterns) {
    const CapeBackground *shape = ConstCapeGetBackground(0);
    const u32 designFile = ConstCapeGetPatternFile(0);
    const u32 emblemFile = ConstCapeGetEmblemFile(5);
    // Fatal, since the emblem image is stored under this id below.
    ASSERT_NE(emblemFile, 0u);
    auto solid = [](u32 w, u32 h, u8 r, u8 g, u8 b, u8 a) {
        Image img{w, h, std::vector<u8>(4 * w * h)};
        for (u32 i = 0; i < w * h; ++i) {
            img.rgba[4 * i] = r;
            img.rgba[4 * i + 1] = g;
            img.rgba[4 * i + 2] = b;
            img.rgba[4 * i + 3] = a;
        }
        return img;
    };
    Store(shape->file1, Dxt5(solid(256, 128, 128, 128, 128, 255)));  // grey base
    Store(shape->file2, Dxt5(solid(256, 128, 255, 0, 0, 255)));      // pattern
    Store(designFile, Dxt5(solid(256, 128, 0, 0, 0, 0)));             // a design that covers nothing
    Store(emblemFile, Dxt5(solid(64, 64, 250, 250, 40, 255)));       // the emblem
    for (unsigned resolution : {0u, 1u}) {
        SCOPED_TRACE(resolution);
        auto paint = [&](u32 pattern, u32 emblem) {
            // The struct takes the emblem before the pattern, the reverse of paint's parameters.
            CompositeTabard cape = {0, 0, 100, 0, 0, emblem, pattern};
            HGrTexture t = CompositeCreateBlitTexture(COMPOSITE_BLIT_EMBLEM, resolution,
                                                      GR_TEXTURE_ENABLE_MODIFICATION);
            CompositeBlitTeamColors(t, resolution, &cape, 0);
            // There is no component here whose textures Settle could ask about, so a fixed number
            // of frames gives the loads time to finish.
            for (int i = 0; i < 2000; ++i) {
                GrTextureProcessFrame();
                sched_yield();
            }
            Image img = ReadBack(t, GR_FORMAT_DXT5);
            HandleClose(t);
            return img;
        };
        const Image plain = paint(0, 0);
        const Image withEmblem = paint(0, 5);
        // The emblem's square is where the painting differs.
        u32 x0 = ~0u, y0 = ~0u, x1 = 0, y1 = 0;
        // Grows a box around the pixels whose color differs, with x1 and y1 exclusive. If nothing
        // differs, x0 and y0 keep their largest value and the checks below fail.
        for (u32 y = 0; y < plain.h; ++y)
            for (u32 x = 0; x < plain.w; ++x)
                if (memcmp(plain.At(x, y), withEmblem.At(x, y), 3)) {
                    x0 = std::min(x0, x);
                    y0 = std::min(y0, y);
                    x1 = std::max(x1, x + 1);
                    y1 = std::max(y1, y + 1);
                }
        // The emblem is expected at 104 to 168 across and 0 to 64 down at full size, and at 52 to
        // 84 and 0 to 32 at half size.
        const u32 d = resolution + 1;
        EXPECT_EQ(x0, 104u / d);
        EXPECT_EQ(y0, 0u);
        EXPECT_EQ(x1, (104u + 64) / d);
        EXPECT_EQ(y1, 64u / d);

        // A pattern the table does not have draws none, with a line.
        CTestLog log;
        const Image unknown = paint(14, 0);
        EXPECT_EQ(unknown.rgba, plain.rgba);
        std::vector<std::string> lines = log.Take();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("cape pattern 14 is unknown"), std::string::npos) << lines[0];
        // The neighboring pattern 13 does change the picture, so the match above comes from 14
        // being refused and not from patterns having no effect.
        EXPECT_NE(paint(13, 0).rgba, plain.rgba);
        // Keeps the textures cached at this resolution from serving the next pass.
        CompositeCacheEmpty();
    }
}

}  // namespace CompositeTextureTestNs
