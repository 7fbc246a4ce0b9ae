/*
 * Thin entry points that assert some of their pointers and forward to point location, route search
 * and the obstacle set held in the element's static data.
 */
#include "Engine/Map/Path/Path.h"

// Succeeds even when the location step answers with a point other than the one asked for;
// PathIsPointValid is the stricter test.
BOOL PathContainsPoint(PathState *path, AgentPoint point) {
    ASSERT(path);
    AgentPoint out;
    return PathLocatePoint(path, point, &out) ? TRUE : FALSE;
}

BOOL PathIsPointValid(PathState *path, const float rect[4], AgentPoint point) {
    ASSERT(path && rect);
    AgentPoint out;
    // The exact comparison rejects a point that could only be located by moving it. Obstacles are
    // tested last, for points that passed.
    if (!PathLocatePoint(path, point, &out) || out.x != point.x || out.y != point.y)
        return FALSE;
    const float p[2] = {point.x, point.y};
    return PathObstaclesContain(&path->staticData->obstacles, rect, p) ? FALSE : TRUE;
}

void PathQueryRoute(PathState *path, AgentPoint start, AgentPoint goal, float costLimit,
                    unsigned maxCount, unsigned *pathCount, AgentPoint *pathArray) {
    ASSERT(pathCount);
    ASSERT(pathArray);
    PathFind(path, start, goal, costLimit, maxCount, pathCount, pathArray);
}

float PathQueryObstacle(PathState *path, const float rect[4], const float position[2],
                        const float vector[2], float radius, const float clip[4],
                        float obstacleCenter[2], float *obstacleRadius) {
    ASSERT(obstacleCenter);
    ASSERT(obstacleRadius);
    return PathObstaclesQuery(&path->staticData->obstacles, rect, position, vector, radius, clip,
                              obstacleCenter, obstacleRadius);
}
