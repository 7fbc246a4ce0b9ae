// Stand-ins for the store's pages and services until they land.
#include "Client/Ui/Store/StoreNotYet.h"

#include "Client/Ui/UiSeam.h"

namespace {

template <const char *Name>
int Page(const FrameMsgHdr *hdr, void *msgData, void *result) {
    static const UiSeamForm form = {Name, nullptr, nullptr};
    return UiSeamProc(form, hdr, msgData, result);
}

constexpr char kPhone[] = "StorePhonePaymentProc";
constexpr char kPromo[] = "StorePromoProc";
constexpr char kStart[] = "StoreStartPageProc";
constexpr char kProducts[] = "StoreProductListProc";

}  // namespace

int StorePhonePaymentProc(const FrameMsgHdr *h, void *d, void *r) { return Page<kPhone>(h, d, r); }
int StorePromoProc(const FrameMsgHdr *h, void *d, void *r) { return Page<kPromo>(h, d, r); }
int StoreStartPageProc(const FrameMsgHdr *h, void *d, void *r) { return Page<kStart>(h, d, r); }
int StoreProductListProc(const FrameMsgHdr *h, void *d, void *r) { return Page<kProducts>(h, d, r); }

int UiCtlFrameSkinProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    if (hdr->msgId == FRAME_MSG_CLASS_INIT)
        UiSeamCall("UiCtlFrameSkinProc");
    return FrameDefProc(hdr, msgData, result);
}

void UiLanguageIsAvailable() {
    UiSeamCall("UiLanguageIsAvailable()");
}
