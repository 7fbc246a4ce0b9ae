/*
 * Reads quads from a binary chunk, indexes their centres in a tree and answers which of them lie
 * near an eye point. Loading fills the occluder array and only marks the tree stale; a later range
 * query or tree description rebuilds it from scratch. Nodes refer to occluders by array index, so
 * the tree holds good only while that array stays as it was at the build. Building, querying and
 * describing are all loops, which keeps a deep tree from exhausting the call stack.
 */
#include "Engine/Map/Occluders/Occluders.h"

#include <bit>
#include <cmath>
#include <vector>

#include "Base/Os/ByteOrder.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/Services/MsChunk.h"

namespace {

constexpr unsigned QUAD_POINTS = 4;
constexpr int NONE = -1;

struct Occluder {
    u32 id;
    Coord3f points[QUAD_POINTS];
    Coord3f centre;
    HGrModel display;
};

// Pivot 0 fills before pivot 1, and a child exists only once both are set. radius[side] is the
// largest distance from that side's pivot to any centre routed below it; it says nothing about how
// far the quads themselves extend.
struct TreeNode {
    int pivot[2] = {NONE, NONE};  // occluder indices
    float radius[2] = {0, 0};
    int child[2] = {NONE, NONE};  // node indices
};

float Distance2(const Coord3f &a, const Coord3f &b) {
    float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

}  // namespace

struct OccludersElement {
    std::vector<Occluder> occluders;
    std::vector<TreeNode> nodes;  // nodes[0] is the root once built
    BOOL rebuild = TRUE;
    BOOL display = FALSE;
};

// Insertion walks down from the root without recursion: occluders sharing a centre form a chain
// as deep as their number. An occluder at the same centre as the one before follows the same
// path (routing depends on the pivots' centres only, and the radii on that path already cover
// it), so it starts where that one stopped.
static void TreeBuild(OccludersElement *el) {
    el->nodes.clear();
    el->nodes.emplace_back();
    int lastNode = 0;
    // Points into the occluder array, which does not grow during the build.
    const Coord3f *lastCentre = nullptr;
    for (int index = 0; index < (int)el->occluders.size(); ++index) {
        const Coord3f &c = el->occluders[index].centre;
        int node = 0;
        if (lastCentre && lastCentre->x == c.x && lastCentre->y == c.y && lastCentre->z == c.z)
            node = lastNode;
        for (;;) {
            TreeNode &n = el->nodes[node];
            if (n.pivot[0] == NONE) {
                n.pivot[0] = index;
                break;
            }
            if (n.pivot[1] == NONE) {
                n.pivot[1] = index;
                break;
            }
            float dA = Distance2(c, el->occluders[n.pivot[0]].centre);
            float dB = Distance2(c, el->occluders[n.pivot[1]].centre);
            // The nearer pivot wins and a tie goes to side 1. With pivots at x = 0 and x = 100, a
            // centre at x = 30 gives dA = 900 and dB = 4900, so it goes to side 0 and raises that
            // radius to at least 30.
            int side = dB > dA ? 0 : 1;
            float d = side ? dB : dA;
            // Compared as squares, so the root is taken only when the radius grows. Every node on
            // the way down is widened, which the pruning in the range query relies on.
            if (n.radius[side] * n.radius[side] < d)
                n.radius[side] = std::sqrt(d);
            int next = n.child[side];
            if (next == NONE) {
                next = (int)el->nodes.size();
                el->nodes[node].child[side] = next;  // n may move with the vector
                el->nodes.emplace_back();
            }
            node = next;
        }
        lastNode = node;
        lastCentre = &c;
    }
    el->rebuild = FALSE;
}

static void TreeEnsure(OccludersElement *el) {
    if (el->rebuild)
        TreeBuild(el);
}

OccludersElement *OccludersCreate() {
    return new OccludersElement();
}

static BOOL ReadOccluders(OccludersElement *el, const u8 *cursor, const u8 *end) {
    if (end - cursor < 8 || LoadU32Le(cursor) != OCCLUDERS_MAGIC ||
        LoadU32Le(cursor + 4) != OCCLUDERS_VERSION)
        return FALSE;
    cursor += 8;
    if (!MsChunkReadTag(MAP_STAGE_STRIP, &cursor, end, 0, nullptr) || end - cursor < 2)
        return FALSE;
    unsigned n = LoadU16Le(cursor);
    cursor += 2;
    // Each occluder takes at least its count byte and id.
    if ((u64)n * 5 > (u64)(end - cursor))
        return FALSE;
    el->occluders.reserve(el->occluders.size() + n);
    for (unsigned i = 0; i < n; ++i) {
        if (end - cursor < 5)
            return FALSE;
        unsigned m = cursor[0];
        u32 id = LoadU32Le(cursor + 1);
        cursor += 5;
        // The count check above covers only 5 bytes per record, so the 12 bytes of each point are
        // checked here before they are read or skipped.
        if ((u64)(end - cursor) < (u64)m * 12)
            return FALSE;
        // The occlusion set-up takes exactly four points per occluder.
        if (m != QUAD_POINTS) {
            LogMsg(LOG_TYPE_ERROR, "Occluder %u has %u points, not 4: skipped.", id, m);
            // Steps over the points so that the next record is read from its start; the load still
            // succeeds without this occluder.
            cursor += m * 12;
            continue;
        }
        Occluder o = {};
        o.id = id;
        Coord3f sum = {0, 0, 0};
        for (unsigned k = 0; k < QUAD_POINTS; ++k, cursor += 12) {
            o.points[k] = {LoadF32Le(cursor), LoadF32Le(cursor + 4), LoadF32Le(cursor + 8)};
            sum.x += o.points[k].x;
            sum.y += o.points[k].y;
            sum.z += o.points[k].z;
        }
        o.centre = {sum.x / QUAD_POINTS, sum.y / QUAD_POINTS, sum.z / QUAD_POINTS};
        el->occluders.push_back(o);
        el->rebuild = TRUE;
    }
    // The list must be followed by a readable end tag, or the whole load fails even though its
    // occluders were read.
    return MsChunkReadTag(MAP_STAGE_STRIP, &cursor, end, MS_CHUNK_TAG_END, nullptr);
}

OccludersElement *OccludersLoad(u32 bytes, const void *data) {
    OccludersElement *el = OccludersCreate();
    const u8 *cursor = (const u8 *)data;
    // A failed read can leave some occluders behind, so the partly filled element is destroyed
    // rather than returned.
    if (!data || !ReadOccluders(el, cursor, cursor + bytes)) {
        OccludersDestroy(el);
        return nullptr;
    }
    return el;
}

void OccludersDestroy(OccludersElement *el) {
    ASSERT(el);
    for (Occluder &o : el->occluders)
        if (o.display)
            HandleClose(o.display);
    delete el;
}

// The range query runs on an explicit stack for the same reason as the insertion.
void OccludersGetQuads(OccludersElement *el, const Coord3f *eye, TArray<Coord3f> *points,
                       u32 *quadCount) {
    ASSERT(el);
    *quadCount = 0;
    if (el->occluders.empty())
        return;
    TreeEnsure(el);
    const float range2 = OCCLUDERS_RANGE * OCCLUDERS_RANGE;
    std::vector<int> stack = {0};
    while (!stack.empty()) {
        const TreeNode &n = el->nodes[stack.back()];
        stack.pop_back();
        BOOL search[2] = {FALSE, FALSE};
        for (int side = 0; side < 2; ++side) {
            if (n.pivot[side] == NONE)
                continue;
            const Occluder &o = el->occluders[n.pivot[side]];
            float d = Distance2(*eye, o.centre);
            // The limit is inclusive and looks at the centre alone: a quad whose corner is in
            // range but whose centre is not is left out.
            if (range2 >= d) {
                points->AddN(o.points, QUAD_POINTS);
                ++*quadCount;
            }
            // By the triangle inequality, nothing below this side can be in range if its pivot is
            // farther than the range plus the radius. A pivot 25000 away with radius 6000 is
            // searched (25000 <= 26000) though not itself handed on; with radius 3000 the subtree
            // is skipped.
            search[side] = n.child[side] != NONE && std::sqrt(d) <= OCCLUDERS_RANGE + n.radius[side];
        }
        // Child A's side is searched before child B's.
        for (int side = 1; side >= 0; --side)
            if (search[side])
                stack.push_back(n.child[side]);
    }
}

void OccludersAddDebugModels(OccludersElement *el, TArray<HGrModel> *models) {
    ASSERT(el);
    if (!el->display)
        return;
    for (const Occluder &o : el->occluders)
        if (o.display)
            models->Add(o.display);
}

void OccludersToggleDisplay(OccludersElement *) {
    LogMsg(LOG_TYPE_DEBUG, "Occlusion plane rendering is only enabled for Dev. build versions.");
}

unsigned OccludersGetCount(const OccludersElement *el) {
    return el ? (unsigned)el->occluders.size() : 0;
}

// Occluders 1, 2 and 3 with centres at x = 0, 100 and 30 give "(1 2 A:(3 - A:- B:-) B:-)". An
// element without occluders gives "(- - A:- B:-)".
std::string OccludersDescribeTree(OccludersElement *el) {
    TreeEnsure(el);
    auto id = [el](int index) {
        return index == NONE ? std::string("-") : std::to_string(el->occluders[index].id);
    };
    // Written out with a stack of pending text pieces: chains may be deep.
    std::string out;
    std::vector<std::pair<int, const char *>> stack = {{0, nullptr}};
    while (!stack.empty()) {
        auto [node, text] = stack.back();
        stack.pop_back();
        // Text has to be tested before the node, because text entries carry NONE as their node and
        // would otherwise print as "-".
        if (text) {
            out += text;
            continue;
        }
        if (node == NONE) {
            out += "-";
            continue;
        }
        const TreeNode &n = el->nodes[node];
        out += "(" + id(n.pivot[0]) + " " + id(n.pivot[1]) + " A:";
        // Pushed last piece first, since the stack hands them back in reverse: child A, " B:",
        // child B, then the closing bracket.
        stack.push_back({NONE, ")"});
        stack.push_back({n.child[1], nullptr});
        stack.push_back({NONE, " B:"});
        stack.push_back({n.child[0], nullptr});
    }
    return out;
}
