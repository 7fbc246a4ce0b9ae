// The trade client: one player-to-player trade session, the player's own offer and the partner's,
// the partner's name, and the one request the server has not answered yet. The trade window calls
// these operations and listens to the UI_MSG_TRADE_* messages; the server drives the session
// through the trade messages of the game channel (TradeMsg.h).
#pragma once

#include "Base/Os/OsTypes.h"

struct TradeOfferItem {
    u32 itemId;
    u32 quantity;
};

// ---- requests: 1 when the message was sent, 0 when refused locally (nothing sent, state unchanged).
// Every request but cancel needs an open session and no request pending.
// No session open: 1 without sending anything.
BOOL TradeCliCancel();
BOOL TradeCliSubmitOffer();
// The quantity travels as a byte: 0 and above 255 are refused.
BOOL TradeCliAddItem(u32 item, u32 quantity);
// Needs the offer submitted.
BOOL TradeCliWithdrawOffer();
// Needs the item in the own offer; its first entry's quantity is sent.
BOOL TradeCliRemoveItem(u32 item);
// Needs the gold offered.
BOOL TradeCliReleaseGold();
// Needs the gold not offered yet.
BOOL TradeCliSetGold(u32 gold);

// ---- queries. The item pointer stays valid until the offer changes; null with count 0 when empty.
void TradeCliGetOwnOffer(const TradeOfferItem **items, u32 *count, u32 *gold);
void TradeCliGetPartnerOffer(const TradeOfferItem **items, u32 *count, u32 *gold);
// The trade window ignores its controls meanwhile.
BOOL TradeCliIsRequestPending();
// Keeps a copy; null forgets the name.
void TradeCliSetPartnerName(const char16_t *name);
// A name is stored and equals name exactly.
BOOL TradeCliIsPartnerName(const char16_t *name);

// ---- lifecycle
// Ends the session without a UI message: both offers emptied, flags and the pending request
// cleared; the partner's name stays. Run when the game connection drops.
void TradeCliReset();
// Registers the slot PROP_SLOT_TRADE.
void TradeCliRegister();
