// Diagnostic effect models of an instance: collision volumes, path lines, normals, skinning,
// bounding cylinders, lights and sound sources, chosen by ModelSetEffect. Shapes read from the
// model file are built once per geometry and kept on it.
#pragma once

#include <span>
#include <vector>

#include "Engine/Model/Model.h"

class CModel;

// Effect kinds.
enum : u32 {
    MODEL_EFFECT_NONE = 0,
    MODEL_EFFECT_PLANES = 1,
    MODEL_EFFECT_COLLISION = 2,
    MODEL_EFFECT_COLLISION_PLANES = 3,
    MODEL_EFFECT_PATHS = 4,
    MODEL_EFFECT_NORMALS = 5,
    MODEL_EFFECT_SKINNING = 6,
    MODEL_EFFECT_BOUND0 = 7,
    MODEL_EFFECT_BOUND1 = 8,
    MODEL_EFFECT_LIGHTS = 9,
    MODEL_EFFECT_SOUNDS = 10,
};

// At most this many planes of one collision layer make its volume.
constexpr unsigned MDL_VOLUME_MAX_PLANES = 64;

// Closes the effect model, if any; the kind stays for the next build.
void MdlTexCloseEffect(CModel *model);
// Closes the current effect model, stores the kind and builds the new one.
void MdlTexSetEffectKind(CModel *model, u32 kind);
// With a kind set: closes and rebuilds the effect model; FALSE without one.
BOOL MdlTexRebuildEffect(CModel *model);
// Builds m_grEffectModel for the kind (there must be none); FALSE when nothing was built.
BOOL MdlTexBuildEffect(CModel *model, u32 kind);

// Keeps the points of poly on the side where plane.{a, b, c} . p + plane.d >= 0 (points within
// 1e-8 of it count as on it).
void MdlClipPolygon(std::vector<Coord3f> *poly, const ModelPlane &plane);
// The faces of the convex volume {p : a x + b y + c z + d <= 0 for every plane}, one polygon per
// usable plane (empty for one that bounds nothing). Planes are scaled to unit normals (unitPlanes,
// when given, receives them, one per face); planes with a zero or non-finite normal are skipped,
// as are planes past the limit. *skipped counts both.
std::vector<std::vector<Coord3f>> MdlConvexVolume(std::span<const ModelPlane> planes, unsigned *skipped,
                                                  std::vector<ModelPlane> *unitPlanes = nullptr);

// Counts of the path shapes of a record list (for tests): wall quads wide and narrow, flat strips
// wide and narrow, and point squares.
struct MdlPathCounts {
    unsigned wideWalls, narrowWalls, wideStrips, narrowStrips, points;
};
MdlPathCounts MdlCountPathShapes(std::span<const ModelPathRecord> records);
