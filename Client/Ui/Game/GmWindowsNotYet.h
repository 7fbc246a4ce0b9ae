// Stand-ins for the windows and HUD elements the game view creates whose own units have not landed
// yet, and for the few calls into neighbours the view makes before those exist. Each window is the
// shell's stand-in procedure (UiSeamProc: it records its messages, keeps its create parameter
// unread and notifies nothing); each call records one line (UiSeamCall).
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

// ---- windows of the chat, party, observer, book and map units ---------------------------------------
int GmChatProc(const FrameMsgHdr *hdr, void *msgData, void *result);             // child 12
int CompassProc(const FrameMsgHdr *hdr, void *msgData, void *result);            // child 13
int PtFrameProc(const FrameMsgHdr *hdr, void *msgData, void *result);            // children 89, 134
int PtObservedPartiesProc(const FrameMsgHdr *hdr, void *msgData, void *result);  // child 88
int ObAutoProc(const FrameMsgHdr *hdr, void *msgData, void *result);             // child 86
int ScoreSummaryProc(const FrameMsgHdr *hdr, void *msgData, void *result);       // child 100
int BkMainProc(const FrameMsgHdr *hdr, void *msgData, void *result);             // child 10
int GmMapWorldProc(const FrameMsgHdr *hdr, void *msgData, void *result);         // child 133
int AtFloatProc(const FrameMsgHdr *hdr, void *msgData, void *result);            // agent + 0x1000000
int AtModelNumberProc(const FrameMsgHdr *hdr, void *msgData, void *result);      // agent + 0x1000000
int AtModelTextProc(const FrameMsgHdr *hdr, void *msgData, void *result);        // agent + 0x1000000
int AtMonologProc(const FrameMsgHdr *hdr, void *msgData, void *result);          // agent + 0x2000000
int AtNameProc(const FrameMsgHdr *hdr, void *msgData, void *result);             // agent + 0x3000000
int AtPartyProc(const FrameMsgHdr *hdr, void *msgData, void *result);            // agent + 0x4000000

// ---- calls of units not landed yet -------------------------------------------------------------------
// One of the guild client's three texts (index 0..2), null when unset.
const char16_t *GuildCliGetText(unsigned index);
