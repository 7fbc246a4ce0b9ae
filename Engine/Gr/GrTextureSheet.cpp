// Texture sheets and their rectangle packer.
#include <string.h>

#include <new>

#include "Base/Os/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrTexture2dInt.h"
#include "Engine/Gr/GrTextureSheetInt.h"
#include "Engine/Gr/Img/ImgMem.h"

// ---- the packer ----------------------------------------------------------------------------------

using Node = CIGrRectangleSheet::Node;

// The sheet starts as one free leaf at the origin, which is why Width() and Height() can read the
// root's x1 and y1. Keeping the whole area within 32 bits also keeps within range each product w *
// h taken after the side checks in Fits.
CIGrRectangleSheet::CIGrRectangleSheet(u32 width, u32 height) {
    ASSERT(width && height);
    ASSERT((u64)width * height <= 0xFFFFFFFFu);
    m_area = width * height;
    m_freeTexels = m_area;
    m_root = NewNode(nullptr, 0, 0, width, height);
}

CIGrRectangleSheet::~CIGrRectangleSheet() {
    FreeTree(m_root);
    m_nodes.Destroy("CIGrRectangleSheet::Node");
}

// Nodes are built in pool memory. A new node has no children and is not used, so it counts as a
// free leaf until FindLeaf splits or claims it.
Node *CIGrRectangleSheet::NewNode(Node *parent, u32 x0, u32 y0, u32 x1, u32 y1) {
    Node *node = new (m_nodes.Alloc(sizeof(Node), "CIGrRectangleSheet::Node")) Node;
    *node = Node{Node::GUARD_VALUE, parent, {nullptr, nullptr}, FALSE, x0, y0, x1, y1};
    return node;
}

void CIGrRectangleSheet::FreeNode(Node *node) {
    ASSERT(node->guardValue == Node::GUARD_VALUE);
    // Clearing the guard lets the asserts here and in Free catch a stale pointer as long as the
    // memory has not been handed out again.
    node->guardValue = 0;
    m_nodes.Free(node);
}

void CIGrRectangleSheet::FreeTree(Node *node) {
    while (node) {
        // Read before the node is freed. The loop follows the second child and only the first
        // child costs a recursive call.
        Node *next = node->child[1];
        if (node->child[0])
            FreeTree(node->child[0]);
        FreeNode(node);
        node = next;
    }
}

// A cheap test that is necessary but not sufficient: enough texels may be free yet scattered over
// several leaves, so FindLeaf can still fail. A zero side is refused here, which keeps empty
// rectangles out of the tree.
BOOL CIGrRectangleSheet::Fits(u32 w, u32 h) const {
    return w && h && w <= Width() && h <= Height() && w * h <= m_freeTexels;
}

// Finds a free leaf that can hold w x h and cuts it down until one piece matches exactly. In an
// empty 256x256 sheet, a 32x16 request first cuts off a strip 16 high, then cuts that strip at x =
// 32. The next 32x16 request enters the same strip and takes x 32 to 64, so equal heights gather
// in rows. With testOnly the leaf is not marked used but the cuts remain, so the caller must pass
// the leaf to Free.
Node *CIGrRectangleSheet::FindLeaf(u32 w, u32 h, Node *node, BOOL testOnly) {
    for (;;) {
        ASSERT(node);
        if (node->child[0]) {
            ASSERT(node->child[1]);
            Node *first = node->child[0], *second = node->child[1];
            // The first child is tried first only when its height is exactly h; otherwise the
            // second goes first. The other child is still searched if that fails.
            if (h != first->y1 - first->y0)
                std::swap(first, second);
            if (Node *found = FindLeaf(w, h, first, testOnly))
                return found;
            node = second;
            continue;
        }
        u32 nodeW = node->x1 - node->x0, nodeH = node->y1 - node->y0;
        if (node->used || nodeW < w || nodeH < h)
            return nullptr;
        if (nodeW == w && nodeH == h) {
            if (!testOnly)
                node->used = TRUE;
            return node;
        }
        // Cuts by width when the height already matches, or when a first child is still too wide;
        // otherwise by height. The exact match was ruled out above, so neither piece is empty. The
        // first piece still holds w x h, so after a cut the search ends in success, after two cuts
        // at most.
        BOOL isFirstChild = node->parent && node->parent->child[0] == node;
        if (h == nodeH || (isFirstChild && w != nodeW)) {
            node->child[0] = NewNode(node, node->x0, node->y0, node->x0 + w, node->y1);
            node->child[1] = NewNode(node, node->x0 + w, node->y0, node->x1, node->y1);
        } else {
            node->child[0] = NewNode(node, node->x0, node->y0, node->x1, node->y0 + h);
            node->child[1] = NewNode(node, node->x0, node->y0 + h, node->x1, node->y1);
        }
        node = node->child[0];
    }
}

Node *CIGrRectangleSheet::Alloc(u32 w, u32 h) {
    if (!Fits(w, h))
        return nullptr;
    Node *leaf = FindLeaf(w, h, m_root, FALSE);
    if (leaf)
        m_freeTexels -= w * h;
    return leaf;
}

// After this call the node may no longer exist, because merging frees it together with its
// sibling.
void CIGrRectangleSheet::Free(Node *node) {
    ASSERT(node->guardValue == Node::GUARD_VALUE);
    ASSERT(!node->child[0] && !node->child[1]);
    // A leaf from a testOnly search was never subtracted from the free count, so it must not be
    // added back.
    if (node->used) {
        m_freeTexels += (node->x1 - node->x0) * (node->y1 - node->y0);
        ASSERT(m_freeTexels <= m_area);
    }
    node->used = FALSE;
    // Climbs while the sibling is also a free leaf, turning each parent back into one leaf. It
    // stops at a sibling that is used or split, since something below it may be occupied.
    while (Node *parent = node->parent) {
        Node *other = parent->child[parent->child[0] == node ? 1 : 0];
        if (other->child[0] || other->used)
            break;
        FreeNode(parent->child[0]);
        FreeNode(parent->child[1]);
        parent->child[0] = parent->child[1] = nullptr;
        node = parent;
    }
}

BOOL CIGrRectangleSheet::HasRoom(u32 w, u32 h) {
    if (!Fits(w, h))
        return FALSE;
    // Large requests are answered from the counts alone, without a tree search: in a 256x256 sheet
    // that means 16384 texels or more, such as 128x128.
    if (w * h >= (m_area >> 2))
        return TRUE;
    Node *leaf = FindLeaf(w, h, m_root, TRUE);
    // Undoes the cuts the search made. The leaf is unused, so only the merging in Free takes
    // effect.
    if (leaf)
        Free(leaf);
    return leaf != nullptr;
}

// ---- sheets --------------------------------------------------------------------------------------

CIGrTextureSheet::CIGrTextureSheet(const Coord2u *dims, u32 format, u32 flags)
    : m_allocs(LINK_OFFSET(GrSheetAllocRecord, link)),
      m_flags(flags),
      m_format(format),
      m_packer(dims->x, dims->y) {
    m_spare.SetGrowStep(64);
}

CIGrTextureSheet::~CIGrTextureSheet() {
    ASSERT(!GetRefCount());
    if (m_texture)
        m_texture->Release();
    for (GrSheetAllocRecord *alloc : m_spare)
        delete alloc;
    // Textures of live allocations still point at these records. Clearing the sheet tells
    // IGrTextureSheetFree to delete the record without touching its node, which goes with the
    // packer.
    while (GrSheetAllocRecord *alloc = m_allocs.Head()) {
        alloc->sheet = nullptr;
        m_allocs.Unlink(alloc);
    }
}

CIGrTextureSheet *IGrTextureSheetCreate(const Coord2u *dims, u32 format, u32 flags) {
    return new CIGrTextureSheet(dims, format, flags);
}

void IGrTextureSheetDestroy(CIGrTextureSheet *sheet) {
    delete sheet;
}

HGrTextureSheet GrTextureSheetCreate(const Coord2u *dims) {
    ASSERT(PropIsInteractive());
    CIGrTextureSheet *sheet = IGrTextureSheetCreate(
        dims, GR_FORMAT_ARGB8888,
        DDI_TEXTURE_RENDER_TARGET | GR_TEXTURE_FORCE_MIP_LEVELS | GR_TEXTURE_FULL_DETAIL);
    return HandleCreate<HGrTextureSheet>(sheet, "HGrTextureSheet", GR_TEXTURE_SHEET_KEY);
}

namespace {

CIGrTextureSheet *Resolve(HGrTextureSheet sheet) {
    CIGrTextureSheet *ptr =
        static_cast<CIGrTextureSheet *>(HandleGetObject(sheet, GR_TEXTURE_SHEET_KEY));
    ASSERT(ptr);
    return ptr;
}

CIGrTexture2dData *BackingData(CIGrTextureSheet *sheet) {
    return static_cast<CIGrTexture2dData *>(IGrTextureSheetGetTexture(sheet)->m_data);
}

// Runs when an allocation's texture is destroyed; user is the record that NewAllocTexture
// registered.
void ReleaseAlloc(CIGrTexture *, void *user) {
    IGrTextureSheetFree(static_cast<GrSheetAllocRecord *>(user));
}

// Steps shared by both allocation calls: the leaf, the backing texture, then (after the caller
// filled the rectangle) the record and the allocation's own texture.
CIGrRectangleSheet::Node *AllocLeaf(CIGrTextureSheet *sheet, const Coord2u *dims, Rect2u *outRect) {
    ASSERT(outRect);
    CIGrRectangleSheet::Node *leaf = sheet->m_packer.Alloc(dims->x, dims->y);
    if (!leaf)
        return nullptr;
    *outRect = Rect2u{leaf->x0, leaf->y0, leaf->x1, leaf->y1};
    // Called for its side effect: NewAllocTexture reads sheet->m_texture directly and needs it to
    // exist.
    IGrTextureSheetGetTexture(sheet);
    return leaf;
}

// Adds no reference to the new texture; one caller wraps it in a handle, the other calls AddRef
// itself.
CIGrTexture *NewAllocTexture(CIGrTextureSheet *sheet, CIGrRectangleSheet::Node *leaf) {
    GrSheetAllocRecord *alloc;
    if (sheet->m_spare.Count())
        alloc = sheet->m_spare.Pop();
    else
        alloc = new GrSheetAllocRecord;
    alloc->node = leaf;
    alloc->sheet = sheet;
    sheet->m_allocs.InsertTail(alloc);
    CIGrTexture *texture = IGrTextureNew(sheet->m_texture->m_data, FALSE);
    IGrTextureSetDestroyCallback(texture, ReleaseAlloc, alloc);
    return texture;
}

}  // namespace

CIGrTexture *IGrTextureSheetGetTexture(CIGrTextureSheet *sheet) {
    if (!sheet->m_texture) {
        CIGrTexture2dData *data = new CIGrTexture2dData(sheet->m_flags | GR_TEXTURE_ENABLE_MODIFICATION);
        BOOL rejected;
        Coord2u dims{sheet->m_packer.Width(), sheet->m_packer.Height()};
        // No pixels are supplied; ProcessBltInto allocates the block if there is none at the first
        // copy.
        data->SetData(nullptr, sheet->m_format, &dims, 0, 0, FALSE, &rejected);
        sheet->m_texture = IGrTextureNew(data, FALSE);
        // The sheet's own reference, given back in its destructor.
        sheet->m_texture->AddRef();
    }
    return sheet->m_texture;
}

HGrTexture GrTextureSheetAlloc(HGrTextureSheet sheet, const Coord2u *dims, Rect2u *outRect) {
    CIGrTextureSheet *ptr = Resolve(sheet);
    CIGrRectangleSheet::Node *leaf = AllocLeaf(ptr, dims, outRect);
    if (!leaf)
        return nullptr;
    return IGrTextureMakeHandle(NewAllocTexture(ptr, leaf));
}

CIGrTexture *IGrTextureSheetAllocData(CIGrTextureSheet *sheet, const Coord2u *dataDims,
                                      const void *bits, u32 format, const Coord2u *dims,
                                      u32 levels, Rect2u *outRect) {
    // The rectangle is sized by dataDims, while dims describes the layout of the source block: a
    // 20x12 image stored in a 32x16 block takes up only 20x12 texels.
    ASSERT(dataDims->x <= dims->x && dataDims->y <= dims->y);
    CIGrRectangleSheet::Node *leaf = AllocLeaf(sheet, dataDims, outRect);
    if (!leaf)
        return nullptr;
    CIGrTexture2dData *data = BackingData(sheet);
    ASSERT(!(data->m_flags & GR_TEXTURE_NO_MIP_LEVELS) || levels == 1);
    data->ProcessBltInto(Coord2u{leaf->x0, leaf->y0}, bits, format, dims, dataDims, levels);
    CIGrTexture *texture = NewAllocTexture(sheet, leaf);
    texture->AddRef();
    return texture;
}

void IGrTextureSheetFree(GrSheetAllocRecord *alloc) {
    if (alloc->link.IsLinked())
        alloc->link.Unlink();
    CIGrTextureSheet *sheet = alloc->sheet;
    // With the sheet gone there is no packer or spare list to return to, so the record is simply
    // deleted.
    if (!sheet) {
        delete alloc;
        return;
    }
    sheet->m_packer.Free(alloc->node);
    alloc->node = nullptr;
    sheet->m_spare.Add(alloc);
}

BOOL GrTextureSheetHasRoom(HGrTextureSheet sheet, const Coord2u *dims) {
    return Resolve(sheet)->m_packer.HasRoom(dims->x, dims->y);
}

HGrTexture GrTextureSheetGetTexture(HGrTextureSheet sheet) {
    return IGrTextureMakeHandle(IGrTextureSheetGetTexture(Resolve(sheet)));
}

BOOL GrTextureSheetIsFull(HGrTextureSheet sheet) {
    return Resolve(sheet)->m_packer.IsFull();
}

// ---- copying into the backing data ---------------------------------------------------------------

void CIGrTexture2dData::ProcessBltInto(Coord2u pos, const void *bits, u32 format,
                                       const Coord2u *dims, const Coord2u *area, u32 levels) {
    BOOL fresh = !m_bits;
    if (fresh) {
        m_bits = ImgMemAlloc(m_format, &m_dims, m_levels, nullptr);
        // What no allocation covers yet still reaches the back end: never stale heap bytes.
        u64 bytes = ImgMemCalcBytes(m_bits, m_format, &m_dims, m_levels, FALSE);
        // The byte count runs from m_bits itself, so the distance to the first level is taken off
        // and the pointer table stays intact. With 1000 bytes and the first level 16 bytes in, 984
        // are cleared.
        memset(m_bits[0], 0, (size_t)((u8 *)m_bits + bytes - (u8 *)m_bits[0]));
    }
    // Stops at the shorter of the two level chains, so neither pointer table is read past its end.
    u32 count = m_levels < levels ? m_levels : levels;
    Rect2u rect{0, 0, area->x, area->y};
    GrTextureBltLevels(m_bits, m_format, &pos, &m_dims, nullptr, (void **)bits, format, &rect,
                       dims, count, 0, nullptr);
    if (fresh) {
        MarkChanged();
    } else {
        // Only the copied rectangle is reported: a 20x12 area at (32, 16) gives {32, 16, 52, 28}.
        // A fresh block is announced whole instead, because its zeroed parts are new too.
        const u32 dirty[4] = {pos.x, pos.y, pos.x + area->x, pos.y + area->y};
        MarkRectDirty(dirty);
    }
}
