// The selection screen's delete and rename dialogs. Each is created with a pointer to the selected
// character's name as its create parameter and tells its parent through FrameNotify: 2 when
// created, 3 when destroyed, and 6 when confirmed (delete: the name; rename: UiChRenameNotice).
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

struct UiChRenameNotice {
    char16_t oldName[20];
    char16_t newName[20];
};

int UiChDelete(const FrameMsgHdr *hdr, void *msgData, void *result);
// The rename the server asks for before a character can play.
int UiChRename(const FrameMsgHdr *hdr, void *msgData, void *result);
// The rename the player buys.
int UiChPaidRename(const FrameMsgHdr *hdr, void *msgData, void *result);

enum : u32 {
    UI_CH_DIALOG_NOTIFY_CONFIRMED = 6,
};
