// The icon cache against the independent least-recently-used model of Tools/ref/iconlru.py, the
// program's caches with the indexes that come from data and the server, and skill drawing on the
// null device read back from the image list.
#include <gtest/gtest.h>
#include <sched.h>

#include <sstream>
#include <string>
#include <vector>

#include "Base/File/File.h"
#include "Client/Const/Const.h"
#include "Client/Ui/Shared/ShellUiMsg.h"
#include "Client/Ui/Shared/UiShared.h"
#include "Client/Ui/UiIcon.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTextureInt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Tests/Client/Ui/UiTestArchive.h"
#include "Tests/Engine/Model/MdlTestFile.h"
#include "Tests/FrameTestHost.h"
#include "Tests/TestSupport.h"

namespace UiIconTestNs {

// A cache whose loads are counted; every texture is one shared texture.
class CountingCache : public UiIconCache {
public:
    CountingCache(unsigned maxCount, HGrTexture texture) : UiIconCache(maxCount), m_texture(texture) {}
    // Keys in the order the cache asked for them. Comparing its size before and after a Get tells
    // a miss from a hit.
    std::vector<u32> loads;

protected:
    HGrTexture Load(u32 key) override {
        loads.push_back(key);
        // Each load gives the cache a handle of its own, so evicting or dropping an entry leaves
        // the fixture's m_texture open for later loads.
        return HandleDuplicate(m_texture);
    }

private:
    HGrTexture m_texture;
};

// Item ids from the drop messages. It outlives a test, so SetUp clears it.
std::vector<u32> s_dropped;
int ListenerProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    if (hdr->msgId == UI_MSG_ITEM_ICON_DROPPED)
        s_dropped.push_back(*static_cast<const u32 *>(msgData));
    return FrameDefProc(hdr, msgData, result);
}

// The icon module's own log lines among those taken.
size_t IconLines(const std::vector<std::string> &lines) {
    // The comparison adds 0 or 1, so a line counts once however often the prefix occurs in it.
    size_t n = 0;
    for (const std::string &line : lines)
        n += line.find("UiIcon:") != std::string::npos;
    return n;
}

// ARGB with alpha in the top byte: kRed is opaque, kClear has alpha 0 and lets what lies beneath
// show through.
constexpr u32 kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kGreen = 0xFF00FF00, kClear = 0;

class UiIconTest : public FrameTestHost {
protected:
    void SetUp() override {
        FrameTestHost::SetUp();
        s_dropped.clear();
        m_archive.emplace(TestU16(m_dir.File("icons.dat")), Context());
        const u32 white = 0xFFFFFFFF;
        m_texture = GrBuildSolidColorTexture(&white);
    }
    void TearDown() override {
        // The caches let go of their textures first, while the archive and the frame host are
        // still up; the rest follows in the reverse order of SetUp.
        UiIconShutdown();
        HandleClose(m_texture);
        m_archive.reset();
        FrameTestHost::TearDown();
    }
    // Tests compare textures through their objects, because two handles can refer to the same
    // texture.
    static CIGrTexture *Object(HGrTexture texture) { return IGrTextureFromHandle(texture); }
    // The image as the list draws it (both layers), at its centre.
    static u32 Centre(HFrameImageList list, u32 entry) {
        Coord2f uvSize, uvPos;
        HGrTexture texture = FrameImageListCopyToTexture(list, entry, &uvSize, &uvPos);
        // Each round lets the texture system advance and yields the processor to other threads.
        // The bound turns a texture that never becomes ready into a failed expectation instead of
        // a hang.
        for (unsigned i = 0; i < 1000000 && !IGrTextureIsReady(Object(texture)); ++i) {
            GrTextureProcessFrame();
            sched_yield();
        }
        EXPECT_TRUE(IGrTextureIsReady(Object(texture)));
        // The filler matches none of the expected colours, so a copy that writes nothing cannot
        // pass for a drawn icon.
        std::vector<u32> pixels(64 * 64, 0xDEADBEEF);
        DdiTextureBlt(IGrTextureGetId(Object(texture)), pixels.data(), GR_FORMAT_ARGB8888, 64 * 4, 0);
        HandleClose(texture);
        // Row and column 28 are the middle of a 56-pixel icon; the overlay cell in the skill test
        // has the same width, 168 - 112 = 56.
        return pixels[28 * 64 + 28];
    }

    // The colour as the dimming adjustment (saturation 0.25) leaves it.
    static u32 Dimmed(u32 color) {
        // The expected value comes from running a flat 4x4 image through GrTextureAdjustColor, so
        // the test holds no hand-computed colour that would have to follow the engine's rounding.
        const Coord2u dims = {4, 4};
        void *bits = GrImageAlloc(GR_FORMAT_ARGB8888, &dims, 1, nullptr);
        // The allocation starts with a table of level pointers; entry 0 is the only level here, 16
        // pixels.
        u32 *pixels = static_cast<u32 *>(static_cast<void **>(bits)[0]);
        for (unsigned i = 0; i < 16; ++i)
            pixels[i] = color;
        HGrTexture texture = GrTextureCreate(bits, GR_FORMAT_ARGB8888, &dims, 1, GR_TEXTURE_ENABLE_MODIFICATION);
        GrImageFree(bits);
        GrTextureAdjustColor(texture, 0, 1, 0, 0.25f, 1);
        for (unsigned i = 0; i < 1000 && !IGrTextureIsReady(Object(texture)); ++i)
            GrTextureProcessFrame();
        u32 out[16] = {};
        DdiTextureBlt(IGrTextureGetId(Object(texture)), out, GR_FORMAT_ARGB8888, 16, 0);
        HandleClose(texture);
        // The image is one flat colour, so the first pixel stands for all 16.
        return out[0];
    }

    CTestDir m_dir;
    // Optional so that it can be opened after the base set-up, with its Context(), and closed
    // before the base tear-down.
    std::optional<mdltest::CTestDefaultArchive> m_archive;
    HGrTexture m_texture = nullptr;
};

// ---- the cache ----------------------------------------------------------------------------------------

TEST_F(UiIconTest, CacheAgreesWithAnLruModelOnRandomKeyStreams) {
    const struct {
        unsigned seed, capacity, lookups, keys;
    } streams[] = {
        {3, UI_ICON_CACHE_MAX_ITEMS, 4000, 200},  // mostly misses past the first fill
        {4, UI_ICON_CACHE_MAX_SKILLS, 4000, 80},  // mostly hits
        {5, 1, 600, 4},                           // a full cache of one keeps the icon it loads
        {6, 7, 2000, 7},                          // every key fits: one load each
    };
    for (const auto &s : streams) {
        // The model script gets a rebuilt argument list: a name, the first argument the Python
        // helper passes, then seed, capacity, lookups and keys. The last stream, for example, ends
        // in 6, 7, 2000, 7. The run name makes a main guard in the script take effect.
        const std::string script = "import runpy, sys; sys.argv = ['iconlru', sys.argv[1], '" +
                                   std::to_string(s.seed) + "', '" + std::to_string(s.capacity) + "', '" +
                                   std::to_string(s.lookups) + "', '" + std::to_string(s.keys) +
                                   "']; runpy.run_path('" VY_SOURCE_DIR
                                   "/Tools/ref/iconlru.py', run_name='__main__')";
        std::istringstream lines(TestPythonOutput(script.c_str()));
        // A new cache for each stream starts empty, so its history holds only the keys of that
        // stream.
        CountingCache cache(s.capacity, m_texture);
        unsigned steps = 0;
        for (std::string line; std::getline(lines, line); ++steps) {
            std::istringstream words(line);
            u32 key = 0, loaded = 0, count = 0;
            // Each line of the model is one lookup: the key, how many loads it must cause, and the
            // number of entries afterwards.
            words >> key >> loaded >> count;
            const size_t before = cache.loads.size();
            HGrTexture texture = cache.Get(key);
            ASSERT_EQ(Object(texture), Object(m_texture));
            // Get hands the caller a handle to close; the cached entry stays, since later lookups
            // of the same key must still hit.
            HandleClose(texture);
            ASSERT_EQ(cache.loads.size() - before, loaded) << "seed " << s.seed << " step " << steps;
            ASSERT_EQ(cache.Count(), count) << "seed " << s.seed << " step " << steps;
        }
        // Without this, empty or cut-off output from the model would pass with few or no
        // comparisons made.
        EXPECT_EQ(steps, s.lookups);
    }
}

TEST_F(UiIconTest, TheNinetiethIconEvictsTheLeastRecentAndDropsLetGo) {
    CountingCache cache(UI_ICON_CACHE_MAX_ITEMS, m_texture);
    // Fills the cache exactly, leaving key 1 as the least recently used.
    for (u32 key = 1; key <= UI_ICON_CACHE_MAX_ITEMS; ++key)
        HandleClose(cache.Get(key));
    HandleClose(cache.Get(1));   // now the most recent: 2 is the least
    // Key 90 has to lie beyond the capacity, or this would be a hit and evict nothing. Here it
    // pushes out 2, and the count stays at the maximum.
    HandleClose(cache.Get(90));
    EXPECT_EQ(cache.Count(), UI_ICON_CACHE_MAX_ITEMS);
    cache.loads.clear();
    HandleClose(cache.Get(1));
    EXPECT_TRUE(cache.loads.empty());
    // Loading 2 again evicts the next oldest, 3, so the cache is full once more before the drops
    // below.
    HandleClose(cache.Get(2));
    EXPECT_EQ(cache.loads, std::vector<u32>{2});

    cache.Drop(2);
    cache.Drop(12345);  // not cached: nothing happens
    EXPECT_EQ(cache.Count(), UI_ICON_CACHE_MAX_ITEMS - 1);
    cache.DropAll();
    EXPECT_EQ(cache.Count(), 0u);
    cache.loads.clear();
    // Key 1 was a hit before DropAll; that it loads now shows the entry is really gone.
    HandleClose(cache.Get(1));
    EXPECT_EQ(cache.loads, std::vector<u32>{1});
}

TEST_F(UiIconTest, MisuseIsFatal) {
    // Each death check runs its statement in a child process and expects exit code 1 with the
    // named text in the error output, so nothing the statement does reaches this process.
    EXPECT_EXIT(CountingCache(0, m_texture), testing::ExitedWithCode(1), "maxCount");
    EXPECT_EXIT(CountingCache(3, m_texture).Get(0), testing::ExitedWithCode(1), "id");
    EXPECT_EXIT(UiIconGetItem(0), testing::ExitedWithCode(1), "itemId");
    EXPECT_EXIT(UiIconGetPvpItem(0, 1), testing::ExitedWithCode(1), "pvpIndex");
    EXPECT_EXIT(UiIconGetUnlock(0), testing::ExitedWithCode(1), "unlockIndex");
    // The first call must succeed and the second one stop the program.
    EXPECT_EXIT(
        {
            UiIconCreateSkillOverlays();
            UiIconCreateSkillOverlays();
        },
        testing::ExitedWithCode(1), "!s_overlaysSkills");
    // The overlays made in the child above do not exist here, so this is the first creation in
    // this process and the list can be set up for the filename checks.
    UiIconCreateSkillOverlays();
    HFrameImageList list = UiIconCreateSkillList(1, 1);
    const u32 entry = FrameImageListAllocIndex(list);
    EXPECT_EXIT(UiIconDrawFile(list, entry, u""), testing::ExitedWithCode(1), "filename && filename\\[0\\]");
    EXPECT_EXIT(UiIconDrawFile(list, entry, nullptr), testing::ExitedWithCode(1), "filename && filename\\[0\\]");
    HandleClose(list);
}

// ---- the program's caches ---------------------------------------------------------------------------

TEST_F(UiIconTest, PvpVariantsAreTwoEntriesAndIndexesBeyondTheTablesShowTheEmptySlot) {
    UiIconCache *pvp = UiIconGetCache(UI_ICON_CACHE_ITEM_PVP);
    UiIconCache *unlocks = UiIconGetCache(UI_ICON_CACHE_UNLOCK);
    // Placeholder tables: find records in use.
    u32 pvpIndex = 1, unlockIndex = 1;
    // Skips records whose first value is zero or that have bit 4 set; the flags are in values[3]
    // here and in values[2] for unlocks. The search has no upper bound, so each table must hold at
    // least one usable record.
    while (!ConstItemPvpGet(pvpIndex)->values[0] || (ConstItemPvpGet(pvpIndex)->values[3] & 4))
        ++pvpIndex;
    while (!ConstItemPvpGetUnlock(unlockIndex)->values[0] || (ConstItemPvpGetUnlock(unlockIndex)->values[2] & 4))
        ++unlockIndex;
    // Variants 1 and 2 of one index make two entries, and asking for variant 1 again finds the
    // first: three calls, two entries, with a and c the same texture.
    HGrTexture a = UiIconGetPvpItem(pvpIndex, 1), b = UiIconGetPvpItem(pvpIndex, 2), c = UiIconGetPvpItem(pvpIndex, 1);
    EXPECT_EQ(pvp->Count(), 2u);
    EXPECT_EQ(Object(a), Object(c));
    HGrTexture u = UiIconGetUnlock(unlockIndex);
    EXPECT_EQ(unlocks->Count(), 1u);

    CTestLog log;
    // Discards lines logged so far, so that the count below covers only the four lookups in the
    // table.
    log.Take();
    const struct {
        const char *what;
        HGrTexture texture;
    } beyond[] = {
        {"PvP index 340", UiIconGetPvpItem(ITEM_PVP_ITEM_COUNT, 0)},
        {"PvP index far out", UiIconGetPvpItem(0x7FFFFFFF, 0)},
        {"PvP variant 340", UiIconGetPvpItem(pvpIndex, ITEM_PVP_ITEM_COUNT)},
        {"unlock 390", UiIconGetUnlock(ITEM_PVP_UNLOCK_COUNT)},
    };
    // The lookups ran while the table was being initialised; each must have logged exactly one
    // line.
    EXPECT_EQ(IconLines(log.Take()), std::size(beyond));
    CIGrTexture *emptySlot = Object(beyond[0].texture);
    for (const auto &entry : beyond) {
        EXPECT_NE(entry.texture, nullptr) << entry.what;
        EXPECT_EQ(Object(entry.texture), emptySlot) << entry.what;
    }
    for (const auto &entry : beyond)
        HandleClose(entry.texture);
    // The fallback texture is not stored under the bad indexes, so the counts are the same as
    // before them.
    EXPECT_EQ(pvp->Count(), 2u);
    EXPECT_EQ(unlocks->Count(), 1u);
    for (HGrTexture t : {a, b, c, u})
        HandleClose(t);
    // Shutdown empties the caches but leaves the cache objects in place: the pointers taken at the
    // start are still read below.
    UiIconShutdown();
    EXPECT_EQ(pvp->Count(), 0u);
    EXPECT_EQ(unlocks->Count(), 0u);
}

TEST_F(UiIconTest, InvalidatingAnItemBroadcastsEvenWhenItWasNotCached) {
    const FrameId listener = FrameCreate(0, 0, 1, ListenerProc, nullptr, nullptr);
    FrameRegisterMsg(listener, UI_MSG_ITEM_ICON_DROPPED);
    UiIconInvalidateItem(77);
    // Dropping alone sends no message, so the listener hears of 77 and not of 78.
    UiIconDropItem(78);
    EXPECT_EQ(s_dropped, std::vector<u32>{77});
}

// ---- skill drawing ------------------------------------------------------------------------------------

TEST_F(UiIconTest, SkillsDrawWithTheirOverlaysOnTheNullDevice) {
    // A plain and an elite skill with icon files of their own.
    u32 plain = 0, elite = 0;
    // Stops as soon as both kinds are found.
    for (u32 skill = 1; skill < SKILLS && (!plain || !elite); ++skill) {
        const u32 icon = UiSkillGetIcon(skill);
        // The two file ids left out are stored below as the overlays and the blue picture; a skill
        // using either would have its red icon mixed up with them.
        if (!icon || icon == 104946 || icon == 122685)
            continue;
        // Bit 4 of the skill's flags marks it as elite and selects which variable to fill.
        u32 &slot = ConstSkillGet(skill)->flags & 4 ? elite : plain;
        // Keeps the first match of each kind, and only if its icon differs from the one already
        // chosen, so that the two skills have separate files.
        if (!slot && (!plain || UiSkillGetIcon(plain) != icon) && (!elite || UiSkillGetIcon(elite) != icon))
            slot = skill;
    }
    ASSERT_TRUE(plain && elite);
    UiTestStore(UiSkillGetIcon(plain), UiTestTga(64, 64, kRed));
    UiTestStore(UiSkillGetIcon(elite), UiTestTga(64, 64, kRed));
    UiTestStore(122685, UiTestTga(64, 64, kBlue));
    // The overlays: clear but for the elite marker's column (cell 2 of the first row).
    UiTestStore(104946, UiTestTga(256, 128, kClear, 112, 168, kGreen));
    UiIconCreateSkillOverlays();
    HFrameImageList list = UiIconCreateSkillList(1, 1);

    const struct {
        const char *what;
        u32 skill, flags, expect;
        bool logged;
    } cases[] = {
        {"plain skill under its clear frame", plain, 0, kRed, false},
        {"elite marker over the icon", elite, 0, kGreen, false},
        {"empty slot", plain, UI_ICON_SKILL_EMPTY, kBlue, false},
        {"dimmed: a quarter of the saturation", plain, UI_ICON_SKILL_DIMMED, Dimmed(kRed), false},
        {"a skill beyond the table draws the empty slot", SKILLS, 0, kBlue, true},
        {"and so does one far beyond", 0xFFFFFFFF, UI_ICON_SKILL_DIMMED, Dimmed(kBlue), true},
    };
    CTestLog log;
    for (const auto &c : cases) {
        // Clears the log before each draw, so that a line from one case is not counted in the
        // next.
        log.Take();
        const u32 entry = FrameImageListAllocIndex(list);
        UiIconDrawSkill(list, entry, c.skill, c.flags);
        EXPECT_EQ(IconLines(log.Take()), c.logged ? 1u : 0u) << c.what;
        // Five bits give steps of about 8 (255 / 31), so rounding moves a channel by about 4, well
        // within the tolerance.
        const u32 got = Centre(list, entry);
        // DXT1 pages keep five or six bits a channel.
        for (unsigned shift : {0u, 8u, 16u, 24u})
            EXPECT_NEAR(int(got >> shift & 0xFF), int(c.expect >> shift & 0xFF), 8)
                << c.what << std::hex << ": 0x" << got;
    }
    // Only the plain and the elite skill add entries: the dimmed draw reuses the plain icon, and
    // the empty slot and the ids beyond the table add none.
    EXPECT_EQ(UiIconGetCache(UI_ICON_CACHE_SKILL)->Count(), 2u);

    // A whole file: the picture under the frame.
    char16_t path[3];
    // UiIconDrawFile takes a file name, so the id is first turned into its archive path.
    FileMakeArchivePath(122685, path);
    const u32 entry = FrameImageListAllocIndex(list);
    UiIconDrawFile(list, entry, path);
    // An exact match is possible because each channel of this blue is 0 or 255, values that
    // survive the reduced bit depth.
    EXPECT_EQ(Centre(list, entry), kBlue);
    HandleClose(list);
}

}  // namespace UiIconTestNs
