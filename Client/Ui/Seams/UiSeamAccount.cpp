// Stand-ins of the account pages not landed yet.
#include "Client/Ui/Seams/UiAccount.h"
#include "Client/Ui/Seams/UiSeam.h"

// ---- pages and dialogs --------------------------------------------------------------------------
int ActCrEmailProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    // Message 70's record stays as the caller filled it: nothing has been entered.
    static const UiSeamForm form = {"ActCrEmailProc", u"Email", nullptr};
    return UiSeamProc(form, hdr, msgData, result);
}
