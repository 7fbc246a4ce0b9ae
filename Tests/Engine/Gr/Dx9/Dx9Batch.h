// Draw batches for back-end tests, written record by record through the shared accessors.
#pragma once

#include "Tests/Engine/Gr/Dx9/FakeGrCore.h"

// Batches written record by record; Finish patches batchBytes.
class CBatch {
public:
    // The batch record goes in first and its offset is kept in m_at, because its length is known
    // only once the records behind it have been added. Until Finish runs, batchBytes has not been
    // filled in.
    explicit CBatch(u32 ambient = 0) {
        m_at = m_b.Add(DDI_CMD_DRAW_BATCH, DDI_BATCH_BYTES);
        m_b.U32(m_at, DDI_BATCH_AMBIENT, ambient);
    }
    CBatch &Material(u32 id, u32 flags = 0) {
        u32 at = m_b.Add(DDI_CMD_DRAW_SHADER, DDI_SHADER_BYTES);
        m_b.U32(at, DDI_SHADER_ID, id);
        m_b.U32(at, DDI_SHADER_FLAGS, flags);
        return *this;
    }
    CBatch &Textures(u32 id) {
        u32 at = m_b.Add(DDI_CMD_DRAW_TEXTURE_SET, DDI_TEXSET_BYTES);
        m_b.U32(at, DDI_TEXSET_ID, id);
        m_b.Float(at, DDI_TEXSET_DEPTH, 1.0f);
        return *this;
    }
    struct Draw {
        u32 geoset;
        u32 group = 0;
        u32 drawFlags = 0;
        u32 lightMask = 0;
        u32 color = 0xFF808080;
        u32 model = 1;
        const void *constants = nullptr;
        u32 constantCount = 0;
        u32 view = 1;
    };
    // Records take effect in call order, so Material and Textures go before the draws meant to use
    // them.
    CBatch &Geoset(const Draw &d) {
        u32 at = m_b.Add(DDI_CMD_DRAW_GEOSET, DDI_DRAW_BYTES);
        m_b.U32(at, DDI_DRAW_MODEL, d.model);
        m_b.U32(at, DDI_DRAW_GEOMETRY, d.geoset);
        m_b.U32(at, DDI_DRAW_VIEW, d.view);
        m_b.U32(at, DDI_DRAW_MATERIAL_FLAGS, d.drawFlags);
        m_b.U32(at, DDI_DRAW_COLOR, d.color);
        m_b.U32(at, DDI_DRAW_RUN, d.group);
        m_b.U32(at, DDI_DRAW_LIGHT_MASK, d.lightMask);
        m_b.Addr(at, DDI_DRAW_CONSTANTS, d.constants);
        m_b.U32(at, DDI_DRAW_CONSTANT_COUNT, d.constantCount);
        return *this;
    }
    // The members not named here keep their defaults: Geoset(7, 2) draws group 2 of geoset 7 with
    // model 1, view 1 and no constants.
    CBatch &Geoset(u32 geoset, u32 group = 0) { return Geoset(Draw{geoset, group}); }
    // The length runs from the start of the batch record, so it includes that record itself.
    // Records added afterwards lie outside the batch unless Finish is called again.
    const CDdiBuffer &Finish() {
        m_b.U32(m_at, DDI_BATCH_BATCH_BYTES, m_b.Bytes() - m_at);
        return m_b;
    }
    CDdiBuffer &Buffer() { return m_b; }

private:
    CDdiBuffer m_b;
    u32 m_at;
};

