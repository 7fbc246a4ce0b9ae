// Inside the graphics core: sheet objects without handles (the glyph pages of fonts) and the
// rectangle packer behind every sheet.
#pragma once

#include "Base/Rtl/List.h"
#include "Base/Rtl/SpareAlloc.h"
#include "Engine/Gr/GrTextureInt.h"
#include "Engine/Gr/GrTextureSheet.h"

class CIGrTextureSheet;

// A binary tree of rectangles: leaves are free or used, inner nodes have two children.
class CIGrRectangleSheet {
public:
    struct Node {
        static constexpr u32 GUARD_VALUE = 0xC4EE1C4E;
        u32 guardValue;
        Node *parent;
        Node *child[2];
        BOOL used;
        u32 x0, y0, x1, y1;
    };

    CIGrRectangleSheet(u32 width, u32 height);
    ~CIGrRectangleSheet();
    CIGrRectangleSheet(const CIGrRectangleSheet &) = delete;
    CIGrRectangleSheet &operator=(const CIGrRectangleSheet &) = delete;

    // A used leaf of exactly w x h, or NULL.
    Node *Alloc(u32 w, u32 h);
    // Gives a leaf back and merges free siblings.
    void Free(Node *node);
    BOOL HasRoom(u32 w, u32 h);
    BOOL IsFull() const { return !m_freeTexels; }
    u32 Width() const { return m_root->x1; }
    u32 Height() const { return m_root->y1; }
    u32 FreeTexels() const { return m_freeTexels; }
    const Node *Root() const { return m_root; }

private:
    Node *NewNode(Node *parent, u32 x0, u32 y0, u32 x1, u32 y1);
    void FreeNode(Node *node);
    void FreeTree(Node *node);
    Node *FindLeaf(u32 w, u32 h, Node *node, BOOL testOnly);
    // Oversized requests are refused before their area is computed (it may not fit 32 bits).
    BOOL Fits(u32 w, u32 h) const;

    u32 m_area;
    u32 m_freeTexels;
    Node *m_root;
    CSpareAlloc m_nodes;
};

// The release-callback argument of an allocation's texture.
struct GrSheetAllocRecord {
    TLink<GrSheetAllocRecord> link;
    CIGrRectangleSheet::Node *node;
    CIGrTextureSheet *sheet;  // NULL once the sheet is gone
};

class CIGrTextureSheet : public CRefObj {
public:
    CIGrTextureSheet(const Coord2u *dims, u32 format, u32 flags);
    ~CIGrTextureSheet() override;

    TList<GrSheetAllocRecord> m_allocs;
    u32 m_flags;
    u32 m_format;
    CIGrRectangleSheet m_packer;
    TArray<GrSheetAllocRecord *> m_spare;
    CIGrTexture *m_texture = nullptr;
};

CIGrTextureSheet *IGrTextureSheetCreate(const Coord2u *dims, u32 format, u32 flags);
void IGrTextureSheetDestroy(CIGrTextureSheet *sheet);
// Copies the area {0, 0, dataDims} of the image block bits (format, dims, levels) into a new
// allocation; the texture comes with one reference for the caller. NULL when it does not fit.
CIGrTexture *IGrTextureSheetAllocData(CIGrTextureSheet *sheet, const Coord2u *dataDims,
                                      const void *bits, u32 format, const Coord2u *dims,
                                      u32 levels, Rect2u *outRect);
void IGrTextureSheetFree(GrSheetAllocRecord *alloc);
// The backing texture (made on first use).
CIGrTexture *IGrTextureSheetGetTexture(CIGrTextureSheet *sheet);
