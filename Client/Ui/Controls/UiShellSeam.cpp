#include "Client/Ui/Controls/UiShellSeam.h"

#include "Base/Rtl/Log.h"

namespace {

// Flat colours in place of the highlight art.
constexpr u32 kSelected = 0x8060A0E0u, kHighlighted = 0x50FFFFFFu, kBoth = 0xA080C0FFu;

}  // namespace

void UiArtDrawHighlight(FrameId frameId, const Rect2f *rect, u32 layer, bool selected, bool highlighted,
                        HGrModel *outModel) {
    LogMsg(LOG_TYPE_DEBUG, "UiArtDrawHighlight(%u, %u, %d, %d)", frameId, layer, int(selected), int(highlighted));
    if (!selected && !highlighted)
        return;
    const Rect2f grown = {rect->x0 - 2, rect->y0 - 2, rect->x1 + 2, rect->y1 + 2};
    const u32 colour = selected && highlighted ? kBoth : selected ? kSelected : kHighlighted;
    FrameAddBackground(frameId, &grown, colour, layer, outModel);
}
