// The path element api: creating and loading the element, its point tests, route search, the
// directional walk, obstacle contacts, the walkable tile map and the outline debug display. Every
// call takes the element's PathState, except the creators.
#pragma once

#include <vector>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Map/Path/PathData.h"
#include "Engine/Map/Path/PathPoint.h"
#include "Engine/Map/Services/MsProgress.h"

enum : u32 {
    PATH_MAGIC          = 0xEEFE704C,
    PATH_FORMAT         = 12,
    PATH_SEQUENCE_FAST_SAVE = 0xFFFFFFFF,
};

// Record tags of the payload.
enum : unsigned {
    PATH_TAG_MAP_COUNTS       = 0,
    PATH_TAG_VERTICES         = 1,
    PATH_TAG_TRAPEZOIDS       = 2,
    PATH_TAG_ROOT             = 3,
    PATH_TAG_X_NODES          = 4,
    PATH_TAG_Y_NODES          = 5,
    PATH_TAG_SINK_NODES       = 6,
    PATH_TAG_SEEDS            = 7,
    PATH_TAG_MAPS             = 8,
    PATH_TAG_PORTALS          = 9,
    PATH_TAG_PORTAL_TRAPEZOIDS = 10,
    PATH_TAG_START_POINTS     = 11,
    PATH_TAG_PROP_INDEXES     = 12,
    PATH_TAG_OBSTACLES        = 13,
    PATH_TAG_CHECKSUM         = 14,
    PATH_TAG_END              = 255,
};

// Node references inside the payload.
enum : u32 {
    PATH_FIRST_X_NODE_INDEX    = 0,
    PATH_FIRST_Y_NODE_INDEX    = 0x40000000,
    PATH_FIRST_SINK_NODE_INDEX = 0x80000000,
    PATH_NULL_INDEX            = 0xFFFFFFFF,
};

// An element with no path maps that keeps its start points.
PathState *PathCreate(const u32 guid[4], unsigned startCount, const float *startPoints);
// Loads a bloated payload; NULL (with one error line for damaged data) when it does not parse.
// A NULL progress reports nothing.
PathState *PathBloat(const u32 guid[4], u32 bytes, const void *data, MsProgress *progress);
void PathDestroy(PathState *path);
// 1 unless the locally built data did not match the checksum stored with the map.
BOOL PathIsValid(const PathState *path);

// The prop and layer of a path map (0xFFFFFFFF for the terrain); both 0xFFFFFFFF, logged, for a
// map the element does not have.
void PathGetProp(const PathState *path, unsigned map, u32 *propIndex, u32 *propLayer);
// The path map of a prop's walkable layer, or 0 (the terrain) when it has none.
unsigned PathGetPropMap(const PathState *path, u32 propIndex, u32 propLayer);
// FALSE for an open map and for one past the element's maps.
BOOL PathIsMapBlocked(const PathState *path, unsigned map);
void PathBlockMap(PathState *path, unsigned map);
void PathUnblockMap(PathState *path, unsigned map);

// Writers of the payload's records; outside the Stripped stage every record carries its length.
void PathWriteHeader(unsigned stage, u32 sequence, TArray<u8> *out);
void PathWriteSeeds(unsigned stage, unsigned count, const float *points, TArray<u8> *out);
void PathWritePropIndexes(unsigned stage, unsigned count, const u16 *propIndexes, TArray<u8> *out);
void PathWriteObstacles(unsigned stage, const PathObstacleSet *set, TArray<u8> *out);
void PathWriteChecksum(unsigned stage, u32 stored, u8 mismatch, TArray<u8> *out);
void PathWriteEnd(unsigned stage, TArray<u8> *out);

// Obstacles. A placement is {x, y, radius}.
struct PathPlacement {
    float x, y, radius;
};
// FALSE (with an error line) when the rectangle's grid cannot be stored.
BOOL PathObstaclesBuild(const float rect[4], unsigned count, const PathPlacement *placements,
                        PathObstacleSet *out);
// Fills the set from a tag 13 payload of exactly `bytes` bytes; FALSE when it does not parse.
BOOL PathObstaclesRead(const u8 *data, u32 bytes, PathObstacleSet *out);
// The tag 13 payload without its record header.
void PathObstaclesWrite(const PathObstacleSet *set, TArray<u8> *out);
BOOL PathObstaclesContain(const PathObstacleSet *set, const float rect[4], const float point[2]);
float PathObstaclesQuery(const PathObstacleSet *set, const float rect[4], const float position[2],
                         const float vector[2], float radius, const float clip[4],
                         float outCenter[2], float *outRadius);

// Point location.
BOOL PathPointInTrapezoid(const float point[2], const PathTrapezoid *trapezoid);
float PathTrapezoidDistSq(const float point[2], const PathTrapezoid *trapezoid);
const PathTrapezoid *FindTrapezoid(PathState *path, const AgentPoint &point);
const PathTrapezoid *FindBufferTrapezoid(PathState *path, const AgentPoint &point);
const PathTrapezoid *PathLocatePoint(PathState *path, const AgentPoint &point, AgentPoint *out);
float PathTurn(const float a[2], const float b[2]);

// Route search and the directional walk.
void PathFind(PathState *path, const AgentPoint &start, const AgentPoint &goal, float costLimit,
              unsigned maxCount, unsigned *pathCount, AgentPoint *pathArray);
// Walks from start along a unit direction. Mode 0 slides along the walls it meets, corner by
// corner, until it can walk on, must stop, or has used the distance; any other mode stops at the
// first wall. Writes the points where the motion turns or changes path map; FALSE (0 points) when
// a bound is exceeded or the data cannot be followed. A start off the walkable space: TRUE, none.
BOOL PathDirWalk(PathState *path, const AgentPoint &start, const float direction[2],
                 float distance, unsigned mode, unsigned maxCount, unsigned *pathCount,
                 AgentPoint *pathArray);
BOOL PathWalkDirection(PathState *path, const AgentPoint &start, const float direction[2],
                       float distance, unsigned flags, unsigned maxCount, unsigned *pathCount,
                       AgentPoint *pathArray);

// The walkable tile map: one byte per 96-unit tile of the map rectangle (MsMapGetRect), rows from
// its top edge, 1 where no trapezoid of path map 0 covers the tile, else 0. A rectangle that is not
// a usable size gives no tiles.
enum : u32 {
    PATH_TILES_MAX_SIDE = 0x3FFFFF,
    PATH_TILES_MAX      = 1u << 26,
};
void PathFloodTiles(PathState *path, Coord2u *tileDims, TArray<u8> *tileMap);
// Clears the bytes of the dims[0] x dims[1] tiles whose corner {left x, top y} is given that the
// trapezoids of path map 0 cover; trapezoids reaching past the array are clipped to it.
void PathRasterTiles(const PathState *path, const float corner[2], const u32 dims[2], u8 *tiles);

// The outline display: shown (in the ARGB colour) when hidden, hidden when shown; an element
// without path maps shows nothing. Shown, its model joins the list the map renders.
void PathToggleDebugDisplay(PathState *path, const u32 *argb);
void PathAddDebugModels(PathState *path, TArray<HGrModel> *models);

// Element api entries.
BOOL PathContainsPoint(PathState *path, AgentPoint point);
BOOL PathIsPointValid(PathState *path, const float rect[4], AgentPoint point);
void PathQueryRoute(PathState *path, AgentPoint start, AgentPoint goal, float costLimit,
                    unsigned maxCount, unsigned *pathCount, AgentPoint *pathArray);
float PathQueryObstacle(PathState *path, const float rect[4], const float position[2],
                        const float vector[2], float radius, const float clip[4],
                        float obstacleCenter[2], float *obstacleRadius);

// Outline tracing of the terrain for the local build. A segment of the build: the start is the
// upper endpoint (greater y, then greater x); walls have map 0 and portal -1.
struct PathPointD {
    double x, y;
};
struct PathSegment {
    PathPointD start;
    PathPointD end;
    PathPointD vector;
    u16 map;
    i16 portal;
};

// Flags of a flood triangle and of a traced loop vertex.
enum : u32 {
    FLOOD_BLOCKED     = 0x01,
    FLOOD_STEEP       = 0x02,
    FLOOD_VISITED     = 0x04,
    FLOOD_FORCED      = 0x10,
    FLOOD_NEAR_FORCED = 0x20,
    FLOOD_LOOP_END    = 0x40,
};

struct PathTracePos {
    float x, y;
    bool operator==(const PathTracePos &) const = default;
};
struct PathTraceVertex {
    PathTracePos pos;
    u32 flags;
};

// What one call traced, seed by seed: the loops as followed and as kept after simplification, each
// loop ended by a FLOOD_LOOP_END vertex; and at the end, per tile of the (w + 2) x (h + 2) grid,
// bit 0 and bit 1 for its flooded triangles. For tools, tests and benchmarks.
struct PathTraceDebug {
    std::vector<std::vector<PathTraceVertex>> raw;
    std::vector<std::vector<PathTraceVertex>> simplified;
    std::vector<u8> flooded;
};

// Appends the walls around the terrain reachable from the seeds, then shuffles the whole list.
// `samples` holds w x h heights, row-major from the map corner {left x, top y}; seeds are (x, y)
// pairs and forced lines pairs of such points (forcedCount points, an even number). A grid with w
// or h below 2, or no seed, adds nothing.
void PathTraceOutlines(unsigned slopeSet, unsigned w, unsigned h, const float *samples,
                       const float corner[2], unsigned flagBit0, unsigned seedCount,
                       const float *seeds, unsigned forcedCount, const float *forced,
                       TArray<PathSegment> *segments, PathTraceDebug *debug = nullptr);
// The final step of the tracing: the list's fixed-seed shuffle.
void PathShuffleSegments(TArray<PathSegment> *segments);
// Simplifies one closed loop in place (its last vertex repeats the first); returns the kept
// count, 0 when fewer than 4 remain. `triFlags` holds the flags of the triangle grid, two per
// tile (upper-left half first), dims[0] x dims[1] tiles row-major over `bounds` {x0, y0, x1, y1};
// chords never cross a forced tile.
unsigned PathFloodSimplify(PathTraceVertex *vertices, unsigned count, const float bounds[4],
                           const u32 dims[2], const u8 *triFlags);

// ---- the local build ------------------------------------------------------------------------------
// Segment intersection tree: for each new segment, where it must be cut against the segments
// inserted before it. isNew is 0 where the cut lies on an earlier segment's endpoint.
struct PathCut {
    double t;
    u32 isNew;
};
struct PathBspTree;
PathBspTree *PathBspCreate();
void PathBspDestroy(PathBspTree *tree);
// Answers the number of cuts (sorted, merged) and the segment clipped to the first and last of
// them, which is inserted; 0 when the segment lies wholly on earlier ones and adds nothing. The
// cuts stay valid until the next call.
unsigned PathBspInsert(PathBspTree *tree, const PathSegment &segment, const PathCut **cuts,
                       PathSegment *clipped);

// What the build reads: segments, portal records and seeds, each grouped by ascending map.
struct PathBuildPortal {
    u16 map;
    u16 otherMap;
    u16 portalId;
    u8 sides;  // 1 and 2 name the line's sides as delivered
};
struct PathBuildSeed {
    double x, y;
    u16 map;
};
struct PathBuildInput {
    TArray<PathSegment> segments;
    TArray<PathBuildPortal> portals;
    TArray<PathBuildSeed> seeds;
};
// Map 0 seeds of the stripped payload, quantised to multiples of 4; FALSE (logged) for a seed
// outside +-131,071.
BOOL PathBuildAddSeeds(unsigned count, const float *xy, PathBuildInput *input);
// Seeds, segments and portal records of a pathing point list. Zero-length or non-finite segments
// are dropped with a debug line. FALSE (logged) for more portals on one map than an index holds.
BOOL PathBuildAddPoints(unsigned count, const PathPoint *points, PathBuildInput *input);
// Builds every map and appends the bloated tag 8 record; FALSE (logged) when a map cannot be built
// or fewer maps result than propEntryCount. *mapCount receives the maps written.
BOOL PathBuildWriteMaps(const PathBuildInput &input, unsigned propEntryCount, MsProgress *progress,
                        TArray<u8> *out, unsigned *mapCount);

// ---- the import ------------------------------------------------------------------------------------
// The elements the import reads, by name only: the path module includes none of them.
struct ClientTerrain;
struct Props;
struct ZonesElement;
struct CollisionElement;
// How the import reads them; the map core installs its own, tools and tests theirs. Every call
// must accept a NULL element.
struct PathImportCalls {
    // The terrain's w x h samples, row-major from the map's left x and top y.
    void (*terrainGetGrid)(ClientTerrain *terrain, Coord2u *dims, TArray<float> *samples);
    // Append pathing points and forced-line point pairs.
    void (*collisionGetPathData)(CollisionElement *collision, TArray<PathPoint> *points,
                                 TArray<Coord2f> *pairs);
    void (*propsGetPathData)(Props *props, TArray<PathPoint> *points, TArray<Coord2f> *pairs);
    // Entry i: the prop owning path map i (entry 0 the terrain).
    const u16 *(*propsGetPathMapProps)(Props *props, unsigned *count);
    // The obstacle build's zone placements (x, y, radius).
    void (*zonesGetPlacements)(ZonesElement *zones, TArray<PathPlacement> *placements);
};
// NULL restores calls that read nothing.
void PathSetImportCalls(const PathImportCalls *calls);

struct PathImportResult {
    u32 checksum;  // XOR of the CRC-32 of the built tag 8 and tag 13 payloads
    u32 stored;
    u8 mismatch;
    u32 mapCount;
};
// Bloats a stripped payload into out (appending). 0 when the payload does not parse or a map
// cannot be built (logged); result (may be NULL) receives the checksums.
BOOL PathImport(unsigned slopeSet, const float rect[4], u32 buildFlags, u32 stripBytes,
                const void *stripData, ClientTerrain *terrain, Props *props, ZonesElement *zones,
                CollisionElement *collision, MsProgress *progress, TArray<u8> *out,
                PathImportResult *result = nullptr);
