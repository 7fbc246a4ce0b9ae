// Geosets: static indexed geometry of one vertex format, its vertices optionally split into
// transform groups (consecutive vertex ranges in group order). The back end builds its buffers
// from a geoset through two upward callbacks and keeps them until the geoset's id is released.
// Geosets also answer ray queries: an exact line, a line thickened to a radius, or a cone.
//
// Geoset contents come from model and terrain files: creation replaces an index past the vertex
// count, a group word past the group count and a non-finite or runaway position by 0, and logs
// that once per geoset.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrId.h"

DECLARE_HANDLE(HGrGeoset);

// The access key of geosets and the dynaset family.
constexpr u32 GR_GEOMETRY_KEY = HandleKey("grgm");

enum : u32 {
    GR_GEOSET_ADOPT_INDICES  = 1,  // the index buffer (MemAlloc'd) is taken over, else copied
    GR_GEOSET_ADOPT_VERTICES = 2,  // the vertex buffer likewise
};

class CIGrGeoset;

HGrGeoset GrGeosetCreate(u32 vertexCount, u32 fvf, const void *vertices, u32 indexCount,
                         const u16 *indices, u32 flags);
HGrGeoset GrGeosetCreateGrouped(u32 vertexCount, u32 fvf, const void *vertices, u32 indexCount,
                                const u16 *indices, u32 groupCount, const u32 *groupTransformCounts,
                                u32 transformIndexCount, const u32 *transformIndices, u32 flags);
// The object with one reference and no handle.
CIGrGeoset *GrGeosetCreateObject(u32 vertexCount, u32 fvf, const void *vertices, u32 indexCount,
                                 const u16 *indices, u32 flags);
// A copy of the source's geometry with another index list.
HGrGeoset GrGeosetCreateShared(HGrGeoset source, u32 indexCount, const u16 *indices, u32 flags);
// New indices and a vertex count in use; the back ends rebuild their buffers.
void GrGeosetSetIndices(HGrGeoset geoset, u32 indexCount, const u16 *indices, u32 vertexLimit,
                        u32 flags);

CIGrGeoset *GrGeosetFromHandle(HGrGeoset geoset);
void GrGeosetAddRef(CIGrGeoset *geo);
void GrGeosetRelease(CIGrGeoset *geo);
// Between a geoset and its id object (models keep geometry of both kinds as id objects).
CIGrIdObject *GrGeosetIdObject(CIGrGeoset *geo);
CIGrGeoset *GrGeosetFromIdObject(CIGrIdObject *object);

// Queries for the model code.
u32 GrGeosetGetId(const CIGrGeoset *geo);
u32 GrGeosetGetGroupCount(const CIGrGeoset *geo);
u32 GrGeosetGetIndexCount(const CIGrGeoset *geo);
u32 GrGeosetGetVertexCount(const CIGrGeoset *geo);  // in use
u32 GrGeosetGetFvf(const CIGrGeoset *geo);
u32 GrGeosetGetTransformRange(const CIGrGeoset *geo);
// Per group its transform count; the groups' slots follow one another in transformIndices.
void GrGeosetGetGroupTransforms(const CIGrGeoset *geo, const u32 **groupTransformCounts,
                                const u32 **transformIndices);
// One bound per group in use.
void GrGeosetGetGroupBounds(const CIGrGeoset *geo, GrBound *bounds);
// Converts the vertices in use to destFvf at *vertexBase (through the group matrices when given),
// transforms texture set 0 by texTransform, appends the indices offset by *vertexBase, and
// advances both bases.
void GrGeosetAppendTo(const CIGrGeoset *geo, void *destVertices, u32 destFvf, u16 *destIndices,
                      u32 *vertexBase, u32 *indexBase, const GrMatrix *matrices,
                      const GrMatrix *texTransform);
// For a texture set the geoset's format lacks: writes value (or zeros) into that set of the
// geoset's vertices in a destination array of format fvf.
void GrGeosetFillTexCoord(const CIGrGeoset *geo, void *vertices, u32 fvf, u32 stride,
                          const float value[2], u32 set);
void GrGeosetClearTexCoord(const CIGrGeoset *geo, void *vertices, u32 fvf, u32 stride, u32 set);

// Upward callbacks (slots 16 and 17).
void GrGeosetGetIndexInfo(u32 geosetId, u32 *indexCount, const u16 **indices, u32 *vertexCount);
void GrGeosetGetVertexInfo(u32 geosetId, u32 *vertexCount, const void **vertices, u32 *fvf);

// Ray queries against the geoset placed by the world transform (or one matrix per group). dist
// is in and out, in units of the direction's length; TRUE when it became smaller. Only faces
// turned towards the ray are hit.
BOOL GrGeosetIntersectRayRadius(HGrGeoset geoset, const Coord3f *origin, const Coord3f *direction,
                                float radius, float *dist);
BOOL GrGeosetIntersectRayCone(HGrGeoset geoset, const Coord3f *origin, const Coord3f *direction,
                              float spread, float *dist);
BOOL GrGeosetIntersectWithMatrices(const CIGrGeoset *geo, const GrMatrix *groupMatrices,
                                   const Coord3f *origin, const Coord3f *direction, float spread,
                                   float *dist);
// Appends the model-space corners of every triangle the cylinder touches.
void GrGeosetCollectRayHits(HGrGeoset geoset, const Coord3f *origin, const Coord3f *direction,
                            float radius, TArray<Coord3f> *hits);

// Frees the shared scratch arrays.
void GrGeosetShutdown();
