// The caption with its band.
#include "Client/Ui/Game/CharCreate/CrLabel.h"

#include <algorithm>

#include "Client/Ui/Shared/UiArt.h"
#include "Engine/Controls/CtlText.h"

namespace {

constexpr float kCap = 16;
constexpr u32 kBandLayer = 0;

// Below the text's layer, on one the parent clips, so that the caps may reach past the label.
void PaintBand(FrameId label, const FrameMsgPaint *paint) {
    const float width = std::max(0.0f, paint->clientWidth);
    const float x[4] = {-kCap, 0, width, width + kCap};
    const float u[4] = {0.5f / 64, kCap / 64, (64 - kCap) / 64, 63.5f / 64};
    UiArtDrawColumns(label, CR_LABEL_ART_BAND, x, u, 0, paint->clientHeight, 0.5f / 32, 31.5f / 32, kBandLayer);
}

}  // namespace

int CrLabelProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE:
        *static_cast<FrameMsgGetBase *>(msgData)->baseProc = CtlTextProc;
        return 0;
    case FRAME_MSG_PAINT: {
        const auto *paint = static_cast<const FrameMsgPaint *>(msgData);
        if (paint->dirtyLayers & (1u << kBandLayer))
            PaintBand(hdr->frameId, paint);
        break;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}
