// A chain of equally long arrays of 32-bit words, the layers: a two-dimensional table of small bit
// fields whose owner picks the word from one index and the layer and bits from the other. The first
// layer is embedded in its owner; the further ones are heap nodes the owner frees (with delete) when
// it discards the chain. Layers stay equally long as long as words are added only through these
// operations.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"

struct BitArray2d {
    TArray<u32> m_words;  // grow step 64
    BitArray2d *m_next = nullptr;
};

// Iteration: with *iter NULL, *iter becomes first, otherwise its next layer; returns that layer's
// words, or NULL (with *iter NULL) when the chain has ended.
u32 *BitArray2dNextLayer(BitArray2d *first, BitArray2d **iter);
// The words of layer number `layer`, 0 being the first; the layer must exist.
u32 *BitArray2dGetLayer(BitArray2d *first, unsigned layer);
// Makes sure `count` layers follow the first; new layers get the first layer's word count, zeroed.
void BitArray2dAddLayers(BitArray2d *first, unsigned count);
// Every layer shorter than lastWord + 1 words grows to that length with zero words; none shrinks.
void BitArray2dResize(BitArray2d *first, unsigned lastWord);
