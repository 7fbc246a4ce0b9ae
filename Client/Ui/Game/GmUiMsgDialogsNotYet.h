// Stand-ins for the windows and calls the game view's dialog, chat, mission, party and guild
// message handlers reach whose own units have not landed yet. Each window is the shell's stand-in
// procedure (UiSeamProc: it records its messages, keeps its create parameter unread and notifies
// nothing); each call records one line (UiSeamCall).
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

// ---- windows -------------------------------------------------------------------------------------
int GmNotifyTextProc(const FrameMsgHdr *hdr, void *msgData, void *result);    // queued in child 96
int GmHintProc(const FrameMsgHdr *hdr, void *msgData, void *result);          // queued in child 95
int GmSkListPanelProc(const FrameMsgHdr *hdr, void *msgData, void *result);   // child 2
int GmSkListWindowProc(const FrameMsgHdr *hdr, void *msgData, void *result);  // child 3
int PtRedirectProc(const FrameMsgHdr *hdr, void *msgData, void *result);      // child 90

// ---- hero commanders -------------------------------------------------------------------------------
// The commander slot 0..6 of the hero, 7 when it has none (read from the in-game UI context's
// slots).
unsigned GmHeroCommanderGetSlot(u32 heroId);
// The own heroes of the party got or lost one: commanders follow.
void GmHeroCommanderSync();
void GmHeroCommanderRemove(u32 heroId);

// ---- skill lists ------------------------------------------------------------------------------------
// A hero joined a party: the skill lists learn its agent.
void GmCtlSkListContextAddHero(u32 agentId);
