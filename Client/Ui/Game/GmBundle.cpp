/*
 * Shows a button while the controlled agent carries a bundle and asks the character client to drop
 * it on a click. Creation reads the bundle already carried; after that the equipped and dropped
 * messages change the state. Both paths go through one setter, which compares old and new item to
 * decide whether to fade. The state is allocated at creation, hangs on the frame's parameter slot
 * and is freed at destruction, so handlers that use it must run between the two.
 */
#include "Client/Ui/Game/GmBundle.h"

#include <algorithm>

#include "Client/Char/CharCli.h"
#include "Client/Char/CharCliQuery.h"
#include "Client/Char/CharUiMsg.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Text/TextCoded.h"

namespace {

constexpr u32 kButtonStyles = 0x20380;
constexpr u32 kButtonLabel = 762;
constexpr float kFadeSeconds = 0.15f;

struct Bundle {
    FrameId frameId;
    u32 bundleItemId;
};

Bundle *BundleOf(const FrameMsgHdr *hdr) {
    ASSERT(hdr->param && *hdr->param);
    return static_cast<Bundle *>(*hdr->param);
}

FrameId Button(const Bundle *b) {
    return FrameGetChild(b->frameId, GM_BUNDLE_CHILD_BUTTON);
}

void Show(const Bundle *b, bool show) {
    if (const FrameId button = Button(b)) {
        // The button stops or starts taking input at once, while the fade takes its 0.15 seconds.
        FrameEnable(button, show);
        FrameFade(button, show ? 0 : 1, show ? 1 : 0, kFadeSeconds, 0);
    }
}

// Fades only on a change between none and some. Going from item 5 to item 7 just stores the new
// id, and a repeated 0 does nothing visible.
void Set(Bundle *b, u32 itemId) {
    if (b->bundleItemId) {
        if (!itemId)
            Show(b, false);
    } else if (itemId) {
        Show(b, true);
    }
    b->bundleItemId = itemId;
}

bool Own(const void *data) {
    const u32 *w = static_cast<const u32 *>(data);
    // The first word is the agent id. Zero is rejected first, so a message without an agent does
    // not match while no agent is controlled.
    return w && w[0] && w[0] == CharCliAgentGetControlled();
}

void Create(const FrameMsgHdr *hdr) {
    ASSERT(!*hdr->param && "!*hdr.param");
    Bundle *b = new Bundle{hdr->frameId, 0};
    *hdr->param = b;
    FrameSetMouseFlags(b->frameId, 0, 0xFFFFFFFF);
    // The look of the game's link buttons, without a web address behind it.
    const FrameId button = FrameCreate(b->frameId, kButtonStyles, GM_BUNDLE_CHILD_BUTTON, CtlTextBtnProc,
                                       const_cast<char16_t *>(TextEncodeId(kButtonLabel)), nullptr);
    // Matches the initial item of 0: hidden and disabled. Set relies on this, since it does
    // nothing visible when no bundle is carried.
    if (button) {
        FrameEnable(button, false);
        FrameSetOpacity(button, 0);
    }
    // Picks up a bundle equipped before the frame existed, for which no message will come.
    Set(b, CharCliAgentGetBundle(CharCliAgentGetControlled()));
    FrameRegisterMsg(b->frameId, UI_MSG_BUNDLE_EQUIPPED);
    FrameRegisterMsg(b->frameId, UI_MSG_BUNDLE_DROPPED);
}

}  // namespace

u32 GmBundleGetItem(FrameId frameId) {
    // The class check matters because other frame classes may give FRAME_MSG_EX another meaning.
    if (!FrameIsValid(frameId) || !FrameHasClass(frameId, GmBundleProc))
        return 0;
    u32 item = 0;
    FrameSendMsg(frameId, FRAME_MSG_EX, nullptr, &item);
    return item;
}

int GmBundleProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        Create(hdr);
        break;
    case FRAME_MSG_DESTROY:
        delete BundleOf(hdr);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_NOTIFY: {
        const auto *notify = static_cast<const FrameMsgNotify *>(msgData);
        // The click only sends the request. The button stays until the dropped message arrives and
        // clears the item.
        if (notify && notify->controlId == GM_BUNDLE_CHILD_BUTTON && notify->notifyId == CTL_TEXTBTN_NOTIFY_CLICK)
            CharCliDropBundle();
        return 1;
    }
    case FRAME_MSG_MEASURE: {
        const auto *measure = static_cast<const FrameMsgMeasure *>(msgData);
        Coord2f button = {0, 0};
        // Fills the offered width or more, and is as high as the button; without a button the
        // height is 0.
        if (const FrameId f = Button(BundleOf(hdr)))
            FrameMeasure(&button, f, &measure->available);
        *measure->size = {std::max(measure->available.x, button.x), button.y};
        return 1;
    }
    case FRAME_MSG_EX:
        if (result)
            *static_cast<u32 *>(result) = BundleOf(hdr)->bundleItemId;
        return 1;
    case UI_MSG_BUNDLE_EQUIPPED:
        if (Own(msgData))
            Set(BundleOf(hdr), static_cast<const u32 *>(msgData)[1]);
        return 1;
    case UI_MSG_BUNDLE_DROPPED:
        if (Own(msgData))
            Set(BundleOf(hdr), 0);
        return 1;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}
