// Stand-ins for the windows and calls the game view's dialog, chat, mission, party and guild
// message handlers reach whose own units have not landed yet. Each window is the shell's stand-in
// procedure (UiSeamProc: it records its messages, keeps its create parameter unread and notifies
// nothing); each call records one line (UiSeamCall).
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

// ---- windows -------------------------------------------------------------------------------------
int GmSkListPanelProc(const FrameMsgHdr *hdr, void *msgData, void *result);   // child 2
int GmSkListWindowProc(const FrameMsgHdr *hdr, void *msgData, void *result);  // child 3
int PtRedirectProc(const FrameMsgHdr *hdr, void *msgData, void *result);      // child 90

// ---- skill lists ------------------------------------------------------------------------------------
// A hero joined a party: the skill lists learn its agent.
void GmCtlSkListContextAddHero(u32 agentId);
