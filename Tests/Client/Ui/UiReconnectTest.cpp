// The reconnect dialog with and without its countdown, and the countdown value itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Ui/Shared/UiShared.h"
#include "Client/Ui/UiReconnect.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Event/EvtFrameMsg.h"
#include "Engine/Text/TextCoded.h"
#include "Tests/Engine/Controls/CtlTestHost.h"

namespace {

// Checks DlgReconnect and the UiTimer arithmetic behind its countdown. The fixture's hook collects
// the notifications that arrive under this control id, Open makes a dialog with or without a
// countdown, and Advance hands the dialog a tick directly, so a test picks the elapsed seconds
// exactly. With a countdown the timer child exists and the yes button stays disabled until the
// time has run out; without one the button is enabled from the start. The last test needs no
// dialog and works on UiTimer values alone.
constexpr u32 kReconnect = 9;

std::u16string TimerText(const char16_t *minutes, const char16_t *seconds) {
    return TextEncode(UI_TEXT_TIMER, TEXT_PARAM_LITERAL_1, minutes, TEXT_PARAM_LITERAL_2, seconds, 0);
}

class UiReconnectTest : public CtlTestHost {
protected:
    void SetUp() override {
        CtlTestHost::SetUp();
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *) {
            const auto *n = static_cast<const FrameMsgNotify *>(data);
            // Ids below FRAME_NOTIFY_EX are left out, so m_notes can be compared with an exact
            // list of answers.
            if (hdr->msgId == FRAME_MSG_NOTIFY && n->controlId == kReconnect && n->notifyId >= FRAME_NOTIFY_EX)
                m_notes.push_back(n->notifyId);
            return 0;
        };
    }
    FrameId Open(u32 countdown) {
        DlgReconnectParams params = {countdown, m_coded.c_str()};
        const FrameId dlg = FrameCreate(m_parent, 0, kReconnect, DlgReconnect, &params, nullptr);
        Place(dlg, 100, 100, 400, 200);
        return dlg;
    }
    static void Advance(FrameId dlg, float seconds) {
        FrameMsgUpdateTick tick = {seconds, seconds};
        FrameDispatch(FrameIdGetObject(dlg), FRAME_MSG_UPDATE_TICK, &tick, nullptr);
    }
    static FrameId Yes(FrameId dlg) { return FrameGetChild(dlg, DLG_RECONNECT_CHILD_YES); }
    static std::u16string Timer(FrameId dlg) {
        TArray<char16_t> text;
        CtlTextGetCodedText(FrameGetChild(dlg, DLG_RECONNECT_CHILD_TIMER), &text);
        // The returned string is built from the characters before the local array is destroyed.
        return text.Ptr();
    }

    std::vector<u32> m_notes;
};

TEST_F(UiReconnectTest, WithoutCountdownYesIsOpenAndButtonsNotify) {
    const FrameId dlg = Open(0);
    ASSERT_TRUE(dlg);
    for (u32 child : {DLG_RECONNECT_CHILD_ICON, DLG_RECONNECT_CHILD_MESSAGE, DLG_RECONNECT_CHILD_YES,
                      DLG_RECONNECT_CHILD_NO})
        EXPECT_TRUE(FrameGetChild(dlg, child)) << child;
    EXPECT_FALSE(FrameGetChild(dlg, DLG_RECONNECT_CHILD_TIMER));
    EXPECT_TRUE(FrameIsEnabled(Yes(dlg)));
    // The mask drops the low twelve bits, so just the styles above them are compared.
    EXPECT_EQ(FrameTestStyles(Yes(dlg), 0xFFFFF000), 0x224000u);
    EXPECT_TRUE(FrameTestStyles(dlg, FRAME_STYLE_MODAL));
    FrameNotify(Yes(dlg), 6, nullptr, nullptr);
    FrameNotify(FrameGetChild(dlg, DLG_RECONNECT_CHILD_NO), 6, nullptr, nullptr);
    // Both buttons sent the same note, 6; the dialog tells them apart by child and reports an id
    // of its own for each.
    EXPECT_EQ(m_notes, (std::vector<u32>{DLG_RECONNECT_NOTIFY_YES, DLG_RECONNECT_NOTIFY_NO}));
}

TEST_F(UiReconnectTest, CountdownShowsEachSecondThenUnlocksYes) {
    const FrameId dlg = Open(1);
    EXPECT_FALSE(FrameIsEnabled(Yes(dlg)));
    // The 1 given to Open is not a number of seconds: the timer starts at 03.
    EXPECT_EQ(Timer(dlg), TimerText(u"00", u"03"));
    const struct {
        float step;
        const char16_t *shown;   // null: the timer is gone and "BtnYes" open
    } steps[] = {{0.5f, u"03"}, {0.49f, u"03"}, {0.02f, u"02"}, {0.99f, u"01"}, {0.98f, u"01"}, {0.02f, nullptr}};
    // The time left is shown rounded up. From 3 it goes to 2.5 and 2.01, both 03, then 1.99 as 02,
    // 1.00 and 0.02 as 01, and at zero the timer child is removed.
    for (const auto &s : steps) {
        Advance(dlg, s.step);
        if (s.shown) {
            EXPECT_EQ(Timer(dlg), TimerText(u"00", s.shown));
            EXPECT_FALSE(FrameIsEnabled(Yes(dlg)));
        } else {
            EXPECT_FALSE(FrameGetChild(dlg, DLG_RECONNECT_CHILD_TIMER));
            EXPECT_TRUE(FrameIsEnabled(Yes(dlg)));
        }
    }
    // Later ticks leave it open.
    Advance(dlg, 1);
    EXPECT_TRUE(FrameIsEnabled(Yes(dlg)));
}

TEST_F(UiReconnectTest, OneLongTickUnlocksAtOnce) {
    const FrameId dlg = Open(1);
    // More than the whole three seconds pass in one tick, so the unlocking must not depend on 02
    // and 01 having been shown.
    Advance(dlg, 3.5f);
    EXPECT_FALSE(FrameGetChild(dlg, DLG_RECONNECT_CHILD_TIMER));
    EXPECT_TRUE(FrameIsEnabled(Yes(dlg)));
}

TEST_F(UiReconnectTest, MissingCreateParameterIsFatal) {
    // EXPECT_EXIT runs the creation in a child process, so the exit with code 1 does not end the
    // test run.
    EXPECT_EXIT(FrameCreate(m_parent, 0, kReconnect, DlgReconnect, nullptr, nullptr), testing::ExitedWithCode(1),
                "msg.createParam");
}

TEST_F(UiReconnectTest, TimerWholeSecondsRoundDownAndFormatAsTwoDigits) {
    // Seconds are the floor of the value, so -2.01 gives -3 and 0.99 gives 0. The text drops the
    // sign and splits at 60: 61 reads 01 and 01. Minutes are not carried into hours, so 6000 reads
    // 100 and 00.
    const struct {
        float value;
        int seconds;
        const char16_t *minutes, *rest;
    } cases[] = {
        {-0.5f, -1, u"00", u"01"}, {-3, -3, u"00", u"03"}, {-2.01f, -3, u"00", u"03"}, {0.99f, 0, u"00", u"00"},
        {61, 61, u"01", u"01"},    {-3600, -3600, u"60", u"00"}, {6000, 6000, u"100", u"00"},
    };
    for (const auto &c : cases) {
        UiTimer t = {c.value};
        EXPECT_EQ(UiTimerGetSeconds(&t), c.seconds) << c.value;
        EXPECT_EQ(std::u16string(UiTimerFormat(&t)), TimerText(c.minutes, c.rest)) << c.value;
    }
    UiTimer t;
    UiTimerSet(&t, -3);
    // Starts as TRUE, so the first advance has to write FALSE. From -3 it reaches -2.1, whose
    // floor is still -3; the second reaches -1.9, whose floor is -2.
    BOOL changed = TRUE;
    UiTimerAdvance(&t, 0.9f, &changed);
    EXPECT_FALSE(changed);
    UiTimerAdvance(&t, 0.2f, &changed);
    EXPECT_TRUE(changed);
    EXPECT_EQ(UiTimerGetSeconds(&t), -2);
    TextReleaseBuffers();
}

}  // namespace
