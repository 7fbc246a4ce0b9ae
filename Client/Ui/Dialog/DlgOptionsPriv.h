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

#include "Engine/Frame/Frame.h"

// A page's message handler that answers nothing, as the control-instance template's handler.
template <void (*Handle)(const FrameMsgHdr *, void *, void *)>
int DlgOptHandler(const FrameMsgHdr *hdr, void *msgData, void *result) {
    Handle(hdr, msgData, result);
    return 0;
}
