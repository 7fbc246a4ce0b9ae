/*
 * Keeps indexed triangle meshes behind handles and ids, and answers line, cylinder and cone
 * queries against them. Creation copies or adopts the caller's buffers, replaces out-of-range
 * positions, group words and indices, and wraps the finished GrGeometry in a CIGrGeoset. A record
 * is not edited once an object holds it: an index change builds a full copy and swaps that in. The
 * readers index straight into the buffers, so they depend on the replacements made at creation.
 * Ray queries move the vertices into a frame whose z axis is the ray, reject by outcodes, then
 * test triangles one by one, using static scratch arrays that GrGeosetShutdown frees.
 */
#include "Engine/Gr/GrGeoset.h"

#include <string.h>

#include <cmath>
#include <limits>

#include "Base/Os/Mem.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrTransform.h"

namespace {

// Slack for the depth check at the end of Intersect, in units of ray depth.
constexpr float TOLERANCE = 0.1f;
// Past this a coordinate's square overflows in the bound arithmetic.
constexpr float MAX_COORD = 1e18f;

// A buffer of the heap, adopted from a caller or copied.
template <class T>
struct TGeoBuffer {
    T *m_ptr = nullptr;
    // Counts elements of T, not bytes; for the vertex buffer, whose T is u8, the two are the same.
    u32 m_count = 0;

    TGeoBuffer() = default;
    // The buffer has a single owner that frees it in the destructor, so a member-wise copy would
    // free the same block twice.
    TGeoBuffer(const TGeoBuffer &) = delete;
    TGeoBuffer &operator=(const TGeoBuffer &) = delete;
    ~TGeoBuffer() { Free(); }
    void Free() {
        if (m_ptr)
            FREE(m_ptr);
        m_ptr = nullptr;
        m_count = 0;
    }
    // Frees the old block before reading src, so src must not point into this buffer. A count of 0
    // leaves m_ptr null.
    void Copy(const T *src, u32 count) {
        Free();
        m_count = count;
        if (count) {
            m_ptr = (T *)ALLOC(ARRAY_BYTES(count, sizeof(T)));
            // A creation without data gets a zeroed buffer to fill later.
            if (src)
                memcpy(m_ptr, src, (size_t)count * sizeof(T));
            else
                memset(m_ptr, 0, (size_t)count * sizeof(T));
        }
    }
    // Takes ownership of src without copying: the block must come from the heap that FREE serves,
    // and the caller must not free it afterwards. A null src falls back to Copy, which yields a
    // zeroed buffer.
    void Adopt(const T *src, u32 count) {
        Free();
        if (!src)
            return Copy(src, count);
        // The block may be larger than needed but not smaller, since later code trusts the count
        // and not the block size.
        const size_t m_alloc = MemSize(src) / sizeof(T);
        const size_t m_count = count;
        ASSERT(m_alloc >= m_count);
        m_ptr = const_cast<T *>(src);
        // The local m_count hides the member of the same name, so the member is reached through
        // this.
        this->m_count = count;
    }
    void Take(const T *src, u32 count, bool adopt) {
        if (adopt)
            Adopt(src, count);
        else
            Copy(src, count);
    }
};

}  // namespace

// The data of one geoset. References are counted by the objects that hold it, and an object
// changes its data by exchanging the whole record, so pointers handed out from it last only as
// long as the record does.
struct GrGeometry : CRefObj {
    TGeoBuffer<u16> m_indices;
    u32 m_groupCount = 1;        // in use
    // Vertices that indices may refer to. It starts equal to m_vertexCount, and GrGeosetSetIndices
    // can set it lower without shrinking the vertex buffer.
    u32 m_vertexCountInUse = 0;
    TGeoBuffer<u8> m_vertices;
    // Vertices per group as counted at creation. The array keeps its full length when m_groupCount
    // drops, so a later, higher vertex limit can bring groups back.
    TArray<u32> m_groupVertexCount;
    TArray<u32> m_groupTransformCount;
    // Transform slots laid out group after group: a group's slots start at the sum of the
    // transform counts of the groups before it.
    TArray<u32> m_transformIndex;
    u32 m_fvf = 0;
    u32 m_vertexCount = 0;
    u32 m_vertexSize = 0;
    // Largest entry of m_transformIndex plus 1, the size a table indexed by those entries needs.
    u32 m_transformRange = 1;

    const u8 *Vertex(u32 i) const { return m_vertices.m_ptr + (size_t)i * m_vertexSize; }
};

class CIGrGeoset : public CIGrIdObject {
public:
    explicit CIGrGeoset(GrGeometry *geo) : CIGrIdObject(DDI_ID_GEOSET), m_geo(geo) { geo->AddRef(); }
    ~CIGrGeoset() override { m_geo->Release(); }
    // The new record gains its reference before the old one loses its own, so passing the record
    // already held does not destroy it.
    void Replace(GrGeometry *geo) {
        geo->AddRef();
        m_geo->Release();
        m_geo = geo;
    }
    GrGeometry *m_geo;
};

namespace {

const char *const kTypeName = "HGrGeoset";

// Module scratch of the ray queries: ray-space positions and outcodes, kept between calls.
TArray<Coord3f> s_positions;
// Both arrays are overwritten by each query, so two queries must not overlap in time.
TArray<u8> s_codes;

// Indices at or past limit become 0. TRUE when one was replaced.
bool SanitizeIndices(u16 *indices, u32 count, u32 limit) {
    bool bad = false;
    for (u32 i = 0; i < count; i++) {
        if (indices[i] >= limit) {
            indices[i] = 0;
            bad = true;
        }
    }
    return bad;
}

void LogBadContent(u32 id, const char *what) {
    LogMsg(LOG_TYPE_ERROR, "Geoset %u: %s replaced by 0", id, what);
}

// Builds a record from caller data and replaces whatever later code could not index or compute
// with. *bad is left alone when nothing was replaced; otherwise it names the last kind found, so
// one creation reports one kind at most.
GrGeometry *BuildRecord(u32 vertexCount, u32 vertexFvf, const void *vertices, u32 indexCount,
                        const u16 *indices, u32 groupCount, const u32 *groupTransformCounts,
                        u32 transformIndexCount, const u32 *transformIndices, u32 flags,
                        const char **bad) {
    // Without group words the vertices cannot be told apart, so more than one group requires
    // GR_FVF_GROUP.
    ASSERT((groupCount <= 1) || (vertexFvf & GR_FVF_GROUP));
    ASSERT(vertexFvf & GR_FVF_POSITION);
    auto *record = new GrGeometry;
    record->m_fvf = vertexFvf;
    record->m_vertexSize = GrFvfGetVertexSize(vertexFvf);
    record->m_vertexCount = vertexCount;
    record->m_vertexCountInUse = vertexCount;
    // The buffer is sized in bytes. Adopted vertices are modified in place by the loops below.
    record->m_vertices.Take((const u8 *)vertices, (u32)ARRAY_BYTES(vertexCount, record->m_vertexSize),
                         (flags & GR_GEOSET_ADOPT_VERTICES) != 0);
    record->m_indices.Take(indices, indexCount, (flags & GR_GEOSET_ADOPT_INDICES) != 0);

    // Outside bytes: positions, group words and indices must stay in range.
    for (u32 i = 0; i < vertexCount; i++) {
        u8 *v = record->m_vertices.m_ptr + (size_t)i * record->m_vertexSize;
        float p[3];
        // Position is the first element of every format, so it sits at offset 0. The copy in and
        // out avoids reading floats through a byte pointer.
        memcpy(p, v, sizeof(p));
        for (float &c : p) {
            // Written as a negated less-than so that NaN, which fails every comparison, is
            // replaced along with infinities and huge values.
            if (!(std::fabs(c) < MAX_COORD)) {
                c = 0;
                *bad = "bad position";
            }
        }
        memcpy(v, p, sizeof(p));
    }
    if (SanitizeIndices(record->m_indices.m_ptr, indexCount, vertexCount))
        *bad = "index past the vertex count";

    if (!groupCount)
        groupCount = 1;
    record->m_groupCount = groupCount;
    record->m_groupVertexCount.SetCount(groupCount);
    record->m_groupVertexCount.Zero(0, groupCount);
    if ((vertexFvf & GR_FVF_GROUP) && vertexCount) {
        for (u32 i = 0; i < vertexCount; i++) {
            // The group word directly follows the three position floats, hence offset 12.
            u8 *v = record->m_vertices.m_ptr + (size_t)i * record->m_vertexSize + 12;
            u32 group;
            memcpy(&group, v, sizeof(group));
            if (group >= groupCount) {
                group = 0;
                memcpy(v, &group, sizeof(group));
                *bad = "group word past the group count";
            }
            // Only the totals are kept. Code that walks the groups, such as GrGeosetGetGroupBounds
            // and Intersect, takes the vertices to be stored group after group in ascending order.
            record->m_groupVertexCount[group]++;
        }
    } else {
        ASSERT(groupCount == 1);
        record->m_groupVertexCount[0] = vertexCount;
    }

    record->m_groupTransformCount.SetCount(groupCount);
    u32 slots = 0;
    for (u32 group = 0; group < groupCount; group++) {
        // Without a count array each group gets a single transform slot.
        record->m_groupTransformCount[group] =
            groupTransformCounts ? groupTransformCounts[group] : 1;
        {
            const struct {
                const u32 *groupTransformCount;
            } view = {record->m_groupTransformCount.Ptr()}, *geo = &view;
            ASSERT(geo->groupTransformCount[group]);
        }
        slots += record->m_groupTransformCount[group];
    }
    // Every group's slots must be readable, whatever the given index count.
    u32 entries = groupCount > transformIndexCount ? groupCount : transformIndexCount;
    // The list takes the largest of group count, given index count and slot total. Two groups with
    // 3 and 2 slots but only 4 given indices make 5 entries, and the fifth stays 0.
    if (entries < slots)
        entries = slots;
    record->m_transformIndex.SetCount(entries);
    record->m_transformIndex.Zero(0, entries);
    if (transformIndices)
        memcpy(record->m_transformIndex.Ptr(), transformIndices, (size_t)transformIndexCount * 4);
    u32 largest = 0;
    for (u32 index : record->m_transformIndex)
        largest = index > largest ? index : largest;
    record->m_transformRange = largest + 1;
    return record;
}

// A full copy of a record with another index list.
GrGeometry *CopyRecord(const GrGeometry *src, u32 indexCount, const u16 *indices, u32 flags) {
    auto *geo = new GrGeometry;
    geo->m_indices.Take(indices, indexCount, (flags & GR_GEOSET_ADOPT_INDICES) != 0);
    geo->m_groupCount = src->m_groupCount;
    geo->m_vertexCountInUse = src->m_vertexCountInUse;
    geo->m_vertices.Copy(src->m_vertices.m_ptr, src->m_vertices.m_count);
    geo->m_groupVertexCount = src->m_groupVertexCount;
    geo->m_groupTransformCount = src->m_groupTransformCount;
    geo->m_transformIndex = src->m_transformIndex;
    geo->m_fvf = src->m_fvf;
    geo->m_vertexCount = src->m_vertexCount;
    geo->m_vertexSize = src->m_vertexSize;
    geo->m_transformRange = src->m_transformRange;
    return geo;
}

// Logging waits until the object exists because the message carries its id.
CIGrGeoset *MakeObject(GrGeometry *geo, const char *bad) {
    auto *obj = new CIGrGeoset(geo);
    if (bad)
        LogBadContent(obj->m_id, bad);
    return obj;
}

HGrGeoset MakeHandle(CIGrGeoset *obj) {
    return HandleCreate<HGrGeoset>(obj, kTypeName, GR_GEOMETRY_KEY);
}

// Turns a handle into its object through the id layer, with the key and type this module registers
// under.
CIGrGeoset *Resolve(HGrGeoset geoset) {
    return static_cast<CIGrGeoset *>(GrIdFromHandle((HHandle)geoset, GR_GEOMETRY_KEY, DDI_ID_GEOSET));
}

}  // namespace

HGrGeoset GrGeosetCreateGrouped(u32 vertexCount, u32 fvf, const void *vertices, u32 indexCount,
                                const u16 *indices, u32 groupCount, const u32 *groupTransformCounts,
                                u32 transformIndexCount, const u32 *transformIndices, u32 flags) {
    const char *bad = nullptr;
    GrGeometry *geo = BuildRecord(vertexCount, fvf, vertices, indexCount, indices, groupCount,
                                  groupTransformCounts, transformIndexCount, transformIndices, flags,
                                  &bad);
    ASSERT(PropIsInteractive());
    return MakeHandle(MakeObject(geo, bad));
}

HGrGeoset GrGeosetCreate(u32 vertexCount, u32 fvf, const void *vertices, u32 indexCount,
                         const u16 *indices, u32 flags) {
    return GrGeosetCreateGrouped(vertexCount, fvf, vertices, indexCount, indices, 1, nullptr, 0,
                                 nullptr, flags);
}

// Returns the object itself instead of a handle. The reference added here belongs to the caller,
// who gives it back with GrGeosetRelease.
CIGrGeoset *GrGeosetCreateObject(u32 vertexCount, u32 fvf, const void *vertices, u32 indexCount,
                                 const u16 *indices, u32 flags) {
    const char *bad = nullptr;
    GrGeometry *geo = BuildRecord(vertexCount, fvf, vertices, indexCount, indices, 1, nullptr, 0,
                                  nullptr, flags, &bad);
    ASSERT(PropIsInteractive());
    CIGrGeoset *obj = MakeObject(geo, bad);
    obj->AddRef();
    return obj;
}

// Creates a new geoset with the source's vertices and groups but its own indices. The data is
// duplicated, so a later index change on either geoset does not reach the other.
HGrGeoset GrGeosetCreateShared(HGrGeoset source, u32 indexCount, const u16 *indices, u32 flags) {
    CIGrGeoset *sourcePtr = static_cast<CIGrGeoset *>(
        static_cast<CIGrIdObject *>(HandleGetObject(source, GR_GEOMETRY_KEY)));
    ASSERT(sourcePtr);
    sourcePtr = Resolve(source);
    GrGeometry *geo = CopyRecord(sourcePtr->m_geo, indexCount, indices, flags);
    // The source's limit in use applies here, not its full vertex count, because the copy inherits
    // that limit.
    bool bad = SanitizeIndices(geo->m_indices.m_ptr, indexCount, geo->m_vertexCountInUse);
    ASSERT(PropIsInteractive());
    return MakeHandle(MakeObject(geo, bad ? "index past the vertex count" : nullptr));
}

// Replaces the index list and sets how many vertices it may use. The change is prepared on a copy,
// so the old record, and any caller pointer into it, stays valid until Replace.
void GrGeosetSetIndices(HGrGeoset geoset, u32 indexCount, const u16 *indices, u32 vertexLimit,
                        u32 flags) {
    CIGrGeoset *ptr = Resolve(geoset);
    const GrGeometry *old = ptr->m_geo;
    // The limit may rise again after an earlier cut, but not past the vertices stored at creation.
    ASSERT(vertexLimit <= old->m_vertexCount);
    GrGeometry *geo = CopyRecord(old, indexCount, indices, flags);
    geo->m_vertexCountInUse = vertexLimit;
    u32 count = 0, sum = 0;
    // Counts groups until their vertices cover the limit. With groups of 4, 4 and 4 and a limit of
    // 6, the sum reaches 4, then 8, and stops at 2 groups. Intersect needs this coverage: every
    // vertex below the limit must belong to a group in use, or its scratch entry would be stale.
    while (count < geo->m_groupVertexCount.Count() && vertexLimit >= sum)
        sum += geo->m_groupVertexCount[count++];
    geo->m_groupCount = count ? count : 1;
    if (SanitizeIndices(geo->m_indices.m_ptr, indexCount, vertexLimit))
        LogBadContent(ptr->m_id, "index past the vertex limit");
    ptr->Replace(geo);
    GrIdRelease(DDI_ID_GEOSET, ptr->m_id);
}

CIGrGeoset *GrGeosetFromHandle(HGrGeoset geoset) {
    return Resolve(geoset);
}

void GrGeosetAddRef(CIGrGeoset *geo) {
    geo->AddRef();
}

void GrGeosetRelease(CIGrGeoset *geo) {
    geo->Release();
}

CIGrIdObject *GrGeosetIdObject(CIGrGeoset *geo) {
    return geo;
}

// The type check must hold before the cast, since static_cast itself verifies nothing.
CIGrGeoset *GrGeosetFromIdObject(CIGrIdObject *object) {
    ASSERT(object->m_type == DDI_ID_GEOSET);
    return static_cast<CIGrGeoset *>(object);
}

u32 GrGeosetGetId(const CIGrGeoset *geo) {
    return geo->m_id;
}
u32 GrGeosetGetGroupCount(const CIGrGeoset *geo) {
    return geo->m_geo->m_groupCount;
}
u32 GrGeosetGetIndexCount(const CIGrGeoset *geo) {
    return geo->m_geo->m_indices.m_count;
}
// Gives the vertices in use, which can be fewer than GrGeosetGetVertexInfo reports.
u32 GrGeosetGetVertexCount(const CIGrGeoset *geo) {
    return geo->m_geo->m_vertexCountInUse;
}
u32 GrGeosetGetFvf(const CIGrGeoset *geo) {
    return geo->m_geo->m_fvf;
}
u32 GrGeosetGetTransformRange(const CIGrGeoset *geo) {
    return geo->m_geo->m_transformRange;
}

// Lends pointers into the current record; they must not be kept across GrGeosetSetIndices, which
// replaces it.
void GrGeosetGetGroupTransforms(const CIGrGeoset *geo, const u32 **groupTransformCounts,
                                const u32 **transformIndices) {
    *groupTransformCounts = geo->m_geo->m_groupTransformCount.Ptr();
    *transformIndices = geo->m_geo->m_transformIndex.Ptr();
}

// Writes one bound per group in use, so bounds needs room for GrGeosetGetGroupCount entries. Each
// group's range starts where the previous one ended; an empty group passes no points.
void GrGeosetGetGroupBounds(const CIGrGeoset *obj, GrBound *bounds) {
    const GrGeometry *geo = obj->m_geo;
    u32 first = 0;
    for (u32 group = 0; group < geo->m_groupCount; group++) {
        u32 count = geo->m_groupVertexCount[group];
        GrBoundFromPoints(&bounds[group], count, count ? geo->Vertex(first) : nullptr,
                          geo->m_vertexSize);
        first += count;
    }
}

// Appends this geoset to a shared batch and advances both bases, so consecutive calls pack meshes
// one after another. The caller provides enough room in both destination buffers. Null matrices
// request no transform.
void GrGeosetAppendTo(const CIGrGeoset *obj, void *destVertices, u32 destFvf, u16 *destIndices,
                      u32 *vertexBase, u32 *indexBase, const GrMatrix *matrices,
                      const GrMatrix *texTransform) {
    const GrGeometry *geo = obj->m_geo;
    const u32 count = geo->m_vertexCountInUse;
    // Indices are 16 bits wide, so the last vertex of the batch must not lie past 65535.
    ASSERT(*vertexBase + count <= 0x10000);
    ConvertFvf(destVertices, *vertexBase, destFvf, geo->m_vertices.m_ptr, geo->m_fvf, count,
               matrices, matrices != nullptr);
    if (texTransform && GR_FVF_TEXCOORD_COUNT(destFvf))
        GrFvfTransformTexCoords(destVertices, *vertexBase, destFvf, 0, count, texTransform);
    u16 *out = destIndices + *indexBase;
    // Indices are rebased to the batch: with a base of 100, index 3 is written as 103.
    for (u32 i = 0; i < geo->m_indices.m_count; i++)
        out[i] = (u16)(geo->m_indices.m_ptr[i] + *vertexBase);
    *vertexBase += count;
    *indexBase += geo->m_indices.m_count;
}

// Writes one constant coordinate pair into set of every vertex in use, unless the geoset's own
// format has that set, in which case the converted values stay. vertices points at this geoset's
// first vertex in the destination.
static void WriteTexCoord(const CIGrGeoset *obj, void *vertices, u32 fvf, u32 stride,
                          const float value[2], u32 set) {
    const GrGeometry *geo = obj->m_geo;
    if (geo->m_fvf & (GR_FVF_TEXCOORD0 << set))
        return;
    const unsigned texCoord = set, texCount = GR_FVF_TEXCOORD_COUNT(fvf);
    ASSERT(texCoord < texCount);
    // Clearing this set and all higher ones leaves exactly the elements stored before it. For
    // format 0x301 and set 1 that is 0x101, position plus one set, so the offset is 12 + 8 = 20.
    const unsigned offset = GrFvfGetVertexSize(fvf & ~(GR_FVF_TEXCOORDS << set));
    u8 *v = (u8 *)vertices + offset;
    for (u32 i = 0; i < geo->m_vertexCountInUse; i++, v += stride)
        memcpy(v, value, 2 * sizeof(float));
}

void GrGeosetFillTexCoord(const CIGrGeoset *geo, void *vertices, u32 fvf, u32 stride,
                          const float value[2], u32 set) {
    WriteTexCoord(geo, vertices, fvf, stride, value, set);
}

void GrGeosetClearTexCoord(const CIGrGeoset *geo, void *vertices, u32 fvf, u32 stride, u32 set) {
    const float zero[2] = {0, 0};
    WriteTexCoord(geo, vertices, fvf, stride, zero, set);
}

// Looks the geoset up by id and lends its index pointer. The count is the limit the indices were
// checked against.
void GrGeosetGetIndexInfo(u32 geosetId, u32 *indexCount, const u16 **indices, u32 *vertexCount) {
    const GrGeometry *geo = GrIdGet<CIGrGeoset>(DDI_ID_GEOSET, geosetId)->m_geo;
    *indexCount = geo->m_indices.m_count;
    *indices = geo->m_indices.m_ptr;
    *vertexCount = geo->m_vertexCountInUse;
}

// Reports every stored vertex, including those above the current limit.
void GrGeosetGetVertexInfo(u32 geosetId, u32 *vertexCount, const void **vertices, u32 *fvf) {
    const GrGeometry *geo = GrIdGet<CIGrGeoset>(DDI_ID_GEOSET, geosetId)->m_geo;
    *vertexCount = geo->m_vertexCount;
    *vertices = geo->m_vertices.m_ptr;
    *fvf = geo->m_fvf;
}

// ---------------------------------------------------------------------------------------------
// Ray queries.

namespace {

enum class ERay { LINE, CYLINDER, CONE };

struct V3 {
    float x, y, z;
};
inline V3 Sub(const Coord3f &a, const Coord3f &b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline V3 Cross(const V3 &a, const V3 &b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// (pj - pi) x (q - pi) for every edge: none may be positive for q inside (front faces wind so).
inline bool InsideXY(const Coord3f *p[3], float qx, float qy) {
    for (unsigned e = 0; e < 3; e++) {
        const Coord3f &a = *p[e];
        const Coord3f &b = *p[(e + 1) % 3];
        if ((b.x - a.x) * (qy - a.y) - (b.y - a.y) * (qx - a.x) > 0)
            return false;
    }
    return true;
}

// The nearest point of segment P + tE (t in [0, 1]) inside f(t) = a t^2 + 2 b t + c <= 0, as z.
inline float SegmentNearest(const Coord3f &P, const V3 &E, float a, float b, float c) {
    float best = std::numeric_limits<float>::infinity();
    auto take = [&](float t) {
        float z = P.z + t * E.z;
        best = z < best ? z : best;
    };
    if (c <= 0)
        take(0);
    if (a + 2 * b + c <= 0)
        take(1);
    if (a != 0) {
        // The linear term is 2b, so the usual factors of 4 and 2 cancel out of the root formula.
        float disc = b * b - a * c;
        if (disc >= 0) {
            float root = std::sqrt(disc);
            // For a cone a can be negative, which swaps the order of the roots; both are tried, so
            // the order does not matter.
            float t1 = (-b - root) / a, t2 = (-b + root) / a;
            if (t1 >= 0 && t1 <= 1)
                take(t1);
            if (t2 >= 0 && t2 <= 1)
                take(t2);
        }
    } else if (b != 0) {
        float t = -c / (2 * b);
        if (t >= 0 && t <= 1)
            take(t);
    }
    return best;
}

// What is swept along the ray. A param of 0 is turned into a LINE by Intersect.
struct Query {
    ERay kind;
    float param;  // radius or spread
};

// The depth at which the query first touches the triangle, or infinity. zmin is the nearest
// corner's depth, dist the best so far.
float TestTriangle(const Query &q, const Coord3f *p[3], const V3 &normal, float zmin, float zmax,
                   float dist) {
    const float inf = std::numeric_limits<float>::infinity();
    if (q.kind == ERay::LINE) {
        // In ray space the line is the z axis, so it meets the triangle where the projection
        // contains (0, 0).
        if (!InsideXY(p, 0, 0))
            return inf;
        // Solves the plane equation at x = y = 0. A triangle seen edge-on has no single depth
        // there and reports its nearest corner.
        float z = normal.z != 0 ? (normal.x * p[0]->x + normal.y * p[0]->y + normal.z * p[0]->z) /
                                      normal.z
                                : zmin;
        return z < zmin ? zmin : (z > zmax ? zmax : z);
    }
    if (zmin >= dist)
        return inf;
    const float r = q.param;
    bool allInside = true;
    for (unsigned i = 0; i < 3; i++) {
        // A cylinder has the same radius everywhere, while a cone's radius is spread times depth
        // and so differs per corner.
        float lim = q.kind == ERay::CYLINDER ? r : r * p[i]->z;
        if (p[i]->x * p[i]->x + p[i]->y * p[i]->y > lim * lim)
            allInside = false;
    }
    // When the volume contains all three corners, the nearest corner is also the first point
    // touched.
    if (allInside)
        return zmin;
    float best = inf;
    const float d = -(normal.x * p[0]->x + normal.y * p[0]->y + normal.z * p[0]->z);
    if (normal.z != 0) {
        float l = std::sqrt(normal.x * normal.x + normal.y * normal.y);
        float x = 0, y = 0, z;
        if (q.kind == ERay::CYLINDER) {
            if (l != 0) {
                // The first touch of a tilted plane lies on the rim, opposite the normal's
                // sideways part. With r = 1, normal (0.6, 0, -0.8) and the plane crossing the axis
                // at depth 10, x = -1 and z = 10 - 0.75 = 9.25.
                x = -r * normal.x / l;
                y = -r * normal.y / l;
            }
            z = -(normal.x * x + normal.y * y + d) / normal.z;
        } else {
            float z0 = -d / normal.z;
            float k = l / normal.z;
            // j is the cone's radius at the depth where the rim meets the plane. With z0 = 10, k =
            // -1 and r = 0.25, j = 2.5 / 1.25 = 2 and z = 10 - 2 = 8, where the radius is indeed 8
            // * 0.25 = 2.
            float j = l != 0 ? z0 * r / (1 - k * r) : 0;
            if (l != 0) {
                x = -j * normal.x / l;
                y = -j * normal.y / l;
            }
            z = z0 + k * j;
        }
        // Mathematically inside [zmin, zmax]; the clamp keeps rounding on steep planes there.
        z = z < zmin ? zmin : (z > zmax ? zmax : z);
        if (z < dist && InsideXY(p, x, y))
            best = z;
    }
    // The plane's first touch lies outside the triangle or gave no nearer hit, so the boundary
    // decides. Each edge is tested against x^2 + y^2 - r2 - s2 z^2 <= 0, where one of r2 and s2 is
    // zero depending on the kind.
    if (best == inf) {
        const float s2 = q.kind == ERay::CONE ? r * r : 0;
        const float r2 = q.kind == ERay::CYLINDER ? r * r : 0;
        for (unsigned e = 0; e < 3; e++) {
            const Coord3f &P = *p[e];
            const Coord3f &Q = *p[(e + 1) % 3];
            V3 E = {Q.x - P.x, Q.y - P.y, Q.z - P.z};
            float a = E.x * E.x + E.y * E.y - s2 * E.z * E.z;
            float b = P.x * E.x + P.y * E.y - s2 * P.z * E.z;
            float c = P.x * P.x + P.y * P.y - r2 - s2 * P.z * P.z;
            float z = SegmentNearest(P, E, a, b, c);
            best = z < best ? z : best;
        }
    }
    // Rounding on far-off content must not place a hit before the nearest corner.
    return best < zmin ? zmin : best;
}

// Sets one bit per limit the point lies beyond: 1 and 2 for the x sides, 4 and 8 for the y sides,
// 0x10 for behind the origin, 0x20 for past far. Points sharing a bit are all on the same outer
// side, so nothing between them can touch the volume.
u8 Outcode(const Query &q, const Coord3f &p, float far) {
    u8 code = 0;
    if (q.kind == ERay::LINE) {
        code |= p.x < 0 ? 1 : 2;
        code |= p.y < 0 ? 4 : 8;
        if (p.z < 0)
            code |= 0x10;
    } else if (q.kind == ERay::CYLINDER) {
        const float r = q.param;
        if (p.x < -r)
            code |= 1;
        if (p.x > r)
            code |= 2;
        if (p.y < -r)
            code |= 4;
        if (p.y > r)
            code |= 8;
        if (p.z < 0)
            code |= 0x10;
    } else if (p.z > 0) {
        // With spread 0.5 a point at (3, 0, 4) faces a half-width of 2 and gets bit 2.
        const float w = q.param * p.z;
        if (p.x < -w)
            code |= 1;
        if (p.x > w)
            code |= 2;
        if (p.y < -w)
            code |= 4;
        if (p.y > w)
            code |= 8;
    } else {
        // At or behind the apex the cone has no width, so the side bits come from the sign alone,
        // as for a line.
        code |= 0x10;
        code |= p.x < 0 ? 1 : 2;
        code |= p.y < 0 ? 4 : 8;
    }
    if (p.z > far)
        code |= 0x20;
    return code;
}

// Runs a query over the geoset; with hits, collects every touched triangle's corners instead.
BOOL Intersect(const CIGrGeoset *obj, const GrMatrix *groupMatrices, const Coord3f *origin,
               const Coord3f *direction, Query q, float *dist, TArray<Coord3f> *hits) {
    const GrGeometry *geo = obj->m_geo;
    if (q.param == 0)
        q.kind = ERay::LINE;
    // Only hits nearer than the incoming *dist count, and the result is TRUE when it was lowered.
    // A collecting call leaves *dist alone and returns FALSE.
    const float start = *dist;
    const float far = hits ? std::numeric_limits<float>::infinity() : start;

    GrMatrix frame;
    // The up vector must not be parallel to the ray. For a direction of (0, 1, 0) the x axis is
    // picked; otherwise the y axis serves.
    const Coord3f up = std::fabs(direction->y) > std::fabs(direction->x) ? Coord3f{1, 0, 0}
                                                                          : Coord3f{0, 1, 0};
    GrMatrixSetRayFrame(&frame, origin, direction, &up);
    const GrMatrix *world = groupMatrices ? nullptr : GrTransformGetMatrix(GR_TRANSFORM_WORLD);

    const u32 vertexCount = geo->m_vertexCountInUse;
    s_positions.SetCount(vertexCount);
    s_codes.SetCount(vertexCount);
    u8 all = 0xFF;
    u32 first = 0;
    for (u32 group = 0; group < geo->m_groupCount && first < vertexCount; group++) {
        GrMatrix m;
        // One matrix takes a vertex from model space through the group or world matrix into ray
        // space. Without group matrices, all groups share the world transform.
        GrMatrixMultiply(&m, &frame, groupMatrices ? &groupMatrices[group] : world);
        u32 end = first + geo->m_groupVertexCount[group];
        end = end < vertexCount ? end : vertexCount;
        for (u32 i = first; i < end; i++) {
            float v[3];
            memcpy(v, geo->Vertex(i), sizeof(v));
            const float(&a)[3][4] = m.m;
            Coord3f p = {v[0] * a[0][0] + v[1] * a[0][1] + v[2] * a[0][2] + a[0][3],
                         v[0] * a[1][0] + v[1] * a[1][1] + v[2] * a[1][2] + a[1][3],
                         v[0] * a[2][0] + v[1] * a[2][1] + v[2] * a[2][2] + a[2][3]};
            s_positions[i] = p;
            u8 code = Outcode(q, p, far);
            s_codes[i] = code;
            all &= code;
        }
        first = end;
    }
    // A bit left in all is common to every vertex, so the whole geoset lies outside one limit.
    if (!vertexCount || all)
        return FALSE;

    const Coord3f *pos = s_positions.Ptr();
    const u8 *codes = s_codes.Ptr();
    const u16 *index = geo->m_indices.m_ptr;
    // Leftover indices that do not make up a full triangle are ignored: 8 indices give 2
    // triangles.
    const u32 triangles = geo->m_indices.m_count / 3;
    for (u32 t = 0; t < triangles; t++, index += 3) {
        if (codes[index[0]] & codes[index[1]] & codes[index[2]] & 0x3F)
            continue;
        const Coord3f *p[3] = {&pos[index[0]], &pos[index[1]], &pos[index[2]]};
        // Skips triangles wound the other way. The value equals the z of the cross product below,
        // so normal.z is zero or negative for those that remain, which InsideXY relies on.
        if ((p[0]->y - p[1]->y) * (p[2]->x - p[1]->x) - (p[0]->x - p[1]->x) * (p[2]->y - p[1]->y) > 0)
            continue;
        V3 n = Cross(Sub(*p[1], *p[0]), Sub(*p[2], *p[0]));
        float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        // Coinciding or collinear corners have no plane: such a triangle is never hit.
        if (!(len > 0) || !std::isfinite(len))
            continue;
        n = {n.x / len, n.y / len, n.z / len};
        float zmin = p[0]->z, zmax = p[0]->z;
        for (unsigned i = 1; i < 3; i++) {
            zmin = p[i]->z < zmin ? p[i]->z : zmin;
            zmax = p[i]->z > zmax ? p[i]->z : zmax;
        }
        if (hits) {
            float z = TestTriangle(q, p, n, zmin, zmax, std::numeric_limits<float>::infinity());
            if (z != std::numeric_limits<float>::infinity())
                for (unsigned i = 0; i < 3; i++) {
                    float v[3];
                    // Collected corners come from the vertex buffer, so they are in model space
                    // and not in ray space.
                    memcpy(v, geo->Vertex(index[i]), sizeof(v));
                    hits->Add({v[0], v[1], v[2]});
                }
            continue;
        }
        // Passing the best depth so far lets the cylinder and cone tests drop triangles that start
        // behind it.
        float z = TestTriangle(q, p, n, zmin, zmax, *dist);
        if (z < *dist)
            *dist = z;
        if (q.kind != ERay::LINE && z != std::numeric_limits<float>::infinity()) {
            const float minDist = zmin;
            ASSERT(minDist <= *dist + TOLERANCE);
        }
    }
    return *dist < start;
}

}  // namespace

// *dist is both input and output: it holds the farthest depth of interest on entry and the nearest
// hit on success. A radius of 0 tests the bare line.
BOOL GrGeosetIntersectRayRadius(HGrGeoset geoset, const Coord3f *origin, const Coord3f *direction,
                                float radius, float *dist) {
    return Intersect(Resolve(geoset), nullptr, origin, direction, {ERay::CYLINDER, radius}, dist,
                     nullptr);
}

BOOL GrGeosetIntersectRayCone(HGrGeoset geoset, const Coord3f *origin, const Coord3f *direction,
                              float spread, float *dist) {
    return Intersect(Resolve(geoset), nullptr, origin, direction, {ERay::CONE, spread}, dist,
                     nullptr);
}

// Takes one matrix per group in use, in place of the current world transform.
BOOL GrGeosetIntersectWithMatrices(const CIGrGeoset *geo, const GrMatrix *groupMatrices,
                                   const Coord3f *origin, const Coord3f *direction, float spread,
                                   float *dist) {
    return Intersect(geo, groupMatrices, origin, direction, {ERay::CONE, spread}, dist, nullptr);
}

void GrGeosetCollectRayHits(HGrGeoset geoset, const Coord3f *origin, const Coord3f *direction,
                            float radius, TArray<Coord3f> *hits) {
    const float r = radius;
    // A zero radius would turn the query into a line test.
    ASSERT(r);
    // Collection has no depth limit, so every touched front-facing triangle adds three corners,
    // whatever its distance.
    float dist = std::numeric_limits<float>::infinity();
    Intersect(Resolve(geoset), nullptr, origin, direction, {ERay::CYLINDER, radius}, &dist, hits);
}

// Releases the scratch arrays of the ray queries, so no query may be running.
void GrGeosetShutdown() {
    s_positions.Free();
    s_codes.Free();
}
