// Texture objects, copy on write, handles, the fallback formats and the back end's texture
// queries.
#include "Engine/Gr/GrTexture.h"

#include "Base/Os/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrTextureInt.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgFmt.h"

namespace {

// Ties texture handles to texture objects, and those to the data objects behind them, which
// several textures may share. A texture joins the owners of its data when constructed and leaves
// them when destroyed; in between, IGrTexturePrepareModification may swap in a private copy, so a
// data pointer must not be kept across that call. The rest completes creation flags, picks level
// counts, lists substitute pixel formats, and answers back-end queries that arrive with a data id
// instead of a handle.
u32 s_copyCount;

CIGrTextureData *DataOfId(u32 id) {
    return GrIdGet<CIGrTextureData>(DDI_ID_TEXTURE, id);
}

}  // namespace

// ---- texture objects -----------------------------------------------------------------------------

CIGrTexture::CIGrTexture(CIGrTextureData *data, BOOL readOnly) : m_data(data) {
    ASSERT(data);
    data->AddOwner(this, readOnly);
}

CIGrTexture::~CIGrTexture() {
    // The callback runs before the owner is removed, so the texture still has its data while the
    // callback looks at it.
    if (m_destroy)
        m_destroy(this, m_destroyUser);
    m_data->RemoveOwner(this);
}

CIGrTexture *IGrTextureNew(CIGrTextureData *data, BOOL readOnly) {
    return new CIGrTexture(data, readOnly);
}

void IGrTextureSetDestroyCallback(CIGrTexture *texture, GrTextureDestroyFn fn, void *user) {
    texture->m_destroy = fn;
    texture->m_destroyUser = user;
}

u32 IGrTextureGetId(CIGrTexture *texture) {
    return texture->m_data->m_id;
}

u32 IGrTextureGetType(CIGrTexture *texture) {
    return texture->m_data->GetType();
}

void IGrTextureFlush(CIGrTexture *texture) {
    texture->m_data->Flush();
}

BOOL IGrTextureIsReady(CIGrTexture *texture) {
    return texture->m_data->IsReady();
}

u32 IGrTextureGetCopyCount() {
    return s_copyCount;
}

void IGrTexturePrepareModification(CIGrTexture *texture) {
    CIGrTextureData *shared = texture->m_data;
    // TRUE means the texture may change the data in place; 2D data says so when it has a single
    // owner. Otherwise the texture moves to a clone that it owns as writable, and the other owners
    // keep the shared data.
    if (shared->PrepareModification())
        return;
    // The shared data stays alive through the clone: its other owners hold it.
    shared->AddRef();
    shared->RemoveOwner(texture);
    CIGrTextureData *copy = shared->CloneForModification(shared->GetFlags());
    shared->Release();
    texture->m_data = copy;
    copy->AddOwner(texture, FALSE);
    ++s_copyCount;
}

CIGrTexture *IGrTextureFromHandle(HGrTexture texture) {
    CIGrTexture *texturePtr = static_cast<CIGrTexture *>(HandleGetObject(texture, GR_TEXTURE_KEY));
    ASSERT(texturePtr);
    return texturePtr;
}

HGrTexture IGrTextureMakeHandle(CIGrTexture *texture) {
    return HandleCreate<HGrTexture>(texture, "HGrTexture", GR_TEXTURE_KEY);
}

BOOL GrTextureIsLoaded(HGrTexture texture) {
    return IGrTextureIsReady(IGrTextureFromHandle(texture));
}

HGrTexture GrTextureClone(HGrTexture texture) {
    CIGrTexture *texturePtr = IGrTextureFromHandle(texture);
    ASSERT(PropIsInteractive());
    CIGrTexture *clone = texturePtr;
    // Without the modification flag both handles name one object. With it the new object shares
    // the data only until IGrTexturePrepareModification separates them.
    if (texturePtr->m_data->GetFlags() & GR_TEXTURE_ENABLE_MODIFICATION)
        clone = IGrTextureNew(texturePtr->m_data, FALSE);
    return IGrTextureMakeHandle(clone);
}

// ---- creation rules ------------------------------------------------------------------------------

u32 GrTextureCompleteFlags(u32 flags) {
    // The steps build on each other, so their order matters: 0x4 (cursor) gains 0x20 and then
    // 0x10, giving 0x34. The ownership bit is dropped because it concerns only the creating call.
    flags &= ~GR_TEXTURE_TRANSFER_OWNERSHIP;
    if (flags & (GR_TEXTURE_CURSOR | DDI_TEXTURE_RENDER_TARGET))
        flags |= GR_TEXTURE_NO_MIP_LEVELS;
    if (flags & GR_TEXTURE_NO_MIP_LEVELS)
        flags |= GR_TEXTURE_FULL_DETAIL;
    if (flags & GR_TEXTURE_ENABLE_MODIFICATION)
        flags |= GR_TEXTURE_BLIT_SOURCE;
    return flags;
}

u32 GrTextureCalcLevels(u32 flags, const Coord2u *dims, u32 levels) {
    // NO_MIP_LEVELS beats any request, and a nonzero request counts only with FORCE_MIP_LEVELS;
    // otherwise the dimensions decide.
    if (flags & GR_TEXTURE_NO_MIP_LEVELS)
        return 1;
    if (levels && (flags & GR_TEXTURE_FORCE_MIP_LEVELS))
        return levels;
    return ImgCalcLevelCount(dims);
}

// ---- fallback formats ----------------------------------------------------------------------------

namespace {

// The list a back end walks when the device lacks a format, built by one rule over the format
// flags; ends with GR_FORMATS.
unsigned BuildFallbacks(u32 format, u32 out[16]) {
    // The format itself comes first, so candidate 0 is the exact match. RGB565, for example, is
    // followed by RGB555, ARGB1555, ARGB4444, RGB888, XRGB8888 and ARGB8888. No path adds more
    // than ten entries, which leaves room for the end mark in 16.
    unsigned n = 0;
    out[n++] = format;
    u32 cls = ImgFmtClassify(format);
    auto add = [&](u32 candidate) { out[n++] = candidate; };
    if (!(cls & IMG_FMT_VU)) {
        if (cls & IMG_FMT_PACKED_LUMINANCE)
            add(GR_FORMAT_AL88);
        if (format == GR_FORMAT_RGB888)
            add(GR_FORMAT_ARGB8888);
        else if (format == GR_FORMAT_RGB555)
            add(GR_FORMAT_ARGB1555);
        else if (format == GR_FORMAT_DXTA)
            add(GR_FORMAT_DXT5);
        else if (format == GR_FORMAT_DXT1)
            add(GR_FORMAT_DXT3);
        BOOL alpha = (cls & IMG_FMT_ALPHA) != 0;
        if (!alpha) {
            if (format != GR_FORMAT_RGB565)
                add(GR_FORMAT_RGB565);
            if (format != GR_FORMAT_RGB555)
                add(GR_FORMAT_RGB555);
        }
        // RGB555 is left out here because it listed ARGB1555 above.
        if (!(cls & IMG_FMT_ALPHA_FULL) && format != GR_FORMAT_RGB555 &&
            format != GR_FORMAT_ARGB1555)
            add(GR_FORMAT_ARGB1555);
        if (format != GR_FORMAT_ARGB4444)
            add(GR_FORMAT_ARGB4444);
        BOOL ended = FALSE;
        if (!alpha && format != GR_FORMAT_RGB888) {
            add(GR_FORMAT_RGB888);
            if (format != GR_FORMAT_XRGB8888)
                add(GR_FORMAT_XRGB8888);
        } else if (format == GR_FORMAT_RGB888) {
            ended = TRUE;  // it offered ARGB 8888 already
        }
        if (!ended && format != GR_FORMAT_ARGB8888)
            add(GR_FORMAT_ARGB8888);
    }
    out[n] = GR_FORMATS;
    return n;
}

}  // namespace

u32 GrTextureGetFallbackFormat(u32 format, u32 candidate) {
    ASSERT(format < GR_FORMATS);
    u32 list[16];
    unsigned n = BuildFallbacks(format, list);
    // The end mark is not counted in n, so a caller can count candidate up from 0 until it gets
    // GR_FORMATS.
    return candidate < n ? list[candidate] : GR_FORMATS;
}

// ---- upward callbacks ----------------------------------------------------------------------------

void GrTextureDdiDiscardBits(u32 textureId) {
    DataOfId(textureId)->DiscardBits();
}

void GrTextureDdiGetInfo(u32 textureId, u32 dims[2], u32 *levels, u32 *flags) {
    Coord2u d;
    DataOfId(textureId)->GetInfo(&d, levels, flags);
    dims[0] = d.x;
    dims[1] = d.y;
}

BOOL GrTextureDdiGetLevelFormat(u32 textureId, u32 candidate, u32 *format, u32 *bitsPerPixel) {
    // On 2D data GetFormat may first reload discarded bits, so this query can cost a file read.
    u32 found = GrTextureGetFallbackFormat(DataOfId(textureId)->GetFormat(), candidate);
    *format = found;
    if (found == GR_FORMATS) {
        *bitsPerPixel = 0;
        return FALSE;
    }
    *bitsPerPixel = ImgFmtGetBitsPerPixel(found);
    return TRUE;
}

u32 GrTextureDdiGetType(u32 textureId) {
    return DataOfId(textureId)->GetType();
}

BOOL GrTextureDdiIsValid(u32 textureId) {
    return GrIdIsValid(DDI_ID_TEXTURE, textureId);
}
