#include "Engine/Gr/Dx9/Dx9Place.h"

#include <algorithm>

DxRect DxPlaceClient(const DxPlaceInput &in) {
    DxRect r = {0, 0, 256, 256};
    if (in.mode == DX_MODE_FULLSCREEN) {
        r.width = (i32)in.desktopWidth;
        r.height = (i32)in.desktopHeight;
    } else if (in.mode == DX_MODE_WINDOWED) {
        r.width = (i32)in.clientWidth;
        r.height = (i32)in.clientHeight;
        if (in.hasX)
            r.x = in.x;
        if (in.hasY)
            r.y = in.y;
    }
    if (in.hasWidth)
        r.width = (i32)in.width;
    if (in.hasHeight)
        r.height = (i32)in.height;
    if (in.mode != DX_MODE_WINDOWED)
        return r;

    DxRect monitor = in.hasMonitor ? in.monitor
                                   : DxRect{0, 0, (i32)in.desktopWidth, (i32)in.desktopHeight};
    DxRect work = in.hasMonitor ? in.monitorWork : in.storedWork;
    if (in.borderless == 1)
        return work;
    if (in.borderless == 2)
        return monitor;
    // A test window keeps its asked size even where the display (an off-screen one) is smaller.
    if (in.fixedSize)
        return r;
    i32 top = in.hasParent ? 0 : in.frameTop;
    r.width = std::min(r.width, std::max(work.width, in.storedWork.width));
    r.height = std::min(r.height, work.height - top);
    if (in.settingsMask & DX_SETTINGS_BORDERLESS_TOP) {
        r.y = work.y + top;
    } else if (in.hasMonitor) {
        // Keep at least the frame's top width of the client area on the work area.
        r.x = std::clamp(r.x, std::min(work.x + top - r.width, work.x + work.width - top),
                         work.x + work.width - top);
        r.y = std::clamp(r.y, std::min(work.y + top, work.y + work.height),
                         work.y + work.height);
    }
    return r;
}
