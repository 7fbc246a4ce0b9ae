/*
 * Walks a chunk's tree of boxes and hands the ground triangles in it to a sink, with heights read
 * from the terrain's sample grid. The sink steers the walk: a box whose square its Meets rejects
 * is dropped with everything beneath it, and what remains arrives through Triangle. A chunk that
 * draws a box set follows that set's subdivision, so the triangles match its level of detail;
 * otherwise the walk goes down to single tiles. No triangles are stored here, so keeping them is
 * up to the sink.
 */
#include "Engine/Map/Terrain/TerrainQueryMesh.h"

#include <cmath>
#include <cstring>

#include "Engine/Map/Terrain/TerrainTable.h"

namespace {

constexpr float TILE = (float)XY_DIST;

Coord3f SampleWorld(const ClientTerrain *terrain, u32 sx, u32 sy) {
    float h;
    memcpy(&h, BlockGridCell(&terrain->mapMgr.m_heights, sx, sy), sizeof h);
    return {terrain->rect.x0 + TILE * (float)sx, terrain->rect.y1 - TILE * (float)sy, h};
}

struct Walk {
    const ClientTerrain *terrain;
    const TrnTables *tab;
    const TrnChunkBox *boxes;  // NULL: every tile
    u32 sx0, sy0;
    ITerrainTriSink *sink;
};

bool BoxMeets(const Walk &w, const TrnBox &b) {
    const float left = w.terrain->rect.x0 + TILE * (float)(w.sx0 + b.x);
    const float top = w.terrain->rect.y1 - TILE * (float)(w.sy0 + b.y);
    const float side = TILE * (float)b.size;
    return w.sink->Meets(left, top - side, left + side, top);
}

void EmitTile(const Walk &w, const TrnBox &b) {
    const u32 sx = w.sx0 + b.x, sy = w.sy0 + b.y;
    const Coord3f tl = SampleWorld(w.terrain, sx, sy), tr = SampleWorld(w.terrain, sx + 1, sy),
                  bl = SampleWorld(w.terrain, sx, sy + 1), br = SampleWorld(w.terrain, sx + 1, sy + 1);
    const Coord3f upper[3] = {tl, tr, bl}, lower[3] = {br, tr, bl};
    w.sink->Triangle(upper);
    w.sink->Triangle(lower);
}

// A leaf triangle in the tiles' winding.
void EmitTriangle(const Walk &w, Coord3f v[3]) {
    // A positive cross product means counter-clockwise seen from above; swapping the last two
    // corners makes it clockwise.
    const float cross = (v[1].x - v[0].x) * (v[2].y - v[0].y) - (v[1].y - v[0].y) * (v[2].x - v[0].x);
    if (cross > 0) {
        const Coord3f keep = v[1];
        v[1] = v[2];
        v[2] = keep;
    }
    w.sink->Triangle(v);
}

void WalkTriangles(const Walk &w, u32 box, u32 tri) {
    const TrnBox &b = w.tab->box[box];
    // Triangles form a binary tree by index: roots 0 and 1 have the children 2, 3 and 4, 5. Only
    // the first child is tested, and the pair is taken together. The size check comes first so
    // that child stays within the box's triangles.
    const u32 child = 2 * tri + 2;
    if (child < TrnBoxTriangles(b.size) && ChunkBoxTriTest(w.boxes, box, child)) {
        WalkTriangles(w, box, child);
        WalkTriangles(w, box, child + 1);
        return;
    }
    const TrnTri &t = w.tab->tri[tri];
    // The table gives corners on a grid CHUNK_SIZE wide whatever the box, so a box half that size
    // divides them by 2.
    const u32 scale = CHUNK_SIZE / b.size;
    Coord3f v[3];
    for (int k = 0; k < 3; ++k)
        v[k] = SampleWorld(w.terrain, w.sx0 + b.x + t.v[k][0] / scale, w.sy0 + b.y + t.v[k][1] / scale);
    EmitTriangle(w, v);
}

void WalkBox(const Walk &w, u32 box) {
    const TrnBox &b = w.tab->box[box];
    if (!BoxMeets(w, b))
        return;
    if (!w.boxes) {
        if (b.size == 1) {
            EmitTile(w, b);
            return;
        }
        for (u32 k = 0; k < 4; ++k)
            WalkBox(w, TrnBoxChild(box, k));
        return;
    }
    if (ChunkBoxIsSubdivided(w.boxes, box)) {
        for (u32 k = 0; k < 4; ++k)
            WalkBox(w, TrnBoxChild(box, k));
        return;
    }
    for (u32 root = 0; root < 2; ++root)
        if (ChunkBoxTriTest(w.boxes, box, root))
            WalkTriangles(w, box, root);
}

}  // namespace

void TerrainCollectTiles(const ClientTerrain *terrain, const Coord2u *chunk, ITerrainTriSink *sink) {
    const Walk w = {terrain, TrnTableGet(), nullptr, chunk->x * CHUNK_SIZE, chunk->y * CHUNK_SIZE,
                    sink};
    // Starts below box 0, so the sink is first asked about its four children and not about the
    // chunk as a whole.
    for (u32 k = 0; k < 4; ++k)
        WalkBox(w, TrnBoxChild(0, k));
}

void TerrainCollectDrawn(const ClientTerrain *terrain, const TerrainChunk *chunk,
                         ITerrainTriSink *sink) {
    if (!TerrainChunkDrawsBoxSet(chunk)) {
        TerrainCollectTiles(terrain, &chunk->coord, sink);
        return;
    }
    const Walk w = {terrain, TrnTableGet(), chunk->modelBoxes ? chunk->modelBoxes : &chunk->current,
                    chunk->coord.x * CHUNK_SIZE, chunk->coord.y * CHUNK_SIZE, sink};
    WalkBox(w, 0);
}
