// Screenshots on the recording device: the numbering of the Screens folder, the JPEG and BMP
// files created new with their modes, the fallback when the JPEG cannot be written, the chat
// texts, and the settings the capture changes coming back in every case.
#include <gtest/gtest.h>

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

#include "Base/Os/Install/Install.h"
#include "Base/Os/OsFile.h"
#include "Client/AgentView/AvApi.h"
#include "Client/Param/Param.h"
#include "Client/Ui/UiScreenshot.h"
#include "Client/World/World.h"
#include "Engine/Gr/GrDdiCmd.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Map/Map.h"
#include "Engine/Text/TextCoded.h"
#include "Tests/FrameTestHost.h"
#include "Tests/TestSupport.h"

namespace UiScreenshotTestNs {
namespace {

// Takes screenshots into a temporary data folder and checks the files, the posted chat text and
// the settings afterwards. The fixture replaces the chat hook with one that appends to s_posted,
// and tests compare that whole list, so an extra message fails as well as a missing one. Failed
// opens are injected through FailOpen, which reads s_failSuffix, so the suffix is set before the
// hook is installed. A capture is begun first and finished second; the settings test looks at the
// state between the two calls.
std::vector<std::pair<u32, std::u16string>> s_posted;
void CapturePost(u32 channel, const char16_t *coded) {
    s_posted.emplace_back(channel, coded);
}

// Fails opening whatever path ends with s_failSuffix.
std::string s_failSuffix;
// The result is an error number, with 0 letting the operation go on. With the suffix ".jpg" an
// open of "vy001.jpg" gets EIO while "vy001.bmp" passes, and operations other than opening are
// left alone.
int FailOpen(OsFsOp op, const char *path) {
    const size_t n = strlen(path ? path : "");
    if (op == OS_FS_OPEN && path && n >= s_failSuffix.size() && !strcmp(path + n - s_failSuffix.size(), s_failSuffix.c_str()))
        return EIO;
    return 0;
}

class UiScreenshotTest : public FrameTestHost {
protected:
    void SetUp() override {
        FrameTestHost::SetUp();
        setenv("XDG_DATA_HOME", m_dir.Path().c_str(), 1);
        InstallResetForTest();
        static const char *const kTexts[INSTALL_STRINGS] = {"Veyrmont"};
        static const u32 kGameId[4] = {1, 2, 3, 4};
        InstallInitialize(kTexts, kGameId);
        m_folder = m_dir.Path() + "/Veyrmont/Screens";
        m_procs = *WorldGetProcs();
        // Only the chat entry is replaced; the other entries keep their values, and m_procs holds
        // the full set for TearDown to put back.
        WorldProcs procs = m_procs;
        procs.commPostText = CapturePost;
        WorldSetProcs(&procs);
        s_posted.clear();
        MapResetPrefsForTest();
        // At 32 pixels a 24-bit row takes 96 bytes, a multiple of four, so the BMP rows need no
        // padding.
        SetModeSize(32, 16);
    }
    void TearDown() override {
        OsSetFsFailProcForTest(nullptr);
        // The fallback test leaves this flag set by its last case, so it is cleared here for
        // whatever runs next.
        ParamSetFlag(PARAM_BMP, 0);
        WorldSetProcs(&m_procs);
        MapResetPrefsForTest();
        InstallResetForTest();
        unsetenv("XDG_DATA_HOME");
        FrameTestHost::TearDown();
    }
    static void SetModeSize(u32 width, u32 height) {
        GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_WIDTH, width);
        GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, height);
        GrDeviceSetMode(nullptr, GR_MODE_WINDOWED);
    }
    // mkdir makes one level at a time, hence the parent first. Each file's content carries its own
    // name, so a shot that overwrote an earlier one would be noticed.
    void Touch(const std::vector<std::string> &names) {
        mkdir((m_dir.Path() + "/Veyrmont").c_str(), 0700);
        mkdir(m_folder.c_str(), 0700);
        for (const std::string &name : names)
            TestWriteFile(m_folder + "/" + name, "earlier shot " + name);
    }
    static void Shoot(BOOL includeUi = TRUE) {
        UiScreenBeginCapture(includeUi);
        UiScreenFinishCapture();
    }
    // The expected text is built with the full path as its parameter, so a comparison covers the
    // message and the place of the file together.
    std::u16string Saved(const std::string &name) const {
        return TextEncode(UI_TEXT_SCREENSHOT_SAVED, TEXT_PARAM_LITERAL_1, TestU16(m_folder + "/" + name).c_str(), 0);
    }
    static std::u16string Failed() { return TextEncodeId(UI_TEXT_SCREENSHOT_FAILED); }
    // One entry on channel 10 is the whole expected list.
    std::vector<std::pair<u32, std::u16string>> Posted(const std::u16string &text) const { return {{10u, text}}; }

    WorldProcs m_procs{};
    std::string m_folder;
    CTestDir m_dir;
};

TEST_F(UiScreenshotTest, TheNextNumberFollowsTheLargestThenFillsTheGaps) {
    std::vector<std::string> all;
    for (unsigned i = 1; i <= 999; ++i) {
        char name[16];
        snprintf(name, sizeof(name), "vy%03u.jpg", i);
        all.push_back(name);
    }
    const struct {
        // JPEG and BMP shots share one numbering: with 1 and 7 present the next is 8. Once 999 is
        // taken the lowest free number is used, so with 1 and 2 also present the answer is 3. With
        // all 999 taken there is no name.
        std::vector<std::string> present;
        const char *next;   // nullptr: no name
    } cases[] = {
        {{}, "vy001.jpg"},
        {{"vy001.jpg", "vy007.bmp"}, "vy008.jpg"},
        {{"vy999.jpg", "vy001.jpg", "vy002.bmp"}, "vy003.jpg"},
        {{"vy999.png"}, "vy001.jpg"},
        // Other names and numbers that are not three digits are not shots.
        {{"vy5.jpg", "vyabc.jpg", "vy012.jpeg", "xy050.jpg", "vy04a.bmp"}, "vy001.jpg"},
        {{"vy000.jpg"}, "vy001.jpg"},
        {all, nullptr},
    };
    for (const auto &c : cases) {
        // Each case gets an empty directory of its own, so the files of one case cannot shift the
        // numbers of the next.
        CTestDir dir;
        setenv("XDG_DATA_HOME", dir.Path().c_str(), 1);
        const std::string folder = dir.Path() + "/Veyrmont/Screens";
        mkdir((dir.Path() + "/Veyrmont").c_str(), 0700);
        mkdir(folder.c_str(), 0700);
        for (const std::string &name : c.present)
            TestWriteFile(folder + "/" + name, "x");
        char16_t path[OS_MAX_PATH];
        const BOOL named = UiScreenMakeFileName(OS_MAX_PATH, path);
        EXPECT_EQ(named, c.next != nullptr) << c.present.size();
        // The path is compared only when a name was both made and expected; c.next is null in the
        // last case and must not be joined to a string.
        if (named && c.next) {
            EXPECT_EQ(std::u16string(path), TestU16(folder + "/" + c.next)) << c.present.size();
        }
    }
    // The path must fit the caller's buffer.
    setenv("XDG_DATA_HOME", m_dir.Path().c_str(), 1);
    // Eight units cannot hold the temporary folder's path, let alone the file name, so the call
    // has to report failure.
    char16_t small[8];
    EXPECT_FALSE(UiScreenMakeFileName(8, small));
}

TEST_F(UiScreenshotTest, AShotIsANewJpegBesideTheEarlierOnes) {
    Touch({"vy001.jpg", "vy007.bmp"});
    Shoot();
    EXPECT_EQ(s_posted, Posted(Saved("vy008.jpg")));
    const std::string jpeg = TestReadFile(m_folder + "/vy008.jpg");
    ASSERT_GE(jpeg.size(), 4u);
    // A JPEG begins with the marker FF D8, and the FF after it opens the next marker.
    EXPECT_EQ(jpeg.substr(0, 3), "\xFF\xD8\xFF");
    struct stat st;
    ASSERT_EQ(stat((m_folder + "/vy008.jpg").c_str(), &st), 0);
    // The mask drops the file type bits, leaving read and write for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The earlier shots are as they were.
    EXPECT_EQ(TestReadFile(m_folder + "/vy001.jpg"), "earlier shot vy001.jpg");
    EXPECT_EQ(TestReadFile(m_folder + "/vy007.bmp"), "earlier shot vy007.bmp");
}

TEST_F(UiScreenshotTest, TheFolderIsMadePrivate) {
    // Touch is not called here, so the capture has to make the Screens folder itself.
    Shoot();
    EXPECT_EQ(s_posted, Posted(Saved("vy001.jpg")));
    struct stat st;
    ASSERT_EQ(stat(m_folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(UiScreenshotTest, ABmpStandsInWhenTheJpegCannotBeWrittenOrIsOff) {
    const struct {
        // The suffix "-none-" matches no path, so in that case the flag alone selects the BMP.
        const char *failing;   // the suffix whose opens fail
        BOOL bmpFlag;
        const char *written;   // nullptr: nothing
    } cases[] = {
        {".jpg", FALSE, "vy001.bmp"},
        {"-none-", TRUE, "vy001.bmp"},
        // A BMP that cannot be written either says nothing.
        {".bmp", TRUE, nullptr},
    };
    for (const auto &c : cases) {
        CTestDir dir;
        setenv("XDG_DATA_HOME", dir.Path().c_str(), 1);
        // Saved builds its path from m_folder, so the member has to follow the directory of the
        // case.
        m_folder = dir.Path() + "/Veyrmont/Screens";
        s_failSuffix = c.failing;
        OsSetFsFailProcForTest(FailOpen);
        ParamSetFlag(PARAM_BMP, c.bmpFlag);
        s_posted.clear();
        Shoot();
        // The hook comes off before the files are read back, so that it acts on the capture alone.
        OsSetFsFailProcForTest(nullptr);
        if (c.written) {
            EXPECT_EQ(s_posted, Posted(Saved(c.written))) << c.written;
            const std::string bmp = TestReadFile(m_folder + "/" + c.written);
            // 24-bit rows of 32 x 3 bytes after the headers.
            ASSERT_GE(bmp.size(), 54u) << c.written;
            EXPECT_EQ(bmp.substr(0, 2), "BM");
            // Byte 28 of a BMP is the low byte of its bits per pixel.
            EXPECT_EQ(bmp[28], 24);
            u32 offset;
            memcpy(&offset, bmp.data() + 10, 4);
            // Sixteen rows of 96 bytes make 1536 bytes of pixels after the offset.
            EXPECT_GE(bmp.size(), offset + 16u * 96) << c.written;
        } else {
            EXPECT_TRUE(s_posted.empty());
        }
        // No case may leave JPEG data behind, whether the open failed or the flag turned the
        // format off.
        EXPECT_EQ(TestReadFile(m_folder + "/vy001.jpg"), "");
    }
}

TEST_F(UiScreenshotTest, NoNameMeansText1863AndNothingWritten) {
    // Every number used.
    std::vector<std::string> all;
    // The names are all BMP files, yet they use up the numbers for JPEG shots too.
    for (unsigned i = 1; i <= 999; ++i) {
        char name[16];
        snprintf(name, sizeof(name), "vy%03u.bmp", i);
        all.push_back(name);
    }
    Touch(all);
    Shoot();
    EXPECT_EQ(s_posted, Posted(Failed()));

    // A folder that fits the longest path while its shot's path does not.
    const size_t want = OS_MAX_PATH - 8 - strlen("/Veyrmont/Screens");
    // The folder path ends up 8 or 9 units short of OS_MAX_PATH, while "/vy001.jpg" adds 10, so
    // the folder fits and the shot does not. Pieces of at most 200 characters keep each directory
    // name within the usual limit of 255.
    std::string deep = m_dir.Path();
    while (deep.size() + 1 < want)
        deep += "/" + std::string(std::min<size_t>(200, want - deep.size() - 1), 'd');
    setenv("XDG_DATA_HOME", deep.c_str(), 1);
    s_posted.clear();
    Shoot();
    EXPECT_EQ(s_posted, Posted(Failed()));
}

TEST_F(UiScreenshotTest, TheSettingsComeBackAfterTheCapture) {
    const struct {
        BOOL includeUi;
        bool allUsed;
        u32 shadow;
    } cases[] = {
        {TRUE, false, 1},
        {FALSE, false, 4},   // a shadow quality above 3 stays for the capture
        {FALSE, true, 0},    // also when no name was found
    };
    for (const auto &c : cases) {
        CTestDir dir;
        setenv("XDG_DATA_HOME", dir.Path().c_str(), 1);
        // Using up the numbers makes the capture end without a file, which must still restore the
        // settings.
        if (c.allUsed) {
            const std::string folder = dir.Path() + "/Veyrmont/Screens";
            mkdir((dir.Path() + "/Veyrmont").c_str(), 0700);
            mkdir(folder.c_str(), 0700);
            for (unsigned i = 1; i <= 999; ++i) {
                char name[16];
                snprintf(name, sizeof(name), "/vy%03u.jpg", i);
                TestWriteFile(folder + name, "x");
            }
        }
        MapSetPref(MAP_PREF_REFLECTIONS, 1);
        MapSetPref(MAP_PREF_TEX_QUALITY, 2);
        AvSetShadowPref(0, i32(c.shadow));
        const u32 mode = GrDeviceGetMode(nullptr);
        GrDeviceSetModeMetric(nullptr, mode, GR_METRIC_TEXTURE_DETAIL, 2);
        // The texture detail is kept per display mode, so both modes start at 2 and both are
        // checked later.
        const u32 otherMode = mode == GR_MODE_WINDOWED ? GR_MODE_FULLSCREEN : GR_MODE_WINDOWED;
        GrDeviceSetModeMetric(nullptr, otherMode, GR_METRIC_TEXTURE_DETAIL, 2);

        UiScreenBeginCapture(c.includeUi);
        EXPECT_EQ(MapGetPref(MAP_PREF_REFLECTIONS), 3u);
        EXPECT_EQ(MapGetPref(MAP_PREF_TEX_QUALITY), 3u);
        // The capture raises the shadow quality to 3 but never lowers it: 1 and 0 become 3, while
        // 4 stays.
        EXPECT_EQ(AvGetShadowPref(0), std::max<u32>(c.shadow, 3));
        EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_TEXTURE_DETAIL), 0u);
        EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_TEXTURE_DETAIL), 0u);
        EXPECT_FALSE(FrameIsCursorShown());
        EXPECT_EQ(FrameIsUiShown(), bool(c.includeUi));
        // A second press while the capture waits changes nothing.
        UiScreenBeginCapture(TRUE);
        EXPECT_EQ(FrameIsUiShown(), bool(c.includeUi));
        // The second press must not save the settings again. If it did, the raised values would
        // count as the player's own, and reflections would come back as 3 instead of 1.
        UiScreenFinishCapture();

        EXPECT_EQ(MapGetPref(MAP_PREF_REFLECTIONS), 1u);
        EXPECT_EQ(MapGetPref(MAP_PREF_TEX_QUALITY), 2u);
        EXPECT_EQ(AvGetShadowPref(0), c.shadow);
        EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_TEXTURE_DETAIL), 2u);
        EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_TEXTURE_DETAIL), 2u);
        EXPECT_TRUE(FrameIsCursorShown());
        EXPECT_TRUE(FrameIsUiShown());
    }
}

TEST_F(UiScreenshotTest, FinishingWithoutAPreparedCaptureIsFatal) {
    // The call runs in a child process, so its exit does not end the test run; the message must
    // name the failed condition.
    EXPECT_EXIT(UiScreenFinishCapture(), testing::ExitedWithCode(1), "s_waitComplete");
}

}  // namespace

}  // namespace UiScreenshotTestNs
