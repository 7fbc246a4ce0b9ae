/*
 * Keeps which boxes of a chunk's quadtree are present as one bit each: the children of box b are
 * 4b + 1 to 4b + 4, and box 0, the root, counts as present without a bit. One allocation holds the
 * root marker, the box bits and, behind them, the triangle bits. A set is initialised first, then
 * split from the root down; collecting the leaves afterwards walks those bits and replaces the
 * earlier leaf chain.
 */
#include <cstring>

#include "Engine/Map/Terrain/TerrainChunk.h"

namespace {

// Box j > 0 is present when bit j - 1 of the box map (after the root marker) is set.
bool MapBit(const u8 *map, u32 bit) {
    return (map[1 + (bit >> 3)] >> (bit & 7)) & 1;
}

void SetMapBit(u8 *map, u32 bit) {
    map[1 + (bit >> 3)] |= (u8)(1u << (bit & 7));
}

}  // namespace

void ChunkBoxInit(TrnChunkBox *set, TerrainChunkMgr *allocator) {
    set->m_boxMap = new u8[TRN_BOX_ALLOC];
    set->m_triBits = set->m_boxMap + TRN_BOX_MAP_BYTES;
    TrnChainInit(&set->m_leaves, allocator);
    ChunkBoxReset(set);
}

void ChunkBoxReset(TrnChunkBox *set) {
    ASSERT(set->m_boxMap);
    memset(set->m_boxMap, 0, TRN_BOX_ALLOC);
    set->m_boxMap[0] = TRN_BOX_ROOT_MARK;
    set->m_leafCount = 1;
    set->m_signature = 0;
    TrnChainClear(&set->m_leaves);
}

void ChunkBoxFree(TrnChunkBox *set) {
    TrnChainClear(&set->m_leaves);
    // Frees the triangle bits too, since m_triBits points into this allocation.
    delete[] set->m_boxMap;
    set->m_boxMap = nullptr;
    set->m_triBits = nullptr;
}

BOOL ChunkBoxIsPresent(const TrnChunkBox *set, u32 box) {
    ASSERT(box < TRN_BOXES);
    return box == 0 || MapBit(set->m_boxMap, box - 1);
}

BOOL ChunkBoxIsSubdivided(const TrnChunkBox *set, u32 box) {
    if (box >= TRN_TREE_BOXES)
        return FALSE;
    for (u32 k = 0; k < 4; ++k)
        if (MapBit(set->m_boxMap, 4 * box + k))
            return TRUE;
    return FALSE;
}

void ChunkBoxSubdivide(TrnChunkBox *set, u32 box) {
    ASSERT(box < TRN_TREE_BOXES);
    ASSERT(ChunkBoxIsPresent(set, box));
    ASSERT(!ChunkBoxIsSubdivided(set, box));
    // Splitting box 1 sets bits 4 to 7, which stand for boxes 5 to 8.
    for (u32 k = 0; k < 4; ++k)
        SetMapBit(set->m_boxMap, 4 * box + k);
    // One leaf becomes four, a gain of three.
    set->m_leafCount += 3;
    // The new leaf count is mixed in, so the order of splits matters: splitting the root adds 4,
    // splitting box 1 next adds 0x10006.
    set->m_signature += (box ^ set->m_leafCount) | (box << 16);
}

u32 ChunkBoxNearestPresent(const TrnChunkBox *set, u32 box) {
    while (box && !ChunkBoxIsPresent(set, box))
        box = TrnBoxParent(box);
    return box;
}

void ChunkBoxSetFull(TrnChunkBox *set) {
    // Runs on past the box bits, so the triangle bits are set as well.
    memset(set->m_boxMap + 1, 0xFF, TRN_BOX_ALLOC - 1);
    set->m_boxMap[TRN_BOX_MAP_BYTES - 1] = 0x0F;  // 1,364 box bits end half way into this byte
    set->m_leafCount = TRN_FULL_LEAVES;
    set->m_signature = 0xFFFFFFFF;
}

void ChunkBoxCopy(TrnChunkBox *to, TrnChunkBox *from) {
    ASSERT(from != to);
    to->m_leafCount = from->m_leafCount;
    to->m_signature = from->m_signature;
    memcpy(to->m_boxMap, from->m_boxMap, TRN_BOX_ALLOC);
    TrnChainMove(&to->m_leaves, &from->m_leaves);
}

void ChunkBoxMove(TrnChunkBox *to, TrnChunkBox *from) {
    ASSERT(from != to);
    TrnChainMove(&to->m_leaves, &from->m_leaves);
}

static void CollectLeaves(TrnChunkBox *set, const TrnTables *tab, u32 box) {
    if (!ChunkBoxIsSubdivided(set, box)) {
        TrnChainAdd(&set->m_leaves, (u16)box);
        return;
    }
    // childOrder sets the order in which leaves enter the chain.
    for (u32 k = 0; k < 4; ++k)
        CollectLeaves(set, tab, TrnBoxChild(box, tab->box[box].childOrder[k]));
}

void ChunkBoxCollectLeaves(TrnChunkBox *set) {
    TrnChainClear(&set->m_leaves);
    CollectLeaves(set, TrnTableGet(), 0);
}

BOOL ChunkBoxTriTest(const TrnChunkBox *set, u32 box, u32 tri) {
    const TrnBox &b = TrnTableGet()->box[box];
    ASSERT(tri < TrnBoxTriangles(b.size));
    // The boxes share one bit array; bitOffset is where this box's triangles begin.
    const u32 bit = b.bitOffset + tri;
    return (set->m_triBits[bit >> 3] >> (bit & 7)) & 1;
}

void ChunkBoxTriSet(TrnChunkBox *set, u32 box, u32 tri) {
    const TrnBox &b = TrnTableGet()->box[box];
    ASSERT(tri < TrnBoxTriangles(b.size));
    const u32 bit = b.bitOffset + tri;
    set->m_triBits[bit >> 3] |= (u8)(1u << (bit & 7));
}
