// Inside the agent views: the one clock of actions, effects, triggers and projectiles; the trigger
// queue; the pools of the queued character records; and the projectiles, visual arcs from a launch
// point to a target point. The clock moves only in AvProjUpdate.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/PriQ.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Model/Model.h"

namespace IAgentView {

struct CTrigger;

struct ActionChar;

// A queued character effect.
struct EffectChar {
    u32 code = 0;
    u32 agentId = 0;
    ActionChar *source = nullptr;  // the action it waits for, or none
    TLink<EffectChar> queueLink;
    TLink<EffectChar> effectLink;
    u32 p[6] = {};
};

// A queued character action (its codes and parameters belong to the character views).
struct ActionChar {
    u32 code = 0;
    u32 agentId = 0;
    double time = 0;  // the clock when queued (double, as the stall check reads it after hours)
    TLink<ActionChar> queueLink;
    TLink<ActionChar> sequenceLink;
    TLink<ActionChar> triggerLink;
    // Effects waiting for this action, through their effectLink.
    TList<EffectChar> effects{LINK_OFFSET(EffectChar, effectLink)};
    u32 p[6] = {};
    // The function of a deferred call and its argument: slots of their own, a pointer never fits a
    // parameter word.
    void (*deferred)(void *) = nullptr;
    void *deferredParam = nullptr;
};

// Fire times are doubles: a float loses milliseconds after a few hours in one map. Equal fire times
// fire in creation order.
struct TriggerTime {
    double time;
    u64 serial;
    bool operator<(const TriggerTime &other) const {
        return time < other.time || (time == other.time && serial < other.serial);
    }
};

typedef void (*TriggerCallback)(CTrigger *trigger);

// Timed work of a view, or of a function when agentId is 0.
struct CTrigger {
    // Unlinks the waiting actions (they stay allocated), the owner link and the queue entry.
    ~CTrigger();
    u32 GetType() const { return kind; }
    double FireTime() const { return queueLink.GetPriority().time; }

    TPriQLink<TriggerTime> queueLink;
    TLink<CTrigger> ownerLink;
    u32 agentId = 0;
    u32 fired = 0;  // 1 once dispatch began
    u32 kind = 0;
    TriggerCallback callback = nullptr;
    u32 param0 = 0;
    u32 param1 = 0;
    // Actions waiting on it, through their triggerLink.
    TList<ActionChar> actions{LINK_OFFSET(ActionChar, triggerLink)};
};

}  // namespace IAgentView

// ---- the clock and the trigger queue
void AvProjInitialize();
void AvProjUpdate(float elapsed);
double AvProjGetClock();
IAgentView::CTrigger *TriggerCreate(u32 kind, float delay, u32 param0, u32 param1, u32 agentId);
IAgentView::CTrigger *TriggerCreateCallback(u32 kind, float delay, u32 param0, u32 param1,
                                            IAgentView::TriggerCallback callback);
// Dispatches it now, then frees it; a trigger already being dispatched is left to its dispatcher.
void TriggerFireNow(IAgentView::CTrigger *trigger);
// Frees it unless it is being dispatched (its dispatcher frees it then).
void TriggerCancel(IAgentView::CTrigger *trigger);
void TriggerUnlink(IAgentView::CTrigger *trigger);
void AvTriggerShutdown();
// For tests: the queued triggers and the records the pools hand out now.
u32 AvTriggerQueuedCount();
u32 AvTriggerLiveCount();

// ---- the record pools
IAgentView::ActionChar *ActionCharAlloc();
void ActionCharFree(IAgentView::ActionChar *action);
IAgentView::EffectChar *EffectCharAlloc();
void EffectCharFree(IAgentView::EffectChar *effect);
void AvRecordPoolsShutdown();

// ---- projectiles
constexpr int STREAK_CLASSES = 22;

struct AvProjectile {
    HModel model;
    Coord3f start;
    Coord3f end;  // 1 added to x, y and z when its x and y are those of start
    float duration;
    Coord3f velocity;  // vx, vy horizontal; vz the initial vertical speed (z down)
    u32 flags;         // bit 0: the model faces backwards
    float time;
    float gravity;  // z(t) = z0 + vz t + g t^2
    u32 streakClass;
    TLink<AvProjectile> link;
};

// None when the flight is impossible: no time, a model not loaded yet, points not finite, or ends
// less than 12 or more than 5,000 units apart. Flight times above 59.9 s are cut to it.
AvProjectile *ProjCreate(const char16_t *modelFile, const float start[3], const float end[3], float duration,
                         u32 flags);
// The arc over the terrain between the ends; FALSE when none fits.
BOOL ProjSolveFlight(AvProjectile *proj);
// One frame of flight; the record goes back to the free list when it lands.
void ProjAdvance(AvProjectile *proj, float elapsed, TArray<HGrModel> *models);
void ProjPlace(AvProjectile *proj);
// p(t) of the flight.
Coord3f ProjPosition(const AvProjectile *proj, float t);
void ProjSetStreakClass(AvProjectile *proj, int streakClass);
void AvProjRender(float elapsed, TArray<HGrModel> *models);
void AvProjShutdown();
u32 AvProjActiveCount();

// Tests: the terrain line the solver reads (null: the map's).
typedef unsigned (*AvTerrainLineFunc)(const Coord2f *from, const Coord2f *to, TArray<Coord3f> *points);
void AvProjSetTerrainLineForTest(AvTerrainLineFunc func);
