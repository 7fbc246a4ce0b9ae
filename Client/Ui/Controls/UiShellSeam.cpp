// The shell's shared highlight art.
#include "Client/Ui/Controls/UiShellSeam.h"

#include "Base/File/File.h"

// Draws a frame for a selected or highlighted item. outModel is cleared before the early return,
// so it is null when neither state holds; otherwise a rect from 10 to 30 is drawn from 8 to 32.
int UiArtDrawHighlight(FrameId frameId, const Rect2f *rect, u32 layer, bool selected, bool highlighted,
                       HGrModel *outModel) {
    ASSERT(rect && "r");
    if (outModel)
        *outModel = nullptr;
    if (!selected && !highlighted)
        return 0;
    static const u32 kArt[3] = {122679, 122681, 122683};   // highlighted, selected, both
    char16_t path[3];
    FileMakeArchivePath(kArt[selected ? (highlighted ? 2 : 1) : 0], path);
    const Rect2f grown = {rect->x0 - 2, rect->y0 - 2, rect->x1 + 2, rect->y1 + 2};
    const Coord2u dims = {16, 16};
    FrameAddArtFrameThirds(frameId, &grown, path, &dims, 7, 0, layer, outModel);
    return 1;
}
