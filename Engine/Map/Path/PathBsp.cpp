// Segment intersection tree of the local build: every segment inserted so far in a binary space
// partition, answering for a new segment where it must be cut so that the decomposition only ever
// sees segments meeting at shared vertices. All arithmetic is in doubles and exact comparisons are
// deliberate: the build's output is compared bit for bit with the server's.
#include <algorithm>
#include <cmath>
#include <deque>
#include <list>
#include <vector>

#include "Engine/Map/Path/Path.h"

namespace {

// A stored segment together with the infinite line it lies on. The side of a point is the sign of
// (p - start) x vector, and negative goes to child0: for a segment from (0,0) with vector (0,-1),
// the point (1,0) gives -1, so child0 holds the larger x. A segment that spans several leaves is
// stored as a separate node in each of them.
struct BspNode {
    PathPointD start, end, vector;
    BspNode *child0;  // negative side
    BspNode *child1;  // positive side
};

struct RangeEntry {
    double first, last;
};

}  // namespace

struct PathBspTree {
    BspNode *root = nullptr;
    std::deque<BspNode> nodes;  // the node pool: addresses stay put
    // Empty child pointers met by the current insertion. They point into the nodes themselves, so
    // filling one must not move the others.
    std::vector<BspNode **> slots;
    std::list<RangeEntry> ranges;  // sorted by first, never overlapping
    std::vector<BspNode *> stack;
    std::vector<PathCut> cuts;
    std::vector<PathCut> emitted;
};

namespace {

BspNode *NewNode(PathBspTree *tree, const PathSegment &s) {
    tree->nodes.push_back({s.start, s.end, s.vector, nullptr, nullptr});
    return &tree->nodes.back();
}

// Joins [a, b] into the list and treats touching intervals as one: with [0, 0.25] and [0.5, 0.75]
// present, adding [0.25, 0.5] leaves the single entry [0, 0.75].
void AddRange(std::list<RangeEntry> *ranges, double a, double b) {
    auto it = ranges->begin();
    while (it != ranges->end() && it->last < a)
        ++it;
    if (it == ranges->end()) {
        ranges->push_back({a, b});
        return;
    }
    if (it->first > b) {
        ranges->insert(it, {a, b});
        return;
    }
    it->first = std::min(a, it->first);
    it->last = std::max(b, it->last);
    auto next = std::next(it);
    while (next != ranges->end() && next->first <= it->last) {
        it->last = std::max(it->last, next->last);
        next = ranges->erase(next);
    }
}

void Visit(PathBspTree *tree, BspNode **slot) {
    if (*slot)
        tree->stack.push_back(*slot);
    else
        tree->slots.push_back(slot);
}

bool Equal(const PathPointD &a, const PathPointD &b) {
    return a.x == b.x && a.y == b.y;
}

}  // namespace

PathBspTree *PathBspCreate() {
    return new PathBspTree;
}

void PathBspDestroy(PathBspTree *tree) {
    delete tree;
}

// Returns the number of cuts, or 0 when the segment adds nothing, in which case clipped is not
// written. The cuts are parameters along s in ascending order; the array belongs to the tree and
// is overwritten by the next insertion.
unsigned PathBspInsert(PathBspTree *tree, const PathSegment &s, const PathCut **cuts,
                       PathSegment *clipped) {
    ASSERT(tree && cuts && clipped);
    tree->cuts.clear();
    tree->emitted.clear();
    if (!tree->root) {
        tree->root = NewNode(tree, s);
        tree->emitted.push_back({0, 1});
        tree->emitted.push_back({1, 1});
        *cuts = tree->emitted.data();
        *clipped = s;
        return 2;
    }
    tree->ranges.clear();
    tree->slots.clear();
    // The two ends keep positions 0 and 1 until the sort, so the walk can clear their isNew
    // directly when a stored segment already has a vertex there.
    tree->cuts.push_back({0, 1});
    tree->cuts.push_back({1, 1});
    const PathPointD P = s.start, V = s.vector;
    const PathPointD PV = {P.x + V.x, P.y + V.y};
    tree->stack.clear();
    tree->stack.push_back(tree->root);
    while (!tree->stack.empty()) {
        BspNode *n = tree->stack.back();
        tree->stack.pop_back();
        const PathPointD Q = n->start, Q1 = n->end, W = n->vector;
        double d = V.x * W.y - V.y * W.x;
        if (d == 0) {
            if ((Q1.y - P.y) * V.x == V.y * (Q1.x - P.x)) {
                if (Equal(P, Q) || Equal(P, Q1))
                    tree->cuts[0].isNew = 0;
                if (Equal(PV, Q) || Equal(PV, Q1))
                    tree->cuts[1].isNew = 0;
                double tq, tq1;
                // Dividing by the larger component avoids a zero divisor on axis-parallel
                // segments; s must have a length.
                if (std::fabs(V.x) <= std::fabs(V.y)) {
                    tq = (Q.y - P.y) / V.y;
                    tq1 = (Q1.y - P.y) / V.y;
                } else {
                    tq = (Q.x - P.x) / V.x;
                    tq1 = (Q1.x - P.x) / V.x;
                }
                double tmin = std::min(tq, tq1), tmax = std::max(tq, tq1);
                if (tmin > 0 && tmin < 1)
                    tree->cuts.push_back({tmin, 0});
                if (tmax > 0) {
                    if (tmax < 1)
                        tree->cuts.push_back({tmax, 0});
                    // A node covering t = 0.5 to 2 adds a cut at 0.5 and the range [0.5, 2]. The
                    // cut at 1 then lies inside the range and is dropped, so the segment ends at
                    // 0.5.
                    if (tmin < 1)
                        AddRange(&tree->ranges, tmin, tmax);
                }
            }
        } else {
            // Solves P + t*V = Q + w*W. With P = (1,0), V = (-2,0), Q = (0,2), W = (0,-4), d is 8
            // and both t and w are 0.5: a crossing inside both segments, hence a new vertex.
            double t = (W.x * (P.y - Q.y) - W.y * (P.x - Q.x)) / d;
            double w = (V.x * (P.y - Q.y) - V.y * (P.x - Q.x)) / d;
            if (t == 0) {
                if (w == 0 || w == 1)
                    tree->cuts[0].isNew = 0;
            } else if (t == 1) {
                if (w == 0 || w == 1)
                    tree->cuts[1].isNew = 0;
            } else if (t > 0 && t < 1) {
                if (w == 0 || w == 1)
                    tree->cuts.push_back({t, 0});
                else if (w > 0 && w < 1)
                    tree->cuts.push_back({t, 1});
                // The line is crossed strictly inside s, so both sides matter even if the node's
                // own segment is missed.
                Visit(tree, &n->child0);
                Visit(tree, &n->child1);
                continue;
            }
        }
        double s0 = (P.x - Q.x) * W.y - (P.y - Q.y) * W.x;
        double s1 = (PV.x - Q.x) * W.y - (PV.y - Q.y) * W.x;
        if (s0 < 0 && s1 < 0) {
            Visit(tree, &n->child0);
        } else if (s0 > 0 && s1 > 0) {
            Visit(tree, &n->child1);
        } else {
            Visit(tree, &n->child0);
            Visit(tree, &n->child1);
        }
    }

    for (const RangeEntry &r : tree->ranges) {
        if (r.last < 0)
            continue;
        if (r.last >= 1 && r.first <= 0) {
            *cuts = nullptr;
            return 0;
        }
        // Later ranges start after this one ends, which is above 0, so they cannot cover t = 0.
        break;
    }

    std::stable_sort(tree->cuts.begin(), tree->cuts.end(),
                     [](const PathCut &a, const PathCut &b) { return a.t < b.t; });
    for (const PathCut &c : tree->cuts) {
        bool covered = false;
        // Strict comparisons keep a cut at the edge of a range, where the uncovered part begins.
        for (const RangeEntry &r : tree->ranges)
            if (r.first < c.t && c.t < r.last) {
                covered = true;
                break;
            }
        if (covered)
            continue;
        // Several nodes can report the same crossing; it stays new only if none of them has a
        // vertex there.
        if (!tree->emitted.empty() && tree->emitted.back().t == c.t)
            tree->emitted.back().isNew &= c.isNew;
        else
            tree->emitted.push_back(c);
    }
    // A single surviving cut leaves a point, which adds nothing.
    if (tree->emitted.size() < 2) {
        *cuts = nullptr;
        return 0;
    }

    double t0 = tree->emitted.front().t, t1 = tree->emitted.back().t;
    PathSegment c = s;
    c.start = {P.x + t0 * V.x, P.y + t0 * V.y};
    c.end = {P.x + t1 * V.x, P.y + t1 * V.y};
    c.vector = {c.end.x - c.start.x, c.end.y - c.start.y};
    for (BspNode **slot : tree->slots)
        *slot = NewNode(tree, c);
    *clipped = c;
    *cuts = tree->emitted.data();
    return (unsigned)tree->emitted.size();
}
