// The framework's bottom class.
#include <string.h>

#include "Engine/Frame/FrameContentPriv.h"

namespace {

// The background colour of each content layer.
const u32 s_layerColor[FRAME_CONTENT_LAYERS] = {
    0xFF000000, 0xFF202020, 0xFF808080, 0xFFFFFFFF, 0xFF808080,
    0xFF808080, 0xFFFFFFFF, 0xFFFFFFFF, 0x20000000, 0x20000000,
};

}  // namespace

// Answers the background message by adding a quad in the colour of the requested layer, and hands
// other messages to FrameDefProc.
int FrameBaseProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    if (hdr->msgId != FRAME_MSG_PAINT_BACKGROUND)
        return FrameDefProc(hdr, msgData, result);
    // Copied out of the untyped message data, so the fields are read from a properly aligned
    // object.
    FrameMsgPaintBackground add;
    memcpy(&add, msgData, sizeof(add));
    // The layer indexes the colour table directly.
    ASSERT(add.layer < sizeof(s_layerColor) / sizeof(s_layerColor[0]) && "add.layer < arrsize(s_layerColor)");
    FrameAddBackground(hdr->frameId, &add.rect, s_layerColor[add.layer], add.layer,
                       static_cast<HGrModel *>(add.outModel));
    return 0;
}
