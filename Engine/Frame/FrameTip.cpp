// Tooltips: each frame may describe a frame to show while it is the candidate (hovered, or the
// gamepad's focus). One tip frame exists at a time, a popup child of the root placed against its
// owner's screen rect.
#include <stdlib.h>
#include <string.h>

#include "Engine/Frame/FramePriv.h"

struct FrameTipRecord {
    u32 styles;
    FrameProc proc;            // none: the frame has no tooltip
    void *createParam;         // the caller's pointer, or the copy behind the record
    u32 capacity;              // bytes of create data the record holds
    u32 placementFlags;
    u32 anchorFlags;
    Coord2f offset;
};

namespace {

constexpr u32 kTipCode = 0xFFFFFFFFu;
constexpr u32 kDefaultPlacement = 12;
constexpr u32 kDefaultAnchor = 3;

Frame *Resolve(FrameId frameId) {
    ASSERT(frameId && "frameId");
    return FrameIdGetObject(frameId);
}

// The tip frame, or null.
Frame *TipFrame() {
    FrameContext &ctx = FrameCtx();
    if (!ctx.root || !FrameIdLive(ctx.root->id))
        return nullptr;
    const FrameId id = FrameGetChild(ctx.root->id, kTipCode);
    return id ? FrameIdGetObject(id) : nullptr;
}

void DestroyTipFrame() {
    if (Frame *tip = TipFrame())
        FrameDestroy(tip->id);
}

// One axis of the point: lo or hi edge by the bits, lo winning, else the centre.
float EdgePoint(u32 flags, u32 lo, u32 hi, float a, float b) {
    if (flags & lo)
        return a;
    if (flags & hi)
        return b;
    return (a + b) / 2;
}

// The tip's lower or left coordinate putting its anchored point at p.
float AnchorPos(u32 flags, u32 lo, u32 hi, float p, float extent) {
    if (flags & lo)
        return p;
    if (flags & hi)
        return p - extent;
    return p - extent / 2;
}

void Show() {
    FrameContext &ctx = FrameCtx();
    Frame *owner = ctx.tipActive;
    if (!owner)
        return;
    const FrameTipRecord *record = owner->tip.record;
    if (!record || !record->proc)
        return;
    const FrameId ownerId = owner->id;
    const FrameId created = FrameCreate(ctx.root->id, record->styles | FRAME_STYLE_TOPLEVEL, kTipCode,
                                        record->proc, record->createParam, nullptr);
    ASSERT(created && "frame");
    ASSERT(FrameIsValid(ownerId) && ctx.tipActive == owner && "this == s_active");
    // Its classes may have destroyed it while it was made.
    Frame *tip = TipFrame();
    if (!tip)
        return;
    tip->mouse.flags = 0;
    Coord2f size;
    FrameMeasureUnbounded(&size, tip->id);
    Rect2f rect;
    FrameGetScreenRect(ownerId, &rect);
    const u32 place = owner->tip.record->placementFlags, anchor = owner->tip.record->anchorFlags;
    const float ax = EdgePoint(place, 2, 4, rect.x0, rect.x1);
    const float ay = EdgePoint(place, 1, 8, rect.y0, rect.y1);
    const Coord2f pos = {AnchorPos(anchor, 2, 4, ax, size.x) + owner->tip.record->offset.x,
                         AnchorPos(anchor, 1, 8, ay, size.y) + owner->tip.record->offset.y};
    FrameSetRectAnchored(tip->id, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
}

// Shows the owner's tip again after its description changed.
void Refresh(Frame *frame) {
    if (FrameCtx().tipActive != frame)
        return;
    DestroyTipFrame();
    Show();
}

// A zeroed record with room for bytes of create data.
FrameTipRecord *NewRecord(u32 bytes) {
    auto *record = static_cast<FrameTipRecord *>(calloc(1, sizeof(FrameTipRecord) + bytes));
    ASSERT(record);
    return record;
}

}  // namespace

void FrameTipDrop(Frame *frame) {
    FrameContext &ctx = FrameCtx();
    if (ctx.tipActive == frame) {
        ctx.tipActive = nullptr;
        DestroyTipFrame();
    }
    free(frame->tip.record);
    frame->tip.record = nullptr;
}

void FrameTipSetCandidate(Frame *owner) {
    FrameContext &ctx = FrameCtx();
    if (owner == ctx.tipActive)
        return;
    Frame *tip = TipFrame();
    // The mouse on the tip itself keeps it.
    if (tip && owner && FrameIsAncestor(tip->id, owner->id))
        return;
    if (tip)
        FrameDestroy(tip->id);
    ctx.tipActive = owner;
    if (owner) {
        ASSERT(FrameIsValid(owner->id) && "CMsg::Validate(id)");
        Show();
    }
}

void FrameSetTip(FrameId frameId, u32 tipStyles, FrameProc tipFrameProc, void *createParam, u32 createBytes) {
    Frame *frame = Resolve(frameId);
    ASSERT(tipFrameProc && "frameProc");
    ASSERT((!createBytes || createParam) && "!createBytes || createParam");
    FrameTipRecord *record = frame->tip.record;
    if (!record || record->capacity < createBytes) {
        FrameTipRecord *fresh = NewRecord(createBytes);
        if (record) {
            fresh->placementFlags = record->placementFlags;
            fresh->anchorFlags = record->anchorFlags;
            fresh->offset = record->offset;
        } else {
            fresh->placementFlags = kDefaultPlacement;
            fresh->anchorFlags = kDefaultAnchor;
        }
        free(record);
        record = frame->tip.record = fresh;
    }
    record->styles = tipStyles;
    record->proc = tipFrameProc;
    record->capacity = createBytes;
    if (createBytes) {
        memcpy(record + 1, createParam, createBytes);
        record->createParam = record + 1;
    } else {
        record->createParam = createParam;
    }
    Refresh(frame);
}

void FrameSetTipPlacement(FrameId frameId, u32 placementFlags, u32 anchorFlags, const Coord2f *offset) {
    Frame *frame = Resolve(frameId);
    ASSERT(offset);
    if (!frame->tip.record)
        frame->tip.record = NewRecord(0);
    frame->tip.record->placementFlags = placementFlags;
    frame->tip.record->anchorFlags = anchorFlags;
    frame->tip.record->offset = *offset;
    Refresh(frame);
}

void FrameClearTip(FrameId frameId) {
    Frame *frame = Resolve(frameId);
    if (FrameTipRecord *record = frame->tip.record) {
        record->styles = 0;
        record->proc = nullptr;
        record->createParam = nullptr;
        record->capacity = 0;
    }
    if (FrameCtx().tipActive == frame)
        DestroyTipFrame();
}

bool FrameHasTip(FrameId frameId) {
    const Frame *frame = Resolve(frameId);
    return frame->tip.record && frame->tip.record->proc;
}
