// Effects drawn as the back end draws a dynaset: counts and geometry through the upward
// callbacks, with the current view.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrEffect.h"
#include "Tests/Engine/Gr/GrGeosetFixture.h"

struct GrEffectOutput {
    std::vector<GrEffectVertex> v;
    std::vector<u16> idx;
    BOOL transformed = 5;
};

class GrEffectTest : public GrGeometryTest {
protected:
    void SetUp() override {
        GrGeometryTest::SetUp();
        GrEffectSeed(12345);
    }
    // Writes the effect out with the submodel matrix (identity when NULL) and render flags.
    static GrEffectOutput Pull(HHandle effect, const GrMatrix *matrix = nullptr, u32 extra = 0) {
        const DdiCallbacks *cb = GrDeviceGetCallbacks();
        u32 id = GrDynasetFromHandle((HGrDynaset)effect)->m_id;
        EXPECT_EQ(cb->GrDynasetDdiGetFvf(id), GR_EFFECT_FVF);
        GrEffectOutput out;
        out.v.resize(cb->GrDynasetDdiGetVertexCount(id));
        out.idx.resize(cb->GrDynasetDdiGetIndexCount(id));
        GrMatrix identity;
        GrMatrixSetIdentity(&identity);
        GrViewState view;
        cb->GrDynasetOutputVertices((u32)out.v.size(), out.v.data(), GR_EFFECT_FVF,
                                    (u32)out.idx.size(), out.idx.data(), id, view.id,
                                    matrix ? matrix : &identity, &out.transformed, extra);
        return out;
    }
};
