// Models a skeleton attaches for good: its last model event, timed at the end of time, names a
// model that is created with the instance and linked at that model's attach key.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Base/Os/OsPath.h"
#include "Base/Rtl/Log.h"
#include "Engine/Model/MdlInst.h"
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
    char16_t path[OS_MAX_PATH];
    if (!IMdlResolveName(skel->m_name.c_str(), skel->m_eventModels[index], path)) {
        LogSkip(skel, "a name it may not open");
        return;
    }
    if (path == skel->m_name || std::find(s_chain.begin(), s_chain.end(), path) != s_chain.end()) {
        LogSkip(skel, "it attaches itself");
        return;
    }
    if (s_chain.size() + 1 >= kMaxAttachDepth) {
        LogSkip(skel, "attachments nest too deep");
        return;
    }
    s_chain.push_back(skel->m_name);
    HModel child = ModelCreate(path, &model->m_position, 0, nullptr);
    s_chain.pop_back();
    if (u32 key = ModelGetAttachKey(child))
        IModelLink(model, key, IModelFromHandle(child), 0);
    HandleClose(child);
}
