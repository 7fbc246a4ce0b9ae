/*
 * Simplifies an indexed triangle mesh by merging vertices along edges, cheapest edge first, and
 * appends the surviving triangles to the output. Vertices are never repositioned, so the result
 * indexes the caller's own vertex array. Run takes one CMeshReducer through Build, LockVertices,
 * Reduce and OutputIndices in that order, because edge costs depend on the error sums and the
 * locks. Reduce draws edges from a priority queue; each collapse rewires faces and edges and
 * prices the edges around the kept vertex again. Vertices welded at one position collapse together
 * so that seams do not tear open.
 */
#include "Engine/Services/MeshReduce/MeshReduce.h"

#include <float.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <limits>
#include <unordered_map>
#include <vector>

#include "Base/Rtl/List.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/PriQ.h"

namespace {

constexpr float kInfinite = std::numeric_limits<float>::infinity();
constexpr u32 kNone = ~0u;
constexpr unsigned kEdgeBoundary = 2;  // the welded adjacency has no neighbour across it
constexpr unsigned kEdgeSeam     = 4;  // the neighbour through positions is not the one through indices

// The table-driven square root, kept to the values it was made for: 0 for zero and subnormal
// values, and infinities and NaNs as they are.
float FastSqrt(float value) {
    if (!(value >= FLT_MIN))
        return value > 0 ? 0 : value;
    if (value == kInfinite)
        return value;
    MathFastSqrt(&value);
    return value;
}

// aa ab ac ad bb bc bd cc cd dd, each times a weight, then the weight.
struct Quadric {
    float v[11] = {};

    // Adds the squared distance to the plane as a quadratic form, storing only the upper triangle
    // of the symmetric matrix. The last slot takes the weight without scale, so dividing by it
    // later leaves scale as a real penalty.
    void AddPlane(const float n[3], float d, float weight, float scale) {
        const float p[4] = {n[0], n[1], n[2], d};
        float w = weight * scale;
        unsigned k = 0;
        for (unsigned i = 0; i < 4; ++i) {
            for (unsigned j = i; j < 4; ++j)
                v[k++] += p[i] * p[j] * w;
        }
        v[10] += weight;
    }
    void Add(const Quadric &other) {
        for (unsigned i = 0; i < 11; ++i)
            v[i] += other.v[i];
    }
    // p^T Q p for the point p (w = 1).
    float Eval(const float p[3]) const {
        float x = p[0], y = p[1], z = p[2];
        // Mixed terms count twice because only one of each pair is stored. For the plane z = 2
        // with weight 3 the slots hold cc 3, cd -6 and dd 12, and a point at z 5 gives 75 - 60 +
        // 12 = 27, which is 3 times the squared distance 9.
        return v[0] * x * x + 2 * v[1] * x * y + 2 * v[2] * x * z + 2 * v[3] * x + v[4] * y * y +
               2 * v[5] * y * z + 2 * v[6] * y + v[7] * z * z + 2 * v[8] * z + v[9];
    }
};

// w, w u, w v, w (u^2 + v^2).
struct UvQuadric {
    float v[4] = {};

    void Add(const UvQuadric &other) {
        for (unsigned i = 0; i < 4; ++i)
            v[i] += other.v[i];
    }
};

// A vertex keeps its place in m_verts after it has moved, since groups refer to it by number. The
// sums q and uvq grow as other vertices collapse onto it.
struct Vertex {
    UvQuadric uvq;
    u32 index = 0;
    BOOL locked = FALSE;
    float pos[3] = {};
    Quadric q;
    int group = -1;  // welded group, or -1
    float uv[2] = {};
    bool moved = false;       // collapsed onto another vertex: no faces, no edges
    std::vector<u32> faces;   // the live faces that use it
};

// Dead faces keep their slot so that the face numbers in the vertex lists stay valid.
struct Face {
    u32 v[3];
    bool alive = true;

    bool Has(u32 vertex) const { return v[0] == vertex || v[1] == vertex || v[2] == vertex; }
};

// Records are recycled through m_freeEdges. The ends in v must match the record's key in
// m_edgeTable; collapseVertex is the end that would disappear, chosen by ComputeEdgeCost.
struct Edge {
    u32 v[2] = {kNone, kNone};  // ends in the direction of the first triangle that used it
    unsigned flags = 0;
    TPriQLink<float> link;
    u32 collapseVertex = kNone;
    bool live = false;
};

// Orders the ends so that both directions share a key: (7, 3) and (3, 7) both give 0x00030007.
// Both must fit in 16 bits, which the u16 indices guarantee.
u32 EdgeKey(u32 a, u32 b) {
    return a < b ? (a << 16 | b) : (b << 16 | a);
}

void Sub3(float out[3], const float a[3], const float b[3]) {
    out[0] = a[0] - b[0];
    out[1] = a[1] - b[1];
    out[2] = a[2] - b[2];
}
void Cross3(float out[3], const float a[3], const float b[3]) {
    float x = a[1] * b[2] - a[2] * b[1];
    float y = a[2] * b[0] - a[0] * b[2];
    float z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}
float Dot3(const float a[3], const float b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Scales v to unit length with the table-driven reciprocal root; FALSE for a zero (or subnormal,
// or not finite) length, whose direction is undefined.
BOOL FastNormalize(float v[3]) {
    float lengthSq = Dot3(v, v);
    if (!(lengthSq >= FLT_MIN) || lengthSq == kInfinite)
        return FALSE;
    float inv = lengthSq;
    MathFastRecipSqrt(&inv);
    v[0] *= inv;
    v[1] *= inv;
    v[2] *= inv;
    return TRUE;
}

// Holds the working state of one reduction. A live edge is found by its ends through m_edgeTable
// and by its cost through m_queue, so both have to stay in step with the edge's ends and the face
// lists when the mesh changes.
class CMeshReducer {
public:
    CMeshReducer() : m_queue(LINK_OFFSET(Edge, link)) {}
    // The queue points into the edge records, and m_edges, declared later, is destroyed before
    // m_queue, so the queue is emptied here while the records still exist.
    ~CMeshReducer() { m_queue.Clear(); }

    void Build(const MeshReduceVertexLayout *layout, unsigned vertexCount, const void *vertices,
               unsigned indexCount, const u16 *indices, const MeshReduceAdjacency *adjacency,
               float boundaryWeight, float seamWeight);
    void LockVertices(unsigned lockedCount, const u16 *locked);
    void Reduce(bool toError, float maxError, unsigned maxSteps);
    void OutputIndices(TArray<u16> *out) const;

private:
    u32 FindEdge(u32 a, u32 b) const {
        auto it = m_edgeTable.find(EdgeKey(a, b));
        return it == m_edgeTable.end() ? kNone : it->second;
    }
    u32 AddEdge(u32 a, u32 b);
    void RemoveEdge(u32 slot);
    bool HasFace(u32 a, u32 b) const {
        for (u32 f : m_verts[a].faces) {
            if (m_faces[f].Has(b))
                return true;
        }
        return false;
    }
    // The cross product of a face's sides, with one vertex optionally standing in for another.
    void FaceCross(const Face &face, u32 from, u32 to, float out[3]) const;
    float FaceUvArea(const Face &face, u32 from, u32 to) const;
    std::vector<u32> Neighbours(u32 vertex) const;
    void Members(u32 vertex, std::vector<u32> *out) const;

    void ComputeEdgeCost(Edge &edge);
    void SetPriority(Edge &edge, float priority);
    bool TestMove(u32 from, u32 to) const;
    bool VerifyCollapse(Edge &edge);
    void CollapseEdge(Edge &edge);
    void MoveVertex(u32 from, u32 to);
    u32 NearestUvCopy(u32 vertex, u32 target) const;
    void WeldedCopies(const Edge &edge, std::vector<std::pair<u32, u32>> *out) const;

    bool m_hasUv = false;
    std::vector<Vertex> m_verts;
    std::vector<Face> m_faces;
    std::vector<std::vector<u32>> m_groups;
    TPriQ<Edge, TPriQLowestFirst<float>> m_queue;
    std::deque<Edge> m_edges;  // records never move: the queue points at them
    std::vector<u32> m_freeEdges;
    std::unordered_map<u32, u32> m_edgeTable;
};

u32 CMeshReducer::AddEdge(u32 a, u32 b) {
    u32 key = EdgeKey(a, b);
    auto it = m_edgeTable.find(key);
    if (it != m_edgeTable.end())
        return it->second;
    u32 slot;
    if (!m_freeEdges.empty()) {
        slot = m_freeEdges.back();
        m_freeEdges.pop_back();
    } else {
        slot = (u32)m_edges.size();
        m_edges.emplace_back();
    }
    Edge &edge = m_edges[slot];
    edge.v[0] = a;
    edge.v[1] = b;
    edge.flags = 0;
    edge.collapseVertex = kNone;
    edge.live = true;
    m_edgeTable.emplace(key, slot);
    return slot;
}

// Must run while v still holds the ends the record is filed under. The record leaves the queue
// before its slot is offered for reuse.
void CMeshReducer::RemoveEdge(u32 slot) {
    Edge &edge = m_edges[slot];
    if (edge.link.IsLinked())
        m_queue.Remove(edge.link.GetIndex());
    m_edgeTable.erase(EdgeKey(edge.v[0], edge.v[1]));
    edge.live = false;
    m_freeEdges.push_back(slot);
}

// With from set to kNone no corner matches and the face is taken as it stands. The length of the
// result is twice the triangle's area.
void CMeshReducer::FaceCross(const Face &face, u32 from, u32 to, float out[3]) const {
    const float *p[3];
    for (unsigned i = 0; i < 3; ++i)
        p[i] = m_verts[face.v[i] == from ? to : face.v[i]].pos;
    float e1[3], e2[3];
    Sub3(e1, p[1], p[0]);
    Sub3(e2, p[2], p[0]);
    Cross3(out, e1, e2);
}

float CMeshReducer::FaceUvArea(const Face &face, u32 from, u32 to) const {
    if (!m_hasUv)
        return 0;
    const float *t[3];
    for (unsigned i = 0; i < 3; ++i)
        t[i] = m_verts[face.v[i] == from ? to : face.v[i]].uv;
    float cross = (t[1][0] - t[0][0]) * (t[2][1] - t[0][1]) - (t[2][0] - t[0][0]) * (t[1][1] - t[0][1]);
    // The absolute value makes a mirrored mapping count like a plain one; corners (0,0), (1,0) and
    // (0,1) give 0.5.
    return 0.5f * std::fabs(cross);
}

std::vector<u32> CMeshReducer::Neighbours(u32 vertex) const {
    std::vector<u32> out;
    for (u32 f : m_verts[vertex].faces) {
        for (u32 c : m_faces[f].v) {
            if (c != vertex && std::find(out.begin(), out.end(), c) == out.end())
                out.push_back(c);
        }
    }
    return out;
}

// The vertex and its welded copies.
void CMeshReducer::Members(u32 vertex, std::vector<u32> *out) const {
    out->clear();
    int group = m_verts[vertex].group;
    // Groups are not trimmed, so the list may hold copies that have already moved; callers test
    // for that where it matters.
    if (group < 0)
        out->push_back(vertex);
    else
        *out = m_groups[(unsigned)group];
}

// The stages build on each other: groups, faces and edges, texture sums, extra planes along
// borders, and last the sums over welded copies, so that these take in everything before them.
void CMeshReducer::Build(const MeshReduceVertexLayout *layout, unsigned vertexCount,
                         const void *vertices, unsigned indexCount, const u16 *indices,
                         const MeshReduceAdjacency *adjacency, float boundaryWeight,
                         float seamWeight) {
    m_hasUv = layout->uvOffset != MESH_REDUCE_NO_UV;
    m_verts.resize(vertexCount);
    for (unsigned i = 0; i < vertexCount; ++i) {
        const u8 *src = (const u8 *)vertices + (size_t)i * layout->vertexSize;
        Vertex &v = m_verts[i];
        v.index = i;
        memcpy(v.pos, src, sizeof(v.pos));
        if (m_hasUv)
            memcpy(v.uv, src + layout->uvOffset, sizeof(v.uv));
    }

    // Welded groups: [count, then that many vertex indices] ...
    const TArray<u16> &shared = adjacency->sharedVertices;
    // The list 2, 5, 9, 3, 1, 4, 7 builds the groups {5, 9} and {1, 4, 7}. A vertex may belong to
    // one group at most, as its group field holds a single number.
    for (unsigned at = 0; at < shared.Count();) {
        unsigned count = shared[at++];
        ASSERT(at + count <= shared.Count());
        std::vector<u32> members;
        for (unsigned k = 0; k < count; ++k) {
            u16 member = shared[at++];
            ASSERT(member < m_verts.size());
            Vertex *v0 = &m_verts[member];
            ASSERT(v0->group == -1);  // v0->shared == NULL
            v0->group = (int)m_groups.size();
            members.push_back(v0->index);
        }
        m_groups.push_back(std::move(members));
    }

    unsigned triangles = indexCount / 3;
    m_faces.resize(triangles);
    std::vector<float> areas(triangles);
    std::vector<std::array<float, 3>> normals(triangles);
    std::vector<bool> hasPlane(triangles);
    for (unsigned t = 0; t < triangles; ++t) {
        Face &face = m_faces[t];
        for (unsigned k = 0; k < 3; ++k)
            face.v[k] = indices[3 * t + k];
        for (unsigned k = 0; k < 3; ++k) {
            u32 a = face.v[k], b = face.v[(k + 1) % 3];
            if (a == b)
                continue;
            Edge &edge = m_edges[AddEdge(a, b)];
            // No neighbour in either table marks a plain boundary; a welded neighbour that the
            // index adjacency lacks marks a seam. Flags add up over the triangles that share the
            // edge.
            int welded = adjacency->weldedAdjacency[3 * t + k];
            if (welded == -1)
                edge.flags |= kEdgeBoundary;
            if (welded != adjacency->adjacency[3 * t + k])
                edge.flags |= kEdgeSeam;
        }
        // Lists the face once per distinct corner, so taking out one entry in MoveVertex removes
        // it completely.
        for (unsigned k = 0; k < 3; ++k) {
            if (std::find(face.v, face.v + k, face.v[k]) == face.v + k)
                m_verts[face.v[k]].faces.push_back(t);
        }
        // A triangle of zero area has no plane, and its weight would be 0.
        float n[3];
        FaceCross(face, kNone, kNone, n);
        // The area is read off before FastNormalize scales the length away.
        float area = 0.5f * std::sqrt(Dot3(n, n));
        if (!FastNormalize(n))
            continue;
        float d = -Dot3(n, m_verts[face.v[0]].pos);
        areas[t] = area;
        normals[t] = {n[0], n[1], n[2]};
        hasPlane[t] = true;
        for (u32 c : face.v)
            m_verts[c].q.AddPlane(n, d, area, 1);
    }

    // Runs before the border planes are added, because those put area into slot 10 again and would
    // inflate the texture weight.
    if (m_hasUv) {
        for (Vertex &v : m_verts) {
            float w = v.q.v[10];
            v.uvq.v[0] = w;
            v.uvq.v[1] = w * v.uv[0];
            v.uvq.v[2] = w * v.uv[1];
            v.uvq.v[3] = w * (v.uv[0] * v.uv[0] + v.uv[1] * v.uv[1]);
        }
    }

    // Planes through boundary and seam edges, perpendicular to each triangle along them.
    for (const Edge &edge : m_edges) {
        if (!edge.live || !(edge.flags & (kEdgeBoundary | kEdgeSeam)))
            continue;
        float scale = ((edge.flags & kEdgeBoundary) ? boundaryWeight : 0) +
                      ((edge.flags & kEdgeSeam) ? seamWeight : 0);
        const float *pa = m_verts[edge.v[0]].pos;
        float side[3];
        Sub3(side, m_verts[edge.v[1]].pos, pa);
        for (u32 f : m_verts[edge.v[0]].faces) {
            if (!m_faces[f].Has(edge.v[1]) || !hasPlane[f])
                continue;
            float n[3];
            // The plane contains the edge, so sliding a vertex along a straight border adds no
            // error from it, while pulling the vertex inwards does.
            Cross3(n, side, normals[f].data());
            if (!FastNormalize(n))
                continue;
            float d = -Dot3(n, pa);
            m_verts[edge.v[0]].q.AddPlane(n, d, areas[f], scale);
            m_verts[edge.v[1]].q.AddPlane(n, d, areas[f], scale);
        }
    }

    // Welded copies share one sum.
    for (const std::vector<u32> &members : m_groups) {
        // Summed first and written back in a second loop, or the earlier copies would keep partial
        // totals.
        Quadric q;
        UvQuadric uvq;
        for (u32 m : members) {
            q.Add(m_verts[m].q);
            uvq.Add(m_verts[m].uvq);
        }
        for (u32 m : members) {
            m_verts[m].q = q;
            m_verts[m].uvq = uvq;
        }
    }
}

void CMeshReducer::LockVertices(unsigned lockedCount, const u16 *locked) {
    std::vector<u32> members;
    for (unsigned i = 0; i < lockedCount; ++i) {
        if (locked[i] >= m_verts.size())
            continue;
        // A copy left free would have to follow its locked partner and cannot.
        Members(locked[i], &members);
        for (u32 m : members)
            m_verts[m].locked = TRUE;
    }
}

// The queue orders by the stored priority, so a linked record must leave it before the value
// changes and be added again afterwards.
void CMeshReducer::SetPriority(Edge &edge, float priority) {
    if (edge.link.IsLinked()) {
        if (edge.link.GetPriority() == priority)
            return;
        m_queue.Remove(edge.link.GetIndex());
    }
    edge.link.SetPriority(priority);
    m_queue.Add(&edge);
}

// Prices both directions of the collapse, keeps the cheaper one and queues the edge under it. The
// sums of both ends are combined because the surviving vertex will carry both.
void CMeshReducer::ComputeEdgeCost(Edge &edge) {
    const Vertex &r = m_verts[edge.v[0]];
    const Vertex &s = m_verts[edge.v[1]];
    Quadric q = r.q;
    q.Add(s.q);
    float area = q.v[10];
    UvQuadric uvq = r.uvq;
    uvq.Add(s.uvq);
    float w = m_hasUv ? uvq.v[0] : 0;

    auto positionError = [&](const float p[3]) { return FastSqrt(std::fabs(q.Eval(p)) / area); };
    auto uvError = [&](const float uv[2]) {
        if (!(w > 0))
            return 0.0f;
        // Expands the weighted sum of squared distances from uv to the coordinates gathered in
        // uvq. Weight 2 at (1, 0) gives slots 2, 2, 0, 2; for uv (3, 0) the result is 18 - 12 + 2
        // = 8, which is 2 times the squared distance 4.
        float dist = uvq.v[0] * (uv[0] * uv[0] + uv[1] * uv[1]) -
                     2 * (uv[0] * uvq.v[1] + uv[1] * uvq.v[2]) + uvq.v[3];
        if (dist < 0)
            dist = 0;  // rounding
        return FastSqrt(w * FastSqrt(dist / w) * 1.4142135f / 6.2831855f);
    };
    // costR is the price of moving v[0] onto v[1], measured at v[1]; costS is the reverse. A
    // locked end cannot move but may still receive the other. If neither end has any weight, the
    // division gives NaN, which becomes infinite below.
    float costR = (uvError(s.uv) * w + (r.locked ? kInfinite : positionError(s.pos) * area)) / (w + area);
    float costS = (uvError(r.uv) * w + (s.locked ? kInfinite : positionError(r.pos) * area)) / (w + area);
    // A cost that is not a number never orders the queue.
    if (std::isnan(costR))
        costR = kInfinite;
    if (std::isnan(costS))
        costS = kInfinite;

    u32 from, to;
    float cost;
    // On a tie, two infinite costs included, v[1] is the end to go.
    if (costS > costR) {
        cost = costR;
        from = edge.v[0];
        to = edge.v[1];
    } else {
        cost = costS;
        from = edge.v[1];
        to = edge.v[0];
    }
    edge.collapseVertex = from;
    if (cost < kInfinite) {
        std::vector<u32> members;
        Members(from, &members);
        // Copies of from follow it in CollapseEdge, so their faces are tested as well. A failed
        // test makes the collapse dearer, 0.02 becoming 0.08, but does not forbid it.
        bool ok = TestMove(from, to);
        for (u32 m : members) {
            if (ok && m != from && !m_verts[m].moved)
                ok = TestMove(m, to);
        }
        if (!ok)
            cost *= 4;
    }
    SetPriority(edge, cost);
}

// Tries from at the position of to without changing the mesh. It fails when a remaining face
// nearly vanishes or turns over, or when the remaining faces cover less than 0.6 of the texture
// area that all faces covered before.
bool CMeshReducer::TestMove(u32 from, u32 to) const {
    float oldLength = 0, oldUvArea = 0;
    for (u32 f : m_verts[from].faces) {
        float n[3];
        FaceCross(m_faces[f], kNone, kNone, n);
        oldLength += FastSqrt(Dot3(n, n));
        oldUvArea += FaceUvArea(m_faces[f], kNone, kNone);
    }
    float newUvArea = 0;
    for (u32 f : m_verts[from].faces) {
        const Face &face = m_faces[f];
        if (face.Has(to))
            continue;  // collapses away
        float before[3], after[3];
        FaceCross(face, kNone, kNone, before);
        FaceCross(face, from, to, after);
        if (FastSqrt(Dot3(after, after)) < 0.001f && oldLength >= 0.001f)
            return false;
        if (Dot3(before, after) < 0.001f)
            return false;  // flips or turns edge-on
        newUvArea += FaceUvArea(face, from, to);
    }
    // An area falling from 1.0 to 0.5 fails, as 0.6 > 0.5. Without texture coordinates both sums
    // are 0 and the test passes.
    return !(0.6f * oldUvArea > newUvArea);
}

// Edges between a copy of one end and a copy of the other, other than the edge itself.
void CMeshReducer::WeldedCopies(const Edge &edge, std::vector<std::pair<u32, u32>> *out) const {
    out->clear();
    u32 from = edge.collapseVertex;
    u32 to = edge.v[0] == from ? edge.v[1] : edge.v[0];
    if (m_verts[from].group < 0 && m_verts[to].group < 0)
        return;
    if (m_verts[from].group == m_verts[to].group)
        return;  // both ends at one position: the copies are the ends themselves
    std::vector<u32> froms, tos;
    Members(from, &froms);
    Members(to, &tos);
    for (u32 a : froms) {
        for (u32 b : tos) {
            // If from has the copy 8 and to has the copy 9, the pair 8-9 is reported when that
            // edge exists: it is the same edge in space on the other side of a seam.
            if ((a != from || b != to) && !m_verts[a].moved && FindEdge(a, b) != kNone)
                out->push_back({a, b});
        }
    }
}

// The copies collapse along with the edge, so it may go only at the price of the dearest. An edge
// at 0.1 with a copy at 0.3 is queued again at 0.3, and the false result sends Reduce back to the
// head of the queue.
bool CMeshReducer::VerifyCollapse(Edge &edge) {
    std::vector<std::pair<u32, u32>> copies;
    WeldedCopies(edge, &copies);
    float highest = edge.link.GetPriority();
    for (auto [a, b] : copies)
        highest = std::max(highest, m_edges[FindEdge(a, b)].link.GetPriority());
    if (highest > edge.link.GetPriority()) {
        SetPriority(edge, highest);
        return false;
    }
    return true;
}

// Only a strictly nearer copy replaces target, so target wins ties, as it does without texture
// coordinates, where every distance is 0.
u32 CMeshReducer::NearestUvCopy(u32 vertex, u32 target) const {
    const float *uv = m_verts[vertex].uv;
    auto distSq = [&](u32 c) {
        float du = m_verts[c].uv[0] - uv[0], dv = m_verts[c].uv[1] - uv[1];
        return du * du + dv * dv;
    };
    u32 best = target;
    float bestDist = distSq(target);
    std::vector<u32> copies;
    Members(target, &copies);
    for (u32 c : copies) {
        if (c == target || m_verts[c].moved)
            continue;
        float d = distSq(c);
        if (d < bestDist) {
            best = c;
            bestDist = d;
        }
    }
    return best;
}

void CMeshReducer::CollapseEdge(Edge &edge) {
    // Ends and copies are read before the first MoveVertex, which frees this edge's record and
    // changes the edge table.
    u32 from = edge.collapseVertex;
    ASSERT(from == edge.v[0] || from == edge.v[1]);
    u32 to = edge.v[0] == from ? edge.v[1] : edge.v[0];
    std::vector<std::pair<u32, u32>> copies;
    WeldedCopies(edge, &copies);
    bool sameGroup = m_verts[from].group >= 0 && m_verts[from].group == m_verts[to].group;

    MoveVertex(from, to);
    for (auto [a, b] : copies) {
        // A vertex moves only once: with the pairs 8-9 and 8-10 the second is skipped. Earlier
        // moves may also have removed the edge.
        if (m_verts[a].moved || FindEdge(a, b) == kNone)
            continue;
        Edge &copy = m_edges[FindEdge(a, b)];
        ASSERT((copy.collapseVertex == copy.v[0]) || (copy.collapseVertex == copy.v[1]));
        MoveVertex(a, b);
    }
    // Merging two copies at one position opens no gap, so the other copies can stay.
    if (sameGroup)
        return;
    std::vector<u32> members;
    Members(from, &members);
    // Copies without an edge to the target's group have to follow too, or the surface would split
    // here. They take the target copy with the closest texture coordinates.
    for (u32 m : members) {
        if (!m_verts[m].moved)
            MoveVertex(m, NearestUvCopy(m, to));
    }
}

// Merges from into to: faces that have both die, the others get to as their corner, and the edges
// of from are dropped or filed under to. A locked from is not allowed.
void CMeshReducer::MoveVertex(u32 from, u32 to) {
    Vertex &v0 = m_verts[from];
    ASSERT(!v0.locked);
    // Collected while v0.faces is still filled, since Neighbours works from that list.
    std::vector<u32> neighbours = Neighbours(from);
    std::vector<u32> opposite;  // third corners of the triangles that collapse away
    std::vector<u32> faces;
    faces.swap(v0.faces);
    for (u32 f : faces) {
        Face &face = m_faces[f];
        if (face.Has(to)) {
            face.alive = false;
            for (u32 c : face.v) {
                if (c == from)
                    continue;
                std::vector<u32> &list = m_verts[c].faces;
                auto it = std::find(list.begin(), list.end(), f);
                if (it != list.end()) {
                    *it = list.back();
                    list.pop_back();
                }
                if (c != to)
                    opposite.push_back(c);
            }
        } else {
            for (u32 &c : face.v) {
                if (c == from)
                    c = to;
            }
            m_verts[to].faces.push_back(f);
        }
    }
    v0.moved = true;

    for (u32 x : neighbours) {
        u32 slot = FindEdge(from, x);
        if (slot == kNone)
            continue;
        // The edge goes when it is the collapsed one, when to already has an edge to x and the
        // keys would clash, or when no face joins the two any longer.
        if (x == to || FindEdge(to, x) != kNone || !HasFace(to, x)) {
            RemoveEdge(slot);
            continue;
        }
        Edge &edge = m_edges[slot];
        // The record keeps its slot and its place in the queue. Its old key is erased before the
        // new one is entered, and its cost is computed again below.
        m_edgeTable.erase(EdgeKey(from, x));
        for (u32 &end : edge.v) {
            if (end == from)
                end = to;
        }
        m_edgeTable.emplace(EdgeKey(to, x), slot);
    }
    // A triangle that died may have been the last one between to and its third corner, which would
    // leave an edge without faces.
    for (u32 y : opposite) {
        u32 slot = FindEdge(to, y);
        if (slot != kNone && !HasFace(to, y))
            RemoveEdge(slot);
    }

    // The merged vertex's error must be added before the costs are taken, since each edge at to
    // depends on these sums.
    m_verts[to].q.Add(v0.q);
    m_verts[to].uvq.Add(v0.uvq);
    for (u32 x : Neighbours(to)) {
        u32 slot = FindEdge(to, x);
        if (slot != kNone)
            ComputeEdgeCost(m_edges[slot]);
    }
}

void CMeshReducer::Reduce(bool toError, float maxError, unsigned maxSteps) {
    // Computing a cost also queues the edge, so this loop fills the queue.
    for (Edge &edge : m_edges) {
        if (edge.live)
            ComputeEdgeCost(edge);
    }
    unsigned steps = 0;
    while (Edge *top = m_queue.Head()) {
        float priority = top->link.GetPriority();
        // The head is the cheapest edge, so once it reaches maxError no other edge is below the
        // limit.
        if (toError ? !(priority < maxError) : steps >= maxSteps)
            break;
        // An infinite head means that no edge left may collapse; going on could move a locked
        // vertex.
        if (priority == kInfinite)
            break;
        if (!VerifyCollapse(*top))
            continue;
        // This frees the record behind top, so top must not be used afterwards. Welded copies that
        // collapse along with it do not count as further steps.
        CollapseEdge(*top);
        ++steps;
    }
}

// Appends without clearing out. Triangles keep their input order, and the cast loses nothing
// because the corner numbers came from u16 indices.
void CMeshReducer::OutputIndices(TArray<u16> *out) const {
    for (const Face &face : m_faces) {
        if (!face.alive)
            continue;
        for (u32 c : face.v)
            out->Add((u16)c);
    }
}

// The input back unchanged when the adjacency does not describe this mesh.
bool UsableMesh(unsigned vertexCount, unsigned indexCount, const u16 *indices,
                const MeshReduceAdjacency *adjacency, TArray<u16> *out) {
    // Build reads both adjacency tables at each index position, so their lengths must match
    // indexCount.
    bool usable = indexCount && indexCount % 3 == 0 && adjacency->adjacency.Count() == indexCount &&
                  adjacency->weldedAdjacency.Count() == indexCount;
    for (unsigned i = 0; usable && i < indexCount; ++i)
        usable = indices[i] < vertexCount;
    if (!usable)
        out->AddN(indices, indexCount);
    return usable;
}

void Run(const MeshReduceVertexLayout *layout, unsigned vertexCount, const void *vertices,
         unsigned indexCount, const u16 *indices, unsigned lockedCount, const u16 *locked,
         const MeshReduceAdjacency *adjacency, bool toError, float maxError, unsigned maxSteps,
         float boundaryWeight, float seamWeight, TArray<u16> *out) {
    ASSERT(out);
    ASSERT(layout->vertexSize >= 3 * sizeof(float));
    ASSERT(layout->uvOffset == MESH_REDUCE_NO_UV ||
           layout->uvOffset + 2 * sizeof(float) <= layout->vertexSize);
    if (!UsableMesh(vertexCount, indexCount, indices, adjacency, out))
        return;
    CMeshReducer reducer;
    reducer.Build(layout, vertexCount, vertices, indexCount, indices, adjacency, boundaryWeight,
                  seamWeight);
    // Locking needs the groups from Build and must come before Reduce takes its first costs.
    reducer.LockVertices(lockedCount, locked);
    reducer.Reduce(toError, maxError, maxSteps);
    reducer.OutputIndices(out);
}

}  // namespace

void MeshReduceToError(const MeshReduceVertexLayout *layout, unsigned vertexCount,
                       const void *vertices, unsigned indexCount, const u16 *indices,
                       unsigned lockedCount, const u16 *locked,
                       const MeshReduceAdjacency *adjacency, float maxError, float boundaryWeight,
                       float seamWeight, TArray<u16> *out) {
    Run(layout, vertexCount, vertices, indexCount, indices, lockedCount, locked, adjacency, true,
        maxError, 0, boundaryWeight, seamWeight, out);
}

void MeshReduceToTriangles(const MeshReduceVertexLayout *layout, unsigned vertexCount,
                           const void *vertices, unsigned indexCount, const u16 *indices,
                           unsigned lockedCount, const u16 *locked,
                           const MeshReduceAdjacency *adjacency, unsigned targetTriangles,
                           float boundaryWeight, float seamWeight, TArray<u16> *out) {
    unsigned triangles = indexCount / 3;
    // A collapse inside a surface normally removes two triangles, so 1000 triangles with a target
    // of 400 give 300 steps. On an open border it removes one, and Reduce can stop early, so the
    // result may stay above the target. A target at or above the present count gives 0 steps.
    unsigned steps = targetTriangles < triangles ? (triangles - targetTriangles) >> 1 : 0;
    Run(layout, vertexCount, vertices, indexCount, indices, lockedCount, locked, adjacency, false,
        0, steps, boundaryWeight, seamWeight, out);
}
