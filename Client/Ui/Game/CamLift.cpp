// Lifting the camera's eye out of the terrain: a sphere swept straight down onto the cell
// triangles around the eye.
//
// The sphere's centre runs down the vertical line through the eye. The places it may not enter
// are the triangles grown by the radius; each is the union of convex pieces: the face's slab (the
// triangle moved up to +-radius along its normal), a cylinder about each edge (its foot between
// the ends) and a ball about each corner. On the line, each piece is one interval of z; the first
// contact is the first z of the sweep inside any of them. Taking the face's plane contact alone and
// then the nearest edge point of the triangle misses edges that slope and steep faces: the eye
// would sink into a ridge.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Client/Ui/Game/CamRig.h"
#include "Client/Ui/Game/CamWorld.h"

namespace {

constexpr double kCell = 96;
// The sphere starts this far above the eye and comes down to it.
constexpr double kSweepHeight = 10000;
// Up to 8 x 8 samples (a radius of about 300) without the heap.
constexpr size_t kInlineSamples = 64;

struct Vec3 {
    double x, y, z;
};

Vec3 Sub(const Vec3 &a, const Vec3 &b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

double Cross2(double ax, double ay, double bx, double by) {
    return ax * by - ay * bx;
}

// The centre's path is (0, 0, w) in coordinates relative to the eye, w from -kSweepHeight to 0.
struct Sweep {
    double r;
    double r2;
    double first;  // +inf until a contact

    // The path lies inside a piece for w in [lo, hi]; NaN bounds add nothing.
    void Add(double lo, double hi) {
        if (!(lo <= hi) || hi < -kSweepHeight || lo > 0)
            return;
        first = std::min(first, std::max(lo, -kSweepHeight));
    }

    void Corner(const Vec3 &v) {
        const double d2 = v.x * v.x + v.y * v.y;
        if (!(d2 <= r2))
            return;
        const double s = std::sqrt(r2 - d2);
        Add(v.z - s, v.z + s);
    }

    void Edge(const Vec3 &a, const Vec3 &b) {
        const Vec3 e = Sub(b, a);
        const double length = std::sqrt(e.x * e.x + e.y * e.y + e.z * e.z);
        const double ux = e.x / length, uy = e.y / length, uz = e.z / length;
        // With t = w - a.z: the squared distance to the edge's line is |p|^2 + t^2 - (k + t uz)^2
        // and the foot lies k + t uz along the edge.
        const double px = -a.x, py = -a.y;
        const double k = px * ux + py * uy;
        const double qa = 1 - uz * uz;
        if (!(qa > 1e-12))
            return;  // a vertical edge: its corners and faces stand for it
        const double qb = -k * uz;  // half the linear coefficient
        const double qc = px * px + py * py - k * k - r2;
        const double disc = qb * qb - qa * qc;
        if (!(disc >= 0))
            return;
        const double root = std::sqrt(disc);
        double lo = (-qb - root) / qa, hi = (-qb + root) / qa;
        if (uz == 0) {
            if (!(k >= 0 && k <= length))
                return;
        } else {
            double s0 = -k / uz, s1 = (length - k) / uz;
            if (s0 > s1)
                std::swap(s0, s1);
            lo = std::max(lo, s0);
            hi = std::min(hi, s1);
        }
        Add(a.z + lo, a.z + hi);
    }

    void Face(const Vec3 &a, const Vec3 &b, const Vec3 &c) {
        const Vec3 ab = Sub(b, a), ac = Sub(c, a);
        Vec3 n = {ab.y * ac.z - ab.z * ac.y, ab.z * ac.x - ab.x * ac.z, ab.x * ac.y - ab.y * ac.x};
        const double length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        const double up = n.z > 0 ? -1 / length : 1 / length;  // up is -z
        n = {n.x * up, n.y * up, n.z * up};
        if (!(n.z < 0))
            return;
        // g = n . (C - a) = n.z w - n . a, the height over the plane; the slab is |g| <= r. The
        // centre's foot on the plane is C - g n, horizontally -g (n.x, n.y): inside the triangle
        // while three edge functions, each linear in g, stay non-negative.
        const double na = n.x * a.x + n.y * a.y + n.z * a.z;
        const double area = Cross2(ab.x, ab.y, ac.x, ac.y);
        if (!(area != 0))
            return;
        const double side = area > 0 ? 1 : -1;
        double gLo = -r, gHi = r;
        const Vec3 *corners[3] = {&a, &b, &c};
        for (int i = 0; i < 3; ++i) {
            const Vec3 &p = *corners[i], &q = *corners[(i + 1) % 3];
            const double ex = q.x - p.x, ey = q.y - p.y;
            // cross(q - p, -g n - p) = alpha + beta g
            const double alpha = -side * Cross2(ex, ey, p.x, p.y);
            const double beta = -side * Cross2(ex, ey, n.x, n.y);
            if (beta > 0)
                gLo = std::max(gLo, -alpha / beta);
            else if (beta < 0)
                gHi = std::min(gHi, -alpha / beta);
            else if (!(alpha >= 0))
                return;
        }
        // w = (g + n . a) / n.z falls as g grows.
        Add((gHi + na) / n.z, (gLo + na) / n.z);
    }
};

// floor(v) within [lo, hi] (v may be huge or infinite).
u32 ClampedFloor(double v, u32 lo, u32 hi) {
    if (!(v >= lo))
        return lo;
    if (v >= hi)
        return hi;
    return (u32)std::floor(v);
}

}  // namespace

void CamLiftOutOfTerrain(Coord3f *eye, float radius) {
    if (!std::isfinite(eye->x) || !std::isfinite(eye->y) || !std::isfinite(eye->z) ||
        !std::isfinite(radius) || radius < 0)
        return;
    const CamWorld *world = CamWorldGet();
    if (!world->mapIsLoaded())
        return;
    float rect[4];
    world->mapGetRect(rect);
    if (!(eye->x >= rect[0] && eye->x <= rect[2] && eye->y >= rect[1] && eye->y <= rect[3]))
        return;
    Rect2u samples;
    world->mapGetTerrainInfo(&samples);
    if (samples.x1 < samples.x0 + 2 || samples.y1 < samples.y0 + 2)
        return;  // no cell
    const u32 cols = samples.x1 - samples.x0 - 1, rows = samples.y1 - samples.y0 - 1;

    // The cells overlapping the square of +-radius; sample i lies at x0 + 96 i, sample j at
    // y1 - 96 j (rows run down in y).
    const double ex = eye->x, ey = eye->y, ez = eye->z, r = radius;
    const u32 ci0 = ClampedFloor((ex - r - rect[0]) / kCell, 0, cols - 1);
    const u32 ci1 = ClampedFloor((ex + r - rect[0]) / kCell, 0, cols - 1);
    const u32 cj0 = ClampedFloor((rect[3] - (ey + r)) / kCell, 0, rows - 1);
    const u32 cj1 = ClampedFloor((rect[3] - (ey - r)) / kCell, 0, rows - 1);
    const u32 width = ci1 - ci0 + 2, height = cj1 - cj0 + 2;

    Vec3 inlineBuffer[kInlineSamples];
    std::vector<Vec3> heapBuffer;
    Vec3 *points = inlineBuffer;
    if ((size_t)width * height > kInlineSamples) {
        heapBuffer.resize((size_t)width * height);
        points = heapBuffer.data();
    }
    const Rect2u read = {samples.x0 + ci0, samples.y0 + cj0, samples.x0 + ci0 + width,
                         samples.y0 + cj0 + height};
    BlockGridIter iter;
    world->mapTerrainTileIterate(&iter, &read);
    for (u32 j = 0; j < height; ++j) {
        const double y = rect[3] - kCell * (cj0 + j) - ey;
        for (u32 i = 0; i < width;) {
            BlockGridIterSeek(&iter, read.x0 + i, read.y0 + j);
            const u8 *cell = iter.cur;
            for (u32 k = 0; k < iter.run && i < width; ++k, ++i, cell += sizeof(float)) {
                float h;
                memcpy(&h, cell, sizeof h);
                points[j * width + i] = {rect[0] + kCell * (ci0 + i) - ex, y, h - ez};
            }
        }
    }

    Sweep sweep = {r, r * r, HUGE_VAL};
    auto at = [&](u32 i, u32 j) -> const Vec3 & { return points[j * width + i]; };
    for (u32 j = 0; j < height; ++j)
        for (u32 i = 0; i < width; ++i) {
            sweep.Corner(at(i, j));
            if (i + 1 < width)
                sweep.Edge(at(i, j), at(i + 1, j));
            if (j + 1 < height)
                sweep.Edge(at(i, j), at(i, j + 1));
            if (i + 1 < width && j + 1 < height) {
                const Vec3 &tl = at(i, j), &tr = at(i + 1, j), &bl = at(i, j + 1),
                           &br = at(i + 1, j + 1);
                sweep.Edge(tr, bl);
                sweep.Face(tl, tr, bl);
                sweep.Face(tr, br, bl);
            }
        }
    if (sweep.first <= 0)
        eye->z = (float)(ez + sweep.first);
}
