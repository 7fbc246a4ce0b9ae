// The "Game" frame's core: its children, the UI state they give, the subscriptions, the screen
// switches, travel, the map and the hand-over to the game view. The events (lost connections,
// mission errors, the children's notifications) are in UiGameEvents.cpp.
#include "Client/Ui/UiGamePriv.h"

#include "Base/Rtl/Log.h"
#include "Client/Ui/Controls/LdFrame.h"
#include "Client/Ui/Shared/ShellUiMsg.h"
#include "Client/Ui/UiReconnect.h"
#include "Client/Ui/UiScreen.h"

namespace {

int s_instance;
u32 s_flags;
u32 s_missionConnectFlags;

constexpr u32 kNoLayer = 0x7fffffff;

struct ChildDef {
    u32 styles;
    int layer;  // kNoLayer: left where it is made
};
const ChildDef kChildren[] = {
    {128, 0},           // UI_GAME_CHILD_LOAD
    {0, kNoLayer},      // UI_GAME_CHILD_ACCOUNT_CREATE
    {0, kNoLayer},      // UI_GAME_CHILD_ACCOUNT_EDIT
    {128, 1},           // UI_GAME_CHILD_CHAR_CREATE
    {64, kNoLayer},     // UI_GAME_CHILD_STORE
    {128, kNoLayer},    // UI_GAME_CHILD_PREGAME
    {128, -1},          // UI_GAME_CHILD_VIEW
    {0, kNoLayer},      // UI_GAME_CHILD_SKILL_OFFER
    {0, kNoLayer},      // UI_GAME_CHILD_CREATE_TRAVEL
    {32, kNoLayer},     // UI_GAME_CHILD_RECONNECT_LOST
    {32, kNoLayer},     // UI_GAME_CHILD_RECONNECT_SIGNIN
    {0, kNoLayer},      // UI_GAME_CHILD_MESSAGE
    {0, kNoLayer},      // UI_GAME_CHILD_CONFIRM
    {0, kNoLayer},      // UI_GAME_CHILD_TRAVEL
};
constexpr u32 kChildDefs = sizeof(kChildren) / sizeof(kChildren[0]);

// The procedure of a child code; pages above this module come from the screen table.
FrameProc ChildProc(u32 code) {
    const UiScreenTable *screens = UiScreenTableGet();
    switch (code) {
    case UI_GAME_CHILD_LOAD: return LdFrameProc;
    case UI_GAME_CHILD_ACCOUNT_CREATE: return screens->actCreateProc;
    case UI_GAME_CHILD_ACCOUNT_EDIT: return screens->actEditProc;
    case UI_GAME_CHILD_CHAR_CREATE: return screens->charCreateProc;
    case UI_GAME_CHILD_STORE: return screens->storeFrameProc;
    case UI_GAME_CHILD_PREGAME: return screens->uiPregameProc;
    case UI_GAME_CHILD_VIEW: return screens->gmViewProc;
    case UI_GAME_CHILD_SKILL_OFFER: return screens->actDlgConciseSkillTextOffer;
    case UI_GAME_CHILD_CREATE_TRAVEL:
    case UI_GAME_CHILD_TRAVEL: return screens->dlgNetCancelProc;
    case UI_GAME_CHILD_RECONNECT_LOST:
    case UI_GAME_CHILD_RECONNECT_SIGNIN: return DlgReconnect;
    case UI_GAME_CHILD_MESSAGE: return UiGameMessageDlgProc;
    case UI_GAME_CHILD_CONFIRM: return UiGameConfirmDlgProc;
    default: return nullptr;
    }
}

}  // namespace

// ---- flags and children ---------------------------------------------------------------------------

u32 UiGameGetFlags() {
    return s_flags;
}

void UiGameSetFlags(u32 flags) {
    s_flags = flags;
}

u32 UiGameGetMissionConnectFlags() {
    return s_missionConnectFlags;
}

FrameId UiGameGetChild(FrameId game, u32 code) {
    const FrameId child = FrameGetChild(game, code);
    return child && !FrameIsDestroying(child) ? child : 0;
}

FrameId UiGameCreateChild(FrameId game, u32 code, u32 styles, void *param) {
    ASSERT(code < kChildDefs);
    const FrameProc proc = ChildProc(code);
    if (!proc) {
        LogMsg(LOG_TYPE_ERROR, "Game: no screen is registered for child %u.", code);
        return 0;
    }
    const FrameId child = FrameCreate(game, kChildren[code].styles | styles, code, proc, param, nullptr);
    if (child && kChildren[code].layer != kNoLayer)
        FrameSetLayer(child, kChildren[code].layer);
    return child;
}

void UiGameDestroyChild(FrameId game, u32 code) {
    if (const FrameId child = UiGameGetChild(game, code))
        FrameDestroy(child);
}

void UiGameDestroyChildren(FrameId game, u32 first, u32 last) {
    for (u32 code = first; code <= last; ++code)
        UiGameDestroyChild(game, code);
}

void UiGameDestroyAllChildren(FrameId game) {
    UiGameDestroyChildren(game, UI_GAME_CHILD_LOAD, UI_GAME_CHILD_ERROR_CONNECTION);
}

// ---- the frame --------------------------------------------------------------------------------------

int UiGameProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        ASSERT(!s_instance++);
        break;
    case FRAME_MSG_DESTROY:
        ASSERT(!--s_instance);
        break;
    default:
        if (const int answer = UiGameHandleEvent(hdr, msgData, result))
            return answer;
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}
