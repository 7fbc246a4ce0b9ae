// Stand-in of the in-game store page. It never opens, so it never switches the text language.
#include "Client/Ui/Seams/Store.h"
#include "Client/Ui/Seams/UiSeam.h"

int StoreFrameProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    static const UiSeamForm form = {"StoreFrameProc", nullptr, nullptr};
    return UiSeamProc(form, hdr, msgData, result);
}
