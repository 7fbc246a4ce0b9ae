// Footprints on the terrain: cut along the 96-unit grid's triangles, kept per cell in vertex rings,
// the 3 x 3 cells around the eye drawn.
#include "Client/AgentView/AvFootprint.h"

#include <cmath>
#include <cstring>
#include <list>
#include <unordered_map>

#include "Base/File/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Random.h"
#include "Client/AgentView/AvFootprintMaterial.h"
#include "Client/AgentView/AvInt.h"
#include "Client/AgentView/AvView.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Map.h"

namespace {

// Turns foot points into textured quads that follow the terrain. AvFootprintAdd filters the point,
// takes the chunk of its cell, has AvFootprintBuildMesh cut the quad by grid lines and diagonals
// and fan the pieces, then writes the result into the chunk's vertex and index buffers.
// AvFootprintRender hands out the models near the eye and moves their chunks to the end of the age
// list, whose front is what FindOrCreateChunk evicts. The chunks and the material live in s_f.
// AvFootprintInitialize must run first: it picks the vertex format and creates the material,
// without which no print is laid.
constexpr float LIFT = 1.0f;          // above the ground (z grows downward)
constexpr float MIN_STEP_SQ = 9.0f;   // 3 units from the last accepted foot point
constexpr float CLIP_EPSILON = 1e-8f;
constexpr unsigned RENDER_LAYER = 2;
// Plain material: one layer, alpha-blended over the ground.
constexpr unsigned PLAIN_TEXOP = 14;
constexpr u32 PLAIN_TEXFLAGS = 0x180;
constexpr u32 PLAIN_MATERIAL_FLAGS = 0x40;
constexpr unsigned PLAIN_SORT = 4;
constexpr u32 TEXTURE_FLAGS = 16;

struct Footprint {
    u32 indexCount;
    u32 vertexCount;
};

// The prints of one cell in one dynaset. The queue and the index list run in the same order, so
// dropping the queue's front print means cutting its indexCount off the front of the list. In ring
// mode the queued vertex counts plus spare add up to vertexCount.
struct Chunk {
    i32 cellX = 0, cellY = 0;
    HGrDynaset dynaset = nullptr;
    std::list<Footprint> queue;  // oldest first
    // Free slots of the ring, starting at vertexIndex; zero until the chunk becomes a ring.
    u32 spare = 0;
    // Height range of the prints laid so far; it only widens, even when old prints are dropped.
    float zLow = INFINITY, zHigh = -INFINITY;
    std::vector<u16> indices;
    HGrModel model = nullptr;
    // Vertices appended so far; once ring is set it stays fixed and is the ring's size.
    u32 vertexCount = 0;
    u32 vertexIndex = 0;
    // Once a footprint did not fit, the chunk is a ring of vertexCount slots for good: appending
    // after the ring's slots would put new vertices where the ring expects the oldest.
    bool ring = false;
};

struct State {
    std::list<Chunk> age;  // least recently drawn first
    // Points into age. List iterators survive a splice, so moving a chunk to the end needs no
    // update here.
    std::unordered_map<u64, std::list<Chunk>::iterator> hash;
    // One point shared by all callers. Infinity makes the first distance infinite, so the first
    // point passes the step test.
    Coord3f last = {INFINITY, INFINITY, INFINITY};
    HGrMaterial material = nullptr;
    BOOL bump = FALSE;
    u32 laid = 0;
    std::vector<AvFootprintVertex> vertices;
    std::vector<u16> indices;
    std::vector<u16> slots;
    std::vector<u8> bytes;
};
State s_f;
AvFootprintCapsFunc s_capsForTest;
const float *s_rectForTest;

// Both halves go through u32 first: a negative y widened directly would fill the upper half with
// ones and wipe out x.
u64 CellKey(i32 x, i32 y) {
    return ((u64)(u32)x << 32) | (u32)y;
}

// Floor, not a plain cast: -1 belongs to cell -1, while truncation would put it into cell 0
// together with +1.
i32 CellOf(float v) {
    return (i32)std::floor(v / AV_FOOTPRINT_CELL);
}

u32 DeviceCaps() {
    if (s_capsForTest)
        return s_capsForTest();
    return GrDeviceExists() ? GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) : 0;
}

// The results are held in locals first, so out may be one of the inputs.
void Cross(const float a[3], const float b[3], float out[3]) {
    const float x = a[1] * b[2] - a[2] * b[1];
    const float y = a[2] * b[0] - a[0] * b[2];
    const float z = a[0] * b[1] - a[1] * b[0];
    out[0] = x, out[1] = y, out[2] = z;
}

// A vector of length zero is left as it is instead of being divided by zero.
void Normalize(float v[3]) {
    const float len = std::sqrt(MathLengthSquared3d(v));
    if (len > 0)
        v[0] /= len, v[1] /= len, v[2] /= len;
}

// Replaces the height by that of the terrain on plane 0, raised by LIFT; subtracting raises
// because z grows downward.
void Ground(AvFootprintVertex *v) {
    const AgentPoint at = {v->pos[0], v->pos[1], 0, nullptr};
    v->pos[2] = MapGetAltitude(&at, 1.0f) - LIFT;
}

// A line of the plane: a x + b y + c, positive in front.
struct Cut {
    float a, b, c;
};
using Poly = std::vector<AvFootprintVertex>;

// Splits poly by the line; a vertex within the tolerance belongs to both sides. Pieces of fewer
// than three vertices are left empty.
void ClipPolygon(const Poly &poly, const Cut &cut, Poly *front, Poly *back) {
    ASSERT(poly.size());
    front->clear();
    back->clear();
    const size_t n = poly.size();
    for (size_t i = 0; i < n; ++i) {
        const AvFootprintVertex &p = poly[i];
        const AvFootprintVertex &q = poly[(i + 1) % n];
        // Signed distance from the line in world units, since the cuts passed in have normals of
        // length one.
        const double dp = (double)cut.a * p.pos[0] + (double)cut.b * p.pos[1] + cut.c;
        const double dq = (double)cut.a * q.pos[0] + (double)cut.b * q.pos[1] + cut.c;
        if (dp >= -CLIP_EPSILON)
            front->push_back(p);
        if (dp <= CLIP_EPSILON)
            back->push_back(p);
        // Only an edge with its ends clearly on opposite sides gets a new vertex. With dp = 3 and
        // dq = -1, t is 0.75, three quarters of the way from p to q.
        if ((dp > CLIP_EPSILON && dq < -CLIP_EPSILON) || (dp < -CLIP_EPSILON && dq > CLIP_EPSILON)) {
            const double t = dp / (dp - dq);
            AvFootprintVertex v;
            for (int k = 0; k < 2; ++k)
                v.pos[k] = (float)(p.pos[k] + t * (q.pos[k] - p.pos[k]));
            for (int k = 0; k < 2; ++k)
                v.uv[k] = (float)(p.uv[k] + t * (q.uv[k] - p.uv[k]));
            // The height is looked up anew rather than interpolated, so the new vertex lies on the
            // terrain.
            Ground(&v);
            front->push_back(v);
            back->push_back(v);
        }
    }
    // A polygon that merely touches the line leaves one or two vertices on the far side, which
    // make no piece.
    if (front->size() < 3)
        front->clear();
    if (back->size() < 3)
        back->clear();
}

// The fan of a piece, wound to face up (clockwise seen from above): a mirrored print's corners run
// the other way round, and culling would hide every other foot.
void Triangulate(const Poly &piece, u32 base, std::vector<AvFootprintVertex> *vertices, std::vector<u16> *indices) {
    const u32 first = (u32)vertices->size();
    vertices->insert(vertices->end(), piece.begin(), piece.end());
    // Twice the signed area seen in x and y; its sign tells which way the corners run. Doubles
    // keep the small sum from being lost among products of large world coordinates.
    double area = 0;
    for (size_t i = 0; i < piece.size(); ++i) {
        const float *p = piece[i].pos, *q = piece[(i + 1) % piece.size()].pos;
        area += (double)p[0] * q[1] - (double)q[0] * p[1];
    }
    // For a piece of four corners a positive sum gives the triangles 0, 2, 1 and 0, 3, 2,
    // otherwise 0, 1, 2 and 0, 2, 3.
    const u32 a = area > 0 ? 1 : 0, b = 1 - a;
    for (u32 i = 1; i + 1 < piece.size(); ++i) {
        indices->push_back((u16)(base + first));
        indices->push_back((u16)(base + first + i + a));
        indices->push_back((u16)(base + first + i + b));
    }
}

// The list node goes last, because the key and both handles are read from it.
void DestroyChunk(std::list<Chunk>::iterator it) {
    s_f.hash.erase(CellKey(it->cellX, it->cellY));
    if (it->model)
        HandleClose(it->model);
    if (it->dynaset)
        HandleClose(it->dynaset);
    s_f.age.erase(it);
}

// Finding a chunk does not change its age; only drawing does. A new one starts at the end of the
// list, as if just drawn. The returned pointer holds until the chunk is destroyed, as list nodes
// do not move.
Chunk *FindOrCreateChunk(i32 cx, i32 cy) {
    auto found = s_f.hash.find(CellKey(cx, cy));
    if (found != s_f.hash.end())
        return &*found->second;
    if (s_f.age.size() + 1 > AV_FOOTPRINT_CHUNKS)
        DestroyChunk(s_f.age.begin());
    Chunk &c = s_f.age.emplace_back();
    c.cellX = cx;
    c.cellY = cy;
    c.dynaset = GrDynasetCreate(s_f.bump ? AV_FOOTPRINT_FVF_BUMP : AV_FOOTPRINT_FVF_PLAIN, 0);
    HGrGeoset geometry = (HGrGeoset)c.dynaset;
    c.model = GrModelCreate(1, &geometry, &s_f.material, nullptr, nullptr);
    GrModelSetRenderLayer(c.model, RENDER_LAYER);
    // The vertices are world positions.
    GrTransformPush(GR_TRANSFORM_WORLD);
    // Identity is pushed only for the model's transform and popped again, so the caller's world
    // transform is unchanged.
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(c.model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    s_f.hash[CellKey(cx, cy)] = std::prev(s_f.age.end());
    return &c;
}

// The vertex as the chunk's format stores it.
void WriteVertex(u8 *out, const AvFootprintVertex &v, const float n[3], const float side[3], const float fwd[3]) {
    // Plain vertices take 20 bytes: position and uv. Bump vertices take 56, with normal, side and
    // forward between the two. The layout must agree with the FVF given to GrDynasetCreate.
    memcpy(out, v.pos, 12);
    if (!s_f.bump) {
        memcpy(out + 12, v.uv, 8);
        return;
    }
    memcpy(out + 12, n, 12);
    memcpy(out + 24, side, 12);
    memcpy(out + 36, fwd, 12);
    memcpy(out + 48, v.uv, 8);
}

}  // namespace

float MathLengthSquared3d(const float v[3]) {
    return v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
}

// Chooses the texture row and the bump strength for a surface; FALSE means it takes no prints, and
// the outputs are then untouched.
BOOL AvFootprintSurface(u32 surface, BOOL bump, u32 *row, float *bumpFactor) {
    static const float FACTOR[13] = {0.0f, 1.0f, 1.0f, 4.0f, 4.0f, 1.0f, 0.1f, 4.0f, 1.0f, 1.0f, 2.0f, 0.15f, 4.0f};
    if (surface == 8 || surface == 12 || surface == 28 || surface == 40)
        return FALSE;
    *row = 0;
    *bumpFactor = 1.0f;
    // Keeps the table index within 0 to 12; other values take row 0 and factor 1.
    if (surface >= 52 || surface % 4)
        return TRUE;
    // Surface 24 reads entry 6, so its factor is 0.1; surface 48 reads entry 12, giving 4.0 and
    // row 1. Without bump, 24, 44 and 48 take row 0 and the others that get here row 1.
    if (bump) {
        *bumpFactor = FACTOR[surface / 4];
        *row = surface == 48;
    } else {
        *row = !(surface == 24 || surface == 44 || surface == 48);
    }
    return TRUE;
}

// Builds one print around foot and returns its vertex count. Forward and normal are expected to be
// unit vectors at right angles, or the quad's size is off. The indices start at base, the number
// of vertices already in the chunk; both output vectors are cleared first.
u32 AvFootprintBuildMesh(const float foot[3], const float forward[3], const float normal[3], float size,
                         u32 footCode, u32 row, float column, u32 base, std::vector<AvFootprintVertex> *vertices,
                         std::vector<u16> *indices) {
    vertices->clear();
    indices->clear();
    const bool mirror = footCode == 1 || footCode == 3;
    float side[3];
    Cross(forward, normal, side);
    // Half extents: size 1 gives a quad 7 units wide and 14 long.
    const float sw = (mirror ? -3.5f : 3.5f) * size, lw = 7.0f * size;
    const float S[3] = {side[0] * sw, side[1] * sw, side[2] * sw};
    const float L[3] = {forward[0] * lw, forward[1] * lw, forward[2] * lw};
    // A print covers a quarter of the texture's width and half its height: row 1 with column 0.25
    // spans v 0.5 to 1 and u 0.25 to 0.5.
    const float v0 = 0.5f * (float)row, v1 = v0 + 0.5f;
    const float ua = mirror ? column + 0.25f : column, ub = mirror ? column : column + 0.25f;
    static const float SIGN[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
    Poly quad(4);
    for (int i = 0; i < 4; ++i) {
        for (int k = 0; k < 3; ++k)
            quad[i].pos[k] = foot[k] + SIGN[i][0] * S[k] + SIGN[i][1] * L[k];
        quad[i].uv[0] = SIGN[i][0] < 0 ? ua : ub;
        quad[i].uv[1] = SIGN[i][1] > 0 ? v0 : v1;
        Ground(&quad[i]);
    }
    float lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
    for (const AvFootprintVertex &v : quad)
        for (int k = 0; k < 2; ++k)
            lo[k] = std::min(lo[k], v.pos[k]), hi[k] = std::max(hi[k], v.pos[k]);
    // Grid lines enclosing the quad. An x range of 90 to 100 gives 0 and 2, since the line at 96
    // runs through it; 10 to 24 gives 0 and 1, a single square.
    const i32 c0 = (i32)std::floor(lo[0] / AV_FOOTPRINT_GRID), c1 = (i32)std::ceil(hi[0] / AV_FOOTPRINT_GRID);
    const i32 r0 = (i32)std::floor(lo[1] / AV_FOOTPRINT_GRID), r1 = (i32)std::ceil(hi[1] / AV_FOOTPRINT_GRID);

    std::vector<Poly> pieces, next;
    Poly front, back;
    const float diag = 0.70710677f;
    if (c1 - c0 < 2 && r1 - r0 < 2) {
        // One grid square: its diagonal through the lower corner is the only cut.
        const Cut cut = {-diag, diag, -diag * (float)(r0 - c0) * AV_FOOTPRINT_GRID};
        ClipPolygon(quad, cut, &front, &back);
        // When the diagonal misses the quad, one side is empty and the quad stays whole.
        if (!front.empty() && !back.empty()) {
            pieces.push_back(front);
            pieces.push_back(back);
        } else {
            pieces.push_back(quad);
        }
    } else {
        std::vector<Cut> cuts;
        for (i32 i = c0; i <= c1; ++i)
            cuts.push_back({1, 0, -(float)i * AV_FOOTPRINT_GRID});
        for (i32 j = r0; j <= r1; ++j)
            cuts.push_back({0, 1, -(float)j * AV_FOOTPRINT_GRID});
        // The diagonals are the lines y - x = k * grid, so the extremes of y - x over the bounding
        // box limit k. For x 90 to 100 and y 10 to 24 that is -90 to -66, giving k from -1 to 0.
        const i32 k0 = (i32)std::floor((lo[1] - hi[0]) / AV_FOOTPRINT_GRID);
        const i32 k1 = (i32)std::ceil((hi[1] - lo[0]) / AV_FOOTPRINT_GRID);
        for (i32 k = k0; k <= k1; ++k)
            cuts.push_back({-diag, diag, -diag * (float)k * AV_FOOTPRINT_GRID});
        pieces.push_back(quad);
        // Each cut is applied to the pieces left by the ones before. A line that misses a piece
        // passes it on whole, so surplus lines at the rim change nothing.
        for (const Cut &cut : cuts) {
            next.clear();
            for (const Poly &p : pieces) {
                ClipPolygon(p, cut, &front, &back);
                if (!front.empty())
                    next.push_back(front);
                if (!back.empty())
                    next.push_back(back);
            }
            pieces.swap(next);
        }
    }
    for (const Poly &p : pieces)
        Triangulate(p, base, vertices, indices);
    return (u32)vertices->size();
}

void AvFootprintInitialize() {
    // All bits of the mask must match for the bump variant. The choice must be made before any
    // chunk exists, as chunks take their vertex format from it.
    const BOOL bump = (DeviceCaps() & AV_FOOTPRINT_CAPS_MASK) == AV_FOOTPRINT_CAPS_BUMP;
    s_f.bump = bump;
    char16_t path[3];
    FileMakeArchivePath(bump ? AV_FOOTPRINT_TEXTURE_BUMP : AV_FOOTPRINT_TEXTURE_PLAIN, path);
    HGrTexture texture = GrTextureCreateFromFile(path, TEXTURE_FLAGS);
    if (bump) {
        s_f.material = GrMaterialCreateFromData(AV_FOOTPRINT_MATERIAL_BYTES, kAvFootprintMaterial, 1, &texture, 0,
                                                nullptr, 0);
    } else {
        const unsigned op = PLAIN_TEXOP;
        const u32 flags = PLAIN_TEXFLAGS;
        s_f.material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, PLAIN_MATERIAL_FLAGS, PLAIN_SORT);
    }
    // Only the local handle is closed, after the material has been created from it.
    if (texture)
        HandleClose(texture);
    s_f.vertices.reserve(AV_FOOTPRINT_MAX_VERTICES + 16);
    s_f.indices.reserve(3 * AV_FOOTPRINT_MAX_VERTICES + 16);
    s_f.last = {INFINITY, INFINITY, INFINITY};
    s_f.laid = 0;
}

// Chunks go before the material their models were created with. The null material then makes
// AvFootprintAdd return at once until the next AvFootprintInitialize.
void AvFootprintShutdown() {
    while (!s_f.age.empty())
        DestroyChunk(s_f.age.begin());
    if (s_f.material)
        HandleClose(s_f.material);
    s_f.material = nullptr;
    s_f.vertices = {};
    s_f.indices = {};
    s_f.slots = {};
    s_f.bytes = {};
}

void AvFootprintAdd(const Coord3f *position, u32 plane, const float direction[2], float scale, u32 type) {
    const float m = 7.0f * scale;
    float rect[4];
    if (!s_f.material || !MapIsCreated())
        return;
    if (s_rectForTest)
        memcpy(rect, s_rectForTest, sizeof rect);
    else
        MapGetRect(rect);
    // The point must keep a margin of 7 units times scale from the map's edges. Written as a
    // negated conjunction, the test also refuses a position that is not a number.
    if (!(position->x - m >= rect[0] && position->x + m <= rect[2] && position->y - m >= rect[1] &&
          position->y + m <= rect[3]))
        return;
    const float d[3] = {position->x - s_f.last.x, position->y - s_f.last.y, position->z - s_f.last.z};
    if (MathLengthSquared3d(d) < MIN_STEP_SQ)
        return;
    // Recorded before the plane and surface tests, so a point that leaves no print still holds
    // back the next one within 3 units.
    s_f.last = *position;

    const AgentPoint at = {position->x, position->y, plane, nullptr};
    // Ground looks up heights on plane 0, so points on other planes get no print.
    if (plane != 0)
        return;
    u32 row;
    float bumpFactor;
    if (!AvFootprintSurface(MapQuerySurface(&at), s_f.bump, &row, &bumpFactor))
        return;
    // Needed before the mesh is built, because its vertexCount is the base of the new indices.
    Chunk *chunk = FindOrCreateChunk(CellOf(position->x), CellOf(position->y));

    // Starts as straight up, z growing downward.
    Coord3f ground = {0, 0, -1};
    MapQueryGroundAt(&at, 1.0f, &ground);
    // The terrain's normals are only nearly unit: the quad's size must not follow their error.
    float n[3] = {ground.x, ground.y, ground.z};
    Normalize(n);
    // The walking direction is flat; two cross products lay it into the ground plane. On level
    // ground, n = (0, 0, -1) and direction (1, 0) give side (0, 1, 0) and forward (1, 0, 0) again.
    const float f[3] = {direction[0], direction[1], 0};
    float side[3], forward[3];
    Cross(f, n, side);
    Cross(n, side, forward);
    Normalize(forward);

    const float foot[3] = {position->x, position->y, position->z};
    // Types 0 and 1 use the texture's right half, the others the left; the random bit picks one of
    // two prints there, so type 0 gets column 0.5 or 0.75.
    const float column = 0.25f * (float)(RandomGetUnsigned() & 1) + (type < 2 ? 0.5f : 0.0f);
    const u32 count = AvFootprintBuildMesh(foot, forward, n, scale, type, row, column, chunk->vertexCount,
                                           &s_f.vertices, &s_f.indices);
    if (!count)
        return;
    if (count > AV_FOOTPRINT_MAX_VERTICES) {
        LogMsg(LOG_TYPE_ERROR, "AgentView: footprint of %u vertices dropped (size %g)", count, (double)scale);
        return;
    }
    // Scaled only after the mesh is built, so the factor changes the vectors stored in the
    // vertices and not the print's size.
    if (s_f.bump)
        for (int k = 0; k < 3; ++k)
            side[k] *= bumpFactor, forward[k] *= bumpFactor;
    chunk->zLow = std::min(chunk->zLow, position->z - 7.0f);
    chunk->zHigh = std::max(chunk->zHigh, position->z + 7.0f);

    const unsigned stride = GrDynasetVertexSize(s_f.bump ? AV_FOOTPRINT_FVF_BUMP : AV_FOOTPRINT_FVF_PLAIN);
    const u32 newIndices = (u32)s_f.indices.size();
    // While there is room, prints are appended. Only the new vertices are written, so the lock has
    // to preserve the earlier ones.
    if (!chunk->ring && chunk->vertexCount + count <= AV_FOOTPRINT_RING) {
        u8 *out = (u8 *)GrDynasetLockVertices(chunk->dynaset, chunk->vertexCount + count);
        for (u32 i = 0; i < count; ++i)
            WriteVertex(out + (size_t)(chunk->vertexCount + i) * stride, s_f.vertices[i], n, side, forward);
        chunk->indices.insert(chunk->indices.end(), s_f.indices.begin(), s_f.indices.end());
        chunk->vertexCount += count;
    } else {
        // First print that does not fit: the vertices present now become the ring, all of them in
        // use, with the oldest print at slot 0.
        if (!chunk->ring) {
            chunk->ring = true;
            chunk->vertexIndex = 0;
            chunk->spare = 0;
        }
        // The fans were numbered from the append base; here they name ring slots.
        for (u16 &i : s_f.indices)
            i = (u16)(i - chunk->vertexCount);
        // A print must be smaller than the ring: then emptying the queue is sure to free enough
        // slots and no slot is written twice.
        ASSERT(chunk->vertexIndex < chunk->vertexCount);
        ASSERT(s_f.vertices.size() < chunk->vertexCount);
        u32 dropIndices = 0;
        // Drops the oldest prints until the new one fits. With spare 0, a new print of 8 and
        // oldest prints of 4 and 8 vertices, both go: spare rises to 12, and 4 remain after the
        // new print.
        while (chunk->spare < count && !chunk->queue.empty()) {
            chunk->spare += chunk->queue.front().vertexCount;
            dropIndices += chunk->queue.front().indexCount;
            chunk->queue.pop_front();
        }
        ASSERT(chunk->spare >= count);
        u8 *out = (u8 *)GrDynasetLockVertices(chunk->dynaset, chunk->vertexCount);
        s_f.slots.resize(count);
        // A print may run over the ring's end: in a ring of 100, four vertices from slot 98 take
        // 98, 99, 0 and 1. The slots table records this so that the indices can be translated
        // below.
        for (u32 i = 0; i < count; ++i) {
            s_f.slots[i] = (u16)chunk->vertexIndex;
            WriteVertex(out + (size_t)chunk->vertexIndex * stride, s_f.vertices[i], n, side, forward);
            if (++chunk->vertexIndex == chunk->vertexCount)
                chunk->vertexIndex = 0;
        }
        // The dropped prints' indices stand at the front; removing them stops the overwritten
        // slots from being drawn as parts of old prints.
        chunk->indices.erase(chunk->indices.begin(), chunk->indices.begin() + dropIndices);
        for (u16 i : s_f.indices)
            chunk->indices.push_back(s_f.slots[i]);
        chunk->spare -= count;
    }
    // The bounds are the whole cell in x and y and the height range gathered so far.
    const Coord3f lo = {(float)chunk->cellX * AV_FOOTPRINT_CELL, (float)chunk->cellY * AV_FOOTPRINT_CELL, chunk->zLow};
    const Coord3f hi = {lo.x + AV_FOOTPRINT_CELL, lo.y + AV_FOOTPRINT_CELL, chunk->zHigh};
    GrDynasetUnlockVertices(chunk->dynaset, &lo, &hi);
    // The index buffer is rewritten in full, since ring mode also removes indices from its front.
    u16 *indices = GrDynasetLockIndices(chunk->dynaset, (unsigned)chunk->indices.size());
    memcpy(indices, chunk->indices.data(), chunk->indices.size() * sizeof(u16));
    GrDynasetUnlockIndices(chunk->dynaset);
    // Recorded in append mode too: the ring later needs each print's counts to drop it.
    chunk->queue.push_back({newIndices, count});
    s_f.laid += count;
}

void AvFootprintRender(TArray<HGrModel> *models) {
    const Coord3f *eye = AvGetEyePoint();
    const i32 cx = CellOf(eye->x), cy = CellOf(eye->y);
    for (i32 dy = -1; dy <= 1; ++dy)
        for (i32 dx = -1; dx <= 1; ++dx) {
            auto found = s_f.hash.find(CellKey(cx + dx, cy + dy));
            if (found == s_f.hash.end())
                continue;
            // The caller closes one reference of each model it is given.
            models->Add(HandleDuplicate(found->second->model));
            // Drawn chunks move to the end, which keeps the cells around the eye furthest from
            // eviction.
            s_f.age.splice(s_f.age.end(), s_f.age, found->second);
        }
}

u32 AvFootprintChunkCount() {
    return (u32)s_f.age.size();
}

// Lists the chunks least recently drawn first. The model and dynaset are passed without an extra
// reference, so the receiver must not close them.
void AvFootprintGetChunks(TArray<AvFootprintChunkInfo> *out) {
    out->SetCount(0);
    for (const Chunk &c : s_f.age)
        out->Add({{c.cellX, c.cellY}, c.vertexCount, (u32)c.indices.size(), (u32)c.queue.size(), c.model,
                  (void *)c.dynaset});
}

u32 AvFootprintVerticesLaid() {
    return s_f.laid;
}

BOOL AvFootprintIsBump() {
    return s_f.bump;
}

// Takes effect at the next AvFootprintInitialize, the only place that reads the caps; null returns
// to the device's own.
void AvFootprintSetCapsForTest(AvFootprintCapsFunc caps) {
    s_capsForTest = caps;
}

// Only the pointer is kept, so the array must outlive its use; null returns to the map's
// rectangle.
void AvFootprintSetRectForTest(const float rect[4]) {
    s_rectForTest = rect;
}
