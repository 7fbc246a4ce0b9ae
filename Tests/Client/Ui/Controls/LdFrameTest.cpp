// The load screen on the UI test host: its children and layout, the device's frame-rate metric,
// the background (map view or region art), the progress texts through a fake file client on an
// injected clock, the server address and the finish fade.
#include <gtest/gtest.h>
#include <arpa/inet.h>

#include <string>
#include <vector>

#include "Base/File/ExeFileLayer.h"
#include "Base/File/File.h"
#include "Base/Os/Exe.h"
#include "Base/Os/ExeAddr.h"
#include "Client/Const/Const.h"
#include "Client/Download/DnSeams.h"
#include "Client/Download/Download.h"
#include "Client/Ui/Controls/LdFrame.h"
#include "Client/Ui/Shared/UiShared.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Gr/DdiRecord/DdiRecord.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Map/Map.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Text/TextCoded.h"
#include "Tests/Engine/Controls/CtlTestHost.h"

namespace LdFrameTestNs {

namespace {

FileCliProgress s_progress;
EFileCliState s_fcState = FILECLI_STATE_CONNECTED;
u32 s_now;

const DownloadFcProcs s_fakeFc = {
    [](const u32 *, unsigned, unsigned) { return u32(1); },
    [](u32) {},
    [](u32) { return FILECLI_STATE_CONNECTED; },
    [](FileCliProgress *p) {
        *p = s_progress;
        return s_fcState;
    },
    [](u32) {},
    []() { return BOOL(FALSE); },
};

FileCliProgress Files(u32 total, u32 finished, u32 bytes) {
    FileCliProgress p = {};
    p.indexTotal = total;
    p.downloadIndex = finished;
    p.bloatIndex = finished;
    p.bytesTotal = bytes;
    return p;
}

std::u16string Coded(FrameId text) {
    TArray<char16_t> coded;
    CtlTextGetCodedText(text, &coded);
    return std::u16string(coded.Ptr());
}

Rect2f RectOf(FrameId frame) {
    Coord2f pos, size;
    FrameGetRect(frame, &pos, &size, nullptr, nullptr);
    return {pos.x, pos.y, pos.x + size.x, pos.y + size.y};
}

// A 1024 x 768 game frame on the UI test host, with the forms, an empty archive for the art, a
// download layer over a fake file client and a clock the test moves.
class LdFrameTest : public CtlTestHost {
protected:
    void SetUp() override {
        CtlTestHost::SetUp();
        m_archivePath = TestU16(m_dir.File("local.dat"));
        m_archive = FileOpenArchive(m_archivePath.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        PropContextSet(nullptr);
        FileSetDefaultArchive(m_archive);
        PropContextSet(Context());
        FrameLoadFormFile(TestU16(std::string(VY_SOURCE_DIR) + "/Content/Forms/Forms.txt").c_str());
        DownloadResetForTest();
        DownloadSetFcProcsForTest(&s_fakeFc);
        DownloadSetEnabled(TRUE);
        s_progress = {};
        s_fcState = FILECLI_STATE_CONNECTED;
        s_now = 5000;
        ExeTimeSetSourceForTest([] { return s_now; });
        ExeTimeResetOffsetForTest();
        MissionCliSetTransferKey(nullptr);
        GrDeviceSetMode(Device(), GR_MODE_WINDOWED);
        m_game = Place(Make(), 0, 0, 1024, 768);
    }
    void TearDown() override {
        FrameShutdown();   // lets go of the art before its archive
        MissionCliSetTransferKey(nullptr);
        ExeTimeSetSourceForTest(nullptr);
        ExeTimeResetOffsetForTest();
        DownloadResetForTest();
        TextReleaseBuffers();
        PropContextSet(nullptr);
        HandleClose(m_archive);
        PropContextSet(Context());
        ExeFileWaitClosedForTest(m_archivePath.c_str());
        CtlTestHost::TearDown();
    }
    FrameId Open(u32 mapId, u32 showMapView = 0) {
        LdCreateParam param = {mapId, showMapView, 0};
        const FrameId ld = FrameCreate(m_game, FRAME_STYLE_FILL_PARENT, 0, LdFrameProc, &param, nullptr);
        FrameSetLayer(ld, 0);
        return ld;
    }
    static FrameId Child(u32 code) { return FrameGetChild(LdGetFrame(), code); }
    static u32 FrameRate(u32 mode) { return GrDeviceGetModeMetric(nullptr, mode, GR_METRIC_FRAME_RATE); }

    std::u16string m_archivePath;
    HArchive m_archive = nullptr;
    FrameId m_game = 0;
};

TEST_F(LdFrameTest, BuildsItsChildrenAndLaysThemOut) {
    const FrameId ld = Open(0);
    EXPECT_EQ(LdGetFrame(), ld);
    for (u32 code : {LD_CHILD_BAND, LD_CHILD_SERVER, LD_CHILD_PROGRESS, LD_CHILD_MAP_NAME, LD_CHILD_STATUS,
                     LD_CHILD_FILES_LEFT, LD_CHILD_BACKGROUND, LD_CHILD_OVERLAY})
        EXPECT_NE(Child(code), 0u) << code;
    // The address waits for a transfer; the map's name is its text; the screen ignores the mouse.
    EXPECT_FALSE(FrameIsShown(Child(LD_CHILD_SERVER)));
    EXPECT_EQ(Coded(Child(LD_CHILD_MAP_NAME)), std::u16string(TextEncodeId(ConstMissionGetClientData(0)->nameText)));
    EXPECT_EQ(FrameGetMouseFlags(ld), 0u);
    EXPECT_EQ(FrameGetMouseFlags(Child(LD_CHILD_OVERLAY)), 0u);
    Tick(16);

    struct Case {
        float w, h;
    };
    for (const Case &c : {Case{1024, 768}, Case{640, 480}, Case{1600, 900}}) {
        Place(m_game, 0, 0, c.w, c.h);
        Tick(16);
        // The bar is 0.8 W wide, centred, at H / 48; the texts sit 4 above it from its left edge.
        const Rect2f bar = RectOf(Child(LD_CHILD_PROGRESS));
        EXPECT_FLOAT_EQ(bar.x1 - bar.x0, 0.8f * c.w) << c.w;
        EXPECT_FLOAT_EQ(bar.x0, (c.w - 0.8f * c.w) / 2) << c.w;
        EXPECT_FLOAT_EQ(bar.y0, c.h / 48) << c.w;
        const Rect2f status = RectOf(Child(LD_CHILD_STATUS));
        EXPECT_FLOAT_EQ(status.x0, bar.x0) << c.w;
        EXPECT_FLOAT_EQ(status.y0, bar.y1 + 4) << c.w;
        const Rect2f files = RectOf(Child(LD_CHILD_FILES_LEFT));
        EXPECT_FLOAT_EQ(files.x1, bar.x1) << c.w;
        EXPECT_FLOAT_EQ(files.y0, bar.y1 + 4) << c.w;
        // The band along the bottom is H x 100 / 768 high.
        const Rect2f band = RectOf(Child(LD_CHILD_BAND));
        EXPECT_EQ(band.x0, 0);
        EXPECT_EQ(band.y0, 0);
        EXPECT_FLOAT_EQ(band.x1, c.w) << c.w;
        EXPECT_FLOAT_EQ(band.y1, c.h * 100 / 768) << c.w;
    }
}

TEST_F(LdFrameTest, FilesLeftHidesWhenItWouldOverlapTheStatus) {
    Open(0);
    Tick(16);   // the first tick shows the download state; the clock stands still from now on
    CtlTextSetText(Child(LD_CHILD_STATUS), u"Downloading a great many files");
    CtlTextSetText(Child(LD_CHILD_FILES_LEFT), u"123 files remaining");
    Tick(16);
    Coord2f status, files;
    FrameMeasureUnbounded(&status, Child(LD_CHILD_STATUS));
    FrameMeasureUnbounded(&files, Child(LD_CHILD_FILES_LEFT));
    ASSERT_GT(status.x, 0);
    ASSERT_GT(files.x, 0);
    EXPECT_TRUE(FrameIsShown(Child(LD_CHILD_FILES_LEFT)));

    // A bar just wide enough for both, then one unit narrower.
    const float fits = (status.x + files.x) / 0.8f;
    Place(m_game, 0, 0, fits + 1, 600);
    Tick(16);
    EXPECT_TRUE(FrameIsShown(Child(LD_CHILD_FILES_LEFT)));
    Place(m_game, 0, 0, fits - 2, 600);
    Tick(16);
    EXPECT_FALSE(FrameIsShown(Child(LD_CHILD_FILES_LEFT)));
    Place(m_game, 0, 0, 1024, 768);
    Tick(16);
    EXPECT_TRUE(FrameIsShown(Child(LD_CHILD_FILES_LEFT)));
}

TEST_F(LdFrameTest, FrameRateIsSixtyWhileOpenAndRestoredAfter) {
    GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_FRAME_RATE, 144);
    GrDeviceSetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_FRAME_RATE, 30);
    const FrameId ld = Open(0);
    EXPECT_EQ(FrameRate(GR_MODE_WINDOWED), 60u);
    EXPECT_EQ(FrameRate(GR_MODE_FULLSCREEN), 60u);
    FrameDestroy(ld);
    // Both modes get the windowed mode's rate back.
    EXPECT_EQ(FrameRate(GR_MODE_WINDOWED), 144u);
    EXPECT_EQ(FrameRate(GR_MODE_FULLSCREEN), 144u);
    EXPECT_EQ(LdGetFrame(), 0u);
    // A new screen may open once the old one is gone.
    Open(0);
    EXPECT_NE(LdGetFrame(), 0u);
}

TEST_F(LdFrameTest, ASecondLoadFrameIsFatal) {
    Open(0);
    EXPECT_EXIT(Open(1), testing::ExitedWithCode(1), "!count\\+\\+");
}

TEST_F(LdFrameTest, FinishFadesOutOverOneAndAHalfSecondsAndDestroys) {
    const FrameId ld = Open(0);
    for (int i = 0; i < 4; ++i)
        Tick(10);
    FrameSendMsg(ld, LD_MSG_FINISH, nullptr, nullptr);
    // No more updates once finishing: a new download state is not shown.
    const std::u16string files = Coded(Child(LD_CHILD_FILES_LEFT));
    s_progress = Files(7, 2, 1000);
    s_now += 1000;
    for (int i = 0; i < 145; ++i)
        Tick(10);
    ASSERT_TRUE(FrameIsValid(ld));
    EXPECT_EQ(Coded(Child(LD_CHILD_FILES_LEFT)), files);
    EXPECT_GT(FrameGetOpacity(ld), 0.0f);
    EXPECT_LT(FrameGetOpacity(ld), 0.1f);
    // Gone at the start of the update after the fade ends.
    for (int i = 0; i < 20; ++i)
        Tick(10);
    EXPECT_FALSE(FrameIsValid(ld));
    EXPECT_EQ(LdGetFrame(), 0u);
}

TEST_F(LdFrameTest, ProgressTextsFollowTheTrackerEvery100Ms) {
    s_progress = Files(10, 0, 0);
    const FrameId ld = Open(0);
    // Until the first tick: text 680 on both lines.
    EXPECT_EQ(Coded(Child(LD_CHILD_STATUS)), std::u16string(TextEncodeId(680)));
    Tick(16);
    EXPECT_EQ(Coded(Child(LD_CHILD_FILES_LEFT)), std::u16string(TextEncode(686, TEXT_PARAM_NUM_1, 10u, 0)));
    EXPECT_NE(Coded(Child(LD_CHILD_STATUS)), std::u16string(TextEncodeId(680)));

    // Four files stored 50 ms later: too soon. At 100 ms they show, the bar with them.
    s_progress = Files(10, 4, 40000);
    s_now += 50;
    Tick(16);
    EXPECT_EQ(Coded(Child(LD_CHILD_FILES_LEFT)), std::u16string(TextEncode(686, TEXT_PARAM_NUM_1, 10u, 0)));
    s_now += 50;
    Tick(16);
    EXPECT_EQ(Coded(Child(LD_CHILD_FILES_LEFT)), std::u16string(TextEncode(686, TEXT_PARAM_NUM_1, 6u, 0)));
    EXPECT_GT(CtlProgressGetCurrent(Child(LD_CHILD_PROGRESS)), 0u);

    // A failed connection: text 685.
    s_fcState = FILECLI_STATE_CONNECT_FAILURE;
    s_now += 200;
    Tick(16);
    EXPECT_EQ(Coded(Child(LD_CHILD_STATUS)), std::u16string(TextEncodeId(685)));
    FrameDestroy(ld);
    EXPECT_FALSE(DownloadIsLoadingScreenActive());
}

TEST_F(LdFrameTest, ServerAddressShowsOnceKnownWithoutItsPort) {
    Open(0);
    Tick(16);
    EXPECT_FALSE(FrameIsShown(Child(LD_CHILD_SERVER)));
    ExeAddr addr = {};
    addr.in.sin_family = AF_INET;
    addr.in.sin_port = htons(6112);
    addr.in.sin_addr.s_addr = htonl(0x0A010203);
    MissionCliTransferKey key;
    static_assert(sizeof(key) == sizeof(addr));
    memcpy(&key, &addr, sizeof(key));
    MissionCliSetTransferKey(&key);
    Tick(16);
    EXPECT_TRUE(FrameIsShown(Child(LD_CHILD_SERVER)));
    EXPECT_EQ(Coded(Child(LD_CHILD_SERVER)), std::u16string(TextEncode(8, TEXT_PARAM_LITERAL_1, u"10.1.2.3", 0)));
}

TEST_F(LdFrameTest, RegionArtByLoadArtIndex) {
    EXPECT_EQ(LdGetRegionArt(0), 134761u);
    EXPECT_EQ(LdGetRegionArt(12), 205497u);
    EXPECT_EQ(LdGetRegionArt(26), 369352u);
    EXPECT_EQ(LdGetRegionArt(27), 134761u);
    EXPECT_EQ(LdGetRegionArt(0xFFFFFFFF), 134761u);
    // Captures become textures of powers of two, at most 1024 a side.
    for (auto [pixels, size] : {std::pair<u32, u32>{1, 1}, {480, 512}, {512, 512}, {640, 1024}, {1024, 1024},
                                {1080, 1024}, {4096, 1024}})
        EXPECT_EQ(LdTextureSize(pixels), size) << pixels;
}

// Which background the screen chose: the agents are hidden around a capture of the map view.
class LdFrameMapTest : public LdFrameTest {
protected:
    void SetUp() override {
        LdFrameTest::SetUp();
        MapResetPrefsForTest();
        SndResetForTest();
    }
    void TearDown() override {
        if (MapIsCreated())
            MapDestroy();
        MapResetPrefsForTest();
        SndResetForTest();
        LdFrameTest::TearDown();
    }
    bool ShowsMapView(u32 mapId, u32 showMapView) {
        m_log.Take();
        const FrameId ld = Open(mapId, showMapView);
        bool captured = false;
        for (const std::string &line : m_log.Take())
            captured |= line.find("AvHideAll()") != std::string::npos;
        FrameDestroy(ld);
        return captured;
    }
    CTestLog m_log;
};

TEST_F(LdFrameMapTest, MapViewOnlyForALoadedMapOnACapableDevice) {
    GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_CAPS, 0x80000);
    ASSERT_NE(GrDeviceGetMetric(nullptr, GR_METRIC_WIDTH), 0u);
    // Without a map the server's word is not enough: the region art.
    EXPECT_FALSE(ShowsMapView(0, 1));
    MapCreate(u"(null)", 0, nullptr, nullptr);
    EXPECT_TRUE(ShowsMapView(0, 1));
    EXPECT_FALSE(ShowsMapView(0, 0));
    // Map 855 never shows its view; an id the tables do not know is no map.
    EXPECT_FALSE(ShowsMapView(LD_MAP_NO_VIEW, 1));
    EXPECT_FALSE(ShowsMapView(UI_MISSION_NONE, 1));
    EXPECT_FALSE(ShowsMapView(0xFFFFFFFF, 1));
    // Without the capture capability: the region art.
    GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_CAPS, 0);
    EXPECT_FALSE(ShowsMapView(0, 1));
}

// A device that rejects the background's material gets the plain one, then no picture; the
// screen comes up either way.
TEST_F(LdFrameTest, RejectedBackgroundMaterialIsNeverFatal) {
    CTestLog log;
    for (u32 rejections : {1u, 2u}) {
        log.Take();
        DdiRecordInjectStatus(DDI_CMD_VALIDATE_MATERIAL, DDI_ERR_UNSUPPORTED, rejections);
        const FrameId ld = Open(0);
        EXPECT_NE(Child(LD_CHILD_BACKGROUND), 0u);
        unsigned refusals = 0, none = 0;
        for (const std::string &line : log.Take()) {
            refusals += line.find("rejects the background material") != std::string::npos;
            none += line.find("no picture") != std::string::npos;
        }
        EXPECT_EQ(refusals, 1u) << rejections;
        EXPECT_EQ(none, rejections - 1) << rejections;
        Tick(16);
        FrameDestroy(ld);
    }
}

TEST_F(LdFrameMapTest, UnknownMapShowsNoName) {
    Open(UI_MISSION_NONE + 5);
    EXPECT_EQ(Coded(Child(LD_CHILD_MAP_NAME)), u"");
}

}  // namespace

}  // namespace LdFrameTestNs
