#include "Client/Trade/TradeCli.h"

BOOL TradeCliCancel() { return TRUE; }
BOOL TradeCliSubmitOffer() { return FALSE; }
BOOL TradeCliAddItem(u32, u32) { return FALSE; }
BOOL TradeCliWithdrawOffer() { return FALSE; }
BOOL TradeCliRemoveItem(u32) { return FALSE; }
BOOL TradeCliReleaseGold() { return FALSE; }
BOOL TradeCliSetGold(u32) { return FALSE; }
void TradeCliGetOwnOffer(const TradeOfferItem **items, u32 *count, u32 *gold) {
    *items = nullptr;
    *count = *gold = 0;
}
void TradeCliGetPartnerOffer(const TradeOfferItem **items, u32 *count, u32 *gold) {
    *items = nullptr;
    *count = *gold = 0;
}
BOOL TradeCliIsRequestPending() { return FALSE; }
void TradeCliSetPartnerName(const char16_t *) {}
BOOL TradeCliIsPartnerName(const char16_t *) { return FALSE; }
void TradeCliReset() {}
void TradeCliRegister() {}
