// The limits of every answer record the store reads: each client message's size and the fields
// whose values index the store's tables. An answer is checked against its row before any field
// is used; the store shows an answer outside its row as a failure of its request.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

constexpr u32 STORE_SHOP_CURRENCIES = 4;   // NET_SHOP_CURS
constexpr u32 STORE_SHOP_DISCOUNTS = 4;    // NET_SHOP_DISCOUNTS
constexpr u32 STORE_SHOP_ITEMS = 78;       // NET_SHOP_ITEMS
constexpr u32 STORE_SHOP_CARDS = 14;       // NET_SHOP_CARDS: payment option types 0..13 (0 none)
// The error the store reports for an answer outside its limits.
constexpr u32 STORE_ERROR_BAD_ANSWER = 10;

enum StoreAnswerVerdict : u32 {
    STORE_ANSWER_OK = 0,
    STORE_ANSWER_UNKNOWN,      // not a message of the store's
    STORE_ANSWER_SHORT,        // fewer bytes than the record (or none)
    STORE_ANSWER_OUT_OF_RANGE, // a field beyond its limit
};

// One field limit: the u32 at offset must be below (or, inclusive, at most) limit.
struct StoreFieldLimit {
    u32 offset;
    u32 limit;
    bool inclusive;
    bool soft;                 // only a failed answer's record is refused; a success keeps its
                               // success and loses what the field would show
    bool successOnly;          // checked only when the error word is 0
    const char *name;
};
struct StoreAnswerLimits {
    u32 msgId;
    u32 bytes;
    const StoreFieldLimit *fields;
    unsigned fieldCount;
};

// The row of a client message; null when the store reads no such message.
const StoreAnswerLimits *StoreAnswerGetLimits(u32 msgId);

struct StoreAnswerCheck {
    StoreAnswerVerdict verdict;
    u32 error;                 // the answer's error word (0 when too short)
    bool softFailed;           // a soft field was out of range (logged)
};
// Checks an answer against its row, logging what is refused.
StoreAnswerCheck StoreAnswerValidate(u32 msgId, const void *payload, u32 bytes);

// The error box (child of parent) of a failed answer: the text of its error record, or of
// STORE_ERROR_BAD_ANSWER when the answer is outside its limits (valid false). Replaces a box of
// that child code.
FrameId StoreShowAnswerError(FrameId parent, u32 child, u32 msgId, const void *payload, u32 bytes, bool valid);
