// The graphics core over the GL back end on an offscreen window of the given size, in an
// interactive property context; `device` stays null where GL is not there.
#pragma once

#include <stdlib.h>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Client/Main/ProgramModules.h"
#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/GrDevice.h"
#include "Platform/Gfx/Gl/GfxGl.h"

struct BenchGlDevice {
    PropContext *context;
    HGrDevice device = nullptr;

    BenchGlDevice(u32 width, u32 height) {
        ProgramRegisterModules();
        context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(context);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("VY_GFX", "gl", 1);
        GfxGlRegister();
        IDxD3dUnloadForTest();
        device = GrDeviceCreate(GR_INTERFACE_DDI, 0, nullptr);
        if (!device)
            return;
        GrDeviceSetDefault(device);
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, width);
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, height);
        // The asked size even where it exceeds the off-screen display's 1024 x 768.
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_FIXED_SIZE, 1);
        GrDeviceSetMode(device, GR_MODE_WINDOWED);
        if (!GrDeviceValidate(device)) {
            HandleClose(device);
            device = nullptr;
        }
    }
    ~BenchGlDevice() {
        if (device)
            HandleClose(device);
        IDxD3dUnloadForTest();
        setenv("VY_GFX", "null", 1);
        PropContextSet(nullptr);
        PropContextDestroy(context);
    }
    BenchGlDevice(const BenchGlDevice &) = delete;
    BenchGlDevice &operator=(const BenchGlDevice &) = delete;
};
