/*
 * Turns calls on a rendering device into command records and hands them to a back-end entry.
 * Records collect in per-device queues; a flush runs the queues in index order, and the back end
 * reads or changes device state through the callback table while it executes. Settings are stored
 * per mode and marked in a pending mask, which goes out when a sub-frame opens or when a caller
 * outside a frame asks for current values. Clear, end of sub-frame and present open the frame and
 * sub-frame on demand; present closes both. A null handle stands for the default device, kept here
 * with the frame-time smoothing.
 */
#include "Engine/Gr/GrDevice.h"

#include "Base/Os/OsStr.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/GrCloth.h"
#include "Engine/Gr/GrConstant.h"
#include "Engine/Gr/GrDdiEntry.h"
#include "Engine/Gr/GrDeviceInt.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrHook.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"

namespace {

constexpr u32 DEVICE_KEY = HandleKey("grdv");
constexpr u32 QUEUE_GROWTH = 0x10000;

// Module state: the default device, live devices, the probed interface and frame-time smoothing.
CIGrDevice *s_default;
// Counts constructed devices; the destructor that brings it to zero also runs the module shutdown
// hooks.
unsigned s_deviceCount;
// Zero, the value of GR_INTERFACE_PROBE, means not probed yet. Once set, the choice stays for the
// life of the process, even if another entry is installed later.
u32 s_probedInterface;
// Both values are in seconds and are shared by all devices, unlike the time of the last present,
// which each device keeps.
float s_smoothedTime = 0.03f;
float s_timeCarry;

// Pending bit a change of each metric in the current mode sets.
constexpr u32 s_metricPending[GR_METRICS] = {
    0x1,    0x4,    0x8,    0x10,   0x20,   0x100,  0x400, 0x400, 0x800,
    0x1000, 0x2000, 0x2000, 0x4000, 0x8000, 0x20000, 0x800, 0x82400,
    0,      0,      0,      0,      0,      0,      0,     0,     0,
    0x2000,
};

BOOL Flush(CIGrDevice *ptr);

// Returns a zeroed record whose size word is set; the caller must write the type, since a type
// left at 0 reads as DDI_CMD_CLEAR. The pointer holds just until the next allocation in the same
// queue, which may move the buffer, so fill the record first.
void *Alloc(CIGrDevice *ptr, u32 queue, u32 bytes, u32 *landed) {
    ASSERT(queue < GR_QUEUES);
    ASSERT(bytes >= DDI_HDR_BYTES);
    // The back end is reading this queue's buffer, and growing it could move the bytes under the
    // reader. The record goes to the next queue, which the same flush still reaches, or from the
    // last queue to queue 0, where it waits for the next flush.
    if (queue == ptr->m_queueFlushing)
        queue = (queue + 1) % GR_QUEUES;
    GrQueue &q = ptr->m_queue[queue];
    if (bytes > q.capacity - q.used) {
        // Rounds the need up to whole 64 KiB steps: 65530 bytes used plus a 20-byte record is
        // 65550, which gives a capacity of 131072.
        u32 capacity = (q.used + bytes + QUEUE_GROWTH - 1) / QUEUE_GROWTH * QUEUE_GROWTH;
        q.buffer = (u8 *)REALLOC(q.buffer, capacity);
        q.capacity = capacity;
    }
    u8 *record = q.buffer + q.used;
    q.used += bytes;
    memset(record, 0, bytes);
    DdiSetU32(record, DDI_HDR_SIZE, bytes);
    *landed = queue;
    return record;
}

// Shorthand for device commands, which all go to queue 2. It drops the landing queue, so code that
// must hold an object for its record needs Alloc instead.
void *Queue(CIGrDevice *ptr, u32 bytes, u32 type) {
    u32 landed;
    void *record = Alloc(ptr, 2, bytes, &landed);
    DdiSetU32(record, DDI_HDR_TYPE, type);
    return record;
}

void ReleaseHeld(GrQueue &q) {
    // One at a time off the end: a release may destroy an object, which may queue more records;
    // the list keeps its memory for the next frame.
    while (q.held.Count())
        q.held.Pop()->Release();
}

// Executes and empties the queues in index order. An m_queueFlushing of GR_QUEUES means idle; the
// assertion forbids a nested flush, so a callback or a release run from here must not flush this
// device. With all queues empty the back end isn't called and the result is TRUE.
BOOL Flush(CIGrDevice *ptr) {
    ASSERT(ptr->m_queueFlushing == GR_QUEUES);
    u32 id = ptr->m_id;
    // Both calls come before any queue is marked as flushing, so a record they add still goes out
    // in this flush.
    GrIdFlushPreload(id);
    GrHookRun(GR_HOOK_TEXTURE_FLUSH_RECTS, id);
    BOOL result = TRUE;
    for (u32 i = 0; i < GR_QUEUES; i++) {
        // Set before the entry runs and kept through the releases below, so that records made by
        // callbacks or by destroyed objects are diverted from this queue.
        ptr->m_queueFlushing = i;
        GrQueue &q = ptr->m_queue[i];
        if (q.used) {
            DdiEntry entry = GrDeviceGetInterfaceEntry(ptr->m_interfaceId);
            u32 status = entry(id, q.used, q.buffer);
            // Resetting the count is enough to empty the queue; the buffer stays allocated for
            // later records.
            q.used = 0;
            result = status == DDI_OK;
        }
        // Held objects are let go once the queue has been executed, because its records may still
        // refer to them. A queue can hold objects without having any records.
        if (q.held.Count())
            ReleaseHeld(q);
    }
    ptr->m_queueFlushing = GR_QUEUES;
    GrIdClearPreload(id);
    return result;
}

// Sends the pending mask to the back end, together with everything queued before it. The values
// themselves aren't in the record: the back end fetches metrics, mode and title through the
// callbacks.
BOOL ApplySettings(CIGrDevice *ptr) {
    void *cmd = Queue(ptr, DDI_APPLY_BYTES, DDI_CMD_APPLY_SETTINGS);
    DdiSetU32(cmd, DDI_APPLY_MASK, ptr->m_pending);
    // On failure the mask stays as it was, so the next application tries the same settings again.
    if (!Flush(ptr))
        return FALSE;
    ptr->m_pending = 0;
    return TRUE;
}

// Lets getters answer with settled values. Inside a frame it does nothing, because applying would
// flush a half-built frame.
void ApplyPendingOutsideFrame(CIGrDevice *ptr) {
    if (!ptr->m_inFrame && ptr->m_pending)
        ApplySettings(ptr);
}

// Safe to call repeatedly: pending settings are applied just at the step from no sub-frame to an
// open one. Callers open the sub-frame before queuing their own record, so the settings reach the
// back end ahead of it.
void OpenSubFrame(CIGrDevice *ptr) {
    if (!ptr->m_inFrame)
        ptr->m_inFrame = 1;
    if (!ptr->m_inSubFrame) {
        if (ptr->m_pending)
            ApplySettings(ptr);
        ASSERT(ptr->InFrame());
        ptr->m_inSubFrame = 1;
    }
}

// The flush comes first, so the model and light hooks run after the back end has executed this
// sub-frame's records. The frame itself stays open; GrDevicePresent closes it.
BOOL EndSubFrame(CIGrDevice *ptr) {
    BOOL result = Flush(ptr);
    GrHookRun(GR_HOOK_MODEL_RELEASE_QUEUE, ptr->m_id);
    GrHookRun(GR_HOOK_LIGHT_RESET_SLOTS, ptr->m_id);
    ptr->m_inSubFrame = 0;
    return result;
}

// applyNow for a state command: inside a frame the back end applies it at once; outside, it
// keeps the value and applies it with the next settings application.
u32 ApplyNow(CIGrDevice *ptr, u32 pendingBit) {
    if (ptr->m_inFrame)
        return 1;
    ptr->m_pending |= pendingBit;
    return 0;
}

void QueueFog(CIGrDevice *ptr, u32 color, float start, float end) {
    void *cmd = Queue(ptr, DDI_FOG_BYTES, DDI_CMD_SET_FOG);
    DdiSetU32(cmd, DDI_FOG_COLOR, color);
    DdiSetFloat(cmd, DDI_FOG_START, start);
    DdiSetFloat(cmd, DDI_FOG_END, end);
    DdiSetU32(cmd, DDI_FOG_APPLY_NOW, ApplyNow(ptr, GR_PENDING_FOG));
}

// Haze has no pending bit of its own and shares the one for fog, so either change makes the back
// end reapply under GR_PENDING_FOG.
void QueueHaze(CIGrDevice *ptr, float start, float end) {
    void *cmd = Queue(ptr, DDI_HAZE_BYTES, DDI_CMD_SET_HAZE);
    DdiSetFloat(cmd, DDI_HAZE_START, start);
    DdiSetFloat(cmd, DDI_HAZE_END, end);
    DdiSetU32(cmd, DDI_HAZE_APPLY_NOW, ApplyNow(ptr, GR_PENDING_FOG));
}

// Stores a value and marks it valid, which tells a stored 0 from a metric that was never set. The
// mask has room for 32 metrics and 27 are in use.
void StoreMetric(CIGrDevice *ptr, u32 mode, u32 metric, u32 value, BOOL markPending) {
    ASSERT(mode < GR_MODES);
    ASSERT(metric < GR_METRICS);
    ptr->m_metric[mode][metric] = value;
    ptr->m_metricValid[mode] |= 1u << metric;
    // A value for another mode needs no bit now, because switching to that mode marks everything
    // in GR_PENDING_ALL. For the current mode a new width sets 0x2000, while the borderless metric
    // sets 0x82400: borderless, size and window position together.
    if (markPending && mode == ptr->m_mode)
        ptr->m_pending |= s_metricPending[metric];
}

// Asks each candidate for its caps and takes the first that answers DDI_OK without bit 0x40000.
// With DdiNullExecute installed as the null interface, that candidate answers DDI_ERR_UNSUPPORTED
// and the search moves on.
u32 ProbeInterface() {
    if (s_probedInterface)
        return s_probedInterface;
    // The fallback when neither candidate qualifies. It also makes the cached value nonzero, so a
    // failed probe isn't repeated.
    s_probedInterface = GR_INTERFACE_DDI;
    for (u32 candidate : {GR_INTERFACE_NULL, GR_INTERFACE_DDI}) {
        u32 caps = 0;
        u8 cmd[DDI_CAPS_BYTES] = {};
        DdiSetHeader(cmd, DDI_CAPS_BYTES, DDI_CMD_QUERY_CAPS);
        DdiSetAddr(cmd, DDI_CAPS_CAPS, &caps);
        if (GrDeviceGetInterfaceEntry(candidate)(0, sizeof(cmd), cmd) == DDI_OK &&
            !(caps & 0x40000)) {
            s_probedInterface = candidate;
            break;
        }
    }
    return s_probedInterface;
}

u32 ResolveInterface(u32 interfaceId) {
    return interfaceId == GR_INTERFACE_PROBE ? ProbeInterface() : interfaceId;
}

// For queries that must work before a device exists: with a null handle and no default the result
// is null, and the caller supplies its own answer.
CIGrDevice *ResolveOrNull(HGrDevice device) {
    return device ? GrDeviceResolve(device) : s_default;
}

// Names and colours run in parallel, in the order of the sample built in GrDevicePresent, and
// their number must match the series count passed by the constructor.
const char16_t *const s_frameSeries[] = {u"Time", u"Smooth time"};
const u32 s_frameSeriesColor[] = {0xFF4040FF, 0xFFFFFF00};
const float s_frameRange[2] = {0, 100};

}  // namespace

// ---- the device object -------------------------------------------------------------------------

CIGrDevice::CIGrDevice() : CIGrIdObject(DDI_ID_DEVICE) {
    // The bottom entry of the fog stack. The setters write to the top entry without checking, so
    // the stack must never be empty.
    m_fogStack.Add(GrFogEntry{});
    for (u32 mode = 0; mode < GR_MODES; mode++) {
        // Level 3 is valid in every mode from the start, and GrDeviceGetShaderLevel falls back to
        // the same number.
        m_metric[mode][GR_METRIC_SHADER_LEVEL] = 3;
        m_metricValid[mode] |= 1u << GR_METRIC_SHADER_LEVEL;
    }
    // Everything counts as changed until the first successful ApplySettings, so the back end gets
    // a full set of settings.
    m_pending = GR_PENDING_ALL;
    m_frameTimeGraph = GrPerfGraphCreateObject(u"Frame Time (ms)", 2, (const char16_t **)s_frameSeries,
                                               s_frameSeriesColor, s_frameRange, 0, nullptr);
    s_deviceCount++;
}

// The hooks and the final flush need the device's id and queues intact, so the id is freed after
// them and the queue buffers go last. This also runs when creation fails, so the back end can
// receive a destroy command for a context it could not create.
CIGrDevice::~CIGrDevice() {
    CIGrDevice *ptr = this;
    GrHookRun(GR_HOOK_MODEL_RELEASE_QUEUE, m_id);
    GrHookRun(GR_HOOK_FONT_END_FRAME, 0);
    Queue(ptr, DDI_DESTROY_DEVICE_BYTES, DDI_CMD_DESTROY_DEVICE);
    Flush(ptr);
    GrIdFreeDevice(m_id);
    if (m_debug)
        m_debug->Release();
    if (m_cursor)
        m_cursor->Release();
    if (m_renderTarget)
        m_renderTarget->Release();
    FREE(m_title);
    m_frameTimeGraph->Release();
    if (s_default == this)
        s_default = nullptr;
    // The last device takes the shared graphics state with it. The colour-ramp hook gets TRUE here
    // and FALSE at each present, which lets it tell the two apart.
    if (!--s_deviceCount) {
        GrHookRun(GR_HOOK_TRANSFORM_SHUTDOWN, 0);
        GrHookRun(GR_HOOK_COLOR_RAMP_FRAME, TRUE);
    }
    for (GrQueue &q : m_queue) {
        // Objects may have been held since the flush above, or moved to a queue it had already
        // passed.
        ReleaseHeld(q);
        FREE(q.buffer);
    }
}

CIGrDevice *GrDeviceResolve(HGrDevice device) {
    CIGrIdObject *ptr = device ? static_cast<CIGrIdObject *>(HandleGetObject(device, DEVICE_KEY))
                               : s_default;
    GrIdCheckType(ptr, DDI_ID_DEVICE);
    return static_cast<CIGrDevice *>(ptr);
}

CIGrDevice *GrDeviceFromId(u32 deviceIndex) {
    return GrIdGet<CIGrDevice>(DDI_ID_DEVICE, deviceIndex);
}

CIGrDevice *GrDeviceGetDefaultObject() {
    return s_default;
}

void *GrDeviceAllocIn(CIGrDevice *ptr, u32 queue, u32 bytes, u32 *landed) {
    return Alloc(ptr, queue, bytes, landed);
}

void *GrDeviceQueueIn(CIGrDevice *ptr, u32 bytes, u32 type) {
    return Queue(ptr, bytes, type);
}

BOOL GrDeviceFlushIn(CIGrDevice *ptr) {
    return Flush(ptr);
}

// Unlike ApplyPendingOutsideFrame this doesn't look at the frame state, so the caller must pick a
// moment when a flush is acceptable.
void GrDeviceApplyPendingIn(CIGrDevice *ptr) {
    if (ptr->m_pending)
        ApplySettings(ptr);
}

void GrDeviceOpenSubFrameIn(CIGrDevice *ptr) {
    OpenSubFrame(ptr);
}

BOOL GrDeviceEndSubFrameIn(CIGrDevice *ptr) {
    return EndSubFrame(ptr);
}

// Keeps an object alive until the given queue has been executed. Pass the queue that Alloc
// reported, not the one requested: a record meant for queue 1 while queue 1 is flushing lands in
// queue 2, and a hold on queue 1 would end before the record runs.
void GrDeviceHoldForQueue(CIGrDevice *ptr, u32 queue, CRefObj *object) {
    ASSERT(queue < GR_QUEUES);
    object->AddRef();
    ptr->m_queue[queue].held.Add(object);
}

// ---- creation and selection --------------------------------------------------------------------

static void SetConstant(CIGrDevice *ptr, u32 constantId, const float value[4]) {
    unsigned count = ptr->m_constants.Count();
    // Grows the table to reach the id and zeroes the gap: with 2 entries, id 5 makes 6 and clears
    // entries 2 to 5 before the value is written.
    if (constantId >= count) {
        ptr->m_constants.SetCount(constantId + 1);
        for (unsigned i = count; i <= constantId; i++)
            ptr->m_constants[i] = {};
    }
    memcpy(ptr->m_constants[constantId].value, value, sizeof(float[4]));
}

// Creates the device and its back-end context, and returns null if the back end refuses. A source
// device lends its metrics, mode and title; constants, fog, clip planes and pending bits start
// fresh.
HGrDevice GrDeviceCreate(u32 interfaceId, u32 windowParam, HGrDevice copyFrom) {
    CIGrDevice *source = copyFrom ? GrDeviceResolve(copyFrom) : nullptr;
    CIGrDevice *ptr = new CIGrDevice;
    ptr->AddRef();
    ptr->m_interfaceId = ResolveInterface(interfaceId);
    if (source) {
        // The copy comes before the create command because the back end can read metrics, mode and
        // title through the callbacks while it builds the context.
        memcpy(ptr->m_metric, source->m_metric, sizeof(ptr->m_metric));
        memcpy(ptr->m_metricValid, source->m_metricValid, sizeof(ptr->m_metricValid));
        ptr->m_mode = source->m_mode;
        ASSERT(!ptr->m_title);
        if (source->m_title)
            ptr->m_title = StrDup(source->m_title);
    }
    void *cmd = Queue(ptr, DDI_CREATE_BYTES, DDI_CMD_CREATE_CONTEXT);
    DdiSetU32(cmd, DDI_CREATE_WINDOW_PARAM, windowParam);
    DdiSetAddr(cmd, DDI_CREATE_CALLBACKS, GrDeviceGetCallbacks());
    if (!Flush(ptr)) {
        // Drops the sole reference, which runs the destructor; no handle exists yet and the
        // default device is unchanged.
        ptr->Release();
        return nullptr;
    }
    // Values any material program may read: zero, a half, one and two; and ones.
    static const float kZhot[4] = {0, 0.5f, 1, 2}, kOne[4] = {1, 1, 1, 1};
    SetConstant(ptr, GrMaterialConstantGetId("grZhot"), kZhot);
    SetConstant(ptr, GrMaterialConstantGetId("grOne"), kOne);
    // The first device created becomes the default; later ones leave it alone.
    if (!s_default)
        s_default = ptr;
    HGrDevice handle = HandleCreate<HGrDevice>(ptr, "HGrDevice", DEVICE_KEY);
    ptr->Release();  // the handle holds it now
    ASSERT(PropIsInteractive());
    return handle;
}

void GrDeviceSetDefault(HGrDevice device) {
    s_default = GrDeviceResolve(device);
}

BOOL GrDeviceExists() {
    return s_default != nullptr;
}

u32 GrDeviceGetInterface(HGrDevice device) {
    CIGrDevice *ptr = ResolveOrNull(device);
    return ptr ? ptr->m_interfaceId : GR_INTERFACES;
}

// Needs no device: the record is built on the stack and given straight to the entry with index 0.
// That works because an entry executes synchronously, so neither the record nor the result
// addresses are used after the return.
BOOL GrDeviceQueryCaps(u32 interfaceId, u32 adapter, u32 descriptionLength, char16_t *description,
                       u32 *caps, u32 *videoMemory) {
    DdiEntry entry = GrDeviceGetInterfaceEntry(ResolveInterface(interfaceId));
    // Results are cleared first, since a refusing back end may write nothing; the caller then
    // reads an empty description and zeros.
    if (description && descriptionLength)
        description[0] = 0;
    if (caps)
        *caps = 0;
    if (videoMemory)
        *videoMemory = 0;
    u8 cmd[DDI_CAPS_BYTES] = {};
    DdiSetHeader(cmd, DDI_CAPS_BYTES, DDI_CMD_QUERY_CAPS);
    DdiSetU32(cmd, DDI_CAPS_ADAPTER, adapter);
    DdiSetU32(cmd, DDI_CAPS_DESC_CHARS, description ? descriptionLength : 0);
    DdiSetAddr(cmd, DDI_CAPS_DESC, description);
    DdiSetAddr(cmd, DDI_CAPS_CAPS, caps);
    DdiSetAddr(cmd, DDI_CAPS_VIDEO_MEMORY, videoMemory);
    return entry(0, sizeof(cmd), cmd) == DDI_OK;
}

// Like the caps query, this runs without a device. All four results are required and read 0 unless
// the back end fills them; each status other than DDI_OK comes back as FALSE, so the reason is
// lost.
BOOL GrDeviceQueryMode(u32 interfaceId, u32 adapter, u32 modeIndex, u32 *width, u32 *height,
                       u32 *colorBits, u32 *refreshRate) {
    ASSERT(width);
    ASSERT(height);
    ASSERT(refreshRate);
    ASSERT(colorBits);
    DdiEntry entry = GrDeviceGetInterfaceEntry(ResolveInterface(interfaceId));
    *width = *height = *colorBits = *refreshRate = 0;
    u8 cmd[DDI_MODE_BYTES] = {};
    DdiSetHeader(cmd, DDI_MODE_BYTES, DDI_CMD_QUERY_MODE);
    DdiSetU32(cmd, DDI_MODE_ADAPTER, adapter);
    DdiSetU32(cmd, DDI_MODE_INDEX, modeIndex);
    DdiSetAddr(cmd, DDI_MODE_WIDTH, width);
    DdiSetAddr(cmd, DDI_MODE_HEIGHT, height);
    DdiSetAddr(cmd, DDI_MODE_COLOR_BITS, colorBits);
    DdiSetAddr(cmd, DDI_MODE_REFRESH, refreshRate);
    return entry(0, sizeof(cmd), cmd) == DDI_OK;
}

// ---- modes and metrics -------------------------------------------------------------------------

u32 GrDeviceMetricPendingBit(u32 metric) {
    ASSERT(metric < GR_METRICS);
    return s_metricPending[metric];
}

// Pending settings are applied first because the back end may answer them by changing the mode
// through GrDeviceDdiSetMode. Without a device the result is GR_MODES, which is no valid mode.
u32 GrDeviceGetMode(HGrDevice device) {
    CIGrDevice *ptr = ResolveOrNull(device);
    if (!ptr)
        return GR_MODES;
    ApplyPendingOutsideFrame(ptr);
    return ptr->m_mode;
}

void GrDeviceSetMode(HGrDevice device, u32 mode) {
    CIGrDevice *ptr = GrDeviceResolve(device);
    ASSERT(mode < GR_MODES);
    if (mode == ptr->m_mode)
        return;
    ptr->m_mode = mode;
    // The new mode has its own set of metrics, so all settings must be sent again. GR_PENDING_ALL
    // leaves out the borderless bit, which a change of that metric sets.
    ptr->m_pending |= GR_PENDING_ALL;
}

// A metric never stored in this mode reads as 0, so callers can't tell it from a stored 0.
static u32 ReadMetric(const CIGrDevice *ptr, u32 mode, u32 metric) {
    ASSERT(metric < GR_METRICS);
    if (mode >= GR_MODES || !(ptr->m_metricValid[mode] & (1u << metric)))
        return 0;
    return ptr->m_metric[mode][metric];
}

u32 GrDeviceGetMetric(HGrDevice device, u32 metric) {
    CIGrDevice *ptr = GrDeviceResolve(device);
    ASSERT(metric < GR_METRICS);
    ApplyPendingOutsideFrame(ptr);
    return ReadMetric(ptr, ptr->m_mode, metric);
}

u32 GrDeviceGetModeMetric(HGrDevice device, u32 mode, u32 metric) {
    CIGrDevice *ptr = GrDeviceResolve(device);
    ASSERT(mode < GR_MODES);
    ApplyPendingOutsideFrame(ptr);
    return ReadMetric(ptr, mode, metric);
}

// Reads the stored level by device index without applying pending settings, so it causes no flush.
u32 GrDeviceGetShaderLevel(u32 deviceIndex) {
    const CIGrDevice *ptr = GrDeviceFromId(deviceIndex);
    u32 mode = ptr->m_mode;
    if (mode < GR_MODES && (ptr->m_metricValid[mode] & (1u << GR_METRIC_SHADER_LEVEL)))
        return ptr->m_metric[mode][GR_METRIC_SHADER_LEVEL];
    return 3;
}

void GrDeviceSetModeMetric(HGrDevice device, u32 mode, u32 metric, u32 value) {
    CIGrDevice *ptr = GrDeviceResolve(device);
    ASSERT(mode < GR_MODES);
    ASSERT(metric < GR_METRICS);
    // Callers may not set the texture size limits; GrDeviceDdiSetMetric, the back end's way in,
    // has no such check.
    ASSERT(metric != GR_METRIC_TEXTURE_MAX_CX);
    ASSERT(metric != GR_METRIC_TEXTURE_MAX_CY);
    StoreMetric(ptr, mode, metric, value, TRUE);
}

// Applies what is pending and reports whether the back end took it. After a failure the mask is
// kept, so calling again is a retry.
BOOL GrDeviceValidate(HGrDevice device) {
    CIGrDevice *ptr = GrDeviceResolve(device);
    ASSERT(!ptr->InSubFrame());
    if (!ptr->m_pending)
        return TRUE;
    return ApplySettings(ptr);
}

// ---- window and display ------------------------------------------------------------------------

GrWindowHandle GrDeviceGetWindow(HGrDevice device) {
    CIGrDevice *ptr = GrDeviceResolve(device);
    ASSERT(!ptr->InSubFrame());
    // Applied first so that the window returned is the one that belongs to the current mode and
    // settings.
    if (ptr->m_pending)
        ApplySettings(ptr);
    GrWindowHandle window = nullptr;
    void *cmd = Queue(ptr, DDI_GET_WINDOW_BYTES, DDI_CMD_GET_WINDOW);
    DdiSetAddr(cmd, DDI_GET_WINDOW_OUT, &window);
    // The record carries the address of a local variable, so it must be executed before this
    // function returns. If the back end writes nothing, the result stays null.
    Flush(ptr);
    return window;
}

void GrDeviceSetTitle(HGrDevice device, const char16_t *title) {
    CIGrDevice *ptr = GrDeviceResolve(device);
    ASSERT(title);
    // A UTF-16 unit takes at most 3 bytes, and a surrogate pair takes 4 for its two units; a title
    // of 2 units gets 2 * 3 + 1 = 7 bytes, terminator included.
    int chars = (int)StrLen(title) * 3 + 1;  // the longest UTF-8 form
    char *text = (char *)ALLOC((size_t)chars);
    OsStrToAnsi(text, title, chars);
    FREE(ptr->m_title);
    ptr->m_title = text;
    // The text isn't queued. The back end fetches it through GrDeviceDdiGetTitle when the settings
    // are applied, so of several titles set in between just the last is seen.
    ptr->m_pending |= GR_PENDING_TITLE;
}

BOOL GrDeviceImeCommand(HGrDevice device, u32 command, u32 first, u32 second) {
    CIGrDevice *ptr = GrDeviceResolve(device);
    ASSERT(!ptr->InSubFrame());
    void *cmd = Queue(ptr, DDI_IME_BYTES, DDI_CMD_IME);
    DdiSetU32(cmd, DDI_IME_COMMAND, command);
    DdiSetU32(cmd, DDI_IME_FIRST, first);
    DdiSetU32(cmd, DDI_IME_SECOND, second);
    return Flush(ptr);
}

void GrDeviceDisableCaps(HGrDevice device, u32 caps) {
    CIGrDevice *ptr = GrDeviceResolve(device);
    void *cmd = Queue(ptr, DDI_DISABLE_CAPS_BYTES, DDI_CMD_DISABLE_CAPS);
    DdiSetU32(cmd, DDI_DISABLE_CAPS_CAPS, caps);
    Flush(ptr);
}

// ---- fog, clip planes, viewport, constants -----------------------------------------------------

void GrDeviceSetFog(HGrDevice device, const u32 *argb, float start, float end) {
    CIGrDevice *ptr = GrDeviceResolve(device);
    u32 color = argb ? *argb : 0;
    QueueFog(ptr, color, start, end);
    GrFogEntry &top = ptr->m_fogStack.Top();
    top.color = color;
    top.fogStart = start;
    top.fogEnd = end;
}

void GrDeviceSetHaze(HGrDevice device, float start, float end) {
    CIGrDevice *ptr = GrDeviceResolve(device);
    QueueHaze(ptr, start, end);
    GrFogEntry &top = ptr->m_fogStack.Top();
    top.hazeStart = start;
    top.hazeEnd = end;
}

// Queues nothing, because the copied entry leaves the values in force unchanged. The local copy
// avoids handing Add a reference into the array it is about to extend.
void GrDevicePushFog(HGrDevice device) {
    CIGrDevice *ptr = GrDeviceResolve(device);
    GrFogEntry top = ptr->m_fogStack.Top();
    ptr->m_fogStack.Add(top);
}

void GrDevicePopFog(HGrDevice device) {
    CIGrDevice *ptr = GrDeviceResolve(device);
    // The stack always keeps its bottom entry: a pop needs a pushed one above it.
    ASSERT(ptr->m_fogStack.Count() >= 2);
    ptr->m_fogStack.SetCountFewer(ptr->m_fogStack.Count() - 1);
    const GrFogEntry top = ptr->m_fogStack.Top();
    // The back end knows nothing of the stack, so the entry that is now on top has to be sent
    // again, both fog and haze.
    QueueFog(ptr, top.color, top.fogStart, top.fogEnd);
    QueueHaze(ptr, top.hazeStart, top.hazeEnd);
}

void GrDeviceSetClipPlanes(HGrDevice device, u32 count, const float planes[][4]) {
    CIGrDevice *ptr = GrDeviceResolve(device);
    ASSERT(!count || planes);
    // The record's size depends on the count: two planes take 16 + 32 = 48 bytes, and component 2
    // of plane 1 sits at offset 16 + 16 + 8 = 40. A count of 0 is valid and carries no planes.
    void *cmd = Queue(ptr, DDI_CLIP_SIZE(count), DDI_CMD_SET_CLIP_PLANES);
    DdiSetU32(cmd, DDI_CLIP_APPLY_NOW, ApplyNow(ptr, GR_PENDING_CLIP_PLANES));
    DdiSetU32(cmd, DDI_CLIP_COUNT, count);
    for (u32 i = 0; i < count; i++)
        for (u32 j = 0; j < 4; j++)
            DdiSetFloat(cmd, DDI_CLIP_PLANES + 16 * i + 4 * j, planes[i][j]);
}

// The rectangle is {x0, y0, x1, y1} in fractions of the target, each within 0 to 1. Equal edges
// pass the checks, reversed ones don't.
void GrDeviceSetViewport(HGrDevice device, const float rect[4]) {
    CIGrDevice *ptr = GrDeviceResolve(device);
    const GrViewport viewport = {rect[0], rect[1], rect[2], rect[3]};
    ASSERT(viewport.x0 >= 0);
    ASSERT(viewport.y0 >= 0);
    ASSERT(viewport.x1 >= viewport.x0);
    ASSERT(viewport.y1 >= viewport.y0);
    ASSERT(viewport.x1 <= 1);
    ASSERT(viewport.y1 <= 1);
    void *cmd = Queue(ptr, DDI_VIEWPORT_BYTES, DDI_CMD_SET_VIEWPORT);
    DdiSetFloat(cmd, DDI_VIEWPORT_X0, viewport.x0);
    DdiSetFloat(cmd, DDI_VIEWPORT_Y0, viewport.y0);
    DdiSetFloat(cmd, DDI_VIEWPORT_X1, viewport.x1);
    DdiSetFloat(cmd, DDI_VIEWPORT_Y1, viewport.y1);
    DdiSetU32(cmd, DDI_VIEWPORT_APPLY_NOW, ApplyNow(ptr, GR_PENDING_VIEWPORT));
}

// No record is queued. The back end reads the live table through GrDeviceDdiGetConstants, so what
// counts is the value at execution, not the one at the time a draw was queued.
void GrDeviceSetConstant(HGrDevice device, u32 constantId, const float value[4]) {
    SetConstant(GrDeviceResolve(device), constantId, value);
}


// ---- frames ------------------------------------------------------------------------------------

void GrDeviceClear(HGrDevice device, u32 flags, const u32 *argb) {
    CIGrDevice *ptr = GrDeviceResolve(device);
    OpenSubFrame(ptr);
    u32 color = argb ? *argb : 0;
    // The debug view changes local copies of the flags and colour, so it can add a colour clear to
    // a depth-only request.
    if (ptr->m_debug)
        ptr->m_debug->ApplyClear(&flags, &color);
    void *cmd = Queue(ptr, DDI_CLEAR_BYTES, DDI_CMD_CLEAR);
    DdiSetU32(cmd, DDI_CLEAR_FLAGS, flags);
    DdiSetU32(cmd, DDI_CLEAR_COLOR, color);
}

BOOL GrDeviceEndSubFrame(HGrDevice device) {
    CIGrDevice *ptr = GrDeviceResolve(device);
    // Opening first means that even an empty sub-frame applies pending settings and runs the
    // hooks.
    OpenSubFrame(ptr);
    return EndSubFrame(ptr);
}

void GrDevicePresent(HGrDevice device) {
    CIGrDevice *ptr = GrDeviceResolve(device);
    OpenSubFrame(ptr);
    if (ptr->m_frameTimeGraph) {
        u64 now = TimeGetFileTime();
        // Signed: a clock set back gives a negative frame rather than one of thousands of years.
        double raw = (double)(i64)(now - ptr->m_lastPresentTime) / (double)TIME_FILETIME_PER_MS;
        double seconds = raw / 1000.0;
        double reported;
        // Short frames are smoothed, and the time not yet reported is carried over, so reported
        // time plus carry keeps pace with real time. From 0.03 s, a frame of 0.046 s moves the
        // smoothed time to 0.032, reports 0.032 and carries 0.014; a following 0.032 s frame
        // reports 0.032 + 0.014 / 8 = 0.03375 and carries 0.01225.
        if (seconds < 0.25) {
            s_smoothedTime = (float)(s_smoothedTime + (seconds - s_smoothedTime) * 0.125);
            reported = s_smoothedTime + s_timeCarry * 0.125;
            s_timeCarry = (float)(s_timeCarry + (seconds - reported));
        } else {
            // A frame of a quarter second or more is reported whole along with the carry, and
            // leaves the smoothed time alone, so one long stall doesn't distort the frames after
            // it.
            reported = seconds + s_timeCarry;
            s_timeCarry = 0;
        }
        const float sample[2] = {(float)raw, (float)(reported * 1000.0)};
        GrPerfGraphAddSample(ptr->m_frameTimeGraph, sample);
        ptr->m_lastPresentTime = now;
    }
    void *cmd = Queue(ptr, DDI_PRESENT_BYTES, DDI_CMD_PRESENT);
    DdiSetU32(cmd, DDI_PRESENT_FLAGS, ptr->m_presentFlags);
    // Cleared before the flush: a loss reported while this present executes sets the flag again,
    // and the next present then carries it.
    ptr->m_presentFlags = 0;
    EndSubFrame(ptr);
    ptr->m_inFrame = 0;
    // Runs the hooks by consecutive id, so a new id placed between these two would also run at
    // every present.
    for (u32 hook = GR_HOOK_FONT_END_FRAME; hook <= GR_HOOK_COLOR_RAMP_FRAME; hook++)
        GrHookRun(hook, FALSE);
}

// Earlier records are executed before the restart. The restart record bypasses the queues and
// needs no zeroing, as it consists of the header alone.
void GrDeviceRestart(HGrDevice device) {
    CIGrDevice *ptr = GrDeviceResolve(device);
    Flush(ptr);
    u8 cmd[DDI_RESTART_BYTES];
    DdiSetHeader(cmd, DDI_RESTART_BYTES, DDI_CMD_RESTART);
    GrDeviceGetInterfaceEntry(ptr->m_interfaceId)(ptr->m_id, sizeof(cmd), cmd);
    ptr->m_resetCount++;
}

// Counts restarts as well as losses reported by the back end; a caller can compare it with a
// remembered value to notice either.
u32 GrDeviceGetResetCount(HGrDevice device) {
    return GrDeviceResolve(device)->m_resetCount;
}

void GrDeviceSetDebugMode(HGrDevice device, u32 debugMode) {
    CIGrDevice *ptr = GrDeviceResolve(device);
    ASSERT(debugMode < GR_DEBUGS);
    if (ptr->m_debug)
        ptr->m_debug->Release();
    // The new view arrives with one reference, which the device now owns; it is null for modes
    // that need no view.
    ptr->m_debug = GrDebugCreate(debugMode);
    ptr->m_debugMode = debugMode;
}

u32 GrDeviceGetDebugMode(HGrDevice device) {
    return GrDeviceResolve(device)->m_debugMode;
}

// ---- the command stream ------------------------------------------------------------------------

void *GrDeviceAllocCommand(HGrDevice device, u32 queue, u32 bytes) {
    u32 landed;
    return Alloc(GrDeviceResolve(device), queue, bytes, &landed);
}

void *GrDeviceAllocCommandById(u32 deviceIndex, u32 queue, u32 bytes) {
    u32 type = queue;
    ASSERT(type < GR_QUEUES);
    u32 landed;
    return Alloc(GrDeviceFromId(deviceIndex), queue, bytes, &landed);
}

// Sends what is queued but leaves frame, sub-frame and pending settings as they are.
BOOL GrDeviceFlush(HGrDevice device) {
    return Flush(GrDeviceResolve(device));
}

u32 GrDeviceGetDefaultId() {
    return s_default ? s_default->m_id : DDI_INVALID_ID;
}

// ---- upward callbacks --------------------------------------------------------------------------

BOOL GrDeviceDdiGetMetric(u32 deviceId, u32 metric, u32 *out) {
    const CIGrDevice *ptr = GrDeviceFromId(deviceId);
    u32 mode = ptr->m_mode;
    ASSERT(mode < GR_MODES);
    ASSERT(metric < GR_METRICS);
    if (!(ptr->m_metricValid[mode] & (1u << metric)))
        return FALSE;
    *out = ptr->m_metric[mode][metric];
    return TRUE;
}

BOOL GrDeviceDdiGetMode(u32 deviceId, u32 *mode) {
    const CIGrDevice *ptr = GrDeviceFromId(deviceId);
    if (ptr->m_mode >= GR_MODES)
        return FALSE;
    *mode = ptr->m_mode;
    return TRUE;
}

GrWindowHandle GrDeviceDdiGetParentWindow(u32 deviceId) {
    return GrDeviceFromId(deviceId)->m_parentWindow;
}

const char *GrDeviceDdiGetTitle(u32 deviceId) {
    const CIGrDevice *ptr = GrDeviceFromId(deviceId);
    return ptr->m_title ? ptr->m_title : "Untitled";
}

// Hands out the device's own table, not a copy, so the pointer shouldn't be kept past later
// changes to the constants.
void GrDeviceDdiGetConstants(u32 deviceId, u32 *count, const float (**values)[4]) {
    const CIGrDevice *ptr = GrDeviceFromId(deviceId);
    *count = ptr->m_constants.Count();
    *values = (const float(*)[4])ptr->m_constants.Ptr();
}

// With markPending FALSE the back end can record a value it has already put into effect without
// asking for it to be applied again.
void GrDeviceDdiSetMetric(u32 deviceId, u32 mode, u32 metric, u32 value, BOOL markPending) {
    StoreMetric(GrDeviceFromId(deviceId), mode, metric, value, markPending);
}

void GrDeviceDdiSetMode(u32 deviceId, u32 mode, BOOL markAllPending) {
    CIGrDevice *ptr = GrDeviceFromId(deviceId);
    ASSERT(mode < GR_MODES);
    ptr->m_mode = mode;
    if (markAllPending)
        ptr->m_pending |= GR_PENDING_ALL;
}

// Only takes note of the loss; the next present tells the back end through its flags.
void GrDeviceDdiNotifyLost(u32 deviceId) {
    CIGrDevice *ptr = GrDeviceFromId(deviceId);
    ptr->m_resetCount++;
    ptr->m_presentFlags = 1;
}

static void DdiDebugMsg(const char *, ...) {}

// The address goes to the back end with DDI_CMD_CREATE_CONTEXT, so the table has static lifetime.
// Designated initializers must follow the slot order of DdiCallbacks, and a slot left out would be
// null.
static const DdiCallbacks s_callbacks = {
    .GrMaterialDdiGetTextures = GrMaterialDdiGetTextures,
    .DebugMsg = DdiDebugMsg,
    .GrDeviceDdiGetConstants = GrDeviceDdiGetConstants,
    .GrDeviceDdiGetMetric = GrDeviceDdiGetMetric,
    .GrDeviceDdiGetMode = GrDeviceDdiGetMode,
    .GrDeviceDdiGetParentWindow = GrDeviceDdiGetParentWindow,
    .GrDeviceDdiGetTitle = GrDeviceDdiGetTitle,
    .GrDeviceDdiSetMetric = GrDeviceDdiSetMetric,
    .GrDeviceDdiSetMode = GrDeviceDdiSetMode,
    .GrDeviceDdiNotifyLost = GrDeviceDdiNotifyLost,
    .GrDynasetDdiGetFvf = GrDynasetDdiGetFvf,
    .GrDynasetDdiGetIndexCount = GrDynasetDdiGetIndexCount,
    .GrDynasetDdiGetVertexCount = GrDynasetDdiGetVertexCount,
    .GrDynasetOutputVertices = GrDynasetOutputVertices,
    .GrFvfPlaneDistances = GrFvfPlaneDistances,
    .GrFvfConvertVertices = GrFvfConvertVertices,
    .GrGeosetGetIndexInfo = GrGeosetGetIndexInfo,
    .GrGeosetGetVertexInfo = GrGeosetGetVertexInfo,
    .GrIdMarkDirty = GrIdMarkDirty,
    .GrModelGetDebugId = GrModelGetDebugId,
    .GrPerfAddCounter = GrPerfAddCounter,
    .GrPerfGraphDdiGetData = GrPerfGraphDdiGetData,
    .GrPerfGraphDdiSetToggles = GrPerfGraphDdiSetToggles,
    .GrMaterialDdiGetPassState = GrMaterialDdiGetPassState,
    .GrMaterialConstantRegister = GrMaterialConstantRegister,
    .GrMaterialConstantGetName = GrMaterialConstantGetName,
    .GrMaterialDdiGetBinaryShader = GrMaterialDdiGetBinaryShader,
    .GrMaterialProgramDdiGetInfoA = GrMaterialProgramDdiGetInfoA,
    .GrMaterialProgramDdiGetInfoB = GrMaterialProgramDdiGetInfoB,
    .GrMaterialDdiIsBinary = GrMaterialDdiIsBinary,
    .GrTextureDdiDiscardBits = GrTextureDdiDiscardBits,
    .DdiTextureBlt = DdiTextureBlt,
    .DdiTextureBltRect = DdiTextureBltRect,
    .DdiTextureCubeBlt = DdiTextureCubeBlt,
    .GrTextureDdiGetInfo = GrTextureDdiGetInfo,
    .GrTextureDdiGetLevelFormat = GrTextureDdiGetLevelFormat,
    .GrTextureDdiGetType = GrTextureDdiGetType,
    .GrTextureDdiIsValid = GrTextureDdiIsValid,
    .GrViewGetMatrices = GrViewGetMatrices,
    .GrModelGetViewBoneMatrices = GrModelGetViewBoneMatrices,
    .GrModelGetSubmodelMatrix = GrModelGetSubmodelMatrix,
    .GrModelGetBoneMatrices4x4 = GrModelGetBoneMatrices4x4,
    .GrModelGetTexTransforms = GrModelGetTexTransforms,
    .GrModelGetTexMatrices = GrModelGetTexMatrices,
};

const DdiCallbacks *GrDeviceGetCallbacks() {
    return &s_callbacks;
}

// Restores the starting values so that a run doesn't depend on earlier frames. The time of each
// device's last present isn't touched.
void GrDeviceResetTimingForTest() {
    s_smoothedTime = 0.03f;
    s_timeCarry = 0;
}

static void PerfFrameHook(u32) {
    GrPerfFrame();
}

// Runs from the destructor of the last device, and so must not count on a default device.
static void TransformShutdownHook(u32) {
    GrTransformShutdown();
    GrGeosetShutdown();
    GrModelShutdown();
    GrRenderShutdown();
}

// Sets up the hooks and the submodules. The entry of GR_INTERFACE_DDI is left alone, so this
// doesn't displace a back end that is already installed.
void GrRegister() {
    GrDeviceSetInterfaceEntry(GR_INTERFACE_NULL, DdiNullExecute);
    GrHookSet(GR_HOOK_PERF_FRAME, PerfFrameHook);
    GrHookSet(GR_HOOK_TRANSFORM_SHUTDOWN, TransformShutdownHook);
    GrFvfRegister();
    GrTextureRegister();
    GrLightRegister();
    GrMaterialRegister();
    GrModelRegister();
    GrClothRegister();
}
