// The re-authentication panel: a label, a button, and the retry box the button opens.
#include "Client/Ui/UiReauth.h"

#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/UiError.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Text/TextCoded.h"

namespace {

enum : u32 {
    TEXT_BUTTON = 485,
    TEXT_LABEL = 484,
    BUTTON_STYLES = 0x324000,
    LABEL_STYLES = 0x24000,
};
// The label's rect and the button's height, in parts of the panel's size (y up).
constexpr float kLabelX = 0.125f, kLabelY = 0.45f, kLabelWidth = 0.75f, kLabelHeight = 0.5f;
constexpr float kButtonY = 0.25f;

// Runs on each size message and skips a child that does not exist. In a 400 x 200 panel the label
// gets position (50, 90) and size 300 x 100, and the button sits at height 50.
void Layout(FrameId panel, const Coord2f &size) {
    if (const FrameId label = FrameGetChild(panel, UI_REAUTH_CHILD_LABEL)) {
        const Coord2f pos = {kLabelX * size.x, kLabelY * size.y};
        const Coord2f dims = {kLabelWidth * size.x, kLabelHeight * size.y};
        FrameSetRect(label, &pos, &dims);
    }
    if (const FrameId button = FrameGetChild(panel, UI_REAUTH_CHILD_BUTTON)) {
        Coord2f measured;
        // The button keeps its own measured size and is only centred: one 100 wide in a 400 wide
        // panel starts at x = 150.
        FrameMeasureUnbounded(&measured, button);
        const Coord2f pos = {(size.x - measured.x) / 2, kButtonY * size.y};
        FrameSetRect(button, &pos, &measured);
    }
}

void OnNotify(FrameId panel, const FrameMsgNotify *notify) {
    switch (notify->controlId) {
    case UI_REAUTH_CHILD_BUTTON:
        // A click counts only while no retry box is open, so a second box never takes the same
        // child code. The button is disabled before the box opens and stays so until the box
        // reports back.
        if (notify->notifyId == CTL_BTN_NOTIFY_CLICK && !FrameGetChild(panel, UI_REAUTH_CHILD_HOST)) {
            FrameEnable(notify->frameId, false);
            UiErrorShowRetry(panel, UI_REAUTH_CHILD_HOST);
        }
        break;
    case UI_REAUTH_CHILD_HOST:
        // The host's 6 is the dialog's cancel; its 7, signed in again, keeps the button disabled.
        if (notify->notifyId == UI_ERROR_NOTIFY_OK)
            if (const FrameId button = FrameGetChild(panel, UI_REAUTH_CHILD_BUTTON))
                FrameEnable(button, true);
        break;
    default:
        break;
    }
}

}  // namespace

// Creation and sizing go on to the default procedure after their own work. Notifications end here
// with 0, so the button's click and the retry box's results are not passed on by this procedure.
int UiReauthProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId panel = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        FrameCreate(panel, BUTTON_STYLES, UI_REAUTH_CHILD_BUTTON, UiCtlBtnProc,
                    const_cast<char16_t *>(TextEncodeId(TEXT_BUTTON)), nullptr);
        FrameCreate(panel, LABEL_STYLES, UI_REAUTH_CHILD_LABEL, UiCtlTextProc,
                    const_cast<char16_t *>(TextEncodeId(TEXT_LABEL)), nullptr);
        break;
    case FRAME_MSG_SIZE:
        Layout(panel, static_cast<const FrameMsgSize *>(msgData)->clientSize);
        break;
    case FRAME_MSG_NOTIFY:
        OnNotify(panel, static_cast<const FrameMsgNotify *>(msgData));
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}
