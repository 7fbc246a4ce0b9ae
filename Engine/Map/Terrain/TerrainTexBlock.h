// Block routines the terrain builds its chunk textures with, straight in block-compressed form.
#pragma once

#include "Base/Os/OsTypes.h"

// 4 x 4 source bytes (rows stride apart) -> a DXT5 block whose alpha is 255 - byte and whose
// colour half takes the low and high halves of colour as its two endpoints, index 0 everywhere.
// The 2 x 2 averages of the tile go to average[0..1] and average[stride..stride + 1] for the next
// smaller level.
void TerrainEncodeAlphaBlock(const u8 *src, u32 stride, u32 colour, u8 block[16], u8 *average);
// Up to three DXT3 layers drawn in order l0, l1, l2 composited into one DXT1 block.
void TerrainBlendLayerBlocks(const u8 *l0, const u8 *l1, const u8 *l2, u8 out[8]);
// The 2 x 2 DXT1 blocks at first (rows strideBlocks blocks apart) reduced to one DXT1 block.
void TerrainReduceColorBlocks(const u8 *first, u32 strideBlocks, u8 out[8]);
