// Composite parts made in memory for the combination's tests and benchmark: skinned vertices of
// position, group, normal and one texture set, bone records and two textureless materials.
#pragma once

#include <cstring>
#include <vector>

#include "Engine/Model/MdlData.h"
#include "Engine/Model/MdlVertex.h"

namespace mdlcombine {

constexpr unsigned kStride = 36;

struct Vertex {
    float pos[3];
    u32 group;
    float normal[3];
    float uv[2];
};

inline u32 SkinnedFvf() {
    return MdlMeshFlagsToFvf(0x17);
}

inline void PutWord(u8 *p, size_t at, u32 v) {
    memcpy(p + at, &v, 4);
}

inline void PutVertex(std::vector<u8> *out, const Vertex &v) {
    const u8 *p = reinterpret_cast<const u8 *>(&v);
    out->insert(out->end(), p, p + kStride);
}

inline void PutSeam(ModelGeoset *g, u32 vertex, u32 a, u32 b) {
    const u32 item[3] = {vertex, a, b};
    const u8 *p = reinterpret_cast<const u8 *>(item);
    g->seams.insert(g->seams.end(), p, p + 12);
    ++g->seamCount;
}

// A bone record with empty key tracks; flags' low byte: the one-based parent.
inline std::vector<u8> BoneRecord(u32 word0, u32 flags) {
    std::vector<u8> rec(22, 0);
    PutWord(rec.data(), 0, word0);
    PutWord(rec.data(), 12, flags);
    return rec;
}

// Two layered materials of one textureless layer, told apart by their flags.
inline void AddMaterials(CModelGeom *g) {
    for (u32 m = 0; m < 2; ++m) {
        g->m_layeredMtls.push_back({0x10u + m, 0, 1, 0, 0, 0, 0});
        g->m_layerBlends.push_back(6);
        g->m_layerFlags.push_back(1);
        g->m_layerTexArray.push_back(0);
        g->m_layerTexHash.push_back(0);
        g->m_layerOps.push_back(m);
        g->m_layerTexNames.push_back(0);
    }
    g->m_layerCount = 2;
}

}  // namespace mdlcombine
