// The store's pages and services that have not landed: stand-in pages on the shell's stand-in
// procedure (each records its messages and notifies nothing by itself) and stand-in calls.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

int StorePhonePaymentProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int StorePromoProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int StoreStartPageProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int StoreProductListProc(const FrameMsgHdr *hdr, void *msgData, void *result);

// The skin border class of the game's panels, not built yet: it draws nothing.
int UiCtlFrameSkinProc(const FrameMsgHdr *hdr, void *msgData, void *result);

// Applies a language change held back while the store was open.
void UiLanguageIsAvailable();
