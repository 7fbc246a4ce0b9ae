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
constexpr char kAccountLogin[] = "StoreAccountLoginProc";
constexpr char kAccountNew[] = "StoreAccountNewProc";
constexpr char kLink[] = "StoreLinkExistingProc";

}  // namespace

int StoreCheckoutProc(const FrameMsgHdr *h, void *d, void *r) { return Page<kCheckout>(h, d, r); }
int StoreConfirmProc(const FrameMsgHdr *h, void *d, void *r) { return Page<kConfirm>(h, d, r); }
int StoreAccountLoginProc(const FrameMsgHdr *h, void *d, void *r) { return Page<kAccountLogin>(h, d, r); }
int StoreAccountNewProc(const FrameMsgHdr *h, void *d, void *r) { return Page<kAccountNew>(h, d, r); }
int StoreLinkExistingProc(const FrameMsgHdr *h, void *d, void *r) { return Page<kLink>(h, d, r); }

void UiLanguageIsAvailable() {
    UiSeamCall("UiLanguageIsAvailable()");
}
