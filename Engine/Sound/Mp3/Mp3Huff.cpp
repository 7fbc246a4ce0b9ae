// Expands the stored code tables into the decoder's form: a first-level table for codes of up to 8
// bits and a binary tree for the rest.
#include <cstring>

#include "Base/Os/Mem.h"
#include "Engine/Sound/Mp3/Mp3Int.h"

namespace {

unsigned SymbolCount(const Mp3CodeTable &t) {
    return t.dim * t.dim;
}

u8 SymbolValue(unsigned table, const Mp3CodeTable &t, unsigned index) {
    if (table >= 32)
        return (u8)index; // quadruple: v w x y in bits 3..0
    unsigned x = index / t.dim, y = index % t.dim;
    return (u8)(x | (y << 4));
}

unsigned NewNode(Mp3Huff *h) {
    Mp3HuffNode &n = h->tree[h->nodes];
    n.child[0] = n.child[1] = -1;
    n.x = -1;
    n.y = 0;
    return h->nodes++;
}

void BuildTable(unsigned table) {
    const Mp3CodeTable &t = g_mp3CodeTables[table];
    Mp3Huff *h = &g_mp3.huff[table];
    memset(h, 0, sizeof(*h));
    h->linbits = t.linbits;
    if (!t.codes)
        return;
    unsigned symbols = SymbolCount(t);
    // At most one node per code bit beyond the eighth and one root per first-level slot.
    unsigned maxNodes = 256;
    for (unsigned i = 0; i < symbols; ++i)
        if (t.lengths[i] > 8)
            maxNodes += t.lengths[i] - 8;
    h->tree = (Mp3HuffNode *)ALLOC(maxNodes * sizeof(Mp3HuffNode));
    for (unsigned i = 0; i < symbols; ++i) {
        unsigned len = t.lengths[i], code = t.codes[i];
        u8 value = SymbolValue(table, t, i);
        if (len <= 8) {
            unsigned first = code << (8 - len);
            for (unsigned j = 0; j < (1u << (8 - len)); ++j)
                h->first[first + j] = {(u8)len, value, 0};
            continue;
        }
        Mp3HuffEntry &e = h->first[code >> (len - 8)];
        if (e.xy != 0xFF) {
            e.node = (u16)NewNode(h);
            e.xy = 0xFF; // marks a root: the code continues in the tree
        }
        unsigned n = e.node;
        for (int bit = (int)len - 9; bit >= 0; --bit) {
            unsigned b = (code >> bit) & 1;
            if (h->tree[n].child[b] < 0) {
                unsigned c = NewNode(h);
                h->tree[n].child[b] = (i16)c;
            }
            n = (unsigned)h->tree[n].child[b];
        }
        h->tree[n].x = (i8)(value & 15);
        h->tree[n].y = (i8)(value >> 4);
    }
}

}  // namespace

void Mp3HuffBuild() {
    for (unsigned t = 0; t < MP3_HUFF_TABLES; ++t)
        BuildTable(t);
}

void Mp3HuffFree() {
    for (unsigned t = 0; t < MP3_HUFF_TABLES; ++t) {
        MemFree(g_mp3.huff[t].tree);
        g_mp3.huff[t].tree = nullptr;
        g_mp3.huff[t].nodes = 0;
    }
}

u32 Mp3HuffKraft(unsigned table, BOOL *prefixFree) {
    ASSERT(table < MP3_HUFF_TABLES);
    const Mp3CodeTable &t = g_mp3CodeTables[table];
    *prefixFree = TRUE;
    if (!t.codes)
        return 0;
    unsigned symbols = SymbolCount(t);
    u32 sum = 0;
    for (unsigned i = 0; i < symbols; ++i) {
        unsigned li = t.lengths[i];
        sum += 1u << (20 - li);
        if (t.codes[i] >> li)
            *prefixFree = FALSE;
        for (unsigned j = 0; j < symbols; ++j) {
            unsigned lj = t.lengths[j];
            if (i != j && li <= lj && (t.codes[j] >> (lj - li)) == t.codes[i])
                *prefixFree = FALSE;
        }
    }
    return sum;
}
