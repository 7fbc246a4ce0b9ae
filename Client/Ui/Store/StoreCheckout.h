// The checkout page (the store's child STORE_CHILD_CHECKOUT): the cart once more, the order's
// totals and payment options asked of the shop, the payment and billing-address forms, and
// whether everything the purchase needs is filled in. And the confirmation page
// (STORE_CHILD_CONFIRM) after a successful purchase: the order number, the totals, two ways on.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Client/Ui/Store/Store.h"
#include "Engine/Frame/Frame.h"

// ---- checkout page ------------------------------------------------------------------------------
// Messages from the store frame: STORE_PAGE_MSG_FILL fills the zeroed StoreCheckoutRecord at its
// result; STORE_PAGE_MSG_71 asks for the totals again a second later. It notifies the store
// STORE_CHECKOUT_NOTIFY_READY (data: 1 when the purchase may go, else 0) whenever that changes, and
// STORE_CHECKOUT_NOTIFY_IDLE after STORE_CHECKOUT_IDLE_SECONDS without a change in its forms.
int StoreCheckoutProc(const FrameMsgHdr *hdr, void *msgData, void *result);

enum : u32 {
    STORE_CHECKOUT_CHILD_CART = 0,      // the read-only cart list
    STORE_CHECKOUT_CHILD_CARD = 1,      // the payment form, StoreCardFormProc (StoreForms.h)
    STORE_CHECKOUT_CHILD_BILLING = 2,   // the billing-address form, StoreBillingFormProc
    STORE_CHECKOUT_CHILD_TOTALS = 3,
    STORE_CHECKOUT_CHILD_LABEL = 4,
    STORE_CHECKOUT_CHILD_ERROR = 6,     // error box of the subtotal request
};
enum : u32 {
    STORE_CHECKOUT_NOTIFY_READY = 6,
    STORE_CHECKOUT_NOTIFY_IDLE = 7,
};
// The page's completeness bits; the purchase may go at STORE_CHECKOUT_READY_ALL.
enum : u32 {
    STORE_CHECKOUT_READY_BILLING = 1,   // the billing form reports its required fields filled
    STORE_CHECKOUT_READY_CARD = 2,      // the payment form likewise
    STORE_CHECKOUT_READY_SUBTOTAL = 4,  // a subtotal answer without error for the current cart
    STORE_CHECKOUT_READY_COUNTS = 8,    // every cart line has a count other than 0
    STORE_CHECKOUT_READY_ALL = 15,
};
// Timer codes.
enum : u32 {
    STORE_CHECKOUT_TIMER_SUBTOTAL = 0,
    STORE_CHECKOUT_TIMER_IDLE = 1,
};
constexpr float STORE_CHECKOUT_IDLE_SECONDS = 600;
constexpr float STORE_CHECKOUT_RETRY_SECONDS = 1;
// The subtotal answer (client message 60, STORE_CARD_OPTIONS_BYTES): its error while the shop is
// not ready yet, asked again each second.
constexpr u32 STORE_SUBTOTAL_NOT_READY = 34;

// Tests: the page's completeness bits.
u32 StoreCheckoutGetReadyForTest(FrameId page);

// ---- confirmation page --------------------------------------------------------------------------
// Message STORE_PAGE_MSG_FILL (data: const StorePurchaseShown *) shows the purchase. It notifies
// the store STORE_CONFIRM_NOTIFY_CLOSE or STORE_CONFIRM_NOTIFY_SHOP_ON when a button is clicked.
int StoreConfirmProc(const FrameMsgHdr *hdr, void *msgData, void *result);

enum : u32 {
    STORE_CONFIRM_CHILD_SHOP_ON = 0,
    STORE_CONFIRM_CHILD_CLOSE = 1,
    STORE_CONFIRM_CHILD_ORDER = 2,
    STORE_CONFIRM_CHILD_TOTALS = 3,
};
enum : u32 {
    STORE_CONFIRM_NOTIFY_CLOSE = 6,
    STORE_CONFIRM_NOTIFY_SHOP_ON = 7,
};
// The purchase answer's order number.
constexpr unsigned STORE_PURCHASE_ORDER_OFFSET = 12;
