// The target panel: the target's status row over a tinted panel, and the clear-target button.
#include "Client/Ui/Game/GmAgentSelection.h"

#include <algorithm>

#include "Base/File/File.h"
#include "Base/Rtl/Handle.h"
#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvUiMsg.h"
#include "Client/AgentView/AvView.h"
#include "Client/Const/Const.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Ui/Game/GmAgentStatus.h"
#include "Client/Ui/UiTip/UiTip.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/FrameImageList.h"

namespace {

constexpr u32 kMsgStatusAgent = 70;
constexpr u32 kClearArt = 293019;
constexpr u32 kMissionFlagFoesOnly = 0x20000;
constexpr u32 kAllegianceFoe = 3;
constexpr u32 kTintAlpha = 0x80000000u;
constexpr float kSideMargin = 7, kEndMargin = 9;
// A width of 200 gives a height of 40, unless less height is available.
constexpr float kHeightPerWidth = 0.2f;
constexpr float kButtonSide = 16;

// The button's images: 0 normal, 1 mouse over, 2 pushed.
HFrameImageList s_imageList;

// Allocated in OnCreate and owned through *hdr->param until FRAME_MSG_DESTROY deletes it.
struct Selection {
    FrameId frameId;
};

Selection *Self(const FrameMsgHdr *hdr) {
    return static_cast<Selection *>(*hdr->param);
}

// Gives 0 unless the target is a valid combatant character on a game map. The target is validated
// before the other agent queries use it.
u32 Tint(u32 target) {
    if (MissionCliGetMap() != MISSION_MAP_GAME || !AvValidate(target) || !AvIsChar(target))
        return 0;
    // With this mission flag set, only targets of allegiance 3 are tinted.
    if ((MissionCliGetMissionFlags() & kMissionFlagFoesOnly) && AvGetAllegiance(target) != kAllegianceFoe)
        return 0;
    if (ConstCharIsNoncombatant(AgentGetTeamToken(target)))
        return 0;
    u32 argb = 0;
    AvGetNameColor(&argb, target, FALSE);
    // The name colour's own alpha is replaced: 0xFF00CC66 becomes 0x8000CC66.
    return (argb & 0x00FFFFFFu) | kTintAlpha;
}

// Brings the three children in line with the current target. It runs at creation and on each
// UI_MSG_SELECT_TARGETS, and needs all three children to exist.
void Refresh(Selection *self) {
    const FrameId status = FrameGetChild(self->frameId, GM_AGENT_SELECTION_CHILD_STATUS);
    const FrameId panel = FrameGetChild(self->frameId, GM_AGENT_SELECTION_CHILD_PANEL);
    const FrameId clear = FrameGetChild(self->frameId, GM_AGENT_SELECTION_CHILD_CLEAR);
    ASSERT(status && panel && clear);
    const u32 target = AvGetTarget(), manual = AvGetManualTarget();
    // Sent before the visibility test, so a hidden row also follows the target, including an
    // automatic one or 0.
    FrameSendMsg(status, kMsgStatusAgent, reinterpret_cast<void *>(uintptr_t(target)), nullptr);
    // AvGetTarget falls back to the automatic target, so the manual one is tested too: an
    // automatic target alone keeps the panel hidden.
    if (!target || !manual) {
        for (FrameId child : {status, panel, clear})
            FrameShow(child, false);
        return;
    }
    // A new target while the row shows is marked by a short pulse.
    if (FrameIsShown(status))
        FrameFade(status, GM_AGENT_SELECTION_PULSE_OPACITY, 1.0f, GM_AGENT_SELECTION_PULSE_SECONDS,
                  FRAME_FADE_FROM_SOURCE);
    else
        FrameSetOpacity(status, 1.0f);
    u32 tint = Tint(target);
    FrameSendMsg(panel, UI_CTL_DLG_MSG_SET_TINT, &tint, nullptr);
    // Shown last, because the choice between pulse and full opacity above depends on whether the
    // row was already visible.
    for (FrameId child : {status, panel, clear})
        FrameShow(child, true);
}

void OnCreate(const FrameMsgHdr *hdr) {
    const FrameId id = hdr->frameId;
    auto *self = new Selection{id};
    *hdr->param = self;
    FrameSetMouseFlags(id, 0, ~0u);
    FrameCreate(id, GM_AGENT_SELECTION_STATUS_STYLES, GM_AGENT_SELECTION_CHILD_STATUS, GmAgentStatusProc, nullptr,
                nullptr);
    const FrameId panel = FrameCreate(id, FRAME_STYLE_FILL_PARENT, GM_AGENT_SELECTION_CHILD_PANEL, UiCtlTipProc,
                                      nullptr, nullptr);
    // Layer -1 puts the tinted panel behind the status row, and layer 1 below puts the button in
    // front of it.
    FrameSetLayer(panel, -1);
    const FrameId clear = FrameCreate(id, FRAME_STYLE_PARENT_SIZE, GM_AGENT_SELECTION_CHILD_CLEAR,
                                      GmAgentSelectionBtnProc, nullptr, nullptr);
    FrameSetLayer(clear, 1);
    // Comes after all three children are made, since Refresh asserts them, and picks up a target
    // chosen before the panel existed.
    Refresh(self);
    FrameRegisterMsg(id, UI_MSG_SELECT_TARGETS);
}

void OnSize(FrameId id, const FrameMsgSize *size) {
    // A client area of 200 x 40 leaves 7 to 193 across and 9 to 31 along y.
    Rect2f margins = {kSideMargin, kEndMargin, size->clientSize.x - kSideMargin, size->clientSize.y - kEndMargin};
    // Placed before the status row: the button consumes its width from the right edge, and the row
    // then fills what is left.
    if (const FrameId clear = FrameGetChild(id, GM_AGENT_SELECTION_CHILD_CLEAR))
        FrameMarginsPlace(clear, FRAME_MARGINS_RIGHT | FRAME_MARGINS_CENTER | FRAME_MARGINS_CONSUME_H, &margins,
                          nullptr);
    if (const FrameId status = FrameGetChild(id, GM_AGENT_SELECTION_CHILD_STATUS))
        FrameMarginsPlace(status, FRAME_MARGINS_FILL_H | FRAME_MARGINS_FILL_V, &margins, nullptr);
}

}  // namespace

int GmAgentSelectionProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        ASSERT(!*hdr->param && "!*hdr.param");
        OnCreate(hdr);
        break;
    case FRAME_MSG_DESTROY:
        // The children belong to the frame; only the Selection record is freed here.
        delete Self(hdr);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_GET_INSETS: {
        auto *clientBorder = static_cast<FrameInsets *>(result);
        ASSERT(clientBorder && "clientBorder");
        *clientBorder = {0, 2, 0, 1};  // left, bottom, right, top
        return 0;
    }
    case FRAME_MSG_NOTIFY: {
        const auto *notify = static_cast<const FrameMsgNotify *>(msgData);
        // Only drops the target. The panel itself changes when UI_MSG_SELECT_TARGETS brings it to
        // Refresh.
        if (notify->controlId == GM_AGENT_SELECTION_CHILD_CLEAR && notify->notifyId == CTL_BTN_NOTIFY_CLICK)
            AvSelectAgent(0);
        break;
    }
    case FRAME_MSG_SIZE:
        OnSize(id, static_cast<const FrameMsgSize *>(msgData));
        break;
    case FRAME_MSG_MEASURE: {
        // The default handler runs first so that the size written below is the one that stands.
        // With 200 x 30 available, the height is min(40, 30) = 30.
        const int answer = FrameDefProc(hdr, msgData, result);
        const auto *measure = static_cast<const FrameMsgMeasure *>(msgData);
        *measure->size = {measure->available.x, std::min(kHeightPerWidth * measure->available.x, measure->available.y)};
        return answer;
    }
    case UI_MSG_SELECT_TARGETS:
        Refresh(Self(hdr));
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

// Builds on CtlBtnProc, named as the base in FRAME_MSG_GET_BASE, and replaces only the background,
// insets and size; clicks and the pushed state stay with the base.
int GmAgentSelectionBtnProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT: {
        // One image list serves every button of the class, so it is made at class init rather than
        // per frame.
        ASSERT(!s_imageList && "!s_imageList");
        char16_t path[3];
        FileMakeArchivePath(kClearArt, path);
        // The 64 x 16 art has room for four 16 x 16 images in a row; painting uses indexes 0 to 2.
        const Coord2u image = {16, 16}, art = {64, 16};
        s_imageList = FrameImageListCreate(0, 7, 18, &image, &art, path, 3);
        break;
    }
    case FRAME_MSG_CLASS_UNINIT:
        ASSERT(s_imageList && "s_imageList");
        HandleCloseSafe(s_imageList);
        // Reset so that the assert in FRAME_MSG_CLASS_INIT holds if the class is set up again.
        s_imageList = nullptr;
        break;
    case FRAME_MSG_GET_BASE:
        *static_cast<FrameMsgGetBase *>(msgData)->baseProc = CtlBtnProc;
        return 0;
    case FRAME_MSG_PAINT_BACKGROUND: {
        const auto *paint = static_cast<const FrameMsgPaintBackground *>(msgData);
        // Only a paint request with no flags is drawn here; others go to the default handler.
        if (paint->flags)
            break;
        // Pushed wins over mouse over, so a button held down under the pointer draws image 2.
        const u32 image = CtlBtnIsPushed(id) ? 2 : FrameIsMouseOver(id) ? 1 : 0;
        FrameAddImage(id, &paint->rect, s_imageList, image, paint->layer, static_cast<HGrModel *>(paint->outModel));
        return 0;
    }
    // Without insets the image and the 16 x 16 measured size cover the same area.
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets *>(result) = {0, 0, 0, 0};
        return 0;
    case FRAME_MSG_MEASURE: {
        // Called before the size is set, so the fixed square replaces whatever the default handler
        // measured.
        const int answer = FrameDefProc(hdr, msgData, result);
        *static_cast<FrameMsgMeasure *>(msgData)->size = {kButtonSide, kButtonSide};
        return answer;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

// Both outputs are zeroed first, so each early return reports a hidden panel. The pulse is read
// from the row's opacity, which climbs from 0.65 to 1: at 0.8 it is TRUE, at 1 FALSE.
void GmAgentSelectionGetState(FrameId frameId, u32 *agent, BOOL *pulse) {
    *agent = 0;
    *pulse = FALSE;
    // Validity is checked before the class, and the class before the child lookup, because the
    // child ids mean something only on a target panel.
    if (!FrameIsValid(frameId) || !FrameHasClass(frameId, GmAgentSelectionProc))
        return;
    const FrameId status = FrameGetChild(frameId, GM_AGENT_SELECTION_CHILD_STATUS);
    // Refresh hands the row a target even while hidden, so visibility decides whether an agent is
    // reported.
    if (!status || !FrameIsShown(status))
        return;
    *agent = AvGetTarget();
    *pulse = FrameGetOpacity(status) < 1.0f;
}
