// The re-authentication panel: its button opens the retry box over a recording re-login page;
// cancelling gives the button back, signing in again leaves it disabled; and its layout.
#include <gtest/gtest.h>

#include "Client/Ui/UiError.h"
#include "Client/Ui/UiReauth.h"
#include "Client/Ui/UiScreen.h"
#include "Engine/Controls/CtlBtn.h"
#include "Tests/Engine/Controls/CtlTestHost.h"

namespace {

// Puts the panel made by UiReauthProc through a click, an answer from the page and a layout pass.
// SetUp saves the current screen table and installs a copy whose actRetryPageProc is
// FrameTestProc, so the page inside the retry box is a plain frame from which a test can send
// notifications. Button and Host look the children up by code at each call, because the box comes
// and goes under the panel. TearDown shuts the frames down before it puts the saved table back.
class UiReauthTest : public CtlTestHost {
protected:
    void SetUp() override {
        CtlTestHost::SetUp();
        m_screens = *UiScreenTableGet();
        UiScreenTable table = m_screens;
        table.actRetryPageProc = FrameTestProc;
        UiScreenTableSet(&table);
        m_panel = FrameCreate(m_parent, 0, 4, UiReauthProc, nullptr, nullptr);
        ASSERT_TRUE(m_panel);
    }
    void TearDown() override {
        FrameShutdown();
        UiScreenTableSet(&m_screens);
        CtlTestHost::TearDown();
    }
    FrameId Button() const { return FrameGetChild(m_panel, UI_REAUTH_CHILD_BUTTON); }
    FrameId Host() const {
        const FrameId host = FrameGetChild(m_panel, UI_REAUTH_CHILD_HOST);
        // A box that is already being destroyed counts as gone, so its closing can be tested
        // straight after the notification.
        return host && !FrameIsDestroying(host) ? host : 0;
    }

    UiScreenTable m_screens{};
    FrameId m_panel = 0;
};

TEST_F(UiReauthTest, CancelGivesTheButtonBackASignInKeepsItDisabled) {
    // The page's notifications: 7 cancelled (the host's 6), 6 signed in (the host's 7).
    for (const auto &[pageNote, enabledAfter] : {std::pair<u32, bool>{7, true}, {6, false}}) {
        SCOPED_TRACE(pageNote);
        // Enabled by hand so that both rounds start alike, whatever state the button was in
        // before.
        FrameEnable(Button(), true);
        FrameNotify(Button(), CTL_BTN_NOTIFY_CLICK, nullptr, nullptr);
        EXPECT_FALSE(FrameIsEnabled(Button()));
        ASSERT_TRUE(Host());
        EXPECT_TRUE(FrameHasClass(Host(), UiErrorRetryDlgProc));
        const FrameId page = FrameGetChild(Host(), 0);
        ASSERT_TRUE(page);
        // A second click while it is open opens nothing more.
        FrameNotify(Button(), CTL_BTN_NOTIFY_CLICK, nullptr, nullptr);
        EXPECT_EQ(FrameGetChild(Host(), 0), page);
        FrameNotify(page, pageNote, nullptr, nullptr);
        EXPECT_FALSE(Host());
        EXPECT_EQ(FrameIsEnabled(Button()), enabledAfter);
    }
}

TEST_F(UiReauthTest, LabelAndButtonTakeTheirPartsOfThePanel) {
    const Coord2f pos = {0, 0}, size = {400, 200};
    FrameSetRect(m_panel, &pos, &size);
    Tick(16);
    Coord2f labelPos, labelSize, buttonPos, buttonSize;
    FrameGetRect(FrameGetChild(m_panel, UI_REAUTH_CHILD_LABEL), &labelPos, &labelSize, nullptr, nullptr);
    // The label is centred across the panel: 50 + 300 + 50 = 400.
    EXPECT_FLOAT_EQ(labelPos.x, 50);
    EXPECT_FLOAT_EQ(labelPos.y, 90);
    EXPECT_FLOAT_EQ(labelSize.x, 300);
    EXPECT_FLOAT_EQ(labelSize.y, 100);
    FrameGetRect(Button(), &buttonPos, &buttonSize, nullptr, nullptr);
    Coord2f measured;
    FrameMeasureUnbounded(&measured, Button());
    EXPECT_FLOAT_EQ(buttonSize.x, measured.x);
    // The width is the button's own measure, not a share of the panel, so the centre is tested:
    // half of 400 is 200.
    EXPECT_FLOAT_EQ(buttonPos.x + buttonSize.x / 2, 200);
    EXPECT_FLOAT_EQ(buttonPos.y, 50);
}

}  // namespace
