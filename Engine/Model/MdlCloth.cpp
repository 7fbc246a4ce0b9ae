// Packed cloth records to loadable ones: a coarse second level by mesh reduction, the distance
// constraints of both levels with their rest lengths, and the barycentric placement of the
// vertices the coarse level drops. Anything the simulation could not use fails the record.
#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <utility>

#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Model/MdlBloat.h"
#include "Engine/Model/MdlBloatInt.h"
#include "Engine/Model/MdlMeshReduce.h"
#include "Engine/Model/MdlVertex.h"

namespace {

// The last packed field is a u16 at offset 29, so the head ends at byte 31. Fields are read by
// offset, not through a struct, as several lie unaligned.
constexpr unsigned kPackedHead = 31;
// Set on records that have only the full level. ExpandCloth also sets it itself when no coarse
// level can be made.
constexpr u8 kOneLevel = 0x02;
// With this bit there is a value for each vertex, without it only for the locked ones.
constexpr u8 kAllVertexValues = 0x40;

// Returns false so that a check can log and fail in a single return statement.
bool Refuse(const char *what) {
    LogMsg(LOG_TYPE_ERROR, "Model Decomp: cloth refused: %s", what);
    return false;
}

// lengths[i] is the rest length of edges[i]; the two grow together.
struct ClothLevel {
    std::vector<std::pair<u16, u16>> edges;
    std::vector<float> lengths;
};

// The position is the first 12 bytes of a vertex. The caller must keep v below the vertex count,
// as nothing is checked here.
Coord3f Position(const std::vector<u8> &vertices, unsigned size, unsigned v) {
    Coord3f p;
    memcpy(&p, vertices.data() + (size_t)v * size, 12);
    return p;
}

// The constraints of one level; FALSE for an edge whose rest length is unusable.
bool BuildEdges(const std::vector<u8> &vertices, unsigned vertexSize, unsigned vertexCount,
                const std::vector<u16> &indices, unsigned locked, bool bending, ClothLevel *out) {
    // The set drops repeats while the vector keeps the order of first use. Storing the smaller
    // number first makes a side walked as 2-5 by one triangle and 5-2 by its neighbour a single
    // edge.
    std::vector<std::pair<u16, u16>> order;
    std::set<std::pair<u16, u16>> seen;
    auto add = [&](u16 a, u16 b) {
        if (a == b)
            return;
        std::pair<u16, u16> e(std::min(a, b), std::max(a, b));
        if (seen.insert(e).second)
            order.push_back(e);
    };
    for (size_t t = 0; t < indices.size(); t += 3)
        for (int k = 0; k < 3; ++k)
            add(indices[t + k], indices[t + (k + 1) % 3]);
    // Bending constraints join the two corners that face each other across a shared side.
    // Triangles 0,1,2 and 2,1,3 share side 1-2, which adds the edge 0-3.
    if (bending) {
        MeshReduceAdjacency adjacency;
        MeshReduceBuildAdjacency(vertexSize, vertexCount, vertices.data(), (unsigned)indices.size(),
                                 indices.data(), 0.1f, &adjacency);
        // The loop needs one neighbour entry for each index. If the adjacency has another size,
        // bending edges are left out and the record still loads.
        if (adjacency.weldedAdjacency.Count() == indices.size()) {
            for (size_t t = 0; t < indices.size(); t += 3) {
                for (int k = 0; k < 3; ++k) {
                    int n = adjacency.weldedAdjacency[(unsigned)(t + k)];
                    // A negative entry means that no triangle lies across this side.
                    if (n < 0)
                        continue;
                    u16 a = indices[t + k], b = indices[t + (k + 1) % 3];
                    const u16 *nt = &indices[3 * (size_t)n];
                    int off = -1, hits = 0;
                    for (int c = 0; c < 3; ++c) {
                        if (nt[c] == a || nt[c] == b)
                            ++hits;
                        else
                            off = c;
                    }
                    // Welded neighbours may share the side through other vertex copies.
                    if (hits == 2 && off >= 0)
                        add(indices[t + (k + 2) % 3], nt[off]);
                }
            }
        }
    }
    for (const auto &e : order) {
        // Locked vertices are numbered first, so a number below locked identifies one. An edge
        // between two of them is dropped before it is measured, so its length can't refuse the
        // record.
        if (e.first < locked && e.second < locked)
            continue;
        Coord3f a = Position(vertices, vertexSize, e.first), b = Position(vertices, vertexSize, e.second);
        float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
        float length = std::sqrt(dx * dx + dy * dy + dz * dz);
        // Written as a negated comparison so that NaN fails too; infinity is caught by the second
        // test.
        if (!(length > 0.001f) || !std::isfinite(length))
            return Refuse("edge of no usable rest length");
        out->edges.push_back(e);
        out->lengths.push_back(length);
    }
    // The edge count is written to the record as a u16.
    return out->edges.size() <= 0xFFFF || Refuse("too many edges");
}

// A dropped vertex as a weighted mean of three coarse vertices: w[k] belongs to v[k].
struct Transition {
    float w[3];
    u16 v[3];
};

void FindTransitions(const std::vector<u8> &vertices, unsigned vertexSize, unsigned first,
                     unsigned vertexCount, const std::vector<u16> &coarse, std::vector<Transition> *out) {
    // Tries every coarse triangle for each dropped vertex and keeps the one whose weighted corners
    // come nearest to it. The cost is dropped vertices times coarse triangles.
    for (unsigned v = first; v < vertexCount; ++v) {
        Coord3f p = Position(vertices, vertexSize, v);
        // Stays in place, with all weight on vertex 0, when no coarse triangle gives a usable
        // area.
        Transition best = {{1, 0, 0}, {0, 0, 0}};
        float bestError = std::numeric_limits<float>::infinity();
        for (size_t t = 0; t < coarse.size(); t += 3) {
            Coord3f a = Position(vertices, vertexSize, coarse[t]);
            Coord3f b = Position(vertices, vertexSize, coarse[t + 1]);
            Coord3f c = Position(vertices, vertexSize, coarse[t + 2]);
            // Each corner is weighted by the area of the triangle that the point makes with the
            // other two corners. At the centroid the three areas are equal, the weights are 1/3
            // each and the error is 0.
            float wa = MdlTriangleArea(p, b, c), wb = MdlTriangleArea(p, c, a), wc = MdlTriangleArea(p, a, b);
            float sum = wa + wb + wc;
            // Skips triangles whose areas add up to zero or overflow, as the sum is divided by
            // next.
            if (!(sum > 0) || !std::isfinite(sum))
                continue;
            wa /= sum;
            wb /= sum;
            wc /= sum;
            float x = wa * a.x + wb * b.x + wc * c.x - p.x;
            float y = wa * a.y + wb * b.y + wc * c.y - p.y;
            float z = wa * a.z + wb * b.z + wc * c.z - p.z;
            float error = x * x + y * y + z * z;
            if (error < bestError) {
                bestError = error;
                best = {{wa, wb, wc}, {coarse[t], coarse[t + 1], coarse[t + 2]}};
            }
        }
        out->push_back(best);
    }
}

template <class T>
void PutArray(std::vector<u8> *out, const std::vector<T> &a) {
    MdlAppend(out, (const u8 *)a.data(), sizeof(T) * a.size());
}

// Reads one packed record, checks it, builds the coarse level and renumbers the vertices to suit.
// The output is written only after everything has passed, so a refused record adds no bytes of its
// own.
bool ExpandCloth(CMdlReader &r, std::vector<u8> *out) {
    const u8 *h = r.Take(kPackedHead);
    if (!h)
        return Refuse("head past the end");
    u32 groupCount = MdlGet<u32>(h, 0), transformCount = MdlGet<u32>(h, 4);
    u8 flags = h[12], sets = h[19], colliders = h[28];
    bool bending = h[18] != 0;
    unsigned n = MdlGet<u16>(h, 20), locked = MdlGet<u16>(h, 26), soft = MdlGet<u16>(h, 29);
    u32 indexCount = MdlGet<u32>(h, 22);
    if (locked > n || !n || !indexCount || indexCount % 3 || sets > 8)
        return Refuse("counts out of range");
    // A position and 8 bytes for each texture set: two sets make 28 bytes.
    unsigned vertexSize = 12 + 8u * sets;
    unsigned perVertex = (flags & kAllVertexValues) ? n : locked;
    // The sizes are multiplied in 64 bits, so a huge count can't wrap to a small one. None of
    // these pointers may be read before r.Ok() has been tested.
    const u8 *groups = r.Take(4ull * groupCount);
    const u8 *transforms = r.Take(4ull * transformCount);
    const u8 *values = r.Take(4ull * perVertex);
    const u8 *vertexBytes = r.Take((u64)vertexSize * n);
    const u8 *indexBytes = r.Take(2ull * indexCount);
    const u8 *colliderBytes = r.Take(36ull * colliders);
    const u8 *softBytes = r.Take(3ull * soft);
    if (!r.Ok())
        return Refuse("data past the end");
    std::vector<u8> vertices(vertexBytes, vertexBytes + (size_t)vertexSize * n);
    std::vector<u8> vertexValues(values, values + 4ull * perVertex);
    std::vector<u16> indices(indexCount);
    memcpy(indices.data(), indexBytes, 2ull * indexCount);
    // The renumbering below gives new numbers only to locked vertices and those found in an index
    // list. An unused one would keep -1 and be copied far outside the buffer.
    std::vector<bool> used(n);
    for (u16 i : indices) {
        if (i >= n)
            return Refuse("index past the vertices");
        used[i] = true;
    }
    if (std::find(used.begin(), used.end(), false) != used.end())
        return Refuse("a vertex no triangle uses");
    for (unsigned v = 0; v < n; ++v) {
        Coord3f p = Position(vertices, vertexSize, v);
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            return Refuse("position not finite");
    }
    std::vector<float> weights;
    // Each soft lock is a u16 vertex and a byte: 255 becomes 1.0 and 51 becomes 0.2. Weights are
    // stored for free vertices only, counted from the first of them; those not listed stay 0, and
    // a later entry for the same vertex replaces the earlier one.
    if (soft) {
        weights.assign(n - locked, 0.0f);
        for (unsigned k = 0; k < soft; ++k) {
            unsigned v = MdlGet<u16>(softBytes, 3 * k);
            if (v < locked || v >= n)
                return Refuse("soft lock not on a free vertex");
            weights[v - locked] = softBytes[3 * k + 2] / 255.0f;
        }
    }
    // With every vertex locked there is nothing left to reduce, and each edge is dropped as lying
    // between locked vertices.
    if (locked == n)
        flags |= kOneLevel;

    std::vector<u16> coarse;
    std::vector<Transition> transitions;
    unsigned coarseVertices = 0;
    ClothLevel level0, level1;
    if (!(flags & kOneLevel)) {
        MeshReduceAdjacency adjacency;
        MeshReduceBuildAdjacency(vertexSize, n, vertices.data(), indexCount, indices.data(), 0.1f,
                                 &adjacency);
        std::vector<u16> lockList(locked);
        for (unsigned v = 0; v < locked; ++v)
            lockList[v] = (u16)v;
        // Cloth vertices are a position and the texture sets.
        const u32 fvf = GR_FVF_POSITION | (((1u << sets) - 1) << 8);
        TArray<u16> reduced;
        // indexCount / 6 is half the triangle count: 600 indices are 200 triangles and pass 100.
        // The locked vertices are listed for the reduction as well.
        MeshReduceToTriangles(fvf, n, vertices.data(), indexCount, indices.data(), locked,
                              lockList.data(), &adjacency, indexCount / 6, 100.0f, 100.0f, &reduced);
        coarse.assign(reduced.begin(), reduced.end());
        // Locked vertices keep their numbers; the others follow their first use, coarse level first.
        std::vector<int> newIndex(n, -1);
        // With 2 locked vertices, coarse 0,4,1 and full 0,3,4,0,4,1, vertex 4 becomes 2 and vertex
        // 3 stays 3. The vertices the coarse level uses thus come before those it drops, and both
        // levels share one array.
        unsigned next = locked;
        for (unsigned v = 0; v < locked; ++v)
            newIndex[v] = (int)v;
        for (const auto *list : {&coarse, &indices})
            for (u16 i : *list)
                if (newIndex[i] < 0)
                    newIndex[i] = (int)next++;
        std::vector<u8> renumbered(vertices.size());
        std::vector<u8> renumberedValues(vertexValues);
        std::vector<float> renumberedWeights(weights);
        for (unsigned v = 0; v < n; ++v) {
            unsigned to = (unsigned)newIndex[v];
            memcpy(renumbered.data() + (size_t)to * vertexSize, vertices.data() + (size_t)v * vertexSize,
                   vertexSize);
            // If only locked vertices have values, the copy is already right, because their
            // numbers don't change.
            if (perVertex == n)
                memcpy(renumberedValues.data() + 4ull * to, vertexValues.data() + 4ull * v, 4);
            if (!weights.empty() && v >= locked)
                renumberedWeights[to - locked] = weights[v - locked];
        }
        vertices.swap(renumbered);
        vertexValues.swap(renumberedValues);
        weights.swap(renumberedWeights);
        // newIndex is looked up by old number, so each list must be mapped exactly once, and
        // before positions are fetched through it.
        for (auto *list : {&coarse, &indices})
            for (u16 &i : *list)
                i = (u16)newIndex[i];
        // One past the highest number used; from there on are the vertices that need a transition.
        coarseVertices = coarse.empty() ? 0 : *std::max_element(coarse.begin(), coarse.end()) + 1u;
        FindTransitions(vertices, vertexSize, coarseVertices, n, coarse, &transitions);
        if (!BuildEdges(vertices, vertexSize, n, indices, locked, bending, &level0) ||
            !BuildEdges(vertices, vertexSize, coarseVertices, coarse, locked, bending, &level1))
            return false;
        // A coarse level that fails validation is dropped and the cloth goes on with one level.
        // Level 0 stays valid, as its edges were built from the renumbered vertices. An unusable
        // edge in either level has already refused the record above.
        if (!IMdlClothValidate(coarseVertices, (unsigned)coarse.size(), coarse.data(), locked)) {
            flags |= kOneLevel;
            coarse.clear();
            transitions.clear();
            level1 = ClothLevel();
            coarseVertices = 0;
        }
    } else if (!BuildEdges(vertices, vertexSize, n, indices, locked, bending, &level0)) {
        return false;
    }

    MdlAppend(out, h, 12);
    // Written apart from the copied head bytes because kOneLevel may have been added.
    out->push_back(flags);
    MdlAppend(out, h + 13, 7);  // packed offsets 13 to 19
    MdlPut(out, (u16)n);
    MdlPut(out, indexCount);
    MdlPut(out, (u32)locked);
    MdlPut(out, (u32)colliders);
    // Either 0 or the number of free vertices, never the packed number of soft locks.
    MdlPut(out, (u16)weights.size());
    MdlPut(out, (u16)level0.edges.size());
    MdlPut(out, (u16)level1.edges.size());
    MdlPut(out, (u16)coarseVertices);
    MdlPut(out, (u32)coarse.size());
    MdlAppend(out, groups, 4ull * groupCount);
    MdlAppend(out, transforms, 4ull * transformCount);
    PutArray(out, vertexValues);
    PutArray(out, vertices);
    PutArray(out, indices);
    MdlAppend(out, colliderBytes, 36ull * colliders);
    PutArray(out, weights);
    // Each level is its pairs followed by its lengths. With one level, the second pass writes
    // nothing.
    for (const ClothLevel *level : {&level0, &level1}) {
        for (const auto &e : level->edges) {
            MdlPut(out, e.first);
            MdlPut(out, e.second);
        }
        PutArray(out, level->lengths);
    }
    PutArray(out, coarse);
    // All weights come first, then all vertex numbers, as two separate arrays. Writing the members
    // one at a time also keeps the struct's padding out of the record.
    for (const Transition &t : transitions)
        MdlAppend(out, (const u8 *)t.w, 12);
    for (const Transition &t : transitions)
        MdlAppend(out, (const u8 *)t.v, 6);
    return true;
}

}  // namespace

// The records must use up the input exactly, so leftover bytes fail too. On failure, out still
// holds the records expanded before the fault.
BOOL IMdlDecompCloth(unsigned bytes, unsigned count, const u8 *records, std::vector<u8> *out) {
    CMdlReader r(records, bytes);
    for (unsigned i = 0; i < count; ++i)
        if (!ExpandCloth(r, out))
            return FALSE;
    return r.Left() == 0 ? TRUE : FALSE;
}
