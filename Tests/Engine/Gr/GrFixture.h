// A graphics device over the recording back end, on a test context with its own clock.
#pragma once

#include <vector>

#include "Base/Rtl/Time.h"
#include "Engine/Gr/DdiRecord/DdiRecord.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrPerf.h"
#include "Tests/PropFixture.h"

// What the overlay reads of a graph through its upward callback.
struct GrGraphData {
    const char16_t *title = nullptr;
    u32 seriesCount = 99, toggleCount = 99, toggles = 0;
    const char16_t *const *seriesNames = nullptr;
    const char16_t *const *toggleNames = nullptr;
    const u32 *seriesColors = nullptr;
    float range[2] = {};
    explicit GrGraphData(u32 graphId) {
        GrPerfGraphDdiGetData(graphId, &title, &seriesCount, &seriesNames, &seriesColors, range,
                              &toggleCount, &toggleNames, &toggles);
    }
};

class GrDeviceTest : public PropContextTest {
protected:
    void SetUp() override {
        PropContextTest::SetUp();
        TimeEnableContextClocks();
        TimeSetContextClock(TIME_FILETIME_2001, 1000);
        GrPerfResetForTest();
        GrDeviceResetTimingForTest();
        DdiRecordReset();
        m_previousEntry = GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, DdiRecordExecute);
    }
    void TearDown() override {
        for (HGrDevice device : m_devices)
            HandleClose(device);
        GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, m_previousEntry);
        DdiRecordReset();
        TimeResetModeForTest();
        PropContextTest::TearDown();
    }

    HGrDevice Create() {
        HGrDevice device = GrDeviceCreate(GR_INTERFACE_DDI, 0, nullptr);
        if (device)
            m_devices.push_back(device);
        return device;
    }
    void Close(HGrDevice device) {
        std::erase(m_devices, device);
        HandleClose(device);
    }
    // The device's index, as the back end knows it.
    static u32 Index(HGrDevice device) {
        GrDeviceSetDefault(device);
        return GrDeviceGetDefaultId();
    }
    // A word of the newest logged record of a type.
    static u32 LastWord(u32 type, u32 offset) {
        std::vector<std::vector<u8>> found = DdiRecordFind(type);
        return found.empty() ? 0xDEADBEEF : DdiGetU32(found.back().data(), offset);
    }

private:
    std::vector<HGrDevice> m_devices;
    DdiEntry m_previousEntry = nullptr;
};
