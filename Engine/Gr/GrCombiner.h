// The model transform combiner: between the transforms a model's caller sets in its slots and
// the matrices its geometry needs. Each group of a submodel's geoset or dynaset follows one slot
// or the equal-weight blend of two to four; the combiner keeps one combined matrix per group (a
// submodel's run of groups is its palette), stores each slot's matrix inside that array where it
// can, computes the blends with a precompiled instruction list, and keeps world spheres per group
// and a world bound per submodel.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMatrix.h"

// A submodel's geometry, as the model keeps it: a geoset or a dynaset, and its world bound.
struct GrCombinerSubmodel {
    CIGrGeoset *geoset;
    CIGrDynaset *dynaset;
    GrBound worldBound;
};

struct GrCombinerSphere {
    float v[4];  // x, y, z, radius
};

struct GrCombinerDynasetBound {
    CIGrDynaset *dynaset;
    u32 firstBound;  // its run's first entry in m_combinedBound
};

struct GrCombiner {
    TArray<GrCombinerDynasetBound> m_dynasetToBound;
    TArray<GrBound> m_combinedBound;
    u32 m_combinedDirty = 0;
    TArray<u32> m_submodelRange;
    TArray<GrMatrix> m_combinedTransform;
    TArray<GrCombinerSphere> m_combinedTransformedBound;
    TArray<u32> m_instruction;
    TArray<u32> m_worldToCombined;
    u32 m_debugId = 0;  // the model's, for messages
};

// At construction, after geometry changes (restore the saved slots afterwards) and after an
// invalid instruction. Every combined matrix starts zero.
void GrCombinerBuild(GrCombiner *c, unsigned submodelCount, const GrCombinerSubmodel *submodels);
// Brings the combined matrices, the world spheres and every submodel's world bound up to date.
void GrCombinerEvaluate(GrCombiner *c, unsigned submodelCount, GrCombinerSubmodel *submodels);
// Stores the current world transform in a slot; a bad one (rows of infinite length, a
// translation of 1,000,000 or more) is replaced by the identity and reported at most 8 times a
// run.
void GrCombinerSetTransform(GrCombiner *c, unsigned index);
void GrCombinerStoreTransform(GrCombiner *c, unsigned index, const GrMatrix *m);
void GrCombinerResetTransform(GrCombiner *c, unsigned index);
void GrCombinerLoadTransform(const GrCombiner *c, unsigned index, GrMatrix *out);
// Every slot's matrix in slot order, and back into the slots that still exist after a rebuild.
void GrCombinerSaveTransforms(const GrCombiner *c, TArray<GrMatrix> *saved);
void GrCombinerRestoreTransforms(GrCombiner *c, const TArray<GrMatrix> &saved);
// A submodel's palette.
void GrCombinerGetSubmodelRun(const GrCombiner *c, unsigned submodel, unsigned *count,
                              const GrMatrix **matrices);

// Tests: the run's bad-transform message count back to 0.
void GrCombinerResetForTest();
