/*
 * Queues terrain work by type and decides which type runs next. Each queue is first in, first out,
 * and only front keys are compared, the smallest winning. The choice is cached in m_activeTask and
 * m_currentKey: TerrainTaskCurrentKey makes it when none is active, and pops or removals move it
 * on. Pushing leaves it alone, so a new task with a smaller key waits until the current key's run
 * ends.
 */
#include "Engine/Map/Terrain/TerrainTask.h"

#include "Base/Rtl/Log.h"

namespace {

// A Build queue whose first key is all ones counts as empty.
BOOL QueueLive(const TerrainTaskMgr *mgr, u32 type) {
    const std::deque<TerrainTask> &q = mgr->m_queue[type];
    if (q.empty())
        return FALSE;
    // Only the front is tested, so tasks queued behind an all-ones key are held back with it.
    return type != TERRAIN_TASK_BUILD || q.front().key != 0xFFFFFFFF;
}

void SelectBest(TerrainTaskMgr *mgr) {
    u32 best = TERRAIN_TASK_NONE;
    u32 bestKey = 0;
    for (u32 type = 0; type < TERRAIN_TASKS; ++type) {
        if (!QueueLive(mgr, type))
            continue;
        const u32 key = mgr->m_queue[type].front().key;
        // The strict comparison gives a tie to the lower type: front keys 5, 3, 3 in types 0 to 2
        // select type 1.
        if (best == TERRAIN_TASK_NONE || key < bestKey) {
            best = type;
            bestKey = key;
        }
    }
    mgr->m_activeTask = best;
    mgr->m_currentKey = best == TERRAIN_TASK_NONE ? 0 : bestKey;
}

// After a pop: the active queue while it holds tasks of the current key, else the next type that
// does, else the best task afresh.
void NextActive(TerrainTaskMgr *mgr) {
    if (mgr->m_activeTask == TERRAIN_TASK_NONE)
        return;
    ASSERT(mgr->m_activeTask < TERRAIN_TASKS);
    // The search starts at the active type, so work of one key moves forward through the types; a
    // lower type with that key is reached only through SelectBest.
    for (u32 type = mgr->m_activeTask; type < TERRAIN_TASKS; ++type) {
        const std::deque<TerrainTask> &q = mgr->m_queue[type];
        if (!q.empty() && q.front().key == mgr->m_currentKey) {
            mgr->m_activeTask = type;
            return;
        }
    }
    SelectBest(mgr);
}

// A null coord leaves the task's coordinate zeroed.
void Push(TerrainTaskMgr *mgr, u32 type, u32 key, const Coord2u *coord) {
    TerrainTask task = {};
    task.key = key;
    if (coord)
        task.coord = *coord;
    mgr->m_queue[type].push_back(task);
    ++mgr->m_taskCount;
}

}  // namespace

void TerrainTaskPush(TerrainTaskMgr *mgr, u32 type, u32 key, const Coord2u *coord) {
    switch (type) {
    case TERRAIN_TASK_BUILD:
    case TERRAIN_TASK_PREDECIMATE:
    case TERRAIN_TASK_LIGHT:
    case TERRAIN_TASK_TEXTURE:
        Push(mgr, type, key, coord);
        break;
    default:
        FATAL("No valid case for switch variable 'taskType'");
    }
}

void TerrainTaskPushDecimate(TerrainTaskMgr *mgr, u32 taskType, u32 key) {
    ASSERT(taskType == TERRAIN_TASK_DECIMATE);
    Push(mgr, taskType, key, nullptr);
}

TerrainTask *TerrainTaskFront(TerrainTaskMgr *mgr, u32 type) {
    ASSERT(type < TERRAIN_TASKS);
    std::deque<TerrainTask> &q = mgr->m_queue[type];
    return q.empty() ? nullptr : &q.front();
}

void TerrainTaskPop(TerrainTaskMgr *mgr, u32 type) {
    ASSERT(type < TERRAIN_TASKS);
    std::deque<TerrainTask> &q = mgr->m_queue[type];
    ASSERT(!q.empty());
    q.pop_front();
    --mgr->m_taskCount;
    NextActive(mgr);
}

void TerrainTaskRemove(TerrainTaskMgr *mgr, u32 type, const Coord2u *coord) {
    ASSERT(type < TERRAIN_TASKS);
    std::deque<TerrainTask> &q = mgr->m_queue[type];
    for (auto it = q.begin(); it != q.end();) {
        if (it->coord.x == coord->x && it->coord.y == coord->y) {
            it = q.erase(it);
            --mgr->m_taskCount;
        } else {
            ++it;
        }
    }
    // Removal may have taken the front that the cached choice rests on. Erasing from another queue
    // cannot change the active queue's front, so the choice stands.
    if (mgr->m_activeTask == type)
        NextActive(mgr);
}

u32 TerrainTaskCurrentKey(TerrainTaskMgr *mgr) {
    if (mgr->m_activeTask == TERRAIN_TASK_NONE) {
        SelectBest(mgr);
        const u32 bestTask = mgr->m_activeTask;
        ASSERT(bestTask != TERRAIN_TASK_NONE);
    }
    ASSERT(mgr->m_activeTask <= TERRAIN_TASK_NONE);
    return mgr->m_currentKey;
}

u32 TerrainTaskCount(const TerrainTaskMgr *mgr) {
    return mgr->m_taskCount;
}

// Clearing the choice as well makes the next TerrainTaskCurrentKey select from the queues afresh.
void TerrainTaskFree(TerrainTaskMgr *mgr) {
    for (std::deque<TerrainTask> &q : mgr->m_queue)
        q.clear();
    mgr->m_taskCount = 0;
    mgr->m_activeTask = TERRAIN_TASK_NONE;
    mgr->m_currentKey = 0;
}
