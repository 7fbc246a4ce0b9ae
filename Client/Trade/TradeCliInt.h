// The trade client's context (property slot PROP_SLOT_TRADE) and what its message handlers drive.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Base/Os/OsTypes.h"
#include "Client/Trade/TradeCli.h"

// TradeCliContext.flags
enum : u32 {
    TRADE_FLAG_SESSION = 0x1,    // a session is open
    TRADE_FLAG_GOLD = 0x2,       // the own gold is being or has been set
    TRADE_FLAG_SUBMITTED = 0x4,  // the own offer is submitted
};

// TradeCliContext.pending: the request awaiting the server's answer.
enum : u32 {
    TRADE_PENDING_NONE = 0,
    TRADE_PENDING_CANCEL = 1,
    TRADE_PENDING_SUBMIT = 2,
    TRADE_PENDING_ADD_ITEM = 3,
    TRADE_PENDING_WITHDRAW = 4,
    TRADE_PENDING_REMOVE_ITEM = 5,
    TRADE_PENDING_RELEASE_GOLD = 6,
    TRADE_PENDING_SET_GOLD = 7,
};

// The partner's list grows only by the server's records; it stops here.
constexpr unsigned TRADE_PARTNER_ITEMS_MAX = 64;

struct TradeOffer {
    u32 gold = 0;
    std::vector<TradeOfferItem> items;
};

struct TradeCliContext {
    u32 flags = 0;            // TRADE_FLAG_*
    u32 pending = 0;          // TRADE_PENDING_*
    u32 pendingArg = 0;       // item id or gold of the pending request
    u32 pendingQuantity = 0;  // quantity of a pending item request
    TradeOffer ownOffer;
    TradeOffer partnerOffer;
    std::optional<std::u16string> partnerName;
};

TradeCliContext *TradeCliGetContext();

// ---- what the server's trade messages drive
void TradeCliOnRequestByOther(u32 agent);
void TradeCliOnRequestOpened(u32 agent);
void TradeCliOnAnswer(u32 result);
void TradeCliOnPartnerGold(u32 gold);
// Null when appended, else the reason the record is dropped.
const char *TradeCliOnPartnerItem(u32 item, u32 quantity);
void TradeCliOnAccepted();
// submittedCleared: the server's 0x07 also clears the own submitted flag.
void TradeCliOnPartnerReset(BOOL submittedCleared);
void TradeCliOnCompleted();
