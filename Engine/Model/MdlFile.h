// Model files: the loadable chunk format, its two parsers with their load-time checks, and the
// model-file cache that shares one geometry and one skeleton per file among all instances.
// Model files come from file servers: a file that breaks a rule is refused with a load error and
// its object stays empty; nothing in it may crash the client.
#pragma once

#include "Base/File/File.h"
#include "Engine/Model/MdlData.h"

enum : unsigned {
    MDL_STREAM_PACKED     = 0,
    MDL_STREAM_UI_IMAGE   = 1,
    MDL_STREAM_LOADABLE   = 2,
    MDL_STREAM_COLLISION  = 11,
    MDL_STREAM_UI_IMAGE2  = 12,
};

enum : u32 {
    MDL_CHUNK_GEOMETRY      = 4000,
    MDL_CHUNK_SKELETON      = 4001,
    MDL_CHUNK_UI_IMAGE      = 4003,
    MDL_CHUNK_PATHS         = 4004,
    MDL_CHUNK_TEXTURE_NAMES = 4005,
    MDL_CHUNK_SOUND_NAMES   = 4006,
    MDL_CHUNK_CYLINDERS     = 4007,
    MDL_CHUNK_ANIM_LIST     = 4008,
    MDL_CHUNK_OPAQUE        = 4009,
    MDL_CHUNK_UI_IMAGE2     = 4010,
    MDL_CHUNK_COLLISION_PLANES = 4011,
    MDL_CHUNK_SUMMARY       = 4012,
    MDL_CHUNK_NAMES         = 4013,
    MDL_CHUNK_EVENT_MODELS  = 4014,
};

constexpr u32 MDL_FILE_VERSION = 38;
constexpr unsigned MDL_GEOMETRY_HEADER_BYTES = 84;
constexpr unsigned MDL_SKELETON_HEADER_BYTES = 88;
constexpr unsigned MDL_LIGHT_BYTES = 28;
// Animation files load each other; a deeper chain is refused.
constexpr unsigned MDL_MAX_ANIM_DEPTH = 8;
// Transform-stack levels bones may push (the stack's 30, less the one the update holds).
constexpr unsigned MDL_MAX_BONE_DEPTH = 29;

// Load error codes (logged by IMdlLoadReportFailure).
enum : u32 {
    MDL_ERR_ANIM_EMPTY      = 2,
    MDL_ERR_SHORT           = 3,
    MDL_ERR_TRAILING        = 4,
    MDL_ERR_VERSION         = 6,
    MDL_ERR_SEQUENCES       = 8,
    MDL_ERR_ACTION_POINTS   = 9,
    MDL_ERR_MATERIALS       = 11,
    MDL_ERR_BONES           = 12,
    MDL_ERR_TEX_ANIMS       = 13,
    MDL_ERR_GEOSETS         = 14,
    MDL_ERR_PARTICLES       = 15,  // also the skeleton's cloud scale ramps
    MDL_ERR_CLOTHS          = 16,
    MDL_ERR_VIS_TRACKS      = 17,
    MDL_ERR_COLOUR_TRACKS   = 18,
    MDL_ERR_CYLINDERS       = 19,
    MDL_ERR_LIGHTS          = 20,
    MDL_ERR_EVENTS          = 23,
    MDL_ERR_SOUNDS          = 25,
    MDL_ERR_LIGHTNINGS      = 27,
    MDL_ERR_VIS_LISTS       = 28,
    MDL_ERR_STREAKS         = 29,
    MDL_ERR_FLOAT_TRACKS    = 30,
    MDL_ERR_BYTE_TRACKS     = 31,
    MDL_ERR_VECTOR_TRACKS   = 32,
    MDL_ERR_BONE_LISTS      = 33,
    MDL_ERR_MODEL_EVENTS    = 34,
    MDL_ERR_CHECK_GEOMETRY  = 40,  // a value later code relies on is out of range
    MDL_ERR_CHECK_SKELETON  = 41,
    MDL_ERR_CHECK_NAME      = 42,  // an animation-file name that may not be opened, or a too deep chain
};

// The expansion of a packed archive model into its loadable streams: MdlBloat unless a test puts
// another in its place (NULL restores it). state may be NULL.
typedef void (*MdlBloatFn)(u32 fileId, unsigned bytes, const void *data, void *state);
void MdlSetBloatFn(MdlBloatFn fn);

// Finds or loads the requested objects of a model file (archive pseudo-path or disk path). With
// file, *file receives the open loadable file (NULL when nothing was loaded), else it is closed.
void ModelFileLoad(const char16_t *fileName, CModelGeom **geom, CModelSkel **skel, HFile *file);
// flags: 1 read; 2 do not expand a missing loadable stream.
HFile ModelFileOpen(const char16_t *fileName, unsigned flags);
BOOL ModelFileIsLoaded(u32 kind, const char16_t *fileName);
// Geometries of several files, each with a holder reference; NULL for a file that did not open or
// holds nothing to draw.
void ModelFileLoadList(unsigned count, const char16_t *const *fileNames, CModelGeom **geoms);
// Drops one holder reference taken by the loader.
void ModelFileRelease(CModelData *data);
// Destroys every cached object (shutdown, tests).
void ModelFileCacheDestroy();

void IMdlLoadReportFailure(const char16_t *fileName, u32 code);

// The parsers of chunks 4000 and 4001: 0 or a load error code; the object is filled on success.
u32 IMdlParseGeometry(CModelGeom *geom, unsigned bytes, const void *data);
u32 IMdlParseSkeleton(CModelSkel *skel, unsigned bytes, const void *data);

// Stored to graphics values of materials and layers.
u32 IMdlConvertMaterialFlags(u32 flags);
u32 IMdlConvertSecondaryFlags(u32 flags);
u32 IMdlConvertSortGroup(u32 group);
u32 IMdlConvertOperation(u32 op);
u32 IMdlConvertBlend(u32 blend);
u32 IMdlConvertLayerFlags(u32 flags);
// The model effect table's stage arrays in place: operations, layer flags (32-bit stage flags) and
// texture-array indices; FALSE with nothing changed when an index lies below -3.
BOOL IMdlConvertEffectStages(unsigned count, u32 *operations, u32 *layerFlags, i32 *textureArrays);
