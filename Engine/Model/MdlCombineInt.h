// The working state of one combination, shared by its steps: combination sets (objects grouped
// by material and visibility track), interned paths, vertex groups, seams and the bone table.
#pragma once

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Engine/Model/MdlCombine.h"

enum : u32 {
    MDL_VIS_GEOSET       = 0,
    MDL_VIS_UNSUPPORTED  = 1,
    MDL_VIS_CLOUD        = 2,
    MDL_VIS_ACTION_POINT = 3,
    MDL_VIS_CLOTH        = 4,
};

constexpr u32 MDL_COMBINE_NONE = 0xFFFFFFFFu;
constexpr unsigned MDL_COMBINE_MAX_TRANSFORMS = 4;
// A texture path index is 7 bits of its word; the last value stands for "no texture".
constexpr u32 MDL_COMBINE_MAX_PATHS = 127;
constexpr u32 MDL_COMBINE_NO_PATH = 127;
// Action points one bone may carry (the count is 5 bits of its flags word, 31 excluded).
constexpr u32 MDL_COMBINE_MAX_BONE_POINTS = 31;
constexpr unsigned MDL_CLOUD_BYTES = 88, MDL_EMITTER_BYTES = 80, MDL_ACTION_POINT_BYTES = 24;
constexpr unsigned MDL_CLOTH_HEAD_BYTES = 46, MDL_CLOTH_COLLIDER_BYTES = 36;

// Where the parts of a loadable cloth record lie.
struct MdlClothLayout {
    u32 groups, transforms;
    u64 groupsAt, transformsAt, collidersAt, colliders, bytes;
};
// FALSE when the head does not describe a record within room bytes.
bool MdlClothMeasure(const u8 *record, u64 room, MdlClothLayout *out);

struct MdlCombinePaths {
    std::vector<std::u16string> paths;
    std::map<std::u16string, u32> index;  // by lower-cased path
    u32 slotCache[MODEL_NUM_TEX_BLITIDS] = {MDL_COMBINE_NONE, MDL_COMBINE_NONE, MDL_COMBINE_NONE,
                                            MDL_COMBINE_NONE, MDL_COMBINE_NONE, MDL_COMBINE_NONE};
};

// A layer of a layered material, or a texture reference of a compiled one.
struct MdlCombineLayer {
    u32 slot;        // slot word as stored (bits 0-4 slot, bit 5 paired)
    u32 flags;
    u32 texArray;
    u32 hash;
    u32 op;
    u32 sourceWord;  // texPathIndex word of the part (cube bit kept)
    u32 path;        // interned index
};

// A run of source vertices copied together.
struct MdlCombineCopy {
    u32 count, first, geoset;
    u32 seam;  // the seam vertex it stands for, or MDL_COMBINE_NONE
};

struct MdlCombineGroup {
    u32 flags = 0;  // 1 has vertices, 2 a cloth uses it
    u32 index = MDL_COMBINE_NONE;
    u32 count = 0;
    u32 transforms[MDL_COMBINE_MAX_TRANSFORMS] = {};
    std::vector<u32> copies;
};

struct MdlComboSet {
    u32 type = 0;  // 0 layered, 1 binary
    u32 hash = 0;
    u32 track = 0;  // 1-based, 0 none
    ModelLayeredMtl layered{};
    ModelBinaryMtl binary{};
    u32 mtlPath = 0;  // binary: interned compiled material
    std::vector<MdlCombineLayer> layers;
    std::vector<ModelBinaryConstant> constants;
    std::vector<ModelBinding> bindings;
    u32 resultMtl = MDL_COMBINE_NONE;

    u32 fvf = 0, vertexSize = 0, vertexTotal = 0, indexTotals[3] = {};
    std::vector<const ModelGeoset *> geosets;
    std::vector<std::vector<u8>> cloths;
    std::vector<u8> clouds, emitters, planes, drags, types;
    std::vector<u32> emitterCloud;  // per emitter: its cloud in this set

    std::vector<MdlCombineGroup> groups;
    std::map<std::array<u32, 5>, u32> groupIndex;
    std::vector<MdlCombineCopy> copies;
    std::vector<std::vector<u32>> geosetGroups;  // per geoset: its group i -> groups index
    std::vector<u8> verts;
    u32 vertexCount = 0;
    std::vector<u16> tris[3];
    std::vector<std::vector<u32>> remaps;
    std::vector<u32> groupCounts, transforms;
};

struct MdlCombineSeamCmd {
    u32 set, copy;  // the copy written
    std::vector<u32> welded;  // further copies (of the same set) mapped onto it
};

struct MdlCombineSeam {
    u32 a, b;
    float position[3], normal[3];
    std::vector<u32> cmds;
    std::vector<std::pair<u32, u32>> groups;  // (set, group) of every occurrence
};

enum : u32 { MDL_BONE_UNUSED = 0, MDL_BONE_USED = 1, MDL_BONE_PARENT_ONLY = 2 };

struct MdlCombineBone {
    u32 words[4];
    u32 newIndex = MDL_COMBINE_NONE;
    u32 usage = MDL_BONE_UNUSED;
    u32 points = 0;
    u32 transform = MDL_COMBINE_NONE;
};

struct MdlCombineState {
    CModelSkel *skel = nullptr;
    std::u16string display;  // the skeleton file's display name
    u32 resultFlags = 0, resultClass = 0;
    const u32 *slotPresence = nullptr;

    std::vector<MdlComboSet> sets;
    std::multimap<u32, u32> setHash;
    MdlCombinePaths texPaths, mtlPaths;

    std::vector<MdlCombineBone> bones;
    std::vector<MdlCombineSeam> seams;
    std::map<std::pair<u32, u32>, u32> seamIndex;
    std::vector<MdlCombineSeamCmd> cmds;

    std::vector<u8> actionPoints;
    std::vector<u32> emitterPoints;  // emitter point k -> its action point
    std::vector<u32> skelPoints;     // skeleton action point i -> its action point
    u32 transformCount = 0;
    u32 boneSectionDepth = 0;
};

// Vertex groups, seams, numbering, vertex copy, triangle lists and geosets.
void IMdlCombineRegisterGroups(MdlCombineState *st);
void IMdlCombineCollectSeams(MdlCombineState *st);
void IMdlCombineSeamGroups(MdlCombineState *st);
void IMdlCombineNumberGroups(MdlCombineState *st);
void IMdlCombineCopyVertices(MdlCombineState *st);
void IMdlCombineWriteGeosets(MdlCombineState *st, CModelGeom *result);

// Visibility lists, action points and bone compaction (FALSE, logged, with the skeleton untouched
// when it cannot be compacted); emitters and cloths.
void IMdlCombineVisLists(MdlCombineState *st, CModelGeom *result);
bool IMdlCombineActionPoints(MdlCombineState *st);
bool IMdlCombineCompactBones(MdlCombineState *st);
void IMdlCombineWriteEmitters(MdlCombineState *st, CModelGeom *result);
void IMdlCombineWriteCloths(MdlCombineState *st, CModelGeom *result);

inline void IMdlCombineWrite(u8 *p, size_t at, u32 v) {
    memcpy(p + at, &v, 4);
}
