/*
 * Builds a fan of triangles over the part of a rectangle that the elapsed time has not swept yet,
 * and hands it out as a model. Set and Advance move the time and Draw sets the rectangle; each
 * then calls Rebuild, which turns elapsed over total into an angle and writes the vertices. The
 * rectangle is empty until the first Draw, so the fan has no extent before that. The instances
 * share one material counted by s_count: the first constructor makes it and the last destructor
 * closes it.
 */
#include "Client/Ui/Game/GmClock.h"

#include <algorithm>
#include <cmath>

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrTransform.h"

namespace {

constexpr float kPi = 3.1415927f;
constexpr u32 kShadeColor = 0xA0000000;
constexpr u32 kShadeMaterialFlags = 992;
constexpr u32 kVertexColor = 0xFFFFFFFF;
constexpr unsigned kRenderLayer = 6;

// The sweep goes round the rectangle an eighth of a turn after another, corner to corner.
struct Octant {
    float angleLimit;
    float cornerValue;
    u32 side;
};
// Each row holds the angle where its sector ends, the slope at that end and the side it runs
// along. In a square from 0 to 32 the rows end at (32, 32), (32, 0), (0, 0), (0, 32) and (16, 32).
const Octant s_octants[] = {
    {kPi / 4, 1.0f, 3},
    {3 * kPi / 4, -1.0f, 2},
    {5 * kPi / 4, 1.0f, 1},
    {7 * kPi / 4, -1.0f, 0},
    {2 * kPi, 0.0f, 3},
};

HGrMaterial s_material;
int s_count;

struct Point {
    float x, y;
};

// Where the line from the centre with slope t meets the side.
Point EdgePoint(const Rect2f &rect, u32 side, float t) {
    ASSERT(MathRectIsValid(rect));
    // t is the tangent of the angle from the vertical. Sides 0 and 2 divide by it, which works
    // because the table uses them only where its size is at least 1.
    const float hx = (rect.x1 - rect.x0) / 2, hy = (rect.y1 - rect.y0) / 2;
    const float cx = rect.x0 + hx, cy = rect.y0 + hy;
    switch (side) {
    case 0:
        return {rect.x0, cy - hx / t};
    case 1:
        return {cx - hy * t, rect.y0};
    case 2:
        return {rect.x1, cy + hx / t};
    case 3:
        return {cx + hy * t, rect.y1};
    default:
        ASSERT(!"No valid case for switch variable 'side'");
        return {0, 0};
    }
}

}  // namespace

GmClock::GmClock(float totalSeconds) : m_totalSeconds(totalSeconds) {
    m_dynaset = GrDynasetCreate(GM_CLOCK_FVF, 0);
    if (!s_count++) {
        const u32 color = kShadeColor;
        s_material = GrBuildSolidColorMaterialEx(&color, kShadeMaterialFlags, 0);
    }
}

GmClock::~GmClock() {
    HandleClose(m_dynaset);
    ASSERT(s_count > 0 && "s_count");
    if (!--s_count) {
        HandleClose(s_material);
        s_material = nullptr;
    }
}

int GmClock::GetCountForTest() {
    return s_count;
}

void GmClock::Set(float elapsedSeconds, float seconds) {
    m_totalSeconds = seconds;
    m_elapsedSeconds = std::min(elapsedSeconds, seconds);
    Rebuild();
}

BOOL GmClock::Advance(float dt) {
    m_elapsedSeconds = std::min(m_elapsedSeconds + dt, m_totalSeconds);
    Rebuild();
    return m_elapsedSeconds < m_totalSeconds;
}

HGrModel GmClock::Draw(const Rect2f *rect) {
    m_rect = *rect;
    Rebuild();
    HGrGeoset geometry = reinterpret_cast<HGrGeoset>(m_dynaset);
    HGrModel model = GrModelCreate(1, &geometry, &s_material, nullptr, nullptr);
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    GrModelSetRenderLayer(model, kRenderLayer);
    return model;
}

void GmClock::Rebuild() {
    // A total of 0 has nothing left to cover.
    const float a = m_totalSeconds > 0 ? m_elapsedSeconds / m_totalSeconds * 2 * kPi : 2 * kPi;
    unsigned first = 0;
    // Finds the sector the angle is in. At 2.5 of 10 seconds a is pi / 2, so first is 1, the fan
    // starts at the middle of the right edge and the four remaining rows give 12 vertices. At a
    // full turn no row is left and the old vertices stay.
    while (first < std::size(s_octants) && !(s_octants[first].angleLimit > a))
        ++first;
    if (first == std::size(s_octants))
        return;
    const Point centre = {m_rect.x0 + (m_rect.x1 - m_rect.x0) / 2, m_rect.y0 + (m_rect.y1 - m_rect.y0) / 2};
    Point previous = EdgePoint(m_rect, s_octants[first].side, tanf(a));
    unsigned n = 0;
    auto emit = [&](Point p) { m_vertices[n++] = {p.x, p.y, 0, kVertexColor, 0.5f, 0.5f}; };
    for (unsigned i = first; i < std::size(s_octants); ++i) {
        const Point corner = EdgePoint(m_rect, s_octants[i].side, s_octants[i].cornerValue);
        emit(centre);
        emit(previous);
        emit(corner);
        previous = corner;
    }
    m_vertexCount = n;
    void *out = GrDynasetLockVertices(m_dynaset, n);
    std::copy(m_vertices, m_vertices + n, static_cast<GmClockVertex *>(out));
    const Coord3f boundMin = {m_rect.x0, m_rect.y0, 0}, boundMax = {m_rect.x1, m_rect.y1, 0};
    GrDynasetUnlockVertices(m_dynaset, &boundMin, &boundMax);
}
