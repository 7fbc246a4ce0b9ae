// The device of a context: creation, reset, settings, loss and the per-frame commands.
#include "Engine/Gr/Dx9/Dx9Dev.h"

#include <time.h>

#include <algorithm>
#include <cmath>

#include "Base/Os/Err.h"
#include "Base/Os/Input/OsInput.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/Dx9/Dx9Buffer.h"
#include "Engine/Gr/Dx9/Dx9Compat.h"
#include "Engine/Gr/Dx9/Dx9Ddi.h"
#include "Engine/Gr/Dx9/Dx9Draw.h"
#include "Engine/Gr/Dx9/Dx9Enum.h"
#include "Engine/Gr/Dx9/Dx9Frame.h"
#include "Engine/Gr/Dx9/Dx9Fvf.h"
#include "Engine/Gr/Dx9/Dx9PerfHud.h"
#include "Engine/Gr/Dx9/Dx9Place.h"
#include "Engine/Gr/Dx9/Dx9Shader.h"
#include "Engine/Gr/Dx9/Dx9Tex.h"
#include "Engine/Gr/Dx9/Dx9Window.h"
#include "Engine/Gr/Img/ImgFmt.h"

// Brings a context's device up, rebuilds it when settings change or the device is lost, and
// carries out the per-frame commands. IDxDevApplySettings is the centre: it reads the mode and
// metrics through the callbacks, places the window and calls IDxDevCreateOrReset, which releases
// the device's objects, creates or resets the device and restores its state. A lost device is
// marked in devLost, and IDxDevBeginScene tries to recover it before opening the next scene.
// s_updating marks a settings pass or a teardown, which must not nest.
static BOOL s_updating;
// Counts the contexts whose mode is not hidden, across all devices.
static unsigned s_visibleContexts;
static BOOL s_deviceInfoAdded;

static void SleepMs(u32 ms) {
    // 1500 ms becomes 1 s and 500000000 ns. When a signal cuts the sleep short, nanosleep writes
    // the remaining time back into ts and the loop sleeps on.
    timespec ts = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

// The frame limiter in IDxDevCmdPresent calls the clock and the sleep through these pointers, so a
// test can replace both.
static u64 (*s_clock)() = DxFrameClockNow;
static void (*s_sleep)(u32) = SleepMs;

namespace {

const DdiCallbacks *Cb() {
    return DdiGetCallbacks();
}

BOOL Metric(const DxContext *c, u32 metric, u32 *out) {
    return IDxDevMetric(c, metric, out);
}

u32 MetricOr(const DxContext *c, u32 metric, u32 absent) {
    return IDxDevMetricOr(c, metric, absent);
}

// The mode is a parameter of its own because IDxDevCreateOrReset also writes metrics for modes the
// context is not in.
void SetMetric(const DxContext *c, u32 mode, u32 metric, u32 value) {
    Cb()->GrDeviceDdiSetMetric(c->deviceIndex, mode, metric, value, FALSE);
}

// Sorts display formats into two depths only: the 8-bit-per-channel formats listed count as 32,
// R8G8B8 among them, and the rest, such as R5G6B5, as 16.
u32 FormatBits(u32 format) {
    switch (format) {
        case GFX_FMT_R8G8B8:
        case GFX_FMT_A8R8G8B8:
        case GFX_FMT_X8R8G8B8:
            return 32;
        default:
            return 16;
    }
}

// Does nothing when no scene is open, so callers can use it ahead of a reset, copy or present
// without asking first.
void EndScene(DxContext *c) {
    if (c->inScene && c->device) {
        c->device->EndScene();
        c->inScene = FALSE;
    }
}

void ReleaseSurface(IGfxSurface **surface) {
    if (*surface) {
        (*surface)->Release();
        *surface = nullptr;
    }
}

u32 SurfaceBytes(IGfxSurface *surface) {
    GfxSurfaceDesc d;
    // A surface that is absent or can't be described counts as 0 bytes. A 1024 by 768 surface in
    // X8R8G8B8 counts as 3145728.
    if (!surface || GfxFailed(surface->GetDesc(&d)))
        return 0;
    return d.Width * d.Height * (d.Format == GFX_FMT_D16 || FormatBits(d.Format) == 16 ? 2 : 4);
}

// The back-buffer and depth surfaces, cached between presents.
IGfxSurface *BackBuffer(DxContext *c) {
    // backBufferDesc is filled only when the surface is fetched, so code that reads the
    // description calls BackBuffer first. The cached pointer holds a reference, which must be
    // given up before a reset can succeed.
    if (!c->backBuffer) {
        DX_CHECK(c->device->GetBackBuffer(0, 0, GFX_BACKBUFFER_TYPE_MONO, &c->backBuffer));
        DX_CHECK(c->backBuffer->GetDesc(&c->backBufferDesc));
    }
    return c->backBuffer;
}

IGfxSurface *DepthSurface(DxContext *c) {
    // The device answers with the depth surface bound at that moment. The first fetch therefore
    // has to happen while its own depth surface is bound, before a render target swaps in another.
    if (!c->depthSurface)
        DX_CHECK(c->device->GetDepthStencilSurface(&c->depthSurface));
    return c->depthSurface;
}

void ReportCaps(DxContext *c) {
    // The stencil bit is added only to the reported value, not to adapterInfo.caps. It depends on
    // the depth format that was obtained, so the caps are reported again after every creation or
    // reset.
    SetMetric(c, c->devMode, GR_METRIC_CAPS,
              c->adapterInfo.caps | (c->stencilPresent ? 0x200000u : 0u));
}

void FillParams(DxContext *c, GfxPresentParameters *p) {
    *p = {};
    const bool fullscreen = c->devMode == GR_MODE_FULLSCREEN;
    // An empty client area becomes 1 by 1. A zero size would let Direct3D take the size from the
    // window in windowed mode, and is invalid in fullscreen.
    p->BackBufferWidth = c->clientRect[2] > 0 ? (u32)c->clientRect[2] : 1;
    p->BackBufferHeight = c->clientRect[3] > 0 ? (u32)c->clientRect[3] : 1;
    if (fullscreen) {
        u32 bits;
        // Without a stored colour depth the desktop's is used. The value is then forced to 16 or
        // 32, so a stored 24 becomes 32, and written back so that the metric matches what is
        // requested.
        if (!Metric(c, GR_METRIC_COLOR_BITS, &bits))
            bits = FormatBits(c->desktopMode[3]) == 32 ? 32 : 16;
        bits = bits > 16 ? 32 : 16;
        SetMetric(c, c->devMode, GR_METRIC_COLOR_BITS, bits);
        p->BackBufferFormat = bits > 16 ? GFX_FMT_X8R8G8B8 : GFX_FMT_R5G6B5;
    } else {
        // A windowed back buffer follows the desktop format, which IDxDevApplySettings reads
        // afresh for windowed mode before it gets here.
        p->BackBufferFormat = c->desktopMode[3];
    }
    // Direct3D 9 treats a count of 0 as one back buffer.
    p->BackBufferCount = 0;
    p->SwapEffect = GFX_SWAPEFFECT_DISCARD;
    p->hDeviceWindow = c->devSdlWindow;
    p->Windowed = !fullscreen;
    u32 level;
    bool hasLevel = Metric(c, GR_METRIC_ANTIALIAS, &level);
    DxMultisample ms = DxFrameMultisample(c->adapterInfo, hasLevel, level);
    p->MultiSampleType = ms.type;
    p->MultiSampleQuality = ms.quality;
    p->EnableAutoDepthStencil = TRUE;
    p->Flags = 0;
    // Direct3D 9 requires a refresh rate of 0 in windowed mode; in fullscreen 0 means the default
    // rate.
    p->FullScreen_RefreshRateInHz = fullscreen ? MetricOr(c, GR_METRIC_REFRESH_RATE, 0) : 0;
    u32 vsync;
    bool hasVsync = Metric(c, GR_METRIC_VSYNC, &vsync);
    p->PresentationInterval = DxFramePresentInterval(hasVsync, vsync);
}

void AddDeviceInfo(const DxContext *c) {
    // The text goes into the error context once per process, so only the first device created is
    // described there.
    if (s_deviceInfoAdded)
        return;
    GfxAdapterIdentifier id;
    DX_CHECK(IDxD3dGet()->GetAdapterIdentifier(c->adapterInfo.adapter, 0, &id));
    char text[1024];
    // The driver version packs four 16-bit parts, highest first: 0x0009000F00010002 prints as
    // 9.15.0001.0002. Video memory is shifted from bytes to megabytes.
    const u64 v = id.DriverVersion;
    StrPrintf(text, sizeof(text),
              "VendorId    = 0x%04x\r\nDeviceId    = 0x%04x\r\nVersion     = %u.%u.%04u.%04u\r\n"
              "Description = %s\r\nCompat      = 0x%08x\r\nVidMem      = %u MB\r\n",
              id.VendorId, id.DeviceId, (u32)(v >> 48), (u32)(v >> 32) & 0xFFFF,
              (u32)(v >> 16) & 0xFFFF, (u32)v & 0xFFFF, id.Description, c->adapterInfo.compatFlags,
              c->adapterInfo.videoMemory >> 20);
    ErrAddContext("DirectX Device Info", text);
    s_deviceInfoAdded = TRUE;
}

// One creation attempt; an exception from the device layer counts as a failure.
u32 TryCreate(DxContext *c, u32 flags, GfxPresentParameters *params) {
    try {
        return IDxD3dGet()->CreateDevice(c->adapterInfo.adapter, c->adapterInfo.deviceType,
                                         c->devSdlWindow, flags, params, &c->device);
    } catch (...) {
        // An exception may leave the pointer in an unknown state, and a null device is how later
        // code knows that none exists.
        c->device = nullptr;
        return GFX_ERR_NOTAVAILABLE;
    }
}

// Tries each depth format with each kind of vertex processing until one works. *retry both steers
// and reports: 1 on return means D24S8 was obtained, 0 means D16, and -1 comes with FALSE.
BOOL CreateDevice(DxContext *c, GfxPresentParameters *params, int *retry) {
    const BOOL software = (c->adapterInfo.compatFlags & COMPAT_DISABLE_HARDWARE_VERTEX_PROCESSING) ||
                          !(c->adapterInfo.caps & DX_CAPS_VERTEX_SHADER_11);
    const u32 processing =
        software ? GFX_CREATE_SOFTWARE_VERTEXPROCESSING : GFX_CREATE_HARDWARE_VERTEXPROCESSING;
    for (;;) {
        params->AutoDepthStencilFormat = *retry ? GFX_FMT_D24S8 : GFX_FMT_D16;
        // The attempts run from most to least demanding: a pure device, the same processing
        // without the pure flag, then software processing. Device types other than HAL start at
        // the last one.
        u32 attempts[3] = {GFX_CREATE_PUREDEVICE | processing, processing,
                           GFX_CREATE_SOFTWARE_VERTEXPROCESSING};
        unsigned first = c->adapterInfo.deviceType == GFX_DEVTYPE_HAL ? 0 : 2;
        for (unsigned i = first; i < 3; ++i) {
            // Direct3D may write to the parameters during a call, so each attempt gets its own
            // copy. Only the copy that worked goes back to the caller.
            GfxPresentParameters tried = *params;
            if (!GfxFailed(TryCreate(c, attempts[i], &tried)) && c->device) {
                c->softwareVertexProcessing = software || i == 2;
                *params = tried;
                return TRUE;
            }
        }
        // The value is tested before it is decremented. Starting from 1, the first round uses
        // D24S8 and leaves 0, the second uses D16 and then gives up.
        if ((*retry)-- == 0)
            return FALSE;
    }
}

// Follows the same countdown as CreateDevice, from D24S8 to D16. Direct3D refuses a reset while
// default-pool resources are alive, so IDxDevReleaseObjects has to run first.
BOOL ResetDevice(DxContext *c, GfxPresentParameters *params, int *retry) {
    for (;;) {
        c->device->TestCooperativeLevel();
        params->AutoDepthStencilFormat = *retry ? GFX_FMT_D24S8 : GFX_FMT_D16;
        GfxPresentParameters tried = *params;
        if (!GfxFailed(c->device->Reset(&tried)))
            return TRUE;
        if ((*retry)-- == 0)
            return FALSE;
    }
}

}  // namespace

// ---- shared state ---------------------------------------------------------------------------

BOOL IDxDevMetric(const DxContext *c, u32 metric, u32 *out) {
    return DdiGetCallbacks()->GrDeviceDdiGetMetric(c->deviceIndex, metric, out);
}

u32 IDxDevMetricOr(const DxContext *c, u32 metric, u32 absent) {
    // The value is read only when the callback reports success; otherwise it was never set and the
    // caller's substitute is returned.
    u32 value;
    return IDxDevMetric(c, metric, &value) ? value : absent;
}

BOOL IDxDevIsUpdating() {
    return s_updating;
}

unsigned IDxDevVisibleCount() {
    return s_visibleContexts;
}

void IDxDevVisibleAdd(int delta) {
    // The count is unsigned, so taking 1 from 0 would wrap to 4294967295 and make hidden contexts
    // look visible.
    if (delta < 0 && !s_visibleContexts)
        return;
    s_visibleContexts += delta;
}

// Passing null for either function brings the real clock or sleep back.
void IDxDevSetClockForTest(u64 (*now)(), void (*sleepMs)(u32)) {
    s_clock = now ? now : DxFrameClockNow;
    s_sleep = sleepMs ? sleepMs : SleepMs;
}

void IDxDevSetDriverError(DxContext *context) {
    // While the flag is set, draw batches inside an open scene are skipped. The next
    // IDxDevCmdPresent clears it and posts DX_MSG_DRIVER_ERROR to the window.
    context->driverError = TRUE;
}

u32 IDxDevDisplayBits(const DxContext *context) {
    return FormatBits(context->deviceMode[3]);
}

// ---- desktop, gamma, viewport, clip planes ----------------------------------------------------

void IDxDevReadDesktopMode(DxContext *c) {
    GfxDisplayMode mode;
    u32 result = IDxD3dGet()->GetAdapterDisplayMode(c->adapterInfo.adapter, &mode);
    // A lost device can't report its mode, so 1024 by 768 in X8R8G8B8 with refresh rate 0 is
    // assumed and the settings pass can go on.
    if (result == GFX_ERR_DEVICELOST)
        mode = {1024, 768, 0, GFX_FMT_X8R8G8B8};
    else
        DX_CHECK(result);
    // The order is width, height, refresh rate, format, the same as in deviceMode. FillParams
    // relies on the format being at index 3.
    c->desktopMode[0] = mode.Width;
    c->desktopMode[1] = mode.Height;
    c->desktopMode[2] = mode.RefreshRate;
    c->desktopMode[3] = mode.Format;
    IDxDevReadWorkArea(c);
    SetMetric(c, c->devMode, GR_METRIC_DISPLAY_REFRESH, mode.RefreshRate);
}

void IDxDevApplyGamma(DxContext *c) {
    u32 gamma;
    if (!c->device || !(c->adapterInfo.caps & DX_CAPS_FULLSCREEN_GAMMA) ||
        !Metric(c, GR_METRIC_GAMMA, &gamma))
        return;
    GfxGammaRamp current, ramp;
    // The current ramp is read first because DxFrameGammaRamp takes it as input along with the
    // gamma metric.
    c->device->GetGammaRamp(0, &current);
    DxFrameGammaRamp(gamma, current, &ramp);
    c->device->SetGammaRamp(0, 0, &ramp);
}

u32 IDxDevApplyViewport(DxContext *c) {
    if (!c->device || c->devLost)
        return DDI_OK;
    // The fetch makes sure that backBufferDesc is filled before its size is used. When a render
    // target is set, the target's own size replaces it.
    BackBuffer(c);
    const GfxSurfaceDesc &d = c->backBufferDesc;
    u32 size[2] = {d.Width, d.Height};
    if (c->devRenderTarget != DDI_INVALID_ID)
        IDxTextureGetDims(c, c->devRenderTarget, size);
    const double w = size[0], h = size[1];
    const float *v = c->viewport;
    GfxViewport vp;
    // The fractions are left, bottom, right, top, with y counted from the bottom, while Direct3D
    // counts from the top. On 800 by 600, the values 0, 0.5, 1, 1 give top 0 and height 300, the
    // upper half.
    const long left = std::lround(v[0] * w), top = std::lround((1.0 - v[3]) * h);
    vp.X = (u32)left;
    vp.Y = (u32)top;
    // The edges are rounded, not the sizes, so neighbouring viewports meet without a gap. A width
    // of 101 split at 0.5 gives 51 and 50, with the shared edge at 51.
    vp.Width = (u32)(std::lround(v[2] * w) - left);
    vp.Height = (u32)(std::lround((1.0 - v[1]) * h) - top);
    vp.MinZ = 0;
    vp.MaxZ = 1;
    // If the fractions are in the wrong order the unsigned size wraps to a huge number; read as
    // signed it is negative, and the sizes are logged before the assertion.
    if ((int)vp.Width < 0 || (int)vp.Height < 0) {
        LogMsg(LOG_TYPE_ERROR, "rt 0x%x, width %u, height %u, bb width %u, bb height %u",
               c->devRenderTarget, vp.Width, vp.Height, d.Width, d.Height);
        if ((int)vp.Width < 0)
            ErrAssertFailed("(int)width >= 0", __FILE__, __LINE__);
        ErrAssertFailed("(int)height >= 0", __FILE__, __LINE__);
    }
    return GfxFailed(c->device->SetViewport(&vp)) ? DDI_ERR_UNSUPPORTED : DDI_OK;
}

u32 IDxDevApplyClipPlanes(DxContext *c, const float *matrix) {
    if (!c->device || c->devLost)
        return DDI_OK;
    const u32 count = c->storedClipPlanes.Count();
    // The count is recorded before the compatibility test, so it is right even on adapters where
    // no plane is sent to the device.
    c->clipPlanes = count;
    if (c->adapterInfo.compatFlags & COMPAT_NO_USER_CLIP_PLANES)
        return DDI_OK;
    // Planes sent without a matrix belong to no frustum, so the id of the earlier one is
    // forgotten.
    if (!matrix)
        c->clipFrustumId = DDI_INVALID_ID;
    BOOL failed = FALSE;
    for (u32 i = 0; i < count; ++i) {
        // With a matrix, the plane is multiplied as a row vector: plane[0] is p[0]*m[0] +
        // p[1]*m[4] + p[2]*m[8] + p[3]*m[12]. One failed plane does not keep the others from being
        // set.
        float plane[4];
        const float *p = c->storedClipPlanes[i].v;
        for (unsigned col = 0; col < 4; ++col)
            plane[col] = matrix ? p[0] * matrix[col] + p[1] * matrix[4 + col] +
                                      p[2] * matrix[8 + col] + p[3] * matrix[12 + col]
                                : p[col];
        failed |= GfxFailed(c->device->SetClipPlane(i, plane));
    }
    // Turns on one bit per plane: three planes give 7, and no planes give 0, which switches
    // clipping by user planes off.
    failed |= GfxFailed(c->device->SetRenderState(GFX_RS_CLIPPLANEENABLE, (1u << count) - 1));
    return failed ? DDI_ERR_UNSUPPORTED : DDI_OK;
}

void IDxDevSetClipFrustum(DxContext *c, const float matrix[16], u32 frustumId) {
    // A real frustum id needs its matrix, because IDxDevApplyClipPlanes resets the id when the
    // matrix is null.
    ASSERT(frustumId == DDI_INVALID_ID || matrix);
    c->clipFrustumId = frustumId;
    IDxDevApplyClipPlanes(c, matrix);
}

// ---- creation, reset, release ---------------------------------------------------------------

void IDxDevReleaseObjects(DxContext *c, BOOL full) {
    if (full)
        Dx9ShaderReleaseAll(c);
    IDxFvfReleaseDeclarations(c);
    IDxBufferReleaseAll(c);
    IDxTextureReleaseAll(c, full);
    ReleaseSurface(&c->largeDepthSurface);
    // With the recorded size at zero, the next render target that needs the large depth surface
    // finds it too small and creates it again.
    c->largeDepthSize[0] = c->largeDepthSize[1] = 0;
    ReleaseSurface(&c->backBuffer);
    ReleaseSurface(&c->depthSurface);
    ReleaseSurface(&c->captureSurface);
    if (full) {
        IDxPerfHudDestroy(c->perfHud);
        c->perfHud = nullptr;
    }
    if (full && c->device) {
        c->device->Release();
        c->device = nullptr;
        // The open scene ended with its device. A flag left set would make IDxDevBeginScene skip
        // opening one on the next device.
        c->inScene = FALSE;
    }
}

BOOL IDxDevCreateOrReset(DxContext *c) {
    // The objects go first, because surfaces and buffers still held would make the reset below
    // fail.
    IDxDevReleaseObjects(c, FALSE);
    if (!IDxD3dGet())
        ErrAssertFailed("d3d", __FILE__, __LINE__);
    GfxPresentParameters params;
    FillParams(c, &params);
    const bool fullscreen = c->devMode == GR_MODE_FULLSCREEN;
    // 1 means that D24S8 is tried before D16. Windowed mode on adapters with COMPAT_WINDOWED_D16
    // starts at 0, so only D16 is tried.
    int retry = fullscreen || !(c->adapterInfo.compatFlags & COMPAT_WINDOWED_D16) ? 1 : 0;
    const BOOL reset = c->device != nullptr;
    if (!(reset ? ResetDevice(c, &params, &retry) : CreateDevice(c, &params, &retry))) {
        // After a failed reset the device pointer is still set, so callers must look at devLost as
        // well. The next IDxDevBeginScene tries again.
        c->devLost = TRUE;
        return FALSE;
    }
    if (!reset) {
        AddDeviceInfo(c);
        // The adapter's facts don't change with a reset, so they are written once per creation,
        // into every mode, and are there whichever mode is chosen later.
        for (u32 mode = 0; mode < GR_MODES; ++mode) {
            SetMetric(c, mode, GR_METRIC_VIDEO_MEMORY, c->adapterInfo.videoMemory);
            SetMetric(c, mode, GR_METRIC_ADAPTER_INFO_A, c->adapterInfo.compatValue1);
            SetMetric(c, mode, GR_METRIC_ADAPTER_INFO_B, c->adapterInfo.compatValue2);
            SetMetric(c, mode, GR_METRIC_DEVICE_ID, c->adapterInfo.deviceId);
            SetMetric(c, mode, GR_METRIC_VENDOR_ID, c->adapterInfo.vendorId);
        }
    }
    // The countdown value that succeeded tells the format: 1 is D24S8, which has stencil bits, and
    // 0 is D16, which has none.
    c->stencilPresent = retry != 0;
    c->devLost = FALSE;
    GfxDisplayMode mode;
    // The mode is read back from the device because in fullscreen it can differ from the
    // desktop's.
    DX_CHECK(c->device->GetDisplayMode(0, &mode));
    c->deviceMode[0] = mode.Width;
    c->deviceMode[1] = mode.Height;
    c->deviceMode[2] = mode.RefreshRate;
    c->deviceMode[3] = mode.Format;
    c->depthFormat = params.AutoDepthStencilFormat;
    c->multisampleType = params.MultiSampleType;
    c->multisampleQuality = params.MultiSampleQuality;
    c->videoMemoryTotal = c->adapterInfo.videoMemory;

    // Creation and reset both put render states back to their defaults, so the ones this back end
    // relies on are set again each time. Dithering is used only on 16-bit displays.
    IGfxDevice *d = c->device;
    DX_CHECK(d->SetRenderState(GFX_RS_NORMALIZENORMALS,
                               (c->adapterInfo.caps & DX_CAPS_HW_TRANSFORM) ? 1 : 0));
    DX_CHECK(d->SetRenderState(GFX_RS_DITHERENABLE, FormatBits(mode.Format) == 16 ? 1 : 0));
    DX_CHECK(d->SetRenderState(GFX_RS_LOCALVIEWER, 0));
    Dx9ShaderResetState(c);
    IDxDrawResetSelected(c);
    // The device's texture bindings are gone; what it lost is built again.
    c->texSamplerCount = 0;
    IDxTextureRecreateAll(c);
    IDxDevApplyGamma(c);
    ReportCaps(c);
    // Only a reset is announced, to the window by message and to the graphics core by callback if
    // one is installed. A first creation has no earlier contents to lose.
    if (reset) {
        OsInputPostMessage((HWND)c->devWindow, DX_MSG_DEVICE_RESET, 0, 0);
        if (Cb()->GrDeviceDdiNotifyLost)
            Cb()->GrDeviceDdiNotifyLost(c->deviceIndex);
    }
    return TRUE;
}

// ---- settings ---------------------------------------------------------------------------------

BOOL IDxDevApplySettings(DxContext *c, u32 mask) {
    // Without a window nothing can be applied, and pendingSettings is left as it was for a later
    // call.
    if (!c->devWindow)
        return FALSE;
    // Postponed bits join this pass and are cleared before the work starts, so bits added while it
    // runs wait for the next one.
    mask |= c->pendingSettings;
    c->pendingSettings = 0;
    EndScene(c);
    if (s_updating)
        ErrAssertFailed("!s_updating", __FILE__, __LINE__);
    s_updating = TRUE;

    // The old mode leaves the count and the new one enters it. Windowed to fullscreen gives -1 and
    // +1, no change; hidden to windowed only adds 1.
    if (c->devMode != GR_MODE_HIDDEN)
        IDxDevVisibleAdd(-1);
    // The variable starts as the current mode, which therefore stands if the callback writes
    // nothing.
    u32 mode = c->devMode;
    Cb()->GrDeviceDdiGetMode(c->deviceIndex, &mode);
    c->devMode = mode;
    Cb()->GrDeviceDdiSetMode(c->deviceIndex, mode, FALSE);
    if (mode != GR_MODE_HIDDEN)
        IDxDevVisibleAdd(1);

    // FillParams takes the windowed back-buffer format from the desktop mode, so this has to come
    // before the rebuild.
    if (mode == GR_MODE_WINDOWED || (mask & DX_SETTINGS_DESKTOP))
        IDxDevReadDesktopMode(c);
    if (mask & GR_PENDING_SHADER_LEVEL)
        Dx9ShaderReleaseAll(c);
    if (mask & GR_PENDING_TITLE)
        IDxDevSetTitle(c);
    if (mask & GR_PENDING_FRAME_RATE) {
        u32 fps;
        bool hasFps = Metric(c, GR_METRIC_FRAME_RATE, &fps);
        c->minFrameTime = DxFrameMinTime(hasFps, fps);
    }

    if ((mask & DX_SETTINGS_REBUILD) && !IDxDevIsMinimized(c)) {
        if (!c->devWindow)
            ErrAssertFailed("context->devWindow", __FILE__, __LINE__);
        // Style and position come before the device, since its back-buffer size is taken from the
        // client rectangle. The window is moved and shown only once the device exists.
        IDxDevSetWindowStyle(c);
        IDxDevPlaceWindow(c, mask);
        BOOL ok = IDxDevCreateOrReset(c);
        // A device whose reset failed has no back buffer to ask about.
        if (c->device && !c->devLost) {
            IGfxSurface *bb = BackBuffer(c);
            GfxSurfaceDesc d;
            DX_CHECK(bb->GetDesc(&d));
            // The metrics get the size of the back buffer as it really is, which may differ from
            // what was requested.
            SetMetric(c, c->devMode, GR_METRIC_WIDTH, d.Width);
            SetMetric(c, c->devMode, GR_METRIC_HEIGHT, d.Height);
        } else {
            c->backBufferDesc.Width = c->backBufferDesc.Height = 0;
        }
        if (!ok) {
            if (!c->devLost)
                ErrAssertFailed("context->devLost", __FILE__, __LINE__);
            // The flag has to be cleared on this early return too, or the next settings pass would
            // stop at the assertion. The new mode and the visible count remain in force.
            s_updating = FALSE;
            return FALSE;
        }
        IDxDevMoveWindow(c);
        IDxDevShowWindow(c, mode != GR_MODE_HIDDEN);
    } else {
        if (mask & GR_PENDING_WINDOW_POS) {
            IDxDevPlaceWindow(c, mask);
            IDxDevMoveWindow(c);
        }
        // Without a rebuild, IDxDevCreateOrReset has not restored the shader state after the
        // release above, so it is done here.
        if ((mask & GR_PENDING_SHADER_LEVEL) && c->device)
            Dx9ShaderResetState(c);
    }

    // The bits 0x2000 and 0x80 repeat all four steps, while 0x2, 0x20 and 0x40000 repeat only clip
    // planes, gamma and viewport in turn. A mask of 0x20 therefore reapplies gamma alone.
    if (!c->devLost && c->device) {
        if (mask & 0x2082)
            IDxDevApplyClipPlanes(c, nullptr);
        if (mask & 0x2080)
            IDxDevApplyCursor(c);
        if (mask & 0x20A0)
            IDxDevApplyGamma(c);
        if (mask & 0x42080)
            IDxDevApplyViewport(c);
    }
    if ((mask & 0x24000) && c->device) {
        u32 option;
        // The option needs both a nonfailing metric and an adapter with DX_CAPS_MIP_LINEAR.
        // Shaders are released afterwards, so none made under the old option stays.
        c->filterOption = Metric(c, GR_METRIC_FILTER_OPTION, &option) &&
                          (c->adapterInfo.caps & DX_CAPS_MIP_LINEAR);
        Dx9ShaderReleaseAll(c);
        Dx9ShaderResetState(c);
    }
    if (mask & GR_PENDING_SHADER_LEVEL)
        c->shaderQuality = MetricOr(c, GR_METRIC_SHADER_LEVEL, 3);
    if (mask & GR_PENDING_TEXTURE_DETAIL)
        IDxTextureSetDetail(c, MetricOr(c, GR_METRIC_TEXTURE_DETAIL, 0));
    s_updating = FALSE;
    return TRUE;
}

// Can be called before any drawing: an open scene is kept, and a lost device first goes through a
// settings pass with DX_SETTINGS_RECOVER. Anything but DDI_OK means that nothing can be drawn now.
u32 IDxDevBeginScene(DxContext *c) {
    if (c->inScene)
        return DDI_OK;
    if (c->devLost && !IDxDevApplySettings(c, DX_SETTINGS_RECOVER))
        return DDI_ERR_DEVICE_LOST;
    if (!c->device || GfxFailed(c->device->BeginScene()))
        return DDI_ERR_DEVICE_LOST;
    c->inScene = TRUE;
    return DDI_OK;
}

// ---- commands -------------------------------------------------------------------------------

u32 IDxDevCmdClear(DxContext *c, const void *record) {
    if (!c || !c->device)
        return DDI_ERR_NO_DEVICE;
    if (IDxDevBeginScene(c))
        return DDI_ERR_DEVICE_LOST;
    const u32 flags = DdiGetU32(record, DDI_CLEAR_FLAGS);
    u32 gfxFlags = 0;
    // Bit 1 clears colour, 2 depth and 4 stencil. Direct3D fails the whole clear if stencil is
    // requested without a stencil buffer, so 7 on a D16 surface becomes colour and depth only.
    if (flags & 1)
        gfxFlags |= GFX_CLEAR_TARGET;
    if (flags & 6) {
        if (c->depthDisabled)
            ErrAssertFailed("!context->depthDisabled", __FILE__, __LINE__);
        if (flags & 2)
            gfxFlags |= GFX_CLEAR_ZBUFFER;
        if ((flags & 4) && c->stencilPresent)
            gfxFlags |= GFX_CLEAR_STENCIL;
    }
    c->device->Clear(0, nullptr, gfxFlags, DdiGetU32(record, DDI_CLEAR_COLOR), 1.0f, 0);
    return DDI_OK;
}

u32 IDxDevCmdClipPlanes(DxContext *c, const void *record) {
    if (!c)
        return DDI_ERR_NO_DEVICE;
    const u32 count = DdiGetU32(record, DDI_CLIP_COUNT);
    c->storedClipPlanes.SetCount(count);
    // Each plane takes 16 bytes, so component 3 of plane 2 lies 44 bytes past DDI_CLIP_PLANES. The
    // planes are stored even when they are not applied now.
    for (u32 i = 0; i < count; ++i)
        for (unsigned k = 0; k < 4; ++k)
            c->storedClipPlanes[i].v[k] = DdiGetFloat(record, DDI_CLIP_PLANES + 16 * i + 4 * k);
    if (!DdiGetU32(record, DDI_CLIP_APPLY_NOW))
        return DDI_OK;
    if (!c->device)
        return DDI_ERR_NO_DEVICE;
    return IDxDevApplyClipPlanes(c, nullptr);
}

// Copies the finished back buffer into a texture. The sizes must be equal, as nothing is scaled; a
// mismatch leaves the texture alone and answers DDI_ERR_UNSUPPORTED.
u32 IDxDevCmdEndFrame(DxContext *c, const void *record) {
    if (!c || !c->device)
        return DDI_ERR_NO_DEVICE;
    if (c->devLost)
        return DDI_ERR_DEVICE_LOST;
    EndScene(c);
    if (c->devRenderTarget != DDI_INVALID_ID)
        ErrAssertFailed("context->devRenderTarget == DDI_INVALID_ID", __FILE__, __LINE__);
    IGfxSurface *bb = BackBuffer(c);
    u32 format, dims[2];
    IGfxSurface *surface = nullptr;
    IDxTextureGetSurface(c, DdiGetU32(record, DDI_END_FRAME_TEXTURE), FALSE, FALSE, &format, dims,
                         &surface);
    if (!surface)
        return DDI_ERR_UNSUPPORTED;
    u32 result = DDI_ERR_UNSUPPORTED;
    GfxSurfaceDesc sd;
    DX_CHECK(surface->GetDesc(&sd));
    if (sd.Width == c->backBufferDesc.Width && sd.Height == c->backBufferDesc.Height) {
        u32 r = c->device->StretchRect(bb, nullptr, surface, nullptr, GFX_TEXF_NONE);
        if (r == GFX_ERR_DEVICELOST) {
            result = DDI_ERR_DEVICE_LOST;
        } else if (GfxFailed(r)) {
            LogMsg(LOG_TYPE_ERROR, "Failed to copy %u to %u.\n", c->deviceMode[3], sd.Format);
            DX_CHECK(r);
        } else {
            result = DDI_OK;
        }
    }
    // The texture code handed the surface over with a reference, so it is released after a skipped
    // copy as well as after a made one.
    surface->Release();
    return result;
}

// Tears down in dependency order: device objects, then the window, then the video side, and last
// the reference on the device layer. s_updating is set meanwhile, so a settings pass started from
// the window's destruction would hit the assertion.
u32 IDxDevCmdDestroyDevice(DxContext *c) {
    if (s_updating)
        ErrAssertFailed("!s_updating", __FILE__, __LINE__);
    s_updating = TRUE;
    IDxDevReleaseObjects(c, TRUE);
    if (c->devWindow) {
        IDxDevCmdDestroyWindow(c, nullptr);
    } else if (c->devMode != GR_MODE_HIDDEN) {
        ErrAssertFailed("context->devMode == GR_MODE_HIDDEN", __FILE__, __LINE__);
    }
    IDxDevStopVideo(c);
    s_updating = FALSE;
    IDxD3dRelease();
    return DDI_OK;
}

u32 IDxDevCmdDisableCaps(DxContext *c, const void *record) {
    if (!c)
        return DDI_ERR_NO_DEVICE;
    u32 disable = DdiGetU32(record, DDI_DISABLE_CAPS_CAPS);
    if (!(disable & 0xC08000))
        ErrAssertFailed("cmd.disabledDevCaps & allowDisable", __FILE__, __LINE__);
    // Losing vertex shader 1.1 takes DX_CAPS_VERTEX_SHADERS along. The caps are changed in place,
    // so a device created later for this context uses software vertex processing.
    if (disable & DX_CAPS_VERTEX_SHADER_11)
        disable |= DX_CAPS_VERTEX_SHADERS;
    c->adapterInfo.caps &= ~disable;
    ReportCaps(c);
    return DDI_OK;
}

u32 IDxDevCmdRestart(DxContext *c, const void *) {
    if (!c || !c->device)
        return DDI_ERR_NO_DEVICE;
    EndScene(c);
    // A lost device is left to IDxDevBeginScene. The result is not passed on, since a failed reset
    // is already recorded in devLost.
    if (!c->devLost && !(c->adapterInfo.compatFlags & COMPAT_NO_RESTART))
        IDxDevCreateOrReset(c);
    return DDI_OK;
}

u32 IDxDevCmdPresent(DxContext *c, const void *) {
    if (!c || !c->device)
        return DDI_ERR_NO_DEVICE;
    if (!c->devWindow)
        return DDI_OK;
    EndScene(c);
    // The display plus the cached surfaces, measured before they are released because null
    // surfaces count as 0. A 1024 by 768 display at 32 bits contributes 3145728 bytes.
    const u32 frameBytes = c->deviceMode[0] * c->deviceMode[1] * (IDxDevDisplayBits(c) / 8) +
                           SurfaceBytes(c->backBuffer) + SurfaceBytes(c->depthSurface) +
                           SurfaceBytes(c->largeDepthSurface);
    if (Cb()->GrPerfAddCounter) {
        Cb()->GrPerfAddCounter(GR_COUNTER_VIDMEM_RESOURCES, (i32)c->frameResourceBytes);
        Cb()->GrPerfAddCounter(GR_COUNTER_VIDMEM_TOTAL, (i32)(frameBytes + c->frameResourceBytes));
    }
    ReleaseSurface(&c->backBuffer);
    ReleaseSurface(&c->depthSurface);
    IDxPerfHudDrawFrame(c);
    IDxDrawForgetDeclaration(c);
    // Only a loss is acted on here. It shows up as DDI_ERR_DEVICE_LOST from later commands or is
    // repaired by the next IDxDevBeginScene.
    if (c->device->Present(nullptr, nullptr, nullptr, nullptr) == GFX_ERR_DEVICELOST)
        c->devLost = TRUE;
    // The limiter works on a copy of the context's timing and answers how long to sleep, 0 for not
    // at all. If it planned 1016 and the clock reads 1019 after the sleep, 1019 is stored.
    DxFrameLimiter limiter = {c->minFrameTime, c->lastPresentTime};
    if (u32 sleep = DxFrameLimiterStep(&limiter, s_clock())) {
        s_sleep(sleep);
        // A sleep that overran releases the frame later still: the next period starts there.
        u64 woke = s_clock();
        if (woke > limiter.lastPresent)
            limiter.lastPresent = woke;
    }
    c->lastPresentTime = limiter.lastPresent;
    IDxBufferFrameUpkeep(c);
    IDxTextureManageBudget(c, frameBytes);
    // When the counter wraps to 0 it is stepped once more, to 1.
    if (!++c->frameCounter)
        ++c->frameCounter;
    // The byte counts are per frame and are cleared only after the counters and the texture budget
    // have had their turn.
    c->frameResourceBytes = 0;
    c->texFrameBytes = 0;
    OsInputEndFrame((HWND)c->devWindow);
    if (c->driverError) {
        c->driverError = FALSE;
        OsInputPostMessage((HWND)c->devWindow, DX_MSG_DRIVER_ERROR, 0, 0);
    }
    return DDI_OK;
}

// Reads the current picture into system memory and passes it to the copy function in the record. A
// texture render target is locked through the surface the texture code returns; the back buffer
// goes through a cached off-screen surface.
u32 IDxDevCmdCapture(DxContext *c, const void *record) {
    if (!c || !c->device)
        return DDI_ERR_NO_DEVICE;
    if (c->devLost)
        return DDI_ERR_DEVICE_LOST;
    EndScene(c);
    IDxPerfHudDrawFrame(c);
    IDxDrawForgetDeclaration(c);
    auto copy = DdiGetAddr<void>(record, DDI_CAPTURE_COPY);
    const u32 dims[2] = {DdiGetU32(record, DDI_CAPTURE_WIDTH),
                         DdiGetU32(record, DDI_CAPTURE_HEIGHT)};
    if (!dims[0] || !dims[1])
        return DDI_OK;
    DdiCaptureArgs args = {};
    args.destBits = DdiGetAddr<void>(record, DDI_CAPTURE_BITS);
    args.destFormat = DdiGetU32(record, DDI_CAPTURE_FORMAT);
    args.destDims = dims;
    u32 result = DDI_OK;
    IGfxSurface *surface = nullptr;
    IGfxSurface *heldSurface = nullptr;
    u32 surfaceDims[2] = {};
    if (c->devRenderTarget != DDI_INVALID_ID) {
        result = IDxTextureGetSurface(c, c->devRenderTarget, TRUE, TRUE, &args.sourceFormat,
                                      surfaceDims, &heldSurface);
        surface = heldSurface;
    } else {
        // The source format for the copy function comes from the display mode, and a format
        // outside this list stops the program.
        switch (c->deviceMode[3]) {
            case GFX_FMT_R8G8B8: args.sourceFormat = GR_FORMAT_RGB888; break;
            case GFX_FMT_A8R8G8B8:
            case GFX_FMT_X8R8G8B8: args.sourceFormat = GR_FORMAT_ARGB8888; break;
            case GFX_FMT_R5G6B5: args.sourceFormat = GR_FORMAT_RGB565; break;
            case GFX_FMT_X1R5G5B5:
            case GFX_FMT_A1R5G5B5: args.sourceFormat = GR_FORMAT_ARGB1555; break;
            case GFX_FMT_A4R4G4B4:
            case GFX_FMT_X4R4G4B4: args.sourceFormat = GR_FORMAT_ARGB4444; break;
            default: FATAL("No valid case for switch variable 'mode.Format'");
        }
        IGfxSurface *bb = BackBuffer(c);
        GfxSurfaceDesc d = c->backBufferDesc;
        // The system-memory surface is kept between captures and made again only when the back
        // buffer's size or format has changed.
        if (!c->captureSurface || c->captureSize[0] != d.Width || c->captureSize[1] != d.Height ||
            c->captureSize[2] != d.Format) {
            ReleaseSurface(&c->captureSurface);
            u32 r = c->device->CreateOffscreenPlainSurface(d.Width, d.Height, d.Format,
                                                           GFX_POOL_SYSTEMMEM,
                                                           &c->captureSurface, nullptr);
            if (r == GFX_ERR_INVALIDCALL)
                LogMsg(LOG_TYPE_ERROR, "(%u, %u, %u)\n", d.Width, d.Height, d.Format);
            DX_CHECK(r);
            c->captureSize[0] = d.Width;
            c->captureSize[1] = d.Height;
            c->captureSize[2] = d.Format;
        }
        IGfxSurface *source = bb;
        IGfxSurface *resolved = nullptr;
        // GetRenderTargetData does not accept a multisampled source, so the back buffer is first
        // resolved into a plain render target.
        if (d.MultiSampleType != GFX_MULTISAMPLE_NONE) {
            u32 r = c->device->CreateRenderTarget(d.Width, d.Height, d.Format, 0, 0, FALSE,
                                                  &resolved, nullptr);
            if (GfxFailed(r)) {
                // Evicting managed resources frees video memory for one more attempt.
                c->device->EvictManagedResources();
                r = c->device->CreateRenderTarget(d.Width, d.Height, d.Format, 0, 0, FALSE,
                                                  &resolved, nullptr);
            }
            if (GfxFailed(r)) {
                LogMsg(LOG_TYPE_ERROR,
                       "Unable to create temp resolving surface for anti-aliased back buffer. "
                       "(%u, %u) %u 0x%08x",
                       d.Width, d.Height, d.Format, r);
                resolved = nullptr;
            } else if (GfxFailed(r = c->device->StretchRect(bb, nullptr, resolved, nullptr,
                                                            GFX_TEXF_POINT))) {
                LogMsg(LOG_TYPE_ERROR,
                       "StretchRect to resolve surface failed. (%u, %u) %u 0x%08x", d.Width,
                       d.Height, d.Format, r);
                // Releasing also nulls the pointer, so the back buffer itself stays the source and
                // the outcome is left to GetRenderTargetData.
                ReleaseSurface(&resolved);
            }
            if (resolved)
                source = resolved;
        }
        u32 r = c->device->GetRenderTargetData(source, c->captureSurface);
        if (resolved)
            resolved->Release();
        result = r == GFX_OK                   ? DDI_OK
                 : r == GFX_ERR_DEVICELOST     ? DDI_ERR_DEVICE_LOST
                 : r == GFX_ERR_NOTAVAILABLE   ? DDI_ERR_UNSUPPORTED
                                               : DDI_ERR_FAILED;
        surface = c->captureSurface;
        surfaceDims[0] = d.Width;
        surfaceDims[1] = d.Height;
    }
    args.sourceDims = surfaceDims;
    GfxLockedRect locked = {};
    // The copy function is called even when there is no surface or the lock fails. It then gets
    // null source bits, because args started zeroed, and can tell that there is no picture.
    if (surface && !GfxFailed(surface->LockRect(&locked, nullptr, GFX_LOCK_READONLY))) {
        args.sourceBits = locked.pBits;
        args.sourcePitch = (u32)locked.Pitch;
        if (copy)
            ((DdiCaptureCopyFn)copy)(&args);
        DX_CHECK(surface->UnlockRect());
    } else if (copy) {
        ((DdiCaptureCopyFn)copy)(&args);
    }
    // Only the texture's surface is released here; the cached capture surface still belongs to the
    // context.
    if (heldSurface)
        heldSurface->Release();
    return result;
}

u32 IDxDevCmdApplySettings(DxContext *c, const void *record) {
    if (!c || !c->devWindow)
        return DDI_OK;
    return IDxDevApplySettings(c, DdiGetU32(record, DDI_APPLY_MASK)) ? DDI_OK
                                                                     : DDI_ERR_SETTINGS;
}

u32 IDxDevCmdRenderTarget(DxContext *c, const void *record) {
    if (!c || !c->device)
        return DDI_ERR_NO_DEVICE;
    if (c->devLost)
        return DDI_ERR_DEVICE_LOST;
    const u32 target = DdiGetU32(record, DDI_TARGET_TEXTURE);
    // Both surfaces are fetched before any binding changes. The depth surface in particular has to
    // be the device's own, so that it can be put back later.
    IGfxSurface *bb = BackBuffer(c);
    IGfxSurface *depth = DepthSurface(c);
    c->devRenderTarget = target;
    if (target == DDI_INVALID_ID) {
        c->depthDisabled = FALSE;
        DX_CHECK(c->device->SetRenderTarget(0, bb));
        DX_CHECK(c->device->SetDepthStencilSurface(depth));
        return IDxDevApplyViewport(c);
    }
    u32 format, dims[2];
    IGfxSurface *surface = nullptr;
    u32 result = IDxTextureGetSurface(c, target, FALSE, TRUE, &format, dims, &surface);
    if (!surface)
        return result ? result : DDI_ERR_UNSUPPORTED;
    const BOOL useDepth = DdiGetU32(record, DDI_TARGET_USE_DEPTH) != 0;
    c->depthDisabled = !useDepth;
    IGfxSurface *targetDepth = nullptr;
    if (useDepth || (c->adapterInfo.compatFlags & COMPAT_RENDER_TARGET_DEPTH)) {
        const GfxSurfaceDesc &bd = c->backBufferDesc;
        // Direct3D wants a depth surface at least as large as the target and with the same
        // multisampling. If the device's own does not fit, a separate one without multisampling is
        // used.
        if (dims[0] > bd.Width || dims[1] > bd.Height ||
            bd.MultiSampleType != GFX_MULTISAMPLE_NONE) {
            if (dims[0] > c->largeDepthSize[0] || dims[1] > c->largeDepthSize[1]) {
                // The replacement covers both the old and the new size, so alternating targets
                // don't recreate it each time. With 512 by 1024 in place, a target of 1024 by 256
                // gives 1024 by 1024.
                u32 w = std::max(dims[0], c->largeDepthSize[0]);
                u32 h = std::max(dims[1], c->largeDepthSize[1]);
                ReleaseSurface(&c->largeDepthSurface);
                // The size is cleared along with the surface, so if the creation fails no later
                // call believes that one is there.
                c->largeDepthSize[0] = c->largeDepthSize[1] = 0;
                c->device->EvictManagedResources();
                u32 r = c->device->CreateDepthStencilSurface(w, h, c->depthFormat,
                                                             GFX_MULTISAMPLE_NONE, 0, FALSE,
                                                             &c->largeDepthSurface, nullptr);
                if (r == GFX_ERR_OUTOFVIDEOMEMORY) {
                    surface->Release();
                    return DDI_ERR_OUT_OF_VIDMEM;
                }
                DX_CHECK(r);
                c->largeDepthSize[0] = w;
                c->largeDepthSize[1] = h;
            }
            targetDepth = c->largeDepthSurface;
        } else {
            targetDepth = depth;
        }
    }
    u32 r = c->device->SetRenderTarget(0, surface);
    // The device keeps its own reference to a bound target, so this one can go whether or not the
    // call succeeded.
    surface->Release();
    if (r == GFX_ERR_DRIVERINTERNALERROR) {
        IDxDevSetDriverError(c);
        return DDI_ERR_DRIVER;
    }
    DX_CHECK(r);
    // A null surface unbinds depth when the target uses none. SetRenderTarget resets the viewport
    // to the full target, so the context's viewport is applied last.
    DX_CHECK(c->device->SetDepthStencilSurface(targetDepth));
    return IDxDevApplyViewport(c);
}

u32 IDxDevCmdViewport(DxContext *c, const void *record) {
    if (!c)
        return DDI_ERR_NO_DEVICE;
    // The values are stored in any case, so a viewport not applied now is still used by the next
    // render target change or settings pass that sets the viewport.
    for (unsigned i = 0; i < 4; ++i)
        c->viewport[i] = DdiGetFloat(record, DDI_VIEWPORT_X0 + 4 * i);
    if (!DdiGetU32(record, DDI_VIEWPORT_APPLY_NOW))
        return DDI_OK;
    if (!c->device)
        return DDI_ERR_NO_DEVICE;
    IDxDevApplyViewport(c);
    return DDI_OK;
}
