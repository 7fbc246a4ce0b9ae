#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FramePriv.h"
#include "Tests/FrameTestHost.h"

namespace CtlTestNs {

namespace {

constexpr u32 kTab = 22;

std::vector<std::pair<u32, uintptr_t>> &Sent() {
    static std::vector<std::pair<u32, uintptr_t>> sent;
    return sent;
}

int ControlProc(const FrameMsgHdr *hdr, void *data, void *result) {
    if (hdr->msgId == FRAME_MSG_GET_BASE) {
        *static_cast<FrameMsgGetBase *>(data)->baseProc = CtlDefProc;
        return 0;
    }
    if (hdr->msgId >= FRAME_MSG_EX)
        Sent().push_back({hdr->msgId, uintptr_t(data)});
    return FrameDefProc(hdr, data, result);
}

int DialogProc(const FrameMsgHdr *hdr, void *data, void *result) {
    if (hdr->msgId == FRAME_MSG_GET_BASE) {
        *static_cast<FrameMsgGetBase *>(data)->baseProc = CtlDefDlgProc;
        return 0;
    }
    return FrameDefProc(hdr, data, result);
}

class CtlTest : public FrameTestHost {
protected:
    static FrameId Control(FrameId parent, u32 styles = FRAME_STYLE_FOCUSABLE) {
        return FrameCreate(parent, styles, 0, ControlProc, nullptr, nullptr);
    }
    static FrameId Dialog(FrameId parent = 0, u32 styles = 0) {
        return FrameCreate(parent, styles, 0, DialogProc, nullptr, nullptr);
    }
    static void Dispatch(FrameId frame, u32 msgId, void *data) {
        FrameDispatch(FrameIdGetObject(frame), msgId, data, nullptr);
    }
    static void Button(FrameId frame, u32 button) {
        FrameMsgMouse msg = {button, 0, 0, 0, 1, 1u << button, 0};
        Dispatch(frame, FRAME_MSG_MOUSE_BUTTON, &msg);
    }
};

TEST_F(CtlTest, TabWalksTheDialogsFocusableControlsAndWraps) {
    // a, b, a control that takes no focus, a container with d, then a hidden and a disabled control.
    const FrameId dialog = Dialog();
    const FrameId a = Control(dialog), b = Control(dialog);
    Control(dialog, 0);
    const FrameId box = Control(dialog, 0), d = Control(box);
    Control(dialog, FRAME_STYLE_FOCUSABLE | FRAME_STYLE_HIDDEN);
    Control(dialog, FRAME_STYLE_FOCUSABLE | FRAME_STYLE_DISABLED);
    struct Case {
        FrameId from;
        u32 modifiers;
        FrameId to;
    } cases[] = {
        {a, 0, b},
        {b, 0, d},
        {d, 0, a},
        {a, FRAME_MOD_SHIFT, d},
        {d, FRAME_MOD_SHIFT, b},
        {a, FRAME_MOD_CTRL, a},
        {a, FRAME_MOD_ALT, a},
        {a, FRAME_MOD_CTRL | FRAME_MOD_SHIFT, a},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " mods " << c.modifiers);
        FrameSetFocus(c.from);
        Type(kTab, c.modifiers);
        EXPECT_EQ(FrameGetFocus(), c.to);
    }
    // Nothing else in the dialog: the walk comes back to the start and leaves the focus there.
    const FrameId lonely = Dialog(), only = Control(lonely);
    Control(lonely, 0);
    FrameSetFocus(only);
    Type(kTab);
    EXPECT_EQ(FrameGetFocus(), only);
    // Without a dialog Tab moves nothing.
    const FrameId loose = Control(0), sibling = Control(0);
    FrameSetFocus(loose);
    Type(kTab);
    EXPECT_EQ(FrameGetFocus(), loose);
    (void)sibling;
}

TEST_F(CtlTest, ADialogHandsTheFocusToItsFirstControl) {
    const FrameId dialog = Dialog(), label = Control(dialog, 0), field = Control(dialog), other = Control(0);
    FrameSetFocus(dialog);
    EXPECT_EQ(FrameGetFocus(), field);
    // A dialog without focusable controls gives the focus up.
    const FrameId empty = Dialog();
    Control(empty, 0);
    FrameSetFocus(empty);
    EXPECT_EQ(FrameGetFocus(), 0u);
    // A click on the dialog's background pulls the focus in only from outside.
    FrameSetFocus(other);
    Button(dialog, 2);
    EXPECT_EQ(FrameGetFocus(), field);
    const FrameId second = Control(dialog);
    FrameSetFocus(second);
    Button(dialog, 0);
    EXPECT_EQ(FrameGetFocus(), second);
    // So does its activation.
    FrameSetFocus(other);
    Dispatch(dialog, FRAME_MSG_ACTIVATE, reinterpret_cast<void *>(1));
    EXPECT_EQ(FrameGetFocus(), field);
    FrameSetFocus(other);
    Dispatch(dialog, FRAME_MSG_ACTIVATE, nullptr);
    EXPECT_EQ(FrameGetFocus(), other);
    // A left click focuses a focusable control; other buttons and other controls do nothing.
    Button(second, 2);
    Button(label, 0);
    EXPECT_EQ(FrameGetFocus(), other);
    Button(second, 0);
    EXPECT_EQ(FrameGetFocus(), second);
}

TEST_F(CtlTest, EnablingADialogSetsEveryDescendantButPopups) {
    const FrameId dialog = Dialog(), a = Control(dialog), box = Control(dialog, 0), b = Control(box);
    const FrameId popup = Control(dialog, FRAME_STYLE_TOPLEVEL), inPopup = Control(popup);
    FrameEnable(b, false);
    FrameEnable(dialog, false);
    for (FrameId f : {a, box, b})
        EXPECT_FALSE(FrameIsEnabled(f));
    EXPECT_TRUE(FrameIsEnabled(popup));
    EXPECT_TRUE(FrameIsEnabled(inPopup));
    FrameEnable(dialog, true);
    for (FrameId f : {a, box, b})
        EXPECT_TRUE(FrameIsEnabled(f));
}

TEST_F(CtlTest, AControlAddsNoBackgroundOfItsOwnAndSendsItsMessages) {
    const FrameId control = Control(0);
    const Rect2f rect = {0, 0, 10, 10};
    HGrModel model = nullptr;
    // The base class would add a quad (and may only do so while the layer is rebuilt).
    FramePaintBackground(control, 0, 0, &rect, 0, &model);
    EXPECT_EQ(model, nullptr);
    Sent().clear();
    CtlSendMsg70(control);
    CtlSendMsg72(control, 5);
    CtlSendMsg72Zero(control);
    CtlSendMsg73(control, 6);
    CtlSendMsg75(control, 7);
    CtlSendMsg76(control, 8);
    EXPECT_EQ(Sent(), (std::vector<std::pair<u32, uintptr_t>>{{70, 0}, {72, 5}, {72, 0}, {73, 6}, {75, 7}, {76, 8}}));
    EXPECT_EQ(CtlFocusWalk(0, 0, CtlFocusIfFocusable, nullptr), 0);
}

}  // namespace

}  // namespace CtlTestNs
