// Placement, appearance and the simple queries of model instances.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Base/Os/OsPath.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Model/MdlImpostor.h"
#include "Engine/Model/MdlInst.h"
#include "Engine/Model/MdlMtl.h"

namespace {

// This default pair makes ModelMakeTransform yield an unrotated matrix, so it serves both as the
// fallback for bad vectors and as the orientation of a model that is only translated.
const Coord3f kForward{0, 1, 0};
const Coord3f kUp{0, 0, -1};

float SquaredLength(const Coord3f &v) {
    return v.x * v.x + v.y * v.y + v.z * v.z;
}

// Orientation vectors must be unit length within a percent of the squared length.
bool IsUnit(float squaredLength) {
    // A length of 1.004 passes (1.008 squared) and 1.006 fails (1.012 squared). A NaN fails too,
    // because its comparison is false.
    return std::fabs(squaredLength - 1.0f) < 0.01f;
}

// Action point records are 24 bytes apart with the key in the first four, so index 2 reads at byte
// 48. The copy through memcpy avoids any alignment demand on the byte data. The index must be
// below the skeleton's action point count.
u32 ActionPointKey(const CModelSkel *skel, u32 index) {
    u32 key;
    memcpy(&key, skel->m_actionPoints.data() + 24 * (size_t)index, 4);
    return key;
}

}  // namespace

// Fills a 3x4 matrix from the cross product f x u, f and u, one vector per row, with the position
// in the fourth column. Scale multiplies only the 3x3 part, so it never moves the model's origin.
void ModelMakeTransform(const Coord3f *p, const Coord3f *f, const Coord3f *u, float s, float row0[4],
                        float row1[4], float row2[4]) {
    // With f = (0,1,0) and u = (0,0,-1) this gives (-1,0,0). After the sign flips below, the rows
    // become (s,0,0), (0,s,0) and (0,0,s), the same matrix IModelGetTransform builds for an
    // unoriented model.
    const Coord3f c{f->y * u->z - f->z * u->y, f->z * u->x - f->x * u->z, f->x * u->y - f->y * u->x};
    // The model's x and z axes point the other way from the world's.
    const Coord3f *vectors[3] = {&c, f, u};
    float *rows[3] = {row0, row1, row2};
    const float position[3] = {p->x, p->y, p->z};
    for (int i = 0; i < 3; ++i) {
        rows[i][0] = -vectors[i]->x * s;
        rows[i][1] = vectors[i]->y * s;
        rows[i][2] = -vectors[i]->z * s;
        rows[i][3] = position[i];
    }
}

// Without the oriented flag the stored forward and up are ignored and the matrix is just scale on
// the diagonal plus position. Code that changes the vectors must set the flag for them to count
// here.
void IModelGetTransform(const CModel *model, float rows[3][4]) {
    if (model->m_flags & MODEL_FLAG_ORIENTED) {
        ModelMakeTransform(&model->m_position, &model->m_forward, &model->m_up, model->m_scale,
                           rows[0], rows[1], rows[2]);
        return;
    }
    const float position[3] = {model->m_position.x, model->m_position.y, model->m_position.z};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            rows[i][j] = i == j ? model->m_scale : 0.0f;
        rows[i][3] = position[i];
    }
}

// Takes a point in model space to where the model stands: rotation and scale first, then the
// position from the fourth column.
Coord3f IModelPlacePoint(const CModel *model, const Coord3f &o) {
    float r[3][4];
    IModelGetTransform(model, r);
    return {r[0][0] * o.x + r[0][1] * o.y + r[0][2] * o.z + r[0][3],
            r[1][0] * o.x + r[1][1] * o.y + r[1][2] * o.z + r[1][3],
            r[2][0] * o.x + r[2][1] * o.y + r[2][2] * o.z + r[2][3]};
}

// Leaves one extra entry on the world stack, which the caller has to pop. The identity is set
// first so that the model's matrix replaces the enclosing world transform instead of combining
// with it.
void IModelPushTransform(const CModel *model) {
    float rows[3][4];
    IModelGetTransform(model, rows);
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    GrTransformMultiply(GR_TRANSFORM_WORLD, rows[0], rows[1], rows[2]);
}

int ModelSetPosition(HModel handle, const Coord3f *position, const Coord3f *forward, const Coord3f *up) {
    CModel *model = IModelFromHandle(handle);
    float f2 = SquaredLength(*forward), u2 = SquaredLength(*up);
    // One bad vector replaces both, since a default paired with the caller's other vector might
    // not be perpendicular to it. The position is still applied and the result is still 0. Only
    // lengths are tested, so perpendicular vectors are up to the caller.
    if (!IsUnit(f2) || !IsUnit(u2)) {
        LogMsg(LOG_TYPE_ERROR, "ModelSetPosition: Invalid forward(%f,%f,%f) mag %f or up(%f,%f,%f) mag %f",
               forward->x, forward->y, forward->z, f2, up->x, up->y, up->z, u2);
        forward = &kForward;
        up = &kUp;
    }
    model->m_position = *position;
    model->m_forward = *forward;
    model->m_up = *up;
    model->m_flags |= MODEL_FLAG_DIRTY | MODEL_FLAG_ORIENTED;
    ModelImpostorSetPosition(model->m_impostor, position, *forward, up);
    return 0;
}

void ModelSetPositionForward(HModel handle, const Coord3f *position, const Coord3f *forward) {
    CModel *model = IModelFromHandle(handle);
    if (!IsUnit(SquaredLength(*forward)))
        LogMsg(LOG_TYPE_ERROR, "ModelSetPosition: Invalid forward(%f,%f,%f)", forward->x, forward->y,
               forward->z);
    model->m_position = *position;
    model->m_forward = *forward;
    // With up fixed, the cross product in ModelMakeTransform becomes (-f.y, f.x, 0), which has no
    // z part, so the model turns and pitches but does not roll.
    model->m_up = kUp;
    model->m_flags |= MODEL_FLAG_DIRTY | MODEL_FLAG_ORIENTED;
    ModelImpostorSetPosition(model->m_impostor, position, *forward, &kUp);
}

void ModelSetTranslation(HModel handle, const Coord3f *position) {
    CModel *model = IModelFromHandle(handle);
    model->m_position = *position;
    // The matrix no longer uses these once the oriented flag is cleared, but ModelGetActionPoints
    // still reports the stored forward for an unposed model, so an old orientation must not
    // linger.
    model->m_forward = kForward;
    model->m_up = kUp;
    model->m_flags = (model->m_flags & ~MODEL_FLAG_ORIENTED) | MODEL_FLAG_DIRTY;
    ModelImpostorSetPosition(model->m_impostor, position, kForward, &kUp);
}

void ModelSetScale(HModel handle, float scale) {
    CModel *model = IModelFromHandle(handle);
    // Scale must lie strictly between 0 and 10000; zero would collapse the matrix.
    ASSERT(scale > 0);
    ASSERT(scale < 10000.0f);
    model->m_scale = scale;
    model->m_flags |= MODEL_FLAG_DIRTY;
}

float ModelGetScale(HModel handle) {
    return IModelFromHandle(handle)->m_scale;
}

// Does nothing until the model is loaded. The new value is stored before the links are walked, so
// the equality test also ends the recursion if links ever lead back to this model. A linked model
// that already has this opacity stops the walk there, and its own links are not visited.
void IModelSetOpacity(CModel *model, u32 opacity) {
    if (!(model->m_flags & MODEL_FLAG_LOADED) || opacity == model->m_opacity)
        return;
    model->m_opacity = opacity;
    model->m_flags |= MODEL_FLAG_COLOR_DIRTY | MODEL_FLAG_DIRTY;
    for (ModelActionPointPose &pose : model->m_actionPoints)
        if (pose.links)
            for (CModel *link : *pose.links)
                if (link->m_flags & MODEL_FLAG_LINK_OPACITY)
                    IModelSetOpacity(link, opacity);
}

void ModelSetOpacity(HModel handle, u32 opacity) {
    // Only the low byte counts, so 0x1FF acts as 0xFF. The mask belongs here because
    // IModelSetOpacity compares and stores the value as given.
    IModelSetOpacity(IModelFromHandle(handle), opacity & 0xFF);
}

void IModelSetDrawOpacity(CModel *model, u32 opacity) {
    opacity &= 0xFF;
    if (!(model->m_flags & MODEL_FLAG_LOADED) || opacity == model->m_drawOpacity)
        return;
    // Must be worked out before the old value is overwritten. Going 255 to 128 or 64 to 255
    // crosses between material sets, while 128 to 64 stays in the translucent one and needs no
    // reapplying.
    const bool switchSets = opacity == 255 || model->m_drawOpacity == 255;
    model->m_drawOpacity = opacity;
    model->m_flags |= MODEL_FLAG_COLOR_DIRTY | MODEL_FLAG_DIRTY;
    // Below 255 the translucent set draws (unless the submodels take the colour parameter).
    if (switchSets)
        MdlTexApplyMaterials(model);
}

void ModelSetRenderLayer(HModel handle, u32 layer) {
    CModel *model = IModelFromHandle(handle);
    GrModelSetRenderLayer(model->m_grModel, layer);
    // The effect model is optional; when present it has to stay on the same layer as the main one.
    if (model->m_grEffectModel)
        GrModelSetRenderLayer(model->m_grEffectModel, layer);
}

void ModelSetMaterialParam(HModel handle, unsigned slot, const float value[4]) {
    CModel *model = IModelFromHandle(handle);
    MdlTexSetMaterialParam(model, slot, value);
    model->m_flags |= MODEL_FLAG_COLOR_DIRTY | MODEL_FLAG_DIRTY;
}

void ModelSetImpostorDistance(HModel handle, float distance) {
    CModel *model = IModelFromHandle(handle);
    if (!(model->m_skel->m_skeletonFlags & MODEL_SKELETON_FLAG_IMPOSTOR) ||
        !(model->m_flags & MODEL_FLAG_LOADED))
        return;
    // Zero asks for the skeleton's own distance. It is replaced first, so that the default goes
    // through the same squaring and infinity test as an explicit value.
    if (distance == 0)
        distance = model->m_skel->m_impostorDistance;
    // Squares the distance but keeps its sign: 10 becomes 100 and -10 becomes -100.
    model->m_impostorDist2 = distance * std::fabs(distance);
    // An infinite distance turns the impostor off. Any other turns it on, provided the model has
    // one.
    if (distance == INFINITY)
        model->m_flags = (model->m_flags & ~MODEL_FLAG_IMPOSTOR) | MODEL_FLAG_DIRTY;
    else if (model->m_impostor)
        model->m_flags |= MODEL_FLAG_IMPOSTOR;
}

void ModelSetSoundVariable(HModel handle, u32 key, u32 value) {
    CModel *model = IModelFromHandle(handle);
    auto &vars = model->m_soundVars;
    // The variables stay sorted by key with one entry per key. Setting 5 among keys 3 and 7 finds
    // the place of 7 and inserts before it; appending instead would break later searches.
    auto at = std::lower_bound(vars.begin(), vars.end(), key,
                               [](const std::pair<u32, u32> &v, u32 k) { return v.first < k; });
    if (at != vars.end() && at->first == key) {
        // An unchanged value returns here, so the sounds below are not told again.
        if (at->second == value)
            return;
        at->second = value;
    } else {
        vars.insert(at, {key, value});
    }
    for (const CModel::Sound &s : model->m_sounds)
        SndSetScriptVariable(s.sound, key, value);
    for (const CModel::Sound &s : model->m_ambientSounds)
        SndSetScriptVariable(s.sound, key, value);
}

BOOL ModelHasPosedActionPoints(HModel handle) {
    return (IModelFromHandle(handle)->m_flags & MODEL_FLAG_POSED) ? TRUE : FALSE;
}

void ModelGetFileName(HModel handle, unsigned chars, char16_t *buffer) {
    CModel *model = IModelFromHandle(handle);
    ASSERT(buffer);
    StrCopy(buffer, model->m_skel->m_name.c_str(), chars);
}

u32 ModelGetGeometryFlags(HModel handle) {
    return IModelFromHandle(handle)->m_geom->m_classFlags;
}

u32 ModelGetSkeletonFlags(HModel handle) {
    return IModelFromHandle(handle)->m_skel->m_classFlags;
}

float ModelGetSkeletonScale(HModel handle) {
    float scale = IModelFromHandle(handle)->m_skel->m_scale;
    // A stored scale of 0 is reported as 1, so callers can multiply or divide by the result.
    return scale == 0 ? 1.0f : scale;
}

void ModelGetBoundingCylinder(HModel handle, unsigned index, float *radius, float *top, float *bottom) {
    CModel *model = IModelFromHandle(handle);
    ASSERT(index < 3);
    const ModelCylinder &c = model->m_skel->m_cylinders[index];
    *radius = c.radius;
    *top = c.top;
    *bottom = c.bottom;
}

void ModelGetActionPointIds(HModel handle, TArray<u32> *keys) {
    CModel *model = IModelFromHandle(handle);
    // Keys are appended in record order to whatever the array holds, and a key shared by several
    // points appears once for each.
    for (u32 i = 0; i < model->m_skel->m_actionPointCount; ++i)
        keys->Add(ActionPointKey(model->m_skel, i));
}

// Appends one entry for every action point with this key, so there may be none or several.
// Positions and directions grow in step, and directions may be null when not wanted. A model that
// is not loaded adds nothing.
void ModelGetActionPoints(HModel handle, u32 key, TArray<Coord3f> *positions,
                          TArray<Coord3f> *directions) {
    CModel *model = IModelFromHandle(handle);
    if (!(model->m_flags & MODEL_FLAG_LOADED))
        return;
    bool posed = model->m_flags & MODEL_FLAG_POSED;
    for (const ModelActionPointPose &pose : model->m_actionPoints) {
        if (pose.key != key)
            continue;
        // Until the model is posed, its own position and forward stand in for each matching point.
        positions->Add(posed ? pose.position : model->m_position);
        if (directions)
            directions->Add(posed ? pose.direction : model->m_forward);
    }
}

BOOL ModelGetNamedPoint(HModel handle, u32 kind, Coord3f *position, float *radius) {
    ASSERT(radius);
    constexpr u32 kNamedKey = 0x64B0B3FA;
    if (kind != 2)
        return FALSE;
    TArray<Coord3f> points;
    ModelGetActionPoints(handle, kNamedKey, &points, nullptr);
    // The point must be unique: none, as with an unloaded model, or two and more both give FALSE.
    // The outputs are written only on success.
    if (points.Count() != 1)
        return FALSE;
    *position = points[0];
    *radius = IModelFromHandle(handle)->m_skel->m_cylinders[2].radius;
    return TRUE;
}

u32 ModelGetAttachKey(HModel handle) {
    return IModelFromHandle(handle)->m_skel->m_attachKey;
}

void IModelSetReservedTransforms(CModel *model) {
    const CModelGeom *geom = model->m_geom;
    u32 index = model->m_skel->m_texAnimCount;
    u32 flags = geom->m_geometryFlags;
    // Reserved slots follow the texture animations, and !! turns each flag into 0 or 1. With 3
    // animations and both flags, slots 3 and 4 are used and 5 are needed.
    u32 needed = index + !!(flags & MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM) +
                 !!(flags & MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM);
    if (needed > GR_MODEL_TEX_TRANSFORMS) {
        char16_t display[OS_MAX_PATH];
        FileDisplayNameInit(display, OS_MAX_PATH, model->m_skel->m_name.c_str());
        LogMsg(LOG_TYPE_ERROR, "Model: '%S' has more texture transforms than a model holds", display);
        return;
    }
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformSetIdentity(GR_TRANSFORM_TEXTURE);
    // The identity must be stored before the stack entry is changed for the projection below. The
    // index advances only if this slot is reserved, so the projection takes the next free slot
    // either way.
    if (flags & MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM)
        GrModelSetTexTransform(model->m_grModel, index++);
    if (flags & MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM) {
        // Clip space to texture space: x and y from -1..1 to 0..1, y turned down.
        const Coord3f offset{0.5f, 0.5f, 0}, scale{0.5f, -0.5f, 1};
        // The scale has to act on a point before the offset: y = 1 gives -0.5 and then 0, y = -1
        // gives 0.5 and then 1. z is unchanged.
        GrTransformTranslate(GR_TRANSFORM_TEXTURE, &offset);
        GrTransformScaleVec(GR_TRANSFORM_TEXTURE, &scale);
        GrModelSetTexTransform(model->m_grModel, index);
    }
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
    if (flags & MODEL_GEOMETRY_FLAG_IDENTITY_SLOT) {
        // Parts on no bone are placed by slot 0.
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformSetIdentity(GR_TRANSFORM_WORLD);
        GrModelSetTransform(model->m_grModel, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
    }
}

void ModelGetSequenceSoundFiles(HModel handle, u32 animationId, TArray<const char16_t *> *files) {
    CModel *model = IModelFromHandle(handle);
    ASSERT(files);
    const CModelSkel *skel = model->m_skel;
    // {u32 name index, u32, u32 key} records behind the sound records, sorted by key.
    const u8 *records = skel->m_sounds.data() + 22ull * skel->m_soundCount;
    auto key = [&](u32 i) {
        u32 k;
        memcpy(&k, records + 12ull * i + 8, 4);
        return k;
    };
    // Finds the first record whose key is not below the wanted one. For 7 among 4, 7, 7, 9 the
    // range shrinks from 0..4 to 0..2, 0..1 and 1..1, so the loop after it adds records 1 and 2.
    // An absent key adds nothing.
    u32 lo = 0, hi = skel->m_keyedNameCount;
    while (lo < hi) {
        u32 mid = lo + (hi - lo) / 2;
        if (key(mid) < animationId)
            lo = mid + 1;
        else
            hi = mid;
    }
    for (u32 i = lo; i < skel->m_keyedNameCount && key(i) == animationId; ++i) {
        u32 name;
        memcpy(&name, records + 12ull * i, 4);
        // The array receives pointers into the skeleton's own strings, which stay valid only while
        // the skeleton keeps them unchanged.
        files->Add(skel->m_soundNames[name].c_str());
    }
}

// Turns file ids into archive paths for ModelSetGeometry, leaving out bad ids, then puts the
// returned flags back at the callers' positions. classFlags may be null; otherwise it needs room
// for count entries.
void ModelSetGeometryByIds(HModel model, unsigned count, const u32 *fileIds, void *scratch, u32 *classFlags) {
    ASSERT(count && fileIds);
    std::vector<std::u16string> names;
    std::vector<unsigned> named;
    for (unsigned i = 0; i < count; ++i) {
        if (classFlags)
            classFlags[i] = 0;
        // An id no archive file can have names nothing, and its part is missing.
        if (!fileIds[i] || fileIds[i] > FILE_MAX_PATH_ID) {
            LogMsg(LOG_TYPE_ERROR, "Model: geometry file id %#x is not a file id", fileIds[i]);
            continue;
        }
        char16_t path[3];
        FileMakeArchivePath(fileIds[i], path);
        // The length is given explicitly, so the path is copied as exactly three units and the
        // string supplies the terminator.
        names.emplace_back(path, 3);
        named.push_back(i);
    }
    // Pointers are taken only once names is complete. Growing the vector can move its strings, and
    // short ones may keep their characters inside the object, which would leave earlier pointers
    // dangling.
    std::vector<const char16_t *> pointers;
    for (const std::u16string &name : names)
        pointers.push_back(name.c_str());
    std::vector<u32> flags(pointers.size());
    ModelSetGeometry(model, (unsigned)pointers.size(), pointers.data(), scratch, flags.data());
    if (classFlags) {
        // If the second of three ids was bad, named holds 0 and 2, so flags[1] goes to
        // classFlags[2] and classFlags[1] keeps the 0 set above.
        for (size_t i = 0; i < named.size(); ++i)
            classFlags[named[i]] = flags[i];
    }
}
