// The band of one shore chain inside one cell: quads from the chain's line (inner edge) outward over
// the water, fading to transparent at the outer edge and at the ends of an open chain.
#include <cmath>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Engine/Map/Shore/ShoreInt.h"

namespace {

struct ShoreVertex {
    float x, y, z;
    u32 color;
    float u, v;
};
static_assert(sizeof(ShoreVertex) == 24, "vertex format 265");

constexpr u32 SHORE_FVF = GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORD0;
static_assert(SHORE_FVF == 265);
constexpr u32 TRANSPARENT_WHITE = 0x00FFFFFF;
// u16 indices reach vertex 65,535.
constexpr size_t MAX_VERTICES = 65536;

u32 s_oversizeCount = 0;

bool Inside(const float rect[4], const float p[2]) {
    return rect[0] <= p[0] && p[0] < rect[2] && rect[1] <= p[1] && p[1] < rect[3];
}

}  // namespace

u32 ShoreGetOversizeCount() {
    return s_oversizeCount;
}

void ShoreChainNormal(float out[2], unsigned pointCount, const float points[][2], BOOL loop,
                      unsigned index) {
    ASSERT(loop || index < pointCount);
    ASSERT(pointCount);
    const long long n = pointCount;
    const long long i = loop ? (long long)(index % pointCount) : (long long)index;
    const long long c = (pointCount < 8 && loop) ? 1 : 2;
    float sum[2] = {0, 0};
    for (long long d = i - c; d <= i + c - 1; ++d) {
        long long a = d, b = d + 1;
        if (loop) {
            a = ((a % n) + n) % n;
            b = ((b % n) + n) % n;
        } else if (a < 0 || b >= n) {
            continue;
        }
        const float ex = points[b][0] - points[a][0];
        const float ey = points[b][1] - points[a][1];
        sum[0] += -ey;
        sum[1] += ex;
    }
    MathNormalize2d(out, sum);
}

HGrGeoset ShoreBuildStrip(const float rect[4], unsigned pointCount, const float points[][2],
                          float height, BOOL loop, const u32 textureSize[2], float opacity) {
    ASSERT(points);
    ASSERT(pointCount >= 2);
    const float width = (float)textureSize[1] * 96.0f / 112.0f;
    const float innerZ = height - 1.0f;
    const float outerZ = (height - 1.0f) * 0.5f;
    const u32 alpha = MathFloorToUnsigned(std::fmin(std::fmax(opacity, 0.0f), 1.0f) * 255.0f);
    const u32 opaque = alpha << 24 | TRANSPARENT_WHITE;
    const unsigned segments = loop ? pointCount : pointCount - 1;

    std::vector<ShoreVertex> vertices;
    std::vector<u16> indices;
    float u = 0;
    bool oversize = false;
    auto addPair = [&](unsigned index, float texU, u32 innerColor) {
        const unsigned k = index % pointCount;
        float n[2];
        ShoreChainNormal(n, pointCount, points, loop, index);
        const float px = points[k][0], py = points[k][1];
        vertices.push_back({px + width * n[0], py + width * n[1], outerZ, TRANSPARENT_WHITE, texU, 1});
        vertices.push_back({px, py, innerZ, innerColor, texU, 0});
    };

    for (unsigned i = 0; i < segments && !oversize; ++i) {
        if (!Inside(rect, points[i]))
            continue;
        // This quad and, at most, the pair ending its run.
        if (vertices.size() + 4 > MAX_VERTICES) {
            oversize = true;
            break;
        }
        const u16 b = (u16)vertices.size();
        addPair(i, u, (!loop && i == 0) ? TRANSPARENT_WHITE : opaque);
        for (u16 index : {b, (u16)(b + 3), (u16)(b + 1), b, (u16)(b + 2), (u16)(b + 3)})
            indices.push_back(index);
        const unsigned next = (i + 1) % pointCount;
        float length = (points[next][0] - points[i][0]) * (points[next][0] - points[i][0]) +
                       (points[next][1] - points[i][1]) * (points[next][1] - points[i][1]);
        MathFastSqrt(&length);
        u += length / 96.0f * 112.0f / (float)textureSize[0];
        if (i + 1 == segments || !Inside(rect, points[next]))
            addPair(i + 1, u, (i + 1 == segments && !loop) ? TRANSPARENT_WHITE : opaque);
    }
    if (oversize) {
        // Chain data never comes near this; count every case but log only now and then.
        ++s_oversizeCount;
        if ((s_oversizeCount & (s_oversizeCount - 1)) == 0)
            LogMsg(LOG_TYPE_ERROR, "Shore band over 65536 vertices left out of its cell (%u times)",
                   s_oversizeCount);
        return nullptr;
    }
    if (vertices.empty())
        return nullptr;

    // Winding: every quad's second triangle must face up (normal z < 0); a folded quad gets its two
    // outer vertices exchanged, which the next quad then sees through the record they share.
    const unsigned quads = (unsigned)indices.size() / 6;
    for (unsigned m = 0; m < quads; ++m) {
        ShoreVertex &v1 = vertices[indices[6 * m + 3]];
        ShoreVertex &v2 = vertices[indices[6 * m + 4]];
        const ShoreVertex &v3 = vertices[indices[6 * m + 5]];
        const float a[3] = {v3.x - v2.x, v3.y - v2.y, v3.z - v2.z};
        const float c[3] = {v1.x - v2.x, v1.y - v2.y, v1.z - v2.z};
        float n[3] = {a[1] * c[2] - a[2] * c[1], a[2] * c[0] - a[0] * c[2], a[0] * c[1] - a[1] * c[0]};
        float scale = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
        MathFastRecipSqrt(&scale);
        const float nz = n[2] * scale;
        if (nz >= 0) {  // a NaN fails this and leaves the quad alone
            ShoreVertex t = v1;
            v1 = v2;
            v2 = t;
        }
    }
    return GrGeosetCreate((u32)vertices.size(), SHORE_FVF, vertices.data(), (u32)indices.size(),
                          indices.data(), 0);
}
