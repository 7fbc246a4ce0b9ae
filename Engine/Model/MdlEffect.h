// Model effect tables: for every effect key, the layers added to each layered material and the
// compiled material, textures and shader parameters that replace each compiled material. A table
// is the whole effect file in one byte array, used in place through self-relative offsets; it is
// checked completely when it loads, so the readers below never leave the array.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Engine/Gr/GrTexture.h"

// The archive file of the effect table loaded at start-up.
constexpr u32 MODEL_EFFECTS_FILE_ID = 206255;
// Effect layers and model layers together.
constexpr unsigned MDLEXP_MAX_MTL_SHADERS = 16;

enum : u32 {
    MMET_FLAG_FILE_IDS = 0x1,  // textures and compiled materials are named by archive file id
};

// Layer effect record flags.
enum : u32 {
    MMET_EFFECT_SUBMODEL_COLOR = 0x1,  // the instance applies material parameter 0 as its colour
    MMET_EFFECT_PROJECTION     = 0x2,  // the effect's layers use the projection texture transform
};

// Texture kinds of effect layers and of compiled material entries.
enum : u32 {
    MMET_TEX_COLOR = 0,  // a colour of the colour table (layers only)
    MMET_TEX_TABLE = 1,  // a texture of the table
    MMET_TEX_NONE  = 2,  // layers: no texture
    MMET_TEX_MODEL = 2,  // compiled materials: one of the material's own texture references
};

// Parameter kinds of compiled material entries.
enum : u32 {
    MMET_PARAM_CONSTANT = 3,  // a shader constant set on the submodel
    MMET_PARAM_ANIMATED = 4,  // one of the model's animated material constants
};

// Instance flags an effect raises (the model module's).
enum : u32 {
    MDL_INSTANCE_FLAG_PROJECTION     = 0x800,
    MDL_INSTANCE_FLAG_SUBMODEL_COLOR = 0x1000,
};

// A loaded table lives while a material set built against it does: clearing a table slot puts a
// fresh empty table there and leaves the old one to its last user.
struct ModelEffectTable {
    ModelEffectTable() = default;
    ModelEffectTable(const ModelEffectTable &) = delete;
    ModelEffectTable &operator=(const ModelEffectTable &) = delete;
    ~ModelEffectTable();  // closes the textures
    std::vector<u8> bytes;
    const u8 *data = nullptr;  // NULL while nothing is loaded
    std::vector<HGrTexture> textures;
    std::vector<HGrTexture> colors;  // one 4 x 4 texture per colour
};

// A compiled material entry of one key, read out of its table.
struct ModelEffectEntry {
    u32 fileId;              // tables of file ids: the replacement (0: none)
    std::u16string path;     // other tables: the replacement, relative to the art root
    u32 texCount;
    const u8 *texTypes;      // u32 arrays (read with ModelEffectsWord)
    const u8 *texIndex;
    u32 paramCount;
    const u8 *paramNames;
    const u8 *paramKinds;
    const u8 *paramValues;
};

// Table slots: 0 the table loaded at start-up; 1 the one of geometries with
// MODEL_GEOMETRY_FLAG_DISK_FILE. The current table of a slot (never NULL).
ModelEffectTable *ModelEffectsGetTable(unsigned index);
std::shared_ptr<const ModelEffectTable> ModelEffectsShareTable(unsigned index);
// Clears both slots, then loads the first from the archive file (when non-zero) and the second
// from the path (when given).
void ModelEffectsLoadAll(u32 fileId, const char16_t *path);
// Clears the slot, then loads, checks and converts the file and opens its textures; a failure is
// logged and leaves the slot empty.
BOOL ModelEffectsInitialize(unsigned index, const char16_t *path);
// Puts an empty table in the slot and frees the unreferenced material sets, so that the old table
// goes unless a set in use holds it.
void ModelEffectsClear(unsigned index);
// The whole file into *buffer; TRUE with *data at its first byte when the header is sound.
BOOL ModelEffectsReadFile(const char16_t *path, std::vector<u8> *buffer, const u8 **data);
// The whole check of a table's bytes, with its layers converted in place: TRUE when the readers
// below may follow it.
BOOL ModelEffectsValidate(std::vector<u8> *bytes);
// Texture and colour counts of validated bytes.
u32 ModelEffectsTextureCount(const u8 *data);
u32 ModelEffectsColorCount(const u8 *data);
// The art root of path-keyed tables, with a trailing separator (set by every load).
const char16_t *ModelEffectsGetArtRoot();

// Appends the key's layers at *layerCount (at most MDLEXP_MAX_MTL_SHADERS in all). Each effect
// layer's texture transform is transformIndex when the effect uses the projection transform,
// else 0; the effect's instance flags are ORed into *instanceFlags and its record flags stored in
// *effectFlags. FALSE, touching nothing, when no table is loaded or the key is missing.
BOOL ModelEffectsFindLayerEffect(const ModelEffectTable *table, u32 key, unsigned *layerCount,
                                 HGrTexture *textures, unsigned *ops, u32 *texFlags, int *texArray,
                                 int *texTransform, unsigned transformIndex, u32 *instanceFlags,
                                 u32 *effectFlags);
// The record flags of the key's layer effect; FALSE when the key is missing.
BOOL ModelEffectsGetLayerFlags(const ModelEffectTable *table, u32 key, u32 *effectFlags);
BOOL ModelEffectsHasKey(const ModelEffectTable *table, u32 key);
// The key's entry for a compiled material named by archive file id, or by its lower-case path
// relative to the art root (tables without MMET_FLAG_FILE_IDS); NULL when missing.
const u8 *ModelEffectsFindEntry(const ModelEffectTable *table, u32 key, u32 fileId,
                                const char16_t *path);
ModelEffectEntry ModelEffectsReadEntry(const ModelEffectTable *table, const u8 *entry);
u32 ModelEffectsWord(const u8 *array, unsigned index);
u32 ModelEffectsFlags(const ModelEffectTable *table);
// A shader constant name and a parameter vector of the table.
const char *ModelEffectsConstantName(const ModelEffectTable *table, u32 index);
void ModelEffectsVector(const ModelEffectTable *table, u32 index, float value[4]);
