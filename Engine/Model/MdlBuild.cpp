/*
 * Answers, from the shared geometry and skeleton alone, whether there is anything to draw, which
 * animation flags follow and which transform slots exist, then builds the graphics geosets and a
 * placeholder ring. Geoset building and animation binding each leave a mark, a filled m_grGeosets
 * or m_animBound, so a repeated call returns at once. The two checking functions report a fault as
 * false with a text in *why. MdlLayerFlags depends on the binding: until that has succeeded it
 * returns the stored layer flags unchanged.
 */
#include "Engine/Model/MdlBuild.h"

#include <cstring>
#include <vector>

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
    // Colour tracks and binary materials each set MODEL_FLAG_ANIMATED beside their own bit, so a
    // test of that one bit also finds these models.
    if (skel->m_colourTrackCount)
        flags |= MODEL_FLAG_COLOR_ANIM | MODEL_FLAG_ANIMATED;
    if (!geom->m_binaryMtls.empty())
        flags |= MODEL_FLAG_CONST_ANIM | MODEL_FLAG_ANIMATED;
    return flags;
}

u32 MdlSkelSlotCount(const CModelSkel *skel) {
    constexpr u32 kBoneNoSlot = 0x10000000;
    u32 slots = 0;
    for (u32 i = 0; i < skel->m_boneCount && i < skel->m_bones.size(); ++i) {
        const std::vector<u8> &bone = skel->m_bones[i];
        u32 flags = 0;
        // The flags are bytes 12 to 15 of a bone record. A shorter record keeps flags at 0 and so
        // counts as filling a slot.
        if (bone.size() >= 16)
            memcpy(&flags, bone.data() + 12, 4);
        if (!(flags & kBoneNoSlot))
            ++slots;
    }
    // Three bones with one marked give 2, so slots 0 and 1 exist; no bones, or only marked ones,
    // give 1.
    return slots ? slots : 1;
}

bool MdlGeomCheckPalette(const CModelGeom *geom, const CModelSkel *skel, const char **why) {
    const u32 slots = MdlSkelSlotCount(skel);
    for (const ModelGeoset &g : geom->m_geosets)
        for (u32 slot : g.palette)
            if (slot >= slots) {
                *why = "a geoset's transform palette names a slot no bone fills";
                return false;
            }
    return true;
}

void MdlGeomBuildGeosets(CModelGeom *geom) {
    if (!geom->m_grGeosets.empty())
        return;
    u32 count = (u32)geom->m_geosets.size();
    // Level by level, not geoset by geoset: with 5 geosets, geoset 2 has its levels at entries 2,
    // 7 and 12.
    geom->m_grGeosets.assign(3 * (size_t)count, nullptr);
    for (u32 i = 0; i < count; ++i) {
        const ModelGeoset &g = geom->m_geosets[i];
        HGrGeoset full = GrGeosetCreateGrouped(
            g.vertexCount, g.fvf, g.vertices.data(), g.indexCount[0], g.indices[0].data(),
            g.groupCount, g.groupTransformCounts.data(), (u32)g.palette.size(), g.palette.data(), 0);
        // Only the full level is given vertices, groups and palette; a coarser one is created from
        // it with its own index list. Index counts of 300, 120 and 120 create level 1 and
        // duplicate its handle for level 2.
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

namespace {

// The skeleton's texture animation of a hash (heads {base, flags, hash}), or 0.
u32 TexAnimIndex(const CModelSkel *skel, u32 hash) {
    // A hash that is not found gives the same 0 as a match on the first entry. With no animations
    // at all, 0 is out of range, which the binding tests for projected layers.
    for (u32 k = 0; k < skel->m_texAnimCount; ++k) {
        u32 h;
        memcpy(&h, skel->m_texAnims[k].data() + 16, 4);
        if (h == hash)
            return k;
    }
    return 0;
}

}  // namespace

bool MdlGeomBindAnimations(CModelGeom *geom, CModelSkel *skel, const char **why) {
    if (geom->m_animBound)
        return true;
    // Animations take transform slots 0 to n - 1, then come the reserved ones, identity before
    // projection. With n = 3 identity is 3 and projection 4, or 3 when no identity slot is
    // reserved.
    const u32 n = skel->m_texAnimCount;
    const bool identity = geom->m_geometryFlags & MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM;
    const bool projection = geom->m_geometryFlags & MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM;
    // The graphics core asserts that a material's coordinate sets run from 0 without a gap.
    u32 row = 0;
    for (const ModelLayeredMtl &mtl : geom->m_layeredMtls) {
        // One bit for each coordinate set the material uses. The range test leaves out projected
        // layers, whose set is negative, and keeps the shift below 32. Rows run on from one
        // material to the next.
        u32 arrays = 0;
        for (u32 l = 0; l < mtl.layerCount && row < geom->m_layerCount; ++l, ++row)
            if ((i32)geom->m_layerTexArray[row] >= 0 && (i32)geom->m_layerTexArray[row] < 32)
                arrays |= 1u << geom->m_layerTexArray[row];
        // Adding 1 to an unbroken run of low bits clears them all: sets 0, 1 and 2 give 7 & 8 = 0.
        // Sets 0 and 2 give 5 & 6 = 4, which is a gap.
        if (arrays & (arrays + 1)) {
            *why = "a material's texture-coordinate sets leave a gap";
            return false;
        }
    }
    std::vector<u32> transforms(geom->m_layerCount, 0);
    std::vector<u32> marks;
    for (u32 l = 0; l < geom->m_layerCount; ++l) {
        const u32 hash = geom->m_layerTexHash[l];
        if (hash)
            transforms[l] = TexAnimIndex(skel, hash);
        if ((i32)geom->m_layerTexArray[l] >= 0)
            continue;
        if (geom->m_layerFlags[l] & 0x800) {
            // A projected layer with its own animation: that animation takes the projection.
            if (transforms[l] >= n) {
                *why = "a projected layer names no texture animation";
                return false;
            }
            // Only noted here, because a later layer or binding can still fail and the skeleton
            // must then be unchanged. An animation noted twice does no harm, as the same bit is
            // set again.
            marks.push_back(transforms[l]);
        } else if (hash || !projection) {
            *why = "a projected layer has no projection slot";
            return false;
        } else {
            transforms[l] = n + (identity ? 1 : 0);
        }
    }
    std::vector<u32> bindings(geom->m_bindings.size());
    for (size_t b = 0; b < bindings.size(); ++b) {
        const ModelBinding &binding = geom->m_bindings[b];
        if (binding.hash) {
            bindings[b] = TexAnimIndex(skel, binding.hash);
        } else if (binding.value & 1) {
            if (!projection) {
                *why = "a binding asks for the projection slot the geometry does not reserve";
                return false;
            }
            bindings[b] = n + (identity ? 1 : 0);
        } else {
            if (!identity) {
                *why = "a binding asks for the identity slot the geometry does not reserve";
                return false;
            }
            bindings[b] = n;
        }
    }
    // Nothing changes until every record has passed.
    for (u32 k : marks) {
        u32 flags;
        memcpy(&flags, skel->m_texAnims[k].data() + 12, 4);
        flags |= 0x20000000;
        memcpy(skel->m_texAnims[k].data() + 12, &flags, 4);
    }
    // The slots go into the binding records themselves, while those of the layers go into
    // m_layerTransforms, one for each layer row.
    for (size_t b = 0; b < bindings.size(); ++b)
        geom->m_bindings[b].reserved = bindings[b];
    geom->m_layerTransforms = std::move(transforms);
    geom->m_animBound = true;
    return true;
}

u32 MdlLayerFlags(const CModelGeom *geom, u32 row) {
    u32 flags = geom->m_layerFlags[row];
    // Layers on the reserved projection slot may lack 0x800 in their stored flags, so it is added
    // here for every projected layer.
    if (geom->m_animBound && (i32)geom->m_layerTexArray[row] < 0)
        flags |= 0x800;
    return flags;
}

HGrModel MdlBuildPlaceholderModel() {
    static const u32 white = 0xFFFFFFFF;
    HGrMaterial material = GrBuildSolidColorMaterial(&white);
    const float center[2] = {0, 0};
    const float zRange[2] = {-MDL_PLACEHOLDER_HEIGHT, 0};
    HGrModel model = GrBuildRingModel(center, MDL_PLACEHOLDER_RADIUS, zRange, 4, material);
    // Closes this function's own material handle once the ring is made; the model handle passes to
    // the caller.
    HandleClose(material);
    return model;
}
