/*
 * Defines the overlay flash's frame procedure as a form of that name handed to UiSeamProc, which
 * answers its messages in its place.
 */
#include "Client/Ui/Game/GmUiMsgWorldNotYet.h"

#include "Client/Ui/UiSeam.h"

#define GM_UI_MSG_STAND_IN(Name)                                                 \
    int Name(const FrameMsgHdr *hdr, void *msgData, void *result) {              \
        static const UiSeamForm form = {#Name, nullptr, nullptr};                \
        return UiSeamProc(form, hdr, msgData, result);                           \
    }

GM_UI_MSG_STAND_IN(GmOverlayFlashProc)
