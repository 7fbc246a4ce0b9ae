// The local build of the path maps: each map's walls and portal lines are inserted into an
// incremental trapezoidal map with its history graph, cleaned up, flooded from the seeds, its
// portal trapezoids gathered, and written as the ten records of a map. The server compares a
// checksum of the result, so the order of every step, each tie rule and the 0.01 tolerance are
// part of the output.
//
// Downloaded geometry can be nearly degenerate, so a broken invariant of the decomposition fails
// the map's build (logged) instead of ending the process.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <unordered_map>
#include <vector>

#include "Base/Os/ByteOrder.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/Path/Path.h"
#include "Engine/Map/Services/MsChunk.h"

namespace {

// Tolerance for comparing heights, the width up to which an edge has no neighbours, and the grid
// that vertices are snapped to. Changing it changes the output.
const double EPS = 0.01;
const double INF = std::numeric_limits<double>::infinity();
// The side of a portal line on which a trapezoid lies, used to index PortalRec::list.
// Trap::noPortal goes by the trapezoid's own boundary instead, 0 being its left one: a trapezoid
// whose left boundary is the portal line goes into list[SIDE_RIGHT].
const unsigned SIDE_LEFT = 0;
const unsigned SIDE_RIGHT = 1;
const u32 PORTAL_TRAPEZOID_LIMIT = 1024;

// REACHED carries the result of Flood to Prune, and REMOVABLE the decisions within Prune. The
// other three are visited marks for graph walks, where a node can be met through several parents;
// such a mark has to be cleared on all nodes before a walk uses it.
enum : u8 {
    NODE_REACHED   = 0x01,
    NODE_REMOVABLE = 0x02,
    NODE_SPLICE    = 0x04,
    NODE_NUMBERED  = 0x08,
    NODE_DELETE    = 0x10,
};

struct Node;

// Where a portal line ends as seen from the map that built it first.
struct PathBuildEndpoint {
    PathPointD top, bottom;
};

// A region between two segments and two heights; a null segment means the side is open and its x
// values are infinite. Neighbours across an edge are stored left to right with slot 0 filled
// first, so a null slot 0 means there are none. Traps are marked dead instead of being erased,
// because links and nodes hold raw pointers to them.
struct Trap {
    u32 number;
    u32 id;
    bool dead;
    bool reached;
    bool noPortal[2];  // the side's segment stopped being a portal line for this trapezoid
    Trap *above[2];
    Trap *below[2];
    u16 portalLeft, portalRight;
    const PathSegment *left;
    const PathSegment *right;
    double xLeftTop, xRightTop;
    PathPointD top;
    double xLeftBottom, xRightBottom;
    PathPointD bottom;
    Node *sink;
};

// One struct serves the three node types so that a sink can be turned into a y or x node in place:
// its parents, of which there can be several, keep pointing at the same address. Child 0 is the
// upper part of a y node and the left part of an x node.
struct Node {
    u8 type;
    u8 flags;
    bool dead;
    u32 index;
    PathPointD p;     // y node
    PathSegment seg;  // x node
    Node *child0;
    Node *child1;
    Trap *trap;  // sink
};

struct PortalRec {
    PathBuildPortal def;
    std::vector<Trap *> list[2];
    u32 count = 0;
    u32 first = 0;
};

// Compares bits, not values, so 0.0 and -0.0 are two different keys. The hash reads the raw bytes
// too, which keeps both in step.
struct VertexKey {
    double x, y;
    bool operator==(const VertexKey &o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
};
struct VertexHash {
    size_t operator()(const VertexKey &k) const {
        u8 bytes[16];
        std::memcpy(bytes, &k, 16);
        size_t h = 0;
        for (u8 b : bytes)
            h = h * 31 + b;
        return h;
    }
};

// Cuts towards zero onto the 0.01 grid: 1.239 becomes 1.23 and -1.239 becomes -1.23.
double Snap(double v) {
    return std::trunc(v / EPS) * EPS;
}

// Heights within EPS count as level, and the larger x then ranks higher: (5, 1.005) is above (3,
// 1). PathBuildAddPoints orients segments by the same rule with exact heights, which makes start
// the upper end.
bool IsAbove(const PathPointD &a, const PathPointD &b) {
    return a.y > b.y + EPS || (std::fabs(a.y - b.y) <= EPS && a.x > b.x);
}
bool IsBelow(const PathPointD &a, const PathPointD &b) {
    return a.y < b.y - EPS || (std::fabs(a.y - b.y) <= EPS && a.x < b.x);
}
bool Same(const PathPointD &a, const PathPointD &b) {
    return a.x == b.x && a.y == b.y;
}
bool IsPortal(const PathSegment *s) {
    return s && s->portal >= 0;
}
// Negative to the left of a segment that runs downwards, positive to the right, 0 on its line: for
// start (0,10) and vector (0,-10), the point (3,5) gives 30.
double Cross(const PathSegment &s, const PathPointD &p) {
    return (p.y - s.start.y) * s.vector.x - (p.x - s.start.x) * s.vector.y;
}

// The neighbours of one side of a trapezoid being relinked: at most two old ones and the two new
// parts. Kept off the heap, since every inserted segment makes several.
struct TrapList {
    Trap *items[4];
    unsigned count = 0;

    void Add(Trap *t) {
        ASSERT(count < 4);
        items[count++] = t;
    }
    Trap *const *begin() const { return items; }
    Trap *const *end() const { return items + count; }
};

// One path map's build state; everything is freed with it.
struct MapBuild {
    unsigned mapIndex = 0;
    // Deques, because traps, nodes and segments are referred to by address and appending must not
    // move them.
    std::deque<Trap> traps;  // creation order
    std::deque<Node> nodes;
    std::deque<PathSegment> segs;
    std::vector<PathPointD> vertices;
    std::unordered_map<VertexKey, u32, VertexHash> vertexIndex;
    std::vector<PortalRec> portals;
    std::vector<PathPointD> seeds;
    std::vector<Trap *> portalTrapezoids;
    Node *root = nullptr;
    bool failed = false;
    const char *failure = nullptr;

    // Keeps the first reason, since later ones may be mere consequences. A null reason means the
    // message has been logged already. Nothing is unwound, so callers have to test failed
    // themselves.
    void Fail(const char *what) {
        if (!failed)
            failure = what;
        failed = true;
    }

    Trap *NewTrap() {
        traps.push_back({});
        Trap *t = &traps.back();
        t->number = (u32)traps.size() - 1;
        t->portalLeft = t->portalRight = PATH_NO_PORTAL;
        return t;
    }
    Node *NewSink(Trap *t) {
        nodes.push_back({});
        Node *n = &nodes.back();
        n->type = SINK_NODE;
        n->trap = t;
        t->sink = n;
        return n;
    }
    void AddVertex(const PathPointD &p) {
        VertexKey key{Snap(p.x), Snap(p.y)};
        if (vertexIndex.count(key))
            return;
        vertexIndex.emplace(key, (u32)vertices.size());
        vertices.push_back({key.x, key.y});
    }
    // Has to snap exactly as AddVertex does. A point whose grid position was never added gives
    // false, which Write turns into a failure.
    bool FindVertex(const PathPointD &p, u32 *index) const {
        auto it = vertexIndex.find(VertexKey{Snap(p.x), Snap(p.y)});
        if (it == vertexIndex.end())
            return false;
        *index = it->second;
        return true;
    }

    // Returns the stored x at either end so that rounding cannot shift a vertex, and interpolates
    // otherwise: from (0,10) with vector (4,-10), y = 5 gives 2. A level segment asked for another
    // height fails the build.
    double XAtY(const PathSegment &s, double y) {
        if (y == s.start.y)
            return s.start.x;
        if (y == s.end.y)
            return s.end.x;
        if (s.vector.y == 0) {
            Fail("segment.vector.y");
            return s.start.x;
        }
        return s.start.x + (y - s.start.y) / s.vector.y * s.vector.x;
    }
    // An open side is infinite. A nearly level segment has no usable x at a given height, so the
    // bounding point's own x is taken.
    double BoundX(const PathSegment *s, const PathPointD &p, bool isLeft) {
        if (!s)
            return isLeft ? -INF : INF;
        if (std::fabs(s->end.y - s->start.y) <= EPS)
            return p.x;
        return XAtY(*s, p.y);
    }
    void SetBounds(Trap *t) {
        t->xLeftTop = BoundX(t->left, t->top, true);
        t->xRightTop = BoundX(t->right, t->top, false);
        t->xLeftBottom = BoundX(t->left, t->bottom, true);
        t->xRightBottom = BoundX(t->right, t->bottom, false);
    }

    // True when s passes from above the bottom point to below it and meets the bottom edge,
    // widened by EPS at both ends. Nearly level segments do not count as crossing, so for them
    // Walk falls back on Contains.
    bool CrossesBottom(const PathSegment &s, const Trap *t) {
        if (!(std::fabs(s.end.y - s.start.y) > EPS && IsAbove(s.start, t->bottom) &&
              IsBelow(s.end, t->bottom)))
            return false;
        double x = XAtY(s, t->bottom.y);
        return x >= t->xLeftBottom - EPS && x <= t->xRightBottom + EPS;
    }
    bool CrossesTop(const PathSegment &s, const Trap *t) {
        if (!(std::fabs(s.end.y - s.start.y) > EPS && IsAbove(s.start, t->top) &&
              IsBelow(s.end, t->top)))
            return false;
        double x = XAtY(s, t->top.y);
        return x >= t->xLeftTop - EPS && x <= t->xRightTop + EPS;
    }
    // Open at the top height and closed at the bottom one, so a point on the height shared by two
    // stacked trapezoids can belong only to the upper, and does so from the bottom point's x
    // onwards. Points on a side segment count as inside.
    static bool Contains(const Trap *t, const PathPointD &p) {
        if (!(p.y < t->top.y))
            return false;
        if (!(IsAbove(p, t->bottom) || (std::fabs(p.y - t->bottom.y) <= EPS && p.x >= t->bottom.x)))
            return false;
        if (t->left && Cross(*t->left, p) < 0)
            return false;
        if (t->right && Cross(*t->right, p) > 0)
            return false;
        return true;
    }

    // At a y node's exact height, points from its x onwards go to the upper child; points on an x
    // node's line go to the left one. Returns null where Splice or Prune left an empty child, and
    // the step limit ends the search if the graph had a loop.
    Trap *Locate(const PathPointD &p) const {
        const Node *n = root;
        size_t guard = nodes.size() + 1;
        while (n && guard--) {
            switch (n->type) {
            case SINK_NODE: return n->trap;
            case Y_NODE: n = (p.y > n->p.y || (p.y == n->p.y && p.x >= n->p.x)) ? n->child0 : n->child1; break;
            default: n = Cross(n->seg, p) <= 0 ? n->child0 : n->child1; break;
            }
        }
        return nullptr;
    }

    // Redirects a neighbour slot, where to may be null, then packs the pair: {A, B} with A
    // replaced by null or by B becomes {B, null}. Walk and Spliceable take slot 1 as a second
    // neighbour, so slot 0 must not be empty while slot 1 is used.
    static void Replace(Trap **links, Trap *from, Trap *to) {
        for (int i = 0; i < 2; ++i)
            if (links[i] == from)
                links[i] = to;
        if (!links[0]) {
            links[0] = links[1];
            links[1] = nullptr;
        }
        if (links[0] == links[1])
            links[1] = nullptr;
    }

    // Splits t at p's height; answers the upper and lower parts.
    void SplitH(Trap *t, const PathPointD &p, Trap **upperOut, Trap **lowerOut) {
        // A dead trapezoid has no sink to turn into a y node. Both outputs are then t itself, so
        // callers check failed before going on.
        if (t->dead || !t->sink) {
            Fail("split");
            *upperOut = *lowerOut = t;
            return;
        }
        Trap *u = NewTrap();
        Trap *l = NewTrap();
        for (Trap *part : {u, l}) {
            part->left = t->left;
            part->right = t->right;
            part->noPortal[0] = t->noPortal[0];
            part->noPortal[1] = t->noPortal[1];
        }
        u->top = t->top;
        u->bottom = p;
        l->top = p;
        l->bottom = t->bottom;
        u->xLeftTop = t->xLeftTop;
        u->xRightTop = t->xRightTop;
        // Just the new edge needs computing; the lower part's top reuses the upper part's bottom
        // values, so the shared edge is identical in both.
        u->xLeftBottom = BoundX(t->left, p, true);
        u->xRightBottom = BoundX(t->right, p, false);
        l->xLeftTop = u->xLeftBottom;
        l->xRightTop = u->xRightBottom;
        l->xLeftBottom = t->xLeftBottom;
        l->xRightBottom = t->xRightBottom;
        u->above[0] = t->above[0];
        u->above[1] = t->above[1];
        u->below[0] = l;
        l->above[0] = u;
        l->below[0] = t->below[0];
        l->below[1] = t->below[1];
        for (Trap *n : t->above)
            if (n)
                Replace(n->below, t, u);
        for (Trap *n : t->below)
            if (n)
                Replace(n->above, t, l);
        // The old sink becomes the y node, so its parents need no change and searches that end
        // there now continue to one of the parts.
        Node *y = t->sink;
        y->type = Y_NODE;
        y->p = p;
        y->trap = nullptr;
        y->child0 = NewSink(u);
        y->child1 = NewSink(l);
        t->dead = true;
        t->sink = nullptr;
        *upperOut = u;
        *lowerOut = l;
    }

    // Whether a's top edge and b's bottom edge share a stretch of positive width.
    static bool LinkTopBottom(const Trap *a, const Trap *b) {
        // An edge no wider than EPS, as at the tip of a triangle, has no neighbours across it. The
        // overlap must be positive too, so trapezoids touching at a corner are not linked: top
        // edge [0,4] against bottom edge [4,9] gives 4 - 4 = 0.
        if (!(a->xRightTop - a->xLeftTop > EPS) || !(b->xRightBottom - b->xLeftBottom > EPS))
            return false;
        return std::min(a->xRightTop, b->xRightBottom) - std::max(a->xLeftTop, b->xLeftBottom) > 0;
    }

    // Sets t's links across one edge from the candidates, left one first; false when more than two.
    bool SetLinks(Trap *t, bool topEdge, const TrapList &candidates) {
        TrapList kept;
        for (Trap *c : candidates) {
            if (!c || c->dead || std::find(kept.begin(), kept.end(), c) != kept.end())
                continue;
            if (topEdge ? LinkTopBottom(t, c) : LinkTopBottom(c, t))
                kept.Add(c);
        }
        // Left to right, equal ones in candidate order: an insertion sort, in the steps the
        // standard stable sort takes on so few (so even unordered keys come out alike).
        auto before = [topEdge](const Trap *a, const Trap *b) {
            // Candidates are ordered by the edge that faces t: the bottom edge of those above, the
            // top edge of those below.
            return topEdge ? a->xLeftBottom < b->xLeftBottom : a->xLeftTop < b->xLeftTop;
        };
        for (unsigned i = 1; i < kept.count; ++i) {
            Trap *const v = kept.items[i];
            unsigned j = i;
            if (before(v, kept.items[0])) {
                for (; j > 0; --j)
                    kept.items[j] = kept.items[j - 1];
            } else {
                // Needs no lower limit on j: v is known not to precede items[0], so the loop stops
                // there at the latest.
                for (; before(v, kept.items[j - 1]); --j)
                    kept.items[j] = kept.items[j - 1];
            }
            kept.items[j] = v;
        }
        if (kept.count > 2) {
            Fail("neighbours");
            return false;
        }
        Trap **links = topEdge ? t->above : t->below;
        links[0] = kept.count > 0 ? kept.items[0] : nullptr;
        links[1] = kept.count > 1 ? kept.items[1] : nullptr;
        return true;
    }

    // Walks from `t` through neighbours `s` passes through; up when `up`.
    Trap *Walk(Trap *t, const PathSegment &s, bool up) {
        // Callers locate a point a tenth of the way into s, so the trapezoid holding the end
        // itself may lie further on. With two neighbours the choice has a fixed order: one entered
        // through the near edge, then one crossed at the far edge, then one containing the end,
        // with the left neighbour tried first at each stage.
        const PathPointD &end = up ? s.start : s.end;
        size_t guard = traps.size() + 1;
        while (t && guard--) {
            Trap *const *next = up ? t->above : t->below;
            Trap *a = next[0], *b = next[1], *pick = nullptr;
            if (a && b) {
                if (up) {
                    pick = CrossesBottom(s, a) ? a : CrossesBottom(s, b) ? b
                         : CrossesTop(s, a) ? a : CrossesTop(s, b) ? b
                         : Contains(a, end) ? a : Contains(b, end) ? b : nullptr;
                } else {
                    pick = CrossesTop(s, a) ? a : CrossesTop(s, b) ? b
                         : CrossesBottom(s, a) ? a : CrossesBottom(s, b) ? b
                         : Contains(a, end) ? a : Contains(b, end) ? b : nullptr;
                }
            } else if (a) {
                bool pass = up ? (CrossesTop(s, a) || CrossesBottom(s, a))
                               : (CrossesBottom(s, a) || CrossesTop(s, a));
                if (pass || Contains(a, end))
                    pick = a;
            }
            if (!pick)
                return t;
            if (pick->dead) {
                Fail("neighbours");
                return nullptr;
            }
            // A neighbour is entered only while its near edge still lies before the end of s, in
            // the order of IsAbove and IsBelow; otherwise t already holds that end.
            if (up ? IsBelow(pick->bottom, s.start) : IsAbove(pick->top, s.end))
                t = pick;
            else
                return t;
        }
        Fail("walk");
        return nullptr;
    }

    // Cuts the trapezoids at both ends of s, collects those s passes through, replaces each by a
    // left and a right part, relinks and merges the parts, and hangs the result in the graph. It
    // relies on the cuts from PathBspInsert, so that s does not cross an earlier segment between
    // its ends.
    void InsertSubsegment(const PathSegment &src) {
        segs.push_back(src);
        const PathSegment *sp = &segs.back();
        const PathSegment &s = *sp;

        // The end itself can be a vertex shared by several trapezoids, so the search starts
        // slightly inside s: at (0,9) for a segment from (0,10) to (0,0).
        PathPointD probe = {s.start.x + 0.1 * (s.end.x - s.start.x), s.start.y + 0.1 * (s.end.y - s.start.y)};
        Trap *t = Walk(Locate(probe), s, true);
        if (!t) {
            Fail("locate");
            return;
        }
        if (!Same(s.start, t->top)) {
            Trap *u, *l;
            SplitH(t, s.start, &u, &l);
            if (failed)
                return;
        }
        // Located only after the upper split, which may have replaced the very trapezoid that
        // holds the lower end.
        probe = {s.end.x + 0.1 * (s.start.x - s.end.x), s.end.y + 0.1 * (s.start.y - s.end.y)};
        Trap *lowest = Walk(Locate(probe), s, false);
        if (!lowest) {
            Fail("locate");
            return;
        }
        if (!Same(s.end, lowest->bottom)) {
            Trap *u, *l;
            SplitH(lowest, s.end, &u, &l);
            lowest = u;
        }
        if (failed)
            return;

        std::vector<Trap *> chain{lowest};
        // Climbs until a trapezoid has its top at the start of s, so chain[0] is the lowest. A
        // chain longer than the number of traps would mean a loop in the links and fails the
        // build.
        for (Trap *c = lowest; !(std::fabs(c->top.y - s.start.y) <= EPS && c->top.x >= s.start.x);) {
            if (!c->above[0]) {
                Fail("trapezoid->above[0]");
                return;
            }
            Trap *next = CrossesBottom(s, c->above[0]) ? c->above[0] : c->above[1];
            if (!next || next->dead || chain.size() > traps.size()) {
                Fail("trapezoid->above[0]");
                return;
            }
            chain.push_back(c = next);
        }

        size_t k = chain.size();
        std::vector<Trap *> L(k), R(k);
        for (size_t i = 0; i < k; ++i) {
            Trap *old = chain[i];
            L[i] = NewTrap();
            R[i] = NewTrap();
            L[i]->left = old->left;
            L[i]->right = sp;
            R[i]->left = sp;
            R[i]->right = old->right;
            for (Trap *part : {L[i], R[i]}) {
                part->top = old->top;
                part->bottom = old->bottom;
                part->noPortal[0] = old->noPortal[0];
                part->noPortal[1] = old->noPortal[1];
                SetBounds(part);
            }
        }
        if (failed)
            return;

        // Leaves out the chain's own next or previous level, whose trapezoid is about to be
        // replaced and is offered as its two parts instead.
        auto others = [](Trap *const *links, const Trap *skip) {
            TrapList v;
            for (int i = 0; i < 2; ++i)
                if (links[i] && links[i] != skip)
                    v.Add(links[i]);
            return v;
        };
        for (size_t i = 0; i < k; ++i) {
            Trap *old = chain[i];
            const TrapList up = others(old->above, i + 1 < k ? chain[i + 1] : nullptr);
            const TrapList down = others(old->below, i > 0 ? chain[i - 1] : nullptr);
            TrapList upAll = up, downAll = down;
            if (i + 1 < k) {
                upAll.Add(L[i + 1]);
                upAll.Add(R[i + 1]);
            }
            if (i > 0) {
                downAll.Add(L[i - 1]);
                downAll.Add(R[i - 1]);
            }
            for (Trap *part : {L[i], R[i]})
                if (!SetLinks(part, true, upAll) || !SetLinks(part, false, downAll))
                    return;
            // The outside neighbours swap the old trapezoid for its parts; SetLinks then keeps one
            // or both, depending on where s meets the shared edge.
            for (Trap *n : up) {
                TrapList c = others(n->below, old);
                c.Add(L[i]);
                c.Add(R[i]);
                if (!SetLinks(n, false, c))
                    return;
            }
            for (Trap *n : down) {
                TrapList c = others(n->above, old);
                c.Add(L[i]);
                c.Add(R[i]);
                if (!SetLinks(n, true, c))
                    return;
            }
        }

        // Merge parts bounded by the same two segments on consecutive levels.
        std::vector<Trap *> repL(k), repR(k);
        for (int side = 0; side < 2; ++side) {
            std::vector<Trap *> &parts = side ? R : L;
            std::vector<Trap *> &rep = side ? repR : repL;
            // rep[i] is the trapezoid that stands for level i after merging. If the left boundary
            // is the same on three levels and the links allow it, L[0] absorbs L[1] and L[2], and
            // repL is {L[0], L[0], L[0]}.
            rep[0] = parts[0];
            for (size_t i = 1; i < k; ++i) {
                Trap *lower = rep[i - 1], *upper = parts[i];
                // Only a part whose one lower neighbour is the part below it is absorbed, so no
                // link is left behind.
                if (lower->left == upper->left && lower->right == upper->right &&
                    upper->below[0] == lower && !upper->below[1] && lower->above[0] == upper &&
                    !lower->above[1]) {
                    // The lower part grows up to the absorbed one's top and takes over its upper
                    // links, so the neighbours up there have to point at the survivor.
                    lower->top = upper->top;
                    lower->xLeftTop = upper->xLeftTop;
                    lower->xRightTop = upper->xRightTop;
                    lower->above[0] = upper->above[0];
                    lower->above[1] = upper->above[1];
                    for (Trap *n : upper->above)
                        if (n)
                            Replace(n->below, upper, lower);
                    upper->dead = true;
                    rep[i] = lower;
                } else {
                    rep[i] = upper;
                }
            }
        }
        for (size_t i = 0; i < k; ++i) {
            // Sinks are made after merging, so an absorbed part gets none and a merged one gets a
            // single sink shared by several x nodes. This is why the graph is not a tree.
            for (Trap *part : {repL[i], repR[i]})
                if (!part->sink)
                    NewSink(part);
            Node *x = chain[i]->sink;
            x->type = X_NODE;
            x->trap = nullptr;
            x->seg = s;
            x->child0 = repL[i]->sink;
            x->child1 = repR[i]->sink;
            chain[i]->dead = true;
            chain[i]->sink = nullptr;
        }
    }

    // The cut parameters refer to S, not to the clipped segment, hence the points are computed
    // from S. The pieces keep the map and portal index of S and are inserted from its start
    // onwards.
    void Insert(PathBspTree *tree, const PathSegment &S) {
        const PathCut *cuts = nullptr;
        PathSegment clipped;
        unsigned n = PathBspInsert(tree, S, &cuts, &clipped);
        if (!n)
            return;
        std::vector<PathPointD> points(n);
        for (unsigned i = 0; i < n; ++i) {
            points[i] = {S.start.x + cuts[i].t * S.vector.x, S.start.y + cuts[i].t * S.vector.y};
            if (cuts[i].isNew)
                AddVertex(points[i]);
        }
        for (unsigned i = 0; i + 1 < n && !failed; ++i) {
            PathSegment s = S;
            s.start = points[i];
            s.end = points[i + 1];
            s.vector = {s.end.x - s.start.x, s.end.y - s.start.y};
            InsertSubsegment(s);
        }
    }

    // ---- phase 2 ---------------------------------------------------------------------------
    bool Spliceable(const Trap *t) const {
        // A trapezoid of no height with at most one neighbour above and one below can be bypassed
        // without losing a connection. Those on a portal line are kept, because CollectPortals
        // gathers the portal's trapezoids from their sides.
        return t->top.y == t->bottom.y && !t->above[1] && !t->below[1] && !IsPortal(t->left) &&
               !IsPortal(t->right);
    }

    Node *FirstKept(Trap *t, bool down) const {
        size_t guard = traps.size() + 1;
        while (t && Spliceable(t) && guard--)
            t = down ? t->below[0] : t->above[0];
        return t && !Spliceable(t) ? t->sink : nullptr;
    }

    // Every live node reachable from the root, each once.
    std::vector<Node *> Reachable(u8 flag) {
        // Visits child0 before child1, and Splice removes trapezoids in the order found here. The
        // flag passed in is the visited mark and is cleared first, so it must not hold a result
        // still needed.
        std::vector<Node *> out, stack;
        if (!root)
            return out;
        for (Node &n : nodes)
            n.flags &= (u8)~flag;
        stack.push_back(root);
        while (!stack.empty()) {
            Node *n = stack.back();
            stack.pop_back();
            if (n->flags & flag)
                continue;
            n->flags |= flag;
            out.push_back(n);
            if (n->type != SINK_NODE) {
                if (n->child1)
                    stack.push_back(n->child1);
                if (n->child0)
                    stack.push_back(n->child0);
            }
        }
        return out;
    }

    // Repeats whole passes, because bypassing a trapezoid can merge two links of a neighbour into
    // one and so make that neighbour removable as well. Graph children are redirected first, while
    // the links that lead to their replacements are intact.
    void Splice() {
        for (;;) {
            std::vector<Trap *> removed;
            auto note = [&](Node *sink) {
                if (std::find(removed.begin(), removed.end(), sink->trap) == removed.end())
                    removed.push_back(sink->trap);
            };
            for (Node *n : Reachable(NODE_SPLICE)) {
                if (n->type == SINK_NODE)
                    continue;
                Node **kids[2] = {&n->child0, &n->child1};
                for (int c = 0; c < 2; ++c) {
                    Node *child = *kids[c];
                    if (!child || child->type != SINK_NODE || !Spliceable(child->trap))
                        continue;
                    note(child);
                    // Under a y node the flat upper child is replaced by the next kept trapezoid
                    // downwards, the flat lower child by the next one upwards. An x node gets
                    // null, and Locate answers null there.
                    if (n->type == Y_NODE)
                        *kids[c] = FirstKept(c == 0 ? child->trap->below[0] : child->trap->above[0], c == 0);
                    else
                        *kids[c] = nullptr;
                }
            }
            bool any = false;
            for (Trap *t : removed) {
                if (t->dead || (root->type == SINK_NODE && root->trap == t))
                    continue;
                Trap *a = t->above[0], *b = t->below[0];
                if (a)
                    Replace(a->below, t, b);
                if (b)
                    Replace(b->above, t, a);
                t->dead = true;
                t->sink->dead = true;
                t->sink = nullptr;
                any = true;
            }
            if (!any)
                return;
        }
    }

    // Spreads through the links across top and bottom edges. There are none across a side segment,
    // so walls and portal lines stop it. A seed that Locate cannot place or whose trapezoid is
    // already reached starts nothing; reached is set on pushing, so no trapezoid is queued twice.
    void Flood() {
        std::vector<Trap *> work;
        for (const PathPointD &seed : seeds) {
            Trap *t = Locate(seed);
            if (t && !t->reached) {
                t->reached = true;
                work.push_back(t);
            }
            while (!work.empty()) {
                Trap *c = work.back();
                work.pop_back();
                c->sink->flags |= NODE_REACHED;
                for (Trap *n : {c->above[0], c->above[1], c->below[0], c->below[1]})
                    if (n && !n->dead && !n->reached) {
                        n->reached = true;
                        work.push_back(n);
                    }
            }
        }
    }

    // Marks removable nodes bottom-up and cuts them out; false when nothing remains.
    bool Prune() {
        // A sink is kept if the flood reached it, an inner node if at least one child is kept. A
        // kept inner node may therefore be left with one null child.
        std::vector<Node *> order = Reachable(NODE_DELETE);
        // Children before parents: decide in reverse of a post-order.
        std::vector<Node *> post;
        std::vector<std::pair<Node *, int>> stack;
        for (Node &n : nodes)
            n.flags &= (u8)~NODE_NUMBERED;
        stack.push_back({root, 0});
        while (!stack.empty()) {
            // These bindings refer into the stack and dangle once a push reallocates it, so state
            // is set and both children are copied out before the first push. State 0 is the first
            // visit; 1 means the children are finished.
            auto &[n, state] = stack.back();
            if (state == 0) {
                if (n->flags & NODE_NUMBERED) {
                    stack.pop_back();
                    continue;
                }
                n->flags |= NODE_NUMBERED;
                state = 1;
                if (n->type != SINK_NODE) {
                    Node *c0 = n->child0, *c1 = n->child1;
                    if (c1)
                        stack.push_back({c1, 0});
                    if (c0)
                        stack.push_back({c0, 0});
                }
                continue;
            }
            post.push_back(n);
            stack.pop_back();
        }
        for (Node *n : post) {
            bool removable;
            if (n->type == SINK_NODE)
                removable = !(n->flags & NODE_REACHED);
            else
                removable = (!n->child0 || (n->child0->flags & NODE_REMOVABLE)) &&
                            (!n->child1 || (n->child1->flags & NODE_REMOVABLE));
            if (removable)
                n->flags |= NODE_REMOVABLE;
        }
        for (Node &n : nodes)
            n.flags &= (u8)~NODE_NUMBERED;
        if (root->flags & NODE_REMOVABLE)
            return false;
        for (Node *n : order) {
            if (n->flags & NODE_REMOVABLE) {
                n->dead = true;
                if (n->type == SINK_NODE && n->trap) {
                    n->trap->dead = true;
                    n->trap->sink = nullptr;
                }
                continue;
            }
            if (n->type != SINK_NODE) {
                if (n->child0 && (n->child0->flags & NODE_REMOVABLE))
                    n->child0 = nullptr;
                if (n->child1 && (n->child1->flags & NODE_REMOVABLE))
                    n->child1 = nullptr;
            }
        }
        // Whatever the graph no longer reaches goes too, and no link may lead to it.
        for (Trap &t : traps)
            if (!t.dead && (!t.reached || !t.sink || t.sink->dead))
                t.dead = true;
        // Links to removed trapezoids are cleared and the pair is packed again, so slot 0 is null
        // only when no neighbour is left.
        for (Trap &t : traps) {
            if (t.dead)
                continue;
            for (Trap **links : {t.above, t.below}) {
                for (int i = 0; i < 2; ++i)
                    if (links[i] && links[i]->dead)
                        links[i] = nullptr;
                if (!links[0]) {
                    links[0] = links[1];
                    links[1] = nullptr;
                }
            }
        }
        return true;
    }

    // ---- phase 3 ---------------------------------------------------------------------------
    const PathSegment *SideSeg(const Trap *t, unsigned side) const {
        const PathSegment *s = side == 0 ? t->left : t->right;
        return IsPortal(s) && !t->noPortal[side] ? s : nullptr;
    }

    // Cuts this map's trapezoids along a portal line at the heights where an earlier map's
    // matching line began and ended, so that both maps have the same opening. It has to run after
    // Prune, which would discard the parts made here because they are not marked as reached.
    void AlignPortals(std::unordered_map<u32, PathBuildEndpoint> *endpoints) {
        // An entry holds a trapezoid and the first side still to check. The list grows while it is
        // processed, so it is walked by index and the entry is copied out.
        std::vector<std::pair<Trap *, unsigned>> work;
        for (Trap &t : traps)
            if (!t.dead)
                work.push_back({&t, 0});
        for (size_t w = 0; w < work.size() && !failed; ++w) {
            auto [t, side] = work[w];
            for (; side < 2 && !failed; ++side) {
                const PathSegment *s = SideSeg(t, side);
                if (!s)
                    continue;
                if ((size_t)s->portal >= portals.size()) {
                    Fail("portal");
                    return;
                }
                const PathBuildPortal &def = portals[s->portal].def;
                // The other map stored its line under its own index and the portal id, so both
                // lines have to carry the same id.
                auto found = endpoints->find(((u32)def.otherMap << 16) | def.portalId);
                if (found == endpoints->end())
                    continue;
                const PathBuildEndpoint &e = found->second;
                if (!(t->bottom.y < e.top.y && e.bottom.y < t->top.y)) {
                    t->noPortal[side] = true;
                    continue;
                }
                // The splits make y nodes at these points, and Write looks up y node points in the
                // vertex table.
                AddVertex(e.top);
                AddVertex(e.bottom);
                // A trapezoid from y 10 down to 0 against an opening from 8 to 2 is first split at
                // 8, where the upper part loses the portal, then at 2, where the lower part loses
                // it. The middle part goes on to the next side, and the parts cut off are queued
                // for their remaining one.
                if (e.top.y < t->top.y) {
                    Trap *u, *l;
                    SplitH(t, e.top, &u, &l);
                    if (failed)
                        return;
                    if (u->below[1]) {
                        Fail("!topTrapezoid->below[1]");
                        return;
                    }
                    u->noPortal[side] = true;
                    work.push_back({u, side + 1});
                    t = l;
                }
                if (e.bottom.y > t->bottom.y) {
                    Trap *u, *l;
                    SplitH(t, e.bottom, &u, &l);
                    if (failed)
                        return;
                    if (u->below[1]) {
                        Fail("!trapezoid->below[1]");
                        return;
                    }
                    l->noPortal[side] = true;
                    work.push_back({l, side + 1});
                    t = u;
                }
            }
        }
    }

    // Sorts the live trapezoids into the lists of the portals they border, gives a used portal its
    // run in portalTrapezoids, and records where lines to other maps end, for AlignPortals on the
    // maps that follow. On success a portal has trapezoids on one side at most.
    bool CollectPortals(std::unordered_map<u32, PathBuildEndpoint> *endpoints) {
        for (Trap &t : traps) {
            if (t.dead)
                continue;
            const PathSegment *l = SideSeg(&t, 0), *r = SideSeg(&t, 1);
            t.portalLeft = l ? (u16)l->portal : (u16)PATH_NO_PORTAL;
            t.portalRight = r ? (u16)r->portal : (u16)PATH_NO_PORTAL;
            if (l)
                portals[l->portal].list[SIDE_RIGHT].push_back(&t);
            if (r)
                portals[r->portal].list[SIDE_LEFT].push_back(&t);
        }
        for (size_t i = 0; i < portals.size();) {
            bool filledL = !portals[i].list[SIDE_LEFT].empty();
            bool filledR = !portals[i].list[SIDE_RIGHT].empty();
            if (!filledL && !filledR) {
                ++i;
                continue;
            }
            if (filledL && filledR) {
                // Walkable space on both sides of a line is accepted only if the portal leads back
                // into its own map.
                if (portals[i].def.otherMap != mapIndex) {
                    const Trap *t = portals[i].list[SIDE_RIGHT][0];
                    LogMsg(LOG_TYPE_ERROR, "Failure: Dual-sided portal singleton at (%f, %f)",
                           (double)(float)t->xLeftTop, (double)(float)t->top.y);
                    Fail(nullptr);
                    return false;
                }
                if (portals.size() >= PATH_NO_PORTAL) {
                    Fail("portal count");
                    return false;
                }
                // The portal is divided in two: the original keeps the trapezoids left of the line
                // and the copy takes those on the right, whose portalLeft moves to the new index.
                // As i is not advanced, the original is handled again with one side filled, and
                // the loop reaches the copy later.
                PortalRec copy;
                copy.def = portals[i].def;
                copy.list[SIDE_RIGHT] = std::move(portals[i].list[SIDE_RIGHT]);
                portals[i].list[SIDE_RIGHT].clear();
                u16 copyIndex = (u16)portals.size();
                for (Trap *t : copy.list[SIDE_RIGHT])
                    t->portalLeft = copyIndex;
                // With sides 1 the copy gets PATH_PORTAL_SIDE_NO_CROSS, with sides 2 the original
                // does; for other values both halves keep what they had.
                if (copy.def.sides == 1)
                    copy.def.sides = PATH_PORTAL_SIDE_NO_CROSS;
                else if (copy.def.sides == 2)
                    portals[i].def.sides = PATH_PORTAL_SIDE_NO_CROSS;
                portals.push_back(std::move(copy));
                continue;
            }
            PortalRec &rec = portals[i];
            unsigned side = filledL ? SIDE_LEFT : SIDE_RIGHT;
            std::vector<Trap *> run = std::move(rec.list[side]);
            rec.list[side].clear();
            std::stable_sort(run.begin(), run.end(), [](const Trap *a, const Trap *b) {
                if (a->top.y != b->top.y)
                    return a->top.y > b->top.y;
                return a->top.x > b->top.x;
            });
            // Keeps the unbroken stretch from the top: with tops 10, 6, 1 and bottoms 6, 3, 0 the
            // second joins the first, the third starts 2 below the second's bottom, and n ends at
            // 2.
            size_t n = 1;
            while (n < run.size() && std::fabs(run[n]->top.y - run[n - 1]->bottom.y) <= EPS)
                ++n;
            run.resize(n);
            if (n >= PORTAL_TRAPEZOID_LIMIT) {
                Fail("def->trapezoidCount < 1024");
                return false;
            }
            rec.first = (u32)portalTrapezoids.size();
            rec.count = (u32)n;
            portalTrapezoids.insert(portalTrapezoids.end(), run.begin(), run.end());
            rec.list[side] = run;  // kept for the side check when writing
            if (rec.def.otherMap != mapIndex) {
                PathBuildEndpoint e;
                // Trapezoids in the SIDE_LEFT list have the line as their right boundary, those in
                // the other list as their left one, so that boundary's x is the end of the line.
                e.top = {side == SIDE_LEFT ? run.front()->xRightTop : run.front()->xLeftTop, run.front()->top.y};
                e.bottom = {side == SIDE_LEFT ? run.back()->xRightBottom : run.back()->xLeftBottom,
                            run.back()->bottom.y};
                endpoints->emplace(((u32)mapIndex << 16) | rec.def.portalId, e);
            }
            ++i;
        }
        return true;
    }

    // ---- writing ---------------------------------------------------------------------------
    void Write(TArray<u8> *out);
};

u8 *Grow(TArray<u8> *out, unsigned bytes) {
    unsigned at = out->Count();
    out->SetCount(at + bytes);
    return out->Ptr(at);
}
void PutU32(TArray<u8> *out, u32 v) {
    StoreU32Le(Grow(out, 4), v);
}
void PutU16(TArray<u8> *out, u16 v) {
    StoreU16Le(Grow(out, 2), v);
}
void PutF32(TArray<u8> *out, float v) {
    PutU32(out, std::bit_cast<u32>(v));
}
// Writes the tag with a length of 0 and returns the position End needs to patch in the real one.
u32 Begin(unsigned tag, TArray<u8> *out) {
    u32 at = 0;
    MsChunkWriteTag(MAP_STAGE_BLOAT, tag, 0, &at, out);
    return at;
}
void End(u32 at, TArray<u8> *out) {
    MsChunkPatchLength(MAP_STAGE_BLOAT, at, out);
}

void MapBuild::Write(TArray<u8> *out) {
    // Number the graph depth first: child1 is taken first.
    std::vector<Node *> xs, ys, sinks, stack{root};
    for (Node &n : nodes)
        n.flags &= (u8)~NODE_NUMBERED;
    while (!stack.empty()) {
        Node *n = stack.back();
        stack.pop_back();
        // A shared node is numbered on its first visit. The root is popped first and so takes the
        // first index of its type, and the root record stores just that type.
        if (n->flags & NODE_NUMBERED)
            continue;
        n->flags |= NODE_NUMBERED;
        switch (n->type) {
        case X_NODE: n->index = PATH_FIRST_X_NODE_INDEX + (u32)xs.size(); xs.push_back(n); break;
        case Y_NODE: n->index = PATH_FIRST_Y_NODE_INDEX + (u32)ys.size(); ys.push_back(n); break;
        default: n->index = PATH_FIRST_SINK_NODE_INDEX + (u32)sinks.size(); sinks.push_back(n); break;
        }
        if (n->type != SINK_NODE) {
            if (n->child0)
                stack.push_back(n->child0);
            if (n->child1)
                stack.push_back(n->child1);
        }
    }
    // Ids close the gaps left by dead trapezoids and follow creation order; they are set before a
    // record refers to them.
    std::vector<Trap *> live;
    for (Trap &t : traps)
        if (!t.dead) {
            t.id = (u32)live.size();
            live.push_back(&t);
        }

    u32 countsAt = Begin(PATH_TAG_MAP_COUNTS, out);
    unsigned countsOffset = out->Count();
    Grow(out, 32);
    End(countsAt, out);

    u32 at = Begin(PATH_TAG_START_POINTS, out);
    for (const PathPointD &p : seeds) {
        PutF32(out, (float)p.x);
        PutF32(out, (float)p.y);
    }
    End(at, out);

    at = Begin(PATH_TAG_VERTICES, out);
    for (const PathPointD &v : vertices) {
        PutF32(out, (float)v.x);
        PutF32(out, (float)v.y);
    }
    End(at, out);

    at = Begin(PATH_TAG_TRAPEZOIDS, out);
    bool infinite = false;
    for (Trap *t : live) {
        for (Trap *n : {t->above[0], t->above[1], t->below[0], t->below[1]})
            PutU32(out, n && !n->dead ? n->id : PATH_NULL_INDEX);
        PutU16(out, t->portalLeft);
        PutU16(out, t->portalRight);
        float yTop = (float)t->top.y, yBottom = (float)t->bottom.y;
        float xlt = (float)t->xLeftTop, xrt = (float)t->xRightTop;
        float xlb = (float)t->xLeftBottom, xrb = (float)t->xRightBottom;
        // Rounding and the tolerances can leave a pair of bounds slightly inverted. The lesser one
        // is raised, so a right x of 4.99 against a left x of 5 is written as 5.
        if (xrt < xlt)
            xrt = xlt;
        if (xrb < xlb)
            xrb = xlb;
        if (yTop < yBottom)
            yTop = yBottom;
        // Open sides and heights are infinite and show up here if the flood reached them. The
        // record is still finished, then the map fails with one message.
        for (float v : {yTop, yBottom, xlt, xrt, xlb, xrb}) {
            if (!std::isfinite(v))
                infinite = true;
            PutF32(out, v);
        }
    }
    End(at, out);
    if (infinite) {
        LogMsg(LOG_TYPE_ERROR, "Failure: Infinite trapezoid bounds");
        Fail(nullptr);
    }

    at = Begin(PATH_TAG_ROOT, out);
    *Grow(out, 1) = root->type;
    End(at, out);

    at = Begin(PATH_TAG_X_NODES, out);
    auto ref = [](const Node *n) { return n && !n->dead ? n->index : PATH_NULL_INDEX; };
    for (Node *n : xs) {
        u32 a = 0, b = 0;
        // A missing vertex fails the map, while index 0 is written to keep the record's layout.
        if (!FindVertex(n->seg.start, &a))
            Fail("start");
        if (!FindVertex(n->seg.end, &b))
            Fail("end");
        PutU32(out, a);
        PutU32(out, b);
        PutU32(out, ref(n->child0));
        PutU32(out, ref(n->child1));
    }
    End(at, out);

    at = Begin(PATH_TAG_Y_NODES, out);
    for (Node *n : ys) {
        u32 v = 0;
        if (!FindVertex(n->p, &v))
            Fail("vertex");
        PutU32(out, v);
        PutU32(out, ref(n->child0));
        PutU32(out, ref(n->child1));
    }
    End(at, out);

    at = Begin(PATH_TAG_SINK_NODES, out);
    for (Node *n : sinks) {
        if (!n->trap || n->trap->dead)
            Fail("sink");
        PutU32(out, n->trap ? n->trap->id : 0);
    }
    End(at, out);

    at = Begin(PATH_TAG_PORTAL_TRAPEZOIDS, out);
    for (Trap *t : portalTrapezoids)
        PutU32(out, t->id);
    End(at, out);

    at = Begin(PATH_TAG_PORTALS, out);
    for (const PortalRec &p : portals) {
        if (!p.list[SIDE_LEFT].empty() && !p.list[SIDE_RIGHT].empty())
            Fail("!curr->trapezoidList[SIDE_LEFT].count || !curr->trapezoidList[SIDE_RIGHT].count");
        PutU16(out, (u16)p.count);
        PutU16(out, (u16)p.first);
        PutU16(out, p.def.otherMap);
        PutU16(out, p.def.portalId);
        *Grow(out, 1) = p.def.sides;
    }
    End(at, out);

    // Taken again from the offset, since the array has grown after the space was reserved.
    u8 *c = out->Ptr(countsOffset);
    const u32 counts[8] = {(u32)seeds.size(), (u32)vertices.size(), (u32)live.size(), (u32)xs.size(),
                           (u32)ys.size(), (u32)sinks.size(), (u32)portals.size(),
                           (u32)portalTrapezoids.size()};
    for (int i = 0; i < 8; ++i)
        StoreU32Le(c + 4 * i, counts[i]);
}

void Progress(MsProgress *progress, float fraction) {
    if (progress)
        MsProgressSetFraction(progress, fraction);
}
void Push(MsProgress *progress, float cost) {
    if (progress)
        MsProgressPush(progress, cost);
}
void Pop(MsProgress *progress) {
    if (progress)
        MsProgressPop(progress);
}

// Builds and writes one map; false when it failed (the records may be partly written).
bool BuildMap(unsigned mapIndex, const PathSegment *segments, unsigned segmentCount,
              const PathBuildPortal *portals, unsigned portalCount, const PathBuildSeed *seeds,
              unsigned seedCount, std::unordered_map<u32, PathBuildEndpoint> *endpoints,
              MsProgress *progress, TArray<u8> *out, std::vector<PathBuildPortal> *written) {
    MapBuild b;
    b.mapIndex = mapIndex;
    for (unsigned i = 0; i < portalCount; ++i)
        b.portals.push_back({portals[i], {}, 0, 0});
    for (unsigned i = 0; i < seedCount; ++i)
        b.seeds.push_back({seeds[i].x, seeds[i].y});
    // The decomposition starts as one trapezoid covering the whole plane, with open sides and
    // infinite top and bottom; the insertions divide it further.
    Trap *all = b.NewTrap();
    all->top = {0, INF};
    all->bottom = {0, -INF};
    all->xLeftTop = all->xLeftBottom = -INF;
    all->xRightTop = all->xRightBottom = INF;
    b.root = b.NewSink(all);

    Push(progress, 0.8f);
    PathBspTree *tree = PathBspCreate();
    for (unsigned i = 0; i < segmentCount && !b.failed; ++i) {
        b.Insert(tree, segments[i]);
        Progress(progress, (float)(i + 1) / (float)segmentCount);
    }
    PathBspDestroy(tree);
    Pop(progress);
    if (b.failed) {
        LogMsg(LOG_TYPE_ERROR, "Path build: map %u: %s", mapIndex, b.failure ? b.failure : "failed");
        return false;
    }

    Push(progress, 0.1f);
    // The order matters: Splice retires sinks that Flood would otherwise mark, and Prune judges by
    // Flood's marks.
    b.Splice();
    b.Flood();
    bool any = b.Prune();
    Pop(progress);
    if (!any) {
        LogMsg(LOG_TYPE_ERROR, "Path build: map %u: the seeds reach no walkable space", mapIndex);
        return false;
    }

    Push(progress, 0.1f);
    // Map 0 is built first, so there are no endpoints yet that it could be aligned to.
    if (mapIndex != 0)
        b.AlignPortals(endpoints);
    if (!b.failed)
        b.CollectPortals(endpoints);
    Pop(progress);
    if (b.failed) {
        if (b.failure)
            LogMsg(LOG_TYPE_ERROR, "Path build: map %u: %s", mapIndex, b.failure);
        return false;
    }
    b.Write(out);
    for (const PortalRec &p : b.portals)
        written->push_back(p.def);
    if (b.failed && b.failure)
        LogMsg(LOG_TYPE_ERROR, "Path build: map %u: %s", mapIndex, b.failure);
    return !b.failed;
}

}  // namespace

// Seeds from this call belong to map 0. A value out of range stops the call, but the seeds before
// it stay in the input.
BOOL PathBuildAddSeeds(unsigned count, const float *xy, PathBuildInput *input) {
    for (unsigned i = 0; i < count; ++i) {
        float x = xy[2 * i], y = xy[2 * i + 1];
        // The negated comparisons also refuse NaN.
        if (!(x < 131071.0f && x > -131071.0f) || !(y < 131071.0f && y > -131071.0f)) {
            LogMsg(LOG_TYPE_ERROR, "Path build: seed (%g, %g) out of range", (double)x, (double)y);
            return FALSE;
        }
        auto quantise = [](float v) {
            // Rounds to an integer, then drops to a multiple of 4 towards zero: 10.6 becomes 11,
            // then 2, then 8. The range check keeps the quotient within 32767, so it fits 16 bits.
            i16 q = (i16)((int)std::nearbyint(v) / 4);
            return (double)q * 4;
        };
        input->seeds.Add({quantise(x), quantise(y), 0});
    }
    return TRUE;
}

// A point starts a segment to the next point unless it is a seed or carries PATH_POINT_NO_START.
// Points of one map have to be consecutive, because portal indices restart whenever the map
// changes.
BOOL PathBuildAddPoints(unsigned count, const PathPoint *points, PathBuildInput *input) {
    u32 lastMap = 0xFFFFFFFF;
    unsigned base = 0;
    for (unsigned i = 0; i < count; ++i) {
        const PathPoint &p = points[i];
        if (p.map != lastMap) {
            lastMap = p.map;
            base = input->portals.Count();
        }
        if (p.flags & PATH_POINT_SEED) {
            if (std::isfinite(p.x) && std::isfinite(p.y))
                input->seeds.Add({(double)p.x, (double)p.y, p.map});
            else
                LogMsg(LOG_TYPE_DEBUG, "Degenerate pathing segment at (%g, %g)", (double)p.x, (double)p.y);
            continue;
        }
        if (p.flags & PATH_POINT_NO_START)
            continue;
        if (i + 1 >= count)
            break;  // a chain left open at the end of the list has no next point
        const PathPoint &q = points[i + 1];
        PathPointD a = {p.x, p.y}, b = {q.x, q.y};
        unsigned swapped = 0;
        // Makes the upper end, or the one with the larger x when level, the start, as
        // InsertSubsegment expects.
        if (b.y > a.y || (b.y == a.y && b.x > a.x)) {
            std::swap(a, b);
            swapped = 1;
        }
        // Dropped before its portal is added, so a rejected segment leaves no gap in the portal
        // indices.
        if ((a.x == b.x && a.y == b.y) || !std::isfinite(a.x) || !std::isfinite(a.y) ||
            !std::isfinite(b.x) || !std::isfinite(b.y)) {
            LogMsg(LOG_TYPE_DEBUG, "Degenerate pathing segment at (%g, %g)", (double)(float)a.x,
                   (double)(float)a.y);
            continue;
        }
        PathSegment s;
        s.start = a;
        s.end = b;
        s.vector = {b.x - a.x, b.y - a.y};
        s.map = p.map;
        s.portal = -1;
        if (p.flags & PATH_POINT_PORTAL) {
            // Relative to the map's first portal, matching the per-map list that
            // PathBuildWriteMaps passes to BuildMap. It has to fit i16, where a negative value
            // means no portal.
            unsigned index = input->portals.Count() - base;
            if (index > 0x7FFF) {
                LogMsg(LOG_TYPE_ERROR, "Path build: too many portals on map %u", p.map);
                return FALSE;
            }
            s.portal = (i16)index;
            // Turning the segment round exchanges its sides: flag 8 gives 1, or 2 when swapped,
            // flag 0x10 gives 2, or 1 when swapped, and both together give 3 either way.
            u8 sides = (u8)(((p.flags & 8) ? 1 + swapped : 0) | ((p.flags & 0x10) ? 2 - swapped : 0));
            input->portals.Add({p.map, p.otherMap, p.portalId, sides});
        }
        input->segments.Add(s);
    }
    return TRUE;
}

// Builds the maps in ascending index and appends them to one record. Endpoints collected from the
// maps already built steer the portal cuts of the following ones, so the order is part of the
// result. On failure the record is still closed, with the number of maps finished so far.
BOOL PathBuildWriteMaps(const PathBuildInput &input, unsigned propEntryCount, MsProgress *progress,
                        TArray<u8> *out, unsigned *mapCountOut) {
    u32 recordAt = Begin(PATH_TAG_MAPS, out);
    unsigned countAt = out->Count();
    PutU32(out, 0);
    std::unordered_map<u32, PathBuildEndpoint> endpoints;
    std::vector<PathBuildPortal> written;
    unsigned segAt = 0, mapIndex = 0;
    const unsigned segCount = input.segments.Count();
    BOOL ok = TRUE;
    if (!segCount) {
        LogMsg(LOG_TYPE_ERROR, "Failed to build path map for map index %d", 0);
        ok = FALSE;
    }
    while (ok && segAt < segCount) {
        // Segments must come grouped by map, starting at 0 without gaps; a map that contributed
        // none ends the build here.
        if (input.segments[segAt].map != mapIndex) {
            LogMsg(LOG_TYPE_ERROR, "Path build: map %u has no segments", mapIndex);
            LogMsg(LOG_TYPE_ERROR, "Failed to build path map for map index %d", (int)mapIndex);
            ok = FALSE;
            break;
        }
        unsigned segEnd = segAt;
        while (segEnd < segCount && input.segments[segEnd].map == mapIndex)
            ++segEnd;
        std::vector<PathBuildPortal> portals;
        for (const PathBuildPortal &p : input.portals)
            if (p.map == mapIndex)
                portals.push_back(p);
        std::vector<PathBuildSeed> seeds;
        for (const PathBuildSeed &s : input.seeds)
            if (s.map == mapIndex)
                seeds.push_back(s);
        // Map 0 takes the whole share of the progress; the others add none.
        Push(progress, mapIndex == 0 ? 1.0f : 0.0f);
        bool built = BuildMap(mapIndex, input.segments.Ptr() + segAt, segEnd - segAt, portals.data(),
                              (unsigned)portals.size(), seeds.data(), (unsigned)seeds.size(),
                              &endpoints, progress, out, &written);
        Pop(progress);
        if (!built) {
            LogMsg(LOG_TYPE_ERROR, "Failed to build path map for map index %d", (int)mapIndex);
            ok = FALSE;
            break;
        }
        segAt = segEnd;
        // Map indices are packed into the upper 16 bits of the portal keys, so they must not
        // exceed 0xFFFF.
        if (++mapIndex > 0xFFFF) {
            ok = FALSE;
            break;
        }
    }
    // Portals are paired by id when the payload loads: a portal into a map that was never built,
    // or ids that would pair one portal twice, would make the payload unloadable.
    std::unordered_map<u32, std::pair<u16, size_t>> keys;
    std::vector<bool> paired(written.size());
    for (size_t i = 0; ok && i < written.size(); ++i) {
        const PathBuildPortal &p = written[i];
        if (p.otherMap >= mapIndex) {
            LogMsg(LOG_TYPE_ERROR, "Path build: a portal of map %u leads to map %u, which was not built",
                   p.map, p.otherMap);
            ok = FALSE;
            break;
        }
        // Looks for an earlier portal on the target map with the same id. It must lead back to
        // this map and still be unpaired: the two halves of a portal within map 0 with id 7 find
        // each other, while a third record with that id fails.
        auto found = keys.find(((u32)p.otherMap << 16) | p.portalId);
        if (found != keys.end()) {
            if (found->second.first != p.map || paired[found->second.second]) {
                LogMsg(LOG_TYPE_ERROR, "Path build: portal id %u of map %u pairs more than once",
                       p.portalId, p.map);
                ok = FALSE;
                break;
            }
            paired[found->second.second] = paired[i] = true;
        }
        // Stored after the lookup so that a portal within one map does not find itself.
        keys.emplace(((u32)p.map << 16) | p.portalId, std::make_pair(p.otherMap, i));
    }
    StoreU32Le(out->Ptr(countAt), mapIndex);
    End(recordAt, out);
    if (mapCountOut)
        *mapCountOut = mapIndex;
    if (ok && mapIndex < propEntryCount) {
        LogMsg(LOG_TYPE_ERROR,
               "This map has %u pathable props but only %u pathing maps were built. This can happen "
               "when there are props that have nothing but degenerate pathing segments. Check for "
               "props that have been placed in ways that would invalidate their pathing.  For "
               "example a horizontal walkable plane that has been rotated making it vertical would "
               "cause this error.Check ZedIduz.log for the locations of the degenerate pathing data.",
               propEntryCount, mapIndex);
        ok = FALSE;
    }
    return ok;
}
