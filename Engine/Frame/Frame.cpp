// Frame objects, the id table, creation and destruction, the state word and the tree links.
#include <algorithm>
#include <new>

#include <sanitizer/asan_interface.h>

#include "Engine/Frame/FramePriv.h"

namespace {

// RecordAlloc uses plain operator new, which promises no more than this alignment; a stricter
// Frame would need the aligned forms of new and delete.
static_assert(alignof(Frame) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

// Beyond this many, records of destroyed frames go back to the heap.
constexpr size_t kFrameSpareRecords = 4096;

// A record from the spares (the last one let go, still in the cache) or the heap. A kept record
// is poisoned while spare, so the sanitizer still catches a use after destruction.
void *RecordAlloc(FrameContext &ctx) {
    if (ctx.spareRecords.empty())
        return ::operator new(sizeof(Frame));
    void *block = ctx.spareRecords.back();
    ctx.spareRecords.pop_back();
    // Must come before ConstructRecord builds the new Frame in the block, or its first write would
    // be reported.
    ASAN_UNPOISON_MEMORY_REGION(block, sizeof(Frame));
    return block;
}

// Runs the destructor in either case, so the spares hold raw blocks, and the next use has to
// construct a Frame again.
void RecordFree(FrameContext &ctx, Frame *frame) {
    frame->~Frame();
    if (ctx.spareRecords.size() >= kFrameSpareRecords) {
        ::operator delete(frame);
        return;
    }
    ctx.spareRecords.push_back(frame);
    ASAN_POISON_MEMORY_REGION(frame, sizeof(Frame));
}

// The id is the index into refArray. Released ids are preferred over growing the array, but they
// reach freeList only through FrameIdFlushPending.
FrameId IdAllocate(FrameContext &ctx, Frame *frame) {
    if (ctx.freeList.Count()) {
        const FrameId id = ctx.freeList.Pop();
        ctx.refArray[id] = frame;
        return id;
    }
    return ctx.refArray.Add(frame);
}

void IdRelease(FrameContext &ctx, FrameId id) {
    if (!id)
        return;
    // The slot gets a marker instead of null and the id waits in pendingList, so an id still held
    // elsewhere cannot name a new frame before the next flush.
    ctx.refArray[id] = FrameGoneMarker();
    ctx.pendingList.Add(id);
}

Frame *Resolve(FrameId frameId) {
    ASSERT(frameId);
    return FrameIdGetObject(frameId);
}

// Gives the record its id and tree link but no classes and no FRAME_STATE_CREATED; FrameCreate and
// FrameRootCreate finish the job.
Frame *ConstructRecord(FrameContext &ctx, Frame *parent, u32 styles, u32 childId, const char16_t *layoutName) {
    Frame *frame = new (RecordAlloc(ctx)) Frame;
    frame->ctx = &ctx;
    FrameCacheConstruct(frame);
    FrameContentConstruct(frame);
    FrameCursorConstruct(frame);
    FrameFormConstruct(frame);
    FrameGamepadConstruct(frame);
    FrameKeyConstruct(frame);
    FrameLayoutConstruct(frame);
    FrameMouseConstruct(frame);
    frame->childCode = childId;
    frame->id = IdAllocate(ctx, frame);
    ++ctx.liveFrames;
    FrameRectConstruct(frame);
    FrameTreeLink(frame, parent, layoutName);
    frame->styles = styles;
    FrameTextStyleConstruct(frame, parent);
    FrameTipConstruct(frame);
    return frame;
}

// Children go first, then the frame. Handlers run on the way and may destroy the same frame in a
// nested call, which then completes the whole teardown; the outer call must notice and return
// without touching the freed record.
void DestroyObject(FrameContext &ctx, Frame *frame) {
    ASSERT(frame);
    ASSERT(frame->state & FRAME_STATE_CREATED);
    // Copied because the liveness checks below must not read the id from a record that may be
    // gone.
    const FrameId id = frame->id;
    // Lets a nested call skip the notification, so FRAME_NOTIFY_DESTROYED goes out once per frame.
    const bool wasDestroying = frame->state & FRAME_STATE_DESTROYING;
    FrameStateChange(frame, FRAME_STATE_DESTROYING, 0, 0);
    if (!wasDestroying)
        FrameNotifyObject(frame, FRAME_NOTIFY_DESTROYED, nullptr, nullptr);
    if (!FrameIdLiveIn(ctx, id))
        return;
    // The last child is fetched afresh each round, because handlers run by the previous
    // destruction may have changed the list.
    while (Frame *child = FrameTreeLastChild(frame)) {
        DestroyObject(ctx, child);
        if (!FrameIdLiveIn(ctx, id))
            return;
    }
    // Each step that sends messages may have let a handler destroy the frame.
    FrameTreeRemoveFirst(frame);
    if (!FrameIdLiveIn(ctx, id))
        return;
    FrameMsgEndClasses(frame);
    if (!FrameIdLiveIn(ctx, id))
        return;
    FrameKeyDestroyFirst(frame);
    FrameMouseDestroyFirst(frame);
    FrameTextStyleDestroy(frame);
    FrameTipDestroy(frame);
    if (!FrameIdLiveIn(ctx, id))
        return;
    // No liveness check follows from here to RecordFree, so code added below must not let a
    // handler destroy this frame.
    FrameTimerDropAll(frame);
    FrameTreeRemoveFinal(frame);
    FrameRectDestroy(frame);
    FrameNonclientDestroy(frame);
    FrameMsgDropSubscriptions(frame);
    IdRelease(ctx, frame->id);
    if (frame == ctx.root)
        ctx.root = nullptr;
    // Balances the increment in ConstructRecord; the classes are uninitialised when the last frame
    // goes.
    if (--ctx.liveFrames == 0)
        FrameMsgClassUninitAll();
    FrameMouseDestroyFinal(frame);
    FrameLayoutDestroy(frame);
    FrameKeyDestroyFinal(frame);
    FrameGamepadDestroy(frame);
    FrameCursorDestroy(frame);
    FrameContentDestroy(frame);
    FrameCacheDestroy(frame);
    RecordFree(ctx, frame);
}

}  // namespace

void FrameRecordFreeSpares(FrameContext *ctx) {
    for (void *block : ctx->spareRecords) {
        // The spares were poisoned by RecordFree, and the heap may write into a block it takes
        // back.
        ASAN_UNPOISON_MEMORY_REGION(block, sizeof(Frame));
        ::operator delete(block);
    }
    ctx->spareRecords.clear();
    ctx->spareRecords.shrink_to_fit();
}

// Second half of releasing an id. If frame 7 dies, refArray[7] holds the marker and pendingList
// holds 7; the flush sets the slot to null and moves 7 to freeList, and a later IdAllocate can
// hand out 7 again.
void FrameIdFlushPending() {
    TArray<FrameId> &pending = FrameCtx().pendingList;
    for (unsigned i = 0; i < pending.Count(); ++i) {
        const FrameId id = pending[i];
        ASSERT(FrameCtx().refArray[id]);
        FrameCtx().refArray[id] = nullptr;
        FrameCtx().freeList.Add(id);
    }
    pending.SetCountFewer(0);
}

bool FrameIsValid(FrameId frameId) {
    return FrameIdFind(frameId) != nullptr;
}

// Clears first, then sets, then toggles, so a bit in both set and clear ends up set. With old
// state 0x204 (hidden, created) and toggle 0x200, the state becomes 4 and changed is 0x200.
void FrameStateChange(Frame *frame, u32 set, u32 clear, u32 toggle) {
    const u32 old = frame->state;
    frame->state = (set | (old & ~clear)) ^ toggle;
    // Holds just the bits whose value really differs; setting a bit that was already set leaves it
    // 0 and runs no hook.
    const u32 changed = old ^ frame->state;
    // The hooks act on these bits only; other changes (created, destroying) pass them by unless a
    // test traces the hooks.
    constexpr u32 kHookBits = FRAME_STATE_VISIBILITY_MASK | FRAME_STATE_HIDE_WITH_UI | FRAME_STATE_FOCUS |
                              FRAME_STATE_LAID_OUT | FRAME_STATE_DISABLED;
    if (!(changed & kHookBits) && !g_frameHookTrace)
        return;
    FrameCacheStateHook(frame, frame->state, changed);
    FrameContentStateHook(frame, frame->state, changed);
    FrameGamepadStateHook(frame, frame->state, changed);
    FrameKeyStateHook(frame, frame->state, changed);
    FrameMouseStateHook(frame, frame->state, changed);
    FrameTextStyleStateHook(frame, frame->state, changed);
}

// ---- system ---------------------------------------------------------------------------------------

void FrameRootCreate() {
    ASSERT(!FrameCtx().root);
    // Built directly, because FrameCreate asserts that the system is initialized and uses the root
    // as its default parent.
    FrameCtx().root = ConstructRecord(FrameCtx(), nullptr, 0, 0, nullptr);
    // The root is the empty screen: a point nothing covers hits no frame.
    FrameCtx().root->mouse.flags = 0;
    // DestroyObject asserts this bit, so the root needs it too.
    FrameStateChange(FrameCtx().root, FRAME_STATE_CREATED, 0, 0);
    FrameCtx().initialized = true;
}

void FrameRootDestroy() {
    // Takes every descendant with it and sets the context's root to null, which FrameRootCreate
    // asserts before a restart.
    DestroyObject(FrameCtx(), FrameCtx().root);
    // No frame is left: the kept records go back too.
    FrameRecordFreeSpares(&FrameCtx());
    FrameCtx().initialized = false;
    // Otherwise leftover hides would keep the interface hidden after the next start.
    FrameCtx().uiShowCounter = 0;
}

bool FrameIsStarted() {
    return FrameCtx().initialized;
}

FrameId FrameGetRoot() {
    return FrameCtx().root ? FrameCtx().root->id : 0;
}

// ---- creation and destruction ---------------------------------------------------------------------

FrameId FrameCreate(FrameId parentFrameId, u32 styles, u32 childId, FrameProc frameProc,
                    void *createParam, const char16_t *layoutName) {
    // Order matters: record, class chain, hooks, create messages, then the created state and its
    // announcements. Handlers may destroy the frame on the way, so the returned id can already be
    // dead and the record must not be touched after a failed liveness check.
    FrameContext &ctx = FrameCtx();
    ASSERT(ctx.initialized);
    Frame *parent = parentFrameId ? FrameIdGetObject(parentFrameId) : ctx.root;
    Frame *frame = ConstructRecord(ctx, parent, styles, childId, layoutName);
    const FrameId id = frame->id;
    FrameChainParams params;
    FrameMsgBuildChain(frame, frameProc, createParam, &params);
    FrameContentCreateHook(frame);
    FrameKeyCreateHook(frame);
    FrameMouseCreateHook(frame);
    FrameRectCreateHook(frame);
    if (!FrameIdLiveIn(ctx, id))
        return id;
    FrameTreeCreateHook(frame);
    if (!FrameIdLiveIn(ctx, id))
        return id;
    // Written straight into the state, so no hooks run and no FRAME_MSG_SHOW is sent; the bits are
    // in place before the classes are created.
    if (frame->styles & FRAME_STYLE_HIDDEN)
        frame->state |= FRAME_STATE_HIDDEN;
    if (frame->styles & FRAME_STYLE_DISABLED)
        frame->state |= FRAME_STATE_DISABLED;
    FrameMsgCreateClasses(frame, &params);
    if (!FrameIdLiveIn(ctx, id))
        return id;
    FrameStateChange(frame, FRAME_STATE_CREATED, 0, 0);
    // Goes out before the frame's own FRAME_MSG_CREATED, which is skipped if a handler destroys
    // the frame here.
    FrameNotifyObject(frame, FRAME_NOTIFY_CREATED, nullptr, nullptr);
    if (!FrameIdLiveIn(ctx, id))
        return id;
    FrameDispatch(frame, FRAME_MSG_CREATED, nullptr, nullptr);
    return id;
}

// Returns 0 for a frame already gone, so a second destroy of the same id is harmless before that
// id is reused; id 0 asserts.
int FrameDestroy(FrameId frameId) {
    ASSERT(frameId);
    FrameContext &ctx = FrameCtx();
    if (!FrameIdLiveIn(ctx, frameId))
        return 0;
    DestroyObject(ctx, ctx.refArray[frameId]);
    return 1;
}

void FrameDestroyChildren(FrameId frameId) {
    if (!FrameIdLive(frameId))
        return;
    Frame *frame = FrameCtx().refArray[frameId];
    // Tested before each use of the pointer, since destroying a child may let a handler destroy
    // the parent too.
    while (FrameIdLive(frameId)) {
        Frame *child = FrameTreeLastChild(frame);
        if (!child)
            break;
        DestroyObject(FrameCtx(), child);
    }
}

// Asks twice before destroying: the frame itself by message, then through the close notification.
// Either can set veto, which gives 0; the result is 1 once the frame is gone.
int FrameClose(FrameId frameId) {
    Frame *frame = Resolve(frameId);
    int veto = 0;
    FrameDispatch(frame, FRAME_MSG_QUERY_CLOSE, nullptr, &veto);
    // A handler that destroyed the frame itself counts as a successful close.
    if (!FrameIdLive(frameId))
        return 1;
    if (veto)
        return 0;
    FrameNotifyObject(frame, FRAME_NOTIFY_CLOSE, nullptr, &veto);
    if (!FrameIdLive(frameId))
        return 1;
    if (veto)
        return 0;
    DestroyObject(FrameCtx(), frame);
    return 1;
}

// ---- state and identity -----------------------------------------------------------------------------

bool FrameIsDestroying(FrameId frameId) {
    return Resolve(frameId)->state & FRAME_STATE_DESTROYING;
}

void FrameShow(FrameId frameId, bool show) {
    Frame *frame = Resolve(frameId);
    // Returns when the frame is already in the wanted state. The toggle below relies on this, and
    // the message is sent only on a real change.
    if (!(frame->state & FRAME_STATE_HIDDEN) == show)
        return;
    FrameStateChange(frame, 0, 0, FRAME_STATE_HIDDEN);
    // The bool travels as the pointer's value, so a handler must cast it and not dereference it.
    FrameDispatch(frame, FRAME_MSG_SHOW, reinterpret_cast<void *>(uintptr_t(show)), nullptr);
}

bool FrameIsShown(FrameId frameId) {
    return !(Resolve(frameId)->state & FRAME_STATE_HIDDEN);
}

// The frame and all its ancestors must be free of the clipped, hidden and transparent bits.
// FrameIsShown looks at the frame's own hidden bit alone.
bool FrameIsVisible(FrameId frameId) {
    for (const Frame *f = Resolve(frameId); f; f = f->Parent())
        if (f->state & FRAME_STATE_VISIBILITY_MASK)
            return false;
    return true;
}

void FrameEnable(FrameId frameId, bool enable) {
    Frame *frame = Resolve(frameId);
    if (!(frame->state & FRAME_STATE_DISABLED) == enable)
        return;
    FrameStateChange(frame, 0, 0, FRAME_STATE_DISABLED);
    FrameDispatch(frame, FRAME_MSG_ENABLE, reinterpret_cast<void *>(uintptr_t(enable)), nullptr);
}

bool FrameIsEnabled(FrameId frameId) {
    return !(Resolve(frameId)->state & FRAME_STATE_DISABLED);
}

bool FrameIsEnabledInTree(FrameId frameId) {
    for (const Frame *f = Resolve(frameId); f; f = f->Parent()) {
        if (f->state & FRAME_STATE_DISABLED)
            return false;
        // Tested after the disabled bit, so a top-level or unclipped frame still answers for
        // itself but does not inherit the disabled state of its ancestors.
        if (f->styles & (FRAME_STYLE_TOPLEVEL | FRAME_STYLE_UNCLIPPED))
            break;
    }
    return true;
}

void FrameSetHideWithUi(FrameId frameId, bool hide) {
    Frame *frame = Resolve(frameId);
    FrameStateChange(frame, hide ? u32(FRAME_STATE_HIDE_WITH_UI) : 0u, hide ? 0u : u32(FRAME_STATE_HIDE_WITH_UI), 0);
}

void FrameShowUi(bool show) {
    const bool wasShown = FrameIsUiShown();
    // A counter, so calls nest: two hides from 0 give -2 and need two shows. An extra show gives
    // 1, and one hide then leaves the interface shown.
    FrameCtx().uiShowCounter += show ? 1 : -1;
    // Only a crossing between -1 and 0 changes what is on screen; other steps skip the rebuild.
    if (wasShown != FrameIsUiShown()) {
        FrameCacheResetDrawList();
        FrameMouseRecheckHover();
    }
}

bool FrameIsUiShown() {
    return FrameCtx().uiShowCounter >= 0;
}

// Returns the matching style bits themselves, so with a mask of several bits non-zero means at
// least one is set.
u32 FrameTestStyles(FrameId frameId, u32 mask) {
    return Resolve(frameId)->styles & mask;
}

u32 FrameGetState(FrameId frameId) {
    // A frame left stale out of view is laid out first: its clip state is the last pass's.
    const Frame *frame = FrameRectFresh(Resolve(frameId));
    // FrameRectFresh may give null, which reads as a state with no bits set.
    return frame ? frame->state : 0;
}

void FrameSetUserValue(FrameId frameId, uintptr_t value) {
    Resolve(frameId)->userValue = value;
}

uintptr_t FrameGetUserValue(FrameId frameId) {
    return Resolve(frameId)->userValue;
}

bool FrameHasFocus(FrameId frameId) {
    return Resolve(frameId)->state & FRAME_STATE_FOCUS;
}

bool FrameIsMouseOver(FrameId frameId) {
    return Resolve(frameId)->state & FRAME_STATE_MOUSE_OVER;
}

