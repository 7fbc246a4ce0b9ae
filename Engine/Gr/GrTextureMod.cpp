// Changes to modifiable 2D textures: blits, colour adjustment, level removal, unpacking and the
// copy that gives a texture object private data. Each runs at once when it can and the frame's
// budget allows; otherwise it waits in the chains of the data objects it involves and runs in
// queue order from the frame pump, or at once when the back end or a reader needs the texture.
#include <string.h>

#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrTexture2dInt.h"
#include "Engine/Gr/Img/ImgAdj.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Gr/Img/ImgMip.h"
#include "Engine/Gr/Img/ImgSample.h"

namespace {

constexpr u32 BUDGET_LIMITED   = 60;
constexpr u32 BUDGET_UNLIMITED = 0xFFFFFFFF;
// A blended blit from a source with a side above this costs the large amount.
constexpr u32 BLT_SMALL_SIDE  = 64;
constexpr u32 BLT_COST_SMALL  = 1;
constexpr u32 BLT_COST_LARGE  = 10;
constexpr u32 ADJUST_COST     = 1;
constexpr u32 UNPACK_COST     = 1;

u32 s_budget = BUDGET_LIMITED;
u32 s_cost;

// Data objects with queued changes, in the order the pump tries them.
TList<CIGrTexture2dData> &PendingMods() {
    static TList<CIGrTexture2dData> s_list(LINK_OFFSET(CIGrTexture2dData, m_pendingModLink));
    return s_list;
}

BOOL Affordable() {
    return s_cost < s_budget;
}

BOOL IsCopyInto(const CIGrTextureMod *m, const CIGrTexture2dData *data) {
    return m->m_modType == GR_TEXTURE_MOD_COPY && m->Target() == data;
}

// Whether m may run as far as the data at its other end is concerned.
BOOL OtherEndAllows(const CIGrTextureMod *m, const CIGrTexture2dData *other) {
    return other->m_modHead == m && (other->m_ready || IsCopyInto(m, other));
}

void Append(CIGrTexture2dData *data, CIGrTextureMod *m) {
    GrTextureModLink &link = m->LinkOf(data);
    link.prev = data->m_modTail;
    link.next = nullptr;
    if (data->m_modTail)
        data->m_modTail->LinkOf(data).next = m;
    else
        data->m_modHead = m;
    data->m_modTail = m;
    PendingMods().InsertTail(data);
}

void Unlink(CIGrTexture2dData *data, CIGrTextureMod *m) {
    GrTextureModLink &link = m->LinkOf(data);
    (link.prev ? link.prev->LinkOf(data).next : data->m_modHead) = link.next;
    (link.next ? link.next->LinkOf(data).prev : data->m_modTail) = link.prev;
    link.prev = link.next = nullptr;
    if (!data->m_modHead)
        data->m_pendingModLink.Unlink();
}

// Takes m out of both chains, frees it and gives back its hold on the source.
void Discard(CIGrTextureMod *m) {
    CIGrTexture2dData *source = m->m_source;
    Unlink(m->Target(), m);
    if (source)
        Unlink(source, m);
    delete m;
    if (source)
        source->Release();
}

void Queue(CIGrTexture2dData *target, CIGrTexture2dData *source, CIGrTextureMod *m) {
    ASSERT(target != source);
    ASSERT(!target->IsRenderTarget());
    ASSERT(!source || !source->IsRenderTarget());
    m->m_linkTarget.data = target;
    if (source) {
        source->AddRef();
        m->m_source = source;
        m->m_linkSource.data = source;
        Append(source, m);
    }
    Append(target, m);
    // The back end asks again, and its info call completes the queue before drawing.
    target->MarkChanged();
}

CIGrTextureMod *NewMod(u32 type) {
    CIGrTextureMod *m = new CIGrTextureMod;
    m->m_modType = type;
    return m;
}

void Run(CIGrTextureMod *m) {
    CIGrTexture2dData *target = m->Target();
    switch (m->m_modType) {
    case GR_TEXTURE_MOD_ADJUST_COLOR:
        target->ProcessAdjustColor(m->m_params.adjust);
        break;
    case GR_TEXTURE_MOD_BLT:
        target->ProcessBlt(*m->m_source, m->m_params.blt);
        break;
    case GR_TEXTURE_MOD_COPY:
        target->ProcessCopy(*m->m_source);
        break;
    case GR_TEXTURE_MOD_REMOVE_LEVEL:
        target->ProcessRemoveLevel(m->m_params.invalidate);
        break;
    case GR_TEXTURE_MOD_UNPACK:
        target->ProcessUnpack(m->m_params.mode);
        break;
    default:
        FATAL("No valid case for switch variable 'm_modType'");
    }
}

// The handle's texture made writable (its own data, copied at the first change of shared data).
CIGrTexture2dData *Writable(CIGrTexture *texture) {
    ASSERT(IGrTextureGetType(texture) == DDI_TEXTURE_2D);
    IGrTexturePrepareModification(texture);
    return static_cast<CIGrTexture2dData *>(texture->m_data);
}

BOOL Idle(const CIGrTexture2dData &data) {
    return !data.m_modHead && data.m_ready;
}

}  // namespace

// ---- running the queue ---------------------------------------------------------------------------

void GrTextureProcessModifications(CIGrTexture2dData *data, BOOL force) {
    CIGrTextureMod *first = data->m_modHead;
    if (!first)
        return;
    if (!data->m_ready && !IsCopyInto(first, data))
        return;
    if (!force && !Affordable())
        return;
    data->AddRef();
    while (CIGrTextureMod *m = data->m_modHead) {
        if (!force && !Affordable())
            break;
        CIGrTexture2dData *other = m->Other(data);
        if (other && !OtherEndAllows(m, other)) {
            // Forced: load the other end's file and run its earlier changes, then try again. Each
            // retry follows a change that ran or a file that loaded, so this ends.
            BOOL progress = FALSE;
            if (force) {
                other->AddRef();
                if (!other->m_ready)
                    other->LoadNowIfOpen();
                if (data->m_modHead == m && other->m_modHead != m)
                    GrTextureProcessModifications(other, TRUE);
                progress = data->m_modHead != m || OtherEndAllows(m, other);
                other->Release();
            }
            if (!progress)
                break;
            continue;
        }
        if (other)
            other->AddRef();
        Run(m);
        Discard(m);
        if (other) {
            GrTextureProcessModifications(other, force);
            other->Release();
        }
    }
    data->Release();
}

void GrTextureProcessFrameModifications() {
    TList<CIGrTexture2dData> &pending = PendingMods();
    TList<CIGrTexture2dData> aside(LINK_OFFSET(CIGrTexture2dData, m_pendingModLink));
    while (CIGrTexture2dData *data = pending.Head()) {
        data->AddRef();
        GrTextureProcessModifications(data, FALSE);
        BOOL spent = !Affordable();
        // Still first: it could not finish; it is tried first again next frame.
        if (!spent && pending.Head() == data)
            aside.InsertTail(data);
        data->Release();
        if (spent)
            break;
    }
    while (CIGrTexture2dData *data = aside.Head())
        pending.InsertHead(data);
}

void CIGrTexture2dData::DeleteModifications() {
    while (CIGrTextureMod *m = m_modHead) {
        // Changes that read this data hold it alive: only its own remain at its end.
        ASSERT(m->Target() == this);
        Discard(m);
    }
}

void CIGrTexture2dData::OnLastOwnerGone() {
    // From the end back: changes of this data, and changes of ownerless data that nothing
    // queued after them could show; the first change another owner waits for stops it.
    while (CIGrTextureMod *m = m_modTail) {
        CIGrTexture2dData *target = m->Target();
        if (target != this && (target->m_ownerCount || target->m_modTail != m))
            break;
        Discard(m);
    }
}

// ---- the changes ---------------------------------------------------------------------------------

namespace {

void CheckModifiable(const CIGrTexture2dData &data) {
    u32 m_flags = data.m_flags;
    ASSERT(m_flags & GR_TEXTURE_ENABLE_MODIFICATION);
    ASSERT(!(m_flags & DDI_TEXTURE_RENDER_TARGET));
}

}  // namespace

void CIGrTexture2dData::ProcessAdjustColor(const GrTextureModAdjust &p) {
    if (!m_valid)
        return;
    CheckModifiable(*this);
    if (!m_bits)
        return;  // an empty texture before its first blit
    // Formats come from files: one without an adjuster stays as it is.
    if (!ImgAdjFind(m_format)) {
        LogMsg(LOG_TYPE_ERROR, u"ProcessAdjustColor(): No colour adjustment for format %s",
               ImgFmtGetName(m_format));
        return;
    }
    ImgAdjMatrix matrix;
    ImgAdjIdentity(&matrix);
    if (p.brightness != 0 || p.contrast != 1)
        ImgAdjBrightnessContrast(p.brightness, p.contrast, &matrix);
    if (p.hue != 0 || p.saturation != 1 || p.value != 1)
        ImgAdjHueSaturation(p.hue, p.saturation, p.value, &matrix);
    ImgAdjApply(m_bits, m_format, &m_dims, m_levels, &matrix);
    MarkAllDirty();
    s_cost += ADJUST_COST;
}

void CIGrTexture2dData::ProcessUnpack(BOOL mode) {
    if (!m_valid)
        return;
    CheckModifiable(*this);
    if (!m_bits)
        return;
    if (!ImgUnpackFind(m_format, mode)) {
        LogMsg(LOG_TYPE_ERROR, u"ProcessUnpack(): No unpacking for format %s",
               ImgFmtGetName(m_format));
        return;
    }
    ImgUnpack(m_bits, m_format, &m_dims, m_levels, mode);
    MarkAllDirty();
    s_cost += UNPACK_COST;
}

void CIGrTexture2dData::ProcessRemoveLevel(BOOL invalidate) {
    if (!m_valid)
        return;
    CheckModifiable(*this);
    Coord2u block;
    ImgFmtGetBlockDims(&block, m_format);
    if (m_levels <= 1 || m_dims.x == block.x || m_dims.y == block.y) {
        LogMsg(LOG_TYPE_ERROR, "ProcessRemoveLevel(): Attempted to remove last level");
        return;
    }
    --m_levels;
    m_dims.x = m_dims.x > 1 ? m_dims.x >> 1 : 1;
    m_dims.y = m_dims.y > 1 ? m_dims.y >> 1 : 1;
    // The old top level goes; the others keep their data.
    if (m_bits)
        m_bits = ImgMemSetLevelCount(m_bits, m_format, &m_dims, m_levels);
    if (invalidate)
        MarkChanged();
}

void CIGrTexture2dData::ProcessCopy(CIGrTexture2dData &source) {
    // Runs whatever the valid flag: a copy of a failed load is the placeholder, ready, invalid.
    FreeBits();
    m_format = source.m_format;
    m_dims = source.m_dims;
    m_levels = GrTextureCalcLevels(m_flags, &m_dims, 0);
    m_valid = source.m_valid;
    if (source.m_bits) {
        m_bits = ImgMemAlloc(m_format, &m_dims, m_levels, nullptr);
        u32 shared = m_levels < source.m_levels ? m_levels : source.m_levels;
        GrTextureConvertLevels(m_bits, m_format, source.m_bits, m_format, &m_dims, shared, 0,
                               nullptr);
        if (shared < m_levels)
            ImgMipRegenerate(m_bits, m_format, &m_dims, nullptr, shared, m_levels);
    }
    m_ready = TRUE;
    MarkChanged();
}

void CIGrTexture2dData::ProcessBlt(CIGrTexture2dData &source, const GrTextureModBlt &p) {
    if (!m_valid)
        return;
    ASSERT(m_ready);
    CheckModifiable(*this);
    BOOL fresh = !m_bits;
    if (fresh) {
        // Zeroed whole: a blit at an offset, or from a smaller or shorter source, leaves parts
        // it does not write.
        m_bits = ImgMemAlloc(m_format, &m_dims, m_levels, nullptr);
        for (u32 level = 0; level < m_levels; ++level)
            memset(m_bits[level], 0, (size_t)ImgCalcLevelBytes(m_format, &m_dims, level));
    }
    // A new block is news to the back end even when nothing is drawn into it.
    struct Announce {
        CIGrTexture2dData *data;
        BOOL fresh;
        ~Announce() {
            if (fresh)
                data->MarkChanged();
        }
    } announce{this, fresh};

    ASSERT(source.m_bits);
    ASSERT(source.m_ready);
    if (!source.m_valid)
        return;
    if (!m_levels || p.levelOffset >= source.m_levels) {
        LogMsg(LOG_TYPE_ERROR, "ProcessBlt(): Level offset beyond available level data");
        return;
    }
    // Textures hold no palettes: a pair and flags no converter serves are refused.
    if (!ImgBltCanConvert(m_format, source.m_format, p.bltFlags, TRUE)) {
        LogMsg(LOG_TYPE_ERROR, u"ProcessBlt(): No blitter from %s to %s with flags %u",
               ImgFmtGetName(source.m_format), ImgFmtGetName(m_format), p.bltFlags);
        return;
    }
    Coord2u s, t;
    ImgCalcLevelDims(&s, &source.m_dims, p.levelOffset);
    ImgCalcLevelDims(&t, &m_dims, 0);
    Coord2u pos{p.destPos.x < t.x ? p.destPos.x : t.x, p.destPos.y < t.y ? p.destPos.y : t.y};
    auto clip = [](u32 x0, u32 x1, u32 sourceSide, u32 destSide, u32 at) {
        u64 end = x1;
        if (end > sourceSide)
            end = sourceSide;
        if (end > (u64)x0 + destSide - at)
            end = (u64)x0 + destSide - at;
        return (u32)end;
    };
    Rect2u r{p.sourceRect[0], p.sourceRect[1], 0, 0};
    r.x1 = clip(r.x0, p.sourceRect[2], s.x, t.x, pos.x);
    r.y1 = clip(r.y0, p.sourceRect[3], s.y, t.y, pos.y);
    if (r.x0 >= r.x1 || r.y0 >= r.y1) {
        LogMsg(LOG_TYPE_ERROR, "ProcessBlt(): Rectangle entirely outside bounds");
        return;
    }
    u32 levels = source.m_levels - p.levelOffset;
    if (levels > m_levels)
        levels = m_levels;
    void **from = source.m_bits + p.levelOffset;
    unsigned passes = 0;
    if (s.x == t.x && s.y == t.y && !r.x0 && !r.y0 && r.x1 == s.x && r.y1 == s.y) {
        GrTextureConvertLevels(m_bits, m_format, from, source.m_format, &t, levels, p.bltFlags,
                               &passes);
        if (levels < m_levels)
            ImgMipRegenerate(m_bits, m_format, &m_dims, nullptr, levels, m_levels);
    } else {
        GrTextureBltLevels(m_bits, m_format, &pos, &t, nullptr, from, source.m_format, &r, &s,
                           levels, p.bltFlags, &passes);
    }
    if (!fresh) {
        if (p.levelOffset) {
            MarkAllDirty();
        } else {
            const u32 rect[4] = {pos.x, pos.y, pos.x + r.x1 - r.x0, pos.y + r.y1 - r.y0};
            MarkRectDirty(rect);
        }
    }
    if (p.bltFlags & GR_BLT_ALPHA_BLEND) {
        BOOL large = source.m_dims.x > BLT_SMALL_SIDE || source.m_dims.y > BLT_SMALL_SIDE;
        s_cost += large ? BLT_COST_LARGE : BLT_COST_SMALL;
    }
}

CIGrTextureData *CIGrTexture2dData::CloneForModification(u32 flags) {
    ASSERT(!(m_flags & DDI_TEXTURE_TRANSFER_DEVICE));
    CIGrTexture2dData *copy = new CIGrTexture2dData(flags);
    copy->m_valid = m_valid;
    if (Idle(*this))
        copy->ProcessCopy(*this);
    else
        Queue(copy, this, NewMod(GR_TEXTURE_MOD_COPY));
    return copy;
}

// ---- the api -------------------------------------------------------------------------------------

void GrTextureAdjustColor(HGrTexture texture, float brightness, float contrast, float hue,
                          float saturation, float value) {
    CIGrTexture2dData &data = *Writable(IGrTextureFromHandle(texture));
    ASSERT(data.GetFlags() & GR_TEXTURE_ENABLE_MODIFICATION);
    GrTextureModAdjust p{brightness, contrast, hue, saturation, value};
    if (Idle(data) && Affordable()) {
        data.ProcessAdjustColor(p);
        return;
    }
    CIGrTextureMod *m = NewMod(GR_TEXTURE_MOD_ADJUST_COLOR);
    m->m_params.adjust = p;
    Queue(&data, nullptr, m);
}

void GrTextureBlt(HGrTexture dest, const Coord2u *destPos, HGrTexture source,
                  const Rect2u *sourceRect, u32 levelOffset, u32 bltFlags) {
    CIGrTexture *destPtr = static_cast<CIGrTexture *>(HandleGetObject(dest, GR_TEXTURE_KEY));
    CIGrTexture *sourcePtr = static_cast<CIGrTexture *>(HandleGetObject(source, GR_TEXTURE_KEY));
    ASSERT(destPtr);
    ASSERT(sourcePtr);
    ASSERT(IGrTextureGetType(sourcePtr) == DDI_TEXTURE_2D);
    CIGrTexture2dData &destData = *Writable(destPtr);
    ASSERT(destData.GetFlags() & GR_TEXTURE_ENABLE_MODIFICATION);
    CIGrTexture2dData &sourceData = *static_cast<CIGrTexture2dData *>(sourcePtr->m_data);
    CIGrTexture2dData *target = &destData, *from = &sourceData;
    ASSERT(target != from);
    ASSERT(!target->IsRenderTarget());
    ASSERT(!from->IsRenderTarget());
    GrTextureModBlt p{*destPos,
                      {sourceRect->x0, sourceRect->y0, sourceRect->x1, sourceRect->y1},
                      levelOffset,
                      bltFlags};
    if (Idle(destData) && Idle(sourceData) && Affordable()) {
        destData.ProcessBlt(sourceData, p);
        return;
    }
    CIGrTextureMod *m = NewMod(GR_TEXTURE_MOD_BLT);
    m->m_params.blt = p;
    Queue(&destData, &sourceData, m);
}

void GrTextureBltAll(HGrTexture dest, const Coord2u *destPos, HGrTexture source, u32 bltFlags) {
    const Rect2u all{0, 0, 0xFFFFFFFF, 0xFFFFFFFF};
    GrTextureBlt(dest, destPos, source, &all, 0, bltFlags);
}

void GrTextureRemoveLevel(HGrTexture texture, BOOL invalidate) {
    CIGrTexture2dData &data = *Writable(IGrTextureFromHandle(texture));
    ASSERT(data.GetFlags() & GR_TEXTURE_ENABLE_MODIFICATION);
    if (Idle(data)) {
        data.ProcessRemoveLevel(invalidate);
        return;
    }
    CIGrTextureMod *m = NewMod(GR_TEXTURE_MOD_REMOVE_LEVEL);
    m->m_params.invalidate = invalidate;
    Queue(&data, nullptr, m);
}

void GrTextureUnpack(HGrTexture texture, BOOL mode) {
    CIGrTexture2dData &data = *Writable(IGrTextureFromHandle(texture));
    ASSERT(data.GetFlags() & GR_TEXTURE_ENABLE_MODIFICATION);
    if (Idle(data) && Affordable()) {
        data.ProcessUnpack(mode);
        return;
    }
    CIGrTextureMod *m = NewMod(GR_TEXTURE_MOD_UNPACK);
    m->m_params.mode = mode;
    Queue(&data, nullptr, m);
}

void GrTextureSetModificationBudget(BOOL limited) {
    s_budget = limited ? BUDGET_LIMITED : BUDGET_UNLIMITED;
}

void GrTextureResetFrameBudget() {
    s_cost = 0;
}
