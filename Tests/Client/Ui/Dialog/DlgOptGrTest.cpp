// The graphics options page and its advanced panel on the recording back end: the gamma and
// quality rules, the mode list, the presets, confirming and restoring a mode change, the UI
// scale, the multisample list and the panel's own settings.
#include <gtest/gtest.h>

#include <SDL.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Base/Event/EvtApi.h"
#include "Base/Event/EvtContext.h"
#include "Client/AgentView/AvApi.h"
#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"
#include "Client/Pref/PrefTable.h"
#include "Client/Ui/Dialog/DlgBox.h"
#include "Client/Ui/Dialog/DlgOptGr.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Gr/DdiRecord/DdiRecord.h"
#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/Dx9/Dx9Ddi.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Map/Map.h"
#include "Engine/Services/PostProc/PostProc.h"
#include "Engine/Text/TextCoded.h"
#include "Platform/Gfx/GfxNull.h"
#include "Tests/Client/Ui/Account/ActLoginHost.h"
#include "Tests/PropFixture.h"
#include "Tests/Support/TestJson.h"

namespace DlgOptGrTest {

// Multisample capability bits of metric 19 for the values 1 to 4.
constexpr u32 kMs1 = 1024, kMs2 = 2048, kMs3 = 4096, kMs4 = 8192;
// What post-processing needs of the device.
constexpr u32 kPostProcCaps = 0x4000 | 0x8000 | 0x80000;

// Starts from the recorder's current adapter so that everything but the modes stays as it was. The
// list must fit the adapter's mode array.
DdiRecordAdapter Adapter(std::initializer_list<DdiRecordMode> modes) {
    DdiRecordAdapter a = *DdiRecordGetAdapter();
    a.modeCount = 0;
    for (const DdiRecordMode &m : modes)
        a.modes[a.modeCount++] = m;
    return a;
}

// 16-bit and small modes, sizes listed out of order, one size in 24 and 32 bits.
const std::initializer_list<DdiRecordMode> kModes = {
    {1280, 1024, 32, 60}, {640, 480, 32, 60},  {1024, 768, 32, 75}, {800, 600, 16, 60},
    {1152, 864, 16, 60},  {1024, 768, 24, 60}, {800, 600, 32, 60},  {1024, 768, 32, 60},
    {799, 600, 32, 60},   {800, 599, 32, 60},  {1280, 720, 32, 60}, {1024, 600, 32, 60},
};

// Rows of the resolution list for kModes, checked by ModeListHasTheWindowedRowsThenFullScreenSizesInOrder.
enum : u32 { ROW_800_600 = 3, ROW_1024_600, ROW_1024_768, ROW_1280_720, ROW_1280_1024 };

}  // namespace DlgOptGrTest

using namespace DlgOptGrTest;

// ---- the rules ------------------------------------------------------------------------------------

TEST(DlgOptGrRules, GammaMatchesTheExactFloorAtEverySliderPositionAndBack) {
    // The tables hold one entry per slider position, 0 to 1000. The way back is compared with its
    // own table and not with g, so the test does not demand that a position survives the round
    // trip.
    const TestJson data = TestJsonReader::ReadFile("DlgOptGr/Gamma.json");
    const TestJson &to = data["sliderToGamma"], &back = data["gammaToSlider"];
    ASSERT_EQ(to.items.size(), 1001u);
    for (u32 g = 0; g <= 1000; ++g) {
        const u32 gamma = DlgOptGrSliderToGamma(g);
        EXPECT_EQ(gamma, u32(to[g].number)) << g;
        EXPECT_EQ(DlgOptGrGammaToSlider(gamma), u32(back[g].number)) << g;
    }
    // No gamma yet reads as 1.0; what a preference file holds stays on the slider.
    EXPECT_EQ(DlgOptGrGammaToSlider(0), 166u);
    // Zero is the special case above; 1 is an ordinary gamma below the range and lands on position
    // 0. The largest u32 lands on 1000, and a slider position of 5000 counts as 1000.
    EXPECT_EQ(DlgOptGrGammaToSlider(1), 0u);
    EXPECT_EQ(DlgOptGrGammaToSlider(0xFFFFFFFFu), 1000u);
    EXPECT_EQ(DlgOptGrSliderToGamma(5000), DlgOptGrSliderToGamma(1000));
}

// The rows show the order of the rule. Reflections 3 together with shadows 4 give quality 3
// whatever the terrain, as in {1, 3, 4}. Failing that, post-processing or terrain 3 gives 2, so
// {1, 0, 1, TRUE} is 2 and {3, 3, 3} is 2 as well. What remains follows the terrain: 2 gives 1,
// and 1 gives 0.
TEST(DlgOptGrRules, QualityFromTheDetailPreferences) {
    const struct {
        int terrain, reflections, shadows;
        BOOL postProcess;
        u32 quality;
    } cases[] = {
        {1, 0, 1, FALSE, 0}, {2, 1, 2, FALSE, 1}, {3, 2, 3, FALSE, 2}, {3, 3, 4, TRUE, 3},
        {1, 0, 1, TRUE, 2},  {2, 1, 2, TRUE, 2},  {3, 3, 3, FALSE, 2}, {3, 2, 4, FALSE, 2},
        {1, 3, 4, FALSE, 3},
        // Terrain 0 and 4 are valid preference choices the list does not offer: the nearest.
        {0, 0, 0, FALSE, 0}, {4, 0, 0, FALSE, 2}, {-3, 0, 0, FALSE, 0}, {0, 0, 0, TRUE, 2},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DlgOptGrQualityFromPrefs(c.terrain, c.reflections, c.shadows, c.postProcess), c.quality)
            << c.terrain << " " << c.reflections << " " << c.shadows << " " << c.postProcess;
}

// ---- the page on the recording back end -----------------------------------------------------------

// Preferences and the stand-ins (ActLoginHost), the recording device windowed at 1024 x 768
// offering every multisample value, and the map's detail preferences at their start values.
class DlgOptGrPage : public ActLoginHost {
protected:
    // The adapter is in place before the device is validated and before a page builds its mode
    // list from it. Later calls pass null for the device and mean the default set here. The
    // metrics are requests until GrDeviceValidate applies them, so a test starts with nothing
    // pending.
    void SetUp() override {
        ActLoginHost::SetUp();
        const DdiRecordAdapter adapter = Adapter(kModes);
        DdiRecordSetAdapter(&adapter);
        MapResetPrefsForTest();
        MapSetPref(MAP_PREF_TEX_QUALITY, 2);
        MapSetPref(MAP_PREF_REFLECTIONS, 1);
        AvSetShadowPref(0, 2);
        GrDeviceSetDefault(Device());
        SetCaps(kMs1 | kMs2 | kMs3 | kMs4);
        GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_WIDTH, 1024);
        GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, 768);
        GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_BORDERLESS, 0);
        GrDeviceSetMode(nullptr, GR_MODE_WINDOWED);
        ASSERT_TRUE(GrDeviceValidate(nullptr));
    }
    // The page goes first, while the device and the preferences it uses still exist. The rest
    // undoes settings that outlive a test: a preset may have switched post-processing on, and one
    // test sets the frame-rate parameter.
    void TearDown() override {
        if (m_page)
            FrameDestroy(m_page);
        PostProcShutdown();
        PostProcResetForTest();
        MapSetPref(MAP_PREF_HIGH_DETAIL, 0);
        MapResetPrefsForTest();
        ParamSetValueForTest(PARAM_FPS, 0);
        ActLoginHost::TearDown();
    }
    // Sets the two modes alike, so that a switch between window and full screen does not change
    // what is offered. The mask replaces the old one, so a caller passes the complete set of bits.
    // The default memory is 256 << 20 bytes, or 256 MiB.
    static void SetCaps(u32 caps, u32 videoMemory = 256u << 20) {
        for (u32 mode : {GR_MODE_FULLSCREEN, GR_MODE_WINDOWED}) {
            GrDeviceSetModeMetric(nullptr, mode, GR_METRIC_CAPS, caps);
            GrDeviceSetModeMetric(nullptr, mode, GR_METRIC_VIDEO_MEMORY, videoMemory);
        }
    }
    // Calling this again within a test replaces the page, which then has to read its state from
    // the device and the preferences. Child ids fetched before the call belong to the destroyed
    // page and must be fetched again.
    FrameId Open() {
        if (m_page)
            FrameDestroy(m_page);
        m_page = FrameCreate(m_parent, 0, 1, DlgOptGrProc, nullptr, nullptr);
        EXPECT_NE(m_page, 0u);
        Place(m_page, 0, 0, 800, 600);
        return m_page;
    }
    FrameId Child(u32 code) const { return FrameGetChild(m_page, code); }
    // The panel's controls are children of the panel and not of the page, so their codes are
    // looked up one level further down.
    FrameId Advanced(u32 code) const { return FrameGetChild(Child(DLG_OPT_GR_CHILD_ADVANCED), code); }
    // Sends what a control would send to its owner, without changing the control. Tests that need
    // a new selection or check mark set it first. A missing control fails the assertion and
    // nothing is sent.
    static void Notify(FrameId control, u32 id, uintptr_t data = 0) {
        ASSERT_NE(control, 0u);
        FrameNotify(control, id, reinterpret_cast<void *>(data), nullptr);
    }
    // The player picks a row of a list of the page.
    void Pick(u32 list, u32 row) {
        // The selection is in place before the notice goes out, so a handler finds the same row
        // whether it asks the list or reads the notice's data.
        CtlDropListSetSelection(Child(list), row);
        Notify(Child(list), CTL_DROPLIST_NOTIFY_SELECT, row);
    }
    u32 Selection(u32 list) const { return CtlDropListGetSelection(Child(list)); }
    // Rows and values differ in several lists. With multisample values {0, 4}, for instance, row 1
    // has the value 4.
    u32 SelectedValue(FrameId list) const { return CtlDropListGetItemValue(list, CtlDropListGetSelection(list)); }
    static std::vector<u32> Values(FrameId list) {
        std::vector<u32> out;
        for (u32 row = 0; row < CtlDropListGetCount(list); ++row)
            out.push_back(CtlDropListGetItemValue(list, row));
        return out;
    }
    // The size the full-screen mode takes from each full-screen row (after the windowed three).
    std::vector<std::pair<u32, u32>> Sizes() {
        // Finds the sizes by picking the rows one after another and reading what the device was
        // given, not by reading the row texts. It therefore has an effect: afterwards the
        // full-screen mode holds the size of the last row.
        std::vector<std::pair<u32, u32>> out;
        for (u32 row = DLG_OPT_GR_WINDOWED_ROWS; row < CtlDropListGetCount(Child(DLG_OPT_GR_CHILD_RESOLUTION)); ++row) {
            Pick(DLG_OPT_GR_CHILD_RESOLUTION, row);
            out.push_back({Metric(GR_MODE_FULLSCREEN, GR_METRIC_WIDTH), Metric(GR_MODE_FULLSCREEN, GR_METRIC_HEIGHT)});
        }
        return out;
    }
    static u32 Metric(u32 mode, u32 metric) { return GrDeviceGetModeMetric(nullptr, mode, metric); }
    // The timeout box's countdown to its end on the fixed clock.
    void RunOutTheClock() {
        // Four ticks of 250 ms make a second. With the 15 seconds of the countdown this is 17 * 4
        // = 68 ticks, two seconds more than it needs.
        for (u32 i = 0; i < (DLG_OPT_GR_CONFIRM_SECONDS + 2) * 4; ++i)
            Tick(250);
    }

    FrameId m_page = 0;
};

// Of the twelve modes in kModes, the two 16-bit ones are dropped, and so are 640 x 480, 799 x 600
// and 800 x 599, which fall short of 800 x 600. The three entries for 1024 x 768 share a row. That
// leaves five sizes after the three windowed rows, eight in all, sorted by width and then by
// height.
TEST_F(DlgOptGrPage, ModeListHasTheWindowedRowsThenFullScreenSizesInOrder) {
    Open();
    const FrameId list = Child(DLG_OPT_GR_CHILD_RESOLUTION);
    ASSERT_EQ(CtlDropListGetCount(list), 8u);
    // The windowed device: row 0, one refresh row (the default), disabled.
    EXPECT_EQ(Selection(DLG_OPT_GR_CHILD_RESOLUTION), 0u);
    EXPECT_EQ(Values(Child(DLG_OPT_GR_CHILD_REFRESH)), std::vector<u32>{0});
    EXPECT_FALSE(FrameIsEnabled(Child(DLG_OPT_GR_CHILD_REFRESH)));
    // The windowed rows differ in the borderless metric, which takes the row number; the device
    // stays in windowed mode.
    for (u32 row = 1; row < DLG_OPT_GR_WINDOWED_ROWS; ++row) {
        Pick(DLG_OPT_GR_CHILD_RESOLUTION, row);
        EXPECT_EQ(Metric(GR_MODE_WINDOWED, GR_METRIC_BORDERLESS), row);
        EXPECT_EQ(GrDeviceGetMode(nullptr), u32(GR_MODE_WINDOWED));
    }
    const std::vector<std::pair<u32, u32>> expected = {{800, 600}, {1024, 600}, {1024, 768}, {1280, 720}, {1280, 1024}};
    EXPECT_EQ(Sizes(), expected);
    // 24 and 32 bits of one size: each rate twice, after the default, ascending.
    Pick(DLG_OPT_GR_CHILD_RESOLUTION, ROW_1024_768);
    // kModes lists this size at 75, 60 and 60 Hz. The list sorts them behind the 0 that stands for
    // the default and keeps the repeated 60, so the row of 75 is 3.
    EXPECT_EQ(Values(Child(DLG_OPT_GR_CHILD_REFRESH)), (std::vector<u32>{0, 60, 60, 75}));
    EXPECT_TRUE(FrameIsEnabled(Child(DLG_OPT_GR_CHILD_REFRESH)));
}

TEST_F(DlgOptGrPage, ModeChangeAsksForFifteenSecondsThenRestoresResolutionRefreshAndMultisample) {
    Open();
    EXPECT_EQ(Selection(DLG_OPT_GR_CHILD_MULTISAMPLE), 0u);
    Pick(DLG_OPT_GR_CHILD_MULTISAMPLE, 2);  // no mode change: remembered at once
    EXPECT_EQ(Metric(GR_MODE_WINDOWED, GR_METRIC_ANTIALIAS), 2u);
    EXPECT_EQ(PrefGetEnum(PREF_ENUM_MULTI_SAMPLE), 2);
    EXPECT_EQ(Child(DLG_OPT_GR_CHILD_TIMEOUT), 0u);

    // The first pick opens the confirmation box. The refresh and multisample picks that follow are
    // made while it is open, and must not replace the state to return to. Row 4 is the value 4
    // here, because the set-up offers all four multisample values.
    Pick(DLG_OPT_GR_CHILD_RESOLUTION, ROW_1280_720);
    Pick(DLG_OPT_GR_CHILD_REFRESH, 1);
    Pick(DLG_OPT_GR_CHILD_MULTISAMPLE, 4);
    EXPECT_EQ(GrDeviceGetMode(nullptr), u32(GR_MODE_FULLSCREEN));
    EXPECT_EQ(Metric(GR_MODE_FULLSCREEN, GR_METRIC_WIDTH), 1280u);
    EXPECT_EQ(Metric(GR_MODE_FULLSCREEN, GR_METRIC_HEIGHT), 720u);
    EXPECT_EQ(Metric(GR_MODE_FULLSCREEN, GR_METRIC_REFRESH_RATE), 60u);
    // The preferences change along with the device, before the player has confirmed, so a refusal
    // has to put them back too.
    EXPECT_EQ(PrefGetValue(PREF_VALUE_REFRESH), 60u);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_WINDOWED), 0u);
    const FrameId box = Child(DLG_OPT_GR_CHILD_TIMEOUT);
    ASSERT_NE(box, 0u);
    EXPECT_TRUE(FrameHasClass(box, DlgTimeoutProc));

    // Letting the time run out counts as declining. The multisample value returns to 2, the one
    // remembered before the mode change, and not to the 4 picked while the box was open. List,
    // device and preference are checked separately because the three are stored apart.
    RunOutTheClock();
    EXPECT_FALSE(FrameIsValid(box));
    EXPECT_EQ(GrDeviceGetMode(nullptr), u32(GR_MODE_WINDOWED));
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_WINDOWED), 1u);
    EXPECT_EQ(Selection(DLG_OPT_GR_CHILD_RESOLUTION), 0u);
    EXPECT_EQ(Values(Child(DLG_OPT_GR_CHILD_REFRESH)), std::vector<u32>{0});
    EXPECT_EQ(Selection(DLG_OPT_GR_CHILD_MULTISAMPLE), 2u);
    EXPECT_EQ(Metric(GR_MODE_WINDOWED, GR_METRIC_ANTIALIAS), 2u);
    EXPECT_EQ(PrefGetEnum(PREF_ENUM_MULTI_SAMPLE), 2);
}

// Confirming moves the restore point. The second change is declined and must lead back to 1024 x
// 768 at 75 Hz, the mode just kept, and not to the window the test began with.
TEST_F(DlgOptGrPage, KeepRemembersTheNewModeForTheNextDecline) {
    Open();
    Pick(DLG_OPT_GR_CHILD_RESOLUTION, ROW_1024_768);
    // Row 3 of {0, 60, 60, 75} is 75 Hz.
    Pick(DLG_OPT_GR_CHILD_REFRESH, 3);
    Notify(Child(DLG_OPT_GR_CHILD_TIMEOUT), DLG_MSG_NOTIFY_YES);
    EXPECT_EQ(Metric(GR_MODE_FULLSCREEN, GR_METRIC_REFRESH_RATE), 75u);

    Pick(DLG_OPT_GR_CHILD_RESOLUTION, ROW_1280_1024);
    Notify(Child(DLG_OPT_GR_CHILD_TIMEOUT), DLG_MSG_NOTIFY_NO);
    EXPECT_EQ(GrDeviceGetMode(nullptr), u32(GR_MODE_FULLSCREEN));
    EXPECT_EQ(Metric(GR_MODE_FULLSCREEN, GR_METRIC_WIDTH), 1024u);
    EXPECT_EQ(Metric(GR_MODE_FULLSCREEN, GR_METRIC_HEIGHT), 768u);
    EXPECT_EQ(Metric(GR_MODE_FULLSCREEN, GR_METRIC_REFRESH_RATE), 75u);
    EXPECT_EQ(Selection(DLG_OPT_GR_CHILD_RESOLUTION), ROW_1024_768);
    EXPECT_EQ(SelectedValue(Child(DLG_OPT_GR_CHILD_REFRESH)), 75u);
}

TEST_F(DlgOptGrPage, RefusedSettingsComeBackWithAMessageAndASecondRefusalQuits) {
    Open();
    // One refusal is injected: the new settings fail, and the attempt to go back to the old ones
    // succeeds. The player gets a message instead of the countdown, as there is no new mode to
    // confirm.
    DdiRecordInjectStatus(DDI_CMD_APPLY_SETTINGS, DDI_ERR_SETTINGS, 1);
    Pick(DLG_OPT_GR_CHILD_RESOLUTION, ROW_800_600);
    EXPECT_EQ(GrDeviceGetMode(nullptr), u32(GR_MODE_WINDOWED));
    EXPECT_EQ(Selection(DLG_OPT_GR_CHILD_RESOLUTION), 0u);
    EXPECT_EQ(Child(DLG_OPT_GR_CHILD_TIMEOUT), 0u);
    const FrameId box = Child(DLG_OPT_GR_CHILD_REFUSED);
    ASSERT_NE(box, 0u);
    EXPECT_EQ(FrameTestStyles(box, 0x88020), 0x88020u);
    EXPECT_FALSE(EventIsQuitRequested());

    // The alert has no display here: its text goes to the log.
    const char *driver = getenv("SDL_VIDEODRIVER");
    // Copied into a string because setenv may invalidate the pointer that getenv returned.
    const std::string previous = driver ? driver : "";
    setenv("SDL_VIDEODRIVER", "none-such", 1);
    // SDL chooses its video driver when the subsystem starts, so it is shut down here for the name
    // set above to count at the next start.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    CTestLog log;
    // With this many refusals the return to the old settings fails as well, and the page has
    // nothing left to fall back on but asking to quit.
    DdiRecordInjectStatus(DDI_CMD_APPLY_SETTINGS, DDI_ERR_SETTINGS, 1000);
    Pick(DLG_OPT_GR_CHILD_RESOLUTION, ROW_800_600);
    EXPECT_TRUE(EventIsQuitRequested());
    const std::vector<std::string> lines = log.Take();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string &l) { return l.find("Alert: ") != std::string::npos; }));
    // Uses up the refusals still waiting, one for each failed validation, and stops at the first
    // success. Left in place, they would fail the next application of settings.
    for (int i = 0; i < 1000 && !GrDeviceValidate(nullptr); ++i) {
    }
    // The quit request is global state and would be seen by later tests. The environment is put
    // back below too, and the variable is removed if it was not set before.
    EventResetForTest();
    if (driver)
        setenv("SDL_VIDEODRIVER", previous.c_str(), 1);
    else
        unsetenv("SDL_VIDEODRIVER");
}

TEST_F(DlgOptGrPage, EachPresetSetsTheDeviceThePreferencesAndTheAdvancedPanel) {
    struct Expect {
        u32 terrain, reflections, shader, filter, shadows, texture, post, player;
    };
    // Row q belongs to slider position q, with the columns in the order of Expect. By the quality
    // rule, a page opened later can tell the rows apart: terrain 1 gives 0, terrain 2 gives 1,
    // terrain 3 gives 2, and reflections 3 with shadows 4 give 3.
    const Expect presets[] = {
        {1, 0, 1, 0, 1, 1, 0, 0},
        {2, 1, 2, 0, 2, 0, 0, 0},
        {3, 2, 3, 0, 3, 0, 1, 0},
        {3, 3, 3, 1, 4, 0, 1, 1},
    };
    Open();
    for (u32 q = 0; q < 4; ++q) {
        const Expect &e = presets[q];
        // Cleared for each preset, so that the application found further down was caused by this
        // one.
        DdiRecordClearLog();
        Notify(Child(DLG_OPT_GR_CHILD_QUALITY), CTL_SLIDER_NOTIFY_CHANGE, q);
        EXPECT_EQ(MapGetPref(MAP_PREF_TEX_QUALITY), e.terrain) << q;
        EXPECT_EQ(MapGetPref(MAP_PREF_REFLECTIONS), e.reflections) << q;
        EXPECT_EQ(AvGetShadowPref(0), e.shadows) << q;
        // The mode not in use gets the same values, so a later switch between window and full
        // screen keeps the preset.
        for (u32 mode : {GR_MODE_FULLSCREEN, GR_MODE_WINDOWED}) {
            EXPECT_EQ(Metric(mode, GR_METRIC_SHADER_LEVEL), e.shader) << q;
            EXPECT_EQ(Metric(mode, GR_METRIC_TEXTURE_FILTER), e.filter) << q;
            EXPECT_EQ(Metric(mode, GR_METRIC_TEXTURE_DETAIL), e.texture) << q;
        }
        EXPECT_EQ(PrefGetEnum(PREF_ENUM_TERRAIN_QUALITY), i32(e.terrain)) << q;
        EXPECT_EQ(PrefGetEnum(PREF_ENUM_REFLECTIONS), i32(e.reflections)) << q;
        EXPECT_EQ(PrefGetEnum(PREF_ENUM_SHADER_QUALITY), i32(e.shader)) << q;
        EXPECT_EQ(PrefGetEnum(PREF_ENUM_SHADOW_QUALITY), i32(e.shadows)) << q;
        EXPECT_EQ(PrefGetValue(PREF_VALUE_TEXTURE_LOD), e.texture) << q;
        EXPECT_EQ(PrefGetValue(PREF_VALUE_TEX_FILTER_MODE), e.filter) << q;
        EXPECT_EQ(PrefGetFlag(PREF_FLAG_POST_PROCESS), e.post) << q;
        EXPECT_EQ(PrefGetFlag(PREF_FLAG_PLAYER_RESOLUTION), e.player) << q;
        // The settings reach the back end in one application.
        ASSERT_TRUE(GrDeviceValidate(nullptr));
        const DdiRecordContext *ctx = DdiRecordGetContext(GrDeviceGetDefaultId());
        ASSERT_NE(ctx, nullptr);
        // The mask belongs to the last application alone. Finding the three bits in it together
        // shows that the settings were not sent one at a time.
        const u32 bits = GR_PENDING_SHADER_LEVEL | GR_PENDING_TEXTURE_FILTER | GR_PENDING_TEXTURE_DETAIL;
        EXPECT_EQ(ctx->lastPendingMask & bits, bits) << q;
        EXPECT_FALSE(DdiRecordFind(DDI_CMD_APPLY_SETTINGS).empty()) << q;
        // The panel shows them; a page opened again reads the same quality back.
        EXPECT_EQ(SelectedValue(Advanced(DLG_OPT_GR_ADV_TERRAIN)), e.terrain) << q;
        EXPECT_EQ(SelectedValue(Advanced(DLG_OPT_GR_ADV_SHADOWS)), e.shadows) << q;
        EXPECT_EQ(SelectedValue(Advanced(DLG_OPT_GR_ADV_TEXTURE)), e.texture) << q;
        EXPECT_EQ(CtlBtnGetCheck(Advanced(DLG_OPT_GR_ADV_PLAYER_RESOLUTION)), e.player != 0) << q;
        // A new page has a new slider, so the position read next is worked out from the stored
        // settings and is not left over from the notice sent above.
        Open();
        EXPECT_EQ(CtlSliderGetValue(Child(DLG_OPT_GR_CHILD_QUALITY)), i32(q)) << q;
    }
}

// A stored 0 is shown as terrain 1 with quality 0, and a stored 4 as terrain 3 with quality 2. The
// set-up's reflections 1 and shadows 2 do not reach the top preset, so the terrain decides.
TEST_F(DlgOptGrPage, TerrainQualityOutsideTheListIsShownAsTheNearest) {
    for (const u32 stored : {0u, 4u}) {
        MapSetPref(MAP_PREF_TEX_QUALITY, stored);
        // Created before the page opens, since reading the stored value is what writes to the log.
        CTestLog log;
        Open();
        EXPECT_EQ(CtlSliderGetValue(Child(DLG_OPT_GR_CHILD_QUALITY)), stored ? 2 : 0) << stored;
        EXPECT_EQ(SelectedValue(Advanced(DLG_OPT_GR_ADV_TERRAIN)), stored ? 3u : 1u) << stored;
        EXPECT_FALSE(log.Take().empty()) << stored;
    }
}

// Width and height must both be above the limit: 801 x 600 and 800 x 601 are still refused, and
// 801 x 601 is the first size accepted.
TEST_F(DlgOptGrPage, UiScaleListNeedsMoreThan800By600) {
    const struct {
        u32 width, height;
        bool enabled;
    } cases[] = {{800, 600, false}, {801, 600, false}, {800, 601, false}, {801, 601, true}, {1024, 768, true}};
    Open();
    for (const auto &c : cases) {
        GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_WIDTH, c.width);
        GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, c.height);
        ASSERT_TRUE(GrDeviceValidate(nullptr));
        // The page is already open when the size changes, so it is sent the screen-size message
        // directly to make it judge the list again.
        FrameDispatch(FrameIdGetObject(m_page), FRAME_MSG_SCREEN_SIZE, nullptr, nullptr);
        EXPECT_EQ(FrameIsEnabled(Child(DLG_OPT_GR_CHILD_SCALE)), c.enabled) << c.width << "x" << c.height;
    }
    const FrameId scale = Child(DLG_OPT_GR_CHILD_SCALE);
    // The first value is -1 held in a u32. The row is therefore the scale plus one: row 0 sets -1,
    // and row 1 sets 0.
    EXPECT_EQ(Values(scale), (std::vector<u32>{0xFFFFFFFFu, 0, 1, 2}));
    EXPECT_EQ(SelectedValue(scale), u32(FrameGetTextScale()));
    Pick(DLG_OPT_GR_CHILD_SCALE, 0);
    EXPECT_EQ(FrameGetTextScale(), -1);
    EXPECT_EQ(PrefGetEnum(PREF_ENUM_UI_SCALE), -1);
    Pick(DLG_OPT_GR_CHILD_SCALE, 1);
    EXPECT_EQ(FrameGetTextScale(), 0);
}

// Opening the page is enough to correct the value. No row is picked, yet the device and the
// preference both go from 2 to 0, because the list {0, 4} has no row for 2.
TEST_F(DlgOptGrPage, MultisampleRowsFollowTheCapsAndAnUnofferedValueBecomesNone) {
    // Only 4x offered, as on the software rasteriser; the device holds 2.
    SetCaps(kMs4);
    GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_ANTIALIAS, 2);
    ASSERT_TRUE(GrDeviceValidate(nullptr));
    Open();
    const FrameId list = Child(DLG_OPT_GR_CHILD_MULTISAMPLE);
    EXPECT_EQ(Values(list), (std::vector<u32>{0, 4}));
    EXPECT_EQ(Selection(DLG_OPT_GR_CHILD_MULTISAMPLE), 0u);
    EXPECT_EQ(Metric(GR_MODE_WINDOWED, GR_METRIC_ANTIALIAS), 0u);
    EXPECT_EQ(PrefGetEnum(PREF_ENUM_MULTI_SAMPLE), 0);
    // The next change applies a selected row.
    Pick(DLG_OPT_GR_CHILD_RESOLUTION, 1);
    EXPECT_EQ(Metric(GR_MODE_WINDOWED, GR_METRIC_BORDERLESS), 1u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_SCREEN_BORDERLESS), 1u);
}

// The multisample value is already 0 on the device when the messages arrive. What is tested is
// when the page takes notice of it.
TEST_F(DlgOptGrPage, ChineseInputInFullScreenTurnsMultisampleOff) {
    GrDeviceSetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_WIDTH, 1024);
    GrDeviceSetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_HEIGHT, 768);
    GrDeviceSetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_ANTIALIAS, 3);
    GrDeviceSetMode(nullptr, GR_MODE_FULLSCREEN);
    ASSERT_TRUE(GrDeviceValidate(nullptr));
    Open();
    EXPECT_EQ(Selection(DLG_OPT_GR_CHILD_RESOLUTION), ROW_1024_768);
    EXPECT_EQ(SelectedValue(Child(DLG_OPT_GR_CHILD_MULTISAMPLE)), 3u);
    EXPECT_TRUE(FrameIsEnabled(Child(DLG_OPT_GR_CHILD_MULTISAMPLE)));
    // What the key layer does when the input language becomes 3.
    GrDeviceSetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_LOCKABLE_BACK_BUFFER, 1);
    GrDeviceSetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_ANTIALIAS, 0);
    // Language 2 comes first as the counter-check: the list goes on showing 3 although the device
    // holds 0, so this message does not make the page read the value again.
    FrameMsgInputLanguageChanged other = {0, 2};
    FrameDispatch(FrameIdGetObject(m_page), FRAME_MSG_INPUT_LANGUAGE_CHANGED, &other, nullptr);
    EXPECT_EQ(SelectedValue(Child(DLG_OPT_GR_CHILD_MULTISAMPLE)), 3u);
    FrameMsgInputLanguageChanged chinese = {0, 3};
    FrameDispatch(FrameIdGetObject(m_page), FRAME_MSG_INPUT_LANGUAGE_CHANGED, &chinese, nullptr);
    // Language 3 brings the list to 0 and disables it, so the player cannot turn multisampling
    // back on from this list.
    EXPECT_EQ(SelectedValue(Child(DLG_OPT_GR_CHILD_MULTISAMPLE)), 0u);
    EXPECT_FALSE(FrameIsEnabled(Child(DLG_OPT_GR_CHILD_MULTISAMPLE)));
}

// ---- the advanced panel ---------------------------------------------------------------------------

TEST_F(DlgOptGrPage, AdvancedPanelWritesEachSettingAndTellsThePage) {
    Open();
    GrDeviceSetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_GAMMA, 0);
    const FrameId gamma = Advanced(DLG_OPT_GR_ADV_GAMMA);
    EXPECT_EQ(CtlSliderGetValue(gamma), 166);  // no gamma yet: 1.0
    // The control and the notice carry the same 500, as they would after a real drag. The gamma
    // goes to the full-screen and the windowed mode and is saved as converted, not as a slider
    // position.
    CtlSliderSetValue(gamma, 500);
    Notify(gamma, CTL_SLIDER_NOTIFY_CHANGE, 500);
    for (u32 mode : {GR_MODE_FULLSCREEN, GR_MODE_WINDOWED})
        EXPECT_EQ(Metric(mode, GR_METRIC_GAMMA), DlgOptGrSliderToGamma(500));
    EXPECT_EQ(PrefGetValue(PREF_VALUE_FULLSCREEN_GAMMA), DlgOptGrSliderToGamma(500));

    const FrameId shadows = Advanced(DLG_OPT_GR_ADV_SHADOWS);
    // No notice is sent for this list. The one sent for reflections below makes the panel store
    // the shadow row as well, so a change to one control writes the others from what they show.
    CtlDropListSetSelection(shadows, 4);
    const FrameId reflections = Advanced(DLG_OPT_GR_ADV_REFLECTIONS);
    CtlDropListSetSelection(reflections, 3);
    Notify(reflections, CTL_DROPLIST_NOTIFY_SELECT, 3);
    EXPECT_EQ(AvGetShadowPref(0), 4u);
    EXPECT_EQ(MapGetPref(MAP_PREF_REFLECTIONS), 3u);
    // The page read the device again: reflections 3 and shadows 4 are the top preset.
    EXPECT_EQ(CtlSliderGetValue(Child(DLG_OPT_GR_CHILD_QUALITY)), 3);

    // Texture rows run from high to low detail; the value is the device's.
    const FrameId texture = Advanced(DLG_OPT_GR_ADV_TEXTURE);
    // Row 0 has the device value 2, so a row number must not be passed on as the detail level.
    CtlDropListSetSelection(texture, 0);
    Notify(texture, CTL_DROPLIST_NOTIFY_SELECT, 0);
    EXPECT_EQ(Metric(GR_MODE_WINDOWED, GR_METRIC_TEXTURE_DETAIL), 2u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_TEXTURE_LOD), 2u);

    const FrameId vsync = Advanced(DLG_OPT_GR_ADV_VSYNC);
    // The notice has no data, so the check mark is set first and agrees with the notice's id.
    CtlBtnSetCheck(vsync, true);
    Notify(vsync, CTL_BTN_NOTIFY_CHECKED);
    EXPECT_EQ(Metric(GR_MODE_FULLSCREEN, GR_METRIC_VSYNC), 1u);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_VERTICAL_SYNC), 1u);
    const FrameId noLod = Advanced(DLG_OPT_GR_ADV_NO_LOD);
    CtlBtnSetCheck(noLod, true);
    Notify(noLod, CTL_BTN_NOTIFY_CHECKED);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_NO_LOD), 1u);
}

// The set-up's capabilities are multisample bits alone, so the first half runs on a device without
// any of kPostProcCaps.
TEST_F(DlgOptGrPage, PostProcessingIsOfferedOnlyWhereTheDeviceCanRunIt) {
    // No pixel shaders, as the OpenGL device reports: the box stays off whatever the preset.
    Open();
    const FrameId box = Advanced(DLG_OPT_GR_ADV_POST_PROCESS);
    EXPECT_FALSE(FrameIsEnabled(box));
    Notify(Child(DLG_OPT_GR_CHILD_QUALITY), CTL_SLIDER_NOTIFY_CHANGE, 3);
    EXPECT_FALSE(PostProcIsEnabled());
    EXPECT_FALSE(CtlBtnGetCheck(box));
    // The preference takes the preset's value even though the effect stays off. Stored wish and
    // running state are separate, and the box shows the running state.
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_POST_PROCESS), 1u);

    // This replaces the set-up's mask. The page is opened again so that it meets the new
    // capabilities, and the box is looked up again because the old one went with the old page.
    SetCaps(kPostProcCaps | kMs4);
    Open();
    const FrameId offered = Advanced(DLG_OPT_GR_ADV_POST_PROCESS);
    EXPECT_TRUE(FrameIsEnabled(offered));
    Notify(Child(DLG_OPT_GR_CHILD_QUALITY), CTL_SLIDER_NOTIFY_CHANGE, 2);
    EXPECT_TRUE(PostProcIsEnabled());
    EXPECT_TRUE(CtlBtnGetCheck(offered));
    CtlBtnSetCheck(offered, false);
    // Clearing the box stops the effect and clears the preference, though the preset of position 2
    // had set both.
    Notify(offered, CTL_BTN_NOTIFY_UNCHECKED);
    EXPECT_FALSE(PostProcIsEnabled());
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_POST_PROCESS), 0u);
}

TEST_F(DlgOptGrPage, AutoDetectAppliesTheRecommendationWithGammaOneAndVsync) {
    Open();
    // The expected values come from the same recommendation call and not from fixed numbers, so
    // the test holds whatever that call recommends. Gamma, vertical sync and the two flags are
    // checked against constants.
    PrefGraphicsDefaults recommended = {};
    PrefGetRecommendedGraphics(TRUE, &recommended);
    Notify(Advanced(DLG_OPT_GR_ADV_AUTO_DETECT), CTL_BTN_NOTIFY_CLICK);
    // Position 166 is the one that stands for a gamma of 1.0.
    EXPECT_EQ(Metric(GR_MODE_FULLSCREEN, GR_METRIC_GAMMA), DlgOptGrSliderToGamma(166));
    EXPECT_EQ(Metric(GR_MODE_WINDOWED, GR_METRIC_VSYNC), 1u);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_PLAYER_RESOLUTION), 0u);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_NO_LOD), 0u);
    EXPECT_EQ(MapGetPref(MAP_PREF_REFLECTIONS), recommended.reflections);
    EXPECT_EQ(AvGetShadowPref(0), recommended.shadowQuality);
    EXPECT_EQ(Metric(GR_MODE_WINDOWED, GR_METRIC_TEXTURE_DETAIL), recommended.textureLod);
    EXPECT_EQ(Metric(GR_MODE_WINDOWED, GR_METRIC_TEXTURE_FILTER), recommended.optionFlag ? 1u : 0u);
}

TEST_F(DlgOptGrPage, FrameRateListIsLockedByTheCommandLineAndTheInterfaceLineNeedsTheNullDevice) {
    Open();
    EXPECT_TRUE(FrameIsEnabled(Advanced(DLG_OPT_GR_ADV_FPS)));
    EXPECT_EQ(Advanced(DLG_OPT_GR_ADV_INTERFACE), 0u);
    const FrameId fps = Advanced(DLG_OPT_GR_ADV_FPS);
    CtlDropListSetSelection(fps, 2);
    Notify(fps, CTL_DROPLIST_NOTIFY_SELECT, 2);
    EXPECT_EQ(PrefGetEnum(PREF_ENUM_FPS_LIMIT), 2);
    // The parameter is set before the page is opened again, and the new panel finds the list
    // locked. It still shows the stored choice 2 and not the 30 of the parameter, so the player's
    // preference is not overwritten.
    ParamSetValueForTest(PARAM_FPS, 30);
    Open();
    EXPECT_FALSE(FrameIsEnabled(Advanced(DLG_OPT_GR_ADV_FPS)));
    EXPECT_EQ(SelectedValue(Advanced(DLG_OPT_GR_ADV_FPS)), 2u);
}

// ---- the null device ------------------------------------------------------------------------------

namespace DlgOptGrTest {

// The entry that NullModesEntry stands in front of. It is filled when the hook is installed,
// before a command can reach the hook.
DdiEntry s_recording = nullptr;

// The frame system's device stays on the recorder; only the mode list comes from the null
// device's adapter, through the back end.
u32 NullModesEntry(u32 deviceIndex, u32 bytes, const void *commands) {
    // The length is tested before the type is read, so a block too short for its header goes to
    // the recorder unread.
    const bool query = bytes >= 8 && DdiGetU32(commands, DDI_HDR_TYPE) == DDI_CMD_QUERY_MODE;
    const DdiEntry entry = query ? DdiExecute : s_recording;
    return entry(deviceIndex, bytes, commands);
}

// Works on a copy of the "gl" profile and replaces the modes of its first adapter, the rest being
// kept. The list must fit that adapter's mode array.
GfxNullProfile NullProfile(std::initializer_list<GfxDisplayMode> modes) {
    GfxNullProfile p = *GfxNullProfileGet("gl");
    p.adapters[0].modeCount = 0;
    for (const GfxDisplayMode &m : modes)
        p.adapters[0].modes[p.adapters[0].modeCount++] = m;
    return p;
}

}  // namespace DlgOptGrTest

// The 16-bit entries remove 1600 x 900 altogether and take the 60 Hz rate from 1024 x 768; 640 x
// 480 is too small. Three sizes are left, and with the three windowed rows the list has 6.
TEST_F(DlgOptGrPage, ModeListFromANullDeviceProfile) {
    // 16-bit modes are not the back end's; the same size listed twice gives each rate twice.
    const GfxNullProfile profile = NullProfile({
        {1280, 720, 60, GFX_FMT_X8R8G8B8},
        {1024, 768, 60, GFX_FMT_R5G6B5},
        {640, 480, 60, GFX_FMT_X8R8G8B8},
        {1024, 768, 75, GFX_FMT_X8R8G8B8},
        {1024, 768, 75, GFX_FMT_X8R8G8B8},
        {1600, 900, 60, GFX_FMT_R5G6B5},
        {800, 600, 60, GFX_FMT_X8R8G8B8},
    });
    setenv("VY_GFX", "null", 1);
    GfxNullReset();
    GfxNullSetProfile(&profile);
    // A library already loaded would keep its earlier choice, so it is unloaded after the variable
    // and the profile are set and before the page asks for modes.
    IDxD3dUnloadForTest();
    s_recording = GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, NullModesEntry);
    Open();
    // The hook is needed just while the page opens and builds its list. From here the picks go
    // straight to the recorder again, and the null device can be unloaded before the rows are
    // checked.
    GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, s_recording);
    IDxD3dUnloadForTest();
    GfxNullReset();
    setenv("VY_GFX", "null", 1);
    ASSERT_EQ(CtlDropListGetCount(Child(DLG_OPT_GR_CHILD_RESOLUTION)), 6u);
    const std::vector<std::pair<u32, u32>> expected = {{800, 600}, {1024, 768}, {1280, 720}};
    EXPECT_EQ(Sizes(), expected);
    // Row 4 is the second full-screen row, 1024 x 768. Its 75 Hz was listed twice and stays twice
    // behind the default.
    Pick(DLG_OPT_GR_CHILD_RESOLUTION, 4);
    EXPECT_EQ(Values(Child(DLG_OPT_GR_CHILD_REFRESH)), (std::vector<u32>{0, 75, 75}));
}

// Brings no page and no recorder set-up of the page fixture: the test creates, validates and
// closes a device of its own.
class DlgOptGrNullDevice : public PropContextTest {};

TEST_F(DlgOptGrNullDevice, ProfileKnobRefusesTheFirstResets) {
    // The number of refusals can be given in the profile or in the environment string, and both
    // routes must lead to the same sequence.
    for (const bool fromEnvironment : {false, true}) {
        setenv("VY_GFX", "null", 1);
        GfxNullReset();
        GfxNullProfile profile = *GfxNullProfileGet("gl");
        profile.adapters[0].refusedResets = 2;
        if (fromEnvironment)
            setenv("VY_GFX_PROFILE", "gl,refuse=2", 1);
        else
            GfxNullSetProfile(&profile);
        IDxD3dUnloadForTest();
        const HGrDevice device = GrDeviceCreate(GR_INTERFACE_DDI, 0, nullptr);
        ASSERT_NE(device, nullptr);
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, 1024);
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, 768);
        GrDeviceSetMode(device, GR_MODE_WINDOWED);
        EXPECT_TRUE(GrDeviceValidate(device)) << fromEnvironment;  // made, not reset
        // A new size on an existing device calls for a reset, which is what the count applies to.
        // With two refusals the first and second validations fail, and the third, with nothing
        // changed in between, succeeds.
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, 800);
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, 600);
        EXPECT_FALSE(GrDeviceValidate(device)) << fromEnvironment;
        EXPECT_FALSE(GrDeviceValidate(device)) << fromEnvironment;
        EXPECT_TRUE(GrDeviceValidate(device)) << fromEnvironment;
        EXPECT_NE(GfxNullLog().find(" refused = NOTAVAILABLE"), std::string::npos);
        // The device is closed before the library under it is unloaded. The profile variable is
        // removed afterwards, so that later tests do not inherit the refusals.
        HandleClose(device);
        IDxD3dUnloadForTest();
        GfxNullReset();
        unsetenv("VY_GFX_PROFILE");
        setenv("VY_GFX", "null", 1);
    }
}
