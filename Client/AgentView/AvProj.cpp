// The agent views' clock, trigger queue, record pools and projectiles.
#include "Client/AgentView/AvProj.h"

#include <cmath>
#include <new>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/SpareAlloc.h"
#include "Client/AgentView/AvInt.h"
#include "Client/AgentView/AvStreak.h"
#include "Engine/Map/Map.h"

using namespace IAgentView;

namespace {

// Seconds since the agent views started; only AvProjUpdate moves it.
double s_projectileClock;
// Second half of a trigger's priority: it grows with each trigger, so two with the same fire time
// still have distinct keys.
u64 s_triggerSerial;
// Counts triggers allocated and not yet freed, including one whose handler is running and which
// has already left the queue.
u32 s_triggerLive;
TPriQ<CTrigger, TPriQLowestFirst<TriggerTime>> s_triggerQueue(LINK_OFFSET(CTrigger, queueLink));
CSpareAlloc s_triggerPool;
CSpareAlloc s_actionPool;
CSpareAlloc s_effectPool;

// Both lists thread the same link field, so a projectile is either flying or waiting for reuse,
// not both.
TListDecl<AvProjectile, LINK_OFFSET(AvProjectile, link)> s_projActive;
TListDecl<AvProjectile, LINK_OFFSET(AvProjectile, link)> s_projFree;
// Scratch for ProjSolveFlight, shared by all projectiles and overwritten by each solve.
TArray<Coord3f> s_projectileProfile;
AvTerrainLineFunc s_terrainLine;

// Used as g * t * t without a half, so the acceleration is twice this value. Height grows towards
// negative z: a positive gravity pulls towards positive z, and a rising projectile has a negative
// vertical velocity.
constexpr float PROJ_GRAVITY = 720.0f;
constexpr float PROJ_GRAVITY_MAX = 7200.0f;
constexpr float PROJ_VZ_MAX = 5000.0f;
constexpr float PROJ_DURATION_MAX = 59.9f;
constexpr float PROJ_SHORT_FLIGHT = 0.25f;
constexpr u32 PROJ_SEQ_FLY = 0xF60D3909;

// Builds the trigger but does not queue it; the callers first fill in the agent or callback. The
// fire time is absolute, the current clock plus the delay.
CTrigger *TriggerNew(u32 kind, float delay, u32 param0, u32 param1) {
    // An infinite delay would not come due, and a NaN has no order among the queue's priorities.
    if (!std::isfinite(delay)) {
        LogMsg(LOG_TYPE_ERROR, "AgentView: trigger kind %u with a delay that is not a number, fired now", kind);
        delay = 0;
    }
    CTrigger *trigger = new (s_triggerPool.Alloc(sizeof(CTrigger), "IAgentView::CTrigger")) CTrigger;
    ++s_triggerLive;
    trigger->kind = kind;
    trigger->param0 = param0;
    trigger->param1 = param1;
    trigger->queueLink.SetPriority({s_projectileClock + (double)delay, s_triggerSerial++});
    return trigger;
}

void TriggerFree(CTrigger *trigger) {
    trigger->~CTrigger();
    s_triggerPool.Free(trigger);
    --s_triggerLive;
}

void TriggerDispatch(CTrigger *trigger) {
    // Set before the handler runs: if the handler cancels this trigger or fires it again,
    // TriggerCancel only unlinks it and TriggerFireNow returns, leaving the one free to whoever
    // dispatched it.
    trigger->fired = 1;
    if (trigger->agentId) {
        // A trigger of a vanished view is dropped.
        if (AvAgent *view = ManagerFindAgent(trigger->agentId))
            view->OnEvent(trigger);
    } else if (trigger->callback) {
        trigger->callback(trigger);
    }
}

}  // namespace

// ---- the clock and the trigger queue ------------------------------------------------------------

IAgentView::CTrigger::~CTrigger() {
    // Actions hanging on the trigger are detached, not freed; they belong to the action pool and
    // may outlive it.
    while (ActionChar *action = actions.Head())
        actions.Unlink(action);
    ownerLink.Unlink();
}

// Resets only the clock. Fire times are absolute, so a trigger still queued from before would be
// measured against the new zero.
void AvProjInitialize() {
    s_projectileClock = 0;
}

double AvProjGetClock() {
    return s_projectileClock;
}

void AvProjUpdate(float elapsed) {
    s_projectileClock += elapsed;
    // Triggers queued by a handler with a fire time already reached fire in this loop too.
    while (CTrigger *trigger = s_triggerQueue.Head()) {
        // A fire time equal to the clock is due. A handler that keeps queuing triggers with no
        // delay keeps this loop running.
        if (trigger->FireTime() > s_projectileClock)
            break;
        // Out of the queue before its handler runs, so that whatever the handler queues or cancels
        // leaves this one alone.
        s_triggerQueue.Remove(0);
        TriggerDispatch(trigger);
        TriggerFree(trigger);
    }
}

// The queue owns the returned trigger: it is freed after firing, so a holder must drop its pointer
// by then. An agentId of 0 leaves the trigger with no receiver, as no callback is set here.
CTrigger *TriggerCreate(u32 kind, float delay, u32 param0, u32 param1, u32 agentId) {
    CTrigger *trigger = TriggerNew(kind, delay, param0, param1);
    trigger->agentId = agentId;
    s_triggerQueue.Add(trigger);
    return trigger;
}

CTrigger *TriggerCreateCallback(u32 kind, float delay, u32 param0, u32 param1, TriggerCallback callback) {
    CTrigger *trigger = TriggerNew(kind, delay, param0, param1);
    trigger->callback = callback;
    s_triggerQueue.Add(trigger);
    return trigger;
}

// Runs the handler at once, whatever the fire time, then frees the trigger; the pointer is dead
// afterwards. A trigger already being dispatched is left to the dispatch that is under way.
void TriggerFireNow(CTrigger *trigger) {
    if (trigger->fired)
        return;
    if (trigger->queueLink.IsLinked())
        s_triggerQueue.Remove(trigger->queueLink.GetIndex());
    TriggerDispatch(trigger);
    TriggerUnlink(trigger);
    TriggerFree(trigger);
}

// Frees a trigger that has not fired, without running its handler. One that is firing is only
// unlinked, because its dispatcher still holds it and frees it.
void TriggerCancel(CTrigger *trigger) {
    TriggerUnlink(trigger);
    if (!trigger->fired)
        TriggerFree(trigger);
}

// Takes the trigger out of the queue and its owner's list without freeing it. The queue index is
// read from the link at this moment, since positions shift as other triggers come and go.
void TriggerUnlink(CTrigger *trigger) {
    if (trigger->queueLink.IsLinked())
        s_triggerQueue.Remove(trigger->queueLink.GetIndex());
    trigger->ownerLink.Unlink();
}

void AvTriggerShutdown() {
    // Queued triggers are freed without being fired. This comes before the pool is destroyed,
    // because their destructors still have to unlink actions and owners.
    while (s_triggerQueue.Count())
        TriggerFree(s_triggerQueue.Remove(0));
    s_triggerQueue.Clear();
    s_triggerPool.Destroy("IAgentView::CTrigger");
    s_triggerLive = 0;
}

u32 AvTriggerQueuedCount() {
    return s_triggerQueue.Count();
}

u32 AvTriggerLiveCount() {
    return s_triggerLive;
}

// ---- the record pools ---------------------------------------------------------------------------

ActionChar *ActionCharAlloc() {
    return new (s_actionPool.Alloc(sizeof(ActionChar), "IAgentView::ActionChar")) ActionChar;
}

void ActionCharFree(ActionChar *action) {
    // Effects still waiting on it wait for nothing now.
    while (EffectChar *effect = action->effects.Head()) {
        action->effects.Unlink(effect);
        // Cleared so that the effect does not keep a pointer to the action freed below.
        effect->source = nullptr;
    }
    // The action leaves its trigger, sequence and queue lists before its memory returns to the
    // pool, or those lists would run through a freed record.
    action->triggerLink.Unlink();
    action->sequenceLink.Unlink();
    action->queueLink.Unlink();
    action->~ActionChar();
    s_actionPool.Free(action);
}

EffectChar *EffectCharAlloc() {
    return new (s_effectPool.Alloc(sizeof(EffectChar), "IAgentView::EffectChar")) EffectChar;
}

void EffectCharFree(EffectChar *effect) {
    effect->queueLink.Unlink();
    effect->effectLink.Unlink();
    effect->~EffectChar();
    s_effectPool.Free(effect);
}

// Runs no destructors of its own, so records still in use should have gone through ActionCharFree
// or EffectCharFree first.
void AvRecordPoolsShutdown() {
    s_actionPool.Destroy("IAgentView::ActionChar");
    s_effectPool.Destroy("IAgentView::EffectChar");
}

// ---- projectiles --------------------------------------------------------------------------------

void AvProjSetTerrainLineForTest(AvTerrainLineFunc func) {
    s_terrainLine = func;
}

static bool operator!=(const Coord3f &a, const Coord3f &b) {
    return a.x != b.x || a.y != b.y || a.z != b.z;
}

// Keeps the record for reuse and closes only its model. The caller must have taken it off the
// active list.
static void ProjRelease(AvProjectile *proj) {
    s_projFree.InsertTail(proj);
    if (proj->model) {
        HandleClose(proj->model);
        proj->model = nullptr;
    }
}

// Returns null for bad points, a duration that is not positive, a model that does not preload, a
// distance out of range or an unsolvable flight. The projectile stays owned by this module, which
// recycles it on landing.
AvProjectile *ProjCreate(const char16_t *modelFile, const float start[3], const float end[3], float duration,
                         u32 flags) {
    for (int i = 0; i < 3; ++i) {
        if (!std::isfinite(start[i]) || !std::isfinite(end[i])) {
            LogMsg(LOG_TYPE_ERROR, "AgentView: projectile with a point that is not finite refused");
            return nullptr;
        }
    }
    // Written as a negation so that a NaN duration is refused too.
    if (!(duration > 0))
        return nullptr;
    if (duration > PROJ_DURATION_MAX)
        duration = PROJ_DURATION_MAX;
    if (!ModelPreload(modelFile))
        return nullptr;
    const float dx = end[0] - start[0], dy = end[1] - start[1];
    const float distanceSq = dx * dx + dy * dy;
    // Horizontal distance must lie between 12 and 5000 units; the limits are the squares, 144 and
    // 25,000,000.
    if (distanceSq > 25000000.0f || distanceSq < 144.0f)
        return nullptr;

    AvProjectile *proj = s_projFree.Head();
    if (proj)
        s_projFree.Unlink(proj);
    else
        proj = new (MemAlloc(sizeof(AvProjectile), 0, __FILE__, __LINE__)) AvProjectile();
    proj->start = {start[0], start[1], start[2]};
    proj->end = {end[0], end[1], end[2]};
    if (proj->end.x == proj->start.x && proj->end.y == proj->start.y) {
        proj->end.x += 1;
        proj->end.y += 1;
        proj->end.z += 1;
    }
    // A recycled record still carries its last flight, so each field is set again from here on.
    proj->model = ModelCreate(modelFile, &proj->start, 2, nullptr);
    proj->duration = duration;
    proj->flags = flags;
    proj->time = 0;
    proj->streakClass = 0;
    proj->velocity = {};
    proj->gravity = 0;
    if (!ProjSolveFlight(proj)) {
        ProjRelease(proj);
        return nullptr;
    }
    ModelPlaySequence(proj->model, PROJ_SEQ_FLY, 6);
    s_projActive.InsertTail(proj);
    return proj;
}

// Finds a constant-speed horizontal motion and a vertical arc that meets both ends in exactly the
// given duration, then steepens the arc until it clears the terrain profile. Returns FALSE without
// a profile, without horizontal distance, or when the result exceeds the speed limits.
BOOL ProjSolveFlight(AvProjectile *proj) {
    ASSERT(proj->end != proj->start);
    s_projectileProfile.SetCount(0);
    const Coord2f from = {proj->start.x, proj->start.y}, to = {proj->end.x, proj->end.y};
    const unsigned count = s_terrainLine ? s_terrainLine(&from, &to, &s_projectileProfile)
                                         : MapQueryTerrainLine(&from, &to, &s_projectileProfile);
    if (!count || !s_projectileProfile.Count())
        return FALSE;
    // (horizontal distance from the start, 0, height relative to it)
    for (Coord3f &p : s_projectileProfile) {
        const float ex = p.x - proj->start.x, ey = p.y - proj->start.y;
        p = {std::sqrt(ex * ex + ey * ey), 0, p.z - proj->start.z};
    }
    const unsigned n = s_projectileProfile.Count();
    Coord3f &last = s_projectileProfile[n - 1];
    // Smaller z is higher, so the landing height is the higher of the terrain and the requested
    // end.
    last.z = std::min(last.z, proj->end.z - proj->start.z);
    const float duration = proj->duration;
    const float speed = last.x / duration;
    if (speed == 0)
        return FALSE;
    float g = PROJ_GRAVITY;
    // Chosen so that g * t * t + vz * t equals last.z at t = duration. For a level flight of 1
    // second vz is -720, and the arc peaks halfway at z = -180, 180 units up.
    float vz = last.z / duration - duration * PROJ_GRAVITY;
    // Short flights ignore the terrain between the ends. Raising g lifts every inner point of an
    // arc with fixed ends, so points already cleared stay cleared.
    if (duration > PROJ_SHORT_FLIGHT) {
        for (unsigned i = 1; i + 1 < n; ++i) {
            const Coord3f &p = s_projectileProfile[i];
            const float tp = p.x / speed;
            const float z = (g * tp + vz) * tp;
            // Zero at both ends of the arc, where no gravity can change the height; such points
            // are skipped below to avoid the division.
            const float a = p.x * duration * (p.x - duration * speed);
            if (z > p.z && a != 0) {
                // Solves the arc through this point. With duration 1, speed 1000, last.z 0 and a
                // terrain point at x = 500, z = -300, the arc's -180 is too low; g becomes 1200
                // and vz -1200, which gives -300 there. At the cap the arc may still pass below
                // the point.
                g = std::min(((p.z * speed * duration - last.z * p.x) * speed) / a, PROJ_GRAVITY_MAX);
                vz = last.z / duration - g * duration;
            }
        }
    }
    const float angle = std::atan2(proj->end.y - proj->start.y, proj->end.x - proj->start.x);
    proj->velocity = {std::cos(angle) * speed, std::sin(angle) * speed, vz};
    proj->gravity = g;
    // A level flight of 7 seconds needs vz = -5040 and is refused by the vertical limit.
    return (proj->velocity.x != 0 || proj->velocity.y != 0) && std::fabs(g) <= PROJ_GRAVITY_MAX &&
           std::fabs(vz) <= PROJ_VZ_MAX;
}

Coord3f ProjPosition(const AvProjectile *proj, float t) {
    return {proj->start.x + proj->velocity.x * t, proj->start.y + proj->velocity.y * t,
            proj->start.z + (proj->gravity * t + proj->velocity.z) * t};
}

static Coord3f Unit(Coord3f v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (length == 0)
        return {0, 0, 0};
    return {v.x / length, v.y / length, v.z / length};
}

static Coord3f Cross(const Coord3f &a, const Coord3f &b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

void ProjPlace(AvProjectile *proj) {
    const float t = proj->time;
    const Coord3f position = ProjPosition(proj, t);
    // The derivative of ProjPosition at t, so the model points along its path: up at launch, level
    // at the peak, down after it.
    Coord3f forward = Unit({proj->velocity.x, proj->velocity.y, proj->velocity.z + 2 * proj->gravity * t});
    // Bit 0 of the flags makes the model fly backwards along its path.
    if (proj->flags & 1)
        forward = {-forward.x, -forward.y, -forward.z};
    ASSERT(std::isfinite(forward.x));
    ASSERT(std::isfinite(forward.y));
    ASSERT(std::isfinite(forward.z));
    if (forward.x == 0 && forward.y == 0 && forward.z == 0) {
        LogMsg(LOG_TYPE_ERROR, "Projectile forward: (%g,%g,%g)", forward.x, forward.y, forward.z);
        forward = {0.57735f, 0.57735f, 0.57735f};
    }
    const Coord3f zAxis = {0, 0, 1};
    // Forward (1, 0, 0) gives up (0, 0, -1) and norm (0, 1, 0). The rows below gather the y and z
    // parts of norm, forward and up, here (1, 0, 0) and (0, 0, -1). A vertical forward would leave
    // both cross products zero.
    const Coord3f up = Unit(Cross(forward, Cross(forward, zAxis)));
    const Coord3f norm = Unit(Cross(forward, up));
    const Coord3f rowY = {norm.y, forward.y, up.y};
    const Coord3f rowZ = {norm.z, forward.z, up.z};
    if (rowY.x == 0 && rowY.y == 0 && rowY.z == 0)
        LogMsg(LOG_TYPE_ERROR, "Projectile forward: (%g,%g,%g)", forward.x, forward.y, forward.z);
    ModelSetPosition(proj->model, &position, &rowY, &rowZ);
}

void ProjAdvance(AvProjectile *proj, float elapsed, TArray<HGrModel> *models) {
    const bool first = proj->time == 0;
    proj->time += elapsed;
    if (proj->time > proj->duration) {
        // A frame that overshoots the landing by a second or more lands silently.
        if (proj->time - proj->duration < 1.0f) {
            // Uses the position at the duration, not at the overshot time, and plays before
            // ProjRelease closes the model the sound needs.
            const Coord3f landing = ProjPosition(proj, proj->duration);
            AvSoundRelease(AvSoundPlayModelEvent(proj->model, 0, &landing, FALSE));
        }
        s_projActive.Unlink(proj);
        ProjRelease(proj);
        return;
    }
    ProjPlace(proj);
    // The frame list holds references of its own, which its caller closes.
    const unsigned before = models->Count();
    ModelUpdate(proj->model, elapsed, models, 0);
    // Only entries this model appended are duplicated; earlier ones belong to other callers.
    for (unsigned i = before; i < models->Count(); ++i)
        (*models)[i] = HandleDuplicate((*models)[i]);
    // The streak gets the flight time that is left: 1.48 seconds for a flight of 1.5 after a first
    // step of 0.02.
    if (first && proj->streakClass)
        StreakCreate(proj->streakClass, proj->model, std::max(proj->duration - proj->time, 0.0f), TRUE, TRUE);
}

// Has to be called before the first ProjAdvance, the step that starts the streak. Class 0 means no
// streak.
void ProjSetStreakClass(AvProjectile *proj, int streakClass) {
    ASSERT(streakClass >= 0);
    ASSERT(streakClass < STREAK_CLASSES);
    proj->streakClass = (u32)streakClass;
}

void AvProjRender(float elapsed, TArray<HGrModel> *models) {
    for (AvProjectile *proj = s_projActive.Head(), *next; proj; proj = next) {
        // Fetched before the step, because a landing projectile moves to the free list and its
        // link no longer leads along the active one.
        next = s_projActive.Next(proj);
        ProjAdvance(proj, elapsed, models);
    }
}

u32 AvProjActiveCount() {
    u32 count = 0;
    for (AvProjectile *proj = s_projActive.Head(); proj; proj = s_projActive.Next(proj))
        ++count;
    return count;
}

void AvProjShutdown() {
    while (AvProjectile *proj = s_projActive.Head()) {
        s_projActive.Unlink(proj);
        if (proj->model)
            HandleClose(proj->model);
        proj->~AvProjectile();
        MemFree(proj);
    }
    // Models here were already closed by ProjRelease, so only the records remain to be destroyed.
    while (AvProjectile *proj = s_projFree.Head()) {
        s_projFree.Unlink(proj);
        proj->~AvProjectile();
        MemFree(proj);
    }
    s_projectileProfile.Free();
}
