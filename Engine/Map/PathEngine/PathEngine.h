// The bridge to an optional outside path-finding component: when one is provided, a map's mesh
// chunk answers its straight walks, traces and altitudes; when none is, the bridge holds nothing
// and the map keeps to its trapezoids. Positions cross the bridge as integers.
//
// The component is reached only through a provider: a table whose open/entry/close calls stand for
// loading it, taking its entry point and freeing it. The shipped provider is "absent": nothing is
// ever loaded or looked for by name.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Map/Path/PathData.h"

// A mesh position; cell -1 is off the mesh.
struct PePosition {
    i32 x, y, cell;
};

// Receives the component's errors; the answer is the component's to interpret.
class IPeErrorHandler {
public:
    virtual ~IPeErrorHandler() = default;
    virtual int HandleError(const char *type, const char *description,
                            const char *const *attributes) = 0;
};

class IPeShape {
public:
    virtual ~IPeShape() = default;
};

class IPePath {
public:
    virtual u32 Size() const = 0;
    virtual PePosition Position(u32 index) const = 0;
    virtual void Release() = 0;
};

class IPeCollision {
public:
    // The line that was hit: x0, y0, x1, y1.
    virtual void GetCollidingLine(i32 line[4]) const = 0;
    virtual void Release() = 0;
};

class IPeMesh {
public:
    virtual PePosition PositionNear(i32 x, i32 y, i32 verticalRange) = 0;
    virtual float Height(const PePosition &position) = 0;
    virtual void PrepareCollision(IPeShape *shape, const char *const *attributes) = 0;
    virtual void PreparePathfinding(IPeShape *shape, const char *const *attributes) = 0;
    // NULL context: no other agents. NULL answers: no path, no collision.
    virtual IPePath *FindShortestPath(IPeShape *shape, const void *context, const PePosition &start,
                                      const PePosition &goal) = 0;
    virtual IPePath *MakeCurvedPath(IPeShape *shape, const void *context, IPePath *path,
                                    i32 startVectorX, i32 startVectorY, i32 endVectorX,
                                    i32 sectionLength, float turnRatio1, float turnRatio2) = 0;
    virtual IPeCollision *FirstCollision(IPeShape *shape, const void *context,
                                         const PePosition &from, i32 x, i32 y) = 0;
};

class IPeEngine {
public:
    // coords: x, y pairs.
    virtual IPeShape *NewShape(u32 vertexCount, const i32 *coords) = 0;
    virtual IPeMesh *LoadMesh(const char *format, const void *data, u32 bytes,
                              const char *const *attributes) = 0;
    virtual void DeleteAllObjects() = 0;
};

typedef IPeEngine *(*PeEntryProc)(IPeErrorHandler *handler);

struct PeProvider {
    void *(*open)();                         // the component, or NULL when it is missing
    PeEntryProc (*getEntry)(void *module);   // NULL when it has no entry point
    void (*close)(void *module);
};

// The shipped provider: the component is missing.
const PeProvider *PeGetAbsentProvider();
// NULL restores the shipped provider. Bridges keep the provider they were made with.
void PeSetProvider(const PeProvider *provider);

struct PeBridge;

PeBridge *PeCreate();
// A bridge with the mesh loaded; without a mesh for 0 bytes or a missing component; NULL when the
// component refuses the mesh.
PeBridge *PeLoad(u32 meshBytes, const void *mesh);
void PeDestroy(PeBridge *bridge);  // NULL is allowed
BOOL PeIsLoaded(const PeBridge *bridge);
// FALSE (altitude 0) off the mesh; heights grow towards negative z.
BOOL PeQueryAltitude(PeBridge *bridge, const AgentPoint *point, float *altitude);
// At most two points: the contact and the end of the slide (one with noSlide set, or when nothing
// is hit); none when the start is off the mesh.
void PeWalk(PeBridge *bridge, const AgentPoint *from, const float vector[2], u32 noSlide,
            unsigned maxCount, unsigned *count, AgentPoint *points);
void PeTrace(PeBridge *bridge, const AgentPoint *from, const AgentPoint *to, u32 curved,
             float unused, unsigned maxCount, unsigned *count, AgentPoint *points);
