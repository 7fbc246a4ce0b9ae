// The props element's records.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "Base/Rtl/SpareAlloc.h"
#include "Engine/Map/Props/Props.h"
#include "Engine/Services/Partition.h"

enum : u32 {
    PROP_FILE_BOUNDS_READ = 1,  // radius, height and base are the model's
    PROP_FILE_NO_FADE     = 2,  // geometry flag 0x40: its props never fade
    PROP_FILE_DISK_PATH   = 4,  // not an archive name: no model and no collision data
};

struct PropFile {
    std::u16string name;
    float radius = 0;
    float height = 0;
    float base = 0;
    u32 flags = 0;
};

struct PropColorAdjust {
    u32 key;  // XOR of the five values' bit patterns
    float brightness, contrast, hue, saturation, value;
};

struct PropVariant {
    u32 param;
    PropsVariantCallback callback;
};

struct PropIdEntry {
    u32 id;
    u32 propIndex;
};

// Case-insensitive name keys, as the archive's names compare.
struct PropsNameHash {
    size_t operator()(const std::u16string &s) const;
};
struct PropsNameEqual {
    bool operator()(const std::u16string &a, const std::u16string &b) const;
};

struct IProps {
    struct Prop {
        u16 colorIndex;
        u16 variantIndex;
        PartitionLink tags;
        u32 mainStamp;
        u32 backgroundStamp;
        u32 index;
        float position[3];
        float forward[3];
        float up[3];
        float scale;
        PropFile *modelData;
        HModel model;
        u32 lastFrameId;
        u32 drawnFrame;
        u32 grIndex;
        u32 grCount;
        u32 animationId;
        u32 animationFlags;
        u32 flags;
        float opacity;
        float fadeDelay;
        u32 footprintCount;
        u32 footprintFirst;
        PropIdEntry *idEntry;
        char16_t *textureName;
        // Kept for tools: the record's file index and partition radius.
        u32 fileIndex;
        float radius;
    };
};

struct Props : IProps {
    std::unordered_map<std::u16string, std::unique_ptr<PropFile>, PropsNameHash, PropsNameEqual>
        fileTable;
    std::unordered_map<u32, PropIdEntry *> idTable;
    TArray<PropIdEntry> idEntries;
    TArray<Coord2f> m_vertexArray;
    float detailDistance = 0;
    u32 frozen = 0;
    u32 visMode = 6;
    TArray<Prop *> alwaysList;
    IPartition partition;
    u32 cellRadius = 0;
    u32 visLevel = 3;
    u32 updateStamp = 0;
    TArray<Prop *> propArray;
    CSpareAlloc propAlloc;
    TArray<HGrModel> grModels;
    TArray<Prop *> backgroundList;
    TArray<Prop *> mainList;
    u32 frameCounter = 1;
    // Colour entry 0 and variant entry 0 are "none".
    TArray<PropColorAdjust> colorTable;
    TArray<PropVariant> variantTable;
    // The camera of the last update; cameraValid is FALSE when its direction has no length, and
    // cameraLogged once that has been logged for the update.
    Coord3f camera{};
    Coord3f cameraVector{};
    float cameraLength = 0;
    Coord3f cameraUnit{};
    BOOL cameraValid = FALSE;
    BOOL cameraLogged = FALSE;
    // The scene render target last given to props with PR_FLAG_SCENE_TEXTURE (no reference).
    HGrTexture envTexture = nullptr;
    // Pathing data of an import with keep.
    TArray<PathPoint> pathingPoints;
    TArray<u16> pathMapTable;
    TArray<Coord2f> portalPoints;
};

// The detail level every element created afterwards uses.
extern unsigned g_propsDetailLevel;
// The model and file calls in force.
const PropsModelCalls *PropsGetModelCalls();
// The run-time calls in force.
const PropsRunCalls *PropsGetRunCalls();
// The colour and variant tables' entry 0, the scene target and the frame counter of a new element.
void PropsInitRunTime(Props *props);
// An archive name answers its file id; a disk path is logged (once per caller's entry) and 0.
u32 PropsArchiveId(const char16_t *name);
