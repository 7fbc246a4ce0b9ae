// Line-of-sight tests: a walk of the k-d tree along the segment and a pass over each convex solid's
// planes for the placements of the nodes it crosses.
#include <algorithm>
#include <cmath>

#include "Engine/Map/Sight/SightInt.h"

// ---- solids --------------------------------------------------------------------------------------------
// One pass over the planes (moved out by grow); exit planes narrow the span as well as entry ones,
// so a segment passing a corner outside the solid is not a hit.
static BOOL SolidHit(unsigned planeCount, const ModelPlane *planes, const Coord3f *p,
                     const Coord3f *q, double grow, bool insideHits, float *fraction) {
    // The span of the segment inside all planes so far, as fractions from p to q. An enter still
    // at -1 means that no entry was found.
    double enter = -1, exit = 1;
    bool startOut = false, endOut = false;
    for (unsigned i = 0; i < planeCount; ++i) {
        const ModelPlane &n = planes[i];
        // Lowering d moves the plane outwards by grow, a true distance only for unit normals. For
        // normal (1,0,0), d 0 and x running from 3 to -1, entry is at 3/4; with grow 1 it is at
        // 2/4.
        double d = (double)n.d - grow;
        double t = (double)n.a * p->x + (double)n.b * p->y + (double)n.c * p->z + d;
        double r = (double)n.a * q->x + (double)n.b * q->y + (double)n.c * q->z + d;
        // Both ends in front of one plane of a convex solid means the whole segment is outside it.
        if (t > 0 && r > 0)
            return FALSE;
        if (t > 0)
            startOut = true;
        if (r > 0)
            endOut = true;
        // Both ends are behind this plane, so it cannot narrow the span.
        if (t < 0 && r < 0)
            continue;
        // Heading inwards the latest entry counts, heading outwards the earliest exit. Equal
        // distances take neither branch, which avoids dividing by zero. The small bias puts an
        // entry slightly before the plane, so the fraction stops just short of the surface.
        if (t > r)
            enter = std::max(enter, (t - 1e-8) / (t - r));
        else if (t < r)
            exit = std::min(exit, (t + 1e-8) / (t - r));
    }
    // The start is behind or on every plane. A thin query ignores such a solid, so a line may
    // begin inside one; a thick query is blocked at once.
    if (!startOut) {
        if (!insideHits)
            return FALSE;
        *fraction = 0;
        return TRUE;
    }
    // An empty span is a miss only if the end is outside too, since a segment ending within the
    // solid must have entered it. The second test catches a start so near a plane that the bias
    // spoils the entry: t 1e-9 and r 0 give -9, and enter stays -1.
    if ((enter >= exit && endOut) || enter <= -1)
        return FALSE;
    *fraction = (float)std::max(enter, 0.0);
    return TRUE;
}

BOOL SightSolidHit(unsigned planeCount, const ModelPlane *planes, const Coord3f *p,
                   const Coord3f *q, float *fraction) {
    return SolidHit(planeCount, planes, p, q, 0, false, fraction);
}

BOOL SightSolidHitRadius(unsigned planeCount, const ModelPlane *planes, const Coord3f *p,
                         const Coord3f *q, float radius, float *fraction) {
    // A start inside counts as a hit only for a positive radius; a radius of 0 behaves as
    // SightSolidHit does.
    return SolidHit(planeCount, planes, p, q, radius, radius > 0, fraction);
}

// ---- the walk ------------------------------------------------------------------------------------------
namespace {

// What one walk carries along. The ends stay those of the whole segment, and fraction holds the
// nearest hit so far, starting at 1 for none.
struct Query {
    SightState *sight;
    Coord3f from;
    Coord3f to;
    u32 mask;
    float fraction;
    float radius;  // 0 for a thin query
};

// Applies the world-to-local rows to a point. Being affine, this keeps the proportions along a
// segment, so a fraction found in local space holds in the world as well.
Coord3f ToLocal(const float rows[3][4], const Coord3f &v) {
    return {rows[0][0] * v.x + rows[0][1] * v.y + rows[0][2] * v.z + rows[0][3],
            rows[1][0] * v.x + rows[1][1] * v.y + rows[1][2] * v.z + rows[1][3],
            rows[2][0] * v.x + rows[2][1] * v.y + rows[2][2] * v.z + rows[2][3]};
}

// Tests the node's placements against the whole segment rather than the piece that reached the
// node, so hits from different nodes can be compared.
void TestNode(const SightNode &node, Query *query) {
    SightState *sight = query->sight;
    const SightData *data = sight->data;
    for (u32 i = 0; i < node.count; ++i) {
        u32 index = data->indices[node.first + i];
        ASSERT(index < data->placements.size());
        // A placement can be listed in several nodes. The stamp makes each query test it once, and
        // needs no clearing between queries.
        if (sight->stamps[index] == sight->queryCounter)
            continue;
        sight->stamps[index] = sight->queryCounter;
        ++sight->lastTested;
        const SightPlacement &placement = data->placements[index];
        ASSERT(placement.model < data->models.size());
        const SightModel &model = data->models[placement.model];
        Coord3f p = ToLocal(placement.rows, query->from);
        Coord3f q = ToLocal(placement.rows, query->to);
        u32 state = sight->states[index];
        for (u32 s = 0; s < model.count; ++s) {
            const SightSolid &solid = data->solids[data->modelSolids[model.first + s]];
            if (!(solid.flags & query->mask & SIGHT_SOLID_KINDS))
                continue;
            // A solid with this flag blocks only while its placement is in state 1, one with the
            // next flag only in state 2. In state 0, the initial one, neither blocks; solids
            // without the flags ignore the state.
            if ((solid.flags & SIGHT_SOLID_STATE1) && state != 1)
                continue;
            if ((solid.flags & SIGHT_SOLID_STATE2) && state != 2)
                continue;
            const ModelPlane *planes = data->planes.data() + solid.firstPlane;
            float hit;
            BOOL blocked = query->radius > 0
                               ? SightSolidHitRadius(solid.planeCount, planes, &p, &q,
                                                     query->radius, &hit)
                               : SightSolidHit(solid.planeCount, planes, &p, &q, &hit);
            // The strict test keeps the nearest hit whatever order the nodes come in, and a hit at
            // exactly 1 leaves the line clear.
            if (blocked && hit < query->fraction)
                query->fraction = hit;
        }
    }
}

// Splits alternate between x and y from the root down and z is never split on, so !axis is all a
// walk needs to switch.
float Axis(const Coord3f &v, int axis) {
    return axis ? v.y : v.x;
}

// Walks only the children the segment passes through, cutting it at each split. The cut pieces
// steer the descent and are not what gets tested. Both children are visited even after a hit, as
// the other may hold a nearer one.
void WalkThin(u32 nodeIndex, const Coord3f &a, const Coord3f &b, int axis, Query *query) {
    const SightNode &node = query->sight->data->nodes[nodeIndex];
    TestNode(node, query);
    if (!node.child[0])
        return;
    // Positive means the child 1 side; a point exactly on the split belongs to child 0.
    float da = Axis(a, axis) - node.split;
    float db = Axis(b, axis) - node.split;
    if (da > 0 && db > 0) {
        WalkThin(node.child[1], a, b, !axis, query);
    } else if (da <= 0 && db <= 0) {
        WalkThin(node.child[0], a, b, !axis, query);
    } else {
        // One distance is positive and the other is not, so the divisor cannot be 0. With split 10
        // and ends at 4 and 16, the distances are -6 and 6 and f is 0.5.
        float f = da / (da - db);
        Coord3f s{a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f};
        // The end with the smaller distance is on the child 0 side, so that child gets the piece
        // from that end to the cut.
        if (da < db) {
            WalkThin(node.child[0], a, s, !axis, query);
            WalkThin(node.child[1], s, b, !axis, query);
        } else {
            WalkThin(node.child[0], s, b, !axis, query);
            WalkThin(node.child[1], a, s, !axis, query);
        }
    }
}

// Within the radius of a split both sides are walked with the same margin all the way down: a
// placement just past a deeper split may still be within reach.
void WalkThick(u32 nodeIndex, const Coord3f &a, const Coord3f &b, int axis, Query *query) {
    const SightNode &node = query->sight->data->nodes[nodeIndex];
    TestNode(node, query);
    if (!node.child[0])
        return;
    float da = Axis(a, axis) - node.split;
    float db = Axis(b, axis) - node.split;
    float r = query->radius;
    // With split 10 and radius 2, ends at 13 and 15 visit child 1 only, while ends at 11 and 15
    // visit both. The two flags cannot both be true, so at least one child is walked.
    bool above = da > r && db > r;
    bool below = da <= -r && db <= -r;
    if (!above)
        WalkThick(node.child[0], a, b, !axis, query);
    if (!below)
        WalkThick(node.child[1], a, b, !axis, query);
}

}  // namespace

BOOL SightQueryLine(SightState *sight, const Coord3f *from, const Coord3f *to, u32 mask,
                    float *outFraction, float radius) {
    ASSERT(sight);
    ASSERT(from && to && outFraction);
    // Reset before the early return, so that the tested count never carries over from an earlier
    // query.
    sight->lastTested = 0;
    if (sight->data->nodes.empty())
        return FALSE;
    *outFraction = 1;
    // A new counter value makes all earlier stamps stale at once. The stamps belong to the state,
    // so two queries on one state must not overlap.
    if (!++sight->queryCounter) {
        // After 2^32 queries old stamps would match again.
        std::fill(sight->stamps.begin(), sight->stamps.end(), 0);
        sight->queryCounter = 1;
    }
    // A mask of 0 would match no solid in TestNode, so it is replaced by a default bit. A negative
    // radius becomes 0 and takes the thin walk.
    Query query{sight, *from, *to, mask ? mask : 8, 1, radius > 0 ? radius : 0};
    if (query.radius > 0)
        WalkThick(0, *from, *to, 0, &query);
    else
        WalkThin(0, *from, *to, 0, &query);
    *outFraction = query.fraction;
    return query.fraction < 1;
}

// Sets the state that TestNode compares with the solids' flags; values other than 1 and 2 satisfy
// neither flag. An unknown key is ignored. The state is stored per element, so others sharing the
// data are unaffected.
void SightSetSolidEnabled(SightState *sight, u32 key, u32 value) {
    ASSERT(sight);
    auto found = sight->data->keys.find(key);
    if (found != sight->data->keys.end())
        sight->states[found->second] = value;
}

// Returns 0 for an unknown key, the same as for a placement whose state was never set.
u32 SightGetSolidState(SightState *sight, u32 key) {
    ASSERT(sight);
    auto found = sight->data->keys.find(key);
    return found != sight->data->keys.end() ? sight->states[found->second] : 0;
}

// Counts the distinct placements reached by the last query, including those whose solids were all
// skipped by mask or state.
unsigned SightGetLastTestedCount(SightState *sight) {
    ASSERT(sight);
    return sight->lastTested;
}
