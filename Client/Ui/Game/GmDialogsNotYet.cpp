/*
 * Expands UI_SEAM_PROC once for each dialog window, so that code naming one of these frame
 * procedures has a definition to link to. No window gets behaviour of its own here.
 */
#include "Client/Ui/Game/GmDialogsNotYet.h"

#include "Client/Ui/UiSeam.h"

// Its declaration comes from GmDeckBuilder.h, not from this unit's header, and has the same
// procedure signature.
UI_SEAM_PROC(GmDeckBuilderProc)

UI_SEAM_PROC(FeatBoardProc)
UI_SEAM_PROC(GmFriendsListProc)
UI_SEAM_PROC(GmHelpGuideProc)
UI_SEAM_PROC(GmMapWindowProc)

UI_SEAM_PROC(GmDyeProc)
UI_SEAM_PROC(GmHairStyleProc)
UI_SEAM_PROC(InvProc)
UI_SEAM_PROC(InvAccountProc)
UI_SEAM_PROC(InvAggregateProc)
UI_SEAM_PROC(InvAuxProc)
UI_SEAM_PROC(InvEquipSetProc)
UI_SEAM_PROC(InvUpgradeProc)
UI_SEAM_PROC(GmMercenaryRosterProc)
UI_SEAM_PROC(GmNpcProc)
UI_SEAM_PROC(InvSalvageProc)
UI_SEAM_PROC(GmTradeProc)
UI_SEAM_PROC(VnFrameProc)

UI_SEAM_PROC(AttribFrameProc)
UI_SEAM_PROC(AtnMainProc)
UI_SEAM_PROC(GuildWindowProc)
UI_SEAM_PROC(ObGameSelectProc)
UI_SEAM_PROC(PtBattleGuideProc)
UI_SEAM_PROC(PtMinionRosterProc)
UI_SEAM_PROC(PtSearchProc)
UI_SEAM_PROC(PvpItemCreateProc)
UI_SEAM_PROC(QuestLogProc)
UI_SEAM_PROC(ScoreChartTopProc)
UI_SEAM_PROC(TemplatesCodeProc)
UI_SEAM_PROC(TemplatesLoadProc)
UI_SEAM_PROC(TemplatesManageProc)
UI_SEAM_PROC(TemplatesSaveProc)
