// A recording device, and hand-made draw batches for the back end's geometry callbacks.
#pragma once

#include <vector>

#include "Engine/Gr/GrGeoset.h"
#include "Tests/Engine/Gr/GrTransformFixture.h"

class GrGeometryTest : public GrTransformTest {
protected:
    // Runs one batch with one draw of a geoset (DDI_CMD_DRAW_GEOSET) or dynaset on the default
    // device, as the model pass would write it.
    static u32 Draw(u32 type, u32 geometryId, u32 viewId = 0) {
        std::vector<u8> buf(DDI_BATCH_BYTES + DDI_DRAW_BYTES);
        u8 *batch = buf.data();
        DdiSetU32(batch, DDI_HDR_SIZE, DDI_BATCH_BYTES);
        DdiSetU32(batch, DDI_HDR_TYPE, DDI_CMD_DRAW_BATCH);
        DdiSetU32(batch, DDI_BATCH_BATCH_BYTES, (u32)buf.size());
        u8 *draw = batch + DDI_BATCH_BYTES;
        DdiSetHeader(draw, DDI_DRAW_BYTES, type);
        DdiSetU32(draw, DDI_DRAW_GEOMETRY, geometryId);
        DdiSetU32(draw, DDI_DRAW_VIEW, viewId);
        return DdiRecordExecute(GrDeviceGetDefaultId(), (u32)buf.size(), buf.data());
    }
};
