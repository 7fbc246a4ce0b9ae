// Models a skeleton attaches for good: its last model event, timed at the end of time, names a
// model that is created with the instance and linked at that model's attach key.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Base/Os/OsPath.h"
#include "Base/Rtl/Log.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlInt.h"

namespace {

constexpr i32 kForever = 0x7FFFFFFF;
// Attachments carry attachments of their own: a chain this deep or one that comes back to a file
// already on it is cut.
constexpr size_t kMaxAttachDepth = 4;

// The skeleton files of the instances being built around the current one, outermost first.
std::vector<std::u16string> s_chain;

void LogSkip(const CModelSkel *skel, const char *why) {
    char16_t display[OS_MAX_PATH];
    FileDisplayNameInit(display, OS_MAX_PATH, skel->m_name.c_str());
    LogMsg(LOG_TYPE_ERROR, "Model: '%S' attached model skipped: %s", display, why);
}

}  // namespace

void IModelAttachPermanent(CModel *model) {
    const CModelSkel *skel = model->m_skel;
    u32 count = skel->m_modelEventCount;
    if (!count)
        return;
    const u8 *events = skel->m_modelEvents.data();
    i32 time;
    u32 kind, index;
    memcpy(&time, events + 4ull * (count - 1), 4);
    memcpy(&kind, events + 4ull * count + 8ull * (count - 1), 4);
    memcpy(&index, events + 4ull * count + 8ull * (count - 1) + 4, 4);
    if (time != kForever || kind != 0)
        return;
    // A rebuild (a geometry change) keeps the attachment it already has.
    for (const ModelActionPointPose &pose : model->m_actionPoints)
        if (pose.links)
            for (const CModel *link : *pose.links)
                if (link->m_permanentAttachment)
                    return;
    IModelCreateEventModel(model, skel, index, TRUE);
}

void IModelCreateEventModel(CModel *model, const CModelSkel *skel, u32 nameIndex, BOOL permanent) {
    char16_t path[OS_MAX_PATH];
    // Names resolve beside the instance's own skeleton file.
    if (nameIndex >= skel->m_eventModels.size() ||
        !IMdlResolveName(model->m_skel->m_name.c_str(), skel->m_eventModels[nameIndex], path)) {
        LogSkip(skel, "a name it may not open");
        return;
    }
    if (path == model->m_skel->m_name || std::find(s_chain.begin(), s_chain.end(), path) != s_chain.end()) {
        LogSkip(skel, "it attaches itself");
        return;
    }
    // Models that events create create models in turn: a chain of them is cut as deep as one of
    // attachments.
    const u32 depth = model->m_eventDepth + (permanent ? 0 : 1);
    if (s_chain.size() + 1 >= kMaxAttachDepth || depth >= kMaxAttachDepth) {
        LogSkip(skel, "attachments nest too deep");
        return;
    }
    s_chain.push_back(model->m_skel->m_name);
    HModel child = ModelCreate(path, &model->m_position, 0, nullptr);
    s_chain.pop_back();
    CModel *link = IModelFromHandle(child);
    link->m_eventDepth = depth;
    if (u32 key = ModelGetAttachKey(child)) {
        IModelLink(model, key, link, permanent ? 0u : (u32)MODEL_LINK_TRANSIENT);
        link->m_permanentAttachment = permanent && (link->m_flags & MODEL_FLAG_LINKED);
    }
    HandleClose(child);
}
