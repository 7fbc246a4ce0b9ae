/*
 * Runs the player's side of a trade as a state machine with one outstanding request. A request
 * checks the session and the pending state, records what it asks for in the context and sends a
 * trade message; items and gold enter the own offer only once the server grants them.
 * TradeCliOnAnswer then applies the request, undoes it or ends the session, and the window learns
 * the result through posted messages. The partner's side arrives unasked and goes straight into
 * the partner offer. Everything shares the TradeCliContext of the current property context, and
 * requests are sent only after a server message has opened the session.
 */
#include "Client/Trade/TradeCli.h"

#include <algorithm>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Client/Trade/TradeCliInt.h"
#include "Client/Trade/TradeMsg.h"
#include "Client/World/World.h"
#include "Client/World/WorldUiMsg.h"
#include "Client/World/WorldUiPayload.h"

namespace {

// Outside a context (start-up, tools) the answers are those of no session.
TradeCliContext s_noContext;

void *CreateSlot() {
    return new TradeCliContext;
}

// The cast back to the type CreateSlot allocated lets delete run the destructor, which frees both
// item lists and the partner's name.
void DestroySlot(void *state) {
    delete (TradeCliContext *)state;
}

// The byte the quantity travels in.
constexpr u32 QUANTITY_MAX = 255;

void EmptyOffer(TradeOffer *offer) {
    offer->gold = 0;
    offer->items.clear();
}

void ClearPending(TradeCliContext *c) {
    c->pending = TRADE_PENDING_NONE;
    c->pendingArg = 0;
    c->pendingQuantity = 0;
}

// The conditions every request but cancel shares. Without an open session no answer would ever
// clear the pending request, so nothing is sent then.
bool CanRequest(const TradeCliContext *c, const char *call) {
    if (!(c->flags & TRADE_FLAG_SESSION)) {
        LogMsg(LOG_TYPE_DEBUG, "%s: no trade session, nothing sent", call);
        return false;
    }
    // One request at a time: the server's answer carries a result code but no request id, so two
    // requests in flight could not be told apart.
    if (c->pending) {
        LogMsg(LOG_TYPE_DEBUG, "%s: request %u still pending, nothing sent", call, c->pending);
        return false;
    }
    return true;
}

void GetOffer(const TradeOffer &offer, const TradeOfferItem **items, u32 *count, u32 *gold) {
    *items = offer.items.empty() ? nullptr : offer.items.data();
    *count = (u32)offer.items.size();
    *gold = offer.gold;
}

// Ends the session: every own item is announced as removed, then the closing message; the state is
// emptied after it, so the window can still read both offers while it handles the message.
void SessionEnd(u32 closingMsg) {
    TradeCliContext *c = TradeCliGetContext();
    for (const TradeOfferItem &item : c->ownOffer.items)
        WorldUiPost(UI_MSG_TRADE_ITEM_REMOVED, &item.itemId);
    WorldUiPost(closingMsg, nullptr);
    // Clearing the flags also closes the session, so a late answer is ignored by TradeCliOnAnswer.
    c->flags = 0;
    ClearPending(c);
    EmptyOffer(&c->ownOffer);
    EmptyOffer(&c->partnerOffer);
}

// Applies the pending request. Submit and cancel fall to the default: submit raised its flag when
// it was sent, and a cancel empties the session only through the answer that ends it. After
// TradeCliSetGold(500), pendingArg holds 500 and ownOffer.gold becomes 500 only here.
void Granted(TradeCliContext *c) {
    switch (c->pending) {
        case TRADE_PENDING_ADD_ITEM: {
            const TradeOfferItem item = {c->pendingArg, c->pendingQuantity};
            c->ownOffer.items.push_back(item);
            WorldUiPost(UI_MSG_TRADE_ITEM_ADDED, &item.itemId);
            break;
        }
        case TRADE_PENDING_WITHDRAW:
            // Withdrawing clears the gold flag too, so TradeCliSetGold is accepted again without a
            // separate release.
            c->flags &= ~(TRADE_FLAG_GOLD | TRADE_FLAG_SUBMITTED);
            break;
        case TRADE_PENDING_REMOVE_ITEM: {
            const u32 itemId = c->pendingArg, quantity = c->pendingQuantity;
            std::vector<TradeOfferItem> &items = c->ownOffer.items;
            // Matches the quantity as well as the id, because an item may have several entries:
            // with (7, 5) and (7, 3) in the offer, TradeCliRemoveItem(7) sent 5, so (7, 5) goes
            // and (7, 3) stays.
            auto it = std::find_if(items.begin(), items.end(), [&](const TradeOfferItem &item) {
                return item.itemId == itemId && item.quantity == quantity;
            });
            if (it != items.end()) {
                items.erase(it);
                WorldUiPost(UI_MSG_TRADE_ITEM_REMOVED, &itemId);
            }
            break;
        }
        case TRADE_PENDING_RELEASE_GOLD:
            c->flags &= ~TRADE_FLAG_GOLD;
            break;
        case TRADE_PENDING_SET_GOLD:
            c->ownOffer.gold = c->pendingArg;
            break;
        default:
            break;
    }
    // Cleared before the message is posted, so a window that answers it with the next request
    // finds nothing pending.
    ClearPending(c);
    WorldUiPost(UI_MSG_TRADE_REQUEST_DONE, nullptr);
}

// Only submit and set gold change a flag when they are sent, so only they have something to undo.
// A refused TradeCliSetGold(500) drops the gold flag and leaves ownOffer.gold as it was; the other
// kinds just stop being pending.
void Refused(TradeCliContext *c) {
    switch (c->pending) {
        case TRADE_PENDING_SUBMIT:
            c->flags &= ~TRADE_FLAG_SUBMITTED;
            break;
        case TRADE_PENDING_SET_GOLD:
            c->flags &= ~TRADE_FLAG_GOLD;
            break;
        default:
            break;
    }
    ClearPending(c);
    WorldUiPost(UI_MSG_TRADE_REQUEST_REFUSED, nullptr);
}

}  // namespace

// Needs both a property context and a filled slot; otherwise the shared s_noContext is returned,
// so the result is never null and callers use it unchecked.
TradeCliContext *TradeCliGetContext() {
    if (PropContextGet())
        if (void *slot = PropGetSlot(PROP_SLOT_TRADE))
            return (TradeCliContext *)slot;
    return &s_noContext;
}

// ---- requests --------------------------------------------------------------------------------------

BOOL TradeCliCancel() {
    TradeCliContext *c = TradeCliGetContext();
    // CanRequest would make a missing session a failure; for a cancel the wanted state is already
    // reached.
    if (!(c->flags & TRADE_FLAG_SESSION))
        return TRUE;
    if (c->pending) {
        LogMsg(LOG_TYPE_DEBUG, "TradeCliCancel: request %u still pending, nothing sent", c->pending);
        return FALSE;
    }
    // Sending the cancel empties nothing; both offers stay readable until the server ends the
    // session.
    c->pending = TRADE_PENDING_CANCEL;
    TradeMsgSend(0x01);
    return TRUE;
}

BOOL TradeCliSubmitOffer() {
    TradeCliContext *c = TradeCliGetContext();
    if (!CanRequest(c, "TradeCliSubmitOffer"))
        return FALSE;
    // Raised at sending rather than at the grant; Refused takes it back.
    c->flags |= TRADE_FLAG_SUBMITTED;
    c->pending = TRADE_PENDING_SUBMIT;
    TradeMsgSend(0x07);
    return TRUE;
}

BOOL TradeCliAddItem(u32 item, u32 quantity) {
    TradeCliContext *c = TradeCliGetContext();
    if (!CanRequest(c, "TradeCliAddItem"))
        return FALSE;
    // Checked before the context is touched, so a bad quantity leaves no request pending.
    if (quantity == 0 || quantity > QUANTITY_MAX) {
        LogMsg(LOG_TYPE_ERROR, "TradeCliAddItem: quantity %u outside 1 to %u, nothing sent", quantity, QUANTITY_MAX);
        return FALSE;
    }
    c->pending = TRADE_PENDING_ADD_ITEM;
    c->pendingArg = item;
    c->pendingQuantity = quantity;
    TradeMsgSend(0x02, item, quantity);
    return TRUE;
}

BOOL TradeCliWithdrawOffer() {
    TradeCliContext *c = TradeCliGetContext();
    if (!CanRequest(c, "TradeCliWithdrawOffer") || !(c->flags & TRADE_FLAG_SUBMITTED))
        return FALSE;
    // The submitted flag stays up until the grant, so a refused withdrawal needs no undoing.
    c->pending = TRADE_PENDING_WITHDRAW;
    TradeMsgSend(0x04);
    return TRUE;
}

BOOL TradeCliRemoveItem(u32 item) {
    TradeCliContext *c = TradeCliGetContext();
    if (!CanRequest(c, "TradeCliRemoveItem"))
        return FALSE;
    const std::vector<TradeOfferItem> &items = c->ownOffer.items;
    // The quantity of the first entry found is kept in pendingQuantity, which lets Granted find an
    // equal entry again when the item is listed more than once.
    auto it = std::find_if(items.begin(), items.end(), [item](const TradeOfferItem &e) { return e.itemId == item; });
    if (it == items.end())
        return FALSE;
    c->pending = TRADE_PENDING_REMOVE_ITEM;
    c->pendingArg = item;
    c->pendingQuantity = it->quantity;
    TradeMsgSend(0x05, item, it->quantity);
    return TRUE;
}

BOOL TradeCliReleaseGold() {
    TradeCliContext *c = TradeCliGetContext();
    if (!CanRequest(c, "TradeCliReleaseGold") || !(c->flags & TRADE_FLAG_GOLD))
        return FALSE;
    c->pending = TRADE_PENDING_RELEASE_GOLD;
    TradeMsgSend(0x06);
    return TRUE;
}

BOOL TradeCliSetGold(u32 gold) {
    TradeCliContext *c = TradeCliGetContext();
    // The gold flag goes up at sending and blocks a second amount until a refusal, a granted
    // release or withdrawal, or the end of the session clears it.
    if (!CanRequest(c, "TradeCliSetGold") || (c->flags & TRADE_FLAG_GOLD))
        return FALSE;
    c->flags |= TRADE_FLAG_GOLD;
    c->pending = TRADE_PENDING_SET_GOLD;
    c->pendingArg = gold;
    TradeMsgSend(0x03, gold);
    return TRUE;
}

// ---- queries ---------------------------------------------------------------------------------------

void TradeCliGetOwnOffer(const TradeOfferItem **items, u32 *count, u32 *gold) {
    GetOffer(TradeCliGetContext()->ownOffer, items, count, gold);
}

void TradeCliGetPartnerOffer(const TradeOfferItem **items, u32 *count, u32 *gold) {
    GetOffer(TradeCliGetContext()->partnerOffer, items, count, gold);
}

BOOL TradeCliIsRequestPending() {
    return TradeCliGetContext()->pending != TRADE_PENDING_NONE;
}

void TradeCliSetPartnerName(const char16_t *name) {
    TradeCliContext *c = TradeCliGetContext();
    if (name)
        c->partnerName = name;
    else
        c->partnerName.reset();
}

BOOL TradeCliIsPartnerName(const char16_t *name) {
    const TradeCliContext *c = TradeCliGetContext();
    // The null test must come first, since comparing a string with a null pointer is undefined.
    return name && c->partnerName && *c->partnerName == name;
}

// ---- what the server drives ------------------------------------------------------------------------

void TradeCliOnRequestByOther(u32 agent) {
    // Set before the window hears of the request, so anything it sends in response passes
    // CanRequest.
    TradeCliGetContext()->flags |= TRADE_FLAG_SESSION;
    // This message does not occupy the pending slot, so the player can make a request at once.
    TradeMsgSend(0x00, agent);
    // The leading 1 marks a request by the other player; TradeCliOnRequestOpened posts 0 there.
    const WorldTradeRequest request = {1, agent};
    WorldUiPost(UI_MSG_TRADE_REQUEST, &request);
}

void TradeCliOnRequestOpened(u32 agent) {
    TradeCliGetContext()->flags |= TRADE_FLAG_SESSION;
    const WorldTradeRequest request = {0, agent};
    WorldUiPost(UI_MSG_TRADE_REQUEST, &request);
}

void TradeCliOnAnswer(u32 result) {
    TradeCliContext *c = TradeCliGetContext();
    if (!(c->flags & TRADE_FLAG_SESSION))
        return;
    switch (result) {
        case 0:
            Granted(c);
            return;
        case 1:
            Refused(c);
            return;
        case 2:
            SessionEnd(UI_MSG_TRADE_CLOSED);
            return;
        case 3:
            // Reports only: the pending request is kept and goes on blocking others.
            WorldUiPost(UI_MSG_TRADE_REPLY_3, nullptr);
            return;
        default:
            return;
    }
}

void TradeCliOnPartnerGold(u32 gold) {
    TradeCliGetContext()->partnerOffer.gold = gold;
    WorldUiPost(UI_MSG_TRADE_PARTNER_GOLD, nullptr);
}

// Appends without merging, so a repeated id makes a second entry. With 63 entries one more fits;
// at 64 the list is left alone and the reason is returned. No UI message is posted from here.
const char *TradeCliOnPartnerItem(u32 item, u32 quantity) {
    std::vector<TradeOfferItem> &items = TradeCliGetContext()->partnerOffer.items;
    if (items.size() >= TRADE_PARTNER_ITEMS_MAX)
        return "partner offer full";
    items.push_back({item, quantity});
    return nullptr;
}

void TradeCliOnAccepted() {
    WorldUiPost(UI_MSG_TRADE_ACCEPTED, nullptr);
}

void TradeCliOnPartnerReset(BOOL submittedCleared) {
    TradeCliContext *c = TradeCliGetContext();
    // Emptied before the message, unlike in SessionEnd, so a window that reads the offer while
    // handling it finds it empty.
    EmptyOffer(&c->partnerOffer);
    if (submittedCleared)
        c->flags &= ~TRADE_FLAG_SUBMITTED;
    WorldUiPost(UI_MSG_TRADE_OFFER_RESET, nullptr);
}

void TradeCliOnCompleted() {
    SessionEnd(UI_MSG_TRADE_COMPLETED);
}

// ---- lifecycle -------------------------------------------------------------------------------------

void TradeCliReset() {
    TradeCliContext *c = TradeCliGetContext();
    c->flags = 0;
    ClearPending(c);
    EmptyOffer(&c->ownOffer);
    EmptyOffer(&c->partnerOffer);
}

void TradeCliRegister() {
    PropRegisterCreate(PROP_SLOT_TRADE, CreateSlot);
    PropRegisterDestroy(PROP_SLOT_TRADE, DestroySlot);
}
