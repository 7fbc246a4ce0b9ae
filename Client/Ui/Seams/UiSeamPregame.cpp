// Stand-ins of the character-creation pages.
#include "Client/Ui/Game/CharCreate/CharCreate.h"
#include "Client/Ui/Seams/UiCharCreatePrepare.h"
#include "Client/Ui/Seams/UiSeam.h"

int UiCharCreatePrepareProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    static const UiSeamForm form = {"UiCharCreatePrepareProc", nullptr, nullptr};
    return UiSeamProc(form, hdr, msgData, result);
}

int CharCreateProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    static const UiSeamForm form = {"CharCreateProc", nullptr, nullptr};
    return UiSeamProc(form, hdr, msgData, result);
}
