// The sight element of a map: convex solids of the props' and ground cover's models, placed in the
// world and sorted into a two-dimensional k-d tree, answering line-of-sight tests. The stripped
// chunk is only a header; the bloat builds the tree from the placements the map core hands over,
// and the bloated chunk is loaded, validated whole, into the element the map holds.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Model/Model.h"

struct SightState;

constexpr u32 SIGHT_MAGIC = 0x53474854;  // "THGS"
constexpr u32 SIGHT_VERSION = 2;
enum : unsigned {
    SIGHT_TAG_NODES      = 0,
    SIGHT_TAG_PLACEMENTS = 1,
    SIGHT_TAG_MODELS     = 2,
    SIGHT_TAG_END        = 255,
};
constexpr unsigned SIGHT_PLACEMENT_BYTES = 56;
constexpr u32 SIGHT_NO_KEY = 0xFFFFFFFF;
// A placement with this flag (the props' "no sight" flag) stays out of the tree.
constexpr u32 SIGHT_PLACEMENT_NO_SIGHT = 0x80;
// Solid flags: state-1 only, state-2 only, and the two kinds a query's mask selects.
enum : u32 {
    SIGHT_SOLID_STATE1 = 1,
    SIGHT_SOLID_STATE2 = 2,
    SIGHT_SOLID_KINDS  = 0xC,
};
// Node budget of the build: placements at this depth are kept however many there are.
constexpr unsigned SIGHT_MAX_SPLIT_DEPTH = 32;

// One placement handed to the build.
struct SightPlacementIn {
    const char16_t *modelName;
    Coord3f position;
    Coord3f forward;  // (0, 1, 0) and up (0, 0, -1): the model unrotated
    Coord3f up;
    float scale;
    u32 flags;
    u32 key;  // SIGHT_NO_KEY for none
};

// The model calls of the build: a model's solids by name (per solid its flags and plane count,
// all planes back to back). FALSE when the model cannot be read. The default opens the model's
// collision data through the archive; tests and tools give solids directly.
struct SightModelCalls {
    BOOL (*readSolids)(const char16_t *modelName, TArray<u32> *flags, TArray<u32> *planeCounts,
                       TArray<ModelPlane> *planes);
};
// NULL restores the default.
void SightSetModelCalls(const SightModelCalls *calls);

// An element with no tree.
SightState *SightCreate(const Rect2f *mapRect);
// The element of a bloated chunk; NULL (logged) when any part of it is malformed.
SightState *SightBloat(const Rect2f *mapRect, u32 bytes, const void *data);
// Builds the tree from the placements (props whose SIGHT_PLACEMENT_NO_SIGHT flag is clear, and
// every ground-cover item) and appends the bloated chunk of the stripped one to buffer. FALSE
// (logged) when the stripped chunk is malformed.
BOOL SightImport(const Rect2f *mapRect, unsigned propCount, const SightPlacementIn *props,
                 unsigned zoneCount, const SightPlacementIn *zones, u32 stripBytes,
                 const void *stripData, TArray<u8> *buffer);
void SightDestroy(SightState *sight);

// ---- queries -------------------------------------------------------------------------------------
// TRUE when the segment, thickened by radius when positive, enters a solid whose kinds meet mask
// (0 means 8); *outFraction gets where along the segment it first does, 1 when nothing blocks. An
// element without a tree answers FALSE and leaves *outFraction alone.
BOOL SightQueryLine(SightState *sight, const Coord3f *from, const Coord3f *to, u32 mask,
                    float *outFraction, float radius);
// The state value (1 or 2 selects the state-only solids) of the placement with that key.
void SightSetSolidEnabled(SightState *sight, u32 key, u32 value);
// That state; 0 for a key no placement has.
u32 SightGetSolidState(SightState *sight, u32 key);

// Counts for tools and tests.
unsigned SightGetPlacementCount(SightState *sight);
unsigned SightGetNodeCount(SightState *sight);
// The placements the last query tested (its stamps).
unsigned SightGetLastTestedCount(SightState *sight);

// ---- solid tests (planes as {nx, ny, nz, d}, outside where n . p + d > 0) ----------------------------
// A segment starting inside is not a hit.
BOOL SightSolidHit(unsigned planeCount, const ModelPlane *planes, const Coord3f *p,
                   const Coord3f *q, float *fraction);
// The planes moved out by radius; a start inside them is a hit at 0.
BOOL SightSolidHitRadius(unsigned planeCount, const ModelPlane *planes, const Coord3f *p,
                         const Coord3f *q, float radius, float *fraction);
// The corners of a convex solid: every meeting of three planes lying within 0.01 of all of them.
void SightSolidCorners(unsigned planeCount, const ModelPlane *planes, TArray<Coord3f> *corners);
