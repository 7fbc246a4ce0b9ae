// Stand-ins of the account screens, their dialogs and the name entry.
#include "Client/Ui/Seams/UiAccount.h"
#include "Client/Ui/Seams/UiSeam.h"

// ---- pages and dialogs --------------------------------------------------------------------------
int ActCrEmailProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    // Message 70's record stays as the caller filled it: nothing has been entered.
    static const UiSeamForm form = {"ActCrEmailProc", u"Email", nullptr};
    return UiSeamProc(form, hdr, msgData, result);
}

int ActDlgAuthProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    static const UiSeamForm form = {"ActDlgAuthProc", nullptr, nullptr};
    return UiSeamProc(form, hdr, msgData, result);
}

// Nothing has been entered: the name reads empty and is not valid.
int UiNameCreatorProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    static const UiSeamForm form = {"UiNameCreatorProc", nullptr, nullptr};
    if (hdr->msgId == UI_NAME_MSG_GET_NAME && msgData) {
        auto *get = static_cast<UiNameGetName *>(msgData);
        if (get->buffer && get->length)
            get->buffer[0] = 0;
    } else if (hdr->msgId == UI_NAME_MSG_IS_VALID && msgData) {
        *static_cast<int *>(msgData) = 0;
    }
    return UiSeamProc(form, hdr, msgData, result);
}
