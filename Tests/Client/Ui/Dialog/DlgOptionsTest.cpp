// The options window's styles and placement, and its general, sound and key mapping pages.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Base/Rtl/Str.h"
#include "Client/Const/Const.h"
#include "Client/Const/ConstTypes.h"
#include "Client/Net/Cli/VcAccount.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Controls/UiCtlGame.h"
#include "Client/Ui/Dialog/DlgOptions.h"
#include "Client/Ui/Game/GmCam.h"
#include "Client/Ui/Seams/UiSeam.h"
#include "Client/Ui/Shared/ShellUiMsg.h"
#include "Client/Ui/Shared/UiLanguage.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Base/Os/OsReg.h"
#include "Engine/Sound/Artistry/Artistry.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndUtility.h"
#include "Tests/Client/Ui/Account/ActLoginHost.h"

namespace {

// Preferences, the screens' stand-ins and an installation (ActLoginHost), the sound engine on the
// mute device and English for text and speech.
class DlgOptionsTest : public ActLoginHost {
protected:
    // Order matters here. The base set-up provides the parent frame and the preferences, and the
    // sound engine is reset and given its device type before SndInitialize starts it.
    void SetUp() override {
        ActLoginHost::SetUp();
        UiSeamResetForTest();
        DlgOptionsResetForTest();
        SndResetForTest();
        SndSetDeviceTypeForTest(3);
        SndInitialize(1);
        VcAuthAccount()->territory = 2;
        UiLanguageResetForTest();
        UiLanguageApply(LANGUAGE_ENGLISH, UI_LANGUAGE_USE_TEXT);
        UiLanguageApply(LANGUAGE_ENGLISH, UI_LANGUAGE_USE_AUDIO);
        // Registering the message on the parent is what lets Customizing() find it in the message
        // log.
        FrameRegisterMsg(m_parent, UI_MSG_NET_CANCEL);
    }
    // The frames go first. The sound engine, the languages and the account's territory outlive a
    // single test and are set back afterwards.
    void TearDown() override {
        ActLoginHost::TearDown();
        SndResetForTest();
        UiLanguageResetForTest();
        VcAuthAccount()->territory = 0;
    }
    // Clears the log before creating the window, so that the next Customizing() also reports what
    // the window sent while it was being built. A failed creation is only recorded, since a fatal
    // assertion cannot be used in a function that returns a value.
    FrameId Open(u32 styles) {
        FrameTestLog().clear();
        const FrameId window = FrameCreate(m_parent, styles, 0, DlgOptionsProc, nullptr, u"Options");
        EXPECT_NE(window, 0u);
        return window;
    }
    // The data of each UI_MSG_NET_CANCEL the parent heard since the last call.
    static std::vector<uintptr_t> Customizing() {
        // The message data is a plain number carried in the pointer. Clearing the log at the end
        // makes a second call return an empty list unless something new was sent.
        std::vector<uintptr_t> out;
        for (const FrameTestMsg &m : FrameTestLog())
            if (m.msgId == UI_MSG_NET_CANCEL)
                out.push_back(reinterpret_cast<uintptr_t>(m.data));
        FrameTestLog().clear();
        return out;
    }
    // Hosts a single page procedure directly under the parent, so a page can be tested without the
    // options window around it.
    FrameId Page(FrameProc proc) {
        const FrameId page = FrameCreate(m_parent, 0, 1, proc, nullptr, nullptr);
        EXPECT_NE(page, 0u);
        Place(page, 0, 0, 800, 600);
        return page;
    }
    // Speaks in the control's name: the page gets the notification as if the user had worked the
    // child, with the new value or row in data. A missing child ends only this helper, not the
    // calling test.
    static void Notify(FrameId page, u32 child, u32 id, uintptr_t data = 0) {
        const FrameId control = FrameGetChild(page, child);
        ASSERT_NE(control, 0u) << child;
        FrameNotify(control, id, reinterpret_cast<void *>(data), nullptr);
    }
    static bool Enabled(FrameId page, u32 child) { return FrameIsEnabled(FrameGetChild(page, child)); }
    static bool Checked(FrameId page, u32 child) { return CtlBtnGetCheck(FrameGetChild(page, child)); }
    static i32 SliderValue(FrameId page, u32 child) { return CtlSliderGetValue(FrameGetChild(page, child)); }
};

// ---- window ---------------------------------------------------------------------------------------
TEST_F(DlgOptionsTest, PregameWindowDisablesKeysAndCustomizationAndSkipsARememberedKeyTab) {
    // Selecting the key tab in this first window makes it the remembered one, which sets up the
    // second window below. Both the opening and the tab change report 0 to the parent.
    const FrameId game = Open(0x20);
    EXPECT_EQ(Customizing(), std::vector<uintptr_t>{0});
    FrameNotify(FrameGetChild(game, DLG_OPTIONS_CHILD_PAGES), CTL_PAGE_NOTIFY_CHANGED,
                reinterpret_cast<void *>(uintptr_t(DLG_OPTIONS_TAB_KEYS)), nullptr);
    EXPECT_EQ(DlgOptionsGetRememberedTab(), u32(DLG_OPTIONS_TAB_KEYS));
    EXPECT_EQ(Customizing(), std::vector<uintptr_t>{0});
    FrameDestroy(game);

    // The 0x1000 bit is the only difference from the first window. With it, the tabs before
    // DLG_OPTIONS_TAB_KEYS stay enabled and those from it onwards are disabled, so the remembered
    // key tab cannot be restored and the general tab is shown. The parent is told nothing.
    const FrameId window = Open(0x1020);
    const FrameId pages = FrameGetChild(window, DLG_OPTIONS_CHILD_PAGES);
    for (u32 tab = 0; tab < DLG_OPTIONS_TABS; ++tab)
        EXPECT_EQ(CtlPageIsEnabled(pages, tab), tab < DLG_OPTIONS_TAB_KEYS) << tab;
    EXPECT_EQ(CtlPageGetCurrent(pages), i32(DLG_OPTIONS_TAB_GENERAL));
    EXPECT_TRUE(Customizing().empty());
    EXPECT_NE(DlgOptionsGetPage(window, DLG_OPTIONS_TAB_GENERAL), 0u);
    EXPECT_NE(DlgOptionsGetPage(window, DLG_OPTIONS_TAB_SOUND), 0u);
}

// The parent hears 1 while the customization tab is in front and 0 once another tab takes over. In
// a window opened with this style, neither the initial tab nor a later change reaches the
// remembered tab, which stays 0.
TEST_F(DlgOptionsTest, CustomizationStyleSelectsTabFourWithoutRememberingIt) {
    const FrameId window = Open(0x2020);
    const FrameId pages = FrameGetChild(window, DLG_OPTIONS_CHILD_PAGES);
    EXPECT_EQ(CtlPageGetCurrent(pages), i32(DLG_OPTIONS_TAB_CUSTOMIZE));
    EXPECT_EQ(Customizing(), std::vector<uintptr_t>{1});
    FrameNotify(pages, CTL_PAGE_NOTIFY_CHANGED, reinterpret_cast<void *>(uintptr_t(DLG_OPTIONS_TAB_SOUND)), nullptr);
    EXPECT_EQ(DlgOptionsGetRememberedTab(), 0u);
    EXPECT_EQ(Customizing(), std::vector<uintptr_t>{0});
}

TEST_F(DlgOptionsTest, MovingStoresThePlacementAndTheNextWindowRestoresIt) {
    // Each style set keeps its placement under its own preference, so the whole round of storing
    // and restoring is run for both.
    for (const u32 styles : {0x20u, 0x1020u}) {
        const u32 pref = styles & DLG_OPTIONS_STYLE_PREGAME ? DLG_OPTIONS_PREF_WINDOW_PREGAME : DLG_OPTIONS_PREF_WINDOW_GAME;
        FrameId window = Open(styles);
        Place(window, 120, 80, 400, 300);
        Tick(16);
        // The end of a move is dispatched by hand, and it is this message that writes the
        // placement.
        FrameDispatch(FrameIdGetObject(window), FRAME_MSG_MOVE_END, nullptr, nullptr);
        PrefWindow saved;
        PrefGetWindow(pref, &saved);
        // Bit 0 is masked out and may have either value; the remaining flags must be exactly 12.
        EXPECT_EQ(saved.flags & ~1u, 12u);
        EXPECT_FLOAT_EQ(saved.left, 120);
        EXPECT_FLOAT_EQ(saved.bottom, 80);
        // The preference holds edges, not a size, with the vertical axis pointing up: right is 120
        // + 400 = 520 and top is 80 + 300 = 380.
        EXPECT_FLOAT_EQ(saved.right, 520);
        EXPECT_FLOAT_EQ(saved.top, 380);
        FrameDestroy(window);

        // A fresh window with the same styles has to come up at the stored place without being
        // told where.
        window = Open(styles);
        Tick(16);
        Coord2f pos, size;
        FrameGetRect(window, &pos, &size, nullptr, nullptr);
        EXPECT_FLOAT_EQ(pos.x, 120) << styles;
        EXPECT_FLOAT_EQ(pos.y, 80) << styles;
        EXPECT_FLOAT_EQ(size.x, 400) << styles;
        FrameDestroy(window);
    }
}

// ---- general page ---------------------------------------------------------------------------------
struct CheckCase {
    // Child code of the check box on the general page.
    u32 code;
    // Number of the preference flag behind the box.
    u32 flag;
    // Set when the box shows the opposite of its flag. For {7, 23, true}, a flag of 1 shows an
    // empty box, and checking the box writes 0.
    bool inverted;
};
const CheckCase kChecks[] = {
    {5, 92, false},  {7, 23, true},   {8, 22, false},  {23, 66, false}, {6, 21, true},   {21, 59, false},
    {24, 69, false}, {14, 52, false}, {13, 51, false}, {25, 17, false}, {19, 57, false}, {20, 58, false},
    {22, 60, true},  {10, 50, false}, {11, 85, false}, {12, 86, false}, {15, 87, false}, {16, 88, false},
    {17, 89, false}, {18, 90, false}, {9, 18, false},
};

TEST_F(DlgOptionsTest, CheckBoxesShowAndWriteTheirFlags) {
    VcAuthAccount()->territory = 1;  // the ratings box exists only there
    // The flags are set before the page exists because the boxes take their first state from them.
    // With each flag at 1, just the inverted boxes start out empty.
    for (const CheckCase &c : kChecks)
        PrefSetFlag(c.flag, 1);
    const FrameId page = Page(DlgOptGeneralProc);
    for (const CheckCase &c : kChecks) {
        EXPECT_EQ(Checked(page, c.code), !c.inverted) << c.code;
        // Both directions are exercised, ending with the box checked. For box 7 the flag goes to 1
        // on unchecking and back to 0 on checking; for box 5 it goes to 0 and then 1.
        Notify(page, c.code, CTL_BTN_NOTIFY_UNCHECKED);
        EXPECT_EQ(PrefGetFlag(c.flag), c.inverted ? 1u : 0u) << c.code;
        Notify(page, c.code, CTL_BTN_NOTIFY_CHECKED);
        EXPECT_EQ(PrefGetFlag(c.flag), c.inverted ? 0u : 1u) << c.code;
    }
    FrameDestroy(page);
    VcAuthAccount()->territory = 2;
    // The same page built for territory 2 has no child 9, the last entry of the table.
    EXPECT_EQ(FrameGetChild(Page(DlgOptGeneralProc), 9), 0u);
}

TEST_F(DlgOptionsTest, ClockAndFilterRowsAndTheFilterLockedInTerritoriesFiveAndSix) {
    PrefSetValue(PREF_VALUE_CLOCK_MODE, 1);
    FrameId page = Page(DlgOptGeneralProc);
    // The row number is the clock mode itself: mode 1 selects row 1, and choosing row 2 below
    // stores 2.
    EXPECT_EQ(CtlDropListGetSelection(FrameGetChild(page, 4)), 1u);
    EXPECT_EQ(CtlDropListGetSelection(FrameGetChild(page, 32)), PrefGetChatFilterLevel());
    EXPECT_TRUE(Enabled(page, 32));
    Notify(page, 4, CTL_DROPLIST_NOTIFY_SELECT, 2);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_CLOCK_MODE), 2u);
    FrameTestLog().clear();
    // The parent listens for this message from here on. Choosing a filter level must both store it
    // and announce it, with the new level as the message data.
    FrameRegisterMsg(m_parent, 0x1000013D);
    Notify(page, 32, CTL_DROPLIST_NOTIFY_SELECT, 2);
    EXPECT_EQ(PrefGetChatFilterLevel(), 2u);
    EXPECT_TRUE(std::any_of(FrameTestLog().begin(), FrameTestLog().end(), [](const FrameTestMsg &m) {
        return m.msgId == 0x1000013D && reinterpret_cast<uintptr_t>(m.data) == 2;
    }));
    FrameDestroy(page);
    for (const int territory : {5, 6}) {
        VcAuthAccount()->territory = territory;
        // The territory is set before each page is built, and the filter list must come up
        // disabled on that new page.
        page = Page(DlgOptGeneralProc);
        EXPECT_FALSE(Enabled(page, 32)) << territory;
        FrameDestroy(page);
    }
}

TEST_F(DlgOptionsTest, LanguageListsWaitForEveryNativeName) {
    const FrameId page = Page(DlgOptGeneralProc);
    EXPECT_FALSE(Enabled(page, 30));
    EXPECT_FALSE(Enabled(page, 31));
    // Delivers the names one by one under the language's number. Language 4 gets a name of one
    // unit, which does not count as arrived, so the lists stay disabled until a longer name
    // replaces it.
    for (u32 language = 0; language < 11; ++language)
        Decoded(page, language, language == 4 ? u"x" : u"Name");
    EXPECT_FALSE(Enabled(page, 30));  // one name of a single unit
    Decoded(page, 4, u"Nome");
    EXPECT_TRUE(Enabled(page, 30));
    EXPECT_TRUE(Enabled(page, 31));
    const FrameId text = FrameGetChild(page, 30);
    ASSERT_GT(CtlDropListGetCount(text), 0u);
    // The selection is compared through the row's value, because a row's position in the list need
    // not equal the language number.
    EXPECT_EQ(CtlDropListGetItemValue(text, CtlDropListGetSelection(text)), u32(LANGUAGE_ENGLISH));
    // Row 0 of the speech list holds 0xFFFF instead of a language: it is the entry for following
    // the text language.
    EXPECT_EQ(CtlDropListGetItemValue(FrameGetChild(page, 31), 0), 0xFFFFu);
}

TEST_F(DlgOptionsTest, AudioRowZeroWhileFollowingTheTextChangesNothing) {
    PrefSetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT, 1);
    const FrameId page = Page(DlgOptGeneralProc);
    const FrameId audio = FrameGetChild(page, 31);
    EXPECT_EQ(CtlDropListGetSelection(audio), 0u);
    // Picks the row that is already selected. The flag must stay 1 and the speech language must
    // stay English.
    Notify(page, 31, CTL_DROPLIST_NOTIFY_SELECT, 0);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT), 1u);
    EXPECT_EQ(UiLanguageGet(UI_LANGUAGE_USE_AUDIO), LANGUAGE_ENGLISH);
    // Choosing English itself stops following the text.
    const u32 count = CtlDropListGetCount(audio);
    // Starts at row 1 to pass over the entry for following the text. If English were not listed,
    // no notification would be sent and the flag check after the loop would fail.
    for (u32 row = 1; row < count; ++row)
        if (CtlDropListGetItemValue(audio, row) == u32(LANGUAGE_ENGLISH))
            Notify(page, 31, CTL_DROPLIST_NOTIFY_SELECT, row);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT), 0u);
}

// The root's children: an error box without a parent is one of them.
unsigned RootChildren() {
    unsigned count = 0;
    const FrameId root = FrameGetRoot();
    // Walks the children from the first through each next sibling until the lookup returns 0.
    for (FrameId f = FrameGetRelative(root, FRAME_REL_FIRST_SIBLING, 0); f; f = FrameGetRelative(root, FRAME_REL_NEXT_SIBLING, f))
        ++count;
    return count;
}

TEST_F(DlgOptionsTest, RefusedLanguagesLeaveTheListOnTheLanguageInForce) {
    // The reaction below captures nothing, so the state it answers with has to live in static
    // storage. It is assigned separately because the initialization of a static runs only once.
    static int s_state;
    s_state = UI_STATE_NONE;
    PrefSetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT, 0);
    FrameRegisterMsg(m_parent, UI_MSG_GET_UI_STATE);
    // The code under test asks the parent for the current state by message; the reaction supplies
    // the answer through the result pointer.
    FrameTestReact() = [](const FrameMsgHdr *hdr, void *, void *result) {
        if (hdr->msgId == UI_MSG_GET_UI_STATE && result)
            *static_cast<int *>(result) = s_state;
        return 0;
    };
    struct Case {
        u32 list;
        LANGUAGE language;
        int state;  // in which the choice is refused
        u32 territory;
        unsigned boxes;
    };
    // Reason 3: the store offers no traditional Chinese (an error box); reason 4: territory 5 speaks
    // English or language 7 only (refused without a box).
    for (const Case &c : {Case{30, LANGUAGE_CHT, UI_STATE_STORE, 2, 1}, Case{31, LANGUAGE_FRENCH, UI_STATE_GAME, 5, 0}}) {
        // The page is built and the row found under a neutral state. The refusing state and
        // territory come in only afterwards, so the refusal is tested on the choice and not on how
        // the list was filled.
        s_state = UI_STATE_NONE;
        const FrameId page = Page(DlgOptGeneralProc);
        const FrameId list = FrameGetChild(page, c.list);
        u32 row = 0;
        while (row < CtlDropListGetCount(list) && CtlDropListGetItemValue(list, row) != u32(c.language))
            ++row;
        // The search stops at the end of the list when the language is not there, and this check
        // keeps that from being used as a row.
        ASSERT_LT(row, CtlDropListGetCount(list)) << c.list;
        s_state = c.state;
        VcAuthAccount()->territory = c.territory;
        // Counted after the page is built and right before the choice, so the difference is just
        // what the refusal adds, whatever an earlier case left on the root.
        const unsigned before = RootChildren();
        Notify(page, c.list, CTL_DROPLIST_NOTIFY_SELECT, row);
        // The list must be put back to the language in force, and that language must not have
        // changed either.
        EXPECT_EQ(CtlDropListGetItemValue(list, CtlDropListGetSelection(list)), u32(LANGUAGE_ENGLISH)) << c.list;
        EXPECT_EQ(UiLanguageGet(c.list == 30 ? UI_LANGUAGE_USE_TEXT : UI_LANGUAGE_USE_AUDIO), LANGUAGE_ENGLISH);
        EXPECT_EQ(RootChildren(), before + c.boxes) << c.list;
        FrameDestroy(page);
    }
}

TEST_F(DlgOptionsTest, CameraSlidersReachTheCameraAndThePreferences) {
    PrefSetValue(PREF_VALUE_CAMERA_FOV, 60);
    const FrameId page = Page(DlgOptGeneralProc);
    EXPECT_EQ(SliderValue(page, 34), 60);
    // The notification carries the slider's new position, and the same number is stored as the
    // preference: 70, 150 and 40.
    Notify(page, 34, CTL_SLIDER_NOTIFY_RELEASE, 70);
    Notify(page, 35, CTL_SLIDER_NOTIFY_RELEASE, 150);
    Notify(page, 33, CTL_SLIDER_NOTIFY_RELEASE, 40);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_CAMERA_FOV), 70u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_CAMERA_ROTATION_SPEED), 150u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_FLOATER_SCALE), 40u);
    // The camera takes the field of view (in radians).
    EXPECT_FLOAT_EQ(CamGetSettings()->fov, 70 * 3.14159265f / 180);
}

// ---- sound page -----------------------------------------------------------------------------------
TEST_F(DlgOptionsTest, SoundPageShowsTheEngineAndKeepsThreeDBoxesOffWithoutChannels) {
    PrefStoreValue(PREF_VALUE_VOL_MASTER, 150, FALSE);  // no range of its own: shown as 100
    // This slider takes its position from the engine, as a percentage: 0.25 is shown as 25.
    SndSetVolume(SND_TYPE_MUSIC, 0.25f);
    // Hardware 3D is requested on purpose. Without 3D channels on the device, box 20 must still be
    // unchecked as well as disabled.
    SndSetHardware3d(TRUE);
    const FrameId page = Page(DlgOptSoundProc);
    EXPECT_EQ(SliderValue(page, 2), 100);
    EXPECT_EQ(SliderValue(page, 4), 25);
    EXPECT_EQ(SliderValue(page, 17), SndGetQuality());
    ASSERT_FALSE(SndDeviceHas3dChannels());
    EXPECT_FALSE(Enabled(page, 20));
    EXPECT_FALSE(Checked(page, 20));
    EXPECT_FALSE(Enabled(page, 21));

    // One slider change reaches two places: the preference keeps the percentage 30 and the engine
    // gets 0.3.
    Notify(page, 6, CTL_SLIDER_NOTIFY_CHANGE, 30);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_VOL_BACKGROUND), 30u);
    EXPECT_NEAR(SndGetVolume(SND_TYPE_BACKGROUND), 0.3f, 0.005f);  // kept in millibels
    Notify(page, 18, CTL_BTN_NOTIFY_CHECKED);
    EXPECT_TRUE(SndGetOptimizeStereo());
    EXPECT_EQ(PrefGetFlag(78), 1u);

    // The status row says what the engine's device came to: the mute device is "disabled"; once
    // the engine is down the refresh of the defaults shows the general text.
    const auto status = [page] {
        TArray<char16_t> coded;
        CtlTextGetCodedText(FrameGetChild(page, 19), &coded);
        return std::u16string(coded.Ptr());
    };
    // Builds the expected row the same way: text 83470 with the given text inserted as its coded
    // parameter.
    const auto shown = [](u32 text) {
        return std::u16string(TextEncode(83470, TEXT_PARAM_CODED_1, TextEncodeId(text), 0));
    };
    EXPECT_EQ(status(), shown(83475));
    SndShutdown();
    Notify(page, 22, CTL_BTN_NOTIFY_CLICK);
    EXPECT_EQ(status(), shown(83471));
}

TEST_F(DlgOptionsTest, RestoringDefaultsWritesMasterOneHundredAndRefreshes) {
    PrefSetValue(PREF_VALUE_VOL_MASTER, 40);
    const FrameId page = Page(DlgOptSoundProc);
    EXPECT_EQ(SliderValue(page, 2), 40);
    // Moves the dialog volume off its default, so that restoring has something to undo besides the
    // master volume.
    Notify(page, 10, CTL_SLIDER_NOTIFY_CHANGE, 10);
    Notify(page, 22, CTL_BTN_NOTIFY_CLICK);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_VOL_MASTER), 100u);
    EXPECT_EQ(SliderValue(page, 2), 100);
    // The expected percentage comes from what the engine holds after the restore, rounded to the
    // nearest whole: 0.999 gives 100, where plain truncation would give 99.
    const u32 dialog = u32(SndGetVolume(SND_TYPE_DIALOG) * 100 + 0.5f);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_VOL_DIALOG), dialog);
    EXPECT_EQ(SliderValue(page, 10), i32(dialog));
    // Shows that the restore really replaced the 10 set above; with a default of 10 the two checks
    // before would prove nothing.
    EXPECT_NE(dialog, 10u);
}

namespace plug {
// Minimal callbacks for a music plug-in: ready and streaming report 1, while format, data and
// volume return 0.
int Ready() { return 1; }
void Nothing() {}
int Stream(const SndMusicPluginRequest *) { return 1; }
int Format(WAVEFORMATEX *) { return 0; }
u32 Data(void *, u32) { return 0; }
int Volume(u32) { return 0; }
// The table is filled by position, so the entries must stay in the order of the fields of
// SndMusicPluginTable.
const SndMusicPluginTable kTable = {Ready, Nothing, Nothing, Stream, Nothing, Format, Data, Volume};
}  // namespace plug

TEST_F(DlgOptionsTest, MusicPlugInIconByState) {
    // Points the configuration directory into the test's own directory, replacing any value from
    // the environment, before the first check expects no plug-in to be installed.
    setenv("XDG_CONFIG_HOME", (m_dir.Path() + "/plug").c_str(), 1);
    // Checks the engine's state, then builds a new page for it and reads the icon. The result 99
    // stands for no image at all and is none of the indices expected below, which are 1, 3 and 0
    // for states 1, 2 and 3.
    const auto icon = [this](int state) {
        EXPECT_EQ(SndGetMusicPluginState(), state);
        const FrameId page = Page(DlgOptSoundProc);
        const FrameId image = FrameGetChild(FrameGetChild(page, 23), 0);
        const u32 index = image ? CtlImageListGetIndex(image) : 99;
        FrameDestroy(page);
        return index;
    };
    EXPECT_EQ(icon(0), 99u);  // not installed: no icon
    HKEY key = OsRegCreateKey(HKEY_CURRENT_USER, u"Software\\MusicPlug", KEY_READ | KEY_WRITE);
    ASSERT_NE(key, nullptr);
    ASSERT_TRUE(OsRegSetString(key, u"MusicPath", u"/opt/music"));
    OsRegCloseKey(key);
    // The result is not checked here: a path is registered but no table is set yet, and the state
    // reached is 1.
    SndMusicPluginLoad();
    EXPECT_EQ(icon(1), 1u);
    SndMusicPluginUnload();
    SndMusicPluginSetTableForTest(&plug::kTable);
    ASSERT_TRUE(SndMusicPluginLoad());
    EXPECT_EQ(icon(2), 3u);
    SndMusicPluginRequest request;
    ASSERT_NE(SndMusicPluginStart(&request), 0u);
    EXPECT_EQ(icon(3), 0u);
    // The plug-in is unloaded while its table is still set, and only then is the table taken away.
    SndMusicPluginUnload();
    SndMusicPluginSetTableForTest(nullptr);
    SndMusicPluginUnload();
}

// ---- key page -------------------------------------------------------------------------------------
class DlgKeyTest : public DlgOptionsTest {
protected:
    // The page is created after the base set-up and so reads the key table as it stands at that
    // moment. A test that needs another stored table must build its own page.
    void SetUp() override {
        DlgOptionsTest::SetUp();
        m_page = Page(DlgKeyProc);
        m_view = FrameGetChild(m_page, 2);
    }
    void TearDown() override {
        FrameDestroy(m_page);  // one page at a time
        DlgOptionsTest::TearDown();
    }
    // Selects the action in the list and then sends the page the matching notification, so that
    // the page's idea of the current action follows the list's.
    void SelectAction(u32 action) {
        FrameSendMsg(m_view, CTL_FRAMELIST_MSG_SELECT_ITEM, reinterpret_cast<void *>(uintptr_t(action)), nullptr);
        Notify(m_page, 2, CTL_FRAMELIST_NOTIFY_SELECTED, action);
    }
    // Hands the key press directly to the edit that captures keys, without going through the
    // keyboard focus.
    void Capture(u32 key) {
        const FrameMsgKey msg = {key, 0, 0};
        FrameDispatch(FrameIdGetObject(FrameGetChild(m_page, 8)), FRAME_MSG_KEY_DOWN, const_cast<FrameMsgKey *>(&msg), nullptr);
    }
    // Collects the value of each row in the key list, which is the key code bound to the selected
    // action. The field mask asks for the value alone.
    std::vector<u32> ListedKeys() {
        const FrameId keys = FrameGetChild(m_page, 5);
        u32 rows = 0;
        FrameSendMsg(keys, CTL_LIST_MSG_GET_ROW_COUNT, nullptr, &rows);
        std::vector<u32> out;
        for (u32 row = 0; row < rows; ++row) {
            CtlListItem item = {};
            item.fieldMask = CtlListItem::FIELD_VALUE;
            item.index = row;
            FrameSendMsg(keys, CTL_LIST_MSG_GET_ITEM, &item, nullptr);
            out.push_back(item.value);
        }
        return out;
    }
    // The table as the page shows it: entries naming another key read as unbound.
    static std::vector<u32> Shown(const u32 *table) {
        // A key is unbound when its entry is its own number. An entry outside the range of actions
        // is turned into that form: if 400 is no action, key 50 holding 400 reads as 50.
        std::vector<u32> out(table, table + FRAME_KEYS);
        for (u32 k = 0; k < FRAME_KEYS; ++k)
            if (out[k] < CONST_KEY_FIRST || out[k] >= CONST_KEY_TERM)
                out[k] = k;
        return out;
    }
    FrameId m_page = 0, m_view = 0;
};

TEST_F(DlgKeyTest, KeySixteenIsIgnoredAndOthersEnableBind) {
    SelectAction(CONST_KEY_FIRST);
    Capture(116);
    EXPECT_FALSE(Enabled(m_page, 9));
    Capture(50);
    // Bind must be disabled exactly when key 50 already belongs to the selected action. Writing it
    // as an equality keeps the test independent of the default table.
    EXPECT_EQ(PrefGetKeyMap()[50] == CONST_KEY_FIRST, !Enabled(m_page, 9));
}

TEST_F(DlgKeyTest, BindMovesAKeyAndUnbindFreesIt) {
    // A key bound to another action by default.
    u32 key = FRAME_KEYS, other = 0;
    // Takes the first key whose entry is an action other than the one about to get it. FRAME_KEYS
    // is no valid key and marks that nothing has been found yet.
    for (u32 k = 0; k < FRAME_KEYS && key == FRAME_KEYS; ++k)
        if (PrefGetKeyMap()[k] >= CONST_KEY_FIRST && PrefGetKeyMap()[k] != CONST_KEY_FIRST + 1)
            key = k, other = PrefGetKeyMap()[k];
    ASSERT_LT(key, FRAME_KEYS) << "the default table binds no key";
    // Remembered in the page's normalized form, because that is what the button for undoing the
    // changes writes back at the end.
    const std::vector<u32> opened = Shown(PrefGetKeyMap());

    SelectAction(CONST_KEY_FIRST + 1);
    Capture(key);
    ASSERT_TRUE(Enabled(m_page, 9));
    Notify(m_page, 9, CTL_BTN_NOTIFY_CLICK);
    EXPECT_EQ(PrefGetKeyMap()[key], CONST_KEY_FIRST + 1);
    EXPECT_TRUE(Enabled(m_page, 12));
    const std::vector<u32> listed = ListedKeys();
    EXPECT_NE(std::find(listed.begin(), listed.end(), key), listed.end());
    // The key must have left its former action as well, so binding moves it and never shares it.
    SelectAction(other);
    const std::vector<u32> otherKeys = ListedKeys();
    EXPECT_EQ(std::find(otherKeys.begin(), otherKeys.end(), key), otherKeys.end());

    SelectAction(CONST_KEY_FIRST + 1);
    const std::vector<u32> rows = ListedKeys();
    // The row is looked up by key code, since the key's position in the list is not known
    // beforehand.
    const auto row = std::find(rows.begin(), rows.end(), key) - rows.begin();
    FrameSendMsg(FrameGetChild(m_page, 5), CTL_LIST_MSG_SELECT, reinterpret_cast<void *>(row), nullptr);
    Notify(m_page, 5, CTL_LIST_NOTIFY_SELECTION, uintptr_t(row));
    ASSERT_TRUE(Enabled(m_page, 10));
    Notify(m_page, 10, CTL_BTN_NOTIFY_CLICK);
    EXPECT_EQ(PrefGetKeyMap()[key], key);
    // Pressing the freed key again must show the text for an unbound key, which is text 164 with
    // text 165 inserted.
    Capture(key);
    TArray<char16_t> coded;
    CtlTextGetCodedText(FrameGetChild(m_page, 7), &coded);
    EXPECT_EQ(std::u16string(coded.Ptr()), std::u16string(TextEncode(164, TEXT_PARAM_CODED_1, TextEncodeId(165), 0)));

    // Button 12 returns to the table the page was opened with, and button 11 below to the default
    // table. Each is disabled once it has nothing left to do.
    Notify(m_page, 12, CTL_BTN_NOTIFY_CLICK);
    EXPECT_EQ(std::vector<u32>(PrefGetKeyMap(), PrefGetKeyMap() + FRAME_KEYS), opened);
    EXPECT_FALSE(Enabled(m_page, 12));
    Notify(m_page, 11, CTL_BTN_NOTIFY_CLICK);
    EXPECT_EQ(std::vector<u32>(PrefGetKeyMap(), PrefGetKeyMap() + FRAME_KEYS), Shown(ConstKeyGetDefaultRemap()));
    EXPECT_FALSE(Enabled(m_page, 11));
}

TEST_F(DlgKeyTest, ActionsKeepVersionOrderAsTheirNamesArrive) {
    static const char *const words[] = {"Skill", "Hero", "Target", "Weapon Set", "Camera", "Move", "Chat", "Panel"};
    FrameId list = 0;
    FrameSendMsg(m_view, CTL_VIEW_MSG_GET_PAGE, nullptr, &list);
    ASSERT_NE(list, 0u);
    for (u32 action = CONST_KEY_FIRST; action < CONST_KEY_TERM; ++action) {
        const u32 i = action - CONST_KEY_FIRST;
        // Spreads words and numbers so that names arrive out of order. The factor 7 visits all
        // eight words, and every fifth name gets a second number: i = 1 gives "Panel 15" and i = 5
        // gives "Weapon Set 2 Skill 6".
        const std::string name = std::string(words[(i * 7) % 8]) + " " + std::to_string((i * 37) % 23 + 1) +
                                 (i % 5 ? "" : " Skill " + std::to_string(i % 12 + 1));
        const std::u16string wide(name.begin(), name.end());
        Decoded(CtlFrameListGetItemFrameId(list, action), 0, wide.c_str());
    }
    std::vector<std::string> order;
    FrameId item = 0;
    u32 code = 0;
    // Reads the items in display order, each step going on from the code of the item before, until
    // no item comes back.
    CtlFrameListGetItem(list, CTL_FRAMELIST_REL_FIRST, 0, &item, &code);
    while (item) {
        TArray<char16_t> text;
        CtlTextSelectableGetText(item, &text);
        order.emplace_back(text.Ptr(), text.Ptr() + StrLen(text.Ptr()));
        CtlFrameListGetItem(list, CTL_FRAMELIST_REL_AFTER, code, &item, &code);
    }
    // The count is checked first, so that a lost or repeated entry cannot hide behind a list that
    // is otherwise sorted.
    ASSERT_EQ(order.size(), size_t(CONST_KEY_TERM - CONST_KEY_FIRST));
    // Version order compares runs of digits as numbers, so "Panel 2" comes before "Panel 15",
    // which plain character order would reverse.
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end(),
                               [](const std::string &a, const std::string &b) { return strverscmp(a.c_str(), b.c_str()) < 0; }));
}

TEST_F(DlgKeyTest, FunctionKeysAndEscapeReachTheEditOnlyWhileItHasTheFocus) {
    // The parent registers both keys, so a press that the edit does not take has somewhere to go
    // and can be counted.
    FrameRegisterKey(m_parent, 32, 4);  // a global use of F1
    FrameRegisterKey(m_parent, 9, 1);
    Tick(16);
    const FrameId edit = FrameGetChild(m_page, 8);
    // Presses that reached the parent (the log keeps no key: its data is gone with the message).
    const auto parentPresses = [] {
        // Only presses are counted, not releases. Clearing the log lets the second count start
        // from zero.
        const auto n = std::count_if(FrameTestLog().begin(), FrameTestLog().end(),
                                     [](const FrameTestMsg &m) { return m.msgId == FRAME_MSG_KEY_DOWN; });
        FrameTestLog().clear();
        return n;
    };
    FrameSetFocus(edit);
    ASSERT_EQ(FrameGetFocus(), edit);
    FrameTestLog().clear();
    for (u32 key : {32u, 9u}) {
        KeyDown(key);
        KeyUp(key);
    }
    EXPECT_EQ(parentPresses(), 0);
    // With no focus, the same two keys must reach the parent, one press each.
    FrameSetFocus(0);
    for (u32 key : {32u, 9u}) {
        KeyDown(key);
        KeyUp(key);
    }
    EXPECT_EQ(parentPresses(), 2);
}

// Uses the plain fixture, because the altered table has to be stored before the key page is
// created.
TEST_F(DlgOptionsTest, AStoredKeyEntryThatIsNoActionCountsAsUnbound) {
    std::vector<u32> stored(PrefGetKeyMap(), PrefGetKeyMap() + FRAME_KEYS);
    stored[50] = 400;
    PrefStoreKeyMap(stored.data(), FALSE);
    const FrameId page = Page(DlgKeyProc);
    const FrameMsgKey key = {50, 0, 0};
    FrameDispatch(FrameIdGetObject(FrameGetChild(page, 8)), FRAME_MSG_KEY_DOWN, const_cast<FrameMsgKey *>(&key), nullptr);
    TArray<char16_t> coded;
    CtlTextGetCodedText(FrameGetChild(page, 7), &coded);
    EXPECT_EQ(std::u16string(coded.Ptr()), std::u16string(TextEncode(164, TEXT_PARAM_CODED_1, TextEncodeId(165), 0)));
    FrameDestroy(page);
}

TEST(DlgKeyCompare, AgreesWithVersionOrder) {
    const char *names[] = {"Skill 1", "Skill 10", "Skill 2", "Skill 9", "Hero 3 Skill 8", "Hero 3 Skill 10",
                           "Hero 10 Skill 1", "Hero 2", "Camera", "camera", "Cam", "Weapon Set 4", "Weapon Set 1",
                           "Item 100", "Item 99", "A9c", "A10b", "", "Z"};
    // Compares each name with every other in both directions, and with itself, so symmetry and
    // equality are covered too.
    for (const char *a : names)
        for (const char *b : names) {
            const std::u16string ua(a, a + strlen(a)), ub(b, b + strlen(b));
            const int expected = strverscmp(a, b), got = DlgKeyCompareNames(ua.c_str(), ub.c_str());
            // Only the signs are compared, as strverscmp promises no particular size for its
            // result.
            EXPECT_EQ((expected > 0) - (expected < 0), (got > 0) - (got < 0)) << a << " | " << b;
        }
}

}  // namespace
