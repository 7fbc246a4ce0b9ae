/*
 * Builds simple graphics objects from a few numbers: solid-colour textures and materials, and box,
 * disc, ring and quad geosets, the last three also as one-piece models. A colour becomes a single
 * compressed block that serves as each mip level and, for cubes, each face. Shapes are gathered in
 * local vectors of GrBuildVertex with 16-bit indices and handed to GrGeosetCreate, so vertex
 * counts are bounded where the segment count is free. The model builders check the material, build
 * the geoset and close their geoset handle once the model exists; the material handle stays with
 * the caller.
 */
#include "Engine/Gr/GrBuild.h"

#include <math.h>
#include <string.h>

#include <vector>

#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"

namespace {

constexpr float TWO_PI = 6.2831855f;
// The full chain of a 4 x 4 texture: 4 x 4, 2 x 2 and 1 x 1. In DXT formats each of these takes
// exactly one block, which is why they can share it.
constexpr u32 SOLID_LEVELS = 3;
constexpr u32 TEXOP_BLEND = 7;
// Indices are 16 bits wide.
constexpr u32 MAX_VERTICES = 65536;


HGrGeoset MakeGeoset(const std::vector<GrBuildVertex> &vertices, const std::vector<u16> &indices) {
    return GrGeosetCreate((u32)vertices.size(), GR_BUILD_FVF, vertices.data(), (u32)indices.size(),
                          indices.data(), 0);
}

// Level pointers that all name one block; the caller's block is never handed over.
struct SolidLevels {
    // The level pointers lead into this same object. A copy would still point at the original's
    // block, and the object must live until the create call has returned.
    u32 block[GR_BUILD_SOLID_BLOCK_BYTES / 4];
    void *levels[SOLID_LEVELS];
    u32 format;

    explicit SolidLevels(const u32 *argb) {
        GrBuildSolidColorBlock(argb, &format, block);
        for (void *&level : levels)
            level = block;
    }
};

constexpr Coord2u SOLID_DIMS{4, 4};

// The model keeps its own references to the geoset.
HGrModel MakeModel(HGrGeoset geoset, HGrMaterial material) {
    HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    HandleClose(geoset);
    return model;
}

// Called before the geoset is built, so a bad handle stops in the assertion and not inside the
// model creation.
void CheckMaterial(HGrMaterial material) {
    const CRefObj *materialPtr = HandleGetObject(material, GR_MATERIAL_KEY);
    ASSERT(materialPtr);
}

}  // namespace

// The format follows from alpha: 0 and 255 fit DXT1 in 8 bytes, anything between needs DXT5 in 16.
// For 0x80FF0000 alpha is 128, so words 0 and 1 hold the alpha block and words 2 and 3 the red.
// The caller's block must have room for the larger case.
void GrBuildSolidColorBlock(const u32 *argb, u32 *format, void *block) {
    u32 alpha = *argb >> 24;
    u32 rgb = *argb & 0xFFFFFF;
    u32 words[4];
    unsigned bytes;
    if (!alpha) {
        *format = GR_FORMAT_DXT1;
        // Equal end colours put a DXT1 block in its three-colour mode, where index 3 means
        // transparent black. With the bits all set, each texel takes index 3, and the colour
        // passed in is lost.
        words[0] = words[1] = 0xFFFFFFFF;
        bytes = 8;
    } else if (alpha == 255) {
        *format = GR_FORMAT_DXT1;
        ImgDxtSolidColorBlock(words, rgb, TRUE);
        bytes = 8;
    } else {
        *format = GR_FORMAT_DXT5;
        ImgDxtSolidAlphaBlock(words, alpha);
        ImgDxtSolidColorBlock(words + 2, rgb, FALSE);
        bytes = 16;
    }
    memcpy(block, words, bytes);
}

HGrTexture GrBuildSolidColorTexture(const u32 *argb) {
    return GrBuildSolidColorTextureEx(argb, 0);
}

HGrTexture GrBuildSolidColorTextureEx(const u32 *argb, u32 textureFlags) {
    SolidLevels solid(argb);
    // The levels live on this function's stack, so a caller's request to transfer ownership is
    // masked out; the texture must never try to free them.
    return GrTextureCreate(solid.levels, solid.format, &SOLID_DIMS, SOLID_LEVELS,
                           textureFlags & ~GR_TEXTURE_TRANSFER_OWNERSHIP);
}

HGrTextureCube GrBuildSolidColorCubeTexture(const u32 *argb, u32 flags) {
    SolidLevels solid(argb);
    void *faces[IMG_CUBE_FACES];
    // The faces name one level table, so a cube costs no more source data than a flat texture.
    for (void *&face : faces)
        face = solid.levels;
    return GrTextureCubeCreate(faces, solid.format, &SOLID_DIMS, SOLID_LEVELS,
                               flags & ~GR_TEXTURE_TRANSFER_OWNERSHIP);
}

HGrMaterial GrBuildSolidColorMaterial(const u32 *argb) {
    return GrBuildSolidColorMaterialEx(argb, 0, 0);
}

HGrMaterial GrBuildSolidColorMaterialEx(const u32 *argb, u32 materialFlags, u32 textureFlags) {
    HGrTexture texture = GrBuildSolidColorTextureEx(argb, textureFlags);
    // Only a fully opaque colour may replace what lies beneath; alpha 0 to 254 has to be blended,
    // matching the formats that carry transparency.
    unsigned op = (*argb >> 24) == 255 ? GR_TEXOP_LOAD : TEXOP_BLEND;
    HGrMaterial material =
        GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, materialFlags, 0);
    HandleClose(texture);
    return material;
}

// Makes 26 vertices: five per cap (a centre and four corners) and four per side. Corners are
// repeated because each face needs its own normal and texture coordinates. A box of zero thickness
// is allowed, a reversed one is not.
HGrGeoset GrBuildBox(const Coord3f *minCorner, const Coord3f *maxCorner) {
    const Coord3f &minPoint = *minCorner, &maxPoint = *maxCorner;
    ASSERT(maxPoint.x >= minPoint.x);
    ASSERT(maxPoint.y >= minPoint.y);
    ASSERT(maxPoint.z >= minPoint.z);
    const Coord3f &m = minPoint, &M = maxPoint;
    float cx = (m.x + M.x) * 0.5f, cy = (m.y + M.y) * 0.5f;
    // Corners of the bottom (z = m.z) and top rings in the order the texture wraps around them.
    const float ringX[4] = {m.x, M.x, M.x, m.x}, ringY[4] = {m.y, m.y, M.y, M.y};
    std::vector<GrBuildVertex> v;
    v.reserve(26);
    // Bottom first: its centre is vertex 0 and its corners 1 to 4; the top follows as 5 to 9. The
    // index list below relies on this order.
    for (int cap = 0; cap < 2; cap++) {
        float z = cap ? M.z : m.z, nz = cap ? 1.0f : -1.0f;
        float vRing = cap ? 0.75f : 0.25f;
        v.push_back({cx, cy, z, 0, 0, nz, 0, cap ? 1.0f : 0.0f});
        for (int k = 0; k < 4; k++)
            v.push_back({ringX[k], ringY[k], z, 0, 0, nz, 0.25f * (float)k, vRing});
    }
    // Sides: each one's two bottom corners, then the same two on top.
    struct Side {
        int a, b;  // ring corners
        float nx, ny;
        float u0, u1;
    };
    // The sides go round the ring, a quarter of the texture each. The last one returns to corner 0
    // with u = 1, where the first had u = 0, so those two cannot share vertices.
    const Side sides[4] = {{0, 1, 0, -1, 0, 0.25f},
                           {1, 2, 1, 0, 0.25f, 0.5f},
                           {2, 3, 0, 1, 0.5f, 0.75f},
                           {3, 0, -1, 0, 0.75f, 1.0f}};
    for (const Side &s : sides)
        for (int cap = 0; cap < 2; cap++) {
            float z = cap ? M.z : m.z, vv = cap ? 0.75f : 0.25f;
            v.push_back({ringX[s.a], ringY[s.a], z, s.nx, s.ny, 0, s.u0, vv});
            v.push_back({ringX[s.b], ringY[s.b], z, s.nx, s.ny, 0, s.u1, vv});
        }
    // Four triangles for the bottom, four for the top, then two per side from vertices 10, 14, 18
    // and 22. The caps wind in opposite directions so that both, like the sides, run
    // counterclockwise seen from outside.
    std::vector<u16> idx = {0,  2,  1,  0,  3,  2,  0,  4,  3,  0,  1,  4,  5,  6,  7,  5,
                            7,  8,  5,  8,  9,  5,  9,  6,  10, 11, 12, 12, 11, 13, 14, 15,
                            16, 16, 15, 17, 18, 19, 20, 20, 19, 21, 22, 23, 24, 24, 23, 25};
    return MakeGeoset(v, idx);
}

HGrGeoset GrBuildDiscGeoset(const Coord3f *center, float radius, u32 segments, u32 uvMode) {
    const u32 rings = segments;
    ASSERT(rings >= 3);
    // One centre plus the rim must stay within 16-bit indices, so 65535 segments is the most.
    ASSERT(rings < MAX_VERTICES);
    std::vector<GrBuildVertex> v;
    v.reserve(rings + 1);
    // Mode 1 maps the disc into 0 to 1 with v running against y; other modes use the plain cosine
    // and sine, -1 to 1 with the centre at 0.
    const BOOL unit = uvMode == 1;
    v.push_back({center->x, center->y, center->z, 0, 0, -1, unit ? 0.5f : 0, unit ? 0.5f : 0});
    for (u32 k = 0; k < rings; k++) {
        float theta = (float)k * TWO_PI / (float)rings;
        float c = cosf(theta), s = sinf(theta);
        v.push_back({center->x + radius * c, center->y + radius * s, center->z, 0, 0, -1,
                     unit ? 0.5f + 0.5f * c : c, unit ? 0.5f - 0.5f * s : s});
    }
    std::vector<u16> idx;
    idx.reserve(3 * rings);
    // The modulo closes the fan: with 8 segments the last triangle is 0, 8, 1. The rim needs no
    // doubled vertex, as its texture coordinates do not jump there.
    for (u32 k = 1; k <= rings; k++)
        idx.insert(idx.end(), {0, (u16)k, (u16)(k % rings + 1)});
    return MakeGeoset(v, idx);
}

HGrGeoset GrBuildRingGeoset(const float center[2], float radius, const float zRange[2],
                            u32 segments) {
    const u32 rings = segments;
    ASSERT(rings >= 3);
    // The vertex count is 4n + 6: two caps of n + 2 and 2(n + 1) for the wall. Solving for 65536
    // gives at most 16382 segments.
    ASSERT(rings <= (MAX_VERTICES - 6) / 4);
    const u32 n = rings;
    const float cx = center[0], cy = center[1], z0 = zRange[0], z1 = zRange[1];
    // The rim's angle above the middle, as a fraction of a half turn, so v runs like latitude from
    // 0 at the bottom centre to 1 at the top centre. With radius 1 and z from 0 to 2 it is 0.25,
    // placing the rims at v 0.25 and 0.75.
    const float a = atan2f(fabsf(z1 - z0) * 0.5f, radius) / 3.14159265f;
    // The rim points; the last repeats the first exactly, at u = 1.
    std::vector<float> cosT(n + 1), sinT(n + 1), u(n + 1);
    for (u32 i = 0; i <= n; i++) {
        // The closing point uses angle 0 itself, since the cosine and sine of a rounded full turn
        // would differ slightly and leave a crack.
        float theta = i < n ? (float)i * TWO_PI / (float)n : 0.0f;
        cosT[i] = cosf(theta);
        sinT[i] = sinf(theta);
        u[i] = (float)i / (float)n;
    }
    auto rim = [&](u32 i, float z, float nx, float ny, float nz, float vv) {
        return GrBuildVertex{cx + radius * cosT[i], cy + radius * sinT[i], z, nx, ny, nz, u[i], vv};
    };
    std::vector<GrBuildVertex> v;
    v.reserve(4 * n + 6);
    // Order the indices depend on: top centre 0, top rim 1 to n + 1, bottom centre n + 2, bottom
    // rim n + 3 to 2n + 3, then wall pairs, top before bottom.
    v.push_back({cx, cy, z1, 0, 0, 1, 0.5f, 1});
    for (u32 i = 0; i <= n; i++)
        v.push_back(rim(i, z1, 0, 0, 1, 0.5f + a));
    v.push_back({cx, cy, z0, 0, 0, -1, 0.5f, 0});
    for (u32 i = 0; i <= n; i++)
        v.push_back(rim(i, z0, 0, 0, -1, 0.5f - a));
    for (u32 i = 0; i <= n; i++) {
        v.push_back(rim(i, z1, cosT[i], sinT[i], 0, 0.5f + a));
        v.push_back(rim(i, z0, cosT[i], sinT[i], 0, 0.5f - a));
    }
    std::vector<u16> idx;
    idx.reserve(12 * n);
    for (u32 i = 0; i < n; i++)
        idx.insert(idx.end(), {0, (u16)(i + 1), (u16)(i + 2)});
    // The rim points are taken in reverse here, so that this cap faces down while the top one
    // faces up.
    for (u32 i = 0; i < n; i++)
        idx.insert(idx.end(), {(u16)(n + 2), (u16)(n + 4 + i), (u16)(n + 3 + i)});
    for (u32 i = 0; i < n; i++) {
        // First vertex of wall pair i. With n = 8 the wall starts at 20, and the last quad uses 34
        // to 37, the final vertices of the 38.
        u32 s = 2 * n + 4 + 2 * i;
        idx.insert(idx.end(), {(u16)s, (u16)(s + 1), (u16)(s + 2), (u16)(s + 2), (u16)(s + 1),
                               (u16)(s + 3)});
    }
    return MakeGeoset(v, idx);
}

HGrGeoset GrBuildQuadGeoset(const float rect[4], float z, u32 table) {
    static const float kUnit[4][2] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};
    static const float kSigned[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
    // Table 1 spans 0 to 1 with v falling as y rises; other values select the signed table, where
    // both coordinates rise with x and y.
    const float (*uv)[2] = table == 1 ? kUnit : kSigned;
    const float x[4] = {rect[0], rect[0], rect[2], rect[2]};
    const float y[4] = {rect[1], rect[3], rect[1], rect[3]};
    std::vector<GrBuildVertex> v;
    for (int k = 0; k < 4; k++)
        v.push_back({x[k], y[k], z, 0, 0, -1, uv[k][0], uv[k][1]});
    return MakeGeoset(v, {0, 1, 2, 2, 1, 3});
}

HGrModel GrBuildDiscModel(const Coord3f *center, float radius, u32 segments, u32 uvMode,
                          HGrMaterial material) {
    CheckMaterial(material);
    return MakeModel(GrBuildDiscGeoset(center, radius, segments, uvMode), material);
}

HGrModel GrBuildRingModel(const float center[2], float radius, const float zRange[2],
                          u32 segments, HGrMaterial material) {
    CheckMaterial(material);
    return MakeModel(GrBuildRingGeoset(center, radius, zRange, segments), material);
}

// Despite the name it returns a model, and the colour comes entirely from the material passed in.
HGrModel GrBuildQuadGeosetColored(const float rect[4], float z, u32 table, HGrMaterial material) {
    CheckMaterial(material);
    return MakeModel(GrBuildQuadGeoset(rect, z, table), material);
}
