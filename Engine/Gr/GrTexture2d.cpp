// 2D texture data: creation from bits, empty, as a render target or from a file that loads
// asynchronously; the file table that shares loads; the frame pump; what tells the back end that
// a texture or a rectangle of it changed; and the back end's reads of its pixels.
#include <string.h>

#include "Base/Os/Mem.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrHook.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrTexture2dInt.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Gr/Img/ImgMip.h"
#include "Engine/Gr/Img/ImgSample.h"

namespace {

// Holds the pixels of 2D textures and moves them between callers, files and the back end. SetData
// fills the data for textures made from bits, for empty ones and for decoded files: it settles the
// level count, marks the data changed and starts waiting modifications. Changed rectangles gather
// in m_dirty and on a shared list that GrTextureFlushDirtyRects drains, while a change of the
// whole texture goes through MarkChanged; the back end then pulls pixels through the Ddi
// functions. Bits of a transfer-device file texture can be discarded, so readers call
// ReloadIfDiscarded before they touch m_bits.
constexpr u32 CURSOR_SIDE = 32;
constexpr u32 PLACEHOLDER_SIDE = GR_TEXTURE_PLACEHOLDER_SIDE;

// Built at the first call, so the table exists even if another module's static initializer asks
// for it.
GrTextureFileTable &Files2d() {
    static GrTextureFileTable s_files;
    return s_files;
}

u32 s_textureCount;

}  // namespace

namespace {

TList<CIGrTexture2dData> &DirtyList() {
    // The link sits inside the data object, so queueing allocates nothing and an object is on the
    // list at most once.
    static TList<CIGrTexture2dData> s_list(LINK_OFFSET(CIGrTexture2dData, m_dirtyLink));
    return s_list;
}

CIGrTexture2dData *Data2d(CIGrTexture *texture) {
    ASSERT(IGrTextureGetType(texture) == DDI_TEXTURE_2D);
    return static_cast<CIGrTexture2dData *>(texture->m_data);
}

CIGrTexture2dData *Data2dOfId(u32 id) {
    CIGrTextureData *data = GrIdGet<CIGrTextureData>(DDI_ID_TEXTURE, id);
    ASSERT(data->GetType() == DDI_TEXTURE_2D);
    return static_cast<CIGrTexture2dData *>(data);
}

}  // namespace

// ---- the data object -----------------------------------------------------------------------------

CIGrTexture2dData::CIGrTexture2dData(u32 flags) : CIGrTextureFileData(flags) {
    ++s_textureCount;
}

CIGrTexture2dData::~CIGrTexture2dData() {
    // Both links are taken out so that neither the dirty list nor the list of pending
    // modifications keeps a pointer to freed data.
    DeleteModifications();
    ASSERT(s_textureCount);
    --s_textureCount;
    m_dirtyLink.Unlink();
    m_pendingModLink.Unlink();
}

BOOL CIGrTexture2dData::Decode(u32 bytes, const void *data, void **bits, u32 *format,
                               Coord2u *dims, u32 *levels) {
    return GrImageLoadFromMemory(bytes, data, bits, nullptr, format, dims, levels);
}

// The message number is the index, so the strings must stay in the order of the message
// enumeration.
const char16_t *CIGrTexture2dData::Message(u32 message) {
    static const char16_t *const s_messages[GR_TEXTURE_MSGS] = {
        u"Texture '%s' file not found",
        u"Texture '%s' format unrecognized",
        u"Texture '%s' dimensions too small",
        u"Texture '%s' dimensions not a power of two",
    };
    return s_messages[message];
}

GrTextureFileTable &CIGrTexture2dData::Files() {
    return Files2d();
}

void CIGrTexture2dData::Install(void **bits, u32 format, const Coord2u *dims, u32 levels) {
    BOOL rejected;
    // TRUE hands the decoded block over. The block is expected to be adoptable as it stands, which
    // the assertion on rejected checks.
    SetData(bits, format, dims, levels, levels, TRUE, &rejected);
    ASSERT(!rejected);
}

void CIGrTexture2dData::InstallPlaceholder() {
    Coord2u dims{GR_TEXTURE_PLACEHOLDER_SIDE, GR_TEXTURE_PLACEHOLDER_SIDE};
    BOOL rejected;
    // The placeholder block is shared, so transfer is FALSE and SetData copies it. One level is
    // provided and 0 requested, which leaves the count to the flags and dimensions; further levels
    // are regenerated from the first.
    SetData(GrTexturePlaceholder(), GR_FORMAT_DXT1, &dims, 1, 0, FALSE, &rejected);
    ASSERT(!rejected);
}

void CIGrTexture2dData::DiscardBits() {
    // Bits may go only if the file can bring them back unchanged: there must be a file record, no
    // queued change, and no flag that promises a CPU copy. ReloadIfDiscarded is the way back.
    ASSERT(!m_modHead);
    ASSERT(m_flags & DDI_TEXTURE_TRANSFER_DEVICE);
    ASSERT(!(m_flags & GR_TEXTURE_BLIT_SOURCE));
    ASSERT(!(m_flags & GR_TEXTURE_ENABLE_MODIFICATION));
    ASSERT(m_file);
    FreeBits();
}

void CIGrTexture2dData::Flush() {
    // Loading comes first because the queued changes need an image to work on. Finishing a load
    // can already run them through SetData, so m_modHead is read only afterwards.
    LoadNowIfOpen();
    if (m_modHead)
        GrTextureProcessModifications(this, TRUE);
}

void CIGrTexture2dData::GetInfo(Coord2u *dims, u32 *levels, u32 *flags) {
    // Data that only queued changes hold may go once they have run.
    AddRef();
    if (m_modHead || !m_ready) {
        LoadNowIfOpen();
        GrTextureProcessModifications(this, TRUE);
    }
    // The caller is about to learn the current state, so the mark is cleared; from here on
    // MarkRectDirty records rectangles again.
    m_invalidated = FALSE;
    ReloadIfDiscarded();
    ReportInfo(dims, levels, flags);
    Release();
}

u32 CIGrTexture2dData::GetFormat() {
    ReloadIfDiscarded();
    // Without an image the answer matches the DXT1 placeholder that DdiTextureBlt serves in its
    // place.
    return HasImage() ? m_format : GR_FORMAT_DXT1;
}

BOOL CIGrTexture2dData::PrepareModification() {
    // With a second owner the caller has to clone. A sole owner keeps the data but cuts it off
    // from its file, so that a later open of the same file does not share changed pixels. A record
    // whose load is pending only leaves the table and stays in m_file, since the load still needs
    // it; otherwise it is deleted, and the null m_file keeps ReloadIfDiscarded from putting the
    // file's pixels over the changes.
    if (m_ownerCount > 1)
        return FALSE;
    if (m_file) {
        if (!Files2d().IsPending(m_file)) {
            delete m_file;
            m_file = nullptr;
        } else {
            Files2d().Remove(m_file);
        }
    }
    return TRUE;
}

BOOL CIGrTexture2dData::Save(const char16_t *path) {
    ASSERT(m_bits);
    return GrImageSave(path, m_bits, nullptr, m_format, &m_dims, m_levels);
}

// Expects data without bits. levelsProvided counts the levels in the block, levelsRequested is
// what the creator asked for. With transfer the block belongs to this call on every path: it is
// adopted, copied and freed, or just freed, so the caller must not use or free it afterwards.
// *rejected reports that a handed-over block could not be adopted, not that the texture has no
// image.
void CIGrTexture2dData::SetData(void **bits, u32 format, const Coord2u *dims, u32 levelsProvided,
                                u32 levelsRequested, BOOL transfer, BOOL *rejected) {
    ASSERT(!m_bits);
    *rejected = FALSE;
    if ((m_flags & GR_TEXTURE_CURSOR) && (dims->x != CURSOR_SIDE || dims->y != CURSOR_SIDE)) {
        LogMsg(LOG_TYPE_ERROR, "Cursor dimensions must be %ux%u", CURSOR_SIDE, CURSOR_SIDE);
        // The block was handed over: it must not be lost.
        if (bits && transfer)
            MemFree(bits);
        return;
    }
    // A block is adopted only if ImgMemCalcBytes gives a nonzero size for it; otherwise its pixels
    // are copied below.
    BOOL adoptable = bits && transfer && ImgMemCalcBytes(bits, format, dims, 0, FALSE);
    *rejected = transfer && !adoptable;
    m_format = format;
    m_dims = *dims;
    m_levels = GrTextureCalcLevels(m_flags, dims, levelsRequested);
    if (adoptable) {
        m_bits = bits;
    } else if (bits && !(m_flags & DDI_TEXTURE_RENDER_TARGET)) {
        m_bits = ImgMemAlloc(format, dims, m_levels, nullptr);
        // The smaller count keeps the copy inside both blocks: a texture held to one level takes 1
        // of 5 provided levels, and one of 9 levels takes all 3 of a shorter chain.
        u32 copied = m_levels < levelsProvided ? m_levels : levelsProvided;
        GrTextureConvertLevels(m_bits, format, bits, format, dims, copied, 0, nullptr);
        if (transfer)
            MemFree(bits);
    } else if (bits && transfer) {
        MemFree(bits);
    }
    // Fills the levels the source lacked: with 3 provided of 9, levels 3 to 8 are generated. With
    // none provided there is nothing to start from.
    if (m_bits && levelsProvided && levelsProvided < m_levels)
        ImgMipRegenerate(m_bits, format, dims, nullptr, levelsProvided, m_levels);
    // Set before the queue is tried, because changes wait until their textures are ready.
    m_ready = TRUE;
    MarkChanged();
    if (m_modHead)
        GrTextureProcessModifications(this, FALSE);
}

void CIGrTexture2dData::ReloadIfDiscarded() {
    // Empty textures have no file record and legitimately stay without bits, so a missing m_bits
    // alone is no reason to reload.
    if ((m_flags & DDI_TEXTURE_TRANSFER_DEVICE) && m_valid && !m_bits && m_file)
        Reload(TRUE);
}

void CIGrTexture2dData::MarkChanged() {
    // A change of the whole texture covers any waiting rectangle, so the data leaves the dirty
    // list. If it was already invalidated it is not on the list, as MarkRectDirty refuses it then.
    if (!m_invalidated)
        m_dirtyLink.Unlink();
    CIGrTextureFileData::MarkChanged();
}

// rect is x0, y0, x1, y1 with the far edges exclusive. One bounding box is kept per texture: {0,
// 0, 8, 8} joined with {16, 4, 32, 12} becomes {0, 0, 32, 12}, so untouched pixels between them
// are sent too.
void CIGrTexture2dData::MarkRectDirty(const u32 rect[4]) {
    if (m_invalidated)
        return;
    if (!m_dirtyLink.IsLinked()) {
        // Off the list, m_dirty still holds the box of an earlier flush, so the first rectangle
        // overwrites it instead of being joined to it.
        memcpy(m_dirty, rect, sizeof(m_dirty));
        DirtyList().InsertTail(this);
        return;
    }
    for (unsigned i = 0; i < 2; ++i) {
        if (rect[i] < m_dirty[i])
            m_dirty[i] = rect[i];
        if (rect[i + 2] > m_dirty[i + 2])
            m_dirty[i + 2] = rect[i + 2];
    }
}

void CIGrTexture2dData::MarkAllDirty() {
    const u32 rect[4] = {0, 0, m_dims.x, m_dims.y};
    MarkRectDirty(rect);
}

// Returns nullptr when there are no bits, with the format set to GR_FORMATS and the placeholder's
// size for that level: 4, 2, 1, then 1 for each further level. Callers must test the pointer
// before using the format.
void *CIGrTexture2dData::GetLevel(u32 level, u32 *format, Coord2u *dims) {
    ASSERT(!(m_flags & DDI_TEXTURE_RENDER_TARGET));
    ReloadIfDiscarded();
    if (!m_bits) {
        *format = GR_FORMATS;
        // Shifting a 32-bit value by 32 or more is undefined, hence the limit of 31.
        u32 side = PLACEHOLDER_SIDE >> (level < 31 ? level : 31);
        *dims = {side ? side : 1, side ? side : 1};
        return nullptr;
    }
    ASSERT(level < m_levels);
    *format = m_format;
    ImgCalcLevelDims(dims, &m_dims, level);
    return m_bits[level];
}

// ---- level chains of any length ------------------------------------------------------------------

namespace {

// The most levels given to ImgConvert or ImgBlt in one call; longer chains are cut into runs of
// this length, each starting from the dimensions of its own first level.
constexpr u32 DRIVER_LEVELS = MAX_LEVEL_COUNT - 1;

// Divides by a power of two, rounding up: 5 shifted by 1 is (5 + 1) >> 1 = 3. The 64-bit sum keeps
// values near the top of the u32 range from wrapping.
u32 ShiftUp(u32 value, u32 shift) {
    return (u32)(((u64)value + (1ull << shift) - 1) >> shift);
}

}  // namespace

void GrTextureConvertLevels(void **dest, u32 destFormat, void **source, u32 sourceFormat,
                            const Coord2u *dims, u32 levels, u32 bltFlags, unsigned *passes) {
    for (u32 first = 0; first < levels; first += DRIVER_LEVELS) {
        u32 count = levels - first < DRIVER_LEVELS ? levels - first : DRIVER_LEVELS;
        Coord2u size;
        ImgCalcLevelDims(&size, dims, first);
        ImgConvert(dest + first, nullptr, destFormat, nullptr, source + first, nullptr,
                   sourceFormat, nullptr, &size, count, bltFlags, passes);
    }
}

void GrTextureBltLevels(void **dest, u32 destFormat, const Coord2u *destPos,
                        const Coord2u *destDims, const u32 *destPitches, void **source,
                        u32 sourceFormat, const Rect2u *sourceRect, const Coord2u *sourceDims,
                        u32 levels, u32 bltFlags, unsigned *passes) {
    for (u32 first = 0; first < levels; first += DRIVER_LEVELS) {
        u32 count = levels - first < DRIVER_LEVELS ? levels - first : DRIVER_LEVELS;
        Coord2u destSize, sourceSize;
        ImgCalcLevelDims(&destSize, destDims, first);
        ImgCalcLevelDims(&sourceSize, sourceDims, first);
        Coord2u pos{destPos->x >> first, destPos->y >> first};
        // Near edges round down and far edges up, so the smaller level covers every pixel the
        // change touches: x from 3 to 5 becomes 1 to 3 one level down.
        Rect2u rect{sourceRect->x0 >> first, sourceRect->y0 >> first,
                    ShiftUp(sourceRect->x1, first), ShiftUp(sourceRect->y1, first)};
        ImgBlt(dest + first, nullptr, destFormat, &pos, &destSize,
               destPitches ? destPitches + first : nullptr, source + first, nullptr, sourceFormat,
               &rect, &sourceSize, nullptr, count, bltFlags, passes);
    }
}

// ---- creation ------------------------------------------------------------------------------------

namespace {

void CheckCreateArgs(u32 format, const Coord2u *dims) {
    ASSERT(format < GR_FORMATS);
    ASSERT(!(ImgFmtClassify(format) & IMG_FMT_PALETTED));
    ASSERT(!CIGrTexture2dData::CheckDimsError(dims));
}

HGrTexture HandleFor(CIGrTexture2dData *data) {
    return IGrTextureMakeHandle(
        IGrTextureNew(data, !(data->m_flags & GR_TEXTURE_ENABLE_MODIFICATION)));
}

// Empty textures and render targets: ready at once, without bits.
HGrTexture CreateWithoutBits(u32 format, const Coord2u *dims, u32 levels, u32 flags) {
    ASSERT(PropIsInteractive());
    CIGrTexture2dData *data = new CIGrTexture2dData(flags);
    BOOL rejected;
    // No levels are provided, so SetData allocates and generates nothing but still marks the data
    // ready.
    data->SetData(nullptr, format, dims, 0, levels, FALSE, &rejected);
    return HandleFor(data);
}

}  // namespace

CIGrTexture *IGrTextureCreate(const void *bits, u32 format, const Coord2u *dims, u32 levels,
                              u32 flags) {
    ASSERT(bits);
    CheckCreateArgs(format, dims);
    ASSERT(levels);
    CIGrTexture2dData *data = new CIGrTexture2dData(flags);
    BOOL rejected;
    // The cast drops const because a block handed over becomes the texture's own; without the
    // transfer flag it is only read. A rejected block needs no handling here, as SetData has
    // copied and freed it.
    data->SetData((void **)bits, format, dims, levels, levels,
                  (flags & GR_TEXTURE_TRANSFER_OWNERSHIP) != 0, &rejected);
    CIGrTexture *texture = IGrTextureNew(data, !(flags & GR_TEXTURE_ENABLE_MODIFICATION));
    // This reference belongs to the caller, who must release it. GrTextureCreate does so after
    // making the handle, so the texture cannot vanish in between.
    texture->AddRef();
    return texture;
}

HGrTexture GrTextureCreate(const void *bits, u32 format, const Coord2u *dims, u32 levels,
                           u32 flags) {
    ASSERT(PropIsInteractive());
    CIGrTexture *texture = IGrTextureCreate(bits, format, dims, levels, flags);
    HGrTexture handle = IGrTextureMakeHandle(texture);
    texture->Release();
    return handle;
}

HGrTexture GrTextureCreateEmpty(u32 format, const Coord2u *dims, u32 levels, u32 flags) {
    CheckCreateArgs(format, dims);
    // GrTextureCalcLevels ignores a level count without the force flag, so such a request is
    // stopped here.
    ASSERT(!levels || (flags & GR_TEXTURE_FORCE_MIP_LEVELS));
    return CreateWithoutBits(format, dims, levels, flags | GR_TEXTURE_ENABLE_MODIFICATION);
}

HGrTexture GrTextureCreateRenderTarget(const Coord2u *dims, BOOL alpha) {
    // 0x10110 is DDI_TEXTURE_RENDER_TARGET, GR_TEXTURE_FORCE_MIP_LEVELS and
    // GR_TEXTURE_FULL_DETAIL; the forced count keeps the chain at the one level asked for.
    return CreateWithoutBits(alpha ? GR_FORMAT_ARGB8888 : GR_FORMAT_XRGB8888, dims, 1, 0x10110);
}

HGrTexture GrTextureCreateRenderTargetFormat(const Coord2u *dims, u32 format, BOOL highPriority) {
    // 0x10310 is the same set with GR_TEXTURE_HIGH_PRIORITY added.
    return CreateWithoutBits(format, dims, 1, highPriority ? 0x10310 : 0x10110);
}

void GrTextureResizeRenderTarget(HGrTexture texture, const Coord2u *dims, u32 format) {
    CIGrTexture2dData *data = Data2d(IGrTextureFromHandle(texture));
    ASSERT(data->GetFlags() & DDI_TEXTURE_RENDER_TARGET);
    data->m_dims = *dims;
    data->m_format = format;
    // The new size and format are stored before the release, so an info query that follows it
    // reports them.
    GrIdRelease(DDI_ID_TEXTURE, data->m_id);
}

namespace {

CIGrTextureFileData *Make2d(u32 flags) {
    return new CIGrTexture2dData(flags);
}

// A later user who reads the pixels keeps a transfer-device texture's CPU copy.
void Found2d(CIGrTextureFileData *data, u32 flags) {
    if ((data->m_flags & DDI_TEXTURE_TRANSFER_DEVICE) &&
        (flags & (GR_TEXTURE_BLIT_SOURCE | GR_TEXTURE_ENABLE_MODIFICATION))) {
        // Discarded bits must come back before the flag is cleared, because ReloadIfDiscarded does
        // nothing without it.
        if (data->m_valid && !data->m_bits && data->m_ready)
            data->Reload(FALSE);
        data->m_flags &= ~DDI_TEXTURE_TRANSFER_DEVICE;
    }
}

}  // namespace

HGrTexture GrTextureCreateFromFile(const char16_t *filename, u32 flags) {
    ASSERT(filename);
    ASSERT(!(flags & GR_TEXTURE_TRANSFER_OWNERSHIP));
    ASSERT(PropIsInteractive());
    CIGrTexture *texture = GrTextureFileOpen(Files2d(), filename, flags, Make2d, Found2d);
    HGrTexture handle = IGrTextureMakeHandle(texture);
    texture->Release();
    return handle;
}

float GrTextureSampleAlpha(HGrTexture texture, const float uv[2], u32 level) {
    CIGrTexture2dData *data = Data2d(IGrTextureFromHandle(texture));
    data->ReloadIfDiscarded();
    if (data->m_modHead || !data->m_ready)
        data->Flush();
    // Clamped only after the flush, since loading and queued changes can alter the level count.
    // Without bits the level becomes 0, GetLevel returns nullptr and the alpha is 0.
    u32 last = data->m_bits ? data->m_levels - 1 : 0;
    if (level > last)
        level = last;
    u32 format;
    Coord2u dims;
    void *bits = data->GetLevel(level, &format, &dims);
    if (!bits)
        return 0.0f;
    return (float)ImgSampleAlpha(bits, format, &dims, uv);
}

// ---- the frame pump and the back end's bookkeeping -----------------------------------------------

void GrTextureProcessFrame() {
    // Files come first, so a texture whose image arrives in this frame can also have its queued
    // changes run in it.
    GrTextureFilePump(Files2d());
    GrTextureProcessFrameModifications();
}

void GrTextureFlushDirtyRects() {
    TList<CIGrTexture2dData> &list = DirtyList();
    while (CIGrTexture2dData *data = list.Head()) {
        // Unlinking first lets the loop end and lets a rectangle marked during the update queue
        // the data afresh.
        data->m_dirtyLink.Unlink();
        GrIdUpdateTextureRect(data->m_id, data->m_dirty);
    }
}

// Hooks are called with a u32 that the frame functions do not take, hence this wrapper and the
// three after it.
static void FlushRectsHook(u32) {
    GrTextureFlushDirtyRects();
}

static void FrameBudgetHook(u32) {
    GrTextureResetFrameBudget();
}

static void ProcessFrameHook(u32) {
    GrTextureProcessFrame();
}

static void ProcessCubeFrameHook(u32) {
    GrTextureCubeProcessFrame();
}

void GrTextureRegister() {
    GrHookSet(GR_HOOK_TEXTURE_FRAME_BUDGET, FrameBudgetHook);
    GrHookSet(GR_HOOK_TEXTURE_PROCESS_FRAME, ProcessFrameHook);
    GrHookSet(GR_HOOK_TEXTURE_FLUSH_RECTS, FlushRectsHook);
    GrHookSet(GR_HOOK_TEXTURE_CUBE_FRAME, ProcessCubeFrameHook);
}

// ---- the back end's reads ------------------------------------------------------------------------

void DdiTextureBlt(u32 textureId, void *destBits, u32 destFormat, u32 destPitch, u32 level) {
    CIGrTexture2dData *data = Data2dOfId(textureId);
    u32 format;
    Coord2u dims;
    void *source = data->GetLevel(level, &format, &dims);
    // Pixels that are not there are replaced by the placeholder's single 4 x 4 block, and the
    // format must be set with it, since GetLevel left GR_FORMATS.
    if (!source) {
        source = GrTexturePlaceholder()[0];
        format = GR_FORMAT_DXT1;
        if (dims.x > PLACEHOLDER_SIDE)
            dims.x = PLACEHOLDER_SIDE;
        if (dims.y > PLACEHOLDER_SIDE)
            dims.y = PLACEHOLDER_SIDE;
    }
    void *dest[1] = {destBits};
    void *from[1] = {source};
    u32 pitch[1] = {destPitch};
    unsigned passes = 0;
    // A pitch of 0 is passed on as no pitch table at all, which leaves the row size to ImgConvert.
    ImgConvert(dest, nullptr, destFormat, destPitch ? pitch : nullptr, from, nullptr, format,
               nullptr, &dims, 1, 0, &passes);
    GrTextureNoteConversion(passes, u"DdiTextureBlt()", destFormat, format);
}

void DdiTextureBltRect(u32 textureId, void *destBits, u32 destFormat, const Coord2u *destPos,
                       const Coord2u *destDims, u32 destPitch, const u32 sourceRect[4],
                       u32 levels) {
    // Checked before the lookup, as Data2dOfId needs an id that still names a data object.
    if (!GrIdIsValid(DDI_ID_TEXTURE, textureId))
        return;
    CIGrTexture2dData *data = Data2dOfId(textureId);
    ASSERT(!(data->m_flags & DDI_TEXTURE_RENDER_TARGET));
    data->ReloadIfDiscarded();
    if (!data->m_bits)
        return;
    // destBits is the back end's array of locked levels; destPitch that of level 0.
    u32 pitches[IMG_MAX_CHAIN] = {};
    u32 count = levels < IMG_MAX_CHAIN ? levels : IMG_MAX_CHAIN;
    // Each level gets a computed pitch, then the back end's own replaces that of level 0 only. The
    // count is capped so that pitches is not overrun.
    ImgBltCalcPitches(destFormat, destDims->x, count, pitches);
    if (destPitch)
        pitches[0] = destPitch;
    Rect2u rect{sourceRect[0], sourceRect[1], sourceRect[2], sourceRect[3]};
    unsigned passes = 0;
    GrTextureBltLevels((void **)destBits, destFormat, destPos, destDims, pitches, data->m_bits,
                       data->m_format, &rect, &data->m_dims, count, 0, &passes);
    GrTextureNoteConversion(passes, u"DdiTextureBlt()", destFormat, data->m_format);
}
