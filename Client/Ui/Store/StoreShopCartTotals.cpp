// The totals panel of the checkout and confirmation pages: five labelled amounts in rows, the
// values right-aligned in a column as wide as the widest of them.
#include <algorithm>

#include "Client/Ui/Store/StoreControls.h"
#include "Client/Ui/Store/StoreShopCart.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Text/TextCoded.h"

namespace {

constexpr u32 STYLES_VALUE = 0x300;
constexpr u32 STYLES_LABEL = 0x8300;
constexpr unsigned VALUES = 5;
// Value children use codes 0 to 4 and their labels 5 to 9, so the label of value 2 is child 7.
constexpr u32 LABEL_CODE = VALUES;  // label of value child k: child LABEL_CODE + k
constexpr u32 LABEL_TEXTS[VALUES] = {34893, 34885, 34880, 34883, 34881};
// Rows from top to bottom, by value child.
constexpr u32 ROWS[VALUES] = {2, 1, 0, 3, 4};
// The amount each value child shows, and whether it shows only when above 0.
constexpr unsigned AMOUNT_OF_VALUE[VALUES] = {2, 1, 0, 3, 4};
// Read together with ROWS, the top row is child 2 with amount 0 and the bottom row is child 4 with
// amount 4. Those two always show; the three between them vanish at 0 or below.
constexpr bool SHOWN_WHEN_POSITIVE[VALUES] = {true, true, false, true, false};

struct Row {
    FrameId label, value;
    Coord2f labelSize, valueSize;
};

// The shown rows from top to bottom with their sizes; the widest value.
unsigned ShownRows(FrameId frame, Row rows[VALUES], float *valueWidth, float *labelWidth) {
    unsigned n = 0;
    *valueWidth = *labelWidth = 0;
    for (u32 value : ROWS) {
        Row row = {FrameGetChild(frame, LABEL_CODE + value), FrameGetChild(frame, value), {}, {}};
        // Testing the value alone is enough for visibility, because OnAmounts shows and hides a
        // value and its label together.
        if (!row.label || !row.value || !FrameIsShown(row.value))
            continue;
        FrameMeasureUnbounded(&row.labelSize, row.label);
        FrameMeasureUnbounded(&row.valueSize, row.value);
        *valueWidth = std::max(*valueWidth, row.valueSize.x);
        *labelWidth = std::max(*labelWidth, row.labelSize.x);
        rows[n++] = row;
    }
    return n;
}

float RowsHeight(const Row *rows, unsigned n, float gap) {
    // Gaps lie between rows, so three rows have two. The test for zero keeps the unsigned n - 1
    // from wrapping when nothing is shown.
    float height = n ? gap * (float)(n - 1) : 0;
    for (unsigned i = 0; i < n; ++i)
        height += std::max(rows[i].labelSize.y, rows[i].valueSize.y);
    return height;
}

void OnCreate(FrameId frame) {
    for (u32 code = 0; code < VALUES; ++code)
        FrameCreate(frame, STYLES_VALUE, code, StorePriceTextProc, nullptr, nullptr);
    for (u32 k = 0; k < VALUES; ++k)
        FrameCreate(frame, STYLES_LABEL, LABEL_CODE + k, CtlTextProc,
                    const_cast<char16_t *>(TextEncodeId(LABEL_TEXTS[k])), nullptr);
}

void OnAmounts(FrameId frame, const StoreTotals *totals) {
    for (u32 value = 0; value < VALUES; ++value) {
        float amount = totals->amount[AMOUNT_OF_VALUE[value]];
        StorePrice price = {};
        // A currency outside the table leaves the prices at 0 instead of writing past the array;
        // the number itself is still passed on.
        if (totals->currency < STORE_CURRENCIES)
            price.price[totals->currency] = amount;
        price.currency = (i32)totals->currency;
        FrameId child = FrameGetChild(frame, value);
        FrameSendMsg(child, STORE_PRICE_TEXT_MSG_SET, &price, nullptr);
        bool shown = !SHOWN_WHEN_POSITIVE[value] || amount > 0;
        FrameShow(child, shown);
        FrameShow(FrameGetChild(frame, LABEL_CODE + value), shown);
    }
    // Hidden rows and new value widths change the positions of the others, so the layout is redone
    // after the last child is updated.
    FrameInvalidateLayout(frame);
}

void OnSize(FrameId frame, const FrameMsgSize *size) {
    Row rows[VALUES];
    float valueWidth, labelWidth;
    unsigned n = ShownRows(frame, rows, &valueWidth, &labelWidth);
    float gap = FrameGetTextHeight(frame) / 2;
    // The y axis points up: rows start at the upper edge and each one moves top down by its height
    // and the gap.
    float top = size->frame.y1;
    for (unsigned i = 0; i < n; ++i) {
        float height = std::max(rows[i].labelSize.y, rows[i].valueSize.y);
        Coord2f labelPos = {size->frame.x0, top - height}, labelSize = {rows[i].labelSize.x, height};
        // The widest value sets the column for each row, so the values share a left and a right
        // edge.
        Coord2f valuePos = {size->frame.x1 - valueWidth, top - height}, valueSize = {valueWidth, height};
        FrameSetRect(rows[i].label, &labelPos, &labelSize);
        FrameSetRect(rows[i].value, &valuePos, &valueSize);
        top -= height + gap;
    }
}

void OnMeasure(FrameId frame, const FrameMsgMeasure *measure) {
    // Uses the same row selection and the same half-line gap as OnSize; if they differed, the rows
    // would no longer fit the measured height.
    Row rows[VALUES];
    float valueWidth, labelWidth;
    unsigned n = ShownRows(frame, rows, &valueWidth, &labelWidth);
    *measure->size = {labelWidth + valueWidth, RowsHeight(rows, n, FrameGetTextHeight(frame) / 2)};
}

}  // namespace

int StoreTotalsProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId frame = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: OnCreate(frame); break;
        case FRAME_MSG_EX: OnAmounts(frame, static_cast<const StoreTotals *>(msgData)); return 0;
        case FRAME_MSG_SIZE: OnSize(frame, static_cast<const FrameMsgSize *>(msgData)); break;
        case FRAME_MSG_MEASURE: {
            // The default handling runs first so that the size written afterwards is the one that
            // stands.
            int answer = FrameDefProc(hdr, msgData, result);
            OnMeasure(frame, static_cast<const FrameMsgMeasure *>(msgData));
            return answer;
        }
        default: break;
    }
    return FrameDefProc(hdr, msgData, result);
}
