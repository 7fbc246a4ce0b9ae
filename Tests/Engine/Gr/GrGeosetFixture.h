// A recording device, and hand-made draw batches for the back end's geometry callbacks.
#pragma once

#include <string>
#include <vector>

#include "Base/Rtl/Log.h"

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

// The lines a log queue has gathered since the last read.
inline std::vector<std::string> GrReadLog(LogQueue q) {
    std::vector<std::string> lines;
    unsigned severity;
    while (const char16_t *text = LogQueueRead(q, &severity))
        lines.emplace_back(text, text + std::char_traits<char16_t>::length(text));
    return lines;
}
