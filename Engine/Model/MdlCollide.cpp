// Collision queries of placed instances and the readers of a model's collision file.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Base/Services/Riff.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlInst.h"

namespace {

// Queries cast down (+z) from this far above the position.
constexpr float kRayHeight = 12000.0f;
// Down is +z, so a smaller z is higher: a query at z = 100 starts its ray at z = -11900.
const Coord3f kDown{0, 0, 1};

u32 Bits(float f) {
    u32 v;
    memcpy(&v, &f, 4);
    return v;
}

// The copy allows an unaligned offset. The caller must have checked that four bytes are there.
u32 Word(const u8 *p, size_t offset) {
    u32 v;
    memcpy(&v, p + offset, 4);
    return v;
}

// The whole model file as chunks, or NULL when it is not one. Release with CloseRiff.
HRiff OpenModelFile(HFile file, const void **data) {
    unsigned bytes = 0;
    *data = FileRead(file, &bytes);
    // The chunks are opened in place, so the data has to outlive the riff. On success the caller
    // holds both; on failure the data is released here.
    if (*data && RiffGetType(bytes, *data) == 2)
        if (HRiff riff = RiffOpen(RIFF_CREATE_IN_PLACE, bytes, *data))
            return riff;
    if (*data)
        FileReleaseData(file, *data);
    return nullptr;
}

// The riff goes first because it was opened on the bytes of data.
void CloseRiff(HFile file, HRiff riff, const void *data) {
    HandleClose(riff);
    FileReleaseData(file, data);
}

// Appends the count-prefixed 16-byte records of a chunk {version, count, records} of the version
// given; a count beyond the chunk takes the records that are there.
template <class T>
void AppendRecords(HRiff riff, u32 chunkId, u32 version, TArray<T> *out) {
    static_assert(sizeof(T) == 16);
    unsigned bytes = 0;
    const u8 *chunk = static_cast<const u8 *>(RiffChunkRead(riff, chunkId, &bytes));
    if (!chunk)
        return;
    if (bytes >= 8 && Word(chunk, 0) == version) {
        // The division drops a partial record at the end: a count of 5 in a 60-byte chunk gives
        // min(5, 52 / 16) = 3. The test for 8 bytes above keeps the subtraction from wrapping.
        u32 count = std::min<u32>(Word(chunk, 4), (bytes - 8) / 16);
        for (u32 i = 0; i < count; ++i) {
            T record;
            memcpy(&record, chunk + 8 + 16ull * i, 16);
            out->Add(record);
        }
    }
    // Reached for a wrong version or a short chunk too, so a chunk that was read is released on
    // each path.
    RiffChunkRelease(riff, chunkId);
}

}  // namespace

// The caller keeps geoset and checksum between calls. The hit triangles are hashed, and a new
// geoset is built only when the hash differs from the stored one; the old handle is closed then.
BOOL ModelQueryCollisionGeoset(HModel handle, const Coord3f *position, unsigned layer, float radius,
                               HGrGeoset *geoset, u32 *checksum, BOOL *geosetChanged) {
    CModel *model = IModelFromHandle(handle);
    ASSERT(layer);
    ASSERT(geoset);
    ASSERT(checksum);
    ASSERT(geosetChanged);
    TArray<Coord3f> points;
    // A layer the model file lacks has no triangles to give.
    if (layer <= model->m_geom->m_collisionCount) {
        const Coord3f origin{position->x, position->y, position->z - kRayHeight};
        // The transform pushed here serves both the ray test and the move of the points to world
        // space, so the pop has to wait for both.
        IModelPushTransform(model);
        GrGeosetCollectRayHits(model->m_geom->m_collisionGeosets[layer - 1], &origin, &kDown,
                               radius, &points);
        GrTransformPoints(GR_TRANSFORM_WORLD, FALSE, points.Count(), points.Ptr());
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
    }
    // An empty result leaves this TRUE, even when the previous query was empty as well.
    BOOL changed = TRUE;
    if (!points.Count()) {
        *checksum = 0;
        HandleCloseSafe(*geoset);
        *geoset = nullptr;
    } else {
        // A triangle list indexes 16 bits: what lies beyond is left out.
        unsigned count = std::min(points.Count(), 65535u / 3 * 3);
        // The count seeds the hash and the shift makes the order of the points matter. The cap of
        // 65535 is exactly 21845 triangles, so a capped list still ends on a whole one.
        u32 h = count;
        for (unsigned i = 0; i < count; ++i)
            h = Bits(points[i].x) ^ Bits(points[i].y) ^ (h << 4) ^ Bits(points[i].z);
        if (h == *checksum) {
            changed = FALSE;
        } else {
            std::vector<u16> indices(count);
            for (unsigned i = 0; i < count; ++i)
                indices[i] = (u16)i;
            HGrGeoset made = GrGeosetCreate(count, GR_FVF_POSITION, points.Ptr(), count,
                                            indices.data(), 0);
            HandleCloseSafe(*geoset);
            *geoset = made;
            *checksum = h;
        }
    }
    *geosetChanged = changed;
    return changed;
}

// Layers are tried in order and the first one hit ends the search, so layer receives the lowest
// number that was hit, counted from 1, or 0 for none.
BOOL ModelIntersectCollision(HModel handle, const Coord3f *origin, const Coord3f *target, float spread,
                             float *dist, unsigned *layer) {
    CModel *model = IModelFromHandle(handle);
    ASSERT(dist);
    ASSERT(layer);
    // Distances are in world units along the ray.
    Coord3f direction{target->x - origin->x, target->y - origin->y, target->z - origin->z};
    float length = std::sqrt(direction.x * direction.x + direction.y * direction.y +
                             direction.z * direction.z);
    // Written as a negation so that a NaN length is turned away along with zero, before the
    // division.
    if (!(length > 0)) {
        *layer = 0;
        return FALSE;
    }
    direction = {direction.x / length, direction.y / length, direction.z / length};
    IModelPushTransform(model);
    *layer = 0;
    for (u32 i = 0; i < model->m_geom->m_collisionCount; ++i) {
        // Each layer works on a copy, so a miss leaves the caller's distance as it was.
        float d = *dist;
        if (GrGeosetIntersectRayCone(model->m_geom->m_collisionGeosets[i], origin, &direction, spread,
                                     &d)) {
            *dist = d;
            *layer = i + 1;
            // Leaves the loop instead of returning, so that the pop below still runs.
            break;
        }
    }
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    return *layer ? TRUE : FALSE;
}

BOOL ModelQueryCollisionHeight(HModel handle, const Coord3f *position, unsigned layer, float radius,
                               float *height) {
    CModel *model = IModelFromHandle(handle);
    ASSERT(height);
    ASSERT(layer);
    if (layer > model->m_geom->m_collisionCount)
        return FALSE;
    const Coord3f origin{position->x, position->y, position->z - kRayHeight};
    float dist = INFINITY;
    IModelPushTransform(model);
    BOOL hit = GrGeosetIntersectRayRadius(model->m_geom->m_collisionGeosets[layer - 1], &origin,
                                          &kDown, radius, &dist);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    // The distance counts from the raised origin. For z = 50 and a distance of 12010 the height is
    // 50 - 12000 + 12010 = 60, ten units below the position. A miss leaves height untouched.
    if (hit)
        *height = position->z - kRayHeight + dist;
    return hit;
}

// Each output may be NULL. The flags are written as 0 when the file or its summary cannot be read,
// while the arrays are appended to and not cleared.
void ModelFileReadSummary(HFile file, u32 *skeletonFlags, u32 *geometryFlags,
                          TArray<ModelPathRecord> *paths, TArray<ModelCylinderRecord> *cylinders) {
    u32 skel = 0, geom = 0;
    const void *data = nullptr;
    if (HRiff riff = OpenModelFile(file, &data)) {
        unsigned bytes = 0;
        if (const u8 *summary = static_cast<const u8 *>(RiffChunkRead(riff, MDL_CHUNK_SUMMARY, &bytes))) {
            if (bytes >= 12 && Word(summary, 0) == 1) {
                geom = Word(summary, 4);
                skel = Word(summary, 8);
            }
            RiffChunkRelease(riff, MDL_CHUNK_SUMMARY);
        }
        if (paths)
            AppendRecords(riff, MDL_CHUNK_PATHS, 2, paths);
        if (cylinders)
            AppendRecords(riff, MDL_CHUNK_CYLINDERS, 1, cylinders);
        CloseRiff(file, riff, data);
    }
    if (skeletonFlags)
        *skeletonFlags = skel;
    if (geometryFlags)
        *geometryFlags = geom;
}

// Flags and planeCounts get one entry per layer kept, and planes holds the layers' planes end to
// end. For counts 4 and 6 appended to empty arrays, the second layer owns planes 4 to 9.
void ModelFileReadCollisionPlanes(HFile file, TArray<u32> *flags, TArray<u32> *planeCounts,
                                  TArray<ModelPlane> *planes) {
    ASSERT(flags);
    ASSERT(planeCounts);
    ASSERT(planes);
    const void *data = nullptr;
    HRiff riff = OpenModelFile(file, &data);
    if (!riff)
        return;
    unsigned bytes = 0;
    const u8 *chunk = static_cast<const u8 *>(RiffChunkRead(riff, MDL_CHUNK_COLLISION_PLANES, &bytes));
    if (chunk && bytes >= 8 && Word(chunk, 0) == 1) {
        static const u32 kFlagsOfKind[] = {12, 13, 14, 4, 8};
        const u8 *end = chunk + bytes;
        const u8 *at = chunk + 8;
        // The stored layer count is only an upper limit; the walk also stops when less than a
        // layer's 8-byte head remains.
        for (u32 layers = Word(chunk, 4); layers; --layers) {
            if (end - at < 8)
                break;
            // The count is widened to 64 bits in the test below, since 0x10000000 * 16 would wrap
            // to 0 in 32 bits and pass.
            u32 kind = Word(at, 0), count = Word(at, 4);
            at += 8;
            // The planes must lie in the chunk; the layers after a short one are lost with it.
            if ((u64)count * 16 > (u64)(end - at)) {
                LogMsg(LOG_TYPE_ERROR, "Model: collision layer of %u planes runs past its chunk", count);
                break;
            }
            const u8 *records = at;
            // Steps past the planes before the kind is judged, so a layer of unknown kind can be
            // skipped and the next one still read.
            at += 16ull * count;
            if (kind >= std::size(kFlagsOfKind)) {
                LogMsg(LOG_TYPE_ERROR, "Model: collision layer of unknown kind %u skipped", kind);
                continue;
            }
            flags->Add(kFlagsOfKind[kind]);
            planeCounts->Add(count);
            for (u32 i = 0; i < count; ++i) {
                ModelPlane plane;
                memcpy(&plane, records + 16ull * i, 16);
                planes->Add(plane);
            }
        }
    }
    if (chunk)
        RiffChunkRelease(riff, MDL_CHUNK_COLLISION_PLANES);
    CloseRiff(file, riff, data);
}
