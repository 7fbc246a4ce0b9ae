// The frame system's start and stop, its per-loop-step handlers and the UI screen fit.
#include <stdlib.h>
#include <string.h>

#include "Base/Event/EvtApi.h"
#include "Base/Event/EvtOs.h"
#include "Base/Os/OsFile.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Engine/Event/EvtGr.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrDeviceTexture.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Frame/FrameHandlers.h"
#include "Engine/Frame/FramePriv.h"
#include "Base/Rtl/Prop.h"

namespace {

struct HandlerEntry {
    u32 id;
    EventHandler handler;
};
const HandlerEntry kHandlers[] = {
    {EVENT_FRAME_BEGIN, FrameElapsedHandler},
    {EVENT_FRAME_END, FrameUpdateHandler},
    {EVENT_MESSAGE, FrameInputEventHandler},
    {EVENT_WINDOW_SIZE, FrameDisplayModeHandler},
    {EVENT_CHAR, FrameCharHandler},
    {EVENT_KEY_DOWN, FrameKeyDownHandler},
    {EVENT_KEY_UP, FrameKeyUpHandler},
    {EVENT_IME_CANDIDATE_CHANGE, FrameImeHandler},
    {EVENT_IME_CANDIDATE_CLOSE, FrameImeHandler},
    {EVENT_IME_CANDIDATE_OPEN, FrameImeHandler},
    {EVENT_IME_CHAR, FrameImeHandler},
    {EVENT_IME_CONVERSION_STATUS, FrameInputLanguageHandler},
    {EVENT_IME_READING, FrameImeHandler},
    {EVENT_IME_READING_CLOSE, FrameImeHandler},
    {EVENT_IME_SELECTION, FrameImeHandler},
    {EVENT_IME_COMPOSITION, FrameImeHandler},
    {EVENT_MOUSE_MOVE_RELATIVE, FrameMouseDeltaHandler},
    {EVENT_MOUSE_DOWN, FrameMouseDownHandler},
    {EVENT_MOUSE_LEAVE, FrameMouseLeaveHandler},
    {EVENT_MOUSE_MOVE, FrameMouseMoveHandler},
    {EVENT_MOUSE_UP, FrameMouseUpHandler},
    {EVENT_MOUSE_WHEEL, FrameMouseWheelHandler},
    {EVENT_MOUSE_MODE, FrameCursorModeHandler},
    {EVENT_GAMEPAD_CONNECT, FrameGamepadConnectHandler},
    {EVENT_GAMEPAD_DISCONNECT, FrameGamepadDisconnectHandler},
    {EVENT_GAMEPAD_AXES, FrameGamepadInputHandler},
    {EVENT_GAMEPAD_BUTTON_DOWN, FrameGamepadButtonDownHandler},
    {EVENT_GAMEPAD_BUTTON_UP, FrameGamepadButtonUpHandler},
};

void FitScreen(u32 width, u32 height) {
    FrameCtx().fitDisplay = {width, height};
    Coord2f screen = {float(width), float(height)};
    float factor = FrameGetTextScaleFactor();
    if (width < 792 || height < 536) {
        const float byHeight = float(height) / 536.0f, byWidth = float(width) / 792.0f;
        const float s = byHeight < byWidth ? byHeight : byWidth;
        if (s > 0)
            screen = {float(width) / s, float(height) / s};
    } else {
        // Wider than 32 bits so that no display size can wrap the diagonal.
        const u64 diagonal2 = u64(width) * width + u64(height) * height;
        if (diagonal2 <= 1638399)
            factor *= 0.9f;
    }
    FrameCtx().pixelSize = 1.0f / factor;
    FrameCtx().screen = {screen.x * FrameCtx().pixelSize, screen.y * FrameCtx().pixelSize};
    if (FrameCtx().lastFit.x == width && FrameCtx().lastFit.y == height)
        return;
    FrameCtx().lastFit = {width, height};
    FrameBroadcastInternal(FRAME_MSG_SCREEN_SIZE, nullptr, nullptr);
}

constexpr u32 kCaptureWidth = 640, kCaptureHeight = 480;

// With VY_UI_CAPTURE_DIR naming an existing folder, every drawn frame is saved there as a numbered
// 640 x 480 image, the device runs hidden at that size, and the display counts as valid.
bool CaptureStart(HGrDevice device) {
    const char *dir = getenv("VY_UI_CAPTURE_DIR");
    if (!dir || !*dir)
        return false;
    // UTF-8 never takes fewer bytes than UTF-16 units, so the whole name converts.
    std::vector<char16_t> wide(strlen(dir) + 1);
    StrFromUtf8(wide.data(), dir, unsigned(wide.size()));
    FrameContext &ctx = FrameCtx();
    char16_t probe[OS_MAX_PATH];
    if (!PathMake(probe, wide.data(), u"00000000.bmp", arrsize(probe))) {
        LogMsg(LOG_TYPE_ERROR, "UI capture folder path too long, nothing captured: %s", dir);
        return false;
    }
    const u32 attributes = OsGetFileAttributes(wide.data());
    if (attributes == OS_INVALID_FILE_ATTRIBUTES || !(attributes & OS_FILE_ATTRIBUTE_DIRECTORY))
        return false;
    StrCopy(ctx.captureDir, wide.data(), arrsize(ctx.captureDir));
    FrameCursorShowForCapture(false);
    GrDeviceSetModeMetric(device, GR_MODE_HIDDEN, GR_METRIC_WIDTH, kCaptureWidth);
    GrDeviceSetModeMetric(device, GR_MODE_HIDDEN, GR_METRIC_HEIGHT, kCaptureHeight);
    GrDeviceSetMode(device, GR_MODE_HIDDEN);
    ASSERT(!ctx.captureBits && "!s_captureBits");
    ASSERT(!ctx.bufferBits && "!s_bufferBits");
    const Coord2u dims = {kCaptureWidth, kCaptureHeight};
    ctx.captureBits = GrImageAlloc(GR_FORMAT_ARGB8888, &dims, 1, nullptr);
    ctx.bufferBits = GrImageAlloc(GR_FORMAT_RGB888, &dims, 1, nullptr);
    ctx.captureCount = 0;
    return true;
}

void CaptureFrame(HGrDevice device) {
    FrameContext &ctx = FrameCtx();
    char16_t name[16], path[OS_MAX_PATH];
    StrPrintf(name, arrsize(name), u"%08u.bmp", ctx.captureCount++);
    // The folder's length was checked at the start with a name as long as any.
    if (!PathMake(path, ctx.captureDir, name, arrsize(path)))
        return;
    const u32 dims[2] = {kCaptureWidth, kCaptureHeight};
    const Coord2u size = {kCaptureWidth, kCaptureHeight};
    GrDeviceCaptureScreen(device, GR_FORMAT_ARGB8888, dims, static_cast<void **>(ctx.captureBits)[0]);
    GrImageConvert(ctx.bufferBits, nullptr, GR_FORMAT_RGB888, ctx.captureBits, nullptr, GR_FORMAT_ARGB8888,
                   &size, 1, 0);
    if (!GrImageSave(path, ctx.bufferBits, nullptr, GR_FORMAT_RGB888, &size, 1))
        LogMsg(LOG_TYPE_ERROR, u"UI capture not written: %s", path);
}

// The display to fit: the capture size in a captured run, else the window's last reported size.
// Until a window reports one (a display-less video driver never does) the device's back buffer
// stands in, so the screens lay out and draw headless too.
void DisplaySize(HGrDevice device, u32 size[2]) {
    if (FrameCtx().captureBits) {
        size[0] = kCaptureWidth;
        size[1] = kCaptureHeight;
        return;
    }
    EventGetWindowSize(size);
    if ((size[0] && size[1]) || !device)
        return;
    size[0] = GrDeviceGetMetric(device, GR_METRIC_WIDTH);
    size[1] = GrDeviceGetMetric(device, GR_METRIC_HEIGHT);
}

void CaptureStop() {
    FrameContext &ctx = FrameCtx();
    if (!ctx.captureBits)
        return;
    ASSERT(ctx.bufferBits && "s_bufferBits");
    GrImageFree(ctx.captureBits);
    GrImageFree(ctx.bufferBits);
    ctx.captureBits = ctx.bufferBits = nullptr;
}

}  // namespace

// ---- the module's state ----------------------------------------------------------------------------

FrameContext::~FrameContext() {
    FrameTextStateFree(text);
    FrameKeyStateFree(keys);
    FrameMouseStateFree(mouse);
    FrameCursorStateFree(cursor);
    FrameNonclientStateFree(nonclient);
    FrameGamepadStateFree(gamepad);
    while (FrameMsgEntry *entry = msgEntries.Head()) {
        msgEntries.Remove(entry);
        delete entry;
    }
    FrameRecordFreeSpares(this);
}

static void *FrameSlotCreate() {
    return new FrameContext;
}

static void FrameSlotDestroy(void *state) {
    delete static_cast<FrameContext *>(state);
}

void FrameRegister() {
    PropRegisterCreate(PROP_SLOT_FRAME, FrameSlotCreate);
    PropRegisterDestroy(PROP_SLOT_FRAME, FrameSlotDestroy);
}

// ---- start and stop -------------------------------------------------------------------------------

void FrameInit(HGrDevice device) {
    ASSERT(!FrameIsStarted() && "!s_initialized");
    ASSERT(device && "device");
    FrameCtx().average = 0.03f;
    FrameCtx().carry = FrameCtx().lastSmoothed = FrameCtx().lastRaw = FrameCtx().renderSeconds = 0;
    FrameCtx().clearOnce = false;
    CaptureStart(device);
    FrameSceneDumpStart();
    EventSetGrDevice(device);
    for (const HandlerEntry &entry : kHandlers)
        EventRegisterHandler(entry.id, entry.handler, 0);
    u32 size[2];
    DisplaySize(device, size);
    FrameCtx().displayValid = size[0] && size[1];
    if (FrameCtx().displayValid)
        FitScreen(size[0], size[1]);
    else
        FitScreen(FrameCtx().fitDisplay.x, FrameCtx().fitDisplay.y);
    FrameRootCreate();
}

void FrameScreenRefit() {
    u32 size[2];
    DisplaySize(EventGetGrDevice(), size);
    if (size[0] && size[1])
        FitScreen(size[0], size[1]);
    else
        FitScreen(FrameCtx().fitDisplay.x, FrameCtx().fitDisplay.y);
}

void FrameShutdown() {
    if (!FrameIsStarted())
        return;
    FrameRootDestroy();
    CaptureStop();
    FrameGamepadDropHighlight();
    FrameArtCacheClear();
    FrameFontsRelease();
    // A later start registers the handlers again.
    for (const HandlerEntry &entry : kHandlers)
        EventUnregisterHandler(entry.id, entry.handler);
}

void FrameGetScreenSize(Coord2f *out) {
    ASSERT(out);
    *out = FrameCtx().screen;
}

float FrameGetPixelSize() {
    return FrameCtx().pixelSize;
}

u32 FrameCaptureGetCount() {
    return FrameCtx().captureBits ? FrameCtx().captureCount : 0;
}

void FrameGetLastTimes(float *smoothed, float *raw) {
    *smoothed = FrameCtx().lastSmoothed;
    *raw = FrameCtx().lastRaw;
}

// ---- handlers ---------------------------------------------------------------------------------------

void FrameElapsedHandler(const EventHdr *hdr, const void *payload) {
    u32 ms;
    ASSERT(hdr->bytes == sizeof(ms) && "hdr.bytes == sizeof(*data)");
    memcpy(&ms, payload, sizeof(ms));
    const float raw = float(ms) / 1000.0f;
    float smoothed;
    if (EventGetFrameStep()) {
        // Every frame of a fixed step lasts the step: smoothed from the start-up guess, the
        // frames after a number of frames that depends on the machine would last other times.
        smoothed = raw;
        FrameCtx().average = raw;
        FrameCtx().carry = 0;
    } else if (raw < 0.25f) {
        FrameCtx().average = FrameCtx().average + (raw - FrameCtx().average) * 0.125f;
        smoothed = FrameCtx().average + FrameCtx().carry * 0.125f;
        FrameCtx().carry = FrameCtx().carry + (raw - smoothed);
    } else {
        smoothed = raw + FrameCtx().carry;
        FrameCtx().carry = 0;
    }
    FrameCtx().lastSmoothed = smoothed;
    FrameCtx().lastRaw = raw;
    if (smoothed <= 0)
        return;
    FrameIdFlushPending();
    FrameMsgUpdateTick tick = {smoothed, raw};
    FrameBroadcastInternal(FRAME_MSG_UPDATE_TICK, &tick, nullptr);
}

void FrameUpdateHandler(const EventHdr *hdr, const void *) {
    if (FrameCtx().lastSmoothed <= 0)
        return;
    ASSERT(hdr->data && "param");
    FrameMsgRenderTick tick = {FrameCtx().lastSmoothed, FrameCtx().lastRaw, static_cast<EventFrameRecord *>(hdr->data)};
    FrameBroadcastInternal(FRAME_MSG_RENDER_TICK, &tick, nullptr);
    FrameTimerAdvance(FrameCtx().lastRaw);
    if (!FrameCtx().displayValid) {
        FrameCtx().renderSeconds += FrameCtx().lastSmoothed;
        return;
    }
    float renderElapsed = FrameCtx().lastSmoothed;
    if (FrameCtx().renderSeconds != 0) {
        renderElapsed = FrameCtx().renderSeconds;
        FrameCtx().renderSeconds = 0;
    }
    ASSERT(renderElapsed >= 0 && "renderElapsed >= 0");
    if (renderElapsed > 1.0f)
        renderElapsed = 1.0f;
    HGrDevice device = EventGetGrDevice();
    FrameLayoutUpdate();
    FrameMouseUpdate();
    GrDeviceValidate(device);
    FrameBroadcastInternal(FRAME_MSG_RENDER_DONE, &renderElapsed, nullptr);
    FrameContentUpdate(renderElapsed);
    FrameCursorUpdate();
    if (FrameCtx().clearOnce) {
        const u32 black = 0;
        GrDeviceClear(device, 2, &black);
        FrameCtx().clearOnce = false;
    }
    FrameCacheDraw(renderElapsed);
    FrameSceneDumpWrite();
    FrameCursorDraw();
    if (FrameCtx().captureBits)
        CaptureFrame(device);
    FrameBroadcastInternal(FRAME_MSG_FRAME_END, nullptr, nullptr);
    GrDevicePresent(device);
}

void FrameDisplayModeHandler(const EventHdr *hdr, const void *payload) {
    u32 size[2];
    ASSERT(hdr->bytes == sizeof(size) && "hdr.bytes == sizeof(*data)");
    memcpy(size, payload, sizeof(size));
    // Any non-zero size has a positive aspect, portrait windows included.
    const bool valid = size[0] && size[1];
    if (!FrameCtx().displayValid || valid) {
        FrameCtx().displayValid = valid;
        if (valid) {
            FitScreen(size[0], size[1]);
            FrameRelayoutAll();
            FrameCursorRescale();
            FrameCtx().clearOnce = true;
        }
    } else {
        FrameCtx().renderSeconds = 0;
        FrameCtx().displayValid = false;
    }
}

void FrameInputEventHandler(const EventHdr *, const void *payload) {
    EventMessage head;
    const void *data = EventReadMessage(payload, &head);
    FrameMsgInputEvent msg = {head.msgId, head.proc, head.bytes, data};
    FrameBroadcastInternal(FRAME_MSG_INPUT_EVENT, &msg, nullptr);
}
