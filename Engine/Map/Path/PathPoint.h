// The pathing point record the props and the collision element hand to the path build: a corner
// of a wall or portal chain on one path map. Stored as 24 little-endian bytes.
#pragma once

#include <bit>

#include "Base/Os/ByteOrder.h"
#include "Base/Os/OsTypes.h"

enum : u32 {
    PATH_POINT_SEED     = 1,  // a seed of its path map
    PATH_POINT_NO_START = 2,  // no segment starts here: ends an open chain
    PATH_POINT_PORTAL   = 4,  // a portal line starts here
};

struct PathPoint {
    float x;
    float y;
    float z;
    u16 map;
    u16 reserved;
    u32 flags;
    u16 portalId;  // with PATH_POINT_PORTAL only
    u16 otherMap;  // with PATH_POINT_PORTAL only
};
static_assert(sizeof(PathPoint) == 24);

constexpr unsigned PATH_POINT_BYTES = 24;

// The stored record at p (PATH_POINT_BYTES) and back.
inline void PathPointLoad(const u8 *p, PathPoint *point) {
    point->x = std::bit_cast<float>(LoadU32Le(p));
    point->y = std::bit_cast<float>(LoadU32Le(p + 4));
    point->z = std::bit_cast<float>(LoadU32Le(p + 8));
    point->map = LoadU16Le(p + 12);
    point->reserved = LoadU16Le(p + 14);
    point->flags = LoadU32Le(p + 16);
    point->portalId = LoadU16Le(p + 20);
    point->otherMap = LoadU16Le(p + 22);
}
inline void PathPointStore(const PathPoint &point, u8 *p) {
    StoreU32Le(p, std::bit_cast<u32>(point.x));
    StoreU32Le(p + 4, std::bit_cast<u32>(point.y));
    StoreU32Le(p + 8, std::bit_cast<u32>(point.z));
    StoreU16Le(p + 12, point.map);
    StoreU16Le(p + 14, 0);
    StoreU32Le(p + 16, point.flags);
    StoreU16Le(p + 20, point.portalId);
    StoreU16Le(p + 22, point.otherMap);
}
