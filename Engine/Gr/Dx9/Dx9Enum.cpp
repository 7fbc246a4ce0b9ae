// Adapter enumeration, capabilities, video memory and display modes.
#include "Engine/Gr/Dx9/Dx9Enum.h"

#include "Base/Os/OsStr.h"
#include "Base/Os/OsSystem.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/Dx9/Dx9Compat.h"
#include "Engine/Gr/GrDdiCmd.h"

// Builds the table of usable display adapters and answers caps and mode queries from it.
// IDxEnumAdapters empties the shared array and offers it each adapter the factory counts; an
// accepted one gets a record whose caps word is worked out from the device caps, then adjusted by
// compatibility flags. The two queries look up a record by its position in this array, so
// enumeration has to run first. An adapter that is refused leaves no gap, so a position can differ
// from the factory's adapter number.
static TArray<DxAdapterDesc> s_adapters;

// Quality levels of the non-maskable type, by multisample level.
static const u32 kMsQualityNv[5] = {0, 0, 1, 2, 2};
static const u32 kMsQualityOther[5] = {0, 0, 0, 1, 1};

// Shader version tokens carry the shader kind in the high word and major.minor in the low word, so
// masking lets pixel and vertex versions be compared with plain constants: 0xFFFF0104 becomes
// 0x104, version 1.4.
static u32 ShaderVersion(u32 token) {
    return token & 0xFFFF;
}

// The first figure found: the factory's memory report, the total for 3-D surfaces, the default.
static u32 VideoMemory(IGfxFactory *d3d, DxAdapterDesc *desc) {
    u64 bytes = 0;
    GfxAdapterMemory report{};
    if (!GfxFailed(d3d->GetAdapterMemory(desc->adapter, &report))) {
        // The sum can wrap in 64 bits; a result below one of its operands shows that, and is
        // treated as the maximum. Clamping here also keeps the later narrowing to u32 from
        // dropping high bits.
        u64 sum = report.DedicatedVideoMemory + report.SharedSystemMemory;
        bool overflow = sum < report.DedicatedVideoMemory;
        bytes = overflow || sum > DX_VIDEO_MEMORY_MAX ? DX_VIDEO_MEMORY_MAX : sum;
        // The last element is forced to zero so that the copy stops inside the array even if the
        // report filled it completely.
        report.Description[arrsize(report.Description) - 1] = 0;
        StrCopy(desc->description, report.Description, arrsize(desc->description));
    }
    // Reached with zero both when the report failed and when it succeeded but gave no memory, so
    // either case moves on to the next source.
    if (!bytes) {
        u32 total = 0;
        if (!GfxFailed(d3d->GetAvailableVidMem(desc->adapter, &total)))
            bytes = total;
    }
    if (!bytes)
        bytes = DX_VIDEO_MEMORY_DEFAULT;
    return bytes > DX_VIDEO_MEMORY_MAX ? DX_VIDEO_MEMORY_MAX : (u32)bytes;
}

static void Multisampling(IGfxFactory *d3d, DxAdapterDesc *device) {
    static const struct {
        u32 samples;
        u32 bit;
    } kLevels[] = {{2, DX_CAPS_MULTISAMPLE_2},
                   {3, DX_CAPS_MULTISAMPLE_3},
                   {4, DX_CAPS_MULTISAMPLE_4},
                   {8, DX_CAPS_MULTISAMPLE_8}};
    // Each level is asked for separately, for fullscreen use (the FALSE argument) on X8R8G8B8.
    for (const auto &level : kLevels)
        if (!GfxFailed(d3d->CheckDeviceMultiSampleType(device->adapter, device->deviceType,
                                                      GFX_FMT_X8R8G8B8, FALSE, level.samples,
                                                      nullptr)))
            device->caps |= level.bit;
    // Support for 8 samples alone does not stop here: the non-maskable type is still tried when
    // none of 2, 3 or 4 is offered directly.
    if (device->caps & (DX_CAPS_MULTISAMPLE_2 | DX_CAPS_MULTISAMPLE_3 | DX_CAPS_MULTISAMPLE_4))
        return;
    u32 quality = 0;
    if (GfxFailed(d3d->CheckDeviceMultiSampleType(device->adapter, device->deviceType,
                                                 GFX_FMT_X8R8G8B8, FALSE,
                                                 GFX_MULTISAMPLE_NONMASKABLE, &quality)))
        return;
    device->msNonMaskable = 1;
    device->caps |= DX_CAPS_MULTISAMPLE_2;
    // The same quality count means different levels by vendor: a count of 1 adds 3 samples here
    // but 4 samples in the other branch. The table pointer refers to static data, so it stays
    // valid in copies of the record.
    if (device->vendorId == 0x10DE) {
        device->msQuality = kMsQualityNv;
        if (quality > 0)
            device->caps |= DX_CAPS_MULTISAMPLE_3;
        if (quality > 1)
            device->caps |= DX_CAPS_MULTISAMPLE_4;
    } else {
        device->msQuality = kMsQualityOther;
        if (quality > 0)
            device->caps |= DX_CAPS_MULTISAMPLE_4;
    }
}

void IDxEnumAddAdapter(IGfxFactory *d3d, u32 adapter, u32 deviceType) {
    GfxCaps caps{};
    if (GfxFailed(d3d->GetDeviceCaps(adapter, deviceType, &caps)))
        return;
    // A HAL device must report hardware rasterization and any other device type must not; a
    // mismatch adds no record.
    bool hwRaster = (caps.DevCaps & GFX_DEVCAPS_HWRASTERIZATION) != 0;
    if (hwRaster != (deviceType == GFX_DEVTYPE_HAL))
        return;

    // Points into the array, so it must not be held across another Add.
    DxAdapterDesc *device = &s_adapters[s_adapters.Add(DxAdapterDesc{})];
    device->adapter = adapter;
    device->deviceType = deviceType;
    device->maxClipPlanes = caps.MaxUserClipPlanes;
    device->psVersion = caps.PixelShaderVersion;
    // A stage is usable only if it can also have a texture bound, so the smaller limit counts: 8
    // stages with 4 simultaneous textures gives 4.
    device->maxTextureStages = caps.MaxTextureBlendStages < caps.MaxSimultaneousTextures
                                   ? caps.MaxTextureBlendStages
                                   : caps.MaxSimultaneousTextures;
    device->vsVersion = caps.VertexShaderVersion;
    // Has to run before the code below, which reads compatFlags and the vendor and device ids
    // without setting the ids itself.
    IDxCompatDetect(device);

    device->videoMemory = VideoMemory(d3d, device);
    if (adapter == 0) {
        // The system information (crash reports) describes the first adapter.
        OsVideoDeviceInfo info{};
        info.vendorId = device->vendorId;
        info.deviceId = device->deviceId;
        info.memoryMb = device->videoMemory >> 20;
        OsStrToAnsi(info.description, device->description, sizeof(info.description));
        OsStrToAnsi(info.driverVersion, device->driverVersion, sizeof(info.driverVersion));
        OsSetVideoDeviceInfo(&info);
    }
    if (!device->maxClipPlanes)
        device->compatFlags |= COMPAT_NO_USER_CLIP_PLANES;
    // Comes after the system information is stored, so that keeps the measured size while the
    // record gets the override. With both flags set, 16 MB wins.
    if (device->compatFlags & COMPAT_VIDEO_MEMORY_16MB)
        device->videoMemory = 16u << 20;
    else if (device->compatFlags & COMPAT_VIDEO_MEMORY_64MB)
        device->videoMemory = 64u << 20;

    // An alias of device->caps, so Multisampling, which ORs its bits into that field, must come
    // after the plain assignment below.
    u32 &word = device->caps;
    bool swVertex = (device->compatFlags & COMPAT_FORCE_SOFTWARE_VERTEX_SHADERS) != 0;
    word = DX_CAPS_ALWAYS;
    if (deviceType == GFX_DEVTYPE_HAL) {
        word |= DX_CAPS_HARDWARE;
        if (hwRaster)
            word |= DX_CAPS_HW_RASTER;
        if ((caps.DevCaps & GFX_DEVCAPS_HWTRANSFORMANDLIGHT) || swVertex)
            word |= DX_CAPS_HW_TRANSFORM;
    } else {
        word |= DX_CAPS_REFERENCE;
    }
    if (caps.Caps2 & GFX_CAPS2_FULLSCREENGAMMA)
        word |= DX_CAPS_FULLSCREEN_GAMMA;
    if ((caps.TextureFilterCaps & GFX_PTFILTERCAPS_MINFANISOTROPIC) &&
        !(device->compatFlags & COMPAT_NO_ANISOTROPY)) {
        // The bits accumulate: a maximum of 8 sets both the 4 and 8 bits. The pixel shader
        // versions below work the same way.
        if (caps.MaxAnisotropy >= 4)
            word |= DX_CAPS_ANISOTROPY_4;
        if (caps.MaxAnisotropy >= 8)
            word |= DX_CAPS_ANISOTROPY_8;
        if (caps.MaxAnisotropy >= 16)
            word |= DX_CAPS_ANISOTROPY_16;
    }
    if (caps.TextureFilterCaps & GFX_PTFILTERCAPS_MIPFLINEAR)
        word |= DX_CAPS_MIP_LINEAR;
    if (caps.CubeTextureFilterCaps & GFX_PTFILTERCAPS_MIPFPOINT)
        word |= DX_CAPS_CUBE_MIPS;
    u32 ps = ShaderVersion(device->psVersion);
    if (ps >= 0x101)
        word |= DX_CAPS_PIXEL_SHADER_11;
    if (ps >= 0x104)
        word |= DX_CAPS_PIXEL_SHADER_14;
    if (ps >= 0x200)
        word |= DX_CAPS_PIXEL_SHADER_20;
    if (ShaderVersion(device->vsVersion) >= 0x101)
        word |= DX_CAPS_VERTEX_SHADER_11;
    // The POW2 bit is a restriction, so its absence means any size is accepted; the conditional
    // bit relaxes it under certain conditions and is counted as enough.
    if ((caps.TextureCaps & GFX_PTEXTURECAPS_NONPOW2CONDITIONAL) ||
        !(caps.TextureCaps & GFX_PTEXTURECAPS_POW2))
        word |= DX_CAPS_ANY_TEXTURE_SIZE;

    // Replaces whatever version the device reported with 1.1, and sets the transform bit for
    // non-HAL devices too.
    if (swVertex) {
        ASSERT(device->compatFlags & COMPAT_DISABLE_HARDWARE_VERTEX_PROCESSING);
        device->vsVersion = GfxVsVersion(1, 1);
        word |= DX_CAPS_VERTEX_SHADER_11 | DX_CAPS_HW_TRANSFORM;
    }
    // Vertex shaders are used only together with pixel shaders.
    if ((word & DX_CAPS_VERTEX_SHADER_11) && !(word & DX_CAPS_PIXEL_SHADER_11))
        word &= ~DX_CAPS_VERTEX_SHADER_11;
    if (device->compatFlags & COMPAT_NO_PIXEL_SHADERS)
        word &= ~DX_CAPS_PIXEL_SHADER_11;
    if (device->compatFlags & COMPAT_NO_VERTEX_SHADERS)
        word &= ~DX_CAPS_VERTEX_SHADER_11;
    if (word & DX_CAPS_VERTEX_SHADER_11) {
        word |= DX_CAPS_VERTEX_SHADERS;
        device->vsInstructionLimit = 128;
        u32 constants = caps.MaxVertexShaderConst;
        // Kept within 96 to 256: a device reporting 0, possible when software vertex shaders are
        // forced, gets 96, and one reporting 8192 gets 256.
        device->maxVsConstants = constants < 96 ? 96 : constants > 256 ? 256 : constants;
    } else {
        device->vsInstructionLimit = 0;
        device->maxVsConstants = 0;
    }
    if (!(device->compatFlags & COMPAT_NO_MULTISAMPLE))
        Multisampling(d3d, device);
}

void IDxEnumAdapters(IGfxFactory *d3d) {
    ASSERT(d3d);
    s_adapters.SetCount(0);
    u32 count = d3d->GetAdapterCount();
    for (u32 adapter = 0; adapter < count; ++adapter)
        IDxEnumAddAdapter(d3d, adapter, GFX_DEVTYPE_HAL);
    s_adapters.SetAlloc(s_adapters.Count(), s_adapters.Count());
}

// Hands out a copy, which later enumeration does not alter; out is left untouched when the index
// is out of range.
BOOL IDxEnumGetAdapter(u32 index, DxAdapterDesc *out) {
    if (index >= s_adapters.Count())
        return FALSE;
    *out = s_adapters[index];
    return TRUE;
}

unsigned IDxEnumGetAdapterCount() {
    return s_adapters.Count();
}

void IDxEnumFree() {
    s_adapters.Free();
}

// The factory and the record of the adapter index at field, or the result that refuses them.
static u32 QueryAdapter(const void *record, u32 field, IGfxFactory **d3d,
                        const DxAdapterDesc **desc) {
    *d3d = IDxD3dGet();
    if (!*d3d)
        return DDI_ERR_NO_D3D;
    u32 index = DdiGetU32(record, field);
    // The index is a position in the array. If adapter 0 was refused and adapter 1 accepted, index
    // 0 finds the record whose adapter field is 1, which is why factory calls use that field.
    if (index >= s_adapters.Count())
        return DDI_ERR_NO_DEVICE;
    *desc = &s_adapters[index];
    return DDI_OK;
}

u32 IDxEnumQueryCaps(const void *record) {
    IGfxFactory *d3d;
    const DxAdapterDesc *found;
    if (u32 result = QueryAdapter(record, DDI_CAPS_ADAPTER, &d3d, &found))
        return result;
    const DxAdapterDesc &desc = *found;
    GfxAdapterIdentifier id{};
    IDxCheckResult(d3d->GetAdapterIdentifier(desc.adapter, 0, &id), __FILE__, __LINE__);
    id.Description[sizeof(id.Description) - 1] = 0;
    u32 descChars = DdiGetU32(record, DDI_CAPS_DESC_CHARS);
    // Each output is optional. The character count is capped before the cast, since 0x80000000
    // would turn into a negative int.
    if (char16_t *out = DdiGetAddr<char16_t>(record, DDI_CAPS_DESC); out && descChars)
        OsStrToUnicode(out, id.Description, descChars > 0x7FFFFFFF ? 0x7FFFFFFF : (int)descChars);
    if (u32 *caps = DdiGetAddr<u32>(record, DDI_CAPS_CAPS))
        *caps = desc.caps;
    if (u32 *memory = DdiGetAddr<u32>(record, DDI_CAPS_VIDEO_MEMORY))
        *memory = desc.videoMemory;
    return DDI_OK;
}

// Callers can list modes by raising the index from 0 until DDI_ERR_NO_MORE, which comes at once if
// the adapter has no X8R8G8B8 modes.
u32 IDxEnumQueryMode(const void *record) {
    IGfxFactory *d3d;
    const DxAdapterDesc *desc;
    if (u32 result = QueryAdapter(record, DDI_MODE_ADAPTER, &d3d, &desc))
        return result;
    u32 adapter = desc->adapter;
    u32 modeIndex = DdiGetU32(record, DDI_MODE_INDEX);
    if (modeIndex >= d3d->GetAdapterModeCount(adapter, GFX_FMT_X8R8G8B8))
        return DDI_ERR_NO_MORE;
    GfxDisplayMode mode{};
    IDxCheckResult(d3d->EnumAdapterModes(adapter, GFX_FMT_X8R8G8B8, modeIndex, &mode), __FILE__,
                   __LINE__);
    // Counts colour bits only, so the 32-bit formats give 24, without their alpha or unused byte;
    // any other format is reported as 16.
    u32 bits = mode.Format == GFX_FMT_R8G8B8 || mode.Format == GFX_FMT_A8R8G8B8 ||
                       mode.Format == GFX_FMT_X8R8G8B8
                   ? 24
                   : 16;
    const struct {
        u32 offset;
        u32 value;
    } outputs[] = {{DDI_MODE_WIDTH, mode.Width},
                   {DDI_MODE_HEIGHT, mode.Height},
                   {DDI_MODE_COLOR_BITS, bits},
                   {DDI_MODE_REFRESH, mode.RefreshRate}};
    for (const auto &output : outputs)
        if (u32 *out = DdiGetAddr<u32>(record, output.offset))
            *out = output.value;
    return DDI_OK;
}
