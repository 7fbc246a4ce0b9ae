// Stand-ins of the in-game windows' controls.
#include "Client/Ui/Seams/GmCtl.h"

#include <cstring>
#include <unordered_map>

#include "Client/Ui/Seams/UiSeam.h"

static std::unordered_map<FrameId, GmDollSeamView> s_dollViews;

// Words come by value, records and floats by pointer.
static void RecordDollView(const FrameMsgHdr *hdr, const void *msgData) {
    if (hdr->msgId == FRAME_MSG_CREATE) {
        s_dollViews[hdr->frameId] = GmDollSeamView{};
        return;
    }
    auto it = s_dollViews.find(hdr->frameId);
    if (it == s_dollViews.end())
        return;
    GmDollSeamView &view = it->second;
    const u32 word = u32(reinterpret_cast<uintptr_t>(msgData));
    switch (hdr->msgId) {
    case 71:
        view.appearance = word;
        ++view.appearances;
        return;
    case 73: view.parts = word; return;
    default: break;
    }
    if (!msgData)
        return;
    switch (hdr->msgId) {
    case 70: std::memcpy(&view.phase, msgData, sizeof(view.phase)); break;
    case 77: std::memcpy(view.mouse, msgData, sizeof(view.mouse)); break;
    case 78: std::memcpy(&view.opacity, msgData, sizeof(view.opacity)); break;
    case 82: std::memcpy(view.preset, msgData, sizeof(view.preset)); break;
    default: break;
    }
}

int GmDollProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    static const UiSeamForm form = {"GmDollProc", nullptr, nullptr};
    RecordDollView(hdr, msgData);
    return UiSeamProc(form, hdr, msgData, result);
}

bool GmDollGetViewForTest(FrameId frameId, GmDollSeamView *out) {
    auto it = s_dollViews.find(frameId);
    if (it == s_dollViews.end())
        return false;
    *out = it->second;
    return true;
}

UI_SEAM_PROC(GmCtlColorProc)

UI_SEAM_PROC(GmCtlItemProc)
