// Cluster model info: each file's single geoset, its single texture (shared among files that name
// the same one) and its cluster flags, for ground cover that draws without model instances.
#include "Engine/Model/MdlCluster.h"

#include <memory>
#include <string>
#include <vector>

#include "Base/File/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Model/MdlBuild.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlInt.h"

namespace {

// Loads the listed model files together, keeps those with one geoset and one plain material, and
// hands out a duplicated geoset handle, a texture index and flags for each. Geosets, indices and
// flags are stored by file, while textures are stored in order of first use, so they take at most
// fileCount slots. The loaded geometries are held only for the call and released together at the
// end.
constexpr u32 kDisableCulling = 0x80;
constexpr u32 kLayerAllowed = 0x40000;
constexpr u32 kClusterOperation = 7;

// A compiled material passes on the counts alone. A layered one may set no flag but
// kDisableCulling, and its first layer may carry only kLayerAllowed and must use
// kClusterOperation. Index 0 of the layer tables belongs to that material because it is the only
// one.
bool IsClusterModel(const CModelGeom *g) {
    if (g->m_geoCount != 1 || g->m_layeredMtls.size() + g->m_binaryMtls.size() != 1 ||
        g->m_layerExtension)
        return false;
    if (g->m_layeredMtls.empty())
        return true;
    const ModelLayeredMtl &m = g->m_layeredMtls[0];
    return !(m.flags & ~kDisableCulling) && m.layerCount >= 1 && !g->m_layerFlags.empty() &&
           !(g->m_layerFlags[0] & ~kLayerAllowed) && g->m_layerOps[0] == kClusterOperation;
}

// An empty name counts as absolute, so it gets no directory and the files without a texture share
// one entry.
bool IsAbsolute(const std::u16string &name) {
    return ExtractArchiveFileId(name.c_str(), nullptr) || name.empty() || name[0] == u'/' ||
           name[0] == u'\\' || name.find(u':') != name.npos;
}

// The first dirChars characters of base are the directory that a relative name belongs to. With
// dirChars 0 the name stands alone and base is not compared.
struct TextureEntry {
    std::u16string base;
    unsigned dirChars;
    std::u16string name;
};

}  // namespace

void ModelGetClusterInfo(unsigned fileCount, const char16_t *const *fileNames, HGrGeoset *geosets,
                         unsigned *textureCount, unsigned *textureIndices, HGrTexture *textures,
                         u32 *clusterFlags) {
    ASSERT(fileCount);
    ASSERT(fileNames);
    ASSERT(geosets);
    ASSERT(textureIndices);
    ASSERT(textures);
    ASSERT(clusterFlags);
    ASSERT(textureCount);
    // The count comes from map data: scratch lives on the heap.
    std::vector<CModelGeom *> geoms(fileCount);
    ModelFileLoadList(fileCount, fileNames, geoms.data());
    std::vector<TextureEntry> list;
    for (unsigned i = 0; i < fileCount; ++i) {
        CModelGeom *g = geoms[i];
        textureIndices[i] = 0;
        if (!g) {
            geosets[i] = nullptr;
            continue;
        }
        char16_t display[OS_MAX_PATH];
        FileDisplayNameInit(display, OS_MAX_PATH, fileNames[i]);
        if (!IsClusterModel(g)) {
            LogMsg(LOG_TYPE_ERROR, "Model: GetClusterInfo failed on '%S' %s", display, "(undefined)");
            continue;
        }
        if (!g->m_layeredMtls.empty() && !(g->m_layeredMtls[0].flags & kDisableCulling))
            LogMsg(LOG_TYPE_PERF, "ClusterModel '%S' doesn't use GR_MATERIAL_DISABLE_CULLING", display);
        MdlGeomBuildGeosets(g);
        geosets[i] = g->m_grGeosets.empty() || !g->m_grGeosets[0] ? nullptr
                                                                  : HandleDuplicate(g->m_grGeosets[0]);

        std::u16string name = g->m_textureNames.empty() ? std::u16string() : g->m_textureNames[0];
        TextureEntry entry = {name, 0, name};
        if (!IsAbsolute(name)) {
            char16_t dir[OS_MAX_PATH];
            entry.base = fileNames[i];
            entry.dirChars = PathGetDir(dir, fileNames[i], OS_MAX_PATH) ? StrLen(dir) : 0;
        }
        unsigned found = (unsigned)list.size();
        for (unsigned t = 0; t < list.size(); ++t) {
            const TextureEntry &e = list[t];
            // Names and directories match without regard to case: a/x naming "t" and A/y naming
            // "T" share a slot, while b/z naming "t" gets its own.
            if (!StrCmpI(e.name.c_str(), entry.name.c_str()) && e.dirChars == entry.dirChars &&
                (!e.dirChars || !StrCmpI(e.base.c_str(), entry.base.c_str(), e.dirChars))) {
                found = t;
                break;
            }
        }
        textureIndices[i] = found;
        // With no match, found is the list's size, which is the index the new entry gets from the
        // push.
        if (found == list.size()) {
            list.push_back(entry);
            char16_t path[OS_MAX_PATH];
            if (entry.dirChars || !name.empty()) {
                // Names from model data resolve like every other name a model holds.
                if (IMdlResolveName(fileNames[i], name, path))
                    textures[found] = GrTextureCreateFromFile(path, 2);
                else
                    LogMsg(LOG_TYPE_ERROR, "Model: cluster texture '%S' of '%S' not loaded",
                           name.c_str(), display);
            }
        }
        u32 cluster = 0;
        if (g->m_geometryFlags & MODEL_GEOMETRY_FLAG_CLASS_1000)
            cluster |= MODEL_CLUSTER_FLAG_CLASS_1000;
        if (g->m_geosets[0].fvf & (GR_FVF_TEXCOORD0 | GR_FVF_TEXCOORD0 << 1))
            cluster |= MODEL_CLUSTER_FLAG_TEXCOORDS;
        clusterFlags[i] = cluster;
    }
    *textureCount = (unsigned)list.size();
    for (unsigned t = (unsigned)list.size(); t < fileCount; ++t)
        textures[t] = nullptr;
    // The list still holds a NULL for each file that did not load.
    for (CModelGeom *g : geoms)
        ModelFileRelease(g);
}
