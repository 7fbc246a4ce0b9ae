// What the options pages share.
#pragma once

#include "Base/Rtl/Log.h"
#include "Base/Os/OsTypes.h"

// A stored value brought into a control's range: preferences may hold what the control cannot show.
inline i32 DlgOptClampToRange(u32 stored, i32 min, i32 max) {
    const i64 value = i64(stored);
    if (value >= min && value <= max)
        return i32(value);
    LogMsg(LOG_TYPE_ERROR, "Options: stored value %u outside %d..%d, shown as the nearest", stored, min, max);
    return value < min ? min : max;
}

#include <algorithm>
#include <span>

#include "Engine/Controls/CtlDropList.h"
#include "Engine/Frame/Frame.h"

// The row of a drop list holding the value; row 0 when none does.
inline u32 DlgOptRowOfValue(FrameId list, u32 value) {
    const u32 count = CtlDropListGetCount(list);
    for (u32 row = 0; row < count; ++row)
        if (CtlDropListGetItemValue(list, row) == value)
            return row;
    return 0;
}

inline void DlgOptSelectValue(FrameId list, u32 value) {
    if (list && CtlDropListGetCount(list))
        CtlDropListSetSelection(list, DlgOptRowOfValue(list, value));
}

// The widest label of a page's rows (each row's first code names its label) plus the gap.
inline float DlgOptLabelWidth(FrameId page, std::span<const u32[2]> rows, float gap) {
    float widest = 0;
    for (const auto &row : rows)
        if (const FrameId label = FrameGetChild(page, row[0])) {
            Coord2f size = {0, 0};
            FrameMeasureUnbounded(&size, label);
            widest = std::max(widest, size.x);
        }
    return widest + gap;
}

// A page's message handler that answers nothing, as the control-instance template's handler.
template <void (*Handle)(const FrameMsgHdr *, void *, void *)>
int DlgOptHandler(const FrameMsgHdr *hdr, void *msgData, void *result) {
    Handle(hdr, msgData, result);
    return 0;
}
