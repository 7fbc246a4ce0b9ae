// Texture objects of a context: creation, upload, binding, preload, rectangle updates, detail and
// budget, surfaces of render targets, and device loss.
#include "Engine/Gr/Dx9/Dx9Tex.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/Dx9/Dx9Buffer.h"
#include "Engine/Gr/Dx9/Dx9Compat.h"
#include "Engine/Gr/Dx9/Dx9Ddi.h"
#include "Engine/Gr/Dx9/Dx9Dev.h"
#include "Engine/Gr/Dx9/Dx9Enum.h"
#include "Engine/Gr/Dx9/Dx9Shader.h"
#include "Engine/Gr/Img/ImgFmt.h"

namespace {

// 16-bit render-target textures only with a 16-bit back buffer.
constexpr u32 kCompatRt16NeedsBb16 = 0x4;
// Bounds the pointer array BltRect fills on the stack. Sixteen levels take a 32768-texel side down
// to one texel, and BltRect neither locks nor passes on anything deeper.
constexpr unsigned kMaxLevels = 16;

const DdiCallbacks *Cb() {
    return DdiGetCallbacks();
}

// A device value of zero means that the GR format has no counterpart: IDxTextureCheckFormats
// passes over the row and IDxTextureCreate falls back to its placeholder. The alpha member only
// decides whether a renderable format also grants DX_CAPS_RT_ALPHA.
struct FormatRow {
    u32 device;
    bool alpha;
};
// By GR format.
constexpr FormatRow kFormats[GR_FORMATS] = {
    {GFX_FMT_A8R8G8B8, true},  {GFX_FMT_X8R8G8B8, false}, {GFX_FMT_A4R4G4B4, true},
    {GFX_FMT_A1R5G5B5, true},  {GFX_FMT_R8G8B8, false},   {GFX_FMT_R5G6B5, false},
    {GFX_FMT_X1R5G5B5, false}, {GFX_FMT_R32F, false},     {GFX_FMT_A8L8, true},
    {GFX_FMT_A4L4, true},      {GFX_FMT_UNKNOWN, false},  {GFX_FMT_L8, false},
    {GFX_FMT_A8, true},        {GFX_FMT_UNKNOWN, false},  {GFX_FMT_V8U8, false},
    {GFX_FMT_DXT1, true},      {GFX_FMT_DXT2, true},      {GFX_FMT_DXT3, true},
    {GFX_FMT_DXT4, true},      {GFX_FMT_DXT5, true},      {GFX_FMT_UNKNOWN, true},
    {GFX_FMT_DXT5, false},     {GFX_FMT_DXT5, false},
};

bool Is16BitBackBuffer(u32 format) {
    return format == GFX_FMT_R5G6B5 || format == GFX_FMT_X1R5G5B5 ||
           format == GFX_FMT_A1R5G5B5 || format == GFX_FMT_A4R4G4B4 ||
           format == GFX_FMT_X4R4G4B4;
}

// An unchecked cast, like AsCube below, so m_type must already have been tested before either one
// is used.
IGfxTexture *As2d(IGfxBaseTexture *t) {
    return static_cast<IGfxTexture *>(t);
}
IGfxCubeTexture *AsCube(IGfxBaseTexture *t) {
    return static_cast<IGfxCubeTexture *>(t);
}

void Release(IGfxUnknown *object) {
    if (object)
        object->Release();
}

// Catches an object whose id slot no longer points back to it, for example one used after
// IDxTextureDestroy emptied the slot.
void CheckSlot(const DxTexture *t) {
    if (t != t->m_context->textures[t->m_textureId])
        ErrAssertFailed("this == m_context->texArray[m_textureId]", __FILE__, __LINE__);
}

// Grows the id table to count entries, new ones empty.
void GrowTable(DxContext *c, u32 count) {
    unsigned first = c->textures.Count();
    if (count <= first)
        return;
    c->textures.SetCount(count);
    // Find takes a null entry to mean that the id has no texture yet, so every added slot has to
    // be cleared.
    for (unsigned i = first; i < count; ++i)
        c->textures[i] = nullptr;
}

DxTexture *Find(DxContext *c, u32 id) {
    return id < c->textures.Count() ? c->textures[id] : nullptr;
}

// Each conditional picks the pointer to patch: the neighbour's link, or the context's head or tail
// when t is at that end. The links of t are then cleared, so it can be appended again or deleted.
void Unlink(DxTexture *t) {
    DxContext *c = t->m_context;
    (t->prev ? t->prev->next : c->texHead) = t->next;
    (t->next ? t->next->prev : c->texTail) = t->prev;
    t->prev = t->next = nullptr;
}

// New and freshly used textures go to the tail, so the list runs from least to most recently used.
// The budget code walks it from the head and relies on that order for ties.
void Append(DxTexture *t) {
    DxContext *c = t->m_context;
    t->prev = c->texTail;
    t->next = nullptr;
    (c->texTail ? c->texTail->next : c->texHead) = t;
    c->texTail = t;
}

void MoveToTail(DxTexture *t) {
    if (t->m_context->texTail == t)
        return;
    Unlink(t);
    Append(t);
}

// Counts a use in this frame; keepScale leaves minScale alone (preloads).
void MarkUse(DxTexture *t, float scale, bool keepScale) {
    DxContext *c = t->m_context;
    // Only the first use in a frame adds to texFrameBytes, so a texture bound ten times is counted
    // once. That first use also restarts minScale, and later ones can only lower it: scales 3, 1
    // and 2 leave 1.
    if (t->lastFrame != c->frameCounter) {
        t->lastFrame = c->frameCounter;
        c->texFrameBytes += t->byteSize;
        if (!keepScale)
            t->minScale = scale;
    } else if (!keepScale) {
        t->minScale = std::min(t->minScale, scale);
    }
    MoveToTail(t);
}

// Makes the texture on first use, so binding, preloading and asking for a surface need no earlier
// creation call. The slot check afterwards confirms that the table and the object agree.
DxTexture *FindOrCreate(DxContext *c, u32 id) {
    DxTexture *t = Find(c, id);
    if (!t)
        t = IDxTextureCreate(c, id);
    if (!t)
        ErrAssertFailed("texture", __FILE__, __LINE__);
    CheckSlot(t);
    return t;
}

// The first of the graphics core's alternatives the device takes, or GR_FORMATS.
u32 ChooseFormat(DxTexture *t, u32 *bits) {
    DxContext *c = t->m_context;
    const bool rt = (t->flags & DDI_TEXTURE_RENDER_TARGET) != 0;
    const u32 compat = c->adapterInfo.compatFlags;
    // Asks for alternative k = 0, 1, 2 and so on until the core has no more, so the core's order
    // is the order of preference. The bit count is written only when a format is accepted.
    for (u32 k = 0;; ++k) {
        u32 format = GR_FORMATS, bpp = 0;
        if (!Cb()->GrTextureDdiGetLevelFormat(t->m_textureId, k, &format, &bpp))
            return GR_FORMATS;
        // An out-of-range value must not reach the mask shift or the kFormats index below, so it
        // just moves on to the next alternative.
        if (format >= GR_FORMATS)
            continue;
        if (format == GR_FORMAT_DXT1 && (compat & COMPAT_AVOID_DXT1) &&
            (t->flags & DDI_TEXTURE_DXT1_ALPHA))
            continue;
        if (rt && bpp == 16 && (compat & kCompatRt16NeedsBb16) &&
            !Is16BitBackBuffer(c->backBufferDesc.Format))
            continue;
        // Both masks hold one bit per GR format and come from IDxTextureCheckFormats, which must
        // have run for this device before a texture is created. GR_FORMATS may not exceed 32, or
        // the bits no longer fit.
        u32 mask = rt ? c->texSupportedRenderTargets : c->texSupportedFormats;
        if (mask & (1u << format)) {
            *bits = bpp;
            return format;
        }
    }
}

// Hides the 2D and cube split from creation. A cube uses width for every face and ignores height.
// The typed locals start as null, so a failed call leaves *out null, which the rest of the code
// reads as "no device texture".
u32 CreateDeviceTexture(DxTexture *t, u32 format, u32 usage, u32 pool, u32 width, u32 height,
                        u32 levels, IGfxBaseTexture **out) {
    IGfxDevice *d = t->m_context->device;
    *out = nullptr;
    if (t->m_type == DDI_TEXTURE_CUBE) {
        IGfxCubeTexture *cube = nullptr;
        u32 r = d->CreateCubeTexture(width, levels, usage, format, pool, &cube, nullptr);
        *out = cube;
        return r;
    }
    IGfxTexture *tex = nullptr;
    u32 r = d->CreateTexture(width, height, levels, usage, format, pool, &tex, nullptr);
    *out = tex;
    return r;
}

// Fills every level through the graphics core; a level that cannot be locked is skipped.
void Upload(DxTexture *t) {
    // A 2D texture is handled as a single face. The core writes straight into the locked memory,
    // so it is given the row pitch along with the format and level.
    const unsigned faces = t->m_type == DDI_TEXTURE_CUBE ? 6 : 1;
    for (unsigned face = 0; face < faces; ++face) {
        for (u32 level = 0; level < t->levels; ++level) {
            GfxLockedRect lock;
            if (t->m_type == DDI_TEXTURE_CUBE) {
                if (GfxFailed(AsCube(t->texture)->LockRect(face, level, &lock, nullptr, 0)))
                    continue;
                Cb()->DdiTextureCubeBlt(t->m_textureId, face, lock.pBits, t->m_format,
                                        (u32)lock.Pitch, level);
                AsCube(t->texture)->UnlockRect(face, level);
            } else {
                if (GfxFailed(As2d(t->texture)->LockRect(level, &lock, nullptr, 0)))
                    continue;
                Cb()->DdiTextureBlt(t->m_textureId, lock.pBits, t->m_format, (u32)lock.Pitch,
                                    level);
                As2d(t->texture)->UnlockRect(level);
            }
        }
    }
    // The core is told to drop its bits only after the loops, because the copies above are what it
    // had to supply them for.
    if (t->flags & DDI_TEXTURE_TRANSFER_DEVICE)
        Cb()->GrTextureDdiDiscardBits(t->m_textureId);
}

// True when the budget code has cut the texture further than the global detail setting asks.
// texReducedCount follows this test, so code that changes lodLevel must compare it before and
// after.
bool AboveSkip(const DxTexture *t) {
    return t->lodLevel > t->m_context->texDetailSkip;
}

}  // namespace

// ---- sizes ----------------------------------------------------------------------------------

u32 IDxFormatGetBits(u32 format) {
    switch (format) {
        case GFX_FMT_R8G8B8: return 24;
        case GFX_FMT_A8R8G8B8: case GFX_FMT_X8R8G8B8: case GFX_FMT_G16R16: case GFX_FMT_V16U16:
            return 32;
        case GFX_FMT_R5G6B5: case GFX_FMT_X1R5G5B5: case GFX_FMT_A1R5G5B5:
        case GFX_FMT_A4R4G4B4: case GFX_FMT_A8R3G3B2: case GFX_FMT_X4R4G4B4: case GFX_FMT_A8P8:
        case GFX_FMT_V8U8:
            return 16;
        case GFX_FMT_R3G3B2: case GFX_FMT_A8: return 8;
        // Block formats are given as an average per texel: a 4x4 DXT1 block takes 8 bytes, hence 4
        // bits, and the other DXT formats take 16 bytes, hence 8 bits. Formats not listed give 0
        // and so count as no memory.
        case GFX_FMT_DXT1: return 4;
        case GFX_FMT_DXT2: case GFX_FMT_DXT3: case GFX_FMT_DXT4: case GFX_FMT_DXT5: return 8;
        default: return 0;
    }
}

u32 IDxSurfaceGetBytes(const GfxSurfaceDesc &desc) {
    return IDxFormatGetBits(desc.Format) * desc.Width * desc.Height / 8;
}

u32 IDxTextureCalcBytes(const DxTexture *t, u32 level) {
    // The level is the most detailed one kept, and it is ignored when there is no chain. With a
    // chain, a third is added for the smaller levels: 256x256 at 32 bits from level 1 is 128 * 128
    // * 4 = 65536, and 4/3 of that is 87381.
    u32 l = t->levels <= 1 ? 0 : level;
    u32 w = std::max(1u, t->width >> l), h = std::max(1u, t->height >> l);
    // The product is taken in 64 bits and clamped on return, so a huge texture reports the largest
    // u32 instead of wrapping to a small size.
    u64 bytes = (u64)w * h * t->bitsPerPixel / 8;
    if (t->levels >= 2)
        bytes = bytes * 4 / 3;
    return (u32)std::min<u64>(bytes, 0xFFFFFFFFu);
}

u32 IDxTextureDeviceFormat(u32 grFormat) {
    return grFormat < GR_FORMATS ? kFormats[grFormat].device : 0u;
}

// ---- creation and destruction ---------------------------------------------------------------

DxTexture *IDxTextureCreate(DxContext *c, u32 textureId) {
    // The table has to reach the id before the slot can be tested. The object is put into the slot
    // and the list only near the end, once its size and level are settled.
    GrowTable(c, textureId + 1);
    if (c->textures[textureId])
        ErrAssertFailed("!context->texArray[textureId]", __FILE__, __LINE__);
    auto *t = new DxTexture{};
    t->m_context = c;
    // Infinity is the neutral start for a minimum. As lastFrame is set to the current frame, a
    // bind in the same frame takes the std::min path in MarkUse and stores its own scale.
    t->minScale = std::numeric_limits<float>::infinity();
    t->pool = DX_POOL_MANAGED;
    t->m_format = GR_FORMATS;
    t->lastFrame = c->frameCounter;
    t->m_textureId = textureId;

    t->m_type = Cb()->GrTextureDdiGetType(textureId);
    if (t->m_type != DDI_TEXTURE_2D && t->m_type != DDI_TEXTURE_CUBE)
        ErrAssertFailed("0", __FILE__, __LINE__);
    u32 dims[2] = {4, 4};
    Cb()->GrTextureDdiGetInfo(textureId, dims, &t->levels, &t->flags);
    t->width = dims[0];
    t->height = dims[1];
    // Without the cube mip capability the chain is cut to the top level here, before levels is
    // used for creation, upload and size.
    if (t->m_type == DDI_TEXTURE_CUBE && !(c->adapterInfo.caps & DX_CAPS_CUBE_MIPS))
        t->levels = 1;

    u32 bits = 0;
    t->m_format = ChooseFormat(t, &bits);
    bool placeholder = t->m_format == GR_FORMATS || !kFormats[t->m_format].device;
    if (placeholder) {
        // The placeholder must not pass for a render target: IDxTextureGetLevelSurface would
        // otherwise go on to index kFormats with GR_FORMATS, one past its end. Its bitsPerPixel
        // stays 0, so its byteSize is 0 too.
        t->flags &= ~DDI_TEXTURE_RENDER_TARGET;
        t->m_format = GR_FORMATS;
        t->width = t->height = 4;
        t->levels = 1;
        CreateDeviceTexture(t, GFX_FMT_A4R4G4B4, 0, GFX_POOL_MANAGED, 4, 4, 1, &t->texture);
    } else {
        t->bitsPerPixel = bits;
        const bool rt = (t->flags & DDI_TEXTURE_RENDER_TARGET) != 0;
        u32 usage = rt ? (u32)GFX_USAGE_RENDERTARGET : 0u;
        // Direct3D 9 allows render targets only in the default pool, whose contents do not survive
        // a device reset. Other textures are managed, so the runtime restores them itself.
        u32 pool = rt ? (u32)GFX_POOL_DEFAULT : (u32)GFX_POOL_MANAGED;
        t->pool = rt ? DX_POOL_DEFAULT : DX_POOL_MANAGED;
        u32 format = kFormats[t->m_format].device;
        // A size the device refuses (beyond its largest texture) fails here, before any storage
        // is made: the texture then simply has no device texture.
        u32 r = CreateDeviceTexture(t, format, usage, pool, t->width, t->height, t->levels,
                                    &t->texture);
        if (GfxFailed(r) && rt) {
            // A render target gets a second try after video memory has been freed. The buffers are
            // released as well, but only outside a batch, as drawInBatch marks them as still
            // needed. If the retry fails too, texture stays null.
            c->device->EvictManagedResources();
            if (!c->drawInBatch)
                IDxBufferReleaseAll(c);
            CreateDeviceTexture(t, format, usage, pool, t->width, t->height, t->levels,
                                &t->texture);
        }
        if (t->texture && (t->flags & DDI_TEXTURE_PRIORITY)) {
            t->texture->SetPriority(1);
            t->texture->PreLoad();
        }
    }
    // The outer test for a nonzero skip also keeps the subtraction below from wrapping. With a
    // skip of 2, a DDI_TEXTURE_DETAIL_PLUS texture starts at level 1 and others at 2, each held to
    // its last level. Textures of 4x4 or less are left whole.
    if (c->texDetailSkip && t->pool == DX_POOL_MANAGED && !(t->flags & DDI_TEXTURE_FULL_DETAIL) &&
        (t->width > 4 || t->height > 4)) {
        u32 lod = c->texDetailSkip - ((t->flags & DDI_TEXTURE_DETAIL_PLUS) ? 1 : 0);
        t->lodLevel = std::min(lod, t->levels ? t->levels - 1 : 0);
        if (t->texture)
            t->texture->SetLOD(t->lodLevel);
    }
    // A render target gets its image by drawing and a placeholder has no usable format, so neither
    // is filled from the core.
    if (t->texture && !placeholder && !(t->flags & DDI_TEXTURE_RENDER_TARGET))
        Upload(t);
    // Has to follow the level choice, because the size counts only lodLevel and the levels below
    // it.
    t->byteSize = IDxTextureCalcBytes(t, t->lodLevel);
    c->textures[textureId] = t;
    Append(t);
    Cb()->GrIdMarkDirty(c->deviceIndex, DDI_ID_TEXTURE, textureId);
    return t;
}

void IDxTextureDestroy(DxTexture *t) {
    CheckSlot(t);
    DxContext *c = t->m_context;
    c->textures[t->m_textureId] = nullptr;
    // Takes the texture out of the reduced count while its level can still be read. The count is
    // also reset elsewhere without visiting the textures, so the zero test keeps it from wrapping.
    if (AboveSkip(t) && c->texReducedCount)
        --c->texReducedCount;
    Release(t->texture);
    Release(t->m_bufferStaging);
    Unlink(t);
    delete t;
}

void IDxTextureDestroyId(DxContext *c, u32 textureId) {
    DxTexture *t = Find(c, textureId);
    if (!t)
        return;
    // The current render target may not be destroyed by id, since the device is still drawing to
    // it.
    if (textureId == c->devRenderTarget)
        ErrAssertFailed("textureId != IDxDeviceGetRenderTarget(context)", __FILE__, __LINE__);
    // A sampler still holding the id must not keep the released texture.
    for (u32 s = 0; s < c->texSamplerCount; ++s) {
        if (c->texSamplerIds[s] == textureId) {
            if (c->device)
                DX_CHECK(c->device->SetTexture(s, nullptr));
            c->texSamplerIds[s] = DDI_INVALID_ID;
        }
    }
    IDxTextureDestroy(t);
    if (Find(c, textureId))
        ErrAssertFailed("!context->texArray[textureId]", __FILE__, __LINE__);
}

// ---- binding and preload --------------------------------------------------------------------

void IDxTextureBindSamplers(DxContext *c, u32 samplerCount, const u32 ids[], float scale) {
    if (samplerCount > SHADER_MAX_STAGES)
        ErrAssertFailed("samplerCount <= SHADER_MAX_STAGES", __FILE__, __LINE__);
    // Samplers tracked for the first time start as unbound, so the loops below can compare against
    // a defined id.
    while (c->texSamplerCount < samplerCount)
        c->texSamplerIds[c->texSamplerCount++] = DDI_INVALID_ID;
    // The count never falls below samplerCount here, so this pass also clears samplers left over
    // from a wider earlier bind. With 4 tracked and 2 requested, samplers 3 and 2 are emptied.
    for (u32 s = c->texSamplerCount; s-- > 0;) {
        // The range test comes first so that ids is not read past samplerCount.
        bool drop = s >= samplerCount || ids[s] == DDI_INVALID_ID;
        if (drop && c->texSamplerIds[s] != DDI_INVALID_ID) {
            DX_CHECK(c->device->SetTexture(s, nullptr));
            c->texSamplerIds[s] = DDI_INVALID_ID;
        }
    }
    for (u32 s = samplerCount; s-- > 0;) {
        // A sampler that already holds the id is left alone, which saves the device call and does
        // not count another use.
        if (ids[s] == DDI_INVALID_ID || ids[s] == c->texSamplerIds[s])
            continue;
        DxTexture *t = FindOrCreate(c, ids[s]);
        MarkUse(t, scale, false);
        if (t->texture)
            DX_CHECK(c->device->SetTexture(s, t->texture));
        c->texSamplerIds[s] = ids[s];
    }
}

void IDxTextureUnbindAll(DxContext *c) {
    // Also works without a device, in which case only the records are cleared. The zero count
    // makes the next bind start again from unbound samplers.
    for (u32 s = c->texSamplerCount; s-- > 0;) {
        if (c->texSamplerIds[s] != DDI_INVALID_ID && c->device)
            DX_CHECK(c->device->SetTexture(s, nullptr));
        c->texSamplerIds[s] = DDI_INVALID_ID;
    }
    c->texSamplerCount = 0;
}

u32 IDxTexturePreload(DxContext *c, const void *record) {
    const u32 words = DdiGetU32(record, DDI_PRELOAD_WORDS);
    // Grown once for the highest id the record can name, so creation inside the loop does not have
    // to enlarge the table step by step.
    GrowTable(c, words * 32 + 1);
    for (u32 w = 0; w < words; ++w) {
        u32 bits = DdiGetU32(record, DDI_PRELOAD_BITS + 4 * w);
        for (int b = 31; b >= 0; --b) {
            if (!(bits & (1u << b)))
                continue;
            // Bit b of word w stands for id 32 * w + b, so bit 5 of word 2 is texture 69. The
            // scale of 0 is not stored, because keepScale is set: a preload says nothing about the
            // size on screen.
            MarkUse(FindOrCreate(c, 32 * w + (u32)b), 0, true);
        }
    }
    return DDI_OK;
}

// ---- rectangle updates ----------------------------------------------------------------------

namespace {

void BltRect(DxTexture *t, u32 left, u32 top, u32 right, u32 bottom) {
    if (t->m_type != DDI_TEXTURE_2D)
        ErrAssertFailed("m_type == DDI_TEXTURE_2D", __FILE__, __LINE__);
    DxContext *c = t->m_context;
    // A default-pool texture cannot be locked here, so the edit goes to a system-memory copy which
    // UpdateTexture then transfers. The copy stays on the texture for later updates. A managed
    // texture is locked directly.
    if (t->pool == DX_POOL_DEFAULT && !t->m_bufferStaging) {
        u32 r = c->device->CreateTexture(t->width, t->height, t->levels, 0,
                                         kFormats[t->m_format].device, GFX_POOL_SYSTEMMEM,
                                         &t->m_bufferStaging, nullptr);
        if (GfxFailed(r))
            return;
        if (!t->m_bufferStaging)
            ErrAssertFailed("m_bufferStaging", __FILE__, __LINE__);
    }
    // The rectangle is half-open and cut to the texture. At width 256, the span 200 to 300 becomes
    // 200 to 256, and one starting at 256 is empty and returns before anything is locked.
    right = std::min(right, t->width);
    bottom = std::min(bottom, t->height);
    if (left >= right || top >= bottom)
        return;
    IGfxTexture *target = t->m_bufferStaging ? t->m_bufferStaging : As2d(t->texture);
    const u32 levels = std::min(t->levels, kMaxLevels);
    void *bits[kMaxLevels] = {};
    u32 pitch0 = 0;
    // All levels stay locked at once because the core updates the whole chain in a single call. It
    // receives a pointer per level but only the pitch of level 0.
    for (u32 level = 0; level < levels; ++level) {
        GfxLockedRect lock;
        // An ordinary lock of the full level would mark all of it as changed. The flag suppresses
        // that, so the AddDirtyRect call below is what limits the transfer to the edited
        // rectangle.
        DX_CHECK(target->LockRect(level, &lock, nullptr, GFX_LOCK_NO_DIRTY_UPDATE));
        if (!lock.pBits)
            ErrAssertFailed("lock.pBits", __FILE__, __LINE__);
        bits[level] = lock.pBits;
        if (!level)
            pitch0 = (u32)lock.Pitch;
    }
    const Coord2u pos = {left, top}, dims = {t->width, t->height};
    const u32 rect[4] = {left, top, right, bottom};
    Cb()->DdiTextureBltRect(t->m_textureId, bits, t->m_format, &pos, &dims, pitch0, rect, levels);
    for (u32 level = 0; level < levels; ++level)
        DX_CHECK(target->UnlockRect(level));
    const GfxRect dirty = {(i32)left, (i32)top, (i32)right, (i32)bottom};
    DX_CHECK(target->AddDirtyRect(&dirty));
    // UpdateTexture copies only the dirty regions of the source, so it must come after the unlocks
    // and after the rectangle has been marked.
    if (t->m_bufferStaging)
        DX_CHECK(c->device->UpdateTexture(t->m_bufferStaging, t->texture));
}

}  // namespace

u32 IDxTextureUpdateRectCmd(DxContext *c, const void *record) {
    const u32 id = DdiGetU32(record, DDI_TEXRECT_TEXTURE);
    DxTexture *t = Find(c, id);
    // A texture that does not exist yet needs no update, because its creation uploads every level
    // from the core. The command still reports success.
    if (t && t->texture)
        BltRect(t, DdiGetU32(record, DDI_TEXRECT_X0), DdiGetU32(record, DDI_TEXRECT_Y0),
                DdiGetU32(record, DDI_TEXRECT_X1), DdiGetU32(record, DDI_TEXRECT_Y1));
    return DDI_OK;
}

// ---- surfaces -------------------------------------------------------------------------------

BOOL IDxTextureGetDims(DxContext *c, u32 textureId, u32 dims[2]) {
    // Only looks the texture up, unlike IDxTextureGetSurface, which creates it. An unknown id
    // gives 0 by 0 and FALSE.
    DxTexture *t = Find(c, textureId);
    dims[0] = t ? t->width : 0;
    dims[1] = t ? t->height : 0;
    return t != nullptr;
}

// On DDI_OK the caller owns one reference to *out and must release it. The result is the texture's
// own top level, or, for reading back a render target, a system-memory copy of it.
u32 IDxTextureGetLevelSurface(DxTexture *t, BOOL readBack, IGfxSurface **out) {
    CheckSlot(t);
    if (t->m_type != DDI_TEXTURE_2D)
        ErrAssertFailed("m_type == DDI_TEXTURE_2D", __FILE__, __LINE__);
    *out = nullptr;
    if (!t->texture)
        return DDI_ERR_OUT_OF_VIDMEM;
    IGfxSurface *surface = nullptr;
    DX_CHECK(As2d(t->texture)->GetSurfaceLevel(0, &surface));
    if (!surface)
        ErrAssertFailed("textureSurface", __FILE__, __LINE__);
    if (!readBack || !(t->flags & DDI_TEXTURE_RENDER_TARGET)) {
        *out = surface;
        return DDI_OK;
    }
    DxContext *c = t->m_context;
    // The copy is made once and kept in m_bufferStaging, so repeated reads do not allocate again.
    if (!t->m_bufferStaging &&
        GfxFailed(c->device->CreateTexture(t->width, t->height, 1, 0,
                                           kFormats[t->m_format].device, GFX_POOL_SYSTEMMEM,
                                           &t->m_bufferStaging, nullptr))) {
        surface->Release();
        return DDI_ERR_OUT_OF_VIDMEM;
    }
    IGfxSurface *staging = nullptr;
    DX_CHECK(t->m_bufferStaging->GetSurfaceLevel(0, &staging));
    if (!staging)
        ErrAssertFailed("stagingSurface", __FILE__, __LINE__);
    // Copies the rendered image into system memory, where it can be locked. The source surface is
    // released before the result is examined, so none of the cases has to do it.
    u32 r = c->device->GetRenderTargetData(surface, staging);
    surface->Release();
    switch (r) {
        case GFX_OK: *out = staging; return DDI_OK;
        case GFX_ERR_DRIVERINTERNALERROR: staging->Release(); return DDI_ERR_DRIVER;
        case GFX_ERR_DEVICELOST: staging->Release(); return DDI_ERR_DEVICE_LOST;
        case GFX_ERR_NOTAVAILABLE: staging->Release(); return DDI_ERR_UNSUPPORTED;
        default: DX_CHECK(r); return DDI_ERR_FAILED;
    }
}

u32 IDxTextureGetSurface(DxContext *c, u32 textureId, BOOL readBack, BOOL requireRenderTarget,
                         u32 *format, u32 dims[2], IGfxSurface **out) {
    DxTexture *t = FindOrCreate(c, textureId);
    *format = t->m_format;
    dims[0] = t->width;
    dims[1] = t->height;
    *out = nullptr;
    if (requireRenderTarget && !(t->flags & DDI_TEXTURE_RENDER_TARGET))
        return DDI_ERR_UNSUPPORTED;
    u32 r = IDxTextureGetLevelSurface(t, readBack, out);
    // A driver failure is also recorded on the context, while the other errors are only returned.
    if (r == DDI_ERR_DRIVER)
        IDxDevSetDriverError(c);
    return r;
}

// ---- detail and budget ----------------------------------------------------------------------

BOOL IDxTextureSetLodLevel(DxTexture *t, u32 level) {
    // FALSE means nothing was touched. Only managed textures can change level through SetLOD, and
    // full-detail or tiny ones are exempt. The equality test uses the level as asked for, before
    // it is held to the chain.
    if (!t->texture || (t->flags & DDI_TEXTURE_FULL_DETAIL) || t->pool != DX_POOL_MANAGED ||
        (t->width <= 4 && t->height <= 4) || t->lodLevel == level)
        return FALSE;
    level = std::min(level, t->levels ? t->levels - 1 : 0);
    DxContext *c = t->m_context;
    // The count changes only when the texture crosses the global skip. With a skip of 1, going
    // from level 1 to 2 adds one, 2 to 3 changes nothing, and 2 back to 1 takes one off.
    const bool wasAbove = AboveSkip(t);
    t->lodLevel = level;
    t->texture->SetLOD(level);
    const bool isAbove = AboveSkip(t);
    if (wasAbove && !isAbove && c->texReducedCount)
        --c->texReducedCount;
    else if (!wasAbove && isAbove)
        ++c->texReducedCount;
    t->byteSize = IDxTextureCalcBytes(t, t->lodLevel);
    return TRUE;
}

void IDxTextureSetDetail(DxContext *c, u32 skip) {
    if (skip == c->texDetailSkip)
        return;
    // Stored before the walk because AboveSkip compares against it, and textures created later
    // start from it.
    c->texDetailSkip = skip;
    if (c->devLost) {
        c->texReducedCount = 0;
        return;
    }
    for (DxTexture *t = c->texHead; t; t = t->next)
        IDxTextureSetLodLevel(t, skip && (t->flags & DDI_TEXTURE_DETAIL_PLUS) ? skip - 1 : skip);
    // The count was kept against the old skip while the walk compared with the new one. No level
    // requested above exceeds skip, so none of those textures counts as reduced and the total
    // starts again at zero.
    c->texReducedCount = 0;
}

// Weighs the textures used this frame plus the given surface bytes against video memory. Over
// budget it lowers detail on several textures; with room to spare for long enough it gives back
// one level on one texture.
void IDxTextureManageBudget(DxContext *c, u32 surfaceBytes) {
    const u64 budget = c->videoMemoryTotal;
    // An unknown budget turns management off. So do surfaces that take 7/8 of it, for example 224
    // MB of 256 MB, where shrinking textures could hardly help.
    if (!budget || surfaceBytes >= budget * 7 / 8)
        return;
    i64 used = (i64)c->texFrameBytes + surfaceBytes;
    // Only textures used this frame are in the total, so changing others would not move it. Pool
    // and flags exclude those that must keep their detail.
    auto candidate = [c](const DxTexture *t) {
        return t->lastFrame == c->frameCounter && t->pool == DX_POOL_MANAGED &&
               !(t->flags & (DDI_TEXTURE_FULL_DETAIL | DDI_TEXTURE_NO_BUDGET));
    };
    std::vector<DxTexture *> list;
    if (used > (i64)budget) {
        // Restarts the waiting time for restoring, even if no texture turns out to be reducible.
        c->texLastReduceFrame = c->frameCounter;
        for (DxTexture *t = c->texHead; t; t = t->next)
            if (candidate(t) && t->lodLevel + 1 < t->levels)
                list.push_back(t);
        // The most detailed textures give way first, and among equals those with the larger
        // minScale. The sort is stable, so remaining ties keep list order, least recently used
        // first.
        std::stable_sort(list.begin(), list.end(), [](const DxTexture *a, const DxTexture *b) {
            return a->lodLevel != b->lodLevel ? a->lodLevel < b->lodLevel
                                              : a->minScale > b->minScale;
        });
        u32 reduced = 0;
        for (DxTexture *t : list) {
            if (used <= (i64)budget || reduced >= DX_TEXTURE_REDUCE_PER_FRAME)
                break;
            u32 before = t->byteSize;
            if (IDxTextureSetLodLevel(t, t->lodLevel + 1)) {
                // Adds a negative difference. A mipmapped 1024x1024 texture at 32 bits goes from
                // 5592405 to 1398101 bytes, which lowers the total by 4194304. The per-frame limit
                // spreads larger cuts over several frames.
                used += (i64)t->byteSize - before;
                ++reduced;
            }
        }
        return;
    }
    // Restoring aims below the budget by a fixed slack and waits a number of frames after the last
    // reduction, so detail does not flip back and forth around the limit.
    const i64 roomy = (i64)budget - DX_TEXTURE_BUDGET_SLACK;
    if (!c->texReducedCount || c->frameCounter - c->texLastReduceFrame <= DX_TEXTURE_RESTORE_FRAMES ||
        used >= roomy)
        return;
    for (DxTexture *t = c->texHead; t; t = t->next)
        if (candidate(t) && AboveSkip(t))
            list.push_back(t);
    // The reverse of the order used for cutting: the most reduced textures come first, then those
    // with the smaller minScale.
    std::stable_sort(list.begin(), list.end(), [](const DxTexture *a, const DxTexture *b) {
        return a->lodLevel != b->lodLevel ? a->lodLevel > b->lodLevel
                                          : a->minScale < b->minScale;
    });
    for (DxTexture *t : list) {
        if (used >= roomy)
            break;
        // Works out the total with one more level before changing anything. Candidates are above
        // the skip, so lodLevel is at least 1 and the subtraction cannot wrap. One that does not
        // fit is passed over for the next, and the first success ends the call.
        i64 after = used - t->byteSize + IDxTextureCalcBytes(t, t->lodLevel - 1);
        if (after < roomy && IDxTextureSetLodLevel(t, t->lodLevel - 1))
            return;
    }
}

// ---- device loss ----------------------------------------------------------------------------

void IDxTextureReleaseAll(DxContext *c, BOOL destroy) {
    if (destroy) {
        // Destroying a texture unlinks it, so taking the head each time empties the list without
        // following a freed pointer.
        while (c->texHead)
            IDxTextureDestroy(c->texHead);
        c->textures.Free();
        c->texSamplerCount = 0;
        return;
    }
    for (DxTexture *t = c->texHead; t; t = t->next) {
        // Managed textures survive a reset. Default-pool ones must be released before it can
        // succeed, and their staging copies go with them. The objects stay listed with a null
        // texture, which is how IDxTextureRecreateAll finds them.
        if (t->pool != DX_POOL_DEFAULT)
            continue;
        Release(t->texture);
        Release(t->m_bufferStaging);
        t->texture = nullptr;
        t->m_bufferStaging = nullptr;
    }
}

void IDxTextureRecreateAll(DxContext *c) {
    // Must come first, since creation chooses formats from the masks this rebuilds for the
    // restored device.
    IDxTextureCheckFormats(c);
    // Gathered up front because destroying and creating both relink the list. Textures whose
    // earlier creation failed have no device texture either, so they get another try here.
    std::vector<DxTexture *> lost;
    for (DxTexture *t = c->texHead; t; t = t->next)
        if (!t->texture)
            lost.push_back(t);
    // Render targets come first, then priority textures, then larger before smaller, so the
    // allocations that are hardest to place meet the emptiest memory.
    std::stable_sort(lost.begin(), lost.end(), [](const DxTexture *a, const DxTexture *b) {
        bool ra = a->flags & DDI_TEXTURE_RENDER_TARGET, rb = b->flags & DDI_TEXTURE_RENDER_TARGET;
        if (ra != rb)
            return ra;
        bool pa = a->flags & DDI_TEXTURE_PRIORITY, pb = b->flags & DDI_TEXTURE_PRIORITY;
        if (pa != pb)
            return pa;
        return a->byteSize > b->byteSize;
    });
    for (DxTexture *t : lost) {
        // The id is read before the destroy call, which deletes t.
        u32 id = t->m_textureId;
        IDxTextureDestroy(t);
        IDxTextureCreate(c, id);
    }
}

void IDxTextureCheckFormats(DxContext *c) {
    IGfxFactory *d3d = IDxD3dGet();
    IGfxSurface *depth = nullptr;
    DX_CHECK(c->device->GetDepthStencilSurface(&depth));
    if (!depth)
        ErrAssertFailed("depthBuffer", __FILE__, __LINE__);
    GfxSurfaceDesc depthDesc;
    DX_CHECK(depth->GetDesc(&depthDesc));
    // GetDepthStencilSurface added a reference. The description is a copy, so the surface can be
    // let go before the checks use its format.
    depth->Release();
    GfxDisplayMode mode;
    DX_CHECK(c->device->GetDisplayMode(0, &mode));
    // Everything is rebuilt from nothing, as the display mode and depth format may differ from
    // those of the last call.
    c->texSupportedFormats = 0;
    c->texSupportedRenderTargets = 0;
    c->adapterInfo.caps &= ~(DX_CAPS_RT_TEXTURES | DX_CAPS_RT_ALPHA);
    const u32 compat = c->adapterInfo.compatFlags;
    const u32 adapter = c->adapterInfo.adapter, type = c->adapterInfo.deviceType;
    // "Not available" is an ordinary no. Any other failure means the question itself was wrong, so
    // it asserts.
    auto check = [](u32 r) {
        if (r != GFX_OK && r != GFX_ERR_NOTAVAILABLE)
            ErrAssertFailed("(result == D3D_OK) || (result == D3DERR_NOTAVAILABLE)", __FILE__,
                            __LINE__);
        return r == GFX_OK;
    };
    for (u32 f = 0; f < GR_FORMATS; ++f) {
        const u32 format = kFormats[f].device;
        if (!format)
            continue;
        // The compat flag also covers the 24-bit RGB888 format. Leaving the loop body here rules
        // these formats out as render targets too.
        if ((compat & COMPAT_NO_32BIT_TEXTURES) &&
            (f == GR_FORMAT_ARGB8888 || f == GR_FORMAT_XRGB8888 || f == GR_FORMAT_RGB888))
            continue;
        if (check(d3d->CheckDeviceFormat(adapter, type, mode.Format, 0, GFX_RTYPE_TEXTURE,
                                         format)))
            c->texSupportedFormats |= 1u << f;
        if (compat & COMPAT_NO_RENDER_TARGET_TEXTURES)
            continue;
        // A format counts as renderable only if it also works with the depth buffer in use,
        // because the two are drawn to together. One such format is enough to set the capability,
        // and one with alpha sets DX_CAPS_RT_ALPHA.
        if (check(d3d->CheckDeviceFormat(adapter, type, mode.Format, GFX_USAGE_RENDERTARGET,
                                         GFX_RTYPE_TEXTURE, format)) &&
            check(d3d->CheckDepthStencilMatch(adapter, type, mode.Format, format,
                                              depthDesc.Format))) {
            c->texSupportedRenderTargets |= 1u << f;
            c->adapterInfo.caps |= DX_CAPS_RT_TEXTURES;
            if (kFormats[f].alpha)
                c->adapterInfo.caps |= DX_CAPS_RT_ALPHA;
        }
    }
}
