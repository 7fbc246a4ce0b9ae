// The draw cache: the visible frames in draw order and a flat command list (viewports, batches of
// content models, render callbacks) built from them, kept until the tree or the content changes and
// replayed once per rendered frame.
#include <algorithm>

#include "Base/Rtl/Log.h"
#include "Engine/Frame/FramePriv.h"

namespace {

// CMD_MODELS points at a range of the models array. The other three point at one entry of the
// frames array, which is what lets RebuildCommands and the replay share one small record.
enum : u32 {
    CMD_MODELS = 0,
    CMD_RENDER = 1,
    CMD_CLIENT_VIEWPORT = 2,
    CMD_FRAME_VIEWPORT = 3,
};

struct Command {
    u32 type;
    // For CMD_MODELS this is the first model and count the number of models. For the other types
    // it is a position in frames and count is 0.
    u32 index;
    u32 count;
};

// One layer group: its layers, whether it is clipped by the frame's own clip rect (else by the
// parent's) and the viewport command that sets its clip.
struct Group {
    u32 first, last;
    bool client;
    u32 command;
};
// The groups cover layers 0 to 9 in rising order, which RebuildCommands depends on. Layers 4 to 8
// are clipped to the frame's own clip rect, the rest to the parent's. Even layer 9 is drawn before
// the frame's children, since these have a higher draw key.
constexpr Group kGroups[] = {
    {0, 3, false, CMD_FRAME_VIEWPORT},
    {4, 8, true, CMD_CLIENT_VIEWPORT},
    {9, 9, false, CMD_FRAME_VIEWPORT},
};

}  // namespace

// Two stages with separate validity: listValid covers drawList, while a non-empty commands array
// marks the commands as built. Slots fill up only during RebuildCommands and are empty again when
// it ends. The state lives as long as at least one frame does.
struct FrameCacheState {
    unsigned liveFrames = 0;
    bool listValid = false;
    std::vector<Frame *> drawList;
    std::vector<Command> commands;
    std::vector<HGrModel> models;          // cache-referenced while the commands stand
    std::vector<FrameCacheModelRef> refs;  // what each entry of models is, for the scene dump
    std::vector<Frame *> frames;           // frames of the commands of types 1 to 3
    std::vector<HGrModel> slots[FRAME_CONTENT_LAYERS];
    std::vector<FrameCacheModelRef> slotRefs[FRAME_CONTENT_LAYERS];
    unsigned generation = 0;               // counts command drops, so a replay sees them
    // Reused by RebuildList for popups and then overlays, to save an allocation on each build.
    std::vector<Frame *> scratch;
};

namespace {

FrameCacheState &Cache() {
    return FrameModuleState(&FrameContext::cache);
}

// Frames come and go far more often than commands are built: nothing to drop costs nothing.
void DropCommands(FrameCacheState &cache) {
    if (cache.commands.empty() && cache.models.empty())
        return;
    // The references must be given back before the array is cleared, because the array is the only
    // record of which models were referenced.
    if (!cache.models.empty())
        GrModelsReleaseCacheRef(unsigned(cache.models.size()), cache.models.data());
    cache.models.clear();
    cache.refs.clear();
    cache.commands.clear();
    cache.frames.clear();
    for (unsigned s = 0; s < FRAME_CONTENT_LAYERS; ++s) {
        cache.slots[s].clear();
        cache.slotRefs[s].clear();
    }
    ++cache.generation;
}

bool Hidden(const Frame *frame) {
    return frame->state & FRAME_STATE_VISIBILITY_MASK;
}

// Popups and overlays are gathered apart from the walk down from the root, so a hidden ancestor
// has not yet ruled them out and the parent chain is checked here.
bool VisibleInTree(const Frame *frame) {
    for (; frame; frame = frame->Parent())
        if (Hidden(frame))
            return false;
    return true;
}

// ---- the draw list ----------------------------------------------------------------------------------------

void Collect(FrameCacheState &cache, Frame *frame, u32 key, u32 *maxKey) {
    // Returning here leaves out the whole subtree. A frame that is merely hidden along with the UI
    // is different: it is not listed itself, but its children are still walked.
    if (Hidden(frame))
        return;
    if (FrameIsUiShown() || !(frame->state & FRAME_STATE_HIDE_WITH_UI)) {
        cache.drawList.push_back(frame);
        frame->cache.drawKey = key;
    }
    // Siblings in one layer share a key so that their models can be batched. A layer change moves
    // to used + 1, above the whole subtree of the earlier siblings. If A and B get key 1 and A has
    // a child with key 2, then C in the next layer gets key 3.
    u32 used = key, childKey = key + 1;
    // A long list's clipped children are skipped without a look. Layers only rise along the depth
    // order, so a layer change seen across skipped children starts the same new key.
    std::vector<Frame *> inView;
    if (FrameRectChildrenInView(frame, &inView)) {
        const Frame *previous = nullptr;
        for (Frame *child : inView) {
            const bool layerDiffers = previous && previous->relation.layer != child->relation.layer;
            previous = child;
            // These frames are left to the popup and overlay passes in RebuildList, which place
            // them above the ordinary tree.
            if (child->styles & (FRAME_STYLE_TOPLEVEL | FRAME_STYLE_UNCLIPPED))
                continue;
            if (layerDiffers)
                childKey = used + 1;
            Collect(cache, child, childKey, &used);
        }
        *maxKey = std::max(*maxKey, used);
        return;
    }
    bool layerDiffers = false;
    for (Frame *child = FrameTreeGetRelative(frame, FRAME_REL_FIRST_DEPTH, nullptr, nullptr); child;
         child = FrameTreeGetRelative(frame, FRAME_REL_NEXT_DEPTH, child, &layerDiffers)) {
        if (child->styles & (FRAME_STYLE_TOPLEVEL | FRAME_STYLE_UNCLIPPED))
            continue;
        if (layerDiffers)
            childKey = used + 1;
        Collect(cache, child, childKey, &used);
    }
    *maxKey = std::max(*maxKey, used);
}

// The commands follow the list, so they go with it, also when a query rebuilds it.
void RebuildList(FrameCacheState &cache) {
    // Must come before the list changes hands: empty commands are what tells MakeCurrent to build
    // new ones.
    DropCommands(cache);
    cache.drawList.clear();
    ++FrameCtx().drawListBuilds;
    u32 maxKey = 0;
    Frame *root = FrameCtx().root;
    if (root)
        Collect(cache, root, 0, &maxKey);
    cache.scratch.clear();
    FrameTreeAppendPopups(&cache.scratch);
    // maxKey + 1 puts each popup, with its subtree, above everything collected so far. The
    // overlays continue from the key the popups reached, so they come out on top of both.
    for (Frame *popup : cache.scratch)
        if (VisibleInTree(popup))
            Collect(cache, popup, maxKey + 1, &maxKey);
    cache.scratch.clear();
    FrameTreeAppendOverlays(&cache.scratch);
    std::stable_sort(cache.scratch.begin(), cache.scratch.end(),
                     [](const Frame *a, const Frame *b) { return a->relation.layer < b->relation.layer; });
    for (Frame *overlay : cache.scratch)
        if (VisibleInTree(overlay))
            Collect(cache, overlay, maxKey + 1, &maxKey);
    // Stable, so that frames of one key keep the walk's order and drawing and hit tests agree.
    std::stable_sort(cache.drawList.begin(), cache.drawList.end(),
                     [](const Frame *a, const Frame *b) { return a->cache.drawKey < b->cache.drawKey; });
    cache.listValid = true;
}

// ---- the commands ------------------------------------------------------------------------------------------

Rect2f ScreenRect() {
    Coord2f screen;
    FrameGetScreenSize(&screen);
    return {0, 0, screen.x, screen.y};
}

// Frames that share a parent clip get equal rects for the non-client groups, and it is this
// equality that lets RebuildCommands draw them under one viewport.
Rect2f ViewportRect(const Frame *frame, bool client) {
    Rect2f rect;
    if (client)
        FrameSnapOutward(&rect, &frame->rect.clipRect);
    else
        FrameRectParentClip(frame, &rect);
    return rect;
}

// A rect entirely off the screen comes out inverted: 900 to 1000 on a screen 800 wide gives x0 of
// 900 and x1 of 800. The caller that builds commands treats that as empty.
Rect2f ClipToScreen(Rect2f rect) {
    const Rect2f screen = ScreenRect();
    rect.x0 = std::max(rect.x0, screen.x0);
    rect.y0 = std::max(rect.y0, screen.y0);
    rect.x1 = std::min(rect.x1, screen.x1);
    rect.y1 = std::min(rect.y1, screen.y1);
    return rect;
}

bool SameRect(const Rect2f &a, const Rect2f &b) {
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

// Writes the slots out in order, one batch per slot, so the first filled layer of the gathered
// frames is drawn before their second. Harmless when nothing is waiting.
void Flush(FrameCacheState &cache) {
    for (unsigned s = 0; s < FRAME_CONTENT_LAYERS; ++s) {
        std::vector<HGrModel> &slot = cache.slots[s];
        if (slot.empty())
            continue;
        const u32 first = u32(cache.models.size());
        cache.models.insert(cache.models.end(), slot.begin(), slot.end());
        cache.refs.insert(cache.refs.end(), cache.slotRefs[s].begin(), cache.slotRefs[s].end());
        // The pointer is taken after the insert, which may have moved the array.
        GrModelsAddCacheRef(unsigned(slot.size()), cache.models.data() + first);
        cache.commands.push_back({CMD_MODELS, first, u32(slot.size())});
        slot.clear();
        cache.slotRefs[s].clear();
    }
}

void AppendFrameCommand(FrameCacheState &cache, u32 type, Frame *frame) {
    ASSERT(frame && "frame");
    cache.commands.push_back({type, u32(cache.frames.size()), 0});
    cache.frames.push_back(frame);
}

void RebuildCommands(FrameCacheState &cache) {
    Rect2f current = {0, 0, 0, 0};
    bool first = true;
    u32 lastKey = 0;
    for (Frame *frame : cache.drawList) {
        // Frames with a higher key must be drawn over those before them, so models may not be
        // batched across a key change.
        if (!first && frame->cache.drawKey != lastKey)
            Flush(cache);
        first = false;
        lastKey = frame->cache.drawKey;
        const FrameContentMember &content = frame->content;
        // A curtain model belongs to layer 0 even if the frame has no layers, so the count is
        // raised to 1 to have that layer visited.
        const size_t layerCount =
            std::max(content.layers.size(), size_t(content.curtain && content.curtain->model.model ? 1 : 0));
        // A frame with this style gets one render command, placed after layers 0 to 3 and before
        // layers 4 to 8. If its client rect is empty on the screen, it gets none.
        bool callbackPending = frame->styles & FRAME_STYLE_CLIP_CHILDREN;
        unsigned slot = 0;
        bool done = false;
        for (const Group &group : kGroups) {
            if (done)
                break;
            const Rect2f rect = ClipToScreen(ViewportRect(frame, group.client));
            const bool empty = !(rect.x0 < rect.x1 && rect.y0 < rect.y1);
            // The last rect carries over from frame to frame, so neighbours with the same clip add
            // no viewport command. A new rect flushes first, because the waiting models belong to
            // the old viewport.
            if (!SameRect(rect, current)) {
                current = rect;
                if (empty)
                    continue;
                Flush(cache);
                AppendFrameCommand(cache, group.command, frame);
            } else if (empty) {
                continue;
            }
            if (group.client && callbackPending) {
                // What the frame drew below its callback goes first.
                Flush(cache);
                AppendFrameCommand(cache, CMD_RENDER, frame);
                callbackPending = false;
            }
            for (u32 layer = group.first; layer <= group.last; ++layer) {
                // Past the last layer the frame is finished, unless a render command is still due:
                // then the loop goes on to reach the client group. A frame with no layers but a
                // pending callback passes through layers 0 to 3, gets its command in the second
                // group and stops at layer 4.
                if (layer >= layerCount) {
                    if (layer != group.last && !callbackPending) {
                        done = true;
                        break;
                    }
                    continue;
                }
                const HGrModel *models;
                const unsigned count = FrameGetLayerModels(frame->id, layer, &models);
                if (!count)
                    continue;
                ASSERT(models && "models");
                // Slots count filled layers, not layer numbers. If A has models in layers 0 and 5
                // and B only in 5, under the same key and viewport, slot 0 holds A's layer 0 and
                // B's layer 5, and slot 1 holds A's layer 5. Order within each frame is kept,
                // while the two are interleaved.
                cache.slots[slot].insert(cache.slots[slot].end(), models, models + count);
                // With a curtain, the first model of layer 0 is recorded as index -1 and the ones
                // after it count from 0, so the scene dump can tell the curtain from the frame's
                // own models.
                const bool curtain = layer == 0 && content.curtain && content.curtain->model.model;
                for (unsigned i = 0; i < count; ++i) {
                    const int index = curtain ? int(i) - 1 : int(i);
                    cache.slotRefs[slot].push_back({frame->id, layer, index});
                }
                ++slot;
            }
        }
    }
    Flush(cache);
}

void MakeCurrent(FrameCacheState &cache) {
    // The list comes first: rebuilding it drops the commands, which makes the next test true and
    // has them built from the new list.
    if (!cache.listValid)
        RebuildList(cache);
    if (cache.commands.empty())
        RebuildCommands(cache);
}

// The viewport of a command as fractions of the screen; false when it is inverted.
bool ViewportFractions(const Frame *frame, bool client, float out[4], Rect2f *rect) {
    *rect = ViewportRect(frame, client);
    const Rect2f screen = ScreenRect();
    // Falling back to 1 avoids a division by zero while the screen has no size.
    const float w = screen.x1 > 0 ? screen.x1 : 1, h = screen.y1 > 0 ? screen.y1 : 1;
    out[0] = std::clamp(rect->x0 / w, 0.0f, 1.0f);
    out[1] = std::clamp(rect->y0 / h, 0.0f, 1.0f);
    out[2] = std::clamp(rect->x1 / w, 0.0f, 1.0f);
    out[3] = std::clamp(rect->y1 / h, 0.0f, 1.0f);
    // Equal sides pass, so a rect off to the right, clamped to 1 on both sides, counts as valid
    // with zero width. On a screen 1600 wide, 400 to 800 becomes 0.25 to 0.5.
    return !(out[2] < out[0] || out[3] < out[1]);
}

}  // namespace

// ---- the frame record's hooks ------------------------------------------------------------------------------

void FrameCacheConstruct(Frame *frame) {
    FrameHookTrace("cache");
    frame->cache.drawKey = 0;
    FrameCacheState &cache = FrameModuleState(*frame->ctx, &FrameContext::cache);
    ++cache.liveFrames;
    // The old commands stay until the list is next rebuilt, which drops them.
    cache.listValid = false;
}

void FrameCacheDestroy(Frame *frame) {
    FrameHookTrace("cache end");
    FrameContext &ctx = *frame->ctx;
    ASSERT(ctx.cache && ctx.cache->liveFrames && "s_cacheCount");
    (void)frame;
    FrameCacheState &cache = *ctx.cache;
    // The command frame array may name this frame: everything is gathered afresh.
    DropCommands(cache);
    cache.listValid = false;
    cache.drawList.clear();
    // The last frame takes the whole state with it, which is why code that may run without frames
    // tests the cache pointer first.
    if (--cache.liveFrames == 0) {
        delete ctx.cache;
        ctx.cache = nullptr;
    }
}

void FrameCacheStateHook(Frame *, u32 state, u32 changed) {
    FrameHookTrace("cache state");
    // Leaving or joining the UI's hidden frames matters only while the UI is hidden.
    if ((changed & FRAME_STATE_VISIBILITY_MASK) ||
        ((changed & FRAME_STATE_HIDE_WITH_UI) && !FrameIsUiShown()))
        FrameCacheInvalidateList();
    (void)state;
}

void FrameCacheResetDrawList() {
    FrameHookTrace("reset draw list");
    // Unlike FrameCacheInvalidateList, this neither counts a change nor rechecks the hover, and it
    // does not create a cache where there is none.
    if (FrameCtx().cache) {
        FrameCtx().cache->listValid = false;
        FrameCtx().cache->drawList.clear();
    }
}

// ---- inside the framework -------------------------------------------------------------------------------------

void FrameCacheInvalidateList() {
    ++FrameCtx().drawListChanges;
    if (FrameCacheState *cache = FrameCtx().cache) {
        cache->listValid = false;
        cache->drawList.clear();
    }
    // Runs last, so a hit test that asks for the draw list gets a newly built one rather than the
    // stale one.
    FrameMouseRecheckHover();
}

void FrameCacheInvalidateCommands() {
    // The draw list and its keys stay valid, so the next draw rebuilds only the commands.
    if (FrameCacheState *cache = FrameCtx().cache)
        DropCommands(*cache);
}

Frame *const *FrameCacheGetDrawList(unsigned *count) {
    ASSERT(count && "count");
    FrameCacheState &cache = Cache();
    if (!cache.listValid)
        RebuildList(cache);
    *count = unsigned(cache.drawList.size());
    // The array belongs to the cache, so the pointer holds only until the list is next cleared or
    // rebuilt.
    return cache.drawList.data();
}

u32 FrameCacheGetDrawKey(const Frame *frame) {
    ASSERT(frame);
    FrameCacheState &cache = Cache();
    if (!cache.listValid)
        RebuildList(cache);
    // Keys are written only for frames that enter the list, so a frame left out of it still
    // carries the key of an earlier build.
    return frame->cache.drawKey;
}

void FrameCacheDraw(float seconds) {
    FrameHookTrace("draw");
    if (!FrameCtx().cache)
        return;
    FrameCacheState &cache = *FrameCtx().cache;
    MakeCurrent(cache);
    // Remembered before the replay starts, so that a drop of the commands during a callback shows
    // up as a different number.
    const unsigned generation = cache.generation;
    float current[4] = {0, 0, 1, 1};
    for (size_t i = 0; i < cache.commands.size(); ++i) {
        // Copied by value, because a callback may clear the array while this command is being
        // handled.
        const Command command = cache.commands[i];
        switch (command.type) {
        case CMD_MODELS:
            GrDeviceRenderModels(nullptr, command.count, cache.models.data() + command.index,
                                 GR_RENDER_KEEP_DEPTH_KEYS);
            break;
        case CMD_RENDER: {
            Frame *frame = cache.frames[command.index];
            // Tested at replay time, so switching the callback on or off takes effect without
            // rebuilding the commands.
            if (frame->state & FRAME_STATE_NO_RENDER_MSG)
                break;
            FrameMsgRender render = {seconds, {current[0], current[1], current[2], current[3]}};
            // The handler receives the viewport in force as screen fractions. It can run code that
            // drops the commands or destroys the last frame, so neither frame nor cache may be
            // used after this call before the test below.
            FrameDispatch(frame, FRAME_MSG_RENDER, &render, nullptr);
            // A callback that changed the tree or the content ends this replay; the next one
            // starts from fresh commands.
            if (!FrameCtx().cache || FrameCtx().cache->generation != generation)
                goto done;
            break;
        }
        case CMD_CLIENT_VIEWPORT:
        case CMD_FRAME_VIEWPORT: {
            const bool client = command.type == CMD_CLIENT_VIEWPORT;
            Frame *frame = cache.frames[command.index];
            ASSERT(frame && "frame");
            float fractions[4];
            Rect2f rect;
            if (!ViewportFractions(frame, client, fractions, &rect)) {
                LogMsg(LOG_TYPE_PERF,
                       client ? "FrCache: ignored invalid client viewport rect (%0.6f,%0.6f,%0.6f,%0.6f)"
                              : "FrCache: ignored invalid frame viewport rect (%0.6f,%0.6f,%0.6f,%0.6f)",
                       double(rect.x0), double(rect.y0), double(rect.x1), double(rect.y1));
                // The rejected viewport is not set, so the previous one stays in force on the
                // device and in current.
                break;
            }
            GrDeviceSetViewport(nullptr, fractions);
            std::copy(fractions, fractions + 4, current);
            break;
        }
        default:
            ASSERT(!"command type");
        }
    }
done:
    static const float kWhole[4] = {0, 0, 1, 1};
    // Reached after a full replay and after one cut short, so later drawing starts from the whole
    // screen either way.
    GrDeviceSetViewport(nullptr, kWhole);
}

void FrameCacheDumpOrder(std::vector<FrameCacheDumpItem> *out) {
    ASSERT(out);
    out->clear();
    if (!FrameCtx().root)
        return;
    FrameCacheState &cache = Cache();
    // Brings the cache up to date just as a draw would, so the dump lists the same order that a
    // replay would follow.
    MakeCurrent(cache);
    for (const Command &command : cache.commands) {
        if (command.type == CMD_MODELS) {
            for (u32 i = 0; i < command.count; ++i)
                out->push_back({false, {}, cache.refs[command.index + i]});
        } else if (command.type != CMD_RENDER) {
            // Viewports are reported in screen units clipped to the screen, not as the fractions
            // given to the device. Render commands get no entry in the dump.
            const Rect2f rect =
                ClipToScreen(ViewportRect(cache.frames[command.index], command.type == CMD_CLIENT_VIEWPORT));
            out->push_back({true, rect, {}});
        }
    }
}

// ---- the api -------------------------------------------------------------------------------------------------

void FrameSetRenderCallback(FrameId frameId, bool enable) {
    ASSERT(frameId);
    Frame *frame = FrameIdGetObject(frameId);
    // The flag has the opposite sense of enable: when set, it suppresses the message. Returning
    // when it already matches means the call below is made only when the flag has to flip.
    if (bool(frame->state & FRAME_STATE_NO_RENDER_MSG) == !enable)
        return;
    FrameStateChange(frame, 0, 0, FRAME_STATE_NO_RENDER_MSG);
}
