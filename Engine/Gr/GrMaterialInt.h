// Inside the graphics core: the objects behind materials and their intern tables, shared by the
// material and material-file units.
#pragma once

#include <vector>

#include "Base/Rtl/Hash.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTextureInt.h"

// Shader flag words as the back end receives them.
enum : u32 {
    GR_SHADER_FLAG_OP23            = 0x4000,
    GR_SHADER_FLAG_CONSTANT_ARG    = 0x20000,
    GR_SHADER_FLAG_DXTL            = 0x40000,
    GR_SHADER_FLAG_DIFFUSE_ARG     = 0x80000,
    GR_SHADER_FLAG_GENERATED       = 0x100000,
    GR_SHADER_FLAG_NON_COMMUTATIVE = 0x400000,
    GR_SHADER_FLAG_TRANSLUCENT     = 0x4000000,
    GR_SHADER_FLAG_FRAME_BLEND     = 0x8000000,
    GR_SHADER_FLAG_PROGRAM         = 0x10000000,
    GR_SHADER_FLAG_VERTEX_PROGRAM  = 0x20000000,
    GR_SHADER_FLAG_NEW_PASS        = 0x40000000,
    GR_SHADER_IDENTITY_BITS        = 0x3381B9FE,
};

constexpr i32 GR_STAGE_NO_ARRAY = 0x7FFFFFFF;

// The textures of one material, in order (back-end id type 0).
class CGrTextureSet : public CIGrIdObject {
public:
    CGrTextureSet(unsigned count, CIGrTexture *const *textures);
    ~CGrTextureSet() override;
    unsigned Count() const { return (unsigned)m_texture.size(); }
    // Re-reads the ids when the texture copy count has moved.
    void RefreshIds();
    BOOL AllLoaded();

    std::vector<CIGrTexture *> m_texture;
    std::vector<u32> m_textureIds;
    u32 m_idGeneration;
    u32 m_kindBits = 0;
    BOOL m_allLoaded = FALSE;
    THashLink<CGrTextureSet> m_link;
};

// Data of the layered and multi-pass kinds, and the raw bytes of material data.
class CGrShaderData : public CRefObj {
public:
    enum : u32 { RAW = 0, STAGES = 1, LAYERED = 2 };
    explicit CGrShaderData(u32 type) : m_type(type) {}
    ~CGrShaderData() override;

    u32 m_type;
    // RAW
    std::vector<u8> m_bytes;
    // STAGES: records per pass (terminator included) and all records
    std::vector<unsigned> m_passRecords;
    std::vector<GrStageDef> m_records;
    // LAYERED
    std::vector<u32> m_texOp, m_texFlags;
    std::vector<int> m_texArray, m_texTransform;
};

class CGrShader : public CIGrIdObject {
public:
    enum : u32 { LAYERED, MULTI_PASS, PROGRAM, BINARY };
    explicit CGrShader(u32 kind) : m_kind(kind) {}
    ~CGrShader() override;

    virtual BOOL GetPassStages(unsigned pass, unsigned stageCount[], GrStageDef *records,
                               BOOL *lastPass) = 0;
    virtual u32 GetTextureMask(unsigned usage);
    virtual BOOL IsBinary() { return FALSE; }
    // Interning: a hash over the identity and the equality rule of the kind.
    virtual u32 Hash() const = 0;
    virtual bool Equals(const CGrShader *other) const = 0;
    // Derived flags and ranges, once the shader is registered.
    virtual void Derive() {}

    u32 m_kind;
    CGrShaderData *m_data = nullptr;
    u32 m_flags = 0;
    unsigned m_texArrayRange = 0;
    unsigned m_texTransformRange = 0;
    THashLink<CGrShader> m_link;
};

// Copies the records of one pass out of a stored list (multi-pass and program shaders).
BOOL GrShaderCopyPass(const std::vector<unsigned> &passRecords, const std::vector<GrStageDef> &records,
                      unsigned pass, unsigned stageCount[], GrStageDef *out, BOOL *lastPass);
// Fills the arguments and program words of a planned pass (every record but the terminator gets
// its arguments); texArray and texTransform are the caller's.
void GrShaderCompleteArgs(GrStageDef *records, unsigned count);

// The shared data of every binary shader made from one file or one blob.
class CGrMaterialFile;
class CGrMaterialFileData : public CRefObj {
public:
    ~CGrMaterialFileData() override;
    // The bytes, waiting for a pending file; NULL when there are none (missing or bad file).
    const std::vector<u8> *GetData();
    // The first chunk with the id (from its id word on) and its payload size, or NULL.
    const u8 *FindChunk(u32 id, u32 *payloadBytes);
    // Every chunk ends inside the data and the last one at its end.
    BOOL ChunksIntact();
    // The name messages show: the file's display name, or NULL for a blob.
    const char16_t *Name() const;
    // Layers of the "GRSN" chunk, translated; NULL (with *fault) when absent or out of range.
    struct Layers {
        unsigned count = 0;
        std::vector<u32> op, flags;
        std::vector<int> texArray, texTransform, texture;
    };
    const Layers *GetLayers(const char **fault);

    CGrShaderData *m_data = nullptr;  // RAW, or NULL while pending or empty
    CGrMaterialFile *m_file = nullptr;     // still loading
    CGrMaterialFile *m_record = nullptr;   // the file's name record (files only)
    u32 m_textureMask[4] = {~0u, ~0u, ~0u, ~0u};
    BOOL m_blob = FALSE;
    THashLink<CGrMaterialFileData> m_link;  // blobs by content
    BOOL m_layersParsed = FALSE;
    const char *m_layersFault = nullptr;
    Layers m_layers;
};

class CGrShaderBinary : public CGrShader {
public:
    CGrShaderBinary(CGrMaterialFileData *fileData, unsigned texTransformCount, const u32 *texTransform,
                    u32 flags);
    ~CGrShaderBinary() override;
    BOOL GetPassStages(unsigned pass, unsigned stageCount[], GrStageDef *records, BOOL *lastPass) override;
    u32 GetTextureMask(unsigned usage) override;
    BOOL IsBinary() override { return TRUE; }
    u32 Hash() const override;
    bool Equals(const CGrShader *other) const override;

    CGrMaterialFileData *m_fileData;
    std::vector<u32> m_texTransform;
};

class CGrMaterial : public CRefObj {
public:
    ~CGrMaterial() override;

    CGrTextureSet *m_textureSet = nullptr;
    u32 m_flags = 0;
    u32 m_callerFlags = 0;  // binary: the mapped caller flags, for binding
    BOOL m_bound = TRUE;
    CGrShader *m_shader = nullptr;
    unsigned m_sortOrder = 2;
    BOOL m_valid = TRUE;
    THashLink<CGrMaterial> m_link;
};

// Interning (each returns the object with one reference for the caller; a candidate equal to an
// existing object is destroyed).
CGrTextureSet *GrMaterialInternTextureSet(unsigned count, CIGrTexture *const *textures);
CGrShader *GrMaterialInternShader(CGrShader *candidate);
CGrMaterial *GrMaterialInternMaterial(CGrMaterial *candidate);
// An equal material with one more reference, or NULL.
CGrMaterial *GrMaterialFindMaterial(CGrTextureSet *set, CGrShader *shader, u32 flags, u32 callerFlags,
                                    unsigned sortOrder);
// Re-keys a material whose shader changed.
void GrMaterialRehash(CGrMaterial *material);
// A texture set of handles (NULL entries skipped when allowed, else "texturePtr[index]").
CGrTextureSet *GrMaterialMakeTextureSet(unsigned count, const HGrTexture *textures, BOOL skipNull);
HGrMaterial GrMaterialMakeHandle(CGrMaterial *material);

// Binary materials: the flags callers may give and their mapping; binding.
u32 GrMaterialMapBinaryFlags(u32 materialFlags);
void GrMaterialBind(CGrMaterial *material);
CGrMaterialFileData *GrMaterialFileDataFromBlob(unsigned bytes, const void *data);
CGrMaterialFileData *GrMaterialFileDataFromFile(const char16_t *filename, BOOL *created);
void GrMaterialFileStartLoad(CGrMaterialFileData *data);
// The sort order a "GRMT" code gives.
unsigned GrMaterialSortFromCode(u32 code);
// Maps a file operation and a file layer flag word to the planner's.
u32 GrMaterialFileOp(u32 fileOp);
u32 GrMaterialFileFlags(u32 fileFlags);
