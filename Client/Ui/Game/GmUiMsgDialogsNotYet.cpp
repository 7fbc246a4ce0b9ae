#include "Client/Ui/Game/GmUiMsgDialogsNotYet.h"

#include "Client/Ui/Game/GmContext.h"
#include "Client/Ui/UiSeam.h"

#define GM_STAND_IN(Name)                                                        \
    int Name(const FrameMsgHdr *hdr, void *msgData, void *result) {              \
        static const UiSeamForm form = {#Name, nullptr, nullptr};                \
        return UiSeamProc(form, hdr, msgData, result);                           \
    }

GM_STAND_IN(GmNotifyTextProc)
GM_STAND_IN(GmHintProc)
GM_STAND_IN(GmCompletionProc)
GM_STAND_IN(GmSkListPanelProc)
GM_STAND_IN(GmSkListWindowProc)
GM_STAND_IN(PtRedirectProc)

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
