// The path element's records: walkable space as horizontal trapezoids grouped into path maps
// (plane 0 the terrain, one more per walkable prop layer), each with a point-location graph, and
// portals that join path maps. Queries and tools read these; only the loader builds them.
#pragma once

#include <limits>

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/PriQ.h"
#include "Base/Rtl/SpareAlloc.h"
#include "Base/Services/IdCache.h"
#include "Engine/Gr/GrModel.h"

struct PathTrapezoid {
    u32 id;  // element-wide
    PathTrapezoid *above[2];
    PathTrapezoid *below[2];
    u16 portalLeft;  // PATH_NO_PORTAL when the side is a wall
    u16 portalRight;
    float xLeftTop, xRightTop, yTop;
    float xLeftBottom, xRightBottom, yBottom;
};

enum : u16 { PATH_NO_PORTAL = 0xFFFF };

// A position on the walkable space. `trapezoid` is a cache a lookup fills; no lookup reads it.
struct AgentPoint {
    float x;
    float y;
    u32 plane;
    const PathTrapezoid *trapezoid;
};

inline constexpr AgentPoint AGENT_INVALID_POSITION = {std::numeric_limits<float>::infinity(),
                                                      std::numeric_limits<float>::infinity(), 0,
                                                      nullptr};

enum : u32 {
    X_NODE    = 0,
    Y_NODE    = 1,
    SINK_NODE = 2,
};

struct PathQueryNode {
    u32 type;
    u32 id;  // unique over the element, from 1
};
// A wall or portal segment from its upper end; child0 holds its left side, child1 its right.
struct PathXNode : PathQueryNode {
    float x, y, dx, dy;
    PathQueryNode *child0;
    PathQueryNode *child1;
};
// A vertex; child0 holds the points above it, child1 those below.
struct PathYNode : PathQueryNode {
    float x, y;
    PathQueryNode *child0;
    PathQueryNode *child1;
};
struct PathSinkNode : PathQueryNode {
    PathTrapezoid *trapezoid;
};

enum : u8 {
    PATH_PORTAL_SIDE_NO_CROSS = 4,  // half of a portal joining a map to itself: never crossed
};

struct PathPortal {
    u16 map;
    u16 otherMap;
    u8 sides;
    PathPortal *pair;  // the matching portal of otherMap, or NULL
    u32 trapezoidCount;
    PathTrapezoid **trapezoids;
};

struct PathPoint2 {
    float x, y;
};

struct PathMap {
    u32 propIndex;  // 0xFFFFFFFF for map 0
    u32 propLayer;
    void *block;  // holds every array below
    u32 startPointCount;
    PathPoint2 *startPoints;
    u32 trapezoidCount;
    PathTrapezoid *trapezoids;
    u32 sinkNodeCount;
    PathSinkNode *sinkNodes;
    u32 xNodeCount;
    PathXNode *xNodes;
    u32 yNodeCount;
    PathYNode *yNodes;
    u32 portalTrapezoidCount;
    PathTrapezoid **portalTrapezoids;
    u32 portalCount;
    PathPortal *portals;
    PathQueryNode *root;
};

// Obstacle circles on a grid of 1,024-unit cells over the map rectangle, rows from the top edge.
struct PathObstacleCell {
    u32 count;
    u32 first;  // index into circles
};
struct PathCircle {
    float x, y, radius;
};
struct PathObstacleSet {
    u32 width;
    u32 height;
    TArray<PathObstacleCell> cells;
    TArray<PathCircle> circles;
};

struct PathPropMapNode {
    u32 key;  // prop index << 16 | layer
    u32 map;
};

struct PathStaticData {
    u32 guid[4];
    TArray<PathMap> map;
    PathObstacleSet obstacles;
    TArray<PathPropMapNode> propMapNodes;  // sorted by key
    TArray<PathPoint2> startPoints;
    u32 trapezoidTotal;
    u32 outOfSync;
};

// One search node per trapezoid reached by a route search.
struct PathNode {
    u32 closed;
    float cost;
    TPriQLink<float> link;  // priority: the negated estimate
    AgentPoint entry;
    PathNode *parent;
};

struct PathCrossing {
    float x, y, dx, dy;
    u32 plane;
    const PathTrapezoid *trapezoid;
};

struct PathState {
    PathStaticData *staticData;
    TArray<u32> mapFlags;  // bit 0: blocked
    TArray<PathNode *> trapezoidNodes;
    CIdCache nodeCache;
    TPriQ<PathNode, TPriQHighestFirst<float>> openList{(int)offsetof(PathNode, link)};
    CSpareAlloc nodePool;
    TArray<PathNode *> usedNodes;
    u32 perturbCounter;
    TArray<PathCrossing> crossings;
    TArray<const PathQueryNode *> locateStack;
    TArray<u8> trapezoidMarks;
    HGrModel debugModel;  // the outline display, while it is shown
};

enum : u32 {
    PATH_MAP_BLOCKED = 1,
};
