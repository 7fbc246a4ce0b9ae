// Stand-ins for the windows of the mission status display whose units have not landed yet (the
// shell's UiSeamProc: it records its messages and notifies nothing).
#pragma once

#include "Engine/Frame/Frame.h"

// The score box list: the mission's score records (UI_MSG_SCORE_UPDATE, UI_MSG_SCORE_REMOVE).
int ScoreBoxListProc(const FrameMsgHdr *hdr, void *msgData, void *result);
