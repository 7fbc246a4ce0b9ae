// Model materials and textures: the textures of a geometry (shared) and of an instance's blit
// slots (private clones), the material sets (one graphics material per geometry material, built
// for one effect key, blit textures and build flags, shared by equal requests and cached for ten
// seconds after their last user), the effects and debug modes of an instance, and the
// constructors that turn one stored material into a graphics material with the device's
// fallbacks.
#pragma once

#include <memory>
#include <vector>

#include "Engine/Gr/GrMaterial.h"
#include "Engine/Model/MdlData.h"
#include "Engine/Model/MdlEffect.h"
#include "Engine/Model/Model.h"

class CModel;

// Effect keys with a meaning of their own.
enum : u32 {
    MDL_KEY_NONE        = 0,
    MDL_KEY_TRANSLUCENT = 1,
    MDL_KEY_EXTRA_LAYER = 2,
    MDL_KEY_DEBUG_FLAT  = 0xFFFFFFFE,
    MDL_KEY_DEBUG_MIPS  = 0xFFFFFFFF,
};

// Instance flags this layer reads and raises.
enum : u32 {
    MDL_FLAG_SYNC_TEXTURES = 0x40,
    MDL_FLAG_TEXTURE_80    = 0x80,
    MDL_FLAG_TEXTURE_100   = 0x100,
    MDL_SET_INSTANCE_FLAGS = MDL_INSTANCE_FLAG_PROJECTION | MDL_INSTANCE_FLAG_SUBMODEL_COLOR |
                             MODEL_FLAG_COLOR_DIRTY,
};

// Material flags chosen here.
enum : u32 {
    MDL_MTL_ASYNC_LOAD     = 0x2,
    MDL_MTL_EXTRA_LAYER    = 0x10,
    MDL_MTL_HALF_COLOR     = 0x2000,  // variant 1: colours are doubled by the layers
    MDL_MTL_VARIANT0       = 0x4000,  // compiled materials under variant 0
    MDL_MTL_PROGRAM        = 0x1800000,
};

// Cache life of an unreferenced set, in model ticks.
constexpr i32 MDL_MTL_SET_EXPIRY = 1000000;
constexpr unsigned MDL_BLIT_NONE = 6;

struct MdlMtlSet {
    CModelGeom *geom = nullptr;
    u32 key = 0;
    HGrTexture blitTexs[MODEL_NUM_TEX_BLITIDS] = {};  // compared, not referenced
    u32 buildFlags = 0;
    u32 instanceFlags = 0;
    std::vector<HGrMaterial> mtls;
    std::vector<u32> constStart, constEnd;
    std::vector<const u8 *> effects;  // per material: its compiled-material entry, or NULL
    std::shared_ptr<const ModelEffectTable> effectTable;  // what the effect entries point into
    std::vector<u32> constants;  // indices into the material constant table
    u32 refCount = 0;
    i32 releaseTime = 0;
    bool free = false;  // on the free list
};

// The geometry's textures and sets (CModelGeom::m_mtls).
struct MdlGeomMtls {
    std::vector<HGrTexture> baseTexs;
    HGrTexture slotTexs[MODEL_NUM_TEX_BLITIDS] = {};
    HGrTexture pairedTexs[MODEL_NUM_TEX_BLITIDS] = {};
    std::vector<HGrTexture> debugTexs;
    std::vector<MdlMtlSet *> sets;  // most recently built or released first
};

// ---- textures and sets ------------------------------------------------------------------------

void MdlTexInitialize();
void MdlTexShutdown();
// MdlTexShutdown without clearing the effect tables (the last instance went).
void MdlTexReleaseUnused();
BOOL MdlTexIsInitialized();
// Releases the textures and destroys the sets of a geometry (none may be referenced).
void MdlTexReleaseGeometry(CModelGeom *geom);
void MdlTexLoadModelTextures(CModelGeom *geom, BOOL flag80, HGrTexture blitTexs[MODEL_NUM_TEX_BLITIDS],
                             u32 instanceFlags);
// The texture a layer (or compiled texture reference) draws with, by its texPathIndex and slot
// words; not referenced.
HGrTexture MdlTexResolve(const CModelGeom *geom, u32 pathWord, u32 slotWord,
                         const HGrTexture blitTexs[MODEL_NUM_TEX_BLITIDS]);
u32 MdlMtlBuildFlags(u32 instanceFlags);
void MdlMtlSetBuild(CModelGeom *geom, u32 key, const HGrTexture blitTexs[MODEL_NUM_TEX_BLITIDS],
                    u32 transformCount, MdlMtlSet **set, u32 *flags);
void MdlMtlSetRelease(CModelGeom *geom, MdlMtlSet *set);
void MdlMtlSetDestroy(MdlMtlSet *set);
void MdlMtlSetPurge(i32 ticks);
void MdlMtlSetFlushAll();
unsigned MdlMtlSetFreeCount();
// The effect table slot of a geometry, and its current table.
unsigned MdlMtlEffectSlot(const CModelGeom *geom);
const ModelEffectTable *MdlMtlGetEffectTable(const CModelGeom *geom);

// ---- instances ---------------------------------------------------------------------------------

// The instance's effect ids as a key (largest id in the low byte).
u32 MdlTexEffectKey(const CModel *model);
// Loads textures and builds both sets of a fresh instance build.
void MdlTexBuildInstance(CModel *model);
// Releases both sets of an instance.
void MdlTexReleaseInstance(CModel *model);
// The set drawn now: the translucent one while the drawn opacity is below 255, unless the effect
// colours the submodels.
MdlMtlSet *MdlTexSetInUse(const CModel *model);
// Puts the materials of the set in use on the geoset submodels.
void MdlTexApplyMaterials(CModel *model);
BOOL MdlTexAreMaterialsLoaded(const CModel *model);
void MdlTexSetBlitTexture(CModel *model, unsigned blitTexId, HGrTexture texture);
void MdlTexAddEffect(CModel *model, unsigned id);
void MdlTexRemoveEffect(CModel *model, unsigned id);
BOOL MdlTexSetDebugMode(CModel *model, unsigned mode);
void MdlTexSetMaterialParam(CModel *model, unsigned index, const float value[4]);
void MdlTexApplyEffectConstants(CModel *model, const MdlMtlSet *set);
void MdlTexApplyColorParam(CModel *model);
// After a build (which makes the opaque set without effects): the instance's debug mode or
// effects again on the new graphics model.
void MdlTexApplyInstanceEffects(CModel *model);

BOOL MdlTexIsSyncLoad();
// A white 4 x 4 DXT1 texture of three levels.
HGrTexture ModelCreateImpostorTexture(u32 textureFlags);
// The colour of debug mode 2 for a geometry of n submodels (counted to 15): white at 0, green at
// 5, yellow at 10, red at 15.
u32 MdlTexDebugColor(unsigned n);
// Debug mode 1 in a DXT image block: the colour endpoints of level 1 become red, of level 2 green,
// of the levels below blue (swapped in three-colour DXT1 blocks); levels under 16 pixels stay.
void MdlTexTintMips(void *bits, u32 format, Coord2u dims, u32 levels);

// ---- fixed textures and materials ----------------------------------------------------------------

enum : unsigned {
    MDL_FIXED_TEX_CLEAR, MDL_FIXED_TEX_A0, MDL_FIXED_TEX_C8, MDL_FIXED_TEX_FALLBACK,
    MDL_FIXED_TEX_DARK_GREEN, MDL_FIXED_TEX_WHITE, MDL_FIXED_TEX_SHADE, MDL_FIXED_TEX_RED_60,
    MDL_FIXED_TEX_GREEN_60, MDL_FIXED_TEX_BLUE_60, MDL_FIXED_TEX_RED, MDL_FIXED_TEX_GREEN,
    MDL_FIXED_TEXS,
};
enum : unsigned {
    MDL_FIXED_MTL_RED, MDL_FIXED_MTL_GREEN, MDL_FIXED_MTL_WHITE, MDL_FIXED_MTL_LINE,
    MDL_FIXED_MTL_ERROR, MDL_FIXED_MTL_TRANS_RED, MDL_FIXED_MTL_TRANS_GREEN, MDL_FIXED_MTL_TRANS_BLUE,
    MDL_FIXED_MTL_FLAT, MDL_FIXED_MTLS,
};
HGrTexture MdlTexFixed(unsigned index);
HGrMaterial MdlMtlFixed(unsigned index);
// The embedded two-layer pixel program.
HGrMaterialProgram MdlTexProgram();

// Device capabilities the program candidates ask for.
enum : u32 {
    MDL_CAPS_PIXEL_PROGRAMS = 0x8000,
    MDL_CAPS_PROGRAM_BLEND  = 0x200,
};

// ---- construction ------------------------------------------------------------------------------

// The per-layer arrays of one construction.
struct MdlLayers {
    unsigned count = 0;
    HGrTexture textures[MDLEXP_MAX_MTL_SHADERS];
    unsigned ops[MDLEXP_MAX_MTL_SHADERS];
    u32 flags[MDLEXP_MAX_MTL_SHADERS];
    int arrays[MDLEXP_MAX_MTL_SHADERS];
    int transforms[MDLEXP_MAX_MTL_SHADERS];
};

// Whether the device takes a candidate material (the default asks the default device).
typedef BOOL (*MdlMtlValidateFn)(HGrMaterial material);
void MdlMtlSetValidateFn(MdlMtlValidateFn fn);

unsigned MdlMtlSortOrder(unsigned sortOrder, unsigned firstOp);
HGrMaterial MdlMtlCreate(unsigned layerCount, const HGrTexture *textures, const unsigned *ops,
                         const u32 *texFlags, const int *texArray, const int *texTransform,
                         u32 materialFlags, unsigned sortOrder);
HGrMaterial MdlMtlCreateLayered(const CModelGeom *geom, unsigned m, u32 firstRow, u32 key,
                                const HGrTexture blitTexs[MODEL_NUM_TEX_BLITIDS], unsigned transformCount,
                                u32 buildFlags, u32 *setFlags);
HGrMaterial MdlMtlCreateLayeredTranslucent(const CModelGeom *geom, unsigned m, u32 firstRow,
                                           const HGrTexture blitTexs[MODEL_NUM_TEX_BLITIDS],
                                           unsigned transformCount, u32 buildFlags, u32 *setFlags);
HGrMaterial MdlMtlCreateLayeredEffect2(const CModelGeom *geom, unsigned m, u32 firstRow,
                                       const HGrTexture blitTexs[MODEL_NUM_TEX_BLITIDS], u32 buildFlags);
HGrMaterial MdlMtlCreateBinary(const CModelGeom *geom, unsigned m, u32 firstTexture, u32 firstBinding,
                               u32 key, const ModelEffectTable *table,
                               const HGrTexture blitTexs[MODEL_NUM_TEX_BLITIDS], u32 buildFlags,
                               const u8 **effect);
HGrMaterial MdlMtlCreateFromFile(const char16_t *folder, const char16_t *fileName, unsigned textureCount,
                                 const HGrTexture *textures, unsigned transformCount,
                                 const u32 *transforms, u32 flags);
HGrMaterial MdlMtlCreateProgram(const MdlLayers &layers, u32 flags, unsigned sortOrder,
                                const u32 *effectFlags, BOOL translucent);
HGrMaterial MdlMtlCreateFixedMultiPass(const MdlLayers &layers, u32 flags, unsigned sortOrder,
                                       const u32 *effectFlags, BOOL translucent);
HGrMaterial MdlMtlCreateTranslucentFallback(const MdlLayers &layers, u32 flags, unsigned sortOrder);
