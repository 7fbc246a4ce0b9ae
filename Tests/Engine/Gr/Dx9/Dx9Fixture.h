// Back-end tests: the null device layer with a profile the test chooses, a scripted graphics
// core, and every context destroyed afterwards so the next test starts unbound.
#pragma once

#include <stdlib.h>

#include <gtest/gtest.h>

#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/Dx9/Dx9Ddi.h"
#include "Platform/Gfx/GfxNull.h"
#include "Tests/Engine/Gr/Dx9/FakeGrCore.h"

class Dx9Test : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("VY_GFX_PROFILE");
        unsetenv("VY_GFX_LOG");
        setenv("VY_GFX", "null", 1);
        GfxNullReset();
    }
    void TearDown() override {
        for (u32 i = DdiContextSlotCount(); i-- > 0;) {
            if (!DdiContextGet(i))
                continue;
            CDdiBuffer destroy;
            destroy.Add(DDI_CMD_DESTROY_DEVICE, DDI_DESTROY_DEVICE_BYTES);
            Run(destroy, i);
        }
        IDxD3dUnloadForTest();
        GfxNullReset();
        setenv("VY_GFX", "null", 1);
    }
    u32 Run(const CDdiBuffer &buffer, u32 deviceIndex = 0) {
        return DdiExecute(deviceIndex, buffer.Bytes(), buffer.Data());
    }
    // Adapters of the next load.
    void UseProfile(const GfxNullProfile &profile) {
        GfxNullSetProfile(&profile);
        IDxD3dUnloadForTest();
    }
    static GfxNullProfile Gl() { return *GfxNullProfileGet("gl"); }
    // A context on device index 0 with its device, made by the first settings application.
    void CreateWithDevice() {
        ASSERT_EQ(Create(), DDI_OK);
        CDdiBuffer b;
        b.U32(b.Add(DDI_CMD_APPLY_SETTINGS, DDI_APPLY_BYTES), DDI_APPLY_MASK, GR_PENDING_ALL);
        ASSERT_EQ(Run(b), DDI_OK);
        ASSERT_TRUE(DdiContextGet(0)->device);
    }
    u32 Create(u32 adapter = 0, u32 deviceIndex = 0) {
        CDdiBuffer b;
        b.Create(adapter, m_core.Table());
        return Run(b, deviceIndex);
    }

    CFakeGrCore m_core;
};
