// Content layers: the models a frame builds into its ten layers, the paint protocol that rebuilds
// invalidated layers once per update, the views that place and clip them, opacity and fades, the
// caret's blink and the modal curtain.
#include <math.h>
#include <string.h>

#include <algorithm>

#include "Base/Rtl/Log.h"
#include "Engine/Frame/FrameContentPriv.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrTransform.h"

namespace {

// Bit n stands for layer n throughout this module, so with ten layers this mask is 0x3FF.
constexpr u32 kAllLayers = (1u << FRAME_CONTENT_LAYERS) - 1;
constexpr float kCaretPeriod = 0.5f;
constexpr float kCurtainSeconds = 0.25f;

FrameContentState &State() {
    return FrameCtx().content;
}

Frame *Resolve(FrameId frameId) {
    ASSERT(frameId && "frameId");
    Frame *frame = FrameIdGetObject(frameId);
    ASSERT(frame);
    return frame;
}

Frame *OwnerOfFade(FrameLink *link) {
    return FrameLinkOwner<FrameContentMember, &FrameContentMember::fadeLink>(link)->frame;
}
Frame *OwnerOfDirty(FrameLink *link) {
    return FrameLinkOwner<FrameContentMember, &FrameContentMember::dirtyLink>(link)->frame;
}

// A frame shows when neither it nor an ancestor has a visibility bit set, so one hidden parent
// hides its whole subtree without touching the children's own state.
bool IsVisible(const Frame *frame) {
    for (; frame; frame = frame->Parent())
        if (frame->state & FRAME_STATE_VISIBILITY_MASK)
            return false;
    return true;
}

unsigned AlphaOf(float opacity) {
    return unsigned(MathRoundToInt(opacity * 255.0f));
}

// The copy in the entry has to follow the model's alpha: Rebuild reads entry->alpha and
// entry->hidden to decide whether a line of text may be reused as it is.
void SetModelAlpha(FrameLayerModel *entry, unsigned alpha) {
    entry->alpha = u8(alpha);
    GrModelSetAlpha(entry->model, alpha);
}

void SetModelHidden(FrameLayerModel *entry, bool hidden) {
    entry->hidden = hidden;
    GrModelSetVisible(entry->model, hidden ? FALSE : TRUE);
}

void ReleaseEntry(FrameLayerModel *entry) {
    // The draw cache lets go of its references before a model may go.
    if (entry->model) {
        FrameCacheInvalidateCommands();
        HandleClose(entry->model);
    }
    entry->model = nullptr;
}

// The curtain's model is kept outside the layer vectors but counts as part of layer 0, so bit 0 of
// the mask releases it too. Entries whose model is already null pass through ReleaseEntry
// unharmed, which is what lets Rebuild move models out beforehand.
void ReleaseLayers(FrameContentMember &content, u32 mask) {
    for (unsigned layer = 0; layer < content.layers.size(); ++layer) {
        if (!(mask & 1u << layer) || content.layers[layer].empty())
            continue;
        for (FrameLayerModel &entry : content.layers[layer])
            ReleaseEntry(&entry);
        content.layers[layer].clear();
    }
    if ((mask & 1) && content.curtain && content.curtain->model.model)
        ReleaseEntry(&content.curtain->model);
}

void ShowCaretLayer(Frame *frame, bool show) {
    FrameContentMember &content = frame->content;
    if (content.layers.size() <= FRAME_CONTENT_CARET_LAYER)
        return;
    for (FrameLayerModel &entry : content.layers[FRAME_CONTENT_CARET_LAYER])
        SetModelHidden(&entry, !show);
}

// Adds to the pending mask and puts the frame at the tail of the dirty list. Nothing is painted
// here; DrainDirty does that in an update. A frame already listed is relinked, so repeated calls
// before a drain end in one rebuild covering all the layers asked for.
void MarkDirty(Frame *frame, u32 layers) {
    ASSERT(layers && "layerFlags");
    frame->content.dirtyLayers |= layers;
    frame->content.dirtyLink.InsertBefore(&frame->ctx->content.dirtyList);
}

// Children are marked as well because IsVisible looks at the ancestors: a flip on this frame
// changes what Rebuild decides for each descendant.
void MarkTreeDirty(Frame *frame) {
    MarkDirty(frame, kAllLayers);
    for (FrameId child = FrameGetRelative(frame->id, FRAME_REL_FIRST_SIBLING, 0); child;
         child = FrameGetRelative(frame->id, FRAME_REL_NEXT_SIBLING, child))
        MarkTreeDirty(FrameIdGetObject(child));
}

// ---- views -------------------------------------------------------------------------------------------

Rect2f ScreenRect() {
    Coord2f screen;
    FrameGetScreenSize(&screen);
    return {0, 0, screen.x, screen.y};
}

// The visible area of a layer group: the parent's clip rect or the frame's own, snapped outward.
Rect2f GroupArea(const Frame *frame, bool ownClip) {
    Rect2f area;
    if (ownClip)
        FrameSnapOutward(&area, &frame->rect.clipRect);
    else
        FrameRectParentClip(frame, &area);
    return area;
}

// Makes model coordinates relative to origin land in the given screen area. The view step adds
// origin and sets z to 1 for flat models; the projection then maps the area's edges to -d and d at
// depth d, the near plane. For x from 100 to 300, the scale is 2 / 200 * d and the offset -2d, so
// x = 100 gives d - 2d = -d and x = 300 gives 3d - 2d = d. Each call needs a matching EndView.
void SetView(const Rect2f &area, const Coord2f &origin) {
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformSetIdentity(GR_TRANSFORM_VIEW);
    Coord3f nearPoint;
    GrTransformScreenToWorld(&nearPoint, 0, 0, FALSE);
    const float d = nearPoint.z;
    const float width = area.x1 - area.x0, height = area.y1 - area.y0;
    // An empty area would divide by zero, so the projection stays identity for it.
    if (width > 0 && height > 0) {
        const float cx = (area.x0 + area.x1) / 2, cy = (area.y0 + area.y1) / 2;
        const Coord3f scale = {2 / width * d, 2 / height * d, d};
        const Coord3f offset = {-cx * 2 / width * d, -cy * 2 / height * d, 0};
        GrTransformScaleTranslate(GR_TRANSFORM_PROJECTION, &scale, &offset);
    }
    const Coord3f translation = {origin.x, origin.y, 1};
    GrTransformTranslate(GR_TRANSFORM_VIEW, &translation);
}

void EndView() {
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
}

// Call it between SetView and EndView: GrModelsSetView is handed no matrices and works from the
// transforms current at that moment.
void AttachView(std::vector<FrameLayerModel> &models) {
    std::vector<HGrModel> handles;
    for (const FrameLayerModel &entry : models)
        if (entry.model)
            handles.push_back(entry.model);
    if (!handles.empty())
        GrModelsSetView(unsigned(handles.size()), handles.data());
}

// Attaches each layer group's view to the models of the layers in mask.
void PositionLayers(Frame *frame, u32 mask) {
    FrameContentMember &content = frame->content;
    bool any[2] = {false, false};
    for (unsigned layer = 0; layer < content.layers.size(); ++layer)
        if ((mask & 1u << layer) && !content.layers[layer].empty())
            any[(FRAME_CONTENT_OWN_CLIP_LAYERS & 1u << layer) ? 1 : 0] = true;
    // Most frames draw nothing: they need no origin.
    if (!any[0] && !any[1])
        return;
    const Coord2f origin = FrameContentOrigin(frame);
    for (int group = 0; group < 2; ++group) {
        if (!any[group])
            continue;
        // Both groups share one origin and differ in the area they are clipped to, so each needs
        // its own SetView, while all layers within a group can share it.
        const u32 groupMask = mask & (group ? FRAME_CONTENT_OWN_CLIP_LAYERS : FRAME_CONTENT_PARENT_CLIP_LAYERS);
        SetView(GroupArea(frame, group == 1), origin);
        for (unsigned layer = 0; layer < content.layers.size(); ++layer)
            if (groupMask & 1u << layer)
                AttachView(content.layers[layer]);
        EndView();
    }
}

// ---- the curtain --------------------------------------------------------------------------------------

unsigned CurtainAlpha(float elapsed) {
    const float c = std::max(0.0f, (kCurtainSeconds - elapsed) * 4);
    return unsigned(MathRoundToInt(255 * (0.2f - 0.2f * c * c)));
}

// The quad starts at 0, 0 and has the size of the root's client area, since
// FrameContentSetScreenView adds the root's origin. If the quad can't be built the curtain is left
// without a model, which is why the other users of curtain->model test it first.
void BuildCurtain(FrameCurtain *curtain) {
    const Rect2f screen = FrameContentClientRect(FrameCtx().root);
    const Rect2f rect = {0, 0, screen.x1 - screen.x0, screen.y1 - screen.y0};
    const Coord2f uvSize = {1, 1}, uvPos = {0, 0};
    HGrModel model = FrameBuildQuad(rect, State().curtainMaterial, uvPos, uvSize);
    if (!model)
        return;
    curtain->model = {model, FRAME_MODEL_QUAD, false, 255, rect, "color=0xff000000", nullptr};
    // The alpha comes from the time already elapsed, so a curtain rebuilt halfway or after its
    // fade picks up at the right darkness instead of starting over.
    SetModelAlpha(&curtain->model, CurtainAlpha(curtain->elapsed));
    FrameContentSetScreenView(model);
}

}  // namespace

void FrameContentSetScreenView(HGrModel model) {
    // The root's client area is the screen; while the root is being made it has no rect yet.
    const Frame *root = FrameCtx().root;
    SetView(ScreenRect(), root ? FrameContentOrigin(root) : Coord2f{0, 0});
    GrModelSetView(model);
    EndView();
}

namespace {

void CurtainCreate(Frame *frame) {
    FrameContentState &state = State();
    // All curtains share one material: the first one creates it and CurtainDestroy closes it with
    // the last, so each create must be paired with one destroy.
    if (!state.curtainCount++) {
        const u32 black = 0xFF000000;
        HGrTexture texture = GrBuildSolidColorTextureEx(&black, 0);
        const unsigned op = 7;
        const u32 flags = 0x12;
        state.curtainMaterial = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, 0x3E0, 10);
        HandleClose(texture);
    }
    frame->content.curtain = new FrameCurtain;
    frame->content.curtain->link.InsertBefore(&state.curtainList);
}

void CurtainDestroy(Frame *frame) {
    FrameCurtain *curtain = frame->content.curtain;
    if (!curtain)
        return;
    // The model goes before the curtain that holds its handle, and before the shared material may
    // be closed below. The link may already be out of the list, because AdvanceCurtains drops
    // curtains that have finished.
    ReleaseEntry(&curtain->model);
    curtain->link.Unlink();
    delete curtain;
    frame->content.curtain = nullptr;
    FrameContentState &state = State();
    if (!--state.curtainCount && state.curtainMaterial) {
        HandleClose(state.curtainMaterial);
        state.curtainMaterial = nullptr;
    }
}

void AdvanceCurtains(float seconds) {
    FrameLink *head = &State().curtainList;
    for (FrameLink *link = head->next, *next; link != head; link = next) {
        // Read ahead, because the curtain may be unlinked at the end of this pass.
        next = link->next;
        FrameCurtain *curtain = FrameLinkOwner<FrameCurtain, &FrameCurtain::link>(link);
        curtain->elapsed += seconds;
        if (curtain->model.model)
            SetModelAlpha(&curtain->model, CurtainAlpha(curtain->elapsed));
        // The final alpha has been set by now. Unlinking only ends the animation; the curtain and
        // its model stay until the frame is destroyed or repainted.
        if (curtain->elapsed > kCurtainSeconds)
            link->Unlink();
    }
}

// ---- rebuild --------------------------------------------------------------------------------------------

void Rebuild(Frame *frame) {
    FrameContentState &state = State();
    FrameContentMember &content = frame->content;
    const Rect2f client = FrameContentClientRect(frame);
    const Rect2f outer = FrameContentFrameRect(frame);
    FrameMsgPaint paint = {};
    paint.dirtyLayers = content.dirtyLayers;
    paint.clientWidth = client.x1 - client.x0;
    paint.clientHeight = client.y1 - client.y0;
    // Painting works in coordinates relative to the client corner. With a client rect of 100, 50,
    // 300, 150 and a frame rect of 90, 40, 310, 170, paint.client is 0, 0, 200, 100 and
    // paint.frame is -10, -10, 210, 120.
    paint.client = {0, 0, paint.clientWidth, paint.clientHeight};
    paint.frame = {outer.x0 - client.x0, outer.y0 - client.y0, outer.x1 - client.x0, outer.y1 - client.y0};
    FrameNonclientElements(frame, &paint.clickElement, &paint.trackElement);
    // A hidden or empty frame gets no paint message and gives up the models of all its layers, not
    // just the dirty ones. Becoming visible again marks the whole tree dirty through
    // FrameContentStateHook. The comparisons are negated so that a NaN edge counts as empty too.
    if (!IsVisible(frame) || !(outer.x1 > outer.x0) || !(outer.y1 > outer.y0)) {
        ReleaseLayers(content, kAllLayers);
        return;
    }
    const u32 dirty = content.dirtyLayers;
    // Lines of text painted again take their old models; models a fade or the caret's blink
    // changed are drawn anew.
    for (unsigned layer = 0; layer < content.layers.size(); ++layer) {
        if (!(dirty & 1u << layer))
            continue;
        for (FrameLayerModel &entry : content.layers[layer])
            if (entry.textKey && entry.model && entry.alpha == 255 && !entry.hidden) {
                content.recycled.push_back({layer, std::move(entry)});
                // The recycled entry owns the handle now. Without this, ReleaseLayers below would
                // close a model that is still waiting to be reused.
                entry.model = nullptr;
            }
    }
    ReleaseLayers(content, dirty);
    // Opens these layers for FrameContentAddModel, which asserts that its layer is being
    // repainted.
    state.layerInvalid = dirty;
    // Cleared before painting, so whatever bits are set afterwards come from an invalidation made
    // during the paint itself; the check at the end reports those.
    content.dirtyLayers = 0;
    const FrameId id = frame->id;
    if (dirty & 1) {
        if (content.curtain)
            BuildCurtain(content.curtain);
        FrameMsgPaintBackground background = {0, 0, paint.frame, 0, nullptr};
        FrameDispatch(frame, FRAME_MSG_PAINT_BACKGROUND, &background, nullptr);
    }
    // The background handler may have destroyed the frame, and with it the content reference used
    // here. The id is a copy and can still be tested.
    if (FrameIdLive(id))
        FrameDispatch(frame, FRAME_MSG_PAINT, &paint, nullptr);
    if (FrameIdLive(id)) {
        // What FrameContentTakeText has not claimed during the paint is text the frame no longer
        // shows.
        for (auto &left : content.recycled)
            ReleaseEntry(&left.second);
        content.recycled.clear();
        PositionLayers(frame, dirty);
        if (content.dirtyLayers)
            LogMsg(LOG_TYPE_PERF, "Frame: Cyclical model invalidation detected (layers:%u)", content.dirtyLayers);
    }
    state.layerInvalid = 0;
}

// Rebuilds the dirty list; a content dirtied again after its rebuild in this drain waits for the
// next update, so a frame that invalidates itself while painting cannot hold the drain for ever.
void DrainDirty() {
    FrameContentState &state = State();
    const u32 drain = ++state.drain;
    FrameLink later;
    while (state.dirtyList.IsLinked()) {
        Frame *frame = OwnerOfDirty(state.dirtyList.next);
        if (frame->content.drain == drain) {
            frame->content.dirtyLink.InsertBefore(&later);
            continue;
        }
        frame->content.dirtyLink.Unlink();
        frame->content.drain = drain;
        Rebuild(frame);
    }
    // The local list must be empty before it goes out of scope, as the frames' links point into
    // it.
    while (later.IsLinked())
        later.next->InsertBefore(&state.dirtyList);
}

// ---- opacity ----------------------------------------------------------------------------------------------

bool IsOwnRoot(const Frame *frame) {
    return frame->styles & (FRAME_STYLE_TOPLEVEL | FRAME_STYLE_UNCLIPPED);
}

// False when the frame was destroyed on the way.
bool ApplyOpacity(Frame *frame, float effective) {
    // Pushes an opacity already multiplied through the parents down the subtree, changing the
    // models in place without a repaint. Handlers run on the way and may destroy frames, hence the
    // liveness tests by id.
    const FrameId id = frame->id;
    const unsigned alpha = AlphaOf(effective);
    // Judged after rounding: an opacity of 0.001 gives an alpha of 0 and counts as transparent.
    const bool transparent = alpha == 0;
    if (transparent != bool(frame->state & FRAME_STATE_TRANSPARENT))
        FrameStateChange(frame, 0, 0, FRAME_STATE_TRANSPARENT);
    // With custom opacity the frame's handler receives the value and the models are left alone;
    // the children are still visited below.
    if (frame->state & FRAME_STATE_CUSTOM_OPACITY) {
        FrameDispatch(frame, FRAME_MSG_OPACITY, &effective, nullptr);
        if (!FrameIdLive(id))
            return false;
    } else {
        for (std::vector<FrameLayerModel> &layer : frame->content.layers)
            for (FrameLayerModel &entry : layer)
                SetModelAlpha(&entry, alpha);
    }
    FrameRelation marker;
    FrameTreeMarkerMoveToHead(&marker, frame);
    while (Frame *child = FrameTreeMarkerNext(frame, &marker)) {
        // The marker moves past the child before the recursion, so the walk keeps its place even
        // if the child is destroyed by its handler. The child's own result can be ignored for the
        // same reason.
        FrameTreeMarkerMoveAfter(&marker, child);
        if (!IsOwnRoot(child))
            ApplyOpacity(child, effective * child->content.opacity);
        if (!FrameIdLive(id))
            return false;
    }
    return true;
}

// Inverts the interpolation in AdvanceFades to find the time that matches the present opacity. For
// a fade from 0 to 1 over 2 seconds, an opacity of 0.25 gives 0.5 seconds. An opacity lying before
// the source gives a negative time, so the fade takes longer than fadeSeconds. A fade with no
// length or no span counts as finished and ends at the next advance.
void RecomputeFadeElapsed(FrameContentMember &content) {
    const float span = content.fadeTarget - content.fadeSource;
    if (content.fadeSeconds > 0 && span != 0)
        content.fadeElapsed = content.fadeSeconds * (content.opacity - content.fadeSource) / span;
    else
        content.fadeElapsed = content.fadeSeconds;
}

void AdvanceFades(float seconds) {
    FrameContentState &state = State();
    // The ids are collected first because the opacity and focus calls below can destroy frames or
    // change the fade list during the walk.
    std::vector<FrameId> ids;
    for (FrameLink *link = state.fadeList.next; link != &state.fadeList; link = link->next)
        ids.push_back(OwnerOfFade(link)->id);
    for (const FrameId id : ids) {
        if (!FrameIdLive(id))
            continue;
        Frame *frame = FrameIdGetObject(id);
        FrameContentMember &content = frame->content;
        // An earlier frame's handler may have ended this fade since the ids were taken, and one
        // waiting for destruction has nothing left to advance.
        if (!content.fadeLink.IsLinked() || content.fadeDestroying)
            continue;
        content.fadeElapsed += seconds;
        // Sets the target directly, which also keeps a zero length out of the division below.
        if (content.fadeSeconds <= 0)
            content.opacity = content.fadeTarget;
        else
            content.opacity = content.fadeSource + (content.fadeTarget - content.fadeSource) *
                                                       std::min(content.fadeElapsed / content.fadeSeconds, 1.0f);
        if (!ApplyOpacity(frame, FrameContentEffectiveOpacity(frame)))
            continue;
        if (content.fadeElapsed < content.fadeSeconds)
            continue;
        // Focus is given after the last opacity step, and skipped for a frame hidden by itself or
        // an ancestor.
        if ((content.fadeFlags & FRAME_FADE_FOCUS) && IsVisible(frame)) {
            FrameContentTakeFocus(frame);
            if (!FrameIdLive(id))
                continue;
        }
        if (content.fadeFlags & FRAME_FADE_DESTROY)
            content.fadeDestroying = true;  // stays listed; destroyed at the start of the next update
        else
            content.fadeLink.Unlink();
    }
}

void DestroyFaded() {
    FrameContentState &state = State();
    // FrameDestroy unlinks fades through FrameContentDestroy, so the list can't be walked while
    // destroying.
    std::vector<FrameId> ids;
    for (FrameLink *link = state.fadeList.next; link != &state.fadeList; link = link->next)
        if (OwnerOfFade(link)->content.fadeDestroying)
            ids.push_back(OwnerOfFade(link)->id);
    for (const FrameId id : ids)
        FrameDestroy(id);
}

void AdvanceCaret(float seconds) {
    FrameContentState &state = State();
    state.caretTimer += seconds;
    if (state.caretTimer < kCaretPeriod)
        return;
    // The remainder is dropped: a step of 1.2 seconds flips the caret once, not twice. The phase
    // runs on without a focused frame.
    state.caretTimer = 0;
    state.caretVisible = !state.caretVisible;
    if (state.caretFrame)
        ShowCaretLayer(state.caretFrame, state.caretVisible);
}

}  // namespace

Coord2f FrameContentOrigin(const Frame *frame) {
    const Coord2f corner = {frame->rect.clientRect.x0, frame->rect.clientRect.y0};
    Coord2f origin;
    FrameSnapPoint(&origin, &corner);
    return origin;
}

Rect2f FrameContentClientRect(const Frame *frame) {
    return frame->rect.clientRect;
}
Rect2f FrameContentClipRect(const Frame *frame) {
    return frame->rect.clipRect;
}
Rect2f FrameContentFrameRect(const Frame *frame) {
    return frame->rect.frameRect;
}

// ---- the hooks of the frame record ------------------------------------------------------------------

void FrameContentConstruct(Frame *frame) {
    FrameHookTrace("content");
    frame->content.frame = frame;
    MarkDirty(frame, kAllLayers);
}

void FrameContentCreateCurtain(Frame *frame) {
    CurtainCreate(frame);
}

// Turns state bits into content work: a visibility flip repaints the subtree, and a focus change
// moves the caret.
void FrameContentStateHook(Frame *frame, u32 state, u32 changed) {
    FrameHookTrace("content state");
    if (changed & FRAME_STATE_VISIBILITY_MASK) {
        // Only a flip of the frame's visibility as a whole counts.
        const u32 before = state ^ changed;
        if (bool(before & FRAME_STATE_VISIBILITY_MASK) != bool(state & FRAME_STATE_VISIBILITY_MASK))
            MarkTreeDirty(frame);
    }
    if (changed & FRAME_STATE_FOCUS) {
        FrameContentState &module = State();
        if (state & FRAME_STATE_FOCUS) {
            module.caretFrame = frame;
            // The caret starts a full visible half period on gaining focus, whatever phase the
            // blink was in.
            module.caretVisible = true;
            module.caretTimer = 0;
            ShowCaretLayer(frame, true);
        } else {
            ShowCaretLayer(frame, false);
            // Another frame may have taken the caret already; then its claim must stand.
            if (module.caretFrame == frame)
                module.caretFrame = nullptr;
        }
    }
}

// Takes the frame out of every list and shared pointer here that could lead back to it, and
// releases its models. It can run inside the frame's own paint, which is when recycled may still
// hold text.
void FrameContentDestroy(Frame *frame) {
    FrameHookTrace("content end");
    FrameContentMember &content = frame->content;
    // Most frames never drew: nothing to release.
    if (!content.layers.empty() || content.curtain)
        ReleaseLayers(content, kAllLayers);
    for (auto &left : content.recycled)
        ReleaseEntry(&left.second);
    content.recycled.clear();
    CurtainDestroy(frame);
    content.fadeLink.Unlink();
    content.dirtyLink.Unlink();
    FrameContentState &state = frame->ctx->content;
    if (state.caretFrame == frame)
        state.caretFrame = nullptr;
}

// A size change alters what the models contain and calls for a repaint. A move doesn't, because
// the models are relative to the client corner, so attaching new views is enough.
void FrameContentLayoutChange(Frame *frame, u32 reason) {
    switch (reason) {
    case CONTENT_CHANGE_CLIENT_SIZE:
    case CONTENT_CHANGE_FRAME_SIZE:
    case CONTENT_CHANGE_LAYERS:  // no mask comes this way: everything
        MarkDirty(frame, kAllLayers);
        break;
    case CONTENT_CHANGE_CLIENT_MOVE:
    case CONTENT_CHANGE_FRAME_MOVE:
        // The viewports the commands were grouped by may have moved on or off the screen.
        FrameCacheInvalidateCommands();
        PositionLayers(frame, kAllLayers);
        // PositionLayers covers the layer vectors, and the curtain's model is not in them.
        if (frame->content.curtain && frame->content.curtain->model.model) {
            SetView(ScreenRect(), FrameContentOrigin(FrameCtx().root));
            GrModelSetView(frame->content.curtain->model.model);
            EndView();
        }
        break;
    default:
        ASSERT(!"reason");
    }
}

// The order carries meaning. DestroyFaded runs before AdvanceFades, so a frame that finishes a
// destroying fade now lives until the next update. Fades and curtains come after the drain, so
// they also reach the models just painted.
void FrameContentUpdate(float seconds) {
    FrameHookTrace("fades");
    DrainDirty();
    DestroyFaded();
    AdvanceCaret(seconds);
    AdvanceFades(seconds);
    AdvanceCurtains(seconds);
}

// For a frame at 0.5 in a parent at 0.4 the result is 0.2, an alpha of 51. The chain includes the
// first own root it meets and stops there.
float FrameContentEffectiveOpacity(const Frame *frame) {
    float opacity = 1;
    for (; frame; frame = frame->Parent()) {
        opacity *= frame->content.opacity;
        if (IsOwnRoot(frame))
            break;
    }
    return std::clamp(opacity, 0.0f, 1.0f);
}

// ---- adding models -----------------------------------------------------------------------------------

HGrModel FrameBuildModel(const FrameVertex *vertices, unsigned vertexCount, const u16 *indices,
                         unsigned indexCount, HGrMaterial material) {
    HGrGeoset geoset = GrGeosetCreate(vertexCount, kFrameVertexFvf, vertices, indexCount, indices, 0);
    if (!geoset)
        return nullptr;
    HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    HandleClose(geoset);
    if (!model)
        return nullptr;
    // GrModelSetTransform works from the current world transform, so identity is pushed for it and
    // the caller's own is restored afterwards.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    GrModelSetDebugId(model, HandleKey("frme"));
    GrModelSetRenderLayer(model, 6);
    return model;
}

HGrModel FrameBuildQuad(const Rect2f &rect, HGrMaterial material, const Coord2f &uv0, const Coord2f &uv1) {
    // uv0 is the top-left texture corner, uv1 the bottom-right: the first texel row is at y1.
    const FrameVertex vertices[4] = {
        {rect.x0, rect.y0, 0, uv0.x, uv1.y},
        {rect.x1, rect.y0, 0, uv1.x, uv1.y},
        {rect.x0, rect.y1, 0, uv0.x, uv0.y},
        {rect.x1, rect.y1, 0, uv1.x, uv0.y},
    };
    // The two triangles share the diagonal from vertex 1 to vertex 2 and wind the same way,
    // clockwise with y pointing up.
    static const u16 kIndices[6] = {0, 2, 1, 1, 2, 3};
    return FrameBuildModel(vertices, 4, kIndices, 6, material);
}

// Valid while the layer is being repainted. Without outModel the layer takes over the caller's
// handle; with it the layer keeps a duplicate and the caller owns the original, returned through
// outModel.
void FrameContentAddModel(Frame *frame, u32 layer, HGrModel model, u8 kind, const Rect2f *rect,
                          std::string detail, HGrModel *outModel) {
    ASSERT(layer < FRAME_CONTENT_LAYERS && "layer < FRAME_CONTENT_LAYERS");
    ASSERT(model && "models");
    ASSERT((State().layerInvalid & 1u << layer) && "s_layerInvalid & 1 << layer");
    FrameContentMember &content = frame->content;
    if (content.layers.size() <= layer)
        content.layers.resize(layer + 1);
    FrameLayerModel entry = {outModel ? HandleDuplicate(model) : model, kind, false, 255,
                             rect ? *rect : Rect2f{}, std::move(detail), nullptr};
    if (outModel)
        *outModel = model;
    if (!(frame->state & FRAME_STATE_CUSTOM_OPACITY)) {
        const unsigned alpha = AlphaOf(FrameContentEffectiveOpacity(frame));
        // The entry starts out as 255, so a fully opaque frame needs no call. Recycled text fits
        // this too, since Rebuild keeps only lines with an alpha of 255.
        if (alpha != 255)
            SetModelAlpha(&entry, alpha);
    }
    content.layers[layer].push_back(std::move(entry));
    FrameCacheInvalidateCommands();
    if (layer == FRAME_CONTENT_CARET_LAYER) {
        const FrameContentState &state = State();
        // A repaint must not disturb the blink: new caret models appear only if this frame holds
        // the caret and the phase is a visible one.
        ShowCaretLayer(frame, state.caretFrame == frame && state.caretVisible);
    }
}

// Finds a matching key by value, then takes all lines that share that very key object. If two
// calls drew the same text as two lines each under separate keys, the first request gets the first
// pair and the next request the second. The layer's order of lines is kept.
bool FrameContentTakeText(Frame *frame, u32 layer, const FrameTextModelKey &key, TArray<HGrModel> *models) {
    auto &recycled = frame->content.recycled;
    auto first = std::find_if(recycled.begin(), recycled.end(), [&](const auto &r) {
        return r.first == layer && *r.second.textKey == key;
    });
    if (first == recycled.end())
        return false;
    // The lines one call added share its key.
    const std::shared_ptr<const FrameTextModelKey> same = first->second.textKey;
    for (auto it = first; it != recycled.end(); ++it) {
        if (it->second.textKey != same)
            continue;
        FrameLayerModel &entry = it->second;
        HGrModel own = nullptr;
        FrameContentAddTextModel(frame, layer, entry.model, &entry.rect, std::move(entry.detail),
                                 models ? &own : nullptr, same);
        if (models)
            models->Add(own);
        // Ownership has passed to the layer or the caller, and the null marks the entry for the
        // erase below.
        entry.model = nullptr;
    }
    recycled.erase(std::remove_if(recycled.begin(), recycled.end(), [](const auto &r) { return !r.second.model; }),
                   recycled.end());
    return true;
}

void FrameContentAddTextModel(Frame *frame, u32 layer, HGrModel model, const Rect2f *rect, std::string detail,
                              HGrModel *outModel, std::shared_ptr<const FrameTextModelKey> key) {
    FrameContentAddModel(frame, layer, model, FRAME_MODEL_TEXT, rect, std::move(detail), outModel);
    // FrameContentAddModel appends, so the last entry is the one just added. Its key is what makes
    // the line eligible for reuse in the next Rebuild.
    frame->content.layers[layer].back().textKey = std::move(key);
}

Frame *FrameContentCheck(FrameId frameId, u32 layer) {
    ASSERT(frameId && "frameId");
    ASSERT(layer < FRAME_CONTENT_LAYERS && "layer < FRAME_CONTENT_LAYERS");
    return Resolve(frameId);
}

// ---- the api ---------------------------------------------------------------------------------------------

void FrameAddModels(FrameId frameId, unsigned count, const HGrModel *models, u32 layer) {
    Frame *frame = FrameContentCheck(frameId, layer);
    ASSERT((!count || models) && "!modelCount || models");
    const Rect2f client = FrameContentClientRect(frame);
    const Rect2f rect = {0, 0, client.x1 - client.x0, client.y1 - client.y0};
    for (unsigned i = 0; i < count; ++i) {
        HGrModel own;
        // Passing an out pointer makes the layer keep a duplicate, so the handles in models stay
        // the caller's to close. The value returned in own is the same handle and needs no closing
        // here.
        FrameContentAddModel(frame, layer, models[i], FRAME_MODEL_MODEL, &rect, {}, &own);
    }
}

void FrameInvalidateContent(FrameId frameId) {
    MarkDirty(Resolve(frameId), kAllLayers);
}

void FrameInvalidateContentLayers(FrameId frameId, u32 layerMask) {
    ASSERT(layerMask && "flags");
    MarkDirty(Resolve(frameId), layerMask);
}

void FrameSetOpacity(FrameId frameId, float opacity) {
    ASSERT(opacity >= 0 && "opacity >= 0");
    ASSERT(opacity <= 1 && "opacity <= 1");
    Frame *frame = Resolve(frameId);
    FrameContentMember &content = frame->content;
    if (content.opacity == opacity)
        return;
    content.opacity = opacity;
    // A running fade carries on from the new opacity instead of jumping back to where it was.
    if (content.fadeLink.IsLinked())
        RecomputeFadeElapsed(content);
    ApplyOpacity(frame, FrameContentEffectiveOpacity(frame));
}

float FrameGetOpacity(FrameId frameId) {
    return Resolve(frameId)->content.opacity;
}

void FrameFade(FrameId frameId, float sourceOpacity, float targetOpacity, float seconds, u32 flags) {
    ASSERT(sourceOpacity >= 0 && "sourceOpacity >= 0");
    ASSERT(sourceOpacity <= 1 && "sourceOpacity <= 1");
    ASSERT(targetOpacity >= 0 && "targetOpacity >= 0");
    ASSERT(targetOpacity <= 1 && "targetOpacity <= 1");
    ASSERT(seconds >= 0 && "seconds >= 0");
    Frame *frame = Resolve(frameId);
    const FrameId id = frame->id;
    FrameContentMember &content = frame->content;
    // With this flag the fade jumps to its source at once. Otherwise it continues from the present
    // opacity, and RecomputeFadeElapsed works out how far along that is.
    if ((flags & FRAME_FADE_FROM_SOURCE) && content.opacity != sourceOpacity) {
        content.opacity = sourceOpacity;
        if (!ApplyOpacity(frame, FrameContentEffectiveOpacity(frame)) || !FrameIdLive(id))
            return;
    }
    content.fadeSeconds = seconds;
    content.fadeFlags = flags;
    content.fadeSource = sourceOpacity;
    content.fadeTarget = targetOpacity;
    content.fadeDestroying = false;
    RecomputeFadeElapsed(content);
    // Starting again during a fade replaces the old one, as a frame has a single fade link. Even a
    // fade of zero seconds reaches its target in the next AdvanceFades, not here.
    content.fadeLink.InsertBefore(&State().fadeList);
}

void FrameSetCustomOpacity(FrameId frameId, bool on) {
    Frame *frame = Resolve(frameId);
    // The last argument names the bit to flip, so the call is made only when the state differs
    // from what is asked.
    if (bool(frame->state & FRAME_STATE_CUSTOM_OPACITY) != on)
        FrameStateChange(frame, 0, 0, FRAME_STATE_CUSTOM_OPACITY);
}

int FramePaintBackground(FrameId frameId, u32 flags, u32 value, const Rect2f *rect, u32 layer,
                         HGrModel *outModel) {
    Frame *frame = Resolve(frameId);
    ASSERT(rect);
    FrameMsgPaintBackground background = {flags, value, *rect, layer, outModel};
    return FrameDispatch(frame, FRAME_MSG_PAINT_BACKGROUND, &background, nullptr);
}

// The array is a buffer shared by all callers and holds until the next call. The handles are not
// duplicated, so the caller must not close them. In layer 0 the curtain's model comes first, if
// there is one.
unsigned FrameGetLayerModels(FrameId frameId, u32 layer, const HGrModel **models) {
    Frame *frame = FrameContentCheck(frameId, layer);
    FrameContentMember &content = frame->content;
    std::vector<HGrModel> &out = State().layerOut;
    out.clear();
    if (layer == 0 && content.curtain && content.curtain->model.model)
        out.push_back(content.curtain->model.model);
    if (layer < content.layers.size())
        for (const FrameLayerModel &entry : content.layers[layer])
            out.push_back(entry.model);
    *models = out.data();
    return unsigned(out.size());
}
