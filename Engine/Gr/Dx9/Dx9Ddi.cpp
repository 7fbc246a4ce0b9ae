// Command dispatch, back-end contexts, fog and haze.
#include "Engine/Gr/Dx9/Dx9Ddi.h"

#include <unistd.h>

#include <atomic>

#include "Base/Os/OsFpu.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/Dx9/Dx9Buffer.h"
#include "Engine/Gr/Dx9/Dx9Compat.h"
#include "Engine/Gr/Dx9/Dx9Dev.h"
#include "Engine/Gr/Dx9/Dx9Draw.h"
#include "Engine/Gr/Dx9/Dx9Enum.h"
#include "Engine/Gr/Dx9/Dx9Fvf.h"
#include "Engine/Gr/Dx9/Dx9PerfHud.h"
#include "Engine/Gr/Dx9/Dx9Shader.h"
#include "Engine/Gr/Dx9/Dx9Tex.h"
#include "Engine/Gr/Dx9/Dx9Window.h"

// Device indexes are small numbers the graphics core hands out.
constexpr u32 kMaxDeviceIndex = 1024;

// Holds the id of the one thread that may run command buffers, with 0 meaning unbound. EnterThread
// sets it on the first buffer, and DropTrailingSlots puts it back to 0 once the last context is
// gone, so a different thread may then take over.
static std::atomic<u32> s_threadId{0};
// Indexed by device index. A null slot is a gap left by a destroyed or not yet created context,
// and trailing nulls are trimmed, so the count is no measure of live contexts.
static TArray<DxContext *> s_contexts;
static DdiCallbacks s_callbacks;

namespace {

// One record as a handler sees it. The context is null when the slot is empty, so a handler must
// check it or pass it to a function that does.
struct DdiCall {
    u32 deviceIndex;
    DxContext *context;
    const u8 *record;
    u32 size;
};

typedef u32 (*Handler)(const DdiCall &call);

// Logs the command type from the record's header and hands the result back, so a handler can log
// and return in one statement.
u32 Fail(const DdiCall &call, u32 result, const char *why) {
    LogMsg(LOG_TYPE_ERROR, "DdiExecute: command %u on device %u: %s",
           DdiGetU32(call.record, DDI_HDR_TYPE), call.deviceIndex, why);
    return result;
}

// Commands that need the device answer 4 without one.
bool HasDevice(const DdiCall &call) {
    return call.context && call.context->device;
}

u32 NoCommand(const DdiCall &call) {
    return Fail(call, DDI_ERR_FAILED, "no such command");
}

// Draw records belong inside a draw batch, which IDxDrawBatch works through. One that reaches the
// table by itself means a malformed buffer, and that stops the program instead of returning an
// error.
u32 OutsideBatch(const DdiCall &) {
    FATAL("Encountered draw command outside of draw batch");
}

// Trims null slots from the end only, since moving a live context would change its index. With
// slots A, null, B, destroying B leaves a count of 1; destroying A after that leaves 0 and unbinds
// the thread.
void DropTrailingSlots() {
    unsigned count = s_contexts.Count();
    while (count && !s_contexts[count - 1])
        --count;
    s_contexts.SetCountFewer(count);
    if (!count)
        s_threadId.store(0, std::memory_order_relaxed);
}

// The device's own teardown, the window and the reference on the device layer.
void DestroyDevice(DxContext *context) {
    IDxDevCmdDestroyDevice(context);
}

// The order matters: the device teardown still reads the context, so the context is deleted after
// it, and the slot is cleared before trimming so that DropTrailingSlots sees it as empty.
u32 DestroyDeviceCmd(const DdiCall &call) {
    if (!call.context)
        return Fail(call, DDI_ERR_NO_DEVICE, "no context");
    DestroyDevice(call.context);
    DdiContextDestroy(call.context, DDI_CONTEXT_DELETE);
    s_contexts[call.deviceIndex] = nullptr;
    DropTrailingSlots();
    return DDI_OK;
}

u32 GetDeviceInfo(const DdiCall &call) {
    if (!call.context)
        return Fail(call, DDI_ERR_NO_DEVICE, "no context");
    const DxAdapterDesc &info = call.context->adapterInfo;
    // Both output addresses are optional, and a null one is skipped. The name copy is limited to
    // the character count from the record.
    if (u32 *flag = DdiGetAddr<u32>(call.record, DDI_DEVICE_INFO_OUT_FLAG))
        *flag = (info.compatFlags & COMPAT_NO_DEVICE_INFO_FLAG) ? 0 : 1;
    u32 chars = DdiGetU32(call.record, DDI_DEVICE_INFO_BUFFER_CHARS);
    if (char16_t *buffer = DdiGetAddr<char16_t>(call.record, DDI_DEVICE_INFO_BUFFER))
        StrCopy(buffer, info.vendorName, chars);
    return DDI_OK;
}

u32 GetWindow(const DdiCall &call) {
    // The device layer is checked before the output is touched. An empty slot is no error here:
    // the caller gets a null window and DDI_OK.
    if (!IDxD3dGet())
        return Fail(call, DDI_ERR_NO_D3D, "the device layer is not available");
    if (void **out = DdiGetAddr<void *>(call.record, DDI_GET_WINDOW_OUT))
        *out = call.context ? call.context->devWindow : nullptr;
    return DDI_OK;
}

u32 SetFog(const DdiCall &call) {
    if (!call.context)
        return Fail(call, DDI_ERR_NO_DEVICE, "no context");
    DxContext *c = call.context;
    u32 color = DdiGetU32(call.record, DDI_FOG_COLOR);
    float start = DdiGetFloat(call.record, DDI_FOG_START);
    float end = DdiGetFloat(call.record, DDI_FOG_END);
    // An end of 0, or one below the start, switches fog off. The early return leaves the old
    // vector and colour in place, so readers have to test fogOn first.
    c->fogOn = end != 0 && end >= start;
    if (!c->fogOn)
        return DDI_OK;
    float range = end - start;
    // Start 100 and end 300 give 100, 300, 0.005 and 1.5. With the last two, (end - z) / range is
    // fogVector[3] - z * fogVector[2], which at z = 200 is 1.5 - 1.0 = 0.5.
    c->fogVector[0] = start;
    c->fogVector[1] = end;
    c->fogVector[2] = 1.0f / range;
    c->fogVector[3] = end / range;
    // The packed colour holds red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7. Its top
    // byte is ignored and alpha is set to 1; fogArgb keeps the packed value as it came.
    c->fogColor[0] = (float)((color >> 16) & 0xFF) / 255.0f;
    c->fogColor[1] = (float)((color >> 8) & 0xFF) / 255.0f;
    c->fogColor[2] = (float)(color & 0xFF) / 255.0f;
    c->fogColor[3] = 1.0f;
    c->fogArgb = color;
    return DDI_OK;
}

u32 SetHaze(const DdiCall &call) {
    if (!call.context)
        return Fail(call, DDI_ERR_NO_DEVICE, "no context");
    DxContext *c = call.context;
    // On adapters with this flag the command succeeds without changing any haze state.
    if (c->adapterInfo.compatFlags & COMPAT_IGNORE_HAZE)
        return DDI_OK;
    float start = DdiGetFloat(call.record, DDI_HAZE_START);
    float end = DdiGetFloat(call.record, DDI_HAZE_END);
    // The strict comparison keeps the range above zero for the divisions below. Start 100 and end
    // 300 give a vector of 100, 0.0025, 0.005 and 1.5.
    c->hazeOn = end > start;
    if (!c->hazeOn)
        return DDI_OK;
    float range = end - start;
    c->hazeVector[0] = start;
    c->hazeVector[1] = 1.0f / (2.0f * range);
    c->hazeVector[2] = 1.0f / range;
    c->hazeVector[3] = end / range;
    return DDI_OK;
}

// Commands of the device and its window on their records; WithDevice answers 4 (logged) without
// a device.
template <u32 (*Cmd)(DxContext *, const void *)>
u32 OnContext(const DdiCall &call) {
    // The context goes on even when it is null, so the command has to check it. IDxDevCmdViewport,
    // for one, answers DDI_ERR_NO_DEVICE itself, without a log line.
    return Cmd(call.context, call.record);
}

// The command is a template argument, so each use in kHandlers becomes a plain function of type
// Handler and needs no wrapper of its own.
template <u32 (*Cmd)(DxContext *, const void *)>
u32 WithDevice(const DdiCall &call) {
    if (!HasDevice(call))
        return Fail(call, DDI_ERR_NO_DEVICE, "no device");
    return Cmd(call.context, call.record);
}

u32 CreateContext(const DdiCall &call) {
    const DdiCallbacks *table = DdiGetAddr<const DdiCallbacks>(call.record, DDI_CREATE_CALLBACKS);
    ASSERT(table);
    // The table is copied, so the record's memory need not outlive this call. It is shared by all
    // device indexes and is set first because the steps below reach the callbacks through
    // DdiGetCallbacks.
    s_callbacks = *table;

    // A second create for the same index would strand the first context: it goes first.
    if (DxContext *old = s_contexts[call.deviceIndex]) {
        DestroyDevice(old);
        DdiContextDestroy(old, DDI_CONTEXT_DELETE);
    }
    DxContext *context = new DxContext{};
    DdiContextInit(context);
    // The context goes into its slot before the steps that can fail. After an error return it
    // stays there, and a destroy command or a second create for the index removes it.
    s_contexts[call.deviceIndex] = context;
    context->deviceIndex = call.deviceIndex;
    IDxDrawResetSelected(context);

    // IDxDevCmdDestroyDevice asserts hidden mode for a context without a window, so the mode has
    // to be set before the first failure return.
    context->devMode = GR_MODE_HIDDEN;
    if (!IDxD3dAcquire())
        return Fail(call, DDI_ERR_NO_D3D, "the device layer is not available");
    u32 adapterIndex = DdiGetU32(call.record, DDI_CREATE_WINDOW_PARAM);
    if (!IDxEnumGetAdapter(adapterIndex, &context->adapterInfo))
        return Fail(call, DDI_ERR_NO_DEVICE, "no such adapter");
    if (!IDxDevCreateWindow(context))
        return Fail(call, DDI_ERR_NO_DEVICE, "no game window");

    // The viewport is held as fractions of the target, so 0, 0, 1, 1 covers all of it at any size.
    context->viewport[0] = 0;
    context->viewport[1] = 0;
    context->viewport[2] = 1;
    context->viewport[3] = 1;
    // Frame numbers start at 1, and IDxDevCmdPresent steps over 0 when the counter wraps, so 0 is
    // never the current frame.
    context->frameCounter = 1;
    context->clipFrustumId = DDI_INVALID_ID;
    context->cursorTextureId = DDI_INVALID_ID;
    context->devRenderTarget = DDI_INVALID_ID;
    // Each matrix takes three vertex shader constants, after the DX_VS_CONSTANT_SHADOW ones are
    // set aside. With 96 constants left the limit is 32 matrices.
    if (context->adapterInfo.caps & DX_CAPS_VERTEX_SHADER_11)
        context->skinningMatrixLimit =
            (context->adapterInfo.maxVsConstants - DX_VS_CONSTANT_SHADOW) / 3;
    return DDI_OK;
}

// A null context, or one without a window, is still answered with DDI_OK by
// IDxDevCmdApplySettings; only a missing device layer fails here.
u32 ApplySettings(const DdiCall &call) {
    if (!IDxD3dGet())
        return Fail(call, DDI_ERR_NO_D3D, "the device layer is not available");
    return IDxDevCmdApplySettings(call.context, call.record);
}

u32 DrawBatch(const DdiCall &call) {
    DxContext *c = call.context;
    // If the device is lost or reports a driver error in the middle of a scene, the rest of the
    // batches are dropped quietly. Outside a scene the batch still goes to IDxDrawBatch.
    if (c && (c->devLost || c->driverError) && c->inScene)
        return DDI_OK;
    return IDxDrawBatch(c, call.record);
}

u32 SetLight(const DdiCall &call) {
    if (!call.context)
        return Fail(call, DDI_ERR_NO_DEVICE, "no context");
    return IDxLightSet(call.context, call.record);
}

u32 QueryCaps(const DdiCall &call) {
    u32 result = IDxEnumQueryCaps(call.record);
    // EnterThread has already made a slot for this index, and a query creates no context. Trimming
    // removes the empty slot again, along with the thread binding if no context is left.
    DropTrailingSlots();
    return result;
}

u32 QueryMode(const DdiCall &call) {
    return IDxEnumQueryMode(call.record);
}

u32 DestroyId(const DdiCall &call) {
    // Shader, geoset and texture ids are ignored without a context, since there is nothing to
    // drop. Graph ids are passed on even then, and an unknown id type stops the program.
    switch (DdiGetU32(call.record, DDI_DESTROY_ID_TYPE)) {
        case DDI_ID_SHADER:
            if (call.context)
                Dx9ShaderDestroy(call.context, DdiGetU32(call.record, DDI_DESTROY_ID_ID));
            return DDI_OK;
        case DDI_ID_GEOSET:
            if (call.context)
                IDxBufferDropGeoset(call.context, DdiGetU32(call.record, DDI_DESTROY_ID_ID));
            return DDI_OK;
        case DDI_ID_TEXTURE:
            if (call.context)
                IDxTextureDestroyId(call.context, DdiGetU32(call.record, DDI_DESTROY_ID_ID));
            return DDI_OK;
        case DDI_ID_PERF_GRAPH:
            IDxPerfGraphDestroyId(call.context, DdiGetU32(call.record, DDI_DESTROY_ID_ID));
            return DDI_OK;
        default:
            FATAL("No valid case for switch variable 'cmd.type'");
    }
}

u32 ValidateMaterial(const DdiCall &call) {
    // Neither failure is logged here. Through DdiExecute a lost device ends up as DDI_OK, so only
    // a direct caller of DdiDispatchCommand sees that answer.
    if (!HasDevice(call))
        return DDI_ERR_NO_DEVICE;
    if (call.context->devLost)
        return DDI_ERR_DEVICE_LOST;
    return Dx9ShaderValidate(call.context, DdiGetU32(call.record, DDI_VALIDATE_SHADER));
}

u32 PreloadTextures(const DdiCall &call) {
    // Without a usable device nothing is preloaded, and the command still counts as done.
    if (!HasDevice(call) || call.context->devLost)
        return DDI_OK;
    return IDxTexturePreload(call.context, call.record);
}

// While the device is lost the texture is dropped; its next use builds it again.
u32 UpdateTextureRect(const DdiCall &call) {
    if (!HasDevice(call))
        return Fail(call, DDI_ERR_NO_DEVICE, "no device");
    if (call.context->devLost) {
        IDxTextureDestroyId(call.context, DdiGetU32(call.record, DDI_TEXRECT_TEXTURE));
        return DDI_OK;
    }
    return IDxTextureUpdateRectCmd(call.context, call.record);
}

// The position in the table is the command type, so entries must keep their order. Unused numbers
// need a NoCommand entry, because DdiDispatchCommand calls whatever it finds below DDI_CMD_TYPES.
const Handler kHandlers[DDI_CMD_TYPES] = {
    /* 0 clear */ WithDevice<IDxDevCmdClear>,
    /* 1 clip planes */ OnContext<IDxDevCmdClipPlanes>,
    /* 2 destroy window */ OnContext<IDxDevCmdDestroyWindow>,
    /* 3 end frame */ WithDevice<IDxDevCmdEndFrame>,
    /* 4 cursor */ OnContext<IDxDevCmdCursor>,
    /* 5 destroy device */ DestroyDeviceCmd,
    /* 6 disable caps */ OnContext<IDxDevCmdDisableCaps>,
    /* 7 device info */ GetDeviceInfo,
    /* 8 window */ GetWindow,
    /* 9 fog */ SetFog,
    /* 10 haze */ SetHaze,
    /* 11 input method */ OnContext<IDxDevCmdIme>,
    /* 12 create */ CreateContext,
    /* 13 restart */ WithDevice<IDxDevCmdRestart>,
    /* 14 performance overlay */ WithDevice<IDxPerfHudCmdEnable>,
    /* 15 present */ WithDevice<IDxDevCmdPresent>,
    /* 16 capture */ WithDevice<IDxDevCmdCapture>,
    /* 17 settings */ ApplySettings,
    /* 18 render target */ WithDevice<IDxDevCmdRenderTarget>,
    /* 19 */ NoCommand,
    /* 20 viewport */ OnContext<IDxDevCmdViewport>,
    /* 21 draw batch */ DrawBatch,
    /* 22 */ OutsideBatch,
    /* 23 */ OutsideBatch,
    /* 24 */ OutsideBatch,
    /* 25 */ NoCommand,
    /* 26 caps query */ QueryCaps,
    /* 27 mode query */ QueryMode,
    /* 28 destroy id */ DestroyId,
    /* 29 light */ SetLight,
    /* 30 graph sample */ OnContext<IDxPerfGraphSampleCmd>,
    /* 31 */ NoCommand,
    /* 32 validate material */ ValidateMaterial,
    /* 33 preload */ PreloadTextures,
    /* 34 texture rectangle */ UpdateTextureRect,
};

}  // namespace

void DdiContextInit(DxContext *context) {
    context->geosetIndexCache.SetGrowStep(32);
    context->geosetVertexCache.SetGrowStep(21);
    context->storedClipPlanes.SetGrowStep(16);
    context->shaders.SetGrowStep(64);
    context->textures.SetGrowStep(64);
}

// Frees the arrays' storage, and the context itself when the flag asks for it. Device objects have
// to be released before this, which is why both callers here run DestroyDevice first.
void DdiContextDestroy(DxContext *context, u32 flags) {
    context->textures.Free();
    context->shaders.Free();
    context->storedClipPlanes.Free();
    context->geosetIndexCache.Free();
    context->geosetVertexCache.Free();
    if (flags & DDI_CONTEXT_DELETE)
        delete context;
}

// For a draw batch the step covers the whole batch, with the records inside it; for other commands
// it is the size in the header. Types past the table are refused before the lookup.
u32 DdiDispatchCommand(u32 deviceIndex, DxContext *context, const void *record, u32 *advance) {
    u32 type = DdiGetU32(record, DDI_HDR_TYPE);
    DdiCall call = {deviceIndex, context, (const u8 *)record, DdiGetU32(record, DDI_HDR_SIZE)};
    *advance = type == DDI_CMD_DRAW_BATCH ? DdiGetU32(record, DDI_BATCH_BATCH_BYTES) : call.size;
    if (type >= DDI_CMD_TYPES)
        return NoCommand(call);
    return kHandlers[type](call);
}

// Binds the calling thread, or checks that it is the bound one, and makes room for the slot.
static void EnterThread(u32 deviceIndex) {
    u32 threadId = (u32)gettid();
    // A failed exchange loads the bound id into expected. If the stored id is 812, thread 812
    // passes the second test and thread 900 raises the assertion.
    u32 expected = 0;
    if (!s_threadId.compare_exchange_strong(expected, threadId, std::memory_order_relaxed) &&
        expected != threadId)
        ErrAssertFailed("s_threadId == threadId", __FILE__, __LINE__);
    if (s_contexts.Count() <= deviceIndex) {
        unsigned first = s_contexts.Count();
        s_contexts.SetCount(deviceIndex + 1);
        // New slots are nulled explicitly, because null is what the handlers and DdiContextGet
        // treat as no context.
        for (unsigned i = first; i <= deviceIndex; ++i)
            s_contexts[i] = nullptr;
    }
}

u32 DdiExecute(u32 deviceIndex, u32 bytes, const void *commands) {
    ASSERT(deviceIndex < kMaxDeviceIndex);
    EnterThread(deviceIndex);
    // The FPU precision is changed for the whole buffer and put back at the end. Both ways out of
    // the loop are breaks, so the restore is reached after a bad record too.
    u16 precision = OsFpuSetPrecision(0);
    u32 result = DDI_OK;
    CDdiReader reader(commands, bytes);
    DdiRecord record;
    for (;;) {
        u32 read = reader.Next(&record);
        if (read == DDI_READ_END)
            break;
        if (read == DDI_READ_BAD) {
            LogMsg(LOG_TYPE_ERROR, "DdiExecute: %s at offset %u of %u bytes", reader.Reason(),
                   reader.Offset(), bytes);
            result = DDI_ERR_FAILED;
            break;
        }
        // Commands 5 and 26 may have dropped the slot and freed the thread binding.
        if (s_contexts.Count() <= deviceIndex)
            EnterThread(deviceIndex);
        // The slot is read for every record, so a create or destroy may share a buffer.
        u32 advance;
        result = DdiDispatchCommand(deviceIndex, s_contexts[deviceIndex], record.data, &advance);
        // Loss and driver errors are kept in the context and dealt with later, so the caller is
        // not told. Other errors do not stop the loop either, and the next record's result
        // replaces them.
        if (result == DDI_ERR_DEVICE_LOST || result == DDI_ERR_DRIVER)
            result = DDI_OK;
    }
    OsFpuSetPrecision(precision);
    return result;
}

void Dx9Register() {
    GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, DdiExecute);
}

DxContext *DdiContextGet(u32 deviceIndex) {
    // The bounds test is needed because trimming can leave the array shorter than an index that
    // was valid before.
    return deviceIndex < s_contexts.Count() ? s_contexts[deviceIndex] : nullptr;
}

const DdiCallbacks *DdiGetCallbacks() {
    return &s_callbacks;
}

unsigned DdiContextSlotCount() {
    return s_contexts.Count();
}
