// Cube textures: made from pixel data or loaded from cube-map surface files through the same file
// machinery as 2D textures, with a table and pump of their own; never modified.
#include "Base/Os/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrHook.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTextureInt.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Gr/Img/ImgMip.h"

namespace {

// Keeps the pixels of cube textures, one chain of levels per face, and hands them to the back end
// a level at a time. Pixels come from a creation call or, through Install, from a decoded DDS
// file; both paths end in SetData, which marks the data ready and makes the back end ask again.
// The back end then reads sizes through GetInfo and pulls texels through DdiTextureCubeBlt, and
// gets the placeholder while there is no image. Opening and the frame pump share the table, which
// is built on first use.
GrTextureFileTable &FilesCube() {
    static GrTextureFileTable s_files;
    return s_files;
}

u32 s_textureCubeCount;

}  // namespace

class CIGrTextureCubeData final : public CIGrTextureFileData {
public:
    explicit CIGrTextureCubeData(u32 flags) : CIGrTextureFileData(flags) { ++s_textureCubeCount; }
    ~CIGrTextureCubeData() override {
        ASSERT(s_textureCubeCount);
        --s_textureCubeCount;
    }

    // The pixels are kept, since DdiTextureCubeBlt may be asked for the same level again and reads
    // it from m_bits.
    void DiscardBits() override {}
    CIGrTextureData *CloneForModification(u32) override {
        ASSERT(0);
        return nullptr;
    }
    void Flush() override {}
    // A query that comes before the data is ready finishes a load whose file is already open.
    // Clearing m_invalidated re-arms MarkChanged, which otherwise stays silent after its first
    // notice.
    void GetInfo(Coord2u *dims, u32 *levels, u32 *flags) override {
        if (!m_ready)
            LoadNowIfOpen();
        m_invalidated = FALSE;
        ReportInfo(dims, levels, flags);
    }
    u32 GetFormat() override { return HasImage() ? m_format : GR_FORMAT_DXT1; }
    u32 GetType() override { return DDI_TEXTURE_CUBE; }
    BOOL IsReady() override { return m_ready; }
    BOOL PrepareModification() override { return FALSE; }

    BOOL Decode(u32 bytes, const void *data, void **bits, u32 *format, Coord2u *dims,
                u32 *levels) override {
        return GrImageLoadDds(bytes, data, bits, format, dims, levels);
    }
    const char16_t *Message(u32 message) override {
        static const char16_t *const s_messages[GR_TEXTURE_MSGS] = {
            u"Cube texture '%s' file not found",
            u"Cube texture '%s' format unrecognized",
            u"Cube texture '%s' dimensions too small",
            u"Cube texture '%s' dimensions not a power of two",
        };
        return s_messages[message];
    }
    GrTextureFileTable &Files() override { return FilesCube(); }
    // Hands over ownership of the decoded block; the assertion demands that SetData can adopt it
    // as it stands.
    void Install(void **bits, u32 format, const Coord2u *dims, u32 levels) override {
        BOOL rejected;
        SetData(bits, format, dims, levels, levels, TRUE, &rejected);
        ASSERT(!rejected);
    }
    void InstallPlaceholder() override;

    void SetData(void **bits, u32 format, const Coord2u *dims, u32 levelsProvided,
                 u32 levelsRequested, BOOL transfer, BOOL *rejected);
    static BOOL CheckDimsError(const Coord2u *dims) { return GrTextureCheckDimsError(dims); }
};

// bits is an array of faces, each an array of levels. With transfer the block belongs to this call
// whatever the outcome: one that ImgMemCalcCubeBytes accepts is kept, another is copied where
// needed and then freed, and *rejected reports that. Without transfer it is only read. On a reload
// FreeBits has to come first.
void CIGrTextureCubeData::SetData(void **bits, u32 format, const Coord2u *dims,
                                  u32 levelsProvided, u32 levelsRequested, BOOL transfer,
                                  BOOL *rejected) {
    ASSERT(!m_bits);
    BOOL adoptable = bits && transfer && ImgMemCalcCubeBytes(bits, format, dims, 0);
    *rejected = transfer && !adoptable;
    m_format = format;
    m_dims = *dims;
    m_levels = GrTextureCalcLevels(m_flags, dims, levelsRequested);
    if (adoptable) {
        m_bits = bits;
    } else if (bits && !(m_flags & DDI_TEXTURE_RENDER_TARGET)) {
        m_bits = ImgMemAllocCube(format, dims, m_levels);
        // Only levels that both sides have are copied. With 3 provided and 5 wanted, levels 0 to 2
        // are copied and 3 and 4 are generated below; with 5 provided and 3 wanted, the last two
        // are dropped.
        u32 copied = m_levels < levelsProvided ? m_levels : levelsProvided;
        for (u32 face = 0; face < IMG_CUBE_FACES; ++face)
            ImgConvert((void **)m_bits[face], nullptr, format, nullptr, (void **)bits[face],
                       nullptr, format, nullptr, dims, copied, 0, nullptr);
        if (transfer)
            MemFree(bits);
    } else if (bits && transfer) {
        // A render target takes no copy of the pixels, but a transferred block must still be
        // freed.
        MemFree(bits);
    }
    if (m_bits && levelsProvided && levelsProvided < m_levels)
        for (u32 face = 0; face < IMG_CUBE_FACES; ++face)
            ImgMipRegenerate((void **)m_bits[face], format, dims, nullptr, levelsProvided,
                             m_levels);
    m_ready = TRUE;
    MarkChanged();
}

// Each face points at the one shared placeholder. transfer is FALSE so that SetData copies it; if
// it were adopted, FreeBits would free a block that other textures use. Data whose load failed
// becomes ready this way too.
void CIGrTextureCubeData::InstallPlaceholder() {
    Coord2u dims{GR_TEXTURE_PLACEHOLDER_SIDE, GR_TEXTURE_PLACEHOLDER_SIDE};
    void *faces[IMG_CUBE_FACES];
    for (void *&face : faces)
        face = GrTexturePlaceholder();
    BOOL rejected;
    SetData(faces, GR_FORMAT_DXT1, &dims, 1, 0, FALSE, &rejected);
    ASSERT(!rejected);
}

namespace {

CIGrTextureFileData *MakeCube(u32 flags) {
    return new CIGrTextureCubeData(flags);
}

void FoundCube(CIGrTextureFileData *, u32) {}

HGrTextureCube MakeHandle(CIGrTexture *texture) {
    return HandleCreate<HGrTextureCube>(texture, "HGrTextureCube", GR_TEXTURE_KEY);
}

}  // namespace

// With GR_TEXTURE_TRANSFER_OWNERSHIP the caller's block is either adopted or freed, so the caller
// must not touch it afterwards.
HGrTextureCube GrTextureCubeCreate(const void *bits, u32 format, const Coord2u *dims, u32 levels,
                                   u32 flags) {
    ASSERT(PropIsInteractive());
    ASSERT(bits);
    ASSERT(format < GR_FORMATS);
    ASSERT(!(ImgFmtClassify(format) & IMG_FMT_PALETTED));
    ASSERT(!CIGrTextureCubeData::CheckDimsError(dims));
    ASSERT(levels);
    ASSERT(!(flags & GR_TEXTURE_ENABLE_MODIFICATION));
    CIGrTextureCubeData *data = new CIGrTextureCubeData(flags);
    BOOL rejected;
    data->SetData((void **)bits, format, dims, levels, levels,
                  (flags & GR_TEXTURE_TRANSFER_OWNERSHIP) != 0, &rejected);
    return MakeHandle(IGrTextureNew(data, TRUE));
}

BOOL GrTextureCubeCheckDims(const Coord2u *dims) {
    return !CIGrTextureCubeData::CheckDimsError(dims);
}

HGrTextureCube GrTextureCubeCreateFromFile(const char16_t *filename, u32 flags) {
    ASSERT(filename);
    ASSERT(!(flags & GR_TEXTURE_CURSOR));
    ASSERT(!(flags & GR_TEXTURE_TRANSFER_OWNERSHIP));
    ASSERT(!(flags & GR_TEXTURE_ENABLE_MODIFICATION));
    ASSERT(PropIsInteractive());
    CIGrTexture *texture = GrTextureFileOpen(FilesCube(), filename, flags, MakeCube, FoundCube);
    // GrTextureFileOpen returned a reference of its own. It is dropped only once the handle
    // exists, or the texture could be destroyed in between.
    HGrTextureCube handle = MakeHandle(texture);
    texture->Release();
    return handle;
}

void GrTextureCubeProcessFrame() {
    GrTextureFilePump(FilesCube());
}

void DdiTextureCubeBlt(u32 textureId, u32 face, void *destBits, u32 destFormat, u32 destPitch,
                       u32 level) {
    CIGrTextureData *ptr = GrIdGet<CIGrTextureData>(DDI_ID_TEXTURE, textureId);
    ASSERT(ptr->GetType() == DDI_TEXTURE_CUBE);
    CIGrTextureCubeData &data = *static_cast<CIGrTextureCubeData *>(ptr);
    ASSERT(!(data.m_flags & DDI_TEXTURE_RENDER_TARGET));
    ASSERT(face < IMG_CUBE_FACES);
    Coord2u dims;
    const void *source = nullptr;
    u32 format = GR_FORMAT_DXT1;
    if (data.m_bits) {
        ASSERT(level < data.m_levels);
        ImgCalcLevelDims(&dims, &data.m_dims, level);
        source = ((void **)data.m_bits[face])[level];
        format = data.m_format;
    } else {
        // The placeholder's sides run 4, 2, 1 and then stay at 1. The shift is capped at 31
        // because shifting a 32-bit value by 32 or more is undefined.
        u32 side = GR_TEXTURE_PLACEHOLDER_SIDE >> (level < 31 ? level : 31);
        dims = {side ? side : 1, side ? side : 1};
    }
    // This also catches an image whose pointer for the level is null. The placeholder is a single
    // 4 x 4 block, so larger dims, say 64 x 64, are cut to 4 x 4 to keep the read inside it.
    if (!source) {
        source = GrTexturePlaceholder()[0];
        format = GR_FORMAT_DXT1;
        dims.x = dims.x < GR_TEXTURE_PLACEHOLDER_SIDE ? dims.x : GR_TEXTURE_PLACEHOLDER_SIDE;
        dims.y = dims.y < GR_TEXTURE_PLACEHOLDER_SIDE ? dims.y : GR_TEXTURE_PLACEHOLDER_SIDE;
    }
    void *dest[1] = {destBits};
    void *from[1] = {(void *)source};
    u32 pitch[1] = {destPitch};
    unsigned passes = 0;
    ImgConvert(dest, nullptr, destFormat, destPitch ? pitch : nullptr, from, nullptr, format,
               nullptr, &dims, 1, 0, &passes);
    GrTextureNoteConversion(passes, u"DdiTextureCubeBlt()", destFormat, format);
}
