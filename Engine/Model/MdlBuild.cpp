#include "Engine/Model/MdlBuild.h"

#include "Engine/Gr/GrBuild.h"
#include "Engine/Model/Model.h"

BOOL MdlGeomHasContent(const CModelGeom *geom) {
    return geom->m_geoCount || geom->m_emitterCount || geom->m_clothCount ||
                   geom->m_lightningCount || geom->m_streakSystemCount
               ? TRUE
               : FALSE;
}

BOOL MdlSkelIsValid(const CModelSkel *skel) {
    return skel->m_seqCount ? TRUE : FALSE;
}

u32 MdlBuildAnimFlags(const CModelGeom *geom, const CModelSkel *skel) {
    u32 flags = 0;
    if ((skel->m_skeletonFlags & MODEL_SKELETON_FLAG_ANIMATED) ||
        (geom->m_geometryFlags & MODEL_GEOMETRY_FLAG_ANIMATED) || geom->m_lightCount ||
        geom->m_lightAnimCount || geom->m_clothCount || geom->m_streakCount || skel->m_texAnimCount)
        flags |= MODEL_FLAG_ANIMATED;
    if (skel->m_colourTrackCount)
        flags |= MODEL_FLAG_COLOR_ANIM | MODEL_FLAG_ANIMATED;
    if (!geom->m_binaryMtls.empty())
        flags |= MODEL_FLAG_CONST_ANIM | MODEL_FLAG_ANIMATED;
    return flags;
}

void MdlGeomBuildGeosets(CModelGeom *geom) {
    if (!geom->m_grGeosets.empty())
        return;
    u32 count = (u32)geom->m_geosets.size();
    geom->m_grGeosets.assign(3 * (size_t)count, nullptr);
    for (u32 i = 0; i < count; ++i) {
        const ModelGeoset &g = geom->m_geosets[i];
        HGrGeoset full = GrGeosetCreateGrouped(
            g.vertexCount, g.fvf, g.vertices.data(), g.indexCount[0], g.indices[0].data(),
            g.groupCount, g.groupTransformCounts.data(), (u32)g.palette.size(), g.palette.data(), 0);
        HGrGeoset levels[3] = {full, nullptr, nullptr};
        // A level as fine as the one before it is that level again, not a copy.
        for (int level = 1; level < 3; ++level)
            levels[level] = g.indexCount[level] == g.indexCount[level - 1]
                                ? HandleDuplicate(levels[level - 1])
                                : GrGeosetCreateShared(full, g.indexCount[level],
                                                       g.indices[level].data(), 0);
        for (int level = 0; level < 3; ++level)
            geom->m_grGeosets[level * (size_t)count + i] = levels[level];
    }
}

HGrModel MdlBuildPlaceholderModel() {
    static const u32 white = 0xFFFFFFFF;
    HGrMaterial material = GrBuildSolidColorMaterial(&white);
    const float center[2] = {0, 0};
    const float zRange[2] = {-MDL_PLACEHOLDER_HEIGHT, 0};
    HGrModel model = GrBuildRingModel(center, MDL_PLACEHOLDER_RADIUS, zRange, 4, material);
    HandleClose(material);
    return model;
}
