// The placement container.
#include "Client/Ui/UiPlacementContainer.h"

#include "Client/Ui/Shared/UiShared.h"

namespace {

// Places the children of a frame against the screen edges that the frame lies closest to.
// UiPlacementContainerProc keeps one Placement in the frame's parameter from create to destroy. A
// move recomputes the anchors in OnMove and, when they changed, invalidates the frame's size; the
// size message is where OnSize measures the children and places them by those anchors. Children
// are addressed by child code through the control messages, two of which UiPlacementCalc and
// UiPlacementGetSlot wrap.
struct Placement {
    FrameId frameId;
    u32 anchors;
};

Placement *Obj(const FrameMsgHdr *hdr) {
    auto *obj = static_cast<Placement *>(*hdr->param);
    ASSERT(obj && "obj");
    return obj;
}

// The low edge wins when both bits are set, and with neither bit the child is centred. In a
// container of 200 a child of 50 goes to 0, 150 or 75; a child larger than the container gets a
// negative offset at the high edge or the centre.
float Align(u32 anchors, u32 low, u32 high, float container, float child) {
    if (anchors & low)
        return 0;
    if (anchors & high)
        return container - child;
    return (container - child) * 0.5f;
}

void OnMove(Placement *obj, const FrameMsgMove *move) {
    Coord2f screenPos;
    // The move's position is in the parent's coordinates, so it is mapped to the screen before it
    // is compared with the screen's size.
    FrameMapPoint(&screenPos, FrameGetParent(obj->frameId), &move->pos, 0);
    Coord2f screen;
    FrameGetScreenSize(&screen);
    const float pos[2] = {screenPos.x, screenPos.y}, size[2] = {move->size.x, move->size.y},
                area[2] = {screen.x, screen.y};
    const u32 anchors = UiRectCalcAnchor(pos, size, area, FALSE);
    // The layout depends on the anchors alone here, so an unchanged set needs no new pass over the
    // children.
    if (anchors == obj->anchors)
        return;
    obj->anchors = anchors;
    FrameInvalidateSize(obj->frameId);
}

void OnSize(const Placement *obj, const FrameMsgSize *size) {
    for (FrameId child = FrameGetRelative(obj->frameId, FRAME_REL_FIRST_SIBLING, 0); child;
         child = FrameGetRelative(obj->frameId, FRAME_REL_NEXT_SIBLING, child)) {
        Coord2f childSize;
        FrameMeasure(&childSize, child, &size->clientSize);
        const Coord2f pos = {
            Align(obj->anchors, FRAME_ANCHOR_LEFT, FRAME_ANCHOR_RIGHT, size->clientSize.x, childSize.x),
            // y grows upwards: the top edge is the container's height.
            Align(obj->anchors, FRAME_ANCHOR_BOTTOM, FRAME_ANCHOR_TOP, size->clientSize.y, childSize.y)};
        FrameSetRect(child, &pos, &childSize);
    }
}

// The child code travels in the pointer value itself, not in memory it points to.
FrameId ChildOf(FrameId frameId, void *msgData) {
    return FrameGetChild(frameId, u32(reinterpret_cast<uintptr_t>(msgData)));
}

}  // namespace

int UiPlacementContainerProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        // The anchors start at 0, which centres the children on both axes until a move sets them.
        ASSERT(!*hdr->param && "!*hdr.param");
        *hdr->param = new Placement{id, 0};
        FrameSetMouseFlags(id, 0, 0xFFFFFFFFu);
        break;
    case FRAME_MSG_DESTROY:
        delete static_cast<Placement *>(*hdr->param);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_MOVE:
        OnMove(Obj(hdr), static_cast<const FrameMsgMove *>(msgData));
        break;
    case FRAME_MSG_SIZE:
        OnSize(Obj(hdr), static_cast<const FrameMsgSize *>(msgData));
        break;
    case UI_PLACEMENT_MSG_CREATE: {
        const auto *create = static_cast<const UiPlacementCreate *>(msgData);
        ASSERT(create && "msg");
        return int(FrameCreate(id, create->styles | FRAME_STYLE_PARENT_SIZE | FRAME_STYLE_PARENT_LAYOUT,
                               create->childCode, create->proc, create->createParam, nullptr));
    }
    case UI_PLACEMENT_MSG_DESTROY: {
        const FrameId itemFrame = ChildOf(id, msgData);
        ASSERT(itemFrame);
        FrameDestroy(itemFrame);
        return 1;
    }
    case UI_PLACEMENT_MSG_GET_SLOT: {
        auto *itemFrame = static_cast<FrameId *>(result);
        ASSERT(itemFrame);
        *itemFrame = ChildOf(id, msgData);
        return int(*itemFrame);
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

FrameId UiPlacementCalc(FrameId frameId, u32 styles, u32 childCode, FrameProc proc, void *createParam) {
    UiPlacementCreate create = {styles, childCode, proc, createParam};
    return FrameId(FrameSendMsg(frameId, UI_PLACEMENT_MSG_CREATE, &create, nullptr));
}

FrameId UiPlacementGetSlot(FrameId frameId, u32 childCode) {
    FrameId slot = 0;
    FrameSendMsg(frameId, UI_PLACEMENT_MSG_GET_SLOT, reinterpret_cast<void *>(uintptr_t(childCode)), &slot);
    return slot;
}
