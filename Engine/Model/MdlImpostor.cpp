// The impostor manager: sheets, target sets of pictures per {model, facing octant, variant}, the
// per-instance records with their quads, the fade and the repacking of the sheets by use.
#include "Engine/Model/MdlImpostor.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrDeviceTexture.h"
#include "Engine/Gr/GrTextureSheet.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlInst.h"
#include "Engine/Model/MdlMtl.h"
#include "Engine/Model/MdlObj.h"

namespace {

#include "Engine/Model/MdlImpostorMaterial.inc"

constexpr u32 kCapsRenderTarget = 0x100000;
constexpr u32 kCapsSecondPass = 0x8000;
// The entries of kDirs have this length too (0.892399² + 0.369644² is about 0.9330, the square of
// 0.9659), so the eye ComputeExtents measures from stands as far from the model's axis as the eyes
// AttachSet sets up. Changing one without the other makes the pictures miss their frame.
constexpr float kCos15 = 0.9659258f;
constexpr float kEyeHeight = 205.4f;
constexpr float kTargetHeight = 76.0f;
constexpr u32 kPictureAnimation = 0x8985FC36;
// Measured in sheet coordinates, where 1 is the whole sheet, so it takes twice the share of a
// picture 32 wide as of one 64 wide.
constexpr float kInset = 0.006f;

// From the model towards the camera of each angle.
constexpr Coord2f kDirs[MODEL_IMPOSTOR_ANGLES] = {
    {0.892399f, -0.369644f}, {0.369644f, -0.892399f}, {-0.369644f, -0.892399f}, {-0.892399f, -0.369644f},
    {-0.892399f, 0.369644f}, {-0.369644f, 0.892399f}, {0.369644f, 0.892399f},   {0.892399f, 0.369644f},
};

enum : u32 {
    IMP_STATUS_NOT_AVAILABLE = 0,
    IMP_STATUS_ALLOCATED = 1,
};

// One picture slot of a set. region, rect and the size counters hold good while status is
// IMP_STATUS_ALLOCATED; size and eye are fixed when the set is made and outlive the region.
struct AngleTarget {
    Coord3f eye;
    Coord2u size;
    i64 lastClock = -1;
    // Counts the requests made at lastClock; for any other clock the number is stale, and Repack
    // takes it as 0.
    u32 useCount = 0;
    HGrMaterial mtl = nullptr;
    HGrTexture region = nullptr;
    u32 status = IMP_STATUS_NOT_AVAILABLE;
    // Left, top, right and bottom on the sheet as fractions of its side, rows counted from the
    // top.
    float rect[4] = {};
    i32 largestFade = 0;
};

// Pictures shared by the impostors whose model, facing octant and variant agree. position and
// forward come from the instance that made the set; the others reuse its pictures, since the eyes
// are placed relative to that same position.
struct TargetSet {
    CModelGeom *geom = nullptr;
    CModelSkel *skel = nullptr;
    u32 octant = 0;
    u32 variant = 0;
    bool layeredOnly = false;
    u32 refs = 0;
    // Index into Manager::sets. It stays set after the set is released, so a null geom, not a zero
    // id, marks a free slot.
    u32 id = 0;
    u32 angles = 0;
    Coord3f position{};
    Coord3f forward{};
    // Bounds of the model's cylinder in view space as min x, min y, max x, max y, measured on the
    // plane at distance depth.
    float extents[4] = {};
    float depth = 0;
    AngleTarget angle[MODEL_IMPOSTOR_ANGLES];
};

// One instance's record. The quad can be closed and made again while the record lives, so code
// that needs it calls MakeQuad first.
struct Impostor {
    HGrModel quad = nullptr;
    HGrMaterial mtl = nullptr;  // the quad's current material (not a reference)
    u32 angles = 0;
    u32 alpha = 0xFFFFFFFF;
    u32 setId = 0;
    Coord3f position{};
    i64 lastClock = -1;
    // -1 until the first update, which then starts at one end of the fade instead of running
    // through it.
    i32 fade = -1;
    float q1[4] = {0, 0, 0, -1}, q2[4] = {0, 0, 0, -1};
    u32 id = 0;
    bool live = false;
};

using SetKey = std::tuple<const CModelGeom *, const CModelSkel *, u32, u32>;

struct Manager {
    bool available = false;
    // Set when a region is handed out or when a picture found no room; without it the maintenance
    // has nothing to do and returns early.
    bool dirty = false;
    // AllocRegion searches freeSheets alone, so a full sheet that regained room is of no use until
    // SortSheets brings it back.
    std::vector<HGrTextureSheet> freeSheets, fullSheets;
    std::vector<Impostor> impostors = std::vector<Impostor>(1);  // id 0 reserved
    std::vector<TargetSet> sets = std::vector<TargetSet>(1);
    // The keys are raw pointers. Each set holds a reference to its geometry and skeleton until its
    // key is erased, so a key cannot come to name another object at the same address.
    std::map<SetKey, u32> hash;
    std::vector<u32> freeImpostors, freeSets;
    // Worn by quads that have no picture at present. It belongs to the manager and exists between
    // ModelImpostorsCreateSheets and ModelImpostorsReleaseSheets.
    HGrMaterial dummyMtl = nullptr;
    u32 counts[IMP_COUNTERS] = {};
    u32 resetCount = 0;
    i64 lastMaintenance = 0;
    unsigned sheetCount = MODEL_IMPOSTOR_SHEETS;
};

Manager s_imp;

// The reference lasts until the next TakeSlot on the impostors, which may move the vector's
// storage. The same holds for Set and the sets.
Impostor &Record(u32 id) {
    ASSERT(id && id < s_imp.impostors.size());
    Impostor &imp = s_imp.impostors[id];
    ASSERT(imp.live && imp.id == id);
    return imp;
}

TargetSet &Set(u32 id) {
    ASSERT(id && id < s_imp.sets.size());
    return s_imp.sets[id];
}

// A fresh record: a released one first, else a new one at the end. Returns its id.
template <class T>
u32 TakeSlot(std::vector<T> *records, std::vector<u32> *freeList) {
    if (freeList->empty()) {
        records->emplace_back();
        return (u32)records->size() - 1;
    }
    // The id released last is handed out first. The reset below matters because the old record's
    // clocks, fade and counts would otherwise pass to the new owner.
    const u32 id = freeList->back();
    freeList->pop_back();
    (*records)[id] = T{};
    return id;
}

void Uncount(unsigned counter) {
    ASSERT(s_imp.counts[counter] > 0);
    --s_imp.counts[counter];
}

// Both 64 by 32 and 32 by 64 count as the other size. AllocRegion and ReleaseRegion each derive
// the counter from the target's size, so that size must not change while a region is held.
unsigned SizeCounter(const Coord2u &size) {
    if (size.x == 32 && size.y == 32)
        return IMP_COUNTER_32;
    if (size.x == 64 && size.y == 64)
        return IMP_COUNTER_64;
    return IMP_COUNTER_OTHER_SIZE;
}

BOOL CanRender() {
    return GrDeviceExists() && (GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) & kCapsRenderTarget);
}

BOOL FreeSheetHasRoom(const Coord2u &size) {
    for (HGrTextureSheet sheet : s_imp.freeSheets)
        if (GrTextureSheetHasRoom(sheet, &size))
            return TRUE;
    return FALSE;
}

// Sheets without free area leave the free list; full ones that have room again come back.
void SortSheets() {
    // New lists are built because a sheet may move either way. Sheets already free keep their
    // order and come before returning ones, and AllocRegion tries them in that order.
    std::vector<HGrTextureSheet> free, full;
    for (HGrTextureSheet sheet : s_imp.freeSheets)
        (GrTextureSheetIsFull(sheet) ? full : free).push_back(sheet);
    for (HGrTextureSheet sheet : s_imp.fullSheets)
        (GrTextureSheetIsFull(sheet) ? full : free).push_back(sheet);
    s_imp.freeSheets = std::move(free);
    s_imp.fullSheets = std::move(full);
}

// Only sheets that filled up leave the free list.
void MoveFullSheets() {
    for (size_t i = 0; i < s_imp.freeSheets.size();) {
        // Erasing shifts the next sheet into place i, so the index advances only when nothing was
        // removed.
        if (GrTextureSheetIsFull(s_imp.freeSheets[i])) {
            s_imp.fullSheets.push_back(s_imp.freeSheets[i]);
            s_imp.freeSheets.erase(s_imp.freeSheets.begin() + (long)i);
        } else {
            ++i;
        }
    }
}

// ---- quads ----------------------------------------------------------------------------------------

void SetQuadMaterial(Impostor &imp, HGrMaterial mtl) {
    // The record must follow the model's material: ModelImpostorUpdate compares imp.mtl with the
    // target's material to decide whether the quad needs a new material and texture transform.
    GrModelSetSubmodelMaterial(imp.quad, 0, mtl);
    imp.mtl = mtl;
}

void MakeQuad(Impostor &imp) {
    if (imp.quad)
        return;
    const TargetSet &set = Set(imp.setId);
    const ModelCylinder &c = set.skel->m_cylinders[0];
    // Similar triangles: the extents are measured at set.depth, while the quad stands on the
    // model's axis, nearer to the eye. With a distance of 1000 and a depth of 1207.4, k is 965.9 /
    // 1207.4 = 0.8, and a left extent of -50 puts x0 at 40.
    const float k = set.skel->m_impostorDistance * kCos15 / set.depth;
    // The quad's +x runs to the viewer's left (its +y faces the viewer and z points down), so the
    // picture's left edge sits at +x.
    const float x0 = -set.extents[0] * k, x1 = -set.extents[2] * k;
    // With z pointing down, a cylinder from bottom 0 to top 90 has its centre at -45, and the
    // upper edge is zc - half.
    const float zc = -(c.top + c.bottom) / 2, half = (set.extents[3] - set.extents[1]) * k / 2;
    // The field order and the five packed floats must match the position and texture coordinate
    // format passed to GrGeosetCreate.
    struct V {
        float x, y, z, u, v;
    };
    // The top row shows the region's top once the texture transform turns v over.
    const V verts[4] = {{x0, 0, zc - half, 0, 1}, {x1, 0, zc - half, 1, 1},
                        {x0, 0, zc + half, 0, 0}, {x1, 0, zc + half, 1, 0}};
    const u16 indices[6] = {0, 2, 1, 1, 2, 3};
    HGrGeoset geoset = GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORD0, verts, 6, indices, 0);
    HGrMaterial mtl = s_imp.dummyMtl;
    HGrMaterial temporary = nullptr;
    // An impostor may be created while there are no sheets and so no shared material. A temporary
    // one fills the model's slot; imp.mtl stays null, so the first update with a picture replaces
    // it.
    if (!mtl) {
        const u32 white = 0xFFFFFFFF;
        mtl = temporary = GrBuildSolidColorMaterial(&white);
    }
    imp.quad = GrModelCreate(1, &geoset, &mtl, nullptr, nullptr);
    imp.mtl = s_imp.dummyMtl;
    // The new model has not been given a colour yet. No computed alpha equals this value, so the
    // next ModelImpostorSetAlpha sends one.
    imp.alpha = 0xFFFFFFFF;
    HandleClose(geoset);
    if (temporary)
        HandleClose(temporary);
    u32 fileId = ExtractArchiveFileId(set.geom->m_name.c_str(), nullptr);
    GrModelSetDebugId(imp.quad, fileId | 0xC0000000);
}

void CloseQuad(Impostor &imp) {
    if (imp.quad)
        HandleClose(imp.quad);
    imp.quad = nullptr;
    imp.mtl = nullptr;
}

// ---- pictures ---------------------------------------------------------------------------------------

void ReleaseRegion(TargetSet &set, u32 a) {
    AngleTarget &t = set.angle[a];
    // Callers may pass a target that holds nothing; this return also keeps the counters from being
    // lowered twice.
    if (t.status != IMP_STATUS_ALLOCATED)
        return;
    // imp.mtl is not a reference, so the quads must let go of the material before it is closed
    // below. Quads of the set that show another angle are switched as well; their next update
    // finds a differing material and puts the right one back.
    for (Impostor &imp : s_imp.impostors)
        if (imp.live && imp.setId == set.id && imp.quad && imp.mtl != s_imp.dummyMtl)
            SetQuadMaterial(imp, s_imp.dummyMtl);
    if (t.mtl)
        HandleClose(t.mtl);
    HandleClose(t.region);
    t.mtl = nullptr;
    t.region = nullptr;
    t.status = IMP_STATUS_NOT_AVAILABLE;
    t.useCount = 0;
    Uncount(SizeCounter(t.size));
    Uncount(set.layeredOnly ? IMP_COUNTER_LAYERED : IMP_COUNTER_OTHER);
    Uncount(IMP_COUNTER_TARGETS);
}

bool AllocRegion(TargetSet &set, u32 a) {
    AngleTarget &t = set.angle[a];
    // The first sheet with room wins. On success the region still has no picture and t.mtl is
    // null, so the caller must follow with RenderPicture.
    for (HGrTextureSheet sheet : s_imp.freeSheets) {
        Rect2u r;
        if (HGrTexture region = GrTextureSheetAlloc(sheet, &t.size, &r)) {
            t.region = region;
            // Turns pixels into fractions: a region that starts halfway across the sheet gets 0.5
            // in rect[0].
            const float s = 1.0f / MODEL_IMPOSTOR_SHEET_SIZE;
            t.rect[0] = r.x0 * s;
            t.rect[1] = r.y0 * s;
            t.rect[2] = r.x1 * s;
            t.rect[3] = r.y1 * s;
            t.status = IMP_STATUS_ALLOCATED;
            ++s_imp.counts[SizeCounter(t.size)];
            ++s_imp.counts[set.layeredOnly ? IMP_COUNTER_LAYERED : IMP_COUNTER_OTHER];
            ++s_imp.counts[IMP_COUNTER_TARGETS];
            // The new region may have taken the last room, so the next maintenance has to look.
            s_imp.dirty = true;
            return true;
        }
    }
    return false;
}

void Draw(const TArray<HGrModel> &models) {
    GrDeviceRenderModels(nullptr, models.Count(), models.Ptr(0), 0);
}

// Renders the set's picture for angle a into its region and makes its material when missing.
void RenderPicture(TargetSet &set, u32 a) {
    AngleTarget &t = set.angle[a];
    ASSERT(t.region);
    const Coord3f up{0, 0, -1};
    const u32 createFlags = set.variant ? 0x76 : 0x36;
    // A throwaway model built from the set's shared data, closed at the end, so no live instance's
    // animation or opacity is touched.
    HModel model = IModelCreateFromData(set.geom, set.skel, &set.position, createFlags);
    ModelSetPosition(model, &set.position, &set.forward, &up);
    ModelPlaySequence(model, kPictureAnimation, MODEL_PLAY_NO_FADE);

    // The caller may be in the middle of building its own scene. The three pushes are matched by
    // the pops below, and an early return between them would leave the stacks unbalanced.
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
    // The extents were measured at this same depth, so the edges of the picture coincide with the
    // bounds of the cylinder, which MakeQuad relies on for the quad's size.
    GrTransformFrustum(GR_TRANSFORM_PROJECTION, set.extents, set.depth);
    const Coord3f target{set.position.x, set.position.y, set.position.z - kTargetHeight};
    GrTransformSetIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, &t.eye, &target, &up);

    TArray<HGrModel> models;
    ModelUpdate(model, 0, &models, 0);
    if (!models.Count())
        ErrAssertFailed("s_modelArray.Count() > 0", __FILE__, __LINE__);
    GrModelsSetView(models.Count(), models.Ptr(0));

    GrDeviceSetRenderTarget(nullptr, t.region, TRUE);
    GrDevicePushFog(nullptr);
    GrDeviceSetFog(nullptr, nullptr, 0, 0);
    GrDeviceSetHaze(nullptr, 0, 0);
    // Mode 1 is left in force; any other mode is switched to 0 for the picture and put back
    // afterwards.
    const u32 debugMode = GrDeviceGetDebugMode(nullptr);
    if (debugMode != 1)
        GrDeviceSetDebugMode(nullptr, 0);
    // Viewports count their rows from the bottom, regions from the top.
    const float viewport[4] = {t.rect[0], 1 - t.rect[3], t.rect[2], 1 - t.rect[1]};
    GrDeviceSetViewport(nullptr, viewport);
    const u32 clear = 0;
    GrDeviceClear(nullptr, 3, &clear);
    // With the capability, a model that has binary materials is drawn plainly first and then again
    // under the effect, while a layered-only one is drawn just under the effect. Without it, a
    // single plain pass is all there is.
    if (GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) & kCapsSecondPass) {
        if (!set.layeredOnly) {
            Draw(models);
            // The effect changes the models' materials, which the core forbids while they wait
            // in its queue: the first pass is sent before.
            GrDeviceEndSubFrame(nullptr);
        }
        MdlTexAddEffect(IModelFromHandle(model), 2);
        Draw(models);
    } else {
        Draw(models);
    }
    // The drawing still queued has to go out while the region is the render target, and before the
    // model is closed.
    GrDeviceEndSubFrame(nullptr);
    GrDeviceSetRenderTarget(nullptr, nullptr, TRUE);
    // The viewport is set to the full target, not to what it was before the call.
    const float full[4] = {0, 0, 1, 1};
    GrDeviceSetViewport(nullptr, full);
    GrDevicePopFog(nullptr);
    if (debugMode != 1)
        GrDeviceSetDebugMode(nullptr, debugMode);
    ++s_imp.counts[IMP_COUNTER_RENDERS];

    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    HandleClose(model);

    // The material's one texture transform is the quad's slot 0, which maps the unit square
    // onto the region.
    const u32 transformSlot = 0;
    // After a device reset the picture is drawn again into the same region. Keeping the material
    // then means that quads already wearing it need no update.
    if (!t.mtl)
        t.mtl = GrMaterialCreateFromData(sizeof kImpostorMaterial, kImpostorMaterial, 1, &t.region, 1,
                                         &transformSlot, 0);
}

// ---- target sets -------------------------------------------------------------------------------------

void ComputeExtents(TargetSet &set) {
    // A cylinder looks the same from every side, so one view along +x, with the model at the
    // origin, serves all eight angles and every facing. The box around it stands square to that
    // view.
    const ModelCylinder &c = set.skel->m_cylinders[0];
    const float d = set.skel->m_impostorDistance;
    const Coord3f eye{d * kCos15, 0, -kEyeHeight}, target{0, 0, -kTargetHeight}, up{0, 0, -1};
    Coord3f corners[8];
    for (int i = 0; i < 8; ++i)
        corners[i] = {(i & 1) ? c.radius : -c.radius, (i & 2) ? c.radius : -c.radius,
                      (i & 4) ? -c.top : -c.bottom};
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformSetIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
    GrTransformPoints(GR_TRANSFORM_VIEW, FALSE, 8, corners);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    // The farthest corner sets the plane on which the extents are measured.
    float depth = corners[0].z;
    for (const Coord3f &p : corners)
        depth = std::max(depth, p.z);
    float e[4] = {INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (const Coord3f &p : corners) {
        // Slides each corner along its line of sight to the common plane: x 40 at z 800 becomes 50
        // at a depth of 1000. This needs every corner in front of the eye, with z above 0, so the
        // impostor distance must exceed the cylinder's reach.
        const float x = p.x * depth / p.z, y = p.y * depth / p.z;
        e[0] = std::min(e[0], x);
        e[1] = std::min(e[1], y);
        e[2] = std::max(e[2], x);
        e[3] = std::max(e[3], y);
    }
    memcpy(set.extents, e, sizeof e);
    set.depth = depth;
}

Coord2f Horizontal(Coord3f forward) {
    const float len = std::sqrt(forward.x * forward.x + forward.y * forward.y);
    // Written as a negation so that a NaN length also takes this path. A vertical forward gets the
    // fixed direction {0, 1}, which falls in octant 2.
    if (!(len > 0))
        return {0, 1};
    return {forward.x / len, forward.y / len};
}

u32 AttachSet(CModelGeom *geom, CModelSkel *skel, const Coord3f &position, Coord3f forward,
              u32 angles, u32 variant) {
    const Coord2f f = Horizontal(forward);
    const u32 octant = ModelImpostorOctant(f.x, f.y);
    const SetKey key{geom, skel, octant, variant};
    auto found = s_imp.hash.find(key);
    // A shared set keeps the position and facing it was made with; the newcomer just adds a
    // reference.
    if (found != s_imp.hash.end()) {
        ++Set(found->second).refs;
        return found->second;
    }
    // Taking the slot may move the vector, so references to other sets held before this call are
    // no longer valid.
    const u32 id = TakeSlot(&s_imp.sets, &s_imp.freeSets);
    TargetSet &set = s_imp.sets[id];
    set.geom = geom;
    set.skel = skel;
    set.octant = octant;
    set.variant = variant;
    set.layeredOnly = geom->m_binaryMtls.empty();
    set.refs = 1;
    set.id = id;
    set.angles = angles;
    set.position = position;
    set.forward = {f.x, f.y, 0};
    ComputeExtents(set);
    const ModelCylinder &c = skel->m_cylinders[0];
    const Coord2u size = ModelImpostorPictureSize(c.radius, c.top, c.bottom);
    const float d = skel->m_impostorDistance;
    for (u32 i = 0; i < MODEL_IMPOSTOR_ANGLES; ++i) {
        set.angle[i].size = size;
        // The height comes to position.z - kEyeHeight, the same as in ComputeExtents, with z
        // pointing down.
        set.angle[i].eye = {kDirs[i].x * d + position.x, kDirs[i].y * d + position.y,
                            position.z - kTargetHeight - (kEyeHeight - kTargetHeight)};
    }
    MdlDataTake(geom);
    MdlDataTake(skel);
    s_imp.hash[key] = id;
    return id;
}

void ReleaseSet(u32 id) {
    TargetSet &set = Set(id);
    ASSERT(set.refs > 0);
    if (--set.refs)
        return;
    // The reference count is zero here, but the impostor that let go still carries this set's id,
    // so ReleaseRegion also frees its quad from the picture's material.
    for (u32 a = 0; a < MODEL_IMPOSTOR_ANGLES; ++a)
        ReleaseRegion(set, a);
    SortSheets();
    // The key is rebuilt from the set's pointers, so it has to go before they are cleared below.
    s_imp.hash.erase(SetKey{set.geom, set.skel, set.octant, set.variant});
    MdlDataGiveBack(set.geom, FALSE);
    MdlDataGiveBack(set.skel, FALSE);
    set.geom = nullptr;
    set.skel = nullptr;
    s_imp.freeSets.push_back(id);
}

// Signed squares keep the direction while flattening small angles.
float SignedSquare(float v) {
    // 0.5 becomes 0.25 and -0.5 becomes -0.25.
    return v * std::fabs(v);
}

// The length must not be zero; the -1 that SetOrientation puts into every quaternion guarantees
// that.
void Normalise(float q[4]) {
    const float len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (int i = 0; i < 4; ++i)
        q[i] /= len;
}

// Turns the lean of the up vector, split into its parts across (s) and along (c) the facing, into
// two rotations about the quad's y axis, which ModelImpostorPlace blends by viewing direction. An
// upright {0, 0, -1} gives s = c = 0 and no rotation. Up {0.5, 0, -0.87} with facing {1, 0} gives
// c = 0.25, and q2 becomes about {0, 0.243, 0, -0.970}.
void SetOrientation(Impostor &imp, const Coord3f &u, Coord2f f) {
    const float s = SignedSquare(u.x * f.y - f.x * u.y), c = SignedSquare(f.x * u.x + u.y * f.y);
    if (u.z <= 0) {
        const float a[4] = {0, s, 0, -1}, b[4] = {0, c, 0, -1};
        memcpy(imp.q1, a, sizeof a);
        memcpy(imp.q2, b, sizeof b);
    } else {
        // With z pointing down, a positive u.z means the model hangs upside down, so the rotation
        // starts from a half turn about y.
        const float a[4] = {0, -1, 0, s}, b[4] = {0, -1, 0, c};
        memcpy(imp.q1, a, sizeof a);
        memcpy(imp.q2, b, sizeof b);
    }
    Normalise(imp.q1);
    Normalise(imp.q2);
}

// Releases every picture and region, keeping the sets and their references.
void ReleasePictures() {
    for (TargetSet &set : s_imp.sets)
        if (set.id)
            for (u32 a = 0; a < MODEL_IMPOSTOR_ANGLES; ++a)
                ReleaseRegion(set, a);
}

// The least used pictures give their regions to the most used ones.
void Repack(i64 clock) {
    struct Entry {
        u32 set, angle, use;
    };
    std::vector<Entry> entries;
    for (TargetSet &set : s_imp.sets) {
        if (!set.id || !set.geom)
            continue;
        ASSERT(set.angles == MODEL_IMPOSTOR_ANGLES);
        for (u32 a = 0; a < MODEL_IMPOSTOR_ANGLES; ++a) {
            const AngleTarget &t = set.angle[a];
            entries.push_back({set.id, a, set.refs && t.lastClock == clock ? t.useCount : 0});
        }
    }
    // Most used first. The stable sort leaves equal counts in the order of sets and angles, so
    // ties do not shuffle between runs.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry &x, const Entry &y) { return x.use > y.use; });
    // Taken before anything is released, since ReleaseRegion lowers the counter. With 10 pictures
    // held and 24 entries the boundary is 9, and entries 10 to 23 are the ones that may lose their
    // regions.
    const long boundary = (long)s_imp.counts[IMP_COUNTER_TARGETS] - 1;
    for (long i = (long)entries.size() - 1; i > boundary && i >= 0; --i) {
        // Going up from the end, the first entry in use ends the pass, because the sort puts no
        // unused entry before it.
        if (entries[(size_t)i].use)
            break;
        ReleaseRegion(Set(entries[(size_t)i].set), entries[(size_t)i].angle);
    }
    SortSheets();
    long donor = (long)entries.size() - 1;
    for (long i = 0; i < boundary && i < (long)entries.size(); ++i) {
        // Pictures nobody asked for this frame are not worth drawing.
        if (!entries[(size_t)i].use)
            break;
        TargetSet &set = Set(entries[(size_t)i].set);
        const u32 a = entries[(size_t)i].angle;
        if (set.angle[a].status == IMP_STATUS_ALLOCATED)
            continue;
        // Room freed by the first pass is taken before any more is given up.
        bool placed = AllocRegion(set, a);
        // One freed region may be too small or on a crowded sheet, so regions are given up one by
        // one until the picture fits. donor keeps its place between wanted pictures, so no entry
        // is asked twice, and those up to the boundary are not asked at all.
        while (!placed && donor > boundary) {
            const Entry &give = entries[(size_t)donor--];
            TargetSet &from = Set(give.set);
            if (from.angle[give.angle].status != IMP_STATUS_ALLOCATED)
                continue;
            ReleaseRegion(from, give.angle);
            // The freed area may lie on a sheet in the full list, which AllocRegion does not
            // search.
            SortSheets();
            placed = AllocRegion(set, a);
        }
        // With the donors used up, the remaining pictures, which are no more in demand than this
        // one, are left for a later maintenance.
        if (!placed)
            break;
        RenderPicture(set, a);
        MoveFullSheets();
    }
}

}  // namespace

// Sorts a direction into eight sectors of 45 degrees, numbered round the circle; equal sizes of x
// and y go to the y branch, and {0, 0} gives 5. For the vector from eye to model the result
// indexes kDirs: {-0.9, 0.4} gives 0, and kDirs[0] points back at the camera. The same function
// keys the sets by facing.
u32 ModelImpostorOctant(float x, float y) {
    if (std::fabs(x) > std::fabs(y)) {
        if (y > 0)
            return x >= 0 ? 3 : 0;
        return x >= 0 ? 4 : 7;
    }
    if (y > 0)
        return x >= 0 ? 2 : 1;
    return x >= 0 ? 5 : 6;
}

// Radius 40 and height 80 give 32 by 32. Beyond either limit the shape decides: radius 50 and
// height 20 give 64 by 32, radius 10 and height 100 give 32 by 64, and radius 50 and height 100
// give 64 by 64.
Coord2u ModelImpostorPictureSize(float r, float top, float bottom) {
    const float h = std::fabs(top - bottom);
    if (!(r > 45 || h > 90))
        return {32, 32};
    if (r > 2 * h)
        return {64, 32};
    if (4 * r < h)
        return {32, 64};
    return {64, 64};
}

void ModelImpostorsCreateSheets() {
    if (s_imp.available || !CanRender())
        return;
    const Coord2u dims{MODEL_IMPOSTOR_SHEET_SIZE, MODEL_IMPOSTOR_SHEET_SIZE};
    for (unsigned i = 0; i < s_imp.sheetCount; ++i)
        s_imp.freeSheets.push_back(GrTextureSheetCreate(&dims));
    const u32 white = 0xFFFFFFFF;
    s_imp.dummyMtl = GrBuildSolidColorMaterial(&white);
    s_imp.available = true;
    // Resets from before the sheets existed must not count as a loss of their contents.
    s_imp.resetCount = GrDeviceGetResetCount(nullptr);
}

// The order matters: releasing the pictures still puts quads onto dummyMtl, and regions go back
// before the sheets they lie on. Impostors and sets survive with their references, so after new
// sheets are created the next updates rebuild quads and pictures.
void ModelImpostorsReleaseSheets() {
    ReleasePictures();
    for (Impostor &imp : s_imp.impostors)
        if (imp.live)
            CloseQuad(imp);
    for (std::vector<HGrTextureSheet> *list : {&s_imp.freeSheets, &s_imp.fullSheets}) {
        for (HGrTextureSheet sheet : *list)
            HandleClose(sheet);
        list->clear();
    }
    if (s_imp.dummyMtl)
        HandleClose(s_imp.dummyMtl);
    s_imp.dummyMtl = nullptr;
    s_imp.available = false;
    s_imp.dirty = false;
    std::fill(std::begin(s_imp.counts), std::end(s_imp.counts), 0u);
}

BOOL ModelImpostorsAvailable() {
    return s_imp.available;
}

void ModelImpostorsFrameUpdate(i64 clock) {
    if (!GrDeviceExists())
        return;
    const u32 resets = GrDeviceGetResetCount(nullptr);
    // Compared as unequal, so several resets between two frames lead to one redraw.
    if (resets != s_imp.resetCount) {
        s_imp.resetCount = resets;
        if (CanRender()) {
            // The sheets' contents went with the device: draw every picture again.
            for (TargetSet &set : s_imp.sets)
                if (set.id && set.geom)
                    for (u32 a = 0; a < MODEL_IMPOSTOR_ANGLES; ++a)
                        if (set.angle[a].status == IMP_STATUS_ALLOCATED)
                            RenderPicture(set, a);
        } else {
            ModelImpostorsReleaseSheets();
        }
    }
    // The reset check above runs on every call, the repacking at most once per interval.
    if (clock - s_imp.lastMaintenance <= MODEL_IMPOSTOR_MAINTENANCE)
        return;
    s_imp.lastMaintenance = clock;
    s_imp.counts[IMP_COUNTER_RENDERS] = 0;
    if (!s_imp.dirty || !s_imp.available)
        return;
    SortSheets();
    // 32 by 32 is the smallest picture size, so pictures change places only when not even that
    // fits.
    if (!FreeSheetHasRoom({32, 32}))
        Repack(clock);
    s_imp.dirty = false;
}

// The skeleton needs at least one cylinder, whose first entry sizes both pictures and quad. The
// orientation uses this instance's own facing and up vector, even when the set came from another
// instance.
u32 ModelImpostorCreate(CModelGeom *geom, CModelSkel *skel, const Coord3f *position, Coord3f forward,
                        const Coord3f *up, u32 angles, u32 variant) {
    const u32 id = TakeSlot(&s_imp.impostors, &s_imp.freeImpostors);
    Impostor &imp = s_imp.impostors[id];
    imp.id = id;
    imp.live = true;
    imp.angles = angles;
    imp.position = *position;
    imp.setId = AttachSet(geom, skel, *position, forward, angles, variant);
    SetOrientation(imp, *up, Horizontal(forward));
    MakeQuad(imp);
    return id;
}

// Id 0 stands for no impostor. After this call the id is free for reuse, and Record asserts on it
// until then.
BOOL ModelImpostorDestroy(u32 id) {
    if (!id)
        return FALSE;
    Impostor &imp = Record(id);
    ASSERT(imp.setId);
    // Goes before the quad is closed, because releasing the last reference may still set the
    // quad's material.
    ReleaseSet(imp.setId);
    CloseQuad(imp);
    imp.live = false;
    imp.setId = 0;
    s_imp.freeImpostors.push_back(id);
    return TRUE;
}

// Advances the fade, registers the demand for the picture seen from eye and obtains that picture.
// TRUE means the quad carries a finished picture and can be placed and drawn.
BOOL ModelImpostorUpdate(u32 id, const Coord3f *eye, float switchDist2, i64 clock, u32 flags,
                         BOOL *engaged) {
    Impostor &imp = Record(id);
    ASSERT(imp.setId);
    TargetSet &set = Set(imp.setId);
    const Coord3f d{imp.position.x - eye->x, imp.position.y - eye->y, imp.position.z - eye->z};
    const float d2 = d.x * d.x + d.y * d.y + d.z * d.z;
    AngleTarget &t = set.angle[ModelImpostorOctant(d.x, d.y)];
    // Room for a picture counts as much as having one; without either the fade runs back towards
    // the full model.
    const bool usable = t.status == IMP_STATUS_ALLOCATED || FreeSheetHasRoom(t.size);
    const bool far = !(d2 < switchDist2);
    const bool want = far && usable;
    if (imp.fade < 0) {
        imp.fade = want ? MODEL_IMPOSTOR_FADE : 0;
        imp.lastClock = clock;
    }
    if (!(flags & MODEL_IMPOSTOR_NO_FADE)) {
        // If 30 clock units have passed, a fade of 100 goes to 130 or 70. The sum is 64-bit until
        // clamped, since a long pause gives a large step. Updates with MODEL_IMPOSTOR_NO_FADE
        // leave lastClock alone, so the next fading update counts the whole time since.
        const i64 step = clock - imp.lastClock;
        const i64 fade = imp.fade + (want ? step : -step);
        imp.fade = (i32)std::clamp<i64>(fade, 0, MODEL_IMPOSTOR_FADE);
        imp.lastClock = clock;
    }
    // Returns without writing *engaged, so the caller must have set it beforehand, as
    // IModelImpostorSwitch does.
    if ((flags & MODEL_IMPOSTOR_ONLY) && !far)
        return FALSE;
    const bool inPlay = far || imp.fade != 0;
    if (!(flags & MODEL_IMPOSTOR_NO_FADE) && inPlay) {
        // The first request at a new clock restarts the count, so useCount is the number of
        // impostors wanting this picture now, which Repack sorts by.
        if (t.lastClock != clock) {
            t.lastClock = clock;
            t.useCount = 0;
            t.largestFade = 0;
        }
        ++t.useCount;
        t.largestFade = std::max(t.largestFade, imp.fade);
    }
    // Near and fully faded out, the impostor takes no part and wants no picture.
    *engaged = inPlay;
    if (!inPlay)
        return FALSE;
    if (t.status != IMP_STATUS_ALLOCATED && !FreeSheetHasRoom(t.size)) {
        // The next maintenance makes room.
        s_imp.dirty = true;
        return FALSE;
    }
    MakeQuad(imp);
    const u32 a = (u32)(&t - set.angle);
    if (t.status != IMP_STATUS_ALLOCATED && AllocRegion(set, a))
        RenderPicture(set, a);
    ASSERT(t.mtl);
    // Releasing a region moves its quads to dummyMtl, so a matching material also means that the
    // texture transform still fits the region.
    if (imp.mtl != t.mtl) {
        SetQuadMaterial(imp, t.mtl);
        // Unit texture coordinates onto the region, inset against bleeding, v turned over.
        const float l = t.rect[0] + kInset, top = t.rect[1] + kInset, r = t.rect[2] - kInset,
                    b = t.rect[3] - kInset;
        // Two-component coordinates take their offsets from the last column.
        const float row0[4] = {r - l, 0, 0, l}, row1[4] = {0, top - b, 0, b}, row2[4] = {0, 0, 1, 0};
        // A rect of {0.25, 0.5, 0.5, 0.75} gives l 0.256, top 0.506, r 0.494 and b 0.744. The
        // quad's upper corners have v = 1 and read 0.506, the lower ones have v = 0 and read
        // 0.744.
        GrTransformPush(GR_TRANSFORM_TEXTURE);
        GrTransformSetIdentity(GR_TRANSFORM_TEXTURE);
        GrTransformMultiply(GR_TRANSFORM_TEXTURE, row0, row1, row2);
        GrModelSetTexTransform(imp.quad, 0);
        GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
    }
    return TRUE;
}

void ModelImpostorPlace(u32 id, const float rows[3][4], const Coord2f *dir, float scale) {
    Impostor &imp = Record(id);
    MakeQuad(imp);
    // The rotation comes from rows, but their fourth column is replaced by the impostor's own
    // position.
    const float r0[4] = {rows[0][0], rows[0][1], rows[0][2], imp.position.x},
                r1[4] = {rows[1][0], rows[1][1], rows[1][2], imp.position.y},
                r2[4] = {rows[2][0], rows[2][1], rows[2][2], imp.position.z};
    // A copy, because the sign flip for this viewing side must not reach the stored quaternion.
    float first[4];
    memcpy(first, imp.q1, sizeof first);
    if (dir->y > 0)
        first[1] = -first[1];
    float q[4], turn[3][4];
    // For a unit dir the weight runs from 0, looking along x, to 1, looking along y; a dir.y of
    // 0.6 gives 0.36.
    MdlQuatBlend(imp.q2, first, dir->y * dir->y, q);
    MdlRotationRows(q, Coord3f{0, 0, 0}, turn);
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    GrTransformMultiply(GR_TRANSFORM_WORLD, r0, r1, r2);
    GrTransformMultiply(GR_TRANSFORM_WORLD, turn[0], turn[1], turn[2]);
    if (scale != 1.0f)
        GrTransformScale(GR_TRANSFORM_WORLD, scale);
    GrModelSetTransform(imp.quad, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

void ModelImpostorSetPosition(u32 id, const Coord3f *position, Coord3f forward, const Coord3f *up) {
    if (!id)
        return;
    Impostor &imp = Record(id);
    imp.position = *position;
    const Coord2f f = Horizontal(forward);
    TargetSet &set = Set(imp.setId);
    // Within the same octant the pictures still fit, so the position is all that changes.
    if (ModelImpostorOctant(f.x, f.y) == set.octant)
        return;
    // Copied out because ReleaseSet may clear the set's pointers and AttachSet may move the sets,
    // which leaves the reference unusable.
    CModelGeom *geom = set.geom;
    CModelSkel *skel = set.skel;
    const u32 variant = set.variant;
    // Hold the data across the release of what may be its last set.
    MdlDataTake(geom);
    MdlDataTake(skel);
    ReleaseSet(imp.setId);
    imp.setId = AttachSet(geom, skel, *position, forward, imp.angles, variant);
    MdlDataGiveBack(geom, FALSE);
    MdlDataGiveBack(skel, FALSE);
    // The quad keeps its shape (the same model's sets share extents); its picture follows at the
    // next update.
    SetOrientation(imp, *up, f);
}

i32 ModelImpostorGetFade(u32 id) {
    return std::max(Record(id).fade, 0);
}

// Null after the sheets were released, until an update or placement makes the quad again.
HGrModel ModelImpostorGetGrModel(u32 id) {
    return Record(id).quad;
}

// Splits opacity, from 0 to 255, between quad and model by the fade. At half the fade, 255 gives
// the quad 127 after truncation and the model 128. Returns TRUE once the fade is complete and the
// model need not be drawn.
BOOL ModelImpostorSetAlpha(u32 id, float opacity, u8 *modelOpacity) {
    Impostor &imp = Record(id);
    const i32 fade = std::max(imp.fade, 0);
    const u32 alpha = (u32)((float)fade / MODEL_IMPOSTOR_FADE * opacity);
    *modelOpacity = (u8)(u32)(opacity - (float)alpha);
    // Without a quad the stored alpha stays as it is, so it does not claim a colour that was not
    // sent.
    if (alpha != imp.alpha && imp.quad) {
        imp.alpha = alpha;
        const u32 argb = alpha << 24 | 0xFFFFFF;
        GrModelSetSubmodelColor(imp.quad, 0, &argb);
    }
    return fade > MODEL_IMPOSTOR_FADE - 1;
}

u32 ModelImpostorGetCounter(unsigned counter) {
    ASSERT(counter < IMP_COUNTERS);
    return s_imp.counts[counter];
}

// Takes effect when sheets are next created; 0 restores the default.
void ModelImpostorsSetSheetCountForTest(unsigned count) {
    s_imp.sheetCount = count ? count : MODEL_IMPOSTOR_SHEETS;
}

u32 ModelImpostorGetSetForTest(u32 id) {
    return Record(id).setId;
}

HGrTexture ModelImpostorGetRegionForTest(u32 setId, u32 angle, u32 *useCount) {
    ASSERT(angle < MODEL_IMPOSTOR_ANGLES);
    const AngleTarget &t = Set(setId).angle[angle];
    if (useCount)
        *useCount = t.useCount;
    return t.region;
}

void ModelImpostorGetExtentsForTest(u32 setId, float extents[4], float *depth, Coord2u *size) {
    const TargetSet &set = Set(setId);
    memcpy(extents, set.extents, sizeof set.extents);
    *depth = set.depth;
    *size = set.angle[0].size;
}

// Returns 1 when the quad stands in for the model and 0 when the model is to be drawn, alone or
// along with the quad during the fade.
u32 IModelImpostorSwitch(CModel *model, TArray<HGrModel> *renderList, u32 flags, bool texturesLoaded) {
    const ModelView &view = IModelViewTop();
    Coord2f dir{model->m_position.x - view.eye.x, model->m_position.y - view.eye.y};
    const float len2 = dir.x * dir.x + dir.y * dir.y;
    // With the eye straight above or below, dir stays {0, 0}, which ModelImpostorPlace accepts as
    // a blend weight of 0.
    if (len2 > 0) {
        const float inv = 1.0f / std::sqrt(len2);
        dir = {dir.x * inv, dir.y * inv};
    }
    BOOL engaged = FALSE;
    const BOOL show =
        ModelImpostorUpdate(model->m_impostor, &view.eye, model->m_impostorDist2, IModelClock(), flags, &engaged);
    if (show && ((model->m_flags2 & 0x20) || texturesLoaded)) {
        // Without a list the answer is still given, but neither the quad's transform nor any
        // opacity changes.
        if (!renderList)
            return 1;
        HGrModel quad = ModelImpostorGetGrModel(model->m_impostor);
        ASSERT(quad && "impostor");
        renderList->Add(quad);
        ModelImpostorPlace(model->m_impostor, view.upright, &dir, model->m_scale);
        if (flags & MODEL_IMPOSTOR_ONLY)
            return 1;
        // Both shares come from the instance's own opacity, so they always add up to it.
        u8 rest = 0;
        if (ModelImpostorSetAlpha(model->m_impostor, (float)model->m_opacity, &rest))
            return 1;
        IModelSetDrawOpacity(model, rest);
        return 0;
    }
    // Out of play or without a picture: the model alone, at its own opacity.
    if (model->m_drawOpacity != model->m_opacity)
        IModelSetDrawOpacity(model, model->m_opacity);
    return 0;
}
