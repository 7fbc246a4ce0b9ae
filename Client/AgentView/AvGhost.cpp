// Ghosts: active, dead and free lists, the water registry, and each ghost's life on the trigger
// clock. A trigger's parameters are 32-bit, so a ghost is named by its slot in a table that keeps
// every record the module ever made until shutdown.
#include "Client/AgentView/AvGhost.h"

#include <cmath>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Client/AgentView/AvAgent.h"
#include "Client/AgentView/AvCharFx.h"
#include "Client/AgentView/AvInt.h"
#include "Client/AgentView/AvUtil.h"
#include "Client/Const/Const.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Map/Map.h"

using IAgentView::CTrigger;

namespace {

// Runs short-lived effect models, called ghosts, from creation through a timed end to reuse. Init
// plays the sequence, queues the trigger that will end the ghost and puts it on the active list;
// AvGhostRender updates that list each time it is called. When the trigger fires, GhostOnTrigger
// destroys the ghost at once or first lets its particles run out. A destroyed ghost rests on the
// dead list until the next AvGhostRender frees it for Alloc. Triggers name ghosts by slot number,
// so records are deleted nowhere but in AvGhostShutdown.
constexpr u32 GHOST_CREATE_FLAGS = 2;
// The plain flags plus bit 8: 2 + 8 = 10.
constexpr u32 GHOST_CREATE_FLAGS_VARIANT = 10;
constexpr u32 GHOST_RENDER_LAYER = 2;

typedef TListDecl<AvGhost, LINK_OFFSET(AvGhost, link)> GhostList;
// All three lists go through the same link member, so a ghost can be on one of them at a time.
GhostList s_active, s_dead, s_free;
// A record's index here is its slot. Nothing is removed before shutdown, so the number in a
// pending trigger stays valid.
std::vector<AvGhost *> s_slots;

// Holds a bare pointer to a record that will be reused, so entries must be gone before the ghost
// reaches the free list; Clear sees to that.
struct WaterEntry {
    u32 agentId;
    AvGhost *ghost;
};
std::vector<WaterEntry> s_waterGhosts;

// Gives a record that is on no list; Init puts it on the active one. A reused record keeps its
// slot and its old field values, which Init has to overwrite.
AvGhost *Alloc() {
    if (AvGhost *ghost = s_free.Head()) {
        s_free.Unlink(ghost);
        return ghost;
    }
    AvGhost *ghost = new AvGhost;
    ghost->slot = (u32)s_slots.size();
    s_slots.push_back(ghost);
    return ghost;
}

// A view whose model can be asked for its action points.
BOOL Animated(const AvAgent *view) {
    return view && view->m_model && ModelIsLoaded(view->m_model);
}

// Puts the trigger on the ghost's own list as well, so that Clear can cancel what is still pending
// before the record goes to another ghost.
CTrigger *QueueTrigger(AvGhost *ghost, u32 kind, float delay) {
    CTrigger *trigger = TriggerCreateCallback(kind, delay, ghost->slot, 0, GhostOnTrigger);
    ghost->triggers.InsertTail(trigger);
    return trigger;
}

void DropWater(AvGhost *ghost) {
    for (size_t i = 0; i < s_waterGhosts.size();) {
        if (s_waterGhosts[i].ghost == ghost) {
            // The last entry fills the gap, so the index stays put to check it too. This changes
            // the order, which GhostFindWater goes by when an agent has several entries.
            s_waterGhosts[i] = s_waterGhosts.back();
            s_waterGhosts.pop_back();
        } else {
            ++i;
        }
    }
}

// Releases what the ghost holds but leaves it on its list; the callers do the unlinking. It can
// run twice on a ghost, as shutdown does with freed ones, since the model pointer is nulled and
// the triggers are gone.
void Clear(AvGhost *ghost) {
    if (ghost->model) {
        HandleClose(ghost->model);
        ghost->model = nullptr;
    }
    while (CTrigger *trigger = ghost->triggers.Head()) {
        while (IAgentView::ActionChar *action = trigger->actions.Head())
            ActionCharFree(action);
        // Unlinked before the cancel, so the loop moves on whatever TriggerCancel does with the
        // list.
        ghost->triggers.Unlink(trigger);
        TriggerCancel(trigger);
    }
    if (ghost->flags & GHOST_FLAG_WATER_EFFECT)
        DropWater(ghost);
}

// Takes over the model handle, which Clear later closes. A duration of 0 means one play of the
// sequence, INFINITY means no end by itself, and any other value sets the time until the ending
// starts.
AvGhost *Init(HModel model, u32 sequenceId, float duration, const float point[3], u32 flags) {
    ASSERT(!(flags & GHOST_FLAG_CENTER_ON_BODY) || !(flags & GHOST_FLAG_WATER_EFFECT));
    AvGhost *ghost = Alloc();
    ghost->followAgentId = 0;
    ghost->attachKey = 0;
    ghost->destroyCallback = nullptr;
    ghost->targetAgentId = 0;
    ghost->facing[0] = 1;
    ghost->facing[1] = 0;
    ghost->flags = flags;
    ghost->model = model;
    ghost->position = {point[0], point[1], point[2]};

    u32 count = 0, first = 0;
    // When the model lacks the sequence, index 0 is played in its place.
    ModelGetSequenceRange(model, sequenceId, &count, &first);
    if (!count)
        first = 0;
    u32 playFlags = MODEL_PLAY_NO_FADE;
    if (duration == 0) {
        ModelSequenceInfo info = {};
        ModelGetSequenceInfo(model, first, &info);
        // The sequence's own length becomes the ghost's life: with a length of 1.5, the ending
        // starts 1.5 after creation.
        duration = info.duration;
        playFlags |= MODEL_PLAY_ONCE;
    }
    ModelPlaySequenceIndex(model, first, playFlags);
    // Without this trigger the ghost stays until GhostEnd or GhostDestroy is called.
    if (duration != INFINITY)
        QueueTrigger(ghost, TRIGGER_TYPE_GHOST_DESTROY_START, duration);
    s_active.InsertTail(ghost);
    return ghost;
}

AvGhost *FromSlot(u32 slot) {
    ASSERT(slot < s_slots.size());
    return s_slots[slot];
}

// With GHOST_FLAG_WATER_EFFECT the ghost floats just above the surface.
void WaterRule(AvGhost *ghost) {
    // Smaller z is higher here, so subtracting the lift raises the ghost. The height it had from
    // the agent is replaced, while x and y stay.
    if (ghost->flags & GHOST_FLAG_WATER_EFFECT)
        ghost->position.z = MapGetWaterLevel() - GHOST_WATER_LIFT;
}

// A view's action point, else the middle of its body.
Coord3f PointOn(const AvAgent *view, u32 key) {
    Coord3f at;
    if (AvUtilGetActionPoint(view->m_model, key, &at))
        return at;
    // The position is at the feet, so half the height is subtracted to go up: at z -100 with
    // height 80 the middle is -140.
    at = view->m_position;
    at.z -= view->Height() * 0.5f;
    return at;
}

void FollowUpdate(AvGhost *ghost) {
    ASSERT(ghost->flags & GHOST_FLAG_FOLLOW_AGENT);
    const AvAgent *view = ManagerFindAgent(ghost->followAgentId);
    // When the followed agent has no view, the ghost stays where it last was.
    if (!view)
        return;
    ghost->flags |= GHOST_FLAG_MOVED;
    // Tries the most exact placing first: a beam between two action points, then one action point,
    // then the agent's position. A beam whose target has no loaded model falls through to the
    // second.
    if (ghost->attachKey && Animated(view)) {
        const AvAgent *target = (ghost->flags & GHOST_FLAG_BEAM) ? ManagerFindAgent(ghost->targetAgentId) : nullptr;
        if (Animated(target)) {
            const Coord3f from = PointOn(view, ghost->attachKey), to = PointOn(target, ghost->attachKey);
            const float source[4] = {from.x, from.y, from.z, 0}, end[4] = {to.x, to.y, to.z, 0};
            // The beam's ends go to the model as material parameters 1 and 2; the ghost itself is
            // placed at the agent's position.
            ModelSetMaterialParam(ghost->model, 1, source);
            ModelSetMaterialParam(ghost->model, 2, end);
            ghost->position = view->m_position;
            WaterRule(ghost);
            return;
        }
        Coord3f at;
        if (AvUtilGetActionPoint(view->m_model, ghost->attachKey, &at)) {
            ghost->position = at;
            WaterRule(ghost);
            return;
        }
    }
    ghost->position = view->m_position;
    if (ghost->flags & GHOST_FLAG_CENTER_ON_BODY)
        ghost->position.z -= view->Height() * 0.5f;
    WaterRule(ghost);
}

// The position is brought up to date before the facing, because the direction to a faced agent is
// measured from where the ghost now stands.
void Update(AvGhost *ghost, float elapsed, TArray<HGrModel> *models) {
    if (ghost->flags & GHOST_FLAG_FOLLOW_AGENT)
        FollowUpdate(ghost);
    if (ghost->flags & GHOST_FLAG_FACE_AGENT) {
        if (const AvAgent *target = ManagerFindAgent(ghost->targetAgentId)) {
            const float dx = target->m_position.x - ghost->position.x, dy = target->m_position.y - ghost->position.y;
            float scale = dx * dx + dy * dy;
            if (scale > 0) {
                // Replaces the squared length with its reciprocal root: for an offset of (3, 4),
                // 25 becomes about 0.2 and the facing about (0.6, 0.8). A zero offset is kept out,
                // as it has no direction.
                MathFastRecipSqrt(&scale);
                ghost->facing[0] = dx * scale;
                ghost->facing[1] = dy * scale;
            } else {
                ghost->facing[0] = ghost->facing[1] = 0;
            }
            ghost->flags |= GHOST_FLAG_MOVED;
        }
    } else if (ghost->flags & GHOST_FLAG_FOLLOW_AGENT) {
        // Reached when the ghost faces no agent: it then turns with the agent it follows.
        if (const AvAgent *view = ManagerFindAgent(ghost->followAgentId)) {
            ghost->facing[0] = view->m_direction[0];
            ghost->facing[1] = view->m_direction[1];
            ghost->flags |= GHOST_FLAG_MOVED;
        }
    }
    // The model needs a real direction, so a zero facing, as when both stand on the same spot,
    // becomes (1, 0).
    if (ghost->facing[0] == 0 && ghost->facing[1] == 0)
        ghost->facing[0] = 1;
    if (ghost->flags & GHOST_FLAG_MOVED) {
        const Coord3f forward = {ghost->facing[0], ghost->facing[1], 0};
        ModelSetPositionForward(ghost->model, &ghost->position, &forward);
    }
    // Called after the move so that the model is updated at its new place. The ending flag tells
    // it that the ghost is in its last stage.
    ModelUpdate(ghost->model, elapsed, models, ghost->flags & GHOST_FLAG_ENDING);
    ghost->flags &= ~GHOST_FLAG_MOVED;
}

// Empties the list without deleting the records; shutdown deletes them through s_slots.
void FreeList(GhostList &list) {
    while (AvGhost *ghost = list.Head()) {
        list.Unlink(ghost);
        Clear(ghost);
    }
}

}  // namespace

// Can answer null, either because the preload did not succeed or because the model did not load,
// so callers must check. GHOST_FLAG_NO_PRELOAD skips the first test.
AvGhost *GhostCreate(const char16_t *modelFile, u32 sequenceId, float duration, const float point[3], u32 flags) {
    if (!(flags & GHOST_FLAG_NO_PRELOAD) && !ModelPreload(modelFile))
        return nullptr;
    const Coord3f at = {point[0], point[1], point[2]};
    HModel model = ModelCreate(modelFile, &at,
                               (flags & GHOST_FLAG_MODEL_VARIANT) ? GHOST_CREATE_FLAGS_VARIANT : GHOST_CREATE_FLAGS,
                               nullptr);
    // A placeholder has no sequences to end the ghost's life.
    if (!ModelIsLoaded(model)) {
        LogMsg(LOG_TYPE_ERROR, "AgentView: ghost model '%S' did not load", modelFile);
        HandleClose(model);
        return nullptr;
    }
    ModelSetRenderLayer(model, GHOST_RENDER_LAYER);
    return Init(model, sequenceId, duration, point, flags);
}

// The ghost gets a handle of its own, so the caller keeps the one it passed and still has to close
// it.
AvGhost *GhostCreateFromModel(HModel model, u32 sequenceId, float duration, const float point[3], u32 flags) {
    if (!ModelIsLoaded(model)) {
        LogMsg(LOG_TYPE_ERROR, "AgentView: ghost over a model that did not load");
        return nullptr;
    }
    return Init(HandleDuplicate(model), sequenceId, duration, point, flags);
}

// Places the ghost once and does not follow the agent. For an agent without a view, the ghost is
// made at the origin.
AvGhost *GhostCreateAtAgent(HModel model, u32 sequenceId, float duration, u32 agentId, u32 flags) {
    Coord3f at = {0, 0, 0};
    if (const AvAgent *view = ManagerFindAgent(agentId)) {
        at = view->m_position;
        if (flags & GHOST_FLAG_CENTER_ON_BODY)
            at.z -= view->Height() * 0.5f;
    }
    const float point[3] = {at.x, at.y, at.z};
    AvGhost *ghost = GhostCreateFromModel(model, sequenceId, duration, point, flags);
    // Init notes the point in the ghost but does not move the model, which was created elsewhere
    // by the caller.
    if (ghost)
        ModelSetTranslation(ghost->model, &at);
    return ghost;
}

// Ends the ghost at once, without calling destroyCallback. The dead list keeps the record from
// being reused before the next AvGhostRender.
void GhostDestroy(AvGhost *ghost) {
    Clear(ghost);
    ghost->link.Unlink();
    s_dead.InsertTail(ghost);
}

void GhostEnd(AvGhost *ghost, float delay) {
    // Dropped now and not when the delay is over, so that GhostFindWater no longer finds a ghost
    // that is on its way out.
    DropWater(ghost);
    QueueTrigger(ghost, TRIGGER_TYPE_GHOST_DESTROY_START, delay);
}

// The attach key comes from the ghost's model and picks the action point on the agent; 0 means
// that the agent's position is followed. A water ghost is registered here, so until this call
// GhostFindWater cannot find it.
void GhostFollowAgent(AvGhost *ghost, u32 agentId) {
    ghost->followAgentId = agentId;
    ghost->attachKey = ModelGetAttachKey(ghost->model);
    ghost->flags |= GHOST_FLAG_FOLLOW_AGENT | GHOST_FLAG_MOVED;
    if (ghost->flags & GHOST_FLAG_WATER_EFFECT)
        s_waterGhosts.push_back({agentId, ghost});
}

void GhostFaceAgent(AvGhost *ghost, u32 agentId) {
    // GhostSetBeamTarget writes the same field, so a ghost cannot face one agent and send its beam
    // to another.
    ghost->targetAgentId = agentId;
    ghost->flags |= GHOST_FLAG_FACE_AGENT | GHOST_FLAG_MOVED;
}

void GhostSetBeamTarget(AvGhost *ghost, u32 agentId) {
    ghost->targetAgentId = agentId;
    ghost->flags |= GHOST_FLAG_BEAM | GHOST_FLAG_MOVED;
}

void GhostSetFacing(AvGhost *ghost, const float dir[2]) {
    ghost->facing[0] = dir[0];
    ghost->facing[1] = dir[1];
    // Stops facing an agent, or the next update would overwrite the direction. A ghost that
    // follows an agent still takes over that agent's direction.
    ghost->flags = (ghost->flags & ~GHOST_FLAG_FACE_AGENT) | GHOST_FLAG_MOVED;
}

void GhostSetScale(AvGhost *ghost, float scale) {
    if (scale != 0)
        ModelSetScale(ghost->model, scale);
}

// Colours texture slot 0; a model without one is left as it is.
void GhostSetColor(AvGhost *ghost, u32 colorId) {
    HGrTexture texture = nullptr;
    ModelGetTexture(ghost->model, 0, &texture, nullptr);
    if (!texture)
        return;
    const ItemColor *c = ConstColorGetRecord(colorId);
    GrTextureAdjustColor(texture, c->offset, c->multiplier, c->hue, c->saturation, c->lightness);
    HandleClose(texture);
}

// Changes what is played and leaves the pending end trigger alone, so the ghost's life does not
// become longer or shorter.
void GhostPlaySequence(AvGhost *ghost, u32 sequenceId) {
    ModelPlaySequence(ghost->model, sequenceId, 0);
}

AvGhost *GhostFindWater(u32 agentId) {
    for (const WaterEntry &entry : s_waterGhosts)
        if (entry.agentId == agentId)
            return entry.ghost;
    return nullptr;
}

void GhostUnlinkTrigger(AvGhost *ghost, CTrigger *trigger) {
    for (CTrigger *t = ghost->triggers.Head(); t; t = ghost->triggers.Next(t))
        if (t == trigger) {
            ghost->triggers.Unlink(trigger);
            return;
        }
}

void GhostOnTrigger(CTrigger *trigger) {
    AvGhost *ghost = FromSlot(trigger->param0);
    switch (trigger->kind) {
    case TRIGGER_TYPE_GHOST_DESTROY_FINAL:
        // The firing trigger is taken off the list first, since GhostDestroy cancels every trigger
        // still on it.
        GhostUnlinkTrigger(ghost, trigger);
        GhostDestroy(ghost);
        return;
    case TRIGGER_TYPE_GHOST_DESTROY_START: {
        // Called while the ghost still has its model, before anything is released.
        if (ghost->destroyCallback)
            ghost->destroyCallback(ghost);
        GhostUnlinkTrigger(ghost, trigger);
        const float life = ModelGetParticleLifetime(ghost->model, TRUE);
        // Particles already in the air get time to fade. With a lifetime of 2, the ghost goes on
        // being updated as ending and is destroyed 2 later; with 0 it goes now.
        if (life != 0) {
            QueueTrigger(ghost, TRIGGER_TYPE_GHOST_DESTROY_FINAL, life);
            ghost->flags |= GHOST_FLAG_ENDING;
        } else {
            GhostDestroy(ghost);
        }
        return;
    }
    default:
        // No other kind is ever queued for a ghost, and here the condition cannot hold, so the
        // assertion reports any that turns up.
        ASSERT(trigger->kind == TRIGGER_TYPE_GHOST_DESTROY_START || trigger->kind == TRIGGER_TYPE_GHOST_DESTROY_FINAL);
    }
}

BOOL AvGhostRender(float elapsed, TArray<HGrModel> *models) {
    // Ghosts destroyed since the last call become reusable here, before the active ones are
    // updated.
    while (AvGhost *ghost = s_dead.Head()) {
        s_dead.Unlink(ghost);
        s_free.InsertTail(ghost);
    }
    // The models array may already hold entries from other views, so the answer depends on growth
    // and not on the count. A null array gives FALSE.
    const u32 before = models ? models->Count() : 0;
    for (AvGhost *ghost = s_active.Head(); ghost;) {
        // An update never ends a ghost: its life moves only on the trigger clock.
        AvGhost *next = s_active.Next(ghost);
        Update(ghost, elapsed, models);
        ghost = next;
    }
    return models && models->Count() > before;
}

// Lists are cleared before the records are deleted, because Clear closes models and cancels
// triggers through them. Each record is in s_slots once, so it is deleted once, whichever list it
// was on.
void AvGhostShutdown() {
    AvCharDancerForget();
    FreeList(s_dead);
    FreeList(s_active);
    FreeList(s_free);
    for (AvGhost *ghost : s_slots)
        delete ghost;
    s_slots.clear();
    s_slots.shrink_to_fit();
    s_waterGhosts.clear();
    s_waterGhosts.shrink_to_fit();
}

// Walks the list, so the cost grows with the ghosts. Ghosts in their ending stage count; destroyed
// ones do not.
u32 AvGhostActiveCount() {
    u32 n = 0;
    for (AvGhost *ghost = s_active.Head(); ghost; ghost = s_active.Next(ghost))
        ++n;
    return n;
}

// Index 0 is the ghost that has been active longest, as Init adds at the tail. An index past the
// end gives null.
AvGhost *AvGhostActiveAt(u32 index) {
    AvGhost *ghost = s_active.Head();
    for (; ghost && index; --index)
        ghost = s_active.Next(ghost);
    return ghost;
}

u32 AvGhostWaterCount() {
    return (u32)s_waterGhosts.size();
}
