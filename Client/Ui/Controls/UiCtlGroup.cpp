// The group header: an expand toggle with a clickable group name, laid out by its form.
#include "Base/Rtl/Array.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlGame.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlTextBtn.h"

namespace {

// Builds a header from two child controls, an expand toggle and a clickable name, and keeps no
// state of its own: the toggle's check is the open state and the name child holds the text.
// Requests from outside arrive in ClassMsg and are passed to the child concerned. User actions
// arrive in OnNotify, where a click on the name is turned into a click on the toggle, so both ways
// of opening end in the same notification to the owner.
constexpr u32 kToggle = 0, kName = 1;

class CGroupHeader : public UiCtlHandler {
public:
    // Returns true only for the four messages in the tested range; for others it returns false and
    // leaves the answer untouched. The range test also lets the default case below stand for
    // SET_NAME alone.
    static bool ClassMsg(const FrameMsgHdr *hdr, void *msgData, void *result, int *answer) {
        if (hdr->msgId < UI_CTL_GROUP_MSG_IS_OPEN || hdr->msgId > UI_CTL_GROUP_MSG_SET_NAME)
            return false;
        const FrameId id = UiCtlInstancePtr<CGroupHeader>(hdr)->m_frameId;
        const FrameId toggle = FrameGetChild(id, kToggle), name = FrameGetChild(id, kName);
        switch (hdr->msgId) {
        case UI_CTL_GROUP_MSG_IS_OPEN: {
            auto *out = static_cast<u32 *>(result);
            ASSERT(out && "isOpen");
            *out = CtlBtnGetCheck(toggle) ? 1 : 0;
            break;
        }
        case UI_CTL_GROUP_MSG_GET_NAME: {
            auto *out = static_cast<TArray<char16_t> *>(result);
            ASSERT(out && "decodedName");
            u32 length = 0;
            FrameSendMsg(name, CTL_TEXTBTN_MSG_GET_TEXT_LENGTH, nullptr, &length);
            // One element more than the text length, for the terminator: a name of 5 characters
            // gives an array of 6.
            out->SetCount(length + 1);
            CtlTextBtnGetText(name, out->Ptr(), length + 1);
            break;
        }
        case UI_CTL_GROUP_MSG_SET_OPEN:
            CtlBtnSetCheck(toggle, msgData != nullptr);
            break;
        default:
            ASSERT(msgData && "codedName");
            CtlTextBtnSetCodedText(name, static_cast<const char16_t *>(msgData));
            break;
        }
        *answer = 0;
        return true;
    }

    void OnCreate(void *data) override {
        // The create data begins with a pointer to the parameter, hence the extra dereference.
        const auto *coded = static_cast<const char16_t *>(*static_cast<void **>(data));
        const FrameId toggle = FrameCreate(m_frameId, 0, kToggle, UiCtlBtnExpandProc, nullptr, u"CheckOpen");
        const FrameId name = FrameCreate(m_frameId, 0xA0000, kName, CtlTextBtnProc, const_cast<char16_t *>(coded),
                                         u"TxtName");
        // The colour value itself travels in the data pointer; uintptr_t widens the 32 bits to
        // pointer size first.
        FrameSendMsg(name, CTL_TEXTBTN_MSG_SET_COLOR, reinterpret_cast<void *>(uintptr_t(0xFFFFEAB8u)), nullptr);
        FrameSendMsg(name, CTL_TEXTBTN_MSG_SET_HOVER_COLOR, reinterpret_cast<void *>(uintptr_t(0xFFFFF5DFu)),
                     nullptr);
        CtlTextBtnSetTextFlags(name, 16);
        FrameSetTextStyle(name, 8);
        if (FrameTestStyles(m_frameId, UI_CTL_GROUP_STYLE_NAME_NO_MOUSE))
            FrameSetMouseFlags(name, 0, 0xFFFFFFFFu);
        // The toggle is hidden, not left out, because ClassMsg still reads and sets the open state
        // through it.
        if (FrameTestStyles(m_frameId, UI_CTL_GROUP_STYLE_STATIC)) {
            FrameShow(toggle, false);
            FrameEnable(name, false);
        }
        // Applied last, once both children exist.
        FrameApplyForm(m_frameId, u"UiCtlGroupHeader");
    }

    void OnNotify(void *data) override {
        const auto *notify = static_cast<const FrameMsgNotify *>(data);
        if (notify->controlId == kToggle) {
            if (notify->notifyId == CTL_BTN_NOTIFY_CHECKED || notify->notifyId == CTL_BTN_NOTIFY_UNCHECKED)
                FrameNotify(m_frameId, UI_CTL_GROUP_NOTIFY_TOGGLED,
                            reinterpret_cast<void *>(uintptr_t(notify->notifyId == CTL_BTN_NOTIFY_CHECKED)), nullptr);
            return;
        }
        if (notify->controlId != kName)
            return;
        if (notify->notifyId == FRAME_NOTIFY_MOUSE) {
            // Only button 0 counts. Nothing is notified here, since the toggle's own check
            // notification reaches the branch above and is reported from there.
            if (static_cast<const FrameMsgMouse *>(notify->notifyData)->button == 0)
                FrameSendMsg(FrameGetChild(m_frameId, kToggle), CTL_BTN_MSG_CLICK, nullptr, nullptr);
        } else if (notify->notifyId == CTL_TEXTBTN_NOTIFY_DECODED) {
            FrameNotify(m_frameId, UI_CTL_GROUP_NOTIFY_DECODED, notify->notifyData, nullptr);
        }
    }
};

}  // namespace

int UiCtlGroupHeaderProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return UiCtlInstance<CGroupHeader>::Proc(hdr, msgData, result);
}
