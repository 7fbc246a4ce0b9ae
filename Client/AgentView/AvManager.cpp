// The agent views' manager: the view table, the two lists, the partition, the per-frame update
// and render, picking, target cycling, hiding, the controlled agent, the camera and the queries.
#include <algorithm>
#include <cmath>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvChar.h"
#include "Client/AgentView/AvCharAnim.h"
#include "Client/AgentView/AvItem.h"
#include "Client/AgentView/AvInt.h"
#include "Client/AgentView/AvShadow.h"
#include "Client/AgentView/AvUtil.h"
#include "Client/Mission/MissionCli.h"
#include "Client/World/World.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrDeviceTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapVis.h"

namespace {
constexpr float TWO_PI = 6.28318530717959f;
constexpr float VIEW_RANGE = 5000.0f;
constexpr u32 CHUNK_TILES = 8;
constexpr u32 LEVEL_SHIFT = 2;  // highest bit of 8 less that of 2
// A hit must score beyond this share of the distance from the ray's start to the controlled agent,
// so what stands well in front of that agent is not picked. At 800 units the limit is 720.
constexpr float PICK_FAR_FACTOR = 0.9f;
constexpr float PICK_NO_CONTROLLED = 500.0f;
// Each point of the priority a view reports counts like this much extra distance in picking, so a
// low priority wins over a somewhat nearer view.
constexpr float PICK_PRIORITY_UNITS = 200.0f;
constexpr float PICK_MODEL_MIN = 20.0f;
// Two tolerances give the mark hysteresis: a view has to pass the narrow one to be marked and
// fails only at the wide one, so the mark does not flicker at an edge.
constexpr float HOVER_ENTER = 0.025f;
constexpr float HOVER_LEAVE = 0.125f;
// Turning half a circle away costs only 10 points, so the angle mainly separates views at nearly
// equal distance, while distance and priority decide the rest.
constexpr float CYCLE_ANGLE_WEIGHT = 3.1830988f;  // 10 / pi
// One priority point weighs as much as 750 units of distance. With the limit below, a view of
// priority 6 is accepted only at no distance and straight ahead.
constexpr float CYCLE_PRIORITY_UNITS = 750.0f;
constexpr float CYCLE_SCORE_MAX = 4500.0f;

using ViewList = TListDecl<AvAgent, LINK_OFFSET(AvAgent, m_managerLink)>;
using CycleList = TListDecl<AvAgent, LINK_OFFSET(AvAgent, m_selectLink)>;

// The one shared state of the agent views. The manager owns the views in it from ManagerAddView
// until ManagerRemoveView deletes them; the lists, the hover array and the partition only refer to
// them.
struct Manager {
    BOOL initialized = FALSE;
    // Indexed by agent id, with null for ids without a view, so every walk has to skip nulls. Its
    // length is one more than the highest id in use, because removal trims the tail.
    TArray<AvAgent *> table;
    // Character views are kept apart so that they are collected first and their models form one
    // unbroken run in frameModels.
    ViewList chars;
    ViewList others;
    IPartition partition;
    u32 cellRange = 0;
    // Raised once per collection. A view counts as visible while one of its own stamps equals
    // this, so old visibility expires without clearing anything.
    u32 visStamp = 0;
    // The views that carry AV_FLAG_UNDER_CURSOR; ManagerRemoveView has to take a view out of here
    // before deleting it.
    TArray<AvAgent *> hover;
    // Handles the manager holds from one collection to the next. Views point into it by start and
    // count, so those ranges mean nothing once it is refilled.
    TArray<HGrModel> frameModels;
    // Models handed to ManagerReleaseModel, kept open until the next update so that a render in
    // between can still use them.
    TArray<HModel> deferred;
    u32 controlled = 0;
    u32 marker = 0;
    Coord3f focus = {};
    u32 maskA = 0, maskB = 0;
    u32 flags = 0;
    // Zero when shown; below zero it counts the nested hides, so -2 needs two shows.
    i32 hide = 0;
    u32 refCountAlert = 0;
    u32 floatTextStyle = 0;
    // The shadow option before the cinematic, which draws only blob shadows.
    i32 cinematicShadowPref = 0;
    // Target cycle.
    AvAgent *cycleCurrent = nullptr;
    // The kinds the present cycle runs over; a request with another mask throws the visited list
    // away.
    u32 cycleMask = 0;
    float cycleOrigin[2] = {};
    float cycleFacing = 0;
    // The views the cycle has already chosen, in stepping order: Next appends at the tail and
    // Previous at the head. Whether a view's m_selectLink is linked tells if it was visited.
    CycleList visited;
    // Camera ray.
    Coord3f eye = {};
    Coord3f lookAt = {};
    Coord3f viewDir = {1, 0, 0};
    float viewDir2d[2] = {1, 0};
};
Manager s_m;
// Scratch space of AvEnumAgentsInRect, kept between calls to save allocations. It is empty outside
// that function.
TArray<void *> s_reusableAgentArray;
AvViewCreateFunc s_viewClasses[AGENT_MAX_DEF_COUNT];
TArray<u32> s_agentClass;  // by agent id, from the factory until the agent's creation notice
AvTraceFunc s_trace;
void *s_traceParam;
// The caller's own structure and not a copy, so it has to live as long as it is set. It may be
// null, and so may its single procedures, hence the checks before each call.
const AvCharCliProcs *s_charProcs;

void Trace(const char *step) {
    if (s_trace)
        s_trace(step, s_traceParam);
}

// Agent ids come from the server: at or above the limit they never reach a table.
BOOL IdInRange(u32 agentId, const char *what) {
    if (agentId < AGENT_ID_LIMIT)
        return TRUE;
    LogMsg(LOG_TYPE_ERROR, "AgentView: %s refused for agent id %u", what, agentId);
    return FALSE;
}

// The two stamps come from the two visibility bits of a partition cell; either one is enough to
// count as visible.
BOOL Stamped(const AvAgent *view) {
    return view->m_visStamp[0] == s_m.visStamp || view->m_visStamp[1] == s_m.visStamp;
}

// Called when a view is added and again after each of its updates, so that the cell queries follow
// views that move or change radius.
void PlaceInPartition(AvAgent *view) {
    if (!s_m.partition.IsCreated())
        return;
    const float center[2] = {view->m_position.x, view->m_position.y};
    PartitionPlaceCircle(&s_m.partition, view, center, view->Radius());
}

// An empty mask clears the flag without asking the view, which is how switching a label mask off
// reaches every view.
void RefreshMask(AvAgent *view, u32 mask, u32 flag) {
    float priority;
    view->SetFlags(flag, mask && view->MatchesKind(mask, &priority));
}

// Cuts the empty tail after the last view went. With views at 2 and 7 and the one at 7 removed,
// the count falls from 8 to 3.
void ShrinkTable() {
    unsigned count = s_m.table.Count();
    while (count && !s_m.table[count - 1])
        --count;
    s_m.table.SetCountFewer(count);
}

void CloseModels(TArray<HModel> *models) {
    for (HModel model : *models)
        HandleClose(model);
    models->SetCountFewer(0);
}

void CloseGrModels(TArray<HGrModel> *models) {
    for (HGrModel model : *models)
        HandleClose(model);
    models->SetCountFewer(0);
}

// ---- initialisation and shutdown ----------------------------------------------------------------
void ManagerInitialize() {
    float rect[4];
    MapGetRect(rect);
    PartitionInit(&s_m.partition);
    s_m.partition.m_objLinkOffset = (u32)LINK_OFFSET(AvAgent, m_partitionLink);
    s_m.partition.m_queryStamp = 0;
    PartitionCreate(&s_m.partition, rect, CHUNK_TILES);
    // Rounded up, so the query covers the whole view range: with cells of 600 units, 5000 / 600 =
    // 8.33 gives 9 cells.
    s_m.cellRange = (u32)std::ceil(VIEW_RANGE * s_m.partition.m_invCellSize);
    // From here on the manager starts clean, so a controlled agent, label masks or flags set
    // before initialisation are dropped. The visibility stamp, the view ray and the float text
    // style are kept.
    s_m.focus = {};
    s_m.controlled = s_m.marker = 0;
    s_m.maskA = s_m.maskB = 0;
    s_m.refCountAlert = 0;
    s_m.flags = 0;
    s_m.hide = 0;
    s_m.cycleCurrent = nullptr;
    s_m.cycleMask = 0;
    // This is the first of the initialisation steps, so the steps after it already run with the
    // manager marked as initialised.
    s_m.initialized = TRUE;
}

void ManagerShutdown() {
    // The count is read anew on every pass because ManagerRemoveView shrinks the table when the
    // last view goes.
    for (unsigned i = 0; i < s_m.table.Count(); ++i)
        if (AvAgent *view = s_m.table[i])
            ManagerRemoveView(view);
    // After the views, so that models released to the manager during their removal are closed as
    // well.
    CloseModels(&s_m.deferred);
    CloseGrModels(&s_m.frameModels);
    s_m.table.Free();
    s_m.hover.Free();
    s_m.deferred.Free();
    s_m.frameModels.Free();
    // Also after the views, since ManagerRemoveView takes each of them out of the partition while
    // it still exists.
    PartitionRemoveAll(&s_m.partition);
    PartitionDestroy(&s_m.partition);
    s_m.initialized = FALSE;
}

void ClearAgents() {
    AgentClearAll(1);
}

// One named step of start or shutdown; the name goes to the trace function just before the
// procedure runs, so a test can check the order.
struct Step {
    const char *name;
    void (*proc)();
};
// The manager comes first because the others may add to or ask its state; keep the order in step
// with SHUTDOWN_STEPS, which undoes the shared modules in reverse.
const Step INIT_STEPS[] = {
    {"ManagerInitialize", ManagerInitialize},
    {"AvMapInitialize", AvMapInitialize},
    {"AvDecalInitialize", AvDecalInitialize},
    {"AvFootprintInitialize", AvFootprintInitialize},
    {"AvShadowInitialize", AvShadowInitialize},
    {"AvCharInitialize", AvCharInitialize},
    {"AvSelectInitialize", AvSelectInitialize},
    {"AvSoundInitialize", AvSoundInitialize},
    {"AvMusicInitialize", AvMusicInitialize},
    {"AvProjInitialize", AvProjInitialize},
};
// Agents are cleared first, while the manager still takes destroy notices, and ManagerShutdown
// comes last to delete the views that remain. Several modules here have no initialisation step and
// appear only to release what they gathered in use.
const Step SHUTDOWN_STEPS[] = {
    {"AgentClearAll", ClearAgents},
    {"AvUtilShutdown", AvUtilShutdown},
    {"AvGhostShutdown", AvGhostShutdown},
    {"AvStreakShutdown", AvStreakShutdown},
    {"AvProjShutdown", AvProjShutdown},
    {"AvMusicShutdown", AvMusicShutdown},
    {"AvSoundShutdown", AvSoundShutdown},
    {"AvTriggerShutdown", AvTriggerShutdown},
    {"AvSelectShutdown", AvSelectShutdown},
    {"AvMapFlagShutdown", AvMapFlagShutdown},
    {"AvItemShutdown", AvItemShutdown},
    {"AvCharShutdown", AvCharShutdown},
    {"AvMannequinShutdown", AvMannequinShutdown},
    {"AvCharAnimShutdown", AvCharAnimShutdown},
    {"AvGadgetShutdown", AvGadgetShutdown},
    {"AvShadowShutdown", AvShadowShutdown},
    {"AvFootprintShutdown", AvFootprintShutdown},
    {"AvDecalShutdown", AvDecalShutdown},
    {"AvMapShutdown", AvMapShutdown},
    {"AvRecordPoolsShutdown", AvRecordPoolsShutdown},
    {"ManagerShutdown", ManagerShutdown},
};

// ---- view classes -------------------------------------------------------------------------------
void ViewNotify(const AgentNotifyRecord *record) {
    // Agents can outlive or precede the views, so notices outside the manager's lifetime are
    // dropped, as are ids that could never enter the table.
    if (!s_m.initialized || record->agent >= AGENT_ID_LIMIT)
        return;
    if (record->code == AGENT_NOTIFY_CREATE) {
        const AvViewCreateFunc create = record->agentDef < AGENT_MAX_DEF_COUNT ? s_viewClasses[record->agentDef] : nullptr;
        if (!create)
            return;
        // Checked before the view is made, because ManagerAddView asserts a free slot and the new
        // view would have no owner.
        if (ManagerFindAgent(record->agent)) {
            LogMsg(LOG_TYPE_ERROR, "AgentView: agent %u already has a view", record->agent);
            return;
        }
        // The class was stored by ViewFactory when the agent was made; an id beyond the stored
        // range passes 0. The creation function may decline by returning null.
        const u32 agentClass = record->agent < s_agentClass.Count() ? s_agentClass[record->agent] : 0;
        if (AvAgent *view = create(record->agent, agentClass))
            ManagerAddView(view);
    } else if (record->code == AGENT_NOTIFY_DESTROY) {
        // Views of a registered class go with their agents; character views go by AvDestroyView.
        AvAgent *view = ManagerFindAgent(record->agent);
        if (view && record->agentDef < AGENT_MAX_DEF_COUNT && s_viewClasses[record->agentDef])
            ManagerRemoveView(view);
    }
}

// Called for agents of the definitions given to AvRegisterViewClass. It makes no view yet: it only
// remembers the class, and ViewNotify makes the view on the creation notice. The client object
// stays null because views are found by agent id.
void ViewFactory(AgentId agentId, u32 agentClass, u32, AgentNotifyFunc *notify, void **clientObject, float[3], u32[3]) {
    *notify = ViewNotify;
    *clientObject = nullptr;
    // The notify function is already set at this point; ViewNotify makes the same check and
    // ignores such an agent too.
    if (agentId >= AGENT_ID_LIMIT)
        return;
    if (s_agentClass.Count() <= agentId)
        s_agentClass.SetCount(agentId + 1);
    s_agentClass[agentId] = agentClass;
}

// ---- cycling ------------------------------------------------------------------------------------
float Angle0To2Pi(float angle) {
    // The remainder keeps the sign of the input, so a negative one is lifted by a full turn: -pi/2
    // becomes 3pi/2.
    angle = std::fmod(angle, TWO_PI);
    return angle < 0 ? angle + TWO_PI : angle;
}

// Lower is better. A view 1000 units away, a quarter turn off the facing and of priority 1 scores
// 5 + 1000 + 750 = 1755. When the kind does not match, the score is not written, so callers read
// it only after TRUE.
BOOL CycleScore(AvAgent *view, float *score) {
    float priority;
    if (!view->MatchesKind(s_m.cycleMask, &priority))
        return FALSE;
    const float dx = view->m_position.x - s_m.cycleOrigin[0], dy = view->m_position.y - s_m.cycleOrigin[1];
    const float angle = Angle0To2Pi(std::atan2(dy, dx));
    float off = Angle0To2Pi(s_m.cycleFacing - angle);
    // The difference is folded to the shorter way round: facing 0.1 and angle 6.2 give 0.18
    // instead of 6.1, so left and right count alike.
    if (off > TWO_PI / 2)
        off = TWO_PI - off;
    *score = off * CYCLE_ANGLE_WEIGHT + std::sqrt(dx * dx + dy * dy) + priority * CYCLE_PRIORITY_UNITS;
    return *score <= CYCLE_SCORE_MAX;
}

// Unlinking makes every view unvisited again. The kind mask stays, so the next step with the same
// mask starts from an empty list.
void CycleReset() {
    s_m.cycleCurrent = nullptr;
    s_m.visited.UnlinkAll();
}

// Needs the controlled view; a new kind mask starts a new cycle.
BOOL CycleSetup(u32 kindMask) {
    AvAgent *controlled = ManagerFindAgent(s_m.controlled);
    if (!controlled)
        return FALSE;
    // Origin and facing are taken anew on each request, so views visited earlier are judged again
    // from where the controlled agent stands now.
    s_m.cycleOrigin[0] = controlled->m_position.x;
    s_m.cycleOrigin[1] = controlled->m_position.y;
    s_m.cycleFacing = Angle0To2Pi(std::atan2(controlled->m_direction[1], controlled->m_direction[0]));
    if (kindMask != s_m.cycleMask) {
        CycleReset();
        s_m.cycleMask = kindMask;
    }
    return TRUE;
}

// Visited views are tested again before they are returned, since they may have moved out of reach
// or changed kind since they were chosen.
BOOL StillScores(AvAgent *view) {
    float score;
    return CycleScore(view, &score);
}

// Starts a new cycle with the best view as its only visited one. Among equal scores the lowest
// agent id wins, because the table is walked in id order and only a lower score replaces the best.
AvAgent *CycleNearest() {
    CycleReset();
    AvAgent *best = nullptr;
    float bestScore = 0;
    for (AvAgent *view : s_m.table) {
        float score;
        if (view && view->m_agentId != s_m.controlled && CycleScore(view, &score) && (!best || score < bestScore))
            best = view, bestScore = score;
    }
    if (best)
        s_m.visited.InsertTail(best);
    return s_m.cycleCurrent = best;
}

// Next (forward) or Previous.
AvAgent *CycleStep(BOOL forward) {
    // Walk the visited list from the current view.
    if (s_m.cycleCurrent && s_m.cycleCurrent->m_selectLink.IsLinked()) {
        // Stepping back and forth repeats the earlier choices: after A and B, Previous gives A and
        // Next gives B again. New views are looked for only when the walk runs off the end.
        AvAgent *view = forward ? s_m.visited.Next(s_m.cycleCurrent) : s_m.visited.Prev(s_m.cycleCurrent);
        while (view) {
            // The neighbour is read before the view is unlinked, as the link is gone afterwards.
            AvAgent *step = forward ? s_m.visited.Next(view) : s_m.visited.Prev(view);
            if (StillScores(view))
                return s_m.cycleCurrent = view;
            s_m.visited.Unlink(view);
            view = step;
        }
    }
    // The best unvisited view: lowest score forward (the last of equals), highest backward.
    AvAgent *best = nullptr;
    float bestScore = 0;
    for (AvAgent *view : s_m.table) {
        float score;
        if (!view || view->m_agentId == s_m.controlled || view->m_selectLink.IsLinked() || !CycleScore(view, &score))
            continue;
        if (!best || (forward ? score <= bestScore : score >= bestScore))
            best = view, bestScore = score;
    }
    // The walk above ended at this end of the list, so the new view becomes the direct neighbour
    // of the current one and the opposite step leads back.
    if (best) {
        if (forward)
            s_m.visited.InsertTail(best);
        else
            s_m.visited.InsertHead(best);
        return s_m.cycleCurrent = best;
    }
    // Everything was visited: start again from the head (forward) or the tail.
    AvAgent *view = forward ? s_m.visited.Head() : s_m.visited.Tail();
    // The chosen view moves to the far end, which keeps the list in stepping order: with A, B, C
    // visited and C current, Next returns A and leaves B, C, A. Views that no longer qualify drop
    // out on the way.
    while (view) {
        AvAgent *step = forward ? s_m.visited.Next(view) : s_m.visited.Prev(view);
        if (StillScores(view)) {
            if (forward)
                s_m.visited.InsertTail(view);
            else
                s_m.visited.InsertHead(view);
            return s_m.cycleCurrent = view;
        }
        s_m.visited.Unlink(view);
        view = step;
    }
    // No view qualifies any more, so the cycle ends without a target.
    return s_m.cycleCurrent = nullptr;
}

// Gives coordinates in which the visible screen spans -1 to 1 both ways.
BOOL ProjectToScreen(const Coord3f *point, float *x, float *y) {
    float v[1][4] = {{point->x, point->y, point->z, 1}};
    GrTransformProjectVectors(1, v);
    // A point at or behind the eye has no screen position. Written as a negation, the test also
    // refuses a value that is not a number.
    if (!(v[0][3] > 0))
        return FALSE;
    *x = v[0][0] / v[0][3];
    *y = v[0][1] / v[0][3];
    return TRUE;
}

// Steps by horizontal screen position instead of score; direction is 1 or -1. The score only
// decides who takes part.
AvAgent *CycleOnScreen(int direction) {
    // The middle of the screen serves as the start when there is no current view or it lies behind
    // the camera.
    float reference = 0;
    if (s_m.cycleCurrent) {
        float x, y;
        if (ProjectToScreen(&s_m.cycleCurrent->m_position, &x, &y))
            reference = x;
    }
    AvAgent *wanted = nullptr, *wrap = nullptr;
    float wantedDist = 0, wrapDist = 0;
    for (AvAgent *view : s_m.table) {
        float x, y;
        if (!view || view == s_m.cycleCurrent || view->m_agentId == s_m.controlled || !StillScores(view))
            continue;
        if (!ProjectToScreen(&view->m_position, &x, &y) || x < -1 || x > 1 || y < -1 || y > 1)
            continue;
        // Positive for views on the wanted side, whatever the direction. The nearest of those
        // wins; without one, the farthest on the other side is taken, which wraps around. With
        // views at -0.7, 0.2 and 0.5, Next goes from 0.2 to 0.5 and from 0.5 to -0.7.
        const float side = (x - reference) * (float)direction;
        if (side > 0) {
            if (!wanted || side < wantedDist)
                wanted = view, wantedDist = side;
        } else if (!wrap || -side > wrapDist) {
            wrap = view, wrapDist = -side;
        }
    }
    AvAgent *winner = wanted ? wanted : wrap;
    // No other candidate is on screen, so the current target stays, which may be none.
    if (!winner)
        return s_m.cycleCurrent;
    // Recorded as visited so that AvTargetNext and AvTargetPrevious can go on from this view.
    s_m.visited.InsertTail(winner);
    return s_m.cycleCurrent = winner;
}

// Takes a view out of the cycle before it is deleted. If it was the current one, the nearest later
// visited view that still qualifies replaces it, else the nearest earlier one, else none.
void CycleUnlink(AvAgent *view) {
    ASSERT(view->m_selectLink.IsLinked());
    if (view == s_m.cycleCurrent) {
        // The leaving view stays linked until its successor is found, because both searches start
        // from its neighbours.
        AvAgent *next = s_m.visited.Next(view);
        while (next && !StillScores(next)) {
            AvAgent *step = s_m.visited.Next(next);
            s_m.visited.Unlink(next);
            next = step;
        }
        if (!next) {
            next = s_m.visited.Prev(view);
            while (next && !StillScores(next)) {
                AvAgent *step = s_m.visited.Prev(next);
                s_m.visited.Unlink(next);
                next = step;
            }
        }
        s_m.cycleCurrent = next;
    }
    s_m.visited.Unlink(view);
}

// The common end of the targeting calls: the result also becomes the manual selection, and finding
// nothing passes 0 there.
u32 CycleAnswer(AvAgent *view) {
    const u32 agentId = view ? view->m_agentId : 0;
    SelectSetManual(agentId);
    return agentId;
}

// ---- per frame ----------------------------------------------------------------------------------
void ManagerUpdate(float elapsed) {
    // Models released since the last update have now lived through any render in between.
    CloseModels(&s_m.deferred);
    AvCharDataAdvance(elapsed);
    // A stalled sequence queue is cleared as a whole: the pending world data first, then the
    // queued actions of every character view.
    if (AvCharSequenceStalled()) {
        LogMsg(LOG_TYPE_ERROR, "Sequence queue congestion");
        AvCharWorldFlush();
        for (AvAgent *view = s_m.chars.Head(); view; view = s_m.chars.Next(view))
            view->FlushActions();
    }
    // Walked by index with the count read each time, so the table may change while views update. A
    // view must not remove itself in its own Update, because it is placed in the partition right
    // after.
    for (unsigned i = 0; i < s_m.table.Count(); ++i) {
        if (AvAgent *view = s_m.table[i]) {
            view->Update(elapsed);
            PlaceInPartition(view);
        }
    }
}

// Views out of sight are called too, with culled set, so they still receive the elapsed time and
// decide themselves whether to add models.
void CollectList(ViewList *list, float elapsed) {
    for (AvAgent *view = list->Head(); view; view = list->Next(view)) {
        const unsigned before = s_m.frameModels.Count();
        const BOOL culled = !Stamped(view);
        if (view->Collect(culled, elapsed, &s_m.frameModels)) {
            // Remembers which models came from this view: 12 before and 15 after give start 12 and
            // count 3. Picking and AvEnumViews find a view's models this way.
            view->m_frameModelStart = (u16)before;
            view->m_frameModelCount = (u16)(s_m.frameModels.Count() - before);
        } else {
            // An empty range keeps last frame's indices from pointing at another view's models.
            view->m_frameModelStart = view->m_frameModelCount = 0;
        }
    }
}

void ManagerCollectModels(float elapsed, TArray<HGrModel> *models) {
    AvCharUpdateMarkerPhase(elapsed);
    CloseGrModels(&s_m.frameModels);
    // Visibility: the cells the map shows within range of the eye.
    ++s_m.visStamp;
    // Without a partition no view is stamped this frame, so all of them are collected as culled.
    if (s_m.partition.IsCreated()) {
        const u32 *firstEnd = nullptr, *secondEnd = nullptr;
        const u32 *first = MapVisGetLevel(1, LEVEL_SHIFT, &firstEnd);
        const u32 *second = MapVisGetLevel(0, LEVEL_SHIFT, &secondEnd);
        const float point[2] = {s_m.eye.x, s_m.eye.y};
        PartitionQueryVisible(&s_m.partition, point, s_m.cellRange, LEVEL_SHIFT, first, firstEnd, second, secondEnd);
        for (PartitionCell *cell : s_m.partition.m_results)
            for (PartitionTag *tag = cell->m_tags.Head(); tag; tag = cell->m_tags.Next(tag)) {
                AvAgent *view = (AvAgent *)tag->m_object;
                // Each bit renews its own stamp; views in cells that are not returned keep an old
                // number and so count as out of sight.
                if (cell->m_visFlags & 1)
                    view->m_visStamp[0] = s_m.visStamp;
                if (cell->m_visFlags & 2)
                    view->m_visStamp[1] = s_m.visStamp;
            }
    }
    // Both transforms are saved and then restored around the character views, so what those set
    // while collecting does not reach the models collected later.
    GrTransformPush(1);
    GrTransformPush(0);
    const unsigned charStart = s_m.frameModels.Count();
    CollectList(&s_m.chars, elapsed);
    GrDeviceSetRenderTarget(nullptr, nullptr, TRUE);
    GrTransformPop(1, 1);
    GrTransformPop(0, 1);
    // Covers the character models only, which works because nothing else has been added since
    // charStart.
    if (s_m.frameModels.Count() > charStart)
        GrModelsSetView(s_m.frameModels.Count() - charStart, s_m.frameModels.Ptr() + charStart);
    CollectList(&s_m.others, elapsed);
    // These models belong to no view's range, so picking cannot reach them through a view.
    AvMannequinCollect(&s_m.frameModels);
    // The caller gets handles of its own to close. The manager keeps its set until the next
    // collection, since picking reads the models between frames.
    for (HGrModel model : s_m.frameModels)
        models->Add(HandleDuplicate(model));
}

// Turns a screen position into a ray from the near to the far plane, with its direction scaled to
// length 1 so that hit distances are in world units.
AvAgent *ManagerPick(u32 kindMask, float screenX, float screenY) {
    Coord3f nearPoint, farPoint;
    GrTransformScreenToWorld(&nearPoint, screenX, screenY, FALSE);
    GrTransformScreenToWorld(&farPoint, screenX, screenY, TRUE);
    Coord3f dir = {farPoint.x - nearPoint.x, farPoint.y - nearPoint.y, farPoint.z - nearPoint.z};
    const float len = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
    // Coinciding points have no direction; stopping here avoids dividing by zero.
    if (!(len > 0))
        return nullptr;
    dir = {dir.x / len, dir.y / len, dir.z / len};
    return ManagerPickRay(kindMask, &nearPoint, &dir);
}
}  // namespace

// Updates the hover marks and finds the picked view in one pass over the table. A direct hit on a
// view is preferred; a hit on its drawn models counts only when no view is hit directly. Only
// views stamped by the last collection take part.
AvAgent *ManagerPickRay(u32 kindMask, const Coord3f *origin, const Coord3f *direction) {
    const Coord3f nearPoint = *origin, dir = *direction;
    float maxDistance = VIEW_RANGE;
    // The terrain limits the ray, so views behind a hill are neither marked nor picked.
    MapQueryTerrainIntersect(&nearPoint, &dir, &maxDistance);
    float threshold = PICK_NO_CONTROLLED;
    if (AvAgent *controlled = ManagerFindAgent(s_m.controlled)) {
        const Coord3f &p = controlled->m_position;
        threshold = PICK_FAR_FACTOR * std::sqrt((p.x - nearPoint.x) * (p.x - nearPoint.x) +
                                                (p.y - nearPoint.y) * (p.y - nearPoint.y) +
                                                (p.z - nearPoint.z) * (p.z - nearPoint.z));
    }
    // While everything is hidden no view keeps or gains a hover mark, yet the pick itself still
    // goes on.
    const BOOL shown = ManagerIsShown();
    // Hover candidates keep their mark while the wider leave tolerance still holds.
    for (AvAgent *view : s_m.hover) {
        float priority;
        if (!(Stamped(view) && view->MatchesKind(kindMask, &priority) && shown &&
              view->HitsRay(&nearPoint, &dir, maxDistance, HOVER_LEAVE)))
            view->SetFlags(AV_FLAG_UNDER_CURSOR, FALSE);
    }
    // Rebuilt in the table walk below from the marks that were left standing and those newly set.
    s_m.hover.SetCountFewer(0);
    AvAgent *best = nullptr, *fallback = nullptr;
    float bestDistance = maxDistance, fallbackDistance = maxDistance;
    for (AvAgent *view : s_m.table) {
        float priority;
        if (!view || !Stamped(view) || !view->MatchesKind(kindMask, &priority))
            continue;
        if (shown) {
            // Marked views have just passed the wide tolerance above, so they are not put to the
            // narrow one.
            if (view->m_avFlags & AV_FLAG_UNDER_CURSOR) {
                s_m.hover.Add(view);
            } else if (view->HitsRay(&nearPoint, &dir, maxDistance, HOVER_ENTER)) {
                view->SetFlags(AV_FLAG_UNDER_CURSOR, TRUE);
                s_m.hover.Add(view);
            }
        }
        float d = bestDistance;
        const BOOL hit = view->IntersectRay(&nearPoint, &dir, &d);
        if (hit) {
            // The priority is added to the distance but capped at the ray's end, so a far view
            // stays pickable: 2900 plus 200 on a ray of 3000 becomes 3000 and still passes. Among
            // equal values the later id wins.
            const float biased = std::min(priority * PICK_PRIORITY_UNITS + d, maxDistance);
            if (biased > threshold && biased <= bestDistance)
                best = view, bestDistance = biased;
        }
        // Model tests are tried only while there is no direct hit, as their result would not be
        // used otherwise.
        if (!best && !hit && view->m_frameModelCount) {
            float d2 = fallbackDistance;
            BOOL modelHit = FALSE;
            for (unsigned i = 0; i < view->m_frameModelCount; ++i) {
                const unsigned at = view->m_frameModelStart + i;
                // The index comes from the last collection, so it is checked against the present
                // array before use.
                if (at < s_m.frameModels.Count() && view->ModelHitsRay(s_m.frameModels[at], &nearPoint, &dir, &d2))
                    modelHit = TRUE;
            }
            if (modelHit) {
                const float biased = std::min(priority * PICK_PRIORITY_UNITS + d2, maxDistance);
                if (biased > PICK_MODEL_MIN && biased <= fallbackDistance)
                    fallback = view, fallbackDistance = biased;
            }
        }
    }
    return best ? best : fallback;
}

namespace {

void ManagerSetControlledAgent(u32 agentId) {
    AvAgent *old = ManagerFindAgent(s_m.controlled);
    // Changed before the views are told, so code that asks for the controlled agent during the
    // calls below already gets the new one. The id is kept even if it has no view yet.
    s_m.controlled = agentId;
    s_m.marker = 0;
    // Without the character client's procedures the own agent is unknown and counts as 0, which
    // leaves the overview flag set.
    const u32 own = s_charProcs && s_charProcs->playerGetAgent ? s_charProcs->playerGetAgent(MissionCliGetPlayerId()) : 0;
    // Controlling one's own agent ends the overview; controlling another agent, or none, turns it
    // on.
    if (agentId && agentId == own)
        s_m.flags &= ~AV_MANAGER_OVERVIEW;
    else
        s_m.flags |= AV_MANAGER_OVERVIEW;
    if (AvChar *view = dynamic_cast<AvChar *>(old))
        AvCharSetControlled(view, FALSE);
    if (AvChar *view = dynamic_cast<AvChar *>(ManagerFindAgent(agentId)))
        AvCharSetControlled(view, TRUE);
    // Both views are matched again, since the kinds a view answers to may depend on who is
    // controlled.
    if (old)
        ManagerRefreshLabelKinds(old);
    if (AvAgent *view = ManagerFindAgent(agentId))
        ManagerRefreshLabelKinds(view);
    // Items reserved for the new controlled agent show their near labels again.
    AvItemRefreshLabelFlags();
}

void SetLabelKinds(u32 *stored, u32 mask, u32 flag) {
    // An unchanged mask needs no walk, because new views get their flags in ManagerAddView and
    // changed ones through ManagerRefreshLabelKinds.
    if (*stored == mask)
        return;
    *stored = mask;
    for (AvAgent *view : s_m.table)
        if (view)
            RefreshMask(view, mask, flag);
}
}  // namespace

// ---- manager services ---------------------------------------------------------------------------
AvAgent *ManagerFindAgent(u32 agentId) {
    // Takes any id: one beyond the table or without a view gives null.
    return agentId < s_m.table.Count() ? s_m.table[agentId] : nullptr;
}

static AvAgent *FindOfKind(u32 agentId, u32 kind) {
    AvAgent *view = ManagerFindAgent(agentId);
    return view && view->m_kind == kind ? view : nullptr;
}
AvAgent *ManagerFindChar(u32 agentId) { return FindOfKind(agentId, AV_KIND_CHAR); }
AvAgent *ManagerFindGadget(u32 agentId) { return FindOfKind(agentId, AV_KIND_GADGET); }
AvAgent *ManagerFindItem(u32 agentId) { return FindOfKind(agentId, AV_KIND_ITEM); }

// Takes ownership of the view. The id must be below the limit and free; both are asserted, so
// callers check first.
AvAgent *ManagerAddView(AvAgent *view) {
    const u32 id = view->m_agentId;
    ASSERT(id < AGENT_ID_LIMIT);
    ASSERT(!ManagerFindAgent(id));
    if (s_m.table.Count() <= id) {
        const unsigned old = s_m.table.Count();
        s_m.table.SetCount(id + 1);
        // Growing leaves the new entries unset, and all walks rely on null for a gap. With 4
        // entries and id 9, the six entries 4 to 9 are cleared.
        s_m.table.Zero(old, id + 1 - old);
    }
    s_m.table[id] = view;
    (view->m_kind == AV_KIND_CHAR ? s_m.chars : s_m.others).InsertTail(view);
    PlaceInPartition(view);
    // Masks set earlier are applied here, as SetLabelKinds only reaches views present at that
    // moment.
    float priority;
    if (s_m.maskA && view->MatchesKind(s_m.maskA, &priority))
        view->SetFlags(AV_FLAG_LABEL_ALWAYS, TRUE);
    if (s_m.maskB && view->MatchesKind(s_m.maskB, &priority))
        view->SetFlags(AV_FLAG_LABEL_NEAR, TRUE);
    return view;
}

// The only place that deletes a view. Every reference is dropped first: cycle, hover, selection,
// queued actions, list, table and partition. The pointer is invalid afterwards.
void ManagerRemoveView(AvAgent *view) {
    // Comes first because choosing a replacement target needs the view still linked among its
    // neighbours.
    if (view->m_selectLink.IsLinked())
        CycleUnlink(view);
    if (view->m_avFlags & AV_FLAG_UNDER_CURSOR) {
        for (unsigned i = 0; i < s_m.hover.Count(); ++i)
            if (s_m.hover[i] == view) {
                s_m.hover.DeleteUnordered(i);
                break;
            }
    }
    SelectOnViewRemoved(view->m_agentId, view->m_kind == AV_KIND_CHAR);
    view->FlushActions();
    view->m_managerLink.Unlink();
    const u32 id = view->m_agentId;
    s_m.table[id] = nullptr;
    // Only removing the last entry can leave empty ones at the tail; gaps elsewhere stay null.
    if (id + 1 == s_m.table.Count())
        ShrinkTable();
    if (s_m.partition.IsCreated())
        PartitionRemove(&s_m.partition, view);
    delete view;
}

BOOL ManagerIsShown() { return s_m.hide >= 0; }
BOOL ManagerIsOverview() { return MissionCliIsObserver() || (s_m.flags & AV_MANAGER_OVERVIEW) ? TRUE : FALSE; }
// Answers 0 while the controlled agent has no view, although the id itself is remembered.
u32 ManagerGetControlledAgent() { return ManagerFindAgent(s_m.controlled) ? s_m.controlled : 0; }
const Coord3f *ManagerGetFocusPoint() { return &s_m.focus; }
void ManagerSetFocusPoint(const Coord3f *point) { s_m.focus = *point; }
// The manager takes over the handle and closes it, so the caller must not.
void ManagerReleaseModel(HModel model) { s_m.deferred.Add(model); }
// To be called whenever something that a view's kind match depends on has changed; the flags are
// not recomputed each frame.
void ManagerRefreshLabelKinds(AvAgent *view) {
    RefreshMask(view, s_m.maskA, AV_FLAG_LABEL_ALWAYS);
    RefreshMask(view, s_m.maskB, AV_FLAG_LABEL_NEAR);
}
void ManagerAddRefAlert() { ++s_m.refCountAlert; }
// Must pair with ManagerAddRefAlert; the count is unsigned, so one release too many would wrap
// around.
void ManagerReleaseRefAlert() {
    ASSERT(s_m.refCountAlert);
    --s_m.refCountAlert;
}
BOOL ManagerHasRefAlert() { return s_m.refCountAlert ? TRUE : FALSE; }
// Appends in ascending id order and does not clear the array first.
void ManagerEnumAgents(u32 kindMask, TArray<u32> *out) {
    for (AvAgent *view : s_m.table) {
        float priority;
        if (view && view->MatchesKind(kindMask, &priority))
            out->Add(view->m_agentId);
    }
}
u32 ManagerGetFloatTextStyle() { return s_m.floatTextStyle; }
u32 ManagerTableCount() { return s_m.table.Count(); }
u32 ManagerGetVisStamp() { return s_m.visStamp; }
void AvSetTraceForTest(AvTraceFunc trace, void *param) {
    s_trace = trace;
    s_traceParam = param;
}

// ---- lifecycle ----------------------------------------------------------------------------------
void AvInitialize() {
    ASSERT(!s_m.initialized);
    for (const Step &step : INIT_STEPS) {
        Trace(step.name);
        step.proc();
    }
}

void AvShutdown() {
    // A second call does nothing, because ManagerShutdown, the last step, clears the mark.
    if (!s_m.initialized)
        return;
    for (const Step &step : SHUTDOWN_STEPS) {
        Trace(step.name);
        step.proc();
    }
}

BOOL AvIsInitialized() { return s_m.initialized; }

void AvUpdate(float elapsedSeconds) {
    // No time passed means no update at all, so released models also wait for the next real one.
    if (elapsedSeconds == 0 || !s_m.initialized)
        return;
    // Agents run in whole milliseconds, rounded to the nearest: 0.0167 seconds become 17. They
    // step before the views, so the views follow this frame's agents.
    AgentUpdate((int)std::lround(elapsedSeconds * 1000.0f));
    AvCharUpdatePreloads();
    AvDecalUpdate(elapsedSeconds);
    AvMusicUpdate(elapsedSeconds);
    AvProjUpdate(elapsedSeconds);
    ManagerUpdate(elapsedSeconds);
    AvSelectUpdate(elapsedSeconds);
    AvShadowUpdate();
}

// Appends to the list and reports which part holds the manager's own models: footprints and ghosts
// lie before that range, projectiles and streaks after it. Uninitialised, the range is empty.
void AvRender(float elapsedSeconds, TArray<HGrModel> *models, u32 *firstIndex, u32 *count) {
    *firstIndex = models->Count();
    *count = 0;
    if (!s_m.initialized)
        return;
    AvCompositeUpdate(elapsedSeconds);
    AvShadowReassign(s_m.controlled);
    AvFootprintRender(models);
    AvGhostRender(elapsedSeconds, models);
    *firstIndex = models->Count();
    ManagerCollectModels(elapsedSeconds, models);
    *count = models->Count() - *firstIndex;
    AvProjRender(elapsedSeconds, models);
    AvStreakRender(elapsedSeconds, models);
}

void AvLogSaved() {
    LogMsg(LOG_TYPE_ERROR, "AgentView log saved to disk");
}

void AvRegisterViewClass(u32 agentDef, AvViewCreateFunc create) {
    ASSERT(agentDef < AGENT_MAX_DEF_COUNT);
    s_viewClasses[agentDef] = create;
    AgentRegisterDef(agentDef, ViewFactory);
}

// Only removes a character view, yet the interface is told in any case, even when there was no
// view.
void AvDestroyView(u32 agentId) {
    AvRecordCall("AvDestroyView", agentId);
    if (AvAgent *view = ManagerFindChar(agentId))
        ManagerRemoveView(view);
    WorldUiPost(UI_MSG_AGENT_DESTROYED, &agentId);
}

// ---- lookups and queries ------------------------------------------------------------------------
BOOL AvValidate(u32 agentId) {
    AvRecordCall("AvValidate", agentId);
    // Having a view is not enough, as the agent behind it must still be valid too.
    if (ManagerFindAgent(agentId))
        return AgentIsValid(agentId) ? TRUE : FALSE;
    // Without a view: the character data the client reported (a known level).
    return AvCharDataIsValid(agentId);
}

u32 AvGetKind(u32 agentId) {
    AvAgent *view = ManagerFindAgent(agentId);
    return view ? view->m_kind : 0;
}

BOOL AvMatchesKind(u32 agentId, u32 kindMask) {
    AvAgent *view = ManagerFindAgent(agentId);
    float priority;
    return view && view->MatchesKind(kindMask, &priority) ? TRUE : FALSE;
}

// A server handler or the interface can ask about an agent whose view is gone: zeros and a line.
static AvAgent *FindForQuery(u32 agentId, const char *what) {
    AvAgent *view = ManagerFindAgent(agentId);
    if (!view)
        LogMsg(LOG_TYPE_DEBUG, "AgentView: %s of agent %u without a view", what, agentId);
    return view;
}

Coord3f *AvGetPosition(Coord3f *out, u32 agentId) {
    AvRecordCall("AvGetPosition", agentId);
    AvAgent *view = FindForQuery(agentId, "position");
    *out = view ? view->m_position : Coord3f{};
    return out;
}

float *AvGetDirection(float out[2], u32 agentId) {
    AvAgent *view = FindForQuery(agentId, "direction");
    out[0] = view ? view->m_direction[0] : 0;
    out[1] = view ? view->m_direction[1] : 0;
    return out;
}

float AvGetHeight(u32 agentId) {
    AvRecordCall("AvGetHeight", agentId);
    AvAgent *view = FindForQuery(agentId, "height");
    return view ? view->Height() : 0;
}

Coord3f *AvGetVelocity(Coord3f *out, u32 agentId) {
    AvAgent *view = FindForQuery(agentId, "velocity");
    if (view)
        return view->GetVelocity(out);
    *out = {};
    return out;
}

void AvEnumAgents(u32 kindMask, TArray<u32> *out) {
    ManagerEnumAgents(kindMask, out);
}

// The bounds are smallest x, smallest y, largest x, largest y. Matching ids are appended in the
// order the partition yields them.
void AvEnumAgentsInRect(const float bounds[4], u32 kindMask, TArray<u32> *out) {
    // The scratch array is shared, so this function must not be entered again while it runs.
    ASSERT(!s_reusableAgentArray.Count());
    if (!s_m.partition.IsCreated())
        return;
    u32 cells[4];
    PartitionGetCellRect(&s_m.partition, cells, bounds);
    PartitionQuery(&s_m.partition, cells);
    PartitionCollectObjects(&s_m.partition, &s_reusableAgentArray);
    for (void *object : s_reusableAgentArray) {
        AvAgent *view = (AvAgent *)object;
        float priority;
        if (!view->MatchesKind(kindMask, &priority))
            continue;
        // Cells are coarse: keep only views whose circle meets the rectangle.
        const float cx = std::clamp(view->m_position.x, bounds[0], bounds[2]);
        const float cy = std::clamp(view->m_position.y, bounds[1], bounds[3]);
        const float dx = view->m_position.x - cx, dy = view->m_position.y - cy;
        // Compares squares with the nearest point of the rectangle. For a rectangle from 0 to 100
        // both ways, a view at (130, 50) is 30 away: radius 40 is kept, radius 20 is not.
        if (dx * dx + dy * dy <= view->Radius() * view->Radius())
            out->Add(view->m_agentId);
    }
    s_reusableAgentArray.SetCountFewer(0);
}

u32 AvPickAgent(u32 kindMask, float screenX, float screenY) {
    if (!s_m.initialized)
        return 0;
    AvAgent *view = ManagerPick(kindMask, screenX, screenY);
    return view ? view->m_agentId : 0;
}

// Fills one record per view. Its action and model pointers are valid only during the callback, so
// a receiver has to copy what it wants to keep. The callback must not add or remove views, since
// the table is being walked.
void AvEnumViews(AvEnumViewsProc proc, void *param) {
    for (AvAgent *view : s_m.table) {
        if (!view)
            continue;
        AvViewInfo info = {};
        // Views without a character queue report full health; the others get the fraction of their
        // health bar below.
        info.health = 1.0f;
        info.agentId = view->m_agentId;
        info.kind = view->m_kind;
        info.flags = view->m_avFlags;
        info.position = view->m_position;
        info.direction[0] = view->m_direction[0];
        info.direction[1] = view->m_direction[1];
        info.radius = view->Radius();
        info.height = view->Height();
        info.opacity = view->m_opacity;
        info.maxOpacity = view->m_maxOpacity;
        const unsigned start = view->m_frameModelStart, count = view->m_frameModelCount;
        if (count && start + count <= s_m.frameModels.Count()) {
            info.modelCount = count;
            info.models = s_m.frameModels.Ptr() + start;
        }
        TArray<u32> actions;
        if (const AvCharQueue *queue = view->m_charQueue) {
            for (IAgentView::ActionChar *a = queue->actionQueue.Head(); a; a = queue->actionQueue.Next(a))
                actions.Add(a->code);
            info.actionCount = actions.Count();
            info.actions = actions.Ptr();
            info.queued = info.actionCount;
            // Sidelined actions count in the total but are not listed, so queued can exceed
            // actionCount.
            for (IAgentView::ActionChar *a = queue->actionSidelineQueue.Head(); a; a = queue->actionSidelineQueue.Next(a))
                ++info.queued;
            info.animFlags = queue->animFlags;
            AvCharStatBar bar;
            AvCharDataGetStatBar(view->m_agentId, AV_CHAR_STAT_HEALTH, &bar);
            info.health = bar.fraction;
        }
        if (const AvChar *charView = dynamic_cast<const AvChar *>(view)) {
            info.charView = TRUE;
            info.animation = charView->m_animation;
            info.shadow = AvShadowGetKind(charView->m_shadow);
            info.classId = charView->m_classId;
        }
        proc(&info, param);
    }
}

u32 AvGetViewCount() {
    u32 count = 0;
    for (AvAgent *view : s_m.table)
        count += view != nullptr;
    return count;
}

// ---- controlled agent, camera and focus ---------------------------------------------------------
void AvSetControlledAgent(u32 agentId) {
    AvRecordCall("AvSetControlledAgent", agentId);
    // A refused id leaves the present controlled agent in place and sends the interface nothing.
    if (!IdInRange(agentId, "controlled agent"))
        return;
    ManagerSetControlledAgent(agentId);
    // The interface hears of it while the views exist, between entering and leaving a map.
    if (s_m.initialized)
        WorldUiPost(UI_MSG_CONTROLLED_AGENT, &agentId);
}

u32 AvGetControlledAgent() { return ManagerGetControlledAgent(); }

void AvFollowMarker(u32 markerId) {
    AvRecordCall("AvFollowMarker", markerId);
    AvCharMarker marker = {};
    // A marker the character client does not hold changes nothing: the camera stays with what it
    // followed.
    if (!s_charProcs || !s_charProcs->markerGet || !s_charProcs->markerGet(markerId, &marker)) {
        LogMsg(LOG_TYPE_ERROR, "AgentView: camera marker %u is not held", markerId);
        return;
    }
    AvAgent *old = ManagerFindAgent(s_m.controlled);
    if (AvChar *view = dynamic_cast<AvChar *>(old))
        AvCharSetControlled(view, FALSE);
    // Following a marker and controlling an agent exclude each other: the agent is cleared here,
    // and ManagerSetControlledAgent clears the marker.
    s_m.flags |= AV_MANAGER_OVERVIEW;
    s_m.controlled = 0;
    s_m.marker = markerId;
    float x, y;
    // The first two words hold the bits of floats, so they are copied as they are; a conversion
    // would change the value.
    memcpy(&x, &marker.data[0], 4);
    memcpy(&y, &marker.data[1], 4);
    const AgentPoint point = {x, y, marker.data[2], nullptr};
    // The marker has no height of its own, so the ground gives it, or 0 without a map.
    s_m.focus = {x, y, MapIsCreated() ? MapGetAltitude(&point, 0.0f) : 0.0f};
    if (old)
        ManagerRefreshLabelKinds(old);
    const AvUiFollowMarker payload = {markerId, x, y, {marker.data[2], marker.data[3]}};
    WorldUiPost(UI_MSG_CAMERA_FOLLOW_MARKER, &payload);
}

u32 AvGetCameraMarker() { return s_m.marker; }

void AvSetViewRay(const Coord3f *eye, const Coord3f *lookAt) {
    s_m.eye = *eye;
    s_m.lookAt = *lookAt;
    Coord3f d = {lookAt->x - eye->x, lookAt->y - eye->y, lookAt->z - eye->z};
    const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // When eye and target coincide there is no direction, so the last one is kept.
    if (len > 0)
        s_m.viewDir = {d.x / len, d.y / len, d.z / len};
    const float len2 = std::sqrt(d.x * d.x + d.y * d.y);
    // Looking straight up or down leaves no direction on the ground; the last one stays, so users
    // always get a unit vector.
    if (len2 > 0)
        s_m.viewDir2d[0] = d.x / len2, s_m.viewDir2d[1] = d.y / len2;
}

const Coord3f *AvGetEyePoint() { return &s_m.eye; }

float AvDistanceFromEye(const Coord3f *p) {
    const float dx = p->x - s_m.eye.x, dy = p->y - s_m.eye.y, dz = p->z - s_m.eye.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

const float *AvGetViewDirection2d() { return s_m.viewDir2d; }
void AvSetFocusPoint(const Coord3f *point) { ManagerSetFocusPoint(point); }
const Coord3f *AvGetFocusPoint() { return &s_m.focus; }

// ---- display control ----------------------------------------------------------------------------
u32 AvManagerGetFlags() { return s_m.flags; }
// The character client's tests set the flag word directly.
void AvSetManagerFlagsForTest(u32 flags) { s_m.flags = flags; }

static void ManagerHideAll() {
    // Only the first hide touches the views; deeper ones just count. Two hides and two shows run
    // 0, -1, -2, -1, 0, and the views return at the last.
    if (s_m.hide == 0) {
        SelectOnHideAll(TRUE);
        for (AvAgent *view : s_m.table)
            if (view)
                view->SetFlags(AV_FLAG_HIDDEN, TRUE);
        s_m.hide = -1;
    } else {
        --s_m.hide;
    }
}

static void ManagerShowAll() {
    if (s_m.hide >= 0)
        return;  // unbalanced: nothing is hidden
    // Undoes the hide in reverse order, with the selection told only after the views are visible
    // again.
    if (++s_m.hide == 0) {
        for (AvAgent *view : s_m.table)
            if (view)
                view->SetFlags(AV_FLAG_HIDDEN, FALSE);
        SelectOnHideAll(FALSE);
    }
}

void AvHideAll() {
    AvRecordCall("AvHideAll");
    ManagerHideAll();
}

void AvShowAll() {
    AvRecordCall("AvShowAll");
    ManagerShowAll();
}

BOOL AvIsShown() { return ManagerIsShown(); }

void AvBeginCinematic() {
    AvRecordCall("AvBeginCinematic");
    // A second begin keeps the option saved by the first, not the cinematic's own.
    if (!(s_m.flags & AV_MANAGER_CINEMATIC))
        s_m.cinematicShadowPref = (i32)AvGetShadowPref(0);
    s_m.flags |= AV_MANAGER_CINEMATIC;
    // Every begin adds a hide of its own, so each needs its own end before the views return.
    ManagerHideAll();
    AvSetShadowPref(0, 1);
}

void AvEndCinematic() {
    AvRecordCall("AvEndCinematic");
    // Read before the flag is cleared: an end without a begin must not write back a shadow option
    // that was never saved.
    const BOOL wasCinematic = (s_m.flags & AV_MANAGER_CINEMATIC) != 0;
    s_m.flags &= ~AV_MANAGER_CINEMATIC;
    ManagerShowAll();
    // The script may have posed and disarmed the characters: they return to what the character
    // client says they hold.
    for (AvAgent *view = s_m.chars.Head(); view; view = s_m.chars.Next(view)) {
        if (AvChar *charView = dynamic_cast<AvChar *>(view))
            AvCharStopScripted(charView);
        AvCharReequipHands(view->m_agentId);
    }
    if (wasCinematic)
        AvSetShadowPref(0, s_m.cinematicShadowPref);
}

BOOL AvIsCinematic() { return (s_m.flags & AV_MANAGER_CINEMATIC) ? TRUE : FALSE; }
void AvSetLabelKindsA(u32 kindMask) { SetLabelKinds(&s_m.maskA, kindMask, AV_FLAG_LABEL_ALWAYS); }
void AvSetLabelKindsB(u32 kindMask) { SetLabelKinds(&s_m.maskB, kindMask, AV_FLAG_LABEL_NEAR); }

void AvSetMaxOpacity(u32 agentId, u8 opacity) {
    if (AvAgent *view = FindForQuery(agentId, "maximum opacity"))
        view->SetMaxOpacity(opacity);
}

void AvSetFloatTextStyle(u32 value) { s_m.floatTextStyle = value; }

// ---- targeting ----------------------------------------------------------------------------------
u32 AvTargetNearest(u32 kindMask) { return CycleAnswer(CycleSetup(kindMask) ? CycleNearest() : nullptr); }
// Without a view of the controlled agent there is no point to score from, so this and the other
// targeting calls answer 0 and clear the manual selection.
u32 AvTargetNext(u32 kindMask) { return CycleAnswer(CycleSetup(kindMask) ? CycleStep(TRUE) : nullptr); }
u32 AvTargetPrevious(u32 kindMask) { return CycleAnswer(CycleSetup(kindMask) ? CycleStep(FALSE) : nullptr); }
u32 AvTargetNextOnScreen(u32 kindMask) { return CycleAnswer(CycleSetup(kindMask) ? CycleOnScreen(1) : nullptr); }
u32 AvTargetPrevOnScreen(u32 kindMask) { return CycleAnswer(CycleSetup(kindMask) ? CycleOnScreen(-1) : nullptr); }

// Forgets the visited views as well, so the next step chooses afresh by score.
void AvClearTarget() {
    CycleReset();
    SelectSetHighlight(0);
    SelectSetManual(0);
}

// ---- the character client's answers -------------------------------------------------------------
void AvSetCharCliProcs(const AvCharCliProcs *procs) { s_charProcs = procs; }
const AvCharCliProcs *AvGetCharCliProcs() { return s_charProcs; }
