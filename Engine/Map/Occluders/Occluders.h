// The occluders element: large opaque quads of a map kept in a ball tree by centre, so that the
// quads near the eye are handed to the graphics core's occlusion set-up each frame. The chunk
// always uses 1-byte tags and has no bloat step.
#pragma once

#include <string>

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrModel.h"

struct OccludersElement;

constexpr u32 OCCLUDERS_MAGIC   = 0x46554342;  // "BCUF"
constexpr u32 OCCLUDERS_VERSION = 1;
// Occluders whose centre lies within this distance of the eye are handed on.
constexpr float OCCLUDERS_RANGE = 20000.0f;

OccludersElement *OccludersCreate();
// NULL when the chunk is bad. An occluder that is not a quad is skipped with a log line.
OccludersElement *OccludersLoad(u32 bytes, const void *data);
void OccludersDestroy(OccludersElement *occluders);
// Appends four points for every occluder within range of eye; *quadCount receives their number.
void OccludersGetQuads(OccludersElement *occluders, const Coord3f *eye, TArray<Coord3f> *points,
                       u32 *quadCount);
void OccludersAddDebugModels(OccludersElement *occluders, TArray<HGrModel> *models);
// The display of occluder planes is a development-build feature: this only logs.
void OccludersToggleDisplay(OccludersElement *occluders);

unsigned OccludersGetCount(const OccludersElement *occluders);
// The ball tree in the form "(pivotA pivotB A:child B:child)" by occluder id, "-" for none; the
// tree is rebuilt first when a load asked for it.
std::string OccludersDescribeTree(OccludersElement *occluders);
