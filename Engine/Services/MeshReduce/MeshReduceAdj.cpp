/*
 * Builds edge adjacency for a triangle mesh, by vertex index and by welded position, and lists the
 * vertices that share a position. MeshReduceBuildAdjacency checks the whole mesh, then feeds the
 * vertices in index order to a CWelder, which maps each to a shared vertex. One pass over the
 * triangles records the owner of each directed edge, and a second looks up each edge reversed. The
 * result arrays are filled only after the last check that can refuse the mesh.
 */
#include "Engine/Services/MeshReduce/MeshReduceAdj.h"

#include <string.h>

#include <cmath>
#include <unordered_map>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"

namespace {

// Ends both chains and marks a position not found. Vertex and shared vertex numbers stay at or
// below 0xFFFF, so it cannot be mistaken for one.
constexpr u32 kNone = ~0u;

// One per distinct welded position, in creation order.
struct SharedVertex {
    // The position of the vertex that made the entry. Vertices that join later do not move it, so
    // a group cannot drift, though two of its members may lie up to two weld distances apart.
    float pos[3];
    u32 nextInCell;  // the next shared vertex of the same cell, in creation order
    u32 firstUse;    // the vertex that joined last; uses chain through m_nextUse
    u32 useCount;
};

Coord3f LoadPosition(const void *vertices, unsigned vertexSize, unsigned index) {
    Coord3f pos;
    memcpy(&pos, (const u8 *)vertices + (size_t)index * vertexSize, sizeof(pos));
    return pos;
}

BOOL Refuse(MeshReduceAdjacency *result, const char *why, unsigned value) {
    LogMsg(LOG_TYPE_ERROR, "Mesh refused for reduction: %s (%u)", why, value);
    result->adjacency.Free();
    result->weldedAdjacency.Free();
    result->sharedVertices.Free();
    return TRUE;
}

// The welding cell of a coordinate sum: cells ten weld distances wide, numbered by truncation
// toward zero. Sums beyond the int range share the outermost cells; the neighbours either side
// must stay representable.
int CellKey(float sum, float weldDistance) {
    // With a weld distance of 0.01 cells are 0.1 wide: a sum of 0.57 gives 5, and -0.57 gives -5.
    // A weld distance of 0 sends positive sums to the top cell, negative ones to the bottom cell
    // and a zero sum, through NaN, to cell 0.
    float cell = sum / (10.0f * weldDistance);
    if (std::isnan(cell))
        return 0;
    if (cell >= 2147483520.0f)
        return 0x7FFFFFFE;
    if (cell <= -2147483520.0f)
        return -0x7FFFFFFE;
    return (int)cell;
}

class CWelder {
public:
    CWelder(unsigned vertexCount) : m_indexMap(vertexCount), m_nextUse(vertexCount, kNone) {}

    void Weld(const Coord3f &pos, float weldDistance, u32 vertex) {
        int key = CellKey(pos.x + pos.y + pos.z, weldDistance);
        float limit = weldDistance * weldDistance;
        u32 found = kNone;
        // Points within the weld distance differ in coordinate sum by at most sqrt(3) times that
        // distance, rounding aside. A cell is ten distances wide, so the neighbours on either side
        // are enough.
        for (int offset = -1; offset <= 1 && found == kNone; ++offset) {
            auto cell = m_cells.find(key + offset);
            if (cell == m_cells.end())
                continue;
            for (u32 s = cell->second.first; s != kNone; s = m_shared[s].nextInCell) {
                const float *p = m_shared[s].pos;
                float dx = p[0] - pos.x, dy = p[1] - pos.y, dz = p[2] - pos.z;
                // The first match wins, not the nearest, so grouping depends on vertex order. The
                // test includes equality, which lets identical positions weld at distance 0.
                if (dx * dx + dy * dy + dz * dz <= limit) {
                    found = s;
                    break;
                }
            }
        }
        if (found == kNone) {
            found = (u32)m_shared.size();
            m_shared.push_back({{pos.x, pos.y, pos.z}, kNone, kNone, 0});
            auto [cell, added] = m_cells.try_emplace(key, found, found);
            if (!added) {
                m_shared[cell->second.second].nextInCell = found;
                cell->second.second = found;
            }
        }
        SharedVertex &shared = m_shared[found];
        // Pushes the vertex onto the front of the chain: after 4, 7 and 9 join one position,
        // firstUse is 9 and the chain runs 9, 7, 4, kNone.
        m_nextUse[vertex] = shared.firstUse;
        shared.firstUse = vertex;
        ++shared.useCount;
        m_indexMap[vertex] = found;
    }

    u32 SharedOf(u16 vertex) const { return m_indexMap[vertex]; }
    const std::vector<SharedVertex> &Shared() const { return m_shared; }
    u32 NextUse(u32 vertex) const { return m_nextUse[vertex]; }

private:
    std::vector<u32> m_indexMap;  // vertex -> its shared vertex
    std::vector<u32> m_nextUse;   // vertex -> the use that joined its position before it
    std::vector<SharedVertex> m_shared;
    std::unordered_map<int, std::pair<u32, u32>> m_cells;  // key -> first and last shared vertex
};

// The order of the ends is part of the key, so an edge and its reverse are separate entries.
u64 WeldedEdgeKey(u32 a, u32 b) {
    return (u64)a << 32 | b;
}
u32 IndexEdgeKey(u16 a, u16 b) {
    return (u32)a << 16 | b;
}

}  // namespace

BOOL MeshReduceBuildAdjacency(unsigned vertexSize, unsigned vertexCount, const void *vertices,
                              unsigned indexCount, const u16 *indices, float weldDistance,
                              MeshReduceAdjacency *result) {
    ASSERT(result);
    ASSERT(vertexSize >= sizeof(Coord3f));

    // Meshes come from model and cloth files: check them before anything reads past them.
    if (!indexCount || indexCount % 3)
        return Refuse(result, "index count is not a non-zero multiple of 3", indexCount);
    if (!vertexCount || vertexCount > 0x10000)
        return Refuse(result, "vertex count out of range", vertexCount);
    ASSERT(vertexCount && vertices);
    ASSERT(indexCount && indices);
    for (unsigned i = 0; i < indexCount; ++i) {
        if (indices[i] >= vertexCount)
            return Refuse(result, "index past the vertices", indices[i]);
    }
    for (unsigned v = 0; v < vertexCount; ++v) {
        Coord3f pos = LoadPosition(vertices, vertexSize, v);
        if (!std::isfinite(pos.x) || !std::isfinite(pos.y) || !std::isfinite(pos.z))
            return Refuse(result, "position not finite at vertex", v);
    }

    CWelder welder(vertexCount);
    for (unsigned v = 0; v < vertexCount; ++v)
        welder.Weld(LoadPosition(vertices, vertexSize, v), weldDistance, v);
    for (const SharedVertex &shared : welder.Shared()) {
        // A group's count is 16 bits: only a mesh of 65,536 vertices all at one point overflows.
        if (shared.useCount > 0xFFFF)
            return Refuse(result, "vertices welded into one position", shared.useCount);
    }

    // The first triangle to use a directed edge keeps it.
    BOOL repeated = FALSE;
    std::unordered_map<u64, int> weldedEdges;
    std::unordered_map<u32, int> indexEdges;
    unsigned triangles = indexCount / 3;
    weldedEdges.reserve(indexCount);
    indexEdges.reserve(indexCount);
    for (unsigned t = 0; t < triangles; ++t) {
        const u16 *tri = indices + 3 * t;
        for (unsigned k = 0; k < 3; ++k) {
            u16 a = tri[k], b = tri[(k + 1) % 3];
            // Triangles (0,1,2) and (0,1,3) both run from 0 to 1: the second insertion fails,
            // triangle 0 keeps the edge and repeated becomes TRUE.
            if (!weldedEdges.try_emplace(WeldedEdgeKey(welder.SharedOf(a), welder.SharedOf(b)), (int)t)
                     .second)
                repeated = TRUE;
            // A repeat here needs no flag of its own: equal indices weld to equal positions, so
            // the welded insertion has already reported it.
            indexEdges.try_emplace(IndexEdgeKey(a, b), (int)t);
        }
    }

    result->adjacency.SetCount(indexCount);
    result->weldedAdjacency.SetCount(indexCount);
    for (unsigned t = 0; t < triangles; ++t) {
        const u16 *tri = indices + 3 * t;
        for (unsigned k = 0; k < 3; ++k) {
            u16 a = tri[k], b = tri[(k + 1) % 3];
            // For triangles (0,1,2) and (2,1,3), edge 1 of triangle 0 runs from 1 to 2. Its
            // reverse belongs to triangle 1, so adjacency[1] is 1, while edges 0 and 2 get -1.
            auto byIndex = indexEdges.find(IndexEdgeKey(b, a));
            result->adjacency[3 * t + k] = byIndex == indexEdges.end() ? -1 : byIndex->second;
            auto welded = weldedEdges.find(WeldedEdgeKey(welder.SharedOf(b), welder.SharedOf(a)));
            result->weldedAdjacency[3 * t + k] = welded == weldedEdges.end() ? -1 : welded->second;
        }
    }

    result->sharedVertices.SetCountFewer(0);
    for (const SharedVertex &shared : welder.Shared()) {
        if (shared.useCount < 2)
            continue;
        // The chain 9, 7, 4 is written as 3, 9, 7, 4. A reader steps from group to group by the
        // leading count.
        result->sharedVertices.Add((u16)shared.useCount);
        for (u32 use = shared.firstUse; use != kNone; use = welder.NextUse(use))
            result->sharedVertices.Add((u16)use);
    }
    return repeated;
}
