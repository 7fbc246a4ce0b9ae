// Model instances: a drawable, animated placement of a model file's shared data.
#pragma once

#include "Engine/Model/ModelConst.h"
#include "Base/File/File.h"
#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"

DECLARE_HANDLE(HModel);

// Records of a model's collision file.
struct ModelPathRecord {
    u8 reserved;
    u8 flags;  // 1 a single point, 2 the last point of a chain
    u8 width;  // 0 wide, else narrow
    u8 reserved2;
    Coord3f position;
};
struct ModelCylinderRecord {
    u32 slot;
    float radius, top, bottom;
};
// A unit normal and a distance.
struct ModelPlane {
    float a, b, c, d;
};

// Instance flags. The creation flags argument is stored in this word: the low bits are options.
enum : u32 {
    MODEL_FLAG_NO_SLOT_TEXTURES  = 0x1,
    MODEL_FLAG_NO_IMPOSTOR       = 0x2,
    MODEL_FLAG_NO_SEQ_SOUNDS     = 0x4,
    MODEL_FLAG_SOUND_ALT         = 0x8,
    MODEL_FLAG_FULL_DETAIL       = 0x10,
    MODEL_FLAG_SHOWN             = 0x20,
    MODEL_FLAG_EFFECT_BONES      = 0x400,
    MODEL_FLAG_LINK_OPACITY      = 0x2000,
    MODEL_FLAG_LINK_SEQUENCES    = 0x4000,
    MODEL_FLAG_LINK_DETACHED     = 0x8000,
    MODEL_FLAG_BLENDING          = 0x10000,
    MODEL_FLAG_ORIENTED          = 0x20000,
    MODEL_FLAG_ANIMATED          = 0x40000,
    MODEL_FLAG_LINK_TRANSIENT    = 0x80000,
    MODEL_FLAG_EMITTERS_STOPPED  = 0x100000,
    MODEL_FLAG_LINK_ALWAYS       = 0x200000,
    MODEL_FLAG_SOUNDS            = 0x400000,
    MODEL_FLAG_LINKED            = 0x800000,
    MODEL_FLAG_LOADED            = 0x1000000,
    MODEL_FLAG_POSED             = 0x2000000,
    MODEL_FLAG_DIRTY             = 0x4000000,
    MODEL_FLAG_IMPOSTOR          = 0x8000000,
    MODEL_FLAG_PARTICLES         = 0x10000000,
    MODEL_FLAG_COLOR_DIRTY       = 0x20000000,
    MODEL_FLAG_COLOR_ANIM        = 0x40000000,
    MODEL_FLAG_CONST_ANIM        = 0x80000000,
};

// The access key of model handles.
constexpr u32 MODEL_KEY = HandleKey("mdl ");

// Never fails: a model without valid data is a placeholder that reports itself not loaded.
// blitTexs may be NULL; the instance takes its own reference to each texture given.
HModel ModelCreate(const char16_t *fileName, const Coord3f *position, u32 flags,
                   const HGrTexture blitTexs[MODEL_NUM_TEX_BLITIDS]);
HModel ModelCreateFromFile(const char16_t *fileName, const Coord3f *position);
// An instance over a private copy of the skeleton file's skeleton and an empty geometry, filled
// later by ModelSetGeometry (not built yet).
HModel ModelCreateSkeletal(const char16_t *skelFileName, const Coord3f *position, u32 flags,
                           const HGrTexture blitTexs[MODEL_NUM_TEX_BLITIDS]);
// Nonzero keeps unused model data for reuse when the last instance goes.
void ModelSetBuildOption(u32 option);
BOOL ModelIsLoaded(HModel model);
// Destroys the cached model data (after every instance is closed).
void ModelShutdown();

// The collision stream of a model file: archive stream 11 (expanding the packed file once when it
// is missing), or the disk file. NULL, logged, when nothing opens; *error gets the open's code.
HFile ModelOpenCollisionFile(const char16_t *fileName, unsigned *error);
// Rebuilds an instance of ModelCreateSkeletal from the geometries of the files named. A single
// file's geometry is used as it is; several are combined into one over the instance's skeleton,
// which keeps only the bones they use. scratch may be NULL. classFlags (may be NULL) gets each
// file's class flags, 0 for a part left out.
void ModelSetGeometry(HModel model, unsigned count, const char16_t *const *fileNames, void *scratch,
                      u32 *classFlags = nullptr);
// TRUE for an instance of ModelCreateSkeletal, whose geometry ModelSetGeometry may set.
BOOL ModelIsSkeletal(HModel model);
// ModelSetGeometry of archive files by id.
void ModelSetGeometryByIds(HModel model, unsigned count, const u32 *fileIds, void *scratch,
                           u32 *classFlags = nullptr);

// ---- placement and appearance -------------------------------------------------------------------

// Forward and up must be unit vectors: others are logged and replaced by the defaults. Returns 0.
int ModelSetPosition(HModel model, const Coord3f *position, const Coord3f *forward, const Coord3f *up);
// Default up; a forward that is not a unit vector is logged but used.
void ModelSetPositionForward(HModel model, const Coord3f *position, const Coord3f *forward);
// Default orientation: the instance is only moved.
void ModelSetTranslation(HModel model, const Coord3f *position);
void ModelSetScale(HModel model, float scale);
float ModelGetScale(HModel model);
// The 3 x 4 placement matrix (one row per world coordinate) of an instance placed so.
void ModelMakeTransform(const Coord3f *position, const Coord3f *forward, const Coord3f *up,
                        float scale, float row0[4], float row1[4], float row2[4]);
// The low byte is the opacity 0..255; linked instances that follow it take it too.
void ModelSetOpacity(HModel model, u32 opacity);
void ModelSetRenderLayer(HModel model, u32 layer);
// slot 0..3.
void ModelSetMaterialParam(HModel model, unsigned slot, const float value[4]);
// 0: the skeleton's own distance; +infinity: never.
void ModelSetImpostorDistance(HModel model, float distance);
void ModelSetSoundVariable(HModel model, u32 key, u32 value);
// Replaces the diagnostic effect model drawn with the instance: kind 0 none, 1 to 10.
void ModelSetEffect(HModel model, u32 kind);

// ---- materials ---------------------------------------------------------------------------------

// Puts a texture (or, with NULL, a fresh copy of the model's own) in blit slot 0..5 and rebuilds
// the materials.
void ModelSetBlitTexture(HModel model, unsigned blitTexId, HGrTexture texture);
// New references to the instance's texture of the slot and to the model's paired texture of that
// slot; NULL when empty. Either output may be NULL.
void ModelGetTexture(HModel model, unsigned blitTexId, HGrTexture *blitTex, HGrTexture *fileTex);
// Copies the model's own slot texture over the instance's copy of it.
void ModelRestoreBlitTexture(HModel model, unsigned blitTexId);
// Effect ids 1..255 of the effect table; at most four are active, the largest kept.
void ModelAddMaterialEffect(HModel model, u32 effectId);
void ModelRemoveMaterialEffect(HModel model, u32 effectId);
// 0 normal, 1 mip levels tinted, 2 flat colours by part count.
void ModelSetDebugMaterialMode(HModel model, u32 mode);

// ---- links -------------------------------------------------------------------------------------

enum : u32 {
    MODEL_LINK_TRANSIENT    = 0x1,   // unlinked once its particles are gone; must be loaded
    MODEL_LINK_OWN_OPACITY  = 0x2,
    MODEL_LINK_ALWAYS       = 0x4,
    MODEL_LINK_DETACHED     = 0x8,
    MODEL_LINK_OWN_SEQUENCE = 0x10,
};

// Links link at parent's first action point of key; the parent holds a reference until unlinked.
void ModelLink(HModel parent, u32 key, HModel link, u32 linkFlags);
void ModelUnlink(HModel parent, u32 key, HModel link);
u32 ModelGetAttachKey(HModel model);

// ---- queries -----------------------------------------------------------------------------------

BOOL ModelHasPosedActionPoints(HModel model);
void ModelGetFileName(HModel model, unsigned chars, char16_t *buffer);
u32 ModelGetGeometryFlags(HModel model);
u32 ModelGetSkeletonFlags(HModel model);
float ModelGetSkeletonScale(HModel model);
// index 0..2.
void ModelGetBoundingCylinder(HModel model, unsigned index, float *radius, float *top, float *bottom);
void ModelGetActionPointIds(HModel model, TArray<u32> *keys);
// directions may be NULL.
void ModelGetActionPoints(HModel model, u32 key, TArray<Coord3f> *positions,
                          TArray<Coord3f> *directions);
// Appends the sound files the skeleton keys to the animation id; the names live as long as the
// instance.
void ModelGetSequenceSoundFiles(HModel model, u32 animationId, TArray<const char16_t *> *files);
// kind 2: the one action point of the named key and the radius of bound 2.
BOOL ModelGetNamedPoint(HModel model, u32 kind, Coord3f *position, float *radius);

// ---- collision and file queries -----------------------------------------------------------------

// layer is 1-based. The triangles of the layer below position within radius, as a world-space
// triangle list in *geoset; TRUE (and *geosetChanged) when they differ from those *checksum names.
BOOL ModelQueryCollisionGeoset(HModel model, const Coord3f *position, unsigned layer, float radius,
                               HGrGeoset *geoset, u32 *checksum, BOOL *geosetChanged);
// The first collision layer the cone from origin towards target hits; *dist in and out, in world
// units from origin; *layer 1-based or 0.
BOOL ModelIntersectCollision(HModel model, const Coord3f *origin, const Coord3f *target, float spread,
                             float *dist, unsigned *layer);
// The highest point of the layer below position within radius.
BOOL ModelQueryCollisionHeight(HModel model, const Coord3f *position, unsigned layer, float radius,
                               float *height);
// The summary of a model file; each output may be NULL.
void ModelFileReadSummary(HFile file, u32 *skeletonFlags, u32 *geometryFlags,
                          TArray<ModelPathRecord> *paths, TArray<ModelCylinderRecord> *cylinders);
// Per collision layer: its flags, its plane count and its planes {a, b, c, d}.
void ModelFileReadCollisionPlanes(HFile file, TArray<u32> *flags, TArray<u32> *planeCounts,
                                  TArray<ModelPlane> *planes);

// ---- frame update ------------------------------------------------------------------------------

// Advances the model clock once per frame and trims unused model data now and then.
void ModelFrameUpdate(float seconds);
// Updates an instance; with renderList it appends what draws. Returns the instance flags.
u32 ModelUpdate(HModel model, float seconds, TArray<HGrModel> *renderList, u32 updateFlags);
// The longest time in seconds a particle of the instance or of what links to it still lives; stop
// ends their emission first.
float ModelGetParticleLifetime(HModel model, BOOL stop);
// The model clock in ticks of 10 us.
i64 ModelGetClock();
void ModelSetWind(const Coord3f *wind);

// Texture variant of the current map and synchronous texture loading, for maps and tools.
void ModelSetTextureVariant(unsigned variant);
unsigned ModelGetTextureVariant();
// Each call adds or removes one; the answer is the new count.
int ModelSetSyncTextureLoad(int enable);

// ---- sequences ---------------------------------------------------------------------------------

enum : u32 {
    MODEL_PLAY_FROM_END   = 0x1,
    MODEL_PLAY_NO_FADE    = 0x2,
    MODEL_PLAY_ONCE       = 0x4,
    MODEL_PLAY_FROZEN     = 0x8,
    MODEL_PLAY_KEEP_TIME  = 0x10,
};
struct ModelSequenceInfo {
    u32 animationId;
    float duration;  // seconds
    float info;
};
struct ModelSequenceEvent {
    u32 kind;
    float seconds;
};
struct ModelSequenceFallback {
    u32 id, fallbackId;
};

void ModelPlaySequence(HModel model, u32 animationId, u32 playFlags);
void ModelPlaySequenceIndex(HModel model, u32 seqIndex, u32 playFlags);
// Times in seconds; ratio in (0, 1].
void ModelBlendSequence(HModel model, u32 seqIndex, float offset, float blendTime, float rampInTime,
                        float rampOutTime, float blendRatio);
void ModelPlayDeformer(HModel model, u32 animationId, float weight, u32 playFlags);
// position 0..1 within the deformer's sequence.
void ModelSetDeformerWeight(HModel model, u32 animationId, float position);
void ModelStopDeformer(HModel model, u32 animationId);
void ModelGetSequenceRange(HModel model, u32 animationId, u32 *seqCount, u32 *seqStartIndex);
void ModelGetSequenceInfo(HModel model, u32 seqIndex, ModelSequenceInfo *data);
// The events live as long as the model data.
const ModelSequenceEvent *ModelGetSequenceEvents(HModel model, u32 seqIndex, u32 *count);
void ModelGetSequenceIds(HModel model, TArray<u32> *sequenceArray);
// Once per program: animation ids that play another id's sequence where a skeleton lacks them.
void ModelSetSequenceFallback(u32 count, const ModelSequenceFallback *pairs);

// ---- views, detail and preload -----------------------------------------------------------------

// The camera as models see it: the eye, and the billboard matrices of its direction.
void ModelViewSet(float eyeX, float eyeY, float eyeZ, float dirX, float dirY, float dirZ);
// At most 9 views are stacked.
void ModelViewPush();
void ModelViewPop();
// While enabled by anyone: no impostors. Returns the step, +1 or -1.
int ModelSetHighDetail(BOOL enable);
// While enabled by anyone: always the finest level of detail.
void ModelSetMaxLod(BOOL enable);
void ModelToggleDebugFlag();
// Starts loading an archive model in the background and keeps a few alive; TRUE once it is ready
// (also for files it need not or cannot preload).
BOOL ModelPreload(const char16_t *fileName);
