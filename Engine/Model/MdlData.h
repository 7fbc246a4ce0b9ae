// The shared per-file model data: a geometry and a skeleton for every model file, loaded once into
// the model-file cache (MdlFile.h) and shared by every instance. Section arrays hold the stored
// records as loaded (little-endian, times converted to model ticks); counts say how many.
#pragma once

#include <string>
#include <vector>

#include "Base/Os/OsTypes.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Model/Model.h"

enum : u32 {
    MDL_KIND_SKELETON = 0,
    MDL_KIND_GEOMETRY = 1,
};

enum : u32 {
    MODEL_GEOMETRY_FLAG_IDENTITY_SLOT                = 0x1,
    MODEL_GEOMETRY_FLAG_ANIMATED                     = 0x2,
    MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM   = 0x4,
    MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM = 0x8,
    // Built for an instance that supplies its own slot textures: a combination leaves out the
    // objects whose material needs a slot texture the instance lacks.
    MODEL_GEOMETRY_FLAG_NO_SLOT_TEXTURES             = 0x10,
    MODEL_GEOMETRY_FLAG_CLASS_1000                   = 0x20,
    MODEL_GEOMETRY_FLAG_DISK_FILE                    = 0x40,
    // A combined geometry: its texture and compiled-material names were resolved against the
    // parts that named them and are used as they stand.
    MODEL_GEOMETRY_FLAG_COMBINED                     = 0x80,
};

enum : u32 {
    MODEL_SKELETON_FLAG_IMPOSTOR   = 0x1,
    MODEL_SKELETON_FLAG_ANIMATED   = 0x2,
    MODEL_SKELETON_FLAG_COMPOSITED = 0x4,
};

class CModelData {
public:
    virtual ~CModelData() = default;
    u32 m_kind = 0;
    std::u16string m_name;
    // Holders: instances, derived skeletons and combining in progress (MdlDataTake).
    u32 m_instanceCount = 0;
    // TimeGetMs value after which an unused object may be destroyed.
    u32 m_expiry = 0;
    // Membership in the unused list (MdlObj.cpp); never copied.
    CModelData *m_unusedPrev = nullptr, *m_unusedNext = nullptr;
    bool m_unused = false;
};

// A layered material after conversion: 28 bytes.
struct ModelLayeredMtl {
    u32 flags;
    u32 secondary;
    u32 layerCount;
    u32 sortGroup;
    u32 value;
    u32 reserved;
    u32 pixelShader;
};

struct ModelBinaryMtl {
    u32 flags;
    u32 secondary;
    u32 nameIndex;
    u32 textureCount;
    u32 value;
    u32 reserved;
    u32 firstConstant;
    u32 endConstant;
    u32 bindingCount;
};

struct ModelBinaryTexture {
    u32 layerFlags;
    u32 nameIndex;
    u32 blend;
};

struct ModelBinaryConstant {
    u32 first;
    u32 second;
    u32 reserved;
    u32 constantId;
    std::string name;
};

struct ModelBinding {
    u32 hash;
    u32 reserved;
    u32 value;
};

struct ModelGeoset {
    u32 materialIndex;
    u32 storedFlags = 0;  // the head's first word; bit 16: not drawn at the coarsest level
    u32 indexCount[3];
    u32 vertexCount;
    u32 fvf;  // converted
    u32 groupCount;
    u32 paletteCount;
    u32 seamCount;
    std::vector<u16> indices[3];  // a level equal to the previous one is empty
    std::vector<u8> vertices;
    std::vector<u32> groupTransformCounts;
    std::vector<u32> palette;
    std::vector<u8> seams;  // 12-byte items
};

// Diagnostic shapes of a geometry (MdlDebug.cpp), made on first use. A copy of the geometry
// starts without them.
class CModelDebugShapes {
public:
    CModelDebugShapes() = default;
    CModelDebugShapes(const CModelDebugShapes &) {}
    CModelDebugShapes &operator=(const CModelDebugShapes &) {
        Release();
        return *this;
    }
    ~CModelDebugShapes() { Release(); }
    void Release();
    struct MdlDebugShapes *m_shapes = nullptr;
};

class CModelGeom : public CModelData {
public:
    ~CModelGeom() override;
    void Reset();

    u32 m_signature[2] = {};
    u32 m_classFlags = 0;
    u32 m_geometryFlags = 0;
    u32 m_transformCount = 0;
    u32 m_layerExtension = 0;  // header word 32: blend bytes follow the layers
    std::vector<std::u16string> m_textureNames;  // chunk 4005
    std::vector<std::u16string> m_mtlNames;      // chunk 4013

    u32 m_lightCount = 0;
    std::vector<u8> m_lights;  // 28-byte records
    u32 m_lightAnimCount = 0;
    std::vector<std::vector<u8>> m_lightAnims;  // head and tail, key times in ticks

    std::vector<ModelLayeredMtl> m_layeredMtls;
    u32 m_layerCount = 0;
    std::vector<u32> m_layerFlags, m_layerTexArray, m_layerTexHash, m_layerOps, m_layerTexNames,
        m_layerBlends;
    // Per layer, the texture transform it draws with: filled when the first instance binds the
    // geometry to its skeleton (m_animBound).
    std::vector<u32> m_layerTransforms;
    bool m_animBound = false;
    std::vector<ModelBinaryMtl> m_binaryMtls;
    std::vector<ModelBinaryTexture> m_binaryTextures;
    std::vector<ModelBinaryConstant> m_binaryConstants;
    std::vector<ModelBinding> m_bindings;

    u32 m_clothCount = 0;
    std::vector<u8> m_cloths;
    u32 m_lightningCount = 0;
    std::vector<u8> m_lightnings;  // records, then sources, then targets

    u32 m_geoCount = 0;
    std::vector<ModelGeoset> m_geosets;
    // The graphics geosets in three detail levels, built with the first instance: all full-detail
    // geosets, then the level-2 ones, then the level-4 ones (a level equal to the one before is
    // another handle of the same geoset).
    std::vector<HGrGeoset> m_grGeosets;
    u32 m_collisionCount = 0;
    std::vector<HGrGeoset> m_collisionGeosets;
    u32 m_collision2Count = 0;
    std::vector<HGrGeoset> m_collision2Geosets;

    u32 m_streakSystemCount = 0;
    u32 m_streakCount = 0;  // streak emitters
    std::vector<u8> m_streaks;
    u32 m_visListCount = 0;
    std::vector<std::vector<u32>> m_visLists;  // {type, index} pairs

    u32 m_sClouds = 0;
    u32 m_emitterCount = 0;
    u32 m_obstacleCount = 0;
    std::vector<u8> m_clouds;     // 88-byte records
    std::vector<u8> m_emitters;   // 80-byte records, sorted by action point
    std::vector<u8> m_emitterCloud;    // per sorted emitter: its cloud
    std::vector<u8> m_emitterOrdinal;  // and its place among that cloud's emitters
    std::vector<u8> m_obstacles;  // planes, drags, types

    // Textures and material sets (MdlMtl.h), released with the geometry; never copied.
    struct MdlGeomMtls *m_mtls = nullptr;
    CModelDebugShapes m_debugShapes;
};

struct ModelCylinder {
    float radius, top, bottom;
};

struct ModelSequenceRec {
    u8 lineage;
    u32 animationId;
    i32 start;
    i32 end;
    u8 firstEvent;
    u8 endEvent;
    i32 loopStart;
    float info;
};

class CModelSkel : public CModelData {
public:
    ~CModelSkel() override;
    void Reset();

    u32 m_skeletonFlags = 0;
    u32 m_headerFlags = 0;
    u32 m_modelSignature = 0;
    u32 m_visSignature = 0;
    u32 m_classFlags = 0;
    float m_impostorDistance = 0;
    u32 m_attachKey = 0;
    float m_scale = 1.0f;
    i32 m_boneSection = 0;
    ModelCylinder m_cylinders[3] = {{36.0f, 72.0f, 0.0f}, {36.0f, 72.0f, 0.0f}, {36.0f, 72.0f, 0.0f}};

    std::vector<std::u16string> m_soundNames;  // chunk 4006
    std::vector<std::u16string> m_eventModels;  // chunk 4014
    std::vector<std::u16string> m_animFileNames;  // chunk 4008
    // Loaded animation files (or, in a derived skeleton, its own copies of them), one holder
    // reference each.
    std::vector<CModelSkel *> m_lineage;
    // The skeleton a derived one was copied from (one holder reference); NULL for a loaded one.
    CModelSkel *m_parent = nullptr;

    u32 m_actionPointCount = 0;
    std::vector<u8> m_actionPoints;  // 24-byte records
    u32 m_boneCount = 0;
    std::vector<std::vector<u8>> m_bones;  // head and key tracks
    u32 m_visTrackCount = 0;
    std::vector<std::vector<u8>> m_visTracks;
    u32 m_eventCount = 0;
    std::vector<u32> m_eventKinds;
    std::vector<float> m_eventSeconds;
    std::vector<ModelSequenceEvent> m_events;  // the two above side by side, as callers read them
    u32 m_seqCount = 0;
    std::vector<ModelSequenceRec> m_sequences;
    u32 m_boneListCount = 0;
    std::vector<std::vector<u8>> m_boneLists;
    u32 m_soundCount = 0;
    u32 m_keyedNameCount = 0;
    std::vector<u8> m_sounds;  // sequence indexes, records, keyed names
    u32 m_texAnimCount = 0;
    std::vector<std::vector<u8>> m_texAnims;
    u32 m_colourTrackCount = 0, m_rampCount = 0, m_floatTrackCount = 0, m_byteTrackCount = 0,
        m_vectorTrackCount = 0;
    std::vector<std::vector<u8>> m_colourTracks, m_ramps, m_floatTracks, m_byteTracks, m_vectorTracks;
    u32 m_modelEventCount = 0;
    std::vector<u8> m_modelEvents;
};
