// The announcement dialog (floating dialog 7): one server announcement, a coded text shown in a
// scrolling markup page. The game view closes the open one before it opens the next, so one is
// shown at a time. The create parameter is the announcement's coded text, valid only during the
// creation: the page keeps its own copy. A text that is not a valid coded text opens nothing.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

int GmAnnouncementProc(const FrameMsgHdr *hdr, void *msgData, void *result);
// The scroll view; its page is the text.
constexpr u32 GM_ANNOUNCEMENT_CHILD_VIEW = 0;
