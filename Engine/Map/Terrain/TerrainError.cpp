/*
 * Rates, as one byte per table box, how far a chunk's heights stray from the two triangles spanned
 * by the box's corners, working on a 33 x 33 copy of the chunk's samples.
 */
#include <cstring>

#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Terrain/TerrainChunk.h"

u8 TerrainNodeError(const Coord2u *offset, u32 s, float worldSize, const float (*heights)[33]) {
    auto h = [&](u32 j, u32 i) { return heights[offset->y + i][offset->x + j]; };
    // World y falls as the row grows, hence the negated y; the two triangles share the diagonal
    // from top right to bottom left.
    const Coord3f tl = {0, 0, h(0, 0)}, tr = {worldSize, 0, h(s, 0)},
                  bl = {0, -worldSize, h(0, s)}, br = {worldSize, -worldSize, h(s, s)};
    float planeA[4], planeB[4];
    GrTransformPlaneFromPoints(planeA, &tl, &tr, &bl);
    GrTransformPlaneFromPoints(planeB, &bl, &tr, &br);
    const float step = worldSize / (float)s;
    float sum = 0;
    for (u32 i = 0; i <= s; ++i)
        for (u32 j = 0; j <= s; ++j) {
            // Samples with i + j == s lie on that diagonal and go to plane A.
            const float *p = (i + j <= s) ? planeA : planeB;
            const float d = p[0] * step * (float)j - p[1] * step * (float)i + p[2] * h(j, i) + p[3];
            sum += d * d;
        }
    const float n = (float)(s + 1);
    // The root of the sum is divided by the sample count, not by its root: for s 2 and a sum of
    // 81, 4 * 9 / 9 gives 4.
    float root = sum, recip = n * n;
    MathFastSqrt(&root);
    MathFastRecip(&recip);
    const float error = 4.0f * root * recip;
    if (!(error < 255.0f))  // a NaN counts as the most
        return 255;
    return (u8)MathRoundToUnsigned(error);
}

void TerrainChunkComputeErrors(ClientTerrain *terrain, const Coord2u *chunkCoord) {
    TerrainChunk *chunk = TerrainChunkGet(&terrain->chunkMgr, chunkCoord);
    ASSERT(chunk);
    // One more than CHUNK_SIZE each way, so boxes on the right and bottom edges find their far
    // corners.
    float heights[33][33];
    for (u32 y = 0; y <= CHUNK_SIZE; ++y)
        for (u32 x = 0; x <= CHUNK_SIZE; ++x)
            memcpy(&heights[y][x],
                   BlockGridCell(&terrain->mapMgr.m_heights, CHUNK_SIZE * chunkCoord->x + x,
                                 CHUNK_SIZE * chunkCoord->y + y),
                   sizeof(float));
    const TrnTables *tab = TrnTableGet();
    for (u32 i = 0; i < TRN_TREE_BOXES; ++i) {
        const TrnBox &b = tab->box[i];
        const Coord2u offset = {b.x, b.y};
        chunk->m_errorField[i] =
            TerrainNodeError(&offset, b.size, (float)(XY_DIST * b.size), heights);
    }
}
