// What the frame list's two classes share.
#pragma once

#include "Engine/Controls/CtlFrameList.h"

// An item code carried as the message data.
inline u32 CtlFrameListCode(const void *msgData) {
    return u32(reinterpret_cast<uintptr_t>(msgData));
}
inline void *CtlFrameListArg(uintptr_t value) {
    return reinterpret_cast<void *>(value);
}
// The item with the code, which must exist.
inline FrameId CtlFrameListItem(FrameId list, u32 code) {
    const FrameId item = FrameGetChild(list, code);
    ASSERT(item && "itemFrameId");
    return item;
}
