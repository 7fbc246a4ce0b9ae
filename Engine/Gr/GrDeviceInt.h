// Inside the graphics core: the device object and the calls other parts of the core make on it.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Gr/GrDebug.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrPerf.h"

// One command queue: the buffer is kept between frames and only grows.
struct GrQueue {
    u8 *buffer = nullptr;
    u32 capacity = 0;
    u32 used = 0;
    // Objects the queued records name by address; released once the queue has been executed.
    TArray<CRefObj *> held;
};

// Fog entry: five words in this order.
struct GrFogEntry {
    u32 color;
    float fogStart;
    float fogEnd;
    float hazeEnd;
    float hazeStart;
};

struct GrViewport {
    float x0, y0, x1, y1;
};

class CIGrDevice : public CIGrIdObject {
public:
    CIGrDevice();
    ~CIGrDevice() override;

    BOOL InFrame() const { return m_inFrame != 0; }
    BOOL InSubFrame() const { return m_inSubFrame != 0; }

    CIGrDebugView *m_debug = nullptr;
    u32 m_debugMode = 0;
    u32 m_presentFlags = 0;
    TArray<GrFogEntry> m_fogStack;
    u32 m_inFrame = 0;
    u32 m_inSubFrame = 0;
    u32 m_interfaceId = 0;
    struct Constant {
        float value[4];
    };
    TArray<Constant> m_constants;
    u32 m_metric[GR_MODES][GR_METRICS] = {};
    u32 m_metricValid[GR_MODES] = {};
    u32 m_mode = GR_MODES;
    GrWindowHandle m_parentWindow = nullptr;
    GrQueue m_queue[GR_QUEUES];
    u32 m_queueFlushing = GR_QUEUES;
    u32 m_resetCount = 0;
    char *m_title = nullptr;
    u32 m_pending = 0;
    u64 m_lastPresentTime = 0;
    CIGrPerfGraph *m_frameTimeGraph = nullptr;
    float m_layerTriangles[9] = {};
    CRefObj *m_cursor = nullptr;        // the cursor texture, counted
    CRefObj *m_renderTarget = nullptr;  // the render-target texture, counted; NULL: back buffer
};

// The device of a handle (NULL: the default device).
CIGrDevice *GrDeviceResolve(HGrDevice device);
// The device of an id.
CIGrDevice *GrDeviceFromId(u32 deviceIndex);
CIGrDevice *GrDeviceGetDefaultObject();
// Allocates a record and says which queue it landed in.
void *GrDeviceAllocIn(CIGrDevice *ptr, u32 queue, u32 bytes, u32 *landed);
// The frame steps, for the device calls kept in other files.
void *GrDeviceQueueIn(CIGrDevice *ptr, u32 bytes, u32 type);
BOOL GrDeviceFlushIn(CIGrDevice *ptr);
void GrDeviceApplyPendingIn(CIGrDevice *ptr);
void GrDeviceOpenSubFrameIn(CIGrDevice *ptr);
BOOL GrDeviceEndSubFrameIn(CIGrDevice *ptr);
// Keeps object alive until the queue it was written into has been executed.
void GrDeviceHoldForQueue(CIGrDevice *ptr, u32 queue, CRefObj *object);
