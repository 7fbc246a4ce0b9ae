/*
 * Defines three procedures through UI_SEAM_PROC and passes GmCtlSkListContextAddHero's agent id to
 * UiSeamCall.
 */
#include "Client/Ui/Game/GmUiMsgDialogsNotYet.h"

#include "Client/Ui/UiSeam.h"

UI_SEAM_PROC(GmSkListPanelProc)
UI_SEAM_PROC(GmSkListWindowProc)
UI_SEAM_PROC(PtRedirectProc)

void GmCtlSkListContextAddHero(u32 agentId) {
    UiSeamCall("GmCtlSkListContextAddHero(%u)", agentId);
}
