// Model instances: a drawable, animated placement of a model file's shared data.
#pragma once

#include "Base/File/File.h"
#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrTexture.h"

DECLARE_HANDLE(HModel);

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
// Blit texture slots of an instance.
constexpr unsigned MODEL_NUM_TEX_BLITIDS = 6;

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
// file's geometry is used as it is; several are not combined yet and leave a placeholder. scratch
// may be NULL.
void ModelSetGeometry(HModel model, unsigned count, const char16_t *const *fileNames, void *scratch);
