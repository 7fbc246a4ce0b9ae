// Dynasets: geometry the caller rewrites whenever it likes. The back end keeps no copy: each time
// it draws one it asks, through the upward callbacks, for the format and counts and has the
// dynaset write its vertices and indices straight into the back end's buffers. The procedural
// effects derive from the same base and produce their geometry while it is written out.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrId.h"

DECLARE_HANDLE(HGrDynaset);

class CIGrView;

// The dynaset base: an id object of kind 2 with its groups and bound.
class CIGrDynaset : public CIGrIdObject {
public:
    // groupCount 0 is taken as 1; counts absent: 1 each; indices absent: zeros. The index array
    // holds max(groupCount, transformIndexCount) entries.
    CIGrDynaset(unsigned groupCount, const u32 *groupTransformCounts, unsigned transformIndexCount,
                const u32 *transformIndices);
    ~CIGrDynaset() override;

    virtual u32 GetDebugId();
    virtual u32 GetVertexFvf() = 0;
    // Writes the geometry into the back end's buffers; *transformed = 1 when the conversion has
    // applied the group transforms.
    virtual void OutputVertices(u32 vertexCount, void *vertices, u32 vertexFvf, u32 indexCount,
                                u16 *indices, const GrMatrix *matrix, CIGrView *view,
                                BOOL *transformed, u32 extra) = 0;
    virtual u32 GetIndexCount();
    virtual u32 GetVertexCount() = 0;

    GrBound m_bound{};
    TArray<u32> m_groupTransformCount;
    TArray<u32> m_transformIndex;
    u32 m_transformRange = 1;
    u32 m_groupCount = 1;
};

// The dynaset of caller-filled buffers.
HGrDynaset GrDynasetCreate(u32 fvf, unsigned transformIndex);
void *GrDynasetLockVertices(HGrDynaset dynaset, unsigned vertexCount);
void GrDynasetUnlockVertices(HGrDynaset dynaset, const Coord3f *boundMin, const Coord3f *boundMax);
u16 *GrDynasetLockIndices(HGrDynaset dynaset, unsigned indexCount);
void GrDynasetUnlockIndices(HGrDynaset dynaset);
// Index lists that never change; count 0 frees the list (the dynaset draws without indices).
void GrDynasetSetIndices(HGrDynaset dynaset, unsigned count, const u16 *indices);
// The object behind a handle of the geometry family that must be a dynaset.
CIGrDynaset *GrDynasetFromHandle(HGrDynaset dynaset);
// The vertex size of a dynaset's format (texture sets counted up to the highest one present).
unsigned GrDynasetVertexSize(u32 fvf);

// Group queries of the model combiner: one copy of the whole bound per group.
void GrDynasetGetGroupBounds(const CIGrDynaset *dynaset, GrBound *bounds);
void GrDynasetGetGroupTransforms(const CIGrDynaset *dynaset, const u32 **groupTransformCounts,
                                 const u32 **transformIndices);
// A box beyond 1,000,000 units on any axis gives the zero bound.
void GrDynasetSetBounds(CIGrDynaset *dynaset, const Coord3f *min, const Coord3f *max);
void GrDynasetClearBounds(CIGrDynaset *dynaset);

// Upward callbacks (slots 10 to 13).
u32 GrDynasetDdiGetFvf(u32 dynasetId);
u32 GrDynasetDdiGetIndexCount(u32 dynasetId);
u32 GrDynasetDdiGetVertexCount(u32 dynasetId);
void GrDynasetOutputVertices(u32 vertexCount, void *vertices, u32 fvf, u32 indexCount,
                             u16 *indices, u32 dynasetId, u32 viewId, const GrMatrix *matrix,
                             BOOL *transformed, u32 extra);
