/*
 * Parses binary collision data into one flat point array, with shapes that each name a range of
 * it, and turns those into path points and pairs. CollisionLoad drops the element whole if Parse
 * fails half way, so a partial one doesn't get out. CollisionGetPathData walks shapes and points
 * in stored order. The caller owns the element and ends it with CollisionDestroy.
 */
#include "Engine/Map/Collision/Collision.h"

#include <vector>

#include "Base/Os/ByteOrder.h"

struct CollisionElement {
    std::vector<CollisionShape> shapes;
    std::vector<CollisionPoint> points;
};

CollisionElement *CollisionCreate() {
    return new CollisionElement();
}

// After the 9-byte header each shape is a count byte followed by that many 9-byte points. The
// header's point count is an upper limit: more is refused, fewer is accepted.
static BOOL Parse(CollisionElement *el, const u8 *cursor, const u8 *end) {
    if (end - cursor < (ptrdiff_t)COLLISION_HEADER_BYTES || LoadU32Le(cursor) != COLLISION_MAGIC ||
        cursor[4] != COLLISION_VERSION)
        return FALSE;
    unsigned shapeCount = LoadU16Le(cursor + 5);
    unsigned pointCount = LoadU16Le(cursor + 7);
    cursor += COLLISION_HEADER_BYTES;
    // Nothing is reserved for more than the bytes left could hold.
    if ((u64)shapeCount + (u64)pointCount * COLLISION_POINT_BYTES > (u64)(end - cursor))
        return FALSE;
    el->shapes.reserve(shapeCount);
    el->points.reserve(pointCount);
    for (unsigned i = 0; i < shapeCount; ++i) {
        if (cursor >= end)
            return FALSE;
        unsigned n = *cursor++;
        if (el->points.size() + n > pointCount)
            return FALSE;
        el->shapes.push_back({i, n, (u32)el->points.size(), 1});
        for (unsigned k = 0; k < n; ++k) {
            if (end - cursor < (ptrdiff_t)COLLISION_POINT_BYTES)
                return FALSE;
            el->points.push_back({(float)(i32)LoadU32Le(cursor), (float)(i32)LoadU32Le(cursor + 4),
                                  cursor[8]});
            cursor += COLLISION_POINT_BYTES;
        }
    }
    return TRUE;
}

CollisionElement *CollisionLoad(u32 bytes, const void *data, BOOL parse) {
    CollisionElement *el = CollisionCreate();
    if (!parse)
        return el;
    const u8 *cursor = (const u8 *)data;
    if (!data || !Parse(el, cursor, cursor + bytes)) {
        CollisionDestroy(el);
        return nullptr;
    }
    return el;
}

void CollisionDestroy(CollisionElement *el) {
    delete el;
}

void CollisionGetPathData(const CollisionElement *el, TArray<PathPoint> *points,
                          TArray<PathPoint2> *pairs) {
    if (!el)
        return;
    u32 stamp = 0x8000;
    // Kept outside the shape loop, so a marked last point of a shape pairs with the first point of
    // the next shape that has any.
    bool previousMarked = false;
    for (const CollisionShape &shape : el->shapes) {
        for (u32 k = 0; k < shape.pointCount; ++k) {
            const CollisionPoint &p = el->points[shape.firstPoint + k];
            PathPoint entry = {};
            entry.x = p.x;
            entry.y = p.y;
            // The pair opened by the previous point is closed before this point opens its own:
            // marked P and Q followed by an unmarked R give P, Q, Q, R.
            if (previousMarked)
                pairs->Add({p.x, p.y});
            previousMarked = (p.flags & (COLLISION_POINT_MARK_A | COLLISION_POINT_MARK_B)) != 0;
            if (previousMarked) {
                // The values are added, not combined as bits: both marks give 0xC + 0x14 = 0x20,
                // whereas OR would give 0x1C.
                if (p.flags & COLLISION_POINT_MARK_A)
                    entry.flags += 0xC;
                if (p.flags & COLLISION_POINT_MARK_B)
                    entry.flags += 0x14;
                entry.portalId = (u16)stamp++;
                pairs->Add({p.x, p.y});
            }
            points->Add(entry);
        }
        // The end of the shape: no segment starts at its last point.
        if (shape.pointCount)
            (*points)[points->Count() - 1].flags |= PATH_POINT_NO_START;
    }
}

unsigned CollisionGetShapeCount(const CollisionElement *el) {
    return el ? (unsigned)el->shapes.size() : 0;
}

// Unlike the shape count, this needs an element; only the index is checked.
const CollisionShape *CollisionGetShape(const CollisionElement *el, unsigned index) {
    return index < el->shapes.size() ? &el->shapes[index] : nullptr;
}

const CollisionPoint *CollisionGetPoints(const CollisionElement *el) {
    return el->points.data();
}
