// The clock widget on the recording device and the test's context clock: its modes, its
// one-second refresh and the immediate one after the mode preference changes.
#include <gtest/gtest.h>

#include <string>

#include "Base/Os/OsTime.h"
#include "Base/Rtl/Time.h"
#include "Client/Const/Const.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"
#include "Client/Pref/PrefTable.h"
#include "Client/Ui/UiClock.h"
#include "Engine/Controls/CtlText.h"
#include "Tests/FrameTestHost.h"

namespace UiClockTestNs {
namespace {

// Runs the clock widget on simulated time and compares its label with text made by the same
// formatter. Each test sets the mode preference, moves time with Tick, then checks whether the
// label is shown and what it says. Preferences outlive a test, so they are reset on both sides,
// and mode 0 is set before the widget is created so that it starts hidden.
class UiClockTest : public FrameTestHost {
protected:
    void SetUp() override {
        FrameTestHost::SetUp();
        PrefResetForTest();
        ParamSetFlag(PARAM_PREFRESETLOCAL, 1);
        PrefInitialize();
        PrefSetValue(PREF_VALUE_CLOCK_MODE, 0);
        m_clock = FrameCreate(0, 0, 15, StClockProc, nullptr, u"StClock");
    }
    void TearDown() override {
        // The widget reads the preferences, so it goes before they are reset.
        FrameShutdown();
        PrefResetForTest();
        ParamSetFlag(PARAM_PREFRESETLOCAL, 0);
        FrameTestHost::TearDown();
    }
    FrameId Label() const { return FrameGetChild(m_clock, ST_CLOCK_CHILD_TEXT); }
    std::u16string Text() const {
        TArray<char16_t> text;
        CtlTextGetCodedText(Label(), &text);
        return text.Ptr();
    }
    static std::u16string Clock(u64 time, unsigned flags) { return ConstTimeFormatClock(time, flags); }

    FrameId m_clock = 0;
};

TEST_F(UiClockTest, SwitchingTheModeOnShowsTheClockAtOnce) {
    Tick(1000);
    EXPECT_FALSE(FrameIsShown(Label()));
    // Stops halfway between two refreshes, so the next timer refresh is still about 500 ms away
    // when the mode changes.
    Tick(500);
    PrefSetValue(PREF_VALUE_CLOCK_MODE, ST_CLOCK_MODE_LOCAL);
    Tick(1);   // not half a second later
    EXPECT_TRUE(FrameIsShown(Label()));
    EXPECT_EQ(Text(), Clock(TimeGetFileTime(), OsGetClockFormat()));

    PrefSetValue(PREF_VALUE_CLOCK_MODE, ST_CLOCK_MODE_SERVER);
    Tick(1);
    EXPECT_TRUE(FrameIsShown(Label()));
    // Server mode differs in two ways: the time comes from the mission, and the UTC flag is added
    // to the user's clock format.
    EXPECT_EQ(Text(), Clock(MissionCliGetServerTime(), OsGetClockFormat() | CONST_CLOCK_UTC));
}

TEST_F(UiClockTest, OtherModesHideTheLabelWhileTheTimerRuns) {
    PrefSetValue(PREF_VALUE_CLOCK_MODE, ST_CLOCK_MODE_LOCAL);
    Tick(1);
    EXPECT_TRUE(FrameIsShown(Label()));
    PrefSetValue(PREF_VALUE_CLOCK_MODE, 0);
    Tick(1);
    EXPECT_FALSE(FrameIsShown(Label()));
    // Stored without the change message: only the timer still running can show it, a second on.
    PrefStoreValue(PREF_VALUE_CLOCK_MODE, ST_CLOCK_MODE_LOCAL, FALSE);
    // At most 992 ms have passed since the widget was created, so no timer refresh is due. The
    // next 20 ms cross the full second.
    Tick(990);
    EXPECT_FALSE(FrameIsShown(Label()));
    Tick(20);
    EXPECT_TRUE(FrameIsShown(Label()));
    Tick(1000);
    EXPECT_TRUE(FrameIsShown(Label()));
}

TEST_F(UiClockTest, TheClockIsTransparentToTheMouseAndTakesItsSpace) {
    EXPECT_EQ(FrameGetMouseFlags(m_clock), 0u);
    Coord2f size = {};
    const Coord2f offered = {120, 40};
    FrameMeasure(&size, m_clock, &offered);
    EXPECT_EQ(size.x, 120.0f);
    EXPECT_EQ(size.y, 40.0f);
}

}  // namespace

}  // namespace UiClockTestNs
