// The store's pages and services that have not landed: stand-in pages on the shell's stand-in
// procedure (each records its messages and notifies nothing by itself) and stand-in calls.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

// The checkout page's payment and billing-address forms.
int StoreCardFormProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int StoreBillingFormProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int StoreAccountLoginProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int StoreAccountNewProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int StoreLinkExistingProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int StorePhonePaymentProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int StorePromoProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int StoreStartPageProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int StoreProductListProc(const FrameMsgHdr *hdr, void *msgData, void *result);

// Applies a language change held back while the store was open.
void UiLanguageIsAvailable();
