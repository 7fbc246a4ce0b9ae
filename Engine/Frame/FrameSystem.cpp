// The frame system's start and stop, its per-loop-step handlers and the UI screen fit.
#include <string.h>

#include "Engine/Event/EvtGr.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrameHandlers.h"
#include "Engine/Frame/FramePriv.h"

namespace {

// Before any fit the display counts as this size.
constexpr Coord2u kDefaultDisplay = {1024, 768};

float s_average = 0.03f, s_carry, s_lastSmoothed, s_lastRaw;
float s_renderSeconds;
bool s_displayValid;
bool s_clearOnce;
// The display size fitted last (the fallback while the window's size is unknown), and the one
// the last fit remembered for its change broadcast.
Coord2u s_fitDisplay = kDefaultDisplay;
Coord2u s_lastFit;
Coord2f s_screen;
float s_pixelSize = 1;
// The text scale factor of the fonts; 1 until text styles can change it.
float s_textScale = 1;

struct HandlerEntry {
    u32 id;
    EventHandler handler;
};
const HandlerEntry kHandlers[] = {
    {EVENT_FRAME_BEGIN, FrameElapsedHandler},
    {EVENT_FRAME_END, FrameUpdateHandler},
    {EVENT_MESSAGE, FrameInputEventHandler},
    {EVENT_WINDOW_SIZE, FrameDisplayModeHandler},
};

void FitScreen(u32 width, u32 height) {
    s_fitDisplay = {width, height};
    Coord2f screen = {float(width), float(height)};
    float factor = s_textScale;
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
    s_pixelSize = 1.0f / factor;
    s_screen = {screen.x * s_pixelSize, screen.y * s_pixelSize};
    if (s_lastFit.x == width && s_lastFit.y == height)
        return;
    s_lastFit = {width, height};
    FrameBroadcastInternal(FRAME_MSG_SCREEN_SIZE, nullptr, nullptr);
}

}  // namespace

// ---- start and stop -------------------------------------------------------------------------------

void FrameInit(HGrDevice device) {
    ASSERT(!FrameIsStarted() && "!s_initialized");
    ASSERT(device && "device");
    s_average = 0.03f;
    s_carry = s_lastSmoothed = s_lastRaw = s_renderSeconds = 0;
    s_clearOnce = false;
    EventSetGrDevice(device);
    for (const HandlerEntry &entry : kHandlers)
        EventRegisterHandler(entry.id, entry.handler, 0);
    u32 size[2];
    EventGetWindowSize(size);
    s_displayValid = size[0] && size[1];
    if (s_displayValid)
        FitScreen(size[0], size[1]);
    else
        FitScreen(s_fitDisplay.x, s_fitDisplay.y);
    FrameRootCreate();
}

void FrameShutdown() {
    if (!FrameIsStarted())
        return;
    FrameRootDestroy();
    // A later start registers the handlers again.
    for (const HandlerEntry &entry : kHandlers)
        EventUnregisterHandler(entry.id, entry.handler);
}

void FrameGetScreenSize(Coord2f *out) {
    ASSERT(out);
    *out = s_screen;
}

float FrameGetPixelSize() {
    return s_pixelSize;
}

void FrameGetLastTimes(float *smoothed, float *raw) {
    *smoothed = s_lastSmoothed;
    *raw = s_lastRaw;
}

// ---- handlers ---------------------------------------------------------------------------------------

void FrameElapsedHandler(const EventHdr *hdr, const void *payload) {
    u32 ms;
    ASSERT(hdr->bytes == sizeof(ms) && "hdr.bytes == sizeof(*data)");
    memcpy(&ms, payload, sizeof(ms));
    const float raw = float(ms) / 1000.0f;
    float smoothed;
    if (raw < 0.25f) {
        s_average = s_average + (raw - s_average) * 0.125f;
        smoothed = s_average + s_carry * 0.125f;
        s_carry = s_carry + (raw - smoothed);
    } else {
        smoothed = raw + s_carry;
        s_carry = 0;
    }
    s_lastSmoothed = smoothed;
    s_lastRaw = raw;
    if (smoothed <= 0)
        return;
    FrameIdFlushPending();
    FrameMsgUpdateTick tick = {smoothed, raw};
    FrameBroadcastInternal(FRAME_MSG_UPDATE_TICK, &tick, nullptr);
}

void FrameUpdateHandler(const EventHdr *hdr, const void *) {
    if (s_lastSmoothed <= 0)
        return;
    ASSERT(hdr->data && "param");
    FrameMsgRenderTick tick = {s_lastSmoothed, s_lastRaw, static_cast<EventFrameRecord *>(hdr->data)};
    FrameBroadcastInternal(FRAME_MSG_RENDER_TICK, &tick, nullptr);
    FrameTimerAdvance(s_lastRaw);
    if (!s_displayValid) {
        s_renderSeconds += s_lastSmoothed;
        return;
    }
    float renderElapsed = s_lastSmoothed;
    if (s_renderSeconds != 0) {
        renderElapsed = s_renderSeconds;
        s_renderSeconds = 0;
    }
    ASSERT(renderElapsed >= 0 && "renderElapsed >= 0");
    if (renderElapsed > 1.0f)
        renderElapsed = 1.0f;
    HGrDevice device = EventGetGrDevice();
    GrDeviceValidate(device);
    FrameBroadcastInternal(FRAME_MSG_RENDER_DONE, &renderElapsed, nullptr);
    if (s_clearOnce) {
        const u32 black = 0;
        GrDeviceClear(device, 2, &black);
        s_clearOnce = false;
    }
    FrameBroadcastInternal(FRAME_MSG_FRAME_END, nullptr, nullptr);
    GrDevicePresent(device);
}

void FrameDisplayModeHandler(const EventHdr *hdr, const void *payload) {
    u32 size[2];
    ASSERT(hdr->bytes == sizeof(size) && "hdr.bytes == sizeof(*data)");
    memcpy(size, payload, sizeof(size));
    // Any non-zero size has a positive aspect, portrait windows included.
    const bool valid = size[0] && size[1];
    if (!s_displayValid || valid) {
        s_displayValid = valid;
        if (valid) {
            FitScreen(size[0], size[1]);
            s_clearOnce = true;
        }
    } else {
        s_renderSeconds = 0;
        s_displayValid = false;
    }
}

void FrameInputEventHandler(const EventHdr *, const void *payload) {
    EventMessage head;
    const void *data = EventReadMessage(payload, &head);
    FrameMsgInputEvent msg = {head.msgId, head.proc, head.bytes, data};
    FrameBroadcastInternal(FRAME_MSG_INPUT_EVENT, &msg, nullptr);
}
