// Stand-ins for the store's pages and services until they land.
#include "Client/Ui/Store/StoreNotYet.h"

#include "Client/Ui/UiSeam.h"

namespace {

template <const char *Name>
int Page(const FrameMsgHdr *hdr, void *msgData, void *result) {
    static const UiSeamForm form = {Name, nullptr, nullptr};
    return UiSeamProc(form, hdr, msgData, result);
}

constexpr char kCheckout[] = "StoreCheckoutProc";
constexpr char kConfirm[] = "StoreConfirmProc";

}  // namespace

int StoreCheckoutProc(const FrameMsgHdr *h, void *d, void *r) { return Page<kCheckout>(h, d, r); }
int StoreConfirmProc(const FrameMsgHdr *h, void *d, void *r) { return Page<kConfirm>(h, d, r); }

int UiCtlFrameSkinProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    if (hdr->msgId == FRAME_MSG_CLASS_INIT)
        UiSeamCall("UiCtlFrameSkinProc");
    return FrameDefProc(hdr, msgData, result);
}

void UiLanguageIsAvailable() {
    UiSeamCall("UiLanguageIsAvailable()");
}
