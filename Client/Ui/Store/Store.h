// The in-game store: the shopping cart, the shared page controls and the backdrop.
#pragma once

#include <stddef.h>

#include "Base/Os/OsTypes.h"

// The currencies the store prices in.
constexpr unsigned STORE_CURRENCIES = 4;

#include "Engine/Frame/Frame.h"

struct VcCheckoutForm;

// ---- the store frame ------------------------------------------------------------------------------
// Child 4 of the "Game" frame. Create parameter: a StoreCreateParam. Notifies its parent
// STORE_NOTIFY_CLOSED when the player leaves; the parent then destroys it.
int StoreFrameProc(const FrameMsgHdr *hdr, void *msgData, void *result);
struct StoreCreateParam {
    u32 storeContext;   // sent with the store-opening request
    u32 offerFlags;     // STORE_OFFER_* (StoreShopCart.h)
    u32 announcePromo;  // 1: the first catalogue shows the promotion page
};
constexpr u32 STORE_NOTIFY_CLOSED = 6;
// Fills the shell's screen-table entries of the store.
void StoreRegister();
// The page state of the live store frame, ~0u when store is not it.
u32 StoreGetState(FrameId store);

// The buttons and decorations of the page table.
int StoreBtnCancelProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int StoreBtnPrevProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int StoreBtnNextProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int StoreBtnCheckoutNextProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int StoreTopBarProc(const FrameMsgHdr *hdr, void *msgData, void *result);
// Notifies its parent STORE_LOGO_NOTIFY_CLICK when clicked.
int StoreLogoProc(const FrameMsgHdr *hdr, void *msgData, void *result);
constexpr u32 STORE_LOGO_NOTIFY_CLICK = 6;
int StoreWarningProc(const FrameMsgHdr *hdr, void *msgData, void *result);

// Page states; STORE_STATE_MARK is a link target only: a live Next without a page behind it.
enum : u32 {
    STORE_STATE_CHECKOUT = 0,
    STORE_STATE_CONFIRM = 1,
    STORE_STATE_CREATE_LOGIN = 2,
    STORE_STATE_CREATE_NEW = 3,
    STORE_STATE_LINK_CHOICE = 4,
    STORE_STATE_LINK_LOGIN = 5,
    STORE_STATE_PHONE = 6,
    STORE_STATE_PROMO = 7,
    STORE_STATE_START = 8,
    STORE_STATE_STORE_START = 9,
    STORE_STATE_STORE_LAST = 10,
    STORE_STATES = 11,
    STORE_STATE_MARK = 11,
};

// Child codes: the page rows, then the boxes made on demand.
enum : u32 {
    STORE_CHILD_BTN_CANCEL = 0,
    STORE_CHILD_BTN_NEXT = 1,
    STORE_CHILD_BTN_PREV = 2,
    STORE_CHILD_BTN_SHOP_PREV = 3,
    STORE_CHILD_CATEGORIES = 4,
    STORE_CHILD_CHECKOUT = 5,
    STORE_CHILD_CHECKOUT_NEXT = 6,
    STORE_CHILD_CONFIRM = 7,
    STORE_CHILD_CREATE_LOGIN = 8,
    STORE_CHILD_CREATE_NEW = 9,
    STORE_CHILD_NEW_NEXT = 10,
    STORE_CHILD_LINK_EXISTING = 11,
    STORE_CHILD_LOGIN_NEXT = 12,
    STORE_CHILD_LOGO = 13,
    STORE_CHILD_PHONE = 14,
    STORE_CHILD_PROMO = 15,
    STORE_CHILD_NAV_BAR = 16,
    STORE_CHILD_START = 17,
    STORE_CHILD_PRODUCTS = 18,
    STORE_CHILD_TOP_BAR = 19,
    STORE_CHILD_WARNING = 20,
    STORE_PAGE_ROWS = 21,
    STORE_CHILD_ASK_LEAVE = 22,       // leaving with a filled cart
    STORE_CHILD_WAIT_PURCHASE = 23,
    STORE_CHILD_WAIT_ACCOUNT = 24,
    STORE_CHILD_NET_CANCEL = 25,
    STORE_CHILD_ASK_LEAVE_CHECKOUT = 26,
    STORE_CHILD_ERROR_OPEN = 27,      // store opening and account requests
    STORE_CHILD_ERROR_CATALOGUE = 28,
    STORE_CHILD_ERROR_PURCHASE = 29,
    STORE_CHILD_ERROR_REFUSED = 30,   // opening refused with code 11
    STORE_CHILD_ERROR_PHONE = 31,
};

// What the store frame sends its pages. Message 70 (STORE_PAGE_MSG_FILL) asks the checkout page
// to fill the zeroed StoreCheckoutRecord at its result, the account pages the StoreAccountRecord
// at theirs; to the link page it means "start afresh", to the confirmation page "show this
// purchase" (data: a const StorePurchaseShown *), to the product list "back to the first list".
// The phone payment page's notification 6 carries its failed answer (client message 190,
// STORE_PHONE_ANSWER_BYTES).
enum : u32 {
    STORE_PAGE_MSG_FILL = 70,
    STORE_PAGE_MSG_71 = 71,      // checkout: re-read the cart; link page: fill the StoreLoginRecord
                                 // at its result;
                                 // navigation bar: the cart button's rect (result Rect2f, its client
                                 // coordinates)
    STORE_NAV_MSG_EMPTY_CART = 72,
    STORE_NAV_MSG_CART_FILLED = 73,  // data: BOOL
};

constexpr unsigned STORE_PHONE_ANSWER_BYTES = 92;

// The checkout record the checkout page and its two forms fill (1,824 bytes; texts UTF-16, each
// terminated inside its field). It holds the card, so whoever fills one wipes it once its request
// is built.
constexpr unsigned STORE_CHECKOUT_RECORD_BYTES = 1824;
constexpr unsigned STORE_CHECKOUT_LINES = 100;
struct StoreCheckoutRecord {
    u32 lineCount;                            // every cart line, also those with count 0
    u32 itemCodes[STORE_CHECKOUT_LINES];      // StoreItemGetShopCode of each line's item
    u32 counts[STORE_CHECKOUT_LINES];
    u32 cardType;                             // the chosen payment option's type, 1..13
    char16_t securityCode[6];
    u32 issueNumber;                          // types 8 and 9
    u32 startMonth;                           // 1..12, 0: the card has no start date
    u32 startYear;                            // modulo 100, 0: no start date
    char16_t cardName[64];
    char16_t street[64];                      // line 1, then U+000A and line 2 when there is one
    char16_t city[28];
    char16_t stateCode[3];                    // the US state's code; "Ot" for other countries
    char16_t stateName[28];                   // the state's name when the state is "Ot"
    char16_t country[3];
    char16_t province[28];                    // always empty
    char16_t cardNumber[64];
    char16_t postalCode[12];
    char16_t expiry[64];                      // "MM/YYYY"
    char16_t bankField1[64];                  // type 12
    char16_t bankField2[64];
    char16_t bankField3[10];
};

static_assert(sizeof(StoreCheckoutRecord) == STORE_CHECKOUT_RECORD_BYTES);
static_assert(offsetof(StoreCheckoutRecord, itemCodes) == 4);
static_assert(offsetof(StoreCheckoutRecord, counts) == 404);
static_assert(offsetof(StoreCheckoutRecord, cardType) == 804);
static_assert(offsetof(StoreCheckoutRecord, securityCode) == 808);
static_assert(offsetof(StoreCheckoutRecord, issueNumber) == 820);
static_assert(offsetof(StoreCheckoutRecord, startMonth) == 824);
static_assert(offsetof(StoreCheckoutRecord, startYear) == 828);
static_assert(offsetof(StoreCheckoutRecord, cardName) == 832);
static_assert(offsetof(StoreCheckoutRecord, street) == 960);
static_assert(offsetof(StoreCheckoutRecord, city) == 1088);
static_assert(offsetof(StoreCheckoutRecord, stateCode) == 1144);
static_assert(offsetof(StoreCheckoutRecord, stateName) == 1150);
static_assert(offsetof(StoreCheckoutRecord, country) == 1206);
static_assert(offsetof(StoreCheckoutRecord, province) == 1212);
static_assert(offsetof(StoreCheckoutRecord, cardNumber) == 1268);
static_assert(offsetof(StoreCheckoutRecord, postalCode) == 1396);
static_assert(offsetof(StoreCheckoutRecord, expiry) == 1420);
static_assert(offsetof(StoreCheckoutRecord, bankField1) == 1548);
static_assert(offsetof(StoreCheckoutRecord, bankField2) == 1676);
static_assert(offsetof(StoreCheckoutRecord, bankField3) == 1804);

// The account pages' record of a new store account (1,428 bytes).
constexpr unsigned STORE_ACCOUNT_RECORD_BYTES = 1428;
struct StoreAccountRecord {
    u32 birthYear;
    u32 birthMonth;            // 1..12
    u32 birthDay;              // 1..31
    u32 firstChoice;           // 1: the first of the page's two radio buttons
    char16_t accountName[36];  // the texts from here on the request's text area
    char16_t password[16];
    char16_t question[256];
    char16_t answer[32];
    char16_t firstName[28];
    char16_t lastName[28];
    char16_t address1[32];
    char16_t address2[32];
    char16_t city[28];
    char16_t state[32];        // two units, "Ot" outside the United States
    char16_t stateName[32];
    char16_t country[28];      // two units
    char16_t province[28];     // always empty
    char16_t postalCode[12];
    char16_t phone[20];
    char16_t email[64];
    u32 agreed;                // the login page's check box
};
static_assert(sizeof(StoreAccountRecord) == STORE_ACCOUNT_RECORD_BYTES);
static_assert(offsetof(StoreAccountRecord, accountName) == 16 && offsetof(StoreAccountRecord, password) == 88 &&
              offsetof(StoreAccountRecord, question) == 120 && offsetof(StoreAccountRecord, answer) == 632 &&
              offsetof(StoreAccountRecord, firstName) == 696 && offsetof(StoreAccountRecord, lastName) == 752 &&
              offsetof(StoreAccountRecord, address1) == 808 && offsetof(StoreAccountRecord, address2) == 872 &&
              offsetof(StoreAccountRecord, city) == 936 && offsetof(StoreAccountRecord, state) == 992 &&
              offsetof(StoreAccountRecord, stateName) == 1056 && offsetof(StoreAccountRecord, country) == 1120 &&
              offsetof(StoreAccountRecord, province) == 1176 && offsetof(StoreAccountRecord, postalCode) == 1232 &&
              offsetof(StoreAccountRecord, phone) == 1256 && offsetof(StoreAccountRecord, email) == 1296 &&
              offsetof(StoreAccountRecord, agreed) == 1424);
// The link page's login: the user name at unit 0, the password at unit 36.
constexpr unsigned STORE_LOGIN_UNITS = 52;
struct StoreLoginRecord {
    char16_t units[STORE_LOGIN_UNITS];
};
static_assert(sizeof(StoreLoginRecord) == 2 * STORE_LOGIN_UNITS);
// The purchase answer as the confirmation page gets it: the answer's 36 bytes, and whether its
// price may be shown (an answer whose currency or amount the store cannot show keeps its success).
constexpr unsigned STORE_PURCHASE_ANSWER_BYTES = 36;
struct StorePurchaseShown {
    u8 answer[STORE_PURCHASE_ANSWER_BYTES];
    BOOL showPrice;
};

// ---- server transactions ------------------------------------------------------------------------
// The store's calls over the network layer's store requests; each answer comes back as a client
// message (VcRequest.h VC_MSG_STORE_*).
void StoreReqOpen(u32 storeContext);
void StoreReqCatalogue(BOOL linked);
void StoreReqCreateAccount(const StoreAccountRecord *record);
void StoreReqLogin(const char16_t *user, const char16_t *password);
// The record's fields in the order the checkout request sends them; the card and its security code
// go only into the request's encrypted block.
void StoreReqPurchase(const StoreCheckoutRecord *record);
void StoreReqClose();
// The phone payment page's requests: the phone offer of a product (kind 0 or 1), answered by
// client message 190 (STORE_PHONE_ANSWER_BYTES), and its purchase with the code the player got by
// telephone (at most STORE_PHONE_CODE_UNITS units), answered by 201 as a purchase.
constexpr unsigned STORE_PHONE_CODE_UNITS = 17;
void StoreReqPhoneQuery(u32 shopCode, u32 kind);
void StoreReqPhonePurchase(u32 shopCode, u32 option, u32 value, const char16_t *code);
// The checkout page's totals and payment options for the lines (at most STORE_CHECKOUT_LINES);
// answered by client message 60 (a StoreSubtotalAnswer).
void StoreReqSubtotal(unsigned itemCount, const u32 *itemCodes, const u32 *counts);

// Tests: the network layer's calls the requests go to (null: the real ones).
struct StoreReqHooks {
    void (*open)(u32 value);
    void (*catalogue)();
    void (*catalogueAlt)();
    void (*createAccount)(const u32 values[5], const char16_t *const strings[16]);
    void (*login)(const char16_t *user, const char16_t *password);
    void (*checkout)(unsigned itemCount, const u32 *items, const u32 *counts, const u32 values[5],
                     const VcCheckoutForm *form);
    void (*close)();
    void (*phoneQuery)(u32 shopCode, u32 kind);
    void (*phonePurchase)(u32 shopCode, u32 option, u32 value, const char16_t *code);
    void (*subtotal)(unsigned count, const u32 *items, const u32 *counts);
};
void StoreReqSetHooksForTest(const StoreReqHooks *hooks);

// Tests: the page state of the live store frame.
struct StoreStateForTest {
    u32 state;
    i32 next;
    i32 prev;
    u32 accountStatus;
    u32 loginReady;
    u32 phoneFlow;
    u32 category;
};
bool StoreGetStateForTest(FrameId store, StoreStateForTest *out);
// Jumps to a state (links kept) and refreshes the pages.
void StoreSetStateForTest(FrameId store, u32 state);
