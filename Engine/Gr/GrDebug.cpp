#include "Engine/Gr/GrDebug.h"

#include "Engine/Gr/GrDeviceInt.h"

void CIGrDebugView::ApplyClear(u32 *flags, u32 *color) const {
    if (!m_clearOverride)
        return;
    *flags |= 1;
    *color = GR_DEBUG_CLEAR_COLOR;
}

CIGrDebugView *GrDebugCreate(u32 mode) {
    CIGrDebugView *view = nullptr;
    if (mode >= 2 && mode <= 5) {
        view = new CIGrDebugView(mode == 2 || mode == 3);
        view->AddRef();
    }
    // The overlay switch goes to the default device; without one there is no overlay to switch.
    if (CIGrDevice *device = GrDeviceGetDefaultObject()) {
        u32 landed;
        void *cmd = GrDeviceAllocIn(device, 1, DDI_PERF_HUD_BYTES, &landed);
        DdiSetU32(cmd, DDI_HDR_TYPE, DDI_CMD_ENABLE_PERF_HUD);
        DdiSetU32(cmd, DDI_PERF_HUD_ON, mode == 1);
    }
    return view;
}
