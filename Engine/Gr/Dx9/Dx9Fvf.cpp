// Vertex formats and the declaration cache.
#include "Engine/Gr/Dx9/Dx9Fvf.h"

#include <stddef.h>

#include "Base/Rtl/Hash.h"
#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/GrFvf.h"

namespace {

// Position with one blend value whose last four bytes are a colour: the blend indices.
constexpr u32 kPositionGroup = GFX_FVF_XYZB1 | GFX_FVF_LASTBETA_D3DCOLOR;

// Row order matters in this table: a row matches only when all its bits are still unclaimed, and a
// match claims them. Position with group must therefore stand before plain position, which would
// otherwise take the position bit and leave the group bit with no match.
struct Row {
    u32 gr;
    u32 word;
};
constexpr Row kTable[] = {
    {GR_FVF_POSITION | GR_FVF_GROUP, kPositionGroup},
    {GR_FVF_POSITION, GFX_FVF_XYZ},
    {GR_FVF_NORMAL, GFX_FVF_NORMAL},
    {GR_FVF_TANGENT, D3DFVF_TANGENT},
    {GR_FVF_BITANGENT, D3DFVF_BITANGENT},
    {GR_FVF_DIFFUSE, GFX_FVF_DIFFUSE},
    {GR_FVF_TANGENT_FRAME, D3DFVF_TANGENT_FRAME},
};

// Keyed by the whole format word and linked into the table through its own link member. It owns
// the one reference to decl that creation returned, given back in IDxFvfReleaseDeclarations.
struct DeclNode : THashKeyVal<u32> {
    THashLink<DeclNode> link;
    IGfxVertexDeclaration *decl;
};

}  // namespace

struct DxDeclCache {
    THashTableDecl<DeclNode, THashKeyVal<u32>, LINK_OFFSET(DeclNode, link)> table;
};

// Translates bit groups through kTable, then turns the mask of texture coordinate sets into a
// count. A tangent frame already packs normal, tangent and bitangent, so it excludes the separate
// ones.
u32 IDxFvfFromGr(u32 grfvf) {
    if (grfvf & GR_FVF_TANGENT_FRAME)
        ASSERT(!(grfvf & (GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT)));
    u32 word = 0;
    u32 rest = grfvf & ~GR_FVF_TEXCOORDS;
    for (const Row &row : kTable) {
        if ((rest & row.gr) == row.gr) {
            word |= row.word;
            rest &= ~row.gr;
        }
    }
    // Bits left here matched no row, for example the group bit without position.
    if (rest)
        ErrAssertFailed("currFlag", __FILE__, __LINE__);
    // The word holds a count, not a mask, so the highest set decides: sets 0 and 2 give mask 5,
    // high 2 and count 3, and the unused set 1 still takes its place. The test also keeps zero
    // from __builtin_clz, whose result is undefined for it.
    if (u32 sets = (grfvf & GR_FVF_TEXCOORDS) >> 8) {
        u32 high = 31 - (u32)__builtin_clz(sets);
        word |= (high + 1) << GFX_FVF_TEXCOUNT_SHIFT;
    }
    return word;
}

// Each add places its element at the running offset, so the order here is the memory layout
// vertices must have. Position, normal, tangent and one coordinate set land at 0, 12, 24 and 36,
// 44 bytes in all. With the tangent frame kept apart from the separate vectors, eight sets make at
// most 14 elements plus the end marker, within the 16 of out.
unsigned IDxFvfDeclElements(u32 fvf, GfxVertexElement out[16]) {
    unsigned count = 0;
    u16 offset = 0;
    auto add = [&](u8 type, u8 usage, u8 index, u16 bytes) {
        out[count++] = {0, offset, type, GFX_DECLMETHOD_DEFAULT, usage, index};
        offset = (u16)(offset + bytes);
    };
    add(GFX_DECLTYPE_FLOAT3, GFX_DECLUSAGE_POSITION, 0, 12);
    if ((fvf & GFX_FVF_POSITION_MASK) == GFX_FVF_XYZB1)
        add(GFX_DECLTYPE_D3DCOLOR, GFX_DECLUSAGE_BLENDINDICES, 0, 4);
    if (fvf & GFX_FVF_NORMAL)
        add(GFX_DECLTYPE_FLOAT3, GFX_DECLUSAGE_NORMAL, 0, 12);
    if (fvf & D3DFVF_TANGENT)
        add(GFX_DECLTYPE_FLOAT3, GFX_DECLUSAGE_TANGENT, 0, 12);
    if (fvf & D3DFVF_BITANGENT)
        add(GFX_DECLTYPE_FLOAT3, GFX_DECLUSAGE_BINORMAL, 0, 12);
    if (fvf & GFX_FVF_DIFFUSE)
        add(GFX_DECLTYPE_D3DCOLOR, GFX_DECLUSAGE_COLOR, 0, 4);
    if (fvf & D3DFVF_TANGENT_FRAME) {
        add(GFX_DECLTYPE_D3DCOLOR, GFX_DECLUSAGE_NORMAL, 0, 4);
        add(GFX_DECLTYPE_D3DCOLOR, GFX_DECLUSAGE_TANGENT, 0, 4);
        add(GFX_DECLTYPE_D3DCOLOR, GFX_DECLUSAGE_BINORMAL, 0, 4);
    }
    u32 sets = (fvf & GFX_FVF_TEXCOUNT_MASK) >> GFX_FVF_TEXCOUNT_SHIFT;
    for (u32 i = 0; i < sets; ++i)
        add(GFX_DECLTYPE_FLOAT2, GFX_DECLUSAGE_TEXCOORD, (u8)i, 8);
    out[count] = GFX_DECL_END;
    return count;
}

// The caller owns the returned reference.
IGfxVertexDeclaration *IDxFvfBuildDeclaration(DxContext *context, u32 word) {
    GfxVertexElement elements[16];
    IDxFvfDeclElements(word, elements);
    IGfxVertexDeclaration *decl = nullptr;
    if (GfxFailed(context->device->CreateVertexDeclaration(elements, &decl)))
        return nullptr;
    return decl;
}

void IDxFvfSet(DxContext *context, u32 fvf) {
    ASSERT(context->device);
    if (!(fvf & DX_FVF_EXTENDED)) {
        IDxCheckResult(context->device->SetFVF(fvf), __FILE__, __LINE__);
        return;
    }
    if (!(!(fvf & D3DFVF_TANGENT_FRAME) ||
          !(fvf & ((u32)GFX_FVF_NORMAL | D3DFVF_TANGENT | D3DFVF_BITANGENT))))
        ErrAssertFailed("!(fvf & D3DFVF_TANGENT_FRAME) || "
                        "!(fvf & (D3DFVF_NORMAL | D3DFVF_TANGENT | D3DFVF_BITANGENT))",
                        __FILE__, __LINE__);
    if (!context->declCache)
        context->declCache = new DxDeclCache;
    THashKeyVal<u32> key(fvf);
    DeclNode *node = context->declCache->table.Find(key);
    if (!node) {
        IGfxVertexDeclaration *decl = IDxFvfBuildDeclaration(context, fvf);
        if (!decl)
            return;  // the previous format stays set
        // Only successful declarations enter the table, so a refused word is tried again at the
        // next call.
        node = new DeclNode;
        node->SetValue(fvf);
        node->decl = decl;
        context->declCache->table.Add(node, key.GetHash());
    }
    IDxCheckResult(context->device->SetVertexDeclaration(node->decl), __FILE__, __LINE__);
}

void IDxFvfReleaseDeclarations(DxContext *context) {
    DxDeclCache *cache = context->declCache;
    if (!cache)
        return;
    // The link lives inside the node, so the node must leave the table before it is deleted.
    while (DeclNode *node = cache->table.Head()) {
        cache->table.Remove(node);
        node->decl->Release();
        delete node;
    }
    delete cache;
    // Lets a later IDxFvfSet start a new cache and makes a second release do nothing.
    context->declCache = nullptr;
}
