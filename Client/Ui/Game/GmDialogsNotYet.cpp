#include "Client/Ui/Game/GmDialogsNotYet.h"

#include "Client/Ui/UiSeam.h"

#define GM_DIALOG_STAND_IN(Name)                                                 \
    int Name(const FrameMsgHdr *hdr, void *msgData, void *result) {              \
        static const UiSeamForm form = {#Name, nullptr, nullptr};                \
        return UiSeamProc(form, hdr, msgData, result);                           \
    }

GM_DIALOG_STAND_IN(GmAgentCommanderProc)
GM_DIALOG_STAND_IN(GmPetCommanderProc)
GM_DIALOG_STAND_IN(GmAnnouncementProc)
GM_DIALOG_STAND_IN(GmDeckBuilderProc)
GM_DIALOG_STAND_IN(GmSelectMissionProc)
GM_DIALOG_STAND_IN(GmSkCaptureProc)
GM_DIALOG_STAND_IN(GmSkPlaceProc)
GM_DIALOG_STAND_IN(GmSkTomeProc)
GM_DIALOG_STAND_IN(GmVoteProc)

GM_DIALOG_STAND_IN(FeatBoardProc)
GM_DIALOG_STAND_IN(GmFriendsListProc)
GM_DIALOG_STAND_IN(GmHelpGuideProc)
GM_DIALOG_STAND_IN(GmMapWindowProc)

GM_DIALOG_STAND_IN(GmDyeProc)
GM_DIALOG_STAND_IN(GmHairStyleProc)
GM_DIALOG_STAND_IN(InvProc)
GM_DIALOG_STAND_IN(InvAccountProc)
GM_DIALOG_STAND_IN(InvAggregateProc)
GM_DIALOG_STAND_IN(InvAuxProc)
GM_DIALOG_STAND_IN(InvEquipSetProc)
GM_DIALOG_STAND_IN(InvUpgradeProc)
GM_DIALOG_STAND_IN(GmMercenaryRosterProc)
GM_DIALOG_STAND_IN(GmNpcProc)
GM_DIALOG_STAND_IN(InvSalvageProc)
GM_DIALOG_STAND_IN(GmTradeProc)
GM_DIALOG_STAND_IN(VnFrameProc)

GM_DIALOG_STAND_IN(AttribFrameProc)
GM_DIALOG_STAND_IN(AtnMainProc)
GM_DIALOG_STAND_IN(GuildWindowProc)
GM_DIALOG_STAND_IN(ObGameSelectProc)
GM_DIALOG_STAND_IN(PtBattleGuideProc)
GM_DIALOG_STAND_IN(PtMinionRosterProc)
GM_DIALOG_STAND_IN(PtSearchProc)
GM_DIALOG_STAND_IN(PvpItemCreateProc)
GM_DIALOG_STAND_IN(QuestLogProc)
GM_DIALOG_STAND_IN(ScoreChartTopProc)
GM_DIALOG_STAND_IN(TemplatesCodeProc)
GM_DIALOG_STAND_IN(TemplatesLoadProc)
GM_DIALOG_STAND_IN(TemplatesManageProc)
GM_DIALOG_STAND_IN(TemplatesSaveProc)
