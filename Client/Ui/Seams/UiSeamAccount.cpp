// Stand-ins of the account screens and their dialogs.
#include "Client/Ui/Seams/UiAccount.h"
#include "Client/Ui/Seams/UiSeam.h"

// ---- pages and dialogs --------------------------------------------------------------------------
int ActDlgAuthProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    static const UiSeamForm form = {"ActDlgAuthProc", nullptr, nullptr};
    return UiSeamProc(form, hdr, msgData, result);
}
