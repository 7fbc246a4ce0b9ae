// The terrain's chunk work: the task queues, the per-frame loop that spends the work allowance on
// them, and the level-of-detail steps the tasks call.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Math.h"
#include "Engine/Map/Terrain/TerrainChunk.h"
#include "Engine/Map/Terrain/TerrainRecord.h"

// ---- task manager --------------------------------------------------------------------------------
// type is TERRAIN_TASK_BUILD, _PREDECIMATE, _LIGHT or _TEXTURE.
void TerrainTaskPush(TerrainTaskMgr *mgr, u32 type, u32 key, const Coord2u *coord);
void TerrainTaskPushDecimate(TerrainTaskMgr *mgr, u32 type, u32 key);
// The first task of the queue; NULL when it is empty.
TerrainTask *TerrainTaskFront(TerrainTaskMgr *mgr, u32 type);
// Pops the first task of a queue and picks the next active task.
void TerrainTaskPop(TerrainTaskMgr *mgr, u32 type);
// Removes the queued tasks of one chunk from a queue.
void TerrainTaskRemove(TerrainTaskMgr *mgr, u32 type, const Coord2u *coord);
// The key of the active task, selecting the best one when none is active; asserts a task exists.
u32 TerrainTaskCurrentKey(TerrainTaskMgr *mgr);
u32 TerrainTaskCount(const TerrainTaskMgr *mgr);
void TerrainTaskFree(TerrainTaskMgr *mgr);

// ---- task loop -----------------------------------------------------------------------------------
// Spends 1,000 x budget units (budget 0: the configured or boosted budget) on queued work.
// Answers whether any step ran.
BOOL TerrainRunTasks(ClientTerrain *terrain, u32 budgetOverride);
// Ends the active Decimate task at once (a chunk is about to be released).
void TerrainDecimateFinish(ClientTerrain *terrain, u32 allowance);
// Units each kind of step costs.
enum : u32 {
    TERRAIN_COST_BUILD_HIGH      = 1000,
    TERRAIN_COST_BUILD           = 120,
    TERRAIN_COST_FIELDS          = 970,
    TERRAIN_COST_FIELDS_HIGH     = 1000,
    TERRAIN_COST_GEOSET          = 100,
    TERRAIN_COST_GEOSET_HIGH     = 130,
    TERRAIN_COST_PREDECIMATE     = 45,
    TERRAIN_COST_LIGHT           = 1000,
    TERRAIN_COST_TEXTURE_STEP    = 10,
    TERRAIN_COST_EDGE            = 5,
};
u32 TerrainTriangulateCost(const TerrainChunk *chunk);
u32 TerrainModelCost(const TerrainChunk *chunk);

// ---- level of detail -----------------------------------------------------------------------------
enum : u32 {
    TERRAIN_LEVEL_UNCHANGED      = 0,
    TERRAIN_LEVEL_DETAIL_CHANGED = 1,
    TERRAIN_LEVEL_TEXTURE_CHANGED = 2,
};
// The chunk's texture level and detail class from the camera's distance.
u32 TerrainEvaluateLevel(TerrainChunk *chunk, ClientTerrain *terrain, const Coord3f *camera);
// The allowed error of the triangles at a point seen from the camera.
float TerrainLodTolerance(const Coord3f *point, const Coord3f *camera);
// Computes the peak field and the height range of a built chunk.
void TerrainChunkComputePeaks(ClientTerrain *terrain, TerrainChunk *chunk);
// The chunk's new box set from the camera; a change puts it (and the neighbours whose edges it
// touches) on the split list.
void TerrainSelectBoxes(ClientTerrain *terrain, TerrainChunk *chunk);
// The triangles of the chunk's leaf boxes from scratch, meeting along the box edges; its send
// lists become its own edge vertices, and a neighbour whose list from it changed is put on the
// split list.
void TerrainTriangulate(ClientTerrain *terrain, TerrainChunk *chunk);
// Gives both chunks of an edge the union of their vertices along it.
void TerrainPropagateEdge(ClientTerrain *terrain, TerrainChunk *chunk, u32 direction);
// The pending index list from the leaf triangles of the chunk's box set.
void TerrainBuildIndexList(TerrainChunk *chunk);
// Marks a chunk awaiting modeling and install, on the lists once.
void TerrainMarkModified(ClientTerrain *terrain, TerrainChunk *chunk);
void TerrainMarkTriangulate(ClientTerrain *terrain, TerrainChunk *chunk);
// The chunk's debug model while the terrain's debug flag is set; released while it is clear.
void TerrainChunkUpdateDebug(ClientTerrain *terrain, TerrainChunk *chunk);
// The process-wide scratch of the level of detail, released with the last terrain.
void TerrainLodRelease();
