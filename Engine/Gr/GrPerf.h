// Performance counters (cumulative, with one snapshot per frame over about the last second) and
// performance graphs, which the back end's overlay draws.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrId.h"

DECLARE_HANDLE(HGrPerfGraph);

enum : u32 {
    GR_PERIOD_AVERAGE     = 0,
    GR_PERIOD_CURRENT     = 1,
    GR_PERIOD_LAST_FRAME  = 2,
    GR_PERIOD_LAST_SECOND = 3,
    GR_PERIOD_TOTAL       = 4,
    GR_PERIODS            = 5,
};

constexpr u32 GR_PERF_MAX_TOGGLES = 32;

// The counters the back end feeds (an upward callback); any other counter is a caller's bug.
void GrPerfAddCounter(u32 counter, i32 amount);
// The graphics core's own modules add to their counters directly.
void GrPerfCount(u32 counter, u32 amount);
u32 GrPerfGetCounter(u32 counter, u32 period);
// Once per frame, from the present: counts the frame and takes its snapshot.
void GrPerfFrame();
// Traces a texture conversion that needed more than one pass (the trace goes nowhere).
void GrPerfNoteConversion(const char *file, int line, const char16_t *label, u32 destFormat,
                          u32 sourceFormat, u32 bltFlags);

class CIGrPerfGraph : public CIGrIdObject {
public:
    CIGrPerfGraph();
    ~CIGrPerfGraph() override;

    char16_t *m_title = nullptr;
    TArray<char16_t *> m_seriesName;
    TArray<u32> m_seriesColor;
    float m_range[2] = {};
    TArray<char16_t *> m_toggleName;
    u32 m_toggles = 0xFFFFFFFF;
    TArray<float> m_sample;
};

HGrPerfGraph GrPerfGraphCreate(const char16_t *title, u32 seriesCount, const char16_t **seriesName,
                               const u32 *seriesColor, const float range[2], u32 toggleCount,
                               const char16_t **toggleName);
// The same without a handle, with one reference (the device's frame-time graph).
CIGrPerfGraph *GrPerfGraphCreateObject(const char16_t *title, u32 seriesCount,
                                       const char16_t **seriesName, const u32 *seriesColor,
                                       const float range[2], u32 toggleCount,
                                       const char16_t **toggleName);
// Keeps one value per series as the latest sample and queues it for the overlay.
void GrPerfGraphAddSample(HGrPerfGraph graph, const float *values);
void GrPerfGraphAddSample(CIGrPerfGraph *graph, const float *values);

// Upward callbacks.
void GrPerfGraphDdiGetData(u32 graphId, const char16_t **title, u32 *seriesCount,
                           const char16_t *const **seriesNames, const u32 **seriesColors,
                           float range[2], u32 *toggleCount, const char16_t *const **toggleNames,
                           u32 *toggles);
void GrPerfGraphDdiSetToggles(u32 graphId, u32 toggles);

// Tests: back to the state at start-up (counters 0, one snapshot at the current time).
void GrPerfResetForTest();
