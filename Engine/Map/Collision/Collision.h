// The collision element: extra blocking polylines of a map whose points may be marked as portal
// or blocking points. Only the bloat reads them, to feed the path build; a running map keeps an
// empty element.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"
#include "Engine/Map/Path/PathData.h"
#include "Engine/Map/Path/PathPoint.h"

struct CollisionElement;

constexpr u32 COLLISION_MAGIC = 0xFA9A8550;
constexpr u8 COLLISION_VERSION = 0;
constexpr unsigned COLLISION_HEADER_BYTES = 9;
constexpr unsigned COLLISION_POINT_BYTES = 9;

// Point flags.
enum : u32 {
    COLLISION_POINT_MARK_A = 1,
    COLLISION_POINT_MARK_B = 2,
};

struct CollisionPoint {
    float x;
    float y;
    u32 flags;
};

struct CollisionShape {
    u32 index;
    u32 pointCount;
    u32 firstPoint;  // index into the element's points
    u32 one;
};

CollisionElement *CollisionCreate();
// parse FALSE: an empty element whatever the data (what a map load asks for). parse TRUE: the
// shapes, or NULL when the data are bad.
CollisionElement *CollisionLoad(u32 bytes, const void *data, BOOL parse);
void CollisionDestroy(CollisionElement *collision);
// Appends one path point per collision point and, for every marked point, the pair (that point,
// the next point walked). Nothing for a NULL element.
void CollisionGetPathData(const CollisionElement *collision, TArray<PathPoint> *points,
                          TArray<PathPoint2> *pairs);

unsigned CollisionGetShapeCount(const CollisionElement *collision);
const CollisionShape *CollisionGetShape(const CollisionElement *collision, unsigned index);
const CollisionPoint *CollisionGetPoints(const CollisionElement *collision);
