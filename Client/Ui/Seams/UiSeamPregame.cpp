// Stand-in of the pre-game's creation choice page.
#include "Client/Ui/Seams/UiCharCreatePrepare.h"
#include "Client/Ui/Seams/UiSeam.h"

int UiCharCreatePrepareProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    static const UiSeamForm form = {"UiCharCreatePrepareProc", nullptr, nullptr};
    return UiSeamProc(form, hdr, msgData, result);
}
