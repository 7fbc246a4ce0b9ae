// Diagnostic effect models: what ModelSetEffect draws over an instance.
#include "Engine/Model/MdlDebug.h"

#include <array>
#include <cmath>
#include <cstring>

#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Model/MdlInst.h"
#include "Engine/Model/MdlMtl.h"

// Builds the diagnostic models drawn over an instance: collision volumes, paths, normals,
// skinning, bounds, lights and sounds. MdlTexSetEffectKind closes the current effect, remembers
// the kind and has MdlTexBuildEffect call BuildKind for a new model, which MdlTexRebuildEffect can
// repeat from the remembered kind. Shapes derived from the geometry or its collision file are
// cached on the shared geometry at first use, so later instances reuse them; bounds, lights and
// sounds are made anew for each effect. The cache owns its geosets until
// CModelDebugShapes::Release closes them.
struct MdlDebugShapes {
    bool planesRead = false;
    std::vector<HGrGeoset> volumes;
    std::vector<u32> volumeColors;
    bool pathsRead = false;
    HGrGeoset walls[2] = {};  // wide, narrow
    HGrGeoset flat[3] = {};   // wide strips, narrow strips, point squares
    std::vector<HGrGeoset> normals;  // per geoset, built on first use (NULL: none)
    std::vector<HGrGeoset> skinning;
    bool normalsBuilt = false, skinningBuilt = false;
};

// Does nothing when no shapes were made. Afterwards the pointer is null, so a second call is
// harmless and the next effect starts a new cache.
void CModelDebugShapes::Release() {
    if (!m_shapes)
        return;
    auto close = [](HGrGeoset &g) {
        if (g)
            HandleClose(g);
        g = nullptr;
    };
    for (HGrGeoset &g : m_shapes->volumes)
        close(g);
    for (HGrGeoset &g : m_shapes->walls)
        close(g);
    for (HGrGeoset &g : m_shapes->flat)
        close(g);
    for (HGrGeoset &g : m_shapes->normals)
        close(g);
    for (HGrGeoset &g : m_shapes->skinning)
        close(g);
    delete m_shapes;
    m_shapes = nullptr;
}

namespace {

// Half the side of the square each face starts as, and so the limit of a face that no other plane
// cuts.
constexpr float kHalfSquare = 100000.0f;
// Within this distance a vertex counts as lying on the plane, which keeps rounding from producing
// sliver edges.
constexpr float kClipEpsilon = 1e-8f;
constexpr float kNormalLength = 4.0f;

Coord3f Add(Coord3f a, Coord3f b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Coord3f Sub(Coord3f a, Coord3f b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Coord3f Mul(Coord3f a, float s) { return {a.x * s, a.y * s, a.z * s}; }
MdlDebugShapes &Shapes(CModelGeom *geom) {
    if (!geom->m_debugShapes.m_shapes)
        geom->m_debugShapes.m_shapes = new MdlDebugShapes;
    return *geom->m_debugShapes.m_shapes;
}

std::u16string DisplayName(const CModelGeom *geom) {
    char16_t display[OS_MAX_PATH];
    FileDisplayNameInit(display, OS_MAX_PATH, geom->m_name.c_str());
    return display;
}

// Picks one colour by precedence. The test for exactly 12 must precede those for bits 4 and 8,
// which it would otherwise fall into: 12 gives 0x60CF6060, while 5 has bit 1 set and gives
// 0x6000FF00. Nonzero flags with none of the low four bits give 0x60000000.
u32 LayerColor(u32 flags) {
    if (!flags)
        return 0xFF000000;
    u32 rgb = 0;
    if (flags & 1)
        rgb = 0x00FF00;
    else if (flags & 2)
        rgb = 0x0000FF;
    else if (flags == 12)
        rgb = 0xCF6060;
    else if (flags & 4)
        rgb = 0xFFFF00;
    else if (flags & 8)
        rgb = 0x00FFFF;
    return 96u << 24 | rgb;
}

// Takes faces and planes as parallel arrays. Faces share no vertices, so each keeps its own flat
// normal, and a face becomes a fan around its first corner: five corners give three triangles.
// Returns null when nothing is left to draw.
HGrGeoset FacesGeoset(const std::vector<std::vector<Coord3f>> &faces, const std::vector<ModelPlane> &planes) {
    std::vector<GrBuildVertex> verts;
    std::vector<u16> indices;
    for (size_t f = 0; f < faces.size(); ++f) {
        const std::vector<Coord3f> &poly = faces[f];
        // Indices are 16-bit. A face that would pass the limit is left out, but a later, smaller
        // one may still fit.
        if (poly.size() < 3 || verts.size() + poly.size() > 0xFFFF)
            continue;
        const ModelPlane &n = planes[f];
        const u16 base = (u16)verts.size();
        for (const Coord3f &v : poly)
            verts.push_back({v.x, v.y, v.z, n.a, n.b, n.c, 0, 0});
        for (u16 k = 2; k < poly.size(); ++k) {
            indices.push_back(base);
            indices.push_back((u16)(base + k - 1));
            indices.push_back((u16)(base + k));
        }
    }
    if (indices.empty())
        return nullptr;
    return GrGeosetCreate((u32)verts.size(), GR_BUILD_FVF, verts.data(), (u32)indices.size(),
                          indices.data(), 0);
}

void ReadPlanes(CModelGeom *geom, MdlDebugShapes &shapes) {
    // Set before the file is opened, so a missing file is not looked for again with each effect.
    shapes.planesRead = true;
    HFile file = ModelOpenCollisionFile(geom->m_name.c_str(), nullptr);
    if (!file)
        return;
    TArray<u32> flags, counts;
    TArray<ModelPlane> planes;
    ModelFileReadCollisionPlanes(file, &flags, &counts, &planes);
    HandleClose(file);
    unsigned at = 0;
    for (unsigned layer = 0; layer < flags.Count(); ++layer) {
        const unsigned count = counts[layer];
        // The planes of the layers lie end to end, and at is where this layer's begin. Counts 6,
        // 0, 5 put the third layer at 6. An empty layer takes no pointer, since at may already be
        // past the last plane.
        std::span<const ModelPlane> mine(count ? planes.Ptr(at) : nullptr, count);
        at += count;
        unsigned skipped = 0;
        std::vector<ModelPlane> used;
        std::vector<std::vector<Coord3f>> faces = MdlConvexVolume(mine, &skipped, &used);
        if (skipped)
            LogMsg(LOG_TYPE_ERROR, "Model: '%S' collision layer %u: %u planes unusable or past %u",
                   DisplayName(geom).c_str(), layer, skipped, MDL_VOLUME_MAX_PLANES);
        // A layer without a drawable face adds neither entry, which keeps volumes and volumeColors
        // parallel.
        if (HGrGeoset g = FacesGeoset(faces, used)) {
            shapes.volumes.push_back(g);
            shapes.volumeColors.push_back(LayerColor(flags[layer]));
        }
    }
}

// A segment runs from record i to i + 1: never from a single point, a chain's end or the last
// record, never to a single point.
template <class Fn>
void ForEachPathShape(std::span<const ModelPathRecord> r, Fn &&fn) {
    // Bit 0 of the flags marks a single point and bit 1 the end of a chain. Flags {0, 0, 2, 1}
    // give segments 0-1 and 1-2, nothing for record 2, and a point for record 3, which is passed
    // as both ends.
    for (size_t i = 0; i < r.size(); ++i) {
        if (r[i].flags & 1) {
            fn(r[i], r[i], true);
            continue;
        }
        if (i + 1 >= r.size() || (r[i].flags & 2) || (r[i + 1].flags & 1))
            continue;
        fn(r[i], r[i + 1], false);
    }
}

struct Mesh {
    std::vector<Coord3f> verts;
    std::vector<u16> indices;
    void Quad(Coord3f a, Coord3f b, Coord3f c, Coord3f d) {
        // A quad past the 16-bit index range is dropped and the mesh keeps what it has.
        if (verts.size() + 4 > 0xFFFF)
            return;
        const u16 base = (u16)verts.size();
        verts.insert(verts.end(), {a, b, c, d});
        for (u16 k : {0, 1, 2, 0, 2, 3})
            indices.push_back((u16)(base + k));
    }
    HGrGeoset Make() const {
        if (indices.empty())
            return nullptr;
        return GrGeosetCreate((u32)verts.size(), GR_FVF_POSITION, verts.data(), (u32)indices.size(),
                              indices.data(), 0);
    }
};

void ReadPaths(CModelGeom *geom, MdlDebugShapes &shapes) {
    shapes.pathsRead = true;
    HFile file = ModelOpenCollisionFile(geom->m_name.c_str(), nullptr);
    if (!file)
        return;
    TArray<ModelPathRecord> records;
    ModelFileReadSummary(file, nullptr, nullptr, &records, nullptr);
    HandleClose(file);
    Mesh walls[2], flat[3];
    const std::span<const ModelPathRecord> all(records.Count() ? records.Ptr(0) : nullptr, records.Count());
    ForEachPathShape(all,
                     [&](const ModelPathRecord &a, const ModelPathRecord &b, bool point) {
                         const Coord3f p = a.position, q = b.position;
                         if (point) {
                             flat[2].Quad({p.x - 20, p.y - 20, p.z}, {p.x + 20, p.y - 20, p.z},
                                          {p.x + 20, p.y + 20, p.z}, {p.x - 20, p.y + 20, p.z});
                             return;
                         }
                         // A nonzero width selects the narrow shapes, and the bool serves as the
                         // array index: 0 wide, 1 narrow. Wide walls reach 100 to both sides of
                         // the path in z; narrow ones run from 25 below it in value up to the
                         // path.
                         const bool narrow = a.width != 0;
                         const float lo = narrow ? -25.0f : -100.0f, hi = narrow ? 0.0f : 100.0f;
                         walls[narrow].Quad({p.x, p.y, p.z + lo}, {q.x, q.y, q.z + lo},
                                            {q.x, q.y, q.z + hi}, {p.x, p.y, p.z + hi});
                         // The segment's direction turned a quarter in the xy plane, then scaled
                         // to half the strip's width. From (0, 0, 0) to (0, 50, 0) it is (50, 0),
                         // which a wide path scales to (10, 0) for a strip 20 across. A segment
                         // running straight along z has length 0 here and gets a zero side instead
                         // of a division by zero.
                         Coord3f side{q.y - p.y, p.x - q.x, 0};
                         const float len = std::sqrt(side.x * side.x + side.y * side.y);
                         side = len > 0 ? Mul(side, (narrow ? 5.0f : 10.0f) / len) : Coord3f{};
                         flat[narrow].Quad(Sub(p, side), Sub(q, side), Add(q, side), Add(p, side));
                     });
    for (int i = 0; i < 2; ++i)
        shapes.walls[i] = walls[i].Make();
    for (int i = 0; i < 3; ++i)
        shapes.flat[i] = flat[i].Make();
}

// Byte offsets of the elements of a vertex format (-1 when absent).
struct FvfLayout {
    int group = -1, normal = -1, tangent = -1, bitangent = -1;
};
FvfLayout Layout(u32 fvf) {
    FvfLayout l;
    // Offsets start behind the 12-byte position, and elements must be visited in their order in
    // the vertex. Diffuse is not recorded but still takes 4 bytes. Group, normal and tangent
    // together give offsets 12, 16 and 28.
    int at = 12;
    if (fvf & GR_FVF_GROUP) {
        l.group = at;
        at += 4;
    }
    if (fvf & GR_FVF_NORMAL) {
        l.normal = at;
        at += 12;
    }
    if (fvf & GR_FVF_DIFFUSE)
        at += 4;
    if (fvf & GR_FVF_TANGENT) {
        l.tangent = at;
        at += 12;
    }
    if (fvf & GR_FVF_BITANGENT)
        l.bitangent = at;
    return l;
}

HGrGeoset NormalLines(const ModelGeoset &g) {
    if (!(g.fvf & GR_FVF_POSITION) || !g.vertexCount)
        return nullptr;
    const unsigned stride = GrFvfGetVertexSize(g.fvf);
    const FvfLayout l = Layout(g.fvf);
    // The normal's entry stays even when its offset is -1; the loop below then draws (0, 0, -1)
    // for it.
    std::vector<int> directions{l.normal};
    if (l.tangent >= 0)
        directions.push_back(l.tangent);
    if (l.bitangent >= 0)
        directions.push_back(l.bitangent);
    // Two vertices per line: 1000 vertices with normal, tangent and bitangent need 6000. Past
    // 16-bit indices the result is null, and ReplaceGeosets leaves the submodel's own geoset in
    // place.
    const size_t count = 2ull * g.vertexCount * directions.size();
    if (count > 0xFFFF)
        return nullptr;
    std::vector<u8> verts(count * stride);
    std::vector<u16> indices;
    size_t v = 0;
    for (int offset : directions) {
        for (u32 i = 0; i < g.vertexCount; ++i, v += 2) {
            const u8 *src = g.vertices.data() + (size_t)i * stride;
            u8 *a = verts.data() + v * stride, *b = a + stride;
            // Both ends copy the whole source vertex, group included, so a line is skinned like
            // the vertex it starts from. Just the position of the second end is changed.
            memcpy(a, src, stride);
            memcpy(b, src, stride);
            Coord3f p, d{0, 0, -1};
            memcpy(&p, src, 12);
            if (offset >= 0)
                memcpy(&d, src + offset, 12);
            p = Add(p, Mul(d, kNormalLength));
            memcpy(b, &p, 12);
            // A triangle with its last corner repeated collapses to the line from v to v + 1.
            for (size_t k : {v, v + 1, v + 1})
                indices.push_back((u16)k);
        }
    }
    return GrGeosetCreateGrouped((u32)count, g.fvf, verts.data(), (u32)indices.size(), indices.data(),
                                 g.groupCount, g.groupTransformCounts.data(), g.paletteCount,
                                 g.palette.data(), 0);
}

HGrGeoset SkinningColors(const ModelGeoset &g) {
    if (!(g.fvf & GR_FVF_POSITION) || !g.vertexCount || g.indices[0].empty())
        return nullptr;
    static constexpr u32 kByTransforms[5] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    const unsigned stride = GrFvfGetVertexSize(g.fvf);
    const FvfLayout l = Layout(g.fvf);
    // The members must follow the order of the format passed below: position, group, diffuse.
    struct V {
        Coord3f p;
        u32 group;
        u32 color;
    };
    std::vector<V> verts(g.vertexCount);
    for (u32 i = 0; i < g.vertexCount; ++i) {
        const u8 *src = g.vertices.data() + (size_t)i * stride;
        memcpy(&verts[i].p, src, 12);
        u32 group = 0;
        if (l.group >= 0)
            memcpy(&group, src + l.group, 4);
        verts[i].group = group;
        // A group outside the table counts as one transform. Counts of 0 and 1 share the first
        // colour, and counts above 4 take that of 4.
        const u32 transforms = group < g.groupTransformCounts.size() ? g.groupTransformCounts[group] : 1;
        verts[i].color = kByTransforms[std::min<u32>(transforms, 4)];
    }
    return GrGeosetCreateGrouped(g.vertexCount, GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_DIFFUSE,
                                 verts.data(), (u32)g.indices[0].size(), g.indices[0].data(),
                                 g.groupCount, g.groupTransformCounts.data(), g.paletteCount,
                                 g.palette.data(), 0);
}

// The instance's own model with its geosets replaced by per-geoset shapes.
HGrModel ReplaceGeosets(CModel *model, std::vector<HGrGeoset> &cache, bool &built,
                        HGrGeoset (*make)(const ModelGeoset &), unsigned mtl) {
    CModelGeom *geom = model->m_geom;
    if (!built) {
        built = true;
        // Null results are stored too, so that entry i of the cache still belongs to submodel i.
        for (const ModelGeoset &g : geom->m_geosets)
            cache.push_back(make(g));
    }
    // The effect works on a clone, so the instance's own model keeps its geosets and materials. A
    // submodel without a replacement shows as it was.
    HGrModel out = GrModelClone(model->m_grModel);
    for (u32 i = 0; i < geom->m_geoCount && i < cache.size(); ++i) {
        if (!cache[i])
            continue;
        GrModelSetSubmodelGeoset(out, i, cache[i]);
        GrModelSetSubmodelMaterial(out, i, MdlMtlFixed(mtl));
    }
    model->m_flags |= MODEL_FLAG_EFFECT_BONES;
    return out;
}

// A model of the pairs, the materials closed once the model holds them.
HGrModel MakeModel(const std::vector<HGrGeoset> &geosets, std::vector<HGrMaterial> &owned,
                   const std::vector<HGrMaterial> &mtls, const std::vector<u32> *colors) {
    HGrModel out = nullptr;
    if (!geosets.empty())
        out = GrModelCreate((unsigned)geosets.size(), geosets.data(), mtls.data(), nullptr,
                            colors ? colors->data() : nullptr);
    // Runs whether or not a model was made, so the handles in owned are spent after this call.
    for (HGrMaterial m : owned)
        HandleClose(m);
    return out;
}

// Returns a new model that the caller must close, or null when the kind has nothing to show. Most
// kinds collect geosets, materials and colours through add, which skips null geosets and so keeps
// the three arrays parallel. Cached geosets remain the cache's; those made here are closed here.
HGrModel BuildKind(CModel *model, u32 kind) {
    CModelGeom *geom = model->m_geom;
    CModelSkel *skel = model->m_skel;
    std::vector<HGrGeoset> geosets;
    std::vector<HGrMaterial> mtls, owned;
    std::vector<u32> colors;
    auto add = [&](HGrGeoset g, HGrMaterial m, u32 color) {
        if (!g)
            return;
        geosets.push_back(g);
        mtls.push_back(m);
        colors.push_back(color);
    };
    auto volumes = [&] {
        MdlDebugShapes &s = Shapes(geom);
        if (!s.planesRead)
            ReadPlanes(geom, s);
        for (size_t i = 0; i < s.volumes.size(); ++i)
            add(s.volumes[i], MdlMtlFixed(MDL_FIXED_MTL_FLAT), s.volumeColors[i]);
    };
    auto paths = [&](MdlDebugShapes &s) {
        if (!s.pathsRead)
            ReadPaths(geom, s);
    };
    switch (kind) {
        case MODEL_EFFECT_PLANES:
            volumes();
            break;
        case MODEL_EFFECT_COLLISION:
        case MODEL_EFFECT_COLLISION_PLANES: {
            for (HGrGeoset g : geom->m_collisionGeosets)
                add(g, MdlMtlFixed(MDL_FIXED_MTL_TRANS_BLUE), 0xFFFFFFFF);
            MdlDebugShapes &s = Shapes(geom);
            paths(s);
            add(s.walls[0], MdlMtlFixed(MDL_FIXED_MTL_TRANS_RED), 0xFFFFFFFF);
            add(s.walls[1], MdlMtlFixed(MDL_FIXED_MTL_TRANS_GREEN), 0xFFFFFFFF);
            // The planes and the walls come from separate reads of the collision file, each with
            // its own flag, so this kind can fill both caches.
            if (kind == MODEL_EFFECT_COLLISION_PLANES)
                volumes();
            break;
        }
        case MODEL_EFFECT_PATHS: {
            MdlDebugShapes &s = Shapes(geom);
            paths(s);
            add(s.flat[0], MdlMtlFixed(MDL_FIXED_MTL_RED), 0xFFFFFFFF);
            add(s.flat[1], MdlMtlFixed(MDL_FIXED_MTL_GREEN), 0xFFFFFFFF);
            add(s.flat[2], MdlMtlFixed(MDL_FIXED_MTL_WHITE), 0xFFFFFFFF);
            break;
        }
        case MODEL_EFFECT_NORMALS: {
            MdlDebugShapes &s = Shapes(geom);
            return ReplaceGeosets(model, s.normals, s.normalsBuilt, NormalLines, MDL_FIXED_MTL_LINE);
        }
        case MODEL_EFFECT_SKINNING: {
            MdlDebugShapes &s = Shapes(geom);
            return ReplaceGeosets(model, s.skinning, s.skinningBuilt, SkinningColors, MDL_FIXED_MTL_ERROR);
        }
        case MODEL_EFFECT_BOUND0:
        case MODEL_EFFECT_BOUND1: {
            const ModelCylinder &c = skel->m_cylinders[kind - MODEL_EFFECT_BOUND0];
            float z[2];
            // The cylinder measures height upwards while z grows downwards, hence the negation.
            // Top 72 with bottom 0 gives z from -72 to 0, and bottom 10 makes it -72 to -10. A top
            // of -20 gives 0 to 20.
            if (c.top < 0) {
                z[0] = 0;
                z[1] = -c.top;
            } else if (c.bottom > 0) {
                z[0] = -c.top;
                z[1] = -c.bottom;
            } else {
                z[0] = -c.top;
                z[1] = 0;
            }
            const u32 grey = 0x80808080;
            const float centre[2] = {0, 0};
            HGrMaterial m = GrBuildSolidColorMaterial(&grey);
            HGrModel out = GrBuildRingModel(centre, c.radius, z, 30, m);
            HandleClose(m);
            // Push and pop keep the identity set here from replacing the caller's world transform.
            GrTransformPush(GR_TRANSFORM_WORLD);
            GrTransformSetIdentity(GR_TRANSFORM_WORLD);
            GrModelSetTransform(out, 0);
            GrTransformPop(GR_TRANSFORM_WORLD, 1);
            return out;
        }
        case MODEL_EFFECT_LIGHTS: {
            // One tall ring around the model's origin stands for the lights together; the light
            // records are not read.
            if (!geom->m_lightCount)
                return nullptr;
            const u32 color = 0xA8FFFF00;
            const float centre[2] = {0, 0}, z[2] = {-5000, 5000};
            HGrMaterial m = GrBuildSolidColorMaterialEx(&color, 0x100, 0);
            HGrModel out = GrBuildRingModel(centre, 100, z, 30, m);
            HandleClose(m);
            return out;
        }
        case MODEL_EFFECT_SOUNDS: {
            const u32 boxColor = 0xA80000FF, ringColor = 0x7F00FF00;
            // The 18-byte records follow one 4-byte sequence index per sound: with 3 sounds they
            // start at byte 12, and the third at 48. That size leaves fields unaligned, so they
            // are copied out with memcpy.
            const u8 *recs = skel->m_sounds.data() + 4ull * skel->m_soundCount;
            std::vector<HGrGeoset> made;
            for (u32 i = 0; i < skel->m_soundCount; ++i) {
                const u8 *rec = recs + 18ull * i;
                i16 o[3];
                float distance;
                memcpy(o, rec + 12, 6);
                memcpy(&distance, rec + 8, 4);
                const Coord3f at{(float)o[0], (float)o[1], (float)o[2]};
                const Coord3f lo{at.x - 5, at.y - 5, at.z - 5}, hi{at.x + 5, at.y + 5, at.z + 5};
                owned.push_back(GrBuildSolidColorMaterialEx(&boxColor, 0x180, 0));
                made.push_back(GrBuildBox(&lo, &hi));
                add(made.back(), owned.back(), 0xFFFFFFFF);
                const float centre[2] = {at.x, at.y}, z[2] = {at.z, at.z - 50};
                owned.push_back(GrBuildSolidColorMaterialEx(&ringColor, 0x140, 0));
                // A stored distance of 0 is drawn with a radius of 1080.
                made.push_back(GrBuildRingGeoset(centre, distance != 0 ? distance : 1080.0f, z, 30));
                add(made.back(), owned.back(), 0xFFFFFFFF);
            }
            // The colours are in the materials, so none are passed. MakeModel closes the
            // materials; the geosets in made belong to this case and are closed once the model is
            // built.
            HGrModel out = MakeModel(geosets, owned, mtls, nullptr);
            for (HGrGeoset g : made)
                HandleClose(g);
            return out;
        }
        default:
            return nullptr;
    }
    return MakeModel(geosets, owned, mtls, &colors);
}

}  // namespace

namespace {

struct Point3d {
    double x, y, z;
};

// Clipping in double precision: the faces start as squares far larger than the volumes they bound.
template <class P>
void Clip(std::vector<P> *poly, const double plane[4]) {
    // Keeps the part of a convex polygon where the plane's value is positive. Without a vertex
    // behind the plane the polygon stays as it is, even when it lies in the plane itself; with
    // some behind and none in front it becomes empty.
    const size_t n = poly->size();
    std::vector<double> dist(n);
    bool front = false, back = false;
    for (size_t i = 0; i < n; ++i) {
        const P &v = (*poly)[i];
        dist[i] = plane[0] * v.x + plane[1] * v.y + plane[2] * v.z + plane[3];
        front |= dist[i] > kClipEpsilon;
        back |= dist[i] < -kClipEpsilon;
    }
    if (!back)
        return;
    if (!front) {
        poly->clear();
        return;
    }
    auto side = [&](size_t i) { return dist[i] > kClipEpsilon ? 1 : dist[i] < -kClipEpsilon ? -1 : 0; };
    std::vector<P> out;
    for (size_t i = 0; i < n; ++i) {
        const size_t next = (i + 1) % n;
        const int s = side(i), t = side(next);
        const P &p = (*poly)[i], &q = (*poly)[next];
        if (s >= 0)
            out.push_back(p);
        // Cuts an edge just when its ends lie strictly on opposite sides, since a vertex on the
        // plane has already been output as itself. Distances 3 and -1 give f = 3 / 4, three
        // quarters of the way from p to q.
        if (s != 0 && t == -s) {
            const double f = dist[i] / (dist[i] - dist[next]);
            out.push_back({static_cast<decltype(p.x)>(p.x + (q.x - p.x) * f),
                           static_cast<decltype(p.x)>(p.y + (q.y - p.y) * f),
                           static_cast<decltype(p.x)>(p.z + (q.z - p.z) * f)});
        }
    }
    *poly = std::move(out);
}

}  // namespace

// Keeps the positive side: plane (0, 0, 1, -5) leaves the part with z of 5 or more. The plane is
// used unscaled, so the tolerance shrinks or grows with the length of its normal.
void MdlClipPolygon(std::vector<Coord3f> *poly, const ModelPlane &plane) {
    const double p[4] = {plane.a, plane.b, plane.c, plane.d};
    Clip(poly, p);
}

std::vector<std::vector<Coord3f>> MdlConvexVolume(std::span<const ModelPlane> planes, unsigned *skipped,
                                                  std::vector<ModelPlane> *unitPlanes) {
    // Stored planes need not have unit normals: the face is built around -d n, which lies on the
    // plane only for a unit normal.
    std::vector<ModelPlane> unit;
    std::vector<std::array<double, 4>> exact;
    unsigned bad = 0;
    for (const ModelPlane &p : planes) {
        const double len = std::sqrt((double)p.a * p.a + (double)p.b * p.b + (double)p.c * p.c);
        // Zero-length or non-finite planes and those past the limit are counted and left out of
        // the clipping as well, so the volume is that of the planes kept.
        if (!std::isfinite(len) || !(len > 0) || !std::isfinite(p.d) || unit.size() >= MDL_VOLUME_MAX_PLANES) {
            ++bad;
            continue;
        }
        exact.push_back({p.a / len, p.b / len, p.c / len, p.d / len});
        unit.push_back({(float)(p.a / len), (float)(p.b / len), (float)(p.c / len), (float)(p.d / len)});
    }
    if (skipped)
        *skipped = bad;
    // One entry per kept plane, in the order of unitPlanes. A face that is clipped away stays as
    // an empty entry, so the two arrays remain parallel.
    std::vector<std::vector<Coord3f>> faces(unit.size());
    for (size_t i = 0; i < exact.size(); ++i) {
        const std::array<double, 4> &e = exact[i];
        const Point3d n{e[0], e[1], e[2]};
        const Point3d p{-e[3] * n.x, -e[3] * n.y, -e[3] * n.z};
        // The helper axis must not be close to parallel with the normal, or the cross product
        // would shrink towards zero and scaling would divide by it.
        const Point3d axis = std::fabs(n.z) > 0.95 ? Point3d{1, 0, 0} : Point3d{0, 0, -1};
        auto cross = [](Point3d a, Point3d b) {
            return Point3d{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
        };
        auto scaled = [](Point3d a, double s) {
            const double len = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
            return Point3d{a.x * s / len, a.y * s / len, a.z * s / len};
        };
        const Point3d u = scaled(cross(n, axis), kHalfSquare);
        const Point3d v = scaled(cross(n, u), kHalfSquare);
        std::vector<Point3d> poly;
        for (const double su : {1.0, -1.0})
            for (const double sv : {1.0, -1.0}) {
                // Gives the corners (+,+), (+,-), (-,-), (-,+); without the swap the outline would
                // cross itself.
                const double sign = su > 0 ? sv : -sv;  // corners in order around the square
                poly.push_back({p.x + su * u.x + sign * v.x, p.y + su * u.y + sign * v.y,
                                p.z + su * u.z + sign * v.z});
            }
        for (size_t j = 0; j < exact.size() && !poly.empty(); ++j) {
            if (j == i)
                continue;
            // Clip keeps the positive side, but the volume lies on the negative side of its
            // outward planes, so each is negated. For normal (0, 0, 1) and d = -5 the face starts
            // around (0, 0, 5), and the other faces keep z up to 5. Coinciding planes do not cut
            // each other, so both faces remain.
            const double flipped[4] = {-exact[j][0], -exact[j][1], -exact[j][2], -exact[j][3]};
            Clip(&poly, flipped);
        }
        for (const Point3d &q : poly)
            faces[i].push_back({(float)q.x, (float)q.y, (float)q.z});
    }
    if (unitPlanes)
        *unitPlanes = std::move(unit);
    return faces;
}

// Uses the same walk as ReadPaths, so the two agree on what is a segment. A segment counts as one
// wall and one strip; quads dropped at a mesh's index limit are still counted.
MdlPathCounts MdlCountPathShapes(std::span<const ModelPathRecord> records) {
    MdlPathCounts c{};
    ForEachPathShape(records, [&](const ModelPathRecord &a, const ModelPathRecord &, bool point) {
        if (point) {
            ++c.points;
        } else if (a.width) {
            ++c.narrowWalls;
            ++c.narrowStrips;
        } else {
            ++c.wideWalls;
            ++c.wideStrips;
        }
    });
    return c;
}

// The previous effect must be closed first, or its handle would be overwritten. Returns FALSE for
// a kind out of range, a model not yet loaded or a kind with nothing to show, leaving the instance
// without an effect model.
BOOL MdlTexBuildEffect(CModel *model, u32 kind) {
    ASSERT(!model->m_grEffectModel);
    if (kind < MODEL_EFFECT_PLANES || kind > MODEL_EFFECT_SOUNDS || !(model->m_flags & MODEL_FLAG_LOADED))
        return FALSE;
    HGrModel out = BuildKind(model, kind);
    if (!out)
        return FALSE;
    model->m_grEffectModel = out;
    model->m_flags |= MODEL_FLAG_DIRTY;
    const u32 fileId = ExtractArchiveFileId(model->m_skel->m_name.c_str(), nullptr);
    GrModelSetDebugId(out, fileId | 0xD0000000);
    return TRUE;
}

// Can be called without an effect. It also clears the flag that ReplaceGeosets sets, but keeps
// m_effectKind, which MdlTexRebuildEffect needs after closing.
void MdlTexCloseEffect(CModel *model) {
    if (model->m_grEffectModel)
        HandleClose(model->m_grEffectModel);
    model->m_grEffectModel = nullptr;
    model->m_flags &= ~MODEL_FLAG_EFFECT_BONES;
}

void MdlTexSetEffectKind(CModel *model, u32 kind) {
    MdlTexCloseEffect(model);
    // Stored even if the build below declines, for instance because the model is not loaded, so
    // that a later MdlTexRebuildEffect can still produce the effect.
    model->m_effectKind = kind;
    MdlTexBuildEffect(model, kind);
}

BOOL MdlTexRebuildEffect(CModel *model) {
    if (!model->m_effectKind)
        return FALSE;
    MdlTexCloseEffect(model);
    return MdlTexBuildEffect(model, model->m_effectKind);
}

void ModelSetEffect(HModel model, u32 kind) {
    MdlTexSetEffectKind(IModelFromHandle(model), kind);
}
