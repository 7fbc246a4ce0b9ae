// The placement container: an invisible frame, transparent to the mouse, that places each child
// inside itself towards the screen edges nearest to it (the anchors are recomputed whenever it
// moves). Its children are made, found and destroyed through its control messages.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

// Message 70's data: the child to make (its styles gain FRAME_STYLE_PARENT_SIZE and
// FRAME_STYLE_PARENT_LAYOUT).
struct UiPlacementCreate {
    u32 styles;
    u32 childCode;
    FrameProc proc;
    void *createParam;
};

enum : u32 {
    UI_PLACEMENT_MSG_CREATE = 70,    // data: const UiPlacementCreate *; answers the new FrameId
    UI_PLACEMENT_MSG_DESTROY = 71,   // data: the child code; the child must exist
    UI_PLACEMENT_MSG_GET_SLOT = 72,  // data: the child code; result: FrameId * (required)
};

int UiPlacementContainerProc(const FrameMsgHdr *hdr, void *msgData, void *result);

// Message 70 and message 72 of a container.
FrameId UiPlacementCalc(FrameId frameId, u32 styles, u32 childCode, FrameProc proc, void *createParam);
FrameId UiPlacementGetSlot(FrameId frameId, u32 childCode);
