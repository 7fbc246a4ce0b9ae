// The cloths of an instance: made from the geometry's cloth records at build, stepped by the
// per-frame update. The records come from model files: what the graphics core asserts on is
// checked here first, and a record that fails makes the instance a placeholder.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Engine/Gr/GrCloth.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Model/MdlClothRec.h"
#include "Engine/Model/MdlBuild.h"
#include "Engine/Model/MdlInst.h"

namespace {

// Twice 32768 is 65536, as many vertices as a 16-bit index can tell apart.
constexpr u32 kMaxTexSets = 4, kMaxTwoSidedVertices = 32768, kMaxTransformsPerGroup = 4;
constexpr float kGravity = 980.0f;
// The solver divides by twice the rest length: a shorter one (0 joins two vertices) is kept at
// this, which still draws the ends together.
constexpr float kMinRestLength = 1.0f / 1024;

// Record arrays lie at any byte offset: copied out before the graphics core reads them.
template <class T>
std::vector<T> Copy(const u8 *r, u64 at, u64 count) {
    // The position is in bytes and the count in elements. No bounds are checked here; the caller
    // relies on the record having been read and accepted.
    std::vector<T> v(count);
    if (count)
        memcpy(v.data(), r + at, count * sizeof(T));
    return v;
}

template <class T>
T Get(const u8 *p) {
    T v;
    memcpy(&v, p, sizeof v);
    return v;
}

// The records in order, or a fault.
const char *ReadRecords(const CModel *model, const std::vector<HGrMaterial> &mtls,
                        std::vector<std::pair<const u8 *, MdlClothRecord>> *out) {
    // The pairs put in out point into m_cloths, so they hold only as long as that buffer is left
    // alone.
    const CModelGeom *g = model->m_geom;
    const u8 *base = g->m_cloths.data();
    const u64 size = g->m_cloths.size();
    const u32 slots = MdlSkelSlotCount(model->m_skel);
    // The graphics model keeps matrices only up to the highest slot its parts name.
    u32 paletteRange = 1;
    // A palette whose highest slot is 5 raises the range to 6; with no palettes it stays 1, for
    // slot 0.
    for (u32 i = 0; i < g->m_geoCount; ++i)
        for (u32 slot : g->m_geosets[i].palette)
            paletteRange = std::max(paletteRange, slot + 1);
    u64 at = 0;
    for (u32 i = 0; i < g->m_clothCount; ++i) {
        MdlClothRecord c;
        // size - at can't wrap, since each record was found to fit before at moved past it.
        if (!MdlClothReadHead(base + at, size - at, &c) || c.bytes > size - at)
            return "a cloth record runs past its section";
        const u8 *r = base + at;
        at += c.bytes;
        // An index within the list can still meet an empty handle, which is refused as well.
        if (c.material >= mtls.size() || !mtls[c.material])
            return "a cloth names no material";
        if (c.texSets < 1 || c.texSets > kMaxTexSets)
            return "a cloth has no or too many texture sets";
        if ((c.flags & 1) && c.vertexCount > kMaxTwoSidedVertices)
            return "a two-sided cloth has too many vertices";
        if (c.indexCount % 3 || !c.indexCount || c.lodIndexCount % 3)
            return "a cloth index list is not whole triangles";
        // The negated comparison also catches NaN. IModelUpdateCloths divides the wind by this
        // weight, so zero must not get through.
        if (!(c.weight > 0) || !std::isfinite(c.weight))
            return "a cloth weight is not positive";
        if (c.rigidness < 1 || c.rigidness > 31)
            return "a cloth rigidness is outside 1-31";
        // Applies only to records with a second level, which must keep every locked vertex and
        // have triangles.
        if (!(c.flags & 2) && (c.lodVertexCount < c.lockedCount || !c.lodIndexCount))
            return "a cloth detail level drops locked vertices";
        // Without groups the graphics core makes one group of transform 0.
        const u32 groups = std::max<u32>(c.groupCount, 1);
        // The groups take their transforms one after another from a single list: groups of 2, 1
        // and 4 need exactly 7. The sum is 64 bits wide so that many groups can't wrap it to a
        // match.
        u64 grouped = 0;
        for (u32 k = 0; k < c.groupCount; ++k) {
            u32 n = Get<u32>(r + c.groupsAt + 4ull * k);
            if (!n || n > kMaxTransformsPerGroup)
                return "a cloth group has no or too many transforms";
            grouped += n;
        }
        if (c.groupCount && grouped != c.transformCount)
            return "a cloth's groups do not use its transforms exactly";
        // Starts again from the geoset range for each cloth, so the transforms of one cloth don't
        // widen what the colliders of another may name.
        u32 range = paletteRange;
        for (u32 k = 0; k < c.transformCount; ++k) {
            const u32 slot = Get<u32>(r + c.transformsAt + 4ull * k);
            if (slot >= slots)
                return "a cloth transform names no bone";
            range = std::max(range, slot + 1);
        }
        for (u32 k = 0; k < c.perVertexCount; ++k)
            if (Get<u32>(r + c.perVertexAt + 4ull * k) >= groups)
                return "a cloth vertex names no group";
        // A collider is 36 bytes: slot, kind, two points and a float. Its slot doesn't raise the
        // range itself: if palettes and this cloth's transforms reach slot 8, a collider on 8
        // passes and one on 9 fails, even if the skeleton has 20 slots.
        for (u32 k = 0; k < c.colliderCount; ++k) {
            const u8 *col = r + c.collidersAt + 36ull * k;
            if (Get<u32>(col) >= std::min(slots, range) || Get<u32>(col + 4) > 2)
                return "a cloth collider is of no known kind or names no bone";
        }
        out->push_back({r, c});
    }
    return nullptr;
}

}  // namespace

const char *IModelBuildCloths(CModel *model, const std::vector<HGrMaterial> &mtls,
                              std::vector<HGrGeoset> *geometry, std::vector<HGrMaterial> *materials) {
    // All records are checked before the first cloth is created, so a bad record leaves the model
    // as it was. If the graphics core refuses one later, the cloths already made stay in
    // m_iCloths, where IModelCloseCloths finds them.
    std::vector<std::pair<const u8 *, MdlClothRecord>> records;
    if (const char *fault = ReadRecords(model, mtls, &records))
        return fault;
    const bool normalize = !(GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) & 0x100);
    for (const auto &[r, c] : records) {
        // Groups for every vertex serve only the soft lock, and the graphics core draws a cloth
        // that has them as soft-locked: without weights it takes the locked vertices' groups only.
        const bool soft = (c.flags & 0x40) && c.softLockCount;
        u32 flags = (normalize ? GR_CLOTH_NORMALIZE : 0u) | ((c.flags & 1) ? GR_CLOTH_TWO_SIDED : 0u) |
                    (soft ? GR_CLOTH_ALL_GROUPS : 0u);
        std::vector<u8> vertices = Copy<u8>(r, c.verticesAt, (u64)c.vertexCount * (12 + 8ull * c.texSets));
        std::vector<u16> indices = Copy<u16>(r, c.indicesAt, c.indexCount);
        std::vector<u32> perVertex = Copy<u32>(r, c.perVertexAt, c.perVertexCount);
        std::vector<u32> groups = Copy<u32>(r, c.groupsAt, c.groupCount);
        std::vector<u32> transforms = Copy<u32>(r, c.transformsAt, c.transformCount);
        HGrCloth cloth = GrClothCreate(c.texSets, c.vertexCount, vertices.data(), c.indexCount,
                                       indices.data(), c.lockedCount, perVertex.data(), c.groupCount,
                                       groups.data(), c.transformCount, transforms.data(), flags);
        if (!cloth)
            return "the graphics core refused a cloth";
        model->m_iCloths.push_back(cloth);
        // Level 1 has to be added before its constraints can be set. Flag 2 marks a record without
        // that level, which makes a single pass.
        for (unsigned level = 0; level < ((c.flags & 2) ? 1u : 2u); ++level) {
            if (level == 1) {
                std::vector<u16> lodIndices = Copy<u16>(r, c.lodIndicesAt, c.lodIndexCount);
                std::vector<float> weights = Copy<float>(r, c.weightsAt, 3ull * c.transitionCount);
                std::vector<u16> sources = Copy<u16>(r, c.sourcesAt, 3ull * c.transitionCount);
                GrClothAddLodLevel(cloth, c.lodVertexCount, c.lodIndexCount, lodIndices.data(),
                                   weights.data(), sources.data());
            }
            // A pair takes 4 bytes, so the lengths of 10 edges begin 40 bytes after the pairs.
            std::vector<u16> pairs = Copy<u16>(r, c.edgesAt[level], 2ull * c.edgeCount[level]);
            std::vector<float> lengths =
                Copy<float>(r, c.edgesAt[level] + 4ull * c.edgeCount[level], c.edgeCount[level]);
            for (float &length : lengths)
                length = std::max(length, kMinRestLength);
            GrClothSetConstraints(cloth, level, c.edgeCount[level], pairs.data(), lengths.data());
        }
        for (u32 k = 0; k < c.colliderCount; ++k) {
            const u8 *col = r + c.collidersAt + 36ull * k;
            const Coord3f a = Get<Coord3f>(col + 8), b = Get<Coord3f>(col + 20);
            GrClothAddCollider(cloth, Get<u32>(col + 4), Get<u32>(col), &a, &b, Get<float>(col + 32));
        }
        if (soft) {
            std::vector<float> weights = Copy<float>(r, c.softLocksAt, c.softLockCount);
            GrClothSetSoftLock(cloth, c.softLockCount, weights.data());
        }
        // This is the same handle as in m_iCloths, not a duplicate. One entry goes to each list,
        // so a cloth and its material keep the same position.
        geometry->push_back((HGrGeoset)cloth);
        materials->push_back(mtls[c.material]);
    }
    return nullptr;
}

// Emptying the list makes a second call do nothing and lets IModelUpdateCloths return early.
void IModelCloseCloths(CModel *model) {
    for (HGrCloth cloth : model->m_iCloths)
        HandleClose(cloth);
    model->m_iCloths.clear();
}

// Records differ in length, so the walk starts at the first one and ends with c holding the one
// asked for. The index must be below m_clothCount and the records already accepted by the build,
// as the result of reading a head isn't tested.
u32 IModelClothMaterial(const CModel *model, u32 cloth) {
    const CModelGeom *g = model->m_geom;
    const u8 *base = g->m_cloths.data();
    const u64 size = g->m_cloths.size();
    u64 at = 0;
    MdlClothRecord c{};
    for (u32 i = 0; i <= cloth; ++i) {
        MdlClothReadHead(base + at, size - at, &c);
        at += c.bytes;
    }
    return c.material;
}

void IModelUpdateCloths(CModel *model, i32 dt, u32 updateFlags, const Coord3f &wind) {
    if (model->m_iCloths.empty())
        return;
    const CModelGeom *g = model->m_geom;
    // With update flag 2 set, neither the level nor the remembered bit 8 changes, so a pending
    // switch is made by a later call without that flag.
    const bool switching = !(updateFlags & 2);
    const bool coarse = (model->m_flags2 & 6) != 0;
    // Cloths follow the geosets and clouds in part order: with 10 geosets and 2 clouds, the first
    // cloth is part 12.
    const unsigned first = g->m_geoCount + (unsigned)model->m_iClouds.size();
    const u8 *base = g->m_cloths.data();
    const u64 size = g->m_cloths.size();
    u64 at = 0;
    for (size_t i = 0; i < model->m_iCloths.size(); ++i) {
        MdlClothRecord c;
        // The build made one cloth for each record in the same order, so cloth i belongs to the
        // i-th head read here.
        MdlClothReadHead(base + at, size - at, &c);
        at += c.bytes;
        HGrCloth cloth = model->m_iCloths[i];
        // Bit 8 holds the level chosen last, so the call is made only on a change. A cloth with
        // one level is set to 0 even when coarse is wanted.
        if (switching && coarse != ((model->m_flags2 & 8) != 0))
            GrClothSetLod(cloth, coarse && !(c.flags & 2) ? 1 : 0);
        // A heavier cloth is moved less by wind and pulled more by gravity: weight 2 and wind
        // 10,0,0 give 5,0,1960.
        const Coord3f force{wind.x / c.weight, wind.y / c.weight, wind.z / c.weight + kGravity * c.weight};
        GrClothUpdate(cloth, (float)dt * 0.00001f, c.rigidness, model->m_grModel, first + (unsigned)i,
                      &force, c.weight);
    }
    // Stored after the loop because every cloth compares against the old bit; changing it earlier
    // would leave the remaining cloths on their former level.
    if (switching)
        model->m_flags2 = coarse ? (model->m_flags2 | 8) : (model->m_flags2 & ~8u);
}
