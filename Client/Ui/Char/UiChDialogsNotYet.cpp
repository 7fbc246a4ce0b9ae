// Stand-ins of the delete and rename dialogs until they are written: they build nothing and log.
#include "Base/Rtl/Log.h"
#include "Client/Ui/Char/UiChDialogs.h"

namespace {

int NotYet(const char *name, const FrameMsgHdr *hdr) {
    if (hdr->msgId == FRAME_MSG_CREATE)
        LogMsg(LOG_TYPE_DEBUG, "%s: not built yet; the dialog shows nothing.", name);
    return 0;
}

}  // namespace

int UiChDelete(const FrameMsgHdr *hdr, void *, void *) { return NotYet("UiChDelete", hdr); }
int UiChRename(const FrameMsgHdr *hdr, void *, void *) { return NotYet("UiChRename", hdr); }
int UiChPaidRename(const FrameMsgHdr *hdr, void *, void *) { return NotYet("UiChPaidRename", hdr); }
