// The answer limits table and its check.
#include "Client/Ui/Store/StoreLimits.h"

#include "Base/Os/ByteOrder.h"
#include "Base/Rtl/Log.h"
#include "Client/Net/Cli/VcRequest.h"

namespace {

// Judges an answer record by a constant row chosen by message id. StoreAnswerValidate looks the
// row up, tests the byte count, reads the error word at offset 0, then compares each listed u32
// with its limit and stops at the first hard failure. No state is kept between calls.
constexpr u32 kPurchaseCurrency = 8;
constexpr u32 kSubtotalCurrency = 8;
constexpr u32 kOptionsCount = 36;

// Each offset plus 4 must fit in the row's byte count, since the fields are read with no further
// bounds test. The item count is inclusive: 78 passes and 79 is refused, while a currency of 4 is
// already refused.
constexpr StoreFieldLimit kCatalogue[] = {
    {4, STORE_SHOP_CURRENCIES, false, false, true, "msg.currency < NET_SHOP_CURS"},
    {8, STORE_SHOP_DISCOUNTS, false, false, true, "msg.discount < NET_SHOP_DISCOUNTS"},
    {12, STORE_SHOP_ITEMS, true, false, true, "msg.itemCount <= NET_SHOP_ITEMS"},
};
constexpr StoreFieldLimit kPurchase[] = {
    {kPurchaseCurrency, STORE_SHOP_CURRENCIES, false, true, true, "msg.currency < NET_SHOP_CURS"},
};
constexpr StoreFieldLimit kPhoneOffer[] = {
    {4, STORE_SHOP_CURRENCIES, false, false, true, "gcmsg.currency < NET_SHOP_CURS"},
};
constexpr StoreFieldLimit kOptions[] = {
    {kSubtotalCurrency, STORE_SHOP_CURRENCIES, false, false, true, "subtotal.currency < NET_SHOP_CURS"},
    {kOptionsCount, STORE_SHOP_CARDS, false, false, true, "subtotal.optionCount < NET_SHOP_CARDS"},
};

// A failed answer shows only its error word: its other fields are checked on success alone.
// Store opening and account answers carry 4 or 8 bytes: the error word is all the store reads.
constexpr StoreAnswerLimits kRows[] = {
    {VC_MSG_STORE_VALUE, 4, nullptr, 0},
    {VC_MSG_STORE_CATALOGUE, VC_STORE_CATALOGUE_BYTES, kCatalogue, 3},
    {VC_MSG_STORE_CHECKOUT, 36, kPurchase, 1},
    {VC_MSG_STORE_OPTIONS, 168, kOptions, 2},
    {VC_MSG_STORE_24, 4, nullptr, 0},
    {VC_MSG_STORE_22, 92, kPhoneOffer, 1},
    {VC_MSG_STORE_21, 36, kPurchase, 1},
};

}  // namespace

const StoreAnswerLimits *StoreAnswerGetLimits(u32 msgId) {
    for (const StoreAnswerLimits &row : kRows)
        if (row.msgId == msgId)
            return &row;
    return nullptr;
}

StoreAnswerCheck StoreAnswerValidate(u32 msgId, const void *payload, u32 bytes) {
    StoreAnswerCheck check = {STORE_ANSWER_OK, 0, false};
    const StoreAnswerLimits *row = StoreAnswerGetLimits(msgId);
    if (!row) {
        check.verdict = STORE_ANSWER_UNKNOWN;
        return check;
    }
    // Runs before any read, so the loads below stay inside the record; longer records pass. A
    // refusal here leaves error at 0, so callers must test the verdict first.
    if (!payload || bytes < row->bytes) {
        LogMsg(LOG_TYPE_ERROR, "Store: answer %u has %u bytes, fewer than its %u; refused", msgId,
               payload ? bytes : 0, row->bytes);
        check.verdict = STORE_ANSWER_SHORT;
        return check;
    }
    const u8 *p = static_cast<const u8 *>(payload);
    check.error = LoadU32Le(p);
    for (unsigned i = 0; i < row->fieldCount; ++i) {
        const StoreFieldLimit &field = row->fields[i];
        // An answer with error 7 and a currency of 9 still gets STORE_ANSWER_OK: the verdict says
        // the record is readable, not that the request succeeded.
        if (field.successOnly && check.error != 0)
            continue;
        const u32 value = LoadU32Le(p + field.offset);
        if (field.inclusive ? value <= field.limit : value < field.limit)
            continue;
        LogMsg(LOG_TYPE_ERROR, "Store: answer %u fails \"%s\" (%u)%s", msgId, field.name, value,
               field.soft ? "; its value is not shown" : "; refused");
        // A soft failure goes on to the next field, so a later hard limit can still refuse the
        // answer.
        if (field.soft) {
            check.softFailed = true;
            continue;
        }
        check.verdict = STORE_ANSWER_OUT_OF_RANGE;
        return check;
    }
    return check;
}
