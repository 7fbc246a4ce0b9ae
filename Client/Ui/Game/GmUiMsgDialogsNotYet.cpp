#include "Client/Ui/Game/GmUiMsgDialogsNotYet.h"

#include "Client/Ui/Game/GmContext.h"
#include "Client/Ui/UiSeam.h"

UI_SEAM_PROC(GmNotifyTextProc)
UI_SEAM_PROC(GmHintProc)
UI_SEAM_PROC(GmSkListPanelProc)
UI_SEAM_PROC(GmSkListWindowProc)
UI_SEAM_PROC(PtRedirectProc)

unsigned GmHeroCommanderGetSlot(u32 heroId) {
    const GmContext *context = GmContextGet();
    for (unsigned slot = 0; slot < DLG_AGENT_COMMANDERS; ++slot)
        if (heroId && context->heroCommanderSlot[slot] == heroId)
            return slot;
    return DLG_AGENT_COMMANDERS;
}

void GmHeroCommanderSync() {
    UiSeamCall("GmHeroCommanderSync()");
}

void GmHeroCommanderRemove(u32 heroId) {
    UiSeamCall("GmHeroCommanderRemove(%u)", heroId);
}

void GmCtlSkListContextAddHero(u32 agentId) {
    UiSeamCall("GmCtlSkListContextAddHero(%u)", agentId);
}
