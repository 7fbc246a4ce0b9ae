// Cloth: a dynaset whose vertices are simulated. The first vertices of every detail level are
// locked to the model's transforms and follow them rigidly; the rest are point masses moved by
// Verlet integration at a fixed 30 steps a second, held together by distance constraints, pushed
// out of simple colliders and optionally drawn back toward their skinned rest place (soft lock).
// Drawing interpolates between the last two steps and re-bases the result on the model's current
// transform. Positions are in the cloth's own space at creation, world space once simulated.
#pragma once

#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrEffect.h"
#include "Engine/Gr/GrModel.h"

DECLARE_HANDLE(HGrCloth);

// Creation flags.
enum : u32 {
    GR_CLOTH_TWO_SIDED  = 1,  // back faces drawn from a second copy of the vertices
    GR_CLOTH_NORMALIZE  = 2,  // unit normals
    GR_CLOTH_ALL_GROUPS = 4,  // every vertex has a transform group (needed for soft lock)
};

// Collider shapes, given in the space of a model transform slot.
enum : u32 {
    GR_CLOTH_COLLIDER_CYLINDER = 0,  // half-infinite: start point, axis direction, radius
    GR_CLOTH_COLLIDER_PLANE    = 1,  // point, normal
    GR_CLOTH_COLLIDER_SPHERE   = 2,  // centre, radius
};

// vertices: vertexCount records of a position and texSets (1 to 4) texture pairs. vertGroups
// (vertexCount entries with GR_CLOTH_ALL_GROUPS, else numLockedVerts; NULL for zeros) index the
// submodel's transform list; the last four group arguments are the dynaset's groups.
HGrCloth GrClothCreate(unsigned texSets, unsigned vertexCount, const void *vertices,
                       unsigned indexCount, const u16 *indices, unsigned numLockedVerts,
                       const u32 *vertGroups, unsigned groupCount, const u32 *groupTransformCounts,
                       unsigned transformIndexCount, const u32 *transformIndices, u32 flags);
// Replaces a level's constraints: count index pairs and their rest lengths.
void GrClothSetConstraints(HGrCloth cloth, unsigned level, unsigned count, const u16 *pairs,
                           const float *restLengths);
// The reduced level 1: the first vertexCount vertices of level 0 with their own indices; every
// further level-0 vertex is rebuilt from three weighted level-1 sources.
void GrClothAddLodLevel(HGrCloth cloth, unsigned vertexCount, unsigned indexCount,
                        const u16 *indices, const float *weights, const u16 *sources);
void GrClothSetLod(HGrCloth cloth, unsigned level);
// One weight per free vertex of level 0: 0 free, 1 held at the skinned rest place.
void GrClothSetSoftLock(HGrCloth cloth, unsigned count, const float *weights);
void GrClothAddCollider(HGrCloth cloth, u32 type, u32 transformSlot, const Coord3f *point,
                        const Coord3f *vector, float radius);
// At most one step a call. acceleration in world units per second squared; iterations solver
// passes; inertia divides the pull against the anchor's motion.
void GrClothUpdate(HGrCloth cloth, float dt, unsigned iterations, HGrModel model,
                   unsigned submodel, const Coord3f *acceleration, float inertia);
// The switch of every cloth: off, updates do nothing and cloths draw nothing.
void GrClothEnable(BOOL on);
// Registers the vertex writers; later calls do nothing (GrRegister runs it).
void GrClothRegister();

// ---- inside the graphics core -------------------------------------------------------------------

// The simulation rate.
constexpr float GR_CLOTH_STEP = 1.0f / 30.0f;

// Writes count vertices: position, normal (negated for the back side) and the texture pairs.
class IGrClothWriter {
public:
    virtual void Write(void *dest, const Coord3f *positions, const Coord3f *normals,
                       const float *texCoords, unsigned count) const = 0;

protected:
    ~IGrClothWriter() = default;
};
// NULL when none is registered for the texture set count and side (0 front, 1 back).
const IGrClothWriter *GrClothFindWriter(unsigned texSets, unsigned side);

class CIGrCloth final : public CIGrDynaset {
public:
    struct Constraint {
        u32 index[2];
        float restLength;
    };
    struct Collider {
        u32 type;
        u32 transformSlot;
        Coord3f point;
        Coord3f vector;
        float radius;
    };
    struct Rebuild {
        float weight[3];
        u16 source[3];
    };
    // One detail level's points; the two position buffers swap roles every step.
    struct ControlPoints {
        TArray<Coord3f> positions[2];
        unsigned current = 0;
        TArray<Constraint> constraints;
        TArray<Coord3f> lockedRest;
        TArray<Coord3f> lockedTarget;

        unsigned GetPositionCount() const { return positions[0].Count(); }
        Coord3f *Cur() { return positions[current].Ptr(); }
        Coord3f *Prev() { return positions[current ^ 1].Ptr(); }
    };

    CIGrCloth(unsigned groupCount, const u32 *groupTransformCounts, unsigned transformIndexCount,
              const u32 *transformIndices);

    u32 GetDebugId() override { return m_debugId; }
    u32 GetVertexFvf() override { return m_fvf; }
    u32 GetVertexCount() override;
    u32 GetIndexCount() override;
    void OutputVertices(u32 vertexCount, void *vertices, u32 vertexFvf, u32 indexCount,
                        u16 *indices, const GrMatrix *matrix, CIGrView *view, BOOL *transformed,
                        u32 extra) override;

    void BuildLevel(unsigned level, unsigned count, const Coord3f *positions, unsigned indexCount,
                    const u16 *indices);
    void Update(float dt, unsigned iterations, CIGrModel *model, unsigned submodel,
                Coord3f acceleration, float inertia);
    void SetLod(unsigned level);

    ControlPoints m_cps[2];
    u32 m_debugId = 0;
    BOOL m_twoSided = FALSE;
    BOOL m_resetPending = TRUE;
    u32 m_flags = 0;
    u32 m_fvf = 0;
    TArray<u16> m_ib[2];
    GrMatrix m_anchor;
    GrMatrix m_prevAnchor;
    float m_anchorScale = 1.0f;
    unsigned m_lodLevel = 0;
    float m_stepTime = 0;
    TArray<Coord3f> m_normals;
    TArray<Coord3f> m_normalsPrev;
    unsigned m_numLockedVerts = 0;
    unsigned m_numLodLevels = 1;
    TArray<Collider> m_colliders;
    unsigned m_vertexSize = 0;
    TArray<float> m_texCoords;  // 2 x m_texSets floats a vertex
    unsigned m_texSets = 1;
    TArray<Rebuild> m_rebuild;
    TArray<u32> m_vertGroups;
    TArray<Coord3f> m_restPositions;
    TArray<float> m_softLock;
};

CIGrCloth *GrClothFromHandle(HGrCloth cloth);
