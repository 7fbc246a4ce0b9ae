#include "Client/Ui/Game/GmDropNotYet.h"

#include <map>

#include "Client/Ui/UiSeam.h"

namespace {

// The target each split dialog was given (message 71), until it is destroyed.
std::map<FrameId, GmItemSplitTarget> s_targets;

int ItemSplitQuery(const FrameMsgHdr *hdr, void *msgData, void *result) {
    if (hdr->msgId != GM_ITEM_SPLIT_MSG_GET_TARGET)
        return 0;
    const auto it = s_targets.find(hdr->frameId);
    *static_cast<GmItemSplitTarget *>(result) = it == s_targets.end() ? GmItemSplitTarget{} : it->second;
    (void)msgData;
    return 1;
}

}  // namespace

int GmItemSplitProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    static const UiSeamForm form = {"GmItemSplitProc", nullptr, ItemSplitQuery};
    // Creation erases the entry, so a dialog whose frame id was used before starts without a
    // target and its query answers a zeroed record.
    if (hdr->msgId == GM_ITEM_SPLIT_MSG_SET_TARGET && msgData)
        s_targets[hdr->frameId] = *static_cast<const GmItemSplitTarget *>(msgData);
    else if (hdr->msgId == FRAME_MSG_CREATE)
        s_targets.erase(hdr->frameId);
    return UiSeamProc(form, hdr, msgData, result);
}
