// Proof that every edge of a cloth's coarse level hangs on a locked vertex: a walk over the edges
// from each locked vertex must reach them all.
#include <unordered_map>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Engine/Model/MdlBloat.h"

// Checks the index list, gathers the distinct undirected edges of its triangles with a list of
// edges per vertex, then walks from each locked vertex and marks the edges it crosses. The locked
// vertices are the first lockCount ones. TRUE means the walk marked every edge; an edge left over
// is logged and refuses the cloth.
BOOL IMdlClothValidate(unsigned vertexCount, unsigned indexCount, const u16 *indices,
                       unsigned lockCount) {
    // Data from a packed file: a list the walk cannot describe is refused, not asserted.
    if (!indexCount || !indices || indexCount % 3 || !lockCount || lockCount > vertexCount)
        return FALSE;
    for (unsigned i = 0; i < indexCount; ++i)
        if (indices[i] >= vertexCount)
            return FALSE;
    std::vector<bool> used(vertexCount);
    for (unsigned i = 0; i < indexCount; ++i)
        used[indices[i]] = true;
    // A locked vertex that no triangle uses has no edge to start the walk from.
    for (unsigned v = 0; v < lockCount; ++v)
        if (!used[v])
            return FALSE;

    struct Edge {
        u16 a, b;
        bool marked;
    };
    std::vector<Edge> edges;
    std::unordered_map<u32, unsigned> known;
    std::vector<std::vector<unsigned>> byVertex(vertexCount);
    for (unsigned t = 0; t < indexCount; t += 3) {
        for (int k = 0; k < 3; ++k) {
            u16 a = indices[t + k], b = indices[t + (k + 1) % 3];
            if (a > b)
                std::swap(a, b);
            // Sorted ends give one key for both directions: (5, 2) and (2, 5) both become
            // 0x00020005, so an edge shared by two triangles is stored once.
            if (known.emplace((u32)a << 16 | b, (unsigned)edges.size()).second) {
                byVertex[a].push_back((unsigned)edges.size());
                // An edge with equal ends enters its vertex's list once.
                if (b != a)
                    byVertex[b].push_back((unsigned)edges.size());
                edges.push_back({a, b, false});
            }
        }
    }
    std::vector<bool> visited(vertexCount);
    std::vector<u16> stack;
    for (unsigned lock = 0; lock < lockCount; ++lock) {
        stack.push_back((u16)lock);
        while (!stack.empty()) {
            u16 v = stack.back();
            stack.pop_back();
            // A vertex can be stacked by several edges before its first visit.
            if (visited[v])
                continue;
            visited[v] = true;
            for (unsigned e : byVertex[v]) {
                if (edges[e].marked)
                    continue;
                edges[e].marked = true;
                stack.push_back(edges[e].a == v ? edges[e].b : edges[e].a);
            }
        }
    }
    for (const Edge &e : edges) {
        if (!e.marked) {
            LogMsg(LOG_TYPE_ERROR, "Cloth edge (%u, %u) is not connected to a locked vertex.",
                   (unsigned)e.a, (unsigned)e.b);
            return FALSE;
        }
    }
    return TRUE;
}
