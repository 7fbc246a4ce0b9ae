// The reconnect dialog: an icon, a message and "BtnYes" / "BtnNo". In its countdown form "BtnYes"
// stays locked for three seconds while a timer counts down. The screen state machine opens it
// when the game connection was lost or a sign-in needs confirmation.
#pragma once

#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/Frame.h"

// Create parameter (required).
struct DlgReconnectParams {
    u32 countdown;              // non-zero: "BtnYes" unlocks after the countdown
    const char16_t *message;    // coded text
};

enum : u32 {
    DLG_RECONNECT_CHILD_ICON = 0,
    DLG_RECONNECT_CHILD_MESSAGE = 1,
    DLG_RECONNECT_CHILD_TIMER = 2,
    DLG_RECONNECT_CHILD_YES = 3,
    DLG_RECONNECT_CHILD_NO = 4,
};
enum : u32 {
    DLG_RECONNECT_NOTIFY_YES = 6,
    DLG_RECONNECT_NOTIFY_NO = 7,
};
constexpr int DLG_RECONNECT_COUNTDOWN_SECONDS = 3;

int DlgReconnect(const FrameMsgHdr *hdr, void *msgData, void *result);
