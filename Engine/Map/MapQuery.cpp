// Altitude, path, pick, surface and line-of-sight queries on the current map.
#include <cmath>

#include "Base/Rtl/Log.h"
#include "Engine/Map/MapInt.h"
#include "Engine/Map/Path/Path.h"

static float Distance2d(float ax, float ay, float bx, float by) {
    return std::sqrt((ax - bx) * (ax - bx) + (ay - by) * (ay - by));
}

// The prop and layer of a path map; FALSE for a plane the path element does not have.
static BOOL PlaneProp(const MapContext *map, u32 plane, u32 *prop, u32 *layer) {
    // Planes come from agent positions and may lie past the path data. The outputs are not written
    // on FALSE.
    if (!map->path || plane >= map->path->staticData->map.Count())
        return FALSE;
    PathGetProp(map->path, plane, prop, layer);
    return TRUE;
}

// Finds the ground under a point, and for a plane other than 0 the prop surface as well. As z
// falls with height, the smaller of the two altitudes is the upper surface and wins. The altitude
// is written on every path, as 0 when the query fails.
BOOL MapQueryAltitude(const AgentPoint *point, float radius, float *outAltitude, Coord3f *outNormal) {
    MapContext *map = MapRequire();
    // A loaded path engine answers alone, for every plane, and the normal is then straight up.
    if (PeIsLoaded(map->pathEngine)) {
        if (outNormal)
            *outNormal = {0, 0, -1};
        float altitude = 0;
        BOOL found = PeQueryAltitude(map->pathEngine, point, &altitude);
        *outAltitude = found ? altitude : 0;
        return found;
    }
    const float *rect = map->params.rect;
    float x = point->x, y = point->y;
    // Written as a negated test so that a NaN coordinate comes in here too. The fmax below then
    // drops the NaN, and the point lands just inside the low edge.
    if (!(x >= rect[0] && x <= rect[2] && y >= rect[1] && y <= rect[3])) {
        LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__,
                        "MapQueryAltitude() invalid params point=(%f,%f,%u) mapRect=(%f,%f,%f,%f)",
                        (double)x, (double)y, point->plane, (double)rect[0], (double)rect[1],
                        (double)rect[2], (double)rect[3]);
        // Pulls the point one unit inside the edge it crossed: with a right edge at 3000, an x of
        // 5000 becomes 2999.
        float mx = std::fmin(rect[2] - rect[0], 1.0f), my = std::fmin(rect[3] - rect[1], 1.0f);
        x = std::fmin(std::fmax(x, rect[0] + mx), rect[2] - mx);
        y = std::fmin(std::fmax(y, rect[1] + my), rect[3] - my);
    }
    const float circle[3] = {x, y, radius};
    float altitude = 0;
    BOOL found = TerrainQueryAltitude(map->terrain, circle, &altitude, outNormal);
    if (!found)
        altitude = 0;
    if (!point->plane) {
        *outAltitude = altitude;
        return found;
    }
    // On a prop the terrain's normal is replaced by straight up.
    if (outNormal)
        *outNormal = {0, 0, -1};
    u32 prop, layer;
    float propAltitude = 0;
    // The prop query must use the same clamped position as the terrain query, or the two altitudes
    // would belong to different places.
    AgentPoint clamped = *point;
    clamped.x = x;
    clamped.y = y;
    // A missing prop surface fails the whole query, even where the terrain was found.
    if (!PlaneProp(map, point->plane, &prop, &layer) ||
        !PropsQueryAltitude(map->props, prop, layer, &clamped, radius, &propAltitude)) {
        *outAltitude = 0;
        return FALSE;
    }
    *outAltitude = std::fmin(altitude, propAltitude);
    return TRUE;
}

// Gives 0 for a failed query, which a caller cannot tell from ground at 0.
float MapGetAltitude(const AgentPoint *point, float radius) {
    float altitude = 0;
    MapQueryAltitude(point, radius, &altitude, nullptr);
    return altitude;
}

// Asks the terrain alone, without the path engine or props, and does not clamp the point to the
// map. A miss is logged and gives 0.
float MapQueryTerrainAltitude(const float xy[2], float radius) {
    MapContext *map = MapRequire();
    const float circle[3] = {xy[0], xy[1], radius};
    float altitude = 0;
    if (!TerrainQueryAltitude(map->terrain, circle, &altitude, nullptr)) {
        LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__,
                        "MapQueryTerrainAltitude() no ground at (%f,%f)", (double)xy[0],
                        (double)xy[1]);
        return 0;
    }
    return altitude;
}

// Measures the walk between two points. Anything longer than maxLength, or without a route, comes
// back as maxLength + 1, so callers compare the result with maxLength. With direct set the
// straight distance is used, whatever the planes.
float MapFindPath(const AgentPoint *a, const AgentPoint *b, float maxLength, BOOL direct) {
    MapContext *map = MapRequire();
    // The same answer whichever way round the points come.
    if (a->plane < b->plane || (a->plane == b->plane && (a->y < b->y || (a->y == b->y && a->x < b->x)))) {
        // Afterwards a holds the greater plane, then the greater y, then the greater x.
        const AgentPoint *swap = a;
        a = b;
        b = swap;
    }
    float dx = a->x - b->x, dy = a->y - b->y;
    float d2 = dx * dx + dy * dy;
    float length;
    if ((a->plane == b->plane && d2 <= 1) || direct) {
        length = std::sqrt(d2);
    } else {
        AgentPoint points[20];
        unsigned count = 0;
        // The search may go 500 beyond the limit, but the cap at the end still applies.
        PathQueryRoute(map->path, *a, *b, maxLength + 500, arrsize(points), &count, points);
        if (!count) {
            length = maxLength + 1;
        } else {
            // Adds the legs from a to the first point and from the last point to b. If the route
            // already holds an end point, that leg is 0.
            length = Distance2d(a->x, a->y, points[0].x, points[0].y);
            for (unsigned i = 1; i < count; ++i)
                length += Distance2d(points[i - 1].x, points[i - 1].y, points[i].x, points[i].y);
            length += Distance2d(points[count - 1].x, points[count - 1].y, b->x, b->y);
        }
    }
    return std::fmin(length, maxLength + 1);
}

void MapPathWalk(const AgentPoint *from, const float vector[2], u32 param, unsigned maxCount,
                 unsigned *pathCount, AgentPoint *pathArray) {
    MapContext *map = MapRequire();
    ASSERT(maxCount);
    ASSERT(pathCount);
    ASSERT(pathArray);
    if (PeIsLoaded(map->pathEngine)) {
        PeWalk(map->pathEngine, from, vector, param, maxCount, pathCount, pathArray);
    } else {
        float length = std::sqrt(vector[0] * vector[0] + vector[1] * vector[1]);
        // Without a length there is no direction to divide out, so the walk is the start point
        // alone.
        if (length == 0) {
            pathArray[0] = *from;
            *pathCount = 1;
        } else {
            const float direction[2] = {vector[0] / length, vector[1] / length};
            PathWalkDirection(map->path, *from, direction, length + 0.5f, param, maxCount,
                              pathCount, pathArray);
        }
    }
    ASSERT(*pathCount <= maxCount);
}

// Tries the straight line first and searches for a route only when that does not arrive.
void MapPathTrace(const AgentPoint *from, const AgentPoint *to, float limit, unsigned maxCount,
                  unsigned *count, AgentPoint *points) {
    MapContext *map = MapRequire();
    ASSERT(maxCount && count && points);
    float dx = to->x - from->x, dy = to->y - from->y;
    float d2 = dx * dx + dy * dy;
    // Points this close count as one: the direction below would divide by almost nothing.
    if (d2 <= 1.1920929e-7f) {
        points[0] = *to;
        *count = 1;
        return;
    }
    if (PeIsLoaded(map->pathEngine)) {
        PeTrace(map->pathEngine, from, to, 0, limit, maxCount, count, points);
        return;
    }
    float distance = std::sqrt(d2);
    const float direction[2] = {dx / distance, dy / distance};
    *count = 0;
    // The extra half unit leaves room for rounding, as the last point must reach the full distance
    // to be accepted below.
    PathDirWalk(map->path, *from, direction, distance + 0.5f, 1, maxCount, count, points);
    if (*count) {
        AgentPoint &last = points[*count - 1];
        // The walk counts as arrived only if it went the whole way, ended on the target's plane
        // and the target is itself a valid point.
        if (Distance2d(from->x, from->y, last.x, last.y) >= distance && last.plane == to->plane &&
            PathIsPointValid(map->path, map->params.rect, *to)) {
            last = *to;
            // Snapping the end may leave the same x and y twice. The points A, to, to shrink to A,
            // to, and the final entry keeps the target's plane.
            while (*count > 1 && points[*count - 2].x == to->x && points[*count - 2].y == to->y) {
                points[*count - 2] = points[*count - 1];
                --*count;
            }
            return;
        }
    }
    PathQueryRoute(map->path, *from, *to, limit, maxCount, count, points);
}

BOOL MapQueryIntersect(const Coord3f *origin, const Coord3f *direction, Coord3f *hit,
                       u32 *outPathMap) {
    MapContext *map = MapRequire();
    // The reach, in multiples of the direction's length. The props and then the terrain work on
    // this same t, which finally gives the hit point.
    float t = 25000.0f;
    u32 pathMap = 0, prop = 0, layer = 0;
    BOOL found = FALSE;
    if (PropsIntersectCollision(map->props, origin, direction, &t, &prop, &layer)) {
        // Collision layers count from 1 and path layers from 0. A hit without path data is given
        // path map 0.
        pathMap = map->path ? PathGetPropMap(map->path, prop, layer - 1) : 0;
        found = TRUE;
    }
    if (TerrainQueryIntersect(map->terrain, origin, direction, &t)) {
        pathMap = 0;
        found = TRUE;
    }
    if (found)
        *hit = {origin->x + t * direction->x, origin->y + t * direction->y,
                origin->z + t * direction->z};
    else
        *hit = {0, 0, 0};
    *outPathMap = pathMap;
    return found;
}

// On a prop the flags are tested in order, so 0x110 gives 28 and not 40. On terrain a tile type
// that masks to 0 becomes 4: 0x43 gives 4, while 0x1E gives 28. A result of 0 means that no
// surface was found.
u32 MapQuerySurface(const AgentPoint *point) {
    MapContext *map = MapRequire();
    if (point->plane) {
        u32 prop, layer, flags;
        if (!PlaneProp(map, point->plane, &prop, &layer) ||
            !PropsGetGeometryFlags(map->props, prop, &flags))
            return 0;
        if (flags & 0x100)
            return 28;
        if (flags & 0x10)
            return 40;
        if (flags & 0x80)
            return 12;
        return 0;
    }
    u32 type;
    if (!TerrainGetTileType(map->terrain, point->x, point->y, &type))
        return 0;
    type &= 0x3C;
    return type ? type : 4;
}

// TRUE means the line is blocked. Two equal points give FALSE before distance is written, so
// callers must not read it then.
BOOL MapQueryLineOfSight(const Coord3f *from, const Coord3f *to, u32 flags, float *distance,
                         float radius) {
    MapContext *map = MapRequire();
    if (from->x == to->x && from->y == to->y && from->z == to->z)
        return FALSE;
    // Both answers are fractions of the segment; without a hit it stays 1.
    *distance = 1.0f;
    BOOL blocked = map->sight && SightQueryLine(map->sight, from, to, flags, distance, radius);
    // Terrain counts only with this flag, and replaces a sight hit only when it is nearer.
    if (flags & 0x10) {
        float terrainDistance;
        if (TerrainIntersectSegment(map->terrain, from, to, &terrainDistance) &&
            (!blocked || terrainDistance < *distance)) {
            *distance = terrainDistance;
            blocked = TRUE;
        }
    }
    return blocked;
}
