// The store's server transactions: the requests it sends over the network layer and what it does
// with each answer (store opening, account requests, catalogue, purchase).
#include <string.h>

#include <algorithm>
#include <cmath>

#include "Base/Os/ByteOrder.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/Ui/Store/StoreFramePriv.h"
#include "Client/Ui/Store/StoreLimits.h"
#include "Client/Ui/Store/StoreMsg.h"
#include "Client/Ui/Store/StoreShopCart.h"
#include "Client/Ui/UiError.h"
#include "Client/Ui/UiScreen.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Text/TextCoded.h"

namespace {

constexpr u32 TEXT_WAIT = 41250;
constexpr u32 kWaitStyles = 48;
constexpr u32 kWaitAccountStyles = 0x8030;
// These two codes get their own handling in OnValueAnswer; any other non-zero code there shows the
// general opening error.
constexpr u32 kErrorRefused = 11;
constexpr u32 kErrorNoAccount = 176;
// Byte offsets into a purchase answer, read little-endian.
constexpr u32 kPurchaseCurrency = 8;
constexpr u32 kPurchaseAmount = 24;

// The entries are positional and must stay in the member order of StoreReqHooks. Two requests with
// the same signature could be swapped without an error from the compiler.
const StoreReqHooks kNetwork = {VcRequest1C,     VcRequest1D, VcRequest1DAlt, VcRequest1E, VcRequest1F,
                                VcStoreCheckout, VcRequest24, VcRequest22,    VcRequest21, VcRequest23};
// Every request below goes through this table. Subtotal, phone query and phone purchase fall back
// to the network function when their hook is null; the other hooks are called as they are, so a
// replacement table must fill them.
StoreReqHooks s_hooks = kNetwork;

// A text of a record: at most maxUnits units from the unit index of the text area at areaByte, cut
// at the record's end, terminated.
template <unsigned N>
void TextAt(const u8 *record, unsigned recordBytes, unsigned areaByte, unsigned unit, unsigned maxUnits,
            char16_t (&out)[N]) {
    static_assert(N > 0);
    // One unit of the buffer stays free for the terminator, whatever limit the caller gives.
    maxUnits = std::min(maxUnits, N - 1);
    unsigned n = 0;
    // Units are two bytes: the account text at unit 36 of the area at byte 16 starts at byte 16 +
    // 72 = 88. The bound tests the whole unit, so half a unit at the record's end is not read.
    for (unsigned at = areaByte + 2 * unit; n < maxUnits && at + 2 <= recordBytes; at += 2, ++n) {
        char16_t c;
        // Copied bytewise because the record is only a byte pointer here, with no promise of
        // alignment.
        memcpy(&c, record + at, 2);
        if (!c)
            break;
        out[n] = c;
    }
    out[n] = 0;
}

}  // namespace

// ---- requests -----------------------------------------------------------------------------------

void StoreReqSetHooksForTest(const StoreReqHooks *hooks) {
    // The table is copied, so the caller's need not outlive the call; null brings the network
    // functions back.
    s_hooks = hooks ? *hooks : kNetwork;
}

void StoreReqOpen(u32 storeContext) {
    s_hooks.open(storeContext);
}

void StoreReqCatalogue(BOOL linked) {
    (linked ? s_hooks.catalogue : s_hooks.catalogueAlt)();
}

// Splits the flat account record into five numbers and sixteen texts. Four numbers come first, the
// text area starts at byte 16, and the fifth number follows the area: the last text starts at byte
// 16 + 2 * 640 = 1296 and its 63 units with a terminator end at 1424.
void StoreReqCreateAccount(const StoreAccountRecord *record) {
    constexpr unsigned kArea = 16;
    constexpr unsigned kValueOffsets[5] = {0, 4, 8, 12, 1424};
    struct Text {
        unsigned unit, maxUnits;
    };
    constexpr Text kTexts[16] = {{0, 63},   {36, 15},  {52, 255}, {308, 31}, {340, 27}, {368, 27},
                                 {396, 31}, {428, 31}, {460, 27}, {488, 3},  {520, 31}, {552, 3},
                                 {580, 27}, {608, 11}, {620, 19}, {640, 63}};
    const u8 *bytes = reinterpret_cast<const u8 *>(record);
    u32 values[5];
    for (unsigned i = 0; i < 5; ++i)
        values[i] = LoadU32Le(bytes + kValueOffsets[i]);
    // The longest text allows 255 units, which with its terminator fills a row exactly. A larger
    // limit in kTexts would be cut by TextAt unless this grows too.
    char16_t texts[16][256];
    const char16_t *strings[16];
    for (unsigned i = 0; i < 16; ++i) {
        TextAt(bytes, STORE_ACCOUNT_RECORD_BYTES, kArea, kTexts[i].unit, kTexts[i].maxUnits, texts[i]);
        strings[i] = texts[i];
    }
    // The pointers lead into the stack buffers wiped right after this call, so the hook must take
    // what it needs before it returns.
    s_hooks.createAccount(values, strings);
    // The record holds a password.
    explicit_bzero(texts, sizeof(texts));
}

void StoreReqLogin(const char16_t *user, const char16_t *password) {
    s_hooks.login(user, password);
}

void StoreReqPurchase(const StoreCheckoutRecord *record) {
    unsigned lines = record->lineCount;
    // Sending the record's own count unchecked would make the request read beyond the item and
    // count arrays, so the surplus lines are dropped and logged.
    if (lines > STORE_CHECKOUT_LINES) {
        LogMsg(LOG_TYPE_ERROR, "Store: a checkout of %u lines; only the first %u go", lines, STORE_CHECKOUT_LINES);
        lines = STORE_CHECKOUT_LINES;
    }
    const u32 values[5] = {0, record->cardType, record->issueNumber, record->startMonth, record->startYear};
    // The record's texts in the order they travel, each at most the request's room and never past
    // its own field.
#define STORE_FIELD(member) offsetof(StoreCheckoutRecord, member), unsigned(sizeof(StoreCheckoutRecord::member) / 2)
    // The pairs in the table decide where a text goes, not the names: the member street, for
    // example, travels as VC_CHECKOUT_LAST_NAME.
    struct Text {
        unsigned field, byte, units, maxUnits;
    };
    static constexpr Text kTexts[] = {
        {VC_CHECKOUT_FIRST_NAME, STORE_FIELD(cardName), 63},   {VC_CHECKOUT_LAST_NAME, STORE_FIELD(street), 63},
        {VC_CHECKOUT_ADDRESS_1, STORE_FIELD(city), 27},        {VC_CHECKOUT_FIELD_4, STORE_FIELD(stateCode), 3},
        {VC_CHECKOUT_FIELD_5, STORE_FIELD(country), 3},        {VC_CHECKOUT_CARD, STORE_FIELD(cardNumber), 31},
        {VC_CHECKOUT_FIELD_12, STORE_FIELD(postalCode), 11},   {VC_CHECKOUT_EXPIRY, STORE_FIELD(expiry), 7},
        {VC_CHECKOUT_ADDRESS_2, STORE_FIELD(stateName), 31},   {VC_CHECKOUT_CITY, STORE_FIELD(province), 27},
        {VC_CHECKOUT_EMAIL, STORE_FIELD(bankField1), 63},      {VC_CHECKOUT_CONTACT, STORE_FIELD(bankField2), 63},
        {VC_CHECKOUT_POSTCODE, STORE_FIELD(bankField3), 9},    {VC_CHECKOUT_CODE, STORE_FIELD(securityCode), 5},
    };
#undef STORE_FIELD
    // This checks only the number of rows. A field named twice would leave another one null in the
    // form.
    static_assert(arrsize(kTexts) == VC_CHECKOUT_FIELDS);
    const u8 *bytes = reinterpret_cast<const u8 *>(record);
    char16_t texts[VC_CHECKOUT_FIELDS][64];
    VcCheckoutForm form = {};
    for (const Text &t : kTexts) {
        // The end of the member is passed as the record's end, so a text without a terminator
        // cannot run into the next member. The smaller limit wins: a member of 16 units with
        // request room for 31 gives at most 15.
        TextAt(bytes, t.byte + 2 * t.units, t.byte, 0, std::min(t.maxUnits, t.units - 1), texts[t.field]);
        form.field[t.field] = texts[t.field];
    }
    s_hooks.checkout(lines, record->itemCodes, record->counts, values, &form);
    // The card, its security code and the bank fields.
    explicit_bzero(texts, sizeof(texts));
}

// Unlike StoreReqPurchase this does not shorten a long list; the caller must keep within the
// limit.
void StoreReqSubtotal(unsigned itemCount, const u32 *itemCodes, const u32 *counts) {
    ASSERT(itemCount <= STORE_CHECKOUT_LINES);
    (s_hooks.subtotal ? s_hooks.subtotal : kNetwork.subtotal)(itemCount, itemCodes, counts);
}

void StoreReqClose() {
    s_hooks.close();
}

void StoreReqPhoneQuery(u32 shopCode, u32 kind) {
    (s_hooks.phoneQuery ? s_hooks.phoneQuery : kNetwork.phoneQuery)(shopCode, kind);
}

// A null code is sent as an empty one. The hook gets a shortened local copy that is wiped on
// return, so it must not keep the pointer.
void StoreReqPhonePurchase(u32 shopCode, u32 option, u32 value, const char16_t *code) {
    char16_t cut[STORE_PHONE_CODE_UNITS + 1];
    StrCopy(cut, code ? code : u"", STORE_PHONE_CODE_UNITS + 1);
    (s_hooks.phonePurchase ? s_hooks.phonePurchase : kNetwork.phonePurchase)(shopCode, option, value, cut);
    explicit_bzero(cut, sizeof(cut));
}

// ---- the store frame's requests -----------------------------------------------------------------

void CStore::CreateWaitBox(u32 child, u32 styles) {
    // A box left under the same child id goes first, so at most one stands per id. For a purchase
    // the box is also the mark that an answer is awaited, which SendPurchase tests.
    if (const FrameId old = FrameGetChild(m_frameId, child))
        FrameDestroy(old);
    const FrameId box = FrameCreate(m_frameId, styles, child, CtlTextProc,
                                    const_cast<char16_t *>(TextEncodeId(TEXT_WAIT)), nullptr);
    if (box)
        FrameAddClass(box, UiCtlDlgProc, 0);
}

void CStore::RequestOpen() {
    if (const FrameId old = FrameGetChild(m_frameId, STORE_CHILD_NET_CANCEL))
        FrameDestroy(old);
    // The box is optional: without a registered procedure the open request still goes out.
    if (const FrameProc cancelBox = UiScreenTableGet()->dlgNetCancelProc)
        FrameCreate(m_frameId, 0, STORE_CHILD_NET_CANCEL, cancelBox, nullptr, nullptr);
    else
        LogMsg(LOG_TYPE_ERROR, "Store: no network-cancel box registered; the opening waits without one");
    StoreReqOpen(m_storeContext);
}

void CStore::SendPurchase() {
    // The wire has no key to tell a repeat from a new order: while one waits for its answer, no
    // other goes out.
    if (FrameGetChild(m_frameId, STORE_CHILD_WAIT_PURCHASE)) {
        LogMsg(LOG_TYPE_ERROR, "Store: a purchase waits for its answer; another is not sent");
        return;
    }
    Enable(false);
    // The zeroed record is the result of STORE_PAGE_MSG_FILL, written by the checkout page.
    // Without that page the request would carry no lines and empty texts.
    StoreCheckoutRecord record = {};
    if (const FrameId page = FrameGetChild(m_frameId, STORE_CHILD_CHECKOUT))
        FrameSendMsg(page, STORE_PAGE_MSG_FILL, nullptr, &record);
    // The box must exist before the request goes out. Were an answer handled during the call, it
    // would find no box to remove, and one created afterwards would block every later purchase.
    CreateWaitBox(STORE_CHILD_WAIT_PURCHASE, kWaitStyles);
    StoreReqPurchase(&record);
    // The record holds the same card data as the texts StoreReqPurchase wipes, so this copy is
    // cleared too.
    explicit_bzero(&record, sizeof(record));
}

void CStore::SendCreateAccount() {
    Enable(false);
    StoreAccountRecord record = {};
    // Both pages write into the same record, one after the other, so each must leave the other's
    // part alone.
    for (u32 page : {STORE_CHILD_CREATE_NEW, STORE_CHILD_CREATE_LOGIN})
        if (const FrameId frame = FrameGetChild(m_frameId, page))
            FrameSendMsg(frame, STORE_PAGE_MSG_FILL, nullptr, &record);
    CreateWaitBox(STORE_CHILD_WAIT_ACCOUNT, kWaitAccountStyles);
    StoreReqCreateAccount(&record);
    explicit_bzero(&record, sizeof(record));
    // The pending status is carried through the next answers: OnValueAnswer keeps it on success,
    // and OnCatalogueAnswer then continues to the checkout or phone page instead of the start
    // page.
    m_accountStatus = STORE_ACCOUNT_PENDING;
}

void CStore::SendLogin() {
    // The login record is one run of units: the user name in units 0 to 35, the password from unit
    // 36 to the end. Both are passed as pointers into it, so the terminators must be set before
    // StoreReqLogin.
    constexpr unsigned kPassword = 36;
    Enable(false);
    StoreLoginRecord record = {};
    if (const FrameId page = FrameGetChild(m_frameId, STORE_CHILD_LINK_EXISTING))
        FrameSendMsg(page, STORE_PAGE_MSG_71, nullptr, &record);
    // Each field ends where the next begins, whatever the page wrote.
    record.units[kPassword - 1] = 0;
    record.units[STORE_LOGIN_UNITS - 1] = 0;
    CreateWaitBox(STORE_CHILD_WAIT_ACCOUNT, kWaitStyles);
    StoreReqLogin(record.units, record.units + kPassword);
    explicit_bzero(&record, sizeof(record));
    m_accountStatus = STORE_ACCOUNT_PENDING;
}

void CStore::ResendCatalogue() {
    // Only a linked account asks for the linked catalogue; a pending or absent one gets the other
    // request.
    StoreReqCatalogue(m_accountStatus == STORE_ACCOUNT_LINKED);
}

// ---- answers ------------------------------------------------------------------------------------

FrameId StoreShowAnswerError(FrameId parent, u32 child, u32 msgId, const void *payload, u32 bytes, bool valid) {
    // An answer that is not valid, or that gives no error record, is shown as
    // STORE_ERROR_BAD_ANSWER. An earlier box under the same child id is replaced, so errors do not
    // pile up.
    ErrorRecord record = {};
    if (!valid || !UiErrorRecordFromReply(msgId, payload, bytes, &record)) {
        // Cleared again because a failed conversion may have filled part of the record.
        record = {};
        record.code = STORE_ERROR_BAD_ANSWER;
    }
    if (const FrameId old = FrameGetChild(parent, child))
        FrameDestroy(old);
    return UiErrorShowCode(parent, child, msgId, &record);
}

void CStore::ShowError(u32 child, u32 msgId, const void *payload, u32 bytes, bool valid) {
    StoreShowAnswerError(m_frameId, child, msgId, payload, bytes, valid);
}

void CStore::ShowPhoneError(const void *answer) {
    // The size is assumed from the pointer alone: a non-null answer must have at least
    // STORE_PHONE_ANSWER_BYTES readable bytes.
    const u32 bytes = answer ? STORE_PHONE_ANSWER_BYTES : 0;
    const StoreAnswerCheck check = StoreAnswerValidate(VC_MSG_STORE_22, answer, bytes);
    ShowError(STORE_CHILD_ERROR_PHONE, VC_MSG_STORE_22, answer, bytes, check.verdict == STORE_ANSWER_OK);
}

void CStore::OnInputEvent(void *data) {
    OnAnswer(static_cast<const FrameMsgInputEvent *>(data));
}

void CStore::OnAnswer(const FrameMsgInputEvent *event) {
    if (!event || event->proc)
        return;
    const u32 msgId = event->msgId;
    // Other messages are left alone before any validation. The phone answer VC_MSG_STORE_22 is not
    // among those taken here; ShowPhoneError deals with its errors.
    if (msgId != VC_MSG_STORE_VALUE && msgId != VC_MSG_STORE_CATALOGUE && msgId != VC_MSG_STORE_CHECKOUT &&
        msgId != VC_MSG_STORE_21)
        return;
    const StoreAnswerCheck check = StoreAnswerValidate(msgId, event->payload, event->bytes);
    // valid speaks of the answer itself, error of the result it reports. A well-formed refusal is
    // therefore valid with a non-zero error, and the handlers need both.
    const bool valid = check.verdict == STORE_ANSWER_OK;
    switch (msgId) {
    case VC_MSG_STORE_VALUE:
        OnValueAnswer(msgId, event->payload, event->bytes, valid, check.error);
        break;
    case VC_MSG_STORE_CATALOGUE:
        OnCatalogueAnswer(event->payload, event->bytes, valid, check.error);
        break;
    default: {
        // A soft failure or an amount that is infinite or not a number costs only the price
        // display. The purchase still counts as a success, since the order has been answered with
        // error 0.
        bool showPrice = !check.softFailed;
        // The amount is read only from a valid answer, because a rejected payload may be too short
        // to hold it.
        if (valid && check.error == 0) {
            const float amount = LoadF32Le(static_cast<const u8 *>(event->payload) + kPurchaseAmount);
            if (!std::isfinite(amount)) {
                LogMsg(LOG_TYPE_ERROR, "Store: a purchase answer whose amount is no number; its price is not shown");
                showPrice = false;
            }
        }
        OnPurchaseAnswer(msgId, event->payload, valid, check.error, showPrice);
        break;
    }
    }
}

void CStore::OnValueAnswer(u32 msgId, const void *payload, u32 bytes, bool valid, u32 error) {
    // The same message answers the opening, an account creation and a login, so whichever of the
    // two waiting boxes exists is removed.
    for (u32 child : {STORE_CHILD_NET_CANCEL, STORE_CHILD_WAIT_ACCOUNT})
        if (const FrameId frame = FrameGetChild(m_frameId, child))
            FrameDestroy(frame);
    if (!valid) {
        ShowError(STORE_CHILD_ERROR_OPEN, msgId, payload, bytes, false);
    } else if (error == 0) {
        StoreReqCatalogue(TRUE);
        // A pending status must survive until the catalogue arrives, as it tells OnCatalogueAnswer
        // that the player came from an account page.
        if (m_accountStatus != STORE_ACCOUNT_PENDING)
            m_accountStatus = STORE_ACCOUNT_LINKED;
    } else if (error == kErrorNoAccount) {
        // Having no account is not a failure: the store goes on with the other catalogue request.
        // The status becomes none even if it was pending, so the catalogue then leads to the start
        // page.
        StoreReqCatalogue(FALSE);
        m_accountStatus = STORE_ACCOUNT_NONE;
    } else if (error == kErrorRefused) {
        ShowError(STORE_CHILD_ERROR_REFUSED, msgId, payload, bytes, true);
    } else {
        ShowError(STORE_CHILD_ERROR_OPEN, msgId, payload, bytes, true);
    }
}

void CStore::OnCatalogueAnswer(const void *payload, u32 bytes, bool valid, u32 error) {
    if (!valid || error != 0) {
        ShowError(STORE_CHILD_ERROR_CATALOGUE, VC_MSG_STORE_CATALOGUE, payload, bytes, valid);
        return;
    }
    // The cart takes the catalogue before any page change, because pages read from it: the
    // promotion page picks its texts by the cart's currency when it is created.
    StoreShopCartSetCatalogue(payload);
    if (m_accountStatus == STORE_ACCOUNT_PENDING) {
        const u32 target = m_phoneFlow ? STORE_STATE_PHONE : STORE_STATE_CHECKOUT;
        GoTo(target);
        // Back from the checkout leads to the start page.
        m_state.SetPrevOf(target, STORE_STATE_START);
        m_accountStatus = STORE_ACCOUNT_LINKED;
    } else {
        GoTo(STORE_STATE_START);
    }
    if (m_announcePromo == 1) {
        // Cleared before the broadcast, so the announcement happens once even if a listener causes
        // another catalogue answer.
        m_announcePromo = 0;
        FrameBroadcastMsg(STORE_MSG_SHOW_PROMO, nullptr, nullptr);
    }
    // Undoes the Enable(false) with which the account and login requests lock the store.
    Enable(true);
    UpdateNav();
}

void CStore::OnPurchaseAnswer(u32 msgId, const void *payload, bool valid, u32 error, bool showPrice) {
    // Removed for failures as well as successes, since SendPurchase refuses to send while this box
    // stands.
    if (const FrameId wait = FrameGetChild(m_frameId, STORE_CHILD_WAIT_PURCHASE))
        FrameDestroy(wait);
    u32 success = 0;
    if (!valid || error != 0) {
        // The error is shown under the checkout message even when the answer came as
        // VC_MSG_STORE_21, and an invalid payload is given a size of 0 so that none of it is
        // interpreted.
        ShowError(STORE_CHILD_ERROR_PURCHASE, VC_MSG_STORE_CHECKOUT, payload,
                  valid ? STORE_PURCHASE_ANSWER_BYTES : 0, valid);
    } else {
        GoTo(STORE_STATE_CONFIRM);
        SetNext(STORE_STATE_MARK);
        StorePurchaseShown shown = {};
        // Copies the full answer size, which relies on the validation made in OnAnswer; the
        // confirmation page gets this copy as data, not the network payload.
        memcpy(shown.answer, payload, STORE_PURCHASE_ANSWER_BYTES);
        shown.showPrice = showPrice;
        if (!showPrice)
            LogMsg(LOG_TYPE_ERROR, "Store: purchase answer %u kept as a success without its price (currency %u)",
                   msgId, LoadU32Le(shown.answer + kPurchaseCurrency));
        if (const FrameId confirm = FrameGetChild(m_frameId, STORE_CHILD_CONFIRM))
            FrameSendMsg(confirm, STORE_PAGE_MSG_FILL, &shown, nullptr);
        StoreShopCartNotePurchase(payload);
        Enable(true);
        success = 1;
    }
    // Sent for success and failure alike. The value lives on the stack, so listeners must read it
    // during the broadcast.
    FrameBroadcastMsg(STORE_MSG_PURCHASE_REPLY, &success, nullptr);
}
