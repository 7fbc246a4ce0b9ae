/*
 * Stores caller-written vertices and indices and writes them out, converted if need be, when the
 * back end asks. The caller's side works on handles: lock, fill, unlock, with the bounds supplied
 * at the vertex unlock. The back end's side works on ids: it asks for format and counts, then
 * passes buffers to GrDynasetOutputVertices, which forwards to the object's virtual method. Both
 * sides share the same arrays, so the counts must not change between the query and the output. The
 * base class keeps the group and transform tables that derived geometry also needs.
 */
#include "Engine/Gr/GrDynaset.h"

#include <string.h>

#include "Base/Os/Mem.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrTransform.h"

namespace {

constexpr unsigned INDEX_GROWTH = 128;   // indices
constexpr unsigned VERTEX_GROWTH = 256;  // bytes
constexpr float BOUND_LIMIT = 1000000.0f;

const char *const kTypeName = "HGrDynaset";

// A dynaset with a single group that uses a single transform. The base constructor copies the
// index out of the parameter's address, so nothing points at the argument afterwards.
class CIGrDynasetData final : public CIGrDynaset {
public:
    explicit CIGrDynasetData(u32 fvf, unsigned transformIndex)
        : CIGrDynaset(1, nullptr, 1, &transformIndex),
          m_vertexFvf(fvf),
          m_vertexSize(GrDynasetVertexSize(fvf)) {
        m_index.SetGrowStep(INDEX_GROWTH);
        m_vertices.SetGrowStep(VERTEX_GROWTH);
    }

    u32 GetVertexFvf() override { return m_vertexFvf; }
    u32 GetIndexCount() override { return m_index.Count(); }
    u32 GetVertexCount() override { return m_vertexCount; }
    void OutputVertices(u32 vertexCount, void *vertices, u32 vertexFvf, u32 indexCount,
                        u16 *indices, const GrMatrix *matrix, CIGrView *, BOOL *transformed,
                        u32) override {
        // Another format than its own is converted (the out flag says whether the group
        // transforms were applied); the counts must be what the dynaset holds.
        ASSERT(indexCount == m_index.Count());
        // The copies below take their length partly from the arrays and partly from the arguments.
        // A mismatch would overrun the back end's buffers or leave part of them unwritten.
        ASSERT(vertexCount == m_vertexCount);
        if (vertexFvf == m_vertexFvf) {
            if (m_vertices.Count())
                memcpy(vertices, m_vertices.Ptr(), m_vertices.Count());
            *transformed = FALSE;
        } else {
            DebugMsg("OutputVertices(): Dynaset converting from %x to %x", m_vertexFvf, vertexFvf);
            // ConvertFvf is passed FALSE but turns transforming on itself when the source has a
            // group word and the destination has none. The out flag below repeats that rule and
            // must change together with it, or the transforms would be applied twice or not at
            // all.
            ConvertFvf(vertices, 0, vertexFvf, m_vertices.Ptr(), m_vertexFvf, vertexCount, matrix,
                       FALSE);
            *transformed = (m_vertexFvf & GR_FVF_GROUP) && !(vertexFvf & GR_FVF_GROUP);
        }
        if (indexCount)
            memcpy(indices, m_index.Ptr(), (size_t)indexCount * sizeof(u16));
    }

    u32 m_indicesLocked = 0;
    u32 m_verticesLocked = 0;
    TArray<u16> m_index;
    TArray<u8> m_vertices;
    // Kept apart from m_vertices, whose count is in bytes.
    u32 m_vertexCount = 0;
    u32 m_vertexFvf;
    u32 m_vertexSize;
};

// Only GrDynasetCreate hands out dynaset handles of this family.
CIGrDynasetData *Resolve(HGrDynaset dynaset) {
    // The downcast is unchecked: a handle to some other class derived from CIGrDynaset must not
    // get here.
    return static_cast<CIGrDynasetData *>(GrDynasetFromHandle(dynaset));
}

}  // namespace

CIGrDynaset::CIGrDynaset(unsigned groupCount, const u32 *groupTransformCounts,
                         unsigned transformIndexCount, const u32 *transformIndices)
    : CIGrIdObject(DDI_ID_DYNASET) {
    if (!groupCount)
        groupCount = 1;
    m_groupCount = groupCount;
    m_groupTransformCount.SetCount(groupCount);
    for (unsigned group = 0; group < groupCount; group++) {
        m_groupTransformCount[group] = groupTransformCounts ? groupTransformCounts[group] : 1;
        // A group has to use at least one transform, so an explicit count of 0 is refused.
        ASSERT(m_groupTransformCount[group]);
    }
    // With 3 groups and the indices {5, 1} the table becomes {5, 1, 0} and the range below 6.
    // Zeroing comes before the copy so that entries beyond the given ones name transform 0.
    unsigned entries = groupCount > transformIndexCount ? groupCount : transformIndexCount;
    m_transformIndex.SetCount(entries);
    m_transformIndex.Zero(0, entries);
    if (transformIndices)
        memcpy(m_transformIndex.Ptr(), transformIndices, (size_t)transformIndexCount * 4);
    u32 largest = 0;
    for (u32 index : m_transformIndex)
        largest = index > largest ? index : largest;
    // One past the largest index in use, which is the number of transforms an array needs to cover
    // them all.
    m_transformRange = largest + 1;
}

CIGrDynaset::~CIGrDynaset() = default;

u32 CIGrDynaset::GetDebugId() {
    return 0;
}

u32 CIGrDynaset::GetIndexCount() {
    return 0;
}

// Position, diffuse colour and one texture set give 12 + 4 + 8 = 24 bytes.
unsigned GrDynasetVertexSize(u32 fvf) {
    unsigned size = 0;
    for (u32 bit : {GR_FVF_POSITION, GR_FVF_NORMAL, GR_FVF_TANGENT, GR_FVF_BITANGENT,
                    GR_FVF_TANGENT_FRAME})
        if (fvf & bit)
            size += 12;
    if (fvf & GR_FVF_GROUP)
        size += 4;
    if (fvf & GR_FVF_DIFFUSE)
        size += 4;
    return size + 8 * GR_FVF_TEXCOORD_COUNT(fvf);
}

HGrDynaset GrDynasetCreate(u32 fvf, unsigned transformIndex) {
    auto *ptr = new CIGrDynasetData(fvf, transformIndex);
    ASSERT(PropIsInteractive());
    // Stored under the same key that GrDynasetFromHandle looks up; the two must agree.
    return HandleCreate<HGrDynaset>(ptr, kTypeName, GR_GEOMETRY_KEY);
}

void *GrDynasetLockVertices(HGrDynaset dynaset, unsigned vertexCount) {
    CIGrDynasetData *ptr = Resolve(dynaset);
    const u32 m_verticesLocked = ptr->m_verticesLocked;
    ASSERT(!m_verticesLocked);
    // The lock flag catches a second lock before the unlock. The count and the byte array are set
    // together here: 100 vertices of 24 bytes make 2400 bytes. The pointer returned is into the
    // array itself, so it is good only until the array is resized.
    ptr->m_verticesLocked = 1;
    ptr->m_vertexCount = vertexCount;
    size_t bytes = ARRAY_BYTES(vertexCount, ptr->m_vertexSize);
    ptr->m_vertices.SetCount((unsigned)bytes);
    return ptr->m_vertices.Ptr();
}

void GrDynasetUnlockVertices(HGrDynaset dynaset, const Coord3f *boundMin, const Coord3f *boundMax) {
    CIGrDynasetData *ptr = Resolve(dynaset);
    const u32 m_verticesLocked = ptr->m_verticesLocked;
    ASSERT(m_verticesLocked);
    ptr->m_verticesLocked = 0;
    // New contents need new bounds, so every unlock replaces the old ones.
    GrDynasetSetBounds(ptr, boundMin, boundMax);
}

u16 *GrDynasetLockIndices(HGrDynaset dynaset, unsigned indexCount) {
    CIGrDynasetData *ptr = Resolve(dynaset);
    const u32 m_indicesLocked = ptr->m_indicesLocked;
    ASSERT(!m_indicesLocked);
    // Separate from the vertex lock, so both arrays may be locked at once and released in either
    // order.
    ptr->m_indicesLocked = 1;
    ptr->m_index.SetCount(indexCount);
    return ptr->m_index.Ptr();
}

void GrDynasetUnlockIndices(HGrDynaset dynaset) {
    CIGrDynasetData *ptr = Resolve(dynaset);
    const u32 m_indicesLocked = ptr->m_indicesLocked;
    ASSERT(m_indicesLocked);
    ptr->m_indicesLocked = 0;
}

void GrDynasetSetIndices(HGrDynaset dynaset, unsigned count, const u16 *indices) {
    CIGrDynasetData *ptr = Resolve(dynaset);
    // With count 0 the indices pointer isn't read and may be NULL.
    if (!count) {
        ptr->m_index.Free();
        return;
    }
    ptr->m_index.SetCount(count);
    memcpy(ptr->m_index.Ptr(), indices, (size_t)count * sizeof(u16));
}

CIGrDynaset *GrDynasetFromHandle(HGrDynaset dynaset) {
    return static_cast<CIGrDynaset *>(
        GrIdFromHandle((HHandle)dynaset, GR_GEOMETRY_KEY, DDI_ID_DYNASET));
}

void GrDynasetGetGroupBounds(const CIGrDynaset *dynaset, GrBound *bounds) {
    // The caller's array needs room for m_groupCount bounds.
    for (u32 group = 0; group < dynaset->m_groupCount; group++)
        bounds[group] = dynaset->m_bound;
}

// Hands out pointers into the dynaset's own arrays, without a copy, so they must not outlive it.
void GrDynasetGetGroupTransforms(const CIGrDynaset *dynaset, const u32 **groupTransformCounts,
                                 const u32 **transformIndices) {
    *groupTransformCounts = dynaset->m_groupTransformCount.Ptr();
    *transformIndices = dynaset->m_transformIndex.Ptr();
}

void GrDynasetSetBounds(CIGrDynaset *dynaset, const Coord3f *min, const Coord3f *max) {
    // The comparisons are strict, so a box reaching exactly the limit is kept. Only the low side
    // of min and the high side of max are tested, which relies on min not exceeding max.
    if (min->x < -BOUND_LIMIT || min->y < -BOUND_LIMIT || min->z < -BOUND_LIMIT ||
        max->x > BOUND_LIMIT || max->y > BOUND_LIMIT || max->z > BOUND_LIMIT) {
        GrBoundClear(&dynaset->m_bound);
        return;
    }
    GrBoundFromBox(&dynaset->m_bound, min, max);
}

void GrDynasetClearBounds(CIGrDynaset *dynaset) {
    GrBoundClear(&dynaset->m_bound);
}

u32 GrDynasetDdiGetFvf(u32 dynasetId) {
    return GrIdGet<CIGrDynaset>(DDI_ID_DYNASET, dynasetId)->GetVertexFvf();
}

u32 GrDynasetDdiGetIndexCount(u32 dynasetId) {
    return GrIdGet<CIGrDynaset>(DDI_ID_DYNASET, dynasetId)->GetIndexCount();
}

u32 GrDynasetDdiGetVertexCount(u32 dynasetId) {
    return GrIdGet<CIGrDynaset>(DDI_ID_DYNASET, dynasetId)->GetVertexCount();
}

void GrDynasetOutputVertices(u32 vertexCount, void *vertices, u32 fvf, u32 indexCount,
                             u16 *indices, u32 dynasetId, u32 viewId, const GrMatrix *matrix,
                             BOOL *transformed, u32 extra) {
    CIGrDynaset *ptr = GrIdGet<CIGrDynaset>(DDI_ID_DYNASET, dynasetId);
    CIGrView *view = GrViewFromId(viewId);
    ptr->OutputVertices(vertexCount, vertices, fvf, indexCount, indices, matrix, view, transformed,
                        extra);
}
