// The test view: a cylinder carrying one model, for the scene runner and tests.
#include "Base/Rtl/Handle.h"
#include <string>

#include "Client/AgentView/AvInt.h"

namespace {
AvTestViewDesc s_desc;
std::u16string s_modelFile;

class AvTestView : public AvAgent {
public:
    AvTestView(u32 agentId, u32 kind) : AvAgent(agentId, kind) {
        if (!s_modelFile.empty()) {
            HModel model = ModelCreate(s_modelFile.c_str(), &m_position, 0, nullptr);
            SetModel(model);
            HandleClose(model);
        }
        // A character carries the queues the character operations fill; nothing processes them yet
        // but a flush.
        if (kind == AV_KIND_CHAR)
            m_charQueue = new AvCharQueue(this, agentId);
        // A model without bounds keeps the described cylinder.
        if (Radius() <= 0 || Height() <= 0) {
            m_cylinders[1][0] = s_desc.radius;
            m_cylinders[1][1] = s_desc.height;
        }
    }
    ~AvTestView() override { delete m_charQueue; }
    void FlushActions() override {
        if (m_charQueue)
            AvCharFlush(m_charQueue);
    }
    u32 Collect(BOOL culled, float elapsed, TArray<HGrModel> *models) override {
        UpdateFade();
        if (culled || !m_model || !m_opacity || (m_avFlags & AV_FLAG_HIDDEN))
            return 0;
        const unsigned before = models->Count();
        ModelUpdate(m_model, elapsed, models, 0);
        // The model lends its handles; the frame list holds a reference of its own to each.
        for (unsigned i = before; i < models->Count(); ++i)
            (*models)[i] = HandleDuplicate((*models)[i]);
        m_avFlags |= AV_FLAG_DRAWN;
        return models->Count() - before;
    }
};

AvAgent *Create(u32 agentId, u32 agentClass) {
    const u32 kind = agentClass == AV_KIND_CHAR || agentClass == AV_KIND_ITEM ? agentClass : AV_KIND_GADGET;
    return new AvTestView(agentId, kind);
}
}  // namespace

void AvTestViewRegister(const AvTestViewDesc *desc) {
    s_desc = *desc;
    s_modelFile = desc->modelFile ? desc->modelFile : u"";
    AvRegisterViewClass(AV_TEST_VIEW_DEF, Create);
}
