/*
 * Keeps a chain of word layers equally long. Growth in one index appends zero words to each short
 * layer, growth in the other hangs zeroed layers on the end of the chain. Both go through
 * GrowLayer, so new bits read as 0 until written. Fetch word pointers again after growing, as
 * growth may move the storage.
 */
#include "Engine/Services/BitArray2d.h"

#include <new>

namespace {

// Grows the layer by the array policy to exactly `count` words, the new ones zero.
void GrowLayer(BitArray2d *layer, unsigned count) {
    TArray<u32> &words = layer->m_words;
    unsigned old = words.Count();
    if (count <= old)
        return;
    unsigned growStep = words.GrowStep();
    unsigned alloc = CArrayBase::CalcAlloc(count, words.Alloc(), &growStep);
    words.SetGrowStep(growStep);
    // The policy's answer is raised to count when lower, so the words cleared next have storage.
    words.SetAlloc(alloc < count ? count : alloc, count);
    words.Zero(old, count - old);
}

}  // namespace

u32 *BitArray2dNextLayer(BitArray2d *first, BitArray2d **iter) {
    *iter = *iter ? (*iter)->m_next : first;
    return *iter ? (*iter)->m_words.Ptr() : nullptr;
}

u32 *BitArray2dGetLayer(BitArray2d *first, unsigned layer) {
    BitArray2d *array = first;
    for (unsigned i = 0; i < layer; ++i) {
        ASSERT(array);
        array = array->m_next;
    }
    ASSERT(array);
    return array->m_words.Ptr();
}

void BitArray2dAddLayers(BitArray2d *first, unsigned count) {
    BitArray2d *last = first;
    // Layers already present are counted, so asking for 3 with 1 there adds 2.
    for (unsigned have = 0; have < count; ++have) {
        if (!last->m_next) {
            BitArray2d *layer = new (ALLOC(sizeof(BitArray2d))) BitArray2d;
            GrowLayer(layer, first->m_words.Count());
            last->m_next = layer;
        }
        last = last->m_next;
    }
}

void BitArray2dResize(BitArray2d *first, unsigned lastWord) {
    for (BitArray2d *layer = first; layer; layer = layer->m_next) {
        if (layer->m_words.Count() < lastWord + 1)
            GrowLayer(layer, lastWord + 1);
    }
}
