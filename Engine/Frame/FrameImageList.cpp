// Image lists: page textures per layer made when first written, one material per page made when
// first drawn, and indexes recycled through a free list (the last freed first).
#include "Engine/Frame/FrameImageList.h"

#include <algorithm>
#include <bit>

#include "Engine/Frame/FrameContentPriv.h"
#include "Engine/Gr/GrImage.h"

namespace {

// Packs equally sized images into page textures and hands out materials and texture coordinates
// for drawing them. An index fixes both the page and the place on it, and each layer has its own
// texture for the page, so the layers of an image line up. Writes go through PageTexture, which
// creates what is missing and drops the page's cached material; Material builds it again from the
// layers present. Callers hold the list by handle, and every entry point resolves that handle
// first.
constexpr u32 kPageFlags = 112;       // full detail, no mip levels, modifiable
constexpr u32 kLayerTexFlags = 0x180;
constexpr u32 kMaterialFlags = 0x3E0;
constexpr u32 kMaxPageSide = 512;

class CFrameImageList final : public CRefObj {
public:
    struct Layer {
        u32 format = 0;
        u32 texOp = 0;
        u32 texFlags = 0;
        TArray<HGrTexture> pages;
    };

    ~CFrameImageList() override {
        // Pages and materials may have gaps, since the arrays grow to the highest page asked for,
        // so null entries are skipped.
        for (Layer &layer : m_layers)
            for (HGrTexture page : layer.pages)
                if (page)
                    HandleClose(page);
        for (HGrMaterial material : m_materials)
            if (material)
                HandleClose(material);
    }

    Layer m_layers[FRAME_IMAGE_LIST_LAYERS];
    unsigned m_layerCount = 1;
    TArray<HGrMaterial> m_materials;
    // Both dimensions must be non-zero and no larger than the page's; otherwise ImagePos would
    // divide by zero.
    Coord2u m_imgDims = {0, 0};
    Coord2u m_pageDims = {0, 0};
    // One past the highest index in use so far. An index is in use when it is below this and not
    // in m_freeList.
    u32 m_nextIndex = 0;
    TArray<u32> m_freeList;
    u32 m_materialFlags = kMaterialFlags;
    u32 m_materialValue = 0;

    // Asserts that the index is in use. It walks the whole free list, so its cost grows with the
    // number of freed indexes.
    void Validate(u32 index) const {
        ASSERT(index < m_nextIndex && "index < m_nextIndex");
        for (const u32 *ptr = m_freeList.begin(); ptr != m_freeList.end(); ++ptr)
            ASSERT(index != *ptr && "index != *ptr");
    }

    // Images fill a page row by row, and space too narrow for a whole image stays unused. With 256
    // by 128 pages and 32 by 32 images there are 8 per row and 32 per page, so index 42 is image
    // 10 on page 1, at 64, 32.
    u32 ImagePos(u32 index, Coord2u *pos) const {
        ASSERT(pos && "pos");
        const u32 perRow = m_pageDims.x / m_imgDims.x;
        const u32 perPage = perRow * (m_pageDims.y / m_imgDims.y);
        const u32 onPage = index % perPage;
        pos->x = m_imgDims.x * (onPage % perRow);
        pos->y = m_imgDims.y * (onPage / perRow);
        ASSERT(pos->x < m_pageDims.x && "pos->x < m_pageDims.x");
        ASSERT(pos->y < m_pageDims.y && "pos->y < m_pageDims.y");
        return index / perPage;
    }

    // The layer's texture of the page, made empty when missing; a new texture drops the page's
    // material so that the next request builds it with the texture.
    HGrTexture PageTexture(unsigned layer, u32 page) {
        TArray<HGrTexture> &pages = m_layers[layer].pages;
        if (pages.Count() <= page) {
            const unsigned old = pages.Count();
            pages.SetCount(page + 1);
            // The new entries must be null, because null is what marks a page as not made yet.
            pages.Zero(old, page + 1 - old);
        }
        if (!pages[page]) {
            pages[page] = GrTextureCreateEmpty(m_layers[layer].format, &m_pageDims, 0, kPageFlags);
            if (page < m_materials.Count() && m_materials[page]) {
                HandleClose(m_materials[page]);
                m_materials[page] = nullptr;
            }
        }
        return pages[page];
    }

    // Lets readers skip a layer that was never written on this page, without creating a texture
    // for it.
    HGrTexture PageTextureIfAny(unsigned layer, u32 page) const {
        const TArray<HGrTexture> &pages = m_layers[layer].pages;
        return page < pages.Count() ? pages[page] : nullptr;
    }

    // Writes a source rectangle to the image's place plus offset in the layer of flags bit 1.
    void Write(u32 index, const Coord2u &offset, HGrTexture texture, const Rect2u &srcRect, u32 value, u32 flags) {
        Validate(index);
        Coord2u pos;
        const u32 page = ImagePos(index, &pos);
        const unsigned layer = (flags & FRAME_IMAGE_LAYER1) ? 1 : 0;
        ASSERT(layer < m_layerCount && "layer < m_layerCount");
        const Coord2u dest = {pos.x + offset.x, pos.y + offset.y};
        GrTextureBlt(PageTexture(layer, page), &dest, texture, &srcRect, value, flags & FRAME_IMAGE_BLEND);
    }

    HGrMaterial Material(u32 page) {
        if (m_materials.Count() <= page) {
            const unsigned old = m_materials.Count();
            m_materials.SetCount(page + 1);
            m_materials.Zero(old, page + 1 - old);
        }
        if (!m_materials[page]) {
            HGrTexture textures[FRAME_IMAGE_LIST_LAYERS];
            unsigned texOps[FRAME_IMAGE_LIST_LAYERS];
            u32 texFlags[FRAME_IMAGE_LIST_LAYERS];
            unsigned count = 0;
            for (unsigned layer = 0; layer < m_layerCount; ++layer) {
                // Layers without a texture are left out and the rest move up. If only layer 1 was
                // written, the material has one texture, with layer 1's operation and flags.
                if (HGrTexture texture = PageTextureIfAny(layer, page)) {
                    textures[count] = texture;
                    texOps[count] = m_layers[layer].texOp;
                    texFlags[count++] = m_layers[layer].texFlags;
                }
            }
            // A page nothing was written to yet shows its empty layer-0 texture.
            if (!count) {
                textures[0] = PageTexture(0, page);
                texOps[0] = m_layers[0].texOp;
                texFlags[0] = m_layers[0].texFlags;
                count = 1;
            }
            m_materials[page] = GrMaterialCreate(count, textures, texOps, texFlags, nullptr, nullptr,
                                                 m_materialFlags | kMaterialFlags, m_materialValue);
        }
        // The caller gets a handle of its own and must close it; the cached one stays with the
        // list.
        return HandleDuplicate(m_materials[page]);
    }
};

// The key passed to HandleGetObject must match the one used in Create, since the static_cast below
// relies on it for the type.
CFrameImageList *Resolve(HFrameImageList list) {
    ASSERT(list && "imgList");
    CRefObj *object = HandleGetObject(list, FRAME_IMAGE_LIST_KEY);
    ASSERT(object && "ptr");
    return static_cast<CFrameImageList *>(object);
}

HFrameImageList Create(CFrameImageList *list) {
    return HandleCreate<HFrameImageList>(list, "HFrameImageList", FRAME_IMAGE_LIST_KEY);
}

// Sets up layer 0 and the image size but leaves m_pageDims at zero. The caller must set it before
// any position is worked out.
CFrameImageList *NewList(u32 format, u32 texOp, u32 texFlags, const Coord2u *imgDims) {
    ASSERT(imgDims && "imgDims");
    ASSERT(imgDims->x && "imgDims.x");
    ASSERT(imgDims->y && "imgDims.y");
    auto *list = new CFrameImageList;
    list->m_layers[0] = {format, texOp, texFlags | kLayerTexFlags, {}};
    list->m_imgDims = *imgDims;
    return list;
}

// Rounds up to a power of two, at most 512: 24 gives 32, and 512 stays 512.
u32 PageSide(u32 side) {
    return std::min<u32>(std::bit_ceil(side), kMaxPageSide);
}

}  // namespace

// Makes a list whose first page is the art file.
HFrameImageList FrameImageListCreate(u32 format, u32 texOp, u32 texFlags, const Coord2u *imgDims,
                                     const Coord2u *artDims, const char16_t *artFilename, u32 imageCount) {
    ASSERT(artFilename && "artFilename");
    ASSERT(artDims && "artDims");
    CFrameImageList *list = NewList(format, texOp, texFlags, imgDims);
    ASSERT(artDims->x >= imgDims->x && "artDims.x >= imgDims.x");
    ASSERT(artDims->y >= imgDims->y && "artDims.y >= imgDims.y");
    // The art's size becomes the size of every page, including blank ones added when indexes run
    // past the art.
    list->m_pageDims = *artDims;
    // The images in the art count as allocated from the start: with an imageCount of 10, the first
    // new index is 10.
    list->m_nextIndex = imageCount;
    // The art is content: a missing file shows the texture layer's placeholder.
    list->m_layers[0].pages.Add(GrTextureCreateFromFile(artFilename, kPageFlags));
    return Create(list);
}

HFrameImageList FrameImageListCreateBlank(u32 format, u32 texOp, u32 texFlags, const Coord2u *imgDims) {
    ASSERT(imgDims && "imgDims");
    // An image must fit its page.
    ASSERT(imgDims->x <= kMaxPageSide && "imgDims.x <= 512");
    ASSERT(imgDims->y <= kMaxPageSide && "imgDims.y <= 512");
    CFrameImageList *list = NewList(format, texOp, texFlags, imgDims);
    // Rounding up to a power of two never doubles a side, so each page of a blank list holds
    // exactly one image: a 24 by 24 image gets a 32 by 32 page, and the page number equals the
    // index.
    list->m_pageDims = {PageSide(imgDims->x), PageSide(imgDims->y)};
    return Create(list);
}

void FrameImageListAddLayer(HFrameImageList handle, u32 format, u32 texOp, u32 texFlags) {
    CFrameImageList *list = Resolve(handle);
    const unsigned layer = list->m_layerCount;
    ASSERT(layer < FRAME_IMAGE_LIST_LAYERS && "layer < LAYERS");
    // Cached materials can stay, because they are rebuilt for a page as soon as its first write to
    // this layer creates a texture.
    list->m_layers[layer] = {format, texOp, texFlags | kLayerTexFlags, {}};
    list->m_layerCount = layer + 1;
}

// A recycled index still shows its former pixels until it is written, since neither freeing nor
// allocating clears them.
u32 FrameImageListAllocIndex(HFrameImageList handle) {
    CFrameImageList *list = Resolve(handle);
    if (list->m_freeList.Count())
        return list->m_freeList.Pop();
    return list->m_nextIndex++;
}

void FrameImageListFreeIndex(HFrameImageList handle, u32 index) {
    CFrameImageList *list = Resolve(handle);
    // Must come before the add: it catches a second free of the same index, which would otherwise
    // let two callers be given the same image.
    list->Validate(index);
    list->m_freeList.Add(index);
}

Coord2f *FrameImageListGetImageDims(Coord2f *out, HFrameImageList handle) {
    *out = {0, 0};
    const CFrameImageList *list = Resolve(handle);
    *out = {float(list->m_imgDims.x), float(list->m_imgDims.y)};
    return out;
}

u32 FrameImageListImagePos(HFrameImageList handle, u32 index, Coord2u *pos) {
    return Resolve(handle)->ImagePos(index, pos);
}

void FrameImageListSetImage(HFrameImageList handle, u32 index, HGrTexture texture, const Coord2u *srcPos,
                            u32 value, u32 flags) {
    CFrameImageList *list = Resolve(handle);
    ASSERT(srcPos && "srcPos");
    // Takes exactly one image's size from the source, starting at srcPos.
    const Rect2u rect = {srcPos->x, srcPos->y, srcPos->x + list->m_imgDims.x, srcPos->y + list->m_imgDims.y};
    list->Write(index, {0, 0}, texture, rect, value, flags);
}

void FrameImageListBlit(HFrameImageList handle, u32 index, const Coord2u *offset, HGrTexture texture,
                        const Rect2u *srcRect, u32 value, u32 flags) {
    ASSERT(offset && "offset");
    ASSERT(srcRect && "srcRect");
    Resolve(handle)->Write(index, *offset, texture, *srcRect, value, flags);
}

// Copies between lists whose images have the same size. The source is always layer 0, while the
// flags choose the destination layer.
void FrameImageListCopy(HFrameImageList dstList, u32 dstIndex, HFrameImageList srcList, u32 srcIndex, u32 flags) {
    ASSERT(dstList && "dstList");
    ASSERT(srcList && "srcList");
    CFrameImageList *dst = Resolve(dstList);
    CFrameImageList *src = Resolve(srcList);
    ASSERT(dst->m_imgDims.x == src->m_imgDims.x && dst->m_imgDims.y == src->m_imgDims.y &&
           "m_imgDims == srcList.m_imgDims");
    src->Validate(srcIndex);
    Coord2u pos;
    const u32 page = src->ImagePos(srcIndex, &pos);
    const Rect2u rect = {pos.x, pos.y, pos.x + src->m_imgDims.x, pos.y + src->m_imgDims.y};
    // A source page that was never written is created empty here, so the copy still has a texture
    // to read.
    dst->Write(dstIndex, {0, 0}, src->PageTexture(0, page), rect, 0, flags);
}

// Returns a material the caller must close, with the image's texture coordinates as a start and a
// size.
HGrMaterial FrameImageListGetMaterial(HFrameImageList handle, u32 index, Coord2f *texDims, Coord2f *texPos) {
    CFrameImageList *list = Resolve(handle);
    ASSERT(texDims && "texDims");
    ASSERT(texPos && "texPos");
    list->Validate(index);
    Coord2u pos;
    const u32 page = list->ImagePos(index, &pos);
    // The coordinates run between the centres of the outer texels, so filtering does not pull in
    // neighbouring images. For a 32-wide image at x = 64 on a 256-wide page, the start is 64.5 /
    // 256 and the size 31 / 256, ending at 95.5 / 256.
    const float pw = float(list->m_pageDims.x), ph = float(list->m_pageDims.y);
    *texDims = {float(list->m_imgDims.x) / pw - 1 / pw, float(list->m_imgDims.y) / ph - 1 / ph};
    *texPos = {float(pos.x) / pw + 0.5f / pw, float(pos.y) / ph + 0.5f / ph};
    return list->Material(page);
}

// Merges the layers of one image into a new texture that the caller must close. Later writes to
// the list do not show in it.
HGrTexture FrameImageListCopyToTexture(HFrameImageList handle, u32 index, Coord2f *uvSize, Coord2f *uvPos) {
    CFrameImageList *list = Resolve(handle);
    ASSERT(uvSize && "uvSize");
    ASSERT(uvPos && "uvPos");
    list->Validate(index);
    Coord2u pos;
    const u32 page = list->ImagePos(index, &pos);
    // The sides are rounded up to powers of two, so the image may fill only part of the texture. A
    // 24-wide image gets 32, with uvPos at 0.5 / 32 and uvSize 23 / 32.
    const Coord2u dims = {std::bit_ceil(list->m_imgDims.x), std::bit_ceil(list->m_imgDims.y)};
    const float w = float(dims.x), h = float(dims.y);
    *uvPos = {0.5f / w, 0.5f / h};
    *uvSize = {float(list->m_imgDims.x - 1) / w, float(list->m_imgDims.y - 1) / h};
    HGrTexture result = GrTextureCreateEmpty(GR_FORMAT_ARGB8888, &dims, 0, kPageFlags);
    HGrTexture scratch = GrTextureCreateEmpty(GR_FORMAT_ARGB8888, &dims, 0, kPageFlags);
    const Rect2u rect = {pos.x, pos.y, pos.x + list->m_imgDims.x, pos.y + list->m_imgDims.y};
    const Coord2u origin = {0, 0};
    for (unsigned layer = 0; layer < list->m_layerCount; ++layer) {
        HGrTexture pageTexture = list->PageTextureIfAny(layer, page);
        if (!pageTexture)
            continue;
        // Each layer overwrites the same area of the scratch texture, so nothing of the previous
        // layer is left when it is merged into the result.
        GrTextureBlt(scratch, &origin, pageTexture, &rect, 0, 0);
        GrTextureBltAll(result, &origin, scratch, layer ? 1 : 0);
    }
    HandleClose(scratch);
    return result;
}

// The values are read when a page's material is built, so set them before the page is first drawn;
// a cached material keeps those it was made with. The bits of kMaterialFlags cannot be turned off.
void FrameImageListSetMaterialFlags(HFrameImageList handle, u32 flags, u32 value) {
    CFrameImageList *list = Resolve(handle);
    list->m_materialFlags = flags | kMaterialFlags;
    list->m_materialValue = value;
}

void FrameAddImage(FrameId frameId, const Rect2f *rect, HFrameImageList list, u32 index, u32 layer,
                   HGrModel *outModel) {
    ASSERT(frameId && "frameId");
    ASSERT(layer < FRAME_CONTENT_LAYERS && "layer < FRAME_CONTENT_LAYERS");
    Frame *frame = FrameContentCheck(frameId, layer);
    ASSERT(rect && "rect");
    Coord2f texDims, texPos;
    HGrMaterial material = FrameImageListGetMaterial(list, index, &texDims, &texPos);
    ASSERT(material && "material");
    const Rect2f snapped = FrameContentSnap(*rect);
    // The size already has the half-texel inset at both ends, so adding it to the start gives the
    // far corner directly.
    const Coord2f uv1 = {texPos.x + texDims.x, texPos.y + texDims.y};
    HGrModel model = FrameBuildQuad(snapped, material, texPos, uv1);
    // Closes the handle that FrameImageListGetMaterial gave us, once the quad has been built with
    // it; the list's cached handle is not affected.
    HandleClose(material);
    ASSERT(model && "model");
    // Gets the snapped rectangle, not the one passed in, so that the recorded place matches the
    // quad.
    FrameContentAddModel(frame, layer, model, FRAME_MODEL_IMAGE, &snapped, {}, outModel);
}
