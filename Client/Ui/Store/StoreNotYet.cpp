// Stand-ins for the store's pages and services until they land.
#include "Client/Ui/Store/StoreNotYet.h"

#include "Client/Ui/UiSeam.h"

namespace {

template <const char *Name>
int Page(const FrameMsgHdr *hdr, void *msgData, void *result) {
    static const UiSeamForm form = {Name, nullptr, nullptr};
    return UiSeamProc(form, hdr, msgData, result);
}

constexpr char kCardForm[] = "StoreCardFormProc";
constexpr char kBillingForm[] = "StoreBillingFormProc";
constexpr char kAccountLogin[] = "StoreAccountLoginProc";
constexpr char kAccountNew[] = "StoreAccountNewProc";
constexpr char kLink[] = "StoreLinkExistingProc";
constexpr char kPhone[] = "StorePhonePaymentProc";
constexpr char kPromo[] = "StorePromoProc";
constexpr char kStart[] = "StoreStartPageProc";
constexpr char kProducts[] = "StoreProductListProc";

}  // namespace

int StoreCardFormProc(const FrameMsgHdr *h, void *d, void *r) { return Page<kCardForm>(h, d, r); }
int StoreBillingFormProc(const FrameMsgHdr *h, void *d, void *r) { return Page<kBillingForm>(h, d, r); }
int StoreAccountLoginProc(const FrameMsgHdr *h, void *d, void *r) { return Page<kAccountLogin>(h, d, r); }
int StoreAccountNewProc(const FrameMsgHdr *h, void *d, void *r) { return Page<kAccountNew>(h, d, r); }
int StoreLinkExistingProc(const FrameMsgHdr *h, void *d, void *r) { return Page<kLink>(h, d, r); }
int StorePhonePaymentProc(const FrameMsgHdr *h, void *d, void *r) { return Page<kPhone>(h, d, r); }
int StorePromoProc(const FrameMsgHdr *h, void *d, void *r) { return Page<kPromo>(h, d, r); }
int StoreStartPageProc(const FrameMsgHdr *h, void *d, void *r) { return Page<kStart>(h, d, r); }
int StoreProductListProc(const FrameMsgHdr *h, void *d, void *r) { return Page<kProducts>(h, d, r); }

void UiLanguageIsAvailable() {
    UiSeamCall("UiLanguageIsAvailable()");
}
