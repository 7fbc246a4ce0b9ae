// Inside the graphics core: the model object, for the render submission and tests.
#pragma once

#include "Engine/Gr/GrCombiner.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrModel.h"

class CIGrView;

class CIGrModel : public CIGrIdObject {
public:
    CIGrModel();
    ~CIGrModel() override;

    u32 m_cachedCount = 0;
    GrCombiner m_combiner;
    u32 m_debugId = 0;
    CIGrView *m_frustum = nullptr;
    HGrLightZone m_lightZone = nullptr;  // a handle of our own on the zone
    HGrLightZone m_lightSet = nullptr;
    u32 m_renderLayer = 0;
    TArray<GrMatrix> m_texTransform2;
    u32 m_renderRefCount = 0;
    TArray<GrSubmodel> m_submodel;
    TArray<GrMatrix> m_texTransform;
    // The combiner's view of the submodels' geometry; world bounds are copied into the records.
    TArray<GrCombinerSubmodel> m_combinerSubmodel;
};

// Brings the combiner up to date when it is dirty or the model has dynasets.
void IGrModelEvaluate(CIGrModel *model);

// The render submission's sort stage, for tests and benchmarks.
enum : unsigned {
    GR_SORT_TYPE_NONE     = 0,
    GR_SORT_TYPE_STATE    = 1,  // by the shader's depth key, the texture set's, then the view
    GR_SORT_TYPE_DEPTH    = 2,  // back to front
    GR_SORT_TYPE_IDS      = 3,  // by shader, texture set and view ids
};
unsigned GrRenderGetSortType(unsigned group);
// Below 0: a goes first; above: b does. Type 1 reads the depth keys of the last submission.
int GrRenderCompare(unsigned sortType, const GrSubmodel *a, const GrSubmodel *b);
// In the comparison's order; records that compare equal keep their order.
void GrRenderSort(unsigned sortType, GrSubmodel **records, unsigned count);
// The groups as the last submission left them (GR_SORTS arrays; the chain is not kept in them).
const GrSortGroup *GrRenderGetSortGroups();
// Frees the groups and depth keys.
void GrRenderShutdown();
