// The e-mail dialogs of the login screen: the validation error shown when mail to the account's
// address came back, and the change of e-mail address (form "ActCtlChangeEmail").
#pragma once

#include "Base/Os/OsTypes.h"
#include "Client/Net/Cli/VcAccount.h"
#include "Engine/Frame/Frame.h"

struct ErrorRecord;

// Creation parameter: the sign-in's ActLoginResult, whose e-mail status is 2 (returned) or 3
// (rejected). Notifies its parent 6 (change the address), 7 (log out), 8 (go on without
// validating), 9 (the validation mail was sent).
int ActDlgValidationErrorProc(const FrameMsgHdr *hdr, void *msgData, void *result);
enum : u32 {
    ACT_VALIDATE_CHILD_ADDRESS = 0,
    ACT_VALIDATE_CHILD_CHANGE = 1,
    ACT_VALIDATE_CHILD_SEND = 2,
    ACT_VALIDATE_CHILD_SKIP = 3,
    ACT_VALIDATE_CHILD_LOGOUT = 4,
    ACT_VALIDATE_CHILD_ERROR = 5,
    ACT_VALIDATE_CHILD_NET_CANCEL = 6,

    ACT_VALIDATE_NOTIFY_CHANGE = 6,
    ACT_VALIDATE_NOTIFY_LOGOUT = 7,
    ACT_VALIDATE_NOTIFY_SKIP = 8,
    ACT_VALIDATE_NOTIFY_SENT = 9,
};

// Notifies its parent 6 with the reply record (const u8 *, ACT_CHANGE_EMAIL_REPLY_BYTES: the old
// address at offset 4, the new one at 132), 7 on cancel.
int ActCtlChangeEmailProc(const FrameMsgHdr *hdr, void *msgData, void *result);
enum : u32 {
    ACT_CHANGE_EMAIL_CHILD_TITLE = 0,
    ACT_CHANGE_EMAIL_CHILD_EMAIL_1 = 1,
    ACT_CHANGE_EMAIL_CHILD_EMAIL_2 = 2,
    ACT_CHANGE_EMAIL_CHILD_PASSWORD = 3,
    ACT_CHANGE_EMAIL_CHILD_TXT_EMAIL_1 = 4,
    ACT_CHANGE_EMAIL_CHILD_TXT_EMAIL_2 = 5,
    ACT_CHANGE_EMAIL_CHILD_TXT_PASSWORD = 6,
    ACT_CHANGE_EMAIL_CHILD_SUBMIT = 7,
    ACT_CHANGE_EMAIL_CHILD_CANCEL = 8,
    ACT_CHANGE_EMAIL_CHILD_NET_CANCEL = 9,
    ACT_CHANGE_EMAIL_CHILD_ERROR = 10,

    ACT_CHANGE_EMAIL_NOTIFY_CHANGED = 6,
    ACT_CHANGE_EMAIL_NOTIFY_CANCEL = 7,
};
constexpr unsigned ACT_CHANGE_EMAIL_REPLY_BYTES = 4 + 2 * 128;
constexpr unsigned ACT_CHANGE_EMAIL_CHARS = 64;

// A request's reply reached one of these dialogs: its network-cancel box goes, the subscription
// ends, and the reply's record is read. FALSE (logged) for a reply too short to hold its code.
BOOL ActEmailTakeReply(FrameId dialog, u32 netCancelChild, const FrameMsgInputEvent *event, ErrorRecord *record);
