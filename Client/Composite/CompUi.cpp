// Interface images of items: the picture a model file carries for the interface (or an image
// chunk file), tinted by the item's dye through its mask.
#include "Base/File/File.h"
#include "Base/Os/ByteOrder.h"
#include "Base/Rtl/Log.h"
#include "Base/Services/Riff.h"
#include "Client/Composite/CompositeApi.h"
#include "Client/Const/Const.h"
#include "Client/World/World.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Model/MdlBloat.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlMtl.h"

namespace {

constexpr u32 UI_TEXTURE_FLAGS = 112;
constexpr u32 UI_MASK_FLAGS = 2;
// Shown for an item whose model carries no interface image.
constexpr u32 PLACEHOLDER_TEXTURE_FILE = 54560;
constexpr u32 PLACEHOLDER_MASK_FILE = 54561;
constexpr u32 UI_TINTED_SIZE = 64;
// The image chunk's header: four words {1, any, 1, header bytes}.
constexpr unsigned IMAGE_HEADER_BYTES = 16;

// The image of an image chunk's bytes (the head {1, any, 1, o}, then the image file from byte 16,
// the chunk's size minus o bytes long); null when the head or the image does not read.
HGrTexture HeadedImage(const u8 *chunk, unsigned chunkBytes, unsigned flags) {
    if (chunkBytes < IMAGE_HEADER_BYTES)
        return nullptr;
    const u32 headerBytes = LoadU32Le(chunk + 12);
    if (LoadU32Le(chunk) != 1 || LoadU32Le(chunk + 8) != 1 || headerBytes < IMAGE_HEADER_BYTES ||
        headerBytes > chunkBytes)
        return nullptr;
    void *bits = nullptr;
    u32 format = 0, levels = 0;
    Coord2u dims = {};
    if (!GrImageLoadFromMemory(chunkBytes - headerBytes, chunk + IMAGE_HEADER_BYTES, &bits, nullptr, &format, &dims,
                               &levels))
        return nullptr;
    return GrTextureCreate(bits, format, &dims, levels, flags | GR_TEXTURE_TRANSFER_OWNERSHIP);
}

// Streams 1 and 12 hold the image chunks' bytes as the model carried them, head included, which
// no image reader takes: the image after the head, else the stream read as an image file.
HGrTexture StreamTexture(u32 fileId, unsigned stream, unsigned flags) {
    if (!FileExists(nullptr, fileId, stream))
        return nullptr;
    char16_t path[4];
    FileMakeArchivePath(fileId, stream, path);
    HGrTexture texture = nullptr;
    if (HFile file = FileOpen(path, FILE_OPEN_READ, nullptr)) {
        unsigned bytes = 0;
        if (const void *data = FileRead(file, &bytes)) {
            texture = HeadedImage(static_cast<const u8 *>(data), bytes, flags);
            FileReleaseData(file, data);
        }
        HandleClose(file);
    }
    return texture ? texture : GrTextureCreateFromFile(path, flags);
}

// The image of chunk 4003 of a chunk file; the impostor placeholder when it does not decode.
HGrTexture ChunkFileImage(const char16_t *path, unsigned flags) {
    HGrTexture texture = nullptr;
    HFile file = FileOpen(path, FILE_OPEN_READ, nullptr);
    unsigned bytes = 0;
    const void *data = file ? FileRead(file, &bytes) : nullptr;
    const unsigned type = data ? RiffGetType(bytes, data) : 0;
    if (type == 2 || type == 5) {
        if (HRiff riff = RiffOpen(RIFF_CREATE_IN_PLACE, bytes, data)) {
            unsigned chunkBytes = 0;
            const u8 *chunk = (const u8 *)RiffChunkRead(riff, MDL_CHUNK_UI_IMAGE, &chunkBytes);
            if (chunk) {
                texture = HeadedImage(chunk, chunkBytes, flags);
                RiffChunkRelease(riff, MDL_CHUNK_UI_IMAGE);
            }
            HandleClose(riff);
        }
    }
    if (data)
        FileReleaseData(file, data);
    if (file)
        HandleClose(file);
    if (!texture) {
        LogMsg(LOG_TYPE_ERROR, u"LoadUiImage(): %s holds no image", path);
        texture = ModelCreateImpostorTexture(64);
    }
    return texture;
}

HGrTexture PlaceholderTexture(u32 fileId) {
    char16_t path[3];
    FileMakeArchivePath(fileId, path);
    return GrTextureCreateFromFile(path, UI_TEXTURE_FLAGS);
}

void Adjust(HGrTexture texture, const ItemColor &color) {
    GrTextureAdjustColor(texture, color.offset, color.multiplier, color.hue, color.saturation,
                         color.lightness);
}

}  // namespace

void LoadUiImage(const char16_t *path, HGrTexture *texture, unsigned flags, HGrTexture *mask,
                 unsigned maskFlags) {
    ASSERT(path);
    if (texture)
        *texture = nullptr;
    if (mask)
        *mask = nullptr;
    unsigned stream = 0;
    if (u32 fileId = ExtractArchiveFileId(path, &stream)) {
        if (!FileExists(nullptr, fileId, MDL_STREAM_UI_IMAGE) && !IMdlDecompUnpackUiImpostor(fileId))
            return;
        if (texture)
            *texture = StreamTexture(fileId, MDL_STREAM_UI_IMAGE, flags);
        if (mask)
            *mask = StreamTexture(fileId, MDL_STREAM_UI_IMAGE2, maskFlags);
        return;
    }
    if (texture)
        *texture = ChunkFileImage(path, flags);
}

HGrTexture LoadUiTexture(unsigned fileOrCompositeId, unsigned itemFlags, unsigned dye, unsigned material) {
    unsigned fileId = fileOrCompositeId;
    if (itemFlags & ITEM_FLAG_COMPOSITE) {
        fileId = CompositeGetGeometry(fileOrCompositeId);
        if (!fileId) {
            LogMsg(LOG_TYPE_ERROR, "LoadUiTexture(): Composite %u does not have geometry.", fileOrCompositeId);
            const u32 white = 0xFFFFFFFF;
            return GrBuildSolidColorTexture(&white);
        }
    }
    char16_t path[3];
    FileMakeArchivePath(fileId, path);
    HGrTexture texture = nullptr, mask = nullptr;
    LoadUiImage(path, &texture, UI_TEXTURE_FLAGS, &mask, UI_MASK_FLAGS);
    if (!texture && mask) {
        // A mask alone tints nothing: the placeholder shows, untinted.
        LogMsg(LOG_TYPE_ERROR, "LoadUiTexture(): Model (fileId = 0x%x) has a ui mask without a texture.", fileId);
        HandleClose(mask);
        return PlaceholderTexture(PLACEHOLDER_TEXTURE_FILE);
    }
    if (!texture) {
        LogMsg(LOG_TYPE_ERROR, "LoadUiTexture(): Model (fileId = 0x%x) missing ui texture.", fileId);
        texture = PlaceholderTexture(PLACEHOLDER_TEXTURE_FILE);
        mask = PlaceholderTexture(PLACEHOLDER_MASK_FILE);
    }
    if (!mask)
        return texture;
    if (!ConstItemColorIsDefault(dye, itemFlags)) {
        ItemColor color;
        ConstItemColorCompute(dye, itemFlags, (int)material, &color);
        HGrTexture tinted = GrTextureClone(texture);
        Adjust(tinted, color);
        const Coord2u origin = {0, 0};
        GrTextureBltAll(tinted, &origin, mask, GR_BLT_PRESERVE_DEST_RGB);
        const Coord2u dims = {UI_TINTED_SIZE, UI_TINTED_SIZE};
        HGrTexture result = GrTextureCreateEmpty(GR_FORMAT_DXT3, &dims, 0, UI_TEXTURE_FLAGS);
        GrTextureBltAll(result, &origin, texture, 0);
        GrTextureBltAll(result, &origin, tinted, GR_BLT_ALPHA_BLEND | GR_BLT_PRESERVE_DEST_ALPHA);
        HandleClose(tinted);
        HandleClose(texture);
        texture = result;
    }
    HandleClose(mask);
    return texture;
}

HGrTexture CompositeLoadItemTexture(u32 itemId) {
    ASSERT(itemId);
    const ItemCliData *data = ItemCliGetData(itemId);
    return LoadUiTexture(data->fileId, data->flags, data->typeWord >> 16, (data->typeWord >> 8) & 0xFF);
}

HGrTexture CompositeLoadFileTexture(unsigned fileId, unsigned itemFlags) {
    ASSERT(fileId || !(itemFlags & ITEM_FLAG_COMPOSITE));
    return LoadUiTexture(fileId, itemFlags | ITEM_FLAG_DYE_SET, 0, 0);
}

HGrTexture CompositeLoadFileTextureEx(unsigned fileId, unsigned itemFlags, unsigned dye, unsigned material) {
    ASSERT(fileId || !(itemFlags & ITEM_FLAG_COMPOSITE));
    return LoadUiTexture(fileId, itemFlags | ITEM_FLAG_DYE_SET, dye, material);
}

HGrTexture CompositeLoadTexture(unsigned fileId) {
    ASSERT(fileId);
    return LoadUiTexture(fileId, ITEM_FLAG_DYE_SET, 0, 0);
}
