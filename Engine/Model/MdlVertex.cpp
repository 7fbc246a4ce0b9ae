/*
 * Builds interleaved vertices from separate component arrays and works out the layout they share.
 * What a mesh stores is expressed as flag bits, these are translated into a graphics format word,
 * and the bit order of that word fixes where each component lies in a vertex. Interleaving and the
 * texture-coordinate comparison take their offsets from the same routine, so they agree on the
 * layout. No state is kept between calls.
 */
#include "Engine/Model/MdlVertex.h"

#include <cmath>
#include <cstring>

#include "Engine/Gr/GrFvf.h"

u32 MdlMeshFlagsToFvf(u32 meshFlags) {
    // Bits 0-3 stay, bits 12-13 move to 4-5 and bits 4-11 to 8-15; the last mask drops what the
    // final shift carries higher. So 0x1015 becomes 0x5 | 0x10 | 0x100 = 0x115.
    return ((meshFlags & 0xF) | ((meshFlags >> 12) << 4 & 0x30) | ((meshFlags >> 4) << 8)) & 0xFFFF;
}

unsigned MdlFvfComponentOffset(u32 fvf, u32 component) {
    // A component sits behind every component of lower bit; texture sets follow the low byte.
    if (component & GR_FVF_TEXCOORDS) {
        // Counts 8 bytes for every lower set, present or not, so sets must be used from 0 without
        // gaps: 0x400 lies 16 bytes after the low-byte components.
        unsigned set = 0;
        while (!((0x100u << set) & component))
            ++set;
        return GrFvfGetVertexSize(fvf & 0xFF) + 8 * set;
    }
    return GrFvfGetVertexSize(fvf & (component - 1));
}

// The source is tightly packed while the destination advances by stride, so bytes of other
// components are left alone.
static void CopyComponent(u8 *dest, unsigned stride, u32 vertexCount, unsigned offset,
                          const void *src, unsigned bytes) {
    ASSERT(offset + bytes <= stride);
    const u8 *s = static_cast<const u8 *>(src);
    for (u32 v = 0; v < vertexCount; ++v)
        memcpy(dest + (size_t)v * stride + offset, s + (size_t)v * bytes, bytes);
}

u32 MdlVertexInterleave(void *dest, u32 fvf, unsigned stride, u32 vertexCount, const void *positions,
                        const void *normals, const void *tangents, const void *bitangents,
                        const void *const *texCoords, u32 groupCount, const u32 *groupSizes) {
    u8 *d = static_cast<u8 *>(dest);
    if (fvf & GR_FVF_POSITION)
        CopyComponent(d, stride, vertexCount, 0, positions, 12);
    if (fvf & GR_FVF_NORMAL)
        CopyComponent(d, stride, vertexCount, MdlFvfComponentOffset(fvf, GR_FVF_NORMAL), normals, 12);
    for (unsigned set = 0; set < 8; ++set) {
        if (fvf & (0x100u << set))
            CopyComponent(d, stride, vertexCount, MdlFvfComponentOffset(fvf, 0x100u << set),
                          texCoords[set], 8);
    }
    if (fvf & GR_FVF_TANGENT)
        CopyComponent(d, stride, vertexCount, MdlFvfComponentOffset(fvf, GR_FVF_TANGENT), tangents, 12);
    if (fvf & GR_FVF_BITANGENT)
        CopyComponent(d, stride, vertexCount, MdlFvfComponentOffset(fvf, GR_FVF_BITANGENT),
                      bitangents, 12);
    if (!(fvf & GR_FVF_GROUP))
        return 0;
    unsigned offset = MdlFvfComponentOffset(fvf, GR_FVF_GROUP);
    ASSERT(offset + 4 <= stride);
    // Runs on across groups: sizes {3, 5} with 6 vertices write 0,0,0,1,1,1 and return 6. Vertices
    // beyond the sum of the sizes keep their old bytes.
    u32 index = 0;
    for (u32 g = 0; g < groupCount && index < vertexCount; ++g) {
        for (u32 n = 0; n < groupSizes[g] && index < vertexCount; ++n, ++index)
            memcpy(d + (size_t)index * stride + offset, &g, 4);
    }
    return index;
}

u32 MdlVertexMeshFormat(BOOL hasNormals, BOOL hasTangents, BOOL hasBitangents, BOOL forceGroups,
                        unsigned texCoordSets, u32 groupCount, unsigned *vertexSize) {
    u32 flags = MDL_MESH_POSITION;
    for (unsigned i = 0; i < texCoordSets && i < 8; ++i)
        flags |= MDL_MESH_TEXCOORD0 << i;
    if (hasNormals)
        flags |= MDL_MESH_NORMAL;
    if (hasTangents)
        flags |= MDL_MESH_TANGENT;
    if (hasBitangents)
        flags |= MDL_MESH_BITANGENT;
    // A single group needs no index per vertex unless the caller forces one.
    if (forceGroups || groupCount > 1)
        flags |= MDL_MESH_GROUP;
    if (vertexSize)
        *vertexSize = GrFvfGetVertexSize(MdlMeshFlagsToFvf(flags));
    return flags;
}

BOOL MdlVertexTexCoordsEqual(u32 fvf, unsigned vertexSize, const void *a, const void *b) {
    ASSERT(GR_FVF_TEXCOORDS & fvf);
    unsigned base = MdlFvfComponentOffset(fvf, GR_FVF_TEXCOORD0);
    unsigned sets = GR_FVF_TEXCOORD_COUNT(fvf);
    ASSERT(base + 8 * sets <= vertexSize);
    const u8 *pa = static_cast<const u8 *>(a) + base;
    const u8 *pb = static_cast<const u8 *>(b) + base;
    for (unsigned i = 0; i < 2 * sets; ++i) {
        float fa, fb;
        memcpy(&fa, pa + 4 * i, 4);
        memcpy(&fb, pb + 4 * i, 4);
        // Negated so that a NaN difference counts as unequal.
        if (!(std::fabs(fa - fb) <= 0.00390625f))
            return FALSE;
    }
    return TRUE;
}

float MdlTriangleArea(const Coord3f &a, const Coord3f &b, const Coord3f &c) {
    float ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
    float vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
    // The cross product's length is the parallelogram's area, hence the half; collinear corners
    // give 0.
    float cx = uy * vz - uz * vy, cy = uz * vx - ux * vz, cz = ux * vy - uy * vx;
    return 0.5f * std::sqrt(cx * cx + cy * cy + cz * cz);
}
