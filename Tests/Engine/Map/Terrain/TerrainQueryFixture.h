// A small terrain whose heights follow a function, and chunks drawn from chosen box sets, for the
// query tests.
#pragma once

#include <cstring>
#include <functional>

#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TerrainChunk.h"
#include "Engine/Map/Terrain/TerrainRecord.h"

using TerrainHeightFn = std::function<double(double x, double y)>;

// chunks x chunks chunks over the rectangle from (x0, y1) east and south; every sample (edge row
// and column included) takes f at its world position; the height ranges and the active rectangle
// cover the whole terrain.
struct TerrainQueryFixture {
    TerrainQueryFixture(const TerrainHeightFn &f, u32 flags = 0, u32 chunks = 2, float x0 = 0,
                        float y1 = 6144) {
        const float side = 3072.0f * (float)chunks;
        const Rect2f rect = {x0, y1 - side, x0 + side, y1};
        t = TerrainCreate(&rect, flags);
        Fill(f);
    }
    ~TerrainQueryFixture() { TerrainDestroy(t); }
    TerrainQueryFixture(const TerrainQueryFixture &) = delete;
    TerrainQueryFixture &operator=(const TerrainQueryFixture &) = delete;

    void Fill(const TerrainHeightFn &f) {
        for (u32 y = 0; y <= t->dims.y; ++y)
            for (u32 x = 0; x <= t->dims.x; ++x) {
                const float h = (float)f(t->rect.x0 + 96.0 * x, t->rect.y1 - 96.0 * y);
                memcpy(BlockGridCell(&t->mapMgr.m_heights, x, y), &h, sizeof h);
            }
        const Rect2u all = {0, 0, t->chunkDims.x, t->chunkDims.y};
        TerrainComputeHeightRanges(&t->mapMgr, &all);
        t->update.m_activeRect = all;
    }
    float At(u32 x, u32 y) const {
        float h;
        memcpy(&h, BlockGridCell(&t->mapMgr.m_heights, x, y), sizeof h);
        return h;
    }
    Coord3f Sample(u32 x, u32 y) const {
        return {t->rect.x0 + 96.0f * (float)x, t->rect.y1 - 96.0f * (float)y, At(x, y)};
    }
    // A chunk that draws its current box set with only the root box and its two root triangles:
    // the triangles (TL, TR, BL) and (TR, BR, BL) of the whole chunk square, or the set the
    // caller subdivides further before Triangulate.
    TerrainChunk *DrawnChunk(Coord2u coord) {
        TerrainChunk *chunk = TerrainChunkGetOrCreate(&t->chunkMgr, &coord);
        TerrainChunkSetOrigin(chunk, &coord, &t->rect);
        chunk->flags = CHUNK_FLAG_BUILT;
        return chunk;
    }
    // Leaves of the current set get their two root triangles.
    static void Triangulate(TerrainChunk *chunk) {
        TrnChunkBox *set = &chunk->current;
        ChunkBoxCollectLeaves(set);
        TrnChainRewind(&set->m_leaves);
        u16 leaf;
        while (TrnChainNext(&set->m_leaves, &leaf)) {
            ChunkBoxTriSet(set, leaf, 0);
            ChunkBoxTriSet(set, leaf, 1);
        }
    }
    ClientTerrain *t;
};
