// Stand-ins for the windows of the floating dialogs whose own units have not landed yet: one
// procedure per distinct window, each the shell's stand-in (UiSeamProc: it records its messages,
// keeps its create parameter unread and notifies nothing by itself).
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

// ---- chat, compass and help windows ----------------------------------------------------------------------
int FeatBoardProc(const FrameMsgHdr *hdr, void *msgData, void *result);          // dialog 12
int GmFriendsListProc(const FrameMsgHdr *hdr, void *msgData, void *result);      // dialog 13
int GmHelpGuideProc(const FrameMsgHdr *hdr, void *msgData, void *result);        // dialog 16
int GmMapWindowProc(const FrameMsgHdr *hdr, void *msgData, void *result);        // dialog 23

// ---- item, trade, vendor and inventory windows --------------------------------------------------------
int GmDyeProc(const FrameMsgHdr *hdr, void *msgData, void *result);              // dialog 11
int GmHairStyleProc(const FrameMsgHdr *hdr, void *msgData, void *result);        // dialog 15
int InvProc(const FrameMsgHdr *hdr, void *msgData, void *result);                // dialog 17
int InvAccountProc(const FrameMsgHdr *hdr, void *msgData, void *result);         // dialog 18
int InvAggregateProc(const FrameMsgHdr *hdr, void *msgData, void *result);       // dialog 19
int InvAuxProc(const FrameMsgHdr *hdr, void *msgData, void *result);             // dialog 20
int InvEquipSetProc(const FrameMsgHdr *hdr, void *msgData, void *result);        // dialog 21
int InvUpgradeProc(const FrameMsgHdr *hdr, void *msgData, void *result);         // dialog 22
int GmMercenaryRosterProc(const FrameMsgHdr *hdr, void *msgData, void *result);  // dialog 24
int GmNpcProc(const FrameMsgHdr *hdr, void *msgData, void *result);              // dialog 25
int InvSalvageProc(const FrameMsgHdr *hdr, void *msgData, void *result);         // dialog 40
int GmTradeProc(const FrameMsgHdr *hdr, void *msgData, void *result);            // dialog 53
int VnFrameProc(const FrameMsgHdr *hdr, void *msgData, void *result);            // dialogs 54, 55

// ---- party, guild, template, attribute, quest and PvP windows ---------------------------------------
int AttribFrameProc(const FrameMsgHdr *hdr, void *msgData, void *result);        // dialog 8
int AtnMainProc(const FrameMsgHdr *hdr, void *msgData, void *result);            // dialog 9
int GuildWindowProc(const FrameMsgHdr *hdr, void *msgData, void *result);        // dialog 14
int ObGameSelectProc(const FrameMsgHdr *hdr, void *msgData, void *result);       // dialog 26
int PtBattleGuideProc(const FrameMsgHdr *hdr, void *msgData, void *result);      // dialog 27
int PtMinionRosterProc(const FrameMsgHdr *hdr, void *msgData, void *result);     // dialog 28
int PtSearchProc(const FrameMsgHdr *hdr, void *msgData, void *result);           // dialog 29
int PvpItemCreateProc(const FrameMsgHdr *hdr, void *msgData, void *result);      // dialog 38
int QuestLogProc(const FrameMsgHdr *hdr, void *msgData, void *result);           // dialog 39
int ScoreChartTopProc(const FrameMsgHdr *hdr, void *msgData, void *result);      // dialog 41
int TemplatesCodeProc(const FrameMsgHdr *hdr, void *msgData, void *result);      // dialogs 46, 47
int TemplatesLoadProc(const FrameMsgHdr *hdr, void *msgData, void *result);      // dialogs 48, 49
int TemplatesManageProc(const FrameMsgHdr *hdr, void *msgData, void *result);    // dialog 50
int TemplatesSaveProc(const FrameMsgHdr *hdr, void *msgData, void *result);      // dialogs 51, 52
// Controls of those windows that the deck builder holds.
int AttribListProc(const FrameMsgHdr *hdr, void *msgData, void *result);          // 70: the agent
int TemplatesStorageMenuProc(const FrameMsgHdr *hdr, void *msgData, void *result);  // 70: the agent, 71: the type
